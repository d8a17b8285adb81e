// The extension framework: collecting a received block, context and
// solicitation checks, writing blocks, relevance, and the finish work.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ssl_statem/statem_fixture.h"

namespace {

// Builds extension blocks byte by byte, has them collected into an array with one slot per
// built-in extension, and checks the slots, return values, queued errors and alert bytes. Most
// tests set role, version and flags straight on a connection and call collect; those about the
// closing checks then pass the same array to finish, or call one table row's final step directly.
// The slots point into the block string, so that string has to live until the last parse. The
// sending direction goes through written_block, which returns the raw bytes. The error queue
// outlives a connection, so it is emptied after each test.
std::string ext(unsigned int type, const std::string& body) {
    std::string e;
    // Type and body length go out as two bytes each, high byte first: ext(0x0010, "h2") gives 00
    // 10 00 02 68 32. A body must stay below 65536 bytes, or its length loses the upper bits.
    e += static_cast<char>(type >> 8);
    e += static_cast<char>(type);
    e += static_cast<char>(body.size() >> 8);
    e += static_cast<char>(body.size());
    return e + body;
}

// Owns the collected array, so an ASSERT that leaves a test early still frees it. A copy would
// free the array a second time, which is why collect fills it through a pointer.
struct Collected {
    int ok = 0;
    TLS_RAW_EXTENSION* raw = nullptr;
    size_t n = 0;
    ~Collected() { VARL_free(raw); }
};

// The cursor may die with this call, but the slots keep pointing into block. A caller that reads
// or parses a slot later has to hold the string in a variable of its own. Passing init as 1 also
// runs the extensions' start functions, which reset or carry over state from an earlier handshake.
void collect(SSL* s, const std::string& block, unsigned int context, Collected* out, int init = 0) {
    TLS_READ_CURSOR cur;
    rpacket_init(&cur, reinterpret_cast<const unsigned char*>(block.data()), block.size());
    out->ok = tls_collect_extensions(s, &cur, context, &out->raw, &out->n, init);
}

// Slot positions in the extension table, not wire types: key_share travels as 0x0033 but sits in
// slot 19.
constexpr size_t kServerName = 1, kAlpn = 9, kSupportedGroups = 5, kKeyShare = 19;

struct Extensions : ::testing::Test {
    void TearDown() override { ERR_empty_queue(); }
};

// The types are looked up one by one: 0x0000 and 0x000A have slots, 0x7777 has none and is passed
// over without an error.
TEST_F(Extensions, UnknownTypesAreSkippedAndNotCounted) {
    Conn c;
    c.s->server = 1;
    Collected r;
    const std::string block = ext(0x0000, "sni") + ext(0x7777, "unknown") + ext(0x000A, "grp");
    collect(c.s, block, EXTCTX_CLIENT_HELLO, &r);
    ASSERT_EQ(r.ok, 1);
    // The count is the size of the table, not the number received. Absent extensions have a slot
    // too, with present unset, so any slot can be indexed without a search.
    EXPECT_EQ(r.n, TLSEXT_IDX_NUM_BUILTINS);
    EXPECT_TRUE(r.raw[kServerName].present);
    EXPECT_EQ(r.raw[kServerName].received_order, 0u);
    EXPECT_TRUE(r.raw[kSupportedGroups].present);
    // supported_groups is third on the wire but gets order 1, because the unknown extension
    // between the two takes no number.
    EXPECT_EQ(r.raw[kSupportedGroups].received_order, 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rpacket_data(&r.raw[kSupportedGroups].data)),
                          rpacket_remaining(&r.raw[kSupportedGroups].data)),
              "grp");
    EXPECT_FALSE(r.raw[kAlpn].present);
}

