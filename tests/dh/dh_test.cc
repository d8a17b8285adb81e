// DH: RFC 5114 test data, the KASVS FFC validity file, peer values that
// must fail, named groups through export and import, padding of the shared
// secret, limits, checks, parameter generation and the X9.42 KDF.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bn/bn_test_rand.h"
#include "ffc/ffc_test_util.h"
#include "internal/dh.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "varnel/evp.h"
#include "varnel/mac.h"
#include "varnel/objects.h"
#include "varnel/param_build.h"

using namespace ffc_test;
using tamzel_test::Bytes;
using tamzel_test::VectorCase;

namespace {

struct DhFree {
    void operator()(DH* d) const { DH_release(d); }
};
using Dh = std::unique_ptr<DH, DhFree>;

// EXPECT is used because ASSERT returns without a value and cannot stand in a function that
// returns one. The numbers from raw() pass to the object, and an empty q is handed over as null.
Dh dh_with(const std::string& p, const std::string& q, const std::string& g) {
    Dh d(DH_create());
    EXPECT_TRUE(DH_attach_pqg(d.get(), raw(p), q.empty() ? nullptr : raw(q), raw(g)));
    return d;
}

// Runs one derivation and trims the buffer to the length returned. A result of 0 or -1 in n gives
// an empty vector, so callers judge failure by n.
Bytes derive(DH* d, const BIGNUM* peer, int* n, bool padded = false) {
    Bytes out(static_cast<size_t>(DH_query_size(d)) + 1, 0xEE);
    *n = padded ? DH_derive_secret_padded(out.data(), peer, d) : DH_derive_secret(out.data(), peer, d);
    out.resize(*n > 0 ? static_cast<size_t>(*n) : 0);
    return out;
}

std::string padded_hex(const std::string& hex_text, size_t bytes) {
    std::string t = hex_text;
    while (t.size() < 2 * bytes) t = "0" + t;
    // The vector files may use capital hex digits while to_hex gives small ones. For example "1A"
    // at two bytes becomes "001a".
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
}

}  // namespace

// RFC 5114 appendix A: both sides' keys and the shared value Z.
TEST(Dh, Rfc5114AppendixA) {
    // The order must match the order of the groups in the vector file, because gi picks the
    // constructor here and gives the expected group id, gi + 1, below.
    DH* (*const kGroups[])() = {DH_group_1024_160, DH_group_2048_224, DH_group_2048_256};
    std::vector<VectorCase> blocks = tamzel_test::load_vectors("rfc5114/RFC5114.txt");
    size_t gi = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (!blocks[i].has("P")) continue;
        // The file puts three blocks after each block with P: the other side's keys, this side's
        // keys and then Z. The indexing relies on that layout.
        const VectorCase& cavs = blocks[i + 1];
        const VectorCase& iut = blocks[i + 2];
        const VectorCase& z = blocks[i + 3];
        Dh d(kGroups[gi]());
        ASSERT_NE(d, nullptr);
        // The constructor only stores the numbers, so the id is still 0 here. The attach call with
        // three nulls further down changes no number but makes the object compare them with the
        // known groups.
        EXPECT_EQ(DH_query_group_id(d.get()), 0);
        EXPECT_TRUE(equal(DH_peek_p(d.get()), blocks[i].str("P")));
        ASSERT_TRUE(DH_attach_key_pair(d.get(), raw(iut.str("YstatIUT")), raw(iut.str("XstatIUT"))));
        EXPECT_TRUE(varl_dh_check_key_pair(d.get()));
        Bn peer = hex_bn(cavs.str("YstatCAVS"));
        int n = 0;
        Bytes secret = derive(d.get(), peer.get(), &n, true);
        EXPECT_EQ(tamzel_test::to_hex(secret), padded_hex(z.str("Z"), static_cast<size_t>(DH_query_size(d.get()))));
        // Recognised as the RFC 5114 group once the numbers are looked at.
        EXPECT_TRUE(DH_attach_pqg(d.get(), nullptr, nullptr, nullptr));
        EXPECT_EQ(DH_query_group_id(d.get()), static_cast<int>(gi) + 1);
        ++gi;
    }
    // Without this count a file with no P block would pass without testing anything.
    EXPECT_EQ(gi, 3u);
}

