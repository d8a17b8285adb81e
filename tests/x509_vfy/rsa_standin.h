// RSA public keys read from certificates and a PKCS#1 v1.5 signature check
// (RFC 8017 8.2.2) over the library's own big numbers and digests, standing
// behind the key front end's one-shot verify until that front end exists.
// Shared by the verification tests and benchmarks.
#ifndef TAMZEL_TESTS_X509_VFY_RSA_STANDIN_H
#define TAMZEL_TESTS_X509_VFY_RSA_STANDIN_H

#include <cstring>
#include <map>
#include <vector>

#include "internal/pkey_seam.h"
#include "varnel/bn.h"
#include "varnel/evp.h"

namespace rsa_standin {

using Bytes = std::vector<unsigned char>;

// A minimal DER reader: the content of the element at p, p moved past it.
inline bool der_next(const unsigned char*& p, const unsigned char* end, int* tag, const unsigned char** body,
                     size_t* len) {
    if (end - p < 2)
        return false;
    *tag = p[0];
    size_t l = p[1];
    p += 2;
    if (l & 0x80) {
        const size_t n = l & 0x7f;
        if (n == 0 || n > 4 || static_cast<size_t>(end - p) < n)
            return false;
        l = 0;
        for (size_t i = 0; i < n; i++)
            l = (l << 8) | *p++;
    }
    if (static_cast<size_t>(end - p) < l)
        return false;
    *body = p;
    *len = l;
    p += l;
    return true;
}

struct RsaPub {
    Bytes n, e;
};

inline std::map<const EVP_PKEY*, RsaPub>& rsa_keys() {
    static std::map<const EVP_PKEY*, RsaPub> keys;
    return keys;
}

// SubjectPublicKeyInfo of rsaEncryption: SEQUENCE { alg, BIT STRING {
// SEQUENCE { n, e } } }. Other key types decode to nothing.
inline int rsa_decode(EVP_PKEY** slot, const char*, const char* keytype, int, const unsigned char** pp, size_t* len) {
    if (keytype == nullptr || (strcmp(keytype, "rsaEncryption") != 0 && strcmp(keytype, "1.2.840.113549.1.1.1") != 0))
        return 0;
    const unsigned char* p = *pp;
    const unsigned char* end = p + *len;
    int tag;
    const unsigned char* body;
    size_t blen;
    if (!der_next(p, end, &tag, &body, &blen) || tag != 0x30)
        return 0;
    const unsigned char* q = body;
    const unsigned char* qend = body + blen;
    const unsigned char* alg;
    size_t alen;
    if (!der_next(q, qend, &tag, &alg, &alen) || !der_next(q, qend, &tag, &body, &blen) || tag != 0x03 || blen < 1)
        return 0;
    q = body + 1;
    qend = body + blen;
    if (!der_next(q, qend, &tag, &body, &blen) || tag != 0x30)
        return 0;
    q = body;
    qend = body + blen;
    const unsigned char *nb, *eb;
    size_t nl, el;
    if (!der_next(q, qend, &tag, &nb, &nl) || tag != 0x02 || !der_next(q, qend, &tag, &eb, &el) || tag != 0x02)
        return 0;
    EVP_PKEY* k = EVP_PKEY_new();
    varl_pkey_test_only_mark_provider(k);
    k->type = 6;  // rsaEncryption
    rsa_keys()[k] = RsaPub{Bytes(nb, nb + nl), Bytes(eb, eb + el)};
    EVP_PKEY_release(*slot);
    *slot = k;
    *pp = end;
    *len = 0;
    return 1;
}

// EMSA-PKCS1-v1_5 with SHA-1 or SHA-256 (RFC 8017 9.2, note 1).
inline int rsa_verify(EVP_PKEY* pkey, const unsigned char* sig, size_t siglen, const unsigned char* tbs,
                      size_t tbslen) {
    auto it = rsa_keys().find(pkey);
    if (it == rsa_keys().end())
        return 0;
    const RsaPub& k = it->second;
    BIGNUM* n = BN_from_bytes_be(k.n.data(), static_cast<int>(k.n.size()), nullptr);
    BIGNUM* e = BN_from_bytes_be(k.e.data(), static_cast<int>(k.e.size()), nullptr);
    BIGNUM* s = BN_from_bytes_be(sig, static_cast<int>(siglen), nullptr);
    BIGNUM* m = BN_new();
    BN_CTX* bctx = BN_CTX_create();
    const int klen = (BN_bit_length(n) + 7) / 8;
    Bytes em(static_cast<size_t>(klen));
    bool ok = static_cast<int>(siglen) == klen && BN_compare_magnitude(s, n) < 0 && BN_mod_exponentiate(m, s, e, n, bctx) &&
              BN_to_bytes_be_padded(m, em.data(), klen) == klen;
    BN_CTX_destroy(bctx);
    BN_destroy(n);
    BN_destroy(e);
    BN_destroy(s);
    BN_destroy(m);
    if (!ok)
        return 0;
    static const unsigned char kSha1[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                          0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
    static const unsigned char kSha256[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                            0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    for (int pick = 0; pick < 2; pick++) {
        const unsigned char* prefix = pick == 0 ? kSha1 : kSha256;
        const size_t plen = pick == 0 ? sizeof kSha1 : sizeof kSha256;
        const size_t hlen = pick == 0 ? 20 : 32;
        if (static_cast<size_t>(klen) < plen + hlen + 11)
            continue;
        Bytes want(static_cast<size_t>(klen), 0xff);
        want[0] = 0;
        want[1] = 1;
        const size_t t = static_cast<size_t>(klen) - plen - hlen;
        want[t - 1] = 0;
        memcpy(&want[t], prefix, plen);
        size_t mdlen = 0;
        if (!EVP_DigestQuick(nullptr, pick == 0 ? "SHA1" : "SHA256", nullptr, tbs, tbslen, &want[t + plen], &mdlen) ||
            mdlen != hlen)
            return 0;
        if (want == em)
            return 1;
    }
    return 0;
}

// Signing is not offered; the digest set-up only asks that a signer exists.
inline int no_sign(EVP_PKEY*, unsigned char*, size_t*, const unsigned char*, size_t) { return 0; }

const VARL_TEST_KEY_PROVIDER kRsaProvider = {rsa_decode, nullptr, nullptr};

// Installs the RSA stand-ins for the life of the object.
struct RsaKeys {
    RsaKeys() {
        varl_pkey_test_only_install_provider(&kRsaProvider);
        varl_pkey_test_only_install_signer(no_sign, rsa_verify);
    }
    ~RsaKeys() {
        varl_pkey_test_only_install_signer(nullptr, nullptr);
        varl_pkey_test_only_install_provider(nullptr);
    }
};

}  // namespace rsa_standin

#endif
