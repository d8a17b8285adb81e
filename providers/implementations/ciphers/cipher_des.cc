// Single DES in ECB, CBC, OFB, CFB, CFB1 and CFB8, and DESX in CBC: the
// legacy provider's DES family.
#include <cstring>

#include "cipher_des_hw.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/prov_tables.h"

namespace {

using namespace tamzel::prov;

// Valid because base is the first member of VARL_DES_CTX.
VARL_DES_CTX* dctx(VARL_CIPHER_GENERIC_CTX* c) { return reinterpret_cast<VARL_DES_CTX*>(c); }

// Ignores the length and reads one 8-byte key, so the caller must have checked the size. It
// reports success whatever the key is.
int des_key(VARL_CIPHER_GENERIC_CTX* c, const unsigned char* key, size_t) {
    VARL_DES_CTX* d = dctx(c);
    d->tstream = nullptr;
    DES_prepare_key_unchecked(key, &d->ks);
    return 1;
}

int des_ecb(VARL_CIPHER_GENERIC_CTX* c, unsigned char* out, const unsigned char* in, size_t len) {
    // Stops at the last whole block: with len 20, bytes 0 to 15 are processed and the last 4 are
    // left untouched.
    for (size_t i = 0; i + 8 <= len; i += 8) DES_ecb_block(in + i, out + i, &dctx(c)->ks, c->enc);
    return 1;
}

int des_cbc(VARL_CIPHER_GENERIC_CTX* c, unsigned char* out, const unsigned char* in, size_t len) {
    // The piece size is a multiple of 8, so no block is split, and c->iv links one piece to the
    // next.
    in_chunks(in, out, len, kDesChunk, [&](const unsigned char* i, unsigned char* o, size_t n) {
        DES_cbc_run(i, o, n, &dctx(c)->ks, c->iv, c->enc);
    });
    return 1;
}

int des_ofb(VARL_CIPHER_GENERIC_CTX* c, unsigned char* out, const unsigned char* in, size_t len) {
    // num is the position within the current 8-byte keystream block. The DES call wants an int
    // pointer, so it works on a copy that is stored back below; 5 bytes from position 0 leave it
    // at 5, and the next update resumes there.
    int num = static_cast<int>(c->num);
    in_chunks(in, out, len, kDesChunk, [&](const unsigned char* i, unsigned char* o, size_t n) {
        DES_ofb64_run(i, o, n, &dctx(c)->ks, c->iv, &num);
    });
    c->num = static_cast<unsigned int>(num);
    return 1;
}

// Keeps its position as des_ofb does, but also passes the direction, because the feedback is the
// ciphertext, which is the output when encrypting and the input when decrypting.
int des_cfb64(VARL_CIPHER_GENERIC_CTX* c, unsigned char* out, const unsigned char* in, size_t len) {
    int num = static_cast<int>(c->num);
    in_chunks(in, out, len, kDesChunk, [&](const unsigned char* i, unsigned char* o, size_t n) {
        DES_cfb64_run(i, o, n, &dctx(c)->ks, c->iv, &num, c->enc);
    });
    c->num = static_cast<unsigned int>(num);
    return 1;
}

int des_cfb8(VARL_CIPHER_GENERIC_CTX* c, unsigned char* out, const unsigned char* in, size_t len) {
    in_chunks(in, out, len, kDesChunk, [&](const unsigned char* i, unsigned char* o, size_t n) {
        // The 8 is the feedback width in bits. Each byte is a complete step, so no position has to
        // be kept between calls.
        DES_cfb_nbit_run(i, o, 8, n, &dctx(c)->ks, c->iv, c->enc);
    });
    return 1;
}

// The length counts bytes whatever use-bits says; each bit runs alone, most
// significant first, and the other bits of the output byte stay unchanged.
int des_cfb1(VARL_CIPHER_GENERIC_CTX* c, unsigned char* out, const unsigned char* in, size_t len) {
    // Smaller pieces than the other modes: 2^27 bytes are 2^30 bits, so the bit count n * 8 stays
    // as low as the usual piece size.
    in_chunks(in, out, len, size_t{1} << 27, [&](const unsigned char* i, unsigned char* o, size_t n) {
        for (size_t b = 0; b < n * 8; ++b) {
            const auto bit = static_cast<unsigned char>(0x80 >> (b % 8));
            // The bit is moved to the top of a byte of its own, where the one-bit call reads it.
            // For b of 10 the mask is 0x20 in byte 1.
            unsigned char ci = (i[b / 8] & bit) ? 0x80 : 0, co = 0;
            DES_cfb_nbit_run(&ci, &co, 1, 1, &dctx(c)->ks, c->iv, c->enc);
            // Puts the result bit back in its place: an output byte of 0xFF with a 0 result under
            // mask 0x20 becomes 0xDF. With in and out the same, the bits not yet read survive.
            o[b / 8] = static_cast<unsigned char>((o[b / 8] & ~bit) | ((co & 0x80) >> (b % 8)));
        }
    });
    return 1;
}

// DESX: the DES schedule, then the whitening keys in the second and third slots.
int desx_key(VARL_CIPHER_GENERIC_CTX* c, const unsigned char* key, size_t) {
    auto* t = reinterpret_cast<VARL_TDES_CTX*>(c);
    t->tstream = nullptr;
    DES_prepare_key_unchecked(key, &t->ks[0]);
    // These are raw key bytes, not schedules; desx_cbc reads them back from the same two slots.
    std::memcpy(&t->ks[1], key + 8, 8);
    std::memcpy(&t->ks[2], key + 16, 8);
    return 1;
}

int desx_cbc(VARL_CIPHER_GENERIC_CTX* c, unsigned char* out, const unsigned char* in, size_t len) {
    auto* t = reinterpret_cast<VARL_TDES_CTX*>(c);
    const auto* inw = reinterpret_cast<const unsigned char*>(&t->ks[1]);
    const auto* outw = reinterpret_cast<const unsigned char*>(&t->ks[2]);
    in_chunks(in, out, len, kDesChunk, [&](const unsigned char* i, unsigned char* o, size_t n) {
        DES_xcbc_run(i, o, n, &t->ks[0], c->iv, inw, outw, c->enc);
    });
    return 1;
}

// Binds a mode description and a hw table at compile time, which gives each cipher its own
// parameterless functions for the dispatch table.
template <const DesMode& M, const VARL_CIPHER_HW_TABLE& Hw>
struct Des {
    // The memory starts zeroed and belongs to the caller until des_freectx. Returns nullptr if the
    // provider is unavailable or the allocation fails.
    static void* newctx(void* provctx) {
        if (!varl_prov_available()) return nullptr;
        auto* ctx = static_cast<VARL_DES_CTX*>(VARL_zalloc(sizeof(VARL_DES_CTX)));
        if (!ctx) return nullptr;
        varl_cipher_generic_setup(&ctx->base, 64, M.blkbits, M.ivbits, M.mode, VARL_CIPHER_FLAG_RAND_KEY, &Hw,
                                  provctx);
        // Points into this same object, so a plain byte copy would still refer to the source's
        // schedule; des_family_copy sets it anew.
        ctx->base.ks = &ctx->ks;
        return ctx;
    }
    // Must report the same sizes as newctx sets up: a 64-bit key, with block and IV sizes from M.
    static int get_params(VARL_PARAM* params) {
        return varl_cipher_generic_get_params(params, M.mode, VARL_CIPHER_FLAG_RAND_KEY, 64, M.blkbits, M.ivbits);
    }
    // Block modes go through the generic block functions, while the 8-bit stream modes accept any
    // length.
    static constexpr auto update = M.block ? &varl_cipher_generic_block_update : &varl_cipher_generic_stream_update;
    static constexpr auto final = M.block ? &varl_cipher_generic_block_final : &varl_cipher_generic_stream_final;
};

// Differs from des_dinit only in the direction flag, 1 here and 0 there; true selects single DES.
int des_einit(void* v, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
              const VARL_PARAM* params) {
    return des_family_init(static_cast<VARL_CIPHER_GENERIC_CTX*>(v), key, keylen, iv, ivlen, params, 1, true,
                           "des_init");
}
int des_dinit(void* v, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
              const VARL_PARAM* params) {
    return des_family_init(static_cast<VARL_CIPHER_GENERIC_CTX*>(v), key, keylen, iv, ivlen, params, 0, true,
                           "des_init");
}

void des_freectx(void* vctx) { des_family_free<VARL_DES_CTX>(vctx); }
void* des_dupctx(void* vctx) { return des_family_dup<VARL_DES_CTX>(vctx, "des_dupctx"); }

// The generic parameters come first; if they fail, no random key is made.
int des_get_ctx_params(void* vctx, VARL_PARAM* params) {
    if (!varl_cipher_generic_get_ctx_params(vctx, params)) return 0;
    return des_random_key(static_cast<VARL_CIPHER_GENERIC_CTX*>(vctx), params, "des_get_ctx_params");
}

// DESX rides on the triple-DES context and init.
void* desx_newctx(void* provctx) {
    // Static because the context is given its address and uses it after this function returns.
    static constexpr VARL_CIPHER_HW_TABLE kHw{desx_key, desx_cbc, des_family_copy<VARL_TDES_CTX>};
    // 192 bits are the 24 key bytes that desx_key splits into three.
    return varl_tdes_create_ctx(provctx, VARL_CIPHER_MODE_CBC, 192, 64, 64, VARL_CIPHER_FLAG_RAND_KEY, &kHw);
}
int desx_get_params(VARL_PARAM* params) {
    return varl_cipher_generic_get_params(params, VARL_CIPHER_MODE_CBC, VARL_CIPHER_FLAG_RAND_KEY, 192, 64, 64);
}
// Each table lists key setup, cipher and context copy, in that order. The single DES tables differ
// only in the cipher routine.
constexpr VARL_CIPHER_HW_TABLE kDesEcbHw{des_key, des_ecb, des_family_copy<VARL_DES_CTX>};
constexpr VARL_CIPHER_HW_TABLE kDesCbcHw{des_key, des_cbc, des_family_copy<VARL_DES_CTX>};
constexpr VARL_CIPHER_HW_TABLE kDesOfbHw{des_key, des_ofb, des_family_copy<VARL_DES_CTX>};
constexpr VARL_CIPHER_HW_TABLE kDesCfbHw{des_key, des_cfb64, des_family_copy<VARL_DES_CTX>};
constexpr VARL_CIPHER_HW_TABLE kDesCfb1Hw{des_key, des_cfb1, des_family_copy<VARL_DES_CTX>};
constexpr VARL_CIPHER_HW_TABLE kDesCfb8Hw{des_key, des_cfb8, des_family_copy<VARL_DES_CTX>};

}  // namespace

