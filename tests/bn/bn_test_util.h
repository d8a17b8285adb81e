// Helpers of the big-number tests: owning handles and signed hexadecimal
// text made through the byte conversions.
#ifndef TAMZEL_TESTS_BN_UTIL_H
#define TAMZEL_TESTS_BN_UTIL_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "internal/bn.h"
#include "support/hex.h"
#include "support/vectors.h"

namespace bn_test {

struct BnFree {
    void operator()(BIGNUM* a) const { BN_destroy(a); }
};
struct CtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_destroy(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using Ctx = std::unique_ptr<BN_CTX, CtxFree>;

inline Bn make() { return Bn(BN_new()); }

// "-0A1B" style text: optional sign, even count of hex digits, "0" for zero.
inline Bn from_hex(const std::string& text) {
    bool neg = !text.empty() && text[0] == '-';
    std::string digits = text.substr(neg ? 1 : 0);
    if (digits.size() % 2) digits = "0" + digits;
    tamzel_test::Bytes b = tamzel_test::hex(digits);
    Bn r(BN_from_bytes_be(b.data(), static_cast<int>(b.size()), nullptr));
    if (r && neg) BN_set_sign(r.get(), 1);
    return r;
}

inline Bn from_words(std::vector<BN_ULONG> limbs_lsb_first) {
    Bn r = make();
    bn_ensure_words(r.get(), static_cast<int>(limbs_lsb_first.size()));
    std::copy(limbs_lsb_first.begin(), limbs_lsb_first.end(), r->limbs);
    r->used = static_cast<int>(limbs_lsb_first.size());
    return r;
}

// The value of a as signed hexadecimal; also checks the record is normalised.
inline std::string text(const BIGNUM* a) {
    EXPECT_TRUE(a->used == 0 || a->limbs[a->used - 1] != 0) << "not trimmed";
    EXPECT_FALSE(a->used == 0 && a->negative) << "negative zero";
    if (a->used == 0) return "0";
    std::vector<unsigned char> b(static_cast<size_t>(a->used) * 4 + 1);
    int n = BN_to_bytes_be(a, b.data());
    std::string s = tamzel_test::to_hex(b.data(), static_cast<size_t>(n));
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return (a->negative ? "-" : "") + s;
}

// The value of an untrimmed (fixed-top) record.
inline std::string text_untrimmed(const BIGNUM* a) {
    BIGNUM t = *a;
    bn_trim_top(&t);
    return text(&t);
}

// Runs f on every case of one section of a vector table, with the file and
// line in the trace; fails when the section is empty.
template <class F>
void each_case(const std::vector<tamzel_test::VectorCase>& table, const std::string& file, const std::string& section,
               F f) {
    int seen = 0;
    for (const auto& c : table) {
        if (c.section != section) continue;
        ++seen;
        SCOPED_TRACE(file + " line " + std::to_string(c.line));
        f(c);
    }
    ASSERT_GT(seen, 0) << "no [" << section << "] cases";
}

}  // namespace bn_test

#endif
