// DSA: the CAVP DSA2VS key pairs and signature checks, signing then
// verifying, strict DER, limits and refusals, key and parameter generation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bn/bn_test_rand.h"
#include "ffc/ffc_test_util.h"
#include "internal/dh.h"
#include "internal/dsa.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "varnel/bio.h"
#include "varnel/dsa.h"
#include "varnel/evp.h"

using namespace ffc_test;
using tamzel_test::Bytes;
using tamzel_test::VectorCase;

namespace {

// Deleter that lets a smart pointer give back its reference through DSA_release, so an ASSERT that
// returns early from a test still lets go of the key object.
struct DsaFree {
    void operator()(DSA* d) const { DSA_release(d); }
};
using Dsa = std::unique_ptr<DSA, DsaFree>;
struct SigFree {
    void operator()(DSA_SIG* s) const { DSA_SIG_release(s); }
};
using Sig = std::unique_ptr<DSA_SIG, SigFree>;

// Builds a key object with P, Q and G only. The attach call takes ownership of the three numbers,
// which is why nothing here frees them and why later tests hand it duplicates instead of borrowed
// pointers.
Dsa dsa_from(const VectorCase& c) {
    Dsa d(DSA_create());
    EXPECT_TRUE(DSA_attach_pqg(d.get(), raw(c.str("P")), raw(c.str("Q")), raw(c.str("G"))));
    return d;
}

// Hashes msg with the digest of that name. The 64-byte buffer is then cut to the length the call
// reported, since callers pass size() on as the digest length; SHA-1, for example, leaves 20
// bytes.
Bytes digest(const std::string& name, const Bytes& msg) {
    Bytes md(64);
    size_t n = 0;
    EXPECT_TRUE(EVP_DigestQuick(nullptr, name.c_str(), nullptr, msg.data(), msg.size(), md.data(), &n));
    md.resize(n);
    return md;
}

// Makes a signature from two hex strings. No range is checked here, so a test can also build pairs
// that verification has to turn down, such as s = 0 from "00".
Sig sig_of(const std::string& r, const std::string& s) {
    Sig sig(DSA_SIG_new());
    DSA_SIG_attach_pair(sig.get(), raw(r), raw(s));
    return sig;
}

// The cases of a file with the domain parameters of their section.
template <class F>
int each_case(const char* path, F f) {
    // Parameters outlive the record that set them: they serve each case up to the next record with
    // a P.
    Dsa params;
    int n = 0;
    for (const auto& c : tamzel_test::load_vectors(path)) {
        // A record with P opens a section. It replaces the parameters and is not counted as a
        // case.
        if (c.has("P")) {
            params = dsa_from(c);
            continue;
        }
        if (!params) continue;
        // f only borrows the parameters. The next section or the return frees them, so a callback
        // that keeps them must duplicate them. An ASSERT inside f leaves f alone, and the case is
        // still counted.
        f(params.get(), c);
        ++n;
    }
    // The count lets callers notice a file that yielded few or no cases, which would otherwise
    // pass without checking anything.
    return n;
}

// Makes a fresh key on a copy, so the shared params object stays without a key. The selection 0x4
// copies the domain parameters alone; elsewhere 0x6 adds the public value and 0x7 the private one
// too.
Dsa with_key(DSA* params) {
    Dsa d(varl_dsa_duplicate(params, 0x4));
    EXPECT_TRUE(DSA_make_key(d.get()));
    return d;
}

}  // namespace

// Recomputes y = g^x mod p from each file's X and compares it with the listed Y.
TEST(Dsa, KeyPairs) {
    for (const char* path : {"nist-dsa2vs/FIPS_186-2/KeyPair.rsp", "nist-dsa2vs/FIPS_186-3/KeyPair.rsp"}) {
        int n = each_case(path, [](DSA* d, const VectorCase& c) {
            Bn x = hex_bn(c.str("X")), y(BN_new());
            BN_CTX* ctx = BN_CTX_create();
            ASSERT_TRUE(varl_dsa_make_public_value(ctx, d, x.get(), y.get()));
            BN_CTX_destroy(ctx);
            EXPECT_TRUE(equal(y.get(), c.str("Y"))) << c.line;
        });
        EXPECT_GT(n, 3) << path;
    }
}

