/* Raising errors on the calling task's error queue: one line at the point of
 * failure, VARL_RAISE(ERR_LIB_BN, BN_R_DIV_BY_ZERO); or with a text,
 * VARL_RAISE_DATA(lib, reason, "name=%s", name). Each opens a record, notes
 * file, line and function, then fills library, reason and text. */
#ifndef TAMZEL_INTERNAL_ERR_H
#define TAMZEL_INTERNAL_ERR_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/err.h"

#ifdef __cplusplus
extern "C" {
#endif

void varl_err_raise(int lib, int reason, const char* file, int line, const char* func);
void varl_err_raise_data(int lib, int reason, const char* file, int line, const char* func, const char* fmt, ...)
    __attribute__((format(printf, 6, 7)));

/* Inside the library. */
struct err_queue_st;
/* Sets the clear-at-next-read flag of the newest record when clear != 0. */
void ERR_flag_newest_for_clear(int clear);
/* Suspends recording: the current queue goes out through `saved` and the
 * task records nothing until it is put back. */
void err_queue_shelve(struct err_queue_st** saved);
void err_queue_unshelve(struct err_queue_st* saved);
/* ERR_place_mark, ERR_unwind_to_mark and ERR_drop_last_mark on a queue the
 * caller found once (ERR_queue_current) for the marks of one call; NULL is
 * the calling task's queue found at the call. */
int varl_err_place_mark_on(struct err_queue_st* q);
int varl_err_unwind_to_mark_on(struct err_queue_st* q);
int varl_err_drop_last_mark_on(struct err_queue_st* q);
/* The fill and append steps with their arguments in an array, the form
 * that 68k callers and the array-argument entries hand over. */
void varl_err_fill_entry_words(int library, int reason, const char* format, const void* words);
void varl_err_append_data_words(int count, const void* words);
/* "error:%08lX:%s:%s:%s" with library, function and reason texts. */
void err_format_code(uint32_t code, const char* function, char* buffer, size_t size);
/* The base tables, then every library's reason table. 1, or 0. */
int varl_all_error_texts_load(void);
/* Registers `table` unless its first code already has a text; always 1. */
int varl_error_table_load(const ERR_TEXT_PAIR* table);
/* Each library's loader of its reason table; always 1. */
int varl_bn_error_texts_load(void);
int varl_rsa_error_texts_load(void);
int varl_dh_error_texts_load(void);
int varl_evp_error_texts_load(void);
int varl_buf_error_texts_load(void);
int varl_obj_error_texts_load(void);
int pem_reason_texts_load(void);
int varl_dsa_error_texts_load(void);
int varl_x509_error_texts_load(void);
int varl_asn1_error_texts_load(void);
int varl_conf_error_texts_load(void);
int varl_crypto_error_texts_load(void);
int varl_comp_error_texts_load(void);
int varl_ec_error_texts_load(void);
int varl_bio_error_texts_load(void);
int pkcs7_reason_texts_load(void);
int varl_x509v3_error_texts_load(void);
int pkcs12_reason_texts_load(void);
int varl_rand_error_texts_load(void);
int dso_reason_texts_load(void);
int ts_reason_texts_load(void);
int varl_engine_error_texts_load(void);
int varl_http_error_texts_load(void);
int ocsp_reason_texts_load(void);
int ui_reason_texts_load(void);
int cms_reason_texts_load(void);
int crmf_reason_texts_load(void);
int cmp_reason_texts_load(void);
int ct_reason_texts_load(void);
int ess_reason_texts_load(void);
int varl_async_error_texts_load(void);
int store_reason_texts_load(void);
int varl_property_error_texts_load(void);
int varl_provider_error_texts_load(void);
int varl_ssl_error_texts_load(void);
/* The asn1 codec's reasons. */
extern const ERR_TEXT_PAIR varl_asn1_reason_table[];
/* Library clean-up: the queue slot, the text lock and the text table. */
void err_texts_teardown(void);

#ifdef __cplusplus
}
#endif

/* Library numbers. */
#define ERR_LIB_NONE 1
#define ERR_LIB_SYS 2
#define ERR_LIB_BN 3
#define ERR_LIB_RSA 4
#define ERR_LIB_DH 5
#define ERR_LIB_EVP 6
#define ERR_LIB_BUF 7
#define ERR_LIB_OBJ 8
#define ERR_LIB_PEM 9
#define ERR_LIB_DSA 10
#define ERR_LIB_X509 11
#define ERR_LIB_ASN1 13
#define ERR_LIB_CONF 14
#define ERR_LIB_CRYPTO 15
#define ERR_LIB_EC 16
#define ERR_LIB_SSL 20
#define ERR_LIB_BIO 32
#define ERR_LIB_PKCS7 33
#define ERR_LIB_X509V3 34
#define ERR_LIB_PKCS12 35
#define ERR_LIB_RAND 36
#define ERR_LIB_DSO 37
#define ERR_LIB_ENGINE 38
#define ERR_LIB_OCSP 39
#define ERR_LIB_UI 40
#define ERR_LIB_COMP 41
#define ERR_LIB_ECDSA 42
#define ERR_LIB_ECDH 43
#define ERR_LIB_STORE 44
#define ERR_LIB_FIPS 45
#define ERR_LIB_CMS 46
#define ERR_LIB_TS 47
#define ERR_LIB_HMAC 48
#define ERR_LIB_CT 50
#define ERR_LIB_ASYNC 51
#define ERR_LIB_KDF 52
#define ERR_LIB_SM2 53
#define ERR_LIB_ESS 54
#define ERR_LIB_PROP 55
#define ERR_LIB_CRMF 56
#define ERR_LIB_PROV 57
#define ERR_LIB_CMP 58
#define ERR_LIB_ENCODER 59
#define ERR_LIB_DECODER 60
#define ERR_LIB_HTTP 61

