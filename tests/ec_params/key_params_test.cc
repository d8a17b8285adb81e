// EC key material and settings from parameter records, and duplication by
// selection.
#include <gtest/gtest.h>

#include "tests/ec_params/key_type_util.h"

using namespace ec_params_test;

namespace {

// Peeks at the newest error without clearing it, so a test that reads a reason empties the queue
// first; a reason left by an earlier call could otherwise pass for the expected one.
uint32_t reason_now() { return reason_of(ERR_peek_newest_code()); }

Key p256_pair() {
    Key k(EC_KEY_create_by_curve_name(415));
    EXPECT_TRUE(EC_KEY_generate_key(k.get()));
    return k;
}

Bytes point_octets(const EC_KEY* k, int form) {
    unsigned char* buf = nullptr;
    const size_t n = EC_KEY_public_to_buf(k, form, &buf, nullptr);
    Bytes b(buf, buf + n);
    VARL_free(buf);
    return b;
}

TEST(EcKeyParams, PrivateOnlyImport) {
    Key src = p256_pair();
    unsigned char d[32];
    // Padded to the full 32 octets: a scalar with a leading zero octet would otherwise come out
    // shorter and leave part of the buffer unset.
    ASSERT_EQ(BN_to_bytes_be_padded(EC_KEY_peek_private_scalar(src.get()), d, 32), 32);
    // Parameter records carry integers in native byte order.
    BIGNUM* dn = BN_from_bytes_be(d, 32, nullptr);
    unsigned char native[32];
    VARL_PARAM priv = VARL_PARAM_make_bignum("priv", native, sizeof native);
    ASSERT_TRUE(VARL_PARAM_write_bignum(&priv, dn));
    BN_destroy(dn);
    // Built after the write, so the copied record holds whatever the write left in it; it still
    // points into native, which has to outlive both imports.
    VARL_PARAM params[] = {priv, VARL_PARAM_make_terminator()};

    Key k(EC_KEY_create_by_curve_name(415));
    ASSERT_TRUE(varl_ec_key_from_params(k.get(), params, 1));
    ASSERT_NE(EC_KEY_peek_private_scalar(k.get()), nullptr);
    EXPECT_EQ(BN_compare(EC_KEY_peek_private_scalar(k.get()), EC_KEY_peek_private_scalar(src.get())), 0);
    EXPECT_TRUE(BN_flag_bits(EC_KEY_peek_private_scalar(k.get()), BN_FLAG_CONSTANT_TIME));
    // The import does not compute a public point from the scalar; the key succeeds as private
    // only.
    EXPECT_EQ(EC_KEY_peek_public_point(k.get()), nullptr);

    // Without the private wish the scalar is not read.
    Key pub_only(EC_KEY_create_by_curve_name(415));
    ASSERT_TRUE(varl_ec_key_from_params(pub_only.get(), params, 0));
    EXPECT_EQ(EC_KEY_peek_private_scalar(pub_only.get()), nullptr);

    // No group: refused.
    Key bare(EC_KEY_create());
    EXPECT_EQ(varl_ec_key_from_params(bare.get(), params, 1), 0);
}

TEST(EcKeyParams, PublicImportChecksThePoint) {
    Key src = p256_pair();
    // 33 octets: a form octet and the 32-octet x-coordinate. The import has to recover y, so
    // equality with the source point below covers decompression too.
    Bytes q = point_octets(src.get(), EC_POINT_FORM_COMPRESSED);
    VARL_PARAM params[] = {VARL_PARAM_make_octet_string("pub", q.data(), q.size()), VARL_PARAM_make_terminator()};
    Key k(EC_KEY_create_by_curve_name(415));
    ASSERT_TRUE(varl_ec_key_from_params(k.get(), params, 1));
    EXPECT_EQ(EC_POINT_cmp(EC_KEY_peek_group(k.get()), EC_KEY_peek_public_point(k.get()),
                           EC_KEY_peek_public_point(src.get()), nullptr),
              0);
    // The record still refers to q's storage, so editing in place is enough to change what is
    // imported. A changed x may still lie on the curve, as about half of all values do; the bad
    // form octet makes the refusal certain.
    q[5] ^= 1;
    q[0] = 0x05;  // not a point form
    Key bad(EC_KEY_create_by_curve_name(415));
    EXPECT_EQ(varl_ec_key_from_params(bad.get(), params, 1), 0);
    EXPECT_EQ(EC_KEY_peek_public_point(bad.get()), nullptr);
}

// The four settings go through one function and mostly one key, so the steps build on each other:
// the compressed form chosen first decides the length of the DER difference at the end.
TEST(EcKeyParams, OtherSettings) {
    Key k = p256_pair();
    VARL_PARAM fmt[] = {VARL_PARAM_make_utf8_string("point-format", const_cast<char*>("COMPRESSED"), 0),
                        VARL_PARAM_make_terminator()};
    ASSERT_TRUE(ec_key_point_format_fromdata(k.get(), fmt));
    EXPECT_EQ(EC_KEY_query_point_form(k.get()), EC_POINT_FORM_COMPRESSED);
    // The form is held by the key and by its group, and both have to change.
    EXPECT_EQ(EC_GROUP_query_point_form(EC_KEY_peek_group(k.get())), EC_POINT_FORM_COMPRESSED);
    VARL_PARAM bad_fmt[] = {VARL_PARAM_make_utf8_string("point-format", const_cast<char*>("squeezed"), 0),
                            VARL_PARAM_make_terminator()};
    ERR_empty_queue();
    EXPECT_EQ(ec_key_point_format_fromdata(k.get(), bad_fmt), 0);
    EXPECT_EQ(reason_now(), static_cast<uint32_t>(EC_R_INVALID_FORM));

    // Starts from a different check setting, so the next step shows that the new one replaces it
    // under the mask and is not merely added.
    EC_KEY_add_flags(k.get(), EC_KEY_CHECK_NAMED);
    VARL_PARAM check[] = {VARL_PARAM_make_utf8_string("group-check", const_cast<char*>("Named-NIST"), 0),
                          VARL_PARAM_make_terminator()};
    ASSERT_TRUE(ec_key_point_format_fromdata(k.get(), check));
    EXPECT_EQ(EC_KEY_query_flags(k.get()) & EC_KEY_CHECK_MASK, static_cast<unsigned>(EC_KEY_CHECK_NAMED_NIST));
    VARL_PARAM bad_check[] = {VARL_PARAM_make_utf8_string("group-check", const_cast<char*>("strict"), 0),
                              VARL_PARAM_make_terminator()};
    ERR_empty_queue();
    const unsigned int before = EC_KEY_query_flags(k.get());
    EXPECT_EQ(ec_key_point_format_fromdata(k.get(), bad_check), 0);
    EXPECT_EQ(EC_KEY_query_flags(k.get()), before);
    // An unknown check name fails silently, unlike an unknown point format, which queues a reason;
    // a caller has only the return value to go by.
    EXPECT_EQ(ERR_peek_newest_code(), 0u);

    // Cofactor 1: accepted and nothing set; 2 is no mode.
    int one = 1, two = 2;
    VARL_PARAM cof[] = {VARL_PARAM_make_int("use-cofactor-flag", &one), VARL_PARAM_make_terminator()};
    ASSERT_TRUE(ec_key_point_format_fromdata(k.get(), cof));
    EXPECT_EQ(EC_KEY_query_flags(k.get()) & EC_KEY_COFACTOR_ECDH, 0u);
    VARL_PARAM cof2[] = {VARL_PARAM_make_int("use-cofactor-flag", &two), VARL_PARAM_make_terminator()};
    EXPECT_EQ(ec_key_point_format_fromdata(k.get(), cof2), 0);
    // A curve with cofactor 4 takes the flag.
    Key c4(EC_KEY_create_by_curve_name(705));  // secp112r2
    ASSERT_TRUE(ec_key_point_format_fromdata(c4.get(), cof));
    EXPECT_NE(EC_KEY_query_flags(c4.get()) & EC_KEY_COFACTOR_ECDH, 0u);
    EXPECT_EQ(varl_ec_choose_ecdh_cofactor_mode(c4.get(), 0), 1);
    EXPECT_EQ(EC_KEY_query_flags(c4.get()) & EC_KEY_COFACTOR_ECDH, 0u);

    // "include-public" 0 leaves the public key out of the SEC 1 DER.
    int zero = 0;
    VARL_PARAM incl[] = {VARL_PARAM_make_int("include-public", &zero), VARL_PARAM_make_terminator()};
    const int with_pub = i2d_ECPrivateKey(k.get(), nullptr);
    ASSERT_TRUE(ec_key_point_format_fromdata(k.get(), incl));
    EXPECT_NE(EC_KEY_query_enc_flags(k.get()) & EC_KEY_ENC_NO_PUBLIC, 0u);
    // Less [1] { BIT STRING } of a compressed point.
    EXPECT_EQ(i2d_ECPrivateKey(k.get(), nullptr), with_pub - (2 + 2 + 1 + 33));
}

TEST(EcKeyParams, DuplicateBySelection) {
    Key src = p256_pair();
    // Non-default flags on the source, since a copy that dropped them would otherwise look the
    // same as one that kept them.
    EC_KEY_add_flags(src.get(), EC_KEY_CHECK_NAMED);
    EC_KEY_put_enc_flags(src.get(), EC_KEY_ENC_NO_PUBLIC);
    Key all(varl_ec_key_dup(src.get(), 0x87));
    ASSERT_TRUE(all);
    EXPECT_EQ(BN_compare(EC_KEY_peek_private_scalar(all.get()), EC_KEY_peek_private_scalar(src.get())), 0);
    EXPECT_NE(EC_KEY_peek_public_point(all.get()), nullptr);
    EXPECT_EQ(EC_KEY_query_enc_flags(all.get()), static_cast<unsigned>(EC_KEY_ENC_NO_PUBLIC));
    EXPECT_EQ(EC_KEY_query_flags(all.get()), EC_KEY_query_flags(src.get()));
    EXPECT_EQ(EC_KEY_check_key(all.get()), 1);

    Key params(varl_ec_key_dup(src.get(), 4));
    ASSERT_TRUE(params);
    EXPECT_NE(EC_KEY_peek_group(params.get()), nullptr);
    EXPECT_EQ(EC_KEY_peek_public_point(params.get()), nullptr);
    EXPECT_EQ(EC_KEY_peek_private_scalar(params.get()), nullptr);
    // The encoding flags do not travel with the parameters alone: the source has one set, the copy
    // has none.
    EXPECT_EQ(EC_KEY_query_enc_flags(params.get()), 0u);

    // Key parts without the parameters have no group to live in.
    EXPECT_EQ(varl_ec_key_dup(src.get(), 2), nullptr);
    EXPECT_EQ(varl_ec_key_dup(src.get(), 1), nullptr);
    ERR_empty_queue();
    EXPECT_EQ(varl_ec_key_dup(nullptr, 0x87), nullptr);
    EXPECT_EQ(reason_now(), static_cast<uint32_t>(ERR_R_PASSED_NULL_PARAMETER));
    EXPECT_EQ(varl_ec_key_uses_foreign_method(src.get()), 0);
}

int copy_ok(EC_KEY*, const EC_KEY*) { return 1; }
int copy_refused(EC_KEY*, const EC_KEY*) { return 0; }

// A key method's copy hook must see both key parts and agree.
TEST(EcKeyParams, DuplicateRunsTheCopyHook) {
    for (bool agree : {true, false}) {
        EC_KEY_ops* ops = EC_KEY_ops_create(EC_KEY_builtin_method());
        EC_KEY_ops_put_init(ops, nullptr, nullptr, agree ? copy_ok : copy_refused, nullptr, nullptr, nullptr);
        Key src = p256_pair();
        ASSERT_TRUE(EC_KEY_install_method(src.get(), ops));
        EXPECT_EQ(varl_ec_key_uses_foreign_method(src.get()), 1);
        Key all(varl_ec_key_dup(src.get(), 0x87));
        EXPECT_EQ(static_cast<bool>(all), agree);
        // 0x84 is 0x87 without the two key parts, 1 and 2. It is refused in both rounds, even when
        // the hook would agree.
        EXPECT_EQ(varl_ec_key_dup(src.get(), 0x84), nullptr);
        // Both keys go before the method table they use, as releasing a key can still go through
        // its method.
        all.reset();
        src.reset();
        EC_KEY_ops_destroy(ops);
    }
}

}  // namespace
