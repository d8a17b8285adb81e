// Loading our own certificates, private keys, chains and server
// information into the slot of their key type, from objects, DER and
// PEM files (file type 1 PEM, 2 DER).
#include <cstring>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/pkey_seam.h"
#include "ssl/ssl_local.h"
#include "varnel/pem.h"
#include "varnel/rsa.h"
#include "varnel/rsa_asn1.h"

namespace {

constexpr int kFiletypePem = 1, kFiletypeAsn1 = 2;
constexpr int kSlotEc = SSL_PKEY_ECC;

// A file opened for reading: "system lib" when it cannot be opened.
BIO* open_file(const char* file) {
    BIO* in = BIO_new_file(file, "r");
    if (in == nullptr) VARL_RAISE(ERR_LIB_SSL, ERR_R_SYS_LIB);
    return in;
}

PEM_PASSPHRASE_CB* passwd_cb(SSL* s, SSL_CTX* ctx) {
    return reinterpret_cast<PEM_PASSPHRASE_CB*>(s != nullptr ? s->default_passwd_callback
                                                             : ctx->default_passwd_callback);
}
void* passwd_arg(SSL* s, SSL_CTX* ctx) {
    return s != nullptr ? s->default_passwd_callback_userdata : ctx->default_passwd_callback_userdata;
}
SSL_CTX* ctx_of(SSL* s, SSL_CTX* ctx) { return s != nullptr ? s->ctx : ctx; }

int use_certificate(SSL* s, SSL_CTX* ctx, X509* x) {
    if (x == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const int rv = ssl_security_cert(s, ctx, x, 0, 1);
    if (rv != 1) {
        VARL_RAISE(ERR_LIB_SSL, rv);
        return 0;
    }
    return ssl_set_cert(s != nullptr ? s->cert : ctx->cert, x);
}

int use_pkey(SSL* s, SSL_CTX* ctx, EVP_PKEY* pkey) {
    if (pkey == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    return ssl_set_pkey(s != nullptr ? s->cert : ctx->cert, pkey);
}

// The bytes of a DER file.
bool read_all(BIO* in, unsigned char** data, long* len) {
    BUF_MEM* buf = BUF_MEM_new();
    if (buf == nullptr) return false;
    char chunk[4096];
    int n;
    while ((n = BIO_read_bytes(in, chunk, sizeof chunk)) > 0) {
        const size_t old = buf->length;
        if (BUF_MEM_grow(buf, old + static_cast<size_t>(n)) == 0) {
            BUF_MEM_destroy(buf);
            return false;
        }
        std::memcpy(buf->data + old, chunk, static_cast<size_t>(n));
    }
    *len = static_cast<long>(buf->length);
    *data = static_cast<unsigned char*>(VARL_memdup(buf->data, buf->length > 0 ? buf->length : 1));
    BUF_MEM_destroy(buf);
    return *data != nullptr;
}

int use_certificate_file(SSL* s, SSL_CTX* ctx, const char* file, int type) {
    BIO* in = open_file(file);
    if (in == nullptr) return 0;
    SSL_CTX* real = ctx_of(s, ctx);
    X509* x = X509_create_ex(real->libctx, real->propq);
    int ret = 0;
    if (x == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
    } else if (type == kFiletypeAsn1) {
        unsigned char* data = nullptr;
        long len = 0;
        X509* got = nullptr;
        if (read_all(in, &data, &len)) {
            const unsigned char* p = data;
            got = X509_from_der(&x, &p, len);
            VARL_free(data);
        }
        if (got == nullptr) VARL_RAISE(ERR_LIB_SSL, ERR_R_ASN1_LIB);
        else ret = use_certificate(s, ctx, x);
    } else if (type == kFiletypePem) {
        if (PEM_read_bio_cert(in, &x, passwd_cb(s, ctx), passwd_arg(s, ctx)) == nullptr)
            VARL_RAISE(ERR_LIB_SSL, ERR_R_PEM_LIB);
        else ret = use_certificate(s, ctx, x);
    } else {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_BAD_SSL_FILETYPE);
    }
    X509_release(x);
    BIO_release(in);
    return ret;
}

int use_privatekey_file(SSL* s, SSL_CTX* ctx, const char* file, int type) {
    BIO* in = open_file(file);
    if (in == nullptr) return 0;
    SSL_CTX* real = ctx_of(s, ctx);
    EVP_PKEY* pkey = nullptr;
    int reason = 0;
    if (type == kFiletypePem) {
        pkey = PEM_read_bio_private_key_ex(in, nullptr, passwd_cb(s, ctx), passwd_arg(s, ctx), real->libctx,
                                          real->propq);
        reason = ERR_R_PEM_LIB;
    } else if (type == kFiletypeAsn1) {
        unsigned char* data = nullptr;
        long len = 0;
        if (read_all(in, &data, &len)) {
            const unsigned char* p = data;
            pkey = d2i_AutoPrivateKey_detect_ex(nullptr, &p, len, real->libctx, real->propq);
            CRYPTO_mem_release_wiped(data, static_cast<size_t>(len), __FILE__, __LINE__);
        }
        reason = ERR_R_ASN1_LIB;
    } else {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_BAD_SSL_FILETYPE);
        BIO_release(in);
        return 0;
    }
    BIO_release(in);
    if (pkey == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, reason);
        return 0;
    }
    const int ret = use_pkey(s, ctx, pkey);
    EVP_PKEY_release(pkey);
    return ret;
}

