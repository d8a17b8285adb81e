// The protocol method tables by version and role, the per-version
// operations tables, their getters, the fillers of slots a table does not
// support, the version texts and the protocol version bounds.
#include "internal/call.h"
#include "internal/err.h"
#include "internal/slots.h"
#include "internal/ssl_impl.h"

namespace {

// Builds the operations shared by TLS 1.0 to 1.2, which differ here only in their flags. The
// values are matched to fields by position, so their order must follow SSL_VERSION_OPS. Each 15 is
// the length of the label before it, without the final NUL, and must change with the text.
constexpr SSL_VERSION_OPS tls_ops(uint32_t flags) {
    return {tls1_enc,
            tls1_record_mac,
            tls1_setup_key_block,
            tls1_master_secret_derive,
            tls1_change_cipher_state,
            tls1_finished_mac,
            "client finished",
            15,
            "server finished",
            15,
            tls1_alert_value_map,
            tls1_export_keying_material,
            flags,
            ssl3_open_handshake_message,
            tls_seal_handshake_message,
            ssl3_emit_handshake};
}

// Starts from the TLS operations and swaps just the three that open, seal and emit handshake
// messages, because DTLS frames them differently. Encryption, MAC and key derivation stay shared,
// so a change to tls_ops reaches DTLS as well.
constexpr SSL_VERSION_OPS dtls_ops(uint32_t flags) {
    SSL_VERSION_OPS ops = tls_ops(flags);
    ops.open_handshake_message = dtls1_open_handshake_message;
    ops.seal_handshake_message = dtls1_seal_handshake_message;
    ops.emit_handshake = dtls1_emit_handshake;
    return ops;
}

// Written out in full because most of the key schedule and the alert mapping differ from tls_ops.
// The record MAC slot, the labels and the handshake message functions are the same as for TLS 1.2.
constexpr SSL_VERSION_OPS kTls13Ops = {tls13_enc,
                                       tls1_record_mac,
                                       tls13_key_block_setup,
                                       tls13_master_secret_derive,
                                       tls13_change_cipher_state,
                                       tls13_final_finish_mac,
                                       "client finished",
                                       15,
                                       "server finished",
                                       15,
                                       tls13_alert_value_map,
                                       tls13_export_keys,
                                       SSL_ENC_FLAG_SIGALGS | SSL_ENC_FLAG_SHA256_PRF,
                                       ssl3_open_handshake_message,
                                       tls_seal_handshake_message,
                                       ssl3_emit_handshake};
// The any-version TLS tables point at these operations too, so this is what they carry before one
// version is settled.
constexpr SSL_VERSION_OPS kTls12Ops = tls_ops(SSL_ENC_FLAG_EXPLICIT_IV | SSL_ENC_FLAG_SIGALGS |
                                              SSL_ENC_FLAG_SHA256_PRF | SSL_ENC_FLAG_TLS1_2_CIPHERS);
// TLS 1.1 brought in the explicit IV for each record; that flag is the only difference from the
// TLS 1.0 operations below.
constexpr SSL_VERSION_OPS kTls11Ops = tls_ops(SSL_ENC_FLAG_EXPLICIT_IV);
constexpr SSL_VERSION_OPS kTls10Ops = tls_ops(0);
// DTLS 1.2 has the flags of TLS 1.2 and DTLS 1.0 those of TLS 1.1, each with SSL_ENC_FLAG_DTLS
// added. SSL_uses_datagrams tests that flag, so a DTLS set without it would be taken for a stream
// protocol.
constexpr SSL_VERSION_OPS kDtls12Ops = dtls_ops(SSL_ENC_FLAG_EXPLICIT_IV | SSL_ENC_FLAG_SIGALGS |
                                                SSL_ENC_FLAG_SHA256_PRF | SSL_ENC_FLAG_DTLS |
                                                SSL_ENC_FLAG_TLS1_2_CIPHERS);
constexpr SSL_VERSION_OPS kDtls10Ops = dtls_ops(SSL_ENC_FLAG_EXPLICIT_IV | SSL_ENC_FLAG_DTLS);
// No method table uses the SSLv3 operations; they are kept for the key
// schedule's own use.
[[maybe_unused]] constexpr SSL_VERSION_OPS kSsl3Ops = {ssl3_enc,
                                                       ssl3_record_mac,
                                                       ssl3_setup_key_block,
                                                       ssl3_generate_master_secret,
                                                       ssl3_change_cipher_state,
                                                       ssl3_final_finish_mac,
                                                       "CLNT",
                                                       4,
                                                       "SRVR",
                                                       4,
                                                       ssl3_alert_value_map,
                                                       ssl3_export_unsupported,
                                                       0,
                                                       ssl3_open_handshake_message,
                                                       tls_seal_handshake_message,
                                                       ssl3_emit_handshake};

// Decides which of the two handshake entry points in a table is real and which is replaced by
// ssl_undefined_function.
enum class Role { both, server, client };

// Builds one table by position, so the order must follow SSL_PROTOCOL_TABLE. A client table gets
// the failing stub in the server's handshake slot, a server table gets it in the client's slot,
// and Role::both gets neither. The ops pointer is stored, not copied, so it must point at an
// object that lives as long as the table.
constexpr SSL_PROTOCOL_TABLE tls_table(int version, uint32_t flags, uint64_t mask, Role role,
                                       const SSL_VERSION_OPS* ops) {
    return {version,
            flags,
            mask,
            tls1_conn_init,
            tls1_conn_reset,
            tls1_conn_release,
            role == Role::client ? ssl_undefined_function : varl_statem_run_server,
            role == Role::server ? ssl_undefined_function : varl_statem_run_client,
            ssl3_read_data,
            ssl3_peek_data,
            ssl3_write_data,
            ssl3_do_shutdown,
            ssl3_request_renegotiation,
            ssl3_start_pending_renegotiation,
            ssl3_read_bytes,
            ssl3_write_bytes,
            ssl3_flush_alert,
            ssl3_ctrl,
            ssl3_ctx_ctrl,
            ssl3_cipher_from_code,
            ssl3_cipher_to_code,
            ssl3_pending_app_bytes,
            ssl3_cipher_count,
            ssl3_cipher_at,
            tls1_default_session_lifetime,
            ops,
            ssl_undefined_void_function,
            ssl3_conn_install_callback,
            ssl3_ctx_install_callback};
}

// Copies the TLS table and then replaces the slots where datagrams need other handling: connection
// state, shutdown, record reads and writes, alerts, control calls and the session lifetime. What
// is not assigned here, such as the cipher lookups and the handshake entry points, stays the same
// as for TLS.
constexpr SSL_PROTOCOL_TABLE dtls_table(int version, uint32_t flags, uint64_t mask, Role role,
                                        const SSL_VERSION_OPS* ops) {
    SSL_PROTOCOL_TABLE t = tls_table(version, flags, mask, role, ops);
    t.conn_init = dtls1_conn_init;
    t.conn_reset = dtls1_conn_reset;
    t.conn_release = dtls1_conn_release;
    t.shutdown = dtls1_do_shutdown;
    t.read_bytes = dtls1_read_bytes;
    t.write_bytes = dtls1_write_app_data_bytes;
    t.dispatch_alert = dtls1_flush_alert;
    t.ssl_ctrl = dtls1_conn_ctrl;
    t.default_timeout = dtls1_default_session_lifetime;
    return t;
}

// Each table carries the option bit that switches its version off, while the any-version tables
// carry 0. The DTLS1_BAD_VER table uses the same bit as DTLS 1.0, so one option governs both.
constexpr uint64_t kNoTls13 = SSL_OP_NO_TLSv1_3, kNoTls12 = SSL_OP_NO_TLSv1_2, kNoTls11 = SSL_OP_NO_TLSv1_1,
                   kNoTls10 = SSL_OP_NO_TLSv1, kNoDtls12 = SSL_OP_NO_DTLSv1_2, kNoDtls10 = SSL_OP_NO_DTLSv1;

// The 25 tables, in this order.
constexpr SSL_PROTOCOL_TABLE kTables[25] = {
    tls_table(TLS_ANY_VERSION, 0, 0, Role::both, &kTls12Ops),
    tls_table(TLS1_3_VERSION, 0, kNoTls13, Role::both, &kTls13Ops),
    tls_table(TLS1_2_VERSION, 0, kNoTls12, Role::both, &kTls12Ops),
    tls_table(TLS1_1_VERSION, SSL_METHOD_NO_SUITEB, kNoTls11, Role::both, &kTls11Ops),
    tls_table(TLS1_VERSION, SSL_METHOD_NO_SUITEB, kNoTls10, Role::both, &kTls10Ops),
    tls_table(TLS_ANY_VERSION, 0, 0, Role::server, &kTls12Ops),
    tls_table(TLS1_3_VERSION, 0, kNoTls13, Role::server, &kTls13Ops),
    tls_table(TLS1_2_VERSION, 0, kNoTls12, Role::server, &kTls12Ops),
    tls_table(TLS1_1_VERSION, SSL_METHOD_NO_SUITEB, kNoTls11, Role::server, &kTls11Ops),
    tls_table(TLS1_VERSION, SSL_METHOD_NO_SUITEB, kNoTls10, Role::server, &kTls10Ops),
    tls_table(TLS_ANY_VERSION, 0, 0, Role::client, &kTls12Ops),
    tls_table(TLS1_3_VERSION, 0, kNoTls13, Role::client, &kTls13Ops),
    tls_table(TLS1_2_VERSION, 0, kNoTls12, Role::client, &kTls12Ops),
    tls_table(TLS1_1_VERSION, SSL_METHOD_NO_SUITEB, kNoTls11, Role::client, &kTls11Ops),
    tls_table(TLS1_VERSION, SSL_METHOD_NO_SUITEB, kNoTls10, Role::client, &kTls10Ops),
    dtls_table(DTLS1_VERSION, SSL_METHOD_NO_SUITEB, kNoDtls10, Role::both, &kDtls10Ops),
    dtls_table(DTLS1_2_VERSION, 0, kNoDtls12, Role::both, &kDtls12Ops),
    dtls_table(DTLS_ANY_VERSION, 0, 0, Role::both, &kDtls12Ops),
    dtls_table(DTLS1_VERSION, SSL_METHOD_NO_SUITEB, kNoDtls10, Role::server, &kDtls10Ops),
    dtls_table(DTLS1_2_VERSION, 0, kNoDtls12, Role::server, &kDtls12Ops),
    dtls_table(DTLS_ANY_VERSION, 0, 0, Role::server, &kDtls12Ops),
    dtls_table(DTLS1_VERSION, SSL_METHOD_NO_SUITEB, kNoDtls10, Role::client, &kDtls10Ops),
    dtls_table(DTLS1_BAD_VER, SSL_METHOD_NO_SUITEB, kNoDtls10, Role::client, &kDtls10Ops),
    dtls_table(DTLS1_2_VERSION, 0, kNoDtls12, Role::client, &kDtls12Ops),
    dtls_table(DTLS_ANY_VERSION, 0, 0, Role::client, &kDtls12Ops),
};

// The DTLS numbers share the high byte 0xFE: 0xFEFD >> 8 is 0xFE, while 0x0303 >> 8 is 3.
// DTLS1_BAD_VER lacks that byte and is tested by name. 0 is not DTLS, which
// ssl_check_and_set_bound relies on for an unset bound.
bool is_dtls_version(int v) { return v == DTLS1_BAD_VER || (v >> 8) == 0xFE; }

// DTLS numbers fall as versions rise; 0x0100 orders as 0xFF00.
int dtls_order(int v) { return v == DTLS1_BAD_VER ? 0xFF00 : v; }

}  // namespace

