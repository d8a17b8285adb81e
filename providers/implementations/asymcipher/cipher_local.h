// What the asymmetric-cipher and KEM implementations share: the function
// ids of operations 13 and 14 and the provider reasons they raise.
#ifndef TAMZEL_PROVIDERS_ASYM_CIPHER_LOCAL_H
#define TAMZEL_PROVIDERS_ASYM_CIPHER_LOCAL_H

#include <cstddef>
#include <cstdint>

#include "providers/implementations/exchange/exch_local.h"

namespace tamzel::asym {

using tamzel::exch::libctx_of;
using tamzel::exch::read_name;

enum : uint32_t {
    kNewCtx = 1,
    kEncryptInit = 2,  // encapsulate init for a KEM
    kEncrypt = 3,
    kDecryptInit = 4,
    kDecrypt = 5,
    kFreeCtx = 6,
    kDupCtx = 7,
    kGetCtxParams = 8,
    kGettableCtxParams = 9,
    kSetCtxParams = 10,
    kSettableCtxParams = 11,
};

// A length query answered with the modulus length, refused ("invalid
// key") when the key has none.
bool answer_length(int nlen, size_t* outlen);

#define VARL_ASYM_ENTRY(id, fn) {tamzel::asym::id, reinterpret_cast<void (*)(void)>(fn)}

}  // namespace tamzel::asym

#endif
