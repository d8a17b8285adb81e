// File status through DOS locks, examine data and directory scans.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "amiga/libraries.h"
#include "amiga/standin.h"
#include "attached.h"
#include "internal/runtime.h"
#include "src/frame/tamzel_base.h"
#include "support/exact_pool.h"

namespace rt = tamzel::rt;
namespace standin = amiga::standin;

namespace {

class Stat : public testing::Test {
protected:
    static std::string dir_;

    static void SetUpTestSuite() {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/tamzel_stat_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        standin::set_assign("T", dir_.c_str());
        write_file("file.txt", 1025, 0644);
        write_file("empty", 0, 0600);
        write_file("held.txt", 10, 0644);
        ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0755), 0);
        ASSERT_EQ(symlink("file.txt", (dir_ + "/link").c_str()), 0);
        ASSERT_EQ(mkfifo((dir_ + "/pipe").c_str(), 0644), 0);
    }
    static void TearDownTestSuite() {
        standin::set_assign("T", nullptr);
        std::string cmd = "rm -rf " + dir_;
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    static void write_file(const char* name, size_t size, mode_t mode) {
        std::string p = dir_ + "/" + name;
        FILE* f = std::fopen(p.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        for (size_t i = 0; i < size; ++i) std::fputc('x', f);
        std::fclose(f);
        // The mode fopen creates a file with is cut down by the process umask, so the wanted
        // permissions are set explicitly afterwards.
        ASSERT_EQ(chmod(p.c_str(), mode), 0);
    }
    void SetUp() override {
        // The count is a baseline and not assumed to be zero; TearDown compares against it, so
        // only what this test leaves behind is reported.
        objects_ = standin::live_dos_objects();
        tamzel::tamzel_set_errno(0);
    }
    void TearDown() override {
        standin::clear_failures();
        // Resetting here and not at the end of a test body also covers a test that a failed ASSERT
        // ends early. Other tests rely on both values: 512 gives the block counts, and 103 is what
        // an injected failure reports.
        standin::set_block_size(512);
        standin::set_injected_ioerr(103);
        EXPECT_EQ(standin::live_dos_objects(), objects_) << "locks or dos objects left";
    }
    long objects_ = 0;
};
std::string Stat::dir_;

TEST_F(Stat, FileSizeTimesAndBlocks) {
    // Access and modification time are set to the same past second. The host's own change time
    // becomes the present moment, so the ctime check below holds only if ctime is taken from the
    // file's date.
    struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimes((dir_ + "/file.txt").c_str(), times), 0);
    rt::FileStatus st;
    ASSERT_EQ(rt::stat("T:file.txt", &st), 0);
    // 0x200 stands beside the usual permissions when the owner may delete the file; the protection
    // table further down shows it coming and going.
    EXPECT_EQ(st.mode, 0x8000u | 0644u | 0x200u);
    EXPECT_EQ(st.size, 1025u);
    EXPECT_EQ(st.blksize, 512u);
    // 1025 bytes fill two 512-byte blocks and one byte of a third, and the count rounds up.
    EXPECT_EQ(st.blocks, 3u);
    EXPECT_EQ(st.mtime, 1000000000u);
    EXPECT_EQ(st.atime, st.mtime);
    EXPECT_EQ(st.ctime, st.mtime);
    EXPECT_EQ(st.ino, 1u);
    EXPECT_EQ(st.nlink, 1u);
    EXPECT_EQ(st.rdev, 0u);
    EXPECT_EQ(st.uid, static_cast<uint32_t>(getuid()));
    EXPECT_EQ(st.gid, static_cast<uint32_t>(getgid()));
}

