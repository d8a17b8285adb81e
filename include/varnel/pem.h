/* PEM armour (RFC 7468, RFC 1421 encryption), typed PEM readers and writers,
 * and Microsoft key blobs and PVK files. */
#ifndef VARNEL_PEM_H
#define VARNEL_PEM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the PEM layer in steps that build on each other, nearly all of them working over a
   bio_st. Block functions split armoured text into a name, a header and binary data; the header
   then yields cipher information with which the data is decrypted; typed readers turn the
   resulting DER into an object. Writers run the opposite way, from object to DER to text. Key
   blobs and PVK files are separate binary formats with their own functions. Library types are
   declared here by name alone, so the header can be included without their definitions. */
struct bio_st;
struct evp_cipher_st;
struct evp_pkey_st;
struct evp_md_st;
struct evp_md_ctx_st;
struct x509_st;
struct X509_pubkey_st;
struct X509_sig_st;
struct pkcs8_priv_key_info_st;
struct Netscape_certificate_sequence;
struct X509_info_st;
struct varnel_ptr_stack_st;
struct varl_library_context_st;
struct evp_cipher_info_st;

/* Reasons of the PEM library (9). */
#define PEM_R_BAD_BASE64_DECODE 100
/* The reason codes run without a gap from 100 to 132, so a new one must take a number outside that
   range to stay distinct. */
#define PEM_R_BAD_DECRYPT 101
#define PEM_R_BAD_END_LINE 102
#define PEM_R_BAD_IV_CHARS 103
#define PEM_R_BAD_PASSWORD_READ 104
#define PEM_R_NOT_DEK_INFO 105
#define PEM_R_NOT_ENCRYPTED 106
#define PEM_R_NOT_PROC_TYPE 107
#define PEM_R_NO_START_LINE 108
#define PEM_R_PROBLEMS_GETTING_PASSWORD 109
#define PEM_R_UNSUPPORTED_PUBLIC_KEY_TYPE 110
#define PEM_R_READ_KEY 111
#define PEM_R_SHORT_HEADER 112
#define PEM_R_UNSUPPORTED_CIPHER 113
#define PEM_R_UNSUPPORTED_ENCRYPTION 114
#define PEM_R_ERROR_CONVERTING_PRIVATE_KEY 115
#define PEM_R_BAD_MAGIC_NUMBER 116
#define PEM_R_BAD_VERSION_NUMBER 117
#define PEM_R_BIO_WRITE_FAILURE 118
#define PEM_R_EXPECTING_PRIVATE_KEY_BLOB 119
#define PEM_R_EXPECTING_PUBLIC_KEY_BLOB 120
#define PEM_R_INCONSISTENT_HEADER 121
#define PEM_R_KEYBLOB_HEADER_PARSE_ERROR 122
#define PEM_R_KEYBLOB_TOO_SHORT 123
#define PEM_R_PVK_DATA_TOO_SHORT 124
#define PEM_R_PVK_TOO_SHORT 125
#define PEM_R_UNSUPPORTED_KEY_COMPONENTS 126
#define PEM_R_CIPHER_IS_NULL 127
#define PEM_R_HEADER_TOO_LONG 128
#define PEM_R_MISSING_DEK_IV 129
#define PEM_R_UNEXPECTED_DEK_IV 130
#define PEM_R_EXPECTING_DSS_KEY_BLOB 131
#define PEM_R_EXPECTING_RSA_KEY_BLOB 132

/* Read flags. */
#define PEM_READ_SECURE_MEMORY 1u
/* Each read flag is a single bit, so they combine with OR: PEM_READ_SECURE_MEMORY |
   PEM_READ_BASE64_ONLY is 1 | 4 = 5. */
#define PEM_READ_TRIM_WHITESPACE 2u
#define PEM_READ_BASE64_ONLY 4u

