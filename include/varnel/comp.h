/* Block compression: a method is a table of four operations, a context binds
 * one method to one stream and counts the bytes through it. The only built-in
 * method is the empty "(undef)" method (type 0), which compresses nothing. */
#ifndef VARNEL_COMP_H
#define VARNEL_COMP_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct comp_ctx_st COMP_CTX;
typedef struct comp_method_st COMP_METHOD_TABLE;

/* Reasons of library 41. */
#define COMP_R_ZLIB_DEFLATE_ERROR 99
#define COMP_R_ZLIB_INFLATE_ERROR 100
#define COMP_R_ZLIB_NOT_SUPPORTED 101

struct comp_method_st {
    int type; /* NID of the algorithm, 0 undefined */
    const char* name;
    int (*init)(COMP_CTX* ctx);
    void (*finish)(COMP_CTX* ctx);
    /* Bytes written, or 0 or below on failure. */
    int (*compress)(COMP_CTX* ctx, unsigned char* out, unsigned int olen, const unsigned char* in,
                    unsigned int ilen);
    int (*expand)(COMP_CTX* ctx, unsigned char* out, unsigned int olen, const unsigned char* in,
                  unsigned int ilen);
};

struct comp_ctx_st {
    const COMP_METHOD_TABLE* meth;
    int compress_in;
    int compress_out;
    int expand_in;
    int expand_out;
    void* data; /* the method's own */
};

const COMP_METHOD_TABLE* COMP_builtin_method(void);
void COMP_builtin_cleanup(void);
COMP_CTX* COMP_CTX_new(const COMP_METHOD_TABLE* meth);
void COMP_CTX_release(COMP_CTX* ctx);
/* -1 when the method cannot; else the method's result. */
int COMP_CTX_compress(COMP_CTX* ctx, unsigned char* out, int olen, const unsigned char* in, int ilen);
int COMP_CTX_expand(COMP_CTX* ctx, unsigned char* out, int olen, const unsigned char* in, int ilen);
const COMP_METHOD_TABLE* COMP_CTX_method_of(const COMP_CTX* ctx);
int COMP_CTX_type_of(const COMP_CTX* ctx);
int COMP_METHOD_type_of(const COMP_METHOD_TABLE* meth);
const char* COMP_METHOD_name_of(const COMP_METHOD_TABLE* meth);

#ifdef __cplusplus
}
#endif

#endif
