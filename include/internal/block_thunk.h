/* A typed block function (in, out, schedule) as the BLOCK128_FN that the
 * generic modes take: block_fn<&Camellia_encrypt_block>; and CBC over the
 * generic chain with a cipher's two typed block functions. */
#ifndef TAMZEL_INTERNAL_BLOCK_THUNK_H
#define TAMZEL_INTERNAL_BLOCK_THUNK_H

#include "varnel/modes.h"

namespace tamzel {

template <auto F>
struct BlockThunk;

template <class Key, void (*F)(const unsigned char*, unsigned char*, const Key*)>
struct BlockThunk<F> {
    static void call(const unsigned char* in, unsigned char* out, const void* key) {
        F(in, out, static_cast<const Key*>(key));
    }
};

template <auto F>
inline constexpr BLOCK128_FN block_fn = &BlockThunk<F>::call;

template <auto Encrypt, auto Decrypt, class Key>
void cbc_run(const unsigned char* in, unsigned char* out, size_t len, const Key* key, unsigned char* iv, int enc) {
    if (enc)
        CRYPTO_cbc128_chain_encrypt(in, out, len, key, iv, block_fn<Encrypt>);
    else
        CRYPTO_cbc128_chain_decrypt(in, out, len, key, iv, block_fn<Decrypt>);
}

}  // namespace tamzel

#endif
