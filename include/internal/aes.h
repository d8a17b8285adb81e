/* The three AES sets behind one schedule record, and picking a whole set by
 * the processor-capability word. The table set is the exported one
 * (varnel/aes.h); the POWER8 and AltiVec sets are reached only through a
 * selecting caller. Each set's schedules are private to that set. */
#ifndef TAMZEL_INTERNAL_AES_H
#define TAMZEL_INTERNAL_AES_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/aes.h"
#include "varnel/modes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* POWER8 set: the table set's encryption schedule image; the decryption
 * schedule is the reversed encryption schedule. Bits: 128 to 256 in steps
 * of 64, else -2. */
int AES_power8_prepare_encrypt_schedule(const unsigned char* key, int bits, AES_SCHED* schedule);
int AES_power8_prepare_decrypt_schedule(const unsigned char* key, int bits, AES_SCHED* schedule);
void AES_power8_encrypt_block(const unsigned char in[16], unsigned char out[16], const AES_SCHED* schedule);
void AES_power8_decrypt_block(const unsigned char in[16], unsigned char out[16], const AES_SCHED* schedule);
void AES_power8_cbc_crypt(const unsigned char* in, unsigned char* out, size_t len, const AES_SCHED* schedule,
                          unsigned char iv[16], int enc);
void AES_power8_ctr32_blocks(const unsigned char* in, unsigned char* out, size_t blocks,
                             const AES_SCHED* schedule, const unsigned char counter[16]);
int AES_power8_xts_encrypt(const unsigned char* in, unsigned char* out, size_t len, const AES_SCHED* data,
                           const AES_SCHED* tweak, unsigned char iv[16]);
int AES_power8_xts_decrypt(const unsigned char* in, unsigned char* out, size_t len, const AES_SCHED* data,
                           const AES_SCHED* tweak, unsigned char iv[16]);

/* AltiVec set: schedules in the set's own representation; rounds is
 * bits / 32 + 6. Always 0: callers pass only 128, 192 or 256 bits. */
int AES_altivec_prepare_encrypt_schedule(const unsigned char* key, int bits, AES_SCHED* schedule);
int AES_altivec_prepare_decrypt_schedule(const unsigned char* key, int bits, AES_SCHED* schedule);
void AES_altivec_encrypt_block(const unsigned char in[16], unsigned char out[16], const AES_SCHED* schedule);
void AES_altivec_decrypt_block(const unsigned char in[16], unsigned char out[16], const AES_SCHED* schedule);
void AES_altivec_cbc_crypt(const unsigned char* in, unsigned char* out, size_t len, const AES_SCHED* schedule,
                           unsigned char iv[16], int enc);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
namespace tamzel::aes {

/* One set as a whole, in the shapes the modes take (the key pointer is the
 * set's AES_SCHED). A null multi-block function means the set has none and
 * the mode runs over the block function. */
struct Impl {
    const char* name;
    int (*prepare_encrypt)(const unsigned char* key, int bits, AES_SCHED* schedule);
    int (*prepare_decrypt)(const unsigned char* key, int bits, AES_SCHED* schedule);
    BLOCK128_FN encrypt;
    BLOCK128_FN decrypt;
    CBC128_STREAM_FN cbc;
    CTR128_STREAM_FN ctr32;
    XTS128_STREAM_FN xts_encrypt;
    XTS128_STREAM_FN xts_decrypt;
    /* Encryption of whole blocks, each on its own (ECB), several at once. */
    void (*ecb_encrypt)(const unsigned char* in, unsigned char* out, size_t blocks, const void* key);
};

extern const Impl kTableImpl;
extern const Impl kPower8Impl;
extern const Impl kAltivecImpl;

/* Bit 0x4 picks the POWER8 set, else bit 0x2 the AltiVec set, else the
 * table set. */
const Impl& select(uint32_t capabilities);
/* The set the calling opener's capability word picks. */
const Impl& select_current();

}  // namespace tamzel::aes
#endif

#endif
