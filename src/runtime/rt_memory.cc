// Memory from the opener's pool: the caller's size sits in a 32-bit word
// just before the caller's bytes, so free and realloc need no size from the
// caller and the pool gets back exactly the block it handed out.
//
// The header is as short as the caller's bytes allow. A type aligned to 16
// bytes has a size that is a multiple of 16, so only a block of such a size
// can be one (or an array of them): those blocks get a 16-byte header and
// stay aligned for any type. Every other size gets an 8-byte header, which
// keeps the bytes aligned for pointers, 64-bit words and doubles, all a
// record of that size can hold (the toolkit keeps no 16-aligned record in a
// block of another size; the sanitizer lanes check every access's alignment).
// A zero-byte block holds nothing and takes the short header too.
//
// Small blocks (up to the pool's 4096-byte threshold) are rounded up to one
// of 80 size classes and, when freed, kept on per-opener free lists for the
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
// The two header lengths; the size word is the last word of either.
constexpr size_t kWide = alignof(std::max_align_t);
constexpr size_t kNarrow = 8;
static_assert(kWide % kNarrow == 0 && kNarrow >= sizeof(uint32_t));
static_assert(alignof(void*) <= kNarrow && alignof(uint64_t) <= kNarrow && alignof(double) <= kNarrow);

constexpr size_t header_for(size_t n) { return n != 0 && n % kWide == 0 ? kWide : kNarrow; }

constexpr uint32_t kMaxCached = 4096;
constexpr int kClasses = 80;
constexpr int kShardBits = 4;
constexpr int kShards = 1 << kShardBits;
// What one shard keeps of one class, in bytes (at least 8 blocks).
constexpr uint32_t kClassBytes = 16384;

// Classes of the total size: steps of 16 up to 512, 32 up to 1024, 64 up
// to 2048 and 128 up to 4096, so a block of more than 512 bytes carries at
// most a sixteenth of its size beyond what was asked. A size finds its
// class through a table by 16-byte granule.
struct ClassTables {
    uint32_t size[kClasses];
    uint16_t limit[kClasses];  // blocks one shard keeps of the class
    uint8_t of_granule[kMaxCached / 16];  // total in (16 g, 16 (g + 1)]
};

constexpr ClassTables make_class_tables() {
    ClassTables t{};
    int c = 0;
    for (uint32_t n = 16; n <= kMaxCached; n += n < 512 ? 16 : n < 1024 ? 32 : n < 2048 ? 64 : 128) {
        t.limit[c] = static_cast<uint16_t>(kClassBytes / n < 8 ? 8 : kClassBytes / n);
        t.size[c++] = n;
    }
    int k = 0;
    for (uint32_t g = 0; g < kMaxCached / 16; ++g) {
        while (t.size[k] < 16 * (g + 1)) ++k;
        t.of_granule[g] = static_cast<uint8_t>(k);
    }
    return t;
}
constexpr ClassTables kClassTables = make_class_tables();

constexpr int class_of(uint32_t total) { return total == 0 ? 0 : kClassTables.of_granule[(total - 1) / 16]; }

constexpr uint32_t class_size(int c) { return kClassTables.size[c]; }

constexpr uint16_t class_limit(int c) { return kClassTables.limit[c]; }

static_assert(class_of(kMaxCached) == kClasses - 1 && class_size(kClasses - 1) == kMaxCached);
static_assert(class_of(512) == 31 && class_size(31) == 512 && class_of(513) == 32 && class_size(32) == 544);
static_assert(class_of(1024) == 47 && class_of(1025) == 48 && class_size(48) == 1088 && class_size(64) == 2176);
// Every class holds the sizes that name it and nothing of the class below.
constexpr bool classes_fit() {
    for (uint32_t t = 1; t <= kMaxCached; ++t) {
        const int c = class_of(t);
        if (class_size(c) < t || (c > 0 && class_size(c - 1) >= t) || class_size(c) % 16 != 0) return false;
    }
    return true;
}
static_assert(classes_fit());
// A cached block links to the next one through its first word.
static_assert(class_size(0) >= sizeof(void*));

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