void* rsa_from_der(void** a, const unsigned char** in, long len) {
    return RSAPrivateKey_from_der(reinterpret_cast<RSA**>(a), in, len);
}

int use_rsa(SSL* s, SSL_CTX* ctx, RSA* rsa) {
    if (rsa == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    EVP_PKEY* pkey = EVP_PKEY_new();
    if (pkey == nullptr || !EVP_PKEY_attach_RSA(pkey, rsa)) {
        EVP_PKEY_release(pkey);
        VARL_RAISE(ERR_LIB_SSL, ERR_R_EVP_LIB);
        return 0;
    }
    const int ret = use_pkey(s, ctx, pkey);
    EVP_PKEY_release(pkey);
    return ret;
}

int use_rsa_file(SSL* s, SSL_CTX* ctx, const char* file, int type) {
    BIO* in = open_file(file);
    if (in == nullptr) return 0;
    RSA* rsa = nullptr;
    int reason = 0;
    if (type == kFiletypePem) {
        rsa = static_cast<RSA*>(
            PEM_ASN1_read_bio(rsa_from_der, "RSA PRIVATE KEY", in, nullptr, passwd_cb(s, ctx), passwd_arg(s, ctx)));
        reason = ERR_R_PEM_LIB;
    } else if (type == kFiletypeAsn1) {
        unsigned char* data = nullptr;
        long len = 0;
        if (read_all(in, &data, &len)) {
            const unsigned char* p = data;
            rsa = RSAPrivateKey_from_der(nullptr, &p, len);
            CRYPTO_mem_release_wiped(data, static_cast<size_t>(len), __FILE__, __LINE__);
        }
        reason = ERR_R_ASN1_LIB;
    } else {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_BAD_SSL_FILETYPE);
        BIO_release(in);
        return 0;
    }
    BIO_release(in);
    if (rsa == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, reason);
        return 0;
    }
    const int ret = use_rsa(s, ctx, rsa);
    RSA_release(rsa);
    return ret;
}

