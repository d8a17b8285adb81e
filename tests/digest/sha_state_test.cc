// SHA-1 and SHA-2 records: block boundaries, output sizes, compress; the
// one-shot buffers of every digest that has one; the SSL 3.0 master-secret
// control.
#include <gtest/gtest.h>

#include <cstring>

#include "amiga/exec.h"
#include "support/opener.h"
#include "tamzel/tamzel.h"
#include "tests/digest/digest_table.h"

namespace {

using digest_test::algo;
using digest_test::Bytes;
using digest_test::digest;

// Checks SHA-1 and SHA-2 on caller-owned records by reading their fields between calls, then the
// one-shot functions and the SSL 3.0 control. Expected digests come from the digest table's helper
// or from known words for "abc". The one-shot tests walk one table of functions, called directly,
// through the main interface and through a second opener, and compare returned pointers to see
// which buffer was written. A fixed buffer holds its result only until the same function is next
// called without an output, so the order of calls and comparisons matters.
Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

bool all_zero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i]) return false;
    return true;
}

// 63 bytes then 1 completes exactly one block: nothing stays buffered and
// the buffer is zero-filled.
TEST(ShaState, CompletedBlockLeavesEmptyZeroedBuffer) {
    Bytes msg(64, 0xab);
    SHA256_STATE s;
    SHA256_begin(&s);
    SHA256_absorb(&s, msg.data(), 63);
    EXPECT_EQ(s.num, 63u);
    SHA256_absorb(&s, msg.data() + 63, 1);
    EXPECT_EQ(s.num, 0u);
    EXPECT_TRUE(all_zero(s.data, 64));
    // The count covers all 64 bytes fed, whether buffered or already compressed.
    EXPECT_EQ(s.Nl, 512u);

    SHA1_STATE s1;
    SHA1_begin(&s1);
    SHA1_absorb(&s1, msg.data(), 63);
    SHA1_absorb(&s1, msg.data() + 63, 1);
    EXPECT_EQ(s1.num, 0u);
    EXPECT_TRUE(all_zero(s1.data, 64));
}

// The bit count is 64 bits in two words; the low word wraps into the high.
TEST(ShaState, BitCountCarriesIntoHighWord) {
    SHA256_STATE s;
    SHA256_begin(&s);
    // 0xfffffff8 plus the 16 bits of "ab" is 0x100000008: low word 8, carry 1.
    s.Nl = 0xfffffff8u;
    SHA256_absorb(&s, "ab", 2);
    EXPECT_EQ(s.Nl, 8u);
    EXPECT_EQ(s.Nh, 1u);

    SHA512_STATE t;
    SHA512_begin(&t);
    // This is 2^64 - 8. SHA-512 keeps its count in two 64-bit words, so adding 16 leaves 8 and
    // carries 1.
    t.Nl = ~uint64_t(0) - 7;
    SHA512_absorb(&t, "ab", 2);
    EXPECT_EQ(t.Nl, 8u);
    EXPECT_EQ(t.Nh, 1u);
}

// A finished 32-bit family record has its buffer wiped and nothing buffered.
TEST(ShaState, FinishWipesBuffer) {
    SHA256_STATE s;
    SHA256_begin(&s);
    SHA256_absorb(&s, "abc", 3);
    unsigned char out[32];
    ASSERT_EQ(SHA256_finish(out, &s), 1);
    EXPECT_EQ(s.num, 0u);
    EXPECT_TRUE(all_zero(s.data, 64));
}

