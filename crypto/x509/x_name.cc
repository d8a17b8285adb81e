// Distinguished names (RFC 5280 4.1.2.4): a flat entry list tagged with RDN
// indexes, a DER cache and the canonical encoding that comparison and
// hashing use.
#include <cstring>

#include "crypto/asn1/asn1_local.h"
#include "crypto/x509/x509_local.h"
#include "internal/asn1_decl.h"
#include "internal/ctype.h"
#include "internal/stack.h"
#include "varnel/bio.h"
#include "varnel/objects.h"

namespace {

namespace a = tamzel::asn1;
using Entries = tamzel::Stack<X509_NAME_ENTRY>;
using Rdns = tamzel::Stack<VARNEL_PTR_STACK>;

// Names are read over at most this many bytes.
constexpr long kMaxNameLength = 0x100000;

struct EntryList {
    VARNEL_PTR_STACK* entries;
};
struct RdnList {
    VARNEL_PTR_STACK* rdns;
};

constexpr auto kEntryFields = a::fields<X509_NAME_ENTRY>({
    TAMZEL_ASN1_FIELD(X509_NAME_ENTRY, object, 0, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_FIELD(X509_NAME_ENTRY, value, 0, 0, ASN1_PRINTABLE_item),
});
constexpr ASN1_ITEM_DEF kEntry = a::sequence<X509_NAME_ENTRY>("X509_NAME_ENTRY", kEntryFields);

constexpr auto kRdnFields =
    a::fields<EntryList>({TAMZEL_ASN1_FIELD(EntryList, entries, ASN1_FIELD_SET_OF, 0, X509_NAME_ENTRY_item)});
constexpr ASN1_ITEM_DEF kRdn = a::wrapper("X509_NAME_ENTRIES", kRdnFields);

const ASN1_ITEM_DEF* rdn_item() { return &kRdn; }
constexpr auto kInternalFields =
    a::fields<RdnList>({TAMZEL_ASN1_FIELD(RdnList, rdns, ASN1_FIELD_SEQUENCE_OF, 0, rdn_item)});
constexpr ASN1_ITEM_DEF kInternal = a::wrapper("X509_NAME_INTERNAL", kInternalFields);

void entry_release(X509_NAME_ENTRY* ne) { ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(ne), &kEntry); }

// The RDN sets of an entry list: consecutive entries with one index form a
// set. The sets borrow the entries.
VARNEL_PTR_STACK* group_rdns(const VARNEL_PTR_STACK* entries) {
    VARNEL_PTR_STACK* rdns = Rdns::create();
    if (rdns == nullptr)
        return nullptr;
    VARNEL_PTR_STACK* cur = nullptr;
    int set = -1;
    for (int i = 0; i < Entries::count(entries); i++) {
        X509_NAME_ENTRY* ne = Entries::value(entries, i);
        if (cur == nullptr || ne->set != set) {
            cur = Entries::create();
            if (cur == nullptr || !Rdns::append(rdns, cur)) {
                Entries::release(cur);
                Rdns::release_all<Entries::release>(rdns);
                return nullptr;
            }
            set = ne->set;
        }
        if (!Entries::append(cur, ne)) {
            Rdns::release_all<Entries::release>(rdns);
            return nullptr;
        }
    }
    return rdns;
}

bool is_canon_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool canonical_type(int type) {
    switch (type) {
    case V_ASN1_UTF8STRING:
    case V_ASN1_BMPSTRING:
    case V_ASN1_UNIVERSALSTRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_T61STRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_VISIBLESTRING:
        return true;
    default:
        return false;
    }
}

// The canonical value: text types as UTF-8 with outer white space dropped,
// inner runs folded to one space and ASCII letters lowered; others as they
// are.
bool canon_value(ASN1_STRING* out, const ASN1_STRING* in) {
    if (!canonical_type(in->type)) {
        out->type = in->type;
        return ASN1_STRING_set(out, in->data, in->length) != 0;
    }
    unsigned char* utf8 = nullptr;
    int len = ASN1_STRING_convert_utf8(&utf8, in);
    if (len < 0)
        return false;
    int from = 0;
    while (from < len && is_canon_space(utf8[from]))
        from++;
    while (len > from && is_canon_space(utf8[len - 1]))
        len--;
    int to = 0;
    for (int i = from; i < len;) {
        unsigned char c = utf8[i];
        if (is_canon_space(c)) {
            while (i < len && is_canon_space(utf8[i]))
                i++;
            utf8[to++] = ' ';
            continue;
        }
        utf8[to++] = (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
        i++;
    }
    out->type = V_ASN1_UTF8STRING;
    int ok = ASN1_STRING_set(out, utf8, to);
    VARL_free(utf8);
    return ok != 0;
}

X509_NAME_ENTRY* canon_entry(const X509_NAME_ENTRY* ne) {
    auto* c = reinterpret_cast<X509_NAME_ENTRY*>(ASN1_item_create(&kEntry));
    if (c == nullptr)
        return nullptr;
    ASN1_OBJECT_destroy(c->object);
    c->object = OBJ_dup(ne->object);
    c->set = ne->set;
    if (c->object == nullptr || c->value == nullptr || !canon_value(c->value, ne->value)) {
        entry_release(c);
        return nullptr;
    }
    return c;
}

// Each RDN set of canonical entries encoded as a SET OF, one after another.
bool name_canon(X509_NAME* name) {
    VARL_free(name->canon_enc);
    name->canon_enc = nullptr;
    name->canon_enclen = 0;
    const int n = Entries::count(name->entries);
    if (n == 0)
        return true;
    VARNEL_PTR_STACK* canon = Entries::create();
    if (canon == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        return false;
    }
    for (int i = 0; i < n; i++) {
        X509_NAME_ENTRY* c = canon_entry(Entries::value(name->entries, i));
        if (c == nullptr || !Entries::append(canon, c)) {
            entry_release(c);
            Entries::release_all<entry_release>(canon);
            VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
            return false;
        }
    }
    VARNEL_PTR_STACK* rdns = group_rdns(canon);
    bool ok = rdns != nullptr;
    long total = 0;
    for (int i = 0; ok && i < Rdns::count(rdns); i++) {
        const auto* set = reinterpret_cast<const ASN1_VALUE*>(Rdns::value(rdns, i));
        int len = ASN1_item_ex_i2d(&set, nullptr, &kRdn, -1, -1);
        if (len <= 0 || total + len > 0x7fffffff)
            ok = false;
        else
            total += len;
    }
    if (ok) {
        name->canon_enc = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(total)));
        if (name->canon_enc == nullptr) {
            VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
            ok = false;
        }
    }
    unsigned char* p = name->canon_enc;
    for (int i = 0; ok && i < Rdns::count(rdns); i++) {
        const auto* set = reinterpret_cast<const ASN1_VALUE*>(Rdns::value(rdns, i));
        ASN1_item_ex_i2d(&set, &p, &kRdn, -1, -1);
    }
    if (ok) {
        name->canon_enclen = static_cast<int32_t>(total);
    } else {
        VARL_free(name->canon_enc);
        name->canon_enc = nullptr;
    }
    Rdns::release_all<Entries::release>(rdns);
    Entries::release_all<entry_release>(canon);
    return ok;
}

