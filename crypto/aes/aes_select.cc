// Picking a whole AES set by the processor-capability word.
#include "crypto/aes/aes_local.h"
#include "internal/aes_x86.h"
#include "internal/mem.h"
#include "internal/x86cap.h"

namespace tamzel::aes {

// Returns the first set whose capability bits are present, so test order is preference and the
// table set the fallback.
const Impl& select(uint32_t capabilities) {
#if TAMZEL_X86
    // Both bits must be set; a word with VAES alone falls through to the SSSE3 test.
    if ((capabilities & (VARNEL_X86_AESNI | VARNEL_X86_VAES)) == (VARNEL_X86_AESNI | VARNEL_X86_VAES))
        return kVaesImpl;
    if (capabilities & VARNEL_X86_AESNI) return kAesniImpl;
    if (capabilities & VARNEL_X86_SSSE3) return kSsse3Impl;
#endif
    if (capabilities & VARNEL_PPC_CRYPTO207) return kPower8Impl;
    if (capabilities & VARNEL_PPC_ALTIVEC) return kAltivecImpl;
    return kTableImpl;
}

const Impl& select_current() { return select(varl_ppccap()); }

}  // namespace tamzel::aes
