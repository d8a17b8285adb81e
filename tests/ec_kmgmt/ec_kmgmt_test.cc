// The "EC" and "SM2" key managers: import and export by selection, the
// parameters a key answers, settings, validation, matching, duplication,
// generation, and the front end reaching them by name.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/ec.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "internal/x509_store.h"
#include "internal/prov_tables.h"
#include "tests/support/hex.h"
#include "varnel/core_dispatch.h"
#include "varnel/evp.h"
#include "varnel/param_build.h"

namespace {

using tamzel_test::Bytes;

// Drives the key managers through their dispatch tables, the way the library core would, and
// checks what they answer. fn looks a function up by its number and Km wraps each lookup as a
// typed call, while the keys themselves are plain EC_KEY objects passed as void pointers. An
// export hands its records to a callback: collect stores them for inspection, and import_cb feeds
// them straight into a second manager, so an export and an import run as one call. Selections are
// bit sets shared by all the tests: 1 is the private key, 2 the public key, 4 the domain
// parameters and 0x80 the other parameters. The last two tests reach the same managers through the
// EVP functions instead.
template <typename F>
F fn(const VARL_DISPATCH_ENTRY* table, int id) {
    // An entry with function_id 0 ends the table, so 0 can't be looked up as a function.
    for (; table->function_id != 0; ++table)
        if (table->function_id == static_cast<uint32_t>(id)) return reinterpret_cast<F>(table->function);
    // The Km methods call the result without looking at it, so an id they use has to be in the
    // table; a null return is for ids the table lacks.
    return nullptr;
}

// The functions of one key manager.
struct Km {
    // Borrowed: a Km never frees its table.
    const VARL_DISPATCH_ENTRY* t;
    void* make() const { return fn<void* (*)(void*)>(t, EVP_KM_NEW)(nullptr); }
    void release(void* k) const { fn<void (*)(void*)>(t, EVP_KM_FREE)(k); }
    int import(void* k, int sel, const VARL_PARAM* p) const {
        return fn<int (*)(void*, int, const VARL_PARAM*)>(t, EVP_KM_IMPORT)(k, sel, p);
    }
    // The result is also how a callback's failure shows: when import_cb returns 0, the tests
    // expect 0 here.
    int export_to(void* k, int sel, varl_param_callback_fn cb, void* arg) const {
        return fn<int (*)(void*, int, varl_param_callback_fn, void*)>(t, EVP_KM_EXPORT)(k, sel, cb, arg);
    }
    int get(void* k, VARL_PARAM* p) const { return fn<int (*)(void*, VARL_PARAM*)>(t, EVP_KM_GET_PARAMS)(k, p); }
    int set(void* k, const VARL_PARAM* p) const {
        return fn<int (*)(void*, const VARL_PARAM*)>(t, EVP_KM_SET_PARAMS)(k, p);
    }
    int has(const void* k, int sel) const { return fn<int (*)(const void*, int)>(t, EVP_KM_HAS)(k, sel); }
    // type picks how thorough the check is asked to be; the tests leave it at 0 except for one
    // public key check with 1.
    int validate(const void* k, int sel, int type = 0) const {
        return fn<int (*)(const void*, int, int)>(t, EVP_KM_VALIDATE)(k, sel, type);
    }
    int match(const void* a, const void* b, int sel) const {
        return fn<int (*)(const void*, const void*, int)>(t, EVP_KM_MATCH)(a, b, sel);
    }
    void* dup(const void* k, int sel) const { return fn<void* (*)(const void*, int)>(t, EVP_KM_DUP)(k, sel); }
    const VARL_PARAM* types(int sel) const { return fn<const VARL_PARAM* (*)(int)>(t, EVP_KM_EXPORT_TYPES)(sel); }
    const char* op_name(int op) const { return fn<const char* (*)(int)>(t, EVP_KM_QUERY_OPERATION_NAME)(op); }
    void* gen_init(int sel, const VARL_PARAM* p) const {
        return fn<void* (*)(void*, int, const VARL_PARAM*)>(t, EVP_KM_GEN_INIT)(nullptr, sel, p);
    }
    int gen_template(void* g, void* k) const { return fn<int (*)(void*, void*)>(t, EVP_KM_GEN_SET_TEMPLATE)(g, k); }
    void* gen(void* g) const {
        return fn<void* (*)(void*, varl_param_callback_fn, void*)>(t, EVP_KM_GEN)(g, nullptr, nullptr);
    }
    void gen_cleanup(void* g) const { fn<void (*)(void*)>(t, EVP_KM_GEN_CLEANUP)(g); }
    // The reference handed to load is the address of the caller's pointer, and its size is that of
    // a pointer, not of a key. On success the pointer is emptied, so the caller goes on with the
    // returned key alone.
    void* load(EC_KEY** slot) const {
        return fn<void* (*)(const void*, size_t)>(t, EVP_KM_LOAD)(slot, sizeof *slot);
    }
};

const Km kEc{varl_ec_keymgmt_functions};
const Km kSm2{varl_sm2_keymgmt_functions};

// What an export hands over, by name.
struct Seen {
    std::map<std::string, Bytes> values;
    std::map<std::string, unsigned> types;
};

// Copies the bytes out of the records, so that a test can read them after the export has returned.
// Integers are kept in the machine's own byte order. A later export into the same Seen overwrites
// names it already holds.
int collect(const VARL_PARAM* params, void* arg) {
    auto* s = static_cast<Seen*>(arg);
    for (const VARL_PARAM* p = params; p->key != nullptr; ++p) {
        const auto* d = static_cast<const uint8_t*>(p->data);
        s->values[p->key] = Bytes(d, d + p->data_size);
        s->types[p->key] = p->data_type;
    }
    return 1;
}

// Exports from one key manager and imports into a fresh key of another.
struct Moved {
    // The test sets the target manager and the import selection, which may differ from the
    // export's selection. The callback fills in key, and the test releases it through the same
    // target manager.
    const Km* to;
    int selection;
    void* key = nullptr;
};

int import_cb(const VARL_PARAM* params, void* arg) {
    auto* m = static_cast<Moved*>(arg);
    // The key is stored before the import runs, so a refused import still leaves it in m->key for
    // the test to release.
    m->key = m->to->make();
    return m->to->import(m->key, m->selection, params);
}

// Returns a new key that the caller releases. It uses EXPECT_TRUE because the ASSERT macros can't
// be used in a function that returns a value.
EC_KEY* generated(int nid) {
    EC_KEY* k = EC_KEY_create_by_curve_name(nid);
    EXPECT_TRUE(EC_KEY_generate_key(k));
    return k;
}

TEST(EcKeyManager, ExportImportBySelection) {
    EC_KEY* key = generated(415);
    Seen s;
    // 0x87 is 1 + 2 + 4 + 0x80: private key, public key, domain parameters and other parameters
    // together.
    ASSERT_EQ(kEc.export_to(key, 0x87, collect, &s), 1);
    for (const char* name : {"group", "point-format", "encoding", "decoded-from-explicit", "pub", "priv",
                             "use-cofactor-flag"})
        EXPECT_EQ(s.values.count(name), 1u) << name;
    // "pub" is compressed, the encoded public key is not.
    EXPECT_EQ(s.values["pub"].size(), 33u);
    // 32 octets is the width of the P-256 order, so a private value with leading zeros has the
    // same length.
    EXPECT_EQ(s.values["priv"].size(), 32u);
    // 1 | 4 asks for a private key without its public key, and the next line, 3, for a key pair
    // without its domain parameters. Both are refused.
    EXPECT_EQ(kEc.export_to(key, 1 | 4, collect, &s), 0);
    EXPECT_EQ(kEc.export_to(key, 3, collect, &s), 0);

    // 7 leaves out the other parameters (0x80) and 0x87 takes them in; a full key must come
    // through either way.
    for (int sel : {7, 0x87}) {
        Moved m{&kEc, sel};
        ASSERT_EQ(kEc.export_to(key, sel, import_cb, &m), 1) << sel;
        EXPECT_EQ(kEc.match(m.key, key, 7), 1);
        EXPECT_EQ(kEc.validate(m.key, 0x87), 1);
        kEc.release(m.key);
    }
    // Key parts without domain parameters are refused.
    Moved m{&kEc, 3};
    // The export runs with 7 and succeeds in handing over a full set. It is the import, run with
    // 3, that refuses, and its 0 comes back as the export's result.
    EXPECT_EQ(kEc.export_to(key, 7, import_cb, &m), 0);
    kEc.release(m.key);
    // The SM2 manager takes no P-256 key.
    Moved sm2{&kSm2, 7};
    EXPECT_EQ(kEc.export_to(key, 7, import_cb, &sm2), 0);
    kSm2.release(sm2.key);
    EC_KEY_release(key);

    EC_KEY* on_sm2 = generated(1172);
    // The refusal holds in the other direction too: a key on curve 1172, SM2, doesn't enter the EC
    // manager, but moves between two SM2 keys.
    Moved to_ec{&kEc, 7};
    EXPECT_EQ(kSm2.export_to(on_sm2, 7, import_cb, &to_ec), 0);
    kEc.release(to_ec.key);
    Moved to_sm2{&kSm2, 7};
    EXPECT_EQ(kSm2.export_to(on_sm2, 7, import_cb, &to_sm2), 1);
    EXPECT_EQ(kSm2.validate(to_sm2.key, 0x87), 1);
    kSm2.release(to_sm2.key);
    EC_KEY_release(on_sm2);
}

TEST(EcKeyManager, ParametersAnswered) {
    EC_KEY* key = generated(716);  // P-521
    // dfe and cof start at -1 so that an answer of 0 differs from no answer at all.
    int bits = 0, sec = 0, size = 0, dfe = -1, cof = -1;
    char digest[16] = {0}, group[32] = {0};
    unsigned char enc[200], pub[100], priv[80], order[80];
    // The checks below find the sizes by position: 7 is "encoded-pub-key", 8 "pub", 9 "priv" and
    // 10 "order". Keep those numbers in step when adding a record.
    VARL_PARAM params[] = {VARL_PARAM_make_int("bits", &bits),
                           VARL_PARAM_make_int("security-bits", &sec),
                           VARL_PARAM_make_int("max-size", &size),
                           VARL_PARAM_make_int("decoded-from-explicit", &dfe),
                           VARL_PARAM_make_int("use-cofactor-flag", &cof),
                           VARL_PARAM_make_utf8_string("default-digest", digest, sizeof digest),
                           VARL_PARAM_make_utf8_string("group", group, sizeof group),
                           VARL_PARAM_make_octet_string("encoded-pub-key", enc, sizeof enc),
                           VARL_PARAM_make_octet_string("pub", pub, sizeof pub),
                           VARL_PARAM_make_bignum("priv", priv, sizeof priv),
                           VARL_PARAM_make_bignum("order", order, sizeof order),
                           VARL_PARAM_make_terminator()};
    ASSERT_EQ(kEc.get(key, params), 1);
    EXPECT_EQ(bits, 521);
    EXPECT_EQ(sec, 256);
    // The largest DER signature: each of the two integers takes 2 + 66 octets, 136 together, and
    // the sequence header takes 3 because the length is above 127, which makes 139.
    EXPECT_EQ(size, 139);
    EXPECT_EQ(dfe, 0);
    EXPECT_EQ(cof, 0);
    EXPECT_STREQ(digest, "SHA256");
    EXPECT_STREQ(group, "secp521r1");
    // One form octet and two coordinates of 66 octets: 1 + 2 * 66 = 133. The compressed "pub"
    // below has one coordinate, 1 + 66 = 67.
    EXPECT_EQ(params[7].return_size, 133u);
    EXPECT_EQ(enc[0], 0x04);
    EXPECT_EQ(params[8].return_size, 67u);
    // "priv" keeps the order's full 66 octets.
    EXPECT_EQ(params[9].return_size, 66u);
    // Unlike "priv", "order" is padded to the whole buffer offered, so the size is 80 although the
    // number fits in 66 octets.
    EXPECT_EQ(params[10].return_size, sizeof order);
    EC_KEY_release(key);

    // SM2 names its own digest and offers qx and qy.
    EC_KEY* sm2 = generated(1172);
    unsigned char qx[32], qy[32];
    VARL_PARAM sp[] = {VARL_PARAM_make_utf8_string("default-digest", digest, sizeof digest),
                       VARL_PARAM_make_bignum("qx", qx, sizeof qx), VARL_PARAM_make_bignum("qy", qy, sizeof qy),
                       VARL_PARAM_make_terminator()};
    ASSERT_EQ(kSm2.get(sm2, sp), 1);
    EXPECT_STREQ(digest, "SM3");
    EXPECT_EQ(sp[1].return_size, 32u);
    EC_KEY_release(sm2);

    EC_KEY* bare = EC_KEY_create();
    ERR_empty_queue();
    // A key without a group can't answer. The queue is emptied first, so that the reason read next
    // comes from this call.
    EXPECT_EQ(kEc.get(bare, params), 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), 177);
    EC_KEY_release(bare);

