// PEM keys of any type: read through the decoder chain, else through the
// key-type methods from the block name; written through the encoder chain,
// else as PKCS#8 or in the key type's traditional form.
#include <cstring>

#include "internal/pem_impl.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/passphrase.h"
#include "internal/pem_keys.h"
#include "varnel/pkcs12.h"
#include "internal/pkey_asn1.h"
#include "internal/pkey_der.h"
#include "internal/print.h"
#include "internal/slots.h"
#include "internal/wiped.h"
#include "varnel/buffer.h"
#include "varnel/pkcs5.h"
#include "varnel/x509.h"

namespace {

// Reads and writes keys and key parameters in PEM, and produces base64 signatures. The readers all
// go through pem_read_bio_key_any, which notes the input position, tries the decoder chain, and on
// failure seeks back and lets read_key_legacy choose a decoder by block name. Both attempts share
// one pass phrase source. The writers prefer an encoder chain and turn to the key's own method
// table when the chain has no encoders. Where a reader is given x, a key it returns also replaces
// *x, with a single reference between the two.
constexpr int kSelectParams = 0x84;
// The low bits matter to read_key_legacy: 0x87 has bit 1 set and means a private key, 0x86 has bit
// 2 without bit 1 and means a public key, and 0x84 has neither and means parameters.
constexpr int kSelectPublic = 0x86;
constexpr int kSelectPrivate = 0x87;

// Frees the context on each of the early returns in read_key_decoder.
struct DecoderChain {
    VARL_DECODER_CTX* ctx = nullptr;
    ~DecoderChain() { VARL_DECODER_CTX_destroy(ctx); }
};

// Negative when the BIO cannot report a position, which Rewindable and the readers test for.
long tell(BIO* b) { return BIO_ctrl(b, BIO_CTRL_TELL, 0, nullptr); }
bool at_end(BIO* b) { return BIO_ctrl(b, BIO_CTRL_EOF, 0, nullptr) == 1; }

// Runs the decoder chain over the input until it yields a key, passing over content it does not
// support. On failure the errors stay queued and *x is untouched.
EVP_PKEY* read_key_decoder(BIO* bio, EVP_PKEY** x, VARL_PASSPHRASE_SOURCE* pw, VARL_LIBRARY_CONTEXT* libctx,
                           const char* propq, int selection) {
    EVP_PKEY* key = nullptr;
    DecoderChain chain;
    chain.ctx = VARL_DECODER_CTX_new_for_pkey(&key, "PEM", nullptr, nullptr, selection, libctx, propq);
    if (!chain.ctx || !VARL_DECODER_CTX_set_pem_password_cb(chain.ctx, varl_pw_pem_style_prompt, pw)) return nullptr;
    ERR_place_mark();
    for (;;) {
        long before = tell(bio);
        if (VARL_DECODER_from_bio(chain.ctx, bio) && key) break;
        long after = tell(bio);
        // Another round makes sense only if the last one consumed input and failed because the
        // content was unsupported. Without the position check a decoder that reads nothing would
        // loop forever.
        if (at_end(bio) || after < 0 || after == before ||
            ERR_REASON_ID(ERR_peek_oldest_code()) != ERR_REASON_ID(ERR_R_UNSUPPORTED)) {
            ERR_drop_last_mark();
            return nullptr;
        }
        // Drops the errors of the skipped content. Unwinding uses up the mark, so a new one is set
        // for the next round.
        ERR_unwind_to_mark();
        ERR_place_mark();
    }
    ERR_unwind_to_mark();
    // A key can decode and still lack the parts asked for, such as a public key where a private
    // one is wanted. It is refused before it can replace *x.
    if (key->keymgmt && !evp_keymgmt_util_holds(key, selection)) {
        EVP_PKEY_release(key);
        VARL_RAISE_AS("pem_read_bio_key_decoder", ERR_LIB_PEM, PEM_R_UNSUPPORTED_KEY_COMPONENTS);
        return nullptr;
    }
    if (x) {
        EVP_PKEY_release(*x);
        *x = key;
    }
    return key;
}

// The PKCS#8 structure is only a step on the way and is released whether or not the conversion
// succeeds.
EVP_PKEY* decode_pkcs8(const unsigned char* p, long len, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    PKCS8_PRIV_KEY_INFO* p8 = PKCS8_PRIV_KEY_INFO_from_der(nullptr, &p, len);
    if (!p8) return nullptr;
    EVP_PKEY* key = evp_pkcs82pkey_legacy(p8, libctx, propq);
    PKCS8_PRIV_KEY_INFO_destroy(p8);
    return key;
}

// A PKCS#8 key decrypted with the pass phrase the callback gives.
EVP_PKEY* decode_sealed(const unsigned char* p, long len, PEM_PASSPHRASE_CB* cb, void* u,
                        VARL_LIBRARY_CONTEXT* libctx, const char* propq, const char* func) {
    X509_SIG* sig = X509_SIG_from_der(nullptr, &p, len);
    if (!sig) return nullptr;
    tamzel::Wiped<char[kPemPassBuffer]> pass;
    // The 0 asks for a pass phrase for reading; do_pk8pkey passes 1 when it writes.
    int klen = pem_get_passphrase(pass.get(), kPemPassBuffer, 0, cb, u);
    EVP_PKEY* key = nullptr;
    if (klen < 0) {
        VARL_RAISE_AS(func, ERR_LIB_PEM, PEM_R_BAD_PASSWORD_READ);
    } else {
        PKCS8_PRIV_KEY_INFO* p8 = PKCS8_decrypt_sig_ex(sig, pass.get(), klen, libctx, propq);
        if (p8) {
            key = evp_pkcs82pkey_legacy(p8, libctx, propq);
            PKCS8_PRIV_KEY_INFO_destroy(p8);
        }
    }
    X509_SIG_destroy(sig);
    return key;
}

// Finds the method table from the first prefix bytes of a block name, as in the 3 bytes "RSA" of
// "RSA PRIVATE KEY".
const EVP_PKEY_ASN1_OPS* method_by_prefix(const char* name, size_t prefix) {
    return EVP_PKEY_asn1_lookup_by_name(nullptr, name, static_cast<int>(prefix));
}

// Reads one block of a fitting name and picks the decoder by that name. It expects the BIO back at
// the position where the chain started.
EVP_PKEY* read_key_legacy(BIO* bio, EVP_PKEY** x, VARL_PASSPHRASE_SOURCE* pw, VARL_LIBRARY_CONTEXT* libctx,
                          const char* propq, int selection) {
    static const char kFunc[] = "pem_read_bio_key_legacy";
    char* name = nullptr;
    unsigned char* data = nullptr;
    long len = 0;
    ERR_place_mark();
    // Private keys are read into secure memory; public keys and parameters use ordinary memory.
    int ok = (selection & 1)
                 ? PEM_read_bio_matching_secure(&data, &len, &name, PEM_NAME_ANY_PRIVATE_KEY, bio,
                                                varl_pw_pem_style_prompt, pw)
                 : PEM_read_bio_matching(&data, &len, &name, (selection & 2) ? PEM_NAME_PUBLIC : PEM_NAME_PARAMETERS,
                                         bio, varl_pw_pem_style_prompt, pw);
    if (!ok) {
        // Finding no block here adds nothing to the queue, so the caller still sees why the
        // decoder chain failed.
        ERR_unwind_to_mark();
        return nullptr;
    }
    ERR_drop_last_mark();
    const unsigned char* p = data;
    EVP_PKEY* key = nullptr;
    // Set for the two PKCS#8 forms, where *x is replaced even if decoding failed and so ends up
    // null. With the other forms a failure leaves *x as it was.
    bool replaces = false;
    size_t prefix = 0;
    const EVP_PKEY_ASN1_OPS* m = nullptr;
    // The exact PKCS#8 names are compared before the general suffix test, which looks for a key
    // type in front of "PRIVATE KEY".
    if (std::strcmp(name, PEM_NAME_PKCS8INF) == 0) {
        key = decode_pkcs8(p, len, libctx, propq);
        replaces = true;
    } else if (std::strcmp(name, PEM_NAME_PKCS8) == 0) {
        key = decode_sealed(p, len, varl_pw_pem_style_prompt, pw, libctx, propq, kFunc);
        replaces = true;
    } else if ((prefix = pem_type_prefix_length(name, "PRIVATE KEY")) > 0) {
        m = method_by_prefix(name, prefix);
        if (m && m->old_priv_decode) key = d2i_PrivateKey_typed_ex(m->pkey_id, nullptr, &p, len, libctx, propq);
    } else if (selection & 2) {
        // The private selection has this bit too, but names of private keys are taken by the
        // branches above.
        key = d2i_PUBKEY_in_ctx(nullptr, &p, len, libctx, propq);
    } else if ((prefix = pem_type_prefix_length(name, "PARAMETERS")) > 0) {
        m = method_by_prefix(name, prefix);
        if (m && m->param_decode) {
            // Parameter decoders fill an existing key, so an empty one is made and given its type
            // first. If either step fails it is released and null is returned.
            key = EVP_PKEY_new();
            if (key && (!EVP_PKEY_assign_type(key, m->pkey_id) ||
                        !tamzel::call(m->param_decode, key, &p, static_cast<int>(len)))) {
                EVP_PKEY_release(key);
                key = nullptr;
            }
        }
        if (key && x) {
            EVP_PKEY_release(*x);
            *x = key;
        }
        prefix = 0;
        m = nullptr;
        // Parameters have already updated *x and skip the general error below.
        goto done;
    }
    // A general error is added only when the queue is empty, so that a more exact one from a
    // decoder stays the newest.
    if (!key && ERR_peek_newest_code() == 0) VARL_RAISE_AS(kFunc, ERR_LIB_PEM, ERR_R_ASN1_LIB);
    if (x && (replaces || key)) {
        EVP_PKEY_release(*x);
        *x = key;
    }
done:
    // Reached on every path once a block was read, since the decoded key does not take over name
    // or data.
    CRYPTO_secmem_release_wiped(name, std::strlen(name) + 1, __FILE__, __LINE__);
    CRYPTO_secmem_release_wiped(data, static_cast<size_t>(len), __FILE__, __LINE__);
    return key;
}

// The readbuffer filter in front of a source that cannot tell its position.
struct Rewindable {
    // The BIO to read from: the caller's own, or the filter in front of it after prepare.
    BIO* head;
    BIO* filter = nullptr;
    explicit Rewindable(BIO* b) : head(b) {}
    // A second attempt needs to seek back, so a source without a position gets a filter that keeps
    // what was read. Call this before using head.
    bool prepare() {
        if (tell(head) >= 0) return true;
        filter = BIO_create(BIO_filter_readbuffer());
        if (!filter) return false;
        head = BIO_chain_append(filter, head);
        return head != nullptr;
    }
    ~Rewindable() {
        if (filter) {
            // Unlinking first takes the filter off the caller's BIO, which must outlive this
            // object.
            BIO_unlink(filter);
            BIO_release(filter);
        }
    }
};

// Tries the decoder chain, then the method tables from the same starting position. Returns null if
// both fail or the input cannot be repositioned.
EVP_PKEY* pem_read_bio_key_any(BIO* bio, EVP_PKEY** x, PEM_PASSPHRASE_CB* cb, void* u, VARL_LIBRARY_CONTEXT* libctx,
                       const char* propq, int selection) {
    Rewindable in(bio);
    if (!in.prepare()) return nullptr;
    long pos = tell(in.head);
    VARL_PASSPHRASE_SOURCE pw{};
    if (!varl_pw_set_pem_password_cb(&pw, cb ? cb : PEM_def_callback, u)) return nullptr;
    // Both attempts may need the pass phrase; with caching on, the user is not asked twice.
    varl_pw_cache_on(&pw);
    ERR_place_mark();
    EVP_PKEY* key = nullptr;
    if (pos >= 0) key = read_key_decoder(in.head, x, &pw, libctx, propq, selection);
    if (!key && pos >= 0 && BIO_ctrl(in.head, BIO_CTRL_SEEK, pos, nullptr) >= 0)
        key = read_key_legacy(in.head, x, &pw, libctx, propq, selection);
    // Success discards the errors of a failed first attempt; failure leaves them for the caller.
    if (key)
        ERR_unwind_to_mark();
    else
        ERR_drop_last_mark();
    varl_pw_reset(&pw);
    return key;
}

// Needs ameth and its old_priv_encode to be set, which PEM_write_bio_PrivateKey_traditional checks
// before passing this on.
int write_traditional_der(const void* x, unsigned char** out) {
    auto* key = static_cast<const EVP_PKEY*>(x);
    return tamzel::call(key->ameth->old_priv_encode, key, out);
}

// Needs ameth and its param_encode to be set, as checked in PEM_write_bio_key_params.
int write_params_der(const void* x, unsigned char** out) {
    auto* key = static_cast<const EVP_PKEY*>(x);
    return tamzel::call(key->ameth->param_encode, key, out);
}

int write_spki_der(const void* x, unsigned char** out) {
    return EVP_PKEY_to_spki_der(static_cast<const EVP_PKEY*>(x), out);
}

// Chains take the user data as the pass phrase when neither is given.
void settle_passphrase(const unsigned char** kstr, int* klen, PEM_PASSPHRASE_CB** cb, void* u) {
    if (*kstr || *cb) return;
    if (u) {
        *kstr = static_cast<const unsigned char*>(u);
        *klen = static_cast<int>(std::strlen(static_cast<const char*>(u)));
    } else {
        *cb = PEM_def_callback;
    }
}

// The caller keeps the chain and must already have found encoders in it. Cipher and pass phrase
// are set before output starts, and a setting that is refused ends the call with nothing written.
int encode_with_chain(EncoderChain& chain, BIO* bio, const EVP_CIPHER* enc, const unsigned char* kstr, int klen,
                      PEM_PASSPHRASE_CB* cb, void* u, const char* propq) {
    settle_passphrase(&kstr, &klen, &cb, u);
    if (enc && !VARL_ENCODER_CTX_set_cipher(chain.ctx, EVP_CIPHER_name_of(enc), propq)) return 0;
    if (kstr && !VARL_ENCODER_CTX_set_passphrase(chain.ctx, kstr, static_cast<size_t>(klen))) return 0;
    if (cb && !VARL_ENCODER_CTX_set_pem_password_cb(chain.ctx, cb, u)) return 0;
    return VARL_ENCODER_to_bio(chain.ctx, bio);
}

}  // namespace

