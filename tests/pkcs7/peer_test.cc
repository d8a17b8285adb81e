// Against independent peers: messages GnuTLS's certtool signs (content
// inside and detached, with and without a signing time) verify here, and
// ours verify with `certtool --p7-verify`; messages enveloped here for an
// RSA recipient open with NSS's `cmsutil -D`, and what `cmsutil -E` makes
// opens here. Keys are the library's own; the peers run on files in a
// folder of the test, NSS on a database made there.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/peer_process.h"
#include "support/pkcs7_fixtures.h"
#include "varnel/pem.h"

namespace {

using namespace pkcs7_test;

// Exchanges PKCS#7 messages with outside command-line tools, in both directions, through files in
// a temporary folder. SetUp makes the folder, a P-256 signer under its own root and the PEM files
// the tools read; the envelope tests then call make_recipient for an RSA recipient and an NSS
// database. A message from a tool is read back and verified or decrypted with the library, while
// one made here is written out and judged by the tool's exit status and output. If one of the
// tools is unavailable, the tests are skipped.
constexpr const char* kCerttool = "/usr/bin/certtool";
constexpr const char* kCmsutil = "/usr/bin/cmsutil";
constexpr const char* kCertutil = "/usr/bin/certutil";
constexpr const char* kPk12util = "/usr/bin/pk12util";

const std::string kContent = "Content both sides sign and check.\n";

// Finds a key file beside the vectors folder. With the variable unset or empty, "rsa_leaf_key.pem"
// becomes "tests/vectors/../fixtures/tls/rsa_leaf_key.pem", which depends on the working
// directory.
std::string fixture(const std::string& name) {
    const char* env = std::getenv("TAMZEL_TEST_VECTORS");
    return std::string(env != nullptr && *env ? env : "tests/vectors") + "/../fixtures/tls/" + name;
}

using tamzel_test::slurp;
using tamzel_test::spill;

class Peers : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* p : {kCerttool, kCmsutil, kCertutil, kPk12util}) {
            const std::string why = tamzel_test::peer_unavailable(p);
            if (!why.empty())
                GTEST_SKIP() << why;
        }
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal. Each test gets its own folder.
        char tmpl[] = "/tmp/tamzel-pkcs7-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        signer_ = make_chain(p256_key(), "Peer signer", 51);
        ASSERT_NE(signer_.cert, nullptr);
        // Only the root is in the store, so a signer is accepted through its chain and not because
        // it is itself listed.
        store_ = store_of({signer_.root.get()});
        write_cert("root.pem", signer_.root.get());
        write_cert("signer.pem", signer_.cert.get());
        write_key("signer_key.pem", signer_.key.get());
        spill(path("content.txt"), kContent);
    }
    void TearDown() override {
        // dir_ is still empty if SetUp skipped or failed before making the folder, and TearDown
        // runs even then.
        if (!dir_.empty())
            std::filesystem::remove_all(dir_);
        ERR_empty_queue();
    }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    void write_cert(const std::string& name, X509* x) { write_cert_pem(path(name), x); }
    void write_key(const std::string& name, EVP_PKEY* k) { write_key_pem(path(name), k); }

    std::string run(std::vector<std::string> argv, int* status) {
        return tamzel_test::run_peer(std::move(argv), status);
    }

    // An RSA recipient made of the library's RSA-2048 test key, certified
    // under the test's root, in a new NSS database with its private key.
    void make_recipient() {
        const std::string pem = slurp(fixture("rsa_leaf_key.pem"));
        Bio in = mem_bio(pem);
        rsa_ = Key(PEM_read_bio_private_key(in.get(), nullptr, nullptr, nullptr));
        ASSERT_NE(rsa_, nullptr);
        rsa_cert_ = make_cert(rsa_.get(), "Peer recipient", 52, Role::signer, signer_.root.get(), signer_.root_key.get());
        ASSERT_NE(rsa_cert_, nullptr);
        write_cert("rcpt.pem", rsa_cert_.get());
        write_key("rcpt_key.pem", rsa_.get());
        int st = 0;
        // The key reaches NSS by way of a PKCS#12 file: certutil adds bare certificates, while
        // pk12util imports a certificate together with its private key. The name given here is the
        // nickname used later to address the recipient.
        std::string out = run({kCerttool, "--to-p12", "--load-privkey", path("rcpt_key.pem"), "--load-certificate",
                               path("rcpt.pem"), "--p12-name=rcpt", "--password=peer", "--outder", "--outfile",
                               path("rcpt.p12")},
                              &st);
        ASSERT_EQ(st, 0) << out;
        // The directory has to exist before certutil -N creates the database in it, and the
        // database before anything is imported.
        ASSERT_EQ(::mkdir(path("nssdb").c_str(), 0700), 0);
        db_ = "sql:" + path("nssdb");
        out = run({kCertutil, "-N", "-d", db_, "--empty-password"}, &st);
        ASSERT_EQ(st, 0) << out;
        // The recipient's certificate was issued by this root, which is entered as a trusted CA
        // for all three of NSS's uses.
        out = run({kCertutil, "-A", "-d", db_, "-n", "root", "-t", "C,C,C", "-i", path("root.pem")}, &st);
        ASSERT_EQ(st, 0) << out;
        // The password after -W is that of the PKCS#12 file and must match the --password value
        // above; the database itself has an empty one.
        out = run({kPk12util, "-i", path("rcpt.p12"), "-d", db_, "-W", "peer"}, &st);
        ASSERT_EQ(st, 0) << out;
    }

    // Our verification of a PEM message, with detached content or none.
    int verify_here(const std::string& pem, const std::string* detached, std::string* content) {
        Bio in = mem_bio(pem);
        P7 p7(PEM_read_bio_pkcs7_msg(in.get(), nullptr, nullptr, nullptr));
        // An unreadable message gets its own value, so a test that expects 0 for a bad signature
        // cannot pass on a parse failure.
        if (p7 == nullptr)
            return -100;
        Bio dc = detached != nullptr ? mem_bio(*detached) : Bio();
        Bio sink = new_sink();
        // No extra certificates are passed, so the signer's certificate has to come from the
        // message itself. For a message with its content inside, dc is empty and a null source is
        // passed.
        const int r = PKCS7_verify(p7.get(), nullptr, store_.get(), dc.get(), sink.get(), PKCS7_FLAG_BINARY);
        *content = contents(sink.get());
        return r;
    }

    std::string dir_;
    Chain signer_;
    Store store_;
    Key rsa_;
    Cert rsa_cert_;
    std::string db_;
};

