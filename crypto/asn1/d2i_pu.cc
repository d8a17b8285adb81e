// Public keys of legacy RSA, DSA and EC keys from DER.
#include "internal/asn1_codec.h"
#include "internal/pkey_asn1.h"
#include "internal/pkey_der.h"
#include "internal/slots.h"
#include "varnel/dsa.h"
#include "varnel/rsa_asn1.h"

extern "C" {

// Reads a bare RSA, DSA or EC public key into a legacy key object, either the caller's or a new
// one. Types 6, 116 and 408 select the decoder. EC input is just the point, so the group must come
// from a key already held in *a; a provider-held EC key is first copied to legacy form to supply
// it. Failures after the object is obtained meet at done, where a key made here is freed but the
// caller's is kept.
EVP_PKEY* d2i_PublicKey(int type, EVP_PKEY** a, const unsigned char** pp, long length) {
    EVP_PKEY* ret = a != nullptr ? *a : nullptr;
    EVP_PKEY* copy = nullptr;
    if (ret == nullptr && (ret = EVP_PKEY_new()) == nullptr) {
        ASN1_RAISE_AS(__func__, ERR_R_EVP_LIB);
        return nullptr;
    }
    const bool caller_owned = a != nullptr && *a == ret;
    bool ok = false;
    // The group of a provider-held EC key comes with a legacy copy.
    if (ret->keymgmt != nullptr && EVP_PKEY_base_type(ret->type) == 408 && !evp_pkey_copy_downgraded(&copy, ret))
        goto done;
    if ((type != ret->type || copy != nullptr) && !EVP_PKEY_assign_type(ret, type)) {
        ASN1_RAISE_AS(__func__, ERR_R_EVP_LIB);
        goto done;
    }
    switch (EVP_PKEY_base_type(type)) {
    case 116: {
        auto* dsa = static_cast<DSA*>(ret->pkey);
        ok = DSA_public_key_decode_der(&dsa, pp, length) != nullptr;
        if (ok)
            ret->pkey = dsa;
        break;
    }
    case 408: {
        if (copy != nullptr) {
            // Ownership of the EC key moves to ret; clearing the copy's pointer keeps the release
            // at done from freeing it too.
            ret->pkey = copy->pkey;
            copy->pkey = nullptr;
        }
        auto* ec = static_cast<EC_KEY*>(ret->pkey);
        ok = ec != nullptr && o2i_ECPublicKey(&ec, pp, length) != nullptr;
        break;
    }
    case 6: {
        // Decoding goes into a separate object, so a bad encoding leaves ret->pkey as it was.
        RSA* rsa = RSAPublicKey_from_der(nullptr, pp, length);
        ok = rsa != nullptr;
        if (ok && ret->pkey != nullptr)
            EVP_PKEY_assign_type(ret, type);  // frees the key held before
        if (ok)
            ret->pkey = rsa;
        break;
    }
    default:
        ASN1_RAISE_AS(__func__, ASN1_R_UNKNOWN_PUBLIC_KEY_TYPE);
        goto done;
    }
    if (!ok)
        ASN1_RAISE_AS(__func__, ERR_R_ASN1_LIB);
done:
    EVP_PKEY_release(copy);
    if (!ok) {
        if (!caller_owned)
            EVP_PKEY_release(ret);
        return nullptr;
    }
    if (a != nullptr)
        *a = ret;
    return ret;
}

}  // extern "C"

TAMZEL_SLOT(d2i_PublicKey, d2i_PublicKey);
