// Store loaders of providers, with a provider made here ("refstore"): its
// loader of the scheme "ref" hands keys out as references, either to a key
// of its own key manager ("TSTKEY", which loads such references itself) or
// to an X25519 key that the default provider's key manager takes in through
// the loader's export; its loader "part" lacks close. A second provider
// ("shadow") has a TSTKEY key manager that refuses every import. Also:
// fetching by scheme and by number, and every loader the providers offer.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/store.h"
#include "internal/x509.h"
#include "internal/x509_crl.h"
#include "tests/pkey_periph/periph_keys.h"
#include "tests/x509/x509_fixtures.h"
#include "varnel/encoder.h"
#include "varnel/err.h"
#include "varnel/provider.h"
#include "varnel/store.h"

namespace {

// Drives the store API end to end against providers whose functions and tables are defined here. A
// provider's init function hands out its query function, which returns algorithm rows, and these
// point to the dispatch tables of loaders and key managers. Opening a URI picks a scripted list of
// objects, and each load passes the next one to the store's callback as parameters. A key travels
// as a short reference string, which a key manager then loads itself or the loader's export turns
// into key parameters. Global counters record which route was taken; the fixture resets them and
// builds a fresh library context for each test.
template <class F>
void (*fn(F f))(void) {
    // The cast drops the signature, so the compiler cannot check a function against its dispatch
    // id. Each function must have exactly the type its caller casts back to, as a call through
    // another type is undefined.
    return reinterpret_cast<void (*)(void)>(f);
}

// Kept in a global because the provider functions get no pointer to the running test: both init
// functions set a null provider context.
struct Counts {
    int loads;           // references the TSTKEY key manager of refstore loaded
    int shadow_imports;  // imports the shadow key manager refused
    int exports;         // objects the loader sent over
};
Counts g_counts{};
// Borrowed from the fixture's key_: SetUp sets it and TearDown clears it before key_ is destroyed.
// ref_export reads it, so an export of "x25519" needs a live fixture.
EVP_PKEY* g_x25519 = nullptr;  // the key behind the reference "x25519"

// ---- the TSTKEY key manager: a secret and whether it is private ----

struct TstKey {
    // An empty secret counts as having no public part, see km_has.
    std::string secret;
    bool priv = false;
};

// Gives an empty, non-private key for km_import to fill. Keys from here and from km_load are both
// made with new, so km_free can delete either.
void* km_new(void*) { return new TstKey; }
void km_free(void* k) { delete static_cast<TstKey*>(k); }
// Answers 1 only if no requested part is missing. For the key of "pub:two" a private selection
// gives 0 and a public one gives 1. A selection with neither bit gives 1 for any key that is not
// null.
int km_has(const void* kd, int selection) {
    const auto* k = static_cast<const TstKey*>(kd);
    if (k == nullptr) return 0;
    if ((selection & EVP_KEY_PARTS_PRIVATE) != 0 && !k->priv) return 0;
    if ((selection & EVP_KEY_PARTS_PUBLIC) != 0 && k->secret.empty()) return 0;
    return 1;
}
// References read "priv:<secret>" or "pub:<secret>".
void* km_load(const void* ref, size_t len) {
    // The reference comes with a length and need not be terminated, so the copy is made by length.
    const std::string r(static_cast<const char*>(ref), len);
    auto* k = new TstKey;
    // rfind with position 0 can match only at the start, which makes it a prefix test. The 5 is
    // the length of "priv:", so "priv:one" leaves the secret "one".
    if (r.rfind("priv:", 0) == 0) {
        k->priv = true;
        k->secret = r.substr(5);
    } else if (r.rfind("pub:", 0) == 0) {
        k->secret = r.substr(4);
    } else {
        // A reference with neither prefix, such as "missing", frees the new key and is not
        // counted: loads goes up only on success.
        delete k;
        return nullptr;
    }
    g_counts.loads++;
    return k;
}
// Names the one parameter km_import reads. The entry with the null key ends the list.
const VARL_PARAM kTstTypes[] = {{"secret", VARL_PARAM_OCTET_STRING, nullptr, 0, 0}, {nullptr, 0, nullptr, 0, 0}};
const VARL_PARAM* km_types(int) { return kTstTypes; }
// Sets the secret but never priv, so a key that arrives by import has no private part for km_has,
// even if its reference began with "priv:". Without a readable "secret" it returns 0 and leaves
// the key as it was.
int km_import(void* kd, int, const VARL_PARAM* params) {
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "secret");
    const void* v = nullptr;
    size_t n = 0;
    if (p == nullptr || !VARL_PARAM_read_octet_view(p, &v, &n)) return 0;
    static_cast<TstKey*>(kd)->secret.assign(static_cast<const char*>(v), n);
    return 1;
}
// Counts before refusing, so a test can tell that this key manager was asked first and not merely
// skipped.
int shadow_import(void*, int, const VARL_PARAM*) {
    g_counts.shadow_imports++;
    return 0;
}

