// Key data of the MAC and KDF pseudo-key managers, shared with the MAC
// signature and KDF key-exchange implementations, which hold references.
#ifndef TAMZEL_INTERNAL_PROV_MAC_LEGACY_KMGMT_H
#define TAMZEL_INTERNAL_PROV_MAC_LEGACY_KMGMT_H

#include <cstddef>

#include "internal/prov.h"
#include "varnel/crypto.h"

struct mac_key {
    CRYPTO_SHARED_LOCK* lock;
    VARL_LIBRARY_CONTEXT* libctx;
    int refcnt;
    unsigned char* priv_key;  // secret; owned
    size_t priv_key_len;
    PROV_CIPHER_HOLDER cipher;  // CMAC keys
    char* properties;
    int cmac;  // 1: the cipher comes from imported parameters
};

struct KDF_PSEUDO_KEY {
    VARL_LIBRARY_CONTEXT* libctx;
    int refcnt;
    CRYPTO_SHARED_LOCK* lock;
};

// One more reference, under the record's lock; 1.
int varl_mac_key_up_ref(mac_key* key);
// Drops one reference; the last wipes and frees the key.
void varl_mac_key_free(mac_key* key);
int varl_kdf_pseudo_key_up_ref(KDF_PSEUDO_KEY* key);
void varl_kdf_pseudo_key_free(KDF_PSEUDO_KEY* key);

#endif
