// Loading our own certificates and private keys of every key type into
// the slot of their type: from objects, from DER bytes and from files (file
// type 1 PEM, 2 DER), one loader for all of them; certificate chains from
// PEM files; and the older key interfaces.
#include <cstring>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/pkey_der.h"
#include "internal/ssl_impl.h"
#include "varnel/dh.h"
#include "varnel/ec.h"
#include "varnel/engine.h"
#include "varnel/pem.h"
#include "varnel/rsa.h"
#include "varnel/rsa_asn1.h"
#include "varnel/ssl_settings.h"

namespace {

// Puts certificates, private keys and chains into the per-key-type slots of a connection or a
// context. The public calls wrap their target in an Owner and pick a kind (Certificate, PrivateKey
// or RsaKey); load_file and load_der decode through that kind, and its use() ends in ssl_set_cert
// or ssl_set_pkey. Those two find the slot from the key, take a reference of their own and make
// the slot current. To replace a pair, the new certificate goes in before its key, unless
// ssl_set_cert_and_key installs both at once. The last part deals with engines and with DH and EC
// keys.
constexpr int kSlotEc = SSL_PKEY_ECC;

// Where a loaded object goes: a connection, or a context when there is no
// connection.
struct Owner {
    // The callers below set one of the two and leave the other null; if both were set, s would
    // win.
    SSL* s;
    SSL_CTX* ctx;

