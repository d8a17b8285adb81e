// Memory from the opener's pool: each block carries its total size in a
// header word so free and realloc need no size from the caller. The header
// takes a whole alignment unit so the caller's bytes stay aligned for any type.
//
// Small blocks (up to the pool's 4096-byte threshold) are rounded up to one
// of 28 size classes and, when freed, kept on per-opener free lists for the
// next allocation of their class. The lists are split into shards chosen by
// the calling task, each behind a one-word lock that is only ever tried: a
// task that finds its shard busy tries the next one, then goes to the pool
// under the pool semaphore instead of waiting, so no task spins and tasks of
// one opener rarely meet.
// Every cached block still belongs to the pool, so deleting the pool at the
// last Close frees it. In address-sanitizer builds every block goes to the
// pool (host memory) at its exact size, so each overflow and free is seen.
#include <bit>
#include <cstring>

#include "internal/runtime.h"
#include "internal/semaphore.h"
#include "src/frame/tamzel_base.h"

using namespace amiga;

#if defined(__SANITIZE_ADDRESS__)
#define TAMZEL_RT_NO_CACHE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAMZEL_RT_NO_CACHE 1
#endif
#endif

namespace tamzel::rt {

namespace {
constexpr size_t kHeader = sizeof(uint32_t) > alignof(std::max_align_t) ? sizeof(uint32_t) : alignof(std::max_align_t);
// A cached block links to the next one through the end of its header.
constexpr size_t kLinkAt = kHeader - sizeof(void*);
static_assert(kHeader >= sizeof(uint32_t) + sizeof(void*));

constexpr uint32_t kMaxCached = 4096;
constexpr int kClasses = 28;
constexpr int kShardBits = 4;
constexpr int kShards = 1 << kShardBits;
// What one shard keeps of one class, in bytes (at least 8 blocks).
constexpr uint32_t kClassBytes = 16384;

// Classes of the total size: steps of 16 up to 128, then four per power of
// two (160, 192, 224, 256, 320, ..., 3584, 4096).
constexpr int class_of(uint32_t total) {
    if (total <= 128) return total == 0 ? 0 : static_cast<int>((total - 1) / 16);
    const int b = std::bit_width(total - 1);  // 2^(b-1) < total <= 2^b, b in 8..12
    const uint32_t q = ((total - 1) - (1u << (b - 1))) >> (b - 3);
    return 8 + (b - 8) * 4 + static_cast<int>(q);
}

constexpr uint32_t class_size(int c) {
    if (c < 8) return static_cast<uint32_t>(c + 1) * 16;
    const int b = 8 + (c - 8) / 4;
    const uint32_t q = static_cast<uint32_t>((c - 8) % 4);
    return (1u << (b - 1)) + (q + 1) * (1u << (b - 3));
}

constexpr uint16_t class_limit(int c) {
    const uint32_t n = kClassBytes / class_size(c);
    return static_cast<uint16_t>(n < 8 ? 8 : n);
}

static_assert(class_of(kMaxCached) == kClasses - 1 && class_size(kClasses - 1) == kMaxCached);
static_assert(class_of(129) == 8 && class_size(8) == 160 && class_of(160) == 8 && class_of(161) == 9);
static_assert(class_of(2049) == 24 && class_size(24) == 2560);
static_assert(class_size(0) >= kHeader);

struct Shard {
    uint32_t busy;
    uint16_t count[kClasses];
    char* head[kClasses];
};
// Shards a whole number of cache lines long, so tasks on different shards
// share at most the line where two meet (the data copy of an opener is not
// aligned to a line, so the cell asks for no such alignment).
constexpr size_t kLine = 64;
struct PaddedShard {
    Shard s;
    char pad[(kLine - sizeof(Shard) % kLine) % kLine];
};
static_assert(sizeof(PaddedShard) % kLine == 0);

// The flag every allocation reads has a line to itself, and the shards
// start on a line boundary of their own storage (one line of slack), so no
// two shards, and no shard and the flag, share a line.
struct BlockCache {
    char before[kLine];
    uint32_t off;  // 1: every block goes straight to the pool
    alignas(PaddedShard) char shards[kLine + kShards * sizeof(PaddedShard)];
};
TAMZEL_CELL(BlockCache, cache, {});

Shard* shard(unsigned i) {
    const auto at = (reinterpret_cast<uintptr_t>(cache->shards) + kLine - 1) & ~static_cast<uintptr_t>(kLine - 1);
    return &reinterpret_cast<PaddedShard*>(at)[i].s;
}

tamzel::SemaphoreGuard pool_lock() { return {IExec, &opener->pool_sem}; }

// Without the cache blocks keep their exact size, so a sanitizer sees a
// write past the caller's bytes.
constexpr bool kRoundToClass =
#ifdef TAMZEL_RT_NO_CACHE
    false;
#else
    true;
#endif

bool cache_on() {
#ifdef TAMZEL_RT_NO_CACHE
    return false;
#else
    return __atomic_load_n(&cache->off, __ATOMIC_RELAXED) == 0;
#endif
}

unsigned task_shard_index() {
    auto a = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(IExec->FindTask(nullptr)) >> 4);
    return (a * 0x9E3779B1u) >> (32 - kShardBits);
}

bool try_take(Shard* s) { return __atomic_exchange_n(&s->busy, 1u, __ATOMIC_ACQUIRE) == 0; }
void give_back(Shard* s) { __atomic_store_n(&s->busy, 0u, __ATOMIC_RELEASE); }

// The task's shard, or when another task has it, the next one; NULL when
// both are busy.
Shard* take_task_shard() {
    const unsigned i = task_shard_index();
    Shard* s = shard(i);
    if (try_take(s)) return s;
    s = shard((i + 1) % static_cast<unsigned>(kShards));
    return try_take(s) ? s : nullptr;
}

char* next_of(char* block) {
    char* n;
    std::memcpy(&n, block + kLinkAt, sizeof n);
    return n;
}
void set_next(char* block, char* n) { std::memcpy(block + kLinkAt, &n, sizeof n); }

char* from_cache(int c) {
    Shard* s = take_task_shard();
    if (!s) return nullptr;
    char* block = s->head[c];
    if (block) {
        s->head[c] = next_of(block);
        s->count[c]--;
    }
    give_back(s);
    return block;
}

bool to_cache(char* block, int c) {
    Shard* s = take_task_shard();
    if (!s) return false;
    const bool room = s->count[c] < class_limit(c);
    if (room) {
        set_next(block, s->head[c]);
        s->head[c] = block;
        s->count[c]++;
    }
    give_back(s);
    return room;
}

void pool_free(char* block, uint32_t total) {
    auto lock = pool_lock();
    IExec->FreePooled(opener->pool, block, total);
}

uint32_t header_of(const void* p) {
    uint32_t total;
    std::memcpy(&total, static_cast<const char*>(p) - kHeader, sizeof total);
    return total;
}
}  // namespace

