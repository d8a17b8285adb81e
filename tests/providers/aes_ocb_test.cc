// AES-OCB through the cipher front end: the RFC 7253 appendix A samples in
// one call and in pieces, the iterated test for every key and tag size, tag
// and nonce rules, and the room checks.
#include <gtest/gtest.h>

#include <string>

#include "cipher_fixture.h"
#include "internal/call.h"
#include "support/vectors.h"

using namespace tamzel_test;

namespace {

using OcbCipher = ProviderCiphers;

// One cipher and one context in a fixed direction. The tests check ok, then call start for each
// message, run for its AAD and data, and tag once run has finished when sealing. When opening,
// set_tag has to come before run, because the final inside run does the comparison.
struct Ocb {
    Ocb(VARL_LIBRARY_CONTEXT* libctx, const char* name, bool enc_, size_t taglen = 16) : enc(enc_) {
        c = EVP_CIPHER_obtain(libctx, name, nullptr);
        ctx = EVP_CIPHER_CTX_alloc();
        // Initialised without key or nonce, so that the tag and nonce lengths can be set on a live
        // context before either is loaded.
        ok = c && EVP_CipherInitFresh(ctx, c, nullptr, nullptr, enc ? 1 : 0);
        // A length of 16 is not passed on, so those cases run on the cipher's own default, which
        // TagAndNonceRules reads back as 16.
        if (ok && taglen != 16) ok = set_tag_length(taglen);
    }
    ~Ocb() {
        EVP_CIPHER_CTX_dispose(ctx);
        EVP_CIPHER_release(c);
    }
    bool set_tag_length(size_t n) {
        VARL_PARAM p[] = {VARL_PARAM_make_octet_string("tag", nullptr, n), VARL_PARAM_make_terminator()};
        return ProviderCiphers::set(ctx, p);
    }
    bool set_tag(const Bytes& t) {
        Bytes copy = t;
        VARL_PARAM p[] = {VARL_PARAM_make_octet_string("tag", copy.data(), copy.size()), VARL_PARAM_make_terminator()};
        return ProviderCiphers::set(ctx, p);
    }
    std::string tag(size_t n) {
        // Asks for at most 16 bytes, the size of t. The word "failed" is not hex, so it can never
        // equal an expected tag.
        unsigned char t[16];
        VARL_PARAM p[] = {VARL_PARAM_make_octet_string("tag", t, n), VARL_PARAM_make_terminator()};
        return ProviderCiphers::get(ctx, p) ? to_hex(t, n) : "failed";
    }
    bool start(const Bytes& key, const Bytes& nonce) {
        // The init call takes the nonce as a bare pointer, so its length has to be set first. The
        // -1 keeps the direction chosen in the constructor. A further start on the same context
        // begins a new message, even after a final.
        size_t ivlen = nonce.size();
        VARL_PARAM p[] = {VARL_PARAM_make_size("ivlen", &ivlen), VARL_PARAM_make_terminator()};
        return ProviderCiphers::set(ctx, p) && EVP_CipherInitFresh(ctx, nullptr, key.data(), nonce.data(), -1);
    }
    // AAD and data in pieces of step bytes (0: whole); the output, or "failed".
    std::string run(const Bytes& aad, const Bytes& in, size_t step = 0) {
        int n = 0;
        // One MiB stands for "whole": the longest input here, the iterated test's joined outputs,
        // is 22400 bytes.
        const size_t s = step ? step : 1u << 20;
        // A null output pointer marks the bytes as AAD. With empty AAD the loop makes no call at
        // all.
        for (size_t off = 0; off < aad.size(); off += s)
            if (!EVP_CipherProcess(ctx, nullptr, &n, aad.data() + off,
                                   static_cast<int>(std::min(s, aad.size() - off))))
                return "failed";
        // The spare bytes also give the final a real pointer to write to when the input is empty.
        Bytes out(in.size() + 32);
        size_t total = 0;
        for (size_t off = 0; off < in.size(); off += s) {
            if (!EVP_CipherProcess(ctx, out.data() + total, &n, in.data() + off,
                                   static_cast<int>(std::min(s, in.size() - off))))
                return "failed";
            // Advances by what came out, not by what went in: a piece that doesn't complete a
            // block yields 0 bytes, and a later one yields more than its own size.
            total += static_cast<size_t>(n);
        }
        // When opening, a tag mismatch shows up only here, after plaintext has already been
        // written to out; returning "failed" drops those bytes.
        if (!EVP_CipherFinish(ctx, out.data() + total, &n)) return "failed";
        total += static_cast<size_t>(n);
        return to_hex(out.data(), total);
    }
    EVP_CIPHER* c = nullptr;
    EVP_CIPHER_CTX* ctx = nullptr;
    bool enc;
    bool ok = false;
};

std::string upper_to_lower(std::string s) {
    // The inner cast matters because tolower is undefined for negative char values.
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

TEST_F(OcbCipher, Rfc7253Samples) {
    const auto cases = load_vectors("rfc7253/rfc7253.txt");
    // Without the count, an empty or shortened vector file would let the loop pass with little or
    // nothing checked.
    ASSERT_EQ(cases.size(), 16u);
    // The steps cover the whole message, single bytes, pieces that straddle block edges (5 and 17)
    // and exact blocks (16).
    for (const VectorCase& v : cases)
        for (size_t step : {size_t{0}, size_t{1}, size_t{5}, size_t{16}, size_t{17}}) {
            SCOPED_TRACE("line " + std::to_string(v.line) + " step " + std::to_string(step));
            const Bytes key = v.bytes("Key"), nonce = v.bytes("Nonce"), aad = v.bytes("AAD"),
                        pt = v.bytes("Plaintext");
            const std::string want = upper_to_lower(v.str("Ciphertext"));
            // The Ciphertext field holds body and tag together in hex. With 64 digits and 16 bytes
            // of plaintext, 64 / 2 - 16 gives a 16-byte tag.
            const size_t taglen = want.size() / 2 - pt.size();
            Ocb e(libctx_, "AES-128-OCB", true, taglen);
            ASSERT_TRUE(e.ok);
            ASSERT_TRUE(e.start(key, nonce));
            const std::string body = e.run(aad, pt, step);
            EXPECT_EQ(body + e.tag(taglen), want);
            Ocb d(libctx_, "AES-128-OCB", false, taglen);
            ASSERT_TRUE(d.ok);
            ASSERT_TRUE(d.start(key, nonce));
            const Bytes ct = hex(want);
            ASSERT_TRUE(d.set_tag(Bytes(ct.end() - static_cast<long>(taglen), ct.end())));
            EXPECT_EQ(d.run(aad, Bytes(ct.begin(), ct.end() - static_cast<long>(taglen)), step), to_hex(pt));
        }
}

// Big-endian and padded with zeros on the left: 385 in 12 bytes is ten zero bytes, then 01 81. The
// bound of 8 on i keeps the shift below 64 bits.
Bytes num2str(uint64_t v, size_t bytes) {
    Bytes b(bytes);
    for (size_t i = 0; i < bytes && i < 8; ++i) b[bytes - 1 - i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
}

// RFC 7253 appendix A: 384 encryptions of zero strings, then one over them all.
TEST_F(OcbCipher, Rfc7253IteratedTest) {
    struct Case {
        const char* name;
        size_t keylen, taglen;
        const char* output;
    };
    const Case cases[] = {
        {"AES-128-OCB", 16, 16, "67e944d23256c5e0b6c61fa22fdf1ea2"},
        {"AES-192-OCB", 24, 16, "f673f2c3e7174aae7bae986ca9f29e17"},
        {"AES-256-OCB", 32, 16, "d90eb8e9c977c88b79dd793d7ffa161c"},
        {"AES-128-OCB", 16, 12, "77a3d8e73589158d25d01209"},
        {"AES-192-OCB", 24, 12, "05d56ead2752c86be6932c5e"},
        {"AES-256-OCB", 32, 12, "5458359ac23b0cba9e6330dd"},
        {"AES-128-OCB", 16, 8, "192c9b7bd90ba06a"},
        {"AES-192-OCB", 24, 8, "0066bc6e0ef34e24"},
        {"AES-256-OCB", 32, 8, "7d4ea5d445501cbe"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.name) + " tag " + std::to_string(k.taglen));
        Bytes key(k.keylen, 0);
        // The last key byte is the tag length in bits: 128, 96 or 64.
        key.back() = static_cast<uint8_t>(k.taglen * 8);
        Ocb e(libctx_, k.name, true, k.taglen);
        ASSERT_TRUE(e.ok);
        std::string c;
        // A failed ASSERT_TRUE leaves only the lambda, not the test, but it is still recorded as a
        // failure.
        auto once = [&](uint64_t n, const Bytes& a, const Bytes& p) {
            ASSERT_TRUE(e.start(key, num2str(n, 12)));
            c += e.run(a, p);
            c += e.tag(k.taglen);
        };
        // The nonces run from 1 to 384 (3 * 127 + 3) without a repeat, and 385 is left for the
        // closing call. At i = 0 all three messages are empty and add only their tags.
        for (uint64_t i = 0; i < 128; ++i) {
            const Bytes s(i, 0);
            once(3 * i + 1, s, s);
            once(3 * i + 2, {}, s);
            once(3 * i + 3, s, {});
        }
        ASSERT_TRUE(e.start(key, num2str(385, 12)));
        // The collected outputs go in as AAD with no data, so run returns an empty string and the
        // tag alone is the result.
        EXPECT_EQ(e.run(hex(c), {}), "");
        EXPECT_EQ(e.tag(k.taglen), k.output);
    }
}

TEST_F(OcbCipher, TagAndNonceRules) {
    Ocb e(libctx_, "AES-128-OCB", true);
    ASSERT_TRUE(e.ok);
    size_t taglen = 0, ivlen = 0;
    VARL_PARAM q[] = {VARL_PARAM_make_size("taglen", &taglen), VARL_PARAM_make_size("ivlen", &ivlen),
                      VARL_PARAM_make_terminator()};
    ASSERT_TRUE(ProviderCiphers::get(e.ctx, q));
    EXPECT_EQ(taglen, 16u);
    EXPECT_EQ(ivlen, 12u);
    // No key and no nonce: even an empty update fails.
    unsigned char out[64];
    size_t n = 0;
    EXPECT_FALSE(tamzel::call(e.ctx->cipher->fns.update, e.ctx->algctx, out, &n, sizeof out, out, size_t{0}));
    const Bytes key(16, 7);
    ASSERT_TRUE(EVP_CipherInitFresh(e.ctx, nullptr, key.data(), nullptr, 1));
    EXPECT_FALSE(tamzel::call(e.ctx->cipher->fns.update, e.ctx->algctx, out, &n, sizeof out, out, size_t{0}));
    const Bytes n15(15, 1), n16(16, 1);
    // 15 bytes is the longest nonce OCB takes, so this pair tests both sides of the limit.
    EXPECT_TRUE(tamzel::call(e.ctx->cipher->fns.einit, e.ctx->algctx, key.data(), key.size(), n15.data(), n15.size(),
                             static_cast<const VARL_PARAM*>(nullptr)));
    EXPECT_FALSE(tamzel::call(e.ctx->cipher->fns.einit, e.ctx->algctx, key.data(), key.size(), n16.data(),
                              n16.size(), static_cast<const VARL_PARAM*>(nullptr)));
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), 109);
    // Data of 5, 7 and 20 bytes: 0, 0 and 32 bytes out; the final writes nothing.
    ASSERT_TRUE(e.start(key, Bytes(12, 2)));
    const Bytes msg(32, 0x33);
    int m = 0;
    // Held bytes grow from 5 to 12, then 12 + 20 = 32 completes two blocks at once. Each call
    // reads from the start of msg, which is harmless as its bytes are all equal.
    ASSERT_TRUE(EVP_CipherProcess(e.ctx, out, &m, msg.data(), 5));
    EXPECT_EQ(m, 0);
    ASSERT_TRUE(EVP_CipherProcess(e.ctx, out, &m, msg.data(), 7));
    EXPECT_EQ(m, 0);
    ASSERT_TRUE(EVP_CipherProcess(e.ctx, out, &m, msg.data(), 20));
    EXPECT_EQ(m, 32);
    ASSERT_TRUE(EVP_CipherFinish(e.ctx, out + 32, &m));
    EXPECT_EQ(m, 0);
    EXPECT_NE(e.tag(16), "failed");
    // The length asked for must equal the configured 16; a shorter read is refused, not truncated.
    EXPECT_EQ(e.tag(12), "failed");
    // After the final everything fails until a new nonce.
    EXPECT_FALSE(EVP_CipherProcess(e.ctx, out, &m, msg.data(), 5));

