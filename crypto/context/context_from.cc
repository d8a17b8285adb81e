// Library contexts made for providers and configured from a file.
#include "internal/slots.h"
#include "varnel/conf.h"
#include "varnel/core_dispatch.h"
#include "varnel/crypto.h"

extern "C" int varl_core_bio_bind_dispatch(VARL_LIBRARY_CONTEXT* ctx, const VARL_DISPATCH_ENTRY* in);

extern "C" {

// A provider's own context, able to reach the core's BIOs through the table.
VARL_LIBRARY_CONTEXT* VARL_LIBRARY_CONTEXT_create_from_dispatch(const VARL_CORE_HANDLE*, const VARL_DISPATCH_ENTRY* in) {
    VARL_LIBRARY_CONTEXT* ctx = VARL_LIBRARY_CONTEXT_create();
    if (!ctx) return nullptr;
    if (!varl_core_bio_bind_dispatch(ctx, in)) {
        VARL_LIBRARY_CONTEXT_destroy(ctx);
        return nullptr;
    }
    return ctx;
}

int VARL_LIBRARY_CONTEXT_load_config(VARL_LIBRARY_CONTEXT* ctx, const char* file) {
    return CONF_load_modules_from_file_ex(ctx, file, nullptr, 0) > 0;
}

}  // extern "C"

TAMZEL_SLOT(VARL_LIBRARY_CONTEXT_create_from_dispatch, VARL_LIBRARY_CONTEXT_create_from_dispatch);
TAMZEL_SLOT(VARL_LIBRARY_CONTEXT_load_config, VARL_LIBRARY_CONTEXT_load_config);