// KASVS FFC validity (dhStatic, ZZ only): a failing case must fail at the
// check the result names.
TEST(Dh, KasFfcValidity) {
    // The parameters outlive one turn of the loop: a block with P sets them, and the cases after
    // it use them until the next such block.
    Dh d;
    int checked = 0;
    for (const auto& c : tamzel_test::load_vectors("nist-kasvs-ffc/KASValidityTest_FFCStatic_NOKC_ZZOnly_resp.fax")) {
        if (c.has("P")) {
            d = dh_with(c.str("P"), c.str("Q"), c.str("G"));
            continue;
        }
        if (!c.has("Result") || !d) continue;
        const std::string& result = c.str("Result");
        // Selection 0x4 copies the parameters without keys, so no key from one case is left in the
        // next.
        Dh k(varl_dh_duplicate(d.get(), 0x4));
        ASSERT_TRUE(DH_attach_key_pair(k.get(), raw(c.str("YstatIUT")), raw(c.str("XstatIUT"))));
        Bn peer = hex_bn(c.str("YstatCAVS"));
        int n = 0;
        Bytes z = derive(k.get(), peer.get(), &n, true);
        // z.size() is the padded length here, so the expected text is brought to the same width
        // before the comparison.
        const bool z_matches = n > 0 && tamzel_test::to_hex(z) == padded_hex(c.str("Z"), z.size());
        const bool own_ok = DH_check_pub_key_ex(k.get(), DH_peek_pub(k.get())) == 1;
        const bool pair_ok = varl_dh_check_key_pair(k.get()) == 1;
        // Many cases are meant to fail, and the errors they queue must not pile up or reach later
        // checks.
        ERR_empty_queue();
        // The number in brackets tells which check has to notice the fault. The other checks are
        // not tested for that case, since one bad value may upset several of them.
        if (result.find("P (") == 0) {
            EXPECT_TRUE(z_matches && own_ok && pair_ok) << c.line;
        } else if (result.find("(1 ") != std::string::npos) {
            EXPECT_LE(n, 0) << c.line;  // the peer's value fails its check
        } else if (result.find("(3 ") != std::string::npos) {
            EXPECT_FALSE(own_ok) << c.line;
        } else if (result.find("(4 ") != std::string::npos) {
            EXPECT_FALSE(pair_ok) << c.line;
        } else if (result.find("(5 ") != std::string::npos) {
            EXPECT_FALSE(z_matches) << c.line;
        } else {
            // A result text that matches no branch is reported as a failure, so a case cannot slip
            // through unjudged.
            ADD_FAILURE() << "unknown result " << result;
        }
        ++checked;
    }
    // A lower bound on the cases run, so that a file read wrongly cannot pass as an empty loop.
    EXPECT_GE(checked, 25);
}

// 0, 1, p - 1, p and values outside the subgroup never reach a shared
// secret, whichever path the caller takes.
TEST(Dh, PeerValuesThatFail) {
    bn_test::SeededRandom rnd(5114);
    for (int id : {FFC_ID_FFDHE2048, FFC_ID_DH_1024_160}) {
        Dh d(DH_create_by_group_id(id));
        // The object needs a private value of its own, or the derivations below could fail for a
        // reason other than the peer value.
        ASSERT_TRUE(DH_make_key(d.get()));
        const BIGNUM* p = DH_peek_p(d.get());
        Bn pm1(BN_duplicate(p));
        BN_decrement_by_word(pm1.get(), 1);
        // p - 4 is not a square modulo a safe prime p = 3 mod 4; 2 is not in
        // the 160-bit subgroup of the RFC 5114 group.
        Bn outside(BN_duplicate(p));
        // p - 4 is -4 modulo p. Since 4 is a square and -1 is not when p = 3 mod 4, the product is
        // not a square.
        if (id == FFC_ID_FFDHE2048)
            BN_decrement_by_word(outside.get(), 4);
        else
            BN_assign_word(outside.get(), 2);
        Bn zero = word_bn(0), one = word_bn(1);
        const struct {
            const char* what;
            const BIGNUM* y;
            int reason;
        } kCases[] = {
            {"0", zero.get(), DH_R_CHECK_PUBKEY_TOO_SMALL},  {"1", one.get(), DH_R_CHECK_PUBKEY_TOO_SMALL},
            {"p - 1", pm1.get(), DH_R_CHECK_PUBKEY_TOO_LARGE}, {"p", p, DH_R_CHECK_PUBKEY_TOO_LARGE},
            {"outside the subgroup", outside.get(), DH_R_CHECK_PUBKEY_INVALID},
        };
        for (const auto& c : kCases) {
            // The reasons are compared as a whole list, so entries left from an earlier call would
            // break the match.
            ERR_empty_queue();
            int n = 0;
            derive(d.get(), c.y, &n);
            EXPECT_EQ(n, -1) << id << " " << c.what;
            EXPECT_EQ(take_reasons(5), std::vector<int>{c.reason}) << id << " " << c.what;
            // The padded form must return -1 as well and not a buffer full of zeros with the
            // length of p.
            derive(d.get(), c.y, &n, true);
            EXPECT_EQ(n, -1) << c.what;
            ERR_empty_queue();
        }
    }
}

