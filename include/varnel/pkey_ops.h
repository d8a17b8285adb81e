/* Key exchange (derivation), asymmetric encryption and key encapsulation
 * through a key-operation context; group names of generation contexts; raw
 * and encoded key bytes. Results: 1 success, 0 failure, -1 an operation
 * that was not started, -2 an operation the key type does not support. A
 * NULL output buffer asks for the length. */
#ifndef VARNEL_PKEY_OPS_H
#define VARNEL_PKEY_OPS_H

#include <stddef.h>

#include "varnel/evp.h"
#include "varnel/params.h"
#include "varnel/provider.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Runs key agreement, key encapsulation and public-key encryption on a key-operation context, and
   moves raw or encoded key bytes in and out of keys. An operation begins with its start call,
   takes options or a peer key next, and ends with the call that produces output, usually made once
   for the length and once for the data. The three method types are looked up by algorithm name and
   properties, and their references are counted. */
typedef struct evp_exchange_method_st EVP_EXCHANGE_METHOD;
typedef struct evp_kem_method_st EVP_KEM_METHOD;
typedef struct evp_pkcipher_method_st EVP_PKCIPHER_METHOD;
struct engine_st;
struct evp_cipher_st;

/* Key exchange. */
int EVP_PKEY_derive_start(EVP_PKEY_CTX* ctx);
int EVP_PKEY_derive_init_ex(EVP_PKEY_CTX* ctx, const VARL_PARAM* params);
int EVP_PKEY_derive_attach_peer(EVP_PKEY_CTX* ctx, EVP_PKEY* peer);
/* A nonzero validate_peer asks for the peer's public key to be checked before use, which matters
   when the key arrived from the other side of a connection. */
int EVP_PKEY_derive_set_peer_ex(EVP_PKEY_CTX* ctx, EVP_PKEY* peer, int validate_peer);
/* Call it after the peer is attached. With X25519 the call with a NULL key sets *keylen to 32; the
   caller then provides 32 bytes and calls again with *keylen holding the buffer size. */
int EVP_PKEY_derive(EVP_PKEY_CTX* ctx, unsigned char* key, size_t* keylen);

EVP_EXCHANGE_METHOD* EVP_EXCHANGE_METHOD_obtain(VARL_LIBRARY_CONTEXT* libctx, const char* algorithm,
                                                const char* properties);
void EVP_EXCHANGE_METHOD_release(EVP_EXCHANGE_METHOD* method);
/* A reference gained here is given back separately: after one obtain and one successful add_ref,
   the method needs two release calls. */
int EVP_EXCHANGE_METHOD_add_ref(EVP_EXCHANGE_METHOD* method);
VARL_PROVIDER* EVP_EXCHANGE_METHOD_provider_of(const EVP_EXCHANGE_METHOD* method);
int EVP_EXCHANGE_METHOD_has_name(const EVP_EXCHANGE_METHOD* method, const char* name);
const char* EVP_EXCHANGE_METHOD_name_of(const EVP_EXCHANGE_METHOD* method);
const char* EVP_EXCHANGE_METHOD_description_of(const EVP_EXCHANGE_METHOD* method);
void EVP_EXCHANGE_METHOD_each_provided(VARL_LIBRARY_CONTEXT* libctx, void (*fn)(EVP_EXCHANGE_METHOD* method, void* arg),
                                       void* arg);
/* A method can go by several names, so compare with has_name rather than with the single string
   from name_of. The callback returns nothing and so cannot stop the walk early. */
int EVP_EXCHANGE_METHOD_each_name(const EVP_EXCHANGE_METHOD* method, void (*fn)(const char* name, void* data),
                                  void* data);
const VARL_PARAM* EVP_EXCHANGE_METHOD_queryable_params(const EVP_EXCHANGE_METHOD* method);
const VARL_PARAM* EVP_EXCHANGE_METHOD_applicable_params(const EVP_EXCHANGE_METHOD* method);

/* Key encapsulation (provider keys only). */
int EVP_PKEY_encapsulate_start(EVP_PKEY_CTX* ctx, const VARL_PARAM* params);
int EVP_PKEY_decapsulate_start(EVP_PKEY_CTX* ctx, const VARL_PARAM* params);
/* Produces two outputs: out is the ciphertext to send to the key's owner, and secret is the shared
   value that stays with the caller and must not be sent. Both pairs have the same types, so the
   compiler does not notice if they are swapped. */
int EVP_PKEY_encapsulate(EVP_PKEY_CTX* ctx, unsigned char* out, size_t* outlen, unsigned char* secret,
                         size_t* secretlen);
/* Here the secret comes first and the ciphertext is the input, the other way round from
   EVP_PKEY_encapsulate. */
int EVP_PKEY_decapsulate(EVP_PKEY_CTX* ctx, unsigned char* secret, size_t* secretlen, const unsigned char* in,
                         size_t inlen);
int EVP_PKEY_CTX_set_kem_op(EVP_PKEY_CTX* ctx, const char* op);

EVP_KEM_METHOD* EVP_KEM_METHOD_obtain(VARL_LIBRARY_CONTEXT* libctx, const char* algorithm, const char* properties);
void EVP_KEM_METHOD_release(EVP_KEM_METHOD* method);
int EVP_KEM_METHOD_add_ref(EVP_KEM_METHOD* method);
VARL_PROVIDER* EVP_KEM_METHOD_provider_of(const EVP_KEM_METHOD* method);
int EVP_KEM_METHOD_has_name(const EVP_KEM_METHOD* method, const char* name);
const char* EVP_KEM_METHOD_name_of(const EVP_KEM_METHOD* method);
const char* EVP_KEM_METHOD_description_of(const EVP_KEM_METHOD* method);
void EVP_KEM_METHOD_each_provided(VARL_LIBRARY_CONTEXT* libctx, void (*fn)(EVP_KEM_METHOD* method, void* arg),
                                  void* arg);
