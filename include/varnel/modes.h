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

/* XTS over two block functions: data_block encrypts (or, for decryption,
 * decrypts) with data_key; tweak_block always encrypts with tweak_key. */
typedef struct XTS128_STATE {
    const void* data_key;
    const void* tweak_key;
    BLOCK128_FN data_block;
    BLOCK128_FN tweak_block;
} XTS128_STATE;

/* CCM: one message is one AAD call and one payload call. nonce_block:
 * the flags byte, the nonce, then the length and later the counter. */
typedef struct CCM128_STATE {
    unsigned char nonce_block[16];
    unsigned char mac_block[16];
    uint64_t blocks_used;
    BLOCK128_FN block;
    const void* key;
} CCM128_STATE;

/* A run of whole OCB blocks numbered from start_block (counted from 1),
 * exactly as the per-block loop does them; updates offset and checksum. */
typedef void (*OCB128_STREAM_FN)(const unsigned char* in, unsigned char* out, size_t blocks, const void* key,
                                 uint32_t start_block, unsigned char offset[16], const unsigned char (*l)[16],
                                 unsigned char checksum[16]);

/* OCB (RFC 7253). The state owns only the table of L values. */
typedef struct OCB128_STATE {
    BLOCK128_FN encrypt;
    BLOCK128_FN decrypt;
    const void* keyenc;
    const void* keydec;
    OCB128_STREAM_FN stream;
    uint32_t l_index;
    uint32_t max_l_index;
    unsigned char l_star[16];
    unsigned char l_dollar[16];
    unsigned char (*l)[16];
    /* Per message, cleared by set_nonce. */
    uint64_t blocks_hashed;
    uint64_t blocks_processed;
    unsigned char offset_aad[16];
    unsigned char aad_sum[16];
    unsigned char offset[16];
    unsigned char checksum[16];
} OCB128_STATE;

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

/* Key wrap (RFC 3394) and key wrap with padding (RFC 5649). Every failure
 * gives 0; in and out may be the same buffer. iv / icv NULL: the defaults. */
size_t CRYPTO_keywrap128_seal(const void* key, const unsigned char* iv, unsigned char* out, const unsigned char* in,
                              size_t len, BLOCK128_FN block);
size_t CRYPTO_keywrap128_open(const void* key, const unsigned char* iv, unsigned char* out, const unsigned char* in,
                              size_t len, BLOCK128_FN block);
size_t CRYPTO_keywrap128_seal_padded(const void* key, const unsigned char* icv, unsigned char* out,
                                     const unsigned char* in, size_t len, BLOCK128_FN block);
size_t CRYPTO_keywrap128_open_padded(const void* key, const unsigned char* icv, unsigned char* out,
                                     const unsigned char* in, size_t len, BLOCK128_FN block);

/* One XTS data unit with ciphertext stealing: 0, or -1 when len < 16. */
int CRYPTO_xts128_tweak_crypt(const XTS128_STATE* state, const unsigned char iv[16], const unsigned char* in,
                              unsigned char* out, size_t len, int enc);

/* CCM (RFC 3610, SP 800-38C): M the tag length, L the length-field size. */
void CRYPTO_ccm128_setup(CCM128_STATE* state, unsigned int m, unsigned int l, const void* key, BLOCK128_FN block);
int CRYPTO_ccm128_set_nonce(CCM128_STATE* state, const unsigned char* nonce, size_t nonce_len, size_t message_len);
void CRYPTO_ccm128_absorb_aad(CCM128_STATE* state, const unsigned char* aad, size_t len);
int CRYPTO_ccm128_seal(CCM128_STATE* state, const unsigned char* in, unsigned char* out, size_t len);
int CRYPTO_ccm128_open(CCM128_STATE* state, const unsigned char* in, unsigned char* out, size_t len);
int CRYPTO_ccm128_seal_ctr64(CCM128_STATE* state, const unsigned char* in, unsigned char* out, size_t len,
                             CCM128_STREAM_FN stream);
int CRYPTO_ccm128_open_ctr64(CCM128_STATE* state, const unsigned char* in, unsigned char* out, size_t len,
                             CCM128_STREAM_FN stream);
/* M when len is M (the tag is copied), else 0. */
size_t CRYPTO_ccm128_read_tag(CCM128_STATE* state, unsigned char* tag, size_t len);

OCB128_STATE* CRYPTO_ocb128_new(const void* keyenc, const void* keydec, BLOCK128_FN encrypt, BLOCK128_FN decrypt,
                                OCB128_STREAM_FN stream);
int CRYPTO_ocb128_init(OCB128_STATE* state, const void* keyenc, const void* keydec, BLOCK128_FN encrypt,
                       BLOCK128_FN decrypt, OCB128_STREAM_FN stream);
int CRYPTO_ocb128_copy_ctx(OCB128_STATE* dest, const OCB128_STATE* src, const void* keyenc, const void* keydec);
int CRYPTO_ocb128_set_nonce(OCB128_STATE* state, const unsigned char* nonce, size_t len, size_t tag_len);
int CRYPTO_ocb128_absorb_aad(OCB128_STATE* state, const unsigned char* aad, size_t len);
int CRYPTO_ocb128_seal(OCB128_STATE* state, const unsigned char* in, unsigned char* out, size_t len);
int CRYPTO_ocb128_open(OCB128_STATE* state, const unsigned char* in, unsigned char* out, size_t len);
/* 0 when the first len tag bytes match, 1 when not, -1 for len outside 1..16. */
int CRYPTO_ocb128_finalize(OCB128_STATE* state, const unsigned char* tag, size_t len);
int CRYPTO_ocb128_export_tag(OCB128_STATE* state, unsigned char* tag, size_t len);
int CRYPTO_ocb128_finish(OCB128_STATE* state, unsigned char* tag, size_t len, int write);
void CRYPTO_ocb128_wipe(OCB128_STATE* state);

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
