// Password-based encryption: the scheme table, PBKDF2 (RFC 6070, RFC 7914
// section 11), scrypt (RFC 7914 section 12), PBES2 set-up from hand-made
// algorithm identifiers (RFC 8018 appendix A.2/A.4, RFC 7914 section 7),
// and the MD-based key and IV of PEM encryption.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "both_providers.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "support/der.h"
#include "support/hex.h"
#include "varnel/asn1.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/mac.h"
#include "varnel/objects.h"
#include "varnel/pkcs5.h"

namespace {

using tamzel_test::Bytes;
using tamzel_test::der::cat;
using tamzel_test::der::seq;
using tamzel_test::der::tlv;
using tamzel_test::hex;
using tamzel_test::to_hex;

// Tag 0x04 is an OCTET STRING. The string's bytes become the content as they are, without a
// terminator.
Bytes octets(const std::string& s) { return tlv(0x04, Bytes(s.begin(), s.end())); }
// Tag 0x02 is an INTEGER, and the content bytes are not adjusted, so callers pass a minimal
// big-endian value whose top bit is clear. Brace form matters: Bytes{8} is one byte of value 8
// (DER 02 01 08), while Bytes(8) would be eight zero bytes.
Bytes integer(const Bytes& b) { return tlv(0x02, b); }

// The hex holds only the content of each object identifier; tlv adds tag 0x06 and the length.
// These values must stay bare, because seq places them directly as the first element of an
// AlgorithmIdentifier.
const Bytes kOidPbes2 = tlv(0x06, hex("2a864886f70d01050d"));
const Bytes kOidPbkdf2 = tlv(0x06, hex("2a864886f70d01050c"));
const Bytes kOidHmacSha256 = tlv(0x06, hex("2a864886f70d0209"));
const Bytes kOidAes256Cbc = tlv(0x06, hex("60864801650304012a"));
const Bytes kOidScrypt = tlv(0x06, hex("2b06010401da47040b"));
// A well-formed identifier that is no key derivation, PRF or cipher. The error cases put it in
// each of those places to get an "unknown" answer without breaking the DER.
const Bytes kOidSha256 = tlv(0x06, hex("608648016503040201"));
// Already a complete element, tag 05 with length 00, so it is not passed through tlv.
const Bytes kNull = hex("0500");
// Used twice: encoded into the cipher's parameters by aes256cbc, and given raw to the direct
// decryption in check_scheme. Both must be the same 16 bytes.
const Bytes kIv = hex("000102030405060708090a0b0c0d0e0f");

// An AlgorithmIdentifier decoded from its DER.
struct Algor {
    // A failed decode leaves a null, so each test asserts on a before using it. The struct owns
    // the decoded object, and the tests only borrow its algorithm and parameter pointers, so it
    // must outlive the init calls.
    explicit Algor(const Bytes& der) {
        // The decoder takes the address of this pointer, so it gets a local one rather than
        // anything belonging to der.
        const unsigned char* p = der.data();
        a = X509_ALGOR_from_der(nullptr, &p, static_cast<long>(der.size()));
    }
    ~Algor() { X509_ALGOR_destroy(a); }
    X509_ALGOR* a = nullptr;
};

// Nests two levels: the outer sequence pairs the PBES2 identifier with its parameters, and the
// inner one holds the derivation first and the cipher second.
Bytes pbes2(const Bytes& kdf, const Bytes& enc) { return seq({kOidPbes2, seq({kdf, enc})}); }
Bytes aes256cbc() { return seq({kOidAes256Cbc, tlv(0x04, kIv)}); }
// iter is cut to a single content byte, so only 1 to 127 encode correctly; 128 would become 0x80,
// a negative INTEGER. Larger counts are encoded by hand, as 2048 is in the builder test. extra is
// ready-made DER appended after the count: nothing, a PRF, or a key length followed by a PRF.
Bytes pbkdf2(const std::string& salt, int iter, const Bytes& extra) {
    return seq({kOidPbkdf2, seq({octets(salt), integer(Bytes{static_cast<uint8_t>(iter)}), extra})});
}

// Runs a whole message through an initialised context in either direction. ok is true only if both
// the update and the final step succeed, and callers must look at it, because the returned bytes
// may be incomplete when it is false.
Bytes run(EVP_CIPHER_CTX* ctx, const Bytes& in, bool* ok) {
    // The spare 32 bytes leave room for the padding block that encryption adds.
    Bytes out(in.size() + 32);
    // Both start at zero because the final step is not reached when the update fails, and the
    // resize below still adds them.
    int n = 0, m = 0;
    *ok = EVP_CipherProcess(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())) == 1 &&
          EVP_CipherFinish(ctx, out.data() + n, &m) == 1;
    out.resize(static_cast<size_t>(n + m));
    return out;
}

