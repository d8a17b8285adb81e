// OCSP extensions (RFC 6960 4.4): the extension lists of requests, their
// entries, basic responses and single responses over the generic list
// operations; the nonce that ties a response to its request; and the
// constructors of the other OCSP extensions.
#include <cstring>

#include "internal/err.h"
#include "internal/mem.h"
#include "varnel/objects.h"
#include "varnel/ocsp.h"
#include "varnel/rand.h"

namespace {

// Gives four OCSP types the same set of extension functions and builds the extensions particular
// to OCSP. The overloads of list_of find each type's list, and the macro generates thin wrappers
// that pass it to the generic X509v3 operations. The nonce functions use the same lists: one side
// adds a nonce, the responder can copy it, and OCSP_check_nonce compares the two. The constructors
// at the end fill a temporary structure, encode it through make and free it on every path, so that
// the caller receives only the finished extension.
constexpr int kDefaultNonceLength = 16;
constexpr int kGenUri = 6;

// The const overloads serve the reading wrappers. The others return a reference to the pointer
// itself, so that adding to an absent list can store the new list in its owner.
VARNEL_PTR_STACK* const& list_of(const OCSP_REQUEST* x) { return x->tbsRequest.requestExtensions; }
VARNEL_PTR_STACK*& list_of(OCSP_REQUEST* x) { return x->tbsRequest.requestExtensions; }
VARNEL_PTR_STACK* const& list_of(const OCSP_ONEREQ* x) { return x->singleRequestExtensions; }
VARNEL_PTR_STACK*& list_of(OCSP_ONEREQ* x) { return x->singleRequestExtensions; }
VARNEL_PTR_STACK* const& list_of(const OCSP_BASICRESP* x) { return x->tbsResponseData.responseExtensions; }
VARNEL_PTR_STACK*& list_of(OCSP_BASICRESP* x) { return x->tbsResponseData.responseExtensions; }
VARNEL_PTR_STACK* const& list_of(const OCSP_SINGLERESP* x) { return x->singleExtensions; }
VARNEL_PTR_STACK*& list_of(OCSP_SINGLERESP* x) { return x->singleExtensions; }

// The nonce extension's value is the DER of an OCTET STRING holding the
// nonce (RFC 6960 4.4.1): given bytes, or that many random ones.
int ocsp_add1_nonce(VARNEL_PTR_STACK** exts, const unsigned char* val, int len) {
    // A length of zero or less means 16, also when val is given, so val must then hold at least 16
    // bytes.
    if (len <= 0) len = kDefaultNonceLength;
    // This string only borrows the nonce bytes for encoding. It lives on the stack and is never
    // released, so the bytes stay with the caller or with the nonce buffer.
    ASN1_OCTET_STRING inner{};
    inner.type = V_ASN1_OCTET_STRING;
    unsigned char* nonce = nullptr;
    unsigned char* der = nullptr;
    ASN1_OCTET_STRING* value = nullptr;
    int ok = 0;
    // Random bytes are made only when the caller gives none, and a failure of the generator fails
    // the call before the list is touched.
    if (val == nullptr) {
        if ((nonce = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(len)))) == nullptr ||
            RAND_bytes_default(nonce, len) <= 0)
            goto done;
        val = nonce;
    }
    inner.data = const_cast<unsigned char*>(val);
    inner.length = len;
    {
        // The nonce is wrapped in its own DER header: 16 bytes of nonce become 18, with one byte
        // for the tag and one for the length. Those 18 bytes are the contents of value.
        const int n = ASN1_OCTET_STRING_to_der(&inner, &der);
        if (n <= 0 || (value = ASN1_OCTET_STRING_create()) == nullptr || !ASN1_OCTET_STRING_assign(value, der, n))
            goto done;
    }
    // Replaces a nonce already there; any other result than 1 is a failure.
    ok = X509V3_add1_i2d(exts, NID_id_pkix_OCSP_Nonce, value, 0, X509V3_ADD_REPLACE) == 1 ? 1 : 0;
done:
    // Success and failure both end here. The pointers start as null, so an early exit releases
    // only what was made.
    ASN1_OCTET_STRING_destroy(value);
    VARL_free(der);
    VARL_free(nonce);
    return ok;
}

// A new non-critical extension from a method's value; the value is the
// caller's.
X509_EXTENSION* make(int nid, void* value) { return value != nullptr ? X509V3_EXT_i2d(nid, 0, value) : nullptr; }

}  // namespace

