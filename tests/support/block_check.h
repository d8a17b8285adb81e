// Helpers for 16-byte block ciphers: the designers' "K/P/C No." text files
// and known-answer checks in both directions and in place.
#ifndef TAMZEL_TESTS_MISC_CIPHERS_BLOCK_CHECK_H
#define TAMZEL_TESTS_MISC_CIPHERS_BLOCK_CHECK_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/hex.h"
#include "support/vectors.h"

namespace misc_ciphers {

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

struct Kat {
    Bytes key, pt, ct;
    size_t line;
};

// Reads "K No.n : hex" (key for the cases after it), "P No.n : hex" and
// "C No.n : hex" lines.
inline std::vector<Kat> load_kpc(const std::string& relative_path) {
    std::ifstream in(tamzel_test::vectors_dir() + "/" + relative_path);
    EXPECT_TRUE(in.good()) << relative_path;
    std::vector<Kat> out;
    Bytes key, pt;
    std::string line;
    size_t n = 0;
    while (std::getline(in, line)) {
        ++n;
        auto colon = line.find(':');
        if (line.size() < 5 || line.compare(1, 4, " No.") != 0 || colon == std::string::npos) continue;
        Bytes v = hex(line.substr(colon + 1));
        if (line[0] == 'K') key = v;
        else if (line[0] == 'P') pt = v;
        else if (line[0] == 'C') out.push_back({key, pt, v, n});
    }
    return out;
}

// Encrypts and decrypts one block out of place and in place.
template <class Enc, class Dec>
void check_block(const Bytes& pt, const Bytes& ct, Enc enc, Dec dec) {
    unsigned char buf[16];
    enc(pt.data(), buf);
    EXPECT_EQ(to_hex(buf, 16), to_hex(ct));
    dec(ct.data(), buf);
    EXPECT_EQ(to_hex(buf, 16), to_hex(pt));
    memcpy(buf, pt.data(), 16);
    enc(buf, buf);
    EXPECT_EQ(to_hex(buf, 16), to_hex(ct));
    dec(buf, buf);
    EXPECT_EQ(to_hex(buf, 16), to_hex(pt));
}

// Runs run(in, out, len) over msg in pieces of the given sizes (cycled).
template <class Run>
Bytes in_pieces(const Bytes& msg, const std::vector<size_t>& pieces, Run run) {
    Bytes out(msg.size());
    size_t at = 0, k = 0;
    while (at < msg.size()) {
        size_t n = std::min(pieces[k++ % pieces.size()], msg.size() - at);
        run(msg.data() + at, out.data() + at, n);
        at += n;
    }
    return out;
}

inline Bytes pattern(size_t n, uint8_t seed = 1) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 13);
    return b;
}

}  // namespace misc_ciphers

#endif
