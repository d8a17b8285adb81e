// The protocol method tables behind every getter, their slots, the version
// texts and the protocol version bounds.
#include <gtest/gtest.h>

#include <set>

#include "internal/err.h"
#include "internal/ssl_impl.h"
#include "support/opener.h"
#include "varnel/err.h"

namespace {

// Compares the protocol method tables, the version names and the version-bound setter with
// expected values. One row of kGetters describes one getter, and a single test walks the rows to
// check table identity, flags, handshake roles and the split between TLS and DTLS functions. Other
// tests reach some of the getters through the library interface's slots, call the placeholder
// functions that stand in unused entries, and run kBounds through ssl_check_and_set_bound. The
// error queue is emptied between checks so that a code read back belongs to the call just made.
enum Role { kBoth, kServer, kClient };

// A null primary marks the getter that owns its table; an alias names the owner there and must
// return the same pointer. ops_flags is compared with enc_flags of the table's ops, and disable
// with the table's mask.
struct GetterCase {
    const char* name;
    const SSL_PROTOCOL_TABLE* (*getter)(void);
    const SSL_PROTOCOL_TABLE* (*primary)(void);  // the getter an alias shares a table with
    int version;
    Role role;
    uint32_t ops_flags;
    uint64_t disable;
    uint32_t flags;
};

// #fn turns the getter's name into text for SCOPED_TRACE, so a failed check names its row.
#define ROW(fn, primary, v, role, ops, mask, flags) {#fn, fn, primary, v, role, ops, mask, flags}
// The any-version rows carry 0x10000 (TLS) or 0x1FFFF (DTLS) as version and a mask of 0, while the
// fixed-version rows have a mask bit set. The 40 rows hold 25 owners and 15 aliases, and 25 is the
// number of distinct tables expected at the end.
const GetterCase kGetters[] = {
    ROW(TLS_any_version_method, nullptr, 0x10000, kBoth, 0x17, 0, 0),
    ROW(tls13_method, nullptr, 0x0304, kBoth, 6, 0x20000000, 0),
    ROW(tls12_method, nullptr, 0x0303, kBoth, 0x17, 0x08000000, 0),
    ROW(TLS12_method, tls12_method, 0x0303, kBoth, 0x17, 0x08000000, 0),
    ROW(tls11_method, nullptr, 0x0302, kBoth, 1, 0x10000000, 2),
    ROW(TLS11_method, tls11_method, 0x0302, kBoth, 1, 0x10000000, 2),
    ROW(tls10_method, nullptr, 0x0301, kBoth, 0, 0x04000000, 2),
    ROW(TLS10_method, tls10_method, 0x0301, kBoth, 0, 0x04000000, 2),
    ROW(TLS_any_version_server_method, nullptr, 0x10000, kServer, 0x17, 0, 0),
    ROW(tls13_server_method, nullptr, 0x0304, kServer, 6, 0x20000000, 0),
    ROW(tls12_server_method, nullptr, 0x0303, kServer, 0x17, 0x08000000, 0),
    ROW(TLS12_server_method, tls12_server_method, 0x0303, kServer, 0x17, 0x08000000, 0),
    ROW(tls11_server_method, nullptr, 0x0302, kServer, 1, 0x10000000, 2),
    ROW(TLS11_server_method, tls11_server_method, 0x0302, kServer, 1, 0x10000000, 2),
    ROW(tls10_server_method, nullptr, 0x0301, kServer, 0, 0x04000000, 2),
    ROW(TLS10_server_method, tls10_server_method, 0x0301, kServer, 0, 0x04000000, 2),
    ROW(TLS_any_version_client_method, nullptr, 0x10000, kClient, 0x17, 0, 0),
    ROW(tls13_client_method, nullptr, 0x0304, kClient, 6, 0x20000000, 0),
    ROW(tls12_client_method, nullptr, 0x0303, kClient, 0x17, 0x08000000, 0),
    ROW(TLS12_client_method, tls12_client_method, 0x0303, kClient, 0x17, 0x08000000, 0),
    ROW(tls11_client_method, nullptr, 0x0302, kClient, 1, 0x10000000, 2),
    ROW(TLS11_client_method, tls11_client_method, 0x0302, kClient, 1, 0x10000000, 2),
    ROW(tls10_client_method, nullptr, 0x0301, kClient, 0, 0x04000000, 2),
    ROW(TLS10_client_method, tls10_client_method, 0x0301, kClient, 0, 0x04000000, 2),
    ROW(dtls10_method, nullptr, 0xFEFF, kBoth, 9, 0x04000000, 2),
    ROW(DTLS10_method, dtls10_method, 0xFEFF, kBoth, 9, 0x04000000, 2),
    ROW(dtls12_method, nullptr, 0xFEFD, kBoth, 0x1F, 0x08000000, 0),
    ROW(DTLS12_method, dtls12_method, 0xFEFD, kBoth, 0x1F, 0x08000000, 0),
    ROW(DTLS_any_version_method, nullptr, 0x1FFFF, kBoth, 0x1F, 0, 0),
    ROW(dtls10_server_method, nullptr, 0xFEFF, kServer, 9, 0x04000000, 2),
    ROW(DTLS10_server_method, dtls10_server_method, 0xFEFF, kServer, 9, 0x04000000, 2),
    ROW(dtls12_server_method, nullptr, 0xFEFD, kServer, 0x1F, 0x08000000, 0),
    ROW(DTLS12_server_method, dtls12_server_method, 0xFEFD, kServer, 0x1F, 0x08000000, 0),
    ROW(DTLS_any_version_server_method, nullptr, 0x1FFFF, kServer, 0x1F, 0, 0),
    ROW(dtls10_client_method, nullptr, 0xFEFF, kClient, 9, 0x04000000, 2),
    ROW(DTLS10_client_method, dtls10_client_method, 0xFEFF, kClient, 9, 0x04000000, 2),
    ROW(dtls_legacy_client_method, nullptr, 0x0100, kClient, 9, 0x04000000, 2),
    ROW(dtls12_client_method, nullptr, 0xFEFD, kClient, 0x1F, 0x08000000, 0),
    ROW(DTLS12_client_method, dtls12_client_method, 0xFEFD, kClient, 0x1F, 0x08000000, 0),
    ROW(DTLS_any_version_client_method, nullptr, 0x1FFFF, kClient, 0x1F, 0, 0),
};
#undef ROW

TEST(MethodTables, EveryGetterHasItsTable) {
    std::set<const SSL_PROTOCOL_TABLE*> tables;
    for (const GetterCase& g : kGetters) {
        SCOPED_TRACE(g.name);
        const SSL_PROTOCOL_TABLE* t = g.getter();
        ASSERT_NE(t, nullptr);
        if (g.primary != nullptr) {
            EXPECT_EQ(t, g.primary());
        } else {
            // insert gives false in second when the pointer is already there, so two owners that
            // share a table fail here.
            EXPECT_TRUE(tables.insert(t).second);
        }
        EXPECT_EQ(t->version, g.version);
        EXPECT_EQ(t->flags, g.flags);
        EXPECT_EQ(t->mask, g.disable);
        EXPECT_EQ(t->ops->enc_flags, g.ops_flags);
        // Comparing two truth values checks both directions: a client table must have the
        // undefined function as accept, and the server and two-way tables must not. The next line
        // does the same for connect.
        EXPECT_EQ(t->accept == ssl_undefined_function, g.role == kClient);
        EXPECT_EQ(t->connect == ssl_undefined_function, g.role == kServer);
        // The DTLS bit in the expected flags decides which functions the table must hold. DTLS
        // rows have 9 or 0x1F there and TLS rows 0x17, 6, 1 or 0, which differ in bit 0x08.
        const bool dtls = (g.ops_flags & SSL_ENC_FLAG_DTLS) != 0;
        EXPECT_EQ(t->conn_init == dtls1_conn_init, dtls);
        EXPECT_EQ(t->shutdown == dtls1_do_shutdown, dtls);
        EXPECT_EQ(t->read_bytes == dtls1_read_bytes, dtls);
        EXPECT_EQ(t->ops->open_handshake_message == dtls1_open_handshake_message, dtls);
        // From here on the expected values are the same for each row, whatever its version or
        // role.
        EXPECT_EQ(t->num_ciphers(), 167);
        EXPECT_EQ(t->cipher_at(0), ssl3_cipher_at(0));
        EXPECT_EQ(t->default_timeout(), 7200);
        EXPECT_EQ(t->version_query, ssl_undefined_void_function);
        EXPECT_STREQ(t->ops->client_finished_label, "client finished");
        // 15 counts the characters of "client finished" without the terminating null.
        EXPECT_EQ(t->ops->client_finished_label_len, 15u);
        EXPECT_STREQ(t->ops->server_finished_label, "server finished");
    }
    EXPECT_EQ(tables.size(), 25u);
}

TEST(MethodTables, ExportedGettersSitOnTheirSlots) {
    amiga::Interface* iface = tamzel_test::main_interface();
    using slot_fn = const SSL_PROTOCOL_TABLE*;
    // The call through the slot and the direct call must return the same pointer; a second table
    // with equal contents would not pass.
    EXPECT_EQ(tamzel_test::call_slot<slot_fn>(iface, slot::TLS10_method), TLS10_method());
    EXPECT_EQ(tamzel_test::call_slot<slot_fn>(iface, slot::TLS10_server_method), TLS10_server_method());
    EXPECT_EQ(tamzel_test::call_slot<slot_fn>(iface, slot::TLS10_client_method), TLS10_client_method());
    EXPECT_EQ(tamzel_test::call_slot<slot_fn>(iface, slot::DTLS_any_version_client_method),
              DTLS_any_version_client_method());
    EXPECT_EQ(tamzel_test::call_slot<slot_fn>(iface, slot::DTLS_any_version_method), DTLS_any_version_method());
    EXPECT_EQ(tamzel_test::call_slot<slot_fn>(iface, slot::DTLS_any_version_server_method),
              DTLS_any_version_server_method());
    EXPECT_EQ(tamzel_test::call_slot<slot_fn>(iface, slot::TLS_any_version_client_method),
              TLS_any_version_client_method());
    EXPECT_EQ(tamzel_test::call_slot<slot_fn>(iface, slot::TLS_any_version_method), TLS_any_version_method());
    EXPECT_EQ(tamzel_test::call_slot<slot_fn>(iface, slot::TLS_any_version_server_method),
              TLS_any_version_server_method());
    // The numbers are pinned because a caller finds the function by its slot, so a slot that moved
    // would lead to a different function.
    EXPECT_EQ(slot::TLS10_method, 1496u);
    EXPECT_EQ(slot::DTLS_any_version_client_method, 4016u);
    EXPECT_EQ(slot::TLS_any_version_client_method, 4494u);
}

TEST(MethodTables, UndefinedSlotsRecordTheirReason) {
    ERR_empty_queue();
    // A server table has a placeholder as connect; it returns 0, records an error and accepts the
    // null connection.
    EXPECT_EQ(tls12_server_method()->connect(nullptr), 0);
    EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_SSL, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED));
    ERR_empty_queue();
    EXPECT_EQ(ssl_undefined_void_function(), 0);
    EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_SSL, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED));
    ERR_empty_queue();
    // This one returns a table pointer, so its failure is null. The test asks for some error
    // record and leaves the exact code open.
    EXPECT_EQ(ssl_bad_method(0x0300), nullptr);
    EXPECT_NE(ERR_peek_newest_code(), 0u);
    ERR_empty_queue();
    // This placeholder fails without a record, while the one after it leaves one. The check in
    // between shows the queue still empty, so it needs no clearing there.
    EXPECT_EQ(ssl_const_slot_unsupported(nullptr), 0);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    EXPECT_EQ(ssl3_export_unsupported(nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0), 0);
    EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_SSL, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED));
    ERR_empty_queue();
}

