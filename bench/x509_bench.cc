// Decoding certificates and releasing them, one per iteration: an RSA-2048
// certificate of 1339 bytes (PKITS ValidPolicyMappingTest12EE) and a P-256
// certificate of 560 bytes (RFC 7468 Figure 6). Run in an opener of its own
// whose allocations go to the host allocator and are counted, as the ASN.1
// benchmarks do, so the figures compare with theirs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "amiga/exec.h"
#include "tamzel/tamzel.h"
#include "varnel/crypto.h"
#include "varnel/bio.h"
#include "varnel/evp.h"
#include "varnel/pem.h"
#include "varnel/x509.h"
#include "varnel/x509_vfy.h"

namespace {

// Measures what certificates cost in time, allocations and held memory. counting_opener opens the
// library once and installs the three counting hooks in that opener; each benchmark points the
// data base register at it, works, and puts the saved register back. The totals are shared by all
// benchmarks and are not reset, so each figure is a difference between two readings. Memory
// obtained through the hooks must also go back through them, which is why objects are released
// before the register is restored.
long allocations = 0;
// Blocks and bytes live in the counting opener: each block carries its size
// in a header in front of it.
long live_blocks = 0;
// Sum of the sizes asked for, without headers or the host allocator's own overhead.
long live_bytes = 0;
// Holds a size_t, and as a multiple of 16 it keeps a 16-byte alignment that malloc gives. A
// request for 100 bytes takes 116 from the host, and the caller gets the address 16 bytes in.
constexpr size_t kHeader = 16;
void* count_alloc(size_t n, const char*, int) {
    // Counted before malloc is tried, so a failed request still counts as an allocation, whereas
    // the live figures change only on success.
    allocations++;
    auto* p = static_cast<unsigned char*>(std::malloc(n + kHeader));
    if (p == nullptr)
        return nullptr;
    std::memcpy(p, &n, sizeof n);
    live_blocks++;
    live_bytes += static_cast<long>(n);
    return p + kHeader;
}
void count_free(void* q, const char*, int) {
    if (q == nullptr)
        return;
    // Steps back to the address malloc returned. This holds only for pointers that count_alloc or
    // count_realloc handed out; any other would have no size header in front of it.
    auto* p = static_cast<unsigned char*>(q) - kHeader;
    size_t n;
    std::memcpy(&n, p, sizeof n);
    live_blocks--;
    live_bytes -= static_cast<long>(n);
    std::free(p);
}
// Resizes a block in place or by moving it. A null pointer is a plain allocation, counted by
// count_alloc. Otherwise a success counts as one more allocation but the number of live blocks
// stays the same, and the bytes change by the difference: 100 grown to 250 adds 150.
void* count_realloc(void* q, size_t n, const char* file, int line) {
    if (q == nullptr)
        return count_alloc(n, file, line);
    auto* p = static_cast<unsigned char*>(q) - kHeader;
    // The old size has to be read before realloc, which may free the block that holds it.
    size_t old;
    std::memcpy(&old, p, sizeof old);
    auto* r = static_cast<unsigned char*>(std::realloc(p, n + kHeader));
    // On failure the old block is still valid and its header unchanged, so the totals are left
    // alone too.
    if (r == nullptr)
        return nullptr;
    allocations++;
    std::memcpy(r, &n, sizeof n);
    live_bytes += static_cast<long>(n) - static_cast<long>(old);
    return r + kHeader;
}

void* counting_opener() {
    // The initializer runs on the first call only; later calls return the same opener's data, with
    // the hooks already in place.
    static amiga::Library* lib = [] {
        amiga::Library* l = amiga::exec_interface()->OpenLibrary(TAMZEL_LIBRARY_NAME, TAMZEL_LIBRARY_VERSION);
        void* saved = amiga::data_base_register();
        // The register selects the opener whose data the library call works on, so it is switched
        // for the hook installation and then restored for the caller.
        amiga::set_data_base_register(amiga::extended(l)->IMain->Data.EnvironmentVector);
        CRYPTO_mem_set_hooks(count_alloc, count_realloc, count_free);
        amiga::set_data_base_register(saved);
        return l;
    }();
    return amiga::extended(lib)->IMain->Data.EnvironmentVector;
}

const char kRsa2048Hex[] =
    "308205373082041fa003020102020102300d06092a864886f70d01010b0500304c310b3009060355040613025553311f301d"
    "060355040a131654657374204365727469666963617465732032303131311c301a06035504031313503132204d617070696e"
    "672031746f33204341301e170d3130303130313038333030305a170d3330313233313038333030305a3063310b3009060355"
    "040613025553311f301d060355040a131654657374204365727469666963617465732032303131313330310603550403132a"
    "56616c696420506f6c696379204d617070696e672045452043657274696669636174652054657374313230820122300d0609"
    "2a864886f70d01010105000382010f003082010a0282010100ac47eba6dac676610d4f2433313d172caf4fcedaddf80c95d7"
    "bcfb8e27075d0313e8cbcf7f011c30613900f4f5edf4a80aa6e8bfcb8cc528c11b03ef076d92d00f3c312312ed2fcb3111aa"
    "d72dfbda0a79910e5c3f816d289c085d7dc7f17eb9a55f673621a3ee944cd4d78c440e09c117e7365e09910d165c05356bad"
    "d7077fbfe9be7614f837b7d824f30492e8c774c000b46f7a815a1c4048efdffd0442da451f9aafaa22281c856b758c33cbec"
    "cc8afad290b54b6d95ea4abd333d44129668e91c9fab3cdb2275d0606d1fe8f4b4b33e650cf1f10643498752e622e6c9e53e"
    "3f5b3f9e0da1e451856d8f8a3c6f926f69bda46ce8b2f3d139b2539fc6c1b10203010001a382020b30820207301f0603551d"
    "23041830168014fcf48d613332807c7d3587de5f52fb69f11dc112301d0603551d0e041604141fd503b6f1a748696bd7d539"
    "a8608ee34416e10f300e0603551d0f0101ff0404030204f0308201b30603551d20048201aa308201a63081d8060a60864801"
    "6503020130033081c93081c606082b060105050702023081b91a81b671373a20205468697320697320746865207573657220"
    "6e6f746963652066726f6d207175616c69666965722037206173736f6369617465642077697468204e4953542d746573742d"
    "706f6c6963792d332e2020546869732075736572206e6f746963652073686f756c6420626520646973706c61796564207768"
    "656e20204e4953542d746573742d706f6c6963792d3120697320696e2074686520757365722d636f6e73747261696e65642d"
    "706f6c6963792d7365743081c80604551d20003081bf3081bc06082b060105050702023081af1a81ac71383a202054686973"
    "206973207468652075736572206e6f746963652066726f6d207175616c69666965722038206173736f636961746564207769"
    "746820616e79506f6c6963792e2020546869732075736572206e6f746963652073686f756c6420626520646973706c617965"
    "64207768656e204e4953542d746573742d706f6c6963792d3220697320696e2074686520757365722d636f6e73747261696e"
    "65642d706f6c6963792d736574300d06092a864886f70d01010b050003820101007e052602f73c2d5dfef65d0313c3e9b4bf"
    "4be37fe86dd99849684c2bcb96ef23e7380cae9ed64a213fecb2ef6848714bf5d04fe47027256b251c9aa298d64019a9de92"
    "6b34b97922a8138810fe9a31c9d129def7e028226709e9705ce33dc545c929819aef7f32d3ce197778b7a9fc46b39ec1ef66"
    "d07122d1ce7f1737665f3e0ab48ad3c5149e075306b657b9933f64b3826fed8572aa0eb6bda8314b160860841a8584c67b78"
    "a50d499d87dc2cd11989829ecf4d0fe0579a94c1f59fbffb4c5a1354c80ffd6dd0aa97cef284d4f1a244dd926899378664c1"
    "8834368e76162b9efb29b1c2f17947a3f7e9f0c43f4a61ca387aaafe8d631b1d5f077dec07d2f6";

const char kP256Hex[] =
    "3082022c308201d2a003020102020100300a06082a8648ce3d040302307d310b3009060355040613024245310f300d060355"
    "040a1306476e75544c5331253023060355040b131c476e75544c5320636572746966696361746520617574686f7269747931"
    "0f300d060355040813064c657576656e312530230603550403131c476e75544c532063657274696669636174652061757468"
    "6f72697479301e170d3131303532333230333832315a170d3132313232323037343135315a307d310b300906035504061302"
    "4245310f300d060355040a1306476e75544c5331253023060355040b131c476e75544c532063657274696669636174652061"
    "7574686f72697479310f300d060355040813064c657576656e312530230603550403131c476e75544c532063657274696669"
    "6361746520617574686f726974793059301306072a8648ce3d020106082a8648ce3d0301070342000452d88d238ae367d786"
    "36b1200b097dc8c9baa220952fc54a63fa835fce782f8ff362cafdb7f780569d6e17b90e114c48b2c0af3b59171630680907"
    "9917fedda7a3433041300f0603551d130101ff040530030101ff300f0603551d0f0101ff04050303070600301d0603551d0e"
    "04160414f0b481fe9812bfb528b9644003cbcc1f664e2803300a06082a8648ce3d0403020348003045022031aec03d4a3f21"
    "be8517fcf0c7b231072a385643d136d595e17e52c0064387a7022100978c0eb83c0a41afaea5cf067ed5c4d82fffe2628034"
    "10ba22dd35814693229a";

// Turns each pair of digits into one byte: "0aff" gives 10 and 255. A single digit left at the end
// is ignored, and a pair that does not start with a hex digit makes std::stoi throw.
std::vector<unsigned char> from_hex(const char* text) {
    std::vector<unsigned char> out;
    for (const char* p = text; p[0] != '\0' && p[1] != '\0'; p += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(std::string(p, 2), nullptr, 16)));
    return out;
}

