/* What every built-in provider implementation leans on: the provider
 * context, the bridge to BIOs on the core's side, the seeding upcalls, the
 * method holders and the provider error library. */
#ifndef TAMZEL_INTERNAL_PROV_H
#define TAMZEL_INTERNAL_PROV_H

#include <stdarg.h>
#include <stddef.h>

#include "varnel/bio.h"
#include "varnel/core_dispatch.h"
#include "varnel/crypto.h"
#include "varnel/params.h"
#include "varnel/provider.h"

#ifdef __cplusplus
extern "C" {
#endif

struct varl_shared_bio_st;
typedef struct varl_shared_bio_st VARL_SHARED_BIO;
struct engine_st;
typedef struct evp_md_st EVP_MD;
typedef struct evp_cipher_st EVP_CIPHER;

typedef struct varl_prov_context_st {
    const VARL_CORE_HANDLE* handle;
    VARL_LIBRARY_CONTEXT* libctx; /* borrowed */
    BIO_meth* bio_method;         /* owned by the provider's teardown, or NULL */
} VARL_PROV_CONTEXT;

VARL_PROV_CONTEXT* varl_prov_ctx_new(void);
void varl_prov_ctx_free(VARL_PROV_CONTEXT* ctx);
void varl_prov_ctx_set_library_context(VARL_PROV_CONTEXT* ctx, VARL_LIBRARY_CONTEXT* libctx);
void varl_prov_ctx_set_core_handle(VARL_PROV_CONTEXT* ctx, const VARL_CORE_HANDLE* handle);
void varl_prov_ctx_set_bio_method(VARL_PROV_CONTEXT* ctx, BIO_meth* method);
VARL_LIBRARY_CONTEXT* varl_prov_ctx_library_context(const VARL_PROV_CONTEXT* ctx);
const VARL_CORE_HANDLE* varl_prov_ctx_core_handle(const VARL_PROV_CONTEXT* ctx);
BIO_meth* varl_prov_ctx_bio_method(const VARL_PROV_CONTEXT* ctx);

/* Core BIO bridge. */
int varl_prov_capture_core_bio(const VARL_DISPATCH_ENTRY* in);
VARL_SHARED_BIO* varl_prov_core_bio_new_file(const char* name, const char* mode);
VARL_SHARED_BIO* varl_prov_core_bio_new_membuf(const void* data, int len);
int varl_prov_core_bio_read_ex(VARL_SHARED_BIO* h, void* data, size_t len, size_t* got);
int varl_prov_core_bio_write_ex(VARL_SHARED_BIO* h, const void* data, size_t len, size_t* written);
int varl_prov_core_bio_up_ref(VARL_SHARED_BIO* h);
int varl_prov_core_bio_free(VARL_SHARED_BIO* h);
int varl_prov_core_bio_vprintf(VARL_SHARED_BIO* h, const char* format, va_list ap);
int varl_prov_core_bio_printf(VARL_SHARED_BIO* h, const char* format, ...);
int varl_prov_core_bio_puts(VARL_SHARED_BIO* h, const char* text);
int varl_prov_core_bio_gets(VARL_SHARED_BIO* h, char* buf, int size);
long varl_prov_core_bio_ctrl(VARL_SHARED_BIO* h, int cmd, long num, void* ptr);
BIO_meth* varl_prov_core_filter_method(void);
BIO* varl_prov_bio_over_core(VARL_PROV_CONTEXT* provctx, VARL_SHARED_BIO* handle);

/* Seeding upcalls. */
int varl_prov_capture_seeding(const VARL_DISPATCH_ENTRY* in);
size_t varl_prov_get_entropy(VARL_PROV_CONTEXT* provctx, unsigned char** out, int entropy, size_t min_len,
                             size_t max_len);
void varl_prov_clear_entropy(VARL_PROV_CONTEXT* provctx, unsigned char* buf, size_t len);
size_t varl_prov_get_nonce(VARL_PROV_CONTEXT* provctx, unsigned char** out, size_t min_len, size_t max_len,
                           const void* salt, size_t salt_len);
void varl_prov_clear_nonce(VARL_PROV_CONTEXT* provctx, unsigned char* buf, size_t len);

/* Method holders of MAC, KDF and generator contexts. */
typedef struct {
    const EVP_CIPHER* cipher;
    EVP_CIPHER* fetched;
    struct engine_st* engine;
} PROV_CIPHER_HOLDER;

typedef struct {
    const EVP_MD* md;
    EVP_MD* fetched;
    struct engine_st* engine;
} PROV_DIGEST_HOLDER;

int varl_prov_load_common_params(const VARL_PARAM* params, const char** propquery, struct engine_st** engine);
int varl_prov_digest_holder_load(PROV_DIGEST_HOLDER* h, const VARL_PARAM* params, VARL_LIBRARY_CONTEXT* ctx);
void varl_prov_digest_holder_clear(PROV_DIGEST_HOLDER* h);
int varl_prov_digest_holder_copy(PROV_DIGEST_HOLDER* dst, const PROV_DIGEST_HOLDER* src);
const EVP_MD* varl_prov_digest_holder_digest(const PROV_DIGEST_HOLDER* h);
struct engine_st* varl_prov_digest_holder_engine(const PROV_DIGEST_HOLDER* h);
const EVP_MD* varl_prov_digest_holder_fetch(PROV_DIGEST_HOLDER* h, VARL_LIBRARY_CONTEXT* ctx, const char* name,
                                            const char* propquery);

int varl_prov_cipher_holder_load(PROV_CIPHER_HOLDER* h, const VARL_PARAM* params, VARL_LIBRARY_CONTEXT* ctx);
void varl_prov_cipher_holder_clear(PROV_CIPHER_HOLDER* h);
int varl_prov_cipher_holder_copy(PROV_CIPHER_HOLDER* dst, const PROV_CIPHER_HOLDER* src);
const EVP_CIPHER* varl_prov_cipher_holder_cipher(const PROV_CIPHER_HOLDER* h);
struct engine_st* varl_prov_cipher_holder_engine(const PROV_CIPHER_HOLDER* h);

/* An inner MAC context of a KDF or generator. */
typedef struct evp_mac_ctx_st EVP_MAC_CTX;
int varl_prov_macctx_apply(EVP_MAC_CTX* macctx, const VARL_PARAM* params, const char* ciphername,
                           const char* mdname, const char* engine, const char* properties, const unsigned char* key,
                           size_t keylen);
int varl_prov_macctx_load(EVP_MAC_CTX** macctx, const VARL_PARAM* params, const char* macname,
                          const char* ciphername, const char* mdname, VARL_LIBRARY_CONTEXT* libctx);

typedef struct {
    int nid;
    const char* name;
} VARL_PROV_NID_NAME;

int varl_prov_digest_nid_from_table(const EVP_MD* md, const VARL_PROV_NID_NAME* table, size_t count);
int varl_prov_approved_digest_nid(const EVP_MD* md);

/* Entry points and the availability predicate: the built-in providers are
 * always available, and the answer is inline because every per-message
 * entry asks it first. */
static inline int varl_prov_available(void) { return 1; }
void varl_prov_set_selftest_error_state(const char* name);
int VARNEL_init_engine_option_step(void);
int ERR_load_provider_texts(void);

typedef struct {
    VARL_ALGORITHM_ROW row;
    int (*capable)(void);
} VARL_ALGORITHM_ROW_TESTED;

void varl_prov_filter_capable_rows(const VARL_ALGORITHM_ROW_TESTED* in, VARL_ALGORITHM_ROW* out);

/* Steps shared by "default" and "base": a provider context with the core's
 * library context and a BIO method of its own; 0 without the core's
 * library-context function or when an allocation fails. */
int varl_prov_bio_context_start(const VARL_CORE_HANDLE* handle, const VARL_DISPATCH_ENTRY* in, void** provctx);
void varl_prov_bio_context_teardown(void* provctx);

/* The provider parameter list and reader shared by the four providers. */
const VARL_PARAM* varl_prov_param_types(void* provctx);
int varl_prov_read_params(VARL_PARAM* params, const char* display_name);

/* The default provider's capabilities function. */
int varl_prov_default_capabilities(void* provctx, const char* capability, VARL_CALLBACK cb, void* arg);

#ifdef __cplusplus
}

namespace tamzel::prov {

inline constexpr VARL_ALGORITHM_ROW kEndRow = {nullptr, nullptr, nullptr, nullptr};

// A table without rows yet is not offered.
inline const VARL_ALGORITHM_ROW* offered(const VARL_ALGORITHM_ROW* rows) {
    return rows[0].algorithm_names ? rows : nullptr;
}

}  // namespace tamzel::prov

// The parameter list, parameter reader and query every built-in provider offers.
#define VARL_PROV_FN(f) reinterpret_cast<void (*)(void)>(f)
#define VARL_PROV_BASIC_ENTRIES(read_params, query)                                  \
    {VARL_FUNC_PROVIDER_GETTABLE_PARAMS, VARL_PROV_FN(&varl_prov_param_types)},      \
        {VARL_FUNC_PROVIDER_GET_PARAMS, VARL_PROV_FN(&read_params)},                 \
        {VARL_FUNC_PROVIDER_QUERY_OPERATION, VARL_PROV_FN(&query)}
#endif

#endif