// A failed collection has to do three things together: hand back no array, record a reason and
// send one fatal alert.
TEST_F(Extensions, ReceivedBlockFailures) {
    struct Case {
        const char* name;
        bool server;
        bool dtls;
        unsigned int context;
        std::string block;
        // Last byte of the expected alert: 50 for a block that can't be split up, 47 for an
        // extension that is repeated, misplaced or in the wrong message, 110 for an answer nobody
        // asked for.
        int alert;
        int reason;
    };
    // In "body past the end" the seven bytes of ext(0x0000, "abc") are cut to six, so the length
    // says 3 while two body bytes remain. The lone zero byte of "truncated type" needs the
    // explicit count, since a plain literal would end there and give an empty, valid block.
    const Case cases[] = {
        {"truncated type", true, false, EXTCTX_CLIENT_HELLO, std::string("\x00", 1), 50, SSL_R_BAD_EXTENSION},
        {"body past the end", true, false, EXTCTX_CLIENT_HELLO, ext(0x0000, "abc").substr(0, 6), 50,
         SSL_R_BAD_EXTENSION},
        {"two server_name", true, false, EXTCTX_CLIENT_HELLO, ext(0x0000, "a") + ext(0x0000, "b"), 47,
         SSL_R_BAD_EXTENSION},
        {"pre_shared_key before padding", true, false, EXTCTX_CLIENT_HELLO, ext(0x0029, "k") + ext(0x0015, ""),
         47, SSL_R_BAD_EXTENSION},
        {"use_srtp over TLS", true, false, EXTCTX_CLIENT_HELLO, ext(0x000E, "p"), 47, SSL_R_BAD_EXTENSION},
        {"key_share in EncryptedExtensions", false, false, EXTCTX_TLS1_3_ENCRYPTED_EXTENSIONS, ext(0x0033, "k"),
         47, SSL_R_BAD_EXTENSION},
        {"ALPN not offered", false, false, EXTCTX_TLS1_2_SERVER_HELLO, ext(0x0010, "h2"), 110,
         SSL_R_UNSOLICITED_EXTENSION},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Conn c(k.dtls ? DTLS_any_version_method() : tls12_method());
        c.s->server = k.server ? 1 : 0;
        Collected r;
        collect(c.s, k.block, k.context, &r);
        EXPECT_EQ(r.ok, 0);
        EXPECT_EQ(r.raw, nullptr);
        EXPECT_EQ(newest_reason(), static_cast<uint32_t>(k.reason));
        // Compares everything that was sent, so a second alert or a stray byte would fail as well.
        EXPECT_EQ(c.drain(), fatal_alert(TLS1_2_VERSION, k.alert));
        // Most cases expect the same reason, so a record left here could make the next case pass
        // by accident.
        ERR_empty_queue();
    }
}

// In a ClientHello pre_shared_key has to come last, because its binders cover the bytes before
// them. Alone or behind padding it is in place; the reverse order is one of the failing cases
// above.
TEST_F(Extensions, PreSharedKeyAloneOrLastIsAccepted) {
    // The braced list lives as long as the loop, so the slots may point into block for the whole
    // body.
    for (const std::string& block : {ext(0x0029, "k"), ext(0x0015, "") + ext(0x0029, "k")}) {
        Conn c;
        c.s->server = 1;
        Collected r;
        collect(c.s, block, EXTCTX_CLIENT_HELLO, &r);
        EXPECT_EQ(r.ok, 1);
        EXPECT_TRUE(r.raw[TLSEXT_IDX_psk].present);
    }
}

TEST_F(Extensions, AnswersNeedARequest) {
    // Sent ALPN: an answer is fine. renegotiation_info, cookie and SCT never
    // count as unsolicited.
    Conn c;
    c.s->server = 0;
    // This flag is the record that the client asked. Without it the same ALPN answer ends in alert
    // 110, as in the failure table.
    c.s->ext.extflags[kAlpn] = EXTFLAG_SENT;
    Collected r;
    // Collecting checks framing and context, not bodies: "h2" without its list lengths would be no
    // valid ALPN body, yet it passes here.
    collect(c.s, ext(0x0010, "h2") + ext(0xFF01, std::string(1, '\0')) + ext(0x0012, ""),
            EXTCTX_TLS1_2_SERVER_HELLO, &r);
    EXPECT_EQ(r.ok, 1);
    Conn d(tls13_method());
    d.s->server = 0;
    Collected h;
    // A client sends a cookie only after it was given one, so in a retry request the extension
    // arrives with no sent flag set.
    collect(d.s, ext(0x002C, "cookie"), EXTCTX_TLS1_3_HELLO_RETRY_REQUEST, &h);
    EXPECT_EQ(h.ok, 1);
}

// Differs from use_srtp over TLS, which already fails the collection: here the extension is stored
// as present and dropped at the parsing step.
TEST_F(Extensions, TlsOnlyExtensionOverDtlsIsIgnored) {
    // supported_versions is no error over DTLS, but never parsed there.
    Conn c(DTLS_any_version_method());
    c.s->server = 1;
    Collected r;
    collect(c.s, ext(0x002B, "\x02\x03\x04"), EXTCTX_CLIENT_HELLO, &r);
    ASSERT_EQ(r.ok, 1);
    EXPECT_TRUE(r.raw[TLSEXT_IDX_supported_versions].present);
    EXPECT_EQ(tls_extension_relevant(c.s, tls_extension_row(TLSEXT_IDX_supported_versions)->context,
                                     EXTCTX_CLIENT_HELLO),
              0);
    // Returns 1 because an irrelevant extension is skipped, not refused. The block was a temporary
    // that is gone by now, so the call also depends on the body not being read.
    EXPECT_EQ(tls_parse_one_extension(c.s, TLSEXT_IDX_supported_versions, EXTCTX_CLIENT_HELLO, r.raw, nullptr, 0), 1);
    // The slot counts as dealt with even though its parser did not run.
    EXPECT_EQ(r.raw[TLSEXT_IDX_supported_versions].parsed, 1);
}

