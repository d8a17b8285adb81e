// Printing the queue line by line, and long texts split over records.
#include <string.h>

#include "internal/call.h"
#include "internal/err_impl.h"
#include "internal/mem.h"
#include "internal/slots.h"

namespace {

constexpr size_t kLine = 4096;
constexpr size_t kDataRoom = 3996;

// "<task>:<error text>:<file>:<line>:<data>\n"; the length of the line.
size_t print_line(char* buf, uint32_t code, const char* file, int line, const char* func, const char* data) {
    BIO_format_into(buf, kLine, "%08lX:", static_cast<unsigned long>(static_cast<uint32_t>(CRYPTO_current_thread())));
    size_t len = strlen(buf);
    err_format_code(code, func, buf + len, kLine - len);
    len += strlen(buf + len);
    BIO_format_into(buf + len, kLine - len, ":%s:%d:%s\n", file, line, data);
    return len + strlen(buf + len);
}

// Appends `lead` and the first `n` bytes of `text` to the newest record.
bool append_part(const char* lead, const char* text, size_t n) {
    char* part = VARL_strndup(text, n);
    if (!part) return false;
    ERR_append_data(2, lead, part);
    VARL_free(part);
    return true;
}

}  // namespace

extern "C" {

void ERR_print_to_callback(ERR_print_fn callback, void* user) {
    char* buf = static_cast<char*>(VARL_malloc(kLine));
    if (!buf) return;
    const char *file, *func, *data;
    int line, flags;
    while (uint32_t code = ERR_take_oldest_full(&file, &line, &func, &data, &flags)) {
        if (!(flags & ERR_TXT_STRING)) data = "";
        size_t len = print_line(buf, code, file, line, func, data);
        if (tamzel::call(callback, static_cast<const char*>(buf), len, user) <= 0) break;
    }
    VARL_free(buf);
}

void ERR_append_split_text(const char* separator, const char* text) {
    if (!text) return;
    if (!separator) separator = "";
    ERR_QUEUE* q = tamzel::err::err_queue_current();
    if (!q) return;
    // Records flagged for clearing go first: a queue of only those is empty.
    ERR_peek_newest_code();
    if (q->top == q->bottom) {
        tamzel::err::open_entry(q);
        tamzel::err::note_origin(q, "", 0, nullptr);
        tamzel::err::fill(q, ERR_LIB_NONE, 0, nullptr, nullptr);
    }
    const size_t S0 = strlen(separator);
    while (*text) {
        const char *file, *func, *data;
        int line, flags;
        uint32_t code = ERR_peek_newest_full(&file, &line, &func, &data, &flags);
        const char* lead = separator;
        size_t S = S0;
        if (!(flags & ERR_TXT_STRING)) {
            data = "";
            lead = "";
            S = 0;
        }
        size_t D = strlen(data);
        size_t room = (D >= kDataRoom || S >= kDataRoom - D) ? 0 : kDataRoom - D - S - 1;
        size_t total = strlen(text);
        size_t split = total;  // total: no split
        bool ends_at_separator = false;
        if (S0 == 0) {
            if (total > room) split = room;
        } else {
            size_t walked = 0;
            while (walked < total) {
                const char* at = strstr(text + walked, separator);
                size_t end = at ? static_cast<size_t>(at - text) + S0 : total;
                if (end > room) break;
                ends_at_separator = at && end == total;
                walked = end;
            }
            if (walked < total) split = walked;
        }
        // A record that already holds nothing still takes a piece too long
        // for any record, cut at its room, so the text always moves on.
        if (split == 0 && D == 0) split = room > 0 ? room : 1;
        if (split == total) {
            append_part(lead, text, ends_at_separator ? total - S0 : total);
            return;
        }
        if (split > 0 && !append_part(lead, text, split)) return;
        // Copies: the newest record's names go when the next one opens.
        char* f = file && *file ? VARL_strdup(file) : nullptr;
        char* fn = func && *func ? VARL_strdup(func) : nullptr;
        q = tamzel::err::err_queue_current();
        if (!q) {
            VARL_free(f);
            VARL_free(fn);
            return;
        }
        tamzel::err::open_entry(q);
        tamzel::err::note_origin(q, f, line, fn);
        tamzel::err::fill(q, ERR_LIBRARY_ID(code), static_cast<int>(code), nullptr, nullptr);
        VARL_free(f);
        VARL_free(fn);
        text += split;
    }
}

}  // extern "C"

TAMZEL_SLOT(ERR_print_to_callback, ERR_print_to_callback);
TAMZEL_SLOT(ERR_append_split_text, ERR_append_split_text);
