// What the AEAD ciphers share: their parameter lists, reasons and the
// TLS record constants.
#ifndef TAMZEL_PROVIDERS_CIPHERCOMMON_AEAD_H
#define TAMZEL_PROVIDERS_CIPHERCOMMON_AEAD_H

#include <stddef.h>

#include "internal/err.h"
#include "internal/prov.h"
#include "internal/prov_ciphercommon.h"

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

// Writes the IV of len bytes to an "iv" or "updated-iv" parameter: 0, with
// the reason raised as fn, when the room is too small or the write fails.
int write_iv_param(VARL_PARAM* p, const unsigned char* iv, size_t len, const char* fn);

// The streaming and one-call operations over a mode's step, which takes
// data (in given) or ends the message (in NULL); fn names the caller in
// raised errors.
template <auto Step, class State>
int aead_stream_update(State* st, unsigned char* out, size_t* outl, size_t outsize, const unsigned char* in,
                       size_t inl, const char* fn) {
    if (outsize < inl) {
        VARL_RAISE_AS(fn, ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    if (!Step(st, out, outl, in, inl)) {
        VARL_RAISE_AS(fn, ERR_LIB_PROV, PROV_R_CIPHER_OPERATION_FAILED);
        return 0;
    }
    return 1;
}

template <auto Step, class State>
int aead_stream_final(State* st, unsigned char* out, size_t* outl) {
    if (!varl_prov_available()) return 0;
    size_t n = 0;
    if (!Step(st, out, &n, nullptr, 0)) return 0;
    *outl = 0;
    return 1;
}

template <auto Step, class State>
int aead_cipher(State* st, unsigned char* out, size_t* outl, size_t outsize, const unsigned char* in, size_t inl,
                const char* fn) {
    if (!varl_prov_available()) return 0;
    if (outsize < inl) {
        VARL_RAISE_AS(fn, ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    size_t n = 0;
    if (!Step(st, out, &n, in, inl)) return 0;
    *outl = inl;
    return 1;
}

}  // namespace tamzel::prov

extern "C" {
const VARL_PARAM* varl_cipher_aead_readable_ctx_list(void* ctx, void* provctx);
const VARL_PARAM* varl_cipher_aead_writable_ctx_list(void* ctx, void* provctx);
}

#endif
