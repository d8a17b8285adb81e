// Stand-in exec: libraries and interfaces, semaphores, memory, tasks.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "amiga/libraries.h"
#include "amiga/standin.h"
#include "standin_local.h"

// Library files linked into the program announce themselves in this section.
extern "C" {
extern const amiga::LibraryFile* const __start_amiga_files[] __attribute__((weak));
extern const amiga::LibraryFile* const __stop_amiga_files[] __attribute__((weak));
}

namespace amiga {

// The calling task's record as a plain word, read without the holder's
// set-up check on every semaphore call and by FindTask(NULL).
constinit thread_local Task* current_task_word = nullptr;

namespace {

// A semaphore holds only its state. Taking a free semaphore, nesting by
// its owner and giving it back are one atomic step on the state word; only
// a task that has to wait takes the host mutex and condition variable, from
// a small fixed set shared by address, so a semaphore object takes about
// what the real one does.
//
// The word: kExclusive while a task holds it exclusively, the count of
// shared holders in the low bits, and kWaiters while some task sleeps on the
// semaphore's guard. The owner and its nesting depth are written only by the
// owner while it holds the semaphore exclusively; another task reading the
// owner never finds itself there.
constexpr uint32_t kExclusive = 0x80000000u;
constexpr uint32_t kWaiters = 0x40000000u;
constexpr uint32_t kSharedCount = 0x3FFFFFFFu;

struct SemImpl {
    std::atomic<uint32_t> word{0};
    int nest = 0;
    std::atomic<Task*> owner{nullptr};
};
static_assert(sizeof(SemImpl) <= sizeof(SignalSemaphore::impl) && alignof(SemImpl) <= 16);
static_assert(sizeof(SemImpl) <= 16, "a semaphore asked for with the toolkit's size tag holds the state");

SemImpl* sem_of(SignalSemaphore* sem) { return std::launder(reinterpret_cast<SemImpl*>(sem->impl)); }

struct SemGuard {
    std::mutex m;
    std::condition_variable cv;
};
constexpr size_t kSemGuards = 64;

// Never destroyed: semaphores are used until the program ends.
SemGuard& guard_of(const SignalSemaphore* sem) {
    static SemGuard* guards = new SemGuard[kSemGuards];
    const auto a = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(sem) >> 4) * 0x9E3779B97F4A7C15ull;
    return guards[a >> 58];
}
static_assert(kSemGuards == 64);

// What an allocated semaphore object takes: its size tag, at least the state.
size_t semaphore_bytes(const TagItem* tags) {
    const TagItem* t = tags ? FindTagItemRaw(ASOSEM_Size, tags) : nullptr;
    size_t n = t ? t->ti_Data : 0;
    if (n < sizeof(SemImpl)) n = sizeof(SemImpl);
    return (n + 15) & ~size_t{15};
}

struct State {
    std::mutex m;
    std::unordered_map<std::string, Library*> libraries; // by name, in the system list
    std::unordered_set<Library*> system_libs;
    std::map<std::string, const LibraryFile*> files;
    std::unordered_set<const LibraryFile*> relocated;
    std::atomic<long> sys_objects{0};
    std::atomic<long> vec_allocs{0};
    std::atomic<long> pooled{0};
};

// Never destroyed: libraries may still be loaded when the program ends.
State& state() {
    static State* s = new State;
    return *s;
}

struct TaskHolder {
    Task* task = nullptr;
    ~TaskHolder() { delete task; }
};
thread_local TaskHolder t_task;

[[gnu::noinline]] Task* make_current_task() {
    if (!t_task.task) {
        t_task.task = new Task{};
        t_task.task->tc_Node.ln_Name = "thread";
    }
    current_task_word = t_task.task;
    return t_task.task;
}

Task* current_task() {
    if (Task* me = current_task_word) return me;
    return make_current_task();
}

bool may_take(uint32_t word, bool shared) {
    return shared ? (word & kExclusive) == 0 : (word & ~kWaiters) == 0;
}

// A task that found the semaphore taken: under the guard it takes it as
// soon as it may, else marks the word and sleeps until a release that
// finds the mark wakes the guard's sleepers to look again.
void obtain_waiting(SignalSemaphore* sem, SemImpl* s, bool shared) {
    SemGuard& g = guard_of(sem);
    std::unique_lock<std::mutex> l(g.m);
    uint32_t w = s->word.load(std::memory_order_relaxed);
    for (;;) {
        if (may_take(w, shared)) {
            if (s->word.compare_exchange_weak(w, shared ? w + 1 : (w | kExclusive), std::memory_order_acquire,
                                              std::memory_order_relaxed))
                return;
            continue;
        }
        if ((w & kWaiters) == 0 &&
            !s->word.compare_exchange_weak(w, w | kWaiters, std::memory_order_relaxed, std::memory_order_relaxed))
            continue;
        g.cv.wait(l);
        w = s->word.load(std::memory_order_relaxed);
    }
}

// A release that cleared the waiters' mark wakes them (under the guard, so
// none is between marking and sleeping). Sleepers on other semaphores of
// the same guard look again and go back to sleep.
[[gnu::noinline]] void wake_waiters(SignalSemaphore* sem) {
    SemGuard& g = guard_of(sem);
    { std::lock_guard<std::mutex> l(g.m); }
    g.cv.notify_all();
}

}  // namespace

