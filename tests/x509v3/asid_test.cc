#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "internal/x509_store.h"
#include "support/hex.h"
#include "tests/asn1/asn1_test_util.h"
#include "tests/x509v3/rfc3779_fixtures.h"
#include "tests/x509v3/v3_fixtures.h"
#include "varnel/x509_vfy.h"

namespace {

using namespace v3_test;
using tamzel_test::to_hex;

constexpr int kNidAsid = 291;

struct IdsFree {
    void operator()(ASIdentifiers* a) const { ASIdentifiers_release(a); }
};
using Ids = std::unique_ptr<ASIdentifiers, IdsFree>;

Ext build(const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, 0);
    ERR_empty_queue();
    return Ext(X509V3_EXT_from_conf(nullptr, &ctx, "sbgp-autonomousSysNum", value));
}

Ids ids_of(const char* value) {
    Ext e = build(value);
    EXPECT_NE(e, nullptr) << value;
    return Ids(e != nullptr ? static_cast<ASIdentifiers*>(X509V3_EXT_decode(e.get())) : nullptr);
}

Ids decode(const std::string& hex) {
    const tamzel_test::Bytes der = tamzel_test::hex(hex);
    const unsigned char* p = der.data();
    return Ids(ASIdentifiers_from_der(nullptr, &p, static_cast<long>(der.size())));
}

std::string print(ASIdentifiers* a) {
    const X509V3_EXT_METHOD* m = X509V3_EXT_find_by_NID(kNidAsid);
    asn1_test::MemOut out;
    EXPECT_EQ(m->i2r(m, a, out.get(), 0), 1);
    return out.text();
}

std::string encode(ASIdentifiers* a) {
    unsigned char* der = nullptr;
    const int len = ASIdentifiers_to_der(a, &der);
    std::string hex = len > 0 ? to_hex(der, static_cast<size_t>(len)) : "";
    VARL_free(der);
    return hex;
}

// The example of RFC 3779 section 3.3: AS 135, 3000-3999 and 5001, RDIs inherited.
constexpr const char* kRfcExample = "301aa014301202020087300802020bb802020f9f02021389a1020500";

TEST(X509v3Asid, RfcExampleFromText) {
    // Given out of order, with blanks around the range's dash.
    Ext e = build("AS:5001, RDI:inherit, AS:3000 - 3999, AS:135");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(value_hex(e.get()), kRfcExample);
}

TEST(X509v3Asid, RfcExampleDecodePrintEncode) {
    Ids a = decode(kRfcExample);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ASIdentifiers_check_canonical(a.get()), 1);
    EXPECT_EQ(ASIdentifiers_has_inherit(a.get()), 1);
    EXPECT_EQ(print(a.get()),
              "Autonomous System Numbers:\n  135\n  3000-3999\n  5001\nRouting Domain Identifiers:\n  inherit\n");
    EXPECT_EQ(encode(a.get()), kRfcExample);
}

