/* The shared-object layer inside the library: the public handle calls, the
 * method record and the reason-table loader. */
#ifndef TAMZEL_INTERNAL_DSO_H
#define TAMZEL_INTERNAL_DSO_H

#include "varnel/dso.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*dso_load_fn)(DSO* dso);
typedef DSO_FUNC_TYPE (*dso_bind_fn)(DSO* dso, const char* symname);
typedef long (*dso_ctrl_fn)(DSO* dso, int cmd, long larg, void* parg);
typedef char* (*dso_name_converter_fn)(DSO* dso, const char* filename);
typedef char* (*dso_merger_fn)(DSO* dso, const char* filespec1, const char* filespec2);
typedef int (*dso_pathbyaddr_fn)(void* address, char* path, int size);
typedef void* (*dso_global_lookup_fn)(const char* name);

struct dso_meth_st {
    const char* name;
    dso_load_fn load;
    dso_load_fn unload;
    dso_bind_fn bind;
    dso_ctrl_fn control;
    dso_name_converter_fn name_converter;
    dso_merger_fn merger;
    dso_load_fn init;
    dso_load_fn finish;
    dso_pathbyaddr_fn path_by_address;
    dso_global_lookup_fn global_lookup;
};

int dso_reason_texts_load(void);

/* Tests only: the merger new handles carry as their own (NULL: none). A
 * merger returns a name allocated with the allocation hubs, or NULL. */
typedef dso_merger_fn varl_dso_merger_fn;
void varl_dso_test_only_merger(varl_dso_merger_fn merger);

#ifdef __cplusplus
}
#endif

#endif
