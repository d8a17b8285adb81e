// Enveloped data against independent peers: messages enveloped here (as
// DER) for RSA key-transport recipients decrypt with NSS's `cmsutil -D` and
// GnuPG's `gpgsm --decrypt`, and what `cmsutil -E` and `gpgsm --encrypt`
// envelope for them decrypts here; a message for an RSA and a P-256
// key-agreement recipient opens with gpgsm's RSA key.
//
// Forms the installed peers do not take are left out. Neither can be given a
// pre-shared key-encryption key (KEK recipients open here only,
// tests/cms/enveloped_test.cc), and neither decrypts RSAES-OAEP (cmsutil:
// "unsupported or unknown key algorithm"; gpgsm: "error getting encrypted
// session key"; OAEP opens here, tests/cms/enveloped_test.cc). Neither
// speaks ECDH key agreement in CMS: NSS 3.87's cmsutil refuses to decode any
// message holding a KeyAgreeRecipientInfo ("improperly formatted DER-encoded
// message", also when an RSA recipient of the message would open it) and to
// envelope for an EC certificate ("invalid algorithm"); gpgsm 2.2.40 refuses
// an EC certificate with keyAgreement as "wrong key usage" and fails to
// build an ECDH recipient for one with keyEncipherment, and imports no EC
// key from PKCS#12. Key-agreement recipients open here:
// tests/cms/kari_test.cc.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "support/cms_peers.h"

namespace {

using namespace cms_test;
using tamzel_test::slurp;
using tamzel_test::spill;

const std::string kContent = "Content enveloped for the peers.\n";

// RSA recipients with PKCS#1 v1.5 key transport.
struct Row {
    const char* name;
    bool ec;  // an ECDH recipient too
    const char* cipher;
};
std::vector<Row> our_rows() {
    return {{"RSA, AES-128-CBC", false, "AES-128-CBC"},
            {"RSA, AES-256-CBC", false, "AES-256-CBC"},
            {"RSA, DES-EDE3-CBC", false, "DES-EDE3-CBC"},
            {"RSA and ECDH, AES-128-CBC", true, "AES-128-CBC"}};
}

class EnvelopedPeers : public CmsPeerTest {
protected:
    void SetUp() override {
        CmsPeerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        root_key_ = p256_key();
        ASSERT_NE(root_key_, nullptr);
        root_ = make_cert(root_key_.get(), "CMS Envelope Peer Root", 1, Role::root);
        ASSERT_NE(root_, nullptr);
        rsa_key_ = tamzel_test::rsa_key(2048);
        ASSERT_NE(rsa_key_, nullptr);
        rsa_ = make_cert(rsa_key_.get(), "CMS peer RSA recipient", 71, Role::signer, root_.get(), root_key_.get(),
                         "critical,keyEncipherment", true);
        ASSERT_NE(rsa_, nullptr);
        ec_key_ = p256_key();
        ASSERT_NE(ec_key_, nullptr);
        ec_ = make_cert(ec_key_.get(), "CMS peer EC recipient", 72, Role::signer, root_.get(), root_key_.get(),
                        "critical,keyAgreement", true);
        ASSERT_NE(ec_, nullptr);
        other_key_ = tamzel_test::rsa_key(2048);
        ASSERT_NE(other_key_, nullptr);
        other_ = make_cert(other_key_.get(), "CMS peer second RSA recipient", 73, Role::signer, root_.get(),
                           root_key_.get(), "critical,keyEncipherment", true);
        ASSERT_NE(other_, nullptr);
        spill(path("content.txt"), kContent);
    }

    // A message enveloped here for the certificates, as DER.
    Bytes envelope_here(const Row& r) {
        Cms cms(CMS_EnvelopedData_create_noctx(EVP_find_cipher_by_name(r.cipher)));
        EXPECT_NE(cms, nullptr);
        if (cms == nullptr) return Bytes();
        EXPECT_NE(CMS_add1_recipient(cms.get(), rsa_.get(), nullptr, nullptr, 0), nullptr);
        if (r.ec) {
            EXPECT_NE(CMS_add1_recipient(cms.get(), ec_.get(), nullptr, nullptr, 0), nullptr);
        }
        EXPECT_EQ(CMS_set_detached(cms.get(), 0), 1);
        EXPECT_TRUE(finish_with(cms.get(), kContent));
        return der_of(cms.get());
    }

    // The content of a message, opened here with the key of cert ("" when
    // no recipient of the message names it or the key does not open it).
    std::string open_here(const Bytes& der, X509* cert, EVP_PKEY* key) {
        Cms cms = cms_from_der(der);
        EXPECT_NE(cms, nullptr);
        if (cms == nullptr) return "";
        int unlocked = 0;
        for (int i = 0; i < recipient_count(cms.get()) && unlocked != 1; i++) {
            CMS_RecipientInfo* ri = recipient_at(cms.get(), i);
            if (CMS_RecipientInfo_kind(ri) == CMS_RECIPINFO_TRANS) {
                if (CMS_RecipientInfo_ktri_cert_cmp(ri, cert) != 0) continue;
                EVP_PKEY_add_ref(key);
                CMS_RecipientInfo_set0_pkey(ri, key);
                unlocked = CMS_RecipientInfo_decrypt(cms.get(), ri);
                CMS_RecipientInfo_set0_pkey(ri, nullptr);
            } else if (CMS_RecipientInfo_kind(ri) == CMS_RECIPINFO_AGREE) {
                VARNEL_PTR_STACK* reks = CMS_RecipientInfo_kari_get0_reks(ri);
                for (int j = 0; j < VARNEL_sk_count(reks) && unlocked != 1; j++) {
                    auto* rek = static_cast<CMS_RecipientEncryptedKey*>(VARNEL_sk_value(reks, j));
                    if (CMS_RecipientEncryptedKey_cert_compare(rek, cert) != 0) continue;
                    EXPECT_EQ(CMS_RecipientInfo_kari_attach_key(ri, key), 1);
                    unlocked = CMS_RecipientInfo_kari_unwrap(cms.get(), ri, rek);
                }
            }
        }
        EXPECT_EQ(unlocked, 1);
        if (unlocked != 1) return "";
        BIO* chain = CMS_dataInit(cms.get(), nullptr);
        EXPECT_NE(chain, nullptr);
        if (chain == nullptr) return "";
        std::string out = drain(chain);
        EXPECT_EQ(CMS_dataFinal(cms.get(), chain), 1);
        BIO_release_chain(chain);
        return out;
    }

