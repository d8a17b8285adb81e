// Certificate policies (RFC 5280 4.2.1.4): types, printer and the builder
// from configuration text.
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "internal/pcy.h"
#include "internal/x509_impl.h"
#include "internal/x509v3_impl.h"

namespace {

namespace a = tamzel::asn1;
using namespace tamzel::x509v3;

// Object numbers that decide which member of a qualifier's union is in use. The decoding rows, the
// builders and the printer share them, so they have to agree on the pairing of number and member.
constexpr int kNidCps = 164;
constexpr int kNidUnotice = 165;

// Both fields are mandatory, which is why print_notice reads organization and noticenos without a
// null test.
constexpr auto kNrefFields = a::fields<NOTICEREF>({
    TAMZEL_ASN1_FIELD(NOTICEREF, organization, 0, 0, DISPLAYTEXT_item),
    TAMZEL_ASN1_FIELD(NOTICEREF, noticenos, ASN1_FIELD_SEQUENCE_OF, 0, ASN1_INTEGER_item),
});
constexpr ASN1_ITEM_DEF kNref = a::sequence<NOTICEREF>("NOTICEREF", kNrefFields);

// Either part may be absent and is then null, so code that reads a notice has to test both
// pointers.
constexpr auto kUnotFields = a::fields<USERNOTICE>({
    TAMZEL_ASN1_FIELD(USERNOTICE, noticeref, ASN1_FIELD_OPTIONAL, 0, NOTICEREF_item),
    TAMZEL_ASN1_FIELD(USERNOTICE, exptext, ASN1_FIELD_OPTIONAL, 0, DISPLAYTEXT_item),
});
constexpr ASN1_ITEM_DEF kUnot = a::sequence<USERNOTICE>("USERNOTICE", kUnotFields);

const ASN1_SELECTOR_DEF* qualifier_selector();
// Pairs each known qualifier object with the union member and type that hold its content: a string
// for kNidCps, a USERNOTICE for kNidUnotice.
constexpr ASN1_SELECTOR_ROW kQualRows[] = {
    {kNidCps, {0, 0, offsetof(POLICYQUALINFO, d.cpsuri), "d.cpsuri", {&ASN1_IA5STRING_item}}},
    {kNidUnotice, {0, 0, offsetof(POLICYQUALINFO, d.usernotice), "d.usernotice", {&USERNOTICE_item}}},
};
// Fallback for objects outside kQualRows: the content is kept as a generic ASN.1 value in d.other,
// so an unknown qualifier does not make the policy undecodable.
constexpr ASN1_FIELD_DEF kQualOther = {0, 0, offsetof(POLICYQUALINFO, d.other), "d.other", {&ASN1_ANY_item}};
// The literal 2 matches the two rows of kQualRows; a new row needs it raised too.
constexpr ASN1_SELECTOR_DEF kQualSelector = {0,       offsetof(POLICYQUALINFO, pqualid), nullptr, kQualRows, 2,
                                             &kQualOther, nullptr};
const ASN1_SELECTOR_DEF* qualifier_selector() { return &kQualSelector; }

// pqualid stands before d because it selects d's type. A builder must therefore set pqualid to the
// object that belongs to the member it fills, or encoding and release would treat the union as the
// wrong type.
constexpr auto kQualFields = a::fields<POLICYQUALINFO>({
    TAMZEL_ASN1_FIELD(POLICYQUALINFO, pqualid, 0, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_SELECT_FIELD(POLICYQUALINFO, d, ASN1_FIELD_SELECT_BY_OBJECT, pqualid, qualifier_selector),
});
constexpr ASN1_ITEM_DEF kQual = a::sequence<POLICYQUALINFO>("POLICYQUALINFO", kQualFields);

// qualifiers is null, not an empty list, for a policy without any; append_or_raise creates it with
// the first qualifier.
constexpr auto kPinfoFields = a::fields<POLICYINFO>({
    TAMZEL_ASN1_FIELD(POLICYINFO, policyid, 0, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_FIELD(POLICYINFO, qualifiers, ASN1_FIELD_SEQUENCE_OF | ASN1_FIELD_OPTIONAL, 0,
                      POLICYQUALINFO_item),
});
constexpr ASN1_ITEM_DEF kPinfo = a::sequence<POLICYINFO>("POLICYINFO", kPinfoFields);

// Gives the field macro a member to name. The extension value itself is the bare stack, as the
// cast in cpols_i2r shows, and is not a pointer to this struct.
struct PolicyList {
    VARNEL_PTR_STACK* policies;
};
constexpr auto kCpolsFields = a::fields<PolicyList>(
    {TAMZEL_ASN1_FIELD(PolicyList, policies, ASN1_FIELD_SEQUENCE_OF, 0, POLICYINFO_item)});
constexpr ASN1_ITEM_DEF kCpols = a::wrapper("CERTIFICATEPOLICIES", kCpolsFields);

// The text goes through an 80-byte buffer, whose size bounds how much of a long name is printed.
void print_object(BIO* out, const ASN1_OBJECT* obj) {
    char buf[80];
    OBJ_object_to_text(buf, sizeof buf, obj, 0);
    BIO_puts(out, buf);
}

// Writes the organization, the numbers and the explicit text on lines of their own, leaving out
// the parts that are absent. The last line gets no newline: certpol_qualifiers_print and cpols_i2r
// put newlines between items instead.
void print_notice(BIO* out, const USERNOTICE* notice, int indent) {
    if (notice->noticeref != nullptr) {
        const NOTICEREF* ref = notice->noticeref;
        // "%*s" with an empty string yields indent blanks, and "%.*s" takes the length from the
        // ASN.1 string, so no terminator is relied on to end the text.
        BIO_format(out, "%*sOrganization: %.*s\n", indent, "", ref->organization->length,
                   reinterpret_cast<const char*>(ref->organization->data));
        const int n = VARNEL_sk_count(ref->noticenos);
        // Numbers 1 and 2 print as "Numbers: 1, 2", a lone 1 as "Number: 1".
        BIO_format(out, "%*sNumber%s: ", indent, "", n > 1 ? "s" : "");
        for (int i = 0; i < n; i++) {
            const auto* num = static_cast<const ASN1_INTEGER*>(VARNEL_sk_value(ref->noticenos, i));
            if (i > 0)
                BIO_puts(out, ", ");
            if (num == nullptr) {
                BIO_puts(out, "(null)");
                continue;
            }
            // The text is allocated for each number and released after printing. If the conversion
            // fails, the notice ends here and its explicit text is not printed.
            char* text = i2s_ASN1_INTEGER(nullptr, num);
            if (text == nullptr)
                return;
            BIO_puts(out, text);
            VARL_free(text);
        }
        // Closes the number line only when explicit text follows, which keeps the notice free of a
        // trailing newline.
        if (notice->exptext != nullptr)
            BIO_puts(out, "\n");
    }
    if (notice->exptext != nullptr)
        BIO_format(out, "%*sExplicit Text: %.*s", indent, "", notice->exptext->length,
                   reinterpret_cast<const char*>(notice->exptext->data));
}

// Prints each policy's object and, two columns further in, its qualifiers. Newlines go between
// policies and before the qualifiers, never after the last item.
int cpols_i2r(const X509V3_EXT_METHOD*, const void* value, BIO* out, int indent) {
    const auto* pols = static_cast<const CERTIFICATEPOLICIES*>(value);
    for (int i = 0; i < VARNEL_sk_count(pols); i++) {
        const auto* pinfo = static_cast<const POLICYINFO*>(VARNEL_sk_value(pols, i));
        if (i > 0)
            BIO_puts(out, "\n");
        BIO_format(out, "%*sPolicy: ", indent, "");
        print_object(out, pinfo->policyid);
        if (pinfo->qualifiers != nullptr) {
            BIO_puts(out, "\n");
            certpol_qualifiers_print(out, pinfo->qualifiers, indent + 2);
        }
    }
    return 1;
}

// Fits the typed builder to the method table, whose r2i slot returns void*.
void* cpols_r2i(const X509V3_EXT_METHOD* m, X509V3_CTX* c, const char* t) { return r2i_certpol(m, c, t); }

// Keeps null names and values out of "%s" in the error texts. policy_entry and notice_entry also
// compare its result, so an entry without a name fails as an invalid option instead of reaching
// strcmp as null.
const char* or_null(const char* s) { return s != nullptr ? s : "(null)"; }

// Where an error happened: the section's name and the entry being read. Both pointers are borrowed
// and have to outlive the call that reports them.
struct SectionText {
    const char* section;
    const CONF_ENTRY* entry;
};

// func is passed in so that the error carries the name of the parsing step and not that of this
// helper.
void raise_in_section(const char* func, int reason, const SectionText& at) {
    VARL_RAISE_DATA_AS(func, ERR_LIB_X509V3, reason, "section:%s,name:%s,value:%s", at.section,
                       or_null(at.entry->name), or_null(at.entry->value));
}

// Creates the list on first use. On true the list owns item; on false item still belongs to the
// caller, as policy_entry shows by releasing it.
bool append_or_raise(VARNEL_PTR_STACK** list, void* item) {
    if ((*list == nullptr && (*list = VARNEL_sk_create_empty()) == nullptr) || !VARNEL_sk_append(*list, item)) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return false;
    }
    return true;
}

// Appends each notice number of a parsed list; false with the reason raised.
bool nref_nos(VARNEL_PTR_STACK* nos, const VARNEL_PTR_STACK* items) {
    for (int i = 0; i < VARNEL_sk_count(items); i++) {
        const auto* e = static_cast<const CONF_ENTRY*>(VARNEL_sk_value(items, i));
        // A bare number in a parsed list is an entry's name with no value, so "1,2" gives two
        // entries named "1" and "2". Numbers appended before a failure stay in nos and are
        // released with the notice.
        ASN1_INTEGER* n = s2i_ASN1_INTEGER(nullptr, e->name);
        if (n == nullptr) {
            VARL_RAISE_AS("nref_nos", ERR_LIB_X509V3, X509V3_R_INVALID_NUMBER);
            return false;
        }
        if (!VARNEL_sk_append(nos, n)) {
            ASN1_INTEGER_destroy(n);
            VARL_RAISE_AS("nref_nos", ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
            return false;
        }
    }
    return true;
}

// One accepted tag in front of explicit text and the string type it selects.
struct TextType {
    const char* prefix;
    int type;
};
// Tags are matched by whole length and exact case, and each type has a short and a long form.
// Supporting another tag takes just a new row, because explicit_text_type walks the whole table.
constexpr TextType kTextTypes[] = {
    {"UTF8", V_ASN1_UTF8STRING},       {"UTF8String", V_ASN1_UTF8STRING},  {"BMP", V_ASN1_BMPSTRING},
    {"BMPSTRING", V_ASN1_BMPSTRING},   {"VISIBLE", V_ASN1_VISIBLESTRING}, {"VISIBLESTRING", V_ASN1_VISIBLESTRING},
};

// The string type an explicitText value selects and where its text starts.
int explicit_text_type(const char* value, const char** text) {
    *text = value;
    const char* colon = std::strchr(value, ':');
    if (colon == nullptr)
        return V_ASN1_VISIBLESTRING;
    // The part before the first colon counts as a tag only if the table lists it: "UTF8:Hello"
    // gives a UTF8String "Hello", while "Note: see below" matches nothing and stays whole as a
    // VisibleString.
    const size_t n = static_cast<size_t>(colon - value);
    for (const TextType& t : kTextTypes)
        if (std::strlen(t.prefix) == n && std::memcmp(t.prefix, value, n) == 0) {
            *text = colon + 1;
            return t.type;
        }
    return V_ASN1_VISIBLESTRING;
}

// Returns a new string that the caller owns, or null with the reason raised, so callers do not
// raise again.
ASN1_STRING* string_of(int type, const char* text) {
    ASN1_STRING* s = ASN1_STRING_type_new(type);
    if (s == nullptr || !ASN1_STRING_set(s, text, static_cast<int>(std::strlen(text)))) {
        ASN1_STRING_destroy(s);
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    return s;
}

// organization and noticeNumbers fill the same NOTICEREF and may come in either order, so
// whichever is read first creates it.
bool ensure_nref(USERNOTICE* notice) {
    if (notice->noticeref != nullptr)
        return true;
    notice->noticeref = NOTICEREF_create();
    if (notice->noticeref == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return false;
    }
    return true;
}

// Applies one entry of a notice section. A repeated explicitText or organization replaces the
// earlier one, while repeated noticeNumbers add to the list. Names must match exactly, and an
// unknown one is an error.
bool notice_entry(USERNOTICE* notice, const CONF_ENTRY* e, bool ia5org) {
    const char* name = or_null(e->name);
    const char* value = e->value != nullptr ? e->value : "";
    if (std::strcmp(name, "explicitText") == 0) {
        const char* text;
        const int type = explicit_text_type(value, &text);
        ASN1_STRING* s = string_of(type, text);
        if (s == nullptr)
            return false;
        // The new string exists before the old one is released, so a failure in string_of leaves
        // the notice as it was.
        ASN1_STRING_destroy(notice->exptext);
        notice->exptext = s;
        return true;
    }
    if (std::strcmp(name, "organization") == 0) {
        if (!ensure_nref(notice))
            return false;
        // The ia5org switch affects the organization's string type and nothing else in the notice.
        ASN1_STRING* s = string_of(ia5org ? V_ASN1_IA5STRING : V_ASN1_VISIBLESTRING, value);
        if (s == nullptr)
            return false;
        ASN1_STRING_destroy(notice->noticeref->organization);
        notice->noticeref->organization = s;
        return true;
    }
    if (std::strcmp(name, "noticeNumbers") == 0) {
        if (!ensure_nref(notice))
            return false;
        VARNEL_PTR_STACK* items = X509V3_parse_list(value);
        // noticeNumbers has to supply at least one number; an empty list is refused here.
        if (VARNEL_sk_count(items) <= 0) {
            VARNEL_sk_release_all(items, reinterpret_cast<VARNEL_sk_freefunc>(X509V3_conf_value_release));
            VARL_RAISE_DATA_AS("notice_section", ERR_LIB_X509V3, X509V3_R_INVALID_NUMBERS, "name=%s, value=%s",
                               name, or_null(e->value));
            return false;
        }
        const bool ok = nref_nos(notice->noticeref->noticenos, items);
        VARNEL_sk_release_all(items, reinterpret_cast<VARNEL_sk_freefunc>(X509V3_conf_value_release));
        return ok;
    }
    VARL_RAISE_DATA_AS("notice_section", ERR_LIB_X509V3, X509V3_R_INVALID_OPTION, "name=%s, value=%s", name,
                       or_null(e->value));
    return false;
}

// Builds a user notice qualifier from a section's entries. On failure everything made so far is
// released and null is returned with the reason raised, so policy_entry just passes the failure
// on.
POLICYQUALINFO* notice_section(const VARNEL_PTR_STACK* section, bool ia5org) {
    POLICYQUALINFO* qual = POLICYQUALINFO_create();
    USERNOTICE* notice = USERNOTICE_create();
    // The two objects are not linked yet, so each is released by itself.
    if (qual == nullptr || notice == nullptr) {
        POLICYQUALINFO_release(qual);
        USERNOTICE_release(notice);
        VARL_RAISE_AS("notice_section", ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    qual->d.usernotice = notice;
    // The object that came with the new qualifier goes first, since the pointer is about to be
    // overwritten.
    ASN1_OBJECT_destroy(qual->pqualid);
    qual->pqualid = OBJ_nid2obj(kNidUnotice);
    if (qual->pqualid == nullptr) {
        POLICYQUALINFO_release(qual);
        VARL_RAISE_AS("notice_section", ERR_LIB_X509V3, ERR_R_INTERNAL_ERROR);
        return nullptr;
    }
    // The notice now hangs on qual, so a failing entry needs just qual released.
    for (int i = 0; i < VARNEL_sk_count(section); i++)
        if (!notice_entry(notice, static_cast<const CONF_ENTRY*>(VARNEL_sk_value(section, i)), ia5org)) {
            POLICYQUALINFO_release(qual);
            return nullptr;
        }
    return qual;
}

// Builds a qualifier holding value as an IA5String; a missing value becomes an empty string.
POLICYQUALINFO* cps_qualifier(const char* value) {
    POLICYQUALINFO* qual = POLICYQUALINFO_create();
    if (qual == nullptr) {
        VARL_RAISE_AS("policy_section", ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    ASN1_OBJECT_destroy(qual->pqualid);
    qual->pqualid = OBJ_nid2obj(kNidCps);
    if (qual->pqualid == nullptr) {
        POLICYQUALINFO_release(qual);
        VARL_RAISE_AS("policy_section", ERR_LIB_X509V3, ERR_R_INTERNAL_ERROR);
        return nullptr;
    }
    qual->d.cpsuri = string_of(V_ASN1_IA5STRING, value != nullptr ? value : "");
    if (qual->d.cpsuri == nullptr) {
        POLICYQUALINFO_release(qual);
        return nullptr;
    }
    return qual;
}

// One policy entry of a section; false with the reason raised.
bool policy_entry(X509V3_CTX* ctx, POLICYINFO* pol, const SectionText& at, bool ia5org) {
    const char* name = or_null(at.entry->name);
    const char* value = at.entry->value;
    if (std::strcmp(name, "policyIdentifier") == 0) {
        ASN1_OBJECT* obj = value != nullptr ? OBJ_txt2obj(value, 0) : nullptr;
        if (obj == nullptr) {
            raise_in_section("policy_section", X509V3_R_INVALID_OBJECT_IDENTIFIER, at);
            return false;
        }
        ASN1_OBJECT_destroy(pol->policyid);
        // A repeated policyIdentifier replaces the earlier one.
        pol->policyid = obj;
        return true;
    }
    POLICYQUALINFO* qual = nullptr;
    // Qualifier names go through v3_name_compare, while policyIdentifier above needs an exact
    // strcmp match.
    if (v3_name_compare(name, "CPS") == 0) {
        qual = cps_qualifier(value);
    } else if (v3_name_compare(name, "userNotice") == 0) {
        // A notice cannot be written inline: the value has to be "@" and a section name, so
        // "@notice1" reads section notice1.
        if (value == nullptr || value[0] != '@') {
            raise_in_section("policy_section", X509V3_R_EXPECTED_A_SECTION_NAME, at);
            return false;
        }
        VARNEL_PTR_STACK* sect = X509V3_get_section(ctx, value + 1);
        if (sect == nullptr) {
            raise_in_section("policy_section", X509V3_R_INVALID_SECTION, at);
            return false;
        }
        qual = notice_section(sect, ia5org);
        // Given back before the result is looked at, so a failed notice does not keep the section
        // either.
        X509V3_release_section(ctx, sect);
    } else {
        raise_in_section("policy_section", X509V3_R_INVALID_OPTION, at);
        return false;
    }
    // Both builders have already raised the reason.
    if (qual == nullptr)
        return false;
    if (!append_or_raise(&pol->qualifiers, qual)) {
        POLICYQUALINFO_release(qual);
        return false;
    }
    return true;
}

// Builds one policy from a section. The entries may come in any order, because the identifier is
// checked after the loop; name is used for error texts alone.
POLICYINFO* policy_section(X509V3_CTX* ctx, const char* name, const VARNEL_PTR_STACK* section, bool ia5org) {
    POLICYINFO* pol = POLICYINFO_create();
    if (pol == nullptr) {
        VARL_RAISE_AS("policy_section", ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    for (int i = 0; i < VARNEL_sk_count(section); i++) {
        const SectionText at{name, static_cast<const CONF_ENTRY*>(VARNEL_sk_value(section, i))};
        if (!policy_entry(ctx, pol, at, ia5org)) {
            POLICYINFO_release(pol);
            return nullptr;
        }
    }
    // A non-null pointer does not prove that an entry set the identifier, since a new POLICYINFO
    // may bring an object with no content; hence the length test.
    if (pol->policyid == nullptr || OBJ_content_length(pol->policyid) <= 0) {
        VARL_RAISE_AS("policy_section", ERR_LIB_X509V3, X509V3_R_NO_POLICY_IDENTIFIER);
        POLICYINFO_release(pol);
        return nullptr;
    }
    return pol;
}

// The policy one top-level entry names; NULL with nothing to add when it is
// the ia5org switch (then *ok stays true).
POLICYINFO* top_entry(X509V3_CTX* ctx, const CONF_ENTRY* e, bool* ia5org, bool* ok) {
    *ok = false;
    if (e->value != nullptr || e->name == nullptr) {
        VARL_RAISE_DATA_AS("r2i_certpol", ERR_LIB_X509V3, X509V3_R_INVALID_POLICY_IDENTIFIER, "name=%s, value=%s",
                           or_null(e->name), or_null(e->value));
        return nullptr;
    }
    // The switch works from its place in the list onwards: "ia5org,@polA" affects polA,
    // "@polA,ia5org" does not.
    if (std::strcmp(e->name, "ia5org") == 0) {
        *ia5org = true;
        *ok = true;
        return nullptr;
    }
    POLICYINFO* pol;
    if (e->name[0] == '@') {
        VARNEL_PTR_STACK* sect = X509V3_get_section(ctx, e->name + 1);
        if (sect == nullptr) {
            VARL_RAISE_DATA_AS("r2i_certpol", ERR_LIB_X509V3, X509V3_R_INVALID_SECTION, "%s", e->name);
            return nullptr;
        }
        pol = policy_section(ctx, e->name + 1, sect, *ia5org);
        X509V3_release_section(ctx, sect);
    } else {
        // A bare identifier gives a policy without qualifiers. It is resolved before the policy is
        // created, so bad text costs no cleanup.
        ASN1_OBJECT* obj = OBJ_txt2obj(e->name, 0);
        if (obj == nullptr) {
            VARL_RAISE_DATA_AS("r2i_certpol", ERR_LIB_X509V3, X509V3_R_INVALID_OBJECT_IDENTIFIER, "%s", e->name);
            return nullptr;
        }
        pol = POLICYINFO_create();
        if (pol == nullptr) {
            ASN1_OBJECT_destroy(obj);
            VARL_RAISE_AS("r2i_certpol", ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
            return nullptr;
        }
        ASN1_OBJECT_destroy(pol->policyid);
        pol->policyid = obj;
    }
    *ok = pol != nullptr;
    return pol;
}

}  // namespace

X509_ASN1_ITEM(NOTICEREF, NOTICEREF, kNref)
X509_ASN1_ITEM(USERNOTICE, USERNOTICE, kUnot)
X509_ASN1_ITEM(POLICYQUALINFO, POLICYQUALINFO, kQual)
X509_ASN1_ITEM(POLICYINFO, POLICYINFO, kPinfo)
X509_ASN1_ITEM(CERTIFICATEPOLICIES, CERTIFICATEPOLICIES, kCpols)

extern "C" {

// Has r2i and no v2i, so do_ext_nconf hands over the unparsed text and requires a database in ctx,
// even for a plain object identifier.
const X509V3_EXT_METHOD varl_v3_certificatePolicies =
    item_method(89, 0, CERTIFICATEPOLICIES_item, {.i2r = cpols_i2r, .r2i = cpols_r2i});

// Splits value into entries and lets top_entry turn them into policies in list order. Returns a
// list the caller owns, or null after releasing the policies built so far.
CERTIFICATEPOLICIES* r2i_certpol(const X509V3_EXT_METHOD*, X509V3_CTX* ctx, const char* value) {
    VARNEL_PTR_STACK* parsed = X509V3_parse_list(value);
    if (parsed == nullptr) {
        VARL_RAISE_AS("r2i_certpol", ERR_LIB_X509V3, ERR_R_X509V3_LIB);
        return nullptr;
    }
    // The parsed entries are needed until the loop ends, so each exit after this point calls this
    // once.
    const auto release_parsed = [&] {
        VARNEL_sk_release_all(parsed, reinterpret_cast<VARNEL_sk_freefunc>(X509V3_conf_value_release));
    };
    // The entry count is an upper limit, since ia5org adds no policy.
    CERTIFICATEPOLICIES* pols = VARNEL_sk_new_reserve(nullptr, VARNEL_sk_count(parsed));
    if (pols == nullptr) {
        VARL_RAISE_AS("r2i_certpol", ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        release_parsed();
        return nullptr;
    }
    // Lives across the loop so that the switch carries over to later entries.
    bool ia5org = false;
    for (int i = 0; i < VARNEL_sk_count(parsed); i++) {
        bool ok;
        POLICYINFO* pol = top_entry(ctx, static_cast<const CONF_ENTRY*>(VARNEL_sk_value(parsed, i)), &ia5org, &ok);
        // ok with a null pol means the entry was the ia5org switch, so there is nothing to append.
        // A policy that cannot be appended still belongs to this loop and is released here.
        if (ok && pol != nullptr && !VARNEL_sk_append(pols, pol)) {
            POLICYINFO_release(pol);
            VARL_RAISE_AS("r2i_certpol", ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
            ok = false;
        }
        if (!ok) {
            CERTIFICATEPOLICIES_release(pols);
            release_parsed();
            return nullptr;
        }
    }
    release_parsed();
    return pols;
}

// Prints the qualifiers at indent with newlines between them and none after the last.
void certpol_qualifiers_print(BIO* out, const VARNEL_PTR_STACK* quals, int indent) {
    for (int i = 0; i < VARNEL_sk_count(quals); i++) {
        const auto* q = static_cast<const POLICYQUALINFO*>(VARNEL_sk_value(quals, i));
        if (i > 0)
            BIO_puts(out, "\n");
        // Each case reads the union member that kQualSelector picks for the same object, so a new
        // row there needs a case here.
        switch (OBJ_object_to_nid(q->pqualid)) {
            case kNidCps:
                BIO_format(out, "%*sCPS: %.*s", indent, "", q->d.cpsuri->length,
                           reinterpret_cast<const char*>(q->d.cpsuri->data));
                break;
            case kNidUnotice:
                BIO_format(out, "%*sUser Notice:\n", indent, "");
                print_notice(out, q->d.usernotice, indent + 2);
                break;
            default:
                // For an unknown qualifier only its object is shown, two columns further in; the
                // content in d.other is not printed.
                BIO_format(out, "%*sUnknown Qualifier: ", indent + 2, "");
                print_object(out, q->pqualid);
                break;
        }
    }
}

}  // extern "C"
