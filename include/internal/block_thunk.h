/* A typed block function (in, out, schedule) as the BLOCK128_FN that the
 * generic modes take: block_fn<&Camellia_encrypt_block>. */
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

}  // namespace tamzel

#endif