// The DER cache from the entries, then the canonical form.
bool name_encode(X509_NAME* name) {
    VARNEL_PTR_STACK* rdns = group_rdns(name->entries);
    if (rdns == nullptr) {
        ASN1_RAISE_AS("x509_name_hook_encode", ERR_R_MALLOC_FAILURE);
        return false;
    }
    const auto* v = reinterpret_cast<const ASN1_VALUE*>(rdns);
    int len = ASN1_item_ex_i2d(&v, nullptr, &kInternal, -1, -1);
    bool ok = len > 0 && BUF_MEM_grow(name->bytes, static_cast<size_t>(len)) != 0;
    if (ok) {
        auto* p = reinterpret_cast<unsigned char*>(name->bytes->data);
        ASN1_item_ex_i2d(&v, &p, &kInternal, -1, -1);
    } else {
        ASN1_RAISE_AS("x509_name_hook_encode", ERR_R_MALLOC_FAILURE);
    }
    Rdns::release_all<Entries::release>(rdns);
    if (!ok)
        return false;
    name->modified = 0;
    return name_canon(name);
}

int name_new(ASN1_VALUE** pval, const ASN1_ITEM_DEF*) {
    auto* name = static_cast<X509_NAME*>(VARL_zalloc(sizeof(X509_NAME)));
    if (name == nullptr || (name->entries = Entries::create()) == nullptr ||
        (name->bytes = BUF_MEM_new()) == nullptr) {
        if (name != nullptr)
            Entries::release(name->entries);
        VARL_free(name);
        ASN1_RAISE_AS("x509_name_ex_new", ERR_R_MALLOC_FAILURE);
        return 0;
    }
    name->modified = 1;
    *pval = reinterpret_cast<ASN1_VALUE*>(name);
    return 1;
}

void name_free(ASN1_VALUE** pval, const ASN1_ITEM_DEF*) {
    auto* name = reinterpret_cast<X509_NAME*>(*pval);
    if (name == nullptr)
        return;
    BUF_MEM_destroy(name->bytes);
    Entries::release_all<entry_release>(name->entries);
    VARL_free(name->canon_enc);
    VARL_free(name);
    *pval = nullptr;
}

