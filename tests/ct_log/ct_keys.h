// Log keys for the CT tests: P-256 keys made with the library, held in key
// objects that a provider stand-in encodes as and decodes from DER
// SubjectPublicKeyInfo, and an ECDSA-with-SHA-256 signer and verifier
// behind the digest-sign and digest-verify entries.
#ifndef TAMZEL_TESTS_CT_LOG_CT_KEYS_H
#define TAMZEL_TESTS_CT_LOG_CT_KEYS_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "internal/mem.h"
#include "internal/pkey_seam.h"
#include "support/hex.h"
#include "varnel/ec.h"
#include "varnel/evp.h"

namespace ct_test {

using tamzel_test::Bytes;

constexpr int kNidP256 = 415;

// SEQUENCE { SEQUENCE { id-ecPublicKey, prime256v1 }, BIT STRING 00 || point } (RFC 5480).
inline const Bytes& spki_prefix() {
    static const Bytes p = tamzel_test::hex("3059301306072a8648ce3d020106082a8648ce3d030107034200");
    return p;
}

// Every EC key the fixtures make; the key objects do not own them.
inline std::vector<EC_KEY*>& ec_keys() {
    static std::vector<EC_KEY*> keys;
    return keys;
}

inline void release_ec_keys() {
    for (EC_KEY* k : ec_keys()) EC_KEY_release(k);
    ec_keys().clear();
}

inline EVP_PKEY* wrap(EC_KEY* ec) {
    EVP_PKEY* k = EVP_PKEY_new();
    varl_pkey_test_only_mark_provider(k);
    k->pkey = ec;
    return k;
}

inline Bytes spki_of(const EC_KEY* ec) {
    unsigned char* pt = nullptr;
    size_t n = EC_KEY_public_to_buf(ec, EC_POINT_FORM_UNCOMPRESSED, &pt, nullptr);
    Bytes b = spki_prefix();
    b.insert(b.end(), pt, pt + n);
    VARL_free(pt);
    return b;
}

inline int decode_spki(EVP_PKEY** slot, const char* structure, const char*, int, const unsigned char** pp,
                       size_t* len) {
    const Bytes& pre = spki_prefix();
    if (std::strcmp(structure, "SubjectPublicKeyInfo") != 0 || *len != pre.size() + 65 ||
        std::memcmp(*pp, pre.data(), pre.size()) != 0)
        return 0;
    EC_KEY* ec = EC_KEY_create_by_curve_name(kNidP256);
    if (!EC_KEY_public_from_octets(ec, *pp + pre.size(), 65, nullptr)) {
        EC_KEY_release(ec);
        return 0;
    }
    ec_keys().push_back(ec);
    EVP_PKEY_release(*slot);
    *slot = wrap(ec);
    *pp += *len;
    *len = 0;
    return 1;
}

inline int encode_spki(const EVP_PKEY* pkey, int, const char* structure, unsigned char** out) {
    if (std::strcmp(structure, "SubjectPublicKeyInfo") != 0 || !pkey->pkey) return 0;
    Bytes b = spki_of(static_cast<const EC_KEY*>(pkey->pkey));
    *out = static_cast<unsigned char*>(VARL_memdup(b.data(), b.size()));
    return static_cast<int>(b.size());
}

inline Bytes sha256(const Bytes& data) {
    Bytes md(32);
    size_t n = 0;
    EXPECT_EQ(EVP_DigestQuick(nullptr, "SHA2-256", nullptr, data.data(), data.size(), md.data(), &n), 1);
    return md;
}

inline int sign_tbs(EVP_PKEY* pkey, unsigned char* sig, size_t* siglen, const unsigned char* tbs, size_t tbslen) {
    Bytes md = sha256(Bytes(tbs, tbs + tbslen));
    unsigned int n = 0;
    int r = ECDSA_sign_to_der(0, md.data(), 32, sig, &n, static_cast<EC_KEY*>(pkey->pkey));
    *siglen = n;
    return r;
}

inline int verify_tbs(EVP_PKEY* pkey, const unsigned char* sig, size_t siglen, const unsigned char* tbs,
                      size_t tbslen) {
    Bytes md = sha256(Bytes(tbs, tbs + tbslen));
    return ECDSA_verify(0, md.data(), 32, sig, static_cast<int>(siglen), static_cast<EC_KEY*>(pkey->pkey));
}

inline const VARL_TEST_KEY_PROVIDER kEcProvider = {decode_spki, encode_spki, nullptr};

// Installs the stand-ins for a test's length.
struct KeyScope {
    KeyScope() {
        varl_pkey_test_only_install_provider(&kEcProvider);
        varl_pkey_test_only_install_signer(&sign_tbs, &verify_tbs);
    }
    ~KeyScope() {
        varl_pkey_test_only_install_signer(nullptr, nullptr);
        varl_pkey_test_only_install_provider(nullptr);
        release_ec_keys();
    }
};

// A new P-256 log key (one reference for the caller).
inline EVP_PKEY* new_log_key() {
    EC_KEY* ec = EC_KEY_create_by_curve_name(kNidP256);
    EXPECT_EQ(EC_KEY_generate_key(ec), 1);
    ec_keys().push_back(ec);
    return wrap(ec);
}

inline Bytes sign(EVP_PKEY* key, const Bytes& data) {
    Bytes sig(80);
    size_t n = sig.size();
    EXPECT_EQ(sign_tbs(key, sig.data(), &n, data.data(), data.size()), 1);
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
