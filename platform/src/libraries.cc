// Stand-in system libraries: dos, elf, utility, locale, timezone, intuition,
// a socket library, and the stand-in's own controls.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "standin_local.h"

namespace amiga {

// What a BPTR from load_file points to. It owns elf, which unload_file deletes with it; file is
// only borrowed.
struct SegList {
    const LibraryFile* file;
    ElfHandle* elf;
};

// Belongs to its SegList for its whole life. opens starts at 1 for the load itself and is moved by
// OpenElfTags and CloseElfTags, but reaching zero frees nothing.
struct ElfHandle {
    const LibraryFile* file;
    int opens;
    SectionHeader data;
};

namespace {

// Values that the standin controls set and the library calls read. Each is atomic on its own, so
// no lock is needed to change one while another thread reads it.
struct Settings {
    std::atomic<LONG> tz_offset{0};
    std::atomic<LONG> locale_offset{0};
    std::atomic<long> data_copies{0};
    std::atomic<ULONG> cpu_family{0};
    std::atomic<ULONG> vector_unit{0};
};
Settings& settings() {
    static Settings* s = new Settings;
    return *s;
}

// One failure point: skip counts down the calls still to be let through, times is how many are to
// fail after that (0 for no limit), and hits is how many have failed so far.
struct Fault {
    unsigned skip;
    unsigned times;
    unsigned hits;
};
struct Faults {
    std::mutex m;
    std::map<std::string, Fault> points;
    // Whether any point is set: without one a check takes no lock and
    // looks nothing up.
    std::atomic<bool> any{false};
};
Faults& faults() {
    static Faults* f = new Faults;
    return *f;
}

// Library bases and their interfaces, paired up in ensure_system_libraries. system_interface
// recognises a library by its address here, so the struct is never copied or freed.
struct SystemLibs {
    std::once_flag once;
    Library exec{}, dos{}, elf{}, utility{}, locale{}, timezone{}, intuition{}, socket{}, requester{};
    ExecIFace iexec{};
    DOSIFace idos{};
    ElfIFace ielf{};
    UtilityIFace iutility{};
    LocaleIFace ilocale{};
    TimezoneIFace itimezone{};
    IntuitionIFace iintuition{};
    RequesterIFace irequester{};
    SocketIFace isocket{};
};
SystemLibs& syslibs() {
    static SystemLibs* s = new SystemLibs;
    return *s;
}

// Both structs are filled in before the library is registered, so nothing can find it half set up.
void init_lib(Library& lib, Interface& iface, const char* name, uint16_t version) {
    lib.lib_Node.ln_Type = NT_LIBRARY;
    lib.lib_Node.ln_Name = name;
    lib.lib_Version = version;
    iface.Data.LibBase = &lib;
    iface.Data.Version = 1;
    iface.Data.Name = "main";
    detail::add_system_library(&lib);
}

}  // namespace

// def is for an absent tag only: a tag that is present with the value 0 gives 0.
uintptr_t GetTagDataRaw(Tag tag, uintptr_t def, const TagItem* list) {
    const TagItem* t = FindTagItemRaw(tag, list);
    return t ? t->ti_Data : def;
}

// The first match wins when a tag occurs twice. The walk uses its own state, so the caller's list
// pointer does not move.
const TagItem* FindTagItemRaw(Tag tag, const TagItem* list) {
    const TagItem* state = list;
    while (const TagItem* t = next_tag_item(&state))
        if (t->ti_Tag == tag) return t;
    return nullptr;
}

// Returns the next ordinary item and leaves the state just after it, acting on control tags along
// the way. At the end the state becomes null, so further calls keep returning null; a null list
// behaves as an empty one.
const TagItem* next_tag_item(const TagItem** state) {
    const TagItem* t = *state;
    while (t) {
        switch (t->ti_Tag) {
        case TAG_DONE: *state = nullptr; return nullptr;
        case TAG_IGNORE: ++t; break;
        // Continues in another array and does not come back to this one. A null pointer here ends
        // the list.
        case TAG_MORE: t = reinterpret_cast<const TagItem*>(t->ti_Data); break;
        // Steps over the skip item itself as well as the number it names: with ti_Data 2 the walk
        // moves on by 3 items.
        case TAG_SKIP: t += 1 + t->ti_Data; break;
        default: *state = t + 1; return t;
        }
    }
    *state = nullptr;
    return nullptr;
}

namespace detail {

void ensure_system_libraries() {
    SystemLibs& s = syslibs();
    // Runs once for the process. Threads that arrive during the first run wait for it, so each
    // caller finds the libraries registered on return.
    std::call_once(s.once, [&] {
        init_lib(s.exec, s.iexec, "exec.library", 53);
        init_lib(s.dos, s.idos, "dos.library", 53);
        init_lib(s.elf, s.ielf, "elf.library", 53);
        init_lib(s.utility, s.iutility, "utility.library", 53);
        init_lib(s.locale, s.ilocale, "locale.library", 53);
        init_lib(s.timezone, s.itimezone, "timezone.library", 53);
        init_lib(s.intuition, s.iintuition, "intuition.library", 53);
        init_lib(s.requester, s.irequester, "requester.class", 53);
        init_lib(s.socket, s.isocket, "bsdsocket.library", 4);
    });
}

Interface* system_interface(Library* lib, const char* name) {
    // Apart from "main" no interface name is known here, and that holds for devices too, since
    // they are reached only after this test. The name must not be null.
    if (std::strcmp(name, "main") != 0) return nullptr;
    SystemLibs& s = syslibs();
    if (lib == &s.exec) return &s.iexec;
    if (lib == &s.dos) return &s.idos;
    if (lib == &s.elf) return &s.ielf;
    if (lib == &s.utility) return &s.iutility;
    if (lib == &s.locale) return &s.ilocale;
    if (lib == &s.timezone) return &s.itimezone;
    if (lib == &s.intuition) return &s.iintuition;
    if (lib == &s.requester) return &s.irequester;
    if (lib == &s.socket) return &s.isocket;
    return device_interface(lib, name);
}

BPTR load_file(const char* name) {
    const LibraryFile* f = find_file(name);
    if (!f) return nullptr;
    // relocate_once is asked first, so it is also called for files that have no relocate function.
    if (relocate_once(f) && f->relocate) f->relocate();
    auto* seg = new (std::nothrow) SegList{f, nullptr};
    auto* elf = new (std::nothrow) ElfHandle{f, 1, {".data", f->data_start, static_cast<ULONG>(f->data_end - f->data_start)}};
    // Both allocations have been tried by now, so either pointer may be null; deleting a null
    // pointer does nothing, and one path covers both cases.
    if (!seg || !elf) {
        delete seg;
        delete elf;
        return nullptr;
    }
    seg->elf = elf;
    return seg;
}

// Ends the life of the ELF handle too: a pointer obtained through GSLI_ElfHandle must not be used
// after this.
void unload_file(BPTR seg) {
    if (!seg) return;
    delete seg->elf;
    delete seg;
}

const LibraryFile* seglist_file(BPTR seg) { return seg ? seg->file : nullptr; }

long data_copies() { return settings().data_copies.load(); }

}  // namespace detail

ExecIFace* exec_interface() {
    // The interface exists without this call, but its LibBase, version and name are filled in only
    // by the registration.
    detail::ensure_system_libraries();
    return &syslibs().iexec;
}

Library* exec_base() {
    detail::ensure_system_libraries();
    return &syslibs().exec;
}

// Each known tag carries the address of a ULONG to fill in. The result is the number of values
// written; other tags are passed over and not counted.
ULONG ExecIFace::GetCPUInfoTags(const TagItem* tags) {
    ULONG n = 0;
    const TagItem* st = tags;
    while (const TagItem* t = next_tag_item(&st)) {
        if (t->ti_Tag == GCIT_Family) {
            *reinterpret_cast<ULONG*>(t->ti_Data) = settings().cpu_family.load();
            ++n;
        } else if (t->ti_Tag == GCIT_VectorUnit) {
            *reinterpret_cast<ULONG*>(t->ti_Data) = settings().vector_unit.load();
            ++n;
        }
    }
    return n;
}

// ---- dos.library ----

LONG DOSIFace::GetSegListInfoTags(BPTR seglist, const TagItem* tags) {
    if (!seglist || standin::should_fail("GetSegListInfo")) return 0;
    LONG n = 0;
    const TagItem* st = tags;
    while (const TagItem* t = next_tag_item(&st))
        if (t->ti_Tag == GSLI_ElfHandle) {
            *reinterpret_cast<ElfHandle**>(t->ti_Data) = seglist->elf;
            ++n;
        }
    return n;
}

BPTR DOSIFace::LoadSeg(const char* name) { return detail::load_file(name); }
void DOSIFace::UnLoadSeg(BPTR seglist) { detail::unload_file(seglist); }

// ---- elf.library ----

ElfHandle* ElfIFace::OpenElfTags(const TagItem* tags) {
    if (standin::should_fail("OpenElfTags")) return nullptr;
    auto* h = reinterpret_cast<ElfHandle*>(GetTagDataRaw(OET_ElfHandle, 0, tags));
    // An open returns the very handle it was given, with one more open counted, and makes no new
    // object.
    if (h) h->opens++;
    return h;
}

SectionHeader* ElfIFace::GetSectionHeaderTags(ElfHandle* h, const TagItem* tags) {
    const char* name = reinterpret_cast<const char*>(GetTagDataRaw(GST_SectionName, 0, tags));
    // The failure point includes the section name, as in "GetSection:.data", so one section can be
    // made to fail by itself. The null tests come first because the string is built from name.
    if (!h || !name || standin::should_fail((std::string("GetSection:") + name).c_str())) return nullptr;
    return std::strcmp(name, ".data") == 0 ? &h->data : nullptr;
}

void ElfIFace::CloseElfTags(ElfHandle* h, const TagItem* tags) {
    // An open is given back only when CET_ReClose is 1; otherwise the count stays as it is.
    if (h && GetTagDataRaw(CET_ReClose, 0, tags) == 1) h->opens--;
}

APTR ElfIFace::CopyDataSegment(ElfHandle* h, ULONG* offset) {
    if (!h || standin::should_fail("CopyDataSegment")) return nullptr;
    size_t n = h->data.size;
    // malloc(0) may return null, which would look like a lack of memory, so an empty segment gets
    // one byte.
    void* copy = std::malloc(n ? n : 1);
    if (!copy) return nullptr;
    std::memcpy(copy, h->data.addr, n);
    // The copy begins at the first byte of the segment, hence the offset of zero.
    if (offset) *offset = 0;
    settings().data_copies++;
    return copy;
}

void ElfIFace::FreeDataSegmentCopy(ElfHandle*, APTR copy) {
    // A null copy must leave data_copies alone, as no successful CopyDataSegment stands behind it.
    if (!copy) return;
    std::free(copy);
    settings().data_copies--;
}

// ---- utility.library ----

const TagItem* UtilityIFace::NextTagItem(const TagItem** state) { return next_tag_item(state); }
const TagItem* UtilityIFace::FindTagItem(Tag tag, const TagItem* list) { return FindTagItemRaw(tag, list); }
uintptr_t UtilityIFace::GetTagData(Tag tag, uintptr_t def, const TagItem* list) {
    return GetTagDataRaw(tag, def, list);
}
LONG UtilityIFace::Stricmp(const char* a, const char* b) { return detail::stricmp(a, b); }

// ---- locale.library ----

Locale* LocaleIFace::OpenLocale(const char* name) {
    // Only the default locale, asked for with a null name, can be opened.
    if (name || standin::should_fail("OpenLocale")) return nullptr;
    // The offset is read at this moment: a later set_locale_offset affects locales opened after
    // it, not this one.
    auto* loc = new (std::nothrow) Locale{"default", settings().locale_offset.load()};
    return loc;
}

void LocaleIFace::CloseLocale(Locale* loc) { delete loc; }

// ---- timezone.library ----

LONG TimezoneIFace::GetTimezoneAttrs(const TagItem* tags) {
    LONG n = 0;
    const TagItem* st = tags;
    while (const TagItem* t = next_tag_item(&st))
        if (t->ti_Tag == TZA_UTCOffset) {
            *reinterpret_cast<LONG*>(t->ti_Data) = settings().tz_offset.load();
            ++n;
        }
    return n;
}

// ---- controls ----

namespace standin {

// Setting a point again replaces its entry and starts the count afresh. With skip 2 and times 1,
// calls one and two pass, the third fails and the fourth passes again.
void fail(const char* point, unsigned skip, unsigned times) {
    std::lock_guard<std::mutex> g(faults().m);
    faults().points[point] = Fault{skip, times, 0};
    faults().any.store(true, std::memory_order_release);
}

void clear_failures() {
    std::lock_guard<std::mutex> g(faults().m);
    faults().points.clear();
    // Must go along with emptying the map, so that checks return to the path without a lock.
    faults().any.store(false, std::memory_order_release);
}

bool failures_set() { return faults().any.load(std::memory_order_acquire); }

// Each check changes the point's counters, so callers ask once per operation. A point that has
// used up its failures stays in the map until clear_failures, and checks go on taking the lock.
bool should_fail(const char* point) {
    if (!failures_set()) return false;
    std::lock_guard<std::mutex> g(faults().m);
    auto it = faults().points.find(point);
    if (it == faults().points.end()) return false;
    Fault& f = it->second;
    if (f.skip > 0) {
        f.skip--;
        return false;
    }
    // This test has to precede the comparison with hits, where a times of 0 would mean that
    // nothing fails.
    if (f.times == 0) return true;
    if (f.hits < f.times) {
        f.hits++;
        return true;
    }
    return false;
}

void set_timezone_offset(LONG minutes_west) { settings().tz_offset = minutes_west; }
void set_locale_offset(LONG minutes_west) { settings().locale_offset = minutes_west; }
void set_cpu(ULONG family, ULONG vector_unit) {
    settings().cpu_family = family;
    settings().vector_unit = vector_unit;
}

long open_libraries(const char* name) { return detail::open_count(name); }
long live_sys_objects() { return detail::sys_objects(); }
long live_vec_allocs() { return detail::vec_allocs(); }
long live_pooled_blocks() { return detail::pooled_blocks(); }
long live_puddles() { return detail::puddles(); }
long live_data_copies() { return detail::data_copies(); }

Library* socket_library() {
    detail::ensure_system_libraries();
    return &syslibs().socket;
}

}  // namespace standin
}  // namespace amiga
