/*
 * Builds X.509 names by editing or by decoding DER, then checks how they encode, compare, hash,
 * print and search. Most tests start from an empty name filled through `add`, or from bytes
 * through `from_der`, and then look at it through `sets` for the grouping into RDNs or `canon_hex`
 * for the form used in matching. Comparison and the directory hash both rest on that canonical
 * form, so several tests pin its exact bytes before relying on equality. Names are held by an
 * owning pointer, while entries taken out and encodings allocated by the library are released by
 * hand. The error queue is shared between calls, so tests that read or fill it empty it around
 * those steps.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "internal/err.h"
#include "internal/x509.h"
#include "tests/asn1/asn1_test_util.h"
#include "tests/x509/x509_fixtures.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "varnel/objects.h"
#include "varnel/sha.h"

namespace {

using namespace x509_test;
using tamzel_test::hex;
using tamzel_test::to_hex;

struct NameFree {
    void operator()(X509_NAME* n) const { X509_NAME_release(n); }
};
using Name = std::unique_ptr<X509_NAME, NameFree>;

// These must agree with the library's own numbering. The encodings expected below show the
// mapping: 14 yields the type 55 04 06, 17 yields 55 04 0a and 13 yields 55 04 03.
constexpr int kNidC = 14;
constexpr int kNidO = 17;
constexpr int kNidCN = 13;

// Appends as a new RDN by default: loc -1 means at the end, and set 0 means not joined to a
// neighbour. A failed ASSERT here returns from this helper only, so the calling test carries on
// with the name as it stands.
void add(X509_NAME* n, int nid, const std::string& v, int loc = -1, int set = 0, int type = V_ASN1_UTF8STRING) {
    ASSERT_EQ(X509_NAME_append_by_NID(n, nid, type, reinterpret_cast<const unsigned char*>(v.data()),
                                      static_cast<int>(v.size()), loc, set),
              1);
}

// Gives one RDN index per entry, in entry order; equal neighbours belong to the same multi-valued
// RDN. {0, 1, 1} is a single-valued RDN followed by one with two values.
std::vector<int> sets(const X509_NAME* n) {
    std::vector<int> out;
    for (int i = 0; i < X509_NAME_count_entries(n); i++)
        out.push_back(X509_NAME_ENTRY_rdn_index(X509_NAME_entry_at(n, i)));
    return out;
}

// Returns null when decoding fails, which callers must test before use. The advanced pointer is
// dropped, so bytes left over after the name would go unnoticed here.
Name from_der(const Bytes& der) {
    const unsigned char* p = der.data();
    return Name(X509_NAME_from_der(nullptr, &p, static_cast<long>(der.size())));
}

// Encodes first, with no output buffer, so that the canonical fields are read only after the
// encoder has taken in any edits. Reading them straight after `add` would depend on when the
// library rebuilds them.
std::string canon_hex(const X509_NAME* n) {
    EXPECT_GT(X509_NAME_to_der(n, nullptr), 0);
    return to_hex(n->canon_enc, static_cast<size_t>(n->canon_enclen));
}

TEST(X509Name, CanonicalValues) {
    // SET { SEQ { organizationName, PrintableString "  Foo   BAR " } }
    Name pr(from_der(hex("301731153013060355040a130c2020466f6f20202042415220")));
    ASSERT_NE(pr, nullptr);
    // foo bar, as a UTF8String; no outer SEQUENCE.
    EXPECT_EQ(canon_hex(pr.get()), "3110300e060355040a0c07666f6f20626172");
    // The DER still gives back the bytes as received.
    unsigned char* der = nullptr;
    // Starting from a null pointer makes the encoder allocate the buffer, which is why it is
    // handed to VARL_free afterwards.
    int len = X509_NAME_to_der(pr.get(), &der);
    EXPECT_EQ(to_hex(der, static_cast<size_t>(len)), "301731153013060355040a130c2020466f6f20202042415220");
    VARL_free(der);
    // A NumericString is kept byte for byte, type and all.
    Name num(from_der(hex("3010310e300c060355040512052020312032")));
    ASSERT_NE(num, nullptr);
    // The value is two spaces, 1, space, 2. Folding would have dropped the leading spaces, and the
    // tag would have become 0c instead of staying 12.
    EXPECT_EQ(canon_hex(num.get()), "310e300c060355040512052020312032");
}

TEST(X509Name, WhitespaceAndHighBytes) {
    Name n(X509_NAME_create());
    // Ten bytes go in and five come out: the leading tab and the trailing space and vertical tab
    // are trimmed, and A is lowered. Only ASCII letters change case, so the two bytes c3 89 must
    // survive untouched.
    add(n.get(), kNidO, std::string("\tA\r\n \xc3\x89z \x0b"), -1, 0, V_ASN1_UTF8STRING);
    // "a \xc3\x89z": tab and CR LF space fold to one space, É kept as is.
    EXPECT_EQ(canon_hex(n.get()), "310e300c060355040a0c056120c3897a");
}

TEST(X509Name, AddEntryRdnIndexes) {
    // Each row inserts one entry into a name indexed {0, 1, 2}. Set 0 opens a new RDN and pushes
    // later ones up, 1 joins the entry now at loc, and -1 joins the entry before it. With nothing
    // to join, as for {0, -1} or {-1, 1}, a new RDN is made. A loc past the end counts as the end,
    // so {7, -1} joins the last entry and gives {0, 1, 2, 2}.
    const struct {
        int loc;
        int set;
        std::vector<int> want;
    } cases[] = {
        {1, 0, {0, 1, 2, 3}},
        {1, 1, {0, 1, 1, 2}},
        {1, -1, {0, 0, 1, 2}},
        {0, -1, {0, 1, 2, 3}},
        {-1, 1, {0, 1, 2, 3}},
        {7, -1, {0, 1, 2, 2}},
    };
    for (const auto& c : cases) {
        // A fresh name per row keeps one insertion from shifting the positions the next row relies
        // on.
        Name n(X509_NAME_create());
        add(n.get(), kNidC, "DE");
        add(n.get(), kNidO, "A");
        add(n.get(), kNidCN, "x");
        EXPECT_EQ(sets(n.get()), (std::vector<int>{0, 1, 2}));
        add(n.get(), kNidO, "B", c.loc, c.set);
        EXPECT_EQ(sets(n.get()), c.want) << c.loc << "," << c.set;
    }
    Name empty(X509_NAME_create());
    // Set 1 asks to join the entry at position 0, but there is none, so the entry starts RDN 0.
    add(empty.get(), kNidC, "DE", 0, 1);
    EXPECT_EQ(sets(empty.get()), (std::vector<int>{0}));
}

TEST(X509Name, RemoveEntryRenumbers) {
    Name n(X509_NAME_create());
    add(n.get(), kNidC, "DE");
    add(n.get(), kNidO, "A");
    add(n.get(), kNidCN, "x");
    // The removed entry passes to the caller, who must release it. It was the sole value of RDN 1,
    // so the entry behind it drops from index 2 to 1.
    X509_NAME_ENTRY* e = X509_NAME_remove_entry_at(n.get(), 1);
    ASSERT_NE(e, nullptr);
    X509_NAME_ENTRY_release(e);
    EXPECT_EQ(sets(n.get()), (std::vector<int>{0, 1}));
    // From a multi-valued RDN: the others keep their index.
    add(n.get(), kNidO, "B", 1, 1);
    EXPECT_EQ(sets(n.get()), (std::vector<int>{0, 1, 1}));
    X509_NAME_ENTRY_release(X509_NAME_remove_entry_at(n.get(), 1));
    EXPECT_EQ(sets(n.get()), (std::vector<int>{0, 1}));
    // Two entries remain, so 2 is the first position out of range. Both bad positions give null
    // and leave nothing to release.
    EXPECT_EQ(X509_NAME_remove_entry_at(n.get(), 2), nullptr);
    EXPECT_EQ(X509_NAME_remove_entry_at(n.get(), -1), nullptr);
}

TEST(X509Name, EditedNamesEncodeAsDer) {
    Name n(X509_NAME_create());
    add(n.get(), kNidC, "DE", -1, 0, V_ASN1_PRINTABLESTRING);
    add(n.get(), kNidO, "b");
    // Set -1 puts CN into the RDN of the O just added, so the entry order is O, CN, the reverse of
    // the order expected in the encoding. Both entries encode to ten bytes with equal headers, so
    // the last type byte decides: 03 sorts before 0a.
    add(n.get(), kNidCN, "a", -1, -1);
    unsigned char* der = nullptr;
    int len = X509_NAME_to_der(n.get(), &der);
    ASSERT_GT(len, 0);
    // The two-valued RDN is a SET OF in DER order: CN (shorter) first.
    EXPECT_EQ(to_hex(der, static_cast<size_t>(len)),
              "3023310b30090603550406130244453114300806035504030c01613008060355040a0c0162");
    Name back(from_der(Bytes(der, der + len)));
    VARL_free(der);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(X509_NAME_compare(back.get(), n.get()), 0);
    // Decoding follows the encoded order, so the name read back lists CN before O, as the one-line
    // text below shows, yet still compares equal to the name it came from.
    EXPECT_EQ(sets(back.get()), (std::vector<int>{0, 1, 1}));
    char buf[64];
    EXPECT_STREQ(X509_NAME_oneline(back.get(), buf, sizeof buf), "/C=DE/CN=a+O=b");
}

TEST(X509Name, Oneline) {
    Name n(X509_NAME_create());
    add(n.get(), kNidC, "US");
    add(n.get(), kNidO, "a/b");
    // With no buffer given, the text is allocated and the caller frees it. The slash inside the
    // value is escaped because a bare slash starts the next RDN.
    char* text = X509_NAME_oneline(n.get(), nullptr, 0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "/C=US/O=a\\/b");
    VARL_free(text);
    char small[6];
    // "/C=US" is five characters plus the terminator, so six bytes just hold it. With five the
    // result is empty, not "/C=U": an entry that does not fit is left out whole. A size of zero
    // has no room even for the terminator and gives null.
    EXPECT_STREQ(X509_NAME_oneline(n.get(), small, 6), "/C=US");
    EXPECT_STREQ(X509_NAME_oneline(n.get(), small, 5), "");
    EXPECT_EQ(X509_NAME_oneline(n.get(), small, 0), nullptr);
    // A plus sign separates values within an RDN, so one inside a value is escaped too, and the
    // newline is written as \x0A.
    add(n.get(), kNidCN, "x\ny+", -1, -1);
    char buf[64];
    EXPECT_STREQ(X509_NAME_oneline(n.get(), buf, sizeof buf), "/C=US/O=a\\/b+CN=x\\x0Ay\\+");
    EXPECT_STREQ(X509_NAME_oneline(nullptr, buf, sizeof buf), "NO X509_NAME");
    EXPECT_STREQ(X509_NAME_oneline(nullptr, small, 4), "NO ");
    // An unknown type is shown by its dotted form.
    Name u(X509_NAME_create());
    ASN1_OBJECT* obj = OBJ_txt2obj("1.2.3.4", 1);
    ASSERT_EQ(X509_NAME_append_by_OBJ(u.get(), obj, V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>("v"),
                                      1, -1, 0),
              1);
    // The object is destroyed before the name is printed, so the entry must not depend on the
    // caller's copy.
    ASN1_OBJECT_destroy(obj);
    EXPECT_STREQ(X509_NAME_oneline(u.get(), buf, sizeof buf), "/1.2.3.4=v");
}

// Collects the printed name in memory. A failed print is recorded as a test failure, but whatever
// text was written is still returned.
std::string print(const X509_NAME* n) {
    asn1_test::MemOut out;
    EXPECT_EQ(X509_NAME_print(out.get(), n, 0), 1);
    return out.text();
}

TEST(X509Name, PrintSplitsAtTypes) {
    Name n(X509_NAME_create());
    add(n.get(), kNidC, "DE");
    add(n.get(), kNidO, "A/B");
    add(n.get(), kNidCN, "x");
    // The separators become a comma and a space, but the escaped slash inside A/B is not taken for
    // the start of a new entry.
    EXPECT_EQ(print(n.get()), "C=DE, O=A\\/B, CN=x");
    Name empty(X509_NAME_create());
    EXPECT_EQ(print(empty.get()), "");
}

TEST(X509Name, TextGettersAndFind) {
    Name n(X509_NAME_create());
    add(n.get(), kNidCN, "first");
    add(n.get(), kNidO, "org");
    add(n.get(), kNidCN, "second");
    char buf[4];
    // Without a buffer the call reports the full length, five for "first", not counting the
    // terminator. With four bytes it copies three characters plus the terminator and returns
    // three, so a short result does not reveal truncation.
    EXPECT_EQ(X509_NAME_text_by_NID(n.get(), kNidCN, nullptr, 0), 5);
    EXPECT_EQ(X509_NAME_text_by_NID(n.get(), kNidCN, buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "fir");
    EXPECT_EQ(X509_NAME_text_by_NID(n.get(), kNidCN, buf, 0), 0);
    EXPECT_EQ(X509_NAME_text_by_NID(n.get(), kNidC, buf, sizeof buf), -1);
    // The last argument is the position after which the search begins: -1 starts at the front, and
    // passing back each hit finds the next. An absent type gives -1, while a number the library
    // does not know gives -2, so callers should test for negative values and not just -1.
    EXPECT_EQ(X509_NAME_find_by_NID(n.get(), kNidCN, -1), 0);
    EXPECT_EQ(X509_NAME_find_by_NID(n.get(), kNidCN, 0), 2);
    EXPECT_EQ(X509_NAME_find_by_NID(n.get(), kNidCN, 2), -1);
    EXPECT_EQ(X509_NAME_find_by_NID(n.get(), 99999, -1), -2);
    EXPECT_EQ(X509_NAME_find_by_NID(nullptr, kNidCN, -1), -1);
    // Emptied first so that the newest code can only come from the append that follows.
    ERR_empty_queue();
    EXPECT_EQ(X509_NAME_append_by_txt(n.get(), "noSuchField", V_ASN1_UTF8STRING,
                                      reinterpret_cast<const unsigned char*>("v"), 1, -1, 0),
              0);
    uint32_t code = ERR_peek_newest_code();
    EXPECT_EQ(ERR_REASON_ID(code), X509_R_INVALID_FIELD_NAME);
    ERR_empty_queue();
    EXPECT_EQ(X509_NAME_append_by_NID(n.get(), 99999, V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>("v"),
                                      1, -1, 0),
              0);
    code = ERR_peek_newest_code();
    EXPECT_EQ(ERR_REASON_ID(code), X509_R_UNKNOWN_NID);
    ERR_empty_queue();
    // Type -2 picks the narrowest printable type.
    ASSERT_EQ(X509_NAME_append_by_txt(n.get(), "CN", -2, reinterpret_cast<const unsigned char*>("abc"), -1, -1, 0),
              1);
    // The two refused appends added nothing, so after CN, O and CN the new entry sits at position
    // 3.
    EXPECT_EQ(X509_NAME_ENTRY_value(X509_NAME_entry_at(n.get(), 3))->type, V_ASN1_PRINTABLESTRING);
}

TEST(X509Name, CompareAndHash) {
    Name empty(X509_NAME_create());
    // A null name sorts before an empty one, and two nulls are equal. The sign matters as well as
    // the inequality, since it gives an ordering.
    EXPECT_EQ(X509_NAME_compare(nullptr, nullptr), 0);
    EXPECT_EQ(X509_NAME_compare(empty.get(), nullptr), 1);
    EXPECT_EQ(X509_NAME_compare(nullptr, empty.get()), -1);
    Name other(X509_NAME_create());
    EXPECT_EQ(X509_NAME_compare(empty.get(), other.get()), 0);
    // Starts at a value that is neither success nor failure, so the check below proves that the
    // call wrote to it.
    int ok = -1;
    // SHA-1 of no input starts da 39 a3 ee.
    EXPECT_EQ(X509_NAME_dir_hash(empty.get(), nullptr, nullptr, &ok), 0xeea339daUL);
    EXPECT_EQ(ok, 1);

    add(other.get(), kNidCN, "Foo  Bar", -1, 0, V_ASN1_PRINTABLESTRING);
    Name same(X509_NAME_create());
    add(same.get(), kNidCN, " foo bar ");
    // Different string types, letter case and spacing all reduce to the UTF8String "foo bar".
    EXPECT_EQ(X509_NAME_compare(other.get(), same.get()), 0);
    EXPECT_EQ(X509_NAME_compare(empty.get(), other.get()), -1);
    EXPECT_EQ(X509_NAME_compare(other.get(), empty.get()), 1);
    unsigned char md[20];
    // Brings the canonical fields up to date before they are hashed directly.
    ASSERT_GT(X509_NAME_to_der(same.get(), nullptr), 0);
    SHA1_oneshot(same->canon_enc, static_cast<size_t>(same->canon_enclen), md);
    // The first four digest bytes are read with the lowest first, so da 39 a3 ee becomes
    // 0xeea339da. The top byte is widened before its shift; as an int, a value of 0x80 or more
    // would reach the sign bit and could spread into the upper half of a 64-bit result.
    unsigned long want = md[0] | (md[1] << 8) | (md[2] << 16) | (static_cast<unsigned long>(md[3]) << 24);
    EXPECT_EQ(X509_NAME_dir_hash(other.get(), nullptr, nullptr, nullptr), want);
    EXPECT_EQ(X509_NAME_dir_hash(same.get(), nullptr, nullptr, nullptr), want);
}

TEST(X509Name, MultiValuedRdnsCompareInDerOrder) {
    // The same RDN {CN=a, O=b} in both entry orders, with different cases.
    Name a(X509_NAME_create());
    add(a.get(), kNidC, "DE");
    add(a.get(), kNidO, "B");
    add(a.get(), kNidCN, "a", -1, -1);
    Name b(X509_NAME_create());
    add(b.get(), kNidC, "de");
    add(b.get(), kNidCN, "A", -1, 0);
    add(b.get(), kNidO, "b", -1, -1);
    EXPECT_EQ(X509_NAME_compare(a.get(), b.get()), 0);
    // The canonical form is the RDN SETs laid end to end, and the values inside a SET are sorted
    // after folding. Sorting by entry order or by the original case would make the two names
    // differ.
    EXPECT_EQ(canon_hex(a.get()),
              "310b300906035504060c026465"
              "3114300806035504030c01613008060355040a0c0162");
    // A different split into RDNs is a different name.
    Name c(X509_NAME_create());
    add(c.get(), kNidC, "DE");
    add(c.get(), kNidO, "B");
    add(c.get(), kNidCN, "a");
    EXPECT_NE(X509_NAME_compare(a.get(), c.get()), 0);
}

TEST(X509Name, MultiValuedRdnOfOddLength) {
    // 21 bytes of entries: the sort's scratch must not be misaligned by them.
    Name a(X509_NAME_create());
    add(a.get(), kNidCN, "AB");
    add(a.get(), kNidO, "b", -1, -1);
    // CN takes 11 bytes and O takes 10. O comes first although its type is the larger, because the
    // encodings are compared from the start and the length bytes 08 and 09 differ before the types
    // are reached.
    EXPECT_EQ(canon_hex(a.get()), "31153008060355040a0c0162300906035504030c026162");
}

TEST(X509Name, PkitsNameChaining) {
    // Each row pairs an end-entity certificate with a CA and says whether the issuer name of the
    // first should match the subject of the second.
    const struct {
        const char* ee;
        const char* ca;
        bool same;
    } cases[] = {
        {"ValidCertificatePathTest1EE", "GoodCACert", true},
        {"ValidNameChainingWhitespaceTest3EE", "GoodCACert", true},
        {"ValidNameChainingWhitespaceTest4EE", "GoodCACert", true},
        {"ValidNameChainingCapitalizationTest5EE", "GoodCACert", true},
        {"InvalidNameChainingTest1EE", "GoodCACert", false},
        {"ValidRolloverfromPrintableStringtoUTF8StringTest10EE", "RolloverfromPrintableStringtoUTF8StringCACert", true},
        {"ValidUTF8StringCaseInsensitiveMatchTest11EE", "UTF8StringCaseInsensitiveMatchCACert", true},
        {"ValidRFC3280OptionalAttributeTypesTest8EE", "RFC3280OptionalAttributeTypesCACert", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ee);
        X509* ee = decode(pkits(c.ee));
        X509* ca = decode(pkits(c.ca));
        ASSERT_NE(ee, nullptr);
        ASSERT_NE(ca, nullptr);
        EXPECT_EQ(X509_NAME_compare(X509_get0_issuer(ee), X509_get0_subject(ca)) == 0, c.same);
        // The hash has to agree with the comparison in both directions: names that match must
        // share a hash, or a lookup by hash would miss the issuer. The single non-matching row
        // also checks that its hashes differ.
        EXPECT_EQ(X509_NAME_dir_hash(X509_get0_issuer(ee), nullptr, nullptr, nullptr) ==
                      X509_NAME_dir_hash(X509_get0_subject(ca), nullptr, nullptr, nullptr),
                  c.same);
        X509_release(ee);
        X509_release(ca);
    }
}

TEST(X509Name, LongNamesAreRefused) {
    // One CN of 1 MiB: the element runs past the 1 MiB a name is read over.
    const size_t vlen = 0x100000;
    Bytes der = hex("3084");
    // Writes the length with the highest byte first, as DER needs: 0x100000 becomes 00 10 00 00.
    auto put_len = [&der](size_t n) {
        for (int s = 24; s >= 0; s -= 8)
            der.push_back(static_cast<uint8_t>(n >> s));
    };
    const size_t entry = 5 + 6 + vlen;   // OID (5) + value header (6) + value
    const size_t rdn = 6 + entry;        // SEQUENCE header
    // The outer length covers the SET header and its contents. The sizes are worked out from the
    // inside, but the headers are written from the outside in.
    put_len(6 + rdn);                    // SET header
    der.push_back(0x31);
    der.push_back(0x84);
    put_len(rdn);
    der.push_back(0x30);
    der.push_back(0x84);
    put_len(entry);
    Bytes oid = hex("0603550403");
    der.insert(der.end(), oid.begin(), oid.end());
    der.push_back(0x0c);
    der.push_back(0x84);
    put_len(vlen);
    der.resize(der.size() + vlen, 'a');
    ERR_empty_queue();
    EXPECT_EQ(from_der(der), nullptr);
    // The refusal may leave errors queued; they are dropped so that they cannot be mistaken for
    // errors of later calls.
    ERR_empty_queue();
    // A name that fits is read.
    Name small(from_der(hex("300f310d300b0603550403130461626364")));
    ASSERT_NE(small, nullptr);
}

TEST(X509Name, EntryHelpers) {
    ERR_empty_queue();
    // A null entry is reported through the return value and the queue. The queue was emptied above
    // because the next check looks at the oldest error.
    EXPECT_EQ(X509_NAME_ENTRY_set_object(nullptr, OBJ_nid2obj(kNidCN)), 0);
    EXPECT_EQ(x509_test::oldest_reason(), [] { const uint32_t c = ERR_R_PASSED_NULL_PARAMETER; return ERR_REASON_ID(c); }());
    X509_NAME_ENTRY* ne = nullptr;
    // The null pointer passed by address is filled with the new entry. It is released once,
    // through ne, at the end.
    ASSERT_NE(X509_NAME_ENTRY_create_by_NID(&ne, kNidCN, V_ASN1_IA5STRING, reinterpret_cast<const unsigned char*>("x"),
                                            1),
              nullptr);
    ASSERT_NE(ne, nullptr);
    EXPECT_EQ(X509_NAME_ENTRY_value(ne)->type, V_ASN1_IA5STRING);
    // Type -1 keeps the entry's present type, and length -1 measures the text up to its
    // terminator, giving 2 for "yz".
    EXPECT_EQ(X509_NAME_ENTRY_replace_data(ne, -1, reinterpret_cast<const unsigned char*>("yz"), -1), 1);
    EXPECT_EQ(X509_NAME_ENTRY_value(ne)->type, V_ASN1_IA5STRING);
    EXPECT_EQ(X509_NAME_ENTRY_value(ne)->length, 2);
    // A null value with a nonzero length is refused, since there is nothing to copy.
    EXPECT_EQ(X509_NAME_ENTRY_replace_data(ne, V_ASN1_UTF8STRING, nullptr, 3), 0);
    // The multi-byte form converts for the entry's type.
    EXPECT_EQ(X509_NAME_ENTRY_replace_data(ne, ASN1_CHARS_UTF8, reinterpret_cast<const unsigned char*>("abc"), -1), 1);
    EXPECT_EQ(X509_NAME_ENTRY_value(ne)->length, 3);
    X509_NAME_ENTRY_release(ne);
    ERR_empty_queue();
}

}  // namespace

namespace {

// A decoded name keeps its encodings with it; edits rebuild them, and the
// name compares, hashes and encodes the same way before and after an edit
// that is undone. Clones of edited and unedited names release cleanly.
TEST(X509Name, DecodedNamesEditLikeBuiltOnes) {
    Name built(X509_NAME_create());
    add(built.get(), kNidC, "DE", -1, 0, V_ASN1_PRINTABLESTRING);
    add(built.get(), kNidO, "Some  Org");
    add(built.get(), kNidCN, "a", -1, -1);
    unsigned char* der = nullptr;
    const int len = X509_NAME_to_der(built.get(), &der);
    ASSERT_GT(len, 0);
    // Copied out because the encoder's buffer is freed next, while these bytes are the reference
    // for the rest of the test.
    const Bytes original(der, der + len);
    VARL_free(der);
    const unsigned long hash = X509_NAME_dir_hash(built.get(), nullptr, nullptr, nullptr);

    Name n(from_der(original));
    ASSERT_NE(n, nullptr);
    const unsigned char* enc = nullptr;
    size_t enclen = 0;
    // The encoding is borrowed from the name and is not freed here. An edit can replace it, so the
    // pointer and length are fetched anew after each change.
    ASSERT_EQ(X509_NAME_get0_encoding(n.get(), &enc, &enclen), 1);
    EXPECT_EQ(Bytes(enc, enc + enclen), original);
    EXPECT_EQ(X509_NAME_compare(n.get(), built.get()), 0);
    EXPECT_EQ(X509_NAME_dir_hash(n.get(), nullptr, nullptr, nullptr), hash);
    // Cloned before the edit and compared again after it is undone, which shows that changes to n
    // do not reach the clone.
    Name unedited(X509_NAME_clone(n.get()));
    ASSERT_NE(unedited, nullptr);

    add(n.get(), kNidCN, "added");
    EXPECT_NE(X509_NAME_compare(n.get(), built.get()), 0);
    ASSERT_EQ(X509_NAME_get0_encoding(n.get(), &enc, &enclen), 1);
    EXPECT_GT(enclen, original.size());
    Name edited(X509_NAME_clone(n.get()));
    ASSERT_NE(edited, nullptr);
    EXPECT_EQ(X509_NAME_compare(edited.get(), n.get()), 0);

    // The extra entry was appended, so it is the last one. Taking it out must restore the received
    // bytes exactly, not merely an equal name.
    X509_NAME_ENTRY_release(X509_NAME_remove_entry_at(n.get(), X509_NAME_count_entries(n.get()) - 1));
    ASSERT_EQ(X509_NAME_get0_encoding(n.get(), &enc, &enclen), 1);
    EXPECT_EQ(Bytes(enc, enc + enclen), original);
    EXPECT_EQ(X509_NAME_compare(n.get(), unedited.get()), 0);
    EXPECT_EQ(X509_NAME_dir_hash(n.get(), nullptr, nullptr, nullptr), hash);
    char buf[64];
    // The double space survives here because folding applies only to the canonical form, not to
    // the stored value.
    EXPECT_STREQ(X509_NAME_oneline(n.get(), buf, sizeof buf), "/C=DE/CN=a+O=Some  Org");
}

}  // namespace
