// Drives a begin/absorb/finish digest over a message in pieces.
#ifndef TAMZEL_TESTS_MISC_DIGESTS_DIGEST_CHECK_H
#define TAMZEL_TESTS_MISC_DIGESTS_DIGEST_CHECK_H

#include <cstring>
#include <vector>

#include "support/hex.h"

namespace misc_digests {

using tamzel_test::Bytes;

template <class State, size_t N>
struct Digest {
    int (*begin)(State*);
    int (*absorb)(State*, const void*, size_t);
    int (*finish)(unsigned char*, State*);

    // Absorbs `msg` in pieces of the given sizes (cycled), then finishes.
    Bytes run(const Bytes& msg, const std::vector<size_t>& pieces = {}) const {
        State s;
        begin(&s);
        size_t at = 0, k = 0;
        while (at < msg.size()) {
            size_t n = pieces.empty() ? msg.size() : pieces[k++ % pieces.size()];
            if (n > msg.size() - at) n = msg.size() - at;
            absorb(&s, msg.data() + at, n);
            at += n;
        }
        Bytes out(N);
        finish(out.data(), &s);
        return out;
    }
};

// Messages whose lengths straddle the 64-byte block and the 56-byte limit of
// the final block, with split points on both sides of each boundary.
inline Bytes pattern(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 31 + 7);
    return b;
}

}  // namespace misc_digests

#endif