TEST_F(Extensions, CheckContextsOfAnArray) {
    Conn c;
    c.s->server = 1;
    Collected r;
    collect(c.s, ext(0x0000, "sni"), EXTCTX_CLIENT_HELLO, &r);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(tls_check_extension_contexts(c.s, EXTCTX_CLIENT_HELLO, r.raw), 1);
    // The same array fails for another message: server_name may appear in a ClientHello but not in
    // a TLS 1.3 Certificate.
    EXPECT_EQ(tls_check_extension_contexts(c.s, EXTCTX_TLS1_3_CERTIFICATE, r.raw), 0);
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);  // no record: the caller reports
}

TEST_F(Extensions, DebugCallbackSeesEachRecognisedExtension) {
    struct Seen {
        std::vector<int> types;
    } seen;
    Conn c;
    c.s->server = 1;
    c.s->ext.debug_arg = &seen;
    // The plus sign turns the lambda into a plain function pointer, which the cast needs. That
    // works only without captures, so the results travel through debug_arg. The signature has to
    // match the one the library calls with, as the void pointer hides any difference from the
    // compiler.
    c.s->ext.debug_cb = reinterpret_cast<void*>(+[](SSL*, int client, int type, const unsigned char*, int, void* arg) {
        // The flag tells whether the peer's message came from a server; this side is the server,
        // so it is 0.
        EXPECT_EQ(client, 0);
        static_cast<Seen*>(arg)->types.push_back(type);
    });
    Collected r;
    collect(c.s, ext(0x0033, "k") + ext(0x9999, "") + ext(0x000A, "g"), EXTCTX_CLIENT_HELLO, &r);
    ASSERT_EQ(r.ok, 1);
    // Reported in wire order, not table order: key_share (slot 19) comes before supported_groups
    // (slot 5), and 0x9999 is left out.
    EXPECT_EQ(seen.types, (std::vector<int>{0x33, 0x0A}));
    EXPECT_EQ(r.raw[kKeyShare].received_order, 0u);
    EXPECT_EQ(r.raw[kSupportedGroups].received_order, 1u);
}

TEST_F(Extensions, StartFunctionsRunOnTheFirstCollection) {
    Conn c;
    c.s->server = 1;
    // Comes from the library's allocator because the start function releases it. The four bytes
    // are never set; only the pointer matters here.
    c.s->ext.hostname = static_cast<char*>(VARL_malloc(4));
    c.s->servername_done = 1;
    c.s->ext.use_etm = 1;
    Collected r;
    // The block is empty, so the resets below come from the start functions alone. They run for
    // extensions that were not received too, which keeps one handshake's values out of the next.
    collect(c.s, "", EXTCTX_CLIENT_HELLO, &r, 1);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(c.s->ext.hostname, nullptr);
    EXPECT_EQ(c.s->servername_done, 0);
    EXPECT_EQ(c.s->ext.use_etm, 0);
}

// An empty result can mean "nothing written" or "failed", so callers have to look at ok as well.
std::string written_block(SSL* s, unsigned int context, int* ok) {
    BUF_MEM* buf = BUF_MEM_new();
    WPACKET pkt;
    // Has to be EXPECT: an ASSERT returns without a value, which a function returning a string
    // can't do.
    EXPECT_EQ(WPACKET_init_grow(&pkt, buf), 1);
    *ok = tls_construct_extensions(s, &pkt, context, nullptr, 0);
    std::string out;
    size_t n = 0;
    // The length is right only once the packet is completed. On any failure the writer is released
    // instead, so that packets still open inside it are freed.
    if (*ok && WPACKET_complete(&pkt) && WPACKET_bytes_written(&pkt, &n))
        out.assign(buf->data, n);
    else
        WPACKET_release(&pkt);
    // The writer only borrows the buffer, so it is freed here, after out has taken its copy of the
    // bytes.
    BUF_MEM_destroy(buf);
    return out;
}

