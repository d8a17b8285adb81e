// Loading a PEM private key through a key decoder context, per load: the
// TLS test leaves' RSA-2048 and P-256 keys through the default provider, and
// the RFC 8410 Ed25519 example, read by the default provider's PEM decoder and
// the Ed25519 PrivateKeyInfo decoder into a test key manager over ECX_KEY
// (tests/codec/ecx_keymgmt.h) until the ECX key managers are built. Once with
// a new context per load, once with one context run per load (the chain is
// collected once per context).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "bench/bench_opener.h"
#include "internal/prov_tables.h"
#include "tests/codec/ecx_keymgmt.h"
#include "varnel/decoder.h"
#include "varnel/evp.h"
#include "varnel/pem.h"
#include "varnel/provider.h"
#include "varnel/x509.h"

namespace {

const char kPem[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MC4CAQAwBQYDK2VwBCIEINTuctv5E1hK1bbY8fdp+K06/nwoy/HU++CXqI9EdVhC\n"
    "-----END PRIVATE KEY-----\n";

const VARL_ALGORITHM_ROW kKm[] = {ECX_KM_ROWS("ecxb"), {nullptr, nullptr, nullptr, nullptr}};
const VARL_ALGORITHM_ROW kDec[] = {
    {"ED25519:1.3.101.112", "provider=ecxb,input=der,structure=PrivateKeyInfo", varl_ed25519_pki_der_decoder, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
const VARL_ALGORITHM_ROW* query(void*, int op, int* no_cache) {
    *no_cache = 0;
    return op == VARL_OP_KEYMGMT ? kKm : op == VARL_OP_DECODER ? kDec : nullptr;
}
const VARL_DISPATCH_ENTRY kProv[] = {{VARL_FUNC_PROVIDER_QUERY_OPERATION, ecx_km::fn(&query)}, {0, nullptr}};
int init(const VARL_CORE_HANDLE*, const VARL_DISPATCH_ENTRY*, const VARL_DISPATCH_ENTRY** out, void** provctx) {
    *out = kProv;
    *provctx = nullptr;
    return 1;
}

struct World {
    VARL_LIBRARY_CONTEXT* lib = VARL_LIBRARY_CONTEXT_create();
    VARL_PROVIDER* deflt = nullptr;
    VARL_PROVIDER* ecx = nullptr;
    World() {
        VARL_PROVIDER_add_builtin(lib, "ecxb", init);
        deflt = VARL_PROVIDER_open(lib, "default");
        ecx = VARL_PROVIDER_open(lib, "ecxb");
    }
    ~World() {
        VARL_PROVIDER_close(ecx);
        VARL_PROVIDER_close(deflt);
        VARL_LIBRARY_CONTEXT_destroy(lib);
    }
};

bool run(VARL_DECODER_CTX* ctx) {
    const auto* p = reinterpret_cast<const unsigned char*>(kPem);
    size_t n = sizeof kPem - 1;
    return VARL_DECODER_from_data(ctx, &p, &n) == 1;
}

void BM_PemEd25519PrivateKeyNewContext(benchmark::State& state) {
    InData in;
    World w;
    for (auto _ : state) {
        EVP_PKEY* k = nullptr;
        VARL_DECODER_CTX* ctx = VARL_DECODER_CTX_new_for_pkey(&k, "PEM", nullptr, "ED25519", 0x87, w.lib, nullptr);
        if (ctx == nullptr || !run(ctx) || k == nullptr) {
            state.SkipWithError("no key");
            VARL_DECODER_CTX_destroy(ctx);
            break;
        }
        VARL_DECODER_CTX_destroy(ctx);
        EVP_PKEY_release(k);
    }
}

void BM_PemEd25519PrivateKeySameContext(benchmark::State& state) {
    InData in;
    World w;
    EVP_PKEY* k = nullptr;
    VARL_DECODER_CTX* ctx = VARL_DECODER_CTX_new_for_pkey(&k, "PEM", nullptr, "ED25519", 0x87, w.lib, nullptr);
    for (auto _ : state) {
        if (ctx == nullptr || !run(ctx) || k == nullptr) {
            state.SkipWithError("no key");
            break;
        }
        EVP_PKEY_release(k);
        k = nullptr;
    }
    VARL_DECODER_CTX_destroy(ctx);
}

// The PEM PrivateKeyInfo of the TLS test leaves (tests/fixtures/tls, next
// to the vector folder): RSA-2048 (arg 0) and P-256 (arg 1).
std::string fixture_pem(int which) {
    const char* dir = std::getenv("TAMZEL_TEST_VECTORS");
    if (dir == nullptr) return {};
    std::ifstream in(std::string(dir) + "/../fixtures/tls/" + (which == 0 ? "rsa_leaf_key.pem" : "p256_leaf_key.pem"));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// range(0): 0 RSA-2048, 1 P-256; range(1): 0 a new context per load, 1 one
// context run per load.
void BM_PemPrivateKeyLoad(benchmark::State& state) {
    InData in;
    const int which = static_cast<int>(state.range(0));
    const bool reuse = state.range(1) != 0;
    World w;
    const std::string pem = fixture_pem(which);
    if (pem.empty()) {
        state.SkipWithError("no fixture (set TAMZEL_TEST_VECTORS)");
        return;
    }
    const char* type = which == 0 ? "RSA" : "EC";
    EVP_PKEY* k = nullptr;
    VARL_DECODER_CTX* shared = reuse ? VARL_DECODER_CTX_new_for_pkey(&k, "PEM", nullptr, type, 0x87, w.lib, nullptr) : nullptr;
    for (auto _ : state) {
        VARL_DECODER_CTX* ctx =
            reuse ? shared : VARL_DECODER_CTX_new_for_pkey(&k, "PEM", nullptr, type, 0x87, w.lib, nullptr);
        const auto* p = reinterpret_cast<const unsigned char*>(pem.data());
        size_t n = pem.size();
        const bool ok = ctx != nullptr && VARL_DECODER_from_data(ctx, &p, &n) == 1 && k != nullptr;
        if (!reuse) VARL_DECODER_CTX_destroy(ctx);
        EVP_PKEY_release(k);
        k = nullptr;
        if (!ok) {
            state.SkipWithError("no key");
            break;
        }
    }
    VARL_DECODER_CTX_destroy(shared);
}

// A certificate's SubjectPublicKeyInfo read into a key, as a peer's
// certificate is (the key decoded through a key context of the default
// library context): range(0) 0 RSA-2048, 1 P-256.
void BM_SpkiKeyInfoDecode(benchmark::State& state) {
    InData in;
    const int which = static_cast<int>(state.range(0));
    const std::string pem = fixture_pem(which);
    if (pem.empty()) {
        state.SkipWithError("no fixture (set TAMZEL_TEST_VECTORS)");
        return;
    }
    EVP_PKEY* k = nullptr;
    VARL_DECODER_CTX* dctx =
        VARL_DECODER_CTX_new_for_pkey(&k, "PEM", nullptr, which == 0 ? "RSA" : "EC", 0x87, nullptr, nullptr);
    const auto* p = reinterpret_cast<const unsigned char*>(pem.data());
    size_t n = pem.size();
    const bool loaded = dctx != nullptr && VARL_DECODER_from_data(dctx, &p, &n) == 1 && k != nullptr;
    VARL_DECODER_CTX_destroy(dctx);
    unsigned char* der = nullptr;
    const int len = loaded ? EVP_PKEY_to_spki_der(k, &der) : 0;
    EVP_PKEY_release(k);
    if (len <= 0) {
        state.SkipWithError("no key info");
        return;
    }
    for (auto _ : state) {
        const unsigned char* q = der;
        X509_PUBKEY* info = X509_PUBKEY_from_der(nullptr, &q, len);
        if (info == nullptr || X509_PUBKEY_get0(info) == nullptr) {
            state.SkipWithError("no key");
            X509_PUBKEY_release(info);
            break;
        }
        X509_PUBKEY_release(info);
    }
    CRYPTO_mem_release(der, __FILE__, __LINE__);
}

// The same PEM keys through the PEM key reader of the default library
// context (any key type): range(0) 0 RSA-2048, 1 P-256.
void BM_PemReadPrivateKey(benchmark::State& state) {
    InData in;
    const std::string pem = fixture_pem(static_cast<int>(state.range(0)));
    if (pem.empty()) {
        state.SkipWithError("no fixture (set TAMZEL_TEST_VECTORS)");
        return;
    }
    for (auto _ : state) {
        BIO* b = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        EVP_PKEY* k = PEM_read_bio_private_key(b, nullptr, nullptr, nullptr);
        BIO_release(b);
        if (k == nullptr) {
            state.SkipWithError("no key");
            break;
        }
        EVP_PKEY_release(k);
    }
}

}  // namespace

BENCHMARK(BM_PemReadPrivateKey)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpkiKeyInfoDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PemEd25519PrivateKeyNewContext)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PemEd25519PrivateKeySameContext)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PemPrivateKeyLoad)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMicrosecond);
