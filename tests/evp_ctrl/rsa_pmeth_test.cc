// The RSA and RSA-PSS legacy methods through their records: settings set
// by the context options, signing and verification in PKCS#1 v1.5 and PSS,
// OAEP with a label, recovery, key generation, and the refusals.
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "tests/evp_ctrl/ctrl_support.h"
#include "tests/pkey/pkey_support.h"
#include "varnel/pkey_ctrl.h"
#include "varnel/rsa.h"
#include "varnel/rsa_ctrl.h"
#include "varnel/signature.h"
#include "varnel/objects.h"
#include "tests/support/hex.h"

namespace {

using namespace pkey_test;
using ctrl_test::Ctx;

// Library number 4 goes into the code, so a comparison with the error queue checks which library
// raised the error as well as its reason.
uint32_t rsa_reason(int reason) { return ERR_PACK_CODE(4, reason); }

// Holds one key in two forms: provider_key_ as the default provider has it, and key_ as a legacy
// copy, which the built-in methods work on. Tests call the function pointers of the method record
// directly on contexts made by context(), so the results are those of the legacy method itself.
class RsaMethod : public TwoProviders {
protected:
    // The base class goes first because manager() and provider_key() need its providers. When an
    // ASSERT fails here the test body is skipped but TearDown still runs, where resetting an empty
    // key does nothing.
    void SetUp() override {
        TwoProviders::SetUp();
        Km km = manager("RSA", "default");
        Params p = rsa_params(kRsa2, 2, true);
        Key k = provider_key(km.get(), p.get());
        ASSERT_NE(k, nullptr);
        EVP_PKEY* l = nullptr;
        ASSERT_TRUE(evp_pkey_copy_downgraded(&l, k.get()));
        key_.reset(l);
        provider_key_ = std::move(k);
    }
    // The keys go before the providers and library context they came from.
    void TearDown() override {
        provider_key_.reset();
        key_.reset();
        TwoProviders::TearDown();
    }
    // A context of the built-in method over the legacy key.
    Ctx context(const EVP_PKEY_METH_OPS* m, int op) {
        // The context is filled in by hand, without a lookup that could choose a provider. Zeroed
        // memory matters: every field not set below must read as null or 0 when init runs.
        auto* c = static_cast<EVP_PKEY_CTX*>(VARL_zalloc(sizeof(EVP_PKEY_CTX)));
        c->pmeth = m;
        c->legacy_keytype = m->pkey_id;
        c->operation = op;
        // This reference belongs to the context's pkey pointer, apart from the one key_ holds.
        EVP_PKEY_add_ref(key_.get());
        c->pkey = key_.get();
        EXPECT_EQ(m->init(c), 1);
        // Just signing and verification have a start function called here. Encryption, decryption,
        // recovery and generation contexts rely on init alone, and a record may leave a start
        // pointer null.
        if (op == EVP_PKEY_OP_SIGN || op == EVP_PKEY_OP_VERIFY) {
            int (*start)(EVP_PKEY_CTX*) = op == EVP_PKEY_OP_SIGN ? m->sign_init : m->verify_init;
            if (start != nullptr) {
                EXPECT_EQ(start(c), 1);
            }
        }
        return Ctx(c);
    }
    static const EVP_PKEY_METH_OPS* rsa() { return rsa_pmeth_record(); }
    static const EVP_PKEY_METH_OPS* pss() { return rsa_pss_pmeth_record(); }
    Key key_;
    Key provider_key_;  // the same key held by the default provider
};

const EVP_MD* md(const char* n) { return EVP_find_digest_by_name(n); }

std::vector<unsigned char> digest_of(const char* name, const char* msg) {
    // 64 bytes is room for a digest as long as SHA-512; the vector is then cut to the length
    // reported, 32 for SHA-256, since callers pass size() on as the digest length.
    std::vector<unsigned char> out(64);
    unsigned int n = 0;
    EXPECT_EQ(EVP_DigestOneShot(msg, std::strlen(msg), out.data(), &n, md(name), nullptr), 1);
    out.resize(n);
    return out;
}

// PKCS#1 v1.5 signatures have no random part, so the method and RSA_sign must give the same 64
// bytes for the same key and digest.
TEST_F(RsaMethod, Pkcs1SignatureMatchesTheRsaFunction) {
    Ctx s = context(rsa(), EVP_PKEY_OP_SIGN);
    ASSERT_EQ(EVP_PKEY_CTX_choose_signature_md(s.get(), md("SHA256")), 1);
    const auto h = digest_of("SHA256", "abc");
    unsigned char sig[64];
    // A length of 0 going in does not make the call fail, so the buffer itself must have room for
    // the whole 64-byte signature.
    size_t siglen = 0;
    ASSERT_EQ(rsa()->sign(s.get(), sig, &siglen, h.data(), h.size()), 1);
    EXPECT_EQ(siglen, 64u);
    unsigned char ref[64];
    unsigned int reflen = 0;
    ASSERT_EQ(RSA_sign(672, h.data(), static_cast<unsigned>(h.size()), ref, &reflen, EVP_PKEY_borrow_RSA(key_.get())), 1);
    EXPECT_EQ(std::memcmp(sig, ref, 64), 0);
    Ctx v = context(rsa(), EVP_PKEY_OP_VERIFY);
    ASSERT_EQ(EVP_PKEY_CTX_choose_signature_md(v.get(), md("SHA256")), 1);
    EXPECT_EQ(rsa()->verify(v.get(), sig, siglen, h.data(), h.size()), 1);
    // A well-formed call with a bad signature gives 0, not a negative result. The same XOR further
    // down restores the byte, so recovery works on the good signature.
    sig[10] ^= 1;
    EXPECT_EQ(rsa()->verify(v.get(), sig, siglen, h.data(), h.size()), 0);
    // Recovery gives the digest back.
    sig[10] ^= 1;
    Ctx r = context(rsa(), EVP_PKEY_OP_VERIFYRECOVER);
    ASSERT_EQ(EVP_PKEY_CTX_choose_signature_md(r.get(), md("SHA256")), 1);
    unsigned char out[64];
    size_t outlen = 0;
    ASSERT_EQ(rsa()->verify_recover(r.get(), out, &outlen, sig, siglen), 1);
    EXPECT_EQ(std::vector<unsigned char>(out, out + outlen), h);
    // A digest of the wrong length.
    ERR_empty_queue();
    // SHA-256 is set on the context, so 20 bytes instead of 32 is a usage error and gives -1.
    EXPECT_EQ(rsa()->sign(s.get(), sig, &siglen, h.data(), 20), -1);
    EXPECT_EQ(ERR_peek_newest_code(), rsa_reason(143));
}

// The deterministic paddings give the same signature on the legacy method
// and through the provider: PKCS#1 v1.5 and X9.31 (ANSI X9.31, a hash
// trailer per digest); X9.31 verifies and recovers on the legacy path.
TEST_F(RsaMethod, DeterministicSignaturesAgreeWithTheProvider) {
    const auto h = digest_of("SHA256", "abc");
    for (int padding : {1, 5}) {
        SCOPED_TRACE(padding);
        Ctx s = context(rsa(), EVP_PKEY_OP_SIGN);
        ASSERT_EQ(EVP_PKEY_CTX_choose_signature_md(s.get(), md("SHA256")), 1);
        ASSERT_EQ(EVP_PKEY_CTX_choose_rsa_padding(s.get(), padding), 1);
        unsigned char sig[64];
        size_t siglen = sizeof sig;
        ASSERT_EQ(rsa()->sign(s.get(), sig, &siglen, h.data(), h.size()), 1);
        ASSERT_EQ(siglen, 64u);
        // The provider side goes through the public calls with the same digest and padding, so a
        // difference in the signature can come only from the two implementations.
        EVP_PKEY_CTX* p = EVP_PKEY_CTX_create_for_key(nullptr, provider_key_.get(), nullptr);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(EVP_PKEY_sign_start(p), 1);
        ASSERT_EQ(EVP_PKEY_CTX_choose_signature_md(p, md("SHA256")), 1);
        ASSERT_EQ(EVP_PKEY_CTX_choose_rsa_padding(p, padding), 1);
        unsigned char psig[64];
        size_t psiglen = sizeof psig;
        ASSERT_EQ(EVP_PKEY_sign(p, psig, &psiglen, h.data(), h.size()), 1);
        EVP_PKEY_CTX_release(p);
        EXPECT_EQ(tamzel_test::to_hex(std::vector<unsigned char>(sig, sig + siglen)),
                  tamzel_test::to_hex(std::vector<unsigned char>(psig, psig + psiglen)));
        // PKCS#1 v1.5 stops here, as its verification and recovery have a test of their own above.
        if (padding != 5) continue;
        Ctx v = context(rsa(), EVP_PKEY_OP_VERIFY);
        ASSERT_EQ(EVP_PKEY_CTX_choose_signature_md(v.get(), md("SHA256")), 1);
        ASSERT_EQ(EVP_PKEY_CTX_choose_rsa_padding(v.get(), 5), 1);
        EXPECT_EQ(rsa()->verify(v.get(), sig, siglen, h.data(), h.size()), 1);
        Ctx r = context(rsa(), EVP_PKEY_OP_VERIFYRECOVER);
        ASSERT_EQ(EVP_PKEY_CTX_choose_signature_md(r.get(), md("SHA256")), 1);
        ASSERT_EQ(EVP_PKEY_CTX_choose_rsa_padding(r.get(), 5), 1);
        unsigned char out[64];
        size_t outlen = sizeof out;
        ASSERT_EQ(rsa()->verify_recover(r.get(), out, &outlen, sig, siglen), 1);
        EXPECT_EQ(std::vector<unsigned char>(out, out + outlen), h);
        sig[5] ^= 1;
        EXPECT_EQ(rsa()->verify(v.get(), sig, siglen, h.data(), h.size()), 0);
    }
}

TEST_F(RsaMethod, PssSignAndVerify) {
    // A fixed salt of 20 fits: a 64-byte block less 32 for the digest and 2 fixed bytes leaves 30.
    // The value -3 asks for all 30.
    for (int salt : {20, -3}) {
        SCOPED_TRACE(salt);
        Ctx s = context(rsa(), EVP_PKEY_OP_SIGN);
        ASSERT_EQ(EVP_PKEY_CTX_choose_signature_md(s.get(), md("SHA256")), 1);
        ASSERT_EQ(EVP_PKEY_CTX_choose_rsa_padding(s.get(), 6), 1);
        ASSERT_EQ(EVP_PKEY_CTX_choose_rsa_pss_saltlen(s.get(), salt), 1);
        int got = 0;
        ASSERT_EQ(EVP_PKEY_CTX_query_rsa_pss_saltlen(s.get(), &got), 1);
        // The query gives back the setting as it was made: -3 stays -3 and is not turned into 30.
        EXPECT_EQ(got, salt);
        const auto h = digest_of("SHA256", "message");
        unsigned char sig[64];
        size_t siglen = 0;
        ASSERT_EQ(rsa()->sign(s.get(), sig, &siglen, h.data(), h.size()), 1);
        Ctx v = context(rsa(), EVP_PKEY_OP_VERIFY);
        ASSERT_EQ(EVP_PKEY_CTX_choose_signature_md(v.get(), md("SHA256")), 1);
        // The name "pss" must lead to the same padding as the number 6 on the signing side, or the
        // verification below fails.
        ASSERT_EQ(EVP_PKEY_CTX_ctrl_named(v.get(), "rsa_padding_mode", "pss"), 1);
        // Salts are random, so the signature can't be compared with a fixed one and is checked by
        // verifying it. For the -3 round the verifier gets -2, which finds the salt length from
        // the signature; the other round demands exactly 20.
        ASSERT_EQ(EVP_PKEY_CTX_choose_rsa_pss_saltlen(v.get(), salt == 20 ? 20 : -2), 1);
        EXPECT_EQ(rsa()->verify(v.get(), sig, siglen, h.data(), h.size()), 1);
        sig[0] ^= 0x40;
        EXPECT_EQ(rsa()->verify(v.get(), sig, siglen, h.data(), h.size()), 0);
    }
}

TEST_F(RsaMethod, OaepWithLabel) {
    Ctx e = context(rsa(), EVP_PKEY_OP_ENCRYPT);
    // The spelling "oeap" is accepted as a name and selects the same padding as number 4 does for
    // the decrypting context.
    ASSERT_EQ(EVP_PKEY_CTX_ctrl_named(e.get(), "rsa_padding_mode", "oeap"), 1);
    // OAEP without a digest takes SHA-1.
    const EVP_MD* oaep = nullptr;
    ASSERT_EQ(EVP_PKEY_CTX_query_rsa_oaep_md(e.get(), &oaep), 1);
    EXPECT_EQ(oaep, md("SHA1"));
    // The named control takes the label as hex with colons; these three bytes are "lbl", which the
    // other side sets as raw bytes.
    ASSERT_EQ(EVP_PKEY_CTX_ctrl_named(e.get(), "rsa_oaep_label", "6c:62:6c"), 1);
    // With SHA-1, OAEP leaves 64 - 2 * 20 - 2 = 22 bytes for the message, so 6 fit. A 32-byte
    // digest would leave no room at all in a 512-bit key.
    const unsigned char msg[] = "secret";
    unsigned char ct[64], pt[64];
    size_t ctlen = 0, ptlen = sizeof pt;
    ASSERT_EQ(rsa()->encrypt(e.get(), ct, &ctlen, msg, 6), 1);
    EXPECT_EQ(ctlen, 64u);
    Ctx d = context(rsa(), EVP_PKEY_OP_DECRYPT);
    ASSERT_EQ(EVP_PKEY_CTX_choose_rsa_padding(d.get(), 4), 1);
    // The context takes the label over, so it must be allocated memory and the test doesn't free
    // it.
    auto* label = static_cast<unsigned char*>(VARL_memdup("lbl", 3));
    ASSERT_EQ(EVP_PKEY_CTX_set0_rsa_oaep_label(d.get(), label, 3), 1);
    ASSERT_EQ(rsa()->decrypt(d.get(), pt, &ptlen, ct, ctlen), 1);
    EXPECT_EQ(ptlen, 6u);
    EXPECT_EQ(std::memcmp(pt, msg, 6), 0);
    // Clearing the label makes the block fail its check.
    ASSERT_EQ(EVP_PKEY_CTX_ctrl(d.get(), -1, -1, 4106, 0, nullptr), 1);
    // Starting from a pointer that isn't null shows that the query itself writes null when there
    // is no label; its result, 0, is the label's length.
    unsigned char* now = reinterpret_cast<unsigned char*>(1);
    EXPECT_EQ(EVP_PKEY_CTX_ctrl(d.get(), -1, -1, 4108, 0, &now), 0);
    EXPECT_EQ(now, nullptr);
    // A failed decryption must leave the caller's length alone, which the odd starting value makes
    // visible.
    ptlen = 99;
    EXPECT_LT(rsa()->decrypt(d.get(), pt, &ptlen, ct, ctlen), 1);
    EXPECT_EQ(ptlen, 99u);
    ERR_empty_queue();
}

TEST_F(RsaMethod, PaddingRules) {
    Ctx enc = context(rsa(), EVP_PKEY_OP_ENCRYPT);
    ERR_empty_queue();
    // Padding is checked against the operation: PSS (6) is refused for encryption, and below OAEP
    // (4) for signing. The unknown number 9 gets the same -2.
    EXPECT_EQ(EVP_PKEY_CTX_choose_rsa_padding(enc.get(), 6), -2);
    EXPECT_EQ(ERR_peek_oldest_code(), rsa_reason(144));
    Ctx sig = context(rsa(), EVP_PKEY_OP_SIGN);
    EXPECT_EQ(EVP_PKEY_CTX_choose_rsa_padding(sig.get(), 4), -2);
    EXPECT_EQ(EVP_PKEY_CTX_choose_rsa_padding(sig.get(), 9), -2);
    // No padding once a digest is set.
    ASSERT_EQ(EVP_PKEY_CTX_choose_signature_md(sig.get(), md("SHA256")), 1);
    ERR_empty_queue();
    // The order matters: the digest is set first, and the clash between the two is then reported
    // as 0, not -2.
    EXPECT_EQ(EVP_PKEY_CTX_choose_rsa_padding(sig.get(), 3), 0);
    EXPECT_EQ(ERR_peek_oldest_code(), rsa_reason(141));
    // The salt length only under PSS; MGF1 only under PSS or OAEP.
    EXPECT_EQ(EVP_PKEY_CTX_choose_rsa_pss_saltlen(sig.get(), 20), -2);
    // Every padding choice on this context was refused, so it still has its initial padding, which
    // is neither PSS nor OAEP.
    EXPECT_EQ(EVP_PKEY_CTX_choose_rsa_mgf1_md(sig.get(), md("SHA256")), -2);
    // RSA-PSS contexts take PSS padding only.
    Ctx p = context(pss(), EVP_PKEY_OP_SIGN);
    EXPECT_EQ(EVP_PKEY_CTX_choose_rsa_padding(p.get(), 1), -2);
    EXPECT_EQ(EVP_PKEY_CTX_choose_rsa_padding(p.get(), 6), 1);
    // Generation limits (sizes go as parameters: a refused one is 0).
    Ctx gen = context(rsa(), EVP_PKEY_OP_KEYGEN);
    ERR_empty_queue();
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_keygen_bits(gen.get(), 256), 0);
    EXPECT_EQ(ERR_peek_oldest_code(), rsa_reason(120));
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_keygen_primes(gen.get(), 6), 0);
    // An even public exponent can't work for RSA, so 4 is refused. The caller still owns the
    // number after the copying call and frees it.
    BIGNUM* even = BN_new();
    BN_assign_word(even, 4);
    EXPECT_EQ(EVP_PKEY_CTX_copy_rsa_keygen_pubexp(gen.get(), even), -2);
    BN_destroy(even);
    // Text that isn't a number gives 0, while an unknown padding name gives -2.
    EXPECT_EQ(EVP_PKEY_CTX_ctrl_named(gen.get(), "rsa_keygen_bits", "many"), 0);
    EXPECT_EQ(EVP_PKEY_CTX_ctrl_named(gen.get(), "rsa_padding_mode", "bogus"), -2);
    ERR_empty_queue();
}

