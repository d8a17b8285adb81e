// DANE TLSA records on a connection: the context's digests, record checks and
// decoding, preference order, duplication and the match getters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/ssl_impl.h"
#include "internal/ssl_cross_layer.h"
#include "support/tls_objects.h"
#include "tests/x509/x509_fixtures.h"
#include "varnel/err.h"
#include "varnel/x509.h"

namespace {

using x509_test::Bytes;
// The reason of the newest queued error: the one this layer raised.
int newest_reason() { return static_cast<int>(ERR_peek_newest_code() & ERR_REASON_MASK); }

struct DaneConn : tamzel_test::TlsObjectsTest {
    void SetUp() override {
        TlsObjectsTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so without this check
        // the next line could use a null connection.
        if (HasFatalFailure()) return;
        s->ext.hostname = host;  // a server name set before DANE
    }
    void TearDown() override {
        // The name lives in the fixture's own array, not on the heap, so it must be detached
        // before the connection is released and tries to free it.
        if (s != nullptr) s->ext.hostname = nullptr;
    }
    // The context has to be enabled first, because the connection is refused without it.
    void enable() {
        ASSERT_EQ(SSL_CTX_dane_enable(ctx), 1);
        ASSERT_EQ(SSL_dane_enable(s, "example.com"), 1);
    }
    // The index follows preference order, not the order in which records were added.
    const TLSA_RECORD* record(int i) const {
        return static_cast<const TLSA_RECORD*>(VARNEL_sk_value(s->dane.trecs, i));
    }
    char host[16] = "example.com";
};

TEST_F(DaneConn, EnablingNeedsTheContextAndHappensOnce) {
    EXPECT_EQ(SSL_dane_enable(s, "example.com"), 0);
    EXPECT_EQ(newest_reason(), SSL_R_CONTEXT_NOT_DANE_ENABLED);
    ERR_empty_queue();
    const unsigned char d[32] = {};
    // Minus one means DANE is not enabled on the connection, while a record refused for its
    // contents gives 0.
    EXPECT_EQ(SSL_dane_add_tlsa(s, 3, 1, 1, d, 32), -1);
    EXPECT_EQ(newest_reason(), SSL_R_DANE_NOT_ENABLED);
    ERR_empty_queue();
    ASSERT_EQ(SSL_CTX_dane_enable(ctx), 1);
    // Enabling the context again is harmless, whereas a second call on the connection below is an
    // error.
    EXPECT_EQ(SSL_CTX_dane_enable(ctx), 1);  // already there
    EXPECT_EQ(ctx->dane.mdmax, 2);
    EXPECT_EQ(ctx->dane.mdord[1], 1);
    EXPECT_EQ(ctx->dane.mdord[2], 2);
    EXPECT_EQ(EVP_MD_get_size(ctx->dane.mdevp[2]), 64);
    ASSERT_EQ(SSL_dane_enable(s, "example.com"), 1);
    EXPECT_EQ(SSL_dane_enable(s, "example.com"), 0);
    EXPECT_EQ(newest_reason(), SSL_R_DANE_ALREADY_ENABLED);
    // Depth -1 stands for no match yet, since 0 is a valid depth.
    EXPECT_EQ(s->dane.mdpth, -1);
}

TEST_F(DaneConn, MatchingTypes) {
    ASSERT_EQ(SSL_CTX_dane_enable(ctx), 1);
    // Matching type 0 compares the full data, so it cannot be given a digest.
    EXPECT_EQ(SSL_CTX_dane_mtype_set(ctx, ctx->dane.mdevp[1], 0, 1), 0);
    EXPECT_EQ(newest_reason(), SSL_R_DANE_CANNOT_OVERRIDE_MTYPE_FULL);
    ERR_empty_queue();
    // Without a digest the call is accepted, but the order 7 is not stored and stays 0.
    EXPECT_EQ(SSL_CTX_dane_mtype_set(ctx, nullptr, 0, 7), 1);
    EXPECT_EQ(ctx->dane.mdord[0], 0);
    // Raising the highest type leaves the types between without digests.
    ASSERT_EQ(SSL_CTX_dane_mtype_set(ctx, ctx->dane.mdevp[1], 5, 9), 1);
    EXPECT_EQ(ctx->dane.mdmax, 5);
    EXPECT_EQ(ctx->dane.mdevp[3], nullptr);
    EXPECT_EQ(ctx->dane.mdevp[4], nullptr);
    ASSERT_EQ(SSL_dane_enable(s, "example.com"), 1);
    const unsigned char d[32] = {};
    // Type 3 lies within the new maximum of 5 but has no digest, and type 6 lies beyond it; both
    // give the same reason. Type 5 reuses the digest of type 1, so 32 bytes are the right length
    // for it.
    EXPECT_EQ(SSL_dane_add_tlsa(s, 3, 1, 3, d, 32), 0);
    EXPECT_EQ(newest_reason(), SSL_R_DANE_TLSA_BAD_MATCHING_TYPE);
    ERR_empty_queue();
    EXPECT_EQ(SSL_dane_add_tlsa(s, 3, 1, 6, d, 32), 0);
    EXPECT_EQ(newest_reason(), SSL_R_DANE_TLSA_BAD_MATCHING_TYPE);
    ERR_empty_queue();
    EXPECT_EQ(SSL_dane_add_tlsa(s, 3, 1, 5, d, 32), 1);
}

TEST_F(DaneConn, RecordChecks) {
    enable();
    Bytes cert = x509_test::pkits("ValidCertificatePathTest1EE");
    Bytes trailing = cert;
    // One byte after a valid certificate shows that the decoder must consume the whole input.
    trailing.push_back(0);
    const unsigned char d[64] = {};
    struct Case {
        uint8_t usage, selector, mtype;
        const unsigned char* data;
        size_t len;
        int result, reason;
    };
    // Usage ends at 3 and selector at 1, so 4 and 2 are the first values refused. Digest lengths
    // must match exactly: 31 bytes are short for type 1, and 32 are short for type 2, which needs
    // 64.
    const Case cases[] = {
        {4, 0, 1, d, 32, 0, SSL_R_DANE_TLSA_BAD_CERTIFICATE_USAGE},
        {3, 2, 1, d, 32, 0, SSL_R_DANE_TLSA_BAD_SELECTOR},
        {3, 1, 1, d, 31, 0, SSL_R_DANE_TLSA_BAD_DIGEST_LENGTH},
        {3, 1, 2, d, 32, 0, SSL_R_DANE_TLSA_BAD_DIGEST_LENGTH},
        {3, 1, 1, nullptr, 32, 0, SSL_R_DANE_TLSA_NULL_DATA},
        {3, 0, 0, trailing.data(), trailing.size(), 0, SSL_R_DANE_TLSA_BAD_CERTIFICATE},
        {3, 0, 0, d, 40, 0, SSL_R_DANE_TLSA_BAD_CERTIFICATE},
        {2, 1, 0, d, 40, 0, SSL_R_DANE_TLSA_BAD_PUBLIC_KEY},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SSL_dane_add_tlsa(s, c.usage, c.selector, c.mtype, c.data, c.len), c.result)
            << int(c.usage) << int(c.selector) << int(c.mtype) << " " << c.len;
        EXPECT_EQ(newest_reason(), c.reason);
        ERR_empty_queue();
    }
    // A refused record must leave no trace, neither in the list nor in the usage mask.
    EXPECT_EQ(VARNEL_sk_count(s->dane.trecs), 0);
    EXPECT_EQ(s->dane.umask, 0u);
}

