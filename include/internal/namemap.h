/* The name map: every name of an algorithm maps to one small positive
 * number, case-insensitively. */
#ifndef TAMZEL_INTERNAL_NAMEMAP_H
#define TAMZEL_INTERNAL_NAMEMAP_H

#include <stddef.h>

#include "varnel/crypto.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct name_map_st NAME_MAP;
typedef void (*varl_namemap_name_fn)(const char* name, void* arg);

NAME_MAP* varl_namemap_of_ctx(VARL_LIBRARY_CONTEXT* ctx);
/* The context's name map, as varl_namemap_of_ctx gives it, with another slot
 * of the context found first (its value in *value) in the same reading. */
NAME_MAP* varl_namemap_of_ctx_after(VARL_LIBRARY_CONTEXT* ctx, int slot,
                                    const struct varl_lib_ctx_slot_method_st* method, void** value);
NAME_MAP* varl_namemap_create(void);
void varl_namemap_release(NAME_MAP* map);
int varl_namemap_is_empty(NAME_MAP* map);
int varl_namemap_lookup(const NAME_MAP* map, const char* name);
int varl_namemap_lookup_n(const NAME_MAP* map, const char* name, size_t length);
int varl_namemap_register_name(NAME_MAP* map, int number, const char* name);
int varl_namemap_register_name_n(NAME_MAP* map, int number, const char* name, size_t length);
int varl_namemap_add_names(NAME_MAP* map, int number, const char* names, char separator);
int varl_namemap_each_name(const NAME_MAP* map, int number, varl_namemap_name_fn fn, void* arg);
const char* varl_namemap_name_at(const NAME_MAP* map, int number, size_t index);
/* Registers the short and long names of `base_nid` (0: none), those of
 * `nid` with its dotted OID, then `extra` (or NULL), each taking the number
 * of the one before; returns the number they end up under (0 if none). */
int varl_namemap_legacy_names(NAME_MAP* map, int base_nid, int nid, const char* extra);

void* varl_namemap_slot_new(VARL_LIBRARY_CONTEXT* ctx);
void varl_namemap_slot_free(void* data);

#ifdef __cplusplus
}
#endif

#endif
