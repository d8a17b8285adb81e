// A changed byte anywhere in a signed message: it no longer decodes, or a
// signer no longer verifies, and the reason is the one the failing check
// names.
#include <gtest/gtest.h>

#include <set>

#include "support/cms_fixtures.h"

namespace {

using namespace cms_test;

const std::string kContent = "Every byte of this message counts.";

// One element of a DER encoding: where it starts, where its contents start
// and how long they are.
struct Node {
    size_t start, body, len;
};

// Lists the elements directly inside parent by stepping from one header to the next, without
// descending. It expects valid DER with one-byte tags and definite lengths and checks no bounds,
// so it is only used on the unchanged encoding.
std::vector<Node> children(const Bytes& d, const Node& parent) {
    std::vector<Node> out;
    size_t p = parent.body;
    while (p < parent.body + parent.len) {
        size_t q = p + 2;
        size_t len = d[p + 1];
        // In the long form the low seven bits count the length bytes that follow. For 82 01 0a, n
        // is 2 and len becomes 0x01 << 8 | 0x0a, which is 266; q then stands on the first content
        // byte.
        if (len & 0x80) {
            const size_t n = len & 0x7f;
            len = 0;
            for (size_t i = 0; i < n; i++) len = len << 8 | d[q++];
        }
        out.push_back({p, q, len});
        p = q + len;
    }
    return out;
}

// The bytes no check covers by design: the two version numbers (the
// verifier takes what the structure says), and the signature algorithm
// (the key's type names the algorithm; only RSA reads it, and ignores the
// NULL parameter of rsaEncryption).
std::set<size_t> uncovered(const Bytes& der, bool rsa) {
    // A made-up parent spanning the buffer, so that children() returns the outer ContentInfo as
    // its first element.
    const Node top{0, 0, der.size()};
    const Node info = children(der, top)[0];
    // Child 0 of the ContentInfo is the content type and child 1 the [0] wrapper; the SignedData
    // is the one element inside that wrapper.
    const Node sd = children(der, children(der, info)[1])[0];
    const std::vector<Node> sd_fields = children(der, sd);
    // The signer infos are taken from the back because optional fields before them shift their
    // index.
    const Node si = children(der, sd_fields.back())[0];
    const std::vector<Node> si_fields = children(der, si);
    std::set<size_t> out;
    // Adds contents only: a change to the tag or length of such a field must still be caught.
    auto add_body = [&](const Node& n) {
        for (size_t i = n.body; i < n.body + n.len; i++) out.insert(i);
    };
    add_body(sd_fields[0]);
    add_body(si_fields[0]);
    // Index 4 counts version, signer id, digest algorithm and signed attributes before it. Without
    // signed attributes it would be another field.
    const Node sigalg = si_fields[4];
    if (rsa) {
        const Node param = children(der, sigalg)[1];
        for (size_t i = param.start; i < param.body + param.len; i++) out.insert(i);
    } else {
        add_body(children(der, sigalg)[0]);
    }
    return out;
}

struct Outcome {
    bool decoded = false;
    bool verified = false;
    uint32_t code = 0;
};

// Decodes, finds the signer's certificate, reads the content through the digest chain, then checks
// the attributes and the content digest. Returning early leaves verified false.
Outcome check(const Bytes& der, VARNEL_PTR_STACK* certs) {
    Outcome o;
    ERR_empty_queue();
    const unsigned char* p = der.data();
    Cms cms(CMS_ContentInfo_decode(nullptr, &p, static_cast<long>(der.size())));
    // Bytes left after the object also count as not decoded, as when a changed length makes the
    // outer element end early. code stays 0 here, which the caller accepts only while decoded is
    // false.
    if (cms == nullptr || p != der.data() + der.size()) return o;
    o.decoded = true;
    if (CMS_signer_infos_of(cms.get()) == nullptr || signer_count(cms.get()) != 1) {
        o.code = ERR_peek_newest_code();
        return o;
    }
    // The message carries no certificates, so the signer is matched against the list passed in.
    CMS_signers_certs_resolve(cms.get(), certs, CMS_OPT_NO_INTERN);
    BIO* chain = CMS_dataInit(cms.get(), nullptr);
    if (chain == nullptr) {
        o.code = ERR_peek_newest_code();
        return o;
    }
    // The content must be read to its end before the signer is checked, since the digests in the
    // chain are computed from what passes through it.
    const std::string read = drain(chain);
    CMS_SignerInfo* si = signer_at(cms.get(), 0);
    const int attrs = CMS_SignerInfo_verify(si);
    // The content digest is compared only once the signed attributes have verified, because the
    // expected value is one of those attributes. The chain still holds the computed digest, so it
    // is released afterwards.
    const int content = attrs == 1 ? CMS_SignerInfo_verify_content(si, chain) : -1;
    BIO_release_chain(chain);
    o.verified = attrs == 1 && content == 1 && read == kContent;
    o.code = ERR_peek_newest_code();
    return o;
}

TEST(CmsTamper, EveryChangedByteFails) {
    Chain c = make_chain(p256_key(), "Tamper Signer", 30);
    Key rsa = tamzel_test::rsa_key(2048);
    Cert rsa_cert = make_cert(rsa.get(), "Tamper RSA", 31, Role::signer, c.root.get(), c.root_key.get());
    for (bool use_rsa : {true, false}) {
        SCOPED_TRACE(use_rsa ? "RSA" : "EC");
        X509* cert = use_rsa ? rsa_cert.get() : c.cert.get();
        Cms cms(CMS_ContentInfo_create());
        ASSERT_NE(CMS_add1_signer(cms.get(), cert, use_rsa ? rsa.get() : c.key.get(), EVP_builtin_sha256(),
                                  CMS_OPT_NO_CERTS | CMS_OPT_CADES),
                  nullptr);
        ASSERT_EQ(CMS_set_detached(cms.get(), 0), 1);
        ASSERT_TRUE(finish_with(cms.get(), kContent));
        const Bytes der = der_of(cms.get());
        CertList certs{cert};
        // The unchanged message must pass first, or every failure in the loop would prove nothing.
        ASSERT_TRUE(check(der, certs).verified);
        std::set<int> reasons;
        std::vector<size_t> survivors;
        for (size_t i = 0; i < der.size(); i++) {
            Bytes bad = der;
            // Flips the lowest bit, so each position is tried with one changed value, not with all
            // 255.
            bad[i] ^= 0x01;
            const Outcome o = check(bad, certs);
            if (o.verified) {
                survivors.push_back(i);
                continue;
            }
            if (o.decoded) {
                ASSERT_NE(o.code, 0u) << "byte " << i << " failed without a reason";
                // Library and reason are packed into one int and taken apart below by / and %
                // 1000, which works as long as reasons stay below 1000.
                reasons.insert(ERR_LIBRARY_ID(o.code) * 1000 + ERR_REASON_ID(o.code));
            }
        }
        const std::set<size_t> allowed = uncovered(der, use_rsa);
        // The test runs one way: a survivor must be in the allowed set, but an allowed byte may
        // still fail when changed.
        for (size_t i : survivors) EXPECT_TRUE(allowed.count(i)) << "byte " << i << " changed and still verifies";
        // Every failure names a reason of the check that failed.
        for (int r : reasons) {
            const int lib = r / 1000, reason = r % 1000;
            const bool known =
                (lib == ERR_LIB_ASN1) ||
                (lib == ERR_LIB_CMS &&
                 (reason == CMS_R_VERIFICATION_FAILURE || reason == CMS_R_ATTRIBUTE_ERROR ||
                  reason == CMS_R_MESSAGEDIGEST_WRONG_LENGTH || reason == CMS_R_ERROR_READING_MESSAGEDIGEST_ATTRIBUTE ||
                  reason == CMS_R_UNKNOWN_DIGEST_ALGORITHM || reason == CMS_R_NO_MATCHING_DIGEST ||
                  reason == CMS_R_NO_PUBLIC_KEY || reason == CMS_R_CONTENT_TYPE_MISMATCH ||
                  reason == CMS_R_CTRL_FAILURE || reason == CMS_R_CONTENT_TYPE_NOT_SIGNED_DATA)) ||
                lib == ERR_LIB_EVP || lib == ERR_LIB_RSA || lib == ERR_LIB_EC || lib == ERR_LIB_PROV;
            EXPECT_TRUE(known) << "library " << lib << " reason " << reason;
        }
        // These two make sure the loop really reached both the signature check and the content
        // type check, and did not fail only in decoding.
        EXPECT_TRUE(reasons.count(ERR_LIB_CMS * 1000 + CMS_R_VERIFICATION_FAILURE));
        EXPECT_TRUE(reasons.count(ERR_LIB_CMS * 1000 + CMS_R_CONTENT_TYPE_MISMATCH));
    }
}

}  // namespace
