// Integers of any byte length in the host's byte order.
#ifndef TAMZEL_CRYPTO_PARAMS_LOCAL_H
#define TAMZEL_CRYPTO_PARAMS_LOCAL_H

#include <bit>
#include <cstddef>
#include <cstdint>

namespace tamzel::params {

// Views a native integer of n bytes by significance: [0] is the most
// significant byte whatever the host's byte order.
template <class B>
struct NativeView {
    B* p;
    size_t n;
    B& operator[](size_t i) const { return std::endian::native == std::endian::big ? p[i] : p[n - 1 - i]; }
};
using Native = NativeView<uint8_t>;
using ConstNative = NativeView<const uint8_t>;

// Resizes an integer: a shorter source is extended with `pad` (0xFF for a
// negative source), a longer one must only drop pad bytes, and a signed
// destination must keep the sign of the pad.
inline bool resize_integer(Native dst, ConstNative src, uint8_t pad, bool dst_signed) {
    if (dst.n == 0 || src.n == 0) return false;
    if (src.n < dst.n) {
        size_t fill = dst.n - src.n;
        for (size_t i = 0; i < fill; ++i) dst[i] = pad;
        for (size_t i = 0; i < src.n; ++i) dst[fill + i] = src[i];
        return true;
    }
    size_t drop = src.n - dst.n;
    for (size_t i = 0; i < drop; ++i)
        if (src[i] != pad) return false;
    if (dst_signed && ((src[drop] ^ pad) & 0x80)) return false;
    for (size_t i = 0; i < dst.n; ++i) dst[i] = src[drop + i];
    return true;
}

}  // namespace tamzel::params

#endif
