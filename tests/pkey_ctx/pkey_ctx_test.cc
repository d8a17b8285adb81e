// Key contexts: creation, duplication and release; control routing and the
// identifier cache; the legacy method registry; generation through the RSA
// key manager; keys from parameter arrays; key checks.
#include <cstring>
#include <string>

#include "internal/evp_pkey_ctx.h"
#include "tests/pkey/pkey_support.h"
#include "varnel/engine.h"
#include "varnel/objects.h"

using namespace pkey_test;

namespace {

// Releases the context at the end of the test scope, including the early return that a failed
// ASSERT makes.
struct CtxFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_release(c); }
};
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;
// Locals are destroyed in reverse order, so tests declare a Meth before the contexts that use it.
// The record then outlives them, and their cleanup function can still be reached.
struct MethFree {
    void operator()(EVP_PKEY_METH_OPS* m) const { EVP_PKEY_meth_release(m); }
};
using Meth = std::unique_ptr<EVP_PKEY_METH_OPS, MethFree>;

// Packs a reason together with library number 6, so a comparison covers the library as well as the
// reason.
uint32_t evp(int reason) { return ERR_PACK_CODE(6, reason); }

// Fails the test unless p*q = n and e*d = 1 mod lcm(p-1, q-1).
void expect_consistent_rsa(const EVP_PKEY* k) {
    const RSA* rsa = EVP_PKEY_borrow_RSA(k);
    // An ASSERT in a void helper returns from the helper alone. The calling test records the
    // failure but carries on after the call.
    ASSERT_NE(rsa, nullptr);
    const BIGNUM *n, *e, *d, *p, *q;
    // The five numbers still belong to the key. Nothing here destroys them, and they may only be
    // read.
    RSA_peek_key_triple(rsa, &n, &e, &d);
    RSA_peek_factors(rsa, &p, &q);
    ASSERT_TRUE(n && e && d && p && q);
    BN_CTX* bc = BN_CTX_create();
    BIGNUM* t = BN_new();
    // The decrements below work in place, so p and q are copied first. Changing the originals
    // would damage the key under test.
    BIGNUM* p1 = BN_duplicate(p);
    BIGNUM* q1 = BN_duplicate(q);
    BIGNUM* g = BN_new();
    BIGNUM* l = BN_new();
    ASSERT_TRUE(BN_multiply(t, p, q, bc));
    EXPECT_EQ(BN_compare(t, n), 0);
    BN_decrement_by_word(p1, 1);
    BN_decrement_by_word(q1, 1);
    ASSERT_TRUE(BN_greatest_common_divisor(g, p1, q1, bc));
    ASSERT_TRUE(BN_multiply(t, p1, q1, bc));
    // The lcm is (p-1)(q-1) divided by the gcd. With p = 11 and q = 7 that is 60 / 2 = 30, and e =
    // 7, d = 13 passes since 91 mod 30 = 1. Testing against the lcm accepts a d derived from the
    // lcm or from (p-1)(q-1), because the lcm divides the product.
    ASSERT_TRUE(BN_div(l, nullptr, t, g, bc));
    ASSERT_TRUE(BN_mod_product(t, e, d, l, bc));
    EXPECT_TRUE(BN_equals_one(t));
    for (BIGNUM* b : {t, p1, q1, g, l}) BN_destroy(b);
    BN_CTX_destroy(bc);
}

