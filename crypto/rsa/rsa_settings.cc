// Security strength of a factoring or finite-field modulus size, and the
// PSS restriction record of RSA-PSS keys.
#include "internal/rsa_impl.h"

namespace {

// Estimates the security strength of a modulus size in integer fixed-point arithmetic, and keeps
// the plain integer record of an RSA-PSS key's restrictions. Values in the estimate carry 18
// fraction bits, so a product of two scaled values is shifted back by 18. The record functions
// only store, copy and read fields; they don't judge the values.
constexpr int kScaleBits = 18;
constexpr uint64_t kScale = uint64_t{1} << kScaleBits;
constexpr uint64_t kLn2 = 181704;      // ln 2 in the scale
constexpr uint64_t kC1923 = 504103;    // 1.923
constexpr uint64_t kC469 = 1229455;    // 4.69

// ln(x) for x >= 1 in the scale, from log2 by repeated squaring.
uint64_t scaled_ln(uint64_t x) {
    // Halves x until it lies in [1, 2); k becomes the whole part of log2. For x = 4.0 this gives k
    // = 2 and y = 1.0.
    int k = 0;
    while ((x >> k) >= 2 * kScale) ++k;
    uint64_t y = x >> k;  // in [1, 2)
    uint64_t log2 = static_cast<uint64_t>(k) << kScaleBits;
    for (int bit = kScaleBits - 1; bit >= 0; --bit) {
        // Squaring doubles the logarithm, so reaching 2 means the next fraction bit is 1; halving
        // brings y back into range.
        y = (y * y) >> kScaleBits;
        if (y >= 2 * kScale) {
            y >>= 1;
            log2 |= uint64_t{1} << bit;
        }
    }
    return (log2 * kLn2) >> kScaleBits;
}

// floor(cbrt(v)) for v below 2^63.
uint64_t icbrt(uint64_t v) {
    uint64_t lo = 0, hi = 1u << 21;
    while (lo < hi) {
        // Rounding up makes lo = mid advance even when hi is lo + 1; rounding down would loop
        // forever. The largest mid is 2^21, whose cube still fits in 64 bits.
        const uint64_t mid = (lo + hi + 1) / 2;
        if (mid * mid * mid <= v) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    return lo;
}

}  // namespace

extern "C" {

// NIST SP 800-56B Rev. 2, Appendix D: E = (1.923 cbrt(x ln(x)^2) - 4.69) / ln 2
// with x = L ln 2, rounded to a multiple of 8.
uint16_t varl_ifc_ffc_security_bits(int bits) {
    switch (bits) {
    case 2048: return 112;
    case 3072: return 128;
    case 4096: return 152;
    case 6144: return 176;
    case 7680: return 192;
    case 8192: return 200;
    case 15360: return 256;
    default: break;
    }
    // This cut also bounds the arithmetic below: at 687736 bits, u << 18 is about 5.6e18, under
    // the 2^63 that icbrt accepts.
    if (bits > 687736) return 1200;
    if (bits < 8) return 0;
    const uint64_t x = static_cast<uint64_t>(bits) * kLn2;
    const uint64_t ln = scaled_ln(x);
    const uint64_t u = (x * ((ln * ln) >> kScaleBits)) >> kScaleBits;
    // cbrt(u / 2^18) * 2^18 = cbrt(u * 2^18) * 2^6
    const uint64_t c = icbrt(u << kScaleBits) << 6;
    const uint64_t t = (c * kC1923) >> kScaleBits;
    // t is unsigned, so a value at or below 4.69 must leave before the subtraction wraps.
    if (t <= kC469) return 0;
    const uint64_t e = ((t - kC469) << kScaleBits) / kLn2 >> kScaleBits;
    // Rounds to the nearest multiple of 8: 107 becomes 104 and 108 becomes 112. A 1024-bit modulus
    // comes out at 80.
    uint64_t r = (e + 4) & ~uint64_t{7};
    // Keeps estimates between the listed sizes from passing the strength listed for 7680 or 15360
    // bits.
    const uint64_t cap = bits < 7681 ? 192 : bits < 15361 ? 256 : 1200;
    if (r > cap) r = cap;
    return static_cast<uint16_t>(r);
}

int varl_rsa_pss_settings_init_default(RSA_PSS_SETTINGS* s) {
    if (s == nullptr) return 0;
    *s = {tamzel::rsa::kNidSha1, tamzel::rsa::kNidMgf1, tamzel::rsa::kNidSha1, 20, 1};
    return 1;
}

int varl_rsa_pss_settings_copy(RSA_PSS_SETTINGS* to, const RSA_PSS_SETTINGS* from) {
    if (to == nullptr || from == nullptr) return 0;
    *to = *from;
    return 1;
}

// The fallback answers for a null record only; a zeroed record reads back as 0. Setters store v
// without a range check.
#define PSS_SETTING(field, setter, reader, fallback)                            \
    int setter(RSA_PSS_SETTINGS* s, int v) {                                    \
        if (s == nullptr) return 0;                                             \
        s->field = v;                                                           \
        return 1;                                                               \
    }                                                                           \
    int reader(const RSA_PSS_SETTINGS* s) { return s == nullptr ? (fallback) : s->field; }

PSS_SETTING(hash_nid, varl_rsa_pss_settings_set_hash, varl_rsa_pss_settings_hash, tamzel::rsa::kNidSha1)
PSS_SETTING(maskgen_nid, varl_rsa_pss_settings_set_maskgen, varl_rsa_pss_settings_maskgen, tamzel::rsa::kNidMgf1)
PSS_SETTING(mgf1_hash_nid, varl_rsa_pss_settings_set_mgf1_hash, varl_rsa_pss_settings_mgf1_hash,
            tamzel::rsa::kNidSha1)
PSS_SETTING(saltlen, varl_rsa_pss_settings_set_saltlen, varl_rsa_pss_settings_saltlen, 20)
PSS_SETTING(trailer, varl_rsa_pss_settings_set_trailer, varl_rsa_pss_settings_trailer, 1)
#undef PSS_SETTING

int varl_rsa_pss_settings_empty(const RSA_PSS_SETTINGS* s) {
    // Empty means zero in all five fields, so a record holding the defaults is not empty.
    return s == nullptr || (s->hash_nid == 0 && s->maskgen_nid == 0 && s->mgf1_hash_nid == 0 && s->saltlen == 0 &&
                            s->trailer == 0);
}

}  // extern "C"
