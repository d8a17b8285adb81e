// Key wrap (RFC 3394, RFC 5649) against the NIST KW/KWP files and the RFC
// examples, and XTS against the NIST XTSVS files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "aes/aes_sets.h"
#include "support/vectors.h"

using namespace tamzel_test;

namespace {

// Single-block functions. kEnc goes with an encryption schedule and kDec with a decryption
// schedule. The wrap functions take the schedule as an untyped pointer, so the compiler won't
// notice a mixed-up pair.
const BLOCK128_FN kEnc = tamzel::aes::kTableImpl.encrypt;
const BLOCK128_FN kDec = tamzel::aes::kTableImpl.decrypt;

using Kek = TableKeys;

// NIST SP 800-38F vectors (KWVS). The _inv files use the inverse cipher as
// the forward function: wrapping decrypts blocks and unwrapping encrypts.
TEST(KeyWrap, NistFiles) {
    // One vector file and how to run it: padded picks the RFC 5649 functions, seal picks wrapping
    // or unwrapping, and inverse swaps the two cipher directions.
    struct File {
        const char* name;
        bool padded, seal, inverse;
    };
    const File files[] = {
        {"KW_AE_128", false, true, false},  {"KW_AD_128", false, false, false},
        {"KW_AE_256", false, true, false},  {"KW_AD_256", false, false, false},
        {"KWP_AE_128", true, true, false},  {"KWP_AD_128", true, false, false},
        {"KWP_AE_256", true, true, false},  {"KWP_AD_256", true, false, false},
        {"KW_AE_128_inv", false, true, true}, {"KW_AD_128_inv", false, false, true},
        {"KWP_AD_128_inv", true, false, true},
    };
    // Counts the cases marked as failing. The check after the loop makes sure that the rejection
    // branch really ran and that the files weren't all valid input.
    int failing = 0;
    for (const auto& f : files) {
        auto cases = load_vectors(std::string("nist-kw/") + f.name + ".txt");
        ASSERT_FALSE(cases.empty()) << f.name;
        for (const auto& v : cases) {
            Kek k(v.bytes("K"));
            // Schedule and function have to swap together: for an _inv file wrapping uses k.dec
            // with kDec, and unwrapping uses k.enc with kEnc.
            const void* forward = f.inverse ? &k.dec : &k.enc;
            const void* backward = f.inverse ? &k.enc : &k.dec;
            const BLOCK128_FN fwd = f.inverse ? kDec : kEnc, bwd = f.inverse ? kEnc : kDec;
            const Bytes c = v.bytes("C");
            if (f.seal) {
                const Bytes p = v.bytes("P");
                // Plain wrapping adds 8 bytes. Padded wrapping first rounds up to a multiple of 8,
                // so it adds at most 15: 9 bytes become 16 + 8 = 24.
                Bytes out(p.size() + 16);
                const size_t n = f.padded ? CRYPTO_keywrap128_seal_padded(forward, nullptr, out.data(), p.data(),
                                                                          p.size(), fwd)
                                          : CRYPTO_keywrap128_seal(forward, nullptr, out.data(), p.data(), p.size(),
                                                                   fwd);
                // Stops the test on a wrong length, before out is cut to n and compared.
                ASSERT_EQ(n, c.size()) << f.name << " line " << v.line;
                out.resize(n);
                EXPECT_EQ(out, c) << f.name << " line " << v.line;
            } else {
                // The output holds exactly what unwrapping may write.
                Bytes out(c.size() - 8);
                const size_t n = f.padded ? CRYPTO_keywrap128_open_padded(backward, nullptr, out.data(), c.data(),
                                                                          c.size(), bwd)
                                          : CRYPTO_keywrap128_open(backward, nullptr, out.data(), c.data(), c.size(),
                                                                   bwd);
                if (v.fail) {
                    EXPECT_EQ(n, 0u) << f.name << " line " << v.line;
                    // The buffer started as zeros, so this catches unwrapped data left behind
                    // after the integrity check failed.
                    EXPECT_EQ(out, Bytes(out.size(), 0)) << f.name << " line " << v.line << " not wiped";
                    ++failing;
                } else {
                    // For a padded case n is the length without padding and can be less than
                    // c.size() - 8, so the rest is cut off before comparing.
                    out.resize(n);
                    EXPECT_EQ(out, v.bytes("P")) << f.name << " line " << v.line;
                }
            }
        }
    }
    EXPECT_GT(failing, 0);
}

// RFC 3394 section 4.1 and 4.6 (the 128-bit and the 256-bit-under-256 case).
TEST(KeyWrap, Rfc3394ExamplesAndTamper) {
    const struct {
        const char *kek, *data, *wrapped;
    } cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "00112233445566778899aabbccddeeff000102030405060708090a0b0c0d0e0f",
         "28c9f404c4b810f4cbccb35cfb87f8263f5786e2d80ed326cbc7f0e71a99f43bfb988b9b7a02dd21"},
    };
    for (const auto& c : cases) {
        Kek k(hex(c.kek));
        const Bytes data = hex(c.data);
        // Eight bytes longer than the data, because the wrapped form replaces it in the same
        // buffer: 16 bytes grow to 24 and 32 grow to 40.
        Bytes buf(data.size() + 8);
        std::memcpy(buf.data(), data.data(), data.size());
        ASSERT_EQ(CRYPTO_keywrap128_seal(&k.enc, nullptr, buf.data(), buf.data(), data.size(), kEnc),
                  data.size() + 8);  // in place
        EXPECT_EQ(to_hex(buf), c.wrapped);
        ASSERT_EQ(CRYPTO_keywrap128_open(&k.dec, nullptr, buf.data(), buf.data(), buf.size(), kDec), data.size());
        // After unwrapping in place the data is back at the front. The last 8 bytes of the buffer
        // aren't part of the result and aren't compared.
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + static_cast<long>(data.size())), data);
        // The 0xee filling makes the wipe visible: had the failed unwrapping left the output
        // alone, the comparison with zeros would fail. A single flipped bit is enough to spoil the
        // integrity check.
        Bytes bad = hex(c.wrapped), out(bad.size() - 8, 0xee);
        bad[5] ^= 1;
        EXPECT_EQ(CRYPTO_keywrap128_open(&k.dec, nullptr, out.data(), bad.data(), bad.size(), kDec), 0u);
        EXPECT_EQ(out, Bytes(out.size(), 0));
    }
    Kek k(Bytes(16, 1));
    uint8_t in[32] = {}, out[48];
    // Plain wrapping needs at least two 8-byte blocks, so 8 is too short, and 20 isn't a multiple
    // of 8. Unwrapping 16 bytes would give a single block, which is refused for the same reason.
    EXPECT_EQ(CRYPTO_keywrap128_seal(&k.enc, nullptr, out, in, 8, kEnc), 0u);
    EXPECT_EQ(CRYPTO_keywrap128_seal(&k.enc, nullptr, out, in, 20, kEnc), 0u);
    EXPECT_EQ(CRYPTO_keywrap128_open(&k.dec, nullptr, out, in, 16, kDec), 0u);
}

