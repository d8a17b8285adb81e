// The key object: states and typing, legacy RSA keys, the RSA and RSA-PSS
// key managers, the export cache across two providers, match, copy and the
// downgrade, with every RSA value (up to ten factors) and PSS restrictions.
#include "tests/pkey/pkey_support.h"

#include <algorithm>
#include <string>
#include <vector>

#include "varnel/dh.h"
#include "varnel/ec.h"

using namespace pkey_test;

namespace {

// Every key value the key data holds, by parameter name.
std::vector<std::pair<std::string, std::string>> values_of(EVP_KEY_MANAGER* km, void* keydata) {
    // The list keeps the order of the export, so two results can be compared with == to show that
    // two key data objects hold the same values, even when different managers made them.
    std::vector<std::pair<std::string, std::string>> out;
    struct Sink {
        std::vector<std::pair<std::string, std::string>>* out;
    } sink{&out};
    // The callback has no captures and so converts to a plain function pointer; the list reaches
    // it through the last argument. If the export never calls it, the returned list is simply
    // empty.
    evp_keymgmt_op_export(
        km, keydata, EVP_KEY_PARTS_ALL,
        [](const VARL_PARAM* p, void* arg) {
            auto* s = static_cast<Sink*>(arg);
            for (; p->key != nullptr; p++) {
                if (p->data_type == VARL_PARAM_UNSIGNED_INTEGER) {
                    BIGNUM* b = nullptr;
                    // b starts as null, so the read allocates a new number that this loop has to
                    // free.
                    VARL_PARAM_read_bignum(p, &b);
                    s->out->emplace_back(p->key, hex_of(b));
                    // The number may be a private value such as d, so it is wiped and not just
                    // freed. hex_of has made its text by then.
                    BN_wipe_and_destroy(b);
                } else if (p->data_type == VARL_PARAM_UTF8_STRING) {
                    s->out->emplace_back(p->key, static_cast<const char*>(p->data));
                } else {
                    // Whatever is neither an unsigned integer nor a string is read as an int,
                    // which covers a salt length. v stays 0 if the read fails.
                    int v = 0;
                    VARL_PARAM_read_int(p, &v);
                    s->out->emplace_back(p->key, std::to_string(v));
                }
            }
            return 1;
        },
        &sink);
    return out;
}

// Returns the first entry with that name, or an empty string if there is none. Tests use this to
// show absence: a public-only key must give "" for "d". An absent value and an empty one look the
// same here.
std::string value(const std::vector<std::pair<std::string, std::string>>& vs, const std::string& key) {
    for (const auto& [k, v] : vs)
        if (k == key) return v;
    return "";
}

// Follows one object from untyped to typed without ever giving it key material, so the results
// here depend on the type alone.
TEST(KeyObject, LifeCycleAndTyping) {
    EVP_PKEY_release(nullptr);
    Key k(EVP_PKEY_new());
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(EVP_PKEY_query_id(k.get()), 0);
    EXPECT_EQ(EVP_PKEY_description_of(k.get()), nullptr);
    EXPECT_EQ(EVP_PKEY_each_type_name(k.get(), nullptr, nullptr), 0);
    // The count goes from 1 to 2 and back to 1. The reference that is left belongs to k, which is
    // why the object can still be used below.
    EXPECT_EQ(EVP_PKEY_add_ref(k.get()), 1);
    EVP_PKEY_release(k.get());  // two references: only the count drops
    EXPECT_EQ(k->references, 1);

    // An empty copy of an empty object.
    Key d(EVP_PKEY_dup(k.get()));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(EVP_PKEY_query_id(d.get()), 0);

    // Attaching NULL types the object but does not assign it.
    EXPECT_EQ(EVP_PKEY_attach_key(k.get(), 6, nullptr), 0);
    // The attach answered 0, yet the type stays. Callers cannot take a failed attach to mean that
    // the object is unchanged.
    EXPECT_EQ(EVP_PKEY_query_id(k.get()), 6);
    // Assigning the type the object already has must keep the same method table, so the pointer is
    // remembered and compared.
    const EVP_PKEY_ASN1_OPS* ameth = k->ameth;
    EXPECT_EQ(EVP_PKEY_assign_type(k.get(), 6), 1);
    EXPECT_EQ(k->ameth, ameth);
    // This type does not support switching the flag: the call answers 0 and the field keeps its
    // initial 1. The EC test below shows a type that does.
    EXPECT_EQ(EVP_PKEY_keep_parameters(k.get(), 0), 0);
    EXPECT_EQ(k->save_parameters, 1);

    // The name table is read without regard to case.
    Key dh(EVP_PKEY_new());
    ASSERT_EQ(EVP_PKEY_assign_type(dh.get(), 920), 1);
    EXPECT_EQ(EVP_PKEY_has_type_name(dh.get(), "dhx"), 1);
    EXPECT_EQ(EVP_PKEY_has_type_name(dh.get(), "X9.42 DH"), 1);
    // Plain DH is type 28 and X9.42 DH is type 920. The two do not answer to each other's names.
    EXPECT_EQ(EVP_PKEY_has_type_name(dh.get(), "DH"), 0);
    EXPECT_STREQ(evp_pkey_type_id_to_name(920), "X9.42 DH");
    EXPECT_EQ(evp_pkey_name_to_type_id("rsassa-pss"), 0);  // not a short or long name of the table
    EXPECT_EQ(evp_pkey_name_to_type_id("RSA-PSS"), 912);
    EXPECT_EQ(evp_pkey_name_to_type_id("rsaEncryption"), 6);

    // Unknown types are refused.
    ERR_empty_queue();
    EXPECT_EQ(EVP_PKEY_assign_type(k.get(), 99999), 0);
    // The queue was emptied just before the call, so the newest code can only come from it. The
    // other error checks follow the same pattern.
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), 156);
    // Parameters need a provider key (reading: at least a typed key).
    ERR_empty_queue();
    Key empty(EVP_PKEY_new());
    EXPECT_EQ(EVP_PKEY_get_params(empty.get(), nullptr), 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), 163);
    ERR_empty_queue();
    EXPECT_EQ(EVP_PKEY_set_params(k.get(), nullptr), 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), 163);
    // A refused write must not count as a change, because a changed count makes the next export
    // drop its cached copies.
    EXPECT_EQ(k->dirty_cnt, 0);
    ERR_empty_queue();
    EXPECT_EQ(EVP_PKEY_dup(nullptr), nullptr);
    // The whole code is compared here, library and reason together. The cast gives both sides of
    // the comparison the same unsigned type.
    EXPECT_EQ(ERR_peek_newest_code(), static_cast<uint32_t>(ERR_PACK_CODE(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER)));
    ERR_empty_queue();
}

