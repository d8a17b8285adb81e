// The signature front end: which provider tables make a signature method,
// the method's accessors, the routing of a context with only one-shot
// digest signing, and the legacy path through an application-made method.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "internal/err.h"
#include "tests/signature/sig_support.h"
#include "varnel/core_dispatch.h"
#include "varnel/provider.h"

// Defined in the library; its length is not known here, so keymgmt_table walks it up to the entry
// with id 0.
extern "C" const VARL_DISPATCH_ENTRY varl_rsa_keymgmt_functions[];

using namespace sig_test;

namespace {

// Peeks without removing, so the record stays queued until something empties the queue.
unsigned long newest_reason() { return ERR_REASON_ID(ERR_peek_newest_code()); }

// Whether the queue holds an EVP record of `reason`; empties it.
bool queued_evp_reason(unsigned long reason) {
    // The loop runs on after a match because it must drain the queue. A second call for the same
    // failure would therefore return false.
    bool found = false;
    for (uint32_t c; (c = ERR_take_oldest_code()) != 0;)
        found = found || ((c >> ERR_LIB_OFFSET) == ERR_LIB_EVP && static_cast<unsigned long>(ERR_REASON_ID(c)) == reason);
    return found;
}

// A signature implementation that signs by copying the data: just enough
// to tell which functions the front end calls.
int g_calls[26];
struct Fake {
    int op;
};
void* fake_new(void*, const char*) {
    g_calls[1]++;
    return new Fake{0};
}
void fake_free(void* c) {
    g_calls[16]++;
    delete static_cast<Fake*>(c);
}
// Keeps no count, because it appears only in a table that the front end refuses.
int fake_init(void* c, void*, const VARL_PARAM*) {
    static_cast<Fake*>(c)->op = 1;
    return 1;
}
// With a null sig this is a size query and only the length is set. The capacity argument is
// ignored, so callers must offer at least tbslen bytes.
int fake_sign(void*, unsigned char* sig, size_t* siglen, size_t, const unsigned char* tbs, size_t tbslen) {
    g_calls[3]++;
    if (sig != nullptr) std::memcpy(sig, tbs, tbslen);
    *siglen = tbslen;
    return 1;
}
bool g_null_digest_name = false;
// Records whether the latest start came with a digest name, which is how the test sees what an
// "UNDEF" digest turns into.
int fake_dsinit(void*, const char* mdname, void*, const VARL_PARAM*) {
    g_calls[8]++;
    g_null_digest_name = mdname == nullptr;
    return 1;
}
// Does the same copy as fake_sign but counts under its own id, so the counters show which of the
// two was called.
int fake_digest_sign(void*, unsigned char* sig, size_t* siglen, size_t, const unsigned char* tbs, size_t tbslen) {
    g_calls[11]++;
    if (sig != nullptr) std::memcpy(sig, tbs, tbslen);
    *siglen = tbslen;
    return 1;
}

// Dispatch tables hold generic function pointers. The cast hides the real type, so each function's
// parameters must match what its id calls for.
#define FN(f) reinterpret_cast<void (*)(void)>(&f)
// Has a sign function but nothing to start signing with.
const VARL_DISPATCH_ENTRY kSignOnly[] = {{1, FN(fake_new)}, {16, FN(fake_free)}, {3, FN(fake_sign)}, {0, nullptr}};
// Has a complete start and sign pair, but no way to free the state that id 1 creates.
const VARL_DISPATCH_ENTRY kNoFree[] = {{1, FN(fake_new)}, {2, FN(fake_init)}, {3, FN(fake_sign)}, {0, nullptr}};
// Can create and free a state but offers no operation.
const VARL_DISPATCH_ENTRY kNothing[] = {{1, FN(fake_new)}, {16, FN(fake_free)}, {0, nullptr}};
// Has one-shot digest signing without the start function, id 8, that must come before it.
const VARL_DISPATCH_ENTRY kOneShotNoInit[] = {
    {1, FN(fake_new)}, {16, FN(fake_free)}, {11, FN(fake_digest_sign)}, {0, nullptr}};
// Only one-shot digest signing; the first entry of a repeated id wins.
const VARL_DISPATCH_ENTRY kOneShot[] = {{1, FN(fake_new)},         {16, FN(fake_free)},
                                        {8, FN(fake_dsinit)},      {11, FN(fake_digest_sign)},
                                        {11, FN(fake_sign)},       {0, nullptr}};
#undef FN

// The RSA key manager, but reporting an empty mandatory digest (which
// reads "UNDEF": the key takes no digest).
int (*g_rsa_get_params)(void*, VARL_PARAM*) = nullptr;
// Lets the real function fill in what was asked for, then overwrites the digest. If the caller did
// not ask for the digest, there is nothing to change and the call succeeds.
int no_digest_get_params(void* keydata, VARL_PARAM* params) {
    if (!g_rsa_get_params(keydata, params)) return 0;
    VARL_PARAM* p = VARL_PARAM_find(params, "mandatory-digest");
    return p == nullptr || VARL_PARAM_write_utf8_string(p, "");
}
const VARL_DISPATCH_ENTRY* keymgmt_table() {
    // Built once, on the first call, which happens while kKeymgmt is initialised before main.
    // g_rsa_get_params has a constant initialiser, so it is already set to null by then and the
    // pointer stored below is not overwritten later.
    static std::vector<VARL_DISPATCH_ENTRY> table = [] {
        // The replacement goes in first because the first entry of a repeated id wins; the
        // original with id 11 is still copied but is passed over.
        std::vector<VARL_DISPATCH_ENTRY> t{{11, reinterpret_cast<void (*)(void)>(&no_digest_get_params)}};
        for (const VARL_DISPATCH_ENTRY* d = varl_rsa_keymgmt_functions; d->function_id != 0; ++d) {
            if (d->function_id == 11) g_rsa_get_params = reinterpret_cast<int (*)(void*, VARL_PARAM*)>(d->function);
            t.push_back(*d);
        }
        // The loop stops before the terminator, so it has to be added again.
        t.push_back({0, nullptr});
        return t;
    }();
    return table.data();
}
// Names separated by colons are aliases of one algorithm, so each of them finds the same row.
const VARL_ALGORITHM_ROW kKeymgmt[] = {
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", "provider=sigtest", keymgmt_table(), nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
// Only the first row has a usable table; the BAD rows are there to be refused.
const VARL_ALGORITHM_ROW kSignature[] = {
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", "provider=sigtest", kOneShot, "one-shot only"},
    {"BAD-SIGN-ONLY", "provider=sigtest", kSignOnly, nullptr},
    {"BAD-NO-FREE", "provider=sigtest", kNoFree, nullptr},
    {"BAD-NOTHING", "provider=sigtest", kNothing, nullptr},
    {"BAD-ONESHOT-NO-INIT", "provider=sigtest", kOneShotNoInit, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
// Returns null for other operations, so this provider offers nothing but key management and
// signatures.
const VARL_ALGORITHM_ROW* query(void*, int op, int* no_cache) {
    *no_cache = 0;
    return op == VARL_OP_KEYMGMT ? kKeymgmt : op == VARL_OP_SIGNATURE ? kSignature : nullptr;
}
const VARL_DISPATCH_ENTRY kProvider[] = {
    {VARL_FUNC_PROVIDER_QUERY_OPERATION, reinterpret_cast<void (*)(void)>(&query)},
    {0, nullptr},
};
int provider_init(const VARL_CORE_HANDLE*, const VARL_DISPATCH_ENTRY*, const VARL_DISPATCH_ENTRY** out,
                  void** provctx) {
    *out = kProvider;
    *provctx = nullptr;
    return 1;
}

// Each test gets its own library context, which keeps the "sigtest" provider and its odd tables
// out of the default context.
class SignatureMethods : public testing::Test {
protected:
    void SetUp() override {
        ERR_empty_queue();
        std::memset(g_calls, 0, sizeof g_calls);
        lib_ = VARL_LIBRARY_CONTEXT_create();
        ASSERT_EQ(VARL_PROVIDER_add_builtin(lib_, "sigtest", provider_init), 1);
        ASSERT_NE(prov_ = VARL_PROVIDER_open(lib_, "sigtest"), nullptr);
    }
    void TearDown() override {
        // The provider is closed before the context it was opened in is destroyed.
        VARL_PROVIDER_close(prov_);
        VARL_LIBRARY_CONTEXT_destroy(lib_);
        ERR_empty_queue();
    }
    VARL_LIBRARY_CONTEXT* lib_ = nullptr;
    VARL_PROVIDER* prov_ = nullptr;
};

TEST_F(SignatureMethods, IncompleteTablesAreRefused) {
    // A fresh library context each: the store builds every row once.
    for (const char* name : {"BAD-SIGN-ONLY", "BAD-NO-FREE", "BAD-NOTHING", "BAD-ONESHOT-NO-INIT"}) {
        ERR_empty_queue();
        VARL_LIBRARY_CONTEXT* lib = VARL_LIBRARY_CONTEXT_create();
        ASSERT_EQ(VARL_PROVIDER_add_builtin(lib, "sigtest", provider_init), 1);
        VARL_PROVIDER* prov = VARL_PROVIDER_open(lib, "sigtest");
        // The table is rejected when the method is built, so the caller sees a null method and not
        // a failure at signing time.
        EXPECT_EQ(EVP_SIGN_METHOD_obtain(lib, name, nullptr), nullptr) << name;
        EXPECT_TRUE(queued_evp_reason(193)) << name;  // invalid provider functions
        VARL_PROVIDER_close(prov);
        VARL_LIBRARY_CONTEXT_destroy(lib);
    }
}

TEST_F(SignatureMethods, Accessors) {
    // Looked up by an alias, yet the method reports the first name of its row.
    EVP_SIGN_METHOD* m = EVP_SIGN_METHOD_obtain(lib_, "rsaEncryption", nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(EVP_SIGN_METHOD_name_of(m), "RSA");
    EXPECT_STREQ(EVP_SIGN_METHOD_description_of(m), "one-shot only");
    EXPECT_EQ(EVP_SIGN_METHOD_provider_of(m), prov_);
    EXPECT_EQ(EVP_SIGN_METHOD_has_name(m, "1.2.840.113549.1.1.1"), 1);
    EXPECT_EQ(EVP_SIGN_METHOD_has_name(m, "DSA"), 0);
    EXPECT_EQ(EVP_SIGN_METHOD_has_name(nullptr, "RSA"), 0);
    // The table has no function that lists parameters, so the result is null.
    EXPECT_EQ(EVP_SIGN_METHOD_queryable_params(m), nullptr);
    int names = 0;
    EVP_SIGN_METHOD_each_name(m, [](const char*, void* n) { ++*static_cast<int*>(n); }, &names);
    EXPECT_GE(names, 3);  // "RSA", "rsaEncryption" and the OID at least
    // There are now two references, one from the lookup and one from here, hence two releases. The
    // third release passes null and must do nothing.
    EXPECT_EQ(EVP_SIGN_METHOD_add_ref(m), 1);
    EVP_SIGN_METHOD_release(m);
    EVP_SIGN_METHOD_release(m);
    EVP_SIGN_METHOD_release(nullptr);
    int count = 0;
    EVP_SIGN_METHOD_each_provided(lib_, [](EVP_SIGN_METHOD*, void* n) { ++*static_cast<int*>(n); }, &count);
    EXPECT_EQ(count, 1);  // the incomplete tables make no method
}

TEST_F(SignatureMethods, OneShotOnlyMethod) {
    const auto examples = rsa_test::load_pkcs1("pkcs1-v2.1/pss-vect.txt");
    // The public numbers of a published key are enough, since the fake functions never look at the
    // key.
    const auto& k = examples.at(0).key;
    EVP_KEY_MANAGER* km = EVP_KEYMGMT_lookup(lib_, "RSA", nullptr);
    ASSERT_NE(km, nullptr);
    Key key(EVP_PKEY_new());
    {
        VARL_PARAM_BLD* bld = VARL_PARAM_BLD_create();
        BIGNUM* n = rsa_test::bn(k.n);
        BIGNUM* e = rsa_test::bn(k.e);
        VARL_PARAM_BLD_push_bignum(bld, "n", n);
        VARL_PARAM_BLD_push_bignum(bld, "e", e);
        VARL_PARAM* p = VARL_PARAM_BLD_to_param(bld);
        // Importing through the manager from lib_ ties the key to "sigtest", whose replaced
        // function reports the empty mandatory digest used further down.
        ASSERT_NE(evp_keymgmt_util_import_into(key.get(), km, EVP_KEY_PARTS_PUBLIC, p), nullptr);
        VARL_PARAM_destroy(p);
        VARL_PARAM_BLD_destroy(bld);
        BN_destroy(n);
        BN_destroy(e);
    }
    EVP_KEYMGMT_release(km);
    // No plain signing: the prepared-digest start is not supported.
    PkeyCtx c(EVP_PKEY_CTX_create_for_key(lib_, key.get(), nullptr));
    ASSERT_TRUE(c);
    // -2 means not supported, as opposed to 0 for a failure. The context must also fall back to
    // having no operation, which the check below confirms.
    EXPECT_EQ(EVP_PKEY_sign_start(c.get()), -2);
    EXPECT_EQ(newest_reason(), 150u);
    EXPECT_EQ(EVP_PKEY_CTX_operation_of(c.get()), 0);
    EXPECT_EQ(g_calls[1], g_calls[16]);  // the state made for the start went again
    // Digest signing goes to the one-shot function and nowhere else.
    MdCtx ctx(EVP_MD_CTX_alloc());
    ASSERT_EQ(EVP_DigestSignStart_ex(ctx.get(), nullptr, "SHA256", lib_, nullptr, key.get(), nullptr), 1);
    EXPECT_EQ(g_calls[8], 1);
    const unsigned char msg[] = "one shot";
    unsigned char sig[16];
    size_t len = sizeof sig;
    // len goes in as the capacity, 16, and comes back as 8, the length of the copied message
    // without its terminating zero.
    ASSERT_EQ(EVP_DigestSignOneShot(ctx.get(), sig, &len, msg, 8), 1);
    EXPECT_EQ(len, 8u);
    EXPECT_EQ(std::memcmp(sig, msg, 8), 0);
    EXPECT_EQ(g_calls[11], 1);
    // Also shows that the second entry with id 11, which points to fake_sign, was ignored.
    EXPECT_EQ(g_calls[3], 0);
    EXPECT_FALSE(g_null_digest_name);
    // No digest given and the key's is "UNDEF": the method gets no digest name.
    MdCtx undef(EVP_MD_CTX_alloc());
    ASSERT_EQ(EVP_DigestSignStart_ex(undef.get(), nullptr, nullptr, lib_, nullptr, key.get(), nullptr), 1);
    EXPECT_TRUE(g_null_digest_name);
    EXPECT_EQ(EVP_MD_CTX_md_of(undef.get()), nullptr);
    undef.reset();
    // Streaming needs update and final, which the method lacks.
    EXPECT_EQ(EVP_DigestSignUpdate(ctx.get(), msg, 8), 0);
    EXPECT_EQ(newest_reason(), static_cast<unsigned long>(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED));
    EXPECT_EQ(EVP_DigestSignFinal(ctx.get(), sig, &len), 0);
    // The context frees its state when it goes, so it has to be dropped before the counts can
    // match.
    ctx.reset();
    EXPECT_EQ(g_calls[1], g_calls[16]);
}

// The legacy path: an application-made method for RSA keys that "signs" by
// copying the digest into a key-sized block.
int g_legacy_sign_calls = 0;
const EVP_MD* g_md = nullptr;
// Remembers the digest that the front end hands over; other commands get -2, not supported.
int legacy_ctrl(EVP_PKEY_CTX*, int cmd, int, void* p2) {
    if (cmd == EVP_PKEY_CTRL_MD) {
        g_md = static_cast<const EVP_MD*>(p2);
        return 1;
    }
    return -2;
}
// The method keeps nothing in the context, so there is nothing to copy and reporting success is
// enough.
int legacy_copy(EVP_PKEY_CTX*, const EVP_PKEY_CTX*) { return 1; }
// Fills the block with 0xEE and lays the input over its start: a 20-byte digest leaves 108 filler
// bytes. 128 is the size of the fixture's key, and tbslen must not exceed it.
int legacy_sign(EVP_PKEY_CTX*, unsigned char* sig, size_t* siglen, const unsigned char* tbs, size_t tbslen) {
    ++g_legacy_sign_calls;
    std::memset(sig, 0xEE, 128);
    std::memcpy(sig, tbs, tbslen);
    *siglen = 128;
    return 1;
}
// Compares just the first tbslen bytes, so a change in the filler goes unnoticed; a test that
// damages a signature has to hit the digest part.
int legacy_verify(EVP_PKEY_CTX*, const unsigned char* sig, size_t siglen, const unsigned char* tbs, size_t tbslen) {
    return siglen == 128 && std::memcmp(sig, tbs, tbslen) == 0 ? 1 : 0;
}

class LegacyPath : public testing::Test {
protected:
    void SetUp() override {
        ERR_empty_queue();
        g_legacy_sign_calls = 0;
        g_md = nullptr;
        meth_ = EVP_PKEY_meth_new(6, EVP_PKEY_FLAG_AUTOARGLEN);
        ASSERT_NE(meth_, nullptr);
        // The null is the start hook: this method needs no preparation before signing or
        // verifying.
        EVP_PKEY_meth_install_sign(meth_, nullptr, &legacy_sign);
        EVP_PKEY_meth_install_verify(meth_, nullptr, &legacy_verify);
        EVP_PKEY_meth_install_ctrl(meth_, &legacy_ctrl, nullptr);
        EVP_PKEY_meth_install_copy(meth_, &legacy_copy);
        // Registration is global to the process, so TearDown must withdraw the method or it would
        // serve later tests too.
        ASSERT_EQ(EVP_PKEY_meth_add0(meth_), 1);
        key_ = legacy_key(rsa_test::load_pkcs1("pkcs1-v2.1/pss-vect.txt").at(0).key);
    }
    void TearDown() override {
        // The key goes first, then the method is withdrawn and only after that released, so
        // nothing can still find it once it is freed.
        key_.reset();
        EVP_PKEY_meth_withdraw(meth_);
        EVP_PKEY_meth_release(meth_);
        ERR_empty_queue();
    }
    EVP_PKEY_METH_OPS* meth_ = nullptr;
    Key key_;
};

TEST_F(LegacyPath, SignSizesAndBuffers) {
    PkeyCtx c(EVP_PKEY_CTX_create_for_key(nullptr, key_.get(), nullptr));
    ASSERT_TRUE(c);
    ASSERT_EQ(EVP_PKEY_sign_start(c.get()), 1);
    const unsigned char h[20] = {1, 2, 3};
    size_t len = 0;
    ASSERT_EQ(EVP_PKEY_sign(c.get(), nullptr, &len, h, sizeof h), 1);
    EXPECT_EQ(len, 128u);
    EXPECT_EQ(g_legacy_sign_calls, 0);  // the key's size, without the method
    unsigned char sig[128];
    // One byte short of the key's size. The call is refused before the method runs, which is why
    // the counter reads just 1 after the successful call below.
    len = 127;
    EXPECT_EQ(EVP_PKEY_sign(c.get(), sig, &len, h, sizeof h), 0);
    EXPECT_EQ(newest_reason(), 155u);
    len = sizeof sig;
    ASSERT_EQ(EVP_PKEY_sign(c.get(), sig, &len, h, sizeof h), 1);
    EXPECT_EQ(g_legacy_sign_calls, 1);
    // Recovery is not in the method.
    EXPECT_EQ(EVP_PKEY_verify_recover_start(c.get()), -2);
    EXPECT_EQ(newest_reason(), 150u);
}

TEST_F(LegacyPath, DigestSignHashesInTheDigestContext) {
    const Bytes msg(77, 0x42);
    MdCtx ctx(EVP_MD_CTX_alloc());
    ASSERT_EQ(EVP_DigestSignStart(ctx.get(), nullptr, EVP_builtin_sha256(), nullptr, key_.get()), 1);
    // The digest reached the method through legacy_ctrl when the operation started.
    EXPECT_EQ(g_md, EVP_builtin_sha256());
    ASSERT_EQ(EVP_DigestSignUpdate(ctx.get(), msg.data(), 30), 1);
    // The 77 bytes go in as 30 and 47, so the result depends on the hash being carried from one
    // update to the next.
    ASSERT_EQ(EVP_DigestSignUpdate(ctx.get(), msg.data() + 30, msg.size() - 30), 1);
    size_t len = 0;
    // Asking for the size must not finish the hash, because the next call still has to produce the
    // real signature.
    ASSERT_EQ(EVP_DigestSignFinal(ctx.get(), nullptr, &len), 1);
    EXPECT_EQ(len, 128u);
    Bytes sig(len);
    ASSERT_EQ(EVP_DigestSignFinal(ctx.get(), sig.data(), &len), 1);
    Bytes digest(32);
    ASSERT_EQ(EVP_DigestOneShot(msg.data(), msg.size(), digest.data(), nullptr, EVP_builtin_sha256(), nullptr), 1);
    // The block starts with the SHA-256 of the whole message, so the method was given the digest
    // and not the message.
    EXPECT_EQ(tamzel_test::to_hex(Bytes(sig.begin(), sig.begin() + 32)), tamzel_test::to_hex(digest));
    MdCtx v(EVP_MD_CTX_alloc());
    ASSERT_EQ(EVP_DigestVerifyStart(v.get(), nullptr, EVP_builtin_sha256(), nullptr, key_.get()), 1);
    EXPECT_EQ(EVP_DigestVerifyOneShot(v.get(), sig.data(), sig.size(), msg.data(), msg.size()), 1);
    // Byte 3 lies within the 32 digest bytes that legacy_verify compares; a flip at byte 32 or
    // later would still verify.
    sig[3] ^= 1;
    MdCtx v2(EVP_MD_CTX_alloc());
    ASSERT_EQ(EVP_DigestVerifyStart(v2.get(), nullptr, EVP_builtin_sha256(), nullptr, key_.get()), 1);
    EXPECT_EQ(EVP_DigestVerifyOneShot(v2.get(), sig.data(), sig.size(), msg.data(), msg.size()), 0);
}

// A method that signs only in one shot and has no final of its own.
int oneshot_sign(EVP_MD_CTX*, unsigned char* sig, size_t* siglen, const unsigned char*, size_t) {
    if (sig != nullptr) std::memset(sig, 0x11, 4);
    *siglen = 4;
    return 1;
}

TEST_F(LegacyPath, OneShotOnlyMethod) {
    // Both methods are for the same key type, so the fixture's one is withdrawn to let the lookup
    // find the new one.
    EVP_PKEY_meth_withdraw(meth_);
    EVP_PKEY_METH_OPS* m = EVP_PKEY_meth_new(6, EVP_PKEY_FLAG_SIGCTX_CUSTOM);
    ASSERT_NE(m, nullptr);
    EVP_PKEY_meth_install_ctrl(m, &legacy_ctrl, nullptr);
    EVP_PKEY_meth_install_oneshot_sign(m, &oneshot_sign);
    ASSERT_EQ(EVP_PKEY_meth_add0(m), 1);
    MdCtx ctx(EVP_MD_CTX_alloc());
    ASSERT_EQ(EVP_DigestSignStart(ctx.get(), nullptr, nullptr, nullptr, key_.get()), 1);
    const unsigned char data[3] = {1, 2, 3};
    EXPECT_EQ(EVP_DigestSignUpdate(ctx.get(), data, 3), 0);
    EXPECT_EQ(newest_reason(), 177u);  // only oneshot supported
    unsigned char sig[4];
    size_t len = sizeof sig;
    // Without a final hook this fails too, yet the context must remain usable for the one-shot
    // call that follows.
    EXPECT_EQ(EVP_DigestSignFinal(ctx.get(), sig, &len), 0);
    EXPECT_EQ(EVP_DigestSignOneShot(ctx.get(), sig, &len, data, 3), 1);
    EXPECT_EQ(len, 4u);
    // The context uses m, so it has to go before m is withdrawn and released.
    ctx.reset();
    EVP_PKEY_meth_withdraw(m);
    EVP_PKEY_meth_release(m);
    // Puts the fixture's method back, because TearDown withdraws it once more.
    ASSERT_EQ(EVP_PKEY_meth_add0(meth_), 1);
}

}  // namespace
