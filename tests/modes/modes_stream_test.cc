// CBC edge cases, the resumable stream modes (CFB-128, OFB, CTR) and the
// 32-bit-counter CTR form: known answers, splitting and position rules.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "aes/aes_sets.h"
#include "support/vectors.h"

using namespace tamzel_test;

namespace {

// Defined ahead of g_key, whose default argument reads it while the globals are being initialised
// in order.
const Bytes kKey = hex("2b7e151628aed2a6abf7158809cf4f3c");

struct Aes : TableKeys {
    explicit Aes(const Bytes& key = kKey) : TableKeys(key) {}
};
const BLOCK128_FN kEnc = tamzel::aes::kTableImpl.encrypt;
const BLOCK128_FN kDec = tamzel::aes::kTableImpl.decrypt;

// Bytes step by 31 modulo 256, so pattern(3) is 7, 38, 69. As 31 is odd, values repeat only after
// 256 bytes, and the blocks of a short message all differ.
Bytes pattern(size_t n, int seed = 1) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 31 + seed * 7);
    return b;
}

TEST(Cbc, PartialTailIsZeroPaddedAndWritesAWholeBlock) {
    Aes k;
    // 20 bytes are one block and a 4-byte tail, yet out needs 32 bytes. The 0xee fill would show
    // through if part of the second block were left unwritten.
    Bytes pt = pattern(20), out(32, 0xee), iv(16, 3);
    const Bytes iv0 = iv;
    CRYPTO_cbc128_chain_encrypt(pt.data(), out.data(), 20, &k.enc, iv.data(), kEnc);
    // The expected blocks are built by hand: c1 encrypts the first block XOR the IV, and c2
    // encrypts the zero-padded tail XOR c1.
    uint8_t c1[16], c2[16], x[16] = {};
    for (int i = 0; i < 16; ++i) x[i] = pt[i] ^ iv0[i];
    AES_encrypt_block(x, c1, &k.enc);
    std::memset(x, 0, 16);
    for (int i = 0; i < 4; ++i) x[i] = pt[16 + i];
    for (int i = 0; i < 16; ++i) x[i] ^= c1[i];
    AES_encrypt_block(x, c2, &k.enc);
    EXPECT_EQ(std::memcmp(out.data(), c1, 16), 0);
    EXPECT_EQ(std::memcmp(out.data() + 16, c2, 16), 0);
    // The IV is left as the last ciphertext block, which is what a following call would chain
    // from.
    EXPECT_EQ(std::memcmp(iv.data(), c2, 16), 0);
}

TEST(Cbc, DecryptInPlaceMatchesOutOfPlace) {
    Aes k;
    for (size_t len : {16u, 48u, 53u}) {
        // The input has 16 bytes to spare because a partial tail is decrypted from a whole
        // ciphertext block: length 53 reads up to byte 64.
        Bytes ct = pattern(len + 16, 5), a(len), ivA(16, 9), ivB(16, 9);
        CRYPTO_cbc128_chain_decrypt(ct.data(), a.data(), len, &k.dec, ivA.data(), kDec);
        Bytes b(ct.begin(), ct.end());
        CRYPTO_cbc128_chain_decrypt(b.data(), b.data(), len, &k.dec, ivB.data(), kDec);
        // b is 16 bytes longer than a, so only the first len bytes are compared.
        EXPECT_EQ(Bytes(b.begin(), b.begin() + static_cast<long>(len)), a) << len;
        EXPECT_EQ(ivA, ivB) << len;
        // iv ends as the last (whole or partial) 16-byte input block.
        EXPECT_EQ(0, std::memcmp(ivA.data(), ct.data() + (len - 1) / 16 * 16, 16)) << len;
    }
}

// A stream mode as one call with its carried state.
struct Stream {
    const char* name;
    // Arguments are input, output, length, IV or counter, the saved keystream block and the
    // position within it. CFB and OFB ignore the keystream block, since the IV buffer carries all
    // they need.
    std::function<void(const uint8_t*, uint8_t*, size_t, uint8_t*, uint8_t*, int*)> run;
};

