// Cipher contexts over application-made methods (the legacy path): block
// buffering and PKCS#7 padding done by the front end, the held-back block,
// overlap and wrap-mode refusals, direction changes and copies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "internal/err.h"
#include "support/hex.h"
#include "varnel/err.h"
#include "varnel/evp.h"

namespace {

using tamzel_test::Bytes;
using tamzel_test::to_hex;

// A toy 16-byte block "cipher": XOR with the key byte kept in method data.
int toy_init(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char*, int) {
    *static_cast<unsigned char*>(EVP_CIPHER_CTX_method_data_of(ctx)) = key[0];
    // The key byte is stored the same way whatever the direction and the IV is ignored, because
    // XOR undoes itself and toy_cipher serves both ways.
    return 1;
}
int toy_cipher(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    const unsigned char k = *static_cast<unsigned char*>(EVP_CIPHER_CTX_method_data_of(ctx));
    for (size_t i = 0; i < len; i++) out[i] = static_cast<unsigned char>(in[i] ^ k);
    return 1;
}

// Owns the method that the contexts point at. Every test disposes of its contexts before the Toy
// goes out of scope, so the method outlives them.
struct Toy {
    EVP_CIPHER* c;
    explicit Toy(unsigned long mode = 1) : c(EVP_CIPHER_app_new(0, 16, 16)) {
        EVP_CIPHER_app_set_flags(c, mode);
        // One byte is all the state there is: toy_init writes it and toy_cipher reads it. A toy
        // that kept more would need a larger size here.
        EVP_CIPHER_app_set_data_size(c, 1);
        EVP_CIPHER_app_set_init(c, toy_init);
        EVP_CIPHER_app_set_do_cipher(c, toy_cipher);
    }
    ~Toy() { EVP_CIPHER_app_free(c); }
};

// Only the first byte matters, since toy_init reads key[0] alone; the bad-padding test repeats
// 0x5a by hand and must change with it.
const unsigned char kKey[16] = {0x5a};

// Returns the output of the update and the finish as one hex string. The 32 spare bytes leave room
// for bytes the context already buffered and for the padding block.
std::string run(EVP_CIPHER_CTX* ctx, const Bytes& in) {
    Bytes out(in.size() + 32);
    int n = 0, m = 0;
    if (!EVP_CipherProcess(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()))) return "failed";
    if (!EVP_CipherFinish(ctx, out.data() + n, &m)) return "failed";
    return to_hex(out.data(), static_cast<size_t>(n + m));
}

Bytes message(size_t n) {
    Bytes m(n);
    for (size_t i = 0; i < n; i++) m[i] = static_cast<uint8_t>(i + 1);
    return m;
}

TEST(CipherLegacy, PaddingRoundTripsAndBadPadding) {
    Toy toy;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    for (size_t len = 0; len <= 40; len++) {
        ASSERT_TRUE(EVP_EncryptInitFresh(ctx, toy.c, kKey, nullptr));
        Bytes ct = tamzel_test::hex(run(ctx, message(len)));
        // Padding is always added, so a whole number of blocks grows by one more: length 15 gives
        // 16 bytes, 16 gives 32 and 40 gives 48.
        ASSERT_EQ(ct.size(), (len / 16 + 1) * 16) << len;
        ASSERT_TRUE(EVP_DecryptInitFresh(ctx, toy.c, kKey, nullptr));
        EXPECT_EQ(run(ctx, ct), to_hex(message(len))) << len;
    }
    // Last plaintext bytes ... 03 02 03: the padding check fails at the finish.
    const char* bad[] = {"0102030405060708090a0b0c0d030203", "0102030405060708090a0b0c0d0e0f00",
                         "0102030405060708090a0b0c0d0e0f11"};
    // The other two strings end in 00, a padding length of zero, and in 11, which is 17 and longer
    // than the block.
    for (const char* b : bad) {
        Bytes ct = tamzel_test::hex(b);
        // Encrypts by hand without padding, so that decryption yields exactly the bytes of b.
        for (auto& x : ct) x ^= 0x5a;
        ASSERT_TRUE(EVP_DecryptInitFresh(ctx, toy.c, kKey, nullptr));
        // Emptied so that the newest code can only come from the run below.
        ERR_empty_queue();
        EXPECT_EQ(run(ctx, ct), "failed") << b;
        EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_EVP, 100)) << b;
    }
    EVP_CIPHER_CTX_dispose(ctx);
}

