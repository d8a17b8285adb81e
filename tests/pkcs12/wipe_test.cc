// Passwords and the keys derived from them are wiped wherever the library
// held them: no block it frees while making, reading and re-keying a
// container still holds a password's BMPString form, the MAC key, the
// PBES2 key of the shrouded key or the key info's plaintext DER. A fresh
// opener has made no allocation yet, so its hooks see every block as it is
// freed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "support/freed_blocks.h"
#include "tests/pkcs12/pkcs12_support.h"
#include "varnel/pkcs5.h"

namespace {

using namespace pkcs12_test;

using tamzel_test::collect_freed;
using tamzel_test::holding;

Bytes bmp(const char* text) {
    unsigned char* u = nullptr;
    int n = 0;
    EXPECT_NE(VARNEL_asc2uni(text, -1, &u, &n), nullptr);
    Bytes b(u, u + n);
    CRYPTO_mem_release(u, __FILE__, __LINE__);
    return b;
}

Bytes mac_key(const PKCS12* p12, const char* pass) {
    const ASN1_OCTET_STRING* salt = nullptr;
    const ASN1_INTEGER* iter = nullptr;
    PKCS12_view_mac(nullptr, nullptr, &salt, &iter, p12);
    Bytes out(32);
    EXPECT_EQ(PKCS12_key_gen_utf8_default(pass, -1, const_cast<unsigned char*>(salt->data), salt->length,
                                          PKCS12_KDF_ID_MAC, static_cast<int>(ASN1_INTEGER_value(iter)), 32,
                                          out.data(), EVP_builtin_sha256()),
              1);
    return out;
}

// The PBES2 (PBKDF2 with HMAC-SHA-256, AES-256) key of the first shrouded key.
Bytes shrouded_key(const PKCS12* p12, const char* pass) {
    Safes safes;
    safes.sk = PKCS12_unpack_authsafes(p12);
    Bags bags;
    bags.sk = PKCS12_unpack_p7data(static_cast<PKCS7*>(VARNEL_sk_value(safes.sk, 1)));
    const X509_SIG* sig = PKCS12_SAFEBAG_view_shrouded_key(static_cast<PKCS12_SAFEBAG*>(VARNEL_sk_value(bags.sk, 0)));
    EXPECT_NE(sig, nullptr);
    auto* p2 = static_cast<PBE2PARAM*>(ASN1_TYPE_decode_sequence(PBE2PARAM_item(), sig->algor->parameter));
    auto* kdf = static_cast<PBKDF2PARAM*>(ASN1_TYPE_decode_sequence(PBKDF2PARAM_item(), p2->keyfunc->parameter));
    const ASN1_OCTET_STRING* salt = kdf->salt->value.octet_string;
    Bytes out(32);
    EXPECT_EQ(PKCS5_PBKDF2_derive(pass, -1, salt->data, salt->length, static_cast<int>(ASN1_INTEGER_value(kdf->iter)),
                                  EVP_builtin_sha256(), 32, out.data()),
              1);
    PBKDF2PARAM_destroy(kdf);
    PBE2PARAM_destroy(p2);
    return out;
}

TEST(Pkcs12Wipe, PasswordsAndDerivedKeysAreWiped) {
    tamzel_test::in_freed_watch([] {
        const char* old_pass = "Wipe-Me-Pass-1";
        const char* new_pass = "New-Wipe-Pass-2";
        Identity id = make_identity("Wiped", 51);
        ASSERT_NE(id.cert, nullptr);
        const Bytes info = key_der(id.key.get());
        std::vector<std::string> freed;
        collect_freed(&freed);
        P12 p12(PKCS12_create_default(old_pass, nullptr, id.key.get(), id.cert.get(), nullptr, 0, 0, 100, 100, 0));
        ASSERT_NE(p12, nullptr);
        EVP_PKEY* back = nullptr;
        ASSERT_EQ(PKCS12_parse(p12.get(), old_pass, &back, nullptr, nullptr), 1);
        EVP_PKEY_release(back);
        collect_freed(nullptr);
        const Bytes old_mac = mac_key(p12.get(), old_pass), old_key = shrouded_key(p12.get(), old_pass);
        collect_freed(&freed);
        ASSERT_EQ(PKCS12_newpass(p12.get(), old_pass, new_pass), 1);
        ASSERT_EQ(PKCS12_parse(p12.get(), new_pass, &back, nullptr, nullptr), 1);
        EVP_PKEY_release(back);
        collect_freed(nullptr);
        const Bytes new_mac = mac_key(p12.get(), new_pass), new_key = shrouded_key(p12.get(), new_pass);
        ASSERT_FALSE(freed.empty());
        EXPECT_EQ(holding(freed, bmp(old_pass)), 0u);
        EXPECT_EQ(holding(freed, bmp(new_pass)), 0u);
        EXPECT_EQ(holding(freed, old_mac), 0u);
        EXPECT_EQ(holding(freed, new_mac), 0u);
        EXPECT_EQ(holding(freed, old_key), 0u);
        EXPECT_EQ(holding(freed, new_key), 0u);
        EXPECT_EQ(holding(freed, info), 0u);
        ERR_empty_queue();
    });
}

}  // namespace
