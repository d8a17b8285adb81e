// The password-based MAC of RFC 4211 4.4: parameters with a fresh salt, and
// the MAC keyed with the one-way function iterated over secret and salt.
#include "internal/crmf_impl.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/wiped.h"
#include "varnel/mac.h"
#include "varnel/objects.h"
#include "varnel/pkcs5.h"
#include "varnel/rand.h"

namespace {

constexpr int kPbePrf = 1;  // the pseudo-random-function rows of the PBE table

// The text of an object in name form, in a buffer of `n` bytes.
bool object_text(char* buf, int n, const ASN1_OBJECT* obj) { return OBJ_object_to_text(buf, n, obj, 0) > 0; }

// An algorithm identifier set to the object of `nid` with no parameter.
bool set_algor(X509_ALGOR* alg, int nid) {
    ASN1_OBJECT* obj = OBJ_nid2obj(nid);
    return obj != nullptr && X509_ALGOR_assign(alg, obj, V_ASN1_UNDEF, nullptr) == 1;
}

// The iteration count of received parameters, or 0 outside the bounds.
int64_t iterations_of(const VARL_CRMF_PBMPARAMETER* pbmp) {
    int64_t n = 0;
    if (ASN1_INTEGER_read_int64(&n, pbmp->iterationCount) != 1 || n < VARL_CRMF_PBM_MIN_ITERATIONS ||
        n > VARL_CRMF_PBM_MAX_ITERATIONS)
        return 0;
    return n;
}

// The one-way function over secret and salt, into `key` (the digest's size
// in `keylen`). CT: only the lengths leak.
bool first_digest(EVP_MD_CTX* mctx, const EVP_MD* owf, const unsigned char* sec, size_t seclen,
                  const ASN1_OCTET_STRING* salt, unsigned char* key, unsigned int* keylen) {
    return EVP_DigestInitEngine(mctx, owf, nullptr) == 1 && EVP_DigestUpdate(mctx, sec, seclen) == 1 &&
           EVP_DigestUpdate(mctx, ASN1_STRING_data_ptr(salt), static_cast<size_t>(ASN1_STRING_get_length(salt))) ==
               1 &&
           EVP_DigestFinal_ex(mctx, key, keylen) == 1;
}

// The one-way function over its own output, `rounds` times. CT: only the
// count leaks.
bool digest_again(EVP_MD_CTX* mctx, const EVP_MD* owf, int64_t rounds, unsigned char* key, unsigned int* keylen) {
    for (int64_t i = 0; i < rounds; i++)
        if (EVP_DigestInitEngine(mctx, owf, nullptr) != 1 || EVP_DigestUpdate(mctx, key, *keylen) != 1 ||
            EVP_DigestFinal_ex(mctx, key, keylen) != 1)
            return false;
    return true;
}

}  // namespace

