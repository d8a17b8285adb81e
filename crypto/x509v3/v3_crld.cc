// CRL distribution points, freshest CRL (RFC 5280 4.2.1.13, 4.2.1.15) and
// the issuing distribution point of CRLs (5.2.5): types, builders, printers
// and the completion of a name relative to the CRL issuer.
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "internal/x509_impl.h"
#include "internal/x509_print.h"
#include "internal/x509v3_impl.h"

namespace {

namespace a = tamzel::asn1;
using namespace tamzel::x509v3;

// Context tags laid over a type's own tag; the variants below add that the field may be absent.
constexpr uint32_t kImp = ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT;
constexpr uint32_t kImpOpt = kImp | ASN1_FIELD_OPTIONAL;
// Used where the field is a DIST_POINT_NAME. That type is a CHOICE, which has no single tag to
// replace, so ASN.1 requires an explicit tag around it.
constexpr uint32_t kExpOpt = ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_OPTIONAL;

// The completed name is never encoded: the hook keeps it with the value.
int dpn_hook(int event, ASN1_VALUE** pval, const ASN1_ITEM_DEF*, void*) {
    auto* dpn = reinterpret_cast<DIST_POINT_NAME*>(*pval);
    // dpname is in no field table, so the generic code neither sets nor releases it. Without the
    // first branch a new value would hold a stray pointer, and without the second a completed name
    // would leak.
    if (event == ASN1_EVENT_NEW_AFTER) {
        dpn->dpname = nullptr;
    } else if (event == ASN1_EVENT_FREE_AFTER) {
        X509_NAME_release(dpn->dpname);
        dpn->dpname = nullptr;
    }
    return 1;
}

// The order matters: an alternative's position is the value of type, 0 for fullname and 1 for
// relativename. The builders and print_distpoint use those numbers directly.
constexpr auto kDpnAlts = a::alternatives<DIST_POINT_NAME>({
    TAMZEL_ASN1_FIELD(DIST_POINT_NAME, name.fullname, kImp | ASN1_FIELD_SEQUENCE_OF, 0, GENERAL_NAME_item),
    TAMZEL_ASN1_FIELD(DIST_POINT_NAME, name.relativename, kImp | ASN1_FIELD_SET_OF, 1, X509_NAME_ENTRY_item),
});
constexpr ASN1_SEQ_HOOKS kDpnHooks = a::seq_hooks<DIST_POINT_NAME>(0, dpn_hook);
constexpr ASN1_ITEM_DEF kDpn = a::choice<DIST_POINT_NAME>(
    "DIST_POINT_NAME", static_cast<int32_t>(offsetof(DIST_POINT_NAME, type)), kDpnAlts, &kDpnHooks);

// All three parts are optional and null when absent, so crldp_print tests each pointer.
constexpr auto kDpFields = a::fields<DIST_POINT>({
    TAMZEL_ASN1_FIELD(DIST_POINT, distpoint, kExpOpt, 0, DIST_POINT_NAME_item),
    TAMZEL_ASN1_FIELD(DIST_POINT, reasons, kImpOpt, 1, ASN1_BIT_STRING_item),
    TAMZEL_ASN1_FIELD(DIST_POINT, CRLissuer, kImpOpt | ASN1_FIELD_SEQUENCE_OF, 2, GENERAL_NAME_item),
});
constexpr ASN1_ITEM_DEF kDp = a::sequence<DIST_POINT>("DIST_POINT", kDpFields);

// Supplies a member for the field macro; the extension value is the bare stack of points, as
// crld_i2r's cast shows.
struct PointList {
    VARNEL_PTR_STACK* CRLDistributionPoints;
};
constexpr auto kCrldFields = a::fields<PointList>(
    {TAMZEL_ASN1_FIELD(PointList, CRLDistributionPoints, ASN1_FIELD_SEQUENCE_OF, 0, DIST_POINT_item)});
constexpr ASN1_ITEM_DEF kCrld = a::wrapper("CRL_DIST_POINTS", kCrldFields);

// An absent flag and a false one are treated alike by idp_print, which tests for values above 0.
constexpr auto kIdpFields = a::fields<ISSUING_DIST_POINT>({
    TAMZEL_ASN1_FIELD(ISSUING_DIST_POINT, distpoint, kExpOpt, 0, DIST_POINT_NAME_item),
    TAMZEL_ASN1_FIELD(ISSUING_DIST_POINT, onlyuser, kImpOpt, 1, ASN1_FBOOLEAN_item),
    TAMZEL_ASN1_FIELD(ISSUING_DIST_POINT, onlyCA, kImpOpt, 2, ASN1_FBOOLEAN_item),
    TAMZEL_ASN1_FIELD(ISSUING_DIST_POINT, onlysomereasons, kImpOpt, 3, ASN1_BIT_STRING_item),
    TAMZEL_ASN1_FIELD(ISSUING_DIST_POINT, indirectCRL, kImpOpt, 4, ASN1_FBOOLEAN_item),
    TAMZEL_ASN1_FIELD(ISSUING_DIST_POINT, onlyattr, kImpOpt, 5, ASN1_FBOOLEAN_item),
});
constexpr ASN1_ITEM_DEF kIdp = a::sequence<ISSUING_DIST_POINT>("ISSUING_DIST_POINT", kIdpFields);

// ReasonFlags (RFC 5280 4.2.1.13).
constexpr BIT_NAME_ROW kReasonFlags[] = {
    {0, "Unused", "unused"},
    {1, "Key Compromise", "keyCompromise"},
    {2, "CA Compromise", "CACompromise"},
    {3, "Affiliation Changed", "affiliationChanged"},
    {4, "Superseded", "superseded"},
    {5, "Cessation Of Operation", "cessationOfOperation"},
    {6, "Certificate Hold", "certificateHold"},
    {7, "Privilege Withdrawn", "privilegeWithdrawn"},
    {8, "AA Compromise", "AACompromise"},
    {-1, nullptr, nullptr},
};

// These four adapters fit the typed builders and printers to the void* signatures of the method
// table.
void* crld_v2i(const X509V3_EXT_METHOD* m, X509V3_CTX* c, const VARNEL_PTR_STACK* l) { return v2i_crld(m, c, l); }
void* idp_v2i(const X509V3_EXT_METHOD* m, X509V3_CTX* c, const VARNEL_PTR_STACK* l) { return v2i_idp(m, c, l); }
int crld_i2r(const X509V3_EXT_METHOD* m, const void* v, BIO* out, int indent) {
    return crldp_print(m, static_cast<const CRL_DIST_POINTS*>(v), out, indent);
}
int idp_i2r(const X509V3_EXT_METHOD* m, const void* v, BIO* out, int indent) {
    return idp_print(m, static_cast<const ISSUING_DIST_POINT*>(v), out, indent);
}

// Releases the points along with the stack that holds them.
void release_points(CRL_DIST_POINTS* list) {
    VARNEL_sk_release_all(list, [](void* p) { DIST_POINT_release(static_cast<DIST_POINT*>(p)); });
}

// For entries detached from a name, which no X509_NAME_release will reach any more.
void release_entries(VARNEL_PTR_STACK* list) {
    VARNEL_sk_release_all(list, [](void* p) { X509_NAME_ENTRY_release(static_cast<X509_NAME_ENTRY*>(p)); });
}

// Reads names from a section ("@names" looks up names in ctx) or from the text itself. Returns a
// list the caller owns, or null on failure.
GENERAL_NAMES* gnames_from_sectname(X509V3_CTX* ctx, const char* value) {
    VARNEL_PTR_STACK* section = nullptr;
    VARNEL_PTR_STACK* parsed = nullptr;
    if (*value == '@')
        section = X509V3_get_section(ctx, value + 1);
    else
        parsed = X509V3_parse_list(value);
    const VARNEL_PTR_STACK* list = section != nullptr ? section : parsed;
    if (list == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, X509V3_R_SECTION_NOT_FOUND);
        return nullptr;
    }
    GENERAL_NAMES* gens = v2i_GENERAL_NAMES(nullptr, ctx, list);
    // The two sources go back in different ways: a section through ctx, a parsed list directly. At
    // most one of them is set.
    if (section != nullptr)
        X509V3_release_section(ctx, section);
    else
        X509V3_conf_values_release(parsed);
    return gens;
}

