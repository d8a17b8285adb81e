// RSA keys through parameter arrays and back, PSS restrictions as
// parameters, duplication by selection, and the reason texts.
#include <gtest/gtest.h>

#include "tests/rsa/rsa_test_util.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/rsa_pss_asn1.h"
#include "varnel/rsa_asn1.h"
#include "varnel/param_build.h"
#include "varnel/params.h"

using namespace rsa_test;

namespace {

// Lets unique_ptr own a parameter array. It runs only for a non-null pointer, so a failed build
// needs no extra care.
struct ParamsFree {
    void operator()(VARL_PARAM* p) const { VARL_PARAM_destroy(p); }
};
using Params = std::unique_ptr<VARL_PARAM, ParamsFree>;

// The file is read once and kept for the whole run, so the returned reference stays valid. An
// unknown name records a failure and yields the first record, which lets the calling test go on
// without a bad reference.
const tamzel_test::VectorCase& key_record(const std::string& section) {
    static const auto all = tamzel_test::load_vectors("rsa-keys/multiprime.rsp");
    for (const auto& c : all)
        if (c.section == section) return c;
    ADD_FAILURE() << "no key " << section;
    return all.at(0);
}

// The values go through a builder, with null in place of an existing array. The finished array
// does not depend on the builder, which is destroyed before the return.
Params to_params(const RSA* rsa, int include_private) {
    VARL_PARAM_BLD* bld = VARL_PARAM_BLD_create();
    // EXPECT is used because the fatal ASSERT forms need a function that returns void.
    EXPECT_EQ(varl_rsa_values_to_data(rsa, bld, nullptr, include_private), 1);
    Params p(VARL_PARAM_BLD_to_param(bld));
    VARL_PARAM_BLD_destroy(bld);
    return p;
}

bool has(const VARL_PARAM* p, const char* name) { return VARL_PARAM_find_const(p, name) != nullptr; }

// The raw private operation on a fixed block, to compare keys by.
Bytes private_op(RSA* rsa) {
    const int k = RSA_query_modulus_bytes(rsa);
    Bytes in(static_cast<size_t>(k), 0x33), out(static_cast<size_t>(k));
    // A zero top byte makes the number smaller than the modulus, whose top byte is not zero; the
    // raw operation needs an input below n.
    in[0] = 0;
    EXPECT_EQ(RSA_decrypt_with_private(k, in.data(), out.data(), rsa, RSA_NO_PADDING), k);
    return out;
}

TEST(RsaParams, ThreePrimeRoundTrip) {
    Rsa key = make_key(key_record("three-prime-2048"));
    Params p = to_params(key.get(), 1);
    // The names count from 1 and include p and q, so factor3 is the first extra prime.
    // Coefficients lag by one: coefficient1 is the one for p and q, coefficient2 belongs to the
    // third prime. The loop below checks that the lists end there.
    for (const char* name : {"n", "e", "d", "rsa-factor1", "rsa-factor3", "rsa-exponent3", "rsa-coefficient1",
                             "rsa-coefficient2"})
        EXPECT_TRUE(has(p.get(), name)) << name;
    for (const char* name : {"rsa-factor4", "rsa-exponent4", "rsa-coefficient3"}) EXPECT_FALSE(has(p.get(), name));
    Rsa back(RSA_create());
    ASSERT_EQ(varl_rsa_values_from_data(back.get(), p.get(), 1), 1);
    EXPECT_EQ(RSA_count_extra_primes(back.get()), 1);
    EXPECT_EQ(BN_compare(RSA_peek_iqmp(back.get()), RSA_peek_iqmp(key.get())), 0);
    // Equal output on the same block shows that the imported CRT values work together, which
    // comparing a few numbers would not.
    EXPECT_EQ(hexs(private_op(back.get())), hexs(private_op(key.get())));
    // Without private values only the public ones come over.
    Rsa pub(RSA_create());
    // The array still holds d and the factors; the last argument makes the import pass over them.
    ASSERT_EQ(varl_rsa_values_from_data(pub.get(), p.get(), 0), 1);
    EXPECT_EQ(RSA_peek_d(pub.get()), nullptr);
    EXPECT_EQ(RSA_peek_p(pub.get()), nullptr);
}

TEST(RsaParams, PublicExportAndExistingArray) {
    Rsa key = make_key(key_record("two-prime-equal-1024"));
    Params pub = to_params(key.get(), 0);
    EXPECT_TRUE(has(pub.get(), "n"));
    EXPECT_TRUE(has(pub.get(), "e"));
    EXPECT_FALSE(has(pub.get(), "d"));
    EXPECT_FALSE(has(pub.get(), "rsa-factor1"));
    // A key without d asked for private values writes the same.
    const BIGNUM *n, *e, *d;
    RSA_peek_key_triple(key.get(), &n, &e, &d);
    Rsa nod(RSA_create());
    // The setter takes over what it is given, and n and e belong to key, so copies are passed.
    ASSERT_EQ(RSA_assign_key_triple(nod.get(), BN_duplicate(n), BN_duplicate(e), nullptr), 1);
    Params p2 = to_params(nod.get(), 1);
    EXPECT_FALSE(has(p2.get(), "d"));
    EXPECT_TRUE(has(p2.get(), "n"));
    // Into an array: only the records it has are filled.
    unsigned char nbuf[256], dbuf[256];
    // The caller supplies the storage here. 256 bytes are more than the 128 a 1024-bit modulus
    // needs.
    VARL_PARAM arr[] = {VARL_PARAM_make_bignum("n", nbuf, sizeof nbuf),
                        VARL_PARAM_make_bignum("rsa-factor2", dbuf, sizeof dbuf), VARL_PARAM_make_terminator()};
    // With a null builder the values go into the array. The absent e and d are no error, and the
    // export fills just the two records it finds.
    ASSERT_EQ(varl_rsa_values_to_data(key.get(), nullptr, arr, 1), 1);
    BIGNUM* got = nullptr;
    ASSERT_EQ(VARL_PARAM_read_bignum(&arr[0], &got), 1);
    EXPECT_EQ(BN_compare(got, n), 0);
    // The second read reuses the number made by the first, so one BN_destroy at the end is enough.
    ASSERT_EQ(VARL_PARAM_read_bignum(&arr[1], &got), 1);
    EXPECT_EQ(BN_compare(got, RSA_peek_q(key.get())), 0);
    BN_destroy(got);
}

// Builds three arrays with one builder and imports each into an empty key: n, e, d alone is
// enough, a single factor is refused, and so is a missing n. A refused import must not leave the
// values in question in the key.
TEST(RsaParams, ImportRules) {
    Rsa key = make_key(key_record("two-prime-equal-1024"));
    const BIGNUM *n, *e, *d;
    RSA_peek_key_triple(key.get(), &n, &e, &d);
    // n, e, d alone: the private operation runs without CRT.
    VARL_PARAM_BLD* bld = VARL_PARAM_BLD_create();
    ASSERT_TRUE(VARL_PARAM_BLD_push_bignum(bld, "n", n) && VARL_PARAM_BLD_push_bignum(bld, "e", e) &&
                VARL_PARAM_BLD_push_bignum(bld, "d", d));
    Params ned(VARL_PARAM_BLD_to_param(bld));
    // Turning the builder into an array empties it, so the whole set is pushed again. The third
    // array relies on this too, as it must hold e without an n from before.
    ASSERT_TRUE(VARL_PARAM_BLD_push_bignum(bld, "n", n) && VARL_PARAM_BLD_push_bignum(bld, "e", e) &&
                VARL_PARAM_BLD_push_bignum(bld, "d", d) &&
                VARL_PARAM_BLD_push_bignum(bld, "rsa-factor1", RSA_peek_p(key.get())));
    Params one_factor(VARL_PARAM_BLD_to_param(bld));
    ASSERT_TRUE(VARL_PARAM_BLD_push_bignum(bld, "e", e));
    Params no_n(VARL_PARAM_BLD_to_param(bld));
    VARL_PARAM_BLD_destroy(bld);

    Rsa a(RSA_create());
    ASSERT_EQ(varl_rsa_values_from_data(a.get(), ned.get(), 1), 1);
    EXPECT_EQ(RSA_peek_p(a.get()), nullptr);
    // The key without factors has to compute with d directly and still match the CRT result.
    EXPECT_EQ(hexs(private_op(a.get())), hexs(private_op(key.get())));
    Rsa b(RSA_create());
    EXPECT_EQ(varl_rsa_values_from_data(b.get(), one_factor.get(), 1), 0);
    EXPECT_EQ(RSA_peek_p(b.get()), nullptr);
    Rsa c(RSA_create());
    EXPECT_EQ(varl_rsa_values_from_data(c.get(), no_n.get(), 1), 0);
    EXPECT_EQ(RSA_peek_e(c.get()), nullptr);
}

TEST(RsaParams, PssSettings) {
    struct Row {
        // The fields are hash, mask generation, MGF1 hash, salt length and trailer, in that order.
        // The second row holds the default values throughout, and the third is the empty,
        // unrestricted record.
        RSA_PSS_SETTINGS s;
        const char* digest;
        const char* mgf1;
        bool salt;
    } rows[] = {
        {{672, 911, 672, 32, 1}, "SHA2-256", "SHA2-256", true},
        {{64, 911, 64, 20, 1}, nullptr, nullptr, true},
        {{0, 0, 0, 0, 0}, nullptr, nullptr, false},
        {{1095, 911, 64, 0, 1}, "SHA2-512/256", nullptr, true},
    };
    for (const Row& r : rows) {
        VARL_PARAM_BLD* bld = VARL_PARAM_BLD_create();
        // Digests that equal the default are left out, but the salt length is written even at 20
        // or 0. An empty record writes nothing, so the reader can tell "defaults" from "no
        // restriction".
        ASSERT_EQ(varl_rsa_pss_settings_to_data(&r.s, bld, nullptr), 1);
        Params p(VARL_PARAM_BLD_to_param(bld));
        VARL_PARAM_BLD_destroy(bld);
        const char* text = nullptr;
        const VARL_PARAM* pd = VARL_PARAM_find_const(p.get(), "digest");
        const VARL_PARAM* pm = VARL_PARAM_find_const(p.get(), "mgf1-digest");
        EXPECT_EQ(pd != nullptr, r.digest != nullptr);
        if (pd != nullptr && VARL_PARAM_read_utf8_view(pd, &text)) {
            EXPECT_STREQ(text, r.digest);
        }
        EXPECT_EQ(pm != nullptr, r.mgf1 != nullptr);
        if (pm != nullptr && VARL_PARAM_read_utf8_view(pm, &text)) {
            EXPECT_STREQ(text, r.mgf1);
        }
        EXPECT_FALSE(has(p.get(), "mgf"));
        EXPECT_EQ(has(p.get(), "saltlen"), r.salt);
        // Back again.
        RSA_PSS_SETTINGS back{};
        // Becomes 1 once the import has filled in the defaults, which it does only when it finds
        // some PSS parameter. That is how the digests left out by the export come back, and why
        // the empty row leaves it at 0.
        int defaults = 0;
        ASSERT_EQ(varl_rsa_pss_settings_from_data(&back, &defaults, p.get(), nullptr), 1);
        if (r.salt) {
            EXPECT_EQ(defaults, 1);
            EXPECT_EQ(back.hash_nid, r.s.hash_nid);
            EXPECT_EQ(back.mgf1_hash_nid, r.s.mgf1_hash_nid);
            EXPECT_EQ(back.saltlen, r.s.saltlen);
        } else {
            EXPECT_EQ(defaults, 0);
        }
    }
}

TEST(RsaParams, PssSettingsFromText) {
    struct Row {
        const char* mgf;
        const char* digest;
        int ok;
        int nid;
    } rows[] = {
        {"mgf1", "SHA2-384", 1, 673}, {"MGF1", "SHA256", 1, 672}, {"MGF2", "SHA2-256", 0, 0},
        {"MGF1", "NO-SUCH-DIGEST", 0, 0}, {"MGF1", "MD5", 1, 0},  // outside the scheme table
    };
    for (const Row& r : rows) {
        VARL_PARAM p[] = {VARL_PARAM_make_utf8_string("mgf", const_cast<char*>(r.mgf), 0),
                          VARL_PARAM_make_utf8_string("digest", const_cast<char*>(r.digest), 0),
                          VARL_PARAM_make_terminator()};
        RSA_PSS_SETTINGS s{};
        int defaults = 0;
        EXPECT_EQ(varl_rsa_pss_settings_from_data(&s, &defaults, p, nullptr), r.ok) << r.mgf << " " << r.digest;
        if (r.ok) {
            EXPECT_EQ(s.hash_nid, r.nid) << r.digest;
            // Setting the digest does not carry over to the MGF1 digest, which has a parameter of
            // its own.
            EXPECT_EQ(s.mgf1_hash_nid, 64);  // the default stays
        }
    }
}

TEST(RsaParams, DuplicateBySelection) {
    Rsa key = make_key(key_record("three-prime-2048"));
    // The reader returns the key's own record and not a copy, so the assignment through it changes
    // the key.
    RSA_PSS_SETTINGS* s = varl_rsa_peek_pss_settings(key.get());
    *s = {672, 911, 672, 32, 1};
    const int bits = RSA_query_security_bits(key.get());
    ASSERT_GT(bits, 0);

    // Selection 2 copies the public half. The PSS settings come along, since they limit what the
    // public key may verify. The primes do not, so the copy no longer knows it came from three.
    Rsa pub(varl_rsa_dup(key.get(), 2));
    ASSERT_TRUE(pub);
    EXPECT_EQ(BN_compare(RSA_peek_n(pub.get()), RSA_peek_n(key.get())), 0);
    EXPECT_EQ(RSA_peek_d(pub.get()), nullptr);
    EXPECT_EQ(RSA_peek_p(pub.get()), nullptr);
    EXPECT_EQ(RSA_count_extra_primes(pub.get()), 0);
    EXPECT_EQ(varl_rsa_peek_pss_settings(pub.get())->saltlen, 32);
    // The public copy keeps its modulus's strength.
    EXPECT_EQ(RSA_query_security_bits(pub.get()), bits);

    Rsa full(varl_rsa_dup(key.get(), 3));
    ASSERT_TRUE(full);
    EXPECT_EQ(RSA_count_extra_primes(full.get()), 1);
    EXPECT_EQ(RSA_query_version(full.get()), RSA_query_version(key.get()));
    EXPECT_EQ(RSA_query_security_bits(full.get()), bits);
    EXPECT_EQ(hexs(private_op(full.get())), hexs(private_op(key.get())));

    // Only keys on the built-in method are copied.
    RSA_meth* meth = RSA_meth_dup(RSA_builtin_method());
    // The duplicated table has the same functions, but another address is enough for the key to
    // count as using a foreign method.
    ASSERT_EQ(RSA_assign_method(key.get(), meth), 1);
    EXPECT_EQ(varl_rsa_uses_foreign_method(key.get()), 1);
    EXPECT_EQ(varl_rsa_dup(key.get(), 3), nullptr);
    // The key points to the method, so it has to go first.
    key.reset();
    RSA_meth_release(meth);
}

Bytes der_of(const RSA_PSS_PARAMS* p) {
    // A null start pointer makes the encoder allocate the buffer, which is freed here after the
    // copy. A failed encoding gives an empty result, and the caller checks for that before
    // comparing.
    unsigned char* der = nullptr;
    const int n = RSA_PSS_PARAMS_to_der(p, &der);
    Bytes out(der, der + (n > 0 ? n : 0));
    VARL_free(der);
    return out;
}

// A key restricted to PSS with SHA-256, MGF1 with SHA-384 and a 48-byte salt
// keeps those restrictions in every copy, with the MGF1 digest readable.
TEST(RsaParams, DuplicatesKeepThePssRestrictions) {
    Rsa key = make_key(key_record("three-prime-2048"));
    RSA_PSS_PARAMS* restriction = rsa_pss_params_build(EVP_builtin_sha256(), EVP_builtin_sha384(), 48);
    ASSERT_NE(restriction, nullptr);
    ASSERT_EQ(varl_rsa_assign_pss_params(key.get(), restriction), 1);
    // The key takes over the object itself, which is why the test never frees it.
    ASSERT_EQ(RSA_peek_pss_params(key.get()), restriction);
    const Bytes want = der_of(restriction);
    ASSERT_FALSE(want.empty());
    // Public only, public with private, and a wider selection must all carry the restriction.
    for (int selection : {2, 3, 0x87}) {
        SCOPED_TRACE(selection);
        Rsa dup(varl_rsa_dup(key.get(), selection));
        ASSERT_TRUE(dup);
        const RSA_PSS_PARAMS* p = RSA_peek_pss_params(dup.get());
        ASSERT_NE(p, nullptr);
        // A different address with equal DER means a true copy, so each key can free its own
        // parameters.
        EXPECT_NE(p, restriction);
        EXPECT_EQ(hexs(der_of(p)), hexs(want));
        const EVP_MD *md = nullptr, *mgf1 = nullptr;
        int salt = 0, trailer = 0;
        ASSERT_EQ(varl_rsa_pss_params_values(p, &md, &mgf1, &salt, &trailer), 1);
        EXPECT_EQ(EVP_MD_nid_of(md), EVP_MD_nid_of(EVP_builtin_sha256()));
        // SHA-384 differs from the message digest SHA-256, so a copy that lost the MGF1 digest and
        // fell back on the other would be noticed.
        EXPECT_EQ(EVP_MD_nid_of(mgf1), EVP_MD_nid_of(EVP_builtin_sha384()));
        EXPECT_EQ(salt, 48);
        EXPECT_EQ(trailer, 1);
    }
    // Replacing frees the old parameters; NULL removes them, and a copy of
    // an unrestricted key has none.
    ASSERT_EQ(varl_rsa_assign_pss_params(key.get(), rsa_pss_params_build(EVP_builtin_sha512(), nullptr, 64)), 1);
    ASSERT_EQ(varl_rsa_assign_pss_params(key.get(), nullptr), 1);
    EXPECT_EQ(RSA_peek_pss_params(key.get()), nullptr);
    Rsa plain(varl_rsa_dup(key.get(), 3));
    ASSERT_TRUE(plain);
    EXPECT_EQ(RSA_peek_pss_params(plain.get()), nullptr);
}

TEST(RsaParams, ReasonTexts) {
    EXPECT_EQ(varl_rsa_error_texts_load(), 1);
    struct Row {
        int reason;
        const char* text;
    } rows[] = {{100, "algorithm mismatch"},
                {116, "the asn1 object identifier is not known for this md"},
                {143, "invalid digest length"},
                {172, "n does not equal product of primes"},
                {181, "invalid length"}};
    for (const Row& r : rows) {
        // The lookup needs the library number as well as the reason, as reason numbers are counted
        // separately in each library.
        const char* t = ERR_reason_text(ERR_PACK_CODE(ERR_LIB_RSA, r.reason));
        ASSERT_NE(t, nullptr) << r.reason;
        EXPECT_STREQ(t, r.text);
    }
}

}  // namespace