// SHA256_finish writes out_size / 4 words and refuses sizes above 32.
TEST(ShaState, Sha256OutputSizes) {
    const Bytes full = digest(algo("SHA256"), text("abc"));
    struct Case {
        uint32_t size;
        int result;
        size_t written;
    };
    // The division rounds down: 7 gives one word, and 2 gives none yet still reports success. 33
    // is refused with nothing written.
    for (Case c : {Case{20, 1, 20}, Case{28, 1, 28}, Case{2, 1, 0}, Case{7, 1, 4}, Case{33, 0, 0}}) {
        SHA256_STATE s;
        SHA256_begin(&s);
        SHA256_absorb(&s, "abc", 3);
        // Set after begin, which fills in its own out_size. The initial words remain those of
        // SHA-256, so even size 28 yields a prefix of the SHA-256 digest and not a SHA-224 one.
        s.out_size = c.size;
        Bytes out(40, 0xee);
        EXPECT_EQ(SHA256_finish(out.data(), &s), c.result) << c.size;
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + long(c.written), full.begin())) << c.size;
        // Bytes past the expected output must keep the 0xee fill, which catches a write that runs
        // too far.
        for (size_t i = c.written; i < out.size(); ++i) ASSERT_EQ(out[i], 0xee) << c.size << " byte " << i;
    }
}

// SHA512_finish: 28 bytes end with the high half of the fourth word; sizes
// other than 28, 32, 48 and 64 and a NULL output are refused.
TEST(ShaState, Sha512OutputSizes) {
    const Bytes full = digest(algo("SHA512"), text("abc"));
    for (uint32_t size : {28u, 32u, 48u, 64u, 40u, 0u}) {
        SHA512_STATE s;
        SHA512_begin(&s);
        SHA512_absorb(&s, "abc", 3);
        s.out_size = size;
        Bytes out(72, 0xee);
        // 40 would be five whole words and is still refused: the size has to be one of these four,
        // whereas SHA256_finish accepts any size up to 32.
        bool valid = size == 28 || size == 32 || size == 48 || size == 64;
        EXPECT_EQ(SHA512_finish(out.data(), &s), valid ? 1 : 0) << size;
        size_t written = valid ? size : 0;
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + long(written), full.begin())) << size;
        for (size_t i = written; i < out.size(); ++i) ASSERT_EQ(out[i], 0xee) << size << " byte " << i;
    }
    SHA512_STATE s;
    SHA512_begin(&s);
    // out_size is still the one begin set, so the NULL output is the sole reason for the refusal.
    EXPECT_EQ(SHA512_finish(nullptr, &s), 0);
}

// FIPS 180-4 section 5.1: "abc" padded by hand into one block. Compress
// runs that block and leaves count and buffer alone.
TEST(ShaState, CompressRunsOneBlock) {
    uint8_t b64[64] = {'a', 'b', 'c', 0x80};
    // The bit count is big-endian at the end of the block, so 24 goes in the very last byte; the
    // 128-byte block follows the same rule.
    b64[63] = 24;
    uint8_t b128[128] = {'a', 'b', 'c', 0x80};
    b128[127] = 24;

    SHA1_STATE s1;
    SHA1_begin(&s1);
    SHA1_compress(&s1, b64);
    // The padded message is a single block, so the chaining words after one compress already are
    // the digest words.
    EXPECT_EQ(s1.h[0], 0xa9993e36u);
    EXPECT_EQ(s1.h[4], 0x9cd0d89du);
    EXPECT_EQ(s1.Nl, 0u);
    EXPECT_EQ(s1.num, 0u);

    SHA256_STATE s2;
    SHA256_begin(&s2);
    SHA256_compress(&s2, b64);
    EXPECT_EQ(s2.h[0], 0xba7816bfu);
    EXPECT_EQ(s2.h[7], 0xf20015adu);
    EXPECT_EQ(s2.Nl, 0u);

    SHA512_STATE s5;
    SHA512_begin(&s5);
    SHA512_compress(&s5, b128);
    EXPECT_EQ(s5.h[0], 0xddaf35a193617abaull);
    EXPECT_EQ(s5.h[7], 0x2a9ac94fa54ca49full);
    EXPECT_EQ(s5.Nl, 0u);
}

using Oneshot = unsigned char* (*)(const unsigned char*, size_t, unsigned char*);

struct OneshotCase {
    const char* algo;
    Oneshot fn;
    unsigned slot;  // 0: no slot
};

