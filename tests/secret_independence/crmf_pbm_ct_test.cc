// Secret independence of the password-based MAC: the secret is secret from
// the first digest over secret and salt through the iterated one-way
// function and the HMAC keyed with the result; only the MAC is revealed and
// compared with BouncyCastle's value (tests/fixtures/cmp/pbm.txt).
#include <gtest/gtest.h>

#include "support/cmp_fixtures.h"
#include "support/vectors.h"
#include "tests/secret_independence/ct_marks.h"
#include "varnel/crmf.h"

using ct_check::reveal;
using ct_check::secret;

namespace {

TEST(CrmfPbmSecrets, SecretToMac) {
    int checked = 0;
    for (const auto& c : tamzel_test::load_vectors(cmp_test::fixture_path("pbm.txt"))) {
        const long n = c.num("ITERATIONS");
        // The bounds refuse some rows; the longest count stays in the plain tests.
        if (n < VARL_CRMF_PBM_MIN_ITERATIONS || n > 1000) continue;
        const cmp_test::Bytes der = c.bytes("PARAMETERS");
        const unsigned char* p = der.data();
        VARL_CRMF_PBMPARAMETER* pbm = VARL_CRMF_PBMPARAMETER_decode(nullptr, &p, static_cast<long>(der.size()));
        ASSERT_NE(pbm, nullptr);
        cmp_test::Bytes sec = c.bytes("SECRET");
        sec.reserve(1);
        const cmp_test::Bytes msg = c.bytes("MESSAGE");
        secret(sec.data(), sec.size());
        unsigned char* mac = nullptr;
        size_t len = 0;
        const int ok = VARL_CRMF_pbm_new(nullptr, nullptr, pbm, msg.data(), msg.size(), sec.data(), sec.size(), &mac,
                                         &len);
        EXPECT_EQ(ok, 1) << c.line;
        if (ok == 1) {
            reveal(mac, len);
            EXPECT_EQ(tamzel_test::to_hex(mac, len), tamzel_test::to_hex(c.bytes("MAC"))) << c.line;
            ++checked;
        }
        CRYPTO_mem_release(mac, __FILE__, __LINE__);
        VARL_CRMF_PBMPARAMETER_release(pbm);
    }
    EXPECT_EQ(checked, 4);
}

}  // namespace