TEST(KeyObject, LegacyRsaKey) {
    RSA* rsa = RSA_create();
    // The values are hexadecimal, so 10001 is the exponent 65537. On success rsa owns the three
    // numbers, which is why none of them is freed here.
    ASSERT_EQ(RSA_assign_key_triple(rsa, bn(kRsa2.n), bn("10001"), bn(kRsa2.d)), 1);
    Key k(EVP_PKEY_new());
    ASSERT_EQ(EVP_PKEY_attach_RSA(k.get(), rsa), 1);
    RSA_release(rsa);  // the key object holds its own reference
    // The pointer is still valid after the release above only because k keeps the record alive.
    EXPECT_EQ(EVP_PKEY_borrow_RSA(k.get()), rsa);
    EXPECT_EQ(EVP_PKEY_legacy_key_of(k.get()), rsa);
    EXPECT_EQ(EVP_PKEY_query_bits(k.get()), 512);
    // The size is in bytes: 512 bits / 8 = 64.
    EXPECT_EQ(EVP_PKEY_query_size(k.get()), 64);
    EXPECT_GT(EVP_PKEY_query_security_bits(k.get()), 0);
    EXPECT_STREQ(EVP_PKEY_description_of(k.get()), "Varnel RSA method");
    EXPECT_EQ(k->flags & EVP_PKEY_FLAG_FOREIGN, 0u);
    EXPECT_EQ(EVP_PKEY_compare_keys(k.get(), k.get()), 1);
    Key dh(EVP_PKEY_new());
    ASSERT_EQ(EVP_PKEY_assign_type(dh.get(), 28), 1);
    // Keys of different types give -1, while keys of one type with different values give 0. Code
    // that tests only for "not 1" loses that difference.
    EXPECT_EQ(EVP_PKEY_compare_keys(k.get(), dh.get()), -1);
    ERR_empty_queue();
    EXPECT_EQ(EVP_PKEY_borrow_RSA(dh.get()), nullptr);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), 127);
    ERR_empty_queue();
    // A legacy key duplicates through its type's copy operation, unless its
    // method is not the built-in one.
    Key dup(EVP_PKEY_dup(k.get()));
    ASSERT_NE(dup, nullptr);
    // The duplicate must own a separate RSA record. A shared one would let a change to one key
    // show up in the other.
    EXPECT_NE(EVP_PKEY_borrow_RSA(dup.get()), rsa);
    EXPECT_EQ(EVP_PKEY_compare_keys(dup.get(), k.get()), 1);
    // The new table is a copy of the built-in one, yet having it is enough for the duplication to
    // be refused. Equal contents do not make a method count as built-in.
    RSA_meth* other = RSA_meth_dup(RSA_builtin_method());
    ASSERT_EQ(RSA_assign_method(rsa, other), 1);
    EXPECT_EQ(EVP_PKEY_dup(k.get()), nullptr);
    // The built-in method goes back before the copy is released. Otherwise rsa would point to a
    // freed table when k lets go of it at the end of the test.
    ASSERT_EQ(RSA_assign_method(rsa, RSA_builtin_method()), 1);
    RSA_meth_release(other);
    ERR_empty_queue();
}

TEST(KeyObject, EcKeysFollowTheirCurveAndTypedBorrowsRefuseOthers) {
    EC_KEY* sm2 = EC_KEY_create_by_curve_name(1172);
    EC_KEY* p256 = EC_KEY_create_by_curve_name(415);
    ASSERT_TRUE(sm2 != nullptr && p256 != nullptr);
    Key a(EVP_PKEY_new());
    Key b(EVP_PKEY_new());
    // The caller asks for 408, but the curve decides: an SM2 key turns the object into type 1172.
    // The reverse happens with b below, where 1172 is asked for and a P-256 key gives 408.
    ASSERT_EQ(EVP_PKEY_attach_key(a.get(), 408, sm2), 1);
    EXPECT_EQ(EVP_PKEY_query_id(a.get()), 1172);
    // This call takes a reference of its own, while EVP_PKEY_attach_key takes over the caller's.
    // After both calls on b nothing is left for the test to release.
    ASSERT_EQ(EVP_PKEY_attach_EC_KEY(b.get(), p256), 1);
    EXPECT_EQ(EVP_PKEY_attach_key(b.get(), 1172, p256), 1);
    EXPECT_EQ(EVP_PKEY_query_id(b.get()), 408);
    EXPECT_EQ(EVP_PKEY_borrow_EC_KEY(a.get()), sm2);  // base type 408
    // The answer is the old value of the flag, 1, and the flag becomes 0. The next call passes -1,
    // which only reads, and so gets that 0.
    EXPECT_EQ(EVP_PKEY_keep_parameters(b.get(), 0), 1);
    EXPECT_EQ(EVP_PKEY_keep_parameters(b.get(), -1), 0);

    // Each row pairs a typed getter with the reason it must leave when the key is of another type.
    // The lambdas have no captures, so they fit the function pointer, and they bring getters with
    // different signatures to one form.
    struct Refusal {
        int reason;
        bool (*call)(const EVP_PKEY*);
    } refusals[] = {
        {127, [](const EVP_PKEY* k) { return EVP_PKEY_borrow_RSA(k) == nullptr; }},
        {128, [](const EVP_PKEY* k) { return EVP_PKEY_acquire_DH(k) == nullptr; }},
        {129, [](const EVP_PKEY* k) { return EVP_PKEY_acquire_DSA(k) == nullptr; }},
        {219, [](const EVP_PKEY* k) { return evp_pkey_acquire_X25519(k) == nullptr; }},
        {174, [](const EVP_PKEY* k) { size_t n = 0; return EVP_PKEY_get0_hmac(k, &n) == nullptr; }},
        {164, [](const EVP_PKEY* k) { size_t n = 0; return EVP_PKEY_get0_poly1305(k, &n) == nullptr; }},
        {175, [](const EVP_PKEY* k) { size_t n = 0; return EVP_PKEY_get0_siphash(k, &n) == nullptr; }},
    };
    for (const Refusal& r : refusals) {
        // Emptied in each round, so that a getter which fails without reporting cannot pass on the
        // reason left by the one before.
        ERR_empty_queue();
        // The reason is printed on failure because it is the only thing that tells the rounds
        // apart.
        EXPECT_TRUE(r.call(a.get())) << r.reason;
        EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), r.reason);
    }
    ERR_empty_queue();
    // The key objects free their EC keys; b's second attach released the
    // reference its first attach had taken, so p256 goes with b.
}

