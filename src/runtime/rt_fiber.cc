// Execution contexts switched on one task. The host build uses ucontext;
// every switch is announced to the sanitizers, so AddressSanitizer knows
// which stack is live and ThreadSanitizer keeps a shadow stack per context.
#include <ucontext.h>

#include <cstdint>

#include "internal/call.h"
#include "internal/runtime.h"

#if defined(__SANITIZE_ADDRESS__)
#define TAMZEL_FIBER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAMZEL_FIBER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TAMZEL_FIBER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TAMZEL_FIBER_TSAN 1
#endif
#endif

#if defined(TAMZEL_FIBER_ASAN)
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(TAMZEL_FIBER_TSAN)
#include <sanitizer/tsan_interface.h>
#endif

namespace tamzel::rt {

struct Fiber {
    ucontext_t uc;
    void (*entry)(void*);
    void* arg;
    // Lowest address and size of the stack; for the task's own context they
    // are learnt at the first switch away from it.
    const void* stack;
    size_t stack_size;
    Fiber* came_from;  // the context that last switched here
    void* fake_stack;  // AddressSanitizer's frames of this context while away
    void* tsan;        // ThreadSanitizer's record of this context
    bool made;
};

namespace {

#if defined(TAMZEL_FIBER_ASAN) || defined(TAMZEL_FIBER_TSAN)
// Instrumented frames are several times larger.
constexpr size_t kStackSize = size_t{1} << 18;
#else
constexpr size_t kStackSize = size_t{1} << 16;
#endif

// Runs on the context's own stack once a switch has reached it.
void arrived(Fiber* self) {
#if defined(TAMZEL_FIBER_ASAN)
    Fiber* from = self->came_from;
    const void* bottom = nullptr;
    size_t size = 0;
    __sanitizer_finish_switch_fiber(self->fake_stack, &bottom, &size);
    if (from && !from->made) {
        from->stack = bottom;
        from->stack_size = size;
    }
#else
    (void)self;
#endif
}

Fiber* place(void* storage) {
    auto at = (reinterpret_cast<uintptr_t>(storage) + alignof(Fiber) - 1) & ~uintptr_t{alignof(Fiber) - 1};
    auto* f = reinterpret_cast<Fiber*>(at);
    *f = Fiber{};
    return f;
}

// getcontext returns twice in general; here only makecontext ever reuses
// the record, so it is kept out of the callers' frames.
__attribute__((noinline)) bool capture(ucontext_t* uc) { return getcontext(uc) == 0; }

void start(unsigned hi, unsigned lo) {
    auto* self = reinterpret_cast<Fiber*>(static_cast<uintptr_t>(uint64_t{hi} << 32 | lo));
    arrived(self);
    call(self->entry, self->arg);
    // The entry ends by switching away for good; there is nothing to return to.
    __builtin_trap();
}

}  // namespace

size_t fiber_size() { return sizeof(Fiber) + alignof(Fiber) - 1; }
size_t fiber_stack_size() { return kStackSize; }

Fiber* fiber_own(void* storage) {
    Fiber* f = place(storage);
#if defined(TAMZEL_FIBER_TSAN)
    f->tsan = __tsan_get_current_fiber();
#endif
    return f;
}

Fiber* fiber_make(void* storage, void* stack, size_t stack_size, void (*entry)(void*), void* arg) {
    Fiber* f = place(storage);
    if (!capture(&f->uc)) return nullptr;
    f->uc.uc_stack.ss_sp = stack;
    f->uc.uc_stack.ss_size = stack_size;
    f->uc.uc_link = nullptr;
    f->entry = entry;
    f->arg = arg;
    f->stack = stack;
    f->stack_size = stack_size;
    f->made = true;
    auto word = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(f));
    makecontext(&f->uc, reinterpret_cast<void (*)()>(&start), 2, static_cast<unsigned>(word >> 32),
                static_cast<unsigned>(word));
#if defined(TAMZEL_FIBER_TSAN)
    f->tsan = __tsan_create_fiber(0);
    if (!f->tsan) return nullptr;
#endif
    return f;
}

bool fiber_switch(Fiber* from, Fiber* to) {
    to->came_from = from;
#if defined(TAMZEL_FIBER_ASAN)
    __sanitizer_start_switch_fiber(&from->fake_stack, to->stack, to->stack_size);
#endif
#if defined(TAMZEL_FIBER_TSAN)
    __tsan_switch_to_fiber(to->tsan, 0);
#endif
    if (swapcontext(&from->uc, &to->uc) != 0) {
        // Still on this stack: take the announcement back.
#if defined(TAMZEL_FIBER_TSAN)
        __tsan_switch_to_fiber(from->tsan, 0);
#endif
#if defined(TAMZEL_FIBER_ASAN)
        void* none = nullptr;
        __sanitizer_start_switch_fiber(&none, from->stack, from->stack_size);
        __sanitizer_finish_switch_fiber(from->fake_stack, nullptr, nullptr);
#endif
        return false;
    }
    arrived(from);
    return true;
}

void fiber_release(Fiber* f) {
#if defined(TAMZEL_FIBER_TSAN)
    if (f->made && f->tsan) __tsan_destroy_fiber(f->tsan);
#endif
    f->tsan = nullptr;
}

}  // namespace tamzel::rt
