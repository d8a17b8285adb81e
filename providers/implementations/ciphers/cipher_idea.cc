// IDEA in ECB, CBC, 64-bit OFB and CFB. Decrypting ECB and CBC run under
// the inverted schedule; every other use under the encryption schedule.
#include "cipher_legacy.h"
#include "internal/err.h"
#include "internal/wiped.h"
#include "varnel/idea.h"

namespace {

using namespace tamzel::prov::legacy;

struct VARL_IDEA_CTX {
    VARL_CIPHER_GENERIC_CTX base;
    IDEA_SCHED ks;
};

struct Idea {
    using Ctx = VARL_IDEA_CTX;
    static constexpr bool kPassProvider = true;
    static void start(Ctx*, Shape) {}
    static void dup_failed() { VARL_RAISE_AS("idea_dupctx", ERR_LIB_PROV, ERR_R_MALLOC_FAILURE); }
};

int initkey(VARL_CIPHER_GENERIC_CTX* c, const unsigned char* key, size_t) {
    IDEA_SCHED* ks = &family<VARL_IDEA_CTX>(c)->ks;
    if (tamzel::prov::needs_decrypt_schedule(c)) {
        tamzel::Wiped<IDEA_SCHED> enc;
        IDEA_prepare_encrypt_key(key, &enc);
        IDEA_prepare_decrypt_key(&enc, ks);
    } else {
        IDEA_prepare_encrypt_key(key, ks);
    }
    return 1;
}

// The schedule init built says the direction.
void ecb_block(const unsigned char* in, unsigned char* out, const IDEA_SCHED* ks, int) { IDEA_ecb_block(in, out, ks); }

constexpr VARL_CIPHER_HW_TABLE kEcb = {initkey, ecb<VARL_IDEA_CTX, ecb_block>, nullptr};
constexpr VARL_CIPHER_HW_TABLE kCbc = {initkey, cbc<VARL_IDEA_CTX, IDEA_cbc_run>, nullptr};
constexpr VARL_CIPHER_HW_TABLE kOfb = {initkey, ofb<VARL_IDEA_CTX, IDEA_ofb64_run>, nullptr};
constexpr VARL_CIPHER_HW_TABLE kCfb = {initkey, cfb<VARL_IDEA_CTX, IDEA_cfb64_run>, nullptr};

using Ecb = Alg<Idea, Shape{128, 64, 0, VARL_CIPHER_MODE_ECB, 0}, &kEcb>;
using Cbc = Alg<Idea, Shape{128, 64, 64, VARL_CIPHER_MODE_CBC, 0}, &kCbc>;
using Ofb = Alg<Idea, Shape{128, 8, 64, VARL_CIPHER_MODE_OFB, 0}, &kOfb>;
using Cfb = Alg<Idea, Shape{128, 8, 64, VARL_CIPHER_MODE_CFB, 0}, &kCfb>;

}  // namespace

#define VARL_IDEA_DISPATCH(id, A, block)                                                                     \
    VARL_LEGACY_DISPATCH(id, A, block, &varl_cipher_generic_encrypt_init, &varl_cipher_generic_decrypt_init, \
                         &freectx<Idea>, &dupctx<Idea>, &varl_cipher_generic_get_ctx_params,                 \
                         &varl_cipher_generic_set_ctx_params, &varl_cipher_generic_readable_ctx_list,        \
                         &varl_cipher_generic_writable_ctx_list)
VARL_IDEA_DISPATCH(idea128ecb, Ecb, true);
VARL_IDEA_DISPATCH(idea128cbc, Cbc, true);
VARL_IDEA_DISPATCH(idea128ofb64, Ofb, false);
VARL_IDEA_DISPATCH(idea128cfb64, Cfb, false);