// Encrypts with the scheme, then decrypts with the expected key and IV set
// directly; the scheme's decryption must agree.
void check_scheme(const Bytes& der, const char* pass, const Bytes& key) {
    // The ASSERT macros return from this helper only, which is why it is void; the calling test
    // goes on after a failure here.
    Algor alg(der);
    ASSERT_NE(alg.a, nullptr);
    // 17 bytes, one more than an AES block, so padding fills up a second block and the ciphertext
    // is 32 bytes. This exercises both the update and the final step.
    const Bytes plain = {'a', 't', ' ', 'd', 'a', 'w', 'n', ',', ' ', 'p', 'a', 's', 's', ' ', 'b', 'y', '!'};
    EVP_CIPHER_CTX* enc = EVP_CIPHER_CTX_alloc();
    // Length -1 means the pass phrase is measured up to its terminating NUL. The last argument
    // selects encryption with 1 and decryption with 0.
    ASSERT_EQ(EVP_PBE_CipherInit_default(alg.a->algorithm, pass, -1, alg.a->parameter, enc, 1), 1);
    EXPECT_EQ(EVP_CIPHER_CTX_key_length_of(enc), 32);
    bool ok = false;
    Bytes ct = run(enc, plain, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ct.size(), 32u);

    // Decrypting with a key and IV that bypass the scheme pins down the derived values. A plain
    // round trip would also pass if both directions derived the same wrong key.
    EVP_CIPHER* aes = EVP_CIPHER_obtain(nullptr, "AES-256-CBC", nullptr);
    EVP_CIPHER_CTX* dec = EVP_CIPHER_CTX_alloc();
    ASSERT_EQ(EVP_CipherInitEngine(dec, aes, nullptr, key.data(), kIv.data(), 0), 1);
    EXPECT_EQ(run(dec, ct, &ok), plain);
    EXPECT_TRUE(ok);

    // The context still holds the directly set key, so this also shows that the scheme's set-up
    // replaces the key and IV of a used context.
    ASSERT_EQ(EVP_PBE_CipherInit_default(alg.a->algorithm, pass, -1, alg.a->parameter, dec, 0), 1);
    EXPECT_EQ(run(dec, ct, &ok), plain);
    EXPECT_TRUE(ok);

    // A wrong pass phrase sets up fine but does not give the text back.
    ASSERT_EQ(EVP_PBE_CipherInit_default(alg.a->algorithm, "Password", -1, alg.a->parameter, dec, 0), 1);
    Bytes wrong = run(dec, ct, &ok);
    // ok alone cannot be expected to be false: a wrong key yields random-looking final bytes,
    // which form valid padding about once in 256 tries. Only success together with the right text
    // would be an error.
    EXPECT_FALSE(ok && wrong == plain);
    EVP_CIPHER_CTX_dispose(dec);
    EVP_CIPHER_CTX_dispose(enc);
    EVP_CIPHER_release(aes);
    // The wrong pass phrase usually leaves a decryption error queued, which must not be seen by a
    // later reason check.
    ERR_empty_queue();
}

// Gives only the reason number of the last queued error, not the library. Tests empty the queue
// beforehand so that an older error cannot answer for the call under test.
uint32_t newest_reason() { return ERR_REASON_ID(ERR_peek_newest_code()); }

