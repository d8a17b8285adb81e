// What the TLS certificate layer calls in layers not built yet, under the
// contracted signatures: releasing a certificate set's custom extensions
// and registering the server-information extensions.
#include "internal/mem.h"
#include "ssl/ssl_local.h"

extern "C" {

// The custom-extension records own nothing yet but their array.
void custom_exts_release(TLS_CUSTOM_EXT_LIST* exts) {
    VARL_free(exts->meths);
    exts->meths = nullptr;
    exts->meths_count = 0;
}

// A copy of the records (they own nothing but the array).
int custom_exts_duplicate(TLS_CUSTOM_EXT_LIST* dst, const TLS_CUSTOM_EXT_LIST* src) {
    dst->meths = nullptr;
    dst->meths_count = 0;
    if (src->meths_count == 0) return 1;
    dst->meths = static_cast<TLS_CUSTOM_EXT*>(VARL_memdup(src->meths, src->meths_count * sizeof(TLS_CUSTOM_EXT)));
    if (dst->meths == nullptr) return 0;
    dst->meths_count = src->meths_count;
    return 1;
}

// Records the registration in the context's list (role server), refusing
// a type already there; the list is not used to send anything yet.
int ssl_serverinfo_register_ext(SSL_CTX* ctx, unsigned int ext_type, unsigned int context, int, void* add_cb,
                                void* parse_cb) {
    TLS_CUSTOM_EXT_LIST* exts = &ctx->cert->custext;
    for (size_t i = 0; i < exts->meths_count; i++)
        if (exts->meths[i].ext_type == ext_type) return 0;
    auto* grown =
        static_cast<TLS_CUSTOM_EXT*>(VARL_realloc(exts->meths, (exts->meths_count + 1) * sizeof(TLS_CUSTOM_EXT)));
    if (grown == nullptr) return 0;
    exts->meths = grown;
    TLS_CUSTOM_EXT& e = exts->meths[exts->meths_count++];
    e = {};
    e.ext_type = static_cast<uint16_t>(ext_type);
    e.role = 1;
    e.context = context;
    e.add_cb = add_cb;
    e.parse_cb = parse_cb;
    return 1;
}

}  // extern "C"
