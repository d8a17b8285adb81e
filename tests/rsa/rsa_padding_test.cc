// The padding encoders and checkers: bad blocks of every shape (exact-size
// heap copies, so the address sanitizer sees any read past them), the
// boundaries of each scheme, the salt-length rules and the TLS premaster
// check.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "tests/rsa/rsa_test_util.h"
#include "varnel/evp.h"

using namespace rsa_test;

namespace {

// The block length of a 1024-bit modulus in bytes. The message limits below follow from it: 128 -
// 11 = 117 for PKCS #1 v1.5 and 128 - 2 * 32 - 2 = 62 for OAEP with SHA-256.
constexpr int kNum = 128;

using Checker = std::function<int(unsigned char* to, int tlen, const unsigned char* from, int flen)>;

struct BadInput {
    const char* name;
    Bytes block;
};

// The order matters: the reasons of each scheme in the next test are listed by the position of the
// block here, so a new block needs a new entry in every scheme.
std::vector<BadInput> bad_inputs() {
    Bytes valid(kNum, 0x55);  // a shape no scheme takes
    return {
        {"truncated", Bytes(valid.begin(), valid.begin() + kNum / 2)},
        {"over-long", Bytes(kNum + 1, 0x55)},
        {"zero-length", Bytes()},
        {"all 00", Bytes(kNum, 0x00)},
        {"all FF", Bytes(kNum, 0xFF)},
    };
}

// Tries each scheme on each bad block. The result must be -1 in all 20 cases, and the queued
// reason must be the one the scheme lists for that block.
TEST(RsaPadding, EveryCheckerRefusesBadBlocksWithItsReason) {
    struct Scheme {
        const char* name;
        Checker check;
        int reasons[5];  // per bad input; 0: -1 without a reason
    };
    // The lambdas bring checkers with different parameter lists to one signature and fix the
    // modulus length at kNum, so the truncated and over-long blocks disagree with it.
    const Scheme schemes[] = {
        {"type 1", [](auto* to, int tlen, auto* from, int flen) {
             return RSA_padding_check_PKCS1_type_1(to, tlen, from, flen, kNum);
         },
         {RSA_R_BLOCK_TYPE_IS_NOT_01, RSA_R_BLOCK_TYPE_IS_NOT_01, RSA_R_BLOCK_TYPE_IS_NOT_01,
          RSA_R_BLOCK_TYPE_IS_NOT_01, RSA_R_INVALID_PADDING}},
        {"type 2", [](auto* to, int tlen, auto* from, int flen) {
             return RSA_padding_check_PKCS1_type_2(to, tlen, from, flen, kNum);
         },
         {RSA_R_PKCS_DECODING_ERROR, RSA_R_PKCS_DECODING_ERROR, 0, RSA_R_PKCS_DECODING_ERROR,
          RSA_R_PKCS_DECODING_ERROR}},
        {"OAEP", [](auto* to, int tlen, auto* from, int flen) {
             return RSA_padding_check_PKCS1_OAEP_mgf1(to, tlen, from, flen, kNum, nullptr, 0, nullptr, nullptr);
         },
         {RSA_R_OAEP_DECODING_ERROR, RSA_R_OAEP_DECODING_ERROR, 0, RSA_R_OAEP_DECODING_ERROR,
          RSA_R_OAEP_DECODING_ERROR}},
        {"X9.31", [](auto* to, int tlen, auto* from, int flen) {
             return RSA_padding_check_X931(to, tlen, from, flen, kNum);
         },
         {RSA_R_INVALID_HEADER, RSA_R_INVALID_HEADER, RSA_R_INVALID_HEADER, RSA_R_INVALID_HEADER,
          RSA_R_INVALID_HEADER}},
    };
    for (const Scheme& s : schemes) {
        int i = 0;
        for (const BadInput& in : bad_inputs()) {
            // An empty block still gets one byte of storage, so the checker sees a valid pointer
            // together with length 0.
            std::unique_ptr<unsigned char[]> from(new unsigned char[in.block.size() + (in.block.empty() ? 1 : 0)]);
            if (!in.block.empty()) std::memcpy(from.get(), in.block.data(), in.block.size());
            std::unique_ptr<unsigned char[]> to(new unsigned char[kNum]);
            // Emptied before each call, so that a reason of 0 means this call queued nothing and
            // not that an old error was found.
            ERR_empty_queue();
            EXPECT_EQ(s.check(to.get(), kNum, from.get(), static_cast<int>(in.block.size())), -1)
                << s.name << " " << in.name;
            EXPECT_EQ(newest_reason(), s.reasons[i]) << s.name << " " << in.name;
            ++i;
        }
    }
}

TEST(RsaPadding, Type1PaddingCount) {
    const Bytes msg(kNum - 11, 0x42);
    // Eight FF bytes are the least a type 1 block may have. With 8 the separator is at index 10
    // and the message takes the remaining 128 - 11 = 117 bytes; with 7 the block is refused
    // although its shape is otherwise right.
    for (int ff : {8, 7}) {
        Bytes block(kNum, 0x42);
        block[0] = 0x00;
        block[1] = 0x01;
        std::memset(block.data() + 2, 0xFF, static_cast<size_t>(ff));
        block[2 + ff] = 0x00;
        Bytes to(kNum);
        ERR_empty_queue();
        const int r = RSA_padding_check_PKCS1_type_1(to.data(), kNum, block.data(), kNum, kNum);
        if (ff == 8) {
            EXPECT_EQ(r, kNum - 11);
        } else {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(newest_reason(), RSA_R_BAD_PAD_BYTE_COUNT);
        }
    }
    // A byte that is neither FF nor 00, and no 00 at all.
    Bytes block(kNum, 0xFF);
    block[0] = 0x00;
    block[1] = 0x01;
    Bytes to(kNum);
    // The FF run reaches the end of the block without a 00, so no message start is found.
    EXPECT_EQ(RSA_padding_check_PKCS1_type_1(to.data(), kNum, block.data(), kNum, kNum), -1);
    EXPECT_EQ(newest_reason(), RSA_R_NULL_BEFORE_BLOCK_MISSING);
    // A byte other than FF or 00 inside the run gets its own reason, different from the one for a
    // missing separator.
    block[20] = 0x17;
    EXPECT_EQ(RSA_padding_check_PKCS1_type_1(to.data(), kNum, block.data(), kNum, kNum), -1);
    EXPECT_EQ(newest_reason(), RSA_R_BAD_FIXED_HEADER_DECRYPT);
}

// Builds 00 02, the padding bytes 5A, a 00 and the message 1, 2, 3 and so on. The message is
// written before the block is resized, so padding + mlen may not exceed kNum - 3. Callers choose a
// sum of exactly 125 to get a full block.
Bytes type2_block(int padding, int mlen) {
    Bytes b(kNum, 0x5A);
    b[0] = 0x00;
    b[1] = 0x02;
    b[2 + padding] = 0x00;
    for (int i = 0; i < mlen; ++i) b[static_cast<size_t>(3 + padding + i)] = static_cast<uint8_t>(i + 1);
    b.resize(static_cast<size_t>(3 + padding + mlen), 0);
    return b;
}

// Success must leave the error queue empty, and a failed check must leave its reason there. The
// good block has 128 - 3 - 10 = 115 padding bytes, far above the minimum.
TEST(RsaPadding, Type2ErrorMarkedForClearingOnlyOnSuccess) {
    Bytes to(kNum);
    const Bytes good = type2_block(kNum - 3 - 10, 10);
    ASSERT_EQ(good.size(), static_cast<size_t>(kNum));
    ERR_empty_queue();
    EXPECT_EQ(RSA_padding_check_PKCS1_type_2(to.data(), kNum, good.data(), kNum, kNum), 10);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    EXPECT_EQ(hexs(to.data(), 10), "0102030405060708090a");
    // A block that lost its leading zero (a shorter number) reads the same.
    EXPECT_EQ(RSA_padding_check_PKCS1_type_2(to.data(), kNum, good.data() + 1, kNum - 1, kNum), 10);
    // Seven padding bytes: the same work, and the reason stays.
    Bytes seven = type2_block(7, kNum - 3 - 7);
    // Only the padding count is wrong here: 3 + 7 + 118 = 128 fills the block, but eight padding
    // bytes are the minimum.
    EXPECT_EQ(RSA_padding_check_PKCS1_type_2(to.data(), kNum, seven.data(), kNum, kNum), -1);
    EXPECT_EQ(newest_reason(), RSA_R_PKCS_DECODING_ERROR);
}

TEST(RsaPadding, Type2NoWriteBeyondTheRoom) {
    const Bytes good = type2_block(kNum - 3 - 40, 40);
    std::unique_ptr<unsigned char[]> to(new unsigned char[20]);
    // The buffer is filled with a marker. The 40-byte message does not fit in 20 bytes, and the
    // refusal must not leave part of it behind, so every marker byte has to survive.
    std::memset(to.get(), 0xEE, 20);
    EXPECT_EQ(RSA_padding_check_PKCS1_type_2(to.get(), 20, good.data(), kNum, kNum), -1);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(to[static_cast<size_t>(i)], 0xEE);
}

TEST(RsaPadding, TlsPremasterCheck) {
    Bytes block(kNum, 0x61);
    block[0] = 0x00;
    block[1] = 0x02;
    // The 48-byte secret fills the end of the block, from index 80 to 127. The separator is just
    // before it at 79, and the first two bytes of the secret are the protocol version.
    block[kNum - 49] = 0x00;
    block[kNum - 48] = 0x03;
    block[kNum - 47] = 0x03;
    struct Row {
        uint8_t major, minor;
        // A second version that is also accepted, or 0 for none. The call itself always asks for
        // 0x0303.
        int alt;
        bool accepted;
    };
    // The version 03 01 fails without an alternative and passes when 0x0301 is given as one. The
    // last row shows that an alternative admits only itself, as 03 02 is still refused.
    const Row rows[] = {
        {0x03, 0x03, 0, true},   {0x03, 0x01, 0, false}, {0x03, 0x01, 0x0301, true},
        {0x03, 0x02, 0x0301, false},
    };
    for (const Row& r : rows) {
        block[kNum - 48] = r.major;
        block[kNum - 47] = r.minor;
        unsigned char to[48];
        ERR_empty_queue();
        // The length is 48 for good and bad versions alike, so the return value does not tell them
        // apart. A bad version shows only in the output, which then differs from the secret in the
        // block.
        ASSERT_EQ(varl_rsa_padding_check_PKCS1_type_2_TLS(nullptr, to, sizeof to, block.data(), block.size(), 0x0303,
                                                          r.alt),
                  48);
        EXPECT_EQ(hexs(to, 48) == hexs(block.data() + kNum - 48, 48), r.accepted) << r.alt;
        EXPECT_EQ(ERR_peek_newest_code(), 0u);  // a bad block is never reported
    }
    unsigned char to[48];
    // The shortest possible block is 2 + 8 + 1 + 48 = 59 bytes, so 58 is refused openly. The
    // lengths are no secret, unlike the contents. The same holds for an output buffer of 47 bytes
    // below.
    EXPECT_EQ(varl_rsa_padding_check_PKCS1_type_2_TLS(nullptr, to, sizeof to, block.data(), 58, 0x0303, 0), -1);
    EXPECT_EQ(newest_reason(), RSA_R_PKCS_DECODING_ERROR);
    EXPECT_EQ(varl_rsa_padding_check_PKCS1_type_2_TLS(nullptr, to, 47, block.data(), block.size(), 0x0303, 0), -1);
}

TEST(RsaPadding, OaepMessageRoom) {
    // SHA-256 on a 1024-bit block: at most 128 - 2 * 32 - 2 = 62 bytes.
    Bytes to(kNum), back(kNum);
    // One message sits exactly on the limit and the other is one byte over it.
    const Bytes msg62(62, 0x4D), msg63(63, 0x4D);
    ASSERT_EQ(RSA_pad_OAEP_mgf1(to.data(), kNum, msg62.data(), 62, nullptr, 0, EVP_builtin_sha256(), nullptr), 1);
    EXPECT_EQ(RSA_padding_check_PKCS1_OAEP_mgf1(back.data(), kNum, to.data(), kNum, kNum, nullptr, 0,
                                                EVP_builtin_sha256(), nullptr),
              62);
    // Skips the leading 00 of the encoded block, as happens when a decrypted number is written
    // without leading zeros. The checker has to line the shorter block up with the modulus length.
    EXPECT_EQ(RSA_padding_check_PKCS1_OAEP_mgf1(back.data(), kNum, to.data() + 1, kNum - 1, kNum, nullptr, 0,
                                                EVP_builtin_sha256(), nullptr),
              62);
    EXPECT_EQ(RSA_pad_OAEP_mgf1(to.data(), kNum, msg63.data(), 63, nullptr, 0, EVP_builtin_sha256(), nullptr), 0);
    EXPECT_EQ(newest_reason(), RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE);
    // A different label does not decode.
    ASSERT_EQ(RSA_pad_OAEP(to.data(), kNum, msg62.data(), 20, reinterpret_cast<const unsigned char*>("a"), 1), 1);
    // The label is not stored in the block as text but enters as a hash, so a wrong one shows up
    // as a decoding failure.
    EXPECT_EQ(RSA_unpad_OAEP(back.data(), kNum, to.data(), kNum, kNum, reinterpret_cast<const unsigned char*>("b"), 1),
              -1);
    EXPECT_EQ(RSA_unpad_OAEP(back.data(), kNum, to.data(), kNum, kNum, reinterpret_cast<const unsigned char*>("a"), 1),
              20);
}

// A 1024-bit key for the PSS rules, from the OAEP examples.
Rsa pss_key() {
    const auto ex = load_pkcs1("pkcs1-v2.1/oaep-vect.txt");
    return make_key(ex.at(0).key);
}

// Encodes with the largest salt and then with a digest-length salt, and verifies each block under
// several length rules. The later cases break one condition at a time and check which reason is
// given.
TEST(RsaPadding, PssSaltLengthRules) {
    Rsa key = pss_key();
    const Bytes mhash(32, 0x3C);
    Bytes em(kNum);
    {
        QueuedRandom rnd;
        rnd.push(Bytes(94, 0x11));  // -2 signs with the largest salt: 128 - 32 - 2
        ASSERT_EQ(RSA_padding_add_PKCS1_PSS_mgf1(key.get(), em.data(), mhash.data(), EVP_builtin_sha256(), nullptr,
                                                 RSA_PSS_SALTLEN_AUTO),
                  1);
        // Nothing left in the queue shows that all 94 salt bytes were drawn.
        EXPECT_EQ(rnd.left(), 0u);
    }
    // The salt length can be given as a number or as the "largest" rule; both come to 94 for this
    // key and hash.
    EXPECT_EQ(RSA_verify_PKCS1_PSS_mgf1(key.get(), mhash.data(), EVP_builtin_sha256(), nullptr, em.data(), 94), 1);
    EXPECT_EQ(RSA_verify_PKCS1_PSS_mgf1(key.get(), mhash.data(), EVP_builtin_sha256(), nullptr, em.data(),
                                        RSA_PSS_SALTLEN_MAX),
              1);
    {
        QueuedRandom rnd;
        rnd.push(Bytes(32, 0x22));
        ASSERT_EQ(RSA_padding_add_PKCS1_PSS_mgf1(key.get(), em.data(), mhash.data(), EVP_builtin_sha256(), nullptr,
                                                 RSA_PSS_SALTLEN_DIGEST),
                  1);
    }
    // The salt is 32 bytes long, so three rules must agree: read the length from the block, take
    // the digest length of SHA-256, or expect exactly 32.
    for (int slen : {RSA_PSS_SALTLEN_AUTO, RSA_PSS_SALTLEN_DIGEST, 32})
        EXPECT_EQ(RSA_verify_PKCS1_PSS_mgf1(key.get(), mhash.data(), EVP_builtin_sha256(), nullptr, em.data(), slen), 1);
    ERR_empty_queue();
    EXPECT_EQ(RSA_verify_PKCS1_PSS_mgf1(key.get(), mhash.data(), EVP_builtin_sha256(), nullptr, em.data(), 20), 0);
    const char* data = nullptr;
    int flags = 0;
    // Code and text are fetched in one call, because the text with both salt lengths belongs to
    // that one queue entry.
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_with_data(&data, &flags)), RSA_R_SLEN_CHECK_FAILED);
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(data, "expected: 20 retrieved: 32");
    // A wrong hash, a salt length below -3, a block without BC.
    Bytes other(32, 0x3D);
    EXPECT_EQ(RSA_verify_PKCS1_PSS_mgf1(key.get(), other.data(), EVP_builtin_sha256(), nullptr, em.data(), 32), 0);
    EXPECT_EQ(newest_reason(), RSA_R_BAD_SIGNATURE);
    EXPECT_EQ(RSA_verify_PKCS1_PSS_mgf1(key.get(), mhash.data(), EVP_builtin_sha256(), nullptr, em.data(), -4), 0);
    EXPECT_EQ(newest_reason(), RSA_R_SLEN_CHECK_FAILED);
    EXPECT_EQ(RSA_padding_add_PKCS1_PSS_mgf1(key.get(), em.data(), mhash.data(), EVP_builtin_sha256(), nullptr, -4), 0);
    EXPECT_EQ(newest_reason(), RSA_R_SLEN_CHECK_FAILED);
    // One byte more than the largest salt of 94, so hash, salt and the two fixed bytes no longer
    // fit in 128.
    EXPECT_EQ(RSA_padding_add_PKCS1_PSS_mgf1(key.get(), em.data(), mhash.data(), EVP_builtin_sha256(), nullptr, 95), 0);
    EXPECT_EQ(newest_reason(), RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE);
    // Breaks the closing BC byte and nothing else, so the trailer check must be the one that
    // fails.
    em[kNum - 1] = 0xBD;
    EXPECT_EQ(RSA_verify_PKCS1_PSS_mgf1(key.get(), mhash.data(), EVP_builtin_sha256(), nullptr, em.data(), 32), 0);
    EXPECT_EQ(newest_reason(), RSA_R_LAST_OCTET_INVALID);
    Bytes zeros(kNum, 0), ones(kNum, 0xFF);
    EXPECT_EQ(RSA_verify_PKCS1_PSS_mgf1(key.get(), mhash.data(), EVP_builtin_sha256(), nullptr, zeros.data(), 32), 0);
    EXPECT_EQ(newest_reason(), RSA_R_LAST_OCTET_INVALID);
    // A block of FF is wrong at both ends. The first-octet reason shows that the top bits are
    // tested before the trailer; the zero block passes that first test and fails on the trailer.
    EXPECT_EQ(RSA_verify_PKCS1_PSS_mgf1(key.get(), mhash.data(), EVP_builtin_sha256(), nullptr, ones.data(), 32), 0);
    EXPECT_EQ(newest_reason(), RSA_R_FIRST_OCTET_INVALID);
}

