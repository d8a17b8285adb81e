// Extension lists of certificates, CRLs and revoked entries: thin forms of
// the generic list functions over each holder's list. Changes mark the
// holder's saved encoding stale.
#include "internal/x509.h"
#include "internal/x509_crl.h"
#include "varnel/x509v3.h"

namespace {

// Gives certificates, CRLs and revoked entries the same set of extension functions without writing
// them three times. Overloads of list_of find the list in each holder: the form for a mutable
// holder yields the address of the list pointer, so that the pointer itself can change, and the
// const form yields the list, or null for a null holder. A macro generates the public functions;
// readers go straight to the generic code through the const form, while changes pass through the
// templates, which call touched after success.
VARNEL_PTR_STACK** list_of(X509* x) { return &x->cert_info.extensions; }
VARNEL_PTR_STACK** list_of(X509_CRL* crl) { return &crl->crl.extensions; }
VARNEL_PTR_STACK** list_of(X509_REVOKED* r) { return &r->extensions; }

const VARNEL_PTR_STACK* list_of(const X509* x) { return x != nullptr ? x->cert_info.extensions : nullptr; }
const VARNEL_PTR_STACK* list_of(const X509_CRL* crl) { return crl != nullptr ? crl->crl.extensions : nullptr; }
const VARNEL_PTR_STACK* list_of(const X509_REVOKED* r) { return r != nullptr ? r->extensions : nullptr; }

void touched(X509* x) { x->cert_info.enc.modified = 1; }
void touched(X509_CRL* crl) { crl->crl.enc.modified = 1; }
// Empty, but needed so that the templates also compile for revoked entries, which get no mark of
// their own.
void touched(X509_REVOKED*) {}

template <class H>
X509_EXTENSION* remove_at(H* h, int loc) {
    // The mutable list_of reads through its argument, so null has to be caught first.
    if (h == nullptr)
        return nullptr;
    X509_EXTENSION* ex = X509v3_remove_ext_at(*list_of(h), loc);
    // An index that removes nothing leaves the saved encoding valid. The removed extension is
    // returned, not freed here.
    if (ex != nullptr)
        touched(h);
    return ex;
}

template <class H>
int insert(H* h, const X509_EXTENSION* ex, int loc) {
    if (h == nullptr || X509v3_add_ext(list_of(h), ex, loc) == nullptr)
        return 0;
    touched(h);
    return 1;
}

template <class H>
int add_encoded(H* h, int nid, void* value, int crit, unsigned long flags) {
    if (h == nullptr)
        return 0;
    const int r = X509V3_add1_i2d(list_of(h), nid, value, crit, flags);
    // Zero and negative results reach the caller unchanged and leave the encoding mark alone.
    if (r > 0)
        touched(h);
    return r;
}

}  // namespace

// The prefix forms the function names and T picks the overloads: X509_CRL gives
// X509_CRL_ext_count, which reads crl.extensions. Every use expands to whole definitions, so no
// semicolon follows it.
#define TAMZEL_EXT_FAMILY(prefix, T)                                                                        \
    int prefix##_ext_count(const T* h) { return X509v3_ext_count(list_of(h)); }                             \
    int prefix##_ext_index_by_NID(const T* h, int nid, int lastpos) {                                       \
        return X509v3_find_ext_by_NID(list_of(h), nid, lastpos);                                            \
    }                                                                                                       \
    int prefix##_ext_index_by_OBJ(const T* h, const ASN1_OBJECT* obj, int lastpos) {                        \
        return X509v3_find_ext_by_OBJ(list_of(h), obj, lastpos);                                            \
    }                                                                                                       \
    int prefix##_ext_index_by_crit(const T* h, int crit, int lastpos) {                                     \
        return X509v3_find_ext_by_crit(list_of(h), crit, lastpos);                                          \
    }                                                                                                       \
    X509_EXTENSION* prefix##_ext_at(const T* h, int loc) { return X509v3_ext_at(list_of(h), loc); }         \
    X509_EXTENSION* prefix##_remove_ext_at(T* h, int loc) { return remove_at(h, loc); }                     \
    int prefix##_insert_ext(T* h, const X509_EXTENSION* ex, int loc) { return insert(h, ex, loc); }         \
    void* prefix##_get_decoded_ext(const T* h, int nid, int* crit, int* idx) {                              \
        return X509V3_get_decoded(list_of(h), nid, crit, idx);                                              \
    }                                                                                                       \
    int prefix##_add_encoded_ext(T* h, int nid, void* value, int crit, unsigned long flags) {               \
        return add_encoded(h, nid, value, crit, flags);                                                     \
    }

extern "C" {

TAMZEL_EXT_FAMILY(X509, X509)
TAMZEL_EXT_FAMILY(X509_CRL, X509_CRL)
TAMZEL_EXT_FAMILY(X509_REVOKED, X509_REVOKED)

}  // extern "C"
