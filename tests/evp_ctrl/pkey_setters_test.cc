// The typed option setters of key contexts: guards, the controls they send
// on legacy contexts, the parameters they hand a provider generation
// context, ownership of the buffers they take, and the curve names.
#include "internal/ec_curve.h"
#include "internal/mem.h"
#include "tests/evp_ctrl/ctrl_support.h"
#include "tests/pkey/pkey_support.h"
#include "varnel/pkey_ctrl.h"

namespace {

using namespace ctrl_test;

uint32_t evp(int reason) { return ERR_PACK_CODE(6, reason); }

constexpr int DER = EVP_PKEY_OP_DERIVE;
constexpr int PGEN = EVP_PKEY_OP_PARAMGEN;
constexpr int KGEN = EVP_PKEY_OP_KEYGEN;
constexpr int SIG = EVP_PKEY_OP_SIGN;

class PkeySetters : public ControlMethods {};

const EVP_MD* sha256() { return EVP_find_digest_by_name("SHA256"); }

// Each control wrapper sends its control number and integer.
TEST_F(PkeySetters, ControlWrappersOnLegacyContexts) {
    struct Case {
        const char* name;
        int type, op;
        int (*call)(EVP_PKEY_CTX*);
        int cmd, p1;
        bool p2;
    };
    static ASN1_OBJECT* oid = nullptr;
    static const EVP_MD* out_md = nullptr;
    const Case cases[] = {
        {"dh_paramgen_type", 28, PGEN, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_choose_dh_paramgen_type(c, 2); }, 4101, 2, false},
        {"dhx_rfc5114", 920, PGEN, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_choose_dhx_rfc5114(c, 3); }, 4099, 3, false},
        {"dh_rfc5114", 920, PGEN, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_choose_dh_rfc5114(c, 1); }, 4099, 1, false},
        {"dh_nid", 28, KGEN, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_choose_dh_nid(c, 1126); }, 4111, 1126, false},
        {"dh_kdf_type", 920, DER, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_choose_dh_kdf_type(c, 2); }, 4102, 2, false},
        {"query_dh_kdf_type", 920, DER, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_query_dh_kdf_type(c); }, 4102, -2, false},
        {"dh_kdf_oid", 920, DER, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_attach_dh_kdf_oid(c, OBJ_txt2obj("1.2.3.4", 1)); }, 4109, 0, true},
        {"query_dh_kdf_oid", 920, DER, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_query_dh_kdf_oid(c, &oid); }, 4110, 0, true},
        {"dh_kdf_md", 920, DER, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_choose_dh_kdf_md(c, sha256()); }, 4103, 0, true},
        {"query_dh_kdf_md", 920, DER, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_query_dh_kdf_md(c, &out_md); }, 4104, 0, true},
        {"dsa_gen_md", 116, PGEN, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_choose_dsa_gen_md(c, sha256()); }, 4099, 0, true},
        {"ecdh_kdf_type", 408, DER, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_choose_ecdh_kdf_type(c, 2); }, 4100, 2, false},
        {"query_ecdh_kdf_type", 408, DER, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_query_ecdh_kdf_type(c); }, 4100, -2, false},
        {"ecdh_kdf_digest", 408, DER, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_set_ecdh_kdf_digest(c, sha256()); }, 4101, 0, true},
        {"query_ecdh_kdf_digest", 408, DER, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_query_ecdh_kdf_digest(c, &out_md); }, 4102, 0, true},
        {"ec_curve", 408, PGEN, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_choose_ec_paramgen_curve_nid(c, 415); }, 4097, 415, false},
        {"ec_param_enc", 408, KGEN, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_choose_ec_param_enc(c, 1); }, 4098, 1, false},
        {"tls1_prf_md", 6, DER, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_choose_tls1_prf_md(c, sha256()); }, 4096, 0, true},
        {"hkdf_md", 6, DER, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_choose_hkdf_md(c, sha256()); }, 4099, 0, true},
        {"signature_md", 6, SIG, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_choose_signature_md(c, sha256()); }, 1, 0, true},
        {"get_signature_md", 6, SIG, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_get_signature_md(c, &out_md); }, 13, 0, true},
        {"hkdf_mode", 6, DER, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_set_hkdf_mode(c, -1); }, 4103, -1, false},
        {"hkdf_salt", 6, DER, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_attach_hkdf_salt(c, reinterpret_cast<const unsigned char*>("s"), -5); }, 4100, -5, true},
        {"mac_key", 6, KGEN, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_attach_mac_key(c, reinterpret_cast<const unsigned char*>("k"), 1); }, 6, 1, true},
        {"scrypt_N", 6, DER, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_choose_scrypt_N(c, 1024); }, 4106, 0, true},
        {"set_ecdh_cofactor", 408, DER, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_set_ecdh_cofactor_mode(c, -1); }, 4099, -1, false},
        {"set_dh_pad", 28, DER, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_set_dh_pad(c, 1); }, 4112, 1, false},
        {"set_dh_kdf_outlen", 920, DER, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_set_dh_kdf_outlen(c, 32); }, 4105, 32, false},
        {"dsa_gen_pbits", 116, PGEN, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_set_dsa_gen_pbits(c, 2048); }, 4097, 2048, false},
        {"dh_gen_pbits", 28, PGEN, [](EVP_PKEY_CTX* c) { return EVP_PKEY_CTX_set_dh_gen_pbits(c, 2048); }, 4097, 2048, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ctx ctx = context(c.type, c.op, false);
        ASSERT_NE(ctx, nullptr);
        g_ctrl = CtrlLog{};
        g_ctrl.render_as = c.cmd == 4109 ? Arg::Obj : Arg::None;
        EXPECT_EQ(c.call(ctx.get()), 1);
        EXPECT_EQ(g_ctrl.calls, 1);
        EXPECT_EQ(g_ctrl.cmd, c.cmd);
        EXPECT_EQ(g_ctrl.p1, c.p1);
        EXPECT_EQ(!g_ctrl.p2_null, c.p2);
    }
}