TEST_F(RsaMethod, KeyGeneration) {
    Ctx gen = context(rsa(), EVP_PKEY_OP_KEYGEN);
    // Named controls take text, so this covers the parsing of the decimal size and exponent as
    // well as their use in generation.
    ASSERT_EQ(EVP_PKEY_CTX_ctrl_named(gen.get(), "rsa_keygen_bits", "512"), 1);
    ASSERT_EQ(EVP_PKEY_CTX_ctrl_named(gen.get(), "rsa_keygen_pubexp", "3"), 1);
    Key k(EVP_PKEY_new());
    ASSERT_EQ(rsa()->keygen(gen.get(), k.get()), 1);
    const RSA* r = EVP_PKEY_borrow_RSA(k.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(RSA_query_bits(r), 512);
    EXPECT_EQ(BN_read_word(RSA_peek_e(r)), 3u);
    // RSA-PSS with nothing set: a key without restrictions.
    Ctx pg = context(pss(), EVP_PKEY_OP_KEYGEN);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_keygen_bits(pg.get(), 512), 1);
    Key kp(EVP_PKEY_new());
    ASSERT_EQ(pss()->keygen(pg.get(), kp.get()), 1);
    EXPECT_EQ(EVP_PKEY_query_id(kp.get()), 912);
    EXPECT_EQ(RSA_peek_pss_params(static_cast<const RSA*>(kp->pkey)), nullptr);
}

