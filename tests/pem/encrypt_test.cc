// Encrypted PEM: the Proc-Type and DEK-Info headers, the RFC 1423 key
// derivation, round trips under the DEK-Info ciphers, wrong pass phrases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "internal/mem.h"
#include "internal/pem_impl.h"
#include "tests/pem/pem_test_util.h"
#include "varnel/evp.h"
#include "varnel/md5.h"
#include "varnel/pem.h"

namespace {

using pem_test::Bio;

// These tests drive the PEM encryption code from both sides: they parse header text, print header
// lines, write sealed blocks and open them again. A Blob passed through write_blob stands for any
// DER structure, and fixed_pass or refusing_pass supplies the pass phrase. read_back joins header
// parsing and decryption in one call, while the wrong pass phrase test takes the steps apart: read
// the block, parse the DEK-Info line, then call PEM_do_header. The error queue is shared state, so
// tests that check a reason or an empty queue clear it before the call they check.
TEST(PemEncrypt, CipherInfoHeaders) {
    struct {
        const char* what;
        const char* header;
        int result;
        int reason;  // 0: no entry
        // Null when no cipher is expected. For a result of 1 that means the text is not encrypted,
        // which the parser reports as success with a null cipher.
        const char* cipher;
    } cases[] = {
        {"no header", nullptr, 1, 0, nullptr},
        {"empty header", "", 1, 0, nullptr},
        {"blank first line", "\nX: y\n", 1, 0, nullptr},
        {"AES-128-CBC", "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\n", 1, 0,
         "AES-128-CBC"},
        {"lower-case IV and blanks", "Proc-Type:  4, ENCRYPTED \r\nDEK-Info:\tDES-EDE3-CBC ,0011223344aabbcc\n", 1, 0,
         "DES-EDE3-CBC"},
        {"no Proc-Type", "X-Foo: 1\n", 0, PEM_R_NOT_PROC_TYPE, nullptr},
        {"version 3", "Proc-Type: 3,ENCRYPTED\nDEK-Info: AES-128-CBC,00\n", 0, 0, nullptr},
        {"ENCRYPTED then the end", "Proc-Type: 4,ENCRYPTED ", 0, PEM_R_SHORT_HEADER, nullptr},
        {"MIC-ONLY", "Proc-Type: 4,MIC-ONLY\n", 0, PEM_R_NOT_ENCRYPTED, nullptr},
        {"ENCRYPTEDX", "Proc-Type: 4,ENCRYPTEDX\n", 0, PEM_R_NOT_ENCRYPTED, nullptr},
        {"no DEK-Info", "Proc-Type: 4,ENCRYPTED\nX: y\n", 0, PEM_R_NOT_DEK_INFO, nullptr},
        {"unknown cipher", "Proc-Type: 4,ENCRYPTED\nDEK-Info: FOO-CBC,00\n", 0, PEM_R_UNSUPPORTED_ENCRYPTION,
         nullptr},
        {"no IV", "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC \n", 0, PEM_R_MISSING_DEK_IV, nullptr},
        {"IV for a cipher without one", "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-ECB,00\n", 0,
         PEM_R_UNEXPECTED_DEK_IV, nullptr},
        {"bad IV digit", "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,0G112233445566778899AABBCCDDEEFF\n", 0,
         PEM_R_BAD_IV_CHARS, nullptr},
        {"short IV", "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,0011\n", 0, PEM_R_BAD_IV_CHARS, nullptr},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        ERR_empty_queue();
        EVP_CIPHER_INFO info;
        // Filling the struct with 0x55 makes the null check below meaningful: info.cipher reads as
        // null only if the call stored null there.
        std::memset(&info, 0x55, sizeof info);
        EXPECT_EQ(PEM_get_EVP_CIPHER_INFO(c.header, &info), c.result);
        // A reason of 0 is a check of its own: the queue must be empty. The "version 3" case
        // returns 0 and still leaves no entry, so callers can't count on a reason after each
        // failure.
        if (c.reason)
            EXPECT_EQ(pem_test::newest_reason(), c.reason);
        else
            EXPECT_EQ(ERR_peek_newest_code(), 0u);
        if (c.cipher) {
            ASSERT_NE(info.cipher, nullptr);
            // Compared by nid, so the test does not depend on the lookup returning the same object
            // twice.
            EXPECT_EQ(EVP_CIPHER_nid_of(info.cipher), EVP_CIPHER_nid_of(EVP_find_cipher_by_name(c.cipher)));
        } else if (c.result) {
            EXPECT_EQ(info.cipher, nullptr);
        }
    }
    // The table checks which cipher was found; this part checks the IV bytes. The hex digits are
    // lower case here and upper case in the table, and both forms must parse.
    EVP_CIPHER_INFO info;
    ASSERT_EQ(PEM_get_EVP_CIPHER_INFO("Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00112233445566778899aabbccddeeff\n",
                                      &info),
              1);
    const unsigned char iv[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                  0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(std::memcmp(info.iv, iv, 16), 0);
}

// Both helpers append to the text already in the buffer, so the calls must come in the order the
// lines are to stand: Proc-Type first, then DEK-Info. The IV is printed as two upper-case hex
// digits a byte, so 01 AB FF becomes 01ABFF. A type the helper does not know, here 7, gives
// BAD-TYPE and no error.
TEST(PemEncrypt, HeaderLines) {
    char buf[1024] = "";
    PEM_add_proc_type_line(buf, PEM_TYPE_ENCRYPTED);
    const unsigned char iv[3] = {0x01, 0xAB, 0xFF};
    PEM_add_dek_info_line(buf, "X-CBC", 3, iv);
    EXPECT_STREQ(buf, "Proc-Type: 4,ENCRYPTED\nDEK-Info: X-CBC,01ABFF\n");
    char other[1024] = "";
    PEM_add_proc_type_line(other, 7);
    EXPECT_STREQ(other, "Proc-Type: 4,BAD-TYPE\n");
}

// A DER writer of a fixed run of bytes.
struct Blob {
    std::vector<unsigned char> bytes;
};
// Follows the i2d convention: with a null out it returns the length alone, otherwise it also
// copies the bytes and moves *out past them. The caller must have room for that length. An empty
// Blob returns 0, which the writer treats as a failed encoding.
int write_blob(const void* x, unsigned char** out) {
    auto* b = static_cast<const Blob*>(x);
    if (out) {
        std::memcpy(*out, b->bytes.data(), b->bytes.size());
        *out += b->bytes.size();
    }
    return static_cast<int>(b->bytes.size());
}

// Takes the pass phrase from u, a C string, and returns its length without writing a terminator. A
// phrase longer than the buffer is cut to size, not refused. The third argument is ignored.
int fixed_pass(char* buf, int size, int, void* u) {
    const char* p = static_cast<const char*>(u);
    int n = static_cast<int>(std::strlen(p));
    if (n > size) n = size;
    std::memcpy(buf, p, static_cast<size_t>(n));
    return n;
}

// A negative return means no pass phrase was given. PEM_do_header reports this as
// PEM_R_BAD_PASSWORD_READ and the writer as PEM_R_READ_KEY.
int refusing_pass(char*, int, int, void*) { return -1; }

// Finds the BLOB block in the text, decrypts it if its headers ask for that, and returns the
// contents. On failure *ok is 0 and the result is empty, so callers check ok to tell this from an
// empty body. The cast drops const to fit the void* argument; fixed_pass just reads through it.
std::vector<unsigned char> read_back(const std::string& pem, const char* pass, int* ok) {
    Bio in(pem);
    unsigned char* data = nullptr;
    long len = 0;
    *ok = PEM_read_bio_matching(&data, &len, nullptr, "BLOB", in, fixed_pass, const_cast<char*>(pass));
    std::vector<unsigned char> out;
    if (*ok) out.assign(data, data + len);
    // The reader hands over the buffer, so it is freed here once its bytes are copied; the length
    // goes along because the call clears the memory before freeing it.
    if (data) VARL_clear_free(data, static_cast<size_t>(len));
    return out;
}

// Seals the same bytes twice for each cipher, once with the pass phrase as pointer and length and
// once through the callback. Both texts must open with the same callback, which shows that the two
// routes derive the key from the same bytes.
TEST(PemEncrypt, RoundTripsUnderTheDekInfoCiphers) {
    Blob blob;
    // The values wrap at 256 (i = 19 gives 248, i = 20 gives 5) but none repeats within the 100
    // bytes, so swapped or shifted blocks would show up.
    for (int i = 0; i < 100; ++i) blob.bytes.push_back(static_cast<unsigned char>(i * 13 + 1));
    struct {
        const char* cipher;
        // Expected ciphertext length for 100 bytes of input. Padding fills the last block: 16-byte
        // AES blocks give 112, 8-byte DES blocks give 104.
        size_t body;
    } cases[] = {{"AES-128-CBC", 112}, {"AES-256-CBC", 112}, {"DES-EDE3-CBC", 104}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.cipher);
        const EVP_CIPHER* enc = EVP_find_cipher_by_name(c.cipher);
        ASSERT_NE(enc, nullptr);
        Bio out1, out2;
        const char pass[] = "correct horse";
        // 13 is the length of "correct horse" without its terminator; counting the terminator
        // would give a different key from the one fixed_pass leads to.
        ASSERT_EQ(PEM_ASN1_write_bio(write_blob, "BLOB", out1, &blob, enc,
                                     reinterpret_cast<const unsigned char*>(pass), 13, nullptr, nullptr),
                  1);
        ASSERT_EQ(PEM_ASN1_write_bio(write_blob, "BLOB", out2, &blob, enc, nullptr, 0, fixed_pass,
                                     const_cast<char*>(pass)),
                  1);
        std::string t1 = out1.text(), t2 = out2.text();
        EXPECT_NE(t1, t2);  // a fresh IV each time
        // The headers must begin right after the BEGIN line, that is at offset 21.
        EXPECT_EQ(t1.find("Proc-Type: 4,ENCRYPTED\nDEK-Info: " + std::string(c.cipher) + ","),
                  std::string("-----BEGIN BLOB-----\n").size());
        Bio raw(t1);
        char* name = nullptr;
        char* header = nullptr;
        unsigned char* body = nullptr;
        long len = 0;
        // Reads the block without decrypting it, so len is the size of the ciphertext.
        ASSERT_TRUE(PEM_read_bio_ex(raw, &name, &header, &body, &len, PEM_READ_TRIM_WHITESPACE));
        EXPECT_EQ(static_cast<size_t>(len), c.body);
        pem_block_release(name, header, body, len, false);
        for (const std::string& t : {t1, t2}) {
            int ok = 0;
            EXPECT_EQ(read_back(t, pass, &ok), blob.bytes);
            EXPECT_EQ(ok, 1);
        }
    }
}

// RFC 1423 1.1 with a count of 1: D1 = MD5(P | S), Di = MD5(Di-1 | P | S),
// the key their concatenation cut to the key length, S the IV's first 8 bytes.
std::vector<unsigned char> rfc1423_key(const std::string& pass, const unsigned char* iv, size_t keylen) {
    std::vector<unsigned char> key, prev;
    while (key.size() < keylen) {
        // In the first round prev is empty, so D1 hashes just the pass phrase and salt. Later
        // rounds put the previous digest in front.
        std::vector<unsigned char> in = prev;
        in.insert(in.end(), pass.begin(), pass.end());
        // Reads 8 bytes whatever the cipher, so iv must hold at least that many. For AES the
        // second half of the IV does not enter the key.
        in.insert(in.end(), iv, iv + 8);
        unsigned char d[16];
        MD5_oneshot(in.data(), in.size(), d);
        prev.assign(d, d + 16);
        key.insert(key.end(), d, d + 16);
    }
    // One digest covers a 16-byte key and two cover 32. A 24-byte key also takes two, and the last
    // 8 of the 32 bytes are dropped.
    key.resize(keylen);
    return key;
}

// Encrypts with a key from rfc1423_key through the EVP calls, builds the PEM text by hand and lets
// the reader open it. A round trip alone would miss a derivation that is wrong in the same way
// when writing and reading; this does not.
TEST(PemEncrypt, KeyDerivationFollowsRfc1423) {
    const unsigned char iv[16] = {0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87,
                                  0x78, 0x69, 0x5A, 0x4B, 0x3C, 0x2D, 0x1E, 0x0F};
    const std::string pass = "pass phrase";
    const unsigned char plain[] = "thirty-two bytes of plaintext !!";
    for (const char* name : {"AES-256-CBC", "DES-EDE3-CBC", "AES-128-CBC"}) {
        SCOPED_TRACE(name);
        const EVP_CIPHER* enc = EVP_find_cipher_by_name(name);
        ASSERT_NE(enc, nullptr);
        int ivlen = EVP_CIPHER_iv_length_of(enc);
        std::vector<unsigned char> key = rfc1423_key(pass, iv, static_cast<size_t>(EVP_CIPHER_key_length_of(enc)));
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
        // 64 bytes are enough: 32 bytes of input fill whole blocks, so padding adds one more
        // block, giving 48 bytes for AES and 40 for DES.
        unsigned char ct[64];
        int n = 0, m = 0;
        ASSERT_TRUE(EVP_EncryptInitEngine(ctx, enc, nullptr, key.data(), iv));
        ASSERT_TRUE(EVP_EncryptUpdate(ctx, ct, &n, plain, 32));
        // The final block goes after the n bytes already written, and the ciphertext is n + m
        // bytes long.
        ASSERT_TRUE(EVP_EncryptFinal_ex(ctx, ct + n, &m));
        EVP_CIPHER_CTX_dispose(ctx);
        char header[1024] = "";
        PEM_add_proc_type_line(header, PEM_TYPE_ENCRYPTED);
        // ivlen follows the cipher, so DES-EDE3-CBC prints the first 8 bytes of iv and the AES
        // ciphers print all 16.
        PEM_add_dek_info_line(header, name, ivlen, iv);
        Bio out;
        ASSERT_GT(PEM_write_bio(out, "BLOB", header, ct, n + m), 0);
        int ok = 0;
        std::vector<unsigned char> back = read_back(out.text(), pass.c_str(), &ok);
        ASSERT_EQ(ok, 1);
        EXPECT_EQ(back, std::vector<unsigned char>(plain, plain + 32));
    }
}

TEST(PemEncrypt, WrongPassPhraseLeavesTheBodyWiped) {
    Blob blob{std::vector<unsigned char>(48, 0x42)};
    Bio out;
    const unsigned char pass[] = "right";
    ASSERT_EQ(PEM_ASN1_write_bio(write_blob, "BLOB", out, &blob, EVP_find_cipher_by_name("AES-128-CBC"), pass, 5,
                                 nullptr, nullptr),
              1);
    Bio in(out.text());
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* body = nullptr;
    long len = 0;
    ASSERT_TRUE(PEM_read_bio_ex(in, &name, &header, &body, &len, PEM_READ_TRIM_WHITESPACE));
    EVP_CIPHER_INFO info;
    ASSERT_EQ(PEM_get_EVP_CIPHER_INFO(header, &info), 1);
    // Several wrong pass phrases: a wrong key passes the pad check now and
    // then, so at least one of them fails it.
    int failures = 0;
    for (const char* wrong : {"wrong", "wrong2", "wrong3", "wrong4"}) {
        // PEM_do_header decrypts in place and wipes on failure, so each attempt gets its own copy
        // and body stays intact for the next.
        std::vector<unsigned char> copy(body, body + len);
        long l = len;
        ERR_empty_queue();
        if (PEM_do_header(&info, copy.data(), &l, fixed_pass, const_cast<char*>(wrong))) continue;
        ++failures;
        EXPECT_EQ(pem_test::newest_reason(), PEM_R_BAD_DECRYPT);
        // After a failed decryption the length is unchanged and the whole buffer is zero, so no
        // wrongly decrypted bytes are left for the caller.
        EXPECT_EQ(l, len);
        EXPECT_EQ(copy, std::vector<unsigned char>(static_cast<size_t>(len), 0));
    }
    EXPECT_GT(failures, 0);
    ERR_empty_queue();
    long l = len;
    // The pass phrase is fetched before any decryption, so a refusal has its own reason, distinct
    // from that of a wrong phrase.
    EXPECT_EQ(PEM_do_header(&info, body, &l, refusing_pass, nullptr), 0);
    EXPECT_EQ(pem_test::newest_reason(), PEM_R_BAD_PASSWORD_READ);
    pem_block_release(name, header, body, len, false);
}

// All the refusals write to the same BIO, so the check at the end shows that none of them left
// part of a block behind.
TEST(PemEncrypt, WriterRefusals) {
    Blob blob{std::vector<unsigned char>(10, 1)};
    Bio out;
    const unsigned char pass[] = "secret";
    const EVP_CIPHER* rc4 = EVP_find_cipher_by_name("RC4");
    // The RC4 part runs only when the lookup finds the cipher.
    if (rc4) {
        ERR_empty_queue();
        EXPECT_EQ(PEM_ASN1_write_bio(write_blob, "BLOB", out, &blob, rc4, pass, 6, nullptr, nullptr), 0);
        EXPECT_EQ(pem_test::newest_reason(), PEM_R_UNSUPPORTED_CIPHER);
    }
    ERR_empty_queue();
    EXPECT_EQ(PEM_ASN1_write_bio(write_blob, "BLOB", out, &blob, EVP_find_cipher_by_name("AES-128-CBC"), nullptr, 0,
                                 refusing_pass, nullptr),
              0);
    EXPECT_EQ(pem_test::newest_reason(), PEM_R_READ_KEY);
    Blob empty;
    ERR_empty_queue();
    // No cipher is given here, so the failure comes from the encoding alone: write_blob returns 0
    // for a Blob without bytes.
    EXPECT_EQ(PEM_ASN1_write_bio(write_blob, "BLOB", out, &empty, nullptr, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(pem_test::newest_reason(), ERR_R_ASN1_LIB);
    EXPECT_EQ(out.text(), "");
}

// The default callback treats its user data as the pass phrase and cuts it to the buffer size:
// "seven!!" with room for 4 returns 4 and leaves "seve".
TEST(PemEncrypt, DefaultCallbackWithUserData) {
    char buf[8] = {};
    EXPECT_EQ(PEM_def_callback(buf, 4, 0, const_cast<char*>("seven!!")), 4);
    EXPECT_EQ(std::string(buf, 4), "seve");
    EXPECT_EQ(PEM_def_callback(buf, 8, 1, const_cast<char*>("")), 0);
}

}  // namespace
