// SEED in ECB, CBC, 128-bit OFB and CFB.
#include "cipher_legacy.h"
#include "internal/err.h"
#include "varnel/seed.h"

namespace {

using namespace tamzel::prov::legacy;

struct VARL_SEED_CTX {
    VARL_CIPHER_GENERIC_CTX base;
    SEED_SCHED ks;
};

struct Seed {
    using Ctx = VARL_SEED_CTX;
    static constexpr bool kPassProvider = true;
    static void start(Ctx*, Shape) {}
    static void dup_failed() { VARL_RAISE_AS("seed_dupctx", ERR_LIB_PROV, ERR_R_MALLOC_FAILURE); }
};

int initkey(VARL_CIPHER_GENERIC_CTX* c, const unsigned char* key, size_t) {
    SEED_prepare_key(key, &family<VARL_SEED_CTX>(c)->ks);
    return 1;
}

constexpr VARL_CIPHER_HW_TABLE kEcb = {initkey, ecb<VARL_SEED_CTX, SEED_ecb_block>, nullptr};
constexpr VARL_CIPHER_HW_TABLE kCbc = {initkey, cbc<VARL_SEED_CTX, SEED_cbc_run>, nullptr};
constexpr VARL_CIPHER_HW_TABLE kOfb = {initkey, ofb<VARL_SEED_CTX, SEED_ofb128_run>, nullptr};
constexpr VARL_CIPHER_HW_TABLE kCfb = {initkey, cfb<VARL_SEED_CTX, SEED_cfb128_run>, nullptr};

using Ecb = Alg<Seed, Shape{128, 128, 0, VARL_CIPHER_MODE_ECB, 0}, &kEcb>;
using Cbc = Alg<Seed, Shape{128, 128, 128, VARL_CIPHER_MODE_CBC, 0}, &kCbc>;
using Ofb = Alg<Seed, Shape{128, 8, 128, VARL_CIPHER_MODE_OFB, 0}, &kOfb>;
using Cfb = Alg<Seed, Shape{128, 8, 128, VARL_CIPHER_MODE_CFB, 0}, &kCfb>;

}  // namespace

#define VARL_SEED_DISPATCH(id, A, block)                                                                     \
    VARL_LEGACY_DISPATCH(id, A, block, &varl_cipher_generic_encrypt_init, &varl_cipher_generic_decrypt_init, \
                         &freectx<Seed>, &dupctx<Seed>, &varl_cipher_generic_get_ctx_params,                 \
                         &varl_cipher_generic_set_ctx_params, &varl_cipher_generic_readable_ctx_list,        \
                         &varl_cipher_generic_writable_ctx_list)
VARL_SEED_DISPATCH(seed128ecb, Ecb, true);
VARL_SEED_DISPATCH(seed128cbc, Cbc, true);
VARL_SEED_DISPATCH(seed128ofb128, Ofb, false);
VARL_SEED_DISPATCH(seed128cfb128, Cfb, false);
