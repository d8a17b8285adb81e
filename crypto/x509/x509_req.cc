// Reading and editing certificate requests: fields, attributes, requested
// extensions (PKCS #9 extensionRequest, RFC 2985 5.4.2), requests made from
// certificates and the key check. Every edit marks the body modified, so
// the next encoding and signature cover it.
#include "internal/cells.h"
#include "internal/pkey_der.h"
#include "internal/x509_attribute.h"
#include "internal/x509_holders.h"
#include "internal/x509_impl.h"
#include "internal/x509_req.h"
#include "varnel/objects.h"
#include "varnel/x509v3.h"

namespace {

// Wraps the req_info embedded in a request. Attribute edits go through the X509at helpers, and
// appended() then flags the stored encoding as stale only if the append worked. Requested
// extensions travel as one attribute: adding encodes the list to DER under a NID, and reading
// searches for the NIDs in the ext_nids cell and decodes the first value found. X509_to_X509_REQ
// chains the setters and signs last, because a signature covers the fields as they stand at that
// moment.
constexpr int kNidExtReq = 172;
constexpr int kNidMsExtReq = 171;
// Zero ends the list. Order is priority: the reader tries 172 first and turns to 171 only when no
// attribute has 172.
constexpr int kBuiltinExtNids[] = {kNidExtReq, kNidMsExtReq, 0};

TAMZEL_CELL(const int*, ext_nids, kBuiltinExtNids);

void modified(X509_REQ* req) { req->req_info.enc.modified = 1; }

bool null_request(const X509_REQ* req) {
    if (req != nullptr)
        return false;
    VARL_RAISE(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
    return true;
}

// A request's attribute list after an append: 1 when it worked.
int appended(X509_REQ* req, const VARNEL_PTR_STACK* list) {
    if (list == nullptr)
        return 0;
    modified(req);
    return 1;
}

}  // namespace

extern "C" {

EVP_PKEY* X509_REQ_get0_key(const X509_REQ* req) {
    return req != nullptr ? X509_PUBKEY_get0(req->req_info.pubkey) : nullptr;
}

EVP_PKEY* X509_REQ_get1_key(const X509_REQ* req) {
    return req != nullptr ? X509_PUBKEY_get(req->req_info.pubkey) : nullptr;
}

X509_PUBKEY* X509_REQ_get0_pubkey_info(const X509_REQ* req) {
    return req != nullptr ? req->req_info.pubkey : nullptr;
}

int X509_REQ_is_extension_nid(int nid) {
    for (const int* p = *ext_nids; p != nullptr && *p != 0; p++)
        if (*p == nid)
            return 1;
    return 0;
}

const int* X509_REQ_extension_nid_list(void) { return *ext_nids; }

// Stores the pointer, not a copy, so the array must end in 0 and outlive its use here. Null turns
// recognition off, and X509_REQ_get1_extension_list then returns null.
void X509_REQ_use_extension_nid_list(const int* nids) { *ext_nids = nids; }

int X509_REQ_attr_count(const X509_REQ* req) { return X509at_count(req->req_info.attributes); }

int X509_REQ_find_attr_by_NID(const X509_REQ* req, int nid, int lastpos) {
    return X509at_find_by_NID(req->req_info.attributes, nid, lastpos);
}

int X509_REQ_find_attr_by_OBJ(const X509_REQ* req, const ASN1_OBJECT* obj, int lastpos) {
    return X509at_find_by_OBJ(req->req_info.attributes, obj, lastpos);
}

X509_ATTRIBUTE* X509_REQ_attr_at(const X509_REQ* req, int loc) {
    return X509at_entry_at(req->req_info.attributes, loc);
}

// The removed attribute is handed to the caller and is not freed here. The encoding is flagged
// only when something was removed.
X509_ATTRIBUTE* X509_REQ_delete_attr(X509_REQ* req, int loc) {
    if (null_request(req))
        return nullptr;
    X509_ATTRIBUTE* attr = X509at_remove_at(req->req_info.attributes, loc);
    if (attr != nullptr)
        modified(req);
    return attr;
}

int X509_REQ_add1_attr(X509_REQ* req, const X509_ATTRIBUTE* attr) {
    if (null_request(req))
        return 0;
    return appended(req, X509at_add1_attr(&req->req_info.attributes, attr));
}

int X509_REQ_add1_attr_by_OBJ(X509_REQ* req, const ASN1_OBJECT* obj, int type, const unsigned char* bytes, int len) {
    if (null_request(req))
        return 0;
    return appended(req, X509at_add1_attr_from_OBJ(&req->req_info.attributes, obj, type, bytes, len));
}

int X509_REQ_add1_attr_by_NID(X509_REQ* req, int nid, int type, const unsigned char* bytes, int len) {
    if (null_request(req))
        return 0;
    return appended(req, X509at_add1_attr_from_NID(&req->req_info.attributes, nid, type, bytes, len));
}

int X509_REQ_add1_attr_by_txt(X509_REQ* req, const char* attrname, int type, const unsigned char* bytes, int len) {
    if (null_request(req))
        return 0;
    return appended(req, X509at_add1_attr_from_txt(&req->req_info.attributes, attrname, type, bytes, len));
}

long X509_REQ_version_number(const X509_REQ* req) { return ASN1_INTEGER_value(req->req_info.version); }

int X509_REQ_set_request_version(X509_REQ* req, long version) {
    if (req == nullptr)
        return 0;
    modified(req);
    if (req->req_info.version == nullptr && (req->req_info.version = ASN1_INTEGER_create()) == nullptr)
        return 0;
    return ASN1_INTEGER_assign_long(req->req_info.version, version);
}

X509_NAME* X509_REQ_get0_subject(const X509_REQ* req) { return req->req_info.subject; }

int X509_REQ_set1_subject(X509_REQ* req, const X509_NAME* name) {
    if (req == nullptr)
        return 0;
    modified(req);
    return X509_NAME_replace(&req->req_info.subject, name);
}

int X509_REQ_set1_key(X509_REQ* req, EVP_PKEY* pkey) {
    if (req == nullptr)
        return 0;
    modified(req);
    return X509_PUBKEY_set(&req->req_info.pubkey, pkey);
}

void X509_REQ_get0_signature_parts(const X509_REQ* req, const ASN1_BIT_STRING** psig, const X509_ALGOR** palg) {
    if (psig != nullptr)
        *psig = req->signature;
    if (palg != nullptr)
        *palg = &req->sig_alg;
}

// Takes over psig and destroys the signature held before. The body flag is not touched, since the
// signature lies outside the signed part of a request.
void X509_REQ_set0_signature_bits(X509_REQ* req, ASN1_BIT_STRING* psig) {
    ASN1_BIT_STRING_destroy(req->signature);
    req->signature = psig;
}

int X509_REQ_set1_signature_algorithm(X509_REQ* req, const X509_ALGOR* palg) {
    return X509_ALGOR_copy_into(&req->sig_alg, palg);
}

int X509_REQ_signature_nid(const X509_REQ* req) { return OBJ_object_to_nid(req->sig_alg.algorithm); }

int i2d_re_X509_REQ_tbs(X509_REQ* req, unsigned char** pp) {
    if (null_request(req))
        return 0;
    // Flagging first makes the encoder work from the current fields, even if one was changed
    // without going through a setter.
    modified(req);
    return X509_REQ_INFO_to_der(&req->req_info, pp);
}

// Tells two outcomes apart: an empty list means that no extension attribute, or one without a
// value, was found; null means a null request, no NID list, a value that is not a SEQUENCE or a
// failed decode. The caller owns the list returned.
VARNEL_PTR_STACK* X509_REQ_get1_extension_list(X509_REQ* req) {
    const int* nids = *ext_nids;
    if (req == nullptr || nids == nullptr)
        return nullptr;
    int idx = -1;
    for (const int* p = nids; *p != 0 && idx < 0; p++)
        idx = X509_REQ_find_attr_by_NID(req, *p, -1);
    const X509_ATTRIBUTE* attr = idx >= 0 ? X509_REQ_attr_at(req, idx) : nullptr;
    const ASN1_TYPE* value = attr != nullptr ? X509_ATTRIBUTE_value_at(attr, 0) : nullptr;
    if (value == nullptr)
        return VARNEL_sk_create_empty();
    if (value->type != V_ASN1_SEQUENCE)
        return nullptr;
    // The decoder moves the pointer it is given, so it gets a local one and the attribute keeps
    // its own start address.
    const unsigned char* p = value->value.sequence->data;
    return X509_EXTENSIONS_from_der(nullptr, &p, value->value.sequence->length);
}

// The list becomes one DER SEQUENCE stored as a single attribute value, the form
// X509_REQ_get1_extension_list expects. The temporary encoding is freed whether or not the append
// worked.
int X509_REQ_add_extension_list_as(X509_REQ* req, const VARNEL_PTR_STACK* exts, int nid) {
    unsigned char* der = nullptr;
    const int len = X509_EXTENSIONS_to_der(exts, &der);
    if (len <= 0)
        return 0;
    int ok = 0;
    if (!null_request(req))
        ok = appended(req, X509at_add1_attr_from_NID(&req->req_info.attributes, nid, V_ASN1_SEQUENCE, der, len));
    VARL_free(der);
    return ok;
}

int X509_REQ_add_extension_list(X509_REQ* req, const VARNEL_PTR_STACK* exts) {
    return X509_REQ_add_extension_list_as(req, exts, kNidExtReq);
}

// Compares the request's public key with pkey and gives each known mismatch its own error: 0 for
// different values, -1 for different key types, -2 for an unknown type. Other results return 0
// with no error raised here. The key comes from a get1 call, so it is released whatever the
// comparison says.
int X509_REQ_check_private_key(const X509_REQ* req, EVP_PKEY* pkey) {
    EVP_PKEY* own = X509_REQ_get1_key(req);
    int ok = 0;
    switch (EVP_PKEY_compare_keys(own, pkey)) {
    case 1:
        ok = 1;
        break;
    case 0:
        VARL_RAISE(ERR_LIB_X509, X509_R_KEY_VALUES_MISMATCH);
        break;
    case -1:
        VARL_RAISE(ERR_LIB_X509, X509_R_KEY_TYPE_MISMATCH);
        break;
    case -2:
        VARL_RAISE(ERR_LIB_X509, X509_R_UNKNOWN_KEY_TYPE);
        break;
    default:
        break;
    }
    EVP_PKEY_release(own);
    return ok;
}

X509_REQ* X509_to_X509_REQ(X509* x, EVP_PKEY* pkey, const EVP_MD* md) {
    X509_REQ* req = X509_REQ_create_ex(x->libctx, x->propq);
    if (req == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    EVP_PKEY* key = nullptr;
    // The chain stops at the first failure, and the half-built request is then released. The key
    // is borrowed from x, so it is not released here. With a null pkey the request is returned
    // unsigned. Version 0 is the value PKCS #10 assigns to v1.
    const bool ok = X509_REQ_set_request_version(req, 0) && X509_REQ_set1_subject(req, X509_get0_subject(x)) &&
                    (key = X509_get0_key(x)) != nullptr && X509_REQ_set1_key(req, key) &&
                    (pkey == nullptr || X509_REQ_sign(req, pkey, md) > 0);
    if (!ok) {
        X509_REQ_release(req);
        return nullptr;
    }
    return req;
}

}  // extern "C"
