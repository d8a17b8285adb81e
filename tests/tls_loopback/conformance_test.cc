// Our client against our server on what the RFCs ask of both ends: a
// KeyUpdate that requests an update is answered by exactly one that does
// not (RFC 8446 4.6.3), a client no enabled version can serve gets
// protocol_version (RFC 8446 D.5, RFC 5246 E), malformed X25519/X448 public
// values are refused with the alert of their fault (RFC 8446 4.2.8, RFC
// 7748), the legacy record version of the compatibility ChangeCipherSpec
// is ignored (RFC 8446 5.1), and both ends report the group they agreed on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tls_loopback/loopback.h"
#include "varnel/objects.h"

namespace {

using loopback::Pair;

constexpr int kAlertIllegalParameter = 47, kAlertDecodeError = 50, kAlertProtocolVersion = 70;
constexpr int kMtKeyUpdate = 24, kMtClientKeyExchange = 16, kMtClientHello = 1;

using Conformance = loopback::PairTest;

// ---- record and message surgery on what an end sent ----

unsigned get16(const std::string& b, size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(b[at])) << 8 | static_cast<unsigned char>(b[at + 1]);
}
void put16(std::string& b, size_t at, size_t v) {
    b[at] = static_cast<char>(v >> 8);
    b[at + 1] = static_cast<char>(v);
}
void put24(std::string& b, size_t at, size_t v) {
    b[at] = static_cast<char>(v >> 16);
    put16(b, at + 1, v & 0xFFFF);
}

// The records of a batch, and the batch made of them again.
std::vector<std::string> records_of(const std::string& batch) {
    std::vector<std::string> out;
    for (size_t at = 0; at + 5 <= batch.size();) {
        const size_t len = get16(batch, at + 3);
        out.push_back(batch.substr(at, 5 + len));
        at += 5 + len;
    }
    return out;
}
std::string join(const std::vector<std::string>& records) {
    std::string out;
    for (const std::string& r : records) out += r;
    return out;
}

// A plaintext handshake record holding one message of `type`: its body
// replaced by edit(body), the lengths made right.
template <class Edit>
bool edit_message(std::string& record, int type, Edit edit) {
    if (record.size() < 9 || record[0] != 22 || static_cast<unsigned char>(record[5]) != type) return false;
    std::string body = record.substr(9);
    edit(body);
    record = record.substr(0, 9) + body;
    put24(record, 6, body.size());
    put16(record, 3, body.size() + 4);
    return true;
}

// The key_exchange of `group` in a ClientHello body's key_share, replaced.
void replace_key_share(std::string& hello, unsigned group, const std::string& value) {
    size_t at = 2 + 32;
    at += 1 + static_cast<unsigned char>(hello[at]);  // session id
    at += 2 + get16(hello, at);                       // suites
    at += 1 + static_cast<unsigned char>(hello[at]);  // compressions
    const size_t exts_at = at;
    at += 2;
    while (at + 4 <= hello.size()) {
        const unsigned type = get16(hello, at);
        const size_t len = get16(hello, at + 2);
        if (type != 0x0033) {
            at += 4 + len;
            continue;
        }
        std::string shares = hello.substr(at + 6, len - 2), out;
        for (size_t p = 0; p + 4 <= shares.size();) {
            const unsigned g = get16(shares, p);
            const size_t klen = get16(shares, p + 2);
            std::string entry = shares.substr(p, 4 + klen);
            if (g == group) {
                entry = entry.substr(0, 4) + value;
                put16(entry, 2, value.size());
            }
            out += entry;
            p += 4 + klen;
        }
        std::string ext = hello.substr(at, 6) + out;
        put16(ext, 2, out.size() + 2);
        put16(ext, 4, out.size());
        hello = hello.substr(0, at) + ext + hello.substr(at + 4 + len);
        put16(hello, exts_at, hello.size() - exts_at - 2);
        return;
    }
}

