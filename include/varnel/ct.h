/* Certificate transparency (RFC 6962): signed certificate timestamps and
 * their lists, the trusted log store and the evaluation of SCTs against a
 * certificate. */
#ifndef VARNEL_CT_H
#define VARNEL_CT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The version, entry type, source and status values are plain integers, so
 * a value outside the named ones can be passed and refused. */
typedef struct sct_st SCT;
/* These struct types are declared here but not defined, so a caller can hold them only by pointer
   and must go through the functions below. A change to their fields leaves callers untouched. */
typedef struct ctlog_st CTLOG;
typedef struct ctlog_store_st CTLOG_STORE;
typedef struct ct_policy_eval_ctx_st CT_POLICY_EVAL_CTX;
/* Naming the structs is enough for prototypes that pass pointers, so a user of this header pulls
   in just the two standard headers above. */
struct varnel_ptr_stack_st;
struct varl_library_context_st;
struct evp_pkey_st;
struct x509_st;
struct bio_st;

/* The version is one byte on the wire, 0 to 255, so -1 cannot collide with an encoded version. */
enum {
    SCT_VERSION_NOT_SET = -1,
    SCT_VERSION_V1 = 0
};
/* Signed, so that the -1 marker fits, and of fixed width, where the size of an enum type is left
   to the compiler. */
typedef int32_t sct_version_t;

enum {
    /* The signature of an SCT covers the entry type, but the encoded SCT does not carry it. After
       decoding, it has to be known from elsewhere, such as the way the SCT was delivered. */
    CT_LOG_ENTRY_TYPE_NOT_SET = -1,
    CT_LOG_ENTRY_TYPE_X509 = 0,
    CT_LOG_ENTRY_TYPE_PRECERT = 1
};
typedef int32_t ct_log_entry_type_t;

enum {
    /* These are the three delivery ways of RFC 6962. An SCT embedded in a certificate was issued
       before that certificate was final, so it covers the precertificate entry. */
    SCT_SOURCE_UNKNOWN = 0,
    SCT_SOURCE_TLS_EXTENSION = 1,
    SCT_SOURCE_X509V3_EXTENSION = 2,
    SCT_SOURCE_OCSP_STAPLED_RESPONSE = 3
};
typedef int32_t sct_source_t;

enum {
    /* Not-set is 0 here, unlike the -1 of the version and the entry type. The numbers are no
       ranking, as VALID (2) lies between UNKNOWN_LOG and INVALID, so compare for equality and not
       with < or >. */
    SCT_VALIDATION_STATUS_NOT_SET = 0,
    SCT_VALIDATION_STATUS_UNKNOWN_LOG = 1,
    SCT_VALIDATION_STATUS_VALID = 2,
    SCT_VALIDATION_STATUS_INVALID = 3,
    SCT_VALIDATION_STATUS_UNVERIFIED = 4,
    SCT_VALIDATION_STATUS_UNKNOWN_VERSION = 5
};
typedef int32_t sct_validation_status_t;

/* TLS hash and signature algorithm codes of an SCT signature. */
#define TLSEXT_hash_sha256 4
/* In TLS 1.2 form the hash code comes first and the signature code second: ECDSA with SHA-256 is
   the bytes 04 03, RSA with SHA-256 is 04 01. */
#define TLSEXT_signature_rsa 1
#define TLSEXT_signature_ecdsa 3

/* A v1 log id is the SHA-256 digest of the log's public key, hence 32 bytes. */
#define CT_V1_HASHLEN 32

/* Reasons of library 50. */
#define CT_R_INVALID_LOG_ID_LENGTH 100
#define CT_R_UNRECOGNIZED_SIGNATURE_NID 101
#define CT_R_UNSUPPORTED_ENTRY_TYPE 102
#define CT_R_UNSUPPORTED_VERSION 103
#define CT_R_SCT_INVALID 104
#define CT_R_SCT_LIST_INVALID 105
#define CT_R_SCT_NOT_SET 106
#define CT_R_SCT_INVALID_SIGNATURE 107
#define CT_R_BASE64_DECODE_ERROR 108
#define CT_R_LOG_CONF_INVALID 109
#define CT_R_LOG_CONF_INVALID_KEY 110
#define CT_R_LOG_CONF_MISSING_DESCRIPTION 111
#define CT_R_LOG_CONF_MISSING_KEY 112
#define CT_R_LOG_KEY_INVALID 113
#define CT_R_SCT_LOG_ID_MISMATCH 114
#define CT_R_SCT_UNSUPPORTED_VERSION 115
#define CT_R_SCT_FUTURE_TIMESTAMP 116

