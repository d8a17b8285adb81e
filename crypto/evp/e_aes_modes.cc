// The built-in AES records with state of their own: GCM and CCM (with the
// TLS record forms), XTS, OCB, and the key wraps of RFC 3394 and RFC 5649.
#include <cstring>

#include "builtin_cipher.h"
#include "crypto/bn/bn_seams.h"
#include "e_aes_local.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/word_io.h"

namespace {

using namespace tamzel::evp::builtin;

// Implements AES in GCM, CCM, XTS, OCB and key-wrap form as cipher records: constant tables that
// bind a set-up, a cipher and, for some modes, a control and a release function. Each mode keeps
// its state in the context's method data, where flags such as key_set and iv_set let key, nonce,
// lengths and tag arrive in separate calls. A control call resets that state first; then come key
// and nonce, then data. In GCM and CCM, saved TLS additional data switches the cipher function to
// whole-record handling. The exported getters at the end return the records.
constexpr int kTooManyRecords = 183;
constexpr int kTlsAadLength = 13, kTlsExplicitIv = 8, kGcmTag = 16;

void raise_as(const char* fn, int reason) { VARL_RAISE_AS(fn, ERR_LIB_EVP, reason); }

// The record length of saved TLS additional data, bytes 11 and 12.
unsigned tls_length(const unsigned char* aad) { return unsigned{aad[11]} << 8 | aad[12]; }
// Writes the length back big-endian in the place tls_length reads it from, so 300 becomes bytes 1
// and 44.
void set_tls_length(unsigned char* aad, unsigned len) {
    aad[11] = static_cast<unsigned char>(len >> 8);
    aad[12] = static_cast<unsigned char>(len);
}

// Steps the last 8 bytes of a GCM IV as one big-endian number. Bytes before p are never touched,
// so the fixed part of the IV stays as it was.
void increment_be64(unsigned char* p) {
    tamzel::word::store_be64(p, tamzel::word::load_be64(p) + 1);
}

// Control 8: the destination context of a copy, and its method data.
template <class Data>
Data* copy_target(void* ptr, EVP_CIPHER_CTX** out) {
    *out = static_cast<EVP_CIPHER_CTX*>(ptr);
    // Null covers both a missing destination and a destination without method data; callers treat
    // either as a failed copy.
    return *out ? data_of<Data>(*out) : nullptr;
}

// A copied key pointer that pointed at our schedule points at the copy's:
// false when it pointed anywhere else.
bool repoint(const void*& theirs, const void* ours, const AES_SCHED* own, const AES_SCHED* copy_own) {
    // No key has been set in the source, so there is nothing to redirect and the copy may go
    // ahead.
    if (!ours) return true;
    // A key schedule held elsewhere can't be mapped to one inside the copy, so the whole copy is
    // refused.
    if (ours != own) return false;
    // Without this the copy would go on using the source's schedule, and the pointer would dangle
    // once the source is released.
    theirs = copy_own;
    return true;
}

// ---- GCM ----

int aes_gcm_setup_key(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char* iv, int) {
    // Key and IV may come together or in either order. An IV that comes first waits in d->iv until
    // the key call picks it up.
    auto* d = data_of<AES_GCM_RECORD_DATA>(ctx);
    if (!d) return 0;
    if (!key && !iv) return 1;
    if (key) {
        const tamzel::aes::Impl& impl = tamzel::aes::select_current();
        // The false asks for the encryption schedule whatever the direction, because GCM runs the
        // block cipher forwards for both sealing and opening.
        if (aes_prepare(impl, false, key, ctx->key_len, &d->ks) < 0) {
            raise_aes_setup("aes_gcm_setup_key");
            return 0;
        }
        CRYPTO_gcm128_setup(&d->gcm, &d->ks, impl.encrypt);
        // May be null when the chosen implementation has no counter routine; gcm_crypt_in then
        // takes the block-by-block path.
        d->ctr = impl.ctr32;
        // Picks up an IV stored by an earlier call that had no key yet.
        if (!iv && d->iv_set && d->iv) iv = d->iv;
        if (iv) {
            CRYPTO_gcm128_set_nonce(&d->gcm, iv, static_cast<size_t>(d->ivlen));
            d->iv_set = 1;
        }
        d->key_set = 1;
        return 1;
    }
    // With a key in place the nonce goes straight into the GCM state and d->iv is left alone.
    // Without one it can only be stored.
    if (d->key_set)
        CRYPTO_gcm128_set_nonce(&d->gcm, iv, static_cast<size_t>(d->ivlen));
    else
        std::memcpy(d->iv, iv, static_cast<size_t>(d->ivlen));
    d->iv_set = 1;
    // An IV given by the caller ends IV generation: kCtrlGenerateIv and kCtrlSetInvocationIv fail
    // until kCtrlSetFixedIv is used again.
    d->iv_gen = 0;
    return 1;
}

// SP 800-38D allows tags of 4, 8 and 12 to 16 bytes.
bool gcm_tag_length_allowed(int n) { return n == 4 || n == 8 || (n >= 12 && n <= 16); }

// Returns 0 for a refused request and -1 for a control this mode doesn't know. Success is 1,
// except that kCtrlTlsAad returns the tag length.
int aes_gcm_ctrl(EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr) {
    auto* d = data_of<AES_GCM_RECORD_DATA>(ctx);
    if (!d) return 0;
    switch (type) {
        case kCtrlInitialise:
            d->key_set = d->iv_set = 0;
            d->ivlen = ctx->cipher->iv_len;
            d->iv = ctx->iv;
            // Here -1 means that no tag is known yet, and in tls_aad_len below that the context
            // isn't handling a TLS record.
            d->taglen = -1;
            d->iv_gen = 0;
            d->tls_aad_len = -1;
            d->tls_enc_records = 0;
            return 1;
        case kCtrlGetIvLength:
            if (!ptr) return 0;
            *static_cast<int*>(ptr) = d->ivlen;
            return 1;
        case kCtrlSetIvLength:
            if (arg <= 0) return 0;
            // The context's own buffer serves up to 16 bytes. Going from 12 to 20 allocates 20
            // bytes; going back from 20 to 16 keeps the allocated buffer.
            if (arg > 16 && arg > d->ivlen) {
                // The old buffer stays until the new one exists.
                auto* iv = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(arg)));
                if (!iv) {
                    raise_as("aes_gcm_ctrl", ERR_R_MALLOC_FAILURE);
                    return 0;
                }
                // The old buffer is freed only when it was allocated here, never when it is the
                // array inside the context. Its bytes aren't carried over, so the IV has to be set
                // after its length.
                if (d->iv != ctx->iv) VARL_free(d->iv);
                d->iv = iv;
            }
            d->ivlen = arg;
            return 1;
        case kCtrlGetTag:
            // When encrypting, taglen becomes non-negative in the final call of aes_gcm_crypt, so
            // asking for the tag before that fails.
            if (arg <= 0 || arg > 16 || !ctx->encrypt || d->taglen < 0 || !ptr) return 0;
            std::memcpy(ptr, ctx->buf, static_cast<size_t>(arg));
            return 1;
        case kCtrlSetTag:
            // The expected tag is accepted for decryption only. It waits in ctx->buf until the
            // final call compares it.
            if (!gcm_tag_length_allowed(arg) || ctx->encrypt || !ptr) return 0;
            std::memcpy(ctx->buf, ptr, static_cast<size_t>(arg));
            d->taglen = arg;
            return 1;
        case kCtrlSetFixedIv:
            if (!ptr) return 0;
            // With -1 the caller supplies the whole IV, fixed part and counter together, and
            // nothing is randomised.
            if (arg == -1) {
                std::memcpy(d->iv, ptr, static_cast<size_t>(d->ivlen));
                d->iv_gen = 1;
                return 1;
            }
            // Leaves at least 4 fixed bytes and at least 8 for the invocation part, which
            // increment_be64 steps. A 12-byte IV therefore allows exactly 4 fixed bytes.
            if (arg < 4 || d->ivlen - arg < 8) return 0;
            std::memcpy(d->iv, ptr, static_cast<size_t>(arg));
            // The encrypting side starts its invocation field at a random value. The decrypting
            // side gets that field with each message through kCtrlSetInvocationIv.
            if (ctx->encrypt &&
                RAND_bytes_ex(nullptr, d->iv + arg, static_cast<size_t>(d->ivlen - arg), 0) != 1)
                return 0;
            d->iv_gen = 1;
            return 1;
        case kCtrlGenerateIv:
            if (!d->iv_gen || !d->key_set || !ptr) return 0;
            // The nonce is loaded before the increment below, so this message uses the current IV
            // and the stored one is already the next.
            CRYPTO_gcm128_set_nonce(&d->gcm, d->iv, static_cast<size_t>(d->ivlen));
            // An out-of-range arg means the whole IV. For a 12-byte IV and arg 8, the caller
            // receives bytes 4 to 11, the part that is sent with the record.
            if (arg <= 0 || arg > d->ivlen) arg = d->ivlen;
            std::memcpy(ptr, d->iv + d->ivlen - arg, static_cast<size_t>(arg));
            increment_be64(d->iv + d->ivlen - 8);
            d->iv_set = 1;
            return 1;
        case kCtrlSetInvocationIv:
            // Decrypting counterpart of kCtrlGenerateIv: the received bytes replace the end of the
            // IV behind the fixed part, and nothing is incremented.
            if (!d->iv_gen || !d->key_set || ctx->encrypt || arg <= 0 || arg > d->ivlen || !ptr) return 0;
            std::memcpy(d->iv + d->ivlen - arg, ptr, static_cast<size_t>(arg));
            CRYPTO_gcm128_set_nonce(&d->gcm, d->iv, static_cast<size_t>(d->ivlen));
            d->iv_set = 1;
            return 1;
        case kCtrlTlsAad: {
            if (arg != kTlsAadLength || !ptr) return 0;
            std::memcpy(ctx->buf, ptr, kTlsAadLength);
            d->tls_aad_len = kTlsAadLength;
            d->tls_enc_records = 0;
            // The length in the header counts the explicit IV and, on decryption, the tag, but the
            // authenticated length must be the payload's. For 100 payload bytes, encryption turns
            // 108 into 100 and decryption turns 124 into 100.
            unsigned len = tls_length(ctx->buf);
            if (len < kTlsExplicitIv) return 0;
            len -= kTlsExplicitIv;
            if (!ctx->encrypt) {
                if (len < kGcmTag) return 0;
                len -= kGcmTag;
            }
            set_tls_length(ctx->buf, len);
            // The caller learns from this how many tag bytes the record needs.
            return kGcmTag;
        }
        case kCtrlCopy: {
            EVP_CIPHER_CTX* out;
            auto* dd = copy_target<AES_GCM_RECORD_DATA>(ptr, &out);
            // The method data is expected to have been copied already; this step only mends the
            // pointers that still lead into the source context.
            if (!dd || !repoint(dd->gcm.key, d->gcm.key, &d->ks, &dd->ks)) return 0;
            // An IV inside the context maps to the copy's own array. An allocated one is
            // duplicated, since both contexts will free theirs.
            if (d->iv == ctx->iv) {
                dd->iv = out->iv;
            } else {
                dd->iv = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(d->ivlen)));
                if (!dd->iv) {
                    // Drops the source's pointer, so that releasing the failed copy doesn't free a
                    // buffer the source still owns.
                    dd->iv = out->iv;
                    raise_as("aes_gcm_ctrl", ERR_R_MALLOC_FAILURE);
                    return 0;
                }
                std::memcpy(dd->iv, d->iv, static_cast<size_t>(d->ivlen));
            }
            return 1;
        }
        default: return -1;
    }
}