// Pairs of id and function, ended by the entry with id 0. EVP_KM_LOAD is what lets this key
// manager take a reference directly.
const VARL_DISPATCH_ENTRY kTstKeymgmt[] = {
    {EVP_KM_NEW, fn(&km_new)},       {EVP_KM_FREE, fn(&km_free)},         {EVP_KM_HAS, fn(&km_has)},
    {EVP_KM_LOAD, fn(&km_load)},     {EVP_KM_IMPORT, fn(&km_import)},     {EVP_KM_IMPORT_TYPES, fn(&km_types)},
    {0, nullptr},
};
// Has no EVP_KM_LOAD entry, so import is the one way to bring a key in here, and that is refused.
const VARL_DISPATCH_ENTRY kShadowKeymgmt[] = {
    {EVP_KM_NEW, fn(&km_new)},           {EVP_KM_FREE, fn(&km_free)},         {EVP_KM_HAS, fn(&km_has)},
    {EVP_KM_IMPORT, fn(&shadow_import)}, {EVP_KM_IMPORT_TYPES, fn(&km_types)}, {0, nullptr},
};

// ---- the "ref" loader: a fixed list of objects for each URI ----

struct Obj {
    int type;
    const char* data_type;
    std::string ref;   // for keys
    std::string text;  // for names
    // Sent as "data" in octet form, while text is sent as "data" in UTF-8 form. An entry should
    // fill at most one of the two, or the callback gets two parameters of the same name.
    x509_test::Bytes der{};
    size_t text_size = 0;  // of the text parameter; 0: the whole text
};

// The X25519 key as PEM PrivateKeyInfo text.
std::string x25519_pem() {
    // The key is made anew here, yet TextDataIsDecodedAsAKey compares the decoded result with the
    // fixture's key. The helper must therefore give the same key at each call.
    periph_test::Pkey key = periph_test::x25519_key(true);
    VARL_ENCODER_CTX* e = VARL_ENCODER_CTX_new_for_pkey(key.get(), EVP_KEY_PARTS_ALL, "PEM", "PrivateKeyInfo", nullptr);
    unsigned char* out = nullptr;
    size_t len = 0;
    // The encoder runs only if the context was made. On failure the text is empty, and ref_load
    // then sends no "data" parameter.
    const bool ok = e != nullptr && VARL_ENCODER_to_data(e, &out, &len) == 1;
    VARL_ENCODER_CTX_destroy(e);
    // Copies the text by length before the encoder's buffer is freed below.
    std::string pem = ok ? std::string(reinterpret_cast<char*>(out), len) : "";
    VARL_free(out);
    return pem;
}

