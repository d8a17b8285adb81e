// ServerKeyExchange with its signature, signed here with the test chains'
// keys through the library's signer, and the ClientKeyExchange that follows.
#include <fstream>
#include <iterator>

#include "ssl_client/client_fixture.h"
#include "support/tls_peer.h"
#include "varnel/pem.h"
#include "varnel/rsa.h"
#include "varnel/rsa_ctrl.h"
#include "varnel/signature.h"

namespace {

using namespace tamzel_test;

// Loads a private key from a PEM fixture. The caller owns the result and must release it; the
// tests check it for null before use.
EVP_PKEY* key_of(const std::string& file) {
    std::ifstream f(fixture_path(file), std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::string pem((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    BIO* b = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* k = PEM_read_bio_private_key(b, nullptr, nullptr, nullptr);
    BIO_release(b);
    return k;
}

// Reads a certificate the same way. Tls12Peer stores the result in its session and does not
// release it itself.
X509* cert_of(const std::string& file) {
    std::ifstream f(fixture_path(file), std::ios::binary);
    const std::string pem((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    BIO* b = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* x = PEM_read_bio_cert(b, nullptr, nullptr, nullptr);
    BIO_release(b);
    return x;
}

// Signature over client random, server random and the parameters.
std::string sign(EVP_PKEY* key, const char* md, bool pss, const std::string& tbs) {
    EVP_MD_CTX* mctx = EVP_MD_CTX_alloc();
    // Filled in by the start call below, so padding and salt length can be set only after it. It
    // belongs to mctx, and disposing of mctx ends it too.
    EVP_PKEY_CTX* pctx = nullptr;
    std::string sig(1024, '\0');
    // Goes in as the room in the buffer and comes back as the signature's length, to which the
    // string is cut at the end.
    size_t n = sig.size();
    EXPECT_EQ(EVP_DigestSignStart_ex(mctx, &pctx, md, nullptr, nullptr, key, nullptr), 1);
    if (pss) {
        EXPECT_EQ(EVP_PKEY_CTX_choose_rsa_padding(pctx, 6), 1);
        EXPECT_EQ(EVP_PKEY_CTX_choose_rsa_pss_saltlen(pctx, -1), 1);
    }
    EXPECT_EQ(EVP_DigestSignOneShot(mctx, reinterpret_cast<unsigned char*>(sig.data()), &n,
                                    reinterpret_cast<const unsigned char*>(tbs.data()), tbs.size()),
              1);
    EVP_MD_CTX_dispose(mctx);
    sig.resize(n);
    return sig;
}

std::string encoded_pub(EVP_PKEY* k) {
    unsigned char* p = nullptr;
    const size_t n = EVP_PKEY_get_encoded_pubkey(k, &p);
    std::string out(reinterpret_cast<char*>(p), n);
    // The encoding is allocated by the call and copied into the string, so it has to be freed
    // here.
    VARL_free(p);
    return out;
}

// A client as it stands once ServerHello and Certificate are in: version, suite, peer certificate
// and both randoms are set by hand, so that a single message can be processed or built without a
// handshake.
struct Tls12Peer : Client {
    Tls12Peer(unsigned suite, const std::string& leaf) : Client(tls12_method()) {
        // Must come first, because the peer certificate is stored in this session.
        EXPECT_EQ(ssl_get_new_session(s, 0), 1);
        s->version = TLS1_2_VERSION;
        s->client_version = TLS1_2_VERSION;
        // The table is keyed by the two-byte suite number under a 0x03000000 prefix: 0xC02B is
        // looked up as 0x0300C02B.
        s->s3.new_cipher = ssl3_cipher_by_id(0x03000000 | suite);
        s->session->peer = cert_of(leaf);
        // Fixed fills make the randoms known to the test, so one signature fits every unchanged
        // Tls12Peer. They must match what randoms() returns.
        std::memset(s->s3.client_random, 'c', 32);
        std::memset(s->s3.server_random, 's', 32);
        ERR_empty_queue();
    }
    // The signed data starts with the client random, then the server random, and the parameters
    // follow. Swapping the two would break every signature made here.
    std::string randoms() const { return std::string(32, 'c') + std::string(32, 's'); }
};

TEST(ServerKeyExchange, EcdheSignedByP256) {
    Tls12Peer c(0xC02B, "p256_leaf.pem");
    EVP_PKEY* server = ssl_generate_pkey_group(c.s, 0x0017);
    ASSERT_NE(server, nullptr);
    // Curve type 3 (named curve), group 0x0017, then the point behind a length byte: 3 + 1 + 65 =
    // 69 bytes for P-256.
    const std::string params = bytes({3, 0x00, 0x17}) + vec1(encoded_pub(server));
    EVP_PKEY* key = key_of("p256_leaf_key.pem");
    ASSERT_NE(key, nullptr);
    const std::string sig = sign(key, "SHA256", false, c.randoms() + params);
    ASSERT_EQ(c.process(12, params + u16(0x0403) + vec2(sig), tls_process_key_exchange), PROCESS_CONTINUE_READING)
        << ERR_reason_text(ERR_peek_newest_code());
    EXPECT_NE(c.s->s3.peer_tmp, nullptr);
    EXPECT_EQ(c.s->session->kex_group, 0x0017);
    // The client's share and the pre-master secret.
    int ok = 0;
    // Needs the server's share that processing the message above put in peer_tmp, so the two steps
    // cannot change places.
    const std::string share = c.build(tls_construct_client_key_exchange, &ok);
    ASSERT_EQ(ok, 1) << ERR_reason_text(ERR_peek_newest_code());
    EXPECT_EQ(share.size(), 1u + 65u);  // an uncompressed P-256 point
    // The secret is the x coordinate of the shared point, 32 bytes on P-256.
    EXPECT_EQ(c.s->s3.pmslen, 32u);

    // One flipped bit in the signed data (the client random).
    Tls12Peer d(0xC02B, "p256_leaf.pem");
    // The message stays the same and the client's own random changes. The signature must be
    // checked against the connection's random, which ties it to this handshake.
    d.s->s3.client_random[7] ^= 1;
    EXPECT_EQ(d.process(12, params + u16(0x0403) + vec2(sig), tls_process_key_exchange), PROCESS_FAILED);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_BAD_SIGNATURE));
    EVP_PKEY_release(key);
    EVP_PKEY_release(server);
}

TEST(ServerKeyExchange, EcdheFaults) {
    struct Case {
        const char* what;
        std::string body;
        int reason;
    };
    // These bodies end without a signature, and the reasons show that the parameters are judged
    // first. The short one stops inside the group number. The bad point has the uncompressed mark
    // 4 but is 3 bytes long instead of 65.
    const Case cases[] = {
        {"not a named curve", bytes({1, 0, 0x17}) + vec1("x"), SSL_R_WRONG_CURVE},
        {"an unoffered group", bytes({3, 0x09, 0x99}) + vec1("x"), SSL_R_WRONG_CURVE},
        {"short", bytes({3, 0}), SSL_R_LENGTH_TOO_SHORT},
        {"bad point", bytes({3, 0, 0x17}) + vec1(bytes({4, 1, 2})), SSL_R_BAD_ECPOINT},
    };
    for (const Case& k : cases) {
        Tls12Peer c(0xC02B, "p256_leaf.pem");
        EXPECT_EQ(c.process(12, k.body, tls_process_key_exchange), PROCESS_FAILED) << k.what;
        EXPECT_EQ(newest_reason(), static_cast<uint32_t>(k.reason)) << k.what;
    }
}

TEST(ServerKeyExchange, RsaPssSignatureAndWrongScheme) {
    Tls12Peer c(0xC02F, "rsa_leaf.pem");
    EVP_PKEY* server = ssl_generate_pkey_group(c.s, 0x001D);
    ASSERT_NE(server, nullptr);
    const std::string params = bytes({3, 0x00, 0x1D}) + vec1(encoded_pub(server));
    EVP_PKEY* key = key_of("rsa_leaf_key.pem");
    ASSERT_NE(key, nullptr);
    // Made with c's randoms, yet it also fits d and e, whose randoms have the same fills. What
    // differs in those two cases is therefore the scheme number or the extra byte.
    const std::string sig = sign(key, "SHA256", true, c.randoms() + params);
    EXPECT_EQ(c.process(12, params + u16(0x0804) + vec2(sig), tls_process_key_exchange), PROCESS_CONTINUE_READING)
        << ERR_reason_text(ERR_peek_newest_code());
    // An ECDSA scheme with an RSA key.
    Tls12Peer d(0xC02F, "rsa_leaf.pem");
    // The scheme must suit the key in the certificate, so 0x0403 is refused although the signature
    // bytes are the ones accepted above.
    EXPECT_EQ(d.process(12, params + u16(0x0403) + vec2(sig), tls_process_key_exchange), PROCESS_FAILED);
    // Trailing bytes after the signature.
    Tls12Peer e(0xC02F, "rsa_leaf.pem");
    EXPECT_EQ(e.process(12, params + u16(0x0804) + vec2(sig) + "x", tls_process_key_exchange), PROCESS_FAILED);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_LENGTH_MISMATCH));
    EVP_PKEY_release(key);
    EVP_PKEY_release(server);
}

TEST(ServerKeyExchange, DheParametersFailingTheCheck) {
    // An even "prime" of 2048 bits, generator 2, public value 2.
    const std::string p = bytes({0x80}) + std::string(255, '\0');
    const std::string params = vec2(p) + vec2(bytes({2})) + vec2(bytes({2}));
    Tls12Peer c(0x009E, "rsa_leaf.pem");
    // The signature is three junk bytes. The reason below names the DH value, so the group is
    // refused before the signature matters.
    EXPECT_EQ(c.process(12, params + u16(0x0804) + vec2("sig"), tls_process_key_exchange), PROCESS_FAILED);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_BAD_DH_VALUE));
    // Skips the 5-byte record header. What is left is a fatal alert (2), illegal_parameter (47).
    EXPECT_EQ(c.drain().substr(5), bytes({2, 47}));
    EXPECT_EQ(c.s->s3.peer_tmp, nullptr);
}

