// Key-exchange groups: the per-context group list filled from the
// providers' "TLS-GROUP" capability records, the id/NID table (RFC 8422,
// RFC 7919, RFC 8446 section 4.2.7), the default list, group-list setters
// and the version fit used when offering groups.
#include <cstring>
#include <iterator>

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/ssl_impl.h"
#include "internal/ssl_record_layer.h"
#include "internal/x509_store.h"
#include "varnel/conf.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/provider.h"

namespace {

// Links a wire id to an object name and number. tls_group_id_to_nid goes from id to NID;
// tls_nid_to_group_id and ssl_named_dh_group_of match on sn to get the id back, so both id and sn
// must stay unique.
struct GroupName {
    uint16_t id;
    const char* sn;  // short name of the group's object
    // Its number in the built-in object table; 0 for a name the table does
    // not hold (an application may add it), looked up at each use.
    int nid;
};

// A row only makes a group known by number and name; the version and security checks refuse it
// until a provider has registered the same id. The ffdhe rows must keep ids 0x0100 to 0x0104, the
// range ssl_named_dh_group_of filters on.
constexpr GroupName kGroupNames[] = {
    {0x0001, "sect163k1", 721},
    {0x0002, "sect163r1", 722},
    {0x0003, "sect163r2", 723},
    {0x0004, "sect193r1", 724},
    {0x0005, "sect193r2", 725},
    {0x0006, "sect233k1", 726},
    {0x0007, "sect233r1", 727},
    {0x0008, "sect239k1", 728},
    {0x0009, "sect283k1", 729},
    {0x000A, "sect283r1", 730},
    {0x000B, "sect409k1", 731},
    {0x000C, "sect409r1", 732},
    {0x000D, "sect571k1", 733},
    {0x000E, "sect571r1", 734},
    {0x000F, "secp160k1", 708},
    {0x0010, "secp160r1", 709},
    {0x0011, "secp160r2", 710},
    {0x0012, "secp192k1", 711},
    {0x0013, "prime192v1", 409},
    {0x0014, "secp224k1", 712},
    {0x0015, "secp224r1", 713},
    {0x0016, "secp256k1", 714},
    {0x0017, "prime256v1", 415},
    {0x0018, "secp384r1", 715},
    {0x0019, "secp521r1", 716},
    {0x001A, "brainpoolP256r1", 927},
    {0x001B, "brainpoolP384r1", 931},
    {0x001C, "brainpoolP512r1", 933},
    {0x001D, "X25519", 1034},
    {0x001E, "X448", 1035},
    {0x0022, "id-tc26-gost-3410-2012-256-paramSetA", 0},
    {0x0023, "id-tc26-gost-3410-2012-256-paramSetB", 0},
    {0x0024, "id-tc26-gost-3410-2012-256-paramSetC", 0},
    {0x0025, "id-tc26-gost-3410-2012-256-paramSetD", 0},
    {0x0026, "id-tc26-gost-3410-2012-512-paramSetA", 0},
    {0x0027, "id-tc26-gost-3410-2012-512-paramSetB", 0},
    {0x0028, "id-tc26-gost-3410-2012-512-paramSetC", 0},
    {0x0100, "ffdhe2048", 1126},
    {0x0101, "ffdhe3072", 1127},
    {0x0102, "ffdhe4096", 1128},
    {0x0103, "ffdhe6144", 1129},
    {0x0104, "ffdhe8192", 1130},
};

// This is preference order: ssl_load_groups keeps the sequence and drops ids without a provider,
// so X25519 (0x001D) leads and P-256 (0x0017) follows when both are present.
constexpr uint16_t kDefaultCandidates[] = {0x001D, 0x0017, 0x001E, 0x0019, 0x0018, 0x0022,
                                           0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028,
                                           0x0100, 0x0101, 0x0102, 0x0103, 0x0104};
// tls1_configured_groups hands out the first, the second or both by pointer and length alone, so
// the order of the two must not change.
constexpr uint16_t kSuiteB[] = {0x0017, 0x0018};
// Compressed points on characteristic-two curves stand last, so tls1_point_format_list can leave
// them out for Suite B by cutting the length to 2.
constexpr unsigned char kPointFormats[] = {0, 1, 2};

// The mask is both mode bits together (0x10000 | 0x20000), and having both set is a third mode
// that allows P-256 and P-384.
constexpr uint32_t kSuiteBMask = 0x30000, kSuiteB128Only = 0x10000, kSuiteB192 = 0x20000;
constexpr size_t kGroupListStep = 40;
// Includes the terminating zero, so the longest name accepted has 63 characters.
constexpr int kMaxGroupName = 64;

// Carries the provider through the capability callback next to the context, because
// add_provider_groups must compare it with the owner of the key manager it finds.
struct ProviderArg {
    SSL_CTX* ctx;
    const VARL_PROVIDER* provider;
};

// The pointers are reset because the slot stays in the array and is filled again by the next
// record.
void clear_entry(tls_group_entry_st* e) {
    VARL_free(e->tlsname);
    VARL_free(e->realname);
    VARL_free(e->algorithm);
    e->tlsname = e->realname = e->algorithm = nullptr;
}

// Copies a mandatory string parameter into memory the caller owns. The old value of *out is
// overwritten without being freed, so it must be null on entry.
int read_text(const VARL_PARAM* params, const char* key, char** out) {
    const VARL_PARAM* p = VARL_PARAM_find_const(params, key);
    if (p == nullptr || p->data_type != VARL_PARAM_UTF8_STRING) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    const char* view = nullptr;
    if (!VARL_PARAM_read_utf8_view(p, &view) || view == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    *out = VARL_strdup(view);
    if (*out == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    return 1;
}

// Reads a mandatory version bound. It is signed because tls_group_fits_versions takes a negative
// bound to mean that the group is not for that protocol.
int read_int32(const VARL_PARAM* params, const char* key, int32_t* out) {
    const VARL_PARAM* p = VARL_PARAM_find_const(params, key);
    if (p == nullptr || !VARL_PARAM_read_int32(p, out)) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    return 1;
}

// Runs once per provider from ssl_load_groups. The argument lives on this stack frame, so
// callbacks must not keep its address.
int provider_groups(VARL_PROVIDER* prov, void* data) {
    ProviderArg arg{static_cast<SSL_CTX*>(data), prov};
    return VARL_PROVIDER_capabilities(prov, "TLS-GROUP", add_provider_groups, &arg);
}

bool contains(const uint16_t* list, size_t n, uint16_t id) {
    for (size_t i = 0; i < n; i++)
        if (list[i] == id) return true;
    return false;
}

// Array that gid_cb appends to. ids may move when it grows, len counts the ids in use and cap
// those allocated; tls1_set_groups_text frees it.
struct GroupText {
    SSL_CTX* ctx;
    uint16_t* ids;
    size_t len;
    size_t cap;
};

// Resolves one list item against the context's registered groups. An empty item, an overlong or
// unknown name and a repeated group all return 0, and tls1_set_groups_text then keeps its old
// list.
int gid_cb(const char* elem, int len, void* arg) {
    auto* st = static_cast<GroupText*>(arg);
    if (elem == nullptr || len <= 0 || len >= kMaxGroupName) return 0;
    if (st->len == st->cap) {
        auto* grown =
            static_cast<uint16_t*>(VARL_realloc(st->ids, (st->cap + kGroupListStep) * sizeof(uint16_t)));
        // st->ids still owns the old block after a failed realloc, and the caller frees it;
        // storing the result before this test would leak it.
        if (grown == nullptr) return 0;
        st->ids = grown;
        st->cap += kGroupListStep;
    }
    char name[kMaxGroupName];
    // elem points into the longer list string and need not end at len, so strcmp needs this
    // terminated copy.
    std::memcpy(name, elem, static_cast<size_t>(len));
    name[len] = '\0';
    uint16_t gid = 0;
    for (size_t i = 0; i < st->ctx->group_list_len; i++) {
        const tls_group_entry_st& e = st->ctx->group_list[i];
        if (std::strcmp(e.tlsname, name) == 0 || std::strcmp(e.realname, name) == 0) {
            gid = e.group_id;
            break;
        }
    }
    // Zero doubles as "not found", so no group can be selected under id 0.
    if (gid == 0) {
        VARL_RAISE_DATA(ERR_LIB_SSL, ERR_R_PASSED_INVALID_ARGUMENT, "group '%s' cannot be set", name);
        return 0;
    }
    if (contains(st->ids, st->len, gid)) return 0;
    st->ids[st->len++] = gid;
    return 1;
}

constexpr uint32_t kSuiteBSha256 = 0x0300C02B, kSuiteBSha384 = 0x0300C02C;
// Operation codes for the security callback: the first is used when tls1_shared_group_at matches
// lists, the second when tls1_group_acceptable checks one group.
constexpr int kSecGroupShared = 0x20005, kSecGroupChecked = 0x20006;

bool suiteb(const SSL* s) { return s->cert != nullptr && (s->cert->cert_flags & kSuiteBMask) != 0; }

// DTLS numbers run downwards; the pre-standard 0x0100 is the oldest.
int dtls_rank(int v) { return v == 0x0100 ? -0xFF00 : -v; }

}  // namespace

extern "C" {

// Parses one record into the first unused slot, which becomes part of the list only when
// group_list_len is raised at the end; an early return thus leaves the visible list unchanged.
// Returns 0 for a malformed record or lack of memory, 1 when the group is stored or skipped.
int add_provider_groups(const VARL_PARAM* params, void* data) {
    auto* arg = static_cast<ProviderArg*>(data);
    SSL_CTX* ctx = arg->ctx;
    // Capacity grows by ten entries, from 0 to 10 to 20. The block may move, which invalidates
    // entry pointers handed out earlier by tls_group_entry_by_id.
    if (ctx->group_list_max_len == ctx->group_list_len) {
        const size_t cap = ctx->group_list_max_len + 10;
        auto* grown =
            static_cast<tls_group_entry_st*>(VARL_realloc(ctx->group_list, cap * sizeof(tls_group_entry_st)));
        if (grown == nullptr) {
            VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        // New slots must start zeroed, since clear_entry frees whatever pointers it finds after a
        // failure half way through a record.
        std::memset(grown + ctx->group_list_len, 0, (cap - ctx->group_list_len) * sizeof(tls_group_entry_st));
        ctx->group_list = grown;
        ctx->group_list_max_len = cap;
    }
    tls_group_entry_st* e = &ctx->group_list[ctx->group_list_len];
    auto fail = [e] {
        clear_entry(e);
        return 0;
    };
    if (!read_text(params, "tls-group-name", &e->tlsname) ||
        !read_text(params, "tls-group-name-internal", &e->realname))
        return fail();
    unsigned int uval = 0;
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "tls-group-id");
    // The range is checked before narrowing; otherwise 0x1001D would be stored as 0x001D.
    if (p == nullptr || !VARL_PARAM_read_uint(p, &uval) || uval > 0xFFFF) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_PASSED_INVALID_ARGUMENT);
        return fail();
    }
    e->group_id = static_cast<uint16_t>(uval);
    if (!read_text(params, "tls-group-alg", &e->algorithm)) return fail();
    p = VARL_PARAM_find_const(params, "tls-group-sec-bits");
    if (p == nullptr || !VARL_PARAM_read_uint(p, &uval)) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_PASSED_INVALID_ARGUMENT);
        return fail();
    }
    e->secbits = uval;
    // This parameter is optional, and the slot may still hold the flag of a dropped group, as
    // clear_entry resets just the strings.
    e->is_kem = 0;
    p = VARL_PARAM_find_const(params, "tls-group-is-kem");
    if (p != nullptr) {
        if (!VARL_PARAM_read_uint(p, &uval) || uval > 1) {
            VARL_RAISE(ERR_LIB_SSL, ERR_R_PASSED_INVALID_ARGUMENT);
            return fail();
        }
        e->is_kem = static_cast<uint8_t>(uval);
    }
    if (!read_int32(params, "tls-min-tls", &e->mintls) || !read_int32(params, "tls-max-tls", &e->maxtls) ||
        !read_int32(params, "tls-min-dtls", &e->mindtls) || !read_int32(params, "tls-max-dtls", &e->maxdtls))
        return fail();
    // Keep the group only when this provider can also make its keys.
    ERR_place_mark();
    // The lookup follows ctx->propq and may find another provider's manager, or none. Either way
    // the record is skipped, and the lookup's errors are unwound because that is not a failure.
    EVP_KEY_MANAGER* km = EVP_KEYMGMT_lookup(ctx->libctx, e->algorithm, ctx->propq);
    if (km != nullptr && EVP_KEYMGMT_provider_of(km) == arg->provider)
        ctx->group_list_len++;
    else
        clear_entry(e);
    EVP_KEYMGMT_release(km);
    ERR_unwind_to_mark();
    return 1;
}

