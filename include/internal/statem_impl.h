// The handshake engine's own records: the state-machine enumerations, the
// role hook table the driver calls, the read cursor, the extension table
// and the functions the message, extension and version files share.
#ifndef TAMZEL_INTERNAL_STATEM_IMPL_H
#define TAMZEL_INTERNAL_STATEM_IMPL_H

#include "internal/err.h"
#include "internal/ssl_record_layer.h"

// Read-only view of received bytes handed to every message processor.
typedef RPACKET TLS_READ_CURSOR;

// Flow states (FLOW_UNINITIALISED and FLOW_ERROR are in ssl_impl.h).
constexpr int FLOW_READING = 2, FLOW_WRITING = 3, FLOW_FINISHED = 4;
// Sub-states of the write and read sides.
constexpr int WRITE_TRANSITION = 0, WRITE_PRE_WORK = 1, WRITE_SEND = 2, WRITE_POST_WORK = 3;
// The read numbers overlap the write ones: READ_HEADER and WRITE_TRANSITION are both 0,
// READ_POST_PROCESS and WRITE_SEND both 2. A sub-state therefore means something only together
// with the flow state that says which side is running.
constexpr int READ_HEADER = 0, READ_BODY = 1, READ_POST_PROCESS = 2;
// Work states of pre-work, post-work and post-process hooks.
constexpr int WORK_FAILED = 0, WORK_STOP = 1, WORK_CONTINUE = 2, WORK_PENDING_1 = 3, WORK_PENDING_2 = 4,
              WORK_PENDING_3 = 5;
// Hook results.
constexpr int TRANSITION_FAILED = 0, TRANSITION_CONTINUE = 1, TRANSITION_FINISHED = 2;
// Only PROCESS_FAILED is zero, so a plain truth test cannot tell a finished message from one that
// still needs post_process_message. The same numbers mean other things in the TRANSITION_ and
// WORK_ sets, so a result must not be passed from one set to another unconverted.
constexpr int PROCESS_FAILED = 0, PROCESS_DONE_READING = 1, PROCESS_NEEDS_POST_PROCESS = 2,
              PROCESS_CONTINUE_READING = 3;
// CONSTRUCT_SKIPPED is non-zero although no message was built; callers have to compare with it by
// name before they send anything.
constexpr int CONSTRUCT_FAILED = 0, CONSTRUCT_DONE = 1, CONSTRUCT_SKIPPED = 2;
// Zero covers both a retry and an error, so the caller has to find out which it was from the
// connection's state, not from this value.
constexpr int SUBMACHINE_RETRY_OR_ERROR = 0, SUBMACHINE_DONE = 1, SUBMACHINE_HANDSHAKE_OVER = 2;

