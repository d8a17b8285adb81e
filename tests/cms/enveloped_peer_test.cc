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
// key from PKCS#12. ECDH on P-256 is shown against BouncyCastle instead
// (tests/cms/bc/CmsPeer.java under a headless JRE): messages made here
// under the standard and cofactor schemes open there, and its messages
// open here.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "support/cms_peers.h"
#include "support/vectors.h"
#include "varnel/pkcs5.h"
#include "varnel/pkey_ctrl.h"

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

// BouncyCastle's CMS classes, compiled into a folder of the test.
constexpr const char* kJava = "/usr/bin/java";
constexpr const char* kJavac = "/usr/bin/javac";
const std::string kJars = "/usr/share/java/bcprov.jar:/usr/share/java/bcpkix.jar:/usr/share/java/bcutil.jar";

class EnvelopedBcPeer : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* p : {kJava, kJavac}) {
            const std::string why = tamzel_test::peer_missing(p);
            if (!why.empty()) GTEST_SKIP() << why;
        }
        if (::access("/usr/share/java/bcpkix.jar", R_OK) != 0) GTEST_SKIP() << "BouncyCastle is not installed";
        char tmpl[] = "/tmp/tamzel-cmsbc-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        int st = -1;
        const std::string out = tamzel_test::run_peer(
            {kJavac, "-d", dir_, "-cp", kJars, tamzel_test::vectors_dir() + "/../cms/bc/CmsPeer.java"}, &st, {}, 120);
        ASSERT_EQ(st, 0) << out;
        root_key_ = p256_key();
        ASSERT_NE(root_key_, nullptr);
        root_ = make_cert(root_key_.get(), "CMS BC Peer Root", 1, Role::root);
        ASSERT_NE(root_, nullptr);
        key_ = p256_key();
        ASSERT_NE(key_, nullptr);
        cert_ = make_cert(key_.get(), "CMS BC peer EC recipient", 81, Role::signer, root_.get(), root_key_.get(),
                          "critical,keyAgreement", true);
        ASSERT_NE(cert_, nullptr);
        unsigned char* der = nullptr;
        const int n = X509_to_der(cert_.get(), &der);
        ASSERT_GT(n, 0);
        spill(path("cert.der"), std::string(reinterpret_cast<char*>(der), static_cast<size_t>(n)));
        CRYPTO_mem_release(der, __FILE__, __LINE__);
        PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(key_.get());
        ASSERT_NE(p8, nullptr);
        der = nullptr;
        const int k = PKCS8_PRIV_KEY_INFO_to_der(p8, &der);
        PKCS8_PRIV_KEY_INFO_destroy(p8);
        ASSERT_GT(k, 0);
        spill(path("key.pk8"), std::string(reinterpret_cast<char*>(der), static_cast<size_t>(k)));
        CRYPTO_mem_release(der, __FILE__, __LINE__);
        spill(path("content.txt"), kContent);
    }
    void TearDown() override {
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
        ERR_empty_queue();
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string bc(std::vector<std::string> args, int* st) {
        std::vector<std::string> argv = {kJava, "-cp", dir_ + ":" + kJars, "CmsPeer"};
        argv.insert(argv.end(), args.begin(), args.end());
        return tamzel_test::run_peer(std::move(argv), st, {}, 60);
    }

    std::string dir_;
    Key root_key_;
    Cert root_;
    Key key_;
    Cert cert_;
};

