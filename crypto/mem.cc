// Allocation hubs over the port runtime's pool, wiping, fixed-time compare.
#include <cstring>

#include "internal/cells.h"
#include "internal/mem.h"
#include "src/runtime.h"

namespace {
// Set by the base initialisation from the processor probe.
TAMZEL_CELL(uint32_t, ppccap, VARNEL_PPC_FPU);
}  // namespace

extern "C" {

// A zero size gives null without reaching the pool, so null does not always mean that memory ran
// out.
void* CRYPTO_mem_alloc(size_t size, const char*, int) { return size ? tamzel::rt::malloc(size) : nullptr; }

void* CRYPTO_mem_alloc_zeroed(size_t size, const char* file, int line) {
    void* p = CRYPTO_mem_alloc(size, file, line);
    if (p) std::memset(p, 0, size);
    return p;
}

void CRYPTO_mem_release(void* p, const char*, int) { tamzel::rt::free(p); }

void* CRYPTO_mem_resize(void* p, size_t size, const char* file, int line) {
    if (!p) return CRYPTO_mem_alloc(size, file, line);
    if (size == 0) {
        // Resizing to zero acts as a release, and p must not be used again.
        CRYPTO_mem_release(p, file, line);
        return nullptr;
    }
    return tamzel::rt::realloc(p, size);
}

void CRYPTO_mem_release_wiped(void* p, size_t size, const char* file, int line) {
    if (!p) return;
    if (size) VARNEL_wipe(p, size);
    CRYPTO_mem_release(p, file, line);
}

void VARNEL_wipe(void* p, size_t n) {
    // Volatile stores, together with the barrier below, keep the compiler from dropping the writes
    // as dead just before a free.
    auto* b = static_cast<volatile unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) b[i] = 0;
    __asm__ __volatile__("" : : "r"(p) : "memory");
}

int CRYPTO_compare_fixed_time(const void* a, const void* b, size_t n) {
    auto* x = static_cast<const volatile unsigned char*>(a);
    auto* y = static_cast<const volatile unsigned char*>(b);
    unsigned char d = 0;
    // Differences are collected with no early exit, so the running time does not show where the
    // first one lies.
    for (size_t i = 0; i < n; ++i) d |= x[i] ^ y[i];
    // Maps 0 to 0 and 1..255 to 1: 1 + 255 = 256, and 256 >> 8 = 1.
    return (static_cast<unsigned>(d) + 0xffu) >> 8;
}

uint32_t varl_ppccap(void) { return *ppccap; }

}  // extern "C"
