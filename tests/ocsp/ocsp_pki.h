// A small PKI made with the library when a test starts: P-256 keys, a root,
// the CA that issues the certificates asked about, a delegated responder
// with the OCSP-signing key usage (and noCheck), one without it, and a
// second CA with a certificate of its own.
#ifndef TAMZEL_TESTS_OCSP_OCSP_PKI_H
#define TAMZEL_TESTS_OCSP_OCSP_PKI_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/issued_certs.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "varnel/ec.h"
#include "varnel/evp.h"
#include "varnel/pem.h"
#include "varnel/x509.h"
#include "varnel/x509_vfy.h"
#include "varnel/x509v3.h"

namespace ocsp_pki {

using tamzel_test::certs::Cert;
using tamzel_test::certs::Exts;
using tamzel_test::certs::Made;
using tamzel_test::certs::with;
using Key = tamzel_test::Key;

struct StoreFree {
    void operator()(X509_STORE* s) const { X509_STORE_release(s); }
};
struct ListFree {
    void operator()(VARNEL_PTR_STACK* l) const { VARNEL_sk_release(l); }
};
using Store = std::unique_ptr<X509_STORE, StoreFree>;
using List = std::unique_ptr<VARNEL_PTR_STACK, ListFree>;  // borrowed entries

inline Key p256_key() {
    Key pk(EVP_PKEY_new());
    EC_KEY* ec = EC_KEY_create_by_curve_name(415);
    const bool ok = pk != nullptr && ec != nullptr && EC_KEY_generate_key(ec) == 1 &&
                    EVP_PKEY_attach_EC_KEY(pk.get(), ec) == 1;  // the key takes its own reference
    EC_KEY_release(ec);
    return ok ? std::move(pk) : nullptr;
}

inline const Exts kCa = {{"basicConstraints", "critical,CA:TRUE"}, {"keyUsage", "critical,keyCertSign,cRLSign"}};
inline const Exts kLeaf = {{"basicConstraints", "critical,CA:FALSE"}, {"keyUsage", "critical,digitalSignature"}};

// A certificate named cn for a new key, valid from a day ago for a year,
// issued by issuer (self-signed when NULL); empty on failure.
inline Made issue(const char* cn, long serial, const Exts& exts, const Made* issuer) {
    return tamzel_test::certs::issue(p256_key(), "Tamzel OCSP", cn, serial, exts, issuer);
}

struct Pki {
    Made root, ca, leaf, leaf2, delegate, plain, other_ca, other_leaf;
    bool ok() const {
        for (const Made* m : {&root, &ca, &leaf, &leaf2, &delegate, &plain, &other_ca, &other_leaf})
            if (m->cert == nullptr) return false;
        return true;
    }
};

inline std::unique_ptr<Pki> make_pki() {
    auto p = std::make_unique<Pki>();
    p->root = issue("OCSP Test Root", 1, kCa, nullptr);
    p->ca = issue("OCSP Test CA", 2, kCa, &p->root);
    p->leaf = issue("leaf.test", 3, kLeaf, &p->ca);
    p->leaf2 = issue("leaf2.test", 4, kLeaf, &p->ca);
    p->delegate = issue("OCSP Responder", 5,
                        with(kLeaf, {{"extendedKeyUsage", "OCSPSigning"}, {"noCheck", "yes"}}), &p->ca);
    p->plain = issue("Plain Signer", 6, with(kLeaf, {{"extendedKeyUsage", "serverAuth"}}), &p->ca);
    p->other_ca = issue("OCSP Other CA", 7, kCa, &p->root);
    p->other_leaf = issue("other.test", 8, kLeaf, &p->other_ca);
    return p;
}

// A test suite whose cases share one PKI, made when the suite starts, over
// a fixture of its own (for one with sockets).
template <class Base>
struct WithPkiOf : Base {
    static void SetUpTestSuite() { pki = make_pki().release(); }
    static void TearDownTestSuite() {
        delete pki;
        pki = nullptr;
    }
    void SetUp() override {
        Base::SetUp();
        ASSERT_TRUE(pki != nullptr && pki->ok());
    }
    void TearDown() override {
        Base::TearDown();
        ERR_empty_queue();
    }
    static inline Pki* pki = nullptr;
};
using WithPki = WithPkiOf<testing::Test>;

inline Store store_of(std::initializer_list<X509*> certs) {
    Store s(X509_STORE_new());
    for (X509* x : certs)
        if (s == nullptr || X509_STORE_add_cert(s.get(), x) != 1) return nullptr;
    return s;
}

inline List list_of(std::initializer_list<X509*> certs) {
    List l(VARNEL_sk_create(nullptr));
    for (X509* x : certs) VARNEL_sk_append(l.get(), x);
    return l;
}

inline std::string pem_of(std::initializer_list<const X509*> certs) {
    BIO* mem = BIO_create(BIO_sink_memory());
    for (const X509* x : certs) PEM_write_bio_cert(mem, x);
    char* p = nullptr;
    const long n = BIO_ctrl(mem, BIO_CTRL_INFO, 0, &p);
    std::string s = n > 0 ? std::string(p, static_cast<size_t>(n)) : std::string();
    BIO_release(mem);
    return s;
}

}  // namespace ocsp_pki

#endif
