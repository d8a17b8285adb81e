/* Loads and stores of 32- and 64-bit words in either byte order, at any
 * alignment, and rotations. Every form takes the byte address first. A load
 * is one memory access plus, for the other order, one byte swap: the
 * compiler sees through the fixed-size copies. */
#ifndef TAMZEL_INTERNAL_WORD_IO_H
#define TAMZEL_INTERNAL_WORD_IO_H

#include <bit>
#include <cstdint>

namespace tamzel::word {

namespace detail {

constexpr uint32_t swap(uint32_t v) { return __builtin_bswap32(v); }
constexpr uint64_t swap(uint64_t v) { return __builtin_bswap64(v); }
// v between the host's byte order and order E (the same step both ways).
template <std::endian E, class T>
constexpr T in_order(T v) {
    if constexpr (std::endian::native == E)
        return v;
    else
        return swap(v);
}
template <class T, std::endian E>
inline T load(const uint8_t* p) {
    T v;
    __builtin_memcpy(&v, p, sizeof v);
    return in_order<E>(v);
}
template <std::endian E, class T>
inline void store(uint8_t* p, T v) {
    v = in_order<E>(v);
    __builtin_memcpy(p, &v, sizeof v);
}

}  // namespace detail

inline uint32_t load_le32(const uint8_t* p) { return detail::load<uint32_t, std::endian::little>(p); }
inline uint32_t load_be32(const uint8_t* p) { return detail::load<uint32_t, std::endian::big>(p); }
inline uint64_t load_le64(const uint8_t* p) { return detail::load<uint64_t, std::endian::little>(p); }
inline uint64_t load_be64(const uint8_t* p) { return detail::load<uint64_t, std::endian::big>(p); }
inline void store_le32(uint8_t* p, uint32_t v) { detail::store<std::endian::little>(p, v); }
inline void store_be32(uint8_t* p, uint32_t v) { detail::store<std::endian::big>(p, v); }
inline void store_le64(uint8_t* p, uint64_t v) { detail::store<std::endian::little>(p, v); }
inline void store_be64(uint8_t* p, uint64_t v) { detail::store<std::endian::big>(p, v); }

constexpr uint32_t rotl(uint32_t x, unsigned n) { return (x << (n & 31)) | (x >> ((32 - n) & 31)); }
constexpr uint32_t rotr(uint32_t x, unsigned n) { return rotl(x, 32 - (n & 31)); }

}  // namespace tamzel::word

#endif
