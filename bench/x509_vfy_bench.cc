// Decode and verify a 3-certificate chain (the PKITS RSA-2048 leaf, its CA
// and the trust anchor) against a store of 150 other roots plus the anchor.
// Keys come from the certificates through the key decoders and signatures
// are checked by the RSA signature implementation.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_opener.h"
#include "internal/x509.h"
#include "internal/x509_store.h"
#include "varnel/x509.h"
#include "varnel/x509_vfy.h"

namespace {

constexpr int kRoots = 150;
constexpr int64_t kCheckTime = 1420070400;  // inside the PKITS validity

std::vector<unsigned char> pkits_der(const char* name) {
    const char* dir = std::getenv("TAMZEL_TEST_VECTORS");
    std::ifstream in(std::string(dir != nullptr ? dir : "tests/vectors") + "/pkits/certs/" + name + ".crt",
                     std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

X509* decode(const std::vector<unsigned char>& der) {
    const unsigned char* p = der.data();
    return X509_from_der(nullptr, &p, static_cast<long>(der.size()));
}

void BM_VerifyRsaChain(benchmark::State& state) {
    InData in;
    const std::vector<unsigned char> root_der = pkits_der("TrustAnchorRootCertificate");
    const std::vector<unsigned char> ca_der = pkits_der("GoodCACert");
    const std::vector<unsigned char> ee_der = pkits_der("ValidCertificatePathTest1EE");
    X509* anchor = root_der.empty() ? nullptr : decode(root_der);
    if (anchor == nullptr || ca_der.empty() || ee_der.empty()) {
        state.SkipWithError("no vector folder (set TAMZEL_TEST_VECTORS)");
        return;
    }
    // The store: 150 roots of other names, then the anchor.
    X509_STORE* store = X509_STORE_new();
    for (int i = 0; i < kRoots; i++) {
        X509* x = decode(root_der);
        X509_NAME* n = X509_NAME_create();
        const std::string cn = "Bench root " + std::to_string(i);
        X509_NAME_append_by_txt(n, "CN", V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>(cn.c_str()), -1,
                                -1, 0);
        X509_set1_subject(x, n);
        X509_set1_issuer(x, n);
        X509_NAME_release(n);
        X509_encode_tbs(x, nullptr);
        X509_STORE_add_cert(store, x);
        X509_release(x);
    }
    X509_STORE_add_cert(store, anchor);
    X509_release(anchor);
    long verified = 0;
    for (auto _ : state) {
        // The peer sends leaf, CA and root; the root is the store's anchor.
        X509* ee = decode(ee_der);
        X509* ca = decode(ca_der);
        X509* root = decode(root_der);
        VARNEL_PTR_STACK* untrusted = VARNEL_sk_create_empty();
        VARNEL_sk_append(untrusted, ca);
        VARNEL_sk_append(untrusted, root);
        X509_STORE_CTX* ctx = X509_STORE_CTX_create();
        X509_STORE_CTX_init(ctx, store, ee, untrusted);
        X509_STORE_CTX_set_check_time(ctx, 0, kCheckTime);
        if (X509_verify_cert(ctx) == 1)
            verified++;
        X509_STORE_CTX_release(ctx);
        VARNEL_sk_release(untrusted);
        X509_release(root);
        X509_release(ca);
        X509_release(ee);
    }
    if (verified != static_cast<long>(state.iterations()))
        state.SkipWithError("a chain did not verify");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    X509_STORE_release(store);
}
BENCHMARK(BM_VerifyRsaChain)->Unit(benchmark::kMicrosecond);

}  // namespace
