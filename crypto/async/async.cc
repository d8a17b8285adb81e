// Jobs on stacks of their own: start, pause and resume, and the calling
// task's context and job pool, kept in two thread slots.
#include <climits>
#include <cstring>

#include "crypto/async/async_local.h"
#include "internal/call.h"
#include "internal/cells.h"
#include "internal/err.h"
#include "internal/init_impl.h"
#include "internal/mem.h"
#include "internal/runtime.h"
#include "internal/services.h"
#include "internal/slots.h"
#include "varnel/stack.h"

namespace tamzel::async {
namespace {

enum Status : int { kRunning = 0, kPausing = 1, kPaused = 2, kStopping = 3 };

// The task's side of every switch: where jobs return to.
struct TaskContext {
    rt::Fiber* dispatcher;
    ASYNC_JOB* current;  // the job running now, NULL outside jobs
    int blocked;         // holds on pausing
};

struct Pool {
    VARNEL_PTR_STACK* jobs;  // idle jobs
    size_t size;             // jobs made and not yet freed, idle or out
    size_t max;              // 0: no limit
};

struct Keys {
    CRYPTO_THREAD_SLOT ctx;
    CRYPTO_THREAD_SLOT pool;
};
TAMZEL_CELL(Keys, keys, {});

}  // namespace
}  // namespace tamzel::async

struct async_job_st {
    tamzel::rt::Fiber* fiber;
    void* fiber_block;  // the fiber's record and stack
    int (*func)(void*);
    void* args;  // the job's own copy
    int ret;
    int status;
    ASYNC_WAIT_CTX* waitctx;
    VARL_LIBRARY_CONTEXT* libctx;  // the default the job last ran with
    tamzel::async::TaskContext* owner;
};

