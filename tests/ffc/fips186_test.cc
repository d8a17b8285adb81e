// FIPS 186-4 and FIPS 186-2 generation and verification of p, q and g
// against the CAVP DSA2VS files, the result bits and the validations.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "bn/bn_test_rand.h"
#include "ffc/ffc_test_util.h"
#include "support/failing_rand.h"
#include "varnel/dh.h"
#include "varnel/dsa.h"

using namespace ffc_test;
using tamzel_test::VectorCase;

namespace {

// Runs generation and verification of p, q and g on published vectors and on seeded random
// streams, then compares the return value and the result bits in res. A case starts from a fresh
// Params, takes its numbers, seed, digest, counter and flags, and hands that record to the maker
// or the checker. A verification answers 0 for failure, 1 for a full pass and 2 when g could only
// be checked in part. The vector loops take a long_set switch, so one body serves both a quick and
// a complete run. Later tests break one field at a time and expect the matching result bit.
void set_seed(Params& a, const tamzel_test::Bytes& seed) {
    ASSERT_TRUE(varl_ffc_params_store_seed(a.get(), seed.data(), seed.size()));
}

// The raw() calls hand ownership to the record, which releases the numbers when it goes out of
// scope. The pointers are assigned without freeing earlier ones, so the record must be fresh. A
// case without G leaves g unset.
void set_pqg(Params& a, const VectorCase& c) {
    a->p = raw(c.str("P"));
    a->q = raw(c.str("Q"));
    if (c.has("G")) a->g = raw(c.str("G"));
}

// L and N are taken from the numbers themselves, so p and q must be set before the call. What gets
// verified is chosen by the record's flags and gindex, not by an argument here.
int verify_4(Params& a, int* res) {
    return varl_ffc_params_fips186_4_run(nullptr, a.get(), FFC_PARAM_MODE_VERIFY, FFC_PARAM_TYPE_DSA,
                                         BN_bit_length(a->p), BN_bit_length(a->q), res, nullptr);
}

// Recomputing p walks hundreds of candidates, each through the full prime
// test: the short set takes two cases of each 1024-bit section, the long
// set every case.
bool skip_in_short(const VectorCase& c, bool long_set, std::map<std::string, int>& taken) {
    if (long_set) return false;
    // The order matters: a section above 1024 bits is dropped before it touches the count.
    // Otherwise the count is raised first, so a section's first two cases give 1 and 2 and run,
    // while the third gives 3 > 2 and is skipped.
    return section_number(c.section, "L=") > 1024 || ++taken[c.section] > 2;
}

// A.1.1.3 (p and q from seed and counter), A.2.2 (unverifiable g) and
// A.2.4 (canonical g with its index).
void pqg_ver(bool long_set) {
    std::map<std::string, int> taken;
    // Counts by kind: 0 for p and q, 1 for an unverifiable g, 2 for a canonical g.
    int seen[3] = {};
    for (const auto& c : tamzel_test::load_vectors("nist-dsa2vs/FIPS_186-3/PQGVer.rsp")) {
        if (!c.has("P")) continue;
        // Only cases without G recompute p, so only they are limited. The test for G comes first
        // and keeps the others out of the section counts.
        if (!c.has("G") && skip_in_short(c, long_set, taken)) continue;
        Params a;
        set_pqg(a, c);
        ASSERT_TRUE(varl_ffc_params_use_digest(a.get(), digest_of_section(c.section).c_str(), nullptr));
        int expect;
        // The index must be tested before G, because a case that has both belongs to the canonical
        // kind and would otherwise be expected to give 2.
        if (c.has("index")) {  // A.2.4
            set_seed(a, c.bytes("domain_parameter_seed"));
            // The index is hexadecimal text: "1F" would become 31. The counters below are read as
            // plain numbers instead.
            a->gindex = static_cast<int>(std::stol(c.str("index"), nullptr, 16));
            a->flags = FFC_PARAM_FLAG_VALIDATE_G;
            expect = c.fail ? 0 : 1;
            ++seen[2];
        } else if (c.has("G")) {  // A.2.2
            set_seed(a, c.bytes("Seed"));
            a->pcounter = static_cast<int>(c.num("c"));
            a->flags = FFC_PARAM_FLAG_VALIDATE_G;
            // No index is set here, so gindex keeps its default of -1 and even a good g reaches
            // only 2.
            expect = c.fail ? 0 : 2;
            ++seen[1];
        } else {  // A.1.1.3
            set_seed(a, c.bytes("Seed"));
            a->pcounter = static_cast<int>(c.num("c"));
            a->flags = FFC_PARAM_FLAG_VALIDATE_PQ;
            expect = c.fail ? 0 : 1;
            ++seen[0];
        }
        int res = 0;
        EXPECT_EQ(verify_4(a, &res), expect) << "line " << c.line << " " << c.str("Result") << " res " << res;
        // A case that is meant to fail can leave errors queued; they are dropped so that they
        // don't pile up over the loop.
        ERR_empty_queue();
    }
    // Without these three checks a vector file that yielded no cases of some kind would pass
    // silently.
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    EXPECT_GT(seen[2], 0);
}

// A.1.1.2 from the file's seed gives its p, q and counter; A.2.3 its g.
void pqg_gen(bool long_set) {
    std::map<std::string, int> taken;
    int seen = 0;
    for (const auto& c : tamzel_test::load_vectors("nist-dsa2vs/FIPS_186-3/PQGGen.rsp")) {
        if (!c.has("P") || c.has("firstseed")) continue;
        // A case with an index already brings p and q, so it has no long search for p and is
        // exempt from the short set's limit.
        if (!c.has("index") && skip_in_short(c, long_set, taken)) continue;
        Params a;
        set_seed(a, c.bytes("domain_parameter_seed"));
        ASSERT_TRUE(varl_ffc_params_use_digest(a.get(), digest_of_section(c.section).c_str(), nullptr));
        // The number is read up to the first character that is not a digit, so "L=2048, N=256"
        // gives 2048 here and 256 for N.
        const int L = section_number(c.section, "L=");
        const int N = section_number(c.section, "N=");
        // With p and q present, the same make call below keeps them and derives only g from the
        // seed and the index. Without them it searches for p and q from the seed.
        if (c.has("index")) {
            a->p = raw(c.str("P"));
            a->q = raw(c.str("Q"));
            a->gindex = static_cast<int>(std::stol(c.str("index"), nullptr, 16));
        }
        int res = 0;
        ASSERT_EQ(varl_ffc_params_fips186_4_make(nullptr, a.get(), FFC_PARAM_TYPE_DSA, L, N, &res, nullptr), 1)
            << "line " << c.line << " res " << res;
        EXPECT_TRUE(equal(a->p, c.str("P"))) << c.line;
        EXPECT_TRUE(equal(a->q, c.str("Q"))) << c.line;
        // Counter and G are compared only where the case lists them; p and q are compared in both
        // kinds.
        if (c.has("counter")) {
            EXPECT_EQ(a->pcounter, c.num("counter")) << c.line;
        }
        if (c.has("G")) {
            EXPECT_TRUE(equal(a->g, c.str("G"))) << c.line;
        }
        ++seen;
    }
    EXPECT_GE(seen, long_set ? 9 : 5);
}

}  // namespace

