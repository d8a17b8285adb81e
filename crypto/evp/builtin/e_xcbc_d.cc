// The built-in DESX record: DES-CBC between an input and an output
// whitening key.
#include <cstring>

#include "e_des_local.h"
#include "internal/slots.h"

namespace {

using namespace tamzel::rec;

// The 24-byte key is split in three: bytes 0 to 7 make the DES schedule, 8 to 15 are the input
// whitening and 16 to 23 the output whitening.
struct DESX_RECORD_DATA {
    DES_SCHED ks;
    unsigned char in_white[8];
    unsigned char out_white[8];
};

int desx_setup_key(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char*, int) {
    auto* d = data_of<DESX_RECORD_DATA>(ctx);
    // The unchecked variant does not reject a key for bad parity or for being a weak DES key, so
    // setup always returns 1.
    DES_prepare_key_unchecked(key, &d->ks);
    std::memcpy(d->in_white, key + 8, 8);
    std::memcpy(d->out_white, key + 16, 8);
    return 1;
}

// Long input is handed to the core in pieces. Each piece gets the same ctx->iv, which the core
// updates, so the CBC chain runs on across pieces and across calls.
int desx_record_cbc(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    const auto* d = data_of<DESX_RECORD_DATA>(ctx);
    unsigned char* iv = ctx->iv;
    const int enc = ctx->encrypt;
    in_pieces<kCorePiece>(in, out, len, [&](const unsigned char* i, unsigned char* o, size_t n) {
        DES_xcbc_run(i, o, n, &d->ks, iv, d->in_white, d->out_white, enc);
    });
    return 1;
}

constexpr EVP_CIPHER kDesx = record(80, 8, 24, 8, kCbc, int(sizeof(DESX_RECORD_DATA)),
                                   {desx_setup_key, desx_record_cbc, nullptr, nullptr, EVP_CIPHER_write_asn1_iv,
                                    EVP_CIPHER_read_asn1_iv});

}  // namespace

extern "C" const EVP_CIPHER* EVP_builtin_desx_cbc(void) { return &kDesx; }

TAMZEL_SLOT(EVP_builtin_desx_cbc, EVP_builtin_desx_cbc);
