// Raw and encoded key bytes and the group name of generation contexts.
#include <cstring>

#include "kex/kex_util.h"

namespace {

using namespace kex_test;
using tamzel_test::to_hex;

constexpr int kLibEvp = 6;

Bytes encoded(EVP_PKEY* k) {
    unsigned char* p = nullptr;
    const size_t n = EVP_PKEY_get_encoded_pubkey(k, &p);
    Bytes out(p, p + n);
    CRYPTO_mem_release(p, __FILE__, __LINE__);
    return out;
}

Pkey generate(const char* type, const char* group) {
    Ctx g(EVP_PKEY_CTX_create_for_name(nullptr, type, nullptr));
    EXPECT_EQ(EVP_PKEY_keygen_start(g.get()), 1);
    if (group != nullptr) {
        EXPECT_EQ(EVP_PKEY_CTX_set_group_name(g.get(), group), 1) << group;
    }
    EVP_PKEY* k = nullptr;
    EXPECT_EQ(EVP_PKEY_generate(g.get(), &k), 1) << type;
    return Pkey(k);
}

TEST(GroupName, SetAndGetOnGenerationContexts) {
    Ctx g(EVP_PKEY_CTX_create_for_name(nullptr, "EC", nullptr));
    char name[32] = {0};
    EXPECT_EQ(EVP_PKEY_CTX_set_group_name(g.get(), "P-384"), -2);  // not generating yet
    EXPECT_EQ(EVP_PKEY_CTX_get_group_name(g.get(), name, sizeof name), -2);
    EXPECT_EQ(newest_error(), (std::pair<int, int>{kLibEvp, 147}));
    ASSERT_EQ(EVP_PKEY_keygen_start(g.get()), 1);
    EXPECT_EQ(EVP_PKEY_CTX_set_group_name(g.get(), nullptr), -1);
    ASSERT_EQ(EVP_PKEY_CTX_set_group_name(g.get(), "secp384r1"), 1);
    EVP_PKEY* k = nullptr;
    ASSERT_EQ(EVP_PKEY_generate(g.get(), &k), 1);
    Pkey key(k);
    EXPECT_EQ(EVP_PKEY_query_bits(key.get()), 384);
    EXPECT_EQ(EVP_PKEY_CTX_set_group_name(nullptr, "P-256"), -2);
    ERR_empty_queue();
}

// A key of the group takes the other side's encoded public key; both
// agree (uncompressed points, X25519 u-coordinates, DH values at p's length).
TEST(EncodedPublicKey, RoundTripsThroughParameterKeys) {
    struct Case {
        const char* type;
        const char* group;
        size_t len;
    };
    for (const Case& c : {Case{"EC", "prime256v1", 65}, Case{"X25519", nullptr, 32}, Case{"DH", "ffdhe2048", 256}}) {
        Pkey a = generate(c.type, c.group), b = generate(c.type, c.group);
        ASSERT_TRUE(a && b) << c.type;
        const Bytes pub = encoded(b.get());
        ASSERT_EQ(pub.size(), c.len) << c.type;
        // A fresh key of the same group holds only b's public value.
        Pkey peer = generate(c.type, c.group);
        ASSERT_EQ(EVP_PKEY_set_encoded_pubkey(peer.get(), pub.data(), pub.size()), 1) << c.type;
        EXPECT_EQ(encoded(peer.get()), pub) << c.type;
        EXPECT_EQ(derive(a.get(), peer.get()).secret, derive(a.get(), b.get()).secret) << c.type;
    }
    EXPECT_EQ(EVP_PKEY_set_encoded_pubkey(nullptr, nullptr, 0), 0);
    unsigned char* p = nullptr;
    EXPECT_EQ(EVP_PKEY_get_encoded_pubkey(nullptr, &p), 0u);
}

TEST(RawKeys, GettersAndMakers) {
    Bytes priv(32, 0x42);
    Pkey k(EVP_PKEY_make_raw_private_key(1034, nullptr, priv.data(), priv.size()));  // X25519 by id
    ASSERT_NE(k, nullptr);
    size_t n = 0;
    ASSERT_EQ(EVP_PKEY_get_raw_private_key(k.get(), nullptr, &n), 1);
    EXPECT_EQ(n, 32u);
    Bytes back(40, 0);
    n = back.size();
    ASSERT_EQ(EVP_PKEY_get_raw_private_key(k.get(), back.data(), &n), 1);
    EXPECT_EQ(n, 32u);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 32), priv);
    // A public-only key has no private part.
    Bytes pub(32);
    n = pub.size();
    ASSERT_EQ(EVP_PKEY_get_raw_public_key(k.get(), pub.data(), &n), 1);
    Pkey p(EVP_PKEY_make_raw_public_key(1034, nullptr, pub.data(), pub.size()));
    ASSERT_NE(p, nullptr);
    n = 32;
    EXPECT_EQ(EVP_PKEY_get_raw_private_key(p.get(), back.data(), &n), 0);
    ERR_empty_queue();
    // Wrong lengths and types without raw keys are refused.
    EXPECT_EQ(EVP_PKEY_make_raw_private_key_ex(nullptr, "X25519", nullptr, priv.data(), 31), nullptr);
    ERR_empty_queue();
    EXPECT_EQ(EVP_PKEY_make_raw_private_key_ex(nullptr, "RSA", nullptr, priv.data(), priv.size()), nullptr);
    ERR_empty_queue();
    // An HMAC key, as the TLS record layer makes it.
    Pkey mac(EVP_PKEY_make_raw_private_key_ex(nullptr, "HMAC", nullptr, priv.data(), 20));
    ASSERT_NE(mac, nullptr);
    n = 0;
    ASSERT_EQ(EVP_PKEY_get_raw_private_key(mac.get(), nullptr, &n), 1);
    EXPECT_EQ(n, 20u);
}

}  // namespace