// Handshake steps (0 and 1 are in ssl_impl.h).
enum : int {
    // Counting starts at 2 because 0 and 1 are taken, and each later step is one higher, up to 49
    // for the last. A step inserted in the middle renumbers all that follow; one added at the end
    // leaves the existing values alone. HelloVerifyRequest itself exists only in DTLS.
    TLS_STEP_CLIENT_READ_HELLO_VERIFY_REQUEST = 2,
    TLS_STEP_CLIENT_READ_SERVER_HELLO,
    TLS_STEP_CLIENT_READ_CERTIFICATE,
    TLS_STEP_CLIENT_READ_CERTIFICATE_STATUS,
    TLS_STEP_CLIENT_READ_KEY_EXCHANGE,
    TLS_STEP_CLIENT_READ_CERTIFICATE_REQUEST,
    TLS_STEP_CLIENT_READ_SERVER_DONE,
    // In TLS 1.3 this message arrives after the handshake is over, and more than one may come; in
    // TLS 1.2 and below it comes before the server's ChangeCipherSpec.
    TLS_STEP_CLIENT_READ_SESSION_TICKET,
    TLS_STEP_CLIENT_READ_CHANGE_CIPHER_SPEC,
    TLS_STEP_CLIENT_READ_FINISHED,
    TLS_STEP_CLIENT_WRITE_CLIENT_HELLO,
    TLS_STEP_CLIENT_WRITE_CERTIFICATE,
    TLS_STEP_CLIENT_WRITE_KEY_EXCHANGE,
    TLS_STEP_CLIENT_WRITE_CERTIFICATE_VERIFY,
    // ChangeCipherSpec is not a handshake message on the wire: it has its own record type and no
    // handshake header. It is a step here so that it can take its turn in the same sequence, under
    // the message number 257.
    TLS_STEP_CLIENT_WRITE_CHANGE_CIPHER_SPEC,
    TLS_STEP_CLIENT_WRITE_NEXT_PROTO,
    TLS_STEP_CLIENT_WRITE_FINISHED,
    TLS_STEP_SERVER_WRITE_HELLO_REQUEST,
    TLS_STEP_SERVER_READ_CLIENT_HELLO,
    TLS_STEP_SERVER_WRITE_HELLO_VERIFY_REQUEST,
    TLS_STEP_SERVER_WRITE_SERVER_HELLO,
    TLS_STEP_SERVER_WRITE_CERTIFICATE,
    TLS_STEP_SERVER_WRITE_KEY_EXCHANGE,
    TLS_STEP_SERVER_WRITE_CERTIFICATE_REQUEST,
    TLS_STEP_SERVER_WRITE_SERVER_DONE,
    TLS_STEP_SERVER_READ_CERTIFICATE,
    TLS_STEP_SERVER_READ_KEY_EXCHANGE,
    TLS_STEP_SERVER_READ_CERTIFICATE_VERIFY,
    TLS_STEP_SERVER_READ_NEXT_PROTO,
    TLS_STEP_SERVER_READ_CHANGE_CIPHER_SPEC,
    TLS_STEP_SERVER_READ_FINISHED,
    TLS_STEP_SERVER_WRITE_SESSION_TICKET,
    TLS_STEP_SERVER_WRITE_CERTIFICATE_STATUS,
    TLS_STEP_SERVER_WRITE_CHANGE_CIPHER_SPEC,
    TLS_STEP_SERVER_WRITE_FINISHED,
    TLS_STEP_SERVER_WRITE_ENCRYPTED_EXTENSIONS,
    // The client's steps are not one block: 2 to 18 are followed by the server's, and this one is
    // 38. Neither the role nor the direction can be told from a range of step values.
    TLS_STEP_CLIENT_READ_ENCRYPTED_EXTENSIONS,
    TLS_STEP_CLIENT_READ_CERTIFICATE_VERIFY,
    TLS_STEP_SERVER_WRITE_CERTIFICATE_VERIFY,
    TLS_STEP_CLIENT_READ_HELLO_REQUEST,
    TLS_STEP_SERVER_WRITE_KEY_UPDATE,
    TLS_STEP_CLIENT_WRITE_KEY_UPDATE,
    TLS_STEP_SERVER_READ_KEY_UPDATE,
    TLS_STEP_CLIENT_READ_KEY_UPDATE,
    // This step and the next stand for phases around early data, not for a message that is read or
    // written.
    TLS_STEP_EARLY_DATA,
    TLS_STEP_PENDING_EARLY_DATA_END,
    TLS_STEP_CLIENT_WRITE_END_OF_EARLY_DATA,
    TLS_STEP_SERVER_READ_END_OF_EARLY_DATA,
};

// Handshake message types the engine itself knows; 257 is a
// ChangeCipherSpec carried through the handshake path.
constexpr int SSL3_MT_HELLO_REQUEST = 0, SSL3_MT_CLIENT_HELLO = 1, SSL3_MT_SERVER_HELLO = 2,
              SSL3_MT_NEWSESSION_TICKET = 4, SSL3_MT_ENCRYPTED_EXTENSIONS = 8, SSL3_MT_CERTIFICATE = 11,
              SSL3_MT_CERTIFICATE_VERIFY = 15, SSL3_MT_FINISHED = 20, SSL3_MT_KEY_UPDATE = 24,
              SSL3_MT_MESSAGE_HASH = 254, SSL3_MT_CHANGE_CIPHER_SPEC = 257;
// One byte of message type and three bytes of body length.
constexpr size_t SSL3_HM_HEADER_LENGTH = 4;
constexpr size_t SSL3_HANDSHAKE_BUFFER_SIZE = 16384;

