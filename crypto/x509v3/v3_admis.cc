// Admissions (Common PKI): who admitted the subject to which profession.
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "internal/x509_impl.h"
#include "internal/x509v3_impl.h"

namespace {

namespace a = tamzel::asn1;
using namespace tamzel::x509v3;

// A wrapping context tag for an optional field. The number after the flags in a field entry is
// that tag; fields without these flags carry a plain 0 there.
constexpr uint32_t kExpOpt = ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_OPTIONAL;

// The order here is the order in the encoding. Each of the three fields may be absent, and a
// decoder can still tell which one it has met because OBJECT IDENTIFIER, IA5String and the
// DirectoryString choices have different tags.
constexpr auto kNaFields = a::fields<NAMING_AUTHORITY>({
    TAMZEL_ASN1_FIELD(NAMING_AUTHORITY, namingAuthorityId, ASN1_FIELD_OPTIONAL, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_FIELD(NAMING_AUTHORITY, namingAuthorityUrl, ASN1_FIELD_OPTIONAL, 0, ASN1_IA5STRING_item),
    TAMZEL_ASN1_FIELD(NAMING_AUTHORITY, namingAuthorityText, ASN1_FIELD_OPTIONAL, 0, DIRECTORYSTRING_item),
});
constexpr ASN1_ITEM_DEF kNa = a::sequence<NAMING_AUTHORITY>("NAMING_AUTHORITY", kNaFields);

// namingAuthority needs its explicit [0] wrapper: it is itself a SEQUENCE, and so is the mandatory
// professionItems after it, so without the wrapper an absent authority could not be told from a
// present one. The optional professionOIDs needs no tag, since professionItems has already taken
// the first bare SEQUENCE.
constexpr auto kPiFields = a::fields<PROFESSION_INFO>({
    TAMZEL_ASN1_FIELD(PROFESSION_INFO, namingAuthority, kExpOpt, 0, NAMING_AUTHORITY_item),
    TAMZEL_ASN1_FIELD(PROFESSION_INFO, professionItems, ASN1_FIELD_SEQUENCE_OF, 0, DIRECTORYSTRING_item),
    TAMZEL_ASN1_FIELD(PROFESSION_INFO, professionOIDs, ASN1_FIELD_SEQUENCE_OF | ASN1_FIELD_OPTIONAL, 0,
                      ASN1_OBJECT_item),
    TAMZEL_ASN1_FIELD(PROFESSION_INFO, registrationNumber, ASN1_FIELD_OPTIONAL, 0, ASN1_PRINTABLESTRING_item),
    TAMZEL_ASN1_FIELD(PROFESSION_INFO, addProfessionInfo, ASN1_FIELD_OPTIONAL, 0, ASN1_OCTET_STRING_item),
});
constexpr ASN1_ITEM_DEF kPi = a::sequence<PROFESSION_INFO>("PROFESSION_INFO", kPiFields);

// Tags 0 and 1 keep the two optional fields apart: in DER the first is wrapped in A0 and the
// second in A1. If only A1 is seen, admissionAuthority is absent. professionInfos is a bare,
// mandatory SEQUENCE.
constexpr auto kAdmFields = a::fields<ADMISSIONS>({
    TAMZEL_ASN1_FIELD(ADMISSIONS, admissionAuthority, kExpOpt, 0, GENERAL_NAME_item),
    TAMZEL_ASN1_FIELD(ADMISSIONS, namingAuthority, kExpOpt, 1, NAMING_AUTHORITY_item),
    TAMZEL_ASN1_FIELD(ADMISSIONS, professionInfos, ASN1_FIELD_SEQUENCE_OF, 0, PROFESSION_INFO_item),
});
constexpr ASN1_ITEM_DEF kAdm = a::sequence<ADMISSIONS>("ADMISSIONS", kAdmFields);

// Unlike the field of the same name in ADMISSIONS, this admissionAuthority has no wrapper. The
// GENERAL_NAME alternatives carry context tags of their own, which cannot be confused with the
// universal SEQUENCE of contentsOfAdmissions.
constexpr auto kSynFields = a::fields<ADMISSION_SYNTAX>({
    TAMZEL_ASN1_FIELD(ADMISSION_SYNTAX, admissionAuthority, ASN1_FIELD_OPTIONAL, 0, GENERAL_NAME_item),
    TAMZEL_ASN1_FIELD(ADMISSION_SYNTAX, contentsOfAdmissions, ASN1_FIELD_SEQUENCE_OF, 0, ADMISSIONS_item),
});
constexpr ASN1_ITEM_DEF kSyn = a::sequence<ADMISSION_SYNTAX>("ADMISSION_SYNTAX", kSynFields);

// Each write checked; the first failure ends the print.
struct Out {
    BIO* bio;
    // Nothing sets this back to true, so one failure marks the whole print as failed and later
    // successes cannot hide it.
    bool ok = true;
    // The write has already happened when its result arrives here as the argument, so a call after
    // a failure still reaches the BIO. Only a negative result counts as failure; 0 is accepted.
    void w(int written) {
        if (written < 0)
            ok = false;
    }
    // Unlike w(), this makes the call itself, so it can skip the output once ok is false. Here 0
    // counts as failure too.
    void string(const ASN1_STRING* s) {
        if (ok && ASN1_STRING_print_bio(bio, s) <= 0)
            ok = false;
    }
    void name(const GENERAL_NAME* g) {
        if (ok && GENERAL_NAME_print_bio(bio, g) <= 0)
            ok = false;
    }
    // "long name (dotted)\n", or the dotted form alone without a long name.
    void object(const ASN1_OBJECT* obj) {
        char dotted[128];
        OBJ_object_to_text(dotted, sizeof dotted, obj, 1);
        const char* ln = OBJ_nid2ln(OBJ_object_to_nid(obj));
        w(BIO_format(bio, "%s%s%s%s\n", ln != nullptr ? ln : "", ln != nullptr ? " (" : "", dotted,
                     ln != nullptr ? ")" : ""));
    }
};

// False means either that there was nothing to print or that a write failed, now or earlier,
// through the shared Out. Both call sites turn false into -1.
bool naming_authority_i2r(Out& o, const NAMING_AUTHORITY* na, int indent) {
    if (na == nullptr ||
        (na->namingAuthorityId == nullptr && na->namingAuthorityText == nullptr && na->namingAuthorityUrl == nullptr))
        return false;
    o.w(BIO_format(o.bio, "%*snamingAuthority: ", indent, ""));
    if (na->namingAuthorityId != nullptr) {
        o.w(BIO_format(o.bio, "%*s  admissionAuthorityId: ", indent, ""));
        o.object(na->namingAuthorityId);
    }
    // Text is printed before the URL, although the encoding has the URL first.
    if (na->namingAuthorityText != nullptr) {
        o.w(BIO_format(o.bio, "%*s  namingAuthorityText: ", indent, ""));
        o.string(na->namingAuthorityText);
        o.w(BIO_format(o.bio, "\n"));
    }
    if (na->namingAuthorityUrl != nullptr) {
        o.w(BIO_format(o.bio, "%*s  namingAuthorityUrl: ", indent, ""));
        o.string(na->namingAuthorityUrl);
        o.w(BIO_format(o.bio, "\n"));
    }
    return o.ok;
}

// The cast of v relies on this function being registered with ADMISSION_SYNTAX_item. Indentation
// comes from "%*s" with an empty string, which pads to indent columns; the blanks after it in each
// format add the nesting depth. With indent 4, "Entry 1:" starts after 4 blanks, its "Profession
// Info Entry 1:" after 6 and "registrationNumber" after 8.
int admission_syntax_i2r(const X509V3_EXT_METHOD*, const void* v, BIO* bio, int indent) {
    const auto* as = static_cast<const ADMISSION_SYNTAX*>(v);
    Out o{bio};
    if (as->admissionAuthority != nullptr) {
        o.w(BIO_format(o.bio, "%*sadmissionAuthority:\n", indent, ""));
        o.w(BIO_format(o.bio, "%*s  ", indent, ""));
        o.name(as->admissionAuthority);
        o.w(BIO_format(o.bio, "\n"));
    }
    // Testing ok here and in the professionInfos loop stops further entries after a failed write.
    // The rest of the current entry is still walked, with string() and name() skipping themselves.
    for (int i = 0; o.ok && i < VARNEL_sk_count(as->contentsOfAdmissions); i++) {
        const auto* entry = static_cast<const ADMISSIONS*>(VARNEL_sk_value(as->contentsOfAdmissions, i));
        o.w(BIO_format(o.bio, "%*sEntry %0d:\n", indent, "", 1 + i));
        if (entry->admissionAuthority != nullptr) {
            o.w(BIO_format(o.bio, "%*s  admissionAuthority:\n", indent, ""));
            o.w(BIO_format(o.bio, "%*s    ", indent, ""));
            o.name(entry->admissionAuthority);
            o.w(BIO_format(o.bio, "\n"));
        }
        // The null test comes first because the helper also returns false for null; an absent
        // optional authority must not end the print with -1.
        if (entry->namingAuthority != nullptr && !naming_authority_i2r(o, entry->namingAuthority, indent))
            return -1;
        for (int j = 0; o.ok && j < VARNEL_sk_count(entry->professionInfos); j++) {
            const auto* pi = static_cast<const PROFESSION_INFO*>(VARNEL_sk_value(entry->professionInfos, j));
            o.w(BIO_format(o.bio, "%*s  Profession Info Entry %0d:\n", indent, "", 1 + j));
            if (pi->registrationNumber != nullptr) {
                o.w(BIO_format(o.bio, "%*s    registrationNumber: ", indent, ""));
                o.string(pi->registrationNumber);
                o.w(BIO_format(o.bio, "\n"));
            }
            // The extra 2 matches the deeper nesting: with indent 4 the helper gets 6 and puts its
            // text and URL labels after 8 blanks, level with registrationNumber.
            if (pi->namingAuthority != nullptr && !naming_authority_i2r(o, pi->namingAuthority, indent + 2))
                return -1;
            // The template makes this field mandatory, but a structure filled through the setters
            // may still hold null here.
            if (pi->professionItems != nullptr) {
                o.w(BIO_format(o.bio, "%*s    Info Entries:\n", indent, ""));
                for (int k = 0; k < VARNEL_sk_count(pi->professionItems); k++) {
                    o.w(BIO_format(o.bio, "%*s      ", indent, ""));
                    o.string(static_cast<const ASN1_STRING*>(VARNEL_sk_value(pi->professionItems, k)));
                    o.w(BIO_format(o.bio, "\n"));
                }
            }
            // object() ends its own line, so this loop writes no line break, unlike the one for
            // professionItems.
            if (pi->professionOIDs != nullptr) {
                o.w(BIO_format(o.bio, "%*s    Profession OIDs:\n", indent, ""));
                for (int k = 0; k < VARNEL_sk_count(pi->professionOIDs); k++) {
                    o.w(BIO_format(o.bio, "%*s      ", indent, ""));
                    o.object(static_cast<const ASN1_OBJECT*>(VARNEL_sk_value(pi->professionOIDs, k)));
                }
            }
        }
    }
    // Failures that did not return early surface here, through the flag kept in Out.
    return o.ok ? 1 : -1;
}

// These four give VARNEL_sk_release_all the void* signature it calls; casting the typed release
// functions to that signature instead would be undefined behaviour. The stack does not know its
// element type, so each setter must pass the function that fits its elements.
void release_admissions(void* p) { ADMISSIONS_release(static_cast<ADMISSIONS*>(p)); }
void release_profession_info(void* p) { PROFESSION_INFO_release(static_cast<PROFESSION_INFO*>(p)); }
void release_string(void* p) { ASN1_STRING_destroy(static_cast<ASN1_STRING*>(p)); }
void release_object(void* p) { ASN1_OBJECT_destroy(static_cast<ASN1_OBJECT*>(p)); }

}  // namespace

// Each type must be paired with the sequence built from its own field table, since that table
// describes the members of that one struct.
X509_ASN1_ITEM(NAMING_AUTHORITY, NAMING_AUTHORITY, kNa)
X509_ASN1_ITEM(PROFESSION_INFO, PROFESSION_INFO, kPi)
X509_ASN1_ITEM(ADMISSIONS, ADMISSIONS, kAdm)
X509_ASN1_ITEM(ADMISSION_SYNTAX, ADMISSION_SYNTAX, kSyn)

extern "C" {

// The item and the printer must agree on the type: admission_syntax_i2r casts its void pointer to
// ADMISSION_SYNTAX without a check.
const X509V3_EXT_METHOD varl_v3_x509ExtAdmission =
    item_method(1093, 0, ADMISSION_SYNTAX_item, {.i2r = admission_syntax_i2r});

// The get0 functions lend the stored pointer: the structure keeps ownership, the caller must not
// free it, and null means the field is not set. The matching set0 call ends the life of a pointer
// lent earlier.
const ASN1_OBJECT* NAMING_AUTHORITY_get0_authorityId(const NAMING_AUTHORITY* n) { return n->namingAuthorityId; }
// The set0 functions release the old value and then keep the given pointer without copying, so the
// caller gives up ownership. Do not pass the pointer the field already holds, because it is
// released before it is stored. Passing null clears the field.
void NAMING_AUTHORITY_set0_authorityId(NAMING_AUTHORITY* n, ASN1_OBJECT* id) {
    ASN1_OBJECT_destroy(n->namingAuthorityId);
    n->namingAuthorityId = id;
}
const ASN1_IA5STRING* NAMING_AUTHORITY_get0_authorityURL(const NAMING_AUTHORITY* n) { return n->namingAuthorityUrl; }
void NAMING_AUTHORITY_set0_authorityURL(NAMING_AUTHORITY* n, ASN1_IA5STRING* url) {
    ASN1_STRING_destroy(n->namingAuthorityUrl);
    n->namingAuthorityUrl = url;
}
const ASN1_STRING* NAMING_AUTHORITY_get0_authorityText(const NAMING_AUTHORITY* n) { return n->namingAuthorityText; }
void NAMING_AUTHORITY_set0_authorityText(NAMING_AUTHORITY* n, ASN1_STRING* text) {
    ASN1_STRING_destroy(n->namingAuthorityText);
    n->namingAuthorityText = text;
}

const GENERAL_NAME* ADMISSION_SYNTAX_get0_admissionAuthority(const ADMISSION_SYNTAX* as) {
    return as->admissionAuthority;
}
void ADMISSION_SYNTAX_set0_admissionAuthority(ADMISSION_SYNTAX* as, GENERAL_NAME* aa) {
    GENERAL_NAME_release(as->admissionAuthority);
    as->admissionAuthority = aa;
}
const VARNEL_PTR_STACK* ADMISSION_SYNTAX_get0_contentsOfAdmissions(const ADMISSION_SYNTAX* as) {
    return as->contentsOfAdmissions;
}
// The stack is taken over with its elements, which must be ADMISSIONS pointers, because
// release_admissions casts them blindly when the stack is replaced.
void ADMISSION_SYNTAX_set0_contentsOfAdmissions(ADMISSION_SYNTAX* as, VARNEL_PTR_STACK* a) {
    VARNEL_sk_release_all(as->contentsOfAdmissions, release_admissions);
    as->contentsOfAdmissions = a;
}

const GENERAL_NAME* ADMISSIONS_get0_admissionAuthority(const ADMISSIONS* a) { return a->admissionAuthority; }
void ADMISSIONS_set0_admissionAuthority(ADMISSIONS* a, GENERAL_NAME* aa) {
    GENERAL_NAME_release(a->admissionAuthority);
    a->admissionAuthority = aa;
}
const NAMING_AUTHORITY* ADMISSIONS_get0_namingAuthority(const ADMISSIONS* a) { return a->namingAuthority; }
void ADMISSIONS_set0_namingAuthority(ADMISSIONS* a, NAMING_AUTHORITY* na) {
    NAMING_AUTHORITY_release(a->namingAuthority);
    a->namingAuthority = na;
}
const VARNEL_PTR_STACK* ADMISSIONS_get0_professionInfos(const ADMISSIONS* a) { return a->professionInfos; }
void ADMISSIONS_set0_professionInfos(ADMISSIONS* a, VARNEL_PTR_STACK* pi) {
    VARNEL_sk_release_all(a->professionInfos, release_profession_info);
    a->professionInfos = pi;
}

const NAMING_AUTHORITY* PROFESSION_INFO_get0_namingAuthority(const PROFESSION_INFO* pi) {
    return pi->namingAuthority;
}
void PROFESSION_INFO_set0_namingAuthority(PROFESSION_INFO* pi, NAMING_AUTHORITY* na) {
    NAMING_AUTHORITY_release(pi->namingAuthority);
    pi->namingAuthority = na;
}
const VARNEL_PTR_STACK* PROFESSION_INFO_get0_professionItems(const PROFESSION_INFO* pi) {
    return pi->professionItems;
}
// Elements must be ASN1_STRING objects, which both release_string and the printer assume.
void PROFESSION_INFO_set0_professionItems(PROFESSION_INFO* pi, VARNEL_PTR_STACK* items) {
    VARNEL_sk_release_all(pi->professionItems, release_string);
    pi->professionItems = items;
}
const VARNEL_PTR_STACK* PROFESSION_INFO_get0_professionOIDs(const PROFESSION_INFO* pi) { return pi->professionOIDs; }
// Elements here are ASN1_OBJECT, not strings, hence a different release function from the one for
// professionItems.
void PROFESSION_INFO_set0_professionOIDs(PROFESSION_INFO* pi, VARNEL_PTR_STACK* oids) {
    VARNEL_sk_release_all(pi->professionOIDs, release_object);
    pi->professionOIDs = oids;
}
const ASN1_PRINTABLESTRING* PROFESSION_INFO_get0_registrationNumber(const PROFESSION_INFO* pi) {
    return pi->registrationNumber;
}
void PROFESSION_INFO_set0_registrationNumber(PROFESSION_INFO* pi, ASN1_PRINTABLESTRING* rn) {
    ASN1_STRING_destroy(pi->registrationNumber);
    pi->registrationNumber = rn;
}
const ASN1_OCTET_STRING* PROFESSION_INFO_get0_addProfessionInfo(const PROFESSION_INFO* pi) {
    return pi->addProfessionInfo;
}
// An OCTET STRING is released through the same ASN1_STRING function as the printable registration
// number.
void PROFESSION_INFO_set0_addProfessionInfo(PROFESSION_INFO* pi, ASN1_OCTET_STRING* info) {
    ASN1_STRING_destroy(pi->addProfessionInfo);
    pi->addProfessionInfo = info;
}

}  // extern "C"
