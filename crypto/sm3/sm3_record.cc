// The init, update and final entries of the built-in SM3 digest record: the
// context's method data is the SM3 state.
#include "internal/sm3.h"
#include "varnel/evp.h"

namespace {

SM3_STATE* state_of(EVP_MD_CTX* ctx) { return static_cast<SM3_STATE*>(EVP_MD_CTX_method_data_of(ctx)); }

}  // namespace

int sm3_record_begin(EVP_MD_CTX* ctx) { return varl_sm3_begin(state_of(ctx)); }

int sm3_record_absorb(EVP_MD_CTX* ctx, const void* data, size_t count) {
    return varl_sm3_absorb(state_of(ctx), data, count);
}

int sm3_record_finish(EVP_MD_CTX* ctx, unsigned char* md) { return varl_sm3_finish(md, state_of(ctx)); }