// An application method whose control keeps the last value in method data.
struct Data {
    // Running sum: command 1000 adds to it and command 1001 reads it back.
    int value;
    // How many duplications lie between this block and the context that was first initialised.
    int copies;
};
// Gives the context a zeroed block, so the sum and the copy count start at 0. A failed allocation
// attaches null and returns 0, which reports the init as failed.
int m_init(EVP_PKEY_CTX* c) {
    auto* d = static_cast<Data*>(VARL_zalloc(sizeof(Data)));
    EVP_PKEY_CTX_attach_method_data(c, d);
    return d != nullptr;
}
// Gives the duplicate its own block and copies the contents. Sharing the source's block would mix
// the two sums and make m_cleanup free it twice.
int m_copy(EVP_PKEY_CTX* dst, const EVP_PKEY_CTX* src) {
    if (!m_init(dst)) return 0;
    auto* d = static_cast<Data*>(EVP_PKEY_CTX_method_data_of(dst));
    *d = *static_cast<const Data*>(EVP_PKEY_CTX_method_data_of(src));
    // Counted after the struct copy, which would otherwise overwrite it. The duplicate ends up
    // with the source's count plus one.
    d->copies++;
    return 1;
}
// Counterpart of the allocation in m_init. m_copy allocates through m_init too, so originals and
// duplicates are released the same way.
void m_cleanup(EVP_PKEY_CTX* c) { VARL_free(EVP_PKEY_CTX_method_data_of(c)); }
std::string g_last_bytes;
uint64_t g_u64 = 0;
// Commands are 1000 add p1, 1001 return the sum, 1002 store p1 bytes from p2, and 1003 store a
// 64-bit value from p2. Other commands give -2, which the control call reports as not supported.
int m_ctrl(EVP_PKEY_CTX* c, int cmd, int p1, void* p2) {
    // Handled before the method data is fetched, as the value goes to a global and not into the
    // context.
    if (cmd == 1003) return (g_u64 = *static_cast<uint64_t*>(p2)), 1;
    auto* d = static_cast<Data*>(EVP_PKEY_CTX_method_data_of(c));
    if (cmd == 1000) return (d->value += p1), 1;
    // The sum doubles as the return code, so tests keep it positive; a sum of 0 or -2 could not be
    // told from a failure.
    if (cmd == 1001) return d->value;
    // The explicit length keeps zero bytes inside the value and leaves out any terminator the
    // caller did not count.
    if (cmd == 1002) return (g_last_bytes.assign(static_cast<const char*>(p2), static_cast<size_t>(p1))), 1;
    return -2;
}
// Turns "add" with "4" into m_ctrl(c, 1000, 4, nullptr). It calls m_ctrl directly, so the
// operation and mask checks of EVP_PKEY_CTX_ctrl do not apply to this inner step.
int m_ctrl_str(EVP_PKEY_CTX* c, const char* name, const char* value) {
    return std::strcmp(name, "add") == 0 ? m_ctrl(c, 1000, std::atoi(value), nullptr) : -2;
}
// Reports success without writing a signature or a length, so its outputs must not be read.
int m_sign(EVP_PKEY_CTX*, unsigned char*, size_t*, const unsigned char*, size_t) { return 1; }
// Reports success and leaves the key as it was handed in. Tests can check the return code but not
// the key's contents.
int m_keygen(EVP_PKEY_CTX*, EVP_PKEY*) { return 1; }
// Counts m_check calls. It is global and keeps its value between tests, so a test that reads it
// sets it to 0 first.
int g_checked = 0;
int m_check(EVP_PKEY* k) {
    ++g_checked;
    // Any result other than 1, an error included, becomes 0, so callers see plain pass or fail.
    return RSA_validate_key(EVP_PKEY_borrow_RSA(k)) == 1;
}

// Builds a record with the hooks the tests rely on. Parameter generation and the private check are
// left out on purpose of two tests, which expect -2 for them; adding either hook here would break
// those tests.
Meth app_method(int id) {
    Meth m(EVP_PKEY_meth_new(id, 0));
    EVP_PKEY_meth_install_init(m.get(), &m_init);
    EVP_PKEY_meth_install_copy(m.get(), &m_copy);
    EVP_PKEY_meth_install_cleanup(m.get(), &m_cleanup);
    EVP_PKEY_meth_install_ctrl(m.get(), &m_ctrl, &m_ctrl_str);
    // The null is the start hook: signing, like key generation below, has no setup step of its
    // own.
    EVP_PKEY_meth_install_sign(m.get(), nullptr, &m_sign);
    EVP_PKEY_meth_install_keygen(m.get(), nullptr, &m_keygen);
    // One function serves the pairwise, public and parameter checks, so g_checked adds up calls
    // from all three.
    EVP_PKEY_meth_install_pairwise_check(m.get(), &m_check);
    EVP_PKEY_meth_install_public_check(m.get(), &m_check);
    EVP_PKEY_meth_install_param_check(m.get(), &m_check);
    return m;
}

class PkeyCtx : public TwoProviders {
protected:
    void TearDown() override {
        if (registered_ != nullptr) {
            EXPECT_EQ(EVP_PKEY_meth_withdraw(registered_), 1);
        }
        TwoProviders::TearDown();
    }
    // Registers an application method for `id` for this test.
    Meth register_method(int id) {
        // The returned Meth keeps ownership, and the registry refers to the same record. A hook
        // replaced later through the Meth therefore takes effect for lookups too.
        Meth m = app_method(id);
        EXPECT_EQ(EVP_PKEY_meth_add0(m.get()), 1);
        registered_ = m.get();
        return m;
    }
    // Builds the key through the default provider's key manager, so the result has keymgmt set,
    // unlike that of legacy_rsa_key.
    Key rsa_key(const RsaFixture& f) {
        Km km = manager("RSA", "default");
        Params p = rsa_params(f, 2, true);
        return provider_key(km.get(), p.get());
    }
    // A legacy copy of a fixture key.
    Key legacy_rsa_key(const RsaFixture& f) {
        Key k = rsa_key(f);
        EVP_PKEY* l = nullptr;
        // The provider key k is released on return and the test receives just the copy, which has
        // no key manager. If either step fails the result is null, so callers assert on it before
        // use.
        if (k == nullptr || !evp_pkey_copy_downgraded(&l, k.get())) return nullptr;
        return Key(l);
    }
    // Not an owner: the test's Meth is. There is one slot, so a test can register a single method;
    // null means there is nothing to withdraw.
    const EVP_PKEY_METH_OPS* registered_ = nullptr;
};

