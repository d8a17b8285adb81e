// RSA key generation: the X9.31 derivation against the CAVP KeyGen file,
// generated multi-prime and SP 800-56B keys against the key checks, the
// request rules, and that a failed or cancelled generation leaves the key
// as it was.
#include <gtest/gtest.h>

#include "tests/rsa/rsa_test_util.h"

using namespace rsa_test;

namespace {

// For numbers that the tests keep themselves. Calls borrow them through get(), so they are still
// freed at the end of the scope, also when an ASSERT leaves the test early.
struct BnFree {
    void operator()(BIGNUM* b) const { BN_destroy(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn word(BN_ULONG w) {
    Bn b(BN_new());
    BN_assign_word(b.get(), w);
    return b;
}

TEST(RsaGen, X931DeriveFromCavp) {
    int n = 0;
    for (const auto& c : tamzel_test::load_vectors("nist-rsa/KeyGenRSA.rsp")) {
        // Records without Xp and those of other modulus sizes are skipped. The counter n makes
        // sure that this filter let something through, as a loop that skips every record would
        // otherwise pass.
        if (!c.has("Xp") || c.section != "mod = 1024") continue;
        Bn xp1(bn_hex(c.str("xp1"))), xp2(bn_hex(c.str("xp2"))), xp(bn_hex(c.str("Xp")));
        Bn xq1(bn_hex(c.str("xq1"))), xq2(bn_hex(c.str("xq2"))), xq(bn_hex(c.str("Xq")));
        Bn e(bn_hex(c.str("e")));
        Rsa key(RSA_create());
        // The four null pointers are the places where the auxiliary primes could be handed back;
        // they may be left out, and RsaGen.X931DeriveNeedsBothPrimes asks for two of them.
        ASSERT_EQ(RSA_X931_derive_key(key.get(), nullptr, nullptr, nullptr, nullptr, xp1.get(), xp2.get(), xp.get(),
                                      xq1.get(), xq2.get(), xq.get(), e.get(), nullptr),
                  1)
            << c.line;
        Bn p(bn_hex(c.str("p"))), q(bn_hex(c.str("q"))), nn(bn_hex(c.str("n"))), d(bn_hex(c.str("d")));
        // p and q are compared in the order of the file, so the derivation must not swap them,
        // even where q is the larger.
        EXPECT_EQ(BN_compare(RSA_peek_p(key.get()), p.get()), 0) << c.line;
        EXPECT_EQ(BN_compare(RSA_peek_q(key.get()), q.get()), 0) << c.line;
        EXPECT_EQ(BN_compare(RSA_peek_n(key.get()), nn.get()), 0) << c.line;
        // More than one d works for the same n and e, so an exact match also fixes which of them
        // the derivation chooses.
        EXPECT_EQ(BN_compare(RSA_peek_d(key.get()), d.get()), 0) << c.line;
        EXPECT_EQ(RSA_validate_key(key.get()), 1) << c.line;
        ++n;
    }
    EXPECT_GT(n, 0);
}

TEST(RsaGen, X931DeriveNeedsBothPrimes) {
    const auto cases = tamzel_test::load_vectors("nist-rsa/KeyGenRSA.rsp");
    const auto& c = cases.at(0);
    ASSERT_TRUE(c.has("Xp"));
    Bn xp1(bn_hex(c.str("xp1"))), xp2(bn_hex(c.str("xp2"))), xp(bn_hex(c.str("Xp"))), e(bn_hex(c.str("e")));
    Bn p1(BN_new()), p2(BN_new());
    Rsa key(RSA_create());
    // With the three q inputs null the call does the p half and returns 2, which is neither the 1
    // of a complete key nor a failure. Callers that test for nonzero would take it for a finished
    // key.
    EXPECT_EQ(RSA_X931_derive_key(key.get(), p1.get(), p2.get(), nullptr, nullptr, xp1.get(), xp2.get(), xp.get(),
                                  nullptr, nullptr, nullptr, e.get(), nullptr),
              2);
    Bn p(bn_hex(c.str("p")));
    EXPECT_EQ(BN_compare(RSA_peek_p(key.get()), p.get()), 0);
    EXPECT_EQ(RSA_peek_q(key.get()), nullptr);
    // The auxiliary primes come back: p - 1 is divisible by p1, p + 1 by p2.
    BN_CTX* ctx = BN_CTX_create();
    Bn r(BN_new()), t(BN_duplicate(p.get()));
    // t goes to p - 1 for the first division and then up by 2 to p + 1 for the second. In small
    // numbers, p = 29 with p1 = 7 and p2 = 5 gives 28 and 30, both without remainder.
    BN_decrement_by_word(t.get(), 1);
    BN_div(nullptr, r.get(), t.get(), p1.get(), ctx);
    EXPECT_TRUE(BN_equals_zero(r.get()));
    BN_increment_by_word(t.get(), 2);
    BN_div(nullptr, r.get(), t.get(), p2.get(), ctx);
    EXPECT_TRUE(BN_equals_zero(r.get()));
    BN_CTX_destroy(ctx);
}

// Every property a generated key must have.
void expect_sound(RSA* key, int bits, int primes, const BIGNUM* e, const std::string& what) {
    EXPECT_EQ(RSA_query_bits(key), bits) << what;
    // Extra primes are those after p and q: a two-prime key must report 0 and a five-prime key 3.
    EXPECT_EQ(RSA_count_extra_primes(key), primes - 2) << what;
    EXPECT_GT(BN_compare(RSA_peek_p(key), RSA_peek_q(key)), 0) << what;
    // With a null e this comparison is skipped; the other checks still run.
    if (e != nullptr) {
        EXPECT_EQ(BN_compare(RSA_peek_e(key), e), 0) << what;
    }
    ERR_empty_queue();
    EXPECT_EQ(RSA_validate_key(key), 1) << what;
    EXPECT_EQ(varl_rsa_sp800_56b_check_public(key), 1) << what;
    // A signature round trip through the CRT path.
    const Bytes h(32, 0x42);
    Bytes sig(static_cast<size_t>(RSA_query_modulus_bytes(key)));
    unsigned int siglen = 0;
    ASSERT_EQ(RSA_sign(672, h.data(), 32, sig.data(), &siglen, key), 1) << what;
    EXPECT_EQ(RSA_verify_signature(672, h.data(), 32, sig.data(), siglen, key), 1) << what;
}

struct Size {
    int bits, primes;
    BN_ULONG e;  // 0: none given
};

void generate_and_check(const Size& s) {
    const std::string what = std::to_string(s.bits) + "/" + std::to_string(s.primes);
    Rsa key(RSA_create());
    // An e of 0 in the row becomes a null pointer, which asks the generator for its default. The
    // key is then expected to carry 65537, as in the row {1024, 2, 0}.
    Bn e = s.e != 0 ? word(s.e) : nullptr;
    ASSERT_EQ(rsa_multiprime_keygen(key.get(), s.bits, s.primes, e.get(), nullptr), 1) << what;
    Bn e65537 = word(65537);
    expect_sound(key.get(), s.bits, s.primes, e != nullptr ? e.get() : e65537.get(), what);
}

TEST(RsaGen, MultiPrimeKeys) {
    // 512 bits is the smallest size accepted and 1024 the smallest here with three primes;
    // RsaGen.RequestRules refuses 511 and 1023 for the same prime counts.
    for (const Size& s : {Size{512, 2, 65537}, Size{1024, 2, 0}, Size{1024, 3, 3}, Size{1536, 3, 65537}})
        generate_and_check(s);
}

TEST(RsaGen, LargeKeys_long) {
    // Four primes at 4096 bits and five at 8192 are the highest counts generated here. Five at
    // 4096 bits is refused in RsaGen.RequestRules, so the count allowed grows with the key size.
    for (const Size& s : {Size{2048, 3, 65537}, Size{3072, 3, 65537}, Size{4096, 4, 65537}, Size{4096, 2, 3},
                          Size{8192, 5, 65537}})
        generate_and_check(s);
}

TEST(RsaGen, Sp800Path) {
    // Two primes of 2048 bits without e: the SP 800-56B path with 65537.
    Rsa key(RSA_create());
    ASSERT_EQ(rsa_multiprime_keygen(key.get(), 2048, 2, nullptr, nullptr), 1);
    Bn e = word(65537);
    EXPECT_EQ(BN_compare(RSA_peek_e(key.get()), e.get()), 0);
    // The SP 800-56B key-pair check holds only for keys of that path (d
    // below the lcm, primes above the sqrt(2) bound).
    EXPECT_EQ(varl_rsa_sp800_56b_check_keypair(key.get(), e.get(), 112, 2048), 1);
    EXPECT_EQ(RSA_validate_key(key.get()), 1);
}

TEST(RsaGen, Sp800Larger_long) {
    Rsa key(RSA_create());
    Bn e = word(65537);
    ASSERT_EQ(RSA_generate_keypair(key.get(), 3072, e.get(), nullptr), 1);
    // 128 is the security strength in bits that belongs to a 3072-bit modulus, as 112 does to
    // 2048. Strength and size have to be changed together.
    EXPECT_EQ(varl_rsa_sp800_56b_check_keypair(key.get(), e.get(), 128, 3072), 1);
    EXPECT_EQ(RSA_validate_key(key.get()), 1);
}

TEST(RsaGen, RequestRules) {
    // The first row is one bit under the smallest size. The exponents refused are even (65536,
    // 0x20000) or too small (1), and the prime counts are below two or too high for the size.
    struct Row {
        int bits, primes;
        BN_ULONG e;
        int reason;
    } rows[] = {
        {511, 2, 65537, RSA_R_KEY_SIZE_TOO_SMALL},     {1024, 2, 65536, RSA_R_PUB_EXPONENT_OUT_OF_RANGE},
        {1024, 2, 1, RSA_R_PUB_EXPONENT_OUT_OF_RANGE}, {1024, 1, 65537, RSA_R_KEY_PRIME_NUM_INVALID},
        {1023, 3, 65537, RSA_R_KEY_PRIME_NUM_INVALID}, {4096, 5, 65537, RSA_R_KEY_PRIME_NUM_INVALID},
        {2048, 2, 0x20000, RSA_R_PUB_EXPONENT_OUT_OF_RANGE},  // the SP 800-56B path
    };
    const auto recs = tamzel_test::load_vectors("rsa-keys/multiprime.rsp");
    const auto& rec = recs.at(0);
    for (const Row& r : rows) {
        Rsa key = make_key(rec);
        // RSA_peek_n gives the key's own number, so a copy is taken; compared with itself, a
        // changed modulus would go unnoticed.
        Bn n(BN_duplicate(RSA_peek_n(key.get())));
        Bn e = word(r.e);
        ERR_empty_queue();
        EXPECT_EQ(rsa_multiprime_keygen(key.get(), r.bits, r.primes, e.get(), nullptr), 0) << r.bits;
        EXPECT_EQ(newest_reason(), r.reason) << r.bits << "/" << r.primes;
        EXPECT_EQ(BN_compare(RSA_peek_n(key.get()), n.get()), 0);
    }
}

// Stops after the first accepted prime.
int stop_after_first(int stage, int, BN_GENCB* cb) {
    int* seen = static_cast<int*>(BN_GENCB_user_arg(cb));
    if (stage == 3) ++*seen;
    return stage == 3 ? 0 : 1;
}

TEST(RsaGen, CancelLeavesKeyAsItWas) {
    const auto recs = tamzel_test::load_vectors("rsa-keys/multiprime.rsp");
    const auto& rec = recs.at(0);
    for (int primes : {2, 3}) {
        Rsa key = make_key(rec);
        Bn n(BN_duplicate(RSA_peek_n(key.get()))), d(BN_duplicate(RSA_peek_d(key.get())));
        // The change count is compared as well as the values: writing new numbers and then putting
        // the old ones back would pass the comparisons but still move the count.
        const int change = varl_rsa_change_count(key.get());
        int seen = 0;
        BN_GENCB* cb = BN_GENCB_new();
        BN_GENCB_configure(cb, stop_after_first, &seen);
        Bn e = word(65537);
        EXPECT_EQ(rsa_multiprime_keygen(key.get(), 1024, primes, e.get(), cb), 0);
        BN_GENCB_destroy(cb);
        // One accepted prime shows that the generation really began and that it stopped at once; a
        // request refused at the start would leave 0.
        EXPECT_EQ(seen, 1);
        EXPECT_EQ(BN_compare(RSA_peek_n(key.get()), n.get()), 0);
        EXPECT_EQ(BN_compare(RSA_peek_d(key.get()), d.get()), 0);
        EXPECT_EQ(RSA_count_extra_primes(key.get()), 0);
        EXPECT_EQ(varl_rsa_change_count(key.get()), change);
        EXPECT_EQ(RSA_validate_key(key.get()), 1);
    }
}

struct Progress {
    int accepted = 0;
    int other = 0;
};
// This older callback returns nothing, so it can watch the generation but not cancel it.
void legacy_progress(int stage, int, void* arg) {
    auto* p = static_cast<Progress*>(arg);
    if (stage == 3) ++p->accepted;
    else ++p->other;
}

TEST(RsaGen, OldStyleCallbackAndReplacedKey) {
    Progress progress;
    RSA* key = RSA_generate_key_with_callback(768, 3, legacy_progress, &progress);
    ASSERT_NE(key, nullptr);
    // Stage 3 comes once for each of the two primes; the calls for candidates and tests land in
    // other.
    EXPECT_EQ(progress.accepted, 2);
    EXPECT_GT(progress.other, 0);
    Bn e3 = word(3);
    expect_sound(key, 768, 2, e3.get(), "768");
    // Generating over a multi-prime key replaces every value.
    Bn e = word(65537);
    // The three-prime key in between leaves an extra prime record behind, which the next two-prime
    // generation has to remove. e also changes here, from 3 to 65537.
    ASSERT_EQ(rsa_multiprime_keygen(key, 1024, 3, e.get(), nullptr), 1);
    ASSERT_EQ(rsa_multiprime_keygen(key, 768, 2, e.get(), nullptr), 1);
    expect_sound(key, 768, 2, e.get(), "768 again");
    // Version 0 is the PKCS #1 form with two primes and 1 the multi-prime one, so a version left
    // over from the previous key would show here.
    EXPECT_EQ(RSA_query_version(key), 0);
    RSA_release(key);
}

// It leaves the key alone and answers 1 for the size 1234, so a 1 from the callers shows that the
// slot was reached with the right size.
int fixed_keygen(RSA*, int bits, BIGNUM*, BN_GENCB*) { return bits == 1234 ? 1 : 0; }

TEST(RsaGen, MethodSlot) {
    RSA_meth* meth = RSA_meth_dup(RSA_builtin_method());
    RSA_meth_assign_keygen(meth, fixed_keygen);
    Rsa key(RSA_create());
    ASSERT_EQ(RSA_assign_method(key.get(), meth), 1);
    EXPECT_EQ(RSA_generate_keypair(key.get(), 1234, nullptr, nullptr), 1);
    EXPECT_EQ(rsa_multiprime_keygen(key.get(), 1234, 2, nullptr, nullptr), 1);
    // The size is one the slot would accept, so the 0 shows that a three-prime request is not
    // passed to it, nor given to the built-in generator instead.
    EXPECT_EQ(rsa_multiprime_keygen(key.get(), 1234, 3, nullptr, nullptr), 0);
    // The key uses meth, so it is released first.
    key.reset();
    RSA_meth_release(meth);
}

TEST(RsaGen, X931Generate) {
    Rsa key(RSA_create());
    Bn e = word(65537);
    // The primes are random here, so there are no values to compare with; the exact size and the
    // key check take their place.
    ASSERT_EQ(RSA_X931_generate_key(key.get(), 1024, e.get(), nullptr), 1);
    EXPECT_EQ(RSA_query_bits(key.get()), 1024);
    EXPECT_EQ(RSA_validate_key(key.get()), 1);
}

}  // namespace
