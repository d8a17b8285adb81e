// The PEM reader's holders: a private key with its encrypted form, and one
// item of a bundle.
#include "internal/asn1_codec.h"
#include "internal/mem.h"
#include "internal/x509_holders.h"

extern "C" {

// Creates and frees two holder structs that own the objects they point to. Both start zeroed, and
// destroying a null holder does nothing.
X509_PKEY* X509_PKEY_new(void) {
    auto* ret = static_cast<X509_PKEY*>(VARL_zalloc(sizeof(X509_PKEY)));
    if (ret != nullptr) {
        ret->enc_algor = X509_ALGOR_create();
        ret->enc_pkey = ASN1_OCTET_STRING_create();
    }
    // A half-built holder can go through the normal destructor, because parts that were never
    // created are still null.
    if (ret == nullptr || ret->enc_algor == nullptr || ret->enc_pkey == nullptr) {
        X509_PKEY_destroy(ret);
        ASN1_RAISE_AS("X509_PKEY_new", ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    return ret;
}

void X509_PKEY_destroy(X509_PKEY* x) {
    if (x == nullptr)
        return;
    X509_ALGOR_destroy(x->enc_algor);
    ASN1_OCTET_STRING_destroy(x->enc_pkey);
    EVP_PKEY_release(x->dec_pkey);
    // key_data is freed only if key_free is set; otherwise it is left alone.
    if (x->key_free)
        VARL_free(x->key_data);
    VARL_free(x);
}

X509_INFO* X509_INFO_new(void) {
    auto* ret = static_cast<X509_INFO*>(VARL_zalloc(sizeof(X509_INFO)));
    if (ret == nullptr)
        ASN1_RAISE_AS("X509_INFO_new", ERR_R_MALLOC_FAILURE);
    return ret;
}

// Releases the certificate, the CRL, the private key holder and the encrypted data together with
// the struct.
void X509_INFO_destroy(X509_INFO* x) {
    if (x == nullptr)
        return;
    X509_release(x->x509);
    X509_CRL_release(x->crl);
    X509_PKEY_destroy(x->x_pkey);
    VARL_free(x->enc_data);
    VARL_free(x);
}

}  // extern "C"
