// Decode and verify a 3-certificate chain (leaf, CA and trust anchor, as a
// peer sends them) against a store of 150 other roots plus the anchor: the
// PKITS RSA-2048 chain, and the same chain re-keyed to P-256 with ECDSA
// SHA-256 signatures made at start-up. Keys come from the certificates
// through the key decoders and signatures are checked by the signature
// implementations. The "Decoded" and "Decode" forms split the cost into
// the verifier's share and the decoding of the three certificates (whose
// keys decode when first asked for: "Keys" reads them too).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_opener.h"
#include "internal/mem.h"
#include "internal/x509.h"
#include "internal/x509_store.h"
#include "varnel/evp.h"
#include "varnel/pkey_ops.h"
#include "varnel/x509.h"
#include "varnel/x509_vfy.h"

namespace {

constexpr int kRoots = 150;
constexpr int64_t kCheckTime = 1420070400;  // inside the PKITS validity

using Der = std::vector<unsigned char>;

// Leaf, CA and anchor.
struct Chain {
    Der ee, ca, root;
    bool ok() const { return !ee.empty() && !ca.empty() && !root.empty(); }
};

Der pkits_der(const char* name) {
    const char* dir = std::getenv("TAMZEL_TEST_VECTORS");
    std::ifstream in(std::string(dir != nullptr ? dir : "tests/vectors") + "/pkits/certs/" + name + ".crt",
                     std::ios::binary);
    return Der(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

X509* decode(const Der& der) {
    const unsigned char* p = der.data();
    return X509_from_der(nullptr, &p, static_cast<long>(der.size()));
}

Der encode(const X509* x) {
    unsigned char* out = nullptr;
    const int n = X509_to_der(x, &out);
    Der der;
    if (n > 0)
        der.assign(out, out + n);
    VARL_free(out);
    return der;
}

const Chain& rsa_chain() {
    static const Chain c = {pkits_der("ValidCertificatePathTest1EE"), pkits_der("GoodCACert"),
                            pkits_der("TrustAnchorRootCertificate")};
    return c;
}

EVP_PKEY* p256_key() {
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_create_for_name(nullptr, "EC", nullptr);
    char group[] = "P-256";
    VARL_PARAM params[] = {VARL_PARAM_make_utf8_string("group", group, 0), VARL_PARAM_make_terminator()};
    EVP_PKEY* key = nullptr;
    if (pctx == nullptr || EVP_PKEY_keygen_start(pctx) != 1 || EVP_PKEY_CTX_apply_params(pctx, params) != 1 ||
        EVP_PKEY_keygen(pctx, &key) != 1)
        key = nullptr;
    EVP_PKEY_CTX_release(pctx);
    return key;
}

// The RSA chain with a P-256 key in each certificate, each signed by its
// issuer's key (the key identifiers stay as they were, so they still link).
Chain make_p256_chain() {
    const Chain& rsa = rsa_chain();
    Chain out;
    if (!rsa.ok())
        return out;
    EVP_PKEY* keys[3] = {p256_key(), p256_key(), p256_key()};  // leaf, CA, root
    X509* certs[3] = {decode(rsa.ee), decode(rsa.ca), decode(rsa.root)};
    const EVP_MD* sha256 = EVP_find_digest_by_name("SHA256");
    bool ok = sha256 != nullptr;
    for (int i = 0; i < 3; i++)
        ok = ok && keys[i] != nullptr && certs[i] != nullptr && X509_set1_key(certs[i], keys[i]) == 1;
    for (int i = 0; i < 3; i++)
        ok = ok && X509_sign(certs[i], keys[i < 2 ? i + 1 : 2], sha256) > 0;
    if (ok) {
        out.ee = encode(certs[0]);
        out.ca = encode(certs[1]);
        out.root = encode(certs[2]);
    }
    for (int i = 0; i < 3; i++) {
        X509_release(certs[i]);
        EVP_PKEY_release(keys[i]);
    }
    return out;
}

const Chain& p256_chain() {
    static const Chain c = [] {
        InData in;
        Task task;  // key generation draws on the task's generator
        return make_p256_chain();
    }();
    return c;
}

// 150 roots of other names made from the anchor, then the anchor itself.
X509_STORE* make_store(const Der& root_der) {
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
    X509* anchor = decode(root_der);
    X509_STORE_add_cert(store, anchor);
    X509_release(anchor);
    return store;
}

// The three certificates as a peer sends them, decoded: leaf, then CA and
// root as untrusted candidates.
struct Peer {
    explicit Peer(const Chain& c) : ee(decode(c.ee)), ca(decode(c.ca)), root(decode(c.root)) {
        VARNEL_sk_append(untrusted, ca);
        VARNEL_sk_append(untrusted, root);
    }
    ~Peer() {
        VARNEL_sk_release(untrusted);
        X509_release(root);
        X509_release(ca);
        X509_release(ee);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    bool verify(X509_STORE* store) const {
        X509_STORE_CTX* ctx = X509_STORE_CTX_create();
        X509_STORE_CTX_init(ctx, store, ee, untrusted);
        X509_STORE_CTX_set_check_time(ctx, 0, kCheckTime);
        const bool ok = X509_verify_cert(ctx) == 1;
        X509_STORE_CTX_release(ctx);
        return ok;
    }
    X509* ee;
    X509* ca;
    X509* root;
    VARNEL_PTR_STACK* untrusted = VARNEL_sk_create_empty();
};

bool have(benchmark::State& state, const Chain& c) {
    if (!c.ok())
        state.SkipWithError("no chain (set TAMZEL_TEST_VECTORS)");
    return c.ok();
}

void finish(benchmark::State& state, long verified) {
    if (verified != static_cast<long>(state.iterations()))
        state.SkipWithError("a chain did not verify");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Decode the three certificates the peer sent and verify the chain.
void run_chain(benchmark::State& state, const Chain& c) {
    InData in;
    if (!have(state, c))
        return;
    X509_STORE* store = make_store(c.root);
    long verified = 0;
    for (auto _ : state) {
        const Peer peer(c);
        verified += peer.verify(store);
    }
    finish(state, verified);
    X509_STORE_release(store);
}

// The verifier's share: the certificates decoded once.
void run_decoded(benchmark::State& state, const Chain& c) {
    InData in;
    if (!have(state, c))
        return;
    X509_STORE* store = make_store(c.root);
    {
        const Peer peer(c);
        long verified = 0;
        for (auto _ : state)
            verified += peer.verify(store);
        finish(state, verified);
    }
    X509_STORE_release(store);
}

// Decoding the three certificates alone.
void run_decode(benchmark::State& state, const Chain& c) {
    InData in;
    if (!have(state, c))
        return;
    for (auto _ : state)
        for (const Der* der : {&c.ee, &c.ca, &c.root})
            X509_release(decode(*der));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Decoding the three certificates and reading their keys (which decode
// when first asked for).
void run_decode_keys(benchmark::State& state, const Chain& c) {
    InData in;
    if (!have(state, c))
        return;
    long keys = 0;
    for (auto _ : state)
        for (const Der* der : {&c.ee, &c.ca, &c.root}) {
            X509* x = decode(*der);
            keys += X509_get0_key(x) != nullptr;
            X509_release(x);
        }
    if (keys != 3 * static_cast<long>(state.iterations()))
        state.SkipWithError("a key did not decode");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_VerifyRsaChain(benchmark::State& state) { run_chain(state, rsa_chain()); }
void BM_VerifyP256Chain(benchmark::State& state) { run_chain(state, p256_chain()); }
void BM_VerifyRsaChainDecoded(benchmark::State& state) { run_decoded(state, rsa_chain()); }
void BM_VerifyP256ChainDecoded(benchmark::State& state) { run_decoded(state, p256_chain()); }
void BM_DecodeRsaChain(benchmark::State& state) { run_decode(state, rsa_chain()); }
void BM_DecodeP256Chain(benchmark::State& state) { run_decode(state, p256_chain()); }
void BM_DecodeRsaChainKeys(benchmark::State& state) { run_decode_keys(state, rsa_chain()); }
void BM_DecodeP256ChainKeys(benchmark::State& state) { run_decode_keys(state, p256_chain()); }
BENCHMARK(BM_VerifyRsaChain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerifyP256Chain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerifyRsaChainDecoded)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerifyP256ChainDecoded)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeRsaChain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeP256Chain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeRsaChainKeys)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeP256ChainKeys)->Unit(benchmark::kMicrosecond);

}  // namespace
