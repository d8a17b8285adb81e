// The "dynamic" engine: binds engines from shared objects. The shared-object
// layer here loads nothing, so "LOAD" ends with "dso not found".
#include <cstring>

#include "internal/call.h"
#include "internal/cells.h"
#include "internal/dso.h"
#include "internal/engine_impl.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/stack.h"
#include "varnel/err.h"

namespace {

using tamzel::Stack;
using tamzel::engine::global_lock;

constexpr int kSoPath = 200, kNoVcheck = 201, kId = 202, kListAdd = 203, kDirLoad = 204, kDirAdd = 205, kLoad = 206;

constexpr ENGINE_CMD_DEF kDynamicCommands[] = {
    {kSoPath, "SO_PATH", "Specifies the path to the new ENGINE shared library", ENGINE_CMD_FLAG_STRING},
    {kNoVcheck, "NO_VCHECK", "Specifies to continue even if version checking fails (boolean)",
     ENGINE_CMD_FLAG_NUMERIC},
    {kId, "ID", "Specifies an ENGINE id name for loading", ENGINE_CMD_FLAG_STRING},
    {kListAdd, "LIST_ADD", "Whether to add a loaded ENGINE to the internal list (0=no,1=yes,2=mandatory)",
     ENGINE_CMD_FLAG_NUMERIC},
    {kDirLoad, "DIR_LOAD", "Specifies whether to load from 'DIR_ADD' directories (0=no,1=yes,2=mandatory)",
     ENGINE_CMD_FLAG_NUMERIC},
    {kDirAdd, "DIR_ADD", "Adds a directory from which ENGINEs can be loaded", ENGINE_CMD_FLAG_STRING},
    {kLoad, "LOAD", "Load up the ENGINE specified by other settings", ENGINE_CMD_FLAG_NO_INPUT},
    {0, nullptr, nullptr, 0},
};

using VersionCheck = unsigned long (*)(unsigned long);
using Bind = int (*)(ENGINE*, const char*, const void*);

struct DYNAMIC_DATA {
    DSO* dso;
    VersionCheck version_check;
    Bind bind;
    char* so_path;
    int no_version_check;
    char* engine_id;
    int list_add;
    const char* version_check_name;
    const char* bind_name;
    int dir_load;
    VARNEL_PTR_STACK* dirs;  // of char, owned
};

// The bind arguments handed to a loaded object.
struct BindArgs {
    void* static_state;
    CRYPTO_malloc_fn allocate;
    CRYPTO_realloc_fn resize;
    CRYPTO_free_fn release;
};

TAMZEL_CELL(int, data_index, -1);

void dynamic_data_free(void*, void* value, CRYPTO_EX_RECORD*, int, long, void*) {
    auto* d = static_cast<DYNAMIC_DATA*>(value);
    if (!d) return;
    DSO_free(d->dso);
    VARL_free(d->so_path);
    VARL_free(d->engine_id);
    Stack<char>::release_freeing(d->dirs);
    VARL_free(d);
}

DYNAMIC_DATA* data_of(ENGINE* e) {
    if (*data_index < 0) {
        int index = CRYPTO_alloc_ex_index(CRYPTO_EX_INDEX_ENGINE, 0, nullptr, nullptr, nullptr, &dynamic_data_free);
        if (index < 0) {
            VARL_RAISE_AS("dynamic_get_data_ctx", ERR_LIB_ENGINE, ENGINE_R_NO_INDEX);
            return nullptr;
        }
        tamzel::engine::Locked hold;
        if (*data_index < 0) *data_index = index;
    }
    if (auto* d = static_cast<DYNAMIC_DATA*>(ENGINE_fetch_ex_data(e, *data_index))) return d;
    auto* d = static_cast<DYNAMIC_DATA*>(VARL_zalloc(sizeof(DYNAMIC_DATA)));
    if (!d || !(d->dirs = Stack<char>::create())) {
        VARL_free(d);
        VARL_RAISE_AS("dynamic_set_data_ctx", ERR_LIB_ENGINE, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    d->version_check_name = "v_check";
    d->bind_name = "bind_engine";
    d->dir_load = 1;
    DYNAMIC_DATA* kept = nullptr;
    {
        tamzel::engine::Locked hold;
        kept = static_cast<DYNAMIC_DATA*>(ENGINE_fetch_ex_data(e, *data_index));
        if (!kept && ENGINE_put_ex_data(e, *data_index, d)) kept = d;
    }
    if (kept != d) {
        Stack<char>::release(d->dirs);
        VARL_free(d);
    }
    if (!kept) VARL_RAISE_AS("dynamic_set_data_ctx", ERR_LIB_ENGINE, ERR_R_MALLOC_FAILURE);
    return kept;
}

// Replaces an owned string with a copy of `value` (empty counts as none).
int set_string(char** field, const char* value) {
    if (value && !*value) value = nullptr;
    VARL_free(*field);
    *field = value ? VARL_strdup(value) : nullptr;
    return *field ? 1 : 0;
}

int dynamic_load(ENGINE* e, DYNAMIC_DATA* d) {
    DSO* dso = DSO_create();
    if (!dso) return 0;
    if (!d->so_path) {
        if (!d->engine_id) {
            DSO_free(dso);
            return 0;
        }
        DSO_ctrl(dso, DSO_CTRL_SET_FLAGS, DSO_FLAG_NAME_TRANSLATION_EXT_ONLY, nullptr);
        d->so_path = DSO_convert_filename(dso, d->engine_id);
        if (!d->so_path) {
            DSO_free(dso);
            return 0;
        }
    }
    bool loaded = false;
    if (d->dir_load != 2) loaded = DSO_load(dso, d->so_path, nullptr, 0) != nullptr;
    if (!loaded && d->dir_load != 0) {
        for (int i = 0; i < Stack<char>::count(d->dirs) && !loaded; ++i) {
            char* merged = DSO_merge(dso, d->so_path, Stack<char>::value(d->dirs, i));
            if (!merged) break;
            loaded = DSO_load(dso, merged, nullptr, 0) != nullptr;
            VARL_free(merged);
        }
    }
    if (!loaded) {
        VARL_RAISE_AS("dynamic_load", ERR_LIB_ENGINE, ENGINE_R_DSO_NOT_FOUND);
        DSO_free(dso);
        return 0;
    }
    d->dso = dso;
    d->bind = reinterpret_cast<Bind>(DSO_bind_func(dso, d->bind_name));
    if (!d->bind) {
        d->dso = nullptr;
        DSO_free(dso);
        VARL_RAISE_AS("dynamic_load", ERR_LIB_ENGINE, ENGINE_R_DSO_FAILURE);
        return 0;
    }
    if (!d->no_version_check) {
        d->version_check = reinterpret_cast<VersionCheck>(DSO_bind_func(dso, d->version_check_name));
        bool ok = d->version_check && tamzel::call(d->version_check, 0x30000UL) >= 0x30000UL;
        if (ok) {
            ERR_place_mark();
            ok = DSO_bind_func(dso, "EVP_PKEY_base_id") == nullptr;
            ERR_unwind_to_mark();
        }
        if (!ok) {
            d->bind = nullptr;
            d->version_check = nullptr;
            d->dso = nullptr;
            DSO_free(dso);
            VARL_RAISE_AS("dynamic_load", ERR_LIB_ENGINE, ENGINE_R_VERSION_INCOMPATIBILITY);
            return 0;
        }
    }
    ENGINE saved = *e;
    engine_clear_methods(e);
    BindArgs args{ENGINE_static_state_token(), nullptr, nullptr, nullptr};
    CRYPTO_mem_get_hooks(&args.allocate, &args.resize, &args.release);
    if (!engine_dyn_list_add(e, reinterpret_cast<const void*>(d->bind), 1) ||
        !tamzel::call(d->bind, e, static_cast<const char*>(d->engine_id), static_cast<const void*>(&args))) {
        engine_dyn_list_remove(e, 1);
        d->dso = nullptr;
        d->bind = nullptr;
        DSO_free(dso);
        VARL_RAISE_AS("dynamic_load", ERR_LIB_ENGINE, ENGINE_R_INIT_FAILED);
        *e = saved;
        return 0;
    }
    if (d->list_add > 0 && !ENGINE_add(e)) {
        if (d->list_add > 1) {
            VARL_RAISE_AS("dynamic_load", ERR_LIB_ENGINE, ENGINE_R_CONFLICTING_ENGINE_ID);
            return 0;
        }
        ERR_empty_queue();
    }
    return 1;
}

int dynamic_ctrl(ENGINE* e, int cmd, long i, void* p, void (*)(void)) {
    DYNAMIC_DATA* d = data_of(e);
    if (!d) {
        VARL_RAISE_AS("dynamic_ctrl", ERR_LIB_ENGINE, ENGINE_R_NOT_LOADED);
        return 0;
    }
    if (d->dso) {
        VARL_RAISE_AS("dynamic_ctrl", ERR_LIB_ENGINE, ENGINE_R_ALREADY_LOADED);
        return 0;
    }
    const char* text = static_cast<const char*>(p);
    switch (cmd) {
    case kSoPath:
        return set_string(&d->so_path, text);
    case kNoVcheck:
        d->no_version_check = i != 0;
        return 1;
    case kId:
        return set_string(&d->engine_id, text);
    case kListAdd:
    case kDirLoad:
        if (i < 0 || i > 2) {
            VARL_RAISE_AS("dynamic_ctrl", ERR_LIB_ENGINE, ENGINE_R_INVALID_ARGUMENT);
            return 0;
        }
        (cmd == kListAdd ? d->list_add : d->dir_load) = static_cast<int>(i);
        return 1;
    case kDirAdd: {
        if (!text || !*text) {
            VARL_RAISE_AS("dynamic_ctrl", ERR_LIB_ENGINE, ENGINE_R_INVALID_ARGUMENT);
            return 0;
        }
        char* copy = VARL_strdup(text);
        if (!copy || !Stack<char>::append(d->dirs, copy)) {
            VARL_free(copy);
            VARL_RAISE_AS("dynamic_ctrl", ERR_LIB_ENGINE, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        return 1;
    }
    case kLoad:
        return dynamic_load(e, d);
    default:
        break;
    }
    VARL_RAISE_AS("dynamic_ctrl", ERR_LIB_ENGINE, ENGINE_R_CTRL_COMMAND_NOT_IMPLEMENTED);
    return 0;
}

int dynamic_init(ENGINE*) { return 0; }
int dynamic_finish(ENGINE*) { return 0; }

}  // namespace

extern "C" {

void ENGINE_load_dynamic(void) {
    ENGINE* e = ENGINE_new();
    if (!e) return;
    if (!ENGINE_set_id(e, "dynamic") || !ENGINE_set_name(e, "Dynamic engine loading support") ||
        !ENGINE_assign_init(e, &dynamic_init) || !ENGINE_assign_finish(e, &dynamic_finish) ||
        !ENGINE_assign_ctrl(e, &dynamic_ctrl) || !ENGINE_assign_flags(e, ENGINE_FLAGS_BY_ID_COPY) ||
        !ENGINE_assign_cmd_table(e, kDynamicCommands)) {
        ENGINE_release(e);
        return;
    }
    engine_list_builtin(e);
}

// The initialisation step of option bit 0x400.
int varl_engine_dynamic_add(void) {
    ENGINE_load_dynamic();
    return 1;
}

}  // extern "C"