TEST(RsaPadding, X931Blocks) {
    const Bytes msg(20, 0x99);
    Bytes to(23), back(23);
    // tlen = flen + 2: 6A, message, CC.
    ASSERT_EQ(RSA_padding_add_X931(to.data(), 22, msg.data(), 20), 1);
    EXPECT_EQ(to[0], 0x6A);
    EXPECT_EQ(to[21], 0xCC);
    EXPECT_EQ(RSA_padding_check_X931(back.data(), 23, to.data(), 22, 22), 20);
    // tlen = flen + 3: 6B BA, message, CC, which the checker takes.
    ASSERT_EQ(RSA_padding_add_X931(to.data(), 23, msg.data(), 20), 1);
    EXPECT_EQ(hexs(to.data(), 2), "6bba");
    EXPECT_EQ(RSA_padding_check_X931(back.data(), 23, to.data(), 23, 23), 20);
    // The frame needs two bytes beyond the message, so 21 is one too few. This encoder reports the
    // failure as -1, while the OAEP and PSS encoders above return 0.
    EXPECT_EQ(RSA_padding_add_X931(to.data(), 21, msg.data(), 20), -1);
    EXPECT_EQ(newest_reason(), RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE);
    // Output room is checked before the copy.
    std::unique_ptr<unsigned char[]> small(new unsigned char[19]);
    // The block holds a 20-byte message, one byte more than the buffer has room for.
    EXPECT_EQ(RSA_padding_check_X931(small.get(), 19, to.data(), 23, 23), -1);
    EXPECT_EQ(newest_reason(), RSA_R_DATA_TOO_LARGE);
    // Padding and trailer faults.
    Bytes bad = to;
    // After 6B the padding is a run of BB ended by BA. A 00 in that place is neither of the two.
    bad[1] = 0x00;
    EXPECT_EQ(RSA_padding_check_X931(back.data(), 23, bad.data(), 23, 23), -1);
    EXPECT_EQ(newest_reason(), RSA_R_INVALID_PADDING);
    Bytes all_bb(23, 0xBB);
    all_bb[0] = 0x6B;
    // The run of BB never meets its BA. The last byte is not CC either, but the padding is judged
    // first.
    EXPECT_EQ(RSA_padding_check_X931(back.data(), 23, all_bb.data(), 23, 23), -1);
    EXPECT_EQ(newest_reason(), RSA_R_INVALID_PADDING);
    bad = to;
    bad[22] = 0xCD;
    EXPECT_EQ(RSA_padding_check_X931(back.data(), 23, bad.data(), 23, 23), -1);
    EXPECT_EQ(newest_reason(), RSA_R_INVALID_TRAILER);
    // The trailer code follows the hash identifier by table and not in order: 673 gives 0x36 and
    // 674 gives 0x35. An identifier outside the table gives -1.
    EXPECT_EQ(RSA_X931_hash_code(64), 0x33);
    EXPECT_EQ(RSA_X931_hash_code(672), 0x34);
    EXPECT_EQ(RSA_X931_hash_code(674), 0x35);
    EXPECT_EQ(RSA_X931_hash_code(673), 0x36);
    EXPECT_EQ(RSA_X931_hash_code(675), -1);
}

