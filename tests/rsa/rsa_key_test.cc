// The key record: setters and readers, reference counts, extra primes, the
// security-strength estimate, method tables and the PSS settings.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/rsa/rsa_test_util.h"
#include "varnel/engine.h"

using namespace rsa_test;

namespace {

// The number belongs to the caller until a setter accepts it. A successful RSA_assign_* call takes
// it over, while a refused call leaves it with the test, which then has to destroy it.
BIGNUM* word(BN_ULONG w) {
    BIGNUM* b = BN_new();
    BN_assign_word(b, w);
    return b;
}

// A null argument means "keep what the key has", so it is refused while the key has nothing in
// that place. On the empty key a missing n fails. Once n and e are stored, the same nulls are
// accepted and d can be added alone.
TEST(RsaKey, KeyTripleSetter) {
    Rsa rsa(RSA_create());
    BIGNUM* refused = word(3);
    EXPECT_EQ(RSA_assign_key_triple(rsa.get(), nullptr, refused, nullptr), 0);
    BN_destroy(refused);
    BIGNUM* n = word(0xC5);
    BIGNUM* e = word(3);
    // d may be left out even on an empty key, because n and e are enough for a public key.
    ASSERT_EQ(RSA_assign_key_triple(rsa.get(), n, e, nullptr), 1);
    EXPECT_EQ(RSA_peek_d(rsa.get()), nullptr);
    EXPECT_EQ(RSA_peek_n(rsa.get()), n);
    // Only the private exponent is marked for constant-time arithmetic. The modulus is public and
    // stays unmarked, while d gets the flag from the setter further down, since word() does not
    // set it.
    EXPECT_EQ(BN_flag_bits(n, BN_FLAG_CONSTANT_TIME), 0);
    BIGNUM* d = word(0x77);
    ASSERT_EQ(RSA_assign_key_triple(rsa.get(), nullptr, nullptr, d), 1);
    // Comparing pointers rather than values shows that the stored modulus is the very number
    // passed in, and that adding d did not replace it.
    EXPECT_EQ(RSA_peek_n(rsa.get()), n);
    EXPECT_NE(BN_flag_bits(d, BN_FLAG_CONSTANT_TIME), 0);
    const BIGNUM *pn, *pe, *pd;
    RSA_peek_key_triple(rsa.get(), &pn, &pe, &pd);
    EXPECT_EQ(pn, n);
    EXPECT_EQ(pe, e);
    EXPECT_EQ(pd, d);
}

TEST(RsaKey, FactorsReplaceAndCount) {
    Rsa rsa(RSA_create());
    BIGNUM* refused = word(5);
    EXPECT_EQ(RSA_assign_factors(rsa.get(), refused, nullptr), 0);
    BN_destroy(refused);
    // The counter is read after the refused call, so the difference of 2 checked below comes from
    // the two successful assignments alone.
    const int before = varl_rsa_change_count(rsa.get());
    ASSERT_EQ(RSA_assign_factors(rsa.get(), word(11), word(7)), 1);
    // Replaces p = 11 by 13 and keeps q = 7, as the null now finds a stored value to stand for.
    ASSERT_EQ(RSA_assign_factors(rsa.get(), word(13), nullptr), 1);
    EXPECT_EQ(varl_rsa_change_count(rsa.get()), before + 2);
    EXPECT_TRUE(BN_equals_word(RSA_peek_p(rsa.get()), 13));
    EXPECT_TRUE(BN_equals_word(RSA_peek_q(rsa.get()), 7));
    BIGNUM* r1 = word(1);
    BIGNUM* r2 = word(2);
    // All three CRT values are needed the first time. The refusal leaves r1 and r2 with the test,
    // so both are destroyed before fresh numbers are passed.
    EXPECT_EQ(RSA_assign_crt_params(rsa.get(), r1, r2, nullptr), 0);
    BN_destroy(r1);
    BN_destroy(r2);
    ASSERT_EQ(RSA_assign_crt_params(rsa.get(), word(1), word(2), word(3)), 1);
    const BIGNUM *a, *b, *c;
    RSA_peek_crt_params(rsa.get(), &a, &b, &c);
    EXPECT_TRUE(BN_equals_word(a, 1) && BN_equals_word(b, 2) && BN_equals_word(c, 3));
    EXPECT_EQ(RSA_peek_dmp1(rsa.get()), a);
    EXPECT_EQ(RSA_peek_dmq1(rsa.get()), b);
    EXPECT_EQ(RSA_peek_iqmp(rsa.get()), c);
}

TEST(RsaKey, ExtraPrimesAllOrNothing) {
    Rsa rsa(RSA_create());
    ASSERT_EQ(RSA_assign_factors(rsa.get(), word(11), word(7)), 1);
    // The three arrays run in parallel: entry i holds a prime, its exponent and its coefficient.
    // On success the key takes the numbers but not the arrays, so the pointers in them can still
    // be compared with what the key returns.
    BIGNUM* r[2] = {word(13), word(17)};
    BIGNUM* d[2] = {word(5), word(3)};
    BIGNUM* t[2] = {word(9), word(2)};
    ASSERT_EQ(RSA_assign_extra_primes(rsa.get(), r, d, t, 2), 1);
    // Version 1 marks a key with more than two primes; a plain two-prime key reports 0.
    EXPECT_EQ(RSA_query_version(rsa.get()), 1);
    EXPECT_EQ(RSA_count_extra_primes(rsa.get()), 2);
    // The reader writes one pointer for each extra prime without being told the room, so the array
    // must hold at least RSA_count_extra_primes entries, here 2.
    const BIGNUM* got[2];
    ASSERT_EQ(RSA_peek_extra_primes(rsa.get(), got), 1);
    EXPECT_EQ(got[0], r[0]);
    EXPECT_EQ(got[1], r[1]);
    const BIGNUM *exps[2], *coeffs[2];
    ASSERT_EQ(RSA_peek_extra_crt_params(rsa.get(), exps, coeffs), 1);
    EXPECT_EQ(exps[1], d[1]);
    EXPECT_EQ(coeffs[0], t[0]);
    // A missing coefficient: the old list stays and the caller keeps its numbers.
    BIGNUM* r2[2] = {word(19), word(23)};
    BIGNUM* d2[2] = {word(1), word(1)};
    BIGNUM* t2[2] = {word(1), nullptr};
    EXPECT_EQ(RSA_assign_extra_primes(rsa.get(), r2, d2, t2, 2), 0);
    ASSERT_EQ(RSA_peek_extra_primes(rsa.get(), got), 1);
    EXPECT_EQ(got[0], r[0]);
    // Five numbers are destroyed and not six, because t2[1] is null. The refused call took none of
    // them, including the complete first triple.
    for (BIGNUM* b : {r2[0], r2[1], d2[0], d2[1], t2[0]}) BN_destroy(b);
    // A count of 0 is refused. The arrays still hold the pointers destroyed above, so this call
    // may not look at their elements.
    EXPECT_EQ(RSA_assign_extra_primes(rsa.get(), r2, d2, t2, 0), 0);
    Rsa plain(RSA_create());
    EXPECT_EQ(RSA_peek_extra_primes(plain.get(), got), 0);
    EXPECT_EQ(RSA_peek_extra_crt_params(plain.get(), exps, nullptr), 0);
    EXPECT_EQ(RSA_count_extra_primes(plain.get()), 0);
}

// Runs once with two primes and once with three, the sizes on either side of the multi-prime
// border. The stacks cover p and q as well as the extra primes, so three entries give one extra
// prime and version 1.
TEST(RsaKey, AllParamsFromStacks) {
    for (int m : {2, 3}) {
        Rsa rsa(RSA_create());
        VARNEL_PTR_STACK* primes = VARNEL_sk_create_empty();
        VARNEL_PTR_STACK* exps = VARNEL_sk_create_empty();
        VARNEL_PTR_STACK* coeffs = VARNEL_sk_create_empty();
        for (int i = 0; i < m; ++i) {
            VARNEL_sk_append(primes, word(static_cast<BN_ULONG>(101 + 2 * i)));
            VARNEL_sk_append(exps, word(static_cast<BN_ULONG>(3 + i)));
            // There is one coefficient fewer than there are primes. For m = 3 the stacks hold 101,
            // 103, 105, then 3, 4, 5, then 1, 2. As 105 is not a prime, the values serve only as
            // labels to be found again.
            if (i > 0) VARNEL_sk_append(coeffs, word(static_cast<BN_ULONG>(i)));
        }
        // Passing the primes as coefficients gives m entries where m - 1 are needed. The refusal
        // must take nothing from the stacks, since the next call hands over the same numbers.
        EXPECT_EQ(varl_rsa_set0_all_params(rsa.get(), primes, exps, primes), 0);  // counts do not fit
        ASSERT_EQ(varl_rsa_set0_all_params(rsa.get(), primes, exps, coeffs), 1);
        EXPECT_EQ(RSA_query_version(rsa.get()), m > 2 ? 1 : 0);
        EXPECT_EQ(RSA_count_extra_primes(rsa.get()), m - 2);
        // The collected lists hold the same values in order.
        VARNEL_PTR_STACK* p2 = VARNEL_sk_create_empty();
        VARNEL_PTR_STACK* e2 = VARNEL_sk_create_empty();
        VARNEL_PTR_STACK* c2 = VARNEL_sk_create_empty();
        ASSERT_EQ(varl_rsa_collect_params(rsa.get(), p2, e2, c2), 1);
        EXPECT_EQ(VARNEL_sk_count(p2), m);
        EXPECT_EQ(VARNEL_sk_count(e2), m);
        EXPECT_EQ(VARNEL_sk_count(c2), m - 1);
        // The collected stacks hold the key's own numbers and not copies, so pointers are
        // compared.
        for (int i = 0; i < m; ++i) EXPECT_EQ(VARNEL_sk_value(p2, i), VARNEL_sk_value(primes, i));
        // Only the stacks are let go here. The numbers sit in both primes and p2 and belong to
        // rsa, which frees them at the end of the round.
        for (VARNEL_PTR_STACK* s : {primes, exps, coeffs, p2, e2, c2}) VARNEL_sk_release(s);
    }
}

TEST(RsaKey, SecurityBits) {
    struct Row {
        int bits, strength;
    };
    // The exact table, then the estimate, checked against the formula
    // evaluated in doubles (values away from a multiple-of-8 boundary).
    const Row exact[] = {{2048, 112}, {3072, 128}, {4096, 152}, {6144, 176}, {7680, 192}, {8192, 200},
                         {15360, 256}, {7, 0}, {700000, 1200}};
    for (const Row& r : exact) EXPECT_EQ(varl_ifc_ffc_security_bits(r.bits), r.strength) << r.bits;
    for (int bits : {512, 1024, 1536, 2560, 5000, 10000, 20000}) {
        const double x = bits * std::log(2.0);
        const double e = (1.923 * std::cbrt(x * std::log(x) * std::log(x)) - 4.69) / std::log(2.0);
        // Adding 4 and clearing the low three bits rounds to a multiple of 8. For 512 bits the
        // formula gives about 57, and 57 + 4 = 61 becomes 56. For 10000 bits 219 + 4 = 223 becomes
        // 216.
        int want = (static_cast<int>(e) + 4) & ~7;
        // The estimate may not exceed the strength of the next table size: 192 up to 7680 bits,
        // 256 up to 15360 and 1200 beyond.
        const int cap = bits < 7681 ? 192 : bits < 15361 ? 256 : 1200;
        if (want > cap) want = cap;
        EXPECT_EQ(varl_ifc_ffc_security_bits(bits), want) << bits;
    }
    EXPECT_EQ(varl_ifc_ffc_security_bits(1024), 80);
    struct Primes {
        int bits, max;
    };
    // The sizes come in pairs around each limit, so an off-by-one shows: 1023 bits allow two
    // primes and 1024 allow three, with further steps at 4096 and 8192.
    for (Primes p : {Primes{1023, 2}, {1024, 3}, {4095, 3}, {4096, 4}, {8191, 4}, {8192, 5}})
        EXPECT_EQ(varl_rsa_max_primes_for_bits(p.bits), p.max) << p.bits;
}

TEST(RsaKey, SecurityBitsOfKeys) {
    const auto keys = tamzel_test::load_vectors("rsa-keys/multiprime.rsp");
    for (const auto& c : keys) {
        Rsa rsa = make_key(c);
        const int bits = RSA_query_bits(rsa.get());
        // The key counts only the primes beyond p and q, while the limit is for all of them, hence
        // the 2.
        const int primes = 2 + RSA_count_extra_primes(rsa.get());
        // A key with too many primes for its size is rated 0, whatever its modulus length would
        // give.
        const int want = primes > varl_rsa_max_primes_for_bits(bits) ? 0 : varl_ifc_ffc_security_bits(bits);
        EXPECT_EQ(RSA_query_security_bits(rsa.get()), want) << c.section;
    }
    // Three primes of 2048 bits are allowed (112); five are not.
    EXPECT_EQ(varl_rsa_max_primes_for_bits(2048), 3);
}

TEST(RsaKey, ReferenceCounts) {
    // The counter is static because the hook is a plain function pointer and cannot capture a
    // local. It keeps its value if the test is repeated in one process, so it is set back to 0
    // before the releases.
    static int finished = 0;
    struct Hooks {
        static int finish(RSA*) {
            ++finished;
            return 1;
        }
    };
    RSA_meth* meth = RSA_meth_dup(RSA_builtin_method());
    RSA_meth_assign_finish(meth, &Hooks::finish);
    RSA* rsa = RSA_create();
    RSA_assign_method(rsa, meth);
    finished = 0;
    // The key now has two references. The first release only lowers the count, and the finish hook
    // runs once, on the second.
    EXPECT_EQ(RSA_retain(rsa), 1);
    RSA_release(rsa);
    EXPECT_EQ(finished, 0);
    RSA_release(rsa);
    EXPECT_EQ(finished, 1);
    RSA_release(nullptr);
    // The method goes after the key, whose last release still calls the finish hook through it.
    RSA_meth_release(meth);
}

TEST(RsaKey, MethodsAndHooks) {
    static int inits = 0;
    struct Hooks {
        static int init_ok(RSA*) {
            ++inits;
            return 1;
        }
        static int init_fail(RSA*) { return 0; }
    };
    RSA_meth* meth = RSA_meth_new("test method", RSA_METHOD_ONLY_FLAG | RSA_BLINDING_OFF);
    ASSERT_NE(meth, nullptr);
    EXPECT_STREQ(RSA_meth_query_name(meth), "test method");
    // The copy is taken before the original is renamed, so its unchanged name shows that the two
    // do not share the text.
    RSA_meth* copy = RSA_meth_dup(meth);
    ASSERT_EQ(RSA_meth_set1_name(meth, "renamed"), 1);
    EXPECT_STREQ(RSA_meth_query_name(copy), "test method");
    RSA_meth_release(copy);
    EXPECT_EQ(RSA_meth_query_flags(meth), RSA_METHOD_ONLY_FLAG | RSA_BLINDING_OFF);
    int app = 0;
    RSA_meth_assign_app_data(meth, &app);
    EXPECT_EQ(RSA_meth_query_app_data(meth), &app);
    RSA_meth_assign_init(meth, &Hooks::init_ok);
    EXPECT_EQ(RSA_meth_query_init(meth), &Hooks::init_ok);
    EXPECT_EQ(RSA_meth_query_pub_enc(meth), nullptr);
    // New keys take the default method and its flags without the method-only bit.
    const RSA_meth* saved = RSA_default_method_get();
    EXPECT_EQ(saved, RSA_builtin_method());
    // The default method is shared by the whole process. It must be put back before meth is
    // released, or later tests would create keys on a freed method.
    RSA_default_method_set(meth);
    inits = 0;
    RSA* rsa = RSA_create();
    ASSERT_NE(rsa, nullptr);
    EXPECT_EQ(inits, 1);
    EXPECT_EQ(RSA_query_method(rsa), meth);
    EXPECT_EQ(RSA_query_flag_bits(rsa, 0xFFFF), RSA_BLINDING_OFF);
    EXPECT_EQ(RSA_query_method_flags(rsa), RSA_METHOD_ONLY_FLAG | RSA_BLINDING_OFF);
    RSA_release(rsa);
    RSA_meth_assign_init(meth, &Hooks::init_fail);
    ERR_empty_queue();
    // A failing init hook makes creation fail as a whole: the caller gets null and the reason is
    // left in the error queue.
    EXPECT_EQ(RSA_create(), nullptr);
    EXPECT_EQ(newest_reason(), 0xc0105);  // "init fail"
    RSA_default_method_set(saved);
    RSA_meth_release(meth);
    EXPECT_EQ(RSA_query_method_flags(nullptr), 0);
    EXPECT_EQ(RSA_empty_method(), nullptr);
    // The built-in method keeps the Montgomery contexts.
    Rsa plain(RSA_create());
    EXPECT_EQ(RSA_query_flag_bits(plain.get(), RSA_KEEP_MONT_N | RSA_KEEP_MONT_PQ), RSA_KEEP_MONT_N | RSA_KEEP_MONT_PQ);
    // The key kind is kept among the flag bits. Raising 0x1000 and reading through RSA_KIND_MASK
    // gives the PSS kind, and clearing the mask takes the key back to kind 0.
    RSA_raise_flag_bits(plain.get(), 0x1000);
    EXPECT_EQ(RSA_query_flag_bits(plain.get(), RSA_KIND_MASK), RSA_KIND_PSS);
    RSA_clear_flag_bits(plain.get(), RSA_KIND_MASK);
    EXPECT_EQ(RSA_query_flag_bits(plain.get(), RSA_KIND_MASK), 0);
    EXPECT_EQ(RSA_peek_engine(plain.get()), nullptr);
    EXPECT_EQ(RSA_peek_pss_params(plain.get()), nullptr);
}

TEST(RsaKey, PssSettings) {
    RSA_PSS_SETTINGS s{};
    // Zeroed settings and a null pointer both count as empty, which means no restriction. The
    // defaults are a real setting, so init_default has to be called to get them.
    EXPECT_EQ(varl_rsa_pss_settings_empty(&s), 1);
    EXPECT_EQ(varl_rsa_pss_settings_empty(nullptr), 1);
    ASSERT_EQ(varl_rsa_pss_settings_init_default(&s), 1);
    EXPECT_EQ(varl_rsa_pss_settings_hash(&s), 64);
    EXPECT_EQ(varl_rsa_pss_settings_maskgen(&s), 911);
    EXPECT_EQ(varl_rsa_pss_settings_mgf1_hash(&s), 64);
    EXPECT_EQ(varl_rsa_pss_settings_saltlen(&s), 20);
    EXPECT_EQ(varl_rsa_pss_settings_trailer(&s), 1);
    // Reading through null gives the default salt length, but writing through null is refused.
    EXPECT_EQ(varl_rsa_pss_settings_saltlen(nullptr), 20);
    EXPECT_EQ(varl_rsa_pss_settings_set_hash(nullptr, 672), 0);
    ASSERT_EQ(varl_rsa_pss_settings_set_hash(&s, 672), 1);
    ASSERT_EQ(varl_rsa_pss_settings_set_saltlen(&s, 32), 1);
    RSA_PSS_SETTINGS t{};
    ASSERT_EQ(varl_rsa_pss_settings_copy(&t, &s), 1);
    EXPECT_EQ(varl_rsa_pss_settings_hash(&t), 672);
    EXPECT_EQ(varl_rsa_pss_settings_saltlen(&t), 32);
    EXPECT_EQ(varl_rsa_pss_settings_empty(&t), 0);
    Rsa rsa(RSA_create());
    // A new key already has its settings record, so the reader can be used at once; the record is
    // just empty.
    EXPECT_EQ(varl_rsa_pss_settings_empty(varl_rsa_peek_pss_settings(rsa.get())), 1);
}

TEST(RsaKey, ExtraDataAndReasonTexts) {
    Rsa rsa(RSA_create());
    int value = 0;
    const int index = CRYPTO_alloc_ex_index(CRYPTO_EX_INDEX_RSA, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_GE(index, 0);
    // The slot stores the bare pointer. The index has to be allocated for the RSA class first, as
    // it selects the slot in each key.
    ASSERT_EQ(RSA_assign_ex_data(rsa.get(), index, &value), 1);
    EXPECT_EQ(RSA_query_ex_data(rsa.get(), index), &value);
    EXPECT_STREQ(ERR_reason_text(ERR_PACK_CODE(4, RSA_R_PKCS_DECODING_ERROR)), "pkcs decoding error");
    EXPECT_STREQ(ERR_reason_text(ERR_PACK_CODE(4, 181)), "invalid length");
}

}  // namespace

namespace {

// A key made for an engine takes the engine's method, holds a functional
// reference while it lives and drops engine and reference when its method
// is replaced.
TEST(RsaKey, EngineMethod) {
    RSA_meth* meth = RSA_meth_dup(RSA_builtin_method());
    ASSERT_EQ(RSA_meth_set1_name(meth, "engine method"), 1);
    ENGINE* e = ENGINE_new();
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(ENGINE_assign_rsa_method(e, meth), 1);
    RSA* rsa = RSA_new_for_engine(e);
    ASSERT_NE(rsa, nullptr);
    EXPECT_EQ(RSA_query_method(rsa), meth);
    EXPECT_EQ(RSA_peek_engine(rsa), e);
    // Changing the method ends the tie to the engine, so the later release of the key has no
    // engine reference left to drop.
    RSA_assign_method(rsa, RSA_builtin_method());
    EXPECT_EQ(RSA_peek_engine(rsa), nullptr);
    RSA_release(rsa);
    // An engine without an RSA method gives no key.
    ENGINE* none = ENGINE_new();
    ERR_empty_queue();
    EXPECT_EQ(RSA_new_for_engine(none), nullptr);
    EXPECT_EQ(newest_reason(), 0x80026);  // "ENGINE lib"
    ENGINE_release(none);
    ENGINE_release(e);
    // The method is released last because the engine was given the bare pointer to it.
    RSA_meth_release(meth);
}

}  // namespace
