// OCSP message types (RFC 6960 4.1.1 and 4.2.1) for the ASN.1 codec, with
// the typed decode, encode, create and release operations of each.
#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "varnel/ocsp.h"

namespace {

namespace a = tamzel::asn1;

// Marks a member stored as the struct itself, not as a pointer to it, so the flag has to agree
// with how the member is declared.
constexpr uint32_t kEmbed = ASN1_FIELD_EMBEDDED;
// An explicit tag wraps the complete inner encoding: an INTEGER 0 under [0] becomes a0 03 02 01
// 00.
constexpr uint32_t kExp = ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT;
constexpr uint32_t kExpOpt = kExp | ASN1_FIELD_OPTIONAL;
// One explicit tag around a single SEQUENCE OF that holds all the elements; the tag is not
// repeated for each element.
constexpr uint32_t kExpSeqOpt = kExpOpt | ASN1_FIELD_SEQUENCE_OF;
// An implicit tag replaces the inner one, so a NULL under [0] is 80 00 rather than 05 00.
constexpr uint32_t kImp = ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT;

// In this and the other field tables below, the rows stand in encoding order, because a SEQUENCE
// has its members in a fixed order. Moving a row changes the wire format even though the struct
// stays the same.
constexpr auto kSignatureFields = a::fields<OCSP_SIGNATURE>({
    TAMZEL_ASN1_FIELD(OCSP_SIGNATURE, signatureAlgorithm, kEmbed, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(OCSP_SIGNATURE, signature, 0, 0, ASN1_BIT_STRING_item),
    TAMZEL_ASN1_FIELD(OCSP_SIGNATURE, certs, kExpSeqOpt, 0, X509_item),
});
constexpr ASN1_ITEM_DEF kSignature = a::sequence<OCSP_SIGNATURE>("OCSP_SIGNATURE", kSignatureFields);

// All four members are embedded, so a certificate ID keeps its algorithm, hashes and serial number
// as structs inside it. The hashes mean something only together with hashAlgorithm, which names
// the digest that made them.
constexpr auto kCertIdFields = a::fields<OCSP_CERTID>({
    TAMZEL_ASN1_FIELD(OCSP_CERTID, hashAlgorithm, kEmbed, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(OCSP_CERTID, issuerNameHash, kEmbed, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(OCSP_CERTID, issuerKeyHash, kEmbed, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(OCSP_CERTID, serialNumber, kEmbed, 0, ASN1_INTEGER_item),
});
constexpr ASN1_ITEM_DEF kCertId = a::sequence<OCSP_CERTID>("OCSP_CERTID", kCertIdFields);

constexpr auto kOneReqFields = a::fields<OCSP_ONEREQ>({
    TAMZEL_ASN1_FIELD(OCSP_ONEREQ, reqCert, 0, 0, OCSP_CERTID_item),
    TAMZEL_ASN1_FIELD(OCSP_ONEREQ, singleRequestExtensions, kExpSeqOpt, 0, X509_EXTENSION_item),
});
constexpr ASN1_ITEM_DEF kOneReq = a::sequence<OCSP_ONEREQ>("OCSP_ONEREQ", kOneReqFields);

// The standard's default for version is v1, but this row only marks it optional, so code reading
// the field has to take absence as v1. The tags 0, 1 and 2 are what tell the optional members
// apart; requestList has no tag and must be present, though the list itself may have no elements
// as far as this table goes.
constexpr auto kReqInfoFields = a::fields<OCSP_REQINFO>({
    TAMZEL_ASN1_FIELD(OCSP_REQINFO, version, kExpOpt, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(OCSP_REQINFO, requestorName, kExpOpt, 1, GENERAL_NAME_item),
    TAMZEL_ASN1_FIELD(OCSP_REQINFO, requestList, ASN1_FIELD_SEQUENCE_OF, 0, OCSP_ONEREQ_item),
    TAMZEL_ASN1_FIELD(OCSP_REQINFO, requestExtensions, kExpSeqOpt, 2, X509_EXTENSION_item),
});
constexpr ASN1_ITEM_DEF kReqInfo = a::sequence<OCSP_REQINFO>("OCSP_REQINFO", kReqInfoFields);

// The signature covers the encoding of tbsRequest, which is why that part is a type of its own. An
// unsigned request simply leaves out the [0] member.
constexpr auto kRequestFields = a::fields<OCSP_REQUEST>({
    TAMZEL_ASN1_FIELD(OCSP_REQUEST, tbsRequest, kEmbed, 0, OCSP_REQINFO_item),
    TAMZEL_ASN1_FIELD(OCSP_REQUEST, optionalSignature, kExpOpt, 0, OCSP_SIGNATURE_item),
});
constexpr ASN1_ITEM_DEF kRequest = a::sequence<OCSP_REQUEST>("OCSP_REQUEST", kRequestFields);

// The response is an opaque OCTET STRING here: its bytes are a further encoding, chosen by
// responseType, and decoding this type does not look into them. For the basic type they hold an
// OCSP_BASICRESP, which takes a second decode.
constexpr auto kRespBytesFields = a::fields<OCSP_RESPBYTES>({
    TAMZEL_ASN1_FIELD(OCSP_RESPBYTES, responseType, 0, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_FIELD(OCSP_RESPBYTES, response, 0, 0, ASN1_OCTET_STRING_item),
});
constexpr ASN1_ITEM_DEF kRespBytes = a::sequence<OCSP_RESPBYTES>("OCSP_RESPBYTES", kRespBytesFields);

// responseBytes is optional since an error status comes without a body, so a caller has to check
// for it before reading on.
constexpr auto kResponseFields = a::fields<OCSP_RESPONSE>({
    TAMZEL_ASN1_FIELD(OCSP_RESPONSE, responseStatus, 0, 0, ASN1_ENUMERATED_item),
    TAMZEL_ASN1_FIELD(OCSP_RESPONSE, responseBytes, kExpOpt, 0, OCSP_RESPBYTES_item),
});
constexpr ASN1_ITEM_DEF kResponse = a::sequence<OCSP_RESPONSE>("OCSP_RESPONSE", kResponseFields);

// Exactly one alternative is present, and its tag tells which: the encoding starts with a1 for
// byName and a2 for byKey. Tags start at 1 here, unlike in the other tables.
constexpr auto kRespIdAlts = a::alternatives<OCSP_RESPID>({
    TAMZEL_ASN1_FIELD(OCSP_RESPID, value.byName, kExp, 1, X509_NAME_item),
    TAMZEL_ASN1_FIELD(OCSP_RESPID, value.byKey, kExp, 2, ASN1_OCTET_STRING_item),
});
// The offset tells the codec where the struct keeps its selector, which says which member of the
// value union is in use. Check type before touching value.
constexpr ASN1_ITEM_DEF kRespId =
    a::choice<OCSP_RESPID>("OCSP_RESPID", static_cast<int32_t>(offsetof(OCSP_RESPID, type)), kRespIdAlts);

constexpr auto kRevokedFields = a::fields<OCSP_REVOKEDINFO>({
    TAMZEL_ASN1_FIELD(OCSP_REVOKEDINFO, revocationTime, 0, 0, ASN1_GENERALIZEDTIME_item),
    TAMZEL_ASN1_FIELD(OCSP_REVOKEDINFO, revocationReason, kExpOpt, 0, ASN1_ENUMERATED_item),
});
constexpr ASN1_ITEM_DEF kRevoked = a::sequence<OCSP_REVOKEDINFO>("OCSP_REVOKEDINFO", kRevokedFields);

// With implicit tags, good is 80 00 and unknown is 82 00, while revoked begins with a1 and its
// fields follow directly, without a SEQUENCE tag of their own. Making these explicit would break
// the exchange with other implementations.
constexpr auto kCertStatusAlts = a::alternatives<OCSP_CERTSTATUS>({
    TAMZEL_ASN1_FIELD(OCSP_CERTSTATUS, value.good, kImp, 0, ASN1_NULL_item),
    TAMZEL_ASN1_FIELD(OCSP_CERTSTATUS, value.revoked, kImp, 1, OCSP_REVOKEDINFO_item),
    TAMZEL_ASN1_FIELD(OCSP_CERTSTATUS, value.unknown, kImp, 2, ASN1_NULL_item),
});
constexpr ASN1_ITEM_DEF kCertStatus = a::choice<OCSP_CERTSTATUS>(
    "OCSP_CERTSTATUS", static_cast<int32_t>(offsetof(OCSP_CERTSTATUS, type)), kCertStatusAlts);

// Both trailing members are optional, and their tags 0 and 1 keep a lone nextUpdate from being
// taken for extensions. An absent nextUpdate has to be handled by whoever judges how fresh the
// answer is.
constexpr auto kSingleFields = a::fields<OCSP_SINGLERESP>({
    TAMZEL_ASN1_FIELD(OCSP_SINGLERESP, certId, 0, 0, OCSP_CERTID_item),
    TAMZEL_ASN1_FIELD(OCSP_SINGLERESP, certStatus, 0, 0, OCSP_CERTSTATUS_item),
    TAMZEL_ASN1_FIELD(OCSP_SINGLERESP, thisUpdate, 0, 0, ASN1_GENERALIZEDTIME_item),
    TAMZEL_ASN1_FIELD(OCSP_SINGLERESP, nextUpdate, kExpOpt, 0, ASN1_GENERALIZEDTIME_item),
    TAMZEL_ASN1_FIELD(OCSP_SINGLERESP, singleExtensions, kExpSeqOpt, 1, X509_EXTENSION_item),
});
constexpr ASN1_ITEM_DEF kSingle = a::sequence<OCSP_SINGLERESP>("OCSP_SINGLERESP", kSingleFields);

// responderId is embedded although it is a choice, so its selector and union lie directly inside
// OCSP_RESPDATA. Being a choice, it carries its own [1] or [2] tag and needs none in this row.
constexpr auto kRespDataFields = a::fields<OCSP_RESPDATA>({
    TAMZEL_ASN1_FIELD(OCSP_RESPDATA, version, kExpOpt, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(OCSP_RESPDATA, responderId, kEmbed, 0, OCSP_RESPID_item),
    TAMZEL_ASN1_FIELD(OCSP_RESPDATA, producedAt, 0, 0, ASN1_GENERALIZEDTIME_item),
    TAMZEL_ASN1_FIELD(OCSP_RESPDATA, responses, ASN1_FIELD_SEQUENCE_OF, 0, OCSP_SINGLERESP_item),
    TAMZEL_ASN1_FIELD(OCSP_RESPDATA, responseExtensions, kExpSeqOpt, 1, X509_EXTENSION_item),
});
constexpr ASN1_ITEM_DEF kRespData = a::sequence<OCSP_RESPDATA>("OCSP_RESPDATA", kRespDataFields);

constexpr auto kBasicFields = a::fields<OCSP_BASICRESP>({
    TAMZEL_ASN1_FIELD(OCSP_BASICRESP, tbsResponseData, kEmbed, 0, OCSP_RESPDATA_item),
    TAMZEL_ASN1_FIELD(OCSP_BASICRESP, signatureAlgorithm, kEmbed, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(OCSP_BASICRESP, signature, 0, 0, ASN1_BIT_STRING_item),
    TAMZEL_ASN1_FIELD(OCSP_BASICRESP, certs, kExpSeqOpt, 0, X509_item),
});
constexpr ASN1_ITEM_DEF kBasic = a::sequence<OCSP_BASICRESP>("OCSP_BASICRESP", kBasicFields);

// Each member is optional, so an empty SEQUENCE, 30 00, fits this table too.
constexpr auto kCrlIdFields = a::fields<OCSP_CRLID>({
    TAMZEL_ASN1_FIELD(OCSP_CRLID, crlUrl, kExpOpt, 0, ASN1_IA5STRING_item),
    TAMZEL_ASN1_FIELD(OCSP_CRLID, crlNum, kExpOpt, 1, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(OCSP_CRLID, crlTime, kExpOpt, 2, ASN1_GENERALIZEDTIME_item),
});
constexpr ASN1_ITEM_DEF kCrlId = a::sequence<OCSP_CRLID>("OCSP_CRLID", kCrlIdFields);

// The locator is an untagged SEQUENCE OF, and it can be left out without ambiguity because nothing
// follows it.
constexpr auto kServiceLocFields = a::fields<OCSP_SERVICELOC>({
    TAMZEL_ASN1_FIELD(OCSP_SERVICELOC, issuer, 0, 0, X509_NAME_item),
    TAMZEL_ASN1_FIELD(OCSP_SERVICELOC, locator, ASN1_FIELD_SEQUENCE_OF | ASN1_FIELD_OPTIONAL, 0,
                      ACCESS_DESCRIPTION_item),
});
constexpr ASN1_ITEM_DEF kServiceLoc = a::sequence<OCSP_SERVICELOC>("OCSP_SERVICELOC", kServiceLocFields);

}  // namespace

// Each line ties a private definition to its public type. The tables refer to one another through
// the public items, as kOneReq reaches kCertId through OCSP_CERTID_item, so a new message type
// needs a line here as well as its table.
TAMZEL_ASN1_TYPED_ITEM(OCSP_SIGNATURE, kSignature)
TAMZEL_ASN1_TYPED_ITEM(OCSP_CERTID, kCertId)
TAMZEL_ASN1_TYPED_ITEM(OCSP_ONEREQ, kOneReq)
TAMZEL_ASN1_TYPED_ITEM(OCSP_REQINFO, kReqInfo)
TAMZEL_ASN1_TYPED_ITEM(OCSP_REQUEST, kRequest)
TAMZEL_ASN1_TYPED_ITEM(OCSP_RESPBYTES, kRespBytes)
TAMZEL_ASN1_TYPED_ITEM(OCSP_RESPONSE, kResponse)
TAMZEL_ASN1_TYPED_ITEM(OCSP_RESPID, kRespId)
TAMZEL_ASN1_TYPED_ITEM(OCSP_REVOKEDINFO, kRevoked)
TAMZEL_ASN1_TYPED_ITEM(OCSP_CERTSTATUS, kCertStatus)
TAMZEL_ASN1_TYPED_ITEM(OCSP_SINGLERESP, kSingle)
TAMZEL_ASN1_TYPED_ITEM(OCSP_RESPDATA, kRespData)
TAMZEL_ASN1_TYPED_ITEM(OCSP_BASICRESP, kBasic)
TAMZEL_ASN1_TYPED_ITEM(OCSP_CRLID, kCrlId)
TAMZEL_ASN1_TYPED_ITEM(OCSP_SERVICELOC, kServiceLoc)

extern "C" {

// Copies by way of the type's ASN.1 definition, so a member missing from kCertIdFields would not
// be carried over.
OCSP_CERTID* OCSP_CERTID_dup(const OCSP_CERTID* id) {
    return static_cast<OCSP_CERTID*>(ASN1_item_dup(&kCertId, id));
}

// Forwards to the typed decode unchanged, so its rules for a, in and len apply. Inside this
// function a is the parameter and hides the namespace alias of the same name.
OCSP_RESPONSE* OCSP_RESPONSE_from_der(OCSP_RESPONSE** a, const unsigned char** in, long len) {
    return OCSP_RESPONSE_decode(a, in, len);
}

}  // extern "C"
