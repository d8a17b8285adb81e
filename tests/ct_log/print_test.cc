// Text of SCTs and SCT lists, the CT extension methods and the reason table.
#include <gtest/gtest.h>

#include <string>

#include "internal/ct_log.h"
#include "internal/err.h"
#include "internal/x509.h"
#include "internal/x509v3.h"
#include "tests/ct_log/sct_fixtures.h"
#include "varnel/asn1.h"
#include "varnel/bio.h"
#include "varnel/x509v3.h"

namespace {

using namespace ct_test;
using tamzel_test::hex;

// Checks the exact text printed for SCTs and lists, then the extension methods found by NID and
// the registered reason texts. The print tests decode bytes with from_wire(), print into the
// memory BIO that MemBio owns and read the result back with text(). The extension tests call a
// method's function pointers directly, passing one decoded value through encoding and printing
// before it is freed. No fixture empties the error queue here, so a test that may leave errors
// does it itself.
struct MemBio {
    BIO* b = BIO_create(BIO_sink_memory());
    ~MemBio() { BIO_release(b); }
    // Reads chunks of up to 256 bytes until a read gives 0 or less. This drains the BIO, so a
    // second call returns only what was printed in between; tests with several checks keep the
    // string.
    std::string text() {
        std::string all;
        char buf[256];
        int n;
        while ((n = BIO_read_bytes(b, buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
        return all;
    }
};

// The decoder moves the local pointer, not the caller's data. Refused input gives a null Sct.
Sct from_wire(const Bytes& wire) {
    const unsigned char* p = wire.data();
    return Sct(o2i_SCT(nullptr, &p, wire.size()));
}

TEST(CtPrint, V1SctLayout) {
    // Log id 00..1f, timestamp 1000 ms, no extensions, a 3-byte signature.
    Bytes wire = v1_sct(1000, {}, hex("aabbcc"));
    // The log id follows the version byte, hence the offset of 1. Rising values show both the byte
    // order and the line break after 16 bytes.
    for (int i = 0; i < 32; i++) wire[1 + static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    Sct s = from_wire(wire);
    ASSERT_NE(s, nullptr);
    MemBio m;
    SCT_write_text(s.get(), m.b, 0, nullptr);
    EXPECT_EQ(m.text(),
              "Signed Certificate Timestamp:\n"
              "    Version   : v1 (0x0)\n"
              "    Log ID    : 00:01:02:03:04:05:06:07:08:09:0A:0B:0C:0D:0E:0F:\n"
              "                10:11:12:13:14:15:16:17:18:19:1A:1B:1C:1D:1E:1F\n"
              "    Timestamp : Jan  1 00:00:01.000 1970 GMT\n"
              "    Extensions: none\n"
              "    Signature : ecdsa-with-SHA256\n"
              "                AA:BB:CC");
}

TEST(CtPrint, IndentUnknownPairAndExtensions) {
    // 86400000 ms times 365 is one year of 365 days, which gives Jan 1 1971; the other 61001 ms
    // are 1 minute, 1 second and 1 ms. The ULL suffix matters, as the product of 31536000000 does
    // not fit in 32 bits.
    Bytes wire = v1_sct(86400000ULL * 365 + 61001, hex("0102"), hex("01"));
    Sct s = from_wire(wire);
    ASSERT_NE(s, nullptr);
    // A pair no NID has prints as its two bytes.
    s->sig_alg = 2;
    MemBio m;
    // The indent of 2 is added to every line, including the continuation lines of the log id and
    // the signature.
    SCT_write_text(s.get(), m.b, 2, nullptr);
    EXPECT_EQ(m.text(),
              "  Signed Certificate Timestamp:\n"
              "      Version   : v1 (0x0)\n"
              "      Log ID    : 11:11:11:11:11:11:11:11:11:11:11:11:11:11:11:11:\n"
              "                  11:11:11:11:11:11:11:11:11:11:11:11:11:11:11:11\n"
              "      Timestamp : Jan  1 00:01:01.001 1971 GMT\n"
              "      Extensions: 01:02\n"
              "      Signature : 0402\n"
              "                  01");
}

// All bits set is 18446744073709551615 ms, roughly 584 million years after 1970.
TEST(CtPrint, TimestampOutOfCalendarRange) {
    // Far past year 9999: the time line stays empty, the rest is printed.
    Sct s = from_wire(v1_sct(~0ULL, {}, hex("01")));
    ASSERT_NE(s, nullptr);
    MemBio m;
    SCT_write_text(s.get(), m.b, 0, nullptr);
    const std::string t = m.text();
    // Matching across the line break proves that nothing follows the time label and that printing
    // went on.
    EXPECT_NE(t.find("    Timestamp : \n    Extensions: none"), std::string::npos) << t;
    ERR_empty_queue();
}

TEST(CtPrint, UnknownVersion) {
    // The first byte, 05, is the version. As no layout is known for it, the dump shows all the
    // bytes, the version byte included.
    Sct s = from_wire(hex("05 06 07"));
    MemBio m;
    SCT_write_text(s.get(), m.b, 0, nullptr);
    EXPECT_EQ(m.text(),
              "Signed Certificate Timestamp:\n"
              "    Version   : unknown\n"
              "                05:06:07");
}

TEST(CtPrint, ListSeparators) {
    const Bytes wire = tls_list({hex("0201"), hex("0202"), hex("0203")});
    const unsigned char* p = wire.data();
    SctList list(o2i_SCT_LIST(nullptr, &p, wire.size()));
    MemBio m;
    SCT_LIST_write_text(list.get(), m.b, 0, "|", nullptr);
    const std::string t = m.text();
    // Three entries give two separators: one stands between neighbours and none after the last.
    EXPECT_EQ(std::count(t.begin(), t.end(), '|'), 2);
    EXPECT_NE(t.back(), '|');
}

TEST(CtExtensions, SctListMethodsSetTheSource) {
    const Bytes tls = tls_list({v1_sct(1, {}, {1}), v1_sct(2, {}, {2})});
    // Each SCT takes 48 bytes and a 2-byte length, so the list is 2 + 2 * 50 = 102 bytes. That is
    // below 128, so a single DER length byte is enough; longer fixtures would need the long form.
    Bytes der = {0x04, static_cast<uint8_t>(tls.size())};
    der.insert(der.end(), tls.begin(), tls.end());
    const struct {
        int nid;
        ct_log_entry_type_t entry;
        sct_source_t source;
    } cases[] = {{951, CT_LOG_ENTRY_TYPE_PRECERT, SCT_SOURCE_X509V3_EXTENSION},
                 {954, CT_LOG_ENTRY_TYPE_X509, SCT_SOURCE_OCSP_STAPLED_RESPONSE}};
    for (const auto& c : cases) {
        const X509V3_EXT_METHOD* m = X509V3_EXT_find_by_NID(c.nid);
        ASSERT_NE(m, nullptr);
        ASSERT_NE(m->d2i, nullptr);
        // A new pointer for each row, because decoding advances it.
        const unsigned char* p = der.data();
        void* v = m->d2i(nullptr, &p, static_cast<long>(der.size()));
        ASSERT_NE(v, nullptr);
        auto* list = static_cast<VARNEL_PTR_STACK*>(v);
        ASSERT_EQ(VARNEL_sk_count(list), 2);
        for (int i = 0; i < 2; i++) {
            auto* sct = static_cast<SCT*>(VARNEL_sk_value(list, i));
            EXPECT_EQ(SCT_source_of(sct), c.source);
            EXPECT_EQ(SCT_entry_type_of(sct), c.entry);
        }
        unsigned char* out = nullptr;
        // With out null the encoder allocates the buffer, which the caller must release.
        int n = m->i2d(v, &out);
        ASSERT_EQ(n, static_cast<int>(der.size()));
        EXPECT_EQ(Bytes(out, out + n), der);
        CRYPTO_mem_release(out, __FILE__, __LINE__);
        MemBio b;
        EXPECT_EQ(m->i2r(m, v, b.b, 4), 1);
        const std::string t = b.text();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test for the indent of 4.
        EXPECT_EQ(t.rfind("    Signed Certificate Timestamp:", 0), 0u);
        // Frees the list with its SCTs, so it must come after the encoding and printing that use
        // them.
        m->ext_free(v);
    }
}

TEST(CtExtensions, Poison) {
    const X509V3_EXT_METHOD* m = X509V3_EXT_find_by_NID(952);
    ASSERT_NE(m, nullptr);
    // No value is passed: the text is fixed. The returned string belongs to the caller.
    char* text = m->i2s(m, nullptr);
    EXPECT_STREQ(text, "NULL");
    CRYPTO_mem_release(text, __FILE__, __LINE__);
    void* v = m->s2i(m, nullptr, "anything at all");
    ASSERT_NE(v, nullptr);
    // The value is an ASN.1 NULL: it encodes as 05 00.
    X509_EXTENSION* ext = X509V3_EXT_i2d(952, 1, v);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(Bytes(ext->value.data, ext->value.data + ext->value.length), hex("0500"));
    X509_EXTENSION_release(ext);
    // The extension holds its own encoding, so the value is still the caller's to destroy after
    // the extension is gone.
    ASN1_NULL_destroy(static_cast<ASN1_NULL*>(v));
    // The signer object is known but has no method.
    EXPECT_EQ(X509V3_EXT_find_by_NID(953), nullptr);
}

TEST(CtReasons, TableIsRegistered) {
    ASSERT_EQ(ct_reason_texts_load(), 1);
    // Literal numbers instead of CT_R_ names pin each text to its number.
    const struct {
        int reason;
        const char* text;
    } rows[] = {{100, "invalid log id length"}, {108, "base64 decode error"}, {113, "log key invalid"},
                {116, "sct future timestamp"}};
    // The lookup needs library and reason packed into one code.
    for (const auto& r : rows) EXPECT_STREQ(ERR_reason_text(ERR_PACK_CODE(ERR_LIB_CT, r.reason)), r.text);
}

}  // namespace
