// Certificates made by the library for a test: a key, a name, a serial
// number, extensions given as configuration name and value, and an issuer
// (or none for a self-signed root), valid from a day ago for a year.
#ifndef TAMZEL_TESTS_SUPPORT_ISSUED_CERTS_H
#define TAMZEL_TESTS_SUPPORT_ISSUED_CERTS_H

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "support/keygen.h"
#include "varnel/evp.h"
#include "varnel/x509.h"
#include "varnel/x509_vfy.h"
#include "varnel/x509v3.h"

namespace tamzel_test::certs {

struct CertFree {
    void operator()(X509* x) const { X509_release(x); }
};
using Cert = std::unique_ptr<X509, CertFree>;

struct Made {
    Key key;
    Cert cert;
    X509* x() const { return cert.get(); }
    EVP_PKEY* k() const { return key.get(); }
};

// The extensions of a certificate, as configuration name and value.
using Exts = std::vector<std::pair<const char*, const char*>>;

inline Exts with(Exts base, std::initializer_list<std::pair<const char*, const char*>> more) {
    base.insert(base.end(), more);
    return base;
}

// O=org, CN=cn for key; the certificate is empty on failure.
inline Made issue(Key key, const char* org, const char* cn, long serial, const Exts& exts, const Made* issuer) {
    Made m{std::move(key), nullptr};
    if (m.key == nullptr) return m;
    Cert x(X509_create());
    bool ok = x != nullptr && X509_set_cert_version(x.get(), 2) == 1;
    ASN1_INTEGER* number = ASN1_INTEGER_create();
    ok = ok && number != nullptr && ASN1_INTEGER_assign_long(number, serial) == 1 && X509_set1_serial(x.get(), number);
    ASN1_STRING_destroy(number);
    X509_NAME* name = X509_NAME_create();
    ok = ok && name != nullptr &&
         X509_NAME_append_by_txt(name, "O", V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>(org), -1, -1,
                                 0) == 1 &&
         X509_NAME_append_by_txt(name, "CN", V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>(cn), -1, -1,
                                 0) == 1 &&
         X509_set1_subject(x.get(), name) == 1 &&
         X509_set1_issuer(x.get(), issuer != nullptr ? X509_get0_subject(issuer->x()) : name) == 1;
    X509_NAME_release(name);
    ok = ok && X509_time_adjust_ex(X509_getm_validity_start(x.get()), -1, 0, nullptr) != nullptr &&
         X509_time_adjust_ex(X509_getm_validity_end(x.get()), 365, 0, nullptr) != nullptr &&
         X509_set1_key(x.get(), m.k()) == 1;
    X509* authority = issuer != nullptr ? issuer->x() : x.get();
    for (const auto& e : exts) {
        if (!ok) break;
        X509V3_CTX ctx;
        X509V3_set_ctx(&ctx, authority, x.get(), nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_from_conf(nullptr, &ctx, e.first, e.second);
        ok = ext != nullptr && X509_insert_ext(x.get(), ext, -1) == 1;
        X509_EXTENSION_release(ext);
    }
    ok = ok && X509_sign(x.get(), issuer != nullptr ? issuer->k() : m.k(), EVP_builtin_sha256()) > 0;
    if (ok) m.cert = std::move(x);
    return m;
}

}  // namespace tamzel_test::certs

#endif
