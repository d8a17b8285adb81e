// Stand-in exec memory pools. Blocks up to the pool's threshold are carved
// from puddles of the pool's puddle size, as the system's pools do; larger
// blocks are host blocks of their own. A puddle is aligned to its size and
// begins with two bitmaps over its 16-byte granules: where each run
// (a block or a stretch of free space) begins, and which runs are blocks
// handed out. A block costs no header and no table entry; the bitmaps let
// FreePooled ignore anything the pool did not hand out (or has taken back
// already) and find a block's length without trusting the caller's. Free
// runs merge with free neighbours and wait in lists by length for the next
// allocation (best fit); a puddle whose blocks are all back is given to the
// host. Deleting the pool frees every puddle and large block still in it.
//
// In address-sanitizer builds every block is a host block at its exact
// size, so the sanitizer sees each overrun and each use after a free.
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "standin_local.h"

#if defined(__SANITIZE_ADDRESS__)
#define AMIGA_POOL_HOST_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define AMIGA_POOL_HOST_BLOCKS 1
#endif
#endif

namespace amiga {

namespace {

constexpr bool kHostBlocksOnly =
#ifdef AMIGA_POOL_HOST_BLOCKS
    true;
#else
    false;
#endif

// The addresses of a pool's puddles or of its large blocks, as an
// open-addressed table (linear probing, at most three quarters full,
// halved when an eighth full).
class AddressSet {
public:
    AddressSet() = default;
    AddressSet(const AddressSet&) = delete;
    AddressSet& operator=(const AddressSet&) = delete;
    ~AddressSet() { std::free(slots_); }

    size_t size() const { return count_; }

    // False when the table cannot grow; the address is then not recorded.
    bool insert(void* p) {
        if ((count_ + 1) * 4 > cap_ * 3 && !resize(cap_ ? cap_ * 2 : kMinCap)) return false;
        size_t i = home(p);
        while (slots_[i]) i = (i + 1) & (cap_ - 1);
        slots_[i] = p;
        count_++;
        return true;
    }

    bool contains(const void* p) const {
        if (!count_) return false;
        for (size_t i = home(p); slots_[i]; i = (i + 1) & (cap_ - 1))
            if (slots_[i] == p) return true;
        return false;
    }

    // False when the set does not hold p.
    bool erase(const void* p) {
        if (!count_) return false;
        size_t i = home(p);
        while (slots_[i] != p) {
            if (!slots_[i]) return false;
            i = (i + 1) & (cap_ - 1);
        }
        // Backward shift: an entry after the hole moves into it unless its
        // home lies cyclically in (hole, entry].
        for (size_t j = (i + 1) & (cap_ - 1); slots_[j]; j = (j + 1) & (cap_ - 1)) {
            const size_t k = home(slots_[j]);
            if (i <= j ? (k <= i || k > j) : (k <= i && k > j)) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i] = nullptr;
        count_--;
        if (cap_ > kMinCap && count_ * 8 < cap_) resize(cap_ / 2);  // a failed shrink keeps the table
        return true;
    }

    template <class F>
    void for_each(F f) const {
        for (size_t i = 0; i < cap_; ++i)
            if (slots_[i]) f(slots_[i]);
    }

private:
    static constexpr size_t kMinCap = 16;

    size_t home(const void* p) const {
        const uint64_t h = (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) >> 4) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h >> (64 - bits_));
    }

    bool resize(size_t cap) {
        auto** fresh = static_cast<void**>(std::calloc(cap, sizeof(void*)));
        if (!fresh) return false;
        void** old = slots_;
        const size_t old_cap = cap_;
        slots_ = fresh;
        cap_ = cap;
        bits_ = static_cast<unsigned>(__builtin_ctzll(cap));
        for (size_t i = 0; i < old_cap; ++i) {
            if (!old[i]) continue;
            size_t j = home(old[i]);
            while (slots_[j]) j = (j + 1) & (cap_ - 1);
            slots_[j] = old[i];
        }
        std::free(old);
        return true;
    }

    void** slots_ = nullptr;
    size_t cap_ = 0;  // 0 or a power of two
    size_t count_ = 0;
    unsigned bits_ = 0;
};

