// Stand-ins for the parts of the public-key front end the codec's signing,
// verifying and key entry points use that are not built yet: tests make key
// contexts that borrow their key (freed by the tests), the one-shot signing and
// verifying run what tests install, else fail, and key decoder and encoder
// contexts that found no decoder or encoder reach a stand-in tests install.
#include "internal/call.h"
#include "internal/err.h"
#include "internal/evp_pkey_ctx.h"
#include "internal/cells.h"
#include "internal/mem.h"
#include "internal/pkey_asn1.h"
#include "internal/pkey_seam.h"
#include "varnel/crypto.h"
#include "varnel/objects.h"
#include "varnel/pkcs5.h"


namespace {

TAMZEL_CELL(VARL_TEST_KEY_PROVIDER, provider, {nullptr, nullptr, nullptr});

// The stand-in key manager of test keys: no lock, so it is never counted
// or freed; its key data is the key object itself.
TAMZEL_CELL(EVP_KEY_MANAGER, stand_in, {});
void stand_in_free(void*) {}
void* stand_in_new(void*) { return nullptr; }
int stand_in_has(const void* keydata, int selection) {
    return provider->holds != nullptr ? tamzel::call(provider->holds, static_cast<const EVP_PKEY*>(keydata), selection)
                                      : 0;
}

}  // namespace

extern "C" {



EVP_PKEY_CTX* varl_pkey_ctx_test_only_new(EVP_PKEY* pkey, int operation) {
    auto* p = static_cast<EVP_PKEY_CTX*>(VARL_zalloc(sizeof(EVP_PKEY_CTX)));
    if (p != nullptr) {
        p->pkey = pkey;
        p->operation = operation;
    }
    return p;
}

void varl_pkey_ctx_test_only_free(EVP_PKEY_CTX* ctx) { VARL_free(ctx); }

// Tests only: key contexts that found no decoder or encoder reach the
// installed stand-in.
int varl_pkey_standin_installed(void) { return provider->decode != nullptr || provider->encode != nullptr; }

int varl_pkey_standin_decode(EVP_PKEY** target, const char* structure, const char* keytype, int selection,
                             const unsigned char** pp, size_t* len) {
    if (provider->decode == nullptr) return 0;
    return tamzel::call(provider->decode, target, structure, keytype, selection, pp, len);
}

int varl_pkey_standin_encode(const EVP_PKEY* pkey, int selection, const char* structure, unsigned char** out) {
    if (provider->encode == nullptr) return 0;
    return tamzel::call(provider->encode, pkey, selection, structure, out);
}


void varl_pkey_test_only_install_provider(const VARL_TEST_KEY_PROVIDER* p) {
    *provider = p != nullptr ? *p : VARL_TEST_KEY_PROVIDER{nullptr, nullptr, nullptr};
}

void varl_pkey_test_only_mark_provider(EVP_PKEY* pkey) {
    if (stand_in->free == nullptr) {
        stand_in->free = &stand_in_free;
        stand_in->new_fn = &stand_in_new;
        stand_in->has = &stand_in_has;
    }
    pkey->keymgmt = &stand_in.get();
    pkey->keydata = pkey;
}

}  // extern "C"
