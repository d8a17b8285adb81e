/* Library initialisation, allocation hubs, string helpers and the core
 * services. */
#ifndef VARNEL_CRYPTO_H
#define VARNEL_CRYPTO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Initialisation steps, each run at most once per opener. */
#define VARNEL_INIT_NO_LOAD_CRYPTO_STRINGS 0x00000001ULL
#define VARNEL_INIT_LOAD_CRYPTO_STRINGS 0x00000002ULL
#define VARNEL_INIT_ADD_ALL_CIPHERS 0x00000004ULL
#define VARNEL_INIT_ADD_ALL_DIGESTS 0x00000008ULL
#define VARNEL_INIT_NO_ADD_ALL_CIPHERS 0x00000010ULL
#define VARNEL_INIT_NO_ADD_ALL_DIGESTS 0x00000020ULL
#define VARNEL_INIT_LOAD_CONFIG 0x00000040ULL
#define VARNEL_INIT_NO_LOAD_CONFIG 0x00000080ULL
#define VARNEL_INIT_ASYNC 0x00000100ULL
#define VARNEL_INIT_ENGINE_DYNAMIC 0x00000400ULL
#define VARNEL_INIT_ENGINE_VARNEL 0x00000800ULL
#define VARNEL_INIT_ENGINE_ALL_BUILTIN 0x0000fe00ULL
#define VARNEL_INIT_ATFORK 0x00020000ULL
#define VARNEL_INIT_BASE_ONLY 0x00040000ULL
#define VARNEL_INIT_NO_ATEXIT 0x00080000ULL

typedef struct varnel_init_settings_st VARNEL_INIT_SETTINGS;

int VARNEL_init_crypto(uint64_t options, const VARNEL_INIT_SETTINGS* settings);
int VARNEL_atexit(void (*handler)(void));
void VARNEL_shutdown(void);
void VARNEL_thread_finish(void);

/* Library contexts: the state of fetching and providers; NULL stands for the
 * calling task's default. */
typedef struct varl_library_context_st VARL_LIBRARY_CONTEXT;

/* Runs the calling task's thread-stop handlers that belong to `ctx`. */
void VARNEL_thread_finish_for_context(VARL_LIBRARY_CONTEXT* ctx);

VARL_LIBRARY_CONTEXT* VARL_LIBRARY_CONTEXT_create(void);
void VARL_LIBRARY_CONTEXT_destroy(VARL_LIBRARY_CONTEXT* ctx);
int VARL_LIBRARY_CONTEXT_load_config(VARL_LIBRARY_CONTEXT* ctx, const char* file);
VARL_LIBRARY_CONTEXT* VARL_LIBRARY_CONTEXT_global_default(void);
VARL_LIBRARY_CONTEXT* VARL_LIBRARY_CONTEXT_swap_default(VARL_LIBRARY_CONTEXT* ctx);

/* Allocation hubs. Every block carries the caller's file and line. */
typedef void* (*CRYPTO_malloc_fn)(size_t size, const char* file, int line);
typedef void* (*CRYPTO_realloc_fn)(void* p, size_t size, const char* file, int line);
typedef void (*CRYPTO_free_fn)(void* p, const char* file, int line);

void* CRYPTO_mem_alloc(size_t size, const char* file, int line);
void* CRYPTO_mem_alloc_zeroed(size_t size, const char* file, int line);
void CRYPTO_mem_release(void* p, const char* file, int line);
void* CRYPTO_mem_resize(void* p, size_t size, const char* file, int line);
void CRYPTO_mem_release_wiped(void* p, size_t size, const char* file, int line);
void* CRYPTO_mem_resize_wiped(void* p, size_t old_size, size_t new_size, const char* file, int line);
/* Replaces the three hooks (NULL keeps one); 0 once the library has allocated. */
int CRYPTO_mem_set_hooks(CRYPTO_malloc_fn allocate, CRYPTO_realloc_fn resize, CRYPTO_free_fn release);
void CRYPTO_mem_get_hooks(CRYPTO_malloc_fn* allocate, CRYPTO_realloc_fn* resize, CRYPTO_free_fn* release);