// Puddles of every pool, for the stand-in's counters.
std::atomic<long> g_puddles{0};

constexpr size_t kGranule = 16;
constexpr size_t kMinPuddle = 1024;
constexpr size_t kMaxPuddle = size_t{1} << 20;
constexpr size_t kDefaultPuddle = 8192;
constexpr size_t kDefaultThreshold = 4096;

// A free run keeps its list links in its first granule.
struct FreeLinks {
    char* prev;
    char* next;
};
static_assert(sizeof(FreeLinks) <= kGranule);

bool test_bit(const uint64_t* map, size_t g) { return (map[g >> 6] >> (g & 63)) & 1; }
void set_bit(uint64_t* map, size_t g) { map[g >> 6] |= uint64_t{1} << (g & 63); }
void clear_bit(uint64_t* map, size_t g) { map[g >> 6] &= ~(uint64_t{1} << (g & 63)); }

// The first set bit after g, or `end` when there is none below it.
size_t next_bit(const uint64_t* map, size_t g, size_t end) {
    size_t i = g + 1;
    if (i >= end) return end;
    size_t w = i >> 6;
    uint64_t bits = map[w] & (~uint64_t{0} << (i & 63));
    while (!bits) {
        if (++w << 6 >= end) return end;
        bits = map[w];
    }
    const size_t at = (w << 6) + static_cast<size_t>(std::countr_zero(bits));
    return at < end ? at : end;
}

// The last set bit before g; the caller knows one exists.
size_t prev_bit(const uint64_t* map, size_t g) {
    size_t w = (g - 1) >> 6;
    uint64_t bits = map[w] & (~uint64_t{0} >> (63 - ((g - 1) & 63)));
    while (!bits) bits = map[--w];
    return (w << 6) + 63 - static_cast<size_t>(std::countl_zero(bits));
}

class Pool {
public:
    Pool(size_t puddle, size_t threshold) {
        if (puddle < kMinPuddle) puddle = kMinPuddle;
        if (puddle > kMaxPuddle) puddle = kMaxPuddle;
        puddle_ = std::bit_ceil(puddle);
        granules_ = puddle_ / kGranule;
        words_ = granules_ / 64;
        // The bitmaps and the count of blocks handed out, in whole granules.
        head_ = (2 * words_ * sizeof(uint64_t) + sizeof(uint32_t) + kGranule - 1) / kGranule;
        const size_t room = (granules_ - head_) * kGranule;
        threshold_ = kHostBlocksOnly ? 0 : (threshold < room ? threshold : room);
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // False when the bookkeeping cannot be made.
    bool ready() {
        bins_ = static_cast<char**>(std::calloc(granules_ + 1, sizeof(char*)));
        filled_ = static_cast<uint64_t*>(std::calloc(granules_ / 64 + 1, sizeof(uint64_t)));
        return bins_ && filled_;
    }

    ~Pool() {
        g_puddles -= static_cast<long>(puddles_.size());
        puddles_.for_each([](void* p) { std::free(p); });
        large_.for_each([](void* p) { std::free(p); });
        std::free(bins_);
        std::free(filled_);
    }

    long blocks() const { return blocks_; }

    void* alloc(size_t size) {
        if (size == 0) size = 1;
        void* p = size <= threshold_ ? carve((size + kGranule - 1) / kGranule) : alloc_large(size);
        if (p) blocks_++;
        return p;
    }

    // False when p is none of the pool's blocks (the block is then left alone).
    bool free(void* p) {
        if (large_.erase(p)) {
            std::free(p);
            blocks_--;
            return true;
        }
        if (!threshold_) return false;
        const auto a = reinterpret_cast<uintptr_t>(p);
        char* base = reinterpret_cast<char*>(a & ~static_cast<uintptr_t>(puddle_ - 1));
        const size_t g = (a - reinterpret_cast<uintptr_t>(base)) / kGranule;
        if (a % kGranule || g < head_ || !puddles_.contains(base)) return false;
        if (!test_bit(starts(base), g) || !test_bit(used(base), g)) return false;
        release(base, g);
        blocks_--;
        return true;
    }

private:
    uint64_t* starts(char* base) const { return reinterpret_cast<uint64_t*>(base); }
    uint64_t* used(char* base) const { return reinterpret_cast<uint64_t*>(base) + words_; }
    uint32_t* live(char* base) const { return reinterpret_cast<uint32_t*>(reinterpret_cast<uint64_t*>(base) + 2 * words_); }
    char* at(char* base, size_t g) const { return base + g * kGranule; }
    char* base_of(const char* run) const {
        return reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(run) & ~static_cast<uintptr_t>(puddle_ - 1));
    }

