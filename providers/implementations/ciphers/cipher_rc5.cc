// RC5-32 in ECB, CBC, 64-bit OFB and CFB, with 8, 12 or 16 rounds.
#include "cipher_legacy.h"
#include "internal/err.h"
#include "varnel/rc5.h"

namespace {

using namespace tamzel::prov::legacy;

struct VARL_RC5_CTX {
    // Must stay the first member: the parameter functions below hand the same void pointer to the
    // generic functions, which cast it to VARL_CIPHER_GENERIC_CTX.
    VARL_CIPHER_GENERIC_CTX base;
    RC5_32_SCHED ks;
    unsigned int rounds;  // of the next key set-up
};

struct Rc5 {
    using Ctx = VARL_RC5_CTX;
    static constexpr bool kPassProvider = false;
    // Gives a default of 12 rounds, so that initkey finds a usable count when the caller sets
    // none.
    static void start(Ctx* ctx, Shape) { ctx->rounds = 12; }
    static void dup_failed() { VARL_RAISE_AS("rc5_dupctx", ERR_LIB_PROV, ERR_R_MALLOC_FAILURE); }
};

VARL_RC5_CTX* rc5(void* v) { return static_cast<VARL_RC5_CTX*>(v); }

// The core refuses keys above 255 bytes; a longer length stays too long.
int initkey(VARL_CIPHER_GENERIC_CTX* c, const unsigned char* key, size_t keylen) {
    VARL_RC5_CTX* ctx = family<VARL_RC5_CTX>(c);
    // The cast to int loses nothing, as rounds is 12 from start or one of the three values
    // set_ctx_params lets through. The result of the set-up is passed on, so a refused key is
    // reported to the caller.
    return RC5_32_prepare_key(&ctx->ks, clamp_length(keylen, 256), key, static_cast<int>(ctx->rounds));
}

int set_ctx_params(void* vctx, const VARL_PARAM* params) {
    if (!params) return 1;
    // The generic keys and "keylen" are stored first, so they stay changed when "rounds" is
    // refused further down.
    if (!varl_cipher_var_keylen_set_ctx_params(vctx, params)) return 0;
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "rounds");
    if (p) {
        unsigned int rounds = 0;
        if (!VARL_PARAM_read_uint(p, &rounds)) {
            VARL_RAISE_AS("rc5_set_ctx_params", ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        if (rounds != 8 && rounds != 12 && rounds != 16) {
            VARL_RAISE_AS("rc5_set_ctx_params", ERR_LIB_PROV, PROV_R_UNSUPPORTED_NUMBER_OF_ROUNDS);
            return 0;
        }
        // Stores the count without touching ks: a schedule already built keeps its old rounds
        // until a key is set again.
        rc5(vctx)->rounds = rounds;
    }
    return 1;
}

int get_ctx_params(void* vctx, VARL_PARAM* params) {
    if (!varl_cipher_generic_get_ctx_params(vctx, params)) return 0;
    VARL_PARAM* p = VARL_PARAM_find(params, "rounds");
    // Reports the stored count, which differs from that of the current schedule if "rounds" was
    // changed after the key was set.
    if (p && !VARL_PARAM_write_uint(p, rc5(vctx)->rounds)) {
        VARL_RAISE_AS("rc5_get_ctx_params", ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    return 1;
}

const VARL_PARAM kReadable[] = {
    VARL_LEGACY_P_UINT("keylen"), VARL_LEGACY_P_UINT("ivlen"), VARL_LEGACY_P_UINT("padding"), VARL_LEGACY_P_UINT("num"),
    VARL_LEGACY_P_OCT("iv"),      VARL_LEGACY_P_OCT("updated-iv"), VARL_LEGACY_P_UINT("rounds"), VARL_LEGACY_P_END,
};
// A key listed here needs code that reads it, in set_ctx_params for "rounds" and in the setter it
// calls for the others.
const VARL_PARAM kWritable[] = {VARL_LEGACY_P_UINT("padding"), VARL_LEGACY_P_UINT("num"), VARL_LEGACY_P_UINT("keylen"), VARL_LEGACY_P_UINT("rounds"), VARL_LEGACY_P_END};
const VARL_PARAM* readable(void*, void*) { return kReadable; }
const VARL_PARAM* writable(void*, void*) { return kWritable; }

using Hw = HwTables<VARL_RC5_CTX, initkey, RC5_32_ecb_block, RC5_32_cbc_run, RC5_32_ofb64_run, RC5_32_cfb64_run>;
using M = Modes<Rc5, Hw, 128, 64, kVarKey>;

}  // namespace

#define VARL_RC5_DISPATCH(id, A, block)                                                               \
    VARL_LEGACY_DISPATCH(id, A, block, &encrypt_init<set_ctx_params>, &decrypt_init<set_ctx_params>, \
                         &freectx<Rc5>, &dupctx<Rc5>, &get_ctx_params, &set_ctx_params, &readable, &writable)
VARL_RC5_DISPATCH(rc5128ecb, M::Ecb, true);
VARL_RC5_DISPATCH(rc5128cbc, M::Cbc, true);
VARL_RC5_DISPATCH(rc5128ofb64, M::Ofb, false);
VARL_RC5_DISPATCH(rc5128cfb64, M::Cfb, false);
