// AES-OCB (RFC 7253): streaming over the whole-block mode with separate
// partial-block buffers for data and associated data, a nonce loaded at the
// first update, and the tag through "tag" and "taglen".
#include <cstring>

#include "internal/aes.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/prov_ciphercommon.h"
#include "internal/prov_tables.h"

namespace {

using namespace tamzel::prov;

// Runs AES-OCB as a stream: init stores direction, nonce and key, updates pass on whole 16-byte
// blocks and hold the rest, and the final call flushes both buffers and makes or checks the tag.
// The nonce reaches the mode only at the first update or final call, because the tag length is fed
// in with it and parameters may still change that. These states track it: none given, held in the
// context, loaded into the mode, and finished after a successful final, which blocks further
// updates until init brings another nonce.
enum : uint32_t { kNoNonce = 0, kNonceHeld = 1, kNonceLoaded = 2, kFinished = 3 };

// The base must stay the first member, because the generic helpers and ocb_initkey cast between a
// pointer to it and one to the whole state. The tag length is at most 16, the size of the tag
// field, and each buffer holds fewer than 16 bytes between updates. Data and associated data are
// buffered apart so that calls of the two kinds may alternate.
struct OCB_CIPHER_STATE {
    VARL_CIPHER_GENERIC_CTX base;
    AES_SCHED ksenc;
    AES_SCHED ksdec;
    OCB128_STATE ocb;
    uint32_t iv_state;
    unsigned int key_set : 1;
    uint32_t taglen;
    uint32_t data_buf_len;
    uint32_t aad_buf_len;
    unsigned char tag[16];
    unsigned char data_buf[16];
    unsigned char aad_buf[16];
};

constexpr unsigned int kOcbMode = 0x10003;
constexpr uint64_t kFlags = VARL_CIPHER_FLAG_AEAD | VARL_CIPHER_FLAG_CUSTOM_IV;

OCB_CIPHER_STATE* as_ocb(void* v) { return static_cast<OCB_CIPHER_STATE*>(v); }
void raise(const char* fn, int reason) { VARL_RAISE_AS(fn, ERR_LIB_PROV, reason); }

// Reached through the init entry of kOcbHw. The wipe comes first because a context can be keyed
// again while the mode still holds what it derived from the earlier key. Both schedules are built
// whatever the direction: OCB decrypts data blocks with the inverse cipher but uses the forward
// one for the nonce, the associated data and the tag.
int ocb_initkey(VARL_CIPHER_GENERIC_CTX* ctx, const unsigned char* key, size_t keylen) {
    OCB_CIPHER_STATE* o = as_ocb(ctx);
    CRYPTO_ocb128_wipe(&o->ocb);
    const tamzel::aes::Impl& aes = tamzel::aes::select_current();
    const int bits = static_cast<int>(keylen * 8);
    if (aes.prepare_encrypt(key, bits, &o->ksenc) != 0 || aes.prepare_decrypt(key, bits, &o->ksdec) != 0) return 0;
    if (!CRYPTO_ocb128_init(&o->ocb, &o->ksenc, &o->ksdec, aes.encrypt, aes.decrypt, nullptr)) return 0;
    o->key_set = 1;
    return 1;
}

constexpr VARL_CIPHER_HW_TABLE kOcbHw{ocb_initkey, nullptr, nullptr};

int aes_ocb_set_ctx_params(void* vctx, const VARL_PARAM* params) {
    OCB_CIPHER_STATE* o = as_ocb(vctx);
    if (!params) return 1;
    const VARL_PARAM* p;
    // A tag record without data sets the tag length, one with data supplies the expected tag. For
    // a 12-byte tag the caller first sends size 12 with null data, then the 12 bytes themselves.
    // The second form is taken only when decrypting and only at exactly the set length, which also
    // keeps the copy inside the 16-byte field.
    if ((p = VARL_PARAM_find_const(params, "tag"))) {
        if (p->data_type != VARL_PARAM_OCTET_STRING) {
            raise("aes_ocb_set_ctx_params", PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        if (!p->data) {
            if (p->data_size > 16) return 0;
            o->taglen = static_cast<uint32_t>(p->data_size);
        } else {
            if (p->data_size != o->taglen || o->base.enc) return 0;
            std::memcpy(o->tag, p->data, p->data_size);
        }
    }
    if ((p = VARL_PARAM_find_const(params, "ivlen"))) {
        size_t sz = 0;
        if (!VARL_PARAM_read_size(p, &sz)) {
            raise("aes_ocb_set_ctx_params", PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        // An OCB nonce has 1 to 15 bytes, because it shares one 16-byte block with the encoded tag
        // length and a marker bit.
        if (sz < 1 || sz > 15) return 0;
        o->base.ivlen = sz;
    }
    if ((p = VARL_PARAM_find_const(params, "keylen"))) {
        size_t keylen = 0;
        if (!VARL_PARAM_read_size(p, &keylen)) {
            raise("aes_ocb_set_ctx_params", PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        // The key length is fixed by the cipher, so this record can only confirm it.
        if (keylen != o->base.keylen) {
            raise("aes_ocb_set_ctx_params", PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
    }
    return 1;
}

int aes_ocb_init(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
                 const VARL_PARAM* params, int enc) {
    OCB_CIPHER_STATE* o = as_ocb(vctx);
    VARL_CIPHER_GENERIC_CTX* ctx = &o->base;
    if (!varl_prov_available()) return 0;
    // Bytes held from an unfinished message are dropped here, otherwise they would lead the next
    // one.
    o->aad_buf_len = 0;
    o->data_buf_len = 0;
    ctx->enc = enc ? 1 : 0;
    // Without an iv the nonce state stays as it was, so after a finished message an init that
    // brings no iv cannot start another.
    if (iv) {
        if (ivlen != ctx->ivlen) {
            if (ivlen < 1 || ivlen > 15) {
                raise("aes_ocb_init", PROV_R_INVALID_IV_LENGTH);
                return 0;
            }
            ctx->ivlen = ivlen;
        }
        if (!varl_cipher_generic_initiv(ctx, iv, ivlen)) return 0;
        o->iv_state = kNonceHeld;
    }
    if (key) {
        if (keylen != ctx->keylen) {
            raise("aes_ocb_init", PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
        if (!tamzel::call(ctx->hw->init, ctx, key, keylen)) return 0;
    }
    // Parameters come last so that a tag record among them is judged by the direction set above.
    return aes_ocb_set_ctx_params(o, params);
}

int aes_ocb_einit(void* v, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
                  const VARL_PARAM* params) {
    return aes_ocb_init(v, key, keylen, iv, ivlen, params, 1);
}
int aes_ocb_dinit(void* v, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
                  const VARL_PARAM* params) {
    return aes_ocb_init(v, key, keylen, iv, ivlen, params, 0);
}

// Gate for the update and final calls: it wants a key and a nonce that no final call has used up.
// Loading once per nonce keeps the mode's running state intact across updates, and calling it from
// the final step too lets a message without any update still get its tag.
bool load_nonce(OCB_CIPHER_STATE* o) {
    if (!o->key_set || o->iv_state == kNoNonce || o->iv_state == kFinished) return false;
    if (o->iv_state == kNonceHeld) {
        if (CRYPTO_ocb128_set_nonce(&o->ocb, o->base.iv, o->base.ivlen, o->taglen) != 1) return false;
        o->iv_state = kNonceLoaded;
    }
    return true;
}

bool data_step(OCB_CIPHER_STATE* o, const unsigned char* in, unsigned char* out, size_t len) {
    return (o->base.enc ? CRYPTO_ocb128_seal(&o->ocb, in, out, len) : CRYPTO_ocb128_open(&o->ocb, in, out, len)) ==
           1;
}
// The unused output pointer gives this the same type as data_step, so the update can pick either
// one through a single variable.
bool aad_step(OCB_CIPHER_STATE* o, const unsigned char* in, unsigned char*, size_t len) {
    return CRYPTO_ocb128_absorb_aad(&o->ocb, in, len) == 1;
}

// A null out marks the input as associated data. The mode takes a short block only at the end of
// its stream, so multiples of 16 are passed on and the rest waits. Output can therefore exceed the
// input: with 5 bytes held and 30 new ones, 32 are written and 3 are kept.
int aes_ocb_block_update_internal(void* vctx, unsigned char* out, size_t* outl, size_t outsize,
                                  const unsigned char* in, size_t inl) {
    constexpr const char* fn = "aes_ocb_block_update_internal";
    OCB_CIPHER_STATE* o = as_ocb(vctx);
    if (!load_nonce(o)) return 0;
    // Tested after the nonce load, so that even an empty update fails when the key or nonce is not
    // there.
    if (inl == 0) {
        *outl = 0;
        return 1;
    }
    const bool data = out != nullptr;
    unsigned char* buf = data ? o->data_buf : o->aad_buf;
    uint32_t* buflen = data ? &o->data_buf_len : &o->aad_buf_len;
    auto step = data ? data_step : aad_step;
    // With nothing held, 37 input bytes give 32 to process straight from the input and 5 to keep.
    // With bytes held, the fill takes input first and the count of whole blocks is that of the
    // remainder.
    size_t nextblocks = inl & ~size_t{15}, written = 0, bl = *buflen;
    if (bl != 0) nextblocks = varl_cipher_fill_block(buf, &bl, 16, &in, &inl);
    // The count reaches 16 only when the fill completed the block; a fill that falls short leaves
    // the bytes for a later call.
    if (bl == 16) {
        if (outsize < 16) {
            raise(fn, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
            return 0;
        }
        if (!step(o, buf, out, 16)) {
            raise(fn, PROV_R_CIPHER_OPERATION_FAILED);
            return 0;
        }
        bl = 0;
        // For associated data the output pointer is null and must not be advanced.
        if (data) out += 16;
        written = 16;
    }
    if (nextblocks > 0) {
        if (outsize < written + nextblocks) {
            raise(fn, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
            return 0;
        }
        if (!step(o, in, out, nextblocks)) {
            raise(fn, PROV_R_CIPHER_OPERATION_FAILED);
            return 0;
        }
        written += nextblocks;
        in += nextblocks;
        inl -= nextblocks;
    }
    // Fewer than 16 input bytes are left at this point. The stored buffer length is written only
    // after this succeeds, as the steps above worked on a copy of it.
    if (!varl_cipher_trailingdata(buf, &bl, 16, &in, &inl)) return 0;
    *buflen = static_cast<uint32_t>(bl);
    *outl = written;
    return 1;
}

// Flushes the partial data block, then the partial associated data, and handles the tag last
// because it depends on both. When decrypting, the updates have already written plaintext, so the
// caller must hold that back until this returns 1.
int aes_ocb_final(void* vctx, unsigned char* out, size_t* outl, size_t outsize) {
    OCB_CIPHER_STATE* o = as_ocb(vctx);
    if (!varl_prov_available() || !load_nonce(o)) return 0;
    *outl = 0;
    if (o->data_buf_len > 0) {
        // The pending partial block must fit the room given.
        if (!out || outsize < o->data_buf_len) {
            raise("aes_ocb_final", PROV_R_OUTPUT_BUFFER_TOO_SMALL);
            return 0;
        }
        if (!data_step(o, o->data_buf, out, o->data_buf_len)) return 0;
        *outl = o->data_buf_len;
        o->data_buf_len = 0;
    }
    if (o->aad_buf_len > 0) {
        if (!aad_step(o, o->aad_buf, nullptr, o->aad_buf_len)) return 0;
        o->aad_buf_len = 0;
    }
    if (o->base.enc) {
        // The two tag calls report differently: the export succeeds with a positive result, the
        // check below with 0.
        if (CRYPTO_ocb128_export_tag(&o->ocb, o->tag, o->taglen) <= 0) return 0;
    } else {
        // A tag length of 0 would leave nothing to compare, so decryption refuses it.
        if (o->taglen == 0 || CRYPTO_ocb128_finalize(&o->ocb, o->tag, o->taglen) != 0) return 0;
    }
    o->iv_state = kFinished;
    return 1;
}

int aes_ocb_cipher(void* vctx, unsigned char* out, size_t* outl, size_t outsize, const unsigned char* in,
                   size_t inl) {
    OCB_CIPHER_STATE* o = as_ocb(vctx);
    if (!varl_prov_available()) return 0;
    if (outsize < inl) {
        raise("aes_ocb_cipher", PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    if (!o->key_set || !data_step(o, in, out, inl)) {
        raise("aes_ocb_cipher", PROV_R_CIPHER_OPERATION_FAILED);
        return 0;
    }
    *outl = inl;
    return 1;
}

// Returns -1 when it has raised its own error, 0 when the parameter write failed and the caller
// still has to raise one, and another value on success.
int write_iv(VARL_PARAM* p, const unsigned char* iv, size_t len) {
    if (p->data_type == VARL_PARAM_OCTET_PTR) return VARL_PARAM_write_octet_ref(p, iv, len);
    if (p->data_size < len) {
        raise("aes_ocb_get_ctx_params", PROV_R_INVALID_IV_LENGTH);
        return -1;
    }
    return VARL_PARAM_write_octets(p, iv, len);
}

int aes_ocb_get_ctx_params(void* vctx, VARL_PARAM* params) {
    constexpr const char* fn = "aes_ocb_get_ctx_params";
    OCB_CIPHER_STATE* o = as_ocb(vctx);
    VARL_PARAM* p;
    auto fail = [&] {
        raise(fn, PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    };
    if ((p = VARL_PARAM_find(params, "ivlen")) && !VARL_PARAM_write_size(p, o->base.ivlen)) return fail();
    if ((p = VARL_PARAM_find(params, "keylen")) && !VARL_PARAM_write_size(p, o->base.keylen)) return fail();
    if ((p = VARL_PARAM_find(params, "taglen")) && !VARL_PARAM_write_size(p, o->taglen)) return fail();
    for (auto [key, iv] : {std::pair{"iv", o->base.oiv}, std::pair{"updated-iv", o->base.iv}}) {
        if (!(p = VARL_PARAM_find(params, key))) continue;
        const int r = write_iv(p, iv, o->base.ivlen);
        if (r < 0) return 0;
        if (r == 0) return fail();
    }
    if ((p = VARL_PARAM_find(params, "tag"))) {
        if (p->data_type != VARL_PARAM_OCTET_STRING) {
            raise(fn, PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        // A tag can be read only from an encrypting context, as the field otherwise holds the
        // caller's expected tag, and the record must have exactly the set tag length.
        if (!o->base.enc || p->data_size != o->taglen) {
            raise(fn, PROV_R_INVALID_TAG_LENGTH);
            return 0;
        }
        if (!VARL_PARAM_write_octets(p, o->tag, o->taglen)) return fail();
    }
    return 1;
}

void aes_ocb_freectx(void* vctx) {
    if (!vctx) return;
    // The mode state is wiped while its pointers can still be read; the last call clears the
    // block, key schedules included, before freeing it.
    CRYPTO_ocb128_wipe(&as_ocb(vctx)->ocb);
    varl_cipher_generic_drop_tls_mac(static_cast<VARL_CIPHER_GENERIC_CTX*>(vctx));
    VARL_clear_free(vctx, sizeof(OCB_CIPHER_STATE));
}

void* aes_ocb_dupctx(void* vctx) {
    if (!varl_prov_available()) return nullptr;
    OCB_CIPHER_STATE* src = as_ocb(vctx);
    auto* dst = static_cast<OCB_CIPHER_STATE*>(VARL_malloc(sizeof(OCB_CIPHER_STATE)));
    if (!dst) {
        VARL_RAISE_AS("aes_ocb_dupctx", ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // The byte copy also duplicates pointers that belong to the source. The two resets keep a
    // later free of the copy away from the source's memory, and the mode state is then copied once
    // more with the addresses of the new context's own key schedules, so that it does not depend
    // on the source staying alive.
    std::memcpy(dst, src, sizeof(*dst));
    dst->base.tlsmac = nullptr;
    dst->base.alloced = 0;
    if (!CRYPTO_ocb128_copy_ctx(&dst->ocb, &src->ocb, &dst->ksenc, &dst->ksdec)) {
        // After a failed copy this pointer may still be the source's, so it is dropped before the
        // block is freed.
        dst->ocb.l = nullptr;
        VARL_clear_free(dst, sizeof(*dst));
        return nullptr;
    }
    return dst;
}

const VARL_PARAM kOcbGettable[] = {
    {"keylen", VARL_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {"ivlen", VARL_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {"taglen", VARL_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {"iv", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"updated-iv", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"tag", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
const VARL_PARAM kOcbSettable[] = {
    {"keylen", VARL_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {"ivlen", VARL_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {"tag", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
const VARL_PARAM* aes_ocb_gettable(void*, void*) { return kOcbGettable; }
const VARL_PARAM* aes_ocb_settable(void*, void*) { return kOcbSettable; }

template <size_t KBits>
struct Ocb {
    static void* newctx(void*) {
        if (!varl_prov_available()) return nullptr;
        auto* o = static_cast<OCB_CIPHER_STATE*>(VARL_zalloc(sizeof(OCB_CIPHER_STATE)));
        if (!o) return nullptr;
        // Sizes are given in bits: a 128-bit block and a 96-bit nonce, that is 12 bytes until init
        // or an ivlen record says otherwise. The tag starts at its full 16 bytes.
        varl_cipher_generic_setup(&o->base, KBits, 128, 96, kOcbMode, kFlags, &kOcbHw, nullptr);
        o->taglen = 16;
        return o;
    }
    static int get_params(VARL_PARAM* params) {
        return varl_cipher_generic_get_params(params, kOcbMode, kFlags, KBits, 128, 96);
    }
};

}  // namespace

// The table stores functions of different signatures under one pointer type; the number beside
// each tells the caller which signature to cast back to.
#define FN(f) reinterpret_cast<void (*)(void)>(f)
#define VARL_DEFINE_OCB(id, kbits)                                         \
    const VARL_DISPATCH_ENTRY varl_##id##_functions[] = {                  \
        {kCipherNewCtx, FN(&Ocb<kbits>::newctx)},                          \
        {kCipherEncryptInit, FN(&aes_ocb_einit)},                          \
        {kCipherDecryptInit, FN(&aes_ocb_dinit)},                          \
        {kCipherUpdate, FN(&aes_ocb_block_update_internal)},               \
        {kCipherFinal, FN(&aes_ocb_final)},                                \
        {kCipherOneShot, FN(&aes_ocb_cipher)},                             \
        {kCipherFreeCtx, FN(&aes_ocb_freectx)},                            \
        {kCipherDupCtx, FN(&aes_ocb_dupctx)},                              \
        {kCipherGetParams, FN(&Ocb<kbits>::get_params)},                   \
        {kCipherGetCtxParams, FN(&aes_ocb_get_ctx_params)},                \
        {kCipherSetCtxParams, FN(&aes_ocb_set_ctx_params)},                \
        {kCipherGettableParams, FN(&varl_cipher_generic_param_list)},      \
        {kCipherGettableCtxParams, FN(&aes_ocb_gettable)},                 \
        {kCipherSettableCtxParams, FN(&aes_ocb_settable)},                 \
        {0, nullptr},                                                      \
    };

extern "C" {
VARL_DEFINE_OCB(aes256ocb, 256)
VARL_DEFINE_OCB(aes192ocb, 192)
VARL_DEFINE_OCB(aes128ocb, 128)
}
