/* The URI store inside the library: what the provider core and the store
 * context call, and the "file" loader's table. */
#ifndef TAMZEL_INTERNAL_STORE_H
#define TAMZEL_INTERNAL_STORE_H

#include "varnel/store.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The "file" loader of the default and base providers. */
extern const VARL_DISPATCH_ENTRY varl_file_store_functions[];

/* Provider loaders by scheme name or by the scheme's name number in the
 * context's name map (the number given back by varl_store_loader_get_number;
 * 0 and "passed a null parameter" for a NULL loader). */
VARL_STORE_LOADER* varl_store_loader_obtain(VARL_LIBRARY_CONTEXT* libctx, const char* scheme, const char* propq);
VARL_STORE_LOADER* varl_store_loader_obtain_by_number(VARL_LIBRARY_CONTEXT* libctx, int scheme_id, const char* propq);
int varl_store_loader_get_number(const VARL_STORE_LOADER* loader);
void varl_store_loader_release(VARL_STORE_LOADER* loader);
/* Called by the provider core when providers change or one goes. */
int varl_store_loader_cache_clear(VARL_LIBRARY_CONTEXT* libctx);
int varl_store_loader_drop_provider(const VARL_PROVIDER* prov);

/* VARL_STORE_vcontrol with the command's argument (a pointer) first in an
 * array of the caller's words: the array-args form of interface "main". */
int varl_store_control_words(VARL_STORE_HANDLE* ctx, int cmd, const void* words);

/* The registry of application loaders. The loader registered for the
 * scheme (borrowed), or NULL with "unregistered scheme". */
VARL_STORE_LOADER* varl_store_get0_loader_int(const char* scheme);
int varl_store_register_loader_int(VARL_STORE_LOADER* loader);
VARL_STORE_LOADER* varl_store_unregister_loader_int(const char* scheme);

#ifdef __cplusplus
}
#endif

#endif
