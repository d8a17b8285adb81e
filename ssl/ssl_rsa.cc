// Loading our own certificates, private keys, chains and server
// information into the slot of their key type, from objects, DER and
// PEM files (file type 1 PEM, 2 DER).
#include <cstring>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/pkey_seam.h"
#include "internal/ssl_impl.h"
#include "varnel/ssl_settings.h"
#include "varnel/dh.h"
#include "varnel/ec.h"
#include "varnel/engine.h"
#include "varnel/pem.h"
#include "varnel/rsa.h"
#include "varnel/rsa_asn1.h"

namespace {

constexpr int kFiletypePem = 1, kFiletypeAsn1 = 2;
// Index of the EC slot in SSL_CERT_SET::pkeys, compared with what ssl_cert_slot_by_key reports.
constexpr int kSlotEc = SSL_PKEY_ECC;

// A file opened for reading: "system lib" when it cannot be opened.
BIO* open_file(const char* file) {
    BIO* in = BIO_new_file(file, "r");
    if (in == nullptr) VARL_RAISE(ERR_LIB_SSL, ERR_R_SYS_LIB);
    return in;
}

// The helpers below take a connection and a context of which one is normally null. A non-null s
// decides, and ctx is dereferenced only when s is null.
PEM_PASSPHRASE_CB* passwd_cb(SSL* s, SSL_CTX* ctx) {
    return reinterpret_cast<PEM_PASSPHRASE_CB*>(s != nullptr ? s->default_passwd_callback
                                                             : ctx->default_passwd_callback);
}
void* passwd_arg(SSL* s, SSL_CTX* ctx) {
    return s != nullptr ? s->default_passwd_callback_userdata : ctx->default_passwd_callback_userdata;
}
// Gives the context whose libctx and propq are used for decoding; a connection borrows those of
// its own context.
SSL_CTX* ctx_of(SSL* s, SSL_CTX* ctx) { return s != nullptr ? s->ctx : ctx; }

int use_certificate(SSL* s, SSL_CTX* ctx, X509* x) {
    if (x == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // The check returns 1 for acceptable and otherwise the reason code itself, which is why rv is
    // raised as it stands. The last argument is 1 for the connection's own certificate and 0 for
    // chain members, as in ssl_set_cert_and_key.
    const int rv = ssl_security_cert(s, ctx, x, 0, 1);
    if (rv != 1) {
        VARL_RAISE(ERR_LIB_SSL, rv);
        return 0;
    }
    return ssl_set_cert(s != nullptr ? s->cert : ctx->cert, x);
}

// The slot takes its own reference, so callers still release theirs afterwards.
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
    // Reads in 4096-byte chunks: a 5000-byte file may arrive as 4096 and then 904 bytes, growing
    // the buffer each time. The old length is saved first because it is the offset at which the
    // new chunk is copied.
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
    // The object is created up front so that the decoders fill one already bound to the right
    // library context and property query.
    X509* x = X509_create_ex(real->libctx, real->propq);
    int ret = 0;
    if (x == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
    } else if (type == kFiletypeAsn1) {
        unsigned char* data = nullptr;
        long len = 0;
        X509* got = nullptr;
        if (read_all(in, &data, &len)) {
            // The decoder advances the pointer it is given, so it gets a copy and data still
            // points at the start of the block to free.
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
        // An unknown file type is only noticed after the file has been opened, so a missing file
        // is reported as a system error first.
        VARL_RAISE(ERR_LIB_SSL, SSL_R_BAD_SSL_FILETYPE);
    }
    // Drops the local reference on every path; on success ssl_set_cert has taken another for the
    // slot.
    X509_release(x);
    BIO_release(in);
    return ret;
}

int use_privatekey_file(SSL* s, SSL_CTX* ctx, const char* file, int type) {
    BIO* in = open_file(file);
    if (in == nullptr) return 0;
    SSL_CTX* real = ctx_of(s, ctx);
    EVP_PKEY* pkey = nullptr;
    // Each format only records which library to blame; the error is raised once, after the file is
    // closed, if no key came out.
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
            // The DER form carries no key type from the caller, so it is detected from the
            // content.
            pkey = d2i_AutoPrivateKey_detect_ex(nullptr, &p, len, real->libctx, real->propq);
            // The buffer holds private key bytes, so it is wiped before being freed, unlike the
            // certificate buffer in use_certificate_file.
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

// Adapter giving the RSA decoder the void-pointer signature that PEM_ASN1_read_bio expects of its
// callback.
void* rsa_from_der(void** a, const unsigned char** in, long len) {
    return RSAPrivateKey_from_der(reinterpret_cast<RSA**>(a), in, len);
}

// Wraps the RSA key in an EVP_PKEY so that it takes the same path as any other key. The callers
// here release rsa themselves afterwards, so attaching must not use up their reference.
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
        // Accepts only blocks labelled "RSA PRIVATE KEY"; other key containers go through
        // use_privatekey_file.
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
    // The queue has to start empty, because both the check after the first certificate and the
    // end-of-file test below read meaning from what is in it.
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
    // Any error left queued counts as failure even if the certificate was stored. This is why
    // ssl_set_cert clears the queue after dropping a key that does not match.
    if (ERR_peek_oldest_code() != 0) ret = 0;
    if (ret) {
        // Removes the chain of the slot that was just made current, so loading a second file
        // replaces the earlier chain instead of extending it.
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
            // Both the end of the file and a damaged block end the loop here; the error code
            // examined after it tells them apart.
            if (PEM_read_bio_cert(in, &ca, cb, arg) == nullptr) {
                X509_release(ca);
                break;
            }
            // On success the chain owns ca, so it is released here only when adding fails.
            if (!ssl_cert_add0_chain_cert(s, ctx, ca)) {
                X509_release(ca);
                ret = 0;
                goto end;
            }
        }
        // Running out of blocks shows as PEM_R_NO_START_LINE, the normal end, and is cleared. Any
        // other code, such as one from a malformed block, turns the result into failure although
        // the certificates before it are already in place.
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
    // The slot follows from the key's type, so one set can hold, say, an RSA and an EC pair side
    // by side.
    size_t i;
    if (ssl_cert_slot_by_key(pkey, &i) == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_UNKNOWN_CERTIFICATE_TYPE);
        return 0;
    }
    // A key that does not match the certificate in the slot is refused and the slot stays as it
    // was. ssl_set_cert does the opposite and drops the old key, so to replace a pair, load the
    // new certificate first and its key second.
    if (c->pkeys[i].x509 != nullptr && !X509_check_private_key(c->pkeys[i].x509, pkey)) return 0;
    EVP_PKEY_release(c->pkeys[i].privatekey);
    EVP_PKEY_add_ref(pkey);
    c->pkeys[i].privatekey = pkey;
    // The slot filled last becomes the current one, which later chain and server information calls
    // work on.
    c->key = &c->pkeys[i];
    return 1;
}

int ssl_set_cert(SSL_CERT_SET* c, X509* x) {
    // A borrowed pointer into x, so it is not released on any path.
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
    // An EC certificate is accepted only if its key can sign; a key usable for key agreement alone
    // is rejected.
    if (i == static_cast<size_t>(kSlotEc) && !EVP_PKEY_supports_signing(pkey)) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_ECC_CERT_NOT_FOR_SIGNING);
        return 0;
    }
    if (c->pkeys[i].privatekey != nullptr) {
        // Fills in parameters the certificate's key may lack, so that the comparison below can
        // work. It may fail harmlessly for key types without parameters, so the result is ignored
        // and the queue cleared.
        EVP_PKEY_copy_parameters(pkey, c->pkeys[i].privatekey);
        ERR_empty_queue();
        // A key of another certificate leaves the slot.
        if (!X509_check_private_key(x, c->pkeys[i].privatekey)) {
            // For example, with pair A in the slot, loading certificate B removes key A and still
            // succeeds; the slot then has no private key until key B is loaded.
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

// Installs certificate, key and chain as one unit. Every step that can fail comes before the first
// change to the slot, so a failure leaves the old contents whole.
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
    // Unlike the borrowed key in ssl_set_cert this is an owned reference, released at the out
    // label on success and failure alike.
    EVP_PKEY* pubkey = X509_get1_key(x509);
    if (pubkey == nullptr) return 0;
    // These locals are declared before the first goto, because C++ does not allow a jump past an
    // initialised variable that is still in scope at the label.
    int ret = 0;
    size_t i;
    VARNEL_PTR_STACK* dup_chain = nullptr;
    // Without a private key the certificate's public key object is stored in its place, so the
    // slot's privatekey is never null after a successful call.
    if (privatekey == nullptr) {
        privatekey = pubkey;
    } else {
        // Some key types can leave their parameters out. Whichever side has them lends them to the
        // other before the comparison; if both lack them, the pair cannot be checked and is
        // refused. Note that this can modify the caller's privatekey.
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
        // Only 1 means equal. Other results cover both a mismatch and keys that cannot be
        // compared, hence the test against 1 rather than for zero.
        if (EVP_PKEY_compare_keys(pubkey, privatekey) != 1) {
            VARL_RAISE(ERR_LIB_SSL, SSL_R_PRIVATE_KEY_MISMATCH);
            goto out;
        }
    }
    if (ssl_cert_slot_by_key(pubkey, &i) == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_UNKNOWN_CERTIFICATE_TYPE);
        goto out;
    }
    // Without override a single occupied field is enough to refuse, even if only a chain or only a
    // key is present.
    if (!override && (c->pkeys[i].x509 != nullptr || c->pkeys[i].privatekey != nullptr || c->pkeys[i].chain != nullptr)) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_NOT_REPLACING_CERTIFICATE);
        goto out;
    }
    // The slot gets its own stack with its own references, and the caller keeps chain. A null
    // chain leaves dup_chain null, which clears any chain the slot had.
    if (chain != nullptr && (dup_chain = X509_chain_copy_refs(chain)) == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        goto out;
    }
    // From here on nothing can fail: each old member is released and replaced by one the slot
    // owns.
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