TEST_F(Extensions, EmptyBlocks) {
    // A hello with nothing to write has no length field; other messages
    // write 00 00.
    Conn c;
    c.s->server = 1;
    int ok = 0;
    EXPECT_EQ(written_block(c.s, EXTCTX_TLS1_2_SERVER_HELLO, &ok), "");
    EXPECT_EQ(ok, 1);
    Conn d(tls13_method());
    d.s->server = 1;
    EXPECT_EQ(written_block(d.s, EXTCTX_TLS1_3_ENCRYPTED_EXTENSIONS, &ok), std::string(2, '\0'));
    EXPECT_EQ(ok, 1);
}

// The same client state is written twice, and only the enabled versions differ. With TLS 1.2 alone
// the names must stay out of the hello even though they are configured.
TEST_F(Extensions, CertificateAuthoritiesIsWrittenOnlyWithTls13) {
    for (const SSL_PROTOCOL_TABLE* m : {TLS_any_version_method(), tls12_method()}) {
        Conn c(m);
        c.s->server = 0;
        // A name without entries encodes as an empty sequence, the two bytes 30 00, which keeps
        // the expected extension short.
        X509_NAME* n = X509_NAME_create();
        c.s->ca_names = VARNEL_sk_create(nullptr);
        VARNEL_sk_append(c.s->ca_names, n);
        // The key_share constructor reuses a share held while a
        // HelloRetryRequest is answered.
        EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_create_for_name(c.ctx->libctx, "X25519", nullptr);
        ASSERT_EQ(EVP_PKEY_keygen_start(kctx), 1);
        ASSERT_EQ(EVP_PKEY_keygen(kctx, &c.s->s3.tmp_pkey), 1);
        EVP_PKEY_CTX_release(kctx);
        // The group has to match the key made above: 0x001D is the code point of X25519.
        c.s->s3.group_id = 0x001D;
        c.s->hello_retry_request = HRR_PENDING;
        int ok = 0;
        const std::string block = written_block(c.s, EXTCTX_CLIENT_HELLO, &ok);
        EXPECT_EQ(ok, 1);
        // 00 2F, length, list length, entry length, an empty name (30 00).
        const std::string ca("\x00\x2f\x00\x06\x00\x04\x00\x02\x30\x00", 10);
        // The hello carries other extensions too, so the bytes are searched for instead of
        // comparing the whole block.
        if (m == tls12_method()) {
            EXPECT_EQ(block.find(ca), std::string::npos);
            // The sent flag has to agree with the bytes, since it later decides whether an answer
            // was asked for.
            EXPECT_EQ(c.s->ext.extflags[23], 0);
        } else {
            EXPECT_NE(block.find(ca), std::string::npos);
            EXPECT_EQ(c.s->ext.extflags[23], EXTFLAG_SENT);
        }
    }
}

TEST_F(Extensions, NoProtocolsLeftFailsTheClientHello) {
    Conn c(TLS_any_version_method());
    c.s->server = 0;
    c.s->options |= SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1 | SSL_OP_NO_TLSv1_2 | SSL_OP_NO_TLSv1_3;
    // Starts at 1, so the 0 expected below can only come from the call.
    int ok = 1;
    written_block(c.s, EXTCTX_CLIENT_HELLO, &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_NO_PROTOCOLS_AVAILABLE));
}

// Relevance weighs an extension's contexts against the message, the role and the protocol. Rows
// two and three differ only in the role: the same mask in a ClientHello is relevant for a client
// (1) and not for a TLS 1.2 server (0).
TEST_F(Extensions, Relevance) {
    struct Case {
        const SSL_PROTOCOL_TABLE* (*method)(void);
        bool server;
        unsigned int extctx;
        unsigned int msgctx;
        int relevant;
    };
    const Case cases[] = {
        // TLS 1.3-only extensions stay relevant in a client's ClientHello.
        {TLS_any_version_method, false, 0x0A0, EXTCTX_CLIENT_HELLO, 1},
        {tls12_method, false, 0x0A0, EXTCTX_CLIENT_HELLO, 1},
        {tls12_method, true, 0x0A0, EXTCTX_CLIENT_HELLO, 0},
        {tls12_method, false, 0x0A0, EXTCTX_TLS1_2_SERVER_HELLO, 0},
        {tls13_method, false, 0x190, EXTCTX_TLS1_3_ENCRYPTED_EXTENSIONS, 0},
        {tls12_method, false, 0x190, EXTCTX_TLS1_3_HELLO_RETRY_REQUEST, 0},
        {tls13_method, true, 0x0A0, EXTCTX_CLIENT_HELLO, 1},
        {DTLS_any_version_method, false, 0xA84, EXTCTX_CLIENT_HELLO, 0},
    };
    for (const Case& k : cases) {
        Conn c(k.method());
        c.s->server = k.server ? 1 : 0;
        // The cases have no names, so a failure prints the mask in hex to tell them apart.
        EXPECT_EQ(tls_extension_relevant(c.s, k.extctx, k.msgctx), k.relevant) << std::hex << k.extctx;
    }
    Conn c;
    // Not wanted in a ClientHello when TLS 1.3 is not enabled.
    c.s->server = 0;
    // The last argument is the highest enabled version. Raising it from TLS 1.2 to TLS 1.3 turns
    // the answer for one mask from 0 to 1, while a message outside the mask stays at 0 even then.
    EXPECT_EQ(tls_extension_wanted(c.s, 0x0A0, EXTCTX_CLIENT_HELLO, TLS1_2_VERSION), 0);
    EXPECT_EQ(tls_extension_wanted(c.s, 0x0A0, EXTCTX_CLIENT_HELLO, TLS1_3_VERSION), 1);
    EXPECT_EQ(tls_extension_wanted(c.s, 0x0A0, EXTCTX_TLS1_3_CERTIFICATE, TLS1_3_VERSION), 0);
}

