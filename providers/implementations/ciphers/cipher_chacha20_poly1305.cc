// The ChaCha20-Poly1305 AEAD cipher of the default provider: 256-bit key,
// 96-bit nonce, 16-byte tag.
#include <cstring>

#include "internal/prov_cipher_default_list.h"
#include "cipher_chacha20_poly1305.h"
#include "ciphercommon_aead.h"
#include "internal/call.h"
#include "internal/direct_entries.h"
#include "internal/err.h"
#include "internal/mem.h"

namespace {

using namespace tamzel::prov;

// Exposes the AEAD cipher to the provider and leaves encryption and authentication to the hw
// table. An init sets direction, key and nonce, then applies the parameters; updates pass data to
// the table's aead_cipher, and the final call reaches the same function with null input to close
// the message. One tag buffer serves both directions: it is read out after encrypting and filled
// with the expected value when decrypting. Tags can be moved through the parameter calls or
// through a table of direct entries, and both routes share the same checks.
constexpr size_t kKeyLen = 32, kNonceLen = 12, kTagLen = 16;

VARL_CHACHA_POLY_CTX* as_cp(void* v) { return static_cast<VARL_CHACHA_POLY_CTX*>(v); }
// The cast is valid because the generic table is the first member of the larger one, and cp_setup
// installs no other table.
const VARL_CHACHA_POLY_HW_TABLE* hw_of(const VARL_CHACHA_POLY_CTX* ctx) {
    return reinterpret_cast<const VARL_CHACHA_POLY_HW_TABLE*>(ctx->base.hw);
}

void raise_as(const char* fn, int reason) { VARL_RAISE_AS(fn, ERR_LIB_PROV, reason); }

// Expects zeroed storage, which both callers provide; fields not set here, such as tag_len and the
// state bits, keep their zero.
void cp_setup(VARL_CHACHA_POLY_CTX* ctx) {
    varl_cipher_generic_setup(&ctx->base, kKeyLen * 8, 8, kNonceLen * 8, 0,
                              VARL_CIPHER_FLAG_AEAD | VARL_CIPHER_FLAG_CUSTOM_IV, &varl_chacha20_poly1305_hw()->base,
                              nullptr);
    ctx->nonce_len = kNonceLen;
    // Marks that no TLS record is pending; a plain zero could be mistaken for a record with an
    // empty payload.
    ctx->tls_payload_length = kUnsetLen;
    // The inner stream cipher has a generic base of its own, with a 16-byte IV of counter and
    // nonce against the 12-byte nonce out here.
    chacha20_context_setup(&ctx->chacha);
}

void* cp_newctx(void*) {
    if (!varl_prov_available()) return nullptr;
    auto* ctx = static_cast<VARL_CHACHA_POLY_CTX*>(VARL_zalloc(sizeof(VARL_CHACHA_POLY_CTX)));
    if (ctx) cp_setup(ctx);
    return ctx;
}

void cp_freectx(void* vctx) {
    if (!vctx) return;
    varl_cipher_generic_drop_tls_mac(static_cast<VARL_CIPHER_GENERIC_CTX*>(vctx));
    VARL_clear_free(vctx, sizeof(VARL_CHACHA_POLY_CTX));
}

// A new context's state, in the old one's storage.
void cp_reset(void* vctx) {
    // Must come before the wipe, which would erase the fields this call works from.
    varl_cipher_generic_drop_tls_mac(static_cast<VARL_CIPHER_GENERIC_CTX*>(vctx));
    VARNEL_wipe(vctx, sizeof(VARL_CHACHA_POLY_CTX));
    // The wipe also cleared the hw pointer and the lengths, so the context cannot be used until
    // they are set up again.
    cp_setup(as_cp(vctx));
}

size_t cp_iv_length(void* vctx) { return as_cp(vctx)->nonce_len; }

// The tag after an encryption, in 1 to 16 bytes.
int cp_get_tag(void* vctx, unsigned char* out, size_t len) {
    // Errors carry the parameter function's name, so they look the same whether the tag is fetched
    // by parameter or by direct entry.
    constexpr const char* fn = "chacha20_poly1305_get_ctx_params";
    VARL_CHACHA_POLY_CTX* ctx = as_cp(vctx);
    // When decrypting, the buffer holds the tag the caller supplied, not one computed here, so
    // reading it is refused.
    if (!ctx->base.enc) {
        raise_as(fn, PROV_R_TAG_NOT_SET);
        return 0;
    }
    if (len == 0 || len > kTagLen) {
        raise_as(fn, PROV_R_INVALID_TAG_LENGTH);
        return 0;
    }
    // With a null destination only the checks are made, which is how cp_get_ctx_params validates a
    // length before writing the parameter itself.
    if (out) std::memcpy(out, ctx->tag, len);
    return 1;
}

// The expected tag of a decryption; without bytes only its length.
int cp_set_tag(void* vctx, const unsigned char* in, size_t len) {
    constexpr const char* fn = "chacha20_poly1305_set_ctx_params";
    VARL_CHACHA_POLY_CTX* ctx = as_cp(vctx);
    // The bound keeps the copy below inside the 16-byte buffer: 1 and 16 pass, 0 and 17 do not.
    if (len == 0 || len > kTagLen) {
        raise_as(fn, PROV_R_INVALID_TAG_LENGTH);
        return 0;
    }
    if (in) {
        // An encryption produces its own tag, so bytes are refused in that direction; a length
        // alone is accepted in either.
        if (ctx->base.enc) {
            raise_as(fn, PROV_R_TAG_NOT_NEEDED);
            return 0;
        }
        std::memcpy(ctx->tag, in, len);
    }
    // Set only after every check has passed, so a refused call leaves the earlier length and tag
    // in place.
    ctx->tag_len = len;
    return 1;
}

size_t cp_key_length(void*) { return kKeyLen; }

// The initialisers are positional, so their order must match the members of CipherEntries.
constexpr tamzel::direct::CipherEntries kEntries = {&cp_reset, &cp_iv_length, &cp_get_tag, &cp_set_tag,
                                                    &cp_key_length};
const tamzel::direct::CipherEntries* cp_entries() { return &kEntries; }

int cp_get_params(VARL_PARAM* params) {
    return varl_cipher_generic_get_params(params, 0, VARL_CIPHER_FLAG_AEAD | VARL_CIPHER_FLAG_CUSTOM_IV, kKeyLen * 8,
                                          8, kNonceLen * 8);
}

// Declared ahead because cp_init applies parameters through it.
int cp_set_ctx_params(void* vctx, const VARL_PARAM* params);

// Returns 1 only if the generic init, the nonce set-up and the parameters all succeed, and each
// step is skipped once an earlier one fails.
int cp_init(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
            const VARL_PARAM* params, int enc) {
    VARL_CHACHA_POLY_CTX* ctx = as_cp(vctx);
    int ret = enc ? varl_cipher_generic_encrypt_init(vctx, key, keylen, iv, ivlen, nullptr)
                  : varl_cipher_generic_decrypt_init(vctx, key, keylen, iv, ivlen, nullptr);
    // Needs the IV stored by the generic init, so it runs after it, and only when the caller gave
    // an IV.
    if (ret && iv) ret = tamzel::call(hw_of(ctx)->initiv, ctx);
    // Parameters come last because cp_set_tag consults the direction: a tag passed along with a
    // decrypt init must be judged by this init, not the previous one. An ivlen given here
    // therefore takes effect after this call's IV was handled.
    return ret && cp_set_ctx_params(vctx, params);
}

int cp_einit(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
             const VARL_PARAM* params) {
    return cp_init(vctx, key, keylen, iv, ivlen, params, 1);
}
int cp_dinit(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
             const VARL_PARAM* params) {
    return cp_init(vctx, key, keylen, iv, ivlen, params, 0);
}

int cp_cipher(void* vctx, unsigned char* out, size_t* outl, size_t outsize, const unsigned char* in, size_t inl) {
    VARL_CHACHA_POLY_CTX* ctx = as_cp(vctx);
    if (!varl_prov_available()) return 0;
    // Empty input stops here with success. Zero-length input is what cp_final sends down to close
    // a message, so an empty update must not get that far.
    if (inl == 0) {
        *outl = 0;
        return 1;
    }
    // Compares sizes for each non-empty call before any data is processed. The tag needs no extra
    // room here, as it is fetched separately.
    if (outsize < inl) {
        raise_as("chacha20_poly1305_cipher", PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    return tamzel::call(hw_of(ctx)->aead_cipher, ctx, out, outl, in, inl);
}

// Closes the message and yields no output bytes, so the output size is ignored and the length is
// reported as zero on success.
int cp_final(void* vctx, unsigned char* out, size_t* outl, size_t) {
    VARL_CHACHA_POLY_CTX* ctx = as_cp(vctx);
    if (!varl_prov_available()) return 0;
    // Null input of length zero is the signal to finish; a failure there fails the whole call.
    if (!tamzel::call(hw_of(ctx)->aead_cipher, ctx, out, outl, static_cast<const unsigned char*>(nullptr),
                      size_t{0}))
        return 0;
    *outl = 0;
    return 1;
}

int cp_get_ctx_params(void* vctx, VARL_PARAM* params) {
    constexpr const char* fn = "chacha20_poly1305_get_ctx_params";
    VARL_CHACHA_POLY_CTX* ctx = as_cp(vctx);
    VARL_PARAM* p;
    // Raises the error and returns 0, so each failing branch can report and leave in one
    // statement.
    auto set_failed = [] {
        raise_as(fn, PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    };
    if ((p = VARL_PARAM_find(params, "ivlen")) && !VARL_PARAM_write_size(p, ctx->nonce_len)) return set_failed();
    if ((p = VARL_PARAM_find(params, "keylen")) && !VARL_PARAM_write_size(p, kKeyLen)) return set_failed();
    if ((p = VARL_PARAM_find(params, "taglen")) && !VARL_PARAM_write_size(p, ctx->tag_len)) return set_failed();
    if ((p = VARL_PARAM_find(params, "tlsaadpad")) && !VARL_PARAM_write_size(p, ctx->tls_aad_pad_sz))
        return set_failed();
    // The amount copied is the size of the caller's buffer, not tag_len: a 12-byte buffer receives
    // the first 12 bytes of the tag.
    if ((p = VARL_PARAM_find(params, "tag"))) {
        if (p->data_type != VARL_PARAM_OCTET_STRING) return set_failed();
        // Checks direction and length first, as the write below reads data_size bytes from a
        // 16-byte array. It raises its own error, hence the plain return.
        if (!cp_get_tag(vctx, nullptr, p->data_size)) return 0;
        if (!VARL_PARAM_write_octets(p, ctx->tag, p->data_size)) return set_failed();
    }
    return 1;
}

// Handles names in the order written here, whatever their order in the array, and stops at the
// first failure; settings made before that point stay in force. Null parameters count as success.
int cp_set_ctx_params(void* vctx, const VARL_PARAM* params) {
    constexpr const char* fn = "chacha20_poly1305_set_ctx_params";
    VARL_CHACHA_POLY_CTX* ctx = as_cp(vctx);
    if (!params) return 1;
    const VARL_PARAM* p;
    auto get_failed = [] {
        raise_as(fn, PROV_R_FAILED_TO_GET_PARAMETER);
        return 0;
    };
    size_t sz = 0;
    if ((p = VARL_PARAM_find_const(params, "keylen"))) {
        if (!VARL_PARAM_read_size(p, &sz)) return get_failed();
        if (sz != kKeyLen) {
            raise_as(fn, PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
    }
    if ((p = VARL_PARAM_find_const(params, "ivlen"))) {
        if (!VARL_PARAM_read_size(p, &sz)) return get_failed();
        // Lengths from 1 to 12 bytes are accepted and kept in nonce_len, which is also what
        // reading ivlen returns.
        if (sz == 0 || sz > kNonceLen) {
            raise_as(fn, PROV_R_INVALID_IV_LENGTH);
            return 0;
        }
        ctx->nonce_len = sz;
    }
    if ((p = VARL_PARAM_find_const(params, "tag"))) {
        // Null data is allowed through on purpose: cp_set_tag then takes data_size as the tag
        // length alone.
        if (p->data_type != VARL_PARAM_OCTET_STRING) return get_failed();
        if (!cp_set_tag(vctx, static_cast<const unsigned char*>(p->data), p->data_size)) return 0;
    }
    if ((p = VARL_PARAM_find_const(params, "tlsaad"))) {
        // A malformed AAD also drops any record armed earlier, so later data is not handled under
        // a stale header.
        if (p->data_type != VARL_PARAM_OCTET_STRING || !p->data) {
            ctx->tls_payload_length = kUnsetLen;
            return get_failed();
        }
        // The return value does double duty: zero means refusal, and anything else is the number
        // of extra bytes per record, kept for the caller to read back as tlsaadpad.
        const int pad = tamzel::call(hw_of(ctx)->tls_init, ctx, static_cast<const unsigned char*>(p->data),
                                     p->data_size);
        if (pad == 0) {
            // A refused AAD arms no record.
            ctx->tls_payload_length = kUnsetLen;
            raise_as(fn, PROV_R_INVALID_DATA);
            return 0;
        }
        ctx->tls_aad_pad_sz = static_cast<size_t>(pad);
    }
    if ((p = VARL_PARAM_find_const(params, "tlsivfixed"))) {
        if (p->data_type != VARL_PARAM_OCTET_STRING || !p->data) return get_failed();
        // The length is judged by the hw function, and a refusal is reported as a bad IV length.
        if (!tamzel::call(hw_of(ctx)->tls_iv_set_fixed, ctx, static_cast<const unsigned char*>(p->data),
                          p->data_size)) {
            raise_as(fn, PROV_R_INVALID_IV_LENGTH);
            return 0;
        }
    }
    return 1;
}

#define P_UINT(k) {k, VARL_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0}
// Lists what can be read. The writable names differ, since they include the TLS inputs, and come
// from a list shared with other AEAD ciphers. The tag's size is left at zero because the caller
// chooses it.
const VARL_PARAM kReadable[] = {
    P_UINT("keylen"), P_UINT("ivlen"), P_UINT("taglen"), {"tag", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
    P_UINT("tlsaadpad"), {nullptr, 0, nullptr, 0, 0},
};
const VARL_PARAM* cp_readable(void*, void*) { return kReadable; }

}  // namespace

extern "C" {

#define CP_FN(f) reinterpret_cast<void (*)(void)>(f)
// Update and one-shot share cp_cipher, so a one-shot call does not close the message by itself;
// that is left to the final entry. The row before the terminator returns the direct entries rather
// than doing cipher work.
const VARL_DISPATCH_ENTRY varl_chacha20_poly1305_functions[] = {
    {kCipherNewCtx, CP_FN(&cp_newctx)},
    {kCipherFreeCtx, CP_FN(&cp_freectx)},
    {kCipherEncryptInit, CP_FN(&cp_einit)},
    {kCipherDecryptInit, CP_FN(&cp_dinit)},
    {kCipherUpdate, CP_FN(&cp_cipher)},
    {kCipherFinal, CP_FN(&cp_final)},
    {kCipherOneShot, CP_FN(&cp_cipher)},
    {kCipherGetParams, CP_FN(&cp_get_params)},
    {kCipherGetCtxParams, CP_FN(&cp_get_ctx_params)},
    {kCipherSetCtxParams, CP_FN(&cp_set_ctx_params)},
    {kCipherGettableParams, CP_FN(&varl_cipher_generic_param_list)},
    {kCipherGettableCtxParams, CP_FN(&cp_readable)},
    {kCipherSettableCtxParams, CP_FN(&varl_cipher_aead_writable_ctx_list)},
    {tamzel::direct::kCipherEntries, CP_FN(&cp_entries)},
    {0, nullptr},
};

}  // extern "C"
