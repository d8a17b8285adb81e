// The session, method and item records of the user interface.
#ifndef TAMZEL_INTERNAL_UI_IMPL_H
#define TAMZEL_INTERNAL_UI_IMPL_H

#include <cstddef>
#include <cstdint>

#include "varnel/crypto.h"
#include "varnel/stack.h"
#include "varnel/ui.h"

struct ui_method_st {
    char* name;
    UI_open_fn opener;
    UI_write_fn writer;
    UI_flush_fn flusher;
    UI_read_fn reader;
    UI_close_fn closer;
    UI_dup_data_fn dup_data;
    UI_destroy_data_fn destroy_data;
    UI_prompt_fn prompt_builder;
    CRYPTO_EX_RECORD ex_data;
};

#define UI_ITEM_OWNS_TEXTS 1

struct ui_prompt_item_st {
    int32_t type;
    const char* text;
    int32_t input_flags;
    char* result;
    int32_t result_len;
    // Prompt and verify: min, max, test text. Boolean: action, ok, cancel.
    union {
        struct {
            int32_t min;
            int32_t max;
            const char* test;
        } string;
        struct {
            const char* action;
            const char* ok;
            const char* cancel;
        } boolean;
    } u;
    int32_t flags;
};

struct ui_st {
    const UI_METH* method;
    VARNEL_PTR_STACK* items;
    void* user_data;
    CRYPTO_EX_RECORD ex_data;
    int32_t flags;
    CRYPTO_SHARED_LOCK* lock;
};

// The 68k form of the requester method's routines (big-endian 68k code).
// The read and write entries call the library's 68k jump table at these
// offsets from the opener's base; entry_word is the trap record's word that
// reaches ui_task_record_for_68k_entry.
constexpr int kUiLvoRead = -15042;
constexpr int kUiLvoWrite = -15048;
constexpr size_t kUi68kEntrySize = 36;
constexpr size_t kUi68kNoopSize = 4;
void ui_68k_entry_code(bool writer, uint32_t entry_word, uint8_t out[kUi68kEntrySize]);
void ui_68k_noop_code(uint8_t out[kUi68kNoopSize]);
// Places the three routines of the 68k form in emulated memory (once, when
// the library is loaded).
void ui_68k_routines(const void** noop, const void** reader, const void** writer);

extern "C" {
// The calling task's record (first field: the opener's library base), NULL
// when the task has not attached; and its form as a trap's native entry.
void* ui_task_record_for_68k(void);
uint32_t ui_task_record_for_68k_entry(uint32_t* regs);
// The 68k form of the requester method (a constant record once the library
// is loaded), and the choice 68k callers get as the default.
const UI_METH* UI_builtin_method_68k(void);
const UI_METH* UI_current_default_method_68k(void);
// Fills the 68k form's routines; the frame calls it when it loads.
void ui_68k_method_bind(void);
}

#endif