// In a named safe-prime group the public-key check reads the Legendre
// symbol; its verdict equals y^q = 1 for squares, non-squares and the range
// ends.
TEST(Dh, SafePrimeSubgroupCheckAgreesWithThePower) {
    bn_test::SeededRandom rnd(7919);
    BN_CTX* ctx = BN_CTX_create();
    for (int id : {FFC_ID_FFDHE2048, FFC_ID_FFDHE3072, FFC_ID_MODP_2048}) {
        Dh d(DH_create_by_group_id(id));
        const BIGNUM* p = DH_peek_p(d.get());
        const BIGNUM* q = DH_peek_q(d.get());
        ASSERT_NE(q, nullptr);
        std::vector<Bn> ys;
        // Six fixed values, 2 to 4 and p - 2 to p - 4, then eight random ones. 2 and p - 2 are the
        // lowest and highest values the range check lets through.
        for (BN_ULONG w : {2u, 3u, 4u}) ys.push_back(word_bn(w));
        for (BN_ULONG w : {2u, 3u, 4u}) {
            ys.emplace_back(BN_duplicate(p));
            BN_decrement_by_word(ys.back().get(), w);
        }
        for (int i = 0; i < 8; ++i) {
            ys.emplace_back(BN_new());
            BN_public_rand_below(ys.back().get(), p);
        }
        Bn pm1(BN_duplicate(p));
        BN_decrement_by_word(pm1.get(), 1);
        int squares = 0;
        for (const Bn& y : ys) {
            Bn t(BN_new());
            // With p = 2q + 1, y^q is y^((p - 1) / 2), which by Euler's criterion is 1 exactly
            // when y is a nonzero square.
            ASSERT_TRUE(BN_mod_exponentiate(t.get(), y.get(), q, p, ctx));
            const bool in_range = BN_compare(y.get(), BN_const_one()) > 0 && BN_compare(y.get(), pm1.get()) < 0;
            const bool expected = in_range && BN_equals_one(t.get());
            squares += expected;
            int codes = 0;
            // The call's return value says that the check ran, and codes says what it found.
            // Acceptance needs both.
            EXPECT_EQ(DH_run_public_key_check(d.get(), y.get(), &codes) == 1 && codes == 0, expected) << id;
            if (in_range) {
                EXPECT_EQ(codes, expected ? 0 : DH_CHECK_PUBKEY_INVALID) << id;
            }
        }
        // Of w and p - w exactly one is a square, so the six fixed values give three squares and
        // three non-squares. With 14 values the count therefore lies between 3 and 11, whatever
        // the random ones are, and both verdicts get tested.
        EXPECT_GT(squares, 2);
        EXPECT_LT(squares, static_cast<int>(ys.size()) - 2);
    }
    BN_CTX_destroy(ctx);
}

// A private value below the group's length (225 bits for ffdhe2048) or the
// key's own takes the shorter exponentiation; one above it the full one.
// Both agree with the general power.
TEST(Dh, PrivateValuesAboutTheLength) {
    BN_CTX* ctx = BN_CTX_create();
    // The rows sit on both sides of the bound: 2^224 + 1 has 225 bits and just fits, 2^225 has 226
    // and does not. With a length of 64, 2^63 + 7 fits and 2^64 does not. Shift 0 gives x = 1, and
    // -1 gives the largest exponent, q - 1.
    const struct {
        long length;  // 0: the group's
        int shift;    // x = 2^shift + add, or q - 1 for -1
        BN_ULONG add;
    } kCases[] = {
        {0, 1, 0},     {0, 224, 1},  {0, 225, 0}, {0, 225, 1}, {0, 300, 5}, {0, -1, 0},
        {64, 63, 7},   {64, 64, 0},  {64, 64, 1}, {32, 0, 0},  {0, 224, 0xFFFFFFFF},
    };
    for (const auto& c : kCases) {
        Dh d(DH_create_by_group_id(FFC_ID_FFDHE2048));
        // A length of 0 in the table leaves the group's own length in place.
        if (c.length != 0) DH_store_private_bits(d.get(), c.length);
        BIGNUM* x = BN_new();
        if (c.shift < 0) {
            BN_assign(x, DH_peek_q(d.get()));
            BN_decrement_by_word(x, 1);
        } else {
            BN_assign_word(x, 1);
            BN_lshift(x, x, c.shift);
            BN_increment_by_word(x, c.add);
        }
        // 2^225 - 1: all ones up to the bound.
        if (c.add == 0xFFFFFFFF) {
            // An add of 0xFFFFFFFF is a marker here and not a number to add: the value built above
            // is thrown away and replaced.
            BN_assign_word(x, 1);
            BN_lshift(x, x, 225);
            BN_decrement_by_word(x, 1);
        }
        BN_add_flags(x, BN_FLAG_CONSTANT_TIME);
        // 4 is a square, so it lies in the subgroup and passes the peer check, leaving the
        // exponentiation as the thing under test.
        Bn want(BN_new()), peer = word_bn(4);
        // The reference value is worked out before x is handed to the object, which owns it from
        // the next call on.
        ASSERT_TRUE(BN_mod_exponentiate(want.get(), peer.get(), x, DH_peek_p(d.get()), ctx));
        // No public value is given: the derivation needs just the private one and the peer's.
        ASSERT_TRUE(DH_attach_key_pair(d.get(), nullptr, x));
        std::vector<unsigned char> z(256), w(256);
        ASSERT_EQ(DH_derive_secret_padded(z.data(), peer.get(), d.get()), 256) << c.shift;
        BN_to_bytes_be_padded(want.get(), w.data(), 256);
        EXPECT_EQ(z, w) << c.length << " " << c.shift << " " << c.add;
    }
    BN_CTX_destroy(ctx);
}

