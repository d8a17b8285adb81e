// Against independent peers, live: containers GnuTLS's `certtool --to-p12`
// makes (AES-128, AES-256, triple DES and RC2-40 PKCS#12 schemes, empty
// and NULL passwords) and NSS's `pk12util -o` exports parse here to the key
// and certificates they were made from; ours are read by `certtool
// --p12-info` (whose copy of our encrypted key `certtool -k` opens to the
// certificate's key) and imported by `pk12util -i`, also after
// PKCS12_newpass under the new password only. Keys and certificates are
// the library's own; the peers work on files in a folder of the test, NSS
// on a database made there, with HOME pointing at that folder too.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/peer_process.h"
#include "tests/pkcs12/pkcs12_support.h"
#include "varnel/pem.h"

namespace {

using namespace pkcs12_test;

constexpr const char* kCerttool = "/usr/bin/certtool";
constexpr const char* kCertutil = "/usr/bin/certutil";
constexpr const char* kPk12util = "/usr/bin/pk12util";

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
void spill(const std::string& path, const Bytes& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
void spill(const std::string& path, const std::string& text) { spill(path, Bytes(text.begin(), text.end())); }

std::string pem_of_cert(X509* x) {
    pkcs7_test::Bio out = pkcs7_test::new_sink();
    EXPECT_EQ(PEM_write_bio_cert(out.get(), x), 1);
    return pkcs7_test::contents(out.get());
}

class Pkcs12Peers : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* p : {kCerttool, kCertutil, kPk12util}) {
            const std::string why = tamzel_test::peer_unavailable(p);
            if (!why.empty())
                GTEST_SKIP() << why;
        }
        char tmpl[] = "/tmp/tamzel-pkcs12-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        id_ = make_identity("Peer owner", 41);
        ASSERT_NE(id_.cert, nullptr);
        spill(path("cert.pem"), pem_of_cert(id_.cert.get()));
        spill(path("root.pem"), pem_of_cert(id_.root.get()));
        pkcs7_test::Bio out = pkcs7_test::new_sink();
        ASSERT_EQ(PEM_key_to_pkcs8_pem(out.get(), id_.key.get(), nullptr, nullptr, 0, nullptr, nullptr), 1);
        spill(path("key.pem"), pkcs7_test::contents(out.get()));
    }
    void TearDown() override {
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
        ERR_empty_queue();
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // Runs a peer to its end: its output and exit status.
    std::string run(std::vector<std::string> argv, int* status) {
        tamzel_test::PeerProcess p;
        tamzel_test::PeerProcess::Options o;
        o.input = false;
        o.seconds = 60;
        o.env.push_back("HOME=" + dir_);
        if (!p.start(std::move(argv), o)) {
            ADD_FAILURE() << "the peer did not start";
            *status = -1;
            return "";
        }
        return p.finish(status);
    }

    // A fresh NSS database in the test's folder.
    std::string new_db(const std::string& name) {
        EXPECT_EQ(::mkdir(path(name).c_str(), 0700), 0);
        const std::string db = "sql:" + path(name);
        int st = 0;
        const std::string out = run({kCertutil, "-N", "-d", db, "--empty-password"}, &st);
        EXPECT_EQ(st, 0) << out;
        return db;
    }

    // What a container made from id_ must read back to.
    void expect_ours(PKCS12* p12, const char* pass, bool with_root, const char* name) {
        EVP_PKEY* k = nullptr;
        X509* x = nullptr;
        VARNEL_PTR_STACK* ca = nullptr;
        ASSERT_EQ(PKCS12_parse(p12, pass, &k, &x, &ca), 1) << ERR_reason_text(ERR_peek_newest_code());
        Key key(k);
        Cert cert(x);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key_der(key.get()), key_der(id_.key.get()));
        ASSERT_NE(cert, nullptr);
        EXPECT_EQ(cert_der(cert.get()), cert_der(id_.cert.get()));
        int len = 0;
        const unsigned char* alias = X509_alias_text(cert.get(), &len);
        if (name != nullptr) {
            ASSERT_NE(alias, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(alias), static_cast<size_t>(len)), name);
        }
        if (with_root) {
            ASSERT_EQ(VARNEL_sk_count(ca), 1);
            EXPECT_EQ(cert_der(static_cast<X509*>(VARNEL_sk_value(ca, 0))), cert_der(id_.root.get()));
        }
        release_certs(ca);
    }

    P12 read_file(const std::string& name) {
        const std::string der = slurp(path(name));
        return p12_from_der(Bytes(der.begin(), der.end()));
    }

    // Ours, written to a file.
    void write_ours(PKCS12* p12, const std::string& name) { spill(path(name), der_of(p12)); }
    P12 make_ours(const char* pass, int nid_key, int nid_cert) {
        CertList ca{id_.root.get()};
        return P12(PKCS12_create_default(pass, "owner", id_.key.get(), id_.cert.get(), ca.sk, nid_key, nid_cert, 0,
                                         0, 0));
    }

    // certtool reads ours: the MAC and every safe, and its copy of our
    // encrypted key opens (with certtool -k) to our key.
    void certtool_reads(const std::string& file, const char* pass, bool key_encrypted) {
        int st = 0;
        const std::string info =
            run({kCerttool, "--p12-info", "--inder", "--infile", path(file), std::string("--password=") + pass}, &st);
        ASSERT_EQ(st, 0) << info;
        EXPECT_NE(info.find("MAC info"), std::string::npos) << info;
        EXPECT_NE(info.find(pem_of_cert(id_.cert.get())), std::string::npos) << info;
        EXPECT_NE(info.find(pem_of_cert(id_.root.get())), std::string::npos) << info;
        if (!key_encrypted)
            return;
        const std::string begin = "-----BEGIN ENCRYPTED PRIVATE KEY-----", end = "-----END ENCRYPTED PRIVATE KEY-----";
        const size_t b = info.find(begin), e = info.find(end);
        ASSERT_NE(b, std::string::npos) << info;
        ASSERT_NE(e, std::string::npos) << info;
        spill(path("their_copy.pem"), info.substr(b, e + end.size() - b) + "\n");
        // certtool's own view: the key it decrypts has the certificate's
        // public key (their pin-sha256 lines match).
        const std::string key_info =
            run({kCerttool, "-k", "--infile", path("their_copy.pem"), std::string("--password=") + pass}, &st);
        ASSERT_EQ(st, 0) << key_info;
        const std::string cert_info = run({kCerttool, "-i", "--infile", path("cert.pem")}, &st);
        ASSERT_EQ(st, 0) << cert_info;
        const std::string pin = pin_of(cert_info);
        ASSERT_FALSE(pin.empty()) << cert_info;
        EXPECT_EQ(pin_of(key_info), pin) << key_info;
    }

    static std::string pin_of(const std::string& info) {
        const size_t at = info.find("pin-sha256:");
        return at == std::string::npos ? "" : info.substr(at, info.find('\n', at) - at);
    }

    std::string dir_;
    Identity id_;
};

