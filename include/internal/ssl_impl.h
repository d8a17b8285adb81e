// The TLS records inside the library: context, connection, protocol and
// version method tables, suite records, and the functions the TLS files
// share. Fields not used yet by any file stay as the later layers (record
// layer, handshake, sessions, certificates) will fill them.
#ifndef TAMZEL_INTERNAL_SSL_IMPL_H
#define TAMZEL_INTERNAL_SSL_IMPL_H

#include <cstddef>
#include <cstdint>

#include "internal/dane.h"
#include "internal/packet.h"
#include "varnel/bio.h"
#include "varnel/bn.h"
#include "varnel/buffer.h"
#include "varnel/crypto.h"
#include "varnel/engine.h"
#include "varnel/evp.h"
#include "varnel/lhash.h"
#include "varnel/pkey_ctrl.h"
#include "varnel/signature.h"
#include "varnel/ssl.h"
#include "varnel/ssl_settings.h"
#include "varnel/stack.h"
#include "varnel/x509.h"
#include "varnel/x509_vfy.h"

struct evp_pkey_st;
struct tls_record_st;
typedef struct x509_store_st X509_STORE;
typedef struct ctlog_store_st CTLOG_STORE;
typedef struct comp_ctx_st COMP_CTX;
typedef struct ssl_cert_set_st SSL_CERT_SET;
typedef struct ssl_version_ops_st SSL_VERSION_OPS;

// ---- suite records ----

// Key-exchange bits.
constexpr uint32_t SSL_kRSA = 0x001, SSL_kDHE = 0x002, SSL_kECDHE = 0x004, SSL_kPSK = 0x008, SSL_kGOST = 0x010,
                   SSL_kSRP = 0x020, SSL_kRSAPSK = 0x040, SSL_kECDHEPSK = 0x080, SSL_kDHEPSK = 0x100,
                   SSL_kGOST18 = 0x200;
constexpr uint32_t SSL_PSK = SSL_kPSK | SSL_kRSAPSK | SSL_kECDHEPSK | SSL_kDHEPSK;
// Authentication bits.
constexpr uint32_t SSL_aRSA = 0x01, SSL_aDSS = 0x02, SSL_aNULL = 0x04, SSL_aECDSA = 0x08, SSL_aPSK = 0x10,
                   SSL_aGOST01 = 0x20, SSL_aSRP = 0x40, SSL_aGOST12 = 0x80;
constexpr uint32_t SSL_aCERT = SSL_aRSA | SSL_aDSS | SSL_aECDSA | SSL_aGOST01 | SSL_aGOST12;
// Encryption bits: bit n is row n of the cipher table.
constexpr uint32_t SSL_ENC_DES = 1u << 0, SSL_ENC_3DES = 1u << 1, SSL_ENC_RC4 = 1u << 2, SSL_ENC_RC2 = 1u << 3,
                   SSL_ENC_IDEA = 1u << 4, SSL_ENC_eNULL = 1u << 5, SSL_ENC_AES128CBC = 1u << 6,
                   SSL_ENC_AES256CBC = 1u << 7, SSL_ENC_CAMELLIA128 = 1u << 8, SSL_ENC_CAMELLIA256 = 1u << 9,
                   SSL_ENC_GOST89CNT = 1u << 10, SSL_ENC_SEED = 1u << 11, SSL_ENC_AESGCM128 = 1u << 12,
                   SSL_ENC_AESGCM256 = 1u << 13, SSL_ENC_AESCCM128 = 1u << 14, SSL_ENC_AESCCM256 = 1u << 15,
                   SSL_ENC_AESCCM8_128 = 1u << 16, SSL_ENC_AESCCM8_256 = 1u << 17, SSL_ENC_GOST89CNT12 = 1u << 18,
                   SSL_ENC_CHACHA20 = 1u << 19, SSL_ENC_ARIAGCM128 = 1u << 20, SSL_ENC_ARIAGCM256 = 1u << 21,
                   SSL_ENC_MAGMA = 1u << 22, SSL_ENC_KUZNYECHIK = 1u << 23;
constexpr int SSL_ENC_NUM_IDX = 24;
// MAC bits; AEAD has no digest row.
constexpr uint32_t SSL_MAC_MD5 = 0x001, SSL_MAC_SHA1 = 0x002, SSL_MAC_GOST94 = 0x004, SSL_MAC_GOST89IMIT = 0x008,
                   SSL_MAC_SHA256 = 0x010, SSL_MAC_SHA384 = 0x020, SSL_MAC_AEAD = 0x040, SSL_MAC_GOST12 = 0x080,
                   SSL_MAC_GOST89IMIT12 = 0x100, SSL_MAC_GOST12_512 = 0x200, SSL_MAC_MAGMAOMAC = 0x400,
                   SSL_MAC_KUZNYECHIKOMAC = 0x800;
constexpr int SSL_MD_NUM_IDX = 14;
// Strength classes; ND marks suites outside the default list.
constexpr uint32_t SSL_STRONG_NONE = 0x01, SSL_STRONG_LOW = 0x02, SSL_STRONG_MEDIUM = 0x04, SSL_STRONG_HIGH = 0x08,
                   SSL_STRONG_FIPS = 0x10, SSL_STRONG_ND = 0x20;
// digest_pair: handshake digest index in bits 0-7, PRF digest index in 8-15.
constexpr uint32_t SSL_DIGEST_STREAM_MAC = 0x10000, SSL_DIGEST_TLSTREE = 0x20000;

struct ssl_cipher_st {
    int usable;
    const char* name;
    const char* standard_name;
    uint32_t id;
    uint32_t kx_mask;
    uint32_t auth_mask;
    uint32_t enc_mask;
    uint32_t mac_mask;
    int tls_low, tls_high;
    int dtls_low, dtls_high;
    uint32_t strength_class;
    uint32_t digest_pair;
    int effective_bits;
    uint32_t cipher_bits;
};

// ---- method tables ----

struct ssl_version_ops_st {
    int (*enc)(SSL* s, struct tls_record_st* recs, size_t n, int sending, struct tls_record_mac_ref_st* macs,
               size_t mac_size);
    int (*mac)(SSL* s, struct tls_record_st* rec, unsigned char* md, int sending);
    int (*setup_key_block)(SSL* s);
    int (*generate_master_secret)(SSL* s, unsigned char* out, unsigned char* p, size_t len, size_t* secret_size);
    int (*change_cipher_state)(SSL* s, int which);
    size_t (*final_finish_mac)(SSL* s, const char* label, size_t label_len, unsigned char* out);
    const char* client_finished_label;
    size_t client_finished_label_len;
    const char* server_finished_label;
    size_t server_finished_label_len;
    int (*alert_value)(int description);
    int (*export_keying_material)(SSL* s, unsigned char* out, size_t olen, const char* label, size_t llen,
                                  const unsigned char* context, size_t contextlen, int use_context);
    uint32_t enc_flags;
    int (*open_handshake_message)(SSL* s, WPACKET* pkt, int htype);
    int (*seal_handshake_message)(SSL* s, WPACKET* pkt, int htype);
    int (*emit_handshake)(SSL* s);
};

// Version-operations flags.
constexpr uint32_t SSL_ENC_FLAG_EXPLICIT_IV = 0x1, SSL_ENC_FLAG_SIGALGS = 0x2, SSL_ENC_FLAG_SHA256_PRF = 0x4,
                   SSL_ENC_FLAG_DTLS = 0x8, SSL_ENC_FLAG_TLS1_2_CIPHERS = 0x10;
