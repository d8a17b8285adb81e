// Vector files and their PEM blocks, for the codec tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/vectors.h"

namespace codec_files {

inline std::string read_file(const std::string& relative) {
    std::ifstream in(tamzel_test::vectors_dir() + "/" + relative, std::ios::binary);
    EXPECT_TRUE(in.good()) << relative;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The PEM blocks of a text with the given label, in order.
inline std::vector<std::string> blocks(const std::string& text, const std::string& label) {
    std::vector<std::string> out;
    const std::string begin = "-----BEGIN " + label + "-----", end = "-----END " + label + "-----\n";
    for (size_t at = 0; (at = text.find(begin, at)) != std::string::npos;) {
        const size_t stop = text.find(end, at);
        out.push_back(text.substr(at, stop + end.size() - at));
        at = stop;
    }
    return out;
}

}  // namespace codec_files
