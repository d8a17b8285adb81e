// Records and helpers shared by the certificate-transparency files.
#ifndef TAMZEL_INTERNAL_CT_LOG_H
#define TAMZEL_INTERNAL_CT_LOG_H

#include <cstddef>
#include <cstdint>

#include "varnel/ct.h"
#include "varnel/objects.h"
#include "varnel/stack.h"

// Object ids the CT code needs by number.
inline constexpr int kNidSha256WithRsa = 668;
inline constexpr int kNidEcdsaWithSha256 = 794;
inline constexpr int kNidCtPrecertScts = 951;
inline constexpr int kNidCtPrecertPoison = 952;
inline constexpr int kNidCtCertScts = 954;

// SCT v1 layout (RFC 6962 3.2): version, log id, timestamp, extensions length.
inline constexpr size_t kSctMinV1 = 1 + CT_V1_HASHLEN + 8 + 2;

struct sct_st {
    int32_t version;
    unsigned char* sct;  // whole encoding of an SCT of unknown version
    size_t sct_len;
    unsigned char* log_id;
    size_t log_id_len;
    uint64_t timestamp;
    unsigned char* ext;
    size_t ext_len;
    uint8_t hash_alg;
    uint8_t sig_alg;
    unsigned char* sig;
    size_t sig_len;
    int32_t entry_type;
    int32_t source;
    int32_t validation_status;
};

struct ctlog_st {
    struct varl_library_context_st* libctx;
    char* propq;
    char* name;
    uint8_t log_id[CT_V1_HASHLEN];
    struct evp_pkey_st* public_key;
};

struct ctlog_store_st {
    struct varl_library_context_st* libctx;
    char* propq;
    VARNEL_PTR_STACK* logs;
};

struct ct_policy_eval_ctx_st {
    struct x509_st* cert;
    struct x509_st* issuer;
    CTLOG_STORE* log_store;
    uint64_t epoch_time_in_ms;
    struct varl_library_context_st* libctx;
    char* propq;
};

// One verification of one SCT.
struct SCT_CTX {
    struct evp_pkey_st* pkey;
    unsigned char* pkeyhash;
    size_t pkeyhashlen;
    unsigned char* ihash;
    size_t ihashlen;
    unsigned char* certder;
    size_t certderlen;
    unsigned char* preder;
    size_t prederlen;
    uint64_t epoch_time_in_ms;
    struct varl_library_context_st* libctx;
    char* propq;
};

extern "C" {

int SCT_has_all_fields(const SCT* sct);
int SCT_signature_is_complete(const SCT* sct);
// The signature block: bytes consumed / written, or -1.
int o2i_SCT_signature(SCT* sct, const unsigned char** in, size_t len);
int i2o_SCT_signature(const SCT* sct, unsigned char** out);
// Decodes base64 text into a new buffer (none for empty text); its length or -1.
int ct_base64_decode(const char* in, unsigned char** out);

SCT_CTX* SCT_CTX_new(struct varl_library_context_st* libctx, const char* propq);
void SCT_CTX_destroy(SCT_CTX* sctx);
int sct_ctx_set_log_key(SCT_CTX* sctx, struct X509_pubkey_st* pubkey);
int sct_ctx_set_issuer_key(SCT_CTX* sctx, struct X509_pubkey_st* pubkey);
int sct_ctx_set_issuer_cert(SCT_CTX* sctx, struct x509_st* issuer);
void sct_ctx_set_eval_time(SCT_CTX* sctx, uint64_t time_in_ms);
int sct_ctx_set_cert(SCT_CTX* sctx, struct x509_st* cert);
int SCT_CTX_verify(const SCT_CTX* sctx, const SCT* sct);

}  // extern "C"

#endif

extern "C" {

// Adds the logs listed by "enabled_logs" of a loaded log-list configuration; 1/0.
int ctlog_store_load_conf(CTLOG_STORE* store, struct conf_st* conf);

// SHA-256 of `der` with the digest fetched in (libctx, propq); 1/0.
int ct_sha256(struct varl_library_context_st* libctx, const char* propq, const unsigned char* der, size_t len,
              unsigned char out[CT_V1_HASHLEN]);

// Digest-verify of `sig` over `tbs` with `pkey` and the digest named: 1
// valid, 0 invalid, negative on error; *started is 0 when the operation
// could not be set up (it records its own reason).
int varl_ct_digest_verify(struct evp_pkey_st* pkey, const char* mdname, struct varl_library_context_st* libctx,
                          const char* propq, const unsigned char* sig, size_t siglen, const unsigned char* tbs,
                          size_t tbslen, int* started);

}  // extern "C"
