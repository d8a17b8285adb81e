/*
 * Checks the statistics text of a hash table, first as strings from stats_text and then as printed
 * to a memory BIO. Keys hash to themselves, so in a new table of 8 buckets a key lands in bucket
 * key % 8 and the expected lines can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/lhash_stats.h"
#include "internal/mem.h"
#include "varnel/bio.h"

namespace {

using tamzel::lhash::Stats;

uint32_t low_hash(const void* p) { return *static_cast<const uint32_t*>(p); }
// Despite its name it returns 0 for equal keys, as the table's comparison requires.
int eq(const void* a, const void* b) { return *static_cast<const uint32_t*>(a) != *static_cast<const uint32_t*>(b); }

std::string text_of(const LHASH_TABLE* t, Stats s) {
    // The caller owns the text and frees it with VARL_free. A null result is recorded as a failure
    // and becomes an empty string.
    char* p = tamzel::lhash::stats_text(t, s);
    EXPECT_NE(p, nullptr);
    std::string r = p ? p : "";
    VARL_free(p);
    return r;
}

TEST(Stats, Lines) {
    LHASH_TABLE* t = lhash_create(&low_hash, &eq);
    std::vector<uint32_t> keys = {0, 8, 16, 3, 11};  // buckets 0 (three items) and 3 (two)
    for (auto& k : keys) lhash_store(t, &k);
    std::string summary = text_of(t, Stats::summary);
    // rfind with position 0 matches at the start alone, so this tests a prefix.
    EXPECT_EQ(summary.rfind("num_items             = 5\nnum_nodes             = 8\nnum_alloc_nodes       = 16\n"
                            "num_expands           = 0\n",
                            0),
              0u);
    EXPECT_NE(summary.find("num_hash_comps        = 0\n"), std::string::npos);
    std::string nodes = text_of(t, Stats::nodes);
    // Each node line is 19 characters with its newline, so 38 covers the first two.
    EXPECT_EQ(nodes.substr(0, 38), "node      0 ->   3\nnode      1 ->   0\n");
    EXPECT_NE(nodes.find("node      3 ->   2\n"), std::string::npos);
    // 5 items over 8 buckets is 0.625, shown as 0.62; over the 2 used buckets it is 2.50.
    EXPECT_EQ(text_of(t, Stats::usage), "2 nodes used out of 8\n5 items\nload 0.62  actual load 2.50\n");
    lhash_flush(t);
    // With no used bucket the actual load would divide by zero, and the text ends after the item
    // count.
    EXPECT_EQ(text_of(t, Stats::usage), "0 nodes used out of 8\n0 items\n");
    lhash_destroy(t);
}

TEST(Stats, PrintedToABio) {
    LHASH_TABLE* t = lhash_create(&low_hash, &eq);
    uint32_t k = 5;
    lhash_store(t, &k);
    BIO* out = BIO_new_ex(nullptr, BIO_sink_memory());
    ASSERT_NE(out, nullptr);
    lhash_print_usage_stats(t, out);
    lhash_print_node_stats(t, out);
    char buf[512] = {};
    int n = BIO_read_bytes(out, buf, sizeof buf - 1);
    ASSERT_GT(n, 0);
    std::string got(buf, static_cast<size_t>(n));
    // Both reports land in the same BIO in call order, so the node lines follow the usage lines.
    EXPECT_EQ(got.rfind("1 nodes used out of 8\n1 items\nload 0.12  actual load 1.00\nnode      0 ->   0\n", 0), 0u);
    EXPECT_NE(got.find("node      5 ->   1\n"), std::string::npos);
    lhash_print_stats(nullptr, out);
    BIO_release(out);
    lhash_destroy(t);
}

}  // namespace
