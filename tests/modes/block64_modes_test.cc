// The 64-bit mode family, run for every cipher that uses it: partial CBC
// blocks and IV write-back, split CFB and OFB calls, positions inside a
// block, and the OFB rule that the IV only changes with a new block.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/hex.h"
#include "varnel/blowfish.h"
#include "varnel/cast.h"
#include "varnel/rc2.h"
#include "varnel/rc5.h"

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

namespace {

using Ecb = std::function<void(const unsigned char*, unsigned char*, int)>;
using Cbc = std::function<void(const unsigned char*, unsigned char*, size_t, unsigned char*, int)>;
using Cfb = std::function<void(const unsigned char*, unsigned char*, size_t, unsigned char*, int*, int)>;
using Ofb = std::function<void(const unsigned char*, unsigned char*, size_t, unsigned char*, int*)>;

// One cipher behind a common set of calls. Each function already has its key schedule bound, so a
// test passes only data, length, IV, position and direction, and runs unchanged for every cipher.
struct Family {
    std::string name;
    Ecb ecb;
    Cbc cbc;
    Cfb cfb;
    Ofb ofb;
};

// The schedules have static storage, which lets the lambdas in the macro name them without a
// capture. Their contents are valid only after families() has run.
BF_SCHED g_bf;
CAST_SCHED g_cast;
RC2_SCHED g_rc2;
RC5_32_SCHED g_rc5;

// One family entry per cipher; X is the name stem, S the schedule.
#define TAMZEL_FAMILY(label, X, S)                                                                          \
    Family {                                                                                             \
        label, [](const unsigned char* i, unsigned char* o, int e) { X##_ecb_block(i, o, &S, e); },      \
            [](const unsigned char* i, unsigned char* o, size_t n, unsigned char* iv, int e) {           \
                X##_cbc_run(i, o, n, &S, iv, e);                                                         \
            },                                                                                           \
            [](const unsigned char* i, unsigned char* o, size_t n, unsigned char* iv, int* p, int e) {   \
                X##_cfb64_run(i, o, n, &S, iv, p, e);                                                    \
            },                                                                                           \
            [](const unsigned char* i, unsigned char* o, size_t n, unsigned char* iv, int* p) {          \
                X##_ofb64_run(i, o, n, &S, iv, p);                                                       \
            }                                                                                            \
    }

// Fills the four global schedules and returns the entries that refer to them. Each test calls it
// again with the same key, so the tests do not depend on the order they run in.
std::vector<Family> families() {
    Bytes k = hex("0123456789ABCDEFF0E1D2C3B4A59687");
    BF_prepare_key(&g_bf, static_cast<int>(k.size()), k.data());
    std::vector<Family> f;
    RC2_prepare_key(&g_rc2, static_cast<int>(k.size()), k.data(), 128);
    RC5_32_prepare_key(&g_rc5, static_cast<int>(k.size()), k.data(), 12);
    CAST_prepare_key(&g_cast, static_cast<int>(k.size()), k.data());
    f.push_back(TAMZEL_FAMILY("Blowfish", BF, g_bf));
    f.push_back(TAMZEL_FAMILY("RC2", RC2, g_rc2));
    f.push_back(TAMZEL_FAMILY("RC5", RC5_32, g_rc5));
    f.push_back(TAMZEL_FAMILY("CAST-128", CAST, g_cast));
    return f;
}

const Bytes kIv = hex("FEDCBA9876543210");
// Three whole blocks and a tail of 5, so a run over the full text ends inside a block.
const Bytes kText = hex("37363534333231204E6F77206973207468652074696D6520666F722000");  // 29 bytes

// Encrypts a single block with the bare cipher; the tests build their expected mode output from
// this.
Bytes ecb_of(const Family& f, Bytes b) {
    Bytes o(8);
    f.ecb(b.data(), o.data(), 1);
    return o;
}

TEST(Block64, CbcThirteenBytes) {
    for (const auto& f : families()) {
        SCOPED_TRACE(f.name);
        // Encrypting 13 bytes writes 16, so the output needs room for the rounded-up length.
        Bytes ct(16, 0xEE), iv = kIv;
        f.cbc(kText.data(), ct.data(), 13, iv.data(), 1);
        // The tail block starts as zeros and takes bytes 8 to 12 of the text, which makes its last
        // three bytes the zero padding expected of a short CBC block.
        Bytes b0(kText.begin(), kText.begin() + 8), b1(8, 0);
        std::copy(kText.begin() + 8, kText.begin() + 13, b1.begin());
        for (int i = 0; i < 8; ++i) b0[i] ^= kIv[i];
        Bytes c0 = ecb_of(f, b0);
        // The second block is chained on the first ciphertext block, not on the IV.
        for (int i = 0; i < 8; ++i) b1[i] ^= c0[i];
        Bytes c1 = ecb_of(f, b1);
        EXPECT_EQ(to_hex(ct), to_hex(c0) + to_hex(c1));
        // The IV buffer ends as the last ciphertext block, ready to chain a following call.
        EXPECT_EQ(iv, c1);

        Bytes back(16, 0xEE), iv2 = kIv;
        // The length is the plaintext length, 13, though the call needs all 16 bytes of ciphertext
        // to recover the tail.
        f.cbc(ct.data(), back.data(), 13, iv2.data(), 0);
        EXPECT_EQ(to_hex(Bytes(back.begin(), back.begin() + 13)), to_hex(Bytes(kText.begin(), kText.begin() + 13)));
        // The marker after the 13th byte must survive: decryption drops the padding instead of
        // writing it out.
        EXPECT_EQ(back[13], 0xEE);
        // After decryption too, the IV is the last full ciphertext block, so both directions leave
        // the same chaining value.
        EXPECT_EQ(iv2, c1);
    }
}

TEST(Block64, FeedbackSplitsAtAnyByte) {
    for (const auto& f : families()) {
        SCOPED_TRACE(f.name);
        // With enc 0 the text simply stands in for ciphertext. Only split and whole runs are
        // compared, so it need not decrypt to anything meaningful. OFB has no direction and
        // repeats the same check.
        for (int enc : {1, 0}) {
            Bytes whole(kText.size()), iv1 = kIv;
            int n1 = 0;
            f.cfb(kText.data(), whole.data(), kText.size(), iv1.data(), &n1, enc);
            Bytes o_whole(kText.size()), oiv1 = kIv;
            int on1 = 0;
            f.ofb(kText.data(), o_whole.data(), kText.size(), oiv1.data(), &on1);
            // Steps below, at and above the block size; a step of 9 gives pieces of 9, 9, 9 and 2.
            for (size_t step : {1u, 3u, 7u, 8u, 9u}) {
                Bytes split(kText.size()), iv2 = kIv, o_split(kText.size()), oiv2 = kIv;
                // The IV and position live outside the loop because they are all that carries a
                // stream from one call to the next.
                int n2 = 0, on2 = 0;
                for (size_t at = 0; at < kText.size(); at += step) {
                    size_t len = std::min(step, kText.size() - at);
                    f.cfb(kText.data() + at, split.data() + at, len, iv2.data(), &n2, enc);
                    f.ofb(kText.data() + at, o_split.data() + at, len, oiv2.data(), &on2);
                }
                EXPECT_EQ(split, whole) << step;
                EXPECT_EQ(iv2, iv1);
                EXPECT_EQ(n2, n1);
                EXPECT_EQ(o_split, o_whole) << step;
                EXPECT_EQ(oiv2, oiv1);
                EXPECT_EQ(on2, on1);
            }
            // The position is the count of bytes used in the current block: 29 bytes leave it at
            // 5.
            EXPECT_EQ(n1, 29 % 8);
        }
    }
}

TEST(Block64, PositionInsideABlockUsesTheRestOfIt) {
    for (const auto& f : families()) {
        SCOPED_TRACE(f.name);
        // At position 3 the IV already holds the keystream block: bytes 3 to 7
        // are used before a new block is made.
        Bytes in(7, 0), out(7), iv = kIv;
        int num = 3;
        // The input is all zeros, so the output is the keystream itself and can be compared with
        // the IV bytes directly.
        f.ofb(in.data(), out.data(), 2, iv.data(), &num);
        EXPECT_EQ(to_hex(Bytes(out.begin(), out.begin() + 2)), to_hex(Bytes(kIv.begin() + 3, kIv.begin() + 5)));
        EXPECT_EQ(iv, kIv) << "no new block, IV untouched";
        EXPECT_EQ(num, 5);
        // Four bytes from position 5 use up bytes 5, 6 and 7, then byte 0 of a new block, which
        // leaves the position at 1.
        f.ofb(in.data(), out.data(), 4, iv.data(), &num);
        Bytes next = ecb_of(f, kIv);
        EXPECT_EQ(out[0], kIv[5]);
        EXPECT_EQ(out[2], kIv[7]);
        EXPECT_EQ(out[3], next[0]);
        // Only now does the IV change, to the encryption of the old IV.
        EXPECT_EQ(iv, next);
        EXPECT_EQ(num, 1);

        Bytes civ = kIv, cout(6);
        int cnum = 3;
        // Six bytes from position 3 take five from the current register and force one new block
        // for the last.
        f.cfb(in.data(), cout.data(), 6, civ.data(), &cnum, 1);
        EXPECT_EQ(to_hex(Bytes(cout.begin(), cout.begin() + 5)), to_hex(Bytes(kIv.begin() + 3, kIv.end())));
        Bytes reg = kIv;  // bytes 3..7 replaced by ciphertext (= keystream, zero input)
        EXPECT_EQ(cout[5], ecb_of(f, reg)[0]);
        EXPECT_EQ(cnum, 1);
    }
}

TEST(Block64, ZeroLengthChangesNothing) {
    for (const auto& f : families()) {
        SCOPED_TRACE(f.name);
        // The marker byte in out would reveal a stray write.
        Bytes iv = kIv, out(1, 0xEE);
        // Starting inside a block shows that an empty call neither resets the position nor moves
        // on to the next block.
        int num = 2;
        f.cfb(kText.data(), out.data(), 0, iv.data(), &num, 1);
        f.ofb(kText.data(), out.data(), 0, iv.data(), &num);
        EXPECT_EQ(iv, kIv);
        EXPECT_EQ(num, 2);
        EXPECT_EQ(out[0], 0xEE);
    }
}

}  // namespace
