// The parser over mutated inputs: every load either succeeds or fails
// cleanly, and a failed load leaves no store behind. Run under the
// sanitizers this finds reads past a line and leaks on error paths.
#include <cstdint>
#include <random>
#include <string>

#include "conf/conf_support.h"

namespace conf_test {
namespace {

const char* const kSeeds[] = {
    "a = 1\n[s]\nb = ${a}x$(s::b)\\\n  c\n",
    ".pragma dollarid:on\n$x = 'q\\'\"'\n[ $y z ]\nv = ${x}$x\n",
    "x = \"a\"\"b\" ; c\n;k\n= v\n",
    ".include Tamzel:inc/child.cnf\n.pragma = abspath:off\n.include = Tamzel:inc\nq=\\t\\n\\\\\n",
    "s::n = 1\nm = ${s::n}${ENV::PATH\n[a\n",
};
const char kAlphabet[] = "ab$:{}()[]=\\\"'`#;. \t\n\r\x01\xEF\xBB\xBF\xFF";

std::string mutate(std::string s, std::mt19937& rng) {
    int edits = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < edits; ++i) {
        size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
        char c = kAlphabet[rng() % (sizeof kAlphabet - 1)];
        switch (rng() % 3) {
        case 0: s.insert(pos, 1, c); break;
        case 1:
            if (pos < s.size()) s[pos] = c;
            break;
        default:
            if (pos < s.size()) s.erase(pos, 1 + rng() % 3);
            break;
        }
    }
    return s;
}

TEST_F(ConfTest, MutatedInputsLoadOrFailCleanly) {
    std::mt19937 rng(20261221);
    for (const CONF_DIALECT* d : {NCONF_default_dialect(), NCONF_win32_dialect()}) {
        for (int round = 0; round < 400; ++round) {
            std::string text = mutate(kSeeds[round % (sizeof kSeeds / sizeof kSeeds[0])], rng);
            long line = -1;
            int r = load(text, d, &line);
            if (r == 0) {
                EXPECT_EQ(conf_->entries, nullptr) << text;
                EXPECT_GE(line, 0) << text;
            } else {
                EXPECT_EQ(r, 1);
                EXPECT_NE(conf_get_section(conf_, "default"), nullptr) << text;
            }
            ERR_empty_queue();
        }
    }
}

}  // namespace
}  // namespace conf_test
