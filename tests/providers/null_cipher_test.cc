// The NULL cipher through the front end: a copy, with the TLS MAC split off
// records while decrypting.
#include <gtest/gtest.h>

#include "cipher_fixture.h"
#include "internal/call.h"

using namespace tamzel_test;

namespace {

using NullCipher = ProviderCiphers;

// Owns a NULL cipher and a context initialised for one direction with a given TLS MAC size. ok
// combines the results of the set-up, and the tests assert it before use.
struct Null {
    Null(VARL_LIBRARY_CONTEXT* libctx, bool enc, size_t macsize) {
        c = EVP_CIPHER_obtain(libctx, "NULL", nullptr);
        ctx = EVP_CIPHER_CTX_alloc();
        // Init ignores parameters: the MAC size is set afterwards.
        VARL_PARAM p[] = {VARL_PARAM_make_size("tls-mac-size", &macsize), VARL_PARAM_make_terminator()};
        // The && chain stops at the first failure, so the MAC size is only set on an initialised
        // context.
        ok = c && EVP_CipherInitParams(ctx, c, nullptr, nullptr, enc ? 1 : 0, p) && ProviderCiphers::set(ctx, p);
    }
    ~Null() {
        EVP_CIPHER_CTX_dispose(ctx);
        EVP_CIPHER_release(c);
    }
    std::string run(const Bytes& in) {
        // The spare byte keeps the output pointer non-null for an empty input.
        Bytes out(in.size() + 1);
        int n = 0;
        if (!EVP_CipherProcess(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()))) return "failed";
        return to_hex(out.data(), static_cast<size_t>(n));
    }
    std::string mac() {
        // The provider hands back a pointer and not a copy: m receives the address and return_size
        // the length.
        void* m = nullptr;
        VARL_PARAM p[] = {VARL_PARAM_make_octet_ref("tls-mac", &m, 0), VARL_PARAM_make_terminator()};
        if (!ProviderCiphers::get(ctx, p) || !m) return "none";
        return to_hex(static_cast<const uint8_t*>(m), p[0].return_size);
    }
    EVP_CIPHER* c = nullptr;
    EVP_CIPHER_CTX* ctx = nullptr;
    bool ok = false;
};

// Each byte equals its offset, so a slice shows where it was cut.
Bytes counting(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i);
    return b;
}

TEST_F(NullCipher, CopiesAndSplitsTheMac) {
    Null e(libctx_, true, 20), d(libctx_, false, 20);
    ASSERT_TRUE(e.ok && d.ok);
    const Bytes rec = counting(30);
    EXPECT_EQ(e.run(counting(10)), to_hex(counting(10)));
    EXPECT_EQ(e.run(counting(19)), to_hex(counting(19)));  // the MAC size matters only when decrypting
    // Of the 30 bytes the last 20 are the MAC, which leaves 10 of data. A 19-byte record cannot
    // hold the MAC and fails below.
    EXPECT_EQ(d.run(rec), to_hex(counting(10)));
    EXPECT_EQ(d.mac(), to_hex(Bytes(rec.begin() + 10, rec.end())));
    EXPECT_EQ(d.run(counting(19)), "failed");
    // Encrypting, then decrypting on the same context.
    ASSERT_TRUE(EVP_CipherInitFresh(e.ctx, nullptr, nullptr, nullptr, 0));
    // The MAC size of 20 set while encrypting is still in force after the change of direction.
    EXPECT_EQ(e.run(rec), to_hex(counting(10)));
    EVP_CIPHER* c = e.c;
    EXPECT_EQ(EVP_CIPHER_key_length_of(c), 0);
    EXPECT_EQ(EVP_CIPHER_iv_length_of(c), 0);
    EXPECT_EQ(EVP_CIPHER_block_size_of(c), 1);
    EXPECT_EQ(EVP_CIPHER_mode_of(c), 0u);
}

TEST_F(NullCipher, ADuplicateIsFresh) {
    Null d(libctx_, false, 20);
    ASSERT_TRUE(d.ok);
    EVP_CIPHER_CTX* copy = EVP_CIPHER_CTX_alloc();
    ASSERT_TRUE(EVP_CIPHER_CTX_copy(copy, d.ctx));
    const Bytes rec = counting(30);
    Bytes out(30);
    size_t n = 0;
    // Calls the update function from the cipher's table, without the front end in between.
    ASSERT_TRUE(tamzel::call(copy->cipher->fns.update, copy->algctx, out.data(), &n, out.size(), rec.data(),
                             rec.size()));
    EXPECT_EQ(n, 30u);  // MAC size 0 in the copy
    EVP_CIPHER_CTX_dispose(copy);
}

}  // namespace