// A test and its _long twin share one body, so a name filter is enough to leave the slow full set
// out.
TEST(Fips186_4, PQGVer) { pqg_ver(false); }
TEST(Fips186_4, PQGVer_long) { pqg_ver(true); }
TEST(Fips186_4, PQGGen) { pqg_gen(false); }
TEST(Fips186_4, PQGGen_long) { pqg_gen(true); }

static void pqg_ver_186_2(bool long_set) {
    std::map<std::string, int> taken;
    int seen = 0;
    for (const auto& c : tamzel_test::load_vectors("nist-dsa2vs/FIPS_186-2/PQGVer.rsp")) {
        // A case without P is dropped before skip_in_short sees it and so does not use up one of
        // the section's two places.
        if (!c.has("P") || skip_in_short(c, long_set, taken)) continue;
        Params a;
        set_pqg(a, c);
        set_seed(a, c.bytes("Seed"));
        a->pcounter = static_cast<int>(c.num("c"));
        // The legacy flag goes with the FIPS 186-2 rules. There is no index for g, so a good
        // record gives 2 and not 1.
        a->flags = FFC_PARAM_FLAG_VALIDATE_PQG | FFC_PARAM_FLAG_VALIDATE_LEGACY;
        int res = 0;
        int r = varl_ffc_params_fips186_2_check(nullptr, a.get(), FFC_PARAM_TYPE_DSA, &res, nullptr);
        EXPECT_EQ(r, c.fail ? 0 : 2) << "line " << c.line << " " << c.str("Result") << " res " << res;
        ++seen;
    }
    // The counts are exact: a parser that lost a case, or a section name that changed the short
    // set's limit, would show up here.
    EXPECT_EQ(seen, long_set ? 5 : 2);
}

