// Options of RSA and RSA-PSS key contexts: padding, PSS salt length, MGF1
// and OAEP digests, the OAEP label and the key-generation settings. They
// work the same on provider and legacy contexts: numbered controls go
// through EVP_PKEY_CTX_ctrl (translated for providers), names and sizes as
// parameter arrays.
#include "internal/rsa_impl.h"

#include "internal/evp_pkey_ctx.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/rsa_ctrl.h"

namespace {

// Both ids are compared with pmeth->pkey_id, so they must match the ids that rsa_pmeth_ops.cc puts
// into its two method tables.
constexpr int kRsa = 6;
constexpr int kRsaPss = 912;
constexpr int kSig = EVP_PKEY_OP_TYPE_SIG;
constexpr int kCrypt = EVP_PKEY_OP_TYPE_CRYPT;
constexpr int kNoGen = EVP_PKEY_OP_TYPE_NOGEN;
constexpr int kKeygen = EVP_PKEY_OP_KEYGEN;

// The result -2 means the context cannot take this setting at all, while a wrong key type gives
// -1. func is passed in so that the error names the public function and not this helper.
int unsupported(const char* func) {
    VARL_RAISE_AS(func, ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
    return -2;
}

// A legacy method of another key type refuses before anything is sent.
int checked_ctrl(EVP_PKEY_CTX* ctx, int optype, int cmd, int p1, void* p2) {
    // A null context, or one without a legacy method, is passed on for EVP_PKEY_CTX_ctrl to judge.
    if (ctx != nullptr && ctx->pmeth != nullptr && ctx->pmeth->pkey_id != kRsa && ctx->pmeth->pkey_id != kRsaPss)
        return -1;
    // The key type is left open with -1 because both RSA and RSA-PSS were admitted above.
    return EVP_PKEY_CTX_ctrl(ctx, -1, optype, cmd, p1, p2);
}

// The context serves key type `type` (-1: RSA or RSA-PSS).
bool of_type(const EVP_PKEY_CTX* ctx, int type) {
    if (type == -1) return EVP_PKEY_CTX_has_type_name(ctx, "RSA") || EVP_PKEY_CTX_has_type_name(ctx, "RSA-PSS");
    return EVP_PKEY_CTX_has_type_name(ctx, type == kRsa ? "RSA" : "RSA-PSS") != 0;
}

int set_md_name(EVP_PKEY_CTX* ctx, int type, int ops, const char* key, const char* name, const char* propkey,
                const char* props, const char* func) {
    // ops is a mask, and one common bit with the current operation is enough. The operation is
    // tested before the key type, so a context that fails both reports -2.
    if (ctx == nullptr || name == nullptr || (ctx->operation & ops) == 0) return unsupported(func);
    if (!of_type(ctx, type)) return -1;
    // The second slot starts as a terminator and may be replaced by the properties below; the
    // third one ends the array in either case.
    VARL_PARAM params[3] = {VARL_PARAM_make_utf8_string(key, const_cast<char*>(name), 0),
                            VARL_PARAM_make_terminator(), VARL_PARAM_make_terminator()};
    // Properties mean something to a provider only.
    if (ctx->keymgmt != nullptr && propkey != nullptr && props != nullptr)
        params[1] = VARL_PARAM_make_utf8_string(propkey, const_cast<char*>(props), 0);
    return EVP_PKEY_CTX_apply_params_checked(ctx, params);
}

// Makes the same checks in the same order as set_md_name. buf is the caller's storage and size its
// capacity.
int get_md_name(EVP_PKEY_CTX* ctx, int type, int ops, const char* key, char* buf, size_t size, const char* func) {
    if (ctx == nullptr || buf == nullptr || (ctx->operation & ops) == 0) return unsupported(func);
    if (!of_type(ctx, type)) return -1;
    VARL_PARAM params[2] = {VARL_PARAM_make_utf8_string(key, buf, size), VARL_PARAM_make_terminator()};
    return EVP_PKEY_CTX_query_params_checked(ctx, params);
}

// Generation settings: parameter or key generation of the given type.
int gen_check(const EVP_PKEY_CTX* ctx, int type, const char* func) {
    // Returns 1 to go on, or the negative result that the caller hands back unchanged.
    if (ctx == nullptr || (ctx->operation & EVP_PKEY_OP_TYPE_GEN) == 0) return unsupported(func);
    return of_type(ctx, type) ? 1 : -1;
}

// The parameter holds a pointer to the caller's variable, so that variable must live until this
// returns.
int set_one(EVP_PKEY_CTX* ctx, VARL_PARAM p) {
    VARL_PARAM params[2] = {p, VARL_PARAM_make_terminator()};
    return EVP_PKEY_CTX_apply_params(ctx, params);
}

}  // namespace

extern "C" {

int RSA_pkey_ctx_control(EVP_PKEY_CTX* ctx, int optype, int cmd, int p1, void* p2) {
    return checked_ctrl(ctx, optype, cmd, p1, p2);
}

// The control numbers used in this file are the cases of pkey_rsa_ctrl for legacy contexts: 4097
// stores the padding mode and 4102 reads it back through p2. The operation is not limited here;
// set_padding decides which modes suit it.
int EVP_PKEY_CTX_choose_rsa_padding(EVP_PKEY_CTX* ctx, int mode) { return checked_ctrl(ctx, -1, 4097, mode, nullptr); }

int EVP_PKEY_CTX_query_rsa_padding(EVP_PKEY_CTX* ctx, int* mode) { return checked_ctrl(ctx, -1, 4102, 0, mode); }

// On a legacy context the padding must already be PSS or OAEP, so choose the padding first.
// Control 4101 also serves the key-generation setter below, which differs in operation and key
// type.
int EVP_PKEY_CTX_choose_rsa_mgf1_md(EVP_PKEY_CTX* ctx, const EVP_MD* md) {
    return checked_ctrl(ctx, kNoGen, 4101, 0, const_cast<EVP_MD*>(md));
}

// A legacy context with no MGF1 digest of its own answers with the main digest.
int EVP_PKEY_CTX_query_rsa_mgf1_md(EVP_PKEY_CTX* ctx, const EVP_MD** md) {
    return checked_ctrl(ctx, kNoGen, 4104, 0, md);
}

// Negative values are special: -1 is the digest length, -2 automatic and -3 the maximum. A legacy
// context refuses this until PSS padding is chosen.
int EVP_PKEY_CTX_choose_rsa_pss_saltlen(EVP_PKEY_CTX* ctx, int len) {
    return checked_ctrl(ctx, kSig, 4098, len, nullptr);
}

int EVP_PKEY_CTX_query_rsa_pss_saltlen(EVP_PKEY_CTX* ctx, int* len) { return checked_ctrl(ctx, kSig, 4103, 0, len); }

// On success the context owns e and the caller must not free it; on failure e still belongs to the
// caller. The legacy method stores the pointer itself, so only the provider case needs the
// bookkeeping here.
int EVP_PKEY_CTX_hand_rsa_keygen_pubexp(EVP_PKEY_CTX* ctx, BIGNUM* e) {
    const int r = checked_ctrl(ctx, kKeygen, 4100, 0, e);
    // A provider context keeps the number it was handed.
    if (r > 0 && ctx->keymgmt != nullptr) {
        // Frees the number from an earlier call before its pointer is replaced.
        BN_destroy(ctx->gen_number);
        ctx->gen_number = e;
    }
    return r;
}

// The caller keeps e whatever the result, unlike the function above.
int EVP_PKEY_CTX_copy_rsa_keygen_pubexp(EVP_PKEY_CTX* ctx, const BIGNUM* e) {
    if (ctx == nullptr || ctx->keymgmt != nullptr)
        return EVP_PKEY_CTX_ctrl(ctx, kRsa, kKeygen, 4100, 0, const_cast<BIGNUM*>(e));
    // The legacy method takes over what it is given: it gets a copy.
    BIGNUM* copy = e != nullptr ? BN_duplicate(e) : nullptr;
    // Only a failed duplication stops here. A null e is sent on, and the legacy control refuses it
    // as a bad exponent.
    if (e != nullptr && copy == nullptr) return 0;
    const int r = EVP_PKEY_CTX_ctrl(ctx, kRsa, kKeygen, 4100, 0, copy);
    // The legacy control takes the copy only when it succeeds, so after a refusal it has no other
    // owner.
    if (r <= 0) BN_destroy(copy);
    return r;
}

// Control 1 is the ordinary signature digest; the RSA-PSS key type and the keygen operation make
// it a restriction for the key to be generated.
int EVP_PKEY_CTX_choose_rsa_pss_keygen_md(EVP_PKEY_CTX* ctx, const EVP_MD* md) {
    return EVP_PKEY_CTX_ctrl(ctx, kRsaPss, kKeygen, 1, 0, const_cast<EVP_MD*>(md));
}

int EVP_PKEY_CTX_choose_rsa_pss_keygen_mgf1_md(EVP_PKEY_CTX* ctx, const EVP_MD* md) {
    return EVP_PKEY_CTX_ctrl(ctx, kRsaPss, kKeygen, 4101, 0, const_cast<EVP_MD*>(md));
}

// A legacy context refuses this until OAEP padding is chosen, and keeps the digest in the same
// field as the signature digest.
int EVP_PKEY_CTX_choose_rsa_oaep_md(EVP_PKEY_CTX* ctx, const EVP_MD* md) {
    return EVP_PKEY_CTX_ctrl(ctx, kRsa, kCrypt, 4105, 0, const_cast<EVP_MD*>(md));
}

int EVP_PKEY_CTX_query_rsa_oaep_md(EVP_PKEY_CTX* ctx, const EVP_MD** md) {
    return EVP_PKEY_CTX_ctrl(ctx, kRsa, kCrypt, 4107, 0, md);
}

int EVP_PKEY_CTX_choose_rsa_pss_keygen_md_name(EVP_PKEY_CTX* ctx, const char* name, const char* props) {
    return set_md_name(ctx, kRsaPss, kKeygen, "digest", name, "properties", props, __func__);
}

// This setting has no property parameter, so set_md_name sends the name alone.
int EVP_PKEY_CTX_choose_rsa_pss_keygen_mgf1_md_name(EVP_PKEY_CTX* ctx, const char* name) {
    return set_md_name(ctx, kRsaPss, kKeygen, "mgf1-digest", name, nullptr, nullptr, __func__);
}

int EVP_PKEY_CTX_choose_rsa_oaep_md_name(EVP_PKEY_CTX* ctx, const char* name, const char* props) {
    return set_md_name(ctx, kRsa, kCrypt, "digest", name, "digest-props", props, __func__);
}

int EVP_PKEY_CTX_query_rsa_oaep_md_name(EVP_PKEY_CTX* ctx, char* name, size_t size) {
    return get_md_name(ctx, kRsa, kCrypt, "digest", name, size, __func__);
}

// Serves RSA and RSA-PSS alike, in operations that are not generation.
int EVP_PKEY_CTX_choose_rsa_mgf1_md_name(EVP_PKEY_CTX* ctx, const char* name, const char* props) {
    return set_md_name(ctx, -1, kNoGen, "mgf1-digest", name, "mgf1-properties", props, __func__);
}

int EVP_PKEY_CTX_query_rsa_mgf1_md_name(EVP_PKEY_CTX* ctx, char* name, size_t size) {
    return get_md_name(ctx, -1, kNoGen, "mgf1-digest", name, size, __func__);
}

// Takes over label on success only: it is then freed here, so the caller must not use it again.
// After a result of 0 or less the caller still owns it.
int EVP_PKEY_CTX_set0_rsa_oaep_label(EVP_PKEY_CTX* ctx, void* label, int len) {
    if (ctx == nullptr || (ctx->operation & kCrypt) == 0) return unsupported(__func__);
    if (!of_type(ctx, kRsa)) return -1;
    // Tested before the cast below, which would turn a negative length into a huge one.
    if (len < 0) return -1;
    const int r = set_one(ctx, VARL_PARAM_make_octet_string("oaep-label", label, static_cast<size_t>(len)));
    if (r <= 0) return r;
    // The context keeps its own copy.
    VARL_free(label);
    return 1;
}

// The pointer handed out is borrowed from the context and must not be freed. The result is the
// label's length, so 0 is an empty label and not a failure.
int EVP_PKEY_CTX_get0_rsa_oaep_label(EVP_PKEY_CTX* ctx, unsigned char** label) {
    if (ctx == nullptr || (ctx->operation & kCrypt) == 0) return unsupported(__func__);
    if (!of_type(ctx, kRsa)) return -1;
    void* data = nullptr;
    VARL_PARAM params[2] = {VARL_PARAM_make_octet_ref("oaep-label", &data, 0), VARL_PARAM_make_terminator()};
    // A marker that no real size uses: if it is still there after the query, nobody answered the
    // parameter, and that counts as a failure.
    params[0].return_size = VARL_PARAM_UNMODIFIED;
    if (EVP_PKEY_CTX_query_params(ctx, params) <= 0 || params[0].return_size == VARL_PARAM_UNMODIFIED ||
        params[0].return_size > 0x7fffffff)
        return -1;
    // label may be null when only the length is wanted.
    if (label != nullptr) *label = static_cast<unsigned char*>(data);
    return static_cast<int>(params[0].return_size);
}

// Sent as a signed int because the special salt lengths are negative. The address of len stays
// valid, since set_one finishes before this function returns.
int EVP_PKEY_CTX_set_rsa_pss_keygen_saltlen(EVP_PKEY_CTX* ctx, int len) {
    const int r = gen_check(ctx, kRsaPss, __func__);
    return r <= 0 ? r : set_one(ctx, VARL_PARAM_make_int("saltlen", &len));
}

// The value travels as a size_t, so it is copied to a local whose address the parameter can hold.
// That local is used only when gen_check agreed.
int EVP_PKEY_CTX_set_rsa_keygen_bits(EVP_PKEY_CTX* ctx, int bits) {
    const int r = gen_check(ctx, -1, __func__);
    size_t n = static_cast<size_t>(bits);
    return r <= 0 ? r : set_one(ctx, VARL_PARAM_make_size("bits", &n));
}

// Same path as the bit length, under the name "primes".
int EVP_PKEY_CTX_set_rsa_keygen_primes(EVP_PKEY_CTX* ctx, int primes) {
    const int r = gen_check(ctx, -1, __func__);
    size_t n = static_cast<size_t>(primes);
    return r <= 0 ? r : set_one(ctx, VARL_PARAM_make_size("primes", &n));
}

}  // extern "C"

TAMZEL_SLOT(RSA_pkey_ctx_control, RSA_pkey_ctx_control);
TAMZEL_SLOT(EVP_PKEY_CTX_choose_rsa_padding, EVP_PKEY_CTX_choose_rsa_padding);
TAMZEL_SLOT(EVP_PKEY_CTX_query_rsa_padding, EVP_PKEY_CTX_query_rsa_padding);
TAMZEL_SLOT(EVP_PKEY_CTX_choose_rsa_mgf1_md, EVP_PKEY_CTX_choose_rsa_mgf1_md);
TAMZEL_SLOT(EVP_PKEY_CTX_query_rsa_mgf1_md, EVP_PKEY_CTX_query_rsa_mgf1_md);
TAMZEL_SLOT(EVP_PKEY_CTX_choose_rsa_pss_saltlen, EVP_PKEY_CTX_choose_rsa_pss_saltlen);
TAMZEL_SLOT(EVP_PKEY_CTX_query_rsa_pss_saltlen, EVP_PKEY_CTX_query_rsa_pss_saltlen);
TAMZEL_SLOT(EVP_PKEY_CTX_hand_rsa_keygen_pubexp, EVP_PKEY_CTX_hand_rsa_keygen_pubexp);
TAMZEL_SLOT(EVP_PKEY_CTX_copy_rsa_keygen_pubexp, EVP_PKEY_CTX_copy_rsa_keygen_pubexp);
TAMZEL_SLOT(EVP_PKEY_CTX_choose_rsa_pss_keygen_md, EVP_PKEY_CTX_choose_rsa_pss_keygen_md);
TAMZEL_SLOT(EVP_PKEY_CTX_choose_rsa_pss_keygen_mgf1_md, EVP_PKEY_CTX_choose_rsa_pss_keygen_mgf1_md);
TAMZEL_SLOT(EVP_PKEY_CTX_choose_rsa_oaep_md, EVP_PKEY_CTX_choose_rsa_oaep_md);
TAMZEL_SLOT(EVP_PKEY_CTX_query_rsa_oaep_md, EVP_PKEY_CTX_query_rsa_oaep_md);
TAMZEL_SLOT(EVP_PKEY_CTX_choose_rsa_pss_keygen_md_name, EVP_PKEY_CTX_choose_rsa_pss_keygen_md_name);
TAMZEL_SLOT(EVP_PKEY_CTX_choose_rsa_pss_keygen_mgf1_md_name, EVP_PKEY_CTX_choose_rsa_pss_keygen_mgf1_md_name);
TAMZEL_SLOT(EVP_PKEY_CTX_choose_rsa_oaep_md_name, EVP_PKEY_CTX_choose_rsa_oaep_md_name);
TAMZEL_SLOT(EVP_PKEY_CTX_query_rsa_oaep_md_name, EVP_PKEY_CTX_query_rsa_oaep_md_name);
TAMZEL_SLOT(EVP_PKEY_CTX_choose_rsa_mgf1_md_name, EVP_PKEY_CTX_choose_rsa_mgf1_md_name);
TAMZEL_SLOT(EVP_PKEY_CTX_query_rsa_mgf1_md_name, EVP_PKEY_CTX_query_rsa_mgf1_md_name);
TAMZEL_SLOT(EVP_PKEY_CTX_set0_rsa_oaep_label, EVP_PKEY_CTX_set0_rsa_oaep_label);
TAMZEL_SLOT(EVP_PKEY_CTX_get0_rsa_oaep_label, EVP_PKEY_CTX_get0_rsa_oaep_label);
TAMZEL_SLOT(EVP_PKEY_CTX_set_rsa_pss_keygen_saltlen, EVP_PKEY_CTX_set_rsa_pss_keygen_saltlen);
TAMZEL_SLOT(EVP_PKEY_CTX_set_rsa_keygen_bits, EVP_PKEY_CTX_set_rsa_keygen_bits);
TAMZEL_SLOT(EVP_PKEY_CTX_set_rsa_keygen_primes, EVP_PKEY_CTX_set_rsa_keygen_primes);