int gcm_crypt_in(AES_GCM_RECORD_DATA* d, const unsigned char* in, unsigned char* out, size_t len, int enc) {
    // Both directions return zero on success. The ctr32 forms give the same result through the
    // implementation's counter routine.
    if (enc) return d->ctr ? CRYPTO_gcm128_seal_ctr32(&d->gcm, in, out, len, d->ctr)
                           : CRYPTO_gcm128_seal(&d->gcm, in, out, len);
    return d->ctr ? CRYPTO_gcm128_open_ctr32(&d->gcm, in, out, len, d->ctr) : CRYPTO_gcm128_open(&d->gcm, in, out, len);
}

// A TLS record in place: explicit IV, payload, tag.
int aes_gcm_tls_cipher(EVP_CIPHER_CTX* ctx, AES_GCM_RECORD_DATA* d, unsigned char* out, const unsigned char* in,
                       size_t len) {
    // The buffer must hold the explicit IV and the tag around the payload, so fewer than 24 bytes
    // can't be a record.
    if (out != in || len < kTlsExplicitIv + kGcmTag) return -1;
    int rv = -1;
    const int enc = ctx->encrypt;
    if (enc && ++d->tls_enc_records == 0) {
        raise_as("aes_gcm_tls_cipher", kTooManyRecords);
        goto done;
    }
    // Encryption writes the explicit IV into the first 8 bytes of the record; decryption reads it
    // from there. Either way the nonce is now loaded, which has to happen before the additional
    // data goes in.
    if (EVP_CIPHER_CTX_ctrl(ctx, enc ? kCtrlGenerateIv : kCtrlSetInvocationIv, kTlsExplicitIv, out) <= 0) goto done;
    if (CRYPTO_gcm128_absorb_aad(&d->gcm, ctx->buf, static_cast<size_t>(d->tls_aad_len))) goto done;
    in += kTlsExplicitIv;
    out += kTlsExplicitIv;
    // Only the payload is left in len: a 124-byte record has 8 bytes of explicit IV, 100 of
    // payload and 16 of tag.
    len -= kTlsExplicitIv + kGcmTag;
    if (gcm_crypt_in(d, in, out, len, enc)) goto done;
    if (enc) {
        CRYPTO_gcm128_read_tag(&d->gcm, out + len, kGcmTag);
        // Encryption reports the full record size, decryption below just the payload size.
        rv = static_cast<int>(len + kTlsExplicitIv + kGcmTag);
    } else {
        // The additional data in ctx->buf has been absorbed by now, so the buffer can take the
        // computed tag.
        CRYPTO_gcm128_read_tag(&d->gcm, ctx->buf, kGcmTag);
        if (CRYPTO_compare_fixed_time(ctx->buf, in + len, kGcmTag)) {
            // Decryption ran in place before the tag could be checked, so unauthenticated
            // plaintext is in the caller's buffer and must not stay there.
            VARNEL_wipe(out, len);
            goto done;
        }
        rv = static_cast<int>(len);
    }
done:
    // Runs on success and failure alike. The next record needs its own additional data and its own
    // nonce.
    d->iv_set = 0;
    d->tls_aad_len = -1;
    return rv;
}