TEST(Dsa, SigVer) {
    const struct {
        const char* path;
        const char* fixed_digest;  // FIPS 186-2 signs SHA-1 digests
    } kFiles[] = {{"nist-dsa2vs/FIPS_186-2/SigVer.rsp", "SHA-1"}, {"nist-dsa2vs/FIPS_186-3/SigVer.rsp", nullptr}};
    for (const auto& file : kFiles) {
        int n = each_case(file.path, [&](DSA* params, const VectorCase& c) {
            // Each case gets its own copy, so the public value attached next, and any table built
            // for it, cannot reach the following case.
            Dsa d(varl_dsa_duplicate(params, 0x4));
            ASSERT_TRUE(DSA_attach_key_pair(d.get(), raw(c.str("Y")), nullptr));
            const std::string md = file.fixed_digest ? file.fixed_digest : digest_of_section(c.section);
            Bytes h = digest(md, c.bytes("Msg"));
            // A signature marked as failing must give exactly 0. The error result -1 would fail
            // the comparison too, so a refusal for some other reason does not count as a rejected
            // signature.
            Sig sig = sig_of(c.str("R"), c.str("S"));
            // Again: from the second verification on through the object's table.
            for (int round = 0; round < 3; ++round)
                EXPECT_EQ(DSA_verify_digest(h.data(), static_cast<int>(h.size()), sig.get(), d.get()), c.fail ? 0 : 1)
                    << file.path << " line " << c.line << " round " << round;
        });
        EXPECT_GE(n, 10) << file.path;
    }
}

// Signing is hedged: the files' signatures verify, and ours made with a
// fresh key on the same parameters verify too, also through DER.
TEST(Dsa, SigGenAsSignThenVerify) {
    bn_test::SeededRandom rnd(1863);
    const struct {
        const char* path;
        const char* fixed_digest;
    } kFiles[] = {{"nist-dsa2vs/FIPS_186-2/SigGen.rsp", "SHA-1"}, {"nist-dsa2vs/FIPS_186-3/SigGen.rsp", nullptr}};
    for (const auto& file : kFiles) {
        int n = each_case(file.path, [&](DSA* params, const VectorCase& c) {
            const std::string md = file.fixed_digest ? file.fixed_digest : digest_of_section(c.section);
            Bytes h = digest(md, c.bytes("Msg"));
            const int hl = static_cast<int>(h.size());
            // Only records that list a Y carry a signature to check; with the others, only our own
            // signature is tested.
            if (c.has("Y")) {
                Dsa theirs(varl_dsa_duplicate(params, 0x4));
                DSA_attach_key_pair(theirs.get(), raw(c.str("Y")), nullptr);
                Sig sig = sig_of(c.str("R"), c.str("S"));
                EXPECT_EQ(DSA_verify_digest(h.data(), hl, sig.get(), theirs.get()), 1) << c.line;
            }
            Dsa ours = with_key(params);
            Sig s(DSA_sign_digest(h.data(), hl, ours.get()));
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(DSA_verify_digest(h.data(), hl, s.get(), ours.get()), 1) << c.line;
            // Changes one bit in the first byte, which stays in use even when a long digest is cut
            // to the size of q. It is flipped back afterwards so that the DER round signs the
            // case's real digest.
            h[0] ^= 1;
            EXPECT_EQ(DSA_verify_digest(h.data(), hl, s.get(), ours.get()), 0) << c.line;
            h[0] ^= 1;
            // DSA_query_size gives the upper bound for the encoding, which sizes the buffer. The
            // real length comes back in dl and may be smaller, so verification is given dl and not
            // der.size().
            std::vector<unsigned char> der(static_cast<size_t>(DSA_query_size(ours.get())));
            unsigned int dl = 0;
            ASSERT_TRUE(DSA_sign_to_der(0, h.data(), hl, der.data(), &dl, ours.get()));
            EXPECT_EQ(DSA_verify_der(0, h.data(), hl, der.data(), static_cast<int>(dl), ours.get()), 1);
        });
        EXPECT_GE(n, 4) << file.path;
    }
}

// Only as many leading digest bytes as q has are used. With a 160-bit q that is 20 of the 32
// bytes, so a signature over all 32 must verify against the first 20 alone.
TEST(Dsa, LongDigestIsCut) {
    bn_test::SeededRandom rnd(20);
    Dsa params;
    each_case("nist-dsa2vs/FIPS_186-2/SigGen.rsp", [&](DSA* p, const VectorCase&) {
        // Keeps a copy of the first case's parameters, because the object passed in is gone once
        // each_case returns. Later tests fetch their parameters in the same way.
        if (!params) params.reset(varl_dsa_duplicate(p, 0x4));
    });
    Dsa d = with_key(params.get());
    Bytes h(32);
    for (size_t i = 0; i < h.size(); ++i) h[i] = static_cast<unsigned char>(i * 7 + 1);
    Sig s(DSA_sign_digest(h.data(), 32, d.get()));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(DSA_verify_digest(h.data(), 20, s.get(), d.get()), 1);
    h[25] ^= 0xFF;  // past the leading 20 bytes: no effect
    EXPECT_EQ(DSA_verify_digest(h.data(), 32, s.get(), d.get()), 1);
}