// Blocks are counted in units of blksize, so 1025 bytes take 1 block of 4096 or 2 of 1024. When
// the volume gives no size, or asking it fails, stat still succeeds and falls back to 512.
TEST_F(Stat, BlockSizeComesFromTheVolume) {
    struct Case {
        const char* what;
        long bytes_per_block;
        const char* fail;
        uint32_t blksize, blocks;
    };
    const Case cases[] = {
        {"4096-byte blocks", 4096, nullptr, 4096, 1},
        {"1024-byte blocks", 1024, nullptr, 1024, 2},
        {"no block size given", 0, nullptr, 512, 3},
        {"Info fails", 4096, "Info", 512, 3},
        {"no info data", 4096, "AllocDosObject", 512, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        standin::set_block_size(c.bytes_per_block);
        if (c.fail) standin::fail(c.fail, 0, 1);
        rt::FileStatus st;
        ASSERT_EQ(rt::stat("T:file.txt", &st), 0);
        EXPECT_EQ(st.blksize, c.blksize);
        EXPECT_EQ(st.blocks, c.blocks);
        standin::clear_failures();
    }
    // The last case's 4096 is still set here; an empty file must give 0 and not be rounded up to
    // one block.
    rt::FileStatus st;
    ASSERT_EQ(rt::stat("T:empty", &st), 0);
    EXPECT_EQ(st.blocks, 0u);
}

TEST_F(Stat, TypesOfObjects) {
    struct Case {
        const char* path;
        uint32_t type;
    };
    // The link is reported as a link, so stat does not follow it to file.txt, and the bare volume
    // name counts as a directory.
    const Case cases[] = {
        {"T:file.txt", 0x8000}, {"T:sub", 0x4000}, {"T:link", 0xA000}, {"T:pipe", 0x1000}, {"T:", 0x4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        rt::FileStatus st;
        ASSERT_EQ(rt::stat(c.path, &st), 0);
        EXPECT_EQ(st.mode & rt::kS_IFMT, c.type);
    }
}

TEST_F(Stat, ProtectionBitsAsPermissions) {
    struct Case {
        uint32_t protection;  // owner RWED inverted in bits 3-0, group 11-8, other 15-12
        uint32_t perms;
    };
    // Owner bits are inverted (set means denied), group and other bits are not. Write permission
    // comes from either write or delete. In 0x0B07 the owner's 7 denies write, execute and delete,
    // leaving 0400, and the group's B grants read, execute and delete, giving 0070.
    const Case cases[] = {
        {0x0000, 0700 | 0x200},  // owner may do everything, group and other nothing
        {0x000F, 0000},          // owner may do nothing
        {0x0005, 0500},          // owner read and execute only
        {0x000A, 0200 | 0x200},  // owner write and delete only
        {0x000E, 0200 | 0x200},  // owner delete only: write
        {0x0B07, 0400 | 0070},   // owner read only; group read, execute and delete
        {0x8F0F, 0070 | 0004},
        {0x2D0F, 0060 | 0001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.protection);
        ASSERT_NE(amiga::exec_interface(), nullptr);
        // The bits stay on file.txt after the test; the tests that follow do not look at its mode.
        ASSERT_TRUE(tamzel::IDOS->SetProtection("T:file.txt", c.protection));
        rt::FileStatus st;
        ASSERT_EQ(rt::stat("T:file.txt", &st), 0);
        // The mask drops the object type and keeps the permissions together with 0x200.
        EXPECT_EQ(st.mode & 0xFFF, c.perms);
    }
}

TEST_F(Stat, ExclusivelyHeldFileComesFromItsDirectory) {
    tamzel_test::ExactPool exact;
    // While this lock is held, stat cannot get its own lock on the file and has to find the entry
    // by scanning the parent directory.
    amiga::FileLock* held = tamzel::IDOS->Lock("T:held.txt", amiga::EXCLUSIVE_LOCK);
    ASSERT_NE(held, nullptr);
    rt::FileStatus st;
    ASSERT_EQ(rt::stat("T:held.txt", &st), 0) << "error " << tamzel::tamzel_get_errno();
    EXPECT_EQ(st.mode, 0x8000u | 0644u | 0x200u);
    EXPECT_EQ(st.size, 10u);
    EXPECT_EQ(st.blocks, 1u);
    rt::FileStatus direct;
    ASSERT_EQ(rt::stat("T:file.txt", &direct), 0);
    EXPECT_EQ(st.dev, direct.dev);  // the same volume's handler
    // The directory scan has to match names without regard to case, as DOS does.
    EXPECT_EQ(rt::stat("T:HELD.TXT", &st), 0);

    // A scan that finds nothing, or cannot be made, or a directory that
    // cannot be locked.
    struct Case {
        const char* point;
        unsigned skip;
        int32_t err;
    };
    // Skipping one Lock call lets the attempt on the file itself go by, so the failure lands on
    // the lock of its directory. It reports the injected error 103, which maps to kENOMEM.
    const Case cases[] = {{"ObtainDirContext", 0, rt::kENOENT}, {"Lock", 1, rt::kENOMEM}, {"AllocPooled", 0, rt::kENOMEM}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        standin::fail(c.point, c.skip, 1);
        EXPECT_EQ(rt::stat("T:held.txt", &st), -1);
        EXPECT_EQ(tamzel::tamzel_get_errno(), c.err);
        standin::clear_failures();
    }
    // The lock must go before TearDown counts the live objects, or it would be reported as left
    // over.
    tamzel::IDOS->UnLock(held);
}

TEST_F(Stat, FailuresSetTheTaskErrorNumber) {
    struct Case {
        const char* what;
        const char* path;
        const char* fail;
        long ioerr;
        int32_t err;
    };
    // The ioerr column matters only in rows that name a call to fail; the other rows get their
    // error from the lookup itself. Injected 224 comes back as kEACCES and 103 as kENOMEM.
    const Case cases[] = {
        {"missing file", "T:nothing", nullptr, 0, rt::kENOENT},
        {"missing directory", "T:none/nothing", nullptr, 0, rt::kENOENT},
        {"unknown volume", "Nowhere:file", nullptr, 0, rt::kENXIO},
        {"lock fails", "T:file.txt", "Lock", 224, rt::kEACCES},
        {"examine fails", "T:file.txt", "ExamineObject", 103, rt::kENOMEM},
    };
    *rt::errno_word = 77;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fail) {
            standin::set_injected_ioerr(c.ioerr);
            standin::fail(c.fail, 0, 1);
        }
        rt::FileStatus st;
        EXPECT_EQ(rt::stat(c.path, &st), -1);
        EXPECT_EQ(tamzel::tamzel_get_errno(), c.err);
        standin::clear_failures();
    }
    EXPECT_EQ(*rt::errno_word, 77);  // the opener's number is not touched
    *rt::errno_word = 0;
}