namespace tamzel::async {
namespace {

TaskContext* task_context() { return static_cast<TaskContext*>(CRYPTO_thread_slot_get(&keys->ctx)); }
Pool* task_pool() { return static_cast<Pool*>(CRYPTO_thread_slot_get(&keys->pool)); }

void delete_thread_state(void*);

// The thread-stop handler goes in with the first state of the task.
bool first_state_of_task() {
    if (task_context() || task_pool()) return true;
    return varl_thread_stop_handler_add(nullptr, nullptr, &delete_thread_state) != 0;
}

// Jobs end here and are used again: a job's function returns into the loop.
void job_main(void* arg) {
    auto* job = static_cast<ASYNC_JOB*>(arg);
    for (;;) {
        job->ret = tamzel::call(job->func, job->args);
        job->status = kStopping;
        if (!rt::fiber_switch(job->fiber, job->owner->dispatcher)) VARL_FATAL("async job cannot return");
    }
}

ASYNC_JOB* job_new() {
    auto* job = static_cast<ASYNC_JOB*>(VARL_zalloc(sizeof(ASYNC_JOB)));
    size_t record = rt::fiber_size(), stack = rt::fiber_stack_size();
    if (job) job->fiber_block = VARL_malloc(record + stack);
    if (!job || !job->fiber_block) {
        VARL_RAISE_AS("async_job_new", ERR_LIB_ASYNC, ERR_R_MALLOC_FAILURE);
        VARL_free(job);
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(job->fiber_block);
    job->fiber = rt::fiber_make(block, block + record, stack, &job_main, job);
    if (!job->fiber) {
        VARL_free(job->fiber_block);
        VARL_free(job);
        return nullptr;
    }
    return job;
}

void job_free(ASYNC_JOB* job) {
    VARL_free(job->args);
    rt::fiber_release(job->fiber);
    VARL_free(job->fiber_block);
    VARL_free(job);
}

// The last idle job, or NULL (an empty stack is no error here).
ASYNC_JOB* pop_idle(Pool* pool) {
    if (VARNEL_sk_count(pool->jobs) <= 0) return nullptr;
    return static_cast<ASYNC_JOB*>(VARNEL_sk_pop(pool->jobs));
}

void pool_free(Pool* pool) {
    while (ASYNC_JOB* job = pop_idle(pool)) job_free(job);
    VARNEL_sk_release(pool->jobs);
    VARL_free(pool);
}

// An idle job of the task's pool, or a new one while the pool has room.
ASYNC_JOB* pool_take() {
    Pool* pool = task_pool();
    if (!pool && (!ASYNC_init_thread(0, 0) || !(pool = task_pool()))) return nullptr;
    if (ASYNC_JOB* job = pop_idle(pool)) return job;
    if (pool->max && pool->size >= pool->max) return nullptr;
    ASYNC_JOB* job = job_new();
    if (job) pool->size++;
    return job;
}

// A job the pool no longer counts: its stack may hold a paused call.
void job_discard(ASYNC_JOB* job) {
    Pool* pool = task_pool();
    if (pool && pool->size) pool->size--;
    job_free(job);
}

void pool_give_back(ASYNC_JOB* job) {
    VARL_free(job->args);
    job->args = nullptr;
    job->func = nullptr;
    job->waitctx = nullptr;
    job->libctx = nullptr;
    job->owner = nullptr;
    Pool* pool = task_pool();
    if (pool && VARNEL_sk_append(pool->jobs, job)) return;
    job_discard(job);
}

TaskContext* task_context_new() {
    if (!first_state_of_task()) return nullptr;
    auto* block = static_cast<unsigned char*>(VARL_zalloc(sizeof(TaskContext) + rt::fiber_size()));
    if (!block) {
        VARL_RAISE_AS("async_ctx_new", ERR_LIB_ASYNC, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    auto* ctx = reinterpret_cast<TaskContext*>(block);
    ctx->dispatcher = rt::fiber_own(block + sizeof(TaskContext));
    if (!CRYPTO_thread_slot_set(&keys->ctx, ctx)) {
        rt::fiber_release(ctx->dispatcher);
        VARL_free(block);
        return nullptr;
    }
    return ctx;
}

void delete_thread_state(void*) {
    TaskContext* ctx = task_context();
    // Inside a job its stack and the context it returns to must stay.
    if (ctx && ctx->current) return;
    if (Pool* pool = task_pool()) {
        pool_free(pool);
        CRYPTO_thread_slot_set(&keys->pool, nullptr);
    }
    if (!ctx || !CRYPTO_thread_slot_set(&keys->ctx, nullptr)) return;
    rt::fiber_release(ctx->dispatcher);
    VARL_free(ctx);
}

// Runs the job until it pauses or ends. The task's default library context
// is the job's while it runs and the caller's again afterwards.
int run(TaskContext* ctx, ASYNC_JOB* job, ASYNC_JOB** out, int* ret) {
    ctx->current = job;
    job->status = kRunning;
    VARL_LIBRARY_CONTEXT* callers = VARL_LIBRARY_CONTEXT_swap_default(nullptr);
    if (job->libctx && job->libctx != callers) VARL_LIBRARY_CONTEXT_swap_default(job->libctx);
    bool switched = rt::fiber_switch(ctx->dispatcher, job->fiber);
    job->libctx = VARL_LIBRARY_CONTEXT_swap_default(nullptr);
    if (job->libctx != callers) VARL_LIBRARY_CONTEXT_swap_default(callers);
    ctx->current = nullptr;
    if (!switched) {
        VARL_RAISE_AS("ASYNC_start_job", ERR_LIB_ASYNC, ASYNC_R_FAILED_TO_SWAP_CONTEXT);
        job_discard(job);
        *out = nullptr;
        return ASYNC_ERR;
    }
    if (job->status == kPausing) {
        job->status = kPaused;
        *out = job;
        return ASYNC_PAUSE;
    }
    // A hold lasts no longer than the job that took it.
    ctx->blocked = 0;
    if (ret) *ret = job->ret;
    pool_give_back(job);
    *out = nullptr;
    return ASYNC_FINISH;
}

}  // namespace

int async_local_keys_create() {
    if (!CRYPTO_thread_slot_create(&keys->ctx, nullptr)) return 0;
    if (!CRYPTO_thread_slot_create(&keys->pool, nullptr)) {
        CRYPTO_thread_slot_destroy(&keys->ctx);
        return 0;
    }
    return 1;
}

void async_local_keys_destroy() {
    CRYPTO_thread_slot_destroy(&keys->ctx);
    CRYPTO_thread_slot_destroy(&keys->pool);
}

}  // namespace tamzel::async

namespace tamzel::init {

int async_init() { return async::async_local_keys_create(); }
void async_cleanup() { async::async_local_keys_destroy(); }

}  // namespace tamzel::init

using namespace tamzel::async;

extern "C" {

int ASYNC_can_switch(void) { return 1; }

int ASYNC_init_thread(size_t max_size, size_t init_size) {
    if (init_size > max_size) {
        VARL_RAISE(ERR_LIB_ASYNC, ASYNC_R_INVALID_POOL_SIZE);
        return 0;
    }
    if (!VARNEL_init_crypto(VARNEL_INIT_ASYNC, nullptr) || !first_state_of_task()) return 0;
    Pool* old = task_pool();
    // A pool with jobs out cannot be replaced: they come back to it.
    if (old && static_cast<size_t>(VARNEL_sk_count(old->jobs)) != old->size) {
        VARL_RAISE(ERR_LIB_ASYNC, ASYNC_R_FAILED_TO_SET_POOL);
        return 0;
    }
    auto* pool = static_cast<Pool*>(VARL_zalloc(sizeof(Pool)));
    if (pool) pool->jobs = VARNEL_sk_new_reserve(nullptr, init_size < 1024 ? static_cast<int>(init_size) : 1024);
    if (!pool || !pool->jobs) {
        VARL_RAISE(ERR_LIB_ASYNC, ERR_R_MALLOC_FAILURE);
        VARL_free(pool);
        return 0;
    }
    pool->max = max_size;
    for (size_t i = 0; i < init_size; ++i) {
        ASYNC_JOB* job = job_new();
        if (!job) break;
        if (!VARNEL_sk_append(pool->jobs, job)) {
            job_free(job);
            break;
        }
        pool->size++;
    }
    if (!CRYPTO_thread_slot_set(&keys->pool, pool)) {
        VARL_RAISE(ERR_LIB_ASYNC, ASYNC_R_FAILED_TO_SET_POOL);
        pool_free(pool);
        return 0;
    }
    if (old) pool_free(old);
    return 1;
}

void ASYNC_thread_cleanup(void) {
    if (!VARNEL_init_crypto(VARNEL_INIT_ASYNC, nullptr)) return;
    delete_thread_state(nullptr);
}

int ASYNC_start_job(ASYNC_JOB** job, ASYNC_WAIT_CTX* wctx, int* ret, int (*func)(void*), void* args, size_t size) {
    if (!VARNEL_init_crypto(VARNEL_INIT_ASYNC, nullptr)) return ASYNC_ERR;
    TaskContext* ctx = task_context();
    if (!ctx && !(ctx = task_context_new())) return ASYNC_ERR;
    if (ctx->current) {
        // A job's stack holds one job: nested ones would return to the wrong place.
        VARL_RAISE(ERR_LIB_ASYNC, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return ASYNC_ERR;
    }
    if (ASYNC_JOB* paused = *job) {
        if (paused->status != kPaused || paused->owner != ctx) {
            VARL_RAISE(ERR_LIB_ASYNC, ERR_R_INTERNAL_ERROR);
            return ASYNC_ERR;
        }
        return run(ctx, paused, job, ret);
    }
    ASYNC_JOB* fresh = pool_take();
    if (!fresh) return ASYNC_NO_JOBS;
    if (args && size) {
        fresh->args = VARL_malloc(size);
        if (!fresh->args) {
            VARL_RAISE(ERR_LIB_ASYNC, ERR_R_MALLOC_FAILURE);
            pool_give_back(fresh);
            return ASYNC_ERR;
        }
        std::memcpy(fresh->args, args, size);
    }
    fresh->func = func;
    fresh->waitctx = wctx;
    fresh->owner = ctx;
    return run(ctx, fresh, job, ret);
}

int ASYNC_pause_job(void) {
    TaskContext* ctx = task_context();
    if (!ctx || !ctx->current || ctx->blocked) return 1;
    ASYNC_JOB* job = ctx->current;
    job->status = kPausing;
    if (!tamzel::rt::fiber_switch(job->fiber, ctx->dispatcher)) {
        job->status = kRunning;
        VARL_RAISE(ERR_LIB_ASYNC, ASYNC_R_FAILED_TO_SWAP_CONTEXT);
        return 0;
    }
    wait_ctx_reset_counts(job->waitctx);
    return 1;
}

ASYNC_JOB* ASYNC_running_job(void) {
    if (!VARNEL_init_crypto(VARNEL_INIT_ASYNC, nullptr)) return nullptr;
    TaskContext* ctx = task_context();
    return ctx ? ctx->current : nullptr;
}

void ASYNC_hold_pause(void) {
    if (!VARNEL_init_crypto(VARNEL_INIT_ASYNC, nullptr)) return;
    TaskContext* ctx = task_context();
    if (ctx && ctx->current && ctx->blocked < INT_MAX) ctx->blocked++;
}

void ASYNC_release_pause(void) {
    if (!VARNEL_init_crypto(VARNEL_INIT_ASYNC, nullptr)) return;
    TaskContext* ctx = task_context();
    if (ctx && ctx->current && ctx->blocked) ctx->blocked--;
}

ASYNC_WAIT_CTX* ASYNC_job_wait_ctx(ASYNC_JOB* job) { return job ? job->waitctx : nullptr; }

}  // extern "C"

TAMZEL_SLOT(ASYNC_can_switch, ASYNC_can_switch);
TAMZEL_SLOT(ASYNC_init_thread, ASYNC_init_thread);
TAMZEL_SLOT(ASYNC_thread_cleanup, ASYNC_thread_cleanup);
TAMZEL_SLOT(ASYNC_start_job, ASYNC_start_job);
TAMZEL_SLOT(ASYNC_pause_job, ASYNC_pause_job);
TAMZEL_SLOT(ASYNC_running_job, ASYNC_running_job);
TAMZEL_SLOT(ASYNC_hold_pause, ASYNC_hold_pause);
TAMZEL_SLOT(ASYNC_release_pause, ASYNC_release_pause);
TAMZEL_SLOT(ASYNC_job_wait_ctx, ASYNC_job_wait_ctx);
