// What the vector table is made of, for the slot report and its tests.
#ifndef TAMZEL_SRC_GLUE_H
#define TAMZEL_SRC_GLUE_H

#include "internal/slots.h"

namespace tamzel {

bool tamzel_slot_retired(unsigned slot);
bool tamzel_slot_fixed(unsigned slot);
amiga::VecFn tamzel_unassigned_entry();
const SlotEntry* tamzel_slot_records_begin();
const SlotEntry* tamzel_slot_records_end();

}  // namespace tamzel

#endif
