// DH parameter generation: safe primes with a small generator, and the
// FIPS 186 generators for X9.42 parameters; generation-type names.
#include <cstring>

#include "dh_local.h"
#include "internal/bn.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/slots.h"

namespace {

// Generates DH parameters into a DH object and translates between generation-type names and ids.
// dh_builtin_genparams prefers the generate_params of the object's method and otherwise runs the
// safe-prime search in builtin_genparams; DH_make_parameters_cb wraps that around a new object,
// while varl_dh_make_ffc_parameters uses the FFC generators. After success both built-in ways drop
// the cached Montgomery context, which was computed from the former p, and raise dirty_cnt. kTypes
// serves the lookups in both directions.
struct TypeName {
    const char* name;
    int id;
    int types;  // 1: DH, 2: X9.42 DH
};

// The last column is a bit mask, so 3 offers "group" to both key types.
constexpr TypeName kTypes[] = {
    {"group", DH_PARAMGEN_TYPE_GROUP, 3},
    {"generator", DH_PARAMGEN_TYPE_GENERATOR, 1},
    {"fips186_4", DH_PARAMGEN_TYPE_FIPS_186_4, 2},
    {"fips186_2", DH_PARAMGEN_TYPE_FIPS_186_2, 2},
};

int builtin_genparams(DH* dh, int prime_len, int generator, BN_GENCB* cb) {
    if (prime_len > DH_MAX_MODULUS_BITS) {
        VARL_RAISE_AS("dh_builtin_genparams", ERR_LIB_DH, DH_R_MODULUS_TOO_LARGE);
        return 0;
    }
    if (prime_len < DH_MIN_MODULUS_BITS) {
        VARL_RAISE_AS("dh_builtin_genparams", ERR_LIB_DH, DH_R_MODULUS_TOO_SMALL);
        return 0;
    }
    tamzel::ffc::Pool pool(nullptr);
    if (pool.get() == nullptr) return 0;
    BN_CTX* ctx = pool.get();
    tamzel::ffc::Frame f(ctx);
    BIGNUM* add = f.get();
    BIGNUM* rem = f.get();
    // Testing the last number is enough, as a failed get makes the later ones fail too.
    bool ok = rem != nullptr;
    // The table's numbers are read-only: a named group gets numbers of its own.
    for (BIGNUM** field : {&dh->params.p, &dh->params.g})
        if (ok && (*field == nullptr || varl_ffc_number_is_shared(*field))) ok = (*field = BN_new()) != nullptr;
    // The table owns this q, so the pointer is dropped without freeing it.
    if (ok && varl_ffc_number_is_shared(dh->params.q)) {
        dh->params.q = nullptr;
        dh->params.nid = 0;
    }
    if (ok && generator <= 1) {
        VARL_RAISE_AS("dh_builtin_genparams", ERR_LIB_DH, DH_R_BAD_GENERATOR);
        ok = false;
    }
    // p mod 24 = 23 makes 2 a square (a generator of the q-subgroup); p mod
    // 60 = 59 does it for 5; p mod 12 = 11 otherwise.
    const BN_ULONG modulus = generator == DH_GENERATOR_2 ? 24 : generator == DH_GENERATOR_5 ? 60 : 12;
    // The prime search is asked for a safe prime with p mod add = rem. A small case for generator
    // 2 is p = 23, q = 11: 2 = 5 * 5 mod 23, and 2^11 = 2048 = 89 * 23 + 1, so 2 has order 11.
    ok = ok && BN_assign_word(add, modulus) && BN_assign_word(rem, modulus - 1) &&
         BN_generate_prime_ex2(dh->params.p, prime_len, 1, add, rem, cb, ctx) &&
         BN_GENCB_invoke(cb, 3, 0) && BN_assign_word(dh->params.g, static_cast<BN_ULONG>(generator));
    if (!ok) {
        VARL_RAISE_AS("dh_builtin_genparams", ERR_LIB_DH, ERR_R_BN_LIB);
        return 0;
    }
    BN_MONT_CTX_destroy(dh->method_mont_p);
    dh->method_mont_p = nullptr;
    dh->params.nid = 0;
    dh->dirty_cnt++;
    return 1;
}

}  // namespace

extern "C" {

int dh_builtin_genparams(DH* dh, int prime_len, int generator, BN_GENCB* cb) {
    if (dh->meth->generate_params != nullptr)
        return tamzel::call(dh->meth->generate_params, dh, prime_len, generator, cb);
    return builtin_genparams(dh, prime_len, generator, cb);
}

DH* DH_make_parameters_cb(int prime_len, int generator, void (*callback)(int, int, void*), void* cb_arg) {
    DH* dh = DH_create();
    if (dh == nullptr) return nullptr;
    BN_GENCB cb;
    BN_GENCB_configure_legacy(&cb, callback, cb_arg);
    // The callback record lives on this stack frame, so it serves only during this call.
    if (!dh_builtin_genparams(dh, prime_len, generator, &cb)) {
        DH_release(dh);
        return nullptr;
    }
    return dh;
}

int varl_dh_make_ffc_parameters(DH* dh, int type, int pbits, int qbits, BN_GENCB* cb) {
    int res = 0;
    // Every type other than FIPS_186_2 takes the 186-4 generator.
    int r = type == DH_PARAMGEN_TYPE_FIPS_186_2
                ? varl_ffc_params_fips186_2_make(dh->libctx, &dh->params, FFC_PARAM_TYPE_DH, pbits, qbits, &res, cb)
                : varl_ffc_params_fips186_4_make(dh->libctx, &dh->params, FFC_PARAM_TYPE_DH, pbits, qbits, &res, cb);
    if (r > 0) {
        BN_MONT_CTX_destroy(dh->method_mont_p);
        dh->method_mont_p = nullptr;
        dh->dirty_cnt++;
    }
    return r;
}

const char* varl_dh_paramgen_type_to_name(int id) {
    for (const auto& t : kTypes)
        if (t.id == id) return t.name;
    return nullptr;
}

int varl_dh_paramgen_type_from_name(const char* name, int type_bits) {
    // For an X9.42 key want is 2: "generator" (1 & 2 = 0) is passed over and gives -1, while
    // "group" (3 & 2 = 2) matches.
    const int want = (type_bits & DH_FLAG_TYPE_MASK) == DH_FLAG_TYPE_DHX ? 2 : 1;
    for (const auto& t : kTypes)
        if ((t.types & want) != 0 && std::strcmp(t.name, name) == 0) return t.id;
    return -1;
}

}  // extern "C"

TAMZEL_SLOT(DH_make_parameters_cb, DH_make_parameters_cb);
TAMZEL_SLOT(dh_builtin_genparams, dh_builtin_genparams);
