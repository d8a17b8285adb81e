// Secret independence of derivation through the key-exchange front end and
// the default provider's exchanges, the private key secret: X25519 and X448
// (RFC 7748 sections 6.1 and 6.2), ECDH on P-256 (CAVP KAS ECC) and DH with
// padding (RFC 5114 A.1). Peer keys and lengths are public; only verdicts
// the key code declassifies (the zero check, R's x) are revealed.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "internal/ec_key_impl.h"
#include "internal/ecx.h"
#include "internal/evp_pkey.h"
#include "internal/ffc.h"
#include "support/vectors.h"
#include "varnel/dh.h"
#include "varnel/ec.h"
#include "varnel/param_build.h"
#include "support/hex.h"
#include "tests/secret_independence/ct_marks.h"
#include "varnel/err.h"
#include "varnel/pkey_ops.h"

namespace {

using ct_check::reveal;
using ct_check::secret;
using tamzel_test::hex;
using tamzel_test::to_hex;

// A test vector rather than ct_check::Case, which is not brought in here. The type is the name the
// key is created by; the other fields are hex.
struct Case {
    const char* type;
    const char *priv, *peer, *shared;
};

using ct_check::reveal_hook;

// The hook lets the key code declare its zero check's verdict public. It stays installed for both
// vectors and is taken out by the nullptr call at the end.
TEST(ExchangeSecrets, EcxDeriveThroughFrontEnd) {
    tamzel::ec::test_only_install_declassify(reveal_hook);
    const Case cases[] = {
        {"X25519", "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
         "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f",
         "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"},
        {"X448",
         "9a8f4925d1519f5775cf46b04b5800d4ee9ee8bae8bc5565d498c28dd9c9baf574a9419744897391006382a6f127ab1d9ac2d8c0a598726b",
         "3eb7a829b0cd20f5bcfc0b599b6feccf6da4627107bdb0d4f345b43027d8b972fc3e34fb4232a13ca706dcb57aec3dae07bdc1c67bf33609",
         "07fff4181ac6cc95ec1c16a94a0f74d12da232ce40a77552281d282bb60c0b56fd2464c335543936521c24403085d59a449a5037514a879d"},
    };
    for (const Case& c : cases) {
        const auto priv = hex(c.priv), peer = hex(c.peer);
        EVP_PKEY* own = EVP_PKEY_make_raw_private_key_ex(nullptr, c.type, nullptr, priv.data(), priv.size());
        EVP_PKEY* other = EVP_PKEY_make_raw_public_key_ex(nullptr, c.type, nullptr, peer.data(), peer.size());
        ASSERT_NE(own, nullptr);
        ASSERT_NE(other, nullptr);
        // The marks must land on the copy inside the key object, not on the local priv bytes, so
        // the test reaches into keydata for it.
        auto* key = static_cast<ECX_KEY*>(own->keydata);
        ASSERT_NE(key->privkey, nullptr);
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_create_for_key(nullptr, own, nullptr);
        ASSERT_EQ(EVP_PKEY_derive_start(ctx), 1);
        ASSERT_EQ(EVP_PKEY_derive_set_peer_ex(ctx, other, 0), 1);
        // Key creation, start and peer setting are done by now, which leaves the derivation as the
        // marked step.
        secret(key->privkey, key->keylen);
        // Sized for X448, the longer of the two. X25519 fills 32 of the 56 bytes and n then tells
        // how many to compare.
        unsigned char out[56];
        size_t n = sizeof out;
        // The return value may depend on secret data, so it is declassified before the expectation
        // branches on it.
        const int ok = ct_check::revealed(EVP_PKEY_derive(ctx, out, &n));
        reveal(out, sizeof out);
        EXPECT_EQ(ok, 1) << c.type;
        EXPECT_EQ(to_hex(out, n), c.shared) << c.type;
        reveal(key->privkey, key->keylen);
        EVP_PKEY_CTX_release(ctx);
        EVP_PKEY_release(other);
        EVP_PKEY_release(own);
    }
    tamzel::ec::test_only_install_declassify(nullptr);
}

using ct_check::reveal_all_limbs;
using ct_check::secret_all_limbs;

// Bytes need an even number of digits, so an odd text gets a leading zero: "ABC" becomes "0ABC",
// the bytes 0A BC. The caller owns the number returned.
BIGNUM* bn_hex(const std::string& h) {
    const auto b = hex(h.size() % 2 ? "0" + h : h);
    return BN_from_bytes_be(b.data(), static_cast<int>(b.size()), nullptr);
}

// A provider key of `type` from big numbers (by name) and a UTF-8 group.
EVP_PKEY* key_from(const char* type, const char* group, const std::vector<std::pair<const char*, std::string>>& nums,
                   const char* pub_octets_hex = nullptr) {
    // The numbers and the public octets live until the key has been made, so it does not matter
    // whether the builder copies them or keeps pointers.
    VARL_PARAM_BLD* bld = VARL_PARAM_BLD_create();
    std::vector<BIGNUM*> held;
    if (group != nullptr) VARL_PARAM_BLD_push_utf8_string(bld, "group", group, 0);
    const auto pub = pub_octets_hex != nullptr ? hex(pub_octets_hex) : tamzel_test::Bytes{};
    if (pub_octets_hex != nullptr) VARL_PARAM_BLD_push_octet_string(bld, "pub", pub.data(), pub.size());
    for (const auto& [name, value] : nums) {
        held.push_back(bn_hex(value));
        VARL_PARAM_BLD_push_bignum(bld, name, held.back());
    }
    VARL_PARAM* params = VARL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* c = EVP_PKEY_CTX_create_for_name(nullptr, type, nullptr);
    EVP_PKEY* k = nullptr;
    // The import runs after a successful start; if either step fails the result is null, which the
    // callers assert against. The cleanup below is shared by both outcomes.
    if (EVP_PKEY_fromdata_start(c) != 1 || EVP_PKEY_fromdata(c, &k, 0x87, params) != 1) k = nullptr;
    EVP_PKEY_CTX_release(c);
    VARL_PARAM_destroy(params);
    VARL_PARAM_BLD_destroy(bld);
    for (BIGNUM* b : held) BN_destroy(b);
    return k;
}

// Derives with the own key's secret big number marked; the output revealed.
std::string derive_marked(EVP_PKEY* own, EVP_PKEY* peer, const BIGNUM* priv, const VARL_PARAM* params, size_t len) {
    // The parameters go in at init, before the peer and before the marks. Null means no extra
    // settings, as in the ECDH test.
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_create_for_key(nullptr, own, nullptr);
    EXPECT_EQ(EVP_PKEY_derive_init_ex(ctx, params), 1);
    EXPECT_EQ(EVP_PKEY_derive_set_peer_ex(ctx, peer, 0), 1);
    // len must not exceed these 256 bytes; the callers pass 32 and 128. It is also handed over as
    // the capacity, so the exchange is told the exact size expected.
    unsigned char out[256];
    size_t n = len;
    secret_all_limbs(priv);
    const int ok = ct_check::revealed(EVP_PKEY_derive(ctx, out, &n));
    // priv is borrowed from own, so the marks come off here, before the caller releases that key.
    reveal_all_limbs(priv);
    reveal(out, sizeof out);
    EVP_PKEY_CTX_release(ctx);
    EXPECT_EQ(ok, 1);
    return ok == 1 ? to_hex(out, n) : "";
}

// One vector is enough: the loop skips to the first one that fits, runs it and stops.
TEST(ExchangeSecrets, EcdhP256ThroughFrontEnd) {
    tamzel::ec::test_only_install_declassify(reveal_hook);
    for (const auto& c : tamzel_test::load_vectors("ECDH/KASValidityTest_ECCStaticUnified_NOKC_ZZOnly_resp.fax")) {
        // rfind with position 0 is a prefix test, so the section name has to begin with "EC". The
        // Result text has to begin with "P (0", which leaves out vectors recorded with another
        // outcome.
        if (c.section.rfind("EC", 0) != 0 || !c.has("Result") || c.str("Result").find("P (0") != 0) continue;
        // The 04 octet announces an uncompressed point, followed by x and y. On P-256 that makes 1
        // + 32 + 32 = 65 octets.
        const std::string own_pub = "04" + c.str("QsIUTx") + c.str("QsIUTy");
        const std::string peer_pub = "04" + c.str("QsCAVSx") + c.str("QsCAVSy");
        EVP_PKEY* own = key_from("EC", "prime256v1", {{"priv", c.str("dsIUT")}}, own_pub.c_str());
        EVP_PKEY* peer = key_from("EC", "prime256v1", {}, peer_pub.c_str());
        ASSERT_NE(own, nullptr);
        ASSERT_NE(peer, nullptr);
        // A borrowed pointer into own's key data: it is not freed here and must not be used after
        // own is released.
        const BIGNUM* d = EC_KEY_peek_private_scalar(static_cast<EC_KEY*>(own->keydata));
        EXPECT_EQ(derive_marked(own, peer, d, nullptr, 32), c.str("Z"));
        EVP_PKEY_release(peer);
        EVP_PKEY_release(own);
        break;
    }
    tamzel::ec::test_only_install_declassify(nullptr);
}

TEST(ExchangeSecrets, DhPaddedThroughFrontEnd) {
    varl_ffc_test_only_install_declassify(reveal_hook);
    std::map<std::string, std::string> f;
    for (const auto& c : tamzel_test::load_vectors("rfc5114/RFC5114.txt")) {
        // Fields are gathered over successive records and the first value of a name wins, so group
        // parameters given in an earlier record join the key values of a later one. The test for Z
        // comes after the merge, so the record holding Z is taken in completely.
        for (const auto& [k, v] : c.fields)
            if (!f.count(k)) f[k] = v;
        if (f.count("Z")) break;
    }
    // Both keys carry p, q and g explicitly instead of a group name, and must agree on them to be
    // used together.
    EVP_PKEY* own = key_from("DHX", nullptr,
                             {{"p", f["P"]}, {"q", f["Q"]}, {"g", f["G"]}, {"pub", f["YstatIUT"]}, {"priv", f["XstatIUT"]}});
    EVP_PKEY* peer = key_from("DHX", nullptr, {{"p", f["P"]}, {"q", f["Q"]}, {"g", f["G"]}, {"pub", f["YstatCAVS"]}});
    ASSERT_NE(own, nullptr);
    ASSERT_NE(peer, nullptr);
    int one = 1;
    // The parameter is built from the address of one, so that variable has to outlive the
    // derivation. Padding keeps leading zero bytes, so the secret has the full 128 bytes of the
    // prime whatever its value.
    VARL_PARAM pad[] = {VARL_PARAM_make_int("pad", &one), VARL_PARAM_make_terminator()};
    std::string z = f["Z"];
    // to_hex writes lower case, so the expected text is brought to it: 'A' is 65 and becomes 97,
    // 'a'. Digits stay as they are.
    for (auto& ch : z) ch = static_cast<char>(ch >= 'A' && ch <= 'F' ? ch + 32 : ch);
    EXPECT_EQ(derive_marked(own, peer, DH_peek_priv(static_cast<DH*>(own->keydata)), pad, 128), z);
    EVP_PKEY_release(peer);
    EVP_PKEY_release(own);
    varl_ffc_test_only_install_declassify(nullptr);
}

}  // namespace
