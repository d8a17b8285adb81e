// The derivation of RFC 7292 appendix B.2 against values computed from the
// RFC's text (tests/vectors/rfc7292: derive.py over SHA-1 and SHA-256
// written out from FIPS 180-4) through the BMPString, UTF-8 and 8-bit
// entries; the key and IV set-up of the PKCS#12 ciphers checked against
// those keys by decrypting with the plain cipher; the iteration limit on
// counts read from outside; and wrong passwords.
#include <gtest/gtest.h>

#include <string>

#include "support/vectors.h"
#include "tests/pkcs12/pkcs12_support.h"
#include "varnel/evp.h"
#include "varnel/pkcs5.h"

namespace {

using namespace pkcs12_test;
using tamzel_test::to_hex;

// An unknown name gives null, which the caller's fatal check turns into a failure of that vector.
const EVP_MD* digest_named(const std::string& name) {
    return name == "SHA1" ? EVP_builtin_sha1() : name == "SHA256" ? EVP_builtin_sha256() : nullptr;
}

// Tells whether the 8-bit entry can take the same text as the UTF-8 one. The bytes c3 a9 are one
// character in UTF-8 but two when taken byte by byte, so the derived keys would differ. Empty text
// counts as ASCII.
bool ascii(const std::string& s) {
    // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative and
    // pass the test.
    for (unsigned char c : s)
        if (c >= 0x80)
            return false;
    return true;
}

TEST(Pkcs12Kdf, KnownAnswersOfAppendixB) {
    const auto cases = tamzel_test::load_vectors("rfc7292/kdf.txt");
    // The number of vectors is pinned, so a shortened or partly read file cannot pass unnoticed.
    ASSERT_EQ(cases.size(), 27u);
    for (const auto& c : cases) {
        SCOPED_TRACE("line " + std::to_string(c.line));
        const EVP_MD* md = digest_named(c.str("DIGEST"));
        ASSERT_NE(md, nullptr);
        Bytes pass = c.bytes("PASS"), salt = c.bytes("SALT");
        const int id = static_cast<int>(c.num("ID")), iter = static_cast<int>(c.num("ITER"));
        const int n = static_cast<int>(c.num("N"));
        const std::string want = c.str("OUT");
        Bytes out(static_cast<size_t>(n));
        // An empty PASS stands for the NULL password, which contributes no bytes. The empty string
        // is not empty in this form: its BMPString still has the two zero bytes of the terminator.
        ASSERT_EQ(PKCS12_key_gen_bmp(pass.empty() ? nullptr : pass.data(), static_cast<int>(pass.size()), salt.data(),
                                     static_cast<int>(salt.size()), id, iter, n, out.data(), md),
                  1);
        EXPECT_EQ(to_hex(out), want);
        // The same from the text, which the UTF-8 entry converts itself.
        const bool none = c.str("TEXT") == "-";
        const Bytes tb = none ? Bytes() : c.bytes("TEXT");
        const std::string text(tb.begin(), tb.end());
        Bytes via_text(static_cast<size_t>(n));
        ASSERT_EQ(PKCS12_key_gen_utf8_default(none ? nullptr : text.c_str(), -1, salt.data(),
                                              static_cast<int>(salt.size()), id, iter, n, via_text.data(), md),
                  1);
        EXPECT_EQ(to_hex(via_text), want);
        if (ascii(text)) {
            Bytes via_asc(static_cast<size_t>(n));
            // This entry gets the length in full, where the UTF-8 call above passes -1 and leaves
            // the measuring to the library.
            ASSERT_EQ(PKCS12_key_gen_asc_default(none ? nullptr : text.c_str(), static_cast<int>(text.size()),
                                                 salt.data(), static_cast<int>(salt.size()), id, iter, n,
                                                 via_asc.data(), md),
                      1);
            EXPECT_EQ(to_hex(via_asc), want);
        }
    }
}

TEST(Pkcs12Kdf, NullAndEmptyPasswordsAndLengths) {
    unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned char a[20], b[20];
    ASSERT_EQ(PKCS12_key_gen_utf8_default(nullptr, 0, salt, 8, 3, 1, 20, a, EVP_builtin_sha1()), 1);
    ASSERT_EQ(PKCS12_key_gen_utf8_default("", 0, salt, 8, 3, 1, 20, b, EVP_builtin_sha1()), 1);
    // Both calls pass length 0, so the pointer alone separates the two: the empty string adds its
    // two-byte terminator to the hash input and NULL adds nothing.
    EXPECT_NE(to_hex(Bytes(a, a + 20)), to_hex(Bytes(b, b + 20)));
    // Output lengths of 0 and below are refused, and so is a negative password length other than
    // the -1 that means up to the NUL.
    EXPECT_EQ(PKCS12_key_gen_asc_default("x", 1, salt, 8, 1, 1, 0, a, EVP_builtin_sha1()), 0);
    EXPECT_EQ(PKCS12_key_gen_asc_default("x", 1, salt, 8, 1, 1, -5, a, EVP_builtin_sha1()), 0);
    EXPECT_EQ(PKCS12_key_gen_asc_default("x", -3, salt, 8, 1, 1, 8, a, EVP_builtin_sha1()), 0);
    ERR_empty_queue();
}

// A DER PBE identifier of the scheme with the salt and iteration count.
X509_ALGOR* pbe_alg(int nid, int iter, const Bytes& salt) {
    return PKCS5_pbe_set_default(nid, iter, salt.data(), static_cast<int>(salt.size()));
}

// Encrypts with enc 1 and decrypts with 0, using what the identifier says. A failure gives an
// empty result, so callers pass non-empty plaintexts to keep success and failure apart.
Bytes crypt(const X509_ALGOR* alg, const char* pass, int passlen, const Bytes& in, int enc) {
    unsigned char* out = nullptr;
    int outlen = 0;
    if (PKCS12_pbe_crypt_default(alg, pass, passlen, in.data(), static_cast<int>(in.size()), &out, &outlen, enc) ==
        nullptr)
        return Bytes();
    Bytes b(out, out + outlen);
    // The library allocated the output, so it goes back through the library's own release once
    // copied.
    CRYPTO_mem_release(out, __FILE__, __LINE__);
    return b;
}

// Decrypts with a key and IV given outright and no derivation, which makes it an independent check
// on the scheme's set-up. An empty result means that some step failed.
Bytes plain_decrypt(const EVP_CIPHER* cipher, const Bytes& key, const Bytes& iv, const Bytes& in) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    Bytes out(in.size() + 16);
    int n = 0, last = 0;
    // The order counts: the cipher is chosen first, then the key length is set, and only then are
    // key and IV loaded, since a key is read at the length in force. The chain stops at the first
    // failure, and the context is disposed of either way.
    bool ok = EVP_CipherInitEngine(ctx, cipher, nullptr, nullptr, nullptr, 0) == 1 &&
              EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size())) == 1 &&
              EVP_CipherInitEngine(ctx, nullptr, nullptr, key.data(), iv.data(), 0) == 1 &&
              EVP_DecryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())) == 1 &&
              EVP_DecryptFinal_ex(ctx, out.data() + n, &last) == 1;
    EVP_CIPHER_CTX_dispose(ctx);
    if (!ok)
        return Bytes();
    out.resize(static_cast<size_t>(n + last));
    return out;
}

