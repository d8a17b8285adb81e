// Typed options of derivation contexts (TLS1-PRF, HKDF, scrypt), the key of
// MAC-key generation, the signature digest and the distinguishing
// identifier. A context with provider state takes a one-element parameter
// array; a legacy one takes the control.
#include <string.h>

#include "internal/err.h"
#include "internal/evp_pkey_ctx.h"
#include "internal/slots.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/pkey_ctrl.h"

namespace {

constexpr int kDerive = EVP_PKEY_OP_DERIVE;
constexpr int kSig = EVP_PKEY_OP_TYPE_SIG;

// The result -2 sets "not supported here" apart from an ordinary failure of 0. The name of the
// public function is handed down as func, so the error record points at what the caller called and
// not at a helper.
int unsupported(const char* func) {
    VARL_RAISE_AS(func, ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
    return -2;
}

// ops is a mask, and one shared bit is enough. A null context counts as having no operation, which
// lets the helpers test only this before they dereference ctx.
bool in_ops(const EVP_PKEY_CTX* ctx, int ops) { return ctx != nullptr && (ctx->operation & ops) != 0; }

// Shared body of the byte-string setters. The operation is checked first, then fallback picks the
// legacy control or the parameter array; name serves only the array and ctrl only the control.
int set1_octet_string(EVP_PKEY_CTX* ctx, bool fallback, const char* name, int op, int ctrl, const unsigned char* data,
                      int len, const char* func) {
    if (!in_ops(ctx, op)) return unsupported(func);
    // The control receives len unchanged, including a negative one; the range check below covers
    // the parameter path alone.
    if (fallback) return EVP_PKEY_CTX_ctrl(ctx, -1, op, ctrl, len, const_cast<unsigned char*>(data));
    // Without this check the cast to size_t would turn a length of -1 into the largest possible
    // size.
    if (len < 0) {
        VARL_RAISE_AS(func, ERR_LIB_EVP, EVP_R_INVALID_LENGTH);
        return 0;
    }
    // One entry plus the terminator that marks the end of the array. The const_cast is needed
    // because the same parameter type also serves for output.
    VARL_PARAM params[2] = {
        VARL_PARAM_make_octet_string(name, const_cast<unsigned char*>(data), static_cast<size_t>(len)),
        VARL_PARAM_make_terminator()};
    return EVP_PKEY_CTX_apply_params(ctx, params);
}

// Works as set1_octet_string does, but the two routes carry a digest differently: the control gets
// the EVP_MD pointer itself, the parameter array gets its name.
int set_md(EVP_PKEY_CTX* ctx, const EVP_MD* md, bool fallback, const char* name, int op, int ctrl,
           const char* func) {
    if (!in_ops(ctx, op)) return unsupported(func);
    if (fallback) return EVP_PKEY_CTX_ctrl(ctx, -1, op, ctrl, 0, const_cast<EVP_MD*>(md));
    const char* n = md != nullptr ? EVP_MD_name_of(md) : "";
    // Both a null md and a digest without a name must still yield a string, since strlen cannot
    // take null.
    if (n == nullptr) n = "";
    VARL_PARAM params[2] = {VARL_PARAM_make_utf8_string(name, const_cast<char*>(n), strlen(n)),
                            VARL_PARAM_make_terminator()};
    return EVP_PKEY_CTX_apply_params(ctx, params);
}

// Here the choice of route is made inside, from op_state. Both routes receive the address of the
// by-value argument, which is valid only until this function returns.
int set_uint64(EVP_PKEY_CTX* ctx, const char* name, int op, int ctrl, uint64_t value, const char* func) {
    // Compares for equality where in_ops looks for a shared bit, so op must be one exact operation
    // and not a mask.
    if (ctx == nullptr || ctx->operation != op) return unsupported(func);
    if (ctx->op_state != nullptr) {
        VARL_PARAM params[2] = {VARL_PARAM_make_uint64(name, &value), VARL_PARAM_make_terminator()};
        return EVP_PKEY_CTX_apply_params(ctx, params);
    }
    return EVP_PKEY_CTX_ctrl(ctx, -1, op, ctrl, 0, &value);
}

// Derivation and signature setters fall back to the control without
// provider operation state.
bool no_state(const EVP_PKEY_CTX* ctx) { return ctx != nullptr && ctx->op_state == nullptr; }

}  // namespace

extern "C" {

// For a derivation context with op_state set, this sends the parameter "digest" with the digest's
// name; with op_state null it issues control 4096 with the md pointer. For a null ctx no_state
// gives false, which has no effect because set_md rejects null before it reads fallback.
int EVP_PKEY_CTX_choose_tls1_prf_md(EVP_PKEY_CTX* ctx, const EVP_MD* md) {
    return set_md(ctx, md, no_state(ctx), "digest", kDerive, 4096, __func__);
}

int EVP_PKEY_CTX_attach_tls1_prf_secret(EVP_PKEY_CTX* ctx, const unsigned char* sec, int seclen) {
    return set1_octet_string(ctx, no_state(ctx), "secret", kDerive, 4097, sec, seclen, __func__);
}

int EVP_PKEY_CTX_attach_tls1_prf_seed(EVP_PKEY_CTX* ctx, const unsigned char* seed, int seedlen) {
    return set1_octet_string(ctx, no_state(ctx), "seed", kDerive, 4098, seed, seedlen, __func__);
}

// Uses the same parameter name as the TLS1-PRF digest setter; only the legacy control differs,
// 4099 instead of 4096.
int EVP_PKEY_CTX_choose_hkdf_md(EVP_PKEY_CTX* ctx, const EVP_MD* md) {
    return set_md(ctx, md, no_state(ctx), "digest", kDerive, 4099, __func__);
}

int EVP_PKEY_CTX_attach_hkdf_salt(EVP_PKEY_CTX* ctx, const unsigned char* salt, int saltlen) {
    return set1_octet_string(ctx, no_state(ctx), "salt", kDerive, 4100, salt, saltlen, __func__);
}

int EVP_PKEY_CTX_attach_hkdf_key(EVP_PKEY_CTX* ctx, const unsigned char* key, int keylen) {
    return set1_octet_string(ctx, no_state(ctx), "key", kDerive, 4101, key, keylen, __func__);
}

int EVP_PKEY_CTX_attach_hkdf_info(EVP_PKEY_CTX* ctx, const unsigned char* info, int infolen) {
    return set1_octet_string(ctx, no_state(ctx), "info", kDerive, 4102, info, infolen, __func__);
}

// Written out by hand because the mode is an int: the control takes it as its integer argument
// with a null pointer, and the array takes it as an int parameter.
int EVP_PKEY_CTX_set_hkdf_mode(EVP_PKEY_CTX* ctx, int mode) {
    if (ctx == nullptr || ctx->operation != kDerive) return unsupported(__func__);
    if (ctx->op_state == nullptr) return EVP_PKEY_CTX_ctrl(ctx, -1, kDerive, 4103, mode, nullptr);
    // Only the provider route refuses negative modes here; the legacy route above has already
    // passed the mode on as it is.
    if (mode < 0) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_INVALID_VALUE);
        return 0;
    }
    VARL_PARAM params[2] = {VARL_PARAM_make_int("mode", &mode), VARL_PARAM_make_terminator()};
    return EVP_PKEY_CTX_apply_params(ctx, params);
}