// The object keeps the last peer value that passed with its p: a different
// value, or the same value under another p, is checked afresh.
TEST(Dh, PassedPeerValueIsCheckedAfreshForAnotherValueOrGroup) {
    bn_test::SeededRandom rnd(3526);
    BN_CTX* ctx = BN_CTX_create();
    Dh d(DH_create_by_group_id(FFC_ID_FFDHE2048)), modp(DH_create_by_group_id(FFC_ID_MODP_2048));
    ASSERT_TRUE(DH_make_key(d.get()));
    // A small y that is a square modulo the ffdhe2048 prime but not modulo
    // the MODP one, by y^q.
    auto square = [&](const BIGNUM* y, const DH* g) {
        // Both groups have p = 2q + 1, so a power of 1 marks a square, and with it a value the
        // peer check accepts.
        Bn t(BN_new());
        EXPECT_TRUE(BN_mod_exponentiate(t.get(), y, DH_peek_q(g), DH_peek_p(g), ctx));
        return BN_equals_one(t.get()) != 0;
    };
    Bn y(BN_new());
    BN_ULONG w = 2;
    for (; w < 200; ++w) {
        BN_assign_word(y.get(), w);
        if (square(y.get(), d.get()) && !square(y.get(), modp.get())) break;
    }
    // If the search ran to its end, y would not have the needed property and the last part of the
    // test would prove nothing.
    ASSERT_LT(w, 200u);
    Bn bad(BN_duplicate(DH_peek_p(d.get())));
    BN_decrement_by_word(bad.get(), 4);  // not a square: p = 3 mod 4
    int n = 0;
    // The second round shows that a refused value does not become the remembered one: bad must
    // fail again, and y must still pass after it.
    for (int round = 0; round < 2; ++round) {
        derive(d.get(), y.get(), &n);
        EXPECT_EQ(n, 256) << round;
        ERR_empty_queue();
        derive(d.get(), bad.get(), &n);
        EXPECT_EQ(n, -1) << round;
        EXPECT_EQ(take_reasons(5), std::vector<int>{DH_R_CHECK_PUBKEY_INVALID});
    }
    // Makes y the last value that passed, right before the group changes under it.
    derive(d.get(), y.get(), &n);
    EXPECT_EQ(n, 256);
    // The numbers are replaced in the same object, which keeps its private key. y is unchanged but
    // is not a square modulo the new p, so a verdict remembered by y alone would wrongly let it
    // through.
    ASSERT_TRUE(DH_attach_pqg(d.get(), BN_duplicate(DH_peek_p(modp.get())), BN_duplicate(DH_peek_q(modp.get())),
                              BN_duplicate(DH_peek_g(modp.get()))));
    ERR_empty_queue();
    derive(d.get(), y.get(), &n);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(take_reasons(5), std::vector<int>{DH_R_CHECK_PUBKEY_INVALID});
    BN_CTX_destroy(ctx);
}

TEST(Dh, NamedGroupsAgreeAndAreRecognisedAfterImport) {
    bn_test::SeededRandom rnd(7919);
    const int kIds[] = {1126, 1127, 1128, 1129, 1130, 1212, 1213, 1214, 1215, 1216, 1217, 1, 2, 3};
    for (int id : kIds) {
        Dh a(DH_create_by_group_id(id));
        ASSERT_NE(a, nullptr) << id;
        EXPECT_EQ(DH_query_group_id(a.get()), id);
        // Export, then import into a fresh object: found again by value.
        VARL_PARAM_BLD* bld = VARL_PARAM_BLD_create();
        ASSERT_TRUE(varl_dh_params_export(a.get(), bld, nullptr));
        VARL_PARAM* arr = VARL_PARAM_BLD_to_param(bld);
        Dh b(DH_create());
        // The new object gets plain numbers, so the id it reports must come from comparing them
        // with the known groups.
        ASSERT_TRUE(varl_dh_params_import(b.get(), arr));
        EXPECT_EQ(DH_query_group_id(b.get()), id);
        VARL_PARAM_destroy(arr);
        VARL_PARAM_BLD_destroy(bld);
        // p and g alone, without q: the group's q is filled in.
        Dh c(DH_create());
        // Duplicates are passed because the object takes ownership, while a must keep its own p
        // and g.
        ASSERT_TRUE(DH_attach_pqg(c.get(), BN_duplicate(DH_peek_p(a.get())), nullptr, BN_duplicate(DH_peek_g(a.get()))));
        EXPECT_EQ(DH_query_group_id(c.get()), id);
        EXPECT_EQ(BN_compare(DH_peek_q(c.get()), DH_peek_q(a.get())), 0);
    }
    // Key agreement in the two smallest groups: the private values have the
    // group's length, both sides agree.
    for (int id : {1126, 1}) {
        Dh a(DH_create_by_group_id(id)), b(DH_create_by_group_id(id));
        ASSERT_TRUE(DH_make_key(a.get()) && DH_make_key(b.get()));
        if (id == 1126) {
            // 225 bits is the private length of this group, far below the 2047 bits of q. The
            // other group in the loop has another length, so the bound is not applied to it.
            EXPECT_LE(BN_bit_length(DH_peek_priv(a.get())), 225);
        }
        int res = 0;
        EXPECT_TRUE(varl_dh_check_private_key(a.get(), DH_peek_priv(a.get()), &res));
        int na = 0, nb = 0;
        // The padded form gives both sides the full length of p, so the lengths agree even when
        // the shared value starts with zero bytes.
        Bytes za = derive(a.get(), DH_peek_pub(b.get()), &na, true);
        Bytes zb = derive(b.get(), DH_peek_pub(a.get()), &nb, true);
        EXPECT_EQ(na, DH_query_size(a.get()));
        EXPECT_EQ(za, zb);
    }
}