TEST_F(PkeyCtx, CreationBindsKeyManagerOrMethod) {
    Ctx byname(EVP_PKEY_CTX_create_for_name(lib_, "RSA", nullptr));
    ASSERT_NE(byname, nullptr);
    EXPECT_NE(byname->keymgmt, nullptr);
    EXPECT_EQ(byname->pmeth, nullptr);
    EXPECT_EQ(byname->legacy_keytype, 6);
    // The context was created as "RSA" but also answers to "rsaEncryption", so the comparison goes
    // by type and not by spelling.
    EXPECT_EQ(EVP_PKEY_CTX_has_type_name(byname.get(), "rsaEncryption"), 1);
    EXPECT_EQ(EVP_PKEY_CTX_libctx_of(byname.get()), lib_);

    Ctx query(EVP_PKEY_CTX_create_for_name(lib_, "RSA", "provider=twin"));
    ASSERT_NE(query, nullptr);
    EXPECT_STREQ(EVP_PKEY_CTX_properties_of(query.get()), "provider=twin");
    // Both providers offer RSA; the property query decides which one serves the context.
    EXPECT_EQ(EVP_KEYMGMT_provider_of(query->keymgmt), twin_);

    // By id: the built-in legacy methods serve only foreign keys, so the
    // id's short name fetches a key manager.
    Ctx byid(EVP_PKEY_CTX_create_for_id(6, nullptr));
    ASSERT_NE(byid, nullptr);
    EXPECT_EQ(byid->pmeth, nullptr);
    EXPECT_NE(byid->keymgmt, nullptr);
    EXPECT_STREQ(byid->keytype, "rsaEncryption");

    ERR_empty_queue();
    EXPECT_EQ(EVP_PKEY_CTX_create_for_name(lib_, "NO-SUCH-TYPE", nullptr), nullptr);
    EXPECT_NE(ERR_peek_newest_code(), 0u);

    Key k = rsa_key(kRsa2);
    ASSERT_NE(k, nullptr);
    Ctx forkey(EVP_PKEY_CTX_create_for_key(lib_, k.get(), nullptr));
    ASSERT_NE(forkey, nullptr);
    // A context made for a key takes the key's own key manager instead of another one for the same
    // type.
    EXPECT_EQ(forkey->keymgmt, k->keymgmt);
    EXPECT_EQ(EVP_PKEY_CTX_key_of(forkey.get()), k.get());
    // One reference is the test's own and the second belongs to the context. Releasing the context
    // must bring the count back to 1, or the key would leak.
    EXPECT_EQ(k->references, 2);
    forkey.reset();
    EXPECT_EQ(k->references, 1);
}

TEST_F(PkeyCtx, ApplicationMethodServesWithoutKeyManager) {
    Meth m = register_method(6);
    // The same call without a registered method yields a key manager, as the creation test shows.
    // A registered method for the id takes precedence.
    Ctx c(EVP_PKEY_CTX_create_for_id(6, nullptr));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->pmeth, m.get());
    EXPECT_EQ(c->keymgmt, nullptr);
    // Non-null method data proves that m_init ran during creation.
    EXPECT_NE(EVP_PKEY_CTX_method_data_of(c.get()), nullptr);
    EXPECT_EQ(EVP_PKEY_CTX_has_type_name(c.get(), "rsaEncryption"), 1);
}

TEST_F(PkeyCtx, MethodInitFailureFailsCreation) {
    Meth m = register_method(6);
    // The hooks are swapped after registration, on the record the registry already refers to.
    EVP_PKEY_meth_install_init(m.get(), [](EVP_PKEY_CTX*) { return 0; });
    // A failed init has attached no data, so cleanup must not run for it. Any call fails the test
    // from inside the hook.
    EVP_PKEY_meth_install_cleanup(m.get(), [](EVP_PKEY_CTX*) { ADD_FAILURE() << "cleanup after failed init"; });
    EXPECT_EQ(EVP_PKEY_CTX_create_for_id(6, nullptr), nullptr);
}

TEST_F(PkeyCtx, EngineWithoutMethodIsUnsupported) {
    ENGINE* e = ENGINE_new();
    ASSERT_NE(e, nullptr);
    ERR_empty_queue();
    // An engine named by the caller must supply the method itself; there is no fallback to a
    // built-in method or a key manager.
    EXPECT_EQ(EVP_PKEY_CTX_create_for_id(6, e), nullptr);
    EXPECT_EQ(ERR_peek_newest_code(), evp(156));
    // Without a usable id an engine cannot give a context either.
    EXPECT_EQ(EVP_PKEY_CTX_create_for_id(-1, e), nullptr);
    ENGINE_release(e);
}