// RFC 5649 section 6.
TEST(KeyWrap, Rfc5649Examples) {
    Kek k(hex("5840df6e29b02af1ab493b705bf16ea1ae8338f4dcc176a8"));
    // The 20-byte key is padded to 24 and wraps to 32 bytes. The 7-byte key is padded to 8 and
    // wraps to 16, the case RFC 5649 handles with one block encryption in place of the wrapping
    // rounds.
    const struct {
        const char *key, *wrapped;
    } cases[] = {
        {"c37b7e6492584340bed12207808941155068f738", "138bdeaa9b8fa7fc61f97742e72248ee5ae6ae5360d1ae6a5f54f373fa543b6a"},
        {"466f7250617369", "afbeb0f07dfbf5419200f2ccb50bb24f"},
    };
    for (const auto& c : cases) {
        const Bytes key = hex(c.key);
        Bytes out(key.size() + 16);
        const size_t n = CRYPTO_keywrap128_seal_padded(&k.enc, nullptr, out.data(), key.data(), key.size(), kEnc);
        out.resize(n);
        EXPECT_EQ(to_hex(out), c.wrapped);
        // Sized for the padded data, 24 bytes for the 20-byte key. The return value tells how many
        // of them are the key.
        Bytes back(n - 8);
        EXPECT_EQ(CRYPTO_keywrap128_open_padded(&k.dec, nullptr, back.data(), out.data(), n, kDec), key.size());
        back.resize(key.size());
        EXPECT_EQ(back, key);
        // Differs from the standard constant a65959a6 in its last byte, so a correctly wrapped key
        // must be refused and the output cleared.
        const uint8_t icv[4] = {0xa6, 0x59, 0x59, 0xa7};
        Bytes wiped(n - 8, 0xee);
        EXPECT_EQ(CRYPTO_keywrap128_open_padded(&k.dec, icv, wiped.data(), out.data(), n, kDec), 0u);
        EXPECT_EQ(wiped, Bytes(n - 8, 0));
    }
}

// A length field of 13 with 24 bytes of padded data is out of range.
TEST(KeyWrap, PaddedLengthFieldOutOfRange) {
    Kek k(Bytes(16, 7));
    uint8_t data[24] = {1, 2, 3}, wrapped[32], out[24];
    // The padded format's check value is built by hand: four constant bytes, then the length as a
    // big-endian 32-bit number. Passing it to the plain wrap gives input that unwraps correctly
    // but carries a length of the test's choosing. 24 padded bytes allow only 17 to 24, as 13
    // would have been padded to 16.
    const uint8_t aiv[8] = {0xa6, 0x59, 0x59, 0xa6, 0, 0, 0, 13};
    ASSERT_EQ(CRYPTO_keywrap128_seal(&k.enc, aiv, wrapped, data, 24, kEnc), 32u);
    EXPECT_EQ(CRYPTO_keywrap128_open_padded(&k.dec, nullptr, out, wrapped, 32, kDec), 0u);
    const uint8_t aiv17[8] = {0xa6, 0x59, 0x59, 0xa6, 0, 0, 0, 17};
    // With a length of 17, offsets 17 to 23 are padding and must be zero, so this byte makes the
    // input invalid. Setting it back to 0 below makes the same length acceptable.
    data[20] = 5;
    ASSERT_EQ(CRYPTO_keywrap128_seal(&k.enc, aiv17, wrapped, data, 24, kEnc), 32u);
    EXPECT_EQ(CRYPTO_keywrap128_open_padded(&k.dec, nullptr, out, wrapped, 32, kDec), 0u);  // non-zero padding
    data[20] = 0;
    ASSERT_EQ(CRYPTO_keywrap128_seal(&k.enc, aiv17, wrapped, data, 24, kEnc), 32u);
    EXPECT_EQ(CRYPTO_keywrap128_open_padded(&k.dec, nullptr, out, wrapped, 32, kDec), 17u);
}