// Certificate-style items signed with PSS get the parameters of the
// signing context (RFC 4055 section 3.1).
TEST_F(RsaMethod, ItemSigningWritesThePssIdentifier) {
    // The item signer belongs to the key's ASN.1 method and learns padding, digest and salt from
    // the key context attached to the digest context.
    const EVP_PKEY_ASN1_OPS* ameth = key_.get()->ameth;
    ASSERT_NE(ameth->item_sign, nullptr);
    struct Case {
        int pad, salt;
        const char* params;  // "": the plain identifier is the caller's
    };
    // An encoded identifier needs a real salt length, so the special values must be resolved
    // first: -1 means the digest length, 32 for SHA-256, and -3 the maximum.
    const Case cases[] = {
        {6, -1, "3030a00d300b0609608648016503040201a11a301806092a864886f70d010108300b0609608648016503040201a203020120"},
        // The largest salt of a 512-bit key: 64 - 32 - 2.
        {6, -3, "3030a00d300b0609608648016503040201a11a301806092a864886f70d010108300b0609608648016503040201a20302011e"},
        {1, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.salt);
        Ctx s = context(rsa(), EVP_PKEY_OP_SIGN);
        ASSERT_EQ(EVP_PKEY_CTX_choose_signature_md(s.get(), md("SHA256")), 1);
        ASSERT_EQ(EVP_PKEY_CTX_choose_rsa_padding(s.get(), c.pad), 1);
        if (c.pad == 6) {
            ASSERT_EQ(EVP_PKEY_CTX_choose_rsa_pss_saltlen(s.get(), c.salt), 1);
        }
        EVP_MD_CTX* m = EVP_MD_CTX_alloc();
        // Ownership stays with s, so m is detached from it again before being disposed of.
        EVP_MD_CTX_attach_pkey_ctx(m, s.get());
        X509_ALGOR* a1 = X509_ALGOR_create();
        X509_ALGOR* a2 = X509_ALGOR_create();
        // A result of 2 leaves the identifiers to the caller; 3 means both have been filled in,
        // and they must be equal.
        const int r = ameth->item_sign(m, nullptr, nullptr, a1, a2, nullptr);
        if (*c.params == 0) {
            EXPECT_EQ(r, 2);
        } else {
            EXPECT_EQ(r, 3);
            for (X509_ALGOR* a : {a1, a2}) {
                EXPECT_EQ(OBJ_object_to_nid(a->algorithm), 912);
                ASSERT_NE(a->parameter, nullptr);
                ASSERT_EQ(a->parameter->type, V_ASN1_SEQUENCE);
                const ASN1_STRING* seq = a->parameter->value.sequence;
                EXPECT_EQ(tamzel_test::to_hex(seq->data, static_cast<size_t>(seq->length)), c.params);
            }
        }
        X509_ALGOR_destroy(a1);
        X509_ALGOR_destroy(a2);
        EVP_MD_CTX_attach_pkey_ctx(m, nullptr);
        EVP_MD_CTX_dispose(m);
    }
}

// Duplicating a legacy RSA key copies every part into a key of its own.
TEST_F(RsaMethod, DuplicatesCopyTheKey) {
    EVP_PKEY* dup = EVP_PKEY_dup(key_.get());
    ASSERT_NE(dup, nullptr);
    const RSA* a = EVP_PKEY_borrow_RSA(key_.get());
    const RSA* b = EVP_PKEY_borrow_RSA(dup);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    for (auto get : {RSA_peek_n, RSA_peek_e}) EXPECT_EQ(BN_compare(get(a), get(b)), 0);
    const BIGNUM *da = nullptr, *db = nullptr;
    // Null is passed for the parts not wanted. Comparing the private exponent shows that the copy
    // isn't just the public half.
    RSA_peek_key_triple(a, nullptr, nullptr, &da);
    RSA_peek_key_triple(b, nullptr, nullptr, &db);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(BN_compare(da, db), 0);
    EXPECT_EQ(EVP_PKEY_query_id(dup), EVP_PKEY_query_id(key_.get()));
    EVP_PKEY_release(dup);
}

}  // namespace
