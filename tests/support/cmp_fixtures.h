// The CMP and CRMF fixtures of tests/fixtures/cmp, made by BouncyCastle
// (tests/cmp/bc/CmpPeer.java): a PKI (an RSA CA, an RSA server, an EC
// client, an EC key with its new certificate), messages of every kind with
// both protections, an encrypted certificate, requests and a table of
// password-based MACs; and owning wrappers for the CMP and CRMF values.
#ifndef TAMZEL_TESTS_SUPPORT_CMP_FIXTURES_H
#define TAMZEL_TESTS_SUPPORT_CMP_FIXTURES_H

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/der.h"
#include "support/pkcs7_fixtures.h"
#include "varnel/crmf.h"

namespace cmp_test {

using pkcs7_test::Bio;
using pkcs7_test::Cert;
using pkcs7_test::CertList;
using pkcs7_test::newest_library;
using pkcs7_test::newest_reason;
using tamzel_test::Bytes;
using tamzel_test::der::tlv;
using tamzel_test::der::cat;
using tamzel_test::der::seq;
using tamzel_test::Key;

// The shared secret and its reference of the MAC-protected messages.
inline const std::string kSecret = "cmp-shared-secret";
inline const std::string kReference = "ref-1234";

inline std::string fixture_path(const std::string& name) { return "../fixtures/cmp/" + name; }
inline Bytes fixture(const std::string& name) { return pkcs7_test::read_vector(fixture_path(name)); }
inline Cert fixture_cert(const std::string& name) { return pkcs7_test::cert_from_der(fixture(name + ".der")); }
inline Key fixture_key(const std::string& name) { return pkcs7_test::key_from_pkcs8(fixture(name + ".p8")); }

template <class T, void (*F)(T*)>
struct Releaser {
    void operator()(T* v) const { F(v); }
};
template <class T, void (*F)(T*)>
using Owned = std::unique_ptr<T, Releaser<T, F>>;
using CrmfMsg = Owned<VARL_CRMF_MSG, VARL_CRMF_MSG_release>;
using CrmfMsgs = Owned<VARL_CRMF_MSGS, VARL_CRMF_MSGS_release>;

// A value decoded from all of `der` by a typed decoder; empty when the
// decoder fails or leaves bytes unread.
template <class T>
T* decode_all(T* (*decode)(T**, const unsigned char**, long), const Bytes& der) {
    const unsigned char* p = der.data();
    T* v = decode(nullptr, &p, static_cast<long>(der.size()));
    EXPECT_TRUE(v == nullptr || p == der.data() + der.size()) << "bytes left after the value";
    return v;
}

// The encoding by a typed encoder.
template <class T>
Bytes encode(int (*enc)(const T*, unsigned char**), const T* v) {
    unsigned char* out = nullptr;
    const int n = enc(v, &out);
    Bytes b = n > 0 ? Bytes(out, out + n) : Bytes();
    CRYPTO_mem_release(out, __FILE__, __LINE__);
    return b;
}


}  // namespace cmp_test

#endif
