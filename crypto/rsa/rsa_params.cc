// RSA keys and PSS restrictions to and from parameter arrays, duplication
// by selection, and the digest names of the RSA schemes.
#include <cstring>
#include <initializer_list>

#include "internal/rsa_impl.h"

#include "internal/ex_data.h"
#include "internal/stack.h"
#include "varnel/evp.h"
#include "varnel/param_build.h"
#include "varnel/params.h"
#include "varnel/rsa_asn1.h"

using namespace tamzel::rsa;
using BnStack = tamzel::Stack<BIGNUM>;

namespace {

// Parameter names by position, ended by a null pointer that stops the loops in put_list and
// read_list. At most ten primes can pass through this table.
constexpr const char* kFactorNames[] = {"rsa-factor1", "rsa-factor2", "rsa-factor3", "rsa-factor4",
                                        "rsa-factor5", "rsa-factor6", "rsa-factor7", "rsa-factor8",
                                        "rsa-factor9", "rsa-factor10", nullptr};
constexpr const char* kExponentNames[] = {"rsa-exponent1", "rsa-exponent2", "rsa-exponent3", "rsa-exponent4",
                                          "rsa-exponent5", "rsa-exponent6", "rsa-exponent7", "rsa-exponent8",
                                          "rsa-exponent9", "rsa-exponent10", nullptr};
// One entry fewer than the factors and exponents, because the first two primes share a single
// coefficient: two primes have one, three primes have two.
constexpr const char* kCoefficientNames[] = {"rsa-coefficient1", "rsa-coefficient2", "rsa-coefficient3",
                                             "rsa-coefficient4", "rsa-coefficient5", "rsa-coefficient6",
                                             "rsa-coefficient7", "rsa-coefficient8", "rsa-coefficient9", nullptr};

// Pairs a numeric digest identifier with its provider name; the lookups in both directions walk
// the same table, so they cannot disagree.
struct SchemeDigest {
    int nid;
    const char* name;
};
constexpr SchemeDigest kSchemeDigests[] = {{64, "SHA1"},          {675, "SHA2-224"},      {672, "SHA2-256"},
                                           {673, "SHA2-384"},     {674, "SHA2-512"},      {1094, "SHA2-512/224"},
                                           {1095, "SHA2-512/256"}};

// One big number into the builder, or into its record of the array when
// the array has one.
int put_bn(VARL_PARAM_BLD* bld, VARL_PARAM* params, const char* key, const BIGNUM* v) {
    if (bld != nullptr) return VARL_PARAM_BLD_push_bignum(bld, key, v);
    VARL_PARAM* p = VARL_PARAM_find(params, key);
    // A record missing from the caller's array counts as success: the caller receives only the
    // values it asked for. The text and integer variants below follow the same rule.
    return p == nullptr || VARL_PARAM_write_bignum(p, v);
}

int put_text(VARL_PARAM_BLD* bld, VARL_PARAM* params, const char* key, const char* v) {
    if (bld != nullptr) return VARL_PARAM_BLD_push_utf8_string(bld, key, v, 0);
    VARL_PARAM* p = VARL_PARAM_find(params, key);
    return p == nullptr || VARL_PARAM_write_utf8_string(p, v);
}

int put_int(VARL_PARAM_BLD* bld, VARL_PARAM* params, const char* key, int v) {
    if (bld != nullptr) return VARL_PARAM_BLD_queue_int(bld, key, v);
    VARL_PARAM* p = VARL_PARAM_find(params, key);
    return p == nullptr || VARL_PARAM_write_int(p, v);
}

// Writes list entry i under names[i] and stops at the end of whichever is shorter, so an empty
// list succeeds without writing anything.
int put_list(VARL_PARAM_BLD* bld, VARL_PARAM* params, const char* const* names, const VARNEL_PTR_STACK* list) {
    for (int i = 0; names[i] != nullptr && i < BnStack::count(list); ++i)
        if (!put_bn(bld, params, names[i], BnStack::value(list, i))) return 0;
    return 1;
}

// Every present parameter of the names, in order, into list; 0 when one
// cannot be read.
int read_list(const VARL_PARAM* params, const char* const* names, VARNEL_PTR_STACK* list) {
    for (int i = 0; names[i] != nullptr; ++i) {
        const VARL_PARAM* p = VARL_PARAM_find_const(params, names[i]);
        // A missing name is skipped, not treated as the end, so the list closes up: with only
        // factors 1 and 3 present, factor 3 becomes the second entry.
        if (p == nullptr) continue;
        BIGNUM* v = nullptr;
        if (!VARL_PARAM_read_bignum(p, &v) || !BnStack::append(list, v)) {
            // When the append fails the number is not yet owned by the list, so it is wiped here.
            // Entries already in the list are left to the caller.
            BN_wipe_and_destroy(v);
            return 0;
        }
    }
    return 1;
}

// Folds only the letters A to Z and does not depend on the locale, which suits algorithm names.
bool equal_ignoring_case(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(*a) != lower(*b)) return false;
    }
    // The loop ends at the first terminator; the strings match only if both end there, so "MGF"
    // does not equal "MGF1".
    return *a == *b;
}