// The key (purpose 1) and IV (purpose 2) the vector file gives for a
// password, salt and count; the scheme must encrypt with exactly those.
TEST(Pkcs12Pbe, KeyAndIvAreThoseOfTheDerivation) {
    WithLegacy legacy;
    ASSERT_NE(legacy.prov, nullptr);
    const auto cases = tamzel_test::load_vectors("rfc7292/kdf.txt");
    struct Scheme {
        int nid;
        const EVP_CIPHER* cipher;
        // This text selects the rows of the vector file and, once decoded, is the password itself.
        // The second one has multi-byte characters, so the conversion from UTF-8 is tested as
        // well.
        const char* text;  // UTF-8, hex
        size_t keylen;
    } schemes[] = {
        {PKCS12_NID_PBE_SHA1_3DES, EVP_builtin_des_ede3_cbc(), "736d6567", 24},
        {PKCS12_NID_PBE_SHA1_RC2_40, EVP_builtin_rc2_40_cbc(), "70c3a47373f09f9880", 5},
    };
    // 21 bytes is no multiple of the 8-byte block, so the last block has 3 bytes of padding and
    // the final step is put to use.
    const Bytes plain = hex("000102030405060708090a0b0c0d0e0f1011121314");
    for (const Scheme& s : schemes) {
        SCOPED_TRACE(s.nid);
        Bytes key, iv, salt;
        int iter = 0;
        for (const auto& c : cases) {
            if (c.str("DIGEST") != "SHA1" || c.str("TEXT") != s.text)
                continue;
            // Salt and count are overwritten by each matching row, so the rows for one password
            // must agree on them. If they did not, the key or IV would belong to another salt and
            // the comparison below would fail.
            salt = c.bytes("SALT");
            iter = static_cast<int>(c.num("ITER"));
            if (c.num("ID") == 1)
                key = c.bytes("OUT");
            else if (c.num("ID") == 2)
                iv = c.bytes("OUT");
        }
        // An empty key or IV, from a password that no row matches, is caught here.
        ASSERT_EQ(key.size(), s.keylen);
        ASSERT_EQ(iv.size(), 8u);
        X509_ALGOR* alg = pbe_alg(s.nid, iter, salt);
        ASSERT_NE(alg, nullptr);
        const Bytes t = hex(s.text);
        const std::string pass(t.begin(), t.end());
        const Bytes sealed = crypt(alg, pass.c_str(), -1, plain, 1);
        ASSERT_FALSE(sealed.empty());
        // Decrypting with the file's key and IV ties the scheme to the derivation. The round trip
        // after it could not do so alone, as an error made in both directions would cancel out.
        EXPECT_EQ(to_hex(plain_decrypt(s.cipher, key, iv, sealed)), to_hex(plain));
        EXPECT_EQ(to_hex(crypt(alg, pass.c_str(), -1, sealed, 0)), to_hex(plain));
        X509_ALGOR_destroy(alg);
    }
}

