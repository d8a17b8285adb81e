/*
 * Turns vector files into test cases. load_vectors gathers KEY = value lines into one case until a
 * blank line, a section header or the end of the file closes it, and the VectorCase accessors then
 * look fields up by key. An unreadable file or a missing key is recorded as a test failure rather
 * than stopping the lookup or load.
 */
#include "support/vectors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tamzel_test {

namespace {
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}
}  // namespace

const std::string& VectorCase::str(const std::string& k) const {
    // Static, so the reference returned for a missing key outlives the call.
    static const std::string empty;
    auto it = fields.find(k);
    if (it == fields.end()) {
        ADD_FAILURE() << "vector at line " << line << " has no " << k;
        return empty;
    }
    return it->second;
}

const std::string& vectors_dir() {
    // The environment is read on the first call only; later changes to it have no effect.
    static const std::string dir = [] {
        const char* env = std::getenv("TAMZEL_TEST_VECTORS");
        return std::string(env && *env ? env : "tests/vectors");
    }();
    return dir;
}

// For a missing key str() records the failure, then std::stol throws std::invalid_argument on the
// empty string.
long VectorCase::num(const std::string& k) const { return std::stol(str(k)); }

std::vector<VectorCase> load_vectors(const std::string& relative_path) {
    std::vector<VectorCase> out;
    std::ifstream in(vectors_dir() + "/" + relative_path);
    if (!in) {
        ADD_FAILURE() << "cannot read vectors " << relative_path;
        return out;
    }
    std::string line, section;
    VectorCase cur;
    size_t n = 0;
    auto flush = [&] {
        // Without fields nothing is stored, so repeated blank lines add no empty cases.
        if (!cur.fields.empty()) out.push_back(cur);
        cur = VectorCase{};
    };
    while (std::getline(in, line)) {
        ++n;
        std::string t = trim(line);
        if (t.empty()) {
            flush();
            continue;
        }
        if (t[0] == '#') continue;
        if (t[0] == '[') {
            flush();
            size_t e = t.find(']');
            section = t.substr(1, e == std::string::npos ? std::string::npos : e - 1);
            continue;
        }
        // Tested before the search for '=', which would skip this bare word.
        if (t == "FAIL") {
            cur.fail = true;
            continue;
        }
        size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        if (cur.fields.empty()) {
            cur.section = section;
            cur.line = n;
        }
        // Splits at the first '=', so "Msg = a=b" gives key "Msg" and value "a=b".
        std::string key = trim(t.substr(0, eq)), value = trim(t.substr(eq + 1));
        if (key == "Result" && !value.empty() && value[0] == 'F') cur.fail = true;
        cur.fields[key] = value;
    }
    flush();
    return out;
}

// Lines of secret||public : public : message : signature||message.
std::vector<SignInput> load_ed25519_sign_input() {
    std::ifstream f(vectors_dir() + "/ed25519/sign.input");
    EXPECT_TRUE(f) << "ed25519/sign.input";
    std::vector<SignInput> out;
    std::string line;
    while (std::getline(f, line)) {
        std::stringstream ss(line);
        std::string sk, pk, msg, sm;
        std::getline(ss, sk, ':');
        std::getline(ss, pk, ':');
        std::getline(ss, msg, ':');
        std::getline(ss, sm, ':');
        // 64 hex digits make the 32-byte secret and 128 the 64-byte signature; substr drops what
        // is appended to each.
        out.push_back({hex(sk.substr(0, 64)), hex(pk), hex(msg), hex(sm.substr(0, 128))});
    }
    return out;
}

}  // namespace tamzel_test