// The first certificate, then every further one as the current slot's
// chain; the end of the file is no error.
int use_certificate_chain_file(SSL_CTX* ctx, SSL* s, const char* file) {
    if (ctx == nullptr && s == nullptr) return 0;
    ERR_empty_queue();
    PEM_PASSPHRASE_CB* cb = passwd_cb(s, ctx);
    void* arg = passwd_arg(s, ctx);
    SSL_CTX* real = ctx_of(s, ctx);
    BIO* in = open_file(file);
    if (in == nullptr) return 0;
    int ret = 0;
    X509* x = X509_create_ex(real->libctx, real->propq);
    if (x == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        BIO_release(in);
        return 0;
    }
    if (PEM_read_bio_trusted_cert(in, &x, cb, arg) == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_PEM_LIB);
        goto end;
    }
    ret = ctx != nullptr ? SSL_CTX_use_certificate(ctx, x) : SSL_use_certificate(s, x);
    if (ERR_peek_oldest_code() != 0) ret = 0;
    if (ret) {
        if (!ssl_cert_set0_chain(s, ctx, nullptr)) {
            ret = 0;
            goto end;
        }
        for (;;) {
            X509* ca = X509_create_ex(real->libctx, real->propq);
            if (ca == nullptr) {
                VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
                ret = 0;
                goto end;
            }
            if (PEM_read_bio_cert(in, &ca, cb, arg) == nullptr) {
                X509_release(ca);
                break;
            }
            if (!ssl_cert_add0_chain_cert(s, ctx, ca)) {
                X509_release(ca);
                ret = 0;
                goto end;
            }
        }
        const uint32_t err = ERR_peek_newest_code();
        if (ERR_LIBRARY_ID(err) == ERR_LIB_PEM && ERR_REASON_ID(err) == PEM_R_NO_START_LINE) ERR_empty_queue();
        else ret = 0;
    }
end:
    X509_release(x);
    BIO_release(in);
    return ret;
}

}  // namespace

extern "C" {

// ---- what goes into a slot ----

int ssl_set_pkey(SSL_CERT_SET* c, EVP_PKEY* pkey) {
    size_t i;
    if (ssl_cert_slot_by_key(pkey, &i) == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_UNKNOWN_CERTIFICATE_TYPE);
        return 0;
    }
    if (c->pkeys[i].x509 != nullptr && !X509_check_private_key(c->pkeys[i].x509, pkey)) return 0;
    EVP_PKEY_release(c->pkeys[i].privatekey);
    EVP_PKEY_add_ref(pkey);
    c->pkeys[i].privatekey = pkey;
    c->key = &c->pkeys[i];
    return 1;
}

int ssl_set_cert(SSL_CERT_SET* c, X509* x) {
    EVP_PKEY* pkey = X509_get0_key(x);
    if (pkey == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_X509_LIB);
        return 0;
    }
    size_t i;
    if (ssl_cert_slot_by_key(pkey, &i) == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_UNKNOWN_CERTIFICATE_TYPE);
        return 0;
    }
    if (i == static_cast<size_t>(kSlotEc) && !EVP_PKEY_supports_signing(pkey)) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_ECC_CERT_NOT_FOR_SIGNING);
        return 0;
    }
    if (c->pkeys[i].privatekey != nullptr) {
        EVP_PKEY_copy_parameters(pkey, c->pkeys[i].privatekey);
        ERR_empty_queue();
        // A key of another certificate leaves the slot.
        if (!X509_check_private_key(x, c->pkeys[i].privatekey)) {
            EVP_PKEY_release(c->pkeys[i].privatekey);
            c->pkeys[i].privatekey = nullptr;
            ERR_empty_queue();
        }
    }
    X509_release(c->pkeys[i].x509);
    X509_add_ref(x);
    c->pkeys[i].x509 = x;
    c->key = &c->pkeys[i];
    return 1;
}

