// The DRBG mechanisms against published vectors and a step-by-step
// reference, and the core's checks, reseed policy and parent chain.
#include <gtest/gtest.h>

#include <cstring>

#include "amiga/standin.h"
#include "drbg_oracle.h"
#include "rand_gen.h"
#include "support/vectors.h"
#include "varnel/provider.h"

namespace {

using tamzel_test::Bytes;
using tamzel_test::cat;
using tamzel_test::CtrOracle;
using tamzel_test::feed;
using tamzel_test::Gen;
using tamzel_test::HashOracle;
using tamzel_test::HmacOracle;
using tamzel_test::hex;
using tamzel_test::kLibProv;
using tamzel_test::kLibRand;
using tamzel_test::raised;

// Byte i is seed + 7i modulo 256, so pattern(3, 1) is 1, 8, 15. Because 7 is odd, no value repeats
// within the first 256 bytes, and a shifted or swapped stretch of input changes the result.
Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

// A CTR-DRBG or HASH-DRBG under a TEST-RAND parent.
struct Chain {
    // Declared before drbg because members are built in this order and destroyed in reverse: drbg
    // is given the address of parent, which must exist first and go last.
    Gen parent{varl_test_rng_functions};
    Gen drbg;
    // A df of -1 leaves the mechanism's own setting alone, while 0 or 1 sets it explicitly.
    Chain(const VARL_DISPATCH_ENTRY* d, const char* key, const char* name, int df = -1) : drbg(d, &parent) {
        // A child may not ask for more strength than its parent reports, so the parent is set to
        // 256, the highest strength these mechanisms reach. The checks are EXPECT because ASSERT
        // returns from the function, which a constructor does not allow.
        EXPECT_EQ(parent.set_uint("strength", 256), 1);
        EXPECT_NE(drbg.ctx(), nullptr);
        EXPECT_EQ(drbg.set_utf8(key, name), 1);
        if (df >= 0) {
            EXPECT_EQ(drbg.set_int("use_derivation_function", df), 1);
        }
    }
};

// ---- published cases ----

struct PublishedCase {
    // The dispatch table of a mechanism with the parameter key and algorithm name that select its
    // primitive. An HMAC entry also needs its "mac" parameter set separately.
    const VARL_DISPATCH_ENTRY* d;
    const char* key;
    const char* name;
};

TEST(DrbgKnownAnswer, AcvpPredictionResistanceCases) {
    auto cases = tamzel_test::load_vectors("DRBG/acvp_ctr_hash_pr.txt");
    ASSERT_EQ(cases.size(), 2u);
    // The order must match the vector file: cases[0] is the CTR case and cases[1] the hash case.
    // The oracle test below relies on the same indexes.
    const PublishedCase kinds[] = {{varl_drbg_ctr_functions, "cipher", "AES-128-CTR"},
                                   {varl_drbg_hash_functions, "digest", "SHA1"}};
    for (size_t i = 0; i < cases.size(); i++) {
        const auto& v = cases[i];
        SCOPED_TRACE(v.section);
        Chain c(kinds[i].d, kinds[i].key, kinds[i].name);
        feed(c.parent, 256, v.bytes("EntropyInput"), v.bytes("Nonce"));
        // Strength 0 makes no particular demand, and the 1 requests prediction resistance, as it
        // does in the generate calls below.
        ASSERT_EQ(c.drbg.instantiate(0, 1, v.bytes("PersonalizationString")), 1);
        Bytes out;
        // The output of the first round is overwritten. The published bits belong to the second
        // generate, so they also prove the state the first one left behind.
        for (int g = 0; g < 2; g++) {
            std::string n = std::to_string(g);
            // With prediction resistance, generate reseeds from the parent before it produces
            // output, so the fresh entropy has to be in place before the call.
            ASSERT_EQ(c.parent.set_octets("test_entropy", v.bytes("EntropyInputPR" + n)), 1);
            // The file gives the length in bits: 512 would mean 64 bytes.
            out = c.drbg.generate(static_cast<size_t>(v.num("ReturnedBitsLen") / 8), 1,
                                  v.bytes("AdditionalInput" + n));
            ASSERT_FALSE(out.empty());
        }
        EXPECT_EQ(tamzel_test::to_hex(out), tamzel_test::to_hex(v.bytes("ReturnedBits")));
    }
}

// The references reproduce the published cases before they judge anything.
TEST(DrbgOracle, ReproducesThePublishedCases) {
    auto cases = tamzel_test::load_vectors("DRBG/acvp_ctr_hash_pr.txt");
    ASSERT_EQ(cases.size(), 2u);
    size_t n = static_cast<size_t>(cases[0].num("ReturnedBitsLen") / 8);
    CtrOracle ctr(16, true);
    ctr.instantiate(cases[0].bytes("EntropyInput"), cases[0].bytes("Nonce"), cases[0].bytes("PersonalizationString"));
    HashOracle hash("SHA1");
    hash.instantiate(cases[1].bytes("EntropyInput"), cases[1].bytes("Nonce"),
                     cases[1].bytes("PersonalizationString"));
    Bytes out_ctr, out_hash;
    for (int g = 0; g < 2; g++) {
        std::string s = std::to_string(g);
        // The oracle has no prediction resistance flag, so the test spells it out as a reseed
        // followed by a generate. The additional input is used up by the reseed, which is why the
        // generate gets none.
        ctr.reseed(cases[0].bytes("EntropyInputPR" + s), cases[0].bytes("AdditionalInput" + s));
        out_ctr = ctr.generate(n, {});
        hash.reseed(cases[1].bytes("EntropyInputPR" + s), cases[1].bytes("AdditionalInput" + s));
        out_hash = hash.generate(n, {});
    }
    EXPECT_EQ(out_ctr, cases[0].bytes("ReturnedBits"));
    EXPECT_EQ(out_hash, cases[1].bytes("ReturnedBits"));
}

// ---- every size against the reference ----

// Instantiate, generate with additional input, reseed with additional input,
// a zero-length generate with additional input, then a plain generate.
template <class Oracle>
void run_against(Chain& c, Oracle& ref, size_t entropy_len, size_t nonce_len, const Bytes& pers, size_t n1,
                 size_t n3, bool default_pers = false) {
    // The inputs have different seeds, so using one in place of another gives a mismatch. An
    // ASSERT that fails in this helper returns from the helper alone, and the caller's loop goes
    // on to its next length.
    Bytes e0 = pattern(entropy_len, 1), nonce = pattern(nonce_len, 2), e1 = pattern(entropy_len, 3);
    // With no derivation function, additional input may not exceed the seed length, which is 32
    // bytes for AES-128. The lengths 19, 7 and 30 all stay below that, so the same three inputs
    // serve both modes.
    Bytes a1 = pattern(19, 4), a2 = pattern(7, 5), a3 = pattern(30, 6);
    feed(c.parent, 256, e0, nonce);
    if (default_pers) {
        ASSERT_EQ(c.drbg.instantiate(), 1);
        // The default personalization string includes its terminating zero: 27 characters and the
        // zero make 28 bytes. Using sizeof - 1 here would make the reference diverge from the
        // first generate on.
        static const char kPers[] = "Varnel NIST SP 800-90A DRBG";
        ref.instantiate(e0, nonce, Bytes(kPers, kPers + sizeof(kPers)));
    } else {
        ASSERT_EQ(c.drbg.instantiate(0, 0, pers, nullptr, false), 1);
        ref.instantiate(e0, nonce, pers);
    }
    EXPECT_EQ(c.drbg.generate(n1, 0, a1), ref.generate(n1, a1));
    // Replaces e0 in the parent, so that the reseed draws the same new entropy the reference is
    // given.
    ASSERT_EQ(c.parent.set_octets("test_entropy", e1), 1);
    ASSERT_EQ(c.drbg.reseed(0, {}, a2), 1);
    ref.reseed(e1, a2);
    // A zero-length request still gets a valid pointer, and a C++ array cannot have zero elements,
    // so it has one byte that is not examined.
    unsigned char none[1];
    ASSERT_EQ(c.drbg.generate(none, 0, 0, 0, a3), 1);
    ref.generate(0, a3);
    // The reseed and the zero-length generate show no output of their own. A wrong state update in
    // either one appears here as different bytes.
    EXPECT_EQ(c.drbg.generate(n3), ref.generate(n3, {}));
}

struct CtrCase {
    // The name picks the cipher under test, while keylen, in bytes, configures the oracle. The two
    // must agree, as in AES-192 with 24.
    const char* cipher;
    size_t keylen;
    int df;
};

class CtrAgainstOracle : public ::testing::TestWithParam<CtrCase> {};

TEST_P(CtrAgainstOracle, MatchesAtEveryLength) {
    const CtrCase& k = GetParam();
    // Lengths around the 16-byte AES block: a partial block, exactly one, one byte over, four
    // blocks, and 1000, which is 62 blocks and 8 bytes. The last generate asks for n + 5, so it
    // ends at a different offset in a block.
    for (size_t n : {size_t{1}, size_t{16}, size_t{17}, size_t{64}, size_t{1000}}) {
        SCOPED_TRACE(n);
        Chain c(varl_drbg_ctr_functions, "cipher", k.cipher, k.df);
        CtrOracle ref(k.keylen, k.df != 0);
        // Seed length is the key plus one 16-byte block: 32, 40 and 48 bytes for the three key
        // sizes.
        size_t seedlen = k.keylen + 16;
        // Without the derivation function the entropy is exactly the seed
        // length and no nonce is taken; additional input is cut at it.
        if (k.df)
            run_against(c, ref, 40, 12, pattern(21, 9), n, n + 5);
        else
            run_against(c, ref, seedlen, 0, pattern(seedlen - 3, 9), n, n + 5);
    }
    // One more run with the default personalization string. The empty pers argument is ignored
    // there because default_pers is true. Without the derivation function the entropy again has to
    // be exactly the key length plus 16.
    Chain c(varl_drbg_ctr_functions, "cipher", k.cipher, k.df);
    CtrOracle ref(k.keylen, k.df != 0);
    run_against(c, ref, k.df ? 32 : k.keylen + 16, k.df ? 16 : 0, {}, 48, 48, true);
}

INSTANTIATE_TEST_SUITE_P(Ciphers, CtrAgainstOracle,
                         ::testing::Values(CtrCase{"AES-128-CTR", 16, 1}, CtrCase{"AES-192-CTR", 24, 1},
                                           CtrCase{"AES-256-CTR", 32, 1}, CtrCase{"AES-128-CTR", 16, 0},
                                           CtrCase{"AES-192-CTR", 24, 0}, CtrCase{"AES-256-CTR", 32, 0}),
                         [](const auto& info) {
                             // Takes the key size out of the name: "AES-128-CTR" gives "128". The
                             // suffix is needed because each cipher occurs twice and test names
                             // must be unique.
                             std::string s = std::string(info.param.cipher).substr(4, 3);
                             return s + (info.param.df ? "_df" : "_nodf");
                         });

class HashAgainstOracle : public ::testing::TestWithParam<const char*> {};

TEST_P(HashAgainstOracle, MatchesAtEveryLength) {
    // 20 and 64 bytes are the output sizes of SHA-1 and SHA-512, and 65 is one byte past the
    // latter. 1000 bytes is exactly 50 SHA-1 outputs, but 31 SHA-256 outputs and 8 bytes.
    for (size_t n : {size_t{1}, size_t{20}, size_t{64}, size_t{65}, size_t{1000}}) {
        SCOPED_TRACE(n);
        Chain c(varl_drbg_hash_functions, "digest", GetParam());
        HashOracle ref(GetParam());
        run_against(c, ref, 37, 13, pattern(11, 9), n, n + 3);
    }
    // Repeats the sequence with the default personalization string, where the empty argument goes
    // unused. 70 bytes again ends inside an output block for these digests.
    Chain c(varl_drbg_hash_functions, "digest", GetParam());
    HashOracle ref(GetParam());
    run_against(c, ref, 32, 16, {}, 70, 70, true);
}

INSTANTIATE_TEST_SUITE_P(Digests, HashAgainstOracle,
                         ::testing::Values("SHA1", "SHA2-224", "SHA2-256", "SHA2-384", "SHA2-512", "SHA2-512/256"),
                         [](const auto& info) {
                             std::string s = info.param;
                             // Test names may hold only letters, digits and underscores, so
                             // "SHA2-512/256" becomes "SHA2_512_256".
                             for (char& ch : s)
                                 if (ch == '-' || ch == '/') ch = '_';
                             return s;
                         });

// An HMAC-DRBG over the digest, under a TEST-RAND parent.
struct HmacChain : Chain {
    // Deriving from Chain lets run_against take it unchanged. The base has set the digest before
    // the MAC is known and the body sets it again afterwards, so the mechanism must accept the
    // digest on both sides of the MAC.
    explicit HmacChain(const char* digest) : Chain(varl_drbg_hmac_functions, "digest", digest) {
        EXPECT_EQ(drbg.set_utf8("mac", "HMAC"), 1);
        EXPECT_EQ(drbg.set_utf8("digest", digest), 1);
    }
};

TEST(DrbgKnownAnswer, CavpHmacSha256Cases) {
    auto cases = tamzel_test::load_vectors("DRBG/hmac_drbg_sha256.txt");
    ASSERT_EQ(cases.size(), 30u);
    // One reference serves all 30 cases, so its instantiate has to replace the whole state left by
    // the case before.
    HmacOracle ref("SHA2-256");
    for (const auto& v : cases) {
        SCOPED_TRACE(v.str("COUNT"));
        HmacChain c("SHA2-256");
        feed(c.parent, 256, v.bytes("EntropyInput"), v.bytes("Nonce"));
        ASSERT_EQ(c.drbg.instantiate(0, 0, v.bytes("PersonalizationString"), nullptr, false), 1);
        // The published bits are those of the second generate. The first output is checked just
        // for its size, so a refused call stops the case here instead of showing up as a mismatch
        // later.
        ASSERT_EQ(c.drbg.generate(128, 0, v.bytes("AdditionalInput0")).size(), 128u);
        EXPECT_EQ(c.drbg.generate(128, 0, v.bytes("AdditionalInput1")), v.bytes("ReturnedBits"));
        // The reference agrees before it judges the other digests.
        ref.instantiate(v.bytes("EntropyInput"), v.bytes("Nonce"), v.bytes("PersonalizationString"));
        ref.generate(128, v.bytes("AdditionalInput0"));
        EXPECT_EQ(ref.generate(128, v.bytes("AdditionalInput1")), v.bytes("ReturnedBits"));
    }
}

class HmacAgainstOracle : public ::testing::TestWithParam<const char*> {};

TEST_P(HmacAgainstOracle, MatchesAtEveryLength) {
    // 65 bytes takes four HMAC outputs with SHA-1 (3 x 20 is 60), three with SHA-256 and two with
    // SHA-512, so the chaining between outputs is compared as well as a cut last one.
    for (size_t n : {size_t{1}, size_t{20}, size_t{64}, size_t{65}, size_t{1000}}) {
        SCOPED_TRACE(n);
        HmacChain c(GetParam());
        HmacOracle ref(GetParam());
        run_against(c, ref, 37, 13, pattern(11, 9), n, n + 3);
    }
    // The default personalization string is covered once for each digest, with 32 bytes of entropy
    // and a 16-byte nonce.
    HmacChain c(GetParam());
    HmacOracle ref(GetParam());
    run_against(c, ref, 32, 16, {}, 70, 70, true);
}

INSTANTIATE_TEST_SUITE_P(Digests, HmacAgainstOracle,
                         ::testing::Values("SHA1", "SHA2-224", "SHA2-256", "SHA2-384", "SHA2-512"),
                         [](const auto& info) {
                             std::string s = info.param;
                             for (char& ch : s)
                                 if (ch == '-' || ch == '/') ch = '_';
                             return s;
                         });

TEST(HmacDrbg, StrengthFollowsTheDigestAndNeedsBoth) {
    HmacChain sha256("SHA2-256");
    EXPECT_EQ(sha256.drbg.get_uint("strength"), 256u);
    // The minimum entropy is the strength in bytes, 256 / 8 = 32, and the minimum nonce is half of
    // that.
    EXPECT_EQ(sha256.drbg.get_size("min_entropylen"), 32u);
    EXPECT_EQ(sha256.drbg.get_size("min_noncelen"), 16u);
    char name[16] = {};
    VARL_PARAM p[] = {VARL_PARAM_make_utf8_string("mac", name, sizeof(name)), VARL_PARAM_make_terminator()};
    ASSERT_EQ(sha256.drbg.get(p), 1);
    EXPECT_STREQ(name, "HMAC");
    HmacChain sha1("SHA1");
    // SHA-1 outputs 160 bits, yet the reported strength is 128.
    EXPECT_EQ(sha1.drbg.get_uint("strength"), 128u);
    // A MAC without a digest leaves the strength at 0: no instantiation.
    Gen macless(varl_drbg_hmac_functions);
    ASSERT_EQ(macless.set_utf8("mac", "HMAC"), 1);
    EXPECT_EQ(macless.get_uint("strength"), 0u);
    EXPECT_EQ(macless.instantiate(), 0);
    Gen xof(varl_drbg_hmac_functions);
    EXPECT_EQ(xof.set_utf8("digest", "SHAKE256"), 0);
    // SHAKE256 has no fixed output size and is refused with the same code the hash mechanism gives
    // in its own test.
    EXPECT_TRUE(raised(kLibProv, 183));
    Gen unknown(varl_drbg_hmac_functions);
    EXPECT_EQ(unknown.set_utf8("mac", "NO-SUCH-MAC"), 0);
    // The refused instantiate and the unknown MAC can leave records that nothing above checked.
    // They are dropped so that they do not reach a later test.
    ERR_empty_queue();
}

// A MAC of the test's own, offered by a provider beside the built-in ones.
void* fm_new(void*) { return new int(0); }
// Must delete the same type fm_new allocated. The int carries no state and only gives each context
// an address of its own.
void fm_free(void* c) { delete static_cast<int*>(c); }
// The fake reports success without computing anything, which is enough because the mechanism is
// expected to refuse it.
int fm_init(void*, const unsigned char*, size_t, const VARL_PARAM*) { return 1; }
int fm_update(void*, const unsigned char*, size_t) { return 1; }
int fm_final(void*, unsigned char*, size_t* outl, size_t) {
    *outl = 0;
    return 1;
}
// Dispatch tables store functions of different signatures as one generic pointer type. A caller
// has to cast an entry back to its real signature before calling it, so the number beside it must
// match the function.
#define FN(f) reinterpret_cast<void (*)(void)>(&f)
const VARL_DISPATCH_ENTRY kFakeMac[] = {{1, FN(fm_new)},    {3, FN(fm_free)},  {4, FN(fm_init)},
                                        {5, FN(fm_update)}, {6, FN(fm_final)}, {0, nullptr}};
const VARL_ALGORITHM_ROW kFakeMacRows[] = {{"FAKE-MAC", "provider=mp", kFakeMac, nullptr},
                                           {nullptr, nullptr, nullptr, nullptr}};
// Returns the rows for MAC requests and null for other operations, so the provider adds this one
// algorithm and cannot affect digest or cipher fetches.
const VARL_ALGORITHM_ROW* mp_query(void*, int op, int* no_cache) {
    *no_cache = 0;
    return op == VARL_OP_MAC ? kFakeMacRows : nullptr;
}
const VARL_DISPATCH_ENTRY kMpDispatch[] = {{VARL_FUNC_PROVIDER_QUERY_OPERATION, FN(mp_query)}, {0, nullptr}};
#undef FN
// A null provider context is enough because mp_query and fm_new ignore the one they are passed.
int mp_entry(const VARL_CORE_HANDLE*, const VARL_DISPATCH_ENTRY*, const VARL_DISPATCH_ENTRY** out, void** provctx) {
    *out = kMpDispatch;
    *provctx = nullptr;
    return 1;
}

// The mechanism's arithmetic is HMAC's: another MAC is refused.
TEST(HmacDrbg, AcceptsOnlyHmac) {
    // The entry point has to be registered under "mp" before a provider of that name can be
    // opened.
    ASSERT_EQ(VARL_PROVIDER_add_builtin(nullptr, "mp", &mp_entry), 1);
    VARL_PROVIDER* mp = VARL_PROVIDER_open_ex(nullptr, "mp", 1);
    ASSERT_NE(mp, nullptr);
    Gen d(varl_drbg_hmac_functions);
    ASSERT_EQ(d.set_utf8("digest", "SHA2-256"), 1);
    // The provider is open and offers this name, so the refusal tests what the MAC is, unlike the
    // lookup of a name that does not exist in the test above.
    EXPECT_EQ(d.set_utf8("mac", "FAKE-MAC"), 0);
    EXPECT_TRUE(raised(kLibProv, 151));
    // The digest alone gives no strength. After the refusal, setting HMAC is enough to reach 256,
    // which shows that the digest set earlier was kept.
    EXPECT_EQ(d.get_uint("strength"), 0u);
    EXPECT_EQ(d.set_utf8("mac", "HMAC"), 1);
    EXPECT_EQ(d.get_uint("strength"), 256u);
    VARL_PROVIDER_close(mp);
}

// ---- mechanism parameters ----

TEST(CtrDrbg, LimitsFollowTheCipherAndDerivationFunction) {
    // No df argument is passed, so these limits are the defaults. The nonce minimum of 16 shows
    // that the derivation function is on.
    Chain c(varl_drbg_ctr_functions, "cipher", "AES-256-CTR");
    EXPECT_EQ(c.drbg.get_uint("strength"), 256u);
    EXPECT_EQ(c.drbg.get_size("min_entropylen"), 32u);
    EXPECT_EQ(c.drbg.get_size("min_noncelen"), 16u);
    EXPECT_EQ(c.drbg.get_size("max_request"), 65536u);
    // The lower-case name checks that the lookup ignores case; the name read back further down is
    // the canonical "AES-128-CTR".
    Chain plain(varl_drbg_ctr_functions, "cipher", "aes-128-ctr", 0);
    EXPECT_EQ(plain.drbg.get_uint("strength"), 128u);
    // Without the derivation function the input is used as the seed directly, so minimum and
    // maximum are both 16 + 16 = 32 bytes, and there is no room for a nonce.
    EXPECT_EQ(plain.drbg.get_size("min_entropylen"), 32u);
    EXPECT_EQ(plain.drbg.get_size("max_entropylen"), 32u);
    EXPECT_EQ(plain.drbg.get_size("max_perslen"), 32u);
    EXPECT_EQ(plain.drbg.get_size("max_noncelen"), 0u);
    char name[32] = {};
    VARL_PARAM p[] = {VARL_PARAM_make_utf8_string("cipher", name, sizeof(name)), VARL_PARAM_make_terminator()};
    ASSERT_EQ(plain.drbg.get(p), 1);
    EXPECT_STREQ(name, "AES-128-CTR");
}

TEST(CtrDrbg, RefusesOtherModesAndUnknownCiphers) {
    Gen d(varl_drbg_ctr_functions);
    EXPECT_EQ(d.set_utf8("cipher", "AES-128-CBC"), 0);
    EXPECT_TRUE(raised(kLibProv, 206));
    // This name does end in the right mode, so it is refused with a different code from the CBC
    // cipher.
    EXPECT_EQ(d.set_utf8("cipher", "CTR"), 0);
    EXPECT_TRUE(raised(kLibProv, 207));
    // Two characters are fewer than the mode suffix has, so a check that looks at the end of the
    // name must not read before its start.
    EXPECT_EQ(d.set_utf8("cipher", "AE"), 0);
    // Without a cipher the strength is 0 and instantiation is refused.
    EXPECT_EQ(d.get_uint("strength"), 0u);
    EXPECT_EQ(d.instantiate(), 0);
    ERR_empty_queue();
}

TEST(HashDrbg, StrengthAndLengthsFollowTheDigest) {
    // The strength does not simply equal the digest size: SHA-1 with 160 bits counts as 128,
    // SHA2-224 as 192, and SHA2-512 stops at 256. The minimum entropy is that number in bytes, so
    // 192 gives 24, and the nonce minimum is 12.
    const struct {
        const char* digest;
        unsigned strength;
        size_t min_entropy;
    } cases[] = {{"SHA2-256", 256, 32}, {"SHA1", 128, 16}, {"SHA2-512", 256, 32}, {"SHA2-224", 192, 24}};
    for (const auto& k : cases) {
        Chain c(varl_drbg_hash_functions, "digest", k.digest);
        EXPECT_EQ(c.drbg.get_uint("strength"), k.strength) << k.digest;
        EXPECT_EQ(c.drbg.get_size("min_entropylen"), k.min_entropy) << k.digest;
        EXPECT_EQ(c.drbg.get_size("min_noncelen"), k.min_entropy / 2) << k.digest;
    }
    Gen d(varl_drbg_hash_functions);
    EXPECT_EQ(d.set_utf8("digest", "SHAKE256"), 0);
    EXPECT_TRUE(raised(kLibProv, 183));
}

// ---- the core ----

TEST(DrbgCore, FirstGenerateInstantiatesAndTooLargeRequestChangesNothing) {
    Chain c(varl_drbg_ctr_functions, "cipher", "AES-128-CTR");
    feed(c.parent, 256, pattern(32, 1), pattern(8, 2));
    // State 0 is not instantiated, 1 is ready and 2 is the error state; the tests below use the
    // same numbers.
    EXPECT_EQ(c.drbg.state(), 0);
    EXPECT_EQ(c.drbg.generate(16).size(), 16u);
    EXPECT_EQ(c.drbg.state(), 1);
    unsigned counter = c.drbg.get_uint("reseed_counter");
    // One byte over the max_request of 65536. The unchanged counter shows that the request is
    // turned down before any reseed, and the last line shows that the limit itself is allowed.
    Bytes big(65537);
    EXPECT_EQ(c.drbg.generate(big.data(), big.size()), 0);
    EXPECT_TRUE(raised(kLibProv, 196));
    EXPECT_EQ(c.drbg.state(), 1);
    EXPECT_EQ(c.drbg.get_uint("reseed_counter"), counter);
    EXPECT_EQ(c.drbg.generate(big.data(), 65536), 1);
}

TEST(DrbgCore, RefusalsBeforeSeedingKeepTheState) {
    Chain c(varl_drbg_ctr_functions, "cipher", "AES-128-CTR", 0);
    feed(c.parent, 256, pattern(32, 1), {});
    // Without the derivation function AES-128 takes at most 32 bytes of personalization, and this
    // is 33. State 0 afterwards means that the refusal is not treated as a seeding failure.
    EXPECT_EQ(c.drbg.instantiate(0, 0, pattern(33, 1)), 0);
    EXPECT_TRUE(raised(kLibProv, 195));
    EXPECT_EQ(c.drbg.state(), 0);
    // AES-128 offers a strength of 128, so a request for 256 is refused.
    EXPECT_EQ(c.drbg.instantiate(256), 0);
    EXPECT_TRUE(raised(kLibProv, 181));
    ASSERT_EQ(c.drbg.instantiate(), 1);
    // An instantiated generator has to be uninstantiated before it can be instantiated again.
    EXPECT_EQ(c.drbg.instantiate(), 0);
    EXPECT_TRUE(raised(kLibProv, 185));
    Bytes out(8);
    // 33 bytes of additional input is one over the same limit of 32. The generator stays ready,
    // and out is not to be used.
    EXPECT_EQ(c.drbg.generate(out.data(), 8, 0, 0, pattern(33, 2)), 0);
    EXPECT_TRUE(raised(kLibProv, 184));
    EXPECT_EQ(c.drbg.state(), 1);
}

TEST(DrbgCore, ReseedsAfterTheRequestCount) {
    Chain c(varl_drbg_ctr_functions, "cipher", "AES-128-CTR");
    feed(c.parent, 256, pattern(32, 1), pattern(8, 2));
    ASSERT_EQ(c.drbg.instantiate(), 1);
    unsigned start = c.drbg.get_uint("reseed_counter");
    // The limit counts generates since the last seeding, and the default is 256: 255 calls leave
    // the counter alone and the next one reseeds before producing output.
    for (int i = 0; i < 255; i++) ASSERT_EQ(c.drbg.generate(4).size(), 4u);
    EXPECT_EQ(c.drbg.get_uint("reseed_counter"), start);
    c.drbg.generate(4);  // the 256th after seeding
    EXPECT_EQ(c.drbg.get_uint("reseed_counter"), start + 1);
    // With a limit of 1 every generate reseeds, so the two calls below add 2 and bring the counter
    // to start + 3.
    ASSERT_EQ(c.drbg.set_uint("reseed_requests", 1), 1);
    c.drbg.generate(4);
    c.drbg.generate(4);
    EXPECT_EQ(c.drbg.get_uint("reseed_counter"), start + 3);
    // 0 turns the request limit off. The 300 calls are more than the default of 256, so a limit
    // still in force would show in the counter.
    ASSERT_EQ(c.drbg.set_uint("reseed_requests", 0), 1);
    for (int i = 0; i < 300; i++) c.drbg.generate(1);
    EXPECT_EQ(c.drbg.get_uint("reseed_counter"), start + 3);
}

TEST(DrbgCore, ReseedsAfterTheTimeIntervalAndWhenTheClockGoesBack) {
    constexpr amiga::ULONG kT = 1500000000;
    // The clock is frozen before the generator exists, so the seeding time recorded by instantiate
    // is exactly kT.
    amiga::standin::freeze_clock(kT, 0);
    Chain c(varl_drbg_hash_functions, "digest", "SHA2-256");
    feed(c.parent, 256, pattern(48, 1), pattern(16, 2));
    time_t interval = 60;
    VARL_PARAM p[] = {VARL_PARAM_make_time("reseed_time_interval", &interval), VARL_PARAM_make_terminator()};
    ASSERT_EQ(c.drbg.set(p), 1);
    ASSERT_EQ(c.drbg.instantiate(), 1);
    int32_t seeded = 0;
    VARL_PARAM t[] = {VARL_PARAM_make_int32("reseed_time", &seeded), VARL_PARAM_make_terminator()};
    ASSERT_EQ(c.drbg.get(t), 1);
    unsigned start = c.drbg.get_uint("reseed_counter");
    // 59 seconds have passed, one short of the interval. At 60 the elapsed time equals the
    // interval and the generate reseeds, so the comparison includes the limit.
    amiga::standin::freeze_clock(kT + 59, 0);
    c.drbg.generate(4);
    EXPECT_EQ(c.drbg.get_uint("reseed_counter"), start);
    amiga::standin::freeze_clock(kT + 60, 0);
    c.drbg.generate(4);
    EXPECT_EQ(c.drbg.get_uint("reseed_counter"), start + 1);
    int32_t reseeded = 0;
    VARL_PARAM t2[] = {VARL_PARAM_make_int32("reseed_time", &reseeded), VARL_PARAM_make_terminator()};
    ASSERT_EQ(c.drbg.get(t2), 1);
    // Compared as a difference, so the test does not depend on the epoch from which reseed_time
    // counts.
    EXPECT_EQ(reseeded, seeded + 60);
    // An hour before the seeding the elapsed time is negative. The generator reseeds instead of
    // waiting for the clock to catch up.
    amiga::standin::freeze_clock(kT - 3600, 0);
    c.drbg.generate(4);
    EXPECT_EQ(c.drbg.get_uint("reseed_counter"), start + 2);
    amiga::standin::thaw_clock();
}

// A parent of each mechanism (each read through its table's typed entry):
// the child reseeds at its first generate, and again only after the parent
// reseeded.
TEST(DrbgCore, AParentsReseedReachesItsChild) {
    const struct {
        const VARL_DISPATCH_ENTRY* d;
        const char* key;
        const char* name;
    } parents[] = {{varl_drbg_ctr_functions, "cipher", "AES-256-CTR"},
                   {varl_drbg_hash_functions, "digest", "SHA2-256"},
                   {varl_drbg_hmac_functions, "digest", "SHA2-256"}};
    for (const auto& pk : parents) {
        SCOPED_TRACE(pk.name);
        Gen seed(varl_test_rng_functions);
        feed(seed, 256, pattern(64, 1), pattern(16, 2));
        Gen parent(pk.d, &seed);
        // The key and name below set only the digest, and an HMAC generator without its MAC has
        // strength 0 and would refuse to instantiate.
        if (pk.d == varl_drbg_hmac_functions) {
            ASSERT_EQ(parent.set_utf8("mac", "HMAC"), 1);
        }
        ASSERT_EQ(parent.set_utf8(pk.key, pk.name), 1);
        ASSERT_EQ(parent.instantiate(), 1);
        Gen child(varl_drbg_hash_functions, &parent);
        ASSERT_EQ(child.set_utf8("digest", "SHA2-256"), 1);
        ASSERT_EQ(child.instantiate(), 1);
        unsigned c0 = child.get_uint("reseed_counter");
        child.generate(8);  // the parent's count was never read: reseed
        EXPECT_EQ(child.get_uint("reseed_counter"), c0 + 1);
        // The child's draw made the parent generate but not reseed, so the parent's count is
        // unchanged and the child keeps its seed.
        child.generate(8);
        EXPECT_EQ(child.get_uint("reseed_counter"), c0 + 1);
        ASSERT_EQ(parent.reseed(0, {}, {}), 1);
        // The child has no notification to act on: it compares the parent's count when it
        // generates, so the parent's reseed takes effect here. The generate after it shows that
        // one parent reseed causes one child reseed.
        child.generate(8);
        EXPECT_EQ(child.get_uint("reseed_counter"), c0 + 2);
        child.generate(8);
        EXPECT_EQ(child.get_uint("reseed_counter"), c0 + 2);
    }
}

TEST(DrbgCore, ErrorStateAndRecovery) {
    Chain c(varl_drbg_ctr_functions, "cipher", "AES-128-CTR");
    feed(c.parent, 256, pattern(4, 1), pattern(8, 2));  // too little entropy
    EXPECT_EQ(c.drbg.instantiate(), 0);
    EXPECT_TRUE(raised(kLibProv, 189));
    EXPECT_EQ(c.drbg.state(), 2);
    Bytes out(16);
    EXPECT_EQ(c.drbg.generate(out.data(), 16), 0);  // retried, still starved
    EXPECT_TRUE(raised(kLibProv, 192));
    EXPECT_EQ(c.drbg.state(), 2);
    // With enough entropy available, the next generate seeds the generator again and returns
    // output in the same call, without an explicit uninstantiate.
    ASSERT_EQ(c.parent.set_octets("test_entropy", pattern(32, 3)), 1);
    EXPECT_EQ(c.drbg.generate(out.data(), 16), 1);
    EXPECT_EQ(c.drbg.state(), 1);
    // Caller entropy of a bad length puts it in the error state.
    EXPECT_EQ(c.drbg.reseed(0, pattern(3, 1), {}), 0);
    EXPECT_TRUE(raised(kLibRand, 124));
    EXPECT_EQ(c.drbg.state(), 2);
    // Recovery works again because the parent still holds the 32 bytes set above.
    EXPECT_EQ(c.drbg.generate(out.data(), 16), 1);
    EXPECT_EQ(c.drbg.state(), 1);
}

TEST(DrbgCore, UninstantiateWipesTheWorkingState) {
    const PublishedCase kinds[] = {{varl_drbg_ctr_functions, "cipher", "AES-192-CTR"},
                                   {varl_drbg_hash_functions, "digest", "SHA2-384"},
                                   {varl_drbg_hmac_functions, "digest", "SHA2-512"}};
    for (const auto& k : kinds) {
        Chain c(k.d, k.key, k.name);
        if (k.d == varl_drbg_hmac_functions) {
            ASSERT_EQ(c.drbg.set_utf8("mac", "HMAC"), 1);
        }
        feed(c.parent, 256, pattern(48, 1), pattern(16, 2));
        ASSERT_EQ(c.drbg.instantiate(), 1);
        // Checked while seeded as well, since a zeroized that always returned 1 would make the
        // check after uninstantiate worthless.
        EXPECT_EQ(c.drbg.zeroized(), 0);
        ASSERT_EQ(c.drbg.uninstantiate(), 1);
        EXPECT_EQ(c.drbg.zeroized(), 1);
        EXPECT_EQ(c.drbg.state(), 0);
    }
}

TEST(DrbgCore, SeedForAChildTakesTheMinimumForNoEntropy) {
    Chain c(varl_drbg_ctr_functions, "cipher", "AES-256-CTR");
    feed(c.parent, 256, pattern(48, 1), pattern(16, 2));
    ASSERT_EQ(c.drbg.instantiate(), 1);
    unsigned char* seed = nullptr;
    // The arguments after the pointer are the entropy in bits, then the least and greatest length
    // in bytes. An entropy of -1 gives the minimum, 20.
    EXPECT_EQ(c.drbg.get_seed(&seed, -1, 20, 100), 20u);
    ASSERT_NE(seed, nullptr);
    // The buffer belongs to the generator's side and goes back through clear_seed with the length
    // that get_seed returned.
    c.drbg.clear_seed(seed, 20);
    // 256 bits is 32 bytes, which lies between the minimum of 16 and the maximum of 100 and is
    // returned as it is.
    EXPECT_EQ(c.drbg.get_seed(&seed, 256, 16, 100), 32u);
    c.drbg.clear_seed(seed, 32);
    // 512 bits would be 64 bytes, so the maximum of 40 cuts it.
    EXPECT_EQ(c.drbg.get_seed(&seed, 512, 16, 40), 40u);
    c.drbg.clear_seed(seed, 40);
}

// Without a parent the entropy and the nonce come from the core's seeding
// functions, that is from the system.
TEST(DrbgCore, WithoutAParentSeedsFromTheCore) {
    Bytes outs[2];
    for (Bytes& out : outs) {
        Gen d(varl_drbg_ctr_functions);
        ASSERT_EQ(d.set_utf8("cipher", "AES-256-CTR"), 1);
        ASSERT_EQ(d.instantiate(256), 1);
        out = d.generate(32);
        EXPECT_EQ(d.get_uint("reseed_counter"), 2u);
    }
    EXPECT_EQ(outs[0].size(), 32u);
    // Two generators with the same settings must differ because their seeds do; 32 equal bytes by
    // chance are not a practical concern.
    EXPECT_NE(outs[0], outs[1]);
}

// A parent written here that records what the child asks of it.
struct FakeParent {
    // The strength and reseed_counter are what the fake reports to the child. The fields below
    // record the child's last request, count calls and hold the seed handed out.
    unsigned strength = 256;
    unsigned reseed_counter = 5;
    int entropy = 0;
    size_t min_len = 0, max_len = 0;
    // -1 is a value the child does not pass, so a test can tell "not asked" from a request without
    // prediction resistance.
    int pr = -1;
    size_t adin_len = 0;
    uint32_t adin = 0;
    int cleared = 0;
    int locks = 0, unlocks = 0;
    Bytes seed;
};

// Answers whichever of the two parameters the caller asked for and leaves others untouched. Values
// are read from the fields at call time, so a test can change them between generates.
int fake_get_ctx(void* p, VARL_PARAM* params) {
    auto* f = static_cast<FakeParent*>(p);
    if (VARL_PARAM* q = VARL_PARAM_find(params, "strength")) VARL_PARAM_write_uint(q, f->strength);
    if (VARL_PARAM* q = VARL_PARAM_find(params, "reseed_counter")) VARL_PARAM_write_uint(q, f->reseed_counter);
    return 1;
}
size_t fake_get_seed(void* p, unsigned char** out, int entropy, size_t min_len, size_t max_len, int pr,
                     const unsigned char* adin, size_t adin_len) {
    auto* f = static_cast<FakeParent*>(p);
    f->entropy = entropy;
    f->min_len = min_len;
    f->max_len = max_len;
    f->pr = pr;
    f->adin_len = adin_len;
    // Reads four bytes as a big-endian number: 12 34 56 78 in hex becomes 0x12345678. Other
    // lengths leave adin as it was, and a null pointer with length 0 is not read.
    if (adin_len == 4)
        f->adin = static_cast<uint32_t>(adin[0]) << 24 | static_cast<uint32_t>(adin[1]) << 16 |
                  static_cast<uint32_t>(adin[2]) << 8 | adin[3];
    // The seed is kept in the parent, so the pointer handed out stays valid after this function
    // returns, until the next request replaces it.
    f->seed = pattern(min_len, 7);
    *out = f->seed.data();
    return min_len;
}
// Just counts the call: the bytes stay owned by the seed field, and freeing them here would
// release them twice.
void fake_clear_seed(void* p, unsigned char*, size_t) { static_cast<FakeParent*>(p)->cleared++; }
int fake_lock(void* p) {
    static_cast<FakeParent*>(p)->locks++;
    return 1;
}
void fake_unlock(void* p) { static_cast<FakeParent*>(p)->unlocks++; }

// Has no typed counter entry and no nonce entry, which is what sends the child through the
// parameter path and makes it draw its nonce as part of the seed.
const VARL_DISPATCH_ENTRY kFakeParent[] = {
    {VARL_FUNC_RAND_GET_CTX_PARAMS, reinterpret_cast<void (*)(void)>(&fake_get_ctx)},
    {VARL_FUNC_RAND_GET_SEED, reinterpret_cast<void (*)(void)>(&fake_get_seed)},
    {VARL_FUNC_RAND_CLEAR_SEED, reinterpret_cast<void (*)(void)>(&fake_clear_seed)},
    {VARL_FUNC_RAND_LOCK, reinterpret_cast<void (*)(void)>(&fake_lock)},
    {VARL_FUNC_RAND_UNLOCK, reinterpret_cast<void (*)(void)>(&fake_unlock)},
    {0, nullptr},
};
// Offers a seed but no way to read parameters, so a child cannot learn the parent's strength and
// its creation fails.
const VARL_DISPATCH_ENTRY kMuteParent[] = {
    {VARL_FUNC_RAND_GET_SEED, reinterpret_cast<void (*)(void)>(&fake_get_seed)},
    {0, nullptr},
};

// A parent without the typed entry is read through its parameters, under
// its lock: a change of its counter makes the child reseed once.
TEST(DrbgCore, AParentsCounterIsReadThroughItsParametersWithoutTheTypedEntry) {
    FakeParent fp;
    Gen child(varl_drbg_ctr_functions, &fp, kFakeParent);
    ASSERT_EQ(child.set_utf8("cipher", "AES-256-CTR"), 1);
    ASSERT_EQ(child.instantiate(), 1);
    const unsigned c0 = child.get_uint("reseed_counter");
    EXPECT_EQ(child.generate(8).size(), 8u);  // the parent's count was never read: reseed
    EXPECT_EQ(child.get_uint("reseed_counter"), c0 + 1);
    EXPECT_EQ(child.generate(8).size(), 8u);
    EXPECT_EQ(child.get_uint("reseed_counter"), c0 + 1);
    // Goes from 5 to 6. The child tests for a change against the value it last saw, so one step is
    // enough.
    fp.reseed_counter++;
    EXPECT_EQ(child.generate(8).size(), 8u);
    EXPECT_EQ(child.get_uint("reseed_counter"), c0 + 2);
    EXPECT_EQ(child.generate(8).size(), 8u);
    EXPECT_EQ(child.get_uint("reseed_counter"), c0 + 2);
    // Each lock taken while reading the parent must be released, on the paths without a reseed
    // too.
    EXPECT_EQ(fp.locks, fp.unlocks);
}

TEST(DrbgCore, AChildOfANonceLessParentFoldsItsNonceIntoTheSeed) {
    FakeParent fp;
    Gen child(varl_drbg_ctr_functions, &fp, kFakeParent);
    ASSERT_EQ(child.set_utf8("cipher", "AES-256-CTR"), 1);
    ASSERT_EQ(child.instantiate(0, 1), 1);
    // For AES-256 with the derivation function the minimum entropy is 32 bytes and the minimum
    // nonce 16. Both are requested as one seed of 48, while the entropy asked for stays at 256
    // bits.
    EXPECT_EQ(fp.min_len, 48u);
    EXPECT_EQ(fp.entropy, 256);
    EXPECT_EQ(fp.pr, 1);
    EXPECT_EQ(fp.adin_len, 4u);
    // The additional input is the low 32 bits of the child's context address, so two children
    // alive at once send different values unless those bits coincide.
    EXPECT_EQ(fp.adin, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(child.ctx())));
    EXPECT_EQ(fp.cleared, 1);
    EXPECT_EQ(fp.locks, fp.unlocks);
    // Prediction resistance reseeds before every generate, asking the parent
    // with the flag set.
    fp.pr = -1;
    EXPECT_EQ(child.generate(8, 1).size(), 8u);
    EXPECT_EQ(fp.pr, 1);
    // A reseed takes no nonce, so the request falls from 48 bytes to 32.
    EXPECT_EQ(fp.min_len, 32u);
    EXPECT_EQ(fp.cleared, 2);
}

