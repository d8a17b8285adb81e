/* The shared-object layer as the provider core uses it. This system has no
 * loader: handles can be made and named, but nothing loads or binds. */
#ifndef TAMZEL_INTERNAL_DSO_H
#define TAMZEL_INTERNAL_DSO_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dso_st DSO;
typedef struct dso_meth_st DSO_METHOD;
typedef void (*DSO_FUNC_TYPE)(void);

#define DSO_CTRL_GET_FLAGS 1
#define DSO_CTRL_SET_FLAGS 2
#define DSO_CTRL_OR_FLAGS 3
#define DSO_FLAG_NO_NAME_TRANSLATION 0x01
#define DSO_FLAG_NAME_TRANSLATION_EXT_ONLY 0x02

/* Reasons of library 37. */
#define DSO_R_SYM_FAILURE 106
#define DSO_R_UNSUPPORTED 108
#define DSO_R_NO_FILENAME 111

DSO* DSO_create(void);
long DSO_ctrl(DSO* dso, int cmd, long larg, void* parg);
char* DSO_convert_filename(DSO* dso, const char* filename);
char* DSO_merge(DSO* dso, const char* file, const char* directory);
DSO* DSO_load(DSO* dso, const char* filename, DSO_METHOD* meth, int flags);
DSO_FUNC_TYPE DSO_bind_func(DSO* dso, const char* symname);
int DSO_free(DSO* dso);
const char* DSO_get_filename(DSO* dso);

/* Tests stand in for a method's merger (NULL: none again); a merger
 * returns a name allocated with the allocation hubs, or NULL. */
typedef char* (*varl_dso_merger_fn)(DSO* dso, const char* file, const char* directory);
void varl_dso_test_only_merger(varl_dso_merger_fn merger);

#ifdef __cplusplus
}
#endif

#endif
