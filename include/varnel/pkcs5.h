/* Password-based encryption parameters (PKCS#5 v1.5 and v2, scrypt) and
 * the unencrypted PKCS#8 private key. */
#ifndef VARNEL_PKCS5_H
#define VARNEL_PKCS5_H

#include "varnel/asn1.h"
#include "varnel/stack.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the ASN.1 structures that store password-based encryption parameters, the builders that
   wrap them in an X509_ALGOR, and the functions that turn a password and such parameters into a
   key and IV. A builder records salt and cost when encrypting; on decryption, the scheme's object
   identifier and parameters go to EVP_PBE_CipherInit_ex. The scheme table links the two sides: it
   maps a kind and NID to a cipher, a digest and a key generator, and the generators share one
   signature so that an entry can hold any of them. Functions ending in _ex also take a library
   context. */
struct varl_library_context_st;

/* Holds no cipher or digest: the algorithm identifier around it has to imply both. */
typedef struct pbe_param_st {
    ASN1_OCTET_STRING* salt;
    ASN1_INTEGER* iter;
} PBEPARAM;

/* Each half is an algorithm identifier with its own parameters, so PBKDF2 and scrypt can be
   swapped without touching the cipher half, whose parameters carry the IV. */
typedef struct pbe2_param_st {
    X509_ALGOR* keyfunc;
    X509_ALGOR* encryption;
} PBE2PARAM;

typedef struct pbkdf2_param_st {
    /* The standard allows a choice here, so check the type of a decoded value before reading it as
       octets. */
    ASN1_TYPE* salt; /* an OCTET STRING when built here */
    ASN1_INTEGER* iter;
    /* Optional in the standard: a decoded structure can have NULL here. */
    ASN1_INTEGER* keylength;
    X509_ALGOR* prf; /* absent: hmacWithSHA1 */
} PBKDF2PARAM;

typedef struct scrypt_params_st {
    ASN1_OCTET_STRING* salt;
    ASN1_INTEGER* costParameter;
    ASN1_INTEGER* blockSize;
    ASN1_INTEGER* parallelizationParameter;
    ASN1_INTEGER* keyLength;
} SCRYPT_PARAMS;

/* The bytes in pkey mean nothing without pkeyalg, which names the key type they are encoded for. */
typedef struct pkcs8_priv_key_info_st {
    ASN1_INTEGER* version;
    X509_ALGOR* pkeyalg;
    ASN1_OCTET_STRING* pkey;
    VARNEL_PTR_STACK* attributes; /* of X509_ATTRIBUTE */
    ASN1_BIT_STRING* public_key;  /* [1], version 1 only (RFC 5958) */
} PKCS8_PRIV_KEY_INFO;

/* One use declares the item getter, constructor, destructor, decoder and encoder of a type;
   PBEPARAM gives PBEPARAM_item, PBEPARAM_create and so on. The last declaration brings its own
   semicolon, so uses are written without one. */
#define VARNEL_PKCS5_TYPE(name, type)                                                   \
    const struct ASN1_ITEM_st* name##_item(void);                          \
    type* name##_create(void);                                             \
    void name##_destroy(type* a);                                          \
    type* name##_from_der(type** a, const unsigned char** in, long len);   \
    int name##_to_der(const type* a, unsigned char** out);
VARNEL_PKCS5_TYPE(PBEPARAM, PBEPARAM)
VARNEL_PKCS5_TYPE(PBE2PARAM, PBE2PARAM)
VARNEL_PKCS5_TYPE(PBKDF2PARAM, PBKDF2PARAM)
VARNEL_PKCS5_TYPE(SCRYPT_PARAMS, SCRYPT_PARAMS)
VARNEL_PKCS5_TYPE(PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO)
#undef VARNEL_PKCS5_TYPE

int PKCS5_pbe_set0_algor_ex(X509_ALGOR* algor, int alg, int iter, const unsigned char* salt, int saltlen,
                            struct varl_library_context_st* libctx);
int PKCS5_pbe_set0_algor_default(X509_ALGOR* algor, int alg, int iter, const unsigned char* salt, int saltlen);
/* Returns an algorithm identifier, where the set0 forms above fill one the caller passes in. */
X509_ALGOR* PKCS5_pbe_set_ex(int alg, int iter, const unsigned char* salt, int saltlen,
                             struct varl_library_context_st* libctx);
X509_ALGOR* PKCS5_pbe_set_default(int alg, int iter, const unsigned char* salt, int saltlen);
X509_ALGOR* PKCS5_pbkdf2_set_ex(int iter, const unsigned char* salt, int saltlen, int prf_nid, int keylen,
                                struct varl_library_context_st* libctx);
