// Against independent peers: messages signed here verify with NSS's
// `cmsutil -D` and GnuPG's `gpgsm --verify`, and what `cmsutil -S` and
// `gpgsm --sign` sign verifies here. Keys are the library's own; the peers work on files in a
// folder of the test, NSS on a database made there, gpgsm in a GNUPGHOME
// made there whose agent the test stops.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/cms_peers.h"
#include "varnel/pem.h"

namespace {

using namespace cms_test;

// The peers read these bytes from content.txt while sign_here feeds the string to the signer, so
// file and string must stay identical or the detached checks fail.
const std::string kContent = "Content signed for the peers.\n";

using tamzel_test::slurp;
using tamzel_test::spill;

// One root vouches for both signers, so a peer that trusts this single certificate can check EC
// and RSA messages alike. SetUp leaves the certificates and content.txt in the test's folder but
// prepares no peer: a test calls make_nss_db or make_gnupg_home itself before it runs cmsutil or
// gpgsm.
class CmsPeers : public CmsPeerTest {
protected:
    void SetUp() override {
        CmsPeerTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function only, so it has to
        // be asked for here; otherwise keys and files would be made for a test that will not run.
        if (IsSkipped() || HasFatalFailure()) return;
        ec_ = make_chain(p256_key(), "CMS peer EC signer", 61);
        ASSERT_NE(ec_.cert, nullptr);
        rsa_key_ = tamzel_test::rsa_key(2048);
        ASSERT_NE(rsa_key_, nullptr);
        // Issued by the root that make_chain created, which is why ec_ has to be built and checked
        // first.
        rsa_ = make_cert(rsa_key_.get(), "CMS peer RSA signer", 62, Role::signer, ec_.root.get(), ec_.root_key.get());
        ASSERT_NE(rsa_, nullptr);
        write_cert("ec.pem", ec_.cert.get());
        write_cert("rsa.pem", rsa_.get());
        spill(path("content.txt"), kContent);
    }

    // A new NSS database trusting the root, optionally with the RSA
    // signer's key.
    void make_nss_db(bool with_rsa_key) {
        // Stops before the import when the base method failed fatally, so that no key goes to a
        // database that was not set up. Verifying needs no private key; signing with cmsutil does.
        ASSERT_NO_FATAL_FAILURE(CmsPeerTest::make_nss_db(ec_.root.get()));
        if (with_rsa_key) nss_import_key(rsa_key_.get(), rsa_.get(), "signer");
    }
    // The qualified name is needed: this method hides the base one, and an unqualified call with
    // an argument would not compile.
    void make_gnupg_home() { CmsPeerTest::make_gnupg_home(ec_.root.get()); }

    // A message signed here, as DER.
    Bytes sign_here(X509* cert, EVP_PKEY* key, const EVP_MD* md, unsigned int flags, bool detached) {
        Cms cms(CMS_ContentInfo_create());
        // EXPECT and not ASSERT, because gtest's ASSERT macros need a function that returns void.
        EXPECT_NE(CMS_add1_signer(cms.get(), cert, key, md, flags), nullptr);
        // The content is embedded while signing even when a detached message is wanted. Dropping
        // it after finish_with leaves the signature valid, since that covers the content's digest
        // and not whether the content travels along.
        EXPECT_EQ(CMS_set_detached(cms.get(), 0), 1);
        EXPECT_TRUE(finish_with(cms.get(), kContent));
        if (detached) {
            EXPECT_EQ(CMS_set_detached(cms.get(), 1), 1);
        }
        return der_of(cms.get());
    }

