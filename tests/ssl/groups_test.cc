// Key-exchange groups: the list the default provider fills, the default
// list, group names and NIDs both ways (RFC 8422, RFC 7919, RFC 8446
// section 4.2.7), the text and NID setters and the version fit.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/ssl_impl.h"
#include "varnel/err.h"
#include "varnel/objects.h"
#include "internal/prov.h"
#include "varnel/evp.h"
#include "varnel/provider.h"

namespace {

// Checks how a TLS context gathers its key-exchange groups from provider records and how a
// connection then chooses among them. Ctx registers the built-in provider "keys", opens it beside
// "default" and creates the SSL_CTX, so the group list is filled before a test body goes on. A
// second provider table damages one record to test the failure path. Server builds on Ctx and
// gives a connection its own list and a peer list, so shared-group selection runs without a
// handshake. Group lists read back go through ids() to be compared as vectors.
extern "C" const VARL_DISPATCH_ENTRY varl_rsa_keymgmt_functions[];

// "keys": key managers under the group algorithm names (any working table
// will do; the list only asks who serves the name) and the default
// provider's "TLS-GROUP" records. "badrecord": the same, but its third
// record lacks "tls-max-dtls".
const VARL_ALGORITHM_ROW kKeyRows[] = {
    {"EC", "provider=keys", varl_rsa_keymgmt_functions, "EC"},
    {"X25519", "provider=keys", varl_rsa_keymgmt_functions, "X25519"},
    {"X448", "provider=keys", varl_rsa_keymgmt_functions, "X448"},
    {"DH", "provider=keys", varl_rsa_keymgmt_functions, "DH"},
    {nullptr, nullptr, nullptr, nullptr},
};
// Operation 10 is the one request answered with the key rows; for any other the null return says
// that nothing is served there.
const VARL_ALGORITHM_ROW* keys_query(void*, int op, int* no_cache) {
    *no_cache = 0;
    return op == 10 ? kKeyRows : nullptr;
}
// Carries the real callback and its argument through the capability walk, which passes a single
// void* to truncate_third. n counts the records seen so far and must start at 0.
struct Truncating {
    VARL_CALLBACK cb;
    void* arg;
    int n;
};
int truncate_third(const VARL_PARAM* rec, void* data) {
    auto* t = static_cast<Truncating*>(data);
    // The comparison uses the old value of n, so records 0 and 1 pass unchanged, n == 2 is the
    // third record, and later ones pass unchanged again.
    if (t->n++ != 2) return t->cb(rec, t->arg);
    // Nine slots hold the first eight parameters plus the all-null terminator, so whatever stood
    // in the ninth position is cut off. The copy is shallow and lives on this stack frame, so the
    // callback has to finish with it before returning.
    VARL_PARAM copy[9];
    for (int i = 0; i < 8; i++) copy[i] = rec[i];
    copy[8] = VARL_PARAM{nullptr, 0, nullptr, 0, 0};
    return t->cb(copy, t->arg);
}
int bad_capabilities(void* provctx, const char* capability, VARL_CALLBACK cb, void* arg) {
    // t sits on this frame, so the records have to be delivered inside the call below and not
    // after it returns.
    Truncating t{cb, arg, 0};
    return varl_prov_default_capabilities(provctx, capability, truncate_third, &t);
}
const VARL_DISPATCH_ENTRY kKeysProvider[] = {
    {VARL_FUNC_PROVIDER_QUERY_OPERATION, reinterpret_cast<void (*)(void)>(&keys_query)},
    {VARL_FUNC_PROVIDER_GET_CAPABILITIES, reinterpret_cast<void (*)(void)>(&varl_prov_default_capabilities)},
    {0, nullptr},
};
// Differs from kKeysProvider in the capabilities entry alone, so a context that fails with this
// table fails because of the cut record and not for want of key managers.
const VARL_DISPATCH_ENTRY kBadProvider[] = {
    {VARL_FUNC_PROVIDER_QUERY_OPERATION, reinterpret_cast<void (*)(void)>(&keys_query)},
    {VARL_FUNC_PROVIDER_GET_CAPABILITIES, reinterpret_cast<void (*)(void)>(&bad_capabilities)},
    {0, nullptr},
};
int keys_init(const VARL_CORE_HANDLE*, const VARL_DISPATCH_ENTRY*, const VARL_DISPATCH_ENTRY** out, void** provctx) {
    *out = kKeysProvider;
    *provctx = nullptr;
    return 1;
}
int bad_init(const VARL_CORE_HANDLE*, const VARL_DISPATCH_ENTRY*, const VARL_DISPATCH_ENTRY** out, void** provctx) {
    *out = kBadProvider;
    *provctx = nullptr;
    return 1;
}

// A context over "default" plus a provider that serves the group key types.
struct Ctx {
    // On a failure the constructor stops early and leaves ctx null, so a test has to look at ctx
    // or keys to learn how far it got.
    explicit Ctx(const SSL_PROTOCOL_TABLE* method = TLS_any_version_method(), bool bad = false) {
        lib = VARL_LIBRARY_CONTEXT_create();
        // The name must be registered with the library context before VARL_PROVIDER_open can find
        // it.
        if (lib == nullptr || VARL_PROVIDER_add_builtin(lib, "keys", bad ? bad_init : keys_init) != 1) return;
        deflt = VARL_PROVIDER_open(lib, "default");
        keys = VARL_PROVIDER_open(lib, "keys");
        // Both providers must be open by now, because the group list is filled while the SSL_CTX
        // is created.
        if (deflt != nullptr && keys != nullptr) ctx = SSL_CTX_new_ex(lib, nullptr, method);
    }
    // Tears down in the reverse order of building: the SSL_CTX goes before the providers it drew
    // on, and the library context goes last.
    ~Ctx() {
        SSL_CTX_release(ctx);
        VARL_PROVIDER_close(keys);
        VARL_PROVIDER_close(deflt);
        VARL_LIBRARY_CONTEXT_destroy(lib);
    }
    VARL_LIBRARY_CONTEXT* lib = nullptr;
    VARL_PROVIDER* deflt = nullptr;
    VARL_PROVIDER* keys = nullptr;
    SSL_CTX* ctx = nullptr;
};

// Copies the entries, so the result stays valid when the list itself is changed or freed.
std::vector<uint16_t> ids(const uint16_t* p, size_t n) { return std::vector<uint16_t>(p, p + n); }

TEST(Groups, OnlyGroupsWhoseKeysTheSameProviderServesAreKept) {
    // The default provider publishes the records and has EC, X25519, X448
    // and DH key managers: every group is kept.
    SSL_CTX* plain = SSL_CTX_create(TLS_any_version_method());
    ASSERT_NE(plain, nullptr);
    // An empty list would let the loop below pass without checking anything.
    ASSERT_GT(plain->group_list_len, 0u);
    for (size_t i = 0; i < plain->group_list_len; i++) {
        const std::string alg = plain->group_list[i].algorithm;
        EXPECT_TRUE(alg == "EC" || alg == "X25519" || alg == "X448" || alg == "DH") << plain->group_list[i].tlsname;
    }
    // The default list is in order of preference, not of number: x25519 (0x001D) leads, P-256
    // (0x0017) follows, and the five ffdhe groups close it.
    EXPECT_EQ(ids(plain->ext.supported_groups_default, plain->ext.supported_groups_default_len),
              (std::vector<uint16_t>{0x001D, 0x0017, 0x001E, 0x0019, 0x0018, 0x0100, 0x0101, 0x0102, 0x0103,
                                     0x0104}));
    SSL_CTX_release(plain);
}

TEST(Groups, MalformedProviderRecordFailsTheContext) {
    // Errors left by earlier tests could satisfy the search below, so the queue starts empty.
    ERR_empty_queue();
    Ctx c(TLS_any_version_method(), true);
    // A non-null keys shows that the provider itself loaded; what fails is the SSL_CTX creation
    // that reads its records.
    ASSERT_NE(c.keys, nullptr);
    EXPECT_EQ(c.ctx, nullptr);
    bool found = false;
    // Codes are taken one by one until 0 marks an empty queue, since the wanted reason need not be
    // the first or the last one recorded.
    for (uint32_t code; (code = ERR_take_oldest_code()) != 0;)
        found = found || ERR_REASON_ID(code) == ERR_REASON_ID(ERR_R_PASSED_INVALID_ARGUMENT);
    EXPECT_TRUE(found);
}

TEST(Groups, ProviderRecordsFillTheListAndTheDefault) {
    Ctx c;
    ASSERT_NE(c.ctx, nullptr);
    EXPECT_EQ(c.ctx->group_list_len, 50u);
    EXPECT_EQ(ids(c.ctx->ext.supported_groups_default, c.ctx->ext.supported_groups_default_len),
              (std::vector<uint16_t>{0x001D, 0x0017, 0x001E, 0x0019, 0x0018, 0x0100, 0x0101, 0x0102, 0x0103,
                                     0x0104}));
    struct Row {
        uint16_t id;
        const char* tlsname;
        const char* realname;
        const char* alg;
        uint32_t bits;
        int32_t mintls, maxtls, mindtls, maxdtls;
    };
    // In the version columns 0 leaves that end open and -1 rules the protocol family out:
    // secp192r1 stops at TLS 1.2 (0x0303), while ffdhe2048 starts at TLS 1.3 (0x0304) and has no
    // DTLS at all. DTLS numbers count downwards, so 0xFEFF to 0xFEFD runs from 1.0 to 1.2.
    const Row rows[] = {
        {0x0017, "secp256r1", "prime256v1", "EC", 128, 0x0301, 0, 0xFEFF, 0},
        {0x0013, "secp192r1", "prime192v1", "EC", 80, 0x0301, 0x0303, 0xFEFF, 0xFEFD},
        {0x001D, "x25519", "X25519", "X25519", 128, 0x0301, 0, 0xFEFF, 0},
        {0x001E, "x448", "X448", "X448", 224, 0x0301, 0, 0xFEFF, 0},
        {0x0100, "ffdhe2048", "ffdhe2048", "DH", 112, 0x0304, 0, -1, -1},
        {0x0104, "ffdhe8192", "ffdhe8192", "DH", 192, 0x0304, 0, -1, -1},
    };
    for (const Row& r : rows) {
        const tls_group_entry_st* e = tls_group_entry_by_id(c.ctx, r.id);
        // The checks after this dereference e, so a missing entry has to end the test here.
        ASSERT_NE(e, nullptr) << r.id;
        EXPECT_STREQ(e->tlsname, r.tlsname);
        EXPECT_STREQ(e->realname, r.realname);
        EXPECT_STREQ(e->algorithm, r.alg);
        EXPECT_EQ(e->secbits, r.bits) << r.id;
        EXPECT_EQ(e->mintls, r.mintls) << r.id;
        EXPECT_EQ(e->maxtls, r.maxtls) << r.id;
        EXPECT_EQ(e->mindtls, r.mindtls) << r.id;
        EXPECT_EQ(e->maxdtls, r.maxdtls) << r.id;
        EXPECT_EQ(e->is_kem, 0);
    }
    EXPECT_EQ(tls_group_entry_by_id(c.ctx, 0x0022), nullptr);
    EXPECT_EQ(tls_group_entry_by_id(c.ctx, 0), nullptr);
}

TEST(Groups, IdsAndNidsBothWays) {
    struct Row {
        uint16_t id;
        const char* sn;
    };
    // These are object short names, which can differ from the TLS names: id 0x0017 is prime256v1
    // here and secp256r1 in the group list.
    const Row rows[] = {{0x0001, "sect163k1"},  {0x0013, "prime192v1"}, {0x0017, "prime256v1"},
                        {0x0018, "secp384r1"},  {0x0019, "secp521r1"},  {0x001C, "brainpoolP512r1"},
                        {0x001D, "X25519"},     {0x001E, "X448"}};
    for (const Row& r : rows) {
        const int nid = OBJ_short_name_to_nid(r.sn);
        ASSERT_NE(nid, 0) << r.sn;
        EXPECT_EQ(tls_group_id_to_nid(r.id, 0), nid) << r.sn;
        EXPECT_EQ(tls_nid_to_group_id(nid), r.id) << r.sn;
    }
    // Every id of the table whose object the built-in table holds comes
    // back from its nid; the others (GOST) are unknown to the object table.
    int known = 0;
    // The range takes in the curve ids and the ffdhe ids from 0x0100 to 0x0104. Coming back to the
    // same id also shows that no two ids in it share a nid.
    for (unsigned id = 1; id <= 0x01FF; id++) {
        const int nid = tls_group_id_to_nid(static_cast<uint16_t>(id), 0);
        if (nid == 0) continue;
        known++;
        EXPECT_EQ(tls_nid_to_group_id(nid), id) << std::hex << id;
    }
    EXPECT_EQ(known, 35);
    EXPECT_EQ(tls_group_id_to_nid(0x0022, 0), 0);
    // With the second argument 1, an id the object table cannot name comes back as 0x1000000 + id,
    // so 0x1234 gives 0x1001234; with 0 the answer is plain 0. Id 0 gets no flag and stays 0.
    EXPECT_EQ(tls_group_id_to_nid(0x0022, 1), 0x1000022);
    EXPECT_EQ(tls_group_id_to_nid(0x0100, 0), OBJ_short_name_to_nid("ffdhe2048"));
    EXPECT_EQ(tls_group_id_to_nid(0, 1), 0);
    EXPECT_EQ(tls_group_id_to_nid(0x1234, 0), 0);
    EXPECT_EQ(tls_group_id_to_nid(0x1234, 1), 0x1001234);
    // A nid can be valid and still name no group, as sha256 does; that, 0 and a negative number
    // give 0.
    EXPECT_EQ(tls_nid_to_group_id(OBJ_short_name_to_nid("sha256")), 0);
    EXPECT_EQ(tls_nid_to_group_id(0), 0);
    EXPECT_EQ(tls_nid_to_group_id(-5), 0);
}

TEST(Groups, NameOfNidOrFlaggedId) {
    Ctx c;
    SSL* s = SSL_new(c.ctx);
    ASSERT_NE(s, nullptr);
    // The answer is the TLS name even though the nid was looked up as prime256v1. The next call
    // passes 0x1000000 + 0x001D, the flagged form that tls_group_id_to_nid can return.
    EXPECT_STREQ(SSL_group_name_of(s, OBJ_short_name_to_nid("prime256v1")), "secp256r1");
    EXPECT_STREQ(SSL_group_name_of(s, 0x100001D), "x25519");
    EXPECT_EQ(SSL_group_name_of(s, 0x1001234), nullptr);
    EXPECT_EQ(SSL_group_name_of(s, OBJ_short_name_to_nid("sha256")), nullptr);
    SSL_release(s);
}

TEST(Groups, TextListsAndTheirFaults) {
    Ctx c;
    struct Row {
        const char* text;
        std::vector<uint16_t> want;  // empty: the text fails
        bool record;                 // a failure leaves "group '%s' cannot be set"
    };
    // These strings must outlive rows, which stores their c_str() pointers. The lengths straddle
    // the limit: 63 characters still reach the lookup and fail with a record, 64 are refused
    // without one.
    const std::string long_name(64, 'a');
    const std::string at_limit(63, 'a');
    // Case matters, so p-256 fails while P-256 works; x25519 and X25519 both work because one is
    // the TLS name and the other the object name. Blanks around a name are dropped. Two names of
    // one id count as a duplicate, as in P-256:prime256v1, and duplicates and empty elements fail
    // without an error record.
    const Row rows[] = {
        {"P-256", {0x0017}, false},
        {"secp256r1", {0x0017}, false},
        {"prime256v1", {0x0017}, false},
        {"X25519:x448", {0x001D, 0x001E}, false},
        {" x25519 : P-384 :ffdhe2048", {0x001D, 0x0018, 0x0100}, false},
        {"p-256", {}, true},
        {"P-256:p-256", {}, true},
        {"x25519:nosuch", {}, true},
        {at_limit.c_str(), {}, true},
        {"x25519:X25519", {}, false},
        {"P-256:prime256v1", {}, false},
        {"x25519::P-256", {}, false},
        {"x25519:", {}, false},
        {":x25519", {}, false},
        {"", {}, false},
        {" ", {}, false},
        {long_name.c_str(), {}, false},
    };
    for (const Row& r : rows) {
        // Allocated with VARL_malloc because whichever array list points to at the end of the loop
        // body goes to VARL_free. The single entry 0x7777 is a marker that a failed call must
        // leave in place.
        uint16_t* list = static_cast<uint16_t*>(VARL_malloc(sizeof(uint16_t)));
        ASSERT_NE(list, nullptr);
        list[0] = 0x7777;
        size_t len = 1;
        ERR_empty_queue();
        const int ok = tls1_set_groups_text(c.ctx, &list, &len, r.text);
        // With null outputs the text is checked and nothing is stored; the verdict must equal that
        // of the storing call.
        EXPECT_EQ(tls1_set_groups_text(c.ctx, nullptr, nullptr, r.text), ok) << r.text;
        if (r.want.empty()) {
            EXPECT_EQ(ok, 0) << r.text;
            EXPECT_EQ(ids(list, len), std::vector<uint16_t>{0x7777}) << r.text;  // unchanged
            const char* data = nullptr;
            int flags = 0;
            // Peeking returns 0 when nothing was recorded, which is what the silent failures must
            // show.
            const uint32_t code = ERR_peek_newest_line_data(nullptr, nullptr, &data, &flags);
            if (r.record) {
                EXPECT_EQ(ERR_REASON_ID(code), ERR_REASON_ID(ERR_R_PASSED_INVALID_ARGUMENT)) << r.text;
                EXPECT_NE(std::strstr(data, "cannot be set"), nullptr) << r.text;
            } else {
                EXPECT_EQ(code, 0u) << r.text;
            }
        } else {
            EXPECT_EQ(ok, 1) << r.text;
            EXPECT_EQ(ids(list, len), r.want) << r.text;
        }
        VARL_free(list);
    }
}

TEST(Groups, TextListGrowsPastItsFirstBlock) {
    Ctx c;
    ASSERT_NE(c.ctx, nullptr);
    // 45 made-up groups "g0".."g44" with ids 0x0200.. on top of the real ones.
    const size_t base = c.ctx->group_list_len;
    auto* grown = static_cast<tls_group_entry_st*>(
        VARL_realloc(c.ctx->group_list, (base + 45) * sizeof(tls_group_entry_st)));
    ASSERT_NE(grown, nullptr);
    // The context must get the new address at once, because the old block may be gone after the
    // realloc.
    c.ctx->group_list = grown;
    // Used length and capacity both rise to base + 45, so that the name lookup also reaches the
    // new entries.
    c.ctx->group_list_max_len = c.ctx->group_list_len = base + 45;
    std::string text;
    std::vector<uint16_t> want;
    for (size_t i = 0; i < 45; i++) {
        tls_group_entry_st& e = grown[base + i];
        // The memory added by realloc is unset, so the entry is cleared before its fields are
        // filled.
        e = tls_group_entry_st{};
        const std::string name = "g" + std::to_string(i);
        // name ends with this turn of the loop, so the entry needs copies of its own.
        e.tlsname = VARL_strdup(name.c_str());
        e.realname = VARL_strdup(name.c_str());
        e.algorithm = VARL_strdup("EC");
        e.group_id = static_cast<uint16_t>(0x0200 + i);
        // Builds "g0:g1" and so on up to "g44"; no colon precedes the first name, since an empty
        // first element would make the text fail.
        text += (i ? ":" : "") + name;
        want.push_back(e.group_id);
    }
    // The setter starts from no list here and has to provide one with room for all 45 ids, 0x0200
    // to 0x022C.
    uint16_t* list = nullptr;
    size_t len = 0;
    ASSERT_EQ(tls1_set_groups_text(c.ctx, &list, &len, text.c_str()), 1);
    EXPECT_EQ(ids(list, len), want);
    VARL_free(list);
}

TEST(Groups, NidLists) {
    const int x25519 = OBJ_short_name_to_nid("X25519");
    const int p256 = OBJ_short_name_to_nid("prime256v1");
    const int p384 = OBJ_short_name_to_nid("secp384r1");
    const int sect163k1 = OBJ_short_name_to_nid("sect163k1");
    uint16_t* list = nullptr;
    size_t len = 0;
    const int good[] = {x25519, p256, p384, sect163k1};
    ASSERT_EQ(tls1_set_groups(&list, &len, good, 4), 1);
    EXPECT_EQ(ids(list, len), (std::vector<uint16_t>{0x001D, 0x0017, 0x0018, 0x0001}));
    // One list repeats a nid next to itself, one holds the nid of a digest, and one repeats a nid
    // with another in between, which a check of neighbours alone would miss.
    const std::vector<std::vector<int>> bad = {
        {x25519, x25519}, {p256, OBJ_short_name_to_nid("sha256")}, {p384, sect163k1, p384}};
    for (const auto& b : bad) {
        ERR_empty_queue();
        EXPECT_EQ(tls1_set_groups(&list, &len, b.data(), b.size()), 0);
        EXPECT_EQ(ERR_peek_newest_code(), 0u);
        EXPECT_EQ(len, 4u);  // unchanged
    }
    // The object table may lack this name; the lookup then gives 0 and there is nothing to test.
    const int gost = OBJ_short_name_to_nid("id-tc26-gost-3410-2012-256-paramSetA");
    if (gost != 0) {
        EXPECT_EQ(tls1_set_groups(&list, &len, &gost, 1), 0);
    }
    ERR_empty_queue();
    // A count of 0 does leave an error record, unlike the bad lists above.
    EXPECT_EQ(tls1_set_groups(&list, &len, good, 0), 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), SSL_R_BAD_LENGTH);
    VARL_free(list);
}