int aes_gcm_crypt(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    auto* d = data_of<AES_GCM_RECORD_DATA>(ctx);
    if (!d || !d->key_set) return -1;
    // Comes before the iv_set test because the record path loads its nonce itself.
    if (d->tls_aad_len >= 0) return aes_gcm_tls_cipher(ctx, d, out, in, len);
    if (!d->iv_set) return -1;
    // Input with an output buffer is message data, input without one is additional data, and no
    // input at all ends the message.
    if (in) {
        if (len > 0x7FFFFFFF) return -1;
        if (!out) {
            if (CRYPTO_gcm128_absorb_aad(&d->gcm, in, len)) return -1;
        } else if (gcm_crypt_in(d, in, out, len, ctx->encrypt)) {
            return -1;
        }
        return static_cast<int>(len);
    }
    if (ctx->encrypt) {
        CRYPTO_gcm128_read_tag(&d->gcm, ctx->buf, kGcmTag);
        d->taglen = kGcmTag;
        // Forces a new nonce before more data is accepted. Two messages under one key and nonce
        // would break GCM's secrecy and authentication.
        d->iv_set = 0;
        return 0;
    }
    // Decryption can't end without an expected tag, so a caller that forgot kCtrlSetTag gets an
    // error and not an unchecked message.
    if (d->taglen < 0) return -1;
    if (CRYPTO_gcm128_complete(&d->gcm, ctx->buf, static_cast<size_t>(d->taglen)) != 0) return -1;
    d->iv_set = 0;
    return 0;
}

int aes_gcm_release(EVP_CIPHER_CTX* ctx) {
    auto* d = data_of<AES_GCM_RECORD_DATA>(ctx);
    if (!d) return 1;
    VARNEL_wipe(&d->gcm, sizeof(d->gcm));
    if (d->iv && d->iv != ctx->iv) VARL_free(d->iv);
    // Pointing back at the context's array keeps a second release from freeing the same buffer
    // again.
    d->iv = ctx->iv;
    return 1;
}

// ---- CCM ----

int aes_ccm_setup_key(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char* iv, int) {
    // The nonce isn't given to the CCM state here. It waits in ctx->iv until ccm_start, because
    // CCM needs the message length along with it.
    auto* d = data_of<AES_CCM_RECORD_DATA>(ctx);
    if (!d) return 0;
    if (!key && !iv) return 1;
    if (key) {
        const tamzel::aes::Impl& impl = tamzel::aes::select_current();
        if (aes_prepare(impl, false, key, ctx->key_len, &d->ks) < 0) {
            raise_aes_setup("aes_ccm_setup_key");
            return 0;
        }
        CRYPTO_ccm128_setup(&d->ccm, static_cast<unsigned>(d->M), static_cast<unsigned>(d->L), &d->ks, impl.encrypt);
        d->key_set = 1;
    }
    if (iv) {
        // Nonce and length field share 15 bytes, so the nonce length follows from L. Setting L
        // after the nonce would change how many of these bytes count.
        std::memcpy(ctx->iv, iv, static_cast<size_t>(15 - d->L));
        d->iv_set = 1;
    }
    return 1;
}

