// Giving back the entropy and nonce buffers a provider received.
#include "internal/mem.h"
#include "internal/rand_core.h"

extern "C" {

void varl_rand_release_entropy(const VARL_CORE_HANDLE*, unsigned char* buf, size_t len) {
    CRYPTO_secmem_release_wiped(buf, len, __FILE__, __LINE__);
}

void varl_rand_release_nonce(const VARL_CORE_HANDLE*, unsigned char* buf, size_t len) { VARL_clear_free(buf, len); }

}  // extern "C"