TEST(MethodTables, VersionTexts) {
    // Numbers without a name, such as the any-version value 0x10000, the gap 0xFEFE between the
    // DTLS versions and 0, get the text "unknown" and not a null pointer.
    const struct {
        int version;
        const char* text;
    } cases[] = {{0x0100, "DTLSv0.9"}, {0x0300, "SSLv3"},    {0x0301, "TLSv1"},  {0x0302, "TLSv1.1"},
                 {0x0303, "TLSv1.2"},  {0x0304, "TLSv1.3"},  {0xFEFD, "DTLSv1.2"}, {0xFEFF, "DTLSv1"},
                 {0x0305, "unknown"},  {0xFEFE, "unknown"},  {0x10000, "unknown"}, {0, "unknown"}};
    for (const auto& c : cases) EXPECT_STREQ(ssl_version_text(c.version), c.text) << std::hex << c.version;
}

// Bound commands on a pair of stored bounds, as a context or connection
// holds them.
struct BoundCase {
    const char* what;
    int method_version;
    int min, max;  // before
    // Selects the bound to change: 0 for the minimum, 1 for the maximum.
    int is_max;
    int value;
    // 1 also covers a value that was accepted but ignored, so the result alone does not tell
    // whether a bound changed.
    int result;
    int want_min, want_max;
};

