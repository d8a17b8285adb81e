/* Allocation hubs, wiping and constant-time comparison. Toolkit code
 * allocates only through these. */
#ifndef TAMZEL_INTERNAL_MEM_H
#define TAMZEL_INTERNAL_MEM_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/crypto.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The processor-capability word of the calling opener. */
uint32_t varl_ppccap(void);

#ifdef __cplusplus
}
#endif

/* Macros, not functions, so that __FILE__ and __LINE__ name the caller's own line. */
#define VARL_malloc(n) CRYPTO_mem_alloc((n), __FILE__, __LINE__)
#define VARL_zalloc(n) CRYPTO_mem_alloc_zeroed((n), __FILE__, __LINE__)
#define VARL_free(p) CRYPTO_mem_release((p), __FILE__, __LINE__)
#define VARL_realloc(p, n) CRYPTO_mem_resize((p), (n), __FILE__, __LINE__)
#define VARL_clear_free(p, n) CRYPTO_mem_release_wiped((p), (n), __FILE__, __LINE__)
/* The old size goes before the new one; swapped arguments would still compile. */
#define VARL_clear_realloc(p, old, n) CRYPTO_mem_resize_wiped((p), (old), (n), __FILE__, __LINE__)
#define VARL_strdup(s) CRYPTO_clone_string((s), __FILE__, __LINE__)
#define VARL_strndup(s, n) CRYPTO_clone_string_n((s), (n), __FILE__, __LINE__)
#define VARL_memdup(p, n) CRYPTO_memdup((p), (n), __FILE__, __LINE__)

/* Each flag is its own bit, so test with & rather than ==: a word of 0x6 has both ALTIVEC and
   CRYPTO207. */
#define VARNEL_PPC_FPU 0x8u
#define VARNEL_PPC_FAMILY57 0x1u
#define VARNEL_PPC_ALTIVEC 0x2u
/* The same 0x4 bit selects the carry-less-multiply GHASH form in gcm128_setup_for. */
#define VARNEL_PPC_CRYPTO207 0x4u

#endif