int EVP_PKEY_CTX_attach_scrypt_pass(EVP_PKEY_CTX* ctx, const unsigned char* pass, int passlen) {
    return set1_octet_string(ctx, no_state(ctx), "pass", kDerive, 4104, pass, passlen, __func__);
}

int EVP_PKEY_CTX_attach_scrypt_salt(EVP_PKEY_CTX* ctx, const unsigned char* salt, int saltlen) {
    return set1_octet_string(ctx, no_state(ctx), "salt", kDerive, 4105, salt, saltlen, __func__);
}

// The four scrypt cost setters share set_uint64, so even r and p travel as 64-bit values. The
// legacy control gets a pointer to the value, with 0 as its integer argument.
int EVP_PKEY_CTX_choose_scrypt_N(EVP_PKEY_CTX* ctx, uint64_t n) {
    return set_uint64(ctx, "n", kDerive, 4106, n, __func__);
}

int EVP_PKEY_CTX_choose_scrypt_r(EVP_PKEY_CTX* ctx, uint64_t r) {
    return set_uint64(ctx, "r", kDerive, 4107, r, __func__);
}

int EVP_PKEY_CTX_choose_scrypt_p(EVP_PKEY_CTX* ctx, uint64_t p) {
    return set_uint64(ctx, "p", kDerive, 4108, p, __func__);
}

int EVP_PKEY_CTX_choose_scrypt_maxmem(EVP_PKEY_CTX* ctx, uint64_t maxmem_bytes) {
    return set_uint64(ctx, "maxmem_bytes", kDerive, 4109, maxmem_bytes, __func__);
}

// Sends the key as "priv" to a key generation context, or as control 6 when there is no op_method.
// It must follow the start of key generation; for any other operation it returns -2.
int EVP_PKEY_CTX_attach_mac_key(EVP_PKEY_CTX* ctx, const unsigned char* key, int keylen) {
    // MAC keys are generated: the generation context is the provider state.
    const bool fallback = ctx != nullptr && ctx->op_method == nullptr;
    return set1_octet_string(ctx, fallback, "priv", EVP_PKEY_OP_KEYGEN, 6, key, keylen, __func__);
}

// kSig is a mask over the signature operations, so signing and verifying contexts are both
// accepted. EVP_SignFinal_ex and EVP_VerifyFinal_ex call this right after starting their
// operation.
int EVP_PKEY_CTX_choose_signature_md(EVP_PKEY_CTX* ctx, const EVP_MD* md) {
    return set_md(ctx, md, no_state(ctx), "digest", kSig, 1, __func__);
}

