// The block ciphers' modes, each a table over the ciphers that have it: the
// ECB direction flag, CBC against the block function chained by hand, the
// stream modes in pieces, and the published mode examples.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/block_thunk.h"
#include "tests/block/block_table.h"
#include "varnel/modes.h"

namespace {

using namespace block_test;

// ---- ECB: which flags encrypt ----

struct EcbRow {
    const char* name;
    const Cipher* cipher;
    // A function rather than a ready vector, so that decoding and file reading happen while the
    // test runs and not during static initialisation.
    Kat (*vector)();
    // The schedule is passed untyped so that one pointer type fits all ciphers; each row casts it
    // back to its own.
    void (*ecb)(const unsigned char* in, unsigned char* out, const void* sched, int32_t flag);
    // The flags to try in each direction. Between them the two lists hold 0, 1, 2 and -1.
    std::vector<int32_t> encrypting, decrypting;
};

// The two ciphers disagree on flags other than 0 and 1: 2 and -1 decrypt with Camellia but encrypt
// with SEED. Code that passes a flag through must not treat them alike.
const EcbRow kEcb[] = {
    // Only flag 1 encrypts (RFC 3713's 128-bit example).
    {"Camellia", &kCamellia,
     [] {
         return Kat{hex("0123456789abcdeffedcba9876543210"), hex("0123456789abcdeffedcba9876543210"),
                    hex("67673138549669730857065648eabe43"), 0};
     },
     [](const unsigned char* i, unsigned char* o, const void* s, int32_t f) {
         Camellia_ecb_block(i, o, static_cast<const CAMELLIA_SCHED*>(s), f);
     },
     {1},
     {0, 2, -1}},
    // Only flag 0 decrypts (RFC 4269's third example).
    {"Seed", &kSeed, [] { return load_records("SEED/rfc-4269.txt").at(2); },
     [](const unsigned char* i, unsigned char* o, const void* s, int32_t f) {
         SEED_ecb_block(i, o, static_cast<const SEED_SCHED*>(s), f);
     },
     {1, 2, -1},
     {0}},
};

// GoogleTest finds this by argument lookup and prints the row's name in place of its raw bytes.
void PrintTo(const EcbRow& r, std::ostream* os) { *os << r.name; }

class EcbFlag : public testing::TestWithParam<EcbRow> {};

// Checks one known block per flag, comparing with the ciphertext or the plaintext as the list
// says.
TEST_P(EcbFlag, OnlyTheCiphersFlagsEncrypt) {
    const EcbRow& r = GetParam();
    const Kat k = r.vector();
    const Keyed keyed(*r.cipher, k.key);
    ASSERT_TRUE(keyed.ok);
    unsigned char out[16];
    for (int32_t flag : r.encrypting) {
        r.ecb(k.pt.data(), out, &keyed.enc, flag);
        EXPECT_EQ(to_hex(out, 16), to_hex(k.ct)) << flag;
    }
    for (int32_t flag : r.decrypting) {
        // Decryption is also given keyed.enc: the flag alone chooses the direction, and for these
        // ciphers the key setup ignores the direction.
        r.ecb(k.ct.data(), out, &keyed.enc, flag);
        EXPECT_EQ(to_hex(out, 16), to_hex(k.pt)) << flag;
    }
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Ciphers, EcbFlag, testing::ValuesIn(kEcb),
                         [](const testing::TestParamInfo<EcbRow>& i) { return std::string(i.param.name); });

// ---- CBC ----

using CbcRun = void (*)(const Keyed& k, const unsigned char* in, unsigned char* out, size_t len, unsigned char* iv,
                        int32_t flag);

// One cipher's CBC runner, with the key its test uses.
struct CbcRow {
    const char* name;
    const Cipher* cipher;
    const char* key;
    CbcRun run;
    // Flags listed here must all give the same ciphertext and the same final IV.
    std::vector<int32_t> encrypting;  // flags that encrypt; 0 decrypts
};

// Camellia is tried with 1, 2 and -1, unlike its ECB function, where 2 and -1 decrypt. The other
// two rows claim nothing beyond flag 1.
const CbcRow kCbc[] = {
    // Any non-zero flag encrypts.
    {"Camellia", &kCamellia, "0123456789abcdeffedcba9876543210",
     [](const Keyed& k, const unsigned char* i, unsigned char* o, size_t n, unsigned char* iv, int32_t f) {
         // Keyed holds the schedule as aligned raw bytes, so it is viewed here as the type that
         // the cipher's prepare wrote.
         Camellia_cbc_run(i, o, n, reinterpret_cast<const CAMELLIA_SCHED*>(&k.enc), iv, f);
     },
     {1, 2, -1}},
    {"Seed", &kSeed, "000102030405060708090a0b0c0d0e0f",
     [](const Keyed& k, const unsigned char* i, unsigned char* o, size_t n, unsigned char* iv, int32_t f) {
         SEED_cbc_run(i, o, n, reinterpret_cast<const SEED_SCHED*>(&k.enc), iv, f);
     },
     {1}},
    // The generic chain over SM4's block functions.
    {"Sm4", &kSm4, "0123456789abcdeffedcba9876543210",
     [](const Keyed& k, const unsigned char* i, unsigned char* o, size_t n, unsigned char* iv, int32_t f) {
         // The two block functions are template arguments, so the chain is built for SM4 without
         // function pointers passed at run time.
         tamzel::cbc_run<&sm4_encrypt_block, &sm4_decrypt_block>(i, o, n, reinterpret_cast<const SM4_SCHED*>(&k.enc),
                                                                 iv, f);
     },
     {1}},
};

void PrintTo(const CbcRow& r, std::ostream* os) { *os << r.name; }

class Cbc : public testing::TestWithParam<CbcRow> {};

// Builds the expected ciphertext with single block calls, then compares the runner with it in both
// directions, and last in place over split calls.
TEST_P(Cbc, IsTheBlockFunctionChained) {
    const CbcRow& r = GetParam();
    const Keyed keyed(*r.cipher, hex(r.key));
    ASSERT_TRUE(keyed.ok);
    const Bytes iv0 = hex("000102030405060708090a0b0c0d0e0f");
    // Three blocks, enough for a chaining value to come from the IV, from the first block and from
    // a later one.
    const Bytes pt = pattern(48);
    Bytes want, prev = iv0;
    for (size_t at = 0; at < 48; at += 16) {
        // Each plaintext block is XORed with the ciphertext before it, or with the IV at first,
        // and then encrypted. After the loop prev is the last ciphertext block, which is also the
        // IV a runner must leave behind.
        prev = keyed.e(xor16(prev, pt.data() + at));
        want.insert(want.end(), prev.begin(), prev.end());
    }
    for (int32_t flag : r.encrypting) {
        // A fresh IV for each flag, since the runner overwrites it.
        Bytes iv = iv0, out(48);
        r.run(keyed, pt.data(), out.data(), 48, iv.data(), flag);
        EXPECT_EQ(to_hex(out), to_hex(want)) << flag;
        EXPECT_EQ(to_hex(iv), to_hex(prev));
    }
    Bytes iv = iv0, back(48);
    r.run(keyed, want.data(), back.data(), 48, iv.data(), 0);
    EXPECT_EQ(back, pt);
    // Decryption too must leave the last ciphertext block, not the last plaintext block, as the
    // next IV.
    EXPECT_EQ(iv, prev);
    // In place, in two calls.
    Bytes buf = want;
    iv = iv0;
    // In place, writing the plaintext destroys the ciphertext that the next block is XORed with,
    // so the runner has to keep it first. The second call starts right only if this one left
    // ciphertext block 1 in iv.
    r.run(keyed, buf.data(), buf.data(), 16, iv.data(), 0);
    r.run(keyed, buf.data() + 16, buf.data() + 16, 32, iv.data(), 0);
    EXPECT_EQ(buf, pt);
}

INSTANTIATE_TEST_SUITE_P(Ciphers, Cbc, testing::ValuesIn(kCbc),
                         [](const testing::TestParamInfo<CbcRow>& i) { return std::string(i.param.name); });

// ---- the stream modes ----

// One call of a stream mode: ecount is CTR's keystream block, decrypt CFB's
// direction.
using StreamRun = void (*)(const Keyed& k, const unsigned char* in, unsigned char* out, size_t len, unsigned char* iv,
                           unsigned char* ecount, int* num, bool decrypt);

// One stream mode of one cipher, reduced to a common call; a mode ignores the arguments it has no
// use for.
struct StreamRow {
    const char* name;
    const Cipher* cipher;
    const char* key;
    StreamRun run;
};

// Views the encryption schedule as the cipher's own type, which must be the type that k was
// prepared for.
template <class Sched>
const Sched* sched_of(const Keyed& k) {
    // Always the encryption schedule, even for decryption: CFB, OFB and CTR run the block cipher
    // forwards in both directions.
    return reinterpret_cast<const Sched*>(&k.enc);
}

// The generic modes call the cipher through a BLOCK128_FN; block_fn wraps the typed SM4 function
// in that form.
constexpr BLOCK128_FN kSm4Enc = tamzel::block_fn<&sm4_encrypt_block>;

// The generic modes over SM4's block function.
void sm4_cfb(const Keyed& k, const unsigned char* i, unsigned char* o, size_t n, unsigned char* iv, unsigned char*,
             int* num, bool decrypt) {
    // The generic function's flag is 1 for encryption, the reverse of decrypt. The schedule goes
    // in as an untyped key that is handed on to the block function.
    CRYPTO_cfb128_feedback_crypt(i, o, n, &k.enc, iv, num, decrypt ? 0 : 1, kSm4Enc);
}
// OFB XORs the same keystream in both directions, so the direction argument is dropped.
void sm4_ofb(const Keyed& k, const unsigned char* i, unsigned char* o, size_t n, unsigned char* iv, unsigned char*,
             int* num, bool) {
    CRYPTO_ofb128_keystream_crypt(i, o, n, &k.enc, iv, num, kSm4Enc);
}
// Here iv is the counter and ec the keystream block it last produced. Both must be kept with num
// between calls, or a call that starts inside a block would use wrong bytes.
void sm4_ctr(const Keyed& k, const unsigned char* i, unsigned char* o, size_t n, unsigned char* iv, unsigned char* ec,
             int* num, bool) {
    CRYPTO_ctr128_keystream_crypt(i, o, n, &k.enc, iv, ec, num, kSm4Enc);
}

// Camellia and SM4 have a row for each of the three modes; SEED has CFB and OFB only.
const StreamRow kStreams[] = {
    {"Camellia_Cfb128", &kCamellia, "0123456789abcdeffedcba9876543210",
     [](const Keyed& k, const unsigned char* i, unsigned char* o, size_t n, unsigned char* iv, unsigned char*, int* num,
        bool decrypt) { Camellia_cfb128_run(i, o, n, sched_of<CAMELLIA_SCHED>(k), iv, num, decrypt ? 0 : 1); }},
    {"Camellia_Ofb128", &kCamellia, "0123456789abcdeffedcba9876543210",
     [](const Keyed& k, const unsigned char* i, unsigned char* o, size_t n, unsigned char* iv, unsigned char*, int* num,
        bool) { Camellia_ofb128_run(i, o, n, sched_of<CAMELLIA_SCHED>(k), iv, num); }},
    {"Camellia_Ctr128", &kCamellia, "0123456789abcdeffedcba9876543210",
     [](const Keyed& k, const unsigned char* i, unsigned char* o, size_t n, unsigned char* iv, unsigned char* ec,
        int* num, bool) { Camellia_ctr128_run(i, o, n, sched_of<CAMELLIA_SCHED>(k), iv, ec, num); }},
    {"Seed_Cfb128", &kSeed, "000102030405060708090a0b0c0d0e0f",
     [](const Keyed& k, const unsigned char* i, unsigned char* o, size_t n, unsigned char* iv, unsigned char*, int* num,
        bool decrypt) { SEED_cfb128_run(i, o, n, sched_of<SEED_SCHED>(k), iv, num, decrypt ? 0 : 1); }},
    {"Seed_Ofb128", &kSeed, "000102030405060708090a0b0c0d0e0f",
     [](const Keyed& k, const unsigned char* i, unsigned char* o, size_t n, unsigned char* iv, unsigned char*, int* num,
        bool) { SEED_ofb128_run(i, o, n, sched_of<SEED_SCHED>(k), iv, num); }},
    {"Sm4_Cfb128", &kSm4, "0123456789abcdeffedcba9876543210", sm4_cfb},
    {"Sm4_Ofb128", &kSm4, "0123456789abcdeffedcba9876543210", sm4_ofb},
    {"Sm4_Ctr128", &kSm4, "0123456789abcdeffedcba9876543210", sm4_ctr},
};

void PrintTo(const StreamRow& r, std::ostream* os) { *os << r.name; }

class StreamModes : public testing::TestWithParam<StreamRow> {};

// The first block against its definition (the plaintext XOR the encrypted
// IV in each mode); a message in pieces of 1, 15 and 17 bytes equal to one
// call, with the same iv and num; and back again.
TEST_P(StreamModes, InPiecesAsInOneCall) {
    const StreamRow& r = GetParam();
    const Keyed keyed(*r.cipher, hex(r.key));
    ASSERT_TRUE(keyed.ok);
    const Bytes iv0 = hex("000102030405060708090a0b0c0d0e0f");
    // Six whole blocks and 4 bytes, so the run ends with part of a keystream block unused.
    const Bytes msg = pattern(100, 7);
    // iv, the keystream block and num together are the state of a stream. Each pass below gets its
    // own set, started from the same values.
    Bytes iv1 = iv0, ec1(16, 0), one(msg.size());
    int num1 = 0;
    r.run(keyed, msg.data(), one.data(), msg.size(), iv1.data(), ec1.data(), &num1, false);
    // The first block looks the same in all three modes, which differ only in what they feed the
    // cipher next.
    EXPECT_EQ(to_hex(Bytes(one.begin(), one.begin() + 16)),
              to_hex(xor16(Bytes(msg.begin(), msg.begin() + 16), keyed.e(iv0).data())));
    // num is the position inside the current block: 100 % 16 = 4.
    EXPECT_EQ(num1, static_cast<int>(msg.size() % 16));

    Bytes iv2 = iv0, ec2(16, 0);
    int num2 = 0;
    // The cuts fall at 1, 16, 33, 34, 49, 66 and so on, with one byte left at the end. They cover
    // a stop inside a block, a stop on a boundary and a piece that runs across one. The state is
    // captured by reference, so every piece continues where the last one stopped.
    const Bytes split = in_pieces(msg, {1, 15, 17}, [&](const unsigned char* i, unsigned char* o, size_t n) {
        r.run(keyed, i, o, n, iv2.data(), ec2.data(), &num2, false);
    });
    EXPECT_EQ(split, one);
    // Equal output is not enough: a caller may go on after the split, so the state must match as
    // well.
    EXPECT_EQ(iv2, iv1);
    EXPECT_EQ(num2, num1);

    Bytes iv3 = iv0, ec3(16, 0), back(msg.size());
    int num3 = 0;
    // Starts over from the first IV. The direction matters only to CFB, whose feedback is the
    // ciphertext: its output when encrypting, its input when decrypting.
    r.run(keyed, one.data(), back.data(), one.size(), iv3.data(), ec3.data(), &num3, true);
    EXPECT_EQ(back, msg);
}

INSTANTIATE_TEST_SUITE_P(Modes, StreamModes, testing::ValuesIn(kStreams),
                         [](const testing::TestParamInfo<StreamRow>& i) { return std::string(i.param.name); });

// ---- published mode examples ----

enum class Mode { cbc, cfb, ofb, ctr };

// One file of published examples for one mode, run through the same call shape as the stream rows.
struct ModeSource {
    const char* name;  // cipher, mode and source
    const Cipher* cipher;
    // Only tested for CBC, which gets extra checks on the IV and on decryption in place.
    Mode mode;
    const char* file;
    // The number of records the file must yield, so that an empty or shortened file fails instead
    // of passing with nothing checked.
    size_t count;
    // One call in the direction; CBC reads no ecount or num.
    void (*run)(const Keyed& k, const unsigned char* in, unsigned char* out, size_t len, unsigned char* iv,
                unsigned char* ecount, int* num, bool decrypt);
};

// The stream rows reuse the SM4 adapters above; the CBC rows turn decrypt into their own choice of
// function or flag.
const ModeSource kModeSources[] = {
    // RFC 4196, appendix B: SEED-CBC.
    {"Seed_Rfc4196Cbc", &kSeed, Mode::cbc, "SEED/rfc-4196.txt", 2,
     [](const Keyed& k, const unsigned char* i, unsigned char* o, size_t n, unsigned char* iv, unsigned char*, int*,
        bool decrypt) { SEED_cbc_run(i, o, n, sched_of<SEED_SCHED>(k), iv, decrypt ? 0 : 1); }},
    // The SM4 draft's examples of A.2.2 to A.2.5 through the generic modes.
    {"Sm4_DraftCbc", &kSm4, Mode::cbc, "SM4/draft-ribose-cfrg-sm4-10-cbc.txt", 2,
     [](const Keyed& k, const unsigned char* i, unsigned char* o, size_t n, unsigned char* iv, unsigned char*, int*,
        bool decrypt) {
         // Decryption has its own generic function and needs the inverse block function. It still
         // takes k.enc, because SM4's key setup here is the same for both directions.
         if (decrypt)
             CRYPTO_cbc128_chain_decrypt(i, o, n, &k.enc, iv, tamzel::block_fn<&sm4_decrypt_block>);
         else
             CRYPTO_cbc128_chain_encrypt(i, o, n, &k.enc, iv, kSm4Enc);
     }},
    {"Sm4_DraftCfb", &kSm4, Mode::cfb, "SM4/draft-ribose-cfrg-sm4-10-cfb.txt", 2, sm4_cfb},
    {"Sm4_DraftOfb", &kSm4, Mode::ofb, "SM4/draft-ribose-cfrg-sm4-10-ofb.txt", 2, sm4_ofb},
    {"Sm4_DraftCtr", &kSm4, Mode::ctr, "SM4/draft-ribose-cfrg-sm4-10-ctr.txt", 2, sm4_ctr},
};

void PrintTo(const ModeSource& s, std::ostream* os) { *os << s.name; }

class ModeVectors : public testing::TestWithParam<ModeSource> {};

// Encrypts and decrypts each example in one call. CBC examples also check the IV that is left and
// are decrypted again block by block.
TEST_P(ModeVectors, EncryptAndDecrypt) {
    const ModeSource& src = GetParam();
    const auto cases = tamzel_test::load_vectors(src.file);
    ASSERT_EQ(cases.size(), src.count);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << src.file << " line " << c.line);
        const Keyed keyed(*src.cipher, c.bytes("KEY"));
        ASSERT_TRUE(keyed.ok);
        const Bytes pt = c.bytes("PLAINTEXT"), ct = c.bytes("CIPHERTEXT");
        // iv is a working copy that the run changes. The keystream block starts at zero and is
        // filled only by CTR.
        Bytes iv = c.bytes("IV"), ec(16, 0), out(pt.size()), back(pt.size());
        int num = 0;
        src.run(keyed, pt.data(), out.data(), pt.size(), iv.data(), ec.data(), &num, false);
        EXPECT_EQ(to_hex(out), to_hex(ct));
        if (src.mode == Mode::cbc) {
            // The IV carried on is the last ciphertext block.
            EXPECT_EQ(to_hex(iv), to_hex(Bytes(ct.end() - 16, ct.end())));
        }
        // All three parts of the state go back to the start before the other direction.
        iv = c.bytes("IV"), ec.assign(16, 0), num = 0;
        src.run(keyed, ct.data(), back.data(), ct.size(), iv.data(), ec.data(), &num, true);
        EXPECT_EQ(to_hex(back), to_hex(pt));
        if (src.mode == Mode::cbc) {
            // Decrypted in place, one block per call.
            iv = c.bytes("IV");
            // The IV must link the separate calls, since each sees one block. The null ecount and
            // num are allowed because the CBC rows never read them.
            Bytes buf = ct;
            for (size_t at = 0; at < buf.size(); at += 16)
                src.run(keyed, buf.data() + at, buf.data() + at, 16, iv.data(), nullptr, nullptr, true);
            EXPECT_EQ(to_hex(buf), to_hex(pt));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, ModeVectors, testing::ValuesIn(kModeSources),
                         [](const testing::TestParamInfo<ModeSource>& i) { return std::string(i.param.name); });

}  // namespace