TEST(X509v3Asid, BuilderTable) {
    struct Case {
        const char* value;
        const char* printed;  // nullptr: refused
        int reason;           // 0: no reason checked
    };
    const Case cases[] = {
        {"AS:64496, AS:64497", "Autonomous System Numbers:\n  64496-64497\n", 0},
        {"AS:64497, AS:64496, AS:64498-64500", "Autonomous System Numbers:\n  64496-64500\n", 0},
        {"AS:64496-64500, AS:64498", nullptr, X509V3_R_EXTENSION_VALUE_ERROR},
        {"AS:7, AS:7", nullptr, X509V3_R_EXTENSION_VALUE_ERROR},
        {"AS:10-20, AS:20-30", nullptr, X509V3_R_EXTENSION_VALUE_ERROR},
        {"AS:10-20, AS:22", "Autonomous System Numbers:\n  10-20\n  22\n", 0},
        {"AS:5-5", "Autonomous System Numbers:\n  5-5\n", 0},
        {"AS:10 \t- 20", "Autonomous System Numbers:\n  10-20\n", 0},
        {"AS:10-", nullptr, X509V3_R_INVALID_ASRANGE},
        {"AS:10-2x", nullptr, X509V3_R_INVALID_ASRANGE},
        {"AS:10x", nullptr, X509V3_R_INVALID_ASNUMBER},
        {"AS:20-10", nullptr, X509V3_R_EXTENSION_VALUE_ERROR},
        // Beyond 64 bits: adjacency is decided exactly.
        {"AS:18446744073709551615, AS:18446744073709551616",
         "Autonomous System Numbers:\n  18446744073709551615-18446744073709551616\n", 0},
        {"AS:inherit, AS:inherit", "Autonomous System Numbers:\n  inherit\n", 0},
        {"AS:1, AS:inherit", nullptr, X509V3_R_INVALID_INHERITANCE},
        {"AS:inherit, AS:1", nullptr, 0},
        {"AS.second:9", "Autonomous System Numbers:\n  9\n", 0},
        {"RDI:3, AS:4", "Autonomous System Numbers:\n  4\nRouting Domain Identifiers:\n  3\n", 0},
        {"ASN:1", nullptr, X509V3_R_EXTENSION_NAME_ERROR},
    };
    for (const Case& c : cases) {
        Ext e = build(c.value);
        if (c.printed == nullptr) {
            EXPECT_EQ(e, nullptr) << c.value;
            bool found = c.reason == 0;
            while (uint32_t code = ERR_take_oldest_code())
                found = found || static_cast<int>(ERR_REASON_ID(code)) == c.reason;
            EXPECT_TRUE(found) << c.value;
            continue;
        }
        ASSERT_NE(e, nullptr) << c.value;
        Ids a(static_cast<ASIdentifiers*>(X509V3_EXT_decode(e.get())));
        ASSERT_NE(a, nullptr) << c.value;
        EXPECT_EQ(ASIdentifiers_check_canonical(a.get()), 1) << c.value;
        EXPECT_EQ(print(a.get()), c.printed) << c.value;
    }
}

TEST(X509v3Asid, BlanksTheListParserKeeps) {
    // Values reaching the method as they stand (the list parser trims its own).
    const X509V3_EXT_METHOD* m = X509V3_EXT_find_by_NID(kNidAsid);
    struct Case {
        const char* value;
        int reason;
    };
    const Case cases[] = {{"10-20 ", X509V3_R_INVALID_ASRANGE}, {" 10", X509V3_R_INVALID_ASNUMBER}};
    for (const Case& c : cases) {
        CONF_ENTRY entry{};
        entry.name = const_cast<char*>("AS");
        entry.value = const_cast<char*>(c.value);
        VARNEL_PTR_STACK* list = VARNEL_sk_create_empty();
        VARNEL_sk_append(list, &entry);
        ERR_empty_queue();
        EXPECT_EQ(m->v2i(m, nullptr, list), nullptr) << c.value;
        EXPECT_EQ(newest_reason(), c.reason) << c.value;
        VARNEL_sk_release(list);
    }
}

// DER in hex from parts (contents shorter than 128 bytes).
std::string tlv(const std::string& tag, const std::string& body) {
    static const char digits[] = "0123456789abcdef";
    const size_t n = body.size() / 2;
    return tag + digits[n >> 4] + digits[n & 15] + body;
}
std::string id(const std::string& v) { return tlv("02", v); }
std::string range(const std::string& lo, const std::string& hi) { return tlv("30", id(lo) + id(hi)); }
std::string asnum(const std::string& entries) { return tlv("30", tlv("a0", tlv("30", entries))); }