    EC_KEY* params_only = EC_KEY_create_by_curve_name(415);
    VARL_PARAM only_enc[] = {VARL_PARAM_make_octet_string("encoded-pub-key", enc, sizeof enc),
                             VARL_PARAM_make_terminator()};
    ERR_empty_queue();
    // Here the group is present but no public key was made, which gives a different reason from
    // the missing group above.
    EXPECT_EQ(kEc.get(params_only, only_enc), 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), 220);
    EC_KEY_release(params_only);
}

// Characteristic-two groups also answer with their field's basis.
TEST(EcKeyManager, BinaryFieldBasis) {
    // k holds the middle exponents of the field polynomial in rising order. A trinomial has one,
    // so zeros in the other two places mark it.
    struct Case {
        int nid;
        const char* basis;
        int m;
        int k[3];
    };
    // Curve 727 uses x^233 + x^74 + 1, which has one middle exponent, 74. Curve 721 uses x^163 +
    // x^7 + x^6 + x^3 + 1, which gives 3, 6 and 7.
    for (const Case& c : {Case{727, "tpBasis", 233, {74, 0, 0}}, Case{721, "ppBasis", 163, {3, 6, 7}}}) {
        EC_KEY* key = EC_KEY_create_by_curve_name(c.nid);
        ASSERT_NE(key, nullptr) << c.nid;
        int m = 0, tp = 0, k1 = 0, k2 = 0, k3 = 0;
        char basis[16] = {0}, field[32] = {0};
        // Both kinds of basis are asked for at once. The call must still succeed, although "tp"
        // applies to one kind and "k1" to "k3" to the other.
        VARL_PARAM p[] = {VARL_PARAM_make_int("m", &m), VARL_PARAM_make_utf8_string("basis-type", basis, sizeof basis),
                          VARL_PARAM_make_int("tp", &tp), VARL_PARAM_make_int("k1", &k1),
                          VARL_PARAM_make_int("k2", &k2), VARL_PARAM_make_int("k3", &k3),
                          VARL_PARAM_make_utf8_string("field-type", field, sizeof field), VARL_PARAM_make_terminator()};
        ASSERT_EQ(kEc.get(key, p), 1) << c.nid;
        EXPECT_EQ(m, c.m);
        EXPECT_STREQ(basis, c.basis);
        EXPECT_STREQ(field, "characteristic-two-field");
        if (c.k[1] == 0) {
            EXPECT_EQ(tp, c.k[0]);
        } else {
            EXPECT_EQ(k1, c.k[0]);
            EXPECT_EQ(k2, c.k[1]);
            EXPECT_EQ(k3, c.k[2]);
        }
        EC_KEY_release(key);
    }
}

