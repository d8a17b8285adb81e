// RC4: the RFC 6229 keystreams (keys of 40 to 256 bits, offsets 0 to
// 4096), produced in one call and in pieces; key-length rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/hex.h"
#include "support/vectors.h"
#include "varnel/rc4.h"

using tamzel_test::Bytes;
using tamzel_test::to_hex;

namespace {

// The parameter is the name of a vector file below RC4/.
class Rfc6229 : public ::testing::TestWithParam<const char*> {};

// The keystream up to the last offset of the file, made with pieces of
// `piece` bytes (0: one call).
Bytes keystream(const Bytes& key, size_t n, size_t piece) {
    RC4_STATE st;
    RC4_prepare_key(&st, static_cast<int32_t>(key.size()), key.data());
    // Encrypting zeros yields the keystream itself, since x ^ 0 is x. The state st carries the
    // position from one piece to the next.
    Bytes zeros(n, 0), out(n);
    // A step of 0 would never advance the loop, so it becomes n and the loop runs once.
    if (piece == 0) piece = n;
    for (size_t at = 0; at < n; at += piece) {
        // The last piece may be short: 4112 bytes in pieces of 7 end with one of 3.
        uint32_t len = static_cast<uint32_t>(std::min(piece, n - at));
        RC4_stream_xor(&st, len, zeros.data() + at, out.data() + at);
    }
    return out;
}

TEST_P(Rfc6229, KeystreamAtEveryOffset) {
    auto cases = tamzel_test::load_vectors(std::string("RC4/") + GetParam());
    ASSERT_FALSE(cases.empty());
    std::map<std::string, Bytes> streams;
    for (size_t piece : {0u, 1u, 7u, 8u, 9u}) {
        SCOPED_TRACE(piece);
        // Without this, later piece sizes would find the streams of the first one cached and never
        // be run.
        streams.clear();
        for (const auto& v : cases) {
            const std::string& key = v.str("KEY");
            // Records with the same key share one stream. It runs 16 bytes past offset 4096 so
            // that the block at the last offset is covered.
            if (!streams.count(key)) streams[key] = keystream(v.bytes("KEY"), 4096 + 16, piece);
            const Bytes& ks = streams[key];
            size_t off = static_cast<size_t>(v.num("OFFSET"));
            Bytes pt = v.bytes("PLAINTEXT"), want = v.bytes("CIPHERTEXT");
            Bytes got(pt.size());
            for (size_t i = 0; i < pt.size(); ++i) got[i] = pt[i] ^ ks[off + i];
            EXPECT_EQ(to_hex(got), to_hex(want)) << key << " at " << off;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, Rfc6229,
                         ::testing::Values("rfc-6229-40.txt", "rfc-6229-56.txt", "rfc-6229-64.txt",
                                           "rfc-6229-80.txt", "rfc-6229-128.txt", "rfc-6229-192.txt",
                                           "rfc-6229-256.txt"),
                         [](const auto& info) {
                             std::string s = info.param;
                             // Test names may not hold dashes or dots, so only the key size is
                             // kept: in "rfc-6229-40.txt" the dot is at 11, and the 2 characters
                             // from 9 give "bits40".
                             return "bits" + s.substr(9, s.find('.') - 9);
                         });

TEST(Rc4, ZeroLengthLeavesTheState) {
    Bytes key = {1, 2, 3, 4, 5};
    RC4_STATE a, b;
    RC4_prepare_key(&a, 5, key.data());
    b = a;
    unsigned char dummy = 0;
    RC4_stream_xor(&a, 0, &dummy, &dummy);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST(Rc4, KeysBeyond256BytesUseTheirFirst256) {
    Bytes key(300);
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 13 + 5);
    RC4_STATE a, b;
    RC4_prepare_key(&a, 300, key.data());
    RC4_prepare_key(&b, 256, key.data());
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST(Rc4, InPlaceAndOptions) {
    Bytes key = {1, 2, 3, 4, 5};
    RC4_STATE a, b;
    RC4_prepare_key(&a, 5, key.data());
    b = a;
    Bytes buf(21, 0x5a), sep(21);
    // The call with a separate output must come first, because the in-place call overwrites buf,
    // the input of both.
    RC4_stream_xor(&b, 21, buf.data(), sep.data());
    RC4_stream_xor(&a, 21, buf.data(), buf.data());
    EXPECT_EQ(buf, sep);
    EXPECT_STREQ(RC4_options_text(), "rc4(char)");
}

}  // namespace
