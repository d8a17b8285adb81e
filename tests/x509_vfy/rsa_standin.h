// A PKCS#1 v1.5 signature check (RFC 8017 8.2.2) over the library's own big
// numbers and digests, for tests that count signature checks through the
// test signer hook.
#ifndef TAMZEL_TESTS_X509_VFY_RSA_STANDIN_H
#define TAMZEL_TESTS_X509_VFY_RSA_STANDIN_H

#include <cstring>
#include <vector>

#include "internal/pkey_seam.h"
#include "varnel/bn.h"
#include "varnel/evp.h"
#include "varnel/rsa.h"

namespace rsa_standin {

using Bytes = std::vector<unsigned char>;

// EMSA-PKCS1-v1_5 with SHA-1 or SHA-256 (RFC 8017 9.2, note 1).
inline int rsa_verify(EVP_PKEY* pkey, const unsigned char* sig, size_t siglen, const unsigned char* tbs,
                      size_t tbslen) {
    // The RSA key is borrowed from pkey and not released here. A key of another type counts as a
    // failed check, not as an error.
    const RSA* rsa = EVP_PKEY_borrow_RSA(pkey);
    if (rsa == nullptr)
        return 0;
    const BIGNUM* n = RSA_peek_n(rsa);
    const BIGNUM* e = RSA_peek_e(rsa);
    BIGNUM* s = BN_from_bytes_be(sig, static_cast<int>(siglen), nullptr);
    BIGNUM* m = BN_new();
    BN_CTX* bctx = BN_CTX_create();
    // Rounds up to whole bytes: 2048 bits give 256, and so do 2041.
    const int klen = (BN_bit_length(n) + 7) / 8;
    Bytes em(static_cast<size_t>(klen));
    // Evaluated left to right, so the exponentiation runs only for a signature of exactly klen
    // bytes whose value is below n. The padded output keeps the leading zero byte that the
    // comparison below expects.
    bool ok = static_cast<int>(siglen) == klen && BN_compare_magnitude(s, n) < 0 && BN_mod_exponentiate(m, s, e, n, bctx) &&
              BN_to_bytes_be_padded(m, em.data(), klen) == klen;
    BN_CTX_destroy(bctx);
    BN_destroy(s);
    BN_destroy(m);
    if (!ok)
        return 0;
    static const unsigned char kSha1[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                          0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
    static const unsigned char kSha256[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                            0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    // The caller does not say which digest was used, so both are tried.
    for (int pick = 0; pick < 2; pick++) {
        const unsigned char* prefix = pick == 0 ? kSha1 : kSha256;
        const size_t plen = pick == 0 ? sizeof kSha1 : sizeof kSha256;
        const size_t hlen = pick == 0 ? 20 : 32;
        // 11 is the 00 01 in front, the 00 separator and at least eight ff bytes. A key too short
        // for one digest may still fit the other.
        if (static_cast<size_t>(klen) < plen + hlen + 11)
            continue;
        Bytes want(static_cast<size_t>(klen), 0xff);
        want[0] = 0;
        want[1] = 1;
        // With a 256-byte key and SHA-256, t = 256 - 19 - 32 = 205: ff fills 2 to 203, the
        // separator is at 204 and the digest starts at 224.
        const size_t t = static_cast<size_t>(klen) - plen - hlen;
        want[t - 1] = 0;
        memcpy(&want[t], prefix, plen);
        size_t mdlen = 0;
        if (!EVP_DigestQuick(nullptr, pick == 0 ? "SHA1" : "SHA256", nullptr, tbs, tbslen, &want[t + plen], &mdlen) ||
            mdlen != hlen)
            return 0;
        // The whole block is rebuilt and compared, not parsed, so padding of another length or
        // stray bytes cannot match.
        if (want == em)
            return 1;
    }
    return 0;
}

// Signing is not offered; the digest set-up only asks that a signer exists.
inline int no_sign(EVP_PKEY*, unsigned char*, size_t*, const unsigned char*, size_t) { return 0; }

}  // namespace rsa_standin

#endif
