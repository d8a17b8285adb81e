// TLS record sealing and opening over a memory BIO pair: TLS 1.3
// AES-128-GCM, AES-256-GCM and ChaCha20-Poly1305, and TLS 1.2
// AES-128-CBC with HMAC-SHA-256 in both MAC orders, at 1 KiB and 16 KiB
// records, the writer's records drained from the pair and the reader's fed
// into it. Compare with the raw AEAD seal of aead_bench.cc.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "amiga/exec.h"
#include "bench_opener.h"
#include "tamzel/tamzel.h"
#include "internal/ssl_record_layer.h"
#include "varnel/bio.h"
#include "varnel/evp.h"
#include "varnel/params.h"
#include "varnel/pkey_ops.h"
#include "varnel/signature.h"

namespace {

// Drives the TLS record layer without a handshake. Bench13 and Bench12 each build an SSL by hand:
// they join it to one end of a BIO pair, set its version and handshake state, put a keyed context
// in the write or the read slot, and report success in ok. seal_loop writes application data
// through a sending object and reads the record at the far end; open_loop seals one record first,
// then feeds those bytes to a receiving object again and again. The BM_ functions only choose the
// object type and its arguments.
SSL_CIPHER suite_of(uint32_t enc) {
    SSL_CIPHER c{};
    c.enc_mask = enc;
    return c;
}

struct Bench13 {
    // Each early return leaves ok false, so a caller must test ok before it uses s, which may be
    // null.
    Bench13(const char* name, uint32_t enc, int sending) : suite(suite_of(enc)) {
        ctx = SSL_CTX_create(tls13_method());
        s = ctx != nullptr ? SSL_new(ctx) : nullptr;
        // 1 << 17 is 131072 bytes each way, room for several 16 KiB records with their overhead.
        if (s == nullptr || !BIO_new_pair(&near, 1 << 17, &far, 1 << 17)) return;
        // One end serves both directions, and the SSL gets plain pointers to it; the destructor
        // takes them back before it releases the SSL.
        s->rbio = near;
        s->wbio = near;
        // Marks the handshake as over, so that application data can pass at once.
        s->statem.in_init = 0;
        s->version = TLS1_3_VERSION;
        // Points into this object, one reason why it must not be copied and why the destructor
        // clears the pointer.
        s->s3.new_cipher = &suite;
        EVP_CIPHER* c = EVP_CIPHER_obtain(nullptr, name, nullptr);
        EVP_CIPHER_CTX* cc = EVP_CIPHER_CTX_alloc();
        unsigned char key[32] = {1, 2, 3};
        // No IV is given, since TLS 1.3 forms a nonce for each record from the IV and the sequence
        // number. On failure the context has not yet been handed to s, so it is disposed of here.
        if (c == nullptr || cc == nullptr || !EVP_CipherInitEngine(cc, c, nullptr, key, nullptr, sending)) {
            EVP_CIPHER_CTX_dispose(cc);
            EVP_CIPHER_release(c);
            return;
        }
        EVP_CIPHER_release(c);
        (sending ? s->enc_write_ctx : s->enc_read_ctx) = cc;
        ok = true;
    }
    // Borrowed pointers are cleared first, so that SSL_release finds neither the BIO, released
    // separately below, nor the suite member, which is not a heap object. The cipher context is
    // left alone here because s holds it.
    ~Bench13() {
        if (s != nullptr) {
            s->rbio = nullptr;
            s->wbio = nullptr;
            s->s3.new_cipher = nullptr;
        }
        SSL_release(s);
        SSL_CTX_release(ctx);
        BIO_release(near);
        BIO_release(far);
    }
    Bench13(const Bench13&) = delete;
    Bench13& operator=(const Bench13&) = delete;
    SSL_CIPHER suite;
    SSL_CTX* ctx = nullptr;
    SSL* s = nullptr;
    BIO* near = nullptr;
    BIO* far = nullptr;
    bool ok = false;
};

// A TLS 1.2 connection with AES-128-CBC in the provider's record mode
// and an HMAC-SHA-256 record MAC on one direction.
struct Bench12 {
    // Works as Bench13 does, but both contexts go into s before success is judged, so even after a
    // failed setup they are left to s.
    Bench12(bool etm, int sending) {
        ctx = SSL_CTX_create(tls12_method());
        s = ctx != nullptr ? SSL_new(ctx) : nullptr;
        if (s == nullptr || !BIO_new_pair(&near, 1 << 17, &far, 1 << 17)) return;
        s->rbio = near;
        s->wbio = near;
        s->statem.in_init = 0;
        s->version = TLS1_2_VERSION;
        // The session is a member of this object, not a heap object, hence the reset to null in
        // the destructor.
        s->session = &session;
        unsigned char key[16] = {1, 2, 3}, iv[16] = {4, 5, 6}, mac_key[32] = {7, 8, 9};
        EVP_CIPHER* c = EVP_CIPHER_obtain(nullptr, "AES-128-CBC", nullptr);
        EVP_CIPHER_CTX* cc = EVP_CIPHER_CTX_alloc();
        unsigned int version = TLS1_2_VERSION;
        // With MAC-then-encrypt the 32-byte tag lies inside the encrypted data, so the cipher must
        // know its size; with encrypt-then-MAC it lies outside, and the size is 0.
        size_t mac_size = etm ? 0 : 32;
        // The entries are given the addresses of version and mac_size, so both locals must live
        // until the parameters have been applied.
        const VARL_PARAM params[3] = {VARL_PARAM_make_uint("tls-version", &version),
                                      VARL_PARAM_make_size("tls-mac-size", &mac_size), VARL_PARAM_make_terminator()};
        // The order matters: the context is keyed first and given its record parameters
        // afterwards, and the chain stops at the first failure.
        const bool keyed = c != nullptr && cc != nullptr && EVP_CipherInitEngine(cc, c, nullptr, key, iv, sending) &&
                           EVP_CIPHER_CTX_apply_params(cc, params) > 0;
        EVP_CIPHER_release(c);
        EVP_MD_CTX* mc = EVP_MD_CTX_alloc();
        // The record MAC runs as a digest-signing context, so the HMAC secret has to be wrapped as
        // a private key.
        EVP_PKEY* hmac = EVP_PKEY_make_raw_private_key_ex(nullptr, "HMAC", nullptr, mac_key, sizeof mac_key);
        const bool mac = mc != nullptr && hmac != nullptr &&
                         EVP_DigestSignStart_ex(mc, nullptr, "SHA256", nullptr, nullptr, hmac, nullptr) > 0;
        EVP_PKEY_release(hmac);
        (sending ? s->enc_write_ctx : s->enc_read_ctx) = cc;
        (sending ? s->write_hash : s->read_hash) = mc;
        // Only the direction in use is flagged; a sender and its receiver each carry their own
        // flag.
        if (etm) s->s3.flags |= sending ? TLS1_FLAGS_ENCRYPT_THEN_MAC_WRITE : TLS1_FLAGS_ENCRYPT_THEN_MAC_READ;
        ok = keyed && mac;
    }
    ~Bench12() {
        if (s != nullptr) {
            s->rbio = nullptr;
            s->wbio = nullptr;
            s->session = nullptr;
        }
        SSL_release(s);
        SSL_CTX_release(ctx);
        BIO_release(near);
        BIO_release(far);
    }
    Bench12(const Bench12&) = delete;
    Bench12& operator=(const Bench12&) = delete;
    SSL_SESSION session{};
    SSL_CTX* ctx = nullptr;
    SSL* s = nullptr;
    BIO* near = nullptr;
    BIO* far = nullptr;
    bool ok = false;
};

// Sealing: each write drained from the pair.
template <class B, class... A>
void seal_loop(benchmark::State& state, A... args) {
    InData in;
    Task task;
    // The trailing 1 is the constructor's sending argument; open_loop passes 0 for its reader.
    B b(args..., 1);
    const size_t n = static_cast<size_t>(state.range(0));
    // 128 spare bytes cover the overhead. The largest case here is CBC with 16 KiB: 5 header + 16
    // IV + 16384 data + 32 MAC + 16 padding = 16453, within 16512.
    std::vector<unsigned char> data(n, 0x5a), wire(n + 128);
    if (!b.ok) {
        state.SkipWithError("no cipher");
        return;
    }
    for (auto _ : state) {
        size_t written = 0;
        // 23 is the application data content type. Without the read the pair would fill up: seven
        // CBC records of 16453 bytes take 115171 of its 131072, and an eighth no longer fits.
        if (ssl3_write_bytes(b.s, 23, data.data(), n, &written) != 1 ||
            BIO_read_bytes(b.far, wire.data(), static_cast<int>(wire.size())) <= 0) {
            state.SkipWithError("seal failed");
            break;
        }
        benchmark::DoNotOptimize(wire.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// Opening: the same record each time, under the same sequence number.
// Without read-ahead a TLS 1.3 record is opened from the pair's ring; with
// it the record is first copied into the read buffer.
template <class B, class... A>
void open_loop(benchmark::State& state, bool read_ahead, A... args) {
    InData in;
    Task task;
    // Both objects use the same fixed key bytes, so the reader can open what the writer sealed.
    B w(args..., 1), r(args..., 0);
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> data(n, 0x5a), wire(n + 128);
    size_t written = 0;
    int len = 0;
    // The ok tests come first because w.s may be null when setup failed.
    if (!w.ok || !r.ok || ssl3_write_bytes(w.s, 23, data.data(), n, &written) != 1 ||
        (len = BIO_read_bytes(w.far, wire.data(), static_cast<int>(wire.size()))) <= 0) {
        state.SkipWithError("no record");
        return;
    }
    r.s->rlayer.read_ahead = read_ahead ? 1 : 0;
    for (auto _ : state) {
        // The record was sealed as the writer's first, under sequence number 0. Opening moves the
        // reader's number on, and the number enters the authentication, so without this reset the
        // second pass would fail.
        std::memset(r.s->rlayer.read_sequence, 0, 8);
        // Opening consumes the record from the pair, so it is written again each time; that copy
        // is part of the measured time.
        if (BIO_write_bytes(r.far, wire.data(), len) != len || ssl3_get_record(r.s) != 1) {
            state.SkipWithError("open failed");
            break;
        }
        benchmark::DoNotOptimize(r.s->rlayer.rrec[0].data);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

void BM_Tls13RecordSeal(benchmark::State& state, const char* name, uint32_t enc) {
    seal_loop<Bench13>(state, name, enc);
}
// The false is read_ahead; the arguments after it go to the Bench13 constructors.
void BM_Tls13RecordOpen(benchmark::State& state, const char* name, uint32_t enc) {
    open_loop<Bench13>(state, false, name, enc);
}
void BM_Tls13RecordOpenReadAhead(benchmark::State& state, const char* name, uint32_t enc) {
    open_loop<Bench13>(state, true, name, enc);
}
void BM_Tls12CbcRecordSeal(benchmark::State& state, bool etm) { seal_loop<Bench12>(state, etm); }
void BM_Tls12CbcRecordOpen(benchmark::State& state, bool etm) { open_loop<Bench12>(state, false, etm); }

}  // namespace

// The second macro argument only names the case, as in BM_Tls13RecordSeal/aes128gcm/1024; those
// after it are passed to the function.
BENCHMARK_CAPTURE(BM_Tls13RecordSeal, aes128gcm, "AES-128-GCM", SSL_ENC_AESGCM128)->Arg(1024)->Arg(16384);
BENCHMARK_CAPTURE(BM_Tls13RecordSeal, aes256gcm, "AES-256-GCM", SSL_ENC_AESGCM256)->Arg(1024)->Arg(16384);
BENCHMARK_CAPTURE(BM_Tls13RecordSeal, chacha20poly1305, "ChaCha20-Poly1305", SSL_ENC_CHACHA20)->Arg(1024)->Arg(16384);
BENCHMARK_CAPTURE(BM_Tls13RecordOpen, aes128gcm, "AES-128-GCM", SSL_ENC_AESGCM128)->Arg(1024)->Arg(16384);
BENCHMARK_CAPTURE(BM_Tls13RecordOpen, aes256gcm, "AES-256-GCM", SSL_ENC_AESGCM256)->Arg(1024)->Arg(16384);
BENCHMARK_CAPTURE(BM_Tls13RecordOpen, chacha20poly1305, "ChaCha20-Poly1305", SSL_ENC_CHACHA20)->Arg(1024)->Arg(16384);
BENCHMARK_CAPTURE(BM_Tls13RecordOpenReadAhead, aes128gcm, "AES-128-GCM", SSL_ENC_AESGCM128)->Arg(1024)->Arg(16384);
// The flag is etm: false puts the MAC inside the encryption, true computes it over the ciphertext.
BENCHMARK_CAPTURE(BM_Tls12CbcRecordSeal, aes128cbc_sha256_mte, false)->Arg(1024)->Arg(16384);
BENCHMARK_CAPTURE(BM_Tls12CbcRecordSeal, aes128cbc_sha256_etm, true)->Arg(1024)->Arg(16384);
BENCHMARK_CAPTURE(BM_Tls12CbcRecordOpen, aes128cbc_sha256_mte, false)->Arg(1024)->Arg(16384);
BENCHMARK_CAPTURE(BM_Tls12CbcRecordOpen, aes128cbc_sha256_etm, true)->Arg(1024)->Arg(16384);
