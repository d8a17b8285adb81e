// Keys to and from PKCS#8 private key infos (RFC 5208): provider keys
// through the "DER" / "PrivateKeyInfo" decoder and encoder chains, legacy
// keys and whatever the chains cannot do through the key type's private
// decode and encode. Also the key object's attribute list.
#include "internal/call.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "internal/pkey_asn1.h"
#include "internal/pkey_der.h"
#include "internal/slots.h"
#include "internal/x509_attribute.h"
#include "varnel/decoder.h"
#include "varnel/encoder.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/pkcs5.h"

extern "C" {

// Converts between PKCS8_PRIV_KEY_INFO and EVP_PKEY, and reads a key's type name, provider and
// attributes. On the way in, the info is re-encoded to DER for the decoder chain, and
// evp_pkcs82pkey_legacy, which works on the parsed info, is tried when the chain fails. On the way
// out the key decides: one with a key manager goes through the encoder alone, one without goes
// through priv_encode. A non-null keymgmt is what marks a provider key throughout; ameth serves
// the others.
EVP_PKEY* evp_pkcs82pkey_legacy(const PKCS8_PRIV_KEY_INFO* p8, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    const ASN1_OBJECT* alg = nullptr;
    if (p8 == nullptr || !PKCS8_PRIV_KEY_INFO_read(&alg, nullptr, nullptr, nullptr, p8)) return nullptr;
    EVP_PKEY* k = EVP_PKEY_new();
    if (k == nullptr) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    if (!EVP_PKEY_assign_type(k, OBJ_object_to_nid(alg))) {
        char text[80];
        OBJ_object_to_text(text, sizeof text, alg, 0);
        VARL_RAISE_DATA(ERR_LIB_EVP, EVP_R_UNSUPPORTED_PRIVATE_KEY_ALGORITHM, "TYPE=%s", text);
        EVP_PKEY_release(k);
        return nullptr;
    }
    bool ok = false;
    // priv_decode_ex is preferred, as it alone takes libctx and propq. When it fails no error is
    // added here, unlike with priv_decode.
    if (k->ameth->priv_decode_ex != nullptr) {
        ok = tamzel::call(k->ameth->priv_decode_ex, k, p8, libctx, propq) > 0;
    } else if (k->ameth->priv_decode != nullptr) {
        ok = tamzel::call(k->ameth->priv_decode, k, p8) > 0;
        if (!ok) VARL_RAISE(ERR_LIB_EVP, EVP_R_PRIVATE_KEY_DECODE_ERROR);
    } else {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_METHOD_NOT_SUPPORTED);
    }
    // A decode result of 0 or below leaves ok false, and the key allocated above is released
    // rather than handed out half filled.
    if (!ok) {
        EVP_PKEY_release(k);
        return nullptr;
    }
    return k;
}

// A null p8 counts as length 0 and returns null before the decoder or the legacy path is tried.
// The key returned is the caller's to release.
EVP_PKEY* EVP_PKEY_from_PKCS8_ex(const PKCS8_PRIV_KEY_INFO* p8, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    unsigned char* der = nullptr;
    const int len = p8 != nullptr ? PKCS8_PRIV_KEY_INFO_to_der(p8, &der) : 0;
    if (len <= 0 || der == nullptr) return nullptr;
    EVP_PKEY* key = nullptr;
    VARL_DECODER_CTX* ctx = VARL_DECODER_CTX_new_for_pkey(&key, "DER", "PrivateKeyInfo", nullptr, EVP_KEY_PARTS_ALL,
                                                          libctx, propq);
    // The decoder gets p and left to move; der and len keep the start and full length for the wipe
    // below.
    const unsigned char* p = der;
    size_t left = static_cast<size_t>(len);
    if (ctx == nullptr || !VARL_DECODER_from_data(ctx, &p, &left)) {
        // A failed chain may have left something in key, which must go before the legacy result
        // takes its place.
        EVP_PKEY_release(key);
        key = evp_pkcs82pkey_legacy(p8, libctx, propq);
    }
    // The DER holds the private key, so it is wiped as it is freed, whichever path made the key.
    VARL_clear_free(der, static_cast<size_t>(len));
    VARL_DECODER_CTX_destroy(ctx);
    return key;
}

EVP_PKEY* EVP_PKEY_from_PKCS8(const PKCS8_PRIV_KEY_INFO* p8) { return EVP_PKEY_from_PKCS8_ex(p8, nullptr, nullptr); }

// The caller owns the result. A provider key whose encoding fails gives null; priv_encode is not
// tried for it.
PKCS8_PRIV_KEY_INFO* EVP_PKEY2PKCS8(const EVP_PKEY* pkey) {
    if (pkey == nullptr) return nullptr;
    if (pkey->keymgmt != nullptr) {
        VARL_ENCODER_CTX* ctx =
            VARL_ENCODER_CTX_new_for_pkey(pkey, EVP_KEY_PARTS_ALL, "DER", "PrivateKeyInfo", nullptr);
        unsigned char* der = nullptr;
        size_t len = 0;
        PKCS8_PRIV_KEY_INFO* p8 = nullptr;
        if (ctx != nullptr && VARL_ENCODER_to_data(ctx, &der, &len) == 1) {
            const unsigned char* p = der;
            // Parsing advances p, while der must still point at the start of the buffer when it is
            // wiped. If parsing fails, p8 is null and is returned as such.
            p8 = PKCS8_PRIV_KEY_INFO_from_der(nullptr, &p, static_cast<long>(len));
        }
        if (der != nullptr) VARL_clear_free(der, len);
        VARL_ENCODER_CTX_destroy(ctx);
        return p8;
    }
    PKCS8_PRIV_KEY_INFO* p8 = PKCS8_PRIV_KEY_INFO_create();
    if (p8 == nullptr) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    int reason = 0;
    // The order guards the dereferences: ameth before its slot, the slot before the call. Just one
    // reason is recorded below; a priv_encode result of 0, for example, gives
    // EVP_R_PRIVATE_KEY_ENCODE_ERROR.
    if (pkey->ameth == nullptr)
        reason = EVP_R_UNSUPPORTED_PRIVATE_KEY_ALGORITHM;
    else if (pkey->ameth->priv_encode == nullptr)
        reason = EVP_R_METHOD_NOT_SUPPORTED;
    else if (tamzel::call(pkey->ameth->priv_encode, p8, pkey) <= 0)
        reason = EVP_R_PRIVATE_KEY_ENCODE_ERROR;
    if (reason != 0) {
        VARL_RAISE(ERR_LIB_EVP, reason);
        PKCS8_PRIV_KEY_INFO_destroy(p8);
        return nullptr;
    }
    return p8;
}

