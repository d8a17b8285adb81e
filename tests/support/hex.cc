/*
 * Pairs hex digits into bytes and writes bytes back as lowercase pairs; bad input is recorded as a
 * non-fatal test failure, so the caller carries on with what is returned.
 */
#include "support/hex.h"

#include <gtest/gtest.h>

namespace tamzel_test {

namespace {
int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

Bytes hex(std::string_view text) {
    Bytes out;
    // The high digit awaiting its partner, -1 when none; separators may split a pair, so "a b"
    // gives 0xab.
    int hi = -1;
    for (char c : text) {
        if (c == ' ' || c == ':' || c == '\n' || c == '\r' || c == '\t') continue;
        int v = nibble(c);
        if (v < 0) {
            ADD_FAILURE() << "bad hex character '" << c << "'";
            return {};
        }
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<uint8_t>(hi << 4 | v));
            hi = -1;
        }
    }
    // The unpaired digit is left out: "abc" returns just 0xab.
    if (hi >= 0) ADD_FAILURE() << "odd number of hex digits";
    return out;
}

std::string to_hex(const uint8_t* p, size_t n) {
    static const char d[] = "0123456789abcdef";
    std::string s;
    s.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        s.push_back(d[p[i] >> 4]);
        s.push_back(d[p[i] & 15]);
    }
    return s;
}

}  // namespace tamzel_test
