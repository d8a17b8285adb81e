// Key blobs, PVK files and EC point blobs through the encoder and decoder
// rows: byte layouts built by hand from the published format (all integers
// little-endian), selections, declines and the pass-phrase paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "internal/mem.h"
#include "pkey_periph/periph_keys.h"
#include "support/hex.h"
#include "varnel/bn.h"
#include "varnel/decoder.h"
#include "varnel/encoder.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/pem.h"
#include "varnel/provider.h"

namespace {

using namespace periph_test;
using tamzel_test::Bytes;
using tamzel_test::hex;

// Checks what the encoder and decoder chains write and read against key blobs, PVK files and EC
// points assembled byte by byte. The expected bytes come from le, put32 and append, which turn
// big-endian hex and integers into fixed-width little-endian fields; rsa_public_blob and
// rsa_private_blob stack those fields in file order. encode and decode each run a fresh context,
// and bn_param reads single numbers back out of a decoded key. The error queue is shared between
// the tests, so those that inspect it empty it first.
Bytes le(const char* hexval, size_t width) {
    std::string h(hexval);
    // Digits pair up from the left, so an odd count needs a zero in front: kRsaDq has 63 digits.
    if (h.size() % 2 != 0) h.insert(0, "0");
    Bytes b = hex(h);
    std::reverse(b.begin(), b.end());
    // After the reversal the most significant byte is last, so zeros added here are leading zeros
    // of the number: le("02", 64) is 0x02 followed by 63 zero bytes. A value wider than the field
    // would lose its high bytes.
    b.resize(width, 0);
    return b;
}
// The shift takes the low byte first, so 65537 (0x00010001) becomes 01 00 01 00 and 512 becomes 00
// 02 00 00.
void put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void append(Bytes& out, const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }

// 0 when the encoder chain did not run; else 1 and the output.
int encode(EVP_PKEY* key, int selection, const char* type, Bytes* out, const VARL_PARAM* params = nullptr,
           const char* pass = nullptr) {
    VARL_ENCODER_CTX* ctx = VARL_ENCODER_CTX_new_for_pkey(key, selection, type, nullptr, nullptr);
    if (ctx == nullptr) return 0;
    if (params != nullptr) {
        EXPECT_EQ(VARL_ENCODER_CTX_set_params(ctx, params), 1);
    }
    if (pass != nullptr) {
        EXPECT_EQ(VARL_ENCODER_CTX_set_passphrase_bytes(ctx, reinterpret_cast<const unsigned char*>(pass),
                                                        strlen(pass)),
                  1);
    }
    unsigned char* data = nullptr;
    size_t len = 0;
    // An empty chain counts as a refusal and gives 0 without a run, so a selection that no encoder
    // takes looks the same to the caller as a run that failed.
    const int ok = VARL_ENCODER_CTX_count_encoders(ctx) > 0 ? VARL_ENCODER_to_data(ctx, &data, &len) : 0;
    VARL_ENCODER_CTX_destroy(ctx);
    // The bytes are copied before the library's buffer is freed. On failure the caller's vector
    // keeps its old content.
    if (ok) out->assign(data, data + len);
    VARL_free(data);
    return ok;
}

// The key decoded, or NULL; `rv` the decoder run's result.
Pkey decode(const Bytes& in, const char* type, const char* keytype, int selection, const char* pass = nullptr,
            int* rv = nullptr) {
    // The context is given the address of this local, so it has to be destroyed before the
    // function hands the key on.
    EVP_PKEY* key = nullptr;
    VARL_DECODER_CTX* ctx = VARL_DECODER_CTX_new_for_pkey(&key, type, nullptr, keytype, selection, nullptr, nullptr);
    EXPECT_NE(ctx, nullptr);
    if (pass != nullptr)
        VARL_DECODER_CTX_set_passphrase_bytes(ctx, reinterpret_cast<const unsigned char*>(pass), strlen(pass));
    // The run gets the addresses of a local pointer and length, so moving them along does not
    // touch the caller's vector, which tests decode more than once.
    const unsigned char* p = in.data();
    size_t len = in.size();
    const int r = VARL_DECODER_from_data(ctx, &p, &len);
    if (rv != nullptr) *rv = r;
    VARL_DECODER_CTX_destroy(ctx);
    // Ownership passes to the handle. It is empty when no key was produced, which is what the
    // EXPECT_FALSE checks on decode look at.
    return Pkey(key);
}

// Twelve bytes of header and magic, the bit length, the exponent and the 64-byte modulus: 12 + 4 +
// 4 + 64 = 84 bytes.
Bytes rsa_public_blob() {
    Bytes b = {0x06, 0x02, 0x00, 0x00, 0x00, 0xa4, 0x00, 0x00, 'R', 'S', 'A', '1'};
    put32(b, 512);
    put32(b, 65537);
    append(b, le(kRsaN, 64));
    return b;
}

// Differs from the public blob in its first byte and the last letter of the magic, then goes on
// after the modulus with the private numbers.
Bytes rsa_private_blob() {
    Bytes b = {0x07, 0x02, 0x00, 0x00, 0x00, 0xa4, 0x00, 0x00, 'R', 'S', 'A', '2'};
    put32(b, 512);
    put32(b, 65537);
    append(b, le(kRsaN, 64));
    // The list order is the order in the file. These five have half the modulus width, 32 bytes
    // each, while d after them takes the full 64.
    for (const char* v : {kRsaP, kRsaQ, kRsaDp, kRsaDq, kRsaQinv}) append(b, le(v, 32));
    append(b, le(kRsaD, 64));
    return b;
}

std::string upper(std::string s) {
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
    // first.
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

// Gives the number as upper-case hex in whole bytes, so 2 reads "02", which is why expected values
// go through upper. An empty string means the key has no such number, and tests use that to show
// that a private part is absent.
std::string bn_param(EVP_PKEY* key, const char* name) {
    BIGNUM* v = nullptr;
    if (!EVP_PKEY_query_bn_param(key, name, &v)) return "";
    char* h = BN_bn2hex(v);
    std::string s(h);
    VARL_free(h);
    BN_destroy(v);
    return s;
}

TEST(MsBlob, RsaBlobsMatchTheLayout) {
    Pkey rsa = rsa_key();
    ASSERT_TRUE(rsa);
    Bytes pub, priv;
    ASSERT_EQ(encode(rsa.get(), EVP_KEY_PARTS_PUBLIC_KEY, "MSBLOB", &pub), 1);
    EXPECT_EQ(tamzel_test::to_hex(pub), tamzel_test::to_hex(rsa_public_blob()));
    ASSERT_EQ(encode(rsa.get(), EVP_KEY_PARTS_ALL, "MSBLOB", &priv), 1);
    // 20 bytes up to and including the exponent, 64 each for n and d, and five values of 32: 308
    // in total.
    EXPECT_EQ(priv.size(), 16u + 4 + 2 * 64 + 5 * 32);
    EXPECT_EQ(tamzel_test::to_hex(priv), tamzel_test::to_hex(rsa_private_blob()));
    // Parameters only: no blob.
    Bytes none;
    EXPECT_EQ(encode(rsa.get(), EVP_KEY_PARTS_ALL_PARAMS, "MSBLOB", &none), 0);
}

// The kind of blob decides which parts are loaded, while the selection decides whether the blob is
// accepted at all.
TEST(MsBlob, DecodesByTheBlobKind) {
    // A private blob gives the whole key.
    Pkey k = decode(rsa_private_blob(), "MSBLOB", "RSA", EVP_KEY_PARTS_ALL);
    ASSERT_TRUE(k);
    EXPECT_EQ(bn_param(k.get(), "d"), upper(kRsaD));
    // A public blob asked with the private selection still yields the public key.
    Pkey pub = decode(rsa_public_blob(), "MSBLOB", "RSA", EVP_KEY_PARTS_ALL);
    ASSERT_TRUE(pub);
    EXPECT_EQ(bn_param(pub.get(), "n"), upper(kRsaN));
    EXPECT_EQ(bn_param(pub.get(), "d"), "");
    // A private-only selection does not take a public blob.
    EXPECT_FALSE(decode(rsa_public_blob(), "MSBLOB", "RSA", EVP_KEY_PARTS_PRIVATE));
}

TEST(MsBlob, DecliningInputs) {
    // A DSS public blob: 512-bit p, 160-bit q, g, y and 24 bytes 0xff.
    Bytes dss = {0x06, 0x02, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00, 'D', 'S', 'S', '1'};
    put32(dss, 512);
    Bytes p(64, 0x11);
    // The bytes are little-endian, so index 63 is the most significant; 0xc1 has its top bit set
    // and makes p exactly 512 bits long.
    p[63] = 0xc1;
    append(dss, p);
    Bytes q(20, 0x22);
    // 0x93 also has its top bit set, which gives q the full 160 bits.
    q[19] = 0x93;
    append(dss, q);
    append(dss, le("02", 64));
    append(dss, le("03", 64));
    dss.insert(dss.end(), 24, 0xff);
    EXPECT_FALSE(decode(dss, "MSBLOB", "RSA", EVP_KEY_PARTS_PUBLIC_KEY));
    // The same bytes succeed as DSA, so the refusal just before comes from the key type asked for
    // and not from a malformed blob.
    Pkey d = decode(dss, "MSBLOB", "DSA", EVP_KEY_PARTS_PUBLIC_KEY);
    ASSERT_TRUE(d);
    EXPECT_TRUE(EVP_PKEY_has_type_name(d.get(), "DSA"));
    EXPECT_EQ(bn_param(d.get(), "g"), "02");

    // Truncated body, and a header announcing more than 102400 bytes.
    Bytes cut = rsa_public_blob();
    // One byte short, 83 instead of 84: the header still promises a 64-byte modulus.
    cut.resize(cut.size() - 1);
    EXPECT_FALSE(decode(cut, "MSBLOB", "RSA", 0));
    Bytes huge = {0x07, 0x02, 0x00, 0x00, 0x00, 0xa4, 0x00, 0x00, 'R', 'S', 'A', '2'};
    // The bit length alone implies a body far over the limit, so the 4096 bytes that follow are
    // just filler behind the header.
    put32(huge, 0x7fffffff);
    huge.resize(4096, 0);
    EXPECT_FALSE(decode(huge, "MSBLOB", "RSA", 0));
    ERR_empty_queue();
}

TEST(MsBlob, SmallDsaKeysAreRefused) {
    // q must be exactly 160 bits.
    Pkey dsa = dsa_key();
    ASSERT_TRUE(dsa);
    Bytes out;
    ERR_empty_queue();
    EXPECT_EQ(encode(dsa.get(), EVP_KEY_PARTS_PUBLIC_KEY, "MSBLOB", &out), 0);
    bool saw = false;
    // Drains the queue from the oldest entry, because the reason looked for need not be the last
    // one raised. Library and reason are matched together, as a reason number is meaningful only
    // within its library.
    for (uint32_t e; (e = ERR_take_oldest_code()) != 0;)
        saw = saw || (ERR_LIBRARY_ID(e) == 9 && ERR_REASON_ID(e) == PEM_R_UNSUPPORTED_KEY_COMPONENTS);
    EXPECT_TRUE(saw);
}

TEST(Pvk, ClearFileIsTheBlobBehindTheHeader) {
    Pkey rsa = rsa_key();
    ASSERT_TRUE(rsa);
    int level = 0;
    // The parameter holds the address of level, so the variable has to stay alive until encode has
    // run.
    VARL_PARAM params[] = {VARL_PARAM_make_int("encrypt-level", &level), VARL_PARAM_make_terminator()};
    Bytes pvk;
    ASSERT_EQ(encode(rsa.get(), EVP_KEY_PARTS_ALL, "PVK", &pvk, params), 1);
    Bytes want = {0x1e, 0xf1, 0xb5, 0xb0};
    put32(want, 0);
    put32(want, 1);  // RSA
    put32(want, 0);  // not encrypted
    put32(want, 0);  // no salt
    // The length field counts the blob alone, 308, and not the 24 header bytes in front of it.
    put32(want, static_cast<uint32_t>(rsa_private_blob().size()));
    append(want, rsa_private_blob());
    EXPECT_EQ(tamzel_test::to_hex(pvk), tamzel_test::to_hex(want));
    Pkey back = decode(pvk, "PVK", "RSA", EVP_KEY_PARTS_ALL);
    ASSERT_TRUE(back);
    EXPECT_EQ(EVP_PKEY_compare_keys(back.get(), rsa.get()), 1);
    // Public selections do not read PVK files.
    EXPECT_FALSE(decode(pvk, "PVK", "RSA", EVP_KEY_PARTS_PUBLIC_KEY));
    Bytes none;
    EXPECT_EQ(encode(rsa.get(), EVP_KEY_PARTS_PUBLIC_KEY, "PVK", &none, params), 0);
}

TEST(Pvk, EncryptedNeedsRc4FromTheLegacyProvider) {
    Pkey rsa = rsa_key();
    ASSERT_TRUE(rsa);
    Bytes pvk;
    // Default level 2; RC4 is not in the default provider.
    ERR_empty_queue();
    EXPECT_EQ(encode(rsa.get(), EVP_KEY_PARTS_ALL, "PVK", &pvk, nullptr, "secret"), 0);
    ERR_empty_queue();

    // Both providers stay open for the whole loop, since decoding with the pass phrase needs the
    // cipher as much as encoding does.
    VARL_PROVIDER* def = VARL_PROVIDER_open(nullptr, "default");
    VARL_PROVIDER* legacy = VARL_PROVIDER_open(nullptr, "legacy");
    ASSERT_NE(legacy, nullptr);
    for (int level : {1, 2}) {
        SCOPED_TRACE(level);
        VARL_PARAM params[] = {VARL_PARAM_make_int("encrypt-level", &level), VARL_PARAM_make_terminator()};
        ASSERT_EQ(encode(rsa.get(), EVP_KEY_PARTS_ALL, "PVK", &pvk, params, "secret"), 1);
        const size_t blob = rsa_private_blob().size();
        // 24 header bytes, 16 of salt and the 308-byte blob make 348.
        ASSERT_EQ(pvk.size(), 24 + 16 + blob);
        // Offsets 12 and 16 are the low bytes of the fourth and fifth header fields, the
        // encryption flag and the salt length.
        EXPECT_EQ(pvk[12], 1);
        EXPECT_EQ(pvk[16], 16);
        // The blob's first eight bytes stay clear, the rest does not.
        const Bytes clear = rsa_private_blob();
        // The blob starts at 24 + 16 = 40, so its encrypted part starts at 48.
        EXPECT_TRUE(std::equal(clear.begin(), clear.begin() + 8, pvk.begin() + 40));
        EXPECT_FALSE(std::equal(clear.begin() + 8, clear.end(), pvk.begin() + 48));
        Pkey back = decode(pvk, "PVK", "RSA", EVP_KEY_PARTS_ALL, "secret");
        ASSERT_TRUE(back);
        EXPECT_EQ(EVP_PKEY_compare_keys(back.get(), rsa.get()), 1);
        // A wrong pass phrase stops the run with the decrypt error kept.
        ERR_empty_queue();
        // Starts at -1 so that the 0 checked below must have been written by the decoder run.
        int rv = -1;
        EXPECT_FALSE(decode(pvk, "PVK", "RSA", EVP_KEY_PARTS_ALL, "wrong", &rv));
        EXPECT_EQ(rv, 0);
        EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), PEM_R_BAD_DECRYPT);
        ERR_empty_queue();
    }
    VARL_PROVIDER_close(legacy);
    VARL_PROVIDER_close(def);
}

TEST(PointBlob, PublicPointInTheKeysForm) {
    Pkey ec = ec_key();
    ASSERT_TRUE(ec);
    Bytes out;
    // Parameters only still write the point; a private request is refused.
    ASSERT_EQ(encode(ec.get(), EVP_KEY_PARTS_DOMAIN, "blob", &out), 1);
    EXPECT_EQ(tamzel_test::to_hex(out), kEcPub);
    EXPECT_EQ(encode(ec.get(), EVP_KEY_PARTS_PRIVATE, "blob", &out), 0);
    // The form is stored on the key and not passed to the encoder, so the uncompressed check has
    // to come before this line.
    ASSERT_EQ(EVP_PKEY_store_utf8_param(ec.get(), "point-format", "compressed"), 1);
    ASSERT_EQ(encode(ec.get(), EVP_KEY_PARTS_PUBLIC_KEY, "blob", &out), 1);
    // y ends in ...99: odd, so 03.
    EXPECT_EQ(tamzel_test::to_hex(out), std::string("03") + std::string(kEcPub).substr(2, 64));
}

}  // namespace
