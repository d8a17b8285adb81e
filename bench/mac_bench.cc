// MAC speed: HMAC-SHA256 over 64 bytes and 16 KiB (the keyed state
// restarted per message, and the MAC front end), and the constant-time MAC
// of a 16 KiB CBC record.
#include <benchmark/benchmark.h>

#include "bench_opener.h"

#include <vector>

#include "internal/ssl_record_mac.h"
#include "varnel/evp.h"
#include "varnel/hmac.h"
#include "varnel/mac.h"

namespace {

// Measures keyed SHA-256 in three loops. Two functions make the HMAC of the same message under the
// same key, one through HMAC_STATE and one through EVP_MAC_CTX, so their results can be set side
// by side; both load the key once before the loop and then only restart. The third calls the
// record MAC function directly on a fixed payload. Contexts and buffers are made before the loops
// and released after them, which leaves per-message work alone inside the timing.
void BM_HmacSha256State(benchmark::State& state) {
    InData in;
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> msg(n, 0x61), key(32, 0x0b);
    HMAC_STATE* s = HMAC_STATE_alloc();
    HMAC_begin(s, key.data(), 32, EVP_builtin_sha256(), nullptr);
    unsigned char out[32];
    for (auto _ : state) {
        // Null key and digest leave those set before the loop in force; passing the key here would
        // time its setup as well.
        HMAC_begin(s, nullptr, 0, nullptr, nullptr);
        HMAC_feed(s, msg.data(), n);
        HMAC_finish(s, out, nullptr);
        benchmark::DoNotOptimize(out);
    }
    HMAC_STATE_dispose(s);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}
BENCHMARK(BM_HmacSha256State)->Name("HMAC_SHA256_state")->Arg(64)->Arg(16384);

void BM_HmacSha256FrontEnd(benchmark::State& state) {
    InData in;
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> msg(n, 0x61), key(32, 0x0b);
    EVP_MAC* mac = EVP_MAC_obtain(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    char sha[] = "SHA2-256";
    VARL_PARAM p[] = {VARL_PARAM_make_utf8_string("digest", sha, 0), VARL_PARAM_make_terminator()};
    // The digest name is needed only at this keyed start; the restarts in the loop pass neither
    // key nor parameters.
    EVP_MAC_start(ctx, key.data(), key.size(), p);
    unsigned char out[32];
    size_t len = 0;
    for (auto _ : state) {
        EVP_MAC_start(ctx, nullptr, 0, nullptr);
        EVP_MAC_feed(ctx, msg.data(), n);
        EVP_MAC_finish(ctx, out, &len, sizeof out);
        benchmark::DoNotOptimize(out);
    }
    EVP_MAC_CTX_dispose(ctx);
    EVP_MAC_release(mac);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}
BENCHMARK(BM_HmacSha256FrontEnd)->Name("HMAC_SHA256_mac_ctx")->Arg(64)->Arg(16384);

// A 16 KiB record payload with its SHA-256 MAC and a full padding block.
void BM_RecordMac(benchmark::State& state) {
    InData in;
    // Data, SHA-256 tag and padding: 16384 + 32 = 16416 is already a multiple of 16, so CBC
    // padding takes a whole further block, 16432 bytes in all.
    const size_t payload = 16384 + 32 + 16;
    std::vector<unsigned char> record(payload, 0x42), header(13, 0x17), secret(32, 0x99);
    EVP_MD* md = EVP_MD_obtain(nullptr, "SHA2-256", nullptr);
    unsigned char out[64];
    size_t outl = 0;
    for (auto _ : state) {
        varl_tls_cbc_record_mac(md, out, &outl, header.data(), record.data(), 16384, payload, secret.data(),
                                secret.size(), 0);
        benchmark::DoNotOptimize(out);
    }
    EVP_MD_release(md);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 16384);
}
BENCHMARK(BM_RecordMac)->Name("TLS_CBC_record_MAC_SHA256_16KiB");

}  // namespace