TEST_F(EnvelopedBcPeer, OursDecryptWithBouncyCastle) {
    const struct {
        const char* name;
        const char* cipher;
        const EVP_MD* md;  // of the derivation, NULL: SHA-1
        int cofactor;
        bool auth;
    } rows[] = {
        {"SHA-1, AES-128-CBC", "AES-128-CBC", nullptr, 0, false},
        {"SHA-256, AES-256-CBC", "AES-256-CBC", EVP_builtin_sha256(), 0, false},
        {"cofactor, SHA-384, AES-192-CBC", "AES-192-CBC", EVP_builtin_sha384(), 1, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Cms cms(CMS_EnvelopedData_create_noctx(EVP_find_cipher_by_name(r.cipher)));
        ASSERT_NE(cms, nullptr);
        CMS_RecipientInfo* ri = CMS_add1_recipient(cms.get(), cert_.get(), nullptr, nullptr, 0);
        ASSERT_NE(ri, nullptr);
        EVP_PKEY_CTX* pctx = CMS_RecipientInfo_key_ctx_of(ri);
        if (r.md != nullptr) {
            ASSERT_EQ(EVP_PKEY_CTX_set_ecdh_kdf_digest(pctx, r.md), 1);
        }
        ASSERT_EQ(EVP_PKEY_CTX_set_ecdh_cofactor_mode(pctx, r.cofactor), 1);
        ASSERT_EQ(CMS_set_detached(cms.get(), 0), 1);
        ASSERT_TRUE(finish_with(cms.get(), kContent));
        const Bytes der = der_of(cms.get());
        spill(path("ours.der"), as_text(der));
        std::filesystem::remove(path("out.txt"));
        int st = 0;
        const std::string out = bc({"decrypt", path("key.pk8"), path("cert.der"), path("ours.der"), path("out.txt")}, &st);
        EXPECT_EQ(st, 0) << out;
        EXPECT_EQ(slurp(path("out.txt")), kContent);
        // A changed byte of the wrapped key is refused there.
        Cms back = cms_from_der(der);
        ASSERT_NE(back, nullptr);
        auto* rek = static_cast<CMS_RecipientEncryptedKey*>(
            VARNEL_sk_value(CMS_RecipientInfo_kari_get0_reks(recipient_at(back.get(), 0)), 0));
        rek->encryptedKey->data[3] ^= 0x01;
        spill(path("bad.der"), as_text(der_of(back.get())));
        const std::string bad = bc({"decrypt", path("key.pk8"), path("cert.der"), path("bad.der"), path("bad.txt")}, &st);
        EXPECT_NE(st, 0) << bad;
    }
}

TEST_F(EnvelopedBcPeer, BouncyCastleEnvelopesOpenHere) {
    const struct {
        const char* scheme;
        const char* bits;
    } rows[] = {{"sha1", "128"}, {"sha256", "256"}, {"cofactor-sha384", "192"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.scheme);
        std::filesystem::remove(path("theirs.der"));
        int st = 0;
        const std::string out =
            bc({"encrypt", path("cert.der"), r.scheme, r.bits, path("content.txt"), path("theirs.der")}, &st);
        ASSERT_EQ(st, 0) << out;
        Cms cms = cms_from_der(as_bytes(slurp(path("theirs.der"))));
        ASSERT_NE(cms, nullptr);
        ASSERT_EQ(recipient_count(cms.get()), 1);
        CMS_RecipientInfo* ri = recipient_at(cms.get(), 0);
        ASSERT_EQ(CMS_RecipientInfo_kind(ri), CMS_RECIPINFO_AGREE);
        auto* rek = static_cast<CMS_RecipientEncryptedKey*>(VARNEL_sk_value(CMS_RecipientInfo_kari_get0_reks(ri), 0));
        ASSERT_NE(rek, nullptr);
        EXPECT_EQ(CMS_RecipientEncryptedKey_cert_compare(rek, cert_.get()), 0);
        ASSERT_EQ(CMS_RecipientInfo_kari_attach_key(ri, key_.get()), 1);
        ASSERT_EQ(CMS_RecipientInfo_kari_unwrap(cms.get(), ri, rek), 1);
        BIO* chain = CMS_dataInit(cms.get(), nullptr);
        ASSERT_NE(chain, nullptr);
        EXPECT_EQ(drain(chain), kContent);
        EXPECT_EQ(CMS_dataFinal(cms.get(), chain), 1);
        BIO_release_chain(chain);
    }
}

}  // namespace