TEST(CipherLegacy, HeldBackBlockRefusesInPlaceDecryption) {
    Toy toy;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    Bytes buf = message(32);
    int n = 0;
    ASSERT_TRUE(EVP_DecryptInitFresh(ctx, toy.c, kKey, nullptr));
    ASSERT_TRUE(EVP_DecryptUpdate(ctx, buf.data(), &n, buf.data(), 16));
    // The only block so far might be the padding block, so it is held back and nothing comes out
    // yet.
    EXPECT_EQ(n, 0);
    ERR_empty_queue();
    // The held block now has to be written first, at buf, where the unread input of this call
    // lies.
    EXPECT_FALSE(EVP_DecryptUpdate(ctx, buf.data(), &n, buf.data(), 16));
    EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_EVP, 162));
    ASSERT_TRUE(EVP_EncryptInitFresh(ctx, toy.c, kKey, nullptr));
    // Encryption has no block to hold back, so whole blocks may be written over their own input.
    EXPECT_TRUE(EVP_EncryptUpdate(ctx, buf.data(), &n, buf.data(), 16));
    EXPECT_TRUE(EVP_EncryptUpdate(ctx, buf.data(), &n, buf.data(), 16));
    // The wrong direction is refused outright.
    EXPECT_FALSE(EVP_DecryptUpdate(ctx, buf.data(), &n, buf.data(), 16));
    EVP_CIPHER_CTX_dispose(ctx);
}

TEST(CipherLegacy, WrapModeNeedsTheContextFlagAndDirectionNeedsTheKey) {
    Toy wrap(0x10002);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    ERR_empty_queue();
    EXPECT_FALSE(EVP_EncryptInitFresh(ctx, wrap.c, kKey, nullptr));
    EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_EVP, 170));

    Toy ecb;
    ASSERT_TRUE(EVP_EncryptInitFresh(ctx, ecb.c, kKey, nullptr));
    // Turning an encrypting context to decryption without a key is refused; the same call with the
    // key succeeds, and -1 keeps the current direction and so needs no key.
    EXPECT_FALSE(EVP_CipherInitFresh(ctx, nullptr, nullptr, nullptr, 0));
    EXPECT_TRUE(EVP_CipherInitFresh(ctx, nullptr, kKey, nullptr, 0));
    EXPECT_TRUE(EVP_CipherInitFresh(ctx, nullptr, nullptr, nullptr, -1));
    EVP_CIPHER_CTX_dispose(ctx);
}

TEST(CipherLegacy, CopyOwnsItsMethodData) {
    Toy toy;
    EVP_CIPHER_CTX* a = EVP_CIPHER_CTX_alloc();
    EVP_CIPHER_CTX* b = EVP_CIPHER_CTX_alloc();
    ASSERT_TRUE(EVP_EncryptInitFresh(a, toy.c, kKey, nullptr));
    Bytes half = message(10);
    Bytes out(64);
    int n = 0;
    // Ten bytes stay in the buffer, so the copy is taken in the middle of a block.
    ASSERT_TRUE(EVP_EncryptUpdate(a, out.data(), &n, half.data(), 10));
    ASSERT_TRUE(EVP_CIPHER_CTX_copy(b, a));
    EXPECT_NE(EVP_CIPHER_CTX_method_data_of(a), EVP_CIPHER_CTX_method_data_of(b));
    // Seven more bytes make 17, one full block and one padded block. The results agree only if
    // both the buffered bytes and the key byte were copied.
    EXPECT_EQ(run(a, message(7)), run(b, message(7)));
    EVP_CIPHER_CTX_dispose(a);
    EVP_CIPHER_CTX_dispose(b);
    EVP_CIPHER_CTX* empty = EVP_CIPHER_CTX_alloc();
    EVP_CIPHER_CTX* dst = EVP_CIPHER_CTX_alloc();
    // A context that was never given a cipher cannot be a source.
    EXPECT_FALSE(EVP_CIPHER_CTX_copy(dst, empty));
    EVP_CIPHER_CTX_dispose(empty);
    EVP_CIPHER_CTX_dispose(dst);
}

}  // namespace
