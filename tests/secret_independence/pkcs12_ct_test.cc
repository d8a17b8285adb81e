// Secret independence of the PKCS#12 MAC check: with the password's
// BMPString form secret, the derivation of the MAC key (purpose 3 of RFC
// 7292 appendix B.2), the HMAC over the safes and the fixed-time comparison
// with the stored value. Only the verdict is revealed; it must be 1 for the
// right password and 0 for a changed stored value or another password. The
// conversion of the text to its BMPString form stays outside (it reads the
// text's UTF-8 shape).
#include <gtest/gtest.h>

#include "internal/pkcs12.h"
#include "tests/secret_independence/ct_marks.h"
#include "varnel/crypto.h"
#include "varnel/objects.h"
#include "varnel/pkcs12.h"
#include "varnel/pkcs7.h"

namespace {

using ct_check::reveal;

int secret_bmp_keygen(const char* pass, int passlen, unsigned char* salt, int saltlen, int id, int iter, int n,
                      unsigned char* out, const EVP_MD* md) {
    unsigned char* bmp = nullptr;
    int bmplen = 0;
    if (VARNEL_utf82uni(pass, passlen, &bmp, &bmplen) == nullptr)
        return 0;
    ct_check::secret(bmp, static_cast<size_t>(bmplen));
    const int ok = PKCS12_key_gen_bmp(bmp, bmplen, salt, saltlen, id, iter, n, out, md);
    CRYPTO_mem_release_wiped(bmp, static_cast<size_t>(bmplen), __FILE__, __LINE__);
    return ok;
}

int verdict(PKCS12* p12, const char* pass) {
    int r = varl_pkcs12_verify_mac_with(p12, pass, -1, secret_bmp_keygen);
    reveal(&r, sizeof r);
    return r;
}

TEST(Pkcs12Secrets, MacCheckWithThePasswordSecret) {
    VARNEL_PTR_STACK* bags = nullptr;
    VARNEL_PTR_STACK* safes = nullptr;
    ASSERT_NE(PKCS12_append_secret_bag(&bags, NID_pkcs7_data, reinterpret_cast<const unsigned char*>("payload"), 7),
              nullptr);
    ASSERT_EQ(PKCS12_append_safe(&safes, bags, -1, 0, nullptr), 1);
    PKCS12* p12 = PKCS12_build_from_safes(safes, 0);
    ASSERT_NE(p12, nullptr);
    unsigned char salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const EVP_MD* md : {EVP_builtin_sha1(), EVP_builtin_sha256()}) {
        ASSERT_EQ(PKCS12_set_mac(p12, "p\xc3\xa4ssword", -1, salt, 8, 64, md), 1);
        EXPECT_EQ(verdict(p12, "p\xc3\xa4ssword"), 1);
        EXPECT_EQ(verdict(p12, "p\xc3\xa4sswore"), 0);
        p12->mac->dinfo->digest->data[3] ^= 0x40;
        EXPECT_EQ(verdict(p12, "p\xc3\xa4ssword"), 0);
    }
    PKCS12_destroy(p12);
    VARNEL_sk_release_all(safes, [](void* p) { PKCS7_destroy(static_cast<PKCS7*>(p)); });
    VARNEL_sk_release_all(bags, [](void* b) { PKCS12_SAFEBAG_destroy(static_cast<PKCS12_SAFEBAG*>(b)); });
}

}  // namespace
