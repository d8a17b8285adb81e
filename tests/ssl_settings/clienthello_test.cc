// ClientHello inspection: the getters over a parsed ClientHello, the
// extensions present in arrival order, the offered suites as suite lists,
// the raw copy kept for later queries, and a ClientHello callback that
// asks to be called again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "internal/mem.h"
#include "internal/ssl_settings_impl.h"
#include "ssl_statem/statem_fixture.h"

namespace {

const unsigned char* u(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

// A parsed ClientHello with three extensions that arrived as
// key_share (51), server_name (0), supported_versions (43).
struct Hello {
    // Fills the message by hand, as parsing would leave it. The random bytes count up from 0 to
    // 31, so a getter's result can be checked at any position.
    Hello() {
        h.legacy_version = 0x0303;
        for (int i = 0; i < 32; i++) h.random[i] = static_cast<unsigned char>(i);
        h.session_id_len = 4;
        std::memcpy(h.session_id, "sess", 4);
        // Four bytes make two suites of two bytes each: 13 01, then 00 ff, which is the
        // renegotiation signalling value and not a real suite.
        rpacket_init(&h.ciphersuites, u("\x13\x01\x00\xff"), 4);
        h.compressions_len = 1;
        rpacket_init(&h.extensions, u(""), 0);
        struct Ext {
            unsigned int type;
            const char* body;
            size_t order;
        };
        // Slots are listed by extension type, and the last number is the arrival position. Sorting
        // by it gives 51, 0, 43, which differs from slot order, so a getter that ignores it is
        // noticed.
        const Ext present[] = {{0, "sni", 1}, {43, "\x02\x03\x04", 2}, {51, "ks", 0}};
        for (size_t i = 0; i < 3; i++) {
            exts[i].present = 1;
            exts[i].type = present[i].type;
            exts[i].received_order = present[i].order;
            // The body length comes from strlen, so a body in this table cannot contain a zero
            // byte.
            rpacket_init(&exts[i].data, u(present[i].body), std::strlen(present[i].body));
        }
        // The present flag stays 0 from the value initialisation of the array. The length set
        // below counts slots, not arrivals, so it is 4 while three extensions are present.
        exts[3].type = 16;  // a slot for an extension that did not arrive
        // The message points into this same object, so a copied Hello would still refer to the
        // original's slots.
        h.pre_proc_exts = exts;
        h.pre_proc_exts_len = 4;
    }
    tls_hello_info_st h{};
    TLS_RAW_EXTENSION exts[4]{};
};

struct ClientHello : ::testing::Test {
    // Many cases here provoke errors on purpose. Emptying the queue keeps them from being seen by
    // the next test.
    void TearDown() override { ERR_empty_queue(); }
};

TEST_F(ClientHello, GettersReadTheParsedMessage) {
    Conn c;
    Hello hello;
    // The connection only borrows the message, which lives on the test's stack. It is declared
    // after the connection and so destroyed before it, which is why the pointer has to be cleared
    // before the test ends.
    c.s->clienthello = &hello.h;
    const unsigned char* p = nullptr;
    EXPECT_EQ(SSL_hello_legacy_version(c.s), 0x0303u);
    EXPECT_EQ(SSL_hello_random(c.s, &p), 32u);
    EXPECT_EQ(p[31], 31);
    // The output pointer is optional: with null the getter still reports the length.
    EXPECT_EQ(SSL_hello_random(c.s, nullptr), 32u);
    EXPECT_EQ(SSL_hello_session_id(c.s, &p), 4u);
    EXPECT_EQ(std::memcmp(p, "sess", 4), 0);
    // The result counts bytes, not suites: 4 for the two entries.
    EXPECT_EQ(SSL_hello_cipher_bytes(c.s, &p), 4u);
    EXPECT_EQ(p[0], 0x13);
    EXPECT_EQ(SSL_hello_compression_bytes(c.s, &p), 1u);
    size_t len = 0;
    EXPECT_EQ(SSL_hello_find_extension(c.s, 43, &p, &len), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), len), "\x02\x03\x04");
    // With both outputs null the call only answers whether the extension is present.
    EXPECT_EQ(SSL_hello_find_extension(c.s, 0, nullptr, nullptr), 1);
    EXPECT_EQ(SSL_hello_find_extension(c.s, 16, &p, &len), 0);  // a slot, not present
    EXPECT_EQ(SSL_hello_find_extension(c.s, 13, &p, &len), 0);

