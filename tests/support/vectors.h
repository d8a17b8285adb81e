// Reader of NIST CAVP response files (.rsp/.fax) and of the RFC vector files
// kept in the same KEY = value form, under tests/vectors/<source>/.
#ifndef TAMZEL_TESTS_VECTORS_H
#define TAMZEL_TESTS_VECTORS_H

#include <map>
#include <string>
#include <vector>

#include "support/hex.h"

namespace tamzel_test {

struct VectorCase {
    std::string section;             // the last "[...]" header, without brackets
    std::map<std::string, std::string> fields;  // KEY = value as written
    bool fail = false;               // a FAIL line, or Result = F...
    size_t line = 0;                 // where the case starts

    bool has(const std::string& k) const { return fields.count(k) != 0; }
    const std::string& str(const std::string& k) const;
    Bytes bytes(const std::string& k) const { return hex(str(k)); }
    long num(const std::string& k) const;
};

// The folder of the vector files: $TAMZEL_TEST_VECTORS (ctest sets it), or
// tests/vectors under the working directory.
const std::string& vectors_dir();

// Path relative to tests/vectors. Fails the running test when unreadable.
std::vector<VectorCase> load_vectors(const std::string& relative_path);

// The Ed25519 authors' sign.input (tests/vectors/ed25519): per line the
// 32-byte secret, the public key, the message and the 64-byte signature.
// Fails the running test when unreadable.
struct SignInput {
    Bytes secret, pub, msg, sig;
};
std::vector<SignInput> load_ed25519_sign_input();

}  // namespace tamzel_test

#endif
