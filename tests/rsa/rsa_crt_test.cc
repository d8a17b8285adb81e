// The private operation on every path (equal-size CRT, classic CRT with q
// above p and with primes of different sizes, three to five primes, d
// alone), with and without blinding, against pow(msg, d, n) from Python
// integers; faults in one CRT half; the limits of the raw operations.
#include <gtest/gtest.h>

#include "internal/rsa_impl.h"
#include "tests/rsa/rsa_test_util.h"

using namespace rsa_test;

namespace {

// The file is parsed on the first call and kept in a function-local static, so the references that
// record() hands out stay valid for the whole run.
const std::vector<tamzel_test::VectorCase>& keys() {
    static const auto v = tamzel_test::load_vectors("rsa-keys/multiprime.rsp");
    return v;
}

// Linear search by section name. A helper with a return value can't use ASSERT, so an unknown name
// marks the test as failed and carries on with the first key; the failures that follow it are then
// about the wrong key.
const tamzel_test::VectorCase& record(const std::string& name) {
    for (const auto& c : keys())
        if (c.section == name) return c;
    ADD_FAILURE() << "no key " << name;
    return keys().front();
}

// msg^d mod n through the private operation, as k bytes of hex.
std::string private_op(RSA* rsa, const Bytes& msg, int* result = nullptr) {
    const int k = RSA_query_modulus_bytes(rsa);
    // The number is big-endian, so zeros in front leave its value alone: a 100-byte msg under a
    // 1024-bit key (k = 128) gets 28 of them. msg must not be longer than k, because the
    // subtraction is unsigned and would wrap.
    Bytes in(static_cast<size_t>(k) - msg.size(), 0);
    in.insert(in.end(), msg.begin(), msg.end());
    Bytes out(static_cast<size_t>(k));
    const int r = RSA_encrypt_with_private(k, in.data(), out.data(), rsa, RSA_NO_PADDING);
    if (result != nullptr) *result = r;
    // A refused operation gives an empty string, which can't equal a padded signature. Tests that
    // expect a refusal compare with "" and read the return code through result.
    return r == k ? hexs(out) : "";
}

// private_op prints all k bytes, leading zeros included, while a number written as hex may lack
// them. This fills up to two digits a byte, 256 for a 1024-bit key, so that the strings can be
// compared. A string that is already long enough comes back unchanged.
std::string padded(const std::string& hex, RSA* rsa) {
    std::string h = hex;
    while (h.size() < 2 * static_cast<size_t>(RSA_query_modulus_bytes(rsa))) h = "0" + h;
    return h;
}

TEST(RsaCrt, EveryKeyShapeMatchesTheOracle) {
    // The count is pinned so that a key shape dropped from the vector file fails here and doesn't
    // quietly shrink the loop.
    ASSERT_EQ(keys().size(), 8u);
    for (const auto& c : keys()) {
        for (bool blinding : {true, false}) {
            // The key is built anew for both blinding settings, so contexts and blinding records
            // from the first setting can't help the second.
            Rsa rsa = make_key(c);
            if (!blinding) RSA_raise_flag_bits(rsa.get(), RSA_BLINDING_OFF);
            for (int i = 0; i < 3; ++i)  // first use, then the cached contexts and updated blinding
                EXPECT_EQ(private_op(rsa.get(), c.bytes("msg")), padded(c.str("sig"), rsa.get()))
                    << c.section << " blinding " << blinding;
            Bytes back(static_cast<size_t>(RSA_query_modulus_bytes(rsa.get())));
            // The signature is padded before it becomes bytes, since its size is passed as the
            // input length and also serves as the expected return value, which has to be the
            // modulus length.
            const Bytes sig = tamzel_test::hex(padded(c.str("sig"), rsa.get()));
            ASSERT_EQ(RSA_decrypt_with_public(static_cast<int>(sig.size()), sig.data(), back.data(), rsa.get(),
                                              RSA_NO_PADDING),
                      static_cast<int>(sig.size()));
            EXPECT_EQ(hexs(back), padded(c.str("msg"), rsa.get()));
        }
    }
}

TEST(RsaCrt, ThroughApplicationExponentiationTakesTheClassicPath) {
    // Static because a member function of a local struct can't reach the automatic variables of
    // the function around it.
    static int calls = 0;
    struct Counting {
        static int exp(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m, BN_CTX* ctx, BN_MONT_CTX* mont) {
            ++calls;
            // Passing the call on to the library routine keeps the result right, so the test can
            // check the value and the count in the same run.
            return BN_mod_exp_mont(r, a, p, m, ctx, mont);
        }
    };
    RSA_meth* meth = RSA_meth_dup(RSA_builtin_method());
    ASSERT_NE(meth, nullptr);
    RSA_meth_assign_bn_exp(meth, &Counting::exp);
    const auto& c = record("two-prime-equal-1024");
    Rsa rsa = make_key(c);
    RSA_assign_method(rsa.get(), meth);
    // With blinding off, exponentiations made for a blinding factor can't add to the count that is
    // checked below.
    RSA_raise_flag_bits(rsa.get(), RSA_BLINDING_OFF);
    // The counter outlives the test body, so it is set back right before the operation: a repeated
    // run, or a call during key setup, would otherwise be counted too.
    calls = 0;
    EXPECT_EQ(private_op(rsa.get(), c.bytes("msg")), padded(c.str("sig"), rsa.get()));
    EXPECT_EQ(calls, 3);  // the two halves and the check
    // The key still refers to meth, so it has to go before the method is released.
    rsa.reset();
    RSA_meth_release(meth);
}

TEST(RsaCrt, ExponentAloneWithoutFactors) {
    const auto& c = record("two-prime-unequal-1024");
    Rsa rsa(RSA_create());
    // The numbers from bn_hex are not freed here: once the assign call has succeeded they belong
    // to the key. The same holds for the factors and CRT values given to keys in the other tests.
    ASSERT_EQ(RSA_assign_key_triple(rsa.get(), bn_hex(c.str("n")), bn_hex(c.str("e")), bn_hex(c.str("d"))), 1);
    EXPECT_EQ(private_op(rsa.get(), c.bytes("msg")), padded(c.str("sig"), rsa.get()));
    // With the CRT slot forced and no CRT values the built-in routine fails.
    RSA_raise_flag_bits(rsa.get(), RSA_PRIVATE_BY_CRT_SLOT);
    int r = 0;
    // The key still has a working d, yet the result is a failure: with the flag set there is no
    // quiet return to the plain exponent.
    EXPECT_EQ(private_op(rsa.get(), c.bytes("msg"), &r), "");
    EXPECT_EQ(r, -1);
}

TEST(RsaCrt, MissingExponentWithoutFactors) {
    const auto& c = record("two-prime-equal-1024");
    Rsa rsa(RSA_create());
    // Leaving out d is accepted when the key is filled; the refusal comes later, from the
    // operation that needs it.
    ASSERT_EQ(RSA_assign_key_triple(rsa.get(), bn_hex(c.str("n")), bn_hex(c.str("e")), nullptr), 1);
    // newest_reason() looks at the last queued error, so entries from earlier calls are cleared
    // first.
    ERR_empty_queue();
    int r = 0;
    private_op(rsa.get(), c.bytes("msg"), &r);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(newest_reason(), RSA_R_MISSING_PRIVATE_KEY);
}

// A wrong CRT exponent spoils one half; the check against e catches it and
// d gives the right result, on the equal-size and the classic path.
TEST(RsaCrt, FaultInOneHalfFallsBackToD) {
    for (const char* name : {"two-prime-equal-1024", "two-prime-unequal-1024", "three-prime-2048"}) {
        const auto& c = record(name);
        Rsa rsa = make_key(c);
        BIGNUM* bad = bn_hex(c.str("dmq1"));
        // The stored exponent x satisfies e*x = 1 mod (q - 1). With x + 2 the half modulo q comes
        // out as the right value times msg^2, which is wrong unless msg^2 is 1 modulo q. The half
        // modulo p stays right, so the combined number no longer gives msg when raised to e.
        ASSERT_EQ(BN_increment_by_word(bad, 2), 1);
        // A null argument leaves the stored value in place, so dmp1 and iqmp are still the good
        // ones and dmq1 alone changes. bad now belongs to the key.
        ASSERT_EQ(RSA_assign_crt_params(rsa.get(), nullptr, bad, nullptr), 1);
        EXPECT_EQ(private_op(rsa.get(), c.bytes("msg")), padded(c.str("sig"), rsa.get())) << name;
    }
    const auto& c = record("four-prime-2048");
    Rsa rsa = make_key(c);
    BIGNUM* bad = BN_duplicate(RSA_peek_d(rsa.get()));  // d as the exponent of the fourth prime
    // A four-prime key has 4 - 2 = 2 extra primes, so two slots are enough: exps[0] goes with the
    // third prime and exps[1] with the fourth.
    const BIGNUM* exps[2];
    ASSERT_EQ(RSA_peek_extra_crt_params(rsa.get(), exps, nullptr), 1);
    // The peeked pointer refers to the key's own number, so this overwrites the exponent inside
    // the key, past the assign functions. BN_assign copies the value, which is why bad is still
    // freed here.
    BN_assign(const_cast<BIGNUM*>(exps[1]), bad);
    BN_destroy(bad);
    EXPECT_EQ(private_op(rsa.get(), c.bytes("msg")), padded(c.str("sig"), rsa.get()));
}

// Without d there is nothing to fall back to: the operation is refused.
TEST(RsaCrt, FaultWithoutDIsRefused) {
    const auto& c = record("two-prime-equal-1024");
    Rsa rsa(RSA_create());
    ASSERT_EQ(RSA_assign_key_triple(rsa.get(), bn_hex(c.str("n")), bn_hex(c.str("e")), nullptr), 1);
    ASSERT_EQ(RSA_assign_factors(rsa.get(), bn_hex(c.str("p")), bn_hex(c.str("q"))), 1);
    BIGNUM* bad = bn_hex(c.str("dmp1"));
    ASSERT_EQ(BN_increment_by_word(bad, 2), 1);
    // dmp1 is the damaged value this time, off by 2, while dmq1 and iqmp are right. The later call
    // replaces dmp1 alone, which shows that this one number caused the refusal.
    ASSERT_EQ(RSA_assign_crt_params(rsa.get(), bad, bn_hex(c.str("dmq1")), bn_hex(c.str("iqmp"))), 1);
    ERR_empty_queue();
    int r = 0;
    EXPECT_EQ(private_op(rsa.get(), c.bytes("msg"), &r), "");
    EXPECT_EQ(r, -1);
    // The reason names the missing d and not the CRT mismatch, because the operation gives up at
    // the point where it would turn to d.
    EXPECT_EQ(newest_reason(), RSA_R_MISSING_PRIVATE_KEY);
    // With consistent values the same key works without d.
    ASSERT_EQ(RSA_assign_crt_params(rsa.get(), bn_hex(c.str("dmp1")), nullptr, nullptr), 1);
    EXPECT_EQ(private_op(rsa.get(), c.bytes("msg")), padded(c.str("sig"), rsa.get()));
}

TEST(RsaCrt, FourExtraPrimesFail) {
    const auto& c = record("five-prime-2560");
    Rsa rsa = make_key(c);
    RSA_PRIME_INFO* extra = varl_rsa_multip_info_new();
    ASSERT_NE(extra, nullptr);
    BN_assign(extra->r, RSA_peek_p(rsa.get()));
    // Five primes mean three extra ones, so this record is the fourth. The key's stack holds it
    // from here on, and the test doesn't free it.
    VARNEL_sk_append(rsa->prime_infos, extra);
    int r = 0;
    private_op(rsa.get(), c.bytes("msg"), &r);
    // No reason is compared, so the test fixes that the operation fails but not which check stops
    // it.
    EXPECT_EQ(r, -1);
}

// Values set after use replace the cached contexts and blinding records.
TEST(RsaCrt, NewValuesAfterUseDropTheCaches) {
    const auto& a = record("two-prime-equal-1024");
    const auto& b = record("two-prime-q-larger-1024");
    Rsa rsa = make_key(a);
    // This first operation fills the caches. Without it the second half of the test would start
    // with none and would pass even if the assign calls kept stale ones.
    EXPECT_EQ(private_op(rsa.get(), a.bytes("msg")), padded(a.str("sig"), rsa.get()));
    // n, e, d, the factors and the CRT values are all replaced before the next use. Any context
    // still built for the old n, p or q would reduce by the wrong modulus and change the result.
    ASSERT_EQ(RSA_assign_key_triple(rsa.get(), bn_hex(b.str("n")), bn_hex(b.str("e")), bn_hex(b.str("d"))), 1);
    ASSERT_EQ(RSA_assign_factors(rsa.get(), bn_hex(b.str("p")), bn_hex(b.str("q"))), 1);
    ASSERT_EQ(RSA_assign_crt_params(rsa.get(), bn_hex(b.str("dmp1")), bn_hex(b.str("dmq1")), bn_hex(b.str("iqmp"))),
              1);
    EXPECT_EQ(private_op(rsa.get(), b.bytes("msg")), padded(b.str("sig"), rsa.get()));
}

// Without kept Montgomery contexts the blinding works in plain form; a
// new method after use starts with fresh contexts and records.
TEST(RsaCrt, WithoutKeptContextsAndAfterANewMethod) {
    const auto& c = record("two-prime-equal-1024");
    Rsa rsa = make_key(c);
    // The flags are cleared before the first use, so no context has been kept yet. The loop then
    // runs twice to cover a fresh blinding record and an updated one.
    RSA_clear_flag_bits(rsa.get(), RSA_KEEP_MONT_N | RSA_KEEP_MONT_PQ);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(private_op(rsa.get(), c.bytes("msg")), padded(c.str("sig"), rsa.get()));
    RSA_assign_method(rsa.get(), RSA_builtin_method());  // its init keeps the contexts again
    EXPECT_EQ(RSA_query_flag_bits(rsa.get(), RSA_KEEP_MONT_N), RSA_KEEP_MONT_N);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(private_op(rsa.get(), c.bytes("msg")), padded(c.str("sig"), rsa.get()));
    // By now the key has used kept contexts, so this second change of method starts from a
    // different state than the first, where the flags were off.
    RSA_assign_method(rsa.get(), RSA_builtin_method());
    EXPECT_EQ(private_op(rsa.get(), c.bytes("msg")), padded(c.str("sig"), rsa.get()));
    ASSERT_EQ(RSA_enable_blinding(rsa.get(), nullptr), 1);
    // Both bits are asked for at once, so the equality also shows that switching blinding on
    // clears the off bit. The check after RSA_disable_blinding does the same the other way round.
    EXPECT_EQ(RSA_query_flag_bits(rsa.get(), RSA_BLINDING_ON | RSA_BLINDING_OFF), RSA_BLINDING_ON);
    EXPECT_EQ(private_op(rsa.get(), c.bytes("msg")), padded(c.str("sig"), rsa.get()));
    RSA_disable_blinding(rsa.get());
    EXPECT_EQ(RSA_query_flag_bits(rsa.get(), RSA_BLINDING_ON | RSA_BLINDING_OFF), RSA_BLINDING_OFF);
    EXPECT_EQ(private_op(rsa.get(), c.bytes("msg")), padded(c.str("sig"), rsa.get()));
}

// Blinding for a key without e takes e from d, p and q; with neither
// there is none.
TEST(RsaCrt, BlindingWithoutPublicExponent) {
    const auto& c = record("two-prime-unequal-1024");
    Rsa rsa(RSA_create());
    BIGNUM* e = BN_new();
    // A zero number stands in for e in the assign call, and the field is emptied by hand
    // afterwards. It must be set to null after the destroy, or releasing the key would free the
    // number a second time.
    ASSERT_EQ(RSA_assign_key_triple(rsa.get(), bn_hex(c.str("n")), e, bn_hex(c.str("d"))), 1);
    BN_destroy(rsa->e);
    rsa->e = nullptr;
    ASSERT_EQ(RSA_assign_factors(rsa.get(), bn_hex(c.str("p")), bn_hex(c.str("q"))), 1);
    ASSERT_EQ(RSA_assign_crt_params(rsa.get(), bn_hex(c.str("dmp1")), bn_hex(c.str("dmq1")), bn_hex(c.str("iqmp"))),
              1);
    EXPECT_EQ(private_op(rsa.get(), c.bytes("msg")), padded(c.str("sig"), rsa.get()));
    // This key has n and d but no p and q, so there is nothing to work e out from.
    Rsa bare(RSA_create());
    ASSERT_EQ(RSA_assign_key_triple(bare.get(), bn_hex(c.str("n")), BN_new(), bn_hex(c.str("d"))), 1);
    BN_destroy(bare->e);
    bare->e = nullptr;
    ERR_empty_queue();
    EXPECT_EQ(RSA_setup_blinding(bare.get(), nullptr), nullptr);
    EXPECT_EQ(newest_reason(), RSA_R_NO_PUBLIC_EXPONENT);
    int r = 0;
    private_op(bare.get(), c.bytes("msg"), &r);
    EXPECT_EQ(r, -1);
    // The direct call above reports the missing exponent, but after the private operation the
    // newest entry is this general one. Code that reads the newest error alone won't see the exact
    // cause.
    EXPECT_EQ(newest_reason(), 0xc0103);  // "internal error"
}

// A public key of any size: n odd with its top bit set.
Rsa public_key(int bits, const Bytes& e) {
    Bytes n(static_cast<size_t>((bits + 7) / 8), 0xC5);
    // Shifts 0xFF so that the top set bit lands on the requested length. For 16385 bits there are
    // 2049 bytes and the shift is 7, so the first byte is 0x01; for 16384 bits there are 2048
    // bytes, the shift is 0 and the byte stays 0xFF.
    n[0] = static_cast<uint8_t>(0xFF >> ((8 - bits % 8) % 8));
    n.back() |= 1;
    Rsa rsa(RSA_create());
    EXPECT_EQ(RSA_assign_key_triple(rsa.get(), bn(n), bn(e), nullptr), 1);
    return rsa;
}

int public_encrypt_one(RSA* rsa) {
    const int k = RSA_query_modulus_bytes(rsa);
    Bytes in(static_cast<size_t>(k), 0), out(static_cast<size_t>(k));
    // The input is the number 2, below any modulus used here, so a refusal must come from the
    // key's sizes and not from the data.
    in.back() = 2;
    ERR_empty_queue();
    return RSA_encrypt_with_public(k, in.data(), out.data(), rsa, RSA_NO_PADDING);
}

TEST(RsaLimits, ModulusAndExponentSizes) {
    const Bytes f4 = {0x01, 0x00, 0x01};
    const Bytes e65 = tamzel_test::hex("010000000000000001");  // 65 bits
    struct Row {
        int bits;
        Bytes e;
        int reason;  // 0: accepted
    };
    // The first two rows sit on both sides of the modulus limit. The last two use the same 65-bit
    // e, refused at 4096 bits and accepted at 3072, so the limit on e depends on the size of n.
    const Row rows[] = {
        {16385, f4, RSA_R_MODULUS_TOO_LARGE},
        {16384, f4, 0},
        {4096, e65, RSA_R_BAD_E_VALUE},
        {3072, e65, 0},
    };
    for (const Row& r : rows) {
        Rsa rsa = public_key(r.bits, r.e);
        const int got = public_encrypt_one(rsa.get());
        if (r.reason == 0) {
            EXPECT_EQ(got, RSA_query_modulus_bytes(rsa.get())) << r.bits;
        } else {
            EXPECT_EQ(got, -1) << r.bits;
            EXPECT_EQ(newest_reason(), r.reason) << r.bits;
        }
    }
    // e equal to n.
    Bytes n(128, 0xC5);
    n.back() |= 1;
    Rsa rsa(RSA_create());
    // At 1024 bits a long e is not refused for its length, so this row reaches the rule that e
    // must be below n. bn(n) is called twice because the key needs two separate numbers to own.
    ASSERT_EQ(RSA_assign_key_triple(rsa.get(), bn(n), bn(n), nullptr), 1);
    EXPECT_EQ(public_encrypt_one(rsa.get()), -1);
    EXPECT_EQ(newest_reason(), RSA_R_BAD_E_VALUE);
}

TEST(RsaLimits, InputLengthsValuesAndModes) {
    const auto& c = record("two-prime-equal-1024");
    Rsa rsa = make_key(c);
    const Bytes n = tamzel_test::hex(c.str("n"));
    // longer is one byte over the modulus length but has the value zero, so nothing except its
    // length can be refused.
    Bytes out(128), longer(129, 0);
    struct Row {
        int (*op)(int, const unsigned char*, unsigned char*, RSA*, int);
        const Bytes* in;
        int padding;
        int reason;
    };
    // n is the smallest value out of range, since valid inputs run from 0 to n - 1. The rows that
    // pair n with a bad padding still expect the padding reason, which shows that the mode is
    // looked at before the value. The rows with &out use one buffer for input and output.
    const Row rows[] = {
        {RSA_decrypt_with_private, &longer, RSA_NO_PADDING, RSA_R_DATA_GREATER_THAN_MOD_LEN},
        {RSA_decrypt_with_public, &longer, RSA_NO_PADDING, RSA_R_DATA_GREATER_THAN_MOD_LEN},
        {RSA_decrypt_with_private, &n, RSA_NO_PADDING, RSA_R_DATA_TOO_LARGE_FOR_MODULUS},
        {RSA_decrypt_with_public, &n, RSA_NO_PADDING, RSA_R_DATA_TOO_LARGE_FOR_MODULUS},
        {RSA_encrypt_with_private, &n, RSA_NO_PADDING, RSA_R_DATA_TOO_LARGE_FOR_MODULUS},
        {RSA_encrypt_with_public, &n, RSA_NO_PADDING, RSA_R_DATA_TOO_LARGE_FOR_MODULUS},
        {RSA_encrypt_with_public, &n, 2, RSA_R_UNKNOWN_PADDING_TYPE},
        {RSA_encrypt_with_private, &n, RSA_PKCS1_OAEP_PADDING, RSA_R_UNKNOWN_PADDING_TYPE},
        {RSA_decrypt_with_public, &out, RSA_PKCS1_OAEP_PADDING, RSA_R_UNKNOWN_PADDING_TYPE},
        {RSA_decrypt_with_private, &out, RSA_X931_PADDING, RSA_R_UNKNOWN_PADDING_TYPE},
    };
    for (const Row& r : rows) {
        ERR_empty_queue();
        EXPECT_EQ(r.op(static_cast<int>(r.in->size()), r.in->data(), out.data(), rsa.get(), r.padding), -1);
        EXPECT_EQ(newest_reason(), r.reason);
    }
}

// A key without n (or, for the public operations, without e) is refused.
TEST(RsaLimits, MissingValues) {
    Bytes in(16, 1), out(16);
    Rsa empty(RSA_create());
    for (auto op : {RSA_encrypt_with_public, RSA_decrypt_with_public, RSA_encrypt_with_private,
                    RSA_decrypt_with_private}) {
        ERR_empty_queue();
        // The key is entirely empty, so the missing value has to be noticed before the modulus
        // length is compared with the 16 input bytes.
        EXPECT_EQ(op(16, in.data(), out.data(), empty.get(), RSA_NO_PADDING), -1);
        EXPECT_EQ(newest_reason(), RSA_R_VALUE_MISSING);
    }
}

TEST(RsaLimits, BadType2BlockReportsBothReasons) {
    const auto& c = record("two-prime-equal-1024");
    Rsa rsa = make_key(c);
    Bytes block(128, 0x33), ct(128), out(128);
    block[0] = 0x00;
    block[1] = 0x01;  // not type 2
    // Encrypting without padding puts exactly this block under the key, so the decryption below
    // gets it back and rejects its second byte. The leading zero byte keeps the value below n.
    ASSERT_EQ(RSA_encrypt_with_public(128, block.data(), ct.data(), rsa.get(), RSA_NO_PADDING), 128);
    ERR_empty_queue();
    EXPECT_EQ(RSA_decrypt_with_private(128, ct.data(), out.data(), rsa.get(), RSA_PKCS1_PADDING), -1);
    // Two errors are queued in order: the oldest tells of the block's decoding, the newest of the
    // failed padding check. The queue was emptied just before, so the oldest entry belongs to this
    // call.
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_oldest_code()), RSA_R_PKCS_DECODING_ERROR);
    EXPECT_EQ(newest_reason(), RSA_R_PADDING_CHECK_FAILED);
}