TEST(KeyObject, DhKeysWithQAreX942) {
    DH* plain = DH_create();
    DH* x942 = DH_create();
    // The numbers are hexadecimal: p is 0x17 = 23. Without q the key counts as plain DH.
    ASSERT_EQ(DH_attach_pqg(plain, bn("17"), nullptr, bn("5")), 1);
    // Here q is 0xb = 11, which divides p - 1 = 22, and g = 2 has order 11, since 2^11 = 2048 = 89
    // * 23 + 1. The presence of q alone moves the key from type 28 to 920.
    ASSERT_EQ(DH_attach_pqg(x942, bn("17"), bn("b"), bn("2")), 1);
    Key a(EVP_PKEY_new());
    Key b(EVP_PKEY_new());
    ASSERT_EQ(EVP_PKEY_attach_DH(a.get(), plain), 1);
    ASSERT_EQ(EVP_PKEY_attach_DH(b.get(), x942), 1);
    EXPECT_EQ(EVP_PKEY_query_id(a.get()), 28);
    EXPECT_EQ(EVP_PKEY_query_id(b.get()), 920);
    EXPECT_EQ(EVP_PKEY_borrow_DH(b.get()), x942);
    // The keys hold references of their own.
    DH_release(plain);
    DH_release(x942);
}

// Adds nothing to the fixture; it gives these tests a suite name of their own over the same two
// providers.
class RsaKeyManager : public TwoProviders {};

// Ten is the largest number of factors, so this key fills every numbered parameter name. A value
// lost on import or export would show up in the comparison.
TEST_F(RsaKeyManager, TenFactorKeyThroughImportExportAndParameters) {
    Km km = manager("RSA", "default");
    ASSERT_NE(km, nullptr);
    EXPECT_STREQ(EVP_KEYMGMT_description_of(km.get()), "Varnel RSA implementation");
    Params p = rsa_params(kRsa10, 10, true);
    Key k = provider_key(km.get(), p.get());
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(EVP_PKEY_query_id(k.get()), 6);
    // A provider key has a type number but no legacy method table; its work goes through the key
    // manager.
    EXPECT_EQ(k->ameth, nullptr);
    // Ten factors of 128 bits give at most 1280 bits, and this product comes out two bits shorter.
    // The size below rounds up to whole bytes: 1278 / 8 = 159.75, so 160.
    EXPECT_EQ(EVP_PKEY_query_bits(k.get()), 1278);  // ten 128-bit factors
    EXPECT_EQ(EVP_PKEY_query_size(k.get()), 160);
    EXPECT_STREQ(EVP_PKEY_description_of(k.get()), "Varnel RSA implementation");
    const auto vs = values_of(km.get(), k->keydata);
    EXPECT_EQ(value(vs, "n"), kRsa10.n);
    EXPECT_EQ(value(vs, "d"), kRsa10.d);
    // Parameter names count from 1 and the arrays from 0, so factors[0] is "rsa-factor1". There
    // are ten factors and ten exponents but only nine coefficients, because the first factor has
    // none; i = 9 must not read that array.
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(value(vs, "rsa-factor" + std::to_string(i + 1)), kRsa10.factors[i]) << i;
        EXPECT_EQ(value(vs, "rsa-exponent" + std::to_string(i + 1)), kRsa10.exponents[i]) << i;
        if (i < 9) {
            EXPECT_EQ(value(vs, "rsa-coefficient" + std::to_string(i + 1)), kRsa10.coefficients[i]) << i;
        }
    }
    EXPECT_EQ(evp_keymgmt_op_validate(km.get(), k->keydata, EVP_KEY_PARTS_PUBLIC, 1), 1);

    char digest[32] = "";
    char mandatory[32] = "";
    VARL_PARAM get[] = {VARL_PARAM_make_utf8_string("default-digest", digest, sizeof digest),
                        VARL_PARAM_make_utf8_string("mandatory-digest", mandatory, sizeof mandatory),
                        VARL_PARAM_make_terminator()};
    // An RSA key has a default digest but no mandatory one. The call still succeeds, and the
    // buffer for the mandatory digest stays empty.
    ASSERT_EQ(EVP_PKEY_get_params(k.get(), get), 1);
    EXPECT_STREQ(digest, "SHA256");
    EXPECT_STREQ(mandatory, "");

    // Public part only: "has" by selection, and export without private values.
    Params pub = rsa_params(kRsa10, 10, false);
    Key kp = provider_key(km.get(), pub.get(), EVP_KEY_PARTS_PUBLIC);
    ASSERT_NE(kp, nullptr);
    EXPECT_EQ(evp_keymgmt_util_holds(kp.get(), EVP_KEY_PARTS_PUBLIC), 1);
    EXPECT_EQ(evp_keymgmt_util_holds(kp.get(), EVP_KEY_PARTS_PRIVATE), 0);
    // Other parameters, like an empty selection, ask for nothing that an RSA key could lack, so
    // the answer is 1 whatever the key holds.
    EXPECT_EQ(evp_keymgmt_util_holds(kp.get(), EVP_KEY_PARTS_OTHER), 1);
    EXPECT_EQ(evp_keymgmt_util_holds(kp.get(), 0), 1);
    EXPECT_EQ(value(values_of(km.get(), kp->keydata), "d"), "");
    // Public key and key pair compare equal in the public part.
    EXPECT_EQ(EVP_PKEY_compare_keys(k.get(), kp.get()), 1);
}

