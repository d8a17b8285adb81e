// Punycode: code points drawn from the input are encoded here (the encoder
// of RFC 3492 section 6.3) and must decode to the same code points, also as
// an "xn--" host label in UTF-8; the raw input, where it decodes, decodes
// again to the same code points after encoding.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "internal/punycode.h"

namespace {

// Tests the library from two directions. First, input bytes become code points, encode() turns
// them into a label with no library call, and the library's label decoder, host conversion and
// host comparison must agree with it, with utf8() building the expected host text. Then the raw
// bytes go to decode(), and whatever it accepts passes through encode() and decode() once more.
constexpr uint32_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700;

// Divides delta by 35 until it is at most 455, adding 36 to k each time, then maps the rest to a
// bias. For delta 745, six points and first set: 745 / 700 = 1, 1 / 6 adds nothing, and 36 * 1 /
// 39 gives bias 0.
uint32_t adapt(uint32_t delta, uint32_t numpoints, bool first) {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / numpoints;
    uint32_t k = 0;
    while (delta > ((kBase - kTmin) * kTmax) / 2) {
        delta /= kBase - kTmin;
        k += kBase;
    }
    return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
}

char digit(uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

// False on overflow.
bool encode(const std::vector<uint32_t>& in, std::string& out) {
    uint32_t n = 128, delta = 0, bias = 72;
    size_t b = 0;
    for (uint32_t cp : in)
        if (cp < 0x80) {
            out += static_cast<char>(cp);
            ++b;
        }
    size_t h = b;
    // A label without basic code points gets no leading hyphen.
    if (b > 0) out += '-';
    while (h < in.size()) {
        uint32_t m = UINT32_MAX;
        for (uint32_t cp : in)
            if (cp >= n && cp < m) m = cp;
        // Tested by division, before the multiplication below could wrap.
        if (m - n > (UINT32_MAX - delta) / (h + 1)) return false;
        delta += (m - n) * static_cast<uint32_t>(h + 1);
        n = m;
        for (uint32_t cp : in) {
            if (cp < n && ++delta == 0) return false;
            if (cp == n) {
                // For "bücher" delta is 745 and bias 72 here: the digits come out as 10, 21 and 0,
                // written "kva", so the label is "bcher-kva".
                uint32_t q = delta;
                for (uint32_t k = kBase;; k += kBase) {
                    const uint32_t t = k <= bias ? kTmin : k >= bias + kTmax ? kTmax : k - bias;
                    if (q < t) break;
                    out += digit(t + (q - t) % (kBase - t));
                    q = (q - t) / (kBase - t);
                }
                out += digit(q);
                bias = adapt(delta, static_cast<uint32_t>(h + 1), h == b);
                delta = 0;
                ++h;
            }
        }
        ++delta;
        ++n;
    }
    return true;
}

bool decode(const std::string& text, std::vector<uint32_t>& out) {
    // Room for more than the 400 code points the target draws at most; count goes in as the
    // capacity and comes back as the number used.
    out.assign(600, 0);
    unsigned int count = static_cast<unsigned int>(out.size());
    if (!varl_punycode_label_decode(text.data(), text.size(), out.data(), &count)) return false;
    out.resize(count);
    return true;
}

void utf8(uint32_t cp, std::string& out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

TAMZEL_FUZZ_TARGET(punycode) {
    if (size > 1500) return 0;
    // Three bytes a code point; a set top bit draws a basic one.
    std::vector<uint32_t> cps;
    for (size_t i = 0; i + 3 <= size && cps.size() < 400; i += 3) {
        const uint32_t v = uint32_t{data[i]} << 16 | uint32_t{data[i + 1]} << 8 | data[i + 2];
        // The remainder keeps the value within Unicode: bytes 11 00 FC give 0x1100FC, reduced to
        // 0xFC.
        uint32_t cp = (data[i] & 0x80) ? (data[i + 2] & 0x7F) : v % 0x110000;
        if (cp == '.' || cp == 0) cp = 'a';  // label text: no dot, no NUL
        cps.push_back(cp);
    }
    std::string encoded;
    if (encode(cps, encoded)) {
        std::vector<uint32_t> back;
        FUZZ_CHECK(decode(encoded, back));
        FUZZ_CHECK(back == cps);
        std::string host = "xn--" + encoded + ".example";
        std::string want;
        for (uint32_t cp : cps) utf8(cp, want);
        want += ".example";
        // An exact fit: the text and its terminating NUL.
        std::vector<char> out(want.size() + 1);
        FUZZ_CHECK(varl_punycode_host_to_utf8(host.c_str(), out.data(), out.size()) == 1);
        FUZZ_CHECK(want == out.data());
        FUZZ_CHECK(varl_punycode_host_compare(host.c_str(), want.c_str()) == (want.size() < 512 ? 0 : -1));
    }
    // The input itself as a label.
    const std::string raw(reinterpret_cast<const char*>(data), size);
    std::vector<uint32_t> got;
    if (decode(raw, got)) {
        std::string again;
        // If encoding overflows, nothing more is checked. Code points are compared rather than
        // text, since Punycode digits may be in either case.
        if (encode(got, again)) {
            std::vector<uint32_t> twice;
            FUZZ_CHECK(decode(again, twice));
            FUZZ_CHECK(twice == got);
        }
    }
    return 0;
}
