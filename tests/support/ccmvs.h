// Reader of the CAVP CCMVS files: lengths in the group headers ("Alen = 0,
// Plen = 24") or in a leading group, keys and nonces in groups of their own.
#ifndef TAMZEL_TESTS_CCMVS_H
#define TAMZEL_TESTS_CCMVS_H

#include <map>
#include <sstream>
#include <string>

#include "support/vectors.h"

namespace tamzel_test {

struct CcmvsReader {
    std::map<std::string, long> len;
    Bytes key, nonce;
    void take(const VectorCase& v) {
        std::istringstream in(v.section);
        std::string tok;
        while (std::getline(in, tok, ',')) {
            auto eq = tok.find('=');
            if (eq == std::string::npos) continue;
            std::string k = tok.substr(0, eq);
            k.erase(0, k.find_first_not_of(' '));
            k.erase(k.find_last_not_of(' ') + 1);
            len[k] = std::stol(tok.substr(eq + 1));
        }
        for (const char* k : {"Alen", "Plen", "Nlen", "Tlen"})
            if (v.has(k)) len[k] = v.num(k);
        if (v.has("Key")) key = v.bytes("Key");
        if (v.has("Nonce")) nonce = v.bytes("Nonce");
    }
    // The field cut to the length the group gives.
    Bytes cut(const VectorCase& v, const char* field, const char* length) {
        Bytes b = v.bytes(field);
        b.resize(static_cast<size_t>(len[length]));
        return b;
    }
};

// Calls f(reader, case) for every case of a CCMVS file; the number of cases.
template <class F>
int each_ccmvs_case(const std::string& file, F&& f) {
    CcmvsReader r;
    int n = 0;
    for (const auto& v : load_vectors(file)) {
        r.take(v);
        if (!v.has("Count")) continue;
        f(r, v);
        ++n;
    }
    return n;
}

}  // namespace tamzel_test

#endif
