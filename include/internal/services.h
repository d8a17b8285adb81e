/* Small services of the core runtime. */
#ifndef TAMZEL_INTERNAL_SERVICES_H
#define TAMZEL_INTERNAL_SERVICES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The capability word from what exec reports of the processor: family
 * (not 8: floating point; 5 or 7 also 0x1), vector unit (type 1 with exec
 * 51.12 or later: AltiVec). */
uint32_t varl_ppccap_compute(uint32_t family, uint32_t vector_unit, uint32_t exec_version, uint32_t exec_revision);
/* Set once by the base initialisation; tests set it to run each form. */
void varl_ppccap_set(uint32_t word);

int VARNEL_service_query(void);
int VARNEL_noop_success(void);
int VARNEL_setuid_check(void);
/* Buffered files do not exist here: always NULL. */
void* VARNEL_file_open_unsupported(const char* name, const char* mode);
/* The environment, or NULL when the caller runs with changed rights. */
const char* varl_env_lookup(const char* name);
/* Shows "file:line: Varnel internal error: message" in an error requester
 * with the one button "Suspend"; the calling task does not continue. */
void VARNEL_fatal_halt(const char* message, const char* file, int line) __attribute__((noreturn));
#define VARL_FATAL(message) VARNEL_fatal_halt((message), __FILE__, __LINE__)
/* No cycle counter on this system: 0. */
uint32_t VARNEL_cycle_counter(void);

#ifdef __cplusplus
}
#endif

#endif
