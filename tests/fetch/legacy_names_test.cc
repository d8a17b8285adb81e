// Legacy names in the name map: NIDs of the object table, and a context's
// map filled from the algorithm-name table and the key-type registry.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "internal/core.h"
#include "internal/err.h"
#include "internal/evp_names.h"
#include "internal/legacy_names.h"
#include "internal/namemap.h"
#include "internal/pkey_asn1.h"
#include "test_method.h"
#include "varnel/evp.h"
#include "varnel/objects.h"

namespace {

// Numbers of entries in the library's object table, from which the short, long and dotted names
// expected below are derived.
constexpr int kNidSha256 = 672;
constexpr int kNidMd5Sha1 = 114;  // no OID
constexpr int kNidDhx = 920;
constexpr int kNidRsa = 6;
constexpr int kNidRsaPss = 912;
constexpr int kNidAes256Cbc = 427;
// The table has no object under this number, so it supplies no names.
constexpr int kNidUnassigned = 118;

void add_name(const char* name, void* arg) { static_cast<std::set<std::string>*>(arg)->insert(name); }

// A set is returned because the order of a walk does not matter here; the spelling is kept as
// stored, so two entries that differ in case would both show.
std::set<std::string> names_of(NAME_MAP* m, int n) {
    std::set<std::string> s;
    varl_namemap_each_name(m, n, &add_name, &s);
    return s;
}

// Works on a map that belongs to no context, so it starts empty and holds only what a test puts
// in.
class LegacyNamesTest : public testing::Test {
protected:
    void SetUp() override {
        map_ = varl_namemap_create();
        ASSERT_NE(map_, nullptr);
    }
    void TearDown() override {
        varl_namemap_release(map_);
        ERR_empty_queue();
    }
    NAME_MAP* map_ = nullptr;
};

TEST_F(LegacyNamesTest, ShortLongAndDottedNamesShareANumber) {
    // A starting number of 0 with no extra name: the names of the object alone decide, and being
    // new they share one fresh number.
    int n = varl_namemap_legacy_names(map_, 0, kNidSha256, nullptr);
    ASSERT_GT(n, 0);
    for (const char* name : {"SHA256", "sha256", "2.16.840.1.101.3.4.2.1"})
        EXPECT_EQ(varl_namemap_lookup(map_, name), n) << name;
    // Short and long name differ only in case: one entry.
    EXPECT_EQ(names_of(map_, n), (std::set<std::string>{"SHA256", "2.16.840.1.101.3.4.2.1"}));
}

TEST_F(LegacyNamesTest, BaseExtraAndMissingNames) {
    // Base and nid are object numbers whose names are to be joined, extra is one more name or
    // null, and names lists what must lead to the common number.
    struct Case {
        int base, nid;
        const char* extra;
        std::set<std::string> names;
    };
    // The rows run against one map, one after the other. Their names do not overlap, so no row
    // picks up the number of an earlier one. In the second row the base adds rsaEncryption to the
    // names of the RSA-PSS object, which puts both under one number.
    const Case cases[] = {
        {0, kNidDhx, "DHX", {"dhpublicnumber", "X9.42 DH", "1.2.840.10046.2.1", "DHX"}},
        {kNidRsa, kNidRsaPss, nullptr, {"rsaEncryption", "RSASSA-PSS", "rsassaPss", "1.2.840.113549.1.1.10"}},
        // A row without an OID, then the extra name under the same number.
        {0, kNidMd5Sha1, "MD5+SHA1", {"MD5-SHA1", "md5-sha1", "MD5+SHA1"}},
        // An unassigned base contributes nothing.
        {kNidUnassigned, kNidAes256Cbc, nullptr, {"AES-256-CBC", "aes-256-cbc", "2.16.840.1.101.3.4.1.42"}},
        {0, 0, "ONLY-EXTRA", {"ONLY-EXTRA"}},
    };
    for (const Case& c : cases) {
        int n = varl_namemap_legacy_names(map_, c.base, c.nid, c.extra);
        ASSERT_GT(n, 0) << c.nid;
        for (const std::string& name : c.names) EXPECT_EQ(varl_namemap_lookup(map_, name.c_str()), n) << name;
    }
    // With no object and no extra name there is nothing to register, and the result is 0.
    EXPECT_EQ(varl_namemap_legacy_names(map_, 0, 0, nullptr), 0);
}

// Names are registered in the order short, long, dotted, extra, each with the number reached so
// far. dhpublicnumber comes first and gets a new number; X9.42 DH is then found under k, and from
// there on k is used for the dotted name and DHX and is returned. The short name keeps its first
// number, so the names of one object end up split.
TEST_F(LegacyNamesTest, AnExistingNamePassesItsNumberOn) {
    int k = varl_namemap_add_names(map_, 0, "X9.42 DH:other", ':');
    ASSERT_GT(k, 0);
    EXPECT_EQ(varl_namemap_legacy_names(map_, 0, kNidDhx, "DHX"), k);
    int first = varl_namemap_lookup(map_, "dhpublicnumber");
    EXPECT_NE(first, 0);
    EXPECT_NE(first, k);  // registered before the existing name was met
    EXPECT_EQ(varl_namemap_lookup(map_, "1.2.840.10046.2.1"), k);
    EXPECT_EQ(varl_namemap_lookup(map_, "DHX"), k);
}

TEST_F(LegacyNamesTest, DottedNamesLongerThanFiftyAreLeftOut) {
    // 1.2, eleven three-digit arcs and one of two digits: 3 + 11 * 4 + 3 characters.
    std::string fits = "1.2";
    // Adds .910 to .920, eleven arcs of four characters each: 3 + 44 = 47, and the closing .77
    // brings the length to 50.
    for (int i = 0; i < 11; i++) fits += ".9" + std::to_string(10 + i);
    fits += ".77";
    ASSERT_EQ(fits.size(), 50u);
    // One digit more turns the last arc into 771: 51 characters, and a different identifier whose
    // first 50 characters equal the one that fits.
    std::string too_long = fits + "1";
    int nid_fits = OBJ_create(fits.c_str(), "tz-oid-fits", "tz oid that fits");
    int nid_long = OBJ_create(too_long.c_str(), "tz-oid-long", "tz oid too long");
    ASSERT_NE(nid_fits, 0);
    ASSERT_NE(nid_long, 0);
    int a = varl_namemap_legacy_names(map_, 0, nid_fits, nullptr);
    EXPECT_EQ(varl_namemap_lookup(map_, fits.c_str()), a);
    int b = varl_namemap_legacy_names(map_, 0, nid_long, nullptr);
    EXPECT_EQ(varl_namemap_lookup(map_, "tz oid too long"), b);
    // Its first 50 characters are the other OID: cut, the two would merge.
    EXPECT_NE(b, a);
    // The long dotted name is dropped whole, while the short and long names of the object are
    // still registered.
    EXPECT_EQ(varl_namemap_lookup(map_, too_long.c_str()), 0);
    EXPECT_EQ(names_of(map_, b), (std::set<std::string>{"tz-oid-long", "tz oid too long"}));
}

// Application-made digest and cipher records the test places in the
// algorithm-name table.
EVP_MD* g_sha256 = nullptr;
EVP_CIPHER* g_aes = nullptr;

// Key types added at run time beside the built-in ones.
void add_key_types() {
    // The first type has object number 0 and must leave no trace in a map; the second has a real
    // one, so its name joins the other names of that object.
    ASSERT_EQ(EVP_PKEY_asn1_add0(EVP_PKEY_asn1_new(0, 0, "SKIPPED", nullptr)), 1);
    ASSERT_EQ(EVP_PKEY_asn1_add0(EVP_PKEY_asn1_new(kNidDhx, 0, "X9.42 DH PARAMETERS", nullptr)), 1);
}

// These tests change registries that the whole process shares, which is why the teardown restores
// them. No context is made in advance: its map is filled from the registries when it is first
// asked for, so a test has to arrange them before that.
class FillTest : public testing::Test {
protected:
    // The test's own records leave before the built-in ones are registered again, so later tests
    // find the registries as usual. This also holds for a test that never installed anything or
    // has already uninstalled.
    void TearDown() override {
        uninstall();
        varl_register_all_digests();
        varl_register_all_ciphers();
        VARL_LIBRARY_CONTEXT_destroy(ctx_);
        ERR_empty_queue();
    }
    // Takes the built-in records out; TearDown puts them back.
    void empty_registries() {
        ASSERT_NE(EVP_find_digest_by_name("SHA256"), nullptr);  // both registries filled first
        ASSERT_NE(EVP_find_cipher_by_name("DES-CBC"), nullptr);
        OBJ_NAME_purge(OBJ_NAME_TYPE_MD_METH);
        OBJ_NAME_purge(OBJ_NAME_TYPE_CIPHER_METH);
    }
    // The algorithm-name table stores a plain pointer, hence the casts; for an alias entry the
    // pointer is the target's name and not a record. The table does not own the records, so they
    // must outlive their entries.
    void install() {
        g_sha256 = EVP_MD_app_new(kNidSha256, 0);
        // Block size 16 and key length 32, both in bytes, as AES-256 has them.
        g_aes = EVP_CIPHER_app_new(kNidAes256Cbc, 16, 32);
        ASSERT_NE(g_sha256, nullptr);
        ASSERT_NE(g_aes, nullptr);
        add_key_types();
        ASSERT_EQ(OBJ_NAME_insert("TZ-SHA256", OBJ_NAME_TYPE_MD_METH, reinterpret_cast<const char*>(g_sha256)), 1);
        ASSERT_EQ(OBJ_NAME_insert("tz-sha256-alias", OBJ_NAME_TYPE_MD_METH | OBJ_NAME_ALIAS, "TZ-SHA256"), 1);
        ASSERT_EQ(OBJ_NAME_insert("TZ-AES", OBJ_NAME_TYPE_CIPHER_METH, reinterpret_cast<const char*>(g_aes)), 1);
    }
    // The names go first, so that the table never points to a freed record. Clearing the two
    // pointers allows a second call: one test uninstalls half way through and the teardown does so
    // again.
    void uninstall() {
        OBJ_NAME_delete("TZ-SHA256", OBJ_NAME_TYPE_MD_METH);
        OBJ_NAME_delete("tz-sha256-alias", OBJ_NAME_TYPE_MD_METH);
        OBJ_NAME_delete("TZ-AES", OBJ_NAME_TYPE_CIPHER_METH);
        EVP_MD_app_free(g_sha256);
        EVP_CIPHER_app_free(g_aes);
        g_sha256 = nullptr;
        g_aes = nullptr;
        EVP_PKEY_asn1_release_all();
    }
    // The context is kept in ctx_ for the teardown to destroy, so call this at most once per test;
    // a second call would lose the first context.
    NAME_MAP* fresh_map() {
        ctx_ = VARL_LIBRARY_CONTEXT_create();
        return ctx_ ? varl_namemap_of_ctx(ctx_) : nullptr;
    }
    VARL_LIBRARY_CONTEXT* ctx_ = nullptr;
};

// Key types come from a registry of their own, so the map is not empty even with no digest or
// cipher records, and RSA has a number while SHA256 has none.
TEST_F(FillTest, WithoutRecordsOnlyTheBuiltInKeyTypesAreNamed) {
    empty_registries();
    NAME_MAP* m = fresh_map();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(varl_namemap_is_empty(m), 0);
    EXPECT_EQ(varl_namemap_lookup(m, "SHA256"), 0);
    EXPECT_NE(varl_namemap_lookup(m, "RSA"), 0);
    EXPECT_EQ(varl_namemap_lookup(m, "TZ-UNO"), 0);
    int n = varl_namemap_add_names(m, 0, "TZ-ONE:TZ-UNO", ':');
    ASSERT_GT(n, 0);
    // Asking for the map again returns the same one with the added names intact, and filling it
    // has left no error in the queue.
    EXPECT_EQ(varl_namemap_of_ctx(ctx_), m);
    EXPECT_EQ(varl_namemap_lookup(m, "tz-uno"), n);
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
}

// A record enters the map with the names of its object, not only with the name it was registered
// under; this is how the dotted form of SHA256 is found. Key types follow the same way and meet
// existing names, so X9.42 DH PARAMETERS from the added type shares the number of dhpublicnumber.
TEST_F(FillTest, RegistriesGiveLegacyNamesTheirNumbers) {
    install();
    NAME_MAP* m = fresh_map();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(varl_namemap_is_empty(m), 0);
    int sha = varl_namemap_lookup(m, "SHA256");
    EXPECT_NE(sha, 0);
    EXPECT_EQ(varl_namemap_lookup(m, "2.16.840.1.101.3.4.2.1"), sha);
    int aes = varl_namemap_lookup(m, "aes-256-cbc");
    EXPECT_NE(aes, 0);
    EXPECT_NE(aes, sha);
    int dh = varl_namemap_lookup(m, "dhpublicnumber");
    EXPECT_NE(dh, 0);
    for (const char* name : {"DHX", "X9.42 DH", "X9.42 DH PARAMETERS"}) EXPECT_EQ(varl_namemap_lookup(m, name), dh);
    int ec = varl_namemap_lookup(m, "id-ecPublicKey");
    EXPECT_EQ(varl_namemap_lookup(m, "EC"), ec);
    // SM2 is an alias of EC keys but keeps a number of its own.
    int sm2 = varl_namemap_lookup(m, "SM2");
    EXPECT_NE(sm2, 0);
    EXPECT_NE(sm2, ec);
    // Other aliases share their base's number.
    EXPECT_EQ(varl_namemap_lookup(m, "rsa"), varl_namemap_lookup(m, "rsaEncryption"));
    EXPECT_EQ(varl_namemap_lookup(m, "DSA-SHA1"), varl_namemap_lookup(m, "DSA"));
    EXPECT_NE(varl_namemap_lookup(m, "RSASSA-PSS"), varl_namemap_lookup(m, "rsaEncryption"));
    EXPECT_EQ(varl_namemap_lookup(m, "SKIPPED"), 0);
}

// Purging before installing leaves the test's own digest as the only digest record, so a built-in
// one cannot supply the MD5-SHA1 name whose absence is checked below.
TEST_F(FillTest, FillsOnlyWhileNothingHasANumber) {
    empty_registries();
    install();
    NAME_MAP* m = fresh_map();
    ASSERT_NE(m, nullptr);
    ASSERT_NE(varl_namemap_lookup(m, "SHA256"), 0);
    // A record registered later is not picked up: the map is not filled again.
    EVP_MD* late = EVP_MD_app_new(kNidMd5Sha1, 0);
    ASSERT_NE(late, nullptr);
    ASSERT_EQ(OBJ_NAME_insert("TZ-LATE", OBJ_NAME_TYPE_MD_METH, reinterpret_cast<const char*>(late)), 1);
    EXPECT_EQ(varl_namemap_of_ctx(ctx_), m);
    EXPECT_EQ(varl_namemap_lookup(m, "MD5-SHA1"), 0);
    // As in uninstall, the entry is removed before the record it points to is freed.
    OBJ_NAME_delete("TZ-LATE", OBJ_NAME_TYPE_MD_METH);
    EVP_MD_app_free(late);
    // A map that already handed out numbers is not filled, even if empty of
    // legacy names.
    VARL_LIBRARY_CONTEXT* other = VARL_LIBRARY_CONTEXT_create();
    ASSERT_NE(other, nullptr);
    // The records are taken out before the map of the second context is first requested, so SHA256
    // cannot get in at that point. When they return, the map already has numbers, and asking for
    // it again must not fill it.
    uninstall();
    NAME_MAP* om = varl_namemap_of_ctx(other);
    ASSERT_GT(varl_namemap_add_names(om, 0, "TZ-FIRST", ':'), 0);
    install();
    EXPECT_EQ(varl_namemap_of_ctx(other), om);
    EXPECT_EQ(varl_namemap_lookup(om, "SHA256"), 0);
    VARL_LIBRARY_CONTEXT_destroy(other);
}

// A provider's digest fetched by the legacy names of its algorithm.
using fetch_test::free_method;
using fetch_test::new_method;
using fetch_test::TestMethod;
using fetch_test::up_ref;

const VARL_DISPATCH_ENTRY kNoFunctions[] = {{0, nullptr}};
// Of the three names only SHA256 is also a name of the object; the dotted form is missing from the
// row on purpose of the test below.
const VARL_ALGORITHM_ROW kSha[] = {
    {"SHA2-256:SHA-256:SHA256", "provider=lp", kNoFunctions, "sha256"},
    {nullptr, nullptr, nullptr, nullptr},
};
const VARL_ALGORITHM_ROW* lp_query(void*, int op, int* no_store) {
    *no_store = 0;
    return op == VARL_OP_DIGEST ? kSha : nullptr;
}
const VARL_DISPATCH_ENTRY kLpDispatch[] = {
    {VARL_FUNC_PROVIDER_QUERY_OPERATION, reinterpret_cast<void (*)(void)>(&lp_query)},
    {0, nullptr},
};
int lp_init(const VARL_CORE_HANDLE*, const VARL_DISPATCH_ENTRY*, const VARL_DISPATCH_ENTRY** out, void** provctx) {
    *out = kLpDispatch;
    *provctx = nullptr;
    return 1;
}

// The row shares SHA256 with the names filled in from the installed digest, so its other names
// join that number. A fetch by the dotted identifier therefore finds the provider's method
// although the row never mentions it.
TEST_F(FillTest, ProviderAlgorithmsAnswerToLegacyNames) {
    install();
    ctx_ = VARL_LIBRARY_CONTEXT_create();
    ASSERT_NE(ctx_, nullptr);
    ASSERT_EQ(VARL_PROVIDER_add_builtin(ctx_, "lp", &lp_init), 1);
    VARL_PROVIDER* prov = VARL_PROVIDER_open(ctx_, "lp");
    ASSERT_NE(prov, nullptr);
    // Taken from the first method fetched; the later rounds must give the same number, so the test
    // does not depend on its actual value.
    int id = 0;
    for (const char* name : {"2.16.840.1.101.3.4.2.1", "sha256", "SHA2-256"}) {
        auto* m = static_cast<TestMethod*>(
            evp_fetch_method(ctx_, VARL_OP_DIGEST, name, nullptr, &new_method, &up_ref, &free_method));
        ASSERT_NE(m, nullptr) << name;
        if (id == 0) id = m->name_id;
        EXPECT_EQ(m->name_id, id) << name;
        free_method(m);
    }
    EXPECT_EQ(varl_namemap_lookup(varl_namemap_of_ctx(ctx_), "SHA-256"), id);
    VARL_PROVIDER_close(prov);
}

}  // namespace
