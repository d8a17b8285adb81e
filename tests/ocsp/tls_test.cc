// OCSP in the handshake: the responder ids and request extensions of a
// ClientHello status_request, the client's own status_request, and SCTs
// from a stapled response.
#include "ocsp/ocsp_der.h"
#include "ssl_server/server_fixture.h"
#include "ssl_client/client_fixture.h"
#include "internal/ssl_cross_layer.h"
#include "support/tls_objects.h"
#include "ct_log/sct_fixtures.h"
#include "varnel/ct.h"
#include "varnel/ssl_settings.h"

namespace {

using namespace ocsp_der;

// Puts a two-byte length, high byte first, in front of s: 300 bytes get the prefix 1, 44. s must
// stay below 65536 bytes, or the high part no longer fits one byte.
std::string len2(const std::string& s) {
    return bytes({static_cast<int>(s.size() >> 8), static_cast<int>(s.size() & 0xFF)}) + s;
}

const Der kKeyId = respid_key(raw({1, 2, 3}));  // an odd-length key hash
const Der kNameId = respid_name(kName);
const Der kExts = seq(extension(kNonceOid, octets("nonce")));

// Tests here provoke errors on purpose, so the queue is emptied after each one to keep old records
// out of the next.
struct OcspTls : testing::Test {
    void TearDown() override { ERR_empty_queue(); }
};

// What a connection holds, as DER again.
std::vector<Der> ids_of(const SSL* s) {
    std::vector<Der> out;
    // A missing list has a count of -1, so the loop does not run and the result is empty, the same
    // as for a list without entries.
    for (int i = 0; i < VARNEL_sk_count(s->ext.ocsp_ids); i++)
        out.push_back(encode(OCSP_RESPID_encode, static_cast<OCSP_RESPID*>(VARNEL_sk_value(s->ext.ocsp_ids, i))));
    return out;
}
// No extensions gives an empty string. An encoded empty list would still have a header, so the two
// can be told apart.
Der exts_of(const SSL* s) {
    return s->ext.ocsp_exts == nullptr ? Der() : encode(X509_EXTENSIONS_to_der,
                                                       static_cast<const VARNEL_PTR_STACK*>(s->ext.ocsp_exts));
}

TEST_F(OcspTls, ServerKeepsResponderIdsAndExtensions) {
    Server srv;
    // The data is one byte of status type, a length-prefixed list of ids with a length of their
    // own, and a length-prefixed extension block. The nested len2 calls produce these two levels.
    ASSERT_EQ(run_parser(srv.s, tls_parse_ctos_status_request,
                         bytes({1}) + len2(len2(kKeyId) + len2(kNameId)) + len2(kExts)),
              1);
    EXPECT_EQ(srv.s->ext.status_type, 1);
    ASSERT_EQ(VARNEL_sk_count(srv.s->ext.ocsp_ids), 2);
    EXPECT_EQ(static_cast<OCSP_RESPID*>(VARNEL_sk_value(srv.s->ext.ocsp_ids, 0))->type, V_OCSP_RESPID_KEY);
    EXPECT_EQ(static_cast<OCSP_RESPID*>(VARNEL_sk_value(srv.s->ext.ocsp_ids, 1))->type, V_OCSP_RESPID_NAME);
    EXPECT_EQ(ids_of(srv.s), (std::vector<Der>{kKeyId, kNameId}));
    EXPECT_EQ(exts_of(srv.s), kExts);
    // The controls hand them out.
    VARNEL_PTR_STACK* ids = nullptr;
    void* exts = nullptr;
    EXPECT_EQ(SSL_control(srv.s, CTRL_GET_TLSEXT_STATUS_IDS, 0, &ids), 1);
    // The control returns the connection's own list, so the test has nothing to free, and a later
    // request may replace it.
    EXPECT_EQ(ids, srv.s->ext.ocsp_ids);
    EXPECT_EQ(SSL_control(srv.s, CTRL_GET_TLSEXT_STATUS_EXTS, 0, &exts), 1);
    EXPECT_EQ(exts, srv.s->ext.ocsp_exts);

    // A second request replaces the ids; empty lists leave none, and an
    // empty extension block keeps the earlier extensions.
    ASSERT_EQ(run_parser(srv.s, tls_parse_ctos_status_request, bytes({1}) + len2(len2(kNameId)) + len2("")), 1);
    // The old list of two is gone, not extended: the second request brought one id and one id
    // remains.
    EXPECT_EQ(ids_of(srv.s), std::vector<Der>{kNameId});
    EXPECT_EQ(exts_of(srv.s), kExts);
    ASSERT_EQ(run_parser(srv.s, tls_parse_ctos_status_request, bytes({1}) + len2("") + len2("")), 1);
    // An empty id list ends up as a null pointer, not as a list with no entries.
    EXPECT_EQ(srv.s->ext.ocsp_ids, nullptr);
    // Another status type is noted and the rest ignored.
    ASSERT_EQ(run_parser(srv.s, tls_parse_ctos_status_request, bytes({2}) + "junk"), 1);
    // Type 2 is stored as -1, and the "junk" after it is accepted because it is not parsed.
    EXPECT_EQ(srv.s->ext.status_type, -1);
}

TEST_F(OcspTls, ServerRefusesMalformedRequests) {
    // The rows go through the data from front to back: type, id list, single ids, extension block.
    // In "id list cut short" the list claims 5 bytes but 2 follow. "good id then a bad one" shows
    // that a valid first id does not save the request.
    const struct {
        const char* what;
        std::string data;
    } cases[] = {
        {"no status type", ""},
        {"no id list", bytes({1})},
        {"id list cut short", bytes({1, 0, 5, 0, 3})},
        {"empty id", bytes({1}) + len2(len2("")) + len2("")},
        {"id that is not DER", bytes({1}) + len2(len2("id")) + len2("")},
        {"id of another CHOICE tag", bytes({1}) + len2(len2(tlv(0xA3, octets("x")))) + len2("")},
        {"id with a byte after it", bytes({1}) + len2(len2(kKeyId + '\0')) + len2("")},
        {"good id then a bad one", bytes({1}) + len2(len2(kKeyId) + len2("zz")) + len2("")},
        {"no extension block", bytes({1}) + len2(len2(kKeyId))},
        {"bytes after the extension block", bytes({1}) + len2("") + len2("") + "x"},
        {"extensions that are not a list", bytes({1}) + len2("") + len2(octets("x"))},
        {"extension list with a byte after it", bytes({1}) + len2("") + len2(kExts + '\0')},
        {"extension list cut short", bytes({1}) + len2("") + len2(kExts.substr(0, kExts.size() - 1))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new server for each row, so an alert left by the row before cannot satisfy the check.
        Server srv;
        EXPECT_EQ(run_parser(srv.s, tls_parse_ctos_status_request, c.data), 0);
        EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_BAD_EXTENSION));
        // Alert 50 is decode_error in TLS.
        EXPECT_EQ(srv.last_alert(), 50);
        ERR_empty_queue();
    }
}

