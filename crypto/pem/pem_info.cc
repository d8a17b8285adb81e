// Bundles: a file of certificates, CRLs and private keys read into a list
// of info records, one record per certificate with what follows it.
#include <cstring>

#include "internal/pem_impl.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/pem_keys.h"
#include "internal/pkey_asn1.h"
#include "internal/pkey_der.h"
#include "internal/slots.h"
#include "internal/wiped.h"
#include "internal/x509_holders.h"
#include "varnel/stack.h"
#include "varnel/x509.h"

namespace {

// The none kind covers labels the bundle reader skips without failing.
enum class Kind { none, cert, crl, key };

Kind kind_of(const char* name) {
    if (!std::strcmp(name, PEM_NAME_X509) || !std::strcmp(name, PEM_NAME_X509_OLD) ||
        !std::strcmp(name, PEM_NAME_X509_TRUSTED))
        return Kind::cert;
    if (!std::strcmp(name, PEM_NAME_X509_CRL)) return Kind::crl;
    // A substring test catches each private key label at once, such as "RSA PRIVATE KEY", whatever
    // type stands in front.
    if (std::strstr(name, "PRIVATE KEY")) return Kind::key;
    return Kind::none;
}

// Decides at the end of input whether the record being filled is appended or dropped.
bool has_content(const X509_INFO* xi) { return xi->x509 || xi->crl || xi->x_pkey || xi->enc_data; }

// A key slot counts as filled even when it holds only encrypted data, because x_pkey is set in
// that case too.
bool slot_filled(const X509_INFO* xi, Kind k) {
    return (k == Kind::cert && xi->x509) || (k == Kind::crl && xi->crl) || (k == Kind::key && xi->x_pkey);
}

// Owns one block for one pass of the loop, so the continue and goto exits free it too. Code that
// takes data over must null the pointer first.
struct Block {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long len = 0;
    ~Block() { pem_block_release(name, header, data, len, false); }
};

// Decodes one block into the record; false on failure.
bool take_block(X509_INFO* xi, Block& b, Kind k, PEM_PASSPHRASE_CB* cb, void* u, VARL_LIBRARY_CONTEXT* libctx,
                const char* propq) {
    if (k == Kind::key) {
        // Attached to the record at once, so that destroying the record after a later failure
        // covers it.
        xi->x_pkey = X509_PKEY_new();
        if (!xi->x_pkey) return false;
        // "Proc-Type:" alone is 10 characters, so a header of 11 or more is taken as an encryption
        // header. The encrypted PKCS#8 form is recognised by label because its encryption lies
        // inside the DER; with an empty header its enc_cipher stays null.
        if (std::strlen(b.header) >= 11 || !std::strcmp(b.name, PEM_NAME_PKCS8)) {
            // Kept encrypted, with its cipher, for the caller to decrypt.
            if (!PEM_get_EVP_CIPHER_INFO(b.header, &xi->enc_cipher)) return false;
            // The bytes now belong to the record; clearing the block's pointer keeps its
            // destructor from freeing them.
            xi->enc_data = reinterpret_cast<char*>(b.data);
            xi->enc_len = static_cast<int32_t>(b.len);
            b.data = nullptr;
            b.len = 0;
            return true;
        }
    }
    // PEM_do_header does nothing when no cipher is named, so plain blocks pass through the same
    // path and ask for no pass phrase.
    EVP_CIPHER_INFO cipher;
    if (!PEM_get_EVP_CIPHER_INFO(b.header, &cipher) || !PEM_do_header(&cipher, b.data, &b.len, cb, u)) return false;
    const unsigned char* p = b.data;
    bool ok = false;
    if (k == Kind::cert) {
        // Created beforehand so that the decoder fills an object tied to libctx and propq.
        X509* x = X509_create_ex(libctx, propq);
        ok = x && X509_from_der(&x, &p, b.len);
        if (ok)
            xi->x509 = x;
        else
            X509_release(x);
    } else if (k == Kind::crl) {
        ok = (xi->crl = X509_CRL_from_der(nullptr, &p, b.len)) != nullptr;
    } else {
        // "RSA PRIVATE KEY" names its type in the prefix, which selects the decoder. The plain
        // PKCS#8 label has none, and an unknown prefix finds no method; both fall back to
        // detection from the DER.
        size_t prefix = std::strcmp(b.name, PEM_NAME_PKCS8INF) ? pem_type_prefix_length(b.name, "PRIVATE KEY") : 0;
        const EVP_PKEY_ASN1_OPS* m =
            prefix ? EVP_PKEY_asn1_lookup_by_name(nullptr, b.name, static_cast<int>(prefix)) : nullptr;
        EVP_PKEY* key = m ? d2i_PrivateKey_typed_ex(m->pkey_id, nullptr, &p, b.len,
                                                    libctx, propq)
                          : d2i_AutoPrivateKey_detect_ex(nullptr, &p, b.len, libctx, propq);
        ok = (xi->x_pkey->dec_pkey = key) != nullptr;
    }
    if (!ok) VARL_RAISE_AS("PEM_X509_INFO_read_bio_ex", ERR_LIB_PEM, ERR_R_ASN1_LIB);
    return ok;
}

void release_info(void* p) { X509_INFO_destroy(static_cast<X509_INFO*>(p)); }

}  // namespace

