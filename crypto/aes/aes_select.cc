// Picking a whole AES set by the processor-capability word.
#include "crypto/aes/aes_local.h"
#include "internal/mem.h"

namespace tamzel::aes {

const Impl& select(uint32_t capabilities) {
    if (capabilities & VARNEL_PPC_CRYPTO207) return kPower8Impl;
    if (capabilities & VARNEL_PPC_ALTIVEC) return kAltivecImpl;
    return kTableImpl;
}

const Impl& select_current() { return select(varl_ppccap()); }

}  // namespace tamzel::aes
