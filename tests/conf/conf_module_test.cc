// Modules: starting them from an application section, their order, the
// load flags, diagnostics, and the library configuration once per opener.
#include <string>
#include <vector>

#include "conf/conf_support.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "support/exact_pool.h"

namespace conf_test {
namespace {

// Starts modules from configuration text and records which callbacks ran, in which order and with
// which value. The callbacks append to g_log, and g_fail_result sets what the failing one returns.
// ModuleTest registers them as "counter" and "failing"; CONF_modules_load then turns the lines of
// the application section into instances, and CONF_finish_instances ends them. The ConfLibrary
// tests that use InFreshOpener let VARNEL_init_crypto find and load the configuration itself. Log
// and result are global, so the fixtures reset them before a test uses them.
std::vector<std::string> g_log;
int g_fail_result = 0;

// Logs the instance name as the file writes it, with its value, then takes the value as a section
// name and adds "k" if that lookup finds one: "counter = a" with k = 1 in [a] gives "init
// counter=a k=1".
int record_init(CONF_MODULE_INSTANCE* im, const CONF* conf) {
    g_log.push_back(std::string("init ") + CONF_instance_name(im) + "=" + CONF_module_instance_value(im));
    const char* k = conf_get_string(conf, CONF_module_instance_value(im), "k");
    if (k) g_log.back() += std::string(" k=") + k;
    return 1;
}
void record_finish(CONF_MODULE_INSTANCE* im) { g_log.push_back(std::string("finish ") + CONF_instance_name(im)); }
// Returns what the test has put in g_fail_result, so one module can fail with 0 or with a negative
// code.
int failing_init(CONF_MODULE_INSTANCE* im, const CONF*) {
    g_log.push_back(std::string("init ") + CONF_instance_name(im));
    return g_fail_result;
}

class ModuleTest : public ConfTest {
protected:
    void SetUp() override {
        ConfTest::SetUp();
        g_log.clear();
        g_fail_result = 0;
        ASSERT_EQ(CONF_module_register("counter", record_init, record_finish), 1);
        ASSERT_EQ(CONF_module_register("failing", failing_init, record_finish), 1);
    }
    void TearDown() override {
        conf_modules_release();
        ConfTest::TearDown();
    }
};

TEST_F(ModuleTest, InitInFileOrderFinishInReverse) {
    // All three lines start the module registered as "counter": a suffix after the dot does not
    // count for the match, and the shorter "count" matches as well. Each instance keeps the name
    // from its own line.
    ASSERT_EQ(load("varnel_conf = app\n[app]\ncounter = a\ncounter.2 = b\ncount = c\n[a]\nk = 1\n"), 1);
    ASSERT_EQ(CONF_modules_load(conf_, nullptr, 0), 1);
    CONF_finish_instances();
    const std::vector<std::string> want = {"init counter=a k=1", "init counter.2=b", "init count=c",
                                           "finish count", "finish counter.2", "finish counter"};
    EXPECT_EQ(g_log, want);
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
}

TEST_F(ModuleTest, RegistrationThatRunsOutOfMemoryIsReported) {
    tamzel_test::ExactPool exact;
    // The definition, then the copy of its name.
    for (unsigned skip : {0u, 1u}) {
        ERR_empty_queue();
        amiga::standin::fail("AllocPooled", skip, 1);
        int r = CONF_module_register("extra", record_init, nullptr);
        // Cleared before the checks, so that they do not run into the injected failure themselves.
        amiga::standin::clear_failures();
        EXPECT_EQ(r, 0) << skip;
        NewestError e = newest_error();
        EXPECT_EQ(e.lib, ERR_LIB_CONF) << skip;
        EXPECT_EQ(e.reason, static_cast<int>(ERR_R_MALLOC_FAILURE)) << skip;
    }
}

TEST_F(ModuleTest, ApplicationSectionChoice) {
    const char* text = "varnel_conf = a\nmyapp = b\n[a]\ncounter = from_a\n[b]\ncounter = from_b\n";
    struct Case {
        const char* app;
        unsigned long flags;
        const char* want;  // the instance value started, or "" for none
    } cases[] = {
        {nullptr, 0, "from_a"},
        {"myapp", 0, "from_b"},
        {"other", 0, ""},
        {"other", CONF_LOAD_DEFAULT_SECTION, "from_a"},
    };
    // Without a name the "varnel_conf" entry chooses the section, and "myapp" chooses its own. A
    // name the file lacks starts nothing and still returns 1, unless CONF_LOAD_DEFAULT_SECTION
    // lets it fall back to "varnel_conf".
    for (const Case& c : cases) {
        g_log.clear();
        ASSERT_EQ(load(text), 1);
        EXPECT_EQ(CONF_modules_load(conf_, c.app, c.flags), 1);
        CONF_finish_instances();
        // Cuts "init counter=" off the first log line and leaves the value; no " k=" follows, as
        // the text has no "k".
        std::string got = g_log.empty() ? "" : g_log[0].substr(std::string("init counter=").size());
        EXPECT_EQ(got, c.want) << (c.app ? c.app : "(none)");
        EXPECT_EQ(ERR_peek_oldest_code(), 0u);
    }
}

TEST_F(ModuleTest, FileWithoutApplicationSectionStartsNothing) {
    ASSERT_EQ(load("a = 1\n"), 1);
    EXPECT_EQ(CONF_modules_load(conf_, nullptr, 0), 1);
    EXPECT_TRUE(g_log.empty());
    // A null configuration counts as having nothing to start, which is a success.
    EXPECT_EQ(CONF_modules_load(nullptr, nullptr, 0), 1);
}

TEST_F(ModuleTest, MissingReferencedSection) {
    ASSERT_EQ(load("varnel_conf = nowhere\n"), 1);
    // An entry that names an absent section is an error, unlike a file that has no such entry at
    // all.
    EXPECT_EQ(CONF_modules_load(conf_, nullptr, 0), 0);
    NewestError e = newest_error();
    EXPECT_EQ(e.reason, CONF_R_VARNEL_CONF_REFERENCES_MISSING_SECTION);
    EXPECT_EQ(e.data, "varnel_conf=nowhere");
    ERR_empty_queue();
    // CONF_LOAD_SILENT keeps the error off the queue but does not change the result.
    EXPECT_EQ(CONF_modules_load(conf_, nullptr, CONF_LOAD_SILENT), 0);
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
}

TEST_F(ModuleTest, UnknownModule) {
    ASSERT_EQ(load("varnel_conf = app\n[app]\nzzz.1 = s\n[s]\npath = lib/zzz\n"), 1);
    // An unknown module gives -1 and at least two errors: first the failed attempt to load it from
    // the path in its section, last the unknown name. CONF_LOAD_NO_DSO leaves out the attempt, so
    // the unknown name becomes the oldest error.
    EXPECT_EQ(CONF_modules_load(conf_, nullptr, 0), -1);
    const char* data = nullptr;
    int flags = 0;
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_oldest_line_data(nullptr, nullptr, &data, &flags)), CONF_R_ERROR_LOADING_DSO);
    EXPECT_STREQ(data, "module=zzz.1, path=lib/zzz");
    NewestError e = newest_error();
    EXPECT_EQ(e.reason, CONF_R_UNKNOWN_MODULE_NAME);
    EXPECT_EQ(e.data, "module=zzz.1");
    ERR_empty_queue();
    EXPECT_EQ(CONF_modules_load(conf_, nullptr, CONF_LOAD_NO_DSO), -1);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_oldest_code()), CONF_R_UNKNOWN_MODULE_NAME);
    ERR_empty_queue();
    EXPECT_EQ(CONF_modules_load(conf_, nullptr, CONF_LOAD_NO_DSO | CONF_LOAD_SILENT), -1);
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
}

