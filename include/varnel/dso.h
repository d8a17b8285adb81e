/* Shared-object handles: a handle names a module file; its method loads the
 * file, binds symbols and unloads it. This system has only the null method,
 * so handles carry flags and names while loads and binds fail. */
#ifndef VARNEL_DSO_H
#define VARNEL_DSO_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dso_st DSO;
typedef struct dso_meth_st DSO_METHOD_TABLE;
typedef void (*DSO_FUNC_TYPE)(void);

#define DSO_CTRL_GET_FLAGS 1
#define DSO_CTRL_SET_FLAGS 2
#define DSO_CTRL_OR_FLAGS 3

/* Names are used as given: no conversion, no merging. */
#define DSO_FLAG_KEEP_NAME 0x01
/* Conversion adds only the extension (callers' hint to a converter). */
#define DSO_FLAG_NAME_TRANSLATION_EXT_ONLY 0x02
/* Freeing the handle leaves the module loaded. */
#define DSO_FLAG_KEEP_LOADED 0x04

/* Reasons of library 37, "DSO support routines". */
#define DSO_R_CTRL_FAILED 100
#define DSO_R_FILENAME_TOO_BIG 101
#define DSO_R_CLEANUP_FAILED 102
#define DSO_R_LOAD_FAILED 103
#define DSO_R_NULL_HANDLE 104
#define DSO_R_STACK_ERROR 105
#define DSO_R_SYM_FAILURE 106
#define DSO_R_UNLOAD_FAILED 107
#define DSO_R_UNSUPPORTED 108
#define DSO_R_NAME_TRANSLATION_FAILED 109
#define DSO_R_ALREADY_LOADED 110
#define DSO_R_NO_FILENAME 111
#define DSO_R_SET_FILENAME_FAILED 112
#define DSO_R_EMPTY_FILE_STRUCTURE 113
#define DSO_R_FAILURE 114
#define DSO_R_INCORRECT_FILE_SYNTAX 115

const DSO_METHOD_TABLE* DSO_default_method(void);
DSO* DSO_new_method(const DSO_METHOD_TABLE* method);
DSO* DSO_create(void);
int DSO_up_ref(DSO* dso);
int DSO_free(DSO* dso);
long DSO_ctrl(DSO* dso, int cmd, long larg, void* parg);
DSO* DSO_load(DSO* dso, const char* filename, const DSO_METHOD_TABLE* method, int flags);
DSO_FUNC_TYPE DSO_bind_func(DSO* dso, const char* symname);
const char* DSO_get_filename(DSO* dso);
int DSO_set_filename(DSO* dso, const char* filename);
/* New names, freed by the caller with CRYPTO_mem_release. */
char* DSO_merge(DSO* dso, const char* filespec1, const char* filespec2);
char* DSO_convert_filename(DSO* dso, const char* filename);
/* The file holding `address` (NULL: this library) into `path`; its length or -1. */
int DSO_pathbyaddr(void* address, char* path, int size);
DSO* DSO_load_by_address(void* address, int flags);
void* DSO_global_lookup(const char* name);

#ifdef __cplusplus
}
#endif

#endif