TEST(EcKeyManager, SettingsAndValidation) {
    EC_KEY* src = generated(415);
    unsigned char* q = nullptr;
    const size_t qlen = EC_KEY_public_to_buf(src, EC_POINT_FORM_UNCOMPRESSED, &q, nullptr);
    EC_KEY* key = EC_KEY_create_by_curve_name(415);
    // A size of 0 for these strings leaves the length to be taken from the terminator, whereas the
    // octet string needs its real length.
    VARL_PARAM set[] = {VARL_PARAM_make_octet_string("encoded-pub-key", q, qlen),
                        VARL_PARAM_make_utf8_string("point-format", const_cast<char*>("compressed"), 0),
                        VARL_PARAM_make_utf8_string("group-check", const_cast<char*>("named-nist"), 0),
                        VARL_PARAM_make_terminator()};
    ASSERT_EQ(kEc.set(key, set), 1);
    VARL_free(q);
    // Setting the encoded point gives the key its public part (2) while the private part (1) stays
    // absent.
    EXPECT_EQ(kEc.has(key, 2), 1);
    EXPECT_EQ(kEc.has(key, 1), 0);
    EXPECT_EQ(kEc.match(key, src, 2 | 4), 1);
    // The key has no private value to compare with the one in src, so a private match fails.
    EXPECT_EQ(kEc.match(key, src, 1), 0);
    EXPECT_EQ(EC_KEY_query_point_form(key), EC_POINT_FORM_COMPRESSED);
    EXPECT_EQ(kEc.validate(key, 4 | 2), 1);
    EXPECT_EQ(kEc.validate(key, 2, 1), 1);

    // A named-nist check refuses a curve that is not NIST's.
    EC_KEY* k1 = generated(714);  // secp256k1
    EC_KEY_add_flags(k1, EC_KEY_CHECK_NAMED | EC_KEY_CHECK_NAMED_NIST);
    EXPECT_EQ(kEc.validate(k1, 4), 0);
    // With the NIST flag gone the plain named check remains, and secp256k1 passes it as a built-in
    // curve.
    EC_KEY_drop_flags(k1, EC_KEY_CHECK_NAMED_NIST);
    EXPECT_EQ(kEc.validate(k1, 4), 1);
    // A mismatched pair fails the pairwise check.
    ASSERT_TRUE(EC_KEY_put_public_point(k1, EC_GROUP_peek_generator(EC_KEY_peek_group(k1))));
    // The public point is now the generator, which belongs to the private value 1. The private
    // value by itself is still in range, so selection 1 passes; selection 3 compares the two
    // halves and fails.
    EXPECT_EQ(kEc.validate(k1, 1), 1);
    EXPECT_EQ(kEc.validate(k1, 3), 0);

    // Duplicating with 4 alone copies the group and leaves the key pair behind.
    void* part = kEc.dup(src, 4);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(kEc.has(part, 4), 1);
    EXPECT_EQ(kEc.has(part, 2), 0);
    kEc.release(part);

    EC_KEY* slot = src;
    // The SM2 manager refuses a key on another curve and must leave slot as it was, because the
    // next line loads from it again.
    EXPECT_EQ(kSm2.load(&slot), nullptr);
    EXPECT_EQ(kEc.load(&slot), src);
    // The load moved the key rather than copying it: the returned pointer is src and slot is
    // empty, so src is still released just once.
    EXPECT_EQ(slot, nullptr);
    EC_KEY_release(src);
    EC_KEY_release(key);
    EC_KEY_release(k1);

    EXPECT_STREQ(kEc.op_name(VARL_OP_KEYEXCH), "ECDH");
    EXPECT_STREQ(kEc.op_name(VARL_OP_SIGNATURE), "ECDSA");
    EXPECT_EQ(kEc.op_name(VARL_OP_ASYM_CIPHER), nullptr);
    EXPECT_STREQ(kSm2.op_name(VARL_OP_SIGNATURE), "SM2");
}

