// Memory from the opener's pool.
//
// Small blocks (up to 256 bytes) carry no header: they are carved from
// runs, pool blocks that each hold blocks of one size class (steps of 8
// bytes). A run's base, class and counts sit in a table of the opener's runs,
// sorted by address, with an index of 1024 buckets over the runs' span, so
// free finds the run and class of a block from its address alone, in a few
// steps. A class that is an odd multiple of 8 holds only sizes that
// are not multiples of 16, and its blocks are aligned to 8 (all such a size
// can hold); the others are multiples of 16 and their blocks are aligned to
// 16. A run goes back to the pool when its last block comes back (one empty
// run a class is kept to serve the next allocation), so the pool gets back
// exactly the blocks it handed out, at the size it handed them out.
//
// Larger blocks put the caller's size in a 32-bit word just before the
// caller's bytes, so free and realloc need no size from the caller. The
// header is as short as the caller's bytes allow. A type aligned to 16
// bytes has a size that is a multiple of 16, so only a block of such a size
// can be one (or an array of them): those blocks get a 16-byte header and
// stay aligned for any type. Every other size gets an 8-byte header, which
// keeps the bytes aligned for pointers, 64-bit words and doubles, all a
// record of that size can hold (the toolkit keeps no 16-aligned record in a
// block of another size; the sanitizer lanes check every access's alignment).
// Up to the pool's 4096-byte threshold they are rounded up to one of 80 size
// classes.
//
// Freed blocks of both kinds wait on per-opener free lists for the next
// allocation of their class (a kept run block still counts as live in its
// run). The lists are split into shards chosen by the calling task, each
// behind a one-word lock that is only ever tried: a task that finds its
// shard busy tries the next one, then goes to the pool under the pool
// semaphore instead of waiting, so no task spins and tasks of one opener
// rarely meet. The runs and their counts change under the pool semaphore;
// the table's entries move (a run made or given back) only while their
// changer also holds every shard, so a task holding any one shard, or the
// pool semaphore, reads the table as it stands. A changer that finds a shard
// busy does not wait: no run is made (the allocation takes a block with a
// header instead) or the empty run stays until later. A pool that has no
// room for a run fails the allocation.
// Every cached block and run still belongs to the pool, so deleting the pool
// at the last Close frees it. In address-sanitizer builds every block goes
// to the pool (host memory) at its exact size, so each overflow and free is
// seen.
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
constexpr int kClasses = 96;
constexpr int kShardBits = 4;
constexpr int kShards = 1 << kShardBits;
// What one shard keeps of one class, in bytes (at least 8 blocks).
constexpr uint32_t kClassBytes = 16384;

// Header-free blocks: classes of 8, 16, ... 256 bytes, each run about 3 KiB
// of them (two runs and some smaller blocks fill a puddle of the pool; a
// class that is an odd multiple of 8 has an even count of blocks a run, so a
// run is whole granules of the pool).
constexpr uint32_t kRunStep = 8;
constexpr uint32_t kRunMax = 256;
constexpr int kRunClasses = static_cast<int>(kRunMax / kRunStep);
constexpr uint32_t kRunBytes = 3072;
// A class that is not a multiple of kWide holds no size that is, and its
// blocks stay aligned to 8 when runs are whole multiples of kWide.
static_assert(kWide == kRunStep || kWide == 2 * kRunStep);

constexpr int run_class(size_t n) { return n == 0 ? 0 : static_cast<int>((n - 1) / kRunStep); }
constexpr uint32_t run_size(int k) { return (static_cast<uint32_t>(k) + 1) * kRunStep; }
constexpr uint32_t run_blocks(int k) {
    uint32_t m = kRunBytes / run_size(k);
    if (run_size(k) % kWide) m &= ~1u;
    return m;
}
constexpr bool runs_fit() {
    for (int k = 0; k < kRunClasses; ++k) {
        const uint32_t length = run_blocks(k) * run_size(k);
        if (length % kWide != 0 || length / kWide > 255 || length > kMaxCached || run_blocks(k) > 0xFFFE) return false;
    }
    return true;
}
static_assert(runs_fit() && run_size(kRunClasses - 1) == kRunMax && run_class(kRunMax) == kRunClasses - 1);
static_assert(run_class(1) == 0 && run_class(8) == 0 && run_class(9) == 1 && run_class(16) == 1);