TEST_F(PkeyCtx, ControlRouting) {
    Meth m = register_method(6);
    Ctx c(EVP_PKEY_CTX_create_for_id(6, nullptr));
    ASSERT_NE(c, nullptr);
    struct Case {
        int keytype, mask, cmd, op, want;
        uint32_t err;
    };
    // The rows separate the refusals: no operation (149), operation outside the mask (148), wrong
    // key type (-1 with nothing queued), and a command the method rejects (147). The last row
    // passes them all and is the single one that changes the sum.
    const Case cases[] = {
        {-1, -1, 1000, 0, -1, evp(149)},                    // no operation
        {-1, EVP_PKEY_OP_VERIFY, 1000, EVP_PKEY_OP_SIGN, -1, evp(148)},  // not in mask
        {28, -1, 1000, EVP_PKEY_OP_SIGN, -1, 0},            // other key type: no record
        {-1, -1, 77, EVP_PKEY_OP_SIGN, -2, evp(147)},       // method says not supported
        {6, EVP_PKEY_OP_TYPE_SIG, 1000, EVP_PKEY_OP_SIGN, 1, 0},
    };
    for (const Case& k : cases) {
        ERR_empty_queue();
        // Written straight into the struct, with no sign start, so the rows exercise the checks of
        // the control call alone.
        c->operation = k.op;
        EXPECT_EQ(EVP_PKEY_CTX_ctrl(c.get(), k.keytype, k.mask, k.cmd, 1, nullptr), k.want) << k.cmd << " " << k.op;
        EXPECT_EQ(ERR_peek_newest_code(), k.err) << k.cmd << " " << k.op;
    }
    ERR_empty_queue();
    // A null context gives the same -2 and reason as an unsupported command.
    EXPECT_EQ(EVP_PKEY_CTX_ctrl(nullptr, -1, -1, 1000, 1, nullptr), -2);
    EXPECT_EQ(ERR_peek_newest_code(), evp(147));
    c->operation = EVP_PKEY_OP_SIGN;
    EXPECT_EQ(EVP_PKEY_CTX_ctrl_named(c.get(), "add", "4"), 1);
    // 5 is the 1 added by the last table row plus the 4 from "add". It also shows that none of the
    // refused rows reached command 1000.
    EXPECT_EQ(EVP_PKEY_CTX_ctrl(c.get(), -1, -1, 1001, 0, nullptr), 5);
    // Named digests and 64-bit values reach the control function.
    ERR_empty_queue();
    // The digest name is resolved before the method is called, so an unknown one fails with 0.
    EXPECT_EQ(EVP_PKEY_CTX_md(c.get(), -1, 1002, "no-such-digest"), 0);
    EXPECT_EQ(ERR_peek_newest_code(), evp(152));
    g_last_bytes.clear();
    // All eight bytes differ, so a truncated or byte-swapped value would not compare equal.
    uint64_t v = 0x0102030405060708u;
    // An int argument cannot hold 64 bits, so the value travels by pointer and m_ctrl reads it
    // through p2.
    EXPECT_EQ(EVP_PKEY_CTX_ctrl_u64(c.get(), -1, -1, 1003, v), 1);
    EXPECT_EQ(g_u64, v);
    // The operation was forced by hand with no start behind it, so it is put back to idle before
    // the release.
    c->operation = 0;
}

TEST_F(PkeyCtx, IdentifierIsCachedBeforeAnOperation) {
    Meth m = register_method(6);
    Ctx c(EVP_PKEY_CTX_create_for_id(6, nullptr));
    ASSERT_NE(c, nullptr);
    char id[] = "alice";
    ERR_empty_queue();
    // No operation is active, which would make an ordinary command fail with 149. The identifier
    // is kept in the context instead, and the call succeeds with an empty error queue.
    EXPECT_EQ(EVP_PKEY_CTX_ctrl(c.get(), -1, -1, EVP_PKEY_CTRL_SET1_ID, 5, id), 1);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    // The binary form stores exactly the length given, with no terminator.
    EXPECT_EQ(c->cached_len, 5u);
    EXPECT_EQ(std::memcmp(c->cached_data, "alice", 5), 0);
    EXPECT_EQ(EVP_PKEY_CTX_ctrl_named(c.get(), "distid", "bob"), 1);
    EXPECT_STREQ(c->cached_name, "distid");
    // The text form counts the terminator: three characters of "bob" plus the NUL. It also
    // replaces the five bytes cached before.
    EXPECT_EQ(c->cached_len, 4u);
    // Any other name goes to the method's control-string function, which a
    // context without legacy method lacks.
    EXPECT_EQ(EVP_PKEY_CTX_ctrl_named(c.get(), "add", "1"), 1);
    // The method registered above is for id 6, so a context of another type stays without one.
    Ctx plain(EVP_PKEY_CTX_create_for_name(lib_, "RSA-PSS", nullptr));
    ASSERT_NE(plain, nullptr);
    ERR_empty_queue();
    EXPECT_EQ(EVP_PKEY_CTX_ctrl_named(plain.get(), "add", "1"), -2);
    EXPECT_EQ(ERR_peek_newest_code(), evp(147));
}

