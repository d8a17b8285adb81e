// The X25519, X448, Ed25519 and Ed448 key managers through their dispatch
// tables: generation, import and export (RFC 7748 and RFC 8032 key pairs),
// parameters, match, validation and their refusals.
#include <gtest/gtest.h>

#include <string>

#include "internal/ecx.h"
#include "internal/prov_tables.h"
#include "tests/ecx_kmgmt/dispatch_util.h"

using namespace dispatch_test;
using tamzel_test::hex;

namespace {

// Runs one set of tests over four key types by looking up each operation in the type's dispatch
// table and calling it directly. A row of kKinds supplies the table, the expected sizes and a
// published key pair, and the parameterised fixture builds helpers on it that create, import,
// export and generate keys. Keys are plain pointers that the tests release by hand before the
// provider context goes. The tests outside the fixture cover what differs between X and Ed types,
// reading the key structure directly where that is needed.
struct Kind {
    const char* name;
    const VARL_DISPATCH_ENTRY* table;
    // Bytes in the raw private key and in the raw public key alike, so each hex string below has
    // twice as many digits.
    size_t keylen;
    // max_size is the length of the largest output: the shared secret for the X types (32, 56),
    // the signature for the Ed types (64, 114).
    int bits, security_bits, max_size;
    const char* priv;  // RFC 7748 6.1 / 6.2 Alice, RFC 8032 7.1 / 7.4 test 1
    const char* pub;
};

// The order and the names matter: EncodedPublicKeyReplacesThePair takes rows 0 and 1 as the X
// types, other tests take a name starting with 'E' as an Ed type, and GenerationGroup passes the
// name as the group.
const Kind kKinds[] = {
    {"X25519", varl_x25519_keymgmt_functions, 32, 253, 128, 32,
     "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a",
     "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"},
    {"X448", varl_x448_keymgmt_functions, 56, 448, 224, 56,
     "9a8f4925d1519f5775cf46b04b5800d4ee9ee8bae8bc5565d498c28dd9c9baf574a9419744897391006382a6f127ab1d9ac2d8c0a598726b",
     "9b08f7cc31b7e3e67d22d5aea121074a273bd2b83de09c63faa73d2c22c5d9bbc836647241d953d40c5b12da88120d53177f80e532c41fa0"},
    {"ED25519", varl_ed25519_keymgmt_functions, 32, 256, 128, 64,
     "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"},
    {"ED448", varl_ed448_keymgmt_functions, 57, 456, 224, 114,
     "6c82a562cb808d10d632be89c8513ebf6c929f34ddfa8c9f63c9960ef6e348a3528c8a3fcc2f044e39a3fc5b94492f8f032e7549a20098f95b",
     "5fd7449b59b461fd2ce787ec616ad46a1da1342485a70e1f8a0ea75d80e96778edf124769b46c7061bd6783df1e50f6cd1fa1abeafe8256180"},
};

class EcxKeyManager : public ::testing::TestWithParam<Kind> {
protected:
    const VARL_DISPATCH_ENTRY* t() const { return GetParam().table; }
    void* fresh() { return fn<NewFn>(t(), EVP_KM_NEW)(prov.ctx); }
    void release(void* k) { fn<FreeFn>(t(), EVP_KM_FREE)(k); }
    // Hands over only the private part, so the manager has to derive the public one. The key is
    // returned even when the import fails, and the caller releases it either way.
    void* from_priv(const Bytes& priv) {
        void* k = fresh();
        VARL_PARAM params[] = {octets("priv", priv), end()};
        EXPECT_EQ(fn<ImportFn>(t(), EVP_KM_IMPORT)(k, EVP_KEY_PARTS_KEYPAIR, params), 1);
        return k;
    }
    // Collects an export by parameter name; a part the key lacks simply has no entry in the map.
    Exported exported(void* k, int selection) {
        Exported e;
        EXPECT_EQ(fn<ExportFn>(t(), EVP_KM_EXPORT)(k, selection, &Exported::keep, &e), 1);
        return e;
    }
    // Returns null when the settings are refused or the generation fails. The generation context
    // is cleaned up before the key is handed out, so the key must not depend on it.
    void* generate(int selection, const VARL_PARAM* params = nullptr) {
        void* g = fn<GenInitFn>(t(), EVP_KM_GEN_INIT)(prov.ctx, selection, params);
        if (g == nullptr) return nullptr;
        void* k = fn<GenFn>(t(), EVP_KM_GEN)(g, nullptr, nullptr);
        fn<GenCleanupFn>(t(), EVP_KM_GEN_CLEANUP)(g);
        return k;
    }
    // Destroyed after the test body, hence after the keys the body releases.
    ProvCtx prov;
};

TEST_P(EcxKeyManager, OffersTheContractedFunctions) {
    // Ids given as numbers check the values in the table themselves, not just the header's names
    // for them.
    for (uint32_t id : {1, 2, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 21, 22, 23, 40, 41, 42, 43, 44})
        EXPECT_TRUE(has_fn(t(), id)) << id;
    EXPECT_FALSE(has_fn(t(), EVP_KM_GEN_SET_TEMPLATE));
    EXPECT_FALSE(has_fn(t(), EVP_KM_QUERY_OPERATION_NAME));
}

TEST_P(EcxKeyManager, ImportDerivesThePublishedPublicKey) {
    const Kind& kind = GetParam();
    void* k = from_priv(hex(kind.priv));
    // "pub" was never imported, so the value compared here is the derived one.
    Exported e = exported(k, EVP_KEY_PARTS_KEYPAIR);
    EXPECT_EQ(tamzel_test::to_hex(e.values["pub"]), kind.pub);
    EXPECT_EQ(tamzel_test::to_hex(e.values["priv"]), kind.priv);
    EXPECT_EQ(fn<ValidateFn>(t(), EVP_KM_VALIDATE)(k, EVP_KEY_PARTS_KEYPAIR, 0), 1);
    // A public-only import matches on the public key; the private part is absent.
    void* pub_only = fresh();
    const Bytes pub = hex(kind.pub);
    VARL_PARAM params[] = {octets("pub", pub), end()};
    ASSERT_EQ(fn<ImportFn>(t(), EVP_KM_IMPORT)(pub_only, EVP_KEY_PARTS_PUBLIC, params), 1);
    EXPECT_EQ(fn<HasFn>(t(), EVP_KM_HAS)(pub_only, EVP_KEY_PARTS_PRIVATE), 0);
    EXPECT_EQ(fn<HasFn>(t(), EVP_KM_HAS)(pub_only, EVP_KEY_PARTS_PUBLIC), 1);
    EXPECT_EQ(fn<MatchFn>(t(), EVP_KM_MATCH)(k, pub_only, EVP_KEY_PARTS_PUBLIC_KEY), 1);
    EXPECT_EQ(exported(pub_only, EVP_KEY_PARTS_KEYPAIR).values.count("priv"), 0u);
    // Validating a pair needs both halves, so a sound public half alone is not enough.
    EXPECT_EQ(fn<ValidateFn>(t(), EVP_KM_VALIDATE)(pub_only, EVP_KEY_PARTS_KEYPAIR, 0), 0);
    // A private key of the wrong length is refused.
    Bytes short_priv = hex(kind.priv);
    // One byte short: 31 instead of 32 for X25519, 56 instead of 57 for Ed448.
    short_priv.pop_back();
    VARL_PARAM bad[] = {octets("priv", short_priv), end()};
    void* refused = fresh();
    EXPECT_EQ(fn<ImportFn>(t(), EVP_KM_IMPORT)(refused, EVP_KEY_PARTS_KEYPAIR, bad), 0);
    // params holds the well-formed public key accepted above, so the refusal comes from a
    // selection that names no key part.
    EXPECT_EQ(fn<ImportFn>(t(), EVP_KM_IMPORT)(refused, EVP_KEY_PARTS_DOMAIN, params), 0);
    // A failed import does not free the key object, so the refused one is released like the
    // others.
    for (void* key : {k, pub_only, refused}) release(key);
}

TEST_P(EcxKeyManager, GenerationMakesAValidPair) {
    void* a = generate(EVP_KEY_PARTS_KEYPAIR);
    void* b = generate(EVP_KEY_PARTS_KEYPAIR);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(fn<HasFn>(t(), EVP_KM_HAS)(a, EVP_KEY_PARTS_KEYPAIR), 1);
    EXPECT_EQ(fn<ValidateFn>(t(), EVP_KM_VALIDATE)(a, EVP_KEY_PARTS_KEYPAIR, 0), 1);
    // Two generated pairs must differ; equal ones would mean that the random input repeats.
    EXPECT_EQ(fn<MatchFn>(t(), EVP_KM_MATCH)(a, b, EVP_KEY_PARTS_KEYPAIR), 0);
    // With only the domain parameters selected the key bytes are not compared, and two keys of one
    // type agree.
    EXPECT_EQ(fn<MatchFn>(t(), EVP_KM_MATCH)(a, b, EVP_KEY_PARTS_DOMAIN), 1);
    void* copy = fn<DupFn>(t(), EVP_KM_DUP)(a, EVP_KEY_PARTS_ALL);
    EXPECT_EQ(fn<MatchFn>(t(), EVP_KM_MATCH)(a, copy, EVP_KEY_PARTS_KEYPAIR), 1);
    // Only parameters: a key without bytes, and an export without "pub".
    void* empty = generate(EVP_KEY_PARTS_DOMAIN);
    // A selection without key parts is not an error: the manager still returns an object, and it
    // has to be released.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(fn<HasFn>(t(), EVP_KM_HAS)(empty, EVP_KEY_PARTS_PUBLIC), 0);
    EXPECT_EQ(fn<HasFn>(t(), EVP_KM_HAS)(empty, EVP_KEY_PARTS_PRIVATE), 0);
    EXPECT_TRUE(exported(empty, EVP_KEY_PARTS_KEYPAIR).values.empty());
    for (void* key : {a, b, copy, empty}) release(key);
}

TEST_P(EcxKeyManager, Parameters) {
    const Kind& kind = GetParam();
    void* k = from_priv(hex(kind.priv));
    int bits = 0, sec = 0, max = 0;
    // Both buffers are larger than the longest key, 57 bytes, so the checks below compare only the
    // first keylen bytes.
    uint8_t pub[64] = {}, encoded[64] = {};
    // The start value shows whether the manager wrote a digest: the X types must leave it as it
    // is.
    char digest[16] = "unset";
    VARL_PARAM params[] = {VARL_PARAM_make_int("bits", &bits),
                           VARL_PARAM_make_int("security-bits", &sec),
                           VARL_PARAM_make_int("max-size", &max),
                           VARL_PARAM_make_octet_string("pub", pub, sizeof pub),
                           VARL_PARAM_make_octet_string("encoded-pub-key", encoded, sizeof encoded),
                           VARL_PARAM_make_utf8_string("mandatory-digest", digest, sizeof digest),
                           end()};
    ASSERT_EQ(fn<GetFn>(t(), EVP_KM_GET_PARAMS)(k, params), 1);
    EXPECT_EQ(bits, kind.bits);
    EXPECT_EQ(sec, kind.security_bits);
    EXPECT_EQ(max, kind.max_size);
    EXPECT_EQ(tamzel_test::to_hex(pub, kind.keylen), kind.pub);
    const bool ed = kind.name[0] == 'E';
    if (ed) {
        EXPECT_STREQ(digest, "");
        // Index 4 is "encoded-pub-key". The call as a whole still returned 1, so a parameter the
        // manager does not know is left unanswered rather than refused.
        EXPECT_FALSE(VARL_PARAM_has_result(&params[4]));
    } else {
        // For the X types the encoded form is the same raw bytes as "pub".
        EXPECT_EQ(tamzel_test::to_hex(encoded, kind.keylen), kind.pub);
        EXPECT_STREQ(digest, "unset");
    }
    release(k);
}

TEST_P(EcxKeyManager, GenerationGroup) {
    const Kind& kind = GetParam();
    const bool ed = kind.name[0] == 'E';
    // The group name matches without regard to case; an Ed key takes none.
    VARL_PARAM own[] = {utf8("group", kind.name), end()};
    // Emptied so that the newest record can only come from the call that follows.
    ERR_empty_queue();
    void* k = generate(EVP_KEY_PARTS_KEYPAIR, own);
    EXPECT_EQ(k != nullptr, !ed);
    if (ed) {
        EXPECT_EQ(newest_lib(), 57);
        EXPECT_EQ(newest_reason(), reason(ERR_R_PASSED_INVALID_ARGUMENT));
    }
    // For an Ed type k is null here, so the manager's free function has to accept null.
    release(k);
    // Names an X type other than the row's own: 32-byte types get "x448", the 56- and 57-byte
    // types get "x25519".
    VARL_PARAM other[] = {utf8("group", kind.keylen == 32 ? "x448" : "x25519"), end()};
    ERR_empty_queue();
    EXPECT_EQ(generate(EVP_KEY_PARTS_KEYPAIR, other), nullptr);
    EXPECT_EQ(newest_reason(), reason(ERR_R_PASSED_INVALID_ARGUMENT));
}

// The row's name becomes the end of the test name, as in Ecx/EcxKeyManager.Parameters/X448, so
// names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Ecx, EcxKeyManager, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<Kind>& i) { return std::string(i.param.name); });

TEST(EcxKeyManagerX, GeneratedScalarsAreClamped) {
    ProvCtx prov;
    for (const VARL_DISPATCH_ENTRY* t : {varl_x25519_keymgmt_functions, varl_x448_keymgmt_functions}) {
        void* g = fn<GenInitFn>(t, EVP_KM_GEN_INIT)(prov.ctx, EVP_KEY_PARTS_KEYPAIR, nullptr);
        // One context makes eight keys in a row. Unclamped random scalars would pass the X25519
        // checks, five fixed bits, with a chance of 1 in 32 each, so all eight with 1 in 2^40; for
        // X448 it is three bits and 1 in 2^24.
        for (int i = 0; i < 8; ++i) {
            auto* k = static_cast<ECX_KEY*>(fn<GenFn>(t, EVP_KM_GEN)(g, nullptr, nullptr));
            ASSERT_NE(k, nullptr);
            if (k->keylen == 32) {
                // The scalar is little-endian: the low three bits are clear, which makes it a
                // multiple of the cofactor 8, and in the last byte bit 7 is clear and bit 6 set.
                EXPECT_EQ(k->privkey[0] & 7, 0);
                EXPECT_EQ(k->privkey[31] & 0xC0, 0x40);
            } else {
                // For X448 the cofactor is 4, so two low bits are clear, and the top bit of the 56
                // bytes is set.
                EXPECT_EQ(k->privkey[0] & 3, 0);
                EXPECT_EQ(k->privkey[55] & 0x80, 0x80);
            }
            fn<FreeFn>(t, EVP_KM_FREE)(k);
        }
        fn<GenCleanupFn>(t, EVP_KM_GEN_CLEANUP)(g);
    }
}

// A new public value removes the private key: the pair then fails validation.
TEST(EcxKeyManagerX, EncodedPublicKeyReplacesThePair) {
    ProvCtx prov;
    for (const Kind& kind : {kKinds[0], kKinds[1]}) {
        const VARL_DISPATCH_ENTRY* t = kind.table;
        void* k = fn<NewFn>(t, EVP_KM_NEW)(prov.ctx);
        const Bytes priv = hex(kind.priv);
        VARL_PARAM in[] = {octets("priv", priv), end()};
        ASSERT_EQ(fn<ImportFn>(t, EVP_KM_IMPORT)(k, EVP_KEY_PARTS_KEYPAIR, in), 1);
        // Unrelated to the private key, so keeping that key would leave a pair whose halves do not
        // belong together.
        Bytes other(kind.keylen, 0x09);
        Bytes short_one(kind.keylen - 1, 0x09);
        VARL_PARAM too_short[] = {octets("encoded-pub-key", short_one), end()};
        EXPECT_EQ(fn<SetFn>(t, EVP_KM_SET_PARAMS)(k, too_short), 0);
        // A refused value must leave the key as it was, with the private part still there.
        EXPECT_EQ(fn<HasFn>(t, EVP_KM_HAS)(k, EVP_KEY_PARTS_PRIVATE), 1);
        VARL_PARAM set[] = {octets("encoded-pub-key", other), utf8("properties", "provider=default"), end()};
        EXPECT_EQ(fn<SetFn>(t, EVP_KM_SET_PARAMS)(k, set), 1);
        EXPECT_EQ(fn<HasFn>(t, EVP_KM_HAS)(k, EVP_KEY_PARTS_PRIVATE), 0);
        EXPECT_STREQ(static_cast<ECX_KEY*>(k)->propq, "provider=default");
        EXPECT_EQ(fn<ValidateFn>(t, EVP_KM_VALIDATE)(k, EVP_KEY_PARTS_KEYPAIR, 0), 0);
        EXPECT_EQ(fn<ValidateFn>(t, EVP_KM_VALIDATE)(k, EVP_KEY_PARTS_PUBLIC, 0), 1);
        fn<FreeFn>(t, EVP_KM_FREE)(k);
    }
}

TEST(EcxKeyManagerEd, SettingParametersChangesNothing) {
    ProvCtx prov;
    void* k = fn<NewFn>(varl_ed25519_keymgmt_functions, EVP_KM_NEW)(prov.ctx);
    const Bytes pub(32, 0x55);
    VARL_PARAM set[] = {octets("encoded-pub-key", pub), utf8("properties", "x"), end()};
    // Success here does not mean that anything was stored: the two checks below find neither the
    // public key nor the properties.
    EXPECT_EQ(fn<SetFn>(varl_ed25519_keymgmt_functions, EVP_KM_SET_PARAMS)(k, set), 1);
    EXPECT_EQ(fn<HasFn>(varl_ed25519_keymgmt_functions, EVP_KM_HAS)(k, EVP_KEY_PARTS_PUBLIC), 0);
    EXPECT_EQ(static_cast<ECX_KEY*>(k)->propq, nullptr);
    fn<FreeFn>(varl_ed25519_keymgmt_functions, EVP_KM_FREE)(k);
}

TEST(EcxKeyManagerX, ValidateRefusesAKeyOfAnotherLength) {
    ProvCtx prov;
    void* x448 = fn<NewFn>(varl_x448_keymgmt_functions, EVP_KM_NEW)(prov.ctx);
    ERR_empty_queue();
    EXPECT_EQ(fn<ValidateFn>(varl_x25519_keymgmt_functions, EVP_KM_VALIDATE)(x448, EVP_KEY_PARTS_PUBLIC, 0), 0);
    EXPECT_EQ(newest_lib(), 57);
    EXPECT_EQ(newest_reason(), 173u);
    // The same key passes when only the domain parameters are asked for, although its length is
    // wrong for this manager.
    EXPECT_EQ(fn<ValidateFn>(varl_x25519_keymgmt_functions, EVP_KM_VALIDATE)(x448, EVP_KEY_PARTS_DOMAIN, 0), 1);
    fn<FreeFn>(varl_x448_keymgmt_functions, EVP_KM_FREE)(x448);
}

}  // namespace
