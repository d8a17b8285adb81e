// Typed generation and derivation options of DH, X9.42 DH, DSA and EC key
// contexts: one-element parameter arrays through the context's parameter
// routing, or legacy controls that the routing translates for provider
// contexts; and the names of the built-in curves.
#include <limits.h>

#include "internal/err.h"
#include "internal/evp_pkey_ctx.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/ec.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/pkey_ctrl.h"

namespace {

constexpr int kNidDh = 28;
constexpr int kNidDhx = 920;
constexpr int kNidDsa = 116;
constexpr int kNidEc = 408;

// Guard of one family: the operations it serves and the legacy ids it
// accepts. `need_method`: a context without key manager must have a legacy
// method; `always`: a legacy method is checked even beside a key manager.
struct Guard {
    // A mask: sharing one bit with the context's operation is enough.
    int ops;
    // A family with a single id stores it in both id1 and id2, so the comparison in check needs no
    // special case.
    int id1;
    int id2;
    bool need_method;
    bool always;
};

// DH and X9.42 DH share this guard. A context with a key manager passes at once; one with neither
// key manager nor legacy method gets -1.
constexpr Guard kDhParamgen = {EVP_PKEY_OP_TYPE_GEN, kNidDh, kNidDhx, true, false};
constexpr Guard kDhDerive = {EVP_PKEY_OP_DERIVE, kNidDh, kNidDhx, true, false};
// A legacy method, if present, must be DSA even beside a key manager: one with id 408 gives -1. A
// context without any method passes, with or without a manager.
constexpr Guard kDsaParamgen = {EVP_PKEY_OP_TYPE_GEN, kNidDsa, kNidDsa, false, true};
// Differs from the DH derivation guard in need_method: without key manager and without method this
// one lets the call go on.
constexpr Guard kEcdhDerive = {EVP_PKEY_OP_DERIVE, kNidEc, kNidEc, false, false};

// 1 to go on, else the result to return (the error record raised under the
// caller's name).
int check(const Guard& g, EVP_PKEY_CTX* ctx, const char* func) {
    // Only this case raises a record. The -1 results further down are silent, so the caller has
    // nothing but the return value to go by.
    if (ctx == nullptr || (ctx->operation & g.ops) == 0) {
        VARL_RAISE_AS(func, ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
        return -2;
    }
    // With a key manager the provider side will judge the parameter, so the legacy id is of
    // interest only to guards with always set.
    if (ctx->keymgmt != nullptr && !g.always) return 1;
    if (ctx->pmeth == nullptr) return g.need_method ? -1 : 1;
    return ctx->pmeth->pkey_id == g.id1 || ctx->pmeth->pkey_id == g.id2 ? 1 : -1;
}

// A checked set of one parameter; -2 gets a record under `func` when asked.
int set_one(EVP_PKEY_CTX* ctx, VARL_PARAM p, const char* func, bool record) {
    VARL_PARAM params[2] = {p, VARL_PARAM_make_terminator()};
    const int r = EVP_PKEY_CTX_apply_params_checked(ctx, params);
    // The DH generation setters pass record as false and so return -2 without a record from here;
    // the KDF and cofactor setters pass true.
    if (r == -2 && record) VARL_RAISE_AS(func, ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
    return r;
}

// The DSA setters' counterpart of set_one. It uses the unchecked call and returns its result as it
// is, adding no record of its own.
int set_plain(EVP_PKEY_CTX* ctx, VARL_PARAM p) {
    VARL_PARAM params[2] = {p, VARL_PARAM_make_terminator()};
    return EVP_PKEY_CTX_apply_params(ctx, params);
}

// p goes in and out: the query works on a copy inside the array, and that entry is copied back so
// the caller sees the size and any result stored in it.
int query_one(EVP_PKEY_CTX* ctx, VARL_PARAM* p) {
    VARL_PARAM params[2] = {*p, VARL_PARAM_make_terminator()};
    // Marks the entry as unanswered. A query can succeed without knowing the parameter, and the
    // callers' VARL_PARAM_has_result test depends on this mark to notice.
    params[0].return_size = VARL_PARAM_UNMODIFIED;
    const int r = EVP_PKEY_CTX_query_params_checked(ctx, params);
    *p = params[0];
    return r;
}

// The outlen getters: `unsupported` is what -2 from the query gives.
int get_outlen(const Guard& g, EVP_PKEY_CTX* ctx, int* plen, int unsupported, const char* func) {
    int r = check(g, ctx, func);
    if (r <= 0) return r;
    // The parameter writes into this size_t and not into *plen, whose type is int; the value is
    // narrowed only after the range check.
    size_t len = 0;
    VARL_PARAM p = VARL_PARAM_make_size("kdf-outlen", &len);
    r = query_one(ctx, &p);
    if (r == -2) {
        VARL_RAISE_AS(func, ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
        return unsupported;
    }
    // Three ways to have no usable length: the query failed, it succeeded but left the parameter
    // untouched, or the length does not fit the caller's int.
    if (r != 1 || !VARL_PARAM_has_result(&p) || len > INT_MAX) return -1;
    // The length goes out through plen and the result is just 1; a stored length of 32 gives *plen
    // = 32. On every failure *plen is left alone.
    if (plen != nullptr) *plen = static_cast<int>(len);
    return 1;
}

int set_outlen(const Guard& g, EVP_PKEY_CTX* ctx, int len, const char* func) {
    int r = check(g, ctx, func);
    if (r <= 0) return r;
    // A length of 0 or less gives -2 with no error record, unlike the -2 from check. The test
    // comes after the guard, so a wrong context is reported first.
    if (len < 1) return -2;
    // The parameter refers to n by address, so n must live until set_one returns.
    size_t n = static_cast<size_t>(len);
    return set_one(ctx, VARL_PARAM_make_size("kdf-outlen", &n), func, true);
}

// Ownership of ukm passes to this call only when it returns 1, and the buffer is then freed here.
// It must therefore come from the library's allocator, and after any other result the caller still
// has to free it.
int set0_ukm(const Guard& g, EVP_PKEY_CTX* ctx, unsigned char* ukm, int len, const char* func) {
    // Tested even before the guard, so a negative length gives -1 without a record whatever the
    // context is.
    if (len < 0) return -1;
    int r = check(g, ctx, func);
    if (r <= 0) return r;
    r = set_one(ctx, VARL_PARAM_make_octet_string("kdf-ukm", ukm, static_cast<size_t>(len)), func, true);
    // The context keeps its own copy.
    if (r == 1) VARL_free(ukm);
    return r;
}

// Returns the length itself and hands out the pointer through pukm. The bytes are not copied and
// still belong to the context, so the caller must not free them.
int get0_ukm(const Guard& g, EVP_PKEY_CTX* ctx, unsigned char** pukm, int unsupported, const char* func) {
    int r = check(g, ctx, func);
    if (r <= 0) return r;
    void* data = nullptr;
    // A reference parameter: the query stores the address of the bytes in data instead of copying
    // them to a buffer, so no size has to be known beforehand.
    VARL_PARAM p = VARL_PARAM_make_octet_ref("kdf-ukm", &data, 0);
    r = query_one(ctx, &p);
    // Written before the result is judged, so a failed query that left data alone sets *pukm to
    // null. If the guard refuses the context, *pukm is not touched.
    if (pukm != nullptr) *pukm = static_cast<unsigned char*>(data);
    if (r == -2) {
        VARL_RAISE_AS(func, ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
        return unsupported;
    }
    // The length is returned as an int, so one above INT_MAX has to be an error. A 16-byte value
    // returns 16, and negative results are left for failures.
    if (r != 1 || !VARL_PARAM_has_result(&p) || p.return_size > INT_MAX) return -1;
    return static_cast<int>(p.return_size);
}

}  // namespace

extern "C" {

// ---- DH ----

int EVP_PKEY_CTX_set_dh_gen_generator(EVP_PKEY_CTX* ctx, int gen) {
    // The five DH generation setters follow one pattern: run the guard, pass on a result of 0 or
    // less, else set one parameter. They take the address of an argument or local, which is enough
    // because the parameter is used only during the call.
    int r = check(kDhParamgen, ctx, __func__);
    return r <= 0 ? r : set_one(ctx, VARL_PARAM_make_int("safeprime-generator", &gen), __func__, false);
}

int EVP_PKEY_CTX_choose_dh_gindex(EVP_PKEY_CTX* ctx, int gindex) {
    int r = check(kDhParamgen, ctx, __func__);
    return r <= 0 ? r : set_one(ctx, VARL_PARAM_make_int("gindex", &gindex), __func__, false);
}

int EVP_PKEY_CTX_attach_dh_seed(EVP_PKEY_CTX* ctx, const unsigned char* seed, size_t seedlen) {
    int r = check(kDhParamgen, ctx, __func__);
    if (r <= 0) return r;
    return set_one(ctx, VARL_PARAM_make_octet_string("seed", const_cast<unsigned char*>(seed), seedlen), __func__,
                   false);
}

int EVP_PKEY_CTX_set_dh_gen_pbits(EVP_PKEY_CTX* ctx, int pbits) {
    int r = check(kDhParamgen, ctx, __func__);
    // The parameter is of size type while the interface takes an int, so the value is widened into
    // a local whose address can be passed.
    size_t n = static_cast<size_t>(pbits);
    return r <= 0 ? r : set_one(ctx, VARL_PARAM_make_size("pbits", &n), __func__, false);
}

int EVP_PKEY_CTX_set_dh_gen_qbits(EVP_PKEY_CTX* ctx, int qbits) {
    int r = check(kDhParamgen, ctx, __func__);
    size_t n = static_cast<size_t>(qbits);
    return r <= 0 ? r : set_one(ctx, VARL_PARAM_make_size("qbits", &n), __func__, false);
}

int EVP_PKEY_CTX_set_dh_pad(EVP_PKEY_CTX* ctx, int pad) {
    // No guard is used, so no legacy id is compared: a context of any key type gets past this
    // point as long as it is deriving.
    if (ctx == nullptr || ctx->operation != EVP_PKEY_OP_DERIVE) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
        return -2;
    }
    // The parameter is unsigned, so the int needs an object of the matching type.
    unsigned int u = static_cast<unsigned int>(pad);
    return set_one(ctx, VARL_PARAM_make_uint("pad", &u), __func__, false);
}

// From here to the KDF output length, the DH options go out as legacy controls. The key type and
// operation in the call say which contexts the control is meant for; there is no check call in
// front.
int EVP_PKEY_CTX_choose_dh_paramgen_type(EVP_PKEY_CTX* ctx, int typ) {
    return EVP_PKEY_CTX_ctrl(ctx, kNidDh, EVP_PKEY_OP_PARAMGEN, 4101, typ, nullptr);
}

int EVP_PKEY_CTX_choose_dh_rfc5114(EVP_PKEY_CTX* ctx, int gen) {
    return EVP_PKEY_CTX_ctrl(ctx, kNidDhx, EVP_PKEY_OP_PARAMGEN, 4099, gen, nullptr);
}

// Issues exactly the same control as EVP_PKEY_CTX_choose_dh_rfc5114, with the X9.42 key type in
// both, so a change to one belongs in the other too.
int EVP_PKEY_CTX_choose_dhx_rfc5114(EVP_PKEY_CTX* ctx, int gen) {
    return EVP_PKEY_CTX_ctrl(ctx, kNidDhx, EVP_PKEY_OP_PARAMGEN, 4099, gen, nullptr);
}

// Takes the wider generation mask instead of parameter generation alone, so a named group can also
// be chosen on a key generation context.
int EVP_PKEY_CTX_choose_dh_nid(EVP_PKEY_CTX* ctx, int nid) {
    return EVP_PKEY_CTX_ctrl(ctx, kNidDh, EVP_PKEY_OP_TYPE_GEN, 4111, nid, nullptr);
}

int EVP_PKEY_CTX_choose_dh_kdf_type(EVP_PKEY_CTX* ctx, int kdf) {
    return EVP_PKEY_CTX_ctrl(ctx, kNidDhx, EVP_PKEY_OP_DERIVE, 4102, kdf, nullptr);
}

// Setting and reading share control 4102, and the value -2 asks for the current type. It follows
// that passing -2 to the setter reads instead of setting.
int EVP_PKEY_CTX_query_dh_kdf_type(EVP_PKEY_CTX* ctx) {
    return EVP_PKEY_CTX_ctrl(ctx, kNidDhx, EVP_PKEY_OP_DERIVE, 4102, -2, nullptr);
}

int EVP_PKEY_CTX_attach_dh_kdf_oid(EVP_PKEY_CTX* ctx, ASN1_OBJECT* oid) {
    return EVP_PKEY_CTX_ctrl(ctx, kNidDhx, EVP_PKEY_OP_DERIVE, 4109, 0, oid);
}

// Reading has a control number of its own, 4110 against 4109 for setting, and passes the address
// of the caller's pointer to be filled.
int EVP_PKEY_CTX_query_dh_kdf_oid(EVP_PKEY_CTX* ctx, ASN1_OBJECT** oid) {
    return EVP_PKEY_CTX_ctrl(ctx, kNidDhx, EVP_PKEY_OP_DERIVE, 4110, 0, oid);
}

// The const_cast only fits the control's untyped pointer argument. The digest pair uses 4103 to
// set and 4104 to read.
int EVP_PKEY_CTX_choose_dh_kdf_md(EVP_PKEY_CTX* ctx, const EVP_MD* md) {
    return EVP_PKEY_CTX_ctrl(ctx, kNidDhx, EVP_PKEY_OP_DERIVE, 4103, 0, const_cast<EVP_MD*>(md));
}

int EVP_PKEY_CTX_query_dh_kdf_md(EVP_PKEY_CTX* ctx, const EVP_MD** md) {
    return EVP_PKEY_CTX_ctrl(ctx, kNidDhx, EVP_PKEY_OP_DERIVE, 4104, 0, md);
}

int EVP_PKEY_CTX_set_dh_kdf_outlen(EVP_PKEY_CTX* ctx, int len) { return set_outlen(kDhDerive, ctx, len, __func__); }

// -1 is what an unsupported query gives for DH; the ECDH getters pass -2 in the same place, so
// callers cannot treat the two families alike.
int EVP_PKEY_CTX_get_dh_kdf_outlen(EVP_PKEY_CTX* ctx, int* len) {
    return get_outlen(kDhDerive, ctx, len, -1, __func__);
}

// Through set0_ukm, a result of 1 means that ukm has been freed and must not be used again.
int EVP_PKEY_CTX_set0_dh_kdf_ukm(EVP_PKEY_CTX* ctx, unsigned char* ukm, int len) {
    return set0_ukm(kDhDerive, ctx, ukm, len, __func__);
}

int EVP_PKEY_CTX_get0_dh_kdf_ukm(EVP_PKEY_CTX* ctx, unsigned char** ukm) {
    return get0_ukm(kDhDerive, ctx, ukm, -1, __func__);
}

// ---- DSA ----

int EVP_PKEY_CTX_choose_dsa_gen_md_props(EVP_PKEY_CTX* ctx, const char* md_name, const char* md_properties) {
    int r = check(kDsaParamgen, ctx, __func__);
    if (r <= 0) return r;
    // Room for the digest, an optional property query and the end mark. Without properties the
    // second entry stays a terminator and ends the array early; with them the third one does.
    VARL_PARAM params[3] = {VARL_PARAM_make_utf8_string("digest", const_cast<char*>(md_name), 0),
                            VARL_PARAM_make_terminator(), VARL_PARAM_make_terminator()};
    if (md_properties != nullptr)
        params[1] = VARL_PARAM_make_utf8_string("properties", const_cast<char*>(md_properties), 0);
    return EVP_PKEY_CTX_apply_params(ctx, params);
}

// The DSA setters run the guard first as the DH ones do, but go on through set_plain.
int EVP_PKEY_CTX_choose_dsa_gen_type(EVP_PKEY_CTX* ctx, const char* name) {
    int r = check(kDsaParamgen, ctx, __func__);
    return r <= 0 ? r : set_plain(ctx, VARL_PARAM_make_utf8_string("type", const_cast<char*>(name), 0));
}

int EVP_PKEY_CTX_choose_dsa_gen_gindex(EVP_PKEY_CTX* ctx, int gindex) {
    int r = check(kDsaParamgen, ctx, __func__);
    return r <= 0 ? r : set_plain(ctx, VARL_PARAM_make_int("gindex", &gindex));
}

int EVP_PKEY_CTX_attach_dsa_gen_seed(EVP_PKEY_CTX* ctx, const unsigned char* seed, size_t seedlen) {
    int r = check(kDsaParamgen, ctx, __func__);
    return r <= 0 ? r : set_plain(ctx, VARL_PARAM_make_octet_string("seed", const_cast<unsigned char*>(seed), seedlen));
}

int EVP_PKEY_CTX_set_dsa_gen_pbits(EVP_PKEY_CTX* ctx, int nbits) {
    int r = check(kDsaParamgen, ctx, __func__);
    size_t n = static_cast<size_t>(nbits);
    return r <= 0 ? r : set_plain(ctx, VARL_PARAM_make_size("pbits", &n));
}

int EVP_PKEY_CTX_set_dsa_gen_qbits(EVP_PKEY_CTX* ctx, int qbits) {
    int r = check(kDsaParamgen, ctx, __func__);
    size_t n = static_cast<size_t>(qbits);
    return r <= 0 ? r : set_plain(ctx, VARL_PARAM_make_size("qbits", &n));
}

// Passes the digest as an object through a control and for parameter generation only, whereas
// EVP_PKEY_CTX_choose_dsa_gen_md_props passes names and also accepts key generation.
int EVP_PKEY_CTX_choose_dsa_gen_md(EVP_PKEY_CTX* ctx, const EVP_MD* md) {
    return EVP_PKEY_CTX_ctrl(ctx, kNidDsa, EVP_PKEY_OP_PARAMGEN, 4099, 0, const_cast<EVP_MD*>(md));
}

// ---- EC ----

int EVP_PKEY_CTX_choose_ec_paramgen_curve_nid(EVP_PKEY_CTX* ctx, int nid) {
    return EVP_PKEY_CTX_ctrl(ctx, kNidEc, EVP_PKEY_OP_TYPE_GEN, 4097, nid, nullptr);
}

int EVP_PKEY_CTX_choose_ec_param_enc(EVP_PKEY_CTX* ctx, int param_enc) {
    return EVP_PKEY_CTX_ctrl(ctx, kNidEc, EVP_PKEY_OP_TYPE_GEN, 4098, param_enc, nullptr);
}

// Accepts -1, 0 and 1; anything else gives -2 without a record, but only after the guard has
// accepted the context.
int EVP_PKEY_CTX_set_ecdh_cofactor_mode(EVP_PKEY_CTX* ctx, int mode) {
    int r = check(kEcdhDerive, ctx, __func__);
    if (r <= 0) return r;
    // -1: the key's own mode.
    if (mode < -1 || mode > 1) return -2;
    return set_one(ctx, VARL_PARAM_make_int("ecdh-cofactor-mode", &mode), __func__, true);
}

// The mode is the return value itself, so 0 is a valid answer and not a failure. Nothing clashes
// with it, because check never returns 0.
int EVP_PKEY_CTX_get_ecdh_cofactor_mode(EVP_PKEY_CTX* ctx) {
    int r = check(kEcdhDerive, ctx, __func__);
    if (r <= 0) return r;
    // Starts at a value that the test below refuses, so a mode that was never written cannot be
    // taken for 0.
    int mode = -1;
    VARL_PARAM p = VARL_PARAM_make_int("ecdh-cofactor-mode", &mode);
    r = query_one(ctx, &p);
    if (r == -2) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED);
        return -2;
    }
    // Only 0 and 1 count as answers. A reported -1 comes back as -1 and cannot be told from an
    // error.
    if (r != 1 || !VARL_PARAM_has_result(&p) || (mode != 0 && mode != 1)) return -1;
    return mode;
}

int EVP_PKEY_CTX_choose_ecdh_kdf_type(EVP_PKEY_CTX* ctx, int kdf) {
    return EVP_PKEY_CTX_ctrl(ctx, kNidEc, EVP_PKEY_OP_DERIVE, 4100, kdf, nullptr);
}

// As with DH, the value -2 turns the setting control, here 4100, into a query.
int EVP_PKEY_CTX_query_ecdh_kdf_type(EVP_PKEY_CTX* ctx) {
    return EVP_PKEY_CTX_ctrl(ctx, kNidEc, EVP_PKEY_OP_DERIVE, 4100, -2, nullptr);
}

int EVP_PKEY_CTX_set_ecdh_kdf_digest(EVP_PKEY_CTX* ctx, const EVP_MD* md) {
    return EVP_PKEY_CTX_ctrl(ctx, kNidEc, EVP_PKEY_OP_DERIVE, 4101, 0, const_cast<EVP_MD*>(md));
}

// Control 4102 reads the digest that 4101 sets. The same number means the KDF type in the DH
// calls, so the key type in the call is what tells them apart.
int EVP_PKEY_CTX_query_ecdh_kdf_digest(EVP_PKEY_CTX* ctx, const EVP_MD** md) {
    return EVP_PKEY_CTX_ctrl(ctx, kNidEc, EVP_PKEY_OP_DERIVE, 4102, 0, md);
}

int EVP_PKEY_CTX_set_ecdh_kdf_outlen(EVP_PKEY_CTX* ctx, int len) {
    return set_outlen(kEcdhDerive, ctx, len, __func__);
}

// Differs from the DH getter in the guard and in giving -2, not -1, when the query is unsupported.
int EVP_PKEY_CTX_get_ecdh_kdf_outlen(EVP_PKEY_CTX* ctx, int* len) {
    return get_outlen(kEcdhDerive, ctx, len, -2, __func__);
}

int EVP_PKEY_CTX_set0_ecdh_kdf_ukm(EVP_PKEY_CTX* ctx, unsigned char* ukm, int len) {
    return set0_ukm(kEcdhDerive, ctx, ukm, len, __func__);
}

// As in the DH form, the pointer handed out is borrowed and the length is the return value; here
// too an unsupported query gives -2.
int EVP_PKEY_CTX_get0_ecdh_kdf_ukm(EVP_PKEY_CTX* ctx, unsigned char** ukm) {
    return get0_ukm(kEcdhDerive, ctx, ukm, -2, __func__);
}

// Answers for built-in curves only. A nid that names something else, such as 6 for RSA, gives null
// although it has a short name of its own.
const char* VARL_EC_curve_name_of_nid(int nid) {
    if (nid <= 0) return nullptr;
    // The listing is filled anew on each call, on the stack. The array must hold every built-in
    // curve, since one that did not fit would not be found.
    EC_CURVE_LISTING curves[96];
    const size_t n = EC_list_builtin_curves(curves, sizeof curves / sizeof curves[0]);
    // Bounded by the array as well as by n, so a reported count above 96 cannot lead to a read
    // past the end of curves.
    for (size_t i = 0; i < n && i < sizeof curves / sizeof curves[0]; ++i)
        if (curves[i].nid == nid) return OBJ_nid2sn(nid);
    return nullptr;
}

}  // extern "C"

TAMZEL_SLOT(EVP_PKEY_CTX_set_dh_gen_generator, EVP_PKEY_CTX_set_dh_gen_generator);
TAMZEL_SLOT(EVP_PKEY_CTX_choose_dh_gindex, EVP_PKEY_CTX_choose_dh_gindex);
TAMZEL_SLOT(EVP_PKEY_CTX_attach_dh_seed, EVP_PKEY_CTX_attach_dh_seed);
TAMZEL_SLOT(EVP_PKEY_CTX_set_dh_gen_pbits, EVP_PKEY_CTX_set_dh_gen_pbits);
TAMZEL_SLOT(EVP_PKEY_CTX_set_dh_gen_qbits, EVP_PKEY_CTX_set_dh_gen_qbits);
TAMZEL_SLOT(EVP_PKEY_CTX_set_dh_pad, EVP_PKEY_CTX_set_dh_pad);
TAMZEL_SLOT(EVP_PKEY_CTX_choose_dh_paramgen_type, EVP_PKEY_CTX_choose_dh_paramgen_type);
TAMZEL_SLOT(EVP_PKEY_CTX_choose_dh_rfc5114, EVP_PKEY_CTX_choose_dh_rfc5114);
TAMZEL_SLOT(EVP_PKEY_CTX_choose_dhx_rfc5114, EVP_PKEY_CTX_choose_dhx_rfc5114);
TAMZEL_SLOT(EVP_PKEY_CTX_choose_dh_nid, EVP_PKEY_CTX_choose_dh_nid);
TAMZEL_SLOT(EVP_PKEY_CTX_choose_dh_kdf_type, EVP_PKEY_CTX_choose_dh_kdf_type);
TAMZEL_SLOT(EVP_PKEY_CTX_query_dh_kdf_type, EVP_PKEY_CTX_query_dh_kdf_type);
TAMZEL_SLOT(EVP_PKEY_CTX_attach_dh_kdf_oid, EVP_PKEY_CTX_attach_dh_kdf_oid);
TAMZEL_SLOT(EVP_PKEY_CTX_query_dh_kdf_oid, EVP_PKEY_CTX_query_dh_kdf_oid);
TAMZEL_SLOT(EVP_PKEY_CTX_choose_dh_kdf_md, EVP_PKEY_CTX_choose_dh_kdf_md);
TAMZEL_SLOT(EVP_PKEY_CTX_query_dh_kdf_md, EVP_PKEY_CTX_query_dh_kdf_md);
TAMZEL_SLOT(EVP_PKEY_CTX_set_dh_kdf_outlen, EVP_PKEY_CTX_set_dh_kdf_outlen);
TAMZEL_SLOT(EVP_PKEY_CTX_get_dh_kdf_outlen, EVP_PKEY_CTX_get_dh_kdf_outlen);
TAMZEL_SLOT(EVP_PKEY_CTX_set0_dh_kdf_ukm, EVP_PKEY_CTX_set0_dh_kdf_ukm);
TAMZEL_SLOT(EVP_PKEY_CTX_get0_dh_kdf_ukm, EVP_PKEY_CTX_get0_dh_kdf_ukm);
TAMZEL_SLOT(EVP_PKEY_CTX_choose_dsa_gen_md_props, EVP_PKEY_CTX_choose_dsa_gen_md_props);
TAMZEL_SLOT(EVP_PKEY_CTX_choose_dsa_gen_type, EVP_PKEY_CTX_choose_dsa_gen_type);
TAMZEL_SLOT(EVP_PKEY_CTX_choose_dsa_gen_gindex, EVP_PKEY_CTX_choose_dsa_gen_gindex);
TAMZEL_SLOT(EVP_PKEY_CTX_attach_dsa_gen_seed, EVP_PKEY_CTX_attach_dsa_gen_seed);
TAMZEL_SLOT(EVP_PKEY_CTX_set_dsa_gen_pbits, EVP_PKEY_CTX_set_dsa_gen_pbits);
TAMZEL_SLOT(EVP_PKEY_CTX_set_dsa_gen_qbits, EVP_PKEY_CTX_set_dsa_gen_qbits);
TAMZEL_SLOT(EVP_PKEY_CTX_choose_dsa_gen_md, EVP_PKEY_CTX_choose_dsa_gen_md);
TAMZEL_SLOT(EVP_PKEY_CTX_choose_ec_paramgen_curve_nid, EVP_PKEY_CTX_choose_ec_paramgen_curve_nid);
TAMZEL_SLOT(EVP_PKEY_CTX_choose_ec_param_enc, EVP_PKEY_CTX_choose_ec_param_enc);
TAMZEL_SLOT(EVP_PKEY_CTX_set_ecdh_cofactor_mode, EVP_PKEY_CTX_set_ecdh_cofactor_mode);
TAMZEL_SLOT(EVP_PKEY_CTX_get_ecdh_cofactor_mode, EVP_PKEY_CTX_get_ecdh_cofactor_mode);
TAMZEL_SLOT(EVP_PKEY_CTX_choose_ecdh_kdf_type, EVP_PKEY_CTX_choose_ecdh_kdf_type);
TAMZEL_SLOT(EVP_PKEY_CTX_query_ecdh_kdf_type, EVP_PKEY_CTX_query_ecdh_kdf_type);
TAMZEL_SLOT(EVP_PKEY_CTX_set_ecdh_kdf_digest, EVP_PKEY_CTX_set_ecdh_kdf_digest);
TAMZEL_SLOT(EVP_PKEY_CTX_query_ecdh_kdf_digest, EVP_PKEY_CTX_query_ecdh_kdf_digest);
TAMZEL_SLOT(EVP_PKEY_CTX_set_ecdh_kdf_outlen, EVP_PKEY_CTX_set_ecdh_kdf_outlen);
TAMZEL_SLOT(EVP_PKEY_CTX_get_ecdh_kdf_outlen, EVP_PKEY_CTX_get_ecdh_kdf_outlen);
TAMZEL_SLOT(EVP_PKEY_CTX_set0_ecdh_kdf_ukm, EVP_PKEY_CTX_set0_ecdh_kdf_ukm);
TAMZEL_SLOT(EVP_PKEY_CTX_get0_ecdh_kdf_ukm, EVP_PKEY_CTX_get0_ecdh_kdf_ukm);
TAMZEL_SLOT(VARL_EC_curve_name_of_nid, VARL_EC_curve_name_of_nid);