/* Proc-Type kinds. */
#define PEM_TYPE_ENCRYPTED 10
/* Unlike the read flags, these kinds are plain numbers and must not be combined: 10 | 20 is 30,
   which is PEM_TYPE_MIC_CLEAR. */
#define PEM_TYPE_MIC_ONLY 20
#define PEM_TYPE_MIC_CLEAR 30

/* Pass-phrase callback: fills buf (no NUL needed) and returns the length,
 * or a negative value; rwflag is 1 when the pass phrase protects new output. */
typedef int PEM_PASSPHRASE_CB(char* buf, int size, int rwflag, void* userdata);
/* Has the shape of an i2d function. By that convention a NULL out just measures the encoding, and
   a call with a buffer moves *out past the bytes written, so the caller keeps its own copy of the
   start. */
typedef int PEM_der_writer(const void* object, unsigned char** out);
/* Has the shape of a d2i function: *in moves past the bytes consumed and length bounds the read. A
   decoder declared with a concrete object type is a different function type, so a small wrapper
   taking void pointers is the portable way to pass one here. */
typedef void* PEM_der_reader(void** object, const unsigned char** in, long length);

/* Blocks. */
int PEM_read_bio_ex(struct bio_st* bio, char** name, char** header, unsigned char** data, long* len,
                    unsigned int flags);
/* Same outputs as PEM_read_bio_ex but no flags argument, so a caller that needs a read flag must
   use the other function. */
int PEM_read_bio_block(struct bio_st* bio, char** name, char** header, unsigned char** data, long* len);
/* Takes the wanted name and the pass-phrase callback together, so finding a block and decrypting
   it are one call, with no need to chain PEM_get_EVP_CIPHER_INFO and PEM_do_header by hand. */
int PEM_read_bio_matching(unsigned char** data, long* len, char** name, const char* wanted, struct bio_st* bio,
                          PEM_PASSPHRASE_CB* cb, void* u);
int PEM_read_bio_matching_secure(unsigned char** data, long* len, char** name, const char* wanted,
                                 struct bio_st* bio, PEM_PASSPHRASE_CB* cb, void* u);
/* The data is binary and grows when written as base64: 100 bytes make 34 groups of three, the last
   one padded, and so 136 characters before line breaks and the boundary lines. */
int PEM_write_bio(struct bio_st* bio, const char* name, const char* header, const unsigned char* data, long len);

/* Encryption. */
int PEM_def_callback(char* buf, int size, int rwflag, void* userdata);
/* Comes between reading a block and PEM_do_header: it turns the header text into the cipher
   information that PEM_do_header takes. */
int PEM_get_EVP_CIPHER_INFO(const char* header, struct evp_cipher_info_st* cipher);
/* Both data and len are modifiable because decryption works on the caller's buffer and padding
   shortens the result. With 16-byte blocks, 32 bytes of padded ciphertext hold 16 to 31 bytes of
   plaintext, so use the updated length afterwards. */
int PEM_do_header(struct evp_cipher_info_st* cipher, unsigned char* data, long* len, PEM_PASSPHRASE_CB* cb,
                  void* u);
/* The object is an untyped pointer, so the compiler cannot check that x is of the type i2d
   encodes; a mismatched pair compiles and then misreads memory. A pass phrase can be given
   directly in kstr and klen, or obtained through cb with u. */
int PEM_ASN1_write_bio(PEM_der_writer* i2d, const char* name, struct bio_st* bio, const void* x,
                       const struct evp_cipher_st* enc, const unsigned char* kstr, int klen, PEM_PASSPHRASE_CB* cb,
                       void* u);
/* No size is passed for buf, so the caller must provide room for the whole line and its
   terminating NUL. */
void PEM_add_proc_type_line(char* buf, int type);
/* Here len counts the bytes at str, not the room in buf. Written as hex each byte takes two
   characters, so a 16-byte IV needs 32 besides the cipher name and the fixed text. */
void PEM_add_dek_info_line(char* buf, const char* type, int len, const unsigned char* str);