// 1 the item named the point's name, 0 it is no name item, -1 failure.
int set_dist_point_name(DIST_POINT_NAME** pdp, X509V3_CTX* ctx, const CONF_ENTRY* e) {
    GENERAL_NAMES* fnm = nullptr;
    VARNEL_PTR_STACK* rnm = nullptr;
    // Null becomes an empty string so that strcmp and the section lookups get valid text; an entry
    // without a name then matches nothing and gives 0.
    const char* name = e->name != nullptr ? e->name : "";
    const char* value = e->value != nullptr ? e->value : "";
    if (std::strcmp(name, "fullname") == 0) {
        if ((fnm = gnames_from_sectname(ctx, value)) == nullptr)
            return -1;
    } else if (std::strcmp(name, "relativename") == 0) {
        X509_NAME* nm = X509_NAME_create();
        if (nm == nullptr)
            return -1;
        // relativename takes the section's name without "@", unlike fullname.
        VARNEL_PTR_STACK* dnsect = X509V3_get_section(ctx, value);
        if (dnsect == nullptr) {
            X509_NAME_release(nm);
            VARL_RAISE_AS("set_dist_point_name", ERR_LIB_X509V3, X509V3_R_SECTION_NOT_FOUND);
            return -1;
        }
        const int ok = X509V3_NAME_add_section(nm, dnsect, 0x1001);
        X509V3_release_section(ctx, dnsect);
        // The entries are taken out of nm before it is released, so they survive it and now belong
        // to rnm. This happens before ok is tested, so one release covers entries added ahead of a
        // failure.
        rnm = nm->entries;
        nm->entries = nullptr;
        X509_NAME_release(nm);
        if (!ok || VARNEL_sk_count(rnm) <= 0) {
            release_entries(rnm);
            return -1;
        }
        // One relative distinguished name only.
        const auto* last = static_cast<const X509_NAME_ENTRY*>(VARNEL_sk_value(rnm, VARNEL_sk_count(rnm) - 1));
        // An entry's set number tells which relative name it belongs to, counted from 0, so a last
        // entry in set 0 means there is just one. Two attributes sharing a set number 0,0 and
        // pass; two separate ones number 0,1 and are refused.
        if (X509_NAME_ENTRY_set_of(last) != 0) {
            VARL_RAISE_AS("set_dist_point_name", ERR_LIB_X509V3, X509V3_R_INVALID_MULTIPLE_RDNS);
            release_entries(rnm);
            return -1;
        }
    } else {
        return 0;
    }
    // A point has one name, so a second fullname or relativename is an error, as is one of each.
    // At most one of fnm and rnm is set, and both are released on this path.
    if (*pdp != nullptr) {
        VARL_RAISE_AS("set_dist_point_name", ERR_LIB_X509V3, X509V3_R_DISTPOINT_ALREADY_SET);
        GENERAL_NAMES_release(fnm);
        release_entries(rnm);
        return -1;
    }
    DIST_POINT_NAME* dpn = DIST_POINT_NAME_create();
    if (dpn == nullptr) {
        GENERAL_NAMES_release(fnm);
        release_entries(rnm);
        return -1;
    }
    // type and the union member are set together, since release, encoding and printing go by type.
    // *pdp is assigned last, so the caller never sees a half-filled name.
    if (fnm != nullptr) {
        dpn->type = 0;
        dpn->name.fullname = fnm;
    } else {
        dpn->type = 1;
        dpn->name.relativename = rnm;
    }
    *pdp = dpn;
    return 1;
}

