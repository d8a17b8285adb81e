// RSA-2048 PSS (SHA-256, MGF1-SHA-256, 32-byte salt) sign and verify of a
// 64-byte message through EVP_DigestSign / EVP_DigestVerify, ops/s: with one
// digest context started once and restarted per message without a key (the
// PSS parameters passed again: a restart sets the key's padding; finals in
// place), and with fresh contexts per message. BM_RsaPrivate/2048 and
// BM_RsaPublic/2048 (rsa_bench.cc) are the raw operations to compare with.
// The same key verifies PKCS#1 v1.5 (SHA-256) reused and fresh, and a P-256
// key verifies ECDSA with SHA-256 fresh (BM_FrontEndVerifyP256 in
// sig_families_bench.cc is the reused form, BM_EcdsaP256Raw/verify:1 in
// sig_impl_bench.cc the raw one).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_opener.h"
#include "internal/bn_rand_source.h"
#include "internal/evp_pkey.h"
#include "rsa_bench_keys.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"
#include "varnel/rsa.h"
#include "varnel/signature.h"

namespace {

// Measures signing and verifying per second with an RSA-2048 key, and verifying with a P-256 key,
// to show what reusing a digest context saves over building one per message. PssSetup builds the
// RSA key from fixed numbers, the PSS parameters, the message and one valid signature. The verify
// benchmarks then share verify_reused() and verify_fresh(), which take null parameters when PSS is
// not wanted. A setup failure travels as an ok flag into the timed loop, which reports it and
// stops at the first iteration.
char kPss[] = "pss";
char kDigest[] = "digest";

// Holds the process-wide random source installed for as long as it lives. Two at once would clash,
// because the first one destroyed removes the source for both.
class PssSetup {
public:
    PssSetup() {
        VARNEL_init_crypto(0, nullptr);
        // Must come before the signature below, since PSS draws a random salt for each signature.
        bn_test_only_install_rand_source(stream);
        RSA* rsa = RSA_create();
        BIGNUM* e = BN_new();
        BN_assign_word(e, 65537);
        // The numbers passed to the three assign calls belong to rsa from then on, so none of them
        // is freed here.
        RSA_assign_key_triple(rsa, from_hex(kKey2048.n), e, from_hex(kKey2048.d));
        // With the factors and the CRT values the private operation can work modulo p and q, each
        // half the size of n, which is much faster than using n and d alone.
        RSA_assign_factors(rsa, from_hex(kKey2048.p), from_hex(kKey2048.q));
        RSA_assign_crt_params(rsa, from_hex(kKey2048.dmp1), from_hex(kKey2048.dmq1), from_hex(kKey2048.iqmp));
        key = EVP_PKEY_new();
        EVP_PKEY_attach_RSA(key, rsa);
        // Drops only this function's hold; the key keeps the RSA object alive until the destructor
        // releases it.
        RSA_release(rsa);
        params[0] = VARL_PARAM_make_utf8_string("pad-mode", kPss, 0);
        // The value "digest" ties the salt length to the hash, which gives 32 bytes with SHA-256.
        // Both values sit in namespace-scope arrays, so they outlast each setup that refers to
        // them.
        params[1] = VARL_PARAM_make_utf8_string("saltlen", kDigest, 0);
        params[2] = VARL_PARAM_make_terminator();
        msg.assign(64, 0x6D);
        // An RSA signature is as long as the modulus: 2048 / 8 = 256 bytes. The setup counts as
        // good only if that full length comes back.
        sig.resize(256);
        // One signature to verify.
        EVP_MD_CTX* c = EVP_MD_CTX_alloc();
        size_t len = sig.size();
        ok = EVP_DigestSignStart_ex(c, nullptr, "SHA2-256", nullptr, nullptr, key, params) == 1 &&
             EVP_DigestSignOneShot(c, sig.data(), &len, msg.data(), msg.size()) == 1 && len == 256;
        EVP_MD_CTX_dispose(c);
    }
    ~PssSetup() {
        EVP_PKEY_release(key);
        bn_test_only_install_rand_source(nullptr);
    }
    // A copy would release the key twice and remove the random source early.
    PssSetup(const PssSetup&) = delete;
    PssSetup& operator=(const PssSetup&) = delete;