// The verification table's g^u1 y^u2 against Python integers
// (tests/dsa/gen_dsa_power_vectors.py): exponents 0, 1, q - 1, the ends of
// the four pieces (40 bits for a 160-bit q, inside a limb), all ones, long
// runs; an exponent past the four pieces is refused.
TEST(Dsa, VerificationPowersAgreeWithPythonIntegers) {
    // One object serves a whole section, so all its exponent pairs run against the same key and
    // the table kept for it. That is why the loop does not go through each_case.
    Dsa d;
    int n = 0;
    for (const auto& c : tamzel_test::load_vectors("bn/dsa_power.txt")) {
        if (c.has("P")) {
            d = dsa_from(c);
            ASSERT_TRUE(DSA_attach_key_pair(d.get(), raw(c.str("Y")), nullptr));
            // Past the pieces: 2^(4 ceil(|q| / 4)).
            Bn big(BN_new()), one = word_bn(1), r(BN_new());
            BN_assign_word(big.get(), 1);
            // Rounds the length of q up to a multiple of four: 160 gives (160 + 3) / 4 * 4 = 160,
            // and 157 would give 160 as well. The result, 2^160, needs 161 bits and is the
            // smallest value that no longer fits the four pieces.
            BN_lshift(big.get(), big.get(), (BN_bit_length(DSA_peek_q(d.get())) + 3) / 4 * 4);
            // The oversized exponent is tried in both positions, since u1 and u2 each need their
            // own bound.
            EXPECT_EQ(varl_dsa_verify_power(d.get(), r.get(), big.get(), one.get()), 0);
            EXPECT_EQ(varl_dsa_verify_power(d.get(), r.get(), one.get(), big.get()), 0);
            continue;
        }
        Bn u1 = hex_bn(c.str("U1")), u2 = hex_bn(c.str("U2")), r(BN_new()), want = hex_bn(c.str("R"));
        ASSERT_EQ(varl_dsa_verify_power(d.get(), r.get(), u1.get(), u2.get()), 1) << "line " << c.line;
        EXPECT_EQ(BN_compare(r.get(), want.get()), 0) << "line " << c.line;
        ++n;
    }
    EXPECT_GE(n, 60);
}

// The table follows the key: a new y, new domain parameters, or a y outside
// (0, p) (the general exponentiation then) verify as on a fresh object.
TEST(Dsa, VerificationTableFollowsTheKey) {
    bn_test::SeededRandom rnd(186);
    Dsa params;
    each_case("nist-dsa2vs/FIPS_186-3/SigGen.rsp", [&](DSA* p, const VectorCase&) {
        // Takes the first set with a 2048-bit p; the later search for other parameters compares
        // against this one.
        if (!params && BN_bit_length(DSA_peek_p(p)) == 2048) params.reset(varl_dsa_duplicate(p, 0x4));
    });
    ASSERT_TRUE(params);
    Dsa a = with_key(params.get()), b = with_key(params.get());
    const unsigned char h[32] = {9, 9, 9};
    Sig sa(DSA_sign_digest(h, 32, a.get())), sb(DSA_sign_digest(h, 32, b.get()));
    ASSERT_TRUE(sa && sb);
    // v receives the parameters and the public value of a, but not its private one, and starts
    // with no verification behind it.
    Dsa v(varl_dsa_duplicate(a.get(), 0x6));
    // Several rounds are needed because the table comes into use only from the second
    // verification. The signature by b shows that v really checks against a's key.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(DSA_verify_digest(h, 32, sa.get(), v.get()), 1);
        EXPECT_EQ(DSA_verify_digest(h, 32, sb.get(), v.get()), 0);
    }
    // Changes y on the same object after its table is in use. A stale table would swap the two
    // results below: it would accept sa and reject sb.
    ASSERT_TRUE(DSA_attach_key_pair(v.get(), BN_duplicate(DSA_peek_pub(b.get())), nullptr));
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(DSA_verify_digest(h, 32, sb.get(), v.get()), 1);
        EXPECT_EQ(DSA_verify_digest(h, 32, sa.get(), v.get()), 0);
    }
    // y + p: the same residue, outside the table's range.
    Bn yp(BN_new());
    // Adding p leaves the residue alone: with p = 23 and y = 18, 41 mod 23 is 18 again. The
    // signature by b must therefore still verify.
    BN_magnitude_sum(yp.get(), DSA_peek_pub(b.get()), DSA_peek_p(b.get()));
    ASSERT_TRUE(DSA_attach_key_pair(v.get(), yp.release(), nullptr));
    for (int round = 0; round < 2; ++round) EXPECT_EQ(DSA_verify_digest(h, 32, sb.get(), v.get()), 1);
    // Other domain parameters and a key on them.
    Dsa other;
    each_case("nist-dsa2vs/FIPS_186-3/SigGen.rsp", [&](DSA* p, const VectorCase&) {
        if (!other && BN_compare(DSA_peek_p(p), DSA_peek_p(params.get())) != 0) other.reset(varl_dsa_duplicate(p, 0x4));
    });
    ASSERT_TRUE(other);
    Dsa c = with_key(other.get());
    Sig sc(DSA_sign_digest(h, 20, c.get()));
    // Parameters go in first, then the key that belongs to them; between the two calls v still
    // holds the old y.
    ASSERT_TRUE(DSA_attach_pqg(v.get(), BN_duplicate(DSA_peek_p(c.get())), BN_duplicate(DSA_peek_q(c.get())),
                               BN_duplicate(DSA_peek_g(c.get()))));
    ASSERT_TRUE(DSA_attach_key_pair(v.get(), BN_duplicate(DSA_peek_pub(c.get())), nullptr));
    for (int round = 0; round < 3; ++round) EXPECT_EQ(DSA_verify_digest(h, 20, sc.get(), v.get()), 1);
}

