/* ARIA (RFC 5794): 128-bit blocks, 128-, 192- and 256-bit keys. Used inside
 * the library; one block function serves both directions, by schedule. */
#ifndef TAMZEL_INTERNAL_ARIA_H
#define TAMZEL_INTERNAL_ARIA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct aria_sched_st {
    uint32_t round_key[17][4]; /* entries 0 to rounds are used */
    int32_t rounds;            /* 12, 14 or 16 */
} ARIA_SCHED;

/* 0 done; -1 key or schedule NULL; -2 bits not 128, 192 or 256. */
int aria_prepare_encrypt_schedule(const unsigned char* key, int32_t bits,
                                  ARIA_SCHED* sched);  // CT: table lookups by key bytes
int aria_prepare_decrypt_schedule(const unsigned char* key, int32_t bits,
                                  ARIA_SCHED* sched);  // CT: table lookups by key bytes
/* Encrypts or decrypts by the schedule; does nothing on a NULL argument or a
 * round count other than 12, 14 or 16. */
void aria_process_block(const unsigned char* in, unsigned char* out,
                        const ARIA_SCHED* sched);  // CT: table lookups by state bytes

#ifdef __cplusplus
}
#endif

#endif
