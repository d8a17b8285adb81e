/* Cryptographic Message Syntax: content infos and their bodies, signer
 * infos with their attribute lists, receipt requests and receipts. The
 * records are opaque; the members are reached through the operations. */
#ifndef VARNEL_CMS_H
#define VARNEL_CMS_H

#include "varnel/asn1.h"
#include "varnel/evp.h"
#include "varnel/pem.h"
#include "varnel/stack.h"
#include "varnel/x509.h"

#ifdef __cplusplus
extern "C" {
#endif

struct bio_st;
struct evp_pkey_ctx_st;
struct x509_attributes_st;

typedef struct cms_content_info_st CMS_ContentInfo;
typedef struct cms_signer_info_st CMS_SignerInfo;
typedef struct cms_signer_identifier_st CMS_SignerIdentifier;
typedef struct cms_certificate_choices_st CMS_CertificateChoices;
typedef struct cms_revocation_info_choice_st CMS_RevocationInfoChoice;
typedef struct cms_recipient_info_st CMS_RecipientInfo;
typedef struct cms_receipt_request_st CMS_ReceiptRequest;
typedef struct cms_lib_binding_st CMS_LIB_BINDING;
typedef struct cms_recipient_encrypted_key_st CMS_RecipientEncryptedKey;
typedef struct cms_other_key_attribute_st CMS_OtherKeyAttribute;

/* Content types. */
#define NID_id_smime_ct_receipt 204
#define NID_id_smime_ct_authData 205
#define NID_id_smime_ct_compressedData 786
#define NID_id_ct_asciiTextWithCRLF 787
#define NID_id_smime_ct_authEnvelopedData 1059

/* Option flags of signing and the one-call operations; bits not listed go
 * to the S/MIME framing unchanged. */
#define CMS_OPT_TEXT 0x1
#define CMS_OPT_NO_CERTS 0x2
#define CMS_OPT_NO_CONTENT_VERIFY 0x4
#define CMS_OPT_NO_ATTR_VERIFY 0x8
#define CMS_OPT_NO_INTERN 0x10
#define CMS_OPT_NO_SIGNER_CERT_VERIFY 0x20
#define CMS_OPT_DETACHED 0x40
#define CMS_OPT_BINARY 0x80
#define CMS_OPT_NO_ATTR 0x100
#define CMS_OPT_NO_SMIMECAP 0x200
#define CMS_OPT_NO_OLD_MIME_TYPE 0x400
#define CMS_OPT_CRLF_EOL 0x800
#define CMS_OPT_STREAM 0x1000
#define CMS_OPT_NO_CRL 0x2000
#define CMS_OPT_PARTIAL 0x4000
#define CMS_OPT_REUSE_DIGEST 0x8000
#define CMS_OPT_USE_KEYID 0x10000
#define CMS_OPT_DEBUG_DECRYPT 0x20000
#define CMS_OPT_KEY_PARAM 0x40000
#define CMS_OPT_ASCII_CRLF 0x80000
#define CMS_OPT_CADES 0x100000

/* The ContentInfo. */
const struct ASN1_ITEM_st* CMS_ContentInfo_item(void);
CMS_ContentInfo* CMS_ContentInfo_new_ex(VARL_LIBRARY_CONTEXT* libctx, const char* propq);
CMS_ContentInfo* CMS_ContentInfo_create(void);
void CMS_ContentInfo_release(CMS_ContentInfo* cms);
int CMS_ContentInfo_encode(const CMS_ContentInfo* cms, unsigned char** out);
/* With *a set, its library context and query are used for the decoding. */
CMS_ContentInfo* CMS_ContentInfo_decode(CMS_ContentInfo** a, const unsigned char** in, long len);
int CMS_ContentInfo_print(struct bio_st* out, const CMS_ContentInfo* cms, int indent, const ASN1_PCTX* pctx);

/* Content, its type, and the certificate and CRL sets. */
const ASN1_OBJECT* CMS_content_type_of(const CMS_ContentInfo* cms);
ASN1_OCTET_STRING** CMS_get0_content(CMS_ContentInfo* cms);
const ASN1_OBJECT* CMS_eContentType_of(CMS_ContentInfo* cms);
int CMS_eContentType_replace(CMS_ContentInfo* cms, const ASN1_OBJECT* oid);
int CMS_detached_state(CMS_ContentInfo* cms);
int CMS_set_detached(CMS_ContentInfo* cms, int detached);
/* New lists of new references. */
struct varnel_ptr_stack_st* CMS_certificates_copy(CMS_ContentInfo* cms);
struct varnel_ptr_stack_st* CMS_crls_copy(CMS_ContentInfo* cms);
CMS_CertificateChoices* CMS_certificate_choice_append(CMS_ContentInfo* cms);
CMS_RevocationInfoChoice* CMS_revocation_choice_append(CMS_ContentInfo* cms);
/* add0 takes the reference over, add1 takes a new one. */
int CMS_add0_cert(CMS_ContentInfo* cms, X509* cert);
int CMS_cert_add1(CMS_ContentInfo* cms, X509* cert);
int CMS_crl_add0(CMS_ContentInfo* cms, X509_CRL* crl);
int CMS_crl_add1(CMS_ContentInfo* cms, X509_CRL* crl);

/* Content processing: the chain content goes through (its tail is bio when
 * given) and finishing the object once the content has passed. */
struct bio_st* CMS_dataInit(CMS_ContentInfo* cms, struct bio_st* bio);
int CMS_dataFinal(CMS_ContentInfo* cms, struct bio_st* chain);
/* Makes the content slot indefinite-length for the streaming encoder. */
int CMS_stream(unsigned char*** boundary, CMS_ContentInfo* cms);
/* With a cipher: a new encrypted-data body under the key; without: the key
 * that decrypts an encrypted-data object. */
int CMS_EncryptedData_set1_key(CMS_ContentInfo* cms, const EVP_CIPHER* cipher, const unsigned char* key,
                               size_t keylen); // CT: nothing of the key

/* Enveloped and authenticated-enveloped data. The recipient kinds. */
#define CMS_RECIPINFO_TRANS 0
#define CMS_RECIPINFO_AGREE 1
#define CMS_RECIPINFO_KEK 2
#define CMS_RECIPINFO_PASS 3
#define CMS_RECIPINFO_OTHER 4
/* Flags of recipients besides CMS_OPT_USE_KEYID and CMS_OPT_KEY_PARAM. */
#define CMS_OPT_USE_ORIGINATOR_KEYID 0x200000
CMS_ContentInfo* CMS_EnvelopedData_create_ex(const EVP_CIPHER* cipher, VARL_LIBRARY_CONTEXT* libctx,
                                             const char* propq);
CMS_ContentInfo* CMS_EnvelopedData_create_noctx(const EVP_CIPHER* cipher);
/* Finishing one needs an AEAD cipher. */
CMS_ContentInfo* CMS_AuthEnvelopedData_create_ex(const EVP_CIPHER* cipher, VARL_LIBRARY_CONTEXT* libctx,
                                                 const char* propq);
CMS_ContentInfo* CMS_AuthEnvelopedData_create_noctx(const EVP_CIPHER* cipher);
struct varnel_ptr_stack_st* CMS_get0_recipient_list(CMS_ContentInfo* cms);
int CMS_RecipientInfo_kind(CMS_RecipientInfo* ri);
struct evp_pkey_ctx_st* CMS_RecipientInfo_key_ctx_of(CMS_RecipientInfo* ri);
/* A recipient for the certificate's key: key transport for RSA, key
 * agreement for DH and EC (with the originator's key and certificate, or
 * an ephemeral key when both are NULL). */
CMS_RecipientInfo* CMS_add1_recipient(CMS_ContentInfo* cms, X509* recip, EVP_PKEY* originator_key,
                                      X509* originator, unsigned int flags);
CMS_RecipientInfo* CMS_add1_recipient_for_cert(CMS_ContentInfo* cms, X509* recip, unsigned int flags);
/* A recipient of a pre-shared AES key-encryption key: nid 0 chooses the
 * wrap by the key's length. Key, identifier, date and other attribute are
 * taken over. */
CMS_RecipientInfo* CMS_add0_recipient_key(CMS_ContentInfo* cms, int nid, unsigned char* key, size_t keylen,
                                          unsigned char* id, size_t idlen, ASN1_GENERALIZEDTIME* date,
                                          ASN1_OBJECT* other_id, ASN1_TYPE* other); // CT: nothing of the key
int CMS_RecipientInfo_ktri_get0_algs(CMS_RecipientInfo* ri, EVP_PKEY** pk, X509** recip, X509_ALGOR** palg);
int CMS_RecipientInfo_ktri_get0_signer_id(CMS_RecipientInfo* ri, ASN1_OCTET_STRING** keyid, X509_NAME** issuer,
                                          ASN1_INTEGER** sno);
/* 0 when the identifier names the certificate. */
int CMS_RecipientInfo_ktri_cert_cmp(CMS_RecipientInfo* ri, X509* cert);
/* The private key that decrypts, taken over. */
int CMS_RecipientInfo_set0_pkey(CMS_RecipientInfo* ri, EVP_PKEY* pk);
/* 0 when the identifier equals the bytes. */
int CMS_RecipientInfo_kekri_id_cmp(CMS_RecipientInfo* ri, const unsigned char* id, size_t idlen);
int CMS_RecipientInfo_kekri_get0_id(CMS_RecipientInfo* ri, X509_ALGOR** palg, ASN1_OCTET_STRING** pid,
                                    ASN1_GENERALIZEDTIME** pdate, ASN1_OBJECT** potherid, ASN1_TYPE** pothertype);
/* The key-encryption key, taken over; one held before is wiped and released. */
int CMS_RecipientInfo_set0_key(CMS_RecipientInfo* ri, unsigned char* key,
                               size_t keylen); // CT: nothing of the key
/* A recipient of a pass phrase (taken over; a negative length runs to its
 * terminating zero): PBKDF2 with iter rounds (2048 below 1) derives the key
 * that wraps the content key under kekciph (NULL: the content cipher).
 * wrap_nid 0 is the password key wrap; pbe_nid is not used. */
CMS_RecipientInfo* CMS_add0_recipient_password(CMS_ContentInfo* cms, int iter, int wrap_nid, int pbe_nid,
                                               unsigned char* pass, long passlen,
                                               const EVP_CIPHER* kekciph); // CT: nothing of the pass phrase
/* The pass phrase that decrypts, taken over; one held before is wiped. */
int CMS_RecipientInfo_set0_password(CMS_RecipientInfo* ri, unsigned char* pass,
                                    long passlen); // CT: nothing of the pass phrase
/* Key-agreement recipients: the key-encryption algorithm and user keying
 * material (borrowed), the encrypted keys, and the originator (outputs set
 * to NULL first, then those of its choice filled). */
int CMS_RecipientInfo_kari_get0_alg(CMS_RecipientInfo* ri, X509_ALGOR** palg, ASN1_OCTET_STRING** pukm);
struct varnel_ptr_stack_st* CMS_RecipientInfo_kari_get0_reks(CMS_RecipientInfo* ri);
int CMS_RecipientInfo_kari_get0_orig_id(CMS_RecipientInfo* ri, X509_ALGOR** pubalg, ASN1_BIT_STRING** pubkey,
                                        ASN1_OCTET_STRING** keyid, X509_NAME** issuer, ASN1_INTEGER** sno);
/* 0 when the originator identifier names the certificate; -1 for an
 * originator public key. */
int CMS_RecipientInfo_kari_orig_id_cmp(CMS_RecipientInfo* ri, X509* cert);
int CMS_RecipientEncryptedKey_ident_of(CMS_RecipientEncryptedKey* rek, ASN1_OCTET_STRING** keyid,
                                       ASN1_GENERALIZEDTIME** tm, CMS_OtherKeyAttribute** other,
                                       X509_NAME** issuer, ASN1_INTEGER** sno);
/* 0 when the recipient identifier names the certificate. */
int CMS_RecipientEncryptedKey_cert_compare(CMS_RecipientEncryptedKey* rek, X509* cert);
/* The private key that derives (NULL: none), and the originator's
 * certificate when the message names one instead of carrying its key. */
int CMS_RecipientInfo_kari_attach_keys(CMS_RecipientInfo* ri, EVP_PKEY* pk, X509* peer); // CT: nothing of the key
int CMS_RecipientInfo_kari_attach_key(CMS_RecipientInfo* ri, EVP_PKEY* pk); // CT: nothing of the key
/* The key-wrap cipher context (borrowed): a wrap cipher set on it before
 * encryption is used instead of the one the content cipher calls for. */
EVP_CIPHER_CTX* CMS_RecipientInfo_kari_cipher_ctx_of(CMS_RecipientInfo* ri);
/* 1 when the content key came out of this encrypted key. */
int CMS_RecipientInfo_kari_unwrap(CMS_ContentInfo* cms, CMS_RecipientInfo* ri,
                                  CMS_RecipientEncryptedKey* rek); // CT: whether the key unwrapped
int CMS_RecipientInfo_encrypt(CMS_ContentInfo* cms, CMS_RecipientInfo* ri);
/* 1 when the content key came out of this recipient. */
int CMS_RecipientInfo_decrypt(CMS_ContentInfo* cms, CMS_RecipientInfo* ri); // CT: whether the key unwrapped

/* Signed data. */
int CMS_SignedData_make(CMS_ContentInfo* cms);
struct varnel_ptr_stack_st* CMS_signer_infos_of(CMS_ContentInfo* cms);
/* A new list of the signers' certificates (borrowed). */
struct varnel_ptr_stack_st* CMS_signer_certs_of(CMS_ContentInfo* cms);
int CMS_signers_certs_resolve(CMS_ContentInfo* cms, struct varnel_ptr_stack_st* certs, unsigned int flags);
CMS_SignerInfo* CMS_add1_signer(CMS_ContentInfo* cms, X509* signer, EVP_PKEY* pk, const EVP_MD* md,
                                unsigned int flags);
void CMS_SignerInfo_algs_of(CMS_SignerInfo* si, EVP_PKEY** pk, X509** signer, X509_ALGOR** pdig,
                            X509_ALGOR** psig);
int CMS_SignerInfo_signer_id_of(CMS_SignerInfo* si, ASN1_OCTET_STRING** keyid, X509_NAME** issuer,
                                ASN1_INTEGER** sno);
int CMS_SignerInfo_cert_compare(CMS_SignerInfo* si, X509* cert);
ASN1_OCTET_STRING* CMS_SignerInfo_signature_of(CMS_SignerInfo* si);
EVP_MD_CTX* CMS_SignerInfo_md_ctx_of(CMS_SignerInfo* si);
struct evp_pkey_ctx_st* CMS_SignerInfo_pkey_ctx_of(CMS_SignerInfo* si);
void CMS_SignerInfo_signer_cert_replace(CMS_SignerInfo* si, X509* signer);
int CMS_SignerInfo_compute_signature(CMS_SignerInfo* si);
/* 1 valid; 0 or below not. */
int CMS_SignerInfo_verify(CMS_SignerInfo* si);
/* 1 the content digest matches, 0 it does not, -1 error. */
int CMS_SignerInfo_verify_content(CMS_SignerInfo* si, struct bio_st* chain);

/* S/MIME capabilities. */
int CMS_smimecap_list_append(struct varnel_ptr_stack_st** algs, int algnid, int keysize);
int CMS_smimecap_standard_list(struct varnel_ptr_stack_st** algs);
int CMS_smimecap_attr_add(CMS_SignerInfo* si, struct varnel_ptr_stack_st* algs);

/* Signed and unsigned attributes of a signer. */
int CMS_signed_attr_count(const CMS_SignerInfo* si);
int CMS_signed_attr_find_by_NID(const CMS_SignerInfo* si, int nid, int lastpos);
int CMS_signed_attr_find_by_OBJ(const CMS_SignerInfo* si, const ASN1_OBJECT* obj, int lastpos);
struct x509_attributes_st* CMS_signed_attr_at(const CMS_SignerInfo* si, int loc);
struct x509_attributes_st* CMS_signed_attr_remove_at(CMS_SignerInfo* si, int loc);
int CMS_signed_attr_add1(CMS_SignerInfo* si, const struct x509_attributes_st* attr);
int CMS_signed_attr_add1_by_OBJ(CMS_SignerInfo* si, const ASN1_OBJECT* obj, int type, const void* bytes, int len);
int CMS_signed_attr_add1_by_NID(CMS_SignerInfo* si, int nid, int type, const void* bytes, int len);
int CMS_signed_attr_add1_by_txt(CMS_SignerInfo* si, const char* attrname, int type, const void* bytes, int len);
void* CMS_signed_attr_value_by_OBJ(const CMS_SignerInfo* si, const ASN1_OBJECT* oid, int lastpos, int type);
int CMS_unsigned_attr_count(const CMS_SignerInfo* si);
int CMS_unsigned_attr_find_by_NID(const CMS_SignerInfo* si, int nid, int lastpos);
int CMS_unsigned_attr_find_by_OBJ(const CMS_SignerInfo* si, const ASN1_OBJECT* obj, int lastpos);
struct x509_attributes_st* CMS_unsigned_attr_at(const CMS_SignerInfo* si, int loc);
struct x509_attributes_st* CMS_unsigned_attr_remove_at(CMS_SignerInfo* si, int loc);
int CMS_unsigned_attr_add1(CMS_SignerInfo* si, const struct x509_attributes_st* attr);
int CMS_unsigned_attr_add1_by_OBJ(CMS_SignerInfo* si, const ASN1_OBJECT* obj, int type, const void* bytes,
                                  int len);
int CMS_unsigned_attr_add1_by_NID(CMS_SignerInfo* si, int nid, int type, const void* bytes, int len);
int CMS_unsigned_attr_add1_by_txt(CMS_SignerInfo* si, const char* attrname, int type, const void* bytes, int len);
void* CMS_unsigned_attr_value_by_OBJ(const CMS_SignerInfo* si, const ASN1_OBJECT* oid, int lastpos, int type);

/* Receipt requests. */
const struct ASN1_ITEM_st* CMS_ReceiptRequest_item(void);
CMS_ReceiptRequest* CMS_ReceiptRequest_decode(CMS_ReceiptRequest** a, const unsigned char** in, long len);
int CMS_ReceiptRequest_encode(const CMS_ReceiptRequest* a, unsigned char** out);
CMS_ReceiptRequest* CMS_ReceiptRequest_create(void);
void CMS_ReceiptRequest_release(CMS_ReceiptRequest* a);
/* The identifier bytes (NULL: 32 random bytes) and the lists are taken
 * over; receiptList NULL asks by allorfirst (0 all, 1 first tier). */
CMS_ReceiptRequest* CMS_ReceiptRequest_create0_ex(unsigned char* id, int idlen, int allorfirst,
                                                  struct varnel_ptr_stack_st* receiptList,
                                                  struct varnel_ptr_stack_st* receiptsTo,
                                                  VARL_LIBRARY_CONTEXT* libctx);
CMS_ReceiptRequest* CMS_ReceiptRequest_create0_noctx(unsigned char* id, int idlen, int allorfirst,
                                                     struct varnel_ptr_stack_st* receiptList,
                                                     struct varnel_ptr_stack_st* receiptsTo);
int CMS_add1_ReceiptRequest(CMS_SignerInfo* si, CMS_ReceiptRequest* rr);
/* 1 found (*prr the caller's), 0 none, -1 it does not decode. */
int CMS_ReceiptRequest_of_signer(CMS_SignerInfo* si, CMS_ReceiptRequest** prr);
void CMS_ReceiptRequest_values_of(CMS_ReceiptRequest* rr, ASN1_STRING** pcid, int* pallorfirst,
                                  struct varnel_ptr_stack_st** plist, struct varnel_ptr_stack_st** prto);

/* One call each: sign, verify, encrypt, decrypt, digest, wrap data, make
 * and check signed receipts, under the option flags above. With
 * CMS_OPT_STREAM (or CMS_OPT_PARTIAL) the object comes back unfinished:
 * CMS_final, a streamed writer or CMS_open_stream_bio finishes it.
 *
 * The reading calls (CMS_verify, CMS_decrypt, CMS_digest_verify,
 * CMS_EncryptedData_decrypt, CMS_data) write content to the output as it
 * is processed, so a result of 0 can follow output that must then be
 * thrown away. With CMS_OPT_WRITE_AFTER_CHECK they hold the content (in
 * wiped memory) until the padding, tag, digest or signatures are checked,
 * and write nothing at all when a check fails. */
#define CMS_OPT_WRITE_AFTER_CHECK 0x400000
int CMS_final(CMS_ContentInfo* cms, struct bio_st* data, struct bio_st* dcont, unsigned int flags);
CMS_ContentInfo* CMS_sign_ex(X509* signcert, EVP_PKEY* pkey, struct varnel_ptr_stack_st* certs, struct bio_st* data,
                             unsigned int flags, VARL_LIBRARY_CONTEXT* libctx, const char* propq);
CMS_ContentInfo* CMS_sign_noctx(X509* signcert, EVP_PKEY* pkey, struct varnel_ptr_stack_st* certs,
                                struct bio_st* data, unsigned int flags);
CMS_ContentInfo* CMS_sign_receipt(CMS_SignerInfo* si, X509* signcert, EVP_PKEY* pkey,
                                  struct varnel_ptr_stack_st* certs, unsigned int flags);
int CMS_verify(CMS_ContentInfo* cms, struct varnel_ptr_stack_st* certs, struct x509_store_st* store, struct bio_st* dcont,
               struct bio_st* out, unsigned int flags);
/* 1 valid, 0 invalid, below 0 the receipt's signature failed with an error. */
int CMS_check_receipt(CMS_ContentInfo* rcms, CMS_ContentInfo* ocms, struct varnel_ptr_stack_st* certs,
                      struct x509_store_st* store, unsigned int flags);
CMS_ContentInfo* CMS_encrypt_ex(struct varnel_ptr_stack_st* certs, struct bio_st* in, const EVP_CIPHER* cipher,
                                unsigned int flags, VARL_LIBRARY_CONTEXT* libctx, const char* propq);
CMS_ContentInfo* CMS_encrypt_noctx(struct varnel_ptr_stack_st* certs, struct bio_st* in, const EVP_CIPHER* cipher,
                                   unsigned int flags);
CMS_ContentInfo* CMS_EncryptedData_encrypt_ex(struct bio_st* in, const EVP_CIPHER* cipher, const unsigned char* key,
                                              size_t keylen, unsigned int flags, VARL_LIBRARY_CONTEXT* libctx,
                                              const char* propq); // CT: nothing of the key
CMS_ContentInfo* CMS_EncryptedData_encrypt_noctx(struct bio_st* in, const EVP_CIPHER* cipher,
                                                 const unsigned char* key, size_t keylen,
                                                 unsigned int flags); // CT: nothing of the key
int CMS_EncryptedData_decrypt(CMS_ContentInfo* cms, const unsigned char* key, size_t keylen, struct bio_st* dcont,
                              struct bio_st* out, unsigned int flags); // CT: whether the content decrypted
/* NULL digest: SHA-1. */
CMS_ContentInfo* CMS_make_digested_ex(struct bio_st* in, const EVP_MD* md, unsigned int flags,
                                      VARL_LIBRARY_CONTEXT* libctx, const char* propq);
CMS_ContentInfo* CMS_make_digested(struct bio_st* in, const EVP_MD* md, unsigned int flags);
int CMS_digest_verify(CMS_ContentInfo* cms, struct bio_st* dcont, struct bio_st* out, unsigned int flags);
CMS_ContentInfo* CMS_make_data_ex(struct bio_st* in, unsigned int flags, VARL_LIBRARY_CONTEXT* libctx,
                                  const char* propq);
CMS_ContentInfo* CMS_make_data(struct bio_st* in, unsigned int flags);
int CMS_data(CMS_ContentInfo* cms, struct bio_st* out, unsigned int flags);
/* Without a certificate a wrong key-transport key is not reported: the
 * content then decrypts under a random key (unless CMS_OPT_DEBUG_DECRYPT). */
int CMS_decrypt(CMS_ContentInfo* cms, EVP_PKEY* pkey, X509* cert, struct bio_st* dcont, struct bio_st* out,
                unsigned int flags); // CT: whether the content key unwrapped
int CMS_decrypt_set1_pkey_and_peer(CMS_ContentInfo* cms, EVP_PKEY* pk, X509* cert,
                                   X509* peer); // CT: whether the content key unwrapped
int CMS_decrypt_set1_pkey_nopeer(CMS_ContentInfo* cms, EVP_PKEY* pk,
                                 X509* cert); // CT: whether the content key unwrapped
int CMS_decrypt_set1_key(CMS_ContentInfo* cms, const unsigned char* key, size_t keylen, const unsigned char* id,
                         size_t idlen); // CT: whether the content key unwrapped
/* A negative length runs to the terminating zero. */
int CMS_decrypt_set1_password(CMS_ContentInfo* cms, const unsigned char* pass,
                              long passlen); // CT: whether the content key unwrapped
/* Compression is not built: both always fail. */
CMS_ContentInfo* CMS_compress(struct bio_st* in, int comp_nid, unsigned int flags);
int CMS_uncompress(CMS_ContentInfo* cms, struct bio_st* dcont, struct bio_st* out, unsigned int flags);

/* DER, PEM "CMS" and S/MIME; with CMS_OPT_STREAM the streamed writers write
 * indefinite-length BER while the content is read from in and processed. */
struct bio_st* CMS_open_stream_bio(struct bio_st* out, CMS_ContentInfo* cms);
int CMS_write_der_bio_streamed(struct bio_st* out, CMS_ContentInfo* cms, struct bio_st* in, int flags);
int CMS_write_pem_bio_streamed(struct bio_st* out, CMS_ContentInfo* cms, struct bio_st* in, int flags);
int CMS_write_der_bio(struct bio_st* bio, CMS_ContentInfo* cms);
CMS_ContentInfo* CMS_read_der_bio(struct bio_st* bio, CMS_ContentInfo** cms);
int CMS_write_pem_bio(struct bio_st* bio, CMS_ContentInfo* cms);
CMS_ContentInfo* CMS_read_pem_bio(struct bio_st* bio, CMS_ContentInfo** cms, PEM_PASSPHRASE_CB* cb, void* u);
int CMS_write_smime(struct bio_st* bio, CMS_ContentInfo* cms, struct bio_st* data, int flags);
CMS_ContentInfo* CMS_read_smime_ex(struct bio_st* bio, int flags, struct bio_st** bcont, CMS_ContentInfo** cms);
CMS_ContentInfo* CMS_read_smime(struct bio_st* bio, struct bio_st** bcont);

/* Reasons of the CMS library (library 46). */
#define CMS_R_ADD_SIGNER_ERROR 99
#define CMS_R_CERTIFICATE_VERIFY_ERROR 100
#define CMS_R_CIPHER_INITIALISATION_ERROR 101
#define CMS_R_CIPHER_PARAMETER_INITIALISATION_ERROR 102
#define CMS_R_CMS_DATAFINAL_ERROR 103
#define CMS_R_CMS_LIB 104
#define CMS_R_CONTENT_NOT_FOUND 105
#define CMS_R_CONTENT_TYPE_NOT_COMPRESSED_DATA 106
#define CMS_R_CONTENT_TYPE_NOT_ENVELOPED_DATA 107
#define CMS_R_CONTENT_TYPE_NOT_SIGNED_DATA 108
#define CMS_R_CONTENT_VERIFY_ERROR 109
#define CMS_R_CTRL_ERROR 110
#define CMS_R_CTRL_FAILURE 111
#define CMS_R_DECRYPT_ERROR 112
#define CMS_R_ERROR_GETTING_PUBLIC_KEY 113
#define CMS_R_ERROR_READING_MESSAGEDIGEST_ATTRIBUTE 114
#define CMS_R_ERROR_SETTING_KEY 115
#define CMS_R_ERROR_SETTING_RECIPIENTINFO 116
#define CMS_R_INVALID_ENCRYPTED_KEY_LENGTH 117
#define CMS_R_INVALID_KEY_LENGTH 118
#define CMS_R_MD_BIO_INIT_ERROR 119
#define CMS_R_MESSAGEDIGEST_ATTRIBUTE_WRONG_LENGTH 120
#define CMS_R_MESSAGEDIGEST_WRONG_LENGTH 121
#define CMS_R_NOT_ENCRYPTED_DATA 122
#define CMS_R_NOT_KEK 123
#define CMS_R_NOT_KEY_TRANSPORT 124
#define CMS_R_NOT_SUPPORTED_FOR_THIS_KEY_TYPE 125
#define CMS_R_NO_CIPHER 126
#define CMS_R_NO_CONTENT 127
#define CMS_R_NO_DEFAULT_DIGEST 128
#define CMS_R_NO_DIGEST_SET 129
#define CMS_R_NO_KEY 130
#define CMS_R_NO_MATCHING_DIGEST 131
#define CMS_R_NO_MATCHING_RECIPIENT 132
#define CMS_R_NO_PRIVATE_KEY 133
#define CMS_R_NO_PUBLIC_KEY 134
#define CMS_R_NO_SIGNERS 135
#define CMS_R_PRIVATE_KEY_DOES_NOT_MATCH_CERTIFICATE 136
#define CMS_R_RECIPIENT_ERROR 137
#define CMS_R_SIGNER_CERTIFICATE_NOT_FOUND 138
#define CMS_R_SIGNFINAL_ERROR 139
#define CMS_R_SMIME_TEXT_ERROR 140
#define CMS_R_STORE_INIT_ERROR 141
#define CMS_R_TYPE_NOT_COMPRESSED_DATA 142
#define CMS_R_TYPE_NOT_DATA 143
#define CMS_R_TYPE_NOT_DIGESTED_DATA 144
#define CMS_R_TYPE_NOT_ENCRYPTED_DATA 145
#define CMS_R_TYPE_NOT_ENVELOPED_DATA 146
#define CMS_R_UNABLE_TO_FINALIZE_CONTEXT 147
#define CMS_R_UNKNOWN_CIPHER 148
#define CMS_R_UNKNOWN_DIGEST_ALGORITHM 149
#define CMS_R_UNKNOWN_ID 150
#define CMS_R_UNSUPPORTED_COMPRESSION_ALGORITHM 151
#define CMS_R_UNSUPPORTED_CONTENT_TYPE 152
#define CMS_R_UNSUPPORTED_KEK_ALGORITHM 153
#define CMS_R_UNSUPPORTED_RECIPIENT_TYPE 154
#define CMS_R_UNSUPPORTED_RECIPIENTINFO_TYPE 155
#define CMS_R_UNSUPPORTED_TYPE 156
#define CMS_R_UNWRAP_ERROR 157
#define CMS_R_VERIFICATION_FAILURE 158
#define CMS_R_WRAP_ERROR 159
#define CMS_R_CERTIFICATE_HAS_NO_KEYID 160
#define CMS_R_ATTRIBUTE_ERROR 161
#define CMS_R_MSGSIGDIGEST_VERIFICATION_FAILURE 162
#define CMS_R_MSGSIGDIGEST_WRONG_LENGTH 163
#define CMS_R_NEED_ONE_SIGNER 164
#define CMS_R_NOT_A_SIGNED_RECEIPT 165
#define CMS_R_NO_MATCHING_SIGNATURE 166
#define CMS_R_NO_MSGSIGDIGEST 167
#define CMS_R_NO_RECEIPT_REQUEST 168
#define CMS_R_RECEIPT_DECODE_ERROR 169
#define CMS_R_CONTENTIDENTIFIER_MISMATCH 170
#define CMS_R_CONTENT_TYPE_MISMATCH 171
#define CMS_R_MSGSIGDIGEST_ERROR 172
#define CMS_R_NO_CONTENT_TYPE 173
#define CMS_R_NO_KEY_OR_CERT 174
#define CMS_R_CERTIFICATE_ALREADY_PRESENT 175
#define CMS_R_INVALID_KEY_ENCRYPTION_PARAMETER 176
#define CMS_R_NOT_PWRI 177
#define CMS_R_NO_PASSWORD 178
#define CMS_R_UNSUPPORTED_KEY_ENCRYPTION_ALGORITHM 179
#define CMS_R_UNWRAP_FAILURE 180
#define CMS_R_NOT_KEY_AGREEMENT 181
#define CMS_R_ESS_SIGNING_CERTID_MISMATCH_ERROR 183
#define CMS_R_CIPHER_AEAD_SET_TAG_ERROR 184
#define CMS_R_CIPHER_GET_TAG 185
#define CMS_R_KDF_PARAMETER_ERROR 186
#define CMS_R_DECODE_ERROR 187
#define CMS_R_PEER_KEY_ERROR 188
#define CMS_R_SHARED_INFO_ERROR 189
#define CMS_R_INVALID_LABEL 190
#define CMS_R_INVALID_OAEP_PARAMETERS 191
#define CMS_R_UNSUPPORTED_ENCRYPTION_TYPE 192
#define CMS_R_UNSUPPORTED_LABEL_SOURCE 193

#ifdef __cplusplus
}
#endif

#endif
