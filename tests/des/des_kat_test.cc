// DES and triple-DES known answers: the FIPS 81 examples and the NIST CAVP
// TDES files (known-answer tests with one key, multi-block messages with
// two and three keys).
#include <gtest/gtest.h>

#include <string>

#include "support/hex.h"
#include "support/vectors.h"
#include "varnel/des.h"

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

namespace {

// Keys go through the unchecked set-up, so a weak key or one with wrong parity still yields a
// schedule instead of a refusal. The schedule is returned by value, and callers own their copy.
DES_SCHED schedule(const Bytes& key) {
    DES_SCHED ks;
    DES_prepare_key_unchecked(key.data(), &ks);
    return ks;
}

// FIPS 81 appendix B: key 0123456789abcdef, "Now is the time for all ".
const Bytes kFipsKey = hex("0123456789abcdef");
// Stays const because the mode calls write to the IV they are given; run_single hands them a copy.
const Bytes kFipsIv = hex("1234567890abcdef");
// Twenty-four bytes, three whole blocks, so the ECB and CBC rows need no padding.
const Bytes kFipsText = hex("4e6f772069732074 68652074696d6520 666f7220616c6c20");

// The mode string selects the branch in run_single. The length of cipher also decides how much of
// the plaintext is used.
struct FipsCase {
    const char* mode;
    const char* cipher;
};
// The CFB64 and OFB64 rows share their first block because both XOR the plaintext with the
// encrypted IV. They part at the second block, where CFB64 feeds back ciphertext and OFB64 feeds
// back keystream. The CFB8 row covers ten bytes.
const FipsCase kFips81[] = {
    {"ECB", "3fa40e8a984d4815 6a271787ab8883f9 893d51ec4b563b53"},
    {"CBC", "e5c7cdde872bf27c 43e934008c389c0f 683788499a7c05f6"},
    {"CFB64", "f3096249c7f46e51 a69e839b1a92f784 03467133898ea622"},
    {"OFB64", "f3096249c7f46e51 35f24a242eeb3d3f 3d6d5be3255af8c3"},
    {"CFB8", "f31fda07011462ee187f"},
};

// Schedule, IV and position are rebuilt here, so an encryption leaves nothing behind for the
// decryption that follows. ECB input must be a multiple of 8 bytes. An unknown mode string leaves
// the output zeroed, which then fails the caller's comparison.
Bytes run_single(const std::string& mode, const Bytes& in, bool enc) {
    DES_SCHED ks = schedule(kFipsKey);
    Bytes out(in.size());
    Bytes iv = kFipsIv;
    int num = 0;
    if (mode == "ECB") {
        for (size_t i = 0; i < in.size(); i += 8) DES_ecb_block(&in[i], &out[i], &ks, enc);
    } else if (mode == "CBC") {
        DES_cbc_run(in.data(), out.data(), in.size(), &ks, iv.data(), enc);
    } else if (mode == "CFB64") {
        DES_cfb64_run(in.data(), out.data(), in.size(), &ks, iv.data(), &num, enc);
    } else if (mode == "OFB64") {
        // OFB takes no direction flag: both directions XOR the same keystream.
        DES_ofb64_run(in.data(), out.data(), in.size(), &ks, iv.data(), &num);
    } else if (mode == "CFB8") {
        // The 8 is the unit width in bits, while the length that follows is in bytes.
        DES_cfb_nbit_run(in.data(), out.data(), 8, in.size(), &ks, iv.data(), enc);
    }
    return out;
}

TEST(DesFips81, EncryptsAndDecryptsTheExamples) {
    for (const auto& c : kFips81) {
        SCOPED_TRACE(c.mode);
        Bytes want = hex(c.cipher);
        // Cuts the text to the length of the expected output: 10 bytes for CFB8, 24 for the
        // others. A CFB8 byte depends on nothing after it, so a prefix is a valid message.
        Bytes plain(kFipsText.begin(), kFipsText.begin() + static_cast<long>(want.size()));
        EXPECT_EQ(to_hex(run_single(c.mode, plain, true)), to_hex(want));
        EXPECT_EQ(to_hex(run_single(c.mode, want, false)), to_hex(plain));
    }
}

// The same block through the word-level entries: IP, raw rounds, FP.
TEST(DesFips81, WordFunctionsAgreeWithEcb) {
    DES_SCHED ks = schedule(kFipsKey);
    uint32_t w[2] = {0x20776f4e, 0x74207369};  // "Now is t" as little-endian words
    DES_process_block(w, &ks, 1);
    // These words are the first ECB ciphertext block, 3fa40e8a 984d4815, read little-endian: 3f a4
    // 0e 8a becomes 0x8a0ea43f.
    EXPECT_EQ(w[0], 0x8a0ea43fu);
    EXPECT_EQ(w[1], 0x15484d98u);
    // The words are transformed in place, so this decryption also restores the plaintext that the
    // triple-DES call below starts from.
    DES_process_block(w, &ks, 0);
    EXPECT_EQ(w[0], 0x20776f4eu);
    // Triple DES with three equal schedules is single DES.
    DES_ede3_forward(w, &ks, &ks, &ks);
    EXPECT_EQ(w[0], 0x8a0ea43fu);
    // Undoes the forward call, so w[1] is back to the second plaintext word.
    DES_ede3_backward(w, &ks, &ks, &ks);
    EXPECT_EQ(w[1], 0x74207369u);
}

// NIST CAVP TDES. KAT files give one key (KEYs) for all three schedules.
struct Keys {
    // The order matters: the three are passed to the DES_ede3 calls as first, second and third
    // key.
    DES_SCHED k1, k2, k3;
};
// A case without KEYs must supply KEY1, KEY2 and KEY3, in the two-key files as well.
Keys keys_of(const tamzel_test::VectorCase& v) {
    Keys k;
    if (v.has("KEYs")) {
        k.k1 = k.k2 = k.k3 = schedule(v.bytes("KEYs"));
    } else {
        k.k1 = schedule(v.bytes("KEY1"));
        k.k2 = schedule(v.bytes("KEY2"));
        k.k3 = schedule(v.bytes("KEY3"));
    }
    return k;
}

// The parameter is a file name, and its prefix selects the mode in the test body.
class TdesFile : public ::testing::TestWithParam<const char*> {};

// A bit-string field of the CFB1 files ("0101...") to one bit per byte, top bit.
Bytes bits_of(const std::string& s) {
    // "101" becomes 80 00 80. The n-bit calls use whole bytes per unit, so a one-bit unit sits at
    // the top of its own byte.
    Bytes b;
    for (char c : s) b.push_back(c == '1' ? 0x80 : 0x00);
    return b;
}
// Looks at the top bit alone, because the n-bit calls do not mask the other seven bits of an
// output unit.
std::string bits_text(const Bytes& b) {
    std::string s;
    for (uint8_t x : b) s += (x & 0x80) ? '1' : '0';
    return s;
}

TEST_P(TdesFile, Matches) {
    const std::string file = GetParam();
    auto cases = tamzel_test::load_vectors("TDES/" + file);
    // Without this check an empty vector list would pass, as the loop would not run.
    ASSERT_FALSE(cases.empty());
    for (const auto& v : cases) {
        SCOPED_TRACE(file + " line " + std::to_string(v.line));
        // Sections other than ENCRYPT are run as decryption, with input and expected fields
        // swapped.
        const bool enc = v.section == "ENCRYPT";
        Keys k = keys_of(v);
        // rfind with position 0 is a starts-with test. "TCFB1" does not match the TCFB64 or TCFB8
        // names.
        const bool cfb1 = file.rfind("TCFB1", 0) == 0;
        Bytes in = cfb1 ? bits_of(v.str(enc ? "PLAINTEXT" : "CIPHERTEXT")) : v.bytes(enc ? "PLAINTEXT" : "CIPHERTEXT");
        const std::string want = v.str(enc ? "CIPHERTEXT" : "PLAINTEXT");
        Bytes out(in.size());
        // The zero block stands in where a case has no IV; the ECB branch does not pass it on.
        Bytes iv = v.has("IV") ? v.bytes("IV") : Bytes(8);
        int num = 0;
        if (file.rfind("TECB", 0) == 0) {
            for (size_t i = 0; i < in.size(); i += 8) DES_ede3_ecb_block(&in[i], &out[i], &k.k1, &k.k2, &k.k3, enc);
        } else if (file.rfind("TCBC", 0) == 0) {
            DES_ede3_cbc_run(in.data(), out.data(), in.size(), &k.k1, &k.k2, &k.k3, iv.data(), enc);
        } else if (file.rfind("TCFB64", 0) == 0) {
            DES_ede3_cfb64_run(in.data(), out.data(), in.size(), &k.k1, &k.k2, &k.k3, iv.data(), &num, enc);
        } else if (file.rfind("TCFB8", 0) == 0) {
            DES_ede3_cfb_nbit_run(in.data(), out.data(), 8, in.size(), &k.k1, &k.k2, &k.k3, iv.data(), enc);
        } else if (cfb1) {
            // in.size() is a count of bits here, since bits_of gave each bit its own byte.
            DES_ede3_cfb_nbit_run(in.data(), out.data(), 1, in.size(), &k.k1, &k.k2, &k.k3, iv.data(), enc);
        } else if (file.rfind("TOFB", 0) == 0) {
            DES_ede3_ofb64_run(in.data(), out.data(), in.size(), &k.k1, &k.k2, &k.k3, iv.data(), &num);
        }
        // CFB1 results are compared as bit text. The others pass the expected value through hex
        // and to_hex, so the letter case in the file does not matter.
        if (cfb1)
            EXPECT_EQ(bits_text(out), want);
        else
            EXPECT_EQ(to_hex(out), to_hex(hex(want)));
    }
}

INSTANTIATE_TEST_SUITE_P(Cavp, TdesFile,
                         ::testing::Values("TECBvarkey.rsp", "TECBvartext.rsp", "TECBinvperm.rsp",
                                           "TECBpermop.rsp", "TECBsubtab.rsp", "TECBMMT1.rsp", "TECBMMT2.rsp",
                                           "TECBMMT3.rsp", "TCBCMMT1.rsp", "TCBCMMT2.rsp", "TCBCMMT3.rsp",
                                           "TCFB64MMT2.rsp", "TCFB64MMT3.rsp", "TCFB8MMT2.rsp", "TCFB8MMT3.rsp",
                                           "TCFB1MMT2.rsp", "TCFB1MMT3.rsp", "TOFBMMT2.rsp", "TOFBMMT3.rsp"),
                         [](const auto& info) {
                             // Test names may not contain a dot, so "TECBvarkey.rsp" is registered
                             // as "TECBvarkey".
                             std::string s = info.param;
                             return s.substr(0, s.find('.'));
                         });

}  // namespace