int aes_ccm_control(EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr) {
    auto* d = data_of<AES_CCM_RECORD_DATA>(ctx);
    if (!d) return 0;
    switch (type) {
        case kCtrlInitialise:
            d->tls_aad_len = -1;
            // Starts with an 8-byte length field, which means a 7-byte nonce, and a 12-byte tag.
            d->L = 8;
            d->M = 12;
            d->key_set = d->iv_set = d->tag_set = d->len_set = 0;
            return 1;
        case kCtrlGetIvLength:
            if (!ptr) return 0;
            *static_cast<int*>(ptr) = 15 - d->L;
            return 1;
        case kCtrlTlsAad: {
            if (arg != kTlsAadLength || !ptr) return 0;
            std::memcpy(ctx->buf, ptr, kTlsAadLength);
            d->tls_aad_len = kTlsAadLength;
            unsigned len = tls_length(ctx->buf);
            if (len < kTlsExplicitIv) return 0;
            len -= kTlsExplicitIv;
            if (!ctx->encrypt) {
                // The tag length is whatever M is now, so it must be set before the additional
                // data.
                if (len < static_cast<unsigned>(d->M)) return 0;
                len -= static_cast<unsigned>(d->M);
            }
            set_tls_length(ctx->buf, len);
            return d->M;
        }
        case kCtrlSetFixedIv:
            // The 4 fixed bytes open the nonce; aes_ccm_tls_cipher puts the record's 8 explicit
            // bytes behind them. Together they make 12 bytes, which calls for an L of 3.
            if (arg != 4 || !ptr) return 0;
            std::memcpy(ctx->iv, ptr, 4);
            return 1;
        case kCtrlSetIvLength:
            // Turns a nonce length into the matching L: 12 becomes 3. The range check below then
            // limits nonces to 7 to 13 bytes.
            arg = 15 - arg;
            [[fallthrough]];
        case kCtrlSetCcmL:
            if (arg < 2 || arg > 8) return 0;
            d->L = arg;
            return 1;
        case kCtrlSetTag:
            // CCM tags have an even length from 4 to 16 bytes.
            if ((arg & 1) || arg < 4 || arg > 16) return 0;
            // With a null pointer the call just sets the tag length, in either direction. An
            // actual tag makes sense for decryption only.
            if (ctx->encrypt && ptr) return 0;
            if (ptr) {
                std::memcpy(ctx->buf, ptr, static_cast<size_t>(arg));
                d->tag_set = 1;
            }
            d->M = arg;
            return 1;
        case kCtrlGetTag:
            if (!ctx->encrypt || !d->tag_set || !ptr || arg < 0) return 0;
            if (!CRYPTO_ccm128_read_tag(&d->ccm, static_cast<unsigned char*>(ptr), static_cast<size_t>(arg))) return 0;
            // Reading the tag closes the message, so it can be read once and the next message
            // needs a fresh nonce.
            d->tag_set = d->iv_set = d->len_set = 0;
            return 1;
        case kCtrlCopy: {
            EVP_CIPHER_CTX* out;
            auto* dd = copy_target<AES_CCM_RECORD_DATA>(ptr, &out);
            return dd && repoint(dd->ccm.key, d->ccm.key, &d->ks, &dd->ks);
        }
        default: return -1;
    }
}

// The nonce and message length of one message. The tag and length-field
// sizes in force now are the ones used, even when set after the key.
int ccm_start(EVP_CIPHER_CTX* ctx, AES_CCM_RECORD_DATA* d, size_t len) {
    // Hands the stored key and block function back in, so that only the two sizes change.
    CRYPTO_ccm128_setup(&d->ccm, static_cast<unsigned>(d->M), static_cast<unsigned>(d->L), d->ccm.key, d->ccm.block);
    // The length is needed up front because CCM authenticates it in its very first block. A
    // nonzero result is a failure.
    return CRYPTO_ccm128_set_nonce(&d->ccm, ctx->iv, static_cast<size_t>(15 - d->L), len);
}

// Decrypts and checks the tag against expected; the output is wiped on a
// mismatch.
bool ccm_open_checked(AES_CCM_RECORD_DATA* d, const unsigned char* in, unsigned char* out, size_t len,
                      const unsigned char* expected) {
    bool ok = false;
    // A failed decryption leaves ok false, so the output is wiped in that case as well as on a
    // wrong tag.
    if (!CRYPTO_ccm128_open(&d->ccm, in, out, len)) {
        unsigned char tag[16];
        ok = CRYPTO_ccm128_read_tag(&d->ccm, tag, static_cast<size_t>(d->M)) &&
             !CRYPTO_compare_fixed_time(tag, expected, static_cast<size_t>(d->M));
    }
    if (!ok) VARNEL_wipe(out, len);
    return ok;
}

int aes_ccm_tls_cipher(EVP_CIPHER_CTX* ctx, AES_CCM_RECORD_DATA* d, unsigned char* out, const unsigned char* in,
                       size_t len) {
    const size_t m = static_cast<size_t>(d->M);
    if (out != in || len < kTlsExplicitIv + m) return -1;
    // The additional data begins with the 8-byte record sequence number, which serves as the
    // explicit nonce and so differs from record to record.
    if (ctx->encrypt) std::memcpy(out, ctx->buf, kTlsExplicitIv);
    // Since in and out are the same buffer, encryption reads back the bytes just written and
    // decryption reads the ones received.
    std::memcpy(ctx->iv + 4, in, kTlsExplicitIv);
    len -= kTlsExplicitIv + m;
    // By now len is the payload alone, which is the length CCM must authenticate: with a 16-byte
    // tag, a 124-byte record gives 100.
    if (ccm_start(ctx, d, len)) return -1;
    CRYPTO_ccm128_absorb_aad(&d->ccm, ctx->buf, static_cast<size_t>(d->tls_aad_len));
    in += kTlsExplicitIv;
    out += kTlsExplicitIv;
    if (ctx->encrypt) {
        if (CRYPTO_ccm128_seal(&d->ccm, in, out, len) || !CRYPTO_ccm128_read_tag(&d->ccm, out + len, m)) return -1;
        return static_cast<int>(len + kTlsExplicitIv + m);
    }
    // The received tag sits right behind the payload and isn't overwritten by the decryption in
    // place.
    return ccm_open_checked(d, in, out, len, in + len) ? static_cast<int>(len) : -1;
}

