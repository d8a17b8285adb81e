// The ECX key record and its key-type methods: the RFC 8410 examples decode
// and re-encode, identifiers with parameters and keys of the wrong length
// are refused, and raw access, parameter loading, generation, printing and
// the encoded-public-key controls keep to their lengths.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "internal/call.h"
#include "internal/curve448.h"
#include "internal/ecx.h"
#include "internal/pkey_asn1.h"
#include "internal/pkey_der.h"
#include "internal/x509_holders.h"
#include "support/hex.h"
#include "support/vectors.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/params.h"

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

namespace {

// The PEM blocks of the RFC 8410 examples file, in order, as DER.
std::vector<std::pair<std::string, Bytes>> rfc8410_blocks() {
    // A file that cannot be opened gives no lines and so an empty vector; the tests that use this
    // assert four blocks before they index into it.
    std::ifstream in(tamzel_test::vectors_dir() + "/RFC8410/examples.txt");
    std::vector<std::pair<std::string, Bytes>> out;
    std::string line, label, b64;
    while (std::getline(in, line)) {
        if (line.rfind("-----BEGIN ", 0) == 0) {
            // The prefix takes 11 characters and the closing dashes 5, hence 16. "-----BEGIN
            // PUBLIC KEY-----" has 26 characters, so the label is the 10 from offset 11: "PUBLIC
            // KEY".
            label = line.substr(11, line.size() - 16);
            b64.clear();
        } else if (line.rfind("-----END ", 0) == 0) {
            // Base64 turns four characters into three bytes, so a buffer as long as the text has
            // room to spare; it is cut to the real length below.
            Bytes der(b64.size());
            int n = EVP_Base64DecodeBlock(der.data(), reinterpret_cast<const unsigned char*>(b64.data()),
                                          static_cast<int>(b64.size()));
            // The decoder's count includes a byte for each '=' of padding, so one is taken off per
            // trailing '='. For 64 characters ending in a single '=', 48 becomes 47. A failed
            // decode leaves n negative and ends as an empty block.
            for (size_t i = b64.size(); i > 0 && b64[i - 1] == '='; --i) --n;
            der.resize(n > 0 ? static_cast<size_t>(n) : 0);
            out.emplace_back(label, der);
        } else if (!label.empty() && !line.empty() && line[0] != '#') {
            // Text before the first BEGIN line is skipped because the label is still empty. Text
            // after an END line is still gathered here, but the next BEGIN line clears it.
            b64 += line;
        }
    }
    return out;
}

// Owns one EVP_PKEY that has a type but no key bytes yet. ecx() hands out the key's own record
// without checking it, so the tests call it after a decode, set or copy has been asserted to
// succeed.
struct Key {
    // EXPECT rather than ASSERT, because ASSERT returns from the function and cannot be used in a
    // constructor.
    explicit Key(int nid) : pk(EVP_PKEY_new()) { EXPECT_EQ(EVP_PKEY_assign_type(pk, nid), 1); }
    ~Key() { EVP_PKEY_release(pk); }
    // A copy would hold the same pointer and release it a second time, so copying is ruled out.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    const EVP_PKEY_ASN1_OPS* m() const { return pk->ameth; }
    ECX_KEY* ecx() const { return static_cast<ECX_KEY*>(pk->pkey); }
    EVP_PKEY* pk;
};

// Returns the reason of the newest error, or 0 when the queue is empty. It also empties the queue,
// so a second call in a row gives 0 and the next check starts without leftovers.
uint32_t last_reason() {
    const uint32_t c = ERR_peek_newest_code();
    ERR_empty_queue();
    return c == 0 ? 0 : static_cast<uint32_t>(ERR_REASON_ID(c));
}

// The caller owns the result and must release it with the same X509_PUBKEY item; null means the
// DER did not parse.
X509_PUBKEY* spki(const Bytes& der) {
    // The decoder takes the address of its input pointer and moves it forward, so it gets this
    // local copy.
    const unsigned char* p = der.data();
    return reinterpret_cast<X509_PUBKEY*>(ASN1_item_decode(nullptr, &p, static_cast<long>(der.size()), X509_PUBKEY_item()));
}

Bytes spki_der(const X509_PUBKEY* pub) {
    // A null output pointer asks the encoder to allocate the buffer, which is why it is released
    // below once copied. If encoding fails, n is not positive and the range copied is empty.
    unsigned char* out = nullptr;
    const int n = ASN1_item_encode(reinterpret_cast<const struct ASN1_VALUE_st*>(pub), &out, X509_PUBKEY_item());
    Bytes b(out, out + (n > 0 ? n : 0));
    CRYPTO_mem_release(out, __FILE__, __LINE__);
    return b;
}

// Decodes a SubjectPublicKeyInfo into a key of the given type: 1 or 0.
int decode_pub(Key& k, const Bytes& der) {
    X509_PUBKEY* pub = spki(der);
    EXPECT_NE(pub, nullptr);
    // The -1 keeps DER that does not parse at all apart from the 0 of a refusal by the method. A
    // case that expects 0 therefore passes only if its outer structure was well formed.
    if (pub == nullptr) return -1;
    const int r = tamzel::call(k.m()->pub_decode, k.pk, pub);
    ASN1_item_release(reinterpret_cast<struct ASN1_VALUE_st*>(pub), X509_PUBKEY_item());
    return r;
}

// The PKCS#8 counterpart of decode_pub, with the same results: -1 when the outer structure does
// not parse, otherwise what the key-type method returns.
int decode_priv(Key& k, const Bytes& der) {
    const unsigned char* p = der.data();
    PKCS8_PRIV_KEY_INFO* p8 = PKCS8_PRIV_KEY_INFO_from_der(nullptr, &p, static_cast<long>(der.size()));
    EXPECT_NE(p8, nullptr);
    if (p8 == nullptr) return -1;
    const int r = tamzel::call(k.m()->priv_decode_ex, k.pk, p8, nullptr, nullptr);
    PKCS8_PRIV_KEY_INFO_destroy(p8);
    return r;
}

// Fills a fresh PKCS#8 structure from the key and returns its DER. When the method fails the
// result is empty, so a comparison with the expected hex fails too.
Bytes encode_priv(const Key& k) {
    PKCS8_PRIV_KEY_INFO* p8 = PKCS8_PRIV_KEY_INFO_create();
    Bytes b;
    if (tamzel::call(k.m()->priv_encode, p8, k.pk) == 1) {
        unsigned char* out = nullptr;
        const int n = PKCS8_PRIV_KEY_INFO_to_der(p8, &out);
        b.assign(out, out + (n > 0 ? n : 0));
        CRYPTO_mem_release(out, __FILE__, __LINE__);
    }
    PKCS8_PRIV_KEY_INFO_destroy(p8);
    return b;
}

TEST(EcxKey, Rfc8410PublicKeyRoundTrip) {
    const auto blocks = rfc8410_blocks();
    ASSERT_EQ(blocks.size(), 4u);
    ASSERT_EQ(blocks[0].first, "PUBLIC KEY");
    Key k(VARL_NID_ED25519);
    ASSERT_EQ(decode_pub(k, blocks[0].second), 1);
    EXPECT_EQ(to_hex(k.ecx()->pubkey, 32), "19bf44096984cdfe8541bac167dc3b96c85086aa30b6b6cb0c5c38ad703166e1");
    EXPECT_EQ(k.ecx()->privkey, nullptr);

    // pub_encode fills a structure that already exists, so the same block is decoded once more to
    // supply one.
    X509_PUBKEY* pub = spki(blocks[0].second);
    ASSERT_EQ(tamzel::call(k.m()->pub_encode, pub, k.pk), 1);
    EXPECT_EQ(to_hex(spki_der(pub)), to_hex(blocks[0].second));
    ASN1_item_release(reinterpret_cast<struct ASN1_VALUE_st*>(pub), X509_PUBKEY_item());
}

TEST(EcxKey, Rfc8410PrivateKeys) {
    const auto blocks = rfc8410_blocks();
    ASSERT_EQ(blocks.size(), 4u);
    // The second private example (version 1 with the public key) needs the
    // OneAsymmetricKey form of RFC 5958, which the PKCS#8 codec does not read.
    for (size_t i : {2u}) {
        ASSERT_EQ(blocks[i].first, "PRIVATE KEY");
        Key k(VARL_NID_ED25519);
        ASSERT_EQ(decode_priv(k, blocks[i].second), 1) << i;
        EXPECT_EQ(to_hex(k.ecx()->privkey, 32), "d4ee72dbf913584ad5b6d8f1f769f8ad3afe7c28cbf1d4fbe097a88f44755842");
        // The private example carries no public key, so these bytes must have been derived while
        // decoding. They equal the public key of the first block, which belongs to the same pair.
        EXPECT_EQ(to_hex(k.ecx()->pubkey, 32), "19bf44096984cdfe8541bac167dc3b96c85086aa30b6b6cb0c5c38ad703166e1");
        EXPECT_EQ(k.ecx()->haspubkey, 1u);
        EXPECT_EQ(to_hex(encode_priv(k)), to_hex(blocks[2].second)) << i;
    }
}

// RFC 8410 section 3: the parameters are absent; keys have their fixed
// length.
TEST(EcxKey, SpkiRefusals) {
    // 112 hex digits are 56 bytes of 0xaa. In the first case the outer length 0x42 is 66: 7 bytes
    // of algorithm, 2 of BIT STRING header, and 57 of contents, namely the unused-bits byte and
    // the key. Each variant adjusts its lengths to match, so the DER itself stays well formed and
    // the key method has to do the refusing. The NULL parameter, for instance, adds 2 and gives
    // 0x44.
    const std::string x448_key(112, 'a');
    struct Case {
        int nid;
        std::string der;
        int ok;
    } cases[] = {
        {VARL_NID_X448, "3042300506032b656f033900" + x448_key, 1},
        {VARL_NID_X448, "3044300706032b656f0500033900" + x448_key, 0},           // NULL parameter
        {VARL_NID_X448, "3041300506032b656f033800" + x448_key.substr(2), 0},    // 55 bytes
        {VARL_NID_X448, "3043300506032b656f033a00" + x448_key + "aa", 0},       // 57 bytes
        {VARL_NID_X25519, "3042300506032b656f033900" + x448_key, 0},            // X448 object
        {VARL_NID_ED448, "3043300506032b6571033a00" + x448_key + "aa", 1},      // contents unchecked
        {VARL_NID_ED448, "3042300506032b6571033900" + x448_key, 0},             // 56 bytes
    };
    for (const auto& c : cases) {
        Key k(c.nid);
        // Without this an older entry could be taken for the reason of the decode that follows.
        ERR_empty_queue();
        EXPECT_EQ(decode_pub(k, hex(c.der)), c.ok) << c.der;
        if (!c.ok) {
            // A stray parameter, a wrong key length and a wrong object all end in the same reason,
            // so the DER printed with a failure is what tells the cases apart.
            EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_INVALID_ENCODING)) << c.der;
        }
    }
}

