// The folder a test process keeps its scratch files in (testing::TempDir()).
#ifndef TAMZEL_TESTS_SUPPORT_SCRATCH_FOLDER_H
#define TAMZEL_TESTS_SUPPORT_SCRATCH_FOLDER_H

#include <string>

namespace tamzel_test {

// A folder of the process's own under /tmp, made to be TEST_TMPDIR for the
// process's lifetime and removed with everything in it at the end: the same
// tests run side by side, from another build or worktree too, never write
// or remove each other's files. A folder the caller names (TEST_TMPDIR) is
// used as it is.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

private:
    std::string path_;
};

}  // namespace tamzel_test

#endif