TEST(Dh, LeadingZerosOfTheSecret) {
    Dh d(DH_create_by_group_id(FFC_ID_FFDHE2048));
    // x = 1 makes z the peer value itself: 2^500 has 194 leading zero bytes.
    Bn y(BN_new());
    // 2^500 is the square of 2^250, so it passes the peer check. It has 501 bits and takes 63
    // bytes, and bit 500 is bit 4 of the top byte, hence 0x10.
    BN_assign_word(y.get(), 1);
    BN_lshift(y.get(), y.get(), 500);
    // y is duplicated because the object takes the public value, while the test goes on using y as
    // the peer value.
    ASSERT_TRUE(DH_attach_key_pair(d.get(), BN_duplicate(y.get()), raw("01")));
    int n = 0;
    Bytes plain = derive(d.get(), y.get(), &n);
    ASSERT_EQ(n, 63);
    EXPECT_EQ(plain[0], 0x10);
    Bytes padded = derive(d.get(), y.get(), &n, true);
    ASSERT_EQ(n, 256);
    // 256 - 63 = 193, so the secret starts at index 193 and index 192 is the last padding byte.
    EXPECT_EQ(Bytes(padded.begin() + 193, padded.end()), plain);
    EXPECT_EQ(padded[192], 0);
}

TEST(Dh, ModulusLimits) {
    // A 511-bit p: key generation 0, the secret 0 (reason 126); a 10001-bit
    // p: reason 103, key generation 0, the secret -1.
    const struct {
        int bits;
        int reason;
        int secret;
    } kCases[] = {{511, DH_R_MODULUS_TOO_SMALL, 0}, {10001, DH_R_MODULUS_TOO_LARGE, -1}};
    for (const auto& c : kCases) {
        Dh d(DH_create());
        Bn p(BN_new());
        BN_assign_word(p.get(), 1);
        // 2^(bits - 1) + 1 is odd and has exactly the wanted number of bits. It need not be prime,
        // as the size alone is what gets refused.
        BN_lshift(p.get(), p.get(), c.bits - 1);
        BN_increment_by_word(p.get(), 1);
        ASSERT_TRUE(DH_attach_pqg(d.get(), p.release(), nullptr, raw("02")));
        ERR_empty_queue();
        EXPECT_EQ(DH_make_key(d.get()), 0);
        EXPECT_EQ(take_reasons(5), std::vector<int>{c.reason});
        // Key generation has just failed, so a pair is set by hand to let the derivation reach its
        // own size check.
        ASSERT_TRUE(DH_attach_key_pair(d.get(), raw("05"), raw("03")));
        // 10001 bits take 1251 bytes, so the buffer would hold even the larger secret.
        std::vector<unsigned char> out(1300);
        Bn peer = word_bn(5);
        EXPECT_EQ(DH_derive_secret(out.data(), peer.get(), d.get()), c.secret);
        EXPECT_EQ(take_reasons(5), std::vector<int>{c.reason});
    }
}

TEST(Dh, Pkcs3PrivateValues) {
    bn_test::SeededRandom rnd(3);
    // RFC 3526's 1536-bit p has bit 2 set; with it cleared (p + 4 here, not
    // a prime, which key generation does not look at) and g = 2, every
    // private value is even.
    Dh d(DH_create_by_group_id(FFC_ID_MODP_1536));
    Bn p(BN_duplicate(DH_peek_p(d.get())));
    BN_disable_bit(p.get(), 2);
    Dh e(DH_create());
    ASSERT_TRUE(DH_attach_pqg(e.get(), p.release(), nullptr, raw("02")));
    // Sets the private length that the loop below expects to find exactly, with the top bit set in
    // each value.
    ASSERT_TRUE(DH_store_private_bits(e.get(), 300));
    for (int i = 0; i < 4; ++i) {
        // A fresh copy without keys for each turn makes every call draw a new private value
        // instead of going on with the last one.
        Dh k(varl_dh_duplicate(e.get(), 0x4));
        ASSERT_TRUE(DH_make_key(k.get()));
        EXPECT_FALSE(BN_parity_odd(DH_peek_priv(k.get())));
        EXPECT_EQ(BN_bit_length(DH_peek_priv(k.get())), 300);
    }
    // A named group with a private length above the bits of q fails.
    Dh g(DH_create_by_group_id(FFC_ID_DH_1024_160));
    // One bit more than the 160-bit q.
    ASSERT_TRUE(DH_store_private_bits(g.get(), 161));
    EXPECT_EQ(DH_make_key(g.get()), 0);
    ERR_empty_queue();
}

