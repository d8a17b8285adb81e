// Secret independence of the CMP password-based MAC check: a message
// protected by the shared secret is validated with the context's copy of
// the secret marked secret, from the MAC key's derivation through the HMAC
// over the protected part to the fixed-time comparison with the message's
// protection. Only the verdict is declassified; it must be 1 for the right
// secret and 0 for another secret or a changed protection.
#include <gtest/gtest.h>

#include "support/cmp_messages.h"
#include "tests/secret_independence/ct_marks.h"
#include "varnel/cmp.h"
#include "varnel/err.h"

namespace {

using ct_check::reveal;
using ct_check::secret;
using Ctx = cmp_test::Owned<VARL_CMP_CTX, VARL_CMP_CTX_free>;

int verdict(const VARL_CMP_MSG* msg, std::string sec) {
    secret(sec.data(), sec.size());
    Ctx ctx(VARL_CMP_CTX_new(nullptr, nullptr));
    EXPECT_NE(ctx, nullptr);
    if (ctx == nullptr) return -1;
    EXPECT_EQ(VARL_CMP_CTX_set1_secretValue(ctx.get(), reinterpret_cast<const unsigned char*>(sec.data()),
                                            static_cast<int>(sec.size())),
              1);
    int r = VARL_CMP_validate_msg(ctx.get(), msg);
    reveal(&r, sizeof r);
    ERR_empty_queue();
    return r;
}

TEST(CmpMacSecrets, ValidateWithTheSharedSecretSecret) {
    ct_check::DeclassifyVerdicts declassify;
    for (const char* name : {"genm_pbm.der", "ip_pbm.der"}) {
        cmp_test::Msg msg = cmp_test::fixture_message(name);
        ASSERT_NE(msg, nullptr) << name;
        EXPECT_EQ(verdict(msg.get(), cmp_test::kSecret), 1) << name;
        std::string other = cmp_test::kSecret;
        other.back() ^= 0x01;
        EXPECT_EQ(verdict(msg.get(), other), 0) << name;
        ASSERT_GT(ASN1_STRING_get_length(msg->protection), 7);
        msg->protection->data[7] ^= 0x20;
        EXPECT_EQ(verdict(msg.get(), cmp_test::kSecret), 0) << name;
    }
}

}  // namespace
