// Cipher controls on provider ciphers become parameters: a test provider
// records every parameter it is given or asked for. Also the legacy side of
// the control call, key length, padding and random keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "internal/bn_rand_source.h"
#include "internal/evp_builtin_cipher.h"
#include "internal/err.h"
#include "varnel/core_dispatch.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/provider.h"
#include "support/failing_rand.h"

namespace {

using namespace tamzel::evp::builtin;

// One entry for each parameter that passes through tc_set or tc_get, in the order of arrival.
// Integer reads are stored with size 0, as there is no incoming value to note.
struct Seen {
    std::string what;  // "set key" or "get key"
    size_t size = 0;   // the value (sizes, unsigned) or the buffer size (octets)
};
// Global because the provider callbacks have no way to reach the fixture. It also fills during
// init and fetches, so it must be cleared before a call whose traffic is to be checked.
std::vector<Seen> g_seen;
int g_set_status = 1, g_get_status = 1;

// Its address serves as the algorithm context. The callbacks ignore that argument and need just a
// non-null pointer, so tc_freectx has nothing to free.
int tc_dummy;
void* tc_newctx(void*) { return &tc_dummy; }
void tc_freectx(void*) {}
int tc_init(void*, const unsigned char*, size_t, const unsigned char*, size_t, const VARL_PARAM*) { return 1; }
// Claims to have produced as many bytes as it was given but writes none, so the output buffer must
// not be examined.
int tc_update(void*, unsigned char*, size_t* outl, size_t, const unsigned char*, size_t inl) {
    *outl = inl;
    return 1;
}
int tc_final(void*, unsigned char*, size_t* outl, size_t) {
    *outl = 0;
    return 1;
}

// Integers are told apart by width alone: a "keylen" sent as size_t and a "padding" sent as
// unsigned both come back as their value, while an octet string yields its length.
size_t value_of(const VARL_PARAM& p) {
    if (p.data_type == VARL_PARAM_OCTET_STRING) return p.data_size;
    if (p.data_size == sizeof(size_t)) return *static_cast<const size_t*>(p.data);
    return *static_cast<const unsigned*>(p.data);
}

// Records first and returns the chosen status afterwards, so a set that is made to fail still
// shows up in g_seen. A null array counts as empty.
int tc_set(void*, const VARL_PARAM* params) {
    for (const VARL_PARAM* p = params; p && p->key; ++p) g_seen.push_back({std::string("set ") + p->key, value_of(*p)});
    return g_set_status;
}

// Answers every read with 7 (sizes and unsigned) or 0x5A bytes.
int tc_get(void*, VARL_PARAM* params) {
    for (VARL_PARAM* p = params; p && p->key; ++p) {
        g_seen.push_back({std::string("get ") + p->key, p->data_type == VARL_PARAM_OCTET_STRING ? p->data_size : 0});
        if (p->data_type == VARL_PARAM_OCTET_STRING)
            std::memset(p->data, 0x5A, p->data_size);
        else if (p->data_size == sizeof(size_t))
            *static_cast<size_t*>(p->data) = 7;
        else
            *static_cast<unsigned*>(p->data) = 7;
        // Marks the parameter as answered; the caller can tell an unanswered one by its unchanged
        // return size.
        p->return_size = p->data_size;
    }
    return g_get_status;
}

// The method's constants: a 16-byte block mode with a 16-byte key.
int tc_get_params(VARL_PARAM* params) {
    for (VARL_PARAM* p = params; p && p->key; ++p) {
        const std::string k = p->key;
        // Names not listed here, flags among them, are answered with 0. These method constants are
        // separate from tc_get, which answers 7 for "ivlen" on a context, so a test can tell which
        // of the two was asked.
        size_t v = k == "blocksize" || k == "ivlen" || k == "keylen" ? 16 : k == "mode" ? 2 : 0;
        if (p->data_size == sizeof(size_t))
            *static_cast<size_t*>(p->data) = v;
        else if (p->data_size == sizeof(unsigned))
            *static_cast<unsigned*>(p->data) = static_cast<unsigned>(v);
        p->return_size = p->data_size;
    }
    return 1;
}

size_t g_keylen_slot;
// The slot just gives the descriptor an address. This list is what the writable-parameter getters
// find to be non-null in the tests below.
const VARL_PARAM kSettable[] = {VARL_PARAM_make_size("keylen", &g_keylen_slot), VARL_PARAM_make_terminator()};
const VARL_PARAM* tc_settable(void*, void*) { return kSettable; }

// Dispatch tables store each function as void (*)(void). The cast is sound as long as the receiver
// casts back to the true signature before calling, so a callback's signature must agree with its
// id in the table.
template <class F>
void (*fn(F f))(void) {
    return reinterpret_cast<void (*)(void)>(f);
}

// Ids 2 and 3 share tc_init, since a recorder does not care about the direction. No entry
// describes readable parameters, and the readable-parameter getters return null accordingly. Id 0
// ends the table.
const VARL_DISPATCH_ENTRY kCipherFns[] = {
    {1, fn(&tc_newctx)},      {2, fn(&tc_init)},       {3, fn(&tc_init)},  {4, fn(&tc_update)},
    {5, fn(&tc_final)},       {7, fn(&tc_freectx)},    {9, fn(&tc_get_params)}, {10, fn(&tc_get)},
    {11, fn(&tc_set)},        {14, fn(&tc_settable)},  {0, nullptr},
};
const VARL_ALGORITHM_ROW kCiphers[] = {
    {"RECORDING-CIPHER", "provider=rec", kCipherFns, "records what it receives"},
    {nullptr, nullptr, nullptr, nullptr},
};
// Offers ciphers and answers null for any other operation. Writing 0 to no_store permits the
// fetched method to be cached.
const VARL_ALGORITHM_ROW* rec_query(void*, int op, int* no_store) {
    *no_store = 0;
    return op == VARL_OP_CIPHER ? kCiphers : nullptr;
}
const VARL_DISPATCH_ENTRY kProvider[] = {
    {VARL_FUNC_PROVIDER_QUERY_OPERATION, fn(&rec_query)},
    {0, nullptr},
};
// The provider context can be null because the callbacks that receive it ignore it.
int rec_init(const VARL_CORE_HANDLE*, const VARL_DISPATCH_ENTRY*, const VARL_DISPATCH_ENTRY** out, void** provctx) {
    *out = kProvider;
    *provctx = nullptr;
    return 1;
}

class CipherCtrl : public testing::Test {
protected:
    // A library context of its own keeps "rec" out of the default one. The provider has to be
    // registered under its name before it can be opened, and opened before the cipher can be
    // fetched from it.
    void SetUp() override {
        g_set_status = g_get_status = 1;
        lib_ = VARL_LIBRARY_CONTEXT_create();
        ASSERT_NE(lib_, nullptr);
        ASSERT_EQ(VARL_PROVIDER_add_builtin(lib_, "rec", rec_init), 1);
        prov_ = VARL_PROVIDER_open(lib_, "rec");
        ASSERT_NE(prov_, nullptr);
        cipher_ = EVP_CIPHER_obtain(lib_, "RECORDING-CIPHER", nullptr);
        ASSERT_NE(cipher_, nullptr);
        ctx_ = EVP_CIPHER_CTX_alloc();
        const unsigned char key[16] = {};
        // Binds the cipher to the context; without it the controls would have no provider to
        // reach. One 16-byte array serves as both key and IV because both lengths are 16.
        ASSERT_EQ(EVP_CipherInitEngine(ctx_, cipher_, nullptr, key, key, 1), 1);
        // Drops whatever the fetch and the init recorded, so each test starts from an empty list.
        g_seen.clear();
        g_set_status = g_get_status = 1;
    }
    // Releases in the reverse order of creation, so that nothing outlives what it was made from.
    void TearDown() override {
        EVP_CIPHER_CTX_dispose(ctx_);
        EVP_CIPHER_release(cipher_);
        VARL_PROVIDER_close(prov_);
        VARL_LIBRARY_CONTEXT_destroy(lib_);
    }
    // What one control sent, as "set keylen=5;get tag=16;".
    std::string sent(int type, int arg, void* ptr, int* result = nullptr) {
        // Control 22 with argument 13 comes back as "set tlsaad=13;get tlsaadpad=0;", so one
        // comparison checks names, sizes and order together.
        g_seen.clear();
        const int r = EVP_CIPHER_CTX_ctrl(ctx_, type, arg, ptr);
        if (result) *result = r;
        std::string s;
        for (const Seen& e : g_seen) s += e.what + "=" + std::to_string(e.size) + ";";
        return s;
    }
    VARL_LIBRARY_CONTEXT* lib_ = nullptr;
    VARL_PROVIDER* prov_ = nullptr;
    EVP_CIPHER* cipher_ = nullptr;
    EVP_CIPHER_CTX* ctx_ = nullptr;
};

TEST_F(CipherCtrl, EveryControlOfTheTableReachesTheProvider) {
    unsigned char buf[64];
    int out = 0;
    struct Row {
        int type, arg;
        void* ptr;
        const char* want;
        int result;
    };
    // The 40 turns up below as the size of the AAD and of the data to encrypt, the 4 as the
    // interleave.
    EVP_TLS_MULTIBLOCK_PARAM mb{buf, buf, 40, 4};
    // A result of 7 is the value tc_get wrote, passed on as the return value; a 1 is plain
    // success. Control 20 converts its argument: 15 - 2 = 13 is sent as the IV length. For control
    // 19 a length of -3 is sent as 0. The order of rows matters: 25 reads the interleave back into
    // mb, replacing 4 by 7, and so 26 sends 7.
    const Row rows[] = {
        {0, 0, nullptr, "", 1},
        {1, 24, nullptr, "set keylen=24;", 1},
        {2, 0, &out, "get keybits=0;", 1},
        {3, 40, nullptr, "set keybits=40;", 1},
        {4, 0, &out, "get rounds=0;", 1},
        {5, 12, nullptr, "set rounds=12;", 1},
        {6, 16, buf, "get randkey=16;", 1},
        {9, 7, nullptr, "set ivlen=7;", 1},
        {16, 12, buf, "get tag=12;", 1},
        {17, 16, buf, "set tag=16;", 1},
        {18, 4, buf, "set tlsivfixed=4;", 1},
        {19, 8, buf, "get tlsivgen=8;", 1},
        {19, -3, buf, "get tlsivgen=0;", 1},
        {20, 2, nullptr, "set ivlen=13;", 1},
        {22, 13, buf, "set tlsaad=13;get tlsaadpad=0;", 7},
        {23, 20, buf, "set mackey=20;", 1},
        {24, 8, buf, "set tlsivinv=8;", 1},
        {25, static_cast<int>(sizeof mb), &mb,
         "set tls1multi_aad=40;set tls1multi_interleave=4;get tls1multi_aadpacklen=0;get tls1multi_interleave=0;", 7},
        {26, static_cast<int>(sizeof mb), &mb,
         "set tls1multi_enc=40;set tls1multi_encin=40;set tls1multi_interleave=7;get tls1multi_enclen=0;", 7},
        {28, 1024, nullptr, "set tls1multi_maxsndfrag=1024;get tls1multi_maxbufsz=0;", 7},
        {39, 1, nullptr, "set speed=1;", 1},
    };
    for (const Row& r : rows) {
        // No row expects -9, so a result that was not assigned cannot pass.
        int result = -9;
        EXPECT_EQ(sent(r.type, r.arg, r.ptr, &result), r.want) << r.type;
        EXPECT_EQ(result, r.result) << r.type;
    }
    EXPECT_EQ(out, 7);  // read back through the int at the pointer
    EXPECT_EQ(mb.interleave, 7u);
}

TEST_F(CipherCtrl, RefusalsBeforeTheProviderIsAsked) {
    unsigned char buf[32];
    EVP_TLS_MULTIBLOCK_PARAM mb{buf, buf, 8, 1};
    struct Row {
        int type, arg;
        void* ptr;
    };
    // An empty string shows that the refusal came before any parameter was built. The 15 for
    // control 25 is below the size of the struct behind the pointer. Control 20 took 2 in the
    // table above but takes neither 1 nor 9.
    for (const Row& r : {Row{4, -1, buf}, Row{5, -1, nullptr}, Row{9, -1, nullptr}, Row{20, 9, nullptr},
                         Row{20, 1, nullptr}, Row{24, -1, buf}, Row{25, 15, &mb}, Row{39, -1, nullptr},
                         Row{16, -1, buf}}) {
        int result = -9;
        EXPECT_EQ(sent(r.type, r.arg, r.ptr, &result), "") << r.type;
        EXPECT_EQ(result, 0) << r.type;
    }
    // A negative MAC-key length is -1, which the caller sees as 133 and 0.
    ERR_empty_queue();
    int result = -9;
    EXPECT_EQ(sent(23, -1, buf, &result), "");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_EVP, 133));
    // Controls outside the table: 133.
    for (int type : {7, 37, 40, 1000}) {
        // Emptied on each round so that the 133 belongs to this type and not to the one before.
        ERR_empty_queue();
        EXPECT_EQ(sent(type, 0, buf, &result), "") << type;
        EXPECT_EQ(result, 0);
        EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_EVP, 133)) << type;
    }
}