// Runs the handshake until the server fails; the TLS reasons its error
// queue then holds (the queue emptied), none when it did not fail.
std::vector<uint32_t> server_failure(Pair& p) {
    for (int turn = 0; turn < 32; turn++) {
        const int rc = SSL_do_handshake(p.client());
        const int kc = SSL_get_error_kind(p.client(), rc);
        p.relay();
        const int rs = SSL_do_handshake(p.server());
        const int ks = SSL_get_error_kind(p.server(), rs);
        if (rs != 1 && ks != TLS_ERR_WANT_READ && ks != TLS_ERR_WANT_WRITE) {
            std::vector<uint32_t> reasons;
            while (const uint32_t code = ERR_take_oldest_code())
                if (ERR_LIBRARY_ID(code) == ERR_LIB_SSL) reasons.push_back(static_cast<uint32_t>(ERR_REASON_ID(code)));
            p.relay();
            return reasons;
        }
        if ((rc == 1 && rs == 1) || (rc != 1 && kc != TLS_ERR_WANT_READ && kc != TLS_ERR_WANT_WRITE)) break;
    }
    return {};
}

bool has(const std::vector<uint32_t>& reasons, uint32_t reason) {
    for (uint32_t r : reasons)
        if (r == reason) return true;
    return false;
}

// The malformed public values of an X25519 or X448 key of `size` bytes:
// what each one is and the alert that refuses it.
struct BadValue {
    const char* what;
    std::string value;
    int alert;
};
std::vector<BadValue> bad_values(size_t size) {
    std::string one(size, '\0');
    one[0] = 1;  // little-endian 1: a point of small order
    return {{"empty", "", kAlertDecodeError},
            {"short", std::string(size - 1, '\x42'), kAlertIllegalParameter},
            {"long", std::string(size + 1, '\x42'), kAlertIllegalParameter},
            {"all zero", std::string(size, '\0'), kAlertIllegalParameter},
            {"the value 1", one, kAlertIllegalParameter}};
}

// ---- KeyUpdate ----

struct KeyUpdates {
    std::vector<int> sent, received;  // the request_update value of each
};

void note_key_update(int write_p, int, int type, const void* buf, size_t len, SSL*, void* arg) {
    const auto* b = static_cast<const unsigned char*>(buf);
    if (type != 22 || len != 5 || b[0] != kMtKeyUpdate) return;
    auto* k = static_cast<KeyUpdates*>(arg);
    (write_p ? k->sent : k->received).push_back(b[4]);
}

void watch(SSL* s, KeyUpdates* k) {
    SSL_set_message_callback(s, note_key_update);
    s->msg_callback_arg = k;
}

// Either end asks for an update (or updates alone); data flows each way
// before and after, and the other end answers a request with exactly one
// KeyUpdate that does not request one back.
TEST_F(Conformance, KeyUpdateRequestAnsweredOnce) {
    for (bool client_asks : {true, false}) {
        for (int type : {1, 0}) {
            SCOPED_TRACE(::testing::Message() << (client_asks ? "client" : "server") << " sends " << type);
            Pair p(cctx_, sctx_);
            KeyUpdates kc, ks;
            watch(p.client(), &kc);
            watch(p.server(), &ks);
            ASSERT_EQ(p.handshake(), 1) << loopback::take_errors();
            ASSERT_EQ(SSL_get_protocol_version(p.client()), TLS1_3_VERSION);
            SSL* asker = client_asks ? p.client() : p.server();
            SSL* other = client_asks ? p.server() : p.client();
            KeyUpdates& ka = client_asks ? kc : ks;
            KeyUpdates& ko = client_asks ? ks : kc;
            ASSERT_TRUE(p.carry(asker, other, "before 1\n")) << loopback::take_errors();
            ASSERT_TRUE(p.carry(other, asker, "before 2\n")) << loopback::take_errors();
            ASSERT_EQ(SSL_key_update(asker, type), 1);
            ASSERT_TRUE(p.carry(asker, other, "after 1\n")) << loopback::take_errors();
            ASSERT_TRUE(p.carry(other, asker, "after 2\n")) << loopback::take_errors();
            ASSERT_TRUE(p.carry(asker, other, "after 3\n")) << loopback::take_errors();
            ASSERT_TRUE(p.carry(other, asker, "after 4\n")) << loopback::take_errors();
            EXPECT_EQ(ka.sent, std::vector<int>{type});
            EXPECT_EQ(ko.received, std::vector<int>{type});
            const std::vector<int> answer = type == 1 ? std::vector<int>{0} : std::vector<int>{};
            EXPECT_EQ(ko.sent, answer);
            EXPECT_EQ(ka.received, answer);
            EXPECT_EQ(SSL_get_pending_key_update(other), -1);
            EXPECT_TRUE(p.shutdown()) << loopback::take_errors();
        }
    }
}