struct CerttoolRow {
    const char* what;
    const char* cipher_option;
    const char* password_option;
    const char* pass;  // ours to give: NULL for the NULL password
};

class CerttoolMade : public Pkcs12Peers, public ::testing::WithParamInterface<CerttoolRow> {};

TEST_P(CerttoolMade, ParsesToItsKeyAndCertificates) {
    const CerttoolRow& r = GetParam();
    WithLegacy legacy;  // RC2-40
    int st = 0;
    std::vector<std::string> argv = {kCerttool, "--to-p12", "--load-privkey", path("key.pem"), "--load-certificate",
                                     path("cert.pem"), "--load-ca-certificate", path("root.pem"), "--p12-name=peer",
                                     r.password_option, "--outder", "--outfile", path("theirs.p12")};
    if (r.cipher_option != nullptr)
        argv.push_back(r.cipher_option);
    const std::string out = run(argv, &st);
    ASSERT_EQ(st, 0) << out;
    P12 p12 = read_file("theirs.p12");
    ASSERT_NE(p12, nullptr);
    ASSERT_EQ(PKCS12_has_mac(p12.get()), 1);
    expect_ours(p12.get(), r.pass, true, "peer");
}

INSTANTIATE_TEST_SUITE_P(
    Ciphers, CerttoolMade,
    ::testing::Values(CerttoolRow{"aes_128", "--pkcs-cipher=aes-128", "--password=peer pass", "peer pass"},
                      CerttoolRow{"aes_256", "--pkcs-cipher=aes-256", "--password=peer pass", "peer pass"},
                      CerttoolRow{"des3_pkcs12", "--pkcs-cipher=3des-pkcs12", "--password=peer pass", "peer pass"},
                      CerttoolRow{"rc2_40", "--pkcs-cipher=rc2-40", "--password=peer pass", "peer pass"},
                      CerttoolRow{"empty_password", nullptr, "--empty-password", ""},
                      CerttoolRow{"null_password", nullptr, "--null-password", nullptr}),
    [](const ::testing::TestParamInfo<CerttoolRow>& i) { return std::string(i.param.what); });

struct Pk12utilRow {
    const char* what;
    std::vector<std::string> options;
};

class Pk12utilMade : public Pkcs12Peers, public ::testing::WithParamInterface<Pk12utilRow> {};