// Loads the provider groups first, because the default list is filtered against them. If no
// candidate is available the earlier default list stays and the call still succeeds.
int ssl_load_groups(SSL_CTX* ctx) {
    if (!VARL_PROVIDER_each(ctx->libctx, provider_groups, ctx)) return 0;
    uint16_t found[std::size(kDefaultCandidates)];
    size_t n = 0;
    for (uint16_t id : kDefaultCandidates)
        if (tls_group_entry_by_id(ctx, id) != nullptr) found[n++] = id;
    if (n == 0) return 1;
    auto* list = static_cast<uint16_t*>(VARL_memdup(found, n * sizeof(uint16_t)));
    if (list == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    VARL_free(ctx->ext.supported_groups_default);
    ctx->ext.supported_groups_default = list;
    ctx->ext.supported_groups_default_len = n;
    return 1;
}

// The first registered entry wins when two share an id. The pointer goes into ctx->group_list and
// lasts until that array next grows.
const tls_group_entry_st* tls_group_entry_by_id(SSL_CTX* ctx, uint16_t group_id) {
    for (size_t i = 0; i < ctx->group_list_len; i++)
        if (ctx->group_list[i].group_id == group_id) return &ctx->group_list[i];
    return nullptr;
}

// 0x0017 gives 415. An id without a NID gives 0 or, with include_unknown, TLSEXT_nid_unknown with
// the id in the low 16 bits, a form SSL_group_name_of can turn back into the id.
int tls_group_id_to_nid(uint16_t group_id, int include_unknown) {
    if (group_id == 0) return 0;
    for (const GroupName& g : kGroupNames) {
        if (g.id == group_id) {
            const int nid = g.nid != 0 ? g.nid : OBJ_short_name_to_nid(g.sn);
            return nid != 0 ? nid : (include_unknown ? (TLSEXT_nid_unknown | group_id) : 0);
        }
    }
    return include_unknown ? (TLSEXT_nid_unknown | group_id) : 0;
}

// A key without a group name is an ordinary case answered with 0, so errors from the query are
// unwound. The id range keeps curves out: a prime256v1 key gives 0 although the table has its
// name.
uint16_t ssl_named_dh_group_of(const EVP_PKEY* pkey) {
    char name[32];
    size_t len = 0;
    ERR_place_mark();
    const bool named = pkey != nullptr && EVP_PKEY_query_group_name(pkey, name, sizeof name, &len) == 1;
    ERR_unwind_to_mark();
    if (!named) return 0;
    for (const GroupName& g : kGroupNames)
        if (g.id >= 0x0100 && g.id <= 0x0104 && std::strcmp(g.sn, name) == 0) return g.id;
    return 0;
}

// Matches by short name, not by the nid column, so rows with nid 0 are found too once their object
// has been added.
uint16_t tls_nid_to_group_id(int nid) {
    const char* sn = nid > 0 ? OBJ_nid2sn(nid) : nullptr;
    if (sn == nullptr) return 0;
    for (const GroupName& g : kGroupNames)
        if (std::strcmp(g.sn, sn) == 0) return g.id;
    return 0;
}

// The string belongs to the context's group entry. A group that is known by number but not
// registered by a provider gives null.
const char* SSL_group_name_of(SSL* s, int nid) {
    const uint16_t id = (nid & TLSEXT_nid_unknown) != 0 ? static_cast<uint16_t>(nid & 0xFFFF) : tls_nid_to_group_id(nid);
    const tls_group_entry_st* e = id != 0 ? tls_group_entry_by_id(s->ctx, id) : nullptr;
    return e != nullptr ? e->tlsname : nullptr;
}

// Suite B bits override any configured list. The caller borrows the result and must allow for a
// null list.
void tls1_configured_groups(SSL* s, const uint16_t** pgroups, size_t* pgroupslen) {
    switch (s->cert != nullptr ? s->cert->cert_flags & kSuiteBMask : 0) {
        case kSuiteB192:
            *pgroups = kSuiteB + 1;
            *pgroupslen = 1;
            return;
        case kSuiteBMask:
            *pgroups = kSuiteB;
            *pgroupslen = 2;
            return;
        case kSuiteB128Only:
            *pgroups = kSuiteB;
            *pgroupslen = 1;
            return;
        default:
            break;
    }
    if (s->ext.supportedgroups != nullptr) {
        *pgroups = s->ext.supportedgroups;
        *pgroupslen = s->ext.supportedgroups_len;
    } else {
        *pgroups = s->ctx->ext.supported_groups_default;
        *pgroupslen = s->ctx->ext.supported_groups_default_len;
    }
}

// With pext null the string is only checked. Parsing fills a temporary array, so a failure leaves
// *pext and its length as they were.
int tls1_set_groups_text(SSL_CTX* ctx, uint16_t** pext, size_t* pextlen, const char* str) {
    GroupText st{ctx, static_cast<uint16_t*>(VARL_malloc(kGroupListStep * sizeof(uint16_t))), 0, kGroupListStep};
    if (st.ids == nullptr) return 0;
    int ok = CONF_parse_list(str, ':', 1, gid_cb, &st) > 0;
    if (ok && pext != nullptr) {
        auto* list = static_cast<uint16_t*>(VARL_memdup(st.ids, st.len * sizeof(uint16_t)));
        if (list == nullptr) {
            ok = 0;
        } else {
            VARL_free(*pext);
            *pext = list;
            *pextlen = st.len;
        }
    }
    VARL_free(st.ids);
    return ok;
}

// Takes NIDs and, unlike the text form, does not consult the provider groups. An unknown or
// repeated NID fails the call and keeps the old list.
int tls1_set_groups(uint16_t** pext, size_t* pextlen, const int* groups, size_t ngroups) {
    if (ngroups == 0) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_BAD_LENGTH);
        return 0;
    }
    auto* list = static_cast<uint16_t*>(VARL_malloc(ngroups * sizeof(uint16_t)));
    if (list == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    uint32_t seen_low = 0, seen_high = 0;  // by low byte: ids below 0x0100, the rest
    for (size_t i = 0; i < ngroups; i++) {
        const uint16_t id = tls_nid_to_group_id(groups[i]);
        const unsigned bit = id & 0xFF;
        // The low byte is the bit number in one mask per id range: 0x0017 sets bit 23 of seen_low,
        // 0x0101 bit 1 of seen_high. Low bytes of 32 or more have no bit and are refused before
        // the shift, which would be undefined.
        uint32_t& seen = id < 0x0100 ? seen_low : seen_high;
        if (id == 0 || bit >= 32 || (seen & (1u << bit)) != 0) {
            VARL_free(list);
            return 0;
        }
        seen |= 1u << bit;
        list[i] = id;
    }
    VARL_free(*pext);
    *pext = list;
    *pextlen = ngroups;
    return 1;
}

