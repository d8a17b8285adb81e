// Microsoft key blobs and PVK files: layouts built by hand from published
// keys (PKCS #1 v2.1 OAEP example 1, a CAVP DSA key pair), header rules,
// lengths that must not wrap, and PVK encryption levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "internal/pvk.h"
#include "support/hex.h"
#include "support/vectors.h"
#include "tests/pem/pem_test_util.h"
#include "varnel/bn.h"
#include "varnel/dsa.h"
#include "varnel/evp.h"
#include "varnel/provider.h"
#include "varnel/rsa.h"

namespace {

using pem_test::Bio;
using Bytes = std::vector<uint8_t>;

// Key numbers from the vector files are laid out by hand as blobs, which are then compared byte
// for byte with what the writers produce and fed to the readers. The vectors are big-endian and
// the blobs little-endian, so le reverses a number and fills it with zeros up to its field width:
// 01 00 01 in 4 bytes becomes 01 00 01 00. RsaFixture and cavp_dsa_private_blob supply the keys,
// and pvk_header adds the PVK header in front of a blob. Tests that look at failure reasons share
// the error queue and read its newest entry, its oldest, or drain it.
Bytes le(Bytes be, size_t width) {
    std::reverse(be.begin(), be.end());
    be.resize(width, 0);
    return be;
}
// Appends v with its low byte first, so 0xA400 is stored as 00 A4 00 00.
void put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void append(Bytes& out, const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }
// Makes a new BIGNUM from big-endian bytes. The fixture passes these straight to the RSA_assign
// calls and does not free them itself.
BIGNUM* bn(const Bytes& be) { return BN_from_bytes_be(be.data(), static_cast<int>(be.size()), nullptr); }
// Gives the shortest big-endian form: a 17-bit number takes (17 + 7) / 8 = 3 bytes. A vector value
// equals it only if it has no leading zero byte.
Bytes bytes_of(const BIGNUM* b) {
    Bytes out(static_cast<size_t>((BN_bit_length(b) + 7) / 8));
    BN_to_bytes_be_padded(b, out.data(), static_cast<int>(out.size()));
    return out;
}

// The fields of the first key of the OAEP vectors, by caption.
std::map<std::string, Bytes> oaep_key() {
    // Reading starts at the first example's heading, so text before it can't be taken for a field.
    std::string file = pem_test::read_vector_file("pkcs1-v2.1/oaep-vect.txt");
    std::map<std::string, Bytes> out;
    std::istringstream in(file.substr(file.find("# Example 1")));
    std::string line, caption, hexs;
    // Stores the value collected so far under its caption and resets both. The first value of a
    // caption is kept and later ones are ignored, except that a second "Exponent" is filed under
    // another name.
    auto flush = [&] {
        // The private key's section names its private exponent "Exponent".
        if (caption == "Exponent" && out.count("Exponent")) caption = "Private exponent";
        if (!caption.empty() && !out.count(caption)) out[caption] = tamzel_test::hex(hexs);
        caption.clear();
        hexs.clear();
    };
    // Stops where the encryption examples begin, or at the end of the file, so that only the key's
    // fields are collected.
    while (std::getline(in, line) && line.rfind("# RSA-OAEP encryption", 0) != 0) {
        // A caption line starts with "# ", holds a colon and ends in a blank. For "# Prime 1: "
        // the colon is at index 9, so substr(2, 7) gives "Prime 1".
        if (line.rfind("# ", 0) == 0 && line.back() == ' ' && line.find(':') != std::string::npos) {
            flush();
            caption = line.substr(2, line.find(':') - 2);
        } else if (!caption.empty() && !line.empty() && line[0] != '#') {
            // A value may run over several lines; they are joined and converted from hex together
            // in flush.
            hexs += line;
        } else if (!caption.empty()) {
            // A blank line or a comment that is no caption ends the value.
            flush();
        }
    }
    return out;
}

// Key objects of the stand-in key record do not free what they hold.
void release(EVP_PKEY* k) {
    // Accepts null. The inner key is freed according to its type, and pkey is then cleared so that
    // the record no longer points at freed memory when it is released.
    if (!k) return;
    if (k->type == 6) RSA_release(static_cast<RSA*>(k->pkey));
    if (k->type == 116) DSA_release(static_cast<DSA*>(k->pkey));
    k->pkey = nullptr;
    EVP_PKEY_release(k);
}

// Holds the RSA key twice: as vector bytes in f, for building expected blobs, and as a key object
// for the writers. f is filled by its initializer before the constructor body reads it. The
// destructor releases the key together with its RSA, so the fixture must not be copied.
struct RsaFixture {
    std::map<std::string, Bytes> f = oaep_key();
    EVP_PKEY* key = nullptr;
    RsaFixture() {
        RSA* rsa = RSA_create();
        RSA_assign_key_triple(rsa, bn(f["Modulus"]), bn(f["Exponent"]), bn(f["Private exponent"]));
        RSA_assign_factors(rsa, bn(f["Prime 1"]), bn(f["Prime 2"]));
        RSA_assign_crt_params(rsa, bn(f["Prime exponent 1"]), bn(f["Prime exponent 2"]), bn(f["Coefficient"]));
        key = evp_pkey_new0_key(rsa, 6);
    }
    ~RsaFixture() { release(key); }
    // Builds the expected blob field by field. The public form is a 16-byte header, 4 bytes of
    // exponent and 128 of modulus, 148 in all. The private form adds five 64-byte fields and the
    // 128-byte private exponent, giving 596. The order of the appends is the file layout.
    Bytes blob(bool pub) {
        Bytes b = {static_cast<uint8_t>(pub ? 6 : 7), 2, 0, 0};
        put32(b, 0xA400);
        put32(b, pub ? 0x31415352 : 0x32415352);
        put32(b, 1024);
        append(b, le(f["Exponent"], 4));
        append(b, le(f["Modulus"], 128));
        if (!pub) {
            for (const char* k : {"Prime 1", "Prime 2", "Prime exponent 1", "Prime exponent 2", "Coefficient"})
                append(b, le(f[k], 64));
            append(b, le(f["Private exponent"], 128));
        }
        return b;
    }
};

// Checks writer, memory reader and BIO reader against the same hand-built bytes, so an error made
// alike in writing and reading would still be noticed.
TEST(MsBlob, RsaBlobsLaidOutByHand) {
    RsaFixture r;
    // operator[] on the map creates an empty entry for a missing caption, so a field the parser
    // did not find has to be caught here.
    for (const char* k : {"Modulus", "Exponent", "Private exponent", "Prime 1", "Prime 2", "Prime exponent 1",
                          "Prime exponent 2", "Coefficient"})
        ASSERT_FALSE(r.f[k].empty()) << k;
    ASSERT_NE(r.key, nullptr);
    for (bool pub : {false, true}) {
        Bio out;
        int n = pub ? MSBLOB_write_public_bio(out, r.key) : MSBLOB_write_private_bio(out, r.key);
        EXPECT_EQ(n, pub ? 148 : 596);
        std::string text = out.text();
        Bytes expected = r.blob(pub);
        EXPECT_EQ(Bytes(text.begin(), text.end()), expected);
        // The body length leaves out the 16-byte header: 148 - 16 = 132 and 596 - 16 = 580.
        EXPECT_EQ(msblob_body_length(1024, 0, pub), pub ? 132u : 580u);
        EVP_PKEY* back = pub ? MSBLOB_read_public_mem(expected.data(), static_cast<long>(expected.size()))
                             : MSBLOB_read_private_mem(expected.data(), static_cast<long>(expected.size()));
        ASSERT_NE(back, nullptr);
        const RSA* rsa = static_cast<const RSA*>(back->pkey);
        EXPECT_EQ(bytes_of(RSA_peek_n(rsa)), r.f["Modulus"]);
        if (!pub) {
            EXPECT_EQ(bytes_of(RSA_peek_d(rsa)), r.f["Private exponent"]);
            EXPECT_EQ(bytes_of(RSA_peek_iqmp(rsa)), r.f["Coefficient"]);
        }
        // back is used again for the BIO reader below, so the first key must be released before
        // that.
        release(back);
        Bio in(std::string(expected.begin(), expected.end()));
        back = pub ? MSBLOB_read_public_bio(in) : MSBLOB_read_private_bio(in);
        ASSERT_NE(back, nullptr);
        release(back);
    }
}

// A private DSA blob of the first 1024-bit CAVP key pair; y gets its
// public value. Empty when the vectors are missing.
Bytes cavp_dsa_private_blob(Bytes* y) {
    // The pointers below refer to elements of this vector, so it must stay alive and unchanged
    // until the blob is built.
    std::vector<tamzel_test::VectorCase> cases = tamzel_test::load_vectors("nist-dsa2vs/FIPS_186-2/KeyPair.rsp");
    const tamzel_test::VectorCase* pqg = nullptr;
    const tamzel_test::VectorCase* xy = nullptr;
    for (const auto& c : cases) {
        // Takes the first 1024-bit parameter set, then the first case with an X found from there
        // on, since X and Y belong to the parameters that precede them.
        if (c.has("P") && !pqg && c.section == "mod = 1024") pqg = &c;
        if (pqg && c.has("X") && !xy) xy = &c;
    }
    if (!pqg || !xy) return {};
    Bytes blob = {7, 2, 0, 0};
    put32(blob, 0x2200);
    put32(blob, 0x32535344);
    put32(blob, 1024);
    append(blob, le(pqg->bytes("P"), 128));
    append(blob, le(pqg->bytes("Q"), 20));
    append(blob, le(pqg->bytes("G"), 128));
    append(blob, le(xy->bytes("X"), 20));
    // With these 24 bytes the blob is 16 + 128 + 20 + 128 + 20 + 24 = 336 bytes long.
    blob.insert(blob.end(), 24, 0xFF);
    *y = xy->bytes("Y");
    return blob;
}

// The private blob holds no public value, so the reader has to compute it from P, G and X;
// comparing with the vector's Y checks that computation. Writing the key again must give the same
// blob.
TEST(MsBlob, DsaPrivateBlobGivesTheCavpPublicKey) {
    Bytes y;
    const Bytes blob = cavp_dsa_private_blob(&y);
    ASSERT_FALSE(blob.empty());
    EVP_PKEY* key = MSBLOB_read_private_mem(blob.data(), static_cast<long>(blob.size()));
    ASSERT_NE(key, nullptr);
    const DSA* dsa = static_cast<const DSA*>(key->pkey);
    EXPECT_EQ(bytes_of(DSA_peek_pub(dsa)), y);
    Bio priv;
    EXPECT_EQ(MSBLOB_write_private_bio(priv, key), static_cast<int>(blob.size()));
    std::string t = priv.text();
    EXPECT_EQ(Bytes(t.begin(), t.end()), blob);
    Bio pub;
    // The public body is P, Q, G and Y and then 24 bytes: 128 + 20 + 128 + 128 + 24 = 428.
    EXPECT_EQ(MSBLOB_write_public_bio(pub, key), 16 + 428);
    t = pub.text();
    ASSERT_EQ(t.size(), 444u);
    EXPECT_EQ(t.substr(420), std::string(24, '\xFF'));
    // Y follows P, Q and G, so it starts 128 + 20 + 128 = 276 bytes into the body and ends at 404.
    EXPECT_EQ(Bytes(t.begin() + 16 + 276, t.begin() + 16 + 404), le(y, 128));
    release(key);
}

struct HeaderCase {
    const char* what;
    Bytes blob;
    int ispub;  // reader: 1 public, 0 private, -1 either
    int reason;
};

// Makes the 16-byte header with no body. The second word is the same for both magics; the checks
// below still tell DSA from RSA, so the decision rests on the magic.
Bytes header(uint8_t type, uint8_t version, uint32_t magic, uint32_t bits) {
    Bytes b = {type, version, 0, 0};
    put32(b, 0xA400);
    put32(b, magic);
    put32(b, bits);
    return b;
}

TEST(MsBlob, HeaderRules) {
    // Most headers here are complete, so the field under test decides the result. The last case
    // has 15 bytes, one too few for a header.
    const HeaderCase cases[] = {
        {"public blob to the private reader", header(6, 2, 0x31415352, 1024), 0, PEM_R_EXPECTING_PRIVATE_KEY_BLOB},
        {"private type with a public magic", header(7, 2, 0x31415352, 1024), -1, PEM_R_EXPECTING_PRIVATE_KEY_BLOB},
        {"public type with a private magic", header(6, 2, 0x32535344, 1024), -1, PEM_R_EXPECTING_PUBLIC_KEY_BLOB},
        {"version 3", header(7, 3, 0x32415352, 1024), -1, PEM_R_BAD_VERSION_NUMBER},
        {"unknown magic", header(7, 2, 0x12345678, 1024), -1, PEM_R_BAD_MAGIC_NUMBER},
        {"short body", header(7, 2, 0x32415352, 1024), -1, PEM_R_KEYBLOB_TOO_SHORT},
        {"a body length that would wrap in 32 bits", header(7, 2, 0x32415352, 0xFFFFFFF8u), -1,
         PEM_R_KEYBLOB_TOO_SHORT},
        {"short header", Bytes(15, 7), -1, PEM_R_KEYBLOB_HEADER_PARSE_ERROR},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.what);
        ERR_empty_queue();
        // The reader takes a pointer and the table is const, so it gets a copy.
        int ispub = c.ispub;
        EXPECT_EQ(MSBLOB_read_mem_any(c.blob.data(), static_cast<long>(c.blob.size()), &ispub), nullptr);
        // The first error is the header's own, the newest the reader's.
        EXPECT_EQ(ERR_REASON_ID(ERR_peek_oldest_code()), c.reason);
    }
    // The DSA and RSA expectations.
    Bytes dss = header(7, 2, 0x32535344, 1024);
    // varl_do_blob_header moves p past the header on success, so p is set anew for each blob.
    // isdss is 0 to demand RSA, 1 to demand DSA and -1 to accept either. ispub is not reset
    // between the calls, which works because all these headers are of the private type.
    const unsigned char* p = dss.data();
    uint32_t magic, bits;
    int isdss = 0, ispub = -1;
    ERR_empty_queue();
    EXPECT_EQ(varl_do_blob_header(&p, dss.size(), &magic, &bits, &isdss, &ispub), 0);
    EXPECT_EQ(pem_test::newest_reason(), PEM_R_EXPECTING_RSA_KEY_BLOB);
    Bytes rsa = header(7, 2, 0x32415352, 1024);
    p = rsa.data();
    isdss = 1;
    EXPECT_EQ(varl_do_blob_header(&p, rsa.size(), &magic, &bits, &isdss, &ispub), 0);
    EXPECT_EQ(pem_test::newest_reason(), PEM_R_EXPECTING_DSS_KEY_BLOB);
    // With -1 the call reports what it found by setting isdss to 0. p was not set again after the
    // refused call, so the check that it ends 16 bytes in also shows that a refusal leaves p where
    // it was.
    isdss = -1;
    EXPECT_EQ(varl_do_blob_header(&p, rsa.size(), &magic, &bits, &isdss, &ispub), 1);
    EXPECT_EQ(p, rsa.data() + 16);
    EXPECT_EQ(isdss, 0);
    EXPECT_EQ(bits, 1024u);
}

