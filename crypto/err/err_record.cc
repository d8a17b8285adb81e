// Filling, appending to and reading the records of the task's queue.
#include <string.h>

#include "internal/err_impl.h"
#include "internal/mem.h"
#include "internal/slots.h"

namespace {

// Writes text and codes into the newest record of the task's queue and reads records back from
// either end. Writers first take an owned buffer off the record, work on it, and put it back
// through attach, so the record never points at memory that a reallocation has moved. Readers all
// go through err_read_record, which first discards records flagged for clearing and then peeks or
// takes. Strings handed to a reader still belong to the queue and last only until their slot is
// cleared or reused.
constexpr uint32_t kFormatRoom = 1024;
constexpr uint32_t kAppendStart = 81;
constexpr uint32_t kAppendSlack = 20;

// Only kNewest selects the top record; the other two read the oldest, and kTake also removes it.
enum Mode { kTake = 0, kOldest = 1, kNewest = 2 };

// Steps back one place in the ring, from 0 to kErrSlots - 1.
int before(int i) { return i > 0 ? i - 1 : kErrSlots - 1; }

// Formats into a buffer of at least 1024 bytes, then trims it to the text.
// Only a buffer the record owns is reused; a borrowed one stays with it.
void format_data(ERR_QUEUE* q, int i, const char* format, tamzel::fmt::Args& args, char** out, uint32_t* out_size) {
    char* buf = nullptr;
    uint32_t size = 0;
    // The fields are reset while the buffer is out, since the reallocations below may move it.
    // *out hands it back to the caller, which must attach or free it.
    if (q->data_flags[i] & ERR_TXT_MALLOCED) {
        buf = q->data[i];
        size = q->data_size[i];
        q->data[i] = nullptr;
        q->data_size[i] = 0;
        q->data_flags[i] = 0;
    }
    if (size < kFormatRoom) {
        // If growing fails, an old smaller buffer is still used with its own size, so the text may
        // be cut. With no old buffer, buf stays null and the record gets no data.
        if (auto* grown = static_cast<char*>(VARL_realloc(buf, kFormatRoom))) {
            buf = grown;
            size = kFormatRoom;
        }
    }
    if (buf) {
        int n = tamzel::fmt::format_into(buf, size, format, args);
        if (n < 0) n = 0;
        buf[n] = '\0';
        // A text of 5 characters ends in a buffer of 6 bytes, the terminator included. If trimming
        // fails, the larger buffer and its size are kept.
        if (auto* trimmed = static_cast<char*>(VARL_realloc(buf, static_cast<size_t>(n) + 1))) {
            buf = trimmed;
            size = static_cast<uint32_t>(n) + 1;
        }
    }
    *out = buf;
    *out_size = size;
}

}  // namespace

