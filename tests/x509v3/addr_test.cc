/*
 * Exercises the IP address block extension in both directions: text is built into DER, and DER is
 * decoded, printed and put into canonical form. kAddr wraps the operations as callbacks on void
 * pointers, so that the shared RFC 3779 helpers can run the same kinds of cases here and for AS
 * identifiers. Input the text builder would sort, merge or refuse is instead put together as DER
 * hex from small parts and decoded. Later tests edit blocks directly and check nesting, first
 * between two sets and then along a certificate chain.
 */
#include <gtest/gtest.h>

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

constexpr int kNidAddr = 290;

struct BlocksFree {
    // IPAddrBlocks is handled as a plain pointer stack in these tests, so the release goes through
    // the ASN.1 item, which describes the families inside; releasing just the stack would leave
    // them behind.
    void operator()(IPAddrBlocks* b) const { ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(b), IPAddrBlocks_item()); }
};
using Blocks = std::unique_ptr<IPAddrBlocks, BlocksFree>;

IPAddrBlocks* blocks_of(void* v) { return static_cast<IPAddrBlocks*>(v); }

// The entries are positional and must follow the order of Resource's members. Each lambda casts
// the void pointer back to IPAddrBlocks, so a value from another Resource must not be passed in.
const Resource kAddr = {
    "sbgp-ipAddrBlock",
    kNidAddr,
    [](const unsigned char** p, long len) -> void* { return ASN1_item_decode(nullptr, p, len, IPAddrBlocks_item()); },
    [](void* v, unsigned char** out) {
        return ASN1_item_encode(reinterpret_cast<ASN1_VALUE*>(v), out, IPAddrBlocks_item());
    },
    [](void* v) { BlocksFree()(blocks_of(v)); },
    [](void* v) { return IPAddrBlocks_check_canonical(blocks_of(v)); },
    [](void* v) { return IPAddrBlocks_has_inherit(blocks_of(v)); },
    [](void* a, void* b) { return IPAddrBlocks_within(blocks_of(a), blocks_of(b)); },
    IPAddrBlocks_check_chain,
    [](VARNEL_PTR_STACK* chain, void* v, int inherit) {
        return IPAddrBlocks_check_resource_set(chain, blocks_of(v), inherit);
    },
};

// Ownership moves from the generic handle to Blocks through release, leaving one owner. A failed
// decode arrives as null, which callers have to test for.
Blocks decode(const std::string& hex) { return Blocks(blocks_of(v3_test::decode(kAddr, hex).release())); }

std::string print(IPAddrBlocks* b) { return v3_test::print(kAddr, b); }

// The example of RFC 3779 section 2.3 (2001:0:2::/48 takes six bytes).
constexpr const char* kRfcExample =
    "3047"
    "302b040300010130240304040a00200304000a00400303000a01300c0304040a02300304000a02400303000a03"
    "3007040300010205 00"
    "300f040200023009030700200100000002";

// kRfcExample contains a blank before the last byte of the multicast family; it must go before the
// text can equal plain hex.
std::string squash(std::string s) {
    std::erase(s, ' ');
    return s;
}

TEST(X509v3Addr, RfcExampleFromText) {
    // Given out of order; the builder sorts families and entries.
    Ext e = build(kAddr, "IPv6:2001:0:2::/48, IPv4-SAFI:1:10.3.0.0/16, IPv4-SAFI:2:inherit, IPv4-SAFI:1:10.0.32.0/20,"
                  "IPv4-SAFI:1:10.2.48.0-10.2.64.255, IPv4-SAFI:1:10.1.0.0/16, IPv4-SAFI:1:10.0.64.0/24");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(value_hex(e.get()), squash(kRfcExample));
}

TEST(X509v3Addr, RfcExampleDecodePrintEncode) {
    check_example(kAddr, squash(kRfcExample),
                  "IPv4 (Unicast):\n  10.0.32.0/20\n  10.0.64.0/24\n  10.1.0.0/16\n  10.2.48.0-10.2.64.255\n"
                  "  10.3.0.0/16\nIPv4 (Multicast): inherit\nIPv6:\n  2001:0:2::/48\n");
}