TEST_F(PkeyCtx, TextAndHexValuesNeedAControlFunction) {
    // Created before the registration below, so it is bound to a key manager and has no legacy
    // method.
    Ctx plain(EVP_PKEY_CTX_create_for_name(lib_, "RSA", nullptr));
    ASSERT_NE(plain, nullptr);
    ERR_empty_queue();
    // The two helpers fail differently without a control function: the text form returns -1 and
    // the hex form 0. A caller that tests for one exact value would miss the other.
    EXPECT_EQ(EVP_PKEY_CTX_ctrl_text_value(plain.get(), 1002, "abc"), -1);
    EXPECT_EQ(ERR_peek_newest_code(), evp(147));
    EXPECT_EQ(EVP_PKEY_CTX_ctrl_hex_value(plain.get(), 1002, "0102"), 0);

    Meth m = register_method(6);
    Ctx c(EVP_PKEY_CTX_create_for_id(6, nullptr));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(EVP_PKEY_CTX_ctrl_text_value(c.get(), 1002, "abc"), 1);
    EXPECT_EQ(g_last_bytes, "abc");
    // Colons between byte pairs are accepted and dropped, so three bytes arrive.
    EXPECT_EQ(EVP_PKEY_CTX_ctrl_hex_value(c.get(), 1002, "01:02:ff"), 1);
    // The length is given because the value is binary and must not depend on finding a terminator.
    EXPECT_EQ(g_last_bytes, std::string("\x01\x02\xff", 3));
    // A character that is not a hex digit fails the call.
    EXPECT_EQ(EVP_PKEY_CTX_ctrl_hex_value(c.get(), 1002, "0g"), 0);
}

TEST_F(PkeyCtx, DuplicateInTheMiddleOfControlsBehavesAsTheOriginal) {
    Meth m = register_method(6);
    Ctx c(EVP_PKEY_CTX_create_for_id(6, nullptr));
    ASSERT_NE(c, nullptr);
    c->operation = EVP_PKEY_OP_SIGN;
    ASSERT_EQ(EVP_PKEY_CTX_ctrl(c.get(), -1, -1, 1000, 3, nullptr), 1);
    Ctx d(EVP_PKEY_CTX_dup(c.get()));
    ASSERT_NE(d, nullptr);
    // One copy means that m_copy made the duplicate's data; a fresh m_init would have left 0.
    EXPECT_EQ(static_cast<Data*>(EVP_PKEY_CTX_method_data_of(d.get()))->copies, 1);
    for (EVP_PKEY_CTX* x : {c.get(), d.get()}) {
        EXPECT_EQ(EVP_PKEY_CTX_ctrl(x, -1, -1, 1000, 4, nullptr), 1);
        // Both started from 3 and add 4 on their own, giving 7 each. With a shared block the
        // second context would read 11.
        EXPECT_EQ(EVP_PKEY_CTX_ctrl(x, -1, -1, 1001, 0, nullptr), 7);
        EXPECT_EQ(EVP_PKEY_CTX_operation_of(x), EVP_PKEY_OP_SIGN);
    }
    // Both contexts carry the hand-set operation, since duplication copied it, so both are reset
    // before release.
    c->operation = 0;
    d->operation = 0;
}

TEST_F(PkeyCtx, DuplicateOfProviderContexts) {
    Key k = rsa_key(kRsa2);
    ASSERT_NE(k, nullptr);
    Ctx c(EVP_PKEY_CTX_create_for_key(lib_, k.get(), "provider=default"));
    ASSERT_NE(c, nullptr);
    Ctx d(EVP_PKEY_CTX_dup(c.get()));
    ASSERT_NE(d, nullptr);
    // The duplicate shares the key manager and the key, and keeps the property query of the
    // original.
    EXPECT_EQ(d->keymgmt, c->keymgmt);
    EXPECT_EQ(EVP_PKEY_CTX_key_of(d.get()), k.get());
    EXPECT_STREQ(EVP_PKEY_CTX_properties_of(d.get()), "provider=default");
    ASSERT_EQ(EVP_PKEY_keygen_start(c.get()), 1);
    // Once generation has started the context cannot be duplicated; the result is null and the
    // original stays usable, as the next line shows.
    EXPECT_EQ(EVP_PKEY_CTX_dup(c.get()), nullptr);
    EXPECT_EQ(EVP_PKEY_CTX_provider_of(c.get()), deflt_);
}