// Global so that the lambdas below can use it without a capture.
Aes g_key;
const Stream kStreams[] = {
    {"cfb128-enc",
     [](const uint8_t* in, uint8_t* out, size_t n, uint8_t* iv, uint8_t*, int* num) {
         CRYPTO_cfb128_feedback_crypt(in, out, n, &g_key.enc, iv, num, 1, kEnc);
     }},
    {"cfb128-dec",
     [](const uint8_t* in, uint8_t* out, size_t n, uint8_t* iv, uint8_t*, int* num) {
         // Decryption differs from the entry above only in the direction flag; the cipher still
         // runs forwards.
         CRYPTO_cfb128_feedback_crypt(in, out, n, &g_key.enc, iv, num, 0, kEnc);
     }},
    {"ofb",
     [](const uint8_t* in, uint8_t* out, size_t n, uint8_t* iv, uint8_t*, int* num) {
         CRYPTO_ofb128_keystream_crypt(in, out, n, &g_key.enc, iv, num, kEnc);
     }},
    {"ctr",
     [](const uint8_t* in, uint8_t* out, size_t n, uint8_t* iv, uint8_t* ecount, int* num) {
         CRYPTO_ctr128_keystream_crypt(in, out, n, &g_key.enc, iv, ecount, num, kEnc);
     }},
    {"ctr32",
     [](const uint8_t* in, uint8_t* out, size_t n, uint8_t* iv, uint8_t* ecount, int* num) {
         CRYPTO_ctr128_crypt_ctr32(in, out, n, &g_key.enc, iv, ecount, num,
                                   tamzel::aes::kPower8Impl.ctr32);
     }},
};

// All that a run leaves behind. Equal output with an unequal iv or num would still break the next
// call, so the tests compare these as well.
struct Carried {
    Bytes out, iv, ecount;
    int num = 0;
};

// Feeds the input through in consecutive pieces, handing each call the state left by the one
// before. The pieces must not add up to more than the input.
Carried run_pieces(const Stream& s, const Bytes& in, const std::vector<size_t>& pieces, const Bytes& iv) {
    Carried c{Bytes(in.size()), iv, Bytes(16), 0};
    size_t at = 0;
    for (size_t p : pieces) {
        s.run(in.data() + at, c.out.data() + at, p, c.iv.data(), c.ecount.data(), &c.num);
        at += p;
    }
    return c;
}

// The POWER8 stand-in's schedule equals the table one, so the counter
// function works with the table key too.
TEST(StreamModes, SplitAtEveryOffsetEqualsOneCall) {
    // The counter ends in 0cfffffe, so the third block already uses 0d000000 and the carry crosses
    // three bytes within the message.
    const Bytes in = pattern(100), iv = hex("000102030405060708090a0b0cfffffe");
    for (const auto& s : kStreams) {
        const Carried one = run_pieces(s, in, {100}, iv);
        // The end values 0 and 100 make one of the two calls empty, which must leave the state as
        // it was.
        for (size_t a = 0; a <= 100; ++a) {
            const Carried two = run_pieces(s, in, {a, 100 - a}, iv);
            ASSERT_EQ(two.out, one.out) << s.name << " split " << a;
            ASSERT_EQ(two.iv, one.iv) << s.name << " split " << a;
            ASSERT_EQ(two.num, one.num) << s.name << " split " << a;
        }
        // The pieces stop inside the first block, complete it, take one whole block and then the
        // rest. The final position is 100 mod 16 = 4.
        const Carried many = run_pieces(s, in, {1, 15, 16, 68}, iv);
        EXPECT_EQ(many.out, one.out) << s.name;
        EXPECT_EQ(many.iv, one.iv) << s.name;
        EXPECT_EQ(many.num, 4) << s.name;
    }
}

TEST(StreamModes, NegativeNumMarksAnEarlierError) {
    const Bytes in = pattern(32), iv(16, 1);
    // These are positions in kStreams, so reordering that array changes which modes are tested.
    for (int which : {0, 2}) {  // CFB-128 and OFB
        // Any negative num should come back as -1 with the IV and output untouched; the 0xee fill
        // makes a stray write visible.
        Carried c{Bytes(32, 0xee), iv, Bytes(16), -5};
        kStreams[which].run(in.data(), c.out.data(), 32, c.iv.data(), c.ecount.data(), &c.num);
        EXPECT_EQ(c.num, -1) << kStreams[which].name;
        EXPECT_EQ(c.iv, iv);
        EXPECT_EQ(c.out, Bytes(32, 0xee));
    }
}