TEST_F(DaneConn, FullRecordsKeepWhatVerificationUses) {
    enable();
    Bytes ta = x509_test::pkits("GoodCACert");
    Bytes ee = x509_test::pkits("ValidCertificatePathTest1EE");
    ASSERT_EQ(SSL_dane_add_tlsa(s, 2, 0, 0, ta.data(), ta.size()), 1);
    ASSERT_EQ(SSL_dane_add_tlsa(s, 3, 0, 0, ee.data(), ee.size()), 1);
    // Only trust-anchor usages keep their certificates.
    ASSERT_EQ(VARNEL_sk_count(s->dane.certs), 1);

    X509* x = X509_from_der(nullptr, nullptr, 0);
    EXPECT_EQ(x, nullptr);
    const unsigned char* p = ta.data();
    X509* cert = X509_from_der(nullptr, &p, static_cast<long>(ta.size()));
    ASSERT_NE(cert, nullptr);
    unsigned char* spki = nullptr;
    // The key is taken from the CA certificate so that the bare-key records below hold DER that
    // really decodes.
    const int n = EVP_PKEY_to_spki_der(X509_PUBKEY_get0(X509_get0_pubkey_info(cert)), &spki);
    ASSERT_GT(n, 0);
    ASSERT_EQ(SSL_dane_add_tlsa(s, 2, 1, 0, spki, static_cast<size_t>(n)), 1);
    // The end-entity record is accepted with the same key, but the decoded key is not kept for it.
    ASSERT_EQ(SSL_dane_add_tlsa(s, 3, 1, 0, spki, static_cast<size_t>(n)), 1);
    // In order (3,1,0), (3,0,0), (2,1,0), (2,0,0): only (2,1,0) holds its key.
    EXPECT_EQ(record(0)->spki, nullptr);
    EXPECT_EQ(record(2)->usage, 2);
    EXPECT_EQ(record(2)->selector, 1);
    EXPECT_NE(record(2)->spki, nullptr);
    // The mask has one bit for each usage present: 4 for usage 2 plus 8 for usage 3 gives 12,
    // however many records share a usage.
    EXPECT_EQ(s->dane.umask, (1u << 2) | (1u << 3));
    CRYPTO_mem_release(spki, __FILE__, __LINE__);
    X509_release(cert);
}