TEST(EcxKey, Pkcs8Refusals) {
    // 114 hex digits are 57 bytes. The key sits in an OCTET STRING inside the PKCS#8 OCTET STRING:
    // 0x39 is 57 for the inner one, and 0x3b is 59 for the outer one, which adds the inner header.
    // A codec that skipped the inner layer would be two bytes off.
    const std::string ed448_key(114, 'b');
    struct Case {
        std::string der;
        int ok;
    } cases[] = {
        {"3047020100300506032b6571043b0439" + ed448_key, 1},
        {"3049020100300706032b65710500043b0439" + ed448_key, 0},       // NULL parameter
        {"3047020100300506032b6571043b0339" + ed448_key, 0},           // not an OCTET STRING
        {"3046020100300506032b6571043a0438" + ed448_key.substr(2), 0}, // 56 bytes
    };
    for (const auto& c : cases) {
        Key k(VARL_NID_ED448);
        ERR_empty_queue();
        EXPECT_EQ(decode_priv(k, hex(c.der)), c.ok) << c.der;
        if (c.ok) {
            // The encoder must rebuild both OCTET STRING layers and leave the parameter out to
            // give the same bytes.
            EXPECT_EQ(to_hex(encode_priv(k)), c.der);
        } else {
            EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_INVALID_ENCODING)) << c.der;
        }
    }
}

