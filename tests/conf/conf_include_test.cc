// Files: the default dialect's file load and ".include" of files and
// directories, missing files, volume paths and include cycles.
#include <string>

#include "conf/conf_support.h"
#include "internal/err.h"

namespace conf_test {
namespace {

TEST_F(ConfTest, LoadsAFileWithByteOrderMark) {
    ASSERT_EQ(load_file("Tamzel:bom.cnf"), 1);
    EXPECT_EQ(get("default", "a"), "1");
}

TEST_F(ConfTest, IncludeReadsTheFileAndKeepsTheSection) {
    ASSERT_EQ(load_file("Tamzel:parent.cnf"), 1);
    EXPECT_EQ(get("default", "z"), "2");
    EXPECT_EQ(get("child", "w"), "3");
    // Values of both files expand in the parent's later lines.
    EXPECT_EQ(get("after", "y"), "12");
}

TEST_F(ConfTest, IncludeWithLongerNameIsAnInclude) {
    ASSERT_EQ(load_file("Tamzel:alias.cnf"), 1);
    EXPECT_EQ(get("child", "w"), "3");
}

TEST_F(ConfTest, IncludeOfADirectoryReadsItsConfigurationFiles) {
    ASSERT_EQ(load_file("Tamzel:dir.cnf"), 1);
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
    EXPECT_EQ(get("default", "before"), "1");
    EXPECT_EQ(get("default", "after"), "2");
    // ".cnf" and ".conf" in any case; other names and a bare ".cnf" are skipped.
    EXPECT_EQ(get("dir_one", "v"), "1");
    EXPECT_EQ(get("dir_two", "v"), "2");
    EXPECT_EQ(get("dir_txt", "v"), "<none>");
    EXPECT_EQ(get("dir_dot", "v"), "<none>");
    // A file of the directory resumes after its own include.
    EXPECT_EQ(get("dir_three", "before"), "1");
    EXPECT_EQ(get("child", "w"), "3");
    EXPECT_EQ(get("dir_three", "after"), "2");
}

TEST_F(ConfTest, DirectoryIncludeInsideADirectoryIsSkipped) {
    ASSERT_EQ(load_file("Tamzel:nested.cnf"), 1);
    EXPECT_EQ(get("default", "k"), "1");
    EXPECT_EQ(get("default", "outer"), "1");
    // "z" comes from child.cnf in Tamzel:inc, so its absence shows that the inner directory was
    // not read.
    EXPECT_EQ(get("default", "z"), "<none>");
    NewestError e = newest_error();
    EXPECT_EQ(e.lib, ERR_LIB_CONF);
    EXPECT_EQ(e.reason, CONF_R_RECURSIVE_DIRECTORY_INCLUDE);
    EXPECT_EQ(e.data, "Tamzel:inc");
}

TEST_F(ConfTest, MissingIncludeRecordsStatErrorAndGoesOn) {
    // The result is 1 although an error is queued, so a caller that judges by the queue alone
    // would take this load for a failure.
    ASSERT_EQ(load_file("Tamzel:missing.cnf"), 1);
    EXPECT_EQ(get("default", "after"), "2");
    NewestError e = newest_error();
    EXPECT_EQ(e.lib, ERR_LIB_SYS);
    EXPECT_EQ(e.data, "calling stat(Tamzel:absent.cnf)");
}

TEST_F(ConfTest, RelativeIncludeUsesTheEnvironmentDirectory) {
    amiga::standin::set_var("VARNEL_CONF_INCLUDE", "Tamzel:inc");
    int r = load_file("Tamzel:envdir.cnf");
    // Unset before the assertion, because a failing ASSERT_EQ returns from the test and would
    // leave the variable set for the tests that follow.
    amiga::standin::set_var("VARNEL_CONF_INCLUDE", nullptr);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(get("default", "z"), "2");
}

TEST_F(ConfTest, RelativeIncludeUsesTheIncludedirPragma) {
    ASSERT_EQ(load(".pragma includedir:Tamzel:inc/\n.include child.cnf\n"), 1);
    EXPECT_EQ(get("default", "z"), "2");
    EXPECT_STREQ(conf_->includedir, "Tamzel:inc/");
}

TEST_F(ConfTest, IncludeCyclesFail) {
    for (const char* file : {"Tamzel:self.cnf", "Tamzel:cycle_a.cnf"}) {
        long line = 0;
        EXPECT_EQ(load_file(file, &line), 0) << file;
        NewestError e = newest_error();
        EXPECT_EQ(e.lib, ERR_LIB_CONF) << file;
        EXPECT_EQ(e.reason, CONF_R_RECURSIVE_DIRECTORY_INCLUDE) << file;
        // A skipped nested directory uses the same reason code, so the text in the error data is
        // what tells a cycle from it.
        EXPECT_NE(e.data.find("include cycle"), std::string::npos) << e.data;
    }
}

TEST_F(ConfTest, CycleThroughTheCallersBioIsStoppedByTheFileItReopens) {
    // From a BIO the first file is not known; the cycle is found one level on.
    EXPECT_EQ(load(".include Tamzel:self.cnf\n"), 0);
    EXPECT_EQ(newest_error().reason, CONF_R_RECURSIVE_DIRECTORY_INCLUDE);
}

TEST_F(ConfTest, MissingFile) {
    EXPECT_EQ(load_file("Tamzel:absent.cnf"), 0);
    NewestError e = newest_error();
    EXPECT_EQ(e.lib, ERR_LIB_CONF);
    EXPECT_EQ(e.reason, CONF_R_NO_SUCH_FILE);
}

TEST_F(ConfTest, UnmountedVolumeIsASystemError) {
    // An unmounted volume is not reported as a missing file: the reason is ERR_R_SYS_LIB here and
    // CONF_R_NO_SUCH_FILE in the test above.
    EXPECT_EQ(load_file("NOVOLUME:x.cnf"), 0);
    NewestError e = newest_error();
    EXPECT_EQ(e.lib, ERR_LIB_CONF);
    EXPECT_EQ(e.reason, ERR_R_SYS_LIB);
}

TEST_F(ConfTest, IncludePathsFollowVolumeNames) {
    struct Case {
        const char* dir;   // VARNEL_CONF_INCLUDE
        const char* text;
        int result;
    } cases[] = {
        {"Tamzel:", ".include inc/child.cnf\n", 1},
        {"Tamzel:nothere", ".include Tamzel:inc/child.cnf\n", 1},
        {nullptr, ".pragma abspath:on\n.include Tamzel:inc/child.cnf\n", 1},
        {nullptr, ".pragma abspath:on\n.include inc/child.cnf\n", 0},
    };
    // A directory that ends in a colon joins directly with "inc/child.cnf". A path with a volume
    // name counts as absolute, so in the second case the directory is not put in front of it.
    // Under abspath:on the same rule accepts "Tamzel:inc/child.cnf" and refuses "inc/child.cnf". A
    // null dir leaves the variable unset.
    for (const Case& c : cases) {
        amiga::standin::set_var("VARNEL_CONF_INCLUDE", c.dir);
        int r = load(c.text);
        amiga::standin::set_var("VARNEL_CONF_INCLUDE", nullptr);
        EXPECT_EQ(r, c.result) << c.text;
        if (r) EXPECT_EQ(get("child", "w"), "3") << c.text;
        else EXPECT_EQ(newest_error().reason, CONF_R_RELATIVE_PATH) << c.text;
    }
}

}  // namespace
}  // namespace conf_test
