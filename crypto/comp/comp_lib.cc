// Compression contexts over a method table. No compression library is on
// this system, so the one built-in method is the empty "(undef)" method and
// every compress or expand through it reports -1.
#include "internal/call.h"
#include "internal/err.h"
#include "internal/init_impl.h"
#include "internal/mem.h"
#include "varnel/comp.h"

namespace {

constexpr COMP_METHOD_TABLE kUndefined = {0, "(undef)", nullptr, nullptr, nullptr, nullptr};

using comp_op = int (*)(COMP_CTX*, unsigned char*, unsigned int, const unsigned char*, unsigned int);

// Runs one block operation; a positive result adds to the two counters.
int run_block(COMP_CTX* ctx, comp_op op, int* in_count, int* out_count, unsigned char* out, int olen,
              const unsigned char* in, int ilen) {
    if (!op || olen < 0 || ilen < 0) return -1;
    int ret = tamzel::call(op, ctx, out, static_cast<unsigned int>(olen), in, static_cast<unsigned int>(ilen));
    if (ret > 0) {
        *in_count += ilen;
        *out_count += ret;
    }
    return ret;
}

}  // namespace

extern "C" {

const COMP_METHOD_TABLE* COMP_builtin_method(void) { return &kUndefined; }

// Nothing to release: the built-in method keeps no state.
void COMP_builtin_cleanup(void) {}

void varl_comp_cleanup(void) { COMP_builtin_cleanup(); }

COMP_CTX* COMP_CTX_new(const COMP_METHOD_TABLE* meth) {
    auto* ctx = static_cast<COMP_CTX*>(VARL_zalloc(sizeof(COMP_CTX)));
    if (!ctx) {
        VARL_RAISE(ERR_LIB_COMP, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    ctx->meth = meth;
    if (meth && meth->init && !tamzel::call(meth->init, ctx)) {
        VARL_free(ctx);
        return nullptr;
    }
    return ctx;
}

void COMP_CTX_release(COMP_CTX* ctx) {
    if (!ctx) return;
    if (ctx->meth && ctx->meth->finish) tamzel::call(ctx->meth->finish, ctx);
    VARL_free(ctx);
}

int COMP_CTX_compress(COMP_CTX* ctx, unsigned char* out, int olen, const unsigned char* in, int ilen) {
    if (!ctx || !ctx->meth) return -1;
    return run_block(ctx, ctx->meth->compress, &ctx->compress_in, &ctx->compress_out, out, olen, in, ilen);
}

int COMP_CTX_expand(COMP_CTX* ctx, unsigned char* out, int olen, const unsigned char* in, int ilen) {
    if (!ctx || !ctx->meth) return -1;
    return run_block(ctx, ctx->meth->expand, &ctx->expand_in, &ctx->expand_out, out, olen, in, ilen);
}

const COMP_METHOD_TABLE* COMP_CTX_method_of(const COMP_CTX* ctx) { return ctx->meth; }

int COMP_CTX_type_of(const COMP_CTX* ctx) { return ctx->meth ? ctx->meth->type : 0; }

int COMP_METHOD_type_of(const COMP_METHOD_TABLE* meth) { return meth->type; }

const char* COMP_METHOD_name_of(const COMP_METHOD_TABLE* meth) { return meth->name; }

}  // extern "C"
