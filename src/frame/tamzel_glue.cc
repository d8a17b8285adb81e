// Interface "main": the fixed slots, the retired slots, and the vector table
// made from the slot records of the whole library.
#include <cstdarg>

#include "src/frame/tamzel_base.h"
#include "src/frame/tamzel_glue.h"
#include "internal/slots.h"
#include "tamzel/tamzel.h"

using namespace amiga;

extern "C" const tamzel::SlotEntry __start_tamzel_slots[];
extern "C" const tamzel::SlotEntry __stop_tamzel_slots[];

namespace tamzel {

namespace {

constexpr unsigned retired_count() {
    unsigned n = 0;
    for (slot::Range r : slot::kRetired) n += r.last - r.first + 1u;
    return n;
}
static_assert(retired_count() == 618);

static_assert(slot::kCount == TAMZEL_MAIN_SLOTS && slot::Obtain == TAMZEL_SLOT_OBTAIN &&
              slot::Release == TAMZEL_SLOT_RELEASE && slot::Reserved == TAMZEL_SLOT_RESERVED &&
              slot::tamzel_task_attach == TAMZEL_SLOT_TASK_ATTACH &&
              slot::tamzel_task_attach_tags == TAMZEL_SLOT_TASK_ATTACH_TAGS &&
              slot::tamzel_task_detach == TAMZEL_SLOT_TASK_DETACH &&
              slot::tamzel_task_detach_tags == TAMZEL_SLOT_TASK_DETACH_TAGS);

ULONG main_obtain(Interface*) { return 0; }
ULONG main_release(Interface*) { return 0; }
APTR main_empty(Interface*) { return nullptr; }
Interface* main_reserved(Interface* self) { return self; }

ULONG retired_entry(Interface* self) {
    DataScope scope(self->Data.EnvironmentVector);
    return 0;
}

ULONG unassigned_entry(Interface* self) { return retired_entry(self); }

// The variable-argument forms read tag pairs into an array; a list that ends
// with TAG_MORE continues where that item points.
constexpr unsigned kMaxVarTags = 64;

uint32_t read_var_tags(va_list ap, TagItem (&out)[kMaxVarTags]) {
    for (unsigned i = 0; i < kMaxVarTags; ++i) {
        out[i].ti_Tag = va_arg(ap, Tag);
        if (out[i].ti_Tag == TAG_DONE) {
            out[i].ti_Data = 0;
            return 0;
        }
        out[i].ti_Data = va_arg(ap, uintptr_t);
        if (out[i].ti_Tag == TAG_MORE) return 0;
    }
    return 1;  // too long: refused
}

uint32_t tamzel_task_attach_tags(Interface* self, ...) {
    TagItem tags[kMaxVarTags];
    va_list ap;
    va_start(ap, self);
    uint32_t bad = read_var_tags(ap, tags);
    va_end(ap);
    if (bad) return 1;
    DataScope scope(self->Data.EnvironmentVector);
    return tamzel_task_attach(tags);
}

uint32_t tamzel_task_detach_tags(Interface* self, ...) {
    DataScope scope(self->Data.EnvironmentVector);
    return tamzel_task_detach(nullptr);
}

TAMZEL_SHARED(VecFn, main_vectors[kMainSlots + 1], {});

}  // namespace

bool tamzel_slot_retired(unsigned n) { return slot::retired(n); }

bool tamzel_slot_fixed(unsigned n) { return slot::fixed(n); }

VecFn tamzel_unassigned_entry() { return reinterpret_cast<VecFn>(&unassigned_entry); }

const SlotEntry* tamzel_slot_records_begin() { return __start_tamzel_slots; }
const SlotEntry* tamzel_slot_records_end() { return __stop_tamzel_slots; }

void tamzel_fill_main_vectors() {
    VecFn unassigned = tamzel_unassigned_entry();
    for (unsigned i = 0; i < kMainSlots; ++i)
        main_vectors[i] = tamzel_slot_retired(i) ? reinterpret_cast<VecFn>(&retired_entry) : unassigned;
    main_vectors[slot::Obtain] = reinterpret_cast<VecFn>(&main_obtain);
    main_vectors[slot::Release] = reinterpret_cast<VecFn>(&main_release);
    main_vectors[slot::Expunge] = reinterpret_cast<VecFn>(&main_empty);
    main_vectors[slot::Clone] = reinterpret_cast<VecFn>(&main_empty);
    main_vectors[slot::Reserved] = reinterpret_cast<VecFn>(&main_reserved);
    main_vectors[slot::tamzel_task_attach] = entry_of<&tamzel_task_attach>();
    main_vectors[slot::tamzel_task_attach_tags] = reinterpret_cast<VecFn>(&tamzel_task_attach_tags);
    main_vectors[slot::tamzel_task_detach] = entry_of<&tamzel_task_detach>();
    main_vectors[slot::tamzel_task_detach_tags] = reinterpret_cast<VecFn>(&tamzel_task_detach_tags);
    for (const SlotEntry* e = __start_tamzel_slots; e != __stop_tamzel_slots; ++e)
        if (e->slot < kMainSlots && !tamzel_slot_retired(static_cast<unsigned>(e->slot)))
            main_vectors[e->slot] = e->fn;
    main_vectors[kMainSlots] = VEC_END;
}

const VecFn* tamzel_main_vectors() { return main_vectors; }

}  // namespace tamzel
