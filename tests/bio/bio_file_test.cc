/*
 * Exercises the BIO that reads and writes files, using real files on the host. The fixture makes a
 * new temporary folder for each test, maps the volume name "BT:" to it and empties the error
 * queue, so tests share neither files nor error records. The tests then open files by volume name,
 * write, append, seek and read back through the BIO calls, or provoke failed opens and inspect the
 * error queue. A test releases its BIOs itself, before the fixture removes the mapping and the
 * folder.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "amiga/standin.h"
#include "varnel/bio.h"
#include "varnel/err.h"

namespace {

// A scratch volume "BT:" mapped to a fresh host folder.
class FileBio : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/tamzel-biofile-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The name passed on belongs to the member dir_, which lives until after the mapping is
        // removed in TearDown.
        amiga::standin::set_assign("BT", dir_.c_str());
        ERR_empty_queue();
    }
    void TearDown() override {
        amiga::standin::set_assign("BT", nullptr);
        std::string cmd = "rm -rf " + dir_;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::string dir_;
};

// Stops at the first result that is not positive, so the end of the file and a read error look the
// same to the caller. It returns whatever came before that.
std::string read_all(BIO* b) {
    std::string out;
    char buf[64];
    int n;
    while ((n = BIO_read_bytes(b, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
}

// The file holds 11 + 7 = 18 bytes, which is the position that the seek reports after everything
// has been read. The gets result counts the line end but not the terminator.
TEST_F(FileBio, WriteThenReadBack) {
    BIO* w = BIO_new_file("BT:data.txt", "wb");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(BIO_puts(w, "first line\n"), 11);
    EXPECT_EQ(BIO_write_bytes(w, "second\n", 7), 7);
    EXPECT_EQ(BIO_ctrl(w, BIO_CTRL_FLUSH, 0, nullptr), 1);
    BIO_release(w);

    BIO* r = BIO_new_file("BT:data.txt", "r");
    ASSERT_NE(r, nullptr);
    char line[32];
    EXPECT_EQ(BIO_gets(r, line, sizeof line), 11);
    EXPECT_STREQ(line, "first line\n");
    EXPECT_EQ(read_all(r), "second\n");
    EXPECT_EQ(BIO_ctrl(r, BIO_CTRL_EOF, 0, nullptr), 1);
    // Seek returns the position before the move; the next read starts there.
    EXPECT_EQ(BIO_ctrl(r, BIO_CTRL_SEEK, 0, nullptr), 18);
    EXPECT_EQ(BIO_ctrl(r, BIO_CTRL_TELL, 0, nullptr), 0);
    EXPECT_EQ(BIO_ctrl(r, BIO_CTRL_EOF, 0, nullptr), 0);
    EXPECT_EQ(BIO_ctrl(r, BIO_CTRL_TELL, 0, nullptr), 0);  // the end test moves back
    EXPECT_EQ(read_all(r), "first line\nsecond\n");
    BIO_release(r);
}

// The first BIO has to be released before the file is opened again, so that "one" is complete on
// disk when the second text is added behind it.
TEST_F(FileBio, AppendGoesToTheEnd) {
    BIO* w = BIO_new_file("BT:log", "w");
    ASSERT_NE(w, nullptr);
    BIO_puts(w, "one\n");
    BIO_release(w);
    BIO* a = BIO_new_file("BT:log", "a");
    ASSERT_NE(a, nullptr);
    BIO_puts(a, "two\n");
    BIO_release(a);
    BIO* r = BIO_new_file("BT:log", "r");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(read_all(r), "one\ntwo\n");
    BIO_release(r);
}

// One failed open leaves two records: first the system error with the refused call and its
// arguments as text, then the library's own. They are taken oldest first, so the order of the
// checks matters. The top bit marks the system error, and the other code is library number shifted
// by 23 bits plus reason.
TEST_F(FileBio, MissingFileRecordsBothErrors) {
    EXPECT_EQ(BIO_new_file("BT:none", "r"), nullptr);
    const char* data = nullptr;
    int flags = 0;
    uint32_t sys = ERR_take_oldest_line_data(nullptr, nullptr, &data, &flags);
    EXPECT_EQ(sys >> 31, 1u);  // a system error
    EXPECT_STREQ(data, "FOpenFromMode('BT:none','r')");
    EXPECT_EQ(ERR_take_oldest_code(), (32u << 23) | 128u);  // "no such file"
    EXPECT_EQ(BIO_new_file("BT:none", "x"), nullptr);
}

// Open failures are recorded under the call that was refused.
TEST_F(FileBio, OpenFailuresNameTheirFunction) {
    // The same BIO serves both file_ctrl cases. It has no file open at the start, and a refused
    // open must leave it fit for the next attempt.
    BIO* b = BIO_create(BIO_sink_amiga_file());
    ASSERT_NE(b, nullptr);
    const struct {
        const char* function;
        std::function<bool()> open;
    } cases[] = {
        {"BIO_new_file", [] { return BIO_new_file("BT:none", "r") == nullptr; }},
        {"file_ctrl", [b] { return BIO_ctrl(b, BIO_CTRL_SET_FILENAME, 0x01, const_cast<char*>("BT:f")) == 0; }},
        {"file_ctrl", [b] { return BIO_ctrl(b, BIO_CTRL_SET_FILENAME, 0x03, const_cast<char*>("BT:none")) == 0; }},
    };
    for (const auto& c : cases) {
        ERR_empty_queue();
        EXPECT_TRUE(c.open()) << c.function;
        const char* oldest = nullptr;
        const char* newest = nullptr;
        // Looking at both ends of the queue covers all that one failed open may leave: the first
        // and the last record have to name the same function.
        ERR_peek_oldest_function(&oldest);
        EXPECT_NE(ERR_peek_newest_function(&newest), 0u) << c.function;
        EXPECT_STREQ(oldest, c.function);
        EXPECT_STREQ(newest, c.function);
    }
    ERR_empty_queue();
    BIO_release(b);
}

// The BIO starts without a file and refuses to read. The same close value 0x01 is refused alone
// and accepted once 0x04 is added, after which writing works. The close flag then reads 1, and the
// text is found again after the release.
TEST_F(FileBio, OpenByNameAndHandles) {
    BIO* b = BIO_create(BIO_sink_amiga_file());
    ASSERT_NE(b, nullptr);
    char buf[4];
    EXPECT_EQ(BIO_read_bytes(b, buf, sizeof buf), -1);  // not ready: refused by the core
    EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_SET_FILENAME, 0x01, const_cast<char*>("BT:f")), 0);  // no mode flag
    EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_SET_FILENAME, 0x01 | 0x04, const_cast<char*>("BT:f")), 1);
    EXPECT_EQ(BIO_puts(b, "abc"), 3);
    void* handle = nullptr;
    EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_GET_FILE, 0, &handle), 1);
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_GET_CLOSE, 0, nullptr), 1);
    BIO_release(b);
    BIO* r = BIO_new_file("BT:f", "rb");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(read_all(r), "abc");
    BIO_release(r);
}

}  // namespace