// Classes of the total size of a block with a header: steps of 16 up to
// 1024, 64 up to 2048 and 128 up to 4096, so a block of more than 1024 bytes
// carries at most a sixteenth of its size beyond what was asked. A size
// finds its class through a table by 16-byte granule.
struct ClassTables {
    uint32_t size[kClasses];
    uint8_t of_granule[kMaxCached / 16];  // total in (16 g, 16 (g + 1)]
};

constexpr ClassTables make_class_tables() {
    ClassTables t{};
    int c = 0;
    for (uint32_t n = 16; n <= kMaxCached; n += n < 1024 ? 16 : n < 2048 ? 64 : 128) {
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

static_assert(class_of(kMaxCached) == kClasses - 1 && class_size(kClasses - 1) == kMaxCached);
static_assert(class_of(512) == 31 && class_size(31) == 512 && class_of(913) == 57 && class_size(57) == 928);
static_assert(class_of(1024) == 63 && class_of(1025) == 64 && class_size(64) == 1088 && class_size(80) == 2176);
// Every class holds the sizes that name it and nothing of the class below.
constexpr bool classes_fit() {
    for (uint32_t t = 1; t <= kMaxCached; ++t) {
        const int c = class_of(t);
        if (class_size(c) < t || (c > 0 && class_size(c - 1) >= t) || class_size(c) % 16 != 0) return false;
    }
    return true;
}
static_assert(classes_fit());

// The free lists of a shard: the run classes first, then the classes of
// blocks with a header. A cached block links to the next one through its
// first word.
constexpr int kLists = kRunClasses + kClasses;
constexpr int header_list(int c) { return kRunClasses + c; }
static_assert(run_size(0) >= sizeof(void*));

// Blocks one shard keeps of a list's class.
struct ListLimits {
    uint16_t of[kLists];
};
constexpr ListLimits make_list_limits() {
    ListLimits t{};
    for (int l = 0; l < kLists; ++l) {
        const uint32_t n = l < kRunClasses ? run_size(l) : class_size(l - kRunClasses);
        t.of[l] = static_cast<uint16_t>(kClassBytes / n < 8 ? 8 : kClassBytes / n);
    }
    return t;
}
constexpr ListLimits kListLimits = make_list_limits();
constexpr uint16_t list_limit(int l) { return kListLimits.of[l]; }

struct Shard {
    uint32_t busy;
    uint16_t count[kLists];
    char* head[kLists];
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

// One run: its blocks are base + i * run_size(cls), granules * kWide bytes of them.
struct Run {
    char* base;
    uint16_t live;       // blocks handed out, kept ones included
    uint16_t fresh;      // blocks from here on were never handed out
    uint16_t free_head;  // 1 + the first block given back, 0 for none
    uint8_t cls;
    uint8_t granules;
};

uint32_t run_bytes(const Run& run) { return run.granules * static_cast<uint32_t>(kWide); }
uint32_t blocks_of(const Run& run) { return run_bytes(run) / run_size(run.cls); }

// The opener's runs by address. `at`, `count`, `cap` and every entry's
// place change only under the pool semaphore with every shard held; the
// counts, `current` and `spare` change under the pool semaphore.
constexpr uint32_t kBuckets = 1024;
struct Runs {
    Run* at;
    uint32_t count;
    uint32_t cap;
    // An index over the runs' span [lo, hi): bucket b covers addresses from
    // lo + (b << shift), and first[b] counts the runs that start below it.
    uintptr_t lo;
    uintptr_t hi;
    uint32_t shift;
    uint32_t first[kBuckets + 1];
    char* current[kRunClasses];   // the run a class takes its blocks from first
    uint32_t spare[kRunClasses];  // blocks of the class not handed out, over all its runs
};

// The flag every allocation reads has a line to itself, and the shards
// start on a line boundary of their own storage (one line of slack), so no
// two shards, and no shard and the flag, share a line.
struct BlockCache {
    char before[kLine];
    uint32_t off;  // 1: every block goes straight to the pool
    alignas(PaddedShard) char shards[kLine + kShards * sizeof(PaddedShard)];
    Runs runs;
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

// Every shard, for a change of the run table; false (holding none) when
// any is busy.
bool hold_every_shard(BlockCache& bc) {
    for (unsigned i = 0; i < static_cast<unsigned>(kShards); ++i) {
        if (try_take(shard(bc, i))) continue;
        while (i-- > 0) give_back(shard(bc, i));
        return false;
    }
    return true;
}

void give_back_every_shard(BlockCache& bc) {
    for (unsigned i = 0; i < static_cast<unsigned>(kShards); ++i) give_back(shard(bc, i));
}

char* next_of(char* block) {
    char* n;
    std::memcpy(&n, block, sizeof n);
    return n;
}
void set_next(char* block, char* n) { std::memcpy(block, &n, sizeof n); }

// The first block kept on list l of a held shard, taken off it, or NULL.
inline char* pop(Shard* s, int l) {
    char* block = s->head[l];
    if (block) {
        s->head[l] = next_of(block);
        s->count[l]--;
    }
    return block;
}

char* from_cache(BlockCache& bc, int l) {
    Shard* s = take_task_shard(bc);
    if (!s) return nullptr;
    char* block = pop(s, l);
    give_back(s);
    return block;
}

// Puts the block on a held shard's list when the list has room.
bool keep(Shard* s, char* block, int l) {
    if (s->count[l] >= list_limit(l)) return false;
    set_next(block, s->head[l]);
    s->head[l] = block;
    s->count[l]++;
    return true;
}

// The run holding p, or NULL for a block with a header. The caller holds a
// shard or the pool semaphore.
[[gnu::always_inline]] inline Run* run_of(Runs& r, const void* p) {
    const auto a = reinterpret_cast<uintptr_t>(p);
    if (a - r.lo >= r.hi - r.lo) return nullptr;  // outside every run (or none)
    const uintptr_t bucket = (a - r.lo) >> r.shift;
    // The last run that starts at or below p is the last one below the next
    // bucket, and no earlier than the last one below this bucket.
    const uint32_t end = r.first[bucket + 1];
    uint32_t lo = r.first[bucket] ? r.first[bucket] - 1 : 0;
    uint32_t n = end - lo;
    if (n == 0) return nullptr;
    const Run* at = r.at;
    while (n > 1) {
        const uint32_t half = n / 2;
        lo = reinterpret_cast<uintptr_t>(at[lo + half].base) <= a ? lo + half : lo;
        n -= half;
    }
    const auto b = reinterpret_cast<uintptr_t>(at[lo].base);
    return a >= b && a - b < run_bytes(at[lo]) ? &r.at[lo] : nullptr;
}

// Makes the index again after the table changed. Every shard and the pool
// semaphore are held.
void reindex(Runs& r) {
    if (r.count == 0) {
        r.lo = r.hi = 0;
        return;
    }
    r.lo = reinterpret_cast<uintptr_t>(r.at[0].base);
    r.hi = 0;
    for (uint32_t i = 0; i < r.count; ++i) {
        const uintptr_t end = reinterpret_cast<uintptr_t>(r.at[i].base) + run_bytes(r.at[i]);
        if (end > r.hi) r.hi = end;
    }
    r.shift = 0;
    while (((r.hi - r.lo - 1) >> r.shift) >= kBuckets) ++r.shift;
    uint32_t i = 0;
    for (uint32_t b = 0; b <= kBuckets; ++b) {
        const uintptr_t start = b == kBuckets ? r.hi : r.lo + (static_cast<uintptr_t>(b) << r.shift);
        while (i < r.count && reinterpret_cast<uintptr_t>(r.at[i].base) < start) ++i;
        r.first[b] = i;
    }
    r.first[kBuckets] = r.count;
}

constexpr uint32_t kMinTable = 64;

// The table with room for one more run (a copy when it is full); false when
// the pool has no room for a larger table. Every shard and the pool
// semaphore are held.
bool table_room(Runs& r, void* pool) {
    if (r.count < r.cap) return true;
    const uint32_t cap = r.cap ? r.cap + r.cap / 2 : kMinTable;
    auto* at = static_cast<Run*>(IExec->AllocPooled(pool, cap * sizeof(Run)));
    if (!at) return false;
    if (r.count) std::memcpy(at, r.at, r.count * sizeof(Run));
    if (r.at) IExec->FreePooled(pool, r.at, r.cap * sizeof(Run));
    r.at = at;
    r.cap = cap;
    return true;
}

// A smaller table once most of it is empty (kept as it is when the pool has
// no room), none once no run is left. Every shard and the pool semaphore
// are held.
void table_shrink(Runs& r, void* pool) {
    if (r.count == 0) {
        IExec->FreePooled(pool, r.at, r.cap * sizeof(Run));
        r.at = nullptr;
        r.cap = 0;
        return;
    }
    if (r.cap <= kMinTable || r.count * 4 > r.cap) return;
    const uint32_t cap = r.cap / 2 < kMinTable ? kMinTable : r.cap / 2;
    auto* at = static_cast<Run*>(IExec->AllocPooled(pool, cap * sizeof(Run)));
    if (!at) return;
    std::memcpy(at, r.at, r.count * sizeof(Run));
    IExec->FreePooled(pool, r.at, r.cap * sizeof(Run));
    r.at = at;
    r.cap = cap;
}

// What became of a try to make a run.
enum class Made { kRun, kNoRoom, kBusy };

// A new run of class k, entered in the table; NULL when the pool has no
// room (kNoRoom) or a shard is busy (kBusy). The pool semaphore is held.
Run* make_run(BlockCache& bc, void* pool, int k, Made& why) {
    Runs& r = bc.runs;
    const uint32_t blocks = run_blocks(k);
    const uint32_t length = blocks * run_size(k);
    why = Made::kNoRoom;
    auto* base = static_cast<char*>(IExec->AllocPooled(pool, length));
    if (!base) return nullptr;
    if (!hold_every_shard(bc)) {
        IExec->FreePooled(pool, base, length);
        why = Made::kBusy;
        return nullptr;
    }
    Run* run = nullptr;
    if (table_room(r, pool)) {
        uint32_t i = r.count;
        while (i > 0 && reinterpret_cast<uintptr_t>(r.at[i - 1].base) > reinterpret_cast<uintptr_t>(base)) --i;
        std::memmove(r.at + i + 1, r.at + i, (r.count - i) * sizeof(Run));
        r.at[i] = Run{base, 0, 0, 0, static_cast<uint8_t>(k), static_cast<uint8_t>(length / kWide)};
        r.count++;
        reindex(r);
        run = &r.at[i];
    }
    give_back_every_shard(bc);
    if (!run) {
        IExec->FreePooled(pool, base, length);
        return nullptr;
    }
    r.current[k] = base;
    r.spare[k] += blocks;
    why = Made::kRun;
    return run;
}

// Gives the empty run at index i back to the pool when every shard can be
// held; false when it stays. The pool semaphore is held.
bool drop_run(BlockCache& bc, void* pool, uint32_t i) {
    Runs& r = bc.runs;
    if (!hold_every_shard(bc)) return false;
    const Run run = r.at[i];
    std::memmove(r.at + i, r.at + i + 1, (r.count - i - 1) * sizeof(Run));
    r.count--;
    table_shrink(r, pool);
    reindex(r);
    give_back_every_shard(bc);
    if (r.current[run.cls] == run.base) r.current[run.cls] = nullptr;
    r.spare[run.cls] -= blocks_of(run);
    IExec->FreePooled(pool, run.base, run_bytes(run));
    return true;
}

bool has_room(const Run& run) { return run.live < blocks_of(run); }

// A block of run class k: from the class's current run, another run with
// room, or a new run; NULL when none can be had (`why` tells). The pool
// semaphore is held.
char* take_from_runs(BlockCache& bc, void* pool, int k, Made& why) {
    Runs& r = bc.runs;
    Run* run = r.current[k] ? run_of(r, r.current[k]) : nullptr;
    if (!run || !has_room(*run)) {
        // The current run (if any) is full here, so every spare block of
        // the class lies in another run.
        run = nullptr;
        if (r.spare[k] > 0) {
            for (uint32_t i = 0; i < r.count; ++i)
                if (r.at[i].cls == k && has_room(r.at[i])) {
                    run = &r.at[i];
                    r.current[k] = run->base;
                    break;
                }
        }
        if (!run) run = make_run(bc, pool, k, why);
        if (!run) return nullptr;
    }
    uint32_t i;
    if (run->free_head) {
        i = run->free_head - 1u;
        uint16_t next;
        std::memcpy(&next, run->base + i * run_size(k), sizeof next);
        run->free_head = next;
    } else {
        i = run->fresh++;
    }
    run->live++;
    r.spare[k]--;
    return run->base + i * run_size(k);
}

// Gives a run block back to its run; an empty run other than its class's
// current one goes back to the pool when it can. The pool semaphore is held.
void give_to_run(BlockCache& bc, void* pool, Run* run, char* block) {
    Runs& r = bc.runs;
    const int k = run->cls;
    const auto i = static_cast<uint16_t>(static_cast<uint32_t>(block - run->base) / run_size(k));
    std::memcpy(block, &run->free_head, sizeof run->free_head);
    run->free_head = static_cast<uint16_t>(i + 1);
    run->live--;
    r.spare[k]++;
    if (run->live == 0 && run->base != r.current[k]) drop_run(bc, pool, static_cast<uint32_t>(run - r.at));
}

// Gives every empty run back to the pool when every shard can be held.
// The pool semaphore is held.
void drop_empty_runs(BlockCache& bc, void* pool) {
    Runs& r = bc.runs;
    for (uint32_t i = r.count; i-- > 0;)
        if (r.at[i].live == 0 && !drop_run(bc, pool, i)) return;
}

void set_size(char* p, uint32_t n) { std::memcpy(p - sizeof n, &n, sizeof n); }

uint32_t size_of(const void* p) {
    uint32_t n;
    std::memcpy(&n, static_cast<const char*>(p) - sizeof n, sizeof n);
    return n;
}

// What the pool hands out for a block with a header of n caller's bytes:
// the header and the bytes, rounded up to the class when the block is a
// small one.
uint32_t total_for(size_t n) {
    const auto total = static_cast<uint32_t>(n + header_for(n));
    return kRoundToClass && total <= kMaxCached ? class_size(class_of(total)) : total;
}

// The pool's side of malloc and free, out of the cached blocks' path.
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

[[gnu::noinline]] char* from_runs(BlockCache& bc, void* pool, int k, Made& why) {
    auto lock = pool_lock();
    why = Made::kRun;
    return take_from_runs(bc, pool, k, why);
}

// A block given back to the pool or its run, looked up under the pool
// semaphore.
[[gnu::noinline]] void free_locked(BlockCache& bc, void* pool, char* p) {
    auto lock = pool_lock();
    if (Run* run = kRoundToClass ? run_of(bc.runs, p) : nullptr) {
        give_to_run(bc, pool, run, p);
        return;
    }
    const uint32_t n = size_of(p);
    IExec->FreePooled(pool, p - header_for(n), total_for(n));
}

// A block with a header given back to the pool.
[[gnu::noinline]] void free_with_header(void* pool, char* p, uint32_t n) {
    auto lock = pool_lock();
    IExec->FreePooled(pool, p - header_for(n), total_for(n));
}

// The run class of p, or -1 for a block with a header.
int run_class_of(BlockCache& bc, const void* p) {
    if (!kRoundToClass) return -1;
    if (Shard* s = take_task_shard(bc)) {
        const Run* run = run_of(bc.runs, p);
        const int k = run ? run->cls : -1;
        give_back(s);
        return k;
    }
    auto lock = pool_lock();
    const Run* run = run_of(bc.runs, p);
    return run ? run->cls : -1;
}

// A run block of class `from` resized to `n` bytes of run class `to` on a
// held shard: it moves to a kept block of the new class and takes the old
// one's place on its list. NULL (nothing changed) when the shard keeps no
// block of the new class or has no room for the old one.
char* move_on_shard(Shard* s, char* p, int from, int to, size_t n) {
    char* q = s->head[to];
    if (!q || s->count[from] >= list_limit(from)) return nullptr;
    s->head[to] = next_of(q);
    s->count[to]--;
    std::memcpy(q, p, run_size(from) < n ? run_size(from) : n);
    keep(s, p, from);
    return q;
}

// What malloc does past a cached run block of the task's own shard: the
// neighbouring shard when the task's one is busy, then the runs, then a
// block with a header.
[[gnu::noinline]] void* malloc_slow(BlockCache& bc, void* pool, size_t n, bool list_empty) {
    if (!pool || n > UINT32_MAX - kWide) return nullptr;
    if (kRoundToClass && n <= kRunMax && cache_on(bc)) {
        const int k = run_class(n);
        if (!list_empty) {
            // The task's shard was busy: the next one may hold a block.
            Shard* s = shard(bc, (task_shard_index() + 1) % static_cast<unsigned>(kShards));
            if (try_take(s)) {
                char* block = pop(s, k);
                give_back(s);
                if (block) return block;
            }
        }
        Made why;
        if (char* block = from_runs(bc, pool, k, why)) return block;
        // The pool's refusal is the allocation's; a table that cannot
        // change now leaves a block with a header.
        if (why == Made::kNoRoom) return nullptr;
    }
    const size_t header = header_for(n);
    auto total = static_cast<uint32_t>(n + header);
    if (kRoundToClass && total <= kMaxCached) {
        const int c = class_of(total);
        if (n > kRunMax && cache_on(bc)) {
            if (char* block = from_cache(bc, header_list(c))) {
                set_size(block + header, static_cast<uint32_t>(n));
                return block + header;
            }
        }
        total = class_size(c);
    }
    return from_pool(pool, n, total);
}

// What free does when the task's shard is busy or the block does not stay
// on it.
// A block freed on a held shard, which it gives back: kept there when the
// cache is on (`on`) and its list has room, else given back to its run or
// the pool.
[[gnu::always_inline]] inline void free_on_shard(BlockCache& bc, void* pool, Shard* s, char* block, bool on) {
    if (const Run* run = run_of(bc.runs, block)) {
        const bool kept = on && keep(s, block, run->cls);
        give_back(s);
        if (!kept) free_locked(bc, pool, block);
        return;
    }
    const uint32_t n = size_of(block);
    const auto total = static_cast<uint32_t>(n + header_for(n));
    const bool kept =
        on && n > kRunMax && total <= kMaxCached && keep(s, block - header_for(n), header_list(class_of(total)));
    give_back(s);
    if (!kept) free_with_header(pool, block, n);
}

[[gnu::noinline]] void free_slow(BlockCache& bc, void* pool, char* block) {
    if (kRoundToClass) {
        Shard* s = take_task_shard(bc);
        if (!s) return free_locked(bc, pool, block);
        return free_on_shard(bc, pool, s, block, cache_on(bc));
    }
    free_with_header(pool, block, size_of(block));
}
}  // namespace

// The common case, a run block kept on the task's own shard, touches only
// that shard; everything else goes out of line.
void* malloc(size_t n) {
    void* pool = opener->pool;
    BlockCache& bc = *cache;
    bool list_empty = false;
    if (kRoundToClass && n <= kRunMax && pool && cache_on(bc)) {
        Shard* s = shard(bc, task_shard_index());
        if (try_take(s)) {
            char* block = pop(s, run_class(n));
            give_back(s);
            if (block) return block;
            list_empty = true;
        }
    }
    return malloc_slow(bc, pool, n, list_empty);
}

void free(void* p) {
    if (!p) return;
    // Outside any opener (no pool) nothing is kept or given back: the
    // image's cells are what the next Open copies.
    void* pool = opener->pool;
    if (!pool) return;
    BlockCache& bc = *cache;
    auto* block = static_cast<char*>(p);
    if (kRoundToClass && cache_on(bc)) {
        Shard* s = shard(bc, task_shard_index());
        if (try_take(s)) return free_on_shard(bc, pool, s, block, true);
    }
    free_slow(bc, pool, block);
}

void* realloc(void* p, size_t n) {
    if (n == 0) {
        free(p);
        return nullptr;
    }
    if (!p) return malloc(n);
    // The bytes the block can hold: its class for a run block, the caller's
    // size for a block with a header.
    size_t old;
    int k = -1;
    if (kRoundToClass && opener->pool) {
        BlockCache& bc = *cache;
        Shard* s = shard(bc, task_shard_index());
        if (try_take(s)) {
            const Run* run = run_of(bc.runs, p);
            k = run ? run->cls : -1;
            if (k >= 0 && n <= kRunMax) {
                const int to = run_class(n);
                char* q = to == k ? static_cast<char*>(p)
                          : cache_on(bc) ? move_on_shard(s, static_cast<char*>(p), k, to, n)
                                         : nullptr;
                if (q) {
                    give_back(s);
                    return q;
                }
            }
            give_back(s);
        } else {
            k = run_class_of(bc, p);
            if (k >= 0 && n <= kRunMax && run_class(n) == k) return p;
        }
    }
    if (k >= 0) {
        old = run_size(k);
    } else {
        old = size_of(p);
        // A size of the same class and header fits the block as it is.
        if (kRoundToClass && n <= kMaxCached && header_for(n) == header_for(old) && total_for(n) == total_for(old) &&
            total_for(old) <= kMaxCached) {
            set_size(static_cast<char*>(p), static_cast<uint32_t>(n));
            return p;
        }
    }
    void* q = malloc(n);
    if (!q) return nullptr;
    std::memcpy(q, p, old < n ? old : n);
    free(p);
    return q;
}

void block_cache_flush() {
    void* pool = opener->pool;
    if (pool == nullptr) return;
    BlockCache& bc = *cache;
    for (unsigned i = 0; i < static_cast<unsigned>(kShards); ++i) {
        Shard* s = shard(bc, i);
        while (!try_take(s)) {
        }
        {
            auto lock = pool_lock();
            for (int l = 0; l < kLists; ++l) {
                char* block = s->head[l];
                s->head[l] = nullptr;
                s->count[l] = 0;
                while (block) {
                    char* next = next_of(block);
                    if (l >= kRunClasses)
                        IExec->FreePooled(pool, block, class_size(l - kRunClasses));
                    else if (Run* run = run_of(bc.runs, block))
                        give_to_run(bc, pool, run, block);
                    block = next;
                }
            }
        }
        give_back(s);
    }
    auto lock = pool_lock();
    drop_empty_runs(bc, pool);
}

void set_block_cache(bool on) {
    __atomic_store_n(&cache->off, on ? 0u : 1u, __ATOMIC_RELAXED);
    if (!on) block_cache_flush();
}

}  // namespace tamzel::rt
