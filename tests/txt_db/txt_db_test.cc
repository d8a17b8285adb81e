/*
 * Loads tab-separated text from memory BIOs into a table, then compares its rows, its saved form
 * and its indexes with expected values. Mem supplies the input and collects the output, and
 * rows_of copies a table into strings so that whole tables can be compared. Every table that loads
 * is destroyed by its test, while a failed load returns null and leaves nothing to destroy.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "varnel/txt_db.h"

namespace {

struct Mem {
    BIO* b = BIO_new_ex(nullptr, BIO_sink_memory());
    ~Mem() { BIO_release(b); }
    // An empty text writes nothing, which gives a BIO ready to be saved into.
    explicit Mem(const std::string& text = "") {
        if (!text.empty()) BIO_write_bytes(b, text.data(), static_cast<int>(text.size()));
    }
    std::string drain() {
        std::string out;
        char buf[256];
        int n;
        while ((n = BIO_read_bytes(b, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
        return out;
    }
};

// Copies the fields, so the result stays valid after the table is destroyed.
std::vector<std::vector<std::string>> rows_of(TXT_DB* db) {
    std::vector<std::vector<std::string>> out;
    for (int i = 0; i < VARNEL_sk_count(db->data); i++) {
        auto row = static_cast<TXT_DB_ROW>(VARNEL_sk_value(db->data, i));
        std::vector<std::string> r;
        for (int j = 0; j < db->num_fields; j++) r.push_back(row[j]);
        out.push_back(r);
    }
    return out;
}

TEST(TxtDb, LoadSplitsFieldsAndSkipsComments) {
    // A backslash before a tab keeps the tab in the field, so the second row starts with x, tab,
    // y. The last line has no newline and yields no row.
    Mem in("# comment\na\tb\nx\\\ty\tz\nlast\tno-newline");
    TXT_DB* db = txt_db_load(in.b, 2);
    ASSERT_NE(db, nullptr);
    std::vector<std::vector<std::string>> want = {{"a", "b"}, {"x\ty", "z"}};
    EXPECT_EQ(rows_of(db), want);
    txt_db_destroy(db);
}

TEST(TxtDb, CommentLongerThanOneReadIsSkippedWhole) {
    Mem in("#" + std::string(700, 'c') + "\na\tb\n");
    TXT_DB* db = txt_db_load(in.b, 2);
    ASSERT_NE(db, nullptr);
    std::vector<std::vector<std::string>> want = {{"a", "b"}};
    EXPECT_EQ(rows_of(db), want);
    txt_db_destroy(db);
}

TEST(TxtDb, WrongFieldCountsFail) {
    // One field is too few and three are too many. The trailing tab in the last text opens a
    // third, empty field.
    for (const char* text : {"one\n", "a\tb\tc\n", "a\tb\t\n"}) {
        Mem in(text);
        EXPECT_EQ(txt_db_load(in.b, 2), nullptr) << text;
    }
}

TEST(TxtDb, LongLinesAndSaveRoundTrip) {
    std::string big(1500, 'q');
    Mem in(big + "\tv\n");
    TXT_DB* db = txt_db_load(in.b, 2);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(rows_of(db)[0][0], big);
    txt_db_destroy(db);

    Mem src("k\\\tey\tvalue\n");
    db = txt_db_load(src.b, 2);
    ASSERT_NE(db, nullptr);
    Mem out;
    long n = txt_db_save(out.b, db);
    std::string saved = out.drain();
    EXPECT_EQ(saved, "k\\\tey\tvalue\n");
    // The save returns the number of bytes written, counting the backslash that is put back before
    // the tab.
    EXPECT_EQ(n, static_cast<long>(saved.size()));
    Mem again(saved);
    TXT_DB* db2 = txt_db_load(again.b, 2);
    ASSERT_NE(db2, nullptr);
    EXPECT_EQ(rows_of(db2), rows_of(db));
    txt_db_destroy(db2);
    txt_db_destroy(db);
}

uint32_t field0_hash(const void* p) { return lhash_string_hash(static_cast<const char* const*>(p)[0]); }
int field0_cmp(const void* a, const void* b) {
    return std::strcmp(static_cast<const char* const*>(a)[0], static_cast<const char* const*>(b)[0]);
}

TEST(TxtDb, Indexes) {
    Mem in("a\t1\nb\t2\na\t3\n");
    TXT_DB* db = txt_db_load(in.b, 2);
    ASSERT_NE(db, nullptr);
    // The table has fields 0 and 1, so 2 is the first index out of range.
    EXPECT_EQ(txt_db_build_index(db, 2, nullptr, &field0_hash, &field0_cmp), 0);
    EXPECT_EQ(db->error, DB_ERROR_INDEX_OUT_OF_RANGE);
    EXPECT_EQ(txt_db_build_index(db, 0, nullptr, &field0_hash, &field0_cmp), 0);
    EXPECT_EQ(db->error, DB_ERROR_INDEX_CLASH);
    // Rows 0 and 2 both have "a" in field 0. The clash reports the earlier row first, then the one
    // that could not be added.
    EXPECT_EQ(db->arg1, 0);
    EXPECT_EQ(db->arg2, 2);
    // Only rows whose second field is not "3" belong in the index.
    auto qual = [](TXT_DB_ROW row) { return std::strcmp(row[1], "3") != 0 ? 1 : 0; };
    EXPECT_EQ(txt_db_build_index(db, 0, qual, &field0_hash, &field0_cmp), 1);
    // Hash and comparison read field 0 only, so the rest of the key may stay null.
    const char* key[] = {"b", nullptr, nullptr};
    auto found = static_cast<TXT_DB_ROW>(lhash_fetch(db->index[0], key));
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found[1], "2");
    txt_db_destroy(db);
}

}  // namespace
