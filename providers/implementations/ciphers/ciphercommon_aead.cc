// The parameter lists of the AEAD ciphers.
#include "ciphercommon_aead.h"

namespace {

// Builds the two fixed parameter tables that the AEAD ciphers hand out and writes octet values,
// with a stricter size check for IVs. The macros fill in type and size, and P_END closes each
// table.
#define P_UINT(k) {k, VARL_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0}
#define P_OCT(k) {k, VARL_PARAM_OCTET_STRING, nullptr, 0, 0}
#define P_END {nullptr, 0, nullptr, 0, 0}

const VARL_PARAM kAeadReadable[] = {
    P_UINT("keylen"), P_UINT("ivlen"),     P_UINT("taglen"), P_OCT("iv"), P_OCT("updated-iv"),
    P_OCT("tag"),     P_UINT("tlsaadpad"), P_OCT("tlsivgen"), P_END,
};
const VARL_PARAM kAeadWritable[] = {
    P_UINT("ivlen"), P_OCT("tag"), P_OCT("tlsaad"), P_OCT("tlsivfixed"), P_OCT("tlsivinv"), P_END,
};

}  // namespace

namespace tamzel::prov {

// An octet pointer receives the address v itself, so v must outlive the caller's use of it.
int write_octets_or_ref(VARL_PARAM* p, const unsigned char* v, size_t len) {
    if (p->data_type == VARL_PARAM_OCTET_PTR) return VARL_PARAM_write_octet_ref(p, v, len);
    return VARL_PARAM_write_octets(p, v, len);
}

int write_iv_param(VARL_PARAM* p, const unsigned char* iv, size_t len, const char* fn) {
    // Only a string with a buffer is measured here: 7 bytes of room for a 12-byte IV gives the IV
    // length reason, not the general one below.
    if (p->data_type != VARL_PARAM_OCTET_PTR && p->data && p->data_size < len) {
        VARL_RAISE_AS(fn, ERR_LIB_PROV, PROV_R_INVALID_IV_LENGTH);
        return 0;
    }
    if (!write_octets_or_ref(p, iv, len)) {
        VARL_RAISE_AS(fn, ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    return 1;
}

}  // namespace tamzel::prov

extern "C" {

const VARL_PARAM* varl_cipher_aead_readable_ctx_list(void*, void*) { return kAeadReadable; }
const VARL_PARAM* varl_cipher_aead_writable_ctx_list(void*, void*) { return kAeadWritable; }

}  // extern "C"