    // One way of signing. A null md leaves the choice of digest to the library, and name labels
    // failures through SCOPED_TRACE.
    struct Row {
        const char* name;
        bool rsa;
        const EVP_MD* md;
        unsigned int flags;
        bool detached;
    };
    std::vector<Row> rows() {
        return {{"EC, default attributes", false, nullptr, 0, false},
                {"EC, SHA-384, detached", false, EVP_builtin_sha384(), 0, true},
                {"RSA, CAdES, SHA-256", true, EVP_builtin_sha256(), CMS_OPT_CADES, false},
                {"RSA, no attributes", true, EVP_builtin_sha256(), CMS_OPT_NO_ATTR, false},
                {"RSA, SHA-1 with a key identifier", true, EVP_builtin_sha1(), CMS_OPT_USE_KEYID, true}};
    }

    Chain ec_;
    Key rsa_key_;
    Cert rsa_;
};

TEST_F(CmsPeers, OursVerifyWithCmsutil) {
    make_nss_db(false);
    for (const Row& r : rows()) {
        if (r.flags & CMS_OPT_USE_KEYID) continue;  // the certificates made here have no key identifier
        SCOPED_TRACE(r.name);
        const Bytes der = sign_here(r.rsa ? rsa_.get() : ec_.cert.get(), r.rsa ? rsa_key_.get() : ec_.key.get(), r.md,
                                    r.flags, r.detached);
        spill(path("ours.der"), as_text(der));
        // The input path has to stay at index 5 (program 0, -D 1, -d 2, database 3, -i 4), because
        // it is replaced by bad.der further down. Options for detached content therefore go at the
        // end.
        std::vector<std::string> argv = {kCmsutil, "-D", "-d", db_, "-i", path("ours.der"), "-o", path("out.txt")};
        if (r.detached) argv.insert(argv.end(), {"-c", path("content.txt")});
        int st = 0;
        const std::string out = run(argv, &st);
        EXPECT_EQ(st, 0) << out;
        if (!r.detached) {
            EXPECT_EQ(slurp(path("out.txt")), kContent);
        }
        // A changed signature byte is refused.
        Bytes bad = der;
        // With no unsigned attributes the signature value ends the encoding, so the fifth byte
        // from the end lies inside it: in a 256-byte RSA signature that is index 251. Lengths and
        // tags stay as they were, so the message still decodes and is refused for its signature.
        bad[bad.size() - 5] ^= 0x01;
        spill(path("bad.der"), as_text(bad));
        argv[5] = path("bad.der");
        const std::string out2 = run(argv, &st);
        EXPECT_NE(st, 0) << out2;
    }
}

TEST_F(CmsPeers, OursVerifyWithGpgsm) {
    make_gnupg_home();
    for (const Row& r : rows()) {
        // CMS_add1_signer gives null for such a certificate, so sign_here would fail before gpgsm
        // was asked.
        if (r.flags & CMS_OPT_USE_KEYID) continue;
        SCOPED_TRACE(r.name);
        const Bytes der = sign_here(r.rsa ? rsa_.get() : ec_.cert.get(), r.rsa ? rsa_key_.get() : ec_.key.get(), r.md,
                                    r.flags, r.detached);
        spill(path("ours.der"), as_text(der));
        int st = 0;
        // Index 1 is the message, exchanged for bad.der below; detached content follows it as a
        // further operand.
        std::vector<std::string> args = {"--verify", path("ours.der")};
        if (r.detached) args.push_back(path("content.txt"));
        const std::string out = gpgsm(args, &st);
        EXPECT_EQ(st, 0) << out;
        // The printed verdict is checked beside the exit status, here and for the changed message,
        // so the two cannot disagree unnoticed.
        EXPECT_NE(out.find("Good signature"), std::string::npos) << out;
        Bytes bad = der;
        bad[bad.size() - 5] ^= 0x01;
        spill(path("bad.der"), as_text(bad));
        args[1] = path("bad.der");
        const std::string out2 = gpgsm(args, &st);
        EXPECT_NE(st, 0) << out2;
        EXPECT_EQ(out2.find("Good signature"), std::string::npos) << out2;
    }
}

TEST_F(CmsPeers, CmsutilSignaturesVerifyHere) {
    make_nss_db(true);
    const Bytes content(kContent.begin(), kContent.end());
    const struct {
        const char* name;
        // Appended to the common options. It must agree with detached: the case with -T sets that
        // to true, so verify_signers is handed the content from outside.
        std::vector<std::string> extra;
        bool detached;
    } cases[] = {{"plain", {}, false},
                 {"signing time and capabilities", {"-G", "-P"}, false},
                 {"SHA-512, detached", {"-H", "SHA512", "-T"}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The name after -N is the one under which make_nss_db imported the RSA key.
        std::vector<std::string> argv = {kCmsutil, "-S", "-N", "signer", "-d", db_,
                                         "-i", path("content.txt"), "-o", path("theirs.der")};
        argv.insert(argv.end(), c.extra.begin(), c.extra.end());
        int st = 0;
        const std::string out = run(argv, &st);
        // Fatal because the cases share theirs.der: after a failed run, the file of the case
        // before could be read as this one's.
        ASSERT_EQ(st, 0) << out;
        const std::string theirs = slurp(path("theirs.der"));
        Cms cms = cms_from_der(Bytes(theirs.begin(), theirs.end()));
        ASSERT_NE(cms, nullptr);
        // Written with indefinite lengths: the DER form decodes to itself.
        const Bytes der = der_of(cms.get());
        Cms again = cms_from_der(der);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(der_of(again.get()), der);
        const Verdicts v = verify_signers(cms.get(), c.detached ? &content : nullptr, nullptr);
        EXPECT_EQ(v.read, kContent);
        // Asserted before element 0 is read; one signer is expected.
        ASSERT_EQ(v.attrs.size(), 1u);
        EXPECT_EQ(v.attrs[0], 1);
        EXPECT_EQ(v.content[0], 1);
    }
}

TEST_F(CmsPeers, GpgsmSignaturesVerifyHere) {
    make_gnupg_home();
    // gpgsm's import of EC keys from PKCS#12 fails, so the RSA signer signs.
    ASSERT_NO_FATAL_FAILURE(gpgsm_import_key(rsa_key_.get(), rsa_.get(), "signer"));
    int st = 0;
    std::string out;
    const Bytes content(kContent.begin(), kContent.end());
    for (const bool detached : {false, true}) {
        SCOPED_TRACE(detached ? "detached" : "attached");
        // Both rounds write to the same path, so the attached message must be gone before the
        // detached one is made.
        std::filesystem::remove(path("theirs.der"));
        out = gpgsm_with_passphrase({detached ? "--detach-sign" : "--sign", "-o", path("theirs.der"),
                                     path("content.txt")},
                                    &st);
        ASSERT_EQ(st, 0) << out;
        const std::string theirs = slurp(path("theirs.der"));
        Cms cms = cms_from_der(Bytes(theirs.begin(), theirs.end()));
        ASSERT_NE(cms, nullptr);
        Verdicts v = verify_signers(cms.get(), detached ? &content : nullptr, nullptr);
        EXPECT_EQ(v.read, kContent);
        ASSERT_EQ(v.attrs.size(), 1u);
        EXPECT_EQ(v.attrs[0], 1);
        EXPECT_EQ(v.content[0], 1);
        // A changed byte of the content breaks the message digest.
        if (detached) {
            Bytes changed = content;
            // Flips the lowest bit, turning the leading 'C' (0x43) into 'B' (0x42). Attached
            // content sits inside the DER, so just the detached round can swap it this simply.
            changed[0] ^= 0x01;
            Cms again = cms_from_der(Bytes(theirs.begin(), theirs.end()));
            ASSERT_NE(again, nullptr);
            v = verify_signers(again.get(), &changed, nullptr);
            // The content verdict alone is tested. The signed attributes are untouched and their
            // signature still fits them; what no longer fits is the digest they hold.
            ASSERT_EQ(v.content.size(), 1u);
            EXPECT_NE(v.content[0], 1);
        }
    }
}

}  // namespace