/* Typed readers and writers. */
void* PEM_ASN1_read_bio(PEM_der_reader* d2i, const char* name, struct bio_st* bio, void** x, PEM_PASSPHRASE_CB* cb,
                        void* u);
/* In this and the similar readers below, x plays the part of the object argument of
   PEM_der_reader, while cb and u serve blocks that are encrypted. */
struct x509_st* PEM_read_bio_cert(struct bio_st* bio, struct x509_st** x, PEM_PASSPHRASE_CB* cb, void* u);
int PEM_write_bio_cert(struct bio_st* bio, const struct x509_st* x);
struct x509_st* PEM_read_bio_trusted_cert(struct bio_st* bio, struct x509_st** x, PEM_PASSPHRASE_CB* cb, void* u);
int PEM_write_bio_trusted_cert(struct bio_st* bio, const struct x509_st* x);
struct X509_crl_st;
struct X509_crl_st* PEM_read_bio_crl(struct bio_st* bio, struct X509_crl_st** x, PEM_PASSPHRASE_CB* cb, void* u);
int PEM_write_bio_crl(struct bio_st* bio, const struct X509_crl_st* x);
struct X509_req_st;
struct X509_req_st* PEM_read_bio_cert_request(struct bio_st* bio, struct X509_req_st** x, PEM_PASSPHRASE_CB* cb,
                                              void* u);
int PEM_write_bio_cert_request(struct bio_st* bio, const struct X509_req_st* x);
/* Takes the same request type as PEM_write_bio_cert_request; there is one request reader for both
   writers. */
int PEM_write_bio_cert_request_new(struct bio_st* bio, const struct X509_req_st* x);
struct X509_pubkey_st* PEM_read_bio_spki_record(struct bio_st* bio, struct X509_pubkey_st** x,
                                                PEM_PASSPHRASE_CB* cb, void* u);
int PEM_write_bio_spki_record(struct bio_st* bio, const struct X509_pubkey_st* x);
struct Netscape_certificate_sequence* PEM_read_bio_cert_sequence(struct bio_st* bio,
                                                                 struct Netscape_certificate_sequence** x,
                                                                 PEM_PASSPHRASE_CB* cb, void* u);
int PEM_write_bio_cert_sequence(struct bio_st* bio, const struct Netscape_certificate_sequence* x);
/* The result is still the sealed structure, not a usable key: opening it is a separate step that
   gives a pkcs8_priv_key_info_st. */
struct X509_sig_st* PEM_read_bio_pkcs8_sealed(struct bio_st* bio, struct X509_sig_st** x, PEM_PASSPHRASE_CB* cb,
                                              void* u);
/* There is no cipher or pass phrase here because the structure passed in has to be encrypted
   already. */
int PEM_write_bio_pkcs8_sealed(struct bio_st* bio, const struct X509_sig_st* x);
struct pkcs8_priv_key_info_st* PEM_read_bio_pkcs8_plain(struct bio_st* bio, struct pkcs8_priv_key_info_st** x,
                                                        PEM_PASSPHRASE_CB* cb, void* u);
/* Without a cipher or pass-phrase argument the private key goes out unencrypted; use
   PEM_key_to_pkcs8_pem to write it encrypted. */
int PEM_write_bio_pkcs8_plain(struct bio_st* bio, const struct pkcs8_priv_key_info_st* x);

/* EC keys (SEC 1 ECPrivateKey, optionally encrypted) and groups. */
struct ec_key_st;
struct ec_group_st;
int PEM_write_bio_ec_key(struct bio_st* bio, const struct ec_key_st* x, const struct evp_cipher_st* enc,
                         const unsigned char* kstr, int klen, PEM_PASSPHRASE_CB* cb, void* u);
int PEM_write_bio_ec_group(struct bio_st* bio, const struct ec_group_st* x);
struct ec_group_st* PEM_read_bio_ec_group(struct bio_st* bio, struct ec_group_st** x, PEM_PASSPHRASE_CB* cb,
                                          void* u);