TEST_F(PkeySetters, GuardsRefuseOtherOperationsAndTypes) {
    // Padding belongs to derivation.
    Ctx gen = context(28, KGEN, false);
    ERR_empty_queue();
    EXPECT_EQ(EVP_PKEY_CTX_set_dh_pad(gen.get(), 1), -2);
    EXPECT_EQ(ERR_peek_newest_code(), evp(147));
    // A DH setter on an EC context: -1, no record.
    Ctx ec = context(408, PGEN, false);
    ERR_empty_queue();
    EXPECT_EQ(EVP_PKEY_CTX_set_dh_gen_pbits(ec.get(), 2048), -1);
    EXPECT_EQ(EVP_PKEY_CTX_set_dsa_gen_pbits(ec.get(), 2048), -1);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    Ctx dh = context(28, DER, false);
    EXPECT_EQ(EVP_PKEY_CTX_set_ecdh_cofactor_mode(dh.get(), 1), -1);
    // Values out of range never reach the control.
    Ctx ecd = context(408, DER, false);
    g_ctrl = CtrlLog{};
    EXPECT_EQ(EVP_PKEY_CTX_set_ecdh_cofactor_mode(ecd.get(), 2), -2);
    EXPECT_EQ(EVP_PKEY_CTX_set_ecdh_kdf_outlen(ecd.get(), 0), -2);
    Ctx dhx = context(920, DER, false);
    EXPECT_EQ(EVP_PKEY_CTX_set_dh_kdf_outlen(dhx.get(), -4), -2);
    unsigned char* ukm = static_cast<unsigned char*>(VARL_malloc(4));
    EXPECT_EQ(EVP_PKEY_CTX_set0_dh_kdf_ukm(dhx.get(), ukm, -1), -1);
    EXPECT_EQ(EVP_PKEY_CTX_set0_ecdh_kdf_ukm(ecd.get(), ukm, -1), -1);
    VARL_free(ukm);
    EXPECT_EQ(g_ctrl.calls, 0);
    // scrypt numbers are for derivation contexts only.
    Ctx kgen = context(6, KGEN, false);
    ERR_empty_queue();
    EXPECT_EQ(EVP_PKEY_CTX_choose_scrypt_N(kgen.get(), 1024), -2);
    EXPECT_EQ(ERR_peek_newest_code(), evp(147));
    EXPECT_EQ(EVP_PKEY_CTX_get_signature_md(kgen.get(), nullptr), -2);
    EXPECT_EQ(EVP_PKEY_CTX_set_dh_pad(nullptr, 1), -2);
    EXPECT_EQ(EVP_PKEY_CTX_choose_dsa_gen_type(nullptr, "fips186_4"), -2);
}