TEST(Groups, ConfiguredGroupsAndPointFormats) {
    Ctx c;
    SSL* s = SSL_new(c.ctx);
    ASSERT_NE(s, nullptr);
    const uint16_t* g = nullptr;
    size_t n = 0;
    // The connection has no list of its own yet, so the default list of the context is returned.
    tls1_configured_groups(s, &g, &n);
    EXPECT_EQ(ids(g, n), ids(c.ctx->ext.supported_groups_default, c.ctx->ext.supported_groups_default_len));
    // Writes into the connection's own fields while c.ctx supplies the names; from here on this
    // list wins over the context default.
    ASSERT_EQ(tls1_set_groups_text(c.ctx, &s->ext.supportedgroups, &s->ext.supportedgroups_len, "P-384:x25519"), 1);
    tls1_configured_groups(s, &g, &n);
    EXPECT_EQ(ids(g, n), (std::vector<uint16_t>{0x0018, 0x001D}));
    const unsigned char* f = nullptr;
    tls1_point_format_list(s, &f, &n);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(std::vector<unsigned char>(f, f + n), (std::vector<unsigned char>{0, 1, 2}));
    struct SuiteB {
        uint32_t flags;
        std::vector<uint16_t> want;
    };
    // These flags replace the configured P-384:x25519 with a fixed list: 0x10000 gives P-256,
    // 0x20000 gives P-384 and 0x30000 gives P-256, then P-384. The point format list shrinks from
    // 3 entries to 2 at the same time.
    for (const SuiteB& sb : {SuiteB{0x20000, {0x0018}}, SuiteB{0x30000, {0x0017, 0x0018}},
                             SuiteB{0x10000, {0x0017}}}) {
        ssl_cert_own(&s->cert)->cert_flags = sb.flags;
        tls1_configured_groups(s, &g, &n);
        EXPECT_EQ(ids(g, n), sb.want) << sb.flags;
        tls1_point_format_list(s, &f, &n);
        EXPECT_EQ(n, 2u);
    }
    ssl_cert_own(&s->cert)->cert_flags = 0;
    SSL_release(s);
}