// Alerts the engine raises.
constexpr int TLS_AD_CLOSE_NOTIFY = 0, TLS_AD_UNEXPECTED_MESSAGE = 10, TLS_AD_HANDSHAKE_FAILURE = 40,
              TLS_AD_BAD_CERTIFICATE = 42, TLS_AD_UNSUPPORTED_CERTIFICATE = 43, TLS_AD_CERTIFICATE_REVOKED = 44,
              TLS_AD_CERTIFICATE_EXPIRED = 45, TLS_AD_CERTIFICATE_UNKNOWN = 46, TLS_AD_ILLEGAL_PARAMETER = 47,
              TLS_AD_UNKNOWN_CA = 48, TLS_AD_DECODE_ERROR = 50, TLS_AD_DECRYPT_ERROR = 51,
              TLS_AD_PROTOCOL_VERSION = 70, TLS_AD_MISSING_EXTENSION = 109, TLS_AD_UNSUPPORTED_EXTENSION = 110;

// Info-callback events.
constexpr int SSL_CB_HANDSHAKE_START = 0x10, SSL_CB_HANDSHAKE_DONE = 0x20, SSL_CB_CONNECT_LOOP = 0x1001,
              SSL_CB_ACCEPT_LOOP = 0x2001, SSL_CB_CONNECT_EXIT = 0x1002, SSL_CB_ACCEPT_EXIT = 0x2002;
constexpr int SSL_SECOP_VERSION = 9, SSL_SECOP_CURVE_CHECK = 0x20006;
constexpr int SSL_MD_MD5_SHA1_IDX = 9;
// Rows of the TLS 1.3 secrets of a connection.
constexpr int TLS13_SECRET_EARLY = 0, TLS13_SECRET_HANDSHAKE = 1, TLS13_SECRET_MASTER = 2;
// Statistics counters of a context, in their order.
constexpr int SSL_STAT_CONNECT = 0, SSL_STAT_CONNECT_RENEGOTIATE = 1, SSL_STAT_CONNECT_GOOD = 2,
              SSL_STAT_ACCEPT = 3, SSL_STAT_ACCEPT_RENEGOTIATE = 4, SSL_STAT_ACCEPT_GOOD = 5, SSL_STAT_HIT = 9;

// KeyUpdate and post-handshake-authentication states.
constexpr int KEY_UPDATE_NONE = -1, KEY_UPDATE_NOT_REQUESTED = 0, KEY_UPDATE_REQUESTED = 1;
// One scale serves both roles. Only a client sends the post_handshake_auth extension and only a
// server receives it, so PHA_EXT_SENT belongs to a client and PHA_EXT_RECEIVED to a server.
constexpr int PHA_NONE = 0, PHA_EXT_SENT = 1, PHA_EXT_RECEIVED = 2, PHA_REQUEST_PENDING = 3, PHA_REQUESTED = 4;



using TLS_CONSTRUCT_FN = int (*)(SSL* s, WPACKET* pkt);
using TLS_INFO_CB = void (*)(const SSL*, int, int);
using TLS_MSG_CB = void (*)(int, int, int, const void*, size_t, SSL*, void*);

// The hooks of one role. The client's and the server's tables come from
// varl_statem_client_hooks / varl_statem_server_hooks; a connection may
// carry its own (statem.hooks).
struct tls_role_hooks_st {
    int (*write_transition)(SSL* s);
    // Takes a WORK_ state and gives one back, so a step that had to pause can be entered again at
    // the point the state names. post_work and post_process_message follow the same pattern.
    int (*pre_work)(SSL* s, int wst);
    // Builds nothing through its signature alone: it hands back the builder in confunc and the
    // message type in mt. The type is an int because the ChangeCipherSpec value 257 does not fit
    // in a byte.
    int (*construct_message)(SSL* s, WPACKET* pkt, TLS_CONSTRUCT_FN* confunc, int* mt);
    int (*post_work)(SSL* s, int wst);
    int (*read_transition)(SSL* s, int mt);
    // Gets no message type, so the limit has to come from the connection, such as the step it is
    // in.
    size_t (*max_message_size)(SSL* s);
    // Gives a PROCESS_ result; PROCESS_NEEDS_POST_PROCESS is the one that leads on to
    // post_process_message.
    int (*process_message)(SSL* s, TLS_READ_CURSOR* pkt);
    int (*post_process_message)(SSL* s, int wst);
};
typedef struct tls_role_hooks_st TLS_ROLE_HOOKS;