TEST_F(Extensions, TableTypes) {
    EXPECT_EQ(tls_extension_type_at(0), 0xFF01u);
    EXPECT_EQ(tls_extension_type_at(17), 0x002Bu);
    EXPECT_EQ(tls_extension_type_at(25), 0x0029u);
    // Wire types have two bytes, so 0x10001 can't be received: this slot is reached by its index,
    // never by a lookup of a peer's type.
    EXPECT_EQ(tls_extension_type_at(26), 0x10001u);
}

// Parses the slots and, because the last argument is 1, then runs the finishing steps. These also
// run for absent extensions, which is how a missing one can fail a handshake. No certificate is
// involved, hence the null pointer and the 0.
int finish(SSL* s, unsigned int context, TLS_RAW_EXTENSION* raw) {
    return tls_parse_extension_set(s, context, raw, nullptr, 0, 1);
}

// The empty block collects without trouble; it is the finishing step that objects to the absent
// renegotiation_info.
TEST_F(Extensions, RenegotiationInfoRequiredByAClient) {
    Conn c;
    c.s->server = 0;
    Collected r;
    collect(c.s, "", EXTCTX_TLS1_2_SERVER_HELLO, &r);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(finish(c.s, EXTCTX_TLS1_2_SERVER_HELLO, r.raw), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_UNSAFE_LEGACY_RENEGOTIATION_DISABLED));
    EXPECT_EQ(c.drain(), fatal_alert(TLS1_2_VERSION, 40));

    Conn d;
    d.s->server = 0;
    d.s->options |= 0x4;  // unsafe legacy server connect
    Collected q;
    collect(d.s, "", EXTCTX_TLS1_2_SERVER_HELLO, &q);
    // The input is the same as for the first connection; the option bit alone turns the refusal
    // into success.
    EXPECT_EQ(finish(d.s, EXTCTX_TLS1_2_SERVER_HELLO, q.raw), 1);
}

// Once a connection has used extended master secret, a renegotiation may not drop it.
TEST_F(Extensions, ExtendedMasterSecretMustStay) {
    Conn c;
    c.s->server = 1;
    c.s->s3.flags |= 0x200;  // received in the first handshake
    Collected r;
    const std::string block = ext(0xFF01, std::string(1, '\0'));  // parsed later: must outlive the collection
    // Collecting with init 1 runs the start function, which sees the 0x200 flag of the earlier
    // handshake and sets the 0x1000 requirement. The block lacks the extension, so finish has to
    // fail.
    collect(c.s, block, EXTCTX_CLIENT_HELLO, &r, 1);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(c.s->s3.flags & 0x1000u, 0x1000u);  // now required
    EXPECT_EQ(finish(c.s, EXTCTX_CLIENT_HELLO, r.raw), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_INCONSISTENT_EXTMS));
}

// TLS 1.3 makes signature_algorithms mandatory in a CertificateRequest. The empty block is well
// formed, so the error appears at the finishing step and not while collecting.
TEST_F(Extensions, Tls13NeedsSignatureAlgorithms) {
    Conn c(tls13_method());
    c.s->server = 0;
    Collected r;
    collect(c.s, "", EXTCTX_TLS1_3_CERTIFICATE_REQUEST, &r);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(finish(c.s, EXTCTX_TLS1_3_CERTIFICATE_REQUEST, r.raw), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_MISSING_SIGALGS_EXTENSION));
}

