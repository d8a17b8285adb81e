// Keys to DER: provider-held keys through the encoder chain, legacy keys
// through their key type's method or their public form.
#include <limits.h>

#include "internal/asn1_codec.h"
#include "internal/pkey_asn1.h"
#include "internal/pkey_der.h"
#include "internal/slots.h"
#include "varnel/dsa.h"
#include "varnel/pkcs5.h"
#include "varnel/rsa_asn1.h"

namespace {

constexpr varl_key_route kPrivateRoutes[] = {{"DER", "type-specific"}, {"DER", "PrivateKeyInfo"}, {nullptr, nullptr}};
// The EC and SM2 public forms are the point octets, which only the blob
// encoders write (output "blob", no structure): a "DER" output could never
// reach them.
constexpr varl_key_route kPublicRoutes[] = {{"DER", "type-specific"}, {"blob", nullptr}, {nullptr, nullptr}};

// One encode along one route: the length, or -1.
int encode_once(VARL_ENCODER_CTX* ctx, unsigned char** pp) {
    size_t len = 0;
    if (pp == nullptr || *pp == nullptr)
        return VARL_ENCODER_to_data(ctx, pp, &len) && len <= INT_MAX ? static_cast<int>(len) : -1;
    // Into the caller's buffer: the room declared is the length the encoder
    // reports, so it can never write beyond what the caller was told.
    if (!VARL_ENCODER_to_data(ctx, nullptr, &len) || len > INT_MAX)
        return -1;
    size_t room = len;
    unsigned char* p = *pp;
    if (!VARL_ENCODER_to_data(ctx, &p, &room))
        return -1;
    *pp = p;
    return static_cast<int>(len - room);
}

}  // namespace

extern "C" {

int i2d_provided(const EVP_PKEY* a, int selection, const varl_key_route* routes, unsigned char** pp) {
    for (const varl_key_route* r = routes; r->output_type != nullptr; r++) {
        VARL_ENCODER_CTX* ctx = VARL_ENCODER_CTX_new_for_pkey(a, selection, r->output_type, r->output_struct, nullptr);
        if (ctx == nullptr)
            return -1;
        const int n = encode_once(ctx, pp);
        VARL_ENCODER_CTX_destroy(ctx);
        if (n >= 0)
            return n;
    }
    ASN1_RAISE_AS(__func__, ASN1_R_UNSUPPORTED_TYPE);
    return -1;
}

int i2d_PrivateKey(const EVP_PKEY* a, unsigned char** pp) {
    if (a == nullptr) {
        ASN1_RAISE_AS(__func__, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    if (a->keymgmt != nullptr)
        return i2d_provided(a, 0x87, kPrivateRoutes, pp);
    if (a->ameth != nullptr && a->ameth->old_priv_encode != nullptr)
        return tamzel::call(a->ameth->old_priv_encode, a, pp);
    if (a->ameth != nullptr && a->ameth->priv_encode != nullptr) {
        PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(a);
        if (p8 == nullptr)
            return 0;
        const int n = PKCS8_PRIV_KEY_INFO_to_der(p8, pp);
        PKCS8_PRIV_KEY_INFO_destroy(p8);
        return n;
    }
    ASN1_RAISE_AS(__func__, ASN1_R_UNSUPPORTED_PUBLIC_KEY_TYPE);
    return -1;
}

int i2d_PublicKey(const EVP_PKEY* a, unsigned char** pp) {
    if (a == nullptr) {
        ASN1_RAISE_AS(__func__, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    if (a->keymgmt != nullptr)
        return i2d_provided(a, 0x86, kPublicRoutes, pp);
    switch (EVP_PKEY_base_type(a->type)) {
    case 6:
        return RSAPublicKey_to_der(static_cast<const RSA*>(a->pkey), pp);
    case 116:
        return DSA_public_key_encode_der(static_cast<const DSA*>(a->pkey), pp);
    case 408:
        return i2o_ECPublicKey(static_cast<const EC_KEY*>(a->pkey), pp);
    default:
        ASN1_RAISE_AS(__func__, ASN1_R_UNSUPPORTED_PUBLIC_KEY_TYPE);
        return -1;
    }
}

}  // extern "C"

TAMZEL_SLOT(i2d_PrivateKey, i2d_PrivateKey);
TAMZEL_SLOT(i2d_PublicKey, i2d_PublicKey);
