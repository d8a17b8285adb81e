// AES throughput: the table block function, and CBC, CTR and GCM over it
// for 128- and 256-bit keys at record-like sizes.
#include <benchmark/benchmark.h>

#include <vector>

#include "internal/aes.h"
#include "internal/mem.h"
#include "internal/modes.h"

namespace {

// A key object expands one fixed byte pattern into an encryption and a decryption schedule, and
// the mode benchmarks pass the matching schedule, together with a block function, to the generic
// CBC, CTR and GCM routines. Schedules are built before the timed loops, so key setup is not
// measured. Buffers are processed in place, and each pass works on the output of the one before.
// BM_AesBlockSet stands apart: it takes its functions from the set that a capability word selects.
struct Key {
    AES_SCHED enc{}, dec{};
    explicit Key(int bits) {
        unsigned char k[32];
        for (int i = 0; i < 32; ++i) k[i] = static_cast<unsigned char>(i);
        AES_prepare_encrypt_schedule(k, bits, &enc);
        AES_prepare_decrypt_schedule(k, bits, &dec);
    }
};

const BLOCK128_FN kEnc = tamzel::aes::kTableImpl.encrypt;

void BM_AesBlock(benchmark::State& state) {
    Key k(static_cast<int>(state.range(0)));
    unsigned char b[16] = {};
    for (auto _ : state) {
        // Output feeds the next input, so blocks form a dependent chain and cannot overlap; the
        // figure reflects the latency of one block.
        AES_encrypt_block(b, b, &k.enc);
        benchmark::DoNotOptimize(b);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 16);
}
BENCHMARK(BM_AesBlock)->Arg(128)->Arg(256);

// AES-128 blocks through each set, picked by capability word.
void BM_AesBlockSet(benchmark::State& state) {
    const auto& impl = tamzel::aes::select(static_cast<uint32_t>(state.range(0)));
    // The label records which set was really chosen, since the argument is only a capability word.
    state.SetLabel(impl.name);
    unsigned char k[16] = {1}, b[16] = {};
    AES_SCHED s;
    impl.prepare_encrypt(k, 128, &s);
    for (auto _ : state) {
        impl.encrypt(b, b, &s);
        benchmark::DoNotOptimize(b);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 16);
}
BENCHMARK(BM_AesBlockSet)->Arg(VARNEL_PPC_FPU)->Arg(VARNEL_PPC_ALTIVEC)->Arg(VARNEL_PPC_CRYPTO207);

void BM_AesCbcEncrypt(benchmark::State& state) {
    Key k(static_cast<int>(state.range(0)));
    const size_t n = static_cast<size_t>(state.range(1));
    // For n = 1350 the last partial block is written out in full: 85 blocks make 1360 bytes, which
    // fits in the 1366 allocated.
    std::vector<unsigned char> buf(n + 16);  // CBC writes whole blocks
    unsigned char iv[16] = {};
    for (auto _ : state) {
        CRYPTO_cbc128_chain_encrypt(buf.data(), buf.data(), n, &k.enc, iv, kEnc);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_AesCbcDecrypt(benchmark::State& state) {
    Key k(static_cast<int>(state.range(0)));
    const size_t n = static_cast<size_t>(state.range(1));
    std::vector<unsigned char> buf(n + 16);  // CBC writes whole blocks
    unsigned char iv[16] = {};
    for (auto _ : state) {
        // Decryption needs the dec schedule and the decrypt function together; enc with this
        // function would not invert the cipher.
        CRYPTO_cbc128_chain_decrypt(buf.data(), buf.data(), n, &k.dec, iv, tamzel::aes::kTableImpl.decrypt);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_AesCtr(benchmark::State& state) {
    Key k(static_cast<int>(state.range(0)));
    const size_t n = static_cast<size_t>(state.range(1));
    std::vector<unsigned char> buf(n + 16);  // CBC writes whole blocks
    unsigned char ctr[16] = {}, ecount[16];
    // Zero means no keystream is left over, so ecount may start uninitialised. Counter, ecount and
    // num live outside the loop because together they hold the position in the stream between
    // calls.
    int num = 0;
    for (auto _ : state) {
        CRYPTO_ctr128_keystream_crypt(buf.data(), buf.data(), n, &k.enc, ctr, ecount, &num, kEnc);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

// One TLS-record-like message: nonce, 13 bytes of AAD, seal, tag.
void gcm_message(benchmark::State& state, uint32_t ghash_caps) {
    Key k(static_cast<int>(state.range(0)));
    const size_t n = static_cast<size_t>(state.range(1));
    std::vector<unsigned char> buf(n + 16);  // CBC writes whole blocks
    unsigned char iv[12] = {}, aad[13] = {}, tag[16];
    GCM128_STATE st;
    // Work that depends only on the key happens once here; ghash_caps chooses the GHASH form while
    // the block cipher stays the table one, so BM_AesGcm and BM_AesGcmClmulGhash differ only in
    // GHASH.
    gcm128_setup_for(&st, &k.enc, kEnc, ghash_caps);
    for (auto _ : state) {
        // The order is fixed: the nonce starts a new message, AAD must come before the payload,
        // and the tag is read last.
        CRYPTO_gcm128_set_nonce(&st, iv, 12);
        CRYPTO_gcm128_absorb_aad(&st, aad, 13);
        CRYPTO_gcm128_seal(&st, buf.data(), buf.data(), n);
        CRYPTO_gcm128_read_tag(&st, tag, 16);
        benchmark::DoNotOptimize(tag);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}
void BM_AesGcm(benchmark::State& state) { gcm_message(state, 0); }
void BM_AesGcmClmulGhash(benchmark::State& state) { gcm_message(state, VARNEL_PPC_CRYPTO207); }

// Pairs arrive as range(0) = key bits and range(1) = message bytes, giving 2 x 6 = 12 runs per
// benchmark.
void sizes(benchmark::internal::Benchmark* b) {
    for (int bits : {128, 256})
        for (int n : {16, 64, 256, 1350, 8192, 16384}) b->Args({bits, n});
}
BENCHMARK(BM_AesCbcEncrypt)->Apply(sizes);
BENCHMARK(BM_AesCbcDecrypt)->Apply(sizes);
BENCHMARK(BM_AesCtr)->Apply(sizes);
BENCHMARK(BM_AesGcm)->Apply(sizes);
BENCHMARK(BM_AesGcmClmulGhash)->Args({128, 1350})->Args({128, 16384});

}  // namespace