TEST_F(RsaKeyManager, ListsAndNames) {
    std::vector<std::string> offered;
    EVP_KEYMGMT_each_provided(
        lib_, [](EVP_KEY_MANAGER* m, void* a) { static_cast<std::vector<std::string>*>(a)->push_back(EVP_KEYMGMT_name_of(m)); },
        &offered);
    EXPECT_NE(std::find(offered.begin(), offered.end(), "RSA"), offered.end());
    EXPECT_NE(std::find(offered.begin(), offered.end(), "RSA-PSS"), offered.end());
    Km km = manager("rsaEncryption", "default");
    ASSERT_NE(km, nullptr);
    EXPECT_EQ(EVP_KEYMGMT_has_name(km.get(), "1.2.840.113549.1.1.1"), 1);
    // RSA-PSS has a manager of its own; the RSA manager must not answer for it.
    EXPECT_EQ(EVP_KEYMGMT_has_name(km.get(), "RSA-PSS"), 0);
    // Its own first name answers in any case, like every other name.
    EXPECT_STREQ(EVP_KEYMGMT_name_of(km.get()), "RSA");
    EXPECT_EQ(EVP_KEYMGMT_has_name(km.get(), "rsa"), 1);
    EXPECT_EQ(EVP_KEYMGMT_has_name(km.get(), "RSA"), 1);
    // Names are compared whole, so a prefix does not match.
    EXPECT_EQ(EVP_KEYMGMT_has_name(km.get(), "RS"), 0);
    // Parameter lists end at an entry with a null key. A null list counts as 0 entries.
    auto count = [](const VARL_PARAM* p) {
        int n = 0;
        for (; p != nullptr && p->key != nullptr; p++) n++;
        return n;
    };
    // The 32 are n, e and d, then 10 factors, 10 exponents and 9 coefficients: 3 + 10 + 10 + 9.
    // The private names are listed although only the public part is selected.
    EXPECT_EQ(count(evp_keymgmt_op_import_types(km.get(), EVP_KEY_PARTS_PUBLIC)), 32);
    EXPECT_EQ(evp_keymgmt_op_export_types(km.get(), EVP_KEY_PARTS_OTHER), nullptr);
    const VARL_PARAM* gettable = EVP_KEYMGMT_gettable_list(km.get());
    // Four more than the 32 key values, one of them being the default digest checked next by its
    // position.
    EXPECT_EQ(count(gettable), 36);
    EXPECT_STREQ(gettable[3].key, "default-digest");
    EXPECT_EQ(EVP_KEYMGMT_settable_list(km.get()), nullptr);
    EXPECT_EQ(count(EVP_KEYMGMT_gen_settable_list(km.get())), 3);
    // The temporary manager lives until the end of this statement, long enough for its list to be
    // counted.
    EXPECT_EQ(count(EVP_KEYMGMT_gen_settable_list(manager("RSA-PSS", "default").get())), 8);
    // A provider key answers to every name of its manager.
    Key k = provider_key(km.get(), rsa_params(kRsa2, 2, true).get());
    std::vector<std::string> names;
    EXPECT_EQ(EVP_PKEY_each_type_name(
                  k.get(), [](const char* n, void* a) { static_cast<std::vector<std::string>*>(a)->push_back(n); },
                  &names),
              1);
    for (const char* n : {"RSA", "rsaEncryption", "1.2.840.113549.1.1.1"})
        EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
    EXPECT_EQ(EVP_PKEY_has_type_name(k.get(), "rsaEncryption"), 1);
    EXPECT_EQ(EVP_PKEY_set1_engine(k.get(), nullptr), 1);
}