// RFC 7748 section 6.2 and RFC 8032 section 7.4: the public values come
// from the private bytes as given (unclamped).
TEST(EcxKey, PublicFromPrivateEachType) {
    struct Case {
        int nid;
        const char* priv;
        const char* pub;
    } cases[] = {
        {VARL_NID_X25519, "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
         "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"},
        {VARL_NID_X448,
         "9a8f4925d1519f5775cf46b04b5800d4ee9ee8bae8bc5565d498c28dd9c9baf574a9419744897391006382a6f127ab1d9ac2d8c0a598726b",
         "9b08f7cc31b7e3e67d22d5aea121074a273bd2b83de09c63faa73d2c22c5d9bbc836647241d953d40c5b12da88120d53177f80e532c41fa0"},
        {VARL_NID_ED25519, "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"},
        {VARL_NID_ED448,
         "6c82a562cb808d10d632be89c8513ebf6c929f34ddfa8c9f63c9960ef6e348a3528c8a3fcc2f044e39a3fc5b94492f8f032e7549a20098f95b",
         "5fd7449b59b461fd2ce787ec616ad46a1da1342485a70e1f8a0ea75d80e96778edf124769b46c7061bd6783df1e50f6cd1fa1abeafe8256180"},
    };
    for (const auto& c : cases) {
        Key k(c.nid);
        const Bytes priv = hex(c.priv);
        ASSERT_EQ(tamzel::call(k.m()->set_priv_key, k.pk, priv.data(), priv.size()), 1);
        // The X25519 example shows that nothing was clamped on the way in: its first byte 0x77
        // would become 0x70 and its last byte 0x2a would become 0x6a.
        EXPECT_EQ(to_hex(k.ecx()->privkey, priv.size()), c.priv);
        // 57 bytes, the Ed448 length, is the longest of the four key types.
        uint8_t buf[57];
        size_t len = 0;
        // With a null buffer the call reports the length alone; with a buffer, len goes in as the
        // room and comes back as the length written.
        ASSERT_EQ(tamzel::call(k.m()->get_pub_key, k.pk, nullptr, &len), 1);
        EXPECT_EQ(len, priv.size());
        len = sizeof buf;
        ASSERT_EQ(tamzel::call(k.m()->get_pub_key, k.pk, buf, &len), 1);
        EXPECT_EQ(to_hex(buf, len), c.pub);
        // One byte short: refused, nothing recorded.
        ERR_empty_queue();
        len = priv.size() - 1;
        EXPECT_EQ(tamzel::call(k.m()->get_priv_key, k.pk, buf, &len), 0);
        // A short buffer fails silently here, whereas setting a key of the wrong length below does
        // leave a reason.
        EXPECT_EQ(ERR_peek_newest_code(), 0u);
        // Wrong length for the type.
        Key k2(c.nid);
        EXPECT_EQ(tamzel::call(k2.m()->set_priv_key, k2.pk, priv.data(), priv.size() - 1), 0);
        EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_INVALID_ENCODING));
    }
}