// These forwarders have the exact Oneshot type that the table's pointers require. They hand back
// the result pointer unchanged, so the buffer tests see the address the inner call returned.
unsigned char* varl_sha1(const unsigned char* d, size_t n, unsigned char* o) { return varl_sha1_oneshot(d, n, o); }
unsigned char* whirlpool(const unsigned char* d, size_t n, unsigned char* o) { return WHIRLPOOL_oneshot(d, n, o); }

// SHA1 appears twice with different functions, and each is expected to own a buffer. Rows with
// slot 0 are left out of the tests that go through an interface.
const OneshotCase kOneshots[] = {
    {"SHA1", SHA1_oneshot, slot::SHA1_oneshot},       {"SHA1", varl_sha1, 0},
    {"SHA224", SHA224_oneshot, slot::SHA224_oneshot}, {"SHA256", SHA256_oneshot, slot::SHA256_oneshot},
    {"SHA384", SHA384_oneshot, slot::SHA384_oneshot}, {"SHA512", SHA512_oneshot, slot::SHA512_oneshot},
    {"MD2", MD2_oneshot, slot::MD2_oneshot},          {"MD4", MD4_oneshot, slot::MD4_oneshot},
    {"MD5", MD5_oneshot, slot::MD5_oneshot},          {"RIPEMD160", RIPEMD160_oneshot, slot::RIPEMD160_oneshot},
    {"WHIRLPOOL", whirlpool, slot::WHIRLPOOL_oneshot},
};

// With no output buffer each one-shot writes its own fixed buffer, the same
// one every time; a given buffer is used and returned.
TEST(Oneshot, FixedBufferPerFunction) {
    const Bytes m1 = text("abc"), m2 = text("message digest");
    std::vector<unsigned char*> seen;
    for (const auto& c : kOneshots) {
        const auto& a = algo(c.algo);
        unsigned char* p1 = c.fn(m1.data(), m1.size(), nullptr);
        ASSERT_NE(p1, nullptr) << c.algo;
        EXPECT_EQ(Bytes(p1, p1 + a.out), digest(a, m1)) << c.algo;
        unsigned char* p2 = c.fn(m2.data(), m2.size(), nullptr);
        EXPECT_EQ(p2, p1) << c.algo;
        // Read through the first pointer: the second call has replaced the digest of m1 there.
        EXPECT_EQ(Bytes(p1, p1 + a.out), digest(a, m2)) << c.algo;
        for (unsigned char* q : seen) EXPECT_NE(q, p1) << c.algo << " shares a buffer";
        seen.push_back(p1);

        Bytes mine(a.out);
        EXPECT_EQ(c.fn(m1.data(), m1.size(), mine.data()), mine.data());
        EXPECT_EQ(mine, digest(a, m1)) << c.algo;
        // The buffer must still hold the digest of m2. Had the call gone through it on the way to
        // mine, it would now hold that of m1.
        EXPECT_EQ(Bytes(p1, p1 + a.out), digest(a, m2)) << c.algo << " fixed buffer touched";
    }
}

// Through interface "main" the one-shots use the opener's buffers.
TEST(Oneshot, ThroughMainSlots) {
    const Bytes m = text("abc");
    for (const auto& c : kOneshots) {
        if (!c.slot) continue;
        auto* p = tamzel_test::call_slot<unsigned char*>(tamzel_test::main_interface(), c.slot,
                                                         static_cast<const unsigned char*>(m.data()), m.size(),
                                                         static_cast<unsigned char*>(nullptr));
        ASSERT_NE(p, nullptr) << c.algo;
        EXPECT_EQ(Bytes(p, p + algo(c.algo).out), digest(algo(c.algo), m)) << c.algo;
        // The direct call comes after the digest check because it writes the buffer again. Equal
        // pointers show that direct calls and the main interface share one opener's buffers.
        EXPECT_EQ(p, c.fn(m.data(), m.size(), nullptr)) << c.algo;
    }
}

