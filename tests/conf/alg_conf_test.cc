// The "alg_section" module: default property queries of the library context.
#include <string>

#include "conf/conf_support.h"
#include "internal/core.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "varnel/evp.h"

namespace conf_test {
namespace {

// Loads configuration text in which "alg_section" names the section [algs], then observes the
// effect by reading the global property query back and by fetching a digest. Settings made by one
// call of modules stay in force for the next steps of the same test, so the order of the loads
// matters.
class AlgSection : public testing::Test {
protected:
    void SetUp() override { ERR_empty_queue(); }
    void TearDown() override {
        NCONF_destroy(conf_);
        ERR_empty_queue();
    }
    int modules(const std::string& algs) {
        // The fixed text ends inside [algs], so the lines passed in become entries of that
        // section.
        return tamzel_test::load_conf_modules(conf_, "varnel_conf = app\n[app]\nalg_section = algs\n[algs]\n" + algs);
    }
    static std::string query() {
        char* s = evp_get_global_properties_str(nullptr, 0);
        std::string out = s ? s : "<none>";
        VARL_free(s);
        return out;
    }
    // Takes codes off until the queue is empty, so a match counts at any depth, and a second
    // question about the same load would find nothing.
    static bool queue_has(int lib, int reason) {
        bool found = false;
        while (uint32_t code = ERR_take_oldest_code())
            found |= ERR_LIBRARY_ID(code) == lib && ERR_REASON_ID(code) == reason;
        return found;
    }
    InNewOpener in_;
    CONF* conf_ = nullptr;
};

TEST_F(AlgSection, DefaultPropertiesSteerFetches) {
    EVP_MD* md = EVP_MD_obtain(nullptr, "SHA2-256", nullptr);
    ASSERT_NE(md, nullptr);
    EVP_MD_release(md);
    ASSERT_EQ(modules("default_properties = provider=nowhere\n"), 1);
    EXPECT_EQ(query(), "provider=nowhere");
    // The fetch passes no query of its own; it fails because the default query is applied to it.
    EXPECT_EQ(EVP_MD_obtain(nullptr, "SHA2-256", nullptr), nullptr);
    ERR_empty_queue();
    ASSERT_EQ(modules("default_properties = provider=default\n"), 1);
    ASSERT_NE(md = EVP_MD_obtain(nullptr, "SHA2-256", nullptr), nullptr);
    EVP_MD_release(md);
}

TEST_F(AlgSection, OrderOfFipsAndDefaultLines) {
    ASSERT_EQ(modules("fips_mode = yes\ndefault_properties = provider=default\n"), 1);
    EXPECT_EQ(query(), "provider=default");
    // A default_properties line replaces what an earlier fips_mode set, while a later fips_mode
    // adds to the query, so here both parts remain.
    ASSERT_EQ(modules("default_properties = provider=default\nfips_mode = yes\n"), 1);
    std::string q = query();
    EXPECT_NE(q.find("provider=default"), std::string::npos) << q;
    EXPECT_NE(q.find("fips=yes"), std::string::npos) << q;
    ASSERT_EQ(modules("fips_mode = no\n"), 1);
    q = query();
    EXPECT_EQ(q.find("fips=yes"), std::string::npos) << q;
}

TEST_F(AlgSection, BadLinesStopTheModule) {
    struct Case {
        const char* lines;
        int lib;
        int reason;
    } cases[] = {
        {"fips_mode = maybe\n", 34, 104},
        {"fips_mode = Yes\n", 34, 104},
        {"colour = blue\n", ERR_LIB_EVP, 169},
        {"default_properties = ==\n", ERR_LIB_EVP, 209},
    };
    // Values are matched by exact case: "yes" is accepted above, "Yes" is refused like "maybe".
    for (const Case& c : cases) {
        EXPECT_LE(modules(c.lines), 0) << c.lines;
        EXPECT_TRUE(queue_has(c.lib, c.reason)) << c.lines;
    }
}

}  // namespace
}  // namespace conf_test
