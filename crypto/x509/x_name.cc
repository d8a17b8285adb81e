// Distinguished names (RFC 5280 4.1.2.4): a flat entry list tagged with RDN
// indexes, a DER cache and the canonical encoding that comparison and
// hashing use.
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "internal/ctype.h"
#include "internal/stack.h"
#include "internal/x509_impl.h"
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

// The canonical text of a value (RFC 5280 7.1 and RFC 4518 in their simple
// form): outer white space dropped, inner runs folded to one space, ASCII
// letters lowered, other bytes kept. Writes at most len bytes to out.
int fold_text(unsigned char* out, const unsigned char* in, int len) {
    int from = 0;
    while (from < len && is_canon_space(in[from]))
        from++;
    while (len > from && is_canon_space(in[len - 1]))
        len--;
    int to = 0;
    for (int i = from; i < len;) {
        unsigned char c = in[i];
        if (is_canon_space(c)) {
            while (i < len && is_canon_space(in[i]))
                i++;
            out[to++] = ' ';
            continue;
        }
        out[to++] = (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
        i++;
    }
    return to;
}

bool all_ascii(const ASN1_STRING* s) {
    for (int i = 0; i < s->length; i++)
        if (s->data[i] & 0x80)
            return false;
    return true;
}

// One entry of the canonical form: its folded UTF-8 value, or (for the
// types kept as they are) its own encoding.
struct CanonEntry {
    const X509_NAME_ENTRY* ne;
    bool text;
    unsigned char* value;  // folded text (inside the arena, or owned)
    int value_len;
    bool owned;
    int der_len;  // the whole SEQUENCE
};

bool canon_prepare(CanonEntry* ce, const X509_NAME_ENTRY* ne, unsigned char* arena) {
    ce->ne = ne;
    ce->text = canonical_type(ne->value->type);
    ce->owned = false;
    if (!ce->text) {
        const auto* v = reinterpret_cast<const ASN1_VALUE*>(ne);
        ce->der_len = ASN1_item_ex_i2d(&v, nullptr, &kEntry, -1, -1);
        return ce->der_len > 0;
    }
    if (ne->value->type != V_ASN1_BMPSTRING && ne->value->type != V_ASN1_UNIVERSALSTRING && all_ascii(ne->value)) {
        // ASCII is its own UTF-8.
        ce->value = arena;
        ce->value_len = fold_text(arena, ne->value->data, ne->value->length);
    } else {
        unsigned char* utf8 = nullptr;
        int len = ASN1_STRING_convert_utf8(&utf8, ne->value);
        if (len < 0)
            return false;
        ce->value = utf8;
        ce->owned = true;
        ce->value_len = fold_text(utf8, utf8, len);
    }
    const int oid = ASN1_total_length(0, OBJ_content_length(ne->object), V_ASN1_OBJECT);
    const int val = ASN1_total_length(0, ce->value_len, V_ASN1_UTF8STRING);
    ce->der_len = oid < 0 || val < 0 ? -1 : ASN1_total_length(1, oid + val, V_ASN1_SEQUENCE);
    return ce->der_len > 0;
}

void canon_write(unsigned char** p, const CanonEntry& ce) {
    if (!ce.text) {
        const auto* v = reinterpret_cast<const ASN1_VALUE*>(ce.ne);
        ASN1_item_ex_i2d(&v, p, &kEntry, -1, -1);
        return;
    }
    const int oidlen = OBJ_content_length(ce.ne->object);
    const int content = ASN1_total_length(0, oidlen, V_ASN1_OBJECT) +
                        ASN1_total_length(0, ce.value_len, V_ASN1_UTF8STRING);
    ASN1_write_header(p, 1, content, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL);
    ASN1_write_header(p, 0, oidlen, V_ASN1_OBJECT, V_ASN1_UNIVERSAL);
    memcpy(*p, OBJ_content_bytes(ce.ne->object), static_cast<size_t>(oidlen));
    *p += oidlen;
    ASN1_write_header(p, 0, ce.value_len, V_ASN1_UTF8STRING, V_ASN1_UNIVERSAL);
    memcpy(*p, ce.value, static_cast<size_t>(ce.value_len));
    *p += ce.value_len;
}

// X.690 11.6: SET OF elements ordered as octet strings, the shorter padded
// with zero bytes.
bool der_less(const unsigned char* a, int alen, const unsigned char* b, int blen) {
    const int n = alen < blen ? alen : blen;
    int c = memcmp(a, b, static_cast<size_t>(n));
    if (c != 0)
        return c < 0;
    for (int i = n; i < blen; i++)
        if (b[i] != 0)
            return true;
    return false;
}

// A multi-valued RDN: its entries encoded apart, then copied in DER order.
bool canon_write_set(unsigned char** p, const CanonEntry* ces, int count, int content) {
    // The two index arrays come first so they stay aligned; the bytes follow.
    auto* at = static_cast<int*>(VARL_malloc(sizeof(int) * 2 * count + static_cast<size_t>(content)));
    if (at == nullptr)
        return false;
    int* order = at + count;
    unsigned char* tmp = reinterpret_cast<unsigned char*>(order + count);
    unsigned char* q = tmp;
    for (int i = 0; i < count; i++) {
        at[i] = static_cast<int>(q - tmp);
        canon_write(&q, ces[i]);
        order[i] = i;
    }
    for (int i = 1; i < count; i++)
        for (int j = i; j > 0 && der_less(tmp + at[order[j]], ces[order[j]].der_len, tmp + at[order[j - 1]],
                                          ces[order[j - 1]].der_len);
             j--) {
            int t = order[j];
            order[j] = order[j - 1];
            order[j - 1] = t;
        }
    for (int i = 0; i < count; i++) {
        memcpy(*p, tmp + at[order[i]], static_cast<size_t>(ces[order[i]].der_len));
        *p += ces[order[i]].der_len;
    }
    VARL_free(at);
    return true;
}

// A decoded name keeps its two caches in its own block: the record, then
// the DER cache's record, its bytes and the canonical bytes. The cache record
// there says so by owning nothing (max 0) while holding the bytes right
// after it; a fresh record of its own never looks like that. An edit makes
// both caches anew in blocks of their own and leaves that room unused.
struct CompactName {
    X509_NAME name;
    BUF_MEM der;
};

bool caches_in_block(const X509_NAME* name) {
    const auto* c = reinterpret_cast<const CompactName*>(name);
    return name->bytes == &c->der && c->der.max == 0 && c->der.data == reinterpret_cast<const char*>(c + 1);
}

// Gives an edited name caches of its own (empty), the room left unused.
bool caches_detach(X509_NAME* name) {
    if (!caches_in_block(name))
        return true;
    BUF_MEM* own = BUF_MEM_new();
    if (own == nullptr)
        return false;
    name->bytes = own;
    name->canon_enc = nullptr;
    name->canon_enclen = 0;
    return true;
}

// The decoded name moved to one block with its caches (the name released),
// or NULL with the name as it was.
X509_NAME* name_compact(X509_NAME* name) {
    const size_t der = name->bytes->length;
    const size_t canon = static_cast<size_t>(name->canon_enclen);
    auto* c = static_cast<CompactName*>(VARL_malloc(sizeof(CompactName) + der + canon));
    if (c == nullptr)
        return nullptr;
    c->name = *name;
    c->der.length = der;
    c->der.data = reinterpret_cast<char*>(c + 1);
    c->der.max = 0;
    c->der.flags = name->bytes->flags;
    memcpy(c->der.data, name->bytes->data, der);
    c->name.bytes = &c->der;
    if (name->canon_enc != nullptr) {
        c->name.canon_enc = reinterpret_cast<unsigned char*>(c->der.data) + der;
        memcpy(c->name.canon_enc, name->canon_enc, canon);
    }
    BUF_MEM_destroy(name->bytes);
    VARL_free(name->canon_enc);
    VARL_free(name);
    return &c->name;
}

// Each RDN set of canonical entries encoded as a SET OF, one after another,
// with no outer SEQUENCE.
bool name_canon(X509_NAME* name) {
    VARL_free(name->canon_enc);
    name->canon_enc = nullptr;
    name->canon_enclen = 0;
    const int n = Entries::count(name->entries);
    if (n == 0)
        return true;
    size_t arena_len = 0;
    for (int i = 0; i < n; i++)
        arena_len += static_cast<size_t>(Entries::value(name->entries, i)->value->length);
    auto* block = static_cast<unsigned char*>(VARL_malloc(sizeof(CanonEntry) * static_cast<size_t>(n) + arena_len));
    if (block == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        return false;
    }
    auto* ces = reinterpret_cast<CanonEntry*>(block);
    unsigned char* arena = block + sizeof(CanonEntry) * static_cast<size_t>(n);
    int prepared = 0;
    bool ok = true;
    for (; ok && prepared < n; prepared++) {
        const X509_NAME_ENTRY* ne = Entries::value(name->entries, prepared);
        ok = canon_prepare(&ces[prepared], ne, arena);
        arena += ne->value->length;
    }
    // The length of every RDN set, then the whole.
    long total = 0;
    for (int i = 0; ok && i < n;) {
        int j = i;
        long content = 0;
        while (j < n && ces[j].ne->set == ces[i].ne->set)
            content += ces[j++].der_len;
        int set = content > 0x7fffffff ? -1 : ASN1_total_length(1, static_cast<int>(content), V_ASN1_SET);
        ok = set > 0 && total + set <= 0x7fffffff;
        total += set;
        i = j;
    }
    if (ok && (name->canon_enc = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(total)))) == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        ok = false;
    }
    unsigned char* p = name->canon_enc;
    for (int i = 0; ok && i < n;) {
        int j = i;
        int content = 0;
        while (j < n && ces[j].ne->set == ces[i].ne->set)
            content += ces[j++].der_len;
        ASN1_write_header(&p, 1, content, V_ASN1_SET, V_ASN1_UNIVERSAL);
        if (j - i == 1)
            canon_write(&p, ces[i]);
        else
            ok = canon_write_set(&p, ces + i, j - i, content);
        i = j;
    }
    for (int i = 0; i < prepared; i++)
        if (ces[i].owned)
            VARL_free(ces[i].value);
    VARL_free(block);
    if (ok) {
        name->canon_enclen = static_cast<int32_t>(total);
    } else {
        VARL_free(name->canon_enc);
        name->canon_enc = nullptr;
    }
    return ok;
}

// The DER cache from the entries, then the canonical form.
bool name_encode(X509_NAME* name) {
    if (!caches_detach(name)) {
        ASN1_RAISE_AS("x509_name_hook_encode", ERR_R_MALLOC_FAILURE);
        return false;
    }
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
    // The caches are current only when both were rebuilt.
    if (!ok || !name_canon(name))
        return false;
    name->modified = 0;
    return true;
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
    if (!caches_in_block(name)) {
        BUF_MEM_destroy(name->bytes);
        VARL_free(name->canon_enc);
    }
    Entries::release_all<entry_release>(name->entries);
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
    X509_NAME* compact = ok ? name_compact(name) : nullptr;
    if (compact != nullptr) {
        fresh = reinterpret_cast<ASN1_VALUE*>(compact);
        name = compact;
    } else if (ok) {
        ASN1_RAISE_AS("x509_name_ex_d2i", ERR_R_MALLOC_FAILURE);
        ok = false;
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

// Refreshes the DER and canonical caches of an edited name. A name that was
// not edited is only read, so one shared between tasks can be compared.
bool tamzel::x509::name_refresh(const X509_NAME* name) {
    return !name->modified || name_encode(const_cast<X509_NAME*>(name));
}
