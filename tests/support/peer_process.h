// The one way a test starts a program of the host as its peer (gnutls-serv,
// gnutls-cli, srptool, ...). The program leads a process group of its own
// under a small keeper process. The keeper ends the whole group (the
// program and whatever it started) when the program exits, when its time
// is up, when the test stops it and when the thread that started it dies
// (PR_SET_PDEATHSIG), and reaps every process of it: it is their
// subreaper, so nothing is left behind, not even an unreaped entry. The
// program's settings are the test's own: GnuTLS reads its system priority
// file from tests/fixtures/peers/ instead of the host's, and no GNUTLS_*
// setting of the caller's environment reaches it.
#ifndef TAMZEL_TESTS_SUPPORT_PEER_PROCESS_H
#define TAMZEL_TESTS_SUPPORT_PEER_PROCESS_H

#include <errno.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>


extern char** environ;

namespace tamzel_test {

// The GnuTLS system priority file every peer reads: the tree's own, next
// to the vector folder (TAMZEL_TEST_VECTORS, which ctest sets).
inline std::string peer_priority_file() {
    const char* env = std::getenv("TAMZEL_TEST_VECTORS");
    return std::string(env != nullptr && *env ? env : "tests/vectors") + "/../fixtures/peers/gnutls.conf";
}

// Built with a sanitizer: the peers of some tests stay out of that lane.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TAMZEL_PEER_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAMZEL_PEER_SANITIZED 1
#endif

// Why a peer program cannot run here, or "" when it can: a host program
// runs in the native build only, with TAMZEL_NO_PEERS unset, and with the
// tree's own GnuTLS settings at hand.
inline std::string peer_missing(const char* program) {
#if defined(__powerpc__) || defined(TAMZEL_NO_PEERS)
    (void)program;
    return "the peer is a program of the host";
#else
    if (std::getenv("TAMZEL_NO_PEERS") != nullptr) return "TAMZEL_NO_PEERS is set";
    if (::access(program, X_OK) != 0) return std::string(program) + " is not installed";
    if (::access(peer_priority_file().c_str(), R_OK) != 0) return "no peer settings at " + peer_priority_file();
    return "";
#endif
}

// The same, for the tests that also stay out of the sanitizer lanes.
inline std::string peer_unavailable(const char* program) {
#if defined(TAMZEL_PEER_SANITIZED)
    (void)program;
    return "the peer runs in the native lane only";
#else
    return peer_missing(program);
#endif
}

class PeerProcess {
public:
    struct Options {
        bool input = true;       // a pipe to its standard input (else /dev/null)
        bool output = true;      // a pipe from its standard output and error (else /dev/null)
        int seconds = 30;        // its time: then the keeper ends the group
        std::vector<std::string> env;  // NAME=value entries added to its environment
    };

    PeerProcess() = default;
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    ~PeerProcess() { stop(); }

    // Starts argv (argv[0] a path) with the default options.
    bool start(std::vector<std::string> argv) { return start(std::move(argv), Options{}); }

    // Starts argv[0] (a path). False when the program cannot be run or the
    // priority file is missing.
    bool start(std::vector<std::string> argv, const Options& o) {
        if (keeper_ > 0 || argv.empty()) return false;
        const std::string priority = peer_priority_file();
        if (::access(priority.c_str(), R_OK) != 0 || ::access(argv[0].c_str(), X_OK) != 0) return false;

        // Everything the children use is made here: after fork they only
        // make system calls.
        std::vector<std::string> env_text;
        for (char** e = environ; *e != nullptr; e++)
            if (std::strncmp(*e, "GNUTLS_", 7) != 0) env_text.emplace_back(*e);
        env_text.push_back("GNUTLS_SYSTEM_PRIORITY_FILE=" + priority);
        env_text.push_back("GNUTLS_SYSTEM_PRIORITY_FAIL_ON_INVALID=1");
        env_text.insert(env_text.end(), o.env.begin(), o.env.end());
        std::vector<char*> args, envp;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        for (std::string& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);

        int inpipe[2] = {-1, -1}, outpipe[2] = {-1, -1}, report[2] = {-1, -1};
        const bool piped = (!o.input || ::pipe2(inpipe, O_CLOEXEC) == 0) &&
                           (!o.output || ::pipe2(outpipe, O_CLOEXEC) == 0) && ::pipe2(report, O_CLOEXEC) == 0;
        const pid_t parent = ::getpid();
        const pid_t k = piped ? ::fork() : -1;
        if (k == 0) keep(parent, o.seconds, inpipe[0], outpipe[1], report[1], args.data(), envp.data());
        close_fd(inpipe[0]);
        close_fd(outpipe[1]);
        close_fd(report[1]);
        in_ = inpipe[1];
        out_ = outpipe[0];
        report_ = report[0];
        if (k < 0) {
            stop();
            return false;
        }
        keeper_ = k;
        // The keeper tells the program's id (its group's) once it runs.
        if (!read_all(report_, &group_, sizeof group_) || group_ <= 0) {
            group_ = -1;
            stop();
            return false;
        }
        return true;
    }