int EVP_PKEY_CTX_get_signature_md(EVP_PKEY_CTX* ctx, const EVP_MD** md) {
    if (!in_ops(ctx, kSig)) return unsupported(__func__);
    // A legacy context writes the EVP_MD pointer straight into *md, so no lookup by name is
    // needed.
    if (ctx->op_state == nullptr) return EVP_PKEY_CTX_ctrl(ctx, -1, kSig, 13, 0, md);
    // The provider knows its digest by name only, so the name is read into this buffer and turned
    // back into an EVP_MD below.
    char name[80] = {};
    VARL_PARAM params[2] = {VARL_PARAM_make_utf8_string("digest", name, sizeof name), VARL_PARAM_make_terminator()};
    if (EVP_PKEY_CTX_query_params(ctx, params) <= 0) return 0;
    // Guarantees an end to the string even if the answer filled all 80 bytes; at most 79
    // characters then take part in the lookup.
    name[sizeof name - 1] = 0;
    // Searched in the context's own library context. If the name is not found the result is 0 and
    // *md is left unchanged.
    const EVP_MD* m = EVP_find_digest_by_name_ex(ctx->libctx, name);
    if (m == nullptr) return 0;
    // With a null md the call merely tells whether a known digest is set.
    if (md != nullptr) *md = m;
    return 1;
}

// Unlike the setters above, the identifier calls do no check of their own and build no parameters.
// They pass -1 for both key type and operation and leave the decision to EVP_PKEY_CTX_ctrl.
int EVP_PKEY_CTX_attach_id(EVP_PKEY_CTX* ctx, const void* id, int len) {
    return EVP_PKEY_CTX_ctrl(ctx, -1, -1, 15, len, const_cast<void*>(id));
}

// No buffer size is passed along, so id must already be large enough; EVP_PKEY_CTX_query_id_len
// gives the length to allocate.
int EVP_PKEY_CTX_query_id(EVP_PKEY_CTX* ctx, void* id) { return EVP_PKEY_CTX_ctrl(ctx, -1, -1, 16, 0, id); }

int EVP_PKEY_CTX_query_id_len(EVP_PKEY_CTX* ctx, size_t* id_len) {
    return EVP_PKEY_CTX_ctrl(ctx, -1, -1, 17, 0, id_len);
}

}  // extern "C"

TAMZEL_SLOT(EVP_PKEY_CTX_choose_tls1_prf_md, EVP_PKEY_CTX_choose_tls1_prf_md);
TAMZEL_SLOT(EVP_PKEY_CTX_attach_tls1_prf_secret, EVP_PKEY_CTX_attach_tls1_prf_secret);
TAMZEL_SLOT(EVP_PKEY_CTX_attach_tls1_prf_seed, EVP_PKEY_CTX_attach_tls1_prf_seed);
TAMZEL_SLOT(EVP_PKEY_CTX_choose_hkdf_md, EVP_PKEY_CTX_choose_hkdf_md);
TAMZEL_SLOT(EVP_PKEY_CTX_attach_hkdf_salt, EVP_PKEY_CTX_attach_hkdf_salt);
TAMZEL_SLOT(EVP_PKEY_CTX_attach_hkdf_key, EVP_PKEY_CTX_attach_hkdf_key);
TAMZEL_SLOT(EVP_PKEY_CTX_attach_hkdf_info, EVP_PKEY_CTX_attach_hkdf_info);
TAMZEL_SLOT(EVP_PKEY_CTX_set_hkdf_mode, EVP_PKEY_CTX_set_hkdf_mode);
TAMZEL_SLOT(EVP_PKEY_CTX_attach_scrypt_pass, EVP_PKEY_CTX_attach_scrypt_pass);
TAMZEL_SLOT(EVP_PKEY_CTX_attach_scrypt_salt, EVP_PKEY_CTX_attach_scrypt_salt);
TAMZEL_SLOT(EVP_PKEY_CTX_choose_scrypt_N, EVP_PKEY_CTX_choose_scrypt_N);
TAMZEL_SLOT(EVP_PKEY_CTX_choose_scrypt_r, EVP_PKEY_CTX_choose_scrypt_r);
TAMZEL_SLOT(EVP_PKEY_CTX_choose_scrypt_p, EVP_PKEY_CTX_choose_scrypt_p);
TAMZEL_SLOT(EVP_PKEY_CTX_choose_scrypt_maxmem, EVP_PKEY_CTX_choose_scrypt_maxmem);
TAMZEL_SLOT(EVP_PKEY_CTX_attach_mac_key, EVP_PKEY_CTX_attach_mac_key);
TAMZEL_SLOT(EVP_PKEY_CTX_choose_signature_md, EVP_PKEY_CTX_choose_signature_md);
TAMZEL_SLOT(EVP_PKEY_CTX_get_signature_md, EVP_PKEY_CTX_get_signature_md);
TAMZEL_SLOT(EVP_PKEY_CTX_attach_id, EVP_PKEY_CTX_attach_id);
TAMZEL_SLOT(EVP_PKEY_CTX_query_id, EVP_PKEY_CTX_query_id);
TAMZEL_SLOT(EVP_PKEY_CTX_query_id_len, EVP_PKEY_CTX_query_id_len);
