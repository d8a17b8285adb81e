// The generic provider cipher operations: init, block and stream updates
// and finals, the one-shot call, parameters, and the TLS record path of
// the CBC ciphers.
#include "internal/prov_ciphercommon.h"

#include <cstring>

#include "internal/call.h"
#include "internal/constant_time.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/ssl_record.h"

namespace {

using tamzel::prov::needs_decrypt_schedule;

void raise_as(const char* fn, int reason) { VARL_RAISE_AS(fn, ERR_LIB_PROV, reason); }

VARL_CIPHER_GENERIC_CTX* as_ctx(void* v) { return static_cast<VARL_CIPHER_GENERIC_CTX*>(v); }

// A schedule built for the other direction of ECB or CBC does not serve.
bool key_ready(const VARL_CIPHER_GENERIC_CTX* ctx) {
    // An init that changes direction without a new key leaves key_decrypts as it was, so the
    // comparison fails for ECB and CBC until a key is set again.
    return ctx->key_set && ctx->key_decrypts == static_cast<unsigned>(needs_decrypt_schedule(ctx));
}

int init_internal(VARL_CIPHER_GENERIC_CTX* ctx, const unsigned char* key, size_t keylen, const unsigned char* iv,
                  size_t ivlen, const VARL_PARAM* params, int enc) {
    // Leftovers of the previous message are dropped before anything can fail, so they cannot leak
    // into the next one.
    ctx->num = 0;
    ctx->bufsz = 0;
    ctx->updated = 0;
    ctx->enc = enc ? 1 : 0;
    if (!varl_prov_available()) return 0;
    if (iv && ctx->mode != VARL_CIPHER_MODE_ECB) {
        if (!varl_cipher_generic_initiv(ctx, iv, ivlen)) return 0;
    }
    // Without a new IV the message restarts from the caller's last one, because ctx->iv has been
    // advanced by earlier data.
    if (!iv && ctx->iv_set && (ctx->mode == VARL_CIPHER_MODE_CBC || ctx->mode == VARL_CIPHER_MODE_CFB ||
                               ctx->mode == VARL_CIPHER_MODE_OFB))
        std::memcpy(ctx->iv, ctx->oiv, ctx->ivlen);
    if (key) {
        if (ctx->variable_keylength) {
            // A variable-length cipher takes the length given with the key, which replaces one set
            // earlier through "keylen".
            ctx->keylen = keylen;
        } else if (keylen != ctx->keylen) {
            raise_as("cipher_generic_init_internal", PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
        // Cleared before the set-up, so that a failure halfway leaves a context that refuses to
        // cipher and not one with a half-built schedule.
        ctx->key_set = 0;
        if (!tamzel::call(ctx->hw->init, ctx, key, ctx->keylen)) return 0;
        ctx->key_set = 1;
        ctx->key_decrypts = needs_decrypt_schedule(ctx) ? 1 : 0;
    }
    // Parameters come last: a "num" passed to init must not be wiped by the reset at the top.
    return varl_cipher_generic_set_ctx_params(ctx, params);
}

// The TLS record path: one whole record, in place.
int tls_block_update(VARL_CIPHER_GENERIC_CTX* ctx, unsigned char* out, size_t* outl, size_t outsize,
                     const unsigned char* in, size_t inl) {
    constexpr const char* fn = "varl_cipher_generic_block_update";
    const size_t blksz = ctx->blocksize;
    // Padding is written behind the data in the same buffer, hence the demand for in-place
    // operation.
    if (!in || in != out || outsize < inl || !ctx->pad) {
        raise_as(fn, PROV_R_CIPHER_OPERATION_FAILED);
        return 0;
    }
    if (ctx->enc) {
        // Between 1 and blksz bytes are added, a whole block when the data is already aligned. For
        // inl = 37 and 16-byte blocks, padnum is 16 - 5 = 11, padval is 10 and the record grows to
        // 48 bytes.
        const size_t padnum = blksz - (inl % blksz);
        if (outsize < inl + padnum || padnum > 256) {
            raise_as(fn, PROV_R_CIPHER_OPERATION_FAILED);
            return 0;
        }
        const auto padval = static_cast<unsigned char>(padnum - 1);
        // For this version just the last byte carries the padding length and the bytes before it
        // are zeroed; the other versions fill the whole padding with the length value.
        if (ctx->tlsversion == 0x0300) {
            std::memset(out + inl, 0, padnum - 1);
            out[inl + padnum - 1] = padval;
        } else {
            std::memset(out + inl, padval, padnum);
        }
        inl += padnum;
    }
    if (inl % blksz != 0 || !tamzel::call(ctx->hw->cipher, ctx, out, in, inl)) {
        raise_as(fn, PROV_R_CIPHER_OPERATION_FAILED);
        return 0;
    }
    // The MAC kept from the previous record is released before the unpadding below stores a new
    // one, otherwise an allocated copy would be lost.
    varl_cipher_generic_drop_tls_mac(ctx);
    *outl = inl;
    // On decryption outl shrinks to the data without padding and MAC. A failure is reported with
    // the same reason as the other errors here.
    if (!ctx->enc && !varl_cipher_tls_record_unpad(ctx->libctx, ctx->tlsversion, out, outl, blksz, &ctx->tlsmac,
                                                   &ctx->alloced, ctx->tlsmacsize, 0)) {
        raise_as(fn, PROV_R_CIPHER_OPERATION_FAILED);
        return 0;
    }
    return 1;
}

// The type of the caller's parameter decides the form: an octet pointer takes the reference
// writer, other types the octet writer.
int write_octets_or_ref(VARL_PARAM* p, const unsigned char* v, size_t len) {
    if (p->data_type == VARL_PARAM_OCTET_PTR) return VARL_PARAM_write_octet_ref(p, v, len);
    return VARL_PARAM_write_octets(p, v, len);
}

#define P_UINT(k) {k, VARL_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0}
#define P_INT(k) {k, VARL_PARAM_INTEGER, nullptr, sizeof(int), 0}
#define P_OCT(k) {k, VARL_PARAM_OCTET_STRING, nullptr, 0, 0}
#define P_OPTR(k) {k, VARL_PARAM_OCTET_PTR, nullptr, 0, 0}
// The null key marks the end of a list, so each array built from these macros must finish with it.
#define P_END {nullptr, 0, nullptr, 0, 0}

const VARL_PARAM kGenericParams[] = {
    P_UINT("mode"), P_UINT("keylen"), P_UINT("ivlen"), P_UINT("blocksize"), P_INT("aead"), P_INT("custom-iv"),
    P_INT("cts"),   P_INT("tls-multi"), P_INT("has-randkey"), P_END,
};
const VARL_PARAM kReadableCtx[] = {
    P_UINT("keylen"), P_UINT("ivlen"), P_UINT("padding"), P_UINT("num"), P_OCT("iv"), P_OCT("updated-iv"),
    P_OPTR("tls-mac"), P_END,
};
const VARL_PARAM kWritableCtx[] = {
    P_UINT("padding"), P_UINT("num"), P_UINT("use-bits"), P_UINT("tls-version"), P_UINT("tls-mac-size"), P_END,
};
// Ciphers with a variable key length offer "keylen" but not the use-bits and TLS keys of the list
// above.
const VARL_PARAM kVarKeylenWritableCtx[] = {P_UINT("padding"), P_UINT("num"), P_UINT("keylen"), P_END};

}  // namespace

extern "C" {

// Sizes come in bits and are stored in bytes, so 128 becomes 16. Flags are only ever switched on
// and nothing else is cleared, so the caller must supply a zeroed context. Padding starts enabled.
void varl_cipher_generic_setup(VARL_CIPHER_GENERIC_CTX* ctx, size_t kbits, size_t blkbits, size_t ivbits,
                               unsigned int mode, uint64_t flags, const VARL_CIPHER_HW_TABLE* hw, void* provctx) {
    if (flags & VARL_CIPHER_FLAG_INVERSE_CIPHER) ctx->inverse_cipher = 1;
    if (flags & VARL_CIPHER_FLAG_VARIABLE_LENGTH) ctx->variable_keylength = 1;
    ctx->pad = 1;
    ctx->keylen = kbits / 8;
    ctx->ivlen = ivbits / 8;
    ctx->blocksize = blkbits / 8;
    ctx->hw = hw;
    ctx->mode = mode;
    if (provctx) ctx->libctx = varl_prov_ctx_library_context(static_cast<VARL_PROV_CONTEXT*>(provctx));
}

int varl_cipher_generic_encrypt_init(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv,
                                     size_t ivlen, const VARL_PARAM* params) {
    return init_internal(as_ctx(vctx), key, keylen, iv, ivlen, params, 1);
}

int varl_cipher_generic_decrypt_init(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv,
                                     size_t ivlen, const VARL_PARAM* params) {
    return init_internal(as_ctx(vctx), key, keylen, iv, ivlen, params, 0);
}

int varl_cipher_generic_initiv(VARL_CIPHER_GENERIC_CTX* ctx, const unsigned char* iv, size_t ivlen) {
    // The second test guards the fixed iv arrays in case ctx->ivlen itself were larger than they
    // are.
    if (ivlen != ctx->ivlen || ivlen > sizeof(ctx->iv)) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_INVALID_IV_LENGTH);
        return 0;
    }
    ctx->iv_set = 1;
    std::memcpy(ctx->iv, iv, ivlen);
    // iv moves on with the data, while oiv keeps the starting value for a later init without an IV
    // and for the "iv" parameter.
    std::memcpy(ctx->oiv, iv, ivlen);
    return 1;
}

// Ciphers whole blocks and keeps the rest in ctx->buf. Encrypting with 5 bytes buffered and 30 new
// ones, at a block size of 16: 11 bytes complete the buffer, 16 more are ciphered directly and 3
// are kept, so outl is 32.
int varl_cipher_generic_block_update(void* vctx, unsigned char* out, size_t* outl, size_t outsize,
                                     const unsigned char* in, size_t inl) {
    constexpr const char* fn = "varl_cipher_generic_block_update";
    VARL_CIPHER_GENERIC_CTX* ctx = as_ctx(vctx);
    if (!key_ready(ctx)) {
        raise_as(fn, PROV_R_CIPHER_OPERATION_FAILED);
        return 0;
    }
    if (ctx->tlsversion > 0) return tls_block_update(ctx, out, outl, outsize, in, inl);
    const size_t blksz = ctx->blocksize;
    size_t outlint = 0;
    // The mask works because block sizes are powers of two: 37 & ~15 is 32.
    size_t nextblocks = inl & ~(blksz - 1);
    if (ctx->bufsz != 0) nextblocks = varl_cipher_fill_block(ctx->buf, &ctx->bufsz, blksz, &in, &inl);
    // When decrypting with padding, a full buffer with no input behind it may be the last block,
    // so it is held for final to strip. It goes out as soon as a later call brings more data.
    if (ctx->bufsz == blksz && (ctx->enc || inl > 0 || !ctx->pad)) {
        if (outsize < blksz) {
            raise_as(fn, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
            return 0;
        }
        if (!tamzel::call(ctx->hw->cipher, ctx, out, ctx->buf, blksz)) {
            raise_as(fn, PROV_R_CIPHER_OPERATION_FAILED);
            return 0;
        }
        ctx->bufsz = 0;
        outlint = blksz;
        out += blksz;
    }
    if (nextblocks > 0) {
        // The same rule for direct input: of 32 bytes being decrypted, 16 are ciphered now and the
        // last 16 go to the buffer, because their padding can only be judged in final.
        if (!ctx->enc && ctx->pad && nextblocks == inl) nextblocks -= blksz;
        outlint += nextblocks;
        // The total includes the buffered block already written, so the check covers the whole
        // output of this call.
        if (outsize < outlint) {
            raise_as(fn, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
            return 0;
        }
    }
    // Tested again because holding back the last block may have brought the count down to zero.
    if (nextblocks > 0) {
        if (!tamzel::call(ctx->hw->cipher, ctx, out, in, nextblocks)) {
            raise_as(fn, PROV_R_CIPHER_OPERATION_FAILED);
            return 0;
        }
        in += nextblocks;
        inl -= nextblocks;
    }
    if (inl != 0 && !varl_cipher_trailingdata(ctx->buf, &ctx->bufsz, blksz, &in, &inl)) return 0;
    *outl = outlint;
    return inl == 0;
}

int varl_cipher_generic_block_final(void* vctx, unsigned char* out, size_t* outl, size_t outsize) {
    constexpr const char* fn = "varl_cipher_generic_block_final";
    VARL_CIPHER_GENERIC_CTX* ctx = as_ctx(vctx);
    const size_t blksz = ctx->blocksize;
    if (!varl_prov_available()) return 0;
    // TLS records are padded and completed within a single update, so there is nothing for final
    // to do and calling it is an error.
    if (ctx->tlsversion > 0 || !key_ready(ctx)) {
        raise_as(fn, PROV_R_CIPHER_OPERATION_FAILED);
        return 0;
    }
    if (ctx->enc) {
        if (ctx->pad) {
            // With padding on, an empty buffer still yields a full block of padding, so the
            // decrypting side has padding to remove in each message.
            varl_cipher_pad_block(ctx->buf, &ctx->bufsz, blksz);
        } else if (ctx->bufsz == 0) {
            *outl = 0;
            return 1;
        } else if (ctx->bufsz != blksz) {
            raise_as(fn, PROV_R_WRONG_FINAL_BLOCK_LENGTH);
            return 0;
        }
        if (outsize < blksz) {
            raise_as(fn, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
            return 0;
        }
        if (!tamzel::call(ctx->hw->cipher, ctx, out, ctx->buf, blksz)) {
            raise_as(fn, PROV_R_CIPHER_OPERATION_FAILED);
            return 0;
        }
        ctx->bufsz = 0;
        *outl = blksz;
        return 1;
    }
    // Update has held back the last block if padding is on, so exactly one full block must be
    // waiting. An empty buffer is fine only without padding.
    if (ctx->bufsz != blksz) {
        if (ctx->bufsz == 0 && !ctx->pad) {
            *outl = 0;
            return 1;
        }
        raise_as(fn, PROV_R_WRONG_FINAL_BLOCK_LENGTH);
        return 0;
    }
    // Decrypts inside ctx->buf, so that padding and output size are checked before the caller's
    // buffer is written. The size needed is that of the data without padding.
    if (!tamzel::call(ctx->hw->cipher, ctx, ctx->buf, ctx->buf, blksz)) {
        raise_as(fn, PROV_R_CIPHER_OPERATION_FAILED);
        return 0;
    }
    if (ctx->pad && !varl_cipher_unpadblock(ctx->buf, &ctx->bufsz, blksz)) return 0;
    if (outsize < ctx->bufsz) {
        raise_as(fn, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    std::memcpy(out, ctx->buf, ctx->bufsz);
    *outl = ctx->bufsz;
    ctx->bufsz = 0;
    return 1;
}

int varl_cipher_generic_stream_update(void* vctx, unsigned char* out, size_t* outl, size_t outsize,
                                      const unsigned char* in, size_t inl) {
    constexpr const char* fn = "varl_cipher_generic_stream_update";
    VARL_CIPHER_GENERIC_CTX* ctx = as_ctx(vctx);
    // Empty input succeeds before the key is looked at.
    if (inl == 0) {
        *outl = 0;
        return 1;
    }
    if (outsize < inl) {
        raise_as(fn, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    if (!key_ready(ctx) || !tamzel::call(ctx->hw->cipher, ctx, out, in, inl)) {
        raise_as(fn, PROV_R_CIPHER_OPERATION_FAILED);
        return 0;
    }
    *outl = inl;
    // Cuts the fixed part and the MAC off the end of a decrypted record. With 100 bytes, a fixed
    // part of 8 and a MAC of 20, outl goes to 92 and then 72, and tlsmac points at out + 72. That
    // pointer refers to the caller's buffer and is good only as long as the buffer is.
    if (!ctx->enc && ctx->tlsversion > 0) {
        if (*outl < ctx->removetlsfixed) return 0;
        *outl -= ctx->removetlsfixed;
        if (ctx->tlsmacsize > 0) {
            if (*outl < ctx->tlsmacsize) return 0;
            ctx->tlsmac = out + *outl - ctx->tlsmacsize;
            *outl -= ctx->tlsmacsize;
        }
    }
    return 1;
}

int varl_cipher_generic_stream_final(void* vctx, unsigned char*, size_t* outl, size_t) {
    if (!varl_prov_available()) return 0;
    // Nothing is buffered in the stream modes, so this merely confirms that a key is in place and
    // reports zero bytes.
    if (!key_ready(as_ctx(vctx))) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_CIPHER_OPERATION_FAILED);
        return 0;
    }
    *outl = 0;
    return 1;
}

// Whole blocks only for the block modes: a partial block cannot be ciphered
// without padding, and reporting it as written would hand back a tail that
// was never touched.
int varl_cipher_generic_cipher(void* vctx, unsigned char* out, size_t* outl, size_t outsize,
                               const unsigned char* in, size_t inl) {
    VARL_CIPHER_GENERIC_CTX* ctx = as_ctx(vctx);
    if (!varl_prov_available()) return 0;
    // The one-shot call neither pads nor touches ctx->buf, so the output is as long as the input,
    // whatever the padding setting.
    if (outsize < inl) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    if ((ctx->mode == VARL_CIPHER_MODE_ECB || ctx->mode == VARL_CIPHER_MODE_CBC) && ctx->blocksize > 1 &&
        inl % ctx->blocksize != 0) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_WRONG_FINAL_BLOCK_LENGTH);
        return 0;
    }
    if (!key_ready(ctx) || !tamzel::call(ctx->hw->cipher, ctx, out, in, inl)) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_CIPHER_OPERATION_FAILED);
        return 0;
    }
    *outl = inl;
    return 1;
}

int varl_cipher_generic_get_params(VARL_PARAM* params, unsigned int mode, uint64_t flags, size_t kbits,
                                   size_t blkbits, size_t ivbits) {
    struct Flag {
        const char* key;
        uint64_t bit;
    };
    static constexpr Flag kFlags[] = {{"aead", VARL_CIPHER_FLAG_AEAD},
                                      {"custom-iv", VARL_CIPHER_FLAG_CUSTOM_IV},
                                      {"cts", VARL_CIPHER_FLAG_CTS},
                                      {"tls-multi", VARL_CIPHER_FLAG_TLS1_MULTIBLOCK},
                                      {"has-randkey", VARL_CIPHER_FLAG_RAND_KEY}};
    VARL_PARAM* p = VARL_PARAM_find(params, "mode");
    bool ok = !p || VARL_PARAM_write_uint(p, mode);
    // Flag bits are reported as 0 or 1. Keys the caller did not ask for are skipped, and after a
    // first failure nothing more is written.
    for (const Flag& f : kFlags) {
        p = VARL_PARAM_find(params, f.key);
        if (ok && p) ok = VARL_PARAM_write_int(p, (flags & f.bit) != 0);
    }
    struct Size {
        const char* key;
        size_t bits;
    };
    const Size sizes[] = {{"keylen", kbits}, {"blocksize", blkbits}, {"ivlen", ivbits}};
    for (const Size& s : sizes) {
        p = VARL_PARAM_find(params, s.key);
        if (ok && p) ok = VARL_PARAM_write_size(p, s.bits / 8);
    }
    if (!ok) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    return 1;
}

int varl_cipher_generic_get_ctx_params(void* vctx, VARL_PARAM* params) {
    VARL_CIPHER_GENERIC_CTX* ctx = as_ctx(vctx);
    VARL_PARAM* p;
    bool ok = true;
    if ((p = VARL_PARAM_find(params, "ivlen"))) ok = ok && VARL_PARAM_write_size(p, ctx->ivlen);
    if ((p = VARL_PARAM_find(params, "padding"))) ok = ok && VARL_PARAM_write_uint(p, ctx->pad);
    // "iv" is the starting value kept in oiv, "updated-iv" the chaining state after the data so
    // far.
    if ((p = VARL_PARAM_find(params, "iv"))) ok = ok && write_octets_or_ref(p, ctx->oiv, ctx->ivlen);
    if ((p = VARL_PARAM_find(params, "updated-iv"))) ok = ok && write_octets_or_ref(p, ctx->iv, ctx->ivlen);
    if ((p = VARL_PARAM_find(params, "num"))) ok = ok && VARL_PARAM_write_uint(p, ctx->num);
    if ((p = VARL_PARAM_find(params, "keylen"))) ok = ok && VARL_PARAM_write_size(p, ctx->keylen);
    if ((p = VARL_PARAM_find(params, "tls-mac"))) ok = ok && VARL_PARAM_write_octet_ref(p, ctx->tlsmac, ctx->tlsmacsize);
    if (!ok) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    return 1;
}

// Values are stored one by one as they are read, so a failure leaves the earlier ones in force.
// Keys that are missing keep their old setting.
int varl_cipher_generic_set_ctx_params(void* vctx, const VARL_PARAM* params) {
    VARL_CIPHER_GENERIC_CTX* ctx = as_ctx(vctx);
    if (!params) return 1;
    const VARL_PARAM* p;
    unsigned int v = 0;
    size_t sz = 0;
    auto fail = [] {
        VARL_RAISE_AS("varl_cipher_generic_set_ctx_params", ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
        return 0;
    };
    if ((p = VARL_PARAM_find_const(params, "padding"))) {
        if (!VARL_PARAM_read_uint(p, &v)) return fail();
        ctx->pad = v ? 1 : 0;
    }
    if ((p = VARL_PARAM_find_const(params, "use-bits"))) {
        if (!VARL_PARAM_read_uint(p, &v)) return fail();
        ctx->use_bits = v ? 1 : 0;
    }
    if ((p = VARL_PARAM_find_const(params, "tls-version"))) {
        if (!VARL_PARAM_read_uint(p, &ctx->tlsversion)) return fail();
    }
    if ((p = VARL_PARAM_find_const(params, "tls-mac-size"))) {
        if (!VARL_PARAM_read_size(p, &sz)) return fail();
        ctx->tlsmacsize = sz;
    }
    if ((p = VARL_PARAM_find_const(params, "num"))) {
        // The position indexes a 16-byte block: anything past it is refused.
        if (!VARL_PARAM_read_uint(p, &v) || v >= sizeof(ctx->iv)) return fail();
        ctx->num = v;
    }
    return 1;
}

// The generic keys, then "keylen": the length the next key set-up uses.
int varl_cipher_var_keylen_set_ctx_params(void* vctx, const VARL_PARAM* params) {
    if (!varl_cipher_generic_set_ctx_params(vctx, params)) return 0;
    const VARL_PARAM* p = params ? VARL_PARAM_find_const(params, "keylen") : nullptr;
    if (p) {
        size_t len = 0;
        if (!VARL_PARAM_read_size(p, &len)) {
            VARL_RAISE_AS("varl_cipher_var_keylen_set_ctx_params", ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        // The length is stored without a range check here; the key set-up of the cipher has to
        // deal with unsuitable values.
        as_ctx(vctx)->keylen = len;
    }
    return 1;
}

void varl_cipher_generic_drop_tls_mac(VARL_CIPHER_GENERIC_CTX* ctx) {
    // tlsmac is freed only when alloced says it is a heap copy, as it may also point into a record
    // buffer. Resetting both fields makes a second call harmless.
    if (ctx->alloced) VARL_free(ctx->tlsmac);
    ctx->alloced = 0;
    ctx->tlsmac = nullptr;
}

const VARL_PARAM* varl_cipher_generic_param_list(void*) { return kGenericParams; }
const VARL_PARAM* varl_cipher_generic_readable_ctx_list(void*, void*) { return kReadableCtx; }
const VARL_PARAM* varl_cipher_generic_writable_ctx_list(void*, void*) { return kWritableCtx; }
const VARL_PARAM* varl_cipher_var_keylen_writable_ctx_list(void*, void*) { return kVarKeylenWritableCtx; }

// Tops up the buffer, moves in and inlen past the bytes taken and returns how many of the
// remaining bytes form whole blocks. A buffer that is already full takes nothing, which happens
// when a decrypted message continues after a held-back block.
size_t varl_cipher_fill_block(unsigned char* buf, size_t* buflen, size_t blocksize, const unsigned char** in,
                              size_t* inlen) {
    size_t blockmask = ~(blocksize - 1);
    size_t bufremain = blocksize - *buflen;
    if (*inlen < bufremain) bufremain = *inlen;
    std::memcpy(buf + *buflen, *in, bufremain);
    *in += bufremain;
    *inlen -= bufremain;
    *buflen += bufremain;
    return *inlen & blockmask;
}

int varl_cipher_trailingdata(unsigned char* buf, size_t* buflen, size_t blocksize, const unsigned char** in,
                             size_t* inlen) {
    if (*inlen == 0) return 1;
    // Callers have ciphered the whole blocks first, so a remainder that does not fit means broken
    // bookkeeping and not bad input.
    if (*buflen + *inlen > blocksize) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    std::memcpy(buf + *buflen, *in, *inlen);
    *buflen += *inlen;
    *inlen = 0;
    return 1;
}

// The value of each added byte is their number: 13 bytes in a 16-byte block get three bytes of 3,
// and an empty buffer gets sixteen of 16.
void varl_cipher_pad_block(unsigned char* buf, size_t* buflen, size_t blocksize) {
    const auto pad = static_cast<unsigned char>(blocksize - *buflen);
    for (size_t i = *buflen; i < blocksize; i++) buf[i] = pad;
    *buflen = blocksize;
}

int varl_cipher_unpadblock(unsigned char* buf, size_t* buflen, size_t blocksize) {
    if (*buflen != blocksize) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // Every byte of the block is looked at, whatever the padding says.
    const size_t pad = buf[blocksize - 1];
    // good is a mask that starts as all ones if the padding length is between 1 and the block
    // size, and as zero otherwise.
    size_t good = ~tamzel::ct::is_zero<size_t>(pad) & tamzel::ct::ge<size_t>(blocksize, pad);
    for (size_t i = 0; i < blocksize; i++) {
        const size_t in_pad = tamzel::ct::lt<size_t>(i, pad);
        // Counts back from the end of the block. Positions outside the padding pass through
        // ~in_pad; those inside must equal pad. For a block ending in 3, 3, 3 the steps 0 to 2 are
        // compared and 13 bytes remain. Branching is left to the combined result, so timing does
        // not show which byte was wrong.
        good &= ~in_pad | tamzel::ct::eq<size_t>(buf[blocksize - 1 - i], pad);
    }
    if (!good) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_BAD_DECRYPT);
        return 0;
    }
    *buflen = blocksize - pad;
    return 1;
}

int varl_cipher_tls_record_unpad(VARL_LIBRARY_CONTEXT* libctx, unsigned int tlsversion, unsigned char* buf,
                                 size_t* buflen, size_t blocksize, unsigned char** mac, int* alloced,
                                 size_t macsize, int aead) {
    switch (tlsversion) {
        case 0x0300:
            return ssl3_record_strip_padding_and_mac(buflen, *buflen, buf, mac, alloced, blocksize, macsize, libctx);
        case 0x0302:
        case 0x0303:
        case 0xFEFF:
        case 0xFEFD:
        case 0x0100:
            // Records of these versions begin with one block that is not data, the IV sent with
            // each record. It is skipped before the shared unpadding; 0x0301 has no such block and
            // enters below.
            if (*buflen < blocksize) return 0;
            buf += blocksize;
            *buflen -= blocksize;
            [[fallthrough]];
        case 0x0301:
            return tls_record_strip_padding_and_mac(buflen, *buflen, buf, mac, alloced, blocksize, macsize, aead, libctx);
        // An unknown version is refused, as the layout of its padding cannot be told.
        default: return 0;
    }
}

}  // extern "C"

namespace tamzel::prov {

namespace {

size_t generic_key_length(void* vctx) { return as_ctx(vctx)->keylen; }
size_t generic_iv_length(void* vctx) { return as_ctx(vctx)->ivlen; }

// The entries are matched by position, so the order must follow the fields of CipherEntries. Here
// just the two length getters are filled in.
constexpr tamzel::direct::CipherEntries kGenericEntries = {nullptr, &generic_iv_length, nullptr, nullptr,
                                                           &generic_key_length};

}  // namespace

const tamzel::direct::CipherEntries* generic_cipher_entries() { return &kGenericEntries; }

}  // namespace tamzel::prov
