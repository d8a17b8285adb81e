/* Placing implementations into the slots of interface "main".
 *
 *   TAMZEL_SLOT(VARNEL_shutdown, VARNEL_shutdown);
 *
 * makes an entry that installs the calling opener's data, calls the function
 * with the caller's arguments (less the interface) and restores the caller's
 * data. The first argument names the slot: a constant of tamzel::slot, made
 * from a row of src/slots.txt (include/internal/slot_table.h). The loader
 * fills the vector table from these records. A record on a fixed slot does
 * not compile; two records on one slot do not link. */
#ifndef TAMZEL_INTERNAL_SLOTS_H
#define TAMZEL_INTERNAL_SLOTS_H

#include <cstdint>

#include "amiga/exec.h"
#include "internal/cells.h"
#include "internal/slot_table.h"

namespace tamzel {

constexpr unsigned kMainSlots = slot::kCount;

namespace slot {

constexpr bool fixed(unsigned n) { return n <= tamzel_task_detach_tags; }

constexpr bool retired(unsigned n) {
    for (Range r : kRetired)
        if (n >= r.first && n <= r.last) return true;
    return false;
}

}  // namespace slot

struct alignas(2 * sizeof(void*)) SlotEntry {
    uintptr_t slot;
    amiga::VecFn fn;
};
static_assert(sizeof(SlotEntry) == 2 * sizeof(void*));

template <auto F>
struct Entry;

template <class R, class... A, R (*F)(A...)>
struct Entry<F> {
    static R call(amiga::Interface* self, A... a) {
        DataScope scope(self->Data.EnvironmentVector);
        return F(a...);
    }
};

/* An entry that reads no global data and so keeps the caller's. */
template <auto F>
struct PlainEntry;

template <class R, class... A, R (*F)(A...)>
struct PlainEntry<F> {
    static R call(amiga::Interface*, A... a) { return F(a...); }
};

template <auto F>
inline amiga::VecFn entry_of() {
    return reinterpret_cast<amiga::VecFn>(&Entry<F>::call);
}

}  // namespace tamzel

#define TAMZEL_SLOT_RECORD(name, entry)                                                          \
    static_assert(!::tamzel::slot::fixed(::tamzel::slot::name), "slots 0-8 are the glue's own"); \
    extern "C" [[gnu::used, gnu::section("tamzel_slots")]] const ::tamzel::SlotEntry              \
        tamzel_slot_##name = {::tamzel::slot::name, reinterpret_cast<::amiga::VecFn>(&entry)}

#define TAMZEL_SLOT(name, fn) TAMZEL_SLOT_RECORD(name, ::tamzel::Entry<&fn>::call)
#define TAMZEL_SLOT_PLAIN(name, fn) TAMZEL_SLOT_RECORD(name, ::tamzel::PlainEntry<&fn>::call)

#endif
