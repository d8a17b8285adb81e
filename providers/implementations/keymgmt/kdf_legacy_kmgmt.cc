// The "TLS1-PRF", "HKDF" and "SCRYPT" pseudo-key managers: the key holds
// nothing; the derivation inputs travel as key-exchange parameters.
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "internal/prov_mac_legacy_kmgmt.h"
#include "internal/prov_tables.h"
#include "providers/implementations/keymgmt/kmgmt_local.h"

namespace {

// Creates and releases a reference-counted object for which it fills in a library context, a count
// and a lock. kdf_new starts the count at 1, varl_kdf_pseudo_key_up_ref adds holders, and kdf_free
// hands over to varl_kdf_pseudo_key_free, which frees the memory on the last release. The dispatch
// table exposes creation, release and the presence query.
void* kdf_new(void* provctx) {
    if (!varl_prov_available()) return nullptr;
    auto* key = static_cast<KDF_PSEUDO_KEY*>(VARL_zalloc(sizeof(KDF_PSEUDO_KEY)));
    if (key == nullptr) return nullptr;
    if ((key->lock = CRYPTO_lock_create()) == nullptr) {
        VARL_free(key);
        return nullptr;
    }
    key->libctx = tamzel::kmgmt::libctx_of(provctx);
    key->refcnt = 1;
    return key;
}

void kdf_free(void* keydata) { varl_kdf_pseudo_key_free(static_cast<KDF_PSEUDO_KEY*>(keydata)); }

// Every selection is there: the key has no parts.
int kdf_has(const void*, int) { return 1; }

}  // namespace

int varl_kdf_pseudo_key_up_ref(KDF_PSEUDO_KEY* key) {
    int ref = 0;
    CRYPTO_locked_add(&key->refcnt, 1, &ref, key->lock);
    return 1;
}

void varl_kdf_pseudo_key_free(KDF_PSEUDO_KEY* key) {
    if (key == nullptr) return;
    int ref = 0;
    CRYPTO_locked_add(&key->refcnt, -1, &ref, key->lock);
    // With a count of 2, the first release reads back 1 and stops here; the second reads 0 and
    // destroys the lock that guarded the count.
    if (ref > 0) return;
    CRYPTO_lock_destroy(key->lock);
    VARL_free(key);
}

extern "C" const VARL_DISPATCH_ENTRY varl_kdf_legacy_keymgmt_functions[] = {
    {EVP_KM_NEW, reinterpret_cast<void (*)(void)>(&kdf_new)},
    {EVP_KM_FREE, reinterpret_cast<void (*)(void)>(&kdf_free)},
    {EVP_KM_HAS, reinterpret_cast<void (*)(void)>(&kdf_has)},
    {0, nullptr},
};
