/*
 * Exercises the AS identifier extension, which holds two independent kinds of number, AS numbers
 * and routing domain identifiers. kAsid adapts its operations to the shared RFC 3779 helpers,
 * which drive the text, nesting and chain tables. DER assembled from hex parts reaches states the
 * text builder would tidy up or refuse, such as touching or inverted entries. The remaining tests
 * call the value parser, the editing functions and the chain check directly, and there the order
 * of ownership steps matters.
 */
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

ASIdentifiers* ids_of(void* v) { return static_cast<ASIdentifiers*>(v); }

// The order of the entries must follow Resource's members, and every value passed in must be an
// ASIdentifiers.
const Resource kAsid = {
    "sbgp-autonomousSysNum",
    kNidAsid,
    [](const unsigned char** p, long len) -> void* { return ASIdentifiers_from_der(nullptr, p, len); },
    [](void* v, unsigned char** out) { return ASIdentifiers_to_der(ids_of(v), out); },
    [](void* v) { ASIdentifiers_release(ids_of(v)); },
    [](void* v) { return ASIdentifiers_check_canonical(ids_of(v)); },
    [](void* v) { return ASIdentifiers_has_inherit(ids_of(v)); },
    [](void* a, void* b) { return ASIdentifiers_within(ids_of(a), ids_of(b)); },
    ASIdentifiers_check_chain,
    [](VARNEL_PTR_STACK* chain, void* v, int inherit) {
        return ASIdentifiers_check_resource_set(chain, ids_of(v), inherit);
    },
};

Ids decode(const std::string& hex) { return Ids(ids_of(v3_test::decode(kAsid, hex).release())); }

std::string print(ASIdentifiers* a) { return v3_test::print(kAsid, a); }

std::string encode(ASIdentifiers* a) { return v3_test::encode(kAsid, a); }

// The example of RFC 3779 section 3.3: AS 135, 3000-3999 and 5001, RDIs inherited.
constexpr const char* kRfcExample = "301aa014301202020087300802020bb802020f9f02021389a1020500";

TEST(X509v3Asid, RfcExampleFromText) {
    // Given out of order, with blanks around the range's dash.
    Ext e = build(kAsid, "AS:5001, RDI:inherit, AS:3000 - 3999, AS:135");
    ASSERT_NE(e, nullptr);
    // 135 is 0x87, whose top bit would make it negative, so it takes a leading zero byte:
    // 02020087. The range 3000-3999 is a sequence of 0bb8 and 0f9f, and 5001 is 1389. The a0 tag
    // wraps the AS numbers and a1 the routing domains, where 0500 means inherit.
    EXPECT_EQ(value_hex(e.get()), kRfcExample);
}

TEST(X509v3Asid, RfcExampleDecodePrintEncode) {
    check_example(kAsid, kRfcExample,
                  "Autonomous System Numbers:\n  135\n  3000-3999\n  5001\nRouting Domain Identifiers:\n  inherit\n");
}

TEST(X509v3Asid, BuilderTable) {
    // Numbers merge when the next is exactly one higher: 64496 and 64497 join, while 10-20 and 22
    // stay apart because 21 is missing. 10-20 and 20-30 share 20 and are refused. A range with
    // equal ends is kept as a range, as 5-5 shows. AS numbers print before routing domains
    // whatever the input order.
    run_build_cases(kAsid, {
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
    });
}

TEST(X509v3Asid, BlanksTheListParserKeeps) {
    // Values reaching the method as they stand (the list parser trims its own).
    const X509V3_EXT_METHOD* m = X509V3_EXT_find_by_NID(kNidAsid);
    struct Case {
        const char* value;
        int reason;
    };
    // A blank after the range's upper number is a range error, and one before a single number is a
    // number error.
    const Case cases[] = {{"10-20 ", X509V3_R_INVALID_ASRANGE}, {" 10", X509V3_R_INVALID_ASNUMBER}};
    for (const Case& c : cases) {
        // The entry lives on the stack and the list merely points at it, so the release below must
        // free the list alone. The casts are needed because the fields are not const; the texts
        // are literals and must not be written to.
        CONF_ENTRY entry{};
        entry.name = const_cast<char*>("AS");
        entry.value = const_cast<char*>(c.value);
        VARNEL_PTR_STACK* list = VARNEL_sk_create_empty();
        VARNEL_sk_append(list, &entry);
        // Emptied so that the newest reason comes from this row.
        ERR_empty_queue();
        EXPECT_EQ(m->v2i(m, nullptr, list), nullptr) << c.value;
        EXPECT_EQ(newest_reason(), c.reason) << c.value;
        VARNEL_sk_release(list);
    }
}

// DER in hex from parts.
std::string id(const std::string& v) { return tlv("02", v); }
std::string range(const std::string& lo, const std::string& hi) { return tlv("30", id(lo) + id(hi)); }
// The a0 tag selects the AS numbers; the sequence inside it is the entry list.
std::string asnum(const std::string& entries) { return tlv("30", tlv("a0", tlv("30", entries))); }

