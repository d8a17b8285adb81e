/* PKCS#12 containers (RFC 7292): safe bags and their attributes, safes
 * plain and encrypted, the password-based key derivation and encryption,
 * the integrity MAC, and whole containers made, read and re-keyed.
 *
 * Passwords are bytes and a length; a length of -1 means NUL-terminated. A
 * NULL password (no bytes at all) and an empty one (the two zero bytes of
 * an empty BMPString) derive different keys.
 *
 * Iteration counts read from a container (the MAC's, and those of the
 * password-based encryption of its safes and keys) must lie in 1 to the
 * iteration limit, 10,000,000 unless PKCS12_set_max_iterations changed it;
 * any other count fails with PKCS12_R_ITERATION_COUNT_OUT_OF_RANGE before
 * a key is derived.
 *
 * A container without MAC data: PKCS12_parse with a NULL or empty password
 * accepts it and decrypts its encrypted parts with the NULL password; with
 * any other password it fails ("mac absent", then "mac verify failure"),
 * and PKCS12_newpass refuses it. */
#ifndef VARNEL_PKCS12_H
#define VARNEL_PKCS12_H

#include "varnel/asn1.h"
#include "varnel/evp.h"
#include "varnel/pkcs5.h"
#include "varnel/pkcs7.h"
#include "varnel/stack.h"
#include "varnel/x509.h"