// Just the 16 header bytes are in the BIO. The reason is "header too long" and not "too short", so
// the claimed size is judged before the body is read. By the layout in RsaFixture::blob, 400000
// bits would need 4 + 2 * 50000 + 5 * 25000 = 225004 bytes.
TEST(MsBlob, BioReaderRefusesHugeBodiesBeforeAllocating) {
    for (uint32_t bits : {0xFFFFFFF8u, 400000u}) {
        Bytes h = header(7, 2, 0x32415352, bits);
        Bio in(std::string(h.begin(), h.end()));
        ERR_empty_queue();
        EXPECT_EQ(MSBLOB_read_private_bio(in), nullptr);
        EXPECT_EQ(pem_test::newest_reason(), PEM_R_HEADER_TOO_LONG);
    }
    Bytes h = header(7, 2, 0x32415352, 1024);
    // At 1024 bits the size is acceptable, but 84 of the 580 body bytes are there, so this fails
    // while reading the body.
    h.resize(100, 0);
    Bio in(std::string(h.begin(), h.end()));
    EXPECT_EQ(MSBLOB_read_private_bio(in), nullptr);
    EXPECT_EQ(pem_test::newest_reason(), PEM_R_KEYBLOB_TOO_SHORT);
}

// The blob has 4 bytes for the public exponent. 3 shifted left by 32 needs 5, so the writer must
// return -1 and not store a cut value.
TEST(MsBlob, UnwritableKeys) {
    RsaFixture r;
    RSA* rsa = static_cast<RSA*>(r.key->pkey);
    BIGNUM* e = BN_new();
    BN_assign_word(e, 3);
    BN_lshift(e, e, 32);  // above 2^32 - 1
    // The null arguments leave the modulus and private exponent as the fixture set them; the
    // exponent alone is replaced.
    RSA_assign_key_triple(rsa, nullptr, e, nullptr);
    ERR_empty_queue();
    Bio out;
    EXPECT_EQ(MSBLOB_write_public_bio(out, r.key), -1);
    EXPECT_EQ(pem_test::newest_reason(), PEM_R_UNSUPPORTED_KEY_COMPONENTS);
}

