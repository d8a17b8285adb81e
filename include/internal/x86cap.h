/* Capability bits of x86-64 processors. They sit above the PowerPC bits of
 * the capability word and are set only by the x86-64 probe; elsewhere the
 * probe gives 0 and the forms they select are not built. A form runs only
 * when its bit is set, so a test that sets a bit the processor lacks must
 * first check varl_x86cap_probe. */
#ifndef TAMZEL_INTERNAL_X86CAP_H
#define TAMZEL_INTERNAL_X86CAP_H

#include <stdint.h>

#define VARNEL_X86_SSSE3 0x100u    /* SSSE3 */
#define VARNEL_X86_AESNI 0x200u    /* AES-NI with SSE4.1 */
#define VARNEL_X86_PCLMUL 0x400u   /* PCLMULQDQ with SSE4.1 */
#define VARNEL_X86_SHA 0x800u      /* SHA extensions with SSE4.1 */
#define VARNEL_X86_AVX2 0x1000u    /* AVX2 and BMI2, registers saved by the system */
#define VARNEL_X86_AVX512 0x2000u  /* AVX-512 F, BW, DQ and VL, registers saved by the system */
#define VARNEL_X86_VAES 0x4000u    /* VAES and VPCLMULQDQ on 512-bit registers */
#define VARNEL_X86_ADX 0x8000u     /* MULX and ADCX/ADOX */
#define VARNEL_X86_IFMA 0x10000u   /* AVX-512 IFMA with the AVX-512 set above */
#define VARNEL_X86_ALL 0x1ff00u

#if defined(__x86_64__)
#define TAMZEL_X86 1
#else
#define TAMZEL_X86 0
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The x86 bits of the processor that runs the call (CPUID and, for the
 * AVX forms, the system's XSAVE set); 0 on other processors. */
uint32_t varl_x86cap_probe(void);

#ifdef __cplusplus
}
#endif

#endif