TEST(EcKeyManager, TypeLists) {
    // An empty selection gives no list at all, not a list holding just the terminator.
    EXPECT_EQ(kEc.types(0), nullptr);
    auto count = [](const VARL_PARAM* p) {
        int n = 0;
        for (; p->key != nullptr; ++p) ++n;
        return n;
    };
    EXPECT_EQ(count(kEc.types(1)), 1);
    EXPECT_EQ(count(kEc.types(3)), 2);
    EXPECT_EQ(count(kEc.types(4)), 12);
    // The key pair gives 2 records and the domain parameters 12, so the other parameters add 16 -
    // 2 - 12 = 2.
    EXPECT_EQ(count(kEc.types(0x87)), 16);
    EXPECT_STREQ(kEc.types(0x80)[0].key, "use-cofactor-flag");
    EXPECT_STREQ(kEc.types(6)[0].key, "pub");
    EXPECT_STREQ(kEc.types(6)[1].key, "group");
}

TEST(EcKeyManager, Generation) {
    VARL_PARAM named[] = {VARL_PARAM_make_utf8_string("group", const_cast<char*>("P-384"), 0),
                          VARL_PARAM_make_utf8_string("group-check", const_cast<char*>("named"), 0),
                          VARL_PARAM_make_terminator()};
    // A selection of 0 asks for nothing to be made, so no generation context is returned, even
    // with a good group.
    EXPECT_EQ(kEc.gen_init(0, named), nullptr);
    void* g = kEc.gen_init(3, named);
    ASSERT_NE(g, nullptr);
    auto* key = static_cast<EC_KEY*>(kEc.gen(g));
    // The generated key outlives the context it came from; the checks below use it after the
    // cleanup.
    kEc.gen_cleanup(g);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(EC_GROUP_query_curve_nid(EC_KEY_peek_group(key)), 715);
    // The "group-check" setting has to reach the generated key as its check flags.
    EXPECT_EQ(EC_KEY_query_flags(key) & EC_KEY_CHECK_MASK, static_cast<unsigned>(EC_KEY_CHECK_NAMED));
    EXPECT_EQ(kEc.validate(key, 0x87), 1);

    // Parameters only, from a template.
    g = kEc.gen_init(4, nullptr);
    // The template supplies the group, and selection 4 means that no key pair is generated on it.
    ASSERT_EQ(kEc.gen_template(g, key), 1);
    auto* params_only = static_cast<EC_KEY*>(kEc.gen(g));
    kEc.gen_cleanup(g);
    ASSERT_NE(params_only, nullptr);
    EXPECT_EQ(kEc.has(params_only, 4), 1);
    EXPECT_EQ(kEc.has(params_only, 2), 0);
    EC_KEY_release(params_only);
    EC_KEY_release(key);

    // No group at all.
    g = kEc.gen_init(3, nullptr);
    ERR_empty_queue();
    // A missing group is reported when generating, not at gen_init, and the context still has to
    // be cleaned up.
    EXPECT_EQ(kEc.gen(g), nullptr);
    kEc.gen_cleanup(g);

    // SM2 picks its curve by itself.
    g = kSm2.gen_init(3, nullptr);
    auto* sm2 = static_cast<EC_KEY*>(kSm2.gen(g));
    kSm2.gen_cleanup(g);
    ASSERT_NE(sm2, nullptr);
    EXPECT_EQ(EC_GROUP_query_curve_nid(EC_KEY_peek_group(sm2)), 1172);
    EXPECT_EQ(kSm2.validate(sm2, 0x87), 1);
    EC_KEY_release(sm2);
}