TEST(Dh, PublicValueAsBytes) {
    Dh d(DH_create_by_group_id(FFC_ID_FFDHE2048));
    unsigned char buf[256];
    unsigned char* p = buf;
    // With a last argument of 0 the bytes go to the caller's buffer that p points to, and the size
    // argument bounds the write.
    EXPECT_EQ(varl_dh_key2buf(d.get(), &p, sizeof buf, 0), 0u);  // no public value
    EXPECT_EQ(take_reasons(5), std::vector<int>{DH_R_INVALID_PUBKEY});
    ASSERT_TRUE(varl_dh_buf2key(d.get(), reinterpret_cast<const unsigned char*>("\x05"), 1));
    // A null output asks for the needed size alone: 256 bytes for a 2048-bit p, although the value
    // 5 would fit in one.
    EXPECT_EQ(varl_dh_key2buf(d.get(), nullptr, 0, 0), 256u);
    ERR_empty_queue();
    // One byte short is refused rather than cut. The buffer must take the padded length, not the
    // length of the value.
    EXPECT_EQ(varl_dh_key2buf(d.get(), &p, 255, 0), 0u);
    const uint32_t code = ERR_take_oldest_code();
    EXPECT_EQ(ERR_REASON_ID(code), ERR_REASON_ID(ERR_R_MALLOC_FAILURE));
    ASSERT_EQ(varl_dh_key2buf(d.get(), &p, 256, 0), 256u);
    // The value is written with the most significant byte first and filled with zeros in front, so
    // 5 sits in the last byte.
    EXPECT_EQ(buf[255], 5);
    EXPECT_EQ(buf[0], 0);
    // With a last argument of 1 the function allocates the buffer itself, and the caller has to
    // release it with VARL_free.
    unsigned char* mine = nullptr;
    ASSERT_EQ(varl_dh_key2buf(d.get(), &mine, 0, 1), 256u);
    EXPECT_EQ(std::memcmp(mine, buf, 256), 0);
    VARL_free(mine);
    // From bytes: 1 and p - 1 are refused.
    EXPECT_FALSE(varl_dh_buf2key(d.get(), reinterpret_cast<const unsigned char*>("\x01"), 1));
    EXPECT_EQ(take_reasons(5), std::vector<int>{DH_R_INVALID_PUBKEY});
}

TEST(Dh, DuplicateBySelection) {
    Dh d(DH_create_by_group_id(FFC_ID_FFDHE2048));
    ASSERT_TRUE(DH_attach_key_pair(d.get(), raw("05"), raw("03")));
    // A public key without its parameters has no meaning, so a selection lacking 0x4 gives no
    // object.
    EXPECT_EQ(varl_dh_duplicate(d.get(), 0x2), nullptr);
    // 0x6 adds the public value to the parameters. The private value must stay behind, as checked
    // below.
    Dh c(varl_dh_duplicate(d.get(), 0x6));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(DH_query_group_id(c.get()), FFC_ID_FFDHE2048);
    EXPECT_TRUE(BN_equals_word(DH_peek_pub(c.get()), 5));
    EXPECT_EQ(DH_peek_priv(c.get()), nullptr);
    Dh empty(DH_create());
    Bn g = word_bn(2);
    // An object without p cannot take g alone. On failure the ownership does not move: g is still
    // released by its Bn here, and the object must not point to it.
    EXPECT_EQ(DH_attach_pqg(empty.get(), nullptr, nullptr, g.get()), 0);
    EXPECT_EQ(DH_peek_g(empty.get()), nullptr);
}

TEST(Dh, Checks) {
    // Starting at -1 shows that the 0 below was written by the check.
    int codes = -1;
    Dh named(DH_create_by_group_id(FFC_ID_FFDHE2048));
    EXPECT_TRUE(DH_run_check(named.get(), &codes));
    EXPECT_EQ(codes, 0);
    // 2^255 + 196479, a safe prime: only too small.
    Dh small = dh_with("800000000000000000000000000000000000000000000000000000000002FF7F", "", "02");
    EXPECT_TRUE(DH_run_check(small.get(), &codes));
    EXPECT_EQ(codes, DH_MODULUS_TOO_SMALL);
    // An X9.42 key whose j is off by one.
    Dh x(DH_group_1024_160());
    Bn j(BN_new()), rem(BN_new());
    BN_CTX* ctx = BN_CTX_create();
    // p = j * q + 1, so the quotient is the right cofactor and the remainder is 1. Adding one to j
    // then gives a value that no longer fits p and q.
    BN_div(j.get(), rem.get(), DH_peek_p(x.get()), DH_peek_q(x.get()), ctx);
    BN_CTX_destroy(ctx);
    BN_increment_by_word(j.get(), 1);
    varl_ffc_params_take_cofactor(varl_dh_peek_ffc_params(x.get()), j.release());
    // The check returns true although it found a fault: the return value tells that it ran, and
    // codes holds the findings. The _ex form below turns the findings into queued errors and
    // returns false.
    EXPECT_TRUE(DH_run_check(x.get(), &codes));
    EXPECT_EQ(codes, DH_CHECK_INVALID_J_VALUE);
    ERR_empty_queue();
    EXPECT_FALSE(DH_check_ex(x.get()));
    EXPECT_EQ(take_reasons(5), std::vector<int>{DH_R_CHECK_INVALID_J_VALUE});
    // Parameter check: an even p and g = 1.
    Dh bad = dh_with("0100", "", "01");
    // p is 256 and g is 1. The three faults are reported together and in this order, so the check
    // does not stop at the first one.
    EXPECT_FALSE(DH_check_params_ex(bad.get()));
    EXPECT_EQ(take_reasons(5),
              (std::vector<int>{DH_R_CHECK_P_NOT_PRIME, DH_R_NOT_SUITABLE_GENERATOR, DH_R_MODULUS_TOO_SMALL}));
    Bn one = word_bn(1);
    EXPECT_FALSE(DH_check_pub_key_ex(named.get(), one.get()));
    EXPECT_EQ(take_reasons(5), std::vector<int>{DH_R_CHECK_PUBKEY_TOO_SMALL});
}

