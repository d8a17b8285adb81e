// The time-stamp types (RFC 3161 2.4) for the ASN.1 codec, the hook that
// keeps a response's token and status coherent and its token info decoded,
// and the token info read out of a token.
#include "crypto/ts/ts_local.h"
#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "internal/pkcs7.h"

namespace {

namespace a = tamzel::asn1;

// Describes the time-stamp structures as field tables, from which macros produce the functions
// that create, free, copy, encode and decode them. The tables refer to each other through item
// functions, so a request or token info brings in the imprint and a response the status. Decoding
// a response ends in resp_event, which checks the token against the status and then has
// PKCS7_to_TS_TST_INFO unpack the token into tst_info. That member is derived from the token and
// is not itself encoded.
constexpr uint32_t kOpt = ASN1_FIELD_OPTIONAL;
constexpr uint32_t kSeq = ASN1_FIELD_SEQUENCE_OF;
// An implicit tag replaces the tag of the field's own type, while the explicit one below wraps the
// whole field. The tag number is the fourth argument of the field macro.
constexpr uint32_t kImpOpt = ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | kOpt;
constexpr uint32_t kImpSeqOpt = kImpOpt | kSeq;
constexpr uint32_t kExpOpt = ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT | kOpt;

// The order of entries is the order on the wire, here and in the tables below, so rearranging them
// changes the encoding.
constexpr auto kImprintFields = a::fields<TS_MSG_IMPRINT>({
    TAMZEL_ASN1_FIELD(TS_MSG_IMPRINT, hash_algo, 0, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(TS_MSG_IMPRINT, hashed_msg, 0, 0, ASN1_OCTET_STRING_item),
});
constexpr ASN1_ITEM_DEF kImprint = a::sequence<TS_MSG_IMPRINT>("TS_MSG_IMPRINT", kImprintFields);

// policy_id, nonce and cert_req need no context tags, because their types already tell them apart
// when some are absent.
constexpr auto kReqFields = a::fields<TS_REQ>({
    TAMZEL_ASN1_FIELD(TS_REQ, version, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(TS_REQ, msg_imprint, 0, 0, TS_MSG_IMPRINT_item),
    TAMZEL_ASN1_FIELD(TS_REQ, policy_id, kOpt, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_FIELD(TS_REQ, nonce, kOpt, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(TS_REQ, cert_req, kOpt, 0, ASN1_FBOOLEAN_item),
    TAMZEL_ASN1_FIELD(TS_REQ, extensions, kImpSeqOpt, 0, X509_EXTENSION_item),
});
constexpr ASN1_ITEM_DEF kReq = a::sequence<TS_REQ>("TS_REQ", kReqFields);

// All three parts are optional integers. The tags 0 and 1 keep a lone millis or micros from being
// read as seconds.
constexpr auto kAccuracyFields = a::fields<TS_ACCURACY>({
    TAMZEL_ASN1_FIELD(TS_ACCURACY, seconds, kOpt, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(TS_ACCURACY, millis, kImpOpt, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(TS_ACCURACY, micros, kImpOpt, 1, ASN1_INTEGER_item),
});
constexpr ASN1_ITEM_DEF kAccuracy = a::sequence<TS_ACCURACY>("TS_ACCURACY", kAccuracyFields);

// tsa is tagged explicitly because GENERAL_NAME is a choice, whose alternatives carry their own
// tags that an implicit one would overwrite. extensions takes tag 1 since tsa has 0.
constexpr auto kTstInfoFields = a::fields<TS_TST_INFO>({
    TAMZEL_ASN1_FIELD(TS_TST_INFO, version, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(TS_TST_INFO, policy_id, 0, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_FIELD(TS_TST_INFO, msg_imprint, 0, 0, TS_MSG_IMPRINT_item),
    TAMZEL_ASN1_FIELD(TS_TST_INFO, serial, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(TS_TST_INFO, time, 0, 0, ASN1_GENERALIZEDTIME_item),
    TAMZEL_ASN1_FIELD(TS_TST_INFO, accuracy, kOpt, 0, TS_ACCURACY_item),
    TAMZEL_ASN1_FIELD(TS_TST_INFO, ordering, kOpt, 0, ASN1_FBOOLEAN_item),
    TAMZEL_ASN1_FIELD(TS_TST_INFO, nonce, kOpt, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(TS_TST_INFO, tsa, kExpOpt, 0, GENERAL_NAME_item),
    TAMZEL_ASN1_FIELD(TS_TST_INFO, extensions, kImpSeqOpt, 1, X509_EXTENSION_item),
});
constexpr ASN1_ITEM_DEF kTstInfo = a::sequence<TS_TST_INFO>("TS_TST_INFO", kTstInfoFields);

// text is a sequence of UTF-8 strings, and the whole sequence may be absent.
constexpr auto kStatusFields = a::fields<TS_STATUS_INFO>({
    TAMZEL_ASN1_FIELD(TS_STATUS_INFO, status, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(TS_STATUS_INFO, text, kSeq | kOpt, 0, ASN1_UTF8STRING_item),
    TAMZEL_ASN1_FIELD(TS_STATUS_INFO, failure_info, kOpt, 0, ASN1_BIT_STRING_item),
});
constexpr ASN1_ITEM_DEF kStatus = a::sequence<TS_STATUS_INFO>("TS_STATUS_INFO", kStatusFields);

// Status 0 and 1 carry a token, every other status none (RFC 3161 2.4.2).
// A negative status counts as "another" status.
bool granted(const ASN1_INTEGER* status) {
    const unsigned long s = static_cast<unsigned long>(ASN1_INTEGER_value(status));
    return s == TS_STATUS_GRANTED || s == TS_STATUS_GRANTED_WITH_MODS;
}

int ts_resp_set_tst_info(TS_RESP* resp) {
    const bool with_token = resp->token != nullptr;
    // Comparing the two truths catches both mismatches at once: a token with status 2 fails as
    // present, and status 0 without a token fails as not present.
    if (with_token != granted(resp->status_info->status)) {
        TS_FAIL(with_token ? TS_R_TOKEN_PRESENT : TS_R_TOKEN_NOT_PRESENT);
        return 0;
    }
    if (!with_token)
        return 1;
    // Frees the info of an earlier decode before the pointer is overwritten.
    TS_TST_INFO_destroy(resp->tst_info);
    if ((resp->tst_info = PKCS7_to_TS_TST_INFO(resp->token)) == nullptr) {
        // Added on top of the more exact error that the unpacking has queued.
        TS_FAIL(TS_R_PKCS7_TO_TS_TST_INFO_FAILED);
        return 0;
    }
    return 1;
}

// Looks after tst_info, which the codec does not know as a field and so would neither clear nor
// free.
int resp_event(int event, ASN1_VALUE** pval, const ASN1_ITEM_DEF*, void*) {
    auto* resp = reinterpret_cast<TS_RESP*>(*pval);
    switch (event) {
    case ASN1_EVENT_NEW_AFTER:
        resp->tst_info = nullptr;
        return 1;
    case ASN1_EVENT_FREE_AFTER:
        TS_TST_INFO_destroy(resp->tst_info);
        // Leaves no dangling pointer in a structure whose memory the codec still holds at this
        // point.
        resp->tst_info = nullptr;
        return 1;
    case ASN1_EVENT_DECODE_AFTER:
        // A token that contradicts the status, or cannot be unpacked, returns 0 here and so fails
        // the decoding of the response.
        return ts_resp_set_tst_info(resp);
    default:
        return 1;
    }
}

constexpr ASN1_SEQ_HOOKS kRespHooks = a::seq_hooks<TS_RESP>(0, &resp_event);
// Only these two members travel. A new member that is not listed here needs handling in
// resp_event, as tst_info has.
constexpr auto kRespFields = a::fields<TS_RESP>({
    TAMZEL_ASN1_FIELD(TS_RESP, status_info, 0, 0, TS_STATUS_INFO_item),
    TAMZEL_ASN1_FIELD(TS_RESP, token, kOpt, 0, PKCS7_item),
});
constexpr ASN1_ITEM_DEF kResp = a::sequence<TS_RESP>("TS_RESP", kRespFields, &kRespHooks);

}  // namespace

// The functions take their names from the type and work on the item's address, so the item must be
// a named constant defined above the use. extern "C" is repeated on each function because the
// macro is used outside a linkage block.
#define TAMZEL_TS_ITEM(name, item)                                                                          \
    extern "C" name* name##_create(void) { return reinterpret_cast<name*>(ASN1_item_create(&item)); }      \
    extern "C" void name##_destroy(name* a) { ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(a), &item); } \
    extern "C" name* name##_from_der(name** a, const unsigned char** in, long len) {                       \
        return ::tamzel::asn1::decode_as(a, in, len, &item);                                               \
    }                                                                                                      \
    extern "C" int name##_to_der(const name* a, unsigned char** out) {                                     \
        return ::tamzel::asn1::encode_as(a, out, &item);                                                   \
    }                                                                                                      \
    extern "C" name* name##_clone(const name* a) { return static_cast<name*>(ASN1_item_dup(&item, a)); }
// A separate macro, since not every type here gets stream functions.
#define TAMZEL_TS_BIO(name, item)                                                                           \
    extern "C" name* name##_from_der_bio(BIO* in, name** a) {                                              \
        return reinterpret_cast<name*>(ASN1_item_decode_bio(&item, in, reinterpret_cast<ASN1_VALUE**>(a))); \
    }                                                                                                      \
    extern "C" int name##_to_der_bio(BIO* out, const name* a) {                                            \
        return ASN1_item_i2d_bio(&item, out, reinterpret_cast<const ASN1_VALUE*>(a));                      \
    }

// TS_ACCURACY and TS_STATUS_INFO get no stream functions; in this code they occur as parts of a
// token info and a response.
TAMZEL_TS_ITEM(TS_MSG_IMPRINT, kImprint)
TAMZEL_TS_BIO(TS_MSG_IMPRINT, kImprint)
TAMZEL_TS_ITEM(TS_REQ, kReq)
TAMZEL_TS_BIO(TS_REQ, kReq)
TAMZEL_TS_ITEM(TS_ACCURACY, kAccuracy)
TAMZEL_TS_ITEM(TS_TST_INFO, kTstInfo)
TAMZEL_TS_BIO(TS_TST_INFO, kTstInfo)
TAMZEL_TS_ITEM(TS_STATUS_INFO, kStatus)
TAMZEL_TS_ITEM(TS_RESP, kResp)
TAMZEL_TS_BIO(TS_RESP, kResp)

extern "C" {

// Gives the field tables access to these three items by function, which lets a table name a type
// without depending on the constant itself.
const ASN1_ITEM_DEF* TS_MSG_IMPRINT_item(void) { return &kImprint; }
const ASN1_ITEM_DEF* TS_ACCURACY_item(void) { return &kAccuracy; }
const ASN1_ITEM_DEF* TS_STATUS_INFO_item(void) { return &kStatus; }

// Unpacks from the outside in, and each check makes the next member access valid: d.sign may be
// read only once the type is known to be signed. The result is a new object that the caller owns.
TS_TST_INFO* PKCS7_to_TS_TST_INFO(PKCS7* token) {
    if (varl_pkcs7_type_nid(token) != NID_pkcs7_signed) {
        TS_FAIL(TS_R_BAD_PKCS7_TYPE);
        return nullptr;
    }
    // A detached signature does not carry the content it signs, so there would be nothing to
    // decode.
    if (PKCS7_ctrl(token, PKCS7_OP_GET_DETACHED, 0)) {
        TS_FAIL(TS_R_DETACHED_CONTENT);
        return nullptr;
    }
    PKCS7* inner = token->d.sign->contents;
    // The signed content must be declared as token info; other signed data is refused even if its
    // bytes would happen to decode.
    if (varl_pkcs7_type_nid(inner) != NID_id_smime_ct_TSTInfo) {
        TS_FAIL(TS_R_BAD_PKCS7_TYPE);
        return nullptr;
    }
    // The content type is not one of the built-in PKCS7 kinds, so its value sits in the generic
    // member, whose type has to be checked before the union is read.
    const ASN1_TYPE* content = inner->d.other;
    if (content->type != V_ASN1_OCTET_STRING) {
        TS_FAIL(TS_R_BAD_TYPE);
        return nullptr;
    }
    const ASN1_OCTET_STRING* os = content->value.octet_string;
    // Decoding advances the pointer it is given, so a local copy keeps the string's own data
    // pointer at its start.
    const unsigned char* p = os->data;
    return TS_TST_INFO_from_der(nullptr, &p, os->length);
}

}  // extern "C"
