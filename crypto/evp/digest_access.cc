// Digest context accessors.
#include "evp_local.h"
#include "internal/slots.h"

// Hands out a digest context's method data, or null without a context.
void* EVP_MD_CTX_method_data_of(const EVP_MD_CTX* ctx) { return ctx ? ctx->md_data : nullptr; }

TAMZEL_SLOT(EVP_MD_CTX_method_data_of, EVP_MD_CTX_method_data_of);
