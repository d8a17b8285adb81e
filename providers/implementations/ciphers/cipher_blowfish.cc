// Blowfish in ECB, CBC, 64-bit OFB and CFB, with a variable key length.
#include "cipher_legacy.h"
#include "internal/err.h"
#include "varnel/blowfish.h"

namespace {

using namespace tamzel::prov::legacy;

struct VARL_BLOWFISH_CTX {
    VARL_CIPHER_GENERIC_CTX base;
    BF_SCHED ks;
};

struct Blowfish {
    using Ctx = VARL_BLOWFISH_CTX;
    static constexpr bool kPassProvider = true;
    static void start(Ctx*, Shape) {}
    static void dup_failed() { VARL_RAISE_AS("blowfish_dupctx", ERR_LIB_PROV, ERR_R_MALLOC_FAILURE); }
};

int initkey(VARL_CIPHER_GENERIC_CTX* c, const unsigned char* key, size_t keylen) {
    BF_prepare_key(&family<VARL_BLOWFISH_CTX>(c)->ks, clamp_length(keylen, 72), key);
    return 1;
}

constexpr VARL_CIPHER_HW_TABLE kEcb = {initkey, ecb<VARL_BLOWFISH_CTX, BF_ecb_block>, nullptr};
constexpr VARL_CIPHER_HW_TABLE kCbc = {initkey, cbc<VARL_BLOWFISH_CTX, BF_cbc_run>, nullptr};
constexpr VARL_CIPHER_HW_TABLE kOfb = {initkey, ofb<VARL_BLOWFISH_CTX, BF_ofb64_run>, nullptr};
constexpr VARL_CIPHER_HW_TABLE kCfb = {initkey, cfb<VARL_BLOWFISH_CTX, BF_cfb64_run>, nullptr};

using Ecb = Alg<Blowfish, Shape{128, 64, 0, VARL_CIPHER_MODE_ECB, kVarKey}, &kEcb>;
using Cbc = Alg<Blowfish, Shape{128, 64, 64, VARL_CIPHER_MODE_CBC, kVarKey}, &kCbc>;
using Ofb = Alg<Blowfish, Shape{128, 8, 64, VARL_CIPHER_MODE_OFB, kVarKey}, &kOfb>;
using Cfb = Alg<Blowfish, Shape{128, 8, 64, VARL_CIPHER_MODE_CFB, kVarKey}, &kCfb>;

}  // namespace

#define VARL_BF_DISPATCH(id, A, block)                                                                     \
    VARL_LEGACY_DISPATCH(id, A, block, &varl_cipher_generic_encrypt_init, &varl_cipher_generic_decrypt_init, \
                         &freectx<Blowfish>, &dupctx<Blowfish>, &varl_cipher_generic_get_ctx_params,       \
                         &varl_cipher_var_keylen_set_ctx_params, &varl_cipher_generic_readable_ctx_list,   \
                         &varl_cipher_var_keylen_writable_ctx_list)
VARL_BF_DISPATCH(bf128ecb, Ecb, true);
VARL_BF_DISPATCH(bf128cbc, Cbc, true);
VARL_BF_DISPATCH(bf128ofb64, Ofb, false);
VARL_BF_DISPATCH(bf128cfb64, Cfb, false);
