// Certificate request message types (RFC 4211) for the ASN.1 codec, with
// the typed decode, encode, create, release and copy operations of each.
#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "internal/crmf_impl.h"
#include "internal/x509_attribute.h"

namespace {

namespace a = tamzel::asn1;

// Describes the certificate request messages as constant tables for the ASN.1 codec, in place of
// hand-written parsers. A field row gives a member of the C record, its tagging flags, its tag
// number and the item for its content; a::sequence or a::choice binds the rows to the record.
// Items refer to one another by their _item names, which lets a request hold attributes that hold
// a request again. The macro lines near the end export the tables, and crmf_lib.cc works on the
// records. Row order within a sequence is encoding order, so it is part of the wire format.
constexpr uint32_t kOpt = ASN1_FIELD_OPTIONAL;
constexpr uint32_t kSeqOf = ASN1_FIELD_SEQUENCE_OF;
// Implicit tagging replaces the content's own tag: [1] over the INTEGER 5 gives 81 01 05 instead
// of 02 01 05.
constexpr uint32_t kImp = ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT;
constexpr uint32_t kImpOpt = kImp | kOpt;
// Explicit tagging wraps the content and keeps its own tag inside. A CHOICE needs this, because
// its inner tag tells which alternative follows and would be lost under an implicit one.
constexpr uint32_t kExp = ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT;
constexpr uint32_t kExpOpt = kExp | kOpt;

// A record whose only field is a list: the item of a SEQUENCE OF.
struct List {
    VARNEL_PTR_STACK* entries;
};

// The times are explicit because the inner tag separates UTCTime from GeneralizedTime. A UTCTime
// notBefore of 13 characters starts A0 0F 17 0D: 13 bytes plus their 2-byte header make 15.
constexpr auto kValidityFields = a::fields<VARL_CRMF_OPTIONALVALIDITY>({
    TAMZEL_ASN1_FIELD(VARL_CRMF_OPTIONALVALIDITY, notBefore, kExpOpt, 0, ASN1_TIME_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_OPTIONALVALIDITY, notAfter, kExpOpt, 1, ASN1_TIME_item),
});
constexpr ASN1_ITEM_DEF kValidity =
    a::sequence<VARL_CRMF_OPTIONALVALIDITY>("VARL_CRMF_OPTIONALVALIDITY", kValidityFields);

// Every member is optional, so the tag alone tells a decoder which one it has, and readers must
// expect null members. issuer and subject are explicit because a Name is a CHOICE. The list of
// extensions is implicit, so it starts with A9 in place of the usual 30.
constexpr auto kTemplateFields = a::fields<VARL_CRMF_CERTTEMPLATE>({
    TAMZEL_ASN1_FIELD(VARL_CRMF_CERTTEMPLATE, version, kImpOpt, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_CERTTEMPLATE, serialNumber, kImpOpt, 1, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_CERTTEMPLATE, signingAlg, kImpOpt, 2, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_CERTTEMPLATE, issuer, kExpOpt, 3, X509_NAME_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_CERTTEMPLATE, validity, kImpOpt, 4, VARL_CRMF_OPTIONALVALIDITY_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_CERTTEMPLATE, subject, kExpOpt, 5, X509_NAME_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_CERTTEMPLATE, publicKey, kImpOpt, 6, X509_PUBKEY_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_CERTTEMPLATE, issuerUID, kImpOpt, 7, ASN1_BIT_STRING_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_CERTTEMPLATE, subjectUID, kImpOpt, 8, ASN1_BIT_STRING_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_CERTTEMPLATE, extensions, kImpOpt | kSeqOf, 9, X509_EXTENSION_item),
});
constexpr ASN1_ITEM_DEF kTemplate = a::sequence<VARL_CRMF_CERTTEMPLATE>("VARL_CRMF_CERTTEMPLATE", kTemplateFields);

constexpr auto kCertIdFields = a::fields<VARL_CRMF_CERTID>({
    TAMZEL_ASN1_FIELD(VARL_CRMF_CERTID, issuer, 0, 0, GENERAL_NAME_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_CERTID, serialNumber, 0, 0, ASN1_INTEGER_item),
});
constexpr ASN1_ITEM_DEF kCertId = a::sequence<VARL_CRMF_CERTID>("VARL_CRMF_CERTID", kCertIdFields);

constexpr auto kSinglePubFields = a::fields<VARL_CRMF_SINGLEPUBINFO>({
    TAMZEL_ASN1_FIELD(VARL_CRMF_SINGLEPUBINFO, pubMethod, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_SINGLEPUBINFO, pubLocation, 0, 0, GENERAL_NAME_item),
});
constexpr ASN1_ITEM_DEF kSinglePub = a::sequence<VARL_CRMF_SINGLEPUBINFO>("VARL_CRMF_SINGLEPUBINFO", kSinglePubFields);

// An action alone is a complete value; the list appears with the first push in crmf_lib.cc.
constexpr auto kPubInfoFields = a::fields<VARL_CRMF_PKIPUBLICATIONINFO>({
    TAMZEL_ASN1_FIELD(VARL_CRMF_PKIPUBLICATIONINFO, action, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_PKIPUBLICATIONINFO, pubInfos, kSeqOf | kOpt, 0, VARL_CRMF_SINGLEPUBINFO_item),
});
constexpr ASN1_ITEM_DEF kPubInfo =
    a::sequence<VARL_CRMF_PKIPUBLICATIONINFO>("VARL_CRMF_PKIPUBLICATIONINFO", kPubInfoFields);

// The value of a control or of registration information, by its object.
using Atav = VARL_CRMF_ATTRIBUTETYPEANDVALUE;
const ASN1_SELECTOR_DEF* atav_selector();
// Pairs an object with the type of its value. The rows share the offset of the one value member,
// so a single pointer is stored whatever the type, and the object decides how it is handled. A
// changed row must still match the casts in crmf_lib.cc, which reads regToken, for one, back as a
// UTF8String.
constexpr ASN1_SELECTOR_ROW kAtavRows[] = {
    {NID_id_regCtrl_regToken, {0, 0, offsetof(Atav, value), "value.regToken", {&ASN1_UTF8STRING_item}}},
    {NID_id_regCtrl_authenticator, {0, 0, offsetof(Atav, value), "value.authenticator", {&ASN1_UTF8STRING_item}}},
    {NID_id_regCtrl_pkiPublicationInfo,
     {0, 0, offsetof(Atav, value), "value.pkiPublicationInfo", {&VARL_CRMF_PKIPUBLICATIONINFO_item}}},
    {NID_id_regCtrl_oldCertID, {0, 0, offsetof(Atav, value), "value.oldCertID", {&VARL_CRMF_CERTID_item}}},
    {NID_id_regCtrl_protocolEncrKey,
     {0, 0, offsetof(Atav, value), "value.protocolEncrKey", {&X509_PUBKEY_item}}},
    {NID_id_regInfo_utf8Pairs, {0, 0, offsetof(Atav, value), "value.utf8Pairs", {&ASN1_UTF8STRING_item}}},
    {NID_id_regInfo_certReq, {0, 0, offsetof(Atav, value), "value.certReq", {&VARL_CRMF_CERTREQUEST_item}}},
};
// An object without a row falls back to ANY, so an attribute of an unknown kind is decoded and not
// rejected for its object.
constexpr ASN1_FIELD_DEF kAtavOther = {kOpt, 0, offsetof(Atav, value), "value.other", {&ASN1_ANY_item}};
constexpr ASN1_SELECTOR_DEF kAtavSelector = {
    0, offsetof(Atav, type), nullptr, kAtavRows, sizeof kAtavRows / sizeof kAtavRows[0], &kAtavOther, nullptr};
const ASN1_SELECTOR_DEF* atav_selector() { return &kAtavSelector; }

// type must stand before value, because the selector needs the decoded object to choose the item
// for the value.
constexpr auto kAtavFields = a::fields<Atav>({
    TAMZEL_ASN1_FIELD(Atav, type, 0, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_SELECT_FIELD(Atav, value, ASN1_FIELD_SELECT_BY_OBJECT, type, atav_selector),
});
constexpr ASN1_ITEM_DEF kAtav = a::sequence<Atav>("VARL_CRMF_ATTRIBUTETYPEANDVALUE", kAtavFields);

// The template and the controls list both start with tag 30. They cannot be confused, because the
// template is mandatory and comes first, so a second 30 is the list.
constexpr auto kCertReqFields = a::fields<VARL_CRMF_CERTREQUEST>({
    TAMZEL_ASN1_FIELD(VARL_CRMF_CERTREQUEST, certReqId, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_CERTREQUEST, certTemplate, 0, 0, VARL_CRMF_CERTTEMPLATE_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_CERTREQUEST, controls, kSeqOf | kOpt, 0, VARL_CRMF_ATTRIBUTETYPEANDVALUE_item),
});
constexpr ASN1_ITEM_DEF kCertReq = a::sequence<VARL_CRMF_CERTREQUEST>("VARL_CRMF_CERTREQUEST", kCertReqFields);

constexpr auto kPkMacFields = a::fields<VARL_CRMF_PKMACVALUE>({
    TAMZEL_ASN1_FIELD(VARL_CRMF_PKMACVALUE, algId, 0, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_PKMACVALUE, value, 0, 0, ASN1_BIT_STRING_item),
});
constexpr ASN1_ITEM_DEF kPkMac = a::sequence<VARL_CRMF_PKMACVALUE>("VARL_CRMF_PKMACVALUE", kPkMacFields);

using AuthInfo = VARL_CRMF_POPOSIGNINGKEYINPUT_AUTHINFO;
// The explicit tag on sender keeps the inner tag of the GeneralName and also separates the
// alternatives: A0 means sender, a bare 30 means publicKeyMAC.
constexpr auto kAuthInfoAlts = a::alternatives<AuthInfo>({
    TAMZEL_ASN1_FIELD(AuthInfo, value.sender, kExp, 0, GENERAL_NAME_item),
    TAMZEL_ASN1_FIELD(AuthInfo, value.publicKeyMAC, 0, 0, VARL_CRMF_PKMACVALUE_item),
});
// The type member records which alternative the union holds, so code must test it before reading
// value.
constexpr ASN1_ITEM_DEF kAuthInfo = a::choice<AuthInfo>("VARL_CRMF_POPOSIGNINGKEYINPUT_AUTHINFO",
                                                        static_cast<int32_t>(offsetof(AuthInfo, type)), kAuthInfoAlts);

constexpr auto kSkInputFields = a::fields<VARL_CRMF_POPOSIGNINGKEYINPUT>({
    TAMZEL_ASN1_FIELD(VARL_CRMF_POPOSIGNINGKEYINPUT, authInfo, 0, 0, VARL_CRMF_POPOSIGNINGKEYINPUT_AUTHINFO_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_POPOSIGNINGKEYINPUT, publicKey, 0, 0, X509_PUBKEY_item),
});
constexpr ASN1_ITEM_DEF kSkInput =
    a::sequence<VARL_CRMF_POPOSIGNINGKEYINPUT>("VARL_CRMF_POPOSIGNINGKEYINPUT", kSkInputFields);

// poposkInput may be missing; its A0 header cannot be mistaken for the 30 of the algorithm that
// follows.
constexpr auto kSigningKeyFields = a::fields<VARL_CRMF_POPOSIGNINGKEY>({
    TAMZEL_ASN1_FIELD(VARL_CRMF_POPOSIGNINGKEY, poposkInput, kImpOpt, 0, VARL_CRMF_POPOSIGNINGKEYINPUT_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_POPOSIGNINGKEY, algorithmIdentifier, 0, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_POPOSIGNINGKEY, signature, 0, 0, ASN1_BIT_STRING_item),
});
constexpr ASN1_ITEM_DEF kSigningKey =
    a::sequence<VARL_CRMF_POPOSIGNINGKEY>("VARL_CRMF_POPOSIGNINGKEY", kSigningKeyFields);

// An enveloped-data encryptedKey is not supported: [4] holds only a NULL.
constexpr auto kPrivKeyAlts = a::alternatives<VARL_CRMF_POPOPRIVKEY>({
    TAMZEL_ASN1_FIELD(VARL_CRMF_POPOPRIVKEY, value.thisMessage, kImp, 0, ASN1_BIT_STRING_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_POPOPRIVKEY, value.subsequentMessage, kImp, 1, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_POPOPRIVKEY, value.dhMAC, kImp, 2, ASN1_BIT_STRING_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_POPOPRIVKEY, value.agreeMAC, kImp, 3, VARL_CRMF_PKMACVALUE_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_POPOPRIVKEY, value.encryptedKey, kImp, 4, ASN1_NULL_item),
});
// The alternatives need the context tags 0 to 4, since thisMessage and dhMAC are both BIT STRINGs
// and would look alike without them.
constexpr ASN1_ITEM_DEF kPrivKey = a::choice<VARL_CRMF_POPOPRIVKEY>(
    "VARL_CRMF_POPOPRIVKEY", static_cast<int32_t>(offsetof(VARL_CRMF_POPOPRIVKEY, type)), kPrivKeyAlts);

// Both key alternatives have the same CHOICE type, so they are explicit and only the outer tag
// separates them. A keyEncipherment with subsequentMessage 0 is A2 03 81 01 00: tag 2 outside,
// implicit tag 1 over the INTEGER inside.
constexpr auto kPopoAlts = a::alternatives<VARL_CRMF_POPO>({
    TAMZEL_ASN1_FIELD(VARL_CRMF_POPO, value.raVerified, kImp, 0, ASN1_NULL_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_POPO, value.signature, kImp, 1, VARL_CRMF_POPOSIGNINGKEY_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_POPO, value.keyEncipherment, kExp, 2, VARL_CRMF_POPOPRIVKEY_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_POPO, value.keyAgreement, kExp, 3, VARL_CRMF_POPOPRIVKEY_item),
});
constexpr ASN1_ITEM_DEF kPopo =
    a::choice<VARL_CRMF_POPO>("VARL_CRMF_POPO", static_cast<int32_t>(offsetof(VARL_CRMF_POPO, type)), kPopoAlts);

// popo and regInfo can each be absent and have no tag in their rows. They stay distinct because
// the popo alternatives all start with a context tag, such as A1 for a signature, while regInfo
// starts with 30.
constexpr auto kMsgFields = a::fields<VARL_CRMF_MSG>({
    TAMZEL_ASN1_FIELD(VARL_CRMF_MSG, certReq, 0, 0, VARL_CRMF_CERTREQUEST_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_MSG, popo, kOpt, 0, VARL_CRMF_POPO_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_MSG, regInfo, kSeqOf | kOpt, 0, VARL_CRMF_ATTRIBUTETYPEANDVALUE_item),
});
constexpr ASN1_ITEM_DEF kMsg = a::sequence<VARL_CRMF_MSG>("VARL_CRMF_MSG", kMsgFields);

constexpr auto kMsgsFields = a::fields<List>({TAMZEL_ASN1_FIELD(List, entries, kSeqOf, 0, VARL_CRMF_MSG_item)});
// The wrapper adds no header of its own: two messages encode as one outer 30 holding two inner
// ones, not as a record around a list.
constexpr ASN1_ITEM_DEF kMsgs = a::wrapper("VARL_CRMF_MSGS", kMsgsFields);

// owf and mac have the same type, so only their position separates them. Swapping the rows would
// still compile and decode, but would exchange the two algorithms.
constexpr auto kPbmFields = a::fields<VARL_CRMF_PBMPARAMETER>({
    TAMZEL_ASN1_FIELD(VARL_CRMF_PBMPARAMETER, salt, 0, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_PBMPARAMETER, owf, 0, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_PBMPARAMETER, iterationCount, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_PBMPARAMETER, mac, 0, 0, X509_ALGOR_item),
});
constexpr ASN1_ITEM_DEF kPbm = a::sequence<VARL_CRMF_PBMPARAMETER>("VARL_CRMF_PBMPARAMETER", kPbmFields);

// Three optional members are algorithm identifiers in different roles, told apart by nothing but
// tags 0, 1 and 3. Only encValue is mandatory.
constexpr auto kEncValueFields = a::fields<VARL_CRMF_ENCRYPTEDVALUE>({
    TAMZEL_ASN1_FIELD(VARL_CRMF_ENCRYPTEDVALUE, intendedAlg, kImpOpt, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_ENCRYPTEDVALUE, symmAlg, kImpOpt, 1, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_ENCRYPTEDVALUE, encSymmKey, kImpOpt, 2, ASN1_BIT_STRING_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_ENCRYPTEDVALUE, keyAlg, kImpOpt, 3, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_ENCRYPTEDVALUE, valueHint, kImpOpt, 4, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_ENCRYPTEDVALUE, encValue, 0, 0, ASN1_BIT_STRING_item),
});
constexpr ASN1_ITEM_DEF kEncValue =
    a::sequence<VARL_CRMF_ENCRYPTEDVALUE>("VARL_CRMF_ENCRYPTEDVALUE", kEncValueFields);

// The attributes are a SET OF under an implicit tag, so the field starts with A0 where a plain set
// starts with 31. DER sorts the members of a set, so list order need not survive encoding.
constexpr auto kPrivInfoFields = a::fields<VARL_CRMF_PRIVATEKEYINFO>({
    TAMZEL_ASN1_FIELD(VARL_CRMF_PRIVATEKEYINFO, version, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_PRIVATEKEYINFO, privateKeyAlgorithm, 0, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_PRIVATEKEYINFO, privateKey, 0, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_PRIVATEKEYINFO, attributes, kImpOpt | ASN1_FIELD_SET_OF, 0, X509_ATTRIBUTE_item),
});
constexpr ASN1_ITEM_DEF kPrivInfo =
    a::sequence<VARL_CRMF_PRIVATEKEYINFO>("VARL_CRMF_PRIVATEKEYINFO", kPrivInfoFields);

using Identifier = VARL_CRMF_ENCKEYWITHID_IDENTIFIER;
// No tags are needed: a UTF8String starts with 0C, a GeneralName with a context tag.
constexpr auto kIdentifierAlts = a::alternatives<Identifier>({
    TAMZEL_ASN1_FIELD(Identifier, value.string, 0, 0, ASN1_UTF8STRING_item),
    TAMZEL_ASN1_FIELD(Identifier, value.generalName, 0, 0, GENERAL_NAME_item),
});
constexpr ASN1_ITEM_DEF kIdentifier = a::choice<Identifier>(
    "VARL_CRMF_ENCKEYWITHID_IDENTIFIER", static_cast<int32_t>(offsetof(Identifier, type)), kIdentifierAlts);

constexpr auto kEncKeyFields = a::fields<VARL_CRMF_ENCKEYWITHID>({
    TAMZEL_ASN1_FIELD(VARL_CRMF_ENCKEYWITHID, privateKey, 0, 0, VARL_CRMF_PRIVATEKEYINFO_item),
    TAMZEL_ASN1_FIELD(VARL_CRMF_ENCKEYWITHID, identifier, kOpt, 0, VARL_CRMF_ENCKEYWITHID_IDENTIFIER_item),
});
constexpr ASN1_ITEM_DEF kEncKey = a::sequence<VARL_CRMF_ENCKEYWITHID>("VARL_CRMF_ENCKEYWITHID", kEncKeyFields);

}  // namespace

// Exports each table with its typed functions, such as the VARL_CRMF_CERTID_create that
// crmf_lib.cc calls. The tables themselves sit in an unnamed namespace, so a new type needs a line
// here before other files or rows can use its _item name.
TAMZEL_ASN1_TYPED_ITEM(VARL_CRMF_OPTIONALVALIDITY, kValidity)
TAMZEL_ASN1_TYPED_ITEM(VARL_CRMF_CERTTEMPLATE, kTemplate)
TAMZEL_ASN1_TYPED_ITEM(VARL_CRMF_CERTID, kCertId)
TAMZEL_ASN1_TYPED_ITEM(VARL_CRMF_SINGLEPUBINFO, kSinglePub)
TAMZEL_ASN1_TYPED_ITEM(VARL_CRMF_PKIPUBLICATIONINFO, kPubInfo)
TAMZEL_ASN1_TYPED_ITEM(VARL_CRMF_ATTRIBUTETYPEANDVALUE, kAtav)
TAMZEL_ASN1_TYPED_ITEM(VARL_CRMF_CERTREQUEST, kCertReq)
TAMZEL_ASN1_TYPED_ITEM(VARL_CRMF_PKMACVALUE, kPkMac)
TAMZEL_ASN1_TYPED_ITEM(VARL_CRMF_POPOSIGNINGKEYINPUT_AUTHINFO, kAuthInfo)
TAMZEL_ASN1_TYPED_ITEM(VARL_CRMF_POPOSIGNINGKEYINPUT, kSkInput)
TAMZEL_ASN1_TYPED_ITEM(VARL_CRMF_POPOSIGNINGKEY, kSigningKey)
TAMZEL_ASN1_TYPED_ITEM(VARL_CRMF_POPOPRIVKEY, kPrivKey)
TAMZEL_ASN1_TYPED_ITEM(VARL_CRMF_POPO, kPopo)
TAMZEL_ASN1_TYPED_ITEM(VARL_CRMF_MSG, kMsg)
TAMZEL_ASN1_TYPED_ITEM(VARL_CRMF_MSGS, kMsgs)
TAMZEL_ASN1_TYPED_ITEM(VARL_CRMF_PBMPARAMETER, kPbm)
TAMZEL_ASN1_TYPED_ITEM(VARL_CRMF_ENCRYPTEDVALUE, kEncValue)
TAMZEL_ASN1_TYPED_ITEM(VARL_CRMF_PRIVATEKEYINFO, kPrivInfo)
TAMZEL_ASN1_TYPED_ITEM(VARL_CRMF_ENCKEYWITHID_IDENTIFIER, kIdentifier)
TAMZEL_ASN1_TYPED_ITEM(VARL_CRMF_ENCKEYWITHID, kEncKey)

extern "C" {

// Copies by way of the item description, so a field added to a table is copied with no change
// here. The cast hides a mismatch: the table passed must be the one for the returned type.
VARL_CRMF_MSG* VARL_CRMF_MSG_dup(const VARL_CRMF_MSG* a) { return static_cast<VARL_CRMF_MSG*>(ASN1_item_dup(&kMsg, a)); }
VARL_CRMF_CERTID* VARL_CRMF_CERTID_dup(const VARL_CRMF_CERTID* a) {
    return static_cast<VARL_CRMF_CERTID*>(ASN1_item_dup(&kCertId, a));
}
VARL_CRMF_PKIPUBLICATIONINFO* VARL_CRMF_PKIPUBLICATIONINFO_dup(const VARL_CRMF_PKIPUBLICATIONINFO* a) {
    return static_cast<VARL_CRMF_PKIPUBLICATIONINFO*>(ASN1_item_dup(&kPubInfo, a));
}
VARL_CRMF_ATTRIBUTETYPEANDVALUE* VARL_CRMF_ATTRIBUTETYPEANDVALUE_dup(const VARL_CRMF_ATTRIBUTETYPEANDVALUE* a) {
    return static_cast<VARL_CRMF_ATTRIBUTETYPEANDVALUE*>(ASN1_item_dup(&kAtav, a));
}
VARL_CRMF_CERTREQUEST* VARL_CRMF_CERTREQUEST_dup(const VARL_CRMF_CERTREQUEST* a) {
    return static_cast<VARL_CRMF_CERTREQUEST*>(ASN1_item_dup(&kCertReq, a));
}

}  // extern "C"
