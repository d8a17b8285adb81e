// Verification parameter sets: the record, its merge rules and the named
// sets (built-in ones, then those added per opener).
#include <cstring>

#include "internal/cells.h"
#include "internal/stack.h"
#include "internal/x509_impl.h"
#include "varnel/crypto.h"
#include "varnel/objects.h"
#include "varnel/x509v3.h"

// Holds the settings that steer an X.509 verification in one record and combines two such records
// field by field. Setters store private copies of names, addresses and policies, and the release
// function frees them. A merge treats certain values as unset (0, -1 or null, depending on the
// field) and lets the inherit flags of both records decide what is copied. Named sets come from a
// constant sorted table and from a list filled at run time, which is searched first and so can
// shadow a built-in name.
struct X509_VERIFY_PARAM_st {
    // Heap memory owned by the record, except in the built-in table, where it points at string
    // literals; a built-in set must therefore not be released or renamed.
    char* name;
    // Takes part in merging together with X509_V_FLAG_USE_CHECK_TIME in flags, which marks it as
    // set; the value alone doesn't say so.
    int64_t check_time;
    uint32_t inh_flags;
    unsigned long flags;
    // 0 means unset for purpose and trust.
    int32_t purpose;
    int32_t trust;
    // -1 means unset for depth and auth_level, so 0 remains usable as a real value.
    int32_t depth;
    int32_t auth_level;
    VARNEL_PTR_STACK* policies; /* of ASN1_OBJECT */
    VARNEL_PTR_STACK* hosts;    /* of char* */
    unsigned int hostflags;
    // Owned by the record, but left alone by a merge, as is name.
    char* peername;
    char* email;
    // Excludes the terminating zero byte that set_bytes adds.
    size_t emaillen;
    unsigned char* ip;
    size_t iplen;
};

namespace {

using Objects = tamzel::Stack<ASN1_OBJECT>;
using Strings = tamzel::Stack<char>;
using Params = tamzel::Stack<X509_VERIFY_PARAM>;

// The setter takes 1 to 9; 0 is refused there because a merge reads it as unset.
constexpr int kPurposeMax = 9;
constexpr int kTrustMax = 8;

// Null until the first set is added; the list owns its sets.
TAMZEL_CELL(VARNEL_PTR_STACK*, added_params, nullptr);  // sorted by name
TAMZEL_CELL(int32_t, release_at_exit, 0);                // the exit handler is registered

// Sorted by name; every other field as for a new set.
constexpr X509_VERIFY_PARAM kBuiltin[] = {
    {const_cast<char*>("default"), 0, 0, X509_V_FLAG_TRUSTED_FIRST, 0, 0, 100, -1, nullptr, nullptr, 0, nullptr,
     nullptr, 0, nullptr, 0},
    {const_cast<char*>("pkcs7"), 0, 0, 0, 4, 4, -1, -1, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, 0},
    {const_cast<char*>("smime_sign"), 0, 0, 0, 4, 4, -1, -1, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, 0},
    {const_cast<char*>("ssl_client"), 0, 0, 0, 1, 2, -1, -1, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, 0},
    {const_cast<char*>("ssl_server"), 0, 0, 0, 2, 3, -1, -1, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr, 0},
};
// Also the id at which the added sets begin, so a new built-in row shifts their ids.
constexpr int kBuiltinCount = static_cast<int>(sizeof kBuiltin / sizeof kBuiltin[0]);

void str_free(char* s) { VARL_free(s); }
char* str_copy(const char* s) { return VARL_strdup(s); }
void obj_free(ASN1_OBJECT* o) { ASN1_OBJECT_destroy(o); }

// Compares names only, so a search key needs no other field; both names must be non-null.
int by_name(const X509_VERIFY_PARAM* const* a, const X509_VERIFY_PARAM* const* b) {
    return strcmp((*a)->name, (*b)->name);
}

// The rule of a merge for one field: copy when overwriting, or when the
// source is set and either to-default is asked or the destination is unset.
bool take(uint32_t inh, bool src_set, bool dest_set) {
    // With a destination depth of 5 and a source depth of 100, 5 stays; under X509_VP_FLAG_DEFAULT
    // it becomes 100. A source depth of -1 is copied only under X509_VP_FLAG_OVERWRITE, which then
    // unsets the destination.
    return (inh & X509_VP_FLAG_OVERWRITE) || (src_set && ((inh & X509_VP_FLAG_DEFAULT) || !dest_set));
}

// The copy rule of the e-mail and IP fields: NULL clears; length 0 runs to
// the first zero byte; the copy is terminated.
bool set_bytes(unsigned char** dest, size_t* destlen, const void* src, size_t srclen) {
    unsigned char* copy = nullptr;
    if (src != nullptr) {
        if (srclen == 0)
            srclen = strlen(static_cast<const char*>(src));
        if ((copy = static_cast<unsigned char*>(VARL_malloc(srclen + 1))) == nullptr)
            return false;
        memcpy(copy, src, srclen);
        copy[srclen] = '\0';
    } else {
        srclen = 0;
    }
    // The old value goes only once the copy exists, so a failed allocation leaves the field as it
    // was, and src may point into the old value.
    VARL_free(*dest);
    *dest = copy;
    *destlen = srclen;
    return true;
}

int set_hosts(X509_VERIFY_PARAM* vpm, int mode, const char* name, size_t namelen) {
    if (name != nullptr && namelen == 0) {
        namelen = strlen(name);
    } else if (name != nullptr) {
        // An embedded zero byte is refused; a terminating one is dropped.
        if (memchr(name, '\0', namelen - 1) != nullptr)
            return 0;
        // Six bytes holding "a.com" and its terminator pass the check on the first five and shrink
        // to length 5. A lone zero byte shrinks to length 0 and then counts as an empty name.
        if (name[namelen - 1] == '\0')
            namelen--;
    } else {
        namelen = 0;
    }
    // Mode 0 replaces the list, any other mode appends. The refusal above comes first, so a name
    // with an embedded zero byte leaves the old list in place.
    if (mode == 0) {
        Strings::release_all<str_free>(vpm->hosts);
        vpm->hosts = nullptr;
    }
    // A null or empty name adds nothing and still succeeds; in mode 0 that is the way to clear the
    // list.
    if (name == nullptr || namelen == 0)
        return 1;
    char* copy = VARL_strndup(name, namelen);
    if (copy == nullptr)
        return 0;
    if (vpm->hosts == nullptr && (vpm->hosts = Strings::create()) == nullptr) {
        VARL_free(copy);
        return 0;
    }
    if (!Strings::append(vpm->hosts, copy)) {
        VARL_free(copy);
        // An empty list is dropped because a merge takes a non-null hosts pointer to mean that
        // names are set.
        if (Strings::count(vpm->hosts) == 0) {
            Strings::release(vpm->hosts);
            vpm->hosts = nullptr;
        }
        return 0;
    }
    return 1;
}

// The added sets go with the library's clean-up.
void release_added_sets() {
    // Clearing the marker afterwards lets a later add register the handler again.
    X509_VERIFY_PARAM_table_release();
    *release_at_exit = 0;
}

}  // namespace