const std::map<std::string, std::vector<Obj>>& scripts() {
    // Built once, at the first open, and never changed afterwards. Open contexts point into these
    // vectors and the load parameters point into their strings, so the map has to outlive every
    // store.
    static const std::map<std::string, std::vector<Obj>> s = {
        {"ref://keys",
         {{VARL_OBJECT_NAME, nullptr, "", "ref://keys/more"},
          // A text parameter ends at its size, terminated or not.
          {VARL_OBJECT_NAME, nullptr, "", "ref://cut-here", {}, 9},
          {VARL_OBJECT_PKEY, "TSTKEY", "priv:one", ""},
          {VARL_OBJECT_PKEY, "TSTKEY", "pub:two", ""},
          {VARL_OBJECT_PKEY, "X25519", "x25519", ""}}},
        // Each a key that cannot be had, then a name.
        {"ref://no-type", {{VARL_OBJECT_PKEY, nullptr, "priv:one", ""}, {VARL_OBJECT_NAME, nullptr, "", "ref://after"}}},
        {"ref://no-export",
         {{VARL_OBJECT_PKEY, "X25519", "missing", ""}, {VARL_OBJECT_NAME, nullptr, "", "ref://after"}}},
        {"ref://no-key-manager",
         {{VARL_OBJECT_PKEY, "NOSUCHTYPE", "priv:one", ""}, {VARL_OBJECT_NAME, nullptr, "", "ref://after"}}},
        {"ref://shadowed", {{VARL_OBJECT_PKEY, "TSTKEY", "priv:three", ""}}},
        // Text data goes to the key decoders as it is.
        {"ref://pem-text", {{VARL_OBJECT_UNKNOWN, nullptr, "", x25519_pem()}}},
        {"ref://x509",
         {{VARL_OBJECT_CERT, nullptr, "", "", x509_test::pkits("GoodCACert")},
          {VARL_OBJECT_CRL, nullptr, "", "", x509_test::pkits_crl("GoodCACRL")},
          {VARL_OBJECT_UNKNOWN, nullptr, "", "", x509_test::pkits("GoodCACert")}}},
    };
    return s;
}

// One is made per open store, so opening the same URI again starts from its first object.
struct RefCtx {
    const std::vector<Obj>* objs;
    size_t next = 0;
};

// Looks the whole URI up, scheme included, and matches it exactly. An unknown URI gives null,
// which means that the open failed.
void* ref_open(void*, const char* uri) {
    auto it = scripts().find(uri);
    return it != scripts().end() ? new RefCtx{&it->second} : nullptr;
}
// Accepts all settings and keeps none. When a test expects private keys only, the passing over is
// therefore done by the store and not by this loader.
int ref_set_params(void*, const VARL_PARAM*) { return 1; }
int ref_load(void* c, VARL_OBJECT_CALLBACK* cb, void* cbarg, VARL_PASSPHRASE_CALLBACK*, void*) {
    auto* ctx = static_cast<RefCtx*>(c);
    if (ctx->next >= ctx->objs->size()) return 0;
    // The position moves on before the callback runs. An object the callback refuses is thus
    // stepped over, and the next load gives the one after it, as
    // AReferenceThatGivesNoKeyFailsTheLoad needs.
    const Obj& o = (*ctx->objs)[ctx->next++];
    // The parameter needs a pointer to a writable int and o is const, hence the local copy. It
    // must live until the callback returns.
    int type = o.type;
    std::vector<VARL_PARAM> p{VARL_PARAM_make_int("type", &type)};
    if (o.data_type != nullptr) p.push_back(VARL_PARAM_make_utf8_string("data-type", const_cast<char*>(o.data_type), 0));
    // Empty fields send no parameter, so the callback sees only what the script entry filled in.
    if (!o.ref.empty())
        p.push_back(VARL_PARAM_make_octet_string("reference", const_cast<char*>(o.ref.data()), o.ref.size()));
    if (!o.text.empty())
        p.push_back(VARL_PARAM_make_utf8_string("data", const_cast<char*>(o.text.c_str()), o.text_size));
    if (!o.der.empty())
        p.push_back(VARL_PARAM_make_octet_string("data", const_cast<unsigned char*>(o.der.data()), o.der.size()));
    // The terminator goes in last, and p.data() is taken only after it, since a push_back may move
    // the array.
    p.push_back(VARL_PARAM_make_terminator());
    // The callback's verdict becomes the result of the load. A 0 can thus mean a refused object as
    // well as the end of the list, and ref_eof tells the two apart.
    return cb(p.data(), cbarg);
}
// True as soon as the last object has been handed out, whether or not the callback accepted it.
int ref_eof(void* c) {
    auto* ctx = static_cast<RefCtx*>(c);
    return ctx->next >= ctx->objs->size() ? 1 : 0;
}
int ref_close(void* c) {
    delete static_cast<RefCtx*>(c);
    return 1;
}
// The X25519 key goes over as the default provider's parameters; a TSTKEY
// reference as its secret.
int ref_export(void*, const void* ref, size_t len, VARL_EXPORT_CALLBACK* cb, void* cbarg) {
    const std::string r(static_cast<const char*>(ref), len);
    // Counted before the reference is looked at, so a failed export such as that of "missing"
    // counts too.
    g_counts.exports++;
    if (r == "x25519") {
        VARL_PARAM* params = nullptr;
        // The parameters are allocated for this call and destroyed right after the callback, so
        // the receiver has to copy what it wants to keep.
        if (!EVP_PKEY_export_to_params(g_x25519, EVP_KEY_PARTS_ALL, &params)) return 0;
        const int ok = cb(params, cbarg);
        VARL_PARAM_destroy(params);
        return ok;
    }
    // "priv:three" has its colon at index 4 and is sent as "three"; the private mark is lost on
    // the way. "missing" has no colon, so it returns 0 without calling back.
    const size_t colon = r.find(':');
    if (colon == std::string::npos) return 0;
    // A non-const copy, because the parameter takes a writable pointer. It lives until the
    // callback has returned.
    std::string secret = r.substr(colon + 1);
    VARL_PARAM p[] = {VARL_PARAM_make_octet_string("secret", secret.data(), secret.size()),
                      VARL_PARAM_make_terminator()};
    return cb(p, cbarg);
}