// Six 32-bit words, 24 bytes in all. keylen counts the whole key blob with its own 16-byte header,
// so the RSA key here has 596 and not 580.
Bytes pvk_header(uint32_t encrypted, uint32_t saltlen, uint32_t keylen) {
    Bytes b;
    put32(b, 0xB0B5F11E);
    put32(b, 0);
    put32(b, 1);
    put32(b, encrypted);
    put32(b, saltlen);
    put32(b, keylen);
    return b;
}

// Refuses a pass phrase that does not fit by returning -1, unlike a callback that cuts it short.
// No terminator is written.
int pass(char* buf, int size, int, void* u) {
    int n = static_cast<int>(std::strlen(static_cast<const char*>(u)));
    if (n > size) return -1;
    std::memcpy(buf, u, static_cast<size_t>(n));
    return n;
}

// Length limits are checked from the header alone: 102401 for the key and 10241 for the salt are
// refused with no entry in the queue. The other cases leave a reason. "short body" has a full
// header that promises 100 bytes with none following.
TEST(Pvk, HeaderRules) {
    struct {
        const char* what;
        Bytes file;
        int reason;  // 0: no entry
    } cases[] = {
        {"key length 102401", pvk_header(0, 0, 102401), 0},
        {"salt length 10241", pvk_header(1, 10241, 100), 0},
        {"encrypted without salt", pvk_header(1, 0, 100), PEM_R_INCONSISTENT_HEADER},
        {"bad magic", Bytes(24, 0), PEM_R_BAD_MAGIC_NUMBER},
        {"short file", Bytes(10, 0), PEM_R_PVK_DATA_TOO_SHORT},
        {"short body", pvk_header(0, 0, 100), PEM_R_PVK_DATA_TOO_SHORT},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        ERR_empty_queue();
        // The callback is supplied for all cases, so none of them can fail for want of a pass
        // phrase.
        Bio in(std::string(c.file.begin(), c.file.end()));
        EXPECT_EQ(PVK_read_bio(in, pass, const_cast<char*>("x")), nullptr);
        if (c.reason)
            EXPECT_EQ(pem_test::newest_reason(), c.reason);
        else
            EXPECT_EQ(ERR_peek_newest_code(), 0u);
    }
}

