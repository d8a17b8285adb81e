// Known answers for the AES key schedules and block functions of every set.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "aes/aes_sets.h"
#include "support/vectors.h"

using namespace tamzel_test;
using tamzel::aes::select;

namespace {

// FIPS 197 appendix A: expanded-key words.
struct ExpansionCase {
    // Key in hex; its length selects the key size.
    const char* key;
    // Index into round_keys, counted in 32-bit words from the start of the schedule.
    int word;
    uint32_t value;
};
// For each key size the rows include the first computed word and the last one. The key itself
// fills words 0 to 3, 5 or 7, so computing starts at word 4, 6 or 8. The last index is 4 * (rounds
// + 1) - 1, which gives 43, 51 and 59.
const ExpansionCase kFips197Expansion[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c", 4, 0xa0fafe17},
    {"2b7e151628aed2a6abf7158809cf4f3c", 7, 0x2a6c7605},
    {"2b7e151628aed2a6abf7158809cf4f3c", 43, 0xb6630ca6},
    {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", 6, 0xfe0c91f7},
    {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", 51, 0x01002202},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 8, 0x9ba35411},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 59, 0x706c631e},
};

TEST(AesSchedule, Fips197KeyExpansionWords) {
    for (const auto& c : kFips197Expansion) {
        Bytes key = hex(c.key);
        const int bits = static_cast<int>(key.size() * 8);
        // Both start zeroed because the whole structures are compared below: a 128-bit key leaves
        // the words from 44 on unwritten, and those must match too.
        AES_SCHED table{}, power8{};
        ASSERT_EQ(AES_prepare_encrypt_schedule(key.data(), bits, &table), 0);
        ASSERT_EQ(AES_power8_prepare_encrypt_schedule(key.data(), bits, &power8), 0);
        EXPECT_EQ(table.round_keys[c.word], c.value) << c.key << " word " << c.word;
        // 128, 192 and 256 bits give 10, 12 and 14 rounds.
        EXPECT_EQ(table.rounds, bits / 32 + 6);
        // The two sets share the encryption schedule image.
        EXPECT_EQ(std::memcmp(&table, &power8, sizeof(table)), 0);
    }
}

#if TAMZEL_X86
// The AES-NI schedule holds the expansion's words byte for byte (each word
// most significant byte first), for every key size, over the FIPS 197 keys
// and keys of all zeros, all ones and changing bytes, and writes nothing
// past its last round key.
TEST(AesSchedule, AesniScheduleHoldsTheExpansionWords) {
    // The schedule code needs the processor's AES instructions, so without them the test is
    // skipped and not failed.
    if (!processor_has(VARNEL_X86_AESNI)) GTEST_SKIP() << "no AES-NI";
    std::vector<Bytes> keys;
    for (const auto& c : kFips197Expansion) keys.push_back(hex(c.key));
    for (size_t n : {16u, 24u, 32u}) {
        keys.push_back(Bytes(n, 0x00));
        keys.push_back(Bytes(n, 0xff));
        Bytes k(n);
        for (int r = 0; r < 8; ++r) {
            // Eight patterned keys per size. For r = 0 the bytes are just i * 29; for larger r the
            // square term bends the sequence, so neighbouring bytes do not differ by a fixed step.
            // As an example, r = 1 and i = 2 give 53 + 58 + 4 = 115.
            for (size_t i = 0; i < n; ++i) k[i] = static_cast<uint8_t>(r * 53 + i * 29 + (i * i * r) % 251);
            keys.push_back(k);
        }
    }
    for (const Bytes& key : keys) {
        // Words in use are four per round key, with one round key more than there are rounds: 44,
        // 52 or 60.
        const int bits = static_cast<int>(key.size() * 8), words = 4 * (bits / 32 + 7);
        AES_SCHED table{}, ni;
        // A fill pattern instead of zeros, so that a stray write past the last round key shows up,
        // even a write of zeros.
        std::memset(&ni, 0xa5, sizeof ni);
        ASSERT_EQ(AES_prepare_encrypt_schedule(key.data(), bits, &table), 0);
        ASSERT_EQ(AES_aesni_prepare_encrypt_schedule(key.data(), bits, &ni), 0);
        EXPECT_EQ(ni.rounds, table.rounds);
        // Read as bytes, since the AES-NI schedule keeps the key's byte order while the table set
        // stores each word as a number. Table word 0xa0fafe17 must appear in memory as a0 fa fe
        // 17, whatever the host's own order.
        const auto* got = reinterpret_cast<const uint8_t*>(ni.round_keys);
        for (int i = 0; i < words; ++i) {
            const uint32_t w = table.round_keys[i];
            const uint8_t want[4] = {static_cast<uint8_t>(w >> 24), static_cast<uint8_t>(w >> 16),
                                     static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)};
            // Stops at the first wrong word, because later words are derived from earlier ones and
            // would only repeat the failure.
            ASSERT_EQ(std::memcmp(got + 4 * i, want, 4), 0) << bits << "-bit key, word " << i;
        }
        // Covers words 44 to 59 for 128 bits and 52 to 59 for 192; a 256-bit schedule uses all 60,
        // so the loop is empty.
        for (int i = words; i < 60; ++i) EXPECT_EQ(ni.round_keys[i], 0xa5a5a5a5u) << bits << " " << i;
    }
}
#endif

TEST(AesSchedule, TableDecryptionIsReversedWithInvMixColumns) {
    Bytes key = hex("000102030405060708090a0b0c0d0e0f");
    AES_SCHED e{}, d{};
    ASSERT_EQ(AES_prepare_encrypt_schedule(key.data(), 128, &e), 0);
    ASSERT_EQ(AES_prepare_decrypt_schedule(key.data(), 128, &d), 0);
    // Ten rounds put the last round key at word 40. Decryption starts with it and ends with the
    // original key, and these two outer keys are moved without any transform.
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(d.round_keys[k], e.round_keys[40 + k]);
        EXPECT_EQ(d.round_keys[40 + k], e.round_keys[k]);
    }
    // The middle round keys carry InvMixColumns in the table set only.
    EXPECT_NE(d.round_keys[4], e.round_keys[36]);
    AES_SCHED p{};
    ASSERT_EQ(AES_power8_prepare_decrypt_schedule(key.data(), 128, &p), 0);
    // Word 36 opens round key 9, the second one used when decrypting. Equality here and inequality
    // for the table set pin down that the two decryption schedules are not interchangeable.
    EXPECT_EQ(p.round_keys[4], e.round_keys[36]);  // reversed only
}

// One call with its expected result codes: -1 for a null pointer, -2 for an unsupported key size,
// 0 for success.
struct BadPrepare {
    bool null_key, null_sched;
    int bits, table_rc, power8_rc;
};
// The null rows use a valid size, so the pointer alone is at fault. The closing 192-bit row
// succeeds, which shows the codes come from the arguments and not from the set-up.
const BadPrepare kBadPrepare[] = {
    {true, false, 128, -1, -1}, {false, true, 128, -1, -1}, {false, false, 64, -2, -2},
    {false, false, 160, -2, -2}, {false, false, 0, -2, -2},  {false, false, 320, -2, -2},
    {false, false, 192, 0, 0},
};

TEST(AesSchedule, PrepareResultCodes) {
    // 40 bytes match the largest size tried, 320 bits, so the buffer is long enough for the size
    // each row claims.
    uint8_t key[40] = {};
    for (const auto& c : kBadPrepare) {
        AES_SCHED s;
        const uint8_t* k = c.null_key ? nullptr : key;
        AES_SCHED* p = c.null_sched ? nullptr : &s;
        EXPECT_EQ(AES_prepare_encrypt_schedule(k, c.bits, p), c.table_rc) << c.bits;
        EXPECT_EQ(AES_prepare_decrypt_schedule(k, c.bits, p), c.table_rc) << c.bits;
        EXPECT_EQ(AES_power8_prepare_encrypt_schedule(k, c.bits, p), c.power8_rc) << c.bits;
        EXPECT_EQ(AES_power8_prepare_decrypt_schedule(k, c.bits, p), c.power8_rc) << c.bits;
#if TAMZEL_X86
        if (!processor_has(VARNEL_X86_AESNI)) continue;
        // The AES-NI functions are held to the same column as the POWER8 ones.
        EXPECT_EQ(AES_aesni_prepare_encrypt_schedule(k, c.bits, p), c.power8_rc) << c.bits;
        EXPECT_EQ(AES_aesni_prepare_decrypt_schedule(k, c.bits, p), c.power8_rc) << c.bits;
#endif
    }
}

TEST(AesSchedule, WordsPastTheLastRoundKeyAreNotWritten) {
    uint8_t key[32] = {1, 2, 3};
    const struct {
        // Number of schedule words a key of this size fills; the rest must keep the pattern.
        int bits, used;
    } sizes[] = {{128, 44}, {192, 52}, {256, 60}};
    for (const auto& sz : sizes) {
        AES_SCHED s;
        std::memset(&s, 0xa5, sizeof(s));
        ASSERT_EQ(AES_prepare_encrypt_schedule(key, sz.bits, &s), 0);
        for (int i = sz.used; i < 60; ++i) EXPECT_EQ(s.round_keys[i], 0xa5a5a5a5u) << sz.bits << " " << i;
    }
}

// The vector-permute sets' preparation: rounds from the bits, no failure.
TEST(AesSchedule, AltivecRoundsAndNoArgumentTests) {
    using Prepare = int (*)(const unsigned char*, int, AES_SCHED*);
    // The encryption and decryption preparation of one set, with the capability the processor must
    // have to run it.
    struct Set {
        Prepare enc, dec;
        uint32_t word;
    };
    const Set sets[] = {
        {AES_altivec_prepare_encrypt_schedule, AES_altivec_prepare_decrypt_schedule, 0},
#if TAMZEL_X86
        {AES_ssse3_prepare_encrypt_schedule, AES_ssse3_prepare_decrypt_schedule, VARNEL_X86_SSSE3},
#endif
    };
    for (const Set& set : sets) {
        if (!processor_has(set.word)) continue;
        uint8_t key[32] = {};
        AES_SCHED s;
        for (int bits : {128, 192, 256}) {
            EXPECT_EQ(set.enc(key, bits, &s), 0);
            EXPECT_EQ(s.rounds, bits / 32 + 6);
        }
        // Cannot fail, and runs past nothing.
        std::memset(&s, 0x5a, sizeof(s));
        // 512 bits is no AES key size and the next call passes a null key, yet both return 0. With
        // these sets a zero result says nothing about the arguments, so callers must check them
        // beforehand.
        EXPECT_EQ(set.dec(key, 512, &s), 0);
        EXPECT_EQ(set.enc(nullptr, 128, &s), 0);
        // The fill pattern survives, so neither call stored a round count.
        EXPECT_EQ(s.rounds, 0x5a5a5a5a);
    }
}

// Compares addresses, not contents: select must return the one shared object of a set, and never a
// mixture of functions from several.
TEST(AesSelect, CapabilityWordPicksWholeSets) {
    EXPECT_EQ(&select(0), &tamzel::aes::kTableImpl);
    // Capabilities that no set is built on leave the choice at the table set.
    EXPECT_EQ(&select(VARNEL_PPC_FPU | VARNEL_PPC_FAMILY57), &tamzel::aes::kTableImpl);
    EXPECT_EQ(&select(VARNEL_PPC_ALTIVEC), &tamzel::aes::kAltivecImpl);
    EXPECT_EQ(&select(VARNEL_PPC_CRYPTO207), &tamzel::aes::kPower8Impl);
    // With both bits present the POWER8 set wins over Altivec.
    EXPECT_EQ(&select(VARNEL_PPC_CRYPTO207 | VARNEL_PPC_ALTIVEC), &tamzel::aes::kPower8Impl);
#if TAMZEL_X86
    // The x86 bits come first; VAES only with AES-NI.
    EXPECT_EQ(&select(VARNEL_PPC_CRYPTO207 | VARNEL_X86_AESNI), &tamzel::aes::kAesniImpl);
    EXPECT_EQ(&select(VARNEL_X86_AESNI | VARNEL_X86_VAES), &tamzel::aes::kVaesImpl);
    // VAES without AES-NI is ignored, so the choice falls through to the Altivec bit.
    EXPECT_EQ(&select(VARNEL_PPC_ALTIVEC | VARNEL_X86_VAES), &tamzel::aes::kAltivecImpl);
    EXPECT_EQ(&select(VARNEL_X86_SSSE3 | VARNEL_PPC_CRYPTO207), &tamzel::aes::kSsse3Impl);
    EXPECT_EQ(&select(VARNEL_X86_SSSE3 | VARNEL_X86_AESNI), &tamzel::aes::kAesniImpl);
    // The remaining x86 bits, VAES among them, select nothing on their own.
    EXPECT_EQ(&select(VARNEL_X86_ALL & ~(VARNEL_X86_AESNI | VARNEL_X86_SSSE3)), &tamzel::aes::kTableImpl);
#endif
    // Only the POWER8 set has counter and XTS functions; the table set no CBC one.
    EXPECT_EQ(tamzel::aes::kTableImpl.cbc, nullptr);
    // A null entry means the set offers no function for that mode, so callers must test the
    // pointer before using it.
    EXPECT_NE(tamzel::aes::kAltivecImpl.cbc, nullptr);
    EXPECT_EQ(tamzel::aes::kAltivecImpl.ctr32, nullptr);
    EXPECT_NE(tamzel::aes::kPower8Impl.ctr32, nullptr);
    EXPECT_NE(tamzel::aes::kPower8Impl.xts_encrypt, nullptr);
}

// Runs each parameterised test against one implementation, chosen by a capability word from
// kSetWords.
class AesSet : public testing::TestWithParam<uint32_t> {
protected:
    const tamzel::aes::Impl& impl() const { return set_for(GetParam()); }
};

// FIPS 197 appendix C.
struct BlockCase {
    const char *key, *pt, *ct;
};
// All three rows share one plaintext, so they differ only in key size, and through it in the
// number of rounds.
const BlockCase kFips197Examples[] = {
    {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
     "8ea2b7ca516745bfeafc49904b496089"},
};

TEST_P(AesSet, Fips197AppendixC) {
    for (const auto& c : kFips197Examples) {
        // One SetKey serves both directions, so the round trip checks the two schedules against
        // each other as well as against the standard.
        SetKey k(impl(), hex(c.key));
        Bytes pt = hex(c.pt), ct(16), back(16);
        k.encrypt(pt.data(), ct.data());
        EXPECT_EQ(to_hex(ct), c.ct);
        k.decrypt(ct.data(), back.data());
        EXPECT_EQ(back, pt);
        // In place, and at an odd address.
        uint8_t buf[17];
        std::memcpy(buf + 1, pt.data(), 16);
        // Input and output are the same 16 bytes here, so an implementation that stored output
        // before it had read all its input would fail.
        k.encrypt(buf + 1, buf + 1);
        EXPECT_EQ(to_hex(buf + 1, 16), c.ct);
        k.decrypt(buf + 1, buf + 1);
        EXPECT_EQ(Bytes(buf + 1, buf + 17), pt);
    }
}

// NIST CAVP AESAVS, ECB: every block of every case, both directions.
TEST_P(AesSet, CavpEcb) {
    for (const char* kind : {"GFSbox", "KeySbox", "VarKey", "VarTxt", "MMT"})
        for (int bits : {128, 192, 256}) {
            const std::string file = "nist-aes/ECB" + std::string(kind) + std::to_string(bits) + ".rsp";
            auto cases = load_vectors(file);
            // Without this a missing or unreadable file would give no cases and the test would
            // pass having checked nothing.
            ASSERT_FALSE(cases.empty()) << file;
            for (const auto& v : cases) {
                SetKey k(impl(), v.bytes("KEY"));
                // The section decides the direction, and with it which field is the input and
                // which the expected output.
                const bool enc = v.section == "ENCRYPT";
                Bytes in = v.bytes(enc ? "PLAINTEXT" : "CIPHERTEXT");
                Bytes want = v.bytes(enc ? "CIPHERTEXT" : "PLAINTEXT"), got(in.size());
                // ECB treats each 16-byte block on its own, so the multi-block MMT messages need
                // no chaining, just one call per block.
                for (size_t i = 0; i < in.size(); i += 16)
                    enc ? k.encrypt(&in[i], &got[i]) : k.decrypt(&in[i], &got[i]);
                EXPECT_EQ(got, want) << file << " line " << v.line;
            }
        }
}

TEST_P(AesSet, RandomBlocksAgreeWithTableSet) {
    uint8_t key[32], block[16];
    for (int i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i * 37 + 11);
    for (int bits : {128, 192, 256}) {
        // Each size takes a prefix of the same 32 bytes, so the 128-bit key is the first half of
        // the 256-bit one.
        SetKey ours(impl(), Bytes(key, key + bits / 8)), ref(tamzel::aes::kTableImpl, Bytes(key, key + bits / 8));
        for (int n = 0; n < 64; ++n) {
            for (int i = 0; i < 16; ++i) block[i] = static_cast<uint8_t>(n * 91 + i * 13);
            uint8_t a[16], b[16];
            ours.encrypt(block, a);
            ref.encrypt(block, b);
            ASSERT_EQ(std::memcmp(a, b, 16), 0);
            // The same block now serves as ciphertext. Any 16 bytes are valid input for the
            // inverse cipher, so decryption is compared independently of the encryption result
            // above.
            ours.decrypt(block, a);
            ref.decrypt(block, b);
            ASSERT_EQ(std::memcmp(a, b, 16), 0);
        }
    }
}

// Every TEST_P above runs once per capability word, with set_name supplying the readable suffix in
// the test's name.
INSTANTIATE_TEST_SUITE_P(Sets, AesSet, testing::ValuesIn(kSetWords), set_name);

}  // namespace
