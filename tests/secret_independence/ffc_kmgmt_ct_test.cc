// Secret independence of the FFC key managers' match on private values:
// the DH and DSA key managers compare two keys' private values with the
// values secret (their limb counts public); the library declassifies the
// verdict through the hook installed here.
// Keys: RFC 5114 A.1 (the IUT's key) and the p, q and first x of the FIPS 186-3 CAVP
// KeyPair.rsp (g is not compared here).
#include <gtest/gtest.h>

#include <string>

#include "ffc/ffc_test_util.h"
#include "internal/dh.h"
#include "internal/dsa.h"
#include "internal/evp_pkey.h"
#include "tests/secret_independence/ct_marks.h"
#include "varnel/evp.h"

using ct_check::Case;
using ct_check::reveal;
using ct_check::secret;
using namespace ffc_test;

namespace {

using Declassifier = ct_check::FfcDeclassified;
using ct_check::reveal_all_limbs;
using ct_check::secret_used_limbs;

constexpr const char* kDhP =
    "B10B8F96A080E01DDE92DE5EAE5D54EC52C99FBCFB06A3C69A6A9DCA52D23B616073E28675A23D189838EF1E2EE652C013ECB4AEA9061123"
    "24975C3CD49B83BFACCBDD7D90C4BD7098488E9C219A73724EFFD6FAE5644738FAA31A4FF55BCCC0A151AF5F0DC8B4BD45BF37DF365C1A"
    "65E68CFDA76D4DA708DF1FB2BC2E4A4371";
constexpr const char* kDhQ = "F518AA8781A8DF278ABA4E7D64B7CB9D49462353";
constexpr const char* kDhG =
    "A4D1CBD5C3FD34126765A442EFB99905F8104DD258AC507FD6406CFF14266D31266FEA1E5C41564B777E690F5504F213160217B4B01B88"
    "6A5E91547F9E2749F4D7FBD7D3B9A92EE1909D0D2263F80A76A6A24C087A091F531DBF0A0169B6A28AD662A4D18E73AFA32D779D5918D0"
    "8BC8858F4DCEF97C2A24855E6EEB22B3B2E5";
constexpr const char* kDhX = "9392C9F9EB6A7A6A9022F7D83E7223C6835BBDDA";

constexpr const char* kDsaP =
    "d38311e2cd388c3ed698e82fdf88eb92b5a9a483dc88005d4b725ef341eabb47cf8a7a8a41e792a156b7ce97206c4f9c5ce6fc5ae7912102"
    "b6b502e59050b5b21ce263dddb2044b652236f4d42ab4b5d6aa73189cef1ace778d7845a5c1c1c7147123188f8dc551054ee162b634d60f0"
    "97f719076640e20980a0093113a8bd73";
constexpr const char* kDsaQ = "96c5390a8b612c0e422bb2b0ea194a3ec935a281";
constexpr const char* kDsaX = "8185fee9cc7c0e91fd85503274f1cd5a3fd15a49";

struct Pair {
    void* a;
    void* b;
    void* c;  // differs from a in its last bit
};

// Runs the key manager's match on private values: equal, then unequal.
void match_private(const char* km_name, Pair keys, const BIGNUM* xa, const BIGNUM* xb, const BIGNUM* xc) {
    Declassifier d;
    EVP_KEY_MANAGER* km = EVP_KEYMGMT_lookup(nullptr, km_name, nullptr);
    ASSERT_NE(km, nullptr);
    for (const BIGNUM* x : {xa, xb, xc}) secret_used_limbs(x);
    int same = evp_keymgmt_op_match(km, keys.a, keys.b, 1);
    int differ = evp_keymgmt_op_match(km, keys.a, keys.c, 1);
    reveal(&same, sizeof same);
    reveal(&differ, sizeof differ);
    for (const BIGNUM* x : {xa, xb, xc}) reveal_all_limbs(x);
    EXPECT_EQ(same, 1);
    EXPECT_EQ(differ, 0);
    EVP_KEYMGMT_release(km);
}

BIGNUM* private_value(const char* hex_text, bool flip) {
    BIGNUM* x = raw(hex_text);
    if (flip) BN_increment_by_word(x, 1);
    BN_add_flags(x, BN_FLAG_CONSTANT_TIME);
    return x;
}

void dh_match_private(uint32_t) {
    DH* k[3];
    BIGNUM* x[3];
    for (int i = 0; i < 3; ++i) {
        k[i] = DH_create();
        ASSERT_TRUE(DH_attach_pqg(k[i], raw(kDhP), raw(kDhQ), raw(kDhG)));
        x[i] = private_value(kDhX, i == 2);
        ASSERT_TRUE(DH_attach_key_pair(k[i], nullptr, x[i]));
    }
    match_private("DH", Pair{k[0], k[1], k[2]}, x[0], x[1], x[2]);
    for (DH* d : k) DH_release(d);
}

void dsa_match_private(uint32_t) {
    DSA* k[3];
    BIGNUM* x[3];
    for (int i = 0; i < 3; ++i) {
        k[i] = DSA_create();
        ASSERT_TRUE(DSA_attach_pqg(k[i], raw(kDsaP), raw(kDsaQ), raw("02")));
        x[i] = private_value(kDsaX, i == 2);
        ASSERT_TRUE(DSA_attach_key_pair(k[i], nullptr, x[i]));
    }
    match_private("DSA", Pair{k[0], k[1], k[2]}, x[0], x[1], x[2]);
    for (DSA* d : k) DSA_release(d);
}

const Case kCases[] = {
    {"dh_kmgmt_match_private", dh_match_private, 0},
    {"dsa_kmgmt_match_private", dsa_match_private, 0},
};

class FfcKeyMatchSecrets : public ::testing::TestWithParam<Case> {};

TEST_P(FfcKeyMatchSecrets, NoBranchOrIndexOnSecrets) { GetParam().run(GetParam().cap); }

INSTANTIATE_TEST_SUITE_P(FiniteField, FfcKeyMatchSecrets, ::testing::ValuesIn(kCases), ct_check::case_name);

}  // namespace