// Protocol-table flags.
constexpr uint32_t SSL_METHOD_NO_SUITEB = 0x2;

struct ssl_protocol_table_st {
    int version;
    uint32_t flags;
    uint64_t mask;  // the option bit that disables this version
    int (*conn_init)(SSL* s);
    int (*conn_reset)(SSL* s);
    void (*conn_release)(SSL* s);
    int (*accept)(SSL* s);
    int (*connect)(SSL* s);
    int (*read)(SSL* s, void* buf, size_t len, size_t* readbytes);
    int (*peek)(SSL* s, void* buf, size_t len, size_t* readbytes);
    int (*write)(SSL* s, const void* buf, size_t len, size_t* written);
    int (*shutdown)(SSL* s);
    int (*renegotiate)(SSL* s);
    int (*renegotiate_check)(SSL* s, int initok);
    int (*read_bytes)(SSL* s, int type, int* recvd_type, unsigned char* buf, size_t len, int peek,
                      size_t* readbytes);
    int (*write_bytes)(SSL* s, int type, const void* buf, size_t len, size_t* written);
    int (*dispatch_alert)(SSL* s);
    long (*ssl_ctrl)(SSL* s, int cmd, long larg, void* parg);
    long (*ssl_ctx_ctrl)(SSL_CTX* ctx, int cmd, long larg, void* parg);
    const SSL_CIPHER* (*cipher_from_code)(const unsigned char* code);
    int (*cipher_to_code)(const SSL_CIPHER* c, WPACKET* pkt, size_t* len);
    size_t (*pending)(const SSL* s);
    int (*num_ciphers)(void);
    const SSL_CIPHER* (*cipher_at)(unsigned int i);
    long (*default_timeout)(void);
    const SSL_VERSION_OPS* ops;
    int (*version_query)(void);
    long (*callback_ctrl)(SSL* s, int cmd, void (*fp)(void));
    long (*ctx_callback_ctrl)(SSL_CTX* ctx, int cmd, void (*fp)(void));
};

// ---- pieces of the records that later layers own ----

// Certificate set: the later certificate layer grows it; today it is the
// count that sharing between connections needs.
// One custom extension and the list a certificate set keeps.
struct tls_custom_ext_st {
    uint16_t ext_type;
    int role;  // 0 client, 1 server, 2 both
    unsigned int context;
    uint32_t ext_flags;
    void* add_cb;
    void* free_cb;
    void* add_arg;
    void* parse_cb;
    void* parse_arg;
};
typedef struct tls_custom_ext_st TLS_CUSTOM_EXT;
struct TLS_CUSTOM_EXT_LIST {
    TLS_CUSTOM_EXT* meths;
    size_t meths_count;
};

// Certificate layer: one slot per key type of a certificate set.
struct ssl_cert_slot_st {
    X509* x509;
    struct evp_pkey_st* privatekey;
    VARNEL_PTR_STACK* chain;  // of X509, each with its own reference
};
// A slot's server information (version 2 records, owned), in a table of
// the set's made when the first slot gets some (ssl_cert_serverinfo).
struct ssl_serverinfo_row_st {
    unsigned char* data;
    size_t length;
};
typedef struct ssl_cert_slot_st SSL_CERT_SLOT;
typedef int (*SSL_SECURITY_CALLBACK)(const SSL* s, const SSL_CTX* ctx, int op, int bits, int nid, void* other,
                                     void* ex);

struct ssl_cert_set_st {
    int references;
    uint32_t cert_flags;  // Suite B bits 0x30000
    int sec_level;
    int dh_tmp_auto;  // automatic DH parameters: 0 off, 1 by the suite and key, 2 by the security level
    CRYPTO_SHARED_LOCK* lock;
    TLS_CUSTOM_EXT_LIST custext;
    // Certificate layer (ssl/ssl_cert.cc, ssl/ssl_cert_key.cc, ssl/t1_sigalgs.cc).
    SSL_CERT_SLOT* key;  // the current slot, one of pkeys; never NULL
    struct evp_pkey_st* dh_tmp;
    void* dh_tmp_cb;
    SSL_CERT_SLOT pkeys[9];
    struct ssl_serverinfo_row_st* serverinfo;  // NULL, or a row for each of pkeys
    unsigned char* ctype;  // client certificate types of a CertificateRequest
    size_t ctype_len;
    uint16_t* conf_sigalgs;  // our own signatures
    size_t conf_sigalgslen;
    uint16_t* client_sigalgs;  // what a server asks for in CertificateRequest
    size_t client_sigalgslen;
    int (*cert_cb)(SSL* s, void* arg);
    void* cert_cb_arg;
    X509_STORE* chain_store;
    X509_STORE* verify_store;
    SSL_SECURITY_CALLBACK sec_cb;
    void* sec_ex;
    char* psk_identity_hint;
};

// The certificate set a context or connection uses. A new connection
// starts on its context's set (lent: references counted, nothing copied);
// whichever holder changes a set that is lent first takes a copy of its
// own (ssl_cert_own), so a change through one holder never shows through
// another. Connections sharing a set on purpose (a session id copied from
// one to another) do not lend it: a change by one shows through both.
// Reads go through the arrow; a change through ssl_cert_own alone.
struct ssl_cert_holder {
    SSL_CERT_SET* set;
    // A connection's: the set is its context's, lent until either changes
    // it. A context's: connections may borrow its set.
    bool borrowed;
    bool lender;
    const SSL_CERT_SET* operator->() const { return set; }
    operator const SSL_CERT_SET*() const { return set; }
};

constexpr int SSL_MAX_MASTER_KEY_LENGTH = 512;
// A TLS 1.3 secret (a row of a connection's tls13_secrets, a session's
// early secret) holds the largest digest of a TLS 1.3 suite (SHA-384); the
// key schedule refuses a larger one.
constexpr size_t SSL_TLS13_SECRET_BYTES = 48;
constexpr uint32_t SSL_SESS_FLAG_EXTMS = 0x1;

// A session's master key (TLS 1.3: the resumption secret or an external
// PSK) of up to SSL_MAX_MASTER_KEY_LENGTH bytes. What a handshake derives
// (a digest's length at most) sits in place; a longer key (a PSK, a decoded
// session, a session-secret callback's) first gets a block of the full
// length from ssl_session_secret_room, which then holds the key. Reads and
// writes go through the pointer the field converts to; a zeroed field is
// an empty key in place.
struct tls_session_secret {
    unsigned char in_place[EVP_MAX_MD_SIZE];
    unsigned char* wide;  // owned, SSL_MAX_MASTER_KEY_LENGTH bytes; NULL while in_place serves
    unsigned char* data() { return wide != nullptr ? wide : in_place; }
    const unsigned char* data() const { return wide != nullptr ? wide : in_place; }
    operator unsigned char*() { return data(); }
    operator const unsigned char*() const { return data(); }
};

