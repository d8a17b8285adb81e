// Fixtures of the FFC key tests: a textbook DER writer for inputs, and the
// published values they are built from (the first CAVP FIPS 186-3 DSA key
// pair, the first RFC 5114 group with its IUT key pair).
#ifndef TAMZEL_TESTS_FFC_KMGMT_FFC_FIXTURES_H
#define TAMZEL_TESTS_FFC_KMGMT_FFC_FIXTURES_H

#include <initializer_list>
#include <string>

#include "support/der.h"
#include "support/hex.h"
#include "support/vectors.h"

namespace ffc_fixtures {

using tamzel_test::Bytes;
using tamzel_test::der::tlv;
using tamzel_test::der::cat;
using tamzel_test::der::seq;


// A minimal non-negative INTEGER of the hex value.
inline Bytes der_int(const std::string& hex_text) {
    Bytes b = tamzel_test::hex(hex_text.size() % 2 ? "0" + hex_text : hex_text);
    while (b.size() > 1 && b[0] == 0) b.erase(b.begin());
    if (b.empty() || (b[0] & 0x80)) b.insert(b.begin(), 0);
    return tlv(0x02, b);
}

inline Bytes bit_string(const Bytes& content) { return tlv(0x03, cat({Bytes{0x00}, content})); }

// Domain parameters and one key pair, in hex.
struct Values {
    std::string p, q, g, x, y;
};

inline Values cavp_dsa() {
    Values v;
    for (const auto& c : tamzel_test::load_vectors("nist-dsa2vs/FIPS_186-3/KeyPair.rsp")) {
        if (c.has("P") && v.p.empty()) {
            v.p = c.str("P");
            v.q = c.str("Q");
            v.g = c.str("G");
        } else if (c.has("X") && v.x.empty()) {
            v.x = c.str("X");
            v.y = c.str("Y");
        }
    }
    return v;
}

// RFC 5114 A.1: the 1024-bit MODP group with a 160-bit q.
inline Values rfc5114_1024() {
    Values v;
    for (const auto& c : tamzel_test::load_vectors("rfc5114/RFC5114.txt")) {
        if (c.has("P") && v.p.empty()) {
            v.p = c.str("P");
            v.q = c.str("Q");
            v.g = c.str("G");
        }
        if (c.has("XstatIUT") && v.x.empty()) {
            v.x = c.str("XstatIUT");
            v.y = c.str("YstatIUT");
        }
    }
    return v;
}

}  // namespace ffc_fixtures

#endif
