// The default provider's cipher table, one row per X(kind, identifier,
// names, extra) in table order. Kinds: BLOCK rows get their dispatch table
// from the block-mode templates, extra (family, key bits, mode); OWN rows
// define theirs in their family's file; TESTED rows are offered only where
// extra's availability test passes.
#ifndef TAMZEL_INTERNAL_PROV_CIPHER_DEFAULT_LIST_H
#define TAMZEL_INTERNAL_PROV_CIPHER_DEFAULT_LIST_H

#include "varnel/core_dispatch.h"

// Describes the default provider's ciphers as data, so that the declarations below need no second
// list to keep in step. A user passes the name of a four-argument macro as X, and the list calls
// it once per row. Names are separated by colons, as in
// "AES-256-CBC:AES256:2.16.840.1.101.3.4.1.42", and a row may have just one. The brackets round
// extra hide its commas from the preprocessor: (Aes, 256, Ecb) arrives as one argument, and OWN
// rows pass () to keep the count at four. A // comment between rows would swallow the rows after
// it, because the backslashes join them into one line.
#define VARL_DEFAULT_CIPHERS(X) \
    X(OWN, null, "NULL", ())                                                                                 \
    X(BLOCK, aes256ecb, "AES-256-ECB:2.16.840.1.101.3.4.1.41", (Aes, 256, Ecb))                              \
    X(BLOCK, aes192ecb, "AES-192-ECB:2.16.840.1.101.3.4.1.21", (Aes, 192, Ecb))                              \
    X(BLOCK, aes128ecb, "AES-128-ECB:2.16.840.1.101.3.4.1.1", (Aes, 128, Ecb))                               \
    X(BLOCK, aes256cbc, "AES-256-CBC:AES256:2.16.840.1.101.3.4.1.42", (Aes, 256, Cbc))                       \
    X(BLOCK, aes192cbc, "AES-192-CBC:AES192:2.16.840.1.101.3.4.1.22", (Aes, 192, Cbc))                       \
    X(BLOCK, aes128cbc, "AES-128-CBC:AES128:2.16.840.1.101.3.4.1.2", (Aes, 128, Cbc))                        \
    X(BLOCK, aes128cbccts, "AES-128-CBC-CTS", (Aes, 128, Cts))                                               \
    X(BLOCK, aes192cbccts, "AES-192-CBC-CTS", (Aes, 192, Cts))                                               \
    X(BLOCK, aes256cbccts, "AES-256-CBC-CTS", (Aes, 256, Cts))                                               \
    X(BLOCK, aes256ofb, "AES-256-OFB:2.16.840.1.101.3.4.1.43", (Aes, 256, Ofb))                              \
    X(BLOCK, aes192ofb, "AES-192-OFB:2.16.840.1.101.3.4.1.23", (Aes, 192, Ofb))                              \
    X(BLOCK, aes128ofb, "AES-128-OFB:2.16.840.1.101.3.4.1.3", (Aes, 128, Ofb))                               \
    X(BLOCK, aes256cfb, "AES-256-CFB:2.16.840.1.101.3.4.1.44", (Aes, 256, Cfb))                              \
    X(BLOCK, aes192cfb, "AES-192-CFB:2.16.840.1.101.3.4.1.24", (Aes, 192, Cfb))                              \
    X(BLOCK, aes128cfb, "AES-128-CFB:2.16.840.1.101.3.4.1.4", (Aes, 128, Cfb))                               \
    X(BLOCK, aes256cfb1, "AES-256-CFB1", (Aes, 256, Cfb1))                                                   \
    X(BLOCK, aes192cfb1, "AES-192-CFB1", (Aes, 192, Cfb1))                                                   \
    X(BLOCK, aes128cfb1, "AES-128-CFB1", (Aes, 128, Cfb1))                                                   \
    X(BLOCK, aes256cfb8, "AES-256-CFB8", (Aes, 256, Cfb8))                                                   \
    X(BLOCK, aes192cfb8, "AES-192-CFB8", (Aes, 192, Cfb8))                                                   \
    X(BLOCK, aes128cfb8, "AES-128-CFB8", (Aes, 128, Cfb8))                                                   \
    X(BLOCK, aes256ctr, "AES-256-CTR", (Aes, 256, Ctr))                                                      \
    X(BLOCK, aes192ctr, "AES-192-CTR", (Aes, 192, Ctr))                                                      \
    X(BLOCK, aes128ctr, "AES-128-CTR", (Aes, 128, Ctr))                                                      \
    X(OWN, aes256xts, "AES-256-XTS:1.3.111.2.1619.0.1.2", ())                                                \
    X(OWN, aes128xts, "AES-128-XTS:1.3.111.2.1619.0.1.1", ())                                                \
    X(OWN, aes256ocb, "AES-256-OCB", ())                                                                     \
    X(OWN, aes192ocb, "AES-192-OCB", ())                                                                     \
    X(OWN, aes128ocb, "AES-128-OCB", ())                                                                     \
    X(OWN, aes128siv, "AES-128-SIV", ())                                                                     \
    X(OWN, aes192siv, "AES-192-SIV", ())                                                                     \
    X(OWN, aes256siv, "AES-256-SIV", ())                                                                     \
    X(OWN, aes256gcm, "AES-256-GCM:id-aes256-GCM:2.16.840.1.101.3.4.1.46", ())                               \
    X(OWN, aes192gcm, "AES-192-GCM:id-aes192-GCM:2.16.840.1.101.3.4.1.26", ())                               \
    X(OWN, aes128gcm, "AES-128-GCM:id-aes128-GCM:2.16.840.1.101.3.4.1.6", ())                                \
    X(OWN, aes256ccm, "AES-256-CCM:id-aes256-CCM:2.16.840.1.101.3.4.1.47", ())                               \
    X(OWN, aes192ccm, "AES-192-CCM:id-aes192-CCM:2.16.840.1.101.3.4.1.27", ())                               \
    X(OWN, aes128ccm, "AES-128-CCM:id-aes128-CCM:2.16.840.1.101.3.4.1.7", ())                                \
    X(OWN, aes256wrap, "AES-256-WRAP:id-aes256-wrap:AES256-WRAP:2.16.840.1.101.3.4.1.45", ())                \
    X(OWN, aes192wrap, "AES-192-WRAP:id-aes192-wrap:AES192-WRAP:2.16.840.1.101.3.4.1.25", ())                \
    X(OWN, aes128wrap, "AES-128-WRAP:id-aes128-wrap:AES128-WRAP:2.16.840.1.101.3.4.1.5", ())                 \
    X(OWN, aes256wrappad, "AES-256-WRAP-PAD:id-aes256-wrap-pad:AES256-WRAP-PAD:2.16.840.1.101.3.4.1.48", ()) \
    X(OWN, aes192wrappad, "AES-192-WRAP-PAD:id-aes192-wrap-pad:AES192-WRAP-PAD:2.16.840.1.101.3.4.1.28", ()) \
    X(OWN, aes128wrappad, "AES-128-WRAP-PAD:id-aes128-wrap-pad:AES128-WRAP-PAD:2.16.840.1.101.3.4.1.8", ())  \
    X(OWN, aes256wrapinv, "AES-256-WRAP-INV:AES256-WRAP-INV", ())                                            \
    X(OWN, aes192wrapinv, "AES-192-WRAP-INV:AES192-WRAP-INV", ())                                            \
    X(OWN, aes128wrapinv, "AES-128-WRAP-INV:AES128-WRAP-INV", ())                                            \
    X(OWN, aes256wrappadinv, "AES-256-WRAP-PAD-INV:AES256-WRAP-PAD-INV", ())                                 \
    X(OWN, aes192wrappadinv, "AES-192-WRAP-PAD-INV:AES192-WRAP-PAD-INV", ())                                 \
    X(OWN, aes128wrappadinv, "AES-128-WRAP-PAD-INV:AES128-WRAP-PAD-INV", ())                                 \
    X(TESTED, aes128cbc_hmac_sha1, "AES-128-CBC-HMAC-SHA1", (varl_cipher_capable_aes_cbc_hmac_sha1))         \
    X(TESTED, aes256cbc_hmac_sha1, "AES-256-CBC-HMAC-SHA1", (varl_cipher_capable_aes_cbc_hmac_sha1))         \
    X(TESTED, aes128cbc_hmac_sha256, "AES-128-CBC-HMAC-SHA256", (varl_cipher_capable_aes_cbc_hmac_sha256))   \
    X(TESTED, aes256cbc_hmac_sha256, "AES-256-CBC-HMAC-SHA256", (varl_cipher_capable_aes_cbc_hmac_sha256))   \
    X(OWN, aria256gcm, "ARIA-256-GCM:1.2.410.200046.1.1.36", ())                                             \
    X(OWN, aria192gcm, "ARIA-192-GCM:1.2.410.200046.1.1.35", ())                                             \
    X(OWN, aria128gcm, "ARIA-128-GCM:1.2.410.200046.1.1.34", ())                                             \
    X(OWN, aria256ccm, "ARIA-256-CCM:1.2.410.200046.1.1.39", ())                                             \
    X(OWN, aria192ccm, "ARIA-192-CCM:1.2.410.200046.1.1.38", ())                                             \
    X(OWN, aria128ccm, "ARIA-128-CCM:1.2.410.200046.1.1.37", ())                                             \
    X(BLOCK, aria256ecb, "ARIA-256-ECB:1.2.410.200046.1.1.11", (Aria, 256, Ecb))                             \
    X(BLOCK, aria192ecb, "ARIA-192-ECB:1.2.410.200046.1.1.6", (Aria, 192, Ecb))                              \
    X(BLOCK, aria128ecb, "ARIA-128-ECB:1.2.410.200046.1.1.1", (Aria, 128, Ecb))                              \
    X(BLOCK, aria256cbc, "ARIA-256-CBC:ARIA256:1.2.410.200046.1.1.12", (Aria, 256, Cbc))                     \
    X(BLOCK, aria192cbc, "ARIA-192-CBC:ARIA192:1.2.410.200046.1.1.7", (Aria, 192, Cbc))                      \
    X(BLOCK, aria128cbc, "ARIA-128-CBC:ARIA128:1.2.410.200046.1.1.2", (Aria, 128, Cbc))                      \
    X(BLOCK, aria256ofb, "ARIA-256-OFB:1.2.410.200046.1.1.14", (Aria, 256, Ofb))                             \
    X(BLOCK, aria192ofb, "ARIA-192-OFB:1.2.410.200046.1.1.9", (Aria, 192, Ofb))                              \
    X(BLOCK, aria128ofb, "ARIA-128-OFB:1.2.410.200046.1.1.4", (Aria, 128, Ofb))                              \
    X(BLOCK, aria256cfb, "ARIA-256-CFB:1.2.410.200046.1.1.13", (Aria, 256, Cfb))                             \
    X(BLOCK, aria192cfb, "ARIA-192-CFB:1.2.410.200046.1.1.8", (Aria, 192, Cfb))                              \
    X(BLOCK, aria128cfb, "ARIA-128-CFB:1.2.410.200046.1.1.3", (Aria, 128, Cfb))                              \
    X(BLOCK, aria256cfb1, "ARIA-256-CFB1", (Aria, 256, Cfb1))                                                \
    X(BLOCK, aria192cfb1, "ARIA-192-CFB1", (Aria, 192, Cfb1))                                                \
    X(BLOCK, aria128cfb1, "ARIA-128-CFB1", (Aria, 128, Cfb1))                                                \
    X(BLOCK, aria256cfb8, "ARIA-256-CFB8", (Aria, 256, Cfb8))                                                \
    X(BLOCK, aria192cfb8, "ARIA-192-CFB8", (Aria, 192, Cfb8))                                                \
    X(BLOCK, aria128cfb8, "ARIA-128-CFB8", (Aria, 128, Cfb8))                                                \
    X(BLOCK, aria256ctr, "ARIA-256-CTR:1.2.410.200046.1.1.15", (Aria, 256, Ctr))                             \
    X(BLOCK, aria192ctr, "ARIA-192-CTR:1.2.410.200046.1.1.10", (Aria, 192, Ctr))                             \
    X(BLOCK, aria128ctr, "ARIA-128-CTR:1.2.410.200046.1.1.5", (Aria, 128, Ctr))                              \
    X(BLOCK, camellia256ecb, "CAMELLIA-256-ECB:0.3.4401.5.3.1.9.41", (Camellia, 256, Ecb))                   \
    X(BLOCK, camellia192ecb, "CAMELLIA-192-ECB:0.3.4401.5.3.1.9.21", (Camellia, 192, Ecb))                   \
    X(BLOCK, camellia128ecb, "CAMELLIA-128-ECB:0.3.4401.5.3.1.9.1", (Camellia, 128, Ecb))                    \
    X(BLOCK, camellia256cbc, "CAMELLIA-256-CBC:CAMELLIA256:1.2.392.200011.61.1.1.1.4", (Camellia, 256, Cbc)) \
    X(BLOCK, camellia192cbc, "CAMELLIA-192-CBC:CAMELLIA192:1.2.392.200011.61.1.1.1.3", (Camellia, 192, Cbc)) \
    X(BLOCK, camellia128cbc, "CAMELLIA-128-CBC:CAMELLIA128:1.2.392.200011.61.1.1.1.2", (Camellia, 128, Cbc)) \
    X(BLOCK, camellia128cbccts, "CAMELLIA-128-CBC-CTS", (Camellia, 128, Cts))                                \
    X(BLOCK, camellia192cbccts, "CAMELLIA-192-CBC-CTS", (Camellia, 192, Cts))                                \
    X(BLOCK, camellia256cbccts, "CAMELLIA-256-CBC-CTS", (Camellia, 256, Cts))                                \
    X(BLOCK, camellia256ofb, "CAMELLIA-256-OFB:0.3.4401.5.3.1.9.43", (Camellia, 256, Ofb))                   \
    X(BLOCK, camellia192ofb, "CAMELLIA-192-OFB:0.3.4401.5.3.1.9.23", (Camellia, 192, Ofb))                   \
    X(BLOCK, camellia128ofb, "CAMELLIA-128-OFB:0.3.4401.5.3.1.9.3", (Camellia, 128, Ofb))                    \
    X(BLOCK, camellia256cfb, "CAMELLIA-256-CFB:0.3.4401.5.3.1.9.44", (Camellia, 256, Cfb))                   \
    X(BLOCK, camellia192cfb, "CAMELLIA-192-CFB:0.3.4401.5.3.1.9.24", (Camellia, 192, Cfb))                   \
    X(BLOCK, camellia128cfb, "CAMELLIA-128-CFB:0.3.4401.5.3.1.9.4", (Camellia, 128, Cfb))                    \
    X(BLOCK, camellia256cfb1, "CAMELLIA-256-CFB1", (Camellia, 256, Cfb1))                                    \
    X(BLOCK, camellia192cfb1, "CAMELLIA-192-CFB1", (Camellia, 192, Cfb1))                                    \
    X(BLOCK, camellia128cfb1, "CAMELLIA-128-CFB1", (Camellia, 128, Cfb1))                                    \
    X(BLOCK, camellia256cfb8, "CAMELLIA-256-CFB8", (Camellia, 256, Cfb8))                                    \
    X(BLOCK, camellia192cfb8, "CAMELLIA-192-CFB8", (Camellia, 192, Cfb8))                                    \
    X(BLOCK, camellia128cfb8, "CAMELLIA-128-CFB8", (Camellia, 128, Cfb8))                                    \
    X(BLOCK, camellia256ctr, "CAMELLIA-256-CTR:0.3.4401.5.3.1.9.49", (Camellia, 256, Ctr))                   \
    X(BLOCK, camellia192ctr, "CAMELLIA-192-CTR:0.3.4401.5.3.1.9.29", (Camellia, 192, Ctr))                   \
    X(BLOCK, camellia128ctr, "CAMELLIA-128-CTR:0.3.4401.5.3.1.9.9", (Camellia, 128, Ctr))                    \
    X(OWN, tdes_ede3_ecb, "DES-EDE3-ECB:DES-EDE3", ())                                                       \
    X(OWN, tdes_ede3_cbc, "DES-EDE3-CBC:DES3:1.2.840.113549.3.7", ())                                        \
    X(OWN, tdes_ede3_ofb, "DES-EDE3-OFB", ())                                                                \
    X(OWN, tdes_ede3_cfb, "DES-EDE3-CFB", ())                                                                \
    X(OWN, tdes_ede3_cfb8, "DES-EDE3-CFB8", ())                                                              \
    X(OWN, tdes_ede3_cfb1, "DES-EDE3-CFB1", ())                                                              \
    X(OWN, tdes_wrap_cbc, "DES3-WRAP:id-smime-alg-CMS3DESwrap:1.2.840.113549.1.9.16.3.6", ())                \
    X(OWN, tdes_ede2_ecb, "DES-EDE-ECB:DES-EDE:1.3.14.3.2.17", ())                                           \
    X(OWN, tdes_ede2_cbc, "DES-EDE-CBC", ())                                                                 \
    X(OWN, tdes_ede2_ofb, "DES-EDE-OFB", ())                                                                 \
    X(OWN, tdes_ede2_cfb, "DES-EDE-CFB", ())                                                                 \
    X(BLOCK, sm4128ecb, "SM4-ECB:1.2.156.10197.1.104.1", (Sm4, 128, Ecb))                                    \
    X(BLOCK, sm4128cbc, "SM4-CBC:SM4:1.2.156.10197.1.104.2", (Sm4, 128, Cbc))                                \
    X(BLOCK, sm4128ctr, "SM4-CTR:1.2.156.10197.1.104.7", (Sm4, 128, Ctr))                                    \
    X(BLOCK, sm4128ofb, "SM4-OFB:SM4-OFB128:1.2.156.10197.1.104.3", (Sm4, 128, Ofb))                         \
    X(BLOCK, sm4128cfb, "SM4-CFB:SM4-CFB128:1.2.156.10197.1.104.4", (Sm4, 128, Cfb))                         \
    X(OWN, chacha20, "ChaCha20", ())                                                                         \
    X(OWN, chacha20_poly1305, "ChaCha20-Poly1305", ())                                                      