// Ours go into NSS (the import is itself the check that NSS reads them),
// and what pk12util exports from there parses here.
TEST_P(Pk12utilMade, ParsesToItsKeyAndCertificates) {
    WithLegacy legacy;  // RC2-40
    P12 ours = make_ours("ours", 0, 0);
    ASSERT_NE(ours, nullptr);
    write_ours(ours.get(), "ours.p12");
    const std::string db = new_db("nssdb");
    int st = 0;
    std::string out = run({kPk12util, "-i", path("ours.p12"), "-d", db, "-W", "ours"}, &st);
    ASSERT_EQ(st, 0) << out;
    std::vector<std::string> argv = {kPk12util, "-o", path("theirs.p12"), "-n", "owner", "-d", db, "-W", "nss pass"};
    argv.insert(argv.end(), GetParam().options.begin(), GetParam().options.end());
    out = run(argv, &st);
    ASSERT_EQ(st, 0) << out;
    P12 p12 = read_file("theirs.p12");
    ASSERT_NE(p12, nullptr);
    expect_ours(p12.get(), "nss pass", false, "owner");
}

INSTANTIATE_TEST_SUITE_P(
    Ciphers, Pk12utilMade,
    ::testing::Values(Pk12utilRow{"defaults", {}},
                      Pk12utilRow{"des3_key_rc2_40_certs_sha1_mac",
                                  {"-c", "PKCS #12 V2 PBE With SHA-1 And 3KEY Triple DES-CBC", "-C",
                                   "PKCS #12 V2 PBE With SHA-1 And 40 Bit RC2 CBC", "-M", "SHA-1"}}),
    [](const ::testing::TestParamInfo<Pk12utilRow>& i) { return std::string(i.param.what); });

struct OursRow {
    const char* what;
    int nid_key, nid_cert;
};

class OursRead : public Pkcs12Peers, public ::testing::WithParamInterface<OursRow> {};

TEST_P(OursRead, ByCerttoolAndPk12util) {
    WithLegacy legacy;
    const OursRow& r = GetParam();
    P12 ours = make_ours("our pass", r.nid_key, r.nid_cert);
    ASSERT_NE(ours, nullptr);
    write_ours(ours.get(), "ours.p12");
    certtool_reads("ours.p12", "our pass", r.nid_key != -1);
    int st = 0;
    std::string out =
        run({kCerttool, "--p12-info", "--inder", "--infile", path("ours.p12"), "--password=not ours"}, &st);
    EXPECT_NE(st, 0) << out;
    const std::string db = new_db("nssdb");
    out = run({kPk12util, "-i", path("ours.p12"), "-d", db, "-W", "our pass"}, &st);
    ASSERT_EQ(st, 0) << out;
    out = run({kCertutil, "-L", "-d", db}, &st);
    ASSERT_EQ(st, 0) << out;
    EXPECT_NE(out.find("owner"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Schemes, OursRead,
                         ::testing::Values(OursRow{"pbes2_defaults", 0, 0},
                                           OursRow{"des3", PKCS12_NID_PBE_SHA1_3DES, PKCS12_NID_PBE_SHA1_3DES},
                                           OursRow{"des3_key_rc2_40_certs", PKCS12_NID_PBE_SHA1_3DES,
                                                   PKCS12_NID_PBE_SHA1_RC2_40}),
                         [](const ::testing::TestParamInfo<OursRow>& i) { return std::string(i.param.what); });

class NewPassword : public Pkcs12Peers, public ::testing::WithParamInterface<OursRow> {};

// After PKCS12_newpass the peers open it under the new password, not the
// old one.
TEST_P(NewPassword, OpensWithThePeersUnderTheNewPassword) {
    WithLegacy legacy;
    const OursRow& r = GetParam();
    P12 ours = make_ours("old pass", r.nid_key, r.nid_cert);
    ASSERT_NE(ours, nullptr);
    ASSERT_EQ(PKCS12_newpass(ours.get(), "old pass", "new pass"), 1);
    write_ours(ours.get(), "ours.p12");
    certtool_reads("ours.p12", "new pass", true);
    int st = 0;
    std::string out =
        run({kCerttool, "--p12-info", "--inder", "--infile", path("ours.p12"), "--password=old pass"}, &st);
    EXPECT_NE(st, 0) << out;
    const std::string db = new_db("nssdb");
    out = run({kPk12util, "-i", path("ours.p12"), "-d", db, "-W", "old pass"}, &st);
    EXPECT_NE(st, 0) << out;
    out = run({kPk12util, "-i", path("ours.p12"), "-d", db, "-W", "new pass"}, &st);
    ASSERT_EQ(st, 0) << out;
}

INSTANTIATE_TEST_SUITE_P(Schemes, NewPassword,
                         ::testing::Values(OursRow{"pbes2_defaults", 0, 0},
                                           OursRow{"des3", PKCS12_NID_PBE_SHA1_3DES, PKCS12_NID_PBE_SHA1_3DES}),
                         [](const ::testing::TestParamInfo<OursRow>& i) { return std::string(i.param.what); });

}  // namespace
