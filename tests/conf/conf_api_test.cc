// The lookup API, numbers, lists, the older store API and "ssl_conf".
#include <string>
#include <vector>

#include "conf/conf_support.h"
#include "internal/err.h"
#include "support/exact_pool.h"

namespace conf_test {
namespace {

// Checks configuration lookups, number and list parsing, the older calls that work on a bare
// store, and the command lists kept by the "ssl_conf" module. The fixture tests load text into
// conf_, call a lookup and read the outcome from its result and from the error queue, which has to
// be emptied before a step whose errors count. The module tests also run CONF_modules_load, look
// lists up by name and then by index, and end them with CONF_finish_instances. The list callback
// reports through globals, which the list test clears between parses.
TEST_F(ConfTest, Numbers) {
    struct Case {
        const char* value;
        int ok;
        long want;
    } cases[] = {
        {"2147483647", 1, 2147483647L}, {"2147483648", 0, 0}, {"12abc", 1, 12}, {"abc", 1, 0},
        {"", 1, 0},                     {"007", 1, 7},        {"-5", 1, 0},
    };
    // Digits are read up to the first other character: "12abc" gives 12, while "abc", "" and "-5"
    // succeed with 0 because no digit comes first. 2147483647 is still accepted, and one more is
    // refused instead of wrapping.
    for (const Case& c : cases) {
        ASSERT_EQ(load(std::string("n = ") + c.value + "\n"), 1);
        long r = -1;
        ERR_empty_queue();
        EXPECT_EQ(NCONF_get_number_e(conf_, nullptr, "n", &r), c.ok) << c.value;
        if (c.ok) {
            EXPECT_EQ(r, c.want) << c.value;
        } else {
            EXPECT_EQ(newest_error().reason, CONF_R_NUMBER_TOO_LARGE) << c.value;
        }
        // The quiet form returns 0 on failure, which a caller cannot tell from a stored 0.
        EXPECT_EQ(CONF_number_quiet(conf_, nullptr, "n"), c.ok ? c.want : 0) << c.value;
    }
    EXPECT_EQ(NCONF_get_number_e(conf_, nullptr, "n", nullptr), 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), static_cast<int>(ERR_R_PASSED_NULL_PARAMETER));
}

TEST_F(ConfTest, StringErrors) {
    ASSERT_EQ(load("a = 1\n"), 1);
    // "a" stands before any section header and so in "default"; a lookup in "s", which the text
    // does not have, falls back to it.
    EXPECT_STREQ(NCONF_get_string(conf_, "s", "a"), "1");
    EXPECT_EQ(NCONF_get_string(conf_, "s", "b"), nullptr);
    NewestError e = newest_error();
    EXPECT_EQ(e.reason, CONF_R_NO_VALUE);
    EXPECT_EQ(e.data, "group=s name=b");
    EXPECT_EQ(NCONF_get_string(nullptr, "s", "TAMZEL_CONF_NOT_SET"), nullptr);
    EXPECT_EQ(newest_error().reason, CONF_R_NO_CONF_OR_ENVIRONMENT_VARIABLE);
}

TEST_F(ConfTest, SectionsAndNames) {
    ASSERT_EQ(load("[zeta]\na=1\n[alpha]\n[mid]\nb=2\n"), 1);
    VARNEL_PTR_STACK* names = NCONF_section_names(conf_);
    std::vector<std::string> got;
    for (int i = 0; i < VARNEL_sk_count(names); ++i) got.push_back(static_cast<const char*>(VARNEL_sk_value(names, i)));
    // The names were copied into got first, as only the stack is released here and got must not
    // depend on it.
    VARNEL_sk_release(names);
    // Names come back sorted and not in file order, and "default" is listed although the text puts
    // nothing in it.
    const std::vector<std::string> want = {"alpha", "default", "mid", "zeta"};
    EXPECT_EQ(got, want);
    // An empty section gives a stack without items, an absent one gives null.
    EXPECT_EQ(VARNEL_sk_count(NCONF_get_section(conf_, "alpha")), 0);
    EXPECT_EQ(NCONF_get_section(conf_, "absent"), nullptr);
    // An absent section records no error, so a caller has to test for null; a null name or a null
    // configuration does record one.
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
    EXPECT_EQ(NCONF_get_section(conf_, nullptr), nullptr);
    EXPECT_EQ(newest_error().reason, CONF_R_NO_SECTION);
    EXPECT_EQ(NCONF_get_section(nullptr, "zeta"), nullptr);
    EXPECT_EQ(newest_error().reason, CONF_R_NO_CONF);
    EXPECT_EQ(NCONF_load_bio(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(newest_error().reason, CONF_R_NO_CONF);
}

// Keeps a null pointer from the parser apart from an empty text, as text alone would look the same
// for both.
struct Item {
    bool null;
    std::string text;
    bool operator==(const Item&) const = default;
};
std::vector<Item> g_items;
// Number of collected items at which collect answers 0 to stop the parse; -1 matches no size, so
// the parse runs to its end.
int g_stop_after = -1;
// The length passed in bounds the item, so no terminator is expected after it.
int collect(const char* item, int len, void*) {
    g_items.push_back(item ? Item{false, std::string(item, static_cast<size_t>(len))} : Item{true, ""});
    return static_cast<int>(g_items.size()) == g_stop_after ? 0 : 1;
}

TEST(ConfList, Splits) {
    struct Case {
        const char* list;
        bool skip;
        std::vector<Item> want;
    } cases[] = {
        {"a, ,b", true, {{false, "a"}, {true, ""}, {false, "b"}}},
        {"a, ,b", false, {{false, "a"}, {false, " "}, {false, "b"}}},
        {" x y \t,z ", true, {{false, "x y"}, {false, "z"}}},
        {"a,", true, {{false, "a"}, {true, ""}}},
        {"", true, {{true, ""}}},
    };
    // With skip set, blanks around an item are dropped and an item of blanks arrives as null;
    // without it " " is kept as text. A trailing separator adds one more item, and an empty list
    // still yields one null item.
    for (const Case& c : cases) {
        g_items.clear();
        EXPECT_EQ(CONF_parse_list(c.list, ',', c.skip, collect, nullptr), 1) << c.list;
        EXPECT_EQ(g_items, c.want) << c.list;
    }
    g_items.clear();
    g_stop_after = 2;
    // The callback answers 0 at the second item, so the parse returns 0 and "c" is not delivered.
    EXPECT_EQ(CONF_parse_list("a,b,c", ',', 1, collect, nullptr), 0);
    EXPECT_EQ(g_items.size(), 2u);
    g_stop_after = -1;
    // A NUL separator makes the whole text one item; nothing past its end
    // is read.
    const char text[] = "a,b\0c,d";
    g_items.clear();
    EXPECT_EQ(CONF_parse_list(text, '\0', 1, collect, nullptr), 1);
    EXPECT_EQ(g_items, (std::vector<Item>{{false, "a,b"}}));
    ERR_empty_queue();
    EXPECT_EQ(CONF_parse_list(nullptr, ',', 1, collect, nullptr), 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), CONF_R_LIST_CANNOT_BE_NULL);
}

TEST_F(ConfTest, OlderStoreApi) {
    const char text[] = "n = 42\n[s]\nk = v\n";
    // The length leaves out the terminating NUL, which would otherwise be part of the input.
    BIO* b = BIO_new_mem_buf(text, sizeof text - 1);
    LHASH_TABLE* store = CONF_load_from_bio(nullptr, b, nullptr);
    BIO_release(b);
    ASSERT_NE(store, nullptr);
    EXPECT_STREQ(CONF_string_of_hash(store, "s", "k"), "v");
    // "n" is in the default section, so the fallback from "s" works on a bare store too.
    EXPECT_EQ(CONF_number_of_hash(store, "s", "n"), 42);
    EXPECT_EQ(VARNEL_sk_count(CONF_section_of_hash(store, "s")), 1);
    EXPECT_EQ(CONF_section_of_hash(nullptr, "s"), nullptr);
    // A second load adds to the same store.
    b = BIO_new_mem_buf("m = 1\n", 6);
    EXPECT_EQ(CONF_load_from_bio(store, b, nullptr), store);
    BIO_release(b);
    EXPECT_EQ(CONF_number_of_hash(store, nullptr, "m"), 1);
    long line = 0;
    b = BIO_new_mem_buf("m = 1\nbad\n", 10);
    // A failed load returns null but does not free the store passed in: "k" is still found
    // afterwards and the caller still has to free it. A caller that overwrites its only pointer
    // with the result would lose the store.
    EXPECT_EQ(CONF_load_from_bio(store, b, &line), nullptr);
    BIO_release(b);
    EXPECT_EQ(line, 2);
    EXPECT_STREQ(CONF_string_of_hash(store, "s", "k"), "v");
    CONF_free_hash(store);
    EXPECT_EQ(CONF_load(nullptr, "Tamzel:absent.cnf", nullptr), nullptr);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), static_cast<int>(ERR_R_SYS_LIB));
    store = CONF_load(nullptr, "Tamzel:bom.cnf", nullptr);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(CONF_number_of_hash(store, nullptr, "a"), 1);
    CONF_free_hash(store);
}