// A row is found by the pair of kind and number. As used here, kind 0 holds complete schemes, kind
// 1 PRFs and kind 2 key derivations.
TEST(PbeTable, LookupsAndRows) {
    int c = 0, m = 0;
    EVP_PBE_KEYGEN* kg = nullptr;
    EVP_PBE_KEYGEN_EX* kgx = nullptr;
    EXPECT_EQ(EVP_PBE_lookup(0, 0, &c, &m, &kg), 0);
    ASSERT_EQ(EVP_PBE_lookup_ex(0, 161, &c, &m, &kg, &kgx), 1);
    EXPECT_EQ(kg, &PKCS5_v2_PBE_keyivgen_default);
    EXPECT_EQ(kgx, &PKCS5_v2_PBE_keyivgen_ex);
    // Output pointers may be null when the caller does not want that column. A PRF row names a
    // digest but no cipher, hence the -1 below.
    ASSERT_EQ(EVP_PBE_lookup(1, 163, &c, &m, nullptr), 1);
    EXPECT_EQ(m, 64);
    EXPECT_EQ(c, -1);
    // The same number 69 has a row under kind 2 and another under kind 0, and only the kind 2 row
    // carries an extended routine. The second lookup must therefore overwrite kgx with null, not
    // leave the earlier value there.
    ASSERT_EQ(EVP_PBE_lookup_ex(2, 69, nullptr, nullptr, &kg, &kgx), 1);
    EXPECT_EQ(kgx, &PKCS5_v2_PBKDF2_keyivgen_ex);
    ASSERT_EQ(EVP_PBE_lookup_ex(0, 69, nullptr, nullptr, &kg, &kgx), 1);
    EXPECT_EQ(kg, &PKCS5_v2_PBKDF2_keyivgen_default);
    EXPECT_EQ(kgx, nullptr);
    ASSERT_EQ(EVP_PBE_lookup(0, 10, &c, &m, nullptr), 1);
    EXPECT_EQ(c, 31);
    EXPECT_EQ(m, 4);
    // 161 was found under kind 0 above, so this failure shows that the kind is part of the key.
    EXPECT_EQ(EVP_PBE_lookup(1, 161, nullptr, nullptr, nullptr), 0);
    int kind = -1, nid = -1;
    // Index 28 is the last built-in row and 29 is past the end, so the table has 29 rows. Adding a
    // row means updating these numbers and the loop below.
    ASSERT_EQ(EVP_PBE_entry_at(&kind, &nid, 28), 1);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(nid, 973);
    EXPECT_EQ(EVP_PBE_entry_at(&kind, &nid, 29), 0);
    // Ties the two ways of reading the table together: a row that can be listed but not looked up
    // fails here, with its index in the message.
    for (size_t row = 0; row <= 28; ++row) {
        ASSERT_EQ(EVP_PBE_entry_at(&kind, &nid, row), 1);
        EXPECT_EQ(EVP_PBE_lookup(kind, nid, nullptr, nullptr, nullptr), 1) << row;
    }
}

TEST(PbeTable, AddedEntriesComeFirstUntilCleared) {
    // Two entries for one pair, which also has a built-in row giving 64. The lookup below must
    // return 672, so the first added entry wins over both the later one and the built-in.
    ASSERT_EQ(EVP_PBE_alg_add_type(1, 163, -1, 672, nullptr), 1);
    ASSERT_EQ(EVP_PBE_alg_add_type(1, 163, -1, 4, nullptr), 1);
    ASSERT_EQ(EVP_PBE_alg_add_type(0, 4000, 31, 4, PKCS5_PBE_keyivgen_default), 1);
    int m = 0, c = 0;
    EVP_PBE_KEYGEN* kg = nullptr;
    // Starts non-null so that the null expected below can only come from the lookup.
    // EVP_PBE_alg_add_type accepts just the plain routine, so an added entry has no extended one.
    EVP_PBE_KEYGEN_EX* kgx = &PKCS5_PBE_keyivgen_ex;
    ASSERT_EQ(EVP_PBE_lookup(1, 163, nullptr, &m, nullptr), 1);
    EXPECT_EQ(m, 672);
    ASSERT_EQ(EVP_PBE_lookup_ex(0, 4000, &c, &m, &kg, &kgx), 1);
    EXPECT_EQ(c, 31);
    EXPECT_EQ(kg, &PKCS5_PBE_keyivgen_default);
    EXPECT_EQ(kgx, nullptr);
    // Clearing uncovers the built-in row again and removes number 4000 altogether. Without it the
    // added entries would still be there for the tests that follow.
    EVP_PBE_clear_added();
    ASSERT_EQ(EVP_PBE_lookup(1, 163, nullptr, &m, nullptr), 1);
    EXPECT_EQ(m, 64);
    EXPECT_EQ(EVP_PBE_lookup(0, 4000, nullptr, nullptr, nullptr), 0);
}

