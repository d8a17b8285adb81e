// Signed and unsigned attribute lists of a signer, and the rules on which
// standard attributes may appear in which list and how often.
#include "cms_local.h"

namespace {

using namespace tamzel::cms;

// Checks a signer's two attribute lists against a table of rules and gives callers a matching set
// of accessors for each list. Every rule is applied twice, once to the signed list and once to the
// unsigned one, so an attribute allowed on one side is refused on the other. The accessors come
// from one macro that forwards to the shared list helpers, and the two sets differ only in the
// member they work on. Adding an attribute does not run the rules; the check is a separate call.
constexpr int kSigned = 0x01;
constexpr int kUnsigned = 0x02;
// Bites only in a list the rule allows, and only when that list holds at least one attribute: an
// empty list is not at fault for lacking a content type.
constexpr int kRequired = 0x10;
// Limits how many attributes of the type the list holds, while kOneValue limits the values inside
// one attribute. Two signing times with one value each break the first; a single signing time with
// two values breaks the second.
constexpr int kOnlyOne = 0x20;
constexpr int kOneValue = 0x40;

struct CMS_ATTR_RULE {
    int nid;
    int flags;
};
// A type without a row here passes unchecked in both lists. Countersignatures carry neither limit,
// so several may stand in the unsigned list, but an attribute without a value still fails.
constexpr CMS_ATTR_RULE kRules[] = {
    {kNidContentType, kSigned | kRequired | kOnlyOne | kOneValue},
    {kNidMessageDigest, kSigned | kRequired | kOnlyOne | kOneValue},
    {kNidSigningTime, kSigned | kOnlyOne | kOneValue},
    {kNidCountersignature, kUnsigned},
    {kNidSigningCertificate, kSigned | kOnlyOne | kOneValue},
    {kNidSigningCertificateV2, kSigned | kOnlyOne | kOneValue},
    {kNidReceiptRequest, kSigned | kOnlyOne | kOneValue},
};

// Judges one rule against one list, where which names the side the list is on. A signing time in
// the unsigned list fails at once, because its flags lack kUnsigned. A signed list holding a
// signing time but no content type fails at the last return, when the content-type rule is tried.
bool cms_attr_rule_check(const CMS_ATTR_RULE& r, int which, const VARNEL_PTR_STACK* list) {
    const int idx = X509at_find_by_NID(list, r.nid, -1);
    X509_ATTRIBUTE* attr = idx >= 0 ? X509at_entry_at(list, idx) : nullptr;
    if (attr != nullptr) {
        if (!(r.flags & which))
            return false;
        // The search resumes after idx, so a hit means a second attribute of the same type.
        if ((r.flags & kOnlyOne) && X509at_find_by_NID(list, r.nid, idx) >= 0)
            return false;
        const int values = X509_ATTRIBUTE_value_count(attr);
        return (r.flags & kOneValue) ? values == 1 : values > 0;
    }
    // Reached when the attribute is absent, which is wrong only if all three conditions hold: the
    // list has entries, the attribute is required, and it belongs on this side.
    return !(X509at_count(list) > 0 && (r.flags & kRequired) && (r.flags & which));
}

// Turns the list pointer that the adding helpers return into a success test, null meaning failure.
bool added(VARNEL_PTR_STACK* list) { return list != nullptr; }

}  // namespace

extern "C" {

// Stops at the first broken rule and raises the same error whichever rule or list it was. A signer
// with two empty lists passes.
int varl_cms_si_check_attributes(const CMS_SignerInfo* si) {
    for (const CMS_ATTR_RULE& r : kRules) {
        if (!cms_attr_rule_check(r, kSigned, si->signedAttrs) || !cms_attr_rule_check(r, kUnsigned, si->unsignedAttrs)) {
            CMS_FAIL(CMS_R_ATTRIBUTE_ERROR);
            return 0;
        }
    }
    return 1;
}

// The adding functions pass the address of the member, so that the helper can store a list where
// there was none; the others pass the list itself. An attribute taken out by remove_at is no
// longer in the list, and the caller has to release it.
#define CMS_ATTR_LIST(form, member)                                                                               \
    int CMS_##form##_attr_count(const CMS_SignerInfo* si) { return X509at_count(si->member); }                   \
    int CMS_##form##_attr_find_by_NID(const CMS_SignerInfo* si, int nid, int lastpos) {                          \
        return X509at_find_by_NID(si->member, nid, lastpos);                                                     \
    }                                                                                                             \
    int CMS_##form##_attr_find_by_OBJ(const CMS_SignerInfo* si, const ASN1_OBJECT* obj, int lastpos) {           \
        return X509at_find_by_OBJ(si->member, obj, lastpos);                                                     \
    }                                                                                                             \
    X509_ATTRIBUTE* CMS_##form##_attr_at(const CMS_SignerInfo* si, int loc) {                                   \
        return X509at_entry_at(si->member, loc);                                                                 \
    }                                                                                                             \
    X509_ATTRIBUTE* CMS_##form##_attr_remove_at(CMS_SignerInfo* si, int loc) {                                  \
        return X509at_remove_at(si->member, loc);                                                                \
    }                                                                                                             \
    int CMS_##form##_attr_add1(CMS_SignerInfo* si, const X509_ATTRIBUTE* attr) {                                \
        return added(X509at_add1_attr(&si->member, attr)) ? 1 : 0;                                               \
    }                                                                                                             \
    int CMS_##form##_attr_add1_by_OBJ(CMS_SignerInfo* si, const ASN1_OBJECT* obj, int type, const void* bytes,   \
                                      int len) {                                                                  \
        return added(X509at_add1_attr_from_OBJ(&si->member, obj, type,                                           \
                                               static_cast<const unsigned char*>(bytes), len))                  \
                   ? 1                                                                                            \
                   : 0;                                                                                           \
    }                                                                                                             \
    int CMS_##form##_attr_add1_by_NID(CMS_SignerInfo* si, int nid, int type, const void* bytes, int len) {      \
        return added(X509at_add1_attr_from_NID(&si->member, nid, type, static_cast<const unsigned char*>(bytes), \
                                               len))                                                              \
                   ? 1                                                                                            \
                   : 0;                                                                                           \
    }                                                                                                             \
    int CMS_##form##_attr_add1_by_txt(CMS_SignerInfo* si, const char* attrname, int type, const void* bytes,     \
                                      int len) {                                                                  \
        return added(X509at_add1_attr_from_txt(&si->member, attrname, type,                                      \
                                               static_cast<const unsigned char*>(bytes), len))                  \
                   ? 1                                                                                            \
                   : 0;                                                                                           \
    }                                                                                                             \
    void* CMS_##form##_attr_value_by_OBJ(const CMS_SignerInfo* si, const ASN1_OBJECT* oid, int lastpos,          \
                                         int type) {                                                              \
        return X509at_data_by_OBJ(si->member, oid, lastpos, type);                                               \
    }

// Here form becomes part of each name, so this line yields CMS_signed_attr_count and its siblings,
// working on si->signedAttrs.
CMS_ATTR_LIST(signed, signedAttrs)
CMS_ATTR_LIST(unsigned, unsignedAttrs)
#undef CMS_ATTR_LIST

}  // extern "C"
