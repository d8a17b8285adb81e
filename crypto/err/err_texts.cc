// The opener's table of error texts: rows of {packed code, text} in a hash
// keyed by code, loaded from static tables; codes formatted as one line.
#include <string.h>

#include "internal/err_impl.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/strings.h"
#include "internal/threads.h"
#include "internal/lhash.h"
#include "varnel/lhash.h"

namespace {

// This lock guards both the hash and the next_library counter. It exists only after setup has run,
// so the entry points go through ready() before they take it.
TAMZEL_CELL(CRYPTO_SHARED_LOCK*, text_lock, nullptr);
TAMZEL_CELL(LHASH_TABLE*, text_table, nullptr);
TAMZEL_CELL(CRYPTO_ONCE_FLAG, setup_once, CRYPTO_ONCE_INIT);
// Kept apart from setup_once because a completed once-call says only that setup ran, not that it
// succeeded.
TAMZEL_CELL(int, setup_ok, 0);
TAMZEL_CELL(int, next_library, 128);
struct CodeText {
    char text[256];
};
TAMZEL_CELL(CodeText, code_text_buf, {});

// System errors use a different bit layout, so they are mapped to library 2 instead of being
// shifted; 2 << 23 is 0x01000000, the "system library" row. Other codes are unpacked: 0x10000064
// gives 32.
uint32_t library_of(uint32_t code) { return ERR_SYSTEM_ERROR(code) ? 2u : (code >> ERR_LIB_OFFSET) & ERR_LIB_MASK; }

using Rows = tamzel::LHash<ERR_TEXT_PAIR>;

// Depends on the code alone, so rows that row_compare calls equal also hash alike. For 0x10000064
// the library is 0x20, h is 0x10000044, h % 19 is 9, and the result is h ^ 117 = 0x10000031.
uint32_t row_hash(const ERR_TEXT_PAIR* p) {
    uint32_t c = p->code;
    uint32_t h = c ^ library_of(c);
    return h ^ ((h % 19u) * 13u);
}

// Compares instead of subtracting, since an unsigned difference turned into an int could have the
// wrong sign.
int row_compare(const ERR_TEXT_PAIR* a, const ERR_TEXT_PAIR* b) {
    uint32_t x = a->code, y = b->code;
    return x == y ? 0 : (x > y ? 1 : -1);
}

void setup() {
    if (!VARNEL_init_crypto(VARNEL_INIT_BASE_ONLY, nullptr)) return;
    *text_lock = CRYPTO_lock_create();
    if (!*text_lock) return;
    *text_table = Rows::create<row_hash, row_compare>();
    // Lock and table exist together or not at all, so a failed table takes the lock down with it.
    if (!*text_table) {
        CRYPTO_lock_destroy(*text_lock);
        *text_lock = nullptr;
        return;
    }
    *setup_ok = 1;
}

bool ready() { return CRYPTO_once(&*setup_once, &setup) && *setup_ok && *text_lock && *text_table; }

// Stores every row; a row with an equal code replaces the earlier one.
void load(const ERR_TEXT_PAIR* table) {
    tamzel::LockGuard hold(*text_lock);
    for (const ERR_TEXT_PAIR* row = table; row->code; ++row) Rows::store(*text_table, const_cast<ERR_TEXT_PAIR*>(row));
}

// The text is returned after the lock is released, so registered tables must keep their strings
// valid for as long as callers may hold the pointer.
const char* lookup(uint32_t code) {
    ERR_TEXT_PAIR key{code, nullptr};
    tamzel::LockGuard hold(*text_lock, true);
    auto* row = Rows::fetch(*text_table, &key);
    return row ? row->text : nullptr;
}

}  // namespace

namespace tamzel::err {
extern const ERR_TEXT_PAIR kLibraryNames[];
extern const ERR_TEXT_PAIR kCommonReasons[];
}  // namespace tamzel::err

