/*
 * Checks the text side of the X.509v3 extension code: configuration strings are split into name
 * and value pairs, and booleans, integers, IP addresses and directory names are read from text,
 * some of them printed back. Several tests walk a table of inputs, where a failing row expects
 * null or an empty result. Where an error reason is compared, the queue is emptied before the
 * call, so the newest entry must come from that call. Value lists are flattened into C++ pairs, so
 * one comparison covers content, order and count.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/hex.h"
#include "tests/x509v3/v3_fixtures.h"
#include "varnel/bn.h"
#include "varnel/err.h"

namespace {

using namespace v3_test;
using tamzel_test::hex;
using tamzel_test::to_hex;

using Pair = std::pair<std::string, std::optional<std::string>>;

// Flattens a list of CONF_ENTRY for comparison. A null value becomes nullopt and so stays distinct
// from an empty string, but a null name becomes "" and can't be told from an empty one.
std::vector<Pair> pairs(const VARNEL_PTR_STACK* list) {
    std::vector<Pair> out;
    for (int i = 0; i < VARNEL_sk_count(list); i++) {
        const auto* e = static_cast<const CONF_ENTRY*>(VARNEL_sk_value(list, i));
        // Entries built by the value helpers belong to no section, unlike those read from a
        // configuration file.
        EXPECT_EQ(e->section, nullptr);
        out.emplace_back(e->name ? e->name : "", e->value ? std::optional<std::string>(e->value) : std::nullopt);
    }
    return out;
}

TEST(X509v3ParseList, Table) {
    struct Case {
        const char* text;
        std::vector<Pair> want;
        int reason;  // 0: success
    };
    const Case cases[] = {
        {"a:b, c : d ,e", {{"a", "b"}, {"c", "d"}, {"e", std::nullopt}}, 0},
        {"URI:http://x:80/", {{"URI", "http://x:80/"}}, 0},
        {"  word  ", {{"word", std::nullopt}}, 0},
        {"a:b\nc:d", {{"a", "b"}}, 0},
        {"a:b\r,c", {{"a", "b"}}, 0},
        {"x,y", {{"x", std::nullopt}, {"y", std::nullopt}}, 0},
        {"name:", {}, X509V3_R_INVALID_NULL_VALUE},
        {"name: ,b", {}, X509V3_R_INVALID_NULL_VALUE},
        {":value", {}, X509V3_R_INVALID_EMPTY_NAME},
        {"a,,b", {}, X509V3_R_INVALID_EMPTY_NAME},
        {"a,", {}, X509V3_R_INVALID_EMPTY_NAME},
        {"", {}, X509V3_R_INVALID_EMPTY_NAME},
    };
    for (const Case& c : cases) {
        ERR_empty_queue();
        VARNEL_PTR_STACK* list = X509V3_parse_list(c.text);
        if (c.reason == 0) {
            // A null list has to stop the test here, before pairs() walks it.
            ASSERT_NE(list, nullptr) << c.text;
            EXPECT_EQ(pairs(list), c.want) << c.text;
        } else {
            EXPECT_EQ(list, nullptr) << c.text;
            EXPECT_EQ(ERR_LIBRARY_ID(ERR_peek_newest_code()), ERR_LIB_X509V3) << c.text;
            EXPECT_EQ(newest_reason(), c.reason) << c.text;
        }
        // This also runs for the failing rows, with the null list they are expected to return.
        X509V3_conf_values_release(list);
    }
}

TEST(X509v3Values, AddLenValueRefusesEmbeddedNul) {
    VARNEL_PTR_STACK* list = nullptr;
    // The explicit length 3 covers a, the zero byte and b, where strlen would stop at 1. A refused
    // value must also leave the list pointer null, not pointing to a new empty list.
    EXPECT_EQ(x509v3_add_len_value("n", "a\0b", 3, &list), 0);
    EXPECT_EQ(list, nullptr);
    // Length 2 out of "abc" stores "ab": the length decides how much is kept, not the terminator.
    // This first success also creates the list through the pointer.
    EXPECT_EQ(x509v3_add_len_value("n", "abc", 2, &list), 1);
    EXPECT_EQ(x509v3_add_len_value(nullptr, nullptr, 0, &list), 1);
    EXPECT_EQ(pairs(list), (std::vector<Pair>{{"n", "ab"}, {"", std::nullopt}}));
    X509V3_conf_values_release(list);
}

// Words count only in all upper or all lower case, so "True" is refused. True is reported as 255,
// the byte DER uses for it, and not as 1; callers must not compare with 1.
TEST(X509v3Values, Booleans) {
    const char* yes[] = {"TRUE", "true", "Y", "y", "YES", "yes"};
    const char* no[] = {"FALSE", "false", "N", "n", "NO", "no"};
    CONF_ENTRY e{nullptr, const_cast<char*>("CA"), nullptr};
    // Starts as neither 255 nor 0, so the first successful read has to write it.
    int v = -1;
    for (const char* t : yes) {
        e.value = const_cast<char*>(t);
        ASSERT_EQ(X509V3_get_value_bool(&e, &v), 1) << t;
        EXPECT_EQ(v, 255);
    }
    for (const char* t : no) {
        e.value = const_cast<char*>(t);
        ASSERT_EQ(X509V3_get_value_bool(&e, &v), 1) << t;
        EXPECT_EQ(v, 0);
    }
    for (const char* t : {"True", "1", ""}) {
        e.value = const_cast<char*>(t);
        ERR_empty_queue();
        EXPECT_EQ(X509V3_get_value_bool(&e, &v), 0) << t;
        EXPECT_EQ(newest_reason(), X509V3_R_INVALID_BOOLEAN_STRING);
    }
    // Beyond the reason code, the error must carry the offending entry as text, so that a user can
    // find the bad line.
    e.value = const_cast<char*>("maybe");
    ERR_empty_queue();
    X509V3_get_value_bool(&e, &v);
    const char *file, *func, *data;
    int line, flags;
    ERR_peek_newest_full(&file, &line, &func, &data, &flags);
    EXPECT_STREQ(data, "name=CA, value=maybe");
}

// Zero means a match, as with strcmp. The name may go on after the prefix only with a dot, so
// "email.1" counts as "email" while "emails" does not; this lets a section repeat a field under
// distinct keys.
TEST(X509v3Values, NameCompare) {
    EXPECT_EQ(v3_name_compare("email", "email"), 0);
    EXPECT_EQ(v3_name_compare("email.1", "email"), 0);
    EXPECT_NE(v3_name_compare("emails", "email"), 0);
    EXPECT_NE(v3_name_compare("emai", "email"), 0);
    EXPECT_NE(v3_name_compare("DNS", "email"), 0);
}

// Takes a number through BIGNUM and back to text. A null result becomes "", which fails the
// comparison instead of building a std::string from null.
std::string bn_text_of(const char* dec) {
    BIGNUM* bn = nullptr;
    EXPECT_GT(BN_from_decimal(&bn, dec), 0);
    char* t = bignum_to_string(bn);
    std::string out = t ? t : "";
    VARL_free(t);
    BN_destroy(bn);
    return out;
}

TEST(X509v3Numbers, BignumToString) {
    // 2^127 - 1 and 2^127: the first is the largest number written in decimal.
    EXPECT_EQ(bn_text_of("170141183460469231731687303715884105727"), "170141183460469231731687303715884105727");
    // One above the limit needs 128 bits and switches to hexadecimal: 2^127 is 8 followed by 31
    // zero digits.
    EXPECT_EQ(bn_text_of("170141183460469231731687303715884105728"), "0x80000000000000000000000000000000");
    // Size is judged without the sign, and the minus goes in front of 0x.
    EXPECT_EQ(bn_text_of("-170141183460469231731687303715884105728"), "-0x80000000000000000000000000000000");
    EXPECT_EQ(bn_text_of("-5"), "-5");
    EXPECT_EQ(bn_text_of("0"), "0");
}

TEST(X509v3Numbers, TextToIntegerAndBack) {
    struct Case {
        const char* text;
        const char* want;  // nullptr: fails
        int reason;
    };
    // The sign comes before the 0x prefix, and either case of x and of the digits is accepted. A
    // prefix or sign without digits, a second sign and trailing letters all end in the same
    // reason.
    const Case cases[] = {
        {"0", "0", 0},
        {"-0", "0", 0},
        {"-0x0", "0", 0},
        {"123", "123", 0},
        {"-123", "-123", 0},
        {"0x7F", "127", 0},
        {"0XfF", "255", 0},
        {"-0x10", "-16", 0},
        {"0x", nullptr, X509V3_R_BN_DEC2BN_ERROR},
        {"12a", nullptr, X509V3_R_BN_DEC2BN_ERROR},
        {"", nullptr, X509V3_R_BN_DEC2BN_ERROR},
        {"-", nullptr, X509V3_R_BN_DEC2BN_ERROR},
        {"--5", nullptr, X509V3_R_BN_DEC2BN_ERROR},
        {"0x1g", nullptr, X509V3_R_BN_DEC2BN_ERROR},
    };
    for (const Case& c : cases) {
        ERR_empty_queue();
        ASN1_INTEGER* i = s2i_ASN1_INTEGER(nullptr, c.text);
        if (c.want == nullptr) {
            EXPECT_EQ(i, nullptr) << c.text;
            EXPECT_EQ(newest_reason(), c.reason) << c.text;
            continue;
        }
        ASSERT_NE(i, nullptr) << c.text;
        // An ASN1_INTEGER keeps its sign in the string type, not in the bytes. "-0" and "-0x0"
        // must therefore come out with the positive type, or zero would have two forms.
        EXPECT_EQ(ASN1_STRING_get_type(i) == V_ASN1_NEG_INTEGER, c.want[0] == '-') << c.text;
        char* t = i2s_ASN1_INTEGER(nullptr, i);
        EXPECT_STREQ(t, c.want) << c.text;
        VARL_free(t);
        ASN1_INTEGER_destroy(i);
    }
    ERR_empty_queue();
    // Null text has a reason of its own, apart from the one for malformed digits.
    EXPECT_EQ(s2i_ASN1_INTEGER(nullptr, nullptr), nullptr);
    EXPECT_EQ(newest_reason(), X509V3_R_INVALID_NULL_VALUE);
    EXPECT_EQ(i2s_ASN1_INTEGER(nullptr, nullptr), nullptr);
}

TEST(X509v3Numbers, AppendInt) {
    VARNEL_PTR_STACK* list = nullptr;
    // A missing integer is a success that adds nothing, so the list isn't even created.
    EXPECT_EQ(X509V3_append_int("pathlen", nullptr, &list), 1);
    EXPECT_EQ(list, nullptr);
    ASN1_INTEGER* i = s2i_ASN1_INTEGER(nullptr, "3");
    EXPECT_EQ(X509V3_append_int("pathlen", i, &list), 1);
    EXPECT_EQ(X509V3_append_bool("CA", 0, &list), 1);
    // With 0 this variant succeeds without adding an entry, while X509V3_append_bool above writes
    // FALSE. That is why "x" is absent from the expected pairs.
    EXPECT_EQ(X509V3_append_bool_if_true("x", 0, &list), 1);
    EXPECT_EQ(X509V3_append_bool_if_true("y", 1, &list), 1);
    EXPECT_EQ(pairs(list), (std::vector<Pair>{{"pathlen", "3"}, {"CA", "FALSE"}, {"y", "TRUE"}}));
    ASN1_INTEGER_destroy(i);
    X509V3_conf_values_release(list);
}

// RFC 4291 2.2 text forms, the RFC 5952 examples and the malformed ones.
TEST(X509v3IpText, TextToBytes) {
    struct Case {
        const char* text;
        const char* want;  // hex, "" when malformed
    };
    const Case cases[] = {
        {"192.0.2.1", "c0000201"},
        {"0.0.0.0", "00000000"},
        {"255.255.255.255", "ffffffff"},
        {"10.1.2.3 ", "0a010203"},
        {"256.1.1.1", ""},
        {"1.2.3", ""},
        {"1.2.3.4.5", ""},
        {"1.2.3.4x", ""},
        {".1.2.3", ""},
        {"", ""},
        {"::", "00000000000000000000000000000000"},
        {"::1", "00000000000000000000000000000001"},
        {"1::", "00010000000000000000000000000000"},
        {"2001:db8::ff00:42:8329", "20010db8000000000000ff0000428329"},
        {"2001:DB8:0:0:8:800:200C:417A", "20010db80000000000080800200c417a"},
        {"FF01::101", "ff010000000000000000000000000101"},
        {"::ffff:192.0.2.128", "00000000000000000000ffffc0000280"},
        {"::13.1.68.3", "0000000000000000000000000d014403"},
        {"1:2:3:4:5:6:7:8", "00010002000300040005000600070008"},
        {"1:2:3:4:5:6:1.2.3.4", "00010002000300040005000601020304"},
        {":::", ""},
        {"1:2:3:4:5:6:7:8:9", ""},
        {"1:2:3:4:5:6:7", ""},
        {"1::2::3", ""},
        {"1:::2", ""},
        {":1:2:3:4:5:6:7", ""},
        {"1:2:3:4:5:6:7:", ""},
        {"::12345", ""},
        {"12345::1", ""},
        {"::1.2.3.4:1", ""},
        {"1:2:3:4:5:6:7:1.2.3.4", ""},
        {"::g", ""},
        {"1:2:3:4:5:6:7:8::", ""},
    };
    for (const Case& c : cases) {
        unsigned char b[16];
        const int n = ip_text_to_bytes(b, c.text);
        // The return value is the number of bytes written, 4 or 16 for the good rows. On 0 the
        // buffer is uninitialised and must not be read.
        EXPECT_EQ(n == 0 ? std::string() : to_hex(b, static_cast<size_t>(n)), c.want) << c.text;
    }
}

TEST(X509v3IpText, BytesToText) {
    auto text = [](const std::string& h) {
        auto b = hex(h);
        char* t = varl_ip_bytes_to_text(b.data(), static_cast<int>(b.size()));
        std::string s = t;
        VARL_free(t);
        return s;
    };
    EXPECT_EQ(text("c0000201"), "192.0.2.1");
    EXPECT_EQ(text("00000000000000000000000000000000"), "0:0:0:0:0:0:0:0");
    // Groups are printed in upper case without leading zeros, and zero runs are not shortened to a
    // double colon. Text that is parsed and printed again may thus differ from the input.
    EXPECT_EQ(text("20010db8000000000000ff00004283a9"), "2001:DB8:0:0:0:FF00:42:83A9");
    // A length that fits neither address family gives a marker text.
    EXPECT_EQ(text("0102"), "<invalid length=2>");
}

TEST(X509v3IpText, NetFromText) {
    auto net = [](const char* t) {
        ASN1_OCTET_STRING* s = IP_net_from_text(t);
        std::string out = s ? to_hex(ASN1_STRING_data_ptr(s), static_cast<size_t>(ASN1_STRING_get_length(s))) : "";
        ASN1_OCTET_STRING_destroy(s);
        return out;
    };
    // The result is the address followed by its mask: 8 bytes for IPv4, 32 for IPv6. The mask has
    // to be a full address of the same family, so a prefix length such as /16 is refused.
    EXPECT_EQ(net("192.168.0.0/255.255.0.0"), "c0a80000ffff0000");
    EXPECT_EQ(net("2001:db8::/ffff:ffff::"), "20010db8000000000000000000000000ffffffff000000000000000000000000");
    EXPECT_EQ(net("192.168.0.0"), "");
    EXPECT_EQ(net("192.168.0.0/16"), "");
    EXPECT_EQ(net("192.168.0.0/ffff::"), "");
    EXPECT_EQ(net("300.0.0.0/255.0.0.0"), "");
}

TEST(X509v3Names, AddSection) {
    CONF_ENTRY e1{nullptr, const_cast<char*>("C"), const_cast<char*>("UK")};
    CONF_ENTRY e2{nullptr, const_cast<char*>("1.OU"), const_cast<char*>("a")};
    // The part before the dot only keeps the keys apart; both entries end up as plain OU.
    CONF_ENTRY e3{nullptr, const_cast<char*>("2.OU"), const_cast<char*>("b")};
    // The plus joins this entry to the RDN of the one before it, so c shares an RDN with b.
    CONF_ENTRY e4{nullptr, const_cast<char*>("+CN"), const_cast<char*>("c")};
    VARNEL_PTR_STACK* list = VARNEL_sk_create_empty();
    for (auto* e : {&e1, &e2, &e3, &e4})
        VARNEL_sk_append(list, e);
    X509_NAME* n = X509_NAME_create();
    ASSERT_EQ(X509V3_NAME_add_section(n, list, 0x1001), 1);
    char buf[256];
    EXPECT_STREQ(X509_NAME_oneline(n, buf, sizeof(buf)), "/C=UK/OU=a/OU=b+CN=c");
    EXPECT_EQ(X509_NAME_count_entries(n), 4);
    // Entries 2 and 3 are OU=b and CN=c, which the plus has put in one RDN.
    EXPECT_EQ(X509_NAME_ENTRY_rdn_index(X509_NAME_entry_at(n, 3)), X509_NAME_ENTRY_rdn_index(X509_NAME_entry_at(n, 2)));
    CONF_ENTRY bad{nullptr, const_cast<char*>("noSuchField"), const_cast<char*>("x")};
    VARNEL_sk_append(list, &bad);
    // The four good entries are still in the list, so one unknown field name is enough to fail the
    // whole call.
    EXPECT_EQ(X509V3_NAME_add_section(n, list, 0x1001), 0);
    EXPECT_EQ(X509V3_NAME_add_section(nullptr, list, 0x1001), 0);
    X509_NAME_release(n);
    // The list merely points to entries on the stack, so the stack alone is released and not its
    // elements.
    VARNEL_sk_release(list);
}

TEST(X509v3Errors, TextsRegistered) {
    // A failed load stops the test here, instead of showing up below as two wrong strings.
    ASSERT_EQ(varl_all_error_texts_load(), 1);
    EXPECT_STREQ(ERR_reason_text(ERR_PACK_CODE(ERR_LIB_X509V3, X509V3_R_INVALID_BOOLEAN_STRING)),
                 "invalid boolean string");
    EXPECT_STREQ(ERR_reason_text(ERR_PACK_CODE(ERR_LIB_X509V3, X509V3_R_EMPTY_KEY_USAGE)), "empty key usage");
}

}  // namespace
