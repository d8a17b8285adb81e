// The certificate layer of TLS: certificate sets and their slots, the
// security callback, peer chain verification, CA name lists, loading
// certificates and keys, signature algorithms, and the masks that decide
// which suites a connection can use. Included by internal/ssl_impl.h.
#ifndef TAMZEL_INTERNAL_SSL_CERT_H
#define TAMZEL_INTERNAL_SSL_CERT_H

// Certificate slots, by key type.
constexpr int SSL_PKEY_RSA = 0, SSL_PKEY_RSA_PSS_SIGN = 1, SSL_PKEY_DSA_SIGN = 2, SSL_PKEY_ECC = 3,
              SSL_PKEY_GOST01 = 4, SSL_PKEY_GOST12_256 = 5, SSL_PKEY_GOST12_512 = 6, SSL_PKEY_ED25519 = 7,
              SSL_PKEY_ED448 = 8;
static_assert(SSL_CERT_SLOTS == 9);

struct ssl_cert_slot_info_st {
    int nid;
    uint32_t amask;
};
typedef struct ssl_cert_slot_info_st SSL_CERT_SLOT_INFO;

// Security operations: the high half is the kind of the data argument,
// bit 0x1000 marks the peer's certificate.
constexpr int SSL_SECOP_PEER = 0x1000;
constexpr int SSL_SECOP_CIPHER_SUPPORTED = 0x10001, SSL_SECOP_CIPHER_SHARED = 0x10002,
              SSL_SECOP_CIPHER_CHECK = 0x10003, SSL_SECOP_TMP_DH = 0x40007, SSL_SECOP_SIGALG_SUPPORTED = 0x5000B,
              SSL_SECOP_SIGALG_SHARED = 0x5000C, SSL_SECOP_SIGALG_CHECK = 0x5000D,
              SSL_SECOP_SIGALG_MASK = 0x5000E, SSL_SECOP_EE_KEY = 0x60010, SSL_SECOP_CA_KEY = 0x60011,
              SSL_SECOP_CA_MD = 0x60012, SSL_SECOP_TICKET = 10;

// Certificate-set flags.
constexpr uint32_t SSL_CERT_FLAG_TLS_STRICT = 0x1, SSL_CERT_FLAG_SUITEB_128_LOS_ONLY = 0x10000,
                   SSL_CERT_FLAG_SUITEB_192_LOS = 0x20000, SSL_CERT_FLAG_SUITEB_128_LOS = 0x30000;

// Chain-building flags.
constexpr int SSL_BUILD_CHAIN_FLAG_UNTRUSTED = 0x1, SSL_BUILD_CHAIN_FLAG_NO_ROOT = 0x2,
              SSL_BUILD_CHAIN_FLAG_CHECK = 0x4, SSL_BUILD_CHAIN_FLAG_IGNORE_ERROR = 0x8,
              SSL_BUILD_CHAIN_FLAG_CLEAR_ERROR = 0x10;

// Certificate-slot validity flags.
constexpr uint32_t CERT_PKEY_VALID = 0x1, CERT_PKEY_SIGN = 0x2, CERT_PKEY_EE_SIGNATURE = 0x10,
                   CERT_PKEY_CA_SIGNATURE = 0x20, CERT_PKEY_EE_PARAM = 0x40, CERT_PKEY_CA_PARAM = 0x80,
                   CERT_PKEY_EXPLICIT_SIGN = 0x100, CERT_PKEY_ISSUER_NAME = 0x200, CERT_PKEY_CERT_TYPE = 0x400,
                   CERT_PKEY_SUITEB = 0x800;

// One signature algorithm (RFC 8446 4.2.3); the context keeps a copy of
// every row with its own enabled flag.
struct tls_sigalg_row_st {
    const char* name;
    uint16_t sigalg;
    int hash;        // digest NID, 0 none
    int hash_idx;    // row of the suite digest table, -1 none
    int sig;         // key type NID
    int sig_idx;     // certificate slot
    int sigandhash;  // combined NID of certificates, 0 none
    int curve;       // required curve NID, 0 any
    int enabled;
};
typedef struct tls_sigalg_row_st TLS_SIGALG_ROW;

typedef int (*SSL_CERT_CALLBACK)(SSL* s, void* arg);

