// AS identifier delegation (RFC 3779 3.2.3): types, canonical form, text
// builder and printer, subset tests and the chain check.
#include <cstring>

#include "crypto/x509v3/v3_rfc3779.h"
#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "internal/call.h"
#include "internal/mem.h"
#include "internal/x509_impl.h"
#include "internal/x509_store.h"
#include "internal/x509v3_impl.h"
#include "varnel/bn.h"
#include "varnel/x509_vfy.h"

namespace {

namespace a = tamzel::asn1;
using namespace tamzel::x509v3;

constexpr auto kRangeFields = a::fields<ASRange>({
    TAMZEL_ASN1_FIELD(ASRange, min, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(ASRange, max, 0, 0, ASN1_INTEGER_item),
});
constexpr ASN1_ITEM_DEF kRange = a::sequence<ASRange>("ASRange", kRangeFields);

// INTEGER and SEQUENCE have different universal tags, so the decoder can tell a single number from
// a range without context tags. The type member tells which union member is live, and code must
// test it before touching u.
constexpr auto kIdOrRangeAlts = a::alternatives<ASIdOrRange>({
    TAMZEL_ASN1_FIELD(ASIdOrRange, u.id, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(ASIdOrRange, u.range, 0, 0, ASRange_item),
});
constexpr ASN1_ITEM_DEF kIdOrRange =
    a::choice<ASIdOrRange>("ASIdOrRange", static_cast<int32_t>(offsetof(ASIdOrRange, type)), kIdOrRangeAlts);

constexpr auto kChoiceAlts = a::alternatives<ASIdentifierChoice>({
    TAMZEL_ASN1_FIELD(ASIdentifierChoice, u.inherit, 0, 0, ASN1_NULL_item),
    TAMZEL_ASN1_FIELD(ASIdentifierChoice, u.asIdsOrRanges, ASN1_FIELD_SEQUENCE_OF, 0, ASIdOrRange_item),
});
constexpr ASN1_ITEM_DEF kChoice = a::choice<ASIdentifierChoice>(
    "ASIdentifierChoice", static_cast<int32_t>(offsetof(ASIdentifierChoice, type)), kChoiceAlts);

// Both fields hold the same CHOICE, which has no single tag that an implicit one could replace.
// The tags are therefore EXPLICIT, and the numbers 0 and 1 alone tell asnum from rdi.
constexpr uint32_t kExpOpt = ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_OPTIONAL;
constexpr auto kIdsFields = a::fields<ASIdentifiers>({
    TAMZEL_ASN1_FIELD(ASIdentifiers, asnum, kExpOpt, 0, ASIdentifierChoice_item),
    TAMZEL_ASN1_FIELD(ASIdentifiers, rdi, kExpOpt, 1, ASIdentifierChoice_item),
});
constexpr ASN1_ITEM_DEF kIds = a::sequence<ASIdentifiers>("ASIdentifiers", kIdsFields);

ASIdOrRange* entry_at(const ASIdOrRanges* list, int i) { return static_cast<ASIdOrRange*>(VARNEL_sk_value(list, i)); }

// An entry's bounds: (id, id) or (min, max); false for anything else.
bool entry_bounds(const ASIdOrRange* e, ASN1_INTEGER** lo, ASN1_INTEGER** hi) {
    // Null entries, unknown types and ranges lacking a bound all give false, and the outputs are
    // then left unset. On success they point into the entry, so the caller must neither free them
    // nor use them after the entry is gone.
    if (e == nullptr)
        return false;
    if (e->type == ASIdOrRange_id && e->u.id != nullptr) {
        *lo = *hi = e->u.id;
        return true;
    }
    if (e->type == ASIdOrRange_range && e->u.range != nullptr && e->u.range->min != nullptr &&
        e->u.range->max != nullptr) {
        *lo = e->u.range->min;
        *hi = e->u.range->max;
        return true;
    }
    return false;
}

bool inverted(const ASIdOrRange* e) {
    // Only a range can be inverted. Equal bounds are accepted, so 5-5 passes.
    return e->type == ASIdOrRange_range && ASN1_INTEGER_compare(e->u.range->min, e->u.range->max) > 0;
}

// Orders by lower bound, and two ranges with the same lower bound by upper bound as well. An id
// and a range that start at the same number compare equal; such overlaps are refused later, so
// their relative order does not matter. Malformed entries also compare equal, and
// ASIdentifierChoice_canonize rejects them after sorting.
int as_entry_compare(const void* const* x, const void* const* y) {
    const auto* ex = static_cast<const ASIdOrRange*>(*x);
    const auto* ey = static_cast<const ASIdOrRange*>(*y);
    ASN1_INTEGER* xlo = nullptr;
    ASN1_INTEGER* xhi = nullptr;
    ASN1_INTEGER* ylo = nullptr;
    ASN1_INTEGER* yhi = nullptr;
    if (!entry_bounds(ex, &xlo, &xhi) || !entry_bounds(ey, &ylo, &yhi))
        return 0;
    const int c = ASN1_INTEGER_compare(xlo, ylo);
    if (c != 0 || ex->type != ASIdOrRange_range || ey->type != ASIdOrRange_range)
        return c;
    return ASN1_INTEGER_compare(xhi, yhi);
}

// Whether hi + 1 == lo, computed exactly: 1 yes, 0 no, -1 failure.
int adjacent(const ASN1_INTEGER* hi, const ASN1_INTEGER* lo) {
    // These INTEGERs have no fixed width, so the sum is done on BIGNUMs and cannot wrap:
    // 4294967295 + 1 gives 4294967296.
    BIGNUM* h = ASN1_INTEGER_to_bignum(hi, nullptr);
    BIGNUM* l = ASN1_INTEGER_to_bignum(lo, nullptr);
    int r = -1;
    if (h != nullptr && l != nullptr && BN_increment_by_word(h, 1))
        r = BN_compare(h, l) == 0 ? 1 : 0;
    BN_destroy(h);
    BN_destroy(l);
    return r;
}

// Whether hi + 1 < lo: 1 yes, 0 no, -1 failure.
int gap_between(const ASN1_INTEGER* hi, const ASN1_INTEGER* lo) {
    BIGNUM* h = ASN1_INTEGER_to_bignum(hi, nullptr);
    BIGNUM* l = ASN1_INTEGER_to_bignum(lo, nullptr);
    int r = -1;
    // With hi = 5, lo = 7 gives 6 < 7, a real gap, while lo = 6 (touching) and lo = 3
    // (overlapping) both give 0. adjacent() would answer 0 for 7 and for 3 alike, so it cannot
    // replace this test.
    if (h != nullptr && l != nullptr && BN_increment_by_word(h, 1))
        r = BN_compare(h, l) < 0 ? 1 : 0;
    BN_destroy(h);
    BN_destroy(l);
    return r;
}

// Canonical means sorted, without inverted ranges, and with at least one unused number between
// neighbours. An absent choice and "inherit" pass because they have no list to order, but an empty
// list does not. For example, 1-5, 7 is canonical, while 1-5, 6 is not, as it should read 1-6.
int ASIdentifierChoice_is_canonical(const ASIdentifierChoice* choice) {
    if (choice == nullptr || choice->type == ASIdentifierChoice_inherit)
        return 1;
    if (choice->type != ASIdentifierChoice_asIdsOrRanges || VARNEL_sk_count(choice->u.asIdsOrRanges) <= 0)
        return 0;
    const ASIdOrRanges* list = choice->u.asIdsOrRanges;
    const int n = VARNEL_sk_count(list);
    for (int i = 0; i + 1 < n; i++) {
        const ASIdOrRange* ea = entry_at(list, i);
        const ASIdOrRange* eb = entry_at(list, i + 1);
        ASN1_INTEGER *alo, *ahi, *blo, *bhi;
        if (!entry_bounds(ea, &alo, &ahi) || !entry_bounds(eb, &blo, &bhi))
            return 0;
        if (ASN1_INTEGER_compare(alo, blo) >= 0 || ASN1_INTEGER_compare(alo, ahi) > 0 ||
            ASN1_INTEGER_compare(blo, bhi) > 0)
            return 0;
        const int gap = gap_between(ahi, blo);
        // A failed computation also ends in 0, so callers see "not canonical"; only the raised
        // error tells the two apart.
        if (gap < 0) {
            VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        if (gap == 0)
            return 0;
    }
    // The loop looks at pairs, so a list with one entry never enters it. This last check covers
    // that case.
    ASN1_INTEGER *lo, *hi;
    const ASIdOrRange* last = entry_at(list, n - 1);
    return entry_bounds(last, &lo, &hi) && !inverted(last) ? 1 : 0;
}

// Sorts the list in place and joins neighbours that touch; overlaps and duplicates are refused
// rather than merged. Given 7, 10, 5-6 it sorts to 5-6, 7, 10, joins the first two into 5-7, and
// keeps 10 because 7 + 1 is not 10. On failure the list may already be reordered or partly merged.
int ASIdentifierChoice_canonize(ASIdentifierChoice* choice) {
    if (choice == nullptr || choice->type == ASIdentifierChoice_inherit)
        return 1;
    if (choice->type != ASIdentifierChoice_asIdsOrRanges || VARNEL_sk_count(choice->u.asIdsOrRanges) <= 0) {
        VARL_RAISE(ERR_LIB_X509V3, X509V3_R_EXTENSION_VALUE_ERROR);
        return 0;
    }
    ASIdOrRanges* list = choice->u.asIdsOrRanges;
    // Decoded lists carry no comparator of their own.
    VARNEL_sk_set_compare(list, as_entry_compare);
    // The pass below compares only direct neighbours, so it finds overlaps and touching entries
    // only in a sorted list.
    VARNEL_sk_order(list);
    // The index advances only when nothing was merged. After a merge the grown entry is compared
    // with its new neighbour, so 1, 2, 3 collapses into 1-3.
    for (int i = 0; i + 1 < VARNEL_sk_count(list);) {
        ASIdOrRange* ea = entry_at(list, i);
        ASIdOrRange* eb = entry_at(list, i + 1);
        ASN1_INTEGER *alo, *ahi, *blo, *bhi;
        if (!entry_bounds(ea, &alo, &ahi) || !entry_bounds(eb, &blo, &bhi))
            return 0;
        if (ASN1_INTEGER_compare(alo, blo) > 0 || inverted(ea) || inverted(eb))
            return 0;
        // Equal bounds count as overlap too, so a number listed twice is an error. After this test
        // lo is above hi, and adjacent() only has to separate touching from apart.
        if (ASN1_INTEGER_compare(ahi, blo) >= 0) {
            VARL_RAISE(ERR_LIB_X509V3, X509V3_R_EXTENSION_VALUE_ERROR);
            return 0;
        }
        const int adj = adjacent(ahi, blo);
        if (adj < 0) {
            VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        if (adj == 0) {
            i++;
            continue;
        }
        // b's upper bound moves into a.
        ASN1_INTEGER* upper = bhi;
        // The bound is detached from b before b is released below; otherwise a would be left with
        // a freed INTEGER.
        if (eb->type == ASIdOrRange_id)
            eb->u.id = nullptr;
        else
            eb->u.range->max = nullptr;
        // A single id has no room for an upper bound, so it turns into a range whose min is the
        // old id.
        if (ea->type == ASIdOrRange_id) {
            ASRange* r = ASRange_create();
            if (r == nullptr) {
                // Giving the bound back leaves b whole, so the list can still be released normally
                // after this failure.
                if (eb->type == ASIdOrRange_id)
                    eb->u.id = upper;
                else
                    eb->u.range->max = upper;
                VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
                return 0;
            }
            // The new range comes with its own min and max, which are released before the pointers
            // are replaced, or they would leak.
            ASN1_STRING_destroy(r->min);
            ASN1_STRING_destroy(r->max);
            r->min = ea->u.id;
            r->max = upper;
            ea->type = ASIdOrRange_range;
            ea->u.range = r;
        } else {
            ASN1_STRING_destroy(ea->u.range->max);
            ea->u.range->max = upper;
        }
        // Removing the entry from the list does not free it, so b is released separately.
        VARNEL_sk_delete(list, i + 1);
        ASIdOrRange_release(eb);
    }
    const int n = VARNEL_sk_count(list);
    if (n > 0 && inverted(entry_at(list, n - 1)))
        return 0;
    return ASIdentifierChoice_is_canonical(choice);
}

// Whether every identifier of child lies inside parent (both canonical).
bool as_entries_contain(const ASIdOrRanges* parent, const ASIdOrRanges* child) {
    if (child == nullptr || child == parent)
        return true;
    if (parent == nullptr)
        return false;
    // p is never reset. Both lists are sorted, so a parent entry that ends below one child entry
    // also ends below all later ones, and one pass over each list is enough.
    int p = 0;
    for (int c = 0; c < VARNEL_sk_count(child); c++) {
        ASN1_INTEGER *clo, *chi, *plo = nullptr, *phi = nullptr;
        if (!entry_bounds(entry_at(child, c), &clo, &chi))
            return false;
        for (;; p++) {
            if (p >= VARNEL_sk_count(parent) || !entry_bounds(entry_at(parent, p), &plo, &phi))
                return false;
            // Finds the first parent entry that reaches the child's upper bound; it must also
            // start early enough. With parent 1-10, 20-30 the child 25-28 passes, but 8-22 selects
            // 20-30 and fails because 20 > 8. As canonical entries never touch, no child range can
            // validly span two of them.
            if (ASN1_INTEGER_compare(phi, chi) >= 0)
                break;
        }
        if (ASN1_INTEGER_compare(plo, clo) > 0)
            return false;
    }
    return true;
}

// Maps the selector to the address of the field, so callers can also fill an empty slot. An
// unknown selector gives null, which the callers turn into failure.
ASIdentifierChoice** choice_slot(ASIdentifiers* asid, int which) {
    if (asid == nullptr)
        return nullptr;
    return which == V3_ASID_ASNUM ? &asid->asnum : which == V3_ASID_RDI ? &asid->rdi : nullptr;
}

bool is_inherit(const ASIdentifierChoice* c) { return c != nullptr && c->type == ASIdentifierChoice_inherit; }

// Gives null both for an absent choice and for "inherit". Callers that must tell these apart ask
// is_inherit as well.
const ASIdOrRanges* list_of(const ASIdentifierChoice* c) {
    return c != nullptr && c->type == ASIdentifierChoice_asIdsOrRanges ? c->u.asIdsOrRanges : nullptr;
}

// Printing.
bool as_choice_print(BIO* out, const ASIdentifierChoice* c, int indent, const char* label) {
    if (c == nullptr)
        return true;
    // The empty string printed with width indent yields the leading spaces; entries are set two
    // columns deeper.
    BIO_format(out, "%*s%s:\n", indent, "", label);
    if (c->type == ASIdentifierChoice_inherit) {
        BIO_format(out, "%*sinherit\n", indent + 2, "");
        return true;
    }
    if (c->type != ASIdentifierChoice_asIdsOrRanges)
        return false;
    for (int i = 0; i < VARNEL_sk_count(c->u.asIdsOrRanges); i++) {
        const ASIdOrRange* e = entry_at(c->u.asIdsOrRanges, i);
        if (e->type == ASIdOrRange_id) {
            char* s = i2s_ASN1_INTEGER(nullptr, e->u.id);
            if (s == nullptr)
                return false;
            BIO_format(out, "%*s%s\n", indent + 2, "", s);
            VARL_free(s);
        } else if (e->type == ASIdOrRange_range) {
            char* lo = i2s_ASN1_INTEGER(nullptr, e->u.range->min);
            // The upper bound is converted only if the lower one succeeded, so the single test of
            // hi below covers both failures.
            char* hi = lo != nullptr ? i2s_ASN1_INTEGER(nullptr, e->u.range->max) : nullptr;
            if (hi == nullptr) {
                VARL_free(lo);
                return false;
            }
            BIO_format(out, "%*s%s-", indent + 2, "", lo);
            BIO_format(out, "%s\n", hi);
            VARL_free(lo);
            VARL_free(hi);
        } else {
            return false;
        }
    }
    return true;
}

int as_ids_i2r(const X509V3_EXT_METHOD*, const void* v, BIO* out, int indent) {
    const auto* asid = static_cast<const ASIdentifiers*>(v);
    // An absent choice prints nothing and counts as success. If the first choice fails, the second
    // is not printed, though some output may already have been written.
    return as_choice_print(out, asid->asnum, indent, "Autonomous System Numbers") &&
                   as_choice_print(out, asid->rdi, indent, "Routing Domain Identifiers")
               ? 1
               : 0;
}

// Configuration text.
bool is_blank(char ch) { return ch == ' ' || ch == '\t'; }

void raise_nv(int reason, const CONF_ENTRY* val) {
    VARL_RAISE_DATA(ERR_LIB_X509V3, reason, "name=%s, value=%s", val->name != nullptr ? val->name : "",
                    val->value != nullptr ? val->value : "");
}

// A decimal run of text [from, from + len) as an INTEGER.
ASN1_INTEGER* integer_of(const char* from, size_t len) {
    // The parser wants a terminated string, but the digits sit inside a longer text, so the run is
    // copied first.
    char* s = VARL_strndup(from, len);
    if (s == nullptr)
        return nullptr;
    ASN1_INTEGER* v = s2i_ASN1_INTEGER(nullptr, s);
    VARL_free(s);
    return v;
}

constexpr const char* kDigits = "0123456789";

// One name/value pair into asid; false after raising.
bool add_value(ASIdentifiers* asid, const CONF_ENTRY* val) {
    const char* name = val->name != nullptr ? val->name : "";
    int which;
    if (v3_name_compare(name, "AS") == 0) {
        which = V3_ASID_ASNUM;
    } else if (v3_name_compare(name, "RDI") == 0) {
        which = V3_ASID_RDI;
    } else {
        raise_nv(X509V3_R_EXTENSION_NAME_ERROR, val);
        return false;
    }
    const char* text = val->value != nullptr ? val->value : "";
    if (std::strcmp(text, "inherit") == 0) {
        // Fails if this kind already has a list, because one choice cannot hold both numbers and
        // "inherit". Repeating "inherit" is accepted.
        if (!ASIdentifiers_set_inherit(asid, which)) {
            raise_nv(X509V3_R_INVALID_INHERITANCE, val);
            return false;
        }
        return true;
    }
    ASN1_INTEGER* min = nullptr;
    ASN1_INTEGER* max = nullptr;
    // Splits "64512 - 64520" by index: i1 = 5 ends the first number, i2 skips the blank, the dash
    // and the next blank to reach 8, and i3 = 5 digits end at index 13, the terminator. Anything
    // after the second number, even a blank, is refused.
    const size_t i1 = std::strspn(text, kDigits);
    if (text[i1] == '\0') {
        // A shallow copy is enough because it only lends its strings to the converter. Its value
        // is never null, since text replaces a missing one.
        CONF_ENTRY single = *val;
        single.value = const_cast<char*>(text);
        if (!X509V3_value_to_integer(&single, &min)) {
            VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
            return false;
        }
    } else {
        size_t i2 = i1;
        while (is_blank(text[i2]))
            i2++;
        if (text[i2] != '-') {
            raise_nv(X509V3_R_INVALID_ASNUMBER, val);
            return false;
        }
        i2++;
        while (is_blank(text[i2]))
            i2++;
        const size_t i3 = std::strspn(text + i2, kDigits);
        if (i3 == 0 || text[i2 + i3] != '\0') {
            raise_nv(X509V3_R_INVALID_ASRANGE, val);
            return false;
        }
        min = integer_of(text, i1);
        max = min != nullptr ? integer_of(text + i2, i3) : nullptr;
        if (max == nullptr) {
            ASN1_STRING_destroy(min);
            VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
            return false;
        }
        if (ASN1_INTEGER_compare(min, max) > 0) {
            ASN1_STRING_destroy(min);
            ASN1_STRING_destroy(max);
            VARL_RAISE(ERR_LIB_X509V3, X509V3_R_EXTENSION_VALUE_ERROR);
            return false;
        }
    }
    // On success asid owns both integers; on failure they are still held here. For a single number
    // max stays null, which is how the callee tells an id from a range.
    if (!ASIdentifiers_append_id_or_range(asid, which, min, max)) {
        ASN1_STRING_destroy(min);
        ASN1_STRING_destroy(max);
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return false;
    }
    return true;
}

void* v2i_ASIdentifiers(const X509V3_EXT_METHOD*, X509V3_CTX*, const VARNEL_PTR_STACK* values) {
    ASIdentifiers* asid = ASIdentifiers_create();
    if (asid == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    for (int i = 0; i < VARNEL_sk_count(values); i++) {
        if (!add_value(asid, static_cast<const CONF_ENTRY*>(VARNEL_sk_value(values, i)))) {
            ASIdentifiers_release(asid);
            return nullptr;
        }
    }
    // Entries may be given in any order, so sorting and merging wait until all are added.
    // Overlapping input fails here, not in add_value.
    if (!ASIdentifiers_make_canonical(asid)) {
        ASIdentifiers_release(asid);
        return nullptr;
    }
    return asid;
}

X509* cert_at(const VARNEL_PTR_STACK* chain, int i) { return chain_cert_at(chain, i); }

bool canonical(const ASIdentifiers* asid) {
    return ASIdentifierChoice_is_canonical(asid->asnum) && ASIdentifierChoice_is_canonical(asid->rdi);
}

// One resource kind along the chain: the child's list and its inherit flag.
struct Track {
    const ASIdOrRanges* child = nullptr;
    bool inherit = false;
    void start(const ASIdentifierChoice* c) {
        child = list_of(c);
        inherit = is_inherit(c);
    }
    // The issuer's choice; false when the child's resources are not within it.
    bool step(const ASIdentifierChoice* mine) {
        // An issuer without the choice holds nothing to claim or inherit
        // (RFC 3779 3.3, RFC 6487 7.2).
        if (mine == nullptr) {
            // The claim is cleared even when it fails, so if the walk goes on after the report,
            // the same claim is not reported again by the next step.
            const bool claimed = child != nullptr || inherit;
            child = nullptr;
            inherit = false;
            return !claimed;
        }
        if (const ASIdOrRanges* list = list_of(mine); list != nullptr) {
            // An inheriting child has no list of its own to compare, so it simply takes over the
            // issuer's. On a mismatch child stays as it was.
            if (!inherit && !as_entries_contain(list, child))
                return false;
            child = list;
            inherit = false;
        }
        // An issuer that itself inherits gets here with child and inherit unchanged, which passes
        // the open claim on to the next issuer.
        return true;
    }
};

// Checks each certificate's resources against those of its issuer, with AS numbers and routing
// domains tracked separately. Needs a non-empty chain and either a context with a callback or an
// explicit ext. A false result from report ends the walk with w.ret; otherwise it continues past
// the error.
int as_path_check_internal(X509_STORE_CTX* ctx, VARNEL_PTR_STACK* chain, ASIdentifiers* ext) {
    if (VARNEL_sk_count(chain) <= 0 || (ctx == nullptr && ext == nullptr) ||
        (ctx != nullptr && ctx->verify_cb == nullptr)) {
        if (ctx != nullptr)
            ctx->error = X509_V_ERR_UNSPECIFIED;
        return 0;
    }
    ResourceWalk w{ctx};
    int i = -1;
    X509* x = nullptr;
    // Without ext the walk starts from certificate 0, which is then the child, so the loop begins
    // at 1. With ext, i stays -1 and certificate 0 is already checked as an issuer. A leaf without
    // the extension claims nothing, so the check succeeds at once.
    if (ext == nullptr) {
        i = 0;
        x = cert_at(chain, 0);
        X509_cached_ext_flags(x);
        ext = static_cast<ASIdentifiers*>(x->rfc3779_asid);
        if (ext == nullptr)
            return 1;
    }
    if (!canonical(ext) && !w.report(X509_V_ERR_INVALID_EXTENSION, i, x))
        return w.ret;
    // Set up only after the canonical check, because as_entries_contain depends on sorted, merged
    // lists.
    Track as;
    Track rdi;
    as.start(ext->asnum);
    rdi.start(ext->rdi);
    const int total = VARNEL_sk_count(chain);
    for (i++; i < total; i++) {
        x = cert_at(chain, i);
        if (x == nullptr) {
            if (ctx != nullptr)
                ctx->error = X509_V_ERR_UNSPECIFIED;
            return 0;
        }
        X509_cached_ext_flags(x);
        const auto* mine = static_cast<const ASIdentifiers*>(x->rfc3779_asid);
        // An issuer without the whole extension is acceptable only if neither kind has an open
        // claim, whether a list or an inherit.
        if (mine == nullptr) {
            const bool claimed = as.child != nullptr || as.inherit || rdi.child != nullptr || rdi.inherit;
            if (claimed && !w.report(X509_V_ERR_UNNESTED_RESOURCE, i, x))
                return w.ret;
            continue;
        }
        if (!canonical(mine) && !w.report(X509_V_ERR_INVALID_EXTENSION, i, x))
            return w.ret;
        if (!as.step(mine->asnum) && !w.report(X509_V_ERR_UNNESTED_RESOURCE, i, x))
            return w.ret;
        if (!rdi.step(mine->rdi) && !w.report(X509_V_ERR_UNNESTED_RESOURCE, i, x))
            return w.ret;
    }
    // The trust anchor has nobody to inherit from.
    X509* anchor = cert_at(chain, total - 1);
    // The loop accepts "inherit" in any issuer and passes it upwards, so an anchor that inherits
    // would otherwise go unnoticed. Both kinds are tested here.
    if (const auto* top = static_cast<const ASIdentifiers*>(anchor->rfc3779_asid); top != nullptr) {
        if (is_inherit(top->asnum) && !w.report(X509_V_ERR_UNNESTED_RESOURCE, total, anchor))
            return w.ret;
        if (is_inherit(top->rdi) && !w.report(X509_V_ERR_UNNESTED_RESOURCE, total, anchor))
            return w.ret;
    }
    return w.ret;
}

}  // namespace

X509_ASN1_ITEM(ASRange, ASRange, kRange)
X509_ASN1_ITEM(ASIdOrRange, ASIdOrRange, kIdOrRange)
X509_ASN1_ITEM(ASIdentifierChoice, ASIdentifierChoice, kChoice)
X509_ASN1_ITEM(ASIdentifiers, ASIdentifiers, kIds)

extern "C" {

const X509V3_EXT_METHOD varl_v3_sbgp_autonomousSysNum =
    item_method(291, 0, ASIdentifiers_item, {.v2i = v2i_ASIdentifiers, .i2r = as_ids_i2r});

int ASIdentifiers_has_inherit(const ASIdentifiers* asid) {
    return asid != nullptr && (is_inherit(asid->asnum) || is_inherit(asid->rdi)) ? 1 : 0;
}

// Succeeds without change if the kind already inherits, and fails if it has a list. The new choice
// is stored only once it is complete, so a failure leaves asid untouched.
int ASIdentifiers_set_inherit(ASIdentifiers* asid, int which) {
    ASIdentifierChoice** slot = choice_slot(asid, which);
    if (slot == nullptr)
        return 0;
    if (*slot != nullptr) {
        if ((*slot)->type == ASIdentifierChoice_inherit)
            return 1;
        return 0;
    }
    ASIdentifierChoice* c = ASIdentifierChoice_create();
    if (c == nullptr)
        return 0;
    if ((c->u.inherit = ASN1_NULL_create()) == nullptr) {
        ASIdentifierChoice_release(c);
        return 0;
    }
    c->type = ASIdentifierChoice_inherit;
    *slot = c;
    return 1;
}

// On failure min and max stay the caller's.
int ASIdentifiers_append_id_or_range(ASIdentifiers* asid, int which, ASN1_INTEGER* min, ASN1_INTEGER* max) {
    // A null max means a single id. Bounds are neither compared nor checked for overlap here;
    // callers must pass min <= max and run ASIdentifiers_make_canonical after the last append.
    ASIdentifierChoice** slot = choice_slot(asid, which);
    if (slot == nullptr || min == nullptr)
        return 0;
    if (*slot != nullptr && (*slot)->type != ASIdentifierChoice_asIdsOrRanges)
        return 0;
    if (*slot == nullptr) {
        ASIdentifierChoice* c = ASIdentifierChoice_create();
        // The list gets the same comparator that ASIdentifierChoice_canonize sets on decoded
        // lists, so both sort alike.
        ASIdOrRanges* list = VARNEL_sk_create(as_entry_compare);
        if (c == nullptr || list == nullptr) {
            ASIdentifierChoice_release(c);
            VARNEL_sk_release(list);
            return 0;
        }
        c->type = ASIdentifierChoice_asIdsOrRanges;
        c->u.asIdsOrRanges = list;
        *slot = c;
    }
    ASIdOrRange* e = ASIdOrRange_create();
    if (e == nullptr)
        return 0;
    if (max == nullptr) {
        e->type = ASIdOrRange_id;
        e->u.id = min;
    } else {
        ASRange* r = ASRange_create();
        if (r == nullptr) {
            ASIdOrRange_release(e);
            return 0;
        }
        ASN1_STRING_destroy(r->min);
        ASN1_STRING_destroy(r->max);
        r->min = min;
        r->max = max;
        e->type = ASIdOrRange_range;
        e->u.range = r;
    }
    if (!VARNEL_sk_append((*slot)->u.asIdsOrRanges, e)) {
        // Hand the integers back before releasing the entry.
        if (max == nullptr) {
            e->u.id = nullptr;
        } else {
            e->u.range->min = nullptr;
            e->u.range->max = nullptr;
        }
        ASIdOrRange_release(e);
        return 0;
    }
    return 1;
}

int ASIdentifiers_check_canonical(const ASIdentifiers* asid) {
    return asid == nullptr || canonical(asid) ? 1 : 0;
}

// The second kind is not touched if the first fails, so after a failure asid may be only partly
// normalised.
int ASIdentifiers_make_canonical(ASIdentifiers* asid) {
    return asid == nullptr ||
                   (ASIdentifierChoice_canonize(asid->asnum) && ASIdentifierChoice_canonize(asid->rdi))
               ? 1
               : 0;
}

// Whether a is contained in b. A null a claims nothing and fits anywhere. "inherit" on either side
// gives 0, since the actual numbers are known only from a chain. Both arguments should be
// canonical, because the comparison runs through each list once in order.
int ASIdentifiers_within(ASIdentifiers* a, ASIdentifiers* b) {
    if (a == nullptr || a == b)
        return 1;
    if (b == nullptr || ASIdentifiers_has_inherit(a) || ASIdentifiers_has_inherit(b))
        return 0;
    if (a->asnum != nullptr && (b->asnum == nullptr || !as_entries_contain(list_of(b->asnum), list_of(a->asnum))))
        return 0;
    if (a->rdi != nullptr && (b->rdi == nullptr || !as_entries_contain(list_of(b->rdi), list_of(a->rdi))))
        return 0;
    return 1;
}

int ASIdentifiers_check_chain(X509_STORE_CTX* ctx) { return check_chain_with(ctx, as_path_check_internal); }

// Whether ext inherits is worked out here and passed on beside allow_inheritance. The walk is the
// same as for ASIdentifiers_check_chain, but can start from a given ext instead of the leaf's own
// extension.
int ASIdentifiers_check_resource_set(VARNEL_PTR_STACK* chain, ASIdentifiers* ext, int allow_inheritance) {
    return check_resource_set_with(chain, ext, allow_inheritance, ext != nullptr && ASIdentifiers_has_inherit(ext) != 0, as_path_check_internal);
}

}  // extern "C"