struct ec_key_st* PEM_read_bio_ec_key(struct bio_st* bio, struct ec_key_st** x, PEM_PASSPHRASE_CB* cb, void* u);
/* Returns the same type as PEM_read_bio_ec_key, but a SubjectPublicKeyInfo carries the public half
   alone, so code given the result must not expect a private key in it. */
struct ec_key_st* PEM_read_bio_ec_spki(struct bio_st* bio, struct ec_key_st** x, PEM_PASSPHRASE_CB* cb, void* u);
int PEM_write_bio_ec_spki(struct bio_st* bio, const struct ec_key_st* x);
struct rsa_st;
struct dsa_st;
struct dh_st;
int PEM_write_bio_rsa_key(struct bio_st* bio, const struct rsa_st* x, const struct evp_cipher_st* enc,
                          const unsigned char* kstr, int klen, PEM_PASSPHRASE_CB* cb, void* u);
struct rsa_st* PEM_read_bio_rsa_key(struct bio_st* bio, struct rsa_st** x, PEM_PASSPHRASE_CB* cb, void* u);
/* The raw form and the SubjectPublicKeyInfo form are different encodings of the same key, the
   latter adding an algorithm identifier, so match the reader to the way the key was written. */
struct rsa_st* PEM_read_bio_rsa_public_raw(struct bio_st* bio, struct rsa_st** x, PEM_PASSPHRASE_CB* cb, void* u);
int PEM_write_bio_rsa_public_raw(struct bio_st* bio, const struct rsa_st* x);
struct rsa_st* PEM_read_bio_rsa_spki(struct bio_st* bio, struct rsa_st** x, PEM_PASSPHRASE_CB* cb, void* u);
int PEM_write_bio_rsa_spki(struct bio_st* bio, const struct rsa_st* x);
int PEM_write_bio_dsa_key(struct bio_st* bio, const struct dsa_st* x, const struct evp_cipher_st* enc,
                          const unsigned char* kstr, int klen, PEM_PASSPHRASE_CB* cb, void* u);
struct dsa_st* PEM_read_bio_dsa_key(struct bio_st* bio, struct dsa_st** x, PEM_PASSPHRASE_CB* cb, void* u);
struct dsa_st* PEM_read_bio_dsa_spki(struct bio_st* bio, struct dsa_st** x, PEM_PASSPHRASE_CB* cb, void* u);
int PEM_write_bio_dsa_spki(struct bio_st* bio, const struct dsa_st* x);
/* The result is a full dsa_st although parameters alone were read, so it has to be given a key
   before it can sign. */
struct dsa_st* PEM_read_bio_dsa_params(struct bio_st* bio, struct dsa_st** x, PEM_PASSPHRASE_CB* cb, void* u);
int PEM_write_bio_dsa_params(struct bio_st* bio, const struct dsa_st* x);
int PEM_write_bio_dh_params(struct bio_st* bio, const struct dh_st* x);
/* Takes the same dh_st as PEM_write_bio_dh_params, so the caller picks the output form by choosing
   the function. */
int PEM_write_bio_dhx_params(struct bio_st* bio, const struct dh_st* x);
struct dh_st* PEM_read_bio_DHparams(struct bio_st* bio, struct dh_st** x, PEM_PASSPHRASE_CB* cb, void* u);

/* Keys of any type. */
struct evp_pkey_st* PEM_read_bio_private_key(struct bio_st* bio, struct evp_pkey_st** x, PEM_PASSPHRASE_CB* cb,
                                             void* u);
/* The _ex forms add a library context and a property query at the end; the arguments before them
   are those of the plain form. */
struct evp_pkey_st* PEM_read_bio_private_key_ex(struct bio_st* bio, struct evp_pkey_st** x, PEM_PASSPHRASE_CB* cb,
                                                void* u, struct varl_library_context_st* libctx, const char* propq);