TEST(RsaPadding, NoneAndMgf1) {
    Bytes to(8), in(8, 7);
    EXPECT_EQ(RSA_padding_add_none(to.data(), 8, in.data(), 8), 1);
    // Without padding the input must fill the block exactly, so a short input is refused and not
    // extended with zeros.
    EXPECT_EQ(RSA_padding_add_none(to.data(), 8, in.data(), 7), 0);
    EXPECT_EQ(newest_reason(), RSA_R_DATA_TOO_SMALL_FOR_KEY_SIZE);
    EXPECT_EQ(RSA_padding_add_none(to.data(), 7, in.data(), 8), 0);
    EXPECT_EQ(newest_reason(), RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE);
    // Five bytes in a block of 8 are set to the right behind three zeros, and the result is the
    // full length 8. With room for only 4 bytes the same input is refused.
    EXPECT_EQ(RSA_padding_check_none(to.data(), 8, in.data(), 5, 8), 8);
    EXPECT_EQ(hexs(to), "0000000707070707");
    EXPECT_EQ(RSA_padding_check_none(to.data(), 4, in.data(), 5, 8), -1);
    EXPECT_EQ(newest_reason(), RSA_R_DATA_TOO_LARGE);
    unsigned char mask[4] = {1, 2, 3, 4};
    // Here 0 means success. A mask of length 0 is allowed and leaves the buffer as it was.
    EXPECT_EQ(RSA_mgf1_generate(mask, 0, in.data(), 8, EVP_builtin_sha1()), 0);
    EXPECT_EQ(hexs(mask, 4), "01020304");
    // MGF1-SHA-1 of the empty seed, 25 bytes: SHA-1(00000000) || SHA-1(00000001)[0..5).
    unsigned char m[25];
    // The seed length is 0, so each digest covers only the 4-byte big-endian counter. 25 bytes
    // take one full SHA-1 digest of 20 and the first 5 bytes of the next.
    ASSERT_EQ(RSA_mgf1_generate(m, 25, in.data(), 0, EVP_builtin_sha1()), 0);
    unsigned char h0[20], h1[20];
    const unsigned char c0[4] = {0, 0, 0, 0}, c1[4] = {0, 0, 0, 1};
    EVP_DigestOneShot(c0, 4, h0, nullptr, EVP_builtin_sha1(), nullptr);
    EVP_DigestOneShot(c1, 4, h1, nullptr, EVP_builtin_sha1(), nullptr);
    EXPECT_EQ(hexs(m, 25), hexs(h0, 20) + hexs(h1, 5));
}

