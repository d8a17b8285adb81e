// Parameter and key generation through a key context, keys from parameter
// arrays, and keys exported as parameter arrays.
#include <string.h>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/evp_pkey_ctx.h"
#include "internal/pkey_asn1.h"
#include "internal/slots.h"
#include "varnel/evp.h"
#include "varnel/param_build.h"
#include "varnel/pkey_ctrl.h"

namespace {

// Generates keys and domain parameters through an EVP_PKEY_CTX, builds keys from parameter arrays
// and exports keys as such arrays. A generation has to be started first: the start functions
// record the operation in the context and, with a key manager that can generate, leave its
// generation context in op_method. EVP_PKEY_generate then takes the provider path when op_method
// is set and considers the legacy method otherwise. Progress lands in keygen_info, which the
// caller's callback reads through the context. Import likewise needs EVP_PKEY_fromdata_start
// before EVP_PKEY_fromdata, while export works on a key alone.
void raise(int reason) { VARL_RAISE(ERR_LIB_EVP, reason); }

// Prepares ctx for parameter or key generation. A key manager with gen_init takes precedence;
// otherwise the legacy method must have the matching paramgen or keygen function. A failure resets
// the operation to undefined, so EVP_PKEY_paramgen and EVP_PKEY_keygen refuse to run afterwards.
int gen_init(EVP_PKEY_CTX* ctx, int operation) {
    if (ctx == nullptr) {
        raise(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -2;
    }
    // The drop reads ctx->operation to decide how the old state is freed, so it has to come before
    // the new operation is stored.
    evp_pkey_ctx_drop_operation(ctx);
    ctx->operation = operation;
    if (ctx->keymgmt != nullptr && ctx->keymgmt->gen_init != nullptr) {
        const int selection = operation == EVP_PKEY_OP_PARAMGEN ? EVP_KEY_PARTS_ALL_PARAMS : EVP_KEY_PARTS_KEYPAIR;
        ctx->op_method = evp_keymgmt_op_gen_init(ctx->keymgmt, selection, nullptr);
        if (ctx->op_method == nullptr) {
            raise(EVP_R_INITIALIZATION_ERROR);
            evp_pkey_ctx_drop_operation(ctx);
            ctx->operation = EVP_PKEY_OP_UNDEFINED;
            return 0;
        }
        return 1;
    }
    const EVP_PKEY_METH_OPS* m = ctx->pmeth;
    const bool param = operation == EVP_PKEY_OP_PARAMGEN;
    if (m == nullptr || (param ? m->paramgen == nullptr : m->keygen == nullptr)) {
        raise(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        evp_pkey_ctx_drop_operation(ctx);
        ctx->operation = EVP_PKEY_OP_UNDEFINED;
        return -2;
    }
    int (*init)(EVP_PKEY_CTX*) = param ? m->paramgen_init : m->keygen_init;
    // The legacy init hook is optional: without one the recorded operation is all that generation
    // needs.
    if (init == nullptr)
        return 1;
    const int r = tamzel::call(init, ctx);
    // The hook's own code, zero or negative, still reaches the caller after the operation is
    // undone.
    if (r <= 0) {
        evp_pkey_ctx_drop_operation(ctx);
        ctx->operation = EVP_PKEY_OP_UNDEFINED;
    }
    return r;
}

// One progress report of a provider generation: "potential" and
// "iteration" become the two info entries the caller's callback reads.
int gen_progress_cb(const VARL_PARAM* params, void* arg) {
    auto* ctx = static_cast<EVP_PKEY_CTX*>(arg);
    // Without a callback the report is accepted unread, so missing entries matter only when
    // someone listens.
    if (ctx->pkey_gencb == nullptr)
        return 1;
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "potential");
    const VARL_PARAM* n = VARL_PARAM_find_const(params, "iteration");
    int32_t potential = 0, iteration = 0;
    if (p == nullptr || n == nullptr || !VARL_PARAM_read_int32(p, &potential) ||
        !VARL_PARAM_read_int32(n, &iteration))
        return 0;
    // During a provider run keygen_info points at the two-element array in EVP_PKEY_generate,
    // which is what makes these two writes valid.
    ctx->keygen_info[0] = potential;
    ctx->keygen_info[1] = iteration;
    return tamzel::call(ctx->pkey_gencb, ctx);
}

// Carries bignum progress to the key callback; the user argument of cb is the context installed by
// evp_pkey_attach_bn_gencb. The two numbers are stored only if keygen_info has room for both, but
// the callback runs either way. With no callback it returns 1, which lets the generation continue.
int bn_gencb_bridge(int phase, int count, BN_GENCB* cb) {
    auto* ctx = static_cast<EVP_PKEY_CTX*>(BN_GENCB_user_arg(cb));
    if (ctx->keygen_info_count >= 2) {
        ctx->keygen_info[0] = phase;
        ctx->keygen_info[1] = count;
    }
    return ctx->pkey_gencb != nullptr ? tamzel::call(ctx->pkey_gencb, ctx) : 1;
}

// Packs the caller's callback and argument behind the single void pointer that export_relay
// receives.
struct Relay {
    int (*cb)(const VARL_PARAM* params, void* arg);
    void* arg;
};

// Stands in for a key manager's import: every array goes to the caller.
int export_relay(void* to, int, const VARL_PARAM* params) {
    auto* r = static_cast<Relay*>(to);
    return tamzel::call(r->cb, params, r->arg);
}

// Callback of EVP_PKEY_export_to_params, with arg as the address of the output pointer. When
// several arrays are delivered each copy replaces the previous one, so *out has to start as null
// or as an array owned here.
int keep_copy(const VARL_PARAM* params, void* arg) {
    auto** out = static_cast<VARL_PARAM**>(arg);
    VARL_PARAM_destroy(*out);
    *out = VARL_PARAM_duplicate(params);
    return *out != nullptr;
}

}  // namespace

extern "C" {

int EVP_PKEY_paramgen_start(EVP_PKEY_CTX* ctx) { return gen_init(ctx, EVP_PKEY_OP_PARAMGEN); }
int EVP_PKEY_keygen_start(EVP_PKEY_CTX* ctx) { return gen_init(ctx, EVP_PKEY_OP_KEYGEN); }

// Runs the generation begun by a start function, filling the key in *ppkey or creating one there
// when it is null. It accepts either kind of generation; the two wrappers below insist on their
// own.
int EVP_PKEY_generate(EVP_PKEY_CTX* ctx, EVP_PKEY** ppkey) {
    if (ppkey == nullptr)
        return -1;
    if (ctx == nullptr) {
        raise(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -2;
    }
    if ((ctx->operation & EVP_PKEY_OP_TYPE_GEN) == 0) {
        raise(EVP_R_OPERATION_NOT_INITIALIZED);
        return -1;
    }
    EVP_PKEY* made = nullptr;
    if (*ppkey == nullptr) {
        if ((made = *ppkey = EVP_PKEY_new()) == nullptr) {
            VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
            return -1;
        }
    }
    int ret = 0;
    if (ctx->op_method != nullptr) {
        // This array lives on the stack, so keygen_info is valid only during the provider run and
        // is cleared right after it. A later query then sees a count of 0 instead of a dangling
        // pointer.
        int info[2] = {0, 0};
        ctx->keygen_info = info;
        ctx->keygen_info_count = 2;
        ret = 1;
        // A key already in the context serves as the template, for example as the source of domain
        // parameters for a new key pair. It must first be exported to a key manager, and a null km
        // afterwards is treated as unsupported.
        if (ctx->pkey != nullptr) {
            EVP_KEY_MANAGER* km = ctx->keymgmt;
            void* keydata = evp_pkey_export_to_key_manager(ctx->pkey, ctx->libctx, &km, ctx->propquery);
            if (km == nullptr) {
                raise(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
                ret = -2;
            } else if (!evp_keymgmt_op_gen_set_template(ctx->keymgmt, ctx->op_method, keydata)) {
                ret = 0;
            }
        }
        if (ret == 1)
            ret = evp_keymgmt_util_generate_into(*ppkey, ctx->keymgmt, ctx->op_method, &gen_progress_cb, ctx) !=
                  nullptr;
        ctx->keygen_info = nullptr;
        ctx->keygen_info_count = 0;
        if (ret > 0)
            evp_pkey_drop_legacy(*ppkey);
        (*ppkey)->type = ctx->legacy_keytype;
    } else if (ctx->pkey != nullptr && ctx->pkey->keymgmt != nullptr) {
        // The context's key is held by a key manager but no provider generation was started, so
        // the legacy method is not tried on it.
        raise(EVP_R_INACCESSIBLE_DOMAIN_PARAMETERS);
        ret = -1;
    } else if (ctx->pmeth != nullptr) {
        auto fn = ctx->operation == EVP_PKEY_OP_PARAMGEN ? ctx->pmeth->paramgen : ctx->pmeth->keygen;
        ret = fn != nullptr ? tamzel::call(fn, ctx, *ppkey) : -2;
        if (fn == nullptr)
            raise(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
    } else {
        raise(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        ret = -2;
    }
    // Only a key created by this call is released and nulled; one supplied by the caller stays the
    // caller's even on failure.
    if (ret <= 0 && made != nullptr) {
        EVP_PKEY_release(made);
        *ppkey = nullptr;
    }
    return ret;
}

int EVP_PKEY_paramgen(EVP_PKEY_CTX* ctx, EVP_PKEY** ppkey) {
    if (ctx == nullptr || ctx->operation != EVP_PKEY_OP_PARAMGEN) {
        raise(EVP_R_OPERATION_NOT_INITIALIZED);
        return -1;
    }
    return EVP_PKEY_generate(ctx, ppkey);
}

int EVP_PKEY_keygen(EVP_PKEY_CTX* ctx, EVP_PKEY** ppkey) {
    if (ctx == nullptr || ctx->operation != EVP_PKEY_OP_KEYGEN) {
        raise(EVP_R_OPERATION_NOT_INITIALIZED);
        return -1;
    }
    return EVP_PKEY_generate(ctx, ppkey);
}

void EVP_PKEY_CTX_set_gen_callback(EVP_PKEY_CTX* ctx, EVP_PKEY_gen_cb* cb) { ctx->pkey_gencb = cb; }
EVP_PKEY_gen_cb* EVP_PKEY_CTX_gen_callback_of(EVP_PKEY_CTX* ctx) { return ctx->pkey_gencb; }

// Index -1 asks for the number of entries. With a count of 2, indexes 0 and 1 are readable and
// index 2 gives 0; since 0 can also be a real value, check the count first.
int EVP_PKEY_CTX_query_keygen_info(EVP_PKEY_CTX* ctx, int idx) {
    if (idx == -1)
        return ctx->keygen_info_count;
    if (idx < 0 || idx >= ctx->keygen_info_count)
        return 0;
    return ctx->keygen_info[idx];
}

void evp_pkey_attach_bn_gencb(BN_GENCB* cb, EVP_PKEY_CTX* ctx) { BN_GENCB_configure(cb, &bn_gencb_bridge, ctx); }

namespace {
// Needs both a key type name, which a context created with an explicit engine lacks, and a key
// manager. It drops the running operation's state, which must happen before its callers overwrite
// ctx->operation.
bool fromdata_ready(EVP_PKEY_CTX* ctx) {
    if (ctx == nullptr || ctx->keytype == nullptr)
        return false;
    evp_pkey_ctx_drop_operation(ctx);
    return ctx->keymgmt != nullptr;
}
}  // namespace

int EVP_PKEY_fromdata_start(EVP_PKEY_CTX* ctx) {
    if (!fromdata_ready(ctx)) {
        if (ctx != nullptr)
            ctx->operation = EVP_PKEY_OP_UNDEFINED;
        raise(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -2;
    }
    ctx->operation = EVP_PKEY_OP_FROMDATA;
    return 1;
}

// Asking for the list also ends the context's current operation, so call EVP_PKEY_fromdata_start
// after this and not before.
const VARL_PARAM* EVP_PKEY_fromdata_settable_list(EVP_PKEY_CTX* ctx, int selection) {
    const bool ok = fromdata_ready(ctx);
    if (ctx != nullptr)
        ctx->operation = EVP_PKEY_OP_UNDEFINED;
    if (!ok) {
        raise(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return nullptr;
    }
    return evp_keymgmt_op_import_types(ctx->keymgmt, selection);
}

// The operation stays set after an import, so one start can serve several keys built from the same
// context.
int EVP_PKEY_fromdata(EVP_PKEY_CTX* ctx, EVP_PKEY** ppkey, int selection, const VARL_PARAM* params) {
    if (ctx == nullptr || (ctx->operation & EVP_PKEY_OP_FROMDATA) == 0) {
        raise(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        return -2;
    }
    if (ppkey == nullptr)
        return -1;
    EVP_PKEY* made = nullptr;
    if (*ppkey == nullptr && (made = *ppkey = EVP_PKEY_new()) == nullptr) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
        return -1;
    }
    if (evp_keymgmt_util_import_into(*ppkey, ctx->keymgmt, selection, params) != nullptr)
        return 1;
    if (made != nullptr) {
        EVP_PKEY_release(made);
        *ppkey = nullptr;
    }
    return 0;
}

int EVP_PKEY_export(const EVP_PKEY* pkey, int selection, int (*cb)(const VARL_PARAM* params, void* arg), void* arg) {
    if (pkey == nullptr) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // A non-zero type without a key manager marks a legacy key, which only its ASN.1 method can
    // export. Other keys go to the key manager helper below.
    if (pkey->type != 0 && pkey->keymgmt == nullptr) {
        if (pkey->ameth == nullptr || pkey->ameth->export_to == nullptr)
            return 0;
        // The relay sits on this stack frame, so the exporter has to finish with it before
        // returning. export_relay travels as an untyped pointer, so its signature must stay the
        // one the exporter calls it with.
        Relay relay{cb, arg};
        return tamzel::call(pkey->ameth->export_to, pkey, static_cast<void*>(&relay),
                            reinterpret_cast<void*>(&export_relay), nullptr, nullptr);
    }
    return evp_keymgmt_util_export_parts(pkey, selection, cb, arg);
}

int EVP_PKEY_export_to_params(const EVP_PKEY* pkey, int selection, VARL_PARAM** params) {
    if (params == nullptr)
        return 0;
    *params = nullptr;
    const int r = EVP_PKEY_export(pkey, selection, &keep_copy, params);
    // An array may have been copied before the export failed; freeing it here means a failure
    // leaves null. On success the caller owns the array.
    if (r <= 0) {
        VARL_PARAM_destroy(*params);
        *params = nullptr;
    }
    return r;
}

// A MAC key of a legacy type in one call.
EVP_PKEY* EVP_PKEY_keygen_oneshot(int type, ENGINE* e, const unsigned char* key, int keylen) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_create_for_id(type, e);
    if (ctx == nullptr)
        return nullptr;
    EVP_PKEY* out = nullptr;
    if (EVP_PKEY_keygen_start(ctx) > 0 && EVP_PKEY_CTX_attach_mac_key(ctx, key, keylen) > 0) {
        // Generation goes ahead only if the context is still set to key generation after the MAC
        // key was attached.
        if (ctx->operation == EVP_PKEY_OP_KEYGEN)
            EVP_PKEY_generate(ctx, &out);
        else
            VARL_RAISE(ERR_LIB_EVP, EVP_R_OPERATION_NOT_INITIALIZED);
    }
    // The generate result can be ignored because a failed run releases the key it made and leaves
    // out null.
    EVP_PKEY_CTX_release(ctx);
    return out;
}

}  // extern "C"

TAMZEL_SLOT(EVP_PKEY_paramgen_start, EVP_PKEY_paramgen_start);
TAMZEL_SLOT(EVP_PKEY_keygen_start, EVP_PKEY_keygen_start);
TAMZEL_SLOT(EVP_PKEY_paramgen, EVP_PKEY_paramgen);
TAMZEL_SLOT(EVP_PKEY_keygen, EVP_PKEY_keygen);
TAMZEL_SLOT(EVP_PKEY_generate, EVP_PKEY_generate);
TAMZEL_SLOT(EVP_PKEY_CTX_set_gen_callback, EVP_PKEY_CTX_set_gen_callback);
TAMZEL_SLOT(EVP_PKEY_CTX_gen_callback_of, EVP_PKEY_CTX_gen_callback_of);
TAMZEL_SLOT(EVP_PKEY_CTX_query_keygen_info, EVP_PKEY_CTX_query_keygen_info);
TAMZEL_SLOT(EVP_PKEY_fromdata_start, EVP_PKEY_fromdata_start);
TAMZEL_SLOT(EVP_PKEY_fromdata_settable_list, EVP_PKEY_fromdata_settable_list);
TAMZEL_SLOT(EVP_PKEY_fromdata, EVP_PKEY_fromdata);
TAMZEL_SLOT(EVP_PKEY_export, EVP_PKEY_export);
TAMZEL_SLOT(EVP_PKEY_export_to_params, EVP_PKEY_export_to_params);
TAMZEL_SLOT(EVP_PKEY_keygen_oneshot, EVP_PKEY_keygen_oneshot);