struct evp_pkey_st* PEM_read_bio_public_key(struct bio_st* bio, struct evp_pkey_st** x, PEM_PASSPHRASE_CB* cb,
                                            void* u);
struct evp_pkey_st* PEM_read_bio_public_key_ex(struct bio_st* bio, struct evp_pkey_st** x, PEM_PASSPHRASE_CB* cb,
                                               void* u, struct varl_library_context_st* libctx, const char* propq);
/* Key parameters are not secret, so unlike the key readers this one has no pass-phrase callback. */
struct evp_pkey_st* PEM_read_bio_key_params(struct bio_st* bio, struct evp_pkey_st** x);
struct evp_pkey_st* PEM_read_bio_key_params_ex(struct bio_st* bio, struct evp_pkey_st** x,
                                               struct varl_library_context_st* libctx, const char* propq);
int PEM_write_bio_private_key(struct bio_st* bio, const struct evp_pkey_st* x, const struct evp_cipher_st* enc,
                              const unsigned char* kstr, int klen, PEM_PASSPHRASE_CB* cb, void* u);
int PEM_write_bio_private_key_ex(struct bio_st* bio, const struct evp_pkey_st* x, const struct evp_cipher_st* enc,
                                 const unsigned char* kstr, int klen, PEM_PASSPHRASE_CB* cb, void* u,
                                 struct varl_library_context_st* libctx, const char* propq);
int PEM_write_bio_PrivateKey_traditional(struct bio_st* bio, const struct evp_pkey_st* x,
                                         const struct evp_cipher_st* enc, const unsigned char* kstr, int klen,
                                         PEM_PASSPHRASE_CB* cb, void* u);
int PEM_write_bio_public_key(struct bio_st* bio, const struct evp_pkey_st* x);
int PEM_write_bio_public_key_ex(struct bio_st* bio, const struct evp_pkey_st* x, struct varl_library_context_st* libctx,
                                const char* propq);
int PEM_write_bio_key_params(struct bio_st* bio, const struct evp_pkey_st* x);
/* The pass phrase is a const char* here but a const unsigned char* in PEM_write_bio_private_key,
   so moving a call from one to the other needs a cast. */
int PEM_key_to_pkcs8_pem(struct bio_st* bio, const struct evp_pkey_st* x, const struct evp_cipher_st* enc,
                         const char* kstr, int klen, PEM_PASSPHRASE_CB* cb, void* u);
/* The encryption is named by a numeric identifier in place of the cipher object that
   PEM_key_to_pkcs8_der takes. */
int PEM_key_to_pkcs8_der_nid(struct bio_st* bio, const struct evp_pkey_st* x, int nid, const char* kstr, int klen,
                             PEM_PASSPHRASE_CB* cb, void* u);
int PEM_key_to_pkcs8_pem_nid(struct bio_st* bio, const struct evp_pkey_st* x, int nid, const char* kstr, int klen,
                             PEM_PASSPHRASE_CB* cb, void* u);
/* Reads DER, which is binary and has no armour, so the BIO must deliver the bytes without any text
   translation. */
struct evp_pkey_st* d2i_PKCS8PrivateKey_bio(struct bio_st* bio, struct evp_pkey_st** x, PEM_PASSPHRASE_CB* cb,
                                            void* u);
/* Signing is a sequence on one context: start it with the digest, feed the data in order in as
   many pieces as needed, then finish with the key. */
int PEM_sign_start(struct evp_md_ctx_st* ctx, struct evp_md_st* type);
/* The length is an unsigned int, so input larger than that type can hold must be fed in several
   calls. */
int PEM_sign_feed(struct evp_md_ctx_st* ctx, const unsigned char* data, unsigned int len);
/* siglen reports the length but no capacity is passed in, so sigret must be large enough for the
   signature of the given key beforehand. */
