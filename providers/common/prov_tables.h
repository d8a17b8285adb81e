// Dispatch tables of the provider implementations, named for the rows of the
// built-in providers' algorithm tables.
#ifndef TAMZEL_PROVIDERS_PROV_TABLES_H
#define TAMZEL_PROVIDERS_PROV_TABLES_H

#include "varnel/core_dispatch.h"

extern "C" {

extern const VARL_DISPATCH_ENTRY varl_sha1_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha224_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha256_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha384_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha512_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha512_224_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha512_256_functions[];

}  // extern "C"

#endif
