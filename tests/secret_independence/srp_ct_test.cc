// Secret independence of the SRP premaster secrets (RFC 5054 appendix B):
// the server's with b marked secret, the client's with a and x secret.
#include <gtest/gtest.h>

#include <string>

#include "internal/mem.h"
#include "tests/secret_independence/ct_marks.h"
#include "varnel/bn.h"
#include "varnel/srp.h"

using ct_check::Case;
using ct_check::reveal;
using ct_check::secret;

namespace {

constexpr const char* kN =
    "EEAF0AB9ADB38DD69C33F80AFA8FC5E86072618775FF3C0B9EA2314C9C256576D674DF7496EA81D3383B4813D692C6E0E0D5D8E250B98BE4"
    "8E495C1D6089DAD15DC7D7B46154D6B6CE8EF4AD69B15D4982559B297BCF1885C529F566660E57EC68EDBC3C05726CC02FD4CBF4976EAA9A"
    "FD5138FE8376435B9FC61D2FC0EB06E3";
constexpr const char* kV =
    "7E273DE8696FFC4F4E337D05B4B375BEB0DDE1569E8FA00A9886D8129BADA1F1822223CA1A605B530E379BA4729FDC59F105B4787E5186F5"
    "C671085A1447B52A48CF1970B4FB6F8400BBF4CEBFBB168152E08AB5EA53D15C1AFF87B2B9DA6E04E058AD51CC72BFC9033B564E26480D78"
    "E955A5E29E7AB245DB2BE315E2099AFB";
// The private exponent b, 64 hex digits or 256 bits. The public value B is kPubB, and kA and kPubA
// pair up the same way, so swapping them would mark a public number secret.
constexpr const char* kB = "E487CB59D31AC550471E81F00F6928E01DDA08E974A004F49E61F5D105284D20";
constexpr const char* kPubA =
    "61D5E490F6F1B79547B0704C436F523DD0E560F0C64115BB72557EC44352E8903211C04692272D8B2D1A5358A2CF1B6E0BFCF99F921530EC"
    "8E39356179EAE45E42BA92AEACED825171E1E8B9AF6D9C03E1327F44BE087EF06530E69F66615261EEF54073CA11CF5858F0EDFDFE15EFEA"
    "B349EF5D76988A3672FAC47B0769447B";
constexpr const char* kU = "CE38B9593487DA98554ED47D70A7AE5F462EF019";
constexpr const char* kA = "60975527035CF2AD1989806F0407210BC81EDC04E2762A56AFD529DDDA2D4393";
constexpr const char* kX = "94B7555AABE9127CC58CCF4993DB6CF84D16C124";
constexpr const char* kPubB =
    "BD0C61512C692C0CB6D041FA01BB152D4916A1E77AF46AE105393011BAF38964DC46A0670DD125B95A981652236F99D9B681CBF87837EC99"
    "6C6DA04453728610D0C6DDB58B318885D7D82C7F8DEB75CE7BD4FBAA37089E6F9C6059F388838E7A00030B331EB76840910440B1B27AAEAE"
    "EB4012B7D7665238A8E3FB004B117B58";
// Both sides must reach this one value. It is compared as text with BN_bn2hex output, so it stays
// in upper case.
constexpr const char* kS =
    "B0DC82BABCF30674AE450C0287745E7990A3381F63B387AAF271A10D233861E359B48220F7C4693C9AE12B0A6F67809F0876E2D013800D6C"
    "41BB59B6D5979B5C00A172B4A2A5903A0BDCAF8A709585EB2AFAFA8F3499B200210DCC1F10EB33943CD67FC88A2F39A4BE5BEC4EC0A3212D"
    "C346D7E474B29EDE8A469FFECA686E5A";

// BN_hex2bn allocates the number because b starts out null; the caller owns it and destroys it.
BIGNUM* num(const char* h) {
    BIGNUM* b = nullptr;
    EXPECT_GT(BN_hex2bn(&b, h), 0);
    return b;
}

// Marks only the limbs in use, leaving the header and so the length public: the 160-bit kX fills
// three 64-bit limbs, 24 bytes.
void secret_limbs(const BIGNUM* a) { secret(a->limbs, static_cast<size_t>(a->used) * sizeof(BN_ULONG)); }
// The header comes first because the next line reads limbs and allocated from it, and in a
// computed result those fields may themselves derive from secrets. The whole allocation is
// cleared, not just the used limbs.
void reveal_limbs(const BIGNUM* a) {
    reveal(a, sizeof *a);
    reveal(a->limbs, static_cast<size_t>(a->allocated) * sizeof(BN_ULONG));
}

// Reveals s before conversion, since BN_bn2hex branches on the digits. Frees the string but leaves
// s to the caller.
std::string hex_of(BIGNUM* s) {
    reveal_limbs(s);
    char* h = BN_bn2hex(s);
    std::string out(h);
    VARL_free(h);
    return out;
}

void server_secret(uint32_t) {
    BIGNUM *N = num(kN), *v = num(kV), *b = num(kB), *A = num(kPubA), *u = num(kU);
    // The flag requests constant-time arithmetic for the exponent and has to be set before the
    // computation.
    BN_add_flags(b, BN_FLAG_CONSTANT_TIME);
    secret_limbs(b);
    BIGNUM* S = SRP_compute_server_secret(A, v, u, b, N);
    reveal_limbs(b);
    ASSERT_NE(S, nullptr);
    EXPECT_EQ(hex_of(S), kS);
    for (BIGNUM* x : {N, v, b, A, u, S}) BN_destroy(x);
}

// The client's S = (B - k g^x)^(a + u x) mod N, what TLS makes its
// premaster from.
void client_secret(uint32_t) {
    BIGNUM *N = num(kN), *g = num("2"), *B = num(kPubB), *x = num(kX), *a = num(kA), *u = num(kU);
    // The exponent a + u x and the power g^x both depend on these two; N, g, B and u stay public.
    for (BIGNUM* v : {a, x}) {
        BN_add_flags(v, BN_FLAG_CONSTANT_TIME);
        secret_limbs(v);
    }
    BIGNUM* S = SRP_compute_client_secret(N, B, g, x, a, u);
    reveal_limbs(a);
    reveal_limbs(x);
    ASSERT_NE(S, nullptr);
    EXPECT_EQ(hex_of(S), kS);
    for (BIGNUM* v : {N, g, B, x, a, u, S}) BN_destroy(v);
}

const Case kCases[] = {
    {"srp_server_secret", server_secret, 0},
    {"srp_client_secret", client_secret, 0},
};

class SrpSecrets : public ::testing::TestWithParam<Case> {};

// Unlike the SM2 suite, this has no processor check, as both cases pass a cap of 0; a case with a
// nonzero cap would need the ct_check::runnable skip.
TEST_P(SrpSecrets, NoBranchOrIndexOnSecrets) { GetParam().run(GetParam().cap); }

INSTANTIATE_TEST_SUITE_P(Srp, SrpSecrets, ::testing::ValuesIn(kCases), ct_check::case_name);

}  // namespace