ExtendedLibrary* extended(Library* lib) {
    return reinterpret_cast<ExtendedLibrary*>(reinterpret_cast<char*>(lib) + lib->lib_PosSize);
}

constinit thread_local void* data_base_reg = nullptr;

void vector_end() {}

void register_file(const LibraryFile* file) {
    std::lock_guard<std::mutex> g(state().m);
    state().files[file->name] = file;
}

namespace detail {

const LibraryFile* find_file(const char* name) {
    std::lock_guard<std::mutex> g(state().m);
    auto it = state().files.find(name);
    if (it != state().files.end()) return it->second;
    if (__start_amiga_files)
        for (auto* p = __start_amiga_files; p != __stop_amiga_files; ++p)
            if (std::strcmp((*p)->name, name) == 0) return *p;
    return nullptr;
}

bool relocate_once(const LibraryFile* f) {
    std::lock_guard<std::mutex> g(state().m);
    return state().relocated.insert(f).second;
}

void add_system_library(Library* lib) {
    std::lock_guard<std::mutex> g(state().m);
    state().system_libs.insert(lib);
    state().libraries[lib->lib_Node.ln_Name] = lib;
}

Interface* make_interface(Library* lib, const char* name, ULONG version, const VecFn* vectors,
                          size_t object_size) {
    ULONG n = 0;
    if (vectors)
        while (vectors[n] != VEC_END) ++n;
    void* mem = ::operator new(object_size, std::nothrow);
    if (!mem) return nullptr;
    std::memset(mem, 0, object_size);
    auto* iface = static_cast<Interface*>(mem);
    iface->Data.LibBase = lib;
    iface->Data.Version = version;
    iface->Data.Name = name;
    iface->Data.NumVectors = n;
    iface->Vectors = n ? new (std::nothrow) VecFn[n] : nullptr;
    for (ULONG i = 0; i < n; ++i) iface->Vectors[i] = vectors[i];
    return iface;
}

void free_interface(Interface* iface) {
    if (!iface) return;
    delete[] iface->Vectors;
    ::operator delete(iface);
}

}  // namespace detail

