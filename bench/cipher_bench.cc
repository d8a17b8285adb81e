// Cipher front end beside the raw core: AES-128-CBC decryption and
// AES-128-CTR through a cipher context (fetched from the default provider)
// and through the selected AES set's own CBC and CTR routines, at 64 B,
// 1350 B and 16 KiB (CBC over the whole blocks of each: 64, 1344, 16384).
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_opener.h"
#include "internal/aes.h"
#include "varnel/evp.h"
#include "varnel/modes.h"

namespace {

const unsigned char kKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const unsigned char kIv[16] = {};

void BM_EvpCipher(benchmark::State& state, const char* name, int enc) {
    InData in;
    EVP_CIPHER* c = EVP_CIPHER_obtain(nullptr, name, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    const int n = static_cast<int>(state.range(0)) & (enc ? -1 : ~15);
    std::vector<unsigned char> buf(static_cast<size_t>(n)), out(static_cast<size_t>(n) + 32);
    if (!c || !EVP_CipherInitFresh(ctx, c, kKey, kIv, enc)) {
        state.SkipWithError("no cipher");
        return;
    }
    // Padding off: each iteration is one whole message of n bytes.
    EVP_CIPHER_CTX_raise_flags(ctx, 0x100);
    unsigned int pad = 0;
    VARL_PARAM p[] = {VARL_PARAM_make_uint("padding", &pad), VARL_PARAM_make_terminator()};
    EVP_CipherInitParams(ctx, nullptr, nullptr, kIv, enc, p);
    for (auto _ : state) {
        int len = 0, fin = 0;
        EVP_CipherInitFresh(ctx, nullptr, nullptr, kIv, -1);
        EVP_CipherProcess(ctx, out.data(), &len, buf.data(), n);
        EVP_CipherFinish(ctx, out.data() + len, &fin);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
    EVP_CIPHER_CTX_dispose(ctx);
    EVP_CIPHER_release(c);
}

void BM_EvpAes128CbcDecrypt(benchmark::State& state) { BM_EvpCipher(state, "AES-128-CBC", 0); }
void BM_EvpAes128Ctr(benchmark::State& state) { BM_EvpCipher(state, "AES-128-CTR", 1); }

void BM_RawAes128CbcDecrypt(benchmark::State& state) {
    InData in;
    const auto& impl = tamzel::aes::select_current();
    state.SetLabel(impl.name);
    AES_SCHED s;
    impl.prepare_decrypt(kKey, 128, &s);
    const size_t n = static_cast<size_t>(state.range(0)) & ~size_t{15};
    std::vector<unsigned char> buf(n), out(n);
    for (auto _ : state) {
        unsigned char iv[16] = {};
        if (impl.cbc)
            impl.cbc(buf.data(), out.data(), n, &s, iv, 0);
        else
            CRYPTO_cbc128_chain_decrypt(buf.data(), out.data(), n, &s, iv, impl.decrypt);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_RawAes128Ctr(benchmark::State& state) {
    InData in;
    const auto& impl = tamzel::aes::select_current();
    state.SetLabel(impl.name);
    AES_SCHED s;
    impl.prepare_encrypt(kKey, 128, &s);
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> buf(n), out(n);
    for (auto _ : state) {
        unsigned char ctr[16] = {}, ecount[16] = {};
        int num = 0;
        if (impl.ctr32)
            CRYPTO_ctr128_crypt_ctr32(buf.data(), out.data(), n, &s, ctr, ecount, &num, impl.ctr32);
        else
            CRYPTO_ctr128_keystream_crypt(buf.data(), out.data(), n, &s, ctr, ecount, &num, impl.encrypt);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

BENCHMARK(BM_EvpAes128CbcDecrypt)->Arg(64)->Arg(1350)->Arg(16384);
BENCHMARK(BM_RawAes128CbcDecrypt)->Arg(64)->Arg(1350)->Arg(16384);
BENCHMARK(BM_EvpAes128Ctr)->Arg(64)->Arg(1350)->Arg(16384);
BENCHMARK(BM_RawAes128Ctr)->Arg(64)->Arg(1350)->Arg(16384);

}  // namespace
