// What the PKCS#7 files share inside their folder.
#ifndef TAMZEL_CRYPTO_PKCS7_PK7_LOCAL_H
#define TAMZEL_CRYPTO_PKCS7_PK7_LOCAL_H

#include "internal/err.h"
#include "internal/pkcs7.h"

#define PKCS7_FAIL(reason) VARL_RAISE(ERR_LIB_PKCS7, reason)

namespace tamzel::pkcs7 {

inline int nid_of(const PKCS7* p7) { return varl_pkcs7_type_nid(p7); }

// The parts of an enveloped or signed-and-enveloped body (digest
// algorithms only in the latter); false for the other types and for a
// message without a body.
struct Envelope {
    VARNEL_PTR_STACK* recipients = nullptr;
    VARNEL_PTR_STACK* md_algs = nullptr;
    PKCS7_ENC_CONTENT* ec = nullptr;
};
inline bool envelope_of(PKCS7* p7, Envelope* e) {
    if (p7 == nullptr || p7->d.ptr == nullptr)
        return false;
    switch (nid_of(p7)) {
    case NID_pkcs7_enveloped:
        *e = {p7->d.enveloped->recipientinfo, nullptr, p7->d.enveloped->enc_data};
        return true;
    case NID_pkcs7_signedAndEnveloped:
        *e = {p7->d.signed_and_enveloped->recipientinfo, p7->d.signed_and_enveloped->md_algs,
              p7->d.signed_and_enveloped->enc_data};
        return true;
    default:
        return false;
    }
}

}  // namespace tamzel::pkcs7

#endif
