// The built-in engines and the "engines" configuration module: the software
// engine's test SHA-1 and RC4 on the front ends' legacy path, the dynamic
// engine that can never load here, and engines set up from configuration.
// Each case runs in its own process: the software engine re-routes the
// opener's SHA-1 and RC4.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_support.h"
#include "support/conf_text.h"
#include "support/hex.h"
#include "varnel/bio.h"
#include "varnel/conf.h"
#include "varnel/crypto.h"
#include "varnel/engine.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/hmac.h"

namespace engine_test {
namespace {

using tamzel_test::hex;
using tamzel_test::to_hex;

// Checks engines from three sides: the software engine as default for digests and ciphers, the
// dynamic engine whose load fails, and engines set up from configuration text. The digest, HMAC
// and cipher tests offer an engine, run the ordinary front-end calls and then tell from method
// data, a counter or the cipher in use who did the work. The outputs are the same either way, so
// the result alone would not show it. Offers sit in tables shared by the process and affect later
// initialisations until they are withdrawn.
constexpr int kNidRc4 = 5, kNidRc4_40 = 97, kNidSha1 = 64;

// The init call loads the engine; the look-up then returns a reference that the caller gives back
// with ENGINE_release.
ENGINE* software_engine() {
    EXPECT_EQ(VARNEL_init_crypto(VARNEL_INIT_ENGINE_VARNEL, nullptr), 1);
    return ENGINE_by_id("varnel");
}

// legacy: whether the context ran a record's own functions (an engine's),
// which keep their state in method data; a provider's method has none.
std::string sha1_of(const std::string& text, bool* legacy = nullptr) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    unsigned char out[20];
    unsigned int n = 0;
    // No engine is named, so the front end itself chooses between the engine tables and a
    // provider.
    EXPECT_EQ(EVP_DigestInitEngine(ctx, EVP_builtin_sha1(), nullptr), 1);
    // Read right after the init, which is the step that settles on a method.
    if (legacy) *legacy = EVP_MD_CTX_method_data_of(ctx) != nullptr;
    EXPECT_EQ(EVP_DigestUpdate(ctx, text.data(), text.size()), 1);
    EXPECT_EQ(EVP_DigestFinal_ex(ctx, out, &n), 1);
    EVP_MD_CTX_dispose(ctx);
    return to_hex(out, n);
}

TEST(SoftwareEngine, SelectorsListTheirRecords) {
    ENGINE* e = software_engine();
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(ENGINE_name_of(e), "Software engine support");
    const int* nids = nullptr;
    // Without a place for a cipher the selector lists its NIDs and returns how many there are; the
    // zero that ends the list is not counted.
    EXPECT_EQ(ENGINE_cipher_selector_of(e)(e, nullptr, &nids, 0), 2);
    EXPECT_EQ(nids[0], kNidRc4);
    EXPECT_EQ(nids[1], kNidRc4_40);
    EXPECT_EQ(nids[2], 0);
    // A non-null start value that is never dereferenced. Finding null afterwards proves that the
    // selector wrote it.
    const EVP_CIPHER* c = reinterpret_cast<const EVP_CIPHER*>(&nids);
    EXPECT_EQ(ENGINE_cipher_selector_of(e)(e, &c, nullptr, 4), 0);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(ENGINE_digest_selector_of(e)(e, nullptr, &nids, 0), 1);
    EXPECT_EQ(nids[0], kNidSha1);
    ENGINE_release(e);
}

TEST(SoftwareEngine, FrontEndUsesItsSha1UntilWithdrawn) {
    ENGINE* e = software_engine();
    ASSERT_NE(e, nullptr);
    // Loading registered it in every table; as default it wins for SHA-1.
    ASSERT_EQ(ENGINE_offer_digests_as_default(e), 1);
    bool legacy = false;
    EXPECT_EQ(sha1_of("abc", &legacy), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_TRUE(legacy);
    // A million bytes are exactly 15,625 blocks of 64, so this covers many blocks as well as
    // padding that needs a block of its own.
    EXPECT_EQ(sha1_of(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    // The next init finds no engine and falls back to a provider, with the same digest.
    ENGINE_withdraw_digests(e);
    EXPECT_EQ(sha1_of("abc", &legacy), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_FALSE(legacy);  // a provider's again
    ENGINE_release(e);
}

// A context restarted with the fetched provider method it already runs
// still asks the engine tables: an engine offered between two restarts takes
// the next one.
TEST(SoftwareEngine, RestartWithTheSameFetchedMethodAsksTheTables) {
    ENGINE* e = software_engine();
    ASSERT_NE(e, nullptr);
    // Without this the first two runs below would not be sure to start on the provider's method.
    ENGINE_withdraw_digests(e);  // loading registered it
    EVP_MD* md = EVP_MD_obtain(nullptr, "SHA1", "");
    ASSERT_NE(md, nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    ASSERT_NE(ctx, nullptr);
    // Every run restarts the one context with the same method and no reset in between, which is
    // the case under test.
    auto run = [&](bool* legacy) {
        unsigned char out[20];
        unsigned int n = 0;
        EXPECT_EQ(EVP_DigestInitEngine(ctx, md, nullptr), 1);
        *legacy = EVP_MD_CTX_method_data_of(ctx) != nullptr;
        EXPECT_EQ(EVP_DigestUpdate(ctx, "abc", 3), 1);
        EXPECT_EQ(EVP_DigestFinal_ex(ctx, out, &n), 1);
        return to_hex(out, n);
    };
    const std::string want = "a9993e364706816aba3e25717850c26c9cd0d89d";
    // Starts as true so that the first check can only pass if run has set it.
    bool legacy = true;
    EXPECT_EQ(run(&legacy), want);
    EXPECT_FALSE(legacy);
    EXPECT_EQ(run(&legacy), want);  // restarted in place
    EXPECT_FALSE(legacy);
    ASSERT_EQ(ENGINE_offer_digests_as_default(e), 1);
    EXPECT_EQ(run(&legacy), want);
    EXPECT_TRUE(legacy);
    // The context goes first, while the method and the engine it last ran are still held.
    EVP_MD_CTX_dispose(ctx);
    EVP_MD_release(md);
    ENGINE_withdraw_digests(e);
    ENGINE_release(e);
}

// An engine's SHA-256 that counts what it is fed, for the HMAC state below.
int g_counted_updates = 0;
// The built-in's update function, set by the test before the engine is offered; counted_update
// calls it without a check.
int (*g_sha256_update)(EVP_MD_CTX*, const void*, size_t) = nullptr;
// Counts the call and passes it on unchanged, so the digest stays right and the counter shows
// whether the engine's record was used.
int counted_update(EVP_MD_CTX* ctx, const void* data, size_t count) {
    g_counted_updates++;
    return g_sha256_update(ctx, data, count);
}
// Made and freed by the test below. The selector hands it out, so it must exist for as long as the
// engine is offered.
EVP_MD* g_counted_sha256 = nullptr;
const int kSha256Nids[] = {672, 0};
// Answers in the two ways a selector must: without md it gives the list and its length, 1; with md
// it looks up one NID. For 672 it yields the counting record and 1, for any other NID null and 0.
int offer_counted_sha256(ENGINE*, const EVP_MD** md, const int** nids, int nid) {
    if (!md) {
        *nids = kSha256Nids;
        return 1;
    }
    *md = nid == 672 ? g_counted_sha256 : nullptr;
    return *md ? 1 : 0;
}

// A new key on an HMAC state whose contexts run the fetched method asks the
// engine tables as a restart of each context would: an engine offered after
// the first key takes the second, and the MAC is the same.
TEST(SoftwareEngine, HmacNewKeyAfterAnOfferRunsOnTheEngine) {
    const EVP_MD* b = EVP_builtin_sha256();
    g_counted_sha256 = EVP_MD_app_new(672, 0);
    ASSERT_NE(g_counted_sha256, nullptr);
    g_sha256_update = EVP_MD_app_get_update(b);
    // Copies the built-in SHA-256 field by field and replaces only the update function. The data
    // size has to match because the borrowed functions keep their state in the method data. Copy
    // and cleanup are optional, so they are carried over only where the built-in has them.
    ASSERT_TRUE(EVP_MD_app_set_block_size(g_counted_sha256, EVP_MD_app_get_block_size(b)) &&
                EVP_MD_app_set_output_size(g_counted_sha256, EVP_MD_app_get_output_size(b)) &&
                EVP_MD_app_set_data_size(g_counted_sha256, EVP_MD_app_get_data_size(b)) &&
                EVP_MD_app_set_init(g_counted_sha256, EVP_MD_app_get_init(b)) &&
                EVP_MD_app_set_update(g_counted_sha256, &counted_update) &&
                EVP_MD_app_set_final(g_counted_sha256, EVP_MD_app_get_final(b)) &&
                (!EVP_MD_app_get_copy(b) || EVP_MD_app_set_copy(g_counted_sha256, EVP_MD_app_get_copy(b))) &&
                (!EVP_MD_app_get_cleanup(b) || EVP_MD_app_set_cleanup(g_counted_sha256, EVP_MD_app_get_cleanup(b))));
    Owned e = make("tz-hmac-sha256", "counted SHA-256");
    ENGINE_assign_digest_selector(e.e, &offer_counted_sha256);
    EVP_MD* md = EVP_MD_obtain(nullptr, "SHA2-256", "");
    ASSERT_NE(md, nullptr);
    HMAC_STATE* s = HMAC_STATE_alloc();
    ASSERT_NE(s, nullptr);
    // RFC 4231 test case 2, then case 1 under a second key.
    const std::string mac2 = "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843";
    const std::string mac1 = "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7";
    const std::vector<unsigned char> key1(20, 0x0b);
    // Starts the one state again with a new key and the same fetched method, without clearing it,
    // so its contexts carry over from one MAC to the next.
    auto mac = [&](const void* key, int keylen, const char* msg) {
        unsigned char out[32];
        unsigned int n = 0;
        EXPECT_EQ(HMAC_begin(s, key, keylen, md, nullptr), 1);
        EXPECT_EQ(HMAC_feed(s, reinterpret_cast<const unsigned char*>(msg), std::strlen(msg)), 1);
        EXPECT_EQ(HMAC_finish(s, out, &n), 1);
        return to_hex(out, n);
    };
    EXPECT_EQ(mac("Jefe", 4, "what do ya want for nothing?"), mac2);
    EXPECT_EQ(mac(key1.data(), 20, "Hi There"), mac1);  // a new key on the provider's contexts
    // Assigning a selector does not route anything yet; that takes the offer below.
    EXPECT_EQ(g_counted_updates, 0);
    ASSERT_EQ(ENGINE_offer_digests_as_default(e.e), 1);
    EXPECT_EQ(mac("Jefe", 4, "what do ya want for nothing?"), mac2);
    EXPECT_GE(g_counted_updates, 3);  // both pads and the message
    // Contexts holding the engine keep it; a cleared state goes back to the
    // provider once the engine is withdrawn.
    EXPECT_EQ(mac(key1.data(), 20, "Hi There"), mac1);
    ENGINE_withdraw_digests(e.e);
    // Taken after the withdrawal; the count must not move during the next MAC, which shows that
    // the provider computed it.
    const int on_engine = g_counted_updates;
    ASSERT_EQ(HMAC_STATE_clear(s), 1);
    EXPECT_EQ(mac(key1.data(), 20, "Hi There"), mac1);
    EXPECT_EQ(g_counted_updates, on_engine);
    HMAC_STATE_dispose(s);
    EVP_MD_release(md);
    // Freed only now: until the withdrawal the tables could hand the record out, and until the
    // clear the HMAC contexts were using it.
    EVP_MD_app_free(g_counted_sha256);
    g_counted_sha256 = nullptr;
}

// RC4 XORs its keystream into the input, so encrypting n zero bytes returns the keystream itself.
// The descriptor carries only a NID, a block size of 1 and the key length, with no functions, so
// the work must come from the engine's cipher. Ten hex digits, for example, give a key length of 5
// bytes, or 40 bits. After a failed init the result stays blank and the caller's comparison fails.
std::string rc4_keystream(ENGINE* e, int nid, const std::string& key_hex, size_t n) {
    EVP_CIPHER* descriptor = EVP_CIPHER_app_new(nid, 1, static_cast<int>(key_hex.size() / 2));
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    auto key = hex(key_hex);
    std::string out;
    if (EVP_CipherInitEngine(ctx, descriptor, nullptr, key.data(), nullptr, 1) == 1) {
        // The context must hold the engine's own record and not the descriptor it was given.
        EXPECT_EQ(EVP_CIPHER_CTX_cipher_of(ctx), ENGINE_get_cipher(e, nid));
        std::vector<unsigned char> zero(n), ks(n);
        int len = 0;
        EXPECT_EQ(EVP_EncryptUpdate(ctx, ks.data(), &len, zero.data(), static_cast<int>(n)), 1);
        out = to_hex(ks.data(), static_cast<size_t>(len));
    }
    EVP_CIPHER_CTX_dispose(ctx);
    EVP_CIPHER_app_free(descriptor);
    return out;
}

TEST(SoftwareEngine, Rc4MatchesTheKeystreamTables) {
    ENGINE* e = software_engine();
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(ENGINE_offer_ciphers_as_default(e), 1);
    // RFC 6229, offset 0 of the 40- and 128-bit keys.
    EXPECT_EQ(rc4_keystream(e, kNidRc4_40, "0102030405", 16), "b2396305f03dc027ccc3524a0a1118a8");
    EXPECT_EQ(rc4_keystream(e, kNidRc4, "0102030405060708090a0b0c0d0e0f10", 16),
              "9ac7cc9a609d1ef7b2932899cde41b97");
    ENGINE_withdraw_ciphers(e);
    ENGINE_release(e);
}

TEST(SoftwareEngine, Rc4RefusesKeysBeyondItsCopy) {
    ENGINE* e = software_engine();
    ASSERT_NE(e, nullptr);
    const EVP_CIPHER* rc4 = ENGINE_get_cipher(e, kNidRc4);
    ASSERT_NE(rc4, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    // Chooses the cipher without a key, because the key length has to be changed before a key is
    // set.
    ASSERT_EQ(EVP_CipherInitEngine(ctx, rc4, e, nullptr, nullptr, 1), 1);
    // The longer length is accepted at this point; the refusal comes only with the key itself.
    ASSERT_EQ(EVP_CIPHER_CTX_set_key_length(ctx, 32), 1);
    std::vector<unsigned char> key(32, 0x11);
    // A null cipher keeps the one already chosen, so this call does nothing but set the 32-byte
    // key.
    EXPECT_EQ(EVP_CipherInitEngine(ctx, nullptr, nullptr, key.data(), nullptr, 1), 0);
    EVP_CIPHER_CTX_dispose(ctx);
    ENGINE_release(e);
}

TEST(DynamicEngine, CommandsAndALoadThatCannotSucceed) {
    ENGINE* d = ENGINE_by_id("dynamic");
    ASSERT_NE(d, nullptr);
    ENGINE* other = ENGINE_by_id("dynamic");
    EXPECT_NE(d, other);  // every lookup is a fresh copy
    ENGINE_release(other);
    // With no library loaded there is nothing to initialise, so this fails.
    EXPECT_EQ(ENGINE_init(d), 0);

    ERR_empty_queue();
    EXPECT_EQ(ENGINE_ctrl_cmd_string(d, "LIST_ADD", "3", 0), 0);
    EXPECT_TRUE(queue_has(ENGINE_R_INVALID_ARGUMENT));
    EXPECT_EQ(ENGINE_ctrl_cmd_string(d, "DIR_ADD", "", 0), 0);
    EXPECT_TRUE(queue_has(ENGINE_R_INVALID_ARGUMENT));
    EXPECT_EQ(ENGINE_ctrl_cmd_string(d, "SO_PATH", "", 0), 0);  // clears the path
    EXPECT_EQ(ENGINE_ctrl_cmd_string(d, "NO_VCHECK", "1", 0), 1);
    EXPECT_EQ(ENGINE_ctrl_cmd_string(d, "SO_PATH", "Tamzel:engines/none.so", 0), 1);
    ERR_empty_queue();
    // Fails because the library is not found, even with a path set and the version check turned
    // off.
    EXPECT_EQ(ENGINE_ctrl_cmd_string(d, "LOAD", nullptr, 0), 0);
    EXPECT_TRUE(queue_has(ENGINE_R_DSO_NOT_FOUND));
    // A command number the engine does not implement is refused with a reason of its own.
    EXPECT_EQ(ENGINE_ctrl(d, 299, 0, nullptr, nullptr), 0);
    EXPECT_TRUE(queue_has(ENGINE_R_CTRL_COMMAND_NOT_IMPLEMENTED));
    ENGINE_release(d);
}

class EnginesModule : public testing::Test {
protected:
    // The modules are unloaded first, while the configuration they were set up from still exists.
    // The queue is emptied last, so that records from either step do not remain.
    void TearDown() override {
        CONF_unload_modules(1);
        NCONF_destroy(conf_);
        ERR_empty_queue();
    }
    // Puts the fixed head in front of the test's text: varnel_conf points to [app], which points
    // to [engines]. There each entry names a section of settings, so "soft = s" sets up one engine
    // from [s].
    int load(const std::string& sections) {
        return tamzel_test::load_conf_modules(conf_, "varnel_conf = app\n[app]\nengines = engines\n" + sections);
    }
    static std::string newest_data() {
        const char* data = nullptr;
        int flags = 0;
        ERR_peek_newest_with_data(&data, &flags);
        return data ? data : "";
    }
    CONF* conf_ = nullptr;
};

TEST_F(EnginesModule, SetsUpDefaultsAndInitialises) {
    ASSERT_EQ(VARNEL_init_crypto(VARNEL_INIT_ENGINE_VARNEL, nullptr), 1);
    // The default_algorithms line does what ENGINE_offer_digests_as_default does in the tests
    // above, with no engine call in the test.
    ASSERT_EQ(load("[engines]\nsoft = soft_section\n[soft_section]\nengine_id = varnel\n"
                   "default_algorithms = DIGESTS\n"),
              1);
    // The engine comes back initialised, so it is given back with ENGINE_finish and not with
    // ENGINE_release.
    ENGINE* got = ENGINE_find_digest_engine(kNidSha1);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(ENGINE_id_of(got), "varnel");
    ENGINE_finish(got);
    bool legacy = false;
    EXPECT_EQ(sha1_of("abc", &legacy), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_TRUE(legacy);
}

TEST_F(EnginesModule, InitValues) {
    ASSERT_EQ(VARNEL_init_crypto(VARNEL_INIT_ENGINE_VARNEL, nullptr), 1);
    ERR_empty_queue();
    // The value 2 is neither of the two, 0 and 1, that the soft-load test below uses, and the
    // whole load fails over it.
    EXPECT_NE(load("[engines]\nsoft = s\n[s]\nengine_id = varnel\ninit = 2\n"), 1);
    std::vector<int> reasons = reasons_taken();
    ASSERT_GE(reasons.size(), 2u);
    // The order counts: the exact cause is queued first, then the module's general error.
    EXPECT_EQ(reasons[0], ENGINE_R_INVALID_INIT_VALUE);
    EXPECT_EQ(reasons[1], ENGINE_R_ENGINE_CONFIGURATION_ERROR);
}

TEST_F(EnginesModule, InitErrorNamesTheEntry) {
    ASSERT_EQ(VARNEL_init_crypto(VARNEL_INIT_ENGINE_VARNEL, nullptr), 1);
    ERR_empty_queue();
    EXPECT_NE(load("[engines]\nsoft = s\n[s]\nengine_id = varnel\ninit = 2\n"), 1);
    bool seen = false;
    const char* data = nullptr;
    int flags = 0;
    // Goes through the records from the oldest until a zero code says that the queue is empty. The
    // text must name the section, the setting and its value, so that the faulty line can be found
    // in the configuration.
    while (uint32_t code = ERR_take_oldest_line_data(nullptr, nullptr, &data, &flags))
        if (static_cast<int>(ERR_REASON_ID(code)) == ENGINE_R_ENGINE_CONFIGURATION_ERROR && data)
            seen |= std::string(data) == "section=s, name=init, value=2";
    EXPECT_TRUE(seen);
}

TEST_F(EnginesModule, SoftLoadSkipsAMissingEngine) {
    ERR_empty_queue();
    // The first entry names an engine that does not exist. With soft_load set it is passed over
    // together with its init line, and the second entry is still set up.
    EXPECT_EQ(load("[engines]\nfirst = a\nsecond = b\n[a]\nsoft_load = 1\nengine_id = tz-missing\ninit = 1\n"
                   "[b]\nengine_id = dynamic\ninit = 0\n"),
              1);
    // The failed look-up must not leave a record behind, since the load as a whole succeeded.
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
}

TEST_F(EnginesModule, DynamicPathAlwaysFails) {
    ERR_empty_queue();
    EXPECT_NE(load("[engines]\nx = x_section\n[x_section]\ndynamic_path = Tamzel:engines/x.so\n"), 1);
    std::vector<int> reasons = reasons_taken();
    // Gives the index of the first record with this reason, or the number of records if there is
    // none.
    auto pos = [&](int r) { return std::find(reasons.begin(), reasons.end(), r) - reasons.begin(); };
    EXPECT_LT(pos(ENGINE_R_DSO_NOT_FOUND), pos(ENGINE_R_ENGINE_CONFIGURATION_ERROR));
    // Needed besides the line above: a missing configuration error would get the index
    // reasons.size(), and the order check alone would still pass.
    EXPECT_LT(pos(ENGINE_R_ENGINE_CONFIGURATION_ERROR), static_cast<long>(reasons.size()));
}

TEST_F(EnginesModule, MissingSectionsRefused) {
    ERR_empty_queue();
    // The entry points to a section that the text does not contain.
    EXPECT_NE(load("[engines]\nx = nowhere\n"), 1);
    EXPECT_TRUE(queue_has(ENGINE_R_ENGINE_SECTION_ERROR));
}

}  // namespace
}  // namespace engine_test
