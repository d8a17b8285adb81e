// The file format: both dialects, values, sections, pragmas and the errors
// of malformed lines with their line numbers.
#include <string>
#include <vector>

#include "conf/conf_support.h"

namespace conf_test {
namespace {

struct ValueCase {
    const char* what;
    bool win32;
    const char* text;
    const char* section;
    const char* name;
    const char* want;
};

// The texts pass through C++ escaping before the parser sees them. In "two escapes do not
// continue" the line really ends in two backslashes, which make one literal backslash, so the
// newline ends the value and y = 2 is a line of its own. With three, as in "escape at end ends
// value", the first two make the backslash and the third takes the newline and adds nothing. A
// text with two effects appears in two rows, one per lookup.
const ValueCase kValues[] = {
    {"plain", false, "a=1\n", "default", "a", "1"},
    {"blanks around", false, "  a  =   x y  \n", "default", "a", "x y"},
    {"quotes and comment", false, "x = 'a b'  # note\n", "default", "x", "a b"},
    {"win32 keeps quotes and hash", true, "x = 'a b'  # note\n", "default", "x", "'a b'  # note"},
    {"double quotes keep hash", false, "x = \"a # b\" # c\n", "default", "x", "a # b"},
    {"grave quotes", false, "x = `q`\n", "default", "x", "q"},
    {"escape in quotes", false, "x = \"a\\\"b\"\n", "default", "x", "a\"b"},
    {"escape letters", false, "x = a\\tb\\nc\\rd\\be\n", "default", "x", "a\tb\nc\rd\be"},
    {"escaped backslash and hash", false, "x = a\\\\b\\#c\n", "default", "x", "a\\b#c"},
    {"escape at end ends value", false, "x = ab\\\\\\\n", "default", "x", "ab\\"},
    {"continuation joins lines", false, "x = ab\\\ncd\n", "default", "x", "abcd"},
    {"continuation over three lines", false, "x = a\\\n b\\\nc\n", "default", "x", "a bc"},
    {"two escapes do not continue", false, "x = ab\\\\\ny = 2\n", "default", "x", "ab\\"},
    {"line after double escape", false, "x = ab\\\\\ny = 2\n", "default", "y", "2"},
    {"win32 backslash literal", true, "p = C:\\dir\\\nq = 1\n", "default", "p", "C:\\dir\\"},
    {"win32 doubled quotes", true, "q = \"a\"\"b\"\n", "default", "q", "a\"b"},
    {"win32 first-column comment", true, "  ; k = 1\nk = 2\n", "default", "k", "2"},
    {"win32 semicolon inside value", true, "k = a;b\n", "default", "k", "a;b"},
    {"variable braces", false, "a = 1\nb = ${a}x\n", "default", "b", "1x"},
    {"variable bare", false, "a = 1\nb = $a\n", "default", "b", "1"},
    {"variable parentheses", false, "a = 1\nb = $(a)$a\n", "default", "b", "11"},
    {"variable of other section", false, "[s]\nk = v\n[t]\nr = ${s::k}\n", "t", "r", "v"},
    {"variable falls back to default", false, "d = 1\n[s]\nr = $d\n", "s", "r", "1"},
    {"variable value not processed again", false, "a = \\$b\nc = $a\n", "default", "c", "$b"},
    {"win32 variables too", true, "a = 1\nb = ${a}\n", "default", "b", "1"},
    {"dollarid keeps bare dollar", false, ".pragma dollarid:true\na = 1\nb = $a\n", "default", "b", "$a"},
    {"dollarid still expands braces", false, ".pragma dollarid:on\na = 1\nb = ${a}$(a)\n", "default", "b", "11"},
    {"dollarid dollar in names", false, ".pragma dollarid:TRUE\n$k = 5\n", "default", "$k", "5"},
    {"section with blanks around", false, "[ sect ]\nk = v\n", "sect", "k", "v"},
    {"section with inner blank", false, "[a b]\nk = v\n", "a b", "k", "v"},
    {"dollar section under dollarid", false, ".pragma dollarid:true\n[$x]\nk = v\n", "$x", "k", "v"},
    {"section prefix", false, "other::k = v\nj = w\n", "other", "k", "v"},
    {"section prefix keeps section", false, "other::k = v\nj = w\n", "default", "j", "w"},
    {"later value wins", false, "a = 1\na = 2\n", "default", "a", "2"},
    {"empty name", false, "= v\n", "default", "", "v"},
    {"empty value", false, "k =\n", "default", "k", ""},
    {"crlf endings", false, "a = 1\r\nb = 2\r\n", "default", "b", "2"},
    {"no final newline", false, "a = 1\nb = 2", "default", "b", "2"},
    {"high bytes are ordinary", false, "k = \xC3\xA9\xFF\n", "default", "k", "\xC3\xA9\xFF"},
    {"bom dropped", false, "\xEF\xBB\xBF" "a=1\n", "default", "a", "1"},
    {"includedir pragma only sets", false, ".pragma includedir:Tamzel:inc\nk = 1\n", "default", "k", "1"},
    {"unknown pragma ignored", false, ".pragma = whatever:thing\nk = 1\n", "default", "k", "1"},
    {"pragma prefix of longer run", false, ".pragmas abspath:off\nk = 1\n", "default", "k", "1"},
};

class ValueTest : public ConfTest, public testing::WithParamInterface<ValueCase> {};

TEST_P(ValueTest, Stores) {
    const ValueCase& c = GetParam();
    ASSERT_EQ(load(c.text, c.win32 ? NCONF_win32_dialect() : NCONF_default_dialect()), 1) << c.what;
    EXPECT_EQ(get(c.section, c.name), c.want) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Conf, ValueTest, testing::ValuesIn(kValues));

struct ErrorCase {
    const char* what;
    const char* text;
    int reason;
    long line;
    const char* data;  // the record's text, or NULL when not checked
};

const ErrorCase kErrors[] = {
    {"open section", "a=1\n[sect\n", CONF_R_MISSING_CLOSE_SQUARE_BRACKET, 2, "line 2"},
    {"bad character in section", "[a=b]\n", CONF_R_MISSING_CLOSE_SQUARE_BRACKET, 1, nullptr},
    {"dollar section without dollarid", "[$x]\n", CONF_R_MISSING_CLOSE_SQUARE_BRACKET, 1, nullptr},
    {"name without equal sign", "a=1\nb=2\nx\n", CONF_R_MISSING_EQUAL_SIGN, 3, "HERE-->line 3"},
    {"rest of line shown", "a=1\nx y\n", CONF_R_MISSING_EQUAL_SIGN, 2, "HERE-->yline 2"},
    {"lines counted through continuation", "a=1\\\n2\nb\n", CONF_R_MISSING_EQUAL_SIGN, 3, nullptr},
    {"unclosed brace", "a=1\nb=${a\n", CONF_R_NO_CLOSE_BRACE, 2, nullptr},
    {"wrong closer", "a=1\nb=$(a}\n", CONF_R_NO_CLOSE_BRACE, 2, nullptr},
    {"missing variable", "b=$nothing\n", CONF_R_VARIABLE_HAS_NO_VALUE, 1, nullptr},
    {"missing variable in section", "[s]\nk=${t::v}\n", CONF_R_VARIABLE_HAS_NO_VALUE, 2, nullptr},
    {"pragma without colon", ".pragma dollarid\n", CONF_R_INVALID_PRAGMA, 1, nullptr},
    {"pragma without value", ".pragma = dollarid:\n", CONF_R_INVALID_PRAGMA, 1, nullptr},
    {"pragma without key", "\n.pragma :on\n", CONF_R_INVALID_PRAGMA, 2, nullptr},
    {"pragma bad boolean", ".pragma abspath:maybe\n", CONF_R_INVALID_PRAGMA, 1, nullptr},
    {"pragma alone", ".pragma\n", CONF_R_MISSING_EQUAL_SIGN, 1, nullptr},
    {"include alone", "\n\n.include\n", CONF_R_MISSING_EQUAL_SIGN, 3, nullptr},
    {"relative include under abspath", ".pragma abspath:on\n.include rel.cnf\n", CONF_R_RELATIVE_PATH, 2, nullptr},
};

class ErrorTest : public ConfTest, public testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorTest, FailsOnLine) {
    const ErrorCase& c = GetParam();
    // No row expects -1, so a load that fails without storing a line number cannot pass by chance.
    long line = -1;
    EXPECT_EQ(load(c.text, nullptr, &line), 0) << c.what;
    EXPECT_EQ(line, c.line) << c.what;
    NewestError e = newest_error();
    EXPECT_EQ(e.lib, 14) << c.what;
    EXPECT_EQ(e.reason, c.reason) << c.what;
    if (c.data) {
        EXPECT_EQ(e.data, c.data) << c.what;
    }
    // The store made by the failed load is gone; the object stays usable.
    EXPECT_EQ(conf_->entries, nullptr) << c.what;
    // Loads into the same object and not through load, which would put a new one in conf_ and
    // prove nothing about the failed one. The length 4 counts the newline and leaves out the
    // terminating zero.
    BIO* b = BIO_new_mem_buf("k=v\n", 4);
    EXPECT_EQ(NCONF_load_bio(conf_, b, nullptr), 1);
    BIO_release(b);
    EXPECT_EQ(get("default", "k"), "v");
}

INSTANTIATE_TEST_SUITE_P(Conf, ErrorTest, testing::ValuesIn(kErrors));

TEST_F(ConfTest, LaterLoadsAddToTheStoreAndKeepPragmas) {
    ASSERT_EQ(load(".pragma dollarid:on\na = 1\n"), 1);
    BIO* b = BIO_new_mem_buf("b = $a\na = 2\n", 13);
    ASSERT_EQ(NCONF_load_bio(conf_, b, nullptr), 1);
    BIO_release(b);
    EXPECT_EQ(get("default", "b"), "$a");
    EXPECT_EQ(get("default", "a"), "2");
}

// Unlike a failing first load, which leaves entries NULL, a failing later one must not take the
// earlier entries with it. Only a is checked; what becomes of b, read before the bad line, is left
// open here.
TEST_F(ConfTest, FailedLaterLoadKeepsEarlierStore) {
    ASSERT_EQ(load("a = 1\n"), 1);
    BIO* b = BIO_new_mem_buf("b = 2\nbad\n", 10);
    EXPECT_EQ(NCONF_load_bio(conf_, b, nullptr), 0);
    BIO_release(b);
    EXPECT_EQ(get("default", "a"), "1");
}

// The second a replaces the first instead of joining it, so the list has two entries, and the
// replacement goes to the end: b, then a with 3.
TEST_F(ConfTest, RepeatedNameListedOnceAtItsNewPosition) {
    ASSERT_EQ(load("a = 1\nb = 2\na = 3\n"), 1);
    VARNEL_PTR_STACK* sk = conf_get_section_values(conf_, "default");
    ASSERT_EQ(VARNEL_sk_count(sk), 2);
    auto* first = static_cast<CONF_ENTRY*>(VARNEL_sk_value(sk, 0));
    auto* second = static_cast<CONF_ENTRY*>(VARNEL_sk_value(sk, 1));
    EXPECT_STREQ(first->name, "b");
    EXPECT_STREQ(second->name, "a");
    EXPECT_STREQ(second->value, "3");
}

TEST_F(ConfTest, LinesLongerThanOneRead) {
    // The single w at position 1000 makes the content depend on position, so pieces of the long
    // line joined in the wrong order would show, and not only a wrong length.
    std::string value(3000, 'v');
    value[1000] = 'w';
    ASSERT_EQ(load("k = " + value + "\nj = 1\n"), 1);
    EXPECT_EQ(get("default", "k"), value);
    EXPECT_EQ(get("default", "j"), "1");
    long line = 0;
    // The bad line must be reported as 2 however many reads the first line took; a count per read
    // would give more.
    EXPECT_EQ(load("k = " + value + "\nbad\n", nullptr, &line), 0);
    EXPECT_EQ(line, 2);
}

TEST_F(ConfTest, ExpansionIsBounded) {
    // One copy of 40000 characters stays under the limit of 65536, while two copies make 80000 and
    // go over it.
    std::string big(40000, 'x');
    ASSERT_EQ(load("a = " + big + "\nb = $a\n"), 1);
    EXPECT_EQ(get("default", "b").size(), big.size());
    long line = 0;
    EXPECT_EQ(load("a = " + big + "\nb = $a$a\n", nullptr, &line), 0);
    EXPECT_EQ(newest_error().reason, CONF_R_VARIABLE_EXPANSION_TOO_LONG);
    EXPECT_EQ(line, 2);
    // Exactly the limit is allowed, one more is not.
    std::string half(32768, 'y');
    // 2 * 32768 is 65536, the limit itself; the leading z in the next load makes it 65537, and
    // that load fails.
    EXPECT_EQ(load("a = " + half + "\nb = $a$a\n"), 1);
    EXPECT_EQ(get("default", "b").size(), 65536u);
    EXPECT_EQ(load("a = " + half + "\nb = z$a$a\n"), 0);
    EXPECT_EQ(newest_error().reason, CONF_R_VARIABLE_EXPANSION_TOO_LONG);
}

TEST_F(ConfTest, EnvironmentSection) {
    amiga::standin::set_var("TAMZEL_CONF_VAR", "from-env");
    ASSERT_EQ(load("v = $(ENV::TAMZEL_CONF_VAR)\n"), 1);
    EXPECT_EQ(get("default", "v"), "from-env");
    // An entry of section ENV comes first.
    ASSERT_EQ(load("[ENV]\nTAMZEL_CONF_VAR = mine\n[x]\nv = ${ENV::TAMZEL_CONF_VAR}\n"), 1);
    EXPECT_EQ(get("x", "v"), "mine");
    amiga::standin::set_var("TAMZEL_CONF_VAR", nullptr);
    // load makes a new object, so the [ENV] entry above is gone, and with the variable removed
    // nothing supplies a value.
    EXPECT_EQ(load("v = $(ENV::TAMZEL_CONF_VAR)\n"), 0);
    EXPECT_EQ(newest_error().reason, CONF_R_VARIABLE_HAS_NO_VALUE);
}

TEST_F(ConfTest, LookupRules) {
    ASSERT_EQ(load("d = 1\n[s]\nk = v\n"), 1);
    EXPECT_EQ(get("s", "k"), "v");
    EXPECT_EQ(get("s", "d"), "1");
    EXPECT_EQ(get(nullptr, "d"), "1");
    EXPECT_EQ(get("t", "k"), "<none>");
    EXPECT_EQ(conf_get_string(conf_, "s", nullptr), nullptr);
    amiga::standin::set_var("TAMZEL_CONF_VAR", "e");
    // Without a configuration the name is read from the environment and the section plays no part.
    EXPECT_STREQ(conf_get_string(nullptr, "s", "TAMZEL_CONF_VAR"), "e");
    amiga::standin::set_var("TAMZEL_CONF_VAR", nullptr);
}

// The four expected lines are searched for one by one, so their order is free; the equal total
// length, 42 characters, then rules out further output.
TEST_F(ConfTest, DumpWritesEveryEntry) {
    ASSERT_EQ(load("a = 1\n[s]\nb = x y\n"), 1);
    BIO* out = BIO_create(BIO_sink_memory());
    ASSERT_EQ(NCONF_dump_bio(conf_, out), 1);
    char buf[256] = {};
    int n = BIO_read_bytes(out, buf, sizeof buf - 1);
    BIO_release(out);
    std::string text(buf, n > 0 ? n : 0);
    for (const char* line : {"[[default]]\n", "[[s]]\n", "[default] a=1\n", "[s] b=x y\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(text.size(), std::string("[[default]]\n[[s]]\n[default] a=1\n[s] b=x y\n").size());
}

}  // namespace
}  // namespace conf_test
