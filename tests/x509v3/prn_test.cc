// Extension lists as text: the frame around each method's printer, the
// key-identifier-only filter and what an unknown extension shows.
#include <gtest/gtest.h>

#include <string>

#include "tests/asn1/asn1_test_util.h"
#include "tests/x509v3/v3_fixtures.h"

namespace {

using namespace v3_test;

// Frees the extensions along with the stack; its entries are untyped pointers, so the callback
// restores their type.
struct ExtsFree {
    void operator()(VARNEL_PTR_STACK* s) const {
        VARNEL_sk_release_all(s, [](void* e) { X509_EXTENSION_release(static_cast<X509_EXTENSION*>(e)); });
    }
};
using Exts = std::unique_ptr<VARNEL_PTR_STACK, ExtsFree>;

// Puts the given bytes into the extension as they are, which allows unknown types and broken
// values. The caller owns the result.
X509_EXTENSION* raw_ext(const char* oid, const std::string& der, int crit) {
    X509_EXTENSION* e = X509_EXTENSION_create();
    e->object = OBJ_txt2obj(oid, 1);
    e->critical = crit;
    ASN1_STRING_set(&e->value, der.data(), static_cast<int>(der.size()));
    return e;
}

// Two extensions with printers of their own and one of an unknown type, in the order in which they
// should be printed.
Exts sample() {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, 0);
    Exts exts(VARNEL_sk_create_empty());
    VARNEL_sk_append(exts.get(), X509V3_EXT_from_conf(nullptr, &ctx, "basicConstraints", "critical,CA:TRUE"));
    VARNEL_sk_append(exts.get(), X509V3_EXT_from_conf(nullptr, &ctx, "subjectKeyIdentifier", "0102AB"));
    VARNEL_sk_append(exts.get(), raw_ext("1.2.3.4", std::string("\x04\x02hi", 4), 0));
    return exts;
}

std::string print_list(const VARNEL_PTR_STACK* exts, const char* title, unsigned long flags, int indent) {
    asn1_test::MemOut out;
    EXPECT_EQ(X509V3_print_extensions(out.get(), title, exts, flags, indent), 1);
    return out.text();
}

// Each level indents by 4: the title at 8, the extension names at 12, the values at 16. Without a
// title the names move up to 8 and the values to 12. The unknown value 04 02 68 69 shows as
// "..hi", with dots for unprintable bytes.
TEST(X509v3Print, ExtensionListUnderATitle) {
    Exts exts = sample();
    EXPECT_EQ(print_list(exts.get(), "X509v3 extensions", 0, 8),
              "        X509v3 extensions:\n"
              "            X509v3 Basic Constraints: critical\n"
              "                CA:TRUE\n"
              "            X509v3 Subject Key Identifier: \n"
              "                01:02:AB\n"
              "            1.2.3.4: \n"
              "                ..hi\n");
    // Only the key identifiers, no title.
    EXPECT_EQ(print_list(exts.get(), nullptr, X509_PRINT_ONLY_KEY_IDS, 8),
              "        X509v3 Subject Key Identifier: \n            01:02:AB\n");
    // A missing list succeeds and prints nothing, not even the title.
    EXPECT_EQ(print_list(nullptr, "X509v3 extensions", 0, 8), "");
}

TEST(X509v3Print, UnknownExtensionHandling) {
    X509_EXTENSION* unknown = raw_ext("1.2.3.4", std::string("\x04\x02hi", 4), 0);
    // A known type whose value does not decode.
    X509_EXTENSION* broken = raw_ext("2.5.29.19", std::string("\x04\x01", 2), 0);
    // The flags decide what happens when no text can be made: failure, a short note, or a dump.
    // The note tells an unknown type from a known one that does not decode.
    const struct {
        X509_EXTENSION* ext;
        unsigned long flags;
        int result;
        const char* printed;
    } cases[] = {
        {unknown, X509V3_UNKNOWN_DEFAULT, 0, ""},
        {unknown, X509V3_UNKNOWN_ERROR, 1, "  <Not Supported>"},
        {broken, X509V3_UNKNOWN_ERROR, 1, "  <Parse Error>"},
        // The dump's own result: the bytes it wrote.
        {unknown, X509V3_UNKNOWN_DUMP, 64, "  0000 - 04 02 68 69                                       ..hi\n"},
        {unknown, 0x40000UL, 1, ""},
    };
    for (const auto& c : cases) {
        asn1_test::MemOut out;
        EXPECT_EQ(X509V3_print_extension(out.get(), c.ext, c.flags, 2), c.result) << c.flags;
        EXPECT_EQ(out.text(), c.printed) << c.flags;
    }
    // The table only borrowed the two extensions, which are used by several rows, so they are
    // released after the loop.
    X509_EXTENSION_release(unknown);
    X509_EXTENSION_release(broken);
    ERR_empty_queue();
}

TEST(X509v3Print, ValueLists) {
    // An empty list prints a marker in both layouts, whereas the null list at the end of the test
    // prints nothing.
    VARNEL_PTR_STACK* list = VARNEL_sk_create_empty();
    const struct {
        int multiline;
        const char* printed;
    } empty_cases[] = {{0, "  <EMPTY>\n"}, {1, "  <EMPTY>\n"}};
    for (const auto& c : empty_cases) {
        asn1_test::MemOut out;
        X509V3_print_value_list(out.get(), list, 2, c.multiline);
        EXPECT_EQ(out.text(), c.printed);
    }
    // The address of the list is passed, so appending can set the caller's pointer.
    X509V3_append_value("a", "1", &list);
    X509V3_append_value(nullptr, "v", &list);
    X509V3_append_value("n", nullptr, &list);
    asn1_test::MemOut one;
    // On one line the indent appears once and entries are joined by ", "; in the other layout each
    // entry is indented. A missing name or value drops the colon too.
    X509V3_print_value_list(one.get(), list, 2, 0);
    EXPECT_EQ(one.text(), "  a:1, v, n");
    asn1_test::MemOut multi;
    X509V3_print_value_list(multi.get(), list, 2, 1);
    EXPECT_EQ(multi.text(), "  a:1\n  v\n  n");
    asn1_test::MemOut none;
    X509V3_print_value_list(none.get(), nullptr, 2, 1);
    EXPECT_EQ(none.text(), "");
    X509V3_conf_values_release(list);
}

}  // namespace
