// The verifier checks RFC 3779 address blocks and AS identifiers along the
// chain: a leaf whose issuer holds none is reported (46) at the issuer's depth.
#include <algorithm>

#include "tests/x509_vfy/vfy_fixtures.h"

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
    RsaKeys keys;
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
