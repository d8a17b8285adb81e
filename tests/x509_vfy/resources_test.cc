// The verifier checks RFC 3779 address blocks and AS identifiers along the
// chain: a leaf whose issuer holds none is reported (46) at the issuer's depth.
#include <algorithm>

#include "tests/x509_vfy/vfy_fixtures.h"
#include "internal/evp_pkey.h"
#include "internal/pkey_asn1.h"
#include "varnel/ec.h"
#include "varnel/objects.h"

namespace {

using namespace vfy_test;

thread_local std::vector<std::pair<int, int>>* g_codes = nullptr;

int accept_all(int, X509_STORE_CTX* ctx) {
    if (g_codes != nullptr && X509_STORE_CTX_last_error(ctx) != X509_V_OK)
        g_codes->push_back({X509_STORE_CTX_last_error(ctx), X509_STORE_CTX_error_depth(ctx)});
    return 1;
}

// The caller holds the RSA stand-in (keys decode with their certificates).
std::vector<std::pair<int, int>> codes_for(X509* ee) {
    Cert root = pkits("TrustAnchorRootCertificate");
    Cert ca = pkits("GoodCACert");
    List untrusted(VARNEL_sk_create_empty());
    VARNEL_sk_append(untrusted.get(), ca.get());
    Store store = store_of({root.get()});
    std::vector<std::pair<int, int>> codes;
    g_codes = &codes;
    const Outcome o = verify(store.get(), ee, untrusted.get(), 0, 0, accept_all);
    EXPECT_EQ(o.result, 1) << o.error << " at " << o.depth;
    g_codes = nullptr;
    return codes;
}

TEST(Rfc3779Step, ResourcesWithoutTheIssuersAreReported) {
    Cert plain = pkits("ValidCertificatePathTest1EE");
    EXPECT_TRUE(codes_for(plain.get()).empty());

    for (const auto& [ext_name, value] : {std::pair{"sbgp-ipAddrBlock", "IPv4:10.0.0.0/8"},
                                          std::pair{"sbgp-autonomousSysNum", "AS:64496"}}) {
        Cert ee = pkits("ValidCertificatePathTest1EE");
        X509V3_CTX v3;
        X509V3_set_ctx(&v3, nullptr, nullptr, nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_from_conf(nullptr, &v3, ext_name, value);
        ASSERT_NE(ext, nullptr) << ext_name;
        ASSERT_NE(X509v3_add_ext(&ee->cert_info.extensions, ext, -1), nullptr);
        X509_EXTENSION_release(ext);
        const auto codes = codes_for(ee.get());
        // The edited leaf's signature fails (accepted here); its resources
        // have no parent in GoodCACert.
        const std::pair<int, int> unnested{X509_V_ERR_UNNESTED_RESOURCE, 1};
        EXPECT_NE(std::find(codes.begin(), codes.end(), unnested), codes.end()) << ext_name;
        ERR_empty_queue();
    }
}

}  // namespace

namespace {

using namespace vfy_test;

TEST(ExplicitEcStep, LeafWithExplicitCurveParametersIsReported) {
    Cert root = pkits("TrustAnchorRootCertificate");
    for (const int kind : {EC_ENCODING_EXPLICIT, EC_ENCODING_NAMED_CURVE}) {
        EC_KEY* ec = EC_KEY_create_by_curve_name(415);
        ASSERT_NE(ec, nullptr);
        ASSERT_TRUE(EC_KEY_generate_key(ec));
        EC_KEY_put_encoding_kind(ec, kind);
        EVP_PKEY* pk = EVP_PKEY_new();
        ASSERT_EQ(EVP_PKEY_attach_EC_KEY(pk, ec), 1);
        EC_KEY_release(ec);
        Cert leaf(X509_create());
        ASSERT_EQ(X509_set1_key(leaf.get(), pk), 1);
        EVP_PKEY_release(pk);
        X509_set1_issuer(leaf.get(), X509_get0_subject(root.get()));
        // Signed (in name) by the RSA root, so the root is taken as its issuer.
        leaf->cert_info.signature.algorithm = OBJ_nid2obj(668);
        leaf->sig_alg.algorithm = OBJ_nid2obj(668);
        X509_set1_subject(leaf.get(), X509_get0_subject(pkits("GoodCACert").get()));
        // The key info read back from DER, as a peer's certificate gives it.
        unsigned char* der = nullptr;
        const int n = X509_PUBKEY_to_der(X509_get0_pubkey_info(leaf.get()), &der);
        ASSERT_GT(n, 0);
        const unsigned char* p = der;
        X509_PUBKEY* info = X509_PUBKEY_from_der(nullptr, &p, n);
        VARL_free(der);
        ASSERT_NE(info, nullptr);
        X509_PUBKEY_release(leaf->cert_info.key);
        leaf->cert_info.key = info;
        // EC key infos decode through the key type's method until the EC
        // decoders exist: as a forced legacy decode would.
        EVP_PKEY* decoded = EVP_PKEY_new();
        ASSERT_EQ(EVP_PKEY_assign_type(decoded, 408), 1);
        ASSERT_EQ(decoded->ameth->pub_decode(decoded, info), 1);
        EVP_PKEY_release(info->pkey);
        info->pkey = decoded;
        Cert& received = leaf;
        Store store = store_of({root.get()});
        std::vector<std::pair<int, int>> codes;
        g_codes = &codes;
        const Outcome o = verify(store.get(), received.get(), nullptr, 0, 0, accept_all);
        g_codes = nullptr;
        EXPECT_EQ(o.chain_length, 2);
        const std::pair<int, int> explicit_params{X509_V_ERR_EC_KEY_EXPLICIT_PARAMS, 0};
        EXPECT_EQ(std::find(codes.begin(), codes.end(), explicit_params) != codes.end(), kind == EC_ENCODING_EXPLICIT)
            << kind;
        ERR_empty_queue();
    }
}

}  // namespace
