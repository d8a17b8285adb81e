// The server's Certificate under every failing allocation: processing
// either succeeds or fails with internal_error (80) or, when the certificate
// decoder gave up, bad_certificate (42); never decode_error, and no block is
// left behind.
#include <fstream>
#include <iterator>

#include "ssl_client/client_fixture.h"
#include "support/tls_peer.h"
#include "support/alloc_watch.h"
#include "varnel/pem.h"

namespace {

using namespace tamzel_test;

std::string ed25519_certificate_body() {
    std::ifstream f(fixture_path("ed25519_chain.pem"), std::ios::binary);
    const std::string pem((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    BIO* b = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    std::string list;
    while (X509* x = PEM_read_bio_cert(b, nullptr, nullptr, nullptr)) {
        std::string der(static_cast<size_t>(X509_to_der(x, nullptr)), '\0');
        auto* p = reinterpret_cast<unsigned char*>(der.data());
        X509_to_der(x, &p);
        list += u24(der.size()) + der;
        X509_release(x);
    }
    ERR_empty_queue();
    BIO_release(b);
    return u24(list.size()) + list;
}

struct Outcome {
    int result = PROCESS_FAILED;
    int alert = -1;
    int allocations = 0;
};

// One Certificate processed with allocation `fail_at` of the processing
// failing (0: none).
Outcome process_once(AllocWatch& w, Client& c, const std::string& body, int fail_at) {
    Outcome out;
    ERR_empty_queue();
    c.s->statem.flow = FLOW_UNINITIALISED;  // a failure before leaves the machine in error
    const int before = w.calls;
    w.fail_at = fail_at > 0 ? w.calls + fail_at : 0;
    out.result = c.process(SSL3_MT_CERTIFICATE, body, tls_process_server_certificate);
    w.fail_at = 0;
    out.allocations = w.calls - before;
    const std::string sent = c.drain();
    out.alert = sent.size() >= 7 ? static_cast<unsigned char>(sent.back()) : -1;
    ERR_empty_queue();
    return out;
}

TEST(ClientAllocation, ServerCertificateUnderEveryFailure) {
    const std::string body = ed25519_certificate_body();
    AllocWatch w;
    in_watched_opener(w, [&] {
        Client c(tls12_method());
        ASSERT_EQ(ssl_get_new_session(c.s, 0), 1);
        c.s->s3.new_cipher = ssl3_cipher_by_id(0x0300C02B);
        // The first run fills the opener's tables and the error queue's
        // buffers.
        const Outcome clean = process_once(w, c, body, 0);
        ASSERT_EQ(clean.result, PROCESS_NEEDS_POST_PROCESS);
        int failed = 0, internal = 0;
        // Every one of the first allocations (the chain, the first
        // certificate objects), then a sample of the decoder's own.
        for (int i = 1; i <= clean.allocations; i += i < 40 ? 1 : 17) {
            SCOPED_TRACE(i);
            // A failure may make a lasting table once: the second run with
            // the same failure must leave nothing more behind.
            process_once(w, c, body, i);
            const size_t live = live_outside_error_queue(w);
            const Outcome o = process_once(w, c, body, i);
            EXPECT_EQ(live_outside_error_queue(w), live);
            if (o.result == PROCESS_NEEDS_POST_PROCESS) continue;
            ++failed;
            if (o.alert == 80) ++internal;
            EXPECT_TRUE(o.alert == 80 || o.alert == 42) << o.alert;
        }
        EXPECT_GT(failed, 0);
        EXPECT_GT(internal, 0);
    });
}

}  // namespace