    SSL_CTX* context() const { return s != nullptr ? s->ctx : ctx; }
    // The owner's set to change: its own copy; NULL (raised) when that
    // cannot be made.
    SSL_CERT_SET* certs() const { return ssl_cert_own(s != nullptr ? &s->cert : &ctx->cert); }
    // A connection uses its own callback and argument, not those of its context, so this and
    // passwd_arg must choose by the same test.
    PEM_PASSPHRASE_CB* passwd_cb() const {
        return reinterpret_cast<PEM_PASSPHRASE_CB*>(s != nullptr ? s->default_passwd_callback
                                                                 : ctx->default_passwd_callback);
    }
    void* passwd_arg() const {
        return s != nullptr ? s->default_passwd_callback_userdata : ctx->default_passwd_callback_userdata;
    }
};

// A file opened for reading: "system lib" when it cannot be opened.
BIO* open_file(const char* file) {
    BIO* in = BIO_new_file(file, "r");
    if (in == nullptr) VARL_RAISE(ERR_LIB_SSL, ERR_R_SYS_LIB);
    return in;
}

int use_certificate(const Owner& o, X509* x) {
    if (x == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // Anything but 1 is a refusal, and the value itself is the reason code to raise. Checking
    // before certs() means a refused certificate does not make the owner copy its set.
    const int rv = ssl_security_cert(o.s, o.ctx, x, 0, 1);
    if (rv != 1) {
        VARL_RAISE(ERR_LIB_SSL, rv);
        return 0;
    }
    SSL_CERT_SET* c = o.certs();
    return c != nullptr ? ssl_set_cert(c, x) : 0;
}

// ssl_set_pkey takes its own reference, so the caller still owns pkey whatever the result.
int use_pkey(const Owner& o, EVP_PKEY* pkey) {
    if (pkey == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    SSL_CERT_SET* c = o.certs();
    return c != nullptr ? ssl_set_pkey(c, pkey) : 0;
}

// Wraps the RSA in a temporary EVP_PKEY so that it follows the same path as other keys. The
// wrapper is released on success too, because the slot holds its own reference by then.
int use_rsa(const Owner& o, RSA* rsa) {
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
    const int ret = use_pkey(o, pkey);
    EVP_PKEY_release(pkey);
    return ret;
}

// What the loader needs of each kind of object: where decoding starts
// (make), its PEM reader and DER decoder (both leave their result in *obj),
// how it is installed and released, and whether its encoding is secret.

struct Certificate {
    using Object = X509;
    static constexpr bool kSecret = false;
    // Decoding starts from an object that already carries the owner's library context and property
    // query, since the certificate readers take neither as an argument.
    bool make(const Owner& o, X509** obj) const {
        *obj = X509_create_ex(o.context()->libctx, o.context()->propq);
        if (*obj == nullptr) VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return *obj != nullptr;
    }
    X509* pem(BIO* in, X509** obj, const Owner& o) const {
        return PEM_read_bio_cert(in, obj, o.passwd_cb(), o.passwd_arg());
    }
    X509* der(const unsigned char** p, long len, X509** obj, const Owner&) const { return X509_from_der(obj, p, len); }
    int use(const Owner& o, X509* x) const { return use_certificate(o, x); }
    void release(X509* x) const { X509_release(x); }
};

// A private key of any type; the DER of a file is recognised, DER bytes
// come with their type.
struct PrivateKey {
    using Object = EVP_PKEY;
    static constexpr bool kSecret = true;
    // When true, der works out the key type from the bytes and ignores type; when false, type
    // tells der what to decode. The PEM reader uses neither.
    bool detect;
    int type;
    // Nothing is created in advance; *obj is only set to null, so no stale pointer is released if
    // decoding fails.
    bool make(const Owner&, EVP_PKEY** obj) const { return *obj = nullptr, true; }
    EVP_PKEY* pem(BIO* in, EVP_PKEY** obj, const Owner& o) const {
        // The reader gets null instead of obj and returns a new key; storing it in *obj hands it
        // to the loader, which releases it from there.
        return *obj = PEM_read_bio_private_key_ex(in, nullptr, o.passwd_cb(), o.passwd_arg(), o.context()->libctx,
                                                  o.context()->propq);
    }
    EVP_PKEY* der(const unsigned char** p, long len, EVP_PKEY** obj, const Owner& o) const {
        SSL_CTX* c = o.context();
        return *obj = detect ? d2i_AutoPrivateKey_detect_ex(nullptr, p, len, c->libctx, c->propq)
                             : d2i_PrivateKey_typed_ex(type, nullptr, p, len, c->libctx, c->propq);
    }
    int use(const Owner& o, EVP_PKEY* pkey) const { return use_pkey(o, pkey); }
    void release(EVP_PKEY* pkey) const { EVP_PKEY_release(pkey); }
};

// Gives RSAPrivateKey_from_der the void pointer signature that PEM_ASN1_read_bio expects of a
// decoder.
void* rsa_from_der(void** a, const unsigned char** in, long len) {
    return RSAPrivateKey_from_der(reinterpret_cast<RSA**>(a), in, len);
}

// An RSA private key in its own (PKCS #1) form.
struct RsaKey {
    using Object = RSA;
    static constexpr bool kSecret = true;
    bool make(const Owner&, RSA** obj) const { return *obj = nullptr, true; }
    RSA* pem(BIO* in, RSA** obj, const Owner& o) const {
        // The reader looks for the RSA PRIVATE KEY label, so keys in other PEM forms have to go
        // through PrivateKey.
        return *obj = static_cast<RSA*>(
                   PEM_ASN1_read_bio(rsa_from_der, "RSA PRIVATE KEY", in, nullptr, o.passwd_cb(), o.passwd_arg()));
    }
    RSA* der(const unsigned char** p, long len, RSA** obj, const Owner&) const {
        return *obj = RSAPrivateKey_from_der(nullptr, p, len);
    }
    int use(const Owner& o, RSA* rsa) const { return use_rsa(o, rsa); }
    void release(RSA* rsa) const { RSA_release(rsa); }
};

// The bytes of a DER file; a secret encoding is wiped wherever it was held.
BUF_MEM* read_all(BIO* in, bool secret) {
    // Grows the buffer to the new total before each copy. For 5000 bytes arriving in full chunks,
    // old and want are 0 and 4096, then 4096 and 5000. An empty input gives a buffer of length 0,
    // not null. The caller destroys the buffer.
    BUF_MEM* buf = BUF_MEM_new();
    if (buf == nullptr) return nullptr;
    char chunk[4096];
    int n;
    bool ok = true;
    while (ok && (n = BIO_read_bytes(in, chunk, sizeof chunk)) > 0) {
        // The grow call sets length to want, so the old length is saved first as the offset for
        // the copy.
        const size_t old = buf->length;
        const size_t want = old + static_cast<size_t>(n);
        // The clean variant also clears the old block when the data moves, which plain growth
        // would leave in freed memory.
        ok = (secret ? BUF_MEM_grow_clean(buf, want) : BUF_MEM_grow(buf, want)) != 0;
        if (ok) std::memcpy(buf->data + old, chunk, static_cast<size_t>(n));
    }
    // Done before the failure test so that the last chunk is cleared on both paths.
    if (secret) VARNEL_wipe(chunk, sizeof chunk);
    if (!ok) {
        BUF_MEM_destroy(buf);
        return nullptr;
    }
    return buf;
}

// The loader of every file form: the object read from a PEM or DER file
// goes into its slot. A file that cannot be read as the kind raises "PEM
// lib" or "ASN1 lib"; a file type other than 1 or 2 "bad ssl filetype".
template <class Kind>
int load_file(const Owner& o, const char* file, int type, const Kind& kind) {
    // Opening comes first, so a missing file reports the system error even when type is wrong too.
    BIO* in = open_file(file);
    if (in == nullptr) return 0;
    typename Kind::Object* obj = nullptr;
    int ret = 0;
    if (kind.make(o, &obj)) {
        // A certificate object exists from make on, so obj alone would not show whether decoding
        // worked; got does.
        typename Kind::Object* got = nullptr;
        // Stands unless a branch below replaces it, so an unknown type reaches the raise with got
        // still null.
        int reason = SSL_R_BAD_SSL_FILETYPE;
        if (type == SSL_FILETYPE_PEM) {
            got = kind.pem(in, &obj, o);
            reason = ERR_R_PEM_LIB;
        } else if (type == SSL_FILETYPE_ASN1) {
            if (BUF_MEM* buf = read_all(in, Kind::kSecret)) {
                const auto* p = reinterpret_cast<const unsigned char*>(buf->data);
                // An empty file may have no data pointer, so the decoder is not called; got stays
                // null and the ASN.1 error is raised, as it is when read_all fails.
                if (buf->length > 0) got = kind.der(&p, static_cast<long>(buf->length), &obj, o);
                BUF_MEM_destroy(buf);
            }
            reason = ERR_R_ASN1_LIB;
        }
        if (got == nullptr) VARL_RAISE(ERR_LIB_SSL, reason);
        else ret = kind.use(o, got);
    }
    // The slot took its own reference in use, so the loader's is dropped on success and failure
    // alike.
    kind.release(obj);
    BIO_release(in);
    return ret;
}

// The loader of DER bytes: "ASN1 lib" when they are not the kind.
template <class Kind>
int load_der(const Owner& o, const unsigned char* d, long len, const Kind& kind) {
    typename Kind::Object* obj = nullptr;
    if (!kind.make(o, &obj)) return 0;
    if (kind.der(&d, len, &obj, o) == nullptr) {
        kind.release(obj);
        VARL_RAISE(ERR_LIB_SSL, ERR_R_ASN1_LIB);
        return 0;
    }
    const int ret = kind.use(o, obj);
    kind.release(obj);
    return ret;
}

constexpr PrivateKey kDetectedKey = {true, 0};

// The first certificate, then every further one as the current slot's
// chain; the end of the file is no error.
int use_certificate_chain_file(const Owner& o, const char* file) {
    // With no owner it returns 0 without raising, before the accessors below would follow a null
    // pointer.
    if (o.ctx == nullptr && o.s == nullptr) return 0;
    // The queue must start empty, because later tests read it to judge the certificate and to tell
    // the end of the file from an error.
    ERR_empty_queue();
    PEM_PASSPHRASE_CB* cb = o.passwd_cb();
    void* arg = o.passwd_arg();
    SSL_CTX* real = o.context();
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
    // This makes the certificate's slot current, and that slot's chain is changed next. A later
    // failure returns 0 but leaves this certificate installed.
    ret = use_certificate(o, x);
    // An error left in the queue counts as failure even if the call returned 1. Dropping an
    // unmatched old key does not trip this, since ssl_set_cert empties the queue afterwards.
    if (ERR_peek_oldest_code() != 0) ret = 0;
    if (ret) {
        // A null chain clears what the slot had, so the file's certificates replace the old chain
        // and do not add to it.
        if (!ssl_cert_set0_chain(o.s, o.ctx, nullptr)) {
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
            // The end of the file and a broken block both stop the loop here; the queue tells them
            // apart afterwards.
            if (PEM_read_bio_cert(in, &ca, cb, arg) == nullptr) {
                X509_release(ca);
                break;
            }
            // On success the chain takes over ca without a new reference, so it is released only
            // when adding fails.
            if (!ssl_cert_add0_chain_cert(o.s, o.ctx, ca)) {
                X509_release(ca);
                ret = 0;
                goto end;
            }
        }
        const uint32_t err = ERR_peek_newest_code();
        // Running out of PEM blocks shows up as a missing start line: the queue is cleared and ret
        // stays 1. Any other newest error turns the result into 0.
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
    // A certificate already in the slot must match the key, or the call fails with the slot
    // unchanged. Loading a new certificate first avoids this, as ssl_set_cert drops a key that no
    // longer fits.
    size_t i;
    if (ssl_cert_slot_by_key(pkey, &i) == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_UNKNOWN_CERTIFICATE_TYPE);
        return 0;
    }
    if (c->pkeys[i].x509 != nullptr && !X509_check_private_key(c->pkeys[i].x509, pkey)) return 0;
    EVP_PKEY_release(c->pkeys[i].privatekey);
    EVP_PKEY_add_ref(pkey);
    c->pkeys[i].privatekey = pkey;
    // The slot last filled becomes the current one; tls1_check_cert_chain uses it for index -2.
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
        // The certificate's key may lack parameters that the private key has and the comparison
        // below needs. The result is ignored and its errors dropped, because the comparison
        // decides.
        EVP_PKEY_copy_parameters(pkey, c->pkeys[i].privatekey);
        ERR_empty_queue();
        // A key of another certificate leaves the slot.
        if (!X509_check_private_key(x, c->pkeys[i].privatekey)) {
            // Unlike in ssl_set_pkey, a mismatch is no failure: the call still returns 1, and the
            // slot has no private key until a matching one is set.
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
    // The checks and the chain copy all come before the slot is touched, so a failure leaves its
    // certificate, key and chain as they were.
    SSL_CERT_SET* c = ssl_cert_own(s != nullptr ? &s->cert : &ctx->cert);
    if (c == nullptr) return 0;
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
    // This is a reference of our own, unlike the borrowed key in ssl_set_cert, so later exits go
    // through out to release it.
    EVP_PKEY* pubkey = X509_get1_key(x509);
    if (pubkey == nullptr) return 0;
    int ret = 0;
    size_t i;
    VARNEL_PTR_STACK* dup_chain = nullptr;
    if (privatekey == nullptr) {
        // With no private key given, the certificate's own key fills the key field and no
        // comparison is made.
        privatekey = pubkey;
    } else {
        // Parameters missing on one side are copied from the other, so that both are complete when
        // compared. If both lack them there is nothing to copy and the call fails.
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
    // Without override, a slot holding even one of certificate, key or chain counts as taken.
    if (!override && (c->pkeys[i].x509 != nullptr || c->pkeys[i].privatekey != nullptr || c->pkeys[i].chain != nullptr)) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_NOT_REPLACING_CERTIFICATE);
        goto out;
    }
    // Copied before anything is released, so running out of memory leaves the slot intact. A null
    // chain keeps dup_chain null, which clears the slot's chain.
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
    // privatekey may be pubkey itself; this reference keeps it alive when out releases pubkey.
    EVP_PKEY_add_ref(privatekey);
    c->pkeys[i].privatekey = privatekey;
    c->key = &c->pkeys[i];
    ret = 1;
out:
    EVP_PKEY_release(pubkey);
    return ret;
}


// ---- certificates ----

int SSL_use_certificate(SSL* s, X509* x) { return use_certificate({s, nullptr}, x); }
int SSL_CTX_use_certificate(SSL_CTX* ctx, X509* x) { return use_certificate({nullptr, ctx}, x); }
int SSL_use_certificate_ASN1(SSL* s, const unsigned char* d, int len) {
    return load_der({s, nullptr}, d, len, Certificate{});
}
// len comes before d here, the reverse of the connection's call.
int SSL_CTX_use_certificate_ASN1(SSL_CTX* ctx, int len, const unsigned char* d) {
    return load_der({nullptr, ctx}, d, len, Certificate{});
}
int SSL_use_certificate_file(SSL* s, const char* file, int type) {
    return load_file({s, nullptr}, file, type, Certificate{});
}
int SSL_CTX_use_certificate_file(SSL_CTX* ctx, const char* file, int type) {
    return load_file({nullptr, ctx}, file, type, Certificate{});
}
int SSL_CTX_use_certificate_chain_file(SSL_CTX* ctx, const char* file) {
    return use_certificate_chain_file({nullptr, ctx}, file);
}
int SSL_use_certificate_chain_file(SSL* s, const char* file) { return use_certificate_chain_file({s, nullptr}, file); }

int SSL_CTX_use_cert_and_key(SSL_CTX* ctx, X509* x509, EVP_PKEY* privatekey, VARNEL_PTR_STACK* chain,
                             int override) {
    return ssl_set_cert_and_key(nullptr, ctx, x509, privatekey, chain, override);
}
int SSL_use_cert_and_key(SSL* s, X509* x509, EVP_PKEY* privatekey, VARNEL_PTR_STACK* chain, int override) {
    return ssl_set_cert_and_key(s, nullptr, x509, privatekey, chain, override);
}

// ---- private keys ----

int SSL_use_PrivateKey(SSL* s, EVP_PKEY* pkey) { return use_pkey({s, nullptr}, pkey); }
int SSL_CTX_use_PrivateKey(SSL_CTX* ctx, EVP_PKEY* pkey) { return use_pkey({nullptr, ctx}, pkey); }
int SSL_use_PrivateKey_file(SSL* s, const char* file, int type) {
    return load_file({s, nullptr}, file, type, kDetectedKey);
}
int SSL_CTX_use_PrivateKey_file(SSL_CTX* ctx, const char* file, int type) {
    return load_file({nullptr, ctx}, file, type, kDetectedKey);
}
// The caller's type goes to the decoder with detection off, while the file calls above rely on
// detection for DER.
int SSL_use_PrivateKey_ASN1(int type, SSL* s, const unsigned char* d, long len) {
    return load_der({s, nullptr}, d, len, PrivateKey{false, type});
}
int SSL_CTX_use_PrivateKey_ASN1(int type, SSL_CTX* ctx, const unsigned char* d, long len) {
    return load_der({nullptr, ctx}, d, len, PrivateKey{false, type});
}

int SSL_use_RSAPrivateKey(SSL* s, RSA* rsa) { return use_rsa({s, nullptr}, rsa); }
int SSL_CTX_use_RSAPrivateKey(SSL_CTX* ctx, RSA* rsa) { return use_rsa({nullptr, ctx}, rsa); }
int SSL_use_RSAPrivateKey_file(SSL* s, const char* file, int type) {
    return load_file({s, nullptr}, file, type, RsaKey{});
}
int SSL_CTX_use_RSAPrivateKey_file(SSL_CTX* ctx, const char* file, int type) {
    return load_file({nullptr, ctx}, file, type, RsaKey{});
}
int SSL_use_RSAPrivateKey_ASN1(SSL* s, const unsigned char* d, long len) {
    return load_der({s, nullptr}, d, len, RsaKey{});
}
int SSL_CTX_use_RSAPrivateKey_ASN1(SSL_CTX* ctx, const unsigned char* d, long len) {
    return load_der({nullptr, ctx}, d, len, RsaKey{});
}

}  // extern "C"

// ---- engines and the older key interfaces ----

extern "C" {

void tls_engine_release(ENGINE* e) {
    if (e != nullptr) ENGINE_finish(e);
}

// The result stays null when no engine serves nid, the engine has no selector, or the selector
// does not fill it in.
const EVP_CIPHER* tls_engine_cipher(int nid) {
    ENGINE* e = ENGINE_find_cipher_engine(nid);
    if (e == nullptr) return nullptr;
    const EVP_CIPHER* cipher = nullptr;
    ENGINE_CIPHERS_PTR select = ENGINE_cipher_selector_of(e);
    // A null list together with a nid asks for that one cipher instead of the list of supported
    // ones.
    if (select != nullptr) tamzel::call(select, e, &cipher, static_cast<const int**>(nullptr), nid);
    // Gives back the functional reference that the find call returned, once the selector has run.
    ENGINE_finish(e);
    return cipher;
}

const EVP_MD* tls_engine_digest(int nid) {
    ENGINE* e = ENGINE_find_digest_engine(nid);
    if (e == nullptr) return nullptr;
    const EVP_MD* md = nullptr;
    ENGINE_DIGESTS_PTR select = ENGINE_digest_selector_of(e);
    if (select != nullptr) tamzel::call(select, e, &md, static_cast<const int**>(nullptr), nid);
    ENGINE_finish(e);
    return md;
}

int SSL_CTX_set_client_cert_engine(SSL_CTX* ctx, ENGINE* e) {
    // On success the context keeps the functional reference taken here. Taking it before the old
    // engine is finished means that setting the same engine again does not drop its last reference
    // in between.
    if (!ENGINE_init(e)) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_ENGINE_LIB);
        return 0;
    }
    if (ENGINE_client_cert_loader_of(e) == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_NO_CLIENT_CERT_METHOD);
        ENGINE_finish(e);
        return 0;
    }
    if (ctx->client_cert_engine != nullptr) ENGINE_finish(ctx->client_cert_engine);
    ctx->client_cert_engine = e;
    return 1;
}

