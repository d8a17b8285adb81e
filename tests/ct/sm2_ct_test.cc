// Secret independence of SM2 decryption after the point product: the
// shared coordinates x2 || y2 are secret; the mask, the message and the C3
// check must not branch on them, and only the verdict is declassified.
// Expected values are the draft-shen-sm2 encryption example.
#include <gtest/gtest.h>

#include "internal/ffc.h"
#include "internal/sm2.h"
#include "support/hex.h"
#include "tests/ct/ct_marks.h"
#include "varnel/evp.h"

using ct_check::Case;
using ct_check::reveal;
using ct_check::secret;

namespace {

void declassify(const void* p, size_t n) { reveal(p, n); }

struct Declassifier {
    Declassifier() { varl_ffc_test_only_install_declassify(declassify); }
    ~Declassifier() { varl_ffc_test_only_install_declassify(nullptr); }
};

// draft-shen-sm2-ecdsa-02 C.2: [k]PB, C2, C3 and M.
constexpr const char* kX2Y2 =
    "64D20D27D0632957F8028C1E024F6B02EDF23102A566C932AE8BD613A8E865FE"
    "58D225ECA784AE300A81A2D48281A828E1CEDF11C4219099840265375077BF78";
constexpr const char* kC2 = "650053A89B41C418B0C3AAD00D886C00286467";
constexpr const char* kC3 = "9C3D7360C30156FAB7C80A0276712DA9D8094A634B766D3A285E07480653426D";
constexpr const char* kM = "656E6372797074696F6E207374616E64617264";

void sm2_decrypt_tail(uint32_t) {
    Declassifier d;
    EVP_MD* md = EVP_MD_obtain(nullptr, "SM3", nullptr);
    ASSERT_NE(md, nullptr);
    tamzel_test::Bytes x2y2 = tamzel_test::hex(kX2Y2), c2 = tamzel_test::hex(kC2), c3 = tamzel_test::hex(kC3);
    for (bool good : {true, false}) {
        tamzel_test::Bytes tag = c3;
        if (!good) tag[7] ^= 0x40;
        tamzel_test::Bytes out(c2.size());
        secret(x2y2);
        const int ok = tamzel::sm2::finish_decrypt(md, x2y2.data(), 32, c2.data(), c2.size(), tag.data(), out.data(),
                                                   nullptr, nullptr);
        reveal(&ok, sizeof ok);
        reveal(out);
        reveal(x2y2);
        EXPECT_EQ(ok, good ? 1 : 0);
        if (good) {
            EXPECT_EQ(tamzel_test::to_hex(out), tamzel_test::to_hex(tamzel_test::hex(kM)));
        }
    }
    EVP_MD_release(md);
}

const Case kCases[] = {
    {"sm2_decrypt_tail", sm2_decrypt_tail, 0},
};

class Sm2Secrets : public ::testing::TestWithParam<Case> {};

TEST_P(Sm2Secrets, NoBranchOrIndexOnSecrets) { GetParam().run(GetParam().cap); }

INSTANTIATE_TEST_SUITE_P(Sm2, Sm2Secrets, ::testing::ValuesIn(kCases), ct_check::case_name);

}  // namespace