extern "C" {
// Only the identifier matters here; kind, names and extra are dropped, so a TESTED row is declared
// whether or not its availability test passes. Pasting turns aes256ecb into
// varl_aes256ecb_functions, so renaming an identifier means renaming the array that defines its
// entries. The word extern is needed because a const object at namespace scope has internal
// linkage in C++ by default; a defining file that includes this header first gets external linkage
// from this declaration. The empty brackets leave the length unknown: users can take the array's
// address but not its sizeof, and must find its end some other way.
#define VARL_DECLARE_DEFAULT_CIPHER(kind, id, names, extra) extern const VARL_DISPATCH_ENTRY varl_##id##_functions[];
// One expansion declares the array of each row. The macro name is passed without brackets, so it
// stays untouched as an argument and is expanded only when the preprocessor rescans the list and
// finds it followed by a row's arguments. For example X(OWN, chacha20, "ChaCha20", ()) ends as the
// declaration of varl_chacha20_functions. The semicolon comes from the helper macro, not from the
// list, which leaves other users free to separate rows with commas or nothing. The helper is
// undefined straight afterwards, while VARL_DEFAULT_CIPHERS stays defined for files that include
// this header.
VARL_DEFAULT_CIPHERS(VARL_DECLARE_DEFAULT_CIPHER)
#undef VARL_DECLARE_DEFAULT_CIPHER
int varl_cipher_capable_aes_cbc_hmac_sha1(void);
// Named by the extra column of the two AES-CBC-HMAC-SHA256 rows, so the 128-bit and 256-bit
// variants depend on the same test; the SHA1 pair shares the function above in the same way. The
// signature fits the capable member of VARL_ALGORITHM_ROW_TESTED, which lets a table builder store
// the function's address beside the row. The brackets in the list do no harm there, since a
// bracketed function name is still an expression that names the function. A new TESTED row with a
// test of its own needs a declaration here as well, or the files that expand the list will not
// find the name.
int varl_cipher_capable_aes_cbc_hmac_sha256(void);
}

#endif