Library* ExecIFace::CreateLibrary(const TagItem* tags) {
    if (standin::should_fail("CreateLibrary")) return nullptr;
    ULONG size = 0;
    LibInitFn init = nullptr;
    BPTR seglist = nullptr;
    const TagItem* const* ifaces = nullptr;
    void* vec68k = nullptr;
    const TagItem* state_ptr = tags;
    while (const TagItem* t = next_tag_item(&state_ptr)) {
        switch (t->ti_Tag) {
        case CLT_DataSize: size = static_cast<ULONG>(t->ti_Data); break;
        case CLT_InitFunc: init = reinterpret_cast<LibInitFn>(t->ti_Data); break;
        case CLT_SegList: seglist = reinterpret_cast<BPTR>(t->ti_Data); break;
        case CLT_Interfaces: ifaces = reinterpret_cast<const TagItem* const*>(t->ti_Data); break;
        case CLT_Vector68K: vec68k = reinterpret_cast<void*>(t->ti_Data); break;
        default: break;
        }
    }
    if (size < sizeof(Library)) size = sizeof(Library);
    size = (size + 7u) & ~7u;
    // A 68k vector table becomes the jump table in front of the base: the
    // entry at LVO -6(k+1) jumps to trap record k. Such a base lives in
    // emulated memory, so 68k code reaches it through A6.
    const auto* vec = static_cast<const void* const*>(vec68k);
    size_t entries = 0;
    if (vec)
        while (reinterpret_cast<uintptr_t>(vec[entries]) != kVector68kEnd) ++entries;
    const size_t neg = (6 * entries + 15u) & ~size_t{15};  // keeps the base's alignment
    if (neg > 0xFFF8u) return nullptr;
    const size_t total = neg + size + sizeof(ExtendedLibrary);
    void* mem = neg ? detail::emulated_alloc(total) : std::calloc(1, total);
    if (!mem) return nullptr;
    auto* lib = reinterpret_cast<Library*>(static_cast<uint8_t*>(mem) + neg);
    lib->lib_PosSize = static_cast<uint16_t>(size);
    lib->lib_NegSize = static_cast<uint16_t>(neg);
    for (size_t k = 0; k < entries; ++k) {
        uint8_t* at = reinterpret_cast<uint8_t*>(lib) - 6 * (k + 1);
        if (!vec[k]) {  // an empty entry: ILLEGAL
            at[0] = 0x4A;
            at[1] = 0xFC;
            continue;
        }
        const ULONG target = detail::emulated_record(vec[k], 10);
        const uint8_t jmp[6] = {0x4E, 0xF9, static_cast<uint8_t>(target >> 24), static_cast<uint8_t>(target >> 16),
                                static_cast<uint8_t>(target >> 8), static_cast<uint8_t>(target)};
        std::memcpy(at, jmp, sizeof jmp);
    }
    ExtendedLibrary* ext = extended(lib);
    ext->base = lib;
    ext->vectors68k = vec68k;
    for (; ifaces && *ifaces; ++ifaces) {
        const char* name = reinterpret_cast<const char*>(GetTagDataRaw(MIT_Name, 0, *ifaces));
        const auto* vt = reinterpret_cast<const VecFn*>(GetTagDataRaw(MIT_VectorTable, 0, *ifaces));
        ULONG ver = static_cast<ULONG>(GetTagDataRaw(MIT_Version, 0, *ifaces));
        Interface* iface = detail::make_interface(lib, name, ver, vt, sizeof(Interface));
        if (!iface || !name) {
            detail::free_interface(iface);
            DeleteLibrary(lib);
            return nullptr;
        }
        if (std::strcmp(name, "__library") == 0)
            ext->ILibrary = ext->owned[0] = iface;
        else if (std::strcmp(name, "main") == 0)
            ext->IMain = ext->owned[1] = iface;
        else
            detail::free_interface(iface);
    }
    state().sys_objects++;
    if (init) return init(lib, seglist, exec_interface());
    return lib;
}