/* There is no secure arena: these are the plain hubs. */
void* CRYPTO_secmem_alloc(size_t size, const char* file, int line);
void* CRYPTO_secmem_alloc_zeroed(size_t size, const char* file, int line);
void CRYPTO_secmem_release(void* p, const char* file, int line);
void CRYPTO_secmem_release_wiped(void* p, size_t size, const char* file, int line);
int CRYPTO_secmem_is_secure(const void* p);
int CRYPTO_secmem_teardown(void);
int VARNEL_secmem_unavailable(void);

char* CRYPTO_clone_string(const char* text, const char* file, int line);
char* CRYPTO_clone_string_n(const char* text, size_t n, const char* file, int line);
void* CRYPTO_memdup(const void* data, size_t size, const char* file, int line);

/* Stores zeros over the block; never optimised away. */
void VARNEL_wipe(void* p, size_t n);
/* 0 when equal, 1 otherwise; time depends only on n. */
int CRYPTO_compare_fixed_time(const void* a, const void* b, size_t n);

/* Strings. */
size_t VARNEL_length_bounded(const char* text, size_t n);
size_t VARNEL_copy_bounded(char* dst, const char* src, size_t size);
size_t VARNEL_append_bounded(char* dst, const char* src, size_t size);
int VARNEL_compare_nocase(const char* a, const char* b);
int VARNEL_compare_nocase_n(const char* a, const char* b, size_t n);
int VARNEL_hex_digit_value(int c);
char* VARNEL_bytes_to_hex(const unsigned char* bytes, long count);
int VARNEL_bytes_to_hex_into(char* buf, size_t size, size_t* length, const unsigned char* bytes, size_t count,
                             char separator);
unsigned char* VARNEL_hex_to_bytes(const char* text, long* length);
int VARNEL_hex_to_bytes_into(unsigned char* buf, size_t size, size_t* length, const char* text, char separator);

/* Directory listings are not available on this system. */
const char* VARNEL_dir_open_unsupported(void** context, const char* directory);
int VARNEL_dir_end_unsupported(void** context);
void VARNEL_noop(void);

/* Locks on system semaphores: shared or exclusive, re-entered by their
 * exclusive owner. */
typedef struct varl_shared_lock_st CRYPTO_SHARED_LOCK;
CRYPTO_SHARED_LOCK* CRYPTO_lock_create(void);
int CRYPTO_lock_shared(CRYPTO_SHARED_LOCK* lock);
int CRYPTO_lock_exclusive(CRYPTO_SHARED_LOCK* lock);
int CRYPTO_lock_release(CRYPTO_SHARED_LOCK* lock);
void CRYPTO_lock_destroy(CRYPTO_SHARED_LOCK* lock);

/* Run-once: the flag is 0 until the routine has run. Callers keep the
 * routine's result in a word of their own and test both. */
typedef uint32_t CRYPTO_ONCE_FLAG;
#define CRYPTO_ONCE_INIT 0
int CRYPTO_once(CRYPTO_ONCE_FLAG* flag, void (*routine)(void));

/* Thread-local slots, keyed by the calling task. The slot lives in a
 * variable of its user; NULL there means not created. */
typedef struct varl_thread_slot_st* CRYPTO_THREAD_SLOT;
int CRYPTO_thread_slot_create(CRYPTO_THREAD_SLOT* slot, void (*cleanup)(void*));
void* CRYPTO_thread_slot_get(CRYPTO_THREAD_SLOT* slot);
int CRYPTO_thread_slot_set(CRYPTO_THREAD_SLOT* slot, void* value);
int CRYPTO_thread_slot_destroy(CRYPTO_THREAD_SLOT* slot);

