// Files: the default dialect's file load and ".include" of files and
// directories, missing files and include cycles.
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

TEST_F(ConfTest, IncludeOfADirectoryAddsNothing) {
    ASSERT_EQ(load_file("Tamzel:dir.cnf"), 1);
    EXPECT_EQ(get("default", "before"), "1");
    EXPECT_EQ(get("default", "after"), "2");
    EXPECT_EQ(get("default", "z"), "<none>");
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
}

TEST_F(ConfTest, MissingIncludeRecordsStatErrorAndGoesOn) {
    ASSERT_EQ(load_file("Tamzel:missing.cnf"), 1);
    EXPECT_EQ(get("default", "after"), "2");
    NewestError e = newest_error();
    EXPECT_EQ(e.lib, ERR_LIB_SYS);
    EXPECT_EQ(e.data, "calling stat(Tamzel:absent.cnf)");
}

TEST_F(ConfTest, RelativeIncludeUsesTheEnvironmentDirectory) {
    amiga::standin::set_var("VARNEL_CONF_INCLUDE", "Tamzel:inc");
    int r = load_file("Tamzel:envdir.cnf");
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

TEST_F(ConfTest, WithoutAFileOpenerEveryFileIsMissing) {
    conf_set_file_opener(nullptr);
    EXPECT_EQ(load_file("Tamzel:bom.cnf"), 0);
    EXPECT_EQ(newest_error().reason, CONF_R_NO_SUCH_FILE);
}

}  // namespace
}  // namespace conf_test
