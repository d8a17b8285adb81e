// The multi-block functions of the sets: CBC, the 32-bit-counter function
// and XTS of the vector-crypto sets (POWER8 and the x86 ones).
#include <gtest/gtest.h>

#include <cstring>

#include "aes/aes_sets.h"
#include "support/vectors.h"

using namespace tamzel_test;

namespace {

const Bytes kKey = hex("2b7e151628aed2a6abf7158809cf4f3c");

// The sets with the vector-crypto contract: schedule bits in steps of 64, a
// counter function and XTS.
const std::vector<uint32_t> kCryptoWords = runnable({
    VARNEL_PPC_FPU | VARNEL_PPC_CRYPTO207,
    VARNEL_PPC_FPU | VARNEL_X86_AESNI,
    VARNEL_PPC_FPU | VARNEL_X86_AESNI | VARNEL_X86_VAES,
});

class CryptoSet : public testing::TestWithParam<uint32_t> {
protected:
    const tamzel::aes::Impl& impl = set_for(GetParam());
};

TEST_P(CryptoSet, CbcIgnoresWhatIsNotAWholeBlock) {
    AES_SCHED k;
    ASSERT_EQ(impl.prepare_encrypt(kKey.data(), 128, &k), 0);
    uint8_t in[48] = {1, 2, 3}, out[48], iv[16] = {9};
    std::memset(out, 0xee, sizeof(out));
    uint8_t iv0[16];
    std::memcpy(iv0, iv, 16);
    impl.cbc(in, out, 15, &k, iv, 1);
    EXPECT_EQ(std::memcmp(iv, iv0, 16), 0);
    EXPECT_EQ(out[0], 0xee);

    impl.cbc(in, out, 40, &k, iv, 1);
    for (int i = 32; i < 40; ++i) EXPECT_EQ(out[i], 0xee) << i;
    EXPECT_EQ(std::memcmp(iv, out + 16, 16), 0);
    // The same two blocks through the generic mode.
    uint8_t ref[32], iv2[16];
    std::memcpy(iv2, iv0, 16);
    CRYPTO_cbc128_chain_encrypt(in, ref, 32, &k, iv2, impl.encrypt);
    EXPECT_EQ(std::memcmp(ref, out, 32), 0);
}

class MultiBlockSet : public testing::TestWithParam<uint32_t> {};

// The set's CBC function against the generic mode over the block function,
// in place and out of place, both directions.
TEST_P(MultiBlockSet, CbcMatchesGenericMode) {
    const auto& impl = set_for(GetParam());
    if (!impl.cbc) GTEST_SKIP() << "no CBC function in this set";
    SetKey k(impl, kKey);
    uint8_t pt[160], a[160], b[160], iva[16] = {}, ivb[16] = {};
    for (int i = 0; i < 160; ++i) pt[i] = static_cast<uint8_t>(i * 7);
    impl.cbc(pt, a, 160, &k.enc, iva, 1);
    CRYPTO_cbc128_chain_encrypt(pt, b, 160, &k.enc, ivb, impl.encrypt);
    EXPECT_EQ(std::memcmp(a, b, 160), 0);
    EXPECT_EQ(std::memcmp(iva, ivb, 16), 0);
    std::memset(iva, 0, 16);
    impl.cbc(a, a, 160, &k.dec, iva, 0);
    EXPECT_EQ(std::memcmp(a, pt, 160), 0);
    EXPECT_EQ(std::memcmp(iva, b + 144, 16), 0);
}

// The set's ECB encryption against its block function, for every count of
// blocks through two groups of eight and the tails of four and one, in
// place and out of place, with each key size.
TEST_P(MultiBlockSet, EcbMatchesTheBlockFunction) {
    const auto& impl = set_for(GetParam());
    if (!impl.ecb_encrypt) GTEST_SKIP() << "no ECB function in this set";
    for (const char* key : {"2b7e151628aed2a6abf7158809cf4f3c", "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
                            "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"}) {
        SetKey k(impl, hex(key));
        uint8_t pt[16 * 21], want[16 * 21], got[16 * 21 + 16];
        for (size_t i = 0; i < sizeof(pt); ++i) pt[i] = static_cast<uint8_t>(i * 13 + 5);
        for (size_t b = 0; b < 21; ++b) k.encrypt(pt + 16 * b, want + 16 * b);
        for (size_t blocks = 0; blocks <= 21; ++blocks) {
            SCOPED_TRACE(blocks);
            std::memset(got, 0xee, sizeof(got));
            impl.ecb_encrypt(pt, got, blocks, &k.enc);
            EXPECT_EQ(std::memcmp(got, want, 16 * blocks), 0);
            for (size_t i = 16 * blocks; i < 16 * blocks + 16; ++i) ASSERT_EQ(got[i], 0xee) << "written past the end";
            uint8_t buf[16 * 21];
            std::memcpy(buf, pt, sizeof(buf));
            impl.ecb_encrypt(buf, buf, blocks, &k.enc);
            EXPECT_EQ(std::memcmp(buf, want, 16 * blocks), 0) << "in place";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, MultiBlockSet, testing::ValuesIn(kSetWords), set_name);

TEST_P(CryptoSet, Ctr32WrapsInTheLastWordOnly) {
    AES_SCHED k, table;
    ASSERT_EQ(impl.prepare_encrypt(kKey.data(), 128, &k), 0);
    ASSERT_EQ(AES_prepare_encrypt_schedule(kKey.data(), 128, &table), 0);
    Bytes ctr = hex("f0f1f2f3f4f5f6f7f8f9fafbffffffff");
    const Bytes ctr0 = ctr;
    uint8_t zero[48] = {}, out[48];
    impl.ctr32(zero, out, 3, &k, ctr.data());
    EXPECT_EQ(ctr, ctr0);  // not written
    const char* counters[] = {"f0f1f2f3f4f5f6f7f8f9fafbffffffff", "f0f1f2f3f4f5f6f7f8f9fafb00000000",
                              "f0f1f2f3f4f5f6f7f8f9fafb00000001"};
    for (int i = 0; i < 3; ++i) {
        uint8_t e[16];
        AES_encrypt_block(hex(counters[i]).data(), e, &table);
        EXPECT_EQ(std::memcmp(e, out + 16 * i, 16), 0) << i;
    }
    std::memset(out, 0x77, 16);
    impl.ctr32(zero, out, 0, &k, ctr.data());
    EXPECT_EQ(out[0], 0x77);
}

// NIST CAVP XTSVS, whole-byte data units (the 130-bit units need bit
// lengths, which a byte interface cannot take).
TEST_P(CryptoSet, CavpXts) {
    for (const char* file : {"nist-xts/XTSGenAES128.rsp", "nist-xts/XTSGenAES256.rsp"}) {
        auto cases = load_vectors(file);
        ASSERT_FALSE(cases.empty());
        int checked = 0;
        for (const auto& v : cases) {
            if (v.num("DataUnitLen") % 8) continue;
            Bytes key = v.bytes("Key"), iv = v.bytes("i"), pt = v.bytes("PT"), ct = v.bytes("CT");
            const int bits = static_cast<int>(key.size() * 4);
            AES_SCHED data_e, data_d, tweak;
            ASSERT_EQ(impl.prepare_encrypt(key.data(), bits, &data_e), 0);
            ASSERT_EQ(impl.prepare_decrypt(key.data(), bits, &data_d), 0);
            ASSERT_EQ(impl.prepare_encrypt(key.data() + key.size() / 2, bits, &tweak), 0);
            const bool enc = v.section == "ENCRYPT";
            Bytes in = enc ? pt : ct, want = enc ? ct : pt, got(in.size()), iv0 = iv;
            int rc = enc ? impl.xts_encrypt(in.data(), got.data(), in.size(), &data_e, &tweak, iv.data())
                         : impl.xts_decrypt(in.data(), got.data(), in.size(), &data_d, &tweak, iv.data());
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(got, want) << file << " line " << v.line;
            EXPECT_EQ(iv, iv0);  // left as it was with a tweak key
            // In place as well.
            enc ? impl.xts_encrypt(in.data(), in.data(), in.size(), &data_e, &tweak, iv.data())
                : impl.xts_decrypt(in.data(), in.data(), in.size(), &data_d, &tweak, iv.data());
            EXPECT_EQ(in, want);
            ++checked;
        }
        EXPECT_GT(checked, 0);
    }
}

TEST_P(CryptoSet, XtsShortUnitsAndPieces) {
    AES_SCHED data, tweak, data_d;
    Bytes k2 = hex("000102030405060708090a0b0c0d0e0f");
    ASSERT_EQ(impl.prepare_encrypt(kKey.data(), 128, &data), 0);
    ASSERT_EQ(impl.prepare_decrypt(kKey.data(), 128, &data_d), 0);
    ASSERT_EQ(impl.prepare_encrypt(k2.data(), 128, &tweak), 0);
    uint8_t in[64], out[64], back[64], iv[16] = {7};
    for (int i = 0; i < 64; ++i) in[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(impl.xts_encrypt(in, out, 15, &data, &tweak, iv), -1);

    // 17 bytes steal from the first block and come back.
    ASSERT_EQ(impl.xts_encrypt(in, out, 17, &data, &tweak, iv), 0);
    ASSERT_EQ(impl.xts_decrypt(out, back, 17, &data_d, &tweak, iv), 0);
    EXPECT_EQ(std::memcmp(in, back, 17), 0);

    // With no tweak key iv is the encrypted tweak and carries on between
    // pieces: 64 bytes as 32 + 32 equal one call.
    uint8_t whole[64], t[16], t2[16];
    impl.encrypt(iv, t, &tweak);
    std::memcpy(t2, t, 16);
    ASSERT_EQ(impl.xts_encrypt(in, whole, 64, &data, &tweak, iv), 0);
    ASSERT_EQ(impl.xts_encrypt(in, out, 32, &data, nullptr, t2), 0);
    ASSERT_EQ(impl.xts_encrypt(in + 32, out + 32, 40, &data, nullptr, t2), 0);  // rounded down to 32
    EXPECT_EQ(std::memcmp(whole, out, 64), 0);
}

INSTANTIATE_TEST_SUITE_P(Sets, CryptoSet, testing::ValuesIn(kCryptoWords), set_name);

}  // namespace