int PEM_SignFinal(struct evp_md_ctx_st* ctx, unsigned char* sigret, unsigned int* siglen, struct evp_pkey_st* pkey);
int PEM_key_to_pkcs8_der(struct bio_st* bio, const struct evp_pkey_st* x, const struct evp_cipher_st* enc,
                         const char* kstr, int klen, PEM_PASSPHRASE_CB* cb, void* u);

/* Bundles of certificates, CRLs and keys. */
struct varnel_ptr_stack_st* PEM_X509_INFO_read_bio_ex(struct bio_st* bio, struct varnel_ptr_stack_st* sk,
                                                      PEM_PASSPHRASE_CB* cb, void* u,
                                                      struct varl_library_context_st* libctx, const char* propq);
/* The stack type does not record what it holds, so callers must themselves treat the elements as
   X509_info_st pointers. */
struct varnel_ptr_stack_st* PEM_X509_INFO_read_bio_plain(struct bio_st* bio, struct varnel_ptr_stack_st* sk,
                                                         PEM_PASSPHRASE_CB* cb, void* u);
/* Writes one X509_info_st, not a stack, so writing out what the readers return takes a loop over
   the elements. */
int PEM_X509_INFO_write_bio(struct bio_st* bio, const struct X509_info_st* xi, const struct evp_cipher_st* enc,
                            const unsigned char* kstr, int klen, PEM_PASSPHRASE_CB* cb, void* u);

/* Microsoft key blobs and PVK files (RSA and DSA keys). PVK encryption
 * levels: 0 none, 1 RC4 with 40 bits of key, 2 RC4 with 128 bits. */
struct evp_pkey_st* MSBLOB_read_public_mem(const unsigned char* in, long length);
struct evp_pkey_st* MSBLOB_read_private_mem(const unsigned char* in, long length);
/* Reading from a BIO needs no length argument, unlike the memory readers, where the caller states
   how many bytes are available. */
struct evp_pkey_st* MSBLOB_read_public_bio(struct bio_st* bio);
struct evp_pkey_st* MSBLOB_read_private_bio(struct bio_st* bio);
int MSBLOB_write_public_bio(struct bio_st* bio, const struct evp_pkey_st* pk);
/* Takes neither a pass phrase nor an encryption level, so the private key is written in the clear;
   PVK_write_bio is the choice when it must be encrypted. */
int MSBLOB_write_private_bio(struct bio_st* bio, const struct evp_pkey_st* pk);
/* There is no enclevel argument as there is for writing, since the encryption level is a property
   of the file being read. */
struct evp_pkey_st* PVK_read_bio_ex(struct bio_st* bio, PEM_PASSPHRASE_CB* cb, void* u,
                                    struct varl_library_context_st* libctx, const char* propq);
struct evp_pkey_st* PVK_read_bio(struct bio_st* bio, PEM_PASSPHRASE_CB* cb, void* u);
/* A PVK file that must hold a private RSA (resp. DSA) key: that key, or NULL. */
struct rsa_st* PVK_read_rsa_bio_ex(struct bio_st* bio, PEM_PASSPHRASE_CB* cb, void* u,
                                   struct varl_library_context_st* libctx, const char* propq);
struct dsa_st* PVK_read_dsa_bio_ex(struct bio_st* bio, PEM_PASSPHRASE_CB* cb, void* u,
                                   struct varl_library_context_st* libctx, const char* propq);
/* With enclevel 0 the key is stored unencrypted. Level 1 leaves just 5 bytes of effective key,
   against 16 bytes at level 2. */
int i2b_PVK_bio_ex(struct bio_st* bio, const struct evp_pkey_st* pk, int enclevel, PEM_PASSPHRASE_CB* cb, void* u,
                   struct varl_library_context_st* libctx, const char* propq);
int PVK_write_bio(struct bio_st* bio, const struct evp_pkey_st* pk, int enclevel, PEM_PASSPHRASE_CB* cb, void* u);

#ifdef __cplusplus
}
#endif

#endif
