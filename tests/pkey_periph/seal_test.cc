// Envelopes: sealing a random cipher key to RSA keys (a provider key and a
// legacy one, the first key of the PKCS #1 v1.5 encryption examples) and
// opening it again, the context reused after each finish, and the error
// paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pkey_periph/periph_keys.h"
#include "support/hex.h"
#include "tests/rsa/rsa_test_util.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/rsa.h"

namespace {

using namespace periph_test;
using tamzel_test::Bytes;

// Seals messages to one or more RSA keys and opens them again with each private key. seal_to sizes
// the buffers, lets EVP_SealInit fill in the wrapped keys and the IV, and pushes two messages
// through run, which does one update and one finish in either direction. The opening side needs
// the wrapped key that matches its private key, the IV, and the messages in the order they were
// sealed. Later tests vary one of these inputs, or split the setup into two init calls.
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_dispose(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

struct CipherFree {
    void operator()(EVP_CIPHER* c) const { EVP_CIPHER_release(c); }
};
using Cipher = std::unique_ptr<EVP_CIPHER, CipherFree>;

Cipher cipher(const char* name) { return Cipher(EVP_CIPHER_obtain(nullptr, name, nullptr)); }

// Gives an empty handle when the example file yields no entries.
Pkey legacy_rsa_key() {
    const auto examples = rsa_test::load_pkcs1("pkcs1-v2.1/pkcs1v15crypt-vectors.txt");
    if (examples.empty()) return nullptr;
    // release gives up the smart pointer's ownership, because the attach call below hands the RSA
    // object over to the key.
    RSA* rsa = rsa_test::make_key(examples.front().key).release();
    EVP_PKEY* pk = EVP_PKEY_new();
    EXPECT_EQ(EVP_PKEY_attach_key(pk, 6 /* rsaEncryption */, rsa), 1);
    return Pkey(pk);
}

const std::string kMessage = "Envelopes carry a fresh key for every message.";

// Encrypts (or decrypts) all of in with ctx and its finish.
Bytes run(EVP_CIPHER_CTX* ctx, const Bytes& in, bool seal, int* finish_result = nullptr) {
    // The 32 spare bytes leave room for the padding block that the finish can add.
    Bytes out(in.size() + 32);
    int n = 0, m = 0;
    const int r1 = seal ? EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()))
                        : EVP_DecryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
    EXPECT_EQ(r1, 1);
    // The finish writes behind the n bytes that the update produced.
    const int r2 = seal ? EVP_SealFinish(ctx, out.data() + n, &m) : EVP_OpenFinish(ctx, out.data() + n, &m);
    // A caller that passes finish_result expects a possible failure and judges it; otherwise the
    // finish must succeed.
    if (finish_result != nullptr)
        *finish_result = r2;
    else
        EXPECT_EQ(r2, 1);
    // The count from a failed finish is ignored, so just the bytes from the update are returned.
    out.resize(static_cast<size_t>(n + (r2 == 1 ? m : 0)));
    return out;
}

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

struct Sealed {
    std::vector<Bytes> keys;
    Bytes iv;
    Bytes first, second;  // two messages under the same key
};

Sealed seal_to(const std::vector<EVP_PKEY*>& pubs, const char* name) {
    Sealed s;
    Cipher c = cipher(name);
    CipherCtx ctx(EVP_CIPHER_CTX_alloc());
    std::vector<unsigned char*> ek;
    std::vector<int> ekl(pubs.size(), 0);
    for (EVP_PKEY* p : pubs) {
        // Each buffer gets the largest size its key can produce. When s.keys grows, the inner
        // vectors move but keep their storage, so the pointers gathered in ek remain valid.
        s.keys.emplace_back(static_cast<size_t>(EVP_PKEY_query_size(p)));
        ek.push_back(s.keys.back().data());
    }
    s.iv.resize(static_cast<size_t>(EVP_CIPHER_iv_length_of(c.get())));
    // EVP_SealInit takes an array it could write to, while pubs is const, hence the copy.
    std::vector<EVP_PKEY*> keys = pubs;
    // Success is the number of keys, not 1.
    EXPECT_EQ(EVP_SealInit(ctx.get(), c.get(), ek.data(), ekl.data(), s.iv.data(), keys.data(),
                           static_cast<int>(keys.size())),
              static_cast<int>(keys.size()));
    // Cuts each buffer from its maximum to the length that was actually written.
    for (size_t i = 0; i < pubs.size(); i++) s.keys[i].resize(static_cast<size_t>(ekl[i]));
    s.first = run(ctx.get(), bytes(kMessage), true);
    // No new init comes before this message: it relies on the finish of the first one having made
    // the context ready again with the same key and IV.
    s.second = run(ctx.get(), bytes("again"), true);
    return s;
}