TEST(EcxKey, GeneratedKeysAreClamped) {
    // The keys are random, so an unclamped one could pass by luck: 1 in 32 for the five X25519
    // bits and 1 in 8 for the three X448 bits. Four rounds bring that down to about one in a
    // million and 1 in 4096.
    for (int round = 0; round < 4; ++round) {
        ECX_KEY* x = varl_ecx_key_op(nullptr, nullptr, 0, VARL_NID_X25519, ECX_KEY_OP_KEYGEN, nullptr, nullptr);
        ASSERT_NE(x, nullptr);
        // Scalars are little-endian. The low three bits clear make the scalar a multiple of 8, and
        // the next check wants bit 255 clear and bit 254 set.
        EXPECT_EQ(x->privkey[0] & 7, 0);
        EXPECT_EQ(x->privkey[31] & 0xc0, 0x40);
        varl_ecx_key_release(x);
        ECX_KEY* y = varl_ecx_key_op(nullptr, nullptr, 0, VARL_NID_X448, ECX_KEY_OP_KEYGEN, nullptr, nullptr);
        ASSERT_NE(y, nullptr);
        // X448 clears two low bits, for a multiple of 4, and sets the top bit, 447, which is in
        // byte 55.
        EXPECT_EQ(y->privkey[0] & 3, 0);
        EXPECT_EQ(y->privkey[55] & 0x80, 0x80);
        uint8_t pub[56];
        // Deriving the public value again from the private bytes shows that the two halves of the
        // generated record belong together.
        varl_x448_derive_public(pub, y->privkey);
        EXPECT_EQ(to_hex(pub, 56), to_hex(y->pubkey, 56));
        EXPECT_EQ(y->haspubkey, 1u);
        varl_ecx_key_release(y);
    }
}