// The name comes from the key manager if there is one, else from the legacy method's pem_str; a
// key with neither gives null.
const char* EVP_PKEY_type_name_of(const EVP_PKEY* pkey) {
    if (pkey == nullptr) return nullptr;
    if (pkey->keymgmt != nullptr) return EVP_KEYMGMT_name_of(pkey->keymgmt);
    return pkey->ameth != nullptr ? pkey->ameth->pem_str : nullptr;
}

const VARL_PROVIDER* EVP_PKEY_provider_of(const EVP_PKEY* pkey) {
    return pkey != nullptr && pkey->keymgmt != nullptr ? EVP_KEYMGMT_provider_of(pkey->keymgmt) : nullptr;
}

// This and the other attribute functions read key unchecked, so it must not be null.
int EVP_PKEY_attr_count(const EVP_PKEY* key) { return X509at_count(key->attributes); }

int EVP_PKEY_attr_find_by_nid(const EVP_PKEY* key, int nid, int lastpos) {
    return X509at_find_by_NID(key->attributes, nid, lastpos);
}

int EVP_PKEY_attr_find_by_object(const EVP_PKEY* key, const ASN1_OBJECT* obj, int lastpos) {
    return X509at_find_by_OBJ(key->attributes, obj, lastpos);
}

X509_ATTRIBUTE* EVP_PKEY_attr_at(const EVP_PKEY* key, int loc) { return X509at_entry_at(key->attributes, loc); }

X509_ATTRIBUTE* EVP_PKEY_attr_remove_at(EVP_PKEY* key, int loc) { return X509at_remove_at(key->attributes, loc); }

// The adding functions pass the address of the list, so the helper can change the key's own field.
// The pointer it returns serves only to choose between 1 and 0.
int EVP_PKEY_attr_add_copy(EVP_PKEY* key, const X509_ATTRIBUTE* attr) {
    return X509at_add1_attr(&key->attributes, attr) != nullptr ? 1 : 0;
}

int EVP_PKEY_attr_add_by_object(EVP_PKEY* key, const ASN1_OBJECT* obj, int type, const unsigned char* bytes,
                                int len) {
    return X509at_add1_attr_from_OBJ(&key->attributes, obj, type, bytes, len) != nullptr ? 1 : 0;
}

int EVP_PKEY_attr_add_by_nid(EVP_PKEY* key, int nid, int type, const unsigned char* bytes, int len) {
    return X509at_add1_attr_from_NID(&key->attributes, nid, type, bytes, len) != nullptr ? 1 : 0;
}

int EVP_PKEY_attr_add_by_text(EVP_PKEY* key, const char* name, int type, const unsigned char* bytes, int len) {
    return X509at_add1_attr_from_txt(&key->attributes, name, type, bytes, len) != nullptr ? 1 : 0;
}

}  // extern "C"

// The EVP_PKEY functions defined above each have a slot line here; evp_pkcs82pkey_legacy has none.
TAMZEL_SLOT(EVP_PKEY_from_PKCS8_ex, EVP_PKEY_from_PKCS8_ex);
TAMZEL_SLOT(EVP_PKEY_from_PKCS8, EVP_PKEY_from_PKCS8);
TAMZEL_SLOT(EVP_PKEY2PKCS8, EVP_PKEY2PKCS8);
TAMZEL_SLOT(EVP_PKEY_type_name_of, EVP_PKEY_type_name_of);
TAMZEL_SLOT(EVP_PKEY_provider_of, EVP_PKEY_provider_of);
TAMZEL_SLOT(EVP_PKEY_attr_count, EVP_PKEY_attr_count);
TAMZEL_SLOT(EVP_PKEY_attr_find_by_nid, EVP_PKEY_attr_find_by_nid);
TAMZEL_SLOT(EVP_PKEY_attr_find_by_object, EVP_PKEY_attr_find_by_object);
TAMZEL_SLOT(EVP_PKEY_attr_at, EVP_PKEY_attr_at);
TAMZEL_SLOT(EVP_PKEY_attr_remove_at, EVP_PKEY_attr_remove_at);
TAMZEL_SLOT(EVP_PKEY_attr_add_copy, EVP_PKEY_attr_add_copy);
TAMZEL_SLOT(EVP_PKEY_attr_add_by_object, EVP_PKEY_attr_add_by_object);
TAMZEL_SLOT(EVP_PKEY_attr_add_by_nid, EVP_PKEY_attr_add_by_nid);
TAMZEL_SLOT(EVP_PKEY_attr_add_by_text, EVP_PKEY_attr_add_by_text);