// A row holds the text, the expected print, and the error reason. A null print means the builder
// must refuse the text.
TEST(X509v3Addr, BuilderTable) {
    run_build_cases(kAddr, {
        {"IPv4:10.0.0.0-10.0.0.255", "IPv4:\n  10.0.0.0/24\n", 0},
        {"IPv4:10.0.0.0-10.0.1.0", "IPv4:\n  10.0.0.0-10.0.1.0\n", 0},
        {"IPv4:10.0.0.0/25, IPv4:10.0.0.128/25", "IPv4:\n  10.0.0.0/24\n", 0},
        {"IPv4:10.0.1.0/24, IPv4:10.0.0.0/24", "IPv4:\n  10.0.0.0/23\n", 0},
        {"IPv4:10.0.0.0/24, IPv4:10.0.1.0/24, IPv4:10.0.2.0/24", "IPv4:\n  10.0.0.0-10.0.2.255\n", 0},
        // Touching across a byte boundary (the borrow of lower - 1).
        {"IPv4:10.0.0.0-10.0.255.255, IPv4:10.1.0.0/16", "IPv4:\n  10.0.0.0/15\n", 0},
        {"IPv4:10.1.0.0/16, IPv4:10.2.0.0/16", "IPv4:\n  10.1.0.0-10.2.255.255\n", 0},
        {"IPv4:10.1.0.0/16, IPv4:10.2.0.1/32", "IPv4:\n  10.1.0.0/16\n  10.2.0.1/32\n", 0},
        {"IPv6:2001:db8::/33, IPv6:2001:db8:8000::/33", "IPv6:\n  2001:db8::/32\n", 0},
        {"IPv4:10.0.0.0/24, IPv4:10.0.0.0/25", nullptr, 0},
        {"IPv4:10.0.0.7, IPv4:10.0.0.7", nullptr, 0},
        {"IPv4:10.0.0.0/8, IPv4:10.200.0.0-10.200.0.7", nullptr, 0},
        {"IPv4:10.1.2.3", "IPv4:\n  10.1.2.3/32\n", 0},
        {"IPv4:10.1.2.3 / 8", nullptr, X509V3_R_EXTENSION_VALUE_ERROR},
        {"IPv4:10.1.2.3/ 8", nullptr, X509V3_R_EXTENSION_VALUE_ERROR},
        {"IPv4:10.0.0.0 - 10.0.0.3", "IPv4:\n  10.0.0.0/30\n", 0},
        {"IPv4:0.0.0.0/0", "IPv4:\n  0.0.0.0/0\n", 0},
        {"IPv6:2001:db8::1", "IPv6:\n  2001:db8:0:0:0:0:0:1/128\n", 0},
        {"IPv6:1:2:3:4:5:6:7:8", "IPv6:\n  1:2:3:4:5:6:7:8/128\n", 0},
        {"IPv6:::/0", "IPv6:\n  ::/0\n", 0},
        {"IPv6:2001:db8::/32", "IPv6:\n  2001:db8::/32\n", 0},
        {"IPv6:2001:db8::-2001:db8::5", "IPv6:\n  2001:db8::-2001:db8:0:0:0:0:0:5\n", 0},
        {"IPv4:10.0.0.0/33", nullptr, X509V3_R_EXTENSION_VALUE_ERROR},
        {"IPv4:10.0.0.0/", nullptr, X509V3_R_EXTENSION_VALUE_ERROR},
        {"IPv4:10.0.0.0/2x", nullptr, X509V3_R_EXTENSION_VALUE_ERROR},
        {"IPv4:10.0.0.5-10.0.0.1", nullptr, X509V3_R_EXTENSION_VALUE_ERROR},
        {"IPv4:10.0.0.0-10.0.0.1x", nullptr, X509V3_R_EXTENSION_VALUE_ERROR},
        {"IPv4:10.0.0.0-", nullptr, X509V3_R_EXTENSION_VALUE_ERROR},
        {"IPv4:10.0.0.0*", nullptr, X509V3_R_EXTENSION_VALUE_ERROR},
        {"IPv4:10.0.0", nullptr, X509V3_R_INVALID_IPADDRESS},
        {"IPv4:2001:db8::/32", nullptr, X509V3_R_INVALID_IPADDRESS},
        {"IPv6:10.0.0.1", nullptr, X509V3_R_INVALID_IPADDRESS},
        {"IPv4:10.0.0.0-10.0.1", nullptr, X509V3_R_INVALID_IPADDRESS},
        {"IPv4-SAFI:256:10.0.0.0/8", nullptr, X509V3_R_INVALID_SAFI},
        {"IPv4-SAFI:1 10.0.0.0/8", nullptr, X509V3_R_INVALID_SAFI},
        {"IPv4-SAFI:0x80 : 10.0.0.0/8", "IPv4 (MPLS-labeled VPN):\n  10.0.0.0/8\n", 0},
        {"IPv4-SAFI:0101:10.0.0.0/8", "IPv4 (VPLS):\n  10.0.0.0/8\n", 0},
        {"IPv4-SAFI:7:10.0.0.0/8", "IPv4 (Unknown SAFI 7):\n  10.0.0.0/8\n", 0},
        {"IPv4:10.0.0.0/8, IPv4:inherit", nullptr, X509V3_R_INVALID_INHERITANCE},
        {"IPv4:inherit, IPv4:10.0.0.0/8", nullptr, 0},
        {"IPv4:inherit, IPv4:inherit", "IPv4: inherit\n", 0},
        {"IPv4.x:10.0.0.0/8", "IPv4:\n  10.0.0.0/8\n", 0},
        {"IPv5:10.0.0.0/8", nullptr, X509V3_R_EXTENSION_NAME_ERROR},
        {"IPv6-SAFI:1:2001:db8::/32, IPv6:2001:db8::/32, IPv4-SAFI:1:10.0.0.0/8, IPv4:10.0.0.0/8",
         "IPv4:\n  10.0.0.0/8\nIPv4 (Unicast):\n  10.0.0.0/8\nIPv6:\n  2001:db8::/32\nIPv6 (Unicast):\n"
         "  2001:db8::/32\n",
         0},
    });
}

