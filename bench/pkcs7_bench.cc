// Streaming PKCS#7 over 64 MiB of content: signing through the streaming
// flags (content inside as indefinite-length DER, and detached as S/MIME)
// and verifying detached content, each beside hashing the same bytes with
// SHA-256 through the digest front end. The content comes from a source
// BIO that makes it as it is read, so none of it is ever held whole; the
// `peak_bytes` counter is the most the library held at once during one run
// (its own opener, whose allocation hooks count every block).
#include "stream_bench.h"
#include "varnel/err.h"
#include "varnel/pkcs7.h"

namespace {

void BM_HashFrontEnd(benchmark::State& state) {
    InOpener in;
    EVP_MD* md = EVP_MD_obtain(nullptr, "SHA256", nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    static char buf[16384];
    const size_t start = g_peak = g_live;
    for (auto _ : state) {
        Content c;
        EVP_DigestInitEngine(ctx, md, nullptr);
        int n;
        while ((n = BIO_read_bytes(c.b, buf, sizeof buf)) > 0) EVP_DigestUpdate(ctx, buf, static_cast<size_t>(n));
        unsigned char out[32];
        unsigned int len = 0;
        EVP_DigestFinal_ex(ctx, out, &len);
        benchmark::DoNotOptimize(out);
    }
    count(state, start);
    EVP_MD_CTX_dispose(ctx);
    EVP_MD_release(md);
}

// Content inside: the indefinite-length encoding goes to a null sink.
void BM_SignStreamedDer(benchmark::State& state) {
    InOpener in;
    Signer& s = signer();
    BIO* sink = BIO_create(BIO_sink_null());
    const int flags = PKCS7_FLAG_STREAM | PKCS7_FLAG_BINARY;
    const size_t start = g_peak = g_live;
    for (auto _ : state) {
        Content c;
        PKCS7* p7 = PKCS7_sign_plain(s.cert, s.key, nullptr, nullptr, flags);
        if (PKCS7_write_der_stream(sink, p7, c.b, flags) != 1) {
            state.SkipWithError(ERR_reason_text(ERR_peek_oldest_code()));
            break;
        }
        PKCS7_destroy(p7);
    }
    count(state, start);
    BIO_release(sink);
}

// Detached, as multipart/signed S/MIME.
void BM_SignStreamedSmime(benchmark::State& state) {
    InOpener in;
    Signer& s = signer();
    BIO* sink = BIO_create(BIO_sink_null());
    const int flags = PKCS7_FLAG_STREAM | PKCS7_FLAG_DETACHED | PKCS7_FLAG_BINARY;
    const size_t start = g_peak = g_live;
    for (auto _ : state) {
        Content c;
        PKCS7* p7 = PKCS7_sign_plain(s.cert, s.key, nullptr, nullptr, flags);
        if (PKCS7_write_smime(sink, p7, c.b, flags) != 1) state.SkipWithError("signing failed");
        PKCS7_destroy(p7);
    }
    count(state, start);
    BIO_release(sink);
}

void BM_VerifyDetached(benchmark::State& state) {
    InOpener in;
    Signer& s = signer();
    const int flags = PKCS7_FLAG_STREAM | PKCS7_FLAG_DETACHED | PKCS7_FLAG_BINARY;
    PKCS7* p7 = PKCS7_sign_plain(s.cert, s.key, nullptr, nullptr, flags);
    BIO* sink = BIO_create(BIO_sink_null());
    {
        Content c;
        PKCS7_write_smime(sink, p7, c.b, flags);
    }
    const size_t start = g_peak = g_live;
    for (auto _ : state) {
        Content c;
        if (PKCS7_verify(p7, nullptr, s.store, c.b, nullptr, PKCS7_FLAG_BINARY) != 1)
            state.SkipWithError("verification failed");
    }
    count(state, start);
    BIO_release(sink);
    PKCS7_destroy(p7);
    ERR_empty_queue();
}

BENCHMARK(BM_HashFrontEnd)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SignStreamedDer)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SignStreamedSmime)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_VerifyDetached)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