// ---- versions ----

// Clients that offer only versions the server cannot serve: TLS 1.0 or 1.1
// against a server whose security level refuses the signatures those
// versions need, and a ClientHello whose legacy version is SSL 3.0 (with
// and without supported_versions).
TEST_F(Conformance, NoServableVersionGetsProtocolVersion) {
    struct Case {
        const char* what;
        int max;
        unsigned legacy;  // 0: as the client wrote it
        bool supported_versions;
    };
    const Case cases[] = {
        {"TLS 1.0 only", TLS1_VERSION, 0, false},
        {"TLS 1.1 only", TLS1_1_VERSION, 0, false},
        {"legacy 0x0300, TLS 1.2 client", TLS1_2_VERSION, 0x0300, false},
        {"legacy 0x0300 with supported_versions", TLS1_3_VERSION, 0x0300, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pair p(cctx_, sctx_);
        ASSERT_NO_FATAL_FAILURE(versions(p.client(), c.max < TLS1_2_VERSION ? c.max : TLS1_2_VERSION, c.max));
        SSL_set_sec_level(p.client(), 0);
        if (c.legacy != 0) {
            p.client_tap = [&](std::string& bytes) {
                std::vector<std::string> recs = records_of(bytes);
                for (std::string& r : recs) {
                    edit_message(r, kMtClientHello, [&](std::string& body) { put16(body, 0, c.legacy); });
                    put16(r, 1, c.legacy);
                }
                bytes = join(recs);
            };
        }
        EXPECT_EQ(p.handshake(), 0);
        EXPECT_EQ(loopback::sent_alert(p.server()), kAlertProtocolVersion) << p.failure_reason;
        EXPECT_EQ(p.client()->s3.fatal_alert, kAlertProtocolVersion);
        ERR_empty_queue();
    }
}

// ---- malformed X25519 and X448 public values ----

// A TLS 1.3 key share of the client's only group, broken on the way.
TEST_F(Conformance, MalformedKeyShareRefused) {
    struct Group {
        const char* name;
        unsigned id;
        size_t size;
    };
    for (const Group& g : {Group{"X25519", 0x001D, 32}, Group{"X448", 0x001E, 56}}) {
        for (const BadValue& v : bad_values(g.size)) {
            SCOPED_TRACE(::testing::Message() << g.name << " " << v.what);
            Pair p(cctx_, sctx_);
            ASSERT_EQ(SSL_control(p.client(), CTRL_SET_GROUPS_LIST, 0, const_cast<char*>(g.name)), 1);
            p.client_tap = [&](std::string& bytes) {
                std::vector<std::string> recs = records_of(bytes);
                for (std::string& r : recs)
                    edit_message(r, kMtClientHello, [&](std::string& body) { replace_key_share(body, g.id, v.value); });
                bytes = join(recs);
            };
            const std::vector<uint32_t> reasons = server_failure(p);
            EXPECT_EQ(loopback::sent_alert(p.server()), v.alert);
            EXPECT_TRUE(has(reasons, SSL_R_BAD_KEY_SHARE));
        }
    }
}

// The same values as a TLS 1.2 ClientKeyExchange of ECDHE.
TEST_F(Conformance, MalformedClientKeyExchangeRefused) {
    struct Group {
        const char* name;
        size_t size;
    };
    for (const Group& g : {Group{"X25519", 32}, Group{"X448", 56}}) {
        for (const BadValue& v : bad_values(g.size)) {
            SCOPED_TRACE(::testing::Message() << g.name << " " << v.what);
            Pair p(cctx_, sctx_);
            ASSERT_NO_FATAL_FAILURE(versions(p.client(), TLS1_2_VERSION, TLS1_2_VERSION));
            ASSERT_EQ(SSL_control(p.server(), CTRL_SET_GROUPS_LIST, 0, const_cast<char*>(g.name)), 1);
            p.client_tap = [&](std::string& bytes) {
                std::vector<std::string> recs = records_of(bytes);
                for (std::string& r : recs)
                    edit_message(r, kMtClientKeyExchange, [&](std::string& body) {
                        body = std::string(1, static_cast<char>(v.value.size())) + v.value;
                    });
                bytes = join(recs);
            };
            const std::vector<uint32_t> reasons = server_failure(p);
            EXPECT_EQ(loopback::sent_alert(p.server()), v.alert);
            EXPECT_TRUE(has(reasons, SSL_R_BAD_ECPOINT));
        }
    }
}

// ---- the compatibility ChangeCipherSpec ----

// The client's ChangeCipherSpec in the middlebox-compatible TLS 1.3
// handshake, sent with the legacy record versions of old clients.
TEST_F(Conformance, CompatibilityCcsRecordVersionIgnored) {
    for (unsigned version : {0x0300u, 0x0301u, 0x0302u}) {
        SCOPED_TRACE(version);
        Pair p(cctx_, sctx_);
        int seen = 0;
        p.client_tap = [&](std::string& bytes) {
            std::vector<std::string> recs = records_of(bytes);
            for (std::string& r : recs)
                if (r.size() == 6 && r[0] == 20) {
                    put16(r, 1, version);
                    seen++;
                }
            bytes = join(recs);
        };
        ASSERT_EQ(p.handshake(), 1) << p.failure_reason << " " << loopback::take_errors();
        EXPECT_EQ(seen, 1);
        EXPECT_EQ(SSL_get_protocol_version(p.server()), TLS1_3_VERSION);
        EXPECT_TRUE(p.carry(p.client(), p.server(), "ping\n")) << loopback::take_errors();
    }
}

// ---- the negotiated group ----

long negotiated(SSL* s) { return SSL_control(s, CTRL_GET_NEGOTIATED_GROUP, 0, nullptr); }

// A server that allows a single group: both ends report it, at TLS 1.2
// (the group of the ServerKeyExchange) and at TLS 1.3.
TEST_F(Conformance, BothEndsReportTheGroup) {
    struct Case {
        const char* group;
        const char* sn;       // its object's short name
        const char* tlsname;  // its TLS name
        int version;
    };
    const Case cases[] = {
        {"P-384", "secp384r1", "secp384r1", TLS1_2_VERSION},
        {"P-521", "secp521r1", "secp521r1", TLS1_2_VERSION},
        {"X448", "X448", "x448", TLS1_2_VERSION},
        {"X25519", "X25519", "x25519", TLS1_2_VERSION},
        {"P-384", "secp384r1", "secp384r1", TLS1_3_VERSION},
        {"ffdhe2048", "ffdhe2048", "ffdhe2048", TLS1_3_VERSION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.group << " " << std::hex << c.version);
        Pair p(cctx_, sctx_);
        ASSERT_NO_FATAL_FAILURE(versions(p.client(), c.version, c.version));
        ASSERT_EQ(SSL_control(p.server(), CTRL_SET_GROUPS_LIST, 0, const_cast<char*>(c.group)), 1);
        if (c.version == TLS1_3_VERSION) {
            // The client offers the group next to others; its key share goes with the first.
            const std::string offer = std::string("X25519:") + c.group;
            ASSERT_EQ(SSL_control(p.client(), CTRL_SET_GROUPS_LIST, 0, const_cast<char*>(offer.c_str())), 1);
        }
        ASSERT_EQ(p.handshake(), 1) << loopback::take_errors();
        const int want = OBJ_short_name_to_nid(c.sn);
        ASSERT_NE(want, 0) << c.sn;
        EXPECT_EQ(negotiated(p.client()), want);
        EXPECT_EQ(negotiated(p.server()), want);
        EXPECT_STREQ(SSL_group_name_of(p.client(), static_cast<int>(negotiated(p.client()))), c.tlsname);
        EXPECT_TRUE(p.carry(p.client(), p.server(), "ping\n")) << loopback::take_errors();
    }
}

}  // namespace
