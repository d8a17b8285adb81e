// The cipher-suite table: lookups by the IANA codes the RFCs assign, the
// index order, standard names, the wire code writer and the accessors.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "internal/packet.h"
#include "internal/ssl_impl.h"
#include "varnel/buffer.h"
#include "varnel/objects.h"

namespace {

// Checks the cipher-suite table from several directions: by two-byte wire code, by full id, by
// index and by standard name. The expected rows in kCodes drive the first test, and by_code turns
// their numeric codes into the bytes the lookup reads; later tests walk the whole index and the
// TLS 1.3 rows. Lookups are compared by pointer, so different routes must end at the same row and
// not just at an equal one. The remaining tests cover what is derived from a row: algorithm NIDs,
// the handshake digest, the packed digest pair and the code written to a packet.
struct CodeCase {
    // Used only in the failure trace, to show where the expected row comes from.
    const char* source;
    // The low 16 bits of the suite's id: 0xC02F belongs to id 0x0300C02F.
    uint16_t code;
    const char* name;
    // Checked in both directions: read from the row, then used as the key that must lead back to
    // it.
    const char* standard;
    // Compared with both the returned strength and the algorithm bits; 0 for a suite that does not
    // encrypt, such as NULL-SHA256.
    int bits;
    const char* version;
};

// Codes and standard names as the RFCs register them.
constexpr CodeCase kCodes[] = {
    {"RFC 5246 A.5", 0x002F, "AES128-SHA", "TLS_RSA_WITH_AES_128_CBC_SHA", 128, "SSLv3"},
    {"RFC 5246 A.5", 0x0035, "AES256-SHA", "TLS_RSA_WITH_AES_256_CBC_SHA", 256, "SSLv3"},
    {"RFC 5246 A.5", 0x003C, "AES128-SHA256", "TLS_RSA_WITH_AES_128_CBC_SHA256", 128, "TLSv1.2"},
    {"RFC 5246 A.5", 0x006B, "DHE-RSA-AES256-SHA256", "TLS_DHE_RSA_WITH_AES_256_CBC_SHA256", 256, "TLSv1.2"},
    {"RFC 5246 A.5", 0x003B, "NULL-SHA256", "TLS_RSA_WITH_NULL_SHA256", 0, "TLSv1.2"},
    {"RFC 5288 3", 0x009C, "AES128-GCM-SHA256", "TLS_RSA_WITH_AES_128_GCM_SHA256", 128, "TLSv1.2"},
    {"RFC 5288 3", 0x009F, "DHE-RSA-AES256-GCM-SHA384", "TLS_DHE_RSA_WITH_AES_256_GCM_SHA384", 256, "TLSv1.2"},
    {"RFC 5288 3", 0x00A7, "ADH-AES256-GCM-SHA384", "TLS_DH_anon_WITH_AES_256_GCM_SHA384", 256, "TLSv1.2"},
    {"RFC 5289 3.1", 0xC023, "ECDHE-ECDSA-AES128-SHA256", "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256", 128, "TLSv1.2"},
    {"RFC 5289 3.2", 0xC02B, "ECDHE-ECDSA-AES128-GCM-SHA256", "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", 128,
     "TLSv1.2"},
    {"RFC 5289 3.2", 0xC02F, "ECDHE-RSA-AES128-GCM-SHA256", "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", 128, "TLSv1.2"},
    {"RFC 5289 3.2", 0xC030, "ECDHE-RSA-AES256-GCM-SHA384", "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", 256, "TLSv1.2"},
    {"RFC 7905 2", 0xCCA8, "ECDHE-RSA-CHACHA20-POLY1305", "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", 256,
     "TLSv1.2"},
    {"RFC 7905 2", 0xCCA9, "ECDHE-ECDSA-CHACHA20-POLY1305", "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256", 256,
     "TLSv1.2"},
    {"RFC 7905 2", 0xCCAB, "PSK-CHACHA20-POLY1305", "TLS_PSK_WITH_CHACHA20_POLY1305_SHA256", 256, "TLSv1.2"},
    {"RFC 7905 2", 0xCCAE, "RSA-PSK-CHACHA20-POLY1305", "TLS_RSA_PSK_WITH_CHACHA20_POLY1305_SHA256", 256, "TLSv1.2"},
    {"RFC 8446 B.4", 0x1301, "TLS_AES_128_GCM_SHA256", "TLS_AES_128_GCM_SHA256", 128, "TLSv1.3"},
    {"RFC 8446 B.4", 0x1302, "TLS_AES_256_GCM_SHA384", "TLS_AES_256_GCM_SHA384", 256, "TLSv1.3"},
    {"RFC 8446 B.4", 0x1303, "TLS_CHACHA20_POLY1305_SHA256", "TLS_CHACHA20_POLY1305_SHA256", 256, "TLSv1.3"},
    {"RFC 8446 B.4", 0x1304, "TLS_AES_128_CCM_SHA256", "TLS_AES_128_CCM_SHA256", 128, "TLSv1.3"},
    {"RFC 8446 B.4", 0x1305, "TLS_AES_128_CCM_8_SHA256", "TLS_AES_128_CCM_8_SHA256", 128, "TLSv1.3"},
    {"RFC 6655", 0xC09C, "AES128-CCM", "TLS_RSA_WITH_AES_128_CCM", 128, "TLSv1.2"},
    {"RFC 6655", 0xC0A3, "DHE-RSA-AES256-CCM8", "TLS_DHE_RSA_WITH_AES_256_CCM_8", 256, "TLSv1.2"},
    {"RFC 6655", 0xC0A4, "PSK-AES128-CCM", "TLS_PSK_WITH_AES_128_CCM", 128, "TLSv1.2"},
    {"RFC 6655", 0xC0AA, "DHE-PSK-AES128-CCM8", "TLS_PSK_DHE_WITH_AES_128_CCM_8", 128, "TLSv1.2"},
    {"RFC 6209", 0xC050, "ARIA128-GCM-SHA256", "TLS_RSA_WITH_ARIA_128_GCM_SHA256", 128, "TLSv1.2"},
    {"RFC 6209", 0xC05C, "ECDHE-ECDSA-ARIA128-GCM-SHA256", "TLS_ECDHE_ECDSA_WITH_ARIA_128_GCM_SHA256", 128,
     "TLSv1.2"},
    {"RFC 6209", 0xC061, "ECDHE-ARIA256-GCM-SHA384", "TLS_ECDHE_RSA_WITH_ARIA_256_GCM_SHA384", 256, "TLSv1.2"},
    {"RFC 6209", 0xC06E, "RSA-PSK-ARIA128-GCM-SHA256", "TLS_RSA_PSK_WITH_ARIA_128_GCM_SHA256", 128, "TLSv1.2"},
    {"RFC 6367", 0xC072, "ECDHE-ECDSA-CAMELLIA128-SHA256", "TLS_ECDHE_ECDSA_WITH_CAMELLIA_128_CBC_SHA256", 128,
     "TLSv1.2"},
    {"RFC 6367", 0xC077, "ECDHE-RSA-CAMELLIA256-SHA384", "TLS_ECDHE_RSA_WITH_CAMELLIA_256_CBC_SHA384", 256,
     "TLSv1.2"},
    {"RFC 6367", 0xC094, "PSK-CAMELLIA128-SHA256", "TLS_PSK_WITH_CAMELLIA_128_CBC_SHA256", 128, "TLSv1.0"},
    {"RFC 6367", 0xC09B, "ECDHE-PSK-CAMELLIA256-SHA384", "TLS_ECDHE_PSK_WITH_CAMELLIA_256_CBC_SHA384", 256,
     "TLSv1.0"},
};

// Splits the code into network byte order before the lookup: 0xC02F becomes C0, 2F. Returns null
// when no suite has the code.
const SSL_CIPHER* by_code(uint16_t code) {
    const unsigned char b[2] = {static_cast<unsigned char>(code >> 8), static_cast<unsigned char>(code)};
    return ssl3_cipher_from_code(b);
}

// Finds each suite by code, compares its accessors with the row, then goes back from the standard
// name. The last step compares pointers, so a duplicate row with equal contents would fail.
TEST(SuiteTable, RegisteredCodesFindTheirSuites) {
    for (const CodeCase& c : kCodes) {
        SCOPED_TRACE(testing::Message() << c.source << " " << std::hex << c.code);
        const SSL_CIPHER* s = by_code(c.code);
        // Fatal, because the usable check below dereferences the row directly.
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(SSL_CIPHER_name_of(s), c.name);
        EXPECT_STREQ(SSL_CIPHER_standard_name_of(s), c.standard);
        EXPECT_EQ(SSL_CIPHER_id_of(s), 0x03000000u | c.code);
        EXPECT_EQ(SSL_CIPHER_protocol_id_of(s), c.code);
        // Starts at a value no row expects, so a call that leaves it unwritten fails even for the
        // suites of 0 bits.
        int alg = -1;
        EXPECT_EQ(SSL_CIPHER_bits_of(s, &alg), c.bits);
        EXPECT_EQ(alg, c.bits);
        EXPECT_STREQ(SSL_CIPHER_version_text(s), c.version);
        EXPECT_EQ(ssl3_cipher_by_standard_name(c.standard), s);
        EXPECT_STREQ(SSL_CIPHER_name_for_standard_name(c.standard), c.name);
        EXPECT_EQ(s->usable, 1);
    }
}

TEST(SuiteTable, SignallingAndUnknownCodes) {
    // RFC 5746 3.3 and RFC 7507: found, but never negotiable.
    const SSL_CIPHER* scsv = by_code(0x00FF);
    ASSERT_NE(scsv, nullptr);
    EXPECT_STREQ(scsv->name, "TLS_EMPTY_RENEGOTIATION_INFO_SCSV");
    EXPECT_EQ(scsv->usable, 0);
    ASSERT_NE(by_code(0x5600), nullptr);
    EXPECT_STREQ(by_code(0x5600)->name, "TLS_FALLBACK_SCSV");
    // Covers both ends of the code range, gaps within it, and 0x1306, just past the last TLS 1.3
    // code in the table above.
    for (uint16_t absent : {0x0000, 0x0004, 0x0005, 0x000A, 0x1306, 0xC02A, 0xFFFF})
        EXPECT_EQ(by_code(absent), nullptr) << std::hex << absent;
    // The low 16 bits match AES128-SHA, whose id is 0x0300002F, so a lookup by id has to compare
    // the top byte too.
    EXPECT_EQ(ssl3_cipher_by_id(0x0200002F), nullptr);
}

// The order is by descending id, so index 0 holds the largest. A suite added to the index changes
// the count and the bounds 166 and 167 used here.
TEST(SuiteTable, IndexOrderRunsFromTheHighestId) {
    EXPECT_EQ(ssl3_cipher_count(), 167);
    ASSERT_NE(ssl3_cipher_at(0), nullptr);
    EXPECT_STREQ(ssl3_cipher_at(0)->name, "GOST2012-NULL-GOST12");
    EXPECT_EQ(ssl3_cipher_at(0)->id, 0x0300FF87u);
    EXPECT_STREQ(ssl3_cipher_at(166)->name, "NULL-MD5");
    // 167 is the first index past the end; the call answers null there and for the largest
    // unsigned value, so a loop may run until null.
    EXPECT_EQ(ssl3_cipher_at(167), nullptr);
    EXPECT_EQ(ssl3_cipher_at(0xFFFFFFFFu), nullptr);
    // Strictly greater, so two index entries sharing an id fail as well as two in the wrong order.
    for (unsigned i = 1; i < 167; i++) EXPECT_GT(ssl3_cipher_at(i - 1)->id, ssl3_cipher_at(i)->id) << i;
}

// Complements the sampled codes by taking each row of the index and of the TLS 1.3 list and
// looking it up through its own fields.
TEST(SuiteTable, EveryRowIsFoundByItsOwnIdAndCode) {
    std::set<std::string> names;
    auto check = [&](const SSL_CIPHER* c) {
        EXPECT_EQ(ssl3_cipher_by_id(c->id), c) << c->name;
        // The cast keeps the low 16 bits of the id: 0x0300C02F gives 0xC02F.
        EXPECT_EQ(by_code(static_cast<uint16_t>(c->id)), c) << c->name;
        // insert reports false in second when the name is already present, which catches a name
        // shared between the two lists too.
        EXPECT_TRUE(names.insert(c->name).second) << "two rows named " << c->name;
        EXPECT_EQ(static_cast<uint32_t>(c->effective_bits), c->cipher_bits) << c->name;
        // Some rows have no standard name and so cannot be looked up by one; StandardNamesAreExact
        // counts them.
        if (c->standard_name != nullptr) {
            EXPECT_EQ(ssl3_cipher_by_standard_name(c->standard_name), c) << c->name;
        }
    };
    for (unsigned i = 0; i < 167; i++) check(ssl3_cipher_at(i));
    // The TLS 1.3 suites are listed apart from the index, although by_code and the standard-name
    // lookup reach them as well.
    for (size_t i = 0; i < ssl_tls13_cipher_count(); i++) check(ssl_tls13_cipher_at(i));
    // The 167 indexed rows plus 5 TLS 1.3 rows, with no name repeated.
    EXPECT_EQ(names.size(), 172u);
}

// The match is on the whole string and on case: lower case or one trailing space finds nothing.
TEST(SuiteTable, StandardNamesAreExact) {
    EXPECT_STREQ(SSL_CIPHER_name_for_standard_name("TLS_RSA_WITH_AES_128_CBC_SHA"), "AES128-SHA");
    EXPECT_EQ(ssl3_cipher_by_standard_name("tls_rsa_with_aes_128_cbc_sha"), nullptr);
    EXPECT_EQ(ssl3_cipher_by_standard_name("TLS_RSA_WITH_AES_128_CBC_SHA "), nullptr);
    // The name translation answers with a printable placeholder, for null as for an unknown name,
    // where the row lookup answers with a null pointer.
    EXPECT_STREQ(SSL_CIPHER_name_for_standard_name(nullptr), "(NONE)");
    // The short name is not accepted as a key, though it is what the translation returns for the
    // standard one.
    EXPECT_STREQ(SSL_CIPHER_name_for_standard_name("AES128-SHA"), "(NONE)");
    // The five GOST rows without a standard name cannot be found by one.
    int unnamed = 0;
    for (unsigned i = 0; i < 167; i++)
        if (ssl3_cipher_at(i)->standard_name == nullptr) ++unnamed;
    EXPECT_EQ(unnamed, 5);
    // The signalling rows are found by their names too.
    EXPECT_EQ(ssl3_cipher_by_standard_name("TLS_FALLBACK_SCSV"), by_code(0x5600));
}

TEST(SuiteTable, AccessorsOfAbsentSuites) {
    EXPECT_STREQ(SSL_CIPHER_name_of(nullptr), "(NONE)");
    EXPECT_STREQ(SSL_CIPHER_standard_name_of(nullptr), "(NONE)");
    EXPECT_STREQ(SSL_CIPHER_version_text(nullptr), "(NONE)");
    // With no suite the bits call returns 0 and must leave the caller's variable alone, so 7 has
    // to survive.
    int out = 7;
    EXPECT_EQ(SSL_CIPHER_bits_of(nullptr, &out), 0);
    EXPECT_EQ(out, 7);
    EXPECT_EQ(SSL_CIPHER_cipher_nid(nullptr), 0);
}

TEST(SuiteTable, AlgorithmNids) {
    const SSL_CIPHER* gcm = by_code(0xC02F);
    EXPECT_EQ(SSL_CIPHER_cipher_nid(gcm), OBJ_short_name_to_nid("id-aes128-GCM"));
    // Equality alone would also hold if both sides were 0, the value an absent cipher gives.
    EXPECT_NE(SSL_CIPHER_cipher_nid(gcm), 0);
    EXPECT_EQ(SSL_CIPHER_digest_nid(gcm), 0);  // AEAD: no MAC digest
    EXPECT_EQ(SSL_CIPHER_aead_flag(gcm), 1);
    const SSL_CIPHER* cbc = by_code(0x002F);
    EXPECT_EQ(SSL_CIPHER_digest_nid(cbc), 64);  // SHA1
    EXPECT_EQ(SSL_CIPHER_cipher_nid(cbc), OBJ_short_name_to_nid("AES-128-CBC"));
    EXPECT_EQ(SSL_CIPHER_aead_flag(cbc), 0);
    // A suite without encryption reports 0, the same answer as for a null suite.
    EXPECT_EQ(SSL_CIPHER_cipher_nid(by_code(0x0002)), 0);  // eNULL
    EXPECT_EQ(SSL_CIPHER_digest_nid(by_code(0x0001)), 4);  // MD5
    const SSL_CIPHER* t13 = by_code(0x1301);
    // A TLS 1.3 suite fixes neither key exchange nor authentication, as these are negotiated
    // separately, so both answer with the ANY values.
    EXPECT_EQ(SSL_CIPHER_kx_nid(t13), OBJ_short_name_to_nid("KxANY"));
    EXPECT_EQ(SSL_CIPHER_auth_nid(t13), OBJ_short_name_to_nid("AuthANY"));
    EXPECT_EQ(SSL_CIPHER_kx_nid(gcm), OBJ_short_name_to_nid("KxECDHE"));
    EXPECT_EQ(SSL_CIPHER_auth_nid(cbc), OBJ_short_name_to_nid("AuthRSA"));
    // Two authentication bits match no single row.
    EXPECT_EQ(SSL_CIPHER_auth_nid(by_code(0xFF85)), 0);
}

// Digests are compared by address: the suite's digest and the one found by name must be the same
// object.
TEST(SuiteTable, HandshakeDigests) {
    struct {
        uint16_t code;
        const char* digest;
    } cases[] = {{0x1302, "SHA384"}, {0x1301, "SHA256"}, {0xC02F, "SHA256"}, {0xC030, "SHA384"}, {0x002F, "MD5-SHA1"}};
    for (const auto& c : cases) {
        const EVP_MD* md = SSL_CIPHER_handshake_digest_of(by_code(c.code));
        EXPECT_EQ(md, EVP_find_digest_by_name(c.digest)) << std::hex << c.code;
    }
}

// Writes one real code and one foreign id to the same packet, then checks the total length and the
// bytes.
TEST(SuiteTable, WireCodes) {
    BUF_MEM* buf = BUF_MEM_new();
    ASSERT_NE(buf, nullptr);
    WPACKET pkt;
    ASSERT_EQ(WPACKET_init_grow(&pkt, buf), 1);
    // Neither 2 nor 0, the two lengths expected below, so a length that was not written shows up.
    size_t len = 9;
    ASSERT_EQ(ssl3_cipher_to_code(by_code(0xC02F), &pkt, &len), 1);
    EXPECT_EQ(len, 2u);
    // An id outside the 0x03 family writes nothing and still succeeds.
    SSL_CIPHER other = *by_code(0x002F);
    // Changed on a copy, because the row itself is shared by every lookup.
    other.id = 0x0200002F;
    ASSERT_EQ(ssl3_cipher_to_code(&other, &pkt, &len), 1);
    EXPECT_EQ(len, 0u);
    // Counts over both calls, so 2 confirms that the second added nothing.
    size_t written = 0;
    ASSERT_EQ(WPACKET_bytes_written(&pkt, &written), 1);
    // The packet writes into buf, so it is completed before the bytes are read and the buffer is
    // destroyed.
    ASSERT_EQ(WPACKET_complete(&pkt), 1);
    ASSERT_EQ(written, 2u);
    EXPECT_EQ(static_cast<unsigned char>(buf->data[0]), 0xC0);
    EXPECT_EQ(static_cast<unsigned char>(buf->data[1]), 0x2F);
    BUF_MEM_destroy(buf);
}

TEST(SuiteTable, DigestPairsOfTheVersionRules) {
    // PSK suites with SHA-384 carry it as the PRF; the plain SHA-1 rows
    // carry MD5-SHA1 (index 9), which TLS 1.2 turns into SHA-256.
    EXPECT_EQ(by_code(0x00AF)->digest_pair, 0x0505u);
    // Index 9 stands in both low bytes. The PSK row above repeats index 5 in the same way.
    EXPECT_EQ(by_code(0x002F)->digest_pair, 0x0909u);
    // This value and the next also set bits above the low 16, so the pair must not be narrowed to
    // uint16_t.
    EXPECT_EQ(by_code(0x0081)->digest_pair, 0x10202u);
    EXPECT_EQ(by_code(0xC100)->digest_pair, 0x20606u);
    // Only the low byte is set for this TLS 1.3 row, with the index the SHA-384 PSK row uses.
    EXPECT_EQ(by_code(0x1302)->digest_pair, 0x0005u);
}

}  // namespace
