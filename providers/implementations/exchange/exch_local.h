// What the key-exchange implementations share: the operation's function
// ids, the provider reasons they raise, and the KDF settings of DH and
// ECDH ("kdf-digest", "kdf-digest-props", "kdf-outlen", "kdf-ukm").
#ifndef TAMZEL_PROVIDERS_EXCH_LOCAL_H
#define TAMZEL_PROVIDERS_EXCH_LOCAL_H

#include <cstddef>
#include <cstdint>

#include "internal/prov.h"
#include "internal/prov_helpers.h"
#include "varnel/evp.h"
#include "varnel/params.h"

namespace tamzel::exch {

enum : uint32_t {
    kNewCtx = 1,
    kInit = 2,
    kDerive = 3,
    kSetPeer = 4,
    kFreeCtx = 5,
    kDupCtx = 6,
    kSetCtxParams = 7,
    kSettableCtxParams = 8,
    kGetCtxParams = 9,
    kGettableCtxParams = 10,
};

#define VARL_EXCH_ENTRY(id, fn) {tamzel::exch::id, reinterpret_cast<void (*)(void)>(fn)}

using tamzel::prov::libctx_of;

// The digest, keying material and output length of a KDF step.
struct KdfSettings {
    EVP_MD* md;
    unsigned char* ukm;
    size_t ukmlen;
    size_t outlen;

    void clear();
    // Copies with their own digest reference and keying material.
    bool copy_from(const KdfSettings& src);
    // "kdf-digest" (+ "kdf-digest-props"), "kdf-outlen", "kdf-ukm".
    bool apply(VARL_LIBRARY_CONTEXT* libctx, const VARL_PARAM* params);
    // "kdf-digest", "kdf-outlen", "kdf-ukm".
    bool report(VARL_PARAM* params) const;
};

// A secret for a KDF: wiped and freed at the end of its scope.
struct SecretBuffer {
    unsigned char* p;
    size_t n;
    explicit SecretBuffer(size_t len);
    ~SecretBuffer();
    SecretBuffer(const SecretBuffer&) = delete;
    SecretBuffer& operator=(const SecretBuffer&) = delete;
};

// The string of a UTF-8 record into `buf` (80 bytes in the callers).
bool read_name(const VARL_PARAM* p, char* buf, size_t size);

}  // namespace tamzel::exch

#endif
