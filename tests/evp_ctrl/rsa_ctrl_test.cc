// RSA key-context options: the controls they send to a legacy method, the
// same settings reaching the RSA key manager's generation, the guards, and
// who owns the numbers and labels handed over.
#include "internal/mem.h"
#include "tests/evp_ctrl/ctrl_support.h"
#include "tests/pkey/pkey_support.h"
#include "varnel/rsa_ctrl.h"

namespace {

using namespace ctrl_test;

uint32_t evp(int reason) { return ERR_PACK_CODE(6, reason); }

constexpr int SIG = EVP_PKEY_OP_SIGN;
constexpr int ENC = EVP_PKEY_OP_ENCRYPT;
constexpr int KGEN = EVP_PKEY_OP_KEYGEN;

class RsaCtrl : public ControlMethods {};

const EVP_MD* sha256() { return EVP_find_digest_by_name("SHA256"); }

TEST_F(RsaCtrl, ControlsOnALegacyContext) {
    static int mode = 0;
    static const EVP_MD* md = nullptr;
    struct Case {
        const char* name;
        int type, op;
        int (*call)(EVP_PKEY_CTX*);
        int cmd, p1;
    };
    const Case cases[] = {
        {"padding", 6, SIG, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_choose_rsa_padding(c, 6); }, 4097, 6},
        {"query padding", 6, ENC, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_query_rsa_padding(c, &mode); }, 4102, 0},
        {"mgf1", 912, SIG, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_choose_rsa_mgf1_md(c, sha256()); }, 4101, 0},
        {"query mgf1", 6, ENC, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_query_rsa_mgf1_md(c, &md); }, 4104, 0},
        {"saltlen", 912, SIG, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_choose_rsa_pss_saltlen(c, -3); }, 4098, -3},
        {"query saltlen", 6, SIG, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_query_rsa_pss_saltlen(c, &mode); }, 4103, 0},
        {"pss keygen md", 912, KGEN, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_choose_rsa_pss_keygen_md(c, sha256()); }, 1, 0},
        {"pss keygen mgf1", 912, KGEN, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_choose_rsa_pss_keygen_mgf1_md(c, sha256()); }, 4101, 0},
        {"oaep md", 6, ENC, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_choose_rsa_oaep_md(c, sha256()); }, 4105, 0},
        {"query oaep md", 6, ENC, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_query_rsa_oaep_md(c, &md); }, 4107, 0},
        {"raw", 6, SIG, [](EVP_PKEY_CTX* c) { return RSA_pkey_ctx_control(c, -1, 4097, 1, nullptr); }, 4097, 1},
        // Names and sizes go as parameters and come back as the controls.
        {"oaep md name", 6, ENC, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_choose_rsa_oaep_md_name(c, "SHA256", "x=y"); }, 4105, 0},
        {"mgf1 name", 6, SIG, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_choose_rsa_mgf1_md_name(c, "SHA256", nullptr); }, 4101, 0},
        {"keygen bits", 6, KGEN, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_set_rsa_keygen_bits(c, 2048); }, 4099, 2048},
        {"keygen primes", 6, KGEN, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_set_rsa_keygen_primes(c, 3); }, 4109, 3},
        {"pss keygen saltlen", 912, KGEN, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_set_rsa_pss_keygen_saltlen(c, 20); }, 4098, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ctx ctx = context(c.type, c.op, false);
        ASSERT_NE(ctx, nullptr);
        g_ctrl = CtrlLog{};
        // Queries pass the caller's variable, not a method.
        g_ctrl.render_as = std::strstr(c.name, "query") != nullptr ? Arg::None : Arg::Md;
        EXPECT_EQ(c.call(ctx.get()), 1);
        EXPECT_EQ(g_ctrl.calls, 1);
        EXPECT_EQ(g_ctrl.cmd, c.cmd);
        EXPECT_EQ(g_ctrl.p1, c.p1);
        if (std::strstr(c.name, "name") != nullptr) {
            EXPECT_EQ(g_ctrl.p2, EVP_MD_name_of(sha256()));
        }
    }
}

