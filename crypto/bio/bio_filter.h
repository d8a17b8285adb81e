// The context shared by the "buffer" and "readbuffer" filters.
#ifndef TAMZEL_CRYPTO_BIO_FILTER_H
#define TAMZEL_CRYPTO_BIO_FILTER_H

#include "internal/bio.h"

namespace tamzel::bio {

constexpr int kDefaultBufferSize = 4096;

struct BufferCtx {
    int ibuf_size;
    int obuf_size;
    char* ibuf;
    int ibuf_len; /* bytes waiting to be read */
    int ibuf_off; /* where they start */
    char* obuf;
    int obuf_len; /* bytes waiting to be written */
    int obuf_off;
    int ibuf_alloc; /* bytes allocated for ibuf when a preload made it larger than ibuf_size, else 0 */
};

/* The buffer context of a "buffer" or "readbuffer" BIO. */
inline BufferCtx* buffer_ctx_of(BIO* b) { return static_cast<BufferCtx*>(b->ptr); }

/* A downstream failure after `done` bytes: the count, else the result. */
inline int partial(int done, int result) { return done > 0 ? done : result; }

/* Frees a buffer context and clears the BIO's kind data, ready flag and flags. */
int buffer_ctx_free(BIO* b);

/* Commands of the test filter and the "NULL filter": no duplicate,
 * state-machine steps with retry handling, the rest passed on. */
long pass_through_ctrl(BIO* b, int cmd, long num, void* ptr);

}  // namespace tamzel::bio

#endif
