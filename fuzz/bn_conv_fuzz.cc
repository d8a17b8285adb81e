// Big-number conversions: bytes (big-endian, little-endian, native) and text
// (hexadecimal, decimal, either base with a sign) round trip, and text reads
// as the number a plain digit-by-digit reading here gives. The first byte
// picks bytes (even) or text (odd).
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "internal/mem.h"
#include "varnel/bn.h"
#include "varnel/err.h"

namespace {

// Checks the library's number readers and writers against arithmetic done here. One path loads
// bytes in three orders, writes them back and passes the big-endian number on to the text checks.
// The other works out from the characters alone how much each text reader must take, with
// reference() giving the magnitude and same_value() comparing it. Bn frees its number at scope
// end, so early returns need no cleanup.
struct Bn {
    BIGNUM* n = nullptr;
    ~Bn() { BN_destroy(n); }
};

// Copies the string and frees the library's buffer. A null result becomes text that starts with no
// digit, so the read-back checks fail on it.
std::string take(char* s) {
    std::string out = s ? s : "(fail)";
    VARL_free(s);
    return out;
}

// The digits in base `base` as a big-endian magnitude, schoolbook style.
std::vector<unsigned char> reference(const std::string& digits, unsigned base) {
    // Each digit multiplies the number so far by the base and adds itself. "300" in base 10 goes
    // 3, 30, then 0x2C 0x01, returned as 0x01 0x2C. Leading zeros add no byte, so "0" gives an
    // empty magnitude.
    std::vector<unsigned char> le;  // little-endian bytes
    for (char c : digits) {
        unsigned d = c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
        for (auto& b : le) {
            // At most 255 * 16 + 15 = 4095, so the carry stays below the base and fits one byte.
            const unsigned v = b * base + d;
            b = static_cast<unsigned char>(v);
            d = v >> 8;
        }
        while (d) {
            le.push_back(static_cast<unsigned char>(d));
            d >>= 8;
        }
    }
    return {le.rbegin(), le.rend()};
}

void same_value(const BIGNUM* got, const std::vector<unsigned char>& magnitude, bool negative) {
    Bn want;
    want.n = BN_from_bytes_be(magnitude.data(), static_cast<int>(magnitude.size()), nullptr);
    FUZZ_CHECK(want.n != nullptr);
    if (!want.n) return;
    // Zero gets no sign, so "-0" has to compare equal to plain zero.
    if (negative && !BN_equals_zero(want.n)) BN_set_sign(want.n, 1);
    FUZZ_CHECK(BN_compare(got, want.n) == 0);
}

void text_round_trips(const BIGNUM* a) {
    const std::string dec = take(BN_bn2dec(a));
    const std::string hex = take(BN_bn2hex(a));
    Bn d, h, t1, t2;
    FUZZ_CHECK(BN_from_decimal(&d.n, dec.c_str()) == static_cast<int>(dec.size()) && BN_compare(d.n, a) == 0);
    FUZZ_CHECK(BN_hex2bn(&h.n, hex.c_str()) == static_cast<int>(hex.size()) && BN_compare(h.n, a) == 0);
    FUZZ_CHECK(BN_from_text(&t1.n, dec.c_str()) == 1 && BN_compare(t1.n, a) == 0);
    const bool neg = hex[0] == '-';
    // The prefix goes after the sign: "-1F" becomes "-0x1F".
    const std::string prefixed = (neg ? "-0x" : "0x") + hex.substr(neg ? 1 : 0);
    FUZZ_CHECK(BN_from_text(&t2.n, prefixed.c_str()) == 1 && BN_compare(t2.n, a) == 0);
}

void from_bytes(const unsigned char* in, size_t n, bool negative) {
    const int len = static_cast<int>(n);
    Bn be, le, native;
    be.n = BN_from_bytes_be(in, len, nullptr);
    le.n = BN_from_bytes_le(in, len, nullptr);
    native.n = BN_from_bytes_native(in, len, nullptr);
    FUZZ_CHECK(be.n && le.n && native.n);
    if (!be.n || !le.n || !native.n) return;
    std::vector<unsigned char> out(n + 1);
    FUZZ_CHECK(BN_to_bytes_be_padded(be.n, out.data(), len) == len && std::memcmp(out.data(), in, n) == 0);
    FUZZ_CHECK(BN_to_bytes_le_padded(le.n, out.data(), len) == len && std::memcmp(out.data(), in, n) == 0);
    FUZZ_CHECK(BN_to_bytes_native_padded(native.n, out.data(), len) == len && std::memcmp(out.data(), in, n) == 0);
    // Unpadded: the input without its leading zeros.
    size_t skip = 0;
    while (skip < n && in[skip] == 0) ++skip;
    FUZZ_CHECK(BN_to_bytes_be(be.n, out.data()) == static_cast<int>(n - skip));
    FUZZ_CHECK(std::memcmp(out.data(), in + skip, n - skip) == 0);
    // One byte too few must be refused: 00 12 34 needs two, so a length of 1 gives -1. The
    // condition keeps an all-zero input from asking for length -1.
    if (n > skip) FUZZ_CHECK(BN_to_bytes_be_padded(be.n, out.data(), static_cast<int>(n - skip) - 1) == -1);
    if (negative && !BN_equals_zero(be.n)) BN_set_sign(be.n, 1);
    text_round_trips(be.n);
}

void from_text(const std::string& text) {
    // Either base: one sign, then decimal or 0x-prefixed hexadecimal digits.
    Bn t;
    const int ok = BN_from_text(&t.n, text.c_str());
    const bool neg = text[0] == '-';
    const std::string body = text.substr(neg ? 1 : 0);
    const bool hex = body.size() >= 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X');
    const std::string digits = body.substr(hex ? 2 : 0);
    // Only the leading run of digits counts: "-0x1Fg" gives a count of 2 and the value -31. A bare
    // "0x" has no digits, so the read must fail.
    size_t count = 0;
    while (count < digits.size() && (hex ? std::isxdigit(static_cast<unsigned char>(digits[count]))
                                         : std::isdigit(static_cast<unsigned char>(digits[count]))))
        ++count;
    FUZZ_CHECK(ok == (count > 0 ? 1 : 0));
    if (ok) {
        same_value(t.n, reference(digits.substr(0, count), hex ? 16 : 10), neg);
        text_round_trips(t.n);
    }
    // The plain readers count what they took, a sign included.
    Bn h, d;
    const int hn = BN_hex2bn(&h.n, text.c_str());
    size_t hcount = neg ? 1 : 0;
    while (hcount < text.size() && std::isxdigit(static_cast<unsigned char>(text[hcount]))) ++hcount;
    // "-1Fz" must return 3 and a lone "-" must return 0. This reader takes no prefix, so "0x1F"
    // stops at the x and returns 1.
    FUZZ_CHECK(hn == (hcount > (neg ? 1u : 0u) ? static_cast<int>(hcount) : 0));
    if (hn) same_value(h.n, reference(text.substr(neg ? 1 : 0, hcount - (neg ? 1 : 0)), 16), neg);
    const int dn = BN_from_decimal(&d.n, text.c_str());
    size_t dcount = neg ? 1 : 0;
    while (dcount < text.size() && std::isdigit(static_cast<unsigned char>(text[dcount]))) ++dcount;
    FUZZ_CHECK(dn == (dcount > (neg ? 1u : 0u) ? static_cast<int>(dcount) : 0));
    if (dn) same_value(d.n, reference(text.substr(neg ? 1 : 0, dcount - (neg ? 1 : 0)), 10), neg);
}

}  // namespace

TAMZEL_FUZZ_TARGET(bn_conv) {
    if (size < 1 || size > 1200) return 0;
    if ((data[0] & 1) == 0) {
        from_bytes(data + 1, size - 1, (data[0] & 2) != 0);
    } else {
        // Going through c_str() cuts the text at the first NUL, so the lengths computed here match
        // what the C-string readers see.
        const std::string text = std::string(reinterpret_cast<const char*>(data + 1), size - 1).c_str();
        if (!text.empty()) from_text(text);
    }
    ERR_empty_queue();
    return 0;
}
