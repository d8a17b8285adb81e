// The PKCS#12 types (RFC 7292 section 4) for the ASN.1 codec: the
// container, its MAC data, safe bags with the value their type chooses, the
// inner certificate, CRL and secret bags, and the two lists packed into
// PKCS#7 data.
#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "internal/x509_attribute.h"
#include "varnel/bio.h"
#include "varnel/pkcs12.h"

namespace {

namespace a = tamzel::asn1;

// Flags of a [0] wrapper around a complete inner value; the tag number is the separate 0 that
// follows them in each row.
constexpr uint32_t kExplicit0 = ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT;

// Fields are listed in encoding order, here and in the tables below. mac is optional, so it can be
// null in a container that decoded without error.
constexpr auto kPkcs12Fields = a::fields<PKCS12>({
    TAMZEL_ASN1_FIELD(PKCS12, version, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(PKCS12, authsafes, 0, 0, PKCS7_item),
    TAMZEL_ASN1_FIELD(PKCS12, mac, ASN1_FIELD_OPTIONAL, 0, PKCS12_MAC_DATA_item),
});
constexpr ASN1_ITEM_DEF kPkcs12 = a::sequence<PKCS12>("PKCS12", kPkcs12Fields);

// iter may be absent, in which case the standard gives it the value 1.
constexpr auto kMacFields = a::fields<PKCS12_MAC_DATA>({
    TAMZEL_ASN1_FIELD(PKCS12_MAC_DATA, dinfo, 0, 0, X509_SIG_item),
    TAMZEL_ASN1_FIELD(PKCS12_MAC_DATA, salt, 0, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(PKCS12_MAC_DATA, iter, ASN1_FIELD_OPTIONAL, 0, ASN1_INTEGER_item),
});
constexpr ASN1_ITEM_DEF kMac = a::sequence<PKCS12_MAC_DATA>("PKCS12_MAC_DATA", kMacFields);

// CertBag, CRLBag and SecretBag: the value [0] chosen by the type object.
constexpr ASN1_SELECTOR_ROW kBagRows[] = {
    {PKCS12_NID_X509_CERT,
     {kExplicit0, 0, offsetof(PKCS12_BAGS, value.x509cert), "value.x509cert", {&ASN1_OCTET_STRING_item}}},
    {PKCS12_NID_X509_CRL,
     {kExplicit0, 0, offsetof(PKCS12_BAGS, value.x509crl), "value.x509crl", {&ASN1_OCTET_STRING_item}}},
    {PKCS12_NID_SDSI_CERT,
     {kExplicit0, 0, offsetof(PKCS12_BAGS, value.sdsicert), "value.sdsicert", {&ASN1_IA5STRING_item}}},
};
// Takes the value of a type that is not in kBagRows. It is kept as a generic ASN.1 value, so an
// unknown bag still decodes and can be written again.
constexpr ASN1_FIELD_DEF kBagOther = {kExplicit0, 0, offsetof(PKCS12_BAGS, value.other), "value.other",
                                      {&ASN1_ANY_item}};
// The 3 is the number of rows in kBagRows and must change with it. The type offset tells the codec
// which object to compare with the row ids.
constexpr ASN1_SELECTOR_DEF kBagSelector = {0, offsetof(PKCS12_BAGS, type), nullptr, kBagRows, 3, &kBagOther,
                                            nullptr};
const ASN1_SELECTOR_DEF* bag_selector() { return &kBagSelector; }

// type has to come before value, because the codec must know the type before it can choose how to
// read the value.
constexpr auto kBagFields = a::fields<PKCS12_BAGS>({
    TAMZEL_ASN1_FIELD(PKCS12_BAGS, type, 0, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_SELECT_FIELD(PKCS12_BAGS, value, ASN1_FIELD_SELECT_BY_OBJECT, type, bag_selector),
});
constexpr ASN1_ITEM_DEF kBags = a::sequence<PKCS12_BAGS>("PKCS12_BAGS", kBagFields);

// SafeBag: the value [0] chosen by the bag type; a safe-contents bag nests
// a whole bag list (the codec's depth limit bounds the nesting).
constexpr ASN1_SELECTOR_ROW kSafeBagRows[] = {
    {PKCS12_NID_KEY_BAG,
     {kExplicit0, 0, offsetof(PKCS12_SAFEBAG, value.keybag), "value.keybag", {&PKCS8_PRIV_KEY_INFO_item}}},
    {PKCS12_NID_SHROUDED_KEY_BAG,
     {kExplicit0, 0, offsetof(PKCS12_SAFEBAG, value.shkeybag), "value.shkeybag", {&X509_SIG_item}}},
    {PKCS12_NID_CERT_BAG, {kExplicit0, 0, offsetof(PKCS12_SAFEBAG, value.bag), "value.bag", {&PKCS12_BAGS_item}}},
    {PKCS12_NID_CRL_BAG, {kExplicit0, 0, offsetof(PKCS12_SAFEBAG, value.bag), "value.bag", {&PKCS12_BAGS_item}}},
    {PKCS12_NID_SECRET_BAG,
     {kExplicit0, 0, offsetof(PKCS12_SAFEBAG, value.bag), "value.bag", {&PKCS12_BAGS_item}}},
    {PKCS12_NID_SAFE_CONTENTS_BAG,
     {kExplicit0 | ASN1_FIELD_SEQUENCE_OF, 0, offsetof(PKCS12_SAFEBAG, value.safes), "value.safes",
      {&PKCS12_SAFEBAG_item}}},
};
// An unknown bag type also decodes, as a generic value, instead of failing the whole list.
constexpr ASN1_FIELD_DEF kSafeBagOther = {kExplicit0, 0, offsetof(PKCS12_SAFEBAG, value.other), "value.other",
                                          {&ASN1_ANY_item}};
// The 6 is the number of rows in kSafeBagRows. Certificate, CRL and secret bags share the member
// value.bag, whose own type then selects the inner value through kBagSelector.
constexpr ASN1_SELECTOR_DEF kSafeBagSelector = {
    0, offsetof(PKCS12_SAFEBAG, type), nullptr, kSafeBagRows, 6, &kSafeBagOther, nullptr};
const ASN1_SELECTOR_DEF* safebag_selector() { return &kSafeBagSelector; }

// The value is a union selected by type, so code has to check the type before it touches a member,
// as rekey_bags does. attrib is optional and may be null.
constexpr auto kSafeBagFields = a::fields<PKCS12_SAFEBAG>({
    TAMZEL_ASN1_FIELD(PKCS12_SAFEBAG, type, 0, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_SELECT_FIELD(PKCS12_SAFEBAG, value, ASN1_FIELD_SELECT_BY_OBJECT, type, safebag_selector),
    TAMZEL_ASN1_FIELD(PKCS12_SAFEBAG, attrib, ASN1_FIELD_SET_OF | ASN1_FIELD_OPTIONAL, 0, X509_ATTRIBUTE_item),
});
constexpr ASN1_ITEM_DEF kSafeBag = a::sequence<PKCS12_SAFEBAG>("PKCS12_SAFEBAG", kSafeBagFields);

// The offset is 0 because there is no record around the list: the value being coded is the stack
// pointer itself.
constexpr ASN1_FIELD_DEF kSafeBagsField[] = {
    {ASN1_FIELD_SEQUENCE_OF, 0, 0, "PKCS12_SAFEBAGS", {&PKCS12_SAFEBAG_item}}};
// With no record to allocate, the size is 0 and the single field describes everything. This is why
// a VARNEL_PTR_STACK can be handed straight to ASN1_item_pack, and why unpacking returns one.
constexpr ASN1_ITEM_DEF kSafeBags = {ASN1_KIND_PRIMITIVE, -1, kSafeBagsField, 0, nullptr, 0, "PKCS12_SAFEBAGS"};

// The same form for the outer list, whose elements are whole PKCS#7 messages instead of bags.
constexpr ASN1_FIELD_DEF kAuthSafesField[] = {{ASN1_FIELD_SEQUENCE_OF, 0, 0, "PKCS12_AUTHSAFES", {&PKCS7_item}}};
constexpr ASN1_ITEM_DEF kAuthSafes = {ASN1_KIND_PRIMITIVE, -1, kAuthSafesField, 0, nullptr, 0, "PKCS12_AUTHSAFES"};

}  // namespace

TAMZEL_ASN1_ITEM(PKCS12, PKCS12, kPkcs12)
TAMZEL_ASN1_ITEM(PKCS12_MAC_DATA, PKCS12_MAC_DATA, kMac)
TAMZEL_ASN1_ITEM(PKCS12_BAGS, PKCS12_BAGS, kBags)
TAMZEL_ASN1_ITEM(PKCS12_SAFEBAG, PKCS12_SAFEBAG, kSafeBag)

extern "C" {

// The two lists have no C type of their own, so their accessors are written by hand instead of
// with the macro above.
const ASN1_ITEM_DEF* PKCS12_SAFEBAGS_item(void) { return &kSafeBags; }
const ASN1_ITEM_DEF* PKCS12_AUTHSAFES_item(void) { return &kAuthSafes; }

// Reads one encoded container; p12 goes to the decoder as the place for the result and may name an
// existing object.
PKCS12* PKCS12_from_bio(BIO* bp, PKCS12** p12) {
    return reinterpret_cast<PKCS12*>(ASN1_item_decode_bio(&kPkcs12, bp, reinterpret_cast<ASN1_VALUE**>(p12)));
}

// Writes the container as it stands and does not refresh the MAC, so any change to the safes needs
// a new MAC beforehand.
int PKCS12_to_bio(BIO* bp, const PKCS12* p12) {
    return ASN1_item_i2d_bio(&kPkcs12, bp, reinterpret_cast<const ASN1_VALUE*>(p12));
}

}  // extern "C"