TEST(Dsa, VerifyLimitsAndMalformedValues) {
    Dsa params;
    each_case("nist-dsa2vs/FIPS_186-2/SigGen.rsp", [&](DSA* p, const VectorCase&) {
        if (!params) params.reset(varl_dsa_duplicate(p, 0x4));
    });
    Dsa d(varl_dsa_duplicate(params.get(), 0x4));
    // The public value 5 is arbitrary: the cases below are decided by the ranges of r and s or by
    // the parameters, before a key could match.
    DSA_attach_key_pair(d.get(), raw("05"), nullptr);
    const unsigned char h[20] = {1};
    const BIGNUM* q = DSA_peek_q(d.get());
    // r = q, s = 0, r negative: invalid, no error.
    Sig rq(DSA_SIG_new());
    // q is the smallest value above the permitted range 0 < r < q, so it tests the upper edge
    // exactly.
    DSA_SIG_attach_pair(rq.get(), BN_duplicate(q), raw("01"));
    // Emptied first, so the peek after the two checks sees only what they queued. An invalid
    // signature is an ordinary answer of 0 and must leave no error behind.
    ERR_empty_queue();
    EXPECT_EQ(DSA_verify_digest(h, 20, rq.get(), d.get()), 0);
    Sig s0 = sig_of("01", "00");
    EXPECT_EQ(DSA_verify_digest(h, 20, s0.get(), d.get()), 0);
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
    // A 192-bit q is an error.
    Dsa q192(DSA_create());
    // The hex string has 48 digits with the top bit set, hence exactly 192 bits. An unusable q
    // gives -1 and a queued reason, unlike the plain 0 for a bad signature.
    DSA_attach_pqg(q192.get(), BN_duplicate(DSA_peek_p(d.get())), raw("800000000000000000000000000000000000000000000001"),
                   BN_duplicate(DSA_peek_g(d.get())));
    DSA_attach_key_pair(q192.get(), raw("05"), nullptr);
    Sig one = sig_of("01", "01");
    EXPECT_EQ(DSA_verify_digest(h, 20, one.get(), q192.get()), -1);
    EXPECT_EQ(take_reasons(10), std::vector<int>{DSA_R_BAD_Q_VALUE});
    Dsa none(DSA_create());
    EXPECT_EQ(DSA_verify_digest(h, 20, one.get(), none.get()), -1);
    EXPECT_EQ(take_reasons(10), std::vector<int>{DSA_R_MISSING_PARAMETERS});
}