int ssl_set_cert_and_key(SSL* s, SSL_CTX* ctx, X509* x509, EVP_PKEY* privatekey, VARNEL_PTR_STACK* chain,
                         int override) {
    SSL_CERT_SET* c = s != nullptr ? s->cert : ctx->cert;
    int rv = ssl_security_cert(s, ctx, x509, 0, 1);
    if (rv != 1) {
        VARL_RAISE(ERR_LIB_SSL, rv);
        return 0;
    }
    for (int j = 0; j < VARNEL_sk_count(chain); j++) {
        rv = ssl_security_cert(s, ctx, static_cast<X509*>(VARNEL_sk_value(chain, j)), 0, 0);
        if (rv != 1) {
            VARL_RAISE(ERR_LIB_SSL, rv);
            return 0;
        }
    }
    EVP_PKEY* pubkey = X509_get1_key(x509);
    if (pubkey == nullptr) return 0;
    int ret = 0;
    size_t i;
    VARNEL_PTR_STACK* dup_chain = nullptr;
    if (privatekey == nullptr) {
        privatekey = pubkey;
    } else {
        if (EVP_PKEY_lacks_parameters(privatekey)) {
            if (EVP_PKEY_lacks_parameters(pubkey)) {
                VARL_RAISE(ERR_LIB_SSL, SSL_R_MISSING_PARAMETERS);
                goto out;
            }
            if (!EVP_PKEY_copy_parameters(privatekey, pubkey)) {
                VARL_RAISE(ERR_LIB_SSL, SSL_R_COPY_PARAMETERS_FAILED);
                goto out;
            }
        } else if (EVP_PKEY_lacks_parameters(pubkey) && !EVP_PKEY_copy_parameters(pubkey, privatekey)) {
            VARL_RAISE(ERR_LIB_SSL, SSL_R_COPY_PARAMETERS_FAILED);
            goto out;
        }
        if (EVP_PKEY_compare_keys(pubkey, privatekey) != 1) {
            VARL_RAISE(ERR_LIB_SSL, SSL_R_PRIVATE_KEY_MISMATCH);
            goto out;
        }
    }
    if (ssl_cert_slot_by_key(pubkey, &i) == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_UNKNOWN_CERTIFICATE_TYPE);
        goto out;
    }
    if (!override && (c->pkeys[i].x509 != nullptr || c->pkeys[i].privatekey != nullptr || c->pkeys[i].chain != nullptr)) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_NOT_REPLACING_CERTIFICATE);
        goto out;
    }
    if (chain != nullptr && (dup_chain = X509_chain_copy_refs(chain)) == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        goto out;
    }
    VARNEL_sk_release_all(c->pkeys[i].chain, [](void* v) { X509_release(static_cast<X509*>(v)); });
    c->pkeys[i].chain = dup_chain;
    X509_release(c->pkeys[i].x509);
    X509_add_ref(x509);
    c->pkeys[i].x509 = x509;
    EVP_PKEY_release(c->pkeys[i].privatekey);
    EVP_PKEY_add_ref(privatekey);
    c->pkeys[i].privatekey = privatekey;
    c->key = &c->pkeys[i];
    ret = 1;
out:
    EVP_PKEY_release(pubkey);
    return ret;
}

// ---- certificates ----

int SSL_use_certificate(SSL* s, X509* x) { return use_certificate(s, nullptr, x); }
int SSL_CTX_use_certificate(SSL_CTX* ctx, X509* x) { return use_certificate(nullptr, ctx, x); }

