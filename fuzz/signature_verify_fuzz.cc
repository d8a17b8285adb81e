// Digest-verify through the signature front end and the RSA implementation
// on any signature: PKCS#1 v1.5 verification accepts exactly the signature
// the same key makes over the message (the encoding is unique, RFC 8017
// section 8.2), PSS verification answers 0 or 1 and accepts what it signs.
// First byte: the digest (bit 0) and the PSS salt rule (bits 1-2); the next
// 64 bytes: the signature (a 512-bit key); the rest: the message.
#include <cstring>
#include <vector>

#include "internal/bn_rand_source.h"
#include "fuzz/fuzz_target.h"
#include "tests/pkey/rsa_fixtures.h"
#include "varnel/bn.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/rsa.h"
#include "varnel/signature.h"

namespace {

using Bytes = std::vector<uint8_t>;

int stream(int, unsigned char* buf, size_t num, unsigned) {
    static uint8_t next = 0;
    for (size_t i = 0; i < num; ++i) buf[i] = ++next;
    return 1;
}

BIGNUM* number(const char* h) {
    BIGNUM* b = nullptr;
    BN_hex2bn(&b, h);
    return b;
}

EVP_PKEY* fixture_key() {
    RSA* rsa = RSA_create();
    BIGNUM* e = BN_new();
    BN_assign_word(e, 65537);
    RSA_assign_key_triple(rsa, number(kRsa2.n), e, number(kRsa2.d));
    RSA_assign_factors(rsa, number(kRsa2.factors[0]), number(kRsa2.factors[1]));
    RSA_assign_crt_params(rsa, number(kRsa2.exponents[0]), number(kRsa2.exponents[1]), number(kRsa2.coefficients[0]));
    EVP_PKEY* k = EVP_PKEY_new();
    EVP_PKEY_attach_RSA(k, rsa);
    RSA_release(rsa);
    return k;
}

// 1 valid, 0 not, -100 when the operation could not start.
int verify(EVP_PKEY* key, const char* md, const VARL_PARAM* params, const Bytes& sig, const uint8_t* msg,
           size_t len) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    int r = -100;
    if (EVP_DigestVerifyStart_ex(ctx, nullptr, md, nullptr, nullptr, key, params) == 1)
        r = EVP_DigestVerifyOneShot(ctx, sig.data(), sig.size(), msg, len);
    EVP_MD_CTX_dispose(ctx);
    return r;
}

Bytes sign(EVP_PKEY* key, const char* md, const VARL_PARAM* params, const uint8_t* msg, size_t len) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    Bytes sig(64);
    size_t siglen = sig.size();
    const bool ok = EVP_DigestSignStart_ex(ctx, nullptr, md, nullptr, nullptr, key, params) == 1 &&
                    EVP_DigestSignOneShot(ctx, sig.data(), &siglen, msg, len) == 1;
    EVP_MD_CTX_dispose(ctx);
    if (!ok) sig.clear();
    return sig;
}

}  // namespace

TAMZEL_FUZZ_TARGET(signature_verify) {
    if (size < 65) return 0;
    bn_test_only_install_rand_source(stream);
    EVP_PKEY* key = fixture_key();
    const char* md = (data[0] & 1) ? "SHA1" : "SHA2-256";
    static const char* const kRules[] = {"auto", "digest", "max", "0"};
    // The digest's length as salt does not fit the key with SHA-256.
    const int pick = (data[0] >> 1) & 3;
    const char* rule = pick == 1 && !(data[0] & 1) ? "auto" : kRules[pick];
    const Bytes sig(data + 1, data + 65);
    const uint8_t* msg = data + 65;
    const size_t len = size - 65;

    const Bytes mine = sign(key, md, nullptr, msg, len);
    FUZZ_CHECK(mine.size() == 64);
    FUZZ_CHECK(verify(key, md, nullptr, mine, msg, len) == 1);
    FUZZ_CHECK(verify(key, md, nullptr, sig, msg, len) == (sig == mine ? 1 : 0));

    char pss[] = "pss";
    VARL_PARAM p[] = {VARL_PARAM_make_utf8_string("pad-mode", pss, 0),
                      VARL_PARAM_make_utf8_string("saltlen", const_cast<char*>(rule), 0),
                      VARL_PARAM_make_terminator()};
    const int r = verify(key, md, p, sig, msg, len);
    FUZZ_CHECK(r == 0 || r == 1);
    const Bytes pss_sig = sign(key, md, p, msg, len);
    FUZZ_CHECK(pss_sig.size() == 64 && verify(key, md, p, pss_sig, msg, len) == 1);
    EVP_PKEY_release(key);
    ERR_empty_queue();
    bn_test_only_install_rand_source(nullptr);
    return 0;
}
