// The one-line raise of toolkit code: open, note where, fill.
#include <string.h>

#include "internal/err_impl.h"

namespace {

// Records carry the path inside the source tree, not the build's.
const char* tree_path(const char* file) {
    if (!file) return nullptr;
    static const char self[] = __FILE__;
    static const char tail[] = "crypto/err/err_raise.cc";
    size_t root = sizeof self - sizeof tail;
    if (sizeof self >= sizeof tail && strncmp(file, self, root) == 0) return file + root;
    return file;
}

ERR_QUEUE* open_at(const char* file, int line, const char* func) {
    ERR_QUEUE* q = tamzel::err::err_queue_current();
    if (!q) return nullptr;
    tamzel::err::open_entry(q);
    tamzel::err::note_origin(q, tree_path(file), line, func);
    return q;
}

}  // namespace

extern "C" {

void varl_err_raise(int lib, int reason, const char* file, int line, const char* func) {
    if (ERR_QUEUE* q = open_at(file, line, func)) tamzel::err::fill(q, lib, reason, nullptr, nullptr);
}

void varl_err_raise_data(int lib, int reason, const char* file, int line, const char* func, const char* fmt, ...) {
    ERR_QUEUE* q = open_at(file, line, func);
    if (!q) return;
    va_list ap;
    va_start(ap, fmt);
    tamzel::fmt::Args args(ap);
    tamzel::err::fill(q, lib, reason, fmt, &args);
    va_end(ap);
}

}  // extern "C"
