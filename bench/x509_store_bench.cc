// A store of 150 roots in a hashed directory: the first lookup of each root
// (its file read and parsed into the cache) and later lookups (served from
// the cache), with the files read per lookup as a counter. The roots are
// self-issued copies of the PKITS trust anchor with their own names.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "amiga/standin.h"
#include "bench/bench_opener.h"
#include "internal/x509.h"
#include "internal/x509_store.h"
#include "varnel/evp.h"
#include "varnel/x509_vfy.h"

namespace {



// Compares lookups that must load a root from a hashed directory with lookups answered from the
// store's cache. roots() builds the certificates and their files once for both benchmarks, and
// store_on_dir attaches a new store to that directory through the "XB:" assign, so roots() has to
// run first. look_up then searches by subject name, and the directory lookup's own count of loaded
// files shows how many reads the searches caused.
constexpr int kRoots = 150;

// The PKITS trust anchor, from the vector folder (TAMZEL_TEST_VECTORS, else
// tests/vectors under the working directory).
std::vector<unsigned char> root_der() {
    const char* dir = std::getenv("TAMZEL_TEST_VECTORS");
    std::ifstream in(std::string(dir != nullptr ? dir : "tests/vectors") + "/pkits/certs/TrustAnchorRootCertificate.crt",
                     std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string pem_of(const X509* x) {
    unsigned char* der = nullptr;
    int n = X509_to_der(x, &der);
    // Four characters for each started group of three bytes, plus one for the terminating NUL:
    // 1000 bytes need 1336 + 1. The resize below drops the NUL again.
    std::string b64(4 * ((static_cast<size_t>(n) + 2) / 3) + 1, '\0');
    int m = EVP_Base64EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), der, n);
    CRYPTO_mem_release(der, __FILE__, __LINE__);
    b64.resize(static_cast<size_t>(m));
    std::string out = "-----BEGIN CERTIFICATE-----\n";
    // PEM lines hold 64 characters; substr shortens the last one, so 1336 characters make 20 full
    // lines and one of 56.
    for (size_t i = 0; i < b64.size(); i += 64)
        out += b64.substr(i, 64) + "\n";
    return out + "-----END CERTIFICATE-----\n";
}

// The roots and their directory, made once ("XB:roots").
struct Roots {
    std::vector<X509*> certs;
    std::string dir;
    // Each early return leaves certs with fewer than kRoots entries, which the benchmarks test
    // before they start.
    Roots() {
        char tmpl[] = "/tmp/tamzel-storebench-XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            return;
        dir = tmpl;
        amiga::standin::set_assign("XB", dir.c_str());
        // Static because the exit handler captures nothing and runs long after the constructor.
        // Being constructed before the handler is registered, the string is destroyed only after
        // it has run.
        static std::string cleanup;
        cleanup = "rm -rf " + dir;
        std::atexit([] { (void)std::system(cleanup.c_str()); });
        const std::vector<unsigned char> der = root_der();
        if (der.empty())
            return;
        for (int i = 0; i < kRoots; i++) {
            const unsigned char* p = der.data();
            X509* x = X509_from_der(nullptr, &p, static_cast<long>(der.size()));
            if (x == nullptr)
                return;
            X509_NAME* n = X509_NAME_create();
            std::string cn = "Bench root " + std::to_string(i);
            X509_NAME_append_by_txt(n, "CN", V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>(cn.c_str()),
                                    -1, -1, 0);
            X509_set1_subject(x, n);
            X509_set1_issuer(x, n);
            X509_NAME_release(n);
            // Encodes the signed part again with the new names, and so comes after both setters
            // and before pem_of writes the file. The copies are not signed again; look_up searches
            // by name and verifies nothing.
            X509_encode_tbs(x, nullptr);
            char name[32];
            // The directory is searched by subject hash, so the file name is the hash in eight hex
            // digits: 0x1a2b gives "/00001a2b.0".
            std::snprintf(name, sizeof name, "/%08lx.0", X509_subject_dir_hash(x));
            std::ofstream(dir + name) << pem_of(x);
            certs.push_back(x);
        }
    }
};

Roots& roots() {
    // Never deleted, so the certificates stay valid for every benchmark until the process exits.
    static Roots* r = [] {
        InData in;
        return new Roots;
    }();
    return *r;
}

X509_STORE* store_on_dir() {
    X509_STORE* s = X509_STORE_new();
    X509_STORE_use_dir(s, "XB:");
    return s;
}

bool look_up(X509_STORE_CTX* ctx, const X509* x) {
    X509_OBJECT obj{};
    if (!X509_STORE_CTX_find_by_subject(ctx, X509_OBJ_CERT, X509_get0_subject(x), &obj))
        return false;
    // A successful search hands over a reference; dropping it here keeps repeated lookups from
    // piling up references.
    X509_release(obj.data.x509);
    return true;
}

// Each iteration: a new store and the first lookup of every root.
void BM_StoreFirstLookups(benchmark::State& state) {
    InData in;
    Roots& r = roots();
    if (r.certs.size() != kRoots) {
        state.SkipWithError("no vector folder (set TAMZEL_TEST_VECTORS)");
        return;
    }
    long files = 0, lookups = 0;
    for (auto _ : state) {
        X509_STORE* s = store_on_dir();
        X509_STORE_CTX ctx{};
        ctx.store = s;
        for (X509* x : r.certs) {
            if (!look_up(&ctx, x)) {
                state.SkipWithError("root not found");
                break;
            }
        }
        // Adding the same method again is the way to reach the lookup that already serves the
        // store, and with it the file count. It must be read before the store is released.
        files += varl_x509_dir_lookup_files_loaded(X509_STORE_add_lookup(s, X509_LOOKUP_hashed_dir_meth()));
        lookups += kRoots;
        X509_STORE_release(s);
    }
    state.counters["files/lookup"] = static_cast<double>(files) / static_cast<double>(lookups ? lookups : 1);
    state.SetItemsProcessed(lookups);
}

// A store that has looked every root up once: later lookups.
void BM_StoreCachedLookups(benchmark::State& state) {
    InData in;
    Roots& r = roots();
    if (r.certs.size() != kRoots) {
        state.SkipWithError("no vector folder (set TAMZEL_TEST_VECTORS)");
        return;
    }
    X509_STORE* s = store_on_dir();
    X509_STORE_CTX ctx{};
    ctx.store = s;
    // Fills the cache outside the timed loop. The file count is read afterwards, so these loads
    // are not charged to the measured lookups.
    for (X509* x : r.certs)
        look_up(&ctx, x);
    X509_LOOKUP* lu = X509_STORE_add_lookup(s, X509_LOOKUP_hashed_dir_meth());
    const long before = varl_x509_dir_lookup_files_loaded(lu);
    size_t i = 0;
    for (auto _ : state) {
        // Cycles through the roots: after index 149 comes 0 again.
        if (!look_up(&ctx, r.certs[i++ % r.certs.size()])) {
            state.SkipWithError("root not found");
            break;
        }
    }
    state.counters["files/lookup"] = static_cast<double>(varl_x509_dir_lookup_files_loaded(lu) - before) /
                                     static_cast<double>(state.iterations() ? state.iterations() : 1);
    state.SetItemsProcessed(state.iterations());
    X509_STORE_release(s);
}

}  // namespace

BENCHMARK(BM_StoreFirstLookups)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreCachedLookups);
