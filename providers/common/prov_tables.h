// Dispatch tables of the provider implementations, named for the rows of the
// built-in providers' algorithm tables.
#ifndef TAMZEL_PROVIDERS_PROV_TABLES_H
#define TAMZEL_PROVIDERS_PROV_TABLES_H

#include "providers/implementations/ciphers/cipher_block_list.h"
#include "varnel/core_dispatch.h"

extern "C" {

extern const VARL_DISPATCH_ENTRY varl_sha1_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha224_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha256_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha384_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha512_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha512_224_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha512_256_functions[];

#define VARL_DECLARE_CIPHER(id, names, family, kbits, mode) extern const VARL_DISPATCH_ENTRY varl_##id##_functions[];
VARL_BLOCK_CIPHERS(VARL_DECLARE_CIPHER)
#undef VARL_DECLARE_CIPHER

}  // extern "C"

#endif
