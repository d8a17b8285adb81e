// The MAC (HMAC, SIPHASH, POLY1305, CMAC) and KDF pseudo-key managers
// through their dispatch tables.
#include <gtest/gtest.h>

#include "internal/prov_tables.h"
#include "varnel/evp.h"
#include "internal/prov_mac_legacy_kmgmt.h"
#include "tests/ecx_kmgmt/dispatch_util.h"

using namespace dispatch_test;
using tamzel_test::hex;

namespace {

// Drives the MAC and KDF pseudo-key managers through their dispatch tables and reads the mac_key
// fields directly to see what a call stored. The fixture's helpers use the general MAC table
// unless they are given the CMAC one, whose import also takes a cipher. A MAC key has only a
// private part, so much of the testing is about how selections without that part behave. The last
// test goes through the front end instead, fetching the managers by name and comparing their
// descriptions.
const VARL_DISPATCH_ENTRY* const kMac = varl_mac_legacy_keymgmt_functions;
const VARL_DISPATCH_ENTRY* const kCmac = varl_cmac_legacy_keymgmt_functions;

struct MacKeys : ::testing::Test {
    ProvCtx prov;
    mac_key* fresh(const VARL_DISPATCH_ENTRY* t = kMac) {
        return static_cast<mac_key*>(fn<NewFn>(t, EVP_KM_NEW)(prov.ctx));
    }
    // Goes through the general MAC table; the CMAC test frees its key through its own table.
    void release(void* k) { fn<FreeFn>(kMac, EVP_KM_FREE)(k); }
    // Returns the manager's answer unchecked, because the tests look at refusals as well as
    // successes.
    int import(mac_key* k, int selection, const VARL_PARAM* params, const VARL_DISPATCH_ENTRY* t = kMac) {
        return fn<ImportFn>(t, EVP_KM_IMPORT)(k, selection, params);
    }
};

TEST_F(MacKeys, ImportAndExport) {
    mac_key* k = fresh();
    const Bytes key = hex("0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b");
    VARL_PARAM params[] = {octets("priv", key), utf8("properties", "provider=default"), end()};
    // Refused although params carries a usable "priv": the selection does not name the private
    // part.
    EXPECT_EQ(import(k, EVP_KEY_PARTS_PUBLIC, params), 0);
    // There is no public part that could be missing, so the answer is yes even for a new key,
    // while the private part is reported only once it is set.
    EXPECT_EQ(fn<HasFn>(kMac, EVP_KM_HAS)(k, EVP_KEY_PARTS_PUBLIC), 1);
    EXPECT_EQ(fn<HasFn>(kMac, EVP_KM_HAS)(k, EVP_KEY_PARTS_PRIVATE), 0);
    ASSERT_EQ(import(k, EVP_KEY_PARTS_PRIVATE, params), 1);
    EXPECT_EQ(fn<HasFn>(kMac, EVP_KM_HAS)(k, EVP_KEY_PARTS_PRIVATE), 1);
    EXPECT_STREQ(k->properties, "provider=default");
    Exported e;
    ASSERT_EQ(fn<ExportFn>(kMac, EVP_KM_EXPORT)(k, EVP_KEY_PARTS_PRIVATE, &Exported::keep, &e), 1);
    // Only "priv" is handed over; the properties stored by the import do not appear in the export.
    ASSERT_EQ(e.values.size(), 1u);
    EXPECT_EQ(e.values["priv"], key);
    Exported none;
    ASSERT_EQ(fn<ExportFn>(kMac, EVP_KM_EXPORT)(k, EVP_KEY_PARTS_PUBLIC, &Exported::keep, &none), 1);
    EXPECT_TRUE(none.values.empty());
    uint8_t out[32];
    VARL_PARAM get[] = {VARL_PARAM_make_octet_string("priv", out, sizeof out), end()};
    ASSERT_EQ(fn<GetFn>(kMac, EVP_KM_GET_PARAMS)(k, get), 1);
    // The buffer has 32 bytes and the key 20, so return_size says how much of it counts.
    EXPECT_EQ(Bytes(out, out + get[0].return_size), key);
    release(k);
}

TEST_F(MacKeys, EmptyKeyAndWrongTypes) {
    mac_key* k = fresh();
    VARL_PARAM empty[] = {octets("priv", Bytes{}), end()};
    ASSERT_EQ(import(k, EVP_KEY_PARTS_PRIVATE, empty), 1);
    // A key of length zero still counts as set: the pointer is not null, which tells it from a key
    // without bytes, as in Generation below.
    EXPECT_NE(k->priv_key, nullptr);
    EXPECT_EQ(k->priv_key_len, 0u);
    VARL_PARAM as_text[] = {utf8("priv", "secret"), end()};
    ERR_empty_queue();
    // "priv" must be an octet string; the same name with a text value is refused.
    EXPECT_EQ(import(k, EVP_KEY_PARTS_PRIVATE, as_text), 0);
    EXPECT_EQ(newest_reason(), reason(ERR_R_PASSED_INVALID_ARGUMENT));
    // Set parameters without "priv" changes nothing.
    VARL_PARAM other[] = {utf8("properties", "x"), end()};
    EXPECT_EQ(fn<SetFn>(kMac, EVP_KM_SET_PARAMS)(k, other), 1);
    release(k);
}

TEST_F(MacKeys, Match) {
    // The keys differ only in the last byte, so a comparison that stops early would wrongly report
    // a match.
    const Bytes a = hex("00112233"), b = hex("00112234");
    mac_key* k1 = fresh();
    mac_key* k2 = fresh();
    mac_key* k3 = fresh();
    VARL_PARAM pa[] = {octets("priv", a), end()}, pb[] = {octets("priv", b), end()};
    import(k1, 1, pa);
    import(k2, 1, pa);
    import(k3, 1, pb);
    auto match = fn<MatchFn>(kMac, EVP_KM_MATCH);
    EXPECT_EQ(match(k1, k2, EVP_KEY_PARTS_PRIVATE), 1);
    EXPECT_EQ(match(k1, k3, EVP_KEY_PARTS_PRIVATE), 0);
    // Without the private part in the selection the bytes are not compared, and different keys
    // match.
    EXPECT_EQ(match(k1, k3, EVP_KEY_PARTS_PUBLIC), 1);
    for (mac_key* k : {k1, k2, k3}) release(k);
}

TEST_F(MacKeys, CmacCipher) {
    mac_key* k = fresh(kCmac);
    const Bytes key = hex("2b7e151628aed2a6abf7158809cf4f3c");
    VARL_PARAM unknown[] = {octets("priv", key), utf8("cipher", "NO-SUCH-CIPHER"), end()};
    ERR_empty_queue();
    // An unknown cipher fails the import even though the key bytes are fine.
    EXPECT_EQ(import(k, EVP_KEY_PARTS_PRIVATE, unknown, kCmac), 0);
    EXPECT_EQ(newest_reason(), reason(ERR_R_PASSED_INVALID_ARGUMENT));
    VARL_PARAM good[] = {octets("priv", key), utf8("cipher", "AES-128-CBC"), end()};
    ASSERT_EQ(import(k, EVP_KEY_PARTS_PRIVATE, good, kCmac), 1);
    Exported e;
    ASSERT_EQ(fn<ExportFn>(kCmac, EVP_KM_EXPORT)(k, EVP_KEY_PARTS_PRIVATE, &Exported::keep, &e), 1);
    EXPECT_EQ(e.values["priv"], key);
    // The exported size leaves out the terminator: 11 bytes for "AES-128-CBC". The string is
    // therefore built from a range and not from a pointer.
    EXPECT_EQ(std::string(e.values["cipher"].begin(), e.values["cipher"].end()), "AES-128-CBC");
    fn<FreeFn>(kCmac, EVP_KM_FREE)(k);
}

TEST_F(MacKeys, Generation) {
    auto init = fn<GenInitFn>(kMac, EVP_KM_GEN_INIT);
    auto gen = fn<GenFn>(kMac, EVP_KM_GEN);
    auto cleanup = fn<GenCleanupFn>(kMac, EVP_KM_GEN_CLEANUP);
    // Parameters only: a key without bytes.
    void* g = init(prov.ctx, EVP_KEY_PARTS_DOMAIN, nullptr);
    auto* blank = static_cast<mac_key*>(gen(g, nullptr, nullptr));
    ASSERT_NE(blank, nullptr);
    // Null here, unlike the empty key above, means that no key was ever set.
    EXPECT_EQ(blank->priv_key, nullptr);
    cleanup(g);
    release(blank);
    // No key in the settings.
    g = init(prov.ctx, EVP_KEY_PARTS_PRIVATE, nullptr);
    // Emptied so that the reason read below belongs to this generation.
    ERR_empty_queue();
    EXPECT_EQ(gen(g, nullptr, nullptr), nullptr);
    EXPECT_EQ(newest_reason(), 158u);
    cleanup(g);
    // The key moves into the first generated key; a second one has none.
    const Bytes key = hex("4a656665");
    VARL_PARAM params[] = {octets("priv", key), end()};
    g = init(prov.ctx, EVP_KEY_PARTS_PRIVATE, params);
    auto* made = static_cast<mac_key*>(gen(g, nullptr, nullptr));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Bytes(made->priv_key, made->priv_key + made->priv_key_len), key);
    ERR_empty_queue();
    EXPECT_EQ(gen(g, nullptr, nullptr), nullptr);
    EXPECT_EQ(newest_reason(), 158u);
    // The bytes now belong to the generated key. Cleaning up the context must not free them, since
    // the key is released afterwards.
    cleanup(g);
    release(made);
}

