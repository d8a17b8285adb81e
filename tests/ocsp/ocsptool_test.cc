// GnuTLS's ocsptool, an independent peer, against our messages: its
// requests decode here and ours match them byte for byte, our signed
// responses verify there, and it asks a responder of ours over HTTP on
// 127.0.0.1. Skipped without the program or under the emulator.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "ocsp/ocsp_der.h"
#include "ocsp/ocsp_pki.h"
#include "ocsp/ocsp_server.h"
#include "support/peer_process.h"

namespace {

using namespace ocsp_der;
using ocsp_pki::Made;

constexpr const char* kTool = "/usr/bin/ocsptool";

// A folder of its own under /tmp for the files the tool reads and writes,
// removed with everything in it at the end.
class TempDir {
public:
    TempDir() {
        // mkdtemp writes the final name over the X's, so this has to be a writable array. On
        // failure path_ stays empty, which is what ok() reports.
        char name[] = "/tmp/tamzel-ocsp-XXXXXX";
        if (::mkdtemp(name) != nullptr) path_ = name;
    }
    ~TempDir() {
        // The files go first because rmdir removes only an empty folder. A listed file that was
        // never created just makes unlink fail, which is ignored.
        for (const std::string& f : files_) ::unlink(f.c_str());
        if (!path_.empty()) ::rmdir(path_.c_str());
    }
    // A copy's destructor would delete the folder while the original still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    bool ok() const { return !path_.empty(); }
    // The path of a file in the folder (written when contents are given).
    std::string file(const std::string& name, const std::string* contents = nullptr) {
        const std::string p = path_ + "/" + name;
        // Listed even when nothing is written here, so that a file the tool creates under this
        // name is removed too.
        files_.push_back(p);
        // The stream is a temporary, closed at the end of the statement, so the contents are on
        // file before the tool is started.
        if (contents != nullptr) std::ofstream(p, std::ios::binary) << *contents;
        return p;
    }
    std::string write(const std::string& name, const std::string& contents) { return file(name, &contents); }

private:
    std::string path_;
    std::vector<std::string> files_;
};

std::string read_file(const std::string& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

struct ToolRun {
    // Keeps -1 when the tool could not be started, so a check for exit status 0 fails and prints
    // the reason from output.
    int status = -1;
    std::string output;
};

ToolRun ocsptool(const std::vector<std::string>& args) {
    tamzel_test::PeerProcess peer;
    // The first entry is the program itself, as argv[0]; the options follow it.
    std::vector<std::string> argv = {kTool};
    argv.insert(argv.end(), args.begin(), args.end());
    tamzel_test::PeerProcess::Options o;
    o.input = false;
    o.seconds = 20;
    ToolRun r;
    if (!peer.start(argv, o)) {
        r.output = "could not start ocsptool";
        return r;
    }
    r.output = peer.finish(&r.status);
    return r;
}

class Ocsptool : public ocsp_pki::WithPki {
protected:
    // A skip returns from here at once, before any file is written. The suite's PKI has been made
    // by then, since SetUpTestSuite runs ahead of the first SetUp.
    void SetUp() override {
#ifdef TAMZEL_NO_PEERS
        GTEST_SKIP() << "no peer programs under the emulator";
#endif
        if (::access(kTool, X_OK) != 0) GTEST_SKIP() << "ocsptool is not installed";
        if (std::getenv("TAMZEL_NO_PEERS") != nullptr) GTEST_SKIP() << "no peer programs in this lane";
        ocsp_pki::WithPki::SetUp();
        ASSERT_TRUE(dir.ok());
        // The tool takes certificates from files, so the shared PKI is written out as PEM again
        // for each test, in that test's own folder.
        leaf = dir.write("leaf.pem", ocsp_pki::pem_of({pki->leaf.x()}));
        ca = dir.write("ca.pem", ocsp_pki::pem_of({pki->ca.x()}));
        root = dir.write("root.pem", ocsp_pki::pem_of({pki->root.x()}));
    }
    // Our request for the leaf, with the nonce given (none when empty).
    static Der our_request(const Der& nonce) {
        Request req(OCSP_REQUEST_create());
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
        EXPECT_NE(OCSP_request_add_certid(req.get(), OCSP_certid_for_cert(nullptr, pki->leaf.x(), pki->ca.x())),
                  nullptr);
        // An empty nonce adds no extension at all, which the byte comparison with the tool's
        // request depends on.
        if (!nonce.empty()) {
            EXPECT_EQ(OCSP_request_add_nonce(req.get(), reinterpret_cast<const unsigned char*>(nonce.data()),
                                             static_cast<int>(nonce.size())),
                      1);
        }
        return encode(OCSP_REQUEST_encode, req.get());
    }

    TempDir dir;
    std::string leaf, ca, root;
};

TEST_F(Ocsptool, ItsRequestsDecodeAndOursMatchThem) {
    // Without a nonce the two requests are the same bytes.
    const std::string plain = dir.file("plain.der");
    ToolRun r = ocsptool({"--generate-request", "--load-issuer=" + ca, "--load-cert=" + leaf, "--outfile=" + plain});
    ASSERT_EQ(r.status, 0) << r.output;
    const Der theirs = read_file(plain);
    Request decoded(decode_all(OCSP_REQUEST_decode, theirs));
    ASSERT_NE(decoded, nullptr);
    ASSERT_EQ(OCSP_request_entry_count(decoded.get()), 1);
    // The ids compare equal only if both sides hashed the issuer with the same digest, so this
    // checks the library's default against the tool's.
    CertId want(OCSP_certid_for_cert(nullptr, pki->leaf.x(), pki->ca.x()));
    EXPECT_EQ(OCSP_certid_compare(OCSP_onereq_certid_of(OCSP_request_entry_at(decoded.get(), 0)), want.get()), 0);
    // An extension on their side, such as a nonce, would make the byte comparison below fail.
    EXPECT_EQ(OCSP_REQUEST_ext_count(decoded.get()), 0);
    EXPECT_EQ(our_request(""), theirs);
}

TEST_F(Ocsptool, OurSignedResponsesVerifyThere) {
    const ocsp_pki::Pki& p = *pki;
    const struct {
        const char* what;
        const Made* signer;
        std::vector<X509*> extra;
        unsigned long flags;
        // A CA that signs itself is named as the signer. The delegate is not named to the tool: it
        // is given the CA as trust and has to accept the delegate through it.
        std::string check;  // the option that names who may sign
    } cases[] = {
        {"the issuer signs, by name", &p.ca, {}, 0, "--load-signer=" + ca},
        {"the issuer signs, by key hash", &p.ca, {}, OCSP_FLAG_RESPID_KEY, "--load-signer=" + ca},
        {"a delegated responder signs", &p.delegate, {}, 0, "--load-trust=" + ca},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // With max_requests 0 the thread answers nobody; answer() is called directly, without
        // HTTP.
        ocsp_server::Responder responder(c.signer->x(), c.signer->k(), c.extra,
                                         {{p.leaf.x(), p.ca.x(), V_OCSP_CERTSTATUS_GOOD}}, 0, c.flags);
        // A readable nonce, so that its place in the encoded response can be found below.
        const Der response = responder.answer(our_request("n0nce"));
        Response decoded(decode_all(OCSP_RESPONSE_decode, response));
        ASSERT_NE(decoded, nullptr);
        ASSERT_EQ(OCSP_response_status_of(decoded.get()), OCSP_RESPONSE_STATUS_SUCCESSFUL);
        // c refers into the array, so the subtraction gives its index, and the files are
        // resp0.der, resp1.der and resp2.der.
        const std::string file = dir.write(std::string("resp") + std::to_string(&c - cases) + ".der", response);
        ToolRun r = ocsptool({"--verify-response", "--load-response=" + file, c.check});
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("Verifying OCSP Response: Success."), std::string::npos) << r.output;

        // One byte of the signed data changed: it no longer verifies.
        Der bad = response;
        // The nonce lies in the signed part. Changing n to N keeps every length, so the response
        // still parses and it is the signature that no longer fits.
        const size_t at = bad.find("n0nce");
        ASSERT_NE(at, Der::npos);
        bad[at] = 'N';
        const std::string bad_file = dir.write(std::string("bad") + std::to_string(&c - cases) + ".der", bad);
        r = ocsptool({"--verify-response", "--load-response=" + bad_file, c.check});
        EXPECT_NE(r.status, 0) << r.output;
        EXPECT_EQ(r.output.find("Verifying OCSP Response: Success."), std::string::npos) << r.output;
    }
}

TEST_F(Ocsptool, ItAsksOurResponderOverHttp) {
    const ocsp_pki::Pki& p = *pki;
    const struct {
        int status;
        bool nonce;
        const char* shown;
    } cases[] = {
        {V_OCSP_CERTSTATUS_GOOD, false, "Certificate Status: good"},
        {V_OCSP_CERTSTATUS_GOOD, true, "Certificate Status: good"},
        {V_OCSP_CERTSTATUS_REVOKED, true, "Certificate Status: revoked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.status << " " << c.nonce);
        ocsp_server::Responder responder(p.ca.x(), p.ca.k(), {}, {{p.leaf.x(), p.ca.x(), c.status}}, 1);
        ASSERT_GT(responder.port(), 0);
        std::vector<std::string> args = {"--ask=" + responder.url(), "--load-cert=" + leaf, "--load-issuer=" + ca,
                                         "--load-signer=" + ca};
        if (c.nonce) args.push_back("--nonce");
        // Returns when the tool has ended; the responder's thread serves it meanwhile.
        const ToolRun r = ocsptool(args);
        // If the tool never connected, the responder's wait for a connection gives up, the list is
        // empty, and the tool's output is shown with the failure.
        const auto& seen = responder.join();
        ASSERT_EQ(seen.size(), 1u) << r.output;
        // The path is the "/" that url() ends in. The minor version is left open, so 1.0 and 1.1
        // both pass.
        EXPECT_EQ(seen[0].rfind("POST / HTTP/1.", 0), 0u) << seen[0];
        EXPECT_NE(seen[0].find("application/ocsp-request"), std::string::npos) << seen[0];
        // Its request as we read it: the leaf's id, and its nonce when asked.
        const size_t body = seen[0].find("\r\n\r\n");
        ASSERT_NE(body, std::string::npos);
        // The 4 skips the blank line's CR LF CR LF, leaving just the DER body.
        Request req(decode_all(OCSP_REQUEST_decode, seen[0].substr(body + 4)));
        ASSERT_NE(req, nullptr);
        CertId want(OCSP_certid_for_cert(nullptr, p.leaf.x(), p.ca.x()));
        EXPECT_EQ(OCSP_certid_compare(OCSP_onereq_certid_of(OCSP_request_entry_at(req.get(), 0)), want.get()), 0);
        // The search gives an index, or a negative number when there is no nonce, so the
        // comparison also fails for a nonce nobody asked for.
        EXPECT_EQ(OCSP_REQUEST_ext_find_nid(req.get(), NID_id_pkix_OCSP_Nonce, -1) >= 0, c.nonce);
        EXPECT_NE(r.output.find("Verifying OCSP Response: Success."), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(c.shown), std::string::npos) << r.output;
        // For a revoked certificate the exit status is not checked; the two lines found in the
        // output decide.
        if (c.status == V_OCSP_CERTSTATUS_GOOD) {
            EXPECT_EQ(r.status, 0) << r.output;
        }
    }
}

}  // namespace