    Ocb d(libctx_, "AES-128-OCB", false);
    ASSERT_TRUE(d.ok);
    EXPECT_FALSE(d.set_tag(Bytes(12, 0)));  // length 16 expected
    ASSERT_TRUE(d.set_tag_length(12));
    EXPECT_TRUE(d.set_tag(Bytes(12, 0)));
    // A tag can't be read back from an opening context, even one just set.
    EXPECT_EQ(d.tag(12), "failed");
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), 118);
    // A wrong tag fails the final without an error record.
    ASSERT_TRUE(d.start(key, Bytes(12, 2)));
    // Emptied first, so that a record found afterwards could only come from run.
    ERR_empty_queue();
    EXPECT_EQ(d.run({}, msg), "failed");
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    // A tag length of 0 cannot load a nonce.
    Ocb z(libctx_, "AES-128-OCB", true);
    ASSERT_TRUE(z.set_tag_length(0));
    // start still succeeds with this length; the refusal appears at the first update.
    ASSERT_TRUE(z.start(key, Bytes(12, 2)));
    EXPECT_FALSE(EVP_CipherProcess(z.ctx, out, &m, msg.data(), 5));
}

// The final's pending block must fit the room it is given.
TEST_F(OcbCipher, FinalChecksItsRoom) {
    Ocb e(libctx_, "AES-128-OCB", true);
    const Bytes key(16, 7), msg(21, 0x44);
    ASSERT_TRUE(e.start(key, Bytes(12, 2)));
    unsigned char out[48];
    size_t n = 0;
    // Of 21 bytes, one block of 16 comes out and 5 stay pending, so the final needs room for
    // exactly 5.
    ASSERT_TRUE(tamzel::call(e.ctx->cipher->fns.update, e.ctx->algctx, out, &n, sizeof out, msg.data(), msg.size()));
    EXPECT_EQ(n, 16u);
    EXPECT_FALSE(tamzel::call(e.ctx->cipher->fns.final, e.ctx->algctx, out + 16, &n, size_t{4}));
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), 106);
    // The refused call with room for 4 kept the pending bytes, so the same final can be repeated
    // with enough room.
    EXPECT_TRUE(tamzel::call(e.ctx->cipher->fns.final, e.ctx->algctx, out + 16, &n, size_t{5}));
    EXPECT_EQ(n, 5u);
    // The update's room: a whole block needs 16 bytes.
    ASSERT_TRUE(e.start(key, Bytes(12, 3)));
    EXPECT_FALSE(tamzel::call(e.ctx->cipher->fns.update, e.ctx->algctx, out, &n, size_t{15}, msg.data(), size_t{16}));
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), 106);
}