extern "C" {

// The index is a bare position in kTables, so inserting or moving a row there changes what the
// getters return without a compile error. TLS takes 0 to 14 in groups of five (both roles, server,
// client), and DTLS takes 15 to 24.
#define SSL_GETTER(fn, index) \
    const SSL_PROTOCOL_TABLE* fn(void) { return &kTables[index]; }
// Where a lower-case and an upper-case name share an index, both return the same address, so their
// results compare equal as pointers.
SSL_GETTER(TLS_any_version_method, 0)
SSL_GETTER(tls13_method, 1)
SSL_GETTER(tls12_method, 2)
SSL_GETTER(TLS12_method, 2)
SSL_GETTER(tls11_method, 3)
SSL_GETTER(TLS11_method, 3)
SSL_GETTER(tls10_method, 4)
SSL_GETTER(TLS10_method, 4)
SSL_GETTER(TLS_any_version_server_method, 5)
SSL_GETTER(tls13_server_method, 6)
SSL_GETTER(tls12_server_method, 7)
SSL_GETTER(TLS12_server_method, 7)
SSL_GETTER(tls11_server_method, 8)
SSL_GETTER(TLS11_server_method, 8)
SSL_GETTER(tls10_server_method, 9)
SSL_GETTER(TLS10_server_method, 9)
SSL_GETTER(TLS_any_version_client_method, 10)
SSL_GETTER(tls13_client_method, 11)
SSL_GETTER(tls12_client_method, 12)
SSL_GETTER(TLS12_client_method, 12)
SSL_GETTER(tls11_client_method, 13)
SSL_GETTER(TLS11_client_method, 13)
SSL_GETTER(tls10_client_method, 14)
SSL_GETTER(TLS10_client_method, 14)
SSL_GETTER(dtls10_method, 15)
SSL_GETTER(DTLS10_method, 15)
SSL_GETTER(dtls12_method, 16)
SSL_GETTER(DTLS12_method, 16)
SSL_GETTER(DTLS_any_version_method, 17)
SSL_GETTER(dtls10_server_method, 18)
SSL_GETTER(DTLS10_server_method, 18)
SSL_GETTER(dtls12_server_method, 19)
SSL_GETTER(DTLS12_server_method, 19)
SSL_GETTER(DTLS_any_version_server_method, 20)
SSL_GETTER(dtls10_client_method, 21)
SSL_GETTER(DTLS10_client_method, 21)
SSL_GETTER(dtls_legacy_client_method, 22)
SSL_GETTER(dtls12_client_method, 23)
SSL_GETTER(DTLS12_client_method, 23)
SSL_GETTER(DTLS_any_version_client_method, 24)
#undef SSL_GETTER

int ssl_undefined_function(SSL*) {
    // Fills a slot that a table does not support, so that calling it queues an error and returns 0
    // instead of jumping through a null pointer.
    VARL_RAISE(ERR_LIB_SSL, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
    return 0;
}

// The same stub for slots whose functions take no arguments; the signature must match the slot's
// type.
int ssl_undefined_void_function(void) {
    VARL_RAISE(ERR_LIB_SSL, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
    return 0;
}

// Unlike the two stubs above, this one returns 0 without adding anything to the error queue.
int ssl_const_slot_unsupported(SSL*) { return 0; }

// Ignores the version it is given: the result is NULL for any value, with an error queued.
const SSL_PROTOCOL_TABLE* ssl_bad_method(int) {
    VARL_RAISE(ERR_LIB_SSL, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
    return nullptr;
}

// Returns string literals, so the caller must not free them. A number without a case gives
// "unknown", never NULL, and the result can be printed directly.
const char* ssl_version_text(int version) {
    switch (version) {
    case DTLS1_BAD_VER: return "DTLSv0.9";
    case SSL3_VERSION: return "SSLv3";
    case TLS1_VERSION: return "TLSv1";
    case TLS1_1_VERSION: return "TLSv1.1";
    case TLS1_2_VERSION: return "TLSv1.2";
    case TLS1_3_VERSION: return "TLSv1.3";
    case DTLS1_2_VERSION: return "DTLSv1.2";
    case DTLS1_VERSION: return "DTLSv1";
    default: return "unknown";
    }
}

const SSL_PROTOCOL_TABLE* SSL_CTX_get_protocol_table(const SSL_CTX* ctx) { return ctx->method; }
const SSL_PROTOCOL_TABLE* SSL_get_protocol_table(const SSL* s) { return s->method; }

// Switches the context to another method and rebuilds its cipher lists from the built-in defaults.
// The method is assigned first and stays assigned if a later step fails, so a return of 0 does not
// mean the context is unchanged.
int SSL_CTX_set_ssl_version(SSL_CTX* ctx, const SSL_PROTOCOL_TABLE* method) {
    ctx->method = method;
    if (!SSL_CTX_set_tls13_suites(ctx, "TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256")) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_SSL_LIBRARY_HAS_NO_CIPHERS);
        return 0;
    }
    // The TLS 1.3 suites must be set before this call, which takes them as input. An empty list
    // counts as failure just like NULL, since a context without suites could not complete a
    // handshake.
    VARNEL_PTR_STACK* sk = ssl_create_cipher_list(ctx, ctx->tls13_ciphersuites, &ctx->cipher_list,
                                                  &ctx->cipher_list_by_id, "ALL:!COMPLEMENTOFDEFAULT:!eNULL", &ctx->cert);
    if (sk == nullptr || VARNEL_sk_count(sk) <= 0) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_SSL_LIBRARY_HAS_NO_CIPHERS);
        return 0;
    }
    return 1;
}