int aes_ccm_crypt(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    auto* d = data_of<AES_CCM_RECORD_DATA>(ctx);
    if (!d || !d->key_set) return -1;
    if (len > 0x7FFFFFFF) return -1;
    if (d->tls_aad_len >= 0) return aes_ccm_tls_cipher(ctx, d, out, in, len);
    // The final call has nothing left to do: decryption has already checked its tag along with the
    // data.
    if (!in && out) return 0;
    if (!d->iv_set) return -1;
    if (!out) {
        // With both pointers null, len announces the message length. This has to come before any
        // additional data.
        if (!in) {
            if (ccm_start(ctx, d, len)) return -1;
            d->len_set = 1;
            return static_cast<int>(len);
        }
        // Additional data follows the block that holds the message length, so it is refused while
        // that length is unknown.
        if (!d->len_set && len) return -1;
        CRYPTO_ccm128_absorb_aad(&d->ccm, in, len);
        return static_cast<int>(len);
    }
    // Data is decrypted and verified in one call, so the expected tag must be there beforehand.
    if (!ctx->encrypt && !d->tag_set) return -1;
    // Without an announced length, this call's data is taken to be the whole message.
    if (!d->len_set) {
        if (ccm_start(ctx, d, len)) return -1;
        d->len_set = 1;
    }
    if (ctx->encrypt) {
        if (CRYPTO_ccm128_seal(&d->ccm, in, out, len)) return -1;
        d->tag_set = 1;
        return static_cast<int>(len);
    }
    const bool ok = ccm_open_checked(d, in, out, len, ctx->buf);
    // Cleared on success and failure alike, so nonce, tag and length must be given again.
    // Encryption keeps them until the tag is read.
    d->iv_set = d->tag_set = d->len_set = 0;
    return ok ? static_cast<int>(len) : -1;
}

// ---- XTS ----

constexpr size_t kXtsMaxUnit = size_t{1} << 24;

int aes_xts_init_key(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char* iv, int enc) {
    auto* d = data_of<AES_XTS_RECORD_DATA>(ctx);
    if (!d) return 0;
    if (!key && !iv) return 1;
    if (key) {
        // The key is two AES keys in a row: 32 bytes hold two of 16, the first for the data and
        // the second for the tweak.
        const int half = ctx->key_len / 2;
        // XTS loses security when both halves are equal. Such a key is refused for encryption,
        // while decryption still accepts it so that existing data stays readable.
        if (enc && !CRYPTO_compare_fixed_time(key, key + half, static_cast<size_t>(half))) {
            raise_as("aes_xts_init_key", kXtsDuplicatedKeys);
            return 0;
        }
        const tamzel::aes::Impl& impl = tamzel::aes::select_current();
        // The data key gets a decryption schedule when decrypting. The tweak key always gets an
        // encryption schedule, as XTS encrypts the tweak in both directions.
        if (aes_prepare(impl, !enc, key, half, &d->ks1) < 0 || aes_prepare(impl, false, key + half, half, &d->ks2) < 0) {
            raise_aes_setup("aes_xts_init_key");
            return 0;
        }
        d->xts.data_block = enc ? impl.encrypt : impl.decrypt;
        d->xts.tweak_block = impl.encrypt;
        d->stream = enc ? impl.xts_encrypt : impl.xts_decrypt;
        d->xts.data_key = &d->ks1;
    }
    if (iv) {
        // Set together with the IV, so a non-null tweak_key also tells aes_xts_cipher that a tweak
        // has been supplied.
        d->xts.tweak_key = &d->ks2;
        std::memcpy(ctx->iv, iv, 16);
    }
    return 1;
}

int aes_xts_control(EVP_CIPHER_CTX* ctx, int type, int, void* ptr) {
    auto* d = data_of<AES_XTS_RECORD_DATA>(ctx);
    if (!d) return 0;
    if (type == kCtrlInitialise) {
        // The null pointers mark key and IV as missing; aes_xts_cipher refuses to run until both
        // are set.
        d->xts.data_key = d->xts.tweak_key = nullptr;
        return 1;
    }
    if (type != kCtrlCopy) return -1;
    EVP_CIPHER_CTX* out;
    auto* dd = copy_target<AES_XTS_RECORD_DATA>(ptr, &out);
    // Two schedules live in the method data, so both pointers must be moved over to the copy's.
    return dd && repoint(dd->xts.data_key, d->xts.data_key, &d->ks1, &dd->ks1) &&
           repoint(dd->xts.tweak_key, d->xts.tweak_key, &d->ks2, &dd->ks2);
}

// One data unit per call; the working IV is its tweak and is left as it was
// whichever AES set runs.
int aes_xts_cipher(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    auto* d = data_of<AES_XTS_RECORD_DATA>(ctx);
    // XTS can't process less than one block. Longer input need not be a multiple of 16.
    if (!d || !d->xts.data_key || !d->xts.tweak_key || !out || !in || len < 16) return 0;
    // The limit is 16777216 bytes, which is 2^20 AES blocks. A unit of exactly that size still
    // passes.
    if (len > kXtsMaxUnit) {
        raise_as("aes_xts_cipher", kXtsDataUnitTooLarge);
        return 0;
    }
    if (d->stream) {
        unsigned char tweak[16];
        // The routine gets a private copy of the tweak, so ctx->iv keeps its value whatever the
        // routine does to its argument.
        std::memcpy(tweak, ctx->iv, 16);
        // The result is 1 or 0, not a byte count as in GCM, CCM and OCB.
        return tamzel::call(d->stream, in, out, len, d->xts.data_key, d->xts.tweak_key, tweak) == 0;
    }
    return CRYPTO_xts128_tweak_crypt(&d->xts, ctx->iv, in, out, len, ctx->encrypt) == 0;
}

// ---- key wrap ----

int aes_wrap_setup_key(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char* iv, int enc) {
    auto* d = data_of<AES_WRAP_RECORD_DATA>(ctx);
    if (!d) return 0;
    if (!key && !iv) return 1;
    if (key) {
        // Uses the table implementation by name because aes_wrap_cipher takes its block function
        // from there too; schedule and block function must belong together.
        if (aes_prepare(tamzel::aes::kTableImpl, !enc, key, ctx->key_len, &d->ks) < 0) {
            raise_aes_setup("aes_wrap_setup_key");
            return 0;
        }
        // A new key without an IV drops the earlier IV, and the wrap functions are then given null
        // for it.
        if (!iv) d->iv = nullptr;
    }
    if (iv) {
        const int n = EVP_CIPHER_CTX_iv_length_of(ctx);
        // Guards the copy into the context's IV array. The records here use 8 or 4 bytes.
        if (n < 0 || n > 16) return 0;
        std::memcpy(ctx->iv, iv, static_cast<size_t>(n));
        d->iv = ctx->iv;
    }
    return 1;
}