TEST(Dsa, StrictDer) {
    bn_test::SeededRandom rnd(690);
    Dsa params;
    each_case("nist-dsa2vs/FIPS_186-2/SigGen.rsp", [&](DSA* p, const VectorCase&) {
        if (!params) params.reset(varl_dsa_duplicate(p, 0x4));
    });
    Dsa d = with_key(params.get());
    // Largest encoding for a 160-bit q: each integer takes at most 2 header bytes, a zero byte and
    // 20 value bytes, so 2 * 23, plus 2 for the sequence header, makes 48.
    EXPECT_EQ(DSA_query_size(d.get()), 48);
    Dsa none(DSA_create());
    EXPECT_EQ(DSA_query_size(none.get()), -1);
    const unsigned char h[20] = {9, 8, 7};
    std::vector<unsigned char> der(48);
    unsigned int dl = 0;
    ASSERT_TRUE(DSA_sign_to_der(0, h, 20, der.data(), &dl, d.get()));
    der.resize(dl);
    EXPECT_EQ(DSA_verify_der(0, h, 20, der.data(), static_cast<int>(dl), d.get()), 1);
    // A trailing byte.
    std::vector<unsigned char> longer = der;
    longer.push_back(0);
    EXPECT_EQ(DSA_verify_der(0, h, 20, longer.data(), static_cast<int>(longer.size()), d.get()), -1);
    // The outer length in the long form.
    std::vector<unsigned char> long_len = {0x30, 0x81};
    // Puts 30 81 before the original length byte and body. The content is unchanged, but DER
    // demands the short form for lengths below 128, so only the encoding is at fault.
    long_len.insert(long_len.end(), der.begin() + 1, der.end());
    EXPECT_EQ(DSA_verify_der(0, h, 20, long_len.data(), static_cast<int>(long_len.size()), d.get()), -1);
    // r with a superfluous leading zero.
    DSA_SIG* read = nullptr;
    const unsigned char* p = der.data();
    // Starting from a null pointer, the call allocates the signature, stores it in read and
    // returns the same object, so one release is enough. It also moves p past the bytes it
    // consumed.
    DSA_SIG* got = DSA_SIG_from_der(&read, &p, static_cast<long>(der.size()));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(read, got);
    EXPECT_EQ(p, der.data() + der.size());
    DSA_SIG_release(got);
    // Encodes r = 1 as 02 02 00 01 and s = 1 as 02 01 01. The zero byte is needed only before a
    // value whose top bit is set; the result -1 shows that parsing stopped it.
    std::vector<unsigned char> padded = {0x30, 0x07, 0x02, 0x02, 0x00, 0x01, 0x02, 0x01, 0x01};
    EXPECT_EQ(DSA_verify_der(0, h, 20, padded.data(), static_cast<int>(padded.size()), d.get()), -1);
    // to_der: measure, allocate, write in place.
    Sig t = sig_of("0080", "01");
    // Here the zero byte is required, since 0x80 has its top bit set: 4 bytes for r, 3 for s and 2
    // for the sequence header give 9.
    EXPECT_EQ(DSA_SIG_to_der(t.get(), nullptr), 9);
    unsigned char* mine = nullptr;
    // With a null target the function allocates the buffer and leaves the pointer at its start;
    // the caller frees it.
    ASSERT_EQ(DSA_SIG_to_der(t.get(), &mine), 9);
    EXPECT_EQ(tamzel_test::to_hex(mine, 9), "300702020080020101");
    VARL_free(mine);
    unsigned char place[9];
    unsigned char* at = place;
    // With a buffer supplied, the function writes there and moves the pointer to just past the
    // encoding.
    ASSERT_EQ(DSA_SIG_to_der(t.get(), &at), 9);
    EXPECT_EQ(at, place + 9);
    EXPECT_EQ(DSA_SIG_to_der(nullptr, nullptr), -1);
}

TEST(Dsa, SigningRefusals) {
    Dsa params;
    each_case("nist-dsa2vs/FIPS_186-2/SigGen.rsp", [&](DSA* p, const VectorCase&) {
        if (!params) params.reset(varl_dsa_duplicate(p, 0x4));
    });
    const unsigned char h[20] = {};
    Dsa d(varl_dsa_duplicate(params.get(), 0x4));
    ERR_empty_queue();
    EXPECT_EQ(DSA_sign_digest(h, 20, d.get()), nullptr);
    EXPECT_EQ(take_reasons(10), std::vector<int>{DSA_R_MISSING_PRIVATE_KEY});
    Dsa zero(DSA_create());
    // p is present but zero, and a key is attached, so the refusal comes from the value of p and
    // not from something missing.
    DSA_attach_pqg(zero.get(), raw("00"), BN_duplicate(DSA_peek_q(d.get())), BN_duplicate(DSA_peek_g(d.get())));
    DSA_attach_key_pair(zero.get(), raw("05"), raw("03"));
    BIGNUM* kinv = nullptr;
    BIGNUM* r = nullptr;
    EXPECT_EQ(DSA_prepare_nonce(zero.get(), nullptr, &kinv, &r), 0);
    EXPECT_EQ(take_reasons(10), std::vector<int>{DSA_R_INVALID_PARAMETERS});
    // This object lacks both parameters and key, and the parameters are what gets reported.
    Dsa empty(DSA_create());
    EXPECT_EQ(DSA_sign_digest(h, 20, empty.get()), nullptr);
    EXPECT_EQ(take_reasons(10), std::vector<int>{DSA_R_MISSING_PARAMETERS});
}

