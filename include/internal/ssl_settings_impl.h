// What the settings, control, configuration, custom-extension, ALPN and
// ClientHello files offer the rest of the TLS code.
#ifndef TAMZEL_INTERNAL_SSL_SETTINGS_IMPL_H
#define TAMZEL_INTERNAL_SSL_SETTINGS_IMPL_H

#include "internal/ssl_impl.h"
#include "varnel/ssl_settings.h"



constexpr uint32_t EXTFLAG_RECEIVED_BIT = 0x1, EXTFLAG_SENT_BIT = 0x2;
// The context word of legacy registrations.
constexpr unsigned int SSL_EXT_LEGACY_CONTEXT = 0x1D0;

extern "C" {

// Custom extensions (ssl/statem/extensions_cust.cc).
int custom_ext_register(SSL_CTX* ctx, int role, unsigned int ext_type, unsigned int context,
                        SSL_custom_ext_add_cb_fn add_cb, SSL_custom_ext_free_cb_fn free_cb, void* add_arg,
                        SSL_custom_ext_parse_cb_fn parse_cb, void* parse_arg);
int custom_ext_register_legacy(SSL_CTX* ctx, int role, unsigned int ext_type, unsigned int context,
                               SSL_legacy_ext_add_cb_fn add_cb, SSL_legacy_ext_free_cb_fn free_cb, void* add_arg,
                               SSL_legacy_ext_parse_cb_fn parse_cb, void* parse_arg);
int custom_exts_duplicate(TLS_CUSTOM_EXT_LIST* dst, const TLS_CUSTOM_EXT_LIST* src);
void custom_exts_release(TLS_CUSTOM_EXT_LIST* exts);
int custom_ext_legacy_add_wrap(SSL* s, unsigned int ext_type, unsigned int context, const unsigned char** out,
                               size_t* outlen, X509* x, size_t chainidx, int* al, void* add_arg);
void custom_ext_legacy_free_wrap(SSL* s, unsigned int ext_type, unsigned int context, const unsigned char* out,
                                 void* add_arg);
int custom_ext_legacy_parse_wrap(SSL* s, unsigned int ext_type, unsigned int context, const unsigned char* in,
                                 size_t inlen, X509* x, size_t chainidx, int* al, void* parse_arg);

// Certificate transparency of a context (enabled when a validation
// callback is installed).
int SSL_CTX_ct_enabled(const SSL_CTX* ctx);

// ClientHello suites (ssl/ssl_clienthello.cc).
int bytes_to_cipher_list(SSL* s, RPACKET* cipher_suites, VARNEL_PTR_STACK** skp,
                         VARNEL_PTR_STACK** scsvs_out, int sslv2format, int fatal);
int ssl_cache_cipherlist(SSL* s, RPACKET* cipher_suites, int sslv2format);

// SRP: a copy of the stored password (the client-password callback the
// password command installs).
char* ssl_srp_stored_password_cb(SSL* s, void* arg);

// Loaders of server information and CA names.
int SSL_CTX_use_serverinfo_file(SSL_CTX* ctx, const char* file);
int SSL_add_file_cert_subjects_to_stack(VARNEL_PTR_STACK* stack, const char* file);
int SSL_add_dir_cert_subjects_to_stack(VARNEL_PTR_STACK* stack, const char* dir);
int SSL_add_store_cert_subjects_to_stack(VARNEL_PTR_STACK* stack, const char* uri);
int ssl_conf_option_entry(const char* name, int len, void* usr);

// Fragment limits the record layer uses.
size_t ssl_send_fragment_limit(const SSL* s);
size_t ssl_split_fragment_limit(const SSL* s);

}  // extern "C"

#endif
