// KDF cost: PBKDF2-HMAC-SHA256 with 600,000 iterations beside the 1.2
// million raw SHA-256 compressions those iterations need at the least (the
// ratio is the per-iteration overhead), scrypt with N = 2^14, and one step
// of the TLS 1.3 key schedule (HKDF-Expand-Label with SHA-384 on a kept
// context, as a connection runs it; four compressions at the least).
#include <benchmark/benchmark.h>

#include "bench_opener.h"

#include "varnel/mac.h"
#include "varnel/params.h"
#include "varnel/sha.h"

namespace {

// Times three key derivations and a bare compression loop that serves as the baseline for the
// first. Each derivation obtains its algorithm, creates a context and applies settings before the
// loop, so the timed part is the derive call. PBKDF2 and scrypt keep all their inputs on the
// context and pass null parameters when deriving, while the TLS 1.3 step keeps only the digest and
// passes the rest each time.
void BM_Pbkdf2Sha256(benchmark::State& state) {
    InData in;
    EVP_KDF* kdf = EVP_KDF_obtain(nullptr, "PBKDF2", nullptr);
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    char sha[] = "SHA2-256";
    unsigned char pass[] = "password", salt[] = "saltsaltsaltsalt";
    uint64_t iter = 600000;
    VARL_PARAM p[] = {VARL_PARAM_make_utf8_string("digest", sha, 0), VARL_PARAM_make_octet_string("pass", pass, 8),
                      VARL_PARAM_make_octet_string("salt", salt, 16), VARL_PARAM_make_uint64("iter", &iter),
                      VARL_PARAM_make_terminator()};
    EVP_KDF_CTX_apply_params(ctx, p);
    // One SHA-256 output long, so PBKDF2 computes a single block; 33 bytes would need a second one
    // and double the work.
    unsigned char out[32];
    for (auto _ : state) {
        EVP_KDF_derive_key(ctx, out, sizeof out, nullptr);
        benchmark::DoNotOptimize(out);
    }
    EVP_KDF_CTX_dispose(ctx);
    EVP_KDF_release(kdf);
}
BENCHMARK(BM_Pbkdf2Sha256)->Name("PBKDF2_HMAC_SHA256_600000")->Unit(benchmark::kMillisecond);

void BM_RawCompressions(benchmark::State& state) {
    InData in;
    SHA256_STATE s;
    SHA256_begin(&s);
    unsigned char block[64] = {1};
    for (auto _ : state) {
        // Each HMAC iteration takes one inner and one outer compression once the key pads are
        // absorbed: 600,000 x 2 = 1,200,000. The state carries over from call to call, so the
        // compressions form a chain.
        for (int i = 0; i < 1200000; i++) SHA256_compress(&s, block);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_RawCompressions)->Name("SHA256_compress_x1200000")->Unit(benchmark::kMillisecond);

void BM_Scrypt(benchmark::State& state) {
    InData in;
    EVP_KDF* kdf = EVP_KDF_obtain(nullptr, "SCRYPT", nullptr);
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    unsigned char pass[] = "pleaseletmein", salt[] = "SodiumChloride";
    // Scrypt's large table takes 128 * n * r bytes, here 128 * 16384 * 8 = 16 MiB, so memory speed
    // weighs on this result.
    uint64_t n = 1 << 14, r = 8, par = 1;
    // The lengths 13 and 14 leave out the terminating zero of each string literal.
    VARL_PARAM p[] = {VARL_PARAM_make_octet_string("pass", pass, 13), VARL_PARAM_make_octet_string("salt", salt, 14),
                      VARL_PARAM_make_uint64("n", &n), VARL_PARAM_make_uint64("r", &r),
                      VARL_PARAM_make_uint64("p", &par), VARL_PARAM_make_terminator()};
    EVP_KDF_CTX_apply_params(ctx, p);
    unsigned char out[64];
    for (auto _ : state) {
        EVP_KDF_derive_key(ctx, out, sizeof out, nullptr);
        benchmark::DoNotOptimize(out);
    }
    EVP_KDF_CTX_dispose(ctx);
    EVP_KDF_release(kdf);
}
BENCHMARK(BM_Scrypt)->Name("SCRYPT_N16384_r8_p1")->Unit(benchmark::kMillisecond);

void BM_Tls13ExpandLabel(benchmark::State& state) {
    InData in;
    EVP_KDF* kdf = EVP_KDF_obtain(nullptr, "TLS13-KDF", nullptr);
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    char sha[] = "SHA2-384";
    int mode = 2;
    unsigned char secret[48] = {7}, prefix[] = "tls13 ", label[] = "key", hash[48] = {9};
    VARL_PARAM first[] = {VARL_PARAM_make_utf8_string("digest", sha, 0), VARL_PARAM_make_terminator()};
    EVP_KDF_CTX_apply_params(ctx, first);
    VARL_PARAM p[] = {VARL_PARAM_make_int("mode", &mode), VARL_PARAM_make_octet_string("key", secret, 48),
                      VARL_PARAM_make_octet_string("prefix", prefix, 6),
                      VARL_PARAM_make_octet_string("label", label, 3),
                      VARL_PARAM_make_octet_string("data", hash, 48), VARL_PARAM_make_terminator()};
    // Shorter than one 48-byte SHA-384 output, so the expansion needs a single HMAC. Its message
    // is 2 + 1 + 9 + 1 + 48 bytes of label structure and a counter byte, 62 in all, which fits one
    // 128-byte block with padding.
    unsigned char out[32];
    for (auto _ : state) {
        // Changes the input key before each derivation: the first byte goes from 7 to 8 on the
        // first pass and wraps from 255 to 0, so values repeat after 256 passes.
        secret[0]++;
        EVP_KDF_derive_key(ctx, out, sizeof out, p);
        benchmark::DoNotOptimize(out);
    }
    EVP_KDF_CTX_dispose(ctx);
    EVP_KDF_release(kdf);
}
BENCHMARK(BM_Tls13ExpandLabel)->Name("TLS13_KDF_expand_label_SHA384");

}  // namespace
