// Wait contexts: the descriptors a job asks its starter to wait on, with
// the changes since the job last resumed.
#include "crypto/async/async_local.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"

namespace tamzel::async {

// Keeps one linked list of descriptors per context, with the changes since the last reset. A new
// descriptor goes in at the head with its added flag set; dropping one either unlinks it at once,
// if that flag is still set, or marks it deleted so that the starter can still be told. The two
// counts in the context follow these flags, so code that changes a flag must change the count with
// it. This reset ends a round by freeing the marked entries and clearing the flags and counts.
void wait_ctx_reset_counts(ASYNC_WAIT_CTX* ctx) {
    if (!ctx) return;
    async_wait_entry_st** link = &ctx->entries;
    while (async_wait_entry_st* e = *link) {
        if (e->deleted) {
            *link = e->next;
            VARL_free(e);
            continue;
        }
        e->added = 0;
        // Only a kept entry moves link forward; after an unlink it already refers to the next
        // entry.
        link = &e->next;
    }
    ctx->added = 0;
    ctx->deleted = 0;
}

}  // namespace tamzel::async

extern "C" {

ASYNC_WAIT_CTX* ASYNC_WAIT_CTX_create(void) {
    // The zeroed block already is a valid empty context: no entries, both counts 0, no callback,
    // status 0.
    return static_cast<ASYNC_WAIT_CTX*>(VARL_zalloc(sizeof(ASYNC_WAIT_CTX)));
}

void ASYNC_WAIT_CTX_destroy(ASYNC_WAIT_CTX* ctx) {
    if (!ctx) return;
    while (async_wait_entry_st* e = ctx->entries) {
        ctx->entries = e->next;
        // Entries marked deleted are freed without their cleanup call. The others get theirs while
        // ctx is still allocated and after they have left the list.
        if (!e->deleted && e->cleanup) tamzel::call(e->cleanup, ctx, e->key, e->fd, e->custom);
        VARL_free(e);
    }
    VARL_free(ctx);
}

// Keys are not checked for duplicates: a second entry under the same key goes in front, so a
// lookup finds the newer one until that is dropped.
int ASYNC_WAIT_CTX_set_wait_fd(ASYNC_WAIT_CTX* ctx, const void* key, int fd, void* custom,
                               ASYNC_fd_cleanup_fn cleanup) {
    auto* e = static_cast<async_wait_entry_st*>(VARL_zalloc(sizeof(async_wait_entry_st)));
    if (!e) {
        VARL_RAISE(ERR_LIB_ASYNC, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    e->key = key;
    e->fd = fd;
    e->custom = custom;
    e->cleanup = cleanup;
    e->added = 1;
    e->next = ctx->entries;
    ctx->entries = e;
    ctx->added++;
    return 1;
}

int ASYNC_WAIT_CTX_find_fd(ASYNC_WAIT_CTX* ctx, const void* key, int* fd, void** custom) {
    for (async_wait_entry_st* e = ctx->entries; e; e = e->next) {
        if (e->deleted || e->key != key) continue;
        *fd = e->fd;
        *custom = e->custom;
        return 1;
    }
    return 0;
}

int ASYNC_WAIT_CTX_list_fds(ASYNC_WAIT_CTX* ctx, int* fds, size_t* numfds) {
    size_t n = 0;
    for (async_wait_entry_st* e = ctx->entries; e; e = e->next) {
        if (e->deleted) continue;
        // With fds NULL just the count is stored; otherwise fds needs room for every entry not
        // marked deleted.
        if (fds) fds[n] = e->fd;
        ++n;
    }
    *numfds = n;
    return 1;
}

int ASYNC_WAIT_CTX_list_changed_fds(ASYNC_WAIT_CTX* ctx, int* addfd, size_t* numaddfds, int* delfd,
                                    size_t* numdelfds) {
    *numaddfds = ctx->added;
    *numdelfds = ctx->deleted;
    // Both arrays NULL is a size query. Otherwise an array passed in must hold as many values as
    // the count just stored for it.
    if (!addfd && !delfd) return 1;
    size_t a = 0, d = 0;
    for (async_wait_entry_st* e = ctx->entries; e; e = e->next) {
        if (e->deleted && !e->added) {
            if (delfd) delfd[d++] = e->fd;
        } else if (e->added && !e->deleted) {
            if (addfd) addfd[a++] = e->fd;
        }
    }
    return 1;
}

int ASYNC_WAIT_CTX_drop_fd(ASYNC_WAIT_CTX* ctx, const void* key) {
    for (async_wait_entry_st** link = &ctx->entries; async_wait_entry_st* e = *link; link = &e->next) {
        if (e->deleted || e->key != key) continue;
        if (e->added) {
            // The starter has not seen it yet: it simply never existed.
            *link = e->next;
            VARL_free(e);
            ctx->added--;
        } else {
            // The starter already knows this descriptor, so the entry stays until the next reset
            // for ASYNC_WAIT_CTX_list_changed_fds to report it. Lookups skip it from now on.
            e->deleted = 1;
            ctx->deleted++;
        }
        return 1;
    }
    return 0;
}

int ASYNC_WAIT_CTX_install_callback(ASYNC_WAIT_CTX* ctx, ASYNC_callback_fn callback, void* arg) {
    if (!ctx) return 0;
    ctx->callback = callback;
    ctx->callback_arg = arg;
    return 1;
}

int ASYNC_WAIT_CTX_query_callback(ASYNC_WAIT_CTX* ctx, ASYNC_callback_fn* callback, void** arg) {
    if (!ctx->callback) return 0;
    *callback = ctx->callback;
    *arg = ctx->callback_arg;
    return 1;
}

int ASYNC_WAIT_CTX_store_status(ASYNC_WAIT_CTX* ctx, int status) {
    ctx->status = status;
    return 1;
}

int ASYNC_WAIT_CTX_read_status(ASYNC_WAIT_CTX* ctx) { return ctx->status; }

}  // extern "C"

TAMZEL_SLOT(ASYNC_WAIT_CTX_create, ASYNC_WAIT_CTX_create);
TAMZEL_SLOT(ASYNC_WAIT_CTX_destroy, ASYNC_WAIT_CTX_destroy);
TAMZEL_SLOT(ASYNC_WAIT_CTX_set_wait_fd, ASYNC_WAIT_CTX_set_wait_fd);
TAMZEL_SLOT(ASYNC_WAIT_CTX_find_fd, ASYNC_WAIT_CTX_find_fd);
TAMZEL_SLOT(ASYNC_WAIT_CTX_list_fds, ASYNC_WAIT_CTX_list_fds);
TAMZEL_SLOT(ASYNC_WAIT_CTX_list_changed_fds, ASYNC_WAIT_CTX_list_changed_fds);
TAMZEL_SLOT(ASYNC_WAIT_CTX_drop_fd, ASYNC_WAIT_CTX_drop_fd);
TAMZEL_SLOT(ASYNC_WAIT_CTX_install_callback, ASYNC_WAIT_CTX_install_callback);
TAMZEL_SLOT(ASYNC_WAIT_CTX_query_callback, ASYNC_WAIT_CTX_query_callback);
TAMZEL_SLOT(ASYNC_WAIT_CTX_store_status, ASYNC_WAIT_CTX_store_status);
TAMZEL_SLOT(ASYNC_WAIT_CTX_read_status, ASYNC_WAIT_CTX_read_status);
