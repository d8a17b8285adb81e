// Loaders an application registers by scheme, the store context driving
// them (which schemes a URI tries, expectations, searches, post-processing),
// the search criteria and the result objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/slot_table.h"
#include "internal/store_impl.h"
#include "support/opener.h"
#include "tests/x509_store/store_fixtures.h"
#include "varnel/err.h"
#include "varnel/evp.h"

namespace {

using namespace store_test;

// Null means no recording. A test that sets this to a local vector must put it back to null before
// that vector goes out of scope, because the opener below writes through it.
std::vector<std::string>* g_uris = nullptr;

// "name" gives a name, then the public key of a certificate, then the
// certificate; every URI opens and is noted.
bool three(const std::string& uri, std::vector<VARL_STORE_INFO*>* out) {
    if (g_uris != nullptr) g_uris->push_back(uri);
    Cert ca = cert("GoodCACert");
    out->push_back(VARL_STORE_INFO_new_NAME(VARL_strdup("tst:next")));
    // The key has to be taken before the next line: release() empties ca, and ca.get() would then
    // be null.
    out->push_back(VARL_STORE_INFO_new_PUBKEY(X509_PUBKEY_get(X509_get0_pubkey_info(ca.get()))));
    out->push_back(VARL_STORE_INFO_new_CERT(ca.release()));
    return true;
}

// Drains the store from its current position, releasing each result. The loop ends at the first
// null whatever its cause, so a caller who cares must ask VARL_STORE_at_end and VARL_STORE_failed
// afterwards.
std::vector<int> kinds_of(VARL_STORE_HANDLE* s) {
    std::vector<int> out;
    while (VARL_STORE_INFO* info = VARL_STORE_load_next(s)) {
        out.push_back(VARL_STORE_INFO_get_kind(info));
        VARL_STORE_INFO_release(info);
    }
    return out;
}

// Opens with no optional arguments. The last two are the post-processing function and its
// argument, so results arrive here as the loader gave them.
VARL_STORE_HANDLE* open(const std::string& uri) {
    return VARL_STORE_open_ex(uri.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Reads the text attached to the newest error without removing the error, so reason_of_newest can
// still be asked. No text becomes "", because a std::string can't be built from null.
std::string newest_data() {
    const char* data = nullptr;
    int flags = 0;
    ERR_peek_newest_with_data(&data, &flags);
    return data != nullptr ? data : "";
}

using Registry = Scratch;

// "a1+b-c.d" shows that digits, plus, minus and dot may follow a leading letter. "1abc" fails on
// its first character, "a b" on the space and "a_b" on the underscore.
TEST_F(Registry, SchemesFollowTheUriSyntax) {
    const struct {
        const char* scheme;
        bool ok;
    } cases[] = {{"abc", true}, {"a1+b-c.d", true}, {"", true}, {"1abc", false}, {"a b", false}, {"a_b", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scheme);
        VARL_STORE_LOADER* l = VARL_STORE_LOADER_new(nullptr, c.scheme);
        ASSERT_NE(l, nullptr);
        // These functions only make the loader complete, so that the scheme alone decides whether
        // it is accepted. No store is opened with it.
        VARL_STORE_LOADER_put_open(l, [](const VARL_STORE_LOADER*, const char*, const UI_METH*, void*) {
            return static_cast<VARL_STORE_LOADER_CTX*>(nullptr);
        });
        VARL_STORE_LOADER_put_load(l, [](VARL_STORE_LOADER_CTX*, const UI_METH*, void*) {
            return static_cast<VARL_STORE_INFO*>(nullptr);
        });
        // The eof, error and close functions share one signature, so a single lambda fills the
        // three places.
        auto zero = [](VARL_STORE_LOADER_CTX*) { return 0; };
        VARL_STORE_LOADER_put_eof(l, zero);
        VARL_STORE_LOADER_put_error(l, zero);
        VARL_STORE_LOADER_put_close(l, zero);
        ERR_empty_queue();
        EXPECT_EQ(VARL_STORE_add_loader(l), c.ok ? 1 : 0);
        if (c.ok) {
            // The very pointer that was added comes back: the registry keeps the object itself and
            // not a copy. It must be taken out before the release below, or the registry would go
            // on pointing at a released loader.
            EXPECT_EQ(VARL_STORE_remove_loader(c.scheme), l);
        } else {
            EXPECT_EQ(reason_of_newest(), STORE_R_INVALID_SCHEME);
            EXPECT_EQ(newest_data(), std::string("scheme=") + c.scheme);
        }
        // A refused loader still belongs to the caller, so this release is needed after both
        // branches.
        VARL_STORE_LOADER_release(l);
    }
    // Every one of open, load, eof, error and close is needed.
    VARL_STORE_LOADER* l = VARL_STORE_LOADER_new(nullptr, "part");
    ASSERT_NE(l, nullptr);
    // "part" is a well-formed scheme, so the refusal can only come from the functions that were
    // not set.
    EXPECT_EQ(VARL_STORE_add_loader(l), 0);
    EXPECT_EQ(reason_of_newest(), STORE_R_LOADER_INCOMPLETE);
    VARL_STORE_LOADER_release(l);
    // A null scheme is refused when the loader is made, while a malformed one such as "1abc" gets
    // its loader and fails only when added.
    EXPECT_EQ(VARL_STORE_LOADER_new(nullptr, nullptr), nullptr);
    EXPECT_EQ(reason_of_newest(), STORE_R_INVALID_SCHEME);
    ERR_empty_queue();
}

TEST_F(Registry, ASecondLoaderReplacesTheFirst) {
    TestLoader first("tst", &three);
    ASSERT_TRUE(first.ok());
    VARL_STORE_LOADER* second = VARL_STORE_LOADER_new(nullptr, "tst");
    ASSERT_NE(second, nullptr);
    std::vector<const VARL_STORE_LOADER*> walked;
    auto walk = [](const VARL_STORE_LOADER* l, void* arg) {
        static_cast<std::vector<const VARL_STORE_LOADER*>*>(arg)->push_back(l);
    };
    ASSERT_EQ(VARL_STORE_walk_loaders(walk, &walked), 1);
    // Just this one loader is expected, so a loader left registered by another test would make
    // this fail.
    EXPECT_EQ(walked, std::vector<const VARL_STORE_LOADER*>{first.get()});
    // The second takes the first's functions and its place.
    char* scheme = second->scheme;
    *second = *first.get();
    second->scheme = scheme;
    ASSERT_EQ(VARL_STORE_add_loader(second), 1);
    EXPECT_EQ(VARL_STORE_remove_loader("tst"), second);
    // The replaced loader does not come back once its successor is removed: the scheme has no
    // loader at all.
    EXPECT_EQ(VARL_STORE_remove_loader("tst"), nullptr);
    EXPECT_EQ(reason_of_newest(), STORE_R_UNREGISTERED_SCHEME);
    EXPECT_EQ(newest_data(), "scheme=tst");
    EXPECT_EQ(VARL_STORE_LOADER_take_ref(second), 1);  // a legacy loader has no count
    EXPECT_STREQ(VARL_STORE_LOADER_view_scheme(second), "tst");
    EXPECT_EQ(VARL_STORE_LOADER_get0_provider(second), nullptr);
    // Zero even for its own scheme, since this loader has no provider. The "file" loader in the
    // next test, which has one, answers 1.
    EXPECT_EQ(VARL_STORE_LOADER_has_scheme(second, "tst"), 0);
    VARL_STORE_LOADER_release(second);
    ASSERT_EQ(VARL_STORE_add_loader(first.get()), 1);  // the fixture removes it again
    ERR_empty_queue();
}

TEST_F(Registry, NoLoaderOfAScheme) {
    ERR_empty_queue();
    EXPECT_EQ(VARL_STORE_LOADER_obtain(nullptr, "nosuch", nullptr), nullptr);
    EXPECT_EQ(reason_of_newest(), ERR_R_UNSUPPORTED);
    const std::string data = newest_data();
    // Searching backwards from position 0 can match only at the start, so this checks a prefix and
    // leaves the details after "Info: " open.
    EXPECT_EQ(data.rfind("No store loader found. For standard store loaders you need at least one of the default "
                         "or base providers available. Did you forget to load them? Info: ",
                         0),
              0u)
        << data;
    EXPECT_NE(data.find(", Scheme (nosuch : "), std::string::npos) << data;
    EXPECT_EQ(open("nosuch://x"), nullptr);
    ERR_empty_queue();
    // The provider loader of "file" is there, with its provider.
    VARL_STORE_LOADER* file = VARL_STORE_LOADER_obtain(nullptr, "file", nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_NE(VARL_STORE_LOADER_get0_provider(file), nullptr);
    EXPECT_EQ(VARL_STORE_LOADER_has_scheme(file, "file"), 1);
    EXPECT_EQ(VARL_STORE_LOADER_has_scheme(file, "tst"), 0);
    // An obtained loader carries a reference for the caller, which has to be given back.
    VARL_STORE_LOADER_release(file);
}

TEST_F(Registry, WhichSchemesAUriTries) {
    TestLoader tst("tst", &three);
    ASSERT_TRUE(tst.ok());
    TestLoader upper("FILE", &three);
    ASSERT_TRUE(upper.ok());
    std::vector<std::string> uris;
    g_uris = &uris;
    const std::string longer = "tst:" + std::string(300, 'x');
    const struct {
        std::string uri;
        bool opens;
    } cases[] = {
        {"tst:relative", true},  // "file" first, then the scheme
        {"tst://authority/x", true},
        {"FILE:x", false},  // "file" alone, in any case
        {"fIlE://x", false},
        {longer, true},  // the loader is handed the whole URI
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        uris.clear();
        VARL_STORE_HANDLE* s = open(c.uri);
        EXPECT_EQ(s != nullptr, c.opens);
        if (c.opens) {
            // One entry means the opener ran once, and with the scheme still in front. For the
            // long case that is all 304 characters, 4 of "tst:" and 300 of filling.
            EXPECT_EQ(uris, std::vector<std::string>{c.uri});
            // A failed try of "file" leaves nothing behind.
            EXPECT_EQ(ERR_peek_newest_code(), 0u);
        } else {
            EXPECT_TRUE(uris.empty());
        }
        // In the cases that do not open, s is null here, so dispose has to accept null.
        VARL_STORE_dispose(s);
        ERR_empty_queue();
    }
    // The vector dies with this test. An ASSERT added to the loop above could return before this
    // line and leave the pointer dangling for later tests.
    g_uris = nullptr;
}

TEST_F(Registry, ExpectationsAndSearchesComeBeforeTheFirstLoad) {
    TestLoader tst("tst", &three);
    ASSERT_TRUE(tst.ok());
    VARL_STORE_HANDLE* s = open("tst://x");
    ASSERT_NE(s, nullptr);
    // 7 is not a result kind; VARL_STORE_INFO_kind_name has no name for it either.
    EXPECT_EQ(VARL_STORE_expect(s, 7), 0);
    EXPECT_EQ(reason_of_newest(), ERR_R_PASSED_INVALID_ARGUMENT);
    ASSERT_EQ(VARL_STORE_expect(s, VARL_STORE_INFO_CERT), 1);
    // The static members of TestLoader record what reached the loader, which shows that the store
    // passed the call on and did not merely accept it.
    EXPECT_EQ(TestLoader::expected, VARL_STORE_INFO_CERT);
    EXPECT_EQ(VARL_STORE_can_search(s, VARL_STORE_SEARCH_BY_NAME), 1);
    EXPECT_EQ(VARL_STORE_can_search(s, VARL_STORE_SEARCH_BY_ALIAS), 0);
    Cert ca = cert("GoodCACert");
    VARL_STORE_SEARCH* by_name = VARL_STORE_SEARCH_by_name(X509_get0_subject(ca.get()));
    ASSERT_NE(by_name, nullptr);
    ASSERT_EQ(VARL_STORE_find(s, by_name), 1);
    EXPECT_EQ(TestLoader::searched_kind, VARL_STORE_SEARCH_BY_NAME);
    // The same pointer arrives, not an equal name: the criterion borrows the subject, so ca must
    // outlive by_name.
    EXPECT_EQ(TestLoader::searched_name, X509_get0_subject(ca.get()));
    // With a certificate expected, the name still comes, the key does not.
    VARL_STORE_INFO* first = VARL_STORE_load_next(s);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(VARL_STORE_INFO_get_kind(first), VARL_STORE_INFO_NAME);
    VARL_STORE_INFO_release(first);
    // One load is enough to close this door, although results are still waiting.
    EXPECT_EQ(VARL_STORE_expect(s, 0), 0);
    EXPECT_EQ(reason_of_newest(), STORE_R_LOADING_STARTED);
    EXPECT_EQ(VARL_STORE_find(s, by_name), 0);
    EXPECT_EQ(reason_of_newest(), STORE_R_LOADING_STARTED);
    // The opener gave name, key and certificate. The name was taken above and the key is filtered
    // out, which leaves one result.
    EXPECT_EQ(kinds_of(s), std::vector<int>{VARL_STORE_INFO_CERT});
    EXPECT_EQ(VARL_STORE_at_end(s), 1);
    EXPECT_EQ(VARL_STORE_failed(s), 0);
    EXPECT_EQ(VARL_STORE_dispose(s), 1);
    // A loader without find searches nothing.
    VARL_STORE_LOADER_put_find(tst.get(), nullptr);
    s = open("tst://x");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(VARL_STORE_can_search(s, VARL_STORE_SEARCH_BY_NAME), 0);
    EXPECT_EQ(VARL_STORE_find(s, by_name), 0);
    EXPECT_EQ(reason_of_newest(), STORE_R_UNSUPPORTED_OPERATION);
    VARL_STORE_dispose(s);
    VARL_STORE_SEARCH_release(by_name);
    ERR_empty_queue();
}

// The control call through interface "main": the array form takes the
// command's argument first in an array of words, the other a true list;
// both reach the registered loader's control step with that argument.
TEST_F(Registry, ControlThroughBothFormsOfItsSlots) {
    TestLoader tst("tst", &three);
    ASSERT_TRUE(tst.ok());
    VARL_STORE_HANDLE* s = open("tst://x");
    ASSERT_NE(s, nullptr);
    amiga::Interface* iface = tamzel_test::main_interface();
    int on = 1;
    // The array holds the address of on, not its value: the command's argument is itself a pointer
    // to int.
    const void* words[1] = {&on};
    EXPECT_EQ(tamzel_test::call_slot<int>(iface, tamzel::slot::VARL_STORE_vcontrol, s, VARL_STORE_C_USE_SECMEM,
                                          static_cast<const void*>(words)),
              1);
    EXPECT_EQ(TestLoader::controlled, VARL_STORE_C_USE_SECMEM);
    EXPECT_EQ(TestLoader::control_value, 1);
    on = 0;
    // Neither 0 nor 1, so the 0 expected below can come only from the second call.
    TestLoader::control_value = -1;
    // The vector is cast to a variadic type because this slot takes a true argument list. As with
    // each slot, the interface comes first.
    auto listed = reinterpret_cast<int (*)(amiga::Interface*, VARL_STORE_HANDLE*, int, ...)>(
        iface->Vectors[tamzel::slot::VARL_STORE_control]);
    EXPECT_EQ(listed(iface, s, VARL_STORE_C_USE_SECMEM, &on), 1);
    EXPECT_EQ(TestLoader::control_value, 0);
    // Callers reach these functions by their position in the interface, so the numbers themselves
    // are pinned.
    EXPECT_EQ(tamzel::slot::VARL_STORE_vcontrol, 5141u);
    EXPECT_EQ(tamzel::slot::VARL_STORE_control, 5142u);
    EXPECT_EQ(VARL_STORE_dispose(s), 1);
    // No store: 0 in both forms, and no call.
    TestLoader::controlled = 0;
    EXPECT_EQ(tamzel_test::call_slot<int>(iface, tamzel::slot::VARL_STORE_vcontrol, static_cast<VARL_STORE_HANDLE*>(nullptr),
                                          VARL_STORE_C_USE_SECMEM, static_cast<const void*>(words)),
              0);
    EXPECT_EQ(listed(iface, nullptr, VARL_STORE_C_USE_SECMEM, &on), 0);
    EXPECT_EQ(TestLoader::controlled, 0);
    // The "file" loader takes the command as a parameter; without the int
    // the command needs, the call fails instead of reading through NULL.
    write("one.pem", pem(cert("GoodCACert").get()));
    // With no "//" after the scheme, "file" is tried first, so this reaches the file loader even
    // with "tst" registered.
    s = open("XS:one.pem");
    ASSERT_NE(s, nullptr);
    on = 1;
    EXPECT_EQ(tamzel_test::call_slot<int>(iface, tamzel::slot::VARL_STORE_vcontrol, s, VARL_STORE_C_USE_SECMEM,
                                          static_cast<const void*>(words)),
              1);
    EXPECT_EQ(VARL_STORE_control(s, VARL_STORE_C_USE_SECMEM, static_cast<int*>(nullptr)), 0);
    EXPECT_EQ(VARL_STORE_dispose(s), 1);
    ERR_empty_queue();
}

TEST_F(Registry, APostProcessThatSkipsEverythingRunsToTheEnd) {
    TestLoader tst("tst", &three);
    ASSERT_TRUE(tst.ok());
    int seen = 0;
    // The function owns the result it is given. Returning null means "skip this one", so it must
    // release the result itself.
    auto skip = [](VARL_STORE_INFO* info, void* arg) -> VARL_STORE_INFO* {
        ++*static_cast<int*>(arg);
        VARL_STORE_INFO_release(info);
        return nullptr;
    };
    VARL_STORE_HANDLE* s = VARL_STORE_open_ex("tst://x", nullptr, nullptr, nullptr, nullptr, nullptr, skip, &seen);
    ASSERT_NE(s, nullptr);
    // A single call goes through all three results, since a skipped one makes it load the next. It
    // returns null only when nothing is left, hence the count of 3.
    EXPECT_EQ(VARL_STORE_load_next(s), nullptr);
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(VARL_STORE_at_end(s), 1);
    VARL_STORE_dispose(s);
}

TEST_F(Registry, Criteria) {
    Cert ca = cert("GoodCACert");
    const unsigned char twenty[20] = {};
    const EVP_MD* sha256 = EVP_builtin_sha256();
    ERR_empty_queue();
    // A SHA-256 digest has 32 bytes, so 20 are refused when a digest is named. Without one, as
    // below, there is no size to compare with and the same 20 bytes are accepted.
    EXPECT_EQ(VARL_STORE_SEARCH_by_key_fingerprint(sha256, twenty, sizeof twenty), nullptr);
    EXPECT_EQ(reason_of_newest(), STORE_R_FINGERPRINT_SIZE_DOES_NOT_MATCH_DIGEST);
    EXPECT_EQ(newest_data(), std::string(EVP_MD_name_of(sha256)) + " size is 32, fingerprint size is 20");
    VARL_STORE_SEARCH* fp = VARL_STORE_SEARCH_by_key_fingerprint(nullptr, twenty, sizeof twenty);
    ASSERT_NE(fp, nullptr);
    size_t len = 0;
    EXPECT_EQ(VARL_STORE_SEARCH_get_kind(fp), VARL_STORE_SEARCH_BY_KEY_FINGERPRINT);
    // The criterion points at the caller's bytes and does not copy them, so the array must live as
    // long as fp.
    EXPECT_EQ(VARL_STORE_SEARCH_view_bytes(fp, &len), twenty);
    EXPECT_EQ(len, 20u);
    EXPECT_EQ(VARL_STORE_SEARCH_view_digest(fp), nullptr);
    VARL_STORE_SEARCH_release(fp);
    VARL_STORE_SEARCH* alias = VARL_STORE_SEARCH_by_alias("owner");
    ASSERT_NE(alias, nullptr);
    EXPECT_STREQ(VARL_STORE_SEARCH_view_text(alias), "owner");
    // Text and bytes are two views of the same storage. The length leaves out the terminating
    // zero: 5 for "owner".
    EXPECT_EQ(VARL_STORE_SEARCH_view_bytes(alias, &len), reinterpret_cast<const unsigned char*>(
                                                             VARL_STORE_SEARCH_view_text(alias)));
    EXPECT_EQ(len, 5u);
    VARL_STORE_SEARCH_release(alias);
    VARL_STORE_SEARCH* is =
        VARL_STORE_SEARCH_by_issuer_serial(X509_get0_issuer(ca.get()), X509_get_serial(ca.get()));
    ASSERT_NE(is, nullptr);
    EXPECT_EQ(VARL_STORE_SEARCH_get_kind(is), VARL_STORE_SEARCH_BY_ISSUER_SERIAL);
    // Name and serial are borrowed too, so the certificate has to stay alive until the criterion
    // is released.
    EXPECT_EQ(VARL_STORE_SEARCH_view_name(is), X509_get0_issuer(ca.get()));
    EXPECT_EQ(VARL_STORE_SEARCH_view_serial(is), X509_get_serial(ca.get()));
    VARL_STORE_SEARCH_release(is);
    ERR_empty_queue();
}

TEST_F(Registry, ResultObjects) {
    EXPECT_EQ(VARL_STORE_INFO_kind_name(0), nullptr);
    EXPECT_EQ(VARL_STORE_INFO_kind_name(7), nullptr);
    EXPECT_STREQ(VARL_STORE_INFO_kind_name(VARL_STORE_INFO_PKEY), "Pkey");
    EXPECT_STREQ(VARL_STORE_INFO_kind_name(VARL_STORE_INFO_PUBKEY), "Public key");
    // The new object takes over the duplicated string, which is why the test does not free it.
    VARL_STORE_INFO* name = VARL_STORE_INFO_new_NAME(VARL_strdup("tst:a"));
    ASSERT_NE(name, nullptr);
    // With no description set, the result is an allocated empty string and not null, and the
    // caller frees it like any other.
    char* desc = VARL_STORE_INFO_get1_NAME_description(name);
    ASSERT_NE(desc, nullptr);
    EXPECT_STREQ(desc, "");
    VARL_free(desc);
    ASSERT_EQ(VARL_STORE_INFO_set0_NAME_description(name, VARL_strdup("the first")), 1);
    EXPECT_STREQ(VARL_STORE_INFO_view_NAME_description(name), "the first");
    Cert ca = cert("GoodCACert");
    VARL_STORE_INFO* crt = VARL_STORE_INFO_new_CERT(ca.release());
    ASSERT_NE(crt, nullptr);
    // Only a name can have a description. Null is passed, so the refused call leaves no string
    // whose owner is in question.
    EXPECT_EQ(VARL_STORE_INFO_set0_NAME_description(crt, nullptr), 0);
    EXPECT_EQ(reason_of_newest(), ERR_R_PASSED_INVALID_ARGUMENT);
    // Each owning accessor refuses the other kinds with its reason.
    const struct {
        bool (*get)(const VARL_STORE_INFO*);
        int reason;
    } wrong[] = {
        {[](const VARL_STORE_INFO* i) { return VARL_STORE_INFO_get1_NAME(i) != nullptr; }, STORE_R_NOT_A_NAME},
        {[](const VARL_STORE_INFO* i) { return VARL_STORE_INFO_get1_NAME_description(i) != nullptr; },
         STORE_R_NOT_A_NAME},
        {[](const VARL_STORE_INFO* i) { return VARL_STORE_INFO_get1_PARAMS(i) != nullptr; }, STORE_R_NOT_PARAMETERS},
        {[](const VARL_STORE_INFO* i) { return VARL_STORE_INFO_get1_PUBKEY(i) != nullptr; },
         STORE_R_NOT_A_PUBLIC_KEY},
        {[](const VARL_STORE_INFO* i) { return VARL_STORE_INFO_get1_PKEY(i) != nullptr; }, STORE_R_NOT_A_PRIVATE_KEY},
        {[](const VARL_STORE_INFO* i) { return VARL_STORE_INFO_get1_CRL(i) != nullptr; }, STORE_R_NOT_A_CRL},
    };
    // Each entry runs against the certificate object, so the certificate accessor is missing from
    // the table and is tried on the name object afterwards.
    for (const auto& w : wrong) {
        // Emptied on each round, so that a reason left by the previous accessor can't pass for
        // this one's.
        ERR_empty_queue();
        EXPECT_FALSE(w.get(crt));
        EXPECT_EQ(reason_of_newest(), w.reason);
    }
    EXPECT_EQ(VARL_STORE_INFO_get1_CERT(name), nullptr);
    EXPECT_EQ(reason_of_newest(), STORE_R_NOT_A_CERTIFICATE);
    X509* x = VARL_STORE_INFO_get1_CERT(crt);
    // The owning accessor returns the same certificate with a reference added. Releasing it leaves
    // crt's own reference in place for its release below.
    ASSERT_EQ(x, VARL_STORE_INFO_view_CERT(crt));
    X509_release(x);
    char* uri = VARL_STORE_INFO_get1_NAME(name);
    ASSERT_NE(uri, nullptr);
    EXPECT_STREQ(uri, "tst:a");
    VARL_free(uri);
    // Asking for a kind the object does not have gives null, not the name under another type.
    EXPECT_EQ(VARL_STORE_INFO_view_object(VARL_STORE_INFO_CERT, name), nullptr);
    VARL_STORE_INFO_release(name);
    VARL_STORE_INFO_release(crt);
    ERR_empty_queue();
}

}  // namespace