// Reports a fatal handshake error: the error record at the caller, the
// state change and the alert in the reporter; al -1 sends no alert.
#define SSLfatal(s, al, reason)                                     \
    do {                                                            \
        VARL_RAISE(ERR_LIB_SSL, (reason));                          \
        varl_statem_abort_with_alert((s), (al), (reason), nullptr); \
    } while (0)
// As SSLfatal, with detail for the error record; the alert reporter still gets a null format. At
// least one argument must follow reason, because the expansion puts a comma before them. reason is
// expanded twice, so it should have no side effects. The macro does not leave the calling
// function, which has to return its own failure value.
#define SSLfatal_data(s, al, reason, ...)                           \
    do {                                                            \
        VARL_RAISE_DATA(ERR_LIB_SSL, (reason), __VA_ARGS__);        \
        varl_statem_abort_with_alert((s), (al), (reason), nullptr); \
    } while (0)

// ---- extensions ----

constexpr unsigned int EXTCTX_TLS_ONLY = 0x1, EXTCTX_DTLS_ONLY = 0x2, EXTCTX_TLS_IMPLEMENTATION_ONLY = 0x4,
                       EXTCTX_SSL3_ALLOWED = 0x8, EXTCTX_TLS1_2_AND_BELOW_ONLY = 0x10, EXTCTX_TLS1_3_ONLY = 0x20,
                       EXTCTX_IGNORE_ON_RESUMPTION = 0x40, EXTCTX_CLIENT_HELLO = 0x80,
                       EXTCTX_TLS1_2_SERVER_HELLO = 0x100, EXTCTX_TLS1_3_SERVER_HELLO = 0x200,
                       EXTCTX_TLS1_3_ENCRYPTED_EXTENSIONS = 0x400, EXTCTX_TLS1_3_HELLO_RETRY_REQUEST = 0x800,
                       EXTCTX_TLS1_3_CERTIFICATE = 0x1000, EXTCTX_TLS1_3_NEW_SESSION_TICKET = 0x2000,
                       EXTCTX_TLS1_3_CERTIFICATE_REQUEST = 0x4000;
// EXTCONS_NOT_SENT is also non-zero: leaving an extension out is a normal outcome, and only
// EXTCONS_FAILED is an error.
constexpr int EXTCONS_FAILED = 0, EXTCONS_SENT = 1, EXTCONS_NOT_SENT = 2;
// The same bit as EXTFLAG_SENT_BIT in ssl_settings_impl.h, where 0x1 is the received bit; the two
// definitions have to stay equal.
constexpr uint8_t EXTFLAG_SENT = 0x2;
// Valid rows are 0 to 25. The psk row is the last one, which fits the TLS 1.3 rule that
// pre_shared_key ends the ClientHello, since its binders cover everything before them. A new row
// has to go in before it, with the count and the indices below adjusted.
constexpr size_t TLSEXT_IDX_NUM_BUILTINS = 26;
// Row numbers of the table, not wire types: supported_versions is row 17 but type 0x002B.
constexpr size_t TLSEXT_IDX_supported_versions = 17, TLSEXT_IDX_psk_kex_modes = 18, TLSEXT_IDX_psk = 25;
constexpr unsigned int TLSEXT_TYPE_supported_versions = 0x002B, TLSEXT_TYPE_psk = 0x0029,
                       TLSEXT_TYPE_cookie = 0x002C, TLSEXT_TYPE_renegotiate = 0xFF01,
                       TLSEXT_TYPE_signed_certificate_timestamp = 0x0012, TLSEXT_TYPE_cryptopro_bug = 0xFDE8;

// One extension of a received block.
struct TLS_RAW_EXTENSION {
    // A view, not a copy, so the received message has to stay in place while the entry is in use.
    TLS_READ_CURSOR data;
    // Needed beside data because an extension with an empty body is legal: length zero does not
    // mean absent.
    int present;
    int parsed;
    unsigned int type;
    // Keeps the order of arrival, which the position in an array indexed by table row does not
    // show.
    size_t received_order;
};

