/* Modes of operation over any 16-byte block cipher, given as a block
 * function and an opaque key pointer. Stream-like modes carry their position
 * between calls in the caller's iv (or counter), ecount and num. */
#ifndef VARNEL_MODES_H
#define VARNEL_MODES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One 16-byte block; in and out may be the same buffer. */
typedef void (*BLOCK128_FN)(const unsigned char in[16], unsigned char out[16], const void* key);
/* CBC over the whole blocks of len; iv ends as the last ciphertext block. */
typedef void (*CBC128_STREAM_FN)(const unsigned char* in, unsigned char* out, size_t len, const void* key,
                                 unsigned char iv[16], int enc);
/* Block i of in XOR E(counter + i), counting in the last 32 bits only; the
 * counter is not written. */
typedef void (*CTR128_STREAM_FN)(const unsigned char* in, unsigned char* out, size_t blocks, const void* key,
                                 const unsigned char counter[16]);
/* Counter-mode blocks and the CBC-MAC over their plaintext. */
typedef void (*CCM128_STREAM_FN)(const unsigned char* in, unsigned char* out, size_t blocks, const void* key,
                                 const unsigned char counter[16], unsigned char mac[16]);
/* A whole XTS data unit: 0, or -1 when len is below 16. */
typedef int (*XTS128_STREAM_FN)(const unsigned char* in, unsigned char* out, size_t len, const void* data_key,
                                const void* tweak_key, unsigned char iv[16]);

/* One 128-bit GHASH table entry, as its two 64-bit halves. */
typedef struct GCM128_U128 {
    uint64_t hi;
    uint64_t lo;
} GCM128_U128;

typedef void (*GHASH_MULTIPLY_FN)(unsigned char accumulator[16], const GCM128_U128 table[16]);
typedef void (*GHASH_BLOCKS_FN)(unsigned char accumulator[16], const GCM128_U128 table[16],
                                const unsigned char* in, size_t len);

/* One GCM key and one message in progress. */
typedef struct GCM128_STATE {
    unsigned char counter_block[16];
    unsigned char keystream_block[16];
    unsigned char tag_mask[16];
    uint64_t aad_length;
    uint64_t message_length;
    unsigned char hash_accumulator[16];
    GCM128_U128 hash_key;
    GCM128_U128 hash_table[16];
    GHASH_MULTIPLY_FN gmult;
    GHASH_BLOCKS_FN ghash;
    uint32_t message_residue;
    uint32_t aad_residue;
    BLOCK128_FN block;
    const void* key;
    unsigned char pending_hash_input[48];
} GCM128_STATE;

void CRYPTO_cbc128_chain_encrypt(const unsigned char* in, unsigned char* out, size_t len, const void* key,
                                 unsigned char iv[16], BLOCK128_FN block);
void CRYPTO_cbc128_chain_decrypt(const unsigned char* in, unsigned char* out, size_t len, const void* key,
                                 unsigned char iv[16], BLOCK128_FN block);

void CRYPTO_cfb128_feedback_crypt(const unsigned char* in, unsigned char* out, size_t len, const void* key,
                                  unsigned char iv[16], int* num, int enc, BLOCK128_FN block);
void CRYPTO_cfb128_bitwise_crypt(const unsigned char* in, unsigned char* out, size_t bits, const void* key,
                                 unsigned char iv[16], int* num, int enc, BLOCK128_FN block);
void CRYPTO_cfb128_bytewise_crypt(const unsigned char* in, unsigned char* out, size_t len, const void* key,
                                  unsigned char iv[16], int* num, int enc, BLOCK128_FN block);

void CRYPTO_ofb128_keystream_crypt(const unsigned char* in, unsigned char* out, size_t len, const void* key,
                                   unsigned char iv[16], int* num, BLOCK128_FN block);

void CRYPTO_ctr128_keystream_crypt(const unsigned char* in, unsigned char* out, size_t len, const void* key,
                                   unsigned char counter[16], unsigned char ecount[16], int* num,
                                   BLOCK128_FN block);
void CRYPTO_ctr128_crypt_ctr32(const unsigned char* in, unsigned char* out, size_t len, const void* key,
                               unsigned char counter[16], unsigned char ecount[16], int* num,
                               CTR128_STREAM_FN stream);

/* CBC ciphertext stealing: the swap form (CS3) and the NIST form (CS1).
 * Each returns len, or 0 when len is too short. */
size_t CRYPTO_cts128_swap_encrypt_block(const unsigned char* in, unsigned char* out, size_t len, const void* key,
                                        unsigned char iv[16], BLOCK128_FN block);
size_t CRYPTO_cts128_swap_decrypt_block(const unsigned char* in, unsigned char* out, size_t len, const void* key,
                                        unsigned char iv[16], BLOCK128_FN block);
size_t CRYPTO_cts128_swap_encrypt_cbc(const unsigned char* in, unsigned char* out, size_t len, const void* key,
                                      unsigned char iv[16], CBC128_STREAM_FN cbc);
size_t CRYPTO_cts128_swap_decrypt_cbc(const unsigned char* in, unsigned char* out, size_t len, const void* key,
                                      unsigned char iv[16], CBC128_STREAM_FN cbc);
size_t CRYPTO_cts128_nist_encrypt_block(const unsigned char* in, unsigned char* out, size_t len, const void* key,
                                        unsigned char iv[16], BLOCK128_FN block);
size_t CRYPTO_cts128_nist_decrypt_block(const unsigned char* in, unsigned char* out, size_t len, const void* key,
                                        unsigned char iv[16], BLOCK128_FN block);
size_t CRYPTO_cts128_nist_encrypt_cbc(const unsigned char* in, unsigned char* out, size_t len, const void* key,
                                      unsigned char iv[16], CBC128_STREAM_FN cbc);
size_t CRYPTO_cts128_nist_decrypt_cbc(const unsigned char* in, unsigned char* out, size_t len, const void* key,
                                      unsigned char iv[16], CBC128_STREAM_FN cbc);

/* GCM: set up once per key; then per message set_nonce, absorb_aad, seal or
 * open (one kind), complete or read_tag. */
GCM128_STATE* CRYPTO_gcm128_create(const void* key, BLOCK128_FN block);
void CRYPTO_gcm128_setup(GCM128_STATE* state, const void* key, BLOCK128_FN block);
void CRYPTO_gcm128_set_nonce(GCM128_STATE* state, const unsigned char* iv, size_t len);
int CRYPTO_gcm128_absorb_aad(GCM128_STATE* state, const unsigned char* aad, size_t len);
int CRYPTO_gcm128_seal(GCM128_STATE* state, const unsigned char* in, unsigned char* out, size_t len);
int CRYPTO_gcm128_open(GCM128_STATE* state, const unsigned char* in, unsigned char* out, size_t len);
int CRYPTO_gcm128_seal_ctr32(GCM128_STATE* state, const unsigned char* in, unsigned char* out, size_t len,
                             CTR128_STREAM_FN stream);
int CRYPTO_gcm128_open_ctr32(GCM128_STATE* state, const unsigned char* in, unsigned char* out, size_t len,
                             CTR128_STREAM_FN stream);
int CRYPTO_gcm128_complete(GCM128_STATE* state, const unsigned char* tag, size_t len);
void CRYPTO_gcm128_read_tag(GCM128_STATE* state, unsigned char* tag, size_t len);
void CRYPTO_gcm128_destroy(GCM128_STATE* state);

#ifdef __cplusplus
}
#endif

#endif
