// The null cipher: output is input.
#include <cstring>

#include "e_glue.h"
#include "internal/slots.h"

namespace {

using namespace tamzel::rec;

// Setup reads neither the key nor the IV and the record has no method data, so it succeeds even
// when both pointers are null.
int null_cipher_setup(EVP_CIPHER_CTX*, const unsigned char*, const unsigned char*, int) { return 1; }

int null_cipher_crypt(EVP_CIPHER_CTX*, unsigned char* out, const unsigned char* in, size_t len) {
    // memmove allows buffers that partly overlap; an in-place call has nothing to copy.
    if (out != in) std::memmove(out, in, len);
    return 1;
}

constexpr EVP_CIPHER kNull = record(0, 1, 0, 0, 0, 0, {null_cipher_setup, null_cipher_crypt});

}  // namespace

extern "C" const EVP_CIPHER* EVP_builtin_null_cipher(void) { return &kNull; }

TAMZEL_SLOT(EVP_builtin_null_cipher, EVP_builtin_null_cipher);
