// Extensions from a configuration section into a CRL and into a request's
// extension request, and the mailboxes of requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/x509_crl.h"
#include "internal/x509_req.h"
#include "tests/x509_crl/crl_fixtures.h"
#include "tests/x509v3/v3_fixtures.h"
#include "varnel/err.h"

namespace {

using crl_test::Crl;

TEST(ConfBuild, SectionIntoCrlAndRequest) {
    v3_test::Conf conf = v3_test::conf_of(
        "[crl]\n1.2.3.4 = DER:05:00\n1.2.3.5 = critical,DER:05:00\n"
        "[req]\nsubjectAltName = DNS:r.example.com\nbasicConstraints = critical,CA:FALSE\n"
        "[none]\n");
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, 0);
    X509V3_set_nconf(&ctx, conf.get());

    Crl crl = crl_test::pkits("GoodCACRL");
    ASSERT_NE(crl, nullptr);
    const int before = X509v3_ext_count(X509_CRL_get0_ext_list(crl.get()));
    ASSERT_EQ(X509V3_EXT_section_to_crl(conf.get(), &ctx, "crl", crl.get()), 1);
    EXPECT_EQ(X509v3_ext_count(X509_CRL_get0_ext_list(crl.get())), before + 2);
    // The body is encoded again: read back, the unknown critical extension
    // is flagged.
    Crl back = crl_test::decode(crl_test::encode(crl.get()));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->flags & EXFLAG_CRITICAL);
    EXPECT_EQ(X509V3_EXT_section_to_crl(conf.get(), &ctx, "crl", nullptr), 1);

    X509_REQ* req = X509_REQ_create();
    ASSERT_NE(req, nullptr);
    ASSERT_EQ(X509V3_EXT_section_to_req(conf.get(), &ctx, "req", req), 1);
    EXPECT_EQ(X509_REQ_find_attr_by_NID(req, 172, -1), 0);
    VARNEL_PTR_STACK* exts = X509_REQ_get1_extension_list(req);
    ASSERT_NE(exts, nullptr);
    EXPECT_EQ(VARNEL_sk_count(exts), 2);
    VARNEL_sk_release_all(exts, [](void* e) { X509_EXTENSION_release(static_cast<X509_EXTENSION*>(e)); });
    // An empty section adds no attribute.
    ASSERT_EQ(X509V3_EXT_section_to_req(conf.get(), &ctx, "none", req), 1);
    EXPECT_EQ(X509_REQ_attr_count(req), 1);
    X509_REQ_release(req);
}

}  // namespace

namespace {

std::vector<std::string> texts(VARNEL_PTR_STACK* list) {
    std::vector<std::string> out;
    for (int i = 0; i < VARNEL_sk_count(list); i++)
        out.emplace_back(static_cast<const char*>(VARNEL_sk_value(list, i)));
    X509_mailboxes_release(list);
    return out;
}

// "email:copy" reads a request's subject when there is no certificate; the
// request's mailboxes come from its subject, then its requested names.
TEST(ConfBuild, RequestMailboxes) {
    X509_REQ* req = X509_REQ_create();
    ASSERT_NE(req, nullptr);
    X509_NAME* nm = X509_NAME_create();
    X509_NAME_append_by_txt(nm, "CN", V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>("r"), -1, -1, 0);
    X509_NAME_append_by_NID(nm, 48, V_ASN1_IA5STRING, reinterpret_cast<const unsigned char*>("a@example.com"), -1,
                            -1, 0);
    ASSERT_EQ(X509_REQ_set1_subject(req, nm), 1);
    X509_NAME_release(nm);
    EXPECT_EQ(texts(X509_REQ_mailboxes(req)), std::vector<std::string>{"a@example.com"});

    v3_test::Conf conf = v3_test::conf_of("[req]\nsubjectAltName = email:copy,email:b@example.com\n");
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, nullptr, nullptr, req, nullptr, 0);
    X509V3_set_nconf(&ctx, conf.get());
    ASSERT_EQ(X509V3_EXT_section_to_req(conf.get(), &ctx, "req", req), 1);
    // The subject's address, the copied one (listed once), the other.
    EXPECT_EQ(texts(X509_REQ_mailboxes(req)), (std::vector<std::string>{"a@example.com", "b@example.com"}));
    X509_REQ_release(req);
    ERR_empty_queue();
}

}  // namespace