TEST(ClientKeyExchange, DhePublicValueFillsThePrimeLength) {
    // FFDHE2048 parameters from the group table; our value is written as
    // one field exactly as long as the prime (RFC 5246 8.1.2).
    Tls12Peer c(0x009E, "rsa_leaf.pem");
    // The server's share is placed directly where processing a ServerKeyExchange would leave it,
    // so no signed message is needed.
    c.s->s3.peer_tmp = ssl_generate_pkey_group(c.s, 0x0100);
    ASSERT_NE(c.s->s3.peer_tmp, nullptr);
    int ok = 0;
    const std::string out = c.build(tls_construct_client_key_exchange, &ok);
    ASSERT_EQ(ok, 1) << ERR_reason_text(ERR_peek_newest_code());
    // Without the fixed width, about one public value in 256 would start with a zero byte and come
    // out shorter.
    EXPECT_EQ(out.size(), 2u + 256u);
    EXPECT_EQ(out.substr(0, 2), u16(256));
    // TLS 1.2 strips leading zero bytes from a DH secret, so its exact length can vary.
    EXPECT_GT(c.s->s3.pmslen, 0u);
}

TEST(ClientKeyExchange, RsaPremasterCarriesTheOfferedVersion) {
    // The server chose TLS 1.0 in answer to a TLS 1.2 ClientHello: the
    // secret still starts with the offered version (RFC 5246 7.4.7.1).
    Tls12Peer c(0x009C, "rsa_leaf.pem");
    // Lowers the negotiated version alone; client_version keeps the TLS 1.2 set by Tls12Peer. The
    // two now differ, which shows which of them goes into the secret.
    c.s->version = TLS1_VERSION;
    int ok = 0;
    const std::string out = c.build(tls_construct_client_key_exchange, &ok);
    ASSERT_EQ(ok, 1) << ERR_reason_text(ERR_peek_newest_code());
    ASSERT_EQ(out.size(), 2u + 256u);
    EXPECT_EQ(out.substr(0, 2), u16(256));
    ASSERT_EQ(c.s->s3.pmslen, 48u);
    EXPECT_EQ(c.s->s3.pms[0], 0x03);
    EXPECT_EQ(c.s->s3.pms[1], 0x03);
    // The server's key opens it to the same secret.
    EVP_PKEY* key = key_of("rsa_leaf_key.pem");
    ASSERT_NE(key, nullptr);
    unsigned char plain[256];
    // Skips the two-byte length before the 256-byte ciphertext. The return value is the length of
    // the plaintext, 48 when the padding is right.
    const int m = RSA_decrypt_with_private(256, reinterpret_cast<const unsigned char*>(out.data()) + 2, plain,
                                           EVP_PKEY_borrow_RSA(key), RSA_PKCS1_PADDING);
    ASSERT_EQ(m, 48);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(plain), 48),
              std::string(reinterpret_cast<char*>(c.s->s3.pms), 48));
    EVP_PKEY_release(key);
}

TEST(ClientKeyExchange, RsaNeedsAnRsaCertificate) {
    // Suite 0x009C encrypts the secret to the certificate's RSA key, and a P-256 key cannot do
    // that. No secret may be left behind after the failure.
    Tls12Peer c(0x009C, "p256_leaf.pem");
    int ok = 1;
    c.build(tls_construct_client_key_exchange, &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(ERR_R_INTERNAL_ERROR));
    EXPECT_EQ(c.s->s3.pms, nullptr);
}

}  // namespace
