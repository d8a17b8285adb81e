// AEAD ciphers through the cipher front end: AES-128-GCM and
// ChaCha20-Poly1305 sealing a message (13 bytes of AAD) at 64 B, 1350 B and
// 16 KiB, and one 16 KiB TLS 1.2 record through the one-call path.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_opener.h"
#include "internal/bn_rand_source.h"
#include "internal/evp_impl.h"
#include "varnel/evp.h"
#include "varnel/params.h"

namespace {

// Both benchmarks drive a cipher through its context and differ in how a message gets in.
// BM_EvpAeadSeal restarts the context with the nonce on each pass, then feeds AAD and message,
// finishes and queries the tag. BM_TlsRecordSeal sets the key and fixed nonce part once, then
// hands over the AAD and seals a whole record in place with one call. The small functions near the
// end bind cipher names and nonce layouts to these two bodies.
const unsigned char kKey[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const unsigned char kIv[12] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2};
// The last two bytes are a length field left at zero; BM_TlsRecordSeal fills them in its own copy.
const unsigned char kAad[13] = {0, 0, 0, 0, 0, 0, 0, 1, 23, 3, 3, 0, 0};

int set_octets(EVP_CIPHER_CTX* ctx, const char* key, const unsigned char* v, size_t n) {
    // The const_cast is needed because the same parameter type also carries output buffers, as the
    // tag query in BM_EvpAeadSeal shows.
    VARL_PARAM p[] = {VARL_PARAM_make_octet_string(key, const_cast<unsigned char*>(v), n),
                      VARL_PARAM_make_terminator()};
    return evp_cipher_ctx_apply_generic(ctx->cipher, ctx->algctx, p);
}

// Only for the GCM record's initial invocation field.
int bench_random(int, unsigned char* buf, size_t n, unsigned int) {
    for (size_t i = 0; i < n; ++i) buf[i] = static_cast<unsigned char>(i);
    return 1;
}

void BM_EvpAeadSeal(benchmark::State& state, const char* name) {
    InData in;
    EVP_CIPHER* c = EVP_CIPHER_obtain(nullptr, name, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    const int n = static_cast<int>(state.range(0));
    std::vector<unsigned char> buf(static_cast<size_t>(n)), out(static_cast<size_t>(n) + 16);
    if (!c || !EVP_CipherInitFresh(ctx, c, kKey, kIv, 1)) {
        state.SkipWithError("no cipher");
        return;
    }
    unsigned char tag[16];
    for (auto _ : state) {
        int len = 0, fin = 0;
        // Cipher and key are null here because they were set before the loop, so a pass pays for a
        // new nonce but passes no key.
        EVP_CipherInitFresh(ctx, nullptr, nullptr, kIv, 1);
        // A null output pointer marks this input as AAD. The length it reports is overwritten by
        // the next call, so len ends up counting message bytes and out.data() + len points just
        // past the ciphertext.
        EVP_CipherProcess(ctx, nullptr, &len, kAad, sizeof(kAad));
        EVP_CipherProcess(ctx, out.data(), &len, buf.data(), n);
        if (!EVP_CipherFinish(ctx, out.data() + len, &fin)) {
            state.SkipWithError("seal failed");
            break;
        }
        VARL_PARAM p[] = {VARL_PARAM_make_octet_string("tag", tag, sizeof(tag)), VARL_PARAM_make_terminator()};
        evp_cipher_ctx_query_generic(ctx->cipher, ctx->algctx, p);
        benchmark::DoNotOptimize(tag);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
    EVP_CIPHER_CTX_dispose(ctx);
    EVP_CIPHER_release(c);
}

// A 16 KiB payload sealed as one record: the explicit nonce (GCM only),
// the payload and the tag, in place.
void BM_TlsRecordSeal(benchmark::State& state, const char* name, size_t fixed, size_t nonce) {
    InData in;
    bn_test_only_install_rand_source(&bench_random);
    EVP_CIPHER* c = EVP_CIPHER_obtain(nullptr, name, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    constexpr size_t kPayload = 16384;
    std::vector<unsigned char> rec(nonce + kPayload + 16);
    unsigned char aad[13];
    __builtin_memcpy(aad, kAad, sizeof(aad));
    // The length in the AAD covers explicit nonce plus payload, without the tag. For GCM that is 8
    // + 16384 = 16392 = 0x4008, giving bytes 0x40 and 0x08; for ChaCha20-Poly1305 it is 0x4000.
    const size_t field = nonce + kPayload;
    aad[11] = static_cast<unsigned char>(field >> 8);
    aad[12] = static_cast<unsigned char>(field);
    if (!c || !EVP_CipherInitFresh(ctx, c, kKey, nullptr, 1) || set_octets(ctx, "tlsivfixed", kIv, fixed) != 1) {
        state.SkipWithError("no cipher");
        bn_test_only_install_rand_source(nullptr);
        return;
    }
    for (auto _ : state) {
        set_octets(ctx, "tlsaad", aad, sizeof(aad));
        if (EVP_CipherRaw(ctx, rec.data(), rec.data(), static_cast<unsigned>(rec.size())) < 0) {
            state.SkipWithError("record refused");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kPayload));
    EVP_CIPHER_CTX_dispose(ctx);
    EVP_CIPHER_release(c);
    // The random source is process-level test state, so it is removed on the way out, as on the
    // setup failure path.
    bn_test_only_install_rand_source(nullptr);
}

void BM_EvpAes128GcmSeal(benchmark::State& state) { BM_EvpAeadSeal(state, "AES-128-GCM"); }
void BM_EvpChaCha20Poly1305Seal(benchmark::State& state) { BM_EvpAeadSeal(state, "ChaCha20-Poly1305"); }
// Fixed and explicit parts must add up to the 12-byte nonce: 4 + 8 here, 12 + 0 for
// ChaCha20-Poly1305.
void BM_TlsRecordAes128Gcm(benchmark::State& state) { BM_TlsRecordSeal(state, "AES-128-GCM", 4, 8); }
void BM_TlsRecordChaCha20Poly1305(benchmark::State& state) { BM_TlsRecordSeal(state, "ChaCha20-Poly1305", 12, 0); }

BENCHMARK(BM_EvpAes128GcmSeal)->Arg(64)->Arg(1024)->Arg(1350)->Arg(16384);
BENCHMARK(BM_EvpChaCha20Poly1305Seal)->Arg(64)->Arg(1350)->Arg(16384);
BENCHMARK(BM_TlsRecordAes128Gcm);
BENCHMARK(BM_TlsRecordChaCha20Poly1305);

}  // namespace