int aes_wrap_cipher(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    auto* d = data_of<AES_WRAP_RECORD_DATA>(ctx);
    if (!d) return -1;
    // The IV length tells the two forms apart: 4 bytes for the padded wrap of RFC 5649, 8 for the
    // plain wrap of RFC 3394.
    const bool pad = EVP_CIPHER_CTX_iv_length_of(ctx) == 4;
    const int enc = ctx->encrypt;
    if (!in) return 0;
    if (!len || len > 0x7FFFFFF0) return -1;
    // Wrapped data is at least two 8-byte units long and always a whole number of them.
    if (!enc && (len < 16 || (len & 7))) return -1;
    // Only the padded form can wrap a length that isn't a multiple of 8.
    if (!pad && (len & 7)) return -1;
    if (varl_buffers_partially_overlap(out, in, static_cast<int>(len))) {
        raise_as("aes_wrap_cipher", kPartiallyOverlapping);
        return 0;
    }
    if (!out) {
        // A size query. Unwrapping 32 bytes gives 24, which for the padded form is an upper bound,
        // as the padding isn't known yet.
        if (!enc) return static_cast<int>(len - 8);
        // Wrapping adds 8 bytes after any rounding: 20 bytes with padding become 24 and then 32.
        return static_cast<int>((pad ? (len + 7) / 8 * 8 : len) + 8);
    }
    const BLOCK128_FN block = enc ? tamzel::aes::kTableImpl.encrypt : tamzel::aes::kTableImpl.decrypt;
    size_t r;
    if (pad)
        r = enc ? CRYPTO_keywrap128_seal_padded(&d->ks, d->iv, out, in, len, block)
                : CRYPTO_keywrap128_open_padded(&d->ks, d->iv, out, in, len, block);
    else
        r = enc ? CRYPTO_keywrap128_seal(&d->ks, d->iv, out, in, len, block)
                : CRYPTO_keywrap128_open(&d->ks, d->iv, out, in, len, block);
    // The wrap functions report failure as 0, which becomes -1 here.
    return r ? static_cast<int>(r) : -1;
}

// ---- OCB ----

int ocb_set_nonce(AES_OCB_RECORD_DATA* d, const unsigned char* iv) {
    // Discards partial blocks of an earlier message, so they can't slip into the one that starts
    // now.
    d->data_buf_len = d->aad_buf_len = 0;
    // The tag length goes into the nonce set-up, so it has to be chosen before the nonce is
    // applied. Success is 1.
    return CRYPTO_ocb128_set_nonce(&d->ocb, iv, static_cast<size_t>(d->ivlen), static_cast<size_t>(d->taglen));
}

int aes_ocb_setup_key(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char* iv, int) {
    auto* d = data_of<AES_OCB_RECORD_DATA>(ctx);
    if (!d) return 0;
    if (!key && !iv) return 1;
    if (key) {
        const tamzel::aes::Impl& impl = tamzel::aes::select_current();
        // Unlike GCM and CCM, OCB runs the block cipher backwards to decrypt, so both schedules
        // are prepared whatever the direction.
        if (aes_prepare(impl, false, key, ctx->key_len, &d->ksenc) < 0 ||
            aes_prepare(impl, true, key, ctx->key_len, &d->ksdec) < 0) {
            raise_aes_setup("aes_ocb_setup_key");
            return 0;
        }
        CRYPTO_ocb128_wipe(&d->ocb);  // the table of an earlier key
        if (!CRYPTO_ocb128_init(&d->ocb, &d->ksenc, &d->ksdec, impl.encrypt, impl.decrypt, nullptr)) return 0;
        // As in GCM, an IV that came before the key has been waiting in d->iv and is applied now.
        if (!iv && d->iv_set && d->iv) iv = d->iv;
        if (iv) {
            if (ocb_set_nonce(d, iv) != 1) return 0;
            d->iv_set = 1;
        }
        d->key_set = 1;
        return 1;
    }
    if (d->key_set) {
        if (ocb_set_nonce(d, iv) != 1) return 0;
    } else {
        std::memcpy(d->iv, iv, static_cast<size_t>(d->ivlen));
    }
    d->iv_set = 1;
    return 1;
}

int aes_ocb_control(EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr) {
    auto* d = data_of<AES_OCB_RECORD_DATA>(ctx);
    if (!d) return 0;
    switch (type) {
        case kCtrlInitialise:
            d->key_set = d->iv_set = 0;
            d->ivlen = ctx->cipher->iv_len;
            d->iv = ctx->iv;
            d->taglen = 16;
            d->data_buf_len = d->aad_buf_len = 0;
            return 1;
        case kCtrlGetIvLength:
            if (!ptr) return 0;
            *static_cast<int*>(ptr) = d->ivlen;
            return 1;
        case kCtrlSetIvLength:
            // OCB nonces have at most 15 bytes, so the context's array is always large enough and
            // no buffer is allocated.
            if (arg <= 0 || arg > 15) return 0;
            d->ivlen = arg;
            return 1;
        case kCtrlSetTag:
            // Without a pointer this sets the tag length, in either direction. With one it stores
            // the expected tag, whose length must equal the one already set.
            if (!ptr) {
                if (arg <= 0 || arg > 16) return 0;
                d->taglen = arg;
                return 1;
            }
            if (arg != d->taglen || ctx->encrypt) return 0;
            std::memcpy(d->tag, ptr, static_cast<size_t>(arg));
            return 1;
        case kCtrlGetTag:
            if (arg != d->taglen || !ctx->encrypt || !ptr) return 0;
            std::memcpy(ptr, d->tag, static_cast<size_t>(arg));
            return 1;
        case kCtrlCopy: {
            EVP_CIPHER_CTX* out;
            auto* dd = copy_target<AES_OCB_RECORD_DATA>(ptr, &out);
            if (!dd) return 0;
            // The copied pointer still leads to the source's array.
            dd->iv = out->iv;
            // The copy is handed its own two schedules, so it doesn't depend on the source's.
            return CRYPTO_ocb128_copy_ctx(&dd->ocb, &d->ocb, &dd->ksenc, &dd->ksdec);
        }
        default: return -1;
    }
}

