// The four built-in providers activated through the core: their parameters,
// their per-operation answers, their contexts and the core bridges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "internal/err.h"
#include "internal/prov.h"
#include "internal/provider.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "varnel/provider.h"

extern "C" {
// These two are declared by hand and need C linkage to match their definitions. The handle is
// counted by reference, and the caller gives its own back with varl_core_bio_release.
VARL_SHARED_BIO* varl_core_bio_from_memory(const void* data, int len);
int varl_core_bio_release(VARL_SHARED_BIO* h);
}

namespace {

// What a built-in provider is expected to answer. name opens it, while display is what it reports
// for its own "name" parameter.
struct Builtin {
    const char* name;
    const char* display;
    std::vector<std::string> digests;  // first names of the operation 1 rows
};
// The digest lists are compared whole, so their order counts as well as their content. An empty
// list means that the digest query must return null.
const Builtin kBuiltins[] = {
    {"default",
     "Varnel Default Provider",
     {"SHA1", "SHA2-224", "SHA2-256", "SHA2-384", "SHA2-512", "SHA2-512/224", "SHA2-512/256", "SHA3-224", "SHA3-256",
      "SHA3-384", "SHA3-512", "KECCAK-KMAC-128", "KECCAK-KMAC-256", "SHAKE-128", "SHAKE-256", "BLAKE2S-256",
      "BLAKE2B-512", "SM3", "MD5", "MD5-SHA1", "NULL"}},
    {"legacy", "Varnel Legacy Provider", {"MD2", "MD4", "MDC2", "WHIRLPOOL", "RIPEMD-160"}},
    {"base", "Varnel Base Provider", {}},
    {"null", "Varnel Null Provider", {}},
};

// Gives each test a library context of its own, so providers opened in one test are not seen by
// the next.
class BuiltinTest : public testing::Test {
protected:
    void SetUp() override { ctx_ = VARL_LIBRARY_CONTEXT_create(); }
    void TearDown() override {
        VARL_LIBRARY_CONTEXT_destroy(ctx_);
        // Several tests provoke errors on purpose. Emptying the queue keeps them out of the tests
        // that follow.
        ERR_empty_queue();
    }
    // A test that destroys the context itself has to set this to null, or TearDown would destroy
    // it a second time.
    VARL_LIBRARY_CONTEXT* ctx_ = nullptr;
};

TEST_F(BuiltinTest, EachAnswersItsParameters) {
    for (const Builtin& b : kBuiltins) {
        SCOPED_TRACE(b.name);
        VARL_PROVIDER* p = VARL_PROVIDER_open(ctx_, b.name);
        ASSERT_NE(p, nullptr);
        const VARL_PARAM* types = VARL_PROVIDER_param_types(p);
        ASSERT_NE(types, nullptr);
        // The order is checked too: types[i] is compared with keys[i], and the entry after the
        // fourth must end the list.
        const char* keys[] = {"name", "version", "buildinfo", "status"};
        for (int i = 0; i < 4; i++) {
            EXPECT_STREQ(types[i].key, keys[i]);
            EXPECT_EQ(types[i].data_type, i < 3 ? VARL_PARAM_UTF8_PTR : VARL_PARAM_INTEGER);
        }
        EXPECT_EQ(types[4].key, nullptr);

        const char *name = nullptr, *version = nullptr, *buildinfo = nullptr;
        int status = 0;
        // The three texts are asked for by reference: the provider stores the address of a string
        // rather than filling a buffer, so there is nothing here to release. status is written
        // into the integer itself.
        VARL_PARAM params[] = {
            VARL_PARAM_make_utf8_ref("name", const_cast<char**>(&name), 0),
            VARL_PARAM_make_utf8_ref("version", const_cast<char**>(&version), 0),
            VARL_PARAM_make_utf8_ref("buildinfo", const_cast<char**>(&buildinfo), 0),
            VARL_PARAM_make_int("status", &status),
            VARL_PARAM_make_terminator(),
        };
        ASSERT_EQ(VARL_PROVIDER_read_params(p, params), 1);
        EXPECT_STREQ(name, b.display);
        EXPECT_STREQ(version, "3.0.6");
        EXPECT_STREQ(buildinfo, "3.0.6");
        EXPECT_EQ(status, 1);
        VARL_PROVIDER_close(p);
    }
}

TEST_F(BuiltinTest, AWrongDataTypeEndsTheRead) {
    VARL_PROVIDER* p = VARL_PROVIDER_open(ctx_, "null");
    ASSERT_NE(p, nullptr);
    int status = 0;
    // A read that succeeds first, to show that status is answered when nothing wrong stands before
    // it.
    VARL_PARAM only_status[] = {VARL_PARAM_make_int("status", &status), VARL_PARAM_make_terminator()};
    EXPECT_EQ(VARL_PROVIDER_read_params(p, only_status), 1);
    EXPECT_EQ(status, 1);
    // "name" as a string buffer instead of a pointer: the provider refuses.
    char buf[64] = {};
    // The wrong entry stands ahead of a good one, so the test can tell whether the read stops or
    // carries on.
    VARL_PARAM wrong[] = {VARL_PARAM_make_utf8_string("name", buf, sizeof buf), VARL_PARAM_make_int("status", &status),
                          VARL_PARAM_make_terminator()};
    // Reset, because the 1 left by the first read would look like an answer from the second.
    status = 0;
    EXPECT_EQ(VARL_PROVIDER_read_params(p, wrong), 0);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(status, 0);  // nothing after the failed write
    VARL_PROVIDER_close(p);
}

TEST_F(BuiltinTest, QueriesAnswerOnlyWhatIsRegistered) {
    // The last two, 0 and 99, are not operations of any provider here and must get null like an
    // operation without rows.
    const int ops[] = {VARL_OP_DIGEST,  VARL_OP_CIPHER,    VARL_OP_MAC,         VARL_OP_KDF,     VARL_OP_RAND,
                       VARL_OP_KEYMGMT, VARL_OP_KEYEXCH,   VARL_OP_SIGNATURE,   VARL_OP_ASYM_CIPHER, VARL_OP_KEM,
                       VARL_OP_ENCODER, VARL_OP_DECODER,   VARL_OP_STORE,       0,               99};
    for (const Builtin& b : kBuiltins) {
        VARL_PROVIDER* p = VARL_PROVIDER_open(ctx_, b.name);
        ASSERT_NE(p, nullptr);
        // Each provider is asked for each operation. The branches name the pairs that have rows,
        // and any pair without a branch falls to the last else and must return null.
        for (int op : ops) {
            SCOPED_TRACE(std::string(b.name) + " op " + std::to_string(op));
            // Starts at 7 so that the 0 expected below must have been written by the call.
            int no_cache = 7;
            const VARL_ALGORITHM_ROW* rows = VARL_PROVIDER_algorithms(p, op, &no_cache);
            EXPECT_EQ(no_cache, 0);
            if (!b.digests.empty() && op == VARL_OP_DIGEST) {
                ASSERT_NE(rows, nullptr);
                std::vector<std::string> first;
                for (; rows->algorithm_names; rows++) {
                    // Names in a row are separated by colons, the main one first. strcspn gives
                    // the length up to the first colon, or the whole string if there is none.
                    first.emplace_back(rows->algorithm_names, std::strcspn(rows->algorithm_names, ":"));
                    EXPECT_EQ(rows->property_definition, "provider=" + std::string(b.name));
                    EXPECT_EQ(rows->algorithm_description, nullptr);
                }
                EXPECT_EQ(first, b.digests);
            } else if (std::string(b.name) == "default" && op == VARL_OP_CIPHER) {
                // NULL first, ChaCha20-Poly1305 last; the order is checked with the cipher tables.
                ASSERT_NE(rows, nullptr);
                EXPECT_STREQ(rows->algorithm_names, "NULL");
                std::vector<std::string> names;
                for (; rows->algorithm_names; rows++) names.emplace_back(rows->algorithm_names);
                // Adding or removing a cipher row changes this count, so it has to be adjusted
                // together with the table.
                EXPECT_EQ(names.size(), 120u);
                EXPECT_EQ(names.back(), "ChaCha20-Poly1305");
                for (const char* want : {"SM4-CFB:SM4-CFB128:1.2.156.10197.1.104.4", "DES-EDE3-CBC:DES3:1.2.840.113549.3.7"})
                    EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
                // The combined CBC and HMAC cipher must not be among the rows that are offered.
                EXPECT_EQ(std::find(names.begin(), names.end(), "AES-128-CBC-HMAC-SHA1"), names.end());
            } else if (std::string(b.name) == "default" && (op == VARL_OP_MAC || op == VARL_OP_KDF)) {
                // The MAC and KDF rows, each run in mac_test.cc and kdf_test.cc.
                ASSERT_NE(rows, nullptr);
                // Looks at the first row alone, unlike the branches that walk the whole table.
                EXPECT_EQ(rows->property_definition, std::string("provider=default"));
            } else if (std::string(b.name) == "legacy" && op == VARL_OP_KDF) {
                ASSERT_NE(rows, nullptr);  // its row is checked in tests/kdf
            } else if (std::string(b.name) == "default" && op == VARL_OP_RAND) {
                ASSERT_NE(rows, nullptr);
                std::vector<std::string> names;
                for (; rows->algorithm_names; rows++) names.emplace_back(rows->algorithm_names);
                EXPECT_EQ(names, (std::vector<std::string>{"CTR-DRBG", "HASH-DRBG", "HMAC-DRBG", "SEED-SRC", "TEST-RAND"}));
            } else if (std::string(b.name) == "default" && op == VARL_OP_KEYMGMT) {
                // The key managers in table order (each key family adds its rows).
                ASSERT_NE(rows, nullptr);
                std::vector<std::string> names;
                for (; rows->algorithm_names; rows++) {
                    names.emplace_back(rows->algorithm_names);
                    EXPECT_EQ(rows->property_definition, std::string("provider=default"));
                }
                // The complete name strings are compared, so a changed alias, object identifier or
                // position fails the test as surely as a missing row.
                EXPECT_EQ(names, (std::vector<std::string>{"DH:dhKeyAgreement:1.2.840.113549.1.3.1",
                                                           "DHX:X9.42 DH:dhpublicnumber:1.2.840.10046.2.1",
                                                           "DSA:dsaEncryption:1.2.840.10040.4.1",
                                                           "RSA:rsaEncryption:1.2.840.113549.1.1.1",
                                                           "RSA-PSS:RSASSA-PSS:1.2.840.113549.1.1.10",
                                                           "EC:id-ecPublicKey:1.2.840.10045.2.1",
                                                           "X25519:1.3.101.110",
                                                           "X448:1.3.101.111",
                                                           "ED25519:1.3.101.112",
                                                           "ED448:1.3.101.113",
                                                           "TLS1-PRF",
                                                           "HKDF",
                                                           "SCRYPT:id-scrypt:1.3.6.1.4.1.11591.4.11",
                                                           "HMAC",
                                                           "SIPHASH",
                                                           "POLY1305",
                                                           "CMAC",
                                                           "SM2:1.2.156.10197.1.301"}));
            } else if (std::string(b.name) == "default" && op == VARL_OP_SIGNATURE) {
                // The signature rows carry no description (each family adds its rows); DSA first.
                ASSERT_NE(rows, nullptr);
                EXPECT_STREQ(rows->algorithm_names, "DSA:dsaEncryption:1.2.840.10040.4.1");
                // The walk starts again at the first row, whose name has just been checked, so
                // that one is covered too.
                for (; rows->algorithm_names; rows++) {
                    EXPECT_EQ(rows->property_definition, std::string("provider=default"));
                    EXPECT_EQ(rows->algorithm_description, nullptr);
                }
            } else if ((std::string(b.name) == "default" || std::string(b.name) == "base") &&
                       (op == VARL_OP_DECODER || op == VARL_OP_ENCODER)) {
                // The key codecs, run in tests/codec; every row says what it reads or writes.
                ASSERT_NE(rows, nullptr);
                // In the order the core meets them: text encoders first and
                // the three decoders to plain DER last; both providers alike.
                std::vector<std::string> seen;
                // Builds a short label from the first name and the properties after the first
                // comma. "RSA:..." with "provider=default,fips=yes,output=text" becomes "RSA
                // fips=yes,output=text", which is the same for both providers. Each property
                // string must hold a comma. A separate pointer is used because rows is walked
                // again below.
                for (const VARL_ALGORITHM_ROW* r = rows; r->algorithm_names; r++)
                    seen.push_back(std::string(r->algorithm_names, std::strcspn(r->algorithm_names, ":")) + " " +
                                   (std::strchr(r->property_definition, ',') + 1));
                if (op == VARL_OP_ENCODER) {
                    // ASSERT rather than EXPECT: the fixed indexes below reach up to 114 and would
                    // run past a shorter list.
                    ASSERT_EQ(seen.size(), 115u);
                    EXPECT_EQ(seen[0], "RSA fips=yes,output=text");
                    EXPECT_EQ(seen[11], "RSA fips=yes,output=der,structure=type-specific");
                    EXPECT_EQ(seen[25], "RSA fips=yes,output=msblob");
                    EXPECT_EQ(seen[29], "RSA fips=yes,output=der,structure=EncryptedPrivateKeyInfo");
                    EXPECT_EQ(seen[114], "EC fips=yes,output=pem,structure=X9.62");
                } else {
                    // The same holds here, where the highest index used is 38.
                    ASSERT_EQ(seen.size(), 39u);
                    EXPECT_EQ(seen[0], "DH fips=yes,input=der,structure=PrivateKeyInfo");
                    EXPECT_EQ(seen[12], "DSA fips=yes,input=msblob");
                    EXPECT_EQ(seen[36], "DER fips=yes,input=der,structure=SubjectPublicKeyInfo");
                    EXPECT_EQ(seen[37], "DER fips=yes,input=pem");
                    EXPECT_EQ(seen[38], "DER fips=yes,input=der,structure=EncryptedPrivateKeyInfo");
                }
                for (; rows->algorithm_names; rows++) {
                    const std::string props = rows->property_definition;
                    // SM2 rows alone are not for FIPS use.
                    const std::string fips = std::string(rows->algorithm_names).rfind("SM2", 0) == 0 ? "no" : "yes";
                    // rfind with position 0 can match nowhere but at the start, so a result of 0
                    // means that the properties begin with this text.
                    EXPECT_EQ(props.rfind("provider=" + std::string(b.name) + ",fips=" + fips + ",", 0), 0u) << props;
                    // Each codec row has to name the format on its outer side, input for decoders
                    // and output for encoders.
                    EXPECT_NE(props.find(op == VARL_OP_DECODER ? "input=" : "output="), std::string::npos) << props;
                }
            } else if (std::string(b.name) == "default" && op == VARL_OP_KEYEXCH) {
                // The key exchanges in table order, run in tests/kex.
                ASSERT_NE(rows, nullptr);
                std::vector<std::string> names;
                for (; rows->algorithm_names; rows++) {
                    names.emplace_back(rows->algorithm_names);
                    EXPECT_EQ(rows->property_definition, std::string("provider=default"));
                    EXPECT_EQ(rows->algorithm_description, nullptr);
                }
                EXPECT_EQ(names, (std::vector<std::string>{"DH:dhKeyAgreement:1.2.840.113549.1.3.1", "ECDH",
                                                           "X25519:1.3.101.110", "X448:1.3.101.111", "TLS1-PRF",
                                                           "HKDF", "SCRYPT:id-scrypt:1.3.6.1.4.1.11591.4.11"}));
            } else if (std::string(b.name) == "default" && (op == VARL_OP_ASYM_CIPHER || op == VARL_OP_KEM)) {
                // The asymmetric ciphers and the RSA KEM, run in tests/kex.
                ASSERT_NE(rows, nullptr);
                std::vector<std::string> names;
                for (; rows->algorithm_names; rows++) {
                    names.emplace_back(rows->algorithm_names);
                    EXPECT_EQ(rows->property_definition, std::string("provider=default"));
                }
                std::vector<std::string> want = {"RSA:rsaEncryption:1.2.840.113549.1.1.1"};
                // SM2 is offered for encryption but not as a KEM, so it is added for the one
                // operation alone.
                if (op == VARL_OP_ASYM_CIPHER) want.push_back("SM2:1.2.156.10197.1.301");
                EXPECT_EQ(names, want);
            } else if ((std::string(b.name) == "default" || std::string(b.name) == "base") &&
                       op == VARL_OP_STORE) {
                // The "file" loader alone, run in tests/store.
                ASSERT_NE(rows, nullptr);
                EXPECT_STREQ(rows->algorithm_names, "file");
                EXPECT_EQ(rows->property_definition, "provider=" + std::string(b.name) + ",fips=yes");
                // The end marker comes straight after the first row, so there is exactly one
                // loader.
                EXPECT_EQ(rows[1].algorithm_names, nullptr);
            } else if (std::string(b.name) == "legacy" && op == VARL_OP_CIPHER) {
                ASSERT_NE(rows, nullptr);  // its order is checked with the legacy ciphers
                EXPECT_STREQ(rows->algorithm_names, "CAST5-ECB");
            } else {
                // This takes in all queries to the null provider, the unknown operations 0 and 99,
                // and for example a cipher query to base.
                EXPECT_EQ(rows, nullptr);
            }
        }
        VARL_PROVIDER_close(p);
    }
}

// A provider of the test's own beside the built-in ones.
int g_test_teardowns = 0;
// Counts its calls, so a test can see when the core lets go of the provider and that it does so
// once.
void tp_teardown(void*) { g_test_teardowns++; }
// Offers the teardown and nothing else. The zero entry ends the table.
const VARL_DISPATCH_ENTRY kTpDispatch[] = {
    {VARL_FUNC_PROVIDER_TEARDOWN, reinterpret_cast<void (*)(void)>(&tp_teardown)},
    {0, nullptr},
};
// Takes nothing from the core and hands back its table with a null context. Returning 1 reports
// success.
int tp_entry(const VARL_CORE_HANDLE*, const VARL_DISPATCH_ENTRY*, const VARL_DISPATCH_ENTRY** out, void** provctx) {
    *out = kTpDispatch;
    *provctx = nullptr;
    return 1;
}

TEST_F(BuiltinTest, TestProviderBesideTheFourThroughTheCore) {
    g_test_teardowns = 0;
    // The name must be registered in this library context before it can be opened by name below.
    ASSERT_EQ(VARL_PROVIDER_add_builtin(ctx_, "tp", &tp_entry), 1);
    // Kept in the order of the names, which the checks below rely on: open[1] is default, open[2]
    // legacy and open[4] null.
    std::vector<VARL_PROVIDER*> open;
    for (const char* name : {"tp", "default", "legacy", "base", "null"}) {
        VARL_PROVIDER* p = VARL_PROVIDER_open(ctx_, name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_EQ(VARL_PROVIDER_is_usable(ctx_, name), 1) << name;
        open.push_back(p);
    }
    // Each activation has a context of its own; null's is the core handle.
    EXPECT_EQ(VARL_PROVIDER_own_context(open[4]), static_cast<void*>(open[4]));
    auto* dctx = static_cast<VARL_PROV_CONTEXT*>(VARL_PROVIDER_own_context(open[1]));
    ASSERT_NE(dctx, nullptr);
    EXPECT_EQ(varl_prov_ctx_core_handle(dctx), open[1]);
    // default works in the library context that opened it, unlike legacy further down.
    EXPECT_EQ(varl_prov_ctx_library_context(dctx), ctx_);
    EXPECT_NE(varl_prov_ctx_bio_method(dctx), nullptr);
    auto* lctx = static_cast<VARL_PROV_CONTEXT*>(VARL_PROVIDER_own_context(open[2]));
    ASSERT_NE(lctx, nullptr);
    EXPECT_NE(varl_prov_ctx_library_context(lctx), nullptr);
    EXPECT_NE(varl_prov_ctx_library_context(lctx), ctx_);  // a child context
    // legacy has no BIO method, which is why the BIO bridge test expects null when it tries to
    // build a bridge with this context.
    EXPECT_EQ(varl_prov_ctx_bio_method(lctx), nullptr);
    for (VARL_PROVIDER* p : open) VARL_PROVIDER_close(p);
    // Destroyed inside the test because closing the handles is not enough: the store holds a
    // reference too, and the teardown is expected when that one goes.
    VARL_LIBRARY_CONTEXT_destroy(ctx_);
    // Keeps TearDown from destroying the same context again.
    ctx_ = nullptr;
    EXPECT_EQ(g_test_teardowns, 1);  // with the store's last reference
}

TEST(BuiltinEntry, DefaultAndBaseNeedTheCoresLibraryContext) {
    VARL_DISPATCH_ENTRY without_libctx[64];
    size_t n = 0;
    // Copies the core's table without the one function. Stopping at 63 leaves a slot of the 64 for
    // the end marker.
    for (const VARL_DISPATCH_ENTRY* d = varl_core_dispatch; d->function_id && n < 63; d++)
        if (d->function_id != VARL_FUNC_CORE_GET_LIBCTX) without_libctx[n++] = *d;
    without_libctx[n] = {0, nullptr};
    // The entries are called directly, with no core handle, so the altered table is all they get
    // to see.
    for (auto entry : {&varl_default_provider_entry, &varl_base_provider_entry}) {
        const VARL_DISPATCH_ENTRY* out = nullptr;
        // A non-null start value: finding null afterwards proves that the entry cleared it on
        // failure.
        void* provctx = reinterpret_cast<void*>(1);
        EXPECT_EQ(entry(nullptr, without_libctx, &out, &provctx), 0);
        EXPECT_EQ(provctx, nullptr);
        EXPECT_EQ(out, nullptr);
    }
}

TEST(BuiltinEntry, SeedingFunctionsConflictingWithTheCapturedOnesRefuseDefault) {
    // The captured functions are state shared beyond this test, so the core's own are captured
    // first to give the conflict something to clash with.
    ASSERT_EQ(varl_prov_capture_seeding(varl_core_dispatch), 1);
    // Any function other than the captured one would do. The cast merely gives it the type a
    // dispatch entry holds.
    auto other = reinterpret_cast<void (*)(void)>(&varl_prov_available);
    const VARL_DISPATCH_ENTRY conflict[] = {{VARL_FUNC_GET_ENTROPY, other}, {0, nullptr}};
    // Capturing a different function for an identifier already held is refused, not taken as a
    // replacement.
    EXPECT_EQ(varl_prov_capture_seeding(conflict), 0);
    const VARL_DISPATCH_ENTRY* out = nullptr;
    void* provctx = nullptr;
    EXPECT_EQ(varl_default_provider_entry(nullptr, conflict, &out, &provctx), 0);
    EXPECT_EQ(provctx, nullptr);
    // The same functions again are no conflict.
    EXPECT_EQ(varl_prov_capture_seeding(varl_core_dispatch), 1);
}

TEST_F(BuiltinTest, BioBridgeOverACoreMemoryBio) {
    VARL_PROVIDER* def = VARL_PROVIDER_open(ctx_, "default");
    VARL_PROVIDER* leg = VARL_PROVIDER_open(ctx_, "legacy");
    ASSERT_NE(def, nullptr);
    ASSERT_NE(leg, nullptr);
    auto* provctx = static_cast<VARL_PROV_CONTEXT*>(VARL_PROVIDER_own_context(def));
    // With length -1 the text is measured up to its terminating zero.
    VARL_SHARED_BIO* h = varl_core_bio_from_memory("line one\nline two\n", -1);
    ASSERT_NE(h, nullptr);
    // legacy's context carries no BIO method, so no bridge can be built with it, although the
    // handle itself is good.
    EXPECT_EQ(varl_prov_bio_over_core(static_cast<VARL_PROV_CONTEXT*>(VARL_PROVIDER_own_context(leg)), h), nullptr);
    BIO* b = varl_prov_bio_over_core(provctx, h);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(BIO_get_type_code(b), 0x419);
    EXPECT_STREQ(BIO_get_kind_name(b), "BIO to Core filter");
    char line[32] = {};
    // Nine bytes, the eight of "line one" and the newline. gets stops after the newline and leaves
    // the second line in place.
    EXPECT_EQ(BIO_gets(b, line, sizeof line), 9);
    EXPECT_STREQ(line, "line one\n");
    char rest[32] = {};
    size_t got = 0;
    // Asks for 32 bytes and gets the 9 that are left. The return value is a success flag, and the
    // count comes back through got.
    EXPECT_EQ(BIO_read_counted(b, rest, sizeof rest, &got), 1);
    EXPECT_EQ(std::string(rest, got), "line two\n");
    // The BIO holds its own reference: the core's one can go first.
    EXPECT_EQ(varl_core_bio_release(h), 1);
    EXPECT_EQ(BIO_puts(b, "x"), -1);  // a read-only memory BIO
    // Released before the providers are closed, since the bridge was made with the context of
    // default.
    BIO_release(b);
    VARL_PROVIDER_close(leg);
    VARL_PROVIDER_close(def);
}

TEST(ProviderErrors, ReasonTextsOfTheProviderLibrary) {
    ASSERT_EQ(ERR_load_provider_texts(), 1);
    struct Row {
        int reason;
        const char* text;
    };
    // A sample of reasons with their texts, among them 230, which the key wrap tests expect for a
    // bad length.
    const Row rows[] = {{100, "bad decrypt"}, {113, "not xof or invalid length"}, {184, "additional input too long"},
                        {209, "missing OID"}, {230, "invalid input length"}};
    for (const Row& r : rows) EXPECT_STREQ(ERR_reason_text(ERR_PACK_CODE(ERR_LIB_PROV, r.reason)), r.text);
    EXPECT_EQ(ERR_reason_text(ERR_PACK_CODE(ERR_LIB_PROV, 116)), nullptr);  // no such reason
    // Loading a second time must succeed as well, because callers cannot know whether the texts
    // are already there.
    EXPECT_EQ(ERR_load_provider_texts(), 1);
}

TEST(ProviderErrors, ARefusedParameterWriteIsRecordedWithItsText) {
    ERR_empty_queue();
    ERR_load_provider_texts();
    char buf[8];
    // The digest's size is a number, so a text buffer under that key cannot take it and the write
    // has to fail.
    VARL_PARAM params[] = {VARL_PARAM_make_utf8_string("size", buf, sizeof buf), VARL_PARAM_make_terminator()};
    VARL_LIBRARY_CONTEXT* ctx = VARL_LIBRARY_CONTEXT_create();
    VARL_PROVIDER* p = VARL_PROVIDER_open(ctx, "default");
    ASSERT_NE(p, nullptr);
    int no_cache;
    const VARL_ALGORITHM_ROW* rows = VARL_PROVIDER_algorithms(p, VARL_OP_DIGEST, &no_cache);
    ASSERT_NE(rows, nullptr);
    const VARL_DISPATCH_ENTRY* d = rows[0].implementation;
    int (*get_params)(VARL_PARAM*) = nullptr;
    for (; d->function_id; d++)
        if (d->function_id == 8) get_params = reinterpret_cast<int (*)(VARL_PARAM*)>(d->function);
    ASSERT_NE(get_params, nullptr);
    EXPECT_EQ(get_params(params), 0);
    // Read straight after the refused call, so the newest entry is the one it recorded. The queue
    // was emptied at the start of the test.
    uint32_t code = ERR_peek_newest_code();
    EXPECT_EQ(code, ERR_PACK_CODE(ERR_LIB_PROV, 104));
    EXPECT_STREQ(ERR_reason_text(code), "failed to set parameter");
    ERR_empty_queue();
    VARL_PROVIDER_close(p);
    VARL_LIBRARY_CONTEXT_destroy(ctx);
}

// Rows offered only where their test passes, the order kept.
int yes() { return 1; }
// Stands for a capability test that fails, so the row it belongs to is left out.
int no() { return 0; }
// An empty function table. The rows below need an implementation to point to, but none of it is
// run.
const VARL_DISPATCH_ENTRY kNone[] = {{0, nullptr}};

TEST(FilteredTable, KeepsCapableRowsInOrderAndIsBuiltOnce) {
    // A null test means that the row is offered unconditionally, as with A. The expected result is
    // A and C, with B and D dropped, and the row of nulls ends the source.
    const VARL_ALGORITHM_ROW_TESTED source[] = {
        {{"A", "p", kNone, nullptr}, nullptr}, {{"B", "p", kNone, nullptr}, &no},
        {{"C", "p", kNone, nullptr}, &yes},    {{"D", "p", kNone, nullptr}, &no},
        {{nullptr, nullptr, nullptr, nullptr}, nullptr},
    };
    VARL_ALGORITHM_ROW out[6] = {};
    // Slots are filled with "unused" so that leftovers show. The end marker expected at index 2
    // must be written by the filter, since nothing null stood there before.
    for (int i = 0; i < 6; i++) out[i].algorithm_names = i == 3 ? nullptr : "unused";
    // A null first name marks the table as not yet built, which is what lets the first call fill
    // it.
    out[0].algorithm_names = nullptr;
    varl_prov_filter_capable_rows(source, out);
    EXPECT_STREQ(out[0].algorithm_names, "A");
    EXPECT_STREQ(out[1].algorithm_names, "C");
    EXPECT_EQ(out[2].algorithm_names, nullptr);
    const VARL_ALGORITHM_ROW_TESTED other[] = {{{"Z", "p", kNone, nullptr}, nullptr},
                                               {{nullptr, nullptr, nullptr, nullptr}, nullptr}};
    // The first name is now set, so this call must leave the table as it is and ignore the new
    // source, whose row Z would otherwise replace A.
    varl_prov_filter_capable_rows(other, out);
    EXPECT_STREQ(out[0].algorithm_names, "A");
}

}  // namespace