TEST(Groups, VersionFit) {
    Ctx c;
    SSL* s = SSL_new(c.ctx);
    ASSERT_NE(s, nullptr);
    struct Row {
        uint16_t id;
        int minv, maxv, isec;
        int fits, tls13;
    };
    // The group's own range is laid over minv to maxv. secp192r1 ends at 0x0303, so it fits 0x0301
    // to 0x0304 with tls13 0, and does not fit when both ends are 0x0304. An isec of 1 refuses
    // groups that are not elliptic.
    const Row rows[] = {
        {0x0013, 0x0301, 0x0304, 0, 1, 0},  // offered, but no TLS 1.3 key share
        {0x0017, 0x0301, 0x0304, 0, 1, 1}, {0x001D, 0x0303, 0x0304, 1, 1, 1},
        {0x0100, 0x0301, 0x0303, 0, 0, 0},  // ffdhe needs TLS 1.3
        {0x0100, 0x0301, 0x0304, 0, 1, 1}, {0x0100, 0x0304, 0x0304, 1, 0, 1},  // not elliptic
        {0x0013, 0x0304, 0x0304, 0, 0, 0}, {0x0022, 0x0301, 0x0304, 0, 0, 0},  // no entry
    };
    for (const Row& r : rows) {
        // -1 is neither of the expected answers, so a call that does not write the flag shows up.
        int tls13 = -1;
        EXPECT_EQ(tls_group_fits_versions(s, r.id, r.minv, r.maxv, r.isec, &tls13), r.fits) << r.id;
        // The flag is checked when the group fits and when it has no entry. For other refusals its
        // value is left open, so the 1 in the ffdhe row with isec 1 is not compared.
        if (r.fits || r.id == 0x0022) {
            EXPECT_EQ(tls13, r.tls13) << r.id;
        }
    }
    // s is reused for the DTLS connection, so the first one is released before the pointer is
    // overwritten.
    SSL_release(s);
    Ctx d(DTLS_any_version_method());
    ASSERT_NE(d.ctx, nullptr);
    s = SSL_new(d.ctx);
    ASSERT_NE(s, nullptr);
    // The DTLS minimum is the larger number, as 0xFEFF to 0xFEFD means 1.0 to 1.2. The null
    // argument shows that the flag output is optional.
    EXPECT_EQ(tls_group_fits_versions(s, 0x0013, 0xFEFF, 0xFEFD, 0, nullptr), 1);
    EXPECT_EQ(tls_group_fits_versions(s, 0x0017, 0xFEFD, 0xFEFD, 0, nullptr), 1);
    EXPECT_EQ(tls_group_fits_versions(s, 0x0100, 0xFEFF, 0xFEFD, 0, nullptr), 0);  // not for DTLS
    SSL_release(s);
}

}  // namespace