// DER in hex from parts.
std::string bits(const std::string& unused, const std::string& bytes) { return tlv("03", unused + bytes); }
std::string range(const std::string& lo, const std::string& hi) { return tlv("30", lo + hi); }
// The first octet string holds two AFI bytes and optionally one SAFI byte, so 0001 is IPv4 and
// 000201 is IPv6 with SAFI 1.
std::string family(const std::string& afi, const std::string& entries) {
    return tlv("30", tlv("04", afi) + tlv("30", entries));
}
// 0500 is a DER NULL, which stands where the entry list would be and selects inheritance.
std::string inherit_family(const std::string& afi) { return tlv("30", tlv("04", afi) + "0500"); }
std::string blocks(const std::string& families) { return tlv("30", families); }

TEST(X509v3Addr, CanonicalFormOfDecodedInput) {
    struct Case {
        std::string hex;
        int canonical;
        int made;  // result of make_canonical
        const char* printed;  // after make_canonical succeeded
    };
    const std::string p24 = bits("00", "0a0000");
    const Case cases[] = {
        {blocks(family("0001", p24)), 1, 1, "IPv4:\n  10.0.0.0/24\n"},
        // A range that is a prefix (10.0.0.0-10.0.0.255): only merging rewrites entries.
        {blocks(family("0001", range(bits("00", "0a"), bits("00", "0a0000")))), 0, 0, nullptr},
        // An inverted range.
        {blocks(family("0001", range(bits("00", "0a0001"), bits("00", "0a0000")))), 0, 0, nullptr},
        // Touching 10.0.0.0/25 and 10.0.0.128/25.
        {blocks(family("0001", bits("07", "0a000000") + bits("07", "0a000080"))), 0, 1, "IPv4:\n  10.0.0.0/24\n"},
        // Out of order 10.0.2.0/24, 10.0.0.0/24: sorted, not merged.
        {blocks(family("0001", bits("00", "0a0002") + p24)), 0, 1, "IPv4:\n  10.0.0.0/24\n  10.0.2.0/24\n"},
        // Overlap 10.0.0.0/24 and 10.0.0.0/25.
        {blocks(family("0001", p24 + bits("07", "0a000000"))), 0, 0, nullptr},
        // Families out of order.
        {blocks(family("0002", bits("00", "20010db8")) + family("0001", p24)), 0, 1,
         "IPv4:\n  10.0.0.0/24\nIPv6:\n  2001:db8::/32\n"},
        // The same family twice.
        {blocks(inherit_family("0001") + inherit_family("0001")), 0, 0, nullptr},
        // An empty list.
        {blocks(family("0001", "")), 0, 0, nullptr},
        // A prefix longer than an IPv4 address.
        {blocks(family("0001", bits("00", "0a00000000"))), 0, 0, nullptr},
        {blocks(inherit_family("0001") + family("0002", bits("00", "20010db8"))), 1, 1,
         "IPv4: inherit\nIPv6:\n  2001:db8::/32\n"},
    };
    for (const Case& c : cases) {
        Blocks b = decode(c.hex);
        // A null must not go on to the checks, because a null block counts as canonical and would
        // hide the failed decode. Continuing lets the remaining rows run.
        if (b == nullptr) {
            ADD_FAILURE() << "no decode: " << c.hex;
            continue;
        }
        // The check comes first because make_canonical rewrites the same object.
        EXPECT_EQ(IPAddrBlocks_check_canonical(b.get()), c.canonical) << c.hex;
        EXPECT_EQ(IPAddrBlocks_make_canonical(b.get()), c.made) << c.hex;
        // printed is null in the rows that fail, and a std::string must not be compared with a
        // null pointer.
        if (c.made) {
            EXPECT_EQ(print(b.get()), c.printed) << c.hex;
        }
    }
    EXPECT_EQ(IPAddrBlocks_check_canonical(nullptr), 1);
}