TEST_F(RsaCtrl, GuardsAndOwnership) {
    // Another key type's method: nothing is sent.
    Ctx dh = context(28, SIG, false);
    g_ctrl = CtrlLog{};
    EXPECT_EQ(EVP_PKEY_CTX_choose_rsa_padding(dh.get(), 1), -1);
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_keygen_bits(dh.get(), 2048), -2);
    EXPECT_EQ(g_ctrl.calls, 0);
    // Key-generation settings on a signing context.
    Ctx sig = context(6, SIG, false);
    ERR_empty_queue();
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_keygen_bits(sig.get(), 2048), -2);
    EXPECT_EQ(ERR_peek_newest_code(), evp(147));
    EXPECT_EQ(EVP_PKEY_CTX_choose_rsa_oaep_md_name(sig.get(), nullptr, nullptr), -2);
    // A PSS salt for generation needs an RSA-PSS context.
    Ctx gen = context(6, KGEN, false);
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_pss_keygen_saltlen(gen.get(), 20), -1);
    // The OAEP label: RSA only; taken over when accepted.
    Ctx pss = context(912, ENC, false);
    auto* label = static_cast<unsigned char*>(VARL_malloc(3));
    std::memcpy(label, "lbl", 3);
    EXPECT_EQ(EVP_PKEY_CTX_set0_rsa_oaep_label(pss.get(), label, 3), -1);
    EXPECT_EQ(label[0], 'l');
    Ctx enc = context(6, ENC, false);
    g_ctrl = CtrlLog{};
    g_ctrl.render_as = Arg::Bytes;
    EXPECT_EQ(EVP_PKEY_CTX_set0_rsa_oaep_label(enc.get(), label, 3), 1);  // freed
    EXPECT_EQ(g_ctrl.cmd, 4106);
    EXPECT_EQ(g_ctrl.p2, "6c626c");
    // The label read back: the control's pointer and length.
    static const unsigned char held[] = {1, 2, 3, 4};
    EVP_PKEY_meth_install_ctrl(method(6), &m_ctrl_get_ptr, nullptr);
    g_ctrl = CtrlLog{};
    g_ctrl.answer_ptr = held;
    g_ctrl.result = 4;
    unsigned char* got = nullptr;
    EXPECT_EQ(EVP_PKEY_CTX_get0_rsa_oaep_label(enc.get(), &got), 4);
    EXPECT_EQ(got, held);
    EXPECT_EQ(g_ctrl.cmd, 4108);
    EVP_PKEY_meth_install_ctrl(method(6), &m_ctrl, nullptr);
}

TEST_F(RsaCtrl, PublicExponentOwnership) {
    // A legacy method takes over what it gets: the caller's number stays.
    Ctx gen = context(6, KGEN, false);
    BIGNUM* e = BN_new();
    BN_assign_word(e, 3);
    g_ctrl = CtrlLog{};
    g_ctrl.render_as = Arg::None;
    static BIGNUM* received = nullptr;
    EVP_PKEY_meth_install_ctrl(method(6), [](EVP_PKEY_CTX*, int cmd, int, void* p2) {
        if (cmd != 4100) return -2;
        received = static_cast<BIGNUM*>(p2);
        return 1;
    }, nullptr);
    EXPECT_EQ(EVP_PKEY_CTX_copy_rsa_keygen_pubexp(gen.get(), e), 1);
    ASSERT_NE(received, nullptr);
    EXPECT_NE(received, e);
    EXPECT_EQ(BN_read_word(received), 3u);
    BN_destroy(received);
    EXPECT_EQ(BN_read_word(e), 3u);
    // Refused: the copy is dropped, the caller's number stays.
    EVP_PKEY_meth_install_ctrl(method(6), [](EVP_PKEY_CTX*, int, int, void*) { return 0; }, nullptr);
    EXPECT_EQ(EVP_PKEY_CTX_copy_rsa_keygen_pubexp(gen.get(), e), 0);
    EXPECT_EQ(BN_read_word(e), 3u);
    EVP_PKEY_meth_install_ctrl(method(6), &m_ctrl, nullptr);
    BN_destroy(e);
}

// The same settings reach the RSA key manager's generation.
class RsaCtrlOnAProvider : public pkey_test::TwoProviders {};

TEST_F(RsaCtrlOnAProvider, GenerationSettings) {
    Ctx c(EVP_PKEY_CTX_create_for_name(lib_, "RSA", nullptr));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(EVP_PKEY_keygen_start(c.get()), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_keygen_bits(c.get(), 512), 1);
    ASSERT_EQ(EVP_PKEY_CTX_set_rsa_keygen_primes(c.get(), 2), 1);
    // The exponent is a big number sent through the control translation.
    BIGNUM* e = BN_new();
    BN_assign_word(e, 65539);
    ASSERT_EQ(EVP_PKEY_CTX_copy_rsa_keygen_pubexp(c.get(), e), 1);
    EXPECT_EQ(BN_read_word(e), 65539u);
    BN_destroy(e);
    EVP_PKEY* k = nullptr;
    ASSERT_EQ(EVP_PKEY_keygen(c.get(), &k), 1);
    EXPECT_EQ(EVP_PKEY_query_bits(k), 512);
    unsigned char buf[8] = {};
    VARL_PARAM p[2] = {VARL_PARAM_make_bignum("e", buf, sizeof buf), VARL_PARAM_make_terminator()};
    ASSERT_EQ(EVP_PKEY_get_params(k, p), 1);
    BIGNUM* got = nullptr;
    ASSERT_EQ(VARL_PARAM_read_bignum(&p[0], &got), 1);
    EXPECT_EQ(BN_read_word(got), 65539u);
    BN_destroy(got);
    EVP_PKEY_release(k);

    // A handed-over number becomes the context's.
    BIGNUM* h = BN_new();
    BN_assign_word(h, 3);
    ASSERT_EQ(EVP_PKEY_CTX_hand_rsa_keygen_pubexp(c.get(), h), 1);
    EXPECT_EQ(c->gen_number, h);
    // PSS settings do not belong to an RSA context.
    EXPECT_EQ(EVP_PKEY_CTX_set_rsa_pss_keygen_saltlen(c.get(), 20), -1);
}

}  // namespace