int name_d2i(ASN1_VALUE** pval, const unsigned char** in, long len, const ASN1_ITEM_DEF* it, int tag, int aclass,
             char opt, ASN1_HEADER_CACHE* cache) {
    if (len > kMaxNameLength)
        len = kMaxNameLength;
    const unsigned char* p = *in;
    RdnList internal{nullptr};
    auto** ipval = reinterpret_cast<ASN1_VALUE**>(&internal.rdns);
    int ret = ASN1_item_decode_tagged(ipval, &p, len, &kInternal, tag, aclass, opt, cache);
    if (ret <= 0)
        return ret;
    ASN1_VALUE* fresh = nullptr;
    X509_NAME* name = nullptr;
    int total = 0;
    for (int i = 0; i < Rdns::count(internal.rdns); i++)
        total += Entries::count(Rdns::value(internal.rdns, i));
    bool ok = name_new(&fresh, it) != 0;
    if (ok) {
        name = reinterpret_cast<X509_NAME*>(fresh);
        const size_t consumed = static_cast<size_t>(p - *in);
        ok = BUF_MEM_grow(name->bytes, consumed) != 0 && VARNEL_sk_reserve(name->entries, total) != 0;
        if (ok)
            memcpy(name->bytes->data, *in, consumed);
    }
    if (ok) {
        // The room is reserved: moving the entries cannot fail.
        for (int i = 0; i < Rdns::count(internal.rdns); i++) {
            VARNEL_PTR_STACK* rdn = Rdns::value(internal.rdns, i);
            for (int j = 0; j < Entries::count(rdn); j++) {
                X509_NAME_ENTRY* ne = Entries::value(rdn, j);
                ne->set = i;
                Entries::append(name->entries, ne);
            }
            Entries::release(rdn);
        }
        Rdns::release(internal.rdns);
        internal.rdns = nullptr;
        ok = name_canon(name);
    }
    if (!ok) {
        ASN1_item_release_in_place(ipval, &kInternal);
        name_free(&fresh, it);
        ASN1_RAISE_AS("x509_name_ex_d2i", ERR_R_NESTED_ASN1_ERROR);
        return 0;
    }
    name->modified = 0;
    name_free(pval, it);
    *pval = fresh;
    *in = p;
    return ret;
}

int name_i2d(const ASN1_VALUE** pval, unsigned char** out, const ASN1_ITEM_DEF*, int, int) {
    // The caches are not part of the value: rebuilding them is allowed on a
    // name the caller holds as const.
    auto* name = const_cast<X509_NAME*>(reinterpret_cast<const X509_NAME*>(*pval));
    if (name->modified && !name_encode(name))
        return -1;
    int len = static_cast<int>(name->bytes->length);
    if (out != nullptr) {
        memcpy(*out, name->bytes->data, name->bytes->length);
        *out += len;
    }
    return len;
}

int name_print(BIO* out, const ASN1_VALUE** pval, int indent, const char*, const ASN1_PCTX* pctx) {
    unsigned long flags = pctx != nullptr ? pctx->nm_flags : 0;
    if (X509_NAME_print_flags(out, reinterpret_cast<const X509_NAME*>(*pval), indent, flags) < 0)
        return 0;
    return 2;
}

constexpr ASN1_EXTERN_HOOKS kNameHooks = {nullptr,  name_new,   name_free, nullptr, name_d2i,
                                          name_i2d, name_print, nullptr,   nullptr};
constexpr ASN1_ITEM_DEF kName = {ASN1_KIND_EXTERN, V_ASN1_SEQUENCE, nullptr, 0, &kNameHooks, 0, "X509_NAME"};

}  // namespace

X509_ASN1_ITEM(X509_NAME_ENTRY, X509_NAME_ENTRY, kEntry)
X509_ASN1_ITEM(X509_NAME, X509_NAME, kName)

extern "C" {

const ASN1_ITEM_DEF* X509_NAME_ENTRIES_item(void) { return &kRdn; }

X509_NAME_ENTRY* X509_NAME_ENTRY_clone(const X509_NAME_ENTRY* ne) {
    if (ne == nullptr)
        return nullptr;
    auto* c = static_cast<X509_NAME_ENTRY*>(ASN1_item_dup(&kEntry, ne));
    if (c != nullptr)
        c->set = ne->set;
    return c;
}

X509_NAME* X509_NAME_clone(const X509_NAME* name) {
    return static_cast<X509_NAME*>(ASN1_item_dup(&kName, name));
}

int X509_NAME_get0_encoding(const X509_NAME* name, const unsigned char** pder, size_t* pderlen) {
    if (name == nullptr || X509_NAME_to_der(name, nullptr) <= 0)
        return 0;
    if (pder != nullptr)
        *pder = reinterpret_cast<const unsigned char*>(name->bytes->data);
    if (pderlen != nullptr)
        *pderlen = name->bytes->length;
    return 1;
}

int X509_NAME_replace(X509_NAME** slot, const X509_NAME* name) {
    if (slot == nullptr)
        return 0;
    if (*slot == name)
        return *slot != nullptr;
    X509_NAME* copy = nullptr;
    if (name != nullptr && (copy = X509_NAME_clone(name)) == nullptr)
        return 0;
    X509_NAME_release(*slot);
    *slot = copy;
    return 1;
}

}  // extern "C"

// Refreshes the DER and canonical caches of an edited name.
bool tamzel::x509::name_refresh(const X509_NAME* name) {
    auto* n = const_cast<X509_NAME*>(name);
    return !(n->modified || n->canon_enc == nullptr) || name_encode(n);
}