// Whole blocks of data (out given) or additional data (out NULL).
bool ocb_blocks(EVP_CIPHER_CTX* ctx, AES_OCB_RECORD_DATA* d, const unsigned char* in, unsigned char* out, size_t len) {
    if (!out) return CRYPTO_ocb128_absorb_aad(&d->ocb, in, len) == 1;
    return (ctx->encrypt ? CRYPTO_ocb128_seal(&d->ocb, in, out, len) : CRYPTO_ocb128_open(&d->ocb, in, out, len)) == 1;
}

int aes_ocb_cipher(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    auto* d = data_of<AES_OCB_RECORD_DATA>(ctx);
    if (!d || !d->iv_set || !d->key_set) return -1;
    if (in) {
        if (len > 0x7FFFFFF0) return -1;
        // Message data and additional data have separate partial-block buffers, so calls for the
        // two may be mixed without disturbing each other.
        unsigned char* buf = out ? d->data_buf : d->aad_buf;
        int* buf_len = out ? &d->data_buf_len : &d->aad_buf_len;
        // Buffered bytes come out first, so the result for in[0] lands at out + *buf_len. That is
        // the position to compare with the input.
        if (out && varl_buffers_partially_overlap(out + *buf_len, in, static_cast<int>(len))) {
            raise_as("aes_ocb_cipher", kPartiallyOverlapping);
            return 0;
        }
        size_t written = 0;
        if (*buf_len > 0) {
            const size_t room = 16 - static_cast<size_t>(*buf_len);
            // Still less than a block: the bytes are kept and 0 is returned, which is not an error
            // here.
            if (len < room) {
                std::memcpy(buf + *buf_len, in, len);
                *buf_len += static_cast<int>(len);
                return 0;
            }
            // Completes the buffered block. With 5 bytes held and 30 arriving, 11 go here, 16 are
            // processed directly and 3 are kept, so the call returns 32.
            std::memcpy(buf + *buf_len, in, room);
            in += room;
            len -= room;
            if (!ocb_blocks(ctx, d, buf, out, 16)) return -1;
            if (out) out += 16;
            written = 16;
            *buf_len = 0;
        }
        // Only whole blocks may be processed now, since OCB treats a short block as the last one.
        const size_t tail = len % 16, whole = len - tail;
        if (whole) {
            if (!ocb_blocks(ctx, d, in, out, whole)) return -1;
            written += whole;
            in += whole;
        }
        // The buffer is empty at this point, so the tail goes to its start.
        if (tail) {
            std::memcpy(buf, in, tail);
            *buf_len = static_cast<int>(tail);
        }
        return static_cast<int>(written);
    }
    int written = 0;
    // The final call handles the short last blocks, which must be in before the tag is computed.
    if (d->data_buf_len > 0) {
        // Held-back data needs somewhere to go, so a final call without an output buffer fails in
        // that case.
        if (!out || !ocb_blocks(ctx, d, d->data_buf, out, static_cast<size_t>(d->data_buf_len))) return -1;
        written = d->data_buf_len;
        d->data_buf_len = 0;
    }
    if (d->aad_buf_len > 0) {
        if (!ocb_blocks(ctx, d, d->aad_buf, nullptr, static_cast<size_t>(d->aad_buf_len))) return -1;
        d->aad_buf_len = 0;
    }
    if (!ctx->encrypt) {
        // Compares with the tag stored by kCtrlSetTag. On a mismatch the caller gets -1, though
        // earlier calls have already delivered plaintext.
        if (d->taglen < 0 || CRYPTO_ocb128_finalize(&d->ocb, d->tag, static_cast<size_t>(d->taglen)) != 0) return -1;
    } else if (CRYPTO_ocb128_export_tag(&d->ocb, d->tag, 16) != 1) {
        return -1;
    }
    // The nonce is used up, so the next message needs a new one while the key stays.
    d->iv_set = 0;
    return written;
}

int aes_ocb_release(EVP_CIPHER_CTX* ctx) {
    auto* d = data_of<AES_OCB_RECORD_DATA>(ctx);
    // Releases what CRYPTO_ocb128_init set up for the key. The IV needs no freeing, as it lies
    // inside the context.
    if (d) CRYPTO_ocb128_wipe(&d->ocb);
    return 1;
}

// ---- the records ----

constexpr unsigned long kGcmFlags = 0x300C76, kCcmFlags = 0x300C77, kXtsFlags = 0x10471, kWrapFlags = 0x110032,
                        kOcbFlags = 0x310C73;

// The order is set-up, cipher, release, control. GCM needs a release because its IV buffer may be
// allocated.
constexpr RecordFns kGcmFns{aes_gcm_setup_key, aes_gcm_crypt, aes_gcm_release, aes_gcm_ctrl};
constexpr RecordFns kCcmFns{aes_ccm_setup_key, aes_ccm_crypt, nullptr, aes_ccm_control};
constexpr RecordFns kXtsFns{aes_xts_init_key, aes_xts_cipher, nullptr, aes_xts_control};
// Key wrap supplies neither release nor control, so this record has no copy step to repoint
// anything.
constexpr RecordFns kWrapFns{aes_wrap_setup_key, aes_wrap_cipher};
constexpr RecordFns kOcbFns{aes_ocb_setup_key, aes_ocb_cipher, aes_ocb_release, aes_ocb_control};

constexpr int kGcmData = int(sizeof(AES_GCM_RECORD_DATA)), kCcmData = int(sizeof(AES_CCM_RECORD_DATA)),
              kXtsData = int(sizeof(AES_XTS_RECORD_DATA)), kWrapData = int(sizeof(AES_WRAP_RECORD_DATA)),
              kOcbData = int(sizeof(AES_OCB_RECORD_DATA));

