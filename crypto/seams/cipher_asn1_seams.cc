// Cipher parameters to and from algorithm identifiers: a cipher's own
// writer and reader, else the IV as an OCTET STRING for the plain modes;
// everything else is unsupported.
#include "crypto/evp/evp_local.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/slots.h"
#include "varnel/asn1.h"
#include "varnel/evp.h"

namespace {

// The result of a writer or reader, as both directions report it.
int settle(int r) {
    if (r == -2) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_UNSUPPORTED_CIPHER);
        return -1;
    }
    if (r <= 0) VARL_RAISE(ERR_LIB_EVP, EVP_R_CIPHER_PARAMETER_ERROR);
    return r < -1 ? -1 : r;
}

// The plain block and stream modes carry their IV as an OCTET STRING; the
// AEAD, XTS and wrap modes have parameters of their own.
bool iv_mode(const EVP_CIPHER* c) {
    unsigned long mode = EVP_CIPHER_mode_of(c);
    return mode >= 1 && mode <= 5;
}

}  // namespace

extern "C" {

int evp_cipher_param_to_asn1_ex(EVP_CIPHER_CTX* ctx, struct asn1_type_st* type, EVP_AEAD_ASN1_PARAMS*) {
    const EVP_CIPHER* c = ctx->cipher;
    if (c->set_asn1_parameters) return settle(tamzel::call(c->set_asn1_parameters, ctx, type));
    return settle(iv_mode(c) ? EVP_CIPHER_write_asn1_iv(ctx, type) : -2);
}

int evp_cipher_asn1_to_param_ex(EVP_CIPHER_CTX* ctx, struct asn1_type_st* type, EVP_AEAD_ASN1_PARAMS*) {
    const EVP_CIPHER* c = ctx->cipher;
    if (c->get_asn1_parameters) return settle(tamzel::call(c->get_asn1_parameters, ctx, type));
    return settle(iv_mode(c) ? EVP_CIPHER_read_asn1_iv(ctx, type) : -2);
}

int EVP_CIPHER_write_asn1_params(EVP_CIPHER_CTX* ctx, struct asn1_type_st* type) {
    return evp_cipher_param_to_asn1_ex(ctx, type, nullptr);
}

int EVP_CIPHER_read_asn1_params(EVP_CIPHER_CTX* ctx, struct asn1_type_st* type) {
    return evp_cipher_asn1_to_param_ex(ctx, type, nullptr);
}

int EVP_CIPHER_write_asn1_iv(EVP_CIPHER_CTX* ctx, struct asn1_type_st* type) {
    if (!type) return 0;
    int n = EVP_CIPHER_CTX_iv_length_of(ctx);
    if (n < 0 || n > 16) return -1;
    return ASN1_TYPE_put_octetstring(type, EVP_CIPHER_CTX_initial_iv_of(ctx), n);
}

int EVP_CIPHER_read_asn1_iv(EVP_CIPHER_CTX* ctx, struct asn1_type_st* type) {
    if (!type) return 0;
    int n = EVP_CIPHER_CTX_iv_length_of(ctx);
    if (n < 0 || n > 16) return -1;
    unsigned char iv[16];
    if (ASN1_TYPE_get_octetstring(type, iv, n) != n) return -1;
    if (!EVP_CipherInitEngine(ctx, nullptr, nullptr, nullptr, iv, -1)) return -1;
    return n;
}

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