namespace {

// Puts the ids into a VARL_malloc block, because Server hands the array to the connection and does
// not free it itself.
uint16_t* dup_ids(std::initializer_list<uint16_t> l) {
    auto* p = static_cast<uint16_t*>(VARL_malloc(l.size() * sizeof(uint16_t)));
    size_t i = 0;
    for (uint16_t v : l) p[i++] = v;
    return p;
}

struct Server {
    // The destructor body releases s first; c, being a member, is destroyed after it, so the
    // context outlives the connection.
    Ctx c;
    SSL* s = nullptr;
    Server(std::initializer_list<uint16_t> own, std::initializer_list<uint16_t> peer) {
        // s stays null on either failure, so a test must check it before use.
        if (c.ctx == nullptr || (s = SSL_new(c.ctx)) == nullptr) return;
        s->server = 1;
        s->ext.supportedgroups = dup_ids(own);
        s->ext.supportedgroups_len = own.size();
        s->ext.peer_supportedgroups = dup_ids(peer);
        s->ext.peer_supportedgroups_len = peer.size();
    }
    ~Server() { SSL_release(s); }
};

TEST(Groups, SharedGroupByPreference) {
    Server sv({0x001D, 0x0017}, {0x0017, 0x0018});
    ASSERT_NE(sv.s, nullptr);
    SSL* s = sv.s;
    // -1 asks for the number of shared groups. P-256 (0x0017) is the one id in both lists, so the
    // count is 1, index 0 gives it, and index 1 is past the end and gives 0.
    EXPECT_EQ(tls1_shared_group_at(s, -1), 1);
    EXPECT_EQ(tls1_shared_group_at(s, 0), 0x0017);
    EXPECT_EQ(tls1_shared_group_at(s, 1), 0);
    EXPECT_EQ(tls1_shared_group_at(s, -2), 0x0017);  // outside Suite B: the first
    EXPECT_EQ(tls1_ecdhe_usable(s, 0x0300C02F), 1);

    Server both({0x001D, 0x0017, 0x0018}, {0x0018, 0x0017, 0x001D});
    ASSERT_NE(both.s, nullptr);
    EXPECT_EQ(tls1_shared_group_at(both.s, 0), 0x0018);  // the client's order
    // With this option set the same lists are walked in the server's order: index 0 moves from
    // 0x0018 to 0x001D, and 0x0018 ends up at index 2.
    both.s->options |= 0x400000;
    EXPECT_EQ(tls1_shared_group_at(both.s, 0), 0x001D);  // the server's order
    EXPECT_EQ(tls1_shared_group_at(both.s, 2), 0x0018);
    EXPECT_EQ(tls1_shared_group_at(both.s, -1), 3);

    Server none({0x001D}, {0x0018});
    ASSERT_NE(none.s, nullptr);
    // Without an overlap the count is 0, and an ECDHE suite cannot be used.
    EXPECT_EQ(tls1_shared_group_at(none.s, -1), 0);
    EXPECT_EQ(tls1_ecdhe_usable(none.s, 0x0300C02F), 0);
    s->server = 0;  // a client never picks
    EXPECT_EQ(tls1_shared_group_at(s, 0), 0);
}

TEST(Groups, GroupChecksAndSuiteB) {
    Server sv({0x001D, 0x0017}, {0x0017, 0x0018});
    ASSERT_NE(sv.s, nullptr);
    SSL* s = sv.s;
    EXPECT_EQ(tls1_group_acceptable(s, 0, 0), 0);
    // A last argument of 1 also checks the id against the server's own list. With 0 the peer's
    // list decides, which is why 0x0018 fails with 1 and passes with 0.
    EXPECT_EQ(tls1_group_acceptable(s, 0x0017, 1), 1);
    EXPECT_EQ(tls1_group_acceptable(s, 0x0018, 1), 0);  // not ours
    EXPECT_EQ(tls1_group_acceptable(s, 0x0018, 0), 1);
    EXPECT_EQ(tls1_group_acceptable(s, 0x001D, 0), 0);  // not the peer's
    EXPECT_EQ(tls1_group_acceptable(s, 0x0013, 0), 0);  // no peer offer
    s->server = 0;
    EXPECT_EQ(tls1_group_acceptable(s, 0x001D, 0), 1);  // a client skips the peer list
    s->server = 1;

    // Suite B 128: the negotiated suite fixes the group.
    ssl_cert_own(&s->cert)->cert_flags = 0x30000;
    // Suite 0x0300C02C ties the choice to P-384 (0x0018), and index -2 asks for that group. The
    // Suite B list stands in for the configured one, so 0x0018 now passes the own-list check
    // although the server was set up with just 0x001D and 0x0017.
    s->s3.new_cipher = ssl3_cipher_by_id(0x0300C02C);
    ASSERT_NE(s->s3.new_cipher, nullptr);
    EXPECT_EQ(tls1_shared_group_at(s, -2), 0x0018);
    EXPECT_EQ(tls1_group_acceptable(s, 0x0018, 1), 1);
    EXPECT_EQ(tls1_group_acceptable(s, 0x0017, 1), 0);
    EXPECT_EQ(tls1_ecdhe_usable(s, 0x0300C02C), 1);
    EXPECT_EQ(tls1_ecdhe_usable(s, 0x0300C02F), 0);
    // Suite 0x0300C02B is tied to P-256 instead, so 0x0018 is refused though the peer offers it.
    s->s3.new_cipher = ssl3_cipher_by_id(0x0300C02B);
    ASSERT_NE(s->s3.new_cipher, nullptr);
    EXPECT_EQ(tls1_shared_group_at(s, -2), 0x0017);
    EXPECT_EQ(tls1_group_acceptable(s, 0x0018, 1), 0);
    // Suite 0x0300C02F has no Suite B group, so -2 gives 0 and even P-256, which both sides list,
    // is refused.
    s->s3.new_cipher = ssl3_cipher_by_id(0x0300C02F);
    EXPECT_EQ(tls1_shared_group_at(s, -2), 0);
    EXPECT_EQ(tls1_group_acceptable(s, 0x0017, 1), 0);
    s->s3.new_cipher = nullptr;
    ssl_cert_own(&s->cert)->cert_flags = 0;
}

}  // namespace

namespace {

// A null key and a key that was given no type both yield 0, the value that means no nid.
TEST(Groups, CurveOfAKey) {
    EXPECT_EQ(ssl_key_curve_nid(nullptr), 0);
    EVP_PKEY* empty = EVP_PKEY_new();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(ssl_key_curve_nid(empty), 0);
    EVP_PKEY_release(empty);
}

}  // namespace
