// The x86-64 probe agrees with the processor flags the system lists.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "internal/x86cap.h"

namespace {

// Stops at the first line that begins with "flags", so the set describes the first processor
// listed. An unreadable file or one without such a line gives an empty set.
std::set<std::string> cpu_flags() {
    std::ifstream f("/proc/cpuinfo");
    std::string line;
    std::set<std::string> out;
    while (std::getline(f, line)) {
        if (line.rfind("flags", 0) != 0) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        for (std::string w; words >> w;) out.insert(w);
        break;
    }
    return out;
}

TEST(X86Probe, BitsFollowTheListedFlags) {
    // With TAMZEL_X86 zero the probe must report no capability, and the system's list is not read.
    if (!TAMZEL_X86) {
        EXPECT_EQ(varl_x86cap_probe(), 0u);
        return;
    }
    const auto flags = cpu_flags();
    // An empty set would make each wanted value false and fail on the first bit the probe reports.
    if (flags.empty()) GTEST_SKIP() << "no processor flags listed";
    auto all = [&](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (!flags.count(n)) return false;
        return true;
    };
    struct Case {
        uint32_t bit;
        bool want;
    };
    // A bit is wanted when its whole row of flags is listed: aes without sse4_1 must leave
    // VARNEL_X86_AESNI clear.
    const Case cases[] = {
        {VARNEL_X86_SSSE3, all({"ssse3"})},
        {VARNEL_X86_AESNI, all({"ssse3", "sse4_1", "aes"})},
        {VARNEL_X86_PCLMUL, all({"ssse3", "sse4_1", "pclmulqdq"})},
        {VARNEL_X86_SHA, all({"ssse3", "sse4_1", "sha_ni"})},
        {VARNEL_X86_AVX2, all({"avx", "avx2", "bmi2"})},
        {VARNEL_X86_AVX512, all({"avx2", "bmi2", "avx512f", "avx512bw", "avx512dq", "avx512vl"})},
        {VARNEL_X86_VAES, all({"avx512f", "avx512bw", "avx512vl", "vaes", "vpclmulqdq", "aes", "pclmulqdq"})},
        {VARNEL_X86_ADX, all({"adx", "bmi2"})},
        {VARNEL_X86_IFMA, all({"avx2", "bmi2", "avx512f", "avx512bw", "avx512dq", "avx512vl", "avx512ifma"})},
    };
    const uint32_t w = varl_x86cap_probe();
    // Checked in both directions, so a bit set without its flags fails just as a missing one does.
    for (const Case& c : cases) EXPECT_EQ((w & c.bit) != 0, c.want) << std::hex << c.bit;
    EXPECT_EQ(w & ~VARNEL_X86_ALL, 0u);
}

}  // namespace