TEST_F(OcbCipher, CopyCarriesTheMessage) {
    const auto cases = load_vectors("rfc7253/rfc7253.txt");
    const VectorCase& v = cases[4];  // 16 bytes each of AAD and data
    Ocb e(libctx_, "AES-128-OCB", true);
    ASSERT_TRUE(e.start(v.bytes("Key"), v.bytes("Nonce")));
    const Bytes aad = v.bytes("AAD"), pt = v.bytes("Plaintext");
    int n = 0;
    ASSERT_TRUE(EVP_CipherProcess(e.ctx, nullptr, &n, aad.data(), 16));
    // An update of zero bytes must succeed and leave the AAD state as it was.
    ASSERT_TRUE(EVP_CipherProcess(e.ctx, nullptr, &n, pt.data(), 0));
    EVP_CIPHER_CTX* copy = EVP_CIPHER_CTX_alloc();
    // Copied after the AAD but before the data. The expected tag covers both, so it matches only
    // if the copy took over the key, the nonce and the AAD processed so far.
    ASSERT_TRUE(EVP_CIPHER_CTX_copy(copy, e.ctx));
    unsigned char out[32];
    ASSERT_TRUE(EVP_CipherProcess(copy, out, &n, pt.data(), 16));
    ASSERT_TRUE(EVP_CipherFinish(copy, out + 16, &n));
    unsigned char tag[16];
    VARL_PARAM p[] = {VARL_PARAM_make_octet_string("tag", tag, 16), VARL_PARAM_make_terminator()};
    ASSERT_TRUE(ProviderCiphers::get(copy, p));
    EXPECT_EQ(to_hex(out, 16) + to_hex(tag, 16), upper_to_lower(v.str("Ciphertext")));
    EVP_CIPHER_CTX_dispose(copy);
}

}  // namespace
