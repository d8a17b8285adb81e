// Cipher parameters to and from the parameters of algorithm identifiers: a
// cipher's own writer and reader; else the provider's "alg_id_param" DER;
// else by mode: the GCM {nonce, tag length} pair, NULL for the CMS triple-DES
// key wrap, nothing for the other wrap modes, the IV as an OCTET STRING for
// the rest. CCM, XTS and OCB ciphers carry no parameters here.
#include "internal/call.h"
#include "internal/err.h"
#include "internal/evp_builtin_cipher.h"
#include "internal/evp_impl.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/asn1.h"
#include "varnel/evp.h"
#include "varnel/params.h"

namespace {

using namespace tamzel::evp::builtin;

// The cipher's parameters come from its provider ("alg_id_param").
constexpr unsigned long kAlgIdParam = 0x1000000;
constexpr int kUnsupported = -2;

// The result of a writer or reader, as both directions report it.
int settle(const char* fn, int r) {
    if (r == kUnsupported) {
        VARL_RAISE_AS(fn, ERR_LIB_EVP, EVP_R_UNSUPPORTED_CIPHER);
        return -1;
    }
    if (r <= 0) VARL_RAISE_AS(fn, ERR_LIB_EVP, EVP_R_CIPHER_PARAMETER_ERROR);
    return r < -1 ? -1 : r;
}

bool no_params_mode(unsigned long mode) { return mode == kCcm || mode == kXts || mode == kOcb; }

// The provider's DER of the parameters, decoded into type: 1, else -1.
int provider_params_to_type(EVP_CIPHER_CTX* ctx, ASN1_TYPE* type) {
    VARL_PARAM p[] = {VARL_PARAM_make_octet_string("alg_id_param", nullptr, 0), VARL_PARAM_make_terminator()};
    if (!EVP_CIPHER_CTX_read_params(ctx, p) || p[0].return_size == VARL_PARAM_UNMODIFIED || p[0].return_size == 0) return -1;
    const size_t n = p[0].return_size;
    auto* der = static_cast<unsigned char*>(VARL_malloc(n));
    if (der == nullptr) return -1;
    p[0].data = der;
    p[0].data_size = n;
    p[0].return_size = VARL_PARAM_UNMODIFIED;
    int r = -1;
    if (EVP_CIPHER_CTX_read_params(ctx, p) && p[0].return_size != VARL_PARAM_UNMODIFIED) {
        // Decoded apart, then moved into the caller's value.
        const unsigned char* q = der;
        ASN1_TYPE* got = ASN1_TYPE_from_der(nullptr, &q, static_cast<long>(p[0].return_size));
        if (got != nullptr) {
            if (got->type == V_ASN1_BOOLEAN)
                ASN1_TYPE_assign(type, V_ASN1_BOOLEAN, got->value.boolean ? got : nullptr);
            else
                ASN1_TYPE_assign(type, got->type, got->value.ptr);
            got->type = V_ASN1_NULL;
            got->value.ptr = nullptr;
            ASN1_TYPE_destroy(got);
            r = 1;
        }
    }
    VARL_free(der);
    return r;
}

// The type's DER handed to the provider: 1, else -1.
int type_to_provider_params(EVP_CIPHER_CTX* ctx, const ASN1_TYPE* type) {
    unsigned char* der = nullptr;
    const int n = ASN1_TYPE_to_der(type, &der);
    if (n < 0) return -1;
    VARL_PARAM p[] = {VARL_PARAM_make_octet_string("alg_id_param", der, static_cast<size_t>(n)),
                      VARL_PARAM_make_terminator()};
    const int ok = EVP_CIPHER_CTX_apply_params(ctx, p);
    VARL_free(der);
    return ok != 0 ? 1 : -1;
}

}  // namespace