static void pqg_gen_186_2(bool long_set) {
    std::map<std::string, int> taken;
    int seen = 0;
    for (const auto& c : tamzel_test::load_vectors("nist-dsa2vs/FIPS_186-2/PQGGen.rsp")) {
        // The file's counter tells how long the search for p will be, so the short set leaves out
        // counters above 300: 300 still runs, 301 does not. Such a case is dropped before it
        // counts against its section.
        if (!c.has("P") || (!long_set && c.num("c") > 300) || skip_in_short(c, long_set, taken)) continue;
        Params a;
        set_seed(a, c.bytes("Seed"));
        int res = 0;
        ASSERT_EQ(varl_ffc_params_fips186_2_make(nullptr, a.get(), FFC_PARAM_TYPE_DSA, 1024, 160, &res, nullptr), 1)
            << c.line << " res " << res;
        EXPECT_TRUE(equal(a->p, c.str("P"))) << c.line;
        EXPECT_TRUE(equal(a->q, c.str("Q"))) << c.line;
        EXPECT_TRUE(equal(a->g, c.str("G"))) << c.line;
        EXPECT_EQ(a->pcounter, c.num("c"));
        // H is hexadecimal in the file, while h in the record is an integer: "10" would be 16.
        EXPECT_EQ(a->h, std::stol(c.str("H"), nullptr, 16));
        // The maker sets this flag itself, so that the record says by which rules it must be
        // verified later.
        EXPECT_TRUE(a->flags & FFC_PARAM_FLAG_VALIDATE_LEGACY);
        ++seen;
    }
    EXPECT_GT(seen, 0);
}

TEST(Fips186_2, PQGVer) { pqg_ver_186_2(false); }
TEST(Fips186_2, PQGVer_long) { pqg_ver_186_2(true); }
TEST(Fips186_2, PQGGenFromSeed) { pqg_gen_186_2(false); }
TEST(Fips186_2, PQGGenFromSeed_long) { pqg_gen_186_2(true); }

