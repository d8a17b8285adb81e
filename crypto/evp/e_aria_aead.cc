// The built-in ARIA-GCM and ARIA-CCM records: the AES rules for nonces,
// tags and TLS records, over the ARIA encryption schedule and block
// function (no counter stream, no count of TLS records).
#include <cstring>

#include "crypto/bn/bn_seams.h"
#include "e_glue.h"
#include "internal/aria.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/wiped.h"
#include "internal/word_io.h"
#include "varnel/crypto.h"

namespace {

using namespace tamzel::rec;

// Sizes in bytes. The TLS AAD ends with a two-byte record length at offsets 11 and 12, and a TLS
// record here is the explicit IV, then the payload, then the tag.
constexpr int kTlsAadLength = 13, kTlsExplicitIv = 8, kGcmTag = 16;

// Per-context GCM state. gcm holds a pointer to ks inside this same struct, so moving or copying
// the struct means pointing gcm.key at the new ks, as the copy control does.
struct ARIA_GCM_RECORD_DATA {
    ARIA_SCHED ks;
    int key_set;
    // Raised when a nonce is ready and cleared when a message ends, so a further message is
    // refused until a new IV arrives.
    int iv_set;
    GCM128_STATE gcm;
    unsigned char* iv;  // the context's working IV, or a heap buffer above 16 bytes
    int ivlen;
    // Length of the tag in ctx->buf, or -1 while there is none. When encrypting, the final call
    // sets it; when decrypting, the set-tag control does.
    int taglen;
    // Set once a fixed IV part has been given. The generate and invocation controls refuse to work
    // without it.
    int iv_gen;
    // At zero or above, the next crypt call is taken as one whole TLS record; -1 means ordinary
    // streaming use.
    int tls_aad_len;
};

// Per-context CCM state. L is the byte width of the message length field and M the tag length. The
// nonce takes what L leaves of 15 bytes, so L = 3 gives 12 and L = 8 gives 7.
struct ARIA_CCM_RECORD_DATA {
    ARIA_SCHED ks;
    // tag_set has two meanings: when decrypting, the expected tag is in ctx->buf; when encrypting,
    // a sealed message has a tag to read. len_set says the nonce and message length have already
    // been fed to ccm.
    int key_set, iv_set, tag_set, len_set;
    int L, M;
    int tls_aad_len;
    CCM128_STATE ccm;
};

constexpr BLOCK128_FN kAriaBlock = tamzel::block_fn<aria_process_block>;

// Big-endian, so the bytes 0x01 0x2C read as 300.
unsigned tls_length(const unsigned char* aad) { return unsigned{aad[11]} << 8 | aad[12]; }
void set_tls_length(unsigned char* aad, unsigned len) {
    aad[11] = static_cast<unsigned char>(len >> 8);
    aad[12] = static_cast<unsigned char>(len);
}

// The record length of the saved AAD without the explicit IV and, when
// decrypting, the tag; 0 when the record is too short for them.
int take_tls_aad(EVP_CIPHER_CTX* ctx, int* saved, const void* ptr, unsigned tag) {
    // The AAD stays in ctx->buf until the record is processed. That buffer also holds tags, so a
    // set-tag call in between would overwrite it.
    std::memcpy(ctx->buf, ptr, kTlsAadLength);
    *saved = kTlsAadLength;
    unsigned len = tls_length(ctx->buf);
    if (len < kTlsExplicitIv) return 0;
    len -= kTlsExplicitIv;
    // With a 16-byte tag and 100 bytes of payload, a decrypting caller passes 124, which becomes
    // 116 and then 100. An encrypting caller passes 108, which becomes 100, as its length has no
    // tag in it yet.
    if (!ctx->encrypt) {
        if (len < tag) return 0;
        len -= tag;
    }
    // The tag is computed over the payload length alone, so the corrected value has to be written
    // back before the AAD is absorbed.
    set_tls_length(ctx->buf, len);
    return 1;
}

// A copy's GCM or CCM key points at the copy's own schedule.
template <class Data>
Data* copy_target(void* ptr) {
    auto* out = static_cast<EVP_CIPHER_CTX*>(ptr);
    return out ? data_of<Data>(out) : nullptr;
}

// ---- GCM ----

int aria_gcm_init_key(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char* iv, int) {
    // Key and IV may come together or in separate calls, in either order. With neither, the call
    // succeeds and changes nothing.
    auto* d = data_of<ARIA_GCM_RECORD_DATA>(ctx);
    if (!d) return 0;
    if (!key && !iv) return 1;
    if (key) {
        const int r = aria_prepare_encrypt_schedule(key, ctx->key_len * 8, &d->ks);
        CRYPTO_gcm128_setup(&d->gcm, &d->ks, kAriaBlock);
        if (r < 0) {
            VARL_RAISE(ERR_LIB_EVP, kAriaKeySetup);
            return 0;
        }
        // An IV that came before the key was only stored in d->iv; now that the key exists it can
        // be turned into the nonce state.
        if (!iv && d->iv_set && d->iv) iv = d->iv;
        if (iv) {
            CRYPTO_gcm128_set_nonce(&d->gcm, iv, size_t(d->ivlen));
            d->iv_set = 1;
        }
        d->key_set = 1;
        return 1;
    }
    // Setting the nonce needs the key schedule, so without a key the IV is only saved for the
    // later key call.
    if (d->key_set)
        CRYPTO_gcm128_set_nonce(&d->gcm, iv, size_t(d->ivlen));
    else
        std::memcpy(d->iv, iv, size_t(d->ivlen));
    d->iv_set = 1;
    // An explicit IV ends generated-IV use until a fixed part is set again.
    d->iv_gen = 0;
    return 1;
}

bool gcm_tag_length_allowed(int n) { return n == 4 || n == 8 || (n >= 12 && n <= 16); }

// Unsigned arithmetic, so the counter wraps from all ones to zero without carrying into the bytes
// before it.
void increment_be64(unsigned char* p) { tamzel::word::store_be64(p, tamzel::word::load_be64(p) + 1); }

// Returns 0 for a refused request and -1 for a control it does not know. The TLS AAD control
// returns the tag length instead of 1, so callers should test for a positive result.
int aria_gcm_ctrl(EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr) {
    auto* d = data_of<ARIA_GCM_RECORD_DATA>(ctx);
    if (!d) return 0;
    switch (type) {
        case kCtrlInitialise:
            d->key_set = d->iv_set = 0;
            d->ivlen = ctx->cipher->iv_len;
            d->iv = ctx->iv;
            d->taglen = -1;
            d->iv_gen = 0;
            d->tls_aad_len = -1;
            return 1;
        case kCtrlGetIvLength:
            if (!ptr) return 0;
            *static_cast<int*>(ptr) = d->ivlen;
            return 1;
        case kCtrlSetIvLength:
            if (arg <= 0) return 0;
            // IVs up to 16 bytes need no allocation. A longer one gets a new buffer when it
            // exceeds the current length, and the old IV bytes are not carried over, so set the
            // length before the IV.
            if (arg > 16 && arg > d->ivlen) {
                auto* iv = static_cast<unsigned char*>(VARL_malloc(size_t(arg)));
                if (!iv) {
                    VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
                    return 0;
                }
                // Only a heap buffer may be freed; ctx->iv is part of the context. The new buffer
                // is allocated first, so a failed allocation leaves the old IV and length in
                // place.
                if (d->iv != ctx->iv) VARL_free(d->iv);
                d->iv = iv;
            }
            d->ivlen = arg;
            return 1;
        case kCtrlGetTag:
            // The tag is read from ctx->buf, where the encrypting final call puts it. An arg below
            // 16 gives a truncated tag made of its first bytes.
            if (arg <= 0 || arg > 16 || !ctx->encrypt || d->taglen < 0 || !ptr) return 0;
            std::memcpy(ptr, ctx->buf, size_t(arg));
            return 1;
        case kCtrlSetTag:
            if (!gcm_tag_length_allowed(arg) || ctx->encrypt || !ptr) return 0;
            std::memcpy(ctx->buf, ptr, size_t(arg));
            d->taglen = arg;
            return 1;
        case kCtrlSetFixedIv:
            if (!ptr) return 0;
            // An arg of -1 means that ptr supplies the whole IV, for example to restore a saved
            // one, and nothing is random.
            if (arg == -1) {
                std::memcpy(d->iv, ptr, size_t(d->ivlen));
                d->iv_gen = 1;
                return 1;
            }
            // At least 4 fixed bytes and at least 8 for the part that changes, because the
            // generate control increments the last 8 bytes. With a 12-byte IV only arg = 4 passes.
            if (arg < 4 || d->ivlen - arg < 8) return 0;
            std::memcpy(d->iv, ptr, size_t(arg));
            // Only the encrypting side picks a starting value; the decrypting side gets these
            // bytes with each record through the invocation control.
            if (ctx->encrypt && RAND_bytes_ex(nullptr, d->iv + arg, size_t(d->ivlen - arg), 0) <= 0) return 0;
            d->iv_gen = 1;
            return 1;
        case kCtrlGenerateIv:
            if (!d->iv_gen || !d->key_set || !ptr) return 0;
            CRYPTO_gcm128_set_nonce(&d->gcm, d->iv, size_t(d->ivlen));
            // An arg out of range means the whole IV. With a 12-byte IV, arg = 8 returns bytes 4
            // to 11, the explicit part of a TLS record.
            if (arg <= 0 || arg > d->ivlen) arg = d->ivlen;
            std::memcpy(ptr, d->iv + d->ivlen - arg, size_t(arg));
            // Incremented after the nonce is set and copied out, so the caller sees the IV in use
            // and the next call gets a different one.
            increment_be64(d->iv + d->ivlen - 8);
            d->iv_set = 1;
            return 1;
        case kCtrlSetInvocationIv:
            if (!d->iv_gen || !d->key_set || ctx->encrypt || arg <= 0 || arg > d->ivlen || !ptr) return 0;
            // Replaces the tail of the IV with the sender's bytes and keeps the fixed part in
            // front.
            std::memcpy(d->iv + d->ivlen - arg, ptr, size_t(arg));
            CRYPTO_gcm128_set_nonce(&d->gcm, d->iv, size_t(d->ivlen));
            d->iv_set = 1;
            return 1;
        case kCtrlTlsAad:
            d->tls_aad_len = -1;  // a refused record leaves nothing armed
            if (arg != kTlsAadLength || !ptr) return 0;
            // take_tls_aad stores the length before it checks the record, so a failure has to put
            // -1 back.
            if (!take_tls_aad(ctx, &d->tls_aad_len, ptr, kGcmTag)) {
                d->tls_aad_len = -1;
                return 0;
            }
            return kGcmTag;
        case kCtrlCopy: {
            auto* out = static_cast<EVP_CIPHER_CTX*>(ptr);
            auto* dd = copy_target<ARIA_GCM_RECORD_DATA>(ptr);
            if (!dd) return 0;
            // Otherwise the copy would go on reading the source's schedule, even after the source
            // was rekeyed or freed.
            if (d->gcm.key == &d->ks) dd->gcm.key = &dd->ks;
            if (d->iv == ctx->iv) {
                dd->iv = out->iv;
                return 1;
            }
            // Each context needs its own heap buffer, since each one's release frees the buffer it
            // points to.
            dd->iv = static_cast<unsigned char*>(VARL_malloc(size_t(d->ivlen)));
            if (!dd->iv) {
                // Falls back to the copy's inline IV, so a later release of the copy finds nothing
                // to free.
                dd->iv = out->iv;
                VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
                return 0;
            }
            std::memcpy(dd->iv, d->iv, size_t(d->ivlen));
            return 1;
        }
        default: return -1;
    }
}

// Nonzero means failure in both directions.
int gcm_crypt_in(ARIA_GCM_RECORD_DATA* d, const unsigned char* in, unsigned char* out, size_t len, int enc) {
    return enc ? CRYPTO_gcm128_seal(&d->gcm, in, out, len) : CRYPTO_gcm128_open(&d->gcm, in, out, len);
}

// A TLS record in place: explicit IV, payload, tag.
int aria_gcm_tls(EVP_CIPHER_CTX* ctx, ARIA_GCM_RECORD_DATA* d, unsigned char* out, const unsigned char* in,
                 size_t len) {
    int rv = -1;
    const int enc = ctx->encrypt;
    // In-place use is required because the explicit IV is written to, or read from, the front of
    // out. The shortest record is 8 + 16 = 24 bytes, with an empty payload.
    if (out != in || len < kTlsExplicitIv + kGcmTag) goto done;
    // Sealing generates the IV and writes its last 8 bytes ahead of the payload; opening takes
    // those 8 bytes from the record. Either way this sets the nonce, so it has to come before the
    // AAD.
    if (EVP_CIPHER_CTX_ctrl(ctx, enc ? kCtrlGenerateIv : kCtrlSetInvocationIv, kTlsExplicitIv, out) <= 0) goto done;
    if (CRYPTO_gcm128_absorb_aad(&d->gcm, ctx->buf, size_t(d->tls_aad_len))) goto done;
    in += kTlsExplicitIv;
    out += kTlsExplicitIv;
    len -= kTlsExplicitIv + kGcmTag;
    if (gcm_crypt_in(d, in, out, len, enc)) goto done;
    if (enc) {
        CRYPTO_gcm128_read_tag(&d->gcm, out + len, kGcmTag);
        rv = int(len + kTlsExplicitIv + kGcmTag);
    } else {
        // The AAD in ctx->buf has been absorbed by now, so the buffer can be reused for the
        // computed tag.
        CRYPTO_gcm128_read_tag(&d->gcm, ctx->buf, kGcmTag);
        if (CRYPTO_compare_fixed_time(ctx->buf, in + len, kGcmTag)) {
            // The payload was decrypted before the tag could be checked, so unverified plaintext
            // must not stay in the caller's buffer.
            VARNEL_wipe(out, len);
            goto done;
        }
        rv = int(len);
    }
done:
    // Runs on success and failure alike: each record needs its own AAD control call and its own
    // IV.
    d->iv_set = 0;
    d->tls_aad_len = -1;
    return rv;
}

// For streaming use, input without an output buffer is AAD, input with one is payload, and no
// input at all is the final call. All AAD has to come before the payload.
int aria_gcm_crypt(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    auto* d = data_of<ARIA_GCM_RECORD_DATA>(ctx);
    if (!d || !d->key_set) return -1;
    if (d->tls_aad_len >= 0) return aria_gcm_tls(ctx, d, out, in, len);
    if (!d->iv_set) return -1;
    if (in) {
        // The byte count is returned as an int, so a larger length could not be reported.
        if (len > 0x7FFFFFFF) return -1;
        if (!out ? CRYPTO_gcm128_absorb_aad(&d->gcm, in, len) : gcm_crypt_in(d, in, out, len, ctx->encrypt))
            return -1;
        return int(len);
    }
    if (ctx->encrypt) {
        CRYPTO_gcm128_read_tag(&d->gcm, ctx->buf, kGcmTag);
        // Lets the get-tag control hand out the tag now in ctx->buf.
        d->taglen = kGcmTag;
        d->iv_set = 0;
        return 0;
    }
    // A tag mismatch ends the message too: no second final succeeds.
    const bool ok = d->taglen >= 0 && CRYPTO_gcm128_complete(&d->gcm, ctx->buf, size_t(d->taglen)) == 0;
    d->iv_set = 0;
    return ok ? 0 : -1;
}

int aria_gcm_release(EVP_CIPHER_CTX* ctx) {
    auto* d = data_of<ARIA_GCM_RECORD_DATA>(ctx);
    if (d && d->iv && d->iv != ctx->iv) VARL_free(d->iv);
    // Pointing back at the inline IV keeps a second release from freeing the same buffer twice.
    if (d) d->iv = ctx->iv;
    return 1;
}

// ---- CCM ----

int aria_ccm_init_key(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char* iv, int) {
    auto* d = data_of<ARIA_CCM_RECORD_DATA>(ctx);
    if (!d) return 0;
    if (!key && !iv) return 1;
    if (key) {
        const int r = aria_prepare_encrypt_schedule(key, ctx->key_len * 8, &d->ks);
        if (r < 0) {
            VARL_RAISE(ERR_LIB_EVP, kAriaKeySetup);
            return 0;
        }
        // Uses the M and L known so far; ccm_start repeats this setup for each message, so later
        // changes to them still count.
        CRYPTO_ccm128_setup(&d->ccm, unsigned(d->M), unsigned(d->L), &d->ks, kAriaBlock);
        d->key_set = 1;
    }
    if (iv) {
        // Copies only as many bytes as the current L allows, so the IV length has to be set before
        // the IV.
        std::memcpy(ctx->iv, iv, size_t(15 - d->L));
        d->iv_set = 1;
    }
    return 1;
}

int aria_ccm_control(EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr) {
    auto* d = data_of<ARIA_CCM_RECORD_DATA>(ctx);
    if (!d) return 0;
    switch (type) {
        case kCtrlInitialise:
            d->tls_aad_len = -1;
            // The defaults are a 7-byte nonce (15 - 8) and a 12-byte tag until the controls change
            // them.
            d->L = 8;
            d->M = 12;
            d->key_set = d->iv_set = d->tag_set = d->len_set = 0;
            return 1;
        case kCtrlGetIvLength:
            if (!ptr) return 0;
            *static_cast<int*>(ptr) = 15 - d->L;
            return 1;
        case kCtrlTlsAad:
            d->tls_aad_len = -1;  // a refused record leaves nothing armed
            if (arg != kTlsAadLength || !ptr) return 0;
            if (!take_tls_aad(ctx, &d->tls_aad_len, ptr, unsigned(d->M))) {
                d->tls_aad_len = -1;
                return 0;
            }
            return d->M;
        case kCtrlSetFixedIv:
            if (arg != 4 || !ptr) return 0;
            // The first 4 nonce bytes stay for the connection; aria_ccm_tls fills the 8 after them
            // from each record.
            std::memcpy(ctx->iv, ptr, 4);
            return 1;
        case kCtrlSetIvLength:
            // Turns a nonce length into L, so 12 becomes 3. The range check below then admits
            // nonces of 7 to 13 bytes.
            arg = 15 - arg;
            [[fallthrough]];
        case kCtrlSetCcmL:
            if (arg < 2 || arg > 8) return 0;
            d->L = arg;
            return 1;
        case kCtrlSetTag:
            // CCM tags have an even length from 4 to 16 bytes.
            if ((arg & 1) || arg < 4 || arg > 16) return 0;
            // An encrypting caller may only choose the length, with a null ptr; a decrypting one
            // may also pass the expected tag.
            if (ctx->encrypt && ptr) return 0;
            if (ptr) {
                std::memcpy(ctx->buf, ptr, size_t(arg));
                d->tag_set = 1;
            }
            d->M = arg;
            return 1;
        case kCtrlGetTag:
            if (!ctx->encrypt || !d->tag_set || !ptr || arg < 0) return 0;
            if (!CRYPTO_ccm128_read_tag(&d->ccm, static_cast<unsigned char*>(ptr), size_t(arg))) return 0;
            // Reading the tag ends the message, so it can be read once and the next message needs
            // a new IV.
            d->tag_set = d->iv_set = d->len_set = 0;
            return 1;
        case kCtrlCopy: {
            auto* dd = copy_target<ARIA_CCM_RECORD_DATA>(ptr);
            if (!dd) return 0;
            if (d->ccm.key == &d->ks) dd->ccm.key = &dd->ks;
            return 1;
        }
        default: return -1;
    }
}

// The nonce and message length of one message, with the tag and length-field
// sizes in force now.
int ccm_start(EVP_CIPHER_CTX* ctx, ARIA_CCM_RECORD_DATA* d, size_t len) {
    // CCM encodes M, L and the message length in its first block, so the full length has to be
    // known before any AAD or payload is processed.
    CRYPTO_ccm128_setup(&d->ccm, unsigned(d->M), unsigned(d->L), &d->ks, kAriaBlock);
    return CRYPTO_ccm128_set_nonce(&d->ccm, ctx->iv, size_t(15 - d->L), len);
}

// Decrypts and checks the tag; the output is wiped on a mismatch.
bool ccm_open_checked(ARIA_CCM_RECORD_DATA* d, const unsigned char* in, unsigned char* out, size_t len,
                      const unsigned char* expected) {
    bool ok = false;
    if (!CRYPTO_ccm128_open(&d->ccm, in, out, len)) {
        // M is at most 16, the limit of the set-tag control, so the tag fits.
        tamzel::SecretBuffer<16> tag;
        ok = CRYPTO_ccm128_read_tag(&d->ccm, tag, size_t(d->M)) &&
             !CRYPTO_compare_fixed_time(&tag, expected, size_t(d->M));
    }
    if (!ok) VARNEL_wipe(out, len);
    return ok;
}

int aria_ccm_tls(EVP_CIPHER_CTX* ctx, ARIA_CCM_RECORD_DATA* d, unsigned char* out, const unsigned char* in,
                 size_t len) {
    const size_t m = size_t(d->M);
    if (out != in || len < kTlsExplicitIv + m) return -1;
    // The first 8 bytes of the AAD, the record's sequence number, serve as the explicit IV. This
    // has to precede the next line, which reads them back through in, the same buffer as out.
    if (ctx->encrypt) std::memcpy(out, ctx->buf, kTlsExplicitIv);
    std::memcpy(ctx->iv + 4, in, kTlsExplicitIv);
    len -= kTlsExplicitIv + m;
    if (ccm_start(ctx, d, len)) return -1;
    CRYPTO_ccm128_absorb_aad(&d->ccm, ctx->buf, size_t(d->tls_aad_len));
    in += kTlsExplicitIv;
    out += kTlsExplicitIv;
    if (ctx->encrypt) {
        if (CRYPTO_ccm128_seal(&d->ccm, in, out, len) || !CRYPTO_ccm128_read_tag(&d->ccm, out + len, m)) return -1;
        return int(len + kTlsExplicitIv + m);
    }
    // The received tag lies right after the payload, outside the len bytes that are wiped on a
    // mismatch.
    return ccm_open_checked(d, in, out, len, in + len) ? int(len) : -1;
}

int aria_ccm_crypt(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    auto* d = data_of<ARIA_CCM_RECORD_DATA>(ctx);
    if (!d || !d->key_set || len > 0x7FFFFFFF) return -1;
    if (d->tls_aad_len >= 0) return aria_ccm_tls(ctx, d, out, in, len);
    // The final call has nothing to do: the payload call has already sealed the data or checked
    // the tag.
    if (!in && out) return 0;
    if (!d->iv_set) return -1;
    if (!out) {
        // With neither buffer, len announces the total message length, which is needed before AAD
        // can be absorbed.
        if (!in) {
            if (ccm_start(ctx, d, len)) return -1;
            d->len_set = 1;
            return int(len);
        }
        if (!d->len_set && len) return -1;
        CRYPTO_ccm128_absorb_aad(&d->ccm, in, len);
        return int(len);
    }
    // The tag is checked in the same call that decrypts, so the expected one has to be set
    // beforehand.
    if (!ctx->encrypt && !d->tag_set) return -1;
    // Without AAD the caller may skip announcing the length; this call's len is then the whole
    // message.
    if (!d->len_set) {
        if (ccm_start(ctx, d, len)) return -1;
        d->len_set = 1;
    }
    if (ctx->encrypt) {
        if (CRYPTO_ccm128_seal(&d->ccm, in, out, len)) return -1;
        d->tag_set = 1;
        return int(len);
    }
    const bool ok = ccm_open_checked(d, in, out, len, ctx->buf);
    // Cleared whether or not the tag matched, so a message is opened in one call and the next
    // needs a new IV and tag.
    d->iv_set = d->tag_set = d->len_set = 0;
    return ok ? int(len) : -1;
}

constexpr unsigned long kGcmFlags = 0x300C76, kCcmFlags = 0x300C77;
constexpr RecordFns kGcmFns{aria_gcm_init_key, aria_gcm_crypt, aria_gcm_release, aria_gcm_ctrl};
// CCM needs no release function, as its state owns no heap memory.
constexpr RecordFns kCcmFns{aria_ccm_init_key, aria_ccm_crypt, nullptr, aria_ccm_control};
constexpr int kGcmData = int(sizeof(ARIA_GCM_RECORD_DATA)), kCcmData = int(sizeof(ARIA_CCM_RECORD_DATA));

// The three key sizes differ only in the identifier and the key length in bytes, such as 24 for
// 192 bits; the functions read the length from ctx->key_len.
constexpr EVP_CIPHER kGcm128 = record(1123, 1, 16, 12, kGcmFlags, kGcmData, kGcmFns);
constexpr EVP_CIPHER kGcm192 = record(1124, 1, 24, 12, kGcmFlags, kGcmData, kGcmFns);
constexpr EVP_CIPHER kGcm256 = record(1125, 1, 32, 12, kGcmFlags, kGcmData, kGcmFns);
constexpr EVP_CIPHER kCcm128 = record(1120, 1, 16, 12, kCcmFlags, kCcmData, kCcmFns);
constexpr EVP_CIPHER kCcm192 = record(1121, 1, 24, 12, kCcmFlags, kCcmData, kCcmFns);
constexpr EVP_CIPHER kCcm256 = record(1122, 1, 32, 12, kCcmFlags, kCcmData, kCcmFns);

}  // namespace