extern "C" {

VARL_CRMF_PBMPARAMETER* VARL_CRMF_pbmp_new(VARL_LIBRARY_CONTEXT* libctx, size_t slen, int owfnid, size_t itercnt,
                                           int macnid) {
    VARL_CRMF_PBMPARAMETER* pbm = VARL_CRMF_PBMPARAMETER_create();
    unsigned char* salt = pbm != nullptr ? static_cast<unsigned char*>(VARL_malloc(slen == 0 ? 1 : slen)) : nullptr;
    bool ok = false;
    if (salt == nullptr) {
        // An allocation failure: no reason of our own.
    } else if (slen > 0x7fffffff || RAND_bytes_ex(libctx, salt, slen, 0) <= 0) {
        VARL_RAISE(ERR_LIB_CRMF, CRMF_R_FAILURE_OBTAINING_RANDOM);
    } else if (ASN1_OCTET_STRING_assign(pbm->salt, salt, static_cast<int>(slen)) != 1) {
    } else if (!set_algor(pbm->owf, owfnid)) {
        VARL_RAISE(ERR_LIB_CRMF, CRMF_R_SETTING_OWF_ALGOR_FAILURE);
    } else if (itercnt < VARL_CRMF_PBM_MIN_ITERATIONS) {
        VARL_RAISE(ERR_LIB_CRMF, CRMF_R_ITERATIONCOUNT_BELOW_100);
    } else if (itercnt > VARL_CRMF_PBM_MAX_ITERATIONS) {
        VARL_RAISE(ERR_LIB_CRMF, CRMF_R_BAD_PBM_ITERATIONCOUNT);
    } else if (ASN1_INTEGER_assign_long(pbm->iterationCount, static_cast<long>(itercnt)) != 1) {
        VARL_RAISE(ERR_LIB_CRMF, CRMF_R_CRMFERROR);
    } else if (!set_algor(pbm->mac, macnid)) {
        VARL_RAISE(ERR_LIB_CRMF, CRMF_R_SETTING_MAC_ALGOR_FAILURE);
    } else {
        ok = true;
    }
    VARL_free(salt);
    if (!ok) {
        VARL_CRMF_PBMPARAMETER_release(pbm);
        return nullptr;
    }
    return pbm;
}

int VARL_CRMF_pbm_new(VARL_LIBRARY_CONTEXT* libctx, const char* propq, const VARL_CRMF_PBMPARAMETER* pbmp,
                      const unsigned char* msg, size_t msglen, const unsigned char* sec, size_t seclen,
                      unsigned char** out, size_t* outlen) {
    if (out == nullptr || pbmp == nullptr || pbmp->salt == nullptr || pbmp->mac == nullptr ||
        pbmp->mac->algorithm == nullptr ||
        msg == nullptr || sec == nullptr) {
        VARL_RAISE(ERR_LIB_CRMF, CRMF_R_NULL_ARGUMENT);
        return 0;
    }
    auto* mac = static_cast<unsigned char*>(VARL_malloc(VARL_CRMF_PBM_MAC_BUFFER));
    if (mac == nullptr)
        return 0;
    tamzel::SecretBuffer<EVP_MAX_MD_SIZE> key{};
    unsigned int keylen = 0;
    EVP_MD* owf = nullptr;
    EVP_MD_CTX* mctx = EVP_MD_CTX_alloc();
    bool ok = false;
    char name[50];
    int64_t iterations = 0;
    int mac_md = NID_undef;
    char mac_md_name[50];
    if (mctx == nullptr) {
    } else if (!object_text(name, sizeof name, pbmp->owf != nullptr ? pbmp->owf->algorithm : nullptr) ||
               (owf = EVP_MD_obtain(libctx, name, propq)) == nullptr) {
        VARL_RAISE(ERR_LIB_CRMF, CRMF_R_UNSUPPORTED_ALGORITHM);
    } else if (!first_digest(mctx, owf, sec, seclen, pbmp->salt, key, &keylen)) {
        // The digest's own errors.
    } else if ((iterations = iterations_of(pbmp)) == 0) {
        VARL_RAISE(ERR_LIB_CRMF, CRMF_R_BAD_PBM_ITERATIONCOUNT);
    } else if (!digest_again(mctx, owf, iterations - 1, key, &keylen)) {
    } else if (EVP_PBE_lookup(kPbePrf, OBJ_object_to_nid(pbmp->mac->algorithm), nullptr, &mac_md, nullptr) != 1 ||
               !object_text(mac_md_name, sizeof mac_md_name, OBJ_nid2obj(mac_md))) {
        VARL_RAISE(ERR_LIB_CRMF, CRMF_R_UNSUPPORTED_ALGORITHM);
    } else if (EVP_Q_mac(libctx, "HMAC", propq, mac_md_name, nullptr, key, keylen, msg, msglen, mac,
                         VARL_CRMF_PBM_MAC_BUFFER, outlen) != nullptr) {
        ok = true;
    }
    EVP_MD_release(owf);
    EVP_MD_CTX_dispose(mctx);
    if (ok) {
        *out = mac;
        return 1;
    }
    VARL_free(mac);
    char text[128];
    if (object_text(text, sizeof text, pbmp->mac->algorithm))
        ERR_append_data(1, text);
    return 0;
}

}  // extern "C"