void decode_certificate(benchmark::State& state, const char* hex) {
    void* saved = amiga::data_base_register();
    amiga::set_data_base_register(counting_opener());
    const std::vector<unsigned char> der = from_hex(hex);
    // Read after the input is prepared, so the difference at the end covers the loop alone.
    const long before = allocations;
    for (auto _ : state) {
        // The decoder takes the pointer by address and may move it, so each iteration starts from
        // a new copy at the first byte.
        const unsigned char* p = der.data();
        X509* x = X509_from_der(nullptr, &p, static_cast<long>(der.size()));
        if (x == nullptr) {
            state.SkipWithError("decode failed");
            break;
        }
        X509_release(x);
    }
    // Resizes count as allocations here: 3000 in 100 iterations reports 30. The divisor falls back
    // to 1 when nothing ran.
    state.counters["allocations/decode"] =
        static_cast<double>(allocations - before) / static_cast<double>(state.iterations() ? state.iterations() : 1);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(der.size()));
    amiga::set_data_base_register(saved);
}

void BM_X509DecodeRsa2048(benchmark::State& state) { decode_certificate(state, kRsa2048Hex); }
void BM_X509DecodeP256(benchmark::State& state) { decode_certificate(state, kP256Hex); }

}  // namespace

// The certificates of a TLS test chain file (tests/fixtures/tls, next to
// the vector folder), decoded in the calling opener.
std::vector<X509*> fixture_certs(const char* file) {
    // The caller owns the certificates and releases them with X509_release. Without the
    // environment variable the list is empty, and callers check the size they expect before
    // indexing.
    std::vector<X509*> out;
    const char* dir = std::getenv("TAMZEL_TEST_VECTORS");
    if (dir == nullptr)
        return out;
    // Opened through the host's file stream, so the ".." is resolved by the host: /t/vectors leads
    // to /t/vectors/../fixtures/tls/.
    std::ifstream in(std::string(dir) + "/../fixtures/tls/" + file);
    const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The text outlives the BIO, which is released before pem goes out of scope.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    // Reads certificates in file order until one read yields null, so chain[0] below is the first
    // in the file.
    while (X509* x = PEM_read_bio_cert(bio, nullptr, nullptr, nullptr))
        out.push_back(x);
    BIO_release(bio);
    return out;
}