// Both XTS states for one key. enc and dec point at the schedules inside this same object, so it
// must stay where it was built: a copy would still point into the first one.
struct XtsKeys {
    AES_SCHED data_e, data_d, tweak;
    XTS128_STATE enc, dec;
    explicit XtsKeys(const Bytes& key) {
        // The key holds two AES keys of equal size, so each has size * 8 / 2 bits: 32 bytes give
        // 128 and 64 bytes give 256.
        const int bits = static_cast<int>(key.size() * 4);
        AES_prepare_encrypt_schedule(key.data(), bits, &data_e);
        AES_prepare_decrypt_schedule(key.data(), bits, &data_d);
        // The second half of the key is for the tweak. It needs no decryption schedule.
        AES_prepare_encrypt_schedule(key.data() + key.size() / 2, bits, &tweak);
        enc = {&data_e, &tweak, kEnc, kEnc};
        // XTS encrypts the tweak in both directions, so only the data function changes to kDec
        // here while the tweak keeps kEnc.
        dec = {&data_d, &tweak, kDec, kEnc};
    }
};

// NIST CAVP XTSVS: whole-byte data units, 16 to 32 bytes (25-byte units
// steal); the 130-bit units need bit lengths a byte interface cannot take.
TEST(Xts, CavpFiles) {
    for (const char* file : {"nist-xts/XTSGenAES128.rsp", "nist-xts/XTSGenAES256.rsp"}) {
        for (const auto& v : load_vectors(file)) {
            if (v.num("DataUnitLen") % 8) continue;
            XtsKeys k(v.bytes("Key"));
            const bool enc = v.section == "ENCRYPT";
            Bytes in = v.bytes(enc ? "PT" : "CT"), want = v.bytes(enc ? "CT" : "PT"), out(in.size());
            const Bytes iv = v.bytes("i");
            EXPECT_EQ(CRYPTO_xts128_tweak_crypt(enc ? &k.enc : &k.dec, iv.data(), in.data(), out.data(), in.size(),
                                                enc),
                      0);
            EXPECT_EQ(out, want) << file << " line " << v.line;
            // Overwrites in, so it has to come after the run with separate buffers.
            CRYPTO_xts128_tweak_crypt(enc ? &k.enc : &k.dec, iv.data(), in.data(), in.data(), in.size(), enc);
            EXPECT_EQ(in, want) << file << " line " << v.line << " in place";
        }
    }
}

TEST(Xts, ShortUnitsAndRoundTrips) {
    XtsKeys k(hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"));
    const Bytes iv(16, 9);
    uint8_t in[80], out[80], back[80];
    for (int i = 0; i < 80; ++i) in[i] = static_cast<uint8_t>(i * 11);
    std::memset(out, 0xee, sizeof(out));
    EXPECT_EQ(CRYPTO_xts128_tweak_crypt(&k.enc, iv.data(), in, out, 15, 1), -1);
    // Less than one block can't be processed, not even by stealing. The 0xee filling shows that
    // the refused call wrote nothing to the first byte.
    EXPECT_EQ(out[0], 0xee);
    // Covers each remainder modulo 16 and goes up to five blocks: 16, 32, 48, 64 and 80 are whole
    // blocks, and the lengths between them need ciphertext stealing.
    for (size_t len = 16; len <= 80; ++len) {
        ASSERT_EQ(CRYPTO_xts128_tweak_crypt(&k.enc, iv.data(), in, out, len, 1), 0);
        ASSERT_EQ(CRYPTO_xts128_tweak_crypt(&k.dec, iv.data(), out, back, len, 0), 0);
        ASSERT_EQ(std::memcmp(in, back, len), 0) << len;
        // The POWER8 set's XTS function gives the same unit.
        uint8_t p8[80], iv2[16];
        // A fresh copy for each length, so that iv keeps its value for the other calls whatever
        // the function does with its argument.
        std::memcpy(iv2, iv.data(), 16);
        ASSERT_EQ(AES_power8_xts_encrypt(in, p8, len, &k.data_e, &k.tweak, iv2), 0);
        ASSERT_EQ(std::memcmp(p8, out, len), 0) << len;
    }
}

}  // namespace