// The front end finds the key manager by name and builds keys from records.
TEST(EcKeyManager, ThroughTheFrontEnd) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_create_for_name(nullptr, "EC", nullptr);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(EVP_PKEY_keygen_start(ctx), 1);
    VARL_PARAM named[] = {VARL_PARAM_make_utf8_string("group", const_cast<char*>("prime256v1"), 0),
                          VARL_PARAM_make_terminator()};
    // The group is set after keygen_start, which puts the context into the operation the parameter
    // belongs to.
    ASSERT_EQ(EVP_PKEY_CTX_apply_params(ctx, named), 1);
    EVP_PKEY* pk = nullptr;
    ASSERT_EQ(EVP_PKEY_generate(ctx, &pk), 1);
    EVP_PKEY_CTX_release(ctx);
    int bits = 0;
    char group[32] = {0};
    VARL_PARAM q[] = {VARL_PARAM_make_int("bits", &bits), VARL_PARAM_make_utf8_string("group", group, sizeof group),
                      VARL_PARAM_make_terminator()};
    ASSERT_EQ(EVP_PKEY_get_params(pk, q), 1);
    EXPECT_EQ(bits, 256);
    EXPECT_STREQ(group, "prime256v1");
    // The key's group name, from the key manager and from a legacy key.
    char name[16];
    size_t len = 0;
    ASSERT_EQ(EVP_PKEY_query_group_name(pk, name, sizeof name, &len), 1);
    EXPECT_STREQ(name, "prime256v1");
    // The length leaves out the terminator, but the buffer needs room for it: 10 characters take
    // 11 bytes, so the call below with 10 fails.
    EXPECT_EQ(len, 10u);
    EXPECT_EQ(EVP_PKEY_query_group_name(pk, name, 10, &len), 0);
    // The legacy copy answers too.
    const EC_KEY* legacy = EVP_PKEY_borrow_EC_KEY(pk);
    // The EC_KEY is borrowed from pk: it isn't released here and mustn't be used once pk is.
    ASSERT_NE(legacy, nullptr);
    EXPECT_EQ(EC_KEY_check_key(legacy), 1);
    EVP_PKEY_release(pk);
    EVP_PKEY* old = EVP_PKEY_new();
    // Attaching hands the new key over to old, so it has no release of its own.
    ASSERT_TRUE(EVP_PKEY_attach_key(old, 408, EC_KEY_create_by_curve_name(715)));
    ASSERT_EQ(EVP_PKEY_query_group_name(old, name, sizeof name, &len), 1);
    EXPECT_STREQ(name, "secp384r1");
    EVP_PKEY_release(old);
}

// A legacy key moves to the key manager through its key-type method, and
// the moved copy is cached against the key's change count.
TEST(EcKeyManager, LegacyKeyMovesToTheKeyManager) {
    EC_KEY* key = generated(415);
    EVP_PKEY* pk = EVP_PKEY_new();
    ASSERT_TRUE(EVP_PKEY_attach_key(pk, 408, key));
    EVP_KEY_MANAGER* km = nullptr;
    void* moved = evp_pkey_export_to_key_manager(pk, nullptr, &km, nullptr);
    ASSERT_NE(moved, nullptr);
    ASSERT_NE(km, nullptr);
    // key can still be read here because pk, which took it over, is alive.
    EXPECT_EQ(kEc.match(moved, key, 0x87), 1);
    EXPECT_EQ(kEc.has(moved, 0x87), 1);
    // The manager is released here but moved is not, since the cached copy belongs to pk.
    EVP_KEYMGMT_release(km);
    EVP_PKEY_release(pk);
}

}  // namespace