TEST_F(PkeySetters, ProviderContextsTakeParameters) {
    Ctx der = context(6, DER, true);
    // A negative length is refused before the provider sees it.
    ERR_empty_queue();
    EXPECT_EQ(EVP_PKEY_CTX_attach_hkdf_salt(der.get(), reinterpret_cast<const unsigned char*>("s"), -1), 0);
    EXPECT_EQ(ERR_peek_newest_code(), evp(221));
    ERR_empty_queue();
    EXPECT_EQ(EVP_PKEY_CTX_set_hkdf_mode(der.get(), -1), 0);
    EXPECT_EQ(ERR_peek_newest_code(), evp(222));
}

// Generation settings through the RSA key manager's generation context.
class SettersOnAGenerationContext : public pkey_test::TwoProviders {};

TEST_F(SettersOnAGenerationContext, CheckedAndPlainForwarding) {
    Ctx c(EVP_PKEY_CTX_create_for_name(lib_, "RSA", nullptr));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(EVP_PKEY_keygen_start(c.get()), 1);
    // The DH setters check the settable list: RSA has no "pbits".
    ERR_empty_queue();
    EXPECT_EQ(EVP_PKEY_CTX_set_dh_gen_pbits(c.get(), 2048), -2);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    // The DSA ones forward it unchecked.
    EXPECT_EQ(EVP_PKEY_CTX_set_dsa_gen_pbits(c.get(), 2048), 1);
    // A control reaches the key manager as its parameter: 512-bit keys.
    EXPECT_EQ(EVP_PKEY_CTX_ctrl(c.get(), 6, KGEN, 4099, 512, nullptr), 1);
    EXPECT_EQ(EVP_PKEY_CTX_ctrl_named(c.get(), "rsa_keygen_primes", "2"), 1);
    EVP_PKEY* k = nullptr;
    ASSERT_EQ(EVP_PKEY_keygen(c.get(), &k), 1);
    EXPECT_EQ(EVP_PKEY_query_bits(k), 512);
    EVP_PKEY_release(k);
    // A control string the key manager cannot set.
    ERR_empty_queue();
    EXPECT_EQ(EVP_PKEY_CTX_ctrl_named(c.get(), "rsa_pss_saltlen", "20"), -2);
}

