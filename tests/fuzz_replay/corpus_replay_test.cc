// Every fuzz target's seed corpus, replayed as an ordinary test: the target
// bodies are linked in (without the fuzzer) and run on each corpus file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "support/vectors.h"
#include "varnel/err.h"

namespace fs = std::filesystem;

namespace tamzel_fuzz {

void fail(const char* what, const char* file, int line) { ADD_FAILURE_AT(file, line) << "invariant broken: " << what; }

}  // namespace tamzel_fuzz

namespace {

// The fuzz folder of the tree whose vectors the tests read.
fs::path fuzz_dir() { return fs::path(tamzel_test::vectors_dir()).parent_path().parent_path() / "fuzz"; }

std::vector<char> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> listed_targets() {
    std::ifstream in(fuzz_dir() / "targets.txt");
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') names.push_back(line);
    return names;
}

// The list the fuzz stage runs and the bodies linked here are the same.
TEST(FuzzReplay, EveryListedTargetIsLinked) {
    std::set<std::string> linked;
    for (auto* r = tamzel_fuzz::registered(); r; r = r->next) linked.insert(r->name);
    const auto listed = listed_targets();
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), linked);
}

TEST(FuzzReplay, CorporaRunClean) {
    for (auto* r = tamzel_fuzz::registered(); r; r = r->next) {
        const fs::path dir = fuzz_dir() / "corpus" / r->name;
        ASSERT_TRUE(fs::is_directory(dir)) << dir;
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file()) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        EXPECT_FALSE(files.empty()) << "no seeds in " << dir;
        for (const auto& f : files) {
            SCOPED_TRACE(f.string());
            const std::vector<char> bytes = read_file(f);
            r->body(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            ERR_empty_queue();
        }
    }
}

}  // namespace