TEST(RsaLimits, X931SignatureIsTheSmallerRoot) {
    const auto& c = record("two-prime-equal-1024");
    Rsa rsa = make_key(c);
    const Bytes digest = tamzel_test::hex("0102030405060708090a0b0c0d0e0f101112131433");
    Bytes sig(128), back(128);
    ASSERT_EQ(RSA_encrypt_with_private(static_cast<int>(digest.size()), digest.data(), sig.data(), rsa.get(),
                                       RSA_X931_PADDING),
              128);
    // s <= n - s: the top bit of the 1024-bit modulus is set, so 2s < n.
    BIGNUM* s = bn(sig);
    BIGNUM* twice = BN_new();
    ASSERT_EQ(BN_shift_left_one(twice, s), 1);
    // 2s < n means the same as s < n - s. With n = 15 and roots 4 and 11, 8 < 15 picks 4, while 22
    // would fail. n is odd, so the two are never equal.
    EXPECT_LT(BN_compare(twice, RSA_peek_n(rsa.get())), 0);
    // Either form, s or n - s, gives the block back.
    BIGNUM* other = BN_new();
    // e is odd, so (n - s)^e is n - s^e modulo n. The public operation therefore has to recognise
    // the block or its complement, and both forms must return the same 21 digest bytes.
    ASSERT_EQ(BN_difference(other, RSA_peek_n(rsa.get()), s), 1);
    Bytes other_sig(128);
    ASSERT_EQ(BN_to_bytes_be_padded(other, other_sig.data(), 128), 128);
    for (BIGNUM* x : {s, twice, other}) BN_destroy(x);
    for (const Bytes* form : {&sig, &other_sig}) {
        ASSERT_EQ(RSA_decrypt_with_public(128, form->data(), back.data(), rsa.get(), RSA_X931_PADDING),
                  static_cast<int>(digest.size()));
        EXPECT_EQ(Bytes(back.begin(), back.begin() + static_cast<long>(digest.size())), digest);
    }
}

}  // namespace