    int* types = nullptr;
    size_t n = 0;
    // On success the caller receives a newly allocated array and has to release it, unlike the
    // pointers from the getters above, which refer to the message itself.
    ASSERT_EQ(SSL_client_hello_get1_extensions_present(c.s, &types, &n), 1);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(types[0], 51);
    EXPECT_EQ(types[1], 0);
    EXPECT_EQ(types[2], 43);
    CRYPTO_mem_release(types, __FILE__, __LINE__);
    EXPECT_EQ(SSL_client_hello_get1_extensions_present(c.s, nullptr, &n), 0);

    // An arrival order beyond the count is refused.
    hello.exts[2].received_order = 3;
    // With three present, the valid positions are 0 to 2. Position 3 would index past an array
    // sized by the count, so the whole query fails.
    EXPECT_EQ(SSL_client_hello_get1_extensions_present(c.s, &types, &n), 0);
    // None present: an empty answer.
    for (auto& e : hello.exts) e.present = 0;
    // Any non-null value will do here. It is never read, and it shows that the call itself sets
    // the output to null.
    types = reinterpret_cast<int*>(&n);
    ASSERT_EQ(SSL_client_hello_get1_extensions_present(c.s, &types, &n), 1);
    EXPECT_EQ(types, nullptr);
    EXPECT_EQ(n, 0u);

    // After the ClientHello is gone every getter answers 0.
    c.s->clienthello = nullptr;
    EXPECT_EQ(SSL_hello_was_v2(c.s), 0);
    EXPECT_EQ(SSL_hello_legacy_version(c.s), 0u);
    EXPECT_EQ(SSL_hello_random(c.s, &p), 0u);
    EXPECT_EQ(SSL_hello_session_id(c.s, &p), 0u);
    EXPECT_EQ(SSL_hello_cipher_bytes(c.s, &p), 0u);
    EXPECT_EQ(SSL_hello_compression_bytes(c.s, &p), 0u);
    EXPECT_EQ(SSL_hello_find_extension(c.s, 43, &p, &len), 0);
    // With no message at all the query fails, whereas a message without extensions succeeded with
    // a count of 0.
    EXPECT_EQ(SSL_client_hello_get1_extensions_present(c.s, &types, &n), 0);
}