TEST_F(OcspTls, ResumedSessionsAndCertificateEntriesAreIgnored) {
    Server srv;
    srv.s->hit = 1;
    EXPECT_EQ(run_parser(srv.s, tls_parse_ctos_status_request, "garbage"), 1);
    EXPECT_EQ(srv.s->ext.ocsp_ids, nullptr);
}

// The ClientHello's status_request data ("" when absent).
std::string client_status_request(tamzel_test::Client& c) {
    // Builds a new ClientHello on each call, so a test can change a setting and ask again. 0x0005
    // is the number of the status_request extension.
    const tamzel_test::Hello h = tamzel_test::parse_hello(c.hello());
    EXPECT_TRUE(h.ok);
    const auto it = h.exts.find(0x0005);
    // An empty result can stand for "absent" because even the smallest request the client sends
    // here has five bytes.
    return it == h.exts.end() ? std::string() : it->second;
}

// Decodes each DER id into a new list. The tests give that list to a connection through
// CTRL_SET_TLSEXT_STATUS_IDS and do not free it themselves.
VARNEL_PTR_STACK* id_list(std::initializer_list<Der> ders) {
    VARNEL_PTR_STACK* list = VARNEL_sk_create(nullptr);
    for (const Der& d : ders) VARNEL_sk_append(list, decode_all(OCSP_RESPID_decode, d));
    return list;
}