// The dispatch table holds untyped function pointers, so the compiler no longer checks signatures;
// each function must match what its id calls for.
#define FN(f) reinterpret_cast<void (*)(void)>(f)
// The entry with id 0 ends the table. One-shot, parameter setting and the parameter lists are the
// same for the whole family; the rest comes from the arguments.
#define VARL_DES_ENTRIES(newctx, einit, dinit, update, final, freectx, dupctx, get_params, get_ctx) \
    {                                                                                            \
        {kCipherNewCtx, FN(newctx)}, {kCipherEncryptInit, FN(einit)}, {kCipherDecryptInit, FN(dinit)}, \
        {kCipherUpdate, FN(update)}, {kCipherFinal, FN(final)},                                  \
        {kCipherOneShot, FN(&varl_cipher_generic_cipher)}, {kCipherFreeCtx, FN(freectx)},        \
        {kCipherDupCtx, FN(dupctx)}, {kCipherGetParams, FN(get_params)},                         \
        {kCipherGetCtxParams, FN(get_ctx)}, {kCipherSetCtxParams, FN(&varl_cipher_generic_set_ctx_params)}, \
        {kCipherGettableParams, FN(&varl_cipher_generic_param_list)},                            \
        {kCipherGettableCtxParams, FN(&des_readable_ctx_list)},                                  \
        {kCipherSettableCtxParams, FN(&varl_cipher_generic_writable_ctx_list)}, {0, nullptr},    \
    }