int EVP_KEM_METHOD_each_name(const EVP_KEM_METHOD* method, void (*fn)(const char* name, void* data), void* data);
const VARL_PARAM* EVP_KEM_METHOD_queryable_params(const EVP_KEM_METHOD* method);
const VARL_PARAM* EVP_KEM_METHOD_applicable_params(const EVP_KEM_METHOD* method);

/* Asymmetric encryption. */
int EVP_PKEY_encrypt_start(EVP_PKEY_CTX* ctx);
int EVP_PKEY_encrypt_start_ex(EVP_PKEY_CTX* ctx, const VARL_PARAM* params);
int EVP_PKEY_decrypt_start(EVP_PKEY_CTX* ctx);
int EVP_PKEY_decrypt_start_ex(EVP_PKEY_CTX* ctx, const VARL_PARAM* params);
int EVP_PKEY_encrypt(EVP_PKEY_CTX* ctx, unsigned char* out, size_t* outlen, const unsigned char* in, size_t inlen);
/* The length given for a NULL out can be an upper bound. A 2048-bit RSA key may report 256 bytes
   although the padded message inside is shorter, so take the plaintext length from *outlen after
   the real call. */
int EVP_PKEY_decrypt(EVP_PKEY_CTX* ctx, unsigned char* out, size_t* outlen, const unsigned char* in, size_t inlen);

EVP_PKCIPHER_METHOD* EVP_PKCIPHER_METHOD_obtain(VARL_LIBRARY_CONTEXT* libctx, const char* algorithm,
                                                const char* properties);
void EVP_PKCIPHER_METHOD_release(EVP_PKCIPHER_METHOD* method);
int EVP_PKCIPHER_METHOD_add_ref(EVP_PKCIPHER_METHOD* method);
VARL_PROVIDER* EVP_PKCIPHER_METHOD_provider_of(const EVP_PKCIPHER_METHOD* method);
int EVP_PKCIPHER_METHOD_has_name(const EVP_PKCIPHER_METHOD* method, const char* name);
const char* EVP_PKCIPHER_METHOD_name_of(const EVP_PKCIPHER_METHOD* method);
const char* EVP_PKCIPHER_METHOD_description_of(const EVP_PKCIPHER_METHOD* method);
void EVP_PKCIPHER_METHOD_each_provided(VARL_LIBRARY_CONTEXT* libctx,
                                       void (*fn)(EVP_PKCIPHER_METHOD* method, void* arg), void* arg);
int EVP_PKCIPHER_METHOD_each_name(const EVP_PKCIPHER_METHOD* method, void (*fn)(const char* name, void* data),
                                  void* data);
const VARL_PARAM* EVP_PKCIPHER_METHOD_queryable_params(const EVP_PKCIPHER_METHOD* method);
const VARL_PARAM* EVP_PKCIPHER_METHOD_applicable_params(const EVP_PKCIPHER_METHOD* method);

/* Group names of parameter- and key-generation contexts. */
int EVP_PKEY_CTX_set_group_name(EVP_PKEY_CTX* ctx, const char* name);
/* namelen is passed by value, so a needed size cannot come back through it; the buffer has to be
   large enough beforehand. */
int EVP_PKEY_CTX_get_group_name(EVP_PKEY_CTX* ctx, char* name, size_t namelen);

/* Encoded public keys (an EC point, an X25519 value, a DH public value). */
int EVP_PKEY_set_encoded_pubkey(EVP_PKEY* pkey, const unsigned char* pub, size_t publen);
/* The result is an unsigned length, so failure shows as 0 and the negative codes cannot occur. An
   uncompressed P-256 point takes 65 bytes, one format byte and two 32-byte coordinates, while an
   X25519 value takes 32. */
size_t EVP_PKEY_get_encoded_pubkey(EVP_PKEY* pkey, unsigned char** ppub);

/* Raw key bytes (X25519, X448, Ed25519, Ed448, MAC keys). */
int EVP_PKEY_get_raw_private_key(const EVP_PKEY* pkey, unsigned char* priv, size_t* len);
/* Lengths differ by type, so ask first: Ed25519 and X25519 public keys have 32 bytes, X448 has 56
   and Ed448 has 57. */
int EVP_PKEY_get_raw_public_key(const EVP_PKEY* pkey, unsigned char* pub, size_t* len);
EVP_PKEY* EVP_PKEY_make_raw_private_key(int type, struct engine_st* e, const unsigned char* priv, size_t len);
EVP_PKEY* EVP_PKEY_make_raw_public_key(int type, struct engine_st* e, const unsigned char* pub, size_t len);
/* Names the key type as text, so it can reach types that have no numeric id, which the int-based
   call above needs. */
EVP_PKEY* EVP_PKEY_make_raw_private_key_ex(VARL_LIBRARY_CONTEXT* libctx, const char* keytype, const char* propq,
                                           const unsigned char* priv, size_t len);
EVP_PKEY* EVP_PKEY_make_raw_public_key_ex(VARL_LIBRARY_CONTEXT* libctx, const char* keytype, const char* propq,
                                          const unsigned char* pub, size_t len);

#ifdef __cplusplus
}
#endif

#endif