const VARL_DISPATCH_ENTRY kRefLoader[] = {
    {VARL_FUNC_STORE_OPEN, fn(&ref_open)},   {VARL_FUNC_STORE_SET_CTX_PARAMS, fn(&ref_set_params)},
    {VARL_FUNC_STORE_LOAD, fn(&ref_load)},   {VARL_FUNC_STORE_EOF, fn(&ref_eof)},
    {VARL_FUNC_STORE_CLOSE, fn(&ref_close)}, {VARL_FUNC_STORE_EXPORT_OBJECT, fn(&ref_export)},
    {0, nullptr},
};
// A fetch that meets this table leaves STORE_R_LOADER_INCOMPLETE in the error queue, even when
// another loader was wanted. Tests that look for an empty queue must allow for that.
const VARL_DISPATCH_ENTRY kPartLoader[] = {
    {VARL_FUNC_STORE_OPEN, fn(&ref_open)},
    {VARL_FUNC_STORE_LOAD, fn(&ref_load)},
    {VARL_FUNC_STORE_EOF, fn(&ref_eof)},
    {0, nullptr},
};

// The columns are name, properties, dispatch table and description. FetchedByNameAndByNumber reads
// the "ref" row's strings back, so the two must be changed together.
const VARL_ALGORITHM_ROW kRefLoaders[] = {
    {"ref", "provider=refstore", kRefLoader, "keys by reference"},
    {"part", "provider=refstore", kPartLoader, "a loader without close"},
    {nullptr, nullptr, nullptr, nullptr},
};
const VARL_ALGORITHM_ROW kRefKeymgmt[] = {
    {"TSTKEY", "provider=refstore", kTstKeymgmt, "test keys"},
    {nullptr, nullptr, nullptr, nullptr},
};
// Same algorithm name as in kRefKeymgmt; the provider property is what lets a query prefer one
// over the other.
const VARL_ALGORITHM_ROW kShadowRows[] = {
    {"TSTKEY", "provider=shadow", kShadowKeymgmt, "test keys that import nothing"},
    {nullptr, nullptr, nullptr, nullptr},
};

