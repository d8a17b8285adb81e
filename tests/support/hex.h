// Hex text to bytes and back, for vector tables.
#ifndef TAMZEL_TESTS_HEX_H
#define TAMZEL_TESTS_HEX_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tamzel_test {

using Bytes = std::vector<uint8_t>;

// Ignores spaces, colons and newlines; fails the running test on bad input.
Bytes hex(std::string_view text);
std::string to_hex(const uint8_t* p, size_t n);
inline std::string to_hex(const Bytes& b) { return to_hex(b.data(), b.size()); }

}  // namespace tamzel_test

#endif
