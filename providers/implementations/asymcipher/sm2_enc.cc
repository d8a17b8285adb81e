// The "SM2" asymmetric cipher (GB/T 32918.4, the DER SM2_Ciphertext of
// GM/T 0009), with SM3 unless another digest is chosen.
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/prov_tables.h"
#include "internal/sm2.h"
#include "providers/implementations/asymcipher/cipher_local.h"
#include "varnel/ec.h"
#include "varnel/provider.h"

using namespace tamzel::asym;

namespace {

// Encrypts and decrypts with SM2 keys, using a context that holds one key reference and a digest
// holder. An init call binds the key and loads digest parameters; encryption and decryption then
// take the digest from the holder, which is filled with SM3 on first need. Both answer a size
// query when the output pointer is null. The context starts zero-filled, and freeing it releases
// the key and clears the holder.
struct SM2_CIPHER_CONTEXT {
    VARL_LIBRARY_CONTEXT* libctx;
    EC_KEY* key;
    PROV_DIGEST_HOLDER md;
};

void* sm2_newctx(void* provctx) {
    auto* ctx = static_cast<SM2_CIPHER_CONTEXT*>(VARL_zalloc(sizeof(SM2_CIPHER_CONTEXT)));
    if (ctx == nullptr) return nullptr;
    ctx->libctx = libctx_of(provctx);
    return ctx;
}

// Serves encryption and decryption alike, as nothing in it depends on the direction. The new key
// is retained before the old one is released, so binding the same key again cannot drop its last
// reference.
int sm2_init(void* vctx, void* vkey, const VARL_PARAM* params) {
    auto* ctx = static_cast<SM2_CIPHER_CONTEXT*>(vctx);
    auto* key = static_cast<EC_KEY*>(vkey);
    if (ctx == nullptr || key == nullptr || !EC_KEY_retain(key)) return 0;
    EC_KEY_release(ctx->key);
    ctx->key = key;
    return varl_prov_digest_holder_load(&ctx->md, params, ctx->libctx);
}

// The fetch is given the context's own holder, so the default is kept there and needs no release
// by the caller.
const EVP_MD* digest_of(SM2_CIPHER_CONTEXT* ctx) {
    const EVP_MD* md = varl_prov_digest_holder_digest(&ctx->md);
    return md != nullptr ? md : varl_prov_digest_holder_fetch(&ctx->md, ctx->libctx, "SM3", nullptr);
}

// The size is worked out before out is examined, so a size query needs a key and a usable digest
// just as real encryption does.
int sm2_encrypt(void* vctx, unsigned char* out, size_t* outlen, size_t outsize, const unsigned char* in,
                size_t inlen) {
    auto* ctx = static_cast<SM2_CIPHER_CONTEXT*>(vctx);
    if (ctx == nullptr || ctx->key == nullptr) return 0;
    const EVP_MD* md = digest_of(ctx);
    if (md == nullptr) return 0;
    size_t need = 0;
    if (!varl_sm2_encrypted_size(ctx->key, md, inlen, &need)) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_INVALID_KEY);
        return 0;
    }
    if (out == nullptr) {
        *outlen = need;
        return 1;
    }
    // The output must hold what the size query promises.
    if (outsize < need) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    // Goes in as the buffer capacity and comes back as the bytes written. That can be less than
    // need, since DER integers vary in length; outlen is set only on success.
    size_t n = outsize;
    if (!varl_sm2_encrypt(ctx->key, md, in, inlen, out, &n)) return 0;
    *outlen = n;
    return 1;
}

int sm2_decrypt(void* vctx, unsigned char* out, size_t* outlen, size_t outsize, const unsigned char* in,
                size_t inlen) {
    auto* ctx = static_cast<SM2_CIPHER_CONTEXT*>(vctx);
    if (ctx == nullptr || ctx->key == nullptr) return 0;
    const EVP_MD* md = digest_of(ctx);
    if (md == nullptr) return 0;
    // The size comes from the ciphertext alone, yet the key and digest checks above still apply to
    // the query.
    if (out == nullptr) return varl_sm2_plaintext_size(in, inlen, outlen) ? 1 : 0;
    size_t n = outsize;
    if (!varl_sm2_decrypt(ctx->key, md, in, inlen, out, &n)) return 0;
    *outlen = n;
    return 1;
}