// Each use defines the whole function family for one type, choosing the list through list_of. The
// search functions start after lastpos, with -1 for the beginning, and return an index for the
// _ext_at and _ext_remove functions, or a negative value. Removing an extension shifts the later
// ones, so indexes found before it may no longer hold. The adding functions pass the address of
// the list pointer so that the list can be created.
#define TAMZEL_OCSP_EXT_FAMILY(T)                                                                             \
    extern "C" int T##_ext_count(const T* x) { return X509v3_ext_count(list_of(x)); }                         \
    extern "C" int T##_ext_find_nid(const T* x, int nid, int lastpos) {                                       \
        return X509v3_find_ext_by_NID(list_of(x), nid, lastpos);                                              \
    }                                                                                                         \
    extern "C" int T##_ext_find_obj(const T* x, const ASN1_OBJECT* obj, int lastpos) {                        \
        return X509v3_find_ext_by_OBJ(list_of(x), obj, lastpos);                                              \
    }                                                                                                         \
    extern "C" int T##_ext_find_critical(const T* x, int crit, int lastpos) {                                 \
        return X509v3_find_ext_by_crit(list_of(x), crit, lastpos);                                            \
    }                                                                                                         \
    extern "C" X509_EXTENSION* T##_ext_at(const T* x, int loc) { return X509v3_ext_at(list_of(x), loc); }     \
    extern "C" X509_EXTENSION* T##_ext_remove(T* x, int loc) { return X509v3_remove_ext_at(list_of(x), loc); } \
    extern "C" void* T##_ext_decoded(const T* x, int nid, int* crit, int* idx) {                              \
        return X509V3_get_decoded(list_of(x), nid, crit, idx);                                                \
    }                                                                                                         \
    extern "C" int T##_ext_add_value(T* x, int nid, void* value, int crit, unsigned long flags) {             \
        return X509V3_add1_i2d(&list_of(x), nid, value, crit, flags);                                         \
    }                                                                                                         \
    extern "C" int T##_ext_add(T* x, const X509_EXTENSION* ex, int loc) {                                     \
        return X509v3_add_ext(&list_of(x), ex, loc) != nullptr ? 1 : 0;                                       \
    }

// Each type named here needs both overloads of list_of, the const one and the other.
TAMZEL_OCSP_EXT_FAMILY(OCSP_REQUEST)
TAMZEL_OCSP_EXT_FAMILY(OCSP_ONEREQ)
TAMZEL_OCSP_EXT_FAMILY(OCSP_BASICRESP)
TAMZEL_OCSP_EXT_FAMILY(OCSP_SINGLERESP)
#undef TAMZEL_OCSP_EXT_FAMILY