    FreeLinks* links(char* run) const { return std::launder(reinterpret_cast<FreeLinks*>(run)); }

    void bin_insert(char* run, size_t n) {
        auto* l = new (run) FreeLinks{nullptr, bins_[n]};
        if (l->next) links(l->next)->prev = run;
        bins_[n] = run;
        set_bit(filled_, n);
    }

    void bin_remove(char* run, size_t n) {
        FreeLinks* l = links(run);
        if (l->prev)
            links(l->prev)->next = l->next;
        else
            bins_[n] = l->next;
        if (l->next) links(l->next)->prev = l->prev;
        if (!bins_[n]) clear_bit(filled_, n);
    }

    // The shortest free run of at least n granules, or none.
    size_t best_bin(size_t n) const {
        for (size_t w = n >> 6; w <= granules_ / 64; ++w) {
            uint64_t bits = filled_[w];
            if (w == n >> 6) bits &= ~uint64_t{0} << (n & 63);
            if (bits) return (w << 6) + static_cast<size_t>(std::countr_zero(bits));
        }
        return 0;
    }

    char* new_puddle() {
        void* mem = std::aligned_alloc(puddle_, puddle_);
        if (!mem) return nullptr;
        if (!puddles_.insert(mem)) {
            std::free(mem);
            return nullptr;
        }
        g_puddles++;
        char* base = static_cast<char*>(mem);
        std::memset(base, 0, head_ * kGranule);
        set_bit(starts(base), head_);
        bin_insert(at(base, head_), granules_ - head_);
        return base;
    }

    char* carve(size_t n) {
        size_t b = best_bin(n);
        if (!b) {
            if (!new_puddle()) return nullptr;
            b = granules_ - head_;
        }
        char* run = bins_[b];
        bin_remove(run, b);
        char* base = base_of(run);
        const size_t g = static_cast<size_t>(run - base) / kGranule;
        if (b > n) {  // the rest stays free
            set_bit(starts(base), g + n);
            bin_insert(at(base, g + n), b - n);
        }
        set_bit(used(base), g);
        ++*live(base);
        return run;
    }

    void release(char* base, size_t g) {
        clear_bit(used(base), g);
        size_t end = next_bit(starts(base), g, granules_);
        if (end < granules_ && !test_bit(used(base), end)) {  // a free run follows: join it
            const size_t after = next_bit(starts(base), end, granules_);
            bin_remove(at(base, end), after - end);
            clear_bit(starts(base), end);
            end = after;
        }
        if (g > head_) {
            const size_t before = prev_bit(starts(base), g);
            if (!test_bit(used(base), before)) {  // a free run precedes: join it
                bin_remove(at(base, before), g - before);
                clear_bit(starts(base), g);
                g = before;
            }
        }
        if (--*live(base) == 0) {  // the puddle is one free run again
            puddles_.erase(base);
            std::free(base);
            g_puddles--;
            return;
        }
        bin_insert(at(base, g), end - g);
    }

    void* alloc_large(size_t size) {
        void* p = std::malloc(size);
        if (p && !large_.insert(p)) {
            std::free(p);
            p = nullptr;
        }
        return p;
    }

    size_t puddle_ = 0;     // a power of two; puddles are aligned to it
    size_t granules_ = 0;   // of a puddle
    size_t words_ = 0;      // of each bitmap
    size_t head_ = 0;       // granules the bitmaps take at a puddle's start
    size_t threshold_ = 0;  // larger blocks are host blocks (0: all are)
    AddressSet puddles_;
    AddressSet large_;
    char** bins_ = nullptr;       // free runs by length in granules
    uint64_t* filled_ = nullptr;  // which bins hold a run
    long blocks_ = 0;
};

}  // namespace

