// Key wrap: RFC 3394, and RFC 5649 with padding, over a block function.
#include <cstring>

#include "crypto/modes/modes_local.h"
#include "internal/constant_time.h"
#include "internal/ffc.h"
#include "internal/mem.h"
#include "internal/modes.h"
#include "internal/slots.h"
#include "internal/wiped.h"

using namespace tamzel::modes;

namespace {

// Wraps key data in 8-byte blocks with six passes of a 16-byte block function, carrying a check
// value A through the steps and storing it in front of the result. The unwrap core runs the same
// steps backwards and hands A to its caller, which must compare it before the output may be used.
// The padded forms put a marker and the true length into A and fill the data with zeros to a
// multiple of 8. Data that fits one 8-byte block skips the passes and is encrypted with A in a
// single call.
constexpr unsigned char kDefaultIv[8] = {0xa6, 0xa6, 0xa6, 0xa6, 0xa6, 0xa6, 0xa6, 0xa6};
constexpr unsigned char kDefaultIcv[4] = {0xa6, 0x59, 0x59, 0xa6};
// 2^31 bytes are 2^28 blocks, so the step counter ends at 6 * 2^28 = 1610612736 and fits in
// uint32_t.
constexpr size_t kMaxLen = size_t{1} << 31;

// The step counter t enters the last four bytes of A, big-endian.
inline void xor_count(unsigned char a[8], uint32_t t) {
    // For t = 0x0102, a[6] is XORed with 0x01 and a[7] with 0x02.
    for (int i = 0; i < 4; ++i) a[4 + i] ^= static_cast<unsigned char>(t >> (24 - 8 * i));
}

}  // namespace