TEST_F(RsaKeyManager, HasMatchLoadDupAndImportRefusals) {
    Km km = manager("RSA", "default");
    Km pss = manager("RSA-PSS", "default");
    ASSERT_NE(km, nullptr);
    ASSERT_NE(pss, nullptr);
    // This is raw key data with no key object around it, so it has to be freed by hand with the
    // manager that made it.
    void* empty = evp_keymgmt_op_new(km.get());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(evp_keymgmt_op_has(km.get(), empty, EVP_KEY_PARTS_OTHER), 1);
    EXPECT_EQ(evp_keymgmt_op_has(km.get(), empty, EVP_KEY_PARTS_PUBLIC), 0);
    // Missing key data gives 0 even for an empty selection, for which an empty key would give 1.
    EXPECT_EQ(evp_keymgmt_op_has(km.get(), nullptr, 0), 0);
    // Two keys without e and n match when only other parameters are compared,
    // not as key pairs.
    void* empty2 = evp_keymgmt_op_new(km.get());
    EXPECT_EQ(evp_keymgmt_op_match(km.get(), empty, empty2, EVP_KEY_PARTS_OTHER), 1);
    EXPECT_EQ(evp_keymgmt_op_match(km.get(), empty, empty2, EVP_KEY_PARTS_KEYPAIR), 0);
    // Import with no known bit, and PSS restrictions into an RSA key.
    Params p = rsa_params(kRsa2, 2, true, "SHA2-256", 32);
    // Both refusals use the same parameters: the first fails for its selection, the second for the
    // restrictions. The key data is used again below as a key without a modulus, so a refused
    // import must not leave one in it.
    EXPECT_EQ(evp_keymgmt_op_import(km.get(), empty, 0, p.get()), 0);
    EXPECT_EQ(evp_keymgmt_op_import(km.get(), empty, EVP_KEY_PARTS_ALL, p.get()), 0);
    // Duplicates need a key-pair bit.
    EXPECT_EQ(evp_keymgmt_op_dup(km.get(), empty, EVP_KEY_PARTS_OTHER), nullptr);
    // Export with no known bit calls nothing.
    int called = 0;
    // The domain bit means nothing to an RSA key. The callback counts its calls, to show that the
    // refusal comes before any parameter is handed out.
    EXPECT_EQ(evp_keymgmt_op_export(
                  km.get(), empty, EVP_KEY_PARTS_DOMAIN,
                  [](const VARL_PARAM*, void* a) {
                      ++*static_cast<int*>(a);
                      return 1;
                  },
                  &called),
              0);
    EXPECT_EQ(called, 0);
    // Sizes of a key without a modulus cannot be read.
    int bits = 0;
    VARL_PARAM get[] = {VARL_PARAM_make_int("bits", &bits), VARL_PARAM_make_terminator()};
    EXPECT_EQ(evp_keymgmt_op_get_params(km.get(), empty, get), 0);
    evp_keymgmt_op_free(km.get(), empty2);

    // Load takes a pointer-sized reference and the manager's own type.
    RSA* rsa = static_cast<RSA*>(evp_keymgmt_op_new(pss.get()));
    // Load gets the address of this pointer and takes the key out of it. A refusal leaves ref as
    // it was and the caller remains the owner; success sets ref to null, so the key cannot be
    // taken twice. rsa keeps the address for the comparisons and the final free.
    RSA* ref = rsa;
    EXPECT_EQ(evp_keymgmt_op_load(km.get(), &ref, sizeof ref), nullptr);  // an RSA-PSS key
    EXPECT_EQ(ref, rsa);
    // The size must be exactly that of a pointer; a larger one is refused too.
    EXPECT_EQ(evp_keymgmt_op_load(pss.get(), &ref, 4 + sizeof ref), nullptr);
    EXPECT_EQ(ref, rsa);
    EXPECT_EQ(evp_keymgmt_op_load(pss.get(), &ref, sizeof ref), rsa);
    EXPECT_EQ(ref, nullptr);
    evp_keymgmt_op_free(pss.get(), rsa);
    evp_keymgmt_op_free(km.get(), empty);

    // The match rules on full keys.
    Key a = provider_key(km.get(), rsa_params(kRsa2, 2, true).get());
    Key b = provider_key(km.get(), rsa_params(kRsa10, 10, true).get());
    Key pub = provider_key(km.get(), rsa_params(kRsa2, 2, false).get(), EVP_KEY_PARTS_PUBLIC);
    ASSERT_TRUE(a && b && pub);
    EXPECT_EQ(evp_keymgmt_op_match(km.get(), a->keydata, b->keydata, EVP_KEY_PARTS_OTHER), 1);  // same e
    EXPECT_EQ(evp_keymgmt_op_match(km.get(), a->keydata, b->keydata, EVP_KEY_PARTS_KEYPAIR), 0);
    // For a key pair it is enough that the public parts agree, although pub has no d. With only
    // the private part selected there is nothing to compare on one side, and the next line gets 0.
    EXPECT_EQ(evp_keymgmt_op_match(km.get(), a->keydata, pub->keydata, EVP_KEY_PARTS_KEYPAIR), 1);
    EXPECT_EQ(evp_keymgmt_op_match(km.get(), a->keydata, pub->keydata, EVP_KEY_PARTS_PRIVATE), 0);
    EXPECT_EQ(EVP_PKEY_compare_keys(a.get(), b.get()), 0);
}

TEST_F(RsaKeyManager, PssRestrictionsAndDigests) {
    Km pss = manager("RSA-PSS", "default");
    ASSERT_NE(pss, nullptr);
    // The type is RSA-PSS, but for this operation the manager names the algorithm RSA, so the two
    // names must not be assumed equal.
    EXPECT_STREQ(evp_keymgmt_op_operation_name(pss.get(), 12), "RSA");
    Params p = rsa_params(kRsa2, 2, true, "SHA2-256", 20);
    Key k = provider_key(pss.get(), p.get());
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(EVP_PKEY_query_id(k.get()), 912);
    // This text is a marker. A restricted key reports its mandatory digest and gives no default,
    // so the buffer must come back untouched although the whole call succeeds.
    char digest[32] = "unset";
    char mandatory[32] = "";
    int saltlen = 0;
    VARL_PARAM get[] = {VARL_PARAM_make_utf8_string("default-digest", digest, sizeof digest),
                        VARL_PARAM_make_utf8_string("mandatory-digest", mandatory, sizeof mandatory),
                        VARL_PARAM_make_int("saltlen", &saltlen), VARL_PARAM_make_terminator()};
    ASSERT_EQ(EVP_PKEY_get_params(k.get(), get), 1);
    EXPECT_STREQ(digest, "unset");
    EXPECT_STREQ(mandatory, "SHA2-256");
    EXPECT_EQ(saltlen, 20);
    // An unrestricted RSA-PSS key has the default digest.
    Key open = provider_key(pss.get(), rsa_params(kRsa2, 2, true).get());
    ASSERT_NE(open, nullptr);
    // The same array is used again, so mandatory and saltlen may still hold the answers of the
    // restricted key. Only digest says something about this one.
    ASSERT_EQ(EVP_PKEY_get_params(open.get(), get), 1);
    EXPECT_STREQ(digest, "SHA256");
}