TEST_F(PkeyCtx, Registry) {
    EXPECT_EQ(EVP_PKEY_meth_count(), 10u);
    // The built-in records in index order, ascending by id. Adding or removing one changes this
    // list, the count and the indexes used below.
    const int ids[] = {6, 28, 116, 408, 912, 920, 1034, 1035, 1087, 1088};
    for (size_t i = 0; i < 10; i++) {
        ASSERT_NE(EVP_PKEY_meth_at(i), nullptr);
        EXPECT_EQ(EVP_PKEY_meth_at(i)->pkey_id, ids[i]);
        EXPECT_EQ(EVP_PKEY_meth_lookup(ids[i]), EVP_PKEY_meth_at(i));
    }
    // The index after the last record gives null, so a caller can walk the registry until null.
    EXPECT_EQ(EVP_PKEY_meth_at(10), nullptr);
    EXPECT_EQ(EVP_PKEY_meth_lookup(999), nullptr);
    // A built-in record is never freed.
    EVP_PKEY_meth_release(const_cast<EVP_PKEY_METH_OPS*>(EVP_PKEY_meth_at(0)));

    Meth m = register_method(6);
    // Lookup now prefers the application's record, although the built-in one for id 6 is still at
    // index 0.
    EXPECT_EQ(EVP_PKEY_meth_lookup(6), m.get());
    EXPECT_EQ(EVP_PKEY_meth_count(), 11u);
    // Application records are numbered after the ten built-in ones, so existing indexes do not
    // move.
    EXPECT_EQ(EVP_PKEY_meth_at(10), m.get());

    Meth clone(EVP_PKEY_meth_new(28, 0));
    EVP_PKEY_meth_clone_into(clone.get(), EVP_PKEY_meth_at(8));
    int id = 0, flags = 0;
    EVP_PKEY_meth_query_info(&id, &flags, clone.get());
    // The source at index 8 has id 1087, but the target keeps its own 28 and its dynamic flag;
    // cloning brings over the functions alone. Losing the flag would make the record look
    // built-in, and it would not be freed.
    EXPECT_EQ(id, 28);
    EXPECT_EQ(flags, EVP_PKEY_FLAG_DYNAMIC);
    int (*ctrl)(EVP_PKEY_CTX*, int, int, void*) = nullptr;
    EVP_PKEY_meth_query_ctrl(m.get(), &ctrl, nullptr);
    EXPECT_EQ(ctrl, &m_ctrl);
    // The clone was never added, so there is nothing to withdraw and the result is 0.
    EXPECT_EQ(EVP_PKEY_meth_withdraw(clone.get()), 0);
}

int g_reports = 0;
int count_progress(EVP_PKEY_CTX* c) {
    // Index -1 asks how many progress values there are. With two, the valid indexes are 0 and 1,
    // and index 2 yields 0.
    EXPECT_EQ(EVP_PKEY_CTX_query_keygen_info(c, -1), 2);
    EXPECT_EQ(EVP_PKEY_CTX_query_keygen_info(c, 2), 0);
    ++g_reports;
    // Nonzero lets generation go on; the error test returns 0 to stop it.
    return 1;
}

TEST_F(PkeyCtx, RsaKeyGenerationThroughAContext) {
    Ctx c(EVP_PKEY_CTX_create_for_name(lib_, "RSA", nullptr));
    ASSERT_NE(c, nullptr);
    // Generation must be started before parameters are applied, as they are settings of the
    // running operation.
    ASSERT_EQ(EVP_PKEY_keygen_start(c.get()), 1);
    size_t bits = 512;
    VARL_PARAM p[] = {VARL_PARAM_make_size("bits", &bits), VARL_PARAM_make_terminator()};
    ASSERT_EQ(EVP_PKEY_CTX_apply_params(c.get(), p), 1);
    EVP_PKEY_CTX_set_gen_callback(c.get(), &count_progress);
    g_reports = 0;
    EVP_PKEY* raw = nullptr;
    ASSERT_EQ(EVP_PKEY_keygen(c.get(), &raw), 1);
    Key k(raw);
    EXPECT_GT(g_reports, 0);
    // When no generation is running there are no progress values, so the count is 0 and not 2.
    EXPECT_EQ(EVP_PKEY_CTX_query_keygen_info(c.get(), -1), 0);
    EXPECT_EQ(EVP_PKEY_query_id(k.get()), 6);
    EXPECT_EQ(EVP_PKEY_query_bits(k.get()), 512);
    expect_consistent_rsa(k.get());
    Ctx chk(EVP_PKEY_CTX_create_for_key(lib_, k.get(), nullptr));
    EXPECT_EQ(EVP_PKEY_pairwise_check(chk.get()), 1);

    // The context stays ready for another key with the same settings.
    EVP_PKEY* second = nullptr;
    ASSERT_EQ(EVP_PKEY_generate(c.get(), &second), 1);
    Key k2(second);
    // The same settings must still give a fresh key; equal keys would mean that the first result
    // was handed out again.
    EXPECT_NE(EVP_PKEY_compare_keys(k.get(), k2.get()), 1);
}