// One row of the built-in extension table.
struct TLS_EXTENSION_ROW {
    unsigned int type;
    // EXTCTX_ bits joined together: the messages the extension may appear in, and limits on
    // protocol and version. For ClientHello and the TLS 1.2 ServerHello, for example, 0x80 | 0x100
    // gives 0x180.
    unsigned int context;
    int (*init)(SSL* s, unsigned int context);
    // x and chainidx matter for the TLS 1.3 Certificate message, where each certificate of the
    // chain carries its own extensions.
    int (*parse_ctos)(SSL* s, TLS_READ_CURSOR* pkt, unsigned int context, X509* x, size_t chainidx);
    int (*parse_stoc)(SSL* s, TLS_READ_CURSOR* pkt, unsigned int context, X509* x, size_t chainidx);
    int (*construct_stoc)(SSL* s, WPACKET* pkt, unsigned int context, X509* x, size_t chainidx);
    int (*construct_ctos)(SSL* s, WPACKET* pkt, unsigned int context, X509* x, size_t chainidx);
    // Gets no cursor, only the sent flag, so it can also deal with an extension that did not
    // arrive.
    int (*final)(SSL* s, unsigned int context, int sent);
};

extern "C" {

// Wipes the handshake buffer as far as it was written and frees it (TLS,
// at the end of a handshake).
void ssl_release_handshake_buffer(SSL* s);

// Driver and the queries of the record layer and the public calls.
int state_machine(SSL* s, int server);
void varl_statem_fail_with_alert(SSL* s, int al);
void varl_statem_reenter_for_early_data(SSL* s, int sending);
int varl_statem_handshake_depth(const SSL* s);
void varl_statem_after_listen(SSL* s);
int varl_statem_flush_write_bio(SSL* s);
int varl_statem_app_data_in_handshake_ok(const SSL* s);
int varl_statem_may_skip_early_data(const SSL* s);
int varl_statem_exporter_ok(const SSL* s);
int varl_statem_early_exporter_ok(const SSL* s);
const TLS_ROLE_HOOKS* varl_statem_hooks_of(const SSL* s);

// Message reading (TLS).
int tls_get_message_header(SSL* s, int* mt);
// Follows tls_get_message_header, since the length in the header decides how many body bytes to
// wait for.
int tls_read_message_body(SSL* s, size_t* len);

// Shared messages.
int tls_construct_change_cipher_spec(SSL* s, WPACKET* pkt);
int tls_process_change_cipher_spec(SSL* s, TLS_READ_CURSOR* pkt);
int tls_construct_finished(SSL* s, WPACKET* pkt);
int tls_process_finished(SSL* s, TLS_READ_CURSOR* pkt);
int ssl3_expected_peer_finished(SSL* s);
// tls13tbs comes without a size, so the caller must provide enough room for the TLS 1.3 signed
// content: 64 padding bytes, a 33-byte context string, a zero byte and the transcript hash, which
// makes 64 + 33 + 1 + 48 = 146 with SHA-384.
int get_cert_verify_tbs_data(SSL* s, unsigned char* tls13tbs, const void** hdata, size_t* hdatalen);
int tls_construct_key_update(SSL* s, WPACKET* pkt);
int tls_process_key_update(SSL* s, TLS_READ_CURSOR* pkt);
int ssl_add_cert_to_wpacket(SSL* s, WPACKET* pkt, X509* x, int chain);
int ssl3_output_cert_chain(SSL* s, WPACKET* pkt, const SSL_CERT_SLOT* cpk);
int tls_construct_cert_verify(SSL* s, WPACKET* pkt);
int tls_process_cert_verify(SSL* s, TLS_READ_CURSOR* pkt);
VARNEL_PTR_STACK* ssl_ca_names_to_send(SSL* s);
int construct_ca_names(SSL* s, VARNEL_PTR_STACK* names, WPACKET* pkt);
int parse_ca_names(SSL* s, TLS_READ_CURSOR* pkt);
// The signature covers the client and server randoms, 32 bytes each, ahead of the parameters,
// which ties it to this handshake. The signed data is thus 64 + paramlen bytes.
int construct_key_exchange_tbs(SSL* s, unsigned char** ptbs, const void* param, size_t paramlen);
int ssl_verify_error_to_alert(int verify_error);
int ssl_compression_allowed(SSL* s);
int ssl_group_in_list(SSL* s, uint16_t group_id, const uint16_t* groups, size_t num_groups, int checkallow);
int tls13_save_handshake_digest_for_pha(SSL* s);
// Relies on an earlier tls13_save_handshake_digest_for_pha: every post-handshake authentication
// starts from the transcript of the main handshake, not from that of a previous request.
int tls13_restore_handshake_digest_for_pha(SSL* s);
// After a HelloRetryRequest, TLS 1.3 replaces the first ClientHello in the transcript with a
// synthetic message of type 254 that holds its hash. With SHA-256 that is 4 + 32 = 36 bytes.
int tls13_restart_transcript_with_hash(SSL* s, const unsigned char* hash, size_t hashlen,
                                       const unsigned char* hrr, size_t hrrlen);

// Version negotiation, set-up and finish.
int ssl_apply_version_bound(int method_version, int version, int* bound);
int ssl_version_range(SSL* s, int* min_version, int* max_version, int* real_max);
int ssl_set_hello_version(SSL* s);
int ssl_choose_client_version(SSL* s, int version, TLS_RAW_EXTENSION* extensions);
int ssl_pick_server_version(SSL* s, int legacy_version, TLS_RAW_EXTENSION* extensions, int* dgrd);
int ssl_version_usable(SSL* s, int version, const SSL_PROTOCOL_TABLE** meth);
int ssl_at_highest_version(SSL* s);
// Needs the connection because DTLS numbers run downwards: DTLS 1.2 is 0xFEFD and the older DTLS
// 1.0 is 0xFEFF, so a plain comparison would give the wrong order.
int ssl_version_cmp(const SSL* s, int a, int b);
int tls_setup_handshake(SSL* s);
int tls_finish_handshake(SSL* s, int wst, int clearbufs, int stop);

// Extensions.
int tls_construct_extensions(SSL* s, WPACKET* pkt, unsigned int context, X509* x, size_t chainidx);
// Comes before the parsing calls below, which work on the array it delivers through res.
int tls_collect_extensions(SSL* s, TLS_READ_CURSOR* packet, unsigned int context, TLS_RAW_EXTENSION** res,
                           size_t* len, int init);
int tls_parse_one_extension(SSL* s, size_t idx, unsigned int context, TLS_RAW_EXTENSION* exts, X509* x,
                            size_t chainidx);
int tls_parse_extension_set(SSL* s, unsigned int context, TLS_RAW_EXTENSION* exts, X509* x, size_t chainidx,
                            int fin);
int tls_check_extension_contexts(SSL* s, unsigned int context, const TLS_RAW_EXTENSION* exts);
int tls_extension_relevant(const SSL* s, unsigned int extctx, unsigned int thisctx);
// Takes max_version because the version is not yet agreed when a ClientHello is built.
int tls_extension_wanted(const SSL* s, unsigned int extctx, unsigned int thisctx, int max_version);
unsigned int tls_extension_type_at(size_t idx);
const TLS_EXTENSION_ROW* tls_extension_row(size_t idx);

}  // extern "C"

