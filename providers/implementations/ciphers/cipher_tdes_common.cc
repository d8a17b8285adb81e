// Triple DES (three-key DES-EDE3 and two-key DES-EDE) in every mode, and
// the init, random-key and parameter functions the whole DES family shares.
#include <cstring>

#include "cipher_des_hw.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/prov_tables.h"
#include "internal/wiped.h"

namespace {

// "randkey" is answered by des_random_key and the other keys by the generic getter, so a new entry
// needs code in one of the two.
const VARL_PARAM kDesReadable[] = {
    {"keylen", VARL_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {"ivlen", VARL_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {"padding", VARL_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {"num", VARL_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0},
    {"iv", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"updated-iv", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"randkey", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

}  // namespace

namespace tamzel::prov {

// Sets up the IV first, then the key, then the parameters. A null iv or key keeps what an earlier
// init stored. With single set, the saved IV is restored in whatever mode the context has;
// otherwise that happens for CBC, CFB and OFB. The name in fn is used for the key length error.
int des_family_init(VARL_CIPHER_GENERIC_CTX* ctx, const unsigned char* key, size_t keylen, const unsigned char* iv,
                    size_t ivlen, const VARL_PARAM* params, int enc, bool single, const char* fn) {
    if (!varl_prov_available()) return 0;
    // The keystream position and a buffered partial block belong to the previous message. They are
    // cleared before the parameters are applied, so a "num" given with this init survives.
    ctx->num = 0;
    ctx->bufsz = 0;
    ctx->enc = enc ? 1 : 0;
    if (iv) {
        if (!varl_cipher_generic_initiv(ctx, iv, ivlen)) return 0;
    } else if (ctx->iv_set && (single || ctx->mode == VARL_CIPHER_MODE_CBC || ctx->mode == VARL_CIPHER_MODE_CFB ||
                               ctx->mode == VARL_CIPHER_MODE_OFB)) {
        // The ciphers advance ctx->iv as they run; oiv still has the value the caller gave, so a
        // re-init without an IV starts the message afresh from there.
        std::memcpy(ctx->iv, ctx->oiv, ctx->ivlen);
    }
    if (key) {
        if (keylen != ctx->keylen) {
            VARL_RAISE_AS(fn, ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
        // The DES cores take the direction per call: one schedule serves both.
        if (!tamzel::call(ctx->hw->init, ctx, key, ctx->keylen)) return 0;
        ctx->key_set = 1;
    }
    // Set even when no key came with this call. The generic functions compare this flag with the
    // current direction, and since one schedule serves both, switching from encrypting to
    // decrypting must not make the stored key look stale.
    ctx->key_decrypts = needs_decrypt_schedule(ctx) ? 1 : 0;
    return varl_cipher_generic_set_ctx_params(ctx, params);
}

// Writes a fresh key of ctx->keylen bytes into the caller's "randkey" buffer. It does not install
// that key in the context: the caller has to pass it to an init. When "randkey" was not asked for,
// this is a success with nothing done.
int des_random_key(VARL_CIPHER_GENERIC_CTX* ctx, VARL_PARAM* params, const char* fn) {
    VARL_PARAM* p = VARL_PARAM_find(params, "randkey");
    if (!p) return 1;
    const size_t n = ctx->keylen;
    auto* key = static_cast<unsigned char*>(p->data);
    auto fail = [&] {
        // Earlier 8-byte parts may already be written when a later one fails, so the whole key is
        // wiped. The size test keeps the wipe from running past a short buffer.
        if (key && p->data_size >= n) VARNEL_wipe(key, n);
        VARL_RAISE_AS(fn, ERR_LIB_PROV, PROV_R_FAILED_TO_GENERATE_KEY);
        return 0;
    };
    if (n == 0 || !key || p->data_size < n) return fail();
    // Each 8-byte key gets odd parity; a weak or semi-weak one is drawn again.
    for (size_t off = 0; off + 8 <= n; off += 8) {
        for (int tries = 0;; ++tries) {
            // Tries 0 to 15 draw a key and the count of 16 gives up, so a random source that keeps
            // yielding weak keys ends in an error and not in an endless loop.
            if (tries == 16 || RAND_priv_bytes_ex(ctx->libctx, key + off, 8, 0) != 1) return fail();
            // Parity is set before the weakness test, so the bytes tested are exactly those handed
            // out.
            DES_force_odd_parity(key + off);
            if (!DES_key_is_weak(key + off)) break;  // public: a weak key is thrown away
        }
    }
    p->return_size = n;
    return 1;
}

const VARL_PARAM* des_readable_ctx_list(void*, void*) { return kDesReadable; }

}  // namespace tamzel::prov

namespace {

using namespace tamzel::prov;

// The cast holds only while the generic context sits at the very start of VARL_TDES_CTX.
VARL_TDES_CTX* tctx(VARL_CIPHER_GENERIC_CTX* c) { return reinterpret_cast<VARL_TDES_CTX*>(c); }

// Builds the three schedules from bytes 0 to 7, 8 to 15 and 16 to 23. The length is not looked at
// here because des_family_init has already compared it with ctx->keylen, which is 192 / 8 = 24 for
// these ciphers.
int ede3_key(VARL_CIPHER_GENERIC_CTX* c, const unsigned char* key, size_t) {
    VARL_TDES_CTX* t = tctx(c);
    t->tstream = nullptr;
    for (int i = 0; i < 3; ++i) DES_prepare_key_unchecked(key + 8 * i, &t->ks[i]);
    return 1;
}

int ede2_key(VARL_CIPHER_GENERIC_CTX* c, const unsigned char* key, size_t) {
    VARL_TDES_CTX* t = tctx(c);
    t->tstream = nullptr;
    DES_prepare_key_unchecked(key, &t->ks[0]);
    DES_prepare_key_unchecked(key + 8, &t->ks[1]);
    // Two-key triple DES uses the first key again as the third. Filling the third slot lets the
    // EDE2 ciphers run on the same ede3 functions.
    t->ks[2] = t->ks[0];
    return 1;
}

int ede3_ecb(VARL_CIPHER_GENERIC_CTX* c, unsigned char* out, const unsigned char* in, size_t len) {
    const VARL_TDES_CTX* t = tctx(c);
    // Stops at the last whole block: for a len of 20 the blocks at 0 and 8 are done and the last 4
    // bytes stay untouched, so callers pass multiples of 8.
    for (size_t i = 0; i + 8 <= len; i += 8) DES_ede3_ecb_block(in + i, out + i, &t->ks[0], &t->ks[1], &t->ks[2], c->enc);
    return 1;
}

int ede3_cbc(VARL_CIPHER_GENERIC_CTX* c, unsigned char* out, const unsigned char* in, size_t len) {
    const VARL_TDES_CTX* t = tctx(c);
    // The chaining value lives in c->iv, so each chunk goes on from where the one before ended and
    // the output does not depend on the chunk size.
    in_chunks(in, out, len, kDesChunk, [&](const unsigned char* i, unsigned char* o, size_t n) {
        DES_ede3_cbc_run(i, o, n, &t->ks[0], &t->ks[1], &t->ks[2], c->iv, c->enc);
    });
    return 1;
}

int ede3_ofb(VARL_CIPHER_GENERIC_CTX* c, unsigned char* out, const unsigned char* in, size_t len) {
    const VARL_TDES_CTX* t = tctx(c);
    // num is the position inside the current 8-byte keystream block. The core wants an int, so a
    // local copy runs through the chunks and is stored back below; without that, the next update
    // would restart the block. No direction is passed, since OFB encrypts and decrypts alike.
    int num = static_cast<int>(c->num);
    in_chunks(in, out, len, kDesChunk, [&](const unsigned char* i, unsigned char* o, size_t n) {
        DES_ede3_ofb64_run(i, o, n, &t->ks[0], &t->ks[1], &t->ks[2], c->iv, &num);
    });
    c->num = static_cast<unsigned int>(num);
    return 1;
}

int ede3_cfb64(VARL_CIPHER_GENERIC_CTX* c, unsigned char* out, const unsigned char* in, size_t len) {
    const VARL_TDES_CTX* t = tctx(c);
    int num = static_cast<int>(c->num);
    in_chunks(in, out, len, kDesChunk, [&](const unsigned char* i, unsigned char* o, size_t n) {
        DES_ede3_cfb64_run(i, o, n, &t->ks[0], &t->ks[1], &t->ks[2], c->iv, &num, c->enc);
    });
    c->num = static_cast<unsigned int>(num);
    return 1;
}

int ede3_cfb8(VARL_CIPHER_GENERIC_CTX* c, unsigned char* out, const unsigned char* in, size_t len) {
    const VARL_TDES_CTX* t = tctx(c);
    in_chunks(in, out, len, kDesChunk, [&](const unsigned char* i, unsigned char* o, size_t n) {
        // The 8 is the feedback width in bits, while n still counts bytes. Each step uses up a
        // whole feedback unit, so there is no position to keep in c->num.
        DES_ede3_cfb_nbit_run(i, o, 8, n, &t->ks[0], &t->ks[1], &t->ks[2], c->iv, c->enc);
    });
    return 1;
}

// One bit at a time, most significant first; with use-bits the length counts
// bits. The other bits of the output byte stay as they are.
int ede3_cfb1(VARL_CIPHER_GENERIC_CTX* c, unsigned char* out, const unsigned char* in, size_t len) {
    const VARL_TDES_CTX* t = tctx(c);
    const size_t bytes = c->use_bits ? len / 8 : len;
    const size_t tail = c->use_bits ? len % 8 : 0;
    // With use-bits a len of 13 gives 1 byte and a tail of 5, so 13 steps; without it a len of 2
    // gives 16. Step 9 works on byte 1 with the mask 0x80 >> 1 = 0x40.
    for (size_t n = 0; n < bytes * 8 + tail; ++n) {
        const auto bit = static_cast<unsigned char>(0x80 >> (n % 8));
        // The core takes its single bit at the top of a byte, so the input bit is moved up to 0x80
        // and the result shifted back. The input bit is read before its output bit is written,
        // which lets in and out be the same buffer.
        unsigned char ci = (in[n / 8] & bit) ? 0x80 : 0, co = 0;
        DES_ede3_cfb_nbit_run(&ci, &co, 1, 1, &t->ks[0], &t->ks[1], &t->ks[2], c->iv, c->enc);
        out[n / 8] = static_cast<unsigned char>((out[n / 8] & ~bit) | ((co & 0x80) >> (n % 8)));
    }
    return 1;
}

template <const DesMode& M, size_t KBits, const VARL_CIPHER_HW_TABLE& Hw>
struct Tdes {
    static void* newctx(void* provctx) {
        return varl_tdes_create_ctx(provctx, M.mode, KBits, M.blkbits, M.ivbits, VARL_CIPHER_FLAG_RAND_KEY, &Hw);
    }
    static int get_params(VARL_PARAM* params) {
        return varl_cipher_generic_get_params(params, M.mode, VARL_CIPHER_FLAG_RAND_KEY, KBits, M.blkbits, M.ivbits);
    }
    // ECB and CBC need the buffering and padding of the block functions; the stream functions give
    // out as many bytes as they get. M.block has to pick both members alike, or final would not
    // match what update left behind.
    static constexpr auto update = M.block ? &varl_cipher_generic_block_update : &varl_cipher_generic_stream_update;
    static constexpr auto final = M.block ? &varl_cipher_generic_block_final : &varl_cipher_generic_stream_final;
};

constexpr VARL_CIPHER_HW_TABLE kEde3Ecb{ede3_key, ede3_ecb, des_family_copy<VARL_TDES_CTX>};
constexpr VARL_CIPHER_HW_TABLE kEde3Ofb{ede3_key, ede3_ofb, des_family_copy<VARL_TDES_CTX>};
constexpr VARL_CIPHER_HW_TABLE kEde3Cfb{ede3_key, ede3_cfb64, des_family_copy<VARL_TDES_CTX>};
constexpr VARL_CIPHER_HW_TABLE kEde3Cfb8{ede3_key, ede3_cfb8, des_family_copy<VARL_TDES_CTX>};
constexpr VARL_CIPHER_HW_TABLE kEde3Cfb1{ede3_key, ede3_cfb1, des_family_copy<VARL_TDES_CTX>};
// The EDE2 tables differ from the EDE3 ones in the key set-up alone, as ede2_key fills the three
// schedules the ede3 functions read.
constexpr VARL_CIPHER_HW_TABLE kEde2Ecb{ede2_key, ede3_ecb, des_family_copy<VARL_TDES_CTX>};
constexpr VARL_CIPHER_HW_TABLE kEde2Cbc{ede2_key, ede3_cbc, des_family_copy<VARL_TDES_CTX>};
constexpr VARL_CIPHER_HW_TABLE kEde2Ofb{ede2_key, ede3_ofb, des_family_copy<VARL_TDES_CTX>};
constexpr VARL_CIPHER_HW_TABLE kEde2Cfb{ede2_key, ede3_cfb64, des_family_copy<VARL_TDES_CTX>};

}  // namespace

extern "C" {

// Kept out of the unnamed namespace because the key wrap cipher creates its contexts with this
// table too.
const VARL_CIPHER_HW_TABLE varl_tdes_ede3_cbc_hw = {ede3_key, ede3_cbc, des_family_copy<VARL_TDES_CTX>};

void* varl_tdes_create_ctx(void* provctx, unsigned int mode, size_t kbits, size_t blkbits, size_t ivbits,
                           uint64_t flags, const VARL_CIPHER_HW_TABLE* hw) {
    if (!varl_prov_available()) return nullptr;
    // The memory must start zeroed: the generic set-up fills in sizes, mode and table but does not
    // clear key_set, iv_set, num, bufsz or tlsversion.
    auto* ctx = static_cast<VARL_TDES_CTX*>(VARL_zalloc(sizeof(VARL_TDES_CTX)));
    if (!ctx) return nullptr;
    varl_cipher_generic_setup(&ctx->base, kbits, blkbits, ivbits, mode, flags, hw, provctx);
    // This points into the context itself, so a plain byte copy of the context would still refer
    // to the schedules of the source.
    ctx->base.ks = ctx->ks;
    return ctx;
}

int varl_tdes_encrypt_init(void* v, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
               const VARL_PARAM* params) {
    return des_family_init(static_cast<VARL_CIPHER_GENERIC_CTX*>(v), key, keylen, iv, ivlen, params, 1, false,
                           "tdes_init");
}
int varl_tdes_decrypt_init(void* v, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
               const VARL_PARAM* params) {
    return des_family_init(static_cast<VARL_CIPHER_GENERIC_CTX*>(v), key, keylen, iv, ivlen, params, 0, false,
                           "tdes_init");
}

void* varl_tdes_dupctx(void* vctx) { return des_family_dup<VARL_TDES_CTX>(vctx, "varl_tdes_dupctx"); }

void varl_tdes_freectx(void* vctx) { des_family_free<VARL_TDES_CTX>(vctx); }

int varl_tdes_get_ctx_params(void* vctx, VARL_PARAM* params) {
    if (!varl_cipher_generic_get_ctx_params(vctx, params)) return 0;
    // Runs after the generic getter has succeeded, so no random key is drawn for a request that
    // has already failed.
    return des_random_key(static_cast<VARL_CIPHER_GENERIC_CTX*>(vctx), params, "varl_tdes_get_ctx_params");
}

}  // extern "C"

// The cast hides the signature from the compiler, so a function of the wrong type in a table is
// not caught at build time.
#define FN(f) reinterpret_cast<void (*)(void)>(f)
#define VARL_DEFINE_TDES(id, M, kbits, hw)                                  \
    using Alg_##id = Tdes<M, kbits, hw>;                                    \
    const VARL_DISPATCH_ENTRY varl_##id##_functions[] = {                   \
        {kCipherNewCtx, FN(&Alg_##id::newctx)},                             \
        {kCipherEncryptInit, FN(&varl_tdes_encrypt_init)},                              \
        {kCipherDecryptInit, FN(&varl_tdes_decrypt_init)},                              \
        {kCipherUpdate, FN(Alg_##id::update)},                              \
        {kCipherFinal, FN(Alg_##id::final)},                                \
        {kCipherOneShot, FN(&varl_cipher_generic_cipher)},                  \
        {kCipherFreeCtx, FN(&varl_tdes_freectx)},                           \
        {kCipherDupCtx, FN(&varl_tdes_dupctx)},                                  \
        {kCipherGetParams, FN(&Alg_##id::get_params)},                      \
        {kCipherGetCtxParams, FN(&varl_tdes_get_ctx_params)},               \
        {kCipherSetCtxParams, FN(&varl_cipher_generic_set_ctx_params)},     \
        {kCipherGettableParams, FN(&varl_cipher_generic_param_list)},       \
        {kCipherGettableCtxParams, FN(&des_readable_ctx_list)},             \
        {kCipherSettableCtxParams, FN(&varl_cipher_generic_writable_ctx_list)}, \
        {0, nullptr},                                                       \
    };

extern "C" {
// The key sizes count the parity bits: 192 bits are 24 bytes and 128 bits are 16. The CFB8 and
// CFB1 entries share the mode description of CFB and differ in the hardware table.
VARL_DEFINE_TDES(tdes_ede3_ecb, kDesEcb, 192, kEde3Ecb)
VARL_DEFINE_TDES(tdes_ede3_cbc, kDesCbc, 192, varl_tdes_ede3_cbc_hw)
VARL_DEFINE_TDES(tdes_ede3_ofb, kDesOfb, 192, kEde3Ofb)
VARL_DEFINE_TDES(tdes_ede3_cfb, kDesCfb, 192, kEde3Cfb)
VARL_DEFINE_TDES(tdes_ede3_cfb8, kDesCfb, 192, kEde3Cfb8)
VARL_DEFINE_TDES(tdes_ede3_cfb1, kDesCfb, 192, kEde3Cfb1)
VARL_DEFINE_TDES(tdes_ede2_ecb, kDesEcb, 128, kEde2Ecb)
VARL_DEFINE_TDES(tdes_ede2_cbc, kDesCbc, 128, kEde2Cbc)
VARL_DEFINE_TDES(tdes_ede2_ofb, kDesOfb, 128, kEde2Ofb)
VARL_DEFINE_TDES(tdes_ede2_cfb, kDesCfb, 128, kEde2Cfb)
}
