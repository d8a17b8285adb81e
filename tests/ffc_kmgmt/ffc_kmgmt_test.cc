// The DH, DHX and DSA key managers of the default provider: their rows,
// generation rules and types (every type's parameters validate), named
// groups, import and export, get and set parameters, match and
// validation, with the CAVP DSA key pairs and the RFC 5114 groups.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "ffc/ffc_test_util.h"
#include "ffc_kmgmt/ffc_fixtures.h"
#include "internal/dh.h"
#include "internal/dsa.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "varnel/dh.h"
#include "varnel/dsa.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/param_build.h"

using namespace ffc_test;
using tamzel_test::VectorCase;

namespace {

// A key manager of the default provider and its key data.
class Km {
public:
    // A lookup that finds nothing leaves km_ null. operator bool reports that, so tests check it
    // before they use get().
    explicit Km(const char* name) : km_(EVP_KEYMGMT_lookup(nullptr, name, nullptr)) {}
    ~Km() { EVP_KEYMGMT_release(km_); }
    // A copy would release the same key manager reference a second time in its destructor.
    Km(const Km&) = delete;
    Km& operator=(const Km&) = delete;
    EVP_KEY_MANAGER* get() const { return km_; }
    explicit operator bool() const { return km_ != nullptr; }

private:
    EVP_KEY_MANAGER* km_;
};

// Owns key data together with the manager that made it, because freeing has to go through that
// same manager. Only a reference to the Km is kept, so the Km must be declared first and outlive
// the Key.
struct Key {
    const Km& km;
    void* data;
    Key(const Km& k, void* d) : km(k), data(d) {}
    ~Key() {
        // generate returns null on refusal, and its result goes straight into a Key before the
        // test looks at it.
        if (data != nullptr) evp_keymgmt_op_free(km.get(), data);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
};

// The cast is there only because the maker takes a non-const pointer. The values are string
// literals, so a parameter made here may be used for settings handed in, not as a buffer for an
// answer.
VARL_PARAM text(const char* key, const char* value) {
    return VARL_PARAM_make_utf8_string(key, const_cast<char*>(value), 0);
}

// Runs one generation; nullptr when any step refuses.
void* generate(const Km& km, int selection, const std::vector<VARL_PARAM>& start, const std::vector<VARL_PARAM>& later,
               void* templ = nullptr, varl_param_callback_fn cb = nullptr, void* cbarg = nullptr) {
    // Copies are needed because both lists get a terminator appended, and the lists of the callers
    // are const.
    std::vector<VARL_PARAM> s = start, l = later;
    s.push_back(VARL_PARAM_make_terminator());
    l.push_back(VARL_PARAM_make_terminator());
    void* g = evp_keymgmt_op_gen_init(km.get(), selection, s.data());
    if (g == nullptr) return nullptr;
    void* key = nullptr;
    // The template goes in before the later settings, and both must be accepted before generation
    // runs. If either refuses, key stays null and the cleanup below is still reached.
    if ((templ == nullptr || evp_keymgmt_op_gen_set_template(km.get(), g, templ)) &&
        evp_keymgmt_op_gen_set_params(km.get(), g, l.data()))
        key = evp_keymgmt_op_gen(km.get(), g, cb, cbarg);
    // The context is finished with here whether or not a key was made; the key itself lives on and
    // belongs to the caller.
    evp_keymgmt_op_gen_cleanup(km.get(), g);
    return key;
}

// Whether generation start and then setting `later` are accepted.
bool settings_accepted(const Km& km, const std::vector<VARL_PARAM>& start, const std::vector<VARL_PARAM>& later) {
    std::vector<VARL_PARAM> s = start, l = later;
    s.push_back(VARL_PARAM_make_terminator());
    l.push_back(VARL_PARAM_make_terminator());
    // Selection 4 asks for domain parameters alone. Nothing is generated, so this tests only the
    // handling of the settings, at whichever of the two steps they are given.
    void* g = evp_keymgmt_op_gen_init(km.get(), 4, s.data());
    if (g == nullptr) return false;
    const bool ok = evp_keymgmt_op_gen_set_params(km.get(), g, l.data()) == 1;
    evp_keymgmt_op_gen_cleanup(km.get(), g);
    return ok;
}

std::set<std::string> g_seen;
// Export callback that keeps the names it is handed, up to the entry with a null key that ends the
// array. Clearing first keeps exports apart. The unusual result 7 shows that an export passes on
// the callback's own answer, and also that the callback ran, since stale names would otherwise
// look like fresh ones.
int collect(const VARL_PARAM* params, void*) {
    g_seen.clear();
    for (const VARL_PARAM* p = params; p->key != nullptr; ++p) g_seen.insert(p->key);
    return 7;
}

int g_progress = 0;
// Counts a report only when it has a readable "potential" and an "iteration", so a count above 0
// proves that at least one complete report arrived. It returns 1 for incomplete reports as well;
// the test notices those only through the count.
int count_progress(const VARL_PARAM* params, void*) {
    int stage = -1;
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "potential");
    if (p != nullptr && VARL_PARAM_read_int(p, &stage) && VARL_PARAM_find_const(params, "iteration") != nullptr)
        ++g_progress;
    return 1;
}

TEST(FfcKeyManagers, RowsAndNames) {
    for (const char* name : {"DH", "dhKeyAgreement", "1.2.840.113549.1.3.1", "DHX", "X9.42 DH", "dhpublicnumber",
                             "1.2.840.10046.2.1", "DSA", "dsaEncryption", "1.2.840.10040.4.1"}) {
        Km km(name);
        EXPECT_TRUE(km) << name;
    }
    Km dhx("DHX"), dh("DH"), dsa("DSA");
    ASSERT_TRUE(dhx && dh && dsa);
    EXPECT_STREQ(evp_keymgmt_op_operation_name(dhx.get(), 11), "DH");
    // The DHX manager names "DH" for operation 11, while the DH manager has no such method at all.
    // Like the missing set_params of DSA, a null entry is a regular state that code calling
    // through the rows must allow for.
    EXPECT_EQ(dh.get()->query_operation_name, nullptr);
    EXPECT_EQ(dsa.get()->set_params, nullptr);
}

TEST(FfcKeyManagers, DhGenerationSettings) {
    Km dh("DH"), dhx("DHX");
    ASSERT_TRUE(dh && dhx);
    int one = 1;
    unsigned char seed[20] = {1};
    // start is given when generation begins and later in the settings call after it. A refused
    // case fills only one of the two lists, which shows the step it is about. The types fips186_4
    // and generator are each accepted by one of the two managers and refused by the other. "Group"
    // is refused where "group" is taken, so type names depend on case here, while "FFDHE3072" is
    // accepted as a group name. A refusal with prov_reason 0 has its error left unchecked.
    const struct {
        const Km* km;
        std::vector<VARL_PARAM> start, later;
        bool ok;
        int prov_reason;  // raised when refused
    } kCases[] = {
        {&dh, {text("type", "fips186_4")}, {}, false, ERR_R_PASSED_INVALID_ARGUMENT},
        {&dhx, {text("type", "fips186_4")}, {}, true, 0},
        {&dhx, {text("type", "generator")}, {}, false, ERR_R_PASSED_INVALID_ARGUMENT},
        {&dh, {text("type", "generator")}, {}, true, 0},
        {&dh, {text("type", "group")}, {}, true, 0},
        {&dhx, {text("type", "group")}, {}, true, 0},
        {&dh, {text("type", "Group")}, {}, false, ERR_R_PASSED_INVALID_ARGUMENT},
        {&dh, {text("type", "default")}, {}, true, 0},
        {&dh, {text("group", "FFDHE3072")}, {}, true, 0},
        {&dh, {text("group", "no-such-group")}, {}, false, ERR_R_PASSED_INVALID_ARGUMENT},
        {&dh, {VARL_PARAM_make_int("group", &one)}, {}, false, ERR_R_PASSED_INVALID_ARGUMENT},
        {&dh, {}, {VARL_PARAM_make_int("gindex", &one)}, false, ERR_R_PASSED_INVALID_ARGUMENT},
        {&dh, {}, {VARL_PARAM_make_octet_string("seed", seed, sizeof(seed))}, false, ERR_R_PASSED_INVALID_ARGUMENT},
        {&dh, {}, {VARL_PARAM_make_int("safeprime-generator", &one)}, true, 0},
        // DHX settings at the start of a DHX generation follow the DHX rules.
        {&dhx, {VARL_PARAM_make_int("gindex", &one)}, {}, true, 0},
        {&dhx, {}, {VARL_PARAM_make_int("gindex", &one), VARL_PARAM_make_octet_string("seed", seed, sizeof(seed))},
         true, 0},
        {&dhx, {}, {VARL_PARAM_make_int("safeprime-generator", &one)}, false, ERR_R_UNSUPPORTED},
        {&dhx, {}, {VARL_PARAM_make_int("digest", &one)}, false, 0},
    };
    int i = 0;
    for (const auto& c : kCases) {
        ERR_empty_queue();
        EXPECT_EQ(settings_accepted(*c.km, c.start, c.later), c.ok) << "case " << i;
        if (!c.ok && c.prov_reason != 0) {
            // The queue was emptied at the top of the loop, so the oldest code is the first one
            // this case raised, even if further codes were queued after it.
            const uint32_t code = ERR_take_oldest_code();
            EXPECT_EQ(ERR_LIBRARY_ID(code), ERR_LIB_PROV) << "case " << i;
            EXPECT_EQ(ERR_REASON_ID(code), ERR_REASON_ID(static_cast<uint32_t>(c.prov_reason))) << "case " << i;
        }
        ++i;
    }
    ERR_empty_queue();
}

TEST(FfcKeyManagers, DhNamedGroupGeneration) {
    Km dh("DH");
    ASSERT_TRUE(dh);
    size_t bits2048 = 2048, bits3000 = 3000;
    // The group picks the parameters whatever the type says.
    {
        // Selection 3 asks for a key pair and no template is given, so the parameters have to come
        // from the named group, which wins over the type given beside it.
        Key k(dh, generate(dh, 3, {text("group", "ffdhe3072"), text("type", "generator")}, {}));
        ASSERT_NE(k.data, nullptr);
        auto* d = static_cast<DH*>(k.data);
        EXPECT_EQ(DH_query_group_id(d), FFC_ID_FFDHE3072);
        EXPECT_EQ(DH_query_bits(d), 3072);
        // Selection 7 covers the private value, the public value and the parameters. The last
        // argument is the check type, and the key has to pass under both.
        EXPECT_EQ(evp_keymgmt_op_validate(dh.get(), k.data, 7, 0), 1);
        EXPECT_EQ(evp_keymgmt_op_validate(dh.get(), k.data, 7, 1), 1);
    }
    {
        // Here no group is named and the size decides: 2048 bits leads to ffdhe2048. Selection 4
        // makes parameters without a key, so the public value has to stay null.
        Key k(dh, generate(dh, 4, {text("type", "group"), VARL_PARAM_make_size("pbits", &bits2048)}, {}));
        ASSERT_NE(k.data, nullptr);
        EXPECT_EQ(DH_query_group_id(static_cast<DH*>(k.data)), FFC_ID_FFDHE2048);
        EXPECT_EQ(DH_peek_pub(static_cast<DH*>(k.data)), nullptr);
    }
    // Sizes are not rounded to a nearby group. 3000 bits belongs to no named group, so the request
    // is refused instead of giving the 3072-bit one.
    EXPECT_EQ(generate(dh, 4, {text("type", "group"), VARL_PARAM_make_size("pbits", &bits3000)}, {}), nullptr);
    ERR_empty_queue();
}

// Every generation type's parameters pass the parameter checks of both
// check types, and a key pair made on them passes the key checks.
TEST(FfcKeyManagers, EveryGenerationTypeValidates) {
    // The size parameters in the table are made from the addresses of these locals, so the locals
    // must live as long as the table.
    size_t p1024 = 1024, q160 = 160, p512 = 512;
    const struct {
        const char* km;
        std::vector<VARL_PARAM> params;
        int legacy;  // FIPS 186-2 parameters carry the legacy flag
    } kCases[] = {
        {"DH", {text("type", "generator"), VARL_PARAM_make_size("pbits", &p512)}, 0},
        {"DHX", {text("type", "fips186_2"), VARL_PARAM_make_size("pbits", &p1024), VARL_PARAM_make_size("qbits", &q160)},
         1},
        {"DHX", {text("type", "fips186_4"), VARL_PARAM_make_size("pbits", &p1024), VARL_PARAM_make_size("qbits", &q160)},
         0},
        {"DSA", {text("type", "FIPS186_2"), VARL_PARAM_make_size("pbits", &p1024), VARL_PARAM_make_size("qbits", &q160)},
         1},
        {"DSA", {text("type", "fips186_4"), VARL_PARAM_make_size("pbits", &p1024), VARL_PARAM_make_size("qbits", &q160)},
         0},
        // Below 2048 bits the default type is FIPS 186-2.
        {"DSA", {VARL_PARAM_make_size("pbits", &p1024), VARL_PARAM_make_size("qbits", &q160)}, 1},
    };
    for (const auto& c : kCases) {
        Km km(c.km);
        ASSERT_TRUE(km);
        // The counter is global, so it goes back to 0 for each case; otherwise reports from an
        // earlier case would satisfy the check below.
        g_progress = 0;
        Key params(km, generate(km, 4, c.params, {}, nullptr, count_progress));
        ASSERT_NE(params.data, nullptr) << c.km;
        EXPECT_GT(g_progress, 0) << c.km;
        for (int checktype : {0, 1}) EXPECT_EQ(evp_keymgmt_op_validate(km.get(), params.data, 4, checktype), 1) << c.km;
        // Key data is untyped, so the cast must follow the manager: DSA data is a DSA, and the
        // data of both DH managers is a DH.
        const ffc_params* fp = std::strcmp(c.km, "DSA") == 0 ? varl_dsa_peek_ffc_params(static_cast<DSA*>(params.data))
                                                             : varl_dh_peek_ffc_params(static_cast<DH*>(params.data));
        EXPECT_EQ((fp->flags & FFC_PARAM_FLAG_VALIDATE_LEGACY) != 0, c.legacy == 1) << c.km;
        if (std::strcmp(c.km, "DSA") != 0) {
            EXPECT_EQ(DH_has_flags(static_cast<DH*>(params.data), DH_FLAG_TYPE_MASK),
                      std::strcmp(c.km, "DHX") == 0 ? DH_FLAG_TYPE_DHX : DH_FLAG_TYPE_DH);
        }
        // The parameters just made serve as the template of a second generation, which asks only
        // for a key pair. The match on selection 4 below then confirms that the pair lies on the
        // same domain.
        Key pair(km, generate(km, 3, {}, {}, params.data));
        ASSERT_NE(pair.data, nullptr) << c.km;
        EXPECT_EQ(evp_keymgmt_op_validate(km.get(), pair.data, 7, 1), 1) << c.km;
        EXPECT_EQ(evp_keymgmt_op_match(km.get(), pair.data, params.data, 4), 1) << c.km;
    }
    ERR_empty_queue();
}

TEST(FfcKeyManagers, DsaKeyPairGenerationNeedsParameters) {
    Km dsa("DSA");
    ASSERT_TRUE(dsa);
    // DSA does not choose parameters for a key pair by itself. The same request with a template
    // succeeds in the test above.
    EXPECT_EQ(generate(dsa, 3, {}, {}), nullptr);
    // Type names without regard to case; DH's "group" is no DSA type.
    EXPECT_TRUE(settings_accepted(dsa, {text("type", "FIPS186_4")}, {text("type", "Default")}));
    ERR_empty_queue();
    EXPECT_FALSE(settings_accepted(dsa, {}, {text("type", "group")}));
    EXPECT_EQ(ERR_LIBRARY_ID(ERR_peek_newest_code()), static_cast<uint32_t>(ERR_LIB_PROV));
    // A bad type name has to be refused at the start of generation too, not only in the later
    // settings call.
    EXPECT_FALSE(settings_accepted(dsa, {text("type", "fips186_3")}, {}));
    // 0x80 shares no bit with private (1), public (2) and parameters (4), so there is nothing to
    // generate and no context is returned.
    EXPECT_EQ(evp_keymgmt_op_gen_init(dsa.get(), 0x80, nullptr), nullptr);
    ERR_empty_queue();
}

// Imports every CAVP key pair (FIPS 186-2 and 186-3) into the DSA key
// manager and checks it.
TEST(FfcKeyManagers, DsaCavpKeyPairsImportAndCheck) {
    Km dsa("DSA");
    ASSERT_TRUE(dsa);
    // These carry over from record to record: one with a P sets the group, and the X and Y records
    // after it belong to that group until the next P.
    std::string p, q, g;
    int pairs = 0;
    std::vector<VectorCase> cases = tamzel_test::load_vectors("nist-dsa2vs/FIPS_186-2/KeyPair.rsp");
    for (const VectorCase& c : tamzel_test::load_vectors("nist-dsa2vs/FIPS_186-3/KeyPair.rsp")) cases.push_back(c);
    for (const VectorCase& c : cases) {
        if (c.has("P")) {
            p = c.str("P");
            q = c.str("Q");
            g = c.str("G");
            continue;
        }
        if (!c.has("X")) continue;
        VARL_PARAM_BLD* bld = VARL_PARAM_BLD_create();
        Bn bp = hex_bn(p), bq = hex_bn(q), bg = hex_bn(g), bx = hex_bn(c.str("X")), by = hex_bn(c.str("Y"));
        ASSERT_TRUE(VARL_PARAM_BLD_push_bignum(bld, "p", bp.get()) && VARL_PARAM_BLD_push_bignum(bld, "q", bq.get()) &&
                    VARL_PARAM_BLD_push_bignum(bld, "g", bg.get()) && VARL_PARAM_BLD_push_bignum(bld, "priv", bx.get()) &&
                    VARL_PARAM_BLD_push_bignum(bld, "pub", by.get()));
        VARL_PARAM* params = VARL_PARAM_BLD_to_param(bld);
        Key k(dsa, evp_keymgmt_op_new(dsa.get()));
        // 0x87 is 0x80 together with the private, public and parameter bits 1, 2 and 4.
        ASSERT_EQ(evp_keymgmt_op_import(dsa.get(), k.data, 0x87, params), 1);
        EXPECT_EQ(evp_keymgmt_op_has(dsa.get(), k.data, 7), 1);
        EXPECT_EQ(evp_keymgmt_op_validate(dsa.get(), k.data, 7, 1), 1) << c.line;
        EXPECT_EQ(evp_keymgmt_op_validate(dsa.get(), k.data, 3, 0), 1) << c.line;
        // A public value that does not belong to the private one.
        Key bad(dsa, evp_keymgmt_op_new(dsa.get()));
        // The private value 2 is within range, but its public value is g squared mod p and not the
        // y pushed with it below.
        Bn one = word_bn(2);
        VARL_PARAM_BLD* b2 = VARL_PARAM_BLD_create();
        ASSERT_TRUE(VARL_PARAM_BLD_push_bignum(b2, "p", bp.get()) && VARL_PARAM_BLD_push_bignum(b2, "q", bq.get()) &&
                    VARL_PARAM_BLD_push_bignum(b2, "g", bg.get()) && VARL_PARAM_BLD_push_bignum(b2, "priv", one.get()) &&
                    VARL_PARAM_BLD_push_bignum(b2, "pub", by.get()));
        VARL_PARAM* p2 = VARL_PARAM_BLD_to_param(b2);
        // The import succeeds all the same: it does not compare the two values, so the mismatch
        // comes to light only in validation.
        ASSERT_EQ(evp_keymgmt_op_import(dsa.get(), bad.data, 0x87, p2), 1);
        // Selection 3 ties the public value to the private one and fails. Selection 1 looks at the
        // private value alone, and 2 passes there.
        EXPECT_EQ(evp_keymgmt_op_validate(dsa.get(), bad.data, 3, 1), 0);
        EXPECT_EQ(evp_keymgmt_op_validate(dsa.get(), bad.data, 1, 1), 1);
        // y = p - 1 is outside the range; y itself inside it.
        int res = 0;
        Bn pm1(BN_duplicate(bp.get()));
        BN_decrement_by_word(pm1.get(), 1);
        // res carries the verdict, with 0 for a value in range, while the return value is a
        // separate answer. The range runs from 2 to p - 2, so p - 1 is the first value above it.
        EXPECT_TRUE(varl_dsa_check_public_key_range(static_cast<DSA*>(k.data), by.get(), &res) && res == 0);
        varl_dsa_check_public_key_range(static_cast<DSA*>(k.data), pm1.get(), &res);
        EXPECT_NE(res, 0);
        VARL_PARAM_destroy(p2);
        VARL_PARAM_BLD_destroy(b2);
        VARL_PARAM_destroy(params);
        VARL_PARAM_BLD_destroy(bld);
        ++pairs;
    }
    // Guards against vector files that yield no key pairs, in which case the loop would check
    // nothing and the test would still pass.
    EXPECT_GT(pairs, 10);
    ERR_empty_queue();
}

// A DSA key from the first CAVP key pair, through the key manager.
void* cavp_dsa_key(const Km& dsa, int selection) {
    const ffc_fixtures::Values v = ffc_fixtures::cavp_dsa();
    DSA* d = DSA_create();
    DSA_attach_pqg(d, raw(v.p), raw(v.q), raw(v.g));
    DSA_attach_key_pair(d, raw(v.y), raw(v.x));
    // Duplicating through the manager yields data that a Key can free, holding only what selection
    // asks for. The DSA built here is no longer needed after that.
    void* copy = evp_keymgmt_op_dup(dsa.get(), d, selection);
    DSA_release(d);
    return copy;
}

TEST(FfcKeyManagers, DsaExportGetAndMatch) {
    Km dsa("DSA");
    ASSERT_TRUE(dsa);
    Key k(dsa, cavp_dsa_key(dsa, 0x87));
    ASSERT_NE(k.data, nullptr);
    // Bit 2 alone exports the public value without the parameters it belongs to.
    EXPECT_EQ(evp_keymgmt_op_export(dsa.get(), k.data, 2, collect, nullptr), 7);
    EXPECT_EQ(g_seen, (std::set<std::string>{"pub"}));
    // An empty selection is no error: the callback still runs, with an array that holds nothing
    // but its end.
    EXPECT_EQ(evp_keymgmt_op_export(dsa.get(), k.data, 0, collect, nullptr), 7);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(evp_keymgmt_op_export(dsa.get(), k.data, 0x87, collect, nullptr), 7);
    for (const char* key : {"p", "q", "g", "pub", "priv"}) EXPECT_EQ(g_seen.count(key), 1u) << key;

    char digest[16] = {};
    int bits = 0, max_size = 0;
    // The answers are written into the three locals above, and 16 bytes are enough for "SHA256"
    // with its terminator.
    VARL_PARAM get[] = {VARL_PARAM_make_utf8_string("default-digest", digest, sizeof(digest)),
                        VARL_PARAM_make_int("bits", &bits), VARL_PARAM_make_int("max-size", &max_size),
                        VARL_PARAM_make_terminator()};
    ASSERT_EQ(evp_keymgmt_op_get_params(dsa.get(), k.data, get), 1);
    EXPECT_STREQ(digest, "SHA256");
    EXPECT_EQ(bits, 1024);
    EXPECT_EQ(max_size, DSA_query_size(static_cast<DSA*>(k.data)));

    // Public values decide when both have one; else private values.
    Key pub_only(dsa, evp_keymgmt_op_dup(dsa.get(), k.data, 0x06));
    Key priv_only(dsa, evp_keymgmt_op_dup(dsa.get(), k.data, 0x05));
    ASSERT_NE(pub_only.data, nullptr);
    ASSERT_NE(priv_only.data, nullptr);
    EXPECT_EQ(evp_keymgmt_op_match(dsa.get(), k.data, pub_only.data, 3), 1);
    EXPECT_EQ(evp_keymgmt_op_match(dsa.get(), k.data, priv_only.data, 3), 1);
    // Both copies come from the same key, but they have no key value in common to compare, so they
    // do not match.
    EXPECT_EQ(evp_keymgmt_op_match(dsa.get(), pub_only.data, priv_only.data, 3), 0);
    EXPECT_EQ(evp_keymgmt_op_has(dsa.get(), priv_only.data, 2), 0);
    EXPECT_EQ(evp_keymgmt_op_has(dsa.get(), priv_only.data, 5), 1);
    // A different private value does not match.
    DSA* other = static_cast<DSA*>(evp_keymgmt_op_dup(dsa.get(), priv_only.data, 0x05));
    BIGNUM* x = BN_duplicate(DSA_peek_priv(other));
    BN_increment_by_word(x, 1);
    // x goes over to other here and is freed along with it, so it is not released on its own.
    DSA_attach_key_pair(other, nullptr, x);
    EXPECT_EQ(evp_keymgmt_op_match(dsa.get(), priv_only.data, other, 1), 0);
    evp_keymgmt_op_free(dsa.get(), other);
}

TEST(FfcKeyManagers, DhImportExportAndEncodedPublicKey) {
    Km dhx("DHX");
    ASSERT_TRUE(dhx);
    // Keeps the records with a group or an IUT key pair in file order. The first is then the
    // 1024-bit group and the second is used as the key pair on it.
    std::vector<VectorCase> groups;
    for (const auto& c : tamzel_test::load_vectors("rfc5114/RFC5114.txt"))
        if (c.has("P") || c.has("XstatIUT")) groups.push_back(c);
    // Must be fatal, since the two lines below index records 0 and 1.
    ASSERT_GE(groups.size(), 2u);
    const VectorCase& g = groups[0];   // 1024-bit MODP group with 160-bit q
    const VectorCase& iut = groups[1];
    VARL_PARAM_BLD* bld = VARL_PARAM_BLD_create();
    Bn p = hex_bn(g.str("P")), q = hex_bn(g.str("Q")), gen = hex_bn(g.str("G"));
    Bn x = hex_bn(iut.str("XstatIUT")), y = hex_bn(iut.str("YstatIUT"));
    ASSERT_TRUE(VARL_PARAM_BLD_push_bignum(bld, "p", p.get()) && VARL_PARAM_BLD_push_bignum(bld, "q", q.get()) &&
                VARL_PARAM_BLD_push_bignum(bld, "g", gen.get()) && VARL_PARAM_BLD_queue_long(bld, "priv_len", 160) &&
                VARL_PARAM_BLD_push_bignum(bld, "priv", x.get()) && VARL_PARAM_BLD_push_bignum(bld, "pub", y.get()));
    VARL_PARAM* params = VARL_PARAM_BLD_to_param(bld);
    Key k(dhx, evp_keymgmt_op_new(dhx.get()));
    // 0x80 by itself names neither a key value nor the parameters, so nothing is imported. The
    // refusal leaves k.data fit for the real import on the next line.
    EXPECT_EQ(evp_keymgmt_op_import(dhx.get(), k.data, 0x80, params), 0);
    ASSERT_EQ(evp_keymgmt_op_import(dhx.get(), k.data, 0x87, params), 1);
    VARL_PARAM_destroy(params);
    VARL_PARAM_BLD_destroy(bld);
    auto* d = static_cast<DH*>(k.data);
    // Only numbers were imported, so the group has to be recognised from their values.
    EXPECT_EQ(DH_query_group_id(d), FFC_ID_DH_1024_160);
    EXPECT_EQ(DH_has_flags(d, DH_FLAG_TYPE_MASK), DH_FLAG_TYPE_DHX);
    EXPECT_EQ(evp_keymgmt_op_validate(dhx.get(), k.data, 7, 0), 1);

    // 0x84 adds bit 0x80 to the parameters. priv_len is expected among the names; pub is not,
    // because bit 2 is missing.
    EXPECT_EQ(evp_keymgmt_op_export(dhx.get(), k.data, 0x84, collect, nullptr), 7);
    for (const char* key : {"p", "q", "g", "priv_len"}) EXPECT_EQ(g_seen.count(key), 1u) << key;
    EXPECT_EQ(g_seen.count("pub"), 0u);

    unsigned char enc[128] = {};
    int bits = 0;
    VARL_PARAM get[] = {VARL_PARAM_make_octet_string("encoded-pub-key", enc, sizeof(enc)),
                        VARL_PARAM_make_int("bits", &bits), VARL_PARAM_make_terminator()};
    ASSERT_EQ(evp_keymgmt_op_get_params(dhx.get(), k.data, get), 1);
    // The encoded public value is as long as p: 1024 bits make 128 bytes, most significant byte
    // first, which is how it is read back below.
    EXPECT_EQ(get[0].return_size, 128u);
    EXPECT_EQ(bits, 1024);
    Bn back(BN_from_bytes_be(enc, 128, nullptr));
    EXPECT_EQ(BN_compare(back.get(), y.get()), 0);
    unsigned char small[64];
    VARL_PARAM too_small[] = {VARL_PARAM_make_octet_string("encoded-pub-key", small, sizeof(small)),
                              VARL_PARAM_make_terminator()};
    // 64 bytes cannot hold the 128-byte value, and the call must fail instead of cutting it short.
    EXPECT_EQ(evp_keymgmt_op_get_params(dhx.get(), k.data, too_small), 0);

    // Setting the encoded public value: in range is taken, 1 is refused.
    Key params_only(dhx, evp_keymgmt_op_dup(dhx.get(), k.data, 0x04));
    VARL_PARAM set[] = {VARL_PARAM_make_octet_string("encoded-pub-key", enc, 128), VARL_PARAM_make_terminator()};
    ASSERT_EQ(evp_keymgmt_op_set_params(dhx.get(), params_only.data, set), 1);
    // 0x06 compares the public value and the parameters together, showing that the encoded form
    // gave back the same key.
    EXPECT_EQ(evp_keymgmt_op_match(dhx.get(), params_only.data, k.data, 0x06), 1);
    unsigned char one = 1;
    VARL_PARAM set_one[] = {VARL_PARAM_make_octet_string("encoded-pub-key", &one, 1), VARL_PARAM_make_terminator()};
    EXPECT_EQ(evp_keymgmt_op_set_params(dhx.get(), params_only.data, set_one), 0);
    ERR_empty_queue();
}

// Keys that differ only in q match on their domain parameters.
TEST(FfcKeyManagers, DomainMatchLeavesQOut) {
    Km dh("DH");
    ASSERT_TRUE(dh);
    Key a(dh, generate(dh, 4, {text("group", "ffdhe2048")}, {}));
    ASSERT_NE(a.data, nullptr);
    Key b(dh, evp_keymgmt_op_dup(dh.get(), a.data, 4));
    ASSERT_NE(b.data, nullptr);
    ffc_params* fb = varl_dh_peek_ffc_params(static_cast<DH*>(b.data));
    // Only q of the copy becomes 11; the nulls leave p and g as they were, which the match on the
    // next line depends on. release() gives the number up to the parameters.
    varl_ffc_params_take_pqg(fb, nullptr, word_bn(11).release(), nullptr);
    EXPECT_EQ(evp_keymgmt_op_match(dh.get(), a.data, b.data, 4), 1);
    ffc_params* fa = varl_dh_peek_ffc_params(static_cast<DH*>(a.data));
    // The ffdhe groups use 2 as g, so 5 makes the two domains differ in a number that the match
    // does compare.
    varl_ffc_params_take_pqg(fa, nullptr, nullptr, word_bn(5).release());
    EXPECT_EQ(evp_keymgmt_op_match(dh.get(), a.data, b.data, 4), 0);
}

}  // namespace
