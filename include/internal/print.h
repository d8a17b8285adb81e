/* The library's own printf-style engine. It never uses the host's printf:
 * its output rules (integer-only floating point below 2^32, at most 9
 * fractional digits, "<NULL>" for a NULL string, no %n) are this library's.
 * It reads the host's va_list or the linear array form of an argument list. */
#ifndef TAMZEL_INTERNAL_PRINT_H
#define TAMZEL_INTERNAL_PRINT_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Formats into buf; the text length, or -1 on failure, when the text did
 * not fit (the first size-1 characters and a NUL stay), or for size 0. */
int BIO_vformat_into(char* buf, size_t size, const char* format, va_list ap);
int BIO_format_into(char* buf, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

/* The same with the arguments in the linear array form: each argument in
 * 4 bytes, a 64-bit integer or a double in the next 8 bytes, and a
 * pointer, long or size in its host width, without padding. */
int varl_format_into_words(char* buf, size_t size, const char* format, const void* words);
/* BIO_vformat with the arguments in that form. */
int varl_bio_format_words(struct bio_st* b, const char* format, const void* words);

#ifdef __cplusplus
}

namespace tamzel::fmt {

/* One argument list of either kind. */
class Args {
public:
    explicit Args(va_list ap) : linear_(nullptr) { va_copy(ap_, ap); }
    explicit Args(const void* words) : linear_(static_cast<const unsigned char*>(words)) {}
    ~Args() {
        if (!linear_) va_end(ap_);
    }
    Args(const Args&) = delete;
    Args& operator=(const Args&) = delete;

    int next_int() { return next<int>(); }
    long next_long() { return next<long>(); }
    long long next_llong() { return next<long long>(); }
    size_t next_size() { return next<size_t>(); }
    double next_double() { return next<double>(); }
    const void* next_pointer() { return next<const void*>(); }

private:
    template <class T>
    T next() {
        if (!linear_) return va_arg(ap_, T);
        T v;
        __builtin_memcpy(&v, linear_, sizeof v);
        linear_ += sizeof v;
        return v;
    }
    va_list ap_;
    const unsigned char* linear_;
};

/* Fixed buffer: the text length, or -1 (failure, truncation, size 0). */
int format_into(char* buf, size_t size, const char* format, Args& args);

/* Growable output: formats into `first` (first_size bytes) and moves to a
 * heap block that grows by 1024 bytes once that fills. On success *heap is
 * NULL (the text is in `first`) or the block, to be freed with VARL_free;
 * no terminator is stored. On failure nothing is left allocated. */
bool format_grow(char* first, size_t first_size, char** heap, size_t* length, const char* format, Args& args);

/* A new NUL-terminated text (VARL_free it), or NULL on failure. */
char* format_alloc(const char* format, Args& args);

}  // namespace tamzel::fmt
#endif

#endif
