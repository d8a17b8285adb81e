// The built-in table, its three indices and lookups by NID and name.
#include <gtest/gtest.h>

#include <cstring>

#include "internal/objects.h"
#include "support/hex.h"

using tamzel_test::hex;
using tamzel_test::to_hex;

namespace {

// The rows are numbered by NID, so rows[nid] is the row for that NID, and by_short_name,
// by_long_name and by_oid hold row numbers in sorted order. The tests below walk these arrays
// directly and then check that the public lookups agree with them.
const tamzel::obj::BuiltIn& B() { return tamzel::obj::builtin(); }

std::string content_hex(const ASN1_OBJECT* o) { return to_hex(o->data, static_cast<size_t>(o->length)); }

TEST(ObjTable, RowsMatchKnownIdentifiers) {
    struct Row {
        int nid;
        const char* sn;
        const char* ln;
        const char* der;  // content bytes; "" for none
    };
    // OIDs: RFC 8017 (PKCS #1), X.520, NIST CSOR, RFC 6268 / 9286 style S/MIME arcs.
    const Row rows[] = {
        {0, "UNDEF", "undefined", ""},
        {1, "rsadsi", "RSA Data Security, Inc.", "2a864886f70d"},
        {6, "rsaEncryption", "rsaEncryption", "2a864886f70d010101"},
        {13, "CN", "commonName", "550403"},
        {142, "invalidityDate", "Invalidity Date", "551d18"},  // RFC 5280 5.3.2
        {430, "holdInstructionCode", "Hold Instruction Code", "551d17"},
        {64, "SHA1", "sha1", "2b0e03021a"},
        {672, "SHA256", "sha256", "608648016503040201"},
        {668, "RSA-SHA256", "sha256WithRSAEncryption", "2a864886f70d01010b"},
        {1087, "ED25519", "ED25519", "2b6570"},
        {1247, "id-ct-signedChecklist", "id-ct-signedChecklist", "2a864886f70d01091001 30"},
    };
    // Each row is checked in both directions: from the NID to the stored fields, then from each
    // name back to the NID. For UNDEF the way back proves less, since 0 is also what a failed name
    // lookup returns.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.nid);
        const ASN1_OBJECT* o = OBJ_nid2obj(r.nid);
        ASSERT_NE(o, nullptr);
        EXPECT_STREQ(o->sn, r.sn);
        EXPECT_STREQ(o->ln, r.ln);
        EXPECT_EQ(o->nid, r.nid);
        // Table rows carry no flags at all, while objects made from dotted text are expected to
        // carry 0xD.
        EXPECT_EQ(o->flags, 0);
        // The expected text goes through hex and to_hex, so a space in it, as in
        // "2a864886f70d01091001 30", does not affect the comparison.
        EXPECT_EQ(content_hex(o), to_hex(hex(r.der)));
        EXPECT_EQ(OBJ_short_name_to_nid(r.sn), r.nid);
        EXPECT_EQ(OBJ_long_name_to_nid(r.ln), r.nid);
    }
}

TEST(ObjTable, EveryRowDescribesItsNidAndIsIndexed) {
    // The tallies start at zero and are keyed by row number. A row missing from an index then
    // shows as 0 and a row listed twice as 2, where exactly 1 is wanted.
    std::vector<int> in_sn(B().row_count), in_ln(B().row_count), in_oid(B().row_count);
    for (int i = 0; i < B().short_count; i++) in_sn[B().by_short_name[i]]++;
    for (int i = 0; i < B().long_count; i++) in_ln[B().by_long_name[i]]++;
    for (int i = 0; i < B().oid_count; i++) in_oid[B().by_oid[i]]++;
    for (int nid = 0; nid < B().row_count; nid++) {
        const ASN1_OBJECT& r = B().rows[nid];
        // A gap in the numbering has nid 0, but so does the real row 0, so row 0 has to be named
        // separately.
        bool assigned = nid == 0 || r.nid != 0;
        SCOPED_TRACE(nid);
        if (!assigned) {
            EXPECT_TRUE(r.sn == nullptr && r.ln == nullptr && r.length == 0 && r.data == nullptr);
            continue;
        }
        EXPECT_EQ(r.nid, nid);
        EXPECT_EQ(in_sn[nid], 1);
        EXPECT_EQ(in_ln[nid], 1);
        // Each name finds its row through its own index.
        EXPECT_EQ(OBJ_short_name_to_nid(r.sn), nid) << r.sn;
        EXPECT_EQ(OBJ_long_name_to_nid(r.ln), nid) << r.ln;
        // Rows without content bytes must stay out of the OID index, as they have nothing to be
        // found by.
        EXPECT_EQ(in_oid[nid], r.length > 0 ? 1 : 0);
        if (r.length > 0) {
            // The content decodes and encodes back to itself.
            char text[256];
            // The last argument 1 asks for dotted digits. With 0 the long name could be printed,
            // which the conversion back to bytes could not parse.
            ASSERT_GT(OBJ_object_to_text(text, sizeof text, &r, 1), 0);
            unsigned char der[128];
            // This has to be an ASSERT, because the memcmp after it reads r.length bytes of der.
            ASSERT_EQ(a2d_ASN1_OBJECT(der, sizeof der, text, -1), r.length) << text;
            EXPECT_EQ(0, std::memcmp(der, r.data, static_cast<size_t>(r.length)));
            EXPECT_EQ(OBJ_object_to_nid(&r), nid);
        }
    }
}

