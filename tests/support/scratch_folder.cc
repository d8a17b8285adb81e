/*
 * Points TEST_TMPDIR at a fresh directory when it is unset or empty; otherwise path_ stays empty,
 * which tells the destructor to leave the caller's folder and variable alone.
 */
#include "support/scratch_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

namespace tamzel_test {

ScratchFolder::ScratchFolder() {
    const char* given = ::getenv("TEST_TMPDIR");
    if (given != nullptr && *given != '\0') return;
    char name[] = "/tmp/tamzel-test-XXXXXX";
    if (::mkdtemp(name) == nullptr) return;
    path_ = name;
    ::setenv("TEST_TMPDIR", name, 1);
}

ScratchFolder::~ScratchFolder() {
    if (path_.empty()) return;
    ::unsetenv("TEST_TMPDIR");
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

}  // namespace tamzel_test