const BoundCase kBounds[] = {
    {"DTLS minimum against a TLS maximum", 0x1FFFF, 0, 0x0303, 0, 0xFEFD, 0, 0, 0x0303},
    {"DTLS minimum with no maximum", 0x1FFFF, 0, 0, 0, 0xFEFD, 1, 0xFEFD, 0},
    {"TLS maximum against a DTLS minimum", 0x10000, 0xFEFF, 0, 1, 0x0303, 0, 0xFEFF, 0},
    {"fixed-version table ignores a valid maximum", 0x0303, 0, 0, 1, 0x0304, 1, 0, 0},
    {"minimum 0x0302, maximum open", 0x10000, 0, 0, 0, 0x0302, 1, 0x0302, 0},
    {"maximum 0x0303 on any TLS", 0x10000, 0x0301, 0, 1, 0x0303, 1, 0x0301, 0x0303},
    {"minimum below SSLv3", 0x10000, 0, 0, 0, 0x0200, 0, 0, 0},
    {"maximum below SSLv3", 0x10000, 0, 0, 1, 0x0002, 0, 0, 0},
    {"an unknown TLS version", 0x10000, 0, 0, 1, 0x0305, 0, 0, 0},
    {"0 clears a bound", 0x10000, 0x0301, 0x0303, 0, 0, 1, 0, 0x0303},
    {"DTLS value on the any-TLS table is ignored", 0x10000, 0, 0, 1, 0xFEFD, 1, 0, 0},
    {"TLS value on the any-DTLS table is ignored", 0x1FFFF, 0, 0, 1, 0x0303, 1, 0, 0},
    {"DTLS 0x0100 is a DTLS version", 0x1FFFF, 0, 0, 0, 0x0100, 1, 0x0100, 0},
    {"the unused DTLS number 0xFEFE passes", 0x1FFFF, 0, 0, 1, 0xFEFE, 1, 0, 0xFEFE},
    {"below DTLS 1.2 in DTLS order", 0x1FFFF, 0, 0, 1, 0xFEFC, 0, 0, 0},
    {"SSLv3 minimum is a TLS version", 0x10000, 0, 0, 0, 0x0300, 1, 0x0300, 0},
};

TEST(VersionBounds, Table) {
    for (const BoundCase& c : kBounds) {
        SCOPED_TRACE(c.what);
        // The call writes through both pointers, so it gets copies and the const table stays
        // intact. Both are compared afterwards, because the bound that was not selected must keep
        // its value.
        int lo = c.min, hi = c.max;
        EXPECT_EQ(ssl_check_and_set_bound(c.method_version, &lo, &hi, c.is_max, c.value), c.result);
        EXPECT_EQ(lo, c.want_min);
        EXPECT_EQ(hi, c.want_max);
    }
}

}  // namespace