/* ---- SCTs ---- */

SCT* SCT_new(void);
/* The arguments follow the JSON answer of a log, where the id, extensions and signature are
   base64. The entry type is not part of that answer, so the caller supplies it. An unsigned char
   version cannot express SCT_VERSION_NOT_SET. */
SCT* SCT_new_from_base64(unsigned char version, const char* logid_base64, ct_log_entry_type_t entry_type,
                         uint64_t timestamp, const char* extensions_base64, const char* signature_base64);
void SCT_destroy(SCT* sct);
/* Destroys every SCT of the list, then the list. */
void SCT_LIST_destroy(struct varnel_ptr_stack_st* list);

sct_version_t SCT_version_of(const SCT* sct);
int SCT_set_version(SCT* sct, sct_version_t version);
ct_log_entry_type_t SCT_entry_type_of(const SCT* sct);
int SCT_set_log_entry_type(SCT* sct, ct_log_entry_type_t entry_type);
/* The id is binary and may contain zero bytes, so use the returned length and no string functions. */
size_t SCT_log_id_view(const SCT* sct, unsigned char** log_id);
int SCT_set0_log_id(SCT* sct, unsigned char* log_id, size_t log_id_len);
int SCT_set1_log_id(SCT* sct, const unsigned char* log_id, size_t log_id_len);
/* Milliseconds since the Unix epoch. A value in seconds, stored without multiplying by 1000, would
   fall within the first weeks after the epoch. */
uint64_t SCT_timestamp_of(const SCT* sct);
void SCT_assign_timestamp(SCT* sct, uint64_t timestamp);
int SCT_signature_nid_of(const SCT* sct);
int SCT_set_signature_nid(SCT* sct, int nid);
/* RFC 6962 allows empty extensions, so a length of 0 is a normal result and no sign of failure. */
size_t SCT_extensions_view(const SCT* sct, unsigned char** ext);
void SCT_adopt_extensions(SCT* sct, unsigned char* ext, size_t ext_len);
int SCT_set1_extensions(SCT* sct, const unsigned char* ext, size_t ext_len);
size_t SCT_signature_view(const SCT* sct, unsigned char** sig);
void SCT_adopt_signature(SCT* sct, unsigned char* sig, size_t sig_len);
int SCT_set1_signature(SCT* sct, const unsigned char* sig, size_t sig_len);
sct_source_t SCT_source_of(const SCT* sct);
int SCT_assign_source(SCT* sct, sct_source_t source);
sct_validation_status_t SCT_status_of(const SCT* sct);
const char* SCT_status_text(const SCT* sct);

/* TLS encodings. An output pointer holding NULL gets a new buffer (freed
 * with CRYPTO_mem_release); one holding an address is written and
 * advanced; no output pointer measures. */
SCT* o2i_SCT(SCT** psct, const unsigned char** in, size_t len);
/* A v1 SCT takes 47 bytes plus its extensions and signature: 1 version, 32 log id, 8 timestamp, 2
   extension length, 2 algorithm codes, 2 signature length. With no extensions and a 71-byte
   signature that is 118 bytes. */
int i2o_SCT(const SCT* sct, unsigned char** out);
struct varnel_ptr_stack_st* o2i_SCT_LIST(struct varnel_ptr_stack_st** slot, const unsigned char** pp, size_t len);
/* The list has a 2-byte total length, and each SCT in it a 2-byte length of its own, so a single
   118-byte SCT gives 122 bytes. */
int i2o_SCT_LIST(const struct varnel_ptr_stack_st* list, unsigned char** pp);
/* The TLS list inside a DER OCTET STRING. */
int SCT_LIST_to_der(const struct varnel_ptr_stack_st* list, unsigned char** pp);
/* The OCTET STRING header around 122 list bytes is 04 7A, two bytes, because DER lengths below 128
   use the short form. */