extern "C" {

void* OCSP_single_get1_decoded_ext(const OCSP_SINGLERESP* x, int nid, int* crit, int* idx) {
    return OCSP_SINGLERESP_ext_decoded(x, nid, crit, idx);
}

int OCSP_request_add_nonce(OCSP_REQUEST* req, const unsigned char* val, int len) {
    return ocsp_add1_nonce(&list_of(req), val, len);
}

int OCSP_basic_add_nonce(OCSP_BASICRESP* bs, const unsigned char* val, int len) {
    return ocsp_add1_nonce(&list_of(bs), val, len);
}

// Returns 2 if the request has no nonce, and resp is then unchanged; otherwise 1 for success and 0
// for failure. The whole extension is carried over, so the value stays byte for byte the same for
// OCSP_check_nonce.
int OCSP_copy_nonce(OCSP_BASICRESP* resp, const OCSP_REQUEST* req) {
    const int idx = OCSP_REQUEST_ext_find_nid(req, NID_id_pkix_OCSP_Nonce, -1);
    if (idx < 0) return 2;
    // Position -1 adds at the end and replaces nothing, unlike ocsp_add1_nonce.
    return OCSP_BASICRESP_ext_add(resp, OCSP_REQUEST_ext_at(req, idx), -1);
}

// The results are 1 for equal nonces, 0 for different ones, 2 if neither side has one, 3 if only
// the response has one and -1 if only the request has one. Since -1 is not zero, a caller has to
// test for it apart from 0.
int OCSP_check_nonce(const OCSP_REQUEST* req, const OCSP_BASICRESP* bs) {
    const int ri = OCSP_REQUEST_ext_find_nid(req, NID_id_pkix_OCSP_Nonce, -1);
    const int bi = OCSP_BASICRESP_ext_find_nid(bs, NID_id_pkix_OCSP_Nonce, -1);
    if (ri < 0 && bi < 0) return 2;
    if (ri < 0) return 3;
    if (bi < 0) return -1;
    // The encoded values are compared whole, without unwrapping the inner OCTET STRING. Only the
    // first nonce on each side counts.
    return ASN1_OCTET_STRING_compare(X509_EXTENSION_value(OCSP_REQUEST_ext_at(req, ri)),
                                     X509_EXTENSION_value(OCSP_BASICRESP_ext_at(bs, bi))) == 0
               ? 1
               : 0;
}

// Each argument is optional, and a null one leaves its field out of the encoding. The result
// belongs to the caller; null means that a field could not be built or encoded.
X509_EXTENSION* OCSP_crlid_extension(const char* url, const long* n, const char* tim) {
    OCSP_CRLID* cid = OCSP_CRLID_create();
    X509_EXTENSION* x = nullptr;
    if (cid == nullptr) return nullptr;
    if (url != nullptr &&
        ((cid->crlUrl = ASN1_IA5STRING_create()) == nullptr || !ASN1_STRING_set(cid->crlUrl, url, -1)))
        goto done;
    if (n != nullptr && ((cid->crlNum = ASN1_INTEGER_create()) == nullptr || !ASN1_INTEGER_assign_long(cid->crlNum, *n)))
        goto done;
    if (tim != nullptr && ((cid->crlTime = ASN1_GENERALIZEDTIME_create()) == nullptr ||
                           !ASN1_GENERALIZEDTIME_assign_text(cid->crlTime, tim)))
        goto done;
    x = make(NID_id_pkix_OCSP_CrlID, cid);
done:
    // The extension holds its own encoding, so the structure is released after success too.
    OCSP_CRLID_release(cid);
    return x;
}

X509_EXTENSION* OCSP_archive_cutoff_extension(const char* tim) {
    ASN1_GENERALIZEDTIME* t = ASN1_GENERALIZEDTIME_create();
    X509_EXTENSION* x = nullptr;
    // A text that is not a valid GeneralizedTime leaves x null, and the caller gets null.
    if (t != nullptr && ASN1_GENERALIZEDTIME_assign_text(t, tim)) x = make(NID_id_pkix_OCSP_archiveCutoff, t);
    ASN1_GENERALIZEDTIME_destroy(t);
    return x;
}

X509_EXTENSION* OCSP_service_locator_extension(const X509_NAME* issuer, const char* const* urls) {
    OCSP_SERVICELOC* sloc = OCSP_SERVICELOC_create();
    X509_EXTENSION* x = nullptr;
    if (sloc == nullptr) return nullptr;
    // The new structure already has an issuer name, which is released before the clone replaces
    // it.
    X509_NAME_release(sloc->issuer);
    if ((sloc->issuer = X509_NAME_clone(issuer)) == nullptr) goto done;
    // urls ends with a null pointer, and a null urls counts as no URLs. The locator list is
    // created at the first URL, so without any it stays absent instead of empty.
    for (; urls != nullptr && *urls != nullptr; urls++) {
        if (sloc->locator == nullptr && (sloc->locator = VARNEL_sk_create(nullptr)) == nullptr) goto done;
        ACCESS_DESCRIPTION* ad = ACCESS_DESCRIPTION_create();
        if (ad == nullptr) goto done;
        // Until the append works ad has no owner and must be released here. Afterwards it belongs
        // to sloc, so the later failures free only uri.
        if (VARNEL_sk_append(sloc->locator, ad) <= 0) {
            ACCESS_DESCRIPTION_release(ad);
            goto done;
        }
        ASN1_OBJECT_destroy(ad->method);
        ad->method = OBJ_nid2obj(NID_ad_OCSP);
        ASN1_IA5STRING* uri = ASN1_IA5STRING_create();
        if (uri == nullptr || !ASN1_STRING_set(uri, *urls, -1)) {
            ASN1_IA5STRING_destroy(uri);
            goto done;
        }
        if (ad->location == nullptr && (ad->location = GENERAL_NAME_create()) == nullptr) {
            ASN1_IA5STRING_destroy(uri);
            goto done;
        }
        // This hands uri over to the location, so it must not be released here afterwards.
        GENERAL_NAME_set0_content(ad->location, kGenUri, uri);
    }
    x = make(NID_id_pkix_OCSP_serviceLocator, sloc);
done:
    OCSP_SERVICELOC_release(sloc);
    return x;
}

X509_EXTENSION* OCSP_accept_responses_extension(const char* const* oids) {
    VARNEL_PTR_STACK* list = VARNEL_sk_create(nullptr);
    X509_EXTENSION* x = nullptr;
    if (list == nullptr) return nullptr;
    for (; oids != nullptr && *oids != nullptr; oids++) {
        const int nid = OBJ_text_to_nid(*oids);
        // Given one known name and one unknown, the list gets one entry. If none resolves, the
        // extension is still made, from an empty list.
        if (nid == NID_undef) continue;  // names that do not resolve are left out
        if (VARNEL_sk_append(list, OBJ_nid2obj(nid)) <= 0) goto done;
    }
    x = make(NID_id_pkix_OCSP_acceptableResponses, list);
done:
    // The list and its objects were needed only for encoding, so both are released on every path.
    VARNEL_sk_release_all(list, [](void* o) { ASN1_OBJECT_destroy(static_cast<ASN1_OBJECT*>(o)); });
    return x;
}

}  // extern "C"