// Every PKCS#12 scheme round-trips (RC2 and RC4 through the legacy
// provider); a wrong password fails in the final block with the reason and
// the hint.
TEST(Pkcs12Pbe, EverySchemeRoundTripsAndRefusesAWrongPassword) {
    WithLegacy legacy;
    ASSERT_NE(legacy.prov, nullptr);
    const Bytes salt = hex("0011223344556677"), plain(100, 0x5a);
    // The loop counts through the NIDs, so it needs the schemes to be numbered without gaps
    // between these two ends.
    for (int nid = PKCS12_NID_PBE_SHA1_RC4_128; nid <= PKCS12_NID_PBE_SHA1_RC2_40; nid++) {
        SCOPED_TRACE(nid);
        X509_ALGOR* alg = pbe_alg(nid, 2048, salt);
        ASSERT_NE(alg, nullptr);
        const Bytes sealed = crypt(alg, "secret", -1, plain, 1);
        // RC4 has no padding to check, so a wrong password gives garbage without an error. The
        // refusal is therefore tested on the block ciphers alone.
        const bool stream = nid == PKCS12_NID_PBE_SHA1_RC4_128 || nid == PKCS12_NID_PBE_SHA1_RC4_40;
        ASSERT_FALSE(sealed.empty());
        EXPECT_NE(to_hex(sealed), to_hex(plain));
        EXPECT_EQ(to_hex(crypt(alg, "secret", -1, sealed, 0)), to_hex(plain));
        if (!stream) {
            // Length 6 takes the whole wrong password, and 0 makes it empty although the pointer
            // is not null. Salt, count and plaintext are fixed, so whether the padding comes out
            // wrong does not vary between runs.
            for (int passlen : {6, 0}) {
                ERR_empty_queue();
                EXPECT_TRUE(crypt(alg, "secreu", passlen, sealed, 0).empty());
                const char* data = nullptr;
                int flags = 0;
                const uint32_t e = ERR_peek_newest_with_data(&data, &flags);
                EXPECT_EQ(ERR_LIBRARY_ID(e), kLibPkcs12);
                EXPECT_EQ(ERR_REASON_ID(e), PKCS12_R_PKCS12_CIPHERFINAL_ERROR);
                EXPECT_STREQ(data, passlen != 0 ? "maybe wrong password" : "empty password");
            }
        }
        ERR_empty_queue();
        X509_ALGOR_destroy(alg);
    }
}