// Sets one bit per listed reason: "keyCompromise,CACompromise" sets bits 1 and 2. Returns false
// for an unknown name; bits set before that stay in *preas, which the caller releases with its
// point.
bool parse_reason_flags(ASN1_BIT_STRING** preas, const char* value) {
    VARNEL_PTR_STACK* list = X509V3_parse_list(value);
    if (list == nullptr)
        return false;
    // Reasons that were already read make a second list fail.
    bool ok = *preas == nullptr;
    for (int i = 0; ok && i < VARNEL_sk_count(list); i++) {
        const char* name = static_cast<const CONF_ENTRY*>(VARNEL_sk_value(list, i))->name;
        const BIT_NAME_ROW* row = kReasonFlags;
        // Compares the short names by exact case. An entry without a name never matches and runs
        // on to the closing row, whose null lname marks failure.
        while (row->lname != nullptr && (name == nullptr || std::strcmp(row->sname, name) != 0))
            row++;
        // The bit string is created with the first valid reason, so it stays null if none was
        // found.
        if (row->lname == nullptr || (*preas == nullptr && (*preas = ASN1_BIT_STRING_create()) == nullptr) ||
            !ASN1_BIT_STRING_set_bit(*preas, row->bitnum, 1))
            ok = false;
    }
    X509V3_conf_values_release(list);
    return ok;
}