#ifdef __cplusplus
extern "C" {
#endif

struct bio_st;
struct x509_attributes_st;

/* Bag types, inner types and attributes. */
#define PKCS12_NID_KEY_BAG 150
#define PKCS12_NID_SHROUDED_KEY_BAG 151
#define PKCS12_NID_CERT_BAG 152
#define PKCS12_NID_CRL_BAG 153
#define PKCS12_NID_SECRET_BAG 154
#define PKCS12_NID_SAFE_CONTENTS_BAG 155
#define PKCS12_NID_FRIENDLY_NAME 156
#define PKCS12_NID_LOCAL_KEY_ID 157
#define PKCS12_NID_X509_CERT 158
#define PKCS12_NID_SDSI_CERT 159
#define PKCS12_NID_X509_CRL 160
#define PKCS12_NID_CSP_NAME 417
#define PKCS12_NID_LOCAL_KEY_SET 856
/* The password-based encryption schemes of PKCS#12, all over SHA-1. */
#define PKCS12_NID_PBE_SHA1_RC4_128 144
#define PKCS12_NID_PBE_SHA1_RC4_40 145
#define PKCS12_NID_PBE_SHA1_3DES 146
#define PKCS12_NID_PBE_SHA1_2DES 147
#define PKCS12_NID_PBE_SHA1_RC2_128 148
#define PKCS12_NID_PBE_SHA1_RC2_40 149

/* Purposes of the key derivation. */
#define PKCS12_KDF_ID_KEY 1
#define PKCS12_KDF_ID_IV 2
#define PKCS12_KDF_ID_MAC 3

/* Defaults of the builders. */
#define PKCS12_ITERATIONS_DEFAULT 2048
#define PKCS12_SALT_LENGTH_DEFAULT 8
#define PKCS12_ITERATIONS_LIMIT_DEFAULT 10000000

/* The MAC: digest info, salt, iterations (absent: 1). */
typedef struct varl_pkcs12_mac_st {
    X509_SIG* dinfo;
    ASN1_OCTET_STRING* salt;
    ASN1_INTEGER* iter;
} PKCS12_MAC_DATA;

/* The container; authsafes is pkcs7-data holding the DER of a
 * PKCS12_AUTHSAFES (a SEQUENCE OF PKCS7). */
typedef struct varl_pkcs12_st {
    ASN1_INTEGER* version;
    PKCS12_MAC_DATA* mac;
    PKCS7* authsafes;
} PKCS12;

/* The inner value of a certificate, CRL or secret bag, chosen by type. */
typedef struct varl_pkcs12_bags_st {
    ASN1_OBJECT* type;
    union {
        ASN1_OCTET_STRING* x509cert;
        ASN1_OCTET_STRING* x509crl;
        ASN1_OCTET_STRING* octet;
        ASN1_IA5STRING* sdsicert;
        ASN1_TYPE* other;
    } value;
} PKCS12_BAGS;

/* A safe bag; its value is chosen by the bag type. */
typedef struct varl_pkcs12_safebag_st {
    ASN1_OBJECT* type;
    union {
        PKCS12_BAGS* bag;                 /* certBag, crlBag, secretBag */
        PKCS8_PRIV_KEY_INFO* keybag;      /* keyBag */
        X509_SIG* shkeybag;               /* pkcs8ShroudedKeyBag */
        struct varnel_ptr_stack_st* safes; /* safeContentsBag: of PKCS12_SAFEBAG */
        ASN1_TYPE* other;
    } value;
    struct varnel_ptr_stack_st* attrib; /* of X509_ATTRIBUTE, may be NULL */
} PKCS12_SAFEBAG;

#define VARNEL_PKCS12_TYPE(name)                                          \
    const struct ASN1_ITEM_st* name##_item(void);                         \
    name* name##_create(void);                                            \
    void name##_destroy(name* a);                                         \
    name* name##_from_der(name** a, const unsigned char** in, long len);  \
    int name##_to_der(const name* a, unsigned char** out);
VARNEL_PKCS12_TYPE(PKCS12)
VARNEL_PKCS12_TYPE(PKCS12_MAC_DATA)
VARNEL_PKCS12_TYPE(PKCS12_BAGS)
VARNEL_PKCS12_TYPE(PKCS12_SAFEBAG)
#undef VARNEL_PKCS12_TYPE
/* The contents of one safe (SEQUENCE OF PKCS12_SAFEBAG) and the list of
 * safes (SEQUENCE OF PKCS7). */
const struct ASN1_ITEM_st* PKCS12_SAFEBAGS_item(void);
const struct ASN1_ITEM_st* PKCS12_AUTHSAFES_item(void);
/* DER through BIOs. */
PKCS12* PKCS12_from_bio(struct bio_st* bp, PKCS12** p12);
int PKCS12_to_bio(struct bio_st* bp, const PKCS12* p12);

/* ---- Bags ---- */

/* The object's DER in a new inner bag of the inner type, wrapped in a safe
 * bag of the bag type. */
PKCS12_SAFEBAG* PKCS12_item_pack_safebag(void* obj, const struct ASN1_ITEM_st* it, int nid1, int nid2);
PKCS12_SAFEBAG* PKCS12_SAFEBAG_make_cert(X509* x509);
PKCS12_SAFEBAG* PKCS12_SAFEBAG_make_crl(X509_CRL* crl);
/* Only V_ASN1_OCTET_STRING values. */
PKCS12_SAFEBAG* PKCS12_SAFEBAG_create_secret(int type, int vtype, const unsigned char* value, int len);
/* Take over the key info (on success only). */
PKCS12_SAFEBAG* PKCS12_SAFEBAG_create0_p8inf(PKCS8_PRIV_KEY_INFO* p8);
PKCS12_SAFEBAG* PKCS12_SAFEBAG_create0_pkcs8(X509_SIG* p8);

/* What a bag holds, borrowed; NULL (or -1) for a bag of another kind. */
int PKCS12_SAFEBAG_type_nid(const PKCS12_SAFEBAG* bag);
const ASN1_OBJECT* PKCS12_SAFEBAG_view_type(const PKCS12_SAFEBAG* bag);
int PKCS12_SAFEBAG_bag_nid(const PKCS12_SAFEBAG* bag);
const ASN1_OBJECT* PKCS12_SAFEBAG_view_bag_type(const PKCS12_SAFEBAG* bag);
const ASN1_TYPE* PKCS12_SAFEBAG_view_bag_value(const PKCS12_SAFEBAG* bag);
const PKCS8_PRIV_KEY_INFO* PKCS12_SAFEBAG_view_key_info(const PKCS12_SAFEBAG* bag);
const X509_SIG* PKCS12_SAFEBAG_view_shrouded_key(const PKCS12_SAFEBAG* bag);
const struct varnel_ptr_stack_st* PKCS12_SAFEBAG_view_safes(const PKCS12_SAFEBAG* bag);
const struct varnel_ptr_stack_st* PKCS12_SAFEBAG_view_attrs(const PKCS12_SAFEBAG* bag);
/* New objects decoded from a certificate or CRL bag. */
X509* PKCS12_SAFEBAG_extract_cert(const PKCS12_SAFEBAG* bag);
X509_CRL* PKCS12_SAFEBAG_extract_crl(const PKCS12_SAFEBAG* bag);

/* ---- Attributes ---- */

int PKCS12_SAFEBAG_add_local_key_id(PKCS12_SAFEBAG* bag, const unsigned char* name, int namelen);
int PKCS12_SAFEBAG_add_friendly_name_ascii(PKCS12_SAFEBAG* bag, const char* name, int namelen);
int PKCS12_SAFEBAG_add_friendly_name_utf8(PKCS12_SAFEBAG* bag, const char* name, int namelen);
int PKCS12_SAFEBAG_add_friendly_name_bmp(PKCS12_SAFEBAG* bag, const unsigned char* name, int namelen);
int PKCS12_SAFEBAG_add_csp_name_ascii(PKCS12_SAFEBAG* bag, const char* name, int namelen);
int PKCS12_SAFEBAG_add_attr_nid(PKCS12_SAFEBAG* bag, int nid, int type, const unsigned char* bytes, int len);
int PKCS12_SAFEBAG_add_attr_text(PKCS12_SAFEBAG* bag, const char* attrname, int type, const unsigned char* bytes,
                                 int len);
/* keyUsage with a one-byte BIT STRING, on the key info's own attributes. */
int PKCS8_add_key_usage_attr(PKCS8_PRIV_KEY_INFO* p8, unsigned char usage);
/* The first value of the first attribute of the NID, borrowed, or NULL. */
ASN1_TYPE* PKCS12_attr_list_find_value(const struct varnel_ptr_stack_st* attrs, int nid);
const ASN1_TYPE* PKCS12_SAFEBAG_find_attr(const PKCS12_SAFEBAG* bag, int nid);
const ASN1_TYPE* PKCS12_bag_find_attr(const PKCS12_SAFEBAG* bag, int nid);
const ASN1_TYPE* PKCS8_find_attr(const PKCS8_PRIV_KEY_INFO* p8, int nid);
/* The friendly name as new UTF-8 text (VARL_free), NULL unless its first
 * value is a BMPString. */
char* PKCS12_SAFEBAG_friendly_name_utf8(const PKCS12_SAFEBAG* bag);

/* ---- Safes ---- */

PKCS7* PKCS12_pack_p7data(struct varnel_ptr_stack_st* sk);
struct varnel_ptr_stack_st* PKCS12_unpack_p7data(PKCS7* p7);
PKCS7* PKCS12_pack_p7encdata_ex(int pbe_nid, const char* pass, int passlen, unsigned char* salt, int saltlen,
                                int iter, struct varnel_ptr_stack_st* bags, VARL_LIBRARY_CONTEXT* ctx,
                                const char* propq);
PKCS7* PKCS12_pack_p7encdata_default(int pbe_nid, const char* pass, int passlen, unsigned char* salt, int saltlen,
                                     int iter, struct varnel_ptr_stack_st* bags);
struct varnel_ptr_stack_st* PKCS12_open_p7encdata(PKCS7* p7, const char* pass, int passlen);
int PKCS12_store_authsafes(PKCS12* p12, struct varnel_ptr_stack_st* safes);
struct varnel_ptr_stack_st* PKCS12_unpack_authsafes(const PKCS12* p12);

/* ---- Passwords ---- */

/* BMPString forms with their two zero bytes (new buffers, VARL_free). The
 * UTF-8 form falls back to the 8-bit one for input that is not UTF-8;
 * back to UTF-8 it falls back to the 8-bit one for input that is not
 * UTF-16 (a lone surrogate, a truncated pair). */
unsigned char* VARNEL_asc2uni(const char* asc, int asclen, unsigned char** uni, int* unilen);
char* VARNEL_uni2asc(const unsigned char* uni, int unilen);
unsigned char* VARNEL_utf82uni(const char* asc, int asclen, unsigned char** uni, int* unilen);
char* VARNEL_uni2utf8(const unsigned char* uni, int unilen);

/* ---- Key derivation ---- */

int PKCS12_key_gen_asc_ex(const char* pass, int passlen, unsigned char* salt, int saltlen, int id, int iter,
                          int n, unsigned char* out, const EVP_MD* md_type, VARL_LIBRARY_CONTEXT* ctx,
                          const char* propq); /* CT: the lengths, id and iterations leak */
int PKCS12_key_gen_asc_default(const char* pass, int passlen, unsigned char* salt, int saltlen, int id, int iter,
                               int n, unsigned char* out, const EVP_MD* md_type);
int PKCS12_key_gen_utf8_ex(const char* pass, int passlen, unsigned char* salt, int saltlen, int id, int iter,
                           int n, unsigned char* out, const EVP_MD* md_type, VARL_LIBRARY_CONTEXT* ctx,
                           const char* propq); /* CT: as PKCS12_key_gen_asc_ex, and the password's UTF-8 shape */
int PKCS12_key_gen_utf8_default(const char* pass, int passlen, unsigned char* salt, int saltlen, int id, int iter,
                                int n, unsigned char* out, const EVP_MD* md_type);
int PKCS12_key_gen_bmp(unsigned char* pass, int passlen, unsigned char* salt, int saltlen, int id, int iter, int n,
                       unsigned char* out, const EVP_MD* md_type); /* CT: as PKCS12_key_gen_asc_ex */

/* At most this many iterations are accepted from a container; limit < 1
 * restores PKCS12_ITERATIONS_LIMIT_DEFAULT. The previous limit. */
int PKCS12_set_max_iterations(int limit);

/* ---- Password-based encryption ---- */

/* The input through the scheme of the algorithm identifier (en_de 1
 * encrypt, 0 decrypt): a new buffer (also in *data), its length in
 * *datalen; NULL on failure. */
unsigned char* PKCS12_pbe_crypt_ex(const X509_ALGOR* algor, const char* pass, int passlen,
                                   const unsigned char* in, int inlen, unsigned char** data, int* datalen,
                                   int en_de, VARL_LIBRARY_CONTEXT* libctx, const char* propq);
unsigned char* PKCS12_pbe_crypt_default(const X509_ALGOR* algor, const char* pass, int passlen,
                                        const unsigned char* in, int inlen, unsigned char** data, int* datalen,
                                        int en_de);
void* PKCS12_item_decrypt_d2i_ex(const X509_ALGOR* algor, const struct ASN1_ITEM_st* it, const char* pass,
                                 int passlen, const ASN1_OCTET_STRING* oct, int zbuf, VARL_LIBRARY_CONTEXT* libctx,
                                 const char* propq);
void* PKCS12_item_decrypt_d2i_default(const X509_ALGOR* algor, const struct ASN1_ITEM_st* it, const char* pass,
                                      int passlen, const ASN1_OCTET_STRING* oct, int zbuf);
ASN1_OCTET_STRING* PKCS12_item_i2d_encrypt_ex(X509_ALGOR* algor, const struct ASN1_ITEM_st* it, const char* pass,
                                              int passlen, void* obj, int zbuf, VARL_LIBRARY_CONTEXT* ctx,
                                              const char* propq);
ASN1_OCTET_STRING* PKCS12_item_i2d_encrypt_default(X509_ALGOR* algor, const struct ASN1_ITEM_st* it,
                                                   const char* pass, int passlen, void* obj, int zbuf);
void PKCS12_PBE_noop(void);

/* Encrypted PKCS#8 keys: PBE NID -1 means PBES2 with the cipher; a NID
 * that names a PBKDF2 pseudo-random function means PBES2 with it. */
X509_SIG* PKCS8_encrypt_ex(int pbe_nid, const EVP_CIPHER* cipher, const char* pass, int passlen, unsigned char* salt,
                           int saltlen, int iter, PKCS8_PRIV_KEY_INFO* p8, VARL_LIBRARY_CONTEXT* libctx,
                           const char* propq);
X509_SIG* PKCS8_encrypt_default(int pbe_nid, const EVP_CIPHER* cipher, const char* pass, int passlen,
                                unsigned char* salt, int saltlen, int iter, PKCS8_PRIV_KEY_INFO* p8);
/* Takes over the algorithm identifier on success. */
X509_SIG* PKCS8_set0_pbe_ex(const char* pass, int passlen, PKCS8_PRIV_KEY_INFO* p8inf, X509_ALGOR* pbe,
                            VARL_LIBRARY_CONTEXT* ctx, const char* propq);
X509_SIG* PKCS8_set0_pbe_default(const char* pass, int passlen, PKCS8_PRIV_KEY_INFO* p8inf, X509_ALGOR* pbe);
PKCS8_PRIV_KEY_INFO* PKCS8_decrypt_sig_ex(const X509_SIG* p8, const char* pass, int passlen,
                                          VARL_LIBRARY_CONTEXT* ctx, const char* propq);
PKCS8_PRIV_KEY_INFO* PKCS8_decrypt_sig(const X509_SIG* p8, const char* pass, int passlen);
PKCS8_PRIV_KEY_INFO* PKCS12_SAFEBAG_decrypt_key_ex(const PKCS12_SAFEBAG* bag, const char* pass, int passlen,
                                                   VARL_LIBRARY_CONTEXT* ctx, const char* propq);
PKCS8_PRIV_KEY_INFO* PKCS12_SAFEBAG_decrypt_key(const PKCS12_SAFEBAG* bag, const char* pass, int passlen);
PKCS12_SAFEBAG* PKCS12_SAFEBAG_encrypt_key_ex(int pbe_nid, const char* pass, int passlen, unsigned char* salt,
                                              int saltlen, int iter, PKCS8_PRIV_KEY_INFO* p8inf,
                                              VARL_LIBRARY_CONTEXT* ctx, const char* propq);
PKCS12_SAFEBAG* PKCS12_SAFEBAG_encrypt_key(int pbe_nid, const char* pass, int passlen, unsigned char* salt,
                                           int saltlen, int iter, PKCS8_PRIV_KEY_INFO* p8inf);

/* ---- MAC ---- */

int PKCS12_has_mac(const PKCS12* p12);
void PKCS12_view_mac(const ASN1_OCTET_STRING** pmac, const X509_ALGOR** pmacalg, const ASN1_OCTET_STRING** psalt,
                     const ASN1_INTEGER** piter, const PKCS12* p12);
int PKCS12_compute_mac(PKCS12* p12, const char* pass, int passlen, unsigned char* mac, unsigned int* maclen);
/* 1 when the stored MAC is the one the password gives. */
int PKCS12_verify_mac(PKCS12* p12, const char* pass, int passlen); /* CT: only the verdict and lengths leak */
/* Fresh MAC data without a value (salt NULL: random; 0 length: 8). */
int PKCS12_setup_mac(PKCS12* p12, int iter, unsigned char* salt, int saltlen, const EVP_MD* md_type);
/* A complete MAC: md NULL is SHA-256, iter 0 is 2048. */
int PKCS12_set_mac(PKCS12* p12, const char* pass, int passlen, unsigned char* salt, int saltlen, int iter,
                   const EVP_MD* md_type);

/* ---- Containers ---- */

/* Key NID and certificate NID: 0 for PBES2 with AES-256-CBC, -1 for no
 * encryption; iter 0 and mac_iter 0 are 2048, mac_iter -1 means no MAC. */
PKCS12* PKCS12_create_ex(const char* pass, const char* name, EVP_PKEY* pkey, X509* cert,
                         struct varnel_ptr_stack_st* ca, int nid_key, int nid_cert, int iter, int mac_iter,
                         int keytype, VARL_LIBRARY_CONTEXT* ctx, const char* propq);
PKCS12* PKCS12_create_default(const char* pass, const char* name, EVP_PKEY* pkey, X509* cert,
                              struct varnel_ptr_stack_st* ca, int nid_key, int nid_cert, int iter, int mac_iter,
                              int keytype);
/* The first key, its certificate and the other certificates (appended to
 * *ca, made when NULL). Outputs are optional; nothing is left in them on
 * failure. */
int PKCS12_parse(PKCS12* p12, const char* pass, EVP_PKEY** pkey, X509** cert, struct varnel_ptr_stack_st** ca);
/* Re-encrypts every safe and shrouded key and the MAC under a new
 * password, each with its own algorithms and a fresh salt. */
int PKCS12_newpass(PKCS12* p12, const char* oldpass, const char* newpass);

PKCS12* PKCS12_init_ex(int mode, VARL_LIBRARY_CONTEXT* ctx, const char* propq);
PKCS12* PKCS12_init_default(int mode);
PKCS12* PKCS12_build_from_safes_ex(struct varnel_ptr_stack_st* safes, int p7_nid, VARL_LIBRARY_CONTEXT* ctx,
                                   const char* propq);
PKCS12* PKCS12_build_from_safes(struct varnel_ptr_stack_st* safes, int p7_nid);
PKCS12_SAFEBAG* PKCS12_append_cert_bag(struct varnel_ptr_stack_st** pbags, X509* cert);
PKCS12_SAFEBAG* PKCS12_append_key_bag_ex(struct varnel_ptr_stack_st** pbags, EVP_PKEY* key, int key_usage,
                                         int iter, int key_nid, const char* pass, VARL_LIBRARY_CONTEXT* ctx,
                                         const char* propq);
PKCS12_SAFEBAG* PKCS12_append_key_bag(struct varnel_ptr_stack_st** pbags, EVP_PKEY* key, int key_usage, int iter,
                                      int key_nid, const char* pass);
PKCS12_SAFEBAG* PKCS12_append_secret_bag(struct varnel_ptr_stack_st** pbags, int nid_type,
                                         const unsigned char* value, int len);
int PKCS12_append_safe_ex(struct varnel_ptr_stack_st** psafes, struct varnel_ptr_stack_st* bags, int safe_nid,
                          int iter, const char* pass, VARL_LIBRARY_CONTEXT* ctx, const char* propq);
int PKCS12_append_safe(struct varnel_ptr_stack_st** psafes, struct varnel_ptr_stack_st* bags, int safe_nid,
                       int iter, const char* pass);

/* Reasons of the PKCS12 library (ERR_LIB_PKCS12). */
#define PKCS12_R_CANT_PACK_STRUCTURE 100
#define PKCS12_R_DECODE_ERROR 101
#define PKCS12_R_ENCODE_ERROR 102
#define PKCS12_R_ENCRYPT_ERROR 103
#define PKCS12_R_INVALID_NULL_ARGUMENT 104
#define PKCS12_R_INVALID_NULL_PKCS12_POINTER 105
#define PKCS12_R_IV_GEN_ERROR 106
#define PKCS12_R_KEY_GEN_ERROR 107
#define PKCS12_R_MAC_ABSENT 108
#define PKCS12_R_MAC_GENERATION_ERROR 109
#define PKCS12_R_MAC_SETUP_ERROR 110
#define PKCS12_R_MAC_STRING_SET_ERROR 111
#define PKCS12_R_INVALID_TYPE 112
#define PKCS12_R_MAC_VERIFY_FAILURE 113
#define PKCS12_R_PARSE_ERROR 114
#define PKCS12_R_PKCS12_CIPHERFINAL_ERROR 116
#define PKCS12_R_UNKNOWN_DIGEST_ALGORITHM 118
#define PKCS12_R_UNSUPPORTED_PKCS12_MODE 119
#define PKCS12_R_ERROR_SETTING_ENCRYPTED_DATA_TYPE 120
#define PKCS12_R_CONTENT_TYPE_NOT_DATA 121
#define PKCS12_R_ITERATION_COUNT_OUT_OF_RANGE 122

#ifdef __cplusplus
}
#endif

#endif
