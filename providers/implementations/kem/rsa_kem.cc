// The "RSA" key encapsulation, operation "RSASVE" (NIST SP 800-56B rev. 2
// 7.2.1): a random z in [2, n - 2] sent as z^e mod n.
#include "internal/err.h"
#include "internal/evp_pkey_ctx.h"
#include "internal/mem.h"
#include "internal/prov_der_algid.h"
#include "internal/prov_tables.h"
#include "providers/implementations/asymcipher/cipher_local.h"
#include "varnel/bn.h"
#include "varnel/provider.h"
#include "varnel/rsa.h"

using namespace tamzel::asym;

namespace {

// Produces and recovers a shared secret with raw RSA, reached through the dispatch table at the
// end. A context is created, given a key by one of the two init calls, told its operation by
// parameter, and then used to generate or recover; both refuse to run until a key and an operation
// are set. The context holds its own reference to the key, taken at init or duplication and
// dropped when the context is freed or rekeyed. Secret and ciphertext are both exactly as long as
// the modulus, and a null output asks for that length.
constexpr int kOpNone = -1;
constexpr int kOpRsasve = 0;

struct RSA_KEM_CONTEXT {
    VARL_LIBRARY_CONTEXT* libctx;
    RSA* rsa;
    int op;
};

void* rsakem_newctx(void* provctx) {
    auto* ctx = static_cast<RSA_KEM_CONTEXT*>(VARL_zalloc(sizeof(RSA_KEM_CONTEXT)));
    if (ctx == nullptr) return nullptr;
    ctx->libctx = libctx_of(provctx);
    // The zeroed allocation would read as kOpRsasve, which is 0, so the unset state has to be
    // written explicitly.
    ctx->op = kOpNone;
    return ctx;
}

bool ascii_equal_nocase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; a++, b++) {
        const char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 32) : *a;
        const char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 32) : *b;
        if (x != y) return false;
    }
    // At least one string has ended here, so this is true only if both have: "RSA" against
    // "RSASVE" compares a terminator with 'S' and fails.
    return *a == *b;
}

// An absent list or an absent "operation" leaves op as it was and succeeds. A value other than
// RSASVE, in whatever letter case, fails without changing op.
int rsakem_set_ctx_params(void* vctx, const VARL_PARAM* params) {
    auto* ctx = static_cast<RSA_KEM_CONTEXT*>(vctx);
    if (ctx == nullptr) return 0;
    if (params == nullptr) return 1;
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "operation");
    if (p == nullptr) return 1;
    if (p->data_type != VARL_PARAM_UTF8_STRING || p->data == nullptr ||
        !ascii_equal_nocase(static_cast<const char*>(p->data), "RSASVE"))
        return 0;
    ctx->op = kOpRsasve;
    return 1;
}

int rsakem_init(void* vctx, void* vrsa, const VARL_PARAM* params, int operation) {
    auto* ctx = static_cast<RSA_KEM_CONTEXT*>(vctx);
    auto* rsa = static_cast<RSA*>(vrsa);
    if (ctx == nullptr || rsa == nullptr) return 0;
    // The new key is retained before the old one is released, so initialising again with the same
    // key does not drop its last reference.
    if (!varl_rsa_check_key(ctx->libctx, rsa, operation) || !RSA_retain(rsa)) return 0;
    RSA_release(ctx->rsa);
    ctx->rsa = rsa;
    return rsakem_set_ctx_params(ctx, params);
}

int rsakem_encapsulate_init(void* vctx, void* vrsa, const VARL_PARAM* params) {
    return rsakem_init(vctx, vrsa, params, EVP_PKEY_OP_ENCAPSULATE);
}
int rsakem_decapsulate_init(void* vctx, void* vrsa, const VARL_PARAM* params) {
    return rsakem_init(vctx, vrsa, params, EVP_PKEY_OP_DECAPSULATE);
}

// z uniformly in [2, n - 2], big-endian at nlen bytes.
bool draw_secret(RSA_KEM_CONTEXT* ctx, unsigned char* out, int nlen) {
    BN_CTX* bn = BN_CTX_new_ex_secure_pool(ctx->libctx);
    if (bn == nullptr) return false;
    BN_CTX_start(bn);
    BIGNUM* bound = BN_CTX_get(bn);
    BIGNUM* z = BN_CTX_get(bn);
    // The bound is exclusive, so drawing below n - 3 and adding 2 gives the range: with n = 35 the
    // draw is 0 to 31 and z is 2 to 33. The padded write keeps leading zeros, since the unpadded
    // RSA call needs exactly nlen bytes.
    bool ok = z != nullptr && BN_assign(bound, RSA_peek_n(ctx->rsa)) != nullptr &&
              BN_decrement_by_word(bound, 3) && BN_secret_rand_below_ex(z, bound, 0, bn) &&
              BN_increment_by_word(z, 2) && BN_to_bytes_be_padded(z, out, nlen) == nlen;
    // z is the secret itself, so it is cleared before its frame is closed and the number goes back
    // to the pool.
    if (z != nullptr) BN_wipe(z);
    BN_CTX_close_frame(bn);
    BN_CTX_destroy(bn);
    return ok;
}

