// The content key of an enveloped message is wiped wherever it was held:
// no block the library frees while encrypting to a recipient, or while
// decrypting with the recipient's key, still holds it. A fresh opener has
// made no allocation yet, so its hooks can see every block as it is freed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/freed_blocks.h"
#include "support/pkcs7_fixtures.h"
#include "varnel/pkey_ops.h"

namespace {

using namespace pkcs7_test;

using tamzel_test::collect_freed;
using tamzel_test::holding;

// The content key, from the first recipient's encrypted key.
std::string content_key(PKCS7* p7, EVP_PKEY* key) {
    auto* ri = static_cast<PKCS7_RECIP_INFO*>(VARNEL_sk_value(p7->d.enveloped->recipientinfo, 0));
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_create_for_key(nullptr, key, nullptr);
    std::string out(256, '\0');
    size_t n = out.size();
    EXPECT_EQ(EVP_PKEY_decrypt_start(ctx), 1);
    EXPECT_EQ(EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &n, ri->enc_key->data,
                               static_cast<size_t>(ri->enc_key->length)),
              1);
    EVP_PKEY_CTX_release(ctx);
    out.resize(n);
    return out;
}

TEST(Pkcs7Wipe, ContentKeyIsWipedAfterEncryptingAndDecrypting) {
    tamzel_test::in_freed_watch([] {
        Key bob = rfc4134_key("BobPrivRSAEncrypt");
        Cert bob_cert = rfc4134_cert("BobRSASignByCarl");
        ASSERT_NE(bob, nullptr);
        const std::string content(1000, 'c');
        for (const char* name : {"AES-128-CBC", "DES-EDE3-CBC"}) {
            SCOPED_TRACE(name);
            std::vector<std::string> freed;
            collect_freed(&freed);
            P7 p7(PKCS7_create());
            ASSERT_EQ(PKCS7_set_type(p7.get(), NID_pkcs7_enveloped), 1);
            ASSERT_EQ(PKCS7_set_cipher(p7.get(), EVP_find_cipher_by_name(name)), 1);
            ASSERT_NE(PKCS7_add_recipient_cert(p7.get(), bob_cert.get()), nullptr);
            BIO* chain = PKCS7_dataInit(p7.get(), nullptr);
            ASSERT_NE(chain, nullptr);
            ASSERT_EQ(BIO_write_bytes(chain, content.data(), static_cast<int>(content.size())),
                      static_cast<int>(content.size()));
            ASSERT_EQ(BIO_ctrl(chain, BIO_CTRL_FLUSH, 0, nullptr), 1);
            ASSERT_EQ(PKCS7_dataFinal(p7.get(), chain), 1);
            BIO_release_chain(chain);
            const std::vector<std::string> after_encrypting = freed;
            freed.clear();
            chain = PKCS7_dataDecode(p7.get(), bob.get(), nullptr, nullptr);
            ASSERT_NE(chain, nullptr);
            std::string got(content.size() + 16, '\0');
            int n = 0, total = 0;
            while ((n = BIO_read_bytes(chain, got.data() + total, static_cast<int>(got.size()) - total)) > 0)
                total += n;
            EXPECT_EQ(got.substr(0, static_cast<size_t>(total)), content);
            BIO_release_chain(chain);
            collect_freed(nullptr);
            const std::string key = content_key(p7.get(), bob.get());
            ASSERT_GE(key.size(), 16u);
            EXPECT_EQ(holding(after_encrypting, key), 0u) << "blocks freed while encrypting hold the key";
            EXPECT_EQ(holding(freed, key), 0u) << "blocks freed while decrypting hold the key";
        }
    });
}

}  // namespace
