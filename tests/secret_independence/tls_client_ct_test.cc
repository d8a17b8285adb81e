// Secret independence of the client's PSK binders: a resumption or external
// PSK through the early secret, binder and finished keys and the HMAC over
// the hello. The PSK is secret; the hello and lengths are public. The binder
// is revealed and compared with a run without marks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "internal/statem_client.h"
#include "tests/secret_independence/ct_marks.h"

namespace {

using Bytes = std::vector<unsigned char>;
using ct_check::reveal;
using ct_check::secret;

Bytes run_binder(bool mark, int external) {
    SSL_CTX* ctx = SSL_CTX_create(tls13_method());
    SSL* s = SSL_new(ctx);
    EXPECT_EQ(ssl_load_suite_algorithms(ctx), 1);
    SSL_SESSION* sess = SSL_SESSION_new();
    std::memset(sess->master_key, 0x6b, 32);
    sess->master_key_length = 32;
    if (mark) secret(sess->master_key, 32);
    const unsigned char hello[64] = {1, 0, 0, 60, 3, 3};
    unsigned char binder[32];
    EXPECT_EQ(tls_psk_do_binder(s, EVP_find_digest_by_name("SHA256"), hello, sizeof hello, nullptr, binder, sess, 1,
                                external),
              1);
    reveal(binder, sizeof binder);
    Bytes out(binder, binder + sizeof binder);
    SSL_SESSION_release(sess);
    SSL_release(s);
    SSL_CTX_release(ctx);
    return out;
}

// The KDF declassifies whether a key of the binder steps comes back.
TEST(TlsClientSecrets, ResumptionBinder) {
    ct_check::DeclassifyVerdicts d;
    EXPECT_EQ(run_binder(true, 0), run_binder(false, 0));
}
TEST(TlsClientSecrets, ExternalBinder) {
    ct_check::DeclassifyVerdicts d;
    EXPECT_EQ(run_binder(true, 1), run_binder(false, 1));
}

}  // namespace