// Entries are 2 bytes, or 3 in the SSLv2 form, where only those with a zero first byte name a TLS
// suite. So 01 00 80 is skipped, 00 00 2f gives suite 00 2f, and 00 00 ff goes to the separate
// list of signalling values.
TEST_F(ClientHello, CipherBytesToSuiteLists) {
    struct Case {
        const char* name;
        std::string bytes;
        int v2;
        int ok;
        int suites, scsvs;
        uint32_t reason;
    };
    const Case cases[] = {
        {"two suites and the renegotiation SCSV", std::string("\x13\x01\xc0\x2f\x00\xff", 6), 0, 1, 2, 1, 0},
        {"fallback SCSV", std::string("\x56\x00\x13\x02", 4), 0, 1, 1, 1, 0},
        {"unknown codes are skipped", std::string("\xee\xee\x13\x01", 4), 0, 1, 1, 0, 0},
        {"SSLv2 entries with a non-zero first byte are skipped",
         std::string("\x01\x00\x80\x00\x00\x2f\x00\x00\xff", 9), 1, 1, 1, 1, 0},
        {"no bytes", "", 0, 0, 0, 0, SSL_R_NO_CIPHERS_SPECIFIED},
        {"odd length", std::string("\x13\x01\x13\x02\x13", 5), 0, 0, 0, 0, SSL_R_ERROR_IN_RECEIVED_CIPHER_LIST},
        {"SSLv2 length not a multiple of 3", std::string("\x00\x00\x2f\x00", 4), 1, 0, 0, 0,
         SSL_R_ERROR_IN_RECEIVED_CIPHER_LIST},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Conn c;
        VARNEL_PTR_STACK* sk = nullptr;
        VARNEL_PTR_STACK* scsvs = nullptr;
        EXPECT_EQ(SSL_parse_cipher_bytes(c.s, u(k.bytes.data()), k.bytes.size(), k.v2, &sk, &scsvs), k.ok);
        if (k.ok) {
            EXPECT_EQ(VARNEL_sk_count(sk), k.suites);
            EXPECT_EQ(VARNEL_sk_count(scsvs), k.scsvs);
            // Signalling values are kept apart because they can't be negotiated, which their
            // usable field of 0 records.
            for (int i = 0; i < VARNEL_sk_count(scsvs); i++)
                EXPECT_EQ(static_cast<const SSL_CIPHER*>(VARNEL_sk_value(scsvs, i))->usable, 0);
            // After a success both lists belong to the caller.
            VARNEL_sk_release(sk);
            VARNEL_sk_release(scsvs);
        } else {
            EXPECT_EQ(newest_reason(), k.reason);
            // Without the fatal flag nothing is sent.
            EXPECT_EQ(c.drain(), "");
        }
    }
}

// Alert 47 is illegal_parameter, sent when no suites are offered. Alert 50 is decode_error, sent
// when the length does not divide into entries: 3 bytes in the 2-byte form, or 2 bytes in the
// 3-byte form.
TEST_F(ClientHello, HandshakeFailuresSendTheirAlerts) {
    struct Case {
        std::string bytes;
        int v2;
        int alert;
    };
    for (const Case& k : {Case{"", 0, 47}, Case{std::string("\x13\x01\x13", 3), 0, 50},
                          Case{std::string("\x00\x2f", 2), 1, 50}}) {
        SCOPED_TRACE(k.alert);
        // Keeping the raw bytes and parsing them into lists are separate entry points, and both
        // must refuse the same input with the same alert.
        for (bool cache : {false, true}) {
            // A new connection per pass means that the drained output holds just this pass's
            // alert.
            Conn c;
            RPACKET pkt;
            rpacket_init(&pkt, u(k.bytes.data()), k.bytes.size());
            // The final argument of 1 makes a parsing failure fatal, so an alert goes out. The
            // null arguments say that no lists are wanted.
            const int ok = cache ? ssl_cache_cipherlist(c.s, &pkt, k.v2)
                                 : bytes_to_cipher_list(c.s, &pkt, nullptr, nullptr, k.v2, 1);
            EXPECT_EQ(ok, 0);
            EXPECT_EQ(c.drain(), fatal_alert(TLS1_2_VERSION, k.alert));
        }
    }
}