// Prints a title line, then the long names of the set bits joined by commas, or "<EMPTY>" if none
// of the table's bits is set. It ends with a newline, unlike print_general_names.
void print_reason_flags(BIO* out, const char* title, const ASN1_BIT_STRING* bits, int indent) {
    BIO_format(out, "%*s%s:\n%*s", indent, "", title, indent + 2, "");
    bool first = true;
    for (const BIT_NAME_ROW* row = kReasonFlags; row->lname != nullptr; row++) {
        if (!ASN1_BIT_STRING_test_bit(bits, row->bitnum))
            continue;
        if (!first)
            BIO_puts(out, ", ");
        first = false;
        BIO_puts(out, row->lname);
    }
    BIO_puts(out, first ? "<EMPTY>\n" : "\n");
}

// Writes one name per line, two columns in from indent, with no newline after the last.
void print_general_names(BIO* out, const GENERAL_NAMES* gens, int indent) {
    for (int i = 0; i < VARNEL_sk_count(gens); i++) {
        if (i > 0)
            BIO_puts(out, "\n");
        BIO_format(out, "%*s", indent + 2, "");
        GENERAL_NAME_print_bio(out, static_cast<const GENERAL_NAME*>(VARNEL_sk_value(gens, i)));
    }
}

// Prints a full name as a list and a relative one as a single line. Any type other than 0 is taken
// as relative.
void print_distpoint(BIO* out, const DIST_POINT_NAME* dpn, int indent) {
    if (dpn->type == 0) {
        BIO_format(out, "%*sFull Name:\n", indent, "");
        print_general_names(out, dpn->name.fullname, indent);
        return;
    }
    BIO_format(out, "%*sRelative Name:\n%*s", indent, "", indent + 2, "");
    // Printed as a name of its own, borrowing the entries.
    X509_NAME* nm = X509_NAME_create();
    if (nm != nullptr) {
        // nm's own list is kept aside and put back before the release; otherwise releasing nm
        // would also free entries that belong to dpn.
        VARNEL_PTR_STACK* own = nm->entries;
        nm->entries = dpn->name.relativename;
        // The entries were swapped behind the name's back, so it is flagged as changed before
        // printing.
        nm->modified = 1;
        X509_NAME_print_flags(out, nm, 0, 0x82031FUL);
        nm->entries = own;
        X509_NAME_release(nm);
    }
    BIO_puts(out, "\n");
}

