// Secret independence of signing a TLS 1.3 CertificateVerify: the
// Ed25519 private key is secret through the signed-data assembly, the
// digest-sign call and the message framing; the transcript, the algorithm
// and the lengths are public. The message is revealed and compared with a
// run without marks (Ed25519 signatures are deterministic).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "internal/ecx.h"
#include "internal/evp_pkey.h"
#include "internal/pkey_der.h"
#include "internal/statem_impl.h"
#include "tests/secret_independence/ct_marks.h"

namespace {

using ct_check::reveal;
using ct_check::secret;

// PKCS#8 of an Ed25519 key (RFC 8410 section 7) with a fixed seed.
EVP_PKEY* ed25519_key() {
    unsigned char der[48] = {0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70,
                             0x04, 0x22, 0x04, 0x20};
    for (int i = 0; i < 32; i++) der[16 + i] = static_cast<unsigned char>(0xa5 ^ (i * 7));
    const unsigned char* p = der;
    return d2i_AutoPrivateKey_detect_ex(nullptr, &p, sizeof der, nullptr, nullptr);
}

std::string sign(bool mark) {
    SSL_CTX* ctx = SSL_CTX_create(tls13_method());
    SSL* s = SSL_new(ctx);
    SSL_become_server(s);
    s->version = TLS1_3_VERSION;
    s->s3.new_cipher = ssl3_cipher_by_standard_name("TLS_AES_128_GCM_SHA256");
    EXPECT_EQ(ssl3_init_finished_mac(s), 1);
    const unsigned char transcript[] = {1, 0, 0, 4, 3, 3, 0, 0, 2, 0, 0, 4, 3, 3, 0, 0};
    EXPECT_EQ(ssl3_finish_mac(s, transcript, sizeof transcript), 1);
    EXPECT_EQ(ssl3_digest_cached_records(s, 1), 1);
    EVP_PKEY* pkey = ed25519_key();
    EXPECT_NE(pkey, nullptr);
    if (pkey == nullptr) return {};
    auto* ecx = static_cast<ECX_KEY*>(pkey->keymgmt != nullptr ? pkey->keydata : pkey->pkey);
    EXPECT_NE(ecx, nullptr);
    if (mark && ecx != nullptr && ecx->privkey != nullptr) secret(ecx->privkey, ecx->keylen);
    ssl_cert_own(&s->cert)->pkeys[7].privatekey = pkey;
    s->s3.sigalg = tls1_lookup_sigalg(ctx, 0x0807);
    s->s3.cert_slot = 7;
    s->statem.step = TLS_STEP_SERVER_WRITE_CERTIFICATE_VERIFY;
    BUF_MEM* buf = BUF_MEM_new();
    WPACKET pkt;
    WPACKET_init_grow(&pkt, buf);
    EXPECT_EQ(tls_construct_cert_verify(s, &pkt), CONSTRUCT_DONE);
    size_t n = 0;
    WPACKET_bytes_written(&pkt, &n);
    WPACKET_complete(&pkt);
    reveal(buf->data, n);
    std::string out(buf->data, n);
    BUF_MEM_destroy(buf);
    if (ecx != nullptr && ecx->privkey != nullptr) reveal(ecx->privkey, ecx->keylen);
    s->s3.new_cipher = nullptr;
    SSL_release(s);
    SSL_CTX_release(ctx);
    return out;
}

TEST(TlsCertVerifySecrets, Ed25519) {
    const std::string marked = sign(true);
    EXPECT_EQ(marked.size(), 2u + 2u + 64u);
    EXPECT_EQ(marked, sign(false));
}

}  // namespace
