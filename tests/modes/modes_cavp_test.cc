// NIST CAVP AESAVS files for CBC, CFB-128, CFB-8, CFB-1 and OFB, through the
// generic modes with the block functions of every AES set.
#include <gtest/gtest.h>

#include <string>

#include "aes/aes_sets.h"
#include "support/vectors.h"

using namespace tamzel_test;

namespace {

// CFB-1 files write their data as a string of bits.
Bytes bits_to_bytes(const std::string& s) {
    // Rounds up to whole bytes, so 10 bits take 2 bytes, and the unused low bits of the last byte
    // stay zero.
    Bytes b((s.size() + 7) / 8);
    // The first character is the top bit of the first byte, so "101" becomes 0xa0.
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '1') b[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    return b;
}

enum class Mode { kCbc, kCfb128, kCfb8, kCfb1, kOfb };

struct ModeFiles {
    Mode mode;
    const char* prefix;
};
const ModeFiles kModes[] = {
    {Mode::kCbc, "CBC"}, {Mode::kCfb128, "CFB128"}, {Mode::kCfb8, "CFB8"}, {Mode::kCfb1, "CFB1"}, {Mode::kOfb, "OFB"},
};

// Runs one message in a single call. iv is taken by value because the modes advance it in place,
// and num starts at zero, so no chaining state passes from one case to the next. out must already
// be as long as in.
void run_case(Mode mode, const SetKey& k, bool enc, const Bytes& in, size_t bits, Bytes iv, Bytes& out) {
    int num = 0;
    const auto& impl = k.impl;
    switch (mode) {
        case Mode::kCbc:
            if (enc)
                CRYPTO_cbc128_chain_encrypt(in.data(), out.data(), in.size(), &k.enc, iv.data(), impl.encrypt);
            else
                CRYPTO_cbc128_chain_decrypt(in.data(), out.data(), in.size(), &k.dec, iv.data(), impl.decrypt);
            break;
        case Mode::kCfb128:
            // CFB and OFB use the encryption schedule and block function in both directions. Only
            // CBC decryption needs the inverse cipher.
            CRYPTO_cfb128_feedback_crypt(in.data(), out.data(), in.size(), &k.enc, iv.data(), &num, enc,
                                         impl.encrypt);
            break;
        case Mode::kCfb8:
            CRYPTO_cfb128_bytewise_crypt(in.data(), out.data(), in.size(), &k.enc, iv.data(), &num, enc,
                                         impl.encrypt);
            break;
        case Mode::kCfb1:
            // This length counts bits, while the other modes take bytes.
            CRYPTO_cfb128_bitwise_crypt(in.data(), out.data(), bits, &k.enc, iv.data(), &num, enc, impl.encrypt);
            break;
        case Mode::kOfb:
            CRYPTO_ofb128_keystream_crypt(in.data(), out.data(), in.size(), &k.enc, iv.data(), &num, impl.encrypt);
            break;
    }
}

class ModesCavp : public testing::TestWithParam<uint32_t> {};

TEST_P(ModesCavp, AllFiles) {
    const auto& impl = set_for(GetParam());
    for (const auto& m : kModes)
        for (const char* kind : {"GFSbox", "KeySbox", "VarKey", "VarTxt", "MMT"})
            for (int bits : {128, 192, 256}) {
                const std::string file = "nist-aes/" + std::string(m.prefix) + kind + std::to_string(bits) + ".rsp";
                auto cases = load_vectors(file);
                // An empty list has to end the test here, since the loop below would otherwise
                // pass without checking a case.
                ASSERT_FALSE(cases.empty()) << file;
                for (const auto& v : cases) {
                    SetKey k(impl, v.bytes("KEY"));
                    const bool enc = v.section == "ENCRYPT";
                    const std::string& in_text = v.str(enc ? "PLAINTEXT" : "CIPHERTEXT");
                    const std::string& want_text = v.str(enc ? "CIPHERTEXT" : "PLAINTEXT");
                    // CFB-1 text has one character per bit, so in_text.size() is its exact bit
                    // count. For the other modes it counts hex digits, a number run_case ignores.
                    const bool bitwise = m.mode == Mode::kCfb1;
                    Bytes in = bitwise ? bits_to_bytes(in_text) : hex(in_text);
                    Bytes want = bitwise ? bits_to_bytes(want_text) : hex(want_text);
                    Bytes out(in.size());
                    run_case(m.mode, k, enc, in, in_text.size(), v.bytes("IV"), out);
                    // Whole bytes can be compared even for CFB-1, because out starts zeroed and
                    // want has zeros in its unused bits.
                    EXPECT_EQ(to_hex(out), to_hex(want)) << file << " line " << v.line;
                    // In place gives the same.
                    run_case(m.mode, k, enc, in, in_text.size(), v.bytes("IV"), in);
                    // This run comes last because it overwrites the input.
                    EXPECT_EQ(to_hex(in), to_hex(want)) << file << " line " << v.line << " in place";
                }
            }
}

INSTANTIATE_TEST_SUITE_P(Sets, ModesCavp, testing::ValuesIn(kSetWords), set_name);

}  // namespace