X509_ALGOR* PKCS5_pbkdf2_set_default(int iter, const unsigned char* salt, int saltlen, int prf_nid, int keylen);

/* The real type behind pval depends on ptype; the compiler cannot check that they agree, so the
   caller must. */
int PKCS8_PRIV_KEY_INFO_assign(PKCS8_PRIV_KEY_INFO* priv, ASN1_OBJECT* aobj, int version, int ptype, void* pval,
                               unsigned char* penc, int penclen);
/* The key is binary and may contain zero bytes, so its length has to be taken from ppklen. */
int PKCS8_PRIV_KEY_INFO_read(const ASN1_OBJECT** ppkalg, const unsigned char** pk, int* ppklen,
                             const X509_ALGOR** pa, const PKCS8_PRIV_KEY_INFO* p8);
const VARNEL_PTR_STACK* PKCS8_PRIV_KEY_INFO_attributes(const PKCS8_PRIV_KEY_INFO* p8);
int PKCS8_PRIV_KEY_INFO_add_attr_nid(PKCS8_PRIV_KEY_INFO* p8, int nid, int type, const unsigned char* bytes, int len);
int PKCS8_PRIV_KEY_INFO_add_attr_obj(PKCS8_PRIV_KEY_INFO* p8, const ASN1_OBJECT* obj, int type,
                                     const unsigned char* bytes, int len);
struct x509_attributes_st;
int PKCS8_PRIV_KEY_INFO_add_attr(PKCS8_PRIV_KEY_INFO* p8, struct x509_attributes_st* attr);

/* PBES2 algorithm identifiers; the IV and salt are drawn when NULL. A PRF
 * NID of -1 asks the cipher (hmacWithSHA256 when it has no answer). */
struct evp_cipher_st;
X509_ALGOR* PKCS5_pbe2_set_iv_ex(const struct evp_cipher_st* cipher, int iter, const unsigned char* salt,
                                 int saltlen, const unsigned char* aiv, int prf_nid,
                                 struct varl_library_context_st* libctx);
X509_ALGOR* PKCS5_pbe2_set_iv_default(const struct evp_cipher_st* cipher, int iter, const unsigned char* salt,
                                      int saltlen, const unsigned char* aiv, int prf_nid);
/* Has no parameter for the IV or PRF, so callers who must fix either need one of the longer forms. */
X509_ALGOR* PKCS5_pbe2_set_default(const struct evp_cipher_st* cipher, int iter, const unsigned char* salt,
                                   int saltlen);
/* N, r and p stand where the PBKDF2 forms take an iteration count and a PRF. */
X509_ALGOR* PKCS5_pbe2_set_scrypt(const struct evp_cipher_st* cipher, const unsigned char* salt, int saltlen,
                                  const unsigned char* aiv, uint64_t N, uint64_t r, uint64_t p);

/* Password-based encryption: the scheme table and the key derivations. */
struct evp_cipher_ctx_st;
struct evp_md_st;

/* The kind is part of the lookup key along with the NID, which keeps whole schemes, PRFs and key
   derivations apart in one table. */
#define EVP_PBE_TYPE_OUTER 0x0
#define EVP_PBE_TYPE_PRF 0x1
#define EVP_PBE_TYPE_KDF 0x2

/* A function type, not a pointer type: tables and lookups use EVP_PBE_KEYGEN*, while the
   generators below are declared directly with it. Changing it changes all of those declarations. */
typedef int EVP_PBE_KEYGEN(struct evp_cipher_ctx_st* ctx, const char* pass, int passlen, ASN1_TYPE* param,
                           const struct evp_cipher_st* cipher, const struct evp_md_st* md, int en_de);
typedef int EVP_PBE_KEYGEN_EX(struct evp_cipher_ctx_st* ctx, const char* pass, int passlen, ASN1_TYPE* param,
                              const struct evp_cipher_st* cipher, const struct evp_md_st* md, int en_de,
                              struct varl_library_context_st* libctx, const char* propq);

/* Takes no cipher or digest, though the generators need both; a table entry supplies them as NIDs. */
int EVP_PBE_CipherInit_ex(ASN1_OBJECT* pbe_obj, const char* pass, int passlen, ASN1_TYPE* param,
                          struct evp_cipher_ctx_st* ctx, int en_de, struct varl_library_context_st* libctx,
                          const char* propq);
int EVP_PBE_CipherInit_default(ASN1_OBJECT* pbe_obj, const char* pass, int passlen, ASN1_TYPE* param,
                               struct evp_cipher_ctx_st* ctx, int en_de);