// SSLv2 entries are stored in the 2-byte form: from 01 00 80 00 00 2f the first entry is dropped
// and the second loses its leading zero, leaving 00 2f. The ordinary form is stored unchanged,
// signalling values included.
TEST_F(ClientHello, RawSuitesAreKeptForTheControlCommand) {
    struct Case {
        std::string bytes;
        int v2;
        std::string kept;
    };
    for (const Case& k : {Case{std::string("\x01\x00\x80\x00\x00\x2f", 6), 1, std::string("\x00\x2f", 2)},
                          Case{std::string("\x13\x01\x00\xff", 4), 0, std::string("\x13\x01\x00\xff", 4)},
                          Case{std::string("\x07\x00\xc0", 3), 1, ""}}) {
        Conn c;
        RPACKET pkt;
        rpacket_init(&pkt, u(k.bytes.data()), k.bytes.size());
        // Storing succeeds even if every entry is dropped, as with 07 00 c0. The control command
        // then reports 0 bytes.
        ASSERT_EQ(ssl_cache_cipherlist(c.s, &pkt, k.v2), 1);
        unsigned char* raw = nullptr;
        const long n = SSL_control(c.s, CTRL_GET_RAW_CIPHERS, 0, &raw);
        EXPECT_EQ(n, static_cast<long>(k.kept.size()));
        // With nothing kept, the pointer is not used.
        if (n > 0) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), static_cast<size_t>(n)), k.kept);
        }
        // A second ClientHello replaces the copy.
        rpacket_init(&pkt, u("\x13\x03"), 2);
        ASSERT_EQ(ssl_cache_cipherlist(c.s, &pkt, 0), 1);
        // The count is 2 in every case, so the new bytes replace the old ones and are not appended
        // to them.
        EXPECT_EQ(SSL_control(c.s, CTRL_GET_RAW_CIPHERS, 0, &raw), 2);
    }
}

// The callback looks at the message through the getters and asks to be
// called again once; a server runs it until it stops asking.
struct Inspect {
    // Counting the calls is what lets the callback ask for a retry just once.
    int calls = 0;
    unsigned int seen_version = 0;
    size_t seen_exts = 0;
};

int inspect(SSL* s, int* al, void* arg) {
    auto* st = static_cast<Inspect*>(arg);
    st->calls++;
    st->seen_version = SSL_hello_legacy_version(s);
    int* types = nullptr;
    // If the list can't be obtained, the callback picks alert 80, internal_error, and reports
    // failure, leaving no array to release.
    if (!SSL_client_hello_get1_extensions_present(s, &types, &st->seen_exts)) {
        *al = 80;
        return SSL_HELLO_CB_ERROR;
    }
    CRYPTO_mem_release(types, __FILE__, __LINE__);
    // The counter was raised on entry, so it is 1 during the first call. That call answers retry
    // and later ones answer success.
    return st->calls == 1 ? SSL_HELLO_CB_RETRY : SSL_HELLO_CB_SUCCESS;
}

// Plays the server's part by hand: it calls the stored callback, sets the waiting state and calls
// again, without running a handshake.
TEST_F(ClientHello, CallbackThatAsksToRetry) {
    Conn c;
    Inspect st;
    SSL_CTX_set_hello_inspect_callback(c.ctx, inspect, &st);
    Hello hello;
    c.s->clienthello = &hello.h;
    // The context stores the callback under another function type. It has to be cast back before
    // the call, since calling through a mismatched type is undefined.
    auto cb = reinterpret_cast<SSL_hello_inspect_callback_fn>(c.ctx->client_hello_cb);
    ASSERT_EQ(cb, &inspect);
    int al = 0;
    // First pass: the server waits, and the caller learns why.
    ASSERT_EQ(cb(c.s, &al, c.ctx->client_hello_cb_arg), SSL_HELLO_CB_RETRY);
    // The error query derives its answer from this state together with the return value of -1, so
    // the state is set first.
    c.s->rwstate = RW_HELLO_CB;
    EXPECT_EQ(SSL_get_error_kind(c.s, -1), TLS_ERR_WANT_HELLO_CB);
    // Second pass over the same kept message.
    EXPECT_EQ(cb(c.s, &al, c.ctx->client_hello_cb_arg), SSL_HELLO_CB_SUCCESS);
    EXPECT_EQ(st.calls, 2);
    EXPECT_EQ(st.seen_version, 0x0303u);
    // Three, not four: the slot without an arrival isn't counted.
    EXPECT_EQ(st.seen_exts, 3u);
    // The message is destroyed before the connection, which would otherwise be torn down holding a
    // dangling pointer.
    c.s->clienthello = nullptr;
}

}  // namespace
