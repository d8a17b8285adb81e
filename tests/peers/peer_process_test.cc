// The way tests start peer programs: the program's output and exit status
// come back, its whole process group ends with it (on success, on a failed
// test, when its time is up and when the test process itself dies), and it
// runs with the tree's GnuTLS settings, not the host's.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/peer_process.h"
#include "support/tls_peer.h"

namespace {

using tamzel_test::PeerProcess;

const char* const kSh = "/bin/sh";

// Waits (at most ten seconds) until no process of the group is left.
bool group_gone(pid_t group) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        if (::kill(-group, 0) != 0 && errno == ESRCH) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

class PeerProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(TAMZEL_NO_PEERS) || defined(__powerpc__)
        GTEST_SKIP() << "host programs do not run under the emulator";
#endif
        if (::access(kSh, X_OK) != 0) GTEST_SKIP() << "no /bin/sh";
        ASSERT_EQ(::access(tamzel_test::peer_priority_file().c_str(), R_OK), 0) << tamzel_test::peer_priority_file();
    }
};

TEST_F(PeerProcessTest, InputOutputAndExitStatus) {
    PeerProcess p;
    ASSERT_TRUE(p.start({kSh, "-c", "cat; echo to-stderr >&2; exit 3"}));
    p.send("hello\n");
    int status = 0;
    EXPECT_EQ(p.finish(&status), "hello\nto-stderr\n");
    EXPECT_EQ(status, 3);
    EXPECT_FALSE(p.timed_out());
    EXPECT_FALSE(p.running());
}

TEST_F(PeerProcessTest, MissingProgramDoesNotStart) {
    PeerProcess p;
    EXPECT_FALSE(p.start({"/nonexistent/peer"}));
    EXPECT_FALSE(p.running());
}

// A program that leaves a child behind: finishing the program ends the child.
TEST_F(PeerProcessTest, FinishEndsWhatTheProgramStarted) {
    PeerProcess p;
    ASSERT_TRUE(p.start({kSh, "-c", "sleep 300 </dev/null >/dev/null 2>&1 & echo started"}));
    const pid_t group = p.group();
    ASSERT_GT(group, 0);
    int status = -1;
    EXPECT_EQ(p.finish(&status), "started\n");
    EXPECT_EQ(status, 0);
    // Nothing of the group is left, not even an unreaped entry.
    EXPECT_EQ(::kill(-group, 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

// A test that stops early (an assertion failed) leaves the peer to the
// destructor, which ends the whole group.
TEST_F(PeerProcessTest, DestructorEndsARunningGroup) {
    pid_t group = -1;
    {
        PeerProcess p;
        ASSERT_TRUE(p.start({kSh, "-c", "sleep 300 & sleep 300"}));
        group = p.group();
        ASSERT_GT(group, 0);
        EXPECT_EQ(::kill(-group, 0), 0);
    }
    EXPECT_TRUE(group_gone(group));
}

TEST_F(PeerProcessTest, TimeBoundEndsTheGroup) {
    PeerProcess p;
    PeerProcess::Options o;
    o.seconds = 1;
    ASSERT_TRUE(p.start({kSh, "-c", "sleep 300 & sleep 300"}, o));
    const pid_t group = p.group();
    int status = 0;
    p.finish(&status);
    EXPECT_TRUE(p.timed_out());
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(group_gone(group));
}

// The test process killed outright: its peers die with it. (This test's
// process stands in for init, which reaps what the dead process left.)
TEST_F(PeerProcessTest, PeerDiesWithTheTestProcess) {
    GTEST_FLAG_SET(death_test_style, "fast");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const auto start_and_die = [&] {
        PeerProcess p;
        if (p.start({kSh, "-c", "sleep 300 & sleep 300"})) {
            const pid_t ids[2] = {p.group(), p.keeper()};
            if (::write(fds[1], ids, sizeof ids) != static_cast<ssize_t>(sizeof ids)) ::_exit(1);
        }
        ::raise(SIGKILL);
    };
    EXPECT_EXIT(start_and_die(), ::testing::KilledBySignal(SIGKILL), "");
    ::close(fds[1]);
    pid_t ids[2] = {-1, -1};
    const bool told = ::read(fds[0], ids, sizeof ids) == static_cast<ssize_t>(sizeof ids);
    ::close(fds[0]);
    // The keeper, orphaned, comes to this process: reaped here once it ends.
    bool reaped = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (told && !reaped && std::chrono::steady_clock::now() < until) {
        reaped = ::waitpid(ids[1], nullptr, WNOHANG) == ids[1];
        if (!reaped) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    ASSERT_TRUE(told);
    EXPECT_TRUE(reaped);
    EXPECT_TRUE(group_gone(ids[0]));
}

// The peer's GnuTLS settings are the tree's file; the caller's own GNUTLS_*
// settings do not reach it, and what the test adds does.
TEST_F(PeerProcessTest, PeerEnvironmentIsTheTestsOwn) {
    ::setenv("GNUTLS_DEBUG_LEVEL", "9", 1);
    ::setenv("GNUTLS_SYSTEM_PRIORITY_FILE", "/etc/gnutls/config", 1);
    PeerProcess p;
    PeerProcess::Options o;
    o.env = {"TAMZEL_PEER_EXTRA=1"};
    const bool started = p.start({kSh, "-c", "env | grep -E '^(GNUTLS_|TAMZEL_PEER_EXTRA)' | sort"}, o);
    ::unsetenv("GNUTLS_DEBUG_LEVEL");
    ::unsetenv("GNUTLS_SYSTEM_PRIORITY_FILE");
    ASSERT_TRUE(started);
    EXPECT_EQ(p.finish(), "GNUTLS_SYSTEM_PRIORITY_FAIL_ON_INVALID=1\nGNUTLS_SYSTEM_PRIORITY_FILE=" +
                              tamzel_test::peer_priority_file() + "\nTAMZEL_PEER_EXTRA=1\n");
}

// GnuTLS itself takes the file: finite-field DHE is there whatever the
// host's configuration disables.
TEST_F(PeerProcessTest, GnutlsReadsTheTreesSettings) {
    const std::string why = tamzel_test::peer_missing(tamzel_test::kGnutlsCli);
    if (!why.empty()) GTEST_SKIP() << why;
    PeerProcess p;
    ASSERT_TRUE(p.start({tamzel_test::kGnutlsCli, "--list", "--priority=NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+DHE-RSA"}));
    int status = -1;
    const std::string out = p.finish(&status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("TLS_DHE_RSA_AES_128_GCM_SHA256"), std::string::npos) << out;
    EXPECT_NE(out.find("GROUP-FFDHE2048"), std::string::npos) << out;
}

// Files a test and its peers write (password files, key logs) sit in a
// folder of this process's own, not in /tmp itself where the same test of
// another run would overwrite or remove them.
TEST_F(PeerProcessTest, ScratchFilesAreThisProcessesOwn) {
    const std::string dir = ::testing::TempDir();
    ASSERT_NE(dir, "/tmp/");
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0) << dir;
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0077, 0u) << dir;
}

}  // namespace
