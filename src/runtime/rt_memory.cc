// Memory from the opener's pool: each block carries its total size in a
// header word so free and realloc need no size from the caller. The header
// takes a whole alignment unit so the caller's bytes stay aligned for any type.
#include <cstring>

#include "internal/semaphore.h"
#include "src/frame/tamzel_base.h"
#include "src/runtime/runtime.h"

using namespace amiga;

namespace tamzel::rt {

namespace {
constexpr size_t kHeader = sizeof(uint32_t) > alignof(std::max_align_t) ? sizeof(uint32_t) : alignof(std::max_align_t);

tamzel::SemaphoreGuard pool_lock() { return {IExec, &opener->pool_sem}; }
}  // namespace

void* malloc(size_t n) {
    void* pool = opener->pool;
    if (!pool || n > UINT32_MAX - kHeader) return nullptr;
    auto total = static_cast<uint32_t>(n + kHeader);
    auto lock = pool_lock();
    auto* p = static_cast<char*>(IExec->AllocPooled(pool, total));
    if (!p) return nullptr;
    std::memcpy(p, &total, sizeof total);
    return p + kHeader;
}

void free(void* p) {
    if (!p) return;
    char* block = static_cast<char*>(p) - kHeader;
    uint32_t total;
    std::memcpy(&total, block, sizeof total);
    auto lock = pool_lock();
    IExec->FreePooled(opener->pool, block, total);
}

void* realloc(void* p, size_t n) {
    if (n == 0) {
        free(p);
        return nullptr;
    }
    if (!p) return malloc(n);
    uint32_t total;
    std::memcpy(&total, static_cast<char*>(p) - kHeader, sizeof total);
    void* q = malloc(n);
    if (!q) return nullptr;
    size_t old = total - kHeader;
    std::memcpy(q, p, old < n ? old : n);
    free(p);
    return q;
}

}  // namespace tamzel::rt