TEST_F(Peers, CerttoolSignaturesVerifyHere) {
    struct Case {
        const char* what;
        const char* mode;
        bool time;
    } cases[] = {
        {"content inside", "--p7-sign", false},
        {"content inside, signing time", "--p7-sign", true},
        {"detached", "--p7-detached-sign", false},
        {"detached, signing time", "--p7-detached-sign", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> argv = {kCerttool, c.mode, "--load-privkey", path("signer_key.pem"),
                                         "--load-certificate", path("signer.pem"), "--infile", path("content.txt"),
                                         "--outfile", path("theirs.pem")};
        if (c.time)
            argv.push_back("--p7-time");
        int st = 0;
        const std::string out = run(argv, &st);
        ASSERT_EQ(st, 0) << out;
        const std::string pem = slurp(path("theirs.pem"));
        // The comparison goes through std::string because two char pointers would be compared by
        // address.
        const bool detached = std::string(c.mode) == "--p7-detached-sign";
        std::string content;
        EXPECT_EQ(verify_here(pem, detached ? &kContent : nullptr, &content), 1)
            << ERR_reason_text(ERR_peek_newest_code());
        EXPECT_EQ(content, kContent);
        ERR_empty_queue();
        if (detached) {
            // Same length as kContent with one byte changed, the final full stop. The message
            // still parses, so the result is 0 with a signature failure.
            const std::string changed = "Content both sides sign and check!\n";
            EXPECT_EQ(verify_here(pem, &changed, &content), 0);
            EXPECT_EQ(newest_reason(), PKCS7_R_SIGNATURE_FAILURE);
            ERR_empty_queue();
        }
    }
}

TEST_F(Peers, OurSignaturesVerifyWithCerttool) {
    struct Case {
        const char* what;
        int flags;
    } cases[] = {
        {"content inside", PKCS7_FLAG_BINARY},
        {"no attributes", PKCS7_FLAG_BINARY | PKCS7_FLAG_NOATTR},
        {"detached", PKCS7_FLAG_BINARY | PKCS7_FLAG_DETACHED},
        {"content inside, streamed", PKCS7_FLAG_BINARY | PKCS7_FLAG_STREAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bio in = mem_bio(kContent);
        P7 p7(PKCS7_sign_plain(signer_.cert.get(), signer_.key.get(), nullptr, in.get(), c.flags));
        ASSERT_NE(p7, nullptr);
        // Signing may have read the first source to its end, so the writer gets a fresh one over
        // the same bytes.
        Bio content = mem_bio(kContent);
        Bio out = new_sink();
        ASSERT_EQ(PKCS7_write_pem_stream(out.get(), p7.get(), content.get(), c.flags), 1);
        spill(path("ours.pem"), contents(out.get()));
        std::vector<std::string> argv = {kCerttool, "--p7-verify", "--load-ca-certificate", path("root.pem"),
                                         "--infile", path("ours.pem")};
        if (c.flags & PKCS7_FLAG_DETACHED) {
            argv.push_back("--load-data");
            argv.push_back(path("content.txt"));
        }
        int st = 0;
        std::string said = run(argv, &st);
        EXPECT_EQ(st, 0) << said;
        EXPECT_NE(said.find("Signature status: ok"), std::string::npos) << said;
        // A changed byte of the signed content fails there too.
        if (c.flags & PKCS7_FLAG_DETACHED) {
            spill(path("changed.txt"), "Content both sides sign and check!\n");
            // The content path was pushed last, which is why back() is the argument to swap. An
            // option added after it would be overwritten instead.
            argv.back() = path("changed.txt");
            said = run(argv, &st);
            EXPECT_NE(st, 0) << said;
        }
    }
}

TEST_F(Peers, CmsutilOpensOurEnvelopes) {
    make_recipient();
    // A failed ASSERT inside make_recipient only leaves that helper, so the test has to stop
    // itself here.
    if (HasFatalFailure())
        return;
    for (const char* cipher : {"AES-256-CBC", "AES-128-CBC", "DES-EDE3-CBC"}) {
        SCOPED_TRACE(cipher);
        CertList to{rsa_cert_.get()};
        Bio in = mem_bio(kContent);
        P7 p7(PKCS7_encrypt_plain(to, in.get(), EVP_find_cipher_by_name(cipher), PKCS7_FLAG_BINARY));
        ASSERT_NE(p7, nullptr);
        const Bytes der = der_of(p7.get());
        spill(path("ours.der"), text(der));
        int st = 0;
        // No recipient is named: cmsutil has to match the message's recipient info to the key in
        // the database. Each round writes the same text to opened.txt, so the exit status matters
        // as well as the comparison.
        const std::string out = run({kCmsutil, "-D", "-d", db_, "-i", path("ours.der"), "-o", path("opened.txt")}, &st);
        EXPECT_EQ(st, 0) << out;
        EXPECT_EQ(slurp(path("opened.txt")), kContent);
    }
}

TEST_F(Peers, CmsutilEnvelopesOpenHere) {
    make_recipient();
    if (HasFatalFailure())
        return;
    int st = 0;
    const std::string out =
        run({kCmsutil, "-E", "-d", db_, "-r", "rcpt", "-i", path("content.txt"), "-o", path("theirs.der")}, &st);
    ASSERT_EQ(st, 0) << out;
    // The lambda keeps the file in one string, so both iterators belong to the same object.
    const Bytes der = [&] {
        const std::string s = slurp(path("theirs.der"));
        return Bytes(s.begin(), s.end());
    }();
    P7 p7 = p7_from_der(der);
    ASSERT_NE(p7, nullptr) << ERR_reason_text(ERR_peek_newest_code());
    Bio sink = new_sink();
    EXPECT_EQ(PKCS7_decrypt(p7.get(), rsa_.get(), rsa_cert_.get(), sink.get(), 0), 1)
        << ERR_reason_text(ERR_peek_newest_code());
    EXPECT_EQ(contents(sink.get()), kContent);
    Bio again = new_sink();
    // Without a certificate there is no issuer and serial to look for, so the key alone has to
    // open the message. It is also the second decryption of the same object, so the first must not
    // use it up.
    EXPECT_EQ(PKCS7_decrypt(p7.get(), rsa_.get(), nullptr, again.get(), 0), 1);
    EXPECT_EQ(contents(again.get()), kContent);
}

}  // namespace