class SslConfTest : public ConfTest {
protected:
    // The modules are released while the base fixture still stands, hence before its TearDown.
    void TearDown() override {
        conf_modules_release();
        ConfTest::TearDown();
    }
};

TEST_F(SslConfTest, CommandListsAreKept) {
    ASSERT_EQ(load("varnel_conf = app\n[app]\nssl_conf = tls\n[tls]\nserver = srv\nclient = cli\n"
                   "[srv]\n1.Options = A\n2.Options = B\nProtocol = x\n[cli]\nC = d\n"),
              1);
    ASSERT_EQ(CONF_modules_load(conf_, nullptr, 0), 1);
    // Starts at 9 so that the 0 expected below can only have been written by the lookup.
    size_t index = 9;
    ASSERT_EQ(conf_ssl_list_find("server", &index), 1);
    EXPECT_EQ(index, 0u);
    const char* name = nullptr;
    size_t count = 0;
    const CONF_SSL_COMMAND* cmds = conf_ssl_list_at(index, &name, &count);
    EXPECT_STREQ(name, "server");
    ASSERT_EQ(count, 3u);
    std::vector<std::string> got;
    for (size_t i = 0; i < count; ++i) {
        const char *c, *a;
        conf_ssl_command_at(cmds, i, &c, &a);
        got.push_back(std::string(c) + "=" + a);
    }
    // The "1." and "2." in front of a command are dropped, which lets one section give Options
    // twice under distinct names. The commands keep the order of the file.
    const std::vector<std::string> want = {"Options=A", "Options=B", "Protocol=x"};
    EXPECT_EQ(got, want);
    EXPECT_EQ(conf_ssl_list_find("client", &index), 1);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(conf_ssl_list_find("none", &index), 0);
    EXPECT_EQ(conf_ssl_list_find(nullptr, &index), 0);
    CONF_finish_instances();  // the module's finish releases the lists
    EXPECT_EQ(conf_ssl_list_find("server", &index), 0);
}