TEST(Pbkdf2, Rfc6070Sha1) {
    struct Case {
        const char* pass;
        // -1 measures the pass phrase up to its NUL. The last case needs an explicit 9, since
        // measuring "pass\0word" would stop after 4 bytes.
        int passlen;
        const char* salt;
        int saltlen;
        int iter;
        // The length of this hex string also sets how many bytes are derived: 50 digits ask for 25
        // bytes in the fifth case, more than one 20-byte SHA-1 block, and 32 digits ask for 16 in
        // the last.
        const char* dk;
    } cases[] = {
        {"password", -1, "salt", 4, 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {"password", -1, "salt", 4, 2, "ea600e44311f192490414fa62d3027f05da0c066"},
        {"password", -1, "salt", 4, 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        {"passwordPASSWORDpassword", -1, "saltSALTsaltSALTsaltSALTsaltSALTsalt", 36, 4096,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {"pass\0word", 9, "sa\0lt", 5, 4096, "56fa6aa75548099dcc37d7f03425e0c3"},
    };
    for (const Case& t : cases) {
        Bytes want = hex(t.dk);
        Bytes out(want.size());
        ASSERT_EQ(PKCS5_PBKDF2_derive_sha1(t.pass, t.passlen, reinterpret_cast<const unsigned char*>(t.salt),
                                           t.saltlen, t.iter, static_cast<int>(out.size()), out.data()),
                  1);
        EXPECT_EQ(to_hex(out), t.dk) << t.pass << " " << t.iter;
    }
}

TEST(Pbkdf2, Sha256AndEmptyPassword) {
    EVP_MD* sha256 = EVP_MD_obtain(nullptr, "SHA2-256", nullptr);
    ASSERT_NE(sha256, nullptr);
    // 64 bytes take two SHA-256 blocks, so the block counter is covered as well as the first
    // block.
    Bytes out(64);
    const auto* salt = reinterpret_cast<const unsigned char*>("salt");
    ASSERT_EQ(PKCS5_PBKDF2_derive("passwd", -1, salt, 4, 1, sha256, 64, out.data()), 1);
    EXPECT_EQ(to_hex(out),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    Bytes a(20), b(20);
    // A null pass phrase, even with length -1, must derive the same key as an empty string of
    // length 0.
    ASSERT_EQ(PKCS5_PBKDF2_derive(nullptr, -1, salt, 4, 3, sha256, 20, a.data()), 1);
    ASSERT_EQ(PKCS5_PBKDF2_derive("", 0, salt, 4, 3, sha256, 20, b.data()), 1);
    EXPECT_EQ(a, b);
    EVP_MD_release(sha256);
}

TEST(Scrypt, Rfc7914AndLimits) {
    Bytes out(64);
    const auto* salt = reinterpret_cast<const unsigned char*>("NaCl");
    // The numbers after the salt are N 1024, r 8 and p 16, then a memory limit of 0, which selects
    // the default limit. That default has to admit the 1 MiB these parameters need (128 * 8 *
    // 1024), plus the working blocks.
    ASSERT_EQ(EVP_PBE_scrypt_default("password", 8, salt, 4, 1024, 8, 16, 0, out.data(), out.size()), 1);
    EXPECT_EQ(to_hex(out),
              "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162"
              "2eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640");
    // Null pass phrase and null salt, both of length 0, stand for empty strings; the vector uses N
    // 16, r 1, p 1.
    ASSERT_EQ(EVP_PBE_scrypt_default(nullptr, 0, nullptr, 0, 16, 1, 1, 0, out.data(), out.size()), 1);
    EXPECT_EQ(to_hex(out),
              "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442"
              "fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e0d3628cf35e20c38d18906");
    ERR_empty_queue();
    // First r, then p, is 2^32. Both must be refused by the range check, not wrapped to 0 in
    // 32-bit arithmetic, and both give the same reason.
    EXPECT_EQ(EVP_PBE_scrypt_default("p", 1, salt, 4, 16, uint64_t{1} << 32, 1, 0, out.data(), 64), 0);
    EXPECT_EQ(newest_reason(), 187u);
    EXPECT_EQ(EVP_PBE_scrypt_default("p", 1, salt, 4, 16, 1, uint64_t{1} << 32, 0, out.data(), 64), 0);
    EXPECT_EQ(newest_reason(), 187u);
    // 1024 * 8 * 128 bytes do not fit in a 1 MiB limit.
    EXPECT_EQ(EVP_PBE_scrypt_default("p", 1, salt, 4, 1024, 8, 1, 1 << 20, out.data(), 64), 0);
    ERR_empty_queue();
}

TEST(Pbes2, Pbkdf2HmacSha256Aes256Cbc) {
    // Salt "salt", one iteration: the key is the first block of the RFC 7914
    // section 11 PBKDF2-HMAC-SHA256 vector.
    Bytes key = hex("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");
    // The PRF is itself an AlgorithmIdentifier, here with an explicit NULL parameter.
    Bytes prf = seq({kOidHmacSha256, kNull});
    check_scheme(pbes2(pbkdf2("salt", 1, prf), aes256cbc()), "passwd", key);
    // With the key length given, which must match.
    check_scheme(pbes2(pbkdf2("salt", 1, cat({integer(Bytes{32}), prf})), aes256cbc()), "passwd", key);
}

TEST(Pbes2, DefaultPrfIsHmacSha1) {
    // RFC 6070: "password", "salt", 2 iterations; HMAC-SHA1 gives 20 bytes
    // per block, so the 32-byte key is two blocks.
    Bytes want(32);
    // The expected key comes from the library's own PBKDF2, so the next check ties its first 20
    // bytes to the published vector before it is relied on.
    ASSERT_EQ(PKCS5_PBKDF2_derive_sha1("password", -1, reinterpret_cast<const unsigned char*>("salt"), 4, 2, 32,
                                       want.data()),
              1);
    EXPECT_EQ(to_hex(want).substr(0, 40), "ea600e44311f192490414fa62d3027f05da0c066");
    // The empty extra leaves the PRF out of the DER, which is what makes the default apply.
    check_scheme(pbes2(pbkdf2("salt", 2, {}), aes256cbc()), "password", want);
}

TEST(Pbes2, Scrypt) {
    // RFC 7914 section 12, "password"/"NaCl", N 1024, r 8, p 16: the first
    // 32 bytes of the 64-byte output are the 32-byte output.
    Bytes key = hex("fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162");
    // The order is salt, N, r, p. 1024 needs two content bytes, 04 00; the other values fit in
    // one.
    Bytes params = seq({octets("NaCl"), integer(hex("0400")), integer(Bytes{8}), integer(Bytes{16})});
    check_scheme(pbes2(seq({kOidScrypt, params}), aes256cbc()), "password", key);
    // Adds the optional fifth element, the key length. It must equal the cipher's 32 bytes; the
    // value 24 is refused in ParameterErrors.
    Bytes with_len =
        seq({octets("NaCl"), integer(hex("0400")), integer(Bytes{8}), integer(Bytes{16}), integer(Bytes{32})});
    check_scheme(pbes2(seq({kOidScrypt, with_len}), aes256cbc()), "password", key);
}

// Each identifier is valid DER with one thing wrong, so decoding succeeds and the failure comes
// from the set-up. Examples are the scrypt cost 0x03ff, which is 1023 and not a power of two, and
// an 8-byte IV where AES-CBC needs 16.
TEST(Pbes2, ParameterErrors) {
    Bytes prf = seq({kOidHmacSha256, kNull});
    struct Case {
        const char* what;
        Bytes der;
        uint32_t reason;
    } cases[] = {
        {"key length differs", pbes2(pbkdf2("salt", 1, cat({integer(Bytes{16}), prf})), aes256cbc()), 123},
        {"unknown prf", pbes2(pbkdf2("salt", 1, seq({kOidSha256, kNull})), aes256cbc()), 125},
        {"salt not octets",
         pbes2(seq({kOidPbkdf2, seq({tlv(0x02, Bytes{5}), integer(Bytes{1})})}), aes256cbc()), 126},
        {"unknown kdf", pbes2(seq({kOidSha256, kNull}), aes256cbc()), 124},
        {"unknown cipher", pbes2(pbkdf2("salt", 1, {}), seq({kOidSha256, tlv(0x04, kIv)})), 107},
        {"short iv", pbes2(pbkdf2("salt", 1, {}), seq({kOidAes256Cbc, tlv(0x04, Bytes(8))})), 122},
        {"not a sequence", seq({kOidPbes2, octets("x")}), 114},
        {"bad scrypt cost",
         pbes2(seq({kOidScrypt, seq({octets("NaCl"), integer(hex("03ff")), integer(Bytes{8}), integer(Bytes{1})})}),
               aes256cbc()),
         171},
        {"scrypt key length differs",
         pbes2(seq({kOidScrypt, seq({octets("NaCl"), integer(Bytes{16}), integer(Bytes{1}), integer(Bytes{1}),
                                     integer(Bytes{24})})}),
               aes256cbc()),
         123},
    };
    for (const Case& t : cases) {
        Algor alg(t.der);
        ASSERT_NE(alg.a, nullptr) << t.what;
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
        // Emptied after decoding and allocation, so the reason read below belongs to the init
        // call.
        ERR_empty_queue();
        EXPECT_EQ(EVP_PBE_CipherInit_default(alg.a->algorithm, "pw", -1, alg.a->parameter, ctx, 1), 0) << t.what;
        EXPECT_EQ(newest_reason(), t.reason) << t.what;
        EVP_CIPHER_CTX_dispose(ctx);
    }
    ERR_empty_queue();
}

TEST(Pbes2, AddedKdfWithoutExtendedRoutineIsRefused) {
    // Takes precedence over the built-in row for the same pair, but has only the plain routine.
    // PBES2 set-up needs the extended one and so fails with 124, the same reason as for an unknown
    // derivation.
    ASSERT_EQ(EVP_PBE_alg_add_type(2, 69, -1, -1, PKCS5_v2_PBKDF2_keyivgen_default), 1);
    Algor alg(pbes2(pbkdf2("salt", 1, {}), aes256cbc()));
    ASSERT_NE(alg.a, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    ERR_empty_queue();
    EXPECT_EQ(EVP_PBE_CipherInit_default(alg.a->algorithm, "pw", -1, alg.a->parameter, ctx, 1), 0);
    EXPECT_EQ(newest_reason(), 124u);
    // With the added entry gone the same identifier and context work, which shows that the entry
    // alone caused the refusal.
    EVP_PBE_clear_added();
    EXPECT_EQ(EVP_PBE_CipherInit_default(alg.a->algorithm, "pw", -1, alg.a->parameter, ctx, 1), 1);
    EVP_CIPHER_CTX_dispose(ctx);
    ERR_empty_queue();
}


// Starting with a null out makes the encoder allocate the buffer, which is copied and then freed
// here. A failed encoding comes back as an empty vector, which matches no expected identifier.
Bytes der_of(const X509_ALGOR* a) {
    unsigned char* out = nullptr;
    int n = X509_ALGOR_to_der(a, &out);
    Bytes b = n > 0 ? Bytes(out, out + n) : Bytes{};
    VARL_free(out);
    return b;
}

TEST(Pbes2Builders, Pbkdf2IdentifierAndItsUse) {
    EVP_CIPHER* aes = EVP_CIPHER_obtain(nullptr, "AES-256-CBC", nullptr);
    ASSERT_NE(aes, nullptr);
    const auto* salt = reinterpret_cast<const unsigned char*>("saltsalt");
    // The salt and IV are supplied by the caller, so the result is fixed and can be compared byte
    // for byte. 799 selects the PRF that appears as kOidHmacSha256 in the expected DER.
    X509_ALGOR* a = PKCS5_pbe2_set_iv_ex(aes, 2048, salt, 8, kIv.data(), 799, nullptr);
    ASSERT_NE(a, nullptr);
    Bytes prf = seq({kOidHmacSha256, kNull});
    // Built without the pbkdf2 helper, because 2048 (08 00) does not fit in its single count byte.
    // No key length element is expected.
    Bytes want = pbes2(seq({kOidPbkdf2, seq({octets("saltsalt"), integer(hex("0800")), prf})}), aes256cbc());
    EXPECT_EQ(to_hex(der_of(a)), to_hex(want));
    // No PRF given: the cipher has no preference, so hmacWithSHA256.
    X509_ALGOR* b = PKCS5_pbe2_set_iv_default(aes, 2048, salt, 8, kIv.data(), -1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(der_of(b), want);
    X509_ALGOR_destroy(b);
    X509_ALGOR_destroy(a);
    EVP_MD* sha256 = EVP_MD_obtain(nullptr, "SHA2-256", nullptr);
    Bytes key(32);
    // Derives the key from the same salt and count outside PBES2. Since want equals the builder's
    // output, check_scheme then shows that the built identifier can really be used.
    ASSERT_EQ(PKCS5_PBKDF2_derive("secret", -1, salt, 8, 2048, sha256, 32, key.data()), 1);
    check_scheme(want, "secret", key);
    EVP_MD_release(sha256);
    EVP_CIPHER_release(aes);
}

TEST(Pbes2Builders, ScryptIdentifier) {
    EVP_CIPHER* aes = EVP_CIPHER_obtain(nullptr, "AES-256-CBC", nullptr);
    ASSERT_NE(aes, nullptr);
    const auto* salt = reinterpret_cast<const unsigned char*>("NaCl");
    // Argument order after the IV is N, r, p, and no key length element is expected in the result.
    X509_ALGOR* a = PKCS5_pbe2_set_scrypt(aes, salt, 4, kIv.data(), 1024, 8, 16);
    ASSERT_NE(a, nullptr);
    Bytes want = pbes2(
        seq({kOidScrypt, seq({octets("NaCl"), integer(hex("0400")), integer(Bytes{8}), integer(Bytes{16})})}),
        aes256cbc());
    EXPECT_EQ(to_hex(der_of(a)), to_hex(want));
    X509_ALGOR_destroy(a);
    ERR_empty_queue();
    // 1000 is not a power of two, so scrypt cannot use it as N. The builder reports this through
    // the ASN1 library's codes, hence the extra check on the library. Below, r of 0 and a null
    // cipher also give null.
    EXPECT_EQ(PKCS5_pbe2_set_scrypt(aes, salt, 4, kIv.data(), 1000, 8, 16), nullptr);
    EXPECT_EQ(ERR_LIBRARY_ID(ERR_peek_newest_code()), ERR_LIB_ASN1);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(ASN1_R_INVALID_SCRYPT_PARAMETERS));
    EXPECT_EQ(PKCS5_pbe2_set_scrypt(aes, salt, 4, kIv.data(), 1024, 0, 16), nullptr);
    EXPECT_EQ(PKCS5_pbe2_set_scrypt(nullptr, salt, 4, kIv.data(), 1024, 8, 16), nullptr);
    ERR_empty_queue();
    EVP_CIPHER_release(aes);
}

TEST(PbeCipherInit, UnknownScheme) {
    // A registered object, but one without a row under kind 0, so the scheme lookup fails before
    // any parameter is needed. A null object must give the same reason.
    ASN1_OBJECT* sha = OBJ_nid2obj(672);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    ERR_empty_queue();
    EXPECT_EQ(EVP_PBE_CipherInit_default(sha, "pw", -1, nullptr, ctx, 1), 0);
    EXPECT_EQ(newest_reason(), 121u);
    EXPECT_EQ(EVP_PBE_CipherInit_default(nullptr, "pw", -1, nullptr, ctx, 1), 0);
    EXPECT_EQ(newest_reason(), 121u);
    EVP_CIPHER_CTX_dispose(ctx);
    ERR_empty_queue();
}


// Declared ahead because the PBES1 test calls it before its definition further down.
Bytes md5(const Bytes& in);

// PBES1 with MD5 and DES: the key is bytes 0-7 and the IV bytes 8-15 of
// MD5 applied iter times to password || salt.
class Pbes1 : public BothProviders {};

TEST_F(Pbes1, Md5DesRoundTrip) {
    // Only a probe: it is released at once, and the test is skipped where the context offers no
    // PBKDF1, since the scheme could not derive its key there.
    EVP_KDF* kdf = EVP_KDF_obtain(libctx_, "PBKDF1", nullptr);
    if (!kdf) {
        ERR_empty_queue();
        GTEST_SKIP() << "no PBKDF1 derivation offered";
    }
    EVP_KDF_release(kdf);
    const Bytes salt = hex("78577b1ea4c3a9f2");
    const std::string pass = "pass phrase";
    Bytes t = cat({Bytes(pass.begin(), pass.end()), salt});
    // Recomputes the derivation by hand. The 5 must match the count in the identifier below, and t
    // ends as one 16-byte digest that splits evenly into key and IV.
    for (int i = 0; i < 5; ++i) t = md5(t);
    Bytes der = seq({tlv(0x06, hex("2a864886f70d010503")), seq({tlv(0x04, salt), integer(Bytes{5})})});
    Algor alg(der);
    ASSERT_NE(alg.a, nullptr);
    EVP_CIPHER_CTX* enc = EVP_CIPHER_CTX_alloc();
    ASSERT_EQ(EVP_PBE_CipherInit_ex(alg.a->algorithm, pass.c_str(), -1, alg.a->parameter, enc, 1, libctx_, nullptr),
              1);
    // 29 bytes of 0x41, not a multiple of the 8-byte DES block, so padding is needed to reach 32.
    const Bytes plain(29, 0x41);
    bool ok = false;
    Bytes ct = run(enc, plain, &ok);
    ASSERT_TRUE(ok);
    EVP_CIPHER* des = EVP_CIPHER_obtain(libctx_, "DES-CBC", nullptr);
    ASSERT_NE(des, nullptr);
    EVP_CIPHER_CTX* dec = EVP_CIPHER_CTX_alloc();
    // Decrypts with the hand-derived key and IV, which checks the scheme's derivation and not just
    // its round trip.
    ASSERT_EQ(EVP_CipherInitEngine(dec, des, nullptr, t.data(), t.data() + 8, 0), 1);
    EXPECT_EQ(run(dec, ct, &ok), plain);
    // Differs from the right pass phrase in the last letter only. As in check_scheme, the padding
    // may still come out valid by chance, so the text is compared too.
    ASSERT_EQ(EVP_PBE_CipherInit_ex(alg.a->algorithm, "pass phrasf", -1, alg.a->parameter, dec, 0, libctx_, nullptr),
              1);
    Bytes wrong = run(dec, ct, &ok);
    EXPECT_FALSE(ok && wrong == plain);
    EVP_CIPHER_release(des);
    EVP_CIPHER_CTX_dispose(dec);
    EVP_CIPHER_CTX_dispose(enc);
}

TEST_F(Pbes1, ParameterMustBeASequence) {
    // The same number the table test finds under kind 0, so the lookup succeeds and the null
    // parameter is what fails. The reason matches the "not a sequence" case of PBES2.
    ASN1_OBJECT* obj = OBJ_nid2obj(10);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    ERR_empty_queue();
    EXPECT_EQ(EVP_PBE_CipherInit_ex(obj, "pw", -1, nullptr, ctx, 1, libctx_, nullptr), 0);
    EXPECT_EQ(newest_reason(), 114u);
    EVP_CIPHER_CTX_dispose(ctx);
}

Bytes md5(const Bytes& in) {
    Bytes out(16);
    unsigned n = 0;
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(EVP_DigestQuick(nullptr, "MD5", nullptr, in.data(), in.size(), out.data(), nullptr), 1);
    (void)n;
    return out;
}

TEST(DeriveKeyAndIv, Md5Rounds) {
    EVP_CIPHER* aes = EVP_CIPHER_obtain(nullptr, "AES-256-CBC", nullptr);
    EVP_MD* md = EVP_MD_obtain(nullptr, "MD5", nullptr);
    ASSERT_NE(aes, nullptr);
    ASSERT_NE(md, nullptr);
    const Bytes data = {'s', 'e', 'c', 'r', 'e', 't'};
    // Ten bytes on purpose: only the first 8 are used as salt, so the trailing ff ff must not
    // change the result.
    const Bytes salt = hex("0102030405060708ffff");
    // D1 = MD5(data || salt), Di = MD5(Di-1 || data || salt): 32 key bytes, 16 IV bytes.
    Bytes s8(salt.begin(), salt.begin() + 8);
    // 32 key bytes and 16 IV bytes make 48, which is exactly three MD5 digests: d1 and d2 form the
    // key and d3 the IV.
    Bytes d1 = md5(cat({data, s8})), d2 = md5(cat({d1, data, s8})), d3 = md5(cat({d2, data, s8}));
    Bytes key(32, 0xee), iv(16, 0xee);
    EXPECT_EQ(EVP_derive_key_and_iv(aes, md, salt.data(), data.data(), 6, 1, key.data(), iv.data()), 32);
    EXPECT_EQ(key, cat({d1, d2}));
    EXPECT_EQ(iv, d3);
    // Count 2 hashes each block once more.
    Bytes e1 = md5(md5(data)), e2 = md5(md5(cat({e1, data}))), e3 = md5(md5(cat({e2, data})));
    // A null salt is left out of the hash input altogether, so the first block is built from the
    // data alone. The return value is the key length, not the total derived.
    EXPECT_EQ(EVP_derive_key_and_iv(aes, md, nullptr, data.data(), 6, 2, key.data(), iv.data()), 32);
    EXPECT_EQ(key, cat({e1, e2}));
    EXPECT_EQ(iv, e3);
    // Counts below 1 are one hash, like 1.
    Bytes k1(32), i1(16);
    EXPECT_EQ(EVP_derive_key_and_iv(aes, md, nullptr, data.data(), 6, 1, k1.data(), i1.data()), 32);
    // The last value is the smallest int, written as a subtraction because 2147483648 does not fit
    // in an int. The first pass starts with the count 2 results in key and iv, so they must be
    // overwritten to match.
    for (int count : {0, -1, -2147483647 - 1}) {
        EXPECT_EQ(EVP_derive_key_and_iv(aes, md, nullptr, data.data(), 6, count, key.data(), iv.data()), 32);
        EXPECT_EQ(key, k1) << count;
        EXPECT_EQ(iv, i1) << count;
    }
    // No data: the key length, nothing written; NULL outputs are skipped.
    Bytes untouched(32, 0x5a);
    EXPECT_EQ(EVP_derive_key_and_iv(aes, md, nullptr, nullptr, 0, 1, untouched.data(), nullptr), 32);
    EXPECT_EQ(untouched, Bytes(32, 0x5a));
    // Leaving out the key output must not move the IV forward: it is still the third digest, not
    // the first.
    EXPECT_EQ(EVP_derive_key_and_iv(aes, md, nullptr, data.data(), 6, 1, nullptr, iv.data()), 32);
    EXPECT_EQ(iv, i1);
    EVP_MD_release(md);
    EVP_CIPHER_release(aes);
}

TEST(PassPhrase, DefaultPromptAndNoInterface) {
    // Holds only if nothing earlier in the process has set a prompt. The test puts the null back
    // at the end, so it can be repeated.
    EXPECT_EQ(EVP_password_prompt_of(), nullptr);
    EVP_set_password_prompt("Enter pass phrase:");
    EXPECT_STREQ(EVP_password_prompt_of(), "Enter pass phrase:");
    std::string longer(100, 'p');
    EVP_set_password_prompt(longer.c_str());
    // The 100 characters are cut to 79 rather than refused.
    EXPECT_EQ(std::strlen(EVP_password_prompt_of()), 79u);
    EVP_set_password_prompt(nullptr);
    EXPECT_EQ(EVP_password_prompt_of(), nullptr);
    // The stand-in requester answers OK with nothing typed.
    char buf[32] = "x";
    // The result is 0 and the earlier "x" must be gone, so the caller sees an empty string and not
    // old buffer content.
    EXPECT_EQ(EVP_read_password(buf, sizeof buf, "pw:", 1), 0);
    EXPECT_STREQ(buf, "");
}

}  // namespace