extern "C" {

int ERR_register_base_texts(void) {
    if (!ready()) return 0;
    load(tamzel::err::kLibraryNames);
    load(tamzel::err::kCommonReasons);
    return 1;
}

int ERR_register_texts(const ERR_TEXT_PAIR* table) {
    if (!ERR_register_base_texts()) return 0;
    load(table);
    return 1;
}

// Writes the library number into the caller's rows, so the table must be writable. Library 128
// turns code 0x64 into 0x40000064. Repeating the call with the same number changes nothing, but
// another number would mix the bits of both.
int ERR_register_library_texts(int library, ERR_TEXT_PAIR* table) {
    if (!ERR_register_base_texts()) return 0;
    uint32_t lib = (static_cast<uint32_t>(library) & ERR_LIB_MASK) << ERR_LIB_OFFSET;
    for (ERR_TEXT_PAIR* row = table; row->code; ++row) row->code |= lib;
    load(table);
    return 1;
}

int ERR_unregister_texts(int, const ERR_TEXT_PAIR* table) {
    if (!ready()) return 0;
    tamzel::LockGuard hold(*text_lock);
    for (const ERR_TEXT_PAIR* row = table; row->code; ++row) Rows::remove(*text_table, row);
    return 1;
}

const char* ERR_library_text(uint32_t code) {
    if (!ready()) return nullptr;
    return lookup(library_of(code) << ERR_LIB_OFFSET);
}

const char* ERR_function_text(uint32_t) { return nullptr; }

// Tries the library's own text first, then the reason alone among the common rows: 0x10080002 has
// no BIO row and ends at 0x00080002, "system lib".
const char* ERR_reason_text(uint32_t code) {
    if (ERR_SYSTEM_ERROR(code) || !ready()) return nullptr;
    if (const char* t = lookup(code)) return t;
    return lookup(code & ERR_REASON_MASK);
}

void err_format_code(uint32_t code, const char* function, char* buf, size_t size) {
    if (size == 0) return;
    unsigned long lib = library_of(code);
    char lib_buf[32], reason_buf[256];
    const char* ls = ERR_library_text(code);
    if (!ls) {
        BIO_format_into(lib_buf, sizeof lib_buf, "lib(%lu)", lib);
        ls = lib_buf;
    }
    unsigned long reason;
    const char* rs = nullptr;
    if (ERR_SYSTEM_ERROR(code)) {
        reason = code & ERR_SYSTEM_MASK;
        if (VARNEL_system_error_text(static_cast<int>(reason), reason_buf, sizeof reason_buf)) rs = reason_buf;
    } else {
        reason = code & ERR_REASON_MASK;
        rs = ERR_reason_text(code);
    }
    if (!rs) {
        BIO_format_into(reason_buf, sizeof reason_buf, "reason(%lu)", reason);
        rs = reason_buf;
    }
    BIO_format_into(buf, size, "error:%08lX:%s:%s:%s", static_cast<unsigned long>(code), ls, function ? function : "",
                    rs);
    // A completely filled buffer may mean a cut-off line, so the short numeric form replaces it; a
    // line that fits exactly is replaced too.
    if (strlen(buf) == size - 1)
        BIO_format_into(buf, size, "err:%lx:%lx:%lx:%lx", static_cast<unsigned long>(code), lib, 0ul, reason);
}

void ERR_code_text_n(uint32_t code, char* buffer, size_t size) { err_format_code(code, "", buffer, size); }

// A caller's buffer must hold 256 bytes. With null, the text goes to a shared buffer that the next
// such call overwrites.
char* ERR_code_text(uint32_t code, char* buffer) {
    if (!buffer) buffer = code_text_buf->text;
    ERR_code_text_n(code, buffer, 256);
    return buffer;
}

int ERR_next_library_number(void) {
    if (!ready()) return 0;
    tamzel::LockGuard hold(*text_lock);
    return (*next_library)++;
}

// Takes no lock, so no other thread may be using the table. The once flag is not reset; the
// cleared pointers make ready() fail from then on.
void err_texts_teardown(void) {
    tamzel::err::queue_slot_teardown();
    if (*text_table) lhash_destroy(*text_table);
    *text_table = nullptr;
    if (*text_lock) CRYPTO_lock_destroy(*text_lock);
    *text_lock = nullptr;
}

}  // extern "C"

TAMZEL_SLOT(ERR_register_base_texts, ERR_register_base_texts);
TAMZEL_SLOT(ERR_register_texts, ERR_register_texts);
TAMZEL_SLOT(ERR_register_library_texts, ERR_register_library_texts);
TAMZEL_SLOT(ERR_unregister_texts, ERR_unregister_texts);
TAMZEL_SLOT(ERR_library_text, ERR_library_text);
TAMZEL_SLOT(ERR_function_text, ERR_function_text);
TAMZEL_SLOT(ERR_reason_text, ERR_reason_text);
TAMZEL_SLOT(ERR_code_text_n, ERR_code_text_n);
TAMZEL_SLOT(ERR_code_text, ERR_code_text);
TAMZEL_SLOT(ERR_next_library_number, ERR_next_library_number);
