// Shared by the base64, cipher and reliable filters: a state record with an
// output buffer `buf` of which `buf_off` of `buf_len` bytes went out.
#ifndef TAMZEL_CRYPTO_EVP_BIO_EVP_FILTER_H
#define TAMZEL_CRYPTO_EVP_BIO_EVP_FILTER_H

#include "internal/bio.h"
#include "internal/err.h"
#include "internal/mem.h"

namespace tamzel::bio {

// Writes what is left of the state's buffer to the next BIO and empties it:
// 1, or the failing write's result with the next BIO's retry state.
template <class State>
int drain_buffer(BIO* b, State* s) {
    while (s->buf_off < s->buf_len) {
        int r = BIO_write_bytes(b->next_bio, s->buf + s->buf_off, static_cast<int>(s->buf_len - s->buf_off));
        if (r <= 0) {
            BIO_take_retry_from_next(b);
            return r;
        }
        s->buf_off += static_cast<decltype(s->buf_off)>(r);
    }
    s->buf_len = s->buf_off = 0;
    return 1;
}

// Copies up to `outl` held bytes of the buffer to `out`; their count.
template <class State>
int deliver_held(State* s, char* out, int outl) {
    int n = s->buf_len - s->buf_off;
    if (n > outl)
        n = outl;
    if (n <= 0)
        return 0;
    __builtin_memcpy(out, s->buf + s->buf_off, static_cast<size_t>(n));
    s->buf_off += n;
    if (s->buf_off == s->buf_len)
        s->buf_off = s->buf_len = 0;
    return n;
}

// Wipes and frees the state record and leaves the BIO without one.
template <class State>
int release_state(BIO* b) {
    if (b == nullptr || b->ptr == nullptr)
        return 0;
    VARL_clear_free(b->ptr, sizeof(State));
    b->ptr = nullptr;
    b->init = 0;
    return 1;
}

// A zeroed state record that setup completes (false when what it allocates
// fails), installed in a BIO then ready; fn names the caller in raised
// errors.
template <class State, class Setup>
int new_state(BIO* b, const char* fn, Setup setup) {
    auto* s = static_cast<State*>(VARL_zalloc(sizeof(State)));
    if (s == nullptr) {
        VARL_RAISE_AS(fn, ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    if (!setup(s)) {
        VARL_free(s);
        return 0;
    }
    b->ptr = s;
    b->init = 1;
    return 1;
}

// Disposes of what the state record holds, then releases it.
template <class State, class Dispose>
int free_state(BIO* b, Dispose dispose) {
    if (b == nullptr || b->ptr == nullptr)
        return 0;
    dispose(static_cast<State*>(b->ptr));
    return release_state<State>(b);
}

}  // namespace tamzel::bio

#endif