TEST(Seal, RoundTripsToEachKey) {
    Pkey a = rsa_key();
    Pkey b = legacy_rsa_key();
    ASSERT_TRUE(a && b);
    // One padded block mode and one stream mode, which gives no padding.
    for (const char* name : {"AES-128-CBC", "AES-256-CTR"}) {
        const Sealed s = seal_to({a.get(), b.get()}, name);
        // The wrapped key is as long as the modulus: 64 bytes for the 512-bit provider key, 128
        // for the legacy key.
        ASSERT_EQ(s.keys[0].size(), 64u) << name;
        ASSERT_EQ(s.keys[1].size(), 128u) << name;
        EXPECT_NE(tamzel_test::to_hex(s.first), tamzel_test::to_hex(bytes(kMessage)));
        Cipher c = cipher(name);
        for (size_t i = 0; i < 2; i++) {
            EVP_PKEY* priv = i == 0 ? a.get() : b.get();
            CipherCtx ctx(EVP_CIPHER_CTX_alloc());
            ASSERT_EQ(EVP_OpenInit(ctx.get(), c.get(), s.keys[i].data(), static_cast<int>(s.keys[i].size()),
                                   s.iv.data(), priv),
                      1)
                << name << " key " << i;
            EXPECT_EQ(run(ctx.get(), s.first, false), bytes(kMessage)) << name << " key " << i;
            // The finish left the context keyed for the next message.
            EXPECT_EQ(run(ctx.get(), s.second, false), bytes("again")) << name << " key " << i;
        }
    }
}

TEST(Seal, EverySealMakesAFreshKeyAndIv) {
    Pkey a = rsa_key();
    const Sealed s1 = seal_to({a.get()}, "AES-128-CBC");
    const Sealed s2 = seal_to({a.get()}, "AES-128-CBC");
    EXPECT_NE(s1.iv, s2.iv);
    // Both seals used the same text, key and cipher, so the ciphertexts can differ only through
    // the fresh cipher key and IV.
    EXPECT_NE(s1.first, s2.first);
}

TEST(Seal, TheWrongKeyOrADamagedEnvelopeFails) {
    Pkey a = rsa_key();
    Pkey b = legacy_rsa_key();
    const Sealed s = seal_to({a.get(), b.get()}, "AES-128-CBC");
    Cipher c = cipher("AES-128-CBC");
    CipherCtx ctx(EVP_CIPHER_CTX_alloc());
    ERR_empty_queue();
    // a's envelope under b, b's under a (too long for a's modulus).
    EXPECT_EQ(EVP_OpenInit(ctx.get(), c.get(), s.keys[0].data(), 64, s.iv.data(), b.get()), 0);
    EXPECT_EQ(EVP_OpenInit(ctx.get(), c.get(), s.keys[1].data(), 128, s.iv.data(), a.get()), 0);
    Bytes bad = s.keys[0];
    bad[10] ^= 0x40;
    EXPECT_EQ(EVP_OpenInit(ctx.get(), c.get(), bad.data(), 64, s.iv.data(), a.get()), 0);
    EXPECT_EQ(EVP_OpenInit(ctx.get(), c.get(), s.keys[0].data(), -1, s.iv.data(), a.get()), 0);
    EXPECT_NE(ERR_peek_newest_code(), 0u);
    ERR_empty_queue();
    // A wrong IV still opens; a damaged last block fails the CBC padding check.
    Bytes iv = s.iv;
    iv[0] ^= 1;
    // The IV plays no part in unwrapping the cipher key, and CBC uses it for the first block
    // alone.
    ASSERT_EQ(EVP_OpenInit(ctx.get(), c.get(), s.keys[0].data(), 64, iv.data(), a.get()), 1);
    Bytes tampered = s.first;
    // The 46-byte message is padded with two bytes of 0x02 to 48. Index 48 - 17 = 31 is the last
    // byte of the second block, which CBC XORs into the last plaintext byte: 0x02 ^ 0x5a = 0x58,
    // or 88, more than a 16-byte block can hold as padding.
    tampered[tampered.size() - 17] ^= 0x5a;
    // Starts at 1 so that a 0 afterwards has to come from the finish.
    int fin = 1;
    run(ctx.get(), tampered, false, &fin);
    EXPECT_EQ(fin, 0);
    ERR_empty_queue();
}