void ExecIFace::DeleteLibrary(Library* lib) {
    if (!lib) return;
    ExtendedLibrary* ext = extended(lib);
    detail::free_interface(ext->owned[0]);
    detail::free_interface(ext->owned[1]);
    if (lib->lib_NegSize)
        detail::emulated_free(reinterpret_cast<uint8_t*>(lib) - lib->lib_NegSize,
                              lib->lib_NegSize + lib->lib_PosSize + sizeof(ExtendedLibrary));
    else
        std::free(lib);
    state().sys_objects--;
}

void ExecIFace::AddLibrary(Library* lib) {
    std::lock_guard<std::mutex> g(state().m);
    state().libraries[lib->lib_Node.ln_Name] = lib;
}

void ExecIFace::Remove(Node* node) {
    std::lock_guard<std::mutex> g(state().m);
    for (auto it = state().libraries.begin(); it != state().libraries.end(); ++it)
        if (&it->second->lib_Node == node) {
            state().libraries.erase(it);
            return;
        }
}

Library* ExecIFace::OpenLibrary(const char* name, ULONG version) {
    if (!name) return nullptr;
    if (standin::should_fail((std::string("OpenLibrary:") + name).c_str())) return nullptr;
    Library* lib = nullptr;
    bool system = false;
    {
        std::lock_guard<std::mutex> g(state().m);
        auto it = state().libraries.find(name);
        if (it != state().libraries.end()) {
            lib = it->second;
            system = state().system_libs.count(lib) != 0;
        }
    }
    if (!lib) {
        detail::ensure_system_libraries();
        std::lock_guard<std::mutex> g(state().m);
        auto it = state().libraries.find(name);
        if (it != state().libraries.end()) {
            lib = it->second;
            system = state().system_libs.count(lib) != 0;
        }
    }
    if (system) {
        if (lib->lib_Version < version) return nullptr;
        std::lock_guard<std::mutex> g(state().m);
        lib->lib_OpenCnt++;
        return lib;
    }
    if (!lib) {
        BPTR seg = detail::load_file(name);
        if (!seg) return nullptr;
        const Resident* rt = detail::seglist_file(seg)->resident;
        if (!rt || rt->rt_MatchWord != RTC_MATCHWORD || rt->rt_MatchTag != rt || !(rt->rt_Flags & RTF_AUTOINIT)) {
            detail::unload_file(seg);
            return nullptr;
        }
        std::vector<TagItem> tags{{CLT_SegList, reinterpret_cast<uintptr_t>(seg)},
                                  {TAG_MORE, reinterpret_cast<uintptr_t>(rt->rt_Init)}};
        lib = CreateLibrary(tags.data());
        if (!lib) {
            detail::unload_file(seg);
            return nullptr;
        }
        AddLibrary(lib);
    }
    if (lib->lib_Version < version) return nullptr;
    Interface* mgr = extended(lib)->ILibrary;
    auto open = reinterpret_cast<Library* (*)(Interface*, ULONG)>(mgr->Vectors[4]);
    return open(mgr, version);
}

APTR ExecIFace::CloseLibrary(Library* lib) {
    if (!lib) return nullptr;
    {
        std::lock_guard<std::mutex> g(state().m);
        if (state().system_libs.count(lib)) {
            lib->lib_OpenCnt--;
            return nullptr;
        }
    }
    Interface* mgr = extended(lib)->ILibrary;
    auto close = reinterpret_cast<APTR (*)(Interface*)>(mgr->Vectors[5]);
    APTR seg = close(mgr);
    if (seg) detail::unload_file(static_cast<BPTR>(seg));
    return seg;
}

APTR ExecIFace::RemLibrary(Library* lib) {
    if (!lib) return nullptr;
    Interface* mgr = extended(lib)->ILibrary;
    auto expunge = reinterpret_cast<APTR (*)(Interface*)>(mgr->Vectors[6]);
    APTR seg = expunge(mgr);
    if (seg) detail::unload_file(static_cast<BPTR>(seg));
    return seg;
}