// d is a by-value parameter, so the decoder moves only this local copy and the caller's pointer is
// unaffected.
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
    // Gives up the reference from decoding; a stored certificate lives on through the one
    // ssl_set_cert took.
    X509_release(x);
    return ret;
}

// Length comes before data here, the reverse of SSL_use_certificate_ASN1.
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

// The caller names the key type, in contrast to the file loader, which detects it. The key is
// released after use because the slot holds its own reference.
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

// Decodes the bare RSA structure without a library context; the wrapping into an EVP_PKEY happens
// in use_rsa.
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

// ---- server information (version 2 records: context, type, length, data) ----

namespace {

// Context given to records that carry none of their own. It also serves as a marker:
// serverinfo_process registers records with exactly this value through the legacy interface.
constexpr unsigned int kServerinfoV1Context = 0x1D0;
constexpr unsigned int kTls13CertificateContext = 0x1000;
// Alert numbers as defined by TLS.
constexpr int kAlertInternalError = 80, kAlertDecodeError = 50;

uint32_t get_u32(const unsigned char* p) {
    // Big-endian. The casts come before the shifts because a byte of 0x80 or more, promoted to int
    // and shifted by 24, would run into the sign bit.
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
unsigned get_u16(const unsigned char* p) { return static_cast<unsigned>(p[0]) << 8 | p[1]; }

// The server information of the slot the handshake presents.
bool slot_serverinfo(SSL* s, const unsigned char** info, size_t* len) {
    // Rules out empty data, so a -1 from ssl_serverinfo_find in the caller can only mean malformed
    // records.
    return ssl_get_server_cert_info_bytes(s, info, len) != 0 && *info != nullptr && *len > 0;
}

// Extension callback: 1 sends the data, 0 leaves the extension out, -1 aborts with the alert in
// al. The data returned points into the slot's buffer and is not copied.
int serverinfo_add_v2(SSL* s, unsigned int ext_type, unsigned int context, const unsigned char** out, size_t* outlen,
                      X509*, size_t chainidx, int* al, void*) {
    // In a TLS 1.3 Certificate message only for the end entity.
    if ((context & kTls13CertificateContext) != 0 && chainidx > 0) return 0;
    const unsigned char* info = nullptr;
    size_t len = 0;
    if (!slot_serverinfo(s, &info, &len)) return 0;
    // The walk runs on the slot used by this handshake, so certificates of different types can
    // answer the same extension differently, or not at all.
    const int r = ssl_serverinfo_find(info, len, ext_type, out, outlen);
    if (r == -1) {
        *al = kAlertInternalError;
        return -1;
    }
    return r;
}

// Legacy callbacks receive no context or chain position. The fixed context and index 0 stand in
// for them, so the end-entity test does not apply.
int serverinfo_add(SSL* s, unsigned int ext_type, const unsigned char** out, size_t* outlen, int* al, void* arg) {
    return serverinfo_add_v2(s, ext_type, kServerinfoV1Context, out, outlen, nullptr, 0, al, arg);
}

// A client never sends data in these extensions.
int serverinfo_parse_v2(SSL*, unsigned int, unsigned int, const unsigned char*, size_t inlen, X509*, size_t, int* al,
                        void*) {
    if (inlen != 0) {
        *al = kAlertDecodeError;
        return 0;
    }
    return 1;
}

int serverinfo_parse(SSL* s, unsigned int ext_type, const unsigned char* in, size_t inlen, int* al, void* arg) {
    return serverinfo_parse_v2(s, ext_type, kServerinfoV1Context, in, inlen, nullptr, 0, al, arg);
}

// Walks version 2 records: 1 when they fill the buffer exactly; with a
// context, registers one server extension per record.
bool serverinfo_process(const unsigned char* info, size_t len, SSL_CTX* ctx) {
    if (info == nullptr || len == 0) return false;
    size_t off = 0;
    while (off < len) {
        // With fewer than 8 bytes left there is no complete header of context (4), type (2) and
        // length (2).
        if (len - off < 8) return false;
        const uint32_t context = get_u32(info + off);
        const unsigned type = get_u16(info + off + 4);
        const size_t dlen = get_u16(info + off + 6);
        // Compares against what remains instead of adding to off, so a large length field cannot
        // wrap the sum. A record with dlen 3 takes 11 bytes; with 10 bytes left, 10 - 8 = 2 is
        // less than 3 and the walk fails.
        if (len - off - 8 < dlen) return false;
        off += 8 + dlen;
        // Without a context this is a pure format check, which SSL_CTX_use_serverinfo_ex runs
        // before it changes anything.
        if (ctx == nullptr) continue;
        // The last record may register only after earlier ones have; a failure in the middle does
        // not undo those registrations.
        const int ok = context == kServerinfoV1Context
                           ? SSL_CTX_register_server_ext_legacy(ctx, type, serverinfo_add, nullptr, nullptr,
                                                                serverinfo_parse, nullptr)
                           : SSL_CTX_register_custom_ext(ctx, type, context, serverinfo_add_v2, nullptr, nullptr,
                                                         serverinfo_parse_v2, nullptr);
        if (!ok) return false;
    }
    return true;
}

// Appends bytes to a growing buffer; false when it cannot grow.
bool append(unsigned char** buf, size_t* len, const unsigned char* p, size_t n) {
    // Asks for at least one byte, because a realloc to size 0 may free the block and return null.
    // On failure *buf still owns the old block, which the caller frees.
    auto* grown = static_cast<unsigned char*>(VARL_realloc(*buf, *len + n > 0 ? *len + n : 1));
    if (grown == nullptr) return false;
    if (n > 0) std::memcpy(grown + *len, p, n);
    *buf = grown;
    *len += n;
    return true;
}

}  // namespace

extern "C" {

// Returns 1 with the first record of the given type, 0 when the records were walked to the end
// without a match, and -1 for empty or malformed data. The result points into the caller's buffer.
// Records after a match are not examined.
int ssl_serverinfo_find(const unsigned char* serverinfo, size_t serverinfo_length, unsigned int extension_type,
                        const unsigned char** extension_data, size_t* extension_length) {
    *extension_data = nullptr;
    *extension_length = 0;
    if (serverinfo == nullptr || serverinfo_length == 0) return -1;
    size_t off = 0;
    while (off < serverinfo_length) {
        if (serverinfo_length - off < 8) return -1;
        const unsigned type = get_u16(serverinfo + off + 4);
        const size_t dlen = get_u16(serverinfo + off + 6);
        if (serverinfo_length - off - 8 < dlen) return -1;
        if (type == extension_type) {
            *extension_data = serverinfo + off + 8;
            *extension_length = dlen;
            return 1;
        }
        off += 8 + dlen;
    }
    return 0;
}

// Version 1 input is rewritten as version 2 and passed back to this same function, so checking,
// storing and registering exist only once. Only version 2 bytes ever reach a slot.
int SSL_CTX_use_serverinfo_ex(SSL_CTX* ctx, unsigned int version, const unsigned char* serverinfo,
                              size_t serverinfo_length) {
    if (ctx == nullptr || serverinfo == nullptr || serverinfo_length == 0) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    unsigned char* v2 = nullptr;
    if (version == 1) {
        // Each version 1 record {type, length, data} gains the context word.
        size_t v2len = 0;
        size_t off = 0;
        bool ok = true;
        while (ok && off < serverinfo_length) {
            // Leaving by break keeps off short of the length, which the test after the loop
            // reports as invalid data; ok turns false only when memory runs out.
            if (serverinfo_length - off < 4) break;
            const size_t dlen = get_u16(serverinfo + off + 2);
            if (serverinfo_length - off - 4 < dlen) break;
            const unsigned char ctxword[4] = {0, 0, kServerinfoV1Context >> 8, kServerinfoV1Context & 0xff};
            // For example, the 7 bytes 00 12 00 03 aa bb cc become 11: the context word 00 00 01
            // d0 followed by the record unchanged.
            ok = append(&v2, &v2len, ctxword, 4) && append(&v2, &v2len, serverinfo + off, 4 + dlen);
            off += 4 + dlen;
        }
        if (!ok) {
            VARL_free(v2);
            VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        if (off != serverinfo_length) {
            VARL_free(v2);
            VARL_RAISE(ERR_LIB_SSL, SSL_R_INVALID_SERVERINFO_DATA);
            return 0;
        }
        const int r = SSL_CTX_use_serverinfo_ex(ctx, 2, v2, v2len);
        VARL_free(v2);
        return r;
    }
    if (version != 2 || !serverinfo_process(serverinfo, serverinfo_length, nullptr)) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_INVALID_SERVERINFO_DATA);
        return 0;
    }
    // The data belongs to the slot made current by the last certificate or key loaded, so load the
    // certificate before its server information.
    SSL_CERT_SLOT* slot = ctx->cert->key;
    if (slot == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // The result goes into a separate pointer because a failed realloc leaves the old block valid
    // and still owned by the slot.
    auto* copy = static_cast<unsigned char*>(VARL_realloc(slot->serverinfo, serverinfo_length));
    if (copy == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    std::memcpy(copy, serverinfo, serverinfo_length);
    slot->serverinfo = copy;
    slot->serverinfo_length = serverinfo_length;
    // Second walk over records already found well formed, this time registering an extension for
    // each.
    if (!serverinfo_process(serverinfo, serverinfo_length, ctx)) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_INVALID_SERVERINFO_DATA);
        return 0;
    }
    return 1;
}

int SSL_CTX_use_serverinfo(SSL_CTX* ctx, const unsigned char* serverinfo, size_t serverinfo_length) {
    return SSL_CTX_use_serverinfo_ex(ctx, 1, serverinfo, serverinfo_length);
}

// Collects all blocks of the file as version 2 records in one buffer and installs them in a single
// call at the end, so a bad block anywhere leaves the context untouched.
int SSL_CTX_use_serverinfo_file(SSL_CTX* ctx, const char* file) {
    if (ctx == nullptr || file == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    BIO* in = open_file(file);
    if (in == nullptr) return 0;
    static constexpr char kV1[] = "SERVERINFO FOR ";
    static constexpr char kV2[] = "SERVERINFOV2 FOR ";
    unsigned char* all = nullptr;
    size_t all_len = 0;
    int ret = 0;
    for (size_t blocks = 0;; blocks++) {
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* data = nullptr;
        long len = 0;
        // A failed read means an error only if no block came before it. After at least one block
        // it is taken as the end of the file, and the errors it queued are dropped.
        if (PEM_read_bio_block(in, &name, &header, &data, &len) == 0) {
            if (blocks == 0) {
                VARL_RAISE(ERR_LIB_SSL, SSL_R_NO_PEM_EXTENSIONS);
            } else {
                ERR_empty_queue();
                ret = SSL_CTX_use_serverinfo_ex(ctx, 2, all, all_len);
            }
            break;
        }
        const size_t name_len = std::strlen(name);
        const size_t dlen = static_cast<size_t>(len);
        int reason = 0;
        bool v1 = false;
        // Checked first, so that the comparison with the shorter prefix has enough characters:
        // sizeof counts the terminator, making the prefixes 15 and 17 characters long.
        if (name_len < sizeof kV1 - 1) {
            reason = SSL_R_PEM_NAME_TOO_SHORT;
        } else if (std::strncmp(name, kV1, sizeof kV1 - 1) == 0) {
            v1 = true;
            // One block must hold exactly one record. With a length field of 3, a version 1 block
            // has 4 + 3 = 7 bytes and a version 2 block 8 + 3 = 11.
            if (dlen < 4 || dlen != 4 + get_u16(data + 2)) reason = SSL_R_BAD_DATA;
        } else if (name_len < sizeof kV2 - 1) {
            reason = SSL_R_PEM_NAME_TOO_SHORT;
        } else if (std::strncmp(name, kV2, sizeof kV2 - 1) != 0) {
            reason = SSL_R_PEM_NAME_BAD_PREFIX;
        } else if (dlen < 8 || dlen != 8 + get_u16(data + 6)) {
            reason = SSL_R_BAD_DATA;
        }
        bool ok = reason == 0;
        if (ok) {
            const unsigned char ctxword[4] = {0, 0, kServerinfoV1Context >> 8, kServerinfoV1Context & 0xff};
            // Version 1 blocks get the context word put in front, so both kinds can be mixed in
            // one file.
            ok = (!v1 || append(&all, &all_len, ctxword, 4)) && append(&all, &all_len, data, dlen);
            if (!ok) reason = ERR_R_MALLOC_FAILURE;
        }
        // The reader allocates all three anew for each block, so they are freed on every pass,
        // before the error is raised.
        VARL_free(name);
        VARL_free(header);
        VARL_free(data);
        if (!ok) {
            VARL_RAISE(ERR_LIB_SSL, reason);
            break;
        }
    }
    VARL_free(all);
    BIO_release(in);
    return ret;
}

}  // extern "C"

// ---- engines and the older key interfaces ----

extern "C" {

// Gives back a functional reference; null is allowed.
void tls_engine_release(ENGINE* e) {
    if (e != nullptr) ENGINE_finish(e);
}

// The engine is held only for the duration of the lookup. Null means no engine handles nid, or the
// one found has no selector or did not supply a cipher.
const EVP_CIPHER* tls_engine_cipher(int nid) {
    ENGINE* e = ENGINE_find_cipher_engine(nid);
    if (e == nullptr) return nullptr;
    const EVP_CIPHER* cipher = nullptr;
    ENGINE_CIPHERS_PTR select = ENGINE_cipher_selector_of(e);
    // Passing null for the list of ids asks the selector for the single algorithm nid, written to
    // cipher.
    if (select != nullptr) tamzel::call(select, e, &cipher, static_cast<const int**>(nullptr), nid);
    ENGINE_finish(e);
    return cipher;
}

const EVP_MD* tls_engine_digest(int nid) {
    ENGINE* e = ENGINE_find_digest_engine(nid);
    if (e == nullptr) return nullptr;
    const EVP_MD* md = nullptr;
    ENGINE_DIGESTS_PTR select = ENGINE_digest_selector_of(e);
    // Same convention as for ciphers; md stays null unless the selector fills it in.
    if (select != nullptr) tamzel::call(select, e, &md, static_cast<const int**>(nullptr), nid);
    ENGINE_finish(e);
    return md;
}

int SSL_CTX_set_client_cert_engine(SSL_CTX* ctx, ENGINE* e) {
    // The functional reference taken here is handed to the context on success and given back if
    // the engine cannot load client certificates.
    if (!ENGINE_init(e)) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_ENGINE_LIB);
        return 0;
    }
    if (ENGINE_client_cert_loader_of(e) == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_NO_CLIENT_CERT_METHOD);
        ENGINE_finish(e);
        return 0;
    }
    // The old engine is finished only after the new one has passed its check, so a refused engine
    // leaves the previous setting working. As e already has its new reference, setting the same
    // engine again does not shut it down.
    if (ctx->client_cert_engine != nullptr) ENGINE_finish(ctx->client_cert_engine);
    ctx->client_cert_engine = e;
    return 1;
}