void tls1_point_format_list(SSL* s, const unsigned char** pformats, size_t* num_formats) {
    if (s->ext.ecpointformats != nullptr) {
        *pformats = s->ext.ecpointformats;
        *num_formats = s->ext.ecpointformats_len;
        return;
    }
    *pformats = kPointFormats;
    *num_formats = suiteb(s) ? 2 : 3;
}

// Tests whether the group's version range overlaps minversion to maxversion, where a bound of 0
// means no limit. With mintls 0x0304, the range 0x0303 to 0x0304 fits and 0x0301 to 0x0303 does
// not.
int tls_group_fits_versions(SSL* s, uint16_t group_id, int minversion, int maxversion, int isec,
                            int* okfortls13) {
    const tls_group_entry_st* e = tls_group_entry_by_id(s->ctx, group_id);
    if (okfortls13 != nullptr) *okfortls13 = 0;
    if (e == nullptr) return 0;
    int ret;
    if ((s->method->ops->enc_flags & SSL_ENC_FLAG_DTLS) != 0) {
        if (e->mindtls < 0 || e->maxdtls < 0) return 0;
        // Ranks make newer versions compare higher: DTLS 1.2 (0xFEFD) becomes -65277, above DTLS
        // 1.0 (0xFEFF) at -65279.
        ret = (e->maxdtls == 0 || dtls_rank(minversion) <= dtls_rank(e->maxdtls)) &&
              (e->mindtls == 0 || dtls_rank(maxversion) >= dtls_rank(e->mindtls));
    } else {
        if (e->mintls < 0 || e->maxtls < 0) return 0;
        ret = (e->maxtls == 0 || minversion <= e->maxtls) && (e->mintls == 0 || maxversion >= e->mintls);
        if (ret && okfortls13 != nullptr && maxversion == 0x0304)
            *okfortls13 = e->maxtls == 0 || e->maxtls >= 0x0304;
    }
    if (ret && isec)
        ret = std::strcmp(e->algorithm, "EC") == 0 || std::strcmp(e->algorithm, "X25519") == 0 ||
              std::strcmp(e->algorithm, "X448") == 0;
    return ret;
}