/* Reasons shared by all libraries; 0x40000 marks the fatal ones. */
#define ERR_RFLAG_FATAL 0x40000
#define ERR_RFLAG_COMMON 0x80000
#define ERR_R_SYS_LIB 0x80002
#define ERR_R_BN_LIB 0x80003
#define ERR_R_RSA_LIB 0x80004
#define ERR_R_DH_LIB 0x80005
#define ERR_R_EVP_LIB 0x80006
#define ERR_R_BUF_LIB 0x80007
#define ERR_R_OBJ_LIB 0x80008
#define ERR_R_PEM_LIB 0x80009
#define ERR_R_DSA_LIB 0x8000a
#define ERR_R_X509_LIB 0x8000b
#define ERR_R_ASN1_LIB 0x8000d
#define ERR_R_CRYPTO_LIB 0x8000f
#define ERR_R_EC_LIB 0x80010
#define ERR_R_BIO_LIB 0x80020
#define ERR_R_PKCS7_LIB 0x80021
#define ERR_R_X509V3_LIB 0x80022
#define ERR_R_ENGINE_LIB 0x80026
#define ERR_R_UI_LIB 0x80028
#define ERR_R_ECDSA_LIB 0x8002a
#define ERR_R_VARL_STORE_LIB 0x8002c
#define ERR_R_VARL_DECODER_LIB 0x8003c
#define ERR_R_FATAL 0xc0000
#define ERR_R_MALLOC_FAILURE 0xc0100
#define ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED 0xc0101
#define ERR_R_PASSED_NULL_PARAMETER 0xc0102
#define ERR_R_INTERNAL_ERROR 0xc0103
#define ERR_R_DISABLED 0xc0104
#define ERR_R_INIT_FAIL 0xc0105
#define ERR_R_PASSED_INVALID_ARGUMENT 0x80106
#define ERR_R_OPERATION_FAIL 0xc0107
#define ERR_R_INVALID_PROVIDER_FUNCTIONS 0xc0108
#define ERR_R_INTERRUPTED_OR_CANCELLED 0x80109
#define ERR_R_NESTED_ASN1_ERROR 0x8010a
#define ERR_R_MISSING_ASN1_EOS 0x8010b
#define ERR_R_UNSUPPORTED 0x8010c
#define ERR_R_FETCH_FAILED 0x8010d
#define ERR_R_INVALID_PROPERTY_DEFINITION 0x8010e
#define ERR_R_UNABLE_TO_GET_READ_LOCK 0xc010f
#define ERR_R_UNABLE_TO_GET_WRITE_LOCK 0xc0110

/* Reasons of the common library (ERR_LIB_CRYPTO). */
#define CRYPTO_R_ILLEGAL_HEX_DIGIT 102
#define CRYPTO_R_ODD_NUMBER_OF_DIGITS 103
#define CRYPTO_R_PROVIDER_ALREADY_EXISTS 104
#define CRYPTO_R_PROVIDER_SECTION_ERROR 105
#define CRYPTO_R_INSUFFICIENT_DATA_SPACE 106
#define CRYPTO_R_INSUFFICIENT_PARAM_SIZE 107
#define CRYPTO_R_INSUFFICIENT_SECURE_DATA_SPACE 108
#define CRYPTO_R_INVALID_NULL_ARGUMENT 109
#define CRYPTO_R_INVALID_VARL_PARAM_TYPE 110
#define CRYPTO_R_SECURE_MALLOC_FAILURE 111
#define CRYPTO_R_STRING_TOO_LONG 112
#define CRYPTO_R_TOO_MANY_BYTES 113
#define CRYPTO_R_TOO_MANY_RECORDS 114
#define CRYPTO_R_ZERO_LENGTH_NUMBER 115
#define CRYPTO_R_TOO_SMALL_BUFFER 116
#define CRYPTO_R_BAD_ALGORITHM_NAME 117
#define CRYPTO_R_CONFLICTING_NAMES 118
#define CRYPTO_R_RANDOM_SECTION_ERROR 119
#define CRYPTO_R_UNKNOWN_NAME_IN_RANDOM_SECTION 120
#define CRYPTO_R_HEX_STRING_TOO_SHORT 121
#define CRYPTO_R_INVALID_NEGATIVE_VALUE 122

/* The _AS forms record the given function name: for a helper that fails on
 * behalf of a named operation, whose own name must not reach the queue. */
#define VARL_RAISE_AS(func, lib, reason) varl_err_raise((lib), (reason), __FILE__, __LINE__, (func))
#define VARL_RAISE_DATA_AS(func, lib, reason, ...) \
    varl_err_raise_data((lib), (reason), __FILE__, __LINE__, (func), __VA_ARGS__)
#define VARL_RAISE(lib, reason) VARL_RAISE_AS(__func__, (lib), (reason))
#define VARL_RAISE_DATA(lib, reason, ...) VARL_RAISE_DATA_AS(__func__, (lib), (reason), __VA_ARGS__)

#endif