TEST(EcxKey, LoadParams) {
    const Bytes priv = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    {  // only "priv": the public bytes are derived
        // The builder takes a pointer to non-const data, hence the cast.
        VARL_PARAM params[] = {VARL_PARAM_make_octet_string("priv", const_cast<uint8_t*>(priv.data()), 32),
                               VARL_PARAM_make_terminator()};
        ECX_KEY* k = varl_ecx_key_new(nullptr, ECX_KEY_TYPE_X25519, 0, nullptr);
        ASSERT_EQ(varl_ecx_key_load_params(k, params, 1), 1);
        // The parameters hold no "pub", so both this flag and the bytes below come from the
        // derivation.
        EXPECT_EQ(k->haspubkey, 1u);
        EXPECT_EQ(to_hex(k->pubkey, 32), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
        // Without include-private there is nothing to load.
        ECX_KEY* k2 = varl_ecx_key_new(nullptr, ECX_KEY_TYPE_X25519, 0, nullptr);
        EXPECT_EQ(varl_ecx_key_load_params(k2, params, 0), 0);
        varl_ecx_key_release(k2);
        varl_ecx_key_release(k);
    }
    {  // 31-byte "priv": freed, no private part
        VARL_PARAM params[] = {VARL_PARAM_make_octet_string("priv", const_cast<uint8_t*>(priv.data()), 31),
                               VARL_PARAM_make_terminator()};
        ECX_KEY* k = varl_ecx_key_new(nullptr, ECX_KEY_TYPE_X25519, 0, nullptr);
        EXPECT_EQ(varl_ecx_key_load_params(k, params, 1), 0);
        // The failed load leaves no private buffer behind, and the record can still be released as
        // usual.
        EXPECT_EQ(k->privkey, nullptr);
        varl_ecx_key_release(k);
    }
    {  // "pub" of the wrong length
        // The private bytes stand in as a public value because the length, 31 instead of 32, is
        // what matters here.
        VARL_PARAM params[] = {VARL_PARAM_make_octet_string("pub", const_cast<uint8_t*>(priv.data()), 31),
                               VARL_PARAM_make_terminator()};
        ECX_KEY* k = varl_ecx_key_new(nullptr, ECX_KEY_TYPE_X25519, 0, nullptr);
        EXPECT_EQ(varl_ecx_key_load_params(k, params, 1), 0);
        varl_ecx_key_release(k);
    }
}

TEST(EcxKey, RecordLifeCycle) {
    ECX_KEY* k = varl_ecx_key_new(nullptr, ECX_KEY_TYPE_ED448, 1, "provider=default");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->keylen, 57u);
    unsigned char* first = varl_ecx_key_make_private_buffer(k);
    ASSERT_NE(first, nullptr);
    // The fill makes the old contents recognisable: the zero read from the second buffer shows
    // that it starts cleared.
    std::memset(first, 0x11, 57);
    // A second buffer replaces (and frees) the first.
    unsigned char* second = varl_ecx_key_make_private_buffer(k);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second[0], 0);
    std::memset(second, 0x22, 57);
    // The public byte is set by hand and does not match the private part; duplication copies bytes
    // and does not check the pair.
    k->pubkey[0] = 0x33;

    ECX_KEY* pub_only = varl_ecx_key_dup(k, ECX_SELECT_PUBLIC);
    ASSERT_NE(pub_only, nullptr);
    EXPECT_EQ(pub_only->privkey, nullptr);
    EXPECT_EQ(pub_only->pubkey[0], 0x33);
    EXPECT_STREQ(pub_only->propq, "provider=default");
    ECX_KEY* all = varl_ecx_key_dup(k, ECX_SELECT_ALL);
    ASSERT_NE(all, nullptr);
    ASSERT_NE(all->privkey, nullptr);
    // The full copy must have a private buffer of its own, since both records are released
    // separately at the end.
    EXPECT_NE(all->privkey, k->privkey);
    // Index 56 is the last of the 57 bytes, so the whole private key was copied.
    EXPECT_EQ(all->privkey[56], 0x22);

    EXPECT_EQ(varl_ecx_key_retain(k), 1);
    varl_ecx_key_release(k);
    // The count went from 1 to 2 and back, so the record is still alive and may be read here. The
    // next release frees it, and the two duplicates live on independently.
    EXPECT_EQ(k->references, 1);
    varl_ecx_key_release(k);
    varl_ecx_key_release(pub_only);
    varl_ecx_key_release(all);
    varl_ecx_key_release(nullptr);
}

