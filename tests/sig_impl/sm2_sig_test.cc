// The SM2 signature through its dispatch table: digest signing hashes Z
// (over the "distid" set after init, or an empty identifier) and the
// message; the draft-shen-sm2 example with its k; the digest rules.
#include <gtest/gtest.h>

#include <cstring>

#include "internal/prov_tables.h"
#include "tests/sig_impl/sig_call.h"
#include "tests/sm2/sm2_test_util.h"
#include "varnel/provider.h"

using namespace sig_test;

namespace {

// Signs and verifies with SM2 through SigCtx and checks the results against a published example
// and against varl_sm2_message_verify, which takes the identifier as an argument. Signatures come
// back as DER, so parse() splits them into r and s where the numbers or the direct verifier need
// them. A context keeps its key and identifier from one init to the next, and several steps below
// rely on that by passing null. The identifier has to be set after an init and before the first
// update.
const VARL_DISPATCH_ENTRY* const kSm2 = varl_sm2_signature_functions;

// Takes the bytes up to the terminating zero, which is not part of the result.
Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// The caller owns the result, null if the DER doesn't parse. The decoder advances the pointer it
// is given, hence the local copy.
ECDSA_SIG* parse(const Bytes& der) {
    const unsigned char* p = der.data();
    return ECDSA_SIG_from_der(nullptr, &p, static_cast<long>(der.size()));
}

TEST(Sm2Signature, DraftExampleThroughDigestSign) {
    const auto& c = sm2_test::example("A.2 Fp-256 signature");
    sm2_test::Key key = sm2_test::example_key(c, "dA", "xA", "yA");
    SigCtx s(kSm2);
    ASSERT_EQ(s.digest_sign_init("SM3", key.get()), 1);
    // A SEQUENCE of 10 bytes holding just an 8-byte OID, with no parameters after it.
    EXPECT_EQ(s.algorithm_id(), "300a06082a811ccf55018375");
    const Bytes id = c.bytes("IDA");
    VARL_PARAM distid[] = {octets("distid", id), end()};
    ASSERT_EQ(s.set(distid), 1);
    Bytes sig;
    {
        // A signature normally differs on each run. With the example's k queued, r and s become
        // fixed values that can be compared, and the braces limit this to the one signature.
        sm2_test::ChosenNonce nonce;
        nonce.push(c.bytes("k"));
        ASSERT_EQ(s.update(c.bytes("M")), 1);
        // Two 256-bit integers take at most 35 bytes each in DER, plus 2 for the SEQUENCE header:
        // 72, so 80 is enough.
        ASSERT_EQ(s.sign_final(&sig, 80), 1);
    }
    ec_key_test::Sig pair(parse(sig));
    ASSERT_TRUE(pair);
    EXPECT_EQ(bn_test::text(ECDSA_SIG_peek_r(pair.get())), c.str("r"));
    EXPECT_EQ(bn_test::text(ECDSA_SIG_peek_s(pair.get())), c.str("s"));
    // After the first data the identifier can no longer change.
    EXPECT_EQ(s.set(distid), 0);
    SigCtx v(kSm2);
    // With no digest name the context uses SM3, as the matching signature shows.
    ASSERT_EQ(v.digest_verify_init(nullptr, key.get()), 1);
    ASSERT_EQ(v.set(distid), 1);
    ASSERT_EQ(v.update(c.bytes("M")), 1);
    EXPECT_EQ(v.verify_final(sig), 1);
    // The identifier stays for later operations on the context.
    ASSERT_EQ(v.digest_verify_init(nullptr, nullptr), 1);
    ASSERT_EQ(v.update(c.bytes("M")), 1);
    EXPECT_EQ(v.verify_final(sig), 1);
    // A context without "distid" has Z over an empty identifier: it fails.
    SigCtx plain(kSm2);
    ASSERT_EQ(plain.digest_verify_init(nullptr, key.get()), 1);
    ASSERT_EQ(plain.update(c.bytes("M")), 1);
    EXPECT_EQ(plain.verify_final(sig), 0);
}

TEST(Sm2Signature, DefaultIdentifierIsEmpty) {
    sm2_test::Key key = sm2_test::sm2_key();
    sm2_test::Md md = sm2_test::sm3();
    const Bytes msg = text("message digest");
    SigCtx s(kSm2);
    ASSERT_EQ(s.digest_sign_init(nullptr, key.get()), 1);
    ASSERT_EQ(s.update(msg), 1);
    Bytes sig;
    ASSERT_EQ(s.sign_final(&sig, 80), 1);
    ec_key_test::Sig pair(parse(sig));
    ASSERT_TRUE(pair);
    EXPECT_EQ(varl_sm2_message_verify(key.get(), md.get(), pair.get(), nullptr, 0, msg.data(), msg.size()), 1);
    // This 16-byte identifier is the customary SM2 default. Its rejection shows that the context
    // really hashed an empty one and did not fall back to it.
    const Bytes common = text("1234567812345678");
    EXPECT_EQ(varl_sm2_message_verify(key.get(), md.get(), pair.get(), common.data(), common.size(), msg.data(),
                                      msg.size()),
              0);
    // Nothing fed: Z is hashed at the final step.
    ASSERT_EQ(s.digest_sign_init(nullptr, nullptr), 1);
    ASSERT_EQ(s.sign_final(&sig, 80), 1);
    ec_key_test::Sig empty(parse(sig));
    EXPECT_EQ(varl_sm2_message_verify(key.get(), md.get(), empty.get(), nullptr, 0, nullptr, 0), 1);
}

TEST(Sm2Signature, DigestRules) {
    sm2_test::Key key = sm2_test::sm2_key();
    SigCtx s(kSm2);
    ERR_empty_queue();
    // The key is valid here, so the digest name alone causes the refusal.
    EXPECT_EQ(s.digest_sign_init("SHA256", key.get()), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(PROV_R_INVALID_DIGEST));
    ASSERT_EQ(s.digest_sign_init("SM3", key.get()), 1);
    // "digest-size" can be set, but only SM3's own 32 bytes are accepted.
    size_t size = 48;
    VARL_PARAM sz[] = {VARL_PARAM_make_size("digest-size", &size), end()};
    EXPECT_EQ(s.set(sz), 0);
    size = 32;
    EXPECT_EQ(s.set(sz), 1);
    // The plain form signs a given digest of exactly 32 bytes.
    ASSERT_EQ(s.sign_init(nullptr), 1);
    Bytes sig;
    const size_t max = s.sign_size();
    EXPECT_EQ(max, static_cast<size_t>(ECDSA_max_signature_size(key.get())));
    EXPECT_EQ(s.sign(&sig, Bytes(31, 1), max), 0);
    // Room is checked against the upper bound, not the actual length, so one byte less is refused
    // even when the signature would have fitted.
    EXPECT_EQ(s.sign(&sig, Bytes(32, 1), max - 1), 0);
    ASSERT_EQ(s.sign(&sig, Bytes(32, 1), max), 1);
    ASSERT_EQ(s.verify_init(nullptr), 1);
    EXPECT_EQ(s.verify(sig, Bytes(32, 1)), 1);
    EXPECT_EQ(s.verify(sig, Bytes(32, 2)), 0);
    char name[16] = {};
    VARL_PARAM get[] = {VARL_PARAM_make_utf8_string("digest", name, sizeof name), end()};
    ASSERT_EQ(fn<int (*)(void*, VARL_PARAM*)>(kSm2, sig::kGetCtxParams)(s.ctx, get), 1);
    EXPECT_STREQ(name, "SM3");
    // The null key worked above because s already had one; a new context has nothing to reuse.
    SigCtx fresh(kSm2);
    ERR_empty_queue();
    EXPECT_EQ(fresh.sign_init(nullptr), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(PROV_R_NO_KEY_SET));
}

}  // namespace