// What a TLS client keeps of the P-256 chain it verified: the leaf and the
// intermediate of p256_chain.pem, decoded, verified against a store holding
// the root, with the leaf's key read (for the peer's signature); the store
// and the verification context are gone. Reported per chain: the blocks and
// bytes the two certificates hold, and the share of the leaf's decoded EC
// public key. Time: the decode and verification.
void BM_X509HeldP256Chain(benchmark::State& state) {
    void* saved = amiga::data_base_register();
    // Switched before the roots are loaded, so that they, the store and the chains all use the
    // counting hooks.
    amiga::set_data_base_register(counting_opener());
    std::vector<X509*> roots = fixture_certs("p256_root.pem");
    X509_STORE* store = X509_STORE_new();
    // The size test comes first, so roots[0] is read only when there is exactly one root.
    if (roots.size() != 1 || store == nullptr || X509_STORE_add_cert(store, roots[0]) != 1) {
        state.SkipWithError("no fixture (set TAMZEL_TEST_VECTORS)");
        amiga::set_data_base_register(saved);
        return;
    }
    long held_blocks = 0, held_bytes = 0, key_blocks = 0, key_bytes = 0, verified = 0;
    for (auto _ : state) {
        // Baseline for the held figures, taken before either certificate exists. The roots and the
        // store were made earlier and so are not part of the difference.
        const long blocks0 = live_blocks, bytes0 = live_bytes;
        std::vector<X509*> chain = fixture_certs("p256_chain.pem");
        if (chain.size() != 2)
            break;
        // A second reading just before the key is asked for: what X509_get0_key allocates for the
        // leaf is the key's share, and it is also part of the held total.
        const long blocks1 = live_blocks, bytes1 = live_bytes;
        EVP_PKEY* key = X509_get0_key(chain[0]);
        key_blocks = live_blocks - blocks1;
        key_bytes = live_bytes - bytes1;
        VARNEL_PTR_STACK* untrusted = VARNEL_sk_create_empty();
        // The stack only lends the intermediate to the verification; the certificate itself is
        // released with the chain at the end of the iteration.
        VARNEL_sk_append(untrusted, chain[1]);
        X509_STORE_CTX* ctx = X509_STORE_CTX_create();
        X509_STORE_CTX_init(ctx, store, chain[0], untrusted);
        // Adds 1 when the key was read and the chain verified, otherwise 0.
        verified += key != nullptr && X509_verify_cert(ctx) == 1;
        X509_STORE_CTX_release(ctx);
        VARNEL_sk_release(untrusted);
        // Taken after the context and the stack are gone but while both certificates are alive.
        // With 500 blocks at the baseline and 560 now, the chain holds 60, including anything
        // verification left cached in the certificates.
        held_blocks = live_blocks - blocks0;
        held_bytes = live_bytes - bytes0;
        for (X509* x : chain)
            X509_release(x);
    }
    // One failure is enough to reject the run: 99 verified out of 100 iterations reports an error.
    if (verified != static_cast<long>(state.iterations()))
        state.SkipWithError("the chain did not verify");
    // These four are the values of the last iteration, not sums or averages.
    state.counters["held_blocks"] = static_cast<double>(held_blocks);
    state.counters["held_bytes"] = static_cast<double>(held_bytes);
    state.counters["key_blocks"] = static_cast<double>(key_blocks);
    state.counters["key_bytes"] = static_cast<double>(key_bytes);
    X509_STORE_release(store);
    for (X509* x : roots)
        X509_release(x);
    amiga::set_data_base_register(saved);
}

BENCHMARK(BM_X509DecodeRsa2048);
BENCHMARK(BM_X509DecodeP256);
BENCHMARK(BM_X509HeldP256Chain);
