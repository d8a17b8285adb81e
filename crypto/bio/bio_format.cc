// Formatted writes to a BIO.
#include "internal/bio.h"
#include "internal/mem.h"
#include "internal/print.h"

namespace {

int format_args(BIO* b, const char* format, tamzel::fmt::Args& args) {
    char first[2048];
    char* heap = nullptr;
    size_t length = 0;
    if (!tamzel::fmt::format_grow(first, sizeof first, &heap, &length, format, args)) return -1;
    int ret = length > 0x7FFFFFFF ? -1 : BIO_write_bytes(b, heap ? heap : first, static_cast<int>(length));
    VARL_free(heap);
    return ret;
}

}  // namespace

extern "C" {

int BIO_vformat(BIO* b, const char* format, va_list ap) {
    tamzel::fmt::Args args(ap);
    return format_args(b, format, args);
}

int varl_bio_format_words(BIO* b, const char* format, const void* words) {
    tamzel::fmt::Args args(words);
    return format_args(b, format, args);
}

int BIO_format(BIO* b, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = BIO_vformat(b, format, ap);
    va_end(ap);
    return r;
}

}  // extern "C"
