// The extension list of a single response, over the generic list
// operations.
#include "varnel/ocsp.h"

namespace {

VARNEL_PTR_STACK* const& list_of(const OCSP_SINGLERESP* x) { return x->singleExtensions; }

}  // namespace

extern "C" {

int OCSP_SINGLERESP_ext_count(const OCSP_SINGLERESP* x) { return X509v3_ext_count(list_of(x)); }

int OCSP_SINGLERESP_ext_find_nid(const OCSP_SINGLERESP* x, int nid, int lastpos) {
    return X509v3_find_ext_by_NID(list_of(x), nid, lastpos);
}

int OCSP_SINGLERESP_ext_find_obj(const OCSP_SINGLERESP* x, const ASN1_OBJECT* obj, int lastpos) {
    return X509v3_find_ext_by_OBJ(list_of(x), obj, lastpos);
}

int OCSP_SINGLERESP_ext_find_critical(const OCSP_SINGLERESP* x, int crit, int lastpos) {
    return X509v3_find_ext_by_crit(list_of(x), crit, lastpos);
}

X509_EXTENSION* OCSP_SINGLERESP_ext_at(const OCSP_SINGLERESP* x, int loc) { return X509v3_ext_at(list_of(x), loc); }

X509_EXTENSION* OCSP_SINGLERESP_ext_remove(OCSP_SINGLERESP* x, int loc) {
    return X509v3_remove_ext_at(x->singleExtensions, loc);
}

void* OCSP_SINGLERESP_ext_decoded(const OCSP_SINGLERESP* x, int nid, int* crit, int* idx) {
    return X509V3_get_decoded(list_of(x), nid, crit, idx);
}

int OCSP_SINGLERESP_ext_add_value(OCSP_SINGLERESP* x, int nid, void* value, int crit, unsigned long flags) {
    return X509V3_add1_i2d(&x->singleExtensions, nid, value, crit, flags);
}

int OCSP_SINGLERESP_ext_add(OCSP_SINGLERESP* x, const X509_EXTENSION* ex, int loc) {
    return X509v3_add_ext(&x->singleExtensions, ex, loc) != nullptr ? 1 : 0;
}

void* OCSP_single_get1_decoded_ext(const OCSP_SINGLERESP* x, int nid, int* crit, int* idx) {
    return OCSP_SINGLERESP_ext_decoded(x, nid, crit, idx);
}

}  // extern "C"