void sm2_freectx(void* vctx) {
    auto* ctx = static_cast<SM2_CIPHER_CONTEXT*>(vctx);
    if (ctx == nullptr) return;
    EC_KEY_release(ctx->key);
    // The holder lies inside the context, so it must be cleared before the context's memory is
    // freed.
    varl_prov_digest_holder_clear(&ctx->md);
    VARL_free(ctx);
}

void* sm2_dupctx(void* vctx) {
    const auto* src = static_cast<const SM2_CIPHER_CONTEXT*>(vctx);
    if (src == nullptr) return nullptr;
    auto* dst = static_cast<SM2_CIPHER_CONTEXT*>(VARL_zalloc(sizeof(SM2_CIPHER_CONTEXT)));
    if (dst == nullptr) return nullptr;
    // Fields are set one at a time instead of by a struct copy, because the digest holder has its
    // own copy function.
    dst->libctx = src->libctx;
    if ((src->key != nullptr && !EC_KEY_retain(src->key)) || !varl_prov_digest_holder_copy(&dst->md, &src->md)) {
        VARL_free(dst);
        return nullptr;
    }
    dst->key = src->key;
    return dst;
}

int sm2_get_ctx_params(void* vctx, VARL_PARAM* params) {
    auto* ctx = static_cast<SM2_CIPHER_CONTEXT*>(vctx);
    if (ctx == nullptr) return 0;
    VARL_PARAM* p = VARL_PARAM_find(params, "digest");
    const EVP_MD* md = varl_prov_digest_holder_digest(&ctx->md);
    // The conditional covers the whole "or", so an absent parameter gives 1 and a failed write
    // gives 0. A digest that was never loaded is not fetched just to be reported.
    return p == nullptr || VARL_PARAM_write_utf8_string(p, md != nullptr ? EVP_MD_name_of(md) : "") ? 1 : 0;
}

// Uses the same loader as sm2_init, so the digest can be changed later without binding the key
// again.
int sm2_set_ctx_params(void* vctx, const VARL_PARAM* params) {
    auto* ctx = static_cast<SM2_CIPHER_CONTEXT*>(vctx);
    if (ctx == nullptr) return 0;
    return varl_prov_digest_holder_load(&ctx->md, params, ctx->libctx);
}

constexpr VARL_PARAM kGettable[] = {{"digest", VARL_PARAM_UTF8_STRING, nullptr, 0, 0}, {nullptr, 0, nullptr, 0, 0}};
// Wider than the readable list: properties and engine can be given for the digest but are not
// reported back.
constexpr VARL_PARAM kSettable[] = {{"digest", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
                                    {"properties", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
                                    {"engine", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
                                    {nullptr, 0, nullptr, 0, 0}};
const VARL_PARAM* sm2_gettable_ctx_params(void*, void*) { return kGettable; }
const VARL_PARAM* sm2_settable_ctx_params(void*, void*) { return kSettable; }

}  // namespace

// sm2_init stands under both init ids, so a step meant for one direction would need a function of
// its own.
extern "C" const VARL_DISPATCH_ENTRY varl_sm2_asym_cipher_functions[] = {
    VARL_ASYM_ENTRY(kNewCtx, &sm2_newctx),
    VARL_ASYM_ENTRY(kEncryptInit, &sm2_init),
    VARL_ASYM_ENTRY(kEncrypt, &sm2_encrypt),
    VARL_ASYM_ENTRY(kDecryptInit, &sm2_init),
    VARL_ASYM_ENTRY(kDecrypt, &sm2_decrypt),
    VARL_ASYM_ENTRY(kFreeCtx, &sm2_freectx),
    VARL_ASYM_ENTRY(kDupCtx, &sm2_dupctx),
    VARL_ASYM_ENTRY(kGetCtxParams, &sm2_get_ctx_params),
    VARL_ASYM_ENTRY(kGettableCtxParams, &sm2_gettable_ctx_params),
    VARL_ASYM_ENTRY(kSetCtxParams, &sm2_set_ctx_params),
    VARL_ASYM_ENTRY(kSettableCtxParams, &sm2_settable_ctx_params),
    {0, nullptr},
};