// The precomputed nonce: r = (g^k mod p) mod q with kinv = k^-1 mod q.
TEST(Dsa, PreparedNonceIsConsistent) {
    bn_test::SeededRandom rnd(4);
    Dsa params;
    each_case("nist-dsa2vs/FIPS_186-2/SigGen.rsp", [&](DSA* p, const VectorCase&) {
        if (!params) params.reset(varl_dsa_duplicate(p, 0x4));
    });
    Dsa d = with_key(params.get());
    BIGNUM* kinv = nullptr;
    BIGNUM* r = nullptr;
    // Both results are allocated for the caller, who frees them at the end of the test.
    ASSERT_TRUE(DSA_prepare_nonce(d.get(), nullptr, &kinv, &r));
    BN_CTX* ctx = BN_CTX_create();
    // Inverting kinv modulo q recovers k. With p = 23, q = 11, g = 4 and kinv = 4, k is 3 because
    // 3 * 4 = 12 = 1 mod 11; then g^k mod p = 64 mod 23 = 18, and r = 18 mod 11 = 7.
    Bn k(BN_mod_inverse(nullptr, kinv, DSA_peek_q(d.get()), ctx));
    Bn gk(BN_new());
    BN_mod_exponentiate(gk.get(), DSA_peek_g(d.get()), k.get(), DSA_peek_p(d.get()), ctx);
    BN_mod_nonneg(gk.get(), gk.get(), DSA_peek_q(d.get()), ctx);
    EXPECT_EQ(BN_compare(gk.get(), r), 0);
    BN_CTX_destroy(ctx);
    // Wiped because kinv reveals the nonce, and a known nonce gives away the private key once a
    // signature made with it is seen. r is part of the signature and needs no wiping.
    BN_wipe_and_destroy(kinv);
    BN_destroy(r);
}

TEST(Dsa, KeyGenerationAndConversion) {
    bn_test::SeededRandom rnd(11);
    Dsa params;
    each_case("nist-dsa2vs/FIPS_186-2/SigGen.rsp", [&](DSA* p, const VectorCase&) {
        if (!params) params.reset(varl_dsa_duplicate(p, 0x4));
    });
    Dsa d = with_key(params.get());
    // A copy is needed for the comparison, since the next call replaces the private value inside
    // d.
    Bn first(BN_duplicate(DSA_peek_priv(d.get())));
    ASSERT_TRUE(DSA_make_key(d.get()));  // replaces the private value
    EXPECT_NE(BN_compare(first.get(), DSA_peek_priv(d.get())), 0);
    EXPECT_TRUE(varl_dsa_check_key_pair(d.get()));
    int res = 0;
    EXPECT_TRUE(varl_dsa_check_private_key(d.get(), DSA_peek_priv(d.get()), &res));
    EXPECT_TRUE(varl_dsa_check_public_key(d.get(), DSA_peek_pub(d.get()), &res));
    EXPECT_EQ(DSA_query_security_bits(d.get()), 80);
    // The result is a separate object with its own release; q and the public value must come
    // across unchanged.
    DH* dh = DSA_convert_to_DH(d.get());
    ASSERT_NE(dh, nullptr);
    EXPECT_EQ(BN_compare(DH_peek_q(dh), DSA_peek_q(d.get())), 0);
    EXPECT_EQ(BN_compare(DH_peek_pub(dh), DSA_peek_pub(d.get())), 0);
    DH_release(dh);
    Dsa priv_only(varl_dsa_duplicate(params.get(), 0x4));
    // With a private value but no public one, the conversion is refused.
    DSA_attach_key_pair(priv_only.get(), nullptr, raw("05"));
    EXPECT_EQ(DSA_convert_to_DH(priv_only.get()), nullptr);
    // A private value without its domain parameters is not a selection that can be copied.
    EXPECT_EQ(varl_dsa_duplicate(d.get(), 0x1), nullptr);
    Dsa copy(varl_dsa_duplicate(d.get(), 0x7));
    EXPECT_EQ(BN_compare(DSA_peek_priv(copy.get()), DSA_peek_priv(d.get())), 0);
}