// Null means that the provider offers nothing for the operation. The rows are static, so they stay
// valid after the call.
const VARL_ALGORITHM_ROW* ref_query(void*, int op, int* no_cache) {
    *no_cache = 0;
    return op == VARL_OP_STORE ? kRefLoaders : op == VARL_OP_KEYMGMT ? kRefKeymgmt : nullptr;
}
// Offers no loaders, so a store opened with a preference for "shadow" still gets its loader from
// refstore.
const VARL_ALGORITHM_ROW* shadow_query(void*, int op, int* no_cache) {
    *no_cache = 0;
    return op == VARL_OP_KEYMGMT ? kShadowRows : nullptr;
}
// No teardown entry is needed, as ref_init allocates nothing and leaves the provider context null.
const VARL_DISPATCH_ENTRY kRefProvider[] = {{VARL_FUNC_PROVIDER_QUERY_OPERATION, fn(&ref_query)}, {0, nullptr}};
const VARL_DISPATCH_ENTRY kShadowProvider[] = {{VARL_FUNC_PROVIDER_QUERY_OPERATION, fn(&shadow_query)},
                                               {0, nullptr}};

int ref_init(const VARL_CORE_HANDLE*, const VARL_DISPATCH_ENTRY*, const VARL_DISPATCH_ENTRY** out, void** provctx) {
    *out = kRefProvider;
    *provctx = nullptr;
    return 1;
}
int shadow_init(const VARL_CORE_HANDLE*, const VARL_DISPATCH_ENTRY*, const VARL_DISPATCH_ENTRY** out,
                void** provctx) {
    *out = kShadowProvider;
    *provctx = nullptr;
    return 1;
}

// Takes every error off the queue, even after a match, so the queue is empty afterwards. Look at
// the newest code before calling this, not after.
bool queue_holds(int lib, int reason) {
    bool seen = false;
    for (uint32_t e; (e = ERR_take_oldest_code()) != 0;)
        seen = seen || (ERR_LIBRARY_ID(e) == lib && ERR_REASON_ID(e) == reason);
    return seen;
}

class ProviderLoaders : public testing::Test {
protected:
    // A failed assertion here skips the test body but not TearDown, which is why the handles start
    // as null and are checked there.
    void SetUp() override {
        ERR_empty_queue();
        g_counts = {};
        key_ = periph_test::x25519_key(true);
        ASSERT_NE(g_x25519 = key_.get(), nullptr);
        // A new context for each test keeps loaders fetched in one test out of the cache of the
        // next.
        ASSERT_NE(lib_ = VARL_LIBRARY_CONTEXT_create(), nullptr);
        ASSERT_EQ(VARL_PROVIDER_add_builtin(lib_, "refstore", &ref_init), 1);
        // Only registers "shadow". The one test that wants it opens it, so elsewhere its TSTKEY
        // key manager does not compete.
        ASSERT_EQ(VARL_PROVIDER_add_builtin(lib_, "shadow", &shadow_init), 1);
        // Supplies the X25519 key manager and the "file" loader that the tests expect to find.
        ASSERT_NE(deflt_ = VARL_PROVIDER_open(lib_, "default"), nullptr);
        ASSERT_NE(ref_ = VARL_PROVIDER_open(lib_, "refstore"), nullptr);
    }
    // Providers are closed before the context they were opened in is destroyed.
    void TearDown() override {
        if (shadow_ != nullptr) VARL_PROVIDER_close(shadow_);
        if (ref_ != nullptr) VARL_PROVIDER_close(ref_);
        if (deflt_ != nullptr) VARL_PROVIDER_close(deflt_);
        VARL_LIBRARY_CONTEXT_destroy(lib_);
        g_x25519 = nullptr;
        ERR_empty_queue();
    }
    // Opens in the test's own context, where the test providers are registered. The caller must
    // dispose of the handle before TearDown destroys that context.
    VARL_STORE_HANDLE* open(const char* uri, const char* propq = nullptr) {
        return VARL_STORE_open_ex(uri, lib_, propq, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    periph_test::Pkey key_;
    VARL_LIBRARY_CONTEXT* lib_ = nullptr;
    VARL_PROVIDER* deflt_ = nullptr;
    VARL_PROVIDER* ref_ = nullptr;
    VARL_PROVIDER* shadow_ = nullptr;
};

TEST_F(ProviderLoaders, FetchedByNameAndByNumber) {
    // The provider's rows are all built at the first fetch: the one without
    // close builds no loader.
    EXPECT_EQ(VARL_STORE_LOADER_obtain(lib_, "part", nullptr), nullptr);
    // Having met a row it could not build, the fetch reports "fetch failed".
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), ERR_REASON_ID(ERR_R_FETCH_FAILED));
    // Also drains the queue, which the check for no errors further down relies on.
    EXPECT_TRUE(queue_holds(ERR_LIB_STORE, STORE_R_LOADER_INCOMPLETE));

