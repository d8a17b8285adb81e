// MDC-2 as a legacy provider digest over its core, with its pad type.
#include "digestcommon.h"
#include "internal/err.h"
#include "internal/prov_tables.h"
#include "varnel/mdc2.h"

namespace {

using Mdc2 = tamzel::prov::Digest<MDC2_STATE, MDC2_begin, MDC2_absorb, MDC2_finish, 8, 16, 0>;

// MDC-2 runs on the shared Digest template and adds one settable parameter, stored directly in the
// core state. A null context fails, while a missing "pad-type" succeeds and leaves the stored
// value alone.
int mdc2_set_ctx_params(void* ctx, const VARL_PARAM* params) {
    if (!ctx) return 0;
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "pad-type");
    if (!p) return 1;
    unsigned int type = 0;
    // The field is a signed 32-bit integer, so anything above 2147483647 is refused before the
    // cast.
    if (!VARL_PARAM_read_uint(p, &type) || type > INT32_MAX) {
        VARL_RAISE_AS("mdc2_set_ctx_params", ERR_LIB_PROV, PROV_R_FAILED_TO_GET_PARAMETER);
        return 0;
    }
    static_cast<MDC2_STATE*>(ctx)->pad_type = static_cast<int32_t>(type);
    return 1;
}

// Digest::init wipes the whole state, pad type included, so the parameter has to be applied after
// it.
int mdc2_init(void* ctx, const VARL_PARAM* params) { return Mdc2::init(ctx, params) && mdc2_set_ctx_params(ctx, params); }

constexpr VARL_PARAM kSettable[] = {
    {"pad-type", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},
    {nullptr, 0, nullptr, 0, 0},
};
const VARL_PARAM* mdc2_settable_ctx_params(void*, void*) { return kSettable; }

}  // namespace

extern "C" const VARL_DISPATCH_ENTRY varl_mdc2_functions[] = {
    {tamzel::prov::kDigestInit, VARL_DIGEST_FN(&mdc2_init)},
    {tamzel::prov::kDigestSetCtxParams, VARL_DIGEST_FN(&mdc2_set_ctx_params)},
    {tamzel::prov::kDigestSettableCtxParams, VARL_DIGEST_FN(&mdc2_settable_ctx_params)},
    VARL_DIGEST_ENTRIES(Mdc2),
    {0, nullptr},
};
