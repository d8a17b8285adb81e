// What the AEAD ciphers share: their parameter lists, reasons and the
// TLS record constants.
#ifndef TAMZEL_PROVIDERS_CIPHERCOMMON_AEAD_H
#define TAMZEL_PROVIDERS_CIPHERCOMMON_AEAD_H

#include <stddef.h>

#include "ciphercommon.h"

#define PROV_R_INVALID_AAD 108
#define PROV_R_INVALID_TAG 110
#define PROV_R_INVALID_DATA 115
#define PROV_R_INVALID_TAG_LENGTH 118
#define PROV_R_TAG_NOT_SET 119
#define PROV_R_TAG_NOT_NEEDED 120
#define PROV_R_TOO_MANY_RECORDS 126

namespace tamzel::prov {

// The TLS 1.2 AEAD record: 13 bytes of AAD (sequence number, type, version,
// length), an 8-byte explicit nonce and the tag.
inline constexpr size_t kTlsAadLen = 13;
inline constexpr size_t kTlsExplicitIvLen = 8;
inline constexpr size_t kTlsFixedIvLen = 4;
inline constexpr size_t kUnsetLen = 0xFFFFFFFFu;

// A record's length field (the last two AAD bytes), read and written back.
inline size_t tls_aad_record_len(const unsigned char* aad) {
    return static_cast<size_t>(aad[kTlsAadLen - 2]) << 8 | aad[kTlsAadLen - 1];
}
inline void tls_aad_set_record_len(unsigned char* aad, size_t len) {
    aad[kTlsAadLen - 2] = static_cast<unsigned char>(len >> 8);
    aad[kTlsAadLen - 1] = static_cast<unsigned char>(len);
}

// Writes an octet string or points an octet pointer at v.
int write_octets_or_ref(VARL_PARAM* p, const unsigned char* v, size_t len);

}  // namespace tamzel::prov

extern "C" {
const VARL_PARAM* varl_cipher_aead_readable_ctx_list(void* ctx, void* provctx);
const VARL_PARAM* varl_cipher_aead_writable_ctx_list(void* ctx, void* provctx);
}

#endif
