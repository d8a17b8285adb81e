// Key checks through a key context: the key manager validates when there is
// one, else the key type's legacy method or ASN.1 method answers.
#include "internal/call.h"
#include "internal/err.h"
#include "internal/evp_pkey_ctx.h"
#include "internal/pkey_asn1.h"
#include "internal/slots.h"
#include "varnel/evp.h"

namespace {

constexpr int kFull = 0;
constexpr int kQuick = 1;

// Names which pair of legacy hooks may answer when the key manager does not; none rules out a
// legacy answer.
enum class Legacy { pairwise, public_part, params, none };

// Common body of all the checks. ctx must not be null, since it is read at once. A key manager's
// answer wins, a legacy hook comes next, and -2 with an error record means nobody could answer.
int check(EVP_PKEY_CTX* ctx, int selection, int checktype, Legacy legacy) {
    EVP_PKEY* pkey = ctx->pkey;
    if (pkey == nullptr) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_NO_KEY_SET);
        return 0;
    }
    if (ctx->keymgmt != nullptr) {
        // A local copy, because the export gets its address. Validation then uses whatever manager
        // the export left in km, together with keydata, while ctx->keymgmt stays as it was.
        EVP_KEY_MANAGER* km = ctx->keymgmt;
        void* keydata = evp_pkey_export_to_key_manager(pkey, ctx->libctx, &km, ctx->propquery);
        if (keydata == nullptr) {
            VARL_RAISE(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
            return 0;
        }
        const int r = evp_keymgmt_op_validate(km, keydata, selection, checktype);
        // -1 means the manager gave no verdict, and the legacy hooks get their turn. Any other
        // result is final, including 0 for a key that failed.
        if (r != -1)
            return r;
    }
    if (legacy != Legacy::none && pkey->type != 0) {
        // Two pointers are needed because the method hook takes a mutable key and the ASN.1 hook a
        // const one.
        int (*m)(EVP_PKEY*) = nullptr;
        int (*a)(const EVP_PKEY*) = nullptr;
        const EVP_PKEY_METH_OPS* pm = ctx->pmeth;
        const EVP_PKEY_ASN1_OPS* am = pkey->ameth;
        switch (legacy) {
        case Legacy::pairwise:
            m = pm != nullptr ? pm->check : nullptr;
            a = am != nullptr ? am->pkey_check : nullptr;
            break;
        case Legacy::public_part:
            m = pm != nullptr ? pm->public_check : nullptr;
            a = am != nullptr ? am->pkey_public_check : nullptr;
            break;
        // Reached for params only, as none was excluded above.
        default:
            m = pm != nullptr ? pm->param_check : nullptr;
            a = am != nullptr ? am->pkey_param_check : nullptr;
            break;
        }
        // The context's method takes precedence; the ASN.1 hook is asked only if that method has
        // no such check.
        if (m != nullptr)
            return tamzel::call(m, pkey);
        if (a != nullptr)
            return tamzel::call(a, pkey);
    }
    VARL_RAISE(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
    return -2;
}

}  // namespace

extern "C" {

// checktype reaches the key manager alone. The legacy hooks take just the key, so there a quick
// and a full check do the same work.
int evp_pkey_public_check_combined(EVP_PKEY_CTX* ctx, int checktype) {
    return check(ctx, EVP_KEY_PARTS_PUBLIC, checktype, Legacy::public_part);
}
int evp_pkey_param_check_combined(EVP_PKEY_CTX* ctx, int checktype) {
    return check(ctx, EVP_KEY_PARTS_ALL_PARAMS, checktype, Legacy::params);
}

int EVP_PKEY_pairwise_check(EVP_PKEY_CTX* ctx) { return check(ctx, EVP_KEY_PARTS_KEYPAIR, kFull, Legacy::pairwise); }
// A plain alias: checking a key means checking the pair.
int EVP_PKEY_check_key(EVP_PKEY_CTX* ctx) { return EVP_PKEY_pairwise_check(ctx); }
int EVP_PKEY_full_public_check(EVP_PKEY_CTX* ctx) { return evp_pkey_public_check_combined(ctx, kFull); }
int EVP_PKEY_quick_public_check(EVP_PKEY_CTX* ctx) { return evp_pkey_public_check_combined(ctx, kQuick); }
int EVP_PKEY_full_param_check(EVP_PKEY_CTX* ctx) { return evp_pkey_param_check_combined(ctx, kFull); }
int EVP_PKEY_quick_param_check(EVP_PKEY_CTX* ctx) { return evp_pkey_param_check_combined(ctx, kQuick); }
// There is no legacy hook for the private part alone, so a context without a key manager gets -2
// here.
int EVP_PKEY_private_check(EVP_PKEY_CTX* ctx) { return check(ctx, EVP_KEY_PARTS_PRIVATE, kFull, Legacy::none); }

}  // extern "C"

TAMZEL_SLOT(EVP_PKEY_pairwise_check, EVP_PKEY_pairwise_check);
TAMZEL_SLOT(EVP_PKEY_check_key, EVP_PKEY_check_key);
TAMZEL_SLOT(EVP_PKEY_full_public_check, EVP_PKEY_full_public_check);
TAMZEL_SLOT(EVP_PKEY_quick_public_check, EVP_PKEY_quick_public_check);
TAMZEL_SLOT(EVP_PKEY_full_param_check, EVP_PKEY_full_param_check);
TAMZEL_SLOT(EVP_PKEY_quick_param_check, EVP_PKEY_quick_param_check);
TAMZEL_SLOT(EVP_PKEY_private_check, EVP_PKEY_private_check);