// Looks at the flag in the operations and not at the version number, so the answer also holds for
// the any-version DTLS tables.
int SSL_uses_datagrams(const SSL* s) { return (s->method->ops->enc_flags & SSL_ENC_FLAG_DTLS) != 0; }

// The value depends on the method, since dtls_table installs its own lifetime function over the
// TLS one.
long SSL_get_default_session_lifetime(const SSL* s) { return tamzel::call(s->method->default_timeout); }

int SSL_get_protocol_version(const SSL* s) { return s->version; }

const char* SSL_get_version_text(const SSL* s) { return ssl_version_text(s->version); }

// The bound setter: 0 is stored (no bound); a value that is no TLS or DTLS
// version is refused; a valid one is kept only by the any-version table of
// its own family, and ignored (still 1) by a fixed-version table.
int ssl_set_version_bound(int method_version, int version, int* bound) {
    if (version == 0) {
        *bound = 0;
        return 1;
    }
    // DTLS numbers run downwards, so ">= DTLS1_2_VERSION" means "no newer than DTLS 1.2". 0xFEFD
    // and 0xFEFF pass, 0xFEFC is too low, and 0xFF00 itself fails because its high byte is not
    // 0xFE.
    const bool tls = version >= SSL3_VERSION && version <= TLS1_3_VERSION;
    const bool dtls = version == DTLS1_BAD_VER ||
                      (dtls_order(version) >= DTLS1_2_VERSION && dtls_order(version) <= 0xFF00 &&
                       is_dtls_version(version));
    if (!tls && !dtls) return 0;
    // An any-version TLS method given 0xFEFD, for example, returns 1 but leaves *bound as it was,
    // so success does not prove that the value was stored.
    if ((method_version == TLS_ANY_VERSION && tls) || (method_version == DTLS_ANY_VERSION && dtls)) *bound = version;
    return 1;
}

