/* The BIO record, method tables and what the kinds share. */
#ifndef TAMZEL_INTERNAL_BIO_H
#define TAMZEL_INTERNAL_BIO_H

#include "varnel/bio.h"

#ifdef __cplusplus
extern "C" {
#endif

struct bio_method_st {
    int type;
    const char* name;
    int (*write_ex)(BIO*, const char*, size_t, size_t*);
    int (*write)(BIO*, const char*, int);
    int (*read_ex)(BIO*, char*, size_t, size_t*);
    int (*read)(BIO*, char*, int);
    int (*puts)(BIO*, const char*);
    int (*gets)(BIO*, char*, int);
    long (*ctrl)(BIO*, int, long, void*);
    int (*create)(BIO*);
    int (*destroy)(BIO*);
    long (*callback_ctrl)(BIO*, int, BIO_info_callback);
};

struct bio_st {
    VARL_LIBRARY_CONTEXT* libctx;
    const BIO_meth* method;
    BIO_plain_callback callback;
    BIO_extended_callback callback_ex;
    char* cb_arg;
    int init;
    int shutdown; /* close-on-free */
    int flags;
    int retry_reason;
    int num;
    void* ptr; /* the kind's data */
    BIO* next_bio;
    BIO* prev_bio;
    int references;
    uint64_t num_read;
    uint64_t num_write;
    CRYPTO_EX_RECORD ex_data;
    CRYPTO_SHARED_LOCK* lock;
};

/* The two cores: the size_t read and write of every kind. */
int bio_read_intern(BIO* b, void* data, size_t dlen, size_t* readbytes);
int bio_write_intern(BIO* b, const void* data, size_t dlen, size_t* written);

/* BIO_get_line that also counts the bytes it stored, whatever it returns
   (a read that would block after part of a line keeps that part). */
int bio_get_line_counted(BIO* b, char* buf, int size, int* stored);

/* Adapters that run a table's int read or write behind its size_t slot. */
int bio_write_adapter(BIO* b, const char* data, size_t dlen, size_t* written);
int bio_read_adapter(BIO* b, char* data, size_t dlen, size_t* readbytes);

/* A bare BIO pair half's rings, for the record layer (nothing for any other
   BIO or a half with callbacks). reserve: the free run of b's ring where
   `need` bytes fit in one piece, else NULL; commit: n bytes written there
   are handed on, as a write of them would (0 when they do not fit). peek:
   the first readable run of what b reads, its length (0 when empty, no retry
   set); take: n of those bytes consumed, as a read of them would. */
unsigned char* bio_pair_reserve(BIO* b, size_t need);
int bio_pair_commit(BIO* b, size_t n);
size_t bio_pair_peek(BIO* b, const unsigned char** run);
void bio_pair_take(BIO* b, size_t n);

void bio_module_cleanup(void);

/* What a writable memory BIO collected, handed over to the caller: the BIO
   keeps reading the bytes but no longer owns them (it is read-only from now
   on, and a read at their end gives 0, not a retry). 1, or 0 when mem is
   read-only or its bytes do not fit an int. */
int varl_mem_bio_hand_over(BIO* mem, char** data, int* len);

/* Draws random bytes for the test filter: 1, or <= 0 on failure. */
int RAND_priv_bytes_default(unsigned char* buf, int count);

#ifdef __cplusplus
}

namespace tamzel::bio {

inline void clear_retry(BIO* b) { b->flags &= ~BIO_FLAGS_RETRY_MASK; }
inline void set_retry_read(BIO* b) { b->flags |= BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY; }
inline void set_retry_write(BIO* b) { b->flags |= BIO_FLAGS_WRITE | BIO_FLAGS_SHOULD_RETRY; }

/* A command handed to the next BIO; 0 without one. */
inline long pass_on(BIO* b, int cmd, long num, void* ptr) {
    return b->next_bio ? BIO_ctrl(b->next_bio, cmd, num, ptr) : 0;
}
/* Command 101 with the retry state of the next BIO. */
inline long pass_on_state_machine(BIO* b, long num, void* ptr) {
    clear_retry(b);
    long r = pass_on(b, BIO_CTRL_DO_STATE_MACHINE, num, ptr);
    BIO_take_retry_from_next(b);
    return r;
}
/* The info-callback setter every filter hands on. */
inline long filter_callback_ctrl(BIO* b, int cmd, BIO_info_callback fp) {
    return b->next_bio ? BIO_callback_ctrl(b->next_bio, cmd, fp) : 0;
}

/* The entries of a BIO kind, by name; what a kind leaves out is NULL. A kind
 * gives its int read and write, and its size_t read and write then run them
 * through the adapters; a kind that counts in size_t gives read_ex/write_ex
 * itself (and its int forms stay NULL unless it gives them too). */
struct MethodParts {
    int type;
    const char* name;
    int (*write)(BIO*, const char*, int) = nullptr;
    int (*read)(BIO*, char*, int) = nullptr;
    int (*puts)(BIO*, const char*) = nullptr;
    int (*gets)(BIO*, char*, int) = nullptr;
    long (*ctrl)(BIO*, int, long, void*) = nullptr;
    int (*create)(BIO*) = nullptr;
    int (*destroy)(BIO*) = nullptr;
    long (*callback_ctrl)(BIO*, int, BIO_info_callback) = nullptr;
    int (*write_ex)(BIO*, const char*, size_t, size_t*) = nullptr;
    int (*read_ex)(BIO*, char*, size_t, size_t*) = nullptr;
};

/* The method table of a kind: constexpr BIO_meth kKind = make_method({...}). */
constexpr BIO_meth make_method(const MethodParts& m) {
    return BIO_meth{m.type,
                    m.name,
                    m.write_ex ? m.write_ex : m.write ? bio_write_adapter : nullptr,
                    m.write,
                    m.read_ex ? m.read_ex : m.read ? bio_read_adapter : nullptr,
                    m.read,
                    m.puts,
                    m.gets,
                    m.ctrl,
                    m.create,
                    m.destroy,
                    m.callback_ctrl};
}

}  // namespace tamzel::bio
#endif

#endif
