// Keys and pass phrases are wiped before their memory goes back: a KEK or
// password recipient's secret when the recipient info is released or the
// key replaced, and the caller's content key of encrypted data once the
// cipher filter is keyed.
// A fresh opener has made no allocation yet, so its hooks see every block
// as it is freed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support/cms_fixtures.h"
#include "support/freed_blocks.h"

namespace {

using namespace cms_test;

using tamzel_test::collect_freed;
using tamzel_test::holding;

unsigned char* copy_of(const std::string& s) { return lib_copy(s.data(), s.size()); }

TEST(CmsWipe, RecipientSecretsAndContentKeysAreWiped) {
    tamzel_test::in_freed_watch([] {
        const std::string kek = "KEK-0123456789abcdef-0123456789ab";
        const std::string pass = "a pass phrase nobody may read again";
        for (int kind : {CMS_RECIPINFO_KEK, CMS_RECIPINFO_PASS}) {
            std::vector<std::string> freed;
            auto* ri = reinterpret_cast<CMS_RecipientInfo*>(ASN1_item_create(CMS_RecipientInfo_item()));
            ASSERT_NE(ri, nullptr);
            ri->type = kind;
            if (kind == CMS_RECIPINFO_KEK) {
                ri->d.kekri = reinterpret_cast<CMS_KEKRecipientInfo*>(ASN1_item_create(CMS_KEKRecipientInfo_item()));
                ri->d.kekri->key = copy_of(kek);
                ri->d.kekri->keylen = kek.size();
            } else {
                ri->d.pwri =
                    reinterpret_cast<CMS_PasswordRecipientInfo*>(ASN1_item_create(CMS_PasswordRecipientInfo_item()));
                ri->d.pwri->pass = copy_of(pass);
                ri->d.pwri->passlen = pass.size();
            }
            collect_freed(&freed);
            ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(ri), CMS_RecipientInfo_item());
            collect_freed(nullptr);
            const std::string& secret = kind == CMS_RECIPINFO_KEK ? kek : pass;
            size_t same_size = 0;
            for (const std::string& b : freed) same_size += b.size() == secret.size();
            EXPECT_GE(same_size, 1u) << kind;
            EXPECT_EQ(holding(freed, secret), 0u) << kind;
        }

        // A key-encryption key replaced by another: the first is wiped and
        // released at once.
        {
            Cms cms(CMS_EnvelopedData_create_noctx(EVP_find_cipher_by_name("AES-128-CBC")));
            ASSERT_NE(cms, nullptr);
            const std::string first = "first KEK never to be seen again";
            const std::string second = "the KEK that takes its place 123";
            CMS_RecipientInfo* ri =
                CMS_add0_recipient_key(cms.get(), 0, copy_of(first), first.size(), copy_of("id"), 2, nullptr, nullptr,
                                       nullptr);
            ASSERT_NE(ri, nullptr);
            std::vector<std::string> freed;
            collect_freed(&freed);
            ASSERT_EQ(CMS_RecipientInfo_set0_key(ri, copy_of(second), second.size()), 1);
            collect_freed(nullptr);
            size_t same_size = 0;
            for (const std::string& b : freed) same_size += b.size() == first.size();
            EXPECT_EQ(same_size, 1u);
            EXPECT_EQ(holding(freed, first), 0u);
        }

        // The caller's content key of encrypted data.
        const std::string key = "0123456789ABCDEF";
        std::vector<std::string> freed;
        collect_freed(&freed);
        {
            Cms cms(CMS_ContentInfo_create());
            ASSERT_EQ(CMS_EncryptedData_set1_key(cms.get(), EVP_find_cipher_by_name("AES-128-CBC"),
                                                 reinterpret_cast<const unsigned char*>(key.data()), key.size()),
                      1);
            ASSERT_EQ(CMS_set_detached(cms.get(), 0), 1);
            ASSERT_TRUE(finish_with(cms.get(), std::string(100, 'p')));
        }
        collect_freed(nullptr);
        EXPECT_EQ(holding(freed, key), 0u);
    });
}

}  // namespace