// The alias gives the template a name without a comma, so it can be used inside the macro
// arguments.
#define VARL_DEFINE_DES(id, M, hw)                                                                         \
    using Alg_##id = Des<M, hw>;                                                                           \
    const VARL_DISPATCH_ENTRY varl_##id##_functions[] =                                                    \
        VARL_DES_ENTRIES(&Alg_##id::newctx, &des_einit, &des_dinit, Alg_##id::update, Alg_##id::final,     \
                         &des_freectx, &des_dupctx, &Alg_##id::get_params, &des_get_ctx_params);

extern "C" {
// The three CFB variants share kDesCfb and so report the same mode and sizes; only the hw table
// tells them apart. DESX is written out because its context is a VARL_TDES_CTX, which needs the
// triple-DES init, free and duplicate functions.
VARL_DEFINE_DES(des_ecb, kDesEcb, kDesEcbHw)
VARL_DEFINE_DES(des_cbc, kDesCbc, kDesCbcHw)
VARL_DEFINE_DES(des_ofb, kDesOfb, kDesOfbHw)
VARL_DEFINE_DES(des_cfb, kDesCfb, kDesCfbHw)
VARL_DEFINE_DES(des_cfb1, kDesCfb, kDesCfb1Hw)
VARL_DEFINE_DES(des_cfb8, kDesCfb, kDesCfb8Hw)
const VARL_DISPATCH_ENTRY varl_desx_cbc_functions[] =
    VARL_DES_ENTRIES(&desx_newctx, &varl_tdes_encrypt_init, &varl_tdes_decrypt_init, &varl_cipher_generic_block_update,
                     &varl_cipher_generic_block_final, &varl_tdes_freectx, &varl_tdes_dupctx, &desx_get_params,
                     &varl_tdes_get_ctx_params);
}