TEST_F(Stat, RecordMustBeAnEvenAddress) {
    // With the array aligned to 4, space + 1 is certain to be odd, and the extra 4 bytes leave
    // room for a whole record there.
    alignas(4) unsigned char space[sizeof(rt::FileStatus) + 4];
    EXPECT_EQ(rt::stat("T:file.txt", reinterpret_cast<rt::FileStatus*>(space + 1)), -1);
    EXPECT_EQ(tamzel::tamzel_get_errno(), rt::kEFAULT);
    // Cleared so that the second kEFAULT can only come from the null record.
    tamzel::tamzel_set_errno(0);
    EXPECT_EQ(rt::stat("T:file.txt", nullptr), -1);
    EXPECT_EQ(tamzel::tamzel_get_errno(), rt::kEFAULT);
}

// Codes outside the table, zero and negative ones included, fall back to 5. The samples 104, 208,
// 232 and 306 sit directly beside listed codes, where a range test that is off by one would show.
TEST(DosErrors, TableOfErrorNumbers) {
    const std::pair<int32_t, int32_t> table[] = {
        {103, 12}, {105, 12}, {114, 22}, {115, 22}, {116, 22}, {117, 22}, {118, 22}, {119, 22}, {120, 63},
        {121, 8},  {202, 16}, {203, 17}, {204, 2},  {205, 2},  {206, 22}, {207, 27}, {209, 78}, {210, 22},
        {211, 9},  {212, 79}, {213, 30}, {214, 30}, {215, 18}, {216, 66}, {217, 63}, {218, 6},  {220, 63},
        {221, 28}, {222, 13}, {223, 13}, {224, 13}, {225, 79}, {226, 13}, {233, 79}, {235, 8},  {236, 78},
        {241, 13}, {304, 4},  {305, 8},
        // not in the table
        {0, 5}, {1, 5}, {104, 5}, {208, 5}, {232, 5}, {306, 5}, {-1, 5},
    };
    for (auto [dos, e] : table) EXPECT_EQ(tamzel_dos_error_to_errno(dos), e) << dos;
}

// Directory listings: every name once, then the end; failures set the
// error number and hold nothing.
TEST_F(Stat, DirectoryListing) {
    rt::Dir* d = rt::dir_open("T:");
    ASSERT_NE(d, nullptr);
    // A multiset keeps duplicates, so a name delivered twice makes the comparison fail where a set
    // would hide it. The expected list also shows that no entries for the directory itself or its
    // parent are delivered.
    std::multiset<std::string> names;
    while (const char* n = rt::dir_next(d)) names.insert(n);
    // Asking again after the end must give null again and not restart the scan.
    EXPECT_EQ(rt::dir_next(d), nullptr);
    rt::dir_close(d);
    const std::multiset<std::string> want = {"empty", "file.txt", "held.txt", "link", "pipe", "sub"};
    EXPECT_EQ(names, want);
    EXPECT_EQ(rt::dir_open("T:missing"), nullptr);
    EXPECT_EQ(tamzel::tamzel_get_errno(), rt::kENOENT);
    EXPECT_EQ(rt::dir_open("T:file.txt"), nullptr);
    EXPECT_NE(tamzel::tamzel_get_errno(), 0);
    // The scan fails after the directory was found, and TearDown's object count then shows whether
    // the failed open gave back what it held.
    standin::fail("ObtainDirContext");
    EXPECT_EQ(rt::dir_open("T:"), nullptr);
}

}  // namespace