TEST_F(ModuleTest, FailingModuleIsFinishedAndStopsUnlessIgnored) {
    ASSERT_EQ(load("varnel_conf = app\n[app]\nfailing = s\ncounter = t\n"), 1);
    EXPECT_EQ(CONF_modules_load(conf_, nullptr, 0), 0);
    // finish runs even for an instance whose init failed, so a finish function must cope with what
    // a failed init leaves. "counter" is missing from the log because the failure ends the load.
    const std::vector<std::string> want = {"init failing", "finish failing"};
    EXPECT_EQ(g_log, want);
    NewestError e = newest_error();
    EXPECT_EQ(e.reason, CONF_R_MODULE_INITIALIZATION_ERROR);
    // The return code is padded with blanks to eight columns: "0" takes seven of them and "-3"
    // takes six.
    EXPECT_EQ(e.data, "module=failing, value=s retcode=0       ");
    g_log.clear();
    ERR_empty_queue();
    g_fail_result = -3;
    // The load goes on to "counter" and returns 1, but the failure is still recorded on the queue.
    EXPECT_EQ(CONF_modules_load(conf_, nullptr, CONF_LOAD_IGNORE_ERRORS), 1);
    const std::vector<std::string> want2 = {"init failing", "finish failing", "init counter=t"};
    EXPECT_EQ(g_log, want2);
    EXPECT_EQ(newest_error().data, "module=failing, value=s retcode=-3      ");
}

