// Address records, host:service parsing and lookups.
#include <memory>

#include "sock_fixture.h"

namespace sock_test {
namespace {

// Preset into output pointers and recognised by address, so that an output never written can be
// told from one set to null.
constexpr const char* kUntouched = "untouched";

struct Parsed {
    int ok;
    std::string host, service;  // kUntouched, "(null)" or the text
};

// Calls the parser and turns each output into comparable text. prio settles what a lone word
// means: "443" is a host with 0 and a service with 1.
Parsed parse(const char* text, int prio) {
    char* h = const_cast<char*>(kUntouched);
    char* s = const_cast<char*>(kUntouched);
    Parsed p;
    p.ok = BIO_parse_hostserv(text, &h, &s, prio);
    auto take = [](char* v) {
        // The marker test must come first, because the marker is a literal and must not reach
        // VARL_free. Other non-null outputs are allocated strings that the caller owns.
        if (v == kUntouched) return std::string(kUntouched);
        if (!v) return std::string("(null)");
        std::string r(v);
        VARL_free(v);
        return r;
    };
    p.host = take(h);
    p.service = take(s);
    return p;
}

// An empty part or "*" yields null, as in ":443" and "host:*", while text without a colon leaves
// the other output unwritten. Brackets are stripped from the host and let it contain colons;
// without them a second colon is an error. A failed parse writes neither output.
TEST(HostServ, SplitsHostAndService) {
    struct Case {
        const char* text;
        int prio;
        int ok;
        const char* host;
        const char* service;
    } cases[] = {
        {"[::1]:443", 0, 1, "::1", "443"},         {"example:", 0, 1, "example", "(null)"},
        {":443", 0, 1, "(null)", "443"},           {"*:443", 0, 1, "(null)", "443"},
        {"host:*", 0, 1, "host", "(null)"},        {"[example]", 0, 1, "example", kUntouched},
        {"443", 1, 1, kUntouched, "443"},          {"443", 0, 1, "443", kUntouched},
        {"127.0.0.1:80", 1, 1, "127.0.0.1", "80"}, {"one:two:three", 0, 0, kUntouched, kUntouched},
        {"[::1", 0, 0, kUntouched, kUntouched},    {"[::1]x", 0, 0, kUntouched, kUntouched},
        {"[h]:a:b", 0, 0, kUntouched, kUntouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Parsed p = parse(c.text, c.prio);
        EXPECT_EQ(p.ok, c.ok);
        EXPECT_EQ(p.host, c.host);
        EXPECT_EQ(p.service, c.service);
    }
}

TEST(Addr, FillLaysOutTheBsdRecord) {
    BIO_ADDR a;
    // Filling with 0xAA first shows that the call writes all 16 bytes, including the zero tail.
    std::memset(&a, 0xAA, sizeof a);
    const unsigned char ip[4] = {10, 1, 2, 3};
    unsigned short port;
    // Copying bytes keeps network order on any host: 0x01BB is 443.
    std::memcpy(&port, "\x01\xBB", 2);  // 443 in network order
    ASSERT_EQ(BIO_ADDR_fill(&a, 2, ip, 4, port), 1);
    // The layout is a length byte left at 0, the family, two port bytes, four address bytes and
    // eight zeros.
    const unsigned char expect[16] = {0, 2, 0x01, 0xBB, 10, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&a, expect, 16), 0);
    EXPECT_EQ(sizeof(BIO_ADDR), 16u);
    EXPECT_EQ(BIO_ADDR_sockaddr_length(&a), 16);
    EXPECT_EQ(BIO_ADDR_get_family(&a), 2);
    EXPECT_EQ(BIO_ADDR_get_raw_port(&a), port);
    unsigned char raw[4] = {};
    size_t len = 0;
    EXPECT_EQ(BIO_ADDR_get_raw_address(&a, raw, &len), 1);
    EXPECT_EQ(len, 4u);
    EXPECT_EQ(std::memcmp(raw, ip, 4), 0);

    // A wrong address length or another family must fail without changing the record.
    BIO_ADDR before = a;
    EXPECT_EQ(BIO_ADDR_fill(&a, 2, ip, 16, port), 0);
    EXPECT_EQ(BIO_ADDR_fill(&a, 10, ip, 4, port), 0);
    EXPECT_EQ(std::memcmp(&a, &before, 16), 0);

    // After a reset the family is 0, so there is no address to read and the raw query fails.
    BIO_ADDR_reset(&a);
    EXPECT_EQ(BIO_ADDR_get_family(&a), 0);
    EXPECT_EQ(BIO_ADDR_get_raw_port(&a), 0);
    EXPECT_EQ(BIO_ADDR_get_raw_address(&a, raw, &len), 0);
    EXPECT_EQ(BIO_ADDR_path_text(&a), nullptr);
}

TEST(Addr, FromSockaddrTakesOnlyIpv4) {
    unsigned char src[16] = {16, 2, 0, 80, 127, 0, 0, 1};
    BIO_ADDR a;
    BIO_ADDR_reset(&a);
    ASSERT_EQ(BIO_ADDR_from_sockaddr(&a, reinterpret_cast<const sockaddr*>(src)), 1);
    EXPECT_EQ(std::memcmp(&a, src, 16), 0);  // the length byte is kept
    // Only the family byte changes, so the refusal depends on it alone, and the target keeps its
    // reset state.
    src[1] = 28;
    BIO_ADDR b;
    BIO_ADDR_reset(&b);
    EXPECT_EQ(BIO_ADDR_from_sockaddr(&b, reinterpret_cast<const sockaddr*>(src)), 0);
    EXPECT_EQ(BIO_ADDR_get_family(&b), 0);
}

TEST_F(Sockets, TextFormsAreNumeric) {
    run([] {
        struct Case {
            uint8_t ip[4];
            uint16_t port;
            const char* host;
            const char* service;
        } cases[] = {
            {{10, 1, 2, 3}, 443, "10.1.2.3", "443"},
            {{255, 255, 255, 255}, 65535, "255.255.255.255", "65535"},
            {{0, 0, 0, 0}, 0, "0.0.0.0", "0"},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.host);
            BIO_ADDR a;
            // The fill call stores the port as given, so it must be converted to network order
            // first.
            BIO_ADDR_fill(&a, 2, c.ip, 4, htons(c.port));
            char* h = BIO_ADDR_host_text(&a, 1);
            // Even with 0 as the second argument the service stays a number: 443 gives "443", not
            // "https".
            char* s = BIO_ADDR_service_text(&a, 0);
            ASSERT_NE(h, nullptr);
            ASSERT_NE(s, nullptr);
            EXPECT_STREQ(h, c.host);
            EXPECT_STREQ(s, c.service);
            VARL_free(h);
            VARL_free(s);
        }
    });
}

// Releases the lookup result on every way out of a scope, including the early return of a failed
// ASSERT. An entry pointer of null is fine.
struct EntryList {
    BIO_ADDR_ENTRY* e = nullptr;
    ~EntryList() { BIO_ADDR_ENTRY_release(e); }
};

TEST_F(Sockets, LookupOfNumericAndNamedServices) {
    run([] {
        // Numeric services may start with a space or "+", but a minus sign, trailing characters, 0
        // and 65536 are refused. A null service gives port 0 and a null host gives 0.0.0.0. The
        // protocol follows the socket type: 1 gives 6 (TCP), 2 gives 17 (UDP) and 0 gives 0.
        struct Case {
            const char* host;
            const char* service;
            int type;
            int socket_type;
            int ok;
            const char* address;
            uint16_t port;
            int protocol;
        } cases[] = {
            {"127.0.0.1", "443", 0, 1, 1, "127.0.0.1", 443, 6},
            {"localhost", "https", 0, 1, 1, "127.0.0.1", 443, 6},
            {"127.0.0.1", "65535", 0, 2, 1, "127.0.0.1", 65535, 17},
            {"127.0.0.1", "1", 0, 0, 1, "127.0.0.1", 1, 0},
            {"127.0.0.1", " 443", 0, 1, 1, "127.0.0.1", 443, 6},
            {"127.0.0.1", "+443", 0, 1, 1, "127.0.0.1", 443, 6},
            {"127.0.0.1", "-443", 0, 1, 0, nullptr, 0, 0},
            {"127.0.0.1", "443 ", 0, 1, 0, nullptr, 0, 0},
            {nullptr, "8443", 1, 1, 1, "0.0.0.0", 8443, 6},
            {nullptr, "8443", 0, 1, 1, "0.0.0.0", 8443, 6},
            {nullptr, nullptr, 1, 1, 1, "0.0.0.0", 0, 6},
            {"127.0.0.1", nullptr, 0, 1, 1, "127.0.0.1", 0, 6},
            {"127.0.0.1", "0", 0, 1, 0, nullptr, 0, 0},
            {"127.0.0.1", "65536", 0, 1, 0, nullptr, 0, 0},
            {"127.0.0.1", "80x", 0, 1, 0, nullptr, 0, 0},
            {"127.0.0.1", "no-such-service", 0, 1, 0, nullptr, 0, 0},
            {"no.such.host", "80", 0, 1, 0, nullptr, 0, 0},
            {nullptr, "80", 2, 1, 0, nullptr, 0, 0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.host ? c.host : "-") + " " + (c.service ? c.service : "-"));
            EntryList l;
            // An invalid marker pointer, never dereferenced, shows whether the lookup wrote its
            // output.
            l.e = reinterpret_cast<BIO_ADDR_ENTRY*>(1);
            int ok = BIO_lookup_ex(c.host, c.service, c.type, 0, c.socket_type, 0, &l.e);
            EXPECT_EQ(ok, c.ok);
            if (!ok) {
                // A failed lookup may leave the output alone or set it to null. The marker has to
                // be cleared here, or the destructor would try to release address 1.
                if (l.e == reinterpret_cast<BIO_ADDR_ENTRY*>(1)) l.e = nullptr;
                EXPECT_EQ(l.e, nullptr);
                continue;
            }
            ASSERT_NE(l.e, nullptr);
            EXPECT_EQ(BIO_ADDR_ENTRY_next(l.e), nullptr);
            EXPECT_EQ(BIO_ADDR_ENTRY_family(l.e), 2);
            EXPECT_EQ(BIO_ADDR_ENTRY_socket_type(l.e), c.socket_type);
            EXPECT_EQ(BIO_ADDR_ENTRY_protocol(l.e), c.protocol);
            // The stored field is checked besides the accessor, because the accessor can derive a
            // protocol from the socket type when the field is 0.
            EXPECT_EQ(l.e->protocol, c.protocol);
            EXPECT_EQ(BIO_ADDR_ENTRY_address_length(l.e), 0);
            const BIO_ADDR* a = BIO_ADDR_ENTRY_address(l.e);
            // Both accessors return the same storage inside the entry, so neither result is freed
            // separately.
            EXPECT_EQ(static_cast<const void*>(BIO_ADDR_ENTRY_sockaddr(l.e)), static_cast<const void*>(a));
            char* h = BIO_ADDR_host_text(a, 1);
            EXPECT_STREQ(h, c.address);
            VARL_free(h);
            EXPECT_EQ(port_of(*a), c.port);
        }
    });
}

