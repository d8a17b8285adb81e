// The provider context every provider function receives.
#include "internal/mem.h"
#include "internal/prov.h"

extern "C" {

// Allocates the context zeroed, so its pointers read as null until the setters fill them. Setters
// ignore a null context and getters answer null for one, sparing callers a check.
VARL_PROV_CONTEXT* varl_prov_ctx_new(void) {
    return static_cast<VARL_PROV_CONTEXT*>(VARL_zalloc(sizeof(VARL_PROV_CONTEXT)));
}

// Frees the structure alone; a BIO method stored in it has to be destroyed beforehand, while it
// can still be read.
void varl_prov_ctx_free(VARL_PROV_CONTEXT* ctx) { VARL_free(ctx); }

void varl_prov_ctx_set_library_context(VARL_PROV_CONTEXT* ctx, VARL_LIBRARY_CONTEXT* libctx) {
    if (ctx) ctx->libctx = libctx;
}
void varl_prov_ctx_set_core_handle(VARL_PROV_CONTEXT* ctx, const VARL_CORE_HANDLE* handle) {
    if (ctx) ctx->handle = handle;
}
void varl_prov_ctx_set_bio_method(VARL_PROV_CONTEXT* ctx, BIO_meth* method) {
    if (ctx) ctx->bio_method = method;
}
VARL_LIBRARY_CONTEXT* varl_prov_ctx_library_context(const VARL_PROV_CONTEXT* ctx) {
    return ctx ? ctx->libctx : nullptr;
}
const VARL_CORE_HANDLE* varl_prov_ctx_core_handle(const VARL_PROV_CONTEXT* ctx) {
    return ctx ? ctx->handle : nullptr;
}
BIO_meth* varl_prov_ctx_bio_method(const VARL_PROV_CONTEXT* ctx) { return ctx ? ctx->bio_method : nullptr; }

}  // extern "C"