extern "C" {

VARNEL_PTR_STACK* PEM_X509_INFO_read_bio_ex(BIO* bio, VARNEL_PTR_STACK* sk, PEM_PASSPHRASE_CB* cb, void* u,
                                            VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    VARNEL_PTR_STACK* list = sk ? sk : VARNEL_sk_create_empty();
    if (!list) {
        VARL_RAISE(ERR_LIB_PEM, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // Marks where the caller's records end. If 2 were there and 3 were added before a failure, the
    // cleanup pops back to 2.
    const int kept = VARNEL_sk_count(list);
    X509_INFO* xi = X509_INFO_new();
    if (!xi) goto fail;
    for (;;) {
        // The mark lets the error that signals the end of input be removed without losing errors
        // queued earlier.
        ERR_place_mark();
        Block b;
        if (!PEM_read_bio_block(bio, &b.name, &b.header, &b.data, &b.len)) {
            // Running out of blocks shows up as "no start line", which is the normal end; other
            // errors are kept and fail the read.
            if (ERR_REASON_ID(ERR_peek_newest_code()) != PEM_R_NO_START_LINE) {
                ERR_drop_last_mark();
                goto fail;
            }
            ERR_unwind_to_mark();
            if (has_content(xi)) {
                if (VARNEL_sk_append(list, xi) <= 0) goto fail;
            } else {
                X509_INFO_destroy(xi);
            }
            return list;
        }
        ERR_drop_last_mark();
        Kind k = kind_of(b.name);
        if (k == Kind::none) continue;
        // A second item of the same kind starts a new record: certificate, key, certificate gives
        // two records, the first with the key.
        if (slot_filled(xi, k)) {
            if (VARNEL_sk_append(list, xi) <= 0) goto fail;
            // Replacing xi at once matters, because the list now owns the old record and the
            // failure path destroys xi.
            xi = X509_INFO_new();
            if (!xi) goto fail;
        }
        if (!take_block(xi, b, k, cb, u, libctx, propq)) goto fail;
    }
fail:
    X509_INFO_destroy(xi);
    while (VARNEL_sk_count(list) > kept) X509_INFO_destroy(static_cast<X509_INFO*>(VARNEL_sk_pop(list)));
    // A list passed in by the caller survives the failure with its earlier records.
    if (!sk) VARNEL_sk_release_all(list, release_info);
    return nullptr;
}

VARNEL_PTR_STACK* PEM_X509_INFO_read_bio_plain(BIO* bio, VARNEL_PTR_STACK* sk, PEM_PASSPHRASE_CB* cb, void* u) {
    return PEM_X509_INFO_read_bio_ex(bio, sk, cb, u, nullptr, nullptr);
}

int PEM_X509_INFO_write_bio(BIO* bio, const X509_INFO* xi, const EVP_CIPHER* enc, const unsigned char* kstr,
                            int klen, PEM_PASSPHRASE_CB* cb, void* u) {
    if (enc) {
        const char* n = EVP_CIPHER_name_of(enc);
        if (!n || std::strlen(n) + 2 * static_cast<size_t>(EVP_CIPHER_iv_length_of(enc)) + 36 > 1024) {
            VARL_RAISE(ERR_LIB_PEM, PEM_R_UNSUPPORTED_CIPHER);
            return 0;
        }
    }
    if (xi->x_pkey) {
        if (xi->enc_data && xi->enc_len > 0) {
            // The cipher is only required here, not applied: the stored bytes go out still
            // encrypted as they were read.
            if (!enc) {
                VARL_RAISE(ERR_LIB_PEM, PEM_R_CIPHER_IS_NULL);
                return 0;
            }
            // The header must name the cipher and IV the data was encrypted with. Encrypted PKCS#8
            // data read with an empty header has no stored cipher and is refused.
            const char* stored = xi->enc_cipher.cipher ? EVP_CIPHER_name_of(xi->enc_cipher.cipher) : nullptr;
            if (!stored) {
                VARL_RAISE(ERR_LIB_PEM, PEM_R_UNSUPPORTED_CIPHER);
                return 0;
            }
            tamzel::Wiped<char[1024]> header;
            header.get()[0] = '\0';
            PEM_add_proc_type_line(header.get(), PEM_TYPE_ENCRYPTED);
            PEM_add_dek_info_line(header.get(), stored, EVP_CIPHER_iv_length_of(xi->enc_cipher.cipher),
                                  xi->enc_cipher.iv);
            if (PEM_write_bio(bio, PEM_NAME_RSA, header.get(), reinterpret_cast<unsigned char*>(xi->enc_data),
                              xi->enc_len) <= 0)
                return 0;
        } else if (xi->x_pkey->dec_pkey &&
                   !PEM_write_bio_PrivateKey_traditional(bio, xi->x_pkey->dec_pkey, enc, kstr, klen, cb, u)) {
            return 0;
        }
    }
    // The certificate comes after the key, and a failure here leaves the key already written.
    if (xi->x509 && !PEM_write_bio_cert(bio, xi->x509)) return 0;
    return 1;
}

}  // extern "C"