// Builds a point from the entries of its section. Each entry is first offered to
// set_dist_point_name, and those it does not take are tried as reasons or CRLissuer. Entries with
// other names are passed over, whereas v2i_idp refuses them.
DIST_POINT* dist_point_from_section(X509V3_CTX* ctx, const VARNEL_PTR_STACK* section) {
    DIST_POINT* point = DIST_POINT_create();
    if (point == nullptr)
        return nullptr;
    for (int i = 0; i < VARNEL_sk_count(section); i++) {
        const auto* e = static_cast<const CONF_ENTRY*>(VARNEL_sk_value(section, i));
        const int r = set_dist_point_name(&point->distpoint, ctx, e);
        if (r > 0)
            continue;
        // A result of 0 means the entry is not a name and may still match below; -1 skips both
        // tests and goes to the cleanup.
        bool ok = r == 0;
        const char* name = e->name != nullptr ? e->name : "";
        if (ok && std::strcmp(name, "reasons") == 0)
            ok = e->value != nullptr && parse_reason_flags(&point->reasons, e->value);
        else if (ok && std::strcmp(name, "CRLissuer") == 0)
            ok = e->value != nullptr && (point->CRLissuer = gnames_from_sectname(ctx, e->value)) != nullptr;
        if (!ok) {
            DIST_POINT_release(point);
            return nullptr;
        }
    }
    return point;
}

}  // namespace

X509_ASN1_ITEM(DIST_POINT_NAME, DIST_POINT_NAME, kDpn)
X509_ASN1_ITEM(DIST_POINT, DIST_POINT, kDp)
X509_ASN1_ITEM(CRL_DIST_POINTS, CRL_DIST_POINTS, kCrld)
X509_ASN1_ITEM(ISSUING_DIST_POINT, ISSUING_DIST_POINT, kIdp)

