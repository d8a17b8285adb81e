// The error queue's record layout and the internal calls of the error
// library.
#ifndef TAMZEL_INTERNAL_ERR_IMPL_H
#define TAMZEL_INTERNAL_ERR_IMPL_H

#include <stdint.h>

#include "internal/err.h"
#include "internal/print.h"
#include "varnel/crypto.h"
#include "varnel/err.h"

constexpr int kErrSlots = 16;

// Sixteen record slots as parallel arrays; top is the newest record, bottom
// the place just before the oldest. Empty when top == bottom.
struct err_queue_st {
    int32_t flags[kErrSlots];
    int32_t marks[kErrSlots];
    uint32_t codes[kErrSlots];
    char* data[kErrSlots];
    uint32_t data_size[kErrSlots];
    int32_t data_flags[kErrSlots];
    char* file[kErrSlots];
    int32_t line[kErrSlots];
    char* func[kErrSlots];
    int32_t top;
    int32_t bottom;
};

constexpr int32_t kErrFlagClear = 2;

namespace tamzel::err {

// The calling task's queue, made on first use; NULL when none can be had.
// Leaves the task's error number as it found it.
ERR_QUEUE* err_queue_current();
void queue_slot_teardown();

// Slot helpers. Clearing keeps an owned data buffer attached as an empty
// text for reuse.
void clear_slot(ERR_QUEUE* q, int i);
void clear_data(ERR_QUEUE* q, int i);
void open_entry(ERR_QUEUE* q);
void note_origin(ERR_QUEUE* q, const char* file, int line, const char* function);
// Frees an owned buffer of the top slot and attaches `data`.
void attach(ERR_QUEUE* q, char* data, uint32_t size, int flags);
// Sets the top slot's code and, with a format, its data text.
void fill(ERR_QUEUE* q, int library, int reason, const char* format, tamzel::fmt::Args* args);
// Appends `count` texts (NULL reads "<NULL>") to the top slot's data.
void append(int count, tamzel::fmt::Args& args);
uint32_t err_read_record(int mode, const char** file, int* line, const char** function, const char** data, int* flags);


}  // namespace tamzel::err

#endif