    VARL_STORE_LOADER* l = VARL_STORE_LOADER_obtain(lib_, "ref", nullptr);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(VARL_STORE_LOADER_get0_provider(l), ref_);
    EXPECT_STREQ(VARL_STORE_LOADER_get0_properties(l), "provider=refstore");
    EXPECT_STREQ(VARL_STORE_LOADER_view_description(l), "keys by reference");
    EXPECT_EQ(VARL_STORE_LOADER_has_scheme(l, "ref"), 1);
    EXPECT_EQ(VARL_STORE_LOADER_has_scheme(l, "file"), 0);
    const int id = varl_store_loader_get_number(l);
    ASSERT_GT(id, 0);
    // The same pointer comes back, but it counts as a reference of its own and is released
    // separately from l.
    VARL_STORE_LOADER* again = varl_store_loader_obtain_by_number(lib_, id, nullptr);
    EXPECT_EQ(again, l);
    VARL_STORE_LOADER_release(again);
    VARL_STORE_LOADER* file = VARL_STORE_LOADER_obtain(lib_, "file", nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_NE(varl_store_loader_get_number(file), id);
    EXPECT_EQ(VARL_STORE_LOADER_get0_provider(file), deflt_);
    VARL_STORE_LOADER_release(file);
    VARL_STORE_LOADER_release(l);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);

    // A number the name map never gave, and no loader at all.
    EXPECT_EQ(varl_store_loader_obtain_by_number(lib_, 0x7ffff0, nullptr), nullptr);
    EXPECT_NE(ERR_peek_newest_code(), 0u);
    ERR_empty_queue();
    EXPECT_EQ(varl_store_loader_get_number(nullptr), 0);
    // The constant is cut to its low 23 bits to compare with what ERR_REASON_ID returns.
    EXPECT_TRUE(queue_holds(ERR_LIB_STORE, ERR_R_PASSED_NULL_PARAMETER & 0x7fffff));
}

TEST_F(ProviderLoaders, EachProvidedSeesEveryCompleteLoaderOnce) {
    using Seen = std::map<std::string, int>;
    // Counts how often each name is seen. The lambdas capture nothing so that they can serve as C
    // callbacks; the map travels through the void pointer instead.
    auto walk = [this]() {
        Seen seen;
        VARL_STORE_LOADER_each_provided(
            lib_,
            [](VARL_STORE_LOADER* l, void* arg) {
                VARL_STORE_LOADER_each_name(
                    l, [](const char* name, void* a) { (*static_cast<Seen*>(a))[name]++; }, arg);
            },
            &seen);
        return seen;
    };
    // The whole map is compared, so a second visit, an extra name or the incomplete "part" would
    // each fail the test.
    const Seen want = {{"file", 1}, {"ref", 1}};
    EXPECT_EQ(walk(), want);
    ERR_empty_queue();  // the refused row's report
    // Once a loader sits in the context's cache it is still seen once.
    VARL_STORE_LOADER* l = VARL_STORE_LOADER_obtain(lib_, "ref", nullptr);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(walk(), want);
    VARL_STORE_LOADER_release(l);
    ERR_empty_queue();
}