TEST_F(CipherCtrl, StatusesOfTheProvider) {
    unsigned char buf[16];
    int result = 0;
    // A failing set of the TLS AAD gives its status; no pad length is read.
    g_set_status = 0;
    // The string ends after the set: the failure cuts the exchange short, before the pad length is
    // asked for.
    EXPECT_EQ(sent(22, 13, buf, &result), "set tlsaad=13;");
    EXPECT_EQ(result, 0);
    // A provider answering -1 is never success.
    g_set_status = -1;
    ERR_empty_queue();
    sent(17, 16, buf, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_EVP, 133));
    // With sets working again, the failing read alone decides. Both steps are recorded, yet the 7
    // that tc_get wrote is not returned, because its status was 0.
    g_set_status = 1;
    g_get_status = 0;
    EXPECT_EQ(sent(22, 13, buf, &result), "set tlsaad=13;get tlsaadpad=0;");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(sent(28, 100, nullptr, &result), "set tls1multi_maxsndfrag=100;get tls1multi_maxbufsz=0;");
    EXPECT_EQ(result, 0);
}

TEST_F(CipherCtrl, KeyLengthPaddingAndParameterCalls) {
    EXPECT_EQ(EVP_CIPHER_CTX_set_key_length(ctx_, 16), 1);  // the current length: nothing sent
    g_seen.clear();
    EXPECT_EQ(EVP_CIPHER_CTX_set_key_length(ctx_, 32), 1);
    ASSERT_FALSE(g_seen.empty());
    // Looks at the last entry instead of the first, so reads made before the set do not matter.
    EXPECT_EQ(g_seen.back().what, "set keylen");
    EXPECT_EQ(g_seen.back().size, 32u);
    g_seen.clear();
    EXPECT_EQ(EVP_CIPHER_CTX_choose_padding(ctx_, 0), 1);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].what, "set padding");
    EXPECT_EQ(g_seen[0].size, 0u);
    // Flag 0x100 means padding off. The context keeps it alongside the parameter sent to the
    // provider, and the two have to agree.
    EXPECT_NE(EVP_CIPHER_CTX_has_flags(ctx_, 0x100), 0);
    EXPECT_EQ(EVP_CIPHER_CTX_choose_padding(ctx_, 1), 1);
    EXPECT_EQ(EVP_CIPHER_CTX_has_flags(ctx_, 0x100), 0);
    EXPECT_NE(EVP_CIPHER_CTX_writable_params(ctx_), nullptr);
    EXPECT_NE(EVP_CIPHER_writable_ctx_params(cipher_), nullptr);
    EXPECT_EQ(EVP_CIPHER_readable_params(cipher_), nullptr);
    EXPECT_EQ(EVP_CIPHER_CTX_readable_params(ctx_), nullptr);
    size_t v = 0;
    // One array serves three calls. The context read fills v with 7 from tc_get, the apply sends
    // that 7 back through tc_set, and the method query overwrites it with 16 from tc_get_params.
    VARL_PARAM p[] = {VARL_PARAM_make_size("ivlen", &v), VARL_PARAM_make_terminator()};
    EXPECT_EQ(EVP_CIPHER_CTX_read_params(ctx_, p), 1);
    EXPECT_EQ(v, 7u);
    EXPECT_EQ(EVP_CIPHER_CTX_apply_params(ctx_, p), 1);
    EXPECT_EQ(EVP_CIPHER_query_params(cipher_, p), 1);
    EXPECT_EQ(v, 16u);
    // The random key comes from the private generator, which fails today.
    unsigned char key[32];
    // Null removes the test source. The one provider opened in lib_ answers just cipher queries,
    // so it has no generator to offer.
    bn_test_only_install_rand_source(nullptr);
    EXPECT_EQ(EVP_CIPHER_CTX_random_key(ctx_, key), 0);
}