TEST(Dh, SafePrimeGeneration) {
    bn_test::SeededRandom rnd(15);  // streams that reach a safe prime soon
    ERR_empty_queue();
    Dh d(DH_create());
    // 1 is refused as a generator, since its powers never leave 1.
    EXPECT_EQ(dh_builtin_genparams(d.get(), 512, 1, nullptr), 0);
    EXPECT_EQ(take_reasons(5), (std::vector<int>{DH_R_BAD_GENERATOR, ERR_REASON_ID(ERR_R_BN_LIB)}));
    EXPECT_EQ(dh_builtin_genparams(d.get(), 256, 2, nullptr), 0);
    EXPECT_EQ(take_reasons(5), std::vector<int>{DH_R_MODULUS_TOO_SMALL});
    ASSERT_EQ(dh_builtin_genparams(d.get(), 512, 2, nullptr), 1);
    EXPECT_EQ(BN_bit_length(DH_peek_p(d.get())), 512);
    // 23 modulo 24 means 7 modulo 8, which makes 2 a square, so that it generates the subgroup of
    // order q. It also means 2 modulo 3, which keeps 3 from dividing p or (p - 1) / 2.
    EXPECT_EQ(BN_remainder_by_word(DH_peek_p(d.get()), 24), 23u);
    int codes = -1;
    EXPECT_TRUE(DH_run_check(d.get(), &codes));
    EXPECT_EQ(codes, 0);
    // Over a named group: new numbers of its own, the table's left alone.
    Dh named(DH_create_by_group_id(FFC_ID_FFDHE2048));
    bn_test::SeededRandom rnd5(16);
    // The object starts out with the group's built-in numbers. Generation has to put new ones in
    // their place and not write into the shared ones.
    ASSERT_EQ(dh_builtin_genparams(named.get(), 512, 5, nullptr), 1);
    EXPECT_EQ(BN_bit_length(DH_peek_p(named.get())), 512);
    // 59 modulo 60 is 4 modulo 5, which makes 5 a square modulo p, as 23 modulo 24 does for the
    // generator 2. It is also 3 modulo 4 and 2 modulo 3.
    EXPECT_EQ(BN_remainder_by_word(DH_peek_p(named.get()), 60), 59u);
    // The group id and q belonged to the old numbers and must go with them, or the object would
    // still pass for the named group.
    EXPECT_EQ(DH_query_group_id(named.get()), 0);
    EXPECT_EQ(DH_peek_q(named.get()), nullptr);
    // A new object of the same group shows whether the built-in numbers are still whole.
    Dh again(DH_create_by_group_id(FFC_ID_FFDHE2048));
    EXPECT_EQ(BN_bit_length(DH_peek_p(again.get())), 2048);
}

TEST(Dh, FipsParameterGenerationForDhx) {
    bn_test::SeededRandom rnd(42);
    Dh d(DH_create());
    int res = 0;
    // This pair of sizes is refused before any parameters are made, and the same object is then
    // used for a valid pair.
    EXPECT_EQ(varl_dh_make_ffc_parameters(d.get(), DH_PARAMGEN_TYPE_FIPS_186_4, 3072, 256, nullptr), 0);
    EXPECT_EQ(take_reasons(5), std::vector<int>{DH_R_BAD_FFC_PARAMETERS});
    ASSERT_EQ(varl_dh_make_ffc_parameters(d.get(), DH_PARAMGEN_TYPE_FIPS_186_4, 1024, 160, nullptr), 1);
    EXPECT_EQ(BN_bit_length(DH_peek_q(d.get())), 160);
    // A key made from the new numbers must pass the private range check and the public check,
    // which ties p, q and g together.
    ASSERT_TRUE(DH_make_key(d.get()));
    EXPECT_TRUE(varl_dh_check_private_key(d.get(), DH_peek_priv(d.get()), &res));
    EXPECT_TRUE(DH_check_pub_key_ex(d.get(), DH_peek_pub(d.get())));
}

