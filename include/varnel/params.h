/* Parameter records: named values passed between applications, the core
 * and providers. An array ends at the first record whose key is NULL. */
#ifndef VARNEL_PARAMS_H
#define VARNEL_PARAMS_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Defines the record that carries one named value by address, and the functions that search, make,
   read and write such records. One side makes records over its own variables and closes the array
   with a terminator; the other finds a record by key and reads or writes it. The outcome of a
   write travels back in the record itself, through return_size. */
typedef struct varl_param_st {
    /* A NULL key in the middle of an array hides the records after it. */
    const char* key;
    unsigned int data_type;
    /* The record holds an address and not the value, so the storage behind it must live as long as
       the record is used. */
    void* data;
    size_t data_size;
    /* VARL_PARAM_UNMODIFIED is the largest size_t, so a result of length 0 can still be told from
       no result. */
    size_t return_size;
} VARL_PARAM;

/* Signedness has its own code because the bytes do not show it: a single byte 0xFF is -1 under
   this code and 255 under VARL_PARAM_UNSIGNED_INTEGER. */
#define VARL_PARAM_INTEGER 1
#define VARL_PARAM_UNSIGNED_INTEGER 2
#define VARL_PARAM_REAL 3
#define VARL_PARAM_UTF8_STRING 4
#define VARL_PARAM_OCTET_STRING 5
/* For the two PTR codes the value is itself a pointer, which is why the make_*_ref functions take
   a pointer to a pointer. */
#define VARL_PARAM_UTF8_PTR 6
#define VARL_PARAM_OCTET_PTR 7
#define VARL_PARAM_SECURE_BLOCK 127

/* The return size of a record nobody has filled. */
#define VARL_PARAM_UNMODIFIED ((size_t)-1)

struct bignum_st;

/* There is no length argument, so the array must end with a NULL key or the search runs past it. */
VARL_PARAM* VARL_PARAM_find(VARL_PARAM* p, const char* key);
const VARL_PARAM* VARL_PARAM_find_const(const VARL_PARAM* p, const char* key);
int VARL_PARAM_has_result(const VARL_PARAM* p);
void VARL_PARAM_reset_results(VARL_PARAM* p);

VARL_PARAM VARL_PARAM_make_int(const char* key, int* buf);
VARL_PARAM VARL_PARAM_make_uint(const char* key, unsigned int* buf);
VARL_PARAM VARL_PARAM_make_long(const char* key, long* buf);
VARL_PARAM VARL_PARAM_make_ulong(const char* key, unsigned long* buf);
VARL_PARAM VARL_PARAM_make_int32(const char* key, int32_t* buf);
VARL_PARAM VARL_PARAM_make_uint32(const char* key, uint32_t* buf);
VARL_PARAM VARL_PARAM_make_int64(const char* key, int64_t* buf);
VARL_PARAM VARL_PARAM_make_uint64(const char* key, uint64_t* buf);
VARL_PARAM VARL_PARAM_make_size(const char* key, size_t* buf);
VARL_PARAM VARL_PARAM_make_time(const char* key, time_t* buf);
/* Takes raw bytes and their size, while VARL_PARAM_read_bignum and VARL_PARAM_write_bignum
   exchange a bignum_st with the caller. */
VARL_PARAM VARL_PARAM_make_bignum(const char* key, unsigned char* buf, size_t bsize);
VARL_PARAM VARL_PARAM_make_double(const char* key, double* buf);
VARL_PARAM VARL_PARAM_make_utf8_string(const char* key, char* buf, size_t bsize);
VARL_PARAM VARL_PARAM_make_utf8_ref(const char* key, char** buf, size_t bsize);
VARL_PARAM VARL_PARAM_make_octet_string(const char* key, void* buf, size_t bsize);
VARL_PARAM VARL_PARAM_make_octet_ref(const char* key, void** buf, size_t bsize);
VARL_PARAM VARL_PARAM_make_terminator(void);

int VARL_PARAM_read_int(const VARL_PARAM* p, int* val);
int VARL_PARAM_read_uint(const VARL_PARAM* p, unsigned int* val);
int VARL_PARAM_read_long(const VARL_PARAM* p, long* val);
int VARL_PARAM_read_ulong(const VARL_PARAM* p, unsigned long* val);
int VARL_PARAM_read_int32(const VARL_PARAM* p, int32_t* val);
int VARL_PARAM_read_uint32(const VARL_PARAM* p, uint32_t* val);
int VARL_PARAM_read_int64(const VARL_PARAM* p, int64_t* val);
int VARL_PARAM_read_uint64(const VARL_PARAM* p, uint64_t* val);
int VARL_PARAM_read_size(const VARL_PARAM* p, size_t* val);
int VARL_PARAM_read_time(const VARL_PARAM* p, time_t* val);
int VARL_PARAM_read_double(const VARL_PARAM* p, double* val);
int VARL_PARAM_read_bignum(const VARL_PARAM* p, struct bignum_st** val);
int VARL_PARAM_read_utf8_string(const VARL_PARAM* p, char** val, size_t max_len);
/* Octets may contain zero bytes, so the length has to come back in used_len and cannot be
   recovered from the data. */
int VARL_PARAM_read_octets(const VARL_PARAM* p, void** val, size_t max_len, size_t* used_len);
int VARL_PARAM_read_utf8_ref(const VARL_PARAM* p, const char** val);
int VARL_PARAM_read_octet_ref(const VARL_PARAM* p, const void** val, size_t* used_len);
int VARL_PARAM_read_utf8_view(const VARL_PARAM* p, const char** val);
int VARL_PARAM_read_octet_view(const VARL_PARAM* p, const void** val, size_t* used_len);

int VARL_PARAM_write_int(VARL_PARAM* p, int val);
int VARL_PARAM_write_uint(VARL_PARAM* p, unsigned int val);
int VARL_PARAM_write_long(VARL_PARAM* p, long val);
int VARL_PARAM_write_ulong(VARL_PARAM* p, unsigned long val);
int VARL_PARAM_write_int32(VARL_PARAM* p, int32_t val);
int VARL_PARAM_write_uint32(VARL_PARAM* p, uint32_t val);
int VARL_PARAM_write_int64(VARL_PARAM* p, int64_t val);
int VARL_PARAM_write_uint64(VARL_PARAM* p, uint64_t val);
int VARL_PARAM_write_size(VARL_PARAM* p, size_t val);
int VARL_PARAM_write_time(VARL_PARAM* p, time_t val);
int VARL_PARAM_write_double(VARL_PARAM* p, double val);
int VARL_PARAM_write_bignum(VARL_PARAM* p, const struct bignum_st* val);
int VARL_PARAM_write_utf8_string(VARL_PARAM* p, const char* val);
int VARL_PARAM_write_octets(VARL_PARAM* p, const void* val, size_t len);
int VARL_PARAM_write_utf8_ref(VARL_PARAM* p, const char* val);
int VARL_PARAM_write_octet_ref(VARL_PARAM* p, const void* val, size_t len);

#ifdef __cplusplus
}
#endif

#endif