    // The program's process group, and the keeper (-1 when none).
    pid_t group() const { return group_; }
    pid_t keeper() const { return keeper_; }
    bool running() const { return keeper_ > 0; }
    // Whether the keeper ended the program because its time was up.
    bool timed_out() const { return end_ == kTimedOut; }

    void send(const std::string& s) {
        if (in_ < 0) return;
        size_t off = 0;
        while (off < s.size()) {
            const ssize_t n = ::write(in_, s.data() + off, s.size() - off);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            off += static_cast<size_t>(n);
        }
    }
    void close_input() { close_fd(in_); }

    // Closes its input, reads its output to the end and waits for the
    // program (at most its time; then whatever else its group holds ends
    // too); returns the output. status: its exit status, -1 when a signal
    // or its time ended it.
    std::string finish(int* status = nullptr) {
        close_input();
        std::string text;
        if (out_ >= 0) {
            char buf[4096];
            for (;;) {
                const ssize_t n = ::read(out_, buf, sizeof buf);
                if (n > 0) {
                    text.append(buf, static_cast<size_t>(n));
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else {
                    break;
                }
            }
        }
        reap();
        if (status != nullptr)
            *status = end_ == kExited && WIFEXITED(wait_status_) ? WEXITSTATUS(wait_status_) : -1;
        return text;
    }

    // Ends the group now (program, keeper and anything the program started).
    void stop() {
        if (keeper_ > 0) ::kill(keeper_, SIGTERM);
        reap();
    }

private:
    enum End : int32_t { kNone = 0, kExited = 1, kTimedOut = 2, kStopped = 3 };

    static void close_fd(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    static bool read_all(int fd, void* p, size_t n) {
        char* c = static_cast<char*>(p);
        while (n > 0) {
            const ssize_t r = ::read(fd, c, n);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            c += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }
    static void write_all(int fd, const void* p, size_t n) {
        const char* c = static_cast<const char*>(p);
        while (n > 0) {
            const ssize_t r = ::write(fd, c, n);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return;
            c += r;
            n -= static_cast<size_t>(r);
        }
    }

    // Waits for the keeper (it always ends within the program's time and a
    // few seconds more) and reads how the program ended.
    void reap() {
        close_input();
        close_fd(out_);
        if (keeper_ > 0) {
            while (::waitpid(keeper_, nullptr, 0) < 0 && errno == EINTR) {
            }
            keeper_ = -1;
            int32_t end = kNone;
            int st = 0;
            if (report_ >= 0 && read_all(report_, &end, sizeof end) && read_all(report_, &st, sizeof st)) {
                end_ = static_cast<End>(end);
                wait_status_ = st;
            }
        }
        close_fd(report_);
    }

    static bool die_with_parent(pid_t parent, int sig) {
        return ::prctl(PR_SET_PDEATHSIG, sig) == 0 && ::getppid() == parent;
    }
    static void now(timespec* t) { ::clock_gettime(CLOCK_MONOTONIC, t); }
    static long ms_until(const timespec& until) {
        timespec t{};
        now(&t);
        return (until.tv_sec - t.tv_sec) * 1000L + (until.tv_nsec - t.tv_nsec) / 1000000L;
    }

    // The keeper: starts the program as the leader of a new group, waits
    // for its end, its time or SIGTERM (from stop() or from the death of the
    // thread that started it), then kills the group and reaps every process
    // of it. It writes the program's id first, then how it ended and its
    // wait status.
    [[noreturn]] static void keep(pid_t parent, int seconds, int in, int out, int report, char** args,
                                  char** envp) {
        sigset_t all;
        sigfillset(&all);
        ::sigprocmask(SIG_SETMASK, &all, nullptr);  // taken by sigtimedwait only
        if (!die_with_parent(parent, SIGTERM) || ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) ::_exit(126);
        const pid_t keeper = ::getpid();
        const pid_t prog = ::fork();
        if (prog < 0) ::_exit(126);
        if (prog == 0) {
            ::setpgid(0, 0);
            sigset_t none;
            sigemptyset(&none);
            for (int sig = 1; sig < NSIG; sig++) ::signal(sig, SIG_DFL);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            if (!die_with_parent(keeper, SIGKILL)) ::_exit(126);
            const int devnull = ::open("/dev/null", O_RDWR);
            ::dup2(in >= 0 ? in : devnull, 0);
            ::dup2(out >= 0 ? out : devnull, 1);
            ::dup2(out >= 0 ? out : devnull, 2);
            // Nothing else of the test (its sockets, its other pipes) stays open.
            ::syscall(SYS_close_range, 3u, ~0u, 0u);
            ::execve(args[0], args, envp);
            ::_exit(127);
        }
        ::setpgid(prog, prog);  // also done by the program: whichever runs first
        // Only the report stays open here.
        if (report > 0) ::syscall(SYS_close_range, 0u, static_cast<unsigned>(report - 1), 0u);
        ::syscall(SYS_close_range, static_cast<unsigned>(report + 1), ~0u, 0u);
        write_all(report, &prog, sizeof prog);

        timespec until{};
        now(&until);
        until.tv_sec += seconds;
        sigset_t wake;
        sigemptyset(&wake);
        sigaddset(&wake, SIGCHLD);
        sigaddset(&wake, SIGTERM);
        int32_t end = kNone;
        int st = 0;
        while (end == kNone) {
            int s = 0;
            pid_t w;
            while ((w = ::waitpid(-1, &s, WNOHANG)) > 0) {
                if (w == prog) {
                    end = kExited;
                    st = s;
                }
            }
            if (end != kNone) break;
            const long left = ms_until(until);
            if (left <= 0) {
                end = kTimedOut;
                break;
            }
            const timespec wait{left / 1000, (left % 1000) * 1000000L};
            if (::sigtimedwait(&wake, nullptr, &wait) == SIGTERM) end = kStopped;
        }
        // The group ends; its processes, the program's orphans among them
        // (they come to the keeper), are reaped. Anything that left the
        // group gets five seconds.
        timespec last{};
        now(&last);
        last.tv_sec += 5;
        bool members = true;
        for (;;) {
            // Once the group is empty its id is free: no signal goes to it then.
            if (members && ::kill(-prog, SIGKILL) != 0 && errno == ESRCH) members = false;
            int s = 0;
            const pid_t w = ::waitpid(-1, &s, WNOHANG);
            if (w == prog && end != kExited) st = s;
            if (w < 0 && errno == ECHILD) break;
            if (w > 0) continue;
            if (ms_until(last) <= 0) break;
            const timespec tick{0, 20000000L};
            ::sigtimedwait(&wake, nullptr, &tick);
        }
        write_all(report, &end, sizeof end);
        write_all(report, &st, sizeof st);
        ::_exit(0);
    }

    pid_t keeper_ = -1;
    pid_t group_ = -1;
    int in_ = -1;
    int out_ = -1;
    int report_ = -1;
    End end_ = kNone;
    int wait_status_ = 0;
};

// A file's bytes, and a file made of bytes: the peers' inputs and outputs.
inline std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
inline void spill(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

// Runs a peer program to its end with no input: its output, and its exit
// status (-1, with a test failure, when it does not start).
inline std::string run_peer(std::vector<std::string> argv, int* status, std::vector<std::string> env = {},
                            int seconds = 20) {
    PeerProcess p;
    PeerProcess::Options o;
    o.input = false;
    o.seconds = seconds;
    o.env = std::move(env);
    if (!p.start(std::move(argv), o)) {
        ADD_FAILURE() << "the peer did not start";
        *status = -1;
        return "";
    }
    return p.finish(status);
}

}  // namespace tamzel_test

#endif
