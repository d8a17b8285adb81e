// Throughput of the classic block and stream ciphers in CBC (or stream)
// form over 1024 bytes, and one crypt(3) hash (direct calls).
#include <benchmark/benchmark.h>

#include <vector>

#include "varnel/blowfish.h"
#include "varnel/cast.h"
#include "varnel/des.h"
#include "varnel/idea.h"
#include "varnel/rc2.h"
#include "varnel/rc4.h"
#include "varnel/rc5.h"

namespace {

// Times CBC over 64-bit block ciphers, RC4 and a crypt(3) hash. Each throughput benchmark expands
// its key before the timed loop, then gives run a lambda that transforms one buffer in place, so a
// round's input is the previous round's output. The length is 128 whole 8-byte blocks, so no
// partial block arises.
constexpr size_t kLen = 1024;
const unsigned char kKey[16] = {1, 35, 69, 103, 137, 171, 205, 239, 254, 220, 186, 152, 118, 84, 50, 16};

template <class F>
void run(benchmark::State& state, F&& f) {
    std::vector<unsigned char> buf(kLen, 0x5a);
    for (auto _ : state) {
        f(buf.data());
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kLen));
}

void BM_DesCbc(benchmark::State& state) {
    DES_SCHED ks;
    DES_prepare_key_unchecked(kKey, &ks);
    unsigned char iv[8] = {};
    run(state, [&](unsigned char* b) { DES_cbc_run(b, b, kLen, &ks, iv, 1); });
}
BENCHMARK(BM_DesCbc);

void BM_Ede3Cbc(benchmark::State& state) {
    DES_SCHED k1, k2, k3;
    DES_prepare_key_unchecked(kKey, &k1);
    DES_prepare_key_unchecked(kKey + 8, &k2);
    // The third key overlaps the first two: bytes 0-7, 8-15 and 4-11 of kKey give three different
    // DES keys out of 16 bytes.
    DES_prepare_key_unchecked(kKey + 4, &k3);
    unsigned char iv[8] = {};
    run(state, [&](unsigned char* b) { DES_ede3_cbc_run(b, b, kLen, &k1, &k2, &k3, iv, 1); });
}
BENCHMARK(BM_Ede3Cbc);

void BM_BlowfishCbc(benchmark::State& state) {
    BF_SCHED ks;
    BF_prepare_key(&ks, 16, kKey);
    unsigned char iv[8] = {};
    run(state, [&](unsigned char* b) { BF_cbc_run(b, b, kLen, &ks, iv, 1); });
}
BENCHMARK(BM_BlowfishCbc);

void BM_CastCbc(benchmark::State& state) {
    CAST_SCHED ks;
    CAST_prepare_key(&ks, 16, kKey);
    unsigned char iv[8] = {};
    run(state, [&](unsigned char* b) { CAST_cbc_run(b, b, kLen, &ks, iv, 1); });
}
BENCHMARK(BM_CastCbc);

// The CAST-128 key set-up on its own.
void BM_CastKeySetup(benchmark::State& state) {
    CAST_SCHED ks;
    for (auto _ : state) {
        // Overwrites the same schedule each round; no byte count is set, so the result is time per
        // set-up.
        CAST_prepare_key(&ks, 16, kKey);
        benchmark::DoNotOptimize(ks);
    }
}
BENCHMARK(BM_CastKeySetup);

void BM_Rc2Cbc(benchmark::State& state) {
    RC2_SCHED ks;
    // RC2 takes its effective key bits apart from the key length; 128 uses the full 16 bytes.
    RC2_prepare_key(&ks, 16, kKey, 128);
    unsigned char iv[8] = {};
    run(state, [&](unsigned char* b) { RC2_cbc_run(b, b, kLen, &ks, iv, 1); });
}
BENCHMARK(BM_Rc2Cbc);

void BM_Rc5Cbc(benchmark::State& state) {
    RC5_32_SCHED ks;
    // 12 is the number of rounds, on which RC5's speed directly depends.
    RC5_32_prepare_key(&ks, 16, kKey, 12);
    unsigned char iv[8] = {};
    run(state, [&](unsigned char* b) { RC5_32_cbc_run(b, b, kLen, &ks, iv, 1); });
}
BENCHMARK(BM_Rc5Cbc);

void BM_IdeaCbc(benchmark::State& state) {
    IDEA_SCHED ks;
    // IDEA decrypts with a different schedule, so this one has to go with the encrypting
    // direction.
    IDEA_prepare_encrypt_key(kKey, &ks);
    unsigned char iv[8] = {};
    run(state, [&](unsigned char* b) { IDEA_cbc_run(b, b, kLen, &ks, iv, 1); });
}
BENCHMARK(BM_IdeaCbc);

void BM_Rc4(benchmark::State& state) {
    RC4_STATE st;
    RC4_prepare_key(&st, 16, kKey);
    // The keystream position in st carries on from round to round, so key set-up stays out of the
    // timing.
    run(state, [&](unsigned char* b) { RC4_stream_xor(&st, kLen, b, b); });
}
BENCHMARK(BM_Rc4);

void BM_Crypt(benchmark::State& state) {
    // Two salt characters, eleven of hash and the terminating null make 14.
    char out[14];
    for (auto _ : state) benchmark::DoNotOptimize(DES_crypt_into("password", "ab", out));
}
BENCHMARK(BM_Crypt);

}  // namespace