// Comparing neighbours is enough to prove the whole order. The comparison is strict, so it also
// rules out two rows with the same name or the same OID, which would make the result of a binary
// search ambiguous.
TEST(ObjTable, IndicesAreStrictlyOrdered) {
    for (int i = 1; i < B().short_count; i++)
        EXPECT_LT(std::strcmp(B().rows[B().by_short_name[i - 1]].sn, B().rows[B().by_short_name[i]].sn), 0) << i;
    for (int i = 1; i < B().long_count; i++)
        EXPECT_LT(std::strcmp(B().rows[B().by_long_name[i - 1]].ln, B().rows[B().by_long_name[i]].ln), 0) << i;
    // OIDs are ordered with OBJ_compare and not strcmp, because content may hold zero bytes: arc
    // 128 encodes as 81 00, and strcmp would stop there.
    for (int i = 1; i < B().oid_count; i++)
        EXPECT_LT(OBJ_compare(&B().rows[B().by_oid[i - 1]], &B().rows[B().by_oid[i]]), 0) << i;
}

TEST(ObjTable, UnassignedAndUnknownNids) {
    // The positive numbers are all below 1247, a NID in use, so they test gaps inside the table
    // and not its end. A gap must give null, not the names of row 0.
    for (int nid : {118, 124, 350, 511, 772, 774, 775, 1054, 1055, -1}) {
        EXPECT_EQ(OBJ_nid2sn(nid), nullptr) << nid;
        EXPECT_EQ(OBJ_nid2ln(nid), nullptr) << nid;
    }
    EXPECT_STREQ(OBJ_nid2sn(0), "UNDEF");
    EXPECT_STREQ(OBJ_nid2ln(0), "undefined");
    EXPECT_EQ(OBJ_short_name_to_nid("sha1"), 0);  // exact match: that is the long name
    EXPECT_EQ(OBJ_long_name_to_nid("SHA1"), 0);
    EXPECT_EQ(OBJ_short_name_to_nid("no-such-name"), 0);
    EXPECT_EQ(OBJ_short_name_to_nid(nullptr), 0);
    // A name no row begins like: an OID's text, the empty name, bytes on
    // either side of the letters.
    for (const char* s : {"1.3.101.110", "", "\x01a", "@", "~rsa", "\xff"}) {
        EXPECT_EQ(OBJ_short_name_to_nid(s), 0) << s;
        EXPECT_EQ(OBJ_long_name_to_nid(s), 0) << s;
    }
}

TEST(ObjTable, TextToNid) {
    const struct {
        const char* text;
        int nid;
    } cases[] = {
        {"SHA256", 672},  {"sha256", 672}, {"2.16.840.1.101.3.4.2.1", 672}, {"1.2.840.113549.1.1.11", 668},
        {"1.2.3.4", 0},   {"bogus", 0},     {"2.5.4.3", 13},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OBJ_text_to_nid(c.text), c.nid) << c.text;
}

TEST(ObjTable, ContentAccessorsAndCompare) {
    const ASN1_OBJECT* sha1 = OBJ_nid2obj(64);
    const ASN1_OBJECT* sha256 = OBJ_nid2obj(672);
    EXPECT_EQ(OBJ_content_length(sha1), 5);
    // Pointers are compared here, so the accessor must hand out the object's own bytes and not a
    // copy.
    EXPECT_EQ(OBJ_content_bytes(sha1), sha1->data);
    EXPECT_EQ(OBJ_content_length(nullptr), 0);
    EXPECT_EQ(OBJ_content_bytes(nullptr), nullptr);
    EXPECT_LT(OBJ_compare(sha1, sha256), 0);  // shorter first
    EXPECT_EQ(OBJ_compare(sha256, sha256), 0);
    EXPECT_GT(OBJ_compare(OBJ_nid2obj(673), sha256), 0);
}

TEST(ObjTable, BinarySearchFindsInts) {
    const int v[] = {1, 3, 5, 7};
    auto cmp = [](const void* a, const void* b) { return *static_cast<const int*>(a) - *static_cast<const int*>(b); };
    int key = 5;
    // The result is a pointer to the matching element inside the array, here index 2, and not a
    // copy or an index.
    EXPECT_EQ(OBJ_binary_search(&key, v, 4, sizeof(int), cmp), &v[2]);
    key = 4;
    EXPECT_EQ(OBJ_binary_search(&key, v, 4, sizeof(int), cmp), nullptr);
    // With 0x01 a miss still returns an element, so a caller using it must compare that element
    // with the key itself. The test does not fix which element comes back for 4.
    EXPECT_NE(OBJ_binary_search_ex(&key, v, 4, sizeof(int), cmp, 0x01), nullptr);
}

}  // namespace