TEST_F(MacKeys, ReferencesAreShared) {
    mac_key* k = fresh();
    EXPECT_EQ(varl_mac_key_up_ref(k), 1);
    EXPECT_EQ(k->refcnt, 2);
    // The manager's free function drops one reference, from 2 to 1, so the fields may still be
    // read; the second release ends the key.
    release(k);
    EXPECT_EQ(k->refcnt, 1);
    release(k);
}

TEST(KdfKeys, HasAnswersYes) {
    ProvCtx prov;
    const VARL_DISPATCH_ENTRY* t = varl_kdf_legacy_keymgmt_functions;
    void* k = fn<NewFn>(t, EVP_KM_NEW)(prov.ctx);
    ASSERT_NE(k, nullptr);
    for (int selection : {0, 1, 2, 4, 0x87}) EXPECT_EQ(fn<HasFn>(t, EVP_KM_HAS)(k, selection), 1);
    // The key is not looked at, so even null gets a yes.
    EXPECT_EQ(fn<HasFn>(t, EVP_KM_HAS)(nullptr, 1), 1);
    EXPECT_EQ(varl_kdf_pseudo_key_up_ref(static_cast<KDF_PSEUDO_KEY*>(k)), 1);
    // Two calls, one for the reference from EVP_KM_NEW and one for the reference added above.
    fn<FreeFn>(t, EVP_KM_FREE)(k);
    fn<FreeFn>(t, EVP_KM_FREE)(k);
    // The ECX tables offer all of these ids; a KDF pseudo-key manager has none of them.
    for (uint32_t id : {2u, 11u, 23u, 40u, 42u}) EXPECT_FALSE(has_fn(t, id));
}

}  // namespace

