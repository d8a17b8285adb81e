// Domain parameters of a key to and from DER, and over BIOs.
#include "internal/asn1_codec.h"
#include "internal/pkey_asn1.h"
#include "internal/pkey_der.h"
#include "internal/slots.h"
#include "varnel/bio.h"
#include "varnel/buffer.h"

namespace {

// Moves the domain parameters of a key between an EVP_PKEY and DER through the key type's own
// param_decode and param_encode methods, or through the provider encoders when the key to write
// has a keymgmt. The BIO reader collects an encoding into memory and runs the same decoder as the
// in-memory call. The BIO writer hands over a callback that receives an untyped key pointer, and
// encode_params gives the type back.
int encode_params(const void* key, unsigned char** pp) { return i2d_KeyParams(static_cast<const EVP_PKEY*>(key), pp); }

}  // namespace

extern "C" {

EVP_PKEY* d2i_KeyParams(int type, EVP_PKEY** a, const unsigned char** pp, long length) {
    EVP_PKEY* ret = a != nullptr && *a != nullptr ? *a : EVP_PKEY_new();
    if (ret == nullptr)
        return nullptr;
    if (type != ret->type && !EVP_PKEY_assign_type(ret, type))
        goto err;
    if (ret->ameth == nullptr || ret->ameth->param_decode == nullptr) {
        ASN1_RAISE_AS(__func__, ASN1_R_UNSUPPORTED_TYPE);
        goto err;
    }
    if (!tamzel::call(ret->ameth->param_decode, ret, pp, static_cast<int>(length)))
        goto err;
    if (a != nullptr)
        *a = ret;
    return ret;
err:
    // A failed decode frees only a key made here; the caller's object survives, though its type
    // may already have been reassigned.
    if (a == nullptr || *a != ret)
        EVP_PKEY_release(ret);
    return nullptr;
}

int i2d_KeyParams(const EVP_PKEY* a, unsigned char** pp) {
    static constexpr varl_key_route kRoutes[] = {{"DER", "type-specific"}, {nullptr, nullptr}};
    if (a != nullptr && a->keymgmt != nullptr)
        return i2d_provided(a, 0x84, kRoutes, pp);
    if (a == nullptr || a->ameth == nullptr || a->ameth->param_encode == nullptr) {
        ASN1_RAISE_AS(__func__, ASN1_R_UNSUPPORTED_TYPE);
        return -1;
    }
    return tamzel::call(a->ameth->param_encode, a, pp);
}

EVP_PKEY* d2i_KeyParams_from_bio(int type, EVP_PKEY** a, BIO* in) {
    BUF_MEM* b = nullptr;
    int len = asn1_d2i_read_bio(in, &b);
    if (len < 0)
        return nullptr;
    // The decoder gets a copy of the data pointer to advance, so b still holds the start of its
    // buffer when it is destroyed.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(b->data);
    EVP_PKEY* ret = d2i_KeyParams(type, a, &p, len);
    BUF_MEM_destroy(b);
    return ret;
}

int i2d_KeyParams_to_bio(BIO* bp, const EVP_PKEY* pkey) { return ASN1_i2d_bio(&encode_params, bp, pkey); }

}  // extern "C"

TAMZEL_SLOT(d2i_KeyParams, d2i_KeyParams);
TAMZEL_SLOT(i2d_KeyParams, i2d_KeyParams);
TAMZEL_SLOT(d2i_KeyParams_from_bio, d2i_KeyParams_from_bio);
TAMZEL_SLOT(i2d_KeyParams_to_bio, i2d_KeyParams_to_bio);