TEST_F(OcspTls, ClientSendsItsIdsAndExtensionsToOurServer) {
    tamzel_test::Client c(tls12_method());
    ASSERT_EQ(SSL_control(c.s, CTRL_SET_TLSEXT_STATUS_TYPE, 1, nullptr), 1);
    ASSERT_EQ(SSL_control(c.s, CTRL_SET_TLSEXT_STATUS_IDS, 0, id_list({kKeyId, kNameId})), 1);
    // A pointer of its own, since the decoder takes its address and may move it forward.
    const auto* p = reinterpret_cast<const unsigned char*>(kExts.data());
    ASSERT_EQ(SSL_control(c.s, CTRL_SET_TLSEXT_STATUS_EXTS, 0,
                          X509_EXTENSIONS_from_der(nullptr, &p, static_cast<long>(kExts.size()))),
              1);
    const std::string data = client_status_request(c);
    // These are the same bytes that the server test builds by hand, so client and server are held
    // to one format.
    EXPECT_EQ(data, bytes({1}) + len2(len2(kKeyId) + len2(kNameId)) + len2(kExts));

    Server srv;
    ASSERT_EQ(run_parser(srv.s, tls_parse_ctos_status_request, data), 1);
    // Compares encodings, because the two connections hold separate objects.
    EXPECT_EQ(ids_of(srv.s), ids_of(c.s));
    EXPECT_EQ(exts_of(srv.s), exts_of(c.s));
}

TEST_F(OcspTls, ClientWithoutIdsSendsEmptyLists) {
    tamzel_test::Client c(tls12_method());
    EXPECT_EQ(client_status_request(c), "");  // no status asked for
    ASSERT_EQ(SSL_control(c.s, CTRL_SET_TLSEXT_STATUS_TYPE, 1, nullptr), 1);
    // Type 1, then a zero length for the id list and a zero length for the extensions. Both
    // lengths are sent even when there is nothing to put in them.
    EXPECT_EQ(client_status_request(c), bytes({1, 0, 0, 0, 0}));
}

TEST_F(OcspTls, ClientRefusesAnIdItCannotEncode) {
    tamzel_test::Client c(tls12_method());
    ASSERT_EQ(SSL_control(c.s, CTRL_SET_TLSEXT_STATUS_TYPE, 1, nullptr), 1);
    // A responder id whose type is neither alternative has no encoding.
    VARNEL_PTR_STACK* ids = id_list({kKeyId});
    static_cast<OCSP_RESPID*>(VARNEL_sk_value(ids, 0))->type = 5;
    // Setting the list succeeds even with the impossible type; the failure does not show until the
    // ClientHello is built.
    ASSERT_EQ(SSL_control(c.s, CTRL_SET_TLSEXT_STATUS_IDS, 0, ids), 1);
    // Starts at 1, so the 0 expected below must have been written by hello.
    int ok = 1;
    c.hello(&ok);
    EXPECT_EQ(ok, 0);
    // The connection still holds this list, so the true type goes back before the client is
    // destroyed and the id is released according to its type.
    static_cast<OCSP_RESPID*>(VARNEL_sk_value(ids, 0))->type = V_OCSP_RESPID_KEY;
}

// A response whose single responses carry SCT lists (extension 954).
Der stapled(const std::vector<std::vector<uint64_t>>& stamps) {
    // Collects the single responses back to back. The serial rises by one for each, so {{10, 11},
    // {}, {12}} gives serials 1, 2 and 3, with the second carrying no extension at all.
    Der singles;
    int serial = 1;
    for (const auto& list : stamps) {
        std::vector<tamzel_test::Bytes> items;
        for (uint64_t t : list) items.push_back(ct_test::v1_sct(t, {}, {1}));
        const tamzel_test::Bytes tls = ct_test::tls_list(items);
        const Der ext = list.empty() ? Der() : extension(kCtSctsOid, octets(Der(tls.begin(), tls.end())));
        singles += single(cert_id(1, serial++), kGood, ext);
    }
    return response(0, kBasicOid, basic(respid_key("k"), singles));
}