// Below 2048 bits with a seed of at most 20 bytes: FIPS 186-2, so the
// file's seed gives its p, q, g and counter.
TEST(Dsa, ParameterGenerationFromSeed) {
    for (const auto& c : tamzel_test::load_vectors("nist-dsa2vs/FIPS_186-2/PQGGen.rsp")) {
        // c is the file's counter, which grows with the number of candidates tried for p, so a
        // small one keeps the search short.
        if (!c.has("P") || c.num("c") > 200) continue;  // one quick case
        Dsa d(DSA_create());
        Bytes seed = c.bytes("Seed");
        // Starts at a value the search does not report, so the comparison below fails if the
        // counter is never written.
        int counter = -2;
        unsigned long h = 0;
        ASSERT_TRUE(DSA_make_parameters(d.get(), 1024, seed.data(), static_cast<int>(seed.size()), &counter, &h,
                                        nullptr));
        EXPECT_TRUE(equal(DSA_peek_p(d.get()), c.str("P")));
        EXPECT_TRUE(equal(DSA_peek_q(d.get()), c.str("Q")));
        EXPECT_TRUE(equal(DSA_peek_g(d.get()), c.str("G")));
        EXPECT_EQ(counter, c.num("c"));
        // g is h^((p - 1) / q) mod p for the first h, counting from 2, that does not give 1. With
        // p = 23 and q = 11, h = 2 gives 2^2 = 4.
        EXPECT_EQ(h, 2u);
        // The object remembers that the older rules made its parameters, and the checks that
        // follow must accept them on that basis.
        EXPECT_TRUE(varl_dsa_peek_ffc_params(d.get())->flags & FFC_PARAM_FLAG_VALIDATE_LEGACY);
        int res = 0;
        EXPECT_TRUE(varl_dsa_check_params(d.get(), 0, &res)) << res;
        EXPECT_TRUE(varl_dsa_check_params(d.get(), 1, &res)) << res;
        bn_test::SeededRandom rnd(1024);
        ASSERT_TRUE(DSA_make_key(d.get()));
        // One matching case ends the test; the failure below is reached only when no record
        // qualified.
        return;
    }
    FAIL() << "no case";
}

TEST(Dsa, ParameterGeneration2048_long) {
    bn_test::SeededRandom rnd(2048);
    Dsa d(DSA_create());
    // Without a seed the function picks its own, and null is accepted for the counter and h. No
    // size is given for q, so the 256 bits checked next follow from the 2048-bit p.
    ASSERT_TRUE(DSA_make_parameters(d.get(), 2048, nullptr, 0, nullptr, nullptr, nullptr));
    EXPECT_EQ(BN_bit_length(DSA_peek_q(d.get())), 256);
    int res = 0;
    EXPECT_TRUE(varl_dsa_check_params(d.get(), 0, &res)) << res;
}

TEST(Dsa, MethodTable) {
    DSA_meth* m = DSA_meth_new("counting", 0);
    ASSERT_NE(m, nullptr);
    // Static, because a lambda that captures anything could not convert to the plain function
    // pointer the method table takes.
    static int calls = 0;
    DSA_meth_assign_sign(m, [](const unsigned char*, int, DSA*) -> DSA_SIG* { return ++calls, nullptr; });
    Dsa d(DSA_create());
    DSA_switch_method(d.get(), m);
    EXPECT_EQ(DSA_peek_method(d.get()), m);
    // d has no parameters, yet the counter goes up: the call goes straight to the table's sign
    // function, without the missing-parameters refusal of the built-in method.
    EXPECT_EQ(DSA_sign_digest(reinterpret_cast<const unsigned char*>("x"), 1, d.get()), nullptr);
    EXPECT_EQ(calls, 1);
    // An object on a foreign method table is not duplicated, even for its parameters alone.
    EXPECT_EQ(varl_dsa_duplicate(d.get(), 0x4), nullptr);
    // Switched back before m is released, because d is destroyed later, at the end of the test,
    // and must not reach a freed table then.
    DSA_switch_method(d.get(), DSA_builtin_method());
    DSA_meth_release(m);
    EXPECT_STREQ(DSA_meth_peek_name(DSA_builtin_method()), "Varnel DSA method");
}

// What signing keeps for p and g (the Montgomery context, the powers of g)
// goes when the parameters change.
TEST(Dsa, NewParametersAfterSigning) {
    bn_test::SeededRandom rnd(31);
    std::vector<Dsa> sets;
    each_case("nist-dsa2vs/FIPS_186-3/SigGen.rsp", [&](DSA* p, const VectorCase&) {
        // Compares with the last set kept, so the run of cases within one section adds a single
        // entry.
        if (sets.empty() || BN_compare(DSA_peek_p(sets.back().get()), DSA_peek_p(p)) != 0)
            sets.emplace_back(varl_dsa_duplicate(p, 0x4));
    });
    ASSERT_GE(sets.size(), 2u);
    Dsa d = with_key(sets[0].get());
    const unsigned char h[20] = {3, 1, 4};
    // This signature makes d store its values for the first p and g, which the second signature
    // must not reuse.
    Sig first(DSA_sign_digest(h, 20, d.get()));
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(DSA_attach_pqg(d.get(), BN_duplicate(DSA_peek_p(sets[1].get())), BN_duplicate(DSA_peek_q(sets[1].get())),
                               BN_duplicate(DSA_peek_g(sets[1].get()))));
    // The old key belongs to the old group, so a new one is made before signing again.
    ASSERT_TRUE(DSA_make_key(d.get()));
    Sig second(DSA_sign_digest(h, 20, d.get()));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(DSA_verify_digest(h, 20, second.get(), d.get()), 1);
}

