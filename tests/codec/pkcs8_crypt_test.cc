// EncryptedPrivateKeyInfo: PBES2 sealing with the PBKDF2 counts of RFC 6070
// (the derived key checked against the RFC's output), opening, wrong pass
// phrases, and encrypted PKCS#8 PEM of a key read back to the same key.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "internal/pem_keys.h"
#include "varnel/pkcs12.h"
#include "support/hex.h"
#include "support/vectors.h"
#include "tests/codec/codec_files.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/pem.h"

namespace {

using tamzel_test::Bytes;
using tamzel_test::hex;

constexpr int kHmacWithSha1 = 163;

using codec_files::blocks;
using codec_files::read_file;

struct BioOver {
    std::string held;  // the bytes a reading BIO views
    BIO* b;
    explicit BioOver(std::string s) : held(std::move(s)), b(BIO_new_mem_buf(held.data(), static_cast<int>(held.size()))) {}
    BioOver() : b(BIO_create(BIO_sink_memory())) {}
    ~BioOver() { BIO_release(b); }
    std::string text() const {
        char* p = nullptr;
        const long n = BIO_ctrl(b, BIO_CTRL_INFO, 0, &p);
        return std::string(p, static_cast<size_t>(n));
    }
};

Bytes der_of(const PKCS8_PRIV_KEY_INFO* p8) {
    unsigned char* d = nullptr;
    const int n = PKCS8_PRIV_KEY_INFO_to_der(p8, &d);
    Bytes out(d, d + (n > 0 ? n : 0));
    CRYPTO_mem_release(d, __FILE__, __LINE__);
    return out;
}

PKCS8_PRIV_KEY_INFO* rfc8410_key(int which) {
    const std::vector<std::string> keys = blocks(read_file("rfc8410/examples.txt"), "PRIVATE KEY");
    EXPECT_GT(keys.size(), static_cast<size_t>(which));
    BioOver in(keys[static_cast<size_t>(which)]);
    return PEM_read_bio_pkcs8_plain(in.b, nullptr, nullptr, nullptr);
}

// AES-128-CBC decryption with the library's own cipher.
Bytes aes128_cbc_decrypt(const Bytes& key, const Bytes& iv, const unsigned char* in, int len) {
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_alloc();
    Bytes out(static_cast<size_t>(len) + 16);
    int n = 0, last = 0;
    EXPECT_EQ(EVP_DecryptInitFresh(c, EVP_builtin_aes_128_cbc(), key.data(), iv.data()), 1);
    EXPECT_EQ(EVP_DecryptUpdate(c, out.data(), &n, in, len), 1);
    EXPECT_EQ(EVP_DecryptFinal_ex(c, out.data() + n, &last), 1);
    EVP_CIPHER_CTX_dispose(c);
    out.resize(static_cast<size_t>(n + last));
    return out;
}

TEST(Pkcs8Seal, Pbes2KeysAreThoseOfRfc6070) {
    // RFC 6070 section 2: P = "password", S = "salt", the first 16 bytes of DK.
    const struct {
        int iterations;
        const char* dk;
    } cases[] = {
        {1, "0c60c80f961f0e71f3a9b524af601206"},
        {2, "ea6c014dc72d6f8ccd1ed92ace1d41f0"},
        {4096, "4b007901b765489abead49d926f721d0"},
    };
    PKCS8_PRIV_KEY_INFO* p8 = rfc8410_key(0);
    ASSERT_NE(p8, nullptr);
    const Bytes der = der_of(p8);
    const Bytes iv = hex("000102030405060708090a0b0c0d0e0f");
    for (const auto& c : cases) {
        X509_ALGOR* pbe = PKCS5_pbe2_set_iv_ex(EVP_builtin_aes_128_cbc(), c.iterations,
                                               reinterpret_cast<const unsigned char*>("salt"), 4, iv.data(),
                                               kHmacWithSha1, nullptr);
        ASSERT_NE(pbe, nullptr);
        X509_SIG* sig = PKCS8_set0_pbe_ex("password", 8, p8, pbe, nullptr, nullptr);
        if (sig == nullptr)
            X509_ALGOR_destroy(pbe);
        ASSERT_NE(sig, nullptr) << c.iterations;
        const X509_ALGOR* alg = nullptr;
        const ASN1_OCTET_STRING* enc = nullptr;
        X509_SIG_read(sig, &alg, &enc);
        EXPECT_EQ(aes128_cbc_decrypt(hex(c.dk), iv, ASN1_STRING_data_ptr(enc), ASN1_STRING_get_length(enc)), der)
            << c.iterations;
        // Through its DER form and back open.
        unsigned char* sder = nullptr;
        const int slen = X509_SIG_to_der(sig, &sder);
        const unsigned char* p = sder;
        X509_SIG* again = X509_SIG_from_der(nullptr, &p, slen);
        ASSERT_NE(again, nullptr);
        PKCS8_PRIV_KEY_INFO* opened = PKCS8_decrypt_sig_ex(again, "password", 8, nullptr, nullptr);
        ASSERT_NE(opened, nullptr) << c.iterations;
        EXPECT_EQ(der_of(opened), der);
        PKCS8_PRIV_KEY_INFO_destroy(opened);
        ERR_empty_queue();
        EXPECT_EQ(PKCS8_decrypt_sig_ex(again, "passwore", 8, nullptr, nullptr), nullptr) << c.iterations;
        EXPECT_NE(ERR_peek_newest_code(), 0u);
        CRYPTO_mem_release(sder, __FILE__, __LINE__);
        X509_SIG_destroy(again);
        X509_SIG_destroy(sig);
    }
    PKCS8_PRIV_KEY_INFO_destroy(p8);
}

TEST(Pkcs8Seal, DefaultsRoundTrip) {
    PKCS8_PRIV_KEY_INFO* p8 = rfc8410_key(0);
    ASSERT_NE(p8, nullptr);
    X509_SIG* sig =
        PKCS8_encrypt_ex(-1, EVP_find_cipher_by_name("AES-256-CBC"), "pw", -1, nullptr, 0, 0, p8, nullptr, nullptr);
    ASSERT_NE(sig, nullptr);
    PKCS8_PRIV_KEY_INFO* opened = PKCS8_decrypt_sig_ex(sig, "pw", 2, nullptr, nullptr);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(der_of(opened), der_of(p8));
    PKCS8_PRIV_KEY_INFO_destroy(opened);
    X509_SIG_destroy(sig);
    EXPECT_EQ(PKCS8_encrypt_ex(-1, nullptr, "pw", 2, nullptr, 0, 0, nullptr, nullptr, nullptr), nullptr);
    PKCS8_PRIV_KEY_INFO_destroy(p8);
}

TEST(Pkcs8Seal, Rfc7468ExampleRefusesAWrongPassPhrase) {
    // RFC 7468 does not give the example's password: any guess must fail
    // cleanly.
    const std::vector<std::string> sealed = blocks(read_file("rfc7468/rfc7468-examples.txt"), "ENCRYPTED PRIVATE KEY");
    ASSERT_EQ(sealed.size(), 1u);
    BioOver in(sealed[0]);
    X509_SIG* sig = PEM_read_bio_pkcs8_sealed(in.b, nullptr, nullptr, nullptr);
    ASSERT_NE(sig, nullptr);
    for (const char* guess : {"", "password", "secret"}) {
        EXPECT_EQ(PKCS8_decrypt_sig_ex(sig, guess, -1, nullptr, nullptr), nullptr) << guess;
    }
    X509_SIG_destroy(sig);
    ERR_empty_queue();
}

int pass_cb(char* buf, int size, int, void* u) {
    const auto* s = static_cast<const char*>(u);
    const int n = static_cast<int>(strlen(s));
    if (n > size) return -1;
    memcpy(buf, s, static_cast<size_t>(n));
    return n;
}

TEST(Pkcs8Seal, EncryptedPemOfAKeyReadsBack) {
    const std::vector<std::string> keys = blocks(read_file("rfc8410/examples.txt"), "PRIVATE KEY");
    BioOver in(keys[0]);
    EVP_PKEY* key = PEM_read_bio_private_key(in.b, nullptr, nullptr, nullptr);
    ASSERT_NE(key, nullptr);
    BioOver sealed;
    ASSERT_EQ(PEM_key_to_pkcs8_pem(sealed.b, key, EVP_find_cipher_by_name("AES-128-CBC"), "open sesame", 11, nullptr,
                                   nullptr),
              1);
    EXPECT_EQ(sealed.text().rfind("-----BEGIN ENCRYPTED PRIVATE KEY-----", 0), 0u);
    BioOver back_in(sealed.text());
    EVP_PKEY* back = PEM_read_bio_private_key(back_in.b, nullptr, &pass_cb, const_cast<char*>("open sesame"));
    ASSERT_NE(back, nullptr);
    // The key written plainly again is the RFC's block, byte for byte.
    BioOver plain;
    ASSERT_EQ(PEM_key_to_pkcs8_pem(plain.b, back, nullptr, nullptr, 0, nullptr, nullptr), 1);
    EXPECT_EQ(plain.text(), keys[0]);
    BioOver wrong_in(sealed.text());
    EXPECT_EQ(PEM_read_bio_private_key(wrong_in.b, nullptr, &pass_cb, const_cast<char*>("open sesamf")), nullptr);
    EVP_PKEY_release(back);
    EVP_PKEY_release(key);
    ERR_empty_queue();
}

}  // namespace
