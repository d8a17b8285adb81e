// RSASSA-PSS parameters on the legacy side: identifiers to values with the
// RFC 4055 defaults, the checks, building the DER back, and setting a key
// context from a signature's identifier.
#include <gtest/gtest.h>

#include "internal/mem.h"
#include "internal/pkey_der.h"
#include "internal/rsa_pss_asn1.h"
#include "tests/evp_ctrl/ctrl_support.h"
#include "tests/support/hex.h"
#include "varnel/objects.h"
#include "varnel/rsa_asn1.h"

namespace {

using namespace ctrl_test;
using tamzel_test::Bytes;
using tamzel_test::hex;

// Packs a reason the way the error queue reports it, for comparison with ERR_peek_newest_code.
uint32_t rsa(int reason) { return ERR_PACK_CODE(4, reason); }

// RSASSA-PSS identifiers (RFC 4055 section 3.1) with the parameters given
// as the DER of RSASSA-PSS-params.
struct Algor {
    // Stays null when the identifier does not decode, so a test can check it before use. The
    // object owns it and frees it in the destructor.
    X509_ALGOR* alg = nullptr;
    explicit Algor(const char* params_hex) {
        Bytes der = hex(std::string("06092a864886f70d01010a") + params_hex);
        // The length goes in first and the tag then lands in front of it, giving 30, length,
        // content. A single length octet holds only contents below 128 octets; with kSha256Salt32
        // the content is 11 + 54 = 65.
        der.insert(der.begin(), static_cast<uint8_t>(der.size()));
        der.insert(der.begin(), 0x30);
        const unsigned char* p = der.data();
        alg = X509_ALGOR_from_der(nullptr, &p, static_cast<long>(der.size()));
    }
    ~Algor() { X509_ALGOR_destroy(alg); }
};

constexpr const char* kSha256Salt32 =
    "3034a00f300d06096086480165030402010500a11c301a06092a864886f70d010108300d06096086480165030402010500a203020120";

const EVP_MD* md(const char* name) { return EVP_find_digest_by_name(name); }

// Gives an empty vector when encoding fails.
Bytes der_of(const RSA_PSS_PARAMS* p) {
    unsigned char* der = nullptr;
    const int n = RSA_PSS_PARAMS_to_der(p, &der);
    Bytes out;
    if (n > 0) out.assign(der, der + n);
    VARL_free(der);
    return out;
}

TEST(RsaPssParams, ValuesWithDefaults) {
    struct Case {
        const char* params;
        const char* md;
        const char* mgf1;
        int salt, trailer;
    };
    // In the last row the mask digest is absent and so falls back to SHA-1, although the message
    // digest is SHA-384. The default does not follow the hash field.
    const Case cases[] = {
        {"3000", "SHA1", "SHA1", 20, 1},
        {kSha256Salt32, "SHA256", "SHA256", 32, 1},
        // SHA-384 with MGF1-SHA-1 and a trailer written out.
        {"3016a00f300d06096086480165030402020500a303020101", "SHA384", "SHA1", 20, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        Algor a(c.params);
        ASSERT_NE(a.alg, nullptr);
        RSA_PSS_PARAMS* p = varl_rsa_pss_params_from_algor(a.alg);
        ASSERT_NE(p, nullptr);
        const EVP_MD *h = nullptr, *m = nullptr;
        int salt = 0, trailer = 0;
        ASSERT_EQ(varl_rsa_pss_params_values(p, &h, &m, &salt, &trailer), 1);
        // Digests are compared by their identifiers, so the check does not depend on both lookups
        // giving the same object.
        EXPECT_EQ(EVP_MD_nid_of(h), EVP_MD_nid_of(md(c.md)));
        EXPECT_EQ(EVP_MD_nid_of(m), EVP_MD_nid_of(md(c.mgf1)));
        EXPECT_EQ(salt, c.salt);
        EXPECT_EQ(trailer, c.trailer);
        // The checked getter has to accept the same parameters. It has no output for the trailer,
        // as it lets only the value 1 through.
        EXPECT_EQ(rsa_pss_params_get_checked(p, &h, &m, &salt), 1);
        RSA_PSS_PARAMS_destroy(p);
    }
}

TEST(RsaPssParams, ChecksAndMalformedIdentifiers) {
    // saltLength -1 decodes but fails the check.
    Algor salt("3005a2030201ff");
    // Reading the structure and checking its values are separate steps, so an out-of-range salt
    // still gives parameters here and is refused only by the checked getter.
    RSA_PSS_PARAMS* p = varl_rsa_pss_params_from_algor(salt.alg);
    ASSERT_NE(p, nullptr);
    const EVP_MD *h = nullptr, *m = nullptr;
    int s = 0;
    ERR_empty_queue();
    EXPECT_EQ(rsa_pss_params_get_checked(p, &h, &m, &s), 0);
    EXPECT_EQ(ERR_peek_newest_code(), rsa(150));
    RSA_PSS_PARAMS_destroy(p);
    // Trailer 2.
    Algor trailer("3005a303020102");
    p = varl_rsa_pss_params_from_algor(trailer.alg);
    ASSERT_NE(p, nullptr);
    ERR_empty_queue();
    EXPECT_EQ(rsa_pss_params_get_checked(p, &h, &m, &s), 0);
    EXPECT_EQ(ERR_peek_newest_code(), rsa(139));
    RSA_PSS_PARAMS_destroy(p);
    // A mask generator that is not MGF1, and a parameter that is no SEQUENCE.
    Algor other("3011a10f300d06092a864886f70d0101090400");
    EXPECT_EQ(varl_rsa_pss_params_from_algor(other.alg), nullptr);
    Algor null_param("0500");
    // The identifier itself decodes, so the null result below comes from reading the parameters
    // and not from a missing input.
    ASSERT_NE(null_param.alg, nullptr);
    EXPECT_EQ(varl_rsa_pss_params_from_algor(null_param.alg), nullptr);
    ERR_empty_queue();
}

TEST(RsaPssParams, BuildLeavesDefaultsOut) {
    // With no mask digest given, the message digest is used for MGF1 as well, so SHA-256 appears
    // twice in the expected octets. Leaving out the two NULLs saves 4 octets, which is why the
    // length is 0x30 and not 0x34.
    RSA_PSS_PARAMS* p = rsa_pss_params_build(md("SHA256"), nullptr, 32);
    ASSERT_NE(p, nullptr);
    // This library writes digest identifiers without parameters, which
    // RFC 4055 section 2.1 makes equivalent to the NULL form above.
    EXPECT_EQ(der_of(p), hex("3030a00d300b0609608648016503040201a11a301806092a864886f70d010108300b0609608648016503040201"
                             "a203020120"));
    // The mask digest is also kept in a member of its own, although the encoding has no separate
    // field for it.
    ASSERT_NE(p->maskHash, nullptr);
    RSA_PSS_PARAMS_destroy(p);
    // Each value equals its default, so no field is written and only the empty SEQUENCE remains.
    p = rsa_pss_params_build(md("SHA1"), md("SHA1"), 20);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(der_of(p), hex("3000"));
    RSA_PSS_PARAMS_destroy(p);
    // A negative salt length is refused on building, so such parameters can only arise from
    // decoding.
    EXPECT_EQ(rsa_pss_params_build(md("SHA256"), nullptr, -1), nullptr);
}

class RsaPssToContext : public ControlMethods {};

// The control callback is a plain function with no argument for test data, so its input and its
// record are kept in globals that the test sets before each use.
const EVP_MD* g_sig_md = nullptr;
struct Seen {
    int pad = 0, salt = 0;
    const EVP_MD* mgf1 = nullptr;
};
Seen g_seen;

// Stands in for the key method's control function. Command 13 hands out the digest chosen by the
// test, the three others record what was set, and -2 reports a command that is not supported.
int pss_ctrl(EVP_PKEY_CTX*, int cmd, int p1, void* p2) {
    switch (cmd) {
    case 13: *static_cast<const EVP_MD**>(p2) = g_sig_md; return 1;
    case 4097: g_seen.pad = p1; return 1;
    case 4098: g_seen.salt = p1; return 1;
    case 4101: g_seen.mgf1 = static_cast<const EVP_MD*>(p2); return 1;
    default: return -2;
    }
}

TEST_F(RsaPssToContext, SetsPaddingSaltAndMgf1) {
    // The method is replaced for type 912 as a whole, not for one context, so the last line of the
    // test puts m_ctrl back. The checks in between are EXPECTs, which do not leave the test early
    // and so cannot skip that line.
    EVP_PKEY_meth_install_ctrl(method(912), &pss_ctrl, nullptr);
    Ctx c = context(912, EVP_PKEY_OP_VERIFY, false);
    Algor a(kSha256Salt32);
    g_sig_md = md("SHA256");
    g_seen = Seen{};
    // The digest context is null because the key context is passed directly. The digest handed out
    // by the callback matches the parameters, so the three values go through.
    EXPECT_EQ(varl_rsa_pss_to_ctx(nullptr, c.get(), a.alg, nullptr), 1);
    EXPECT_EQ(g_seen.pad, 6);
    EXPECT_EQ(g_seen.salt, 32);
    EXPECT_EQ(g_seen.mgf1, md("SHA256"));
    // The context's digest must be the parameters' one.
    g_sig_md = md("SHA384");
    ERR_empty_queue();
    // The same identifier is used again and only the context's digest has changed, so the mismatch
    // alone causes the failure.
    EXPECT_EQ(varl_rsa_pss_to_ctx(nullptr, c.get(), a.alg, nullptr), -1);
    EXPECT_EQ(ERR_peek_newest_code(), rsa(158));
    // Not RSASSA-PSS, or parameters that fail the checks.
    X509_ALGOR* plain = X509_ALGOR_create();
    X509_ALGOR_assign(plain, OBJ_nid2obj(668), V_ASN1_NULL, nullptr);
    ERR_empty_queue();
    EXPECT_EQ(varl_rsa_pss_to_ctx(nullptr, c.get(), plain, nullptr), -1);
    EXPECT_EQ(ERR_peek_newest_code(), rsa(155));
    X509_ALGOR_destroy(plain);
    Algor bad("3005a2030201ff");
    ERR_empty_queue();
    EXPECT_EQ(varl_rsa_pss_to_ctx(nullptr, c.get(), bad.alg, nullptr), -1);
    // The checked getter leaves reason 150 for this salt of -1. Setting the context ends with 149
    // as the newest code instead.
    EXPECT_EQ(ERR_peek_newest_code(), rsa(149));
    EVP_PKEY_meth_install_ctrl(method(912), &m_ctrl, nullptr);
}

}  // namespace
