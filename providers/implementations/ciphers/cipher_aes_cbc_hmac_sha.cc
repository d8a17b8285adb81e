// The stitched AES-CBC-HMAC-SHA1/SHA256 ciphers: no implementation runs on
// this machine, so both availability tests fail and the rows' dispatch
// tables hold only their end entry.
#include "internal/prov_cipher_default_list.h"

extern "C" {

int varl_cipher_capable_aes_cbc_hmac_sha1(void) { return 0; }
int varl_cipher_capable_aes_cbc_hmac_sha256(void) { return 0; }

#define VARL_ROW_BLOCK(id, names, extra)
#define VARL_ROW_OWN(id, names, extra)
#define VARL_ROW_TESTED(id, names, extra) const VARL_DISPATCH_ENTRY varl_##id##_functions[] = {{0, nullptr}};
#define VARL_ROW(kind, id, names, extra) VARL_ROW_##kind(id, names, extra)
VARL_DEFAULT_CIPHERS(VARL_ROW)

}  // extern "C"
