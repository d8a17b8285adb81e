// CRLs of the committed PKITS files and CRLs edited from them.
#ifndef TAMZEL_TESTS_X509_CRL_FIXTURES_H
#define TAMZEL_TESTS_X509_CRL_FIXTURES_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "internal/mem.h"
#include "internal/x509_crl.h"
#include "tests/x509/x509_fixtures.h"
#include "varnel/x509.h"
#include "varnel/x509v3.h"

namespace crl_test {

using x509_test::Bytes;
using x509_test::Crl;

inline Bytes crl_der(const std::string& name) { return x509_test::pkits_crl(name); }

inline Crl decode(const Bytes& der) { return x509_test::decode_crl(der); }

inline Crl pkits(const std::string& name) { return decode(crl_der(name)); }

inline Bytes encode(const X509_CRL* crl) {
    unsigned char* der = nullptr;
    int n = X509_CRL_to_der(crl, &der);
    Bytes out;
    if (n > 0)
        out.assign(der, der + n);
    VARL_free(der);
    return out;
}

// A copy of crl whose body was edited by edit(crl), encoded and decoded
// again, so that the decoder's cache follows the edit.
template <class Edit>
Crl edited(const X509_CRL* crl, Edit edit) {
    Crl c(X509_CRL_clone(crl));
    if (c == nullptr)
        return c;
    edit(c.get());
    if (X509_CRL_encode_tbs(c.get(), nullptr) <= 0)
        return nullptr;
    return decode(encode(c.get()));
}

inline ASN1_INTEGER* integer(long v) {
    ASN1_INTEGER* i = ASN1_INTEGER_create();
    ASN1_INTEGER_assign_long(i, v);
    return i;
}

// Replaces (or adds) the CRL extension of this NID.
inline void set_ext(X509_CRL* crl, int nid, void* value, int crit) {
    ASSERT_EQ(X509V3_add1_i2d(&crl->crl.extensions, nid, value, crit, X509V3_ADD_REPLACE), 1);
    crl->crl.enc.modified = 1;
}

inline void set_number(X509_CRL* crl, long n) {
    ASN1_INTEGER* i = integer(n);
    set_ext(crl, 88, i, 0);
    ASN1_INTEGER_destroy(i);
}

inline X509_REVOKED* entry(long serial) {
    X509_REVOKED* r = X509_REVOKED_create();
    ASN1_INTEGER* s = integer(serial);
    X509_REVOKED_set1_serial(r, s);
    ASN1_INTEGER_destroy(s);
    ASN1_TIME* t = ASN1_TIME_from_epoch(nullptr, 1262334600);
    X509_REVOKED_set1_date(r, t);
    ASN1_TIME_destroy(t);
    return r;
}

}  // namespace crl_test

#endif
