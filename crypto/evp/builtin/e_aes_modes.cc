// The built-in AES records with state of their own: GCM and CCM (with the
// TLS record forms), XTS, OCB, and the key wraps of RFC 3394 and RFC 5649.
#include <cstring>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/evp_builtin_aead.h"
#include "internal/evp_builtin_aes.h"
#include "internal/evp_builtin_cipher.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/evp.h"

namespace {

using namespace tamzel::evp::builtin;
using aead::copy_target;
using aead::repoint;

// Supplies the AES records whose contexts need more than a schedule and a block function, such as
// tag lengths, nonces, partial blocks or a second key. The set-up functions accept key and IV
// together or one at a time, and the control functions handle lengths, tags, initialising and
// copying. Fields such as key_set, iv_set and the XTS key pointers carry that progress between
// calls, and XTS and OCB refuse data until both key and IV are there. GCM and CCM leave most of
// the work to the shared aead helpers and keep the AES part here.
void raise_as(const char* fn, int reason) { VARL_RAISE_AS(fn, ERR_LIB_EVP, reason); }

// ---- GCM ----

int aes_gcm_setup_key(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char* iv, int) {
    auto* d = data_of<AES_GCM_RECORD_DATA>(ctx);
    if (!d) return 0;
    // A call with neither key nor IV succeeds and changes nothing; the other set-ups below do the
    // same.
    if (!key && !iv) return 1;
    if (!key) {
        aead::gcm_iv_set(d, iv);
        return 1;
    }
    const tamzel::aes::Impl& impl = tamzel::aes::select_current();
    // GCM runs the forward cipher in both directions, hence the fixed false for decrypt.
    if (aes_prepare(impl, false, key, ctx->key_len, &d->ks) < 0) {
        raise_aes_setup("aes_gcm_setup_key");
        return 0;
    }
    // Has to follow the key expansion, because GCM derives its hash key by encrypting a zero block
    // under d->ks.
    CRYPTO_gcm128_setup(&d->gcm, &d->ks, impl.encrypt);
    d->ctr = impl.ctr32;
    aead::gcm_key_set(d, iv);
    return 1;
}

int aes_gcm_ctrl(EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr) {
    auto* d = data_of<AES_GCM_RECORD_DATA>(ctx);
    if (!d) return 0;
    if (type != kCtrlTlsAad) return aead::gcm_control(ctx, d, type, arg, ptr, "aes_gcm_ctrl");
    if (arg == aead::kTlsAadLength && ptr) d->tls_enc_records = 0;
    return aead::tls_aad_control(ctx, &d->tls_aad_len, arg, ptr, aead::kGcmTag);
}

// A TLS record in place, counted: no more than 2^64 - 1 under one key.
int aes_gcm_tls_cipher(EVP_CIPHER_CTX* ctx, AES_GCM_RECORD_DATA* d, unsigned char* out, const unsigned char* in,
                       size_t len) {
    // A record is processed in place and must have room for the explicit nonce in front and the
    // tag behind; with TLS's 8 and 16 bytes the least is 24.
    if (out != in || len < aead::kTlsExplicitIv + aead::kGcmTag) return -1;
    if (ctx->encrypt && ++d->tls_enc_records == 0) {
        raise_as("aes_gcm_tls_cipher", EVP_R_TOO_MANY_RECORDS);
        d->iv_set = 0;
        d->tls_aad_len = -1;
        return -1;
    }
    return aead::gcm_tls(ctx, d, out, in, len);
}

// ---- CCM ----

int aes_ccm_setup_key(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char* iv, int) {
    auto* d = data_of<AES_CCM_RECORD_DATA>(ctx);
    if (!d) return 0;
    if (!key && !iv) return 1;
    if (key) {
        const tamzel::aes::Impl& impl = tamzel::aes::select_current();
        if (aes_prepare(impl, false, key, ctx->key_len, &d->ks) < 0) {
            raise_aes_setup("aes_ccm_setup_key");
            return 0;
        }
        // d->M and d->L are read at this point, so controls that change them should come before
        // the key.
        CRYPTO_ccm128_setup(&d->ccm, static_cast<unsigned>(d->M), static_cast<unsigned>(d->L), &d->ks, impl.encrypt);
        d->key_set = 1;
    }
    aead::ccm_iv_set(ctx, d, iv);
    return 1;
}

int aes_ccm_control(EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr) {
    auto* d = data_of<AES_CCM_RECORD_DATA>(ctx);
    if (!d) return 0;
    if (type != kCtrlTlsAad) return aead::ccm_control(ctx, d, type, arg, ptr);
    return aead::tls_aad_control(ctx, &d->tls_aad_len, arg, ptr, d->M);
}

// ---- XTS ----

constexpr size_t kXtsMaxUnit = size_t{1} << 24;

int aes_xts_init_key(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char* iv, int enc) {
    auto* d = data_of<AES_XTS_RECORD_DATA>(ctx);
    if (!d) return 0;
    if (!key && !iv) return 1;
    if (key) {
        // The key is two AES keys end to end: 64 bytes give half = 32, with bytes 0 to 31 for the
        // data and 32 to 63 for the tweak.
        const int half = ctx->key_len / 2;
        // Equal halves undermine XTS, so encryption refuses them, while decryption still accepts
        // them and can read existing data. The comparison takes the same time wherever the halves
        // differ.
        if (enc && !CRYPTO_compare_fixed_time(key, key + half, static_cast<size_t>(half))) {
            raise_as("aes_xts_init_key", EVP_R_XTS_DUPLICATED_KEYS);
            return 0;
        }
        const tamzel::aes::Impl& impl = tamzel::aes::select_current();
        // The data schedule follows the direction. The tweak is encrypted in both, so its schedule
        // is a forward one.
        if (aes_prepare(impl, !enc, key, half, &d->ks1) < 0 || aes_prepare(impl, false, key + half, half, &d->ks2) < 0) {
            raise_aes_setup("aes_xts_init_key");
            return 0;
        }
        d->xts.data_block = enc ? impl.encrypt : impl.decrypt;
        d->xts.tweak_block = impl.encrypt;
        d->stream = enc ? impl.xts_encrypt : impl.xts_decrypt;
        // This pointer doubles as the sign that a key is set, as tweak_key does for the IV;
        // aes_xts_cipher tests both.
        d->xts.data_key = &d->ks1;
    }
    if (iv) {
        d->xts.tweak_key = &d->ks2;
        std::memcpy(ctx->iv, iv, 16);
    }
    return 1;
}

int aes_xts_control(EVP_CIPHER_CTX* ctx, int type, int, void* ptr) {
    auto* d = data_of<AES_XTS_RECORD_DATA>(ctx);
    if (!d) return 0;
    if (type == kCtrlInitialise) {
        d->xts.data_key = d->xts.tweak_key = nullptr;
        return 1;
    }
    // -1 says that the control is unknown, 0 that a known one failed.
    if (type != kCtrlCopy) return -1;
    EVP_CIPHER_CTX* out;
    auto* dd = copy_target<AES_XTS_RECORD_DATA>(ptr, &out);
    // The copied pointers must lead to the new context's own schedules. Left as they were, they
    // would point into the source and dangle once it is freed.
    return dd && repoint(dd->xts.data_key, d->xts.data_key, &d->ks1, &dd->ks1) &&
           repoint(dd->xts.tweak_key, d->xts.tweak_key, &d->ks2, &dd->ks2);
}

// One data unit per call; the working IV is its tweak and is left as it was
// whichever AES set runs.
int aes_xts_cipher(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    auto* d = data_of<AES_XTS_RECORD_DATA>(ctx);
    // XTS needs at least one full block; a length that is not a multiple of 16 is accepted, as
    // ciphertext stealing covers the tail. The result is 1 or 0, not a byte count as in the key
    // wrap and OCB.
    if (!d || !d->xts.data_key || !d->xts.tweak_key || !out || !in || len < 16) return 0;
    // The limit of 2^24 bytes is 2^20 blocks of 16 bytes, the most XTS allows in one data unit.
    if (len > kXtsMaxUnit) {
        raise_as("aes_xts_cipher", EVP_R_XTS_DATA_UNIT_IS_TOO_LARGE);
        return 0;
    }
    if (d->stream) {
        unsigned char tweak[16];
        std::memcpy(tweak, ctx->iv, 16);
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
        // The table implementation is fixed here and again in aes_wrap_cipher. The two have to
        // stay the same, because a schedule fits the block functions of its own implementation.
        if (aes_prepare(tamzel::aes::kTableImpl, !enc, key, ctx->key_len, &d->ks) < 0) {
            raise_aes_setup("aes_wrap_setup_key");
            return 0;
        }
        // A key without an IV drops the IV of an earlier call, so the wrap functions get null
        // instead of a stale value.
        if (!iv) d->iv = nullptr;
    }
    if (iv) {
        const int n = EVP_CIPHER_CTX_iv_length_of(ctx);
        if (n < 0 || n > 16) return 0;
        std::memcpy(ctx->iv, iv, static_cast<size_t>(n));
        d->iv = ctx->iv;
    }
    return 1;
}

int aes_wrap_cipher(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    auto* d = data_of<AES_WRAP_RECORD_DATA>(ctx);
    if (!d) return -1;
    // The plain and padded records share this function and differ in IV length, 8 against 4, which
    // is what selects the padded form.
    const bool pad = EVP_CIPHER_CTX_iv_length_of(ctx) == 4;
    const int enc = ctx->encrypt;
    if (!in) return 0;
    // The upper bound leaves room in an int for the extra 8 bytes: 0x7FFFFFF0 + 8 is 0x7FFFFFF8.
    if (!len || len > 0x7FFFFFF0) return -1;
    // Wrapped data is an 8-byte check block plus at least 8 bytes of content, in multiples of 8.
    if (!enc && (len < 16 || (len & 7))) return -1;
    if (!pad && (len & 7)) return -1;
    if (varl_buffers_partially_overlap(out, in, static_cast<int>(len))) {
        raise_as("aes_wrap_cipher", EVP_R_PARTIALLY_OVERLAPPING_BUFFERS);
        return 0;
    }
    // A null out asks for the size. Padded wrapping of 20 bytes answers 24 + 8 = 32; unwrapping 40
    // bytes answers 32, which for the padded form is an upper bound.
    if (!out) {
        if (!enc) return static_cast<int>(len - 8);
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
    // The wrap functions return 0 on failure, a failed integrity check included, and this becomes
    // -1.
    return r ? static_cast<int>(r) : -1;
}

// ---- OCB ----

int ocb_set_nonce(AES_OCB_RECORD_DATA* d, const unsigned char* iv) {
    d->data_buf_len = d->aad_buf_len = 0;
    // OCB works the tag length into the nonce block, so a tag length has to be set before the
    // nonce.
    return CRYPTO_ocb128_set_nonce(&d->ocb, iv, static_cast<size_t>(d->ivlen), static_cast<size_t>(d->taglen));
}

int aes_ocb_setup_key(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char* iv, int) {
    auto* d = data_of<AES_OCB_RECORD_DATA>(ctx);
    if (!d) return 0;
    if (!key && !iv) return 1;
    if (key) {
        const tamzel::aes::Impl& impl = tamzel::aes::select_current();
        // Both schedules are built whatever the direction: OCB decrypts data with the inverse
        // cipher but makes offsets and hashes additional data with the forward one.
        if (aes_prepare(impl, false, key, ctx->key_len, &d->ksenc) < 0 ||
            aes_prepare(impl, true, key, ctx->key_len, &d->ksdec) < 0) {
            raise_aes_setup("aes_ocb_setup_key");
            return 0;
        }
        CRYPTO_ocb128_wipe(&d->ocb);  // the table of an earlier key
        if (!CRYPTO_ocb128_init(&d->ocb, &d->ksenc, &d->ksdec, impl.encrypt, impl.decrypt, nullptr)) return 0;
        // An IV that came before the key was parked in d->iv; it takes effect now that there is a
        // key to process it with.
        if (!iv && d->iv_set && d->iv) iv = d->iv;
        if (iv) {
            if (ocb_set_nonce(d, iv) != 1) return 0;
            d->iv_set = 1;
        }
        d->key_set = 1;
        return 1;
    }
    // With a key in place the nonce is processed at once; without one it is stored for the later
    // key call.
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
            // Points at the context's own buffer, which is why the copy control has to set it
            // again.
            d->iv = ctx->iv;
            d->taglen = 16;
            d->data_buf_len = d->aad_buf_len = 0;
            return 1;
        case kCtrlGetIvLength:
            if (!ptr) return 0;
            *static_cast<int*>(ptr) = d->ivlen;
            return 1;
        case kCtrlSetIvLength:
            if (arg <= 0 || arg > 15) return 0;
            d->ivlen = arg;
            return 1;
        case kCtrlSetTag:
            // One control has two uses: without a pointer it sets the tag length; with one it
            // supplies the expected tag, which is accepted just for decryption and must have the
            // length already set.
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
            dd->iv = out->iv;
            // The OCB state works with the key schedules, so the copy is given the target's own
            // ones.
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
        // Data and additional data have a buffer each, so partial blocks of both can wait at the
        // same time and the two kinds of call may be mixed.
        unsigned char* buf = out ? d->data_buf : d->aad_buf;
        int* buf_len = out ? &d->data_buf_len : &d->aad_buf_len;
        // Output lags the input by the buffered bytes: with 5 waiting, the first byte of in ends
        // up at out + 5, and that is the position to compare.
        if (out && varl_buffers_partially_overlap(out + *buf_len, in, static_cast<int>(len))) {
            raise_as("aes_ocb_cipher", EVP_R_PARTIALLY_OVERLAPPING_BUFFERS);
            return 0;
        }
        size_t written = 0;
        if (*buf_len > 0) {
            // With 5 bytes buffered the room is 11, so 8 more bytes bring the buffer to 13 and the
            // call returns 0.
            const size_t room = 16 - static_cast<size_t>(*buf_len);
            if (len < room) {
                std::memcpy(buf + *buf_len, in, len);
                *buf_len += static_cast<int>(len);
                return 0;
            }
            std::memcpy(buf + *buf_len, in, room);
            in += room;
            len -= room;
            if (!ocb_blocks(ctx, d, buf, out, 16)) return -1;
            if (out) out += 16;
            written = 16;
            *buf_len = 0;
        }
        // If 30 bytes arrive with 5 buffered, 11 complete the buffered block and 19 are left:
        // whole is 16, tail is 3, and the call returns 32.
        const size_t tail = len % 16, whole = len - tail;
        if (whole) {
            if (!ocb_blocks(ctx, d, in, out, whole)) return -1;
            written += whole;
            in += whole;
        }
        if (tail) {
            std::memcpy(buf, in, tail);
            *buf_len = static_cast<int>(tail);
        }
        return static_cast<int>(written);
    }
    int written = 0;
    if (d->data_buf_len > 0) {
        // A short block ends the data in OCB, so it has to wait for this closing call, when no
        // more input follows.
        if (!out || !ocb_blocks(ctx, d, d->data_buf, out, static_cast<size_t>(d->data_buf_len))) return -1;
        written = d->data_buf_len;
        d->data_buf_len = 0;
    }
    if (d->aad_buf_len > 0) {
        if (!ocb_blocks(ctx, d, d->aad_buf, nullptr, static_cast<size_t>(d->aad_buf_len))) return -1;
        d->aad_buf_len = 0;
    }
    if (!ctx->encrypt) {
        // Decryption checks against the tag given by control and fails on a mismatch, so output
        // already handed out should not be relied on before this succeeds. Encryption stores 16
        // bytes, of which the get-tag control gives out taglen.
        if (d->taglen < 0 || CRYPTO_ocb128_finalize(&d->ocb, d->tag, static_cast<size_t>(d->taglen)) != 0) return -1;
    } else if (CRYPTO_ocb128_export_tag(&d->ocb, d->tag, 16) != 1) {
        return -1;
    }
    // Forces a fresh nonce before the next message; reusing one under the same key breaks OCB.
    d->iv_set = 0;
    return written;
}

int aes_ocb_release(EVP_CIPHER_CTX* ctx) {
    auto* d = data_of<AES_OCB_RECORD_DATA>(ctx);
    if (d) CRYPTO_ocb128_wipe(&d->ocb);
    return 1;
}

// ---- the records ----

constexpr unsigned long kGcmFlags = 0x300C76, kCcmFlags = 0x300C77, kXtsFlags = 0x10471, kWrapFlags = 0x110032,
                        kOcbFlags = 0x310C73;

constexpr RecordFns kGcmFns{aes_gcm_setup_key, aead::gcm_crypt<AES_GCM_RECORD_DATA, aes_gcm_tls_cipher>,
                            aead::gcm_release<AES_GCM_RECORD_DATA>, aes_gcm_ctrl};
// The null stands for the release step, which the CCM and XTS records do without.
constexpr RecordFns kCcmFns{aes_ccm_setup_key, aead::ccm_crypt<AES_CCM_RECORD_DATA>, nullptr, aes_ccm_control};
constexpr RecordFns kXtsFns{aes_xts_init_key, aes_xts_cipher, nullptr, aes_xts_control};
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
constexpr EVP_CIPHER kXts128 = record(913, 1, 32, 16, kXtsFlags, kXtsData, kXtsFns);
constexpr EVP_CIPHER kXts256 = record(914, 1, 64, 16, kXtsFlags, kXtsData, kXtsFns);
constexpr EVP_CIPHER kWrap128 = record(788, 8, 16, 8, kWrapFlags, kWrapData, kWrapFns);
constexpr EVP_CIPHER kWrap192 = record(789, 8, 24, 8, kWrapFlags, kWrapData, kWrapFns);
constexpr EVP_CIPHER kWrap256 = record(790, 8, 32, 8, kWrapFlags, kWrapData, kWrapFns);
// Apart from the NID, the IV size of 4 is all that sets these records apart from the plain wraps.
constexpr EVP_CIPHER kWrapPad128 = record(897, 8, 16, 4, kWrapFlags, kWrapData, kWrapFns);
constexpr EVP_CIPHER kWrapPad192 = record(900, 8, 24, 4, kWrapFlags, kWrapData, kWrapFns);
constexpr EVP_CIPHER kWrapPad256 = record(903, 8, 32, 4, kWrapFlags, kWrapData, kWrapFns);
// The IV size of 12 is the starting nonce length, which aes_ocb_control copies into ivlen and can
// change afterwards.
constexpr EVP_CIPHER kOcb128 = record(958, 16, 16, 12, kOcbFlags, kOcbData, kOcbFns);
constexpr EVP_CIPHER kOcb192 = record(959, 16, 24, 12, kOcbFlags, kOcbData, kOcbFns);
constexpr EVP_CIPHER kOcb256 = record(960, 16, 32, 12, kOcbFlags, kOcbData, kOcbFns);

}  // namespace

extern "C" {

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