Interface* ExecIFace::GetInterface(Library* lib, const char* name, ULONG version, const TagItem*) {
    if (!lib || !name) return nullptr;
    if (standin::should_fail((std::string("GetInterface:") + lib->lib_Node.ln_Name).c_str())) return nullptr;
    Interface* iface = nullptr;
    bool system;
    {
        std::lock_guard<std::mutex> g(state().m);
        system = state().system_libs.count(lib) != 0;
    }
    if (system)
        iface = detail::system_interface(lib, name);
    else if (std::strcmp(name, "main") == 0)
        iface = extended(lib)->IMain;
    else if (std::strcmp(name, "__library") == 0)
        iface = extended(lib)->ILibrary;
    if (!iface || iface->Data.Version < version) return nullptr;
    std::atomic_ref<ULONG>(iface->Data.RefCount).fetch_add(1, std::memory_order_relaxed);
    return iface;
}

// Openers of one library take and drop the same system interfaces at once.
void ExecIFace::DropInterface(Interface* iface) {
    if (iface) std::atomic_ref<ULONG>(iface->Data.RefCount).fetch_sub(1, std::memory_order_relaxed);
}

void ExecIFace::InitSemaphore(SignalSemaphore* sem) {
    new (sem->impl) SemImpl;
}

// The three calls below keep only the common steps (a free semaphore taken
// by a task that has its record, its owner nesting, a release that wakes
// nobody); the rest goes out of line so the common steps need no frame.
namespace {

// A semaphore its owner takes again, exclusively or shared: one level more.
inline bool nested(SemImpl* s, Task* me) {
    if (s->owner.load(std::memory_order_relaxed) != me) return false;
    s->nest++;
    return true;
}

[[gnu::noinline]] void obtain_slow(SignalSemaphore* sem, bool shared) {
    SemImpl* s = sem_of(sem);
    Task* me = current_task();
    if (nested(s, me)) return;
    obtain_waiting(sem, s, shared);
    if (shared) return;
    s->owner.store(me, std::memory_order_relaxed);
    s->nest = 1;
}

// A shared hold given back: the count drops by one, and the last holder
// clears the waiters' mark and wakes them.
[[gnu::noinline]] void release_shared(SignalSemaphore* sem) {
    SemImpl* s = sem_of(sem);
    uint32_t old = s->word.load(std::memory_order_relaxed);
    uint32_t now;
    do {
        if ((old & kSharedCount) == 0) return;  // not held by this task
        now = old - 1;
        if ((now & kSharedCount) == 0) now &= ~kWaiters;
    } while (!s->word.compare_exchange_weak(old, now, std::memory_order_release, std::memory_order_relaxed));
    if ((now & kWaiters) == 0 && (old & kWaiters) != 0) wake_waiters(sem);
}

}  // namespace

void ExecIFace::ObtainSemaphore(SignalSemaphore* sem) {
    SemImpl* s = sem_of(sem);
    if (Task* me = current_task_word) {
        if (nested(s, me)) return;
        uint32_t w = 0;
        if (s->word.compare_exchange_strong(w, kExclusive, std::memory_order_acquire, std::memory_order_relaxed)) {
            s->owner.store(me, std::memory_order_relaxed);
            s->nest = 1;
            return;
        }
    }
    obtain_slow(sem, false);
}

void ExecIFace::ObtainSemaphoreShared(SignalSemaphore* sem) {
    SemImpl* s = sem_of(sem);
    if (Task* me = current_task_word) {
        if (nested(s, me)) return;
        uint32_t w = s->word.load(std::memory_order_relaxed);
        if (may_take(w, true) &&
            s->word.compare_exchange_strong(w, w + 1, std::memory_order_acquire, std::memory_order_relaxed))
            return;
    }
    obtain_slow(sem, true);
}