TEST_F(SslConfTest, BadSectionsLeaveNoLists) {
    struct Case {
        const char* text;
        int reason;
    } cases[] = {
        {"varnel_conf = app\n[app]\nssl_conf = tls\n", CONF_R_SSL_SECTION_NOT_FOUND},
        {"varnel_conf = app\n[app]\nssl_conf = tls\n[tls]\n", CONF_R_SSL_SECTION_EMPTY},
        {"varnel_conf = app\n[app]\nssl_conf = tls\n[tls]\na = sa\nb = sb\n[sa]\nx = 1\n[sb]\n",
         CONF_R_SSL_COMMAND_SECTION_EMPTY},
        {"varnel_conf = app\n[app]\nssl_conf = tls\n[tls]\na = sa\n", CONF_R_SSL_COMMAND_SECTION_NOT_FOUND},
    };
    for (const Case& c : cases) {
        ERR_empty_queue();
        ASSERT_EQ(load(c.text), 1);
        EXPECT_EQ(CONF_modules_load(conf_, nullptr, 0), 0);
        // The oldest code is the cause; the module loader adds its own error after it.
        EXPECT_EQ(ERR_REASON_ID(ERR_peek_oldest_code()), c.reason) << c.text;
        size_t index;
        // In the third case "a" has a complete section before "b" fails, yet "a" must not be
        // found: either the whole set of lists is kept or none of it.
        EXPECT_EQ(conf_ssl_list_find("a", &index), 0);
    }
}

