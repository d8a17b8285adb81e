// A peer program started for a test under a 20-second bound: its standard
// input and its combined output, killed if the test ends first.
#ifndef TAMZEL_TESTS_SUPPORT_CHILD_PROCESS_H
#define TAMZEL_TESTS_SUPPORT_CHILD_PROCESS_H

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace tamzel_test {

struct ChildProcess {
    pid_t pid = -1;
    int in = -1;
    int out = -1;

    // argv[0] is the program.
    bool start(std::vector<std::string> argv) {
        int inpipe[2], outpipe[2];
        if (::pipe(inpipe) != 0 || ::pipe(outpipe) != 0) return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, inpipe[0], 0);
        posix_spawn_file_actions_adddup2(&fa, outpipe[1], 1);
        posix_spawn_file_actions_adddup2(&fa, outpipe[1], 2);
        posix_spawn_file_actions_addclose(&fa, inpipe[1]);
        posix_spawn_file_actions_addclose(&fa, outpipe[0]);
        argv.insert(argv.begin(), {"timeout", "20"});
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        const int r = posix_spawnp(&pid, "timeout", &fa, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(inpipe[0]);
        ::close(outpipe[1]);
        in = inpipe[1];
        out = outpipe[0];
        return r == 0;
    }
    void send(const std::string& s) const {
        if (in >= 0 && ::write(in, s.data(), s.size()) != static_cast<ssize_t>(s.size()))
            ADD_FAILURE() << "write to the peer";
    }
    void close_input() {
        if (in >= 0) ::close(in);
        in = -1;
    }
    // Closes its input, waits for its end and returns its output (and its
    // exit status when asked, -1 when it did not exit).
    std::string finish(int* status = nullptr) {
        close_input();
        std::string text;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(out, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
        int st = 0;
        ::waitpid(pid, &st, 0);
        pid = -1;
        if (status != nullptr) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return text;
    }
    ~ChildProcess() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (in >= 0) ::close(in);
        if (out >= 0) ::close(out);
    }
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
};

}  // namespace tamzel_test

#endif
