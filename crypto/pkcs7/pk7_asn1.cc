// PKCS#7 (RFC 2315) types for the ASN.1 codec, the library binding each
// message carries, and the streaming callback of the ContentInfo.
#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/pkcs7.h"
#include "internal/x509_attribute.h"
#include "varnel/objects.h"
#include "varnel/bio.h"
#include "varnel/pkcs7.h"

namespace {

namespace a = tamzel::asn1;

// A SEQUENCE the encoder writes with indefinite length when streaming.
template <class Record, size_t N>
consteval ASN1_ITEM_DEF ndef_sequence(const char* name, const std::array<ASN1_FIELD_DEF, N>& table,
                                      const ASN1_SEQ_HOOKS* hooks = nullptr) {
    // Field count and record size come from the template arguments, so they can't drift from the
    // table: the six fields of PKCS7_SIGNED give N = 6. Only the table's address is stored, so the
    // table needs static storage.
    return ASN1_ITEM_DEF{ASN1_KIND_NDEF_SEQUENCE, V_ASN1_SEQUENCE, table.data(), static_cast<int32_t>(N), hooks,
                         static_cast<int32_t>(sizeof(Record)), name};
}

// Explicit tagging wraps the complete inner value in a further [n] header; implicit tagging, in
// the next constant, replaces the inner tag with [n]. Mixing them up changes the encoding.
constexpr uint32_t kExpOpt = ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_OPTIONAL;
constexpr uint32_t kImpOpt = ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_OPTIONAL;

// ContentInfo: the [0] content chosen by the content type.
const ASN1_SELECTOR_DEF* content_selector();
// The content is optional in every row, so a message can have a known type and yet a null d; the
// functions below test d.ptr for that reason. The streamed flag lets the content be written in
// indefinite length.
constexpr ASN1_SELECTOR_ROW kContentRows[] = {
    {NID_pkcs7_data,
     {kExpOpt | ASN1_FIELD_STREAMED, 0, offsetof(PKCS7, d.data), "d.data", {&ASN1_OCTET_STRING_NDEF_item}}},
    {NID_pkcs7_signed, {kExpOpt | ASN1_FIELD_STREAMED, 0, offsetof(PKCS7, d.sign), "d.sign", {&PKCS7_SIGNED_item}}},
    {NID_pkcs7_enveloped,
     {kExpOpt | ASN1_FIELD_STREAMED, 0, offsetof(PKCS7, d.enveloped), "d.enveloped", {&PKCS7_ENVELOPE_item}}},
    {NID_pkcs7_signedAndEnveloped,
     {kExpOpt | ASN1_FIELD_STREAMED, 0, offsetof(PKCS7, d.signed_and_enveloped), "d.signed_and_enveloped",
      {&PKCS7_SIGN_ENVELOPE_item}}},
    {NID_pkcs7_digest,
     {kExpOpt | ASN1_FIELD_STREAMED, 0, offsetof(PKCS7, d.digest), "d.digest", {&PKCS7_DIGEST_item}}},
    {NID_pkcs7_encrypted,
     {kExpOpt | ASN1_FIELD_STREAMED, 0, offsetof(PKCS7, d.encrypted), "d.encrypted", {&PKCS7_ENCRYPT_item}}},
};
// Content of any other type is kept as a generic value and has no streamed flag.
constexpr ASN1_FIELD_DEF kContentOther = {kExpOpt, 0, offsetof(PKCS7, d.other), "d.other", {&ASN1_ANY_item}};
// The 6 must match the number of rows in kContentRows.
constexpr ASN1_SELECTOR_DEF kContentSelector = {
    0, offsetof(PKCS7, type), nullptr, kContentRows, 6, &kContentOther, nullptr};
const ASN1_SELECTOR_DEF* content_selector() { return &kContentSelector; }

// Runs varl_pkcs7_stream_cb at the codec's events, which is how the binding, a member outside the
// field table, is freed and copied with the message.
constexpr ASN1_SEQ_HOOKS kPkcs7Hooks = a::seq_hooks<PKCS7>(0, &varl_pkcs7_stream_cb);
// type comes first because it decides how d is read.
constexpr auto kPkcs7Fields = a::fields<PKCS7>({
    TAMZEL_ASN1_FIELD(PKCS7, type, 0, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_SELECT_FIELD(PKCS7, d, ASN1_FIELD_SELECT_BY_OBJECT, type, content_selector),
});
constexpr ASN1_ITEM_DEF kPkcs7 = ndef_sequence<PKCS7>("PKCS7", kPkcs7Fields, &kPkcs7Hooks);

// cert and crl are both optional and are told apart by their tags, [0] and [1]. cert is handled as
// a SEQUENCE OF, which keeps the certificates in list order, whereas DER sorts the members of a
// SET OF. The tag on the wire is [0] either way.
constexpr auto kSignedFields = a::fields<PKCS7_SIGNED>({
    TAMZEL_ASN1_FIELD(PKCS7_SIGNED, version, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(PKCS7_SIGNED, md_algs, ASN1_FIELD_SET_OF, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(PKCS7_SIGNED, contents, 0, 0, PKCS7_item),
    TAMZEL_ASN1_FIELD(PKCS7_SIGNED, cert, ASN1_FIELD_SEQUENCE_OF | kImpOpt, 0, X509_item),
    TAMZEL_ASN1_FIELD(PKCS7_SIGNED, crl, ASN1_FIELD_SET_OF | kImpOpt, 1, X509_CRL_item),
    TAMZEL_ASN1_FIELD(PKCS7_SIGNED, signer_info, ASN1_FIELD_SET_OF, 0, PKCS7_SIGNER_INFO_item),
});
constexpr ASN1_ITEM_DEF kSigned = ndef_sequence<PKCS7_SIGNED>("PKCS7_SIGNED", kSignedFields);

// Issuer name and serial number together identify a certificate; signers and recipients both refer
// to theirs this way.
constexpr auto kIasFields = a::fields<PKCS7_ISSUER_AND_SERIAL>({
    TAMZEL_ASN1_FIELD(PKCS7_ISSUER_AND_SERIAL, issuer, 0, 0, X509_NAME_item),
    TAMZEL_ASN1_FIELD(PKCS7_ISSUER_AND_SERIAL, serial, 0, 0, ASN1_INTEGER_item),
});
constexpr ASN1_ITEM_DEF kIas = a::sequence<PKCS7_ISSUER_AND_SERIAL>("PKCS7_ISSUER_AND_SERIAL", kIasFields);

// The hook frees the private key, which is a member of the record but not a field of its encoding.
constexpr ASN1_SEQ_HOOKS kSignerHooks = a::seq_hooks<PKCS7_SIGNER_INFO>(0, &varl_pkcs7_signer_info_cb);
// auth_attr is a SEQUENCE OF so that encoding it again keeps the received order; the signature
// covers these bytes, and sorting could change them. unauth_attr is not signed and is an ordinary
// SET OF.
constexpr auto kSignerFields = a::fields<PKCS7_SIGNER_INFO>({
    TAMZEL_ASN1_FIELD(PKCS7_SIGNER_INFO, version, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(PKCS7_SIGNER_INFO, issuer_and_serial, 0, 0, PKCS7_ISSUER_AND_SERIAL_item),
    TAMZEL_ASN1_FIELD(PKCS7_SIGNER_INFO, digest_alg, 0, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(PKCS7_SIGNER_INFO, auth_attr, ASN1_FIELD_SEQUENCE_OF | kImpOpt, 0, X509_ATTRIBUTE_item),
    TAMZEL_ASN1_FIELD(PKCS7_SIGNER_INFO, digest_enc_alg, 0, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(PKCS7_SIGNER_INFO, enc_digest, 0, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(PKCS7_SIGNER_INFO, unauth_attr, ASN1_FIELD_SET_OF | kImpOpt, 1, X509_ATTRIBUTE_item),
});
constexpr ASN1_ITEM_DEF kSigner = a::sequence<PKCS7_SIGNER_INFO>("PKCS7_SIGNER_INFO", kSignerFields, &kSignerHooks);

constexpr auto kEnvFields = a::fields<PKCS7_ENVELOPE>({
    TAMZEL_ASN1_FIELD(PKCS7_ENVELOPE, version, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(PKCS7_ENVELOPE, recipientinfo, ASN1_FIELD_SET_OF, 0, PKCS7_RECIP_INFO_item),
    TAMZEL_ASN1_FIELD(PKCS7_ENVELOPE, enc_data, 0, 0, PKCS7_ENC_CONTENT_item),
});
constexpr ASN1_ITEM_DEF kEnv = ndef_sequence<PKCS7_ENVELOPE>("PKCS7_ENVELOPE", kEnvFields);

// The hook frees the recipient's certificate, which is held in the record but never encoded.
constexpr ASN1_SEQ_HOOKS kRecipHooks = a::seq_hooks<PKCS7_RECIP_INFO>(0, &varl_pkcs7_recip_info_cb);
constexpr auto kRecipFields = a::fields<PKCS7_RECIP_INFO>({
    TAMZEL_ASN1_FIELD(PKCS7_RECIP_INFO, version, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(PKCS7_RECIP_INFO, issuer_and_serial, 0, 0, PKCS7_ISSUER_AND_SERIAL_item),
    TAMZEL_ASN1_FIELD(PKCS7_RECIP_INFO, key_enc_algor, 0, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(PKCS7_RECIP_INFO, enc_key, 0, 0, ASN1_OCTET_STRING_item),
});
constexpr ASN1_ITEM_DEF kRecip = a::sequence<PKCS7_RECIP_INFO>("PKCS7_RECIP_INFO", kRecipFields, &kRecipHooks);

// enc_data is optional and can be null after decoding, which is why PKCS7_stream_boundary creates
// it when needed. Its implicit [0] replaces the OCTET STRING tag.
constexpr auto kEncFields = a::fields<PKCS7_ENC_CONTENT>({
    TAMZEL_ASN1_FIELD(PKCS7_ENC_CONTENT, content_type, 0, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_FIELD(PKCS7_ENC_CONTENT, algorithm, 0, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(PKCS7_ENC_CONTENT, enc_data, kImpOpt, 0, ASN1_OCTET_STRING_NDEF_item),
});
constexpr ASN1_ITEM_DEF kEnc = ndef_sequence<PKCS7_ENC_CONTENT>("PKCS7_ENC_CONTENT", kEncFields);

// Combines the signed and enveloped layouts. Unlike in PKCS7_SIGNED, cert is a real SET OF here,
// so list order need not survive encoding.
constexpr auto kSignEnvFields = a::fields<PKCS7_SIGN_ENVELOPE>({
    TAMZEL_ASN1_FIELD(PKCS7_SIGN_ENVELOPE, version, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(PKCS7_SIGN_ENVELOPE, recipientinfo, ASN1_FIELD_SET_OF, 0, PKCS7_RECIP_INFO_item),
    TAMZEL_ASN1_FIELD(PKCS7_SIGN_ENVELOPE, md_algs, ASN1_FIELD_SET_OF, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(PKCS7_SIGN_ENVELOPE, enc_data, 0, 0, PKCS7_ENC_CONTENT_item),
    TAMZEL_ASN1_FIELD(PKCS7_SIGN_ENVELOPE, cert, ASN1_FIELD_SET_OF | kImpOpt, 0, X509_item),
    TAMZEL_ASN1_FIELD(PKCS7_SIGN_ENVELOPE, crl, ASN1_FIELD_SET_OF | kImpOpt, 1, X509_CRL_item),
    TAMZEL_ASN1_FIELD(PKCS7_SIGN_ENVELOPE, signer_info, ASN1_FIELD_SET_OF, 0, PKCS7_SIGNER_INFO_item),
});
constexpr ASN1_ITEM_DEF kSignEnv = ndef_sequence<PKCS7_SIGN_ENVELOPE>("PKCS7_SIGN_ENVELOPE", kSignEnvFields);

// There is no recipient list, so the key has to come from elsewhere; the PKCS#12 safes derive it
// from a password.
constexpr auto kEncryptFields = a::fields<PKCS7_ENCRYPT>({
    TAMZEL_ASN1_FIELD(PKCS7_ENCRYPT, version, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(PKCS7_ENCRYPT, enc_data, 0, 0, PKCS7_ENC_CONTENT_item),
});
constexpr ASN1_ITEM_DEF kEncrypt = ndef_sequence<PKCS7_ENCRYPT>("PKCS7_ENCRYPT", kEncryptFields);

// contents is itself a whole ContentInfo, so messages can nest here as they can in PKCS7_SIGNED.
constexpr auto kDigestFields = a::fields<PKCS7_DIGEST>({
    TAMZEL_ASN1_FIELD(PKCS7_DIGEST, version, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(PKCS7_DIGEST, md, 0, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(PKCS7_DIGEST, contents, 0, 0, PKCS7_item),
    TAMZEL_ASN1_FIELD(PKCS7_DIGEST, digest, 0, 0, ASN1_OCTET_STRING_item),
});
constexpr ASN1_ITEM_DEF kDigest = ndef_sequence<PKCS7_DIGEST>("PKCS7_DIGEST", kDigestFields);

// Signed attributes: sorted for signing (the list takes the sorted order),
// and in received order under a SET tag for verifying.
struct AttrList {
    VARNEL_PTR_STACK* attrs;
};
constexpr ASN1_FIELD_DEF kAttrSignField[] = {
    {ASN1_FIELD_SET_ORDER, 0, 0, "PKCS7_ATTRIBUTES", {&X509_ATTRIBUTE_item}}};
// SEQUENCE OF keeps the order, and the implicit universal tag replaces only the outer one: the
// encoding starts with 0x31 (SET) where a plain SEQUENCE OF would start with 0x30. A verifier
// needs exactly these bytes, since the message itself carries the list under [0].
constexpr ASN1_FIELD_DEF kAttrVerifyField[] = {
    {ASN1_FIELD_SEQUENCE_OF | ASN1_FIELD_IMPLICIT | ASN1_FIELD_UNIVERSAL, V_ASN1_SET, 0, "PKCS7_ATTRIBUTES",
     {&X509_ATTRIBUTE_item}}};
constexpr ASN1_ITEM_DEF kAttrSign = {ASN1_KIND_PRIMITIVE, -1, kAttrSignField, 0, nullptr, 0, "PKCS7_ATTR_SIGN"};
constexpr ASN1_ITEM_DEF kAttrVerify = {ASN1_KIND_PRIMITIVE, -1, kAttrVerifyField, 0, nullptr, 0,
                                       "PKCS7_ATTR_VERIFY"};

// Binds every record of the message to its binding.
void bind_infos(VARNEL_PTR_STACK* list, const PKCS7_LIB_BINDING* ctx, bool signer) {
    for (int i = 0; i < VARNEL_sk_count(list); i++) {
        void* v = VARNEL_sk_value(list, i);
        // The list is untyped, so signer must match what it holds; the wrong value would cast each
        // element to the wrong record.
        if (signer) {
            // The record keeps a pointer to the binding inside the message, not a copy. It sees
            // later changes to that binding, but it must not be used after the message is freed,
            // and a record moved to another message must be bound again.
            static_cast<PKCS7_SIGNER_INFO*>(v)->ctx = ctx;
        } else {
            auto* ri = static_cast<PKCS7_RECIP_INFO*>(v);
            ri->ctx = ctx;
            // Decoding never sets cert, so it is present only if the program has attached a
            // certificate to this recipient.
            if (ri->cert != nullptr)
                varl_x509_attach_libctx(ri->cert, ctx->libctx, ctx->propq);
        }
    }
}

// Certificates are handed the two values one by one instead of the address of the binding, so a
// later change to the message's binding needs another call.
void bind_certs(VARNEL_PTR_STACK* certs, const PKCS7_LIB_BINDING* ctx) {
    for (int i = 0; i < VARNEL_sk_count(certs); i++)
        varl_x509_attach_libctx(static_cast<X509*>(VARNEL_sk_value(certs, i)), ctx->libctx, ctx->propq);
}

// Called only from PKCS7_resolve_libctx; the ordinary binding step leaves CRLs alone.
void bind_crls(VARNEL_PTR_STACK* crls, const PKCS7_LIB_BINDING* ctx) {
    for (int i = 0; i < VARNEL_sk_count(crls); i++)
        varl_x509_crl_attach_libctx(static_cast<X509_CRL*>(VARNEL_sk_value(crls, i)), ctx->libctx, ctx->propq);
}

// A null message or missing type gives 0, which matches none of the switch cases below.
int type_nid(const PKCS7* p7) { return p7 != nullptr && p7->type != nullptr ? OBJ_object_to_nid(p7->type) : 0; }

// Null clears the query. Otherwise the message gets its own copy and the caller keeps its string.
bool store_propq(PKCS7* p7, const char* propq) {
    char* copy = nullptr;
    if (propq != nullptr && (copy = VARL_strdup(propq)) == nullptr) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return false;
    }
    // The old string is freed only after the copy is made. A failed copy thus leaves the old query
    // in place, and passing the message's own propq also works.
    VARL_free(p7->ctx.propq);
    p7->ctx.propq = copy;
    return true;
}

}  // namespace

TAMZEL_ASN1_ITEM(PKCS7_SIGNED, PKCS7_SIGNED, kSigned)
TAMZEL_ASN1_ITEM(PKCS7_SIGNER_INFO, PKCS7_SIGNER_INFO, kSigner)
TAMZEL_ASN1_ITEM(PKCS7_ISSUER_AND_SERIAL, PKCS7_ISSUER_AND_SERIAL, kIas)
TAMZEL_ASN1_ITEM(PKCS7_ENVELOPE, PKCS7_ENVELOPE, kEnv)
TAMZEL_ASN1_ITEM(PKCS7_RECIP_INFO, PKCS7_RECIP_INFO, kRecip)
TAMZEL_ASN1_ITEM(PKCS7_ENC_CONTENT, PKCS7_ENC_CONTENT, kEnc)
TAMZEL_ASN1_ITEM(PKCS7_SIGN_ENVELOPE, PKCS7_SIGN_ENVELOPE, kSignEnv)
TAMZEL_ASN1_ITEM(PKCS7_ENCRYPT, PKCS7_ENCRYPT, kEncrypt)
TAMZEL_ASN1_ITEM(PKCS7_DIGEST, PKCS7_DIGEST, kDigest)

extern "C" {

const ASN1_ITEM_DEF* PKCS7_item(void) { return &kPkcs7; }

// Gives code outside this unit the same null handling as type_nid.
int varl_pkcs7_type_nid(const PKCS7* p7) { return type_nid(p7); }
const ASN1_ITEM_DEF* PKCS7_ATTR_SIGN_item(void) { return &kAttrSign; }
const ASN1_ITEM_DEF* PKCS7_ATTR_VERIFY_item(void) { return &kAttrVerify; }

// The meaning of arg depends on the event: a place to store a pointer, the source message of a
// copy, or the streaming context. sarg may therefore be used only in the stream and detached
// cases. A result of 0 makes the codec operation fail.
int varl_pkcs7_stream_cb(int event, ASN1_VALUE** pval, const ASN1_ITEM_DEF*, void* arg) {
    auto* p7 = reinterpret_cast<PKCS7*>(*pval);
    auto* sarg = static_cast<ASN1_STREAMING_CTX*>(arg);
    switch (event) {
    case ASN1_EVENT_FREE_BEFORE:
        // Nested content infos are freed by the codec alone.
        if (p7 != nullptr) {
            // propq is not in kPkcs7Fields, so the codec would not free it. This runs for nested
            // messages as well.
            VARL_free(p7->ctx.propq);
            p7->ctx.propq = nullptr;
        }
        return 1;
    case ASN1_EVENT_GET_LIBCTX:
        *static_cast<VARL_LIBRARY_CONTEXT**>(arg) = p7->ctx.libctx;
        return 1;
    case ASN1_EVENT_GET_PROPQ:
        *static_cast<const char**>(arg) = p7->ctx.propq;
        return 1;
    // arg is the message that was copied. The encoding does not carry the binding, so without this
    // step the duplicate would lose its library context and query.
    case ASN1_EVENT_DUP_AFTER:
        return p7 == nullptr || varl_pkcs7_copy_ctx(static_cast<const PKCS7*>(arg), p7);
    case ASN1_EVENT_STREAM_BEFORE:
        // Marks where the content will go before the processing chain is set up. A detached
        // message has no embedded content to mark, so it enters at the next case.
        if (PKCS7_stream_boundary(&sarg->boundary, p7) <= 0)
            return 0;
        [[fallthrough]];
    case ASN1_EVENT_DETACHED_BEFORE:
        // The chain is put in front of the output, and its head is returned in ndef_bio, where the
        // caller writes the content.
        sarg->ndef_bio = PKCS7_dataInit(p7, sarg->out);
        return sarg->ndef_bio != nullptr;
    case ASN1_EVENT_STREAM_AFTER:
    case ASN1_EVENT_DETACHED_AFTER:
        // Runs once all content has passed through the chain, because values such as signatures
        // depend on the complete data.
        return PKCS7_dataFinal(p7, sarg->ndef_bio) > 0;
    default:
        return 1;
    }
}

int varl_pkcs7_signer_info_cb(int event, ASN1_VALUE** pval, const ASN1_ITEM_DEF*, void*) {
    // The fields have been freed by now but the record itself still exists, so pkey can be reached
    // and released.
    if (event == ASN1_EVENT_FREE_AFTER) {
        auto* si = reinterpret_cast<PKCS7_SIGNER_INFO*>(*pval);
        EVP_PKEY_release(si->pkey);
        si->pkey = nullptr;
    }
    return 1;
}

int varl_pkcs7_recip_info_cb(int event, ASN1_VALUE** pval, const ASN1_ITEM_DEF*, void*) {
    // Same stage as for signers: the record is still there, and cert is the one reference the
    // field table does not cover.
    if (event == ASN1_EVENT_FREE_AFTER) {
        auto* ri = reinterpret_cast<PKCS7_RECIP_INFO*>(*pval);
        X509_release(ri->cert);
        ri->cert = nullptr;
    }
    return 1;
}

// libctx is stored as a borrowed pointer and has to outlive the message, while propq is copied. If
// the copy fails, the new message is destroyed and null returned.
PKCS7* PKCS7_new_ex(VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    auto* p7 = reinterpret_cast<PKCS7*>(ASN1_item_create(&kPkcs7));
    if (p7 == nullptr)
        return nullptr;
    p7->ctx.libctx = libctx;
    if (!store_propq(p7, propq)) {
        PKCS7_destroy(p7);
        return nullptr;
    }
    return p7;
}

PKCS7* PKCS7_create(void) { return PKCS7_new_ex(nullptr, nullptr); }

// Goes through the codec, so the hooks above also release the property query, signer keys and
// recipient certificates.
void PKCS7_destroy(PKCS7* p7) { ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(p7), &kPkcs7); }

// When the caller passes an existing message in *a, its binding carries over to the decoded one;
// otherwise the result is bound to a null context and query.
PKCS7* PKCS7_from_der(PKCS7** a, const unsigned char** in, long len) {
    VARL_LIBRARY_CONTEXT* libctx = nullptr;
    char* propq = nullptr;
    if (a != nullptr && *a != nullptr) {
        libctx = (*a)->ctx.libctx;
        // The query is copied before decoding, since the decoder may free the contents of *a, and
        // the FREE_BEFORE event frees its propq.
        if ((*a)->ctx.propq != nullptr && (propq = VARL_strdup((*a)->ctx.propq)) == nullptr) {
            VARL_RAISE(ERR_LIB_PKCS7, ERR_R_MALLOC_FAILURE);
            return nullptr;
        }
    }
    auto* p7 = reinterpret_cast<PKCS7*>(
        ASN1_item_decode_ex(reinterpret_cast<ASN1_VALUE**>(a), in, len, &kPkcs7, libctx, propq));
    if (p7 != nullptr) {
        p7->ctx.libctx = libctx;
        // The decoded message may hold a query already, so that one is freed before the copy is
        // handed over. Clearing the local pointer then keeps the final VARL_free from releasing a
        // string the message now owns; after a failed decode that same call frees the unused copy.
        VARL_free(p7->ctx.propq);
        p7->ctx.propq = propq;
        propq = nullptr;
        // Must come after ctx is filled in, because certificates receive its current values.
        varl_pkcs7_bind_libctx(p7);
    }
    VARL_free(propq);
    return p7;
}

int PKCS7_to_der(const PKCS7* p7, unsigned char** out) {
    return ASN1_item_encode(reinterpret_cast<const ASN1_VALUE*>(p7), out, &kPkcs7);
}

// Uses indefinite lengths where the tables allow them, so the bytes can differ from those of
// PKCS7_to_der for the same message.
int PKCS7_to_der_indefinite(const PKCS7* p7, unsigned char** out) {
    return ASN1_item_encode_indefinite(reinterpret_cast<const ASN1_VALUE*>(p7), out, &kPkcs7);
}

// The DUP_AFTER event gives the copy the same library context and its own copy of the query.
PKCS7* PKCS7_dup(const PKCS7* p7) { return static_cast<PKCS7*>(ASN1_item_dup(&kPkcs7, p7)); }

int PKCS7_print_ctx(BIO* out, const PKCS7* p7, int indent, const ASN1_PCTX* pctx) {
    return ASN1_item_print_bio(out, reinterpret_cast<const ASN1_VALUE*>(p7), indent, &kPkcs7, pctx);
}

// The content is written to the returned BIO and the finished message comes out on out; the
// STREAM_BEFORE and STREAM_AFTER events set up and complete the work.
BIO* PKCS7_open_stream_bio(BIO* out, PKCS7* p7) {
    return BIO_new_NDEF(out, reinterpret_cast<ASN1_VALUE*>(p7), &kPkcs7);
}

// Returns a pointer into the message, valid only as long as the message is. Null is passed on, and
// the two accessors below accept it, so the calls can be chained without a check.
const PKCS7_LIB_BINDING* varl_pkcs7_ctx_of(const PKCS7* p7) { return p7 != nullptr ? &p7->ctx : nullptr; }
VARL_LIBRARY_CONTEXT* varl_pkcs7_ctx_libctx(const PKCS7_LIB_BINDING* ctx) {
    return ctx != nullptr ? ctx->libctx : nullptr;
}
const char* varl_pkcs7_ctx_propq(const PKCS7_LIB_BINDING* ctx) { return ctx != nullptr ? ctx->propq : nullptr; }

// Sets the message's own field only. Signer and recipient records see the change through their
// pointer, but certificates keep what they were given until varl_pkcs7_bind_libctx runs again.
void varl_pkcs7_put_libctx(PKCS7* p7, VARL_LIBRARY_CONTEXT* libctx) { p7->ctx.libctx = libctx; }

int varl_pkcs7_set1_propq(PKCS7* p7, const char* propq) { return store_propq(p7, propq) ? 1 : 0; }

// Has to be repeated after the content is replaced or filled in, because records added later have
// no binding yet.
void varl_pkcs7_bind_libctx(PKCS7* p7) {
    if (p7 == nullptr || p7->d.ptr == nullptr)
        return;
    // This address is stored in the records below, so it must be the binding of the very message
    // that owns them.
    const PKCS7_LIB_BINDING* ctx = &p7->ctx;
    switch (type_nid(p7)) {
    case NID_pkcs7_signed:
        bind_certs(p7->d.sign->cert, ctx);
        bind_infos(p7->d.sign->signer_info, ctx, true);
        break;
    case NID_pkcs7_enveloped:
        bind_infos(p7->d.enveloped->recipientinfo, ctx, false);
        if (p7->d.enveloped->enc_data != nullptr)
            p7->d.enveloped->enc_data->ctx = ctx;
        break;
    case NID_pkcs7_signedAndEnveloped:
        bind_certs(p7->d.signed_and_enveloped->cert, ctx);
        bind_infos(p7->d.signed_and_enveloped->recipientinfo, ctx, false);
        bind_infos(p7->d.signed_and_enveloped->signer_info, ctx, true);
        if (p7->d.signed_and_enveloped->enc_data != nullptr)
            p7->d.signed_and_enveloped->enc_data->ctx = ctx;
        break;
    case NID_pkcs7_encrypted:
        if (p7->d.encrypted->enc_data != nullptr)
            p7->d.encrypted->enc_data->ctx = ctx;
        break;
    // Data and digest messages have no record here that keeps a binding.
    default:
        break;
    }
}

// Sets the values first and then binds the records, so the certificates in the target receive the
// new context. The target owns its copy of the query, and the two messages can be freed in either
// order.
int varl_pkcs7_copy_ctx(const PKCS7* from, PKCS7* to) {
    to->ctx.libctx = from->ctx.libctx;
    if (!store_propq(to, from->ctx.propq))
        return 0;
    varl_pkcs7_bind_libctx(to);
    return 1;
}

// Does the work of varl_pkcs7_bind_libctx and also covers the CRLs, which only the two signed
// types can hold.
void PKCS7_resolve_libctx(PKCS7* p7) {
    if (p7 == nullptr || p7->d.ptr == nullptr)
        return;
    const int nid = type_nid(p7);
    if (nid == NID_pkcs7_signed)
        bind_crls(p7->d.sign->crl, &p7->ctx);
    else if (nid == NID_pkcs7_signedAndEnveloped)
        bind_crls(p7->d.signed_and_enveloped->crl, &p7->ctx);
    varl_pkcs7_bind_libctx(p7);
}

int PKCS7_is_other_type(const PKCS7* p7) {
    const int nid = type_nid(p7);
    // Relies on the six known types having consecutive ids with data lowest and encrypted highest.
    // A message without a type has id 0 and counts as other.
    return nid < NID_pkcs7_data || nid > NID_pkcs7_encrypted;
}

// The string returned still belongs to the message. For an unknown type it is found only if the
// generic value is an OCTET STRING; the known types except data give null.
ASN1_OCTET_STRING* PKCS7_inner_octets(PKCS7* p7) {
    if (p7 == nullptr)
        return nullptr;
    if (type_nid(p7) == NID_pkcs7_data)
        return p7->d.data;
    if (PKCS7_is_other_type(p7) && p7->d.other != nullptr && p7->d.other->type == V_ASN1_OCTET_STRING)
        return p7->d.other->value.octet_string;
    return nullptr;
}

// Finds the string whose bytes will be streamed and returns the address of its data pointer, the
// place where the encoder splits the output into the parts before and after the content. It
// returns 0 if the type has no such string.
int PKCS7_stream_boundary(unsigned char*** boundary, PKCS7* p7) {
    if (p7 == nullptr || p7->d.ptr == nullptr)
        return 0;
    ASN1_OCTET_STRING* os = nullptr;
    PKCS7_ENC_CONTENT* ec = nullptr;
    switch (type_nid(p7)) {
    case NID_pkcs7_data:
        os = p7->d.data;
        break;
    case NID_pkcs7_signed:
        // Only an inner message of type data has a string to stream. A detached or differently
        // typed content leaves os null and ends in a 0 result.
        if (p7->d.sign->contents != nullptr && type_nid(p7->d.sign->contents) == NID_pkcs7_data)
            os = p7->d.sign->contents->d.data;
        break;
    case NID_pkcs7_enveloped:
        ec = p7->d.enveloped->enc_data;
        break;
    case NID_pkcs7_signedAndEnveloped:
        ec = p7->d.signed_and_enveloped->enc_data;
        break;
    default:
        return 0;
    }
    if (ec != nullptr) {
        // A message about to be encrypted may not have this optional string yet, so an empty one
        // is made to mark the position. If that allocation fails, os is null and the call returns
        // 0.
        if (ec->enc_data == nullptr)
            ec->enc_data = ASN1_STRING_type_new(V_ASN1_OCTET_STRING);
        os = ec->enc_data;
    }
    if (os == nullptr)
        return 0;
    // Tells the encoder to write this string with indefinite length, since its final size is
    // unknown when the header goes out.
    os->flags |= ASN1_STRING_FLAG_NDEF;
    *boundary = &os->data;
    return 1;
}

}  // extern "C"
