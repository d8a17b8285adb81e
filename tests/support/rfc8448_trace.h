// The RFC 8448 trace file under tests/vectors/rfc8448: its lines, and the
// hex values it prints ("label (N octets):  hex ...", continued over the
// next lines and page breaks until N bytes are read).
#ifndef TAMZEL_TESTS_RFC8448_TRACE_H
#define TAMZEL_TESTS_RFC8448_TRACE_H

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/hex.h"
#include "support/vectors.h"

namespace tamzel_test {

inline const std::vector<std::string>& rfc8448_lines() {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out;
        std::ifstream f(vectors_dir() + "/rfc8448/rfc8448.txt");
        std::string line;
        while (std::getline(f, line)) out.push_back(line);
        return out;
    }();
    EXPECT_FALSE(lines.empty());
    return lines;
}

// The value labelled `label` after the `occurrence`-th line holding
// `marker`, searching from line `from`.
inline Bytes rfc8448_value(size_t from, const std::string& marker, int occurrence, const std::string& label) {
    const auto& lines = rfc8448_lines();
    size_t i = from;
    for (int seen = -1; i < lines.size(); i++)
        if (lines[i].find(marker) != std::string::npos && ++seen == occurrence) break;
    const std::string key = "  " + label + " (";
    for (; i < lines.size(); i++)
        if (lines[i].find(key) != std::string::npos) break;
    if (i == lines.size()) {
        ADD_FAILURE() << "no " << label << " after " << marker;
        return {};
    }
    const size_t want = std::stoul(lines[i].substr(lines[i].find(key) + key.size()));
    std::string hex = lines[i].substr(lines[i].find("):") + 2);
    Bytes out;
    for (;;) {
        std::istringstream words(hex);
        std::string w;
        bool all_hex = true;
        std::vector<std::string> got;
        while (words >> w) {
            if (w.size() != 2 || !std::isxdigit(static_cast<unsigned char>(w[0])) ||
                !std::isxdigit(static_cast<unsigned char>(w[1])))
                all_hex = false;
            got.push_back(w);
        }
        if (all_hex)
            for (const auto& b : got) out.push_back(static_cast<unsigned char>(std::stoul(b, nullptr, 16)));
        if (out.size() >= want || ++i == lines.size()) break;
        hex = lines[i];
    }
    EXPECT_EQ(out.size(), want) << label << " after " << marker;
    return out;
}

}  // namespace tamzel_test

#endif