// The NID of the digest named by parameter key, fetched with the query.
int fetch_nid(const VARL_PARAM* params, const char* key, const char* propq, VARL_LIBRARY_CONTEXT* libctx,
              int32_t* out) {
    const VARL_PARAM* p = VARL_PARAM_find_const(params, key);
    // An absent key succeeds and leaves *out alone, so a default or earlier value set by the
    // caller survives.
    if (p == nullptr) return 1;
    const char* name = nullptr;
    if (!VARL_PARAM_read_utf8_view(p, &name)) return 0;
    EVP_MD* md = EVP_MD_obtain(libctx, name, propq);
    if (md == nullptr) return 0;
    *out = varl_rsa_scheme_digest_nid(md);
    // Only the numeric identifier is kept, so the fetched digest is released at once.
    EVP_MD_release(md);
    return 1;
}

// Sets the constant-time flag on the copy explicitly, so that later arithmetic on a private number
// takes the constant-time paths.
BIGNUM* dup_secret(const BIGNUM* b) {
    BIGNUM* c = BN_duplicate(b);
    if (c != nullptr) BN_add_flags(c, BN_FLAG_CONSTANT_TIME);
    return c;
}

}  // namespace

extern "C" {

// Matches by name, so a digest fetched from a provider is recognised as well as a built-in one.
// Returns 0 for null or for a digest outside the table.
int varl_rsa_scheme_digest_nid(const EVP_MD* md) {
    if (md == nullptr) return 0;
    for (const SchemeDigest& s : kSchemeDigests)
        if (EVP_MD_matches_name(md, s.name)) return s.nid;
    return 0;
}

const char* varl_rsa_scheme_digest_name(int nid) {
    for (const SchemeDigest& s : kSchemeDigests)
        if (s.nid == nid) return s.name;
    return nullptr;
}

const char* varl_rsa_scheme_mgf_name(int nid) { return nid == kNidMgf1 ? "MGF1" : nullptr; }

int varl_rsa_scheme_digest_matches(const EVP_MD* md, const char* name) {
    return md != nullptr && name != nullptr && EVP_MD_matches_name(md, name) ? 1 : 0;
}

// Exports the key to the builder if there is one, otherwise into matching records of params. The
// private part is written only when it is requested and d is present; a key holding just n, e and
// d is accepted.
int varl_rsa_values_to_data(const RSA* rsa, VARL_PARAM_BLD* bld, VARL_PARAM* params, int include_private) {
    VARNEL_PTR_STACK* primes = BnStack::create();
    VARNEL_PTR_STACK* exps = BnStack::create();
    VARNEL_PTR_STACK* coeffs = BnStack::create();
    int ok = primes != nullptr && exps != nullptr && coeffs != nullptr &&
             varl_rsa_collect_params(rsa, primes, exps, coeffs);
    if (ok && rsa->n != nullptr) ok = put_bn(bld, params, "n", rsa->n);
    if (ok && rsa->e != nullptr) ok = put_bn(bld, params, "e", rsa->e);
    if (ok && include_private && rsa->d != nullptr) {
        const int np = BnStack::count(primes);
        // No primes at all is fine, but once there are any, the set must reach the two-prime
        // minimum of two primes, two exponents and one coefficient. Otherwise the export fails
        // instead of emitting a partial private key.
        if (np != 0 && (np < 2 || BnStack::count(exps) < 2 || BnStack::count(coeffs) < 1)) ok = 0;
        ok = ok && put_bn(bld, params, "d", rsa->d) && put_list(bld, params, kFactorNames, primes) &&
             put_list(bld, params, kExponentNames, exps) && put_list(bld, params, kCoefficientNames, coeffs);
    }
    // The numbers belong to the key.
    BnStack::release(primes);
    BnStack::release(exps);
    BnStack::release(coeffs);
    return ok ? 1 : 0;
}

// Imports n and e, and with include_private also d and the prime values. Either public number may
// be missing from params if rsa already has it. A failure after the triple is assigned leaves
// those numbers in rsa.
int varl_rsa_values_from_data(RSA* rsa, const VARL_PARAM* params, int include_private) {
    BIGNUM *n = nullptr, *e = nullptr, *d = nullptr;
    const VARL_PARAM* pn = VARL_PARAM_find_const(params, "n");
    const VARL_PARAM* pe = VARL_PARAM_find_const(params, "e");
    const VARL_PARAM* pd = include_private ? VARL_PARAM_find_const(params, "d") : nullptr;
    if ((pn != nullptr && !VARL_PARAM_read_bignum(pn, &n)) || (pe != nullptr && !VARL_PARAM_read_bignum(pe, &e)) ||
        (pd != nullptr && !VARL_PARAM_read_bignum(pd, &d)) || (n == nullptr && rsa->n == nullptr) ||
        (e == nullptr && rsa->e == nullptr)) {
        // Nothing has been handed to rsa yet, so whatever was read is freed here, with d wiped
        // because it is secret.
        BN_destroy(n);
        BN_destroy(e);
        BN_wipe_and_destroy(d);
        return 0;
    }
    if (!RSA_assign_key_triple(rsa, n, e, d)) {
        BN_destroy(n);
        BN_destroy(e);
        BN_wipe_and_destroy(d);
        return 0;
    }
    // From here on n, e and d belong to rsa. Without d the prime values are not even looked up.
    if (d == nullptr) return 1;
    VARNEL_PTR_STACK* lists[3] = {BnStack::create(), BnStack::create(), BnStack::create()};
    int ok = lists[0] != nullptr && lists[1] != nullptr && lists[2] != nullptr &&
             read_list(params, kFactorNames, lists[0]) && read_list(params, kExponentNames, lists[1]) &&
             read_list(params, kCoefficientNames, lists[2]);
    bool taken = false;
    // Exponents and coefficients count only together with factors; if there are none, the lists
    // are discarded below and the key remains n, e and d.
    if (ok && BnStack::count(lists[0]) > 0) {
        ok = varl_rsa_set0_all_params(rsa, lists[0], lists[1], lists[2]);
        taken = ok != 0;
    }
    for (VARNEL_PTR_STACK* l : lists) {
        // Once the key has taken the numbers, only the containers may go; freeing the numbers as
        // well would leave the key with dangling pointers. In every other case the lists still own
        // secrets, which are wiped.
        if (taken) BnStack::release(l);
        else BnStack::release_all<BN_wipe_and_destroy>(l);
    }
    return ok ? 1 : 0;
}

int varl_rsa_pss_settings_to_data(const RSA_PSS_SETTINGS* s, VARL_PARAM_BLD* bld, VARL_PARAM* params) {
    // An unrestricted key writes nothing and still succeeds.
    if (varl_rsa_pss_settings_empty(s)) return 1;
    const char* name = nullptr;
    // Values equal to the defaults are left out. SHA-256 for both digests with salt length 32
    // gives digest, mgf1-digest and saltlen, but no mgf.
    if (s->hash_nid != kNidSha1 && (name = varl_rsa_scheme_digest_name(s->hash_nid)) != nullptr &&
        !put_text(bld, params, "digest", name))
        return 0;
    if (s->maskgen_nid != kNidMgf1 && (name = varl_rsa_scheme_mgf_name(s->maskgen_nid)) != nullptr &&
        !put_text(bld, params, "mgf", name))
        return 0;
    if (s->mgf1_hash_nid != kNidSha1 && (name = varl_rsa_scheme_digest_name(s->mgf1_hash_nid)) != nullptr &&
        !put_text(bld, params, "mgf1-digest", name))
        return 0;
    // Written even when it is the default, so a restricted key leaves at least one parameter, by
    // which varl_rsa_pss_settings_from_data can tell that restrictions exist.
    return put_int(bld, params, "saltlen", s->saltlen);
}

// Reads restrictions over the current contents of s. Keys that are absent keep their value, and
// mgf1-digest does not follow digest when only the latter is given. On failure s may already be
// partly updated.
int varl_rsa_pss_settings_from_data(RSA_PSS_SETTINGS* s, int* defaults_set, const VARL_PARAM* params,
                                    VARL_LIBRARY_CONTEXT* libctx) {
    const VARL_PARAM* pmgf = VARL_PARAM_find_const(params, "mgf");
    const VARL_PARAM* psalt = VARL_PARAM_find_const(params, "saltlen");
    const bool any = pmgf != nullptr || psalt != nullptr || VARL_PARAM_find_const(params, "digest") != nullptr ||
                     VARL_PARAM_find_const(params, "mgf1-digest") != nullptr;
    // Defaults are loaded once, before any field is read, and the flag is handed back to the
    // caller. A later call with more parameters then adds to the earlier values instead of
    // resetting them.
    if (any && !*defaults_set) {
        varl_rsa_pss_settings_init_default(s);
        *defaults_set = 1;
    }
    if (pmgf != nullptr) {
        const char* name = nullptr;
        // MGF1 is the only mask generator accepted, in any letter case, so there is nothing to
        // store for it.
        if (!VARL_PARAM_read_utf8_view(pmgf, &name) || !equal_ignoring_case(name, "MGF1")) return 0;
    }
    const char* propq = nullptr;
    const VARL_PARAM* pq = VARL_PARAM_find_const(params, "properties");
    if (pq != nullptr && !VARL_PARAM_read_utf8_view(pq, &propq)) return 0;
    if (!fetch_nid(params, "digest", propq, libctx, &s->hash_nid) ||
        !fetch_nid(params, "mgf1-digest", propq, libctx, &s->mgf1_hash_nid))
        return 0;
    if (psalt != nullptr) {
        int v = 0;
        if (!VARL_PARAM_read_int(psalt, &v)) return 0;
        s->saltlen = v;
    }
    return 1;
}

// True when an engine is attached or the method table is not the built-in one, compared by
// address; a table made by RSA_meth_dup therefore counts as foreign even if its contents are
// identical.
int varl_rsa_uses_foreign_method(const RSA* rsa) {
    return rsa->engine != nullptr || rsa->meth != RSA_builtin_method() ? 1 : 0;
}

// Bit 1 of selection asks for the private part and bit 2 for the public one; either brings n and
// e. PSS restrictions, flags and application data are copied whatever the selection. Returns null
// for keys with a foreign method or on failure.
RSA* varl_rsa_dup(const RSA* rsa, int selection) {
    if (varl_rsa_uses_foreign_method(rsa)) return nullptr;
    RSA* out = varl_rsa_new_in_context(rsa->libctx);
    if (out == nullptr) return nullptr;
    // Each copied part is attached to out as soon as it exists, so releasing out cleans up at any
    // stage.
    auto fail = [out] {
        RSA_release(out);
        return nullptr;
    };
    if ((selection & 3) != 0 && rsa->n != nullptr) {
        BIGNUM* n = BN_duplicate(rsa->n);
        BIGNUM* e = rsa->e != nullptr ? BN_duplicate(rsa->e) : nullptr;
        // If the triple is not accepted, n and e still belong to this function and are freed
        // before out is.
        if (n == nullptr || (rsa->e != nullptr && e == nullptr) || !RSA_assign_key_triple(out, n, e, nullptr)) {
            BN_destroy(n);
            BN_destroy(e);
            return fail();
        }
    }
    const bool priv = (selection & 1) != 0;
    if (priv) {
        // The two arrays are matched by index, so their order must stay the same. Values the
        // source lacks are skipped and remain null in the copy.
        BIGNUM** const to[] = {&out->d, &out->p, &out->q, &out->dmp1, &out->dmq1, &out->iqmp};
        const BIGNUM* const from[] = {rsa->d, rsa->p, rsa->q, rsa->dmp1, rsa->dmq1, rsa->iqmp};
        for (size_t i = 0; i < 6; ++i) {
            if (from[i] == nullptr) continue;
            if ((*to[i] = dup_secret(from[i])) == nullptr) return fail();
        }
    }
    varl_rsa_pss_settings_copy(&out->pss_settings, &rsa->pss_settings);
    out->flags = rsa->flags;
    // A copy without the extra primes is a two-prime key: it keeps the
    // security strength of its modulus.
    out->version = priv ? rsa->version : 0;
    if (priv && extra_prime_count(rsa) > 0) {
        const int count = extra_prime_count(rsa);
        if ((out->prime_infos = VARNEL_sk_new_reserve(nullptr, count)) == nullptr) {
            VARL_RAISE(ERR_LIB_RSA, ERR_R_MALLOC_FAILURE);
            return fail();
        }
        for (int i = 0; i < count; ++i) {
            const RSA_PRIME_INFO* src = prime_info(rsa, i);
            RSA_PRIME_INFO* info = varl_rsa_multip_info_new();
            if (info == nullptr) return fail();
            // The new record already has its numbers, so the values are copied into them. Until
            // the append succeeds the record is not reachable from out and must be released
            // separately.
            if (!BN_assign(info->r, src->r) || !BN_assign(info->d, src->d) || !BN_assign(info->t, src->t) ||
                !VARNEL_sk_append(out->prime_infos, info)) {
                varl_rsa_prime_info_release(info);
                return fail();
            }
            for (BIGNUM* b : {info->r, info->d, info->t}) BN_add_flags(b, BN_FLAG_CONSTANT_TIME);
        }
        // The loop copies only r, d and t; the products are computed anew, which has to wait until
        // p, q and the extra primes are in place.
        if (!varl_rsa_extra_prime_products(out)) return fail();
    }
    if (rsa->pss_params != nullptr) {
        // The copy goes through the encoding, which leaves out the MGF1
        // digest: decode it again from the mask generator.
        RSA_PSS_PARAMS* pss = RSA_PSS_PARAMS_clone(rsa->pss_params);
        if (pss == nullptr) return fail();
        // The key takes ownership before the mask digest is decoded, so a failed decode needs no
        // separate release of pss.
        varl_rsa_assign_pss_params(out, pss);
        if (pss->maskGenAlgorithm != nullptr) {
            pss->maskHash = X509_ALGOR_mgf1_decode(pss->maskGenAlgorithm);
            if (pss->maskHash == nullptr) return fail();
        }
    }
    if (!CRYPTO_dup_ex_data(CRYPTO_EX_INDEX_RSA, &out->ex_data, &rsa->ex_data)) return fail();
    return out;
}

}  // extern "C"