TEST_F(ProviderLoaders, KeysComeThroughTheirReferences) {
    VARL_STORE_HANDLE* s = open("ref://keys");
    ASSERT_NE(s, nullptr);
    std::vector<VARL_STORE_INFO*> got;
    while (VARL_STORE_INFO* info = VARL_STORE_load_next(s)) got.push_back(info);
    EXPECT_EQ(VARL_STORE_at_end(s), 1);
    EXPECT_EQ(VARL_STORE_failed(s), 0);
    // The store is closed before the objects are looked at, so they must not depend on the open
    // handle.
    EXPECT_EQ(VARL_STORE_dispose(s), 1);
    ASSERT_EQ(got.size(), 5u);
    EXPECT_STREQ(VARL_STORE_INFO_view_NAME(got[0]), "ref://keys/more");
    EXPECT_STREQ(VARL_STORE_INFO_view_NAME(got[1]), "ref://cut");
    VARL_STORE_INFO_release(got[1]);
    // The later objects move down by one: "one" is now at 1, "two" at 2 and the X25519 key at 3.
    got.erase(got.begin() + 1);
    // The loader's own key manager loads its references.
    ASSERT_EQ(VARL_STORE_INFO_get_kind(got[1]), VARL_STORE_INFO_PKEY);
    EVP_PKEY* one = VARL_STORE_INFO_view_PKEY(got[1]);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(EVP_KEYMGMT_provider_of(one->keymgmt), ref_);
    // The cast holds only because the key manager was just seen to belong to refstore, whose key
    // data is a TstKey.
    EXPECT_EQ(static_cast<TstKey*>(one->keydata)->secret, "one");
    ASSERT_EQ(VARL_STORE_INFO_get_kind(got[2]), VARL_STORE_INFO_PUBKEY);
    EXPECT_EQ(static_cast<TstKey*>(VARL_STORE_INFO_view_PUBKEY(got[2])->keydata)->secret, "two");
    // One load each for "one" and "two"; the X25519 key never passes through km_load.
    EXPECT_EQ(g_counts.loads, 2);
    // Another provider's key manager takes the key in as the loader sends it.
    ASSERT_EQ(VARL_STORE_INFO_get_kind(got[3]), VARL_STORE_INFO_PKEY);
    EVP_PKEY* x = VARL_STORE_INFO_view_PKEY(got[3]);
    EXPECT_EQ(EVP_KEYMGMT_provider_of(x->keymgmt), deflt_);
    EXPECT_EQ(EVP_PKEY_compare_keys(x, g_x25519), 1);
    // Only the X25519 key was exported, so the TSTKEY keys were loaded straight from their
    // references.
    EXPECT_EQ(g_counts.exports, 1);
    for (VARL_STORE_INFO* info : got) VARL_STORE_INFO_release(info);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);

    // Expecting private keys passes the public one over; names still come.
    s = open("ref://keys");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(VARL_STORE_expect(s, VARL_STORE_INFO_PKEY), 1);
    std::vector<int> kinds;
    while (VARL_STORE_INFO* info = VARL_STORE_load_next(s)) {
        kinds.push_back(VARL_STORE_INFO_get_kind(info));
        VARL_STORE_INFO_release(info);
    }
    // Four of the five objects remain: both names, "one" and the X25519 key. Passing over "two"
    // does not count as a failure.
    EXPECT_EQ(kinds, (std::vector<int>{VARL_STORE_INFO_NAME, VARL_STORE_INFO_NAME, VARL_STORE_INFO_PKEY,
                                       VARL_STORE_INFO_PKEY}));
    EXPECT_EQ(VARL_STORE_failed(s), 0);
    VARL_STORE_dispose(s);
}

TEST_F(ProviderLoaders, CertificatesAndCrlsWorkInTheStoresContext) {
    // The leading "?" makes the property a preference, so the "ref" loader is still found although
    // it belongs to refstore.
    VARL_STORE_HANDLE* s = open("ref://x509", "?provider=default");
    ASSERT_NE(s, nullptr);
    std::vector<int> kinds;
    while (VARL_STORE_INFO* info = VARL_STORE_load_next(s)) {
        const int kind = VARL_STORE_INFO_get_kind(info);
        kinds.push_back(kind);
        if (kind == VARL_STORE_INFO_CERT) {
            const X509* x = VARL_STORE_INFO_view_CERT(info);
            EXPECT_EQ(x->libctx, lib_);
            EXPECT_STREQ(x->propq, "?provider=default");
        } else if (kind == VARL_STORE_INFO_CRL) {
            const X509_CRL* c = VARL_STORE_INFO_view_CRL(info);
            EXPECT_EQ(c->libctx, lib_);
            EXPECT_STREQ(c->propq, "?provider=default");
        }
        VARL_STORE_INFO_release(info);
    }
    // The third object has the same bytes as the first but is sent as unknown, so its kind has to
    // be found from the content.
    EXPECT_EQ(kinds, (std::vector<int>{VARL_STORE_INFO_CERT, VARL_STORE_INFO_CRL, VARL_STORE_INFO_CERT}));
    EXPECT_EQ(VARL_STORE_failed(s), 0);
    VARL_STORE_dispose(s);
}