extern "C" {

int evp_cipher_param_to_asn1_ex(EVP_CIPHER_CTX* ctx, struct asn1_type_st* type, EVP_AEAD_ASN1_PARAMS* rec) {
    static constexpr const char* kFunc = "evp_cipher_param_to_asn1_ex";
    const EVP_CIPHER* c = ctx->cipher;
    int r;
    if (c->set_asn1_parameters != nullptr) {
        r = tamzel::call(c->set_asn1_parameters, ctx, type);
    } else if ((c->flags & kAlgIdParam) != 0) {
        r = c->prov == nullptr ? kUnsupported : provider_params_to_type(ctx, type);
    } else {
        const unsigned long mode = EVP_CIPHER_mode_of(c);
        if (mode == kGcm)
            r = evp_cipher_write_aead_asn1_params(ctx, type, rec);
        else if (no_params_mode(mode))
            r = kUnsupported;
        else if (mode == kWrap) {
            if (EVP_CIPHER_matches_name(c, "id-smime-alg-CMS3DESwrap")) ASN1_TYPE_assign(type, V_ASN1_NULL, nullptr);
            r = 1;
        } else
            r = EVP_CIPHER_write_asn1_iv(ctx, type);
    }
    return settle(kFunc, r);
}

int evp_cipher_asn1_to_param_ex(EVP_CIPHER_CTX* ctx, struct asn1_type_st* type, EVP_AEAD_ASN1_PARAMS* rec) {
    static constexpr const char* kFunc = "evp_cipher_asn1_to_param_ex";
    const EVP_CIPHER* c = ctx->cipher;
    int r;
    if (c->get_asn1_parameters != nullptr) {
        r = tamzel::call(c->get_asn1_parameters, ctx, type);
    } else if ((c->flags & kAlgIdParam) != 0) {
        r = c->prov == nullptr ? kUnsupported : type_to_provider_params(ctx, type);
    } else {
        const unsigned long mode = EVP_CIPHER_mode_of(c);
        if (no_params_mode(mode))
            r = kUnsupported;
        else if (mode == kWrap)
            r = 1;
        else if (mode == kGcm)
            r = evp_cipher_read_aead_asn1_params(ctx, type, rec);
        else
            r = EVP_CIPHER_read_asn1_iv(ctx, type);
    }
    return settle(kFunc, r);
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

// GCM parameters: the nonce and the tag length (RFC 5084).
int evp_cipher_read_aead_asn1_params(EVP_CIPHER_CTX*, struct asn1_type_st* type, EVP_AEAD_ASN1_PARAMS* rec) {
    if (type == nullptr || rec == nullptr) return 0;
    long tag_len = 0;
    const int n = varl_asn1_type_get_octetstring_int(type, &tag_len, rec->iv, static_cast<int>(sizeof rec->iv));
    // A nonce longer than the record holds was cut short: refused.
    if (n <= 0 || n > static_cast<int>(sizeof rec->iv)) return -1;
    rec->iv_len = n;
    rec->tag_len = tag_len >= 0 && tag_len <= 16 ? static_cast<int>(tag_len) : -1;
    return n;
}

int evp_cipher_write_aead_asn1_params(EVP_CIPHER_CTX*, struct asn1_type_st* type, EVP_AEAD_ASN1_PARAMS* rec) {
    if (type == nullptr || rec == nullptr) return 0;
    return varl_asn1_type_put_octetstring_int(type, rec->tag_len, rec->iv, rec->iv_len);
}

}  // extern "C"

TAMZEL_SLOT(EVP_CIPHER_write_asn1_params, EVP_CIPHER_write_asn1_params);
TAMZEL_SLOT(EVP_CIPHER_read_asn1_params, EVP_CIPHER_read_asn1_params);
TAMZEL_SLOT(EVP_CIPHER_write_asn1_iv, EVP_CIPHER_write_asn1_iv);
TAMZEL_SLOT(EVP_CIPHER_read_asn1_iv, EVP_CIPHER_read_asn1_iv);