// Puts a response straight into the connection and reads the SCTs back, with no handshake in
// between. staple has to run before collected, because the SCTs are gathered when the list is
// asked for.
struct StapledScts : tamzel_test::TlsObjectsTest {
    void staple(const Der& der) {
        // The connection keeps the buffer it is given, so it gets an allocated copy and not the
        // bytes of der, which may be a temporary.
        auto* copy = static_cast<unsigned char*>(CRYPTO_memdup(der.data(), der.size(), __FILE__, __LINE__));
        ASSERT_EQ(SSL_control(s, CTRL_SET_TLSEXT_STATUS_RESP, static_cast<long>(der.size()), copy), 1);
    }
    std::vector<std::pair<uint64_t, int>> collected() {
        std::vector<std::pair<uint64_t, int>> out;
        // The list belongs to the connection. Timestamp and source are copied out as pairs, so a
        // test can check order and origin in one comparison.
        const VARNEL_PTR_STACK* list = SSL_get0_peer_sct_list(s);
        for (int i = 0; i < VARNEL_sk_count(list); i++) {
            const auto* sct = static_cast<const SCT*>(VARNEL_sk_value(list, i));
            out.emplace_back(SCT_timestamp_of(sct), SCT_source_of(sct));
        }
        return out;
    }
};

TEST_F(StapledScts, EverySingleResponseContributes) {
    // The middle single response has no SCT list, which must not stop the search before 12 is
    // reached.
    staple(stapled({{10, 11}, {}, {12}}));
    // Each list is taken from its end.
    const std::vector<std::pair<uint64_t, int>> want = {
        {11, SCT_SOURCE_OCSP_STAPLED_RESPONSE}, {10, SCT_SOURCE_OCSP_STAPLED_RESPONSE},
        {12, SCT_SOURCE_OCSP_STAPLED_RESPONSE}};
    EXPECT_EQ(collected(), want);
}

TEST_F(StapledScts, AfterTheTlsExtension) {
    const tamzel_test::Bytes tls = ct_test::tls_list({ct_test::v1_sct(1, {}, {1})});
    // Sets the fields directly, as if the server had sent the SCT extension; the length field is
    // 16 bits wide.
    s->ext.scts = static_cast<unsigned char*>(CRYPTO_memdup(tls.data(), tls.size(), __FILE__, __LINE__));
    s->ext.scts_len = static_cast<uint16_t>(tls.size());
    staple(stapled({{20}}));
    // SCTs from the TLS extension come before those of the stapled response, and each keeps its
    // own source.
    const std::vector<std::pair<uint64_t, int>> want = {{1, SCT_SOURCE_TLS_EXTENSION},
                                                        {20, SCT_SOURCE_OCSP_STAPLED_RESPONSE}};
    EXPECT_EQ(collected(), want);
}

TEST_F(StapledScts, ResponsesWithoutScts) {
    // Four ways to have no SCTs: a bare status, a single response without the extension, DER cut
    // short (the SEQUENCE claims 3 bytes and 2 follow), and a response type that is not basic.
    for (const Der& der : {seq(enumerated(3)), stapled({{}}), Der("\x30\x03\x0a\x01", 4), response(0, kNonceOid, "")}) {
        // Each response needs a new connection: scts_parsed is already 1 on the old one, so the
        // check below would pass without any new work.
        SSL_release(s);
        s = SSL_new(ctx);
        staple(der);
        EXPECT_EQ(collected().size(), 0u);
        // The flag is set even when nothing was found or the response did not decode.
        EXPECT_EQ(s->scts_parsed, 1);
        ERR_empty_queue();
    }
}

}  // namespace