// Downgrade sentinels of RFC 8446 section 4.1.3.
inline constexpr unsigned char kTls12Downgrade[8] = {0x44, 0x4F, 0x57, 0x4E, 0x47, 0x52, 0x44, 0x01};
// Differs from kTls12Downgrade only in the last byte, so a comparison has to cover all eight. The
// value goes in the last eight bytes of the server random: this one when a server that supports
// more settles on TLS 1.1 or below, the other for TLS 1.2.
inline constexpr unsigned char kTls11Downgrade[8] = {0x44, 0x4F, 0x57, 0x4E, 0x47, 0x52, 0x44, 0x00};

// Reads the method's flag, not a version number, so it needs s->method and its ops to be set.
inline bool ssl_is_dtls(const SSL* s) { return (s->method->ops->enc_flags & SSL_ENC_FLAG_DTLS) != 0; }
// Both exclusions are needed because >= alone lets too much through: DTLS versions such as 0xFEFD
// are numerically above TLS 1.3, and so is TLS_ANY_VERSION, the value of a method whose version is
// still open.
inline bool ssl_is_tls13(const SSL* s) {
    return !ssl_is_dtls(s) && s->method->version >= TLS1_3_VERSION && s->method->version != TLS_ANY_VERSION;
}
// Stays true until the Finished values of both sides are stored. With only one of them known the
// first handshake is still running; a later renegotiation finds both lengths non-zero.
inline bool ssl_is_first_handshake(const SSL* s) {
    return s->s3.finish_md_len == 0 || s->s3.peer_finish_md_len == 0;
}

#endif
