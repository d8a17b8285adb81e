// The "providers" section: provider sections, their parameters and what
// the module does with activation requests.
#include <string>
#include <utility>
#include <vector>

#include "conf/conf_support.h"
#include "internal/err.h"

namespace conf_test {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs read(const CONF* conf, const char* prefix, const char* value, int* ok) {
    VARNEL_PTR_STACK* sk = nullptr;
    *ok = provider_conf_read_parameters(&sk, prefix, value, conf);
    Pairs out;
    for (int i = 0; i < VARNEL_sk_count(sk); ++i) {
        auto* p = static_cast<CONF_PARAM_PAIR*>(VARNEL_sk_value(sk, i));
        out.emplace_back(p->name, p->value);
    }
    provider_conf_free_parameters(sk);
    return out;
}

TEST_F(ConfTest, ProviderParametersFlattenNestedSections) {
    ASSERT_EQ(load("[s]\nactivate = 1\nmodule = x\na = t\n[t]\nb = 1\nc = u\n[u]\nd = 2\n"), 1);
    int ok = 0;
    Pairs got = read(conf_, nullptr, "s", &ok);
    EXPECT_EQ(ok, 1);
    const Pairs want = {{"activate", "1"}, {"module", "x"}, {"a.b", "1"}, {"a.c.d", "2"}};
    EXPECT_EQ(got, want);
    got = read(conf_, "p", "t", &ok);
    const Pairs want2 = {{"p.b", "1"}, {"p.c.d", "2"}};
    EXPECT_EQ(got, want2);
    got = read(conf_, "p", "plain", &ok);
    const Pairs want3 = {{"p", "plain"}};
    EXPECT_EQ(got, want3);
}

TEST_F(ConfTest, ProviderParameterNamesAreBounded) {
    // A section that names itself grows the name until it is too long.
    ASSERT_EQ(load("[s]\nloop = s\n"), 1);
    int ok = 1;
    read(conf_, nullptr, "s", &ok);
    EXPECT_EQ(ok, 0);
    // 511 characters fit, 512 do not.
    std::string k510(509, 'k');
    ASSERT_EQ(load("[s]\na = t\n[t]\n" + k510 + " = 1\n"), 1);
    Pairs got = read(conf_, nullptr, "s", &ok);
    EXPECT_EQ(ok, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].first.size(), 511u);
    ASSERT_EQ(load("[s]\na = t\n[t]\n" + k510 + "k = 1\n"), 1);
    read(conf_, nullptr, "s", &ok);
    EXPECT_EQ(ok, 0);
}

class ProvidersModuleTest : public ConfTest {
protected:
    void TearDown() override {
        conf_modules_release();
        ConfTest::TearDown();
    }
};

TEST_F(ProvidersModuleTest, MissingSectionsFail) {
    struct Case {
        const char* text;
        const char* data;
    } cases[] = {
        {"varnel_conf = app\n[app]\nproviders = list\n", ""},
        {"varnel_conf = app\n[app]\nproviders = list\n[list]\na.default = nowhere\n", "section=nowhere not found"},
    };
    for (const Case& c : cases) {
        ERR_empty_queue();
        ASSERT_EQ(load(c.text), 1);
        EXPECT_EQ(CONF_modules_load(conf_, nullptr, 0), 0);
        const char* data = nullptr;
        int flags = 0;
        uint32_t code = ERR_peek_oldest_line_data(nullptr, nullptr, &data, &flags);
        EXPECT_EQ(ERR_LIBRARY_ID(code), ERR_LIB_CRYPTO) << c.text;
        EXPECT_EQ(ERR_REASON_ID(code), 105) << c.text;
        EXPECT_EQ(std::string((flags & ERR_TXT_STRING) && data ? data : ""), c.data);
    }
}

TEST_F(ProvidersModuleTest, SoftLoadLeavesTheQueueEmptyButFails) {
    // No provider can be made here, so an activation fails.
    ASSERT_EQ(load("varnel_conf = app\n[app]\nproviders = list\n[list]\nx = px\n[px]\nactivate = 1\nsoft_load = yes\n"),
              1);
    EXPECT_EQ(CONF_modules_load(conf_, nullptr, CONF_LOAD_SILENT), 0);
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
}

TEST_F(ProvidersModuleTest, EntriesWithoutActivationDoNotFail) {
    ASSERT_EQ(load("varnel_conf = app\n[app]\nproviders = list\n[list]\nx = px\ny = py\n[px]\nmodule = m\n[py]\n"), 1);
    EXPECT_EQ(CONF_modules_load(conf_, nullptr, 0), 1);
}

}  // namespace
}  // namespace conf_test
