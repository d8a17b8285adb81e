// What the PKCS#12 files share inside their folder.
#ifndef TAMZEL_CRYPTO_PKCS12_PKCS12_LOCAL_H
#define TAMZEL_CRYPTO_PKCS12_PKCS12_LOCAL_H

#include "internal/err.h"
#include "internal/pkcs12.h"
#include "internal/pkcs7.h"
#include "varnel/objects.h"
#include "varnel/pkcs12.h"

#define PKCS12_FAIL(reason) VARL_RAISE(ERR_LIB_PKCS12, reason)

namespace tamzel::pkcs12 {

constexpr int kNidAes256Cbc = 427, kNidKeyUsage = 83, kNidPbes2 = 161, kNidPbkdf2 = 69, kNidScrypt = 973;
constexpr int kNidMdGost94 = 809, kNidGost12_256 = 982, kNidGost12_512 = 983;

inline int nid_of(const PKCS7* p7) { return varl_pkcs7_type_nid(p7); }
inline int nid_of(const ASN1_OBJECT* obj) { return obj != nullptr ? OBJ_object_to_nid(obj) : 0; }

// The length of a password given with -1 for NUL-terminated text; 0 for NULL.
inline int pass_length(const char* pass, int passlen) {
    if (pass == nullptr)
        return 0;
    return passlen == -1 ? static_cast<int>(__builtin_strlen(pass)) : passlen;
}

// The binding of a container: that of its authenticated safes.
inline VARL_LIBRARY_CONTEXT* libctx_of(const PKCS12* p12) {
    return p12 != nullptr ? varl_pkcs7_ctx_libctx(varl_pkcs7_ctx_of(p12->authsafes)) : nullptr;
}
inline const char* propq_of(const PKCS12* p12) {
    return p12 != nullptr ? varl_pkcs7_ctx_propq(varl_pkcs7_ctx_of(p12->authsafes)) : nullptr;
}

// Whether an iteration count read from a container is within 1 to the
// opener's limit; records why not under func.
bool iterations_acceptable(long iter, const char* func);

// The cipher a NID names: fetched by its short name (released by the
// caller through *fetched), else a built-in one; NULL without errors.
const EVP_CIPHER* cipher_of_nid(int nid, VARL_LIBRARY_CONTEXT* libctx, const char* propq, EVP_CIPHER** fetched);

// The bag list packed in an encrypted-data content info under alg (taken
// over, also on failure).
PKCS7* pack_encrypted(X509_ALGOR* alg, const char* pass, int passlen, VARNEL_PTR_STACK* bags,
                      VARL_LIBRARY_CONTEXT* libctx, const char* propq);

// Frees a bag list and its bags.
void release_bags(VARNEL_PTR_STACK* bags);
// Frees a list of content infos and the messages.
void release_safes(VARNEL_PTR_STACK* safes);

}  // namespace tamzel::pkcs12

#endif
