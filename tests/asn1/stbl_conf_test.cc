// The "stbl_section" module and the string-type mask reader.
#include <string>

#include "conf/conf_support.h"
#include "internal/err.h"
#include "support/conf_text.h"
#include "tests/asn1/asn1_test_util.h"
#include "varnel/asn1.h"
#include "varnel/objects.h"

namespace {

// Feeds small configuration texts to the module loader and checks the string-type rows that
// result, reading them back through the public table lookup. Each test builds its text with
// modules(), which returns the loader's result, and then looks at the rows or the error queue. The
// queue is emptied before and after each test, so reasons don't carry over from one to the next.
// Rows set by a load last until the modules are finished, which the tests use to see built-in
// values come back.
class StblModule : public testing::Test {
protected:
    void SetUp() override { ERR_empty_queue(); }
    void TearDown() override {
        NCONF_destroy(conf_);
        ERR_empty_queue();
    }
    // The entries always go under [tbl], while section is only the name that stbl_section refers
    // to. Passing another name therefore points the module at a section that doesn't exist.
    int modules(const std::string& entries, const char* section = "tbl") {
        return tamzel_test::load_conf_modules(
            conf_, std::string("varnel_conf = app\n[app]\nstbl_section = ") + section + "\n[tbl]\n" + entries);
    }
    static bool queue_has(int reason, const char* data = nullptr) { return asn1_test::queue_has(reason, data); }
    conf_test::InNewOpener in_;
    CONF* conf_ = nullptr;
};

struct Row {
    long min, max;
    unsigned long mask, flags;
};

// A missing row comes back as -7 and 7, values no test expects of a real row. -1 would not do,
// since it is what a row holds when no minimum or maximum was given.
Row row_of(const char* sn) {
    const ASN1_STRING_TABLE* t = ASN1_STRING_TABLE_lookup(OBJ_short_name_to_nid(sn));
    if (t == nullptr) return {-7, -7, 7, 7};
    return {t->minsize, t->maxsize, t->mask, t->flags};
}

TEST_F(StblModule, EntriesAddRows) {
    // Covers the number forms and spacing: 0x20 is hexadecimal and gives 32, 010 is octal and
    // gives 8, and blanks around fields and after the colon are skipped. A field left out gives -1
    // for a size and 0 for the mask.
    ASSERT_EQ(modules("keyUsage = flags:none\n"
                      "subjectKeyIdentifier = min:1, max:0x20 , mask: DIR, flags:nomask\n"
                      "basicConstraints = min:010,mask:PRINTABLE|IA5\n"),
              1);
    struct Want {
        const char* sn;
        Row row;
    } wants[] = {
        {"keyUsage", {-1, -1, 0, ASN1_STRING_TABLE_FLAG_DYNAMIC}},
        {"subjectKeyIdentifier", {1, 32, 0x2906, ASN1_STRING_TABLE_FLAG_NOMASK | ASN1_STRING_TABLE_FLAG_DYNAMIC}},
        {"basicConstraints", {8, -1, B_ASN1_PRINTABLESTRING | B_ASN1_IA5STRING, ASN1_STRING_TABLE_FLAG_DYNAMIC}},
    };
    for (const Want& w : wants) {
        Row r = row_of(w.sn);
        EXPECT_EQ(r.min, w.row.min) << w.sn;
        EXPECT_EQ(r.max, w.row.max) << w.sn;
        EXPECT_EQ(r.mask, w.row.mask) << w.sn;
        EXPECT_EQ(r.flags, w.row.flags) << w.sn;
    }
    // Built-in rows take only the fields given; unloading empties the added rows.
    ASSERT_EQ(modules("commonName = max:10\n"), 1);
    // The entry used the long name and the lookup uses the short one; both lead to the same
    // object. The minimum of 1 is the built-in value, kept because the entry gave only a maximum.
    EXPECT_EQ(row_of("CN").max, 10);
    EXPECT_EQ(row_of("CN").min, 1);
    CONF_finish_instances();
    EXPECT_EQ(row_of("CN").max, 64);
    EXPECT_EQ(row_of("keyUsage").min, -7);
}

TEST_F(StblModule, BadEntriesFail) {
    // A bad field is reported by field and value, while an unknown object or an empty item in the
    // list is reported by the entry's name and its whole text. Numbers must be used up to the last
    // character, so 0x10x fails, and so does 09, as 9 is no octal digit. One unknown name spoils a
    // whole mask list.
    struct Case {
        const char* entries;
        const char* data;
    } cases[] = {
        {"keyUsage = min:0x10x\n", "field=min, value=0x10x"},
        {"keyUsage = max:\n", "field=max, value="},
        {"keyUsage = min:09\n", "field=min, value=09"},
        {"keyUsage = mask:INT\n", "field=mask, value=INT"},
        {"keyUsage = mask:FOO|IA5\n", "field=mask, value=FOO|IA5"},
        {"keyUsage = flags:mask\n", "field=flags, value=mask"},
        {"keyUsage = size:3\n", "field=size, value=3"},
        {"noSuchObject = min:1\n", "name=noSuchObject, value=min:1"},
        {"keyUsage = min:1,,max:2\n", "name=keyUsage, value=min:1,,max:2"},
    };
    for (const Case& c : cases) {
        // Each entry is loaded once for each of the two reasons looked for: the specific one with
        // its data, then the general one.
        EXPECT_EQ(modules(c.entries), 0) << c.entries;
        EXPECT_TRUE(queue_has(ASN1_R_INVALID_STRING_TABLE_VALUE, c.data)) << c.entries;
        EXPECT_EQ(modules(c.entries), 0) << c.entries;
        EXPECT_TRUE(queue_has(ASN1_R_INVALID_VALUE)) << c.entries;
    }
    // The loader finishes a module that failed, which empties the added rows.
    EXPECT_EQ(modules("keyUsage = max:5\nsubjectKeyIdentifier = min:x\nCN = max:3\n"), 0);
    EXPECT_EQ(row_of("keyUsage").max, -7);
    EXPECT_EQ(row_of("CN").max, 64);
}

TEST_F(StblModule, MissingSection) {
    EXPECT_EQ(modules("", "nowhere"), 0);
    EXPECT_TRUE(queue_has(ASN1_R_ERROR_LOADING_SECTION));
}

// Both modules from one file: a new object, then a row for it.
TEST_F(StblModule, ModulesFromAFile) {
    amiga::standin::set_assign("Tamzel", conf_test::fixtures().c_str());
    int loaded = CONF_load_modules_from_file("Tamzel:tables.cnf", "tables", 0);
    // Taken away before the result is checked, so a fatal failure can't leave the assign set for
    // later tests.
    amiga::standin::set_assign("Tamzel", nullptr);
    ASSERT_EQ(loaded, 1);
    // The row's entry can be resolved only if the object already exists, since an unknown name is
    // refused; the object must be registered first.
    int nid = OBJ_short_name_to_nid("tamzelTableObj");
    ASSERT_NE(nid, NID_undef);
    EXPECT_EQ(std::string(OBJ_nid2ln(nid)), "Tamzel Table Object");
    Row r = row_of("tamzelTableObj");
    EXPECT_EQ(r.min, 2);
    EXPECT_EQ(r.max, 16);
    EXPECT_EQ(r.mask, static_cast<unsigned long>(B_ASN1_IA5STRING));
    EXPECT_EQ(r.flags, static_cast<unsigned long>(ASN1_STRING_TABLE_FLAG_NOMASK | ASN1_STRING_TABLE_FLAG_DYNAMIC));
}

TEST(TextToMask, Lists) {
    // Type names match in any case and with blanks around them, but DIR only in capitals. Names
    // joined by | have their bits combined. An empty text, an empty last item or a name that isn't
    // accepted fails the whole list.
    struct Case {
        const char* text;
        int ok;
        unsigned long mask;
    } cases[] = {
        {"DIR", 1, 0x2906},
        {"PRINTABLE|IA5", 1, B_ASN1_PRINTABLESTRING | B_ASN1_IA5STRING},
        {" bmp | Utf8String ", 1, B_ASN1_BMPSTRING | B_ASN1_UTF8STRING},
        {"DIR|NUMERIC", 1, 0x2906 | B_ASN1_NUMERICSTRING},
        {"OCT|BITSTR", 1, B_ASN1_OCTET_STRING | B_ASN1_BIT_STRING},
        {"dir", 0, 0},
        {"DIRX", 0, 0},
        {"", 0, 0},
        {"IA5|", 0, 0},
        {"EXP", 0, 0},
        {"INTEGER", 0, 0},
    };
    for (const Case& c : cases) {
        // Starts at a value that none of the expected masks has, so a success that stored nothing
        // would show. After a failure the mask is not looked at.
        unsigned long m = 99;
        EXPECT_EQ(ASN1_text_to_mask(c.text, &m), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(m, c.mask) << c.text;
        }
    }
}

}  // namespace