int EVP_PBE_lookup_ex(int type, int pbe_nid, int* pcnid, int* pmnid, EVP_PBE_KEYGEN** pkeygen,
                      EVP_PBE_KEYGEN_EX** pkeygen_ex);
/* Cannot report an entry's EVP_PBE_KEYGEN_EX; use the _ex lookup when the library context matters. */
int EVP_PBE_lookup(int type, int pbe_nid, int* pcnid, int* pmnid, EVP_PBE_KEYGEN** pkeygen);
int EVP_PBE_alg_add_type(int pbe_type, int pbe_nid, int cipher_nid, int md_nid, EVP_PBE_KEYGEN* keygen);
/* Takes cipher and digest objects instead of NIDs, and has no argument for the kind of entry. */
int EVP_PBE_alg_register(int nid, const struct evp_cipher_st* cipher, const struct evp_md_st* md,
                         EVP_PBE_KEYGEN* keygen);
void EVP_PBE_clear_added(void);
int EVP_PBE_entry_at(int* ptype, int* ppbe_nid, size_t num);

EVP_PBE_KEYGEN PKCS5_PBE_keyivgen_default;
EVP_PBE_KEYGEN_EX PKCS5_PBE_keyivgen_ex;
EVP_PBE_KEYGEN PKCS5_v2_PBE_keyivgen_default;
EVP_PBE_KEYGEN_EX PKCS5_v2_PBE_keyivgen_ex;
/* A key derivation step within PBES2, yet it has the full generator signature so that it can be
   reached through the table too. */
EVP_PBE_KEYGEN PKCS5_v2_PBKDF2_keyivgen_default;
EVP_PBE_KEYGEN_EX PKCS5_v2_PBKDF2_keyivgen_ex;
EVP_PBE_KEYGEN PKCS5_v2_scrypt_keyivgen_default;
EVP_PBE_KEYGEN_EX PKCS5_v2_scrypt_keyivgen_ex;
EVP_PBE_KEYGEN PKCS12_PBE_keyivgen_default;
EVP_PBE_KEYGEN_EX PKCS12_PBE_keyivgen_ex;

/* out must have room for keylen bytes. Output is made in digest-sized blocks, each costing iter
   rounds: 48 bytes with SHA-256 take two 32-byte blocks, the second cut to 16, and so twice the
   work of 32 bytes. */
int PKCS5_PBKDF2_derive_ex(const char* pass, int passlen, const unsigned char* salt, int saltlen, int iter,
                           const struct evp_md_st* digest, int keylen, unsigned char* out,
                           struct varl_library_context_st* libctx, const char* propq);
int PKCS5_PBKDF2_derive(const char* pass, int passlen, const unsigned char* salt, int saltlen, int iter,
                        const struct evp_md_st* digest, int keylen, unsigned char* out);
int PKCS5_PBKDF2_derive_sha1(const char* pass, int passlen, const unsigned char* salt, int saltlen, int iter,
                             int keylen, unsigned char* out);
/* Working memory is about 128 * N * r bytes, which maxmem is there to bound: N = 16384 and r = 8
   need 16 MiB. N must be a power of two greater than 1. */
int EVP_PBE_scrypt_ex(const char* pass, size_t passlen, const unsigned char* salt, size_t saltlen, uint64_t N,
                      uint64_t r, uint64_t p, uint64_t maxmem, unsigned char* key, size_t keylen,
                      struct varl_library_context_st* libctx, const char* propq);
int EVP_PBE_scrypt_default(const char* pass, size_t passlen, const unsigned char* salt, size_t saltlen,
                           uint64_t N, uint64_t r, uint64_t p, uint64_t maxmem, unsigned char* key, size_t keylen);

/* Pass phrases and the MD-based key and IV of PEM encryption. */
int EVP_set_password_prompt(const char* prompt);
/* Neither prompt function takes a handle, so the prompt is shared state rather than one caller's
   setting. */
const char* EVP_password_prompt_of(void);
int EVP_read_password_min(char* buf, int minlen, int maxlen, const char* prompt, int verify);
int EVP_read_password(char* buf, int length, const char* prompt, int verify);
/* salt has no length argument; by EVP convention it is 8 bytes when given. Digests are chained
   until key and IV are filled: AES-256-CBC needs 32 + 16 = 48 bytes, which is three MD5 digests of
   16. */
int EVP_derive_key_and_iv(const struct evp_cipher_st* type, const struct evp_md_st* md, const unsigned char* salt,
                          const unsigned char* data, int datal, int count, unsigned char* key, unsigned char* iv);

#ifdef __cplusplus
}
#endif

#endif