extern "C" {

EVP_PKEY* PEM_read_bio_private_key_ex(BIO* bio, EVP_PKEY** x, PEM_PASSPHRASE_CB* cb, void* u,
                                      VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    return pem_read_bio_key_any(bio, x, cb, u, libctx, propq, kSelectPrivate);
}
EVP_PKEY* PEM_read_bio_private_key(BIO* bio, EVP_PKEY** x, PEM_PASSPHRASE_CB* cb, void* u) {
    return pem_read_bio_key_any(bio, x, cb, u, nullptr, nullptr, kSelectPrivate);
}
EVP_PKEY* PEM_read_bio_public_key_ex(BIO* bio, EVP_PKEY** x, PEM_PASSPHRASE_CB* cb, void* u,
                                     VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    return pem_read_bio_key_any(bio, x, cb, u, libctx, propq, kSelectPublic);
}
EVP_PKEY* PEM_read_bio_public_key(BIO* bio, EVP_PKEY** x, PEM_PASSPHRASE_CB* cb, void* u) {
    return pem_read_bio_key_any(bio, x, cb, u, nullptr, nullptr, kSelectPublic);
}
// Takes no callback, so the shared reader falls back to the default one should the input ask for a
// pass phrase.
EVP_PKEY* PEM_read_bio_key_params_ex(BIO* bio, EVP_PKEY** x, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    return pem_read_bio_key_any(bio, x, nullptr, nullptr, libctx, propq, kSelectParams);
}
EVP_PKEY* PEM_read_bio_key_params(BIO* bio, EVP_PKEY** x) {
    return pem_read_bio_key_any(bio, x, nullptr, nullptr, nullptr, nullptr, kSelectParams);
}

// Writes the key type's own format, with any encryption done at the PEM level through enc.
int PEM_write_bio_PrivateKey_traditional(BIO* bio, const EVP_PKEY* x, const EVP_CIPHER* enc,
                                         const unsigned char* kstr, int klen, PEM_PASSPHRASE_CB* cb, void* u) {
    EVP_PKEY* copy = nullptr;
    // A key held by a key manager has to be turned into the older form to have a method table.
    // This works on a copy, so the caller's key is unchanged.
    if (x->keymgmt) {
        if (!evp_pkey_copy_downgraded(&copy, x)) return 0;
        x = copy;
    }
    int ret = 0;
    if (!x->ameth || !x->ameth->old_priv_encode) {
        VARL_RAISE(ERR_LIB_PEM, PEM_R_UNSUPPORTED_PUBLIC_KEY_TYPE);
    } else {
        // " PRIVATE KEY" takes 12 characters and the NUL one, leaving 67 for the type name. A
        // longer one makes the formatting fail and the function return 0.
        char name[80];
        if (BIO_format_into(name, sizeof name, "%s PRIVATE KEY", x->ameth->pem_str) >= 0)
            ret = PEM_ASN1_write_bio(write_traditional_der, name, bio, x, enc, kstr, klen, cb, u);
    }
    EVP_PKEY_release(copy);
    return ret;
}

// Tries three forms in order: the encoder chain, PKCS#8 if the key has no method table or one that
// can encode it, and last the traditional form. The library context is accepted but not used.
int PEM_write_bio_private_key_ex(BIO* bio, const EVP_PKEY* x, const EVP_CIPHER* enc, const unsigned char* kstr,
                                 int klen, PEM_PASSPHRASE_CB* cb, void* u, VARL_LIBRARY_CONTEXT*, const char* propq) {
    EncoderChain chain;
    chain.ctx = VARL_ENCODER_CTX_new_for_pkey(x, kSelectPrivate, "PEM", "PrivateKeyInfo", propq);
    if (chain.ctx && VARL_ENCODER_CTX_get_num_encoders(chain.ctx) > 0)
        return encode_with_chain(chain, bio, enc, kstr, klen, cb, u, propq);
    if (!x->ameth || x->ameth->priv_encode)
        return PEM_key_to_pkcs8_pem(bio, x, enc, reinterpret_cast<const char*>(kstr), klen, cb, u);
    return PEM_write_bio_PrivateKey_traditional(bio, x, enc, kstr, klen, cb, u);
}

int PEM_write_bio_private_key(BIO* bio, const EVP_PKEY* x, const EVP_CIPHER* enc, const unsigned char* kstr, int klen,
                              PEM_PASSPHRASE_CB* cb, void* u) {
    return PEM_write_bio_private_key_ex(bio, x, enc, kstr, klen, cb, u, nullptr, nullptr);
}

int PEM_write_bio_public_key_ex(BIO* bio, const EVP_PKEY* x, VARL_LIBRARY_CONTEXT*, const char* propq) {
    EncoderChain chain;
    chain.ctx = VARL_ENCODER_CTX_new_for_pkey(x, kSelectPublic, "PEM", "SubjectPublicKeyInfo", propq);
    if (chain.ctx && VARL_ENCODER_CTX_get_num_encoders(chain.ctx) > 0) return VARL_ENCODER_to_bio(chain.ctx, bio);
    // Without encoders the same SubjectPublicKeyInfo structure is written by the older encoder,
    // unencrypted.
    return PEM_ASN1_write_bio(write_spki_der, PEM_NAME_PUBLIC, bio, x, nullptr, nullptr, 0, nullptr, nullptr);
}

int PEM_write_bio_public_key(BIO* bio, const EVP_PKEY* x) {
    return PEM_write_bio_public_key_ex(bio, x, nullptr, nullptr);
}

int PEM_write_bio_key_params(BIO* bio, const EVP_PKEY* x) {
    EncoderChain chain;
    chain.ctx = VARL_ENCODER_CTX_new_for_pkey(x, kSelectParams, "PEM", "type-specific", nullptr);
    if (chain.ctx && VARL_ENCODER_CTX_get_num_encoders(chain.ctx) > 0) return VARL_ENCODER_to_bio(chain.ctx, bio);
    // Key types without a parameter encoder fail here before anything is written.
    if (!x->ameth || !x->ameth->param_encode) return 0;
    char name[80];
    if (BIO_format_into(name, sizeof name, "%s PARAMETERS", x->ameth->pem_str) < 0) return 0;
    return PEM_ASN1_write_bio(write_params_der, name, bio, x, nullptr, nullptr, 0, nullptr, nullptr);
}

// Reads one encrypted PKCS#8 structure in DER. Unlike the PKCS#8 branches of read_key_legacy, a
// failure leaves *x untouched.
EVP_PKEY* d2i_PKCS8PrivateKey_bio(BIO* bio, EVP_PKEY** x, PEM_PASSPHRASE_CB* cb, void* u) {
    BUF_MEM* b = nullptr;
    const int n = asn1_d2i_read_bio(bio, &b);
    if (n < 0) return nullptr;
    EVP_PKEY* key = decode_sealed(reinterpret_cast<const unsigned char*>(b->data), n, cb != nullptr ? cb : PEM_def_callback,
                                  u, nullptr, nullptr, "d2i_PKCS8PrivateKey_bio");
    BUF_MEM_destroy(b);
    if (key != nullptr && x != nullptr) {
        EVP_PKEY_release(*x);
        *x = key;
    }
    return key;
}

// Signing with a base64 result: digest, then sign and encode in one block.
int PEM_sign_start(EVP_MD_CTX* ctx, EVP_MD* type) { return EVP_DigestInitEngine(ctx, type, nullptr); }

int PEM_sign_feed(EVP_MD_CTX* ctx, const unsigned char* data, unsigned int len) {
    return EVP_DigestUpdate(ctx, data, len);
}

// Signs the digested data and writes the signature as base64 text to sigret, with its length in
// *siglen. The caller must provide the encoded size plus a NUL: a 256-byte signature becomes 344
// characters, so 345 bytes.
int PEM_SignFinal(EVP_MD_CTX* ctx, unsigned char* sigret, unsigned int* siglen, EVP_PKEY* pkey) {
    const int max = EVP_PKEY_query_size(pkey);
    // A size of zero or less becomes 1, since a negative value cast to size_t would ask for a huge
    // block.
    auto* sig = static_cast<unsigned char*>(VARL_malloc(max > 0 ? static_cast<size_t>(max) : 1));
    if (sig == nullptr) {
        VARL_RAISE(ERR_LIB_PEM, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    unsigned int n = 0;
    int ok = EVP_SignFinish(ctx, sig, &n, pkey) > 0;
    // *siglen is the length of the text, not of the raw signature, and is written only on success.
    if (ok) *siglen = static_cast<unsigned int>(EVP_Base64EncodeBlock(sigret, sig, static_cast<int>(n)));
    VARL_free(sig);
    return ok ? 1 : 0;
}

}  // extern "C"