// Passes the provider's strength figure, the NID (0 if there is none) and the id in network order,
// so 0x001D goes as 00 1D. An unregistered group has no strength figure and is refused.
int tls_group_security_allowed(SSL* s, uint16_t group_id, int op) {
    const tls_group_entry_st* e = tls_group_entry_by_id(s->ctx, group_id);
    if (e == nullptr) return 0;
    unsigned char id[2] = {static_cast<unsigned char>(group_id >> 8), static_cast<unsigned char>(group_id)};
    return ssl_run_security_callback(s, op, static_cast<int>(e->secbits), tls_group_id_to_nid(group_id, 0), id);
}

// For servers; a client gets 0. nmatch from 0 up asks for that shared group by position, -1 for
// the number of shared groups and -2 for the group to use.
uint16_t tls1_shared_group_at(SSL* s, int nmatch) {
    if (!s->server) return 0;
    const bool choosing = nmatch == -2;
    if (nmatch == -2) {
        // Under Suite B the chosen suite dictates the curve, and neither list is consulted here.
        if (suiteb(s)) {
            const uint32_t cid = s->s3.new_cipher != nullptr ? s->s3.new_cipher->id : 0;
            return cid == kSuiteBSha256 ? 0x0017 : cid == kSuiteBSha384 ? 0x0018 : 0;
        }
        nmatch = 0;
    }
    const uint16_t* own = nullptr;
    size_t nown = 0;
    tls1_configured_groups(s, &own, &nown);
    const uint16_t* peer = s->ext.peer_supportedgroups;
    size_t npeer = s->ext.peer_supportedgroups_len;
    // A TLS 1.2 client without supported_groups leaves the curve to the
    // server (RFC 8422 4): the choice is P-256, when ours allow it.
    static constexpr uint16_t kUnnamed[] = {0x0017};
    const bool tls13 = (s->method->ops->enc_flags & SSL_ENC_FLAG_DTLS) == 0 && s->method->version >= TLS1_3_VERSION &&
                       s->method->version != TLS_ANY_VERSION;
    if (choosing && peer == nullptr && npeer == 0 && !tls13) {
        peer = kUnnamed;
        npeer = 1;
    }
    const bool server_first = (s->options & SSL_OP_CIPHER_SERVER_PREFERENCE) != 0;
    // The preferred list sets the order, the other one filters. With own {0x001D, 0x0017} and peer
    // {0x0017, 0x001D}, position 0 is 0x0017 by default and 0x001D under server preference.
    const uint16_t* pref = server_first ? own : peer;
    const size_t npref = server_first ? nown : npeer;
    const uint16_t* supp = server_first ? peer : own;
    const size_t nsupp = server_first ? npeer : nown;
    if (pref == nullptr || npref == 0) return 0;
    int k = 0;
    for (size_t i = 0; i < npref; i++) {
        const uint16_t id = pref[i];
        if (!contains(supp, nsupp, id) || !tls_group_security_allowed(s, id, kSecGroupShared)) continue;
        if (nmatch == k) return id;
        k++;
    }
    // For -1 the comparison with k never holds, so the loop runs to the end and k is the count.
    return nmatch == -1 ? static_cast<uint16_t>(k) : 0;
}