constexpr EVP_CIPHER kGcm128 = record(895, 1, 16, 12, kGcmFlags, kGcmData, kGcmFns);
constexpr EVP_CIPHER kGcm192 = record(898, 1, 24, 12, kGcmFlags, kGcmData, kGcmFns);
constexpr EVP_CIPHER kGcm256 = record(901, 1, 32, 12, kGcmFlags, kGcmData, kGcmFns);
constexpr EVP_CIPHER kCcm128 = record(896, 1, 16, 12, kCcmFlags, kCcmData, kCcmFns);
constexpr EVP_CIPHER kCcm192 = record(899, 1, 24, 12, kCcmFlags, kCcmData, kCcmFns);
constexpr EVP_CIPHER kCcm256 = record(902, 1, 32, 12, kCcmFlags, kCcmData, kCcmFns);
// The key sizes are double the AES key size, 32 and 64 bytes, because aes_xts_init_key splits the
// key in half.
constexpr EVP_CIPHER kXts128 = record(913, 1, 32, 16, kXtsFlags, kXtsData, kXtsFns);
constexpr EVP_CIPHER kXts256 = record(914, 1, 64, 16, kXtsFlags, kXtsData, kXtsFns);
constexpr EVP_CIPHER kWrap128 = record(788, 8, 16, 8, kWrapFlags, kWrapData, kWrapFns);
constexpr EVP_CIPHER kWrap192 = record(789, 8, 24, 8, kWrapFlags, kWrapData, kWrapFns);
constexpr EVP_CIPHER kWrap256 = record(790, 8, 32, 8, kWrapFlags, kWrapData, kWrapFns);
// Differs from the plain wrap records in the IV length, 4 in place of 8, which is what makes
// aes_wrap_cipher choose padding.
constexpr EVP_CIPHER kWrapPad128 = record(897, 8, 16, 4, kWrapFlags, kWrapData, kWrapFns);
constexpr EVP_CIPHER kWrapPad192 = record(900, 8, 24, 4, kWrapFlags, kWrapData, kWrapFns);
constexpr EVP_CIPHER kWrapPad256 = record(903, 8, 32, 4, kWrapFlags, kWrapData, kWrapFns);
constexpr EVP_CIPHER kOcb128 = record(958, 16, 16, 12, kOcbFlags, kOcbData, kOcbFns);
constexpr EVP_CIPHER kOcb192 = record(959, 16, 24, 12, kOcbFlags, kOcbData, kOcbFns);
constexpr EVP_CIPHER kOcb256 = record(960, 16, 32, 12, kOcbFlags, kOcbData, kOcbFns);

}  // namespace

extern "C" {

// The getters return pointers to constant static records, so callers share them and must not free
// them.
const EVP_CIPHER* EVP_builtin_aes_128_gcm(void) { return &kGcm128; }
const EVP_CIPHER* EVP_builtin_aes_192_gcm(void) { return &kGcm192; }
const EVP_CIPHER* EVP_builtin_aes_256_gcm(void) { return &kGcm256; }
const EVP_CIPHER* EVP_builtin_aes_128_ccm(void) { return &kCcm128; }
const EVP_CIPHER* EVP_builtin_aes_192_ccm(void) { return &kCcm192; }
const EVP_CIPHER* EVP_builtin_aes_256_ccm(void) { return &kCcm256; }
const EVP_CIPHER* EVP_builtin_aes_128_xts(void) { return &kXts128; }
const EVP_CIPHER* EVP_builtin_aes_256_xts(void) { return &kXts256; }
const EVP_CIPHER* EVP_builtin_aes_128_wrap(void) { return &kWrap128; }
const EVP_CIPHER* EVP_builtin_aes_192_wrap(void) { return &kWrap192; }
const EVP_CIPHER* EVP_builtin_aes_256_wrap(void) { return &kWrap256; }
const EVP_CIPHER* EVP_builtin_aes_128_wrap_pad(void) { return &kWrapPad128; }
const EVP_CIPHER* EVP_builtin_aes_192_wrap_pad(void) { return &kWrapPad192; }
const EVP_CIPHER* EVP_builtin_aes_256_wrap_pad(void) { return &kWrapPad256; }
const EVP_CIPHER* EVP_builtin_aes_128_ocb(void) { return &kOcb128; }
const EVP_CIPHER* EVP_builtin_aes_192_ocb(void) { return &kOcb192; }
const EVP_CIPHER* EVP_builtin_aes_256_ocb(void) { return &kOcb256; }

}  // extern "C"

TAMZEL_SLOT(EVP_builtin_aes_128_xts, EVP_builtin_aes_128_xts);
TAMZEL_SLOT(EVP_builtin_aes_256_xts, EVP_builtin_aes_256_xts);
TAMZEL_SLOT(EVP_builtin_aes_128_gcm, EVP_builtin_aes_128_gcm);
TAMZEL_SLOT(EVP_builtin_aes_256_ccm, EVP_builtin_aes_256_ccm);
TAMZEL_SLOT(EVP_builtin_aes_128_ccm, EVP_builtin_aes_128_ccm);
TAMZEL_SLOT(EVP_builtin_aes_192_gcm, EVP_builtin_aes_192_gcm);
TAMZEL_SLOT(EVP_builtin_aes_256_gcm, EVP_builtin_aes_256_gcm);
TAMZEL_SLOT(EVP_builtin_aes_192_ccm, EVP_builtin_aes_192_ccm);
TAMZEL_SLOT(EVP_builtin_aes_128_wrap, EVP_builtin_aes_128_wrap);
TAMZEL_SLOT(EVP_builtin_aes_192_wrap, EVP_builtin_aes_192_wrap);
TAMZEL_SLOT(EVP_builtin_aes_256_wrap, EVP_builtin_aes_256_wrap);
TAMZEL_SLOT(EVP_builtin_aes_128_ocb, EVP_builtin_aes_128_ocb);
TAMZEL_SLOT(EVP_builtin_aes_128_wrap_pad, EVP_builtin_aes_128_wrap_pad);
TAMZEL_SLOT(EVP_builtin_aes_192_ocb, EVP_builtin_aes_192_ocb);
TAMZEL_SLOT(EVP_builtin_aes_192_wrap_pad, EVP_builtin_aes_192_wrap_pad);
TAMZEL_SLOT(EVP_builtin_aes_256_ocb, EVP_builtin_aes_256_ocb);
TAMZEL_SLOT(EVP_builtin_aes_256_wrap_pad, EVP_builtin_aes_256_wrap_pad);
