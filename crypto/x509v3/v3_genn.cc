// GeneralName (RFC 5280 4.2.1.6) and the name-constraint records (4.2.1.10):
// their ASN.1 forms, comparison, copying and text forms.
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "internal/x509_impl.h"
#include "internal/x509v3_impl.h"

namespace {

namespace a = tamzel::asn1;
using namespace tamzel::x509v3;

// Describes GeneralName, its list form and the name-constraint records as ASN.1 tables, and adds
// comparison, cloning, content access and text output. A GENERAL_NAME is a tag in type plus a
// union d, and the comparison and text methods choose the union member by that tag. Text is
// produced either as name and value entries gathered in a list or written straight to a BIO. Both
// routes consult the same small table of known other-name OIDs, which also fixes the value type
// each one must have.
constexpr auto kOtherFields = a::fields<OTHERNAME>({
    TAMZEL_ASN1_FIELD(OTHERNAME, type_id, 0, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_ANY_FIELD(OTHERNAME, value, ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT, 0, ASN1_ANY_item),
});
constexpr ASN1_ITEM_DEF kOther = a::sequence<OTHERNAME>("OTHERNAME", kOtherFields);

// Both members are tagged explicitly because DirectoryString is a CHOICE, and ASN.1 does not allow
// an implicit tag to replace the tag that tells its alternatives apart.
constexpr auto kEdiFields = a::fields<EDIPARTYNAME>({
    TAMZEL_ASN1_FIELD(EDIPARTYNAME, nameAssigner, ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_OPTIONAL, 0,
                      DIRECTORYSTRING_item),
    TAMZEL_ASN1_FIELD(EDIPARTYNAME, partyName, ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT, 1, DIRECTORYSTRING_item),
});
constexpr ASN1_ITEM_DEF kEdi = a::sequence<EDIPARTYNAME>("EDIPARTYNAME", kEdiFields);

constexpr uint32_t kImp = ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT;
// The GEN_ constants serve both as context tag numbers and as values of the type field, so the two
// must stay in step. directoryName alone is explicit, because Name is itself a CHOICE.
constexpr auto kGenAlts = a::alternatives<GENERAL_NAME>({
    TAMZEL_ASN1_FIELD(GENERAL_NAME, d.otherName, kImp, GEN_OTHERNAME, OTHERNAME_item),
    TAMZEL_ASN1_FIELD(GENERAL_NAME, d.rfc822Name, kImp, GEN_EMAIL, ASN1_IA5STRING_item),
    TAMZEL_ASN1_FIELD(GENERAL_NAME, d.dNSName, kImp, GEN_DNS, ASN1_IA5STRING_item),
    TAMZEL_ASN1_FIELD(GENERAL_NAME, d.x400Address, kImp, GEN_X400, ASN1_SEQUENCE_item),
    TAMZEL_ASN1_FIELD(GENERAL_NAME, d.directoryName, ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT, GEN_DIRNAME,
                      X509_NAME_item),
    TAMZEL_ASN1_FIELD(GENERAL_NAME, d.ediPartyName, kImp, GEN_EDIPARTY, EDIPARTYNAME_item),
    TAMZEL_ASN1_FIELD(GENERAL_NAME, d.uniformResourceIdentifier, kImp, GEN_URI, ASN1_IA5STRING_item),
    TAMZEL_ASN1_FIELD(GENERAL_NAME, d.iPAddress, kImp, GEN_IPADD, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(GENERAL_NAME, d.registeredID, kImp, GEN_RID, ASN1_OBJECT_item),
});
constexpr ASN1_ITEM_DEF kGen =
    a::choice<GENERAL_NAME>("GENERAL_NAME", static_cast<int32_t>(offsetof(GENERAL_NAME, type)), kGenAlts);

// Gives the field macro a struct and member to refer to. GENERAL_NAMES is a bare SEQUENCE OF held
// as a stack pointer, which is why the item below is a wrapper and not a sequence.
struct NameList {
    VARNEL_PTR_STACK* GeneralNames;
};
constexpr auto kGensFields =
    a::fields<NameList>({TAMZEL_ASN1_FIELD(NameList, GeneralNames, ASN1_FIELD_SEQUENCE_OF, 0, GENERAL_NAME_item)});
constexpr ASN1_ITEM_DEF kGens = a::wrapper("GENERAL_NAMES", kGensFields);

// The base has no tag of its own, as the chosen GeneralName alternative already carries one. RFC
// 5280 gives minimum a default of 0, but here it is simply optional, so a reader has to treat its
// absence as 0.
constexpr auto kSubtreeFields = a::fields<GENERAL_SUBTREE>({
    TAMZEL_ASN1_FIELD(GENERAL_SUBTREE, base, 0, 0, GENERAL_NAME_item),
    TAMZEL_ASN1_FIELD(GENERAL_SUBTREE, minimum, kImp | ASN1_FIELD_OPTIONAL, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(GENERAL_SUBTREE, maximum, kImp | ASN1_FIELD_OPTIONAL, 1, ASN1_INTEGER_item),
});
constexpr ASN1_ITEM_DEF kSubtree = a::sequence<GENERAL_SUBTREE>("GENERAL_SUBTREE", kSubtreeFields);

// Tags 0 and 1 are what tell the two lists apart when only one is present, since their elements
// have the same type.
constexpr auto kNcFields = a::fields<NAME_CONSTRAINTS>({
    TAMZEL_ASN1_FIELD(NAME_CONSTRAINTS, permittedSubtrees, kImp | ASN1_FIELD_SEQUENCE_OF | ASN1_FIELD_OPTIONAL, 0,
                      GENERAL_SUBTREE_item),
    TAMZEL_ASN1_FIELD(NAME_CONSTRAINTS, excludedSubtrees, kImp | ASN1_FIELD_SEQUENCE_OF | ASN1_FIELD_OPTIONAL, 1,
                      GENERAL_SUBTREE_item),
});
constexpr ASN1_ITEM_DEF kNc = a::sequence<NAME_CONSTRAINTS>("NAME_CONSTRAINTS", kNcFields);

// An absent nameAssigner sorts before a present one, and partyName decides only when the assigners
// are equal or both absent. A missing partyName on either side gives -1, even if both lack it, so
// such values do not compare as equal.
int edi_compare(const EDIPARTYNAME* a, const EDIPARTYNAME* b) {
    if (a->nameAssigner == nullptr && b->nameAssigner != nullptr)
        return -1;
    if (a->nameAssigner != nullptr && b->nameAssigner == nullptr)
        return 1;
    if (a->nameAssigner != nullptr) {
        const int r = ASN1_STRING_compare(a->nameAssigner, b->nameAssigner);
        if (r != 0)
            return r;
    }
    if (a->partyName == nullptr || b->partyName == nullptr)
        return -1;
    return ASN1_STRING_compare(a->partyName, b->partyName);
}

// The texts of other names with their own handling: OID, label, value type.
struct OtherNameForm {
    int nid;
    const char* label;
    // The value must have this ASN.1 type before its union is read as a string.
    int type;
};
constexpr OtherNameForm kOtherForms[] = {
    {kNidMsUpn, "UPN", V_ASN1_UTF8STRING},
    {kNidSmtpUtf8Mailbox, "SmtpUTF8Mailbox", V_ASN1_UTF8STRING},
    {kNidXmppAddr, "XmppAddr", V_ASN1_UTF8STRING},
    {kNidDnsSrv, "SRVName", V_ASN1_IA5STRING},
    {kNidNaiRealm, "NAIRealm", V_ASN1_UTF8STRING},
};

// An OID whose nid matches no row gives null, which sends the callers to their generic text.
const OtherNameForm* other_form(const ASN1_OBJECT* oid) {
    const int nid = OBJ_object_to_nid(oid);
    for (const auto& f : kOtherForms)
        if (f.nid == nid)
            return &f;
    return nullptr;
}

// Passes pointer and length separately, so nothing here relies on a terminating null byte.
int add_string(const char* name, const ASN1_STRING* s, VARNEL_PTR_STACK** list) {
    return x509v3_add_len_value_text(name, ASN1_STRING_data_ptr(s), static_cast<size_t>(ASN1_STRING_get_length(s)),
                                     list);
}

// A known OID with a missing value or one of the wrong type makes the conversion fail, whereas an
// unknown OID still gets an entry, if only "<unsupported>". A UPN entry is named "othername:
// UPN:".
bool other_to_values(const OTHERNAME* on, VARNEL_PTR_STACK** list) {
    const ASN1_TYPE* v = on->value;
    if (const OtherNameForm* f = other_form(on->type_id)) {
        if (v == nullptr || v->type != f->type)
            return false;
        // The longest label, SmtpUTF8Mailbox, needs 11 + 15 + 1 characters and a terminator, 28 of
        // the 48 bytes. A new row in kOtherForms has to keep this sum within the array, as strcat
        // does not check it.
        char label[48] = "othername: ";
        std::strcat(label, f->label);
        std::strcat(label, ":");
        return add_string(label, v->value.asn1_string, list) != 0;
    }
    char oid[256];
    // Holds the 11-character prefix, up to 255 characters of OID, and the colon with its
    // terminator: 268 of 272 bytes.
    char label[256 + 16];
    if (OBJ_object_to_text(oid, sizeof(oid), on->type_id, 0) > 0) {
        const size_t n = std::strlen(oid);
        // The prefix is copied without its terminator because the OID follows directly. The last
        // copy takes two bytes, the colon and the null that ends the label, so OID text 1.2.3
        // gives "othername: 1.2.3:".
        std::memcpy(label, "othername: ", 11);
        std::memcpy(label + 11, oid, n);
        std::memcpy(label + 11 + n, ":", 2);
    } else {
        // Without OID text nothing is appended, so these 11 bytes are ten characters and the
        // terminator.
        std::memcpy(label, "othername:", 11);
    }
    // The value union is read as a string only for these two types; other types may keep something
    // else there.
    if (v != nullptr && (v->type == V_ASN1_IA5STRING || v->type == V_ASN1_UTF8STRING))
        return add_string(label, v->value.asn1_string, list) != 0;
    return X509V3_append_value(label, "<unsupported>", list) != 0;
}

}  // namespace

X509_ASN1_ITEM(OTHERNAME, OTHERNAME, kOther)
X509_ASN1_ITEM(EDIPARTYNAME, EDIPARTYNAME, kEdi)
X509_ASN1_ITEM(GENERAL_NAME, GENERAL_NAME, kGen)
X509_ASN1_ITEM(GENERAL_NAMES, GENERAL_NAMES, kGens)
X509_ASN1_ITEM(NAME_CONSTRAINTS, NAME_CONSTRAINTS, kNc)

extern "C" {

const ASN1_ITEM_DEF* GENERAL_SUBTREE_item(void) { return &kSubtree; }
GENERAL_SUBTREE* GENERAL_SUBTREE_create(void) { return reinterpret_cast<GENERAL_SUBTREE*>(ASN1_item_create(&kSubtree)); }
void GENERAL_SUBTREE_release(GENERAL_SUBTREE* s) { ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(s), &kSubtree); }

GENERAL_NAME* GENERAL_NAME_clone(const GENERAL_NAME* a) {
    return static_cast<GENERAL_NAME*>(ASN1_item_dup(&kGen, a));
}

// Stores the pointer itself, not a copy, and does not release earlier content. The value must be
// of the kind that type selects, since the union cannot check it. A type outside GEN_OTHERNAME to
// GEN_RID changes the tag alone.
void GENERAL_NAME_set0_content(GENERAL_NAME* a, int type, void* value) {
    a->type = type;
    if (type >= GEN_OTHERNAME && type <= GEN_RID)
        a->d.ptr = static_cast<char*>(value);
}

// The result still belongs to the name. For a type outside the known range it is null, though
// *ptype still receives the stored tag.
void* GENERAL_NAME_get0_content(const GENERAL_NAME* a, int* ptype) {
    if (ptype != nullptr)
        *ptype = a->type;
    return a->type >= GEN_OTHERNAME && a->type <= GEN_RID ? a->d.ptr : nullptr;
}

// On failure it returns 0 before storing oid or value, so both remain the caller's. On success the
// name holds the pointers themselves.
int GENERAL_NAME_set0_othername_parts(GENERAL_NAME* gen, ASN1_OBJECT* oid, ASN1_TYPE* value) {
    OTHERNAME* on = OTHERNAME_create();
    if (on == nullptr)
        return 0;
    // Creation may already have put an ASN1_TYPE here, which would leak once the pointer is
    // overwritten.
    ASN1_TYPE_destroy(on->value);
    on->type_id = oid;
    on->value = value;
    GENERAL_NAME_set0_content(gen, GEN_OTHERNAME, on);
    return 1;
}

// Either output may be null if not wanted. The pointers handed out are still part of the name, and
// nothing is written when the result is 0.
int GENERAL_NAME_get0_othername_parts(const GENERAL_NAME* gen, ASN1_OBJECT** poid, ASN1_TYPE** pvalue) {
    if (gen->type != GEN_OTHERNAME)
        return 0;
    if (poid != nullptr)
        *poid = gen->d.otherName->type_id;
    if (pvalue != nullptr)
        *pvalue = gen->d.otherName->value;
    return 1;
}

int OTHERNAME_compare(const OTHERNAME* a, const OTHERNAME* b) {
    if (a == nullptr || b == nullptr)
        return -1;
    // The OID defines what the value means, so values are compared only when the OIDs match.
    const int r = OBJ_compare(a->type_id, b->type_id);
    if (r != 0)
        return r;
    return ASN1_TYPE_compare(a->value, b->value);
}

// Nulls, differing types and unknown types give -1 whichever way round the arguments come, so the
// result serves to test equality and not to sort.
int GENERAL_NAME_compare(const GENERAL_NAME* a, const GENERAL_NAME* b) {
    if (a == nullptr || b == nullptr || a->type != b->type)
        return -1;
    switch (a->type) {
    case GEN_OTHERNAME:
        if (a->d.otherName == nullptr || b->d.otherName == nullptr)
            return -1;
        return OTHERNAME_compare(a->d.otherName, b->d.otherName);
    case GEN_X400:
    case GEN_EMAIL:
    case GEN_DNS:
    case GEN_URI:
        // These four alternatives share one string comparison through the untyped union pointer,
        // with the X.400 address compared as an undecoded sequence.
        return ASN1_STRING_compare(reinterpret_cast<const ASN1_STRING*>(a->d.ptr),
                                   reinterpret_cast<const ASN1_STRING*>(b->d.ptr));
    case GEN_DIRNAME:
        return X509_NAME_compare(a->d.directoryName, b->d.directoryName);
    case GEN_EDIPARTY:
        return edi_compare(a->d.ediPartyName, b->d.ediPartyName);
    case GEN_IPADD:
        return ASN1_OCTET_STRING_compare(a->d.iPAddress, b->d.iPAddress);
    case GEN_RID:
        return OBJ_compare(a->d.registeredID, b->d.registeredID);
    default:
        return -1;
    }
}

// Appends to list, or starts a new list when it is null, and returns the list to carry on with.
// Null means failure, in which case a list passed in still belongs to the caller.
VARNEL_PTR_STACK* GENERAL_NAME_to_values(X509V3_EXT_METHOD*, const GENERAL_NAME* gen, VARNEL_PTR_STACK* list) {
    VARNEL_PTR_STACK* out = list;
    bool ok = true;
    switch (gen->type) {
    case GEN_OTHERNAME:
        ok = other_to_values(gen->d.otherName, &out);
        break;
    case GEN_X400:
        ok = X509V3_append_value("X400Name", "<unsupported>", &out) != 0;
        break;
    case GEN_EDIPARTY:
        ok = X509V3_append_value("EdiPartyName", "<unsupported>", &out) != 0;
        break;
    case GEN_EMAIL:
        ok = add_string("email", gen->d.rfc822Name, &out) != 0;
        break;
    case GEN_DNS:
        ok = add_string("DNS", gen->d.dNSName, &out) != 0;
        break;
    case GEN_URI:
        ok = add_string("URI", gen->d.uniformResourceIdentifier, &out) != 0;
        break;
    case GEN_DIRNAME: {
        char buf[256];
        ok = X509_NAME_oneline(gen->d.directoryName, buf, sizeof(buf)) != nullptr &&
             X509V3_append_value("DirName", buf, &out) != 0;
        break;
    }
    case GEN_IPADD: {
        // The text is an allocation owned here, so it is released whether or not the append
        // succeeded.
        char* t = varl_ip_bytes_to_text(ASN1_STRING_data_ptr(gen->d.iPAddress),
                                        ASN1_STRING_get_length(gen->d.iPAddress));
        ok = t != nullptr && X509V3_append_value("IP Address", t, &out) != 0;
        VARL_free(t);
        break;
    }
    case GEN_RID: {
        char buf[256];
        OBJ_object_to_text(buf, sizeof(buf), gen->d.registeredID, 0);
        ok = X509V3_append_value("Registered ID", buf, &out) != 0;
        break;
    }
    default:
        break;
    }
    if (!ok)
        return nullptr;
    // A tag without a case above adds no entry. An empty list is returned then, which keeps null
    // as the sign of failure.
    if (out == nullptr)
        out = VARNEL_sk_create_empty();
    return out;
}

VARNEL_PTR_STACK* GENERAL_NAMES_to_values(X509V3_EXT_METHOD* method, const GENERAL_NAMES* gens,
                                          VARNEL_PTR_STACK* list) {
    VARNEL_PTR_STACK* out = list;
    for (int i = 0; i < VARNEL_sk_count(gens); i++) {
        // Each call receives the list returned by the one before, because the first entry may be
        // what creates it.
        VARNEL_PTR_STACK* r =
            GENERAL_NAME_to_values(method, static_cast<const GENERAL_NAME*>(VARNEL_sk_value(gens, i)), out);
        if (r == nullptr) {
            // Only a list started here is released. One supplied by the caller is left alone, with
            // the entries added before the failure still in it.
            if (list == nullptr)
                X509V3_conf_values_release(out);
            return nullptr;
        }
        out = r;
    }
    // Still null only if there were no names and no list was passed in.
    if (out == nullptr)
        out = VARNEL_sk_create_empty();
    return out;
}

// Returns 0 only when address bytes cannot be turned into text. Unlike the list form, a known
// other name with an unexpected value type is printed as unsupported and does not count as a
// failure.
int GENERAL_NAME_print_bio(BIO* out, const GENERAL_NAME* gen) {
    switch (gen->type) {
    case GEN_OTHERNAME: {
        const OTHERNAME* on = gen->d.otherName;
        const OtherNameForm* f = other_form(on->type_id);
        // The type test has to come before the string member is read. A UPN holding the UTF-8 text
        // user1 prints as "othername:UPN:user1".
        if (f != nullptr && on->value != nullptr && on->value->type == f->type) {
            const ASN1_STRING* s = on->value->value.asn1_string;
            BIO_format(out, "othername:%s:%.*s", f->label, ASN1_STRING_get_length(s),
                       reinterpret_cast<const char*>(ASN1_STRING_data_ptr(s)));
        } else {
            BIO_puts(out, "othername:<unsupported>");
        }
        break;
    }
    case GEN_X400:
        BIO_puts(out, "X400Name:<unsupported>");
        break;
    case GEN_EDIPARTY:
        BIO_puts(out, "EdiPartyName:<unsupported>");
        break;
    case GEN_EMAIL:
        BIO_puts(out, "email:");
        ASN1_STRING_print_bio(out, gen->d.rfc822Name);
        break;
    case GEN_DNS:
        BIO_puts(out, "DNS:");
        ASN1_STRING_print_bio(out, gen->d.dNSName);
        break;
    case GEN_URI:
        BIO_puts(out, "URI:");
        ASN1_STRING_print_bio(out, gen->d.uniformResourceIdentifier);
        break;
    case GEN_DIRNAME:
        BIO_puts(out, "DirName:");
        X509_NAME_print_flags(out, gen->d.directoryName, 0, 0x82031FUL);
        break;
    case GEN_IPADD: {
        char* t = varl_ip_bytes_to_text(ASN1_STRING_data_ptr(gen->d.iPAddress),
                                        ASN1_STRING_get_length(gen->d.iPAddress));
        // Leaving before the label is written means a failed address puts no partial text in the
        // output.
        if (t == nullptr)
            return 0;
        BIO_format(out, "IP Address:%s", t);
        VARL_free(t);
        break;
    }
    case GEN_RID: {
        char buf[256];
        OBJ_object_to_text(buf, sizeof(buf), gen->d.registeredID, 0);
        BIO_format(out, "Registered ID:%s", buf);
        break;
    }
    // An unknown tag prints nothing and still counts as success.
    default:
        break;
    }
    return 1;
}

}  // extern "C"