Shard* shard(BlockCache& bc, unsigned i) {
    const auto at = (reinterpret_cast<uintptr_t>(bc.shards) + kLine - 1) & ~static_cast<uintptr_t>(kLine - 1);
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

bool cache_on(BlockCache& bc) {
#ifdef TAMZEL_RT_NO_CACHE
    (void)bc;
    return false;
#else
    return __atomic_load_n(&bc.off, __ATOMIC_RELAXED) == 0;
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
Shard* take_task_shard(BlockCache& bc) {
    const unsigned i = task_shard_index();
    Shard* s = shard(bc, i);
    if (try_take(s)) return s;
    s = shard(bc, (i + 1) % static_cast<unsigned>(kShards));
    return try_take(s) ? s : nullptr;
}

char* next_of(char* block) {
    char* n;
    std::memcpy(&n, block, sizeof n);
    return n;
}
void set_next(char* block, char* n) { std::memcpy(block, &n, sizeof n); }

char* from_cache(BlockCache& bc, int c) {
    Shard* s = take_task_shard(bc);
    if (!s) return nullptr;
    char* block = s->head[c];
    if (block) {
        s->head[c] = next_of(block);
        s->count[c]--;
    }
    give_back(s);
    return block;
}

bool to_cache(BlockCache& bc, char* block, int c) {
    Shard* s = take_task_shard(bc);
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

// The pool's side of malloc and free, out of the cached blocks' path.
[[gnu::noinline]] void pool_free(char* block, uint32_t total) {
    auto lock = pool_lock();
    IExec->FreePooled(opener->pool, block, total);
}

void set_size(char* p, uint32_t n) { std::memcpy(p - sizeof n, &n, sizeof n); }

uint32_t size_of(const void* p) {
    uint32_t n;
    std::memcpy(&n, static_cast<const char*>(p) - sizeof n, sizeof n);
    return n;
}

[[gnu::noinline]] void* from_pool(void* pool, size_t n, uint32_t total) {
    char* block;
    {
        auto lock = pool_lock();
        block = static_cast<char*>(IExec->AllocPooled(pool, total));
    }
    if (!block) return nullptr;
    char* p = block + header_for(n);
    set_size(p, static_cast<uint32_t>(n));
    return p;
}

// What the pool hands out for n caller's bytes: the header and the bytes,
// rounded up to the class when the block is a small one.
uint32_t total_for(size_t n) {
    const auto total = static_cast<uint32_t>(n + header_for(n));
    return kRoundToClass && total <= kMaxCached ? class_size(class_of(total)) : total;
}
}  // namespace

void* malloc(size_t n) {
    void* pool = opener->pool;
    if (!pool || n > UINT32_MAX - kWide) return nullptr;
    const size_t header = header_for(n);
    auto total = static_cast<uint32_t>(n + header);
    if (kRoundToClass && total <= kMaxCached) {
        const int c = class_of(total);
        BlockCache& bc = *cache;
        if (cache_on(bc)) {
            if (char* block = from_cache(bc, c)) {
                set_size(block + header, static_cast<uint32_t>(n));
                return block + header;
            }
        }
        total = class_size(c);
    }
    return from_pool(pool, n, total);
}

void free(void* p) {
    if (!p) return;
    const uint32_t n = size_of(p);
    const size_t header = header_for(n);
    char* block = static_cast<char*>(p) - header;
    auto total = static_cast<uint32_t>(n + header);
    if (kRoundToClass && total <= kMaxCached) {
        const int c = class_of(total);
        // Outside any opener (no pool) nothing is kept: the image's cells
        // are what the next Open copies.
        BlockCache& bc = *cache;
        if (opener->pool != nullptr && cache_on(bc) && to_cache(bc, block, c)) return;
        total = class_size(c);
    }
    pool_free(block, total);
}

void* realloc(void* p, size_t n) {
    if (n == 0) {
        free(p);
        return nullptr;
    }
    if (!p) return malloc(n);
    const uint32_t old = size_of(p);
    // A size of the same class and header fits the block as it is.
    if (kRoundToClass && n <= kMaxCached && header_for(n) == header_for(old) && total_for(n) == total_for(old) &&
        total_for(old) <= kMaxCached) {
        set_size(static_cast<char*>(p), static_cast<uint32_t>(n));
        return p;
    }
    void* q = malloc(n);
    if (!q) return nullptr;
    std::memcpy(q, p, old < n ? old : n);
    free(p);
    return q;
}

void block_cache_flush() {
    if (opener->pool == nullptr) return;
    for (unsigned i = 0; i < static_cast<unsigned>(kShards); ++i) {
        Shard* s = shard(*cache, i);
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