TEST_F(ModuleTest, DiagnosticsDecideWhetherFailuresShow) {
    struct Case {
        const char* file;
        unsigned long flags;
        int want;
        bool errors;
    } cases[] = {
        {"Tamzel:failing.cnf", 0x32, 1, false},
        {"Tamzel:failing.cnf", 0, 0, true},
        {"Tamzel:diagnostics.cnf", 0x32, 0, true},
        {"Tamzel:absent.cnf", 0x32, 1, false},
        {"Tamzel:absent.cnf", CONF_LOAD_IGNORE_MISSING_FILE, 1, false},
        {"Tamzel:absent.cnf", 0, 0, true},
    };
    // 0x32 is the value a new settings record starts with. Under it the failing module and the
    // absent file both give 1 and an empty queue, while diagnostics.cnf gives 0 and keeps its
    // errors with the same flags. With flags of 0 both failures show.
    for (const Case& c : cases) {
        ERR_empty_queue();
        EXPECT_EQ(CONF_load_modules_from_file(c.file, nullptr, c.flags), c.want) << c.file << " " << c.flags;
        EXPECT_EQ(ERR_peek_oldest_code() != 0, c.errors) << c.file << " " << c.flags;
        CONF_finish_instances();
    }
}

TEST_F(ModuleTest, DefaultFileName) {
    // The caller owns the returned name and frees it; VARNEL_CONF, when set, replaces the built-in
    // one.
    char* name = CONF_default_file_name();
    EXPECT_STREQ(name, "Tamzel:varnel.cnf");
    VARL_free(name);
    amiga::standin::set_var("VARNEL_CONF", "Tamzel:other.cnf");
    name = CONF_default_file_name();
    amiga::standin::set_var("VARNEL_CONF", nullptr);
    EXPECT_STREQ(name, "Tamzel:other.cnf");
    VARL_free(name);
}

// A new opener with its data installed, reading the fixture files, with
// the recording module registered.
class InFreshOpener {
public:
    // ASSERT macros cannot be used in a constructor, so the result of the registration is kept for
    // the test to check.
    InFreshOpener() {
        amiga::standin::set_assign("Tamzel", fixtures().c_str());
        g_log.clear();
        registered_ = CONF_module_register("counter", record_init, record_finish);
    }
    ~InFreshOpener() {
        amiga::standin::set_assign("Tamzel", nullptr);
    }
    int registered_;

private:
    // Members are built before the constructor body runs, so the opener exists when the module is
    // registered; it goes only after the destructor body has removed the assign.
    InNewOpener in_;
};

TEST(ConfLibrary, ConfigurationLoadedOncePerOpener) {
    // The second round shows that "once" holds for an opener and not for the process: a new opener
    // starts the module again.
    for (int round = 0; round < 2; ++round) {
        InFreshOpener in;
        ASSERT_EQ(in.registered_, 1);
        EXPECT_EQ(VARNEL_init_crypto(VARNEL_INIT_LOAD_CONFIG, nullptr), 1);
        EXPECT_EQ(VARNEL_init_crypto(VARNEL_INIT_LOAD_CONFIG, nullptr), 1);
        EXPECT_EQ(VARNEL_load_config_for_app("varnel_conf"), 1);
        // Three requests to load leave a single init in the log.
        const std::vector<std::string> want = {"init counter=counter_sect k=v"};
        EXPECT_EQ(g_log, want) << "round " << round;
    }
}

TEST(ConfLibrary, NoConfigurationOptionSkipsTheFile) {
    InFreshOpener in;
    ASSERT_EQ(in.registered_, 1);
    EXPECT_EQ(VARNEL_init_crypto(VARNEL_INIT_NO_LOAD_CONFIG, nullptr), 1);
    // The earlier refusal wins: this later request still returns 1, but no module is started.
    EXPECT_EQ(VARNEL_init_crypto(VARNEL_INIT_LOAD_CONFIG, nullptr), 1);
    EXPECT_TRUE(g_log.empty());
}

TEST(ConfLibrary, SettingsRecord) {
    VARNEL_INIT_SETTINGS* s = VARNEL_INIT_settings_new();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->filename, nullptr);
    EXPECT_EQ(s->appname, nullptr);
    EXPECT_EQ(s->flags, 0x32u);
    VARNEL_INIT_settings_free(s);
}

}  // namespace
}  // namespace conf_test