int SSL_use_certificate_ASN1(SSL* s, const unsigned char* d, int len) {
    X509* x = X509_create_ex(s->ctx->libctx, s->ctx->propq);
    if (x == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    if (X509_from_der(&x, &d, len) == nullptr) {
        X509_release(x);
        VARL_RAISE(ERR_LIB_SSL, ERR_R_ASN1_LIB);
        return 0;
    }
    const int ret = SSL_use_certificate(s, x);
    X509_release(x);
    return ret;
}

int SSL_CTX_use_certificate_ASN1(SSL_CTX* ctx, int len, const unsigned char* d) {
    X509* x = X509_create_ex(ctx->libctx, ctx->propq);
    if (x == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    if (X509_from_der(&x, &d, len) == nullptr) {
        X509_release(x);
        VARL_RAISE(ERR_LIB_SSL, ERR_R_ASN1_LIB);
        return 0;
    }
    const int ret = SSL_CTX_use_certificate(ctx, x);
    X509_release(x);
    return ret;
}

int SSL_use_certificate_file(SSL* s, const char* file, int type) {
    return use_certificate_file(s, nullptr, file, type);
}
int SSL_CTX_use_certificate_file(SSL_CTX* ctx, const char* file, int type) {
    return use_certificate_file(nullptr, ctx, file, type);
}
int SSL_CTX_use_certificate_chain_file(SSL_CTX* ctx, const char* file) {
    return use_certificate_chain_file(ctx, nullptr, file);
}
int SSL_use_certificate_chain_file(SSL* s, const char* file) { return use_certificate_chain_file(nullptr, s, file); }

int SSL_CTX_use_cert_and_key(SSL_CTX* ctx, X509* x509, EVP_PKEY* privatekey, VARNEL_PTR_STACK* chain,
                             int override) {
    return ssl_set_cert_and_key(nullptr, ctx, x509, privatekey, chain, override);
}
int SSL_use_cert_and_key(SSL* s, X509* x509, EVP_PKEY* privatekey, VARNEL_PTR_STACK* chain, int override) {
    return ssl_set_cert_and_key(s, nullptr, x509, privatekey, chain, override);
}

// ---- private keys ----

int SSL_use_PrivateKey(SSL* s, EVP_PKEY* pkey) { return use_pkey(s, nullptr, pkey); }
int SSL_CTX_use_PrivateKey(SSL_CTX* ctx, EVP_PKEY* pkey) { return use_pkey(nullptr, ctx, pkey); }
int SSL_use_PrivateKey_file(SSL* s, const char* file, int type) {
    return use_privatekey_file(s, nullptr, file, type);
}
int SSL_CTX_use_PrivateKey_file(SSL_CTX* ctx, const char* file, int type) {
    return use_privatekey_file(nullptr, ctx, file, type);
}

int SSL_use_PrivateKey_ASN1(int type, SSL* s, const unsigned char* d, long len) {
    EVP_PKEY* pkey = d2i_PrivateKey_typed_ex(type, nullptr, &d, len, s->ctx->libctx, s->ctx->propq);
    if (pkey == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_ASN1_LIB);
        return 0;
    }
    const int ret = SSL_use_PrivateKey(s, pkey);
    EVP_PKEY_release(pkey);
    return ret;
}

int SSL_CTX_use_PrivateKey_ASN1(int type, SSL_CTX* ctx, const unsigned char* d, long len) {
    EVP_PKEY* pkey = d2i_PrivateKey_typed_ex(type, nullptr, &d, len, ctx->libctx, ctx->propq);
    if (pkey == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_ASN1_LIB);
        return 0;
    }
    const int ret = SSL_CTX_use_PrivateKey(ctx, pkey);
    EVP_PKEY_release(pkey);
    return ret;
}

int SSL_use_RSAPrivateKey(SSL* s, RSA* rsa) { return use_rsa(s, nullptr, rsa); }
int SSL_CTX_use_RSAPrivateKey(SSL_CTX* ctx, RSA* rsa) { return use_rsa(nullptr, ctx, rsa); }
int SSL_use_RSAPrivateKey_file(SSL* s, const char* file, int type) { return use_rsa_file(s, nullptr, file, type); }
int SSL_CTX_use_RSAPrivateKey_file(SSL_CTX* ctx, const char* file, int type) {
    return use_rsa_file(nullptr, ctx, file, type);
}

int SSL_use_RSAPrivateKey_ASN1(SSL* s, const unsigned char* d, long len) {
    RSA* rsa = RSAPrivateKey_from_der(nullptr, &d, len);
    if (rsa == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_ASN1_LIB);
        return 0;
    }
    const int ret = SSL_use_RSAPrivateKey(s, rsa);
    RSA_release(rsa);
    return ret;
}

int SSL_CTX_use_RSAPrivateKey_ASN1(SSL_CTX* ctx, const unsigned char* d, long len) {
    RSA* rsa = RSAPrivateKey_from_der(nullptr, &d, len);
    if (rsa == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_ASN1_LIB);
        return 0;
    }
    const int ret = SSL_CTX_use_RSAPrivateKey(ctx, rsa);
    RSA_release(rsa);
    return ret;
}

}  // extern "C"