extern "C" {

// The records are static constants, so the pointers stay valid for the life of the program and
// callers do not free them.
const EVP_CIPHER* EVP_builtin_aria_128_gcm(void) { return &kGcm128; }
const EVP_CIPHER* EVP_builtin_aria_192_gcm(void) { return &kGcm192; }
const EVP_CIPHER* EVP_builtin_aria_256_gcm(void) { return &kGcm256; }
const EVP_CIPHER* EVP_builtin_aria_128_ccm(void) { return &kCcm128; }
const EVP_CIPHER* EVP_builtin_aria_192_ccm(void) { return &kCcm192; }
const EVP_CIPHER* EVP_builtin_aria_256_ccm(void) { return &kCcm256; }

}  // extern "C"

TAMZEL_SLOT(EVP_builtin_aria_192_ccm, EVP_builtin_aria_192_ccm);
TAMZEL_SLOT(EVP_builtin_aria_256_gcm, EVP_builtin_aria_256_gcm);
TAMZEL_SLOT(EVP_builtin_aria_256_ccm, EVP_builtin_aria_256_ccm);
TAMZEL_SLOT(EVP_builtin_aria_128_gcm, EVP_builtin_aria_128_gcm);
TAMZEL_SLOT(EVP_builtin_aria_128_ccm, EVP_builtin_aria_128_ccm);
TAMZEL_SLOT(EVP_builtin_aria_192_gcm, EVP_builtin_aria_192_gcm);
