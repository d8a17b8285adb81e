// Signature algorithms and their (digest, key) pairs.
#include <gtest/gtest.h>

#include "internal/objects.h"

namespace {

// The digest is 0 for algorithms that do not name a separate one. In 912 and 1087 the key type is
// then the same NID as the signature.
TEST(ObjXref, KnownPairs) {
    const struct {
        int sig, dig, key;
    } cases[] = {{668, 672, 6}, {65, 64, 6}, {416, 64, 408}, {794, 672, 408}, {912, 0, 912},
                 {1087, 0, 1087}, {1204, 1143, 1172}, {7, 3, 6}, {985, 982, 979}};
    for (const auto& c : cases) {
        // The outs start at -1 because 0 is a valid digest here, so an out that was never written
        // would still show up.
        int d = -1, k = -1, s = -1;
        ASSERT_EQ(OBJ_pair_for_signature(c.sig, &d, &k), 1) << c.sig;
        EXPECT_EQ(d, c.dig);
        EXPECT_EQ(k, c.key);
        // Triples without a digest cannot be looked up by pair, as the pair index leaves them out.
        if (c.dig != 0) {
            ASSERT_EQ(OBJ_signature_for_pair(&s, c.dig, c.key), 1);
            EXPECT_EQ(s, c.sig);
        }
    }
    int d, k, s;
    // 6 is a key type and not a signature algorithm, so it has no pair.
    EXPECT_EQ(OBJ_pair_for_signature(6, &d, &k), 0);
    EXPECT_EQ(OBJ_signature_for_pair(&s, 672, 19), 0);
}

TEST(ObjXref, EveryRowAnswersBothWays) {
    const tamzel::obj::SigTable& t = tamzel::obj::sigtable();
    for (int i = 0; i < t.row_count; i++) {
        const nid_triple& r = t.rows[i];
        // Strictly rising signature NIDs mean that each signature has a single row.
        if (i > 0) {
            EXPECT_LT(t.rows[i - 1].sign_id, r.sign_id);
        }
        int d, k, s;
        ASSERT_EQ(OBJ_pair_for_signature(r.sign_id, &d, &k), 1);
        EXPECT_EQ(d, r.hash_id);
        EXPECT_EQ(k, r.pkey_id);
        if (r.hash_id != 0) {
            ASSERT_EQ(OBJ_signature_for_pair(&s, r.hash_id, r.pkey_id), 1);
            EXPECT_EQ(s, r.sign_id);
        }
    }
    for (int i = 1; i < t.pair_count; i++) {
        // The pair index holds pointers into the same rows, ordered by digest and then by key
        // type. Strict order means that no pair leads to two signatures.
        const nid_triple* a = t.by_pair[i - 1];
        const nid_triple* b = t.by_pair[i];
        EXPECT_TRUE(a->hash_id < b->hash_id || (a->hash_id == b->hash_id && a->pkey_id < b->pkey_id)) << i;
        EXPECT_NE(b->hash_id, 0);
    }
}

TEST(ObjXref, AddedTriplesComeFirstUntilPurged) {
    // 2000 goes in before 1999, so the lookups must not depend on triples being added in ascending
    // order.
    EXPECT_EQ(OBJ_add_sigid(2000, 672, 2001), 1);
    EXPECT_EQ(OBJ_add_sigid(1999, 673, 2001), 1);
    EXPECT_EQ(OBJ_add_sigid(668, 674, 6), 1);  // shadows the built-in row
    int d, k, s;
    ASSERT_EQ(OBJ_pair_for_signature(2000, &d, &k), 1);
    EXPECT_EQ(d, 672);
    EXPECT_EQ(k, 2001);
    ASSERT_EQ(OBJ_signature_for_pair(&s, 673, 2001), 1);
    EXPECT_EQ(s, 1999);
    ASSERT_EQ(OBJ_pair_for_signature(668, &d, &k), 1);
    EXPECT_EQ(d, 674);
    // Added triples are shared by the whole process. Without the purge, 668 would keep answering
    // 674 and the other tests here could fail, depending on their order.
    OBJ_sigid_purge();
    EXPECT_EQ(OBJ_pair_for_signature(2000, &d, &k), 0);
    ASSERT_EQ(OBJ_pair_for_signature(668, &d, &k), 1);
    EXPECT_EQ(d, 672);
}

}  // namespace
