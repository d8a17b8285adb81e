/* X.509 certificates (RFC 5280): distinguished names, public key infos and
 * the certificate record, with their DER forms and accessors. */
#ifndef VARNEL_X509_H
#define VARNEL_X509_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/asn1.h"
#include "varnel/crypto.h"
#include "varnel/stack.h"

#ifdef __cplusplus
extern "C" {
#endif

struct bio_st;
struct evp_md_st;
struct evp_md_ctx_st;
struct evp_pkey_st;
struct ASN1_ITEM_st;

typedef struct X509_name_entry_st X509_NAME_ENTRY;
typedef struct X509_name_st X509_NAME;
typedef struct X509_pubkey_st X509_PUBKEY;
typedef struct X509_extension_st X509_EXTENSION;
typedef struct x509_cinf_st X509_CINF;
typedef struct x509_st X509;
typedef struct X509_crl_st X509_CRL;
typedef struct X509_crl_info_st X509_CRL_INFO;
typedef struct x509_revoked_st X509_REVOKED;
typedef struct x509_crl_method_st X509_CRL_METHOD;
typedef struct X509_req_info_st X509_REQ_INFO;
typedef struct X509_req_st X509_REQ;
typedef struct X509_cert_aux_st X509_CERT_AUX;

/* Reasons of library 11. */
#define X509_R_BAD_X509_FILETYPE 100
#define X509_R_CERT_ALREADY_IN_HASH_TABLE 101
#define X509_R_LOADING_CERT_DIR 103
#define X509_R_LOADING_DEFAULTS 104
#define X509_R_NO_CERT_SET_FOR_US_TO_VERIFY 105
#define X509_R_SHOULD_RETRY 106
#define X509_R_UNABLE_TO_FIND_PARAMETERS_IN_CHAIN 107
#define X509_R_UNABLE_TO_GET_CERTS_PUBLIC_KEY 108
#define X509_R_UNKNOWN_NID 109
#define X509_R_AKID_MISMATCH 110
#define X509_R_UNSUPPORTED_ALGORITHM 111
#define X509_R_WRONG_LOOKUP_TYPE 112
#define X509_R_INVALID_DIRECTORY 113
#define X509_R_CANT_CHECK_DH_KEY 114
#define X509_R_KEY_TYPE_MISMATCH 115
#define X509_R_KEY_VALUES_MISMATCH 116
#define X509_R_UNKNOWN_KEY_TYPE 117
#define X509_R_BASE64_DECODE_ERROR 118
#define X509_R_INVALID_FIELD_NAME 119
#define X509_R_UNKNOWN_TRUST_ID 120
#define X509_R_UNKNOWN_PURPOSE_ID 121
#define X509_R_WRONG_TYPE 122
#define X509_R_INVALID_TRUST 123
#define X509_R_METHOD_NOT_SUPPORTED 124
#define X509_R_PUBLIC_KEY_DECODE_ERROR 125
#define X509_R_PUBLIC_KEY_ENCODE_ERROR 126
#define X509_R_CRL_ALREADY_DELTA 127
#define X509_R_IDP_MISMATCH 128
#define X509_R_ISSUER_MISMATCH 129
#define X509_R_NO_CRL_NUMBER 130
#define X509_R_CRL_VERIFY_FAILURE 131
#define X509_R_NEWER_CRL_NOT_NEWER 132
#define X509_R_BAD_SELECTOR 133
#define X509_R_NAME_TOO_LONG 134
#define X509_R_NO_CERTIFICATE_FOUND 135
#define X509_R_NO_CERTIFICATE_OR_CRL_FOUND 136
#define X509_R_NO_CRL_FOUND 137
#define X509_R_INVALID_ATTRIBUTES 138
#define X509_R_CERTIFICATE_VERIFICATION_FAILED 139
#define X509_R_ERROR_GETTING_MD_BY_NID 141
#define X509_R_ERROR_USING_SIGINF_SET 142
#define X509_R_INVALID_DISTPOINT 143
#define X509_R_UNKNOWN_SIGID_ALGS 144

/* ---- Distinguished names ---- */

const struct ASN1_ITEM_st* X509_NAME_ENTRY_item(void);
const struct ASN1_ITEM_st* X509_NAME_ENTRIES_item(void);
const struct ASN1_ITEM_st* X509_NAME_item(void);
X509_NAME_ENTRY* X509_NAME_ENTRY_create(void);
void X509_NAME_ENTRY_release(X509_NAME_ENTRY* ne);
X509_NAME_ENTRY* X509_NAME_ENTRY_clone(const X509_NAME_ENTRY* ne);
X509_NAME_ENTRY* X509_NAME_ENTRY_from_der(X509_NAME_ENTRY** a, const unsigned char** in, long len);
int X509_NAME_ENTRY_to_der(const X509_NAME_ENTRY* a, unsigned char** out);
X509_NAME* X509_NAME_create(void);
void X509_NAME_release(X509_NAME* name);
X509_NAME* X509_NAME_clone(const X509_NAME* name);
/* The input is read over at most its first 1 MiB. */
X509_NAME* X509_NAME_from_der(X509_NAME** a, const unsigned char** in, long len);
int X509_NAME_to_der(const X509_NAME* a, unsigned char** out);

/* Entries in encoding order; each carries the index of its RDN. */
int X509_NAME_count_entries(const X509_NAME* name);
/* The next entry of the type after lastpos (negative: from the start); -1
 * none, -2 an unknown NID. */
int X509_NAME_find_by_OBJ(const X509_NAME* name, const ASN1_OBJECT* obj, int lastpos);
int X509_NAME_find_by_NID(const X509_NAME* name, int nid, int lastpos);
X509_NAME_ENTRY* X509_NAME_entry_at(const X509_NAME* name, int loc);
/* The removed entry, which the caller frees; NULL for a bad index. */
X509_NAME_ENTRY* X509_NAME_remove_entry_at(X509_NAME* name, int loc);
/* Inserts a copy at loc (outside 0..count: the end). set -1 joins the RDN
 * before, 0 opens a new RDN, 1 joins the RDN at loc. 1/0. */
int X509_NAME_add_entry(X509_NAME* name, const X509_NAME_ENTRY* ne, int loc, int set);
int X509_NAME_append_by_OBJ(X509_NAME* name, const ASN1_OBJECT* obj, int type, const unsigned char* bytes, int len,
                            int loc, int set);
int X509_NAME_append_by_NID(X509_NAME* name, int nid, int type, const unsigned char* bytes, int len, int loc,
                            int set);
int X509_NAME_append_by_txt(X509_NAME* name, const char* field, int type, const unsigned char* bytes, int len,
                            int loc, int set);
/* The value of the first entry of the type into buf (terminated, cut to
 * len - 1 bytes): the bytes copied; without buf the value's length; -1 when
 * no entry has the type. */
int X509_NAME_text_by_OBJ(const X509_NAME* name, const ASN1_OBJECT* obj, char* buf, int len);
int X509_NAME_text_by_NID(const X509_NAME* name, int nid, char* buf, int len);

int X509_NAME_ENTRY_set_object(X509_NAME_ENTRY* ne, const ASN1_OBJECT* obj);
/* type -1 keeps the value's type, -2 picks the narrowest printable type;
 * with ASN1_CHARS_FORM set the bytes are converted for the entry's NID. len -1:
 * up to the NUL. */
int X509_NAME_ENTRY_replace_data(X509_NAME_ENTRY* ne, int type, const unsigned char* bytes, int len);
ASN1_OBJECT* X509_NAME_ENTRY_object(const X509_NAME_ENTRY* ne);
ASN1_STRING* X509_NAME_ENTRY_value(const X509_NAME_ENTRY* ne);
int X509_NAME_ENTRY_rdn_index(const X509_NAME_ENTRY* ne);
X509_NAME_ENTRY* X509_NAME_ENTRY_make_by_OBJ(X509_NAME_ENTRY** ne, const ASN1_OBJECT* obj, int type,
                                             const unsigned char* bytes, int len);
X509_NAME_ENTRY* X509_NAME_ENTRY_create_by_NID(X509_NAME_ENTRY** ne, int nid, int type, const unsigned char* bytes,
                                               int len);
X509_NAME_ENTRY* X509_NAME_ENTRY_create_by_txt(X509_NAME_ENTRY** ne, const char* field, int type,
                                               const unsigned char* bytes, int len);

/* The DER of the name (rebuilt when edited), borrowed; 1/0. */
int X509_NAME_get0_encoding(const X509_NAME* name, const unsigned char** pder, size_t* pderlen);
/* Stores a copy of name in *slot, freeing the old one. 1/0. */
int X509_NAME_replace(X509_NAME** slot, const X509_NAME* name);

/* Order of names by their canonical encodings: NULL first; -2 when a name
 * cannot be encoded. */
int X509_NAME_compare(const X509_NAME* a, const X509_NAME* b);
/* The first four bytes, little-endian, of the SHA-1 of the canonical
 * encoding; 0 with *ok 0 on failure. */
unsigned long X509_NAME_dir_hash(const X509_NAME* name, VARL_LIBRARY_CONTEXT* libctx, const char* propq, int* ok);
/* "/type=value" per entry, '+' inside an RDN, into buf (size bytes) or a
 * new buffer when buf is NULL; NULL on failure. */
char* X509_NAME_oneline(const X509_NAME* name, char* buf, int size);
/* "type=value, type=value" from the one-line form; 1/0. */
int X509_NAME_print(struct bio_st* bp, const X509_NAME* name, int indent);

/* ---- Public key infos ---- */

const struct ASN1_ITEM_st* X509_PUBKEY_item(void);
X509_PUBKEY* X509_PUBKEY_create(void);
X509_PUBKEY* X509_PUBKEY_create_ex(VARL_LIBRARY_CONTEXT* libctx, const char* propq);
void X509_PUBKEY_release(X509_PUBKEY* a);
X509_PUBKEY* X509_PUBKEY_from_der(X509_PUBKEY** a, const unsigned char** in, long len);
int X509_PUBKEY_to_der(const X509_PUBKEY* a, unsigned char** out);
X509_PUBKEY* X509_PUBKEY_dup(const X509_PUBKEY* a);
/* The decoded key, no new reference; NULL with "decode error" when the key
 * could not be decoded (the reason of that failure is added). */
struct evp_pkey_st* X509_PUBKEY_get0(const X509_PUBKEY* key);
struct evp_pkey_st* X509_PUBKEY_get(const X509_PUBKEY* key);
int X509_PUBKEY_set(X509_PUBKEY** slot, struct evp_pkey_st* pkey);
/* Sets the algorithm; with bytes, takes them over as the key bits. 1/0. */
int X509_PUBKEY_set0_fields(X509_PUBKEY* pub, ASN1_OBJECT* aobj, int ptype, void* pval, unsigned char* penc,
                            int penclen);
/* Borrowed parts; every output may be NULL. 1. */
int X509_PUBKEY_get0_fields(ASN1_OBJECT** ppkalg, const unsigned char** pk, int* ppklen, X509_ALGOR** pa,
                            const X509_PUBKEY* pub);
int varl_x509_pubkey_context(VARL_LIBRARY_CONTEXT** plibctx, const char** ppropq, const X509_PUBKEY* key);
/* 1 same, 0 different, -2 cannot tell. */
int X509_PUBKEY_equal(const X509_PUBKEY* a, const X509_PUBKEY* b);
/* The SubjectPublicKeyInfo DER of a key: its length, -1 on failure, 0 for
 * NULL. With *out NULL a new buffer is handed over. */
int EVP_PKEY_to_spki_der(const struct evp_pkey_st* pkey, unsigned char** out);
struct evp_pkey_st* EVP_PKEY_from_spki_der(struct evp_pkey_st** a, const unsigned char** in, long len);
struct evp_pkey_st* d2i_PUBKEY_in_ctx(struct evp_pkey_st** a, const unsigned char** in, long len,
                                      VARL_LIBRARY_CONTEXT* libctx, const char* propq);
/* A SubjectPublicKeyInfo decoded by its key type's own method. */
struct evp_pkey_st* varl_d2i_PUBKEY_legacy(struct evp_pkey_st** a, const unsigned char** in, long len);

/* ---- Extensions (their list functions come with the extension code) ---- */

const struct ASN1_ITEM_st* X509_EXTENSION_item(void);
const struct ASN1_ITEM_st* X509_EXTENSIONS_item(void);
X509_EXTENSION* X509_EXTENSION_create(void);
void X509_EXTENSION_release(X509_EXTENSION* ex);
X509_EXTENSION* X509_EXTENSION_from_der(X509_EXTENSION** a, const unsigned char** in, long len);
int X509_EXTENSION_to_der(const X509_EXTENSION* a, unsigned char** out);

/* ---- Certificates ---- */

/* Extension cache flags (the flag word of a certificate). */
#define EXFLAG_BCONS 0x1
#define EXFLAG_KUSAGE 0x2
#define EXFLAG_XKUSAGE 0x4
#define EXFLAG_NSCERT 0x8
#define EXFLAG_CA 0x10
#define EXFLAG_SI 0x20
#define EXFLAG_V1 0x40
#define EXFLAG_INVALID 0x80
#define EXFLAG_SET 0x100
#define EXFLAG_CRITICAL 0x200
#define EXFLAG_PROXY 0x400
#define EXFLAG_INVALID_POLICY 0x800
#define EXFLAG_FRESHEST 0x1000
#define EXFLAG_SS 0x2000
#define EXFLAG_BCONS_CRITICAL 0x10000
#define EXFLAG_AKID_CRITICAL 0x20000
#define EXFLAG_SKID_CRITICAL 0x40000
#define EXFLAG_SAN_CRITICAL 0x80000
#define EXFLAG_NO_FINGERPRINT 0x100000

/* Signature information flags. */
#define X509_SIG_INFO_VALID 0x1
#define X509_SIG_INFO_TLS 0x2

/* Kind bits of X509_certificate_kind_bits. */
#define EVP_PK_RSA 0x1
#define EVP_PK_DSA 0x2
#define EVP_PK_DH 0x4
#define EVP_PK_EC 0x8
#define EVP_PKT_SIGN 0x10
#define EVP_PKT_ENC 0x20
#define EVP_PKT_EXCH 0x40
#define EVP_PKS_RSA 0x100
#define EVP_PKS_DSA 0x200
#define EVP_PKS_EC 0x400

const struct ASN1_ITEM_st* X509_item(void);
const struct ASN1_ITEM_st* X509_CINF_item(void);
X509* X509_create(void);
X509* X509_create_ex(VARL_LIBRARY_CONTEXT* libctx, const char* propq);
int varl_x509_attach_libctx(X509* x, VARL_LIBRARY_CONTEXT* libctx, const char* propq);
void X509_release(X509* x);
/* 1 when the new count is above 1. */
int X509_add_ref(X509* x);
X509* X509_clone(const X509* x);
/* Certificates are DER (RFC 5280 4.1): one whose encoding outside the
 * signed body is not DER is refused. */
X509* X509_from_der(X509** a, const unsigned char** in, long len);
int X509_to_der(const X509* x, unsigned char** out);
X509_CINF* X509_CINF_create(void);
void X509_CINF_release(X509_CINF* a);
X509_CINF* X509_CINF_from_der(X509_CINF** a, const unsigned char** in, long len);
int X509_CINF_to_der(const X509_CINF* a, unsigned char** out);
/* Marks the body edited, then encodes it from its fields. */
int X509_encode_tbs(X509* x, unsigned char** out);
int X509_ex_data_set(X509* x, int idx, void* arg);
void* X509_ex_data_get(const X509* x, int idx);

/* Setters leave the saved encoding of the body alone: signing rebuilds it. */
int X509_set_cert_version(X509* x, long version);
/* The version field (0 for version 1 or absent); -1 when it does not fit. */
long X509_cert_version(const X509* x);
int X509_set1_serial(X509* x, const ASN1_INTEGER* serial);
ASN1_INTEGER* X509_get_serial(X509* x);
const ASN1_INTEGER* X509_get0_serial(const X509* x);
int X509_set1_issuer(X509* x, const X509_NAME* name);
int X509_set1_subject(X509* x, const X509_NAME* name);
X509_NAME* X509_get0_issuer(const X509* x);
X509_NAME* X509_get0_subject(const X509* x);
int X509_set1_validity_start(X509* x, const ASN1_TIME* tm);
int X509_set1_validity_end(X509* x, const ASN1_TIME* tm);
const ASN1_TIME* X509_get0_validity_start(const X509* x);
const ASN1_TIME* X509_get0_validity_end(const X509* x);
ASN1_TIME* X509_getm_validity_start(X509* x);
ASN1_TIME* X509_getm_validity_end(X509* x);
int X509_set1_key(X509* x, struct evp_pkey_st* pkey);
X509_PUBKEY* X509_get0_pubkey_info(const X509* x);
ASN1_BIT_STRING* X509_get0_key_bits(const X509* x);
/* The public key, no new reference (get0) or with one (get1); NULL when it
 * has none or it could not be decoded. */
struct evp_pkey_st* X509_get0_key(const X509* x);
struct evp_pkey_st* X509_get1_key(const X509* x);
const struct varnel_ptr_stack_st* X509_get0_ext_list(const X509* x);
void X509_get0_unique_ids(const X509* x, const ASN1_BIT_STRING** piuid, const ASN1_BIT_STRING** psuid);
const X509_ALGOR* X509_get0_tbs_algorithm(const X509* x);
void X509_get0_signature_parts(const X509* x, const ASN1_BIT_STRING** psig, const X509_ALGOR** palg);
int X509_signature_nid(const X509* x);
int X509_signature_key_type(const X509* x);
void X509_set0_dist_id(X509* x, ASN1_OCTET_STRING* d_id);
ASN1_OCTET_STRING* X509_get0_dist_id(const X509* x);
/* Digest NID, key NID, security bits (-1 unknown), flags; each output may
 * be NULL. flags & X509_SIG_INFO_VALID. */
int X509_SIGNATURE_INFO_read(const X509* x, int* mdnid, int* pknid, int* secbits, uint32_t* flags);
/* Fills the certificate's signature information from its outer signature
 * algorithm; 1/0 (a failure leaves it cleared). */
int X509_fill_signature_info(X509* x);
int X509_certificate_kind_bits(const X509* x, const struct evp_pkey_st* pkey);
/* The digest of the DER certificate into md; 1/0. */
int X509_fingerprint(const X509* x, const struct evp_md_st* type, unsigned char* md, unsigned int* len);

/* The same operations under the names the store, extension and
 * verification code use. */
long X509_version_of(const X509* x);
const ASN1_TIME* X509_get0_not_before(const X509* x);
const ASN1_TIME* X509_get0_not_after(const X509* x);
void X509_get0_signature_fields(const ASN1_BIT_STRING** psig, const X509_ALGOR** palg, const X509* x);
int X509_use_issuer_name(X509* x, const X509_NAME* name);
int X509_use_subject_name(X509* x, const X509_NAME* name);
int X509_use_pubkey(X509* x, struct evp_pkey_st* pkey);
int X509_NAME_index_by_NID(const X509_NAME* name, int nid, int lastpos);
ASN1_STRING* X509_NAME_ENTRY_get0_data(const X509_NAME_ENTRY* ne);
int X509_NAME_add_entry_from_txt(X509_NAME* name, const char* field, int type, const unsigned char* bytes, int len,
                                 int loc, int set);
int X509_PUBKEY_peek_libctx(VARL_LIBRARY_CONTEXT** plibctx, const char** ppropq, const X509_PUBKEY* key);


/* ---- CRLs (RFC 5280 5) ---- */

/* Flags of the issuing distribution point (X509_CRL idp_flags). */
#define IDP_PRESENT 0x1
#define IDP_INVALID 0x2
#define IDP_ONLYUSER 0x4
#define IDP_ONLYCA 0x8
#define IDP_ONLYATTR 0x10
#define IDP_INDIRECT 0x20
#define IDP_REASONS 0x40
#define CRLDP_ALL_REASONS 0x807f

/* Reason codes (RFC 5280 5.3.1); -1 when an entry has none. */
#define CRL_REASON_NONE -1
#define CRL_REASON_UNSPECIFIED 0
#define CRL_REASON_KEY_COMPROMISE 1
#define CRL_REASON_CA_COMPROMISE 2
#define CRL_REASON_AFFILIATION_CHANGED 3
#define CRL_REASON_SUPERSEDED 4
#define CRL_REASON_CESSATION_OF_OPERATION 5
#define CRL_REASON_CERTIFICATE_HOLD 6
#define CRL_REASON_REMOVE_FROM_CRL 8
#define CRL_REASON_PRIVILEGE_WITHDRAWN 9
#define CRL_REASON_AA_COMPROMISE 10

#define X509_CRL_METHOD_DYNAMIC 0x1

const struct ASN1_ITEM_st* X509_CRL_item(void);
X509_CRL* X509_CRL_create(void);
X509_CRL* X509_CRL_create_ex(VARL_LIBRARY_CONTEXT* libctx, const char* propq);
int varl_x509_crl_attach_libctx(X509_CRL* crl, VARL_LIBRARY_CONTEXT* libctx, const char* propq);
void X509_CRL_release(X509_CRL* crl);
X509_CRL* X509_CRL_clone(const X509_CRL* crl);
/* DER only: a CRL whose outer encoding is not DER is refused. */
X509_CRL* X509_CRL_from_der(X509_CRL** a, const unsigned char** in, long len);
int X509_CRL_to_der(const X509_CRL* a, unsigned char** out);
/* One DER value read from the BIO, decoded. */
X509_CRL* X509_CRL_read_der_bio(struct bio_st* bp, X509_CRL** crl);
/* One more reference: 1 when the count is now above 1. */
int X509_CRL_add_ref(X509_CRL* crl);

const struct ASN1_ITEM_st* X509_CRL_INFO_item(void);
X509_CRL_INFO* X509_CRL_INFO_create(void);
void X509_CRL_INFO_release(X509_CRL_INFO* a);
X509_CRL_INFO* X509_CRL_INFO_from_der(X509_CRL_INFO** a, const unsigned char** in, long len);
int X509_CRL_INFO_to_der(const X509_CRL_INFO* a, unsigned char** out);

const struct ASN1_ITEM_st* X509_REVOKED_item(void);
X509_REVOKED* X509_REVOKED_create(void);
void X509_REVOKED_release(X509_REVOKED* a);
X509_REVOKED* X509_REVOKED_clone(const X509_REVOKED* a);
X509_REVOKED* X509_REVOKED_from_der(X509_REVOKED** a, const unsigned char** in, long len);
int X509_REVOKED_to_der(const X509_REVOKED* a, unsigned char** out);

int X509_CRL_set_list_version(X509_CRL* crl, long version);
long X509_CRL_list_version(const X509_CRL* crl);
int X509_CRL_set1_issuer(X509_CRL* crl, const X509_NAME* name);
int X509_CRL_set1_this_update(X509_CRL* crl, const ASN1_TIME* tm);
int X509_CRL_set1_next_update(X509_CRL* crl, const ASN1_TIME* tm);
const ASN1_TIME* X509_CRL_get0_this_update(const X509_CRL* crl);
ASN1_TIME* X509_CRL_this_update(X509_CRL* crl);
const ASN1_TIME* X509_CRL_get0_next_update(const X509_CRL* crl);
ASN1_TIME* X509_CRL_next_update(X509_CRL* crl);
X509_NAME* X509_CRL_get0_issuer(const X509_CRL* crl);
X509_NAME* X509_CRL_get0_issuer_name(const X509_CRL* crl);
const struct varnel_ptr_stack_st* X509_CRL_get0_ext_list(const X509_CRL* crl);
struct varnel_ptr_stack_st* X509_CRL_get0_revoked_list(X509_CRL* crl);
void X509_CRL_get0_signature_parts(const X509_CRL* crl, const ASN1_BIT_STRING** psig, const X509_ALGOR** palg);
int X509_CRL_signature_nid(const X509_CRL* crl);
/* Marks the body modified and encodes it. */
int X509_CRL_encode_tbs(X509_CRL* crl, unsigned char** out);
/* Sorts the entries by serial number and numbers them; 1. */
int X509_CRL_order_revoked(X509_CRL* crl);
/* Appends the entry (ownership taken); 1/0. */
int X509_CRL_add0_revoked(X509_CRL* crl, X509_REVOKED* rev);
/* The extension list of the CRL body; the new one is appended. 1/0. */
int X509_CRL_add1_ext_i2d(X509_CRL* crl, int nid, void* value, int crit, unsigned long flags);
int X509_CRL_add_ext(X509_CRL* crl, const X509_EXTENSION* ex, int loc);

const ASN1_TIME* X509_REVOKED_get0_date(const X509_REVOKED* r);
int X509_REVOKED_set1_date(X509_REVOKED* r, const ASN1_TIME* tm);
const ASN1_INTEGER* X509_REVOKED_get0_serial(const X509_REVOKED* r);
int X509_REVOKED_set1_serial(X509_REVOKED* r, const ASN1_INTEGER* serial);
const struct varnel_ptr_stack_st* X509_REVOKED_get0_ext_list(const X509_REVOKED* r);
/* The reason cached at decoding, -1 when none. */
int varl_x509_revoked_reason(const X509_REVOKED* r);
int X509_REVOKED_compare(const X509_REVOKED* const* a, const X509_REVOKED* const* b);

/* Through the CRL's method: 1 valid, 0 not (or no method). */
int X509_CRL_verify_signature(X509_CRL* crl, struct evp_pkey_st* pkey);
/* Signs the body with the key and digest: the signature's length, 0 on failure. */
int X509_CRL_sign(X509_CRL* crl, struct evp_pkey_st* pkey, const struct evp_md_st* md);
/* The same with a ready digest-signing context. */
int X509_CRL_sign_ctx(X509_CRL* crl, struct evp_md_ctx_st* ctx);
/* 1 revoked (the entry in *ret), 2 listed as removeFromCRL, 0 not listed. */
int X509_CRL_find_serial(X509_CRL* crl, X509_REVOKED** ret, const ASN1_INTEGER* serial);
int X509_CRL_find_cert(X509_CRL* crl, X509_REVOKED** ret, X509* x);

X509_CRL_METHOD* X509_CRL_METHOD_new(int (*crl_init)(X509_CRL* crl), int (*crl_free)(X509_CRL* crl),
                                     int (*crl_lookup)(X509_CRL* crl, X509_REVOKED** ret,
                                                       const ASN1_INTEGER* serial, const X509_NAME* issuer),
                                     int (*crl_verify)(X509_CRL* crl, struct evp_pkey_st* pk));
void X509_CRL_METHOD_release(X509_CRL_METHOD* m);
void X509_CRL_set_method_data(X509_CRL* crl, void* data);
void* X509_CRL_method_data(const X509_CRL* crl);
/* The method new CRLs take; NULL restores the built-in one. */
void X509_CRL_use_default_method(const X509_CRL_METHOD* meth);

/* A delta CRL of what newer lists beyond base, signed when key and md are
 * given; NULL with the reason. */
X509_CRL* X509_CRL_diff(X509_CRL* base, X509_CRL* newer, struct evp_pkey_st* skey, const struct evp_md_st* md);
/* 1 when both CRLs lack the extension or carry it once with equal values. */
int x509_crl_ext_match(const X509_CRL* a, const X509_CRL* b, int nid);

/* ---- Certificate requests (PKCS #10, RFC 2986) ---- */

const struct ASN1_ITEM_st* X509_REQ_item(void);
X509_REQ* X509_REQ_create(void);
X509_REQ* X509_REQ_create_ex(VARL_LIBRARY_CONTEXT* libctx, const char* propq);
/* A self-issued certificate for the request, valid from now for days and
 * signed with pkey (SHA-256); NULL on any failure. */
X509* X509_REQ_to_X509(X509_REQ* r, int days, struct evp_pkey_st* pkey);
int varl_x509_req_attach_libctx(X509_REQ* req, VARL_LIBRARY_CONTEXT* libctx, const char* propq);
void X509_REQ_release(X509_REQ* req);
X509_REQ* X509_REQ_clone(const X509_REQ* req);
X509_REQ* X509_REQ_from_der(X509_REQ** a, const unsigned char** in, long len);
int X509_REQ_to_der(const X509_REQ* a, unsigned char** out);
const struct ASN1_ITEM_st* X509_REQ_INFO_item(void);
X509_REQ_INFO* X509_REQ_INFO_create(void);
void X509_REQ_INFO_release(X509_REQ_INFO* a);
X509_REQ_INFO* X509_REQ_INFO_from_der(X509_REQ_INFO** a, const unsigned char** in, long len);
int X509_REQ_INFO_to_der(const X509_REQ_INFO* a, unsigned char** out);

/* Takes the identifier, freeing the old one. */
void X509_REQ_set0_dist_id(X509_REQ* req, ASN1_OCTET_STRING* id);
ASN1_OCTET_STRING* X509_REQ_get0_dist_id(X509_REQ* req);
/* A request with the certificate's subject and key, signed when pkey is
 * given; NULL on failure. */
X509_REQ* X509_to_X509_REQ(X509* x, struct evp_pkey_st* pkey, const struct evp_md_st* md);
struct evp_pkey_st* X509_REQ_get0_key(const X509_REQ* req);
struct evp_pkey_st* X509_REQ_get1_key(const X509_REQ* req);
X509_PUBKEY* X509_REQ_get0_pubkey_info(const X509_REQ* req);

/* The attribute types that carry requested extensions (a list ended by 0). */
int X509_REQ_is_extension_nid(int nid);
const int* X509_REQ_extension_nid_list(void);
void X509_REQ_use_extension_nid_list(const int* nids);

int X509_REQ_attr_count(const X509_REQ* req);
int X509_REQ_find_attr_by_NID(const X509_REQ* req, int nid, int lastpos);
int X509_REQ_find_attr_by_OBJ(const X509_REQ* req, const ASN1_OBJECT* obj, int lastpos);
struct x509_attributes_st* X509_REQ_attr_at(const X509_REQ* req, int loc);
struct x509_attributes_st* X509_REQ_delete_attr(X509_REQ* req, int loc);
int X509_REQ_add1_attr(X509_REQ* req, const struct x509_attributes_st* attr);
int X509_REQ_add1_attr_by_OBJ(X509_REQ* req, const ASN1_OBJECT* obj, int type, const unsigned char* bytes, int len);
int X509_REQ_add1_attr_by_NID(X509_REQ* req, int nid, int type, const unsigned char* bytes, int len);
int X509_REQ_add1_attr_by_txt(X509_REQ* req, const char* attrname, int type, const unsigned char* bytes, int len);

long X509_REQ_version_number(const X509_REQ* req);
int X509_REQ_set_request_version(X509_REQ* req, long version);
X509_NAME* X509_REQ_get0_subject(const X509_REQ* req);
int X509_REQ_set1_subject(X509_REQ* req, const X509_NAME* name);
int X509_REQ_set1_key(X509_REQ* req, struct evp_pkey_st* pkey);
void X509_REQ_get0_signature_parts(const X509_REQ* req, const ASN1_BIT_STRING** psig, const X509_ALGOR** palg);
void X509_REQ_set0_signature_bits(X509_REQ* req, ASN1_BIT_STRING* psig);
int X509_REQ_set1_signature_algorithm(X509_REQ* req, const X509_ALGOR* palg);
int X509_REQ_signature_nid(const X509_REQ* req);
/* Marks the body modified and encodes it. */
int i2d_re_X509_REQ_tbs(X509_REQ* req, unsigned char** pp);

/* The requested extensions: an empty list when there are none, NULL when
 * the attribute is malformed. */
struct varnel_ptr_stack_st* X509_REQ_get1_extension_list(X509_REQ* req);
int X509_REQ_add_extension_list_as(X509_REQ* req, const struct varnel_ptr_stack_st* exts, int nid);
int X509_REQ_add_extension_list(X509_REQ* req, const struct varnel_ptr_stack_st* exts);
/* 1 when the key matches the request's key, else 0 with the reason. */
int X509_REQ_check_private_key(const X509_REQ* req, struct evp_pkey_st* pkey);

int X509_REQ_sign(X509_REQ* req, struct evp_pkey_st* pkey, const struct evp_md_st* md);
int X509_REQ_sign_ctx(X509_REQ* req, struct evp_md_ctx_st* ctx);
/* 1 valid, 0 invalid, -1 error. */
int X509_REQ_verify(X509_REQ* req, struct evp_pkey_st* pkey);

/* ---- Local trust settings of certificates ---- */

const struct ASN1_ITEM_st* X509_CERT_AUX_item(void);
X509_CERT_AUX* X509_CERT_AUX_create(void);
void X509_CERT_AUX_release(X509_CERT_AUX* a);
X509_CERT_AUX* X509_CERT_AUX_from_der(X509_CERT_AUX** a, const unsigned char** in, long len);
int X509_CERT_AUX_to_der(const X509_CERT_AUX* a, unsigned char** out);
/* The trusted-certificate form: the certificate's DER, then its settings. */
X509* X509_AUX_from_der(X509** a, const unsigned char** in, long len);
int i2d_X509_AUX(const X509* x, unsigned char** out);
int X509_has_aux(const X509* x);
/* NULL bytes remove the field; len -1: NUL-terminated. 1/0. */
int X509_set1_alias_text(X509* x, const unsigned char* name, int len);
int X509_set1_keyid_bytes(X509* x, const unsigned char* id, int len);
const unsigned char* X509_alias_text(const X509* x, int* len);
const unsigned char* X509_keyid_bytes(const X509* x, int* len);
struct varnel_ptr_stack_st* X509_trust_list(const X509* x);
struct varnel_ptr_stack_st* X509_reject_list(const X509* x);
/* A NULL object only creates the trust list. */
int X509_add1_trust_usage(X509* x, const ASN1_OBJECT* obj);
int X509_add1_reject_usage(X509* x, const ASN1_OBJECT* obj);
void X509_trust_clear(X509* x);
void X509_reject_clear(X509* x);

/* ---- Comparison, hashing and certificate lists ---- */

/* Flags of X509_add_cert. */
#define X509_ADD_UP_REF 0x1
#define X509_ADD_PREPEND 0x2
#define X509_ADD_NO_DUP 0x4
#define X509_ADD_NO_SELF_SIGNED 0x8

/* -1, 0 or 1 (-2 when a name cannot be encoded). */
int X509_issuer_compare(const X509* a, const X509* b);
int X509_subject_compare(const X509* a, const X509* b);
int X509_CRL_issuer_compare(const X509_CRL* a, const X509_CRL* b);
/* Serial numbers, then issuers. */
int X509_issuer_serial_compare(const X509* a, const X509* b);
/* 0 for the same certificate: SHA-1 fingerprints, then the DER of the
 * bodies (0 when either body was edited since it was encoded). */
int X509_compare(const X509* a, const X509* b);
/* -2 when either CRL has no fingerprint. */
int X509_CRL_fingerprint_compare(const X509_CRL* a, const X509_CRL* b);

unsigned long X509_issuer_dir_hash(const X509* x);
unsigned long X509_subject_dir_hash(const X509* x);
/* First four bytes, little-endian, of the MD5 of the name's DER. */
unsigned long X509_NAME_md5_hash(const X509_NAME* name);
unsigned long X509_subject_md5_hash(const X509* x);
unsigned long X509_issuer_md5_hash(const X509* x);
/* MD5 over the issuer's one-line text and the serial's content bytes. */
unsigned long X509_issuer_serial_md5_hash(const X509* x);

/* The first certificate of the list that matches, NULL when none. */
X509* X509_find_by_issuer_serial(const struct varnel_ptr_stack_st* sk, const X509_NAME* name,
                                 const ASN1_INTEGER* serial);
X509* X509_find_by_subject_name(const struct varnel_ptr_stack_st* sk, const X509_NAME* name);

/* Inserts (X509_ADD_PREPEND) or appends x; 1/0. */
int X509_add_cert(struct varnel_ptr_stack_st* sk, X509* x, int flags);
/* Creates the list when *sk is NULL, then X509_add_cert. */
int varl_x509_add_cert_new(struct varnel_ptr_stack_st** sk, X509* x, int flags);
/* Every certificate of certs; with X509_ADD_PREPEND their order is kept at
 * the front. */
int varl_x509_add_cert_list_new(struct varnel_ptr_stack_st** sk, const struct varnel_ptr_stack_st* certs, int flags);
int X509_add_certs(struct varnel_ptr_stack_st* sk, const struct varnel_ptr_stack_st* certs, int flags);
/* A copy of the list holding a reference on each certificate; NULL on
 * failure. */
struct varnel_ptr_stack_st* X509_chain_copy_refs(const struct varnel_ptr_stack_st* chain);

/* 1 when the key is the certificate's public key, else 0 with the reason. */
int X509_check_private_key(const X509* x, const struct evp_pkey_st* pkey);

/* Signing with a ready digest-signing context; requests verified with a
 * library context; signed public keys and challenges. */
struct evp_md_ctx_st;
int X509_sign_ctx(X509* x, struct evp_md_ctx_st* ctx);
int X509_REQ_verify_signature_ex(X509_REQ* req, struct evp_pkey_st* pkey, VARL_LIBRARY_CONTEXT* libctx,
                                 const char* propq);
int X509_REQ_verify_signature(X509_REQ* req, struct evp_pkey_st* pkey);
int NETSCAPE_SPKI_sign_with(NETSCAPE_SPKI* spki, struct evp_pkey_st* pkey, const struct evp_md_st* md);
int NETSCAPE_SPKI_verify_signature(NETSCAPE_SPKI* spki, struct evp_pkey_st* pkey);
int NETSCAPE_SPKI_set1_key(NETSCAPE_SPKI* spki, struct evp_pkey_st* pkey);
struct evp_pkey_st* NETSCAPE_SPKI_get1_key(const NETSCAPE_SPKI* spki);
/* len <= 0: NUL-terminated text. The encoder's text is the caller's (VARL_free). */
NETSCAPE_SPKI* NETSCAPE_SPKI_b64_decode(const char* text, int len);
char* NETSCAPE_SPKI_b64_encode(const NETSCAPE_SPKI* spki);

/* Digests of the DER of an object; 1/0. */
int X509_CRL_digest(const X509_CRL* crl, const struct evp_md_st* md, unsigned char* out, unsigned int* len);
int X509_REQ_fingerprint(const X509_REQ* req, const struct evp_md_st* md, unsigned char* out, unsigned int* len);
int X509_NAME_fingerprint(const X509_NAME* name, const struct evp_md_st* md, unsigned char* out, unsigned int* len);
/* The digest of the public key bits; 0 without a key. */
int X509_key_bits_digest(const X509* x, const struct evp_md_st* md, unsigned char* out, unsigned int* len);

/* DER through BIOs, and certificates and CRLs fetched over HTTP. */
X509* X509_from_bio(struct bio_st* bp, X509** x);
int X509_to_bio(struct bio_st* bp, const X509* x);
X509_CRL* X509_CRL_from_bio(struct bio_st* bp, X509_CRL** crl);
int X509_CRL_to_bio(struct bio_st* bp, const X509_CRL* crl);
X509_REQ* X509_REQ_from_bio(struct bio_st* bp, X509_REQ** req);
int X509_REQ_to_bio(struct bio_st* bp, const X509_REQ* req);
X509_PUBKEY* X509_PUBKEY_from_bio(struct bio_st* bp, X509_PUBKEY** key);
int X509_PUBKEY_to_bio(struct bio_st* bp, const X509_PUBKEY* key);
X509* X509_fetch_http(const char* url, struct bio_st* bio, struct bio_st* rbio, int timeout);
X509_CRL* X509_CRL_fetch_http(const char* url, struct bio_st* bio, struct bio_st* rbio, int timeout);

/* Text forms. Each set bit of the print flags leaves a section out, except
 * X509_PRINT_ONLY_KEY_IDS, which limits extension lists to the key ids. */
#define X509_PRINT_NO_HEADER 0x1UL
#define X509_PRINT_NO_VERSION 0x2UL
#define X509_PRINT_NO_SERIAL 0x4UL
#define X509_PRINT_NO_SIGNAME 0x8UL
#define X509_PRINT_NO_ISSUER 0x10UL
#define X509_PRINT_NO_VALIDITY 0x20UL
#define X509_PRINT_NO_SUBJECT 0x40UL
#define X509_PRINT_NO_PUBKEY 0x80UL
#define X509_PRINT_NO_EXTENSIONS 0x100UL
#define X509_PRINT_NO_SIGDUMP 0x200UL
#define X509_PRINT_NO_AUX 0x400UL
#define X509_PRINT_NO_ATTRIBUTES 0x800UL
#define X509_PRINT_NO_IDS 0x1000UL
#define X509_PRINT_ONLY_KEY_IDS 0x2000UL
struct X509_algor_st;
int X509_print_flags(struct bio_st* bp, X509* x, unsigned long nmflags, unsigned long cflag);
int X509_print_text(struct bio_st* bp, X509* x);
int X509_REQ_print_ex(struct bio_st* bp, X509_REQ* req, unsigned long nmflags, unsigned long cflag);
int X509_REQ_print_text(struct bio_st* bp, X509_REQ* req);
int X509_CRL_print_flags(struct bio_st* bp, X509_CRL* crl, unsigned long nmflags);
int X509_CRL_print_text(struct bio_st* bp, X509_CRL* crl);
int X509_print_signature(struct bio_st* bp, const struct X509_algor_st* sigalg, const ASN1_STRING* sig);
int X509_print_signature_bytes(struct bio_st* bp, const ASN1_STRING* sig, int indent);
int X509_print_ocsp_hashes(struct bio_st* bp, X509* x);
int X509_print_aux(struct bio_st* bp, const X509* x, int indent);
/* A short form of the certificate, then exactly the given sections. */
int varl_x509_print_brief(struct bio_st* bp, X509* x, unsigned long sections);

#ifdef __cplusplus
}
#endif

#endif
