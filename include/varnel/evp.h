/* Digest contexts: the types and the accessors available so far. */
#ifndef VARNEL_EVP_H
#define VARNEL_EVP_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct evp_md_st EVP_MD;
typedef struct evp_md_ctx_st EVP_MD_CTX;

/* The legacy method-data block of a digest context; NULL for a NULL
 * context or when the context has none. */
void* EVP_MD_CTX_method_data_of(const EVP_MD_CTX* ctx);

#ifdef __cplusplus
}
#endif

#endif