// Generation from fresh seeds: the sizes, the digest by N, and the records
// verify again.
TEST(Fips186_4, GenerateThenVerify) {
    bn_test::SeededRandom rnd(22);  // a stream that finds p within a few counters
    Params a;
    int res = 0;
    // N = 0 leaves the size of q to the maker, which settles on 160 bits for L = 1024. The seed is
    // as long as q: 160 / 8 = 20 bytes.
    ASSERT_EQ(varl_ffc_params_fips186_4_make(nullptr, a.get(), FFC_PARAM_TYPE_DSA, 1024, 0, &res, nullptr), 1);
    EXPECT_EQ(BN_bit_length(a->p), 1024);
    EXPECT_EQ(BN_bit_length(a->q), 160);  // SHA-1 below 2048 bits
    EXPECT_EQ(a->seedlen, 20u);
    EXPECT_NE(a->h, 0);
    a->flags = FFC_PARAM_FLAG_VALIDATE_PQG;
    // All of p, q and g are checked, but g came from a search over h and not from an index, so 2
    // is the best possible answer.
    EXPECT_EQ(varl_ffc_params_fips186_4_check(nullptr, a.get(), FFC_PARAM_TYPE_DSA, &res, nullptr), 2);
    a->gindex = -1;
    EXPECT_TRUE(varl_ffc_params_simple_validate(nullptr, a.get(), FFC_PARAM_TYPE_DSA, &res));
    // The same seed with a changed counter no longer verifies.
    a->pcounter += 1;
    EXPECT_EQ(varl_ffc_params_fips186_4_check(nullptr, a.get(), FFC_PARAM_TYPE_DSA, &res, nullptr), 0);
}

TEST(Fips186_2, GenerateRoundsL) {
    bn_test::SeededRandom rnd(15);  // a stream that finds p within a few counters
    Params a;
    int res = 0;
    // L = 1000 is not refused: it is rounded up, and p comes out with 1024 bits.
    ASSERT_EQ(varl_ffc_params_fips186_2_make(nullptr, a.get(), FFC_PARAM_TYPE_DSA, 1000, 160, &res, nullptr), 1);
    EXPECT_EQ(BN_bit_length(a->p), 1024);
    a->flags = FFC_PARAM_FLAG_VALIDATE_PQG | FFC_PARAM_FLAG_VALIDATE_LEGACY;
    EXPECT_EQ(varl_ffc_params_full_validate(nullptr, a.get(), FFC_PARAM_TYPE_DSA, &res), 2) << res;
}

