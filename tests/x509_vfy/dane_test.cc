// DANE TLSA records in verification: DANE-EE without a chain, DANE-TA on an
// intermediate or as a bare key, PKIX usages on top of path validation,
// digest preference and the error paths.
#include "internal/dane.h"
#include "tests/x509_vfy/vfy_fixtures.h"

namespace {

using namespace vfy_test;

// Fills in DANE state by hand, runs it through X509_verify_cert, and checks both the verdict and
// what the match left in the state. Dane owns the records, the digest table and the state; run()
// lends that state to a fresh store context, so mdpth, pdpth and mcert can still be read once the
// context is gone. Result carries out the values that belong to the context. Records have to be
// added before the run that should see them, and one Dane can serve several runs.
struct MdFree {
    void operator()(EVP_MD* md) const { EVP_MD_release(md); }
};

// A connection's DANE state with the default digests (1 SHA-256, 2 SHA-512).
class Dane {
public:
    // dctx_ and state_ hold raw pointers into this object (mds_, ord_, dctx_), so it must stay
    // where it was built. The unique_ptr members rule out a copy, and the declared destructor
    // keeps a move from being generated.
    Dane() {
        sha256_.reset(EVP_MD_obtain(nullptr, "SHA256", nullptr));
        sha512_.reset(EVP_MD_obtain(nullptr, "SHA512", nullptr));
        // mds_ is indexed by a record's matching type and borrows from the two owners. Slot 0
        // stays null because type 0 carries full data, not a digest.
        mds_[1] = sha256_.get();
        mds_[2] = sha512_.get();
        dctx_.mdevp = mds_;
        dctx_.mdord = ord_;
        dctx_.mdmax = 2;
        state_.dctx = &dctx_;
        state_.trecs = VARNEL_sk_create_empty();
        state_.certs = VARNEL_sk_create_empty();
        // Depth 0 is the leaf and a real match, so "no match yet" has to be -1.
        state_.mdpth = -1;
        state_.pdpth = -1;
    }
    // Frees what add() allocated before the stack that lists it. mcert is dropped as a reference
    // of the state's own, apart from the one the test's Cert holds on the same certificate.
    ~Dane() {
        for (int i = 0; i < VARNEL_sk_count(state_.trecs); i++) {
            auto* t = static_cast<TLSA_RECORD*>(VARNEL_sk_value(state_.trecs, i));
            EVP_PKEY_release(t->spki);
            delete[] t->data;
            delete t;
        }
        VARNEL_sk_release(state_.trecs);
        VARNEL_sk_release(state_.certs);
        X509_release(state_.mcert);
    }
    // Records go in sorted order: usage, selector and preference descending.
    void add(uint8_t usage, uint8_t selector, uint8_t mtype, const Bytes& data, EVP_PKEY* spki = nullptr) {
        auto* t = new TLSA_RECORD{};
        t->usage = usage;
        t->selector = selector;
        t->mtype = mtype;
        t->data = new unsigned char[data.size() + 1];
        std::memcpy(t->data, data.data(), data.size());
        t->dlen = data.size();
        // The record takes over the caller's reference to the key; the destructor releases it, so
        // the caller must not.
        t->spki = spki;
        // Nothing sorts here: the order of the add() calls is the order the records keep.
        VARNEL_sk_append(state_.trecs, t);
        // One bit for each usage present: usages 2 and 3 together give 0x4 | 0x8 = 0xc.
        state_.umask |= 1u << usage;
    }
    // Gives the data a record of this matching type carries: the input itself for 0, 32 bytes for
    // 1, 64 for 2. mtype indexes mds_, so nothing above 2 may be passed.
    Bytes digest(const Bytes& der, uint8_t mtype) const {
        if (mtype == 0)
            return der;
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        EXPECT_EQ(EVP_DigestOneShot(der.data(), der.size(), md, &n, mds_[mtype], nullptr), 1);
        return Bytes(md, md + n);
    }
    SSL_DANE_STATE* state() { return &state_; }

private:
    std::unique_ptr<EVP_MD, MdFree> sha256_, sha512_;
    const EVP_MD* mds_[3] = {};
    // Preference by matching type, larger first: type 2 (SHA-512) outranks type 1 (SHA-256).
    uint8_t ord_[3] = {0, 1, 2};
    SSL_DANE_CTX dctx_{};
    SSL_DANE_STATE state_{};
};

// With der null the encoder allocates the buffer, which is copied and then freed here. A failed
// encoding gives empty bytes and does not stop the test.
Bytes spki_der(X509* x) {
    unsigned char* der = nullptr;
    const int n = X509_PUBKEY_to_der(X509_get0_pubkey_info(x), &der);
    Bytes out(der, der + (n > 0 ? n : 0));
    VARL_free(der);
    return out;
}

Bytes cert_der(X509* x) {
    unsigned char* der = nullptr;
    const int n = X509_to_der(x, &der);
    Bytes out(der, der + (n > 0 ? n : 0));
    VARL_free(der);
    return out;
}

struct Result {
    int result;
    int error;
    int chain_length;
    int untrusted;
};

Result run(Dane& d, X509_STORE* store, X509* target, VARNEL_PTR_STACK* untrusted, int64_t when = kPkitsTime,
           const char* host = nullptr) {
    Ctx ctx(X509_STORE_CTX_create());
    EXPECT_EQ(X509_STORE_CTX_init(ctx.get(), store, target, untrusted), 1);
    X509_STORE_CTX_set_check_time(ctx.get(), 0, when);
    if (host != nullptr)
        X509_VERIFY_PARAM_set1_host_name(X509_STORE_CTX_get0_verify_param(ctx.get()), host, 0);
    // d keeps ownership of the state, so d has to outlive the verification.
    X509_STORE_CTX_use_dane(ctx.get(), d.state());
    Result r;
    r.result = X509_verify_cert(ctx.get());
    r.error = X509_STORE_CTX_last_error(ctx.get());
    r.chain_length = VARNEL_sk_count(X509_STORE_CTX_get0_built_chain(ctx.get()));
    r.untrusted = X509_STORE_CTX_untrusted_count(ctx.get());
    // A failed verification can leave entries on the thread's error queue; draining it keeps them
    // out of the next run.
    ERR_empty_queue();
    return r;
}

// The path the tests share: root issued ca and ca issued ee, so in a full chain ee, ca and root
// sit at depths 0, 1 and 2.
struct Pki {
    Cert root = pkits("TrustAnchorRootCertificate");
    Cert ca = pkits("GoodCACert");
    Cert ee = pkits("ValidCertificatePathTest1EE");
};

TEST(X509Dane, DaneEeAuthenticatesTheLeafAlone) {
    Pki p;
    Dane d;
    d.add(DANETLS_USAGE_DANE_EE, DANETLS_SELECTOR_SPKI, 1, d.digest(spki_der(p.ee.get()), 1));
    // No store, no intermediate, and long after the leaf expired.
    const Result r = run(d, nullptr, p.ee.get(), nullptr, 4102444800);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.chain_length, 1);
    EXPECT_EQ(d.state()->mdpth, 0);
    EXPECT_EQ(d.state()->mcert, p.ee.get());
    EXPECT_EQ(d.state()->mtlsa, VARNEL_sk_value(d.state()->trecs, 0));
}