// Each opener has its own fixed buffers: a second opener's result does not
// overwrite the first's.
TEST(Oneshot, FixedBuffersArePerOpener) {
    amiga::ExecIFace* exec = amiga::exec_interface();
    // The second argument is the lowest library version accepted.
    amiga::Library* second = exec->OpenLibrary(TAMZEL_LIBRARY_NAME, 5);
    ASSERT_NE(second, nullptr);
    amiga::Interface* other = amiga::extended(second)->IMain;
    const Bytes m1 = text("abc"), m2 = text("message digest");
    for (const auto& c : kOneshots) {
        if (!c.slot) continue;
        const auto& a = algo(c.algo);
        auto call = [&](amiga::Interface* iface, const Bytes& m) {
            return tamzel_test::call_slot<unsigned char*>(iface, c.slot, static_cast<const unsigned char*>(m.data()),
                                                          m.size(), static_cast<unsigned char*>(nullptr));
        };
        unsigned char* mine = call(tamzel_test::main_interface(), m1);
        // Both calls are made before either result is read; a shared buffer would then show the
        // digest of m2 in both places.
        unsigned char* theirs = call(other, m2);
        EXPECT_NE(mine, theirs) << c.algo;
        EXPECT_EQ(Bytes(mine, mine + a.out), digest(a, m1)) << c.algo;
        EXPECT_EQ(Bytes(theirs, theirs + a.out), digest(a, m2)) << c.algo;
    }
    // Closed last, since other and the theirs pointers belong to this opener.
    exec->CloseLibrary(second);
}

// RFC 6101 section 5.6.8: SHA-1(secret + pad2 + SHA-1(messages + secret + pad1)),
// pads of 40 bytes.
TEST(Sha1Ssl3Control, HashOfMessagesAndMasterSecret) {
    Bytes secret(48);
    for (size_t i = 0; i < 48; ++i) secret[i] = uint8_t(0xc0 + i);
    const Bytes msgs = text("handshake messages so far");

    SHA1_STATE s;
    SHA1_begin(&s);
    SHA1_absorb(&s, msgs.data(), msgs.size());
    // Has to come after the messages are absorbed and before finish. It completes the inner hash
    // and leaves the record so that the ordinary finish yields the outer one.
    ASSERT_EQ(varl_sha1_ssl3_control(&s, 29, secret.size(), secret.data()), 1);
    unsigned char got[20];
    ASSERT_EQ(SHA1_finish(got, &s), 1);

    Bytes inner_in = msgs;
    inner_in.insert(inner_in.end(), secret.begin(), secret.end());
    inner_in.insert(inner_in.end(), 40, 0x36);
    Bytes inner = digest(algo("SHA1"), inner_in);
    Bytes outer_in = secret;
    outer_in.insert(outer_in.end(), 40, 0x5c);
    outer_in.insert(outer_in.end(), inner.begin(), inner.end());
    EXPECT_EQ(Bytes(got, got + 20), digest(algo("SHA1"), outer_in));
}

TEST(Sha1Ssl3Control, RefusesOtherCommandsAndLengths) {
    Bytes secret(48, 0x11);
    SHA1_STATE s, before;
    SHA1_begin(&s);
    SHA1_absorb(&s, "abc", 3);
    before = s;
    // A wrong command gives -2, while a wrong length or a null record gives 0, so a caller can
    // tell the two apart.
    EXPECT_EQ(varl_sha1_ssl3_control(&s, 30, 48, secret.data()), -2);
    EXPECT_EQ(varl_sha1_ssl3_control(&s, 28, 48, secret.data()), -2);
    EXPECT_EQ(varl_sha1_ssl3_control(&s, 29, 47, secret.data()), 0);
    // The vector holds just 48 bytes, so the length must be rejected before the secret is read.
    EXPECT_EQ(varl_sha1_ssl3_control(&s, 29, 49, secret.data()), 0);
    EXPECT_EQ(varl_sha1_ssl3_control(nullptr, 29, 48, secret.data()), 0);
    // A refused call leaves the whole record as it was, absorbed "abc" included, so hashing could
    // continue from it.
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
}

}  // namespace