TEST(Fips186_4, RefusalsAndResultBits) {
    {  // DH takes only 1024/160, 2048/224 and 2048/256; DSA takes 3072/256.
        Params a;
        int res = 0;
        EXPECT_EQ(varl_ffc_params_fips186_4_make(nullptr, a.get(), FFC_PARAM_TYPE_DH, 3072, 256, &res, nullptr), 0);
        EXPECT_EQ(res, FFC_CHECK_BAD_LN_PAIR);
        // 5 selects the DH library's reasons and 10 below the DSA ones; the type argument decides
        // which library raises. Taking the reasons also empties the queue, so the second check
        // sees only its own error.
        EXPECT_EQ(take_reasons(5), std::vector<int>{DH_R_BAD_FFC_PARAMETERS});
        EXPECT_EQ(varl_ffc_params_fips186_4_make(nullptr, a.get(), FFC_PARAM_TYPE_DSA, 768, 160, &res, nullptr), 0);
        EXPECT_EQ(take_reasons(10), std::vector<int>{DSA_R_BAD_FFC_PARAMETERS});
    }
    {  // No default digest for N = 192.
        Params a;
        int res = 0;
        EXPECT_EQ(varl_ffc_params_fips186_4_make(nullptr, a.get(), FFC_PARAM_TYPE_DSA, 2048, 192, &res, nullptr), 0);
        EXPECT_EQ(res, FFC_CHECK_BAD_N);
    }
    {  // Only one of p and q.
        Params a;
        // The text is hexadecimal, so p is 23. The maker accepts both p and q or neither.
        a->p = raw("17");
        int res = 0;
        EXPECT_EQ(varl_ffc_params_fips186_4_make(nullptr, a.get(), FFC_PARAM_TYPE_DSA, 1024, 160, &res, nullptr), 0);
        EXPECT_EQ(res, FFC_CHECK_INVALID_PQ);
    }
    // Fills the record from the first passing case that has a seed but no G. The tests below need
    // a record that would verify, so that the one field they change is the reason for the failure.
    auto first_pq = [](Params& a) {
        for (const auto& c : tamzel_test::load_vectors("nist-dsa2vs/FIPS_186-3/PQGVer.rsp"))
            if (c.has("Seed") && !c.has("G") && !c.fail) {
                set_pqg(a, c);
                set_seed(a, c.bytes("Seed"));
                a->pcounter = static_cast<int>(c.num("c"));
                return;
            }
    };
    {  // Counter above 4L - 1.
        Params a;
        first_pq(a);
        // For L = 1024 the highest allowed counter is 4 * 1024 - 1 = 4095, so 4096 is the first
        // value out of range.
        a->pcounter = 4 * 1024;
        a->flags = FFC_PARAM_FLAG_VALIDATE_PQ;
        int res = 0;
        EXPECT_EQ(verify_4(a, &res), 0);
        EXPECT_EQ(res, FFC_CHECK_INVALID_COUNTER);
    }
    {  // A seed whose q is composite.
        Params a;
        first_pq(a);
        a->flags = FFC_PARAM_FLAG_VALIDATE_PQ;
        const unsigned char zero_seed[20] = {};
        // This replaces only the seed; p, q and the counter stay those of the good case. The
        // failure is reported as a composite q and not as a mismatch with the stored one.
        ASSERT_TRUE(varl_ffc_params_store_seed(a.get(), zero_seed, 20));
        int res = 0;
        EXPECT_EQ(verify_4(a, &res), 0);
        EXPECT_EQ(res, FFC_CHECK_Q_NOT_PRIME);
    }
    {  // Verification without seed or counter; g to verify but absent.
        Params a;
        first_pq(a);
        // -1 means that no counter is set. The seed is still there, so one missing half is enough
        // for the refusal.
        a->pcounter = -1;
        a->flags = FFC_PARAM_FLAG_VALIDATE_PQ;
        int res = 0;
        EXPECT_EQ(verify_4(a, &res), 0);
        EXPECT_EQ(res, FFC_CHECK_MISSING_SEED_OR_COUNTER);
        // Assigning the flags drops the request for p and q, so the missing counter no longer
        // matters and the absent g is what gets reported.
        a->flags = FFC_PARAM_FLAG_VALIDATE_G;
        EXPECT_EQ(verify_4(a, &res), 0);
        EXPECT_EQ(res, FFC_CHECK_INVALID_G_OR_MISSING);
    }
}

// A canonical g verifies as 1; without its index only as unverifiable (2).
TEST(Fips186_4, CanonicalGNeedsItsIndex) {
    for (const auto& c : tamzel_test::load_vectors("nist-dsa2vs/FIPS_186-3/PQGVer.rsp")) {
        if (!c.has("index") || c.fail) continue;
        Params a;
        set_pqg(a, c);
        set_seed(a, c.bytes("domain_parameter_seed"));
        ASSERT_TRUE(varl_ffc_params_use_digest(a.get(), digest_of_section(c.section).c_str(), nullptr));
        a->flags = FFC_PARAM_FLAG_VALIDATE_G;
        a->gindex = static_cast<int>(std::stol(c.str("index"), nullptr, 16));
        int res = 0;
        EXPECT_EQ(verify_4(a, &res), 1);
        // The mask keeps the index within one byte, so 255 wraps to 0. The neighbouring index
        // derives another g, and the stored one no longer matches.
        a->gindex = (a->gindex + 1) & 0xFF;
        EXPECT_EQ(verify_4(a, &res), 0);
        EXPECT_EQ(res, FFC_CHECK_G_MISMATCH);
        a->gindex = -1;
        EXPECT_EQ(verify_4(a, &res), 2);
        return;
    }
    FAIL() << "no passing A.2.4 case";
}

