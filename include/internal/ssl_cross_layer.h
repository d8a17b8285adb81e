// The functions the TLS objects call across the TLS layers (suite loading,
// certificate sets, sessions, record layer, handshake driver, DTLS, key
// schedules, configuration commands) and in other subsystems. Included by
// internal/ssl_impl.h.
#ifndef TAMZEL_INTERNAL_SSL_CROSS_LAYER_H
#define TAMZEL_INTERNAL_SSL_CROSS_LAYER_H

extern "C" {

// Suite loading, groups and signature algorithms.
int ssl_setup_sigalg_cache(SSL_CTX* ctx);
int ssl_load_groups(SSL_CTX* ctx);
int ssl_set_client_disabled(SSL* s);
int ssl_suite_disabled(SSL* s, const SSL_CIPHER* c, int op, int ecdhe);
// Certificate sets.
SSL_CERT_SET* ssl_cert_new(void);
SSL_CERT_SET* ssl_cert_dup(const SSL_CERT_SET* cert);
void ssl_cert_release(SSL_CERT_SET* c);
// The holder's set to change: its own, copied first when it is lent (see
// ssl_cert_holder); NULL (raised) when the copy cannot be made, the set
// unchanged.
SSL_CERT_SET* ssl_cert_own(ssl_cert_holder* h);
// A context's set lent to a new holder (a connection of the context).
void ssl_cert_lend(ssl_cert_holder* to, ssl_cert_holder* from);
// Gives up the holder's set (NULL afterwards).
void ssl_cert_drop(ssl_cert_holder* h);
// The connection's custom extensions, with the state its handshakes write
// into them; NULL when it has none. A set with custom extensions is never
// lent to a connection, so that state is the connection's own.
TLS_CUSTOM_EXT_LIST* ssl_cert_custom_exts(const SSL* s);
int SSL_verify_ctx_ex_index(void);
int custom_exts_copy_state(SSL_CERT_SET* dst, const SSL_CERT_SET* src);
VARNEL_PTR_STACK* ssl_dup_name_stack(const VARNEL_PTR_STACK* names);
// Sessions.
int ssl_drop_bad_session(SSL* s);
void ssl_ctx_ticket_algorithms_release(SSL_CTX* ctx);
// SRP (ssl/tls_srp.cc).
int ssl_ctx_srp_reset(SSL_CTX* ctx);
void ssl_ctx_srp_clear(SSL_CTX* ctx);
int ssl_srp_ctx_init_intern(SSL* s);
// The connection's SRP state to read: its own, or the empty state.
const TLS_SRP_STATE* ssl_srp_view(const SSL* s);
// The connection's SRP state to change, made empty when it has none; NULL
// (raised) when that block cannot be made.
TLS_SRP_STATE* ssl_srp_state(SSL* s);
void ssl_srp_clear(SSL* s);
void ssl_srp_release_login(SSL* s);
int srp_verify_server_param(SSL* s);
int ssl_srp_make_client_public(SSL* s);
int srp_generate_client_master_secret(SSL* s);
int ssl_srp_server_param_for_user(SSL* s, int* al);
int srp_generate_server_master_secret(SSL* s);
// DANE and certificate transparency.
void ssl_dane_reset(SSL_DANE_STATE* dane);
int dane_ctx_enable(SSL_DANE_CTX* dctx);
int dane_mtype_set(SSL_DANE_CTX* dctx, const struct evp_md_st* md, uint8_t mtype, uint8_t ord);
void tlsa_record_release(TLSA_RECORD* t);
int dane_tlsa_add(SSL_DANE_STATE* dane, uint8_t usage, uint8_t selector, uint8_t mtype, const unsigned char* data,
                  size_t dlen);
int SSL_set_ct_validation_callback(SSL* s, void* callback, void* arg);
int ct_permissive(const struct ct_policy_eval_ctx_st* ctx, const VARNEL_PTR_STACK* scts, void* arg);
int ct_strict(const struct ct_policy_eval_ctx_st* ctx, const VARNEL_PTR_STACK* scts, void* arg);
int ct_move_scts(VARNEL_PTR_STACK** dst, VARNEL_PTR_STACK* src, int32_t origin);
int ssl_validate_ct(SSL* s);
CTLOG_STORE* CTLOG_STORE_new_ex(VARL_LIBRARY_CONTEXT* libctx, const char* propq);
void CTLOG_STORE_destroy(CTLOG_STORE* store);
void SCT_LIST_destroy(VARNEL_PTR_STACK* scts);
void COMP_CTX_release(COMP_CTX* ctx);
const COMP_METHOD_TABLE* COMP_CTX_method_of(const COMP_CTX* ctx);
// Keys.
void EVP_PKEY_release(struct evp_pkey_st* pkey);
// Trust store.
X509_STORE* X509_STORE_new(void);
void X509_STORE_release(X509_STORE* store);
// Configuration commands.
typedef struct ssl_conf_ctx_st SSL_CONF_CTX;
SSL_CONF_CTX* SSL_CONF_CTX_create(void);
unsigned int SSL_CONF_CTX_set_flags(SSL_CONF_CTX* cctx, unsigned int flags);
void SSL_CONF_CTX_bind_ssl(SSL_CONF_CTX* cctx, SSL* s);
void SSL_CONF_CTX_bind_ctx(SSL_CONF_CTX* cctx, SSL_CTX* ctx);
int SSL_CONF_cmd(SSL_CONF_CTX* cctx, const char* cmd, const char* value);
int SSL_CONF_CTX_complete(SSL_CONF_CTX* cctx);
void SSL_CONF_CTX_release(SSL_CONF_CTX* cctx);
// Record layer.
void RECORD_LAYER_attach(TLS_RECORD_LAYER* rl, SSL* s);
void RECORD_LAYER_reset(TLS_RECORD_LAYER* rl);
void RECORD_LAYER_free_buffers(TLS_RECORD_LAYER* rl);
// The buffers, and the room for pipelines, when the connection goes.
void RECORD_LAYER_release(TLS_RECORD_LAYER* rl);
int RECORD_LAYER_has_buffered_input(const TLS_RECORD_LAYER* rl);
int RECORD_LAYER_has_unsent_data(const TLS_RECORD_LAYER* rl);
int ssl3_read_bytes(SSL* s, int type, int* recvd_type, unsigned char* buf, size_t len, int peek, size_t* readbytes);
int ssl3_write_bytes(SSL* s, int type, const void* buf, size_t len, size_t* written);
int ssl3_flush_alert(SSL* s);
int ssl3_raise_alert(SSL* s, int level, int desc);
size_t ssl3_pending_app_bytes(const SSL* s);
int ssl3_send_handshake_bytes(SSL* s, int type);
int ssl_remove_handshake_buffer_bio(SSL* s);
// At the end of a handshake: what only a handshake uses goes.
void ssl_drop_handshake_only_state(SSL* s);
// Handshake driver (ssl/statem).
int varl_statem_run_server(SSL* s);
int varl_statem_run_client(SSL* s);
void varl_statem_restart(SSL* s);
int varl_statem_failed(const SSL* s);
int SSL_is_unstarted(const SSL* s);
int SSL_is_handshaking(const SSL* s);
void varl_statem_request_renegotiation(SSL* s);
void varl_statem_adjust_handshake_depth(SSL* s, int up);
void varl_statem_put_in_init(SSL* s, int value);
int ssl_init_wbio_buffer(SSL* s);
void ssl_update_session_cache(SSL* s, int mode);
// What the handshake engine calls in layers built after it: the role
// hooks, key schedules, DTLS framing and timers, custom extensions,
// sessions and ALPN.
struct tls_role_hooks_st;
const struct tls_role_hooks_st* varl_statem_client_hooks(void);
const struct tls_role_hooks_st* varl_statem_server_hooks(void);
int tls_process_initial_server_flight(SSL* s);
int want_certificate_request(SSL* s);
int tls_handle_alpn(SSL* s);
int ssl3_init_finished_mac(SSL* s);
int ssl3_finish_mac(SSL* s, const unsigned char* buf, size_t len);
int ssl3_digest_cached_records(SSL* s, int keep);
int ssl_handshake_hash(SSL* s, unsigned char* out, size_t outlen, size_t* hashlen);
void ssl3_discard_key_block(SSL* s);
int ssl3_do_change_cipher_spec(SSL* s);
int tls13_update_key(SSL* s, int send);
int tls13_handshake_secret_derive(SSL* s, const unsigned char* insecret, size_t insecretlen);
int dtls_get_reassembled_message(SSL* s, int* mt);
int dtls_read_message_body(SSL* s, size_t* len);
int dtls1_send_fragmented(SSL* s, int type);
int dtls1_arm_timer(SSL* s);
void dtls1_disarm_timer(SSL* s);
void dtls1_advance_epoch(SSL* s, int writing);
void dtls1_drop_buffered_messages(SSL* s);
const TLS_CUSTOM_EXT* custom_ext_lookup(TLS_CUSTOM_EXT_LIST* exts, int role, unsigned int ext_type, size_t* idx);
void custom_ext_reset_flags(TLS_CUSTOM_EXT_LIST* exts);
int custom_ext_add(SSL* s, unsigned int context, WPACKET* pkt, X509* x, size_t chainidx, int maxversion);
int custom_ext_parse(SSL* s, unsigned int context, unsigned int ext_type, const unsigned char* ext_data,
                     size_t ext_size, X509* x, size_t chainidx);
long ssl3_ctrl(SSL* s, int cmd, long larg, void* parg);
long ssl3_ctx_ctrl(SSL_CTX* ctx, int cmd, long larg, void* parg);
long ssl3_conn_install_callback(SSL* s, int cmd, void (*fp)(void));
long ssl3_ctx_install_callback(SSL_CTX* ctx, int cmd, void (*fp)(void));
// DTLS connection slots.
int dtls1_conn_init(SSL* s);
int dtls1_conn_reset(SSL* s);
void dtls1_conn_release(SSL* s);
int dtls1_do_shutdown(SSL* s);
int dtls1_read_bytes(SSL* s, int type, int* recvd_type, unsigned char* buf, size_t len, int peek,
                     size_t* readbytes);
int dtls1_write_app_data_bytes(SSL* s, int type, const void* buf, size_t len, size_t* written);
int dtls1_flush_alert(SSL* s);
long dtls1_conn_ctrl(SSL* s, int cmd, long larg, void* parg);
long dtls1_default_session_lifetime(void);
// Record protection, key schedules and framing of each version.
int tls1_enc(SSL* s, struct tls_record_st* recs, size_t n, int sending, struct tls_record_mac_ref_st* macs,
             size_t mac_size);
int tls13_enc(SSL* s, struct tls_record_st* recs, size_t n, int sending, struct tls_record_mac_ref_st* macs,
              size_t mac_size);
int ssl3_enc(SSL* s, struct tls_record_st* recs, size_t n, int sending, struct tls_record_mac_ref_st* macs,
             size_t mac_size);
int tls1_record_mac(SSL* s, struct tls_record_st* rec, unsigned char* md, int sending);
int ssl3_record_mac(SSL* s, struct tls_record_st* rec, unsigned char* md, int sending);
int tls1_setup_key_block(SSL* s);
int tls13_key_block_setup(SSL* s);
int ssl3_setup_key_block(SSL* s);
int tls1_master_secret_derive(SSL* s, unsigned char* out, unsigned char* p, size_t len, size_t* secret_size);
int tls13_master_secret_derive(SSL* s, unsigned char* out, unsigned char* p, size_t len, size_t* secret_size);
int ssl3_generate_master_secret(SSL* s, unsigned char* out, unsigned char* p, size_t len, size_t* secret_size);
int tls1_change_cipher_state(SSL* s, int which);
int tls13_change_cipher_state(SSL* s, int which);
int ssl3_change_cipher_state(SSL* s, int which);
size_t tls1_finished_mac(SSL* s, const char* label, size_t label_len, unsigned char* out);
size_t tls13_final_finish_mac(SSL* s, const char* label, size_t label_len, unsigned char* out);
size_t ssl3_final_finish_mac(SSL* s, const char* label, size_t label_len, unsigned char* out);
int tls1_alert_value_map(int description);
int tls13_alert_value_map(int description);
int ssl3_alert_value_map(int description);
int tls1_export_keying_material(SSL* s, unsigned char* out, size_t olen, const char* label, size_t llen,
                                const unsigned char* context, size_t contextlen, int use_context);
int tls13_export_keys(SSL* s, unsigned char* out, size_t olen, const char* label, size_t llen,
                      const unsigned char* context, size_t contextlen, int use_context);
// What the key schedules use of the key log, the suite loading and the
// handshake driver.
int ssl_handshake_hash(SSL* s, unsigned char* out, size_t outlen, size_t* hashlen);
int ssl_log_traffic_secret(SSL* s, const char* label, const unsigned char* secret, size_t secretlen);
int nss_keylog_int(const char* label, SSL* s, const unsigned char* first, size_t firstlen,
                   const unsigned char* second, size_t secondlen);
int ssl_read_internal(SSL* s, void* buf, size_t num, size_t* readbytes);
int ssl_write_internal(SSL* s, const void* buf, size_t num, size_t* written);
int ssl_log_rsa_client_key_exchange(SSL* s, const unsigned char* encrypted, size_t encryptedlen,
                                    const unsigned char* premaster, size_t premasterlen);
int ssl_suite_cipher(SSL_CTX* ctx, const SSL_CIPHER* c, const EVP_CIPHER** enc);
int ssl_session_algorithms(SSL_CTX* ctx, const SSL_SESSION* s, const EVP_CIPHER** enc, const EVP_MD** md,
                           int* mac_pkey_type, size_t* mac_secret_size, void** comp, int use_etm);
void varl_statem_fail_with_alert(SSL* s, int al);
// Key operations of the public-key front end.
int EVP_PKEY_CTX_set_group_name(EVP_PKEY_CTX* ctx, const char* name);
int EVP_PKEY_derive_start(EVP_PKEY_CTX* ctx);
int EVP_PKEY_derive_attach_peer(EVP_PKEY_CTX* ctx, struct evp_pkey_st* peer);
int EVP_PKEY_derive(EVP_PKEY_CTX* ctx, unsigned char* key, size_t* keylen);
int EVP_PKEY_encapsulate_start(EVP_PKEY_CTX* ctx, const VARL_PARAM* params);
int EVP_PKEY_encapsulate(EVP_PKEY_CTX* ctx, unsigned char* out, size_t* outlen, unsigned char* secret,
                         size_t* secretlen);
int EVP_PKEY_decapsulate_start(EVP_PKEY_CTX* ctx, const VARL_PARAM* params);
int EVP_PKEY_decapsulate(EVP_PKEY_CTX* ctx, unsigned char* secret, size_t* secretlen, const unsigned char* in,
                         size_t inlen);
int EVP_PKEY_set_encoded_pubkey(struct evp_pkey_st* pkey, const unsigned char* pub, size_t publen);
// Record MAC keys.
struct evp_pkey_st* EVP_PKEY_make_raw_private_key_ex(VARL_LIBRARY_CONTEXT* libctx, const char* keytype,
                                                    const char* propq, const unsigned char* priv, size_t len);
int varl_statem_exporter_ok(const SSL* s);
int varl_statem_early_exporter_ok(const SSL* s);
int tls_seal_handshake_message(SSL* s, WPACKET* pkt, int htype);
int dtls1_open_handshake_message(SSL* s, WPACKET* pkt, int htype);
int dtls1_seal_handshake_message(SSL* s, WPACKET* pkt, int htype);
int dtls1_emit_handshake(SSL* s);

}  // extern "C"

#endif
