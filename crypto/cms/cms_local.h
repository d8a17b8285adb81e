// What the CMS files share inside the folder: object numbers, the error
// macro and small helpers over the records.
#ifndef TAMZEL_CRYPTO_CMS_LOCAL_H
#define TAMZEL_CRYPTO_CMS_LOCAL_H

#include "internal/cms.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "varnel/asn1t.h"
#include "varnel/objects.h"

#define CMS_FAIL(reason) VARL_RAISE(ERR_LIB_CMS, reason)

namespace tamzel::cms {

// Content types are told apart by their NIDs throughout.
enum CMS_CONTENT_KIND : int {
    kNidData = 21,
    kNidSignedData = 22,
    kNidEnvelopedData = 23,
    kNidDigestedData = 25,
    kNidEncryptedData = 26,
    kNidAuthData = 205,
    kNidCompressedData = 786,
    kNidAuthEnvelopedData = 1059,
    kNidReceipt = 204,
};

inline constexpr int kNidContentType = 50;
inline constexpr int kNidMessageDigest = 51;
inline constexpr int kNidSigningTime = 52;
inline constexpr int kNidCountersignature = 53;
inline constexpr int kNidSmimeCapabilities = 167;
inline constexpr int kNidReceiptRequest = 212;
inline constexpr int kNidMsgSigDigest = 216;
inline constexpr int kNidSigningCertificate = 223;
inline constexpr int kNidSigningCertificateV2 = 1086;
inline constexpr int kNidRsaEncryption = 6;
inline constexpr int kNidRsassaPss = 912;

// The longest algorithm name looked up by text.
inline constexpr int kNameBuffer = 50;

inline int type_nid(const CMS_ContentInfo* cms) {
    return cms != nullptr && cms->contentType != nullptr ? OBJ_object_to_nid(cms->contentType) : NID_undef;
}

template <class T>
T* at(const VARNEL_PTR_STACK* sk, int i) {
    return static_cast<T*>(VARNEL_sk_value(sk, i));
}

// 0 for a NULL list.
inline int count(const VARNEL_PTR_STACK* sk) { return sk != nullptr ? VARNEL_sk_count(sk) : 0; }

// Wipes and frees a secret held as bytes and length, and forgets it.
inline void drop_key(unsigned char*& key, size_t& len) {
    VARL_clear_free(key, len);
    key = nullptr;
    len = 0;
}

// A key type's own CMS control result as 1 or 0: -2 names the key type as
// unsupported, any other result of 0 or below a control failure.
inline int key_ctrl_verdict(int r) {
    if (r == -2) {
        CMS_FAIL(CMS_R_NOT_SUPPORTED_FOR_THIS_KEY_TYPE);
        return 0;
    }
    if (r <= 0) {
        CMS_FAIL(CMS_R_CTRL_FAILURE);
        return 0;
    }
    return 1;
}

// The library context and a copy of the query of an existing object at
// *a (none without one), for decoding into it.
bool binding_of(CMS_ContentInfo** a, VARL_LIBRARY_CONTEXT** libctx, char** propq);

// Gives a decoded object (or NULL) the library context and the query,
// which it takes over, and binds its parts to them; a binding that fails
// leaves no error behind.
void adopt_binding(CMS_ContentInfo* cms, VARL_LIBRARY_CONTEXT* libctx, char* propq);

// Makes body, of the content type nid, the object's content; the body it
// had is released.
void set_body(CMS_ContentInfo* cms, int nid, void* body);

}  // namespace tamzel::cms

#endif
