/* SipHash with a 128-bit key, 64- or 128-bit output and chosen numbers of
 * compression and finalisation rounds (SipHash-2-4 by default). */
#ifndef VARNEL_SIPHASH_H
#define VARNEL_SIPHASH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct siphash_state_st {
    uint64_t total_inlen;       /* bytes absorbed since keying */
    uint64_t V0, V1, V2, V3;
    uint32_t len;               /* bytes waiting in leavings, 0..7 */
    int32_t hash_size;          /* 8 or 16; 0 (not chosen) counts as 16 */
    int32_t crounds;            /* 0 while not keyed */
    int32_t drounds;
    unsigned char leavings[8];
} SIPHASH_STATE;

/* hash_size as stored: 0 before a size was set or the state keyed. */
int SipHash_output_size(const SIPHASH_STATE* state);
/* 0 means 16; 8 and 16 are taken (1), anything else refused (0). A keyed
 * state is turned into one keyed for the new size, valid only while no data
 * has been absorbed. */
int SipHash_resize_output(SIPHASH_STATE* state, size_t size);
/* crounds 0 means 2, drounds 0 means 4. Returns 1. */
int SipHash_setup(SIPHASH_STATE* state, const unsigned char key[16], int crounds, int drounds);
void SipHash_absorb(SIPHASH_STATE* state, const unsigned char* data, size_t len);  // CT: only lengths leak
/* 1, or 0 when the state is not keyed or outlen is 0 or not hash_size.
 * The state is left as it was, so the message may go on. */
int SipHash_emit(const SIPHASH_STATE* state, unsigned char* out, size_t outlen);  // CT: only lengths leak

#ifdef __cplusplus
}
#endif

#endif