TEST(CipherCtrlLegacy, NoCipherNoControlAndPadding) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    ERR_empty_queue();
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx, 9, 12, nullptr), 0);
    EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_EVP, 131));
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(nullptr, 9, 12, nullptr), 0);
    // The call reports 0 for want of a cipher, but the flag has changed all the same, as the next
    // line checks.
    EXPECT_EQ(EVP_CIPHER_CTX_choose_padding(ctx, 0), 0);
    EXPECT_NE(EVP_CIPHER_CTX_has_flags(ctx, 0x100), 0);
    // A legacy cipher without a control function: 132.
    EVP_CIPHER* plain = EVP_CIPHER_app_dup(EVP_builtin_aes_128_cbc());
    const unsigned char key[16] = {}, iv[16] = {};
    // With a cipher in place, the failure below is put down to the missing control function (132)
    // and not to a missing cipher (131).
    ASSERT_EQ(EVP_EncryptInitEngine(ctx, plain, nullptr, key, iv), 1);
    ERR_empty_queue();
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx, 9, 12, nullptr), 0);
    EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_EVP, 132));
    EXPECT_EQ(EVP_CIPHER_CTX_choose_padding(ctx, 0), 1);
    EXPECT_EQ(EVP_CIPHER_CTX_set_key_length(ctx, 16), 1);
    ERR_empty_queue();
    // The record has a fixed key length of 16, so 24 is refused with 130, while 16 passed as no
    // change.
    EXPECT_EQ(EVP_CIPHER_CTX_set_key_length(ctx, 24), 0);
    EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_EVP, 130));
    // A random key of the key length, through the deterministic test source.
    bn_test_only_install_rand_source([](int priv, unsigned char* b, size_t n, unsigned) {
        // Different fill bytes for the private and the public generator let the test tell which
        // one supplied the key.
        for (size_t i = 0; i < n; i++) b[i] = static_cast<unsigned char>(priv ? 0x11 : 0x22);
        return 1;
    });
    // One byte more than the key: k[15] must be filled and k[16] must stay 0, which catches a
    // write past the key length.
    unsigned char k[17] = {};
    EXPECT_EQ(EVP_CIPHER_CTX_random_key(ctx, k), 1);
    bn_test_only_install_rand_source(nullptr);
    EXPECT_EQ(k[15], 0x11);  // the private generator
    EXPECT_EQ(k[16], 0);
    EXPECT_EQ(EVP_CIPHER_CTX_random_key(ctx, k), 1);  // from the generator chain
    {
        // The braces limit the failing generator to this one call.
        tamzel_test::FailingRandom failing;
        EXPECT_EQ(EVP_CIPHER_CTX_random_key(ctx, k), 0);
    }
    // The context goes before the record it uses. Reference counting does nothing for records that
    // were not fetched, so the context cannot keep the duplicate alive.
    EVP_CIPHER_CTX_dispose(ctx);
    EVP_CIPHER_app_free(plain);
    // A legacy control changing the IV length forgets the cached one.
    EVP_CIPHER* gcm = EVP_CIPHER_app_dup(EVP_builtin_aes_128_gcm());
    ctx = EVP_CIPHER_CTX_alloc();
    ASSERT_EQ(EVP_EncryptInitEngine(ctx, gcm, nullptr, nullptr, nullptr), 1);
    // This read is needed: it fills the cache that the control below must drop. Without it,
    // reading 40 later would prove nothing about the cache.
    EXPECT_EQ(EVP_CIPHER_CTX_iv_length_of(ctx), 12);
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx, 9, 40, nullptr), 1);
    EXPECT_EQ(EVP_CIPHER_CTX_iv_length_of(ctx), 40);
    EVP_CIPHER_CTX_dispose(ctx);
    EVP_CIPHER_app_free(gcm);
}