TEST(FfcValidate, SafePrimeGroupFailsSimpleValidation) {
    Params a;
    // In a safe-prime group q is (p - 1) / 2, one bit shorter than p, so it has none of the usual
    // sizes by which a digest is chosen.
    ASSERT_TRUE(varl_ffc_params_adopt_named_group(a.get(), varl_ffc_named_group_by_name("ffdhe2048")));
    int res = 0;
    EXPECT_FALSE(varl_ffc_params_simple_validate(nullptr, a.get(), FFC_PARAM_TYPE_DH, &res));
    EXPECT_EQ(res, FFC_CHECK_BAD_N);  // N = 2047 has no default digest
}

TEST(FfcValidate, BadGeneratorRaisesReason) {
    Params a;
    ASSERT_TRUE(varl_ffc_params_adopt_named_group(a.get(), varl_ffc_named_group_by_name("dh_1024_160")));
    // From the assignment below, g and a->g are the same number, owned by the record. Lowering g
    // by 1 later therefore restores the generator in place.
    BIGNUM* g = BN_duplicate(a->g);
    BN_increment_by_word(g, 1);
    a->g = g;  // the table's g is shared: nothing to free
    int res = 0;
    ERR_empty_queue();
    EXPECT_FALSE(varl_ffc_params_simple_validate(nullptr, a.get(), FFC_PARAM_TYPE_DH, &res));
    EXPECT_EQ(res, FFC_CHECK_INVALID_G);
    EXPECT_EQ(take_reasons(5), std::vector<int>{DH_R_NOT_SUITABLE_GENERATOR});
    // Full validation without a seed also tests q and p for primality.
    BN_decrement_by_word(g, 1);
    EXPECT_TRUE(varl_ffc_params_full_validate(nullptr, a.get(), FFC_PARAM_TYPE_DH, &res));
    // Adding 2 keeps q odd, so the refusal can't come from evenness alone.
    BIGNUM* q = BN_duplicate(a->q);
    BN_increment_by_word(q, 2);
    a->q = q;
    EXPECT_FALSE(varl_ffc_params_full_validate(nullptr, a.get(), FFC_PARAM_TYPE_DH, &res));
}

// The seed draw takes only a result of 1 as success (a source answering 0
// gives no bytes).
TEST(Fips186_4, SeedDrawFailureStopsGeneration) {
    // Both answers are needed: a plain truth test would take -1 for success, and a test for
    // negative values would let 0 through.
    for (int answer : {0, -1}) {
        tamzel_test::FailingRandom bad(answer);
        Params a;
        int res = 0;
        EXPECT_EQ(varl_ffc_params_fips186_4_make(nullptr, a.get(), FFC_PARAM_TYPE_DSA, 1024, 160, &res, nullptr), 0);
        // A failed draw must leave the record as it was, with neither a number nor a seed stored.
        EXPECT_EQ(a->p, nullptr);
        EXPECT_EQ(a->seed, nullptr);
    }
}

// The callback sees the stages and can stop the work.
TEST(Fips186_4, CallbackStops) {
    bn_test::SeededRandom rnd(7);
    // With stop_at = 3 the callback answers 1, 1 and then 0. The final count of exactly 3 shows
    // that it is not called again once it has refused.
    struct Count {
        int calls = 0;
        int stop_at = 3;
    } count;
    BN_GENCB* cb = BN_GENCB_new();
    // The callback is a plain function pointer, so the lambda can't capture; it reaches the
    // counter through the user argument. The counter must outlive the use of cb.
    BN_GENCB_configure(
        cb,
        [](int, int, BN_GENCB* g) {
            auto* c = static_cast<Count*>(BN_GENCB_user_arg(g));
            return ++c->calls < c->stop_at ? 1 : 0;
        },
        &count);
    Params a;
    int res = 0;
    EXPECT_EQ(varl_ffc_params_fips186_4_make(nullptr, a.get(), FFC_PARAM_TYPE_DSA, 1024, 160, &res, cb), 0);
    EXPECT_EQ(count.calls, 3);
    EXPECT_EQ(a->p, nullptr);
    BN_GENCB_destroy(cb);
}
