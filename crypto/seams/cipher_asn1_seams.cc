// Cipher parameters to and from algorithm identifiers. Until the ASN.1
// codec brings its ANY values, only a cipher's own parameter writer and
// reader run; everything else is unsupported.
#include "crypto/evp/evp_local.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/slots.h"

namespace {

constexpr int kUnsupportedCipher = 107, kCipherParameterError = 122;

// The result of a writer or reader, as both directions report it.
int settle(int r) {
    if (r == -2) {
        VARL_RAISE(ERR_LIB_EVP, kUnsupportedCipher);
        return -1;
    }
    if (r <= 0) VARL_RAISE(ERR_LIB_EVP, kCipherParameterError);
    return r < -1 ? -1 : r;
}

}  // namespace

extern "C" {

int evp_cipher_param_to_asn1_ex(EVP_CIPHER_CTX* ctx, struct asn1_type_st* type, EVP_AEAD_ASN1_PARAMS*) {
    const EVP_CIPHER* c = ctx->cipher;
    return settle(c->set_asn1_parameters ? tamzel::call(c->set_asn1_parameters, ctx, type) : -2);
}

int evp_cipher_asn1_to_param_ex(EVP_CIPHER_CTX* ctx, struct asn1_type_st* type, EVP_AEAD_ASN1_PARAMS*) {
    const EVP_CIPHER* c = ctx->cipher;
    return settle(c->get_asn1_parameters ? tamzel::call(c->get_asn1_parameters, ctx, type) : -2);
}

int EVP_CIPHER_write_asn1_params(EVP_CIPHER_CTX* ctx, struct asn1_type_st* type) {
    return evp_cipher_param_to_asn1_ex(ctx, type, nullptr);
}

int EVP_CIPHER_read_asn1_params(EVP_CIPHER_CTX* ctx, struct asn1_type_st* type) {
    return evp_cipher_asn1_to_param_ex(ctx, type, nullptr);
}

int EVP_CIPHER_write_asn1_iv(EVP_CIPHER_CTX*, struct asn1_type_st* type) { return type ? -1 : 0; }
int EVP_CIPHER_read_asn1_iv(EVP_CIPHER_CTX*, struct asn1_type_st* type) { return type ? -1 : 0; }

int evp_cipher_read_aead_asn1_params(EVP_CIPHER_CTX*, struct asn1_type_st* type, EVP_AEAD_ASN1_PARAMS* rec) {
    return type && rec ? -1 : 0;
}
int evp_cipher_write_aead_asn1_params(EVP_CIPHER_CTX*, struct asn1_type_st* type, EVP_AEAD_ASN1_PARAMS* rec) {
    return type && rec ? -1 : 0;
}

}  // extern "C"

TAMZEL_SLOT(EVP_CIPHER_write_asn1_params, EVP_CIPHER_write_asn1_params);
TAMZEL_SLOT(EVP_CIPHER_read_asn1_params, EVP_CIPHER_read_asn1_params);
TAMZEL_SLOT(EVP_CIPHER_write_asn1_iv, EVP_CIPHER_write_asn1_iv);
TAMZEL_SLOT(EVP_CIPHER_read_asn1_iv, EVP_CIPHER_read_asn1_iv);