int rsasve_generate(void* vctx, unsigned char* out, size_t* outlen, unsigned char* secret, size_t* secretlen) {
    auto* ctx = static_cast<RSA_KEM_CONTEXT*>(vctx);
    if (ctx == nullptr || ctx->rsa == nullptr) return 0;
    if (ctx->op != kOpRsasve) return -2;
    const int nlen = RSA_query_modulus_bytes(ctx->rsa);
    // Length query: nothing is drawn, but op must already be set. One of the two length pointers
    // is enough, and both get the same value.
    if (out == nullptr) {
        size_t n = 0;
        if (!answer_length(nlen, &n) || (outlen == nullptr && secretlen == nullptr)) return 0;
        if (outlen != nullptr) *outlen = n;
        if (secretlen != nullptr) *secretlen = n;
        return 1;
    }
    // Both buffers must hold the modulus length when their sizes are given.
    if (nlen <= 0 || secret == nullptr || (outlen != nullptr && *outlen < static_cast<size_t>(nlen)) ||
        (secretlen != nullptr && *secretlen < static_cast<size_t>(nlen))) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_BAD_LENGTH);
        return 0;
    }
    if (!draw_secret(ctx, secret, nlen)) return 0;
    // On failure the caller has no ciphertext to match the secret, so z is erased from its buffer.
    if (RSA_encrypt_with_public(nlen, secret, out, ctx->rsa, RSA_NO_PADDING) <= 0) {
        VARNEL_wipe(secret, static_cast<size_t>(nlen));
        return 0;
    }
    if (outlen != nullptr) *outlen = static_cast<size_t>(nlen);
    if (secretlen != nullptr) *secretlen = static_cast<size_t>(nlen);
    return 1;
}

int rsasve_recover(void* vctx, unsigned char* out, size_t* outlen, const unsigned char* in, size_t inlen) {
    auto* ctx = static_cast<RSA_KEM_CONTEXT*>(vctx);
    if (ctx == nullptr || ctx->rsa == nullptr) return 0;
    if (ctx->op != kOpRsasve) return -2;
    const int nlen = RSA_query_modulus_bytes(ctx->rsa);
    if (out == nullptr) return answer_length(nlen, outlen) ? 1 : 0;
    // The ciphertext must have the full modulus length: a 2048-bit key takes 256 bytes, and 255
    // are refused even if only a leading zero was dropped.
    if (nlen <= 0 || inlen != static_cast<size_t>(nlen)) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_BAD_LENGTH);
        return 0;
    }
    // The output is checked before it is written.
    if (outlen != nullptr && *outlen < static_cast<size_t>(nlen)) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    if (RSA_decrypt_with_private(static_cast<int>(inlen), in, out, ctx->rsa, RSA_NO_PADDING) <= 0) return 0;
    if (outlen != nullptr) *outlen = static_cast<size_t>(nlen);
    return 1;
}

void rsakem_freectx(void* vctx) {
    auto* ctx = static_cast<RSA_KEM_CONTEXT*>(vctx);
    if (ctx == nullptr) return;
    RSA_release(ctx->rsa);
    VARL_free(ctx);
}

void* rsakem_dupctx(void* vctx) {
    const auto* src = static_cast<const RSA_KEM_CONTEXT*>(vctx);
    if (src == nullptr) return nullptr;
    auto* dst = static_cast<RSA_KEM_CONTEXT*>(VARL_malloc(sizeof(RSA_KEM_CONTEXT)));
    if (dst == nullptr) return nullptr;
    *dst = *src;
    // The struct copy duplicates the key pointer without a reference. If retaining fails, only the
    // memory is freed, because rsakem_freectx would release a reference this copy never took.
    if (dst->rsa != nullptr && !RSA_retain(dst->rsa)) {
        VARL_free(dst);
        return nullptr;
    }
    return dst;
}

int rsakem_get_ctx_params(void* vctx, VARL_PARAM*) { return vctx != nullptr ? 1 : 0; }

constexpr VARL_PARAM kGettable[] = {{nullptr, 0, nullptr, 0, 0}};
constexpr VARL_PARAM kSettable[] = {{"operation", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
                                    {nullptr, 0, nullptr, 0, 0}};
const VARL_PARAM* rsakem_gettable_ctx_params(void*, void*) { return kGettable; }
const VARL_PARAM* rsakem_settable_ctx_params(void*, void*) { return kSettable; }

}  // namespace

// Encapsulation sits under the encrypt ids and recovery under the decrypt ids of the asymmetric
// cipher layout; the zero entry ends the list.
extern "C" const VARL_DISPATCH_ENTRY varl_rsa_kem_functions[] = {
    VARL_ASYM_ENTRY(kNewCtx, &rsakem_newctx),
    VARL_ASYM_ENTRY(kEncryptInit, &rsakem_encapsulate_init),
    VARL_ASYM_ENTRY(kEncrypt, &rsasve_generate),
    VARL_ASYM_ENTRY(kDecryptInit, &rsakem_decapsulate_init),
    VARL_ASYM_ENTRY(kDecrypt, &rsasve_recover),
    VARL_ASYM_ENTRY(kFreeCtx, &rsakem_freectx),
    VARL_ASYM_ENTRY(kDupCtx, &rsakem_dupctx),
    VARL_ASYM_ENTRY(kGetCtxParams, &rsakem_get_ctx_params),
    VARL_ASYM_ENTRY(kGettableCtxParams, &rsakem_gettable_ctx_params),
    VARL_ASYM_ENTRY(kSetCtxParams, &rsakem_set_ctx_params),
    VARL_ASYM_ENTRY(kSettableCtxParams, &rsakem_settable_ctx_params),
    {0, nullptr},
};