// Session: the fields the connection layer reads.
struct ssl_session_st {
    int ssl_version;
    uint32_t cipher_id;
    size_t session_id_length;
    unsigned char session_id[SSL_MAX_SSL_SESSION_ID_LENGTH];
    size_t sid_ctx_length;
    unsigned char sid_ctx[SSL_MAX_SID_CTX_LENGTH];
    X509* peer;
    VARNEL_PTR_STACK* peer_chain;
    const SSL_CIPHER* cipher;
    char* hostname;
    char* psk_identity_hint;
    char* psk_identity;
    int references;
    // Key schedule: the master secret (TLS 1.3: the resumption master
    // secret), the flags and the extension values (the early-data limit).
    uint32_t flags;  // SSL_SESS_FLAG_EXTMS
    CRYPTO_SHARED_LOCK* lock;
    size_t master_key_length;
    tls_session_secret master_key;
    struct {
        uint8_t max_fragment_len_mode;
        uint32_t max_early_data;
        unsigned char* alpn_selected;
        size_t alpn_selected_len;
    } ext;
    // Sessions and their cache (ssl/ssl_sess.cc, ssl/ssl_asn1.cc, ssl/t1_ticket.cc).
    unsigned char early_secret[SSL_TLS13_SECRET_BYTES];
    int not_resumable;
    long verify_result;
    uint32_t timeout;       // lifetime in seconds
    uint32_t time;          // creation time
    uint32_t calc_timeout;  // expiry: time + timeout modulo 2^32
    int timeout_ovf;        // the expiry wrapped past 2^32
    uint32_t compress_meth;
    uint32_t kex_group;
    CRYPTO_EX_RECORD ex_data;
    SSL_SESSION* prev;
    SSL_SESSION* next;
    unsigned char* ticket;
    size_t ticket_len;
    uint32_t ticket_lifetime_hint;
    uint32_t ticket_age_add;
    char* srp_username;
    unsigned char* ticket_appdata;
    size_t ticket_appdata_len;
    SSL_CTX* owner;  // the context whose expiry list holds the session
};

// Handshake state machine words (driven by the handshake driver).
struct TLS_STATE_MACHINE {
    int flow;
    int write_state;
    int write_state_work;
    int read_state;
    int read_state_work;
    int step;  // TLS_HANDSHAKE_STEP, 0-49
    int request_state;
    int in_init;
    int read_state_first_init;
    int in_handshake;  // depth
    int cleanuphand;
    int no_cert_verify;
    int use_timer;
    int enc_write_state;
    int enc_read_state;
    const struct tls_role_hooks_st* hooks;  // NULL: the role's own table
};
constexpr int FLOW_UNINITIALISED = 0, FLOW_ERROR = 1;
// Encryption states of the write and read sides.
constexpr int ENC_WRITE_VALID = 0, ENC_WRITE_INVALID = 1, ENC_WRITE_PLAIN_ALERTS = 2;
constexpr int ENC_READ_VALID = 0, ENC_READ_ALLOW_PLAIN_ALERTS = 1;
// Early-data states of a connection, and its early-data status.
constexpr int EARLY_NONE = 0, EARLY_CONNECT_RETRY = 1, EARLY_CONNECTING = 2, EARLY_WRITE_RETRY = 3,
              EARLY_WRITING = 4, EARLY_WRITE_FLUSH = 5, EARLY_UNAUTH_WRITING = 6, EARLY_FINISHED_WRITING = 7,
              EARLY_ACCEPT_RETRY = 8, EARLY_ACCEPTING = 9, EARLY_READ_RETRY = 10, EARLY_READING = 11,
              EARLY_FINISHED_READING = 12;
constexpr int EARLY_DATA_NOT_SENT = 0, EARLY_DATA_REJECTED = 1, EARLY_DATA_ACCEPTED = 2;
constexpr int TLS_STEP_BEFORE = 0, TLS_STEP_OK = 1;

// Record layer: one I/O buffer.
struct TLS_RECORD_BUFFER {
    unsigned char* buf;  // owned; NULL when not allocated
    size_t default_len;
    size_t len;     // allocated size
    size_t offset;  // first byte not consumed (read) or not sent (write)
    size_t left;    // bytes present from offset on
    int app_buffer;  // memory not ours: never set by this library
};

// One record being decoded or encoded.
struct tls_record_st {
    int rec_version;  // 2: arrived in the SSLv2 ClientHello format
    int type;
    size_t length;
    size_t orig_len;  // before padding removal
    size_t off;
    unsigned char* data;
    unsigned char* input;
    unsigned char* comp;  // owned decompression buffer, kept across records
    unsigned int read;
    unsigned long epoch;
    unsigned char seq_num[8];
    // Sealing out of place: the last `tail` bytes of `length` already sit
    // in `data`, the bytes before them come from `input`.
    size_t tail;
};
typedef struct tls_record_st TLS_RECORD;

// The MAC of one record as decryption extracted it: inside the record, or
// an allocated copy the reader frees.
struct tls_record_mac_ref_st {
    unsigned char* mac;
    int alloced;
};
typedef struct tls_record_mac_ref_st TLS_RECORD_MAC_REF;

constexpr size_t SSL_MAX_PIPELINES = 32;
constexpr int SSL_RSTATE_HEADER = 240, SSL_RSTATE_BODY = 241, SSL_RSTATE_DONE = 242;

// The record layer of one connection; the second word is the read-ahead
// flag.
struct TLS_RECORD_LAYER {
    SSL* s;
    int read_ahead;
    int rstate;
    size_t default_read_buf_len;
    void* impl;
    size_t numrpipes;
    size_t numwpipes;
    TLS_RECORD_BUFFER rbuf;
    // The write buffers and the records: wbuf_first and rrec_first until
    // more than one pipeline is used, then SSL_MAX_PIPELINES of each in a
    // block of their own (tls_records_widen, the first entry moved over).
    TLS_RECORD_BUFFER* wbuf;
    TLS_RECORD* rrec;
    unsigned char* packet;
    size_t packet_length;
    size_t wnum;  // bytes already written of an unfinished application write
    unsigned char handshake_fragment[4];
    int wpend_type;
    size_t handshake_fragment_len;
    size_t empty_record_count;
    size_t wpend_tot;
    size_t wpend_ret;
    const unsigned char* wpend_buf;
    unsigned char read_sequence[8];
    unsigned char write_sequence[8];
    unsigned int is_first_record;
    size_t alert_count;
    struct dtls_record_layer_st* d;  // NULL for TLS
    TLS_RECORD_BUFFER wbuf_first;
    TLS_RECORD rrec_first;
};

// Retry states.
constexpr int RW_NOTHING = 1, RW_WRITING = 2, RW_READING = 3, RW_CERT_LOOKUP = 4,
              RW_ASYNC_PAUSED = 5, RW_ASYNC_NO_JOBS = 6, RW_HELLO_CB = 7, RW_RETRY_VERIFY = 8;
constexpr int HRR_NONE = 0, HRR_PENDING = 1, HRR_COMPLETE = 2;
constexpr int SSL_CERT_SLOTS = 9;

// What only TLS 1.2 and below keep of a connection: the record layer's MAC
// secrets (suites that MAC with a digest) and the bytes of the last
// handshake's Finished values, which renegotiation_info proves. A block of
// the connection's own, made when one of them is first set
// (ssl_tls12_state); a TLS 1.3 connection has none.
struct tls12_only_state_st {
    unsigned char read_mac_secret[64];
    unsigned char write_mac_secret[64];
    unsigned char previous_client_finished[64];
    unsigned char previous_server_finished[64];
};
typedef struct tls12_only_state_st TLS12_ONLY_STATE;