extern "C" {

// Has v2i, so do_ext_nconf passes a parsed list or, for "@sect", the entries of that section.
const X509V3_EXT_METHOD varl_v3_crlDistributionPoints =
    item_method(103, 0, CRL_DIST_POINTS_item, {.v2i = crld_v2i, .i2r = crld_i2r});
// Same type, builder and printer as the distribution points above, under another object number.
const X509V3_EXT_METHOD varl_v3_freshestCRL =
    item_method(857, 0, CRL_DIST_POINTS_item, {.v2i = crld_v2i, .i2r = crld_i2r});
const X509V3_EXT_METHOD varl_v3_issuingDistributionPoint =
    item_method(770, X509V3_EXT_MULTILINE, ISSUING_DIST_POINT_item, {.v2i = idp_v2i, .i2r = idp_i2r});

// Builds the full name of a point given relative to its CRL issuer: a copy of iname with the
// fragment's entries appended, so O=Example and the fragment CN=crl1 give O=Example, CN=crl1. A
// null dpn or a full name needs no completion and returns 1.
int DIST_POINT_complete_name(DIST_POINT_NAME* dpn, const X509_NAME* iname) {
    if (dpn == nullptr || dpn->type != 1)
        return 1;
    // Drops the result of an earlier call, so completing again with another issuer does not leak.
    X509_NAME_release(dpn->dpname);
    dpn->dpname = X509_NAME_clone(iname);
    if (dpn->dpname == nullptr)
        return 0;
    const VARNEL_PTR_STACK* frag = dpn->name.relativename;
    bool ok = true;
    // Position -1 appends at the end, so the fragment keeps its order after the issuer's entries.
    for (int i = 0; ok && i < VARNEL_sk_count(frag); i++)
        ok = X509_NAME_add_entry(dpn->dpname, static_cast<const X509_NAME_ENTRY*>(VARNEL_sk_value(frag, i)), -1,
                                 i == 0 ? 1 : 0) != 0;
    // Encoding refreshes the name's caches.
    if (!ok || X509_NAME_to_der(dpn->dpname, nullptr) < 0) {
        // dpname is reset to null, so a failure leaves neither a partial name nor a dangling
        // pointer for dpn_hook to release.
        X509_NAME_release(dpn->dpname);
        dpn->dpname = nullptr;
        return 0;
    }
    return 1;
}

// Makes one point per entry. An entry without a value names a section that describes the point;
// one with a value is a general name and becomes the point's full name. Returns a list the caller
// owns, or null after releasing the points already built.
CRL_DIST_POINTS* v2i_crld(const X509V3_EXT_METHOD*, X509V3_CTX* ctx, const VARNEL_PTR_STACK* list) {
    const int n = VARNEL_sk_count(list);
    CRL_DIST_POINTS* crld = VARNEL_sk_new_reserve(nullptr, n);
    if (crld == nullptr) {
        VARL_RAISE_AS("v2i_crld", ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    for (int i = 0; i < n; i++) {
        const auto* e = static_cast<const CONF_ENTRY*>(VARNEL_sk_value(list, i));
        DIST_POINT* point = nullptr;
        // "crldp1" alone reads the section crldp1 as one point. This differs from "@crldp1", which
        // do_ext_nconf resolves beforehand into the list of entries walked here.
        if (e->value == nullptr) {
            VARNEL_PTR_STACK* section = X509V3_get_section(ctx, e->name);
            if (section == nullptr)
                goto fail;
            point = dist_point_from_section(ctx, section);
            X509V3_release_section(ctx, section);
            if (point == nullptr)
                goto fail;
            if (!VARNEL_sk_append(crld, point)) {
                DIST_POINT_release(point);
                VARL_RAISE_AS("v2i_crld", ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
                goto fail;
            }
            continue;
        }
        // Two entries with values give two points of one name each; several names for one point
        // need a section with fullname.
        GENERAL_NAME* gen = GENERAL_NAME_from_value(nullptr, ctx, e);
        if (gen == nullptr)
            goto fail;
        GENERAL_NAMES* gens = GENERAL_NAMES_create();
        // gen is not yet in gens on this path, so both are released.
        if (gens == nullptr || !VARNEL_sk_append(gens, gen)) {
            GENERAL_NAME_release(gen);
            GENERAL_NAMES_release(gens);
            VARL_RAISE_AS("v2i_crld", ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
            goto fail;
        }
        point = DIST_POINT_create();
        // Ownership of gens moves to the point, and clearing the pointer records that. A gens
        // still set below means the point or its name could not be created.
        if (point != nullptr && (point->distpoint = DIST_POINT_NAME_create()) != nullptr) {
            point->distpoint->type = 0;
            point->distpoint->name.fullname = gens;
            gens = nullptr;
        }
        // The test on gens comes first, so a null point is never appended. After a failed append
        // gens is null and the names go with the point.
        if (gens != nullptr || !VARNEL_sk_append(crld, point)) {
            DIST_POINT_release(point);
            GENERAL_NAMES_release(gens);
            VARL_RAISE_AS("v2i_crld", ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
            goto fail;
        }
    }
    return crld;
fail:
    release_points(crld);
    return nullptr;
}

// Fills a single value from the whole list, unlike v2i_crld, which makes a point per entry. An
// unknown name is an error, and on failure the partly filled value is released.
ISSUING_DIST_POINT* v2i_idp(const X509V3_EXT_METHOD*, X509V3_CTX* ctx, const VARNEL_PTR_STACK* list) {
    ISSUING_DIST_POINT* idp = ISSUING_DIST_POINT_create();
    if (idp == nullptr) {
        VARL_RAISE_AS("v2i_idp", ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    for (int i = 0; i < VARNEL_sk_count(list); i++) {
        const auto* e = static_cast<const CONF_ENTRY*>(VARNEL_sk_value(list, i));
        const int r = set_dist_point_name(&idp->distpoint, ctx, e);
        if (r > 0)
            continue;
        const char* name = e->name != nullptr ? e->name : "";
        bool ok = r == 0;
        // set_dist_point_name failed, so this empty branch skips the name tests and keeps the
        // final else from adding an unrelated "invalid name" error.
        if (!ok) {
        } else if (std::strcmp(name, "onlyuser") == 0) {
            ok = X509V3_get_value_bool(e, &idp->onlyuser) != 0;
        } else if (std::strcmp(name, "onlyCA") == 0) {
            ok = X509V3_get_value_bool(e, &idp->onlyCA) != 0;
        } else if (std::strcmp(name, "onlyAA") == 0) {
            // The configuration name and the field differ here: "onlyAA" sets onlyattr, printed as
            // "Only Attribute Certificates".
            ok = X509V3_get_value_bool(e, &idp->onlyattr) != 0;
        } else if (std::strcmp(name, "indirectCRL") == 0) {
            ok = X509V3_get_value_bool(e, &idp->indirectCRL) != 0;
        } else if (std::strcmp(name, "onlysomereasons") == 0) {
            ok = e->value != nullptr && parse_reason_flags(&idp->onlysomereasons, e->value);
        } else {
            VARL_RAISE_DATA_AS("v2i_idp", ERR_LIB_X509V3, X509V3_R_INVALID_NAME, "name=%s, value=%s", name,
                               e->value != nullptr ? e->value : "(null)");
            ok = false;
        }
        if (!ok) {
            ISSUING_DIST_POINT_release(idp);
            return nullptr;
        }
    }
    return idp;
}

// Prints the parts each point has, in the order name, reasons, issuer, with a newline between
// points.
int crldp_print(const X509V3_EXT_METHOD*, const CRL_DIST_POINTS* crld, BIO* out, int indent) {
    for (int i = 0; i < VARNEL_sk_count(crld); i++) {
        const auto* point = static_cast<const DIST_POINT*>(VARNEL_sk_value(crld, i));
        if (i > 0)
            BIO_puts(out, "\n");
        if (point->distpoint != nullptr)
            print_distpoint(out, point->distpoint, indent);
        if (point->reasons != nullptr)
            print_reason_flags(out, "Reasons", point->reasons, indent);
        if (point->CRLissuer != nullptr) {
            BIO_format(out, "%*sCRL Issuer:\n", indent, "");
            print_general_names(out, point->CRLissuer, indent);
        }
    }
    return 1;
}

int idp_print(const X509V3_EXT_METHOD*, const ISSUING_DIST_POINT* idp, BIO* out, int indent) {
    if (idp->distpoint != nullptr)
        print_distpoint(out, idp->distpoint, indent);
    // The flags are tested with > 0, so false and any negative value print nothing.
    if (idp->onlyuser > 0)
        BIO_format(out, "%*sOnly User Certificates\n", indent, "");
    if (idp->onlyCA > 0)
        BIO_format(out, "%*sOnly CA Certificates\n", indent, "");
    if (idp->indirectCRL > 0)
        BIO_format(out, "%*sIndirect CRL\n", indent, "");
    if (idp->onlysomereasons != nullptr)
        print_reason_flags(out, "Only Some Reasons", idp->onlysomereasons, indent);
    if (idp->onlyattr > 0)
        BIO_format(out, "%*sOnly Attribute Certificates\n", indent, "");
    // Repeats the tests above in negated form, so "<EMPTY>" appears exactly when nothing else was
    // printed. A new field has to be added in both places.
    if (idp->distpoint == nullptr && idp->onlyuser <= 0 && idp->onlyCA <= 0 && idp->indirectCRL <= 0 &&
        idp->onlysomereasons == nullptr && idp->onlyattr <= 0)
        BIO_format(out, "%*s<EMPTY>\n", indent, "");
    return 1;
}

}  // extern "C"