TEST_F(PkeySetters, GettersReadThroughTheControls) {
    EVP_PKEY_meth_install_ctrl(method(920), &m_ctrl_get_int, nullptr);
    Ctx dhx = context(920, DER, false);
    g_ctrl = CtrlLog{};
    g_ctrl.answer_int = 48;
    int len = 0;
    EXPECT_EQ(EVP_PKEY_CTX_get_dh_kdf_outlen(dhx.get(), &len), 1);
    EXPECT_EQ(g_ctrl.cmd, 4106);
    EXPECT_EQ(len, 48);
    EVP_PKEY_meth_install_ctrl(method(920), &m_ctrl, nullptr);

    static const unsigned char data[] = {1, 2, 3, 4};
    EVP_PKEY_meth_install_ctrl(method(408), &m_ctrl_get_ptr, nullptr);
    Ctx ec = context(408, DER, false);
    g_ctrl = CtrlLog{};
    g_ctrl.answer_ptr = data;
    g_ctrl.result = 4;
    unsigned char* got = nullptr;
    EXPECT_EQ(EVP_PKEY_CTX_get0_ecdh_kdf_ukm(ec.get(), &got), 4);
    EXPECT_EQ(got, data);
    EVP_PKEY_meth_install_ctrl(method(408), &m_ctrl, nullptr);

    // The cofactor mode is the control's result.
    g_ctrl = CtrlLog{};
    g_ctrl.result = 1;
    EXPECT_EQ(EVP_PKEY_CTX_get_ecdh_cofactor_mode(ec.get()), 1);
    EXPECT_EQ(g_ctrl.p1, -2);
    g_ctrl.result = 5;
    EXPECT_EQ(EVP_PKEY_CTX_get_ecdh_cofactor_mode(ec.get()), -1);
}

TEST_F(PkeySetters, UkmBufferIsTakenOverOnlyOnSuccess) {
    Ctx dhx = context(920, DER, false);
    g_ctrl = CtrlLog{};
    g_ctrl.render_as = Arg::Bytes;
    auto* ukm = static_cast<unsigned char*>(VARL_malloc(3));
    std::memcpy(ukm, "xyz", 3);
    // Taken and freed: the leak checker of the sanitizer lane sees a miss.
    EXPECT_EQ(EVP_PKEY_CTX_set0_dh_kdf_ukm(dhx.get(), ukm, 3), 1);
    EXPECT_EQ(g_ctrl.cmd, 4107);
    EXPECT_EQ(g_ctrl.p2, "78797a");
    // Refused: the caller keeps it.
    g_ctrl.result = 0;
    auto* kept = static_cast<unsigned char*>(VARL_malloc(3));
    std::memcpy(kept, "abc", 3);
    EXPECT_EQ(EVP_PKEY_CTX_set0_dh_kdf_ukm(dhx.get(), kept, 3), 0);
    EXPECT_EQ(kept[0], 'a');
    VARL_free(kept);
}

TEST_F(PkeySetters, IdentifierBeforeAnyOperationIsCached) {
    Ctx c = context(408, 0, false);
    g_ctrl = CtrlLog{};
    EXPECT_EQ(EVP_PKEY_CTX_attach_id(c.get(), "alice", 5), 1);
    EXPECT_EQ(g_ctrl.calls, 0);
    EXPECT_EQ(c->cached_len, 5u);
    EXPECT_EQ(std::memcmp(c->cached_data, "alice", 5), 0);
}

TEST(CurveNames, TablesByNidAndName) {
    EXPECT_STREQ(VARL_EC_curve_name_of_nid(415), "prime256v1");
    EXPECT_STREQ(VARL_EC_curve_name_of_nid(1172), "SM2");
    EXPECT_STREQ(VARL_EC_curve_name_of_nid(934), "brainpoolP512t1");
    EXPECT_EQ(VARL_EC_curve_name_of_nid(0), nullptr);
    EXPECT_EQ(VARL_EC_curve_name_of_nid(-5), nullptr);
    EXPECT_EQ(VARL_EC_curve_name_of_nid(6), nullptr);  // rsaEncryption is no curve
    EXPECT_EQ(varl_ec_curve_nid_of_name("P-256"), 415);
    EXPECT_EQ(varl_ec_curve_nid_of_name("p-256"), 0);
    EXPECT_EQ(varl_ec_curve_nid_of_name("PRIME256V1"), 415);
    EXPECT_EQ(varl_ec_curve_nid_of_name(nullptr), 0);
}

}  // namespace
