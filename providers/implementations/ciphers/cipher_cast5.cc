// CAST5 (CAST-128) in ECB, CBC, 64-bit OFB and CFB, with a variable key length.
#include "cipher_legacy.h"
#include "internal/err.h"
#include "varnel/cast.h"

namespace {

using namespace tamzel::prov::legacy;

struct VARL_CAST5_CTX {
    VARL_CIPHER_GENERIC_CTX base;
    CAST_SCHED ks;
};

struct Cast5 {
    using Ctx = VARL_CAST5_CTX;
    static constexpr bool kPassProvider = true;
    static void start(Ctx*, Shape) {}
    static void dup_failed() { VARL_RAISE_AS("cast5_dupctx", ERR_LIB_PROV, ERR_R_MALLOC_FAILURE); }
};

int initkey(VARL_CIPHER_GENERIC_CTX* c, const unsigned char* key, size_t keylen) {
    CAST_prepare_key(&family<VARL_CAST5_CTX>(c)->ks, clamp_length(keylen, 16), key);
    return 1;
}

constexpr VARL_CIPHER_HW_TABLE kEcb = {initkey, ecb<VARL_CAST5_CTX, CAST_ecb_block>, nullptr};
constexpr VARL_CIPHER_HW_TABLE kCbc = {initkey, cbc<VARL_CAST5_CTX, CAST_cbc_run>, nullptr};
constexpr VARL_CIPHER_HW_TABLE kOfb = {initkey, ofb<VARL_CAST5_CTX, CAST_ofb64_run>, nullptr};
constexpr VARL_CIPHER_HW_TABLE kCfb = {initkey, cfb<VARL_CAST5_CTX, CAST_cfb64_run>, nullptr};

using Ecb = Alg<Cast5, Shape{128, 64, 0, VARL_CIPHER_MODE_ECB, kVarKey}, &kEcb>;
using Cbc = Alg<Cast5, Shape{128, 64, 64, VARL_CIPHER_MODE_CBC, kVarKey}, &kCbc>;
using Ofb = Alg<Cast5, Shape{128, 8, 64, VARL_CIPHER_MODE_OFB, kVarKey}, &kOfb>;
using Cfb = Alg<Cast5, Shape{128, 8, 64, VARL_CIPHER_MODE_CFB, kVarKey}, &kCfb>;

}  // namespace

#define VARL_CAST5_DISPATCH(id, A, block)                                                                     \
    VARL_LEGACY_DISPATCH(id, A, block, &varl_cipher_generic_encrypt_init, &varl_cipher_generic_decrypt_init, \
                         &freectx<Cast5>, &dupctx<Cast5>, &varl_cipher_generic_get_ctx_params,       \
                         &varl_cipher_var_keylen_set_ctx_params, &varl_cipher_generic_readable_ctx_list,   \
                         &varl_cipher_var_keylen_writable_ctx_list)
VARL_CAST5_DISPATCH(cast5128ecb, Ecb, true);
VARL_CAST5_DISPATCH(cast5128cbc, Cbc, true);
VARL_CAST5_DISPATCH(cast5128ofb64, Ofb, false);
VARL_CAST5_DISPATCH(cast5128cfb64, Cfb, false);