namespace tamzel::err {

// Needs a slot already opened by open_entry. args may be null only when format is null, as it is
// dereferenced otherwise. If no buffer could be had, the code is still recorded, just without
// data.
void fill(ERR_QUEUE* q, int library, int reason, const char* format, tamzel::fmt::Args* args) {
    int i = q->top;
    char* buf = nullptr;
    uint32_t size = 0;
    if (format) format_data(q, i, format, *args, &buf, &size);
    // Comes after formatting, which has already taken out an owned buffer. What is left to clear
    // is a borrowed pointer, or the old text when there is no format.
    clear_data(q, i);
    q->codes[i] = ERR_PACK_CODE(library, reason);
    if (buf) attach(q, buf, size, ERR_TXT_MALLOCED | ERR_TXT_STRING);
}

// Joins count strings onto the newest record's text, leaving its code alone. args must hold at
// least count string pointers; a null one is written as <NULL>.
void append(int count, tamzel::fmt::Args& args) {
    ERR_QUEUE* q = err_queue_current();
    if (!q) return;
    int i = q->top;
    char* buf;
    uint32_t size;
    // Both flags must be set, and no others. An owned buffer emptied by clear_data has lost
    // ERR_TXT_STRING, so it takes the other branch and is freed later by attach.
    if (q->data_flags[i] == (ERR_TXT_MALLOCED | ERR_TXT_STRING)) {
        buf = q->data[i];
        size = q->data_size[i];
        q->data[i] = nullptr;
        q->data_size[i] = 0;
        q->data_flags[i] = 0;
    } else {
        buf = static_cast<char*>(VARL_malloc(kAppendStart));
        if (!buf) return;
        buf[0] = '\0';
        size = kAppendStart;
    }
    size_t len = strlen(buf);
    for (int k = 0; k < count; ++k) {
        const char* s = static_cast<const char*>(args.next_pointer());
        if (!s) s = "<NULL>";
        len += strlen(s);
        // len leaves out the terminator, so equality already means too small. Starting from 81
        // bytes, 80 characters still fit, while 100 make the buffer grow to 120.
        if (len >= size) {
            auto* grown = static_cast<char*>(VARL_realloc(buf, len + kAppendSlack));
            if (!grown) {
                // The buffer is no longer on the record, so freeing it leaves no stale pointer
                // there; text it had taken from the record is lost with it.
                VARL_free(buf);
                return;
            }
            buf = grown;
            size = static_cast<uint32_t>(len + kAppendSlack);
        }
        VARNEL_append_bounded(buf, s, size);
    }
    // Memory calls have run since the first lookup, so the queue is fetched again and the text
    // goes to whichever record is newest now.
    q = err_queue_current();
    if (!q) {
        VARL_free(buf);
        return;
    }
    clear_data(q, q->top);
    attach(q, buf, size, ERR_TXT_MALLOCED | ERR_TXT_STRING);
}

uint32_t err_read_record(int mode, const char** file, int* line, const char** function, const char** data, int* flags) {
    ERR_QUEUE* q = err_queue_current();
    if (!q) return 0;
    // Flagged records are dropped from both ends until neither end is flagged. One in the middle
    // stays until it becomes an end. Peeks do this too, so they can change the queue.
    while (q->top != q->bottom) {
        if (q->flags[q->top] & kErrFlagClear) {
            clear_slot(q, q->top);
            q->top = before(q->top);
            continue;
        }
        int oldest = (q->bottom + 1) % kErrSlots;
        if (q->flags[oldest] & kErrFlagClear) {
            q->bottom = oldest;
            clear_slot(q, oldest);
            continue;
        }
        break;
    }
    if (q->top == q->bottom) return 0;
    int i = mode == kNewest ? q->top : (q->bottom + 1) % kErrSlots;
    uint32_t code = q->codes[i];
    if (mode == kTake) {
        // The taken slot becomes the empty place before the oldest record. Its strings are not
        // freed here, so the pointers given out below remain usable until the slot is cleared or
        // reused.
        q->bottom = i;
        q->codes[i] = 0;
    }
    if (file) *file = q->file[i] ? q->file[i] : "";
    if (line) *line = q->line[i];
    if (function) *function = q->func[i] ? q->func[i] : "";
    if (flags) *flags = q->data_flags[i];
    if (data) {
        if (q->data[i]) {
            *data = q->data[i];
        } else {
            *data = "";
            // Without data the flags read 0, so a caller testing ERR_TXT_STRING does not take the
            // empty string for recorded text.
            if (flags) *flags = 0;
        }
    } else if (mode == kTake) {
        // The record is gone and its data was not asked for, so the text is dropped now, though an
        // owned buffer stays with the slot.
        clear_data(q, i);
    }
    return code;
}

}  // namespace tamzel::err

using tamzel::err::err_read_record;