TEST_F(Sockets, LookupRefusesOtherFamiliesBeforeAsking) {
    run([&] {
        EntryList l;
        // Family 10 is turned down before the resolver is called, so the count stays 0. The IPv4
        // request below raises it to 1 even though its host is numeric.
        EXPECT_EQ(BIO_lookup_simple("127.0.0.1", "80", 0, 10, 1, &l.e), 0);
        EXPECT_EQ(calls("gethostbyname"), 0);
        EXPECT_EQ(BIO_lookup_simple("127.0.0.1", "80", 0, 2, 1, &l.e), 1);
        EXPECT_EQ(calls("gethostbyname"), 1);
    });
}

TEST(AddrEntry, NullEntriesAnswerZero) {
    EXPECT_EQ(BIO_ADDR_ENTRY_next(nullptr), nullptr);
    EXPECT_EQ(BIO_ADDR_ENTRY_family(nullptr), 0);
    EXPECT_EQ(BIO_ADDR_ENTRY_socket_type(nullptr), 0);
    EXPECT_EQ(BIO_ADDR_ENTRY_protocol(nullptr), 0);
    EXPECT_EQ(BIO_ADDR_ENTRY_address(nullptr), nullptr);
    // Releasing null must do nothing; EntryList relies on this after a failed lookup.
    BIO_ADDR_ENTRY_release(nullptr);
    BIO_ADDR_ENTRY e{};
    e.socket_type = 2;
    // With the stored protocol at 0, socket type 2 yields 17. A nonzero stored value such as 99
    // takes precedence.
    EXPECT_EQ(BIO_ADDR_ENTRY_protocol(&e), 17);
    e.protocol = 99;
    EXPECT_EQ(BIO_ADDR_ENTRY_protocol(&e), 99);
}

}  // namespace
}  // namespace sock_test