TEST(X509Dane, OnlyTheMostPreferredDigestIsTried) {
    Pki p;
    const Bytes spki = spki_der(p.ee.get());
    {
        // SHA-512 sorts first and does not match; the SHA-256 record is skipped.
        Dane d;
        Bytes wrong = d.digest(spki, 2);
        // One flipped bit keeps the length right, so the record is well formed and fails on its
        // value alone.
        wrong[0] ^= 1;
        d.add(DANETLS_USAGE_DANE_EE, DANETLS_SELECTOR_SPKI, 2, wrong);
        d.add(DANETLS_USAGE_DANE_EE, DANETLS_SELECTOR_SPKI, 1, d.digest(spki, 1));
        const Result r = run(d, nullptr, p.ee.get(), nullptr);
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.error, X509_V_ERR_DANE_NO_MATCH);
    }
    {
        Dane d;
        d.add(DANETLS_USAGE_DANE_EE, DANETLS_SELECTOR_SPKI, 2, d.digest(spki, 2));
        Bytes wrong = d.digest(spki, 1);
        wrong[0] ^= 1;
        d.add(DANETLS_USAGE_DANE_EE, DANETLS_SELECTOR_SPKI, 1, wrong);
        EXPECT_EQ(run(d, nullptr, p.ee.get(), nullptr).result, 1);
    }
    {
        // A full-data record is always tried.
        Dane d;
        Bytes wrong = d.digest(spki, 2);
        wrong[0] ^= 1;
        d.add(DANETLS_USAGE_DANE_EE, DANETLS_SELECTOR_SPKI, 2, wrong);
        d.add(DANETLS_USAGE_DANE_EE, DANETLS_SELECTOR_SPKI, 0, spki);
        EXPECT_EQ(run(d, nullptr, p.ee.get(), nullptr).result, 1);
    }
}

TEST(X509Dane, DaneEeHonoursTheExpectedHostUnlessTold) {
    Pki p;
    Dane d;
    d.add(DANETLS_USAGE_DANE_EE, DANETLS_SELECTOR_CERT, 0, cert_der(p.ee.get()));
    const Result wrong = run(d, nullptr, p.ee.get(), nullptr, kPkitsTime, "www.example.com");
    EXPECT_EQ(wrong.result, 0);
    EXPECT_EQ(wrong.error, X509_V_ERR_HOSTNAME_MISMATCH);
    // Record, host and time stay the same for the second run, so the flag alone turns the mismatch
    // into success.
    d.state()->flags |= DANE_FLAG_NO_DANE_EE_NAMECHECKS;
    EXPECT_EQ(run(d, nullptr, p.ee.get(), nullptr, kPkitsTime, "www.example.com").result, 1);
}

