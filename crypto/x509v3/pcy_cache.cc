// Per-certificate policy cache and policy data (RFC 5280 6.1.3 (d), (e),
// 6.1.4 (a), (b), (i), (j)).
#include "internal/pcy.h"
#include "internal/x509v3_impl.h"
#include "varnel/crypto.h"

namespace tamzel::pcy {

namespace {

using namespace tamzel::x509v3;

// Builds and holds the policy data of one certificate. On first use varl_policy_cache_for_cert
// takes the certificate's lock and calls build, which decodes the extensions, has set_policies
// make an entry per policy and then applies the mappings to those entries. Entries other than
// any_policy lie in cache->data in valid_policy order, which the binary search in lower_bound
// depends on. Decoded structures hand their object and qualifier pointers to the entries and null
// their own, so that each is freed once.
constexpr int kNidCertificatePolicies = 89;
constexpr int kNidPolicyConstraints = 401;
constexpr int kNidPolicyMappings = 747;
constexpr int kNidInhibitAnyPolicy = 748;

int32_t skip_of(const ASN1_INTEGER* n) {
    const long v = ASN1_INTEGER_value(n);
    // Where long has 64 bits, 3000000000 becomes 2147483647 and does not wrap to -1294967296;
    // negative counts are turned away by build beforehand.
    return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

// First index of the sorted data list whose valid policy is not below oid.
int lower_bound(const VARNEL_PTR_STACK* list, const ASN1_OBJECT* oid) {
    int lo = 0;
    int hi = VARNEL_sk_count(list);
    // With three entries below, equal to and above oid, mid 1 is not below, so hi becomes 1; mid 0
    // is below, so lo becomes 1, the result. When all entries are below, the result is the count:
    // a place to insert, but no index to read.
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (OBJ_compare(static_cast<const PCY_DATA*>(VARNEL_sk_value(list, mid))->valid_policy, oid) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Inserts in valid-policy order; false on allocation failure.
bool insert_sorted(VARNEL_PTR_STACK* list, PCY_DATA* data) {
    return VARNEL_sk_insert(list, data, lower_bound(list, data->valid_policy)) > 0;
}

// An absent value counts as not negative, so build can test optional fields directly.
bool negative(const ASN1_INTEGER* n) { return n != nullptr && (n->type & V_ASN1_NEG) != 0; }

// Policy data per POLICYINFO. 1 done, 0 allocation failure, -1 invalid.
int set_policies(PCY_CACHE* cache, CERTIFICATEPOLICIES* policies, bool critical) {
    int ret = 1;
    const int n = VARNEL_sk_count(policies);
    if (n > 0 && (cache->data = VARNEL_sk_create(x509_policy_data_compare)) == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        ret = 0;
    }
    for (int i = 0; ret == 1 && i < n; i++) {
        auto* pinfo = static_cast<POLICYINFO*>(VARNEL_sk_value(policies, i));
        // The entry takes the object and qualifiers out of pinfo, so releasing policies at the end
        // does not free them.
        PCY_DATA* data = varl_policy_data_new(pinfo, nullptr, critical);
        if (data == nullptr) {
            ret = 0;
            break;
        }
        if (OBJ_object_to_nid(data->valid_policy) == kNidAnyPolicy) {
            // The any policy is kept outside the sorted list, so its repeat is caught here, while
            // other repeats are found by the lookup below.
            if (cache->any_policy != nullptr) {
                varl_policy_data_release(data);
                ret = -1;
                break;
            }
            cache->any_policy = data;
        } else if (varl_policy_cache_find_data(cache, data->valid_policy) != nullptr) {
            varl_policy_data_release(data);
            ret = -1;
        } else if (!insert_sorted(cache->data, data)) {
            varl_policy_data_release(data);
            VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
            ret = 0;
        }
    }
    if (ret != 1) {
        // The list is dropped on failure, while any_policy, if set, stays and is freed with the
        // cache.
        VARNEL_sk_release_all(cache->data, reinterpret_cast<VARNEL_sk_freefunc>(varl_policy_data_release));
        cache->data = nullptr;
    }
    CERTIFICATEPOLICIES_release(policies);
    return ret;
}

// 1 done, 0 allocation failure, -1 invalid mappings; frees the mappings.
int varl_policy_cache_apply_mapping(PCY_CACHE* cache, POLICY_MAPPINGS* maps) {
    // An extension without a single mapping is invalid, so the result starts at -1 and the loop
    // does not run.
    int ret = VARNEL_sk_count(maps) > 0 ? 1 : -1;
    for (int i = 0; ret == 1 && i < VARNEL_sk_count(maps); i++) {
        auto* map = static_cast<POLICY_MAPPING*>(VARNEL_sk_value(maps, i));
        if (OBJ_object_to_nid(map->issuerDomainPolicy) == kNidAnyPolicy ||
            OBJ_object_to_nid(map->subjectDomainPolicy) == kNidAnyPolicy) {
            ret = -1;
            break;
        }
        PCY_DATA* data = cache->data != nullptr ? varl_policy_cache_find_data(cache, map->issuerDomainPolicy) : nullptr;
        // With neither an entry for the issuer's policy nor an any policy, the mapping has nothing
        // to act on and is passed over.
        if (data == nullptr && cache->any_policy == nullptr)
            continue;
        if (data == nullptr) {
            // The any policy stands in for the issuer's policy, so the new entry takes over its
            // criticality and borrows its qualifiers.
            data = varl_policy_data_new(nullptr, map->issuerDomainPolicy, (cache->any_policy->flags & kPcyCritical) != 0);
            if (data == nullptr) {
                ret = 0;
                break;
            }
            data->qualifier_set = cache->any_policy->qualifier_set;
            // The shared flag has to be set before the insert can fail, because
            // varl_policy_data_release would otherwise free qualifiers that belong to any_policy.
            data->flags |= kPcyMappedAny | kPcySharedQuals;
            if ((cache->data == nullptr && (cache->data = VARNEL_sk_create(x509_policy_data_compare)) == nullptr) ||
                !insert_sorted(cache->data, data)) {
                varl_policy_data_release(data);
                VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
                ret = 0;
                break;
            }
        } else {
            data->flags |= kPcyMapped;
        }
        // Mappings that share an issuer policy meet in one entry: the second finds the entry the
        // first used, and its expected set grows to two.
        if (!VARNEL_sk_append(data->expected_policy_set, map->subjectDomainPolicy)) {
            VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
            ret = 0;
            break;
        }
        // The expected set owns the object now; without this, releasing maps would free it as
        // well.
        map->subjectDomainPolicy = nullptr;
    }
    POLICY_MAPPINGS_release(maps);
    return ret;
}

// Decodes one extension: the value, or NULL with *bad set when it is
// present but cannot be decoded or repeats.
void* decoded(X509* x, int nid, int* crit, bool* bad) {
    void* v = X509_get_decoded_ext(x, nid, crit, nullptr);
    if (v == nullptr && *crit != -1)
        *bad = true;
    return v;
}

// Fills the cache; false when the certificate's policy extensions are invalid.
bool build(X509* x, PCY_CACHE* cache) {
    int crit;
    bool bad = false;
    auto* pcons = static_cast<POLICY_CONSTRAINTS*>(decoded(x, kNidPolicyConstraints, &crit, &bad));
    if (bad)
        return false;
    if (pcons != nullptr) {
        // At least one of the two fields must be present and neither may be negative. The counts
        // are stored only if that holds, and pcons is freed either way.
        const bool ok = (pcons->requireExplicitPolicy != nullptr || pcons->inhibitPolicyMapping != nullptr) &&
                        !negative(pcons->requireExplicitPolicy) && !negative(pcons->inhibitPolicyMapping);
        if (ok && pcons->requireExplicitPolicy != nullptr)
            cache->explicit_skip = skip_of(pcons->requireExplicitPolicy);
        if (ok && pcons->inhibitPolicyMapping != nullptr)
            cache->map_skip = skip_of(pcons->inhibitPolicyMapping);
        POLICY_CONSTRAINTS_release(pcons);
        if (!ok)
            return false;
    }
    auto* pols = static_cast<CERTIFICATEPOLICIES*>(decoded(x, kNidCertificatePolicies, &crit, &bad));
    if (bad)
        return false;
    // Without a policies extension, mappings and the inhibit value are not looked at, and any_skip
    // stays at -1.
    if (pols == nullptr)
        return true;
    if (VARNEL_sk_count(pols) == 0) {
        CERTIFICATEPOLICIES_release(pols);
        return true;
    }
    const int r = set_policies(cache, pols, crit > 0);
    if (r < 0)
        return false;
    if (r == 0)
        return true;
    auto* maps = static_cast<POLICY_MAPPINGS*>(decoded(x, kNidPolicyMappings, &crit, &bad));
    // This must come after set_policies, because mappings look up the entries made there. The call
    // frees maps whatever it returns.
    if (bad || (maps != nullptr && varl_policy_cache_apply_mapping(cache, maps) <= 0))
        return false;
    auto* inhibit = static_cast<ASN1_INTEGER*>(decoded(x, kNidInhibitAnyPolicy, &crit, &bad));
    if (bad)
        return false;
    if (inhibit != nullptr) {
        const bool ok = !negative(inhibit);
        if (ok)
            cache->any_skip = skip_of(inhibit);
        ASN1_INTEGER_destroy(inhibit);
        return ok;
    }
    return true;
}

}  // namespace

int x509_policy_data_compare(const void* const* a, const void* const* b) {
    return OBJ_compare(static_cast<const PCY_DATA*>(*a)->valid_policy, static_cast<const PCY_DATA*>(*b)->valid_policy);
}

PCY_DATA* varl_policy_data_new(POLICYINFO* policy, const ASN1_OBJECT* oid, bool critical) {
    // One source is enough. An oid is copied, while a policy gives its own object away; with both,
    // oid names the entry and the policy supplies only qualifiers.
    if (policy == nullptr && oid == nullptr)
        return nullptr;
    ASN1_OBJECT* copy = nullptr;
    if (oid != nullptr && (copy = OBJ_dup(oid)) == nullptr)
        return nullptr;
    auto* data = static_cast<PCY_DATA*>(VARL_zalloc(sizeof(PCY_DATA)));
    if (data == nullptr || (data->expected_policy_set = VARNEL_sk_create_empty()) == nullptr) {
        VARL_free(data);
        ASN1_OBJECT_destroy(copy);
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    if (critical)
        data->flags = kPcyCritical;
    if (copy != nullptr) {
        data->valid_policy = copy;
    } else {
        data->valid_policy = policy->policyid;
        policy->policyid = nullptr;
    }
    if (policy != nullptr) {
        data->qualifier_set = policy->qualifiers;
        policy->qualifiers = nullptr;
    }
    return data;
}

void varl_policy_data_release(PCY_DATA* data) {
    if (data == nullptr)
        return;
    ASN1_OBJECT_destroy(data->valid_policy);
    // Borrowed qualifiers are left to any_policy, which frees them; the expected set below is
    // owned by the entry in either case.
    if (!(data->flags & kPcySharedQuals))
        VARNEL_sk_release_all(data->qualifier_set, reinterpret_cast<VARNEL_sk_freefunc>(POLICYQUALINFO_release));
    VARNEL_sk_release_all(data->expected_policy_set, reinterpret_cast<VARNEL_sk_freefunc>(ASN1_OBJECT_destroy));
    VARL_free(data);
}

PCY_DATA* varl_policy_cache_find_data(const PCY_CACHE* cache, const ASN1_OBJECT* oid) {
    if (cache->data == nullptr)
        return nullptr;
    const int i = lower_bound(cache->data, oid);
    // An index equal to the count means every entry is below oid. Any other index may still name a
    // greater policy, hence the comparison at the end.
    if (i >= VARNEL_sk_count(cache->data))
        return nullptr;
    auto* data = static_cast<PCY_DATA*>(VARNEL_sk_value(cache->data, i));
    return OBJ_compare(data->valid_policy, oid) == 0 ? data : nullptr;
}

void varl_policy_cache_release(PCY_CACHE* cache) {
    if (cache == nullptr)
        return;
    // Entries that borrow these qualifiers may be freed later, because their release tests the
    // flag and does not touch the set.
    varl_policy_data_release(cache->any_policy);
    VARNEL_sk_release_all(cache->data, reinterpret_cast<VARNEL_sk_freefunc>(varl_policy_data_release));
    VARL_free(cache);
}

void cache_release_of(X509* x) {
    varl_policy_cache_release(static_cast<PCY_CACHE*>(x->policy_cache));
    // Null makes the next varl_policy_cache_for_cert build the cache afresh.
    x->policy_cache = nullptr;
}

const PCY_CACHE* varl_policy_cache_for_cert(X509* x) {
    if (x == nullptr || x->lock == nullptr || !CRYPTO_lock_exclusive(x->lock))
        return nullptr;
    // Tested under the lock, so two threads cannot both build a cache and lose one of them.
    if (x->policy_cache == nullptr) {
        auto* cache = static_cast<PCY_CACHE*>(VARL_zalloc(sizeof(PCY_CACHE)));
        if (cache == nullptr) {
            VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        } else {
            // Zeroed memory would read as a count of 0, which an extension may really carry, so
            // absence is marked with -1.
            cache->any_skip = cache->explicit_skip = cache->map_skip = -1;
            if (!build(x, cache))
                x->ex_flags |= XFLAG_INVALID_POLICY;
            // The cache is stored even when build fails: the flag records that, and later calls do
            // not decode the extensions again.
            x->policy_cache = cache;
        }
    }
    // Null here means the allocation failed, and the next call tries again. Otherwise the
    // certificate keeps ownership, and the caller must not free the result.
    const auto* cache = static_cast<const PCY_CACHE*>(x->policy_cache);
    CRYPTO_lock_release(x->lock);
    return cache;
}

}  // namespace tamzel::pcy
