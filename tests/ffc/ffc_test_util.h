// Helpers of the finite-field, DH and DSA tests: owned numbers from hex,
// a parameter record that clears itself, the error queue's reasons.
#ifndef TAMZEL_TESTS_FFC_TEST_UTIL_H
#define TAMZEL_TESTS_FFC_TEST_UTIL_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/ffc.h"
#include "support/hex.h"
#include "support/vectors.h"
#include "varnel/err.h"

namespace ffc_test {

struct BnFree {
    void operator()(BIGNUM* a) const { BN_destroy(a); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

inline Bn hex_bn(const std::string& text) {
    std::string t = text.size() % 2 ? "0" + text : text;
    tamzel_test::Bytes b = tamzel_test::hex(t);
    return Bn(BN_from_bytes_be(b.data(), static_cast<int>(b.size()), nullptr));
}

inline Bn word_bn(BN_ULONG w) {
    Bn r(BN_new());
    BN_assign_word(r.get(), w);
    return r;
}

inline BIGNUM* raw(const std::string& text) { return hex_bn(text).release(); }

inline std::string hex_of(const BIGNUM* a) {
    std::vector<unsigned char> b(static_cast<size_t>(BN_bit_length(a) + 7) / 8 + 1);
    int n = BN_to_bytes_be(a, b.data());
    return tamzel_test::to_hex(b.data(), static_cast<size_t>(n));
}

inline bool equal(const BIGNUM* a, const std::string& text) {
    Bn b = hex_bn(text);
    return a != nullptr && BN_compare(a, b.get()) == 0;
}

struct Params {
    ffc_params v;
    Params() { varl_ffc_params_setup_defaults(&v); }
    ~Params() { varl_ffc_params_clear(&v); }
    Params(const Params&) = delete;
    Params& operator=(const Params&) = delete;
    ffc_params* operator->() { return &v; }
    ffc_params* get() { return &v; }
};

// The reasons on the queue, oldest first; the queue is emptied.
inline std::vector<int> take_reasons(int library) {
    std::vector<int> out;
    for (uint32_t c; (c = ERR_take_oldest_code()) != 0;)
        if (ERR_LIBRARY_ID(c) == library) out.push_back(ERR_REASON_ID(c));
    return out;
}

// "SHA-1" as the CAVP sections write it, in the digest-name form.
inline std::string digest_of_section(const std::string& section) {
    for (const char* d : {"SHA-512", "SHA-384", "SHA-256", "SHA-224", "SHA-1"})
        if (section.find(d) != std::string::npos) return d;
    return "";
}

inline int section_number(const std::string& section, const char* key) {
    size_t at = section.find(key);
    return at == std::string::npos ? 0 : std::stoi(section.substr(at + std::string(key).size()));
}

}  // namespace ffc_test

#endif
