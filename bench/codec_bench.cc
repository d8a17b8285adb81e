// Loading a PEM private key through a key decoder context, per load: the
// RFC 8410 Ed25519 example, read by the default provider's PEM decoder and
// the Ed25519 PrivateKeyInfo decoder into a test key manager over ECX_KEY
// (tests/codec/ecx_keymgmt.h) until the ECX key managers are built. Once with
// a new context per load, once with one context run per load (the chain is
// collected once per context).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_opener.h"
#include "providers/common/prov_tables.h"
#include "tests/codec/ecx_keymgmt.h"
#include "varnel/decoder.h"
#include "varnel/provider.h"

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

}  // namespace

BENCHMARK(BM_PemEd25519PrivateKeyNewContext)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PemEd25519PrivateKeySameContext)->Unit(benchmark::kMicrosecond);
