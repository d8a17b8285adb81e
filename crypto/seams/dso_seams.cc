// Stand-in for the shared-object layer until its own code is in the
// library. It keeps the contract of the null method: handles carry flags and
// a file name, nothing merges, loads or binds.
#include "internal/call.h"
#include "internal/cells.h"
#include "internal/dso.h"
#include "internal/err.h"
#include "internal/mem.h"

struct dso_st {
    int references;
    long flags;
    char* filename;
};

namespace {

TAMZEL_CELL(varl_dso_merger_fn, test_merger, nullptr);

}  // namespace

extern "C" {

DSO* DSO_create(void) {
    auto* dso = static_cast<DSO*>(VARL_zalloc(sizeof(DSO)));
    if (!dso) {
        VARL_RAISE(ERR_LIB_DSO, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    dso->references = 1;
    return dso;
}

int DSO_free(DSO* dso) {
    if (!dso || --dso->references > 0) return 1;
    VARL_free(dso->filename);
    VARL_free(dso);
    return 1;
}

long DSO_ctrl(DSO* dso, int cmd, long larg, void*) {
    if (!dso) {
        VARL_RAISE(ERR_LIB_DSO, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    switch (cmd) {
    case DSO_CTRL_GET_FLAGS: return dso->flags;
    case DSO_CTRL_SET_FLAGS: dso->flags = larg; return 0;
    case DSO_CTRL_OR_FLAGS: dso->flags |= larg; return 0;
    default: VARL_RAISE(ERR_LIB_DSO, DSO_R_UNSUPPORTED); return -1;
    }
}

char* DSO_convert_filename(DSO* dso, const char* filename) {
    if (!dso) {
        VARL_RAISE(ERR_LIB_DSO, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    if (!filename) filename = dso->filename;
    if (!filename) {
        VARL_RAISE(ERR_LIB_DSO, DSO_R_NO_FILENAME);
        return nullptr;
    }
    char* copy = VARL_strdup(filename);
    if (!copy) VARL_RAISE(ERR_LIB_DSO, ERR_R_MALLOC_FAILURE);
    return copy;
}

char* DSO_merge(DSO* dso, const char* file, const char* directory) {
    if (!dso || !file) {
        VARL_RAISE(ERR_LIB_DSO, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    if ((dso->flags & DSO_FLAG_NO_NAME_TRANSLATION) || !*test_merger) return nullptr;
    return tamzel::call(*test_merger, dso, file, directory);
}

// Nothing loads, so a handle this call would make is freed again at once.
DSO* DSO_load(DSO*, const char*, DSO_METHOD*, int) {
    VARL_RAISE(ERR_LIB_DSO, DSO_R_UNSUPPORTED);
    return nullptr;
}

DSO_FUNC_TYPE DSO_bind_func(DSO* dso, const char* symname) {
    if (!dso || !symname) {
        VARL_RAISE(ERR_LIB_DSO, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    VARL_RAISE(ERR_LIB_DSO, DSO_R_UNSUPPORTED);
    return nullptr;
}

const char* DSO_get_filename(DSO* dso) {
    if (!dso) {
        VARL_RAISE(ERR_LIB_DSO, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    return dso->filename;
}

void varl_dso_test_only_merger(varl_dso_merger_fn merger) { *test_merger = merger; }

}  // extern "C"
