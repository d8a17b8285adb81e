// One context's certificates shared by connections on several tasks: each
// copies the context's set, verifies a peer chain against the context's
// store and picks its signature algorithm, while the others do the same.
#include <gtest/gtest.h>

#include <atomic>

#include "support/opener.h"
#include "tests/ssl_cert/ssl_cert_support.h"

namespace {

using namespace ssl_cert_test;

TEST(SslCertThreads, ConnectionsShareTheContextsCertificates) {
    Tls t(tls13_method());
    ASSERT_TRUE(t.load_ctx("p256_leaf"));
    Cert root = cert("rsa_root.pem");
    X509_STORE_add_cert(t.ctx->cert_store, root.get());
    Cert leaf = cert("rsa_leaf.pem");
    Cert inter = cert("rsa_int.pem");
    std::atomic<int> verified{0}, chosen{0};
    tamzel_test::in_tasks(4, [&](int) {
        for (int i = 0; i < 8; i++) {
            SSL* s = SSL_new(t.ctx);
            if (s == nullptr) continue;
            SSL_become_client(s);
            VARNEL_PTR_STACK* sk = VARNEL_sk_create(nullptr);
            VARNEL_sk_append(sk, leaf.get());
            VARNEL_sk_append(sk, inter.get());
            if (ssl_verify_cert_chain(s, sk) == 1) verified++;
            VARNEL_sk_release(sk);
            SSL_become_server(s);
            const unsigned char peer[] = {0x04, 0x03};
            RPACKET pkt;
            rpacket_init(&pkt, peer, sizeof peer);
            if (tls1_save_sigalgs(s, &pkt, 0) && tls1_set_shared_sigalgs(s) && tls_choose_sigalg(s, 0) &&
                s->s3.sigalg != nullptr && s->s3.sigalg->sigalg == 0x0403)
                chosen++;
            SSL_release(s);
        }
        ERR_empty_queue();
    });
    EXPECT_EQ(verified.load(), 32);
    EXPECT_EQ(chosen.load(), 32);
}

}  // namespace
