// TLS1-PRF, HKDF and SCRYPT as key exchanges: contexts made by name (an
// empty pseudo key), parameters at init, derivation into the caller's
// buffer. RFC 5869 A.1, RFC 7914 section 12, and a TLS 1.2 PRF value
// computed with an independent P_SHA256.
#include <cstring>

#include "kex/kex_util.h"

namespace {

using namespace kex_test;
using tamzel_test::to_hex;

// Takes a non-const lvalue, so a temporary cannot be passed: the parameter is built from b's own
// data pointer.
VARL_PARAM oct(const char* k, Bytes& b) { return VARL_PARAM_make_octet_string(k, b.data(), b.size()); }
// No length is given (0), so v has to be NUL-terminated for its end to be found.
VARL_PARAM utf8(const char* k, const char* v) { return VARL_PARAM_make_utf8_string(k, const_cast<char*>(v), 0); }

// Derives `len` bytes (0: the length the exchange reports) with `params`.
Derived kdf_derive(const char* name, const VARL_PARAM* params, size_t len) {
    Derived d;
    Ctx c(EVP_PKEY_CTX_create_for_name(nullptr, name, nullptr));
    // Each step stores its result in rc before testing it, so a failure returns that step's own
    // code with an empty secret.
    if ((d.rc = EVP_PKEY_derive_init_ex(c.get(), params)) != 1) return d;
    size_t n = 0;
    if ((d.rc = EVP_PKEY_derive(c.get(), nullptr, &n)) != 1) return d;
    // A nonzero len replaces the reported size both as the buffer's size and as the capacity
    // passed in n, which lets a test ask for too little room as well as for a chosen output
    // length.
    if (len != 0) n = len;
    d.secret.resize(n);
    d.rc = EVP_PKEY_derive(c.get(), d.secret.data(), &n);
    // On failure the zero-filled buffer is dropped, so it cannot be mistaken for derived bytes.
    d.secret.resize(d.rc == 1 ? n : 0);
    return d;
}

TEST(KdfExchange, HkdfRfc5869A1) {
    Bytes ikm(22, 0x0b), salt = hex("000102030405060708090a0b0c"), info = hex("f0f1f2f3f4f5f6f7f8f9");
    VARL_PARAM p[] = {utf8("digest", "SHA256"), oct("key", ikm), oct("salt", salt), oct("info", info),
                      VARL_PARAM_make_terminator()};
    // 42 bytes need two SHA-256 expand blocks: all 32 of the first and 10 of the second, so block
    // chaining and truncation are both exercised.
    Derived d = kdf_derive("HKDF", p, 42);
    ASSERT_EQ(d.rc, 1);
    EXPECT_EQ(to_hex(d.secret),
              "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    // Extract only: the length is fixed at the digest's, and a shorter
    // buffer is refused.
    VARL_PARAM x[] = {utf8("mode", "EXTRACT_ONLY"), utf8("digest", "SHA256"), oct("key", ikm), oct("salt", salt),
                      VARL_PARAM_make_terminator()};
    Derived prk = kdf_derive("HKDF", x, 0);
    ASSERT_EQ(prk.rc, 1);
    EXPECT_EQ(to_hex(prk.secret), "0778c1f26e937a3776c8a9906732ed0e5d02f44e925e491646dd314fcf5d36a6");
    // One byte less than the 32 derived above. The same parameters just passed init and the length
    // query, so the 0 comes from the final derive.
    EXPECT_EQ(kdf_derive("HKDF", x, 31).rc, 0);
    ERR_empty_queue();
}

TEST(KdfExchange, ScryptRfc7914) {
    Bytes pass = {'p', 'a', 's', 's', 'w', 'o', 'r', 'd'}, salt = {'N', 'a', 'C', 'l'};
    uint64_t n = 1024;
    unsigned int r = 8, par = 16;
    VARL_PARAM p[] = {oct("pass", pass), oct("salt", salt), VARL_PARAM_make_uint64("n", &n),
                      VARL_PARAM_make_uint("r", &r), VARL_PARAM_make_uint("p", &par), VARL_PARAM_make_terminator()};
    Derived d = kdf_derive("SCRYPT", p, 64);
    ASSERT_EQ(d.rc, 1);
    EXPECT_EQ(to_hex(d.secret),
              "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b3731622eaf30d92e22a3886ff109279d9830dac727afb9"
              "4a83ee6d8360cbdfa2cc0640");
}

// P_SHA256(secret, label || seed) of RFC 5246 5, written out here.
TEST(KdfExchange, Tls1Prf) {
    Bytes secret(48, 0x42), seed = {'m', 'a', 's', 't', 'e', 'r', ' ', 's', 'e', 'c', 'r', 'e', 't'};
    // The exchange takes label and seed already joined: 13 label bytes plus 64 make 77.
    seed.insert(seed.end(), 64, 0x5a);
    VARL_PARAM p[] = {utf8("digest", "SHA256"), oct("secret", secret), oct("seed", seed),
                      VARL_PARAM_make_terminator()};
    Derived d = kdf_derive("TLS1-PRF", p, 48);
    ASSERT_EQ(d.rc, 1);
    // HMAC-SHA256 built from plain digests. The key must not exceed the 64-byte block, since
    // resize would cut a longer one; the 48-byte secret gets 16 zero bytes.
    auto hmac = [](const Bytes& key, const Bytes& data) {
        Bytes k = key;
        k.resize(64, 0);
        Bytes in(k), out(k);
        for (auto& b : in) b ^= 0x36;
        for (auto& b : out) b ^= 0x5c;
        in.insert(in.end(), data.begin(), data.end());
        unsigned char h[32];
        size_t hl = sizeof h;
        EXPECT_EQ(EVP_DigestQuick(nullptr, "SHA256", nullptr, in.data(), in.size(), h, &hl), 1);
        // The inner hash must be appended before the next digest overwrites h.
        out.insert(out.end(), h, h + 32);
        EXPECT_EQ(EVP_DigestQuick(nullptr, "SHA256", nullptr, out.data(), out.size(), h, &hl), 1);
        return Bytes(h, h + 32);
    };
    Bytes expect, a = seed;
    // Each round adds 32 bytes, so two rounds give 64, cut to 48 below.
    while (expect.size() < 48) {
        // The chain runs over a alone: A(0) is the seed and A(i) = HMAC(secret, A(i-1)). Output
        // blocks never feed back into it.
        a = hmac(secret, a);
        Bytes in = a;
        in.insert(in.end(), seed.begin(), seed.end());
        Bytes block = hmac(secret, in);
        expect.insert(expect.end(), block.begin(), block.end());
    }
    expect.resize(48);
    EXPECT_EQ(d.secret, expect);
}

// Parameters may also come after init; the exchange has no peer.
TEST(KdfExchange, ParamsAfterInitAndNoPeer) {
    Bytes ikm(22, 0x0b), salt = hex("000102030405060708090a0b0c"), info = hex("f0f1f2f3f4f5f6f7f8f9");
    Ctx c(EVP_PKEY_CTX_create_for_name(nullptr, "HKDF", nullptr));
    ASSERT_EQ(EVP_PKEY_derive_start(c.get()), 1);
    VARL_PARAM p[] = {utf8("digest", "SHA256"), oct("key", ikm), oct("salt", salt), oct("info", info),
                      VARL_PARAM_make_terminator()};
    ASSERT_EQ(EVP_PKEY_CTX_apply_params(c.get(), p), 1);
    EXPECT_NE(VARL_PARAM_find_const(EVP_PKEY_CTX_applicable_params(c.get()), "salt"), nullptr);
    Bytes out(42);
    size_t n = out.size();
    ASSERT_EQ(EVP_PKEY_derive(c.get(), out.data(), &n), 1);
    // Same inputs and output as HkdfRfc5869A1, so both ways of passing parameters must agree.
    EXPECT_EQ(to_hex(out), "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    Bytes x(32, 0x0b);
    Pkey any(EVP_PKEY_make_raw_private_key_ex(nullptr, "X25519", nullptr, x.data(), x.size()));
    // The peer is a real key and its validation is off (0), so -2 reflects the exchange taking no
    // peer, not a bad key.
    EXPECT_EQ(EVP_PKEY_derive_set_peer_ex(c.get(), any.get(), 0), -2);
    ERR_empty_queue();
}

}  // namespace
