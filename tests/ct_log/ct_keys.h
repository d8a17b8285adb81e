// Log keys for the CT tests: P-256 keys made with the library, their
// SubjectPublicKeyInfo (RFC 5480: named curve, uncompressed point), and
// ECDSA-with-SHA-256 signatures by them.
#ifndef TAMZEL_TESTS_CT_LOG_CT_KEYS_H
#define TAMZEL_TESTS_CT_LOG_CT_KEYS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internal/mem.h"
#include "varnel/x509.h"
#include "support/hex.h"
#include "support/keygen.h"
#include "varnel/evp.h"
#include "varnel/signature.h"

namespace ct_test {

using tamzel_test::Bytes;

// SEQUENCE { SEQUENCE { id-ecPublicKey, prime256v1 }, BIT STRING 00 || point } (RFC 5480).
inline const Bytes& spki_prefix() {
    static const Bytes p = tamzel_test::hex("3059301306072a8648ce3d020106082a8648ce3d030107034200");
    return p;
}

inline Bytes spki_of(const EVP_PKEY* key) {
    unsigned char* der = nullptr;
    const int n = EVP_PKEY_to_spki_der(key, &der);
    Bytes b = n > 0 ? Bytes(der, der + n) : Bytes{};
    VARL_free(der);
    EXPECT_EQ(b.size(), spki_prefix().size() + 65);
    EXPECT_TRUE(b.size() >= spki_prefix().size() && std::equal(spki_prefix().begin(), spki_prefix().end(), b.begin()));
    return b;
}

inline Bytes sha256(const Bytes& data) {
    Bytes md(32);
    size_t n = 0;
    EXPECT_EQ(EVP_DigestQuick(nullptr, "SHA2-256", nullptr, data.data(), data.size(), md.data(), &n), 1);
    return md;
}

// A new P-256 log key (one reference for the caller).
inline EVP_PKEY* new_log_key() {
    EVP_PKEY* k = tamzel_test::ec_key().release();
    EXPECT_NE(k, nullptr);
    return k;
}

inline Bytes sign(EVP_PKEY* key, const Bytes& data) {
    Bytes sig(80);
    size_t n = sig.size();
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    EXPECT_EQ(EVP_DigestSignStart(ctx, nullptr, EVP_builtin_sha256(), nullptr, key), 1);
    EXPECT_EQ(EVP_DigestSignOneShot(ctx, sig.data(), &n, data.data(), data.size()), 1);
    EVP_MD_CTX_dispose(ctx);
    sig.resize(n);
    return sig;
}

inline std::string base64(const Bytes& b) {
    std::string s(b.size() / 3 * 4 + 8, '\0');
    int n = EVP_Base64EncodeBlock(reinterpret_cast<unsigned char*>(s.data()), b.data(), static_cast<int>(b.size()));
    s.resize(static_cast<size_t>(n));
    return s;
}

}  // namespace ct_test

#endif
