// Password-based encryption parameters (RFC 8018 appendix A, RFC 7914
// section 7) and PKCS#8 private key infos (RFC 5208, RFC 5958) from
// hand-made DER, and the identifier builders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "internal/asn1_codec.h"
#include "internal/bn_rand_source.h"
#include "internal/x509_attribute.h"
#include "support/failing_rand.h"
#include "support/hex.h"
#include "support/hooked_opener.h"
#include "varnel/asn1.h"
#include "varnel/err.h"
#include "varnel/objects.h"
#include "varnel/pkcs5.h"
#include "varnel/stack.h"

namespace {

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

// Decodes hand-made DER for password-based encryption parameters and private key infos, checks the
// fields, and encodes the values again to get the same hex back. The builder tests go the other
// way, from arguments to an identifier whose encoding is compared with those strings. The PBKDF2
// string is nested in the PBES2 one and also serves as expected builder output, so changing it
// affects several tests. Two tests run under allocation hooks that report through global
// variables: one counts live blocks, the other looks at the key octets at the moment their block
// is freed. The replaced random source is shared state as well and is put back right after use.
constexpr int kNidPbkdf2 = 69;
constexpr int kNidHmacSha256 = 799;
constexpr int kNidHmacSha1 = 163;
constexpr int kNidAes256Cbc = 427;
constexpr int kNidPbeSha1Rc2 = 149;
constexpr int kNidEmail = 48;
constexpr int kNidRsa = 6;

// PBKDF2-params: salt 01..08, 2048 iterations, 32-byte key, hmacWithSHA256.
const std::string kPbkdf2 = "301f" "04080102030405060708" "02020800" "020120" "300c06082a864886f70d02090500";
// PBES2-params: PBKDF2 as above, AES-256-CBC with IV 00..0f.
const std::string kPbes2 = "304d" "302c" "06092a864886f70d01050c" + kPbkdf2 + "301d" "06096086480165030401" "2a"
                           "0410" "000102030405060708090a0b0c0d0e0f";
// PBEParameter (PBES1): salt and count.
const std::string kPbe1 = "300e" "0408a1a2a3a4a5a6a7a8" "020203e8";
// scrypt-params: "NaCl", N 1024, r 8, p 16, with and without keyLength 64.
const std::string kScrypt = "3013" "04044e61436c" "02020400" "020108" "020110" "020140";
// Leaving out 02 01 40 makes the content three bytes shorter, so the outer length falls from 13 to
// 10 in hex.
const std::string kScryptNoLen = "3010" "04044e61436c" "02020400" "020108" "020110";

// Encodes v into a block the encoder allocates and returns it as hex. The block is released with
// the library's own call. A failed encoding gives an empty string, which matches none of the
// expected texts.
template <class T>
std::string reencode(int (*to_der)(const T*, unsigned char**), const T* v) {
    unsigned char* der = nullptr;
    int n = to_der(v, &der);
    if (n <= 0)
        return "";
    std::string h = to_hex(Bytes(der, der + n));
    CRYPTO_mem_release(der, __FILE__, __LINE__);
    return h;
}

// Decodes one value from hex and hands it to the caller, who destroys it. On success the cursor
// must stand at the end, so unread trailing bytes are noticed. The input buffer goes away on
// return, so the value has to hold its own copies of what the tests read later.
template <class T>
T* decode(T* (*from_der)(T**, const unsigned char**, long), const std::string& h) {
    Bytes in = hex(h);
    const unsigned char* p = in.data();
    T* v = from_der(nullptr, &p, static_cast<long>(in.size()));
    if (v != nullptr) {
        EXPECT_EQ(p, in.data() + in.size());
    }
    return v;
}

long as_long(const ASN1_INTEGER* i) {
    // Starts at -1, which none of the tests expects, so a failed read also shows in the caller's
    // comparison.
    int64_t v = -1;
    EXPECT_EQ(ASN1_INTEGER_read_int64(&v, i), 1);
    return static_cast<long>(v);
}

TEST(Pkcs5Params, Pbes2WithPbkdf2) {
    PBE2PARAM* p = decode(&PBE2PARAM_from_der, kPbes2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(OBJ_object_to_nid(p->keyfunc->algorithm), kNidPbkdf2);
    EXPECT_EQ(OBJ_object_to_nid(p->encryption->algorithm), kNidAes256Cbc);
    ASSERT_NE(p->encryption->parameter, nullptr);
    EXPECT_EQ(ASN1_TYPE_get_kind(p->encryption->parameter), V_ASN1_OCTET_STRING);
    // The parameter of the key derivation identifier is kept as an undecoded SEQUENCE and needs a
    // second decoding step. The result is a separate value with its own destroy call.
    auto* kdf = static_cast<PBKDF2PARAM*>(ASN1_TYPE_decode_sequence(PBKDF2PARAM_item(), p->keyfunc->parameter));
    ASSERT_NE(kdf, nullptr);
    EXPECT_EQ(ASN1_TYPE_get_kind(kdf->salt), V_ASN1_OCTET_STRING);
    // 08 00 is 8 * 256 = 2048, and the key length 20 in hex is 32.
    EXPECT_EQ(as_long(kdf->iter), 2048);
    ASSERT_NE(kdf->keylength, nullptr);
    EXPECT_EQ(as_long(kdf->keylength), 32);
    ASSERT_NE(kdf->prf, nullptr);
    EXPECT_EQ(OBJ_object_to_nid(kdf->prf->algorithm), kNidHmacSha256);
    EXPECT_EQ(reencode(&PBKDF2PARAM_to_der, kdf), kPbkdf2);
    EXPECT_EQ(reencode(&PBE2PARAM_to_der, p), kPbes2);
    PBKDF2PARAM_destroy(kdf);
    PBE2PARAM_destroy(p);
}

TEST(Pkcs5Params, Pbkdf2OptionalFieldsAndBadForms) {
    // Only salt and count: keyLength absent, prf absent (hmacWithSHA1).
    const std::string bare = "300e" "04080102030405060708" "020203e8";
    PBKDF2PARAM* k = decode(&PBKDF2PARAM_from_der, bare);
    ASSERT_NE(k, nullptr);
    // Absent optional fields are null, not filled in with defaults, so a caller tests the pointers
    // before use. That also keeps them out of the new encoding.
    EXPECT_EQ(k->keylength, nullptr);
    EXPECT_EQ(k->prf, nullptr);
    EXPECT_EQ(reencode(&PBKDF2PARAM_to_der, k), bare);
    PBKDF2PARAM_destroy(k);
    // The first and third claim 6 and 12 content bytes where 4 and 10 follow. The second has a
    // stray ff after the count, inside the SEQUENCE.
    for (const char* bad : {"300604020102", "3009" "04020102" "020203e8" "ff", "300c04080102030405060708"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(decode(&PBKDF2PARAM_from_der, bad), nullptr);
        ERR_empty_queue();
    }
}

TEST(Pkcs5Params, Pbes1Parameter) {
    PBEPARAM* p = decode(&PBEPARAM_from_der, kPbe1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(to_hex(Bytes(p->salt->data, p->salt->data + p->salt->length)), "a1a2a3a4a5a6a7a8");
    // 03 e8 is 3 * 256 + 232 = 1000.
    EXPECT_EQ(as_long(p->iter), 1000);
    EXPECT_EQ(reencode(&PBEPARAM_to_der, p), kPbe1);
    PBEPARAM_destroy(p);
}

TEST(Pkcs5Params, ScryptParameters) {
    // Both forms run through the same checks; the shorter one must come back with a null keyLength
    // and encode without it.
    for (const std::string& h : {kScrypt, kScryptNoLen}) {
        SCOPED_TRACE(h);
        SCRYPT_PARAMS* s = decode(&SCRYPT_PARAMS_from_der, h);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(s->salt->data), static_cast<size_t>(s->salt->length)), "NaCl");
        uint64_t v = 0;
        EXPECT_EQ(ASN1_INTEGER_read_uint64(&v, s->costParameter), 1);
        EXPECT_EQ(v, 1024u);
        EXPECT_EQ(as_long(s->blockSize), 8);
        EXPECT_EQ(as_long(s->parallelizationParameter), 16);
        if (h == kScrypt) {
            ASSERT_NE(s->keyLength, nullptr);
            EXPECT_EQ(as_long(s->keyLength), 64);
        } else {
            EXPECT_EQ(s->keyLength, nullptr);
        }
        EXPECT_EQ(reencode(&SCRYPT_PARAMS_to_der, s), h);
        SCRYPT_PARAMS_destroy(s);
    }
}

// Stands in for the random source with the fixed bytes 40, 41, 42 and so on, so that a salt the
// library draws itself can be compared. Returning 1 reports success.
int counting_source(int, unsigned char* buf, size_t num, unsigned int) {
    for (size_t i = 0; i < num; i++)
        buf[i] = static_cast<unsigned char>(0x40 + i);
    return 1;
}

TEST(Pkcs5Builders, Pbes1Identifier) {
    const unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    X509_ALGOR* a = PKCS5_pbe_set_default(kNidPbeSha1Rc2, 0, salt, 8);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(OBJ_object_to_nid(a->algorithm), kNidPbeSha1Rc2);
    // pbeWithSHA1And40BitRC2-CBC, salt, count 2048 (the default for a count below 1).
    EXPECT_EQ(reencode(&X509_ALGOR_to_der, a), "301c060a2a864886f70d010c0106300e04080102030405060708" "02020800");
    X509_ALGOR_destroy(a);
    // Salt length 0: eight random bytes; no random source: no identifier.
    bn_test_only_install_rand_source(&counting_source);
    a = PKCS5_pbe_set_default(kNidPbeSha1Rc2, 5, nullptr, 0);
    // Put back before the assertion, which would leave the test early on failure and keep the
    // fixed bytes in place for later tests.
    bn_test_only_install_rand_source(nullptr);
    ASSERT_NE(a, nullptr);
    // The drawn salt is 40 to 47. The count 5 takes one byte where 2048 took two, so the outer
    // length is 1b instead of 1c.
    EXPECT_EQ(reencode(&X509_ALGOR_to_der, a), "301b060a2a864886f70d010c0106300d04084041424344454647020105");
    X509_ALGOR_destroy(a);
    {
        // The failing source is in force until the end of this block, so the call after it is
        // refused for its salt length of -1 and not for lack of random bytes.
        tamzel_test::FailingRandom no_bytes;
        EXPECT_EQ(PKCS5_pbe_set_default(kNidPbeSha1Rc2, 5, nullptr, 0), nullptr);
    }
    EXPECT_EQ(PKCS5_pbe_set_default(kNidPbeSha1Rc2, 5, salt, -1), nullptr);
    ERR_empty_queue();
}

TEST(Pkcs5Builders, Pbkdf2Identifier) {
    const unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // A field equal to its default is left out: HMAC with SHA-1 and the values 0 and -1 add no
    // prf, and a key length of 0 or -1 adds no keyLength. Salt and count take 10 + 4 = 14 bytes,
    // 0e; the key length 16 adds three, giving 11 in hex.
    struct Case {
        int prf;
        int keylen;
        std::string params;
    } cases[] = {
        {kNidHmacSha256, 32, kPbkdf2},
        {kNidHmacSha1, 0, "300e" "04080102030405060708" "02020800"},
        {0, -1, "300e" "04080102030405060708" "02020800"},
        {-1, 16, "3011" "04080102030405060708" "02020800" "020110"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prf);
        // The count of -3 is below 1, so the default of 2048 is written, 02 02 08 00.
        X509_ALGOR* a = PKCS5_pbkdf2_set_default(-3, salt, 8, c.prf, c.keylen);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(OBJ_object_to_nid(a->algorithm), kNidPbkdf2);
        std::string der = reencode(&X509_ALGOR_to_der, a);
        // The parameters come last in the identifier, after its object, so comparing the tail is
        // enough.
        EXPECT_EQ(der.substr(der.size() - c.params.size()), c.params);
        X509_ALGOR_destroy(a);
    }
    EXPECT_EQ(PKCS5_pbkdf2_set_default(1, salt, -1, 0, 0), nullptr);
    ERR_empty_queue();
}

// Number of blocks handed out by the hooks below and not yet freed.
long g_live = 0;
void* c_alloc(size_t n, const char*, int) {
    void* p = std::malloc(n);
    g_live += p != nullptr;
    return p;
}
// Growing an existing block does not change the count; a block made from a null pointer is a new
// one.
void* c_realloc(void* p, size_t n, const char*, int) {
    void* q = std::realloc(p, n);
    g_live += p == nullptr && q != nullptr;
    return q;
}
// Freeing null is allowed and must not lower the count.
void c_free(void* p, const char*, int) {
    g_live -= p != nullptr;
    std::free(p);
}

// Every block the PBKDF2 identifier is built from goes when it is destroyed.
TEST(Pkcs5Builders, Pbkdf2IdentifierLeavesNoBlockBehind) {
    tamzel_test::in_hooked_opener(&c_alloc, &c_realloc, &c_free, [] {
        const unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        // The first build loads what the library keeps for good (names of
        // objects, error texts); the count starts after it.
        X509_ALGOR_destroy(PKCS5_pbkdf2_set_default(2048, salt, 8, kNidHmacSha256, 32));
        const long before = g_live;
        X509_ALGOR* a = PKCS5_pbkdf2_set_default(2048, salt, 8, kNidHmacSha256, 32);
        ASSERT_NE(a, nullptr);
        X509_ALGOR_destroy(a);
        // The same count as before the build means that each block made for the identifier was
        // freed with it.
        EXPECT_EQ(g_live, before);
    });
}

// version 0, rsaEncryption with NULL, key octets 01 02 03.
const std::string kP8Plain = "3017" "020100" "300d06092a864886f70d0101010500" "0403010203";
// The same with one attribute (emailAddress, a BMPString "A").
const std::string kP8Attr = "302c" "020100" "300d06092a864886f70d0101010500" "0403010203"
                            "a013" "3011" "06092a864886f70d010901" "31041e020041";

TEST(Pkcs8Info, WithAndWithoutAttributes) {
    PKCS8_PRIV_KEY_INFO* p = decode(&PKCS8_PRIV_KEY_INFO_from_der, kP8Plain);
    ASSERT_NE(p, nullptr);
    // A key info without the attribute field gives null, not an empty stack.
    EXPECT_EQ(PKCS8_PRIV_KEY_INFO_attributes(p), nullptr);
    const ASN1_OBJECT* obj = nullptr;
    const unsigned char* key = nullptr;
    int keylen = 0;
    const X509_ALGOR* alg = nullptr;
    // The results point into p rather than at copies, as the comparison of alg with p->pkeyalg
    // shows, so they are read before p is destroyed.
    EXPECT_EQ(PKCS8_PRIV_KEY_INFO_read(&obj, &key, &keylen, &alg, p), 1);
    EXPECT_EQ(OBJ_object_to_nid(obj), kNidRsa);
    EXPECT_EQ(to_hex(Bytes(key, key + keylen)), "010203");
    EXPECT_EQ(alg, p->pkeyalg);
    EXPECT_EQ(reencode(&PKCS8_PRIV_KEY_INFO_to_der, p), kP8Plain);
    // Adding the attribute gives the second encoding.
    const unsigned char bmp[] = {0x00, 0x41};
    // The attribute field takes 2 + 19 = 21 bytes, so the outer length grows from 23 to 44, or 17
    // to 2c in hex.
    ASSERT_EQ(PKCS8_PRIV_KEY_INFO_add_attr_nid(p, kNidEmail, V_ASN1_BMPSTRING, bmp, 2), 1);
    EXPECT_EQ(reencode(&PKCS8_PRIV_KEY_INFO_to_der, p), kP8Attr);
    PKCS8_PRIV_KEY_INFO_destroy(p);

    p = decode(&PKCS8_PRIV_KEY_INFO_from_der, kP8Attr);
    ASSERT_NE(p, nullptr);
    const VARNEL_PTR_STACK* attrs = PKCS8_PRIV_KEY_INFO_attributes(p);
    ASSERT_NE(attrs, nullptr);
    ASSERT_EQ(VARNEL_sk_count(attrs), 1);
    // The stack hands out untyped pointers, hence the cast. The attribute still belongs to p and
    // goes with it.
    auto* attr = static_cast<X509_ATTRIBUTE*>(VARNEL_sk_value(attrs, 0));
    EXPECT_EQ(OBJ_object_to_nid(attr->object), kNidEmail);
    EXPECT_EQ(reencode(&PKCS8_PRIV_KEY_INFO_to_der, p), kP8Attr);
    PKCS8_PRIV_KEY_INFO_destroy(p);
}

TEST(Pkcs8Info, AssignBuildsTheEncoding) {
    PKCS8_PRIV_KEY_INFO* p = PKCS8_PRIV_KEY_INFO_create();
    ASSERT_NE(p, nullptr);
    // The key info takes over this block and frees it when destroyed, so it has to come from the
    // library's allocator and the test does not release it.
    auto* key = static_cast<unsigned char*>(CRYPTO_mem_alloc(3, __FILE__, __LINE__));
    key[0] = 1;
    key[1] = 2;
    key[2] = 3;
    ASSERT_EQ(PKCS8_PRIV_KEY_INFO_assign(p, OBJ_nid2obj(kNidRsa), 0, V_ASN1_NULL, nullptr, key, 3), 1);
    EXPECT_EQ(reencode(&PKCS8_PRIV_KEY_INFO_to_der, p), kP8Plain);
    PKCS8_PRIV_KEY_INFO_destroy(p);
}

// The key's bytes, and the block freed with them: their own, or the
// string's record when they lie in its block.
const unsigned char* g_key = nullptr;
// Address the free hook waits for. It differs from g_key when the octets lie inside the string's
// own record.
const void* g_key_block = nullptr;
int g_key_len = 0;
// Set when the awaited block is freed, which tells a block that was never freed from one that was
// freed with its octets still in it.
bool g_key_seen = false;
bool g_key_zero = false;
void* w_alloc(size_t n, const char*, int) { return std::malloc(n); }
void* w_realloc(void* p, size_t n, const char*, int) { return std::realloc(p, n); }
// Looks at the octets before passing the block on, since they can no longer be read after
// std::free. Other blocks go straight through.
void w_free(void* p, const char*, int) {
    if (p != nullptr && p == g_key_block) {
        g_key_seen = true;
        g_key_zero = true;
        for (int i = 0; i < g_key_len; i++)
            g_key_zero = g_key_zero && g_key[i] == 0;
    }
    std::free(p);
}

TEST(Pkcs8Info, DestroyWipesTheKeyOctets) {
    g_key_seen = g_key_zero = false;
    tamzel_test::in_hooked_opener(&w_alloc, &w_realloc, &w_free, [] {
        PKCS8_PRIV_KEY_INFO* p = decode(&PKCS8_PRIV_KEY_INFO_from_der, kP8Plain);
        ASSERT_NE(p, nullptr);
        g_key = p->pkey->data;
        // The addresses have to be noted before the destroy call, because the hook compares
        // against them while it runs.
        g_key_block = varl_asn1_string_bytes_in_room(p->pkey) ? static_cast<const void*>(p->pkey) : g_key;
        g_key_len = p->pkey->length;
        PKCS8_PRIV_KEY_INFO_destroy(p);
        // The allocator may hand out the same address again. With the pointers cleared, a later
        // free of such a block cannot match and overwrite the result.
        g_key = nullptr;
        g_key_block = nullptr;
    });
    EXPECT_TRUE(g_key_seen);
    EXPECT_TRUE(g_key_zero);
}

}  // namespace