typedef uintptr_t CRYPTO_THREAD_ID; /* the calling task */
CRYPTO_THREAD_ID CRYPTO_current_thread(void);
int CRYPTO_same_thread(CRYPTO_THREAD_ID a, CRYPTO_THREAD_ID b);

/* Counters changed under the caller's lock; 0 without a lock. */
int CRYPTO_locked_add(int* word, int amount, int* result, CRYPTO_SHARED_LOCK* lock);
int CRYPTO_locked_or(uint64_t* word, uint64_t bits, uint64_t* result, CRYPTO_SHARED_LOCK* lock);
int CRYPTO_locked_load(uint64_t* word, uint64_t* result, CRYPTO_SHARED_LOCK* lock);


/* Extra data hung on objects: indexes registered per class. */
#define CRYPTO_EX_INDEX_SSL 0
#define CRYPTO_EX_INDEX_SSL_CTX 1
#define CRYPTO_EX_INDEX_SSL_SESSION 2
#define CRYPTO_EX_INDEX_X509 3
#define CRYPTO_EX_INDEX_X509_STORE 4
#define CRYPTO_EX_INDEX_X509_STORE_CTX 5
#define CRYPTO_EX_INDEX_DH 6
#define CRYPTO_EX_INDEX_DSA 7
#define CRYPTO_EX_INDEX_EC_KEY 8
#define CRYPTO_EX_INDEX_RSA 9
#define CRYPTO_EX_INDEX_ENGINE 10
#define CRYPTO_EX_INDEX_UI 11
#define CRYPTO_EX_INDEX_BIO 12
#define CRYPTO_EX_INDEX_APP 13
#define CRYPTO_EX_INDEX_UI_METHOD 14
#define CRYPTO_EX_INDEX_APP_2 15
#define CRYPTO_EX_INDEX_LIBRARY_CONTEXT 16
#define CRYPTO_EX_INDEX_EVP_PKEY 17
#define CRYPTO_EX_INDEX__COUNT 18

struct varnel_ptr_stack_st;

/* Embedded in the owning object. */
typedef struct crypto_ex_record_st {
    VARL_LIBRARY_CONTEXT* ctx; /* NULL for the default */
    struct varnel_ptr_stack_st* values; /* NULL until the first value is set */
} CRYPTO_EX_RECORD;

typedef void (*CRYPTO_EX_new_fn)(void* object, void* value, CRYPTO_EX_RECORD* record, int index, long argl,
                                 void* argp);
typedef void (*CRYPTO_EX_free_fn)(void* object, void* value, CRYPTO_EX_RECORD* record, int index, long argl,
                                  void* argp);
/* value points at the value being copied; non-zero for success. */
typedef int (*CRYPTO_EX_dup_fn)(CRYPTO_EX_RECORD* target, const CRYPTO_EX_RECORD* source, void** value, int index,
                                long argl, void* argp);

int CRYPTO_alloc_ex_index(int class_index, long argl, void* argp, CRYPTO_EX_new_fn new_fn, CRYPTO_EX_dup_fn dup_fn,
                          CRYPTO_EX_free_fn free_fn);
int CRYPTO_free_ex_index(int class_index, int index);
int CRYPTO_init_ex_data(int class_index, void* object, CRYPTO_EX_RECORD* record);
int CRYPTO_dup_ex_data(int class_index, CRYPTO_EX_RECORD* target, const CRYPTO_EX_RECORD* source);
void CRYPTO_release_ex_data(int class_index, void* object, CRYPTO_EX_RECORD* record);
int CRYPTO_set_ex_data(CRYPTO_EX_RECORD* record, int index, void* value);
void* CRYPTO_fetch_ex_data(const CRYPTO_EX_RECORD* record, int index);
int CRYPTO_ensure_ex_data(int class_index, void* object, CRYPTO_EX_RECORD* record, int index);

#ifdef __cplusplus
}
#endif

#endif
