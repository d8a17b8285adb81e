// The GCM, CCM and ChaCha20 ciphers of the default provider:
// X(identifier, names); their dispatch tables and the cipher table's rows.
#ifndef TAMZEL_PROVIDERS_CIPHER_AEAD_LIST_H
#define TAMZEL_PROVIDERS_CIPHER_AEAD_LIST_H

#include "varnel/core_dispatch.h"

// Each list calls the macro X it is given once per cipher, so a cipher added here reaches each
// place that expands the list, such as the table declarations below. The second argument is one
// string of colon-separated names, ending in the dotted object identifier where the cipher has
// one.
#define VARL_AES_AEAD_CIPHERS(X)                                       \
    X(aes256gcm, "AES-256-GCM:id-aes256-GCM:2.16.840.1.101.3.4.1.46") \
    X(aes192gcm, "AES-192-GCM:id-aes192-GCM:2.16.840.1.101.3.4.1.26") \
    X(aes128gcm, "AES-128-GCM:id-aes128-GCM:2.16.840.1.101.3.4.1.6")  \
    X(aes256ccm, "AES-256-CCM:id-aes256-CCM:2.16.840.1.101.3.4.1.47") \
    X(aes192ccm, "AES-192-CCM:id-aes192-CCM:2.16.840.1.101.3.4.1.27") \
    X(aes128ccm, "AES-128-CCM:id-aes128-CCM:2.16.840.1.101.3.4.1.7")

#define VARL_ARIA_AEAD_CIPHERS(X)                          \
    X(aria256gcm, "ARIA-256-GCM:1.2.410.200046.1.1.36") \
    X(aria192gcm, "ARIA-192-GCM:1.2.410.200046.1.1.35") \
    X(aria128gcm, "ARIA-128-GCM:1.2.410.200046.1.1.34") \
    X(aria256ccm, "ARIA-256-CCM:1.2.410.200046.1.1.39") \
    X(aria192ccm, "ARIA-192-CCM:1.2.410.200046.1.1.38") \
    X(aria128ccm, "ARIA-128-CCM:1.2.410.200046.1.1.37")

#define VARL_CHACHA_CIPHERS(X) \
    X(chacha20, "ChaCha20")    \
    X(chacha20_poly1305, "ChaCha20-Poly1305")

#define VARL_AEAD_CIPHERS(X) VARL_AES_AEAD_CIPHERS(X) VARL_ARIA_AEAD_CIPHERS(X) VARL_CHACHA_CIPHERS(X)

extern "C" {
// In C++ a const array has internal linkage unless an earlier declaration says extern, so a file
// that defines one of these tables must see this declaration first.
#define VARL_DECLARE_AEAD_CIPHER(id, names) extern const VARL_DISPATCH_ENTRY varl_##id##_functions[];
VARL_AEAD_CIPHERS(VARL_DECLARE_AEAD_CIPHER)
#undef VARL_DECLARE_AEAD_CIPHER
}

#endif
