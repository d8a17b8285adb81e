// Helpers of the EC key, ECDSA and ECDH tests: owning handles for keys and
// signatures, keys on the curves of tests/vectors/curves, and digests.
#ifndef TAMZEL_TESTS_EC_KEY_UTIL_H
#define TAMZEL_TESTS_EC_KEY_UTIL_H

#include <initializer_list>
#include <memory>
#include <string>

#include "support/der.h"
#include "tests/ec/ec_test_util.h"
#include "varnel/evp.h"

namespace ec_key_test {

using namespace ec_test;
using tamzel_test::Bytes;
using tamzel_test::der::tlv;
using tamzel_test::der::cat;

struct KeyFree {
    void operator()(EC_KEY* k) const { EC_KEY_release(k); }
};
struct SigFree {
    void operator()(ECDSA_SIG* s) const { ECDSA_SIG_release(s); }
};
using Key = std::unique_ptr<EC_KEY, KeyFree>;
using Sig = std::unique_ptr<ECDSA_SIG, SigFree>;

// The CAVP curve labels and the named-curve rows.
inline std::string curve_label(const std::string& section) { return section.substr(0, section.find(',')); }

// A key holding the curve's group (Montgomery method).
inline Key key_on(const std::string& curve, BN_CTX* ctx) {
    Key k(EC_KEY_create());
    Group g = curve_group(EC_ARITH_prime_mont(), curve, ctx);
    EXPECT_TRUE(g && EC_KEY_put_group(k.get(), g.get())) << curve;
    return k;
}

// A key with d and Q = (x, y) set and checked; NULL when refused.
inline Key key_pair(const std::string& curve, const std::string& d, const std::string& x, const std::string& y,
                    BN_CTX* ctx) {
    Key k = key_on(curve, ctx);
    if (!d.empty() && !EC_KEY_put_private_scalar(k.get(), from_hex(d).get())) return nullptr;
    if (!EC_KEY_set_public_key_affine_coordinates(k.get(), from_hex(x).get(), from_hex(y).get())) return nullptr;
    return k;
}

// "SHA-256" or "SHA256" to the digest of msg.
inline Bytes digest(std::string name, const Bytes& msg) {
    if (name.find('-') != std::string::npos) name.erase(name.find('-'), 1);
    unsigned char md[64];
    size_t len = 0;
    EXPECT_TRUE(EVP_DigestQuick(nullptr, name.c_str(), nullptr, msg.data(), msg.size(), md, &len)) << name;
    return Bytes(md, md + len);
}

// A non-negative INTEGER of hand-made input.
inline Bytes integer(const std::string& hex_value) {
    Bytes v = tamzel_test::hex(hex_value);
    if (v.empty() || (v[0] & 0x80)) v.insert(v.begin(), 0);
    return tlv(0x02, v);
}

inline uint32_t reason_of(unsigned long code) { return static_cast<uint32_t>(ERR_REASON_ID(code)); }

}  // namespace ec_key_test

#endif