// Where the running transcript hash is finished (a copy of handshake_dgst,
// kept for the next time), and the last hash finished, which stands while
// nothing new enters the transcript (len 0: none kept).
struct tls_transcript_copy_st {
    EVP_MD_CTX* ctx;
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned char len;
};
typedef struct tls_transcript_copy_st TLS_TRANSCRIPT_COPY;

// The negotiated protocol state inside a connection.
struct SSL3_CONNECTION_STATE {
    uint32_t flags;
    unsigned char server_random[32];
    unsigned char client_random[32];
    int new_mac_pkey_type;  // key schedule of TLS 1.2 and below
    EVP_MD_CTX* handshake_dgst;
    TLS_TRANSCRIPT_COPY* transcript_copy;  // made at the first hash, gone with the handshake
    BIO* handshake_buffer;
    int warn_alert;
    int alert_dispatch;
    unsigned char send_alert[2];  // queued alert: level, description
    uint16_t group_id;            // negotiated key-exchange group
    int fatal_alert;              // last fatal alert received
    int change_cipher_spec;       // a ChangeCipherSpec arrived, Finished not yet
    int renegotiate;
    int total_renegotiations;
    int num_renegotiations;
    int in_read_app_data;
    // Finished verify data: at most a digest's length.
    unsigned char finish_md[EVP_MAX_MD_SIZE];
    int message_type;  // of the handshake message being read
    size_t finish_md_len;
    unsigned char peer_finish_md[EVP_MAX_MD_SIZE];
    size_t peer_finish_md_len;
    const SSL_CIPHER* new_cipher;
    unsigned char* ciphers_raw;
    size_t ciphers_rawlen;
    int cert_slot;  // -1 none
    uint32_t valid_flags[SSL_CERT_SLOTS];
    uint32_t mask_k;
    uint32_t mask_a;
    int send_connection_binding;
    int is_probably_safari;  // the ClientHello's browser-family mark
    unsigned char* alpn_selected;
    size_t alpn_selected_len;
    unsigned char* alpn_proposed;
    size_t alpn_proposed_len;
    // Per-handshake buffers freed by the reset slot.
    unsigned char* key_block;
    size_t key_block_length;
    unsigned char* ctype;
    size_t ctype_len;
    VARNEL_PTR_STACK* peer_ca_names;
    unsigned char* pms;
    size_t pmslen;
    uint16_t* peer_sigalgs;
    size_t peer_sigalgslen;
    uint16_t* peer_cert_sigalgs;
    size_t peer_cert_sigalgslen;
    struct evp_pkey_st* tmp_pkey;
    struct evp_pkey_st* peer_tmp;
    const EVP_CIPHER* new_sym_enc;
    const EVP_MD* new_hash;
    // Key schedule of TLS 1.2 and below.
    size_t new_mac_secret_size;
    int need_empty_fragments;
    int empty_fragment_done;  // this write already sent its empty record
    // The MAC secrets' lengths (their bytes in tls12) and the lengths of
    // the last handshake's Finished values (their bytes in tls12 below TLS
    // 1.3, where renegotiation_info proves them; TLS 1.3 keeps only the
    // lengths, which exporters ask about).
    size_t read_mac_secret_size;
    size_t write_mac_secret_size;
    size_t previous_client_finished_len;
    size_t previous_server_finished_len;
    TLS12_ONLY_STATE* tls12;  // NULL until made
    // The pre-shared key of a PSK suite, until the master secret is made.
    unsigned char* psk;
    size_t psklen;
    // Handshake message being read.
    size_t message_size;
    int cert_request;  // a CertificateRequest was received (client) or sent (server)
    int npn_seen;
    // Certificate layer: our chosen signature algorithm and the peer's; the
    // version range of the handshake (max 0: none usable; the SRP bits are
    // the SRP state's mask).
    const struct tls_sigalg_row_st* sigalg;
    const struct tls_sigalg_row_st* peer_sigalg;
    int min_ver;
    int max_ver;
};
// Bits of s3.flags, the connection's protocol flags.
constexpr uint32_t TLS1_FLAGS_SKIP_CERT_VERIFY = 0x10;        // no CertificateVerify to send
constexpr uint32_t TLS1_FLAGS_ENCRYPT_THEN_MAC_READ = 0x100;  // the read side MACs the ciphertext
constexpr uint32_t TLS1_FLAGS_RECEIVED_EXTMS = 0x200;         // extended master secret agreed
constexpr uint32_t TLS1_FLAGS_ENCRYPT_THEN_MAC_WRITE = 0x400; // the write side MACs the ciphertext
constexpr uint32_t TLS1_FLAGS_STATELESS = 0x800;              // a stateless ClientHello pass
constexpr uint32_t TLS1_FLAGS_REQUIRED_EXTMS = 0x1000;        // a renegotiation must keep extended master secret

constexpr int SSL_TLS13_SECRETS = 12;
// Rows of tls13_secrets.
enum : int {
    TLS13_EARLY_SECRET,
    TLS13_HANDSHAKE_SECRET,
    TLS13_MASTER_SECRET,
    TLS13_RESUMPTION_MASTER_SECRET,
    TLS13_CLIENT_FINISHED_SECRET,
    TLS13_SERVER_FINISHED_SECRET,
    TLS13_SERVER_FINISHED_HASH,
    TLS13_HANDSHAKE_TRAFFIC_HASH,
    TLS13_CLIENT_APP_TRAFFIC_SECRET,
    TLS13_SERVER_APP_TRAFFIC_SECRET,
    TLS13_EXPORTER_MASTER_SECRET,
    TLS13_EARLY_EXPORTER_MASTER_SECRET,
};
// Cipher-change selector bits.
constexpr int SSL3_CC_READ = 0x01, SSL3_CC_WRITE = 0x02, SSL3_CC_CLIENT = 0x10, SSL3_CC_SERVER = 0x20,
              SSL3_CC_EARLY = 0x40, SSL3_CC_HANDSHAKE = 0x80, SSL3_CC_APPLICATION = 0x100;
constexpr int SSL3_CHANGE_CIPHER_CLIENT_WRITE = SSL3_CC_CLIENT | SSL3_CC_WRITE,
              SSL3_CHANGE_CIPHER_SERVER_READ = SSL3_CC_SERVER | SSL3_CC_READ,
              SSL3_CHANGE_CIPHER_CLIENT_READ = SSL3_CC_CLIENT | SSL3_CC_READ,
              SSL3_CHANGE_CIPHER_SERVER_WRITE = SSL3_CC_SERVER | SSL3_CC_WRITE;

// SRP state of a context or a connection (RFC 5054); a connection's is
// a copy of its context's made at creation, in a block of its own that
// exists only while it differs from the empty state (ssl/tls_srp.cc).
struct tls_srp_state_st {
    void* cb_arg;           // passed to the three callbacks
    void* username_cb;      // server: int (SSL*, int* al, void* arg)
    void* verify_param_cb;  // client: int (SSL*, void* arg), above 0 accepts N and g
    void* client_pwd_cb;    // client: char* (SSL*, void* arg), a new string
    char* login;
    BIGNUM* N;
    BIGNUM* g;
    BIGNUM* s;
    BIGNUM* B;
    BIGNUM* A;
    BIGNUM* a;
    BIGNUM* b;
    BIGNUM* v;
    char* info;  // server: user information; client: the stored password (wiped)
    int strength;  // smallest accepted N in bits
    uint32_t mask;  // kSRP once any SRP setting was made
};
typedef struct tls_srp_state_st TLS_SRP_STATE;

