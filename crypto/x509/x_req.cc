// The certificate request record (PKCS #10, RFC 2986 4.1): its DER form and
// its life.
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "internal/pkey_der.h"
#include "internal/x509_attribute.h"
#include "internal/x509_holders.h"
#include "internal/x509_impl.h"
#include "internal/x509_req.h"

namespace {

namespace a = tamzel::asn1;

// A new body has an empty attribute list, so that it encodes the [0] that
// RFC 2986 requires; a received one may lack it.
int req_info_hook(int event, ASN1_VALUE** pval, const ASN1_ITEM_DEF*, void*) {
    auto* info = reinterpret_cast<X509_REQ_INFO*>(*pval);
    if (event == ASN1_EVENT_NEW_AFTER)
        return (info->attributes = VARNEL_sk_create_empty()) != nullptr ? 1 : 0;
    return 1;
}

// The rows follow the order of the encoded SEQUENCE. The attributes are a SET OF under the
// implicit tag [0], and the optional flag lets a request without them decode.
constexpr auto kInfoFields = a::fields<X509_REQ_INFO>({
    TAMZEL_ASN1_FIELD(X509_REQ_INFO, version, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(X509_REQ_INFO, subject, 0, 0, X509_NAME_item),
    TAMZEL_ASN1_FIELD(X509_REQ_INFO, pubkey, 0, 0, X509_PUBKEY_item),
    TAMZEL_ASN1_FIELD(X509_REQ_INFO, attributes,
                      ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_SET_OF | ASN1_FIELD_OPTIONAL, 0,
                      X509_ATTRIBUTE_item),
});
// The received bytes are kept in enc, and code that changes a field must set enc.modified, as the
// signing functions do.
constexpr ASN1_SEQ_HOOKS kInfoHooks =
    a::seq_hooks<X509_REQ_INFO>(ASN1_HOOK_KEEP_ENCODING, req_info_hook, 0, 0, offsetof(X509_REQ_INFO, enc));
constexpr ASN1_ITEM_DEF kInfo = a::sequence<X509_REQ_INFO>("X509_REQ_INFO", kInfoFields, &kInfoHooks);

// The copy's public key info decodes its own key when the key cannot be
// copied; otherwise the copy is given a copy of the source's key.
bool own_key(X509_REQ* req, const X509_REQ* src) {
    EVP_PKEY* key = varl_x509_pubkey_key(src->req_info.pubkey);
    // Only a copy that points at the very key object of the source needs work; a missing key, or
    // one decoded separately, is left alone.
    if (key == nullptr || req->req_info.pubkey == nullptr || req->req_info.pubkey->pkey != key)
        return true;
    EVP_PKEY* copy = EVP_PKEY_dup(key);
    if (copy == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        return false;
    }
    const bool ok = X509_PUBKEY_set(&req->req_info.pubkey, copy) == 1;
    // The public key info holds its own reference by now, so the one from EVP_PKEY_dup is dropped
    // on success and failure alike.
    EVP_PKEY_release(copy);
    if (!ok)
        VARL_RAISE(ERR_LIB_X509, ERR_R_INTERNAL_ERROR);
    return ok;
}

// Looks after the members that are not in the field table. Events without a case of their own go
// to context_event, with a result that starts as success.
int req_hook(int event, ASN1_VALUE** pval, const ASN1_ITEM_DEF*, void* arg) {
    auto* req = reinterpret_cast<X509_REQ*>(*pval);
    switch (event) {
    case ASN1_EVENT_NEW_AFTER:
        req->distinguishing_id = nullptr;
        return 1;
    // The identifier is not a DER field, so decoding into a used request would otherwise leave the
    // old one attached to new content.
    case ASN1_EVENT_DECODE_BEFORE:
        ASN1_OCTET_STRING_destroy(req->distinguishing_id);
        req->distinguishing_id = nullptr;
        return 1;
    case ASN1_EVENT_FREE_AFTER:
        ASN1_OCTET_STRING_destroy(req->distinguishing_id);
        req->distinguishing_id = nullptr;
        VARL_free(req->propq);
        req->propq = nullptr;
        return 1;
    case ASN1_EVENT_DUP_AFTER: {
        int ok = 0;
        // Here arg is the source request. The result starts at 0, so the copy fails unless
        // context_event reports success, and own_key is then not tried.
        tamzel::x509::context_event(event, req, arg, &ok);
        return ok && own_key(req, static_cast<const X509_REQ*>(arg)) ? 1 : 0;
    }
    default: {
        int r = 1;
        tamzel::x509::context_event(event, req, arg, &r);
        return r;
    }
    }
}

// The embedded parts live inside X509_REQ, so their addresses can be passed on directly; signature
// is a separate pointer, which X509_REQ_create fills in when it is null.
constexpr auto kReqFields = a::fields<X509_REQ>({
    TAMZEL_ASN1_FIELD(X509_REQ, req_info, ASN1_FIELD_EMBEDDED, 0, X509_REQ_INFO_item),
    TAMZEL_ASN1_FIELD(X509_REQ, sig_alg, ASN1_FIELD_EMBEDDED, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(X509_REQ, signature, 0, 0, ASN1_BIT_STRING_item),
});
constexpr ASN1_SEQ_HOOKS kReqHooks =
    a::seq_hooks<X509_REQ>(ASN1_HOOK_REFCOUNT, req_hook, offsetof(X509_REQ, references), offsetof(X509_REQ, lock));
constexpr ASN1_ITEM_DEF kReq = a::sequence<X509_REQ>("X509_REQ", kReqFields, &kReqHooks);

}  // namespace

X509_ASN1_ITEM(X509_REQ_INFO, X509_REQ_INFO, kInfo)

extern "C" {

const ASN1_ITEM_DEF* X509_REQ_item(void) { return &kReq; }

// A new request holds an empty signature, so that it encodes before it is
// signed.
X509_REQ* X509_REQ_create(void) {
    auto* req = reinterpret_cast<X509_REQ*>(ASN1_item_create(&kReq));
    if (req != nullptr && req->signature == nullptr && (req->signature = ASN1_BIT_STRING_create()) == nullptr) {
        X509_REQ_release(req);
        return nullptr;
    }
    return req;
}

void X509_REQ_release(X509_REQ* req) { ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(req), &kReq); }

int X509_REQ_to_der(const X509_REQ* req, unsigned char** out) { return tamzel::asn1::encode_as(req, out, &kReq); }

X509_REQ* X509_REQ_from_der(X509_REQ** a, const unsigned char** in, long len) {
    return tamzel::x509::decode_strict(a, in, len, &kReq);
}

X509_REQ* X509_REQ_clone(const X509_REQ* req) { return static_cast<X509_REQ*>(ASN1_item_dup(&kReq, req)); }

X509_REQ* X509_REQ_create_ex(VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    X509_REQ* req = X509_REQ_create();
    // A failed attach releases the request, so the caller gets either one with its context
    // attached or null.
    if (req != nullptr && !varl_x509_req_attach_libctx(req, libctx, propq)) {
        X509_REQ_release(req);
        return nullptr;
    }
    return req;
}

int varl_x509_req_attach_libctx(X509_REQ* req, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    return tamzel::x509::attach_libctx(req, libctx, propq);
}

// Takes ownership of id and frees the identifier held before.
void X509_REQ_set0_dist_id(X509_REQ* req, ASN1_OCTET_STRING* id) {
    ASN1_OCTET_STRING_destroy(req->distinguishing_id);
    req->distinguishing_id = id;
}

// The result stays owned by the request and is lost when the identifier is replaced or the request
// is decoded into or freed.
ASN1_OCTET_STRING* X509_REQ_get0_dist_id(X509_REQ* req) { return req->distinguishing_id; }

int X509_REQ_sign(X509_REQ* req, EVP_PKEY* pkey, const EVP_MD* md) {
    if (req == nullptr)
        return 0;
    // Makes the body encode afresh from its fields; otherwise a decoded request that was edited
    // would be signed over the bytes it arrived in.
    req->req_info.enc.modified = 1;
    return ASN1_item_sign_ex(&kInfo, &req->sig_alg, nullptr, req->signature, &req->req_info, req->distinguishing_id,
                             pkey, md, req->libctx, req->propq);
}

int X509_REQ_sign_ctx(X509_REQ* req, EVP_MD_CTX* ctx) {
    if (req == nullptr)
        return 0;
    // The same mark is needed here. The key and digest come with ctx, so the request's identifier,
    // context and query are not passed.
    req->req_info.enc.modified = 1;
    return ASN1_item_sign_ctx(&kInfo, &req->sig_alg, nullptr, req->signature, &req->req_info, ctx);
}

// Leaves enc.modified alone, so an unedited received request is checked over its kept bytes. A
// null request gives -1, where the signing functions give 0.
int X509_REQ_verify(X509_REQ* req, EVP_PKEY* pkey) {
    if (req == nullptr)
        return -1;
    return ASN1_item_verify_pkey_ex(&kInfo, &req->sig_alg, req->signature, &req->req_info, req->distinguishing_id,
                                    pkey, req->libctx, req->propq);
}

}  // extern "C"