void* malloc(size_t n) {
    void* pool = opener->pool;
    if (!pool || n > UINT32_MAX - kHeader) return nullptr;
    auto total = static_cast<uint32_t>(n + kHeader);
    char* block = nullptr;
    if (kRoundToClass && total <= kMaxCached) {
        const int c = class_of(total);
        total = class_size(c);
        if (cache_on()) block = from_cache(c);
    }
    if (!block) {
        auto lock = pool_lock();
        block = static_cast<char*>(IExec->AllocPooled(pool, total));
        if (!block) return nullptr;
    }
    std::memcpy(block, &total, sizeof total);
    return block + kHeader;
}

void free(void* p) {
    if (!p) return;
    char* block = static_cast<char*>(p) - kHeader;
    const uint32_t total = header_of(p);
    // Outside any opener (no pool) nothing is kept: the image's cells are
    // what the next Open copies.
    if (total <= kMaxCached && opener->pool != nullptr && cache_on() && to_cache(block, class_of(total))) return;
    pool_free(block, total);
}

void* realloc(void* p, size_t n) {
    if (n == 0) {
        free(p);
        return nullptr;
    }
    if (!p) return malloc(n);
    const uint32_t total = header_of(p);
    // A size of the same class fits the block as it is.
    if (kRoundToClass && total <= kMaxCached && n <= kMaxCached - kHeader &&
        class_size(class_of(static_cast<uint32_t>(n + kHeader))) == total)
        return p;
    void* q = malloc(n);
    if (!q) return nullptr;
    size_t old = total - kHeader;
    std::memcpy(q, p, old < n ? old : n);
    free(p);
    return q;
}

void block_cache_flush() {
    if (opener->pool == nullptr) return;
    for (unsigned i = 0; i < static_cast<unsigned>(kShards); ++i) {
        Shard* s = shard(i);
        while (!try_take(s)) {
        }
        for (int c = 0; c < kClasses; ++c) {
            char* block = s->head[c];
            s->head[c] = nullptr;
            s->count[c] = 0;
            while (block) {
                char* next = next_of(block);
                pool_free(block, class_size(c));
                block = next;
            }
        }
        give_back(s);
    }
}

void set_block_cache(bool on) {
    __atomic_store_n(&cache->off, on ? 0u : 1u, __ATOMIC_RELAXED);
    if (!on) block_cache_flush();
}

}  // namespace tamzel::rt