TEST_F(DaneConn, RecordsStayInPreferenceOrder) {
    enable();
    const unsigned char d256[32] = {1}, d512[64] = {2};
    Bytes ee = x509_test::pkits("ValidCertificatePathTest1EE");
    ASSERT_FALSE(ee.empty());
    ASSERT_EQ(SSL_dane_add_tlsa(s, 3, 1, 1, d256, 32), 1);
    ASSERT_EQ(SSL_dane_add_tlsa(s, 2, 0, 1, d256, 32), 1);
    ASSERT_EQ(SSL_dane_add_tlsa(s, 3, 1, 2, d512, 64), 1);
    ASSERT_EQ(SSL_dane_add_tlsa(s, 3, 0, 0, ee.data(), ee.size()), 1) << newest_reason();
    struct Want {
        uint8_t usage, selector, mtype;
    };
    // Higher usage comes first, then higher selector, then the stronger digest. The records go in
    // as (3,1,1), (2,0,1), (3,1,2), (3,0,0), so the third one added must move to the front.
    const Want want[] = {{3, 1, 2}, {3, 1, 1}, {3, 0, 0}, {2, 0, 1}};
    ASSERT_EQ(VARNEL_sk_count(s->dane.trecs), 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(record(i)->usage, want[i].usage) << i;
        EXPECT_EQ(record(i)->selector, want[i].selector) << i;
        EXPECT_EQ(record(i)->mtype, want[i].mtype) << i;
    }
    // A duplicate connection carries the same records in the same order.
    SSL* dup = SSL_duplicate(s);
    ASSERT_NE(dup, nullptr);
    ASSERT_EQ(VARNEL_sk_count(dup->dane.trecs), 4);
    for (int i = 0; i < 4; i++) {
        const auto* t = static_cast<const TLSA_RECORD*>(VARNEL_sk_value(dup->dane.trecs, i));
        EXPECT_EQ(t->mtype, want[i].mtype) << i;
        // Different addresses show that the data was copied, so releasing the duplicate leaves the
        // original records intact.
        EXPECT_NE(t->data, record(i)->data);
    }
    SSL_release(dup);
}

TEST_F(DaneConn, MatchGettersNeedASuccessfulVerification) {
    enable();
    const unsigned char d[32] = {9};
    ASSERT_EQ(SSL_dane_add_tlsa(s, 3, 1, 1, d, 32), 1);
    // The match is planted by hand because no handshake runs here. It points at a record the list
    // still owns.
    s->dane.mtlsa = const_cast<TLSA_RECORD*>(record(0));
    s->dane.mdpth = 0;
    s->verify_result = X509_V_ERR_CERT_HAS_EXPIRED;
    // An address that cannot be real shows whether the getter writes its outputs; a successful
    // call must replace it with null when there is no certificate or key to report.
    X509* mcert = reinterpret_cast<X509*>(1);
    // A recorded match does not count while verification has failed. Once the result is X509_V_OK,
    // the getters return the match depth, here 0.
    EXPECT_EQ(SSL_get0_dane_match(s, &mcert, nullptr), -1);
    s->verify_result = X509_V_OK;
    EVP_PKEY* key = reinterpret_cast<EVP_PKEY*>(1);
    EXPECT_EQ(SSL_get0_dane_match(s, &mcert, &key), 0);
    EXPECT_EQ(mcert, nullptr);
    EXPECT_EQ(key, nullptr);
    uint8_t usage = 0, selector = 0, mtype = 0;
    const unsigned char* data = nullptr;
    size_t dlen = 0;
    EXPECT_EQ(SSL_get0_dane_record(s, &usage, &selector, &mtype, &data, &dlen), 0);
    EXPECT_EQ(usage, 3);
    EXPECT_EQ(selector, 1);
    EXPECT_EQ(mtype, 1);
    EXPECT_EQ(dlen, 32u);
    EXPECT_EQ(data[0], 9);
    EXPECT_EQ(SSL_get0_dane_state(s), &s->dane);
    // The flag calls return the value from before the change, so switching on gives 0 and
    // switching off gives the bit just set.
    EXPECT_EQ(SSL_dane_flags_on(s, 1), 0u);
    EXPECT_EQ(SSL_dane_flags_off(s, 1), 1u);
    EXPECT_EQ(SSL_CTX_dane_flags_on(ctx, 4), 0u);
    EXPECT_EQ(SSL_CTX_dane_flags_off(ctx, 4), 4u);
}

}  // namespace