// Level 0 must give exactly the header and the clear blob. Levels 1 and 2 are checked by layout
// and by reading them back, as their bytes are not compared with a fixed expected file.
TEST(Pvk, RoundTripsAtEveryLevel) {
    RsaFixture r;
    Bio plain;
    ASSERT_EQ(PVK_write_bio(plain, r.key, 0, nullptr, nullptr), 24 + 596);
    std::string t = plain.text();
    Bytes expected = pvk_header(0, 0, 596);
    append(expected, r.blob(false));
    EXPECT_EQ(Bytes(t.begin(), t.end()), expected);
    Bio in(t);
    // Level 0 needs no pass phrase, so the callback may be null.
    EVP_PKEY* back = PVK_read_bio(in, nullptr, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(bytes_of(RSA_peek_d(static_cast<const RSA*>(back->pkey))), r.f["Private exponent"]);
    release(back);

    // RC4 lives in the legacy provider.
    VARL_PROVIDER* legacy = VARL_PROVIDER_open(nullptr, "legacy");
    VARL_PROVIDER* deflt = VARL_PROVIDER_open(nullptr, "default");
    ASSERT_NE(legacy, nullptr);
    for (int level : {1, 2}) {
        SCOPED_TRACE(level);
        Bio out;
        // An encrypted file has 16 bytes of salt between header and blob: 24 + 16 + 596 = 636.
        ASSERT_EQ(PVK_write_bio(out, r.key, level, pass, const_cast<char*>("pvk pass")), 24 + 16 + 596);
        std::string enc = out.text();
        // The first 8 bytes of the blob stay in the clear. They sit at 24 + 16 = 40 here and at 24
        // in the plain file. Encryption starts after them, so the next check compares from 48 here
        // with 32 there.
        EXPECT_EQ(enc.substr(40, 8), std::string(reinterpret_cast<const char*>(expected.data()) + 24, 8));
        EXPECT_NE(enc.substr(48), std::string(expected.begin() + 32, expected.end()));
        Bio in2(enc);
        EVP_PKEY* k = PVK_read_bio(in2, pass, const_cast<char*>("pvk pass"));
        ASSERT_NE(k, nullptr);
        // A private factor is compared because it lies in the encrypted part of the blob.
        EXPECT_EQ(bytes_of(RSA_peek_p(static_cast<const RSA*>(k->pkey))), r.f["Prime 1"]);
        release(k);
        ERR_empty_queue();
        Bio in3(enc);
        EXPECT_EQ(PVK_read_bio(in3, pass, const_cast<char*>("wrong")), nullptr);
        EXPECT_EQ(pem_test::newest_reason(), PEM_R_BAD_DECRYPT);
    }
    // Closed after the loop, since both levels need the providers for writing and for reading.
    VARL_PROVIDER_close(legacy);
    VARL_PROVIDER_close(deflt);
}

// The typed readers return the key itself and refuse a file of the other
// algorithm.
bool queue_holds(int reason) {
    // Looks through the whole queue, as the wanted reason need not be the newest entry. The loop
    // goes on after a match, so the queue is empty afterwards and one check can't see an entry
    // left by an earlier one.
    bool seen = false;
    while (uint32_t code = ERR_take_oldest_code()) seen = seen || ERR_REASON_ID(code) == reason;
    return seen;
}

// Tries each typed reader on a file of its own algorithm and on one of the other. On success the
// caller owns the bare RSA or DSA and frees it directly, with no EVP_PKEY around it.
TEST(Pvk, TypedReadersTakeTheirAlgorithmOnly) {
    RsaFixture r;
    Bio out;
    ASSERT_GT(PVK_write_bio(out, r.key, 0, nullptr, nullptr), 0);
    const std::string rsa_file = out.text();
    Bytes y;
    const Bytes blob = cavp_dsa_private_blob(&y);
    ASSERT_FALSE(blob.empty());
    // There is no DSA writer step here: the file is the hand-built blob behind a level 0 header,
    // whose key length must match the blob's 336 bytes.
    Bytes dsa_file = pvk_header(0, 0, static_cast<uint32_t>(blob.size()));
    append(dsa_file, blob);

    ERR_empty_queue();
    {
        // A BIO is consumed as it is read, so each attempt opens a new one over the file.
        Bio in(rsa_file);
        RSA* rsa = PVK_read_rsa_bio_ex(in, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(rsa, nullptr);
        EXPECT_EQ(bytes_of(RSA_peek_d(rsa)), r.f["Private exponent"]);
        RSA_release(rsa);
    }
    {
        Bio in(std::string(dsa_file.begin(), dsa_file.end()));
        DSA* dsa = PVK_read_dsa_bio_ex(in, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(dsa, nullptr);
        // The file does not hold the public value, so this reader too must compute it.
        EXPECT_EQ(bytes_of(DSA_peek_pub(dsa)), y);
        DSA_release(dsa);
    }
    {
        Bio in(rsa_file);
        // The file itself is well formed and the RSA reader took it above, so the algorithm is the
        // sole ground for this refusal.
        EXPECT_EQ(PVK_read_dsa_bio_ex(in, nullptr, nullptr, nullptr, nullptr), nullptr);
        EXPECT_TRUE(queue_holds(PEM_R_EXPECTING_DSS_KEY_BLOB));
    }
    {
        Bio in(std::string(dsa_file.begin(), dsa_file.end()));
        EXPECT_EQ(PVK_read_rsa_bio_ex(in, nullptr, nullptr, nullptr, nullptr), nullptr);
        EXPECT_TRUE(queue_holds(PEM_R_EXPECTING_RSA_KEY_BLOB));
    }
    // The readers without a context or query take the same files.
    {
        // Repeats checks from above through the shorter functions, which must give the same keys
        // and the same refusal reason.
        Bio in(rsa_file);
        RSA* rsa = PVK_read_rsa_bio(in, nullptr, nullptr);
        ASSERT_NE(rsa, nullptr);
        EXPECT_EQ(bytes_of(RSA_peek_d(rsa)), r.f["Private exponent"]);
        RSA_release(rsa);
    }
    {
        Bio in(std::string(dsa_file.begin(), dsa_file.end()));
        DSA* dsa = PVK_read_dsa_bio(in, nullptr, nullptr);
        ASSERT_NE(dsa, nullptr);
        EXPECT_EQ(bytes_of(DSA_peek_pub(dsa)), y);
        DSA_release(dsa);
    }
    {
        Bio in(rsa_file);
        EXPECT_EQ(PVK_read_dsa_bio(in, nullptr, nullptr), nullptr);
        EXPECT_TRUE(queue_holds(PEM_R_EXPECTING_DSS_KEY_BLOB));
    }
}

}  // namespace