TEST(RsaPadding, Type2EncoderSkipsZeroBytes) {
    QueuedRandom rnd;
    Bytes pad(128 - 3 - 10, 0x44);
    // Padding starts at index 2 of the block, so byte 5 of the draw lands at index 7. A zero there
    // would end the padding early, which is why the encoder draws again until the byte is not
    // zero.
    pad[5] = 0x00;  // replaced by the next single draw
    rnd.push(pad);
    rnd.push({0x00, 0x77});  // a zero again, then 77
    Bytes to(128);
    const Bytes msg(10, 0x01);
    ASSERT_EQ(RSA_pad_PKCS1_type_2(to.data(), 128, msg.data(), 10), 1);
    EXPECT_EQ(to[7], 0x77);
    // Both queued pieces are used up: 115 bytes at once, then 00 and 77 one at a time.
    EXPECT_EQ(rnd.left(), 0u);
    EXPECT_EQ(RSA_pad_PKCS1_type_2(to.data(), 128, msg.data(), -1), 0);
    EXPECT_EQ(newest_reason(), RSA_R_INVALID_LENGTH);
    // 118 + 11 = 129 is one byte more than the block holds.
    EXPECT_EQ(RSA_pad_PKCS1_type_2(to.data(), 128, msg.data(), 118), 0);
    EXPECT_EQ(newest_reason(), RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE);
}

}  // namespace
