// Short messages through the front end as an application sends them: the
// algorithm fetched once, one context kept and re-initialised per message,
// beside the raw primitive doing the same work. "cycles" is TSC ticks per
// message; the TSC rate is measured at start-up and shown as "tsc_ghz".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>
#include <x86intrin.h>

#include "bench_opener.h"
#include "internal/call.h"
#include "internal/aes.h"
#include "internal/word_io.h"
#include "varnel/chacha.h"
#include "varnel/evp.h"
#include "varnel/hmac.h"
#include "varnel/mac.h"
#include "varnel/modes.h"
#include "varnel/params.h"
#include "varnel/poly1305.h"
#include "varnel/sha.h"

namespace {

// Each benchmark does its set-up first (fetch, context, key), then hands one message's work to
// run, which counts TSC ticks around it and reports the mean. The front-end forms restart a kept
// context for each message, while the raw forms call the primitives on local state, so the gap
// between two matching rows is the front end's cost. The raw forms call start_up first, since they
// fetch nothing themselves. BM_IndirectCall keeps its own loop because it has no message size.
const unsigned char kKey[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
// Twelve bytes is the nonce length that GCM and ChaCha20-Poly1305 both take directly, so one IV
// serves all the AEAD benchmarks.
const unsigned char kIv[12] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2};
const unsigned char kAad[13] = {0, 0, 0, 0, 0, 0, 0, 1, 23, 3, 3, 0, 0};
// The control numbers of EVP's AEAD get-tag and set-tag commands. The 16 passed next to them in
// the calls is the tag length, not a command.
constexpr int kCtrlGetTag = 16, kCtrlSetTag = 17;

// Counts ticks over a busy wait of at least 50 ms, once per process: the static local keeps the
// result for later callers. For example, 150 million ticks in 0.05 s give 3.0e9.
double tsc_hz() {
    static const double hz = [] {
        using clock = std::chrono::steady_clock;
        const auto t0 = clock::now();
        const uint64_t c0 = __rdtsc();
        while (clock::now() - t0 < std::chrono::milliseconds(50)) {
        }
        const uint64_t c1 = __rdtsc();
        // Divides by the time that really passed, as the wait ends somewhat after the 50 ms mark.
        const double s = std::chrono::duration<double>(clock::now() - t0).count();
        return static_cast<double>(c1 - c0) / s;
    }();
    return hz;
}

// Runs body once per iteration and reports TSC ticks per message.
template <class F>
void run(benchmark::State& state, F&& body) {
    // Asked for before the loop, so the 50 ms wait of the first call stays out of the benchmark's
    // timing.
    const double hz = tsc_hz();
    uint64_t ticks = 0;
    for (auto _ : state) {
        const uint64_t t0 = __rdtsc();
        body();
        // Only the body lies between the two readings, so the loop's own bookkeeping is left out;
        // the cost of reading the counter is not, and weighs most on the shortest messages.
        ticks += __rdtsc() - t0;
    }
    state.counters["cycles"] = static_cast<double>(ticks) / static_cast<double>(state.iterations());
    state.counters["tsc_ghz"] = hz / 1e9;
    // Reads the first argument as the message size, so a benchmark that uses run must be
    // registered with one, as SIZES does.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The fetch is made for its side effect: it runs the library's start-up, which sets the capability
// word that the raw cores choose their forms by. It must come before select_current and before any
// raw core is timed.
void start_up() { EVP_MD_release(EVP_MD_obtain(nullptr, "SHA2-256", nullptr)); }

// Digests.

void BM_Digest(benchmark::State& state, const char* name) {
    InData in;
    std::vector<unsigned char> msg(static_cast<size_t>(state.range(0)), 0x5a);
    EVP_MD* md = EVP_MD_obtain(nullptr, name, nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    // This first init ties the context to the digest, so the first timed message is already a
    // re-initialisation like the later ones.
    if (!md || !ctx || !EVP_DigestInitEngine(ctx, md, nullptr)) {
        state.SkipWithError("no digest");
        return;
    }
    unsigned char out[64];
    unsigned int len = 0;
    run(state, [&] {
        EVP_DigestInitEngine(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, msg.data(), msg.size());
        EVP_DigestFinal_ex(ctx, out, &len);
        benchmark::DoNotOptimize(out);
    });
    EVP_MD_CTX_dispose(ctx);
    EVP_MD_release(md);
}

// Passes the built-in SHA-256 record at each init instead of a fetched method; set beside
// BM_Digest, it shows what that choice costs per message. Nothing is fetched here, hence start_up.
void BM_DigestBuiltin(benchmark::State& state) {
    InData in;
    start_up();
    std::vector<unsigned char> msg(static_cast<size_t>(state.range(0)), 0x5a);
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    unsigned char out[64];
    unsigned int len = 0;
    run(state, [&] {
        EVP_DigestInitEngine(ctx, EVP_builtin_sha256(), nullptr);
        EVP_DigestUpdate(ctx, msg.data(), msg.size());
        EVP_DigestFinal_ex(ctx, out, &len);
        benchmark::DoNotOptimize(out);
    });
    EVP_MD_CTX_dispose(ctx);
}

// The one-call form gets the algorithm by name each time, and the caller holds neither method nor
// context between messages, so whatever the call needs to find and set up is part of the count.
void BM_DigestQuick(benchmark::State& state) {
    InData in;
    start_up();
    std::vector<unsigned char> msg(static_cast<size_t>(state.range(0)), 0x5a);
    unsigned char out[64];
    size_t len = 0;
    run(state, [&] {
        EVP_DigestQuick(nullptr, "SHA2-256", nullptr, msg.data(), msg.size(), out, &len);
        benchmark::DoNotOptimize(out);
    });
}

// The three functions are template arguments, so the calls are direct, and the hash state is a
// fresh local for each message. The 64-byte output holds a SHA-512 digest, the longer of the two
// used.
template <class S, int (*Begin)(S*), int (*Absorb)(S*, const void*, size_t), int (*Finish)(unsigned char*, S*)>
void BM_DigestRaw(benchmark::State& state) {
    InData in;
    start_up();
    std::vector<unsigned char> msg(static_cast<size_t>(state.range(0)), 0x5a);
    unsigned char out[64];
    run(state, [&] {
        S s;
        Begin(&s);
        Absorb(&s, msg.data(), msg.size());
        Finish(out, &s);
        benchmark::DoNotOptimize(out);
    });
}

// HMAC-SHA256, the same key for every message.

void BM_Hmac(benchmark::State& state) {
    InData in;
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> msg(n, 0x61);
    EVP_MAC* mac = EVP_MAC_obtain(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX* ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    char sha[] = "SHA2-256";
    // The name sits in a writable array because the parameter takes a non-const pointer; size 0
    // has the length taken from the string's terminator.
    VARL_PARAM p[] = {VARL_PARAM_make_utf8_string("digest", sha, 0), VARL_PARAM_make_terminator()};
    if (!ctx || !EVP_MAC_start(ctx, kKey, 32, p)) {
        state.SkipWithError("no mac");
        return;
    }
    unsigned char out[32];
    size_t len = 0;
    run(state, [&] {
        // A null key restarts the MAC under the key given before the loop, so keying is not part
        // of the timed work.
        EVP_MAC_start(ctx, nullptr, 0, nullptr);
        EVP_MAC_feed(ctx, msg.data(), n);
        EVP_MAC_finish(ctx, out, &len, sizeof out);
        benchmark::DoNotOptimize(out);
    });
    EVP_MAC_CTX_dispose(ctx);
    EVP_MAC_release(mac);
}

// The keyed state restarted per message: two SHA-256 cores.
void BM_HmacRaw(benchmark::State& state) {
    InData in;
    start_up();
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> msg(n, 0x61);
    unsigned char ipad[64], opad[64];
    for (int i = 0; i < 64; ++i) {
        // The 32-byte key is extended with zeros to the 64-byte block, as HMAC asks for keys
        // shorter than a block.
        const unsigned char k = i < 32 ? kKey[i] : 0;
        ipad[i] = k ^ 0x36;
        opad[i] = k ^ 0x5c;
    }
    SHA256_STATE inner0, outer0;
    SHA256_begin(&inner0);
    SHA256_absorb(&inner0, ipad, 64);
    SHA256_begin(&outer0);
    SHA256_absorb(&outer0, opad, 64);
    unsigned char out[32];
    run(state, [&] {
        SHA256_STATE s = inner0;
        SHA256_absorb(&s, msg.data(), n);
        SHA256_finish(out, &s);
        s = outer0;
        // The inner digest is absorbed before the finish below writes the outer one over it, so
        // one buffer serves both.
        SHA256_absorb(&s, out, 32);
        SHA256_finish(out, &s);
        benchmark::DoNotOptimize(out);
    });
}

// AEAD: IV change, AAD, text, final and the tag, as a TLS record would.

// With in_place, a message without AAD sealed in its own buffer: the four
// calls of the one-message form.
void BM_AeadSeal(benchmark::State& state, const char* name, bool in_place = false) {
    InData in;
    const int n = static_cast<int>(state.range(0));
    std::vector<unsigned char> buf(static_cast<size_t>(n) + 16, 0x33), out(static_cast<size_t>(n) + 16);
    // In place, each iteration encrypts what the last one left in buf. The contents change but the
    // length does not, so the work stays the same.
    unsigned char* dst = in_place ? buf.data() : out.data();
    EVP_CIPHER* c = EVP_CIPHER_obtain(nullptr, name, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    if (!c || !ctx || !EVP_EncryptInitEngine(ctx, c, nullptr, kKey, kIv)) {
        state.SkipWithError("no cipher");
        return;
    }
    unsigned char tag[16];
    run(state, [&] {
        int len = 0, fin = 0;
        // Null cipher and key keep those set before the loop; only the IV is new, which starts the
        // next message without another key set-up.
        EVP_EncryptInitEngine(ctx, nullptr, nullptr, nullptr, kIv);
        // A null output pointer marks the input as AAD. It has to come before the text, and len is
        // then overwritten by the text's own update.
        if (!in_place) EVP_EncryptUpdate(ctx, nullptr, &len, kAad, sizeof(kAad));
        EVP_EncryptUpdate(ctx, dst, &len, buf.data(), n);
        EVP_EncryptFinal_ex(ctx, dst + len, &fin);
        // The tag exists only once the final call has closed the message, so it is read last.
        EVP_CIPHER_CTX_ctrl(ctx, kCtrlGetTag, 16, tag);
        benchmark::DoNotOptimize(tag);
    });
    EVP_CIPHER_CTX_dispose(ctx);
    EVP_CIPHER_release(c);
}

void BM_GcmOpen(benchmark::State& state) {
    InData in;
    const int n = static_cast<int>(state.range(0));
    const size_t len_n = static_cast<size_t>(n);
    std::vector<unsigned char> pt(len_n, 0x33), ct(len_n), out(len_n + 16);
    EVP_CIPHER* c = EVP_CIPHER_obtain(nullptr, "AES-128-GCM", nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    unsigned char tag[16];
    int len = 0, fin = 0;
    // Seals one message to get a ciphertext and its matching tag, then turns the same context to
    // decryption with the key set. The chain stops at the first step that fails.
    if (!c || !ctx || !EVP_EncryptInitEngine(ctx, c, nullptr, kKey, kIv) ||
        !EVP_EncryptUpdate(ctx, nullptr, &len, kAad, sizeof(kAad)) ||
        !EVP_EncryptUpdate(ctx, ct.data(), &len, pt.data(), n) || !EVP_EncryptFinal_ex(ctx, ct.data() + len, &fin) ||
        EVP_CIPHER_CTX_ctrl(ctx, kCtrlGetTag, 16, tag) <= 0 || !EVP_DecryptInitEngine(ctx, c, nullptr, kKey, kIv)) {
        state.SkipWithError("no cipher");
        return;
    }
    bool ok = true;
    run(state, [&] {
        EVP_DecryptInitEngine(ctx, nullptr, nullptr, nullptr, kIv);
        EVP_DecryptUpdate(ctx, nullptr, &len, kAad, sizeof(kAad));
        EVP_DecryptUpdate(ctx, out.data(), &len, ct.data(), n);
        // The expected tag has to be in place before the final call, which compares it with the
        // computed one.
        EVP_CIPHER_CTX_ctrl(ctx, kCtrlSetTag, 16, tag);
        // The final call gives 1 only when the tag matches. One failure clears ok for good, and it
        // is reported once, after the loop.
        ok &= EVP_DecryptFinal_ex(ctx, out.data() + len, &fin) == 1;
        benchmark::DoNotOptimize(out.data());
    });
    if (!ok) state.SkipWithError("open failed");
    EVP_CIPHER_CTX_dispose(ctx);
    EVP_CIPHER_release(c);
}

// The GCM core over the opener's AES set, keyed once.
void BM_GcmRaw(benchmark::State& state, bool seal) {
    InData in;
    start_up();
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> buf(n, 0x33), out(n);
    const tamzel::aes::Impl& impl = tamzel::aes::select_current();
    AES_SCHED ks;
    // 128 is in bits: the schedule uses the first 16 bytes of kKey, the same key as the
    // AES-128-GCM front-end rows.
    impl.prepare_encrypt(kKey, 128, &ks);
    GCM128_STATE gcm;
    CRYPTO_gcm128_setup(&gcm, &ks, impl.encrypt);
    unsigned char tag[16] = {};
    run(state, [&] {
        CRYPTO_gcm128_set_nonce(&gcm, kIv, sizeof(kIv));
        CRYPTO_gcm128_absorb_aad(&gcm, kAad, sizeof(kAad));
        if (seal) {
            CRYPTO_gcm128_seal_ctr32(&gcm, buf.data(), out.data(), n, impl.ctr32);
            CRYPTO_gcm128_read_tag(&gcm, tag, 16);
        } else {
            CRYPTO_gcm128_open_ctr32(&gcm, buf.data(), out.data(), n, impl.ctr32);
            // Nothing here has sealed buf, so tag is not its real tag and the result is consumed,
            // not checked. Decryption and hashing have been done in full by then, whatever the
            // comparison says.
            benchmark::DoNotOptimize(CRYPTO_gcm128_complete(&gcm, tag, 16));
        }
        benchmark::DoNotOptimize(tag);
    });
}

// RFC 8439 section 2.8 over the key stream and Poly1305 directly.
void BM_ChaChaPolyRaw(benchmark::State& state) {
    InData in;
    start_up();
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> buf(n, 0x33), out(n);
    uint32_t key[8];
    for (int i = 0; i < 8; ++i) key[i] = tamzel::word::load_le32(kKey + 4 * i);
    // The size of the Poly1305 state is known only at run time, so its storage is a byte buffer.
    std::vector<unsigned char> polybuf(Poly1305_state_size());
    auto* poly = reinterpret_cast<POLY1305_STATE*>(polybuf.data());
    static const unsigned char zeros[64] = {};
    unsigned char tag[16];
    run(state, [&] {
        uint32_t counter[4] = {0, tamzel::word::load_le32(kIv), tamzel::word::load_le32(kIv + 4),
                               tamzel::word::load_le32(kIv + 8)};
        unsigned char otk[64];
        // Encrypting zeros yields the bare key stream. Block 0 is set aside for this, and its
        // first 32 bytes become the one-time Poly1305 key.
        chacha20_keystream_xor(otk, zeros, 64, key, counter);
        // The text starts at block 1, so it never shares key stream with the one-time key.
        counter[0] = 1;
        chacha20_keystream_xor(out.data(), buf.data(), n, key, counter);
        Poly1305_setup(poly, otk);
        Poly1305_absorb(poly, kAad, sizeof(kAad));
        // Pads the AAD to a 16-byte boundary: 13 bytes take 3 zeros. Unlike the line for the text,
        // this has no test for a length that is already a multiple of 16, so it relies on kAad not
        // having one.
        Poly1305_absorb(poly, zeros, 16 - sizeof(kAad) % 16);
        Poly1305_absorb(poly, out.data(), n);
        // Of the sizes run, only 1350 needs this: 1350 mod 16 is 6, so 10 zeros follow.
        if (n % 16) Poly1305_absorb(poly, zeros, 16 - n % 16);
        unsigned char lens[16];
        tamzel::word::store_le64(lens, sizeof(kAad));
        tamzel::word::store_le64(lens + 8, n);
        Poly1305_absorb(poly, lens, 16);
        Poly1305_emit_tag(poly, tag);
        benchmark::DoNotOptimize(tag);
    });
}

// The native check of an indirect call: a target in the library's own code
// (known without asking) beside the question to exec every call once asked.
size_t add_one(size_t x) { return x + 1; }

void BM_IndirectCall(benchmark::State& state, bool ask) {
    InData in;
    start_up();
    size_t (*fn)(size_t) = &add_one;
    size_t x = 0;
    const double hz = tsc_hz();
    // Many calls share one pair of counter readings, which spreads the cost of reading over 64
    // calls; the count is divided out again in the result.
    constexpr int kCalls = 64;
    uint64_t ticks = 0;
    for (auto _ : state) {
        // Makes the compiler treat fn as possibly changed, so it cannot turn the calls into direct
        // or inlined ones.
        benchmark::DoNotOptimize(fn);
        const uint64_t t0 = __rdtsc();
        for (int i = 0; i < kCalls; ++i) {
            if (ask)
                x = tamzel_is_native(reinterpret_cast<const void*>(fn)) ? fn(x) : 0;
            else
                x = tamzel::call(fn, x);
            // Feeding x back in and keeping it alive chains the calls, so none can be dropped or
            // folded together.
            benchmark::DoNotOptimize(x);
        }
        ticks += __rdtsc() - t0;
    }
    state.counters["cycles"] = static_cast<double>(ticks) / static_cast<double>(state.iterations() * kCalls);
    state.counters["tsc_ghz"] = hz / 1e9;
}

// The host is shared: run with --benchmark_repetitions and read the "_min" rows.
double least(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end()); }

// Pasted after a registration, which is why it begins with an arrow. 1350 is the one size that is
// not a multiple of 16, so it also exercises the partial last block.
#define SIZES ->Arg(16)->Arg(64)->Arg(256)->Arg(1350)->ComputeStatistics("min", least)

BENCHMARK_CAPTURE(BM_AeadSeal, aes128gcm, "AES-128-GCM")->Name("short/AES-128-GCM_seal") SIZES;
BENCHMARK_CAPTURE(BM_GcmRaw, seal, true)->Name("short/AES-128-GCM_seal_raw") SIZES;
BENCHMARK_CAPTURE(BM_AeadSeal, aes128gcm_in_place, "AES-128-GCM", true)->Name("short/AES-128-GCM_seal_in_place") SIZES;
BENCHMARK_CAPTURE(BM_AeadSeal, aes256gcm_in_place, "AES-256-GCM", true)->Name("short/AES-256-GCM_seal_in_place") SIZES;
BENCHMARK(BM_GcmOpen)->Name("short/AES-128-GCM_open") SIZES;
BENCHMARK_CAPTURE(BM_GcmRaw, open, false)->Name("short/AES-128-GCM_open_raw") SIZES;
BENCHMARK_CAPTURE(BM_AeadSeal, chachapoly, "ChaCha20-Poly1305")->Name("short/ChaCha20-Poly1305_seal") SIZES;
BENCHMARK(BM_ChaChaPolyRaw)->Name("short/ChaCha20-Poly1305_seal_raw") SIZES;
BENCHMARK_CAPTURE(BM_Digest, sha256, "SHA2-256")->Name("short/SHA256") SIZES;
BENCHMARK(BM_DigestBuiltin)->Name("short/SHA256_builtin_record") SIZES;
BENCHMARK(BM_DigestRaw<SHA256_STATE, SHA256_begin, SHA256_absorb, SHA256_finish>)->Name("short/SHA256_raw") SIZES;
BENCHMARK_CAPTURE(BM_Digest, sha512, "SHA2-512")->Name("short/SHA512") SIZES;
BENCHMARK(BM_DigestRaw<SHA512_STATE, SHA512_begin, SHA512_absorb, SHA512_finish>)->Name("short/SHA512_raw") SIZES;
BENCHMARK(BM_Hmac)->Name("short/HMAC-SHA256") SIZES;
BENCHMARK(BM_HmacRaw)->Name("short/HMAC-SHA256_raw") SIZES;
BENCHMARK(BM_DigestQuick)->Name("short/DigestQuick_SHA256") SIZES;
// Registered without SIZES: the body never reads an argument, and only the minimum over
// repetitions is wanted.
BENCHMARK_CAPTURE(BM_IndirectCall, own, false)->Name("short/indirect_call_own_code")->ComputeStatistics("min", least);
BENCHMARK_CAPTURE(BM_IndirectCall, asked, true)->Name("short/indirect_call_asking_exec")->ComputeStatistics("min", least);

}  // namespace
