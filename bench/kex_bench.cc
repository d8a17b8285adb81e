// Key-share derivation through the front end, as a TLS handshake runs it
// (context for the own key, derive start, peer attached with its full
// public check, derive): X25519, X448, P-256 and ffdhe2048; and RSA
// decryption in the TLS premaster mode (2048-bit key).
#include <benchmark/benchmark.h>

#include "bench/bench_opener.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"
#include "varnel/pkey_ops.h"

namespace {

EVP_PKEY* generate(const char* type, const char* group, int bits = 0) {
    EVP_PKEY_CTX* g = EVP_PKEY_CTX_create_for_name(nullptr, type, nullptr);
    EVP_PKEY* k = nullptr;
    if (EVP_PKEY_keygen_start(g) == 1) {
        if (group != nullptr) EVP_PKEY_CTX_set_group_name(g, group);
        if (bits != 0) {
            size_t b = static_cast<size_t>(bits);
            VARL_PARAM p[] = {VARL_PARAM_make_size("bits", &b), VARL_PARAM_make_terminator()};
            EVP_PKEY_CTX_apply_params(g, p);
        }
        EVP_PKEY_generate(g, &k);
    }
    EVP_PKEY_CTX_release(g);
    return k;
}

// peers > 1: a different peer key each time in turn, as handshakes meet
// them (nothing about the peer value can be kept from the last one).
void derive(benchmark::State& state, const char* type, const char* group, int validate = 1, int peers = 1) {
    InData in;
    Task task;
    EVP_PKEY* a = generate(type, group);
    EVP_PKEY* b[8] = {};
    bool ok = a != nullptr;
    for (int i = 0; i < peers; ++i) ok = ok && (b[i] = generate(type, group)) != nullptr;
    if (!ok) {
        state.SkipWithError("no keys");
        return;
    }
    unsigned char out[512];
    int next = 0;
    for (auto _ : state) {
        EVP_PKEY_CTX* c = EVP_PKEY_CTX_create_for_key(nullptr, a, nullptr);
        size_t n = sizeof out;
        if (EVP_PKEY_derive_start(c) != 1 || EVP_PKEY_derive_set_peer_ex(c, b[next], validate) != 1 ||
            EVP_PKEY_derive(c, out, &n) != 1)
            state.SkipWithError("derive failed");
        benchmark::DoNotOptimize(out);
        EVP_PKEY_CTX_release(c);
        next = (next + 1) % peers;
    }
    EVP_PKEY_release(a);
    for (EVP_PKEY* k : b) EVP_PKEY_release(k);
}

void BM_DeriveX25519(benchmark::State& s) { derive(s, "X25519", nullptr); }
void BM_DeriveX448(benchmark::State& s) { derive(s, "X448", nullptr); }
void BM_DeriveP256(benchmark::State& s) { derive(s, "EC", "prime256v1"); }
void BM_DeriveFfdhe2048(benchmark::State& s) { derive(s, "DH", "ffdhe2048"); }
// The same without the front end's peer check (the exchanges' own checks run).
void BM_DeriveP256Unchecked(benchmark::State& s) { derive(s, "EC", "prime256v1", 0); }
void BM_DeriveFfdhe2048Unchecked(benchmark::State& s) { derive(s, "DH", "ffdhe2048", 0); }
void BM_DeriveFfdhe2048NewPeers(benchmark::State& s) { derive(s, "DH", "ffdhe2048", 1, 8); }
void BM_DeriveFfdhe2048UncheckedNewPeers(benchmark::State& s) { derive(s, "DH", "ffdhe2048", 0, 8); }
BENCHMARK(BM_DeriveX25519);
BENCHMARK(BM_DeriveP256Unchecked);
BENCHMARK(BM_DeriveFfdhe2048Unchecked);
BENCHMARK(BM_DeriveX448);
BENCHMARK(BM_DeriveP256);
BENCHMARK(BM_DeriveFfdhe2048);
BENCHMARK(BM_DeriveFfdhe2048NewPeers);
BENCHMARK(BM_DeriveFfdhe2048UncheckedNewPeers);

// The front-end steps of one X25519 key share as a TLS 1.3 end takes them,
// without the arithmetic: the peer's key made from its group and its 32
// bytes, a generation context for the own key set up to the point of
// generating, and the derivation context started with the peer attached
// and checked. What this costs is the front end's alone.
void BM_X25519ShareFrontEnd(benchmark::State& state) {
    InData in;
    Task task;
    EVP_PKEY* own = generate("X25519", nullptr);
    EVP_PKEY* other = generate("X25519", nullptr);
    unsigned char* share = nullptr;
    const size_t share_len = other != nullptr ? EVP_PKEY_get_encoded_pubkey(other, &share) : 0;
    if (own == nullptr || share_len != 32) {
        state.SkipWithError("no keys");
        return;
    }
    for (auto _ : state) {
        EVP_PKEY_CTX* p = EVP_PKEY_CTX_create_for_name(nullptr, "X25519", nullptr);
        EVP_PKEY* peer = nullptr;
        if (p == nullptr || EVP_PKEY_paramgen_start(p) != 1 || EVP_PKEY_CTX_set_group_name(p, "x25519") != 1 ||
            EVP_PKEY_paramgen(p, &peer) != 1 || EVP_PKEY_set_encoded_pubkey(peer, share, share_len) != 1)
            state.SkipWithError("peer key failed");
        EVP_PKEY_CTX_release(p);
        EVP_PKEY_CTX* g = EVP_PKEY_CTX_create_for_name(nullptr, "X25519", nullptr);
        if (g == nullptr || EVP_PKEY_keygen_start(g) != 1 || EVP_PKEY_CTX_set_group_name(g, "x25519") != 1)
            state.SkipWithError("generation set-up failed");
        EVP_PKEY_CTX_release(g);
        EVP_PKEY_CTX* c = EVP_PKEY_CTX_create_for_key(nullptr, own, nullptr);
        if (c == nullptr || EVP_PKEY_derive_start(c) != 1 || EVP_PKEY_derive_attach_peer(c, peer) != 1)
            state.SkipWithError("derive set-up failed");
        EVP_PKEY_CTX_release(c);
        EVP_PKEY_release(peer);
    }
    CRYPTO_mem_release(share, __FILE__, __LINE__);
    EVP_PKEY_release(own);
    EVP_PKEY_release(other);
}
BENCHMARK(BM_X25519ShareFrontEnd);

// A peer key made from its 32 raw bytes and attached (and checked) to a
// started derivation context, without the derivation.
void BM_X25519RawPeerAttach(benchmark::State& state) {
    InData in;
    Task task;
    EVP_PKEY* own = generate("X25519", nullptr);
    EVP_PKEY* other = generate("X25519", nullptr);
    unsigned char pub[32];
    size_t len = sizeof pub;
    EVP_PKEY_CTX* c = own != nullptr ? EVP_PKEY_CTX_create_for_key(nullptr, own, nullptr) : nullptr;
    if (other == nullptr || EVP_PKEY_get_raw_public_key(other, pub, &len) != 1 || c == nullptr ||
        EVP_PKEY_derive_start(c) != 1) {
        state.SkipWithError("no keys");
        return;
    }
    for (auto _ : state) {
        EVP_PKEY* peer = EVP_PKEY_make_raw_public_key_ex(nullptr, "X25519", nullptr, pub, len);
        if (peer == nullptr || EVP_PKEY_derive_attach_peer(c, peer) != 1) state.SkipWithError("attach failed");
        EVP_PKEY_release(peer);
    }
    EVP_PKEY_CTX_release(c);
    EVP_PKEY_release(own);
    EVP_PKEY_release(other);
}
BENCHMARK(BM_X25519RawPeerAttach);

void BM_RsaPremasterDecrypt2048(benchmark::State& state) {
    InData in;
    Task task;
    EVP_PKEY* k = generate("RSA", nullptr, 2048);
    if (k == nullptr) {
        state.SkipWithError("no key");
        return;
    }
    unsigned char pm[48] = {3, 3}, ct[256], out[48];
    size_t ctlen = sizeof ct;
    EVP_PKEY_CTX* e = EVP_PKEY_CTX_create_for_key(nullptr, k, nullptr);
    if (EVP_PKEY_encrypt_start(e) != 1 || EVP_PKEY_encrypt(e, ct, &ctlen, pm, sizeof pm) != 1)
        state.SkipWithError("encrypt failed");
    EVP_PKEY_CTX_release(e);
    int mode = 7;
    unsigned int version = 0x0303;
    VARL_PARAM p[] = {VARL_PARAM_make_int("pad-mode", &mode), VARL_PARAM_make_uint("tls-client-version", &version),
                      VARL_PARAM_make_terminator()};
    EVP_PKEY_CTX* d = EVP_PKEY_CTX_create_for_key(nullptr, k, nullptr);
    if (EVP_PKEY_decrypt_start_ex(d, p) != 1) state.SkipWithError("start failed");
    for (auto _ : state) {
        size_t n = sizeof out;
        if (EVP_PKEY_decrypt(d, out, &n, ct, ctlen) != 1) state.SkipWithError("decrypt failed");
        benchmark::DoNotOptimize(out);
    }
    EVP_PKEY_CTX_release(d);
    EVP_PKEY_release(k);
}
BENCHMARK(BM_RsaPremasterDecrypt2048);

}  // namespace
