// Verification test support: PKITS certificates, owning handles (those of the store tests) and one
// verification's outcome.
#ifndef TAMZEL_TESTS_X509_VFY_FIXTURES_H
#define TAMZEL_TESTS_X509_VFY_FIXTURES_H

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/pkey_der.h"
#include "internal/x509.h"
#include "internal/x509_store.h"
#include "tests/x509/x509_fixtures.h"
#include "tests/x509_store/store_fixtures.h"
#include "varnel/bn.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/x509.h"
#include "varnel/x509_vfy.h"
#include "varnel/x509v3.h"

namespace vfy_test {

using x509_test::Bytes;

using store_test::Cert;
using store_test::Store;
struct CtxFree {
    void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_release(c); }
};
using Ctx = std::unique_ptr<X509_STORE_CTX, CtxFree>;
struct ListFree {
    void operator()(VARNEL_PTR_STACK* l) const { VARNEL_sk_release(l); }
};
using List = std::unique_ptr<VARNEL_PTR_STACK, ListFree>;

inline Cert pkits(const std::string& name) { return store_test::cert(name); }

// 2015-01-01T00:00:00Z: inside the validity of the PKITS certificates.
constexpr int64_t kPkitsTime = 1420070400;

// A store holding the certificates (it takes its own references).
inline Store store_of(std::initializer_list<X509*> certs) {
    Store s(X509_STORE_new());
    for (X509* x : certs)
        X509_STORE_add_cert(s.get(), x);
    return s;
}

inline List list_of(std::initializer_list<X509*> certs) {
    List l(VARNEL_sk_create_empty());
    for (X509* x : certs)
        VARNEL_sk_append(l.get(), x);
    return l;
}

// The outcome of one verification.
struct Outcome {
    int result;
    int error;
    int depth;
    int chain_length;
};

inline Outcome verify(X509_STORE* store, X509* target, VARNEL_PTR_STACK* untrusted, unsigned long add_flags = 0,
                      unsigned long remove_flags = 0, X509_STORE_CTX_verify_cb_func cb = nullptr) {
    Ctx ctx(X509_STORE_CTX_create());
    EXPECT_EQ(X509_STORE_CTX_init(ctx.get(), store, target, untrusted), 1);
    X509_STORE_CTX_set_check_time(ctx.get(), 0, kPkitsTime);
    X509_STORE_CTX_add_flags(ctx.get(), add_flags);
    X509_VERIFY_PARAM_remove_flags(X509_STORE_CTX_get0_verify_param(ctx.get()), remove_flags);
    if (cb != nullptr)
        X509_STORE_CTX_use_verify_cb(ctx.get(), cb);
    Outcome o;
    o.result = X509_verify_cert(ctx.get());
    o.error = X509_STORE_CTX_last_error(ctx.get());
    o.depth = X509_STORE_CTX_error_depth(ctx.get());
    o.chain_length = VARNEL_sk_count(X509_STORE_CTX_get0_built_chain(ctx.get()));
    return o;
}

// A table of PKITS path cases (a Case names its end-entity certificate in
// `ee`): the CA certificates every path is offered are read once for the
// suite; each case gets the trust anchor, its end entity and the pool as
// an untrusted list, with the outcome its file name promises.
template <class Case>
class PkitsPaths : public ::testing::TestWithParam<Case> {
protected:
    struct Path {
        Cert root, ee;
        List untrusted;
        bool valid;
    };
    template <size_t N>
    static void load(const char* const (&names)[N]) {
        pool_ = new std::vector<Cert>;
        wanted_ = N;
        for (const char* n : names)
            if (Cert c = pkits(n))
                pool_->push_back(std::move(c));
    }
    static void TearDownTestSuite() {
        delete pool_;
        pool_ = nullptr;
    }
    // The case's path; fails the test when a certificate is missing or the
    // table's verdict is not the file name's ("Valid..." or "Invalid...").
    static void path(const Case& c, int error, Path* out) {
        ASSERT_NE(pool_, nullptr);
        ASSERT_EQ(pool_->size(), wanted_) << "a CA certificate of the pool did not read";
        out->root = pkits("TrustAnchorRootCertificate");
        out->ee = pkits(c.ee);
        ASSERT_TRUE(out->root && out->ee) << c.ee;
        out->valid = std::string(c.ee).rfind("Valid", 0) == 0;
        ASSERT_EQ(out->valid, error == 0) << "table entry disagrees with the file name";
        out->untrusted.reset(VARNEL_sk_create_empty());
        for (auto& x : *pool_)
            VARNEL_sk_append(out->untrusted.get(), x.get());
    }
    static inline std::vector<Cert>* pool_ = nullptr;
    static inline size_t wanted_ = 0;
};

template <class Case>
std::string pkits_case_name(const ::testing::TestParamInfo<Case>& i) {
    return std::string(i.param.ee);
}

}  // namespace vfy_test

#endif
