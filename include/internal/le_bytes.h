/* Little-endian loads and stores of unaligned words. */
#ifndef TAMZEL_INTERNAL_LE_BYTES_H
#define TAMZEL_INTERNAL_LE_BYTES_H

#include <bit>
#include <cstdint>
#include <cstring>

namespace tamzel::le {

// Moves 32- and 64-bit words to and from memory lowest byte first, on little- and big-endian hosts
// alike. Copying with memcpy allows any alignment. Bytes 01 02 03 04 load as 0x04030201.
inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

inline void store32(uint8_t* p, uint32_t v) {
    // Swaps the by-value parameter before the copy, so the caller's word is unchanged.
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

inline void store64(uint8_t* p, uint64_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

}  // namespace tamzel::le

#endif