namespace detail {

void* pool_create(const TagItem* tags) {
    const size_t puddle = GetTagDataRaw(ASOPOOL_Puddle, kDefaultPuddle, tags);
    const size_t threshold = GetTagDataRaw(ASOPOOL_Threshold, kDefaultThreshold, tags);
    auto* pool = new (std::nothrow) Pool(puddle, threshold);
    if (pool && !pool->ready()) {
        delete pool;
        pool = nullptr;
    }
    return pool;
}

long pool_delete(void* pool) {
    auto* p = static_cast<Pool*>(pool);
    const long left = p->blocks();
    delete p;
    return left;
}

void* pool_alloc(void* pool, size_t size) { return static_cast<Pool*>(pool)->alloc(size); }

bool pool_free(void* pool, void* mem) { return static_cast<Pool*>(pool)->free(mem); }

long puddles() { return g_puddles.load(); }

// Slabs of small system objects: host blocks of kSlab bytes aligned to
// their size, a header slot and then slots of kSmallObject bytes, so an
// object costs its own bytes and no host header of its own. Slabs with a
// free slot are chained; a slab whose slots are all back goes to the host
// unless it is the only one with room left.
namespace {
constexpr size_t kSlab = 4096;
struct Slab {
    Slab* prev;  // of the slabs with room
    Slab* next;
    char* free;         // freed slots, linked through their first word
    uint32_t fresh;     // slots never handed out start here
    uint32_t live;
    bool with_room;
};
static_assert(sizeof(Slab) <= kSmallObject && kSmallObject % 16 == 0 && (kSlab & (kSlab - 1)) == 0);
constexpr uint32_t kSlots = static_cast<uint32_t>((kSlab - kSmallObject) / kSmallObject);

struct Slabs {
    std::mutex m;
    Slab* room = nullptr;  // slabs with a free slot
    AddressSet all;
};
// Never destroyed: objects may be freed while the program ends.
Slabs& slabs() {
    static Slabs* s = new Slabs;
    return *s;
}

void link_room(Slabs& ss, Slab* b) {
    b->prev = nullptr;
    b->next = ss.room;
    if (ss.room) ss.room->prev = b;
    ss.room = b;
    b->with_room = true;
}

void unlink_room(Slabs& ss, Slab* b) {
    if (b->prev) b->prev->next = b->next;
    else ss.room = b->next;
    if (b->next) b->next->prev = b->prev;
    b->prev = b->next = nullptr;
    b->with_room = false;
}

char* slot_at(Slab* b, uint32_t i) { return reinterpret_cast<char*>(b) + kSmallObject * (i + 1); }
}  // namespace

void* small_object_alloc() {
    if (kHostBlocksOnly) return std::aligned_alloc(16, kSmallObject);
    Slabs& ss = slabs();
    std::lock_guard<std::mutex> l(ss.m);
    Slab* b = ss.room;
    if (!b) {
        void* mem = std::aligned_alloc(kSlab, kSlab);
        if (!mem) return nullptr;
        if (!ss.all.insert(mem)) {
            std::free(mem);
            return nullptr;
        }
        b = new (mem) Slab{nullptr, nullptr, nullptr, 0, 0, false};
        link_room(ss, b);
    }
    char* p;
    if (b->free) {
        p = b->free;
        std::memcpy(&b->free, p, sizeof(char*));
    } else {
        p = slot_at(b, b->fresh++);
    }
    if (++b->live == kSlots) unlink_room(ss, b);
    return p;
}

bool small_object_free(void* p) {
    if (kHostBlocksOnly) return false;
    Slabs& ss = slabs();
    auto* b = reinterpret_cast<Slab*>(reinterpret_cast<uintptr_t>(p) & ~static_cast<uintptr_t>(kSlab - 1));
    std::lock_guard<std::mutex> l(ss.m);
    if (!ss.all.contains(b)) return false;
    auto* slot = static_cast<char*>(p);
    std::memcpy(slot, &b->free, sizeof(char*));
    b->free = slot;
    --b->live;
    if (!b->with_room) link_room(ss, b);
    if (b->live == 0 && (b->prev || b->next)) {
        unlink_room(ss, b);
        ss.all.erase(b);
        std::free(b);
    }
    return true;
}

}  // namespace detail
}  // namespace amiga
