// Engine tables: registration, the default engine and its functional
// reference, the lookup walk, withdrawal, and the default-algorithm string.
#include <gtest/gtest.h>

#include "engine/engine_support.h"
#include "internal/evp_pkey.h"
#include "support/alloc_watch.h"
#include "varnel/pkey_asn1.h"
#include "varnel/engine.h"
#include "varnel/err.h"
#include "varnel/evp.h"

namespace engine_test {
namespace {

// Checks how engines registered for an algorithm are chosen, kept and withdrawn, using selectors
// that offer one made-up number. A test offers an engine, asks the lookup for it, gives back the
// functional reference with ENGINE_finish and ends by withdrawing what it offered. The tables
// belong to the process rather than to a test, so an engine left registered would turn up in a
// later lookup of kNid. Counters tell when init and finish really ran, and the last tests follow
// allocated key-type records through release and lookup.
constexpr int kNid = 4711;
const int kNids[] = {kNid, 0};

// A digest selector that offers kNid; the digest itself is a placeholder
// address (lookups here never run it).
int offer_one_digest(ENGINE*, const EVP_MD** md, const int** nids, int nid) {
    // A null md asks for the list of numbers, and the result is its length; otherwise the result
    // only says whether nid is offered. So 4711 gives the placeholder and 1, while 4712 gives null
    // and 0.
    if (!md) {
        *nids = kNids;
        // The count covers kNid alone; the closing zero of kNids is not offered.
        return 1;
    }
    *md = nid == kNid ? reinterpret_cast<const EVP_MD*>(&kNids) : nullptr;
    return *md ? 1 : 0;
}

// The registry keeps the bare pointer c, and releasing the engine may still count a destroy
// through it. Callers therefore declare the Counters before the Owned, so that the engine goes
// first.
Owned digest_engine(const char* id, Counters* c) {
    Owned o = make(id, "digests");
    attach_counters(o.e, c);
    ENGINE_assign_digest_selector(o.e, &offer_one_digest);
    return o;
}

TEST(EngineTable, FirstUsableEngineIsChosenAndKept) {
    Counters ca, cb;
    ca.init_result = 0;  // the first cannot be initialised
    Owned a = digest_engine("tz-ta", &ca), b = digest_engine("tz-tb", &cb);
    ASSERT_EQ(ENGINE_offer_digests(a.e), 1);
    ASSERT_EQ(ENGINE_offer_digests(a.e), 1);  // once per pile
    ASSERT_EQ(ENGINE_offer_digests(b.e), 1);
    ENGINE* got = ENGINE_find_digest_engine(kNid);
    EXPECT_EQ(got, b.e);
    EXPECT_EQ(ca.init, 1);
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);  // failed inits leave nothing
    // This gives back only the lookup's reference. The pile holds another, so the finish callback
    // does not run yet.
    ENGINE_finish(got);
    ENGINE* again = ENGINE_find_digest_engine(kNid);
    EXPECT_EQ(again, b.e);
    EXPECT_EQ(ca.init, 1);  // not tried again
    EXPECT_EQ(cb.init, 1);  // the pile's reference keeps it initialised
    ENGINE_finish(again);
    EXPECT_EQ(ENGINE_get_digest(b.e, kNid), reinterpret_cast<const EVP_MD*>(&kNids));
    ERR_empty_queue();
    // The selector answers 4712 with null, which the getter must turn into an error of its own.
    EXPECT_EQ(ENGINE_get_digest(b.e, kNid + 1), nullptr);
    EXPECT_TRUE(queue_has(ENGINE_R_UNIMPLEMENTED_DIGEST));
    ENGINE_withdraw_digests(b.e);
    EXPECT_EQ(cb.finish, 1);  // the pile let go of it
    // The first engine is still registered here, but its init keeps failing, so the lookup has
    // nothing to return.
    EXPECT_EQ(ENGINE_find_digest_engine(kNid), nullptr);
    ENGINE_withdraw_digests(a.e);
}

TEST(EngineTable, WithdrawingTheDefaultChoosesAgain) {
    Counters ca, cb;
    Owned a = digest_engine("tz-wa", &ca), b = digest_engine("tz-wb", &cb);
    ASSERT_EQ(ENGINE_offer_digests(a.e), 1);
    // The first engine was offered earlier and would win by order; being offered as default puts
    // the second ahead of it.
    ASSERT_EQ(ENGINE_offer_digests_as_default(b.e), 1);
    ENGINE* got = ENGINE_find_digest_engine(kNid);
    EXPECT_EQ(got, b.e);
    ENGINE_finish(got);
    ENGINE_withdraw_digests(b.e);
    got = ENGINE_find_digest_engine(kNid);
    EXPECT_EQ(got, a.e);
    ENGINE_finish(got);
    ENGINE_withdraw_digests(a.e);
}

// With the flag set, a lookup may use an engine that is already initialised but must not
// initialise one itself, hence the init count of 0.
TEST(EngineTable, NoInitFlagSkipsUninitialisedEngines) {
    Counters ca;
    Owned a = digest_engine("tz-ni", &ca);
    ASSERT_EQ(ENGINE_offer_digests(a.e), 1);
    ENGINE_assign_table_flags(ENGINE_TABLE_FLAG_NOINIT);
    EXPECT_EQ(ENGINE_find_digest_engine(kNid), nullptr);
    EXPECT_EQ(ca.init, 0);
    ASSERT_EQ(ENGINE_init(a.e), 1);
    ENGINE_offer_digests(a.e);  // registrations change: the walk runs again
    ENGINE* got = ENGINE_find_digest_engine(kNid);
    EXPECT_EQ(got, a.e);
    ENGINE_finish(got);
    // Pairs with the explicit ENGINE_init above; the finish before it paid for the lookup.
    ENGINE_finish(a.e);
    // The flag holds for all tables, so leaving it set would make lookups in later tests skip
    // engines they expect to be initialised.
    ENGINE_assign_table_flags(0);
    ENGINE_withdraw_digests(a.e);
}

// An engine without selectors or methods can be offered successfully, yet it adds nothing that a
// lookup could find.
TEST(EngineTable, NothingOfferedCreatesNoTable) {
    Owned a = make("tz-empty", "empty");
    EXPECT_EQ(ENGINE_offer_ciphers(a.e), 1);
    EXPECT_EQ(ENGINE_offer_rsa(a.e), 1);
    EXPECT_EQ(ENGINE_find_cipher_engine(kNid), nullptr);
    EXPECT_EQ(ENGINE_find_rsa_engine(), nullptr);
}

TEST(EngineTable, DefaultString) {
    Counters c;
    Owned a = digest_engine("tz-str", &c);
    int rsa_placeholder = 0;
    // One address serves as both methods, since the test only looks up the engine and runs no RSA
    // or DSA operation.
    ENGINE_assign_rsa_method(a.e, reinterpret_cast<const RSA_meth*>(&rsa_placeholder));
    ENGINE_assign_dsa_method(a.e, reinterpret_cast<const DSA_meth*>(&rsa_placeholder));
    ASSERT_EQ(ENGINE_set_default_string(a.e, "DIGESTS, RSA"), 1);
    ENGINE* got = ENGINE_find_digest_engine(kNid);
    EXPECT_EQ(got, a.e);
    ENGINE_finish(got);
    got = ENGINE_find_rsa_engine();
    EXPECT_EQ(got, a.e);
    ENGINE_finish(got);
    // The engine has a DSA method, but the string did not name DSA, so it was not registered for
    // it.
    EXPECT_EQ(ENGINE_find_dsa_engine(), nullptr);
    ASSERT_EQ(ENGINE_set_default_string(a.e, "D"), 1);  // the first keyword it begins
    got = ENGINE_find_dsa_engine();
    EXPECT_EQ(got, a.e);
    ENGINE_finish(got);

    // An empty item between commas and a word that begins no keyword are both refused. The error
    // data repeats the whole string, as in "str=DIGESTS,,RSA", not just the item that failed.
    for (const char* bad : {"DIGESTS,,RSA", "CIPHERZ", ""}) {
        ERR_empty_queue();
        EXPECT_EQ(ENGINE_set_default_string(a.e, bad), 0) << bad;
        const char* data = nullptr;
        int flags = 0;
        uint32_t code = ERR_peek_newest_with_data(&data, &flags);
        EXPECT_EQ(static_cast<int>(ERR_REASON_ID(code)), ENGINE_R_INVALID_STRING) << bad;
        EXPECT_EQ(std::string(data ? data : ""), std::string("str=") + bad);
    }
    ENGINE_withdraw_digests(a.e);
    ENGINE_withdraw_rsa(a.e);
    ENGINE_withdraw_dsa(a.e);
}

TEST(EngineTable, AsDefaultFailsWhenInitFails) {
    Counters c;
    c.init_result = 0;
    Owned a = digest_engine("tz-nodef", &c);
    ERR_empty_queue();
    // Becoming the default needs a functional reference at once, so a failing init fails the call
    // instead of being passed over as in a lookup.
    EXPECT_EQ(ENGINE_offer_digests_as_default(a.e), 0);
    EXPECT_TRUE(queue_has(ENGINE_R_INIT_FAILED));
    ENGINE_withdraw_digests(a.e);
}

TEST(EngineTable, AsnMethodsByName) {
    Owned a = make("tz-noasn1", "none");
    EXPECT_EQ(ENGINE_pkey_asn1_by_name(a.e, "RSA", -1), nullptr);
    // Starts as a non-null address that is never followed, to prove that a miss writes null to it.
    ENGINE* found = reinterpret_cast<ENGINE*>(&a);
    EXPECT_EQ(ENGINE_pkey_asn1_find_str(&found, "RSA", -1), nullptr);
    EXPECT_EQ(found, nullptr);
}

// An engine whose key-type selector hands out one allocated record: the
// engine's last release frees it with its name and description.
EVP_PKEY_ASN1_OPS* g_asn1_record = nullptr;
const int kAsn1Nids[] = {kNid, 0};
// Reads the global at each call, so the record must stay set there until the engine has been
// released.
int offer_one_asn1(ENGINE*, EVP_PKEY_ASN1_OPS** m, const int** nids, int nid) {
    if (!m) {
        *nids = kAsn1Nids;
        return 1;
    }
    *m = nid == kNid ? g_asn1_record : nullptr;
    return *m ? 1 : 0;
}

TEST(EngineTable, LastReleaseFreesAllocatedKeyTypeRecords) {
    tamzel_test::AllocWatch w;
    tamzel_test::in_watched_opener(w, [&] {
        // Held as a bare pointer because the release itself is under test and must happen before
        // the last checks.
        ENGINE* e = ENGINE_new();
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(ENGINE_set_id(e, "tz-asn1-owner"), 1);
        const size_t before = tamzel_test::live_outside_error_queue(w);
        g_asn1_record = EVP_PKEY_asn1_new(kNid, 0, "TZ-KEY", "a key type of the engine");
        ASSERT_NE(g_asn1_record, nullptr);
        // Kept only to look up the address among the live blocks; after the release it must not be
        // followed.
        void* record = g_asn1_record;
        EXPECT_EQ(w.live.count(record), 1u);
        // The record and its two texts.
        EXPECT_EQ(tamzel_test::live_outside_error_queue(w), before + 3);
        ASSERT_EQ(ENGINE_assign_pkey_asn1_selector(e, &offer_one_asn1), 1);
        EXPECT_EQ(ENGINE_release(e), 1);
        // Cleared only now, because the release finds the record to free by asking the selector.
        g_asn1_record = nullptr;
        ERR_empty_queue();
        EXPECT_EQ(w.live.count(record), 0u);
    });
}

// An engine offering a key-type method under the name of a provider's key
// type: lookups by that name, and the typing of a key by that key manager,
// take the engine's method and keep the engine; withdrawn, the built-in
// method types it again.
EVP_PKEY_ASN1_OPS* g_named_record = nullptr;
int offer_named_asn1(ENGINE*, EVP_PKEY_ASN1_OPS** m, const int** nids, int nid) {
    if (!m) {
        *nids = kAsn1Nids;
        return 1;
    }
    *m = nid == kNid ? g_named_record : nullptr;
    return *m ? 1 : 0;
}

TEST(EngineTable, KeyTypeNamesOfAnEngineTypeKeysOfAProvider) {
    EVP_KEY_MANAGER* km = EVP_KEYMGMT_lookup(nullptr, "X25519", nullptr);
    ASSERT_NE(km, nullptr);
    struct Typed {
        int id;
        ENGINE* engine;
    };
    // The key is released before the result is returned, so the engine pointer in it is good for
    // comparison only.
    auto type_by_manager = [km] {
        EVP_PKEY* pk = EVP_PKEY_new();
        EXPECT_EQ(EVP_PKEY_set_type_by_keymgmt(pk, km), 1);
        Typed t{EVP_PKEY_query_id(pk), pk->engine};
        EVP_PKEY_release(pk);
        return t;
    };
    const Typed builtin = type_by_manager();
    EXPECT_EQ(builtin.id, 1034);
    EXPECT_EQ(builtin.engine, nullptr);
    {
        // The inner scope releases the engine, and its record with it, while g_named_record is
        // still set.
        Owned a = make("tz-x25519-types", "key types");
        g_named_record = EVP_PKEY_asn1_new(kNid, 0, "X25519", "an engine's X25519");
        ASSERT_NE(g_named_record, nullptr);
        ASSERT_EQ(ENGINE_assign_pkey_asn1_selector(a.e, &offer_named_asn1), 1);
        ASSERT_EQ(ENGINE_offer_pkey_asn1_meths(a.e), 1);
        ENGINE* found = nullptr;
        // The record is named "X25519", so this also shows that names match without regard to
        // case.
        EXPECT_EQ(ENGINE_pkey_asn1_find_str(&found, "x25519", -1), g_named_record);
        EXPECT_EQ(found, a.e);
        // This lookup hands out a structural reference, while the next one hands out a functional
        // reference that needs ENGINE_finish.
        if (found != nullptr) ENGINE_release(found);
        ENGINE* functional = nullptr;
        EXPECT_EQ(EVP_PKEY_asn1_lookup_by_name(&functional, "X25519", -1), g_named_record);
        EXPECT_EQ(functional, a.e);
        ENGINE_finish(functional);
        const Typed by_engine = type_by_manager();
        // The id is now the record's own number, 4711, though the key manager is the same as
        // before.
        EXPECT_EQ(by_engine.id, kNid);
        EXPECT_EQ(by_engine.engine, a.e);
        ENGINE_withdraw_pkey_asn1_meths(a.e);
        const Typed again = type_by_manager();
        EXPECT_EQ(again.id, 1034);
        EXPECT_EQ(again.engine, nullptr);
    }
    g_named_record = nullptr;
    EVP_KEYMGMT_release(km);
    ERR_empty_queue();
}

}  // namespace
}  // namespace engine_test