TEST(X509v3Addr, ShortAfiIsZero) {
    // A family whose AFI octets hold one byte, and one with a SAFI.
    Blocks b = decode(blocks(inherit_family("01") + inherit_family("000201")));
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(VARNEL_sk_count(b.get()), 2);
    // One octet is too short for an AFI and reads as 0, not as 1. In the second family the third
    // octet is the SAFI and stays out of the result.
    EXPECT_EQ(IPAddrBlocks_family_afi(static_cast<IPAddressFamily*>(VARNEL_sk_value(b.get(), 0))), 0u);
    EXPECT_EQ(IPAddrBlocks_family_afi(static_cast<IPAddressFamily*>(VARNEL_sk_value(b.get(), 1))), 2u);
    EXPECT_EQ(IPAddrBlocks_family_afi(nullptr), 0u);
    EXPECT_EQ(print(b.get()), "Unknown AFI 0: inherit\nIPv6 (Unicast): inherit\n");
    // Addresses of another family print as bytes with the unused-bit count.
    Blocks other = decode(blocks(family("0003", bits("04", "a1b0"))));
    ASSERT_NE(other, nullptr);
    // Two bytes less 4 unused bits leave a 12-bit prefix.
    EXPECT_EQ(print(other.get()), "Unknown AFI 3:\n  a1:b0[4]/12\n");
}

