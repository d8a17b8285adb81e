// Secrets do not outlive their stage: no block the key schedules free
// (premaster and PSK buffers, key blocks, key-log lines, the connection
// with its TLS 1.3 secrets) still holds a secret when it goes back.
#include <algorithm>
#include <cstdlib>
#include <map>

#include "ssl_keysched/keysched_util.h"
#include "support/hooked_opener.h"

namespace {

using keysched_test::Bytes;
using keysched_test::Conn;

// Requested size of each live block, keyed by its address. An entry is made when the hook hands a
// block out and erased in check_block, so the later search knows how far it may read.
std::map<void*, size_t>& sizes() {
    static std::map<void*, size_t> m;
    return m;
}
// The byte patterns to look for. They outlive a test, so both tests clear the list first.
std::vector<Bytes>& watched() {
    static std::vector<Bytes> w;
    return w;
}
int g_found = 0;

// A zero-byte request still gets one real byte, so the result is a pointer of its own, but 0 is
// recorded and the search then reads nothing.
void* w_alloc(size_t n, const char*, int) {
    void* p = std::malloc(n == 0 ? 1 : n);
    sizes()[p] = n;
    return p;
}
// Must run before the memory goes back, while its contents may still be read. A pattern counts
// once per block and only as a full contiguous match. A pointer that is not in the map, null
// included, is ignored.
void check_block(void* p) {
    auto it = sizes().find(p);
    if (it == sizes().end()) return;
    const auto* b = static_cast<const unsigned char*>(p);
    for (const Bytes& w : watched())
        if (!w.empty() && std::search(b, b + it->second, w.begin(), w.end()) != b + it->second) g_found++;
    sizes().erase(it);
}
// The old block is checked first because realloc may move the data and release the old memory
// unseen. A secret in a block that is being resized therefore counts as found, even if the block
// would have stayed in place.
void* w_realloc(void* p, size_t n, const char*, int) {
    check_block(p);
    void* q = std::realloc(p, n == 0 ? 1 : n);
    sizes()[q] = n;
    return q;
}
void w_free(void* p, const char*, int) {
    if (p == nullptr) return;
    check_block(p);
    std::free(p);
}

// Copies the bytes, so the pattern survives the wiping of the original. It has to be called while
// the secret is still in place.
void watch(const unsigned char* p, size_t n) { watched().emplace_back(p, p + n); }

// Allocates through the library, so the buffer passes through w_alloc and is searched when the
// library frees it.
unsigned char* copy_out(const Bytes& b) {
    auto* p = static_cast<unsigned char*>(CRYPTO_mem_alloc(b.size(), __FILE__, __LINE__));
    std::memcpy(p, b.data(), b.size());
    return p;
}

TEST(SecretWiping, Tls12Stages) {
    g_found = 0;
    watched().clear();
    tamzel_test::in_hooked_opener(&w_alloc, &w_realloc, &w_free, [] {
        Bytes pms(48), psk(24);
        // Odd multipliers make all bytes of a buffer differ, for example 0xa0, 0xad, 0xba, so a
        // chance match in unrelated memory is very unlikely.
        for (size_t i = 0; i < pms.size(); i++) pms[i] = static_cast<uint8_t>(0xa0 ^ (i * 13));
        for (size_t i = 0; i < psk.size(); i++) psk[i] = static_cast<uint8_t>(0x3c ^ (i * 29));
        watch(pms.data(), pms.size());
        watch(psk.data(), psk.size());
        {
            // A client's premaster buffer, freed by the master-secret step.
            Conn k(tls12_method(), false, "TLS_RSA_WITH_AES_128_GCM_SHA256");
            k.s->version = TLS1_2_VERSION;
            k.s->s3.pms = copy_out(pms);
            k.s->s3.pmslen = pms.size();
            ASSERT_EQ(ssl_compute_master_secret(k.s, k.s->s3.pms, pms.size(), 1), 1);
            ASSERT_EQ(tls1_setup_key_block(k.s), 1);
            // The key block exists only after the setup step and is gone after the discard below,
            // so it is recorded here.
            watch(k.s->s3.key_block, k.s->s3.key_block_length);
            ASSERT_EQ(tls1_change_cipher_state(k.s, SSL3_CHANGE_CIPHER_CLIENT_WRITE), 1);
            unsigned char out[32];
            ASSERT_EQ(tls1_export_keying_material(k.s, out, sizeof(out), "EXPORTER-w", 10, nullptr, 0, 0), 1);
            // A new key block replaces the old one.
            ssl3_discard_key_block(k.s);
            ASSERT_EQ(tls1_setup_key_block(k.s), 1);
        }
        {
            // The PSK premaster buffer and the PSK itself.
            Conn k(tls12_method(), true, "TLS_PSK_WITH_AES_128_GCM_SHA256");
            k.s->version = TLS1_2_VERSION;
            k.s->s3.psk = copy_out(psk);
            k.s->s3.psklen = psk.size();
            ASSERT_EQ(ssl_compute_master_secret(k.s, nullptr, 0, 0), 1);
        }
    });
    EXPECT_EQ(g_found, 0);
}

TEST(SecretWiping, Tls13Stages) {
    g_found = 0;
    watched().clear();
    tamzel_test::in_hooked_opener(&w_alloc, &w_realloc, &w_free, [] {
        Conn k(tls13_method(), true, "TLS_AES_128_GCM_SHA256");
        k.s->version = TLS1_3_VERSION;
        const Bytes hello = {1, 0, 0, 2, 3, 3, 2, 0, 0, 2, 3, 3};
        k.feed(hello);
        ASSERT_EQ(tls13_key_block_setup(k.s), 1);
        Bytes shared(32, 0x6b);
        ASSERT_EQ(ssl_secret_from_premaster(k.s, shared.data(), shared.size()), 1);
        watch(k.s->tls13_secrets[TLS13_HANDSHAKE_SECRET], 32);
        ASSERT_EQ(tls13_change_cipher_state(k.s, SSL3_CHANGE_CIPHER_SERVER_WRITE | SSL3_CC_HANDSHAKE), 1);
        // The traffic secret as hex in the key-log line.
        const Bytes secret = k.logged("SERVER_HANDSHAKE_TRAFFIC_SECRET");
        // The log line holds the secret as text: 32 bytes become 64 hex characters, which the raw
        // pattern would not match.
        const std::string line = tamzel_test::to_hex(secret);
        watched().emplace_back(line.begin(), line.end());
        size_t len = 0;
        ASSERT_EQ(tls13_master_secret_derive(k.s, k.s->tls13_secrets[TLS13_MASTER_SECRET],
                                             k.s->tls13_secrets[TLS13_HANDSHAKE_SECRET], 32, &len),
                  1);
        ASSERT_EQ(tls13_change_cipher_state(k.s, SSL3_CHANGE_CIPHER_SERVER_WRITE), 1);
        ASSERT_EQ(tls13_update_key(k.s, 1), 1);
    });
    // An ASSERT that fails inside the lambda leaves just the lambda, so this check still runs.
    EXPECT_EQ(g_found, 0);
}

}  // namespace
