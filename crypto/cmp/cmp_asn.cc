// CMP message types (RFC 4210 5, with the general-information types of RFC
// 9480) for the ASN.1 codec; the library context a message is bound to;
// the small operations on InfoTypeAndValue.
#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "internal/cmp_impl.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/stack.h"

namespace {

namespace a = tamzel::asn1;

constexpr uint32_t kOpt = ASN1_FIELD_OPTIONAL;
constexpr uint32_t kSeqOf = ASN1_FIELD_SEQUENCE_OF;
// Explicit, context-specific tagging; the tag number is given in each field's own row.
constexpr uint32_t kExp = ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT;
constexpr uint32_t kExpOpt = kExp | kOpt;

// A record whose only field is a list or a value: the item of a SEQUENCE
// OF, or of a type that is another type under its own name.
struct List {
    // The element type is not recorded here: the item named in the field row decides how the
    // entries are read, written and released.
    VARNEL_PTR_STACK* entries;
};
// Gives PKISTATUS a one-field record to describe, as List does for the lists.
struct Integer {
    ASN1_INTEGER* status;
};

// Makes two constants, the one-row field table and the item over it. The wrapper adds no SEQUENCE
// of its own, so the encoding is just the SEQUENCE OF.
#define TAMZEL_CMP_LIST(var, name, item)                                                                   \
    constexpr auto var##Fields = a::fields<List>({TAMZEL_ASN1_FIELD(List, entries, kSeqOf, 0, item)}); \
    constexpr ASN1_ITEM_DEF var = a::wrapper(name, var##Fields);

// InfoTypeAndValue: the value by the object of infoType, absent allowed.
using Itav = VARL_CMP_ITAV;
const ASN1_SELECTOR_DEF* itav_selector();
// Each row writes to the same place, the offset of infoValue, because one value is held at a time.
// The member argument only goes into the field's name string.
#define TAMZEL_CMP_ITAV_ROW(nid, member, flags, item) \
    {nid, {(flags), 0, offsetof(Itav, infoValue), "infoValue." #member, {&item}}}
// The object in infoType picks the row. Rows with kSeqOf hold a stack in infoValue and the others
// a single object, so code reading the value must go by the type. Items are named through accessor
// functions, not table addresses, which lets a row refer to an item defined further down:
// origPKIMessage uses VARL_CMP_MSG_item, although a message in turn holds InfoTypeAndValue entries
// in its header.
constexpr ASN1_SELECTOR_ROW kItavRows[] = {
    TAMZEL_CMP_ITAV_ROW(NID_id_it_caProtEncCert, caProtEncCert, kOpt, X509_item),
    TAMZEL_CMP_ITAV_ROW(NID_id_it_signKeyPairTypes, signKeyPairTypes, kSeqOf | kOpt, X509_ALGOR_item),
    TAMZEL_CMP_ITAV_ROW(NID_id_it_encKeyPairTypes, encKeyPairTypes, kSeqOf | kOpt, X509_ALGOR_item),
    TAMZEL_CMP_ITAV_ROW(NID_id_it_preferredSymmAlg, preferredSymmAlg, kOpt, X509_ALGOR_item),
    TAMZEL_CMP_ITAV_ROW(NID_id_it_caKeyUpdateInfo, caKeyUpdateInfo, kOpt, VARL_CMP_CAKEYUPDANNCONTENT_item),
    TAMZEL_CMP_ITAV_ROW(NID_id_it_currentCRL, currentCRL, kOpt, X509_CRL_item),
    TAMZEL_CMP_ITAV_ROW(NID_id_it_unsupportedOIDs, unsupportedOIDs, kSeqOf | kOpt, ASN1_OBJECT_item),
    TAMZEL_CMP_ITAV_ROW(NID_id_it_keyPairParamReq, keyPairParamReq, kOpt, ASN1_OBJECT_item),
    TAMZEL_CMP_ITAV_ROW(NID_id_it_keyPairParamRep, keyPairParamRep, kOpt, X509_ALGOR_item),
    TAMZEL_CMP_ITAV_ROW(NID_id_it_revPassphrase, revPassphrase, kOpt, VARL_CRMF_ENCRYPTEDVALUE_item),
    TAMZEL_CMP_ITAV_ROW(NID_id_it_implicitConfirm, implicitConfirm, kOpt, ASN1_NULL_item),
    TAMZEL_CMP_ITAV_ROW(NID_id_it_confirmWaitTime, confirmWaitTime, kOpt, ASN1_GENERALIZEDTIME_item),
    TAMZEL_CMP_ITAV_ROW(NID_id_it_origPKIMessage, origPKIMessage, kSeqOf | kOpt, VARL_CMP_MSG_item),
    TAMZEL_CMP_ITAV_ROW(NID_id_it_suppLangTags, suppLangTagsValue, kSeqOf | kOpt, ASN1_UTF8STRING_item),
};
#undef TAMZEL_CMP_ITAV_ROW
// An object without a row above falls back to this one, so an unknown information type is carried
// as ASN1_ANY. Adding a row for such a type changes what infoValue points to for its readers.
constexpr ASN1_FIELD_DEF kItavOther = {kOpt, 0, offsetof(Itav, infoValue), "infoValue.other", {&ASN1_ANY_item}};
constexpr ASN1_SELECTOR_DEF kItavSelector = {
    0, offsetof(Itav, infoType), nullptr, kItavRows, sizeof kItavRows / sizeof kItavRows[0], &kItavOther, nullptr};
const ASN1_SELECTOR_DEF* itav_selector() { return &kItavSelector; }

// infoType has to stay ahead of infoValue, since the selector needs the object before it can tell
// how to read the value.
constexpr auto kItavFields = a::fields<Itav>({
    TAMZEL_ASN1_FIELD(Itav, infoType, 0, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_SELECT_FIELD(Itav, infoValue, ASN1_FIELD_SELECT_BY_OBJECT, infoType, itav_selector),
});
constexpr ASN1_ITEM_DEF kItav = a::sequence<Itav>("VARL_CMP_ITAV", kItavFields);
// The request and reply contents have the same shape; separate items keep their type names apart.
TAMZEL_CMP_LIST(kGenMsg, "VARL_CMP_GENMSGCONTENT", VARL_CMP_ITAV_item)
TAMZEL_CMP_LIST(kGenRep, "VARL_CMP_GENREPCONTENT", VARL_CMP_ITAV_item)

// PKIStatus is an INTEGER of its own name.
constexpr auto kStatusFields = a::fields<Integer>({TAMZEL_ASN1_FIELD(Integer, status, 0, 0, ASN1_INTEGER_item)});
// A wrapper and not a sequence, so a status is encoded as a bare INTEGER with nothing around it.
constexpr ASN1_ITEM_DEF kStatus = a::wrapper("VARL_CMP_PKISTATUS", kStatusFields);

// The two optional fields need no context tags: a SEQUENCE OF and a BIT STRING already differ in
// their universal tags, so a missing statusString is not confused with failInfo.
constexpr auto kPkisiFields = a::fields<VARL_CMP_PKISI>({
    TAMZEL_ASN1_FIELD(VARL_CMP_PKISI, status, 0, 0, VARL_CMP_PKISTATUS_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_PKISI, statusString, kSeqOf | kOpt, 0, ASN1_UTF8STRING_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_PKISI, failInfo, kOpt, 0, ASN1_BIT_STRING_item),
});
constexpr ASN1_ITEM_DEF kPkisi = a::sequence<VARL_CMP_PKISI>("VARL_CMP_PKISI", kPkisiFields);

// The tag alone tells the alternatives apart: [0] for a plain certificate, [1] for an encrypted
// one.
constexpr auto kCertOrEncAlts = a::alternatives<VARL_CMP_CERTORENCCERT>({
    TAMZEL_ASN1_FIELD(VARL_CMP_CERTORENCCERT, value.certificate, kExp, 0, X509_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_CERTORENCCERT, value.encryptedCert, kExp, 1, VARL_CRMF_ENCRYPTEDVALUE_item),
});
// The type member records which alternative is present, so it must be looked at before value is
// used, and set along with value when one is built by hand.
constexpr ASN1_ITEM_DEF kCertOrEnc = a::choice<VARL_CMP_CERTORENCCERT>(
    "VARL_CMP_CERTORENCCERT", static_cast<int32_t>(offsetof(VARL_CMP_CERTORENCCERT, type)), kCertOrEncAlts);

// Both trailing fields are optional, and their tags say which is there: with privateKey absent,
// [1] is still read as publicationInfo.
constexpr auto kKeyPairFields = a::fields<VARL_CMP_CERTIFIEDKEYPAIR>({
    TAMZEL_ASN1_FIELD(VARL_CMP_CERTIFIEDKEYPAIR, certOrEncCert, 0, 0, VARL_CMP_CERTORENCCERT_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_CERTIFIEDKEYPAIR, privateKey, kExpOpt, 0, VARL_CRMF_ENCRYPTEDVALUE_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_CERTIFIEDKEYPAIR, publicationInfo, kExpOpt, 1, VARL_CRMF_PKIPUBLICATIONINFO_item),
});
constexpr ASN1_ITEM_DEF kKeyPair = a::sequence<VARL_CMP_CERTIFIEDKEYPAIR>("VARL_CMP_CERTIFIEDKEYPAIR", kKeyPairFields);

// certReqId and status are required even when no certificate is issued; certifiedKeyPair and
// rspInfo may both be missing.
constexpr auto kCertRespFields = a::fields<VARL_CMP_CERTRESPONSE>({
    TAMZEL_ASN1_FIELD(VARL_CMP_CERTRESPONSE, certReqId, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_CERTRESPONSE, status, 0, 0, VARL_CMP_PKISI_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_CERTRESPONSE, certifiedKeyPair, kOpt, 0, VARL_CMP_CERTIFIEDKEYPAIR_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_CERTRESPONSE, rspInfo, kOpt, 0, ASN1_OCTET_STRING_item),
});
constexpr ASN1_ITEM_DEF kCertResp = a::sequence<VARL_CMP_CERTRESPONSE>("VARL_CMP_CERTRESPONSE", kCertRespFields);

// caPubs carries tag [1], not [0], although it is the first field. The response list is not
// optional, so its SEQUENCE OF has to be present.
constexpr auto kCertRepFields = a::fields<VARL_CMP_CERTREPMESSAGE>({
    TAMZEL_ASN1_FIELD(VARL_CMP_CERTREPMESSAGE, caPubs, kExpOpt | kSeqOf, 1, X509_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_CERTREPMESSAGE, response, kSeqOf, 0, VARL_CMP_CERTRESPONSE_item),
});
constexpr ASN1_ITEM_DEF kCertRep = a::sequence<VARL_CMP_CERTREPMESSAGE>("VARL_CMP_CERTREPMESSAGE", kCertRepFields);

// statusInfo may be left out; certHash and certReqId may not.
constexpr auto kCertStatusFields = a::fields<VARL_CMP_CERTSTATUS>({
    TAMZEL_ASN1_FIELD(VARL_CMP_CERTSTATUS, certHash, 0, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_CERTSTATUS, certReqId, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_CERTSTATUS, statusInfo, kOpt, 0, VARL_CMP_PKISI_item),
});
constexpr ASN1_ITEM_DEF kCertStatus = a::sequence<VARL_CMP_CERTSTATUS>("VARL_CMP_CERTSTATUS", kCertStatusFields);
TAMZEL_CMP_LIST(kCertConf, "VARL_CMP_CERTCONFIRMCONTENT", VARL_CMP_CERTSTATUS_item)

constexpr auto kRevDetailsFields = a::fields<VARL_CMP_REVDETAILS>({
    TAMZEL_ASN1_FIELD(VARL_CMP_REVDETAILS, certDetails, 0, 0, VARL_CRMF_CERTTEMPLATE_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_REVDETAILS, crlEntryDetails, kSeqOf | kOpt, 0, X509_EXTENSION_item),
});
// Only the certificate template is required for each revocation; crlEntryDetails is an optional
// list of extensions.
constexpr ASN1_ITEM_DEF kRevDetails = a::sequence<VARL_CMP_REVDETAILS>("VARL_CMP_REVDETAILS", kRevDetailsFields);
TAMZEL_CMP_LIST(kRevReq, "VARL_CMP_REVREQCONTENT", VARL_CMP_REVDETAILS_item)

constexpr auto kRevRepFields = a::fields<VARL_CMP_REVREPCONTENT>({
    TAMZEL_ASN1_FIELD(VARL_CMP_REVREPCONTENT, status, kSeqOf, 0, VARL_CMP_PKISI_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_REVREPCONTENT, revCerts, kExpOpt | kSeqOf, 0, VARL_CRMF_CERTID_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_REVREPCONTENT, crls, kExpOpt | kSeqOf, 1, X509_CRL_item),
});
// revCerts and crls are both optional lists, which without the tags [0] and [1] would start with
// the same SEQUENCE tag and could not be told apart.
constexpr ASN1_ITEM_DEF kRevRep = a::sequence<VARL_CMP_REVREPCONTENT>("VARL_CMP_REVREPCONTENT", kRevRepFields);

// newSigCert at [0] is one certificate, while caCerts at [1] is a list of them, so the two members
// need different handling although both use X509_item.
constexpr auto kKeyRecFields = a::fields<VARL_CMP_KEYRECREPCONTENT>({
    TAMZEL_ASN1_FIELD(VARL_CMP_KEYRECREPCONTENT, status, 0, 0, VARL_CMP_PKISI_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_KEYRECREPCONTENT, newSigCert, kExpOpt, 0, X509_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_KEYRECREPCONTENT, caCerts, kExpOpt | kSeqOf, 1, X509_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_KEYRECREPCONTENT, keyPairHist, kExpOpt | kSeqOf, 2, VARL_CMP_CERTIFIEDKEYPAIR_item),
});
constexpr ASN1_ITEM_DEF kKeyRec = a::sequence<VARL_CMP_KEYRECREPCONTENT>("VARL_CMP_KEYRECREPCONTENT", kKeyRecFields);

// A sequence although it has one field: each request is a SEQUENCE holding an INTEGER. Using the
// wrapper here would drop that inner SEQUENCE and change the encoding.
constexpr auto kPollReqFields =
    a::fields<VARL_CMP_POLLREQ>({TAMZEL_ASN1_FIELD(VARL_CMP_POLLREQ, certReqId, 0, 0, ASN1_INTEGER_item)});
constexpr ASN1_ITEM_DEF kPollReq = a::sequence<VARL_CMP_POLLREQ>("VARL_CMP_POLLREQ", kPollReqFields);
TAMZEL_CMP_LIST(kPollReqContent, "VARL_CMP_POLLREQCONTENT", VARL_CMP_POLLREQ_item)

constexpr auto kPollRepFields = a::fields<VARL_CMP_POLLREP>({
    TAMZEL_ASN1_FIELD(VARL_CMP_POLLREP, certReqId, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_POLLREP, checkAfter, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_POLLREP, reason, kSeqOf | kOpt, 0, ASN1_UTF8STRING_item),
});
// Both integers are required and told apart by position alone, certReqId first and checkAfter
// second.
constexpr ASN1_ITEM_DEF kPollRep = a::sequence<VARL_CMP_POLLREP>("VARL_CMP_POLLREP", kPollRepFields);
TAMZEL_CMP_LIST(kPollRepContent, "VARL_CMP_POLLREPCONTENT", VARL_CMP_POLLREP_item)

constexpr auto kErrorFields = a::fields<VARL_CMP_ERRORMSGCONTENT>({
    TAMZEL_ASN1_FIELD(VARL_CMP_ERRORMSGCONTENT, pKIStatusInfo, 0, 0, VARL_CMP_PKISI_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_ERRORMSGCONTENT, errorCode, kOpt, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_ERRORMSGCONTENT, errorDetails, kSeqOf | kOpt, 0, ASN1_UTF8STRING_item),
});
// errorCode and errorDetails are untagged and each may be missing; INTEGER against SEQUENCE OF
// shows which one follows the status.
constexpr ASN1_ITEM_DEF kError = a::sequence<VARL_CMP_ERRORMSGCONTENT>("VARL_CMP_ERRORMSGCONTENT", kErrorFields);

// The optional owf comes first, which works because its algorithm is a SEQUENCE and the witness
// after it an OCTET STRING: the first tag shows whether owf was left out.
constexpr auto kChallengeFields = a::fields<VARL_CMP_CHALLENGE>({
    TAMZEL_ASN1_FIELD(VARL_CMP_CHALLENGE, owf, kOpt, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_CHALLENGE, witness, 0, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_CHALLENGE, challenge, 0, 0, ASN1_OCTET_STRING_item),
});
constexpr ASN1_ITEM_DEF kChallenge = a::sequence<VARL_CMP_CHALLENGE>("VARL_CMP_CHALLENGE", kChallengeFields);
// The challenges are a list of sequences and the responses a list of bare INTEGERs, so a response
// carries no identifier and can be matched to its challenge only by position.
TAMZEL_CMP_LIST(kPopDecChall, "VARL_CMP_POPODECKEYCHALLCONTENT", VARL_CMP_CHALLENGE_item)
TAMZEL_CMP_LIST(kPopDecResp, "VARL_CMP_POPODECKEYRESPCONTENT", ASN1_INTEGER_item)

constexpr auto kCaKeyFields = a::fields<VARL_CMP_CAKEYUPDANNCONTENT>({
    TAMZEL_ASN1_FIELD(VARL_CMP_CAKEYUPDANNCONTENT, oldWithNew, 0, 0, X509_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_CAKEYUPDANNCONTENT, newWithOld, 0, 0, X509_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_CAKEYUPDANNCONTENT, newWithNew, 0, 0, X509_item),
});
// Three certificates of the same type with no tags: position alone tells them apart. Swapping two
// rows would still decode, but would put the certificates into the wrong members.
constexpr ASN1_ITEM_DEF kCaKey = a::sequence<VARL_CMP_CAKEYUPDANNCONTENT>("VARL_CMP_CAKEYUPDANNCONTENT", kCaKeyFields);

// status names ASN1_INTEGER_item directly; the encoding is the same as through PKISTATUS, which
// wraps that item. The two times are also told apart by their order alone.
constexpr auto kRevAnnFields = a::fields<VARL_CMP_REVANNCONTENT>({
    TAMZEL_ASN1_FIELD(VARL_CMP_REVANNCONTENT, status, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_REVANNCONTENT, certId, 0, 0, VARL_CRMF_CERTID_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_REVANNCONTENT, willBeRevokedAt, 0, 0, ASN1_GENERALIZEDTIME_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_REVANNCONTENT, badSinceDate, 0, 0, ASN1_GENERALIZEDTIME_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_REVANNCONTENT, crlDetails, kSeqOf | kOpt, 0, X509_EXTENSION_item),
});
constexpr ASN1_ITEM_DEF kRevAnn = a::sequence<VARL_CMP_REVANNCONTENT>("VARL_CMP_REVANNCONTENT", kRevAnnFields);
// Unlike the other revocation lists here, this content is a plain list of CRLs with no record
// around each one.
TAMZEL_CMP_LIST(kCrlAnn, "VARL_CMP_CRLANNCONTENT", X509_CRL_item)

constexpr auto kHeaderFields = a::fields<VARL_CMP_PKIHEADER>({
    TAMZEL_ASN1_FIELD(VARL_CMP_PKIHEADER, pvno, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_PKIHEADER, sender, 0, 0, GENERAL_NAME_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_PKIHEADER, recipient, 0, 0, GENERAL_NAME_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_PKIHEADER, messageTime, kExpOpt, 0, ASN1_GENERALIZEDTIME_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_PKIHEADER, protectionAlg, kExpOpt, 1, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_PKIHEADER, senderKID, kExpOpt, 2, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_PKIHEADER, recipKID, kExpOpt, 3, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_PKIHEADER, transactionID, kExpOpt, 4, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_PKIHEADER, senderNonce, kExpOpt, 5, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_PKIHEADER, recipNonce, kExpOpt, 6, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_PKIHEADER, freeText, kExpOpt | kSeqOf, 7, ASN1_UTF8STRING_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_PKIHEADER, generalInfo, kExpOpt | kSeqOf, 8, VARL_CMP_ITAV_item),
});
// pvno, sender and recipient are required and come by position. The rest are optional and need
// their tags [0] to [8], since five of them are OCTET STRINGs: a header carrying just [4] sets
// transactionID and leaves senderKID empty.
constexpr ASN1_ITEM_DEF kHeader = a::sequence<VARL_CMP_PKIHEADER>("VARL_CMP_PKIHEADER", kHeaderFields);

// Every body is [n] EXPLICIT, n its alternative.
using Body = VARL_CMP_PKIBODY;
// The macro fixes the union prefix and the explicit tag, so a row differs only in member, number
// and item.
#define TAMZEL_CMP_BODY(member, n, item) TAMZEL_ASN1_FIELD(Body, value.member, kExp, n, item)
// The rows run from 0 to 26 without a gap, so a row's position equals its tag; keep that when
// adding one. Several bodies share an item: ir, cr, kur, krr and ccr use the same request
// messages, and ip, cp, kup and ccp the same reply. The C type of the value therefore does not
// tell which body it is. The nested body holds whole messages, which makes the type recursive.
constexpr auto kBodyAlts = a::alternatives<Body>({
    TAMZEL_CMP_BODY(ir, 0, VARL_CRMF_MSGS_item),
    TAMZEL_CMP_BODY(ip, 1, VARL_CMP_CERTREPMESSAGE_item),
    TAMZEL_CMP_BODY(cr, 2, VARL_CRMF_MSGS_item),
    TAMZEL_CMP_BODY(cp, 3, VARL_CMP_CERTREPMESSAGE_item),
    TAMZEL_CMP_BODY(p10cr, 4, X509_REQ_item),
    TAMZEL_CMP_BODY(popdecc, 5, VARL_CMP_POPODECKEYCHALLCONTENT_item),
    TAMZEL_CMP_BODY(popdecr, 6, VARL_CMP_POPODECKEYRESPCONTENT_item),
    TAMZEL_CMP_BODY(kur, 7, VARL_CRMF_MSGS_item),
    TAMZEL_CMP_BODY(kup, 8, VARL_CMP_CERTREPMESSAGE_item),
    TAMZEL_CMP_BODY(krr, 9, VARL_CRMF_MSGS_item),
    TAMZEL_CMP_BODY(krp, 10, VARL_CMP_KEYRECREPCONTENT_item),
    TAMZEL_CMP_BODY(rr, 11, VARL_CMP_REVREQCONTENT_item),
    TAMZEL_CMP_BODY(rp, 12, VARL_CMP_REVREPCONTENT_item),
    TAMZEL_CMP_BODY(ccr, 13, VARL_CRMF_MSGS_item),
    TAMZEL_CMP_BODY(ccp, 14, VARL_CMP_CERTREPMESSAGE_item),
    TAMZEL_CMP_BODY(ckuann, 15, VARL_CMP_CAKEYUPDANNCONTENT_item),
    TAMZEL_CMP_BODY(cann, 16, X509_item),
    TAMZEL_CMP_BODY(rann, 17, VARL_CMP_REVANNCONTENT_item),
    TAMZEL_CMP_BODY(crlann, 18, VARL_CMP_CRLANNCONTENT_item),
    TAMZEL_CMP_BODY(pkiconf, 19, ASN1_ANY_item),
    TAMZEL_CMP_BODY(nested, 20, VARL_CMP_MSGS_item),
    TAMZEL_CMP_BODY(genm, 21, VARL_CMP_GENMSGCONTENT_item),
    TAMZEL_CMP_BODY(genp, 22, VARL_CMP_GENREPCONTENT_item),
    TAMZEL_CMP_BODY(error, 23, VARL_CMP_ERRORMSGCONTENT_item),
    TAMZEL_CMP_BODY(certConf, 24, VARL_CMP_CERTCONFIRMCONTENT_item),
    TAMZEL_CMP_BODY(pollReq, 25, VARL_CMP_POLLREQCONTENT_item),
    TAMZEL_CMP_BODY(pollRep, 26, VARL_CMP_POLLREPCONTENT_item),
});
#undef TAMZEL_CMP_BODY
// type is the discriminator for the union in value, and the only thing that separates bodies
// sharing an item, such as ir and kur.
constexpr ASN1_ITEM_DEF kBody = a::choice<Body>("VARL_CMP_PKIBODY", static_cast<int32_t>(offsetof(Body, type)), kBodyAlts);

constexpr auto kProtectedFields = a::fields<VARL_CMP_PROTECTEDPART>({
    TAMZEL_ASN1_FIELD(VARL_CMP_PROTECTEDPART, header, 0, 0, VARL_CMP_PKIHEADER_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_PROTECTEDPART, body, 0, 0, VARL_CMP_PKIBODY_item),
});
// Header and body as they stand in a message, without protection and extraCerts. The protection
// value is computed over the encoding of this pair, so its two rows must stay in step with the
// first two of kMsgFields.
constexpr ASN1_ITEM_DEF kProtected =
    a::sequence<VARL_CMP_PROTECTEDPART>("VARL_CMP_PROTECTEDPART", kProtectedFields);

// The message keeps the library context and query it was made or decoded
// in, and hands them to a copy.
int msg_cb(int event, ASN1_VALUE** pval, const ASN1_ITEM_DEF*, void* arg) {
    auto* msg = reinterpret_cast<VARL_CMP_MSG*>(*pval);
    switch (event) {
    // propq is not an ASN.1 field, so no field row releases it and this event has to. libctx is
    // only borrowed and is left alone.
    case ASN1_EVENT_FREE_AFTER:
        if (msg != nullptr) {
            VARL_free(msg->propq);
            msg->propq = nullptr;
        }
        return 1;
    // For this event arg is the message copied from. Attaching duplicates the string, so original
    // and copy each own a propq and can be released in either order; a failed duplication is
    // passed on as 0.
    case ASN1_EVENT_DUP_AFTER: {
        const auto* src = static_cast<const VARL_CMP_MSG*>(arg);
        return msg == nullptr || varl_cmp_msg_attach_libctx(msg, src->libctx, src->propq);
    }
    // In the two GET events arg is instead the place to store the answer. The pointers are lent:
    // propq stays owned by the message and is good only until that is released or given another
    // context.
    case ASN1_EVENT_GET_LIBCTX:
        *static_cast<VARL_LIBRARY_CONTEXT**>(arg) = msg->libctx;
        return 1;
    case ASN1_EVENT_GET_PROPQ:
        *static_cast<const char**>(arg) = msg->propq;
        return 1;
    // Events not handled here report success, so they do not stop the codec.
    default:
        return 1;
    }
}

constexpr ASN1_SEQ_HOOKS kMsgHooks = a::seq_hooks<VARL_CMP_MSG>(0, &msg_cb);
// libctx and propq have no row, so they never reach the encoding; a decoded message gets them from
// its surroundings and not from its bytes.
constexpr auto kMsgFields = a::fields<VARL_CMP_MSG>({
    TAMZEL_ASN1_FIELD(VARL_CMP_MSG, header, 0, 0, VARL_CMP_PKIHEADER_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_MSG, body, 0, 0, VARL_CMP_PKIBODY_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_MSG, protection, kExpOpt, 0, ASN1_BIT_STRING_item),
    TAMZEL_ASN1_FIELD(VARL_CMP_MSG, extraCerts, kExpOpt | kSeqOf, 1, X509_item),
});
// The hooks tie msg_cb to this item, so releasing or copying through kMsg also takes care of
// propq. A message freed another way would leak it.
constexpr ASN1_ITEM_DEF kMsg = a::sequence<VARL_CMP_MSG>("VARL_CMP_MSG", kMsgFields, &kMsgHooks);
// Used by the nested body, so a message can contain a list of messages, each described by kMsg
// again.
TAMZEL_CMP_LIST(kMsgs, "VARL_CMP_MSGS", VARL_CMP_MSG_item)
#undef TAMZEL_CMP_LIST

// A message decoded in the context of the one it replaces (or the default
// context): the replaced message goes only once the new one is there.
VARL_CMP_MSG* replace_decoded(VARL_CMP_MSG** msg, ASN1_VALUE* fresh) {
    auto* m = reinterpret_cast<VARL_CMP_MSG*>(fresh);
    // A failed decode returns before msg is touched, so the caller still holds the old message
    // unchanged.
    if (m == nullptr)
        return nullptr;
    if (msg != nullptr && *msg != nullptr) {
        // The new message takes its context from the old one, and the propq read here belongs to
        // the old one. It must therefore be copied before the release below, or the string would
        // already be freed.
        if (!varl_cmp_msg_attach_libctx(m, (*msg)->libctx, (*msg)->propq)) {
            // With no memory for the copy, the new message is dropped and the old one stays in
            // *msg, just as after a failed decode.
            ASN1_item_release(fresh, &kMsg);
            return nullptr;
        }
        VARL_CMP_MSG_release(*msg);
    }
    // This also serves a caller whose *msg was null: there is nothing to replace and the new
    // message is just stored. With msg itself null, the return value is the only reference.
    if (msg != nullptr)
        *msg = m;
    return m;
}

// The results are borrowed from *msg and hold only while that message lives. With no message to
// replace both are null.
void context_of(VARL_CMP_MSG** msg, VARL_LIBRARY_CONTEXT** libctx, const char** propq) {
    *libctx = nullptr;
    *propq = nullptr;
    if (msg != nullptr && *msg != nullptr) {
        *libctx = (*msg)->libctx;
        *propq = (*msg)->propq;
    }
}

}  // namespace

// The record types with a plain table are bound here. PKISTATUS, the list types and VARL_CMP_MSG
// are left out; their item accessors are written by hand further down.
TAMZEL_ASN1_TYPED_ITEM(VARL_CMP_ITAV, kItav)
TAMZEL_ASN1_TYPED_ITEM(VARL_CMP_PKISI, kPkisi)
TAMZEL_ASN1_TYPED_ITEM(VARL_CMP_CERTORENCCERT, kCertOrEnc)
TAMZEL_ASN1_TYPED_ITEM(VARL_CMP_CERTIFIEDKEYPAIR, kKeyPair)
TAMZEL_ASN1_TYPED_ITEM(VARL_CMP_CERTRESPONSE, kCertResp)
TAMZEL_ASN1_TYPED_ITEM(VARL_CMP_CERTREPMESSAGE, kCertRep)
TAMZEL_ASN1_TYPED_ITEM(VARL_CMP_CERTSTATUS, kCertStatus)
TAMZEL_ASN1_TYPED_ITEM(VARL_CMP_REVDETAILS, kRevDetails)
TAMZEL_ASN1_TYPED_ITEM(VARL_CMP_REVREPCONTENT, kRevRep)
TAMZEL_ASN1_TYPED_ITEM(VARL_CMP_KEYRECREPCONTENT, kKeyRec)
TAMZEL_ASN1_TYPED_ITEM(VARL_CMP_POLLREQ, kPollReq)
TAMZEL_ASN1_TYPED_ITEM(VARL_CMP_POLLREP, kPollRep)
TAMZEL_ASN1_TYPED_ITEM(VARL_CMP_ERRORMSGCONTENT, kError)
TAMZEL_ASN1_TYPED_ITEM(VARL_CMP_CHALLENGE, kChallenge)
TAMZEL_ASN1_TYPED_ITEM(VARL_CMP_CAKEYUPDANNCONTENT, kCaKey)
TAMZEL_ASN1_TYPED_ITEM(VARL_CMP_REVANNCONTENT, kRevAnn)
TAMZEL_ASN1_TYPED_ITEM(VARL_CMP_PKIHEADER, kHeader)
TAMZEL_ASN1_TYPED_ITEM(VARL_CMP_PKIBODY, kBody)
TAMZEL_ASN1_TYPED_ITEM(VARL_CMP_PROTECTEDPART, kProtected)

extern "C" {

// The tables have internal linkage, so these accessors are how other code reaches them. The field
// rows above name the same functions, which is what lets tables refer to each other whatever their
// order.
const ASN1_ITEM_DEF* VARL_CMP_PKISTATUS_item(void) { return &kStatus; }
const ASN1_ITEM_DEF* VARL_CMP_GENMSGCONTENT_item(void) { return &kGenMsg; }
const ASN1_ITEM_DEF* VARL_CMP_GENREPCONTENT_item(void) { return &kGenRep; }
const ASN1_ITEM_DEF* VARL_CMP_CERTCONFIRMCONTENT_item(void) { return &kCertConf; }
const ASN1_ITEM_DEF* VARL_CMP_REVREQCONTENT_item(void) { return &kRevReq; }
const ASN1_ITEM_DEF* VARL_CMP_POLLREQCONTENT_item(void) { return &kPollReqContent; }
const ASN1_ITEM_DEF* VARL_CMP_POLLREPCONTENT_item(void) { return &kPollRepContent; }
const ASN1_ITEM_DEF* VARL_CMP_POPODECKEYCHALLCONTENT_item(void) { return &kPopDecChall; }
const ASN1_ITEM_DEF* VARL_CMP_POPODECKEYRESPCONTENT_item(void) { return &kPopDecResp; }
const ASN1_ITEM_DEF* VARL_CMP_CRLANNCONTENT_item(void) { return &kCrlAnn; }
const ASN1_ITEM_DEF* VARL_CMP_MSGS_item(void) { return &kMsgs; }
// Reached from within its own fields: by the origPKIMessage row, and through VARL_CMP_MSGS_item by
// the nested body.
const ASN1_ITEM_DEF* VARL_CMP_MSG_item(void) { return &kMsg; }

// The caller owns the copy and releases it separately.
VARL_CMP_PKISI* VARL_CMP_PKISI_dup(const VARL_CMP_PKISI* a) {
    return static_cast<VARL_CMP_PKISI*>(ASN1_item_dup(&kPkisi, a));
}
// The copy relies on infoType to find out what infoValue is, so a value set with the wrong object
// would be handled as the wrong type.
VARL_CMP_ITAV* VARL_CMP_ITAV_dup(const VARL_CMP_ITAV* a) { return static_cast<VARL_CMP_ITAV*>(ASN1_item_dup(&kItav, a)); }

VARL_CMP_MSG* VARL_CMP_MSG_decode(VARL_CMP_MSG** a, const unsigned char** in, long len) {
    VARL_LIBRARY_CONTEXT* libctx;
    const char* propq;
    // The context must be read before replace_decoded runs, because that may release the message
    // it is taken from.
    context_of(a, &libctx, &propq);
    // The null first argument makes the codec build a separate message instead of decoding into
    // *a, so bad input cannot leave *a half overwritten. On success *a is a new pointer, and
    // copies of the old one held elsewhere are stale.
    return replace_decoded(a, ASN1_item_decode_ex(nullptr, in, len, &kMsg, libctx, propq));
}

int VARL_CMP_MSG_encode(const VARL_CMP_MSG* a, unsigned char** out) {
    return ASN1_item_encode(reinterpret_cast<const ASN1_VALUE*>(a), out, &kMsg);
}

// Besides the fields this frees propq, through the free event in msg_cb.
void VARL_CMP_MSG_release(VARL_CMP_MSG* a) { ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(a), &kMsg); }

// The copy keeps the library context of the original and gets its own propq, by way of the copy
// event in msg_cb.
VARL_CMP_MSG* VARL_CMP_MSG_dup(const VARL_CMP_MSG* a) { return static_cast<VARL_CMP_MSG*>(ASN1_item_dup(&kMsg, a)); }

// Follows the same rules as VARL_CMP_MSG_decode: *msg supplies the context, is replaced on success
// and is kept on failure.
VARL_CMP_MSG* VARL_CMP_MSG_from_bio(BIO* bio, VARL_CMP_MSG** msg) {
    VARL_LIBRARY_CONTEXT* libctx;
    const char* propq;
    context_of(msg, &libctx, &propq);
    return replace_decoded(msg, ASN1_item_decode_bio_ex(&kMsg, bio, nullptr, libctx, propq));
}

int VARL_CMP_MSG_to_bio(BIO* bio, const VARL_CMP_MSG* msg) {
    return ASN1_item_i2d_bio(&kMsg, bio, reinterpret_cast<const ASN1_VALUE*>(msg));
}

int varl_cmp_msg_attach_libctx(VARL_CMP_MSG* msg, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    if (msg == nullptr)
        return 0;
    char* copy = nullptr;
    // The new string is made before the old one is freed. A failed allocation then leaves the
    // message as it was, and propq may even be the message's own string. A null propq is allowed
    // and clears the stored one.
    if (propq != nullptr && (copy = VARL_strdup(propq)) == nullptr)
        return 0;
    VARL_free(msg->propq);
    // Stored as given, without taking ownership: the library context has to outlive the message.
    msg->libctx = libctx;
    msg->propq = copy;
    return 1;
}

int varl_cmp_asn1_get_int(const ASN1_INTEGER* a) { return varl_crmf_asn1_get_int(a); }

// On success the new object owns type and value. On a null return neither has been taken, and the
// caller must still release both. A null value is allowed and stands for an absent infoValue.
VARL_CMP_ITAV* VARL_CMP_ITAV_build(ASN1_OBJECT* type, void* value) {
    if (type == nullptr)
        return nullptr;
    VARL_CMP_ITAV* itav = VARL_CMP_ITAV_create();
    if (itav == nullptr)
        return nullptr;
    // A new object comes with an infoType already in place; set0_content overwrites that pointer
    // without freeing it, so it is released first.
    ASN1_OBJECT_destroy(itav->infoType);
    VARL_CMP_ITAV_set0_content(itav, type, value);
    return itav;
}

// Takes over both pointers and frees nothing, so whatever itav held before must be released or
// moved elsewhere first. No check is made that value fits type: for an object with a kSeqOf row it
// must be a stack, otherwise a single object of the row's item.
void VARL_CMP_ITAV_set0_content(VARL_CMP_ITAV* itav, ASN1_OBJECT* type, void* value) {
    itav->infoType = type;
    itav->infoValue.ptr = static_cast<char*>(value);
}

// The object stays owned by itav and must not be freed by the caller.
ASN1_OBJECT* VARL_CMP_ITAV_get0_infoType(const VARL_CMP_ITAV* itav) {
    return itav != nullptr ? itav->infoType : nullptr;
}

// Also lent. The pointer carries no type, so read infoType first to know what it points to. Null
// can mean either a null itav or an absent value.
void* VARL_CMP_ITAV_get0_infoValue(const VARL_CMP_ITAV* itav) {
    return itav != nullptr ? itav->infoValue.ptr : nullptr;
}

// On success the list owns itav; on a return of 0 it still belongs to the caller. A null *list is
// allowed and gets a new stack.
int VARL_CMP_ITAV_push0_stack_item(VARNEL_PTR_STACK** list, VARL_CMP_ITAV* itav) {
    if (list == nullptr || itav == nullptr) {
        VARL_RAISE(ERR_LIB_CMP, CMP_R_NULL_ARGUMENT);
        return 0;
    }
    // Remembered so that a failed append undoes only what this call created.
    const bool made = *list == nullptr;
    if (made && (*list = tamzel::Stack<VARL_CMP_ITAV>::create()) == nullptr)
        return 0;
    if (tamzel::Stack<VARL_CMP_ITAV>::append(*list, itav) > 0)
        return 1;
    // A list the caller brought along keeps its earlier entries. One made here is still empty, so
    // it is released and *list goes back to null.
    if (made) {
        tamzel::Stack<VARL_CMP_ITAV>::release(*list);
        *list = nullptr;
    }
    return 0;
}

}  // extern "C"