extern "C" {

size_t CRYPTO_keywrap128_seal(const void* key, const unsigned char* iv, unsigned char* out, const unsigned char* in,
                              size_t len, BLOCK128_FN block) {
    if (len % 8 || len < 16 || len > kMaxLen) return 0;
    tamzel::SecretBuffer<16> b;
    std::memcpy(b, iv ? iv : kDefaultIv, 8);
    // memmove, because in and out may overlap: the padded seal passes the same pointer for both.
    // out must have room for len + 8 bytes.
    std::memmove(out + 8, in, len);
    const size_t n = len / 8;
    uint32_t t = 1;
    for (int j = 0; j < 6; ++j)
        for (size_t i = 1; i <= n; ++i, ++t) {
            // b holds A in its first half and the current block in its second. t keeps counting
            // across the passes: 16 bytes give n = 2 and steps 1 to 12.
            unsigned char* r = out + 8 * i;
            std::memcpy(b + 8, r, 8);
            run(block, b, b, key);
            xor_count(b, t);
            std::memcpy(r, b + 8, 8);
        }
    std::memcpy(out, b, 8);
    return len + 8;
}

size_t keywrap128_unwrap_core(const void* key, unsigned char iv[8], unsigned char* out, const unsigned char* in,
                              size_t len, BLOCK128_FN block) {
    // len includes the 8 bytes of A, so 24 is the least: A and two blocks.
    if (len % 8 || len < 24 || len - 8 > kMaxLen) return 0;
    const size_t n = len / 8 - 1;
    tamzel::SecretBuffer<16> b;
    std::memcpy(b, in, 8);
    std::memmove(out, in + 8, len - 8);
    // Starts at the last step of the seal and counts down to 1; for len = 24, n is 2 and t starts
    // at 12.
    uint32_t t = static_cast<uint32_t>(6 * n);
    for (int j = 0; j < 6; ++j)
        for (size_t i = n; i >= 1; --i, --t) {
            unsigned char* r = out + 8 * (i - 1);
            // The counter is removed before the block call, the reverse of the seal, which adds it
            // afterwards.
            xor_count(b, t);
            std::memcpy(b + 8, r, 8);
            run(block, b, b, key);
            std::memcpy(r, b + 8, 8);
        }
    // A goes back unchecked; a nonzero return means only that the length was acceptable.
    std::memcpy(iv, b, 8);
    return len - 8;
}

size_t CRYPTO_keywrap128_open(const void* key, const unsigned char* iv, unsigned char* out, const unsigned char* in,
                              size_t len, BLOCK128_FN block) {
    unsigned char a[8];
    const size_t n = keywrap128_unwrap_core(key, a, out, in, len, block);
    if (!n) return 0;
    // The integrity check's verdict is public: it alone is declassified.
    int differs = CRYPTO_compare_fixed_time(a, iv ? iv : kDefaultIv, 8);
    varl_ffc_declassify_bytes(&differs, sizeof differs);
    if (differs) {
        VARNEL_wipe(out, n);
        return 0;
    }
    return n;
}

size_t CRYPTO_keywrap128_seal_padded(const void* key, const unsigned char* icv, unsigned char* out,
                                     const unsigned char* in, size_t len, BLOCK128_FN block) {
    if (len < 1 || len >= kMaxLen) return 0;
    unsigned char aiv[8];
    std::memcpy(aiv, icv ? icv : kDefaultIcv, 4);
    // The byte length goes into the low half of A, which is how the opener finds where the padding
    // starts.
    store_be32(aiv + 4, static_cast<uint32_t>(len));
    // Rounds up to a multiple of 8: 9 becomes 16, and 8 stays 8.
    const size_t padded = (len + 7) & ~size_t{7};
    // CRYPTO_keywrap128_seal refuses fewer than 16 bytes, so this size needs its own path. The
    // bytes of b after the data are the padding and must be zero.
    if (padded == 8) {
        tamzel::SecretBuffer<16> b{};
        std::memcpy(b, aiv, 8);
        std::memcpy(b + 8, in, len);
        run(block, b, b, key);
        std::memcpy(out, b, 16);
        return 16;
    }
    // The data is padded in out and then wrapped in place, leaving in untouched unless the buffers
    // overlap. out needs padded + 8 bytes.
    std::memmove(out, in, len);
    std::memset(out + len, 0, padded - len);
    return CRYPTO_keywrap128_seal(key, aiv, out, out, padded, block);
}

// A failure wipes the padded plaintext it wrote, and nothing past it: out
// needs to hold only len - 8 bytes.
size_t CRYPTO_keywrap128_open_padded(const void* key, const unsigned char* icv, unsigned char* out,
                                     const unsigned char* in, size_t len, BLOCK128_FN block) {
    if (len % 8 || len < 16 || len >= kMaxLen) return 0;
    unsigned char aiv[8];
    size_t padded;
    if (len == 16) {
        tamzel::SecretBuffer<16> b;
        std::memcpy(b, in, 16);
        run(block, b, b, key);
        std::memcpy(aiv, b, 8);
        std::memcpy(out, b + 8, 8);
        padded = 8;
    } else {
        if (keywrap128_unwrap_core(key, aiv, out, in, len, block) != len - 8) return 0;
        padded = len - 8;
    }
    namespace ct = tamzel::ct;
    uint32_t ok = ct::bytes_eq(aiv, icv ? icv : kDefaultIcv, 4);  // CT: the result only
    const size_t m = load_be32(aiv + 4);
    // The length must fall within the last block: for padded = 16, 9 to 16 pass, while 8 and 17
    // fail.
    ok &= static_cast<uint32_t>(ct::lt<size_t>(padded - 8, m) & ct::ge<size_t>(padded, m));
    // The padding after m bytes must be zero; only the last 8 bytes can hold it.
    unsigned char pad = 0;
    // Runs over the same 8 bytes whatever m is, with a mask choosing those that count: for padded
    // = 16 and m = 13, out[13] to out[15] must be zero.
    for (size_t i = padded - 8; i < padded; ++i)
        pad |= static_cast<unsigned char>(out[i] & static_cast<unsigned char>(ct::ge<size_t>(i, m)));
    ok &= ct::is_zero<uint32_t>(pad);
    // Marker, length and padding are judged together, so a failure does not tell which of them was
    // wrong.
    if (!ok) {  // public: the verdict
        VARNEL_wipe(out, padded);
        return 0;
    }
    return m;
}

}  // extern "C"

TAMZEL_SLOT(CRYPTO_keywrap128_seal, CRYPTO_keywrap128_seal);
TAMZEL_SLOT(CRYPTO_keywrap128_open, CRYPTO_keywrap128_open);
TAMZEL_SLOT(CRYPTO_keywrap128_seal_padded, CRYPTO_keywrap128_seal_padded);
TAMZEL_SLOT(CRYPTO_keywrap128_open_padded, CRYPTO_keywrap128_open_padded);
