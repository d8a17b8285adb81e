// What the control and configuration commands call in the certificate-set,
// signature-algorithm and store layers not built yet. Each keeps its
// contract's signature and refuses (0) unless said otherwise.
#include "ssl/ssl_settings_local.h"

extern "C" {

// Certificate chains and stores of a certificate set.
int ssl_cert_set0_chain(SSL*, SSL_CTX*, VARNEL_PTR_STACK*) { return 0; }
int ssl_cert_set1_chain(SSL*, SSL_CTX*, VARNEL_PTR_STACK*) { return 0; }
int ssl_cert_add0_chain_cert(SSL*, SSL_CTX*, X509*) { return 0; }
int ssl_cert_add1_chain_cert(SSL*, SSL_CTX*, X509*) { return 0; }
int ssl_build_cert_chain(SSL*, SSL_CTX*, int) { return 0; }
int ssl_cert_set_store(SSL_CERT_SET*, X509_STORE*, int, int) { return 0; }
int ssl_cert_get_store(SSL_CERT_SET*, X509_STORE** pstore, int) {
    *pstore = nullptr;
    return 1;
}
int ssl_cert_select_by_cert(SSL_CERT_SET*, X509*) { return 0; }
void ssl_cert_set_cert_callback(SSL_CERT_SET*, SSL_certificate_callback_fn, void*) {}
int ssl_cert_step_current(SSL_CERT_SET*, long) { return 0; }

// Signature-algorithm lists: the text form is checked for its shape only
// (non-empty items of at most 39 characters between colons).
int tls1_set_sigalgs(SSL_CERT_SET*, const int*, size_t, int) { return 0; }
int tls1_set_sigalgs_text(SSL_CERT_SET*, const char* str, int) {
    if (str == nullptr || *str == '\0') return 0;
    size_t item = 0;
    for (const char* p = str;; p++) {
        if (*p == ':' || *p == '\0') {
            if (item == 0 || item >= 40) return 0;
            if (*p == '\0') return 1;
            item = 0;
        } else {
            item++;
        }
    }
}

// Loading certificate chains, keys, server information and CA names.
int SSL_CTX_use_certificate_chain_file(SSL_CTX*, const char*) { return 0; }
int SSL_use_certificate_chain_file(SSL*, const char*) { return 0; }
int SSL_CTX_use_PrivateKey_file(SSL_CTX*, const char*, int) { return 0; }
int SSL_use_PrivateKey_file(SSL*, const char*, int) { return 0; }
int SSL_CTX_use_serverinfo_file(SSL_CTX*, const char*) { return 0; }
int SSL_add_file_cert_subjects_to_stack(VARNEL_PTR_STACK*, const char*) { return 0; }
int SSL_add_dir_cert_subjects_to_stack(VARNEL_PTR_STACK*, const char*) { return 0; }
int SSL_add_store_cert_subjects_to_stack(VARNEL_PTR_STACK*, const char*) { return 0; }

// The context's security callback: everything is allowed.
int ssl_ctx_run_security_callback(const SSL_CTX*, int, int, int, void*) { return 1; }

}  // extern "C"