TEST(Cfb1, TenBitsTouchOnlyTheTopTwoBitsOfTheSecondByte) {
    Aes k;
    // Ten bits fill the first byte and the top two bits of the second. The low six bits of out[1]
    // start as ones, so clearing any of them fails the check.
    uint8_t in[2] = {0xff, 0xff}, out[2] = {0x00, 0x3f}, iv[16] = {};
    int num = 0;
    CRYPTO_cfb128_bitwise_crypt(in, out, 10, &k.enc, iv, &num, 1, kEnc);
    EXPECT_EQ(out[1] & 0x3f, 0x3f);
    // Bitwise CFB keeps all its state in the IV, so there is no position to carry.
    EXPECT_EQ(num, 0);
}

// RFC 3686 section 6, and SP 800-38A F.5.1 (CTR-AES128.Encrypt).
TEST(Ctr, Rfc3686AndSp800_38a) {
    for (const char* f : {"rfc3686/aes-128-ctr.txt", "rfc3686/aes-192-ctr.txt", "rfc3686/aes-256-ctr.txt"}) {
        auto cases = load_vectors(f);
        ASSERT_FALSE(cases.empty()) << f;
        for (const auto& v : cases) {
            Aes k(v.bytes("KEY"));
            Bytes pt = v.bytes("PLAINTEXT"), out(pt.size()), ctr = v.bytes("IV"), ecount(16);
            int num = 0;
            CRYPTO_ctr128_keystream_crypt(pt.data(), out.data(), pt.size(), &k.enc, ctr.data(), ecount.data(),
                                          &num, kEnc);
            EXPECT_EQ(out, v.bytes("CIPHERTEXT")) << f << " line " << v.line;
        }
    }
    // The default key is the one this sample uses.
    Aes k;
    Bytes pt = hex(
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    Bytes ctr = hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"), ecount(16), out(64);
    int num = 0;
    CRYPTO_ctr128_keystream_crypt(pt.data(), out.data(), 64, &k.enc, ctr.data(), ecount.data(), &num, kEnc);
    EXPECT_EQ(to_hex(out),
              "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
              "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee");
    // Four blocks add 4 to the counter, so the ending feff becomes ff03 with a carry out of the
    // last byte.
    EXPECT_EQ(to_hex(ctr), "f0f1f2f3f4f5f6f7f8f9fafbfcfdff03");
}

TEST(Ctr, FullCounterWrapsToZero) {
    Aes k;
    Bytes ctr(16, 0xff), ecount(16), in(16), out(16);
    int num = 0;
    CRYPTO_ctr128_keystream_crypt(in.data(), out.data(), 16, &k.enc, ctr.data(), ecount.data(), &num, kEnc);
    EXPECT_EQ(ctr, Bytes(16, 0));
}

// Counts the calls of the 32-bit-counter function and their block counts.
std::vector<size_t> g_stream_calls;
void counting_stream(const unsigned char* in, unsigned char* out, size_t blocks, const void* key,
                     const unsigned char counter[16]) {
    // Records the run length, then does the real work so that the output can still be compared.
    // The counter is const here, so moving it on is left to the caller.
    g_stream_calls.push_back(blocks);
    AES_power8_ctr32_blocks(in, out, blocks, static_cast<const AES_SCHED*>(key), counter);
}

TEST(Ctr32, SplitsWhereTheCounterWrapsAndCarriesIntoTheUpperBits) {
    Aes k;
    // The low word fffffffe leaves two blocks before it wraps. Four blocks therefore need two
    // calls of two, with 0a in the upper part becoming 0b before the second.
    const Bytes in = pattern(64), start = hex("00000000000000000000000afffffffe");
    Bytes ctr = start, ecount(16), out(64);
    int num = 0;
    g_stream_calls.clear();
    CRYPTO_ctr128_crypt_ctr32(in.data(), out.data(), 64, &k.enc, ctr.data(), ecount.data(), &num,
                              counting_stream);
    EXPECT_EQ(g_stream_calls, (std::vector<size_t>{2, 2}));
    EXPECT_EQ(to_hex(ctr), "00000000000000000000000b00000002");
    Bytes ref_ctr = start, ref(64);
    // ecount can be reused as it is, because a zero num means that none of it counts as pending
    // keystream.
    num = 0;
    CRYPTO_ctr128_keystream_crypt(in.data(), ref.data(), 64, &k.enc, ref_ctr.data(), ecount.data(), &num, kEnc);
    EXPECT_EQ(out, ref);
    EXPECT_EQ(ctr, ref_ctr);
}

}  // namespace
