// Secret independence of moving a private EC key into and out of the EC
// key manager: "priv" imported from a parameter array into a P-256 key, and
// read back padded to the order's length. The scalar is secret but for its
// leading byte (its length is public). The key is the FIPS 186-3 P-256 key
// pair of ec_ct_test.cc (CAVP KeyPair.rsp).
#include <gtest/gtest.h>

#include <bit>

#include "internal/ec.h"
#include "internal/evp_pkey.h"
#include "support/hex.h"
#include "tests/secret_independence/ct_marks.h"
#include "varnel/bn.h"
#include "varnel/params.h"

namespace {

using ct_check::reveal;
using ct_check::secret;
using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

constexpr const char* kD = "c9806898a0334916c860748880a541f093b579a9b1f32934d86c363c39800357";

TEST(EcKeyMoveSecrets, KeyManagerPrivateScalarInAndOut) {
    EVP_KEY_MANAGER* km = EVP_KEYMGMT_lookup(nullptr, "EC", nullptr);
    ASSERT_NE(km, nullptr);
    const Bytes be = hex(kD);
    BIGNUM* d = BN_from_bytes_be(be.data(), static_cast<int>(be.size()), nullptr);
    Bytes native(be.size());
    VARL_PARAM priv = VARL_PARAM_make_bignum("priv", native.data(), native.size());
    ASSERT_EQ(VARL_PARAM_write_bignum(&priv, d), 1);
    BN_destroy(d);
    const bool big = std::endian::native == std::endian::big;
    secret(native.data() + (big ? 1 : 0), native.size() - 1);
    VARL_PARAM params[] = {VARL_PARAM_make_utf8_string("group", const_cast<char*>("P-256"), 0), priv,
                           VARL_PARAM_make_terminator()};
    void* keydata = evp_keymgmt_op_new(km);
    ASSERT_NE(keydata, nullptr);
    ASSERT_EQ(evp_keymgmt_op_import(km, keydata, EVP_KEY_PARTS_DOMAIN | EVP_KEY_PARTS_PRIVATE, params), 1);

    Bytes out(32);
    VARL_PARAM get[] = {VARL_PARAM_make_bignum("priv", out.data(), out.size()), VARL_PARAM_make_terminator()};
    ASSERT_EQ(evp_keymgmt_op_get_params(km, keydata, get), 1);
    reveal(out.data(), out.size());
    EXPECT_EQ(get[0].return_size, 32u);
    Bytes out_be(out.rbegin(), out.rend());
    EXPECT_EQ(to_hex(big ? out : out_be), kD);
    evp_keymgmt_op_free(km, keydata);
    EVP_KEYMGMT_release(km);
}

}  // namespace