TEST_F(RsaKeyManager, GenerationSettingsAndProgress) {
    Km km = manager("RSA", "default");
    Km pss = manager("RSA-PSS", "default");
    ASSERT_NE(km, nullptr);
    // One below the smallest accepted size. The parameter points at this variable, so setting bits
    // to 512 later changes the request without building the array again.
    size_t bits = 511;
    VARL_PARAM small[] = {VARL_PARAM_make_size("bits", &bits), VARL_PARAM_make_terminator()};
    ERR_empty_queue();
    EXPECT_EQ(evp_keymgmt_op_gen_init(km.get(), EVP_KEY_PARTS_KEYPAIR, small), nullptr);
    EXPECT_EQ(ERR_peek_newest_code(), static_cast<uint32_t>(ERR_PACK_CODE(ERR_LIB_PROV, 171)));
    // Generation needs a key-pair bit in the selection.
    EXPECT_EQ(evp_keymgmt_op_gen_init(km.get(), EVP_KEY_PARTS_OTHER, nullptr), nullptr);
    bits = 512;
    void* g = evp_keymgmt_op_gen_init(km.get(), EVP_KEY_PARTS_KEYPAIR, small);
    ASSERT_NE(g, nullptr);
    int reports = 0;
    Key k(EVP_PKEY_new());
    // The new key lands in k, while g still belongs to the caller. k stays usable after the
    // cleanup of g, as the checks below show.
    ASSERT_NE(evp_keymgmt_util_generate_into(
                  k.get(), km.get(), g,
                  [](const VARL_PARAM* p, void* a) {
                      int v = -1;
                      // A report counts only if it carries both values, so reports above 0 shows
                      // that the callback was called with complete ones.
                      if (VARL_PARAM_find_const(p, "potential") != nullptr &&
                          VARL_PARAM_read_int(VARL_PARAM_find_const(p, "iteration"), &v))
                          ++*static_cast<int*>(a);
                      return 1;
                  },
                  &reports),
              nullptr);
    evp_keymgmt_op_gen_cleanup(km.get(), g);
    EXPECT_GT(reports, 0);
    EXPECT_EQ(EVP_PKEY_query_bits(k.get()), 512);
    EXPECT_EQ(evp_keymgmt_op_validate(km.get(), k->keydata, EVP_KEY_PARTS_KEYPAIR, 0), 1);

    // A progress callback that answers 0 stops generation.
    g = evp_keymgmt_op_gen_init(km.get(), EVP_KEY_PARTS_KEYPAIR, small);
    // A stopped generation returns no key, but its context still exists and needs the same cleanup
    // as after a success.
    EXPECT_EQ(evp_keymgmt_op_gen(km.get(), g, [](const VARL_PARAM*, void*) { return 0; }, nullptr), nullptr);
    evp_keymgmt_op_gen_cleanup(km.get(), g);

    // RSA-PSS generation takes the restrictions.
    const char* sha256 = "SHA2-256";
    // A length of 0 for the digest has it measured up to its terminator. The cast is needed
    // because the constructor takes a writable pointer, though the text is only read here.
    VARL_PARAM pss_params[] = {VARL_PARAM_make_size("bits", &bits),
                               VARL_PARAM_make_utf8_string("digest", const_cast<char*>(sha256), 0),
                               VARL_PARAM_make_terminator()};
    g = evp_keymgmt_op_gen_init(pss.get(), EVP_KEY_PARTS_KEYPAIR, pss_params);
    ASSERT_NE(g, nullptr);
    Key kp(EVP_PKEY_new());
    ASSERT_NE(evp_keymgmt_util_generate_into(kp.get(), pss.get(), g, nullptr, nullptr), nullptr);
    evp_keymgmt_op_gen_cleanup(pss.get(), g);
    char mandatory[32] = "";
    VARL_PARAM get[] = {VARL_PARAM_make_utf8_string("mandatory-digest", mandatory, sizeof mandatory),
                        VARL_PARAM_make_terminator()};
    ASSERT_EQ(EVP_PKEY_get_params(kp.get(), get), 1);
    EXPECT_STREQ(mandatory, "SHA2-256");
    ERR_empty_queue();
}

// As with RsaKeyManager, only the suite name is new. These tests follow how a key gets a second
// form for another manager and when that form is thrown away.
class ExportCache : public TwoProviders {};

TEST_F(ExportCache, ProviderKeyToItsOwnAndToAnotherProvider) {
    Km km = manager("RSA", "default");
    Km twin = manager("RSA", "twin");
    ASSERT_TRUE(km && twin);
    ASSERT_NE(km.get(), twin.get());
    Key k = provider_key(km.get(), rsa_params(kRsa10, 10, true).get());
    ASSERT_NE(k, nullptr);
    // The key's own manager gets the original key data, not a copy, so nothing enters the cache.
    EXPECT_EQ(evp_keymgmt_util_export_to_other(k.get(), km.get()), k->keydata);
    EXPECT_EQ(cache_entries(k.get()), 0);

    void* t1 = evp_keymgmt_util_export_to_other(k.get(), twin.get());
    ASSERT_NE(t1, nullptr);
    EXPECT_NE(t1, k->keydata);
    EXPECT_EQ(cache_entries(k.get()), 1);
    // The second request must give the same pointer, which shows that the cached copy was found
    // and the key was not exported again.
    EXPECT_EQ(evp_keymgmt_util_export_to_other(k.get(), twin.get()), t1);
    EXPECT_EQ(cache_entries(k.get()), 1);
    EXPECT_EQ(values_of(twin.get(), t1), values_of(km.get(), k->keydata));

    // A parameter write makes the next export empty the cache first.
    ASSERT_EQ(EVP_PKEY_set_params(k.get(), nullptr), 1);
    EXPECT_EQ(k->dirty_cnt, 1);
    // t1 belonged to the emptied cache and must not be read from here on. Comparing t2 with t1
    // would prove nothing, as the new copy may get the old address.
    void* t2 = evp_keymgmt_util_export_to_other(k.get(), twin.get());
    ASSERT_NE(t2, nullptr);
    EXPECT_EQ(cache_entries(k.get()), 1);
    EXPECT_EQ(values_of(twin.get(), t2), values_of(km.get(), k->keydata));

    // A manager of another type takes nothing.
    Km pss = manager("RSA-PSS", "twin");
    EXPECT_EQ(evp_keymgmt_util_export_to_other(k.get(), pss.get()), nullptr);
    EXPECT_EQ(cache_entries(k.get()), 1);

    // Match across providers, and against a key of the other provider.
    Key other = provider_key(twin.get(), rsa_params(kRsa10, 10, false).get(), EVP_KEY_PARTS_PUBLIC);
    ASSERT_NE(other, nullptr);
    // The two keys belong to different managers, so one of them has to be exported before they can
    // be compared.
    EXPECT_EQ(evp_keymgmt_util_match(k.get(), other.get(), EVP_KEY_PARTS_PUBLIC), 1);
    Key different = provider_key(twin.get(), rsa_params(kRsa2, 2, false).get(), EVP_KEY_PARTS_PUBLIC);
    EXPECT_EQ(evp_keymgmt_util_match(k.get(), different.get(), EVP_KEY_PARTS_PUBLIC), 0);
    Key typed(EVP_PKEY_new());
    ASSERT_EQ(EVP_PKEY_set_type_by_keymgmt(typed.get(), twin.get()), 1);
    // typed has a manager but no key data. Against a full key that is a mismatch, 0, while two
    // such empty keys match, even across providers.
    EXPECT_EQ(evp_keymgmt_util_match(typed.get(), k.get(), EVP_KEY_PARTS_PUBLIC), 0);
    Key typed2(EVP_PKEY_new());
    ASSERT_EQ(EVP_PKEY_set_type_by_keymgmt(typed2.get(), km.get()), 1);
    EXPECT_EQ(evp_keymgmt_util_match(typed.get(), typed2.get(), EVP_KEY_PARTS_PUBLIC), 1);
    ERR_empty_queue();
    // The temporary key lives until the end of the statement, so its pointer is valid during the
    // call. Different key types give -1, not 0.
    EXPECT_EQ(evp_keymgmt_util_match(k.get(), Key(provider_key(pss.get(), rsa_params(kRsa2, 2, true).get())).get(),
                                     EVP_KEY_PARTS_PUBLIC),
              -1);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), 101);
    ERR_empty_queue();
    // Copy needs key data at the source.
    Key to(EVP_PKEY_new());
    EXPECT_EQ(evp_keymgmt_util_copy(to.get(), typed.get(), EVP_KEY_PARTS_ALL), 0);
}