struct ssl_ctx_st {
    VARL_LIBRARY_CONTEXT* libctx;
    const SSL_PROTOCOL_TABLE* method;
    VARNEL_PTR_STACK* cipher_list;
    VARNEL_PTR_STACK* cipher_list_by_id;
    VARNEL_PTR_STACK* tls13_ciphersuites;
    X509_STORE* cert_store;
    LHASH_TABLE* sessions;
    size_t session_cache_size;
    SSL_SESSION* session_cache_head;
    SSL_SESSION* session_cache_tail;
    uint32_t session_cache_mode;
    long session_timeout;
    void* new_session_cb;
    void* remove_session_cb;
    void* get_session_cb;
    int stats[11];  // SSL_STAT_* order
    int references;
    void* app_verify_callback;
    void* app_verify_arg;
    void* default_passwd_callback;
    void* default_passwd_callback_userdata;
    void* client_cert_cb;
    void* app_gen_cookie_cb;
    void* app_verify_cookie_cb;
    void* gen_stateless_cookie_cb;
    void* verify_stateless_cookie_cb;
    CRYPTO_EX_RECORD ex_data;
    const EVP_MD* md5;
    const EVP_MD* sha1;
    VARNEL_PTR_STACK* extra_certs;
    VARNEL_PTR_STACK* comp_methods;
    void* info_callback;
    VARNEL_PTR_STACK* ca_names;
    VARNEL_PTR_STACK* client_ca_names;
    uint64_t options;
    uint32_t mode;
    int min_proto_version;
    int max_proto_version;
    size_t max_cert_list;
    ssl_cert_holder cert;
    int read_ahead;
    void* msg_callback;
    void* msg_callback_arg;
    uint32_t verify_mode;
    size_t sid_ctx_length;
    unsigned char sid_ctx[SSL_MAX_SID_CTX_LENGTH];
    void* default_verify_callback;
    SSL_session_id_generator_fn generate_session_id;
    X509_VERIFY_PARAM* param;
    int quiet_shutdown;
    CTLOG_STORE* ctlog_store;
    void* ct_validation_callback;
    void* ct_validation_callback_arg;
    size_t split_send_fragment;
    size_t max_send_fragment;
    size_t max_pipelines;
    size_t default_read_buf_len;
    ENGINE* client_cert_engine;
    void* client_hello_cb;
    void* client_hello_cb_arg;
    struct {
        void* servername_cb;
        void* servername_arg;
        unsigned char tick_key_name[16];
        unsigned char* secure;  // 64 bytes: HMAC key then cipher key
        void* ticket_key_cb;
        void* ticket_key_evp_cb;
        void* status_cb;
        void* status_arg;
        int status_type;
        uint8_t max_fragment_len_mode;
        size_t ecpointformats_len;
        unsigned char* ecpointformats;
        size_t supportedgroups_len;
        uint16_t* supportedgroups;
        uint16_t* supported_groups_default;
        size_t supported_groups_default_len;
        void* alpn_select_cb;
        void* alpn_select_cb_arg;
        unsigned char* alpn;
        size_t alpn_len;
        void* npn_advertised_cb;
        void* npn_advertised_cb_arg;
        void* npn_select_cb;
        void* npn_select_cb_arg;
        unsigned char cookie_hmac_key[32];
    } ext;
    void* psk_client_callback;
    void* psk_server_callback;
    void* psk_find_session_cb;
    void* psk_use_session_cb;
    TLS_SRP_STATE srp_ctx;
    SSL_DANE_CTX dane;
    VARNEL_PTR_STACK* srtp_profiles;
    void* not_resumable_session_cb;
    CRYPTO_SHARED_LOCK* lock;
    void* keylog_callback;
    uint32_t max_early_data;
    uint32_t recv_max_early_data;
    void* record_padding_cb;
    void* record_padding_arg;
    size_t block_padding;
    void* generate_ticket_cb;
    void* decrypt_ticket_cb;
    void* ticket_cb_data;
    size_t num_tickets;
    void* allow_early_data_cb;
    void* allow_early_data_cb_data;
    int pha_enabled;
    void* async_cb;
    void* async_cb_arg;
    char* propq;
    int ssl_mac_pkey_id[SSL_MD_NUM_IDX];
    const EVP_CIPHER* ssl_cipher_methods[SSL_ENC_NUM_IDX];
    const EVP_MD* ssl_digest_methods[SSL_MD_NUM_IDX];
    size_t ssl_mac_secret_size[SSL_MD_NUM_IDX];
    void* sigalg_lookup_cache;
    struct tls_group_entry_st* group_list;
    size_t group_list_len;
    size_t group_list_max_len;
    uint32_t disabled_enc_mask;
    uint32_t disabled_mac_mask;
    uint32_t disabled_mkey_mask;
    uint32_t disabled_auth_mask;
    // Sessions and tickets: the two ends of the expiry list, and the ticket
    // algorithms fetched once for the context.
    unsigned char session_list_ends[2];
    EVP_CIPHER* ticket_cipher;
    struct evp_mac_st* ticket_mac;
    const EVP_MD* ticket_md;
    // The default ticket keys set up once (ssl/t1_ticket.cc): made again
    // when `ticket_keys_serial` has moved since, which setting the keys does.
    struct ssl_ticket_bases_st* ticket_bases;
    uint32_t ticket_keys_serial;
    struct evp_kdf_st* tls13_kdf;  // "TLS13-KDF", fetched at its first use
    struct evp_mac_st* tls13_hmac;  // "HMAC" of the Finished values, fetched at its first use
    // The early secret without a PSK of each digest met (a constant of the
    // digest): `nid` is published last, 0 for an empty entry.
    struct {
        int nid;
        unsigned char secret[64];
    } tls13_zero_early[4];
};

// A group entry of the context's list (three owned strings).
struct tls_group_entry_st {
    char* tlsname;
    char* realname;
    char* algorithm;
    uint32_t secbits;
    uint16_t group_id;
    int32_t mintls;  // -1 not usable, 0 no limit
    int32_t maxtls;
    int32_t mindtls;
    int32_t maxdtls;
    uint8_t is_kem;
};


