// The RSA signature implementation through both front ends: streaming,
// copies of a running context, prepared-digest signing in every padding
// mode, the PSS salt rules, restricted RSA-PSS keys, the parameters and
// the AlgorithmIdentifier a context reports.
#include <gtest/gtest.h>

#include <random>

#include "tests/signature/sig_support.h"
#include "varnel/rsa.h"

using namespace sig_test;
using rsa_test::hexs;
using rsa_test::QueuedRandom;
using tamzel_test::hex;

namespace {

// The vector file is loaded once, on the first call, and the reference stays valid for the rest of
// the program because the list is a function-local static. at(0) throws if the list is empty. The
// 1024-bit modulus is why signatures and size queries throughout these tests are expected to be
// 128 bytes.
const rsa_test::Key& example_key() {
    static const auto examples = rsa_test::load_pkcs1("pkcs1-v2.1/pss-vect.txt");
    return examples.at(0).key;  // 1024 bits
}

// Comparing hex strings instead of byte vectors lets a failed expectation print two readable
// values.
std::string hx(const Bytes& b) { return tamzel_test::to_hex(b); }

// Reads the newest entry and leaves it in the queue, so a leftover error could be mistaken for the
// result of a later call. Loops that compare reasons therefore empty the queue before each row.
unsigned long newest_reason() { return ERR_REASON_ID(ERR_peek_newest_code()); }

// googletest builds a new fixture object for each test, so every test starts with its own key
// object, an unchanged message and an empty error queue.
class RsaSig : public testing::Test {
protected:
    void SetUp() override {
        ERR_empty_queue();
        key_ = legacy_key(example_key());
        ASSERT_TRUE(key_);
        msg_ = Bytes(300);
        // The byte at i is (7i + 1) mod 256: 1, 8, 15 and so on, wrapping at i = 37, where 260
        // becomes 4. As 7 is odd the pattern repeats only after 256 bytes, so pieces swapped or
        // dropped within the message change its digest. At 300 bytes the message also spans
        // several hash blocks.
        for (size_t i = 0; i < msg_.size(); ++i) msg_[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    void TearDown() override { ERR_empty_queue(); }
    // A key-operation context started for op (16 sign, 32 verify, 64 recover).
    PkeyCtx started(int op, const VARL_PARAM* params = nullptr, EVP_PKEY* key = nullptr) {
        // A null key means the fixture's key_.
        PkeyCtx c(EVP_PKEY_CTX_create_for_key(nullptr, key != nullptr ? key : key_.get(), nullptr));
        // EXPECT is used here because ASSERT returns without a value, which a function returning
        // PkeyCtx cannot do. A failed start is reported, and the context still goes back to the
        // caller.
        EXPECT_TRUE(c);
        // A value of op other than 16 or 32 falls through to verify-recover.
        const int r = op == 16 ? EVP_PKEY_sign_start_ex(c.get(), params)
                      : op == 32 ? EVP_PKEY_verify_start_ex(c.get(), params)
                                 : EVP_PKEY_verify_recover_start_ex(c.get(), params);
        EXPECT_EQ(r, 1);
        return c;
    }
    Key key_;
    Bytes msg_;
};

// With no parameters the signature has no random part, so signatures made by different contexts
// over the same message can be compared byte for byte.
TEST_F(RsaSig, PiecesGiveTheOneShotSignature) {
    const Bytes whole = digest_sign(key_.get(), "SHA2-256", msg_);
    ASSERT_EQ(whole.size(), 128u);
    // The fixed seed gives the same splits on every run. The generator lives outside the loop, so
    // the five rounds continue one sequence and cut the message differently.
    std::mt19937 rng(58);
    for (int round = 0; round < 5; ++round) {
        MdCtx ctx(EVP_MD_CTX_alloc());
        ASSERT_EQ(EVP_DigestSignStart_ex(ctx.get(), nullptr, "SHA2-256", nullptr, nullptr, key_.get(), nullptr), 1);
        for (size_t at = 0; at < msg_.size();) {
            // A piece is 0 to 39 bytes long, cut down to what is left at the end. A draw of 0
            // makes an empty update, which must succeed and change nothing; the loop then simply
            // draws again.
            const size_t n = std::min<size_t>(rng() % 40, msg_.size() - at);
            ASSERT_EQ(EVP_DigestSignUpdate(ctx.get(), msg_.data() + at, n), 1);
            at += n;
        }
        Bytes sig(128);
        size_t len = sig.size();
        ASSERT_EQ(EVP_DigestSignFinal(ctx.get(), sig.data(), &len), 1);
        EXPECT_EQ(hx(sig), hx(whole));
        // The plain digest update reaches the same operation.
        MdCtx v(EVP_MD_CTX_alloc());
        ASSERT_EQ(EVP_DigestVerifyStart_ex(v.get(), nullptr, "SHA2-256", nullptr, nullptr, key_.get(), nullptr), 1);
        // The first 100 bytes go in through the plain update and the other 200 through the verify
        // update. The signature verifies only if the two calls feed one digest state in order.
        ASSERT_EQ(EVP_DigestUpdate(v.get(), msg_.data(), 100), 1);
        ASSERT_EQ(EVP_DigestVerifyUpdate(v.get(), msg_.data() + 100, msg_.size() - 100), 1);
        EXPECT_EQ(EVP_DigestVerifyFinal(v.get(), sig.data(), sig.size()), 1);
    }
}

// Covers what a final does to the running state: a size query, repeated finals, a final on a copy,
// and an update after a final must each leave the message so far intact.
TEST_F(RsaSig, FinalsWorkOnCopies) {
    MdCtx ctx(EVP_MD_CTX_alloc());
    ASSERT_EQ(EVP_DigestSignStart_ex(ctx.get(), nullptr, "SHA2-384", nullptr, nullptr, key_.get(), nullptr), 1);
    ASSERT_EQ(EVP_DigestSignUpdate(ctx.get(), msg_.data(), 10), 1);
    size_t len = 0;
    ASSERT_EQ(EVP_DigestSignFinal(ctx.get(), nullptr, &len), 1);  // the size; the data stays
    EXPECT_EQ(len, 128u);
    MdCtx dup(EVP_MD_CTX_alloc());
    // The copy is taken after 10 bytes and gets no further data, so it stands for the 10-byte
    // message until the end of the test.
    ASSERT_EQ(EVP_MD_CTX_copy_ex(dup.get(), ctx.get()), 1);
    Bytes a(len), b(len), c(len);
    ASSERT_EQ(EVP_DigestSignFinal(ctx.get(), a.data(), &len), 1);
    // A second final on the same context must give the same bytes. If the first had closed the
    // running digest itself, this one would fail or sign something else.
    ASSERT_EQ(EVP_DigestSignFinal(ctx.get(), b.data(), &len), 1);
    ASSERT_EQ(EVP_DigestSignFinal(dup.get(), c.data(), &len), 1);
    EXPECT_EQ(hx(a), hx(b));
    EXPECT_EQ(hx(a), hx(c));
    EXPECT_EQ(hx(a), hx(digest_sign(key_.get(), "SHA2-384", Bytes(msg_.begin(), msg_.begin() + 10))));
    // More data after a final continues the same message.
    ASSERT_EQ(EVP_DigestSignUpdate(ctx.get(), msg_.data() + 10, msg_.size() - 10), 1);
    ASSERT_EQ(EVP_DigestSignFinal(ctx.get(), a.data(), &len), 1);
    EXPECT_EQ(hx(a), hx(digest_sign(key_.get(), "SHA2-384", msg_)));
    // A final that may consume the context gives the same signature once.
    EVP_MD_CTX_raise_flags(dup.get(), EVP_MD_CTX_FLAG_FINALISE);
    // dup still holds the first 10 bytes although ctx has moved on to the full message, so the
    // result is compared with c and not with the newer a.
    ASSERT_EQ(EVP_DigestSignFinal(dup.get(), b.data(), &len), 1);
    EXPECT_EQ(hx(b), hx(c));
}

// PSS verification finals work on copies of the running state, and the
// MGF1 digest follows the digest through restarts and copies unless it is
// set on its own.
TEST_F(RsaSig, PssVerifyFinalsOnCopiesAndTheMgf1Digest) {
    const VARL_PARAM pss[] = {str_param("pad-mode", "pss"), str_param("saltlen", "digest"),
                              VARL_PARAM_make_terminator()};
    const VARL_PARAM pss_mgf1[] = {str_param("pad-mode", "pss"), str_param("saltlen", "digest"),
                                   str_param("mgf1-digest", "SHA2-256"), VARL_PARAM_make_terminator()};
    // s384 and mixed share the digest and the salt rule and differ only in the MGF1 digest,
    // SHA-384 against SHA-256. Which of the two a context accepts therefore shows the MGF1 digest
    // it is using. The salts are drawn at random, so these signatures are checked by verifying and
    // not by comparing bytes.
    const Bytes s256 = digest_sign(key_.get(), "SHA2-256", msg_, pss);
    const Bytes s384 = digest_sign(key_.get(), "SHA2-384", msg_, pss);
    const Bytes mixed = digest_sign(key_.get(), "SHA2-384", msg_, pss_mgf1);
    ASSERT_EQ(s256.size(), 128u);
    ASSERT_EQ(s384.size(), 128u);
    ASSERT_EQ(mixed.size(), 128u);

    MdCtx ctx(EVP_MD_CTX_alloc());
    ASSERT_EQ(EVP_DigestVerifyStart_ex(ctx.get(), nullptr, "SHA2-256", nullptr, nullptr, key_.get(), pss), 1);
    ASSERT_EQ(EVP_DigestVerifyUpdate(ctx.get(), msg_.data(), 100), 1);
    MdCtx dup(EVP_MD_CTX_alloc());
    ASSERT_EQ(EVP_MD_CTX_copy_ex(dup.get(), ctx.get()), 1);
    ASSERT_EQ(EVP_DigestVerifyUpdate(ctx.get(), msg_.data() + 100, msg_.size() - 100), 1);
    EXPECT_EQ(EVP_DigestVerifyFinal(ctx.get(), s256.data(), s256.size()), 1);
    // Verifying the same signature twice shows that a successful final leaves the digest state
    // usable. The next call gives a SHA-384 signature to this SHA-256 context and expects 0, a
    // plain mismatch.
    EXPECT_EQ(EVP_DigestVerifyFinal(ctx.get(), s256.data(), s256.size()), 1);
    EXPECT_EQ(EVP_DigestVerifyFinal(ctx.get(), s384.data(), s384.size()), 0);
    ERR_empty_queue();
    // The copy took the state before the rest of the message.
    EXPECT_EQ(EVP_DigestVerifyFinal(dup.get(), s256.data(), s256.size()), 0);
    ERR_empty_queue();
    // The failed final must not have spent the copy either: with the missing 200 bytes added, the
    // same signature verifies.
    ASSERT_EQ(EVP_DigestVerifyUpdate(dup.get(), msg_.data() + 100, msg_.size() - 100), 1);
    EXPECT_EQ(EVP_DigestVerifyFinal(dup.get(), s256.data(), s256.size()), 1);

    // A restart with another digest: MGF1 follows it.
    ASSERT_EQ(EVP_DigestVerifyStart_ex(ctx.get(), nullptr, "SHA2-384", nullptr, nullptr, nullptr, pss), 1);
    EXPECT_EQ(EVP_DigestVerifyOneShot(ctx.get(), s384.data(), s384.size(), msg_.data(), msg_.size()), 1);
    // The one-shot call has taken in the message, so another start is needed to begin again from
    // an empty one. Rejecting mixed shows that the SHA-256 mask digest of the first start has not
    // stayed behind.
    ASSERT_EQ(EVP_DigestVerifyStart_ex(ctx.get(), nullptr, "SHA2-384", nullptr, nullptr, nullptr, pss), 1);
    EXPECT_EQ(EVP_DigestVerifyOneShot(ctx.get(), mixed.data(), mixed.size(), msg_.data(), msg_.size()), 0);
    ERR_empty_queue();

    // An MGF1 digest of its own stays through a copy and a change of digest.
    MdCtx own(EVP_MD_CTX_alloc());
    ASSERT_EQ(EVP_DigestVerifyStart_ex(own.get(), nullptr, "SHA2-384", nullptr, nullptr, key_.get(), pss_mgf1), 1);
    MdCtx own_dup(EVP_MD_CTX_alloc());
    // The copy is made before any message data, so the settings are what it has to carry over. It
    // must reject s384, whose mask uses SHA-384, because its own MGF1 digest is still SHA-256.
    ASSERT_EQ(EVP_MD_CTX_copy_ex(own_dup.get(), own.get()), 1);
    EXPECT_EQ(EVP_DigestVerifyOneShot(own.get(), mixed.data(), mixed.size(), msg_.data(), msg_.size()), 1);
    EXPECT_EQ(EVP_DigestVerifyOneShot(own_dup.get(), s384.data(), s384.size(), msg_.data(), msg_.size()), 0);
    ERR_empty_queue();
    // Fresh contexts accept mixed and s256, so the rejections above come from the settings of
    // those contexts and not from damaged signatures.
    EXPECT_EQ(digest_verify(key_.get(), "SHA2-384", msg_, mixed, pss_mgf1), 1);
    EXPECT_EQ(digest_verify(key_.get(), "SHA2-256", msg_, s256, pss), 1);
}

TEST_F(RsaSig, OneShotSizeQueryHashesNothing) {
    MdCtx ctx(EVP_MD_CTX_alloc());
    ASSERT_EQ(EVP_DigestSignStart_ex(ctx.get(), nullptr, "SHA2-256", nullptr, nullptr, key_.get(), nullptr), 1);
    size_t len = 0;
    // If this size query had taken in the message, the next call would sign the message twice
    // over, 600 bytes in place of 300, and the verification below would fail.
    ASSERT_EQ(EVP_DigestSignOneShot(ctx.get(), nullptr, &len, msg_.data(), msg_.size()), 1);
    Bytes sig(len);
    ASSERT_EQ(EVP_DigestSignOneShot(ctx.get(), sig.data(), &len, msg_.data(), msg_.size()), 1);
    EXPECT_EQ(digest_verify(key_.get(), "SHA2-256", msg_, sig), 1);
}

TEST_F(RsaSig, DefaultDigestAndRestart) {
    // No digest named: the key's default (SHA-256 for RSA).
    MdCtx ctx(EVP_MD_CTX_alloc());
    // pctx is borrowed from the digest context: it is not released here, and it must not be used
    // after ctx is gone.
    EVP_PKEY_CTX* pctx = nullptr;
    ASSERT_EQ(EVP_DigestSignStart(ctx.get(), &pctx, nullptr, nullptr, key_.get()), 1);
    ASSERT_NE(pctx, nullptr);
    EXPECT_EQ(EVP_PKEY_CTX_operation_of(pctx), EVP_PKEY_OP_SIGNCTX);
    Bytes sig(128);
    size_t len = sig.size();
    ASSERT_EQ(EVP_DigestSignOneShot(ctx.get(), sig.data(), &len, msg_.data(), msg_.size()), 1);
    EXPECT_EQ(hx(sig), hx(digest_sign(key_.get(), "SHA2-256", msg_)));
    // A start without key on the same digest context reuses the operation.
    ASSERT_EQ(EVP_DigestSignStart(ctx.get(), nullptr, EVP_builtin_sha1(), nullptr, nullptr), 1);
    EXPECT_EQ(EVP_MD_CTX_pkey_ctx_of(ctx.get()), pctx);
    ASSERT_EQ(EVP_DigestSignOneShot(ctx.get(), sig.data(), &len, msg_.data(), msg_.size()), 1);
    EXPECT_EQ(hx(sig), hx(digest_sign(key_.get(), "SHA1", msg_)));
}

// Restarts without a key: no digest named keeps the running one, the same
// name keeps it too, another name (or a named one after a record) switches.
TEST_F(RsaSig, RestartsByNameKeepOrSwitchTheDigest) {
    struct Step {
        const char* name;  // nullptr: none named
        const char* want;  // the digest the signature is made with
    };
    // The steps run in order on one context, so an unnamed digest depends on the step before it:
    // the first null follows the SHA2-384 start, while the second follows SHA2-256 and must keep
    // that one. "sha384" is another spelling of the running digest and must not count as a change.
    const Step steps[] = {{nullptr, "SHA2-384"}, {"SHA2-384", "SHA2-384"}, {"sha384", "SHA2-384"},
                          {"SHA2-256", "SHA2-256"}, {nullptr, "SHA2-256"}, {"SHA1", "SHA1"}};
    for (int ver = 0; ver < 2; ++ver) {
        MdCtx ctx(EVP_MD_CTX_alloc());
        // The sign and verify starts have the same signature, so one pointer drives the same steps
        // through both: ver 0 signs, ver 1 verifies.
        auto start = ver ? EVP_DigestVerifyStart_ex : EVP_DigestSignStart_ex;
        ASSERT_EQ(start(ctx.get(), nullptr, "SHA2-384", nullptr, nullptr, key_.get(), nullptr), 1);
        EVP_PKEY_CTX* const pctx = EVP_MD_CTX_pkey_ctx_of(ctx.get());
        for (const Step& st : steps) {
            SCOPED_TRACE(testing::Message() << (ver ? "verify " : "sign ") << (st.name ? st.name : "(none)"));
            ASSERT_EQ(start(ctx.get(), nullptr, st.name, nullptr, nullptr, nullptr, nullptr), 1);
            EXPECT_EQ(EVP_MD_CTX_pkey_ctx_of(ctx.get()), pctx);
            if (ver) {
                // The signature comes from a separate context that names the wanted digest, so the
                // restarted context accepts it only if it really runs that digest.
                const Bytes sig = digest_sign(key_.get(), st.want, msg_);
                EXPECT_EQ(EVP_DigestVerifyOneShot(ctx.get(), sig.data(), sig.size(), msg_.data(), msg_.size()), 1);
            } else {
                Bytes sig(128);
                size_t len = sig.size();
                ASSERT_EQ(EVP_DigestSignOneShot(ctx.get(), sig.data(), &len, msg_.data(), msg_.size()), 1);
                EXPECT_EQ(hx(sig), hx(digest_sign(key_.get(), st.want, msg_)));
            }
        }
        // A name that fetches nothing fails the restart.
        EXPECT_EQ(start(ctx.get(), nullptr, "NO-SUCH-DIGEST", nullptr, nullptr, nullptr, nullptr), 0);
    }
}

// PSS chosen by parameters: a digest start's digest sets the MGF1 digest
// too; a prepared-digest start naming none takes SHA-1 for both.
TEST_F(RsaSig, PssParametersTakeTheStartsDigest) {
    const VARL_PARAM pss[] = {str_param("pad-mode", "pss"), str_param("saltlen", "digest"),
                              VARL_PARAM_make_terminator()};
    // Returns the context's AlgorithmIdentifier in hex. The query reports in return_size how many
    // bytes it wrote, and only that part of the buffer is converted.
    auto algid = [](EVP_PKEY_CTX* c) {
        unsigned char der[128];
        VARL_PARAM get[] = {VARL_PARAM_make_octet_string("algorithm-id", der, sizeof der),
                            VARL_PARAM_make_terminator()};
        EXPECT_EQ(EVP_PKEY_CTX_query_params(c, get), 1);
        return tamzel_test::to_hex(der, get[0].return_size);
    };
    for (int ver = 0; ver < 2; ++ver) {
        MdCtx ctx(EVP_MD_CTX_alloc());
        auto start = ver ? EVP_DigestVerifyStart_ex : EVP_DigestSignStart_ex;
        ASSERT_EQ(start(ctx.get(), nullptr, "SHA2-256", nullptr, nullptr, key_.get(), pss), 1);
        // The expected encoding is the one the AlgorithmIdentifiers test lists for SHA-256,
        // MGF1-SHA-256 and a 32-byte salt. A mask digest left at SHA-1 would give a different
        // encoding.
        EXPECT_EQ(algid(EVP_MD_CTX_pkey_ctx_of(ctx.get())),
                  "304106092a864886f70d01010a3034a00f300d06096086480165030402010500a11c301a06092a864886f70d010108300d"
                  "06096086480165030402010500a203020120");
    }
    // With SHA-1 the "digest" salt rule means 20 bytes, which is also the PSS default. Digest,
    // mask digest and salt length are then all defaults, so the parameters come out empty.
    PkeyCtx c = started(16, pss);
    EXPECT_EQ(algid(c.get()), "300d06092a864886f70d01010a3000");
}

// Each case gets a context of its own, so no failed start can influence the next one.
TEST_F(RsaSig, StartFailures) {
    MdCtx ctx(EVP_MD_CTX_alloc());
    EXPECT_EQ(EVP_DigestSignStart_ex(ctx.get(), nullptr, "NO-SUCH-DIGEST", nullptr, nullptr, key_.get(), nullptr), 0);
    MdCtx ctx2(EVP_MD_CTX_alloc());
    // A digest the RSA signatures do not take.
    EXPECT_EQ(EVP_DigestSignStart_ex(ctx2.get(), nullptr, "SHAKE-128", nullptr, nullptr, key_.get(), nullptr), 0);
    EXPECT_EQ(newest_reason(), 174u);  // digest not allowed
    MdCtx ctx3(EVP_MD_CTX_alloc());
    EXPECT_EQ(EVP_DigestSignFinal(ctx3.get(), nullptr, nullptr), 0);  // nothing attached
    EXPECT_EQ(newest_reason(), 134u);
}

// Each case must give exactly 0. digest_verify returns -100 when the start fails, so 0 also shows
// that the context started and that the signature itself was refused, even when it is one byte
// short or empty.
TEST_F(RsaSig, VerifyRejects) {
    const Bytes sig = digest_sign(key_.get(), "SHA2-256", msg_);
    Bytes other = msg_;
    other[0] ^= 1;
    EXPECT_EQ(digest_verify(key_.get(), "SHA2-256", other, sig), 0);
    EXPECT_EQ(digest_verify(key_.get(), "SHA2-512", msg_, sig), 0);
    EXPECT_EQ(digest_verify(key_.get(), "SHA2-256", msg_, Bytes(sig.begin(), sig.end() - 1)), 0);
    EXPECT_EQ(digest_verify(key_.get(), "SHA2-256", msg_, Bytes(128, 0)), 0);
    EXPECT_EQ(digest_verify(key_.get(), "SHA2-256", msg_, Bytes()), 0);
}

// Only a method result of exactly 1 is a valid PKCS#1 signature.
int minus_one(int, const unsigned char*, unsigned int, const unsigned char*, unsigned int, const RSA*) { return -1; }

TEST_F(RsaSig, MethodVerifyResultOtherThanOneIsInvalid) {
    const rsa_test::Key& k = example_key();
    // The empty private exponent makes this a public-only key. It is a different object from key_,
    // so changing its method leaves the signing key alone.
    Key key = provider_key("RSA", hx(k.n), hx(k.e), "");
    ASSERT_TRUE(key);
    // A provider key keeps its RSA object in keydata, a legacy key in pkey. The current method
    // table is duplicated so that only the verify entry changes.
    RSA_meth* meth = RSA_meth_dup(RSA_query_method(static_cast<RSA*>(key->keydata)));
    ASSERT_EQ(RSA_meth_assign_verify(meth, &minus_one), 1);
    ASSERT_EQ(RSA_assign_method(static_cast<RSA*>(key->keydata), meth), 1);
    const Bytes sig = digest_sign(key_.get(), "SHA2-256", msg_);
    // The signature is genuine, so the refusal can come only from the replaced verify function.
    // Its -1 is nonzero and would pass a simple truth test.
    EXPECT_EQ(digest_verify(key.get(), "SHA2-256", msg_, sig), 0);
    // key lives until the end of the test, so its RSA object gets a regular method back before the
    // duplicate is released. In the other order it would still refer to a released table.
    RSA_assign_method(static_cast<RSA*>(key->keydata), RSA_query_method(static_cast<RSA*>(key_->pkey)));
    RSA_meth_release(meth);
}

// Takes each padding mode through sign, verify and, where possible, recover, with input that is
// already a digest or, with no digest named, raw bytes.
TEST_F(RsaSig, PreparedDigestPaddings) {
    Bytes h(32);
    for (size_t i = 0; i < h.size(); ++i) h[i] = static_cast<uint8_t>(0xA0 + i);
    struct Row {
        const char* pad;
        const char* digest;
        size_t tbs;
    };
    const Row rows[] = {{"pkcs1", "SHA2-256", 32}, {"pss", "SHA2-256", 32}, {"x931", "SHA2-256", 32},
                        {"none", nullptr, 128},    {"pkcs1", nullptr, 40}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.pad) + " " + (r.digest ? r.digest : "no digest"));
        Bytes tbs(r.tbs, 0x5C);
        // The digest bytes go to the front of the 32- and 40-byte inputs. In the 128-byte input
        // they start at index 1, which leaves the first byte free for the value set next; the rest
        // stays 0x5C.
        std::copy(h.begin(), h.end(), tbs.begin() + (r.tbs > 32 && r.tbs != 40 ? 1 : 0));
        // Without padding the input is used directly as a number, so it must be as long as the
        // modulus and smaller than it. A 1024-bit modulus has its top bit set, so a leading 0x01
        // is small enough.
        if (std::string(r.pad) == "none") tbs[0] = 0x01;  // below the modulus
        // With no digest the terminator takes the digest's slot and ends the list there.
        VARL_PARAM p[3] = {str_param("pad-mode", r.pad), r.digest ? str_param("digest", r.digest)
                                                                  : VARL_PARAM_make_terminator(),
                           VARL_PARAM_make_terminator()};
        PkeyCtx s = started(16, p);
        size_t len = 0;
        ASSERT_EQ(EVP_PKEY_sign(s.get(), nullptr, &len, tbs.data(), tbs.size()), 1);
        ASSERT_EQ(len, 128u);
        Bytes sig(len);
        ASSERT_EQ(EVP_PKEY_sign(s.get(), sig.data(), &len, tbs.data(), tbs.size()), 1);
        PkeyCtx v = started(32, p);
        EXPECT_EQ(EVP_PKEY_verify(v.get(), sig.data(), len, tbs.data(), tbs.size()), 1);
        Bytes wrong = tbs;
        wrong.back() ^= 0x80;
        // The same verify context is used again after a success, this time with one bit of the
        // input changed, and must answer 0.
        EXPECT_EQ(EVP_PKEY_verify(v.get(), sig.data(), len, wrong.data(), wrong.size()), 0);
        // PSS hashes the input together with a salt, so the input cannot be read back from the
        // signature. The other modes must return it exactly.
        if (std::string(r.pad) != "pss") {
            PkeyCtx rc = started(64, p);
            Bytes out(128);
            // outlen goes in as the buffer size and comes back as the recovered length: 32, 40 or
            // 128 bytes depending on the row.
            size_t outlen = out.size();
            ASSERT_EQ(EVP_PKEY_verify_recover(rc.get(), out.data(), &outlen, sig.data(), len), 1);
            out.resize(outlen);
            EXPECT_EQ(hx(out), hx(tbs));
        }
        ERR_empty_queue();
    }
}

// The return values tell the failures apart: -2 for no context, -1 for a context started for
// another operation, and 0 when a properly started operation refuses its arguments.
TEST_F(RsaSig, PreparedDigestErrors) {
    PkeyCtx v = started(32);
    size_t len = 128;
    Bytes buf(128), h(32, 1);
    EXPECT_EQ(EVP_PKEY_sign(v.get(), buf.data(), &len, h.data(), h.size()), -1);
    EXPECT_EQ(newest_reason(), 151u);
    EXPECT_EQ(EVP_PKEY_sign(nullptr, buf.data(), &len, h.data(), h.size()), -2);
    EXPECT_EQ(newest_reason(), 150u);
    EXPECT_EQ(EVP_PKEY_verify(nullptr, buf.data(), len, h.data(), h.size()), -2);
    VARL_PARAM p[] = {str_param("digest", "SHA2-256"), VARL_PARAM_make_terminator()};
    PkeyCtx s = started(16, p);
    len = 127;  // smaller than the modulus
    EXPECT_EQ(EVP_PKEY_sign(s.get(), buf.data(), &len, h.data(), h.size()), 0);
    EXPECT_EQ(newest_reason(), 179u);
    // The buffer length is put back to a sufficient value, so the 31-byte input is the one thing
    // left to refuse.
    len = 128;
    EXPECT_EQ(EVP_PKEY_sign(s.get(), buf.data(), &len, h.data(), 31), 0);  // not a SHA-256 digest
    EXPECT_EQ(newest_reason(), 166u);
}

TEST_F(RsaSig, PaddingAndSaltParameters) {
    PkeyCtx s = started(16);
    int oaep = RSA_PKCS1_OAEP_PADDING;
    // p has room for two parameters and a terminator. A row that lists two parameters leaves the
    // third element zero-initialised, and that element ends the list.
    struct Row {
        VARL_PARAM p[3];
        bool ok;
        unsigned long reason;
    };
    // The last two rows pair values that are accepted in other combinations: SHA2-224 works with
    // PKCS#1 padding, and "none" works when no digest is named. It is the pairing that must be
    // refused.
    Row rows[] = {
        {{VARL_PARAM_make_int("pad-mode", &oaep), VARL_PARAM_make_terminator()}, false, 165},
        {{str_param("saltlen", "10"), VARL_PARAM_make_terminator()}, false, 136},  // PSS not chosen
        {{str_param("mgf1-digest", "SHA1"), VARL_PARAM_make_terminator()}, false, 167},
        {{str_param("pad-mode", "pss"), str_param("saltlen", "-4")}, false, 112},
        {{str_param("pad-mode", "pss"), str_param("saltlen", "max")}, true, 0},
        {{str_param("pad-mode", "x931"), str_param("digest", "SHA2-224")}, false, 170},
        {{str_param("pad-mode", "none"), str_param("digest", "SHA2-256")}, false, 168},
    };
    for (Row& r : rows) {
        ERR_empty_queue();
        SCOPED_TRACE(r.p[0].key);
        // A new context per row keeps a padding mode set by one row from making a salt parameter
        // acceptable in the next. It also leaves s untouched for the read-back below.
        PkeyCtx c = started(16);
        EXPECT_EQ(EVP_PKEY_CTX_apply_params(c.get(), r.p), r.ok ? 1 : 0);
        if (!r.ok) {
            EXPECT_EQ(newest_reason(), r.reason);
        }
    }
    // Set and read back in both forms.
    int saltlen = 0;
    char pad[8] = {0}, salttext[12] = {0}, mgf1[16] = {0};
    VARL_PARAM set[] = {str_param("pad-mode", "pss"), str_param("saltlen", "digest"),
                        str_param("mgf1-digest", "SHA2-512"), VARL_PARAM_make_terminator()};
    ASSERT_EQ(EVP_PKEY_CTX_apply_params(s.get(), set), 1);
    VARL_PARAM get[] = {VARL_PARAM_make_utf8_string("pad-mode", pad, sizeof pad),
                        VARL_PARAM_make_int("saltlen", &saltlen),
                        VARL_PARAM_make_utf8_string("mgf1-digest", mgf1, sizeof mgf1), VARL_PARAM_make_terminator()};
    ASSERT_EQ(EVP_PKEY_CTX_query_params(s.get(), get), 1);
    EXPECT_STREQ(pad, "pss");
    // The query returns the constant that stands for the rule and not a length in bytes, so the
    // setting still follows the digest.
    EXPECT_EQ(saltlen, RSA_PSS_SALTLEN_DIGEST);
    EXPECT_STREQ(mgf1, "SHA2-512");
    // The type of the requested parameter chooses the form: the same "saltlen" is a number when
    // asked for as an int and the word "digest" when asked for as text.
    VARL_PARAM get2[] = {VARL_PARAM_make_utf8_string("saltlen", salttext, sizeof salttext),
                         VARL_PARAM_make_terminator()};
    ASSERT_EQ(EVP_PKEY_CTX_query_params(s.get(), get2), 1);
    EXPECT_STREQ(salttext, "digest");
}

// Each salt rule signs with the salt length it names and verifies under
// the rules that accept that length.
TEST_F(RsaSig, PssSaltRules) {
    // verify_ok and verify_bad are salt rules for the verifying side, one that accepts the salt
    // length used and one that does not.
    struct Row {
        const char* sign_rule;
        int salt;  // bytes drawn
        const char* verify_ok;
        const char* verify_bad;
    };
    // 1024-bit key, SHA-256: the largest salt is 128 - 32 - 2 = 94.
    const Row rows[] = {{"digest", 32, "32", "31"}, {"max", 94, "max", "digest"},
                        {"auto", 94, "auto", "93"},  {"0", 0, "auto", "digest"}, {"17", 17, "17", "max"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.sign_rule);
        VARL_PARAM sp[] = {str_param("pad-mode", "pss"), str_param("saltlen", r.sign_rule),
                           VARL_PARAM_make_terminator()};
        QueuedRandom rnd;
        rnd.push(Bytes(static_cast<size_t>(r.salt), 0x3C));
        const Bytes sig = digest_sign(key_.get(), "SHA2-256", msg_, sp);
        ASSERT_EQ(sig.size(), 128u);
        // The queue held exactly the expected number of salt bytes, so a shorter salt would leave
        // some behind.
        EXPECT_EQ(rnd.left(), 0u);
        VARL_PARAM ok[] = {str_param("pad-mode", "pss"), str_param("saltlen", r.verify_ok),
                           VARL_PARAM_make_terminator()};
        VARL_PARAM bad[] = {str_param("pad-mode", "pss"), str_param("saltlen", r.verify_bad),
                            VARL_PARAM_make_terminator()};
        EXPECT_EQ(digest_verify(key_.get(), "SHA2-256", msg_, sig, ok), 1);
        EXPECT_EQ(digest_verify(key_.get(), "SHA2-256", msg_, sig, bad), 0);
        ERR_empty_queue();
    }
}

// An RSA-PSS key restricted to SHA-256, MGF1-SHA-256 and a salt of at least 20.
class RestrictedPss : public RsaSig {
protected:
    // The base SetUp runs first because it empties the error queue and builds key_ and msg_. pss_
    // is made from the same numbers as key_, which lets a test verify a signature from one key
    // under the other.
    void SetUp() override {
        RsaSig::SetUp();
        const rsa_test::Key& k = example_key();
        pss_ = provider_key("RSA-PSS", hx(k.n), hx(k.e), hx(k.d), "SHA2-256", 20);
        ASSERT_TRUE(pss_);
    }
    Key pss_;
};

TEST_F(RestrictedPss, SignsOnlyWithinTheRestrictions) {
    // The key's digest by default, and its salt length.
    QueuedRandom rnd;
    rnd.push(Bytes(20, 0x77));
    // Neither a digest nor parameters are given, so both come from the key's restrictions. The
    // salt is the minimum of 20 bytes, not the 32 that the "digest" rule would draw for SHA-256.
    const Bytes sig = digest_sign(pss_.get(), nullptr, msg_);
    ASSERT_EQ(sig.size(), 128u);
    EXPECT_EQ(rnd.left(), 0u);
    EXPECT_EQ(digest_verify(pss_.get(), "SHA2-256", msg_, sig), 1);
    // The same signature under the plain key with the same PSS settings.
    VARL_PARAM p[] = {str_param("pad-mode", "pss"), str_param("saltlen", "20"), VARL_PARAM_make_terminator()};
    EXPECT_EQ(digest_verify(key_.get(), "SHA2-256", msg_, sig, p), 1);

    struct Row {
        const char* digest;
        VARL_PARAM p[2];
        unsigned long reason;
    };
    // Each row breaks one restriction and keeps to the others: another digest, another padding, a
    // salt one byte under the minimum, another MGF1 digest.
    Row rows[] = {
        {"SHA2-512", {VARL_PARAM_make_terminator()}, 174},
        {"SHA2-256", {str_param("pad-mode", "pkcs1"), VARL_PARAM_make_terminator()}, 165},
        {"SHA2-256", {str_param("saltlen", "19"), VARL_PARAM_make_terminator()}, 172},
        {"SHA2-256", {str_param("mgf1-digest", "SHA1"), VARL_PARAM_make_terminator()}, 174},
    };
    for (Row& r : rows) {
        ERR_empty_queue();
        MdCtx ctx(EVP_MD_CTX_alloc());
        // The refusal must come from the start call itself, before any message data is taken.
        EXPECT_EQ(EVP_DigestSignStart_ex(ctx.get(), nullptr, r.digest, nullptr, nullptr, pss_.get(), r.p), 0)
            << r.digest;
        EXPECT_EQ(newest_reason(), r.reason) << r.digest;
    }
    // Verify-recover is refused for RSA-PSS keys.
    PkeyCtx c(EVP_PKEY_CTX_create_for_key(nullptr, pss_.get(), nullptr));
    EXPECT_EQ(EVP_PKEY_verify_recover_start(c.get()), 0);
    EXPECT_EQ(newest_reason(), 178u);
    // A failed start must leave the context with no operation set, not half started for recovery.
    EXPECT_EQ(EVP_PKEY_CTX_operation_of(c.get()), 0);
}

// The AlgorithmIdentifier of the signature a context makes (RFC 4055,
// RFC 5754, RFC 8017 appendix C).
TEST_F(RsaSig, AlgorithmIdentifiers) {
    // A null saltlen or mgf1 means that the parameter is not passed, so the context uses its own
    // choice for it.
    struct Row {
        const char* digest;
        const char* pad;
        const char* saltlen;
        const char* mgf1;
        const char* der;
    };
    const Row rows[] = {
        {"SHA1", "pkcs1", nullptr, nullptr, "300d06092a864886f70d0101050500"},
        {"SHA2-224", "pkcs1", nullptr, nullptr, "300d06092a864886f70d01010e0500"},
        {"SHA2-256", "pkcs1", nullptr, nullptr, "300d06092a864886f70d01010b0500"},
        {"SHA2-384", "pkcs1", nullptr, nullptr, "300d06092a864886f70d01010c0500"},
        {"SHA2-512", "pkcs1", nullptr, nullptr, "300d06092a864886f70d01010d0500"},
        {"SHA2-512/224", "pkcs1", nullptr, nullptr, "300d06092a864886f70d01010f0500"},
        {"SHA2-512/256", "pkcs1", nullptr, nullptr, "300d06092a864886f70d0101100500"},
        {"SHA3-256", "pkcs1", nullptr, nullptr, "300d060960864801650304030e0500"},
        {"MD5", "pkcs1", nullptr, nullptr, "300d06092a864886f70d0101040500"},
        {"SHA3-512", "pkcs1", nullptr, nullptr, "300d06096086480165030403100500"},
        // RSASSA-PSS with the defaults: empty parameters.
        {"SHA1", "pss", "20", nullptr, "300d06092a864886f70d01010a3000"},
        // SHA-256, MGF1-SHA-256, 32-byte salt.
        {"SHA2-256", "pss", "digest", nullptr,
         "304106092a864886f70d01010a3034a00f300d06096086480165030402010500a11c301a06092a864886f70d010108300d0609608648"
         "0165030402010500a203020120"},
        // SHA-384, MGF1-SHA-1 (left out), the largest salt 128 - 48 - 2 = 78.
        {"SHA2-384", "pss", "max", "SHA1",
         "302306092a864886f70d01010a3016a00f300d06096086480165030402020500a20302014e"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.digest) + " " + r.pad);
        // Five slots hold the four possible parameters and the terminator. i counts those in use,
        // so the terminator directly follows the last one given.
        VARL_PARAM p[5];
        int i = 0;
        p[i++] = str_param("pad-mode", r.pad);
        p[i++] = str_param("digest", r.digest);
        if (r.saltlen) p[i++] = str_param("saltlen", r.saltlen);
        if (r.mgf1) p[i++] = str_param("mgf1-digest", r.mgf1);
        p[i] = VARL_PARAM_make_terminator();
        // Nothing is signed here: the identifier follows from the settings alone and can be read
        // as soon as the operation has started.
        PkeyCtx c = started(16, p);
        unsigned char der[128];
        VARL_PARAM get[] = {VARL_PARAM_make_octet_string("algorithm-id", der, sizeof der), VARL_PARAM_make_terminator()};
        ASSERT_EQ(EVP_PKEY_CTX_query_params(c.get(), get), 1);
        EXPECT_EQ(tamzel_test::to_hex(der, get[0].return_size), r.der);
    }
}

}  // namespace
