// Allocation hubs over the port runtime's pool, the application's
// replaceable functions, wiping and fixed-time compare.
#include <atomic>
#include <cstring>

#include "internal/call.h"
#include "internal/cells.h"
#include "internal/constant_time.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/runtime.h"
#include "internal/slots.h"

extern "C" {
// Gives the library its allocation entry points, which go to the runtime pool unless the
// application has installed its own functions. The hubs for allocate, resize and release each
// check their hook first; the zeroing, wiping, duplicating and secmem variants are built on these
// hubs and so follow the hooks too. The hubs are declared ahead because their addresses are the
// initial hook values. Hooks must be set before the first default allocation, after which
// CRYPTO_mem_set_hooks refuses.
void* CRYPTO_mem_alloc(size_t size, const char* file, int line);
void* CRYPTO_mem_resize(void* p, size_t size, const char* file, int line);
void CRYPTO_mem_release(void* p, const char* file, int line);
}

namespace {

// A hook that holds its own hub means the default path. The window for
// replacing them closes at the first default allocation: every task reads
// the flag, the first allocation alone writes it (atomically, as tasks may
// allocate at once).
struct Hooks {
    CRYPTO_malloc_fn allocate;
    CRYPTO_realloc_fn resize;
    CRYPTO_free_fn release;
    // Starts at 1 and is not set back to 1 in this code once cleared.
    int replace_allowed;
};
TAMZEL_CELL(Hooks, hooks, {&CRYPTO_mem_alloc, &CRYPTO_mem_resize, &CRYPTO_mem_release, 1});

constexpr size_t kMemdupLimit = 0x7fffffff;

// Wraps the plain int for atomic access; relaxed order is enough because no other data is
// published through the flag.
std::atomic_ref<int> replace_allowed() { return std::atomic_ref<int>(hooks->replace_allowed); }

}  // namespace