// Gives the context the group entries its providers would announce.
void give_groups(SSL_CTX* ctx, std::initializer_list<uint16_t> ids) {
    // Zeroed, so the fields not set below start out as zero or null. The list is handed to the
    // context and not freed here.
    auto* list = static_cast<tls_group_entry_st*>(VARL_zalloc(ids.size() * sizeof(tls_group_entry_st)));
    size_t i = 0;
    for (uint16_t id : ids) {
        list[i].group_id = id;
        list[i].secbits = 128;
        i++;
    }
    ctx->group_list = list;
    ctx->group_list_len = ctx->group_list_max_len = ids.size();
}

// The server prefers 001D, 0017, 0018 and the client names 0018, 0017. Walking the server's own
// order, 001D is not shared and 0017 is the first that is, so 0017 is requested; the client's
// order would have given 0018.
TEST_F(Extensions, ServerAsksForAKeyShareOfItsPreferredCommonGroup) {
    Conn c(tls13_method());
    give_groups(c.ctx, {0x001D, 0x0017, 0x0018});
    c.s->server = 1;
    c.s->version = TLS1_3_VERSION;
    static const uint16_t own[] = {0x001D, 0x0017, 0x0018};
    // Heap copies, because the connection takes over both lists; the static arrays themselves must
    // not be handed to it.
    c.s->ext.supportedgroups = static_cast<uint16_t*>(VARL_malloc(sizeof own));
    std::memcpy(c.s->ext.supportedgroups, own, sizeof own);
    c.s->ext.supportedgroups_len = 3;
    static const uint16_t peer[] = {0x0018, 0x0017};
    c.s->ext.peer_supportedgroups = static_cast<uint16_t*>(VARL_malloc(sizeof peer));
    std::memcpy(c.s->ext.peer_supportedgroups, peer, sizeof peer);
    c.s->ext.peer_supportedgroups_len = 2;
    // The client sent key_share (no usable share) and signature_algorithms.
    const std::string shares = ext(0x0033, std::string("\x00\x00", 2)) + ext(0x000D, std::string("\x00\x02\x04\x03", 4));
    Collected r;
    collect(c.s, shares, EXTCTX_CLIENT_HELLO, &r);
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(finish(c.s, EXTCTX_CLIENT_HELLO, r.raw), 1);
    // Asking for another hello is a success for finish; the pending state, together with group_id,
    // tells what to request.
    EXPECT_EQ(c.s->hello_retry_request, HRR_PENDING);
    EXPECT_EQ(c.s->s3.group_id, 0x0017);

    // Without a common group: no suitable key share.
    Conn d(tls13_method());
    d.s->server = 1;
    d.s->version = TLS1_3_VERSION;
    static const uint16_t peer_only[] = {0x7777};
    d.s->ext.peer_supportedgroups = static_cast<uint16_t*>(VARL_malloc(sizeof peer_only));
    std::memcpy(d.s->ext.peer_supportedgroups, peer_only, sizeof peer_only);
    d.s->ext.peer_supportedgroups_len = 1;
    Collected q;
    collect(d.s, shares, EXTCTX_CLIENT_HELLO, &q);
    EXPECT_EQ(finish(d.s, EXTCTX_CLIENT_HELLO, q.raw), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_NO_SUITABLE_KEY_SHARE));
    const std::string w = d.drain();
    // Guards the call to back(), which is undefined on an empty string. Only the last byte, the
    // alert description, is compared here.
    ASSERT_GE(w.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(w.back()), 40);
}

}  // namespace

