// The block-mode ciphers of the default provider: X(identifier, names,
// family, key bits, mode), in the order of its cipher table.
#ifndef TAMZEL_PROVIDERS_CIPHER_BLOCK_LIST_H
#define TAMZEL_PROVIDERS_CIPHER_BLOCK_LIST_H

// Hands one row per cipher to a macro the includer passes as X, so tables, declarations and
// dispatch code can be built from the same rows. Nothing separates the rows, so X must supply its
// own commas or semicolons. Family and mode are bare tokens that X can paste or use as type names;
// key size is in bits. The names string joins aliases with colons: aes256cbc gives AES-256-CBC,
// the short AES256 and an object identifier. Key sizes run 256, 192, 128, except in the Cts rows,
// which run upward. Each row but the last needs its trailing backslash, and a // comment inside
// would swallow the rows after it.
#define VARL_BLOCK_CIPHERS(X) \
    X(aes256ecb, "AES-256-ECB:2.16.840.1.101.3.4.1.41", Aes, 256, Ecb) \
    X(aes192ecb, "AES-192-ECB:2.16.840.1.101.3.4.1.21", Aes, 192, Ecb) \
    X(aes128ecb, "AES-128-ECB:2.16.840.1.101.3.4.1.1", Aes, 128, Ecb) \
    X(aes256cbc, "AES-256-CBC:AES256:2.16.840.1.101.3.4.1.42", Aes, 256, Cbc) \
    X(aes192cbc, "AES-192-CBC:AES192:2.16.840.1.101.3.4.1.22", Aes, 192, Cbc) \
    X(aes128cbc, "AES-128-CBC:AES128:2.16.840.1.101.3.4.1.2", Aes, 128, Cbc) \
    X(aes128cbccts, "AES-128-CBC-CTS", Aes, 128, Cts) \
    X(aes192cbccts, "AES-192-CBC-CTS", Aes, 192, Cts) \
    X(aes256cbccts, "AES-256-CBC-CTS", Aes, 256, Cts) \
    X(aes256ofb, "AES-256-OFB:2.16.840.1.101.3.4.1.43", Aes, 256, Ofb) \
    X(aes192ofb, "AES-192-OFB:2.16.840.1.101.3.4.1.23", Aes, 192, Ofb) \
    X(aes128ofb, "AES-128-OFB:2.16.840.1.101.3.4.1.3", Aes, 128, Ofb) \
    X(aes256cfb, "AES-256-CFB:2.16.840.1.101.3.4.1.44", Aes, 256, Cfb) \
    X(aes192cfb, "AES-192-CFB:2.16.840.1.101.3.4.1.24", Aes, 192, Cfb) \
    X(aes128cfb, "AES-128-CFB:2.16.840.1.101.3.4.1.4", Aes, 128, Cfb) \
    X(aes256cfb1, "AES-256-CFB1", Aes, 256, Cfb1) \
    X(aes192cfb1, "AES-192-CFB1", Aes, 192, Cfb1) \
    X(aes128cfb1, "AES-128-CFB1", Aes, 128, Cfb1) \
    X(aes256cfb8, "AES-256-CFB8", Aes, 256, Cfb8) \
    X(aes192cfb8, "AES-192-CFB8", Aes, 192, Cfb8) \
    X(aes128cfb8, "AES-128-CFB8", Aes, 128, Cfb8) \
    X(aes256ctr, "AES-256-CTR", Aes, 256, Ctr) \
    X(aes192ctr, "AES-192-CTR", Aes, 192, Ctr) \
    X(aes128ctr, "AES-128-CTR", Aes, 128, Ctr) \
    X(aria256ecb, "ARIA-256-ECB:1.2.410.200046.1.1.11", Aria, 256, Ecb) \
    X(aria192ecb, "ARIA-192-ECB:1.2.410.200046.1.1.6", Aria, 192, Ecb) \
    X(aria128ecb, "ARIA-128-ECB:1.2.410.200046.1.1.1", Aria, 128, Ecb) \
    X(aria256cbc, "ARIA-256-CBC:ARIA256:1.2.410.200046.1.1.12", Aria, 256, Cbc) \
    X(aria192cbc, "ARIA-192-CBC:ARIA192:1.2.410.200046.1.1.7", Aria, 192, Cbc) \
    X(aria128cbc, "ARIA-128-CBC:ARIA128:1.2.410.200046.1.1.2", Aria, 128, Cbc) \
    X(aria256ofb, "ARIA-256-OFB:1.2.410.200046.1.1.14", Aria, 256, Ofb) \
    X(aria192ofb, "ARIA-192-OFB:1.2.410.200046.1.1.9", Aria, 192, Ofb) \
    X(aria128ofb, "ARIA-128-OFB:1.2.410.200046.1.1.4", Aria, 128, Ofb) \
    X(aria256cfb, "ARIA-256-CFB:1.2.410.200046.1.1.13", Aria, 256, Cfb) \
    X(aria192cfb, "ARIA-192-CFB:1.2.410.200046.1.1.8", Aria, 192, Cfb) \
    X(aria128cfb, "ARIA-128-CFB:1.2.410.200046.1.1.3", Aria, 128, Cfb) \
    X(aria256cfb1, "ARIA-256-CFB1", Aria, 256, Cfb1) \
    X(aria192cfb1, "ARIA-192-CFB1", Aria, 192, Cfb1) \
    X(aria128cfb1, "ARIA-128-CFB1", Aria, 128, Cfb1) \
    X(aria256cfb8, "ARIA-256-CFB8", Aria, 256, Cfb8) \
    X(aria192cfb8, "ARIA-192-CFB8", Aria, 192, Cfb8) \
    X(aria128cfb8, "ARIA-128-CFB8", Aria, 128, Cfb8) \
    X(aria256ctr, "ARIA-256-CTR:1.2.410.200046.1.1.15", Aria, 256, Ctr) \
    X(aria192ctr, "ARIA-192-CTR:1.2.410.200046.1.1.10", Aria, 192, Ctr) \
    X(aria128ctr, "ARIA-128-CTR:1.2.410.200046.1.1.5", Aria, 128, Ctr) \
    X(camellia256ecb, "CAMELLIA-256-ECB:0.3.4401.5.3.1.9.41", Camellia, 256, Ecb) \
    X(camellia192ecb, "CAMELLIA-192-ECB:0.3.4401.5.3.1.9.21", Camellia, 192, Ecb) \
    X(camellia128ecb, "CAMELLIA-128-ECB:0.3.4401.5.3.1.9.1", Camellia, 128, Ecb) \
    X(camellia256cbc, "CAMELLIA-256-CBC:CAMELLIA256:1.2.392.200011.61.1.1.1.4", Camellia, 256, Cbc) \
    X(camellia192cbc, "CAMELLIA-192-CBC:CAMELLIA192:1.2.392.200011.61.1.1.1.3", Camellia, 192, Cbc) \
    X(camellia128cbc, "CAMELLIA-128-CBC:CAMELLIA128:1.2.392.200011.61.1.1.1.2", Camellia, 128, Cbc) \
    X(camellia128cbccts, "CAMELLIA-128-CBC-CTS", Camellia, 128, Cts) \
    X(camellia192cbccts, "CAMELLIA-192-CBC-CTS", Camellia, 192, Cts) \
    X(camellia256cbccts, "CAMELLIA-256-CBC-CTS", Camellia, 256, Cts) \
    X(camellia256ofb, "CAMELLIA-256-OFB:0.3.4401.5.3.1.9.43", Camellia, 256, Ofb) \
    X(camellia192ofb, "CAMELLIA-192-OFB:0.3.4401.5.3.1.9.23", Camellia, 192, Ofb) \
    X(camellia128ofb, "CAMELLIA-128-OFB:0.3.4401.5.3.1.9.3", Camellia, 128, Ofb) \
    X(camellia256cfb, "CAMELLIA-256-CFB:0.3.4401.5.3.1.9.44", Camellia, 256, Cfb) \
    X(camellia192cfb, "CAMELLIA-192-CFB:0.3.4401.5.3.1.9.24", Camellia, 192, Cfb) \
    X(camellia128cfb, "CAMELLIA-128-CFB:0.3.4401.5.3.1.9.4", Camellia, 128, Cfb) \
    X(camellia256cfb1, "CAMELLIA-256-CFB1", Camellia, 256, Cfb1) \
    X(camellia192cfb1, "CAMELLIA-192-CFB1", Camellia, 192, Cfb1) \
    X(camellia128cfb1, "CAMELLIA-128-CFB1", Camellia, 128, Cfb1) \
    X(camellia256cfb8, "CAMELLIA-256-CFB8", Camellia, 256, Cfb8) \
    X(camellia192cfb8, "CAMELLIA-192-CFB8", Camellia, 192, Cfb8) \
    X(camellia128cfb8, "CAMELLIA-128-CFB8", Camellia, 128, Cfb8) \
    X(camellia256ctr, "CAMELLIA-256-CTR:0.3.4401.5.3.1.9.49", Camellia, 256, Ctr) \
    X(camellia192ctr, "CAMELLIA-192-CTR:0.3.4401.5.3.1.9.29", Camellia, 192, Ctr) \
    X(camellia128ctr, "CAMELLIA-128-CTR:0.3.4401.5.3.1.9.9", Camellia, 128, Ctr) \
    X(sm4128ecb, "SM4-ECB:1.2.156.10197.1.104.1", Sm4, 128, Ecb) \
    X(sm4128cbc, "SM4-CBC:SM4:1.2.156.10197.1.104.2", Sm4, 128, Cbc) \
    X(sm4128ctr, "SM4-CTR:1.2.156.10197.1.104.7", Sm4, 128, Ctr) \
    X(sm4128ofb, "SM4-OFB:SM4-OFB128:1.2.156.10197.1.104.3", Sm4, 128, Ofb) \
    X(sm4128cfb, "SM4-CFB:SM4-CFB128:1.2.156.10197.1.104.4", Sm4, 128, Cfb)

#endif