extern "C" {

void* CRYPTO_mem_alloc(size_t size, const char* file, int line) {
    // The hook is tested before the size, so a replacement also receives zero-size requests. Such
    // calls leave the replacement window open.
    if (hooks->allocate != &CRYPTO_mem_alloc) return tamzel::call(hooks->allocate, size, file, line);
    // A zero-size request returns before the flag is cleared, so it does not close the window
    // either.
    if (size == 0) return nullptr;
    if (replace_allowed().load(std::memory_order_relaxed)) replace_allowed().store(0, std::memory_order_relaxed);
    return tamzel::rt::malloc(size);
}

void* CRYPTO_mem_alloc_zeroed(size_t size, const char* file, int line) {
    void* p = CRYPTO_mem_alloc(size, file, line);
    if (p) std::memset(p, 0, size);
    return p;
}

void CRYPTO_mem_release(void* p, const char* file, int line) {
    if (hooks->release != &CRYPTO_mem_release) {
        tamzel::call(hooks->release, p, file, line);
        return;
    }
    tamzel::rt::free(p);
}

void* CRYPTO_mem_resize(void* p, size_t size, const char* file, int line) {
    // A replacement takes over the null and zero-size cases as well; the rules below belong to the
    // default path.
    if (hooks->resize != &CRYPTO_mem_resize) return tamzel::call(hooks->resize, p, size, file, line);
    // Going through the hub means an installed allocate hook is used even when resize is not
    // replaced.
    if (!p) return CRYPTO_mem_alloc(size, file, line);
    if (size == 0) {
        CRYPTO_mem_release(p, file, line);
        return nullptr;
    }
    return tamzel::rt::realloc(p, size);
}

void CRYPTO_mem_release_wiped(void* p, size_t size, const char* file, int line) {
    if (!p) return;
    // The wipe has to come first, as the memory is no longer ours after the release.
    if (size) VARNEL_wipe(p, size);
    CRYPTO_mem_release(p, file, line);
}

// Does not use realloc, which could move the block and leave the old bytes behind unwiped.
void* CRYPTO_mem_resize_wiped(void* p, size_t old_size, size_t new_size, const char* file, int line) {
    if (!p) return CRYPTO_mem_alloc(new_size, file, line);
    if (new_size == 0) {
        CRYPTO_mem_release_wiped(p, old_size, file, line);
        return nullptr;
    }
    if (new_size < old_size) {
        // Shrinking keeps the block and clears the cut tail: from 32 to 20 bytes, bytes 20 to 31
        // are wiped.
        VARNEL_wipe(static_cast<char*>(p) + new_size, old_size - new_size);
        return p;
    }
    void* q = CRYPTO_mem_alloc(new_size, file, line);
    // On failure the old block is untouched and still belongs to the caller.
    if (!q) return nullptr;
    std::memcpy(q, p, old_size);
    CRYPTO_mem_release_wiped(p, old_size, file, line);
    return q;
}

int CRYPTO_mem_set_hooks(CRYPTO_malloc_fn allocate, CRYPTO_realloc_fn resize, CRYPTO_free_fn release) {
    if (!replace_allowed().load(std::memory_order_relaxed)) return 0;
    // A null argument keeps the current hook, so one function can be replaced alone. The values
    // from CRYPTO_mem_get_hooks can be passed back, since a hub's own address selects the default
    // path.
    if (allocate) hooks->allocate = allocate;
    if (resize) hooks->resize = resize;
    if (release) hooks->release = release;
    return 1;
}

void CRYPTO_mem_get_hooks(CRYPTO_malloc_fn* allocate, CRYPTO_realloc_fn* resize, CRYPTO_free_fn* release) {
    if (allocate) *allocate = hooks->allocate;
    if (resize) *resize = hooks->resize;
    if (release) *release = hooks->release;
}

// The secmem functions use the ordinary heap, so their blocks and those of CRYPTO_mem_alloc are
// released the same way.
void* CRYPTO_secmem_alloc(size_t size, const char* file, int line) { return CRYPTO_mem_alloc(size, file, line); }

void* CRYPTO_secmem_alloc_zeroed(size_t size, const char* file, int line) {
    return CRYPTO_mem_alloc_zeroed(size, file, line);
}

void CRYPTO_secmem_release(void* p, const char* file, int line) { CRYPTO_mem_release(p, file, line); }

void CRYPTO_secmem_release_wiped(void* p, size_t size, const char* file, int line) {
    CRYPTO_mem_release_wiped(p, size, file, line);
}

// Answers 0 for every pointer, in line with there being no separate secure heap.
int CRYPTO_secmem_is_secure(const void*) { return 0; }
int CRYPTO_secmem_teardown(void) { return 0; }
int VARNEL_secmem_unavailable(void) { return 0; }

char* CRYPTO_clone_string(const char* text, const char* file, int line) {
    if (!text) return nullptr;
    // Counts the terminator, so the copy below brings it along.
    size_t n = std::strlen(text) + 1;
    auto* p = static_cast<char*>(CRYPTO_mem_alloc(n, file, line));
    if (p) std::memcpy(p, text, n);
    return p;
}

char* CRYPTO_clone_string_n(const char* text, size_t n, const char* file, int line) {
    if (!text) return nullptr;
    // The bound lets text lack a terminator within n bytes. For "abcdef" and n = 3, 4 bytes are
    // allocated and hold "abc" plus the terminator set below.
    size_t len = VARNEL_length_bounded(text, n);
    auto* p = static_cast<char*>(CRYPTO_mem_alloc(len + 1, file, line));
    if (!p) return nullptr;
    std::memcpy(p, text, len);
    p[len] = '\0';
    return p;
}

void* CRYPTO_memdup(const void* data, size_t size, const char* file, int line) {
    // These two refusals raise no error, unlike the failed allocation below.
    if (!data || size >= kMemdupLimit) return nullptr;
    void* p = CRYPTO_mem_alloc(size, file, line);
    if (!p) {
        varl_err_raise(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE, file, line, "CRYPTO_memdup");
        return nullptr;
    }
    std::memcpy(p, data, size);
    return p;
}

// Byte stores up to a word boundary, then words, then the tail; the
// barrier tells the compiler the bytes are read through p, so the stores
// cannot be dropped as dead (and the word loop may be widened).
void VARNEL_wipe(void* p, size_t n) {
    auto* b = static_cast<unsigned char*>(p);
    // Aligning takes at most 3 bytes, so from 7 up at least one whole word remains; shorter
    // buffers go straight to the byte loop.
    if (n >= 7) {
        while (reinterpret_cast<uintptr_t>(b) & 3) {
            *b++ = 0;
            --n;
        }
        auto* w = reinterpret_cast<uint32_t*>(b);
        for (; n >= 4; n -= 4) *w++ = 0;
        b = reinterpret_cast<unsigned char*>(w);
    }
    while (n--) *b++ = 0;
    tamzel::ct::memory_barrier(p);
}

int CRYPTO_compare_fixed_time(const void* a, const void* b, size_t n) {  // CT: only n leaks
    auto* x = static_cast<const uint8_t*>(a);
    auto* y = static_cast<const uint8_t*>(b);
    // Turns the equality mask into the usual result: 0 for equal, 1 for different.
    return static_cast<int>(~tamzel::ct::bytes_eq(x, y, n) & 1);
}

}  // extern "C"

