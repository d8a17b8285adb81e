/* BLAKE2b and BLAKE2s (RFC 7693): parameter blocks, keyed and unkeyed
 * initialisation, buffered update and final. Flat records. */
#ifndef TAMZEL_INTERNAL_BLAKE2_H
#define TAMZEL_INTERNAL_BLAKE2_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One block is sixteen 64-bit words and the longest digest is the eight words of h. The BLAKE2s
   sizes below are half of these because its words have 32 bits. */
#define BLAKE2B_BLOCKBYTES 128
#define BLAKE2B_OUTBYTES 64
#define BLAKE2B_KEYBYTES 64
#define BLAKE2B_SALTBYTES 16
#define BLAKE2B_PERSONALBYTES 16
#define BLAKE2S_BLOCKBYTES 64
#define BLAKE2S_OUTBYTES 32
#define BLAKE2S_KEYBYTES 32
#define BLAKE2S_SALTBYTES 8
#define BLAKE2S_PERSONALBYTES 8

/* The RFC 7693 parameter blocks; multi-byte fields little-endian. */
typedef struct BLAKE2B_PARAM {
    uint8_t digest_length;
    uint8_t key_length;
    uint8_t fanout;
    uint8_t depth;
    uint8_t leaf_length[4];
    uint8_t node_offset[8];
    uint8_t node_depth;
    uint8_t inner_length;
    /* Brings the block to 64 bytes (18 before it, 14 here, 32 of salt and personalisation), one
       byte for each byte of h. Byte-only members leave no padding, so the layout must not be
       changed. */
    uint8_t reserved[14];
    uint8_t salt[BLAKE2B_SALTBYTES];
    uint8_t personal[BLAKE2B_PERSONALBYTES];
} BLAKE2B_PARAM;

typedef struct BLAKE2S_PARAM {
    uint8_t digest_length;
    uint8_t key_length;
    uint8_t fanout;
    uint8_t depth;
    uint8_t leaf_length[4];
    /* Six bytes here, not eight, and no reserved run: 16 bytes up to inner_length plus 8 and 8
       make 32, the size of the eight 32-bit words of h. */
    uint8_t node_offset[6];
    uint8_t node_depth;
    uint8_t inner_length;
    uint8_t salt[BLAKE2S_SALTBYTES];
    uint8_t personal[BLAKE2S_PERSONALBYTES];
} BLAKE2S_PARAM;

typedef struct BLAKE2B_STATE {
    uint64_t h[8];
    /* The count of bytes hashed so far, low word first, and after it the finalisation flags. */
    uint64_t t[2];
    uint64_t f[2];
    uint8_t buf[BLAKE2B_BLOCKBYTES];
    /* Bytes waiting in buf. The last block is compressed with the final flag set, so a full buffer
       has to wait until more input is known to follow. */
    uint32_t buflen;
    /* The digest length, kept here because the final call is given no length; md must have room
       for it. */
    uint32_t outlen;
} BLAKE2B_STATE;

typedef struct BLAKE2S_STATE {
    uint32_t h[8];
    uint32_t t[2];
    uint32_t f[2];
    uint8_t buf[BLAKE2S_BLOCKBYTES];
    uint32_t buflen;
    uint32_t outlen;
} BLAKE2S_STATE;

void BLAKE2b_param_defaults(BLAKE2B_PARAM* P);
void BLAKE2b_param_set_digest_length(BLAKE2B_PARAM* P, uint8_t outlen);
void BLAKE2b_param_set_key_length(BLAKE2B_PARAM* P, uint8_t keylen);
void BLAKE2b_param_set_salt(BLAKE2B_PARAM* P, const uint8_t* salt, size_t length);
void BLAKE2b_param_set_personal(BLAKE2B_PARAM* P, const uint8_t* personal, size_t length);
int BLAKE2b_init(BLAKE2B_STATE* c, const BLAKE2B_PARAM* P);
/* The key comes without a length, so key_length must be set in P beforehand. */
int BLAKE2b_init_key(BLAKE2B_STATE* c, const BLAKE2B_PARAM* P, const void* key);
int BLAKE2b_update(BLAKE2B_STATE* c, const void* data, size_t datalen); /* CT: only the length leaks */
int BLAKE2b_final(unsigned char* md, BLAKE2B_STATE* c);
void BLAKE2b_compress(BLAKE2B_STATE* S, const uint8_t* blocks, size_t len);

void BLAKE2s_param_defaults(BLAKE2S_PARAM* P);
void BLAKE2s_param_set_digest_length(BLAKE2S_PARAM* P, uint8_t outlen);
void BLAKE2s_param_set_key_length(BLAKE2S_PARAM* P, uint8_t keylen);
void BLAKE2s_param_set_salt(BLAKE2S_PARAM* P, const uint8_t* salt, size_t length);
void BLAKE2s_param_set_personal(BLAKE2S_PARAM* P, const uint8_t* personal, size_t length);
int BLAKE2s_init(BLAKE2S_STATE* c, const BLAKE2S_PARAM* P);
int BLAKE2s_init_key(BLAKE2S_STATE* c, const BLAKE2S_PARAM* P, const void* key);
int BLAKE2s_update(BLAKE2S_STATE* c, const void* data, size_t datalen); /* CT: only the length leaks */
int BLAKE2s_final(unsigned char* md, BLAKE2S_STATE* c);
void BLAKE2s_compress(BLAKE2S_STATE* S, const uint8_t* blocks, size_t len);

/* Unkeyed begin with the default parameter block (BLAKE2b-512, BLAKE2s-256). */
int varl_blake2b512_begin(BLAKE2B_STATE* s);
int varl_blake2s256_begin(BLAKE2S_STATE* s);

#ifdef __cplusplus
}
#endif

#endif