namespace {

// The first two fields script the callback, and calls reports back how often it ran. Both
// directions go through servername_arg.
struct NameCallback {
    int result;
    int alert;
    int calls = 0;
};

// Sets the alert whatever the result, so the cases with results 0 and 3 also show that it is then
// ignored.
int name_cb(SSL*, int* al, void* arg) {
    auto* n = static_cast<NameCallback*>(arg);
    n->calls++;
    *al = n->alert;
    return n->result;
}

TEST_F(Extensions, ServerNameCallbackResults) {
    struct Case {
        const char* name;
        // What the callback returns: 0 takes the name, 1 asks for a warning alert, 2 for a fatal
        // one, and 3 declines silently.
        int result;
        int ok;
        std::string wire;  // what the connection sends
    };
    const Case cases[] = {
        {"acknowledged", 0, 1, ""},
        {"fatal", 2, 0, fatal_alert(TLS1_2_VERSION, 112)},
        {"warning", 1, 1, record(21, TLS1_2_VERSION, std::string("\x01\x70", 2))},
        {"not acknowledged", 3, 1, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Conn c;
        c.s->server = 1;
        // Set by hand, so that the clearing checked at the end can be seen. The block itself has
        // no server_name, yet the callback has to run once.
        c.s->servername_done = 1;
        NameCallback cb{k.result, 112};
        c.ctx->ext.servername_cb = reinterpret_cast<void*>(name_cb);
        c.ctx->ext.servername_arg = &cb;
        Collected r;
        const std::string block = ext(0xFF01, std::string(1, '\0'));
        collect(c.s, block, EXTCTX_CLIENT_HELLO, &r);
        ASSERT_EQ(r.ok, 1);
        EXPECT_EQ(finish(c.s, EXTCTX_CLIENT_HELLO, r.raw), k.ok);
        EXPECT_EQ(cb.calls, 1);
        if (!k.ok) {
            EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_CALLBACK_FAILED));
        }
        // A fatal alert is written at once, but a warning only waits in the connection. Without
        // the flush, drain would return nothing in the warning case.
        if (c.s->s3.alert_dispatch) ssl3_flush_alert(c.s);  // a queued warning
        EXPECT_EQ(c.drain(), k.wire);
        EXPECT_EQ(c.s->servername_done, k.result == 1 || k.result == 3 ? 0 : 1);  // cleared when not taken
        ERR_empty_queue();
    }
}

// Elliptic-curve suites need the uncompressed format, value 0, in the peer's list. The last two
// cases send the same list, 01, and differ in the key exchange: it is fatal with ECDHE and of no
// interest with RSA.
TEST_F(Extensions, PointFormatsMustIncludeUncompressedForEcSuites) {
    struct Case {
        const char* name;
        std::string peer;
        uint32_t kx;
        int ok;
    };
    const Case cases[] = {
        {"uncompressed offered", std::string("\x01\x00", 2), SSL_kECDHE, 1},
        {"compressed only", "\x01", SSL_kECDHE, 0},
        {"compressed only, RSA key exchange", "\x01", SSL_kRSA, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Conn c;
        c.s->server = 0;
        c.s->options |= 0x4;  // no renegotiation_info needed here
        SSL_CIPHER suite{};
        suite.kx_mask = k.kx;
        suite.auth_mask = SSL_aRSA;
        c.s->s3.new_cipher = &suite;
        static const unsigned char own[] = {0};
        c.s->ext.ecpointformats = static_cast<unsigned char*>(VARL_malloc(1));
        std::memcpy(c.s->ext.ecpointformats, own, 1);
        c.s->ext.ecpointformats_len = 1;
        // The peer's list is put in place directly, as if it had been parsed. The collected block
        // is empty, so only the finishing step is tested.
        c.s->ext.peer_ecpointformats = static_cast<unsigned char*>(VARL_malloc(k.peer.size()));
        std::memcpy(c.s->ext.peer_ecpointformats, k.peer.data(), k.peer.size());
        c.s->ext.peer_ecpointformats_len = k.peer.size();
        Collected r;
        collect(c.s, "", EXTCTX_TLS1_2_SERVER_HELLO, &r);
        ASSERT_EQ(r.ok, 1);
        EXPECT_EQ(finish(c.s, EXTCTX_TLS1_2_SERVER_HELLO, r.raw), k.ok);
        if (!k.ok) {
            EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_TLS_INVALID_ECPOINTFORMAT_LIST));
        }
        // The suite is a local declared after the connection and so destroyed before it; the
        // pointer must not outlast it.
        c.s->s3.new_cipher = nullptr;
        ERR_empty_queue();
    }
}

TEST_F(Extensions, PreSharedKeyNeedsKeyExchangeModes) {
    for (bool modes : {false, true}) {
        SCOPED_TRACE(modes);
        Conn c(tls13_method());
        c.s->server = 1;
        c.s->version = TLS1_3_VERSION;
        give_groups(c.ctx, {0x001D});
        tls_hello_info_st hello{};
        c.s->clienthello = &hello;
        Collected r;
        // A usable peer share is taken as given: only the PSK rule is tested.
        const std::string block = ext(0x000D, std::string("\x00\x02\x04\x03", 4)) +
                                  (modes ? ext(0x002D, "\x01\x01") : "") + ext(0x0029, std::string("\x00\x00", 2));
        collect(c.s, block, EXTCTX_CLIENT_HELLO, &r);
        ASSERT_EQ(r.ok, 1);
        // Links the hello to the collected array, so code that looks for another extension through
        // clienthello sees the same slots.
        hello.pre_proc_exts = r.raw;
        c.s->hit = 1;  // resuming with psk_ke: no share needed
        c.s->ext.psk_kex_mode = 1;
        const int ok = finish(c.s, EXTCTX_CLIENT_HELLO, r.raw);
        EXPECT_EQ(ok, modes ? 1 : 0);
        if (!modes) {
            EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_MISSING_PSK_KEX_MODES_EXTENSION));
        }
        // The hello is on the stack and the array belongs to r. Both go away before the
        // connection, which must not try to release them.
        c.s->clienthello = nullptr;
        ERR_empty_queue();
    }
}