// Checks one group in turn against the Suite B suite, our list if asked, the security callback
// and, on a server, the peer's list. A null peer list accepts the group; a list that is present
// but lacks it refuses.
int tls1_group_acceptable(SSL* s, uint16_t group_id, int check_own_groups) {
    if (group_id == 0) return 0;
    if (suiteb(s) && s->s3.new_cipher != nullptr) {
        const uint32_t cid = s->s3.new_cipher->id;
        if (cid == kSuiteBSha256) {
            if (group_id != 0x0017) return 0;
        } else if (cid == kSuiteBSha384) {
            if (group_id != 0x0018) return 0;
        } else {
            return 0;
        }
    }
    if (check_own_groups) {
        const uint16_t* own = nullptr;
        size_t nown = 0;
        tls1_configured_groups(s, &own, &nown);
        if (own == nullptr || !contains(own, nown, group_id)) return 0;
    }
    if (!tls_group_security_allowed(s, group_id, kSecGroupChecked)) return 0;
    if (!s->server) return 1;
    return s->ext.peer_supportedgroups == nullptr ||
           contains(s->ext.peer_supportedgroups, s->ext.peer_supportedgroups_len, group_id);
}

// Suite B takes the curve from suite_id, because tls1_shared_group_at would read new_cipher, which
// need not be the suite being weighed.
int tls1_ecdhe_usable(SSL* s, uint32_t suite_id) {
    if (suiteb(s)) {
        if (suite_id == kSuiteBSha256) return tls1_group_acceptable(s, 0x0017, 1);
        if (suite_id == kSuiteBSha384) return tls1_group_acceptable(s, 0x0018, 1);
        return 0;
    }
    return tls1_shared_group_at(s, -2) != 0;
}

int ssl_key_curve_nid(const EVP_PKEY* pkey) {
    char name[80];
    size_t len = 0;
    if (pkey == nullptr || !EVP_PKEY_query_group_name(pkey, name, sizeof(name), &len)) return 0;
    return OBJ_text_to_nid(name);
}

}  // extern "C"
