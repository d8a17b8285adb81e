// The x86-64 processor probe: CPUID leaves 1 and 7, and XGETBV for the
// register state the system saves on a task switch.
#include "internal/x86cap.h"

#if TAMZEL_X86
#include <cpuid.h>

namespace {

struct Regs {
    unsigned a = 0, b = 0, c = 0, d = 0;
};

Regs cpuid(unsigned leaf, unsigned sub) {
    Regs r;
    __cpuid_count(leaf, sub, r.a, r.b, r.c, r.d);
    return r;
}

uint64_t xgetbv0() {
    uint32_t lo, hi;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (uint64_t{hi} << 32) | lo;
}

constexpr bool has(unsigned reg, int bit) { return (reg >> bit) & 1u; }

}  // namespace

extern "C" uint32_t varl_x86cap_probe(void) {
    if (__get_cpuid_max(0, nullptr) < 7) return 0;
    const Regs l1 = cpuid(1, 0), l7 = cpuid(7, 0);
    const bool sse41 = has(l1.c, 19), ssse3 = has(l1.c, 9);
    uint32_t w = 0;
    if (ssse3) w |= VARNEL_X86_SSSE3;
    if (ssse3 && sse41 && has(l1.c, 25)) w |= VARNEL_X86_AESNI;
    if (ssse3 && sse41 && has(l1.c, 1)) w |= VARNEL_X86_PCLMUL;
    if (ssse3 && sse41 && has(l7.b, 29)) w |= VARNEL_X86_SHA;
    if (has(l7.b, 8) && has(l7.b, 19)) w |= VARNEL_X86_ADX;
    // AVX needs the system to save YMM (XCR0 bits 1, 2) and AVX-512 also
    // the opmask and upper ZMM state (bits 5, 6, 7).
    if (!has(l1.c, 27) || !has(l1.c, 28)) return w;
    const uint64_t xcr0 = xgetbv0();
    if ((xcr0 & 0x6) != 0x6) return w;
    if (!has(l7.b, 5) || !has(l7.b, 8)) return w;
    w |= VARNEL_X86_AVX2;
    if ((xcr0 & 0xe6) != 0xe6) return w;
    if (!(has(l7.b, 16) && has(l7.b, 17) && has(l7.b, 30) && has(l7.b, 31))) return w;
    w |= VARNEL_X86_AVX512;
    if (has(l7.b, 21)) w |= VARNEL_X86_IFMA;
    if (has(l7.c, 9) && has(l7.c, 10) && (w & VARNEL_X86_AESNI) && (w & VARNEL_X86_PCLMUL)) w |= VARNEL_X86_VAES;
    return w;
}

#else

extern "C" uint32_t varl_x86cap_probe(void) { return 0; }

#endif
