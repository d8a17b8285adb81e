// A container re-keyed under a new password: every encrypted safe and
// every shrouded key re-encrypted with the algorithms it had (PKCS#12 and
// PBES1 schemes, PBES2 with PBKDF2 or scrypt) and a fresh salt of the same
// length, then the MAC recomputed with its salt, iterations and digest.
#include "crypto/pkcs12/pkcs12_local.h"
#include "internal/evp_pbe.h"
#include "varnel/asn1t.h"
#include "internal/mem.h"
#include "internal/wiped.h"
#include "varnel/err.h"

namespace {

using tamzel::pkcs12::nid_of;

constexpr int kNidHmacSha1 = 163;

// Both pointers are borrowed from one safe's PKCS#7 binding, so a Binding must not outlive the
// message it was read from.
struct Binding {
    VARL_LIBRARY_CONTEXT* libctx;
    const char* propq;
};

int iterations_of(const ASN1_INTEGER* iter) {
    // A missing count is taken as 1. A value below 1 or above the int range becomes 0, which the
    // callers read as a refusal: 2048 stays 2048, while 0 or 0x80000000 gives 0.
    const long v = iter != nullptr ? ASN1_INTEGER_value(iter) : 1;
    return v >= 1 && v <= 0x7fffffffL ? static_cast<int>(v) : 0;
}

template <class T>
T* unpack(const ASN1_TYPE* param, const ASN1_ITEM_DEF* it) {
    return static_cast<T*>(ASN1_TYPE_decode_sequence(it, param));
}

// PBES2 again: the same cipher, key derivation and its settings, a fresh
// salt of the same length and a fresh IV.
X509_ALGOR* fresh_pbes2(const X509_ALGOR* old, const Binding& b) {
    auto* pbe2 = unpack<PBE2PARAM>(old->parameter, PBE2PARAM_item());
    if (pbe2 == nullptr || pbe2->keyfunc == nullptr || pbe2->encryption == nullptr) {
        PBE2PARAM_destroy(pbe2);
        return nullptr;
    }
    X509_ALGOR* ret = nullptr;
    char name[80];
    EVP_CIPHER* fetched = nullptr;
    // fetched may hold the reference behind cipher, so it is released only after the new
    // identifier has been built.
    const EVP_CIPHER* cipher = OBJ_object_to_text(name, sizeof name, pbe2->encryption->algorithm, 0) > 0
                                   ? tamzel::pbe::cipher_by_name(b.libctx, name, b.propq, &fetched)
                                   : nullptr;
    const int kdf_nid = nid_of(pbe2->keyfunc->algorithm);
    if (cipher != nullptr && kdf_nid == tamzel::pkcs12::kNidPbkdf2) {
        auto* kdf = unpack<PBKDF2PARAM>(pbe2->keyfunc->parameter, PBKDF2PARAM_item());
        const int iter = kdf != nullptr ? iterations_of(kdf->iter) : 0;
        // A key length other than the cipher's own would change the scheme.
        const bool keylen_kept = kdf != nullptr && (kdf->keylength == nullptr || ASN1_INTEGER_value(kdf->keylength) ==
                                                                                     EVP_CIPHER_key_length_of(cipher));
        // The salt has to be a plain octet string, because its length is what the new salt takes
        // over. A stated key length of 16 with a cipher that needs 32 clears keylen_kept; ret then
        // stays null, which fails the whole password change.
        if (iter > 0 && keylen_kept && kdf->salt != nullptr && kdf->salt->type == V_ASN1_OCTET_STRING) {
            const int prf = kdf->prf != nullptr ? nid_of(kdf->prf->algorithm) : kNidHmacSha1;
            // The null salt and null IV ask for random ones, so only the old length goes in: a
            // 16-byte salt is replaced by 16 new bytes, with iteration count and PRF unchanged.
            ret = PKCS5_pbe2_set_iv_ex(cipher, iter, nullptr, ASN1_STRING_get_length(kdf->salt->value.octet_string),
                                       nullptr, prf, b.libctx);
        }
        PBKDF2PARAM_destroy(kdf);
    } else if (cipher != nullptr && kdf_nid == tamzel::pkcs12::kNidScrypt) {
        auto* sp = unpack<SCRYPT_PARAMS>(pbe2->keyfunc->parameter, SCRYPT_PARAMS_item());
        uint64_t n = 0, r = 0, p = 0;
        if (sp != nullptr && (sp->keyLength == nullptr ||
                              ASN1_INTEGER_value(sp->keyLength) == EVP_CIPHER_key_length_of(cipher)) &&
            ASN1_INTEGER_read_uint64(&n, sp->costParameter) && ASN1_INTEGER_read_uint64(&r, sp->blockSize) &&
            ASN1_INTEGER_read_uint64(&p, sp->parallelizationParameter))
            ret = PKCS5_pbe2_set_scrypt(cipher, nullptr, ASN1_STRING_get_length(sp->salt), nullptr, n, r, p);
        SCRYPT_PARAMS_destroy(sp);
    }
    EVP_CIPHER_release(fetched);
    PBE2PARAM_destroy(pbe2);
    return ret;
}

// A new identifier of the same scheme with a fresh salt of the old length.
X509_ALGOR* fresh_algorithm(const X509_ALGOR* old, const Binding& b) {
    if (old == nullptr)
        return nullptr;
    const int nid = nid_of(old->algorithm);
    // PBES2 nests its cipher and key derivation in parameters of its own; any other scheme is read
    // as a salt and an iteration count.
    if (nid == tamzel::pkcs12::kNidPbes2)
        return fresh_pbes2(old, b);
    auto* pbe = unpack<PBEPARAM>(old->parameter, PBEPARAM_item());
    const int iter = pbe != nullptr ? iterations_of(pbe->iter) : 0;
    X509_ALGOR* ret =
        iter > 0 ? PKCS5_pbe_set_ex(nid, iter, nullptr, ASN1_STRING_get_length(pbe->salt), b.libctx) : nullptr;
    PBEPARAM_destroy(pbe);
    return ret;
}

// Every shrouded key of the list (nested lists too) under the new password.
bool rekey_bags(VARNEL_PTR_STACK* bags, const char* oldpass, const char* newpass, const Binding& b) {
    // Changes the decoded list in place. After a failure some bags may already be under the new
    // password, so the caller has to drop the whole list, as rekey_safe does.
    for (int i = 0; i < VARNEL_sk_count(bags); i++) {
        auto* bag = static_cast<PKCS12_SAFEBAG*>(VARNEL_sk_value(bags, i));
        const int nid = PKCS12_SAFEBAG_type_nid(bag);
        if (nid == PKCS12_NID_SAFE_CONTENTS_BAG) {
            if (!rekey_bags(bag->value.safes, oldpass, newpass, b))
                return false;
            continue;
        }
        // Certificates, plain keys and other bags stay as they are; if the safe around them is
        // encrypted, rekey_safe seals them again as part of the list.
        if (nid != PKCS12_NID_SHROUDED_KEY_BAG)
            continue;
        PKCS8_PRIV_KEY_INFO* p8 = PKCS12_SAFEBAG_decrypt_key_ex(bag, oldpass, -1, b.libctx, b.propq);
        X509_ALGOR* alg = p8 != nullptr ? fresh_algorithm(bag->value.shkeybag->algor, b) : nullptr;
        // PKCS8_set0_pbe_ex takes over alg when it succeeds, so alg is destroyed below only on
        // failure. p8 holds the decrypted key and is freed on both outcomes.
        X509_SIG* sealed = alg != nullptr ? PKCS8_set0_pbe_ex(newpass, -1, p8, alg, b.libctx, b.propq) : nullptr;
        PKCS8_PRIV_KEY_INFO_destroy(p8);
        if (sealed == nullptr) {
            X509_ALGOR_destroy(alg);
            return false;
        }
        // The old value is freed only once its replacement exists, so a failure above leaves the
        // bag with a usable key.
        X509_SIG_destroy(bag->value.shkeybag);
        bag->value.shkeybag = sealed;
    }
    return true;
}

// The safe again under the new password; a content type that holds no
// bags of ours is carried over as it is.
PKCS7* rekey_safe(PKCS7* p7, const char* oldpass, const char* newpass) {
    const PKCS7_LIB_BINDING* bind = varl_pkcs7_ctx_of(p7);
    const Binding b{varl_pkcs7_ctx_libctx(bind), varl_pkcs7_ctx_propq(bind)};
    const int nid = nid_of(p7);
    if (nid != NID_pkcs7_data && nid != NID_pkcs7_encrypted)
        return PKCS7_dup(p7);
    VARNEL_PTR_STACK* bags =
        nid == NID_pkcs7_data ? PKCS12_unpack_p7data(p7) : PKCS12_open_p7encdata(p7, oldpass, -1);
    PKCS7* ret = nullptr;
    if (bags != nullptr && rekey_bags(bags, oldpass, newpass, b)) {
        if (nid == NID_pkcs7_data) {
            ret = PKCS12_pack_p7data(bags);
        } else {
            X509_ALGOR* alg = fresh_algorithm(p7->d.encrypted->enc_data->algorithm, b);
            // pack_encrypted owns alg from this call on, even when it fails. The shrouded keys
            // inside had to be done first, because the bag list is encoded here.
            ret = alg != nullptr ? tamzel::pkcs12::pack_encrypted(alg, newpass, -1, bags, b.libctx, b.propq) : nullptr;
        }
    }
    tamzel::pkcs12::release_bags(bags);
    return ret;
}

// Builds a second list from a decoded copy, so the container is unchanged until install. The
// result has one safe for each old one, in the same order, since safes of other types are
// duplicated into it.
VARNEL_PTR_STACK* rekey_safes(const PKCS12* p12, const char* oldpass, const char* newpass) {
    VARNEL_PTR_STACK* safes = PKCS12_unpack_authsafes(p12);
    VARNEL_PTR_STACK* out = safes != nullptr ? VARNEL_sk_create_empty() : nullptr;
    bool ok = out != nullptr;
    for (int i = 0; ok && i < VARNEL_sk_count(safes); i++) {
        PKCS7* p7 = rekey_safe(static_cast<PKCS7*>(VARNEL_sk_value(safes, i)), oldpass, newpass);
        ok = p7 != nullptr && VARNEL_sk_append(out, p7) > 0;
        // A safe that was made but not appended belongs to neither list and has to be freed here.
        if (!ok)
            PKCS7_destroy(p7);
    }
    tamzel::pkcs12::release_safes(safes);
    if (!ok) {
        tamzel::pkcs12::release_safes(out);
        return nullptr;
    }
    return out;
}

// The new safes and the MAC over them, both or neither.
bool install(PKCS12* p12, VARNEL_PTR_STACK* safes, const char* newpass) {
    ASN1_OCTET_STRING* fresh = ASN1_item_pack(safes, PKCS12_AUTHSAFES_item(), nullptr);
    if (fresh == nullptr)
        return false;
    ASN1_OCTET_STRING* old = p12->authsafes->d.data;
    // pkcs12_gen_mac works on the container itself, so the new contents go in before it runs. The
    // old ones are kept until the MAC is stored, so that they can be put back.
    p12->authsafes->d.data = fresh;
    tamzel::SecretBuffer<EVP_MAX_MD_SIZE> mac;
    unsigned int maclen = 0;
    ASN1_OCTET_STRING* value = nullptr;
    // value points into the container's own MAC data, so assigning to it replaces the stored
    // digest in place.
    X509_SIG_read_mutable(p12->mac->dinfo, nullptr, &value);
    if (!pkcs12_gen_mac(p12, newpass, -1, mac.get(), &maclen, nullptr) || value == nullptr ||
        !ASN1_OCTET_STRING_assign(value, mac.get(), static_cast<int>(maclen))) {
        p12->authsafes->d.data = old;
        ASN1_STRING_destroy(fresh);
        return false;
    }
    ASN1_STRING_destroy(old);
    return true;
}

}  // namespace

extern "C" {

int PKCS12_newpass(PKCS12* p12, const char* oldpass, const char* newpass) {
    if (p12 == nullptr) {
        PKCS12_FAIL(PKCS12_R_INVALID_NULL_PKCS12_POINTER);
        return 0;
    }
    // A wrong old password stops here, before anything is decrypted, and has its own error;
    // failures after this point are reported as a parse error.
    if (!PKCS12_verify_mac(p12, oldpass, -1)) {
        PKCS12_FAIL(PKCS12_R_MAC_VERIFY_FAILURE);
        return 0;
    }
    VARNEL_PTR_STACK* safes = rekey_safes(p12, oldpass, newpass);
    const bool ok = safes != nullptr && install(p12, safes, newpass);
    // install only encodes the list, so it is still owned here whether or not that worked.
    tamzel::pkcs12::release_safes(safes);
    if (!ok) {
        PKCS12_FAIL(PKCS12_R_PARSE_ERROR);
        return 0;
    }
    return 1;
}

}  // extern "C"