struct varnel_ptr_stack_st* SCT_LIST_from_der(struct varnel_ptr_stack_st** slot, const unsigned char** pp,
                                              long len);

/* An SCT identifies its log by id and holds no name, so a readable log name has to come from logs. */
void SCT_write_text(const SCT* sct, struct bio_st* out, int indent, const CTLOG_STORE* logs);
void SCT_LIST_write_text(const struct varnel_ptr_stack_st* list, struct bio_st* out, int indent,
                         const char* separator, const CTLOG_STORE* logs);

/* ---- Logs and log stores ---- */

CTLOG* CTLOG_new_ex(struct evp_pkey_st* public_key, const char* name, struct varl_library_context_st* libctx,
                    const char* propq);
CTLOG* CTLOG_create(struct evp_pkey_st* public_key, const char* name);
int CTLOG_new_from_base64_ex(CTLOG** ct_log, const char* pkey_base64, const char* name,
                             struct varl_library_context_st* libctx, const char* propq);
int CTLOG_create_from_base64(CTLOG** ct_log, const char* pkey_base64, const char* name);
void CTLOG_destroy(CTLOG* log);
const char* CTLOG_name_of(const CTLOG* log);
/* No constructor above takes an id, since it follows from the public key. */
void CTLOG_log_id_view(const CTLOG* log, const uint8_t** log_id, size_t* log_id_len);
struct evp_pkey_st* CTLOG_public_key_of(const CTLOG* log);

CTLOG_STORE* CTLOG_STORE_new_ex(struct varl_library_context_st* libctx, const char* propq);
CTLOG_STORE* CTLOG_STORE_create(void);
void CTLOG_STORE_destroy(CTLOG_STORE* store);
const CTLOG* CTLOG_STORE_find_by_id(const CTLOG_STORE* store, const uint8_t* log_id, size_t log_id_len);
int CTLOG_STORE_load_file(CTLOG_STORE* store, const char* file);
int CTLOG_STORE_load_default(CTLOG_STORE* store);

/* ---- Evaluation ---- */

CT_POLICY_EVAL_CTX* CT_POLICY_EVAL_CTX_new_ex(struct varl_library_context_st* libctx, const char* propq);
CT_POLICY_EVAL_CTX* CT_POLICY_EVAL_CTX_create(void);
void CT_POLICY_EVAL_CTX_destroy(CT_POLICY_EVAL_CTX* ctx);
struct x509_st* CT_POLICY_EVAL_CTX_get0_leaf_cert(const CT_POLICY_EVAL_CTX* ctx);
int CT_POLICY_EVAL_CTX_set1_leaf_cert(CT_POLICY_EVAL_CTX* ctx, struct x509_st* cert);
struct x509_st* CT_POLICY_EVAL_CTX_get0_issuer_cert(const CT_POLICY_EVAL_CTX* ctx);
/* For a precertificate entry the signed data includes a hash of the issuer's public key, so
   checking an embedded SCT needs the issuer as well as the leaf. */
int CT_POLICY_EVAL_CTX_set1_issuer_cert(CT_POLICY_EVAL_CTX* ctx, struct x509_st* issuer);
const CTLOG_STORE* CT_POLICY_EVAL_CTX_log_store_of(const CT_POLICY_EVAL_CTX* ctx);
void CT_POLICY_EVAL_CTX_use_log_store(CT_POLICY_EVAL_CTX* ctx, CTLOG_STORE* log_store);
uint64_t CT_POLICY_EVAL_CTX_eval_time_of(const CT_POLICY_EVAL_CTX* ctx);
/* Uses the same unit as the SCT timestamp, so the two can be compared directly. */
void CT_POLICY_EVAL_CTX_set_eval_time(CT_POLICY_EVAL_CTX* ctx, uint64_t time_in_ms);

/* 1 valid, 0 not valid, -1 error; the status is written into the SCT. */
int SCT_evaluate(SCT* sct, const CT_POLICY_EVAL_CTX* ctx);
/* The const covers the list and not the SCTs it points to, whose statuses change during
   evaluation. */
int SCT_LIST_evaluate(const struct varnel_ptr_stack_st* list, CT_POLICY_EVAL_CTX* ctx);

#ifdef __cplusplus
}
#endif

#endif