TEST(X509Dane, DaneTaMakesTheIntermediateTheAnchor) {
    Pki p;
    Dane d;
    d.add(DANETLS_USAGE_DANE_TA, DANETLS_SELECTOR_SPKI, 1, d.digest(spki_der(p.ca.get()), 1));
    List untrusted = list_of({p.ca.get()});
    const Result r = run(d, nullptr, p.ee.get(), untrusted.get());
    EXPECT_EQ(r.result, 1) << r.error;
    // The chain stops at the matched CA: leaf at 0, CA at 1, and no root is needed.
    EXPECT_EQ(r.chain_length, 2);
    EXPECT_EQ(r.untrusted, 0);
    EXPECT_EQ(d.state()->mdpth, 1);
    EXPECT_EQ(d.state()->mcert, p.ca.get());
}

TEST(X509Dane, DaneTaBareKeySignsTheTop) {
    Pki p;
    Dane d;
    EVP_PKEY* key = X509_get1_key(p.ca.get());
    ASSERT_NE(key, nullptr);
    d.add(DANETLS_USAGE_DANE_TA, DANETLS_SELECTOR_SPKI, 0, spki_der(p.ca.get()), key);
    const Result r = run(d, nullptr, p.ee.get(), nullptr);
    EXPECT_EQ(r.result, 1) << r.error;
    EXPECT_EQ(r.chain_length, 1);
    EXPECT_EQ(d.state()->mdpth, 0);
    // The match was a key and not a certificate, so there is none to record; mdpth 0 is the leaf
    // that the key verified.
    EXPECT_EQ(d.state()->mcert, nullptr);

    // A key that did not sign the leaf: no DANE match at all.
    Dane other;
    // The root's key signed the CA, not this leaf, and with no CA offered there is nothing else it
    // could verify.
    other.add(DANETLS_USAGE_DANE_TA, DANETLS_SELECTOR_SPKI, 0, spki_der(p.root.get()), X509_get1_key(p.root.get()));
    const Result bad = run(other, nullptr, p.ee.get(), nullptr);
    EXPECT_EQ(bad.result, 0);
    EXPECT_EQ(bad.error, X509_V_ERR_DANE_NO_MATCH);
}

TEST(X509Dane, PkixUsagesNeedBothTheMatchAndTheAnchor) {
    Pki p;
    Store store = store_of({p.root.get()});
    List untrusted = list_of({p.ca.get()});
    {
        // A PKIX-EE match records depth 0; the chain still has to reach the store.
        Dane d;
        d.add(DANETLS_USAGE_PKIX_EE, DANETLS_SELECTOR_CERT, 1, d.digest(cert_der(p.ee.get()), 1));
        const Result ok = run(d, store.get(), p.ee.get(), untrusted.get());
        EXPECT_EQ(ok.result, 1) << ok.error;
        EXPECT_EQ(ok.chain_length, 3);
        EXPECT_EQ(d.state()->mdpth, 0);
        // mdpth and pdpth differ here: the record matched the leaf at 0, while path validation
        // ended at the root at 2.
        EXPECT_EQ(d.state()->pdpth, 2);
        // The same record still matches the leaf, so the missing store is what makes this run
        // fail.
        const Result no_anchor = run(d, nullptr, p.ee.get(), untrusted.get());
        EXPECT_EQ(no_anchor.result, 0);
        EXPECT_NE(no_anchor.error, X509_V_OK);
    }
    {
        // A valid chain whose TLSA record matches nothing.
        Dane d;
        Bytes wrong = d.digest(cert_der(p.ee.get()), 1);
        wrong[5] ^= 0x80;
        d.add(DANETLS_USAGE_PKIX_EE, DANETLS_SELECTOR_CERT, 1, wrong);
        const Result r = run(d, store.get(), p.ee.get(), untrusted.get());
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.error, X509_V_ERR_DANE_NO_MATCH);
    }
    {
        // PKIX-TA on the store's root.
        Dane d;
        d.add(DANETLS_USAGE_PKIX_TA, DANETLS_SELECTOR_SPKI, 1, d.digest(spki_der(p.root.get()), 1));
        const Result r = run(d, store.get(), p.ee.get(), untrusted.get());
        EXPECT_EQ(r.result, 1) << r.error;
        EXPECT_EQ(d.state()->mdpth, 2);
    }
}

TEST(X509Dane, BadSelectorIsAnError) {
    Pki p;
    Dane d;
    d.add(DANETLS_USAGE_DANE_EE, 7, 0, Bytes{1, 2, 3});
    const Result r = run(d, nullptr, p.ee.get(), nullptr);
    // -1 sets a record that cannot be evaluated apart from the plain mismatch, which gives 0 and
    // X509_V_ERR_DANE_NO_MATCH.
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.error, X509_V_ERR_OUT_OF_MEM);
}

}  // namespace
