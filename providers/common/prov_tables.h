// Dispatch tables of the provider implementations, named for the rows of the
// built-in providers' algorithm tables.
#ifndef TAMZEL_PROVIDERS_PROV_TABLES_H
#define TAMZEL_PROVIDERS_PROV_TABLES_H

#include "providers/implementations/ciphers/cipher_block_list.h"
#include "providers/implementations/ciphers/cipher_more_list.h"
#include "providers/implementations/ciphers/cipher_legacy_list.h"
#include "varnel/core_dispatch.h"

extern "C" {

extern const VARL_DISPATCH_ENTRY varl_sha1_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha224_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha256_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha384_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha512_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha512_224_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha512_256_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha3_224_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha3_256_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha3_384_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha3_512_functions[];
extern const VARL_DISPATCH_ENTRY varl_keccak_kmac_128_functions[];
extern const VARL_DISPATCH_ENTRY varl_keccak_kmac_256_functions[];
extern const VARL_DISPATCH_ENTRY varl_shake_128_functions[];
extern const VARL_DISPATCH_ENTRY varl_shake_256_functions[];
extern const VARL_DISPATCH_ENTRY varl_blake2s256_functions[];
extern const VARL_DISPATCH_ENTRY varl_blake2b512_functions[];
extern const VARL_DISPATCH_ENTRY varl_sm3_functions[];
extern const VARL_DISPATCH_ENTRY varl_md5_functions[];
extern const VARL_DISPATCH_ENTRY varl_md5_sha1_functions[];
extern const VARL_DISPATCH_ENTRY varl_nullmd_functions[];
extern const VARL_DISPATCH_ENTRY varl_md2_functions[];
extern const VARL_DISPATCH_ENTRY varl_md4_functions[];
extern const VARL_DISPATCH_ENTRY varl_mdc2_functions[];
extern const VARL_DISPATCH_ENTRY varl_wp_functions[];
extern const VARL_DISPATCH_ENTRY varl_ripemd160_functions[];

// MACs.
extern const VARL_DISPATCH_ENTRY varl_hmac_functions[];

// KDFs.
extern const VARL_DISPATCH_ENTRY varl_sskdf_functions[];
extern const VARL_DISPATCH_ENTRY varl_sshkdf_functions[];
extern const VARL_DISPATCH_ENTRY varl_x963kdf_functions[];
extern const VARL_DISPATCH_ENTRY varl_kbkdf_functions[];
extern const VARL_DISPATCH_ENTRY varl_x942kdf_functions[];
extern const VARL_DISPATCH_ENTRY varl_krb5kdf_functions[];
extern const VARL_DISPATCH_ENTRY varl_pbkdf1_functions[];

#define VARL_DECLARE_CIPHER(id, names, family, kbits, mode) extern const VARL_DISPATCH_ENTRY varl_##id##_functions[];
VARL_BLOCK_CIPHERS(VARL_DECLARE_CIPHER)
#undef VARL_DECLARE_CIPHER
#define VARL_DECLARE_MORE(id, names) extern const VARL_DISPATCH_ENTRY varl_##id##_functions[];
VARL_DEFAULT_MORE_CIPHERS(VARL_DECLARE_MORE)
VARL_LEGACY_DES_CIPHERS(VARL_DECLARE_MORE)
#undef VARL_DECLARE_MORE
#define VARL_DECLARE_LEGACY_CIPHER(id, names) extern const VARL_DISPATCH_ENTRY varl_##id##_functions[];
VARL_LEGACY_CIPHERS(VARL_DECLARE_LEGACY_CIPHER)
#undef VARL_DECLARE_LEGACY_CIPHER

}  // extern "C"

#endif