TEST_F(SslConfTest, AllocationFailuresAreReportedAndLeaveNothingBehind) {
    tamzel_test::ExactPool exact;
    // A failed load first, so the error queue has made its buffers.
    ASSERT_EQ(load("varnel_conf = app\n[app]\nssl_conf = tls\n"), 1);
    EXPECT_EQ(CONF_modules_load(conf_, nullptr, 0), 0);
    ERR_empty_queue();
    ASSERT_EQ(load("varnel_conf = app\n[app]\nssl_conf = tls\n[tls]\nserver = srv\nclient = cli\n"
                   "[srv]\n1.Options = A\nProtocol = x\n[cli]\nC = d\n"),
              1);
    ASSERT_EQ(CONF_modules_load(conf_, nullptr, 0), 1);  // the built-in modules are registered
    CONF_finish_instances();
    // Past the last allocation of the load no failure is injected any more.
    int failures = 0;
    bool completed = false;
    // skip is the number of allocations let through before the one that fails. 150 only has to
    // exceed what a load needs; completed is overwritten on each pass, so the check after the loop
    // is about the attempt with skip 149.
    for (unsigned skip = 0; skip < 150; ++skip) {
        auto attempt = [&] {
            amiga::standin::fail("AllocPooled", skip, 1);
            int r = CONF_modules_load(conf_, nullptr, 0);
            // Cleared at once, so that the lookup and the queue calls below do not meet the
            // injected failure.
            amiga::standin::clear_failures();
            size_t index;
            bool lists = conf_ssl_list_find("client", &index) == 1;
            bool reported = false;
            // Other errors may lie before or after the allocation failure, so the whole queue is
            // searched.
            while (uint32_t code = ERR_take_oldest_code())
                reported |= ERR_LIBRARY_ID(code) == ERR_LIB_CONF &&
                            ERR_REASON_ID(code) == static_cast<int>(ERR_R_MALLOC_FAILURE);
            ERR_empty_queue();
            if (r > 0) {
                EXPECT_TRUE(lists) << skip;
            } else {
                ++failures;
                EXPECT_TRUE(reported) << skip;
                EXPECT_FALSE(lists) << skip;
            }
            // Ends the lists of an attempt that succeeded, so that the next one starts from the
            // same state.
            CONF_finish_instances();
            return r > 0;
        };
        attempt();  // the error queue keeps the buffers it made
        // Counted after a first attempt with the same skip, so that buffers kept from that one are
        // not taken for blocks left behind by the second.
        long before = amiga::standin::live_pooled_blocks();
        completed = attempt();
        EXPECT_EQ(amiga::standin::live_pooled_blocks(), before) << skip;
    }
    // Without this minimum the loop would also pass if no failure had ever been injected.
    EXPECT_GT(failures, 10);
    EXPECT_TRUE(completed);
}

}  // namespace
}  // namespace conf_test
