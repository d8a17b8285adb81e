// Helpers of the fixed-width curve tests: the forms this processor runs,
// points to and from hex, and the curves' orders.
#ifndef TAMZEL_TESTS_EC_FIXED_UTIL_H
#define TAMZEL_TESTS_EC_FIXED_UTIL_H

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "internal/ec_fixed.h"
#include "internal/x86cap.h"
#include "support/hex.h"
#include "support/x86_forms.h"

namespace ec_fixed_test {

using tamzel::ec::fixed::Affine;
using tamzel::ec::fixed::Curve;
using tamzel::ec::fixed::field_bytes;
using tamzel_test::Bytes;

struct Form {
    const char* name;
    uint32_t word;  // the capability word that picks it
};
inline const Form kForms[] = {{"portable", 0}, {"x86_adx", VARNEL_X86_ADX}};
inline std::string form_name(const testing::TestParamInfo<Form>& info) { return info.param.name; }

// A test run once per form, under the capability word that picks it.
class FormTest : public ::testing::TestWithParam<Form> {
protected:
    void SetUp() override {
        if (!tamzel_test::processor_has(GetParam().word)) GTEST_SKIP() << "not on this processor";
#if !TAMZEL_X86
        if (GetParam().word != 0) GTEST_SKIP() << "x86-64 only";
#endif
        word_ = std::make_unique<tamzel_test::CapWord>(GetParam().word);
    }
    std::unique_ptr<tamzel_test::CapWord> word_;
};

inline const char* curve_name(Curve c) {
    return c == Curve::P256 ? "P-256" : c == Curve::P384 ? "P-384" : c == Curve::P521 ? "P-521" : "SM2";
}

inline const char* order_hex(Curve c) {
    switch (c) {
        case Curve::P256: return "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551";
        case Curve::P384:
            return "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC7634D81F4372DDF581A0DB248B0A77AECEC196ACCC52973";
        case Curve::P521:
            return "01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFA51868783BF2F966B7FCC0148F709A5D0"
                   "3BB5C9B8899C47AEBB6FB71E91386409";
        case Curve::SM2: return "FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123";
    }
    return "";
}

// Hex of any length, left-padded with zeros to the curve's byte length.
inline Bytes fixed_bytes(Curve c, std::string text) {
    while (text.size() < 2 * field_bytes(c)) text = "0" + text;
    return tamzel_test::hex(text);
}

inline Affine affine(Curve c, const std::string& x, const std::string& y) {
    Affine p{};
    p.infinity = x.empty();
    if (!p.infinity) {
        const Bytes bx = fixed_bytes(c, x), by = fixed_bytes(c, y);
        std::memcpy(p.x, bx.data(), bx.size());
        std::memcpy(p.y, by.data(), by.size());
    }
    return p;
}

inline std::string upper(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

// "inf", or "X,Y" in upper-case hex of the curve's length.
inline std::string text(Curve c, const Affine& p) {
    if (p.infinity) return "inf";
    return upper(tamzel_test::to_hex(p.x, field_bytes(c)) + "," + tamzel_test::to_hex(p.y, field_bytes(c)));
}
inline std::string text(Curve c, const std::string& x, const std::string& y) {
    if (x.empty()) return "inf";
    return upper(tamzel_test::to_hex(fixed_bytes(c, x)) + "," + tamzel_test::to_hex(fixed_bytes(c, y)));
}

}  // namespace ec_fixed_test

#endif