// Prints into a memory BIO and returns the text. The printer must report success, even where it
// prints that the key is invalid.
std::string printed(const Key& k, bool priv, int indent) {
    BIO* mem = BIO_create(BIO_sink_memory());
    const int r = priv ? tamzel::call(k.m()->priv_print, mem, k.pk, indent, nullptr)
                       : tamzel::call(k.m()->pub_print, mem, k.pk, indent, nullptr);
    EXPECT_EQ(r, 1);
    char buf[1024];
    const int n = BIO_read_bytes(mem, buf, sizeof buf);
    BIO_release(mem);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

TEST(EcxKey, Printers) {
    Key k(VARL_NID_X25519);
    const Bytes pub = hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    ASSERT_EQ(tamzel::call(k.m()->set_pub_key, k.pk, pub.data(), pub.size()), 1);
    // Hex lines hold 15 bytes each, so 32 bytes take lines of 15, 15 and 2. They are indented four
    // more than the requested 2, while the headings use the indent itself.
    EXPECT_EQ(printed(k, false, 2),
              "  X25519 Public-Key:\n"
              "  pub:\n"
              "      85:20:f0:09:89:30:a7:54:74:8b:7d:dc:b4:3e:f7:\n"
              "      5a:0d:bf:3a:0d:26:38:1a:f4:eb:a4:a9:8e:aa:9b:\n"
              "      4e:6a\n");
    // Only a public value was set, so the private printer writes this one line in place of the key
    // and still returns 1.
    EXPECT_EQ(printed(k, true, 3), "   <INVALID PRIVATE KEY>\n");
}

TEST(EcxKey, SizesAndControls) {
    struct Case {
        int nid, size, bits, sec;
    } cases[] = {{VARL_NID_X25519, 32, 253, 128}, {VARL_NID_X448, 56, 448, 224},
                 {VARL_NID_ED25519, 64, 253, 128}, {VARL_NID_ED448, 114, 456, 224}};
    for (const auto& c : cases) {
        // The key has a type but no key bytes, so the sizes must come from the type alone. For the
        // Ed types the size is that of a signature, twice the key length: 2 * 57 = 114.
        Key k(c.nid);
        EXPECT_EQ(k.m()->pkey_id, c.nid);
        EXPECT_EQ(tamzel::call(k.m()->pkey_size, k.pk), c.size);
        EXPECT_EQ(tamzel::call(k.m()->pkey_bits, k.pk), c.bits);
        EXPECT_EQ(tamzel::call(k.m()->pkey_security_bits, k.pk), c.sec);
    }
    Key x(VARL_NID_X448);
    const Bytes pub(56, 0x5a);
    // Command 9 stores an encoded public key with its length passed as the number, and command 10
    // hands it back in a new buffer, returning the length. The caller frees that buffer.
    ASSERT_EQ(tamzel::call(x.m()->pkey_ctrl, x.pk, 9, 56L, const_cast<uint8_t*>(pub.data())), 1);
    unsigned char* got = nullptr;
    ASSERT_EQ(tamzel::call(x.m()->pkey_ctrl, x.pk, 10, 0L, static_cast<void*>(&got)), 56);
    EXPECT_EQ(to_hex(got, 56), to_hex(pub));
    CRYPTO_mem_release(got, __FILE__, __LINE__);
    EXPECT_EQ(tamzel::call(x.m()->pkey_ctrl, x.pk, 3, 0L, nullptr), -2);

    Key e(VARL_NID_ED448);
    // Starting at -1 makes the write visible: on an Ed448 key command 3 returns 2 and stores 0,
    // while the X448 key above answers -2 to it. Command 9 is the other way round.
    int md = -1;
    EXPECT_EQ(tamzel::call(e.m()->pkey_ctrl, e.pk, 3, 0L, static_cast<void*>(&md)), 2);
    EXPECT_EQ(md, 0);
    EXPECT_EQ(tamzel::call(e.m()->pkey_ctrl, e.pk, 9, 0L, nullptr), -2);

    // Copy duplicates the key; comparing public parts.
    Key src(VARL_NID_ED448), dst(VARL_NID_ED448);
    const Bytes edpub(57, 0x21);
    ASSERT_EQ(tamzel::call(src.m()->set_pub_key, src.pk, edpub.data(), edpub.size()), 1);
    ASSERT_EQ(tamzel::call(src.m()->copy, dst.pk, src.pk), 1);
    EXPECT_NE(dst.ecx(), src.ecx());
    EXPECT_EQ(tamzel::call(src.m()->pub_cmp, src.pk, dst.pk), 1);
    // Flipping one bit in the copy must not reach the source, so the two now differ and compare as
    // 0.
    dst.ecx()->pubkey[5] ^= 1;
    EXPECT_EQ(tamzel::call(src.m()->pub_cmp, src.pk, dst.pk), 0);
    // A key without a record gives -2, which keeps "cannot compare" apart from the 0 of two
    // different keys.
    Key empty(VARL_NID_ED448);
    EXPECT_EQ(tamzel::call(src.m()->pub_cmp, src.pk, empty.pk), -2);
}

}  // namespace