TAMZEL_SLOT(CRYPTO_mem_alloc, CRYPTO_mem_alloc);
TAMZEL_SLOT(CRYPTO_mem_alloc_zeroed, CRYPTO_mem_alloc_zeroed);
TAMZEL_SLOT(CRYPTO_mem_release, CRYPTO_mem_release);
TAMZEL_SLOT(CRYPTO_mem_resize, CRYPTO_mem_resize);
TAMZEL_SLOT(CRYPTO_mem_release_wiped, CRYPTO_mem_release_wiped);
TAMZEL_SLOT(CRYPTO_mem_resize_wiped, CRYPTO_mem_resize_wiped);
TAMZEL_SLOT(CRYPTO_mem_set_hooks, CRYPTO_mem_set_hooks);
TAMZEL_SLOT(CRYPTO_mem_get_hooks, CRYPTO_mem_get_hooks);
TAMZEL_SLOT(CRYPTO_secmem_alloc, CRYPTO_secmem_alloc);
TAMZEL_SLOT(CRYPTO_secmem_alloc_zeroed, CRYPTO_secmem_alloc_zeroed);
TAMZEL_SLOT(CRYPTO_secmem_release, CRYPTO_secmem_release);
TAMZEL_SLOT(CRYPTO_secmem_release_wiped, CRYPTO_secmem_release_wiped);
TAMZEL_SLOT(CRYPTO_secmem_is_secure, CRYPTO_secmem_is_secure);
TAMZEL_SLOT(CRYPTO_secmem_teardown, CRYPTO_secmem_teardown);
TAMZEL_SLOT(VARNEL_secmem_unavailable, VARNEL_secmem_unavailable);
// Three further slot names share the one function that returns 0.
TAMZEL_SLOT(VARNEL_secmem_unavailable_2, VARNEL_secmem_unavailable);
TAMZEL_SLOT(VARNEL_secmem_unavailable_3, VARNEL_secmem_unavailable);
TAMZEL_SLOT(VARNEL_secmem_unavailable_4, VARNEL_secmem_unavailable);
TAMZEL_SLOT(CRYPTO_clone_string, CRYPTO_clone_string);
TAMZEL_SLOT(CRYPTO_clone_string_n, CRYPTO_clone_string_n);
TAMZEL_SLOT(CRYPTO_memdup, CRYPTO_memdup);
TAMZEL_SLOT(VARNEL_wipe, VARNEL_wipe);
TAMZEL_SLOT(CRYPTO_compare_fixed_time, CRYPTO_compare_fixed_time);
