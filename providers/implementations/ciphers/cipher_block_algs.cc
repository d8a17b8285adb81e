// The AES, ARIA, Camellia and SM4 block-mode ciphers: per-algorithm
// constants, the family context functions and the dispatch tables.
#include <cstring>

#include "cipher_block_hw.h"
#include "cipher_cts.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/prov_cipher_default_list.h"
#include "internal/prov_tables.h"

namespace {

using namespace tamzel::prov;

// Builds the dispatch tables of the block-mode ciphers from three choices: a family, a key size
// and a mode. A family names its context type and key set-up, and a ModeOf alias carries the
// mode's constants and data functions. kHw joins the two into the table that a new context is set
// up with, while Pick chooses the init, update and final functions that the provider calls. The
// macros at the end expand the default cipher list, so a row there yields a finished table here.
struct Aes {
    using Ctx = VARL_AES_CTX;
    static constexpr auto initkey = &cipher_hw_aes_initkey;
    // True selects the mode's chunked function in kHw, false its plain one.
    static constexpr bool kChunked = false;
    static constexpr const char* kDupName = "aes_dupctx";
};
struct Aria {
    using Ctx = VARL_ARIA_CTX;
    static constexpr auto initkey = &cipher_hw_aria_initkey;
    static constexpr bool kChunked = true;
    static constexpr const char* kDupName = "aria_dupctx";
};
struct Camellia {
    using Ctx = VARL_CAMELLIA_CTX;
    static constexpr auto initkey = &cipher_hw_camellia_initkey;
    static constexpr bool kChunked = false;
    static constexpr const char* kDupName = "camellia_dupctx";
};
struct Sm4 {
    using Ctx = VARL_SM4_CTX;
    static constexpr auto initkey = &cipher_hw_sm4_key_setup;
    static constexpr bool kChunked = true;
    static constexpr const char* kDupName = "sm4_dupctx";
};

using ModeFn = int (*)(VARL_CIPHER_GENERIC_CTX*, unsigned char*, const unsigned char*, size_t);

// Blk and Iv are in bits. A Blk of 8 makes a mode look like a stream cipher with one-byte blocks,
// and an Iv of 0, as in ECB, means that it takes none. Block must agree with Blk, since it decides
// between the block and stream update functions in Pick.
template <unsigned M, size_t Blk, size_t Iv, uint64_t Flags, ModeFn Plain, ModeFn Chunked, bool Block>
struct ModeOf {
    static constexpr unsigned kMode = M;
    static constexpr size_t kBlkBits = Blk;
    static constexpr size_t kIvBits = Iv;
    static constexpr uint64_t kFlags = Flags;
    static constexpr ModeFn kPlain = Plain;
    // Not to be confused with the family's kChunked, which is a bool; this is the function which
    // that bool selects. Modes without a separate chunked form repeat the plain one.
    static constexpr ModeFn kChunked = Chunked;
    static constexpr bool kBlock = Block;
};

using Ecb = ModeOf<VARL_CIPHER_MODE_ECB, 128, 0, 0, varl_cipher_mode_ecb, varl_cipher_mode_ecb, true>;
using Cbc = ModeOf<VARL_CIPHER_MODE_CBC, 128, 128, 0, varl_cipher_mode_cbc, varl_cipher_mode_cbc_in_chunks, true>;
using Cts = ModeOf<VARL_CIPHER_MODE_CBC, 128, 128, VARL_CIPHER_FLAG_CTS, varl_cipher_mode_cbc,
                   varl_cipher_mode_cbc_in_chunks, true>;
using Ofb = ModeOf<VARL_CIPHER_MODE_OFB, 8, 128, 0, varl_cipher_mode_ofb, varl_cipher_mode_ofb_in_chunks, false>;
using Cfb = ModeOf<VARL_CIPHER_MODE_CFB, 8, 128, 0, varl_cipher_mode_cfb, varl_cipher_mode_cfb_in_chunks, false>;
using Cfb1 = ModeOf<VARL_CIPHER_MODE_CFB, 8, 128, 0, varl_cipher_mode_cfb1, varl_cipher_mode_cfb1, false>;
using Cfb8 = ModeOf<VARL_CIPHER_MODE_CFB, 8, 128, 0, varl_cipher_mode_cfb8, varl_cipher_mode_cfb8_in_chunks, false>;
using Ctr = ModeOf<VARL_CIPHER_MODE_CTR, 8, 128, 0, varl_cipher_mode_ctr, varl_cipher_mode_ctr, false>;

// One constant table per family and mode pair, shared by all key sizes. Contexts point at it, so
// it needs static storage.
template <class F, class M>
inline constexpr VARL_CIPHER_HW_TABLE kHw = {F::initkey, F::kChunked ? M::kChunked : M::kPlain,
                                             &copy_family_ctx<typename F::Ctx>};

// Holds what depends on the context type alone, so the key sizes and modes of a family share these
// two functions.
template <class F>
struct Family {
    using Ctx = typename F::Ctx;
    static void freectx(void* vctx) {
        auto* ctx = static_cast<VARL_CIPHER_GENERIC_CTX*>(vctx);
        varl_cipher_generic_drop_tls_mac(ctx);
        // The size has to be that of the family's full context, not of the generic part, or the
        // key schedule behind it would stay unwiped.
        VARL_clear_free(vctx, sizeof(Ctx));
    }
    // The copy owns no TLS MAC buffer of the source's: it gets its own.
    static void* dupctx(void* vctx) {
        if (!varl_prov_available()) return nullptr;
        auto* src = static_cast<const VARL_CIPHER_GENERIC_CTX*>(vctx);
        auto* dst = static_cast<VARL_CIPHER_GENERIC_CTX*>(VARL_malloc(sizeof(Ctx)));
        if (!dst) {
            VARL_RAISE_AS(F::kDupName, ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
            return nullptr;
        }
        tamzel::call(src->hw->copyctx, dst, src);
        // A MAC buffer is duplicated when the source owns one, which alloced records. Otherwise
        // the copy is complete already.
        if (src->alloced && src->tlsmac) {
            dst->tlsmac = static_cast<unsigned char*>(VARL_malloc(src->tlsmacsize));
            if (!dst->tlsmac) {
                // Ownership is withdrawn first, so that freectx does not treat the half-made copy
                // as holding a MAC buffer.
                dst->alloced = 0;
                freectx(dst);
                VARL_RAISE_AS(F::kDupName, ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
                return nullptr;
            }
            std::memcpy(dst->tlsmac, src->tlsmac, src->tlsmacsize);
        }
        return dst;
    }
};

// Allocates the family's whole context but hands it on as the generic part at its start. A failed
// allocation returns null without set-up.
template <class F, size_t KBits, class M>
struct Alg {
    static void* newctx(void* provctx) {
        if (!varl_prov_available()) return nullptr;
        auto* ctx = static_cast<VARL_CIPHER_GENERIC_CTX*>(VARL_zalloc(sizeof(typename F::Ctx)));
        if (ctx) varl_cipher_generic_setup(ctx, KBits, M::kBlkBits, M::kIvBits, M::kMode, 0, &kHw<F, M>, provctx);
        return ctx;
    }
    static int get_params(VARL_PARAM* params) {
        return varl_cipher_generic_get_params(params, M::kMode, M::kFlags, KBits, M::kBlkBits, M::kIvBits);
    }
};

// The generic function or the ciphertext-stealing one, by mode.
template <class M>
struct Pick {
    // Stealing is recognised by the flag, not the mode number, because Cts and Cbc share
    // VARL_CIPHER_MODE_CBC.
    static constexpr bool kCts = M::kFlags & VARL_CIPHER_FLAG_CTS;
    static constexpr auto einit = kCts ? &varl_cipher_cbc_cts_encrypt_init : &varl_cipher_generic_encrypt_init;
    static constexpr auto dinit = kCts ? &varl_cipher_cbc_cts_decrypt_init : &varl_cipher_generic_decrypt_init;
    // Stealing is tested first: Cts has kBlock set too and would otherwise get the generic block
    // update. Both arms of each choice need the same signature to compile.
    static constexpr auto update = kCts       ? &varl_cipher_cbc_cts_update
                                   : M::kBlock ? &varl_cipher_generic_block_update
                                               : &varl_cipher_generic_stream_update;
    static constexpr auto final = kCts       ? &varl_cipher_cbc_cts_final
                                  : M::kBlock ? &varl_cipher_generic_block_final
                                              : &varl_cipher_generic_stream_final;
    static constexpr auto get_ctx = kCts ? &varl_cipher_cbc_cts_get_ctx_params : &varl_cipher_generic_get_ctx_params;
    static constexpr auto set_ctx = kCts ? &varl_cipher_cbc_cts_set_ctx_params : &varl_cipher_generic_set_ctx_params;
    static constexpr auto readable =
        kCts ? &varl_cipher_cbc_cts_readable_ctx_list : &varl_cipher_generic_readable_ctx_list;
    static constexpr auto writable =
        kCts ? &varl_cipher_cbc_cts_writable_ctx_list : &varl_cipher_generic_writable_ctx_list;
};

}  // namespace

#define FN(f) reinterpret_cast<void (*)(void)>(f)
// The Alg_ alias is needed because the commas in Alg<F, kbits, M> would split the argument of FN.
// The names argument is accepted to match the row format and is not used. The zero entry ends the
// table.
#define VARL_DEFINE_CIPHER(id, names, F, kbits, M)                                   \
    using Alg_##id = Alg<F, kbits, M>;                                               \
    const VARL_DISPATCH_ENTRY varl_##id##_functions[] = {                            \
        {kCipherNewCtx, FN(&Alg_##id::newctx)},                              \
        {kCipherEncryptInit, FN(Pick<M>::einit)},                                    \
        {kCipherDecryptInit, FN(Pick<M>::dinit)},                                    \
        {kCipherUpdate, FN(Pick<M>::update)},                                        \
        {kCipherFinal, FN(Pick<M>::final)},                                          \
        {kCipherOneShot, FN(&varl_cipher_generic_cipher)},                           \
        {kCipherFreeCtx, FN(&Family<F>::freectx)},                                   \
        {kCipherDupCtx, FN(&Family<F>::dupctx)},                                     \
        {kCipherGetParams, FN(&Alg_##id::get_params)},                       \
        {kCipherGetCtxParams, FN(Pick<M>::get_ctx)},                                 \
        {kCipherSetCtxParams, FN(Pick<M>::set_ctx)},                                 \
        {kCipherGettableParams, FN(&varl_cipher_generic_param_list)},                \
        {kCipherGettableCtxParams, FN(Pick<M>::readable)},                           \
        {kCipherSettableCtxParams, FN(Pick<M>::writable)},                           \
        {tamzel::direct::kCipherEntries, FN(&tamzel::prov::generic_cipher_entries)}, \
        {0, nullptr},                                                                \
    };

// Only the BLOCK rows of the default table are made here.
#define VARL_UNPACK(...) __VA_ARGS__
// The extra pass expands VARL_UNPACK before the target macro counts its arguments. An extra of
// (Aes, 256, Cbc) thereby arrives as three separate arguments instead of one.
#define VARL_APPLY(m, ...) m(__VA_ARGS__)
#define VARL_ROW_BLOCK(id, names, extra) VARL_APPLY(VARL_DEFINE_CIPHER, id, names, VARL_UNPACK extra)
// Rows of this kind and the next expand to nothing, so they add no table here.
#define VARL_ROW_OWN(id, names, extra)
#define VARL_ROW_TESTED(id, names, extra)
// Pastes the row's kind onto the macro name, so a new kind in the list needs a matching VARL_ROW_
// macro here.
#define VARL_ROW(kind, id, names, extra) VARL_ROW_##kind(id, names, extra)
extern "C" {
VARL_DEFAULT_CIPHERS(VARL_ROW)
}