TEST_F(Extensions, ClientRefusesEarlyDataItDidNotOffer) {
    Conn c(tls13_method());
    c.s->server = 0;
    // Marks early_data as asked for, so the collection accepts it. The refusal then has to come
    // from early_data_ok being 0, not from the check for unsolicited extensions.
    c.s->ext.extflags[22] = EXTFLAG_SENT;
    Collected r;
    const std::string block = ext(0x002A, "");
    collect(c.s, block, EXTCTX_TLS1_3_ENCRYPTED_EXTENSIONS, &r);
    ASSERT_EQ(r.ok, 1);
    c.s->ext.early_data_ok = 0;
    // The client's parser refuses it before the finishing step runs.
    EXPECT_EQ(finish(c.s, EXTCTX_TLS1_3_ENCRYPTED_EXTENSIONS, r.raw), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_BAD_EXTENSION));
}

}  // namespace

namespace {

// Reports success without changing any keys: accepting early data switches the read side, and
// these connections have no secrets to do that with.
int cipher_state_ok(SSL*, int) { return 1; }
int veto_early_data(SSL*, void*) { return 0; }

TEST_F(Extensions, ServerAcceptsEarlyDataOnlyWhenEverythingAllows) {
    struct Case {
        const char* name;
        bool resumed;
        bool gate_vetoes;
        int hrr;
        int want;
    };
    // The first row meets every condition, and each later one breaks a single condition, so a
    // rejection can be traced to one cause.
    const Case cases[] = {
        {"all allow", true, false, HRR_NONE, EARLY_DATA_ACCEPTED},
        {"not resumed", false, false, HRR_NONE, EARLY_DATA_REJECTED},
        {"gate says no", true, true, HRR_NONE, EARLY_DATA_REJECTED},
        {"after a retry request", true, false, HRR_COMPLETE, EARLY_DATA_REJECTED},
    };
    // Works on copies, because the method tables are shared by all connections. The copies are
    // declared outside the loop and so outlive each connection that points to them.
    SSL_VERSION_OPS ops = *tls13_method()->ops;
    ops.change_cipher_state = cipher_state_ok;
    SSL_PROTOCOL_TABLE table = *tls13_method();
    table.ops = &ops;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Conn c(tls13_method());
        c.s->method = &table;
        c.s->server = 1;
        c.s->max_early_data = 16384;
        c.s->early_data_state = EARLY_ACCEPTING;
        c.s->ext.early_data_ok = 1;
        c.s->hit = k.resumed ? 1 : 0;
        c.s->hello_retry_request = k.hrr;
        if (k.gate_vetoes) c.s->allow_early_data_cb = reinterpret_cast<void*>(veto_early_data);
        Collected r;
        const std::string block = ext(0x002A, "");
        collect(c.s, block, EXTCTX_CLIENT_HELLO, &r);
        ASSERT_EQ(r.ok, 1);
        // Calls the finishing step of slot 22 alone, with 1 for "was received". It returns 1 for
        // rejections too: refusing early data is a normal outcome, told only through
        // ext.early_data.
        ASSERT_EQ(tls_extension_row(22)->final(c.s, EXTCTX_CLIENT_HELLO, 1), 1);
        EXPECT_EQ(c.s->ext.early_data, k.want);
    }
}

TEST_F(Extensions, ResumingClientKeepsTheSessionsExtendedMasterSecret) {
    for (bool session_ems : {true, false}) {
        for (bool received : {true, false}) {
            Conn c;
            c.s->server = 0;
            SSL_SESSION ss{};
            ss.flags = session_ems ? 1 : 0;
            c.s->session = &ss;
            c.s->hit = 1;
            if (received) c.s->s3.flags |= 0x200;
            // The session and the new handshake have to agree: both with the extension or both
            // without gives 1, and either mix gives 0.
            EXPECT_EQ(tls_extension_row(13)->final(c.s, EXTCTX_TLS1_2_SERVER_HELLO, received), session_ems == received ? 1 : 0);
            // The session is a local, not an allocated one, so it is detached before the
            // connection is released.
            c.s->session = nullptr;
            ERR_empty_queue();
        }
    }
}

}  // namespace
