// What the files of the PEM folder share, and what its tests read.
#ifndef TAMZEL_INTERNAL_PEM_IMPL_H
#define TAMZEL_INTERNAL_PEM_IMPL_H

#include <cstddef>

#include "internal/pkey_der.h"
#include "varnel/asn1.h"
#include "varnel/bio.h"
#include "varnel/pem.h"

#define PEM_NAME_X509_OLD "X509 CERTIFICATE"
#define PEM_NAME_X509 "CERTIFICATE"
#define PEM_NAME_X509_TRUSTED "TRUSTED CERTIFICATE"
#define PEM_NAME_X509_CRL "X509 CRL"
#define PEM_NAME_X509_REQ "CERTIFICATE REQUEST"
#define PEM_NAME_X509_REQ_OLD "NEW CERTIFICATE REQUEST"
#define PEM_NAME_PUBLIC "PUBLIC KEY"
#define PEM_NAME_RSA "RSA PRIVATE KEY"
#define PEM_NAME_PKCS8 "ENCRYPTED PRIVATE KEY"
#define PEM_NAME_PKCS8INF "PRIVATE KEY"
#define PEM_NAME_ANY_PRIVATE_KEY "ANY PRIVATE KEY"
#define PEM_NAME_PARAMETERS "PARAMETERS"

constexpr int kPemPassBuffer = 1024;

// One line after it was read: byte-order mark (first line only), trimming
// or cutting by the flags, then a newline and a NUL. The new length.
int pem_tidy_line(char* line, int len, unsigned int flags, bool first);
// Length of the key-type prefix before " suffix", 0 when there is none.
size_t pem_type_prefix_length(const char* name, const char* suffix);
bool pem_name_matches(const char* name, const char* wanted);
int pem_read_matching_block(unsigned char** data, long* len, char** name, const char* wanted, BIO* bio,
                            PEM_PASSPHRASE_CB* cb, void* u, unsigned int flags);
// Releases what PEM_read_bio_ex handed out; the body is wiped.
void pem_block_release(char* name, char* header, unsigned char* body, long body_len, bool secure);
// The pass phrase through the callback (or the default one) into buf; the
// length, negative on failure.
int pem_get_passphrase(char* buf, int size, int rwflag, PEM_PASSPHRASE_CB* cb, void* u);

// An encoder chain released with its scope.
struct EncoderChain {
    VARL_ENCODER_CTX* ctx = nullptr;
    ~EncoderChain() { VARL_ENCODER_CTX_destroy(ctx); }
};

#endif
