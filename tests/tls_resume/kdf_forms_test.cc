// The key schedule through a TLS13-KDF without the built-in typed steps:
// a provider of the test's own offers the built-in KDF's eight entries
// alone, preferred by both contexts' property query, so every step of a
// full and of a resumed handshake takes the parameter path.
#include <gtest/gtest.h>

#include <vector>

#include "internal/call.h"
#include "internal/direct_entries.h"
#include "internal/prov_tables.h"
#include "support/tls_peer.h"
#include "ssl_server/server_fixture.h"
#include "tests/tls_resume/pair.h"
#include "varnel/err.h"
#include "varnel/mac.h"
#include "varnel/provider.h"
#include "varnel/ssl.h"
#include "varnel/ssl_settings.h"

namespace {

using resume_test::Pair;

// The built-in table without its typed entry, and a derive that counts
// its calls before handing on.
VARL_DISPATCH_ENTRY g_plain[16];
// Plain globals, because a dispatch entry is a bare function pointer with no room for captured
// state; SetUp assigns this one before any handshake can reach counting_derive.
int (*g_derive)(void*, unsigned char*, size_t, const VARL_PARAM*) = nullptr;
int g_derives = 0;

int counting_derive(void* ctx, unsigned char* out, size_t len, const VARL_PARAM* params) {
    g_derives++;
    return tamzel::call(g_derive, ctx, out, len, params);
}

// The row stores the address of g_plain, not its contents, so SetUp can fill the array at run
// time, provided it does so before anything is fetched from this provider.
const VARL_ALGORITHM_ROW kRows[] = {
    {"TLS13-KDF", "provider=plainkdf", g_plain, "TLS13-KDF without typed steps"},
    {nullptr, nullptr, nullptr, nullptr},
};

const VARL_ALGORITHM_ROW* plain_query(void*, int op, int* no_cache) {
    *no_cache = 0;
    // Any operation other than KDF gets no table, so ciphers, digests and signatures have to come
    // from another provider.
    return op == VARL_OP_KDF ? kRows : nullptr;
}

const VARL_DISPATCH_ENTRY kProvider[] = {
    {VARL_FUNC_PROVIDER_QUERY_OPERATION, reinterpret_cast<void (*)(void)>(&plain_query)},
    {0, nullptr},
};

int plain_init(const VARL_CORE_HANDLE*, const VARL_DISPATCH_ENTRY*, const VARL_DISPATCH_ENTRY** out, void** provctx) {
    *out = kProvider;
    *provctx = nullptr;
    return 1;
}

// Both SSL contexts share one private library context that holds the default provider and the
// test's own, so the replaced KDF stays out of other tests.
class KdfForms : public testing::Test {
protected:
    void SetUp() override {
        size_t n = 0;
        // n advances only for entries that are kept, so skipping the typed one leaves no gap in
        // g_plain.
        for (const VARL_DISPATCH_ENTRY* e = varl_tls13_kdf_functions; e->function_id != 0; e++) {
            if (e->function_id == tamzel::direct::kKdfTls13Entries) continue;
            g_plain[n] = *e;
            // The whole entry was copied just above; here the real derive is saved and only the
            // copy's pointer is swapped, leaving the built-in table untouched.
            if (e->function_id == 5) {  // derive
                g_derive = reinterpret_cast<int (*)(void*, unsigned char*, size_t, const VARL_PARAM*)>(e->function);
                g_plain[n].function = reinterpret_cast<void (*)(void)>(&counting_derive);
            }
            n++;
        }
        ASSERT_EQ(n, 8u);
        // With eight entries in slots 0 to 7, the end marker that table walks stop at goes in slot
        // 8.
        g_plain[n] = {0, nullptr};
        ASSERT_NE(g_derive, nullptr);
        g_derives = 0;
        ERR_empty_queue();
        lib_ = VARL_LIBRARY_CONTEXT_create();
        ASSERT_NE(lib_, nullptr);
        ASSERT_EQ(VARL_PROVIDER_add_builtin(lib_, "plainkdf", plain_init), 1);
        // The default provider is opened too, since the leading "?" in the query below only
        // prefers plainkdf and lets everything it lacks resolve here.
        ASSERT_NE(deflt_ = VARL_PROVIDER_open(lib_, "default"), nullptr);
        ASSERT_NE(plain_ = VARL_PROVIDER_open(lib_, "plainkdf"), nullptr);
        client_ = SSL_CTX_new_ex(lib_, "?provider=plainkdf", TLS_any_version_method());
        server_ = SSL_CTX_new_ex(lib_, "?provider=plainkdf", TLS_any_version_method());
        ASSERT_NE(client_, nullptr);
        ASSERT_NE(server_, nullptr);
        ASSERT_TRUE(load_server_chain(server_, "p256"));
        ASSERT_TRUE(tamzel_test::trust_file(client_, "p256_root.pem"));
        static const unsigned char kIdContext[] = "kdf forms";
        ASSERT_EQ(SSL_CTX_set_session_id_context(server_, kIdContext, sizeof kIdContext - 1), 1);
    }
    // Runs even when an assertion in SetUp failed, hence the null checks; the library context goes
    // last because the contexts and providers were made from it.
    void TearDown() override {
        SSL_CTX_release(client_);
        SSL_CTX_release(server_);
        if (plain_) VARL_PROVIDER_close(plain_);
        if (deflt_) VARL_PROVIDER_close(deflt_);
        VARL_LIBRARY_CONTEXT_destroy(lib_);
        ERR_empty_queue();
    }
    VARL_LIBRARY_CONTEXT* lib_ = nullptr;
    VARL_PROVIDER* deflt_ = nullptr;
    VARL_PROVIDER* plain_ = nullptr;
    SSL_CTX* client_ = nullptr;
    SSL_CTX* server_ = nullptr;
};

TEST_F(KdfForms, FullAndResumedHandshakesByParameters) {
    // Confirms that the query really selects the test's KDF before the handshakes rely on it.
    EVP_KDF* kdf = EVP_KDF_obtain(lib_, "TLS13-KDF", "?provider=plainkdf");
    ASSERT_NE(kdf, nullptr);
    EXPECT_STREQ(VARL_PROVIDER_name_of(EVP_KDF_provider_of(kdf)), "plainkdf");
    EVP_KDF_release(kdf);

    SSL_SESSION* session = nullptr;
    {
        Pair p(client_, server_);
        ASSERT_TRUE(p.handshake());
        EXPECT_EQ(SSL_get_protocol_version(p.client), TLS1_3_VERSION);
        session = p.take_session();
    }
    ASSERT_NE(session, nullptr);
    // The counter is never reset between the two connections, so this snapshot of the first is
    // what the resumed one must exceed.
    const int full = g_derives;
    EXPECT_GT(full, 10);
    {
        Pair p(client_, server_);
        ASSERT_EQ(SSL_use_session(p.client, session), 1);
        ASSERT_TRUE(p.handshake());
        // Without these two checks a silent fallback to a full handshake would also raise the
        // count and pass.
        EXPECT_EQ(SSL_resumed_session(p.client), 1);
        EXPECT_EQ(SSL_resumed_session(p.server), 1);
        EXPECT_TRUE(p.exchange());
        p.close();
    }
    EXPECT_GT(g_derives, full);
    SSL_SESSION_release(session);
}

}  // namespace