TEST_F(PkeyCtx, GenerationErrors) {
    Ctx c(EVP_PKEY_CTX_create_for_name(lib_, "RSA", nullptr));
    ASSERT_NE(c, nullptr);
    EVP_PKEY* k = nullptr;
    ERR_empty_queue();
    // Generating without a start gives -1 with reason 151, while a null context below gives -2.
    EXPECT_EQ(EVP_PKEY_generate(c.get(), &k), -1);
    EXPECT_EQ(ERR_peek_newest_code(), evp(151));
    EXPECT_EQ(EVP_PKEY_generate(c.get(), nullptr), -1);
    EXPECT_EQ(EVP_PKEY_generate(nullptr, &k), -2);
    // RSA has no parameter generation.
    EXPECT_EQ(EVP_PKEY_paramgen_start(c.get()), 0);
    // The failed start leaves the context idle, so the key generation start below can still
    // succeed.
    EXPECT_EQ(EVP_PKEY_CTX_operation_of(c.get()), 0);
    ASSERT_EQ(EVP_PKEY_keygen_start(c.get()), 1);
    // The context is set up for keys, so asking it for parameters is refused even though an
    // operation is active.
    EXPECT_EQ(EVP_PKEY_paramgen(c.get(), &k), -1);
    // A callback that says stop fails generation and leaves no key.
    size_t bits = 512;
    VARL_PARAM p[] = {VARL_PARAM_make_size("bits", &bits), VARL_PARAM_make_terminator()};
    ASSERT_EQ(EVP_PKEY_CTX_apply_params(c.get(), p), 1);
    EVP_PKEY_CTX_set_gen_callback(c.get(), [](EVP_PKEY_CTX*) { return 0; });
    // Either 0 or a negative value counts as failure here; the exact code is not fixed by this
    // test.
    EXPECT_LE(EVP_PKEY_keygen(c.get(), &k), 0);
    EXPECT_EQ(k, nullptr);
    // The settable list comes from the key manager.
    const VARL_PARAM* list = EVP_PKEY_CTX_applicable_params(c.get());
    ASSERT_NE(list, nullptr);
    EXPECT_NE(VARL_PARAM_find_const(list, "bits"), nullptr);
    int32_t x = 0;
    VARL_PARAM bad[] = {VARL_PARAM_make_int32("nonsense", &x), VARL_PARAM_make_terminator()};
    ERR_empty_queue();
    // An unknown name gives -2 and queues no error, so the return value is the caller's one sign
    // of it.
    EXPECT_EQ(EVP_PKEY_CTX_apply_params_checked(c.get(), bad), -2);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
}

TEST_F(PkeyCtx, LegacyKeyGenerationThroughAnApplicationMethod) {
    Meth m = register_method(6);
    Ctx c(EVP_PKEY_CTX_create_for_id(6, nullptr));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(EVP_PKEY_keygen_start(c.get()), 1);
    EVP_PKEY* k = nullptr;
    EXPECT_EQ(EVP_PKEY_keygen(c.get(), &k), 1);
    // m_keygen left this key empty, so it is released without looking inside.
    EVP_PKEY_release(k);
    EXPECT_EQ(EVP_PKEY_paramgen_start(c.get()), -2);
    EXPECT_EQ(ERR_peek_newest_code(), evp(150));
    // The failed start also ends the key generation started earlier; the context is idle and not
    // back in its former operation.
    EXPECT_EQ(EVP_PKEY_CTX_operation_of(c.get()), 0);
}

TEST_F(PkeyCtx, KeysFromParameterArraysAndBack) {
    Ctx c(EVP_PKEY_CTX_create_for_name(lib_, "RSA", nullptr));
    ASSERT_NE(c, nullptr);
    EVP_PKEY* k = nullptr;
    Params p = rsa_params(kRsa2, 2, true);
    // Without a start the call fails with -2 and leaves k null.
    EXPECT_EQ(EVP_PKEY_fromdata(c.get(), &k, EVP_KEY_PARTS_ALL, p.get()), -2);
    EXPECT_NE(EVP_PKEY_fromdata_settable_list(c.get(), EVP_KEY_PARTS_KEYPAIR), nullptr);
    // Asking for the settable list needs no start and does not begin an operation.
    EXPECT_EQ(EVP_PKEY_CTX_operation_of(c.get()), 0);
    ASSERT_EQ(EVP_PKEY_fromdata_start(c.get()), 1);
    ASSERT_EQ(EVP_PKEY_fromdata(c.get(), &k, EVP_KEY_PARTS_ALL, p.get()), 1);
    Key key(k);
    expect_consistent_rsa(key.get());
    VARL_PARAM* out = nullptr;
    ASSERT_EQ(EVP_PKEY_export_to_params(key.get(), EVP_KEY_PARTS_PUBLIC_KEY, &out), 1);
    Params held(out);
    const VARL_PARAM* n = VARL_PARAM_find_const(out, "n");
    ASSERT_NE(n, nullptr);
    // Starts as null so that the reader allocates the number, which this test then destroys.
    BIGNUM* nb = nullptr;
    ASSERT_TRUE(VARL_PARAM_read_bignum(n, &nb));
    EXPECT_EQ(hex_of(nb), kRsa2.n);
    BN_destroy(nb);
    // The selection was the public part, so the private exponent must not appear in the array.
    EXPECT_EQ(VARL_PARAM_find_const(out, "d"), nullptr);
    EXPECT_EQ(EVP_PKEY_export(nullptr, 1, nullptr, nullptr), 0);
}

TEST_F(PkeyCtx, LegacyKeyExportsWhatItHolds) {
    Key k = legacy_rsa_key(kRsa2);
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(k->keymgmt, nullptr);
    VARL_PARAM* out = nullptr;
    ASSERT_EQ(EVP_PKEY_export_to_params(k.get(), EVP_KEY_PARTS_PRIVATE, &out), 1);
    Params held(out);
    EXPECT_NE(VARL_PARAM_find_const(out, "n"), nullptr);
    EXPECT_NE(VARL_PARAM_find_const(out, "e"), nullptr);
    // With nowhere to put the array the export fails with 0.
    EXPECT_EQ(EVP_PKEY_export_to_params(k.get(), EVP_KEY_PARTS_PRIVATE, nullptr), 0);
}