struct ssl_st {
    int version;
    int rwstate;
    const SSL_PROTOCOL_TABLE* method;
    BIO* rbio;
    BIO* wbio;
    BIO* bbio;
    int (*handshake_func)(SSL* s);
    int server;
    int new_session;
    int quiet_shutdown;
    int shutdown;
    TLS_STATE_MACHINE statem;
    BUF_MEM* init_buf;
    void* init_msg;
    size_t init_num;
    size_t init_off;
    SSL3_CONNECTION_STATE s3;
    void* msg_callback;
    void* msg_callback_arg;
    int hit;
    int early_data_state;
    X509_VERIFY_PARAM* param;
    SSL_DANE_STATE dane;
    VARNEL_PTR_STACK* peer_ciphers;
    VARNEL_PTR_STACK* cipher_list;
    VARNEL_PTR_STACK* cipher_list_by_id;
    VARNEL_PTR_STACK* tls13_ciphersuites;
    uint32_t mac_flags;
    int tls13_expand_nid;  // the digest type of tls13_expand_kctx, 0 while none is set
    int tls13_finish_nid;  // the digest type of tls13_finish_mac, 0 while none is set
    // Client handshake: whether this ClientHello offered ALPN.
    int client_alpn_sent;
    unsigned char tls13_secrets[SSL_TLS13_SECRETS][SSL_TLS13_SECRET_BYTES];
    struct evp_kdf_ctx_st* tls13_expand_kctx;  // the expand steps' KDF context, made at first use
    struct evp_mac_ctx_st* tls13_finish_mac;  // HMAC for the Finished values, made at first use
    EVP_CIPHER_CTX* enc_read_ctx;
    unsigned char read_iv[16];
    EVP_MD_CTX* read_hash;
    COMP_CTX* compress;
    COMP_CTX* expand;
    EVP_CIPHER_CTX* enc_write_ctx;
    unsigned char write_iv[16];
    EVP_MD_CTX* write_hash;
    ssl_cert_holder cert;
    unsigned char cert_verify_hash[64];
    size_t cert_verify_hash_len;
    size_t sid_ctx_length;
    unsigned char sid_ctx[SSL_MAX_SID_CTX_LENGTH];
    SSL_SESSION* session;
    SSL_SESSION* psksession;
    unsigned char* psksession_id;
    size_t psksession_id_len;
    SSL_session_id_generator_fn generate_session_id;
    unsigned char tmp_session_id[SSL_MAX_SSL_SESSION_ID_LENGTH];
    size_t tmp_session_id_len;
    uint32_t verify_mode;
    int hello_retry_request;
    void* verify_callback;
    void* info_callback;
    void* psk_client_callback;
    void* psk_server_callback;
    void* psk_find_session_cb;
    void* psk_use_session_cb;
    SSL_CTX* ctx;
    VARNEL_PTR_STACK* verified_chain;
    long verify_result;
    CRYPTO_EX_RECORD ex_data;
    VARNEL_PTR_STACK* ca_names;
    VARNEL_PTR_STACK* client_ca_names;
    uint64_t options;
    uint32_t mode;
    int min_proto_version;
    int max_proto_version;
    int references;
    size_t max_cert_list;
    int first_packet;
    int client_version;
    size_t split_send_fragment;
    size_t max_send_fragment;
    size_t max_pipelines;
    struct {
        uint8_t extflags[26];
        uint16_t scts_len;
        uint8_t max_fragment_len_mode;
        int status_type;
        int status_expected;
        int ticket_expected;
        int cookieok;
        int tick_identity;
        void* debug_cb;
        void* debug_arg;
        char* hostname;
        unsigned char* scts;
        VARNEL_PTR_STACK* ocsp_ids;
        void* ocsp_exts;
        unsigned char* ocsp_resp;
        size_t ocsp_resp_len;
        size_t extra_tickets_expected;
        size_t ecpointformats_len;
        unsigned char* ecpointformats;
        size_t peer_ecpointformats_len;
        unsigned char* peer_ecpointformats;
        size_t supportedgroups_len;
        uint16_t* supportedgroups;
        size_t peer_supportedgroups_len;
        uint16_t* peer_supportedgroups;
        void* session_ticket;
        void* session_ticket_cb;
        void* session_ticket_cb_arg;
        void* session_secret_cb;
        void* session_secret_cb_arg;
        unsigned char* alpn;
        size_t alpn_len;
        unsigned char* npn;
        size_t npn_len;
        int psk_kex_mode;
        int use_etm;
        int early_data;
        int early_data_ok;
        unsigned char* tls13_cookie;
        size_t tls13_cookie_len;
    } ext;
    struct tls_hello_info_st* clienthello;
    int servername_done;
    int scts_parsed;
    void* ct_validation_callback;
    void* ct_validation_callback_arg;
    VARNEL_PTR_STACK* scts;
    SSL_CTX* session_ctx;
    VARNEL_PTR_STACK* srtp_profiles;
    void* srtp_profile;
    int renegotiate;
    int key_update;
    int post_handshake_auth;
    int pha_enabled;
    unsigned char* pha_context;
    size_t pha_context_len;
    EVP_MD_CTX* pha_dgst;
    TLS_SRP_STATE* srp;  // NULL: the empty state (ssl_srp_view, ssl_srp_state)
    void* not_resumable_session_cb;
    TLS_RECORD_LAYER rlayer;
    void* default_passwd_callback;
    void* default_passwd_callback_userdata;
    void* job;
    void* waitctx;
    size_t asyncrw;
    uint32_t max_early_data;
    uint32_t recv_max_early_data;
    uint32_t early_data_count;
    int certreqs_sent;
    void* record_padding_cb;
    void* record_padding_arg;
    size_t block_padding;
    CRYPTO_SHARED_LOCK* lock;
    size_t num_tickets;
    size_t sent_tickets;
    uint64_t next_ticket_nonce;
    void* allow_early_data_cb;
    void* allow_early_data_cb_data;
    void* async_cb;
    void* async_cb_arg;
    void* shared_sigalgs;
    size_t shared_sigalgslen;
    // DTLS: the connection's datagram state (internal/dtls_impl.h); NULL for TLS.
    struct dtls1_state_st* d1;
    // ---- server (handshake) ----
    // (A DTLS server's HelloVerifyRequest cookie is in d1.)
    struct {
        int quirky_client;  // ECDHE-ECDSA quirk detected
        int dgrd;  // downgrade kind reported by the version choice
    } srv;
};

// Parsed ClientHello of a server connection.
struct tls_hello_info_st {
    void* pre_proc_exts;  // TLS_RAW_EXTENSION[pre_proc_exts_len]
    // ClientHello inspection: the parsed fields the getters read.
    int isv2;
    unsigned int legacy_version;
    unsigned char random[32];
    size_t session_id_len;
    unsigned char session_id[SSL_MAX_SSL_SESSION_ID_LENGTH];
    size_t dtls_cookie_len;
    unsigned char dtls_cookie[255];
    RPACKET ciphersuites;
    size_t compressions_len;
    unsigned char compressions[256];
    RPACKET extensions;
    size_t pre_proc_exts_len;
};

// ---- shared functions ----