TEST(X509v3Addr, BoundsAndAppendErrors) {
    Blocks b(VARNEL_sk_create_empty());
    const unsigned char lo[4] = {10, 0, 0, 0};
    const unsigned char hi[4] = {10, 0, 0, 255};
    // An IPv4 prefix length must lie within 0 to 32.
    EXPECT_EQ(IPAddrBlocks_append_prefix(b.get(), 1, nullptr, lo, 33), 0);
    EXPECT_EQ(IPAddrBlocks_append_prefix(b.get(), 1, nullptr, lo, -1), 0);
    EXPECT_EQ(IPAddrBlocks_append_range(b.get(), 1, nullptr, hi, lo), 0);
    ASSERT_EQ(IPAddrBlocks_append_range(b.get(), 1, nullptr, lo, hi), 1);
    // One family holds either addresses or inherit, never both. A SAFI makes a separate family, so
    // the next call succeeds, and that family then refuses a prefix.
    EXPECT_EQ(IPAddrBlocks_set_inherit(b.get(), 1, nullptr), 0);
    const unsigned safi = 1;
    ASSERT_EQ(IPAddrBlocks_set_inherit(b.get(), 1, &safi), 1);
    EXPECT_EQ(IPAddrBlocks_append_prefix(b.get(), 1, &safi, lo, 8), 0);
    // The plain IPv4 family was filled before the SAFI one, so it is at index 0. Both pointers are
    // borrowed from b.
    auto* f = static_cast<IPAddressFamily*>(VARNEL_sk_value(b.get(), 0));
    auto* entry = static_cast<IPAddressOrRange*>(VARNEL_sk_value(f->ipAddressChoice->u.addressesOrRanges, 0));
    EXPECT_EQ(entry->type, IPAddressOrRange_addressPrefix);
    unsigned char mn[16];
    unsigned char mx[16];
    // The result is the address length in bytes, 4 for AFI 1; it is 0 when the buffer is shorter
    // than that, the AFI has no known length or the entry is null.
    EXPECT_EQ(IPAddrBlocks_entry_bounds(entry, 1, mn, mx, 16), 4);
    EXPECT_EQ(to_hex(mn, 4), "0a000000");
    EXPECT_EQ(to_hex(mx, 4), "0a0000ff");
    EXPECT_EQ(IPAddrBlocks_entry_bounds(entry, 1, mn, mx, 3), 0);
    EXPECT_EQ(IPAddrBlocks_entry_bounds(entry, 3, mn, mx, 16), 0);
    EXPECT_EQ(IPAddrBlocks_entry_bounds(nullptr, 1, mn, mx, 16), 0);
}

TEST(X509v3Addr, Within) {
    run_within_cases(kAddr, "IPv4:10.0.0.0/8, IPv4:192.168.0.0-192.168.3.255, IPv6:2001:db8::/32",
                     {
                         {"IPv4:10.1.0.0/16", 1},
                         {"IPv4:10.0.0.0/8, IPv4:192.168.1.0/24", 1},
                         {"IPv4:192.168.3.0-192.168.4.0", 0},
                         {"IPv4:11.0.0.0/8", 0},
                         {"IPv6:2001:db8:1::/48", 1},
                         {"IPv6:2001:db9::/32", 0},
                         {"IPv4-SAFI:1:10.0.0.0/16", 0},
                         {"IPv4:inherit", 0},
                     });
}

TEST(X509v3Addr, CheckChain) {
    const ChainCase cases[] = {
        {{"IPv4:inherit", "IPv4:10.0.0.0/8", "IPv4:10.0.0.0/8"}, 1, {}},
        {{"IPv4:10.1.0.0/16", "IPv4:inherit", "IPv4:10.0.0.0/8"}, 1, {}},
        {{"IPv4:10.1.0.0/16", "IPv4:10.2.0.0/16", "IPv4:10.0.0.0/8"}, 0, {{X509_V_ERR_UNNESTED_RESOURCE, 1}}},
        {{"IPv4:10.1.0.0/16", nullptr, "IPv4:10.0.0.0/8"}, 0, {{X509_V_ERR_UNNESTED_RESOURCE, 1}}},
        // Nothing to inherit from an issuer without the blocks (RFC 3779, RFC 6487).
        {{"IPv4:inherit", nullptr, "IPv4:10.0.0.0/8"}, 0, {{X509_V_ERR_UNNESTED_RESOURCE, 1}}},
        {{"IPv4:inherit", "IPv6:2001:db8::/32", "IPv4:10.0.0.0/8, IPv6:2001:db8::/32"},
         0,
         {{X509_V_ERR_UNNESTED_RESOURCE, 1}}},
        {{"IPv4:10.1.0.0/16", "IPv6:2001:db8::/32", "IPv4:10.0.0.0/8"}, 0, {{X509_V_ERR_UNNESTED_RESOURCE, 1}}},
        {{"IPv4:inherit", "IPv4:inherit"}, 0, {{X509_V_ERR_UNNESTED_RESOURCE, 2}}},
        {{nullptr, "IPv4:10.0.0.0/8"}, 1, {}},
    };
    for (const ChainCase& c : cases)
        run_chain_case(kAddr, c);
}

TEST(X509v3Addr, ResourceSet) {
    check_resource_set(kAddr, "IPv4:10.0.0.0/8", "IPv4:10.1.0.0/16", "IPv4:11.0.0.0/16", "IPv4:inherit");
}

}  // namespace
