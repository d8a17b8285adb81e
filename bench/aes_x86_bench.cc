// AES-128 through the set the host's word picks (host) and the table set
// (word 0): GCM seal at 1350 and 16384 bytes, CTR, CBC decryption and XTS
// encryption; and the SSSE3 set's CBC decryption.
#include <benchmark/benchmark.h>

#include <vector>

#include "internal/aes.h"
#include "internal/modes.h"
#include "x86_forms_bench.h"

namespace {

// A capability word selects an AES set, and this object keeps a reference to that set beside the
// two schedules its own prepare functions built. Each benchmark then uses the set's bulk routine;
// where GCM, CTR and CBC find that pointer null, they fall back to the generic mode code over the
// set's block function. XTS has no fallback and is skipped instead. Schedules must stay with the
// set that made them, which is why both live in one object.
struct Setup {
    const tamzel::aes::Impl& impl;
    AES_SCHED enc{}, dec{};
    explicit Setup(uint32_t word) : impl(tamzel::aes::select(word)) {
        unsigned char k[16];
        for (int i = 0; i < 16; ++i) k[i] = static_cast<unsigned char>(i * 3);
        impl.prepare_encrypt(k, 128, &enc);
        impl.prepare_decrypt(k, 128, &dec);
    }
};

uint32_t word_of(bool host) { return host ? host_word() : 0; }

void BM_Aes128GcmSeal(benchmark::State& state, bool host) {
    const uint32_t word = word_of(host);
    Setup s(word);
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> buf(n, 0x11);
    unsigned char iv[12] = {1}, aad[13] = {2}, tag[16];
    GCM128_STATE g;
    // The same word goes to the GCM setup, so the GHASH choice follows the same capabilities as
    // the AES set.
    gcm128_setup_for(&g, &s.enc, s.impl.encrypt, word);
    state.SetLabel(s.impl.name);
    for (auto _ : state) {
        CRYPTO_gcm128_set_nonce(&g, iv, sizeof iv);
        CRYPTO_gcm128_absorb_aad(&g, aad, sizeof aad);
        // The bulk counter routine is optional in a set. With it, sealing can process many counter
        // blocks per call; without it, the generic path encrypts through impl.encrypt.
        if (s.impl.ctr32)
            CRYPTO_gcm128_seal_ctr32(&g, buf.data(), buf.data(), n, s.impl.ctr32);
        else
            CRYPTO_gcm128_seal(&g, buf.data(), buf.data(), n);
        CRYPTO_gcm128_read_tag(&g, tag, 16);
        benchmark::DoNotOptimize(tag);
    }
    count_bytes(state, n);
}
BENCHMARK_CAPTURE(BM_Aes128GcmSeal, host, true)->Arg(1350)->Arg(16384);
// Word 0 gives the baseline for the host run of the same size.
BENCHMARK_CAPTURE(BM_Aes128GcmSeal, table, false)->Arg(16384);

void BM_Aes128Ctr(benchmark::State& state, bool host) {
    Setup s(word_of(host));
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> buf(n, 0x22);
    unsigned char ctr[16] = {3}, ecount[16];
    int num = 0;
    state.SetLabel(s.impl.name);
    for (auto _ : state) {
        // The bulk routine counts in blocks, so 16384 bytes become 1024. A size that is not a
        // multiple of 16 would lose its tail here while count_bytes still counted n; ecount and
        // num serve only the fallback.
        if (s.impl.ctr32)
            s.impl.ctr32(buf.data(), buf.data(), n / 16, &s.enc, ctr);
        else
            CRYPTO_ctr128_keystream_crypt(buf.data(), buf.data(), n, &s.enc, ctr, ecount, &num, s.impl.encrypt);
        benchmark::DoNotOptimize(buf.data());
    }
    count_bytes(state, n);
}
BENCHMARK_CAPTURE(BM_Aes128Ctr, host, true)->Arg(16384);

void BM_Aes128CbcDecrypt(benchmark::State& state, bool host) {
    Setup s(word_of(host));
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> buf(n, 0x33);
    unsigned char iv[16] = {4};
    state.SetLabel(s.impl.name);
    for (auto _ : state) {
        // The final 0 selects decryption and has to agree with the dec schedule passed beside it.
        if (s.impl.cbc)
            s.impl.cbc(buf.data(), buf.data(), n, &s.dec, iv, 0);
        else
            CRYPTO_cbc128_chain_decrypt(buf.data(), buf.data(), n, &s.dec, iv, s.impl.decrypt);
        benchmark::DoNotOptimize(buf.data());
    }
    count_bytes(state, n);
}
BENCHMARK_CAPTURE(BM_Aes128CbcDecrypt, host, true)->Arg(16384);

// One 16 KiB XTS data unit per call, AES-128 for both keys.
void BM_Aes128XtsEncrypt(benchmark::State& state, bool host) {
    Setup s(word_of(host));
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> buf(n, 0x44);
    unsigned char iv[16] = {5};
    state.SetLabel(s.impl.name);
    // Tested before the loop, so a set without XTS reports a skipped run rather than calling a
    // null pointer.
    if (!s.impl.xts_encrypt) {
        state.SkipWithError("no XTS in this set");
        return;
    }
    for (auto _ : state) {
        s.impl.xts_encrypt(buf.data(), buf.data(), n, &s.enc, &s.enc, iv);
        benchmark::DoNotOptimize(buf.data());
    }
    count_bytes(state, n);
}
BENCHMARK_CAPTURE(BM_Aes128XtsEncrypt, host, true)->Arg(16384);

// The vector-permute set, which the host picks when it lacks AES-NI.
void BM_Aes128Ssse3CbcDecrypt(benchmark::State& state) {
    // The word is fixed instead of taken from the host, so the processor must support SSSE3, and
    // the selected set must supply cbc, which is called with no fallback.
    Setup s(VARNEL_X86_SSSE3);
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> buf(n, 0x33);
    unsigned char iv[16] = {4};
    state.SetLabel(s.impl.name);
    for (auto _ : state) {
        s.impl.cbc(buf.data(), buf.data(), n, &s.dec, iv, 0);
        benchmark::DoNotOptimize(buf.data());
    }
    count_bytes(state, n);
}
BENCHMARK(BM_Aes128Ssse3CbcDecrypt)->Arg(16384);

}  // namespace