extern "C" {

// The connection's OCSP responder ids and request extensions released with
// their entries (either may be NULL); the fields are left as they are.
void ssl_free_ocsp_ids(SSL* s);
void ssl_free_ocsp_exts(SSL* s);

// Slot fillers.
int ssl_undefined_function(SSL* s);
int ssl_undefined_void_function(void);
int ssl_const_slot_unsupported(SSL* s);
const SSL_PROTOCOL_TABLE* ssl_bad_method(int version);

const char* ssl_version_text(int version);
int ssl_set_version_bound(int method_version, int version, int* bound);
// Commands 123/124 on a bound pair; 1 stored or ignored, 0 refused.
int ssl_check_and_set_bound(int method_version, int* min_v, int* max_v, int is_max, int value);

// Suite table.
int ssl_sort_suite_tables(void);
const SSL_CIPHER* ssl3_cipher_by_id(uint32_t id);
const SSL_CIPHER* ssl3_cipher_from_code(const unsigned char* code);
int ssl3_cipher_to_code(const SSL_CIPHER* c, WPACKET* pkt, size_t* len);
int ssl3_cipher_count(void);
const SSL_CIPHER* ssl3_cipher_at(unsigned int i);
const SSL_CIPHER* ssl3_cipher_by_standard_name(const char* stdname);
const SSL_CIPHER* ssl_tls13_cipher_at(size_t i);
size_t ssl_tls13_cipher_count(void);
int ssl_cipher_row_id_order(const SSL_CIPHER* a, const SSL_CIPHER* b);
int ssl_cipher_id_compare(const SSL_CIPHER* a, const SSL_CIPHER* b);
int ssl_cipher_row_compare(const void* a, const void* b);
int ssl_cipher_ptr_id_compare(const SSL_CIPHER* const* a, const SSL_CIPHER* const* b);
const SSL_CIPHER* ssl_cipher_row_search(const SSL_CIPHER* key, const SSL_CIPHER* table, size_t rows);
uint32_t ssl_digest_row_mac_bit(uint32_t idx);
int ssl_cipher_row_nid(int idx);
int ssl_digest_row_nid(int idx);

// Suite algorithms of a context, loaded once when it is made.
int ssl_load_suite_algorithms(SSL_CTX* ctx);
const EVP_MD* ssl_digest_by_index(const SSL_CTX* ctx, int idx);
long ssl_effective_digest_pair(const SSL* s);
const EVP_MD* ssl_current_handshake_digest(const SSL* s);
const EVP_MD* ssl_current_prf_digest(const SSL* s);

// Cipher rules and suite lists.
const char* ssl_default_tls13_suites(void);
const char* ssl_default_cipher_rules(void);
VARNEL_PTR_STACK* ssl_create_cipher_list(SSL_CTX* ctx, VARNEL_PTR_STACK* tls13_ciphersuites,
                                         VARNEL_PTR_STACK** cipher_list, VARNEL_PTR_STACK** cipher_list_by_id,
                                         const char* rule_str, ssl_cert_holder* c);
int ssl_cipher_list_index_by_id(VARNEL_PTR_STACK** by_id, const VARNEL_PTR_STACK* list);
int set_ciphersuites(VARNEL_PTR_STACK** current, const char* str);
int ssl_tls13_list_merge(SSL_CTX* ctx, VARNEL_PTR_STACK** cipher_list, VARNEL_PTR_STACK** cipher_list_by_id,
                         VARNEL_PTR_STACK* tls13);

// Key-exchange groups (ssl/t1_groups.cc).
constexpr int TLSEXT_nid_unknown = 0x1000000;
int add_provider_groups(const VARL_PARAM* params, void* data);
const struct tls_group_entry_st* tls_group_entry_by_id(SSL_CTX* ctx, uint16_t group_id);
int tls_group_id_to_nid(uint16_t group_id, int include_unknown);
// The finite-field group (RFC 7919) whose parameters a DH key has, or 0.
uint16_t ssl_named_dh_group_of(const EVP_PKEY* pkey);
uint16_t tls_nid_to_group_id(int nid);
const char* SSL_group_name_of(SSL* s, int nid);
void tls1_configured_groups(SSL* s, const uint16_t** pgroups, size_t* pgroupslen);
int tls1_set_groups_text(SSL_CTX* ctx, uint16_t** pext, size_t* pextlen, const char* str);
int tls1_set_groups(uint16_t** pext, size_t* pextlen, const int* groups, size_t ngroups);
void tls1_point_format_list(SSL* s, const unsigned char** pformats, size_t* num_formats);
int tls_group_fits_versions(SSL* s, uint16_t group_id, int minversion, int maxversion, int isec, int* okfortls13);
int tls_group_security_allowed(SSL* s, uint16_t group_id, int op);
// A server's groups in common with the client's: the nmatch-th, -1 their
// count, -2 the one the server takes (Suite B's own; for a TLS 1.2 client
// without supported_groups, P-256).
uint16_t tls1_shared_group_at(SSL* s, int nmatch);
int tls1_group_acceptable(SSL* s, uint16_t group_id, int check_own_groups);
int tls1_ecdhe_usable(SSL* s, uint32_t suite_id);
int ssl_key_curve_nid(const struct evp_pkey_st* pkey);

// Context and connection internals.
uint32_t ssl_session_id_hash(const SSL_SESSION* a);
// Room for a master key of `len` bytes in the session (the key's present
// bytes stay); 0 when `len` is above SSL_MAX_MASTER_KEY_LENGTH or the block
// cannot be had.
int ssl_session_secret_room(SSL_SESSION* ss, size_t len);
int ssl_session_id_compare(const SSL_SESSION* a, const SSL_SESSION* b);
// The connection's TLS 1.2-only block, made zeroed when it has none yet;
// NULL (nothing raised) when it cannot be made.
TLS12_ONLY_STATE* ssl_tls12_state(SSL* s);
// The block for reading: the connection's, or an all-zero one while it has
// none (nothing is made).
const TLS12_ONLY_STATE* ssl_tls12_view(const SSL* s);
// Wipes and frees the block; the connection has none after.
void ssl_tls12_drop(SSL* s);
// Where the write (sending) or read MAC secret goes, in the block (made
// when missing); NULL after a fatal internal error.
unsigned char* ssl_tls12_mac_secret(SSL* s, int sending);
void ssl_release_record_ciphers_and_hashes(SSL* s);
void ssl_release_record_ciphers(SSL* s);
void ssl_drop_digest_ctx(EVP_MD_CTX** hash);
EVP_MD_CTX* ssl_reset_digest_ctx(EVP_MD_CTX** hash, const EVP_MD* md);
const EVP_CIPHER* ssl_cipher_obtain(VARL_LIBRARY_CONTEXT* libctx, int nid, const char* propq);
int ssl_cipher_retain(const EVP_CIPHER* cipher);
void ssl_cipher_drop(const EVP_CIPHER* cipher);
const EVP_MD* ssl_digest_obtain(VARL_LIBRARY_CONTEXT* libctx, int nid, const char* propq);
int ssl_digest_retain(const EVP_MD* md);
void ssl_digest_drop(const EVP_MD* md);
VARNEL_PTR_STACK* ssl_get_ciphers_by_id(SSL* s);
int ssl_get_server_cert_info_bytes(SSL* s, const unsigned char** serverinfo, size_t* serverinfo_length);

// Initialisation and configuration.
int ssl_do_config(SSL* s, SSL_CTX* ctx, const char* name, int system);
int ssl_ctx_apply_system_default(SSL_CTX* ctx);
int ssl_load_error_reasons(void);

// TLS protocol-method slots.
int tls1_conn_init(SSL* s);
int tls1_conn_reset(SSL* s);
void tls1_conn_release(SSL* s);
int ssl3_conn_init(SSL* s);
int ssl3_conn_reset(SSL* s);
void ssl3_conn_release(SSL* s);
int ssl3_read_data(SSL* s, void* buf, size_t len, size_t* readbytes);
int ssl3_peek_data(SSL* s, void* buf, size_t len, size_t* readbytes);
int ssl3_write_data(SSL* s, const void* buf, size_t len, size_t* written);
int ssl3_do_shutdown(SSL* s);
int ssl3_request_renegotiation(SSL* s);
int ssl3_start_pending_renegotiation(SSL* s, int initok);
long tls1_default_session_lifetime(void);
int ssl3_open_handshake_message(SSL* s, WPACKET* pkt, int htype);
int ssl3_emit_handshake(SSL* s);
int ssl3_export_unsupported(SSL* s, unsigned char* out, size_t olen, const char* label, size_t llen,
                            const unsigned char* context, size_t contextlen, int use_context);

// The compression list's release at library exit, and its entry of an id
// (NULL for id 0, no list or no such entry).
void SSL_COMP_release_methods(void);
SSL_COMP* ssl_comp_find_by_id(VARNEL_PTR_STACK* list, int id);

// Transcript and key schedule below TLS 1.3 (ssl/t1_enc.cc, ssl/s3_enc.cc).
int ssl3_init_finished_mac(SSL* s);
int ssl3_finish_mac(SSL* s, const unsigned char* buf, size_t len);
int ssl3_digest_cached_records(SSL* s, int keep);
void ssl3_drop_transcript(SSL* s);
// The working copy of the transcript and its last hash go; the next hash
// makes them again.
void ssl3_drop_transcript_copy(SSL* s);
// Something new entered the transcript, or it was put back: the last hash
// no longer stands.
inline void ssl3_transcript_changed(SSL* s) {
    if (s->s3.transcript_copy != nullptr) s->s3.transcript_copy->len = 0;
}
void ssl3_discard_key_block(SSL* s);
// Replaces the key block by a new one of `num` bytes; NULL after a fatal error.
unsigned char* ssl_new_key_block(SSL* s, size_t num);
void ssl_install_pending_algorithms(SSL* s, const EVP_CIPHER* c, const EVP_MD* hash);
void ssl_set_empty_fragments(SSL* s, int chained_iv);
// The direction's cipher context reset for new keys: the present one, or a
// new one (always new with `fresh`); NULL after a fatal error.
EVP_CIPHER_CTX* ssl_rekey_cipher_ctx(SSL* s, EVP_CIPHER_CTX** slot, int fresh);
// Copies the direction's MAC secret (i bytes) out of the key block and
// points at its key (j bytes) and IV (k bytes).
int ssl_key_block_slice(SSL* s, int which, size_t i, size_t j, size_t k, unsigned char* mac_secret,
                        size_t* mac_secret_size, const unsigned char** key, const unsigned char** iv);
int tls1_PRF(SSL* s, const void* seed1, size_t seed1_len, const void* seed2, size_t seed2_len, const void* seed3,
             size_t seed3_len, const void* seed4, size_t seed4_len, const void* seed5, size_t seed5_len,
             const unsigned char* sec, size_t slen, unsigned char* out, size_t olen, int fatal);
int tls_provider_set_tls_params(SSL* s, EVP_CIPHER_CTX* ctx, const EVP_CIPHER* ciph, const EVP_MD* md);
int ssl3_master_key_param(const SSL_SESSION* session, VARL_PARAM params[2]);
// TLS 1.3 key schedule (ssl/tls13_enc.cc).
int tls13_hkdf_expand(SSL* s, const EVP_MD* md, const unsigned char* secret, const unsigned char* label,
                      size_t labellen, const unsigned char* data, size_t datalen, unsigned char* out, size_t outlen,
                      int fatal);
int tls13_expand_key(SSL* s, const EVP_MD* md, const unsigned char* secret, unsigned char* key, size_t keylen);
int tls13_expand_iv(SSL* s, const EVP_MD* md, const unsigned char* secret, unsigned char* iv, size_t ivlen);
int tls13_expand_finished_key(SSL* s, const EVP_MD* md, const unsigned char* secret, unsigned char* fin,
                              size_t finlen);
// HMAC under `key` over `data` on the connection's Finished MAC context (its
// digest named only when it changes, with the context's property query when
// it has one). 1 or 0.
int tls13_connection_hmac(SSL* s, const EVP_MD* md, const unsigned char* key, size_t keylen,
                          const unsigned char* data, size_t datalen, unsigned char* out, size_t outsize,
                          size_t* outlen);  // CT: the lengths
int tls13_generate_secret(SSL* s, const EVP_MD* md, const unsigned char* prevsecret, const unsigned char* insecret,
                          size_t insecretlen, unsigned char* outsecret);
int tls13_handshake_secret_derive(SSL* s, const unsigned char* insecret, size_t insecretlen);
int derive_secret_key_and_iv(SSL* s, int sending, const EVP_MD* md, const EVP_CIPHER* ciph,
                             const unsigned char* insecret, const unsigned char* hash, const unsigned char* label,
                             size_t labellen, unsigned char* secret, unsigned char* key, unsigned char* iv,
                             EVP_CIPHER_CTX* ciph_ctx);
int tls13_update_key(SSL* s, int sending);
// Drops the keyed states the connection's KDF context keeps of past secrets.
void tls13_drop_kept_keys(SSL* s);
int tls13_export_early_keys(SSL* s, unsigned char* out, size_t olen, const char* label, size_t llen,
                            const unsigned char* context, size_t contextlen);
// Key shares and shared secrets (ssl/key_share.cc).
int ssl_make_hello_random(SSL* s, int server, unsigned char* result, size_t len, int dgrd);
// The same, with `extralen` (at most 64) more random bytes into extra from
// the same draw.
int ssl_make_hello_random_and_bytes(SSL* s, int server, unsigned char* result, size_t len, int dgrd,
                                    unsigned char* extra, size_t extralen);
int ssl_secret_from_premaster(SSL* s, unsigned char* secret, size_t len);
int ssl_compute_master_secret(SSL* s, unsigned char* pms, size_t pmslen, int free_pms);
struct evp_pkey_st* ssl_generate_pkey_group(SSL* s, uint16_t id);
struct evp_pkey_st* ssl_generate_param_group(SSL* s, uint16_t id);
struct evp_pkey_st* ssl_generate_key_like(SSL* s, struct evp_pkey_st* pm);
int ssl_derive(SSL* s, struct evp_pkey_st* privkey, struct evp_pkey_st* pubkey, int gensecret);
int ssl_encapsulate(SSL* s, struct evp_pkey_st* pubkey, unsigned char** ctp, size_t* ctlenp, int gensecret);
int ssl_decapsulate(SSL* s, struct evp_pkey_st* privkey, const unsigned char* ct, size_t ctlen, int gensecret);
struct evp_pkey_st* ssl_choose_auto_dh_params(SSL* s);
int tls13_set_peer_share(struct evp_pkey_st* pkey, const unsigned char* bytes, size_t len);

}  // extern "C"

