// The X9.42 key derivation of DH shared secrets (RFC 2631 2.1.2), through
// the "X942KDF-ASN1" KDF.
#include "dh_local.h"
#include "internal/provider.h"
#include "internal/slots.h"
#include "varnel/asn1.h"
#include "varnel/evp.h"
#include "varnel/mac.h"
#include "varnel/objects.h"

extern "C" {

// Derives a key from a DH shared secret by handing the digest, the secret, the content-encryption
// algorithm and optional user keying material to the fetched KDF. DH_derive_x942_key is the public
// way in: it turns the algorithm's object identifier into text and takes the library context from
// the digest, then calls varl_dh_derive_x942_asn1. Both return 1 or 0.
int varl_dh_derive_x942_asn1(unsigned char* out, size_t outlen, const unsigned char* Z, size_t Zlen,
                             const char* cek_alg, const unsigned char* ukm, size_t ukmlen, const EVP_MD* md,
                             VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    EVP_KDF* kdf = EVP_KDF_obtain(libctx, "X942KDF-ASN1", propq);
    if (kdf == nullptr) return 0;
    EVP_KDF_CTX* kctx = EVP_KDF_CTX_new(kdf);
    int ok = 0;
    if (kctx != nullptr) {
        // Exactly enough for four values and the terminator; a further parameter needs a larger
        // array.
        VARL_PARAM params[5];
        VARL_PARAM* p = params;
        *p++ = VARL_PARAM_make_utf8_string("digest", const_cast<char*>(EVP_MD_name_of(md)), 0);
        *p++ = VARL_PARAM_make_octet_string("key", const_cast<unsigned char*>(Z), Zlen);
        // Without ukm the entry is left out and "cekalg" moves up one place.
        if (ukm != nullptr) *p++ = VARL_PARAM_make_octet_string("ukm", const_cast<unsigned char*>(ukm), ukmlen);
        *p++ = VARL_PARAM_make_utf8_string("cekalg", const_cast<char*>(cek_alg), 0);
        *p = VARL_PARAM_make_terminator();
        ok = EVP_KDF_derive_key(kctx, out, outlen, params) > 0;
    }
    EVP_KDF_CTX_dispose(kctx);
    EVP_KDF_release(kdf);
    return ok;
}

int DH_derive_x942_key(unsigned char* out, size_t outlen, const unsigned char* Z, size_t Zlen, ASN1_OBJECT* key_oid,
                       const unsigned char* ukm, size_t ukmlen, const EVP_MD* md) {
    char name[50];
    if (md == nullptr || OBJ_object_to_text(name, sizeof(name), key_oid, 0) <= 0) return 0;
    // The KDF is thus fetched from the library context that the digest's provider belongs to.
    VARL_LIBRARY_CONTEXT* libctx = varl_provider_lib_ctx(EVP_MD_provider_of(md));
    return varl_dh_derive_x942_asn1(out, outlen, Z, Zlen, name, ukm, ukmlen, md, libctx, nullptr);
}

}  // extern "C"

TAMZEL_SLOT(DH_derive_x942_key, DH_derive_x942_key);
