// The test fixture of the CMS rows against NSS's cmsutil and GnuPG's
// gpgsm: a folder of the test for the files the peers read and write, an
// NSS database made there, and a GNUPGHOME made there whose agent the
// fixture stops, on failure too. Keys reach the peers through PKCS#12
// files that GnuTLS's certtool writes from the library's PEM.
#ifndef TAMZEL_TESTS_SUPPORT_CMS_PEERS_H
#define TAMZEL_TESTS_SUPPORT_CMS_PEERS_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/cms_fixtures.h"
#include "support/peer_process.h"

namespace cms_test {

inline constexpr const char* kCmsutil = "/usr/bin/cmsutil";
inline constexpr const char* kCertutil = "/usr/bin/certutil";
inline constexpr const char* kPk12util = "/usr/bin/pk12util";
inline constexpr const char* kCerttool = "/usr/bin/certtool";
inline constexpr const char* kGpgsm = "/usr/bin/gpgsm";
inline constexpr const char* kGpgconf = "/usr/bin/gpgconf";

inline std::string as_text(const Bytes& b) { return std::string(b.begin(), b.end()); }
inline Bytes as_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A certificate's SHA-1 fingerprint in hex, with sep between the bytes.
inline std::string fingerprint(X509* x, const char* sep) {
    unsigned char fp[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    std::string line;
    if (X509_fingerprint(x, EVP_builtin_sha1(), fp, &n) != 1) return line;
    for (unsigned int i = 0; i < n; i++) {
        static const char* hex = "0123456789ABCDEF";
        if (i) line += sep;
        line += hex[fp[i] >> 4];
        line += hex[fp[i] & 15];
    }
    return line;
}

class CmsPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* p : {kCmsutil, kCertutil, kPk12util, kCerttool, kGpgsm, kGpgconf}) {
            const std::string why = tamzel_test::peer_unavailable(p);
            if (!why.empty()) GTEST_SKIP() << why;
        }
        char tmpl[] = "/tmp/tamzel-cms-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        if (!gnupghome_.empty()) {
            int st = 0;
            run({kGpgconf, "--kill", "all"}, &st, {"GNUPGHOME=" + gnupghome_});
        }
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
        ERR_empty_queue();
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    void write_cert(const std::string& name, X509* x) { write_cert_pem(path(name), x); }
    void write_key(const std::string& name, EVP_PKEY* k) { write_key_pem(path(name), k); }

    std::string run(std::vector<std::string> argv, int* status, std::vector<std::string> env = {}) {
        return tamzel_test::run_peer(std::move(argv), status, std::move(env));
    }

    // The key and certificate as the PKCS#12 file <nick>.p12 under the
    // pass phrase "peer", named nick (extra: certtool options, such as its
    // PKCS#12 cipher).
    void write_p12(const std::string& nick, EVP_PKEY* key, X509* cert, std::vector<std::string> extra = {}) {
        write_key(nick + ".key.pem", key);
        write_cert(nick + ".cert.pem", cert);
        std::vector<std::string> argv = {kCerttool, "--to-p12", "--load-privkey", path(nick + ".key.pem"),
                                         "--load-certificate", path(nick + ".cert.pem"), "--p12-name=" + nick,
                                         "--password=peer"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.insert(argv.end(), {"--outder", "--outfile", path(nick + ".p12")});
        int st = 0;
        const std::string out = run(argv, &st);
        ASSERT_EQ(st, 0) << out;
    }

    // A new NSS database trusting root, in the folder named (it becomes
    // the one the other NSS steps use).
    void make_nss_db(X509* root, const std::string& folder = "nssdb") {
        write_cert("nss_root.pem", root);
        ASSERT_EQ(::mkdir(path(folder).c_str(), 0700), 0);
        db_ = "sql:" + path(folder);
        int st = 0;
        std::string out = run({kCertutil, "-N", "-d", db_, "--empty-password"}, &st);
        ASSERT_EQ(st, 0) << out;
        out = run({kCertutil, "-A", "-d", db_, "-n", "root", "-t", "C,C,C", "-i", path("nss_root.pem")}, &st);
        ASSERT_EQ(st, 0) << out;
    }
    // The key with its certificate into the database, under the nickname.
    void nss_import_key(EVP_PKEY* key, X509* cert, const std::string& nick) {
        ASSERT_NO_FATAL_FAILURE(write_p12(nick, key, cert));
        int st = 0;
        const std::string out = run({kPk12util, "-i", path(nick + ".p12"), "-d", db_, "-W", "peer"}, &st);
        ASSERT_EQ(st, 0) << out;
    }
    // A certificate alone into the database, under the nickname.
    void nss_import_cert(X509* cert, const std::string& nick) {
        write_cert(nick + ".pem", cert);
        int st = 0;
        const std::string out =
            run({kCertutil, "-A", "-d", db_, "-n", nick, "-t", ",,", "-i", path(nick + ".pem")}, &st);
        ASSERT_EQ(st, 0) << out;
    }

    // A new GnuPG home trusting root, with no network and no CRLs.
    void make_gnupg_home(X509* root) {
        gnupghome_ = path("gnupg");
        ASSERT_EQ(::mkdir(gnupghome_.c_str(), 0700), 0);
        tamzel_test::spill(gnupghome_ + "/gpgsm.conf", "disable-crl-checks\ndisable-dirmngr\n");
        tamzel_test::spill(gnupghome_ + "/gpg-agent.conf", "no-allow-external-cache\n");
        tamzel_test::spill(gnupghome_ + "/trustlist.txt", fingerprint(root, ":") + " S relax\n");
        write_cert("gpgsm_root.pem", root);
        int st = 0;
        const std::string out = gpgsm({"--import", path("gpgsm_root.pem")}, &st);
        ASSERT_EQ(st, 0) << out;
    }
    // The key with its certificate into the GnuPG home; gpgsm reads
    // PKCS#12 files under the older PKCS#12 cipher only. gpgsm 2.2 now and
    // then fails to decrypt a container certtool wrote under the right pass
    // phrase (it depends on the container's random salt): such a container
    // is written afresh, three times at most, since the import is only the
    // set-up of the rows that follow.
    void gpgsm_import_key(EVP_PKEY* key, X509* cert, const std::string& name) {
        int st = 0;
        std::string out;
        for (int attempt = 0; attempt < 3; attempt++) {
            ASSERT_NO_FATAL_FAILURE(write_p12(name, key, cert, {"--pkcs-cipher", "3des-pkcs12"}));
            out = gpgsm_with_passphrase({"--import", path(name + ".p12")}, &st);
            if (st == 0 || out.find("error parsing or decrypting the PKCS#12 file") == std::string::npos) break;
        }
        ASSERT_EQ(st, 0) << out;
    }

    // gpgsm with the passphrase "peer" on its standard input, for the
    // commands that use or import a secret key.
    std::string gpgsm_with_passphrase(std::vector<std::string> args, int* st) {
        std::vector<std::string> argv = {kGpgsm, "--batch", "--homedir", gnupghome_, "--pinentry-mode", "loopback",
                                         "--passphrase-fd", "0"};
        argv.insert(argv.end(), args.begin(), args.end());
        tamzel_test::PeerProcess p;
        tamzel_test::PeerProcess::Options o;
        o.env = {"GNUPGHOME=" + gnupghome_};
        if (!p.start(std::move(argv), o)) {
            ADD_FAILURE() << "gpgsm did not start";
            *st = -1;
            return "";
        }
        p.send("peer\n");
        return p.finish(st);
    }

    std::string gpgsm(std::vector<std::string> args, int* st) {
        std::vector<std::string> argv = {kGpgsm, "--batch", "--homedir", gnupghome_};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(std::move(argv), st, {"GNUPGHOME=" + gnupghome_});
    }

    std::string dir_;
    std::string db_;
    std::string gnupghome_;
};

}  // namespace cms_test

#endif