// Passes the names of the CAs the peer accepts to the engine, which chooses certificate and key.
// The context's client_cert_engine must have been set before.
int tls_engine_client_cert(SSL* s, X509** px509, EVP_PKEY** ppkey) {
    return ENGINE_load_ssl_client_cert(s->ctx->client_cert_engine, s, SSL_get_client_ca_names(s),
                                       reinterpret_cast<void**>(px509), ppkey, nullptr, nullptr, nullptr);
}

// The caller owns the returned key and releases it. Null covers a null dh as well as a failed
// allocation or attachment.
EVP_PKEY* ssl_wrap_dh_key(DH* dh) {
    if (dh == nullptr) return nullptr;
    EVP_PKEY* pkey = EVP_PKEY_new();
    if (pkey == nullptr || !EVP_PKEY_attach_DH(pkey, dh)) {
        EVP_PKEY_release(pkey);
        return nullptr;
    }
    return pkey;
}

// Turns the curve of an EC key into a group list with one entry; only the curve is used, not the
// key itself.
int ssl_set_tmp_ecdh_groups(uint16_t** pext, size_t* pextlen, EC_KEY* eckey) {
    const EC_GROUP* group = eckey != nullptr ? EC_KEY_peek_group(eckey) : nullptr;
    if (group == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_MISSING_PARAMETERS);
        return 0;
    }
    const int nid = EC_GROUP_query_curve_nid(group);
    // A curve given by explicit parameters has no id and cannot be expressed as a group; this path
    // returns 0 without raising an error itself.
    if (nid == 0) return 0;
    return tls1_set_groups(pext, pextlen, &nid, 1);
}

}  // extern "C"
