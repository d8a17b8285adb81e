// RC4 and RC4-40: the stream cipher with a variable key length.
#include "cipher_legacy.h"
#include "internal/err.h"
#include "varnel/rc4.h"

namespace {

using namespace tamzel::prov::legacy;

using VARL_RC4_CTX = SchedCtx<RC4_STATE>;

// Fits RC4 into the shared legacy templates as a stream cipher with one-byte blocks and no IV. The
// init functions set the key through initkey and then apply the parameters, and the generic stream
// update and final do the rest over the stream function. Both algorithms share one hw table and
// differ only in their starting key length of 128 or 40 bits.
struct Rc4 : FamilyBase<VARL_RC4_CTX, false> {
    static void dup_failed() { VARL_RAISE_AS("rc4_dupctx", ERR_LIB_PROV, ERR_R_MALLOC_FAILURE); }
};

// The key schedule reads at most 256 key bytes: a longer key is cut there.
int initkey(VARL_CIPHER_GENERIC_CTX* c, const unsigned char* key, size_t keylen) {
    RC4_prepare_key(&family<VARL_RC4_CTX>(c)->ks, clamp_length(keylen, 256), key);
    return 1;
}

// The state moves on with the data, so successive calls continue one keystream and encryption and
// decryption are the same operation.
int stream(VARL_CIPHER_GENERIC_CTX* c, unsigned char* out, const unsigned char* in, size_t len) {
    RC4_STATE* st = &family<VARL_RC4_CTX>(c)->ks;
    for (size_t n; len > 0; in += n, out += n, len -= n) {
        // The cap keeps the cast to uint32_t exact: 2^30 + 5 bytes go as one call of 2^30 and one
        // of 5.
        n = len < kChunk ? len : kChunk;
        RC4_stream_xor(st, static_cast<uint32_t>(n), in, out);
    }
    return 1;
}

constexpr VARL_CIPHER_HW_TABLE kHw = {initkey, stream, nullptr};

using Rc4_128 = Alg<Rc4, Shape{128, 8, 0, VARL_CIPHER_MODE_STREAM, kVarKey}, &kHw>;
using Rc4_40 = Alg<Rc4, Shape{40, 8, 0, VARL_CIPHER_MODE_STREAM, kVarKey}, &kHw>;

constexpr auto kSet = &varl_cipher_var_keylen_set_ctx_params;

}  // namespace

#define VARL_RC4_DISPATCH(id, A)                                                                               \
    VARL_LEGACY_DISPATCH(id, A, false, &encrypt_init<kSet>, &decrypt_init<kSet>, &freectx<Rc4>, &dupctx<Rc4>, \
                         &varl_cipher_generic_get_ctx_params, kSet, &varl_cipher_generic_readable_ctx_list,  \
                         &varl_cipher_var_keylen_writable_ctx_list)
VARL_RC4_DISPATCH(rc4128, Rc4_128);
VARL_RC4_DISPATCH(rc440, Rc4_40);