// The context's statistics: counted by atomic adds, as tasks that share the
// context count at once; the new value.
inline int ssl_stat_add(SSL_CTX* ctx, int idx, int amount) {
    return __atomic_add_fetch(&ctx->stats[idx], amount, __ATOMIC_RELAXED);
}
inline int ssl_stat_read(const SSL_CTX* ctx, int idx) { return __atomic_load_n(&ctx->stats[idx], __ATOMIC_RELAXED); }

// What later TLS layers and other subsystems bring.
#include "internal/ssl_cross_layer.h"
// The certificate layer.
#include "internal/ssl_cert.h"

#include "internal/mem.h"

// Replaces a byte-string field with a copy of n bytes of src; false, the
// field empty, when the copy cannot be made.
inline bool ssl_replace_bytes(unsigned char** field, size_t* len, const void* src, size_t n) {
    VARL_free(*field);
    *field = static_cast<unsigned char*>(VARL_memdup(src, n));
    *len = *field != nullptr ? n : 0;
    return *field != nullptr;
}

// A zeroed shared record (context, connection, session, certificate set)
// with one reference and a lock of its own, or NULL; the caller raises.
template <class T>
T* ssl_alloc_shared() {
    auto* p = static_cast<T*>(VARL_zalloc(sizeof(T)));
    if (p == nullptr) return nullptr;
    p->references = 1;
    p->lock = CRYPTO_lock_create();
    if (p->lock == nullptr) {
        VARL_free(p);
        return nullptr;
    }
    return p;
}

#endif
