// What the SRP arithmetic and the verifier code share: SHA-1 over several inputs.
#pragma once

#include <stddef.h>

#include "varnel/core_dispatch.h"
#include "varnel/evp.h"

namespace tamzel::srp {

constexpr size_t kShaLen = 20;

// SHA-1 fetched from the library context; every step false on failure.
class Sha1 {
public:
    Sha1(VARL_LIBRARY_CONTEXT* libctx, const char* propq);
    ~Sha1();
    Sha1(const Sha1&) = delete;
    Sha1& operator=(const Sha1&) = delete;
    bool update(const void* data, size_t len);
    bool final(unsigned char out[kShaLen]);

private:
    EVP_MD* md_;
    EVP_MD_CTX* ctx_;
    bool ok_;
};

}  // namespace tamzel::srp