extern "C" {

// The caller keeps charge of ap and ends it, as ERR_fill_entry does.
void ERR_fill_entry_v(int library, int reason, const char* format, va_list ap) {
    ERR_QUEUE* q = tamzel::err::err_queue_current();
    if (!q) return;
    tamzel::fmt::Args args(ap);
    tamzel::err::fill(q, library, reason, format, &args);
}

void ERR_fill_entry(int library, int reason, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    ERR_fill_entry_v(library, reason, format, ap);
    va_end(ap);
}

void ERR_append_data_v(int count, va_list ap) {
    tamzel::fmt::Args args(ap);
    tamzel::err::append(count, args);
}

// The variable arguments must be string pointers, at least count of them, as append reads each one
// as a pointer.
void ERR_append_data(int count, ...) {
    va_list ap;
    va_start(ap, count);
    ERR_append_data_v(count, ap);
    va_end(ap);
}

// Same as ERR_fill_entry_v, except that the arguments are read from a block of words instead of a
// va_list.
void varl_err_fill_entry_words(int library, int reason, const char* format, const void* words) {
    ERR_QUEUE* q = tamzel::err::err_queue_current();
    if (!q) return;
    tamzel::fmt::Args args(words);
    tamzel::err::fill(q, library, reason, format, &args);
}

void varl_err_append_data_words(int count, const void* words) {
    tamzel::fmt::Args args(words);
    tamzel::err::append(count, args);
}

// The readers below differ only in mode and in which outputs they pass on. A result of 0 means
// that no record was found, or no queue. Taking a record without asking for data discards its
// text, so a caller who wants it must use a form with data or peek first.
uint32_t ERR_take_oldest_code(void) { return err_read_record(kTake, nullptr, nullptr, nullptr, nullptr, nullptr); }
uint32_t ERR_take_oldest_line(const char** file, int* line) {
    return err_read_record(kTake, file, line, nullptr, nullptr, nullptr);
}
uint32_t ERR_take_oldest_line_data(const char** file, int* line, const char** data, int* flags) {
    return err_read_record(kTake, file, line, nullptr, data, flags);
}
uint32_t ERR_take_oldest_full(const char** file, int* line, const char** function, const char** data, int* flags) {
    return err_read_record(kTake, file, line, function, data, flags);
}
uint32_t ERR_peek_oldest_code(void) { return err_read_record(kOldest, nullptr, nullptr, nullptr, nullptr, nullptr); }
uint32_t ERR_peek_oldest_line(const char** file, int* line) {
    return err_read_record(kOldest, file, line, nullptr, nullptr, nullptr);
}
uint32_t ERR_peek_oldest_line_data(const char** file, int* line, const char** data, int* flags) {
    return err_read_record(kOldest, file, line, nullptr, data, flags);
}
uint32_t ERR_peek_oldest_full(const char** file, int* line, const char** function, const char** data, int* flags) {
    return err_read_record(kOldest, file, line, function, data, flags);
}
uint32_t ERR_peek_oldest_function(const char** function) {
    return err_read_record(kOldest, nullptr, nullptr, function, nullptr, nullptr);
}
uint32_t ERR_peek_oldest_with_data(const char** data, int* flags) {
    return err_read_record(kOldest, nullptr, nullptr, nullptr, data, flags);
}
uint32_t ERR_peek_newest_code(void) { return err_read_record(kNewest, nullptr, nullptr, nullptr, nullptr, nullptr); }
uint32_t ERR_peek_newest_line(const char** file, int* line) {
    return err_read_record(kNewest, file, line, nullptr, nullptr, nullptr);
}
uint32_t ERR_peek_newest_line_data(const char** file, int* line, const char** data, int* flags) {
    return err_read_record(kNewest, file, line, nullptr, data, flags);
}
uint32_t ERR_peek_newest_full(const char** file, int* line, const char** function, const char** data, int* flags) {
    return err_read_record(kNewest, file, line, function, data, flags);
}
uint32_t ERR_peek_newest_function(const char** function) {
    return err_read_record(kNewest, nullptr, nullptr, function, nullptr, nullptr);
}
uint32_t ERR_peek_newest_with_data(const char** data, int* flags) {
    return err_read_record(kNewest, nullptr, nullptr, nullptr, data, flags);
}

}  // extern "C"

// Only the sixteen readers are listed here; the filling and appending functions above are not.
TAMZEL_SLOT(ERR_take_oldest_code, ERR_take_oldest_code);
TAMZEL_SLOT(ERR_take_oldest_line, ERR_take_oldest_line);
TAMZEL_SLOT(ERR_take_oldest_line_data, ERR_take_oldest_line_data);
TAMZEL_SLOT(ERR_take_oldest_full, ERR_take_oldest_full);
TAMZEL_SLOT(ERR_peek_oldest_code, ERR_peek_oldest_code);
TAMZEL_SLOT(ERR_peek_oldest_line, ERR_peek_oldest_line);
TAMZEL_SLOT(ERR_peek_oldest_line_data, ERR_peek_oldest_line_data);
TAMZEL_SLOT(ERR_peek_oldest_full, ERR_peek_oldest_full);
TAMZEL_SLOT(ERR_peek_oldest_function, ERR_peek_oldest_function);
TAMZEL_SLOT(ERR_peek_oldest_with_data, ERR_peek_oldest_with_data);
TAMZEL_SLOT(ERR_peek_newest_code, ERR_peek_newest_code);
TAMZEL_SLOT(ERR_peek_newest_line, ERR_peek_newest_line);
TAMZEL_SLOT(ERR_peek_newest_line_data, ERR_peek_newest_line_data);
TAMZEL_SLOT(ERR_peek_newest_full, ERR_peek_newest_full);
TAMZEL_SLOT(ERR_peek_newest_function, ERR_peek_newest_function);
TAMZEL_SLOT(ERR_peek_newest_with_data, ERR_peek_newest_with_data);