extern "C" {

// Zeroed memory already means unset for the other fields; only the two that use -1 need a value.
X509_VERIFY_PARAM* X509_VERIFY_PARAM_new(void) {
    auto* p = static_cast<X509_VERIFY_PARAM*>(VARL_zalloc(sizeof(X509_VERIFY_PARAM)));
    if (p == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    p->depth = -1;
    p->auth_level = -1;
    return p;
}

// Accepts null. Frees everything the record owns, so pointers handed out by the getters die with
// it.
void X509_VERIFY_PARAM_release(X509_VERIFY_PARAM* p) {
    if (p == nullptr)
        return;
    Objects::release_all<obj_free>(p->policies);
    Strings::release_all<str_free>(p->hosts);
    VARL_free(p->peername);
    VARL_free(p->email);
    VARL_free(p->ip);
    VARL_free(p->name);
    VARL_free(p);
}

// Returns 0 when a copy fails; fields handled before that point keep their new values, so a failed
// merge can leave dest partly changed.
int X509_VERIFY_PARAM_merge(X509_VERIFY_PARAM* dest, const X509_VERIFY_PARAM* src) {
    if (src == nullptr)
        return 1;
    // A flag on either side governs the whole merge.
    const uint32_t inh = dest->inh_flags | src->inh_flags;
    // Done before the lock test, so even a locked merge uses up the one-time flags of dest.
    if (inh & X509_VP_FLAG_ONCE)
        dest->inh_flags = 0;
    if (inh & X509_VP_FLAG_LOCKED)
        return 1;
    if (take(inh, src->purpose != 0, dest->purpose != 0))
        dest->purpose = src->purpose;
    if (take(inh, src->trust != 0, dest->trust != 0))
        dest->trust = src->trust;
    if (take(inh, src->depth != -1, dest->depth != -1))
        dest->depth = src->depth;
    if (take(inh, src->auth_level != -1, dest->auth_level != -1))
        dest->auth_level = src->auth_level;
    // Must run before the source flags are OR-ed in: the bit is cleared here and comes back below
    // only if src has it, which keeps time and bit in step.
    if ((inh & X509_VP_FLAG_OVERWRITE) || !(dest->flags & X509_V_FLAG_USE_CHECK_TIME)) {
        dest->check_time = src->check_time;
        dest->flags &= ~static_cast<unsigned long>(X509_V_FLAG_USE_CHECK_TIME);
    }
    if (inh & X509_VP_FLAG_RESET_FLAGS)
        dest->flags = 0;
    dest->flags |= src->flags;
    // Copying a non-null list also sets X509_V_FLAG_POLICY_CHECK; since this follows the reset
    // above, the bit survives it.
    if (take(inh, src->policies != nullptr, dest->policies != nullptr) &&
        !X509_VERIFY_PARAM_set1_policies(dest, src->policies))
        return 0;
    if (take(inh, src->hostflags != 0, dest->hostflags != 0))
        dest->hostflags = src->hostflags;
    if (take(inh, src->hosts != nullptr, dest->hosts != nullptr)) {
        VARNEL_PTR_STACK* copy = nullptr;
        // The copy is made before the old names are freed, so a failure leaves dest's hosts
        // intact.
        if (src->hosts != nullptr &&
            (copy = Strings::deep_copy<str_copy, str_free>(src->hosts)) == nullptr)
            return 0;
        Strings::release_all<str_free>(dest->hosts);
        dest->hosts = copy;
    }
    if (take(inh, src->email != nullptr, dest->email != nullptr) &&
        !set_bytes(reinterpret_cast<unsigned char**>(&dest->email), &dest->emaillen, src->email, src->emaillen))
        return 0;
    if (take(inh, src->ip != nullptr, dest->ip != nullptr) &&
        !set_bytes(&dest->ip, &dest->iplen, src->ip, src->iplen))
        return 0;
    return 1;
}

// Merges with X509_VP_FLAG_DEFAULT switched on, so values set in from replace those in to, while
// unset ones don't erase anything. A lock on either side still blocks the copy.
int X509_VERIFY_PARAM_set1(X509_VERIFY_PARAM* to, const X509_VERIFY_PARAM* from) {
    if (to == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const uint32_t save = to->inh_flags;
    to->inh_flags |= X509_VP_FLAG_DEFAULT;
    int ret = X509_VERIFY_PARAM_merge(to, from);
    // Restores the flags exactly, including any that X509_VP_FLAG_ONCE made the merge clear.
    to->inh_flags = save;
    return ret;
}

// The old name is freed first, so name must not point into it. Null clears the name and returns 0.
// Renaming a set already in the added list would break the order its lookups depend on.
int X509_VERIFY_PARAM_set1_name(X509_VERIFY_PARAM* p, const char* name) {
    VARL_free(p->name);
    p->name = name != nullptr ? VARL_strdup(name) : nullptr;
    return p->name != nullptr;
}

const char* X509_VERIFY_PARAM_name(const X509_VERIFY_PARAM* p) { return p->name; }

int X509_VERIFY_PARAM_add_flags(X509_VERIFY_PARAM* p, unsigned long flags) {
    p->flags |= flags;
    // Asking for any policy option switches policy checking on as well; removing that option later
    // doesn't switch it off again.
    if (flags & X509_V_FLAG_POLICY_MASK)
        p->flags |= X509_V_FLAG_POLICY_CHECK;
    return 1;
}

int X509_VERIFY_PARAM_remove_flags(X509_VERIFY_PARAM* p, unsigned long flags) {
    p->flags &= ~flags;
    return 1;
}

unsigned long X509_VERIFY_PARAM_flags(const X509_VERIFY_PARAM* p) { return p->flags; }

uint32_t X509_VERIFY_PARAM_inherit_flags(const X509_VERIFY_PARAM* p) { return p->inh_flags; }

int X509_VERIFY_PARAM_set_inherit_flags(X509_VERIFY_PARAM* p, uint32_t flags) {
    p->inh_flags = flags;
    return 1;
}

int X509_VERIFY_PARAM_set_purpose_id(X509_VERIFY_PARAM* p, int purpose) {
    if (purpose < 1 || purpose > kPurposeMax) {
        VARL_RAISE(ERR_LIB_X509, X509_R_UNKNOWN_PURPOSE_ID);
        return 0;
    }
    p->purpose = purpose;
    return 1;
}

int X509_VERIFY_PARAM_set_trust_id(X509_VERIFY_PARAM* p, int trust) {
    if (trust < 1 || trust > kTrustMax) {
        VARL_RAISE(ERR_LIB_X509, X509_R_INVALID_TRUST);
        return 0;
    }
    p->trust = trust;
    return 1;
}

int X509_VERIFY_PARAM_purpose(const X509_VERIFY_PARAM* p) { return p->purpose; }
int X509_VERIFY_PARAM_trust(const X509_VERIFY_PARAM* p) { return p->trust; }
void X509_VERIFY_PARAM_set_max_depth(X509_VERIFY_PARAM* p, int depth) { p->depth = depth; }
int X509_VERIFY_PARAM_max_depth(const X509_VERIFY_PARAM* p) { return p->depth; }
void X509_VERIFY_PARAM_set_security_level(X509_VERIFY_PARAM* p, int level) { p->auth_level = level; }
int X509_VERIFY_PARAM_security_level(const X509_VERIFY_PARAM* p) { return p->auth_level; }

// Sets the bit along with the time, since otherwise a merge would treat the time as unset and
// overwrite it.
void X509_VERIFY_PARAM_set_check_time(X509_VERIFY_PARAM* p, int64_t t) {
    p->check_time = t;
    p->flags |= X509_V_FLAG_USE_CHECK_TIME;
}

int64_t X509_VERIFY_PARAM_check_time(const X509_VERIFY_PARAM* p) { return p->check_time; }

int X509_VERIFY_PARAM_set1_host_name(X509_VERIFY_PARAM* p, const char* name, size_t namelen) {
    return set_hosts(p, 0, name, namelen);
}

int X509_VERIFY_PARAM_add1_host_name(X509_VERIFY_PARAM* p, const char* name, size_t namelen) {
    return set_hosts(p, 1, name, namelen);
}

// The returned string still belongs to the record and lasts until the host list is replaced or
// released.
char* X509_VERIFY_PARAM_host_name(const X509_VERIFY_PARAM* p, int idx) {
    if (p->hosts == nullptr || idx < 0 || idx >= Strings::count(p->hosts))
        return nullptr;
    return Strings::value(p->hosts, idx);
}

void X509_VERIFY_PARAM_set_host_flags(X509_VERIFY_PARAM* p, unsigned int flags) { p->hostflags = flags; }
unsigned int X509_VERIFY_PARAM_host_flags(const X509_VERIFY_PARAM* p) { return p->hostflags; }
char* X509_VERIFY_PARAM_peer_name(const X509_VERIFY_PARAM* p) { return p->peername; }

// Moves ownership rather than copying: from ends up without a name, so the string isn't freed
// twice. A null from just clears the name in to.
void X509_VERIFY_PARAM_take_peer_name(X509_VERIFY_PARAM* to, X509_VERIFY_PARAM* from) {
    char* peer = from != nullptr ? from->peername : nullptr;
    if (to->peername != peer)
        VARL_free(to->peername);
    to->peername = peer;
    if (from != nullptr)
        from->peername = nullptr;
}

int X509_VERIFY_PARAM_set1_email_addr(X509_VERIFY_PARAM* p, const char* email, size_t emaillen) {
    return set_bytes(reinterpret_cast<unsigned char**>(&p->email), &p->emaillen, email, emaillen);
}

char* X509_VERIFY_PARAM_email(const X509_VERIFY_PARAM* p) { return p->email; }

int X509_VERIFY_PARAM_set1_ip(X509_VERIFY_PARAM* p, const unsigned char* ip, size_t iplen) {
    // Four bytes hold an IPv4 address and sixteen an IPv6 one; 0 is let through so that a null ip
    // with no length can clear the field.
    if (iplen != 0 && iplen != 4 && iplen != 16) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    return set_bytes(&p->ip, &p->iplen, ip, iplen);
}

int X509_VERIFY_PARAM_set1_ip_text(X509_VERIFY_PARAM* p, const char* text) {
    unsigned char ip[16];
    // Sixteen bytes fit the longest address accepted. A result of 0 means the text gave no
    // address, and the stored one is then kept.
    const int len = ip_text_to_bytes(ip, text);
    if (len == 0)
        return 0;
    return X509_VERIFY_PARAM_set1_ip(p, ip, static_cast<size_t>(len));
}

char* int_X509_VERIFY_PARAM_get0_ip(X509_VERIFY_PARAM* p) {
    if (p == nullptr || p->ip == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    return varl_ip_bytes_to_text(p->ip, static_cast<int>(p->iplen));
}

// On success the list owns policy; on failure it stays with the caller. Unlike
// X509_VERIFY_PARAM_set1_policies, this doesn't touch the flags.
int X509_VERIFY_PARAM_add0_policy(X509_VERIFY_PARAM* p, ASN1_OBJECT* policy) {
    if (p->policies == nullptr && (p->policies = Objects::create()) == nullptr)
        return 0;
    return Objects::append(p->policies, policy) ? 1 : 0;
}

// The old list is released before the copying starts, so policies must not be p's own list. Null
// clears the list and leaves the flags unchanged.
int X509_VERIFY_PARAM_set1_policies(X509_VERIFY_PARAM* p, const VARNEL_PTR_STACK* policies) {
    if (p == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    Objects::release_all<obj_free>(p->policies);
    p->policies = nullptr;
    if (policies == nullptr)
        return 1;
    if ((p->policies = Objects::create()) == nullptr)
        return 0;
    for (int i = 0; i < Objects::count(policies); i++) {
        ASN1_OBJECT* copy = OBJ_dup(Objects::value(policies, i));
        if (copy == nullptr || !Objects::append(p->policies, copy)) {
            ASN1_OBJECT_destroy(copy);
            return 0;
        }
    }
    p->flags |= X509_V_FLAG_POLICY_CHECK;
    return 1;
}

const VARNEL_PTR_STACK* X509_VERIFY_PARAM_policies(const X509_VERIFY_PARAM* p) { return p->policies; }

int varl_x509_vpm_host_count(const X509_VERIFY_PARAM* p) { return p->hosts != nullptr ? Strings::count(p->hosts) : 0; }

// Takes ownership of name, which must come from the library's allocator because it is later passed
// to VARL_free.
void varl_x509_vpm_set0_peer_name(X509_VERIFY_PARAM* p, char* name) {
    VARL_free(p->peername);
    p->peername = name;
}

size_t varl_x509_vpm_email_len(const X509_VERIFY_PARAM* p) { return p->emaillen; }

const unsigned char* varl_x509_vpm_ip(const X509_VERIFY_PARAM* p, size_t* len) {
    *len = p->iplen;
    return p->ip;
}

const X509_VERIFY_PARAM* X509_VERIFY_PARAM_find(const char* name) {
    if (name == nullptr)
        return nullptr;
    X509_VERIFY_PARAM key{};
    key.name = const_cast<char*>(name);
    // Added sets come first, so one named "default" hides the built-in of that name.
    if (*added_params != nullptr) {
        int i = Params::find(*added_params, &key);
        if (i >= 0)
            return Params::value(*added_params, i);
    }
    int lo = 0;
    int hi = kBuiltinCount;
    while (lo < hi) {
        // Halving works only while kBuiltin stays in strcmp order. For "ssl_client" the range 0 to
        // 5 probes 2 (smime_sign), then 4 (ssl_server), then 3, which matches.
        int mid = (lo + hi) / 2;
        int c = strcmp(name, kBuiltin[mid].name);
        if (c == 0)
            return &kBuiltin[mid];
        if (c < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return nullptr;
}

// On success the list owns p, which must be a heap set; on failure the caller keeps it. p must not
// be the object already stored under its name, because that one is released.
int X509_VERIFY_PARAM_table_add(X509_VERIFY_PARAM* p) {
    if (p == nullptr || p->name == nullptr)
        return 0;
    if (*added_params == nullptr && (*added_params = Params::create<by_name>()) == nullptr)
        return 0;
    // If registration fails the add goes on, and the next add tries again.
    if (!*release_at_exit && VARNEL_atexit(release_added_sets))
        *release_at_exit = 1;
    int i = Params::find(*added_params, p);
    // Keeps names unique in the list; pointers to the replaced set obtained earlier become
    // invalid.
    if (i >= 0)
        X509_VERIFY_PARAM_release(Params::remove(*added_params, i));
    if (!Params::append(*added_params, p))
        return 0;
    // Restores the name order after the append, so ids of added sets can change with each add.
    Params::order(*added_params);
    return 1;
}

int X509_VERIFY_PARAM_table_count(void) {
    return kBuiltinCount + (*added_params != nullptr ? Params::count(*added_params) : 0);
}

// Ids run through the built-in sets first: 0 to 4 are built in and 5 is the first added set. Ids
// out of range give null.
const X509_VERIFY_PARAM* X509_VERIFY_PARAM_table_entry(int id) {
    if (id >= 0 && id < kBuiltinCount)
        return &kBuiltin[id];
    id -= kBuiltinCount;
    if (*added_params == nullptr || id < 0 || id >= Params::count(*added_params))
        return nullptr;
    return Params::value(*added_params, id);
}

// Pointers to added sets die here; built-in ones stay valid. Resetting the list to null lets a
// later add start afresh.
void X509_VERIFY_PARAM_table_release(void) {
    Params::release_all<X509_VERIFY_PARAM_release>(*added_params);
    *added_params = nullptr;
}

}  // extern "C"