TEST(Dh, GenerationTypeNames) {
    // The same name gives -1 or a type number depending on the second argument, so a name has to
    // be looked up together with the type it is meant for.
    EXPECT_EQ(varl_dh_paramgen_type_from_name("fips186_4", 0), -1);
    EXPECT_EQ(varl_dh_paramgen_type_from_name("fips186_4", 0x1000), 2);
    EXPECT_EQ(varl_dh_paramgen_type_from_name("generator", 0x1000), -1);
    EXPECT_EQ(varl_dh_paramgen_type_from_name("group", 0x1000), 3);
    EXPECT_EQ(varl_dh_paramgen_type_from_name("Group", 0), -1);
    EXPECT_STREQ(varl_dh_paramgen_type_to_name(1), "fips186_2");
    // A number without a name gives null, which callers must expect before they print the result.
    EXPECT_EQ(varl_dh_paramgen_type_to_name(9), nullptr);
}

TEST(Dh, MethodTable) {
    DH_meth* m = DH_meth_dup(DH_builtin_method());
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(DH_meth_peek_name(m), "Varnel DH Method");
    // The name is set on the duplicate, which has its own storage and is released at the end of
    // the test.
    ASSERT_TRUE(DH_meth_set1_name(m, "mine"));
    EXPECT_STREQ(DH_meth_peek_name(m), "mine");
    EXPECT_EQ(DH_meth_query_flags(m), DH_FLAG_FIPS_METHOD);
    // The counter is static because a lambda that captures nothing can become a plain function
    // pointer, and such a lambda can still reach a static local.
    static int calls = 0;
    DH_meth_assign_generate_key(m, [](DH*) { return ++calls, 0; });
    Dh d(DH_create_by_group_id(FFC_ID_FFDHE2048));
    EXPECT_TRUE(DH_switch_method(d.get(), m));
    EXPECT_TRUE(varl_dh_uses_foreign_method(d.get()));
    // A result of 0 alone could come from the built-in method failing. The counter proves that the
    // replacement ran.
    EXPECT_EQ(DH_make_key(d.get()), 0);
    EXPECT_EQ(calls, 1);
    // An object with a foreign method is not duplicated, even with every selection bit of 0x7 set.
    EXPECT_EQ(varl_dh_duplicate(d.get(), 0x7), nullptr);
    // Switching back keeps the parameters.
    DH_switch_method(d.get(), DH_builtin_method());
    EXPECT_EQ(DH_query_group_id(d.get()), FFC_ID_FFDHE2048);
    DH_meth_release(m);
    EXPECT_EQ(DH_query_security_bits(d.get()), 112);
    EXPECT_EQ(DH_query_bits(d.get()), 2048);
    EXPECT_EQ(DH_query_size(d.get()), 256);
}

// RFC 2631 2.1.6, example 1: ZZ 00..13, 3DES key wrap, 192 bits.
TEST(Dh, X942KdfRfc2631) {
    Bytes zz = tamzel_test::hex("000102030405060708090a0b0c0d0e0f10111213");
    ASN1_OBJECT* wrap = OBJ_txt2obj("1.2.840.113549.1.9.16.3.6", 1);
    EVP_MD* sha1 = EVP_MD_obtain(nullptr, "SHA1", nullptr);
    // 24 bytes are more than the 20 that SHA-1 gives, so the key needs a second hash round, of
    // which four bytes are used.
    unsigned char out[24];
    ASSERT_TRUE(DH_derive_x942_key(out, sizeof out, zz.data(), zz.size(), wrap, nullptr, 0, sha1));
    EXPECT_EQ(tamzel_test::to_hex(out, sizeof out), "a09661392376f7044d9052a397883246b67f5f1ef63eb5fb");
    // With user keying material: as the KDF itself gives it.
    Bytes ukm(64, 0x5A);
    unsigned char with[24], direct[24];
    ASSERT_TRUE(DH_derive_x942_key(with, sizeof with, zz.data(), zz.size(), wrap, ukm.data(), ukm.size(), sha1));
    // The same inputs by the direct route: here the algorithm is named by its dotted text, above
    // by the object made from it. Equal output shows that the wrapper passes everything on.
    ASSERT_TRUE(varl_dh_derive_x942_asn1(direct, sizeof direct, zz.data(), zz.size(), "1.2.840.113549.1.9.16.3.6",
                                         ukm.data(), ukm.size(), sha1, nullptr, nullptr));
    EXPECT_EQ(std::memcmp(with, direct, sizeof with), 0);
    // The user keying material must enter the hash. If it were dropped, this key would equal the
    // first one.
    EXPECT_NE(std::memcmp(with, out, sizeof with), 0);
    // A missing digest is refused, and no default takes its place.
    EXPECT_FALSE(DH_derive_x942_key(out, sizeof out, zz.data(), zz.size(), wrap, nullptr, 0, nullptr));
    EVP_MD_release(sha1);
    ASN1_OBJECT_destroy(wrap);
}