TEST_F(ProviderLoaders, TextDataIsDecodedAsAKey) {
    VARL_STORE_HANDLE* s = open("ref://pem-text");
    ASSERT_NE(s, nullptr);
    VARL_STORE_INFO* info = VARL_STORE_load_next(s);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(VARL_STORE_INFO_get_kind(info), VARL_STORE_INFO_PKEY);
    EXPECT_EQ(EVP_PKEY_compare_keys(VARL_STORE_INFO_view_PKEY(info), g_x25519), 1);
    VARL_STORE_INFO_release(info);
    EXPECT_EQ(VARL_STORE_at_end(s), 1);
    VARL_STORE_dispose(s);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
}

TEST_F(ProviderLoaders, AReferenceThatGivesNoKeyFailsTheLoad) {
    // No key type (refused before anything is asked); a reference the
    // loader cannot send and no key manager of its own for the type; a type
    // no provider manages (the fetches say why).
    const struct {
        const char* uri;
        bool reported;
    } cases[] = {{"ref://no-type", false}, {"ref://no-export", true}, {"ref://no-key-manager", true}};
    for (const auto& c : cases) {
        const char* uri = c.uri;
        SCOPED_TRACE(uri);
        VARL_STORE_HANDLE* s = open(uri);
        ASSERT_NE(s, nullptr);
        // Null means either a failure or the end of the store, so the failed and at-end checks are
        // needed to tell which.
        EXPECT_EQ(VARL_STORE_load_next(s), nullptr);
        EXPECT_NE(VARL_STORE_failed(s), 0);
        EXPECT_EQ(ERR_peek_newest_code() != 0, c.reported);
        // Clears this case's errors so that the next case can be checked for reporting nothing.
        ERR_empty_queue();
        // The failed object does not end the store.
        EXPECT_EQ(VARL_STORE_at_end(s), 0);
        VARL_STORE_INFO* next = VARL_STORE_load_next(s);
        EXPECT_STREQ(VARL_STORE_INFO_view_NAME(next), "ref://after");
        VARL_STORE_INFO_release(next);
        EXPECT_EQ(VARL_STORE_at_end(s), 1);
        VARL_STORE_dispose(s);
    }
    // Two of the cases carry "priv:one", which km_load would accept, so a count of 0 shows that it
    // was not asked.
    EXPECT_EQ(g_counts.loads, 0);
}

TEST_F(ProviderLoaders, TheLoadersOwnKeyManagerIsTheSecondChoice) {
    ASSERT_NE(shadow_ = VARL_PROVIDER_open(lib_, "shadow"), nullptr);
    // The query prefers the shadow key manager, which takes nothing in.
    VARL_STORE_HANDLE* s = open("ref://shadowed", "?provider=shadow");
    ASSERT_NE(s, nullptr);
    VARL_STORE_INFO* info = VARL_STORE_load_next(s);
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(VARL_STORE_INFO_get_kind(info), VARL_STORE_INFO_PKEY);
    EVP_PKEY* k = VARL_STORE_INFO_view_PKEY(info);
    EXPECT_EQ(EVP_KEYMGMT_provider_of(k->keymgmt), ref_);
    EXPECT_EQ(static_cast<TstKey*>(k->keydata)->secret, "three");
    // One of each traces the route: the export sends "three", the shadow key manager refuses it,
    // and refstore's own then loads "priv:three" directly.
    EXPECT_EQ(g_counts.shadow_imports, 1);
    EXPECT_EQ(g_counts.exports, 1);
    EXPECT_EQ(g_counts.loads, 1);
    VARL_STORE_INFO_release(info);
    EXPECT_EQ(VARL_STORE_failed(s), 0);
    VARL_STORE_dispose(s);
    // The refused import must leave no error behind once the second choice has worked.
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
}

}  // namespace
