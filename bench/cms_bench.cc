// CMS in one call over 64 MiB of content through the streaming flags:
// enveloping for an RSA recipient (written as indefinite-length BER while
// the content is encrypted) and opening detached ciphertext, each beside
// the bare cipher over the same bytes through the cipher front end, under
// AES-128-CBC (argument 0) and AES-128-GCM (argument 1); decryption that
// holds the content until the checks pass; and detached S/MIME signing and
// verification. `peak_bytes` is the most the library held at once during
// one run, through the allocation hooks of the benchmark's own opener.
#include <string>
#include <vector>

#include "stream_bench.h"
#include "varnel/cms.h"
#include "varnel/err.h"
#include "varnel/params.h"
#include "varnel/pkey_ops.h"

namespace {

constexpr size_t kPiece = 16384;

const EVP_CIPHER* cipher_of(const benchmark::State& state) {
    return state.range(0) == 0 ? EVP_builtin_aes_128_cbc() : EVP_builtin_aes_128_gcm();
}

// An RSA-2048 recipient with a certificate from the signer's root.
struct Recipient {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    VARNEL_PTR_STACK* certs = VARNEL_sk_create_empty();
    Recipient() {
        size_t bits = 2048;
        VARL_PARAM p[] = {VARL_PARAM_make_size("bits", &bits), VARL_PARAM_make_terminator()};
        EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_create_for_name(nullptr, "RSA", nullptr);
        if (pctx != nullptr && EVP_PKEY_keygen_start(pctx) == 1 && EVP_PKEY_CTX_apply_params(pctx, p) == 1)
            EVP_PKEY_keygen(pctx, &key);
        EVP_PKEY_CTX_release(pctx);
        Signer& s = signer();
        cert = Signer::certify(key, "Bench recipient", 3, s.root, s.root_key);
        VARNEL_sk_append(certs, cert);
    }
};

Recipient& recipient() {
    static Recipient* r = new Recipient;
    return *r;
}

// The bare cipher (encrypting or decrypting) over what a BIO gives, read
// in the benchmark's pieces.
void run_bare(EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, int enc, BIO* src) {
    static const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    static const unsigned char iv[16] = {};
    static char buf[kPiece];
    static unsigned char out[kPiece + 32];
    EVP_CipherInitEngine(ctx, cipher, nullptr, key, iv, enc);
    int n;
    int outl = 0;
    while ((n = BIO_read_bytes(src, buf, sizeof buf)) > 0)
        EVP_CipherProcess(ctx, out, &outl, reinterpret_cast<unsigned char*>(buf), n);
    EVP_CipherFinish(ctx, out, &outl);
    benchmark::DoNotOptimize(out);
}

// The bare cipher over the source's bytes.
void BM_CipherEncrypt(benchmark::State& state) {
    InOpener in;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    const size_t start = g_peak = g_live;
    for (auto _ : state) {
        Content c;
        run_bare(ctx, cipher_of(state), 1, c.b);
    }
    count(state, start);
    EVP_CIPHER_CTX_dispose(ctx);
}

void BM_CmsEncryptStreamed(benchmark::State& state) {
    InOpener in;
    Recipient& r = recipient();
    const unsigned int flags = CMS_OPT_STREAM | CMS_OPT_BINARY;
    BIO* sink = BIO_create(BIO_sink_null());
    const size_t start = g_peak = g_live;
    for (auto _ : state) {
        Content c;
        CMS_ContentInfo* cms = CMS_encrypt_noctx(r.certs, nullptr, cipher_of(state), flags);
        if (cms == nullptr || CMS_write_der_bio_streamed(sink, cms, c.b, static_cast<int>(flags)) != 1) {
            state.SkipWithError(ERR_reason_text(ERR_peek_oldest_code()));
            CMS_ContentInfo_release(cms);
            break;
        }
        CMS_ContentInfo_release(cms);
    }
    count(state, start);
    BIO_release(sink);
}

// Detached ciphertext of the content (held outside the library) and the
// message that opens it, for the cipher of the argument.
struct Detached {
    std::vector<unsigned char> ciphertext;
    std::vector<unsigned char> der;
};

Detached& detached(int which) {
    static Detached* made[2] = {};
    if (made[which] != nullptr) return *made[which];
    auto* d = new Detached;
    Recipient& r = recipient();
    const EVP_CIPHER* cipher = which == 0 ? EVP_builtin_aes_128_cbc() : EVP_builtin_aes_128_gcm();
    CMS_ContentInfo* cms =
        CMS_encrypt_noctx(r.certs, nullptr, cipher, CMS_OPT_DETACHED | CMS_OPT_PARTIAL | CMS_OPT_BINARY);
    BIO* collect = BIO_create(BIO_sink_memory());
    Content c;
    if (cms != nullptr && CMS_final(cms, c.b, collect, CMS_OPT_BINARY) == 1) {
        char* p = nullptr;
        const long n = BIO_ctrl(collect, BIO_CTRL_INFO, 0, &p);
        d->ciphertext.assign(p, p + n);
        unsigned char* der = nullptr;
        const int len = CMS_ContentInfo_encode(cms, &der);
        if (len > 0) d->der.assign(der, der + len);
        CRYPTO_mem_release(der, __FILE__, __LINE__);
    }
    BIO_release(collect);
    CMS_ContentInfo_release(cms);
    made[which] = d;
    return *d;
}

// The bare cipher decrypting the same bytes, read from a memory BIO over
// them as the one-call decryption reads them (under a key of its own: the
// work is the same, the last block's verdict is not looked at).
void BM_CipherDecrypt(benchmark::State& state) {
    InOpener in;
    const Detached& d = detached(static_cast<int>(state.range(0)));
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    const size_t start = g_peak = g_live;
    for (auto _ : state) {
        BIO* src = BIO_new_mem_buf(d.ciphertext.data(), static_cast<int>(d.ciphertext.size()));
        run_bare(ctx, cipher_of(state), 0, src);
        BIO_release(src);
    }
    count(state, start);
    EVP_CIPHER_CTX_dispose(ctx);
    ERR_empty_queue();
}

void decrypt_detached(benchmark::State& state, unsigned int flags) {
    InOpener in;
    Recipient& r = recipient();
    const Detached& d = detached(static_cast<int>(state.range(0)));
    BIO* sink = BIO_create(BIO_sink_null());
    const size_t start = g_peak = g_live;
    for (auto _ : state) {
        const unsigned char* p = d.der.data();
        CMS_ContentInfo* cms = CMS_ContentInfo_decode(nullptr, &p, static_cast<long>(d.der.size()));
        BIO* dcont = BIO_new_mem_buf(d.ciphertext.data(), static_cast<int>(d.ciphertext.size()));
        const int ok = cms != nullptr ? CMS_decrypt(cms, r.key, r.cert, dcont, sink, flags) : 0;
        BIO_release(dcont);
        CMS_ContentInfo_release(cms);
        if (ok != 1) {
            state.SkipWithError(ERR_reason_text(ERR_peek_oldest_code()));
            break;
        }
    }
    count(state, start);
    BIO_release(sink);
}

void BM_CmsDecryptDetached(benchmark::State& state) { decrypt_detached(state, CMS_OPT_BINARY); }

// The checked mode holds the 64 MiB until the last block or the tag has
// been checked: its peak shows that.
void BM_CmsDecryptChecked(benchmark::State& state) {
    decrypt_detached(state, CMS_OPT_BINARY | CMS_OPT_WRITE_AFTER_CHECK);
}

void BM_CmsSignStreamedSmime(benchmark::State& state) {
    InOpener in;
    Signer& s = signer();
    BIO* sink = BIO_create(BIO_sink_null());
    const unsigned int flags = CMS_OPT_STREAM | CMS_OPT_DETACHED | CMS_OPT_BINARY;
    const size_t start = g_peak = g_live;
    for (auto _ : state) {
        Content c;
        CMS_ContentInfo* cms = CMS_sign_noctx(s.cert, s.key, nullptr, nullptr, flags);
        if (cms == nullptr || CMS_write_smime(sink, cms, c.b, static_cast<int>(flags)) != 1)
            state.SkipWithError("signing failed");
        CMS_ContentInfo_release(cms);
    }
    count(state, start);
    BIO_release(sink);
}

void BM_CmsVerifyDetached(benchmark::State& state) {
    InOpener in;
    Signer& s = signer();
    const unsigned int flags = CMS_OPT_STREAM | CMS_OPT_DETACHED | CMS_OPT_BINARY;
    CMS_ContentInfo* cms = CMS_sign_noctx(s.cert, s.key, nullptr, nullptr, flags);
    BIO* sink = BIO_create(BIO_sink_null());
    {
        Content c;
        CMS_write_smime(sink, cms, c.b, static_cast<int>(flags));
    }
    const size_t start = g_peak = g_live;
    for (auto _ : state) {
        Content c;
        if (CMS_verify(cms, nullptr, s.store, c.b, nullptr, CMS_OPT_BINARY) != 1)
            state.SkipWithError(ERR_reason_text(ERR_peek_oldest_code()));
    }
    count(state, start);
    BIO_release(sink);
    CMS_ContentInfo_release(cms);
    ERR_empty_queue();
}

BENCHMARK(BM_CipherEncrypt)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CmsEncryptStreamed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CipherDecrypt)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CmsDecryptDetached)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CmsDecryptChecked)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CmsSignStreamedSmime)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CmsVerifyDetached)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