TEST(X509v3Asid, CanonicalFormOfDecodedInput) {
    struct Case {
        std::string hex;
        int canonical;
        std::optional<std::string> after;  // the canonised encoding; none: canonising fails
    };
    // 5 and 7 leave a gap and are canonical, while 5, 6-9 and 10 touch in turn and collapse into
    // 5-10. An inverted range, an overlap and an empty list cannot be repaired. The single byte ff
    // is -1 in DER, so it rightly comes before 1; read as 255 it would be out of order.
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
        // Rows that are already canonical leave after empty, which below would mean that
        // canonising must fail.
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
    // 2 names neither of the two kinds.
    EXPECT_EQ(ASIdentifiers_set_inherit(a.get(), 2), 0);
    EXPECT_EQ(ASIdentifiers_set_inherit(a.get(), V3_ASID_RDI), 1);
    // Asking again for inherit on a kind that already inherits succeeds.
    EXPECT_EQ(ASIdentifiers_set_inherit(a.get(), V3_ASID_RDI), 1);
    ASN1_INTEGER* v = ASN1_INTEGER_create();
    ASN1_INTEGER_assign_long(v, 9);
    // Refused: the integer stays ours.
    EXPECT_EQ(ASIdentifiers_append_id_or_range(a.get(), V3_ASID_RDI, v, nullptr), 0);
    // An accepted append hands v over to a, so no release follows here; releasing it as well would
    // free it twice.
    EXPECT_EQ(ASIdentifiers_append_id_or_range(a.get(), V3_ASID_ASNUM, v, nullptr), 1);
    EXPECT_EQ(ASIdentifiers_set_inherit(a.get(), V3_ASID_ASNUM), 0);
    // One inheriting kind is enough, although the AS numbers are listed.
    EXPECT_EQ(ASIdentifiers_has_inherit(a.get()), 1);
    EXPECT_EQ(print(a.get()), "Autonomous System Numbers:\n  9\nRouting Domain Identifiers:\n  inherit\n");
}

TEST(X509v3Asid, Within) {
    run_within_cases(kAsid, "AS:100-200, AS:300, RDI:1-9",
                     {
                         {"AS:100-200", 1}, {"AS:150, AS:300", 1}, {"AS:150-201", 0}, {"AS:99", 0},
                         {"AS:301", 0},     {"RDI:5", 1},          {"AS:inherit", 0}, {"RDI:10", 0},
                     });
    // Identifiers of a kind the parent has none of.
    Held only_as = value_of(kAsid, "AS:1-1000");
    Held rdi = value_of(kAsid, "RDI:1");
    // The kinds are compared separately, so RDI 1 is not covered by AS 1-1000 even though the
    // number lies in that range.
    EXPECT_EQ(ASIdentifiers_within(ids_of(rdi.get()), ids_of(only_as.get())), 0);
}

Cert cert_with(const char* value) { return cert_with_ext(kAsid.name, kAsid.nid, value); }

TEST(X509v3Asid, CheckChain) {
    constexpr int kUnnested = X509_V_ERR_UNNESTED_RESOURCE;
    // Texts go from the leaf to the anchor. In the last row the trailing 1 makes the callback
    // carry on: at depth 1, AS 150 is not in 300 and RDI 7 is not 8; at depth 2 the anchor has no
    // RDI; and depth 3, the chain length, reports that the anchor inherits. The result is still 1
    // because the callback accepted each error.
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
        run_chain_case(kAsid, c);
}

TEST(X509v3Asid, NonCanonicalExtensionInTheChain) {
    // Touching ids decoded as they stand are not canonical (error 41).
    const tamzel_test::Bytes der = tamzel_test::hex(asnum(id("05") + id("06")));
    Cert leaf = cert({{"CN", "leaf"}});
    // Added as raw DER, since the text builder would merge 5 and 6 into a range.
    add_ext(leaf.get(), kNidAsid, der.data(), static_cast<int>(der.size()));
    // 1-10 covers both ids, so nesting cannot be what fails.
    Cert ca = cert_with("AS:1-10");
    VARNEL_PTR_STACK* chain = VARNEL_sk_create_empty();
    VARNEL_sk_append(chain, leaf.get());
    VARNEL_sk_append(chain, ca.get());
    X509_STORE_CTX* ctx = X509_STORE_CTX_create();
    ctx->chain = chain;
    ctx->verify_cb = chain_record_cb;
    ChainSeen seen;
    // The callback reports through this global, which points at a local; it is cleared after the
    // call so that it does not outlive seen.
    g_chain_seen = &seen;
    EXPECT_EQ(ASIdentifiers_check_chain(ctx), 0);
    g_chain_seen = nullptr;
    EXPECT_EQ(seen.errors, (std::vector<std::pair<int, int>>{{X509_V_ERR_INVALID_EXTENSION, 0}}));
    // The chain is taken back before the context is released, so that it is released once, below.
    // The certificates stay with their own handles.
    ctx->chain = nullptr;
    X509_STORE_CTX_release(ctx);
    VARNEL_sk_release(chain);
}

// 50 lies inside 1-100, and 101 is the first number past it.
TEST(X509v3Asid, ResourceSet) { check_resource_set(kAsid, "AS:1-100", "AS:50", "AS:101", "AS:inherit"); }

}  // namespace
