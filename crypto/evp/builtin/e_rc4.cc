// The built-in RC4 and RC4-40 records: the keystream state is the whole
// method data.
#include <cstring>

#include "e_glue.h"
#include "internal/slots.h"
#include "varnel/rc4.h"

namespace {

using namespace tamzel::rec;

// RC4 reads at most 256 key bytes; a longer key length is clamped so no
// path hands the core a count past what it reads.
constexpr int kRc4MaxKey = 256;

int rc4_setup_key(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char*, int) {
    int len = EVP_CIPHER_CTX_key_length_of(ctx);
    if (len < 1) return 0;
    if (len > kRc4MaxKey) len = kRc4MaxKey;
    RC4_prepare_key(data_of<RC4_STATE>(ctx), len, key);
    return 1;
}

int rc4_crypt(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    auto* st = data_of<RC4_STATE>(ctx);
    in_pieces<kCorePiece>(in, out, len, [&](const unsigned char* i, unsigned char* o, size_t n) {
        RC4_stream_xor(st, static_cast<uint32_t>(n), i, o);
    });
    return 1;
}

constexpr int kSize = int(sizeof(RC4_STATE));
constexpr EVP_CIPHER kRc4 = record(5, 1, 16, 0, kVariableLength, kSize, {rc4_setup_key, rc4_crypt});
constexpr EVP_CIPHER kRc4_40 = record(97, 1, 5, 0, kVariableLength, kSize, {rc4_setup_key, rc4_crypt});

}  // namespace

extern "C" {

const EVP_CIPHER* EVP_builtin_rc4(void) { return &kRc4; }
const EVP_CIPHER* EVP_builtin_rc4_40(void) { return &kRc4_40; }

}  // extern "C"

TAMZEL_SLOT(EVP_builtin_rc4, EVP_builtin_rc4);
TAMZEL_SLOT(EVP_builtin_rc4_40, EVP_builtin_rc4_40);