namespace {

// The default provider offers the rows, and the core accepts their tables.
TEST(PseudoAndEcxRows, FetchedFromTheDefaultProvider) {
    // X448 is asked for by its object identifier instead of its name, so look-up through an alias
    // is covered too.
    struct {
        const char* name;
        const char* description;
    } const rows[] = {
        {"X25519", "Varnel X25519 implementation"},
        {"1.3.101.111", "Varnel X448 implementation"},
        {"ED25519", "Varnel ED25519 implementation"},
        {"ED448", "Varnel ED448 implementation"},
        {"TLS1-PRF", "Varnel TLS1_PRF via EVP_PKEY implementation"},
        {"HKDF", "Varnel HKDF via EVP_PKEY implementation"},
        {"id-scrypt", "Varnel SCRYPT via EVP_PKEY implementation"},
        {"HMAC", "Varnel HMAC via EVP_PKEY implementation"},
        {"SIPHASH", "Varnel SIPHASH via EVP_PKEY implementation"},
        {"POLY1305", "Varnel POLY1305 via EVP_PKEY implementation"},
        {"CMAC", "Varnel CMAC via EVP_PKEY implementation"},
    };
    for (const auto& r : rows) {
        EVP_KEY_MANAGER* km = EVP_KEYMGMT_lookup(nullptr, r.name, "provider=default");
        // Stops at the first row that is not found, as the calls below need a manager.
        ASSERT_NE(km, nullptr) << r.name;
        EXPECT_STREQ(EVP_KEYMGMT_description_of(km), r.description);
        EVP_KEYMGMT_release(km);
    }
}

}  // namespace
