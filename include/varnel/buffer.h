/* Growable byte buffers. */
#ifndef VARNEL_BUFFER_H
#define VARNEL_BUFFER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct buf_mem_st {
    size_t length;       /* bytes in use */
    char* data;          /* NULL until the first growth */
    size_t max;          /* allocated size of data */
    unsigned long flags;
} BUF_MEM;

#define BUF_MEM_FLAG_SECURE 0x01

BUF_MEM* BUF_MEM_new(void);
BUF_MEM* BUF_MEM_new_flagged(unsigned long flags);
void BUF_MEM_destroy(BUF_MEM* a);
size_t BUF_MEM_grow(BUF_MEM* b, size_t len);
size_t BUF_MEM_grow_clean(BUF_MEM* b, size_t len);
void BUF_copy_reversed(unsigned char* out, const unsigned char* in, size_t size);

#ifdef __cplusplus
}
#endif

#endif
