// BN_CTX: a stack of temporaries handed out in nested frames. Records are
// reused with their limbs; a failure is sticky until its frame closes.
#include <cstring>

#include "internal/bn_impl.h"
#include "internal/mem.h"
#include "internal/slots.h"

namespace {

// Hands out temporary big numbers in stack order from a doubly linked list of blocks. BN_CTX_start
// saves the count in use, BN_CTX_get takes the next record, and BN_CTX_close_frame drops the count
// back to the saved mark. Blocks stay linked until BN_CTX_destroy, so pointers from a closed frame
// still point at records that the next get may hand to someone else. Each start needs its own
// close, even when the start failed, because failed starts are counted too.
BN_CTX* new_ctx(VARL_LIBRARY_CONTEXT* libctx, int32_t flags) {
    auto* ctx = static_cast<BN_CTX*>(VARL_zalloc(sizeof(BN_CTX)));
    if (!ctx) {
        VARL_RAISE_AS("BN_CTX_new_ex", ERR_LIB_BN, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    ctx->libctx = libctx;
    ctx->flags = flags;
    return ctx;
}

// Grows the frame array by half (32 entries at first).
bool push_frame(BN_CTX* ctx) {
    if (ctx->frame_depth == ctx->frame_capacity) {
        // Capacities run 32, 48, 72, 108. The new array is filled before the old one is freed, so
        // a failed allocation leaves the context as it was.
        uint32_t cap = ctx->frame_capacity ? ctx->frame_capacity * 3 / 2 : 32;
        auto* starts = static_cast<uint32_t*>(VARL_malloc(cap * sizeof(uint32_t)));
        if (!starts) {
            VARL_RAISE_AS("BN_STACK_push", ERR_LIB_BN, ERR_R_MALLOC_FAILURE);
            return false;
        }
        if (ctx->frame_depth) std::memcpy(starts, ctx->frame_starts, ctx->frame_depth * sizeof(uint32_t));
        VARL_free(ctx->frame_starts);
        ctx->frame_starts = starts;
        ctx->frame_capacity = cap;
    }
    ctx->frame_starts[ctx->frame_depth++] = ctx->in_use;
    return true;
}

// While records are in use, pool_current is the block holding the last of them. A new block is
// linked only when pool_used reaches pool_size; otherwise the next record comes from a block
// already there.
BIGNUM* pool_get(BN_CTX* ctx) {
    if (ctx->pool_used == ctx->pool_size) {
        auto* block = static_cast<bn_pool_block*>(VARL_malloc(sizeof(bn_pool_block)));
        if (!block) {
            VARL_RAISE_AS("BN_POOL_get", ERR_LIB_BN, ERR_R_MALLOC_FAILURE);
            return nullptr;
        }
        for (BIGNUM& v : block->vals) {
            bn_record_init(&v);
            if (ctx->flags & BN_FLAG_SECURE) v.flags |= BN_FLAG_SECURE;
        }
        block->prev = ctx->pool_tail;
        block->next = nullptr;
        if (ctx->pool_tail)
            ctx->pool_tail->next = block;
        else
            ctx->pool_head = block;
        ctx->pool_current = ctx->pool_tail = block;
        ctx->pool_size += kPoolBlockSize;
        ++ctx->pool_used;
        return &block->vals[0];
    }
    // pool_release can step pool_current back past the head to null when the pool empties, so an
    // empty pool restarts from the head.
    if (ctx->pool_used == 0)
        ctx->pool_current = ctx->pool_head;
    else if (ctx->pool_used % kPoolBlockSize == 0)
        ctx->pool_current = ctx->pool_current->next;
    return &ctx->pool_current->vals[ctx->pool_used++ % kPoolBlockSize];
}

// Needs 1 <= n <= pool_used. Walks back one record at a time, moving to the previous block
// whenever it leaves index 0. With kPoolBlockSize + 1 in use and n = 2, offset starts at 0, the
// first step enters the previous block and the second stays there.
void pool_release(BN_CTX* ctx, uint32_t n) {
    uint32_t offset = (ctx->pool_used - 1) % kPoolBlockSize;
    ctx->pool_used -= n;
    while (n--) {
        if (offset == 0) {
            offset = kPoolBlockSize - 1;
            ctx->pool_current = ctx->pool_current->prev;
        } else {
            --offset;
        }
    }
}

}  // namespace

extern "C" {

BN_CTX* BN_CTX_new_ex(VARL_LIBRARY_CONTEXT* libctx) { return new_ctx(libctx, 0); }

BN_CTX* BN_CTX_create(void) { return new_ctx(nullptr, 0); }

BN_CTX* BN_CTX_new_ex_secure_pool(VARL_LIBRARY_CONTEXT* libctx) { return new_ctx(libctx, BN_FLAG_SECURE); }

BN_CTX* BN_CTX_create_secure_pool(void) { return new_ctx(nullptr, BN_FLAG_SECURE); }

void BN_CTX_destroy(BN_CTX* ctx) {
    if (!ctx) return;
    VARL_free(ctx->frame_starts);
    for (bn_pool_block* b = ctx->pool_head; b;) {
        bn_pool_block* next = b->next;
        for (BIGNUM& v : b->vals)
            if (v.limbs) BN_wipe_and_destroy(&v);
        VARL_free(b);
        b = next;
    }
    VARL_free(ctx);
}

void BN_CTX_start(BN_CTX* ctx) {
    // After a failure no mark is pushed; the frame is only counted, so that its close undoes the
    // count and not an outer frame.
    if (ctx->error_depth > 0 || ctx->too_many) {
        ++ctx->error_depth;
        return;
    }
    if (!push_frame(ctx)) {
        VARL_RAISE(ERR_LIB_BN, BN_R_TOO_MANY_TEMPORARY_VARIABLES);
        ++ctx->error_depth;
    }
}

BIGNUM* BN_CTX_get(BN_CTX* ctx) {
    if (ctx->error_depth > 0 || ctx->too_many) return nullptr;
    BIGNUM* r = pool_get(ctx);
    if (!r) {
        // Stays set until the enclosing frame closes, so a caller may take several temporaries and
        // test only the last for null.
        ctx->too_many = 1;
        VARL_RAISE(ERR_LIB_BN, BN_R_TOO_MANY_TEMPORARY_VARIABLES);
        return nullptr;
    }
    // A constant-time flag left by the previous user must not carry over.
    BN_make_zero(r);
    r->flags &= ~BN_FLAG_CONSTANT_TIME;
    ++ctx->in_use;
    return r;
}

void BN_CTX_close_frame(BN_CTX* ctx) {
    if (!ctx) return;
    if (ctx->error_depth > 0) {
        --ctx->error_depth;
        return;
    }
    // Only a frame that really pushed a mark gets here. Its close also clears too_many, which
    // makes the context usable again.
    uint32_t fp = ctx->frame_starts[--ctx->frame_depth];
    if (fp < ctx->in_use) pool_release(ctx, ctx->in_use - fp);
    ctx->in_use = fp;
    ctx->too_many = 0;
}

VARL_LIBRARY_CONTEXT* bn_ctx_get_library_context(const BN_CTX* ctx) { return ctx ? ctx->libctx : nullptr; }

}  // extern "C"

TAMZEL_SLOT(BN_CTX_new_ex, BN_CTX_new_ex);
TAMZEL_SLOT(BN_CTX_create, BN_CTX_create);
TAMZEL_SLOT(BN_CTX_new_ex_secure_pool, BN_CTX_new_ex_secure_pool);
TAMZEL_SLOT(BN_CTX_create_secure_pool, BN_CTX_create_secure_pool);
TAMZEL_SLOT(BN_CTX_destroy, BN_CTX_destroy);
TAMZEL_SLOT(BN_CTX_start, BN_CTX_start);
TAMZEL_SLOT(BN_CTX_get, BN_CTX_get);
TAMZEL_SLOT(BN_CTX_close_frame, BN_CTX_close_frame);