// Without a named manager, the export uses the manager an operation on the
// key would: a provider key keeps its own, even where a fetch by its type
// name and the query would choose another provider's.
TEST_F(ExportCache, WithoutAManagerTheOperationsManagerIsUsed) {
    Km twin = manager("RSA", "twin");
    ASSERT_NE(twin, nullptr);
    Key k = provider_key(twin.get(), rsa_params(kRsa2, 2, true).get());
    ASSERT_NE(k, nullptr);
    // The cast gives both elements one type; with a bare nullptr the list's element type could not
    // be deduced.
    for (const char* query : {"provider=default", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(query ? query : "no query");
        // Passed in as null, this asks for a manager to be chosen. It comes back with a reference
        // that the caller has to release.
        EVP_KEY_MANAGER* used = nullptr;
        EXPECT_EQ(evp_pkey_export_to_key_manager(k.get(), lib_, &used, query), k->keydata);
        EXPECT_EQ(used, twin.get());
        EXPECT_EQ(cache_entries(k.get()), 0);
        EVP_KEYMGMT_release(used);
    }
    // The caller may also pass no place for the manager and use the key data alone.
    EXPECT_EQ(evp_pkey_export_to_key_manager(k.get(), lib_, nullptr, "provider=default"), k->keydata);
    EXPECT_EQ(cache_entries(k.get()), 0);

    // A legacy key has no manager of its own: the operation fetches one by
    // the query, and a key type no provider manages gets none.
    RSA* rsa = RSA_create();
    ASSERT_EQ(RSA_assign_key_triple(rsa, bn(kRsa2.n), bn("10001"), bn(kRsa2.d)), 1);
    Key legacy(EVP_PKEY_new());
    // This attach takes over the test's reference, so rsa is not released here.
    ASSERT_EQ(EVP_PKEY_attach_key(legacy.get(), 6, rsa), 1);
    EVP_KEY_MANAGER* used = nullptr;
    ASSERT_NE(evp_pkey_export_to_key_manager(legacy.get(), lib_, &used, "provider=twin"), nullptr);
    EXPECT_EQ(used, twin.get());
    EVP_KEYMGMT_release(used);
    used = nullptr;
    EXPECT_EQ(evp_pkey_export_to_key_manager(legacy.get(), lib_, &used, "provider=nowhere"), nullptr);
    // No manager comes back from a failed fetch, so there is nothing to release. The one cache
    // entry counted below is still that of the twin provider.
    EXPECT_EQ(used, nullptr);
    EXPECT_EQ(cache_entries(legacy.get()), 1);
    ERR_empty_queue();
}

TEST_F(ExportCache, LegacyKeyExportsOncePerChange) {
    RSA* rsa = RSA_create();
    ASSERT_EQ(RSA_assign_key_triple(rsa, bn(kRsa2.n), bn("10001"), bn(kRsa2.d)), 1);
    Key k(EVP_PKEY_new());
    ASSERT_EQ(EVP_PKEY_attach_key(k.get(), 6, rsa), 1);
    Km twin = manager("RSA", "twin");
    // A manager passed in names the target. The pointer is only lent by twin, so it is not
    // released after the calls, unlike fetched further down.
    EVP_KEY_MANAGER* use = twin.get();
    void* t1 = evp_pkey_export_to_key_manager(k.get(), lib_, &use, nullptr);
    ASSERT_NE(t1, nullptr);
    EXPECT_EQ(use, twin.get());
    EXPECT_EQ(evp_pkey_export_to_key_manager(k.get(), lib_, &use, nullptr), t1);
    EXPECT_EQ(cache_entries(k.get()), 1);
    EXPECT_EQ(value(values_of(twin.get(), t1), "d"), kRsa2.d);
    // The legacy key changes: the cache starts again.
    ASSERT_EQ(RSA_assign_key_triple(rsa, nullptr, nullptr, bn(kRsa10.d)), 1);
    // Nobody told the key object about the change. The export has to notice it from the RSA record
    // itself, or it would hand out the old d.
    void* t2 = evp_pkey_export_to_key_manager(k.get(), lib_, &use, nullptr);
    ASSERT_NE(t2, nullptr);
    EXPECT_EQ(cache_entries(k.get()), 1);
    EXPECT_EQ(value(values_of(twin.get(), t2), "d"), kRsa10.d);
    // Not to a manager of another type.
    Km pss = manager("RSA-PSS", "twin");
    EVP_KEY_MANAGER* other = pss.get();
    EXPECT_EQ(evp_pkey_export_to_key_manager(k.get(), lib_, &other, nullptr), nullptr);
    EXPECT_EQ(cache_entries(k.get()), 1);
    // Without a manager, one of the key's type is fetched.
    EVP_KEY_MANAGER* fetched = nullptr;
    ASSERT_NE(evp_pkey_export_to_key_manager(k.get(), lib_, &fetched, "provider=default"), nullptr);
    ASSERT_NE(fetched, nullptr);
    // The cache holds one entry per manager: the twin's from before and now the default
    // provider's.
    EXPECT_EQ(cache_entries(k.get()), 2);
    EVP_KEYMGMT_release(fetched);

    // A legacy key and a provider key with the same public key compare equal.
    Km km = manager("RSA", "default");
    Key pub = provider_key(km.get(), rsa_params(kRsa2, 2, false).get(), EVP_KEY_PARTS_PUBLIC);
    // Only the public parts count, so the replaced d does no harm. Both orders are tried because
    // the legacy key has to be converted whichever side it is on.
    EXPECT_EQ(EVP_PKEY_compare_keys(k.get(), pub.get()), 1);
    EXPECT_EQ(EVP_PKEY_compare_keys(pub.get(), k.get()), 1);
    // Against a provider key of another type.
    Key pss_key = provider_key(pss.get(), rsa_params(kRsa2, 2, true).get());
    ASSERT_NE(pss_key, nullptr);
    EXPECT_EQ(EVP_PKEY_compare_keys(k.get(), pss_key.get()), -1);
    EXPECT_EQ(EVP_PKEY_compare_parameters(pss_key.get(), k.get()), -1);
}

// Sends each key from provider form to legacy form and on to the other provider, then compares
// every value. A factor or restriction lost on either step would make the lists differ.
TEST_F(ExportCache, DowngradeAndBackWithEveryValueAndRestrictions) {
    struct Case {
        const char* manager;
        const RsaFixture* f;
        int primes;
        const char* digest;
    } cases[] = {
        {"RSA", &kRsa10, 10, nullptr},
        {"RSA-PSS", &kRsa2, 2, "SHA2-384"},
        {"RSA-PSS", &kRsa10, 10, "SHA2-512"},
    };
    for (const Case& c : cases) {
        Km km = manager(c.manager, "default");
        Km twin = manager(c.manager, "twin");
        // The salt length 24 is passed in each case but matters only together with a digest: the
        // RSA manager refuses restrictions, so the first case must carry none.
        Key k = provider_key(km.get(), rsa_params(*c.f, c.primes, true, c.digest, 24).get());
        ASSERT_NE(k, nullptr) << c.manager;
        // Downgrade: the same legacy record on every borrow.
        RSA* legacy = EVP_PKEY_borrow_RSA(k.get());
        ASSERT_NE(legacy, nullptr) << c.manager;
        EXPECT_EQ(EVP_PKEY_borrow_RSA(k.get()), legacy);
        // Extra primes are those beyond the first two: 10 - 2 = 8 for the ten-factor key and 0 for
        // the two-factor one.
        EXPECT_EQ(RSA_count_extra_primes(legacy), c.primes - 2);
        RSA* acquired = EVP_PKEY_acquire_RSA(k.get());
        EXPECT_EQ(acquired, legacy);
        RSA_release(acquired);
        EXPECT_EQ(EVP_PKEY_legacy_key_of(k.get()), nullptr);  // no downgrade there

        // The legacy copy back to provider form in the other provider.
        EVP_PKEY* copy = nullptr;
        // With copy null, the call makes a new key object, and lk takes ownership of it on the
        // next line.
        ASSERT_EQ(evp_pkey_copy_downgraded(&copy, k.get()), 1);
        Key lk(copy);
        // The copy has no manager and is a true legacy key, so the export below starts from the
        // RSA record and not from the provider's key data.
        EXPECT_EQ(lk->keymgmt, nullptr);
        EXPECT_EQ(EVP_PKEY_query_id(lk.get()), EVP_PKEY_query_id(k.get()));
        EVP_KEY_MANAGER* use = twin.get();
        void* back = evp_pkey_export_to_key_manager(lk.get(), lib_, &use, nullptr);
        ASSERT_NE(back, nullptr) << c.manager;
        EXPECT_EQ(values_of(twin.get(), back), values_of(km.get(), k->keydata)) << c.manager;
        EXPECT_EQ(EVP_PKEY_compare_keys(lk.get(), k.get()), 1);

        // A copy of the provider key holds the same values.
        Key dup(EVP_PKEY_dup(k.get()));
        ASSERT_NE(dup, nullptr);
        EXPECT_EQ(values_of(km.get(), dup->keydata), values_of(km.get(), k->keydata));
        EXPECT_EQ(EVP_PKEY_query_bits(dup.get()), EVP_PKEY_query_bits(k.get()));
    }
}

TEST_F(ExportCache, CopyParametersTypesAnEmptyKey) {
    Km km = manager("RSA", "default");
    Key k = provider_key(km.get(), rsa_params(kRsa2, 2, true).get());
    Key to(EVP_PKEY_new());
    // RSA keys have no domain parameters to copy, but the empty key is typed
    // by the source's key manager first.
    EXPECT_EQ(EVP_PKEY_copy_parameters(to.get(), k.get()), 0);
    EXPECT_EQ(EVP_PKEY_query_id(to.get()), 6);
    // Compared by pointer: the target gets the very manager of the source, not another one of the
    // same name.
    EXPECT_EQ(to->keymgmt, km.get());
    ERR_empty_queue();
}

}  // namespace