TEST(DrbgCore, ChildStrongerThanItsParentIsRefused) {
    FakeParent fp;
    // Less than the 256 of AES-256. Setting the cipher still succeeds, and the comparison with the
    // parent happens at instantiate.
    fp.strength = 128;
    Gen child(varl_drbg_ctr_functions, &fp, kFakeParent);
    ASSERT_EQ(child.set_utf8("cipher", "AES-256-CTR"), 1);
    EXPECT_EQ(child.instantiate(), 0);
    EXPECT_TRUE(raised(kLibProv, 194));
}

// Creation that fails after the mechanism's set-up leaves nothing behind.
TEST(DrbgCore, FailedCreationFreesTheMechanismState) {
    FakeParent fp;
    for (const VARL_DISPATCH_ENTRY* d : {varl_drbg_ctr_functions, varl_drbg_hash_functions, varl_drbg_hmac_functions}) {
        for (int round = 0; round < 2; round++) {  // the first also sets up the error queue
            long before = amiga::standin::live_pooled_blocks();
            Gen child(d, &fp, kMuteParent);
            EXPECT_EQ(child.ctx(), nullptr);
            EXPECT_TRUE(raised(kLibProv, 199));
            // Counted while child is still in scope, so the blocks must have been freed by the
            // failed creation itself and not by the destructor of Gen.
            long after = amiga::standin::live_pooled_blocks();
            if (round > 0) {
                EXPECT_EQ(after, before);
            }
        }
    }
}

}  // namespace
