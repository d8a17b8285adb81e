/* Allocation hubs, wiping and constant-time comparison. Toolkit code
 * allocates only through these. */
#ifndef TAMZEL_INTERNAL_MEM_H
#define TAMZEL_INTERNAL_MEM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void* CRYPTO_mem_alloc(size_t size, const char* file, int line);
void* CRYPTO_mem_alloc_zeroed(size_t size, const char* file, int line);
void CRYPTO_mem_release(void* p, const char* file, int line);
void* CRYPTO_mem_resize(void* p, size_t size, const char* file, int line);
void CRYPTO_mem_release_wiped(void* p, size_t size, const char* file, int line);

/* Stores zeros over the block; never optimised away. */
void VARNEL_wipe(void* p, size_t n);
/* 0 when equal, 1 otherwise; time depends only on n. */
int CRYPTO_compare_fixed_time(const void* a, const void* b, size_t n);

/* The processor-capability word of the calling opener. */
uint32_t varl_ppccap(void);

#ifdef __cplusplus
}
#endif

#define VARL_malloc(n) CRYPTO_mem_alloc((n), __FILE__, __LINE__)
#define VARL_zalloc(n) CRYPTO_mem_alloc_zeroed((n), __FILE__, __LINE__)
#define VARL_free(p) CRYPTO_mem_release((p), __FILE__, __LINE__)
#define VARL_realloc(p, n) CRYPTO_mem_resize((p), (n), __FILE__, __LINE__)
#define VARL_clear_free(p, n) CRYPTO_mem_release_wiped((p), (n), __FILE__, __LINE__)

#define VARNEL_PPC_FPU 0x8u
#define VARNEL_PPC_FAMILY57 0x1u
#define VARNEL_PPC_ALTIVEC 0x2u
#define VARNEL_PPC_CRYPTO207 0x4u

#endif
