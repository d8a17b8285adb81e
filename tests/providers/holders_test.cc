// Method holders, the common parameters and the digest NID lookups.
#include <gtest/gtest.h>

#include <vector>

#include "internal/err.h"
#include "internal/prov.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/objects.h"

namespace {

// The cast is needed because the parameter constructor takes a non-const pointer, although these
// strings serve as input.
VARL_PARAM utf8(const char* key, const char* value) {
    return VARL_PARAM_make_utf8_string(key, const_cast<char*>(value), 0);
}
// Holds a pointer to a string pointer instead of the characters. The holders expect the plain
// string type, so this builds the wrong-type cases.
VARL_PARAM utf8_ref(const char* key, const char** value) {
    return VARL_PARAM_make_utf8_ref(key, const_cast<char**>(value), 0);
}

// Errors queued: the count of records.
int queued() {
    // Counting takes the records off the queue, so a second call in a row returns 0. The bound of
    // 100 keeps the loop finite.
    int n = 0;
    ERR_place_mark();
    ERR_unwind_to_mark();
    while (ERR_peek_oldest_code() != 0 && n < 100) {
        ERR_take_oldest_code();
        n++;
    }
    return n;
}

TEST(DigestHolder, LoadsFetchesCopiesAndClears) {
    PROV_DIGEST_HOLDER h{};
    // Null parameters mean nothing to load, which succeeds and leaves the holder empty.
    EXPECT_EQ(varl_prov_digest_holder_load(&h, nullptr, nullptr), 1);
    EXPECT_EQ(varl_prov_digest_holder_digest(&h), nullptr);
    VARL_PARAM params[] = {utf8("digest", "SHA-256"), utf8("properties", "provider=default"),
                           VARL_PARAM_make_terminator()};
    ASSERT_EQ(varl_prov_digest_holder_load(&h, params, nullptr), 1);
    const EVP_MD* md = varl_prov_digest_holder_digest(&h);
    ASSERT_NE(md, nullptr);
    // "SHA-256" is an alias; the fetched method reports its primary name.
    EXPECT_STREQ(EVP_MD_name_of(md), "SHA2-256");
    EXPECT_EQ(varl_prov_digest_holder_engine(&h), nullptr);
    PROV_DIGEST_HOLDER copy{};
    ASSERT_EQ(varl_prov_digest_holder_copy(&copy, &h), 1);
    // Clearing the source before using the copy shows that the copy does not depend on it.
    varl_prov_digest_holder_clear(&h);
    EXPECT_EQ(varl_prov_digest_holder_digest(&h), nullptr);
    EXPECT_EQ(EVP_MD_get_size(varl_prov_digest_holder_digest(&copy)), 32);  // its own reference
    // Fetching into a filled holder replaces its digest, so the size goes from 32 to 20. The
    // pointer returned is the one the holder keeps, and the caller does not release it separately.
    const EVP_MD* refetched = varl_prov_digest_holder_fetch(&copy, nullptr, "SHA1", nullptr);
    EXPECT_EQ(refetched, varl_prov_digest_holder_digest(&copy));
    EXPECT_EQ(EVP_MD_get_size(varl_prov_digest_holder_digest(&copy)), 20);
    varl_prov_digest_holder_clear(&copy);
}

TEST(DigestHolder, WrongTypesAndUnknownNamesFail) {
    PROV_DIGEST_HOLDER h{};
    const char* name = "SHA1";
    VARL_PARAM as_ref[] = {utf8_ref("digest", &name), VARL_PARAM_make_terminator()};
    EXPECT_EQ(varl_prov_digest_holder_load(&h, as_ref, nullptr), 0);
    // The digest parameter is fine here, but a wrong type for the properties fails the whole load.
    VARL_PARAM bad_props[] = {utf8("digest", "SHA1"), utf8_ref("properties", &name), VARL_PARAM_make_terminator()};
    EXPECT_EQ(varl_prov_digest_holder_load(&h, bad_props, nullptr), 0);
    // Emptied so that the count below can come only from the failed fetch.
    ERR_empty_queue();
    VARL_PARAM unknown[] = {utf8("digest", "TZ-NOT-A-DIGEST"), VARL_PARAM_make_terminator()};
    EXPECT_EQ(varl_prov_digest_holder_load(&h, unknown, nullptr), 0);
    EXPECT_GT(queued(), 0);  // the fetch errors stay
    EXPECT_EQ(varl_prov_digest_holder_digest(&h), nullptr);
    varl_prov_digest_holder_clear(&h);
}

TEST(DigestHolder, AnApplicationsOwnMethodStandsInAndLeavesTheQueue) {
    EVP_MD* mine = EVP_MD_app_new(0, 0);
    ASSERT_NE(mine, nullptr);
    // The name table stores its values as character pointers, hence the cast; the type constant
    // tells a reader that this is a digest method.
    ASSERT_EQ(OBJ_NAME_insert("TZ-MY-DIGEST", OBJ_NAME_TYPE_MD_METH, reinterpret_cast<const char*>(mine)), 1);
    ERR_empty_queue();
    VARL_RAISE(ERR_LIB_EVP, 100);  // one record from before
    PROV_DIGEST_HOLDER h{};
    VARL_PARAM params[] = {utf8("digest", "TZ-MY-DIGEST"), VARL_PARAM_make_terminator()};
    EXPECT_EQ(varl_prov_digest_holder_load(&h, params, nullptr), 1);
    EXPECT_EQ(varl_prov_digest_holder_digest(&h), mine);
    // The fetch fails before the registered method is found, and its errors must be removed
    // without touching the older record. A count of 0 would mean that too much was removed, and 2
    // or more that fetch errors stayed.
    EXPECT_EQ(queued(), 1);
    varl_prov_digest_holder_clear(&h);
    // The name goes before the method is freed, since the table would otherwise point at freed
    // memory.
    OBJ_NAME_delete("TZ-MY-DIGEST", OBJ_NAME_TYPE_MD_METH);
    EVP_MD_app_free(mine);
}

TEST(CipherHolder, StringTypesAndApplicationMethods) {
    PROV_CIPHER_HOLDER h{};
    const char* name = "AES-128-CBC";
    VARL_PARAM as_ref[] = {utf8_ref("cipher", &name), VARL_PARAM_make_terminator()};
    EXPECT_EQ(varl_prov_cipher_holder_load(&h, as_ref, nullptr), 0);
    EVP_CIPHER* mine = EVP_CIPHER_app_new(0, 16, 16);
    ASSERT_NE(mine, nullptr);
    ASSERT_EQ(OBJ_NAME_insert("TZ-MY-CIPHER", OBJ_NAME_TYPE_CIPHER_METH, reinterpret_cast<const char*>(mine)), 1);
    VARL_PARAM params[] = {utf8("cipher", "TZ-MY-CIPHER"), VARL_PARAM_make_terminator()};
    EXPECT_EQ(varl_prov_cipher_holder_load(&h, params, nullptr), 1);
    EXPECT_EQ(varl_prov_cipher_holder_cipher(&h), mine);
    PROV_CIPHER_HOLDER copy{};
    EXPECT_EQ(varl_prov_cipher_holder_copy(&copy, &h), 1);
    // The copy refers to the same application method and does not duplicate it. Clearing both
    // holders leaves the method alive for the test to free once.
    EXPECT_EQ(varl_prov_cipher_holder_cipher(&copy), mine);
    varl_prov_cipher_holder_clear(&copy);
    varl_prov_cipher_holder_clear(&h);
    OBJ_NAME_delete("TZ-MY-CIPHER", OBJ_NAME_TYPE_CIPHER_METH);
    EVP_CIPHER_app_free(mine);
}

TEST(CommonParams, PropertiesAndEngine) {
    // Starts as a non-null value so that the later reset to null is visible.
    const char* propq = "x";
    struct engine_st* engine = nullptr;
    VARL_PARAM props[] = {utf8("properties", "fips=no"), VARL_PARAM_make_terminator()};
    EXPECT_EQ(varl_prov_load_common_params(props, &propq, &engine), 1);
    EXPECT_STREQ(propq, "fips=no");
    VARL_PARAM none[] = {VARL_PARAM_make_terminator()};
    // An absent "properties" parameter resets the pointer to null and does not keep the value from
    // the previous call.
    EXPECT_EQ(varl_prov_load_common_params(none, &propq, &engine), 1);
    EXPECT_EQ(propq, nullptr);
    VARL_PARAM no_engine[] = {utf8("engine", "tz-no-such-engine"), VARL_PARAM_make_terminator()};
    EXPECT_EQ(varl_prov_load_common_params(no_engine, &propq, &engine), 0);
    EXPECT_EQ(engine, nullptr);
}

TEST(MacContext, NothingToLoadCreatesNothing) {
    EVP_MAC_CTX* mac = nullptr;
    VARL_PARAM none[] = {VARL_PARAM_make_terminator()};
    // Without a MAC name there is nothing to create, and that counts as success, so a caller has
    // to check the pointer as well as the result.
    EXPECT_EQ(varl_prov_macctx_load(&mac, none, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(mac, nullptr);
    const char* name = "HMAC";
    VARL_PARAM bad[] = {utf8_ref("mac", &name), VARL_PARAM_make_terminator()};
    EXPECT_EQ(varl_prov_macctx_load(&mac, bad, nullptr, nullptr, nullptr, nullptr), 0);
    ERR_empty_queue();
}

TEST(DigestNids, ApprovedDigestsByName) {
    EVP_MD* sha256 = EVP_MD_obtain(nullptr, "SHA2-256", nullptr);
    EVP_MD* sha1 = EVP_MD_obtain(nullptr, "SHA1", nullptr);
    ASSERT_NE(sha256, nullptr);
    ASSERT_NE(sha1, nullptr);
    // 672 and 64 are the library's numeric identifiers for SHA-256 and SHA-1. A result of 0 means
    // no match, which is also the answer for a null digest.
    EXPECT_EQ(varl_prov_approved_digest_nid(sha256), 672);
    EXPECT_EQ(varl_prov_approved_digest_nid(sha1), 64);
    EXPECT_EQ(varl_prov_approved_digest_nid(nullptr), 0);
    EVP_MD* md5 = EVP_MD_app_new(4, 0);  // answers only to its own short name
    EXPECT_EQ(varl_prov_approved_digest_nid(md5), 0);
    const VARL_PROV_NID_NAME table[] = {{1, "SHA1"}, {2, "SHA256"}};
    // The last argument is the number of rows to search. SHA256 is in the second row, so a count
    // of 1 sees just SHA1 and gives 0, as does a count of 0.
    EXPECT_EQ(varl_prov_digest_nid_from_table(sha256, table, 2), 2);
    EXPECT_EQ(varl_prov_digest_nid_from_table(sha256, table, 1), 0);
    EXPECT_EQ(varl_prov_digest_nid_from_table(sha256, table, 0), 0);
    EVP_MD_app_free(md5);
    EVP_MD_release(sha1);
    EVP_MD_release(sha256);
}

// A fetched digest answers to a row by any of its names, without regard to
// ASCII case, and only as a whole name; the first row it answers to wins.
TEST(DigestNids, RowsMatchAnyWholeNameInTableOrder) {
    EVP_MD* sha256 = EVP_MD_obtain(nullptr, "SHA2-256", nullptr);
    ASSERT_NE(sha256, nullptr);
    struct Case {
        std::vector<VARL_PROV_NID_NAME> rows;
        int nid;
    };
    // The third case has a name cut short, one with an extra digit and one with a trailing space,
    // and none may match. In the fourth, rows 2 and 3 both name the digest and the earlier one
    // gives 2.
    const Case cases[] = {
        {{{1, "SHA1"}, {2, "sha-256"}}, 2},
        {{{1, "2.16.840.1.101.3.4.2.1"}}, 1},
        {{{1, "SHA2-25"}, {2, "SHA2-2560"}, {3, "SHA2-256 "}}, 0},
        {{{1, "SHA512"}, {2, "SHA256"}, {3, "SHA2-256"}}, 2},
        {{{1, "SHA2-224"}, {2, "Sha2-256"}, {3, "SHA-256"}, {4, "SHA1"}}, 2},
        {{{1, ""}}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(varl_prov_digest_nid_from_table(sha256, c.rows.data(), c.rows.size()), c.nid) << c.rows[0].name;
        // The same answer one row at a time, as the name map gives it.
        int slow = 0;
        // The test on slow keeps the first match, as the function must. It works because the rows
        // use nonzero numbers.
        for (const VARL_PROV_NID_NAME& r : c.rows)
            if (slow == 0 && EVP_MD_matches_name(sha256, r.name)) slow = r.nid;
        EXPECT_EQ(slow, c.nid) << c.rows[0].name;
    }
    EVP_MD_release(sha256);
}

}  // namespace