TEST(X509v3Asid, CanonicalFormOfDecodedInput) {
    struct Case {
        std::string hex;
        int canonical;
        std::optional<std::string> after;  // the canonised encoding; none: canonising fails
    };
    const Case cases[] = {
        {asnum(id("05") + id("07")), 1, {}},
        {asnum(id("07") + id("05")), 0, asnum(id("05") + id("07"))},
        // Touching entries merge into one range.
        {asnum(id("05") + id("06")), 0, asnum(range("05", "06"))},
        {asnum(range("05", "09") + id("0a")), 0, asnum(range("05", "0a"))},
        {asnum(id("05") + range("06", "09") + id("0a")), 0, asnum(range("05", "0a"))},
        {asnum(range("09", "05")), 0, {}},
        {asnum(range("05", "09") + id("07")), 0, {}},
        {asnum(""), 0, {}},
        // Negative numbers order as signed values.
        {asnum(id("ff") + id("01")), 1, {}},
    };
    for (const Case& c : cases) {
        Ids a = decode(c.hex);
        ASSERT_NE(a, nullptr) << c.hex;
        EXPECT_EQ(ASIdentifiers_check_canonical(a.get()), c.canonical) << c.hex;
        if (c.canonical)
            continue;
        ERR_empty_queue();
        EXPECT_EQ(ASIdentifiers_make_canonical(a.get()), c.after ? 1 : 0) << c.hex;
        if (c.after) {
            EXPECT_EQ(encode(a.get()), *c.after) << c.hex;
            EXPECT_EQ(ASIdentifiers_check_canonical(a.get()), 1) << c.hex;
        }
    }
    ERR_empty_queue();
}

TEST(X509v3Asid, EditingOperations) {
    Ids a(ASIdentifiers_create());
    EXPECT_EQ(ASIdentifiers_has_inherit(nullptr), 0);
    EXPECT_EQ(ASIdentifiers_set_inherit(a.get(), 2), 0);
    EXPECT_EQ(ASIdentifiers_set_inherit(a.get(), V3_ASID_RDI), 1);
    EXPECT_EQ(ASIdentifiers_set_inherit(a.get(), V3_ASID_RDI), 1);
    ASN1_INTEGER* v = ASN1_INTEGER_create();
    ASN1_INTEGER_assign_long(v, 9);
    // Refused: the integer stays ours.
    EXPECT_EQ(ASIdentifiers_append_id_or_range(a.get(), V3_ASID_RDI, v, nullptr), 0);
    EXPECT_EQ(ASIdentifiers_append_id_or_range(a.get(), V3_ASID_ASNUM, v, nullptr), 1);
    EXPECT_EQ(ASIdentifiers_set_inherit(a.get(), V3_ASID_ASNUM), 0);
    EXPECT_EQ(ASIdentifiers_has_inherit(a.get()), 1);
    EXPECT_EQ(print(a.get()), "Autonomous System Numbers:\n  9\nRouting Domain Identifiers:\n  inherit\n");
}

TEST(X509v3Asid, Within) {
    Ids parent = ids_of("AS:100-200, AS:300, RDI:1-9");
    struct Case {
        const char* child;
        int within;
    };
    const Case cases[] = {
        {"AS:100-200", 1}, {"AS:150, AS:300", 1}, {"AS:150-201", 0}, {"AS:99", 0},
        {"AS:301", 0},     {"RDI:5", 1},          {"AS:inherit", 0}, {"RDI:10", 0},
    };
    for (const Case& c : cases) {
        Ids child = ids_of(c.child);
        EXPECT_EQ(ASIdentifiers_within(child.get(), parent.get()), c.within) << c.child;
    }
    Ids only_as = ids_of("AS:1-1000");
    Ids rdi = ids_of("RDI:1");
    EXPECT_EQ(ASIdentifiers_within(rdi.get(), only_as.get()), 0);
    EXPECT_EQ(ASIdentifiers_within(nullptr, parent.get()), 1);
    EXPECT_EQ(ASIdentifiers_within(parent.get(), nullptr), 0);
}

Cert cert_with(const char* value) { return cert_with_ext("sbgp-autonomousSysNum", kNidAsid, value); }