// A fixture key whose private exponent is off by two.
RsaFixture broken(const RsaFixture& f, std::string& d) {
    d = f.d;
    // Replaces the last hex digit with another valid one, so the length stays the same: 'f'
    // becomes 'd', '9' becomes 'a' because ':' follows '9' in ASCII, and other digits move up by
    // one.
    d.back() = d.back() == 'f' ? 'd' : static_cast<char>(d.back() + 1 == ':' ? 'a' : d.back() + 1);
    RsaFixture b = f;
    // The fixture points into the caller's string, so that string must stay alive and unchanged
    // while the fixture is in use.
    b.d = d.c_str();
    return b;
}

TEST_F(PkeyCtx, ChecksOnGoodAndBrokenKeysThroughTheProvider) {
    std::string d;
    Key good = rsa_key(kRsa2);
    Key bad = rsa_key(broken(kRsa2, d));
    ASSERT_TRUE(good && bad);
    using Check = int (*)(EVP_PKEY_CTX*);
    struct Case {
        Check fn;
        int good, bad;
    };
    // Just the private exponent is altered, so the public and parameter checks still pass. The
    // private check passes as well; it takes the pairwise check, alone or inside the full key
    // check, to notice that d no longer fits e.
    const Case cases[] = {
        {&EVP_PKEY_pairwise_check, 1, 0}, {&EVP_PKEY_check_key, 1, 0},     {&EVP_PKEY_full_public_check, 1, 1},
        {&EVP_PKEY_quick_public_check, 1, 1}, {&EVP_PKEY_full_param_check, 1, 1}, {&EVP_PKEY_quick_param_check, 1, 1},
        {&EVP_PKEY_private_check, 1, 1},
    };
    Ctx cg(EVP_PKEY_CTX_create_for_key(lib_, good.get(), nullptr));
    Ctx cb(EVP_PKEY_CTX_create_for_key(lib_, bad.get(), nullptr));
    ASSERT_TRUE(cg && cb);
    for (const Case& c : cases) {
        EXPECT_EQ(c.fn(cg.get()), c.good);
        EXPECT_EQ(c.fn(cb.get()), c.bad);
    }
    ERR_empty_queue();
    Ctx nokey(EVP_PKEY_CTX_create_for_name(lib_, "RSA", nullptr));
    for (const Case& c : cases) {
        // A context without a key fails each check with 0 and reason 154, before any key manager
        // could judge it.
        EXPECT_EQ(c.fn(nokey.get()), 0);
        EXPECT_EQ(ERR_peek_newest_code(), evp(154));
    }
}

TEST_F(PkeyCtx, ChecksOnGoodAndBrokenKeysThroughTheLegacyPath) {
    std::string d;
    Key good = legacy_rsa_key(kRsa2);
    Key bad = legacy_rsa_key(broken(kRsa2, d));
    ASSERT_TRUE(good && bad);
    ASSERT_EQ(good->keymgmt, nullptr);
    Meth m = register_method(6);
    // With a method registered for the type, a legacy key binds to that method and not to a key
    // manager, which is what sends the checks to m_check.
    Ctx cg(EVP_PKEY_CTX_create(good.get(), nullptr));
    Ctx cb(EVP_PKEY_CTX_create(bad.get(), nullptr));
    ASSERT_TRUE(cg && cb);
    ASSERT_EQ(cg->keymgmt, nullptr);
    g_checked = 0;
    EXPECT_EQ(EVP_PKEY_pairwise_check(cg.get()), 1);
    EXPECT_EQ(EVP_PKEY_pairwise_check(cb.get()), 0);
    EXPECT_EQ(EVP_PKEY_full_public_check(cg.get()), 1);
    EXPECT_EQ(EVP_PKEY_quick_param_check(cg.get()), 1);
    // Two pairwise calls, one public and one parameter call: each reached m_check once.
    EXPECT_EQ(g_checked, 4);
    ERR_empty_queue();
    // app_method installs no private check, so the result is -2 for unsupported and not 0 for a
    // bad key.
    EXPECT_EQ(EVP_PKEY_private_check(cg.get()), -2);
    EXPECT_EQ(ERR_peek_newest_code(), evp(150));
}

TEST_F(PkeyCtx, LegacyKeyWithoutMethodIsCheckedByItsKeyManager) {
    std::string d;
    Key good = legacy_rsa_key(kRsa2);
    Key bad = legacy_rsa_key(broken(kRsa2, d));
    ASSERT_TRUE(good && bad);
    Ctx cg(EVP_PKEY_CTX_create_for_key(lib_, good.get(), nullptr));
    Ctx cb(EVP_PKEY_CTX_create_for_key(lib_, bad.get(), nullptr));
    ASSERT_TRUE(cg && cb);
    // The legacy key has no key manager of its own and no method is registered here, so the
    // context gets one by type, and the checks run through it.
    EXPECT_NE(cg->keymgmt, nullptr);
    EXPECT_EQ(EVP_PKEY_pairwise_check(cg.get()), 1);
    EXPECT_EQ(EVP_PKEY_pairwise_check(cb.get()), 0);
}

}  // namespace
