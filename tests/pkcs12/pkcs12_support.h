// What the PKCS#12 tests share: owning wrappers, DER in and out, the
// certificates and keys of the tests (made by the library), and reading the
// error queue.
#ifndef TAMZEL_TESTS_PKCS12_PKCS12_SUPPORT_H
#define TAMZEL_TESTS_PKCS12_PKCS12_SUPPORT_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/hex.h"
#include "support/pkcs7_fixtures.h"
#include "varnel/err.h"
#include "varnel/objects.h"
#include "varnel/pkcs12.h"
#include "varnel/provider.h"

namespace pkcs12_test {

using pkcs7_test::Cert;
using pkcs7_test::CertList;
using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::Key;

struct P12Free {
    void operator()(PKCS12* p) const { PKCS12_destroy(p); }
};
using P12 = std::unique_ptr<PKCS12, P12Free>;
struct BagFree {
    void operator()(PKCS12_SAFEBAG* b) const { PKCS12_SAFEBAG_destroy(b); }
};
using Bag = std::unique_ptr<PKCS12_SAFEBAG, BagFree>;

// A list of bags or of safes that frees what it holds.
inline void release_bags(VARNEL_PTR_STACK* sk) {
    VARNEL_sk_release_all(sk, [](void* b) { PKCS12_SAFEBAG_destroy(static_cast<PKCS12_SAFEBAG*>(b)); });
}
inline void release_safes(VARNEL_PTR_STACK* sk) {
    VARNEL_sk_release_all(sk, [](void* p) { PKCS7_destroy(static_cast<PKCS7*>(p)); });
}
inline void release_certs(VARNEL_PTR_STACK* sk) {
    VARNEL_sk_release_all(sk, [](void* x) { X509_release(static_cast<X509*>(x)); });
}
struct Bags {
    VARNEL_PTR_STACK* sk = nullptr;
    Bags() = default;
    Bags(const Bags&) = delete;
    Bags& operator=(const Bags&) = delete;
    ~Bags() { release_bags(sk); }
};
struct Safes {
    VARNEL_PTR_STACK* sk = nullptr;
    Safes() = default;
    Safes(const Safes&) = delete;
    Safes& operator=(const Safes&) = delete;
    ~Safes() { release_safes(sk); }
};

inline Bytes der_of(const PKCS12* p12) {
    unsigned char* out = nullptr;
    const int n = PKCS12_to_der(p12, &out);
    Bytes b = n > 0 ? Bytes(out, out + n) : Bytes();
    CRYPTO_mem_release(out, __FILE__, __LINE__);
    return b;
}
inline P12 p12_from_der(const Bytes& der) {
    const unsigned char* p = der.data();
    return P12(PKCS12_from_der(nullptr, &p, static_cast<long>(der.size())));
}
inline Bytes cert_der(const X509* x) {
    unsigned char* out = nullptr;
    const int n = X509_to_der(x, &out);
    Bytes b = n > 0 ? Bytes(out, out + n) : Bytes();
    CRYPTO_mem_release(out, __FILE__, __LINE__);
    return b;
}
// The private key's PKCS#8 DER: equal for equal keys.
inline Bytes key_der(const EVP_PKEY* k) {
    PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(k);
    unsigned char* out = nullptr;
    const int n = p8 != nullptr ? PKCS8_PRIV_KEY_INFO_to_der(p8, &out) : 0;
    Bytes b = n > 0 ? Bytes(out, out + n) : Bytes();
    CRYPTO_mem_release(out, __FILE__, __LINE__);
    PKCS8_PRIV_KEY_INFO_destroy(p8);
    return b;
}

// The legacy provider beside the default one, for RC2 and RC4, while it
// lives.
struct WithLegacy {
    VARL_PROVIDER* prov = VARL_PROVIDER_open_ex(nullptr, "legacy", 1);
    WithLegacy() = default;
    WithLegacy(const WithLegacy&) = delete;
    WithLegacy& operator=(const WithLegacy&) = delete;
    ~WithLegacy() { VARL_PROVIDER_close(prov); }
};

// A P-256 key certified under a root made for the test.
struct Identity {
    Key root_key, key;
    Cert root, cert;
};
inline Identity make_identity(const char* cn, long serial) {
    Identity id;
    id.root_key = pkcs7_test::p256_key();
    id.root = pkcs7_test::make_cert(id.root_key.get(), "PKCS12 Test Root", serial * 10,
                                    pkcs7_test::Role::root);
    id.key = pkcs7_test::p256_key();
    id.cert = pkcs7_test::make_cert(id.key.get(), cn, serial, pkcs7_test::Role::signer, id.root.get(),
                                    id.root_key.get());
    return id;
}

// Every (library, reason) on the queue, oldest first; the queue is emptied.
inline std::vector<std::pair<int, int>> drain_errors() {
    std::vector<std::pair<int, int>> out;
    for (uint32_t e; (e = ERR_take_oldest_code()) != 0;)
        out.emplace_back(ERR_LIBRARY_ID(e), ERR_REASON_ID(e));
    return out;
}
inline bool has_error(const std::vector<std::pair<int, int>>& errs, int lib, int reason) {
    for (const auto& e : errs)
        if (e.first == lib && e.second == reason)
            return true;
    return false;
}
constexpr int kLibPkcs12 = 35;

inline int nid_of(const ASN1_OBJECT* o) { return o != nullptr ? OBJ_object_to_nid(o) : 0; }

}  // namespace pkcs12_test

#endif