// Works with the engine that SSL_CTX_set_client_cert_engine stored on the connection's context;
// the certificate and key come back through px509 and ppkey.
int tls_engine_client_cert(SSL* s, X509** px509, EVP_PKEY** ppkey) {
    return ENGINE_load_ssl_client_cert(s->ctx->client_cert_engine, s, SSL_get_client_ca_names(s),
                                       reinterpret_cast<void**>(px509), ppkey, nullptr, nullptr, nullptr);
}

// The caller owns the returned key. Null means a null dh or a failed wrap, and nothing is raised
// here to tell them apart.
EVP_PKEY* ssl_wrap_dh_key(DH* dh) {
    if (dh == nullptr) return nullptr;
    EVP_PKEY* pkey = EVP_PKEY_new();
    if (pkey == nullptr || !EVP_PKEY_attach_DH(pkey, dh)) {
        EVP_PKEY_release(pkey);
        return nullptr;
    }
    return pkey;
}

int ssl_set_tmp_ecdh_groups(uint16_t** pext, size_t* pextlen, EC_KEY* eckey) {
    const EC_GROUP* group = eckey != nullptr ? EC_KEY_peek_group(eckey) : nullptr;
    if (group == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_MISSING_PARAMETERS);
        return 0;
    }
    const int nid = EC_GROUP_query_curve_nid(group);
    // A group without a named curve has nid 0 and cannot be listed, so the call fails without
    // raising an error here.
    if (nid == 0) return 0;
    return tls1_set_groups(pext, pextlen, &nid, 1);
}

}  // extern "C"
