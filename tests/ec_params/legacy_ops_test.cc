// The EC legacy key operations: generation, ECDSA over a digest, ECDH with
// the cofactor mode and the X9.63 KDF, the controls and the reason texts.
#include <gtest/gtest.h>

#include "internal/call.h"
#include "internal/evp_pkey_ctx.h"
#include "tests/ec_params/key_type_util.h"

using namespace ec_params_test;

namespace {

// A bare key context of the test's own for a key and an operation: the
// method's functions run on it directly.
EVP_PKEY_CTX* bare_context(EVP_PKEY* key, int operation) {
    auto* p = new EVP_PKEY_CTX{};
    p->pkey = key;
    p->operation = operation;
    return p;
}

// A key context over the EC legacy method, released with its data.
struct OpCtx {
    // Owned here; the key inside is only borrowed, so the tests declare the key object before its
    // OpCtx and it is destroyed after.
    EVP_PKEY_CTX* ctx;
    const EVP_PKEY_METH_OPS* ops = varl_ec_legacy_key_ops();
    OpCtx(EVP_PKEY* key, int operation) : ctx(bare_context(key, operation)) {
        ctx->pmeth = ops;
        ctx->legacy_keytype = 408;
        // init has to run before the other method functions, as it sets up the data they share; a
        // null key is fine for generation.
        EXPECT_EQ(tamzel::call(ops->init, ctx), 1);
    }
    ~OpCtx() {
        // cleanup reaches the method's data through the context, so it comes before the delete.
        tamzel::call(ops->cleanup, ctx);
        delete ctx;
    }
    int ctrl(int type, int p1, void* p2) { return tamzel::call(ops->ctrl, ctx, type, p1, p2); }
};

Pkey pair_on(int nid) {
    Key k(EC_KEY_create_by_curve_name(nid));
    EXPECT_TRUE(EC_KEY_generate_key(k.get()));
    return wrap(k.release());
}

const EC_KEY* ec(const Pkey& pk) { return static_cast<const EC_KEY*>(pk->pkey); }

uint32_t reason_now() { return reason_of(ERR_peek_newest_code()); }

TEST(EcLegacyOps, SignAndVerifyADigest) {
    Pkey pk = pair_on(415);
    OpCtx c(pk.get(), EVP_PKEY_OP_SIGN);
    const Bytes dgst = digest("SHA256", Bytes{'a', 'b', 'c'});
    ASSERT_EQ(c.ctrl(1, 0, const_cast<EVP_MD*>(EVP_find_digest_by_name("SHA256"))), 1);
    const EVP_MD* got = nullptr;
    ASSERT_EQ(c.ctrl(13, 0, &got), 1);
    EXPECT_EQ(EVP_MD_nid_of(got), 672);
    size_t len = 0;
    // A null buffer asks for the size: the answer is the largest possible signature, not the
    // length of this one.
    ASSERT_EQ(tamzel::call(c.ops->sign, c.ctx, nullptr, &len, dgst.data(), dgst.size()), 1);
    EXPECT_EQ(len, 72u);
    Bytes sig(len);
    // 71 octets would often be enough for the actual signature, but the check is against the
    // maximum, so the refusal does not depend on the random values in it.
    size_t short_len = len - 1;
    ERR_empty_queue();
    EXPECT_EQ(tamzel::call(c.ops->sign, c.ctx, sig.data(), &short_len, dgst.data(), dgst.size()), 0);
    EXPECT_EQ(reason_now(), static_cast<uint32_t>(EC_R_BUFFER_TOO_SMALL));
    // len goes in as the buffer size and comes back as the real length, which the verification has
    // to be given.
    ASSERT_EQ(tamzel::call(c.ops->sign, c.ctx, sig.data(), &len, dgst.data(), dgst.size()), 1);
    EXPECT_LE(len, 72u);
    EXPECT_EQ(tamzel::call(c.ops->verify, c.ctx, static_cast<const unsigned char*>(sig.data()), len, dgst.data(),
                           dgst.size()),
              1);
    Bytes other = dgst;
    other[0] ^= 1;
    EXPECT_EQ(tamzel::call(c.ops->verify, c.ctx, static_cast<const unsigned char*>(sig.data()), len, other.data(),
                           other.size()),
              0);
    ERR_empty_queue();
    EXPECT_EQ(c.ctrl(1, 0, const_cast<EVP_MD*>(EVP_find_digest_by_name("MD5"))), 0);
    EXPECT_EQ(reason_now(), static_cast<uint32_t>(EC_R_INVALID_DIGEST_TYPE));
}

TEST(EcLegacyOps, DeriveBothWays) {
    Pkey a = pair_on(415);
    Pkey b = pair_on(415);
    OpCtx ca(a.get(), EVP_PKEY_OP_DERIVE);
    OpCtx cb(b.get(), EVP_PKEY_OP_DERIVE);
    ca.ctx->peerkey = b.get();
    cb.ctx->peerkey = a.get();
    size_t len = 0;
    ASSERT_EQ(tamzel::call(ca.ops->derive, ca.ctx, nullptr, &len), 1);
    ASSERT_EQ(len, 32u);
    Bytes za(32), zb(32);
    ASSERT_EQ(tamzel::call(ca.ops->derive, ca.ctx, za.data(), &len), 1);
    ASSERT_EQ(tamzel::call(cb.ops->derive, cb.ctx, zb.data(), &len), 1);
    // Each side multiplies its own scalar by the other's point, so both reach the same shared
    // x-coordinate.
    EXPECT_EQ(za, zb);
    // A short buffer takes the leading octets.
    Bytes head(10);
    size_t head_len = head.size();
    ASSERT_EQ(tamzel::call(ca.ops->derive, ca.ctx, head.data(), &head_len), 1);
    EXPECT_EQ(head_len, 10u);
    EXPECT_EQ(head, Bytes(za.begin(), za.begin() + 10));

    // X9.63 KDF (SEC 1 3.6.1): SHA-256(Z || 00000001 || info), first 16 octets.
    const Bytes info = {1, 2, 3};
    ASSERT_EQ(ca.ctrl(4100, 2, nullptr), 1);
    // -2 as the argument asks for the current setting; -2 as the result, as on the next line,
    // means the value is not supported.
    EXPECT_EQ(ca.ctrl(4100, -2, nullptr), 2);
    EXPECT_EQ(ca.ctrl(4100, 3, nullptr), -2);
    ASSERT_EQ(ca.ctrl(4101, 0, const_cast<EVP_MD*>(EVP_find_digest_by_name("SHA256"))), 1);
    EXPECT_EQ(ca.ctrl(4103, 0, nullptr), -2);
    ASSERT_EQ(ca.ctrl(4103, 16, nullptr), 1);
    int32_t outlen = 0;
    ASSERT_EQ(ca.ctrl(4104, 0, &outlen), 1);
    EXPECT_EQ(outlen, 16);
    // The context takes over this buffer and frees it, so it gets a copy from the library's
    // allocator and not the vector's memory.
    ASSERT_EQ(ca.ctrl(4105, 3, VARL_memdup(info.data(), info.size())), 1);
    unsigned char* ukm = nullptr;
    EXPECT_EQ(ca.ctrl(4106, 0, &ukm), 3);
    Bytes kdf_in = za;
    // The block counter, 32 bits big-endian from 1. Sixteen octets fit in one 32-octet SHA-256
    // block, so no second block with counter 2 is needed.
    kdf_in.insert(kdf_in.end(), {0, 0, 0, 1});
    kdf_in.insert(kdf_in.end(), info.begin(), info.end());
    const Bytes expect = digest("SHA256", kdf_in);
    Bytes out(16);
    len = 0;
    ASSERT_EQ(tamzel::call(ca.ops->derive, ca.ctx, nullptr, &len), 1);
    EXPECT_EQ(len, 16u);
    ASSERT_EQ(tamzel::call(ca.ops->derive, ca.ctx, out.data(), &len), 1);
    EXPECT_EQ(out, Bytes(expect.begin(), expect.begin() + 16));
    // With the KDF on, the length has to match the configured 16 exactly; 15 is refused and not
    // truncated as the raw secret was.
    size_t wrong = 15;
    EXPECT_EQ(tamzel::call(ca.ops->derive, ca.ctx, out.data(), &wrong), 0);

    // A copied context carries the settings.
    EVP_PKEY_CTX* copy = bare_context(a.get(), EVP_PKEY_OP_DERIVE);
    // The peer is set by hand; copy carries the method's settings over and also does the work of
    // init, which is not called for this context.
    copy->peerkey = b.get();
    ASSERT_EQ(tamzel::call(ca.ops->copy, copy, static_cast<const EVP_PKEY_CTX*>(ca.ctx)), 1);
    Bytes out2(16);
    len = 16;
    ASSERT_EQ(tamzel::call(ca.ops->derive, copy, out2.data(), &len), 1);
    EXPECT_EQ(out2, out);
    // Each context holds its own settings, the info buffer included, so both are cleaned up
    // separately.
    tamzel::call(ca.ops->cleanup, copy);
    delete copy;

    OpCtx none(a.get(), EVP_PKEY_OP_DERIVE);
    ERR_empty_queue();
    EXPECT_EQ(tamzel::call(none.ops->derive, none.ctx, out.data(), &len), 0);
    EXPECT_EQ(reason_now(), static_cast<uint32_t>(EC_R_KEYS_NOT_SET));
}

TEST(EcLegacyOps, CofactorMode) {
    // Cofactor 1: nothing to do, the setting is still reported.
    Pkey p256 = pair_on(415);
    OpCtx c(p256.get(), EVP_PKEY_OP_DERIVE);
    EXPECT_EQ(c.ctrl(4099, -2, nullptr), 0);
    EXPECT_EQ(c.ctrl(4099, 1, nullptr), 1);
    EXPECT_EQ(c.ctrl(4099, -2, nullptr), 1);
    EXPECT_EQ(c.ctrl(4099, 2, nullptr), -2);

    // secp112r2 has cofactor 4: the mode multiplies by it.
    Pkey a = pair_on(705);
    Pkey b = pair_on(705);
    OpCtx ca(a.get(), EVP_PKEY_OP_DERIVE);
    ca.ctx->peerkey = b.get();
    Bytes plain(14), with_h(14);
    size_t len = plain.size();
    ASSERT_EQ(tamzel::call(ca.ops->derive, ca.ctx, plain.data(), &len), 1);
    ASSERT_EQ(ca.ctrl(4099, 1, nullptr), 1);
    // The mode belongs to the context; the caller's key must not gain the flag, as other users of
    // it would then derive something else.
    EXPECT_EQ(EC_KEY_query_flags(ec(a)) & EC_KEY_COFACTOR_ECDH, 0u);
    len = with_h.size();
    ASSERT_EQ(tamzel::call(ca.ops->derive, ca.ctx, with_h.data(), &len), 1);
    // The reference value: a copy with the flag set, through the plain ECDH call. With cofactor 4
    // it computes 4dQ where the first run gave dQ, hence the inequality below.
    Key flagged(EC_KEY_duplicate(ec(a)));
    EC_KEY_add_flags(flagged.get(), EC_KEY_COFACTOR_ECDH);
    Bytes direct(14);
    ASSERT_EQ(ECDH_compute_key(direct.data(), direct.size(), EC_KEY_peek_public_point(ec(b)), flagged.get(), nullptr),
              14);
    EXPECT_EQ(with_h, direct);
    EXPECT_NE(with_h, plain);
    // -1 drops the context's choice and goes back to the key's own flag, which was not touched, so
    // the plain secret returns.
    ASSERT_EQ(ca.ctrl(4099, -1, nullptr), 1);
    len = 14;
    ASSERT_EQ(tamzel::call(ca.ops->derive, ca.ctx, with_h.data(), &len), 1);
    EXPECT_EQ(with_h, plain);
}

TEST(EcLegacyOps, GenerationAndTextControls) {
    OpCtx c(nullptr, EVP_PKEY_OP_PARAMGEN);
    Pkey out(EVP_PKEY_new());
    ERR_empty_queue();
    EXPECT_EQ(tamzel::call(c.ops->paramgen, c.ctx, out.get()), 0);
    EXPECT_EQ(reason_now(), static_cast<uint32_t>(EC_R_NO_PARAMETERS_SET));
    // The encoding is kept by the chosen group, so it is refused until a curve has been set; the
    // order below matters for the same reason.
    EXPECT_EQ(c.ctrl(4098, 0, nullptr), 0);

    // Spelling has to match exactly; the lower-case word is accepted further down.
    EXPECT_EQ(tamzel::call(c.ops->ctrl_str, c.ctx, "ec_param_enc", "Explicit"), -2);
    EXPECT_EQ(tamzel::call(c.ops->ctrl_str, c.ctx, "no_such_control", "1"), -2);
    ERR_empty_queue();
    // The control is known but the curve is not, so this is 0 with a reason and not -2.
    EXPECT_EQ(tamzel::call(c.ops->ctrl_str, c.ctx, "ec_paramgen_curve", "Q-256"), 0);
    EXPECT_EQ(reason_now(), static_cast<uint32_t>(EC_R_INVALID_CURVE));
    ASSERT_EQ(tamzel::call(c.ops->ctrl_str, c.ctx, "ec_paramgen_curve", "P-256"), 1);
    ASSERT_EQ(tamzel::call(c.ops->ctrl_str, c.ctx, "ec_param_enc", "explicit"), 1);
    ASSERT_EQ(tamzel::call(c.ops->paramgen, c.ctx, out.get()), 1);
    const EC_GROUP* g = EC_KEY_peek_group(ec(out));
    EXPECT_EQ(EC_GROUP_query_curve_nid(g), 415);
    EXPECT_EQ(EC_GROUP_query_encoding_kind(g), EC_ENCODING_EXPLICIT);

    OpCtx k(nullptr, EVP_PKEY_OP_KEYGEN);
    // SECG names work as well as the NIST name used above.
    ASSERT_EQ(tamzel::call(k.ops->ctrl_str, k.ctx, "ec_paramgen_curve", "secp384r1"), 1);
    Pkey pair(EVP_PKEY_new());
    ASSERT_EQ(tamzel::call(k.ops->keygen, k.ctx, pair.get()), 1);
    EXPECT_EQ(EC_GROUP_query_curve_nid(EC_KEY_peek_group(ec(pair))), 715);
    EXPECT_EQ(EC_KEY_check_key(ec(pair)), 1);

    // The context's own key gives the group.
    Pkey templ = wrap(EC_KEY_create_by_curve_name(714));
    OpCtx t(templ.get(), EVP_PKEY_OP_KEYGEN);
    Pkey from_templ(EVP_PKEY_new());
    ASSERT_EQ(tamzel::call(t.ops->keygen, t.ctx, from_templ.get()), 1);
    EXPECT_EQ(EC_GROUP_query_curve_nid(EC_KEY_peek_group(ec(from_templ))), 714);
    EXPECT_NE(EC_KEY_peek_private_scalar(ec(from_templ)), nullptr);
    // With neither a curve chosen nor a key to borrow a group from, generation fails.
    OpCtx none(nullptr, EVP_PKEY_OP_KEYGEN);
    Pkey nothing(EVP_PKEY_new());
    EXPECT_EQ(tamzel::call(none.ops->keygen, none.ctx, nothing.get()), 0);

    OpCtx d(nullptr, EVP_PKEY_OP_DERIVE);
    ERR_empty_queue();
    EXPECT_EQ(tamzel::call(d.ops->ctrl_str, d.ctx, "ecdh_kdf_md", "no-such-digest"), 0);
    EXPECT_EQ(reason_now(), static_cast<uint32_t>(EC_R_INVALID_DIGEST));
    EXPECT_EQ(tamzel::call(d.ops->ctrl_str, d.ctx, "ecdh_cofactor_mode", " -3"), -2);
}

TEST(EcLegacyOps, ReasonTexts) {
    ASSERT_EQ(varl_err_register_EC_texts(), 1);
    EXPECT_STREQ(ERR_reason_text(ERR_PACK_CODE(ERR_LIB_EC, EC_R_ASN1_ERROR)), "asn1 error");
    EXPECT_STREQ(ERR_reason_text(ERR_PACK_CODE(ERR_LIB_EC, EC_R_INVALID_NAMED_GROUP_CONVERSION)),
                 "invalid named group conversion");
    EXPECT_STREQ(ERR_reason_text(ERR_PACK_CODE(ERR_LIB_EC, EC_R_MISSING_OID)), "missing OID");
    // A code without a text gives null, not a placeholder, so callers have to be ready for it.
    EXPECT_EQ(ERR_reason_text(ERR_PACK_CODE(ERR_LIB_EC, 105)), nullptr);
}

}  // namespace