extern "C" {

// Certificate sets (ssl/ssl_cert.cc).
void ssl_cert_clear_slots(SSL_CERT_SET* c);
// The server information of one of the set's slots: 1 with its bytes, 0
// when the slot has none.
int ssl_cert_serverinfo(const SSL_CERT_SET* c, const SSL_CERT_SLOT* slot, const unsigned char** data, size_t* len);
// Replaces a slot's server information with a copy of len bytes (len > 0);
// 0 (raised) when the copy or the set's table cannot be made.
int ssl_cert_set_serverinfo(SSL_CERT_SET* c, const SSL_CERT_SLOT* slot, const unsigned char* data, size_t len);
void ssl_cert_set_cert_callback(SSL_CERT_SET* c, SSL_CERT_CALLBACK cb, void* arg);
// Make a slot current in the holder's set (the set copied first when it
// is lent and the slot changes); 1, or 0 (raised) when the copy fails.
int ssl_cert_make_current(ssl_cert_holder* h, size_t idx);
int ssl_cert_select_by_cert(ssl_cert_holder* h, X509* x);
int ssl_cert_step_current(ssl_cert_holder* h, long mode);
int ssl_cert_slot_by_nid(int nid, size_t* pidx);
const SSL_CERT_SLOT_INFO* ssl_cert_slot_by_key(const struct evp_pkey_st* pk, size_t* pidx);
const SSL_CERT_SLOT_INFO* ssl_cert_slot_info(size_t idx);
int ssl_cert_add0_chain_cert(SSL* s, SSL_CTX* ctx, X509* x);
int ssl_cert_add1_chain_cert(SSL* s, SSL_CTX* ctx, X509* x);
int ssl_cert_set0_chain(SSL* s, SSL_CTX* ctx, VARNEL_PTR_STACK* chain);
int ssl_cert_set1_chain(SSL* s, SSL_CTX* ctx, VARNEL_PTR_STACK* chain);
int ssl_build_cert_chain(SSL* s, SSL_CTX* ctx, int flags);
int ssl_cert_set_store(SSL_CERT_SET* c, X509_STORE* store, int chain, int ref);
int ssl_cert_get_store(const SSL_CERT_SET* c, X509_STORE** pstore, int chain);
int ssl_run_security_callback(const SSL* s, int op, int bits, int nid, void* other);
int ssl_ctx_run_security_callback(const SSL_CTX* ctx, int op, int bits, int nid, void* other);
int ssl_security_level_bits(const SSL* s, const SSL_CTX* ctx, int* levelp);
int ssl_default_security_callback(const SSL* s, const SSL_CTX* ctx, int op, int bits, int nid, void* other,
                                  void* ex);
int ssl_verify_cert_chain(SSL* s, VARNEL_PTR_STACK* sk);
// The same for the list the handshake decoded (the connection holds its
// certificates alone): the keys of its CA certificates that only
// verification decoded are given back afterwards; a certificate decodes
// its key again when it is asked for.
int ssl_verify_received_chain(SSL* s, VARNEL_PTR_STACK* sk);
int ssl_ca_name_cmp(const X509_NAME* a, const X509_NAME* b);
int ssl_ca_name_ptr_cmp(const X509_NAME* const* a, const X509_NAME* const* b);
unsigned long ssl_ca_name_hash(const X509_NAME* a);
int ssl_add_ca_name_of_cert(VARNEL_PTR_STACK** list, const X509* x);

// Signature algorithms (ssl/t1_sigalgs.cc).
const TLS_SIGALG_ROW* tls1_lookup_sigalg(const SSL_CTX* ctx, uint16_t code);
int tls1_sigalg_digest(const SSL_CTX* ctx, const TLS_SIGALG_ROW* row, const EVP_MD** pmd);
size_t tls12_sigalg_list_for(const SSL* s, int sent, const uint16_t** psigs);
int tls12_copy_sigalgs(SSL* s, WPACKET* pkt, const uint16_t* psig, size_t psiglen);
int tls1_save_u16(RPACKET* pkt, uint16_t** pdest, size_t* pdestlen);
int tls1_save_sigalgs(SSL* s, RPACKET* pkt, int cert);
int tls1_set_raw_sigalgs(SSL_CERT_SET* c, const uint16_t* psigs, size_t salglen, int client);
int tls1_set_sigalgs(SSL_CERT_SET* c, const int* psig_nids, size_t salglen, int client);
int tls1_set_sigalgs_text(SSL_CERT_SET* c, const char* str, int client);
int tls1_set_shared_sigalgs(SSL* s);
int tls1_process_sigalgs(SSL* s);
int tls1_set_server_sigalgs(SSL* s);
int tls12_sigalg_allowed(const SSL* s, int op, const TLS_SIGALG_ROW* row);
const TLS_SIGALG_ROW* tls1_legacy_sigalg(const SSL* s, int idx);
int tls1_set_peer_legacy_sigalg(SSL* s, const struct evp_pkey_st* pkey);
int tls12_check_peer_sigalg(SSL* s, uint16_t sig, struct evp_pkey_st* pkey);
const TLS_SIGALG_ROW* tls13_find_sig_alg(SSL* s, X509* x, struct evp_pkey_st* pkey);
int tls_choose_sigalg(SSL* s, int fatalerrs);
int tls_check_sigalg_curve(const SSL* s, int curve);
int ssl_security_cert(const SSL* s, const SSL_CTX* ctx, X509* x, int vfy, int is_ee);
int ssl_security_cert_chain(const SSL* s, VARNEL_PTR_STACK* sk, X509* x, int vfy);

// Suite availability, masks, the server's choice (ssl/ssl_masks.cc).
void ssl_set_sig_mask(uint32_t* pmask_a, SSL* s, int op);
void ssl_compute_kx_masks(SSL* s);
int ssl_check_srvr_ecc_cert_and_alg(X509* x, SSL* s);
const SSL_CIPHER* ssl3_choose_suite(SSL* s, VARNEL_PTR_STACK* clnt, VARNEL_PTR_STACK* srvr);
int ssl3_write_cert_types(SSL* s, WPACKET* pkt);

// Suite algorithms beyond loading (ssl/ssl_suite_load.cc).
int ssl_suite_record_overhead(const SSL_CIPHER* c, size_t* mac_overhead, size_t* int_overhead, size_t* blocksize,
                              size_t* ext_overhead);
int ssl_cert_slot_disabled(const SSL_CTX* ctx, size_t idx);

// Certificate chain checks (ssl/ssl_chain_check.cc).
int tls1_check_cert_chain(SSL* s, X509* x, struct evp_pkey_st* pk, VARNEL_PTR_STACK* chain, int idx);
int SSL_check_cert_chain(SSL* s, X509* x, struct evp_pkey_st* pk, VARNEL_PTR_STACK* chain);
void tls1_refresh_slot_validity(SSL* s);
int tls1_check_cert_params(SSL* s, X509* x, int is_ee);
int ssl_issuer_in_ca_list(const VARNEL_PTR_STACK* names, X509* x);

// Loading certificates and keys (ssl/ssl_cert_key.cc).
int ssl_set_cert(SSL_CERT_SET* c, X509* x);
int ssl_set_pkey(SSL_CERT_SET* c, struct evp_pkey_st* pkey);
int ssl_set_cert_and_key(SSL* s, SSL_CTX* ctx, X509* x509, struct evp_pkey_st* privatekey,
                         VARNEL_PTR_STACK* chain, int override);
void tls_engine_release(ENGINE* e);
const EVP_CIPHER* tls_engine_cipher(int nid);
const EVP_MD* tls_engine_digest(int nid);
int tls_engine_client_cert(SSL* s, X509** px509, struct evp_pkey_st** ppkey);
struct evp_pkey_st* ssl_wrap_dh_key(DH* dh);
int ssl_set_tmp_ecdh_groups(uint16_t** pext, size_t* pextlen, EC_KEY* eckey);
// Server information (ssl/ssl_serverinfo.cc).
int ssl_serverinfo_find(const unsigned char* serverinfo, size_t serverinfo_length, unsigned int extension_type,
                        const unsigned char** extension_data, size_t* extension_length);

// Custom extensions of a set (ssl/statem/extensions_cust.cc).
int custom_exts_duplicate(TLS_CUSTOM_EXT_LIST* dst, const TLS_CUSTOM_EXT_LIST* src);
void custom_exts_release(TLS_CUSTOM_EXT_LIST* exts);

}  // extern "C"

#endif
