// Safes: a bag list packed as PKCS#7 data or encrypted data and read back,
// and the list of safes stored in and read from a container.
#include "crypto/pkcs12/pkcs12_local.h"
#include "internal/mem.h"
#include "varnel/err.h"

namespace {

using tamzel::pkcs12::nid_of;

// d is a union, so the data member may be read only when the content type says data; other types
// give null.
ASN1_OCTET_STRING* data_of(PKCS7* p7) { return nid_of(p7) == NID_pkcs7_data ? p7->d.data : nullptr; }

}  // namespace

namespace tamzel::pkcs12 {

// Frees the bags as well as the list, so no bag may still be in use elsewhere.
void release_bags(VARNEL_PTR_STACK* bags) {
    VARNEL_sk_release_all(bags, [](void* b) { PKCS12_SAFEBAG_destroy(static_cast<PKCS12_SAFEBAG*>(b)); });
}

void release_safes(VARNEL_PTR_STACK* safes) {
    VARNEL_sk_release_all(safes, [](void* p) { PKCS7_destroy(static_cast<PKCS7*>(p)); });
}

// Takes ownership of alg on every path: it is destroyed directly until it is stored in the
// message, and with the message after that. The bags stay with the caller, who frees them.
PKCS7* pack_encrypted(X509_ALGOR* alg, const char* pass, int passlen, VARNEL_PTR_STACK* bags,
                      VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    PKCS7* p7 = PKCS7_new_ex(libctx, propq);
    if (p7 == nullptr) {
        X509_ALGOR_destroy(alg);
        PKCS12_FAIL(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    if (!PKCS7_set_type(p7, NID_pkcs7_encrypted)) {
        X509_ALGOR_destroy(alg);
        PKCS7_destroy(p7);
        PKCS12_FAIL(PKCS12_R_ERROR_SETTING_ENCRYPTED_DATA_TYPE);
        return nullptr;
    }
    PKCS7_ENC_CONTENT* ec = p7->d.encrypted->enc_data;
    // The new message already has an algorithm record, which is freed before alg takes its place.
    X509_ALGOR_destroy(ec->algorithm);
    ec->algorithm = alg;
    // alg is used for the encryption and is also the identifier stored beside the result, so a
    // reader finds the same salt and iteration count that produced it.
    ASN1_OCTET_STRING* enc =
        PKCS12_item_i2d_encrypt_ex(alg, PKCS12_SAFEBAGS_item(), pass, passlen, bags, 1, libctx, propq);
    if (enc == nullptr) {
        PKCS7_destroy(p7);
        PKCS12_FAIL(PKCS12_R_ENCRYPT_ERROR);
        return nullptr;
    }
    ASN1_STRING_destroy(ec->enc_data);
    ec->enc_data = enc;
    return p7;
}

}  // namespace tamzel::pkcs12

extern "C" {

// The bags are only encoded; the list stays with the caller.
PKCS7* PKCS12_pack_p7data(VARNEL_PTR_STACK* sk) {
    PKCS7* p7 = PKCS7_create();
    if (p7 == nullptr || !PKCS7_set_type(p7, NID_pkcs7_data)) {
        PKCS7_destroy(p7);
        PKCS12_FAIL(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // Packing writes into the content string that setting the type has prepared, so there is no
    // separate result to attach or free.
    if (ASN1_item_pack(sk, PKCS12_SAFEBAGS_item(), &p7->d.data) == nullptr) {
        PKCS7_destroy(p7);
        PKCS12_FAIL(PKCS12_R_CANT_PACK_STRUCTURE);
        return nullptr;
    }
    return p7;
}

VARNEL_PTR_STACK* PKCS12_unpack_p7data(PKCS7* p7) {
    if (nid_of(p7) != NID_pkcs7_data) {
        PKCS12_FAIL(PKCS12_R_CONTENT_TYPE_NOT_DATA);
        return nullptr;
    }
    // A data message may lack its content. That gives null without an error of its own, unlike a
    // wrong type.
    if (p7->d.data == nullptr)
        return nullptr;
    return static_cast<VARNEL_PTR_STACK*>(ASN1_item_unpack(p7->d.data, PKCS12_SAFEBAGS_item()));
}

// The one id selects between two kinds of scheme. If cipher_of_nid finds a cipher for it, the
// result is PBES2 with that cipher; otherwise the id is passed on as a password-based scheme
// itself.
PKCS7* PKCS12_pack_p7encdata_ex(int pbe_nid, const char* pass, int passlen, unsigned char* salt, int saltlen,
                                int iter, VARNEL_PTR_STACK* bags, VARL_LIBRARY_CONTEXT* ctx, const char* propq) {
    EVP_CIPHER* fetched = nullptr;
    const EVP_CIPHER* cipher = tamzel::pkcs12::cipher_of_nid(pbe_nid, ctx, propq, &fetched);
    // The -1 names no PRF and so leaves that choice to the callee, and the null IV asks for a new
    // one.
    X509_ALGOR* alg = cipher != nullptr ? PKCS5_pbe2_set_iv_ex(cipher, iter, salt, saltlen, nullptr, -1, ctx)
                                        : PKCS5_pbe_set_ex(pbe_nid, iter, salt, saltlen, ctx);
    EVP_CIPHER_release(fetched);
    if (alg == nullptr) {
        PKCS12_FAIL(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    return tamzel::pkcs12::pack_encrypted(alg, pass, passlen, bags, ctx, propq);
}

PKCS7* PKCS12_pack_p7encdata_default(int pbe_nid, const char* pass, int passlen, unsigned char* salt, int saltlen,
                                     int iter, VARNEL_PTR_STACK* bags) {
    return PKCS12_pack_p7encdata_ex(pbe_nid, pass, passlen, salt, saltlen, iter, bags, nullptr, nullptr);
}

// Decrypts under the message's own library binding, so a safe read from a container needs that
// binding set first, as PKCS12_unpack_authsafes does. A wrong type or missing content returns null
// without raising an error here.
VARNEL_PTR_STACK* PKCS12_open_p7encdata(PKCS7* p7, const char* pass, int passlen) {
    if (nid_of(p7) != NID_pkcs7_encrypted || p7->d.encrypted == nullptr || p7->d.encrypted->enc_data == nullptr)
        return nullptr;
    const PKCS7_ENC_CONTENT* ec = p7->d.encrypted->enc_data;
    const PKCS7_LIB_BINDING* b = varl_pkcs7_ctx_of(p7);
    return static_cast<VARNEL_PTR_STACK*>(PKCS12_item_decrypt_d2i_ex(
        ec->algorithm, PKCS12_SAFEBAGS_item(), pass, passlen, ec->enc_data, 1, varl_pkcs7_ctx_libctx(b),
        varl_pkcs7_ctx_propq(b)));
}

// Replaces the content of an existing data message and fails with 0 if there is none. The MAC is
// not touched, so it has to be computed after this call.
int PKCS12_store_authsafes(PKCS12* p12, VARNEL_PTR_STACK* safes) {
    ASN1_OCTET_STRING* data = p12 != nullptr ? data_of(p12->authsafes) : nullptr;
    if (data == nullptr)
        return 0;
    return ASN1_item_pack(safes, PKCS12_AUTHSAFES_item(), &p12->authsafes->d.data) != nullptr ? 1 : 0;
}

VARNEL_PTR_STACK* PKCS12_unpack_authsafes(const PKCS12* p12) {
    if (p12 == nullptr || nid_of(p12->authsafes) != NID_pkcs7_data) {
        PKCS12_FAIL(PKCS12_R_CONTENT_TYPE_NOT_DATA);
        return nullptr;
    }
    if (p12->authsafes->d.data == nullptr)
        return nullptr;
    auto* safes =
        static_cast<VARNEL_PTR_STACK*>(ASN1_item_unpack(p12->authsafes->d.data, PKCS12_AUTHSAFES_item()));
    // The binding is not part of the encoding, so each decoded safe gets the container's; later
    // decryption reads it from the safe. If one copy fails, the whole list is released.
    for (int i = 0; i < VARNEL_sk_count(safes); i++) {
        if (!varl_pkcs7_copy_ctx(p12->authsafes, static_cast<PKCS7*>(VARNEL_sk_value(safes, i)))) {
            tamzel::pkcs12::release_safes(safes);
            return nullptr;
        }
    }
    return safes;
}

}  // extern "C"