    // cmsutil -D over the message with the current database: its status
    // and the content it wrote.
    std::string cmsutil_open(const Bytes& der, int* st) {
        spill(path("ours.der"), as_text(der));
        std::filesystem::remove(path("out.txt"));
        const std::string out =
            run({kCmsutil, "-D", "-d", db_, "-i", path("ours.der"), "-o", path("out.txt")}, st);
        return *st == 0 ? slurp(path("out.txt")) : out;
    }

    Key root_key_;
    Cert root_;
    Key rsa_key_;
    Cert rsa_;
    Key ec_key_;
    Cert ec_;
    Key other_key_;
    Cert other_;
};

TEST_F(EnvelopedPeers, OursDecryptWithCmsutil) {
    ASSERT_NO_FATAL_FAILURE(make_nss_db(root_.get()));
    ASSERT_NO_FATAL_FAILURE(nss_import_key(rsa_key_.get(), rsa_.get(), "rsa"));
    for (const Row& r : our_rows()) {
        if (r.ec) continue;  // see the top
        SCOPED_TRACE(r.name);
        const Bytes der = envelope_here(r);
        ASSERT_FALSE(der.empty());
        int st = 0;
        const std::string got = cmsutil_open(der, &st);
        EXPECT_EQ(st, 0) << got;
        EXPECT_EQ(got, kContent);
        // A changed byte of the encrypted content is not the content.
        Bytes bad = der;
        bad[bad.size() - 20] ^= 0x01;
        const std::string changed = cmsutil_open(bad, &st);
        EXPECT_TRUE(st != 0 || changed != kContent);
    }
}

TEST_F(EnvelopedPeers, OursDecryptWithGpgsm) {
    ASSERT_NO_FATAL_FAILURE(make_gnupg_home(root_.get()));
    ASSERT_NO_FATAL_FAILURE(gpgsm_import_key(rsa_key_.get(), rsa_.get(), "rsa"));
    for (const Row& r : our_rows()) {
        SCOPED_TRACE(r.name);
        const Bytes der = envelope_here(r);
        ASSERT_FALSE(der.empty());
        spill(path("ours.der"), as_text(der));
        std::filesystem::remove(path("out.txt"));
        int st = 0;
        const std::string out = gpgsm_with_passphrase({"-o", path("out.txt"), "--decrypt", path("ours.der")}, &st);
        EXPECT_EQ(st, 0) << out;
        EXPECT_EQ(slurp(path("out.txt")), kContent);
    }
}

TEST_F(EnvelopedPeers, CmsutilEnvelopesOpenHere) {
    ASSERT_NO_FATAL_FAILURE(make_nss_db(root_.get()));
    ASSERT_NO_FATAL_FAILURE(nss_import_cert(rsa_.get(), "rsa"));
    ASSERT_NO_FATAL_FAILURE(nss_import_cert(other_.get(), "other"));
    // One recipient, then two: each key opens the message.
    for (const char* to : {"rsa", "rsa,other"}) {
        SCOPED_TRACE(to);
        std::filesystem::remove(path("theirs.der"));
        int st = 0;
        const std::string out =
            run({kCmsutil, "-E", "-d", db_, "-r", to, "-i", path("content.txt"), "-o", path("theirs.der")}, &st);
        ASSERT_EQ(st, 0) << out;
        const Bytes theirs = as_bytes(slurp(path("theirs.der")));
        EXPECT_EQ(open_here(theirs, rsa_.get(), rsa_key_.get()), kContent);
        if (std::strchr(to, ',') != nullptr) {
            EXPECT_EQ(open_here(theirs, other_.get(), other_key_.get()), kContent);
        }
    }
}

TEST_F(EnvelopedPeers, GpgsmEnvelopesOpenHere) {
    ASSERT_NO_FATAL_FAILURE(make_gnupg_home(root_.get()));
    write_cert("rsa.pem", rsa_.get());
    write_cert("other.pem", other_.get());
    int st = 0;
    std::string out = gpgsm({"--import", path("rsa.pem"), path("other.pem")}, &st);
    ASSERT_EQ(st, 0) << out;
    const std::string rsa_id = "0x" + fingerprint(rsa_.get(), "");
    const std::string other_id = "0x" + fingerprint(other_.get(), "");
    for (const bool two : {false, true}) {
        SCOPED_TRACE(two ? "two recipients" : "one recipient");
        std::filesystem::remove(path("theirs.der"));
        std::vector<std::string> args = {"--encrypt", "-o", path("theirs.der"), "-r", rsa_id};
        if (two) args.insert(args.end(), {"-r", other_id});
        args.push_back(path("content.txt"));
        out = gpgsm(args, &st);
        ASSERT_EQ(st, 0) << out;
        const Bytes theirs = as_bytes(slurp(path("theirs.der")));
        EXPECT_EQ(open_here(theirs, rsa_.get(), rsa_key_.get()), kContent);
        if (two) {
            EXPECT_EQ(open_here(theirs, other_.get(), other_key_.get()), kContent);
        }
    }
}

}  // namespace
