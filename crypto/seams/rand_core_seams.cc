// Stand-ins until the random-number front end and its seed source exist:
// there is no entropy to hand out, so both requests fail rather than give
// bytes anyone could predict.
#include "internal/rand_core.h"

extern "C" {

size_t varl_rand_get_entropy(const VARL_CORE_HANDLE*, unsigned char** out, int, size_t, size_t) {
    if (out) *out = nullptr;
    return 0;
}

size_t varl_rand_get_nonce(const VARL_CORE_HANDLE*, unsigned char** out, size_t, size_t, const void*, size_t) {
    if (out) *out = nullptr;
    return 0;
}

}  // extern "C"
