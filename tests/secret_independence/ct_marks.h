// Secret marks for the secret-independence check. Under memcheck a byte
// marked secret is "undefined": every branch, conditional move or address
// computed from it is reported. Outside memcheck (or where the client
// requests are not available, as in the cross build) the marks do nothing
// and the cases run as plain known-answer tests.
#ifndef TAMZEL_TESTS_CT_MARKS_H
#define TAMZEL_TESTS_CT_MARKS_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "internal/ffc.h"
#include "varnel/bn.h"
#include "internal/x86cap.h"

#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define TAMZEL_CT_MARKS 1
#else
#define TAMZEL_CT_MARKS 0
#endif

namespace ct_check {

inline void secret(const void* p, size_t n) {
#if TAMZEL_CT_MARKS
    (void)VALGRIND_MAKE_MEM_UNDEFINED(p, n);
#else
    (void)p;
    (void)n;
#endif
}
inline void reveal(const void* p, size_t n) {
#if TAMZEL_CT_MARKS
    (void)VALGRIND_MAKE_MEM_DEFINED(p, n);
#else
    (void)p;
    (void)n;
#endif
}
template <class T>
void secret(const std::vector<T>& v) {
    secret(v.data(), v.size() * sizeof(T));
}
template <class T>
void reveal(const std::vector<T>& v) {
    reveal(v.data(), v.size() * sizeof(T));
}
// A value's own bytes.
template <class T>
T revealed(T v) {
    reveal(&v, sizeof v);
    return v;
}

// A bignum's limbs marked: those it uses (how many stays public), or every
// limb it has allocated.
inline void secret_used_limbs(const BIGNUM* a) { secret(a->limbs, static_cast<size_t>(a->used) * sizeof(BN_ULONG)); }
inline void secret_all_limbs(const BIGNUM* a) {
    secret(a->limbs, static_cast<size_t>(a->allocated) * sizeof(BN_ULONG));
}
inline void reveal_all_limbs(const BIGNUM* a) {
    reveal(a->limbs, static_cast<size_t>(a->allocated) * sizeof(BN_ULONG));
}

// reveal, in the shape of the library's declassification hooks.
inline void reveal_hook(const void* p, size_t n) { reveal(p, n); }

// One of the library's declassification hooks pointed at reveal for the
// scope, so that what the code declares public (a verdict, a signature once
// made) is defined again.
template <void (*Install)(void (*)(const void*, size_t))>
class Declassified {
public:
    Declassified() { Install(reveal_hook); }
    ~Declassified() { Install(nullptr); }
    Declassified(const Declassified&) = delete;
    Declassified& operator=(const Declassified&) = delete;
};
using FfcDeclassified = Declassified<varl_ffc_test_only_install_declassify>;

// The test-only switch that proves the check works: TAMZEL_CT_PLANT=branch
// branches on the byte, TAMZEL_CT_PLANT=index reads a table at it.
void plant(const uint8_t* secret_byte);

// One case: a name and a function run with the case's capability word.
struct Case {
    const char* name;
    void (*run)(uint32_t cap);
    uint32_t cap;
};
inline std::string case_name(const testing::TestParamInfo<Case>& info) { return info.param.name; }

// Whether a row needing the capability bits cap can run here. Valgrind 3.19
// runs MULX and ADCX/ADOX but clears ADX in the CPUID it shows;
// TAMZEL_CT_ASSUME_ADX, set only where the processor has ADX, lets the ADX
// rows run under memcheck all the same.
inline bool runnable(uint32_t cap) {
    uint32_t missing = cap & VARNEL_X86_ALL & ~varl_x86cap_probe();
    if (std::getenv("TAMZEL_CT_ASSUME_ADX") != nullptr) missing &= ~VARNEL_X86_ADX;
    return missing == 0;
}

// While alive, values the library declassifies (verdicts a caller sees,
// such as whether a KDF key comes back) count as revealed.
struct DeclassifyVerdicts {
    static void hook(const void* p, size_t n) { reveal(p, n); }
    DeclassifyVerdicts() { varl_ffc_test_only_install_declassify(hook); }
    ~DeclassifyVerdicts() { varl_ffc_test_only_install_declassify(nullptr); }
};

}  // namespace ct_check

#endif
