// The constant-time MAC of CBC-padded records equals plain HMAC (and the
// SSLv3 MAC) for every data length the padding allows, runs the same number
// of blocks for each, and the HMAC provider's TLS record mode uses it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "internal/ssl_record_mac.h"
#include "support/hex.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/hmac.h"
#include "varnel/mac.h"
#include "varnel/params.h"

namespace {

using tamzel_test::Bytes;
using tamzel_test::to_hex;

// A digest name with its output size in bytes, which is also the size of the MAC in the record.
struct Digest {
    const char* name;
    size_t mac;
};
// SHA2-384 and SHA2-512 work on 128-byte blocks and the others on 64, so both block sizes go
// through the tests below.
const Digest kDigests[] = {{"MD5", 16},      {"SHA1", 20},     {"SHA2-224", 28},
                           {"SHA2-256", 32}, {"SHA2-384", 48}, {"SHA2-512", 64}};

// Byte i is seed + 7 * i modulo 256: seed 0x17 gives 17, 1E, 25 in hex. As 7 is odd, 256 bytes in
// a row are all different, so reading from a wrong offset changes the MAC.
Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

// The reference value: ordinary HMAC over the header followed by just the len data bytes, without
// padding or MAC.
Bytes plain_hmac(const EVP_MD* md, const Bytes& key, const Bytes& header, const unsigned char* data, size_t len) {
    HMAC_STATE* s = HMAC_STATE_alloc();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    static const unsigned char kEmpty[1] = {0};  // an empty key is still a key
    EXPECT_EQ(HMAC_begin(s, key.empty() ? kEmpty : key.data(), static_cast<int>(key.size()), md, nullptr), 1);
    EXPECT_EQ(HMAC_feed(s, header.data(), header.size()), 1);
    EXPECT_EQ(HMAC_feed(s, data, len), 1);
    EXPECT_EQ(HMAC_finish(s, out, &n), 1);
    HMAC_STATE_dispose(s);
    return Bytes(out, out + n);
}

// SSLv3: H(secret || pad2 || H(secret || pad1 || header11 || data)).
Bytes ssl3_mac(const EVP_MD* md, const Bytes& secret, size_t padlen, const Bytes& head11, const unsigned char* data,
               size_t len) {
    Bytes inner(secret);
    // pad1 is the byte 0x36 repeated padlen times, and pad2 below is 0x5c.
    inner.insert(inner.end(), padlen, 0x36);
    inner.insert(inner.end(), head11.begin(), head11.end());
    inner.insert(inner.end(), data, data + len);
    unsigned char h[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EXPECT_EQ(EVP_DigestOneShot(inner.data(), inner.size(), h, &n, md, nullptr), 1);
    Bytes outer(secret);
    outer.insert(outer.end(), padlen, 0x5c);
    outer.insert(outer.end(), h, h + n);
    // Writing over h is fine here, as outer already holds its own copy of the inner hash.
    EXPECT_EQ(EVP_DigestOneShot(outer.data(), outer.size(), h, &n, md, nullptr), 1);
    return Bytes(h, h + n);
}

class RecordMac : public testing::TestWithParam<Digest> {
protected:
    // Assigns and checks in one step. With a null digest the fatal assertion in SetUp keeps the
    // test body from running.
    void SetUp() override { ASSERT_NE(md_ = EVP_MD_obtain(nullptr, GetParam().name, nullptr), nullptr); }
    void TearDown() override {
        EVP_MD_release(md_);
        ERR_empty_queue();
    }
    EVP_MD* md_ = nullptr;
};

TEST_P(RecordMac, EqualsHmacAndRunsTheSameBlocksOverTheWindow) {
    const size_t S = GetParam().mac;
    // The 13 bytes a TLS MAC covers before the data: sequence number 8, type 1, version 2 and
    // length 2.
    const Bytes header = pattern(13, 0x17);
    // A payload with room for the largest padding before the MAC.
    const size_t payload = S + 256 + 77;
    const Bytes record = pattern(payload, 0x42);
    // The lengths go round the HMAC key rule, where a key longer than the block is hashed first.
    // 64 just fits the 64-byte-block digests and 65 does not. 128 is the longest secret accepted,
    // and 0 is the empty key.
    for (size_t secret_len : {0u, 20u, 64u, 65u, 128u}) {
        SCOPED_TRACE(secret_len);
        const Bytes secret = pattern(secret_len, 0x99);
        unsigned long blocks = 0;
        // Runs over each length the padding can leave: from 77, with 256 bytes of padding, to 332,
        // with the length byte alone. That makes 256 lengths for the same payload.
        for (size_t len = payload - (S + 256); len <= payload - S - 1; len++) {
            unsigned char out[64];
            size_t outl = 0;
            // The block counter keeps running across calls, so the work of one call is the
            // difference around it.
            const unsigned long before = varl_tls_cbc_record_mac_blocks();
            ASSERT_EQ(varl_tls_cbc_record_mac(md_, out, &outl, header.data(), record.data(), len, payload,
                                              secret.data(), secret.size(), 0),
                      1);
            const unsigned long used = varl_tls_cbc_record_mac_blocks() - before;
            // The first length sets the count and the others must equal it. A count that varied
            // with len would reveal the padding length through timing.
            if (blocks == 0) blocks = used;
            EXPECT_EQ(used, blocks) << "data length " << len;
            ASSERT_EQ(to_hex(out, outl), to_hex(plain_hmac(md_, secret, header, record.data(), len)))
                << "data length " << len;
        }
    }
}

TEST_P(RecordMac, LimitsOnPayloadAndSecret) {
    const Bytes header = pattern(13, 1);
    const Bytes big = pattern(0x100000, 3);
    const Bytes secret = pattern(129, 5);
    unsigned char out[64];
    size_t outl = 0;
    // The longest data that fits the largest payload: the MAC and one byte of padding are taken
    // off. For SHA2-256 that is 1048575 - 32 - 1 = 1048542 bytes.
    const size_t len = 0xFFFFF - GetParam().mac - 1;
    EXPECT_EQ(varl_tls_cbc_record_mac(md_, out, &outl, header.data(), big.data(), len, 0xFFFFF, secret.data(), 20, 0),
              1);
    EXPECT_EQ(to_hex(out, outl),
              to_hex(plain_hmac(md_, Bytes(secret.begin(), secret.begin() + 20), header, big.data(), len)));
    // One byte above the largest payload accepted. big really has 0x100000 bytes, so the stated
    // length matches the buffer.
    EXPECT_EQ(varl_tls_cbc_record_mac(md_, out, &outl, header.data(), big.data(), 100, 0x100000, secret.data(), 20, 0),
              0);
    // A secret of 129 bytes is refused. The last call of this test differs only in its length of
    // 128 and succeeds, so the secret is the cause.
    EXPECT_EQ(varl_tls_cbc_record_mac(md_, out, &outl, header.data(), big.data(), 100, 400, secret.data(), 129, 0), 0);
    // A payload too short to hold a MAC is refused, not wrapped around.
    EXPECT_EQ(varl_tls_cbc_record_mac(md_, out, &outl, header.data(), big.data(), 0, GetParam().mac - 13, secret.data(),
                                      20, 0),
              0);
    EXPECT_EQ(varl_tls_cbc_record_mac(md_, out, &outl, header.data(), big.data(), 100, 400, secret.data(), 128, 0), 1);
}

INSTANTIATE_TEST_SUITE_P(Digests, RecordMac, testing::ValuesIn(kDigests),
                         [](const auto& info) {
                             // Names of parameterised tests may hold only letters, digits and
                             // underscores, so SHA2-256 becomes SHA2_256.
                             std::string n = info.param.name;
                             for (auto& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

TEST(RecordMacSsl3, EqualsTheSsl3MacOverTheWindow) {
    struct Row {
        const char* name;
        size_t mac, pad;
    };
    // The pad lengths are those of SSLv3: 48 bytes for MD5 and 40 for SHA1.
    for (const Row& r : {Row{"MD5", 16, 48}, Row{"SHA1", 20, 40}}) {
        SCOPED_TRACE(r.name);
        EVP_MD* md = EVP_MD_obtain(nullptr, r.name, nullptr);
        const Bytes secret = pattern(r.mac, 0x31), head11 = pattern(11, 0x77);
        // In SSLv3 mode the caller builds the whole start of the inner hash: secret, pad1 and the
        // 11 header bytes. That is 16 + 48 + 11 = 75 bytes for MD5 and 20 + 40 + 11 = 71 for SHA1.
        // The secret is also passed separately, for the outer hash.
        Bytes header(secret);
        header.insert(header.end(), r.pad, 0x36);
        header.insert(header.end(), head11.begin(), head11.end());
        const size_t payload = r.mac + 64 + 33;  // SSLv3 padding is at most one block
        const Bytes record = pattern(payload, 0x55);
        unsigned long blocks = 0;
        // From 33 to 96, which is 64 lengths, one for each amount of padding from 64 bytes down to
        // 1.
        for (size_t len = payload - r.mac - 64; len <= payload - r.mac - 1; len++) {
            unsigned char out[64];
            size_t outl = 0;
            const unsigned long before = varl_tls_cbc_record_mac_blocks();
            // The final argument 1 selects the SSLv3 construction; the TLS tests pass 0.
            ASSERT_EQ(varl_tls_cbc_record_mac(md, out, &outl, header.data(), record.data(), len, payload,
                                              secret.data(), secret.size(), 1),
                      1);
            const unsigned long used = varl_tls_cbc_record_mac_blocks() - before;
            if (blocks == 0) blocks = used;
            EXPECT_EQ(used, blocks);
            ASSERT_EQ(to_hex(out, outl), to_hex(ssl3_mac(md, secret, r.pad, head11, record.data(), len)))
                << "data length " << len;
        }
        EVP_MD_release(md);
    }
}

TEST(RecordMacDigests, OthersAreRefusedWithNoLength) {
    EVP_MD* md = EVP_MD_obtain(nullptr, "SHA3-256", nullptr);
    const Bytes header = pattern(13, 1), data = pattern(100, 2);
    unsigned char out[64];
    // Starts at a value other than 0, so the check below proves that the refusal itself cleared
    // the length.
    size_t outl = 9;
    EXPECT_EQ(varl_tls_cbc_record_mac(md, out, &outl, header.data(), data.data(), 10, 100, data.data(), 20, 0), 0);
    EXPECT_EQ(outl, 0u);
    EVP_MD_release(md);
}

// The HMAC provider in TLS record mode.
class HmacTlsMode : public testing::Test {
protected:
    // Leaves the context without key or digest; each test supplies them through start.
    void SetUp() override {
        mac_ = EVP_MAC_obtain(nullptr, "HMAC", nullptr);
        ASSERT_NE(ctx_ = EVP_MAC_CTX_new(mac_), nullptr);
    }
    void TearDown() override {
        EVP_MAC_CTX_dispose(ctx_);
        EVP_MAC_release(mac_);
        ERR_empty_queue();
    }
    // Passes digest, key and record size in a single start. Setting "tls-data-size" is what
    // switches HMAC to record mode. payload is a by-value argument whose address is used only
    // during this call.
    void start(const Bytes& key, size_t payload) {
        VARL_PARAM p[] = {VARL_PARAM_make_utf8_string("digest", const_cast<char*>("SHA2-256"), 0),
                          VARL_PARAM_make_size("tls-data-size", &payload), VARL_PARAM_make_terminator()};
        ASSERT_EQ(EVP_MAC_start(ctx_, key.data(), key.size(), p), 1);
    }
    EVP_MAC* mac_ = nullptr;
    EVP_MAC_CTX* ctx_ = nullptr;
};

TEST_F(HmacTlsMode, RecordMacThroughTheProvider) {
    const Bytes key = pattern(32, 9), header = pattern(13, 4), record = pattern(300, 6);
    start(key, record.size());
    unsigned char out[64];
    size_t outl = 0;
    EXPECT_EQ(EVP_MAC_finish(ctx_, out, &outl, sizeof out), 0);  // no record MAC yet
    // The first feed must be the whole 13-byte header, so 12 bytes are refused. The correct feed
    // that follows shows that the refusal left the context usable.
    EXPECT_EQ(EVP_MAC_feed(ctx_, header.data(), 12), 0);
    ASSERT_EQ(EVP_MAC_feed(ctx_, header.data(), 13), 1);
    // The second feed gives the data length, which cannot exceed the 300 bytes announced at the
    // start.
    EXPECT_EQ(EVP_MAC_feed(ctx_, record.data(), 301), 0);
    // 211 bytes of data and the 32-byte MAC leave 57 of the 300 for padding. The pointer is to the
    // full record, although only the data length is passed.
    ASSERT_EQ(EVP_MAC_feed(ctx_, record.data(), 211), 1);
    ASSERT_EQ(EVP_MAC_finish(ctx_, out, &outl, sizeof out), 1);
    EXPECT_EQ(to_hex(out, outl), to_hex(plain_hmac(EVP_builtin_sha256(), key, header, record.data(), 211)));
    // A duplicate carries the header and the result.
    EVP_MAC_CTX* dup = EVP_MAC_CTX_dup(ctx_);
    ASSERT_NE(dup, nullptr);
    unsigned char again[64];
    // The original has already finished, yet its copy can finish again and give the same MAC.
    ASSERT_EQ(EVP_MAC_finish(dup, again, &outl, sizeof again), 1);
    EXPECT_EQ(to_hex(again, outl), to_hex(out, outl));
    EVP_MAC_CTX_dispose(dup);
}

TEST(HmacParams, DigestFlagsSizesAndKeyTypes) {
    EVP_MAC* mac = EVP_MAC_obtain(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    VARL_PARAM set[] = {VARL_PARAM_make_utf8_string("digest", const_cast<char*>("SHA2-512"), 0),
                        VARL_PARAM_make_terminator()};
    ASSERT_EQ(EVP_MAC_CTX_apply_params(ctx, set), 1);
    // A digest without a key yet: sizes answer, the state is not started.
    EXPECT_EQ(EVP_MAC_CTX_output_size(ctx), 0u);
    const unsigned char key[3] = {1, 2, 3};
    ASSERT_EQ(EVP_MAC_start(ctx, key, 3, nullptr), 1);
    EXPECT_EQ(EVP_MAC_CTX_output_size(ctx), 64u);
    int block = 0;
    VARL_PARAM get[] = {VARL_PARAM_make_int("block-size", &block), VARL_PARAM_make_terminator()};
    ASSERT_EQ(EVP_MAC_CTX_read_params(ctx, get), 1);
    // 128 is the block size of SHA2-512 in bytes, twice that of SHA2-256, so the value comes from
    // the chosen digest.
    EXPECT_EQ(block, 128);
    // "key" only as an octet string.
    void* ptr = const_cast<unsigned char*>(key);
    VARL_PARAM ref[] = {VARL_PARAM_make_octet_ref("key", &ptr, 3), VARL_PARAM_make_terminator()};
    EXPECT_EQ(EVP_MAC_CTX_apply_params(ctx, ref), 0);
    VARL_PARAM oct[] = {VARL_PARAM_make_octet_string("key", const_cast<unsigned char*>(key), 3),
                        VARL_PARAM_make_terminator()};
    // The same three bytes that were refused as a reference are accepted as an octet string.
    EXPECT_EQ(EVP_MAC_CTX_apply_params(ctx, oct), 1);
    int noinit = 1, oneshot = 0;
    // Checks only that both flags are recognised and accepted as ints; no MAC is computed with
    // them.
    VARL_PARAM flags[] = {VARL_PARAM_make_int("digest-noinit", &noinit), VARL_PARAM_make_int("digest-oneshot", &oneshot),
                          VARL_PARAM_make_terminator()};
    EXPECT_EQ(EVP_MAC_CTX_apply_params(ctx, flags), 1);
    EVP_MAC_CTX_dispose(ctx);
    EVP_MAC_release(mac);
}

}  // namespace
