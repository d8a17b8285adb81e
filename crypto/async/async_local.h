// Records shared by the job and wait-context files.
#ifndef TAMZEL_CRYPTO_ASYNC_LOCAL_H
#define TAMZEL_CRYPTO_ASYNC_LOCAL_H

#include "varnel/async.h"

struct async_wait_entry_st {
    const void* key;
    int fd;
    void* custom;
    ASYNC_fd_cleanup_fn cleanup;
    int added;
    int deleted;
    async_wait_entry_st* next;
};

struct async_wait_ctx_st {
    async_wait_entry_st* entries;  // newest first
    size_t added;
    size_t deleted;
    ASYNC_callback_fn callback;
    void* callback_arg;
    int status;
};

namespace tamzel::async {

// A resumed job starts a new round of changes: dropped entries go, the
// added ones become plain, both counts return to 0.
void wait_ctx_reset_counts(ASYNC_WAIT_CTX* ctx);

}  // namespace tamzel::async

#endif