TEST(X509v3Asid, CheckChain) {
    constexpr int kUnnested = X509_V_ERR_UNNESTED_RESOURCE;
    const ChainCase cases[] = {
        {{"AS:inherit", "AS:100-200", "AS:1-1000"}, 1, {}},
        {{"AS:150", "AS:inherit", "AS:100-200"}, 1, {}},
        {{"AS:150", "AS:300", "AS:1-1000"}, 0, {{kUnnested, 1}}},
        {{"AS:150", nullptr, "AS:1-1000"}, 0, {{kUnnested, 1}}},
        // Nothing to inherit from an issuer without the resources (RFC 3779, RFC 6487).
        {{"AS:inherit", nullptr, "AS:1-1000"}, 0, {{kUnnested, 1}}},
        {{"AS:inherit", "RDI:1", "AS:1-1000, RDI:1"}, 0, {{kUnnested, 1}}},
        {{"RDI:5", "AS:1-10", "AS:1-10"}, 0, {{kUnnested, 1}}},
        // The anchor cannot inherit, even when the child inherits too.
        {{"AS:inherit", "AS:inherit"}, 0, {{kUnnested, 2}}},
        {{"AS:1", "RDI:inherit, AS:1-5"}, 0, {{kUnnested, 2}}},
        {{nullptr, "AS:1"}, 1, {}},
        // A callback that goes on sees every error; the RDI still missing above.
        {{"AS:150, RDI:7", "AS:300, RDI:8", "AS:inherit"}, 1, {{kUnnested, 1}, {kUnnested, 1}, {kUnnested, 2}, {kUnnested, 3}}, 1},
    };
    for (const ChainCase& c : cases)
        run_chain_case("sbgp-autonomousSysNum", kNidAsid, ASIdentifiers_check_chain, c);
}

TEST(X509v3Asid, NonCanonicalExtensionInTheChain) {
    // Touching ids decoded as they stand are not canonical (error 41).
    const tamzel_test::Bytes der = tamzel_test::hex(asnum(id("05") + id("06")));
    Cert leaf = cert({{"CN", "leaf"}});
    add_ext(leaf.get(), kNidAsid, der.data(), static_cast<int>(der.size()));
    Cert ca = cert_with("AS:1-10");
    VARNEL_PTR_STACK* chain = VARNEL_sk_create_empty();
    VARNEL_sk_append(chain, leaf.get());
    VARNEL_sk_append(chain, ca.get());
    X509_STORE_CTX* ctx = X509_STORE_CTX_create();
    ctx->chain = chain;
    ctx->verify_cb = chain_record_cb;
    ChainSeen seen;
    g_chain_seen = &seen;
    EXPECT_EQ(ASIdentifiers_check_chain(ctx), 0);
    g_chain_seen = nullptr;
    EXPECT_EQ(seen.errors, (std::vector<std::pair<int, int>>{{X509_V_ERR_INVALID_EXTENSION, 0}}));
    ctx->chain = nullptr;
    X509_STORE_CTX_release(ctx);
    VARNEL_sk_release(chain);
}

TEST(X509v3Asid, ResourceSet) {
    Cert ca = cert_with("AS:1-100");
    VARNEL_PTR_STACK* chain = VARNEL_sk_create_empty();
    VARNEL_sk_append(chain, ca.get());
    Ids inside = ids_of("AS:50");
    Ids outside = ids_of("AS:101");
    Ids inherit = ids_of("AS:inherit");
    EXPECT_EQ(ASIdentifiers_check_resource_set(chain, inside.get(), 0), 1);
    EXPECT_EQ(ASIdentifiers_check_resource_set(chain, outside.get(), 0), 0);
    EXPECT_EQ(ASIdentifiers_check_resource_set(chain, inherit.get(), 1), 1);
    EXPECT_EQ(ASIdentifiers_check_resource_set(chain, inherit.get(), 0), 0);
    EXPECT_EQ(ASIdentifiers_check_resource_set(chain, nullptr, 0), 1);
    EXPECT_EQ(ASIdentifiers_check_resource_set(nullptr, inside.get(), 1), 0);
    VARNEL_sk_release(chain);
}

}  // namespace
