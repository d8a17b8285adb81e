// P-256 ECDSA, Ed25519, Ed448 and SM2 sign and verify of a 64-byte message
// through EVP_DigestSign / EVP_DigestVerify with one context started once
// and restarted per message (finals in place). sig_impl_bench.cc has the
// same operations through the provider tables, and ecdsa_bench.cc,
// curve25519_bench.cc and curve448_bench.cc the raw primitives.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bench_opener.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"
#include "varnel/signature.h"

namespace {

// Benchmarks one sign or one verify per iteration for four key types, all through the shared body
// in run(). A Family row names the key type, curve and digest; generate() makes a fresh key from
// it, and run() signs once to get a signature and starts one context for each direction. The first
// start hands over the key, and the restarts in the loop pass a null key to keep it. A failure
// clears ok, which turns the remaining iterations into no-ops and is reported after the loop.
struct Family {
    const char* type;
    const char* group;  // EC groups only
    const char* md;     // nullptr: the one-shot EdDSA forms
};

// Returns null when a step leaves no key behind; the caller tests only the key, so the results of
// the parameter and keygen calls are not looked at here.
EVP_PKEY* generate(const Family& f) {
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_create_for_name(nullptr, f.type, nullptr);
    EVP_PKEY* key = nullptr;
    if (pctx != nullptr && EVP_PKEY_keygen_start(pctx) == 1) {
        if (f.group != nullptr) {
            // f.group is const, so the name goes into a writable array. "P-256" takes 6 of the 16
            // bytes with its terminator; snprintf would cut a name longer than 15 characters.
            char group[16];
            snprintf(group, sizeof group, "%s", f.group);
            VARL_PARAM params[] = {VARL_PARAM_make_utf8_string("group", group, 0), VARL_PARAM_make_terminator()};
            EVP_PKEY_CTX_apply_params(pctx, params);
        }
        EVP_PKEY_keygen(pctx, &key);
    }
    EVP_PKEY_CTX_release(pctx);
    return key;
}

void run(benchmark::State& state, const Family& f, bool do_verify) {
    InData in;
    Task task;
    EVP_PKEY* key = generate(f);
    if (key == nullptr) {
        state.SkipWithError("no key");
        return;
    }
    std::vector<unsigned char> msg(64, 0x6D), sig(256);
    EVP_MD_CTX* sctx = EVP_MD_CTX_alloc();
    size_t len = sig.size();
    // len goes in as the room in sig and comes out as the signature's length. The resize below
    // matters because a DER signature varies in length and the verifier must get exactly the bytes
    // written.
    bool ok = EVP_DigestSignStart_ex(sctx, nullptr, f.md, nullptr, nullptr, key, nullptr) == 1 &&
              EVP_DigestSignOneShot(sctx, sig.data(), &len, msg.data(), msg.size()) == 1;
    sig.resize(len);
    EVP_MD_CTX* vctx = EVP_MD_CTX_alloc();
    ok = ok && EVP_DigestVerifyStart_ex(vctx, nullptr, f.md, nullptr, nullptr, key, nullptr) == 1;
    for (auto _ : state) {
        if (do_verify) {
            ok = ok && EVP_DigestVerifyStart_ex(vctx, nullptr, f.md, nullptr, nullptr, nullptr, nullptr) == 1 &&
                 EVP_DigestVerifyOneShot(vctx, sig.data(), sig.size(), msg.data(), msg.size()) == 1;
        } else {
            // The buffer is allocated inside the timed loop and so is part of the signing figure.
            // n is set anew for each message because the sign call overwrites it.
            std::vector<unsigned char> out(256);
            size_t n = out.size();
            ok = ok && EVP_DigestSignStart_ex(sctx, nullptr, f.md, nullptr, nullptr, nullptr, nullptr) == 1 &&
                 EVP_DigestSignOneShot(sctx, out.data(), &n, msg.data(), msg.size()) == 1;
            benchmark::DoNotOptimize(out.data());
        }
    }
    if (!ok)
        state.SkipWithError("operation failed");
    state.SetItemsProcessed(state.iterations());
    EVP_MD_CTX_dispose(sctx);
    EVP_MD_CTX_dispose(vctx);
    EVP_PKEY_release(key);
}

const Family kP256 = {"EC", "P-256", "SHA256"};
const Family kEd25519 = {"ED25519", nullptr, nullptr};
const Family kEd448 = {"ED448", nullptr, nullptr};
const Family kSm2 = {"SM2", nullptr, "SM3"};

void BM_FrontEndSignP256(benchmark::State& s) { run(s, kP256, false); }
void BM_FrontEndVerifyP256(benchmark::State& s) { run(s, kP256, true); }
void BM_FrontEndSignEd25519(benchmark::State& s) { run(s, kEd25519, false); }
void BM_FrontEndVerifyEd25519(benchmark::State& s) { run(s, kEd25519, true); }
void BM_FrontEndSignEd448(benchmark::State& s) { run(s, kEd448, false); }
void BM_FrontEndVerifyEd448(benchmark::State& s) { run(s, kEd448, true); }
void BM_FrontEndSignSm2(benchmark::State& s) { run(s, kSm2, false); }
void BM_FrontEndVerifySm2(benchmark::State& s) { run(s, kSm2, true); }

BENCHMARK(BM_FrontEndSignP256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrontEndVerifyP256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrontEndSignEd25519)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrontEndVerifyEd25519)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrontEndSignEd448)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrontEndVerifyEd448)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrontEndSignSm2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrontEndVerifySm2)->Unit(benchmark::kMicrosecond);

}  // namespace