// Checks a new minimum or maximum against the opposite bound already in place, and changes nothing
// if the pair is refused. Only the bound chosen by is_max can be written.
int ssl_check_and_set_bound(int method_version, int* min_v, int* max_v, int is_max, int value) {
    const int other = is_max ? *min_v : *max_v;
    // 0 fits both families; otherwise both values must be of one family.
    if (value != 0 && other != 0 && is_dtls_version(value) != is_dtls_version(other)) return 0;
    // An unset bound of 0 also comes this way, because is_dtls_version(0) is false. That includes
    // a DTLS value's absence on both sides, but not a DTLS value paired with 0.
    if (!is_dtls_version(value) && !is_dtls_version(other)) {
        int lo = is_max ? other : value;
        int hi = is_max ? value : other;
        // An unset end is widened to the limit of the TLS family for this test only; the stored
        // bound remains 0.
        if (lo == 0) lo = SSL3_VERSION;
        if (hi == 0) hi = TLS1_3_VERSION;
        // Refuses a range that starts below SSLv3 and reaches into the supported versions. A
        // minimum of 0x0200 with no maximum gives lo 0x0200 and hi 0x0304, so the result is 0.
        if (lo < SSL3_VERSION && hi >= SSL3_VERSION) return 0;
    }
    // The range test alone does not prove that value is a real version, so the setter still has
    // the last word and can return 0.
    return ssl_set_version_bound(method_version, value, is_max ? max_v : min_v);
}

}  // extern "C"

// Both arguments repeat the getter's name, so renaming one of these getters above means changing
// its entry here as well.
TAMZEL_SLOT(TLS10_method, TLS10_method);
TAMZEL_SLOT(TLS10_server_method, TLS10_server_method);
TAMZEL_SLOT(TLS10_client_method, TLS10_client_method);
TAMZEL_SLOT(DTLS_any_version_client_method, DTLS_any_version_client_method);
TAMZEL_SLOT(DTLS_any_version_method, DTLS_any_version_method);
TAMZEL_SLOT(DTLS_any_version_server_method, DTLS_any_version_server_method);
TAMZEL_SLOT(TLS_any_version_client_method, TLS_any_version_client_method);
TAMZEL_SLOT(TLS_any_version_method, TLS_any_version_method);
TAMZEL_SLOT(TLS_any_version_server_method, TLS_any_version_server_method);
