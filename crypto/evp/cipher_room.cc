// One update with the output room the caller actually has. The public
// updates promise a provider the input length plus one block, which is all
// their callers guarantee; a key wrap whose output grows by more than a
// block (the triple-DES wrap adds two) can only run where the caller sized
// its buffer from the wrap's own size query and says so.
#include "internal/call.h"
#include "internal/evp_impl.h"
#include "internal/err.h"
#include "varnel/evp.h"

extern "C" int varl_evp_cipher_update_room(EVP_CIPHER_CTX* ctx, unsigned char* out, size_t* outl, size_t room,
                                           const unsigned char* in, size_t inl) {
    *outl = 0;
    const EVP_CIPHER* c = ctx != nullptr ? ctx->cipher : nullptr;
    if (c == nullptr || inl > 0x7FFFFFFF) {
        VARL_RAISE_AS("varl_evp_cipher_update_room", ERR_LIB_EVP, EVP_R_UPDATE_ERROR);
        return 0;
    }
    if (!c->prov) {
        // The built-in records write what the public update allows for.
        int n = 0;
        if (room < inl + static_cast<size_t>(c->block_size > 1 ? c->block_size : 0) ||
            EVP_CipherProcess(ctx, out, &n, in, static_cast<int>(inl)) != 1)
            return 0;
        *outl = static_cast<size_t>(n);
        return 1;
    }
    if (!c->fns.update) {
        VARL_RAISE_AS("varl_evp_cipher_update_room", ERR_LIB_EVP, EVP_R_UPDATE_ERROR);
        return 0;
    }
    return tamzel::call(c->fns.update, ctx->algctx, out, outl, room, in, inl);
}
