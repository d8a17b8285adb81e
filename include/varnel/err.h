/* The calling task's error queue, packed error codes and error texts. */
#ifndef VARNEL_ERR_H
#define VARNEL_ERR_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Packed codes: library in bits 23 to 30, reason in bits 0 to 22; bit 31
 * marks a system error whose number is in bits 0 to 30 (library 2). */
#define ERR_SYSTEM_FLAG 0x80000000UL
#define ERR_SYSTEM_MASK 0x7fffffffUL
#define ERR_LIB_OFFSET 23
#define ERR_LIB_MASK 0xff
#define ERR_REASON_MASK 0x7fffff
#define ERR_SYSTEM_ERROR(code) (((code) & ERR_SYSTEM_FLAG) != 0)
/* Functions, not macros: the code is read once, so an argument such as
 * ERR_take_oldest_code() takes one code off the queue. */
static inline int ERR_LIBRARY_ID(uint32_t code) {
    return ERR_SYSTEM_ERROR(code) ? 2 : (int)(((uint32_t)code >> ERR_LIB_OFFSET) & ERR_LIB_MASK);
}
static inline int ERR_REASON_ID(uint32_t code) {
    return ERR_SYSTEM_ERROR(code) ? (int)(code & ERR_SYSTEM_MASK) : (int)(code & ERR_REASON_MASK);
}
#define ERR_PACK_CODE(lib, reason)                                         \
    ((lib) == 2 ? (uint32_t)(ERR_SYSTEM_FLAG | (uint32_t)(reason))         \
                : ((((uint32_t)(lib) & ERR_LIB_MASK) << ERR_LIB_OFFSET) | \
                   ((uint32_t)(reason) & ERR_REASON_MASK)))

/* Data flags of a record. */
#define ERR_TXT_MALLOCED 0x01
#define ERR_TXT_STRING 0x02

typedef struct err_queue_st ERR_QUEUE;

/* {packed code, text}; a table ends with code 0. */
typedef struct err_text_pair_st {
    uint32_t code;
    const char* text;
} ERR_TEXT_PAIR;

ERR_QUEUE* ERR_queue_current(void);

/* Recording, in three steps: open, note where, fill. */
void ERR_open_entry(void);
void ERR_note_origin(const char* file, int line, const char* function);
void ERR_fill_entry(int library, int reason, const char* format, ...) __attribute__((format(printf, 3, 4)));
void ERR_fill_entry_v(int library, int reason, const char* format, va_list args);
void ERR_append_data(int count, ...);
void ERR_append_data_v(int count, va_list args);
void ERR_attach_data(char* data, int flags);
void ERR_append_split_text(const char* separator, const char* text);

/* Reading; every output may be NULL. */
uint32_t ERR_take_oldest_code(void);
uint32_t ERR_take_oldest_line(const char** file, int* line);
uint32_t ERR_take_oldest_line_data(const char** file, int* line, const char** data, int* flags);
uint32_t ERR_take_oldest_full(const char** file, int* line, const char** function, const char** data, int* flags);
uint32_t ERR_peek_oldest_code(void);
uint32_t ERR_peek_oldest_line(const char** file, int* line);
uint32_t ERR_peek_oldest_line_data(const char** file, int* line, const char** data, int* flags);
uint32_t ERR_peek_oldest_full(const char** file, int* line, const char** function, const char** data, int* flags);
uint32_t ERR_peek_oldest_function(const char** function);
uint32_t ERR_peek_oldest_with_data(const char** data, int* flags);
uint32_t ERR_peek_newest_code(void);
uint32_t ERR_peek_newest_line(const char** file, int* line);
uint32_t ERR_peek_newest_line_data(const char** file, int* line, const char** data, int* flags);
uint32_t ERR_peek_newest_full(const char** file, int* line, const char** function, const char** data, int* flags);
uint32_t ERR_peek_newest_function(const char** function);
uint32_t ERR_peek_newest_with_data(const char** data, int* flags);

void ERR_empty_queue(void);
int ERR_place_mark(void);
int ERR_unwind_to_mark(void);
int ERR_drop_last_mark(void);

/* One line per record: "<task>:error:...:<file>:<line>:<data>\n". A
 * callback result of 0 or less stops, leaving the rest queued. */
typedef int (*ERR_print_fn)(const char* line, size_t length, void* user);
void ERR_print_to_callback(ERR_print_fn callback, void* user);
/* The same lines written to a BIO. */
struct bio_st;
void ERR_print_to_bio(struct bio_st* bio);
/* Adds the text held by a memory BIO, split over records when long. */
void ERR_append_bio_text(const char* separator, struct bio_st* bio);

/* Texts. */
int ERR_register_base_texts(void);
int ERR_register_texts(const ERR_TEXT_PAIR* table);
int ERR_register_library_texts(int library, ERR_TEXT_PAIR* table);
int ERR_unregister_texts(int library, const ERR_TEXT_PAIR* table);
const char* ERR_library_text(uint32_t code);
const char* ERR_function_text(uint32_t code);
const char* ERR_reason_text(uint32_t code);
void ERR_code_text_n(uint32_t code, char* buffer, size_t size);
char* ERR_code_text(uint32_t code, char* buffer);
int ERR_next_library_number(void);

#ifdef __cplusplus
}
#endif

#endif
