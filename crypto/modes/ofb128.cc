// OFB with 128-bit feedback, resumable through num.
#include "crypto/modes/modes_local.h"
#include "internal/slots.h"

using namespace tamzel::modes;

extern "C" {

// XORs the input with a keystream made by encrypting iv in place; n is the next unused keystream
// byte, so carrying iv and num over to the next call continues the stream mid-block.
void CRYPTO_ofb128_keystream_crypt(const unsigned char* in, unsigned char* out, size_t len, const void* key,
                                   unsigned char iv[16], int* num, BLOCK128_FN block) {
    int n;
    if (!start_position(num, n)) return;
    for (size_t i = 0; i < len; ++i) {
        if (n == 0) run(block, iv, iv, key);
        out[i] = in[i] ^ iv[n];
        n = (n + 1) & 15;
    }
    *num = n;
}

}  // extern "C"

TAMZEL_SLOT(CRYPTO_ofb128_keystream_crypt, CRYPTO_ofb128_keystream_crypt);