// Iteration counts read from outside must lie in 1 to the limit; others are
// refused before anything is derived (2^31 - 1 rounds would take minutes).
TEST(Pkcs12Pbe, IterationCountsOutsideTheLimitAreRefused) {
    const Bytes salt = hex("0011223344556677"), plain(16, 0x11);
    X509_ALGOR* good = pbe_alg(PKCS12_NID_PBE_SHA1_3DES, 2048, salt);
    const Bytes sealed = crypt(good, "pw", -1, plain, 1);
    ASSERT_FALSE(sealed.empty());
    for (long iter : {0L, -1L, 10000001L, 0x7fffffffL}) {
        SCOPED_TRACE(iter);
        // Works on a copy, as the unchanged identifier is needed again after the loop.
        X509_ALGOR* alg = X509_ALGOR_clone(good);
        PBEPARAM* p = static_cast<PBEPARAM*>(ASN1_TYPE_decode_sequence(PBEPARAM_item(), alg->parameter));
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(ASN1_INTEGER_assign_long(p->iter, iter), 1);
        // The decoded parameters are separate from the identifier, so the new count takes effect
        // only once they are encoded back into it.
        ASSERT_NE(ASN1_TYPE_encode_sequence(PBEPARAM_item(), p, &alg->parameter), nullptr);
        PBEPARAM_destroy(p);
        ERR_empty_queue();
        EXPECT_TRUE(crypt(alg, "pw", -1, sealed, 0).empty());
        EXPECT_TRUE(has_error(drain_errors(), kLibPkcs12, PKCS12_R_ITERATION_COUNT_OUT_OF_RANGE));
        X509_ALGOR_destroy(alg);
    }
    // The limit is the opener's to set; below 1 it returns to the default.
    EXPECT_EQ(PKCS12_set_max_iterations(1000), PKCS12_ITERATIONS_LIMIT_DEFAULT);
    EXPECT_TRUE(crypt(good, "pw", -1, sealed, 0).empty());
    EXPECT_TRUE(has_error(drain_errors(), kLibPkcs12, PKCS12_R_ITERATION_COUNT_OUT_OF_RANGE));
    // The limit outlasts the call that sets it, so putting the default back also protects later
    // tests. The checks before it are non-fatal, so this line is reached even when they fail.
    EXPECT_EQ(PKCS12_set_max_iterations(0), 1000);
    EXPECT_EQ(to_hex(crypt(good, "pw", -1, sealed, 0)), to_hex(plain));
    X509_ALGOR_destroy(good);
}

// The same limit holds for PBES2 with PBKDF2.
TEST(Pkcs12Pbe, Pbes2CountsAreHeldToTheLimit) {
    const Bytes plain(16, 0x22);
    for (int iter : {2048, 10000001}) {
        X509_ALGOR* alg = PKCS5_pbe2_set_iv_default(EVP_builtin_aes_128_cbc(), iter, nullptr, 0, nullptr, -1);
        ASSERT_NE(alg, nullptr);
        // Encrypting is the caller's choice of count; only reading is held.
        const Bytes sealed = iter == 2048 ? crypt(alg, "pw", -1, plain, 1) : Bytes(32, 0);
        ASSERT_FALSE(sealed.empty());
        ERR_empty_queue();
        const Bytes back = crypt(alg, "pw", -1, sealed, 0);
        if (iter == 2048) {
            EXPECT_EQ(to_hex(back), to_hex(plain));
        } else {
            EXPECT_TRUE(back.empty());
            EXPECT_TRUE(has_error(drain_errors(), kLibPkcs12, PKCS12_R_ITERATION_COUNT_OUT_OF_RANGE));
        }
        X509_ALGOR_destroy(alg);
    }
}

}  // namespace