void ExecIFace::ReleaseSemaphore(SignalSemaphore* sem) {
    SemImpl* s = sem_of(sem);
    // A task without its record holds nothing exclusively.
    Task* me = current_task_word;
    if (me == nullptr || s->owner.load(std::memory_order_relaxed) != me) return release_shared(sem);
    if (--s->nest != 0) return;
    s->owner.store(nullptr, std::memory_order_relaxed);
    // No shared holders while it is held exclusively: the word goes to 0.
    if ((s->word.exchange(0, std::memory_order_release) & kWaiters) != 0) wake_waiters(sem);
}

APTR ExecIFace::AllocVecTags(ULONG size, const TagItem* tags) {
    if (standin::should_fail("AllocVecTags")) return nullptr;
    void* p = std::malloc(size ? size : 1);
    if (!p) return nullptr;
    const TagItem* t = tags ? FindTagItemRaw(AVT_ClearWithValue, tags) : nullptr;
    if (t) std::memset(p, static_cast<int>(t->ti_Data), size);
    state().vec_allocs++;
    return p;
}

void ExecIFace::FreeVec(APTR mem) {
    if (!mem) return;
    std::free(mem);
    state().vec_allocs--;
}

APTR ExecIFace::AllocSysObject(ULONG type, const TagItem* tags) { return AllocSysObjectTags(type, tags); }

APTR ExecIFace::AllocSysObjectTags(ULONG type, const TagItem* tags) {
    if (standin::failures_set() && standin::should_fail(("AllocSysObject:" + std::to_string(type)).c_str()))
        return nullptr;
    void* obj = nullptr;
    switch (type) {
    case ASOT_MEMPOOL: obj = detail::pool_create(tags); break;
    case ASOT_SEMAPHORE: {
        // Only the bytes asked for: the state sits at the start of impl.
        const size_t n = semaphore_bytes(tags);
        void* mem = n <= detail::kSmallObject ? detail::small_object_alloc() : std::aligned_alloc(16, n);
        if (mem) new (static_cast<SignalSemaphore*>(mem)->impl) SemImpl;
        obj = mem;
        break;
    }
    default: obj = detail::alloc_other_object(type, tags); break;
    }
    if (obj) state().sys_objects++;
    return obj;
}

void ExecIFace::FreeSysObject(ULONG type, APTR obj) {
    if (!obj) return;
    switch (type) {
    case ASOT_MEMPOOL: state().pooled -= detail::pool_delete(obj); break;
    case ASOT_SEMAPHORE: {
        auto* sem = static_cast<SignalSemaphore*>(obj);
        sem_of(sem)->~SemImpl();
        if (!detail::small_object_free(sem)) std::free(sem);
        break;
    }
    default: detail::free_other_object(type, obj); break;
    }
    state().sys_objects--;
}

APTR ExecIFace::AllocPooled(APTR pool, ULONG size) {
    if (!pool || standin::should_fail("AllocPooled")) return nullptr;
    void* p = detail::pool_alloc(pool, size);
    if (!p) return nullptr;
    state().pooled++;
    return p;
}

void ExecIFace::FreePooled(APTR pool, APTR mem, ULONG) {
    if (!pool || !mem) return;
    if (detail::pool_free(pool, mem)) state().pooled--;
}

void ExecIFace::CopyMem(const void* src, void* dst, ULONG size) { std::memmove(dst, src, size); }

Task* find_task_slow(const char* name) {
    if (name) return nullptr;
    return current_task();
}

bool ExecIFace::IsNative(const void* code) { return detail::is_native(code); }

ULONG ExecIFace::EmulateTags(const void* code, const TagItem* tags) { return detail::emulate(code, tags); }

namespace detail {

long sys_objects() { return state().sys_objects.load(); }
long vec_allocs() { return state().vec_allocs.load(); }
long pooled_blocks() { return state().pooled.load(); }

long open_count(const char* name) {
    std::lock_guard<std::mutex> g(state().m);
    auto it = state().libraries.find(name);
    if (it == state().libraries.end()) return 0;
    return it->second->lib_OpenCnt;
}

}  // namespace detail

}  // namespace amiga
