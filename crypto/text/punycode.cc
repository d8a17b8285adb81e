// Punycode decoding (RFC 3492 section 6.2) and host names in UTF-8.
#include "internal/punycode.h"

#include <cstring>

namespace {

// Decodes the ASCII form of internationalised host names back to Unicode text.
// varl_punycode_host_to_utf8 walks the host label by label, copies plain labels as they are, and
// sends those that start with xn-- through varl_punycode_label_decode, whose code points
// utf8_encode turns into bytes. Everything is written through Out, which tracks the needed size
// against the capacity. The result tells three cases apart: 1 for success, 0 for output that did
// not fit, -1 for a label that does not decode. varl_punycode_host_compare builds on that with a
// fixed buffer.
constexpr uint32_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700;
constexpr uint32_t kInitialBias = 72, kInitialN = 128;
constexpr unsigned kMaxCodePoints = 512;

// RFC 3492 section 6.1.
uint32_t adapt(uint32_t delta, uint32_t numpoints, bool first) {
    // The first delta is usually far larger than later ones, so it is damped much harder: 745
    // becomes 1 here, while a later 745 would become 372.
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / numpoints;
    uint32_t k = 0;
    // The limit works out to 35 * 26 / 2 = 455, so the product in the return expression stays far
    // below 32 bits.
    while (delta > ((kBase - kTmin) * kTmax) / 2) {
        delta /= kBase - kTmin;
        k += kBase;
    }
    return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
}

int digit_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= '0' && c <= '9') return c - '0' + 26;
    return -1;
}

bool add_ok(uint32_t a, uint32_t b, uint32_t* r) {
    if (a > UINT32_MAX - b) return false;
    *r = a + b;
    return true;
}

bool mul_ok(uint32_t a, uint32_t b, uint32_t* r) {
    // The zero test comes first because it guards the division.
    if (b != 0 && a > UINT32_MAX / b) return false;
    *r = a * b;
    return true;
}

// Writes the UTF-8 form of cp into out (4 bytes); its length, or 0 when cp is too large.
size_t utf8_encode(uint32_t cp, unsigned char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | cp >> 6);
        out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | cp >> 12);
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    if (cp <= 0x10FFFF) {
        out[0] = static_cast<unsigned char>(0xF0 | cp >> 18);
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 4;
    }
    return 0;
}

// Output bounded by the capacity: once something does not fit, nothing more is written.
struct Out {
    char* p;
    size_t cap;
    size_t total = 0;
    int result = 1;

    void put(const void* bytes, size_t n) {
        // The total grows even for a piece that is dropped, and result never returns to 1, so a
        // short piece cannot slip in after a longer one was refused.
        total += n;
        if (result == 1 && total <= cap) {
            std::memcpy(p + total - n, bytes, n);
        } else {
            result = 0;
        }
    }
};

}  // namespace

// On entry *count is the capacity of out in code points, and on success it becomes the number
// written. A failed call leaves *count alone, though out may already be partly filled.
int varl_punycode_label_decode(const char* text, size_t len, uint32_t* out, unsigned int* count) {
    unsigned int cap = *count, n_out = 0;
    const char* end = text + len;
    const char* delim = nullptr;
    for (const char* p = text; p < end; ++p)
        if (*p == '-') delim = p;
    const char* in = text;
    // A hyphen at the very start does not count as a delimiter. It is then read as a digit, which
    // digit_value refuses.
    if (delim && delim != text) {
        size_t basic = static_cast<size_t>(delim - text);
        if (basic > cap) return 0;
        for (size_t j = 0; j < basic; ++j) {
            auto c = static_cast<unsigned char>(text[j]);
            if (c >= 0x80) return 0;
            out[n_out++] = c;
        }
        in = delim + 1;
    }
    uint32_t n = kInitialN, i = 0, bias = kInitialBias;
    bool first = true;
    while (in < end) {
        uint32_t oldi = i, w = 1;
        for (uint32_t k = kBase;; k += kBase) {
            if (in >= end) return 0;
            int digit = digit_value(static_cast<unsigned char>(*in++));
            if (digit < 0) return 0;
            uint32_t step;
            if (!mul_ok(static_cast<uint32_t>(digit), w, &step) || !add_ok(i, step, &i)) return 0;
            // The threshold is k - bias held between 1 and 26. With the initial bias of 72, k = 36
            // and k = 72 give 1, and k = 108 gives 26.
            uint32_t t = k <= bias ? kTmin : k >= bias + kTmax ? kTmax : k - bias;
            if (static_cast<uint32_t>(digit) < t) break;
            if (!mul_ok(w, kBase - t, &w)) return 0;
        }
        bias = adapt(i - oldi, n_out + 1, first);
        first = false;
        // i counts insert positions across all code points, so the quotient advances n and the
        // remainder is the place. For bcher-kva the digits 10, 21, 0 give i = 10 + 21 * 35 = 745;
        // with five characters out, n becomes 128 + 745 / 6 = 252 and i becomes 1, which puts
        // U+00FC after the b.
        if (!add_ok(n, i / (n_out + 1), &n)) return 0;
        i %= n_out + 1;
        if (n_out >= cap) return 0;
        std::memmove(out + i + 1, out + i, (n_out - i) * sizeof *out);
        out[i++] = n;
        ++n_out;
    }
    *count = n_out;
    return 1;
}

int varl_punycode_host_to_utf8(const char* host, char* out, size_t outlen) {
    Out o{out, out ? outlen : 0};
    // Without a buffer nothing is copied, but the labels are still decoded, so a malformed one
    // gives -1 rather than 0.
    if (!out) o.result = 0;
    const char* label = host;
    for (;;) {
        const char* dot = std::strchr(label, '.');
        size_t len = dot ? static_cast<size_t>(dot - label) : std::strlen(label);
        if (len >= 4 && std::strncmp(label, "xn--", 4) == 0) {
            uint32_t cps[kMaxCodePoints];
            unsigned int n = kMaxCodePoints;
            if (!varl_punycode_label_decode(label + 4, len - 4, cps, &n)) return -1;
            for (unsigned int j = 0; j < n; ++j) {
                unsigned char seq[4];
                size_t k = utf8_encode(cps[j], seq);
                if (k == 0) return -1;
                o.put(seq, k);
            }
            o.put(dot ? "." : "", 1);
        } else {
            o.put(label, len);
            o.put(dot ? "." : "", 1);
        }
        if (!dot) break;
        label = dot + 1;
    }
    return o.result;
}

int varl_punycode_host_compare(const char* host, const char* text) {
    char buf[512];
    int r = varl_punycode_host_to_utf8(host, buf, sizeof buf);
    // A name that does not fit the buffer is reported as -1, like one that cannot be decoded, and
    // not as a difference.
    if (r != 1) return -1;
    return std::strcmp(buf, text) == 0 ? 0 : 1;
}