namespace {

// Runs one of the two print functions into a memory sink: fn if it is given, otherwise params_fn,
// which takes no indent. The function's result goes to rv and the text is returned.
std::string printed(int (*fn)(BIO*, const DSA*, int), int (*params_fn)(BIO*, const DSA*), const DSA* dsa,
                    int indent, int* rv) {
    BIO* b = BIO_create(BIO_sink_memory());
    *rv = fn != nullptr ? fn(b, dsa, indent) : params_fn(b, dsa);
    char* p = nullptr;
    // The pointer leads into the sink's own buffer, so the text is copied out before the sink is
    // released. A length of zero or less gives an empty string.
    const long n = BIO_ctrl(b, BIO_CTRL_INFO, 0, &p);
    std::string out = n > 0 ? std::string(p, static_cast<size_t>(n)) : std::string();
    BIO_release(b);
    return out;
}

// The null start makes BN_hex2bn allocate the number, which then passes to the object it is
// attached to. Input is hex: "17" is 23.
BIGNUM* number(const char* hex) {
    BIGNUM* b = nullptr;
    BN_hex2bn(&b, hex);
    return b;
}

// p = 23, q = 11, g = 4, x = 3, y = 18, printed as the key object prints a
// DSA key: its header ("Public-Key" also for parameters), "priv:" and
// "pub: ", then P, G and Q; the indent applies to every line.
TEST(DsaText, KeyAndParametersPrintAsTheKeyObjectPrintsThem) {
    Dsa dsa(DSA_create());
    ASSERT_TRUE(dsa);
    // The numbers form a real small group: 4^11 = 1 mod 23, and 4^3 = 64 leaves 18. The headers
    // say 5 bit because 23 lies between 16 and 32.
    ASSERT_EQ(DSA_attach_pqg(dsa.get(), number("17"), number("b"), number("4")), 1);
    const std::string pqg = "prime P: 23 (0x17)\ngenerator G: 4 (0x4)\nsubgroup order Q: 11 (0xb)\n";
    // Collects characters up to a newline and then emits the line with n spaces before it. Text
    // after the last newline would be dropped, so the expected strings all end with one.
    auto indented = [](const std::string& text, int n) {
        std::string out, line;
        for (char c : text) {
            line += c;
            if (c == '\n') {
                out += std::string(static_cast<size_t>(n), ' ') + line;
                line.clear();
            }
        }
        return out;
    };
    int r = 0;
    // The parameter printer takes no indent argument and uses a fixed one of 4.
    EXPECT_EQ(printed(nullptr, DSA_print_params_bio, dsa.get(), 0, &r), indented("Public-Key: (5 bit)\n" + pqg, 4));
    EXPECT_EQ(r, 1);
    ASSERT_EQ(DSA_attach_key_pair(dsa.get(), number("12"), nullptr), 1);
    EXPECT_EQ(printed(DSA_print_bio, nullptr, dsa.get(), 0, &r), "Public-Key: (5 bit)\npub:  18 (0x12)\n" + pqg);
    EXPECT_EQ(r, 1);
    // The null public value leaves the y set earlier in place, so the output now shows both values
    // under the private header.
    ASSERT_EQ(DSA_attach_key_pair(dsa.get(), nullptr, number("3")), 1);
    const std::string priv = "Private-Key: (5 bit)\npriv: 3 (0x3)\npub:  18 (0x12)\n" + pqg;
    for (int indent : {0, 2, 7}) {
        EXPECT_EQ(printed(DSA_print_bio, nullptr, dsa.get(), indent, &r), indented(priv, indent)) << indent;
        EXPECT_EQ(r, 1);
    }
    // The key is the caller's still, with its one reference.
    EXPECT_EQ(DSA_retain(dsa.get()), 1);
    DSA_release(dsa.get());
    // A null key prints nothing and returns 0.
    EXPECT_EQ(printed(DSA_print_bio, nullptr, nullptr, 0, &r), "");
    EXPECT_EQ(r, 0);
}

}  // namespace
