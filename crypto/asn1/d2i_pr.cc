// Private keys from DER: the provider decoders first, then the key type's
// own method (its traditional form, else PKCS#8), with the type stated or
// told from the shape of the encoding.
#include <limits.h>

#include "internal/asn1_codec.h"
#include "internal/pkey_asn1.h"
#include "internal/pkey_der.h"
#include "internal/slots.h"
#include "varnel/engine.h"
#include "varnel/err.h"
#include "varnel/pkcs5.h"
#include "varnel/stack.h"

namespace {

// Builds a private key from DER in two stages. The provider decoders get the first try; when they
// yield no key with a private part, the input pointer is put back so that the legacy path reads
// the same bytes. With a stated type the legacy path asks that type's method, and without one it
// counts the elements of the outer SEQUENCE to choose. On success the key is returned and, if a is
// given, also stored through it.
constexpr int kKeyPair = 0x87;
// The part a decoded key must hold to be accepted; 0x87 asks the decoders for it and more.
constexpr int kPrivateKey = 1;

// Decoder structures for a private key, in the order they are tried.
constexpr const char* kPrivateStructures[] = {"type-specific", "PrivateKeyInfo", nullptr};

// Stores the result through the caller's address.
EVP_PKEY* hand_over(EVP_PKEY** a, EVP_PKEY* key) {
    if (a != nullptr)
        *a = key;
    return key;
}

}  // namespace

extern "C" {

EVP_PKEY* d2i_PrivateKey_via_decoders(int keytype, EVP_PKEY** a, const unsigned char** pp, long length,
                                      VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    if (pp == nullptr || *pp == nullptr || length < 0)
        return nullptr;
    const char* name = nullptr;
    if (keytype != 0 && (name = evp_pkey_type_id_to_name(keytype)) == nullptr)
        return nullptr;
    const unsigned char* const start = *pp;
    EVP_PKEY* local = nullptr;
    // A key the caller supplies is decoded into directly; otherwise local collects the result and
    // *a stays null until success.
    EVP_PKEY** slot = a != nullptr && *a != nullptr ? a : &local;
    bool decoded = false;
    // What the decoders report when none takes the input is not the caller's
    // concern: the key type's own method is tried next.
    ERR_place_mark();
    for (const char* structure : kPrivateStructures) {
        // The context may be given the address of *a, so the caller's pointer is saved and put
        // back before decoding starts.
        EVP_PKEY* const caller = a != nullptr ? *a : nullptr;
        VARL_DECODER_CTX* ctx =
            VARL_DECODER_CTX_new_for_pkey(slot, "DER", structure, name, kKeyPair, libctx, propq);
        if (a != nullptr)
            *a = caller;
        if (ctx == nullptr)
            break;
        // The decoder works on len through its address, so each round starts from the full length
        // again, as *pp does from start.
        auto len = static_cast<size_t>(length);
        decoded = VARL_DECODER_from_data(ctx, pp, &len) != 0;
        VARL_DECODER_CTX_destroy(ctx);
        if (decoded)
            break;
        *pp = start;
    }
    EVP_PKEY* key = *slot;
    // Decoding alone is not enough: a result without the private part is turned down, and the
    // legacy path gets its turn.
    if (decoded && key != nullptr && evp_keymgmt_util_holds(key, kPrivateKey)) {
        ERR_drop_last_mark();
        return hand_over(a, key);
    }
    ERR_unwind_to_mark();
    *pp = start;
    // Only a key made by the decoders is freed; one supplied by the caller stays with the caller.
    if (slot == &local)
        EVP_PKEY_release(local);
    return nullptr;
}

EVP_PKEY* varl_d2i_PrivateKey_legacy(int keytype, EVP_PKEY** a, const unsigned char** pp, long length,
                                     VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    if (pp == nullptr || *pp == nullptr || length < 0)
        return nullptr;
    EVP_PKEY* ret = nullptr;
    if (a != nullptr && *a != nullptr) {
        ret = *a;
        if (ret->engine != nullptr) {
            ENGINE_finish(ret->engine);
            ret->engine = nullptr;
        }
    } else if ((ret = EVP_PKEY_new()) == nullptr) {
        ASN1_RAISE_AS(__func__, ERR_R_EVP_LIB);
        return nullptr;
    }
    // Decides who frees ret on failure: true when the object came in through *a, false when a or
    // *a was null and ret was made here.
    const bool caller_owned = a != nullptr && *a == ret;
    const unsigned char* p = *pp;
    if (!EVP_PKEY_assign_type(ret, keytype)) {
        ASN1_RAISE_AS(__func__, ASN1_R_UNKNOWN_PUBLIC_KEY_TYPE);
        goto err;
    }
    ERR_place_mark();
    if (ret->ameth->old_priv_decode != nullptr &&
        tamzel::call(ret->ameth->old_priv_decode, ret, &p, static_cast<int>(length > INT_MAX ? INT_MAX : length)) > 0) {
        ERR_drop_last_mark();
    } else {
        if (ret->ameth->priv_decode == nullptr && ret->ameth->priv_decode_ex == nullptr) {
            ERR_drop_last_mark();
            ASN1_RAISE_AS(__func__, ERR_R_ASN1_LIB);
            goto err;
        }
        // The traditional attempt was given p to advance, so PKCS#8 parsing starts over from the
        // caller's position.
        p = *pp;
        PKCS8_PRIV_KEY_INFO* p8 = PKCS8_PRIV_KEY_INFO_from_der(nullptr, &p, length);
        if (p8 == nullptr) {
            ERR_drop_last_mark();
            goto err;
        }
        EVP_PKEY* converted = evp_pkcs82pkey_legacy(p8, libctx, propq);
        PKCS8_PRIV_KEY_INFO_destroy(p8);
        if (converted == nullptr) {
            ERR_drop_last_mark();
            goto err;
        }
        // The records of the traditional attempt go; a key of another base
        // type than the one asked for is refused, keeping the first object.
        ERR_unwind_to_mark();
        if (EVP_PKEY_base_type(keytype) != EVP_PKEY_base_type(converted->type)) {
            EVP_PKEY_release(converted);
            goto err;
        }
        // The converted key takes the place of the first object: *a is cleared before that one is
        // released, and hand_over stores the new address. After success *a may therefore differ
        // from the pointer passed in.
        if (caller_owned)
            *a = nullptr;
        EVP_PKEY_release(ret);
        ret = converted;
    }
    *pp = p;
    return hand_over(a, ret);
err:
    if (!caller_owned)
        EVP_PKEY_release(ret);
    return nullptr;
}

EVP_PKEY* d2i_AutoPrivateKey_legacy(EVP_PKEY** a, const unsigned char** pp, long length,
                                    VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    if (pp == nullptr || *pp == nullptr || length < 0)
        return nullptr;
    const unsigned char* p = *pp;
    VARNEL_PTR_STACK* seq = ASN1_SEQUENCE_ANY_from_der(nullptr, &p, length);
    // Six elements mean type 116, four mean 408, three a PKCS#8 wrapper. Any other count,
    // including the -1 of input that does not parse as a SEQUENCE, falls back to 6, which is where
    // the nine elements of a two-prime RSA key lead.
    const int count = seq != nullptr ? VARNEL_sk_count(seq) : -1;
    ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(seq), ASN1_SEQUENCE_ANY_item());
    int keytype = 6;
    if (count == 6) {
        keytype = 116;
    } else if (count == 4) {
        keytype = 408;
    } else if (count == 3) {
        p = *pp;
        PKCS8_PRIV_KEY_INFO* p8 = PKCS8_PRIV_KEY_INFO_from_der(nullptr, &p, length);
        if (p8 == nullptr) {
            ASN1_RAISE_AS(__func__, ASN1_R_UNSUPPORTED_PUBLIC_KEY_TYPE);
            return nullptr;
        }
        // The algorithm inside the PKCS#8 structure states the type, so there is no requested type
        // to compare with here.
        EVP_PKEY* ret = evp_pkcs82pkey_legacy(p8, libctx, propq);
        PKCS8_PRIV_KEY_INFO_destroy(p8);
        if (ret == nullptr)
            return nullptr;
        *pp = p;
        // The old object is released only once the new key exists, so a failure above leaves *a as
        // it was.
        if (a != nullptr) {
            EVP_PKEY_release(*a);
            *a = ret;
        }
        return ret;
    }
    return varl_d2i_PrivateKey_legacy(keytype, a, pp, length, libctx, propq);
}

