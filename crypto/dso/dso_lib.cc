// Shared-object handles over the null method: a handle keeps its reference
// count, flags and file names; loading, binding, path lookups and global
// lookups report "functionality not supported".
#include <cstring>

#include "internal/call.h"
#include "internal/cells.h"
#include "internal/dso.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "varnel/crypto.h"
#include "varnel/stack.h"

// Creates, counts and frees handles, and routes each operation through a table of function
// pointers, testing the pointer before the call. A handle starts with one reference; DSO_up_ref
// and DSO_free move the count, and the call that brings it to zero runs the method's unload and
// finish before the memory goes. DSO_load works on the caller's handle or on a new one, and
// DSO_load_by_address finds a path first and then goes through DSO_load. The handle's lock guards
// the reference count alone: flags and file names are read and written without it.
struct dso_st {
    const DSO_METHOD_TABLE* method;
    VARNEL_PTR_STACK* method_data;
    int references;
    int flags;
    CRYPTO_EX_RECORD ex_data;
    dso_name_converter_fn name_converter;
    dso_merger_fn merger;
    char* filename;
    char* loaded_filename;
    CRYPTO_SHARED_LOCK* lock;
};

namespace {

// Every entry after the name is null. For init, unload and finish that means nothing to do, while
// load, bind, path_by_address and global_lookup then report DSO_R_UNSUPPORTED.
constexpr DSO_METHOD_TABLE kNullMethod = {"NULL shared library method", nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Read once per handle, in DSO_new_method, so a change reaches handles made afterwards and leaves
// existing ones as they are.
TAMZEL_CELL(varl_dso_merger_fn, test_merger, nullptr);

// Frees what the handle owns, then the handle, without calling unload or finish: DSO_free runs
// those first, and DSO_new_method comes here when a half-built handle has to go.
void dso_release(DSO* dso) {
    VARNEL_sk_release(dso->method_data);
    VARL_free(dso->filename);
    VARL_free(dso->loaded_filename);
    CRYPTO_lock_destroy(dso->lock);
    VARL_free(dso);
}

}  // namespace

extern "C" {

const DSO_METHOD_TABLE* DSO_default_method(void) { return &kNullMethod; }

// The method argument is not used: every handle carries the default method.
DSO* DSO_new_method(const DSO_METHOD_TABLE*) {
    // Zeroed memory gives the new handle no flags, no file names and no name converter, so just
    // the other fields are set below.
    auto* dso = static_cast<DSO*>(VARL_zalloc(sizeof(DSO)));
    if (!dso) {
        VARL_RAISE(ERR_LIB_DSO, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    if (!(dso->method_data = VARNEL_sk_create_empty())) {
        VARL_RAISE(ERR_LIB_DSO, ERR_R_MALLOC_FAILURE);
        // Nothing but the handle itself exists yet, so a plain free is enough; from the lock
        // onwards dso_release is used because the stack must go too.
        VARL_free(dso);
        return nullptr;
    }
    dso->method = DSO_default_method();
    dso->references = 1;
    if (!(dso->lock = CRYPTO_lock_create())) {
        VARL_RAISE(ERR_LIB_DSO, ERR_R_MALLOC_FAILURE);
        dso_release(dso);
        return nullptr;
    }
    dso->merger = *test_merger;
    // Runs last, so that an init function sees a complete handle.
    if (dso->method->init && !tamzel::call(dso->method->init, dso)) {
        dso_release(dso);
        return nullptr;
    }
    return dso;
}

DSO* DSO_create(void) { return DSO_new_method(nullptr); }

int DSO_up_ref(DSO* dso) {
    if (!dso) {
        VARL_RAISE(ERR_LIB_DSO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    int now = 0;
    if (CRYPTO_locked_add(&dso->references, 1, &now, dso->lock) <= 0) return 0;
    // A live handle already holds one reference, so a successful call gives at least 2. A result
    // of 1 means the count came up from 0, and that is reported as failure.
    return now > 1 ? 1 : 0;
}

// Null counts as success, which lets DSO_load pass its `made` pointer here without a test.
int DSO_free(DSO* dso) {
    if (!dso) return 1;
    int now = 0;
    if (CRYPTO_locked_add(&dso->references, -1, &now, dso->lock) <= 0) return 0;
    // Other references remain: with two holders the first call leaves 1 and stops here, the second
    // leaves 0 and goes on to the teardown.
    if (now > 0) return 1;
    // DSO_FLAG_KEEP_LOADED skips the unload step alone; finish and the release of the handle still
    // follow.
    if (!(dso->flags & DSO_FLAG_KEEP_LOADED) && dso->method->unload && !tamzel::call(dso->method->unload, dso)) {
        VARL_RAISE(ERR_LIB_DSO, DSO_R_UNLOAD_FAILED);
        return 0;
    }
    if (dso->method->finish && !tamzel::call(dso->method->finish, dso)) {
        VARL_RAISE(ERR_LIB_DSO, DSO_R_CLEANUP_FAILED);
        return 0;
    }
    dso_release(dso);
    return 1;
}

// Setting or adding flags returns 0 and -1 marks an error, whereas DSO_CTRL_GET_FLAGS returns the
// flags themselves. larg is narrowed to int.
long DSO_ctrl(DSO* dso, int cmd, long larg, void*) {
    if (!dso) {
        VARL_RAISE(ERR_LIB_DSO, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    switch (cmd) {
    case DSO_CTRL_GET_FLAGS: return dso->flags;
    case DSO_CTRL_SET_FLAGS: dso->flags = static_cast<int>(larg); return 0;
    case DSO_CTRL_OR_FLAGS: dso->flags |= static_cast<int>(larg); return 0;
    default: break;
    }
    VARL_RAISE(ERR_LIB_DSO, DSO_R_UNSUPPORTED);
    return -1;
}

// The string still belongs to the handle: the next successful DSO_set_filename or the final
// DSO_free frees it.
const char* DSO_get_filename(DSO* dso) {
    if (!dso) {
        VARL_RAISE(ERR_LIB_DSO, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    return dso->filename;
}

int DSO_set_filename(DSO* dso, const char* filename) {
    if (!dso || !filename) {
        VARL_RAISE(ERR_LIB_DSO, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (dso->loaded_filename) {
        VARL_RAISE(ERR_LIB_DSO, DSO_R_ALREADY_LOADED);
        return 0;
    }
    // Copied before the old name is freed, so a failed allocation leaves that name in place, and
    // passing the handle's own file name works.
    char* copy = VARL_strdup(filename);
    if (!copy) {
        VARL_RAISE(ERR_LIB_DSO, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    VARL_free(dso->filename);
    dso->filename = copy;
    return 1;
}

// The handle is the caller's, or made here and freed again on failure.
DSO* DSO_load(DSO* dso, const char* filename, const DSO_METHOD_TABLE*, int flags) {
    DSO* made = nullptr;
    if (!dso) {
        if (!(made = dso = DSO_new_method(nullptr))) {
            VARL_RAISE(ERR_LIB_DSO, ERR_R_MALLOC_FAILURE);
            return nullptr;
        }
        // The flags argument is applied just to a handle made here; a caller's handle keeps its
        // own flags.
        if (DSO_ctrl(dso, DSO_CTRL_SET_FLAGS, flags, nullptr) < 0) {
            VARL_RAISE(ERR_LIB_DSO, DSO_R_CTRL_FAILED);
            DSO_free(made);
            return nullptr;
        }
    }
    int reason = 0;
    // A name already on the handle counts as loaded, even if it came from DSO_set_filename. The
    // order of the tests decides which reason is reported: a null filename on a fresh handle falls
    // through to DSO_R_NO_FILENAME.
    if (dso->filename) {
        reason = DSO_R_ALREADY_LOADED;
    } else if (filename && !DSO_set_filename(dso, filename)) {
        reason = DSO_R_SET_FILENAME_FAILED;
    } else if (!dso->filename) {
        reason = DSO_R_NO_FILENAME;
    } else if (!dso->method->load) {
        reason = DSO_R_UNSUPPORTED;
    } else if (!tamzel::call(dso->method->load, dso)) {
        reason = DSO_R_LOAD_FAILED;
    }
    if (reason == 0) return dso;
    VARL_RAISE(ERR_LIB_DSO, reason);
    // `made` is null for a caller's handle, so that handle survives the failure, along with any
    // name just set on it.
    DSO_free(made);
    return nullptr;
}

DSO_FUNC_TYPE DSO_bind_func(DSO* dso, const char* symname) {
    if (!dso || !symname) {
        VARL_RAISE(ERR_LIB_DSO, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    if (!dso->method->bind) {
        VARL_RAISE(ERR_LIB_DSO, DSO_R_UNSUPPORTED);
        return nullptr;
    }
    DSO_FUNC_TYPE fn = tamzel::call(dso->method->bind, dso, symname);
    if (!fn) VARL_RAISE(ERR_LIB_DSO, DSO_R_SYM_FAILURE);
    return fn;
}

char* DSO_merge(DSO* dso, const char* filespec1, const char* filespec2) {
    if (!dso || !filespec1) {
        VARL_RAISE(ERR_LIB_DSO, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    // Returns null without raising an error, as does the case below where neither the handle nor
    // its method has a merger.
    if (dso->flags & DSO_FLAG_KEEP_NAME) return nullptr;
    if (dso->merger) return tamzel::call(dso->merger, dso, filespec1, filespec2);
    if (dso->method->merger) return tamzel::call(dso->method->merger, dso, filespec1, filespec2);
    return nullptr;
}

char* DSO_convert_filename(DSO* dso, const char* filename) {
    if (!dso) {
        VARL_RAISE(ERR_LIB_DSO, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    // A null argument stands for the handle's own file name.
    if (!filename) filename = dso->filename;
    if (!filename) {
        VARL_RAISE(ERR_LIB_DSO, DSO_R_NO_FILENAME);
        return nullptr;
    }
    if (!(dso->flags & DSO_FLAG_KEEP_NAME)) {
        char* converted = nullptr;
        if (dso->name_converter) {
            converted = tamzel::call(dso->name_converter, dso, filename);
        } else if (dso->method->name_converter) {
            converted = tamzel::call(dso->method->name_converter, dso, filename);
        }
        // A converter that returns null is no error: the name is then copied unchanged, as it is
        // with DSO_FLAG_KEEP_NAME. In that case the caller gets a fresh copy, never the handle's
        // own string.
        if (converted) return converted;
    }
    char* copy = VARL_strdup(filename);
    if (!copy) VARL_RAISE(ERR_LIB_DSO, ERR_R_MALLOC_FAILURE);
    return copy;
}

int DSO_pathbyaddr(void* address, char* path, int size) {
    const DSO_METHOD_TABLE* method = DSO_default_method();
    if (!method->path_by_address) {
        VARL_RAISE(ERR_LIB_DSO, DSO_R_UNSUPPORTED);
        return -1;
    }
    return tamzel::call(method->path_by_address, address, path, size);
}

DSO* DSO_load_by_address(void* address, int flags) {
    // The first call, with no buffer, asks for the length alone. With the null method it returns
    // -1 and the function ends here, its error already raised.
    int len = DSO_pathbyaddr(address, nullptr, 0);
    if (len < 0) return nullptr;
    auto* path = static_cast<char*>(VARL_malloc(static_cast<size_t>(len) + 1));
    if (!path) {
        VARL_RAISE(ERR_LIB_DSO, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    DSO* dso = nullptr;
    // The second call must report the same length, or nothing is loaded. For a length of 12 the
    // buffer has 13 bytes and the terminator goes to path[12].
    if (DSO_pathbyaddr(address, path, len) == len) {
        path[len] = '\0';
        dso = DSO_load(nullptr, path, nullptr, flags);
    }
    // DSO_set_filename stored its own copy, so the path can be freed whether or not the load
    // succeeded.
    VARL_free(path);
    return dso;
}

// Takes no handle, so it asks the default method directly.
void* DSO_global_lookup(const char* name) {
    const DSO_METHOD_TABLE* method = DSO_default_method();
    if (!method->global_lookup) {
        VARL_RAISE(ERR_LIB_DSO, DSO_R_UNSUPPORTED);
        return nullptr;
    }
    return tamzel::call(method->global_lookup, name);
}

void varl_dso_test_only_merger(varl_dso_merger_fn merger) { *test_merger = merger; }

}  // extern "C"