TEST(Seal, WithoutKeysOnlyTheCipherIsSet) {
    Cipher c = cipher("AES-128-CBC");
    CipherCtx ctx(EVP_CIPHER_CTX_alloc());
    unsigned char iv[16] = {0};
    EXPECT_EQ(EVP_SealInit(ctx.get(), c.get(), nullptr, nullptr, iv, nullptr, 0), 1);
    EXPECT_NE(EVP_CIPHER_CTX_cipher_of(ctx.get()), nullptr);
    EXPECT_EQ(EVP_CIPHER_CTX_direction_of(ctx.get()), 1);
    // The zeros are unchanged: without keys no IV is generated.
    EXPECT_EQ(tamzel_test::to_hex(iv, sizeof iv), std::string(32, '0'));
    CipherCtx octx(EVP_CIPHER_CTX_alloc());
    EXPECT_EQ(EVP_OpenInit(octx.get(), c.get(), nullptr, 0, nullptr, nullptr), 1);
    EXPECT_NE(EVP_CIPHER_CTX_cipher_of(octx.get()), nullptr);
    EXPECT_EQ(EVP_CIPHER_CTX_direction_of(octx.get()), 0);
}

TEST(Seal, TheCipherSetEarlierServesWhenNoneIsGiven) {
    Pkey a = rsa_key();
    Cipher c = cipher("AES-128-CBC");
    CipherCtx ctx(EVP_CIPHER_CTX_alloc());
    unsigned char iv[16];
    ASSERT_EQ(EVP_SealInit(ctx.get(), c.get(), nullptr, nullptr, iv, nullptr, 0), 1);
    // 64 bytes are enough because the key has a 512-bit modulus.
    unsigned char ek[64];
    unsigned char* eks[] = {ek};
    int ekl = 0;
    EVP_PKEY* keys[] = {a.get()};
    // The null cipher keeps the one set by the first call, and this second call generates the
    // cipher key and the IV.
    ASSERT_EQ(EVP_SealInit(ctx.get(), nullptr, eks, &ekl, iv, keys, 1), 1);
    const Bytes sealed = run(ctx.get(), bytes(kMessage), true);
    CipherCtx octx(EVP_CIPHER_CTX_alloc());
    ASSERT_EQ(EVP_OpenInit(octx.get(), c.get(), nullptr, 0, nullptr, nullptr), 1);
    // Opening follows the same two steps: the cipher first, then the wrapped key, IV and private
    // key.
    ASSERT_EQ(EVP_OpenInit(octx.get(), nullptr, ek, ekl, iv, a.get()), 1);
    EXPECT_EQ(run(octx.get(), sealed, false), bytes(kMessage));
}

TEST(Seal, AKeyThatCannotEncryptEndsTheLoop) {
    Pkey a = rsa_key();
    Pkey x = x25519_key(false);
    Cipher c = cipher("AES-128-CBC");
    CipherCtx ctx(EVP_CIPHER_CTX_alloc());
    unsigned char iv[16];
    std::vector<unsigned char> e0(64, 0), e1(64, 0), e2(64, 0);
    unsigned char* eks[] = {e0.data(), e1.data(), e2.data()};
    int ekl[3] = {0, 0, 0};
    // The X25519 key stands between two uses of a good key, so the result shows where the loop
    // stopped.
    EVP_PKEY* keys[] = {a.get(), x.get(), a.get()};
    ERR_empty_queue();
    // The result is 0, not the number of keys written before the failure.
    EXPECT_EQ(EVP_SealInit(ctx.get(), c.get(), eks, ekl, iv, keys, 3), 0);
    // The key before the failing one was written; the one after was not.
    EXPECT_EQ(ekl[0], 64);
    EXPECT_EQ(ekl[2], 0);
    EXPECT_EQ(e2, std::vector<unsigned char>(64, 0));
    EXPECT_NE(ERR_peek_newest_code(), 0u);
    ERR_empty_queue();
    // Opening with a key that cannot decrypt fails too.
    Pkey xp = x25519_key(true);
    // e0 holds a complete wrapped key for the RSA key, so the failure comes from the type of the
    // private key.
    EXPECT_EQ(EVP_OpenInit(ctx.get(), c.get(), e0.data(), 64, iv, xp.get()), 0);
    ERR_empty_queue();
}

}  // namespace