    EVP_PKEY* key = nullptr;
    VARL_PARAM params[3];
    std::vector<unsigned char> msg, sig;
    bool ok = false;
};

// kIsRate makes the library divide the count by the run's time, so 5000 iterations in 2 seconds
// show as 2500.
void rate(benchmark::State& state) {
    state.counters["ops/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PssSignReused(benchmark::State& state) {
    InData data;
    PssSetup s;
    EVP_MD_CTX* c = EVP_MD_CTX_alloc();
    bool ok = s.ok && EVP_DigestSignStart_ex(c, nullptr, "SHA2-256", nullptr, nullptr, s.key, s.params) == 1;
    // Promises that nothing is added to the context after a final, so the final may consume its
    // state instead of working on a copy. Each message must therefore begin with a restart.
    EVP_MD_CTX_raise_flags(c, EVP_MD_CTX_FLAG_FINALISE);
    std::vector<unsigned char> out(256);
    for (auto _ : state) {
        size_t len = out.size();
        // Digest name and key are null here and stay as the first start set them. The first start
        // above must have succeeded for this to work, which is why ok is tested first.
        if (!ok || EVP_DigestSignStart_ex(c, nullptr, nullptr, nullptr, nullptr, nullptr, s.params) != 1 ||
            EVP_DigestSignOneShot(c, out.data(), &len, s.msg.data(), s.msg.size()) != 1) {
            state.SkipWithError("signing failed");
            break;
        }
    }
    EVP_MD_CTX_dispose(c);
    rate(state);
}
BENCHMARK(BM_PssSignReused)->Unit(benchmark::kMicrosecond);

void BM_PssSignFresh(benchmark::State& state) {
    InData data;
    PssSetup s;
    std::vector<unsigned char> out(256);
    for (auto _ : state) {
        // Creating the context, starting it with key and digest, and disposing of it are all
        // timed; the gap to BM_PssSignReused is their cost.
        EVP_MD_CTX* c = EVP_MD_CTX_alloc();
        size_t len = out.size();
        const bool ok = s.ok && EVP_DigestSignStart_ex(c, nullptr, "SHA2-256", nullptr, nullptr, s.key, s.params) == 1 &&
                        EVP_DigestSignOneShot(c, out.data(), &len, s.msg.data(), s.msg.size()) == 1;
        // Disposed of before the result is tested, so the break on failure leaves no context
        // behind.
        EVP_MD_CTX_dispose(c);
        if (!ok) {
            state.SkipWithError("signing failed");
            break;
        }
    }
    rate(state);
}
BENCHMARK(BM_PssSignFresh)->Unit(benchmark::kMicrosecond);

// Verification of `sig` over `msg` with one digest context started once and
// restarted without a key per message (finals in place).
void verify_reused(benchmark::State& state, EVP_PKEY* key, const VARL_PARAM* params,
                   const std::vector<unsigned char>& sig, const std::vector<unsigned char>& msg, bool ok) {
    EVP_MD_CTX* c = EVP_MD_CTX_alloc();
    // params may be null, as for PKCS#1 v1.5, and the restarts in the loop pass the same value. ok
    // carries the caller's setup result in, and a false one skips this start.
    ok = ok && EVP_DigestVerifyStart_ex(c, nullptr, "SHA2-256", nullptr, nullptr, key, params) == 1;
    EVP_MD_CTX_raise_flags(c, EVP_MD_CTX_FLAG_FINALISE);
    for (auto _ : state) {
        if (!ok || EVP_DigestVerifyStart_ex(c, nullptr, nullptr, nullptr, nullptr, nullptr, params) != 1 ||
            EVP_DigestVerifyOneShot(c, sig.data(), sig.size(), msg.data(), msg.size()) != 1) {
            state.SkipWithError("verification failed");
            break;
        }
    }
    EVP_MD_CTX_dispose(c);
    rate(state);
}

void BM_PssVerifyReused(benchmark::State& state) {
    InData data;
    PssSetup s;
    verify_reused(state, s.key, s.params, s.sig, s.msg, s.ok);
}
BENCHMARK(BM_PssVerifyReused)->Unit(benchmark::kMicrosecond);

// Verification of `sig` over `msg` with a fresh digest context per message.
void verify_fresh(benchmark::State& state, EVP_PKEY* key, const VARL_PARAM* params,
                  const std::vector<unsigned char>& sig, const std::vector<unsigned char>& msg, bool ok) {
    for (auto _ : state) {
        EVP_MD_CTX* c = EVP_MD_CTX_alloc();
        // Once ok is false the chain does nothing more, so a failed setup ends in the same error
        // as a failed verification.
        ok = ok && EVP_DigestVerifyStart_ex(c, nullptr, "SHA2-256", nullptr, nullptr, key, params) == 1 &&
             EVP_DigestVerifyOneShot(c, sig.data(), sig.size(), msg.data(), msg.size()) == 1;
        EVP_MD_CTX_dispose(c);
        if (!ok) {
            state.SkipWithError("verification failed");
            break;
        }
    }
    rate(state);
}

void BM_PssVerifyFresh(benchmark::State& state) {
    InData data;
    PssSetup s;
    verify_fresh(state, s.key, s.params, s.sig, s.msg, s.ok);
}
BENCHMARK(BM_PssVerifyFresh)->Unit(benchmark::kMicrosecond);

// A PKCS#1 v1.5 signature of the setup's message by its key.
bool pkcs1_sign(PssSetup& s, std::vector<unsigned char>& sig) {
    sig.assign(256, 0);
    EVP_MD_CTX* c = EVP_MD_CTX_alloc();
    size_t len = sig.size();
    // Null parameters leave the RSA key at its default padding, PKCS#1 v1.5. A false result means
    // sig holds no usable signature, so callers pass it on as ok.
    const bool ok = s.ok && EVP_DigestSignStart_ex(c, nullptr, "SHA2-256", nullptr, nullptr, s.key, nullptr) == 1 &&
                    EVP_DigestSignOneShot(c, sig.data(), &len, s.msg.data(), s.msg.size()) == 1 && len == 256;
    EVP_MD_CTX_dispose(c);
    return ok;
}

// Both helpers have the same signature, so the flag merely selects which one runs.
void pkcs1_verify(benchmark::State& state, bool fresh) {
    InData data;
    PssSetup s;
    std::vector<unsigned char> sig;
    const bool ok = pkcs1_sign(s, sig);
    (fresh ? verify_fresh : verify_reused)(state, s.key, nullptr, sig, s.msg, ok);
}

void BM_Pkcs1VerifyReused(benchmark::State& state) { pkcs1_verify(state, false); }
BENCHMARK(BM_Pkcs1VerifyReused)->Unit(benchmark::kMicrosecond);

void BM_Pkcs1VerifyFresh(benchmark::State& state) { pkcs1_verify(state, true); }
BENCHMARK(BM_Pkcs1VerifyFresh)->Unit(benchmark::kMicrosecond);

void BM_EcdsaP256VerifyFresh(benchmark::State& state) {
    InData data;
    Task task;
    VARNEL_init_crypto(0, nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* g = EVP_PKEY_CTX_create_for_name(nullptr, "EC", nullptr);
    char group[] = "P-256";
    VARL_PARAM gp[] = {VARL_PARAM_make_utf8_string("group", group, 0), VARL_PARAM_make_terminator()};
    bool ok = g != nullptr && EVP_PKEY_keygen_start(g) == 1 && EVP_PKEY_CTX_apply_params(g, gp) == 1 &&
              EVP_PKEY_keygen(g, &key) == 1;
    EVP_PKEY_CTX_release(g);
    // A DER signature for P-256 takes at most 72 bytes: two integers of up to 33 bytes with 2-byte
    // headers, plus 2 for the sequence. It is often shorter, hence the resize to len before
    // verifying.
    std::vector<unsigned char> msg(64, 0x6D), sig(80);
    EVP_MD_CTX* c = EVP_MD_CTX_alloc();
    size_t len = sig.size();
    ok = ok && EVP_DigestSignStart_ex(c, nullptr, "SHA2-256", nullptr, nullptr, key, nullptr) == 1 &&
         EVP_DigestSignOneShot(c, sig.data(), &len, msg.data(), msg.size()) == 1;
    EVP_MD_CTX_dispose(c);
    sig.resize(len);
    verify_fresh(state, key, nullptr, sig, msg, ok);
    EVP_PKEY_release(key);
}
BENCHMARK(BM_EcdsaP256VerifyFresh)->Unit(benchmark::kMicrosecond);

}  // namespace