// A copy whose record answers control 8 with -1 (unknown) has failed.
int unknown_ctrl(EVP_CIPHER_CTX*, int, int, void*) { return -1; }
int one_init(EVP_CIPHER_CTX*, const unsigned char*, const unsigned char*, int) { return 1; }
int one_cipher(EVP_CIPHER_CTX*, unsigned char*, const unsigned char*, size_t) { return 1; }

TEST(CipherCtrlLegacy, CopyAnsweredWithMinusOneFails) {
    EVP_CIPHER* c = EVP_CIPHER_app_new(0, 1, 16);
    EVP_CIPHER_app_set_flags(c, kCustomCopy);
    // Gives each context method data of its own, so that a failed copy has something to clean up.
    EVP_CIPHER_app_set_data_size(c, 8);
    EVP_CIPHER_app_set_init(c, one_init);
    EVP_CIPHER_app_set_do_cipher(c, one_cipher);
    EVP_CIPHER_app_set_ctrl(c, unknown_ctrl);
    EVP_CIPHER_CTX* a = EVP_CIPHER_CTX_alloc();
    EVP_CIPHER_CTX* b = EVP_CIPHER_CTX_alloc();
    const unsigned char key[16] = {};
    ASSERT_EQ(EVP_EncryptInitEngine(a, c, nullptr, key, nullptr), 1);
    // The target must come out empty, with neither cipher nor method data, because both contexts
    // are disposed below and must not share a pointer.
    EXPECT_EQ(EVP_CIPHER_CTX_copy(b, a), 0);
    EXPECT_EQ(EVP_CIPHER_CTX_cipher_of(b), nullptr);
    EXPECT_EQ(EVP_CIPHER_CTX_method_data_of(b), nullptr);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(a, 8, 0, b), 0);
    EVP_CIPHER_CTX_dispose(a);
    EVP_CIPHER_CTX_dispose(b);
    EVP_CIPHER_app_free(c);
}

}  // namespace
