// BouncyCastle's CMP classes (tests/cmp/bc/CmpPeer.java under a headless
// JRE) over HTTP on 127.0.0.1, each way: our client against its responder
// ("serve") and its client ("client") against our server; ir with its
// certConf, rr and genm, once with the shared secret and once signed. Each
// side answers a bounded number of requests; the peer is stopped, with all
// it started, when the test ends.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstdlib>
#include <string>

#include "amiga/socket.h"
#include "amiga/standin.h"
#include "runtime/attached.h"
#include "support/cmp_http_server.h"
#include "support/cmp_transactions.h"
#include "support/loopback_listen.h"
#include "support/peer_process.h"
#include "support/vectors.h"
#include "varnel/err.h"
#include "varnel/objects.h"

namespace {

using namespace cmp_test;

constexpr const char* kJava = "/usr/bin/java";
constexpr const char* kJavac = "/usr/bin/javac";
// Joined with colons as a Java class path. Compiling needs just these jars; running puts classes_
// in front so that CmpPeer is found.
const std::string kJars = "/usr/share/java/bcprov.jar:/usr/share/java/bcpkix.jar:/usr/share/java/bcutil.jar";

// Tells whether something listens on the loopback port by opening a connection and closing it
// without sending anything.
bool connectable(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    // The test of fd comes first, so a failed socket call gives false without a connect.
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// Compiles the Java peer into a temporary directory of its own before a test and removes it
// afterwards. Tests run the classes from classes_ and make their own HTTP calls through net_.
class BcPeer : public testing::Test {
protected:
    void SetUp() override {
        // A machine without the Java tools skips these tests instead of failing them; an empty
        // answer from peer_missing means the program can be used.
        for (const char* p : {kJava, kJavac}) {
            const std::string why = tamzel_test::peer_missing(p);
            if (!why.empty())
                GTEST_SKIP() << why;
        }
        if (::access("/usr/share/java/bcpkix.jar", R_OK) != 0)
            GTEST_SKIP() << "BouncyCastle is not installed";
        // A writable array, because mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/tamzel-cmpbc-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        // Set only once the directory exists, so an empty classes_ tells TearDown that there is
        // nothing to remove.
        classes_ = tmpl;
        int status = -1;
        const std::string out =
            tamzel_test::run_peer({kJavac, "-d", classes_, "-cp", kJars, tamzel_test::vectors_dir() + "/../cmp/bc/CmpPeer.java"},
                                  &status, {}, 120);
        // A compile error stops the set-up here, with the compiler's messages in the failure text.
        ASSERT_EQ(status, 0) << out;
        net_.open();
    }
    // GoogleTest calls this after a skipped or failed SetUp too, so net_.close may run without
    // net_.open having been reached.
    void TearDown() override {
        net_.close();
        if (!classes_.empty())
            std::system(("rm -rf " + classes_).c_str());
    }
    std::string classes_;
    SocketTask net_;
};

TEST_F(BcPeer, OurClientAgainstBouncyCastlesResponder) {
    for (const bool signed_ : {false, true}) {
        SCOPED_TRACE(signed_ ? "signature" : "shared secret");
        int port = 0;
        // Listening is just a way to obtain a port number. The socket is closed at once because
        // the Java responder has to bind that port itself.
        const int probe = tamzel_test::listen_loopback(&port);
        ASSERT_GE(probe, 0);
        ::close(probe);
        tamzel_test::PeerProcess peer;
        tamzel_test::PeerProcess::Options o;
        o.input = false;
        o.seconds = 40;
        // The final argument bounds the requests to answer: ir, certConf, rr and genm make 4. An
        // added exchange needs a larger number here.
        ASSERT_TRUE(peer.start({kJava, "-cp", classes_ + ":" + kJars, "CmpPeer", "serve",
                                tamzel_test::vectors_dir() + "/../fixtures/cmp", std::to_string(port), "4"},
                               o));
        bool up = false;
        // Up to 300 tries with 50 ms between them, so about 15 seconds for the virtual machine to
        // start; the first connection ends the wait.
        for (int i = 0; i < 300 && !up; i++) {
            up = connectable(port);
            if (!up)
                ::usleep(50000);
        }
        ASSERT_TRUE(up) << "the responder did not start listening";

        Ctx ctx(VARL_CMP_CTX_new(nullptr, nullptr));
        VARL_CMP_CTX* c = ctx.get();
        Cert client = fixture_cert("client");
        Key client_key = fixture_key("client");
        Cert ca = fixture_cert("ca");
        // The client signs with its own certificate and key and checks the responder against the
        // CA. The other round uses the shared secret for both directions.
        if (signed_) {
            ASSERT_EQ(VARL_CMP_CTX_set1_cert(c, client.get()), 1);
            ASSERT_EQ(VARL_CMP_CTX_set1_pkey(c, client_key.get()), 1);
            X509_STORE* store = X509_STORE_new();
            X509_STORE_add_cert(store, ca.get());
            // The store is handed over to the context and therefore not released here.
            ASSERT_EQ(VARL_CMP_CTX_set0_trustedStore(c, store), 1);
        } else {
            use_secret(c);
        }
        Key newkey = fixture_key("newkey");
        // set0_newPkey takes over a reference, while newkey still drops its own at the end of the
        // round. Without the extra one the key would be released twice.
        EVP_PKEY_add_ref(newkey.get());
        ASSERT_EQ(VARL_CMP_CTX_set0_newPkey(c, 1, newkey.get()), 1);
        Cert newcert = fixture_cert("newcert");
        // The responder is expected to return the newcert fixture, so the request asks for that
        // certificate's subject.
        ASSERT_EQ(VARL_CMP_CTX_set1_subjectName(c, X509_get0_subject(newcert.get())), 1);
        ASSERT_EQ(VARL_CMP_CTX_set1_server(c, "127.0.0.1"), 1);
        ASSERT_EQ(VARL_CMP_CTX_set_serverPort(c, port), 1);
        ASSERT_EQ(VARL_CMP_CTX_set1_serverPath(c, "/"), 1);
        ASSERT_EQ(VARL_CMP_CTX_set_option(c, VARL_CMP_CTX_OPTION_MESSAGE_TIMEOUT, 15), 1);
        // An ASSERT inside the lambda returns from the lambda alone, so the peer's exit status and
        // output are still checked below.
        tamzel_test::run_attached(net_.tags, [&] {
            // Covers two of the four requests: the ir and the certConf that follows it.
            X509* got = VARL_CMP_exec_certreq(c, VARL_CMP_PKIBODY_IR, nullptr);
            ASSERT_NE(got, nullptr) << ERR_reason_text(ERR_peek_oldest_code());
            EXPECT_EQ(X509_compare(got, newcert.get()), 0);
            // The certificate to revoke is taken from oldCert, so this has to come before the rr.
            ASSERT_EQ(VARL_CMP_CTX_set1_oldCert(c, newcert.get()), 1);
            EXPECT_EQ(VARL_CMP_exec_RR_ses(c), 1) << ERR_reason_text(ERR_peek_oldest_code());
            // The entry has no value, as it asks a question; the context takes it over.
            ASSERT_EQ(VARL_CMP_CTX_push0_genm_ITAV(c, VARL_CMP_ITAV_build(OBJ_nid2obj(NID_id_it_caProtEncCert), nullptr)),
                      1);
            VARNEL_PTR_STACK* genp = VARL_CMP_exec_GENM_ses(c);
            EXPECT_NE(genp, nullptr) << ERR_reason_text(ERR_peek_oldest_code());
            EXPECT_EQ(VARNEL_sk_count(genp), 1);
            // The returned list and its entries belong to the caller, hence the callback that
            // releases each entry.
            VARNEL_sk_release_all(genp, [](void* v) { VARL_CMP_ITAV_release(static_cast<VARL_CMP_ITAV*>(v)); });
            ERR_empty_queue();
        });
        int status = -1;
        const std::string out = peer.finish(&status);
        EXPECT_EQ(status, 0) << out;
        // The exit status alone is not enough: the output must not report a refusal either.
        EXPECT_EQ(out.find("refused"), std::string::npos) << out;
    }
}

TEST_F(BcPeer, BouncyCastlesClientAgainstOurServer) {
    for (const bool signed_ : {false, true}) {
        SCOPED_TRACE(signed_ ? "signature" : "shared secret");
        // A new Scenario per round keeps the counts below at one round's worth. It is declared
        // before srv, so it outlives the server context that holds its address.
        Scenario sc;
        Srv srv(VARL_CMP_SRV_CTX_create(nullptr, nullptr));
        ASSERT_EQ(VARL_CMP_SRV_CTX_init(srv.get(), &sc, on_cert_request, on_rr, on_genm, on_error, on_certConf, on_poll),
                  1);
        // Credentials are set on the CMP context inside the server context; it is borrowed and not
        // released here.
        VARL_CMP_CTX* s = VARL_CMP_SRV_CTX_get0_cmp_ctx(srv.get());
        if (signed_) {
            Cert server = fixture_cert("server");
            Key server_key = fixture_key("server");
            Cert ca = fixture_cert("ca");
            ASSERT_EQ(VARL_CMP_CTX_set1_cert(s, server.get()), 1);
            ASSERT_EQ(VARL_CMP_CTX_set1_pkey(s, server_key.get()), 1);
            X509_STORE* store = X509_STORE_new();
            X509_STORE_add_cert(store, ca.get());
            ASSERT_EQ(VARL_CMP_CTX_set0_trustedStore(s, store), 1);
        } else {
            use_secret(s);
        }
        // A Java virtual machine on a loaded machine may take longer than
        // the server's usual five seconds to send its first request.
        CmpHttpServer server(srv.get(), 4, {}, 30000);
        // The server picks its port, which is passed to the Java client below, so it has to be
        // listening before that process starts.
        ASSERT_GT(server.port(), 0);
        int status = -1;
        // Runs the client to its end. The last argument has to match the credentials chosen above,
        // or the two sides would protect their messages differently.
        const std::string out = tamzel_test::run_peer(
            {kJava, "-cp", classes_ + ":" + kJars, "CmpPeer", "client", tamzel_test::vectors_dir() + "/../fixtures/cmp",
             std::to_string(server.port()), signed_ ? "sig" : "pbm"},
            &status, {}, 40);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("client ok"), std::string::npos) << out;
        // Joining comes before the counters are read, since the callbacks write to sc while the
        // server runs. The 4 requests are ir, certConf, rr and genm.
        EXPECT_EQ(server.join().size(), 4u);
        EXPECT_EQ(sc.certConfs, 1);
        // The client must have confirmed the certificate as accepted; a count of one certConf
        // would also fit a rejection.
        EXPECT_EQ(sc.certConf_status, VARL_CMP_PKISTATUS_accepted);
        EXPECT_EQ(sc.rrs, 1);
        EXPECT_EQ(sc.genms, 1);
    }
}

}  // namespace
