// What the TLS key schedules call in layers not built yet: the handshake
// driver's fatal state change and exporter checks. Each keeps its contract's signature.
#include <cstring>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "ssl/record/record.h"

extern "C" {

// ---- key operations ----

// Encapsulation is not offered by the key front end yet: each refuses.
int EVP_PKEY_encapsulate_start(EVP_PKEY_CTX*, const VARL_PARAM*) { return 0; }
int EVP_PKEY_encapsulate(EVP_PKEY_CTX*, unsigned char*, size_t*, unsigned char*, size_t*) { return 0; }
int EVP_PKEY_decapsulate_start(EVP_PKEY_CTX*, const VARL_PARAM*) { return 0; }
int EVP_PKEY_decapsulate(EVP_PKEY_CTX*, unsigned char*, size_t*, const unsigned char*, size_t) { return 0; }

}  // extern "C"