EVP_PKEY* d2i_PrivateKey_typed_ex(int type, EVP_PKEY** a, const unsigned char** pp, long length,
                                  VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    EVP_PKEY* ret = d2i_PrivateKey_via_decoders(type, a, pp, length, libctx, propq);
    return ret != nullptr ? ret : varl_d2i_PrivateKey_legacy(type, a, pp, length, libctx, propq);
}

EVP_PKEY* d2i_PrivateKey_typed(int type, EVP_PKEY** a, const unsigned char** pp, long length) {
    return d2i_PrivateKey_typed_ex(type, a, pp, length, nullptr, nullptr);
}

EVP_PKEY* d2i_AutoPrivateKey_detect_ex(EVP_PKEY** a, const unsigned char** pp, long length,
                                       VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    EVP_PKEY* ret = d2i_PrivateKey_via_decoders(0, a, pp, length, libctx, propq);
    return ret != nullptr ? ret : d2i_AutoPrivateKey_legacy(a, pp, length, libctx, propq);
}

EVP_PKEY* d2i_AutoPrivateKey_detect(EVP_PKEY** a, const unsigned char** pp, long length) {
    return d2i_AutoPrivateKey_detect_ex(a, pp, length, nullptr, nullptr);
}

}  // extern "C"

TAMZEL_SLOT(d2i_PrivateKey_typed_ex, d2i_PrivateKey_typed_ex);
TAMZEL_SLOT(d2i_PrivateKey_typed, d2i_PrivateKey_typed);
TAMZEL_SLOT(d2i_AutoPrivateKey_detect_ex, d2i_AutoPrivateKey_detect_ex);
TAMZEL_SLOT(d2i_AutoPrivateKey_detect, d2i_AutoPrivateKey_detect);
