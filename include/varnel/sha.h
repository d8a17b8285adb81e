/* SHA-1 and SHA-2 (FIPS 180-4). */
#ifndef VARNEL_SHA_H
#define VARNEL_SHA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Hashes in three steps over a caller-owned state: begin sets it up, absorb takes input in pieces
   of any size, and finish writes the digest. Input that does not fill a block waits in data until
   more arrives or finish pads it. SHA-224 shares the SHA-256 state and SHA-384 the SHA-512 state,
   so the calls of one hash must not be mixed with those of its sibling. */
typedef struct SHA1_STATE {
    uint32_t h[5];
    uint32_t Nl; /* bits absorbed, low word */
    uint32_t Nh;
    uint8_t data[64];
    uint32_t num; /* bytes in data, 0..63 */
} SHA1_STATE;

typedef struct SHA256_STATE {
    uint32_t h[8];
    uint32_t Nl;
    uint32_t Nh;
    /* Absorbing 100 bytes compresses one block of 64 and leaves 36 here. */
    uint8_t data[64];
    uint32_t num;
    /* Tells the two hashes sharing this state apart when the digest is written, as finish takes no
       size. */
    uint32_t out_size; /* 28 or 32 */
} SHA256_STATE;

typedef struct SHA512_STATE {
    uint64_t h[8];
    /* Counts in bits, so 2^61 bytes already carry into Nh. */
    uint64_t Nl; /* bits absorbed, low part */
    uint64_t Nh;
    uint8_t data[128];
    uint32_t num; /* 0..127 */
    uint32_t out_size; /* 28, 32, 48 or 64 */
} SHA512_STATE;

#define SHA1_DIGEST_LENGTH 20
#define SHA224_DIGEST_LENGTH 28
#define SHA256_DIGEST_LENGTH 32
#define SHA384_DIGEST_LENGTH 48
#define SHA512_DIGEST_LENGTH 64

int SHA1_begin(SHA1_STATE* s);
int SHA1_absorb(SHA1_STATE* s, const void* data, size_t len);
int SHA1_finish(unsigned char* out, SHA1_STATE* s);
void SHA1_compress(SHA1_STATE* s, const unsigned char* block);
unsigned char* SHA1_oneshot(const unsigned char* data, size_t len, unsigned char* out);

int SHA224_begin(SHA256_STATE* s);
int SHA224_absorb(SHA256_STATE* s, const void* data, size_t len);
int SHA224_finish(unsigned char* out, SHA256_STATE* s);
unsigned char* SHA224_oneshot(const unsigned char* data, size_t len, unsigned char* out);

int SHA256_begin(SHA256_STATE* s);
int SHA256_absorb(SHA256_STATE* s, const void* data, size_t len);
int SHA256_finish(unsigned char* out, SHA256_STATE* s);
void SHA256_compress(SHA256_STATE* s, const unsigned char* block);
unsigned char* SHA256_oneshot(const unsigned char* data, size_t len, unsigned char* out);

int SHA384_begin(SHA512_STATE* s);
int SHA384_absorb(SHA512_STATE* s, const void* data, size_t len);
int SHA384_finish(unsigned char* out, SHA512_STATE* s);
unsigned char* SHA384_oneshot(const unsigned char* data, size_t len, unsigned char* out);

int SHA512_begin(SHA512_STATE* s);
int SHA512_absorb(SHA512_STATE* s, const void* data, size_t len);
int SHA512_finish(unsigned char* out, SHA512_STATE* s);
/* Reads a full 128-byte block, twice that of SHA256_compress. */
void SHA512_compress(SHA512_STATE* s, const unsigned char* block);
unsigned char* SHA512_oneshot(const unsigned char* data, size_t len, unsigned char* out);

#ifdef __cplusplus
}
#endif

#endif
