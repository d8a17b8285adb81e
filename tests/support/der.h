// DER written by hand for test inputs: a tag, a definite length in its
// shortest form (up to 65535 content bytes), the content; concatenation,
// SEQUENCE and SET.
#ifndef TAMZEL_TESTS_DER_H
#define TAMZEL_TESTS_DER_H

#include <cstdint>
#include <initializer_list>

#include "support/hex.h"

namespace tamzel_test::der {

inline Bytes tlv(uint8_t tag, const Bytes& content) {
    Bytes out{tag};
    const size_t n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<uint8_t>(n));
    } else if (n < 0x100) {
        out.insert(out.end(), {0x81, static_cast<uint8_t>(n)});
    } else {
        out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes seq(std::initializer_list<Bytes> parts) { return tlv(0x30, cat(parts)); }
inline Bytes set(std::initializer_list<Bytes> parts) { return tlv(0x31, cat(parts)); }

}  // namespace tamzel_test::der

#endif
