// The MAC, KDF and random-generator tables of the default and legacy
// providers, and the calling shape every KDF shares.
#include <algorithm>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "internal/direct_entries.h"
#include "internal/prov_tables.h"
#include "internal/provider.h"
#include "kdf/kdf_fixture.h"
#include "varnel/rand.h"

namespace {

using namespace kdftest;

// Pins down which algorithms the two providers offer and how KDF contexts behave whatever the
// algorithm. The row lists below are compared with the provider tables by position, and the same
// lists then drive a fetch of every name they contain, so a change to a provider table has to be
// matched here. Further tests cover alias identity, the layout of the dispatch tables, and
// setting, reading, sizing and restarting a context. In a row, names holds aliases split by colons
// with the main name first, and props is the property definition.
struct Row {
    const char* names;
    const char* props;
};

// Every row in its place.
const Row kDefaultKdfs[] = {
    {"HKDF", "provider=default"},
    {"TLS13-KDF", "provider=default"},
    {"SSKDF", "provider=default"},
    {"PBKDF2:1.2.840.113549.1.5.12", "provider=default"},
    {"PKCS12KDF", "provider=default"},
    {"SSHKDF", "provider=default"},
    {"X963KDF:X942KDF-CONCAT", "provider=default"},
    {"TLS1-PRF", "provider=default"},
    {"KBKDF", "provider=default"},
    {"X942KDF-ASN1:X942KDF", "provider=default"},
    {"SCRYPT:id-scrypt:1.3.6.1.4.1.11591.4.11", "provider=default"},
    {"KRB5KDF", "provider=default"},
};
// Position counts: two swapped rows fail the comparison even when the set of names is the same.
const Row kDefaultMacs[] = {
    {"BLAKE2BMAC:1.3.6.1.4.1.1722.12.2.1", "provider=default"},
    {"BLAKE2SMAC:1.3.6.1.4.1.1722.12.2.2", "provider=default"},
    {"CMAC", "provider=default"},
    {"GMAC:1.0.9797.3.4", "provider=default"},
    {"HMAC", "provider=default"},
    {"KMAC-128:KMAC128:2.16.840.1.101.3.4.2.19", "provider=default"},
    {"KMAC-256:KMAC256:2.16.840.1.101.3.4.2.20", "provider=default"},
    {"SIPHASH", "provider=default"},
    {"POLY1305", "provider=default"},
};
const Row kDefaultRands[] = {
    {"CTR-DRBG", "provider=default"}, {"HASH-DRBG", "provider=default"}, {"HMAC-DRBG", "provider=default"},
    {"SEED-SRC", "provider=default"}, {"TEST-RAND", "provider=default"},
};
// This is all the legacy provider offers here; its MAC and random-generator lists must come back
// empty.
const Row kLegacyKdfs[] = {{"PBKDF1", "provider=legacy"}};

// strcspn stops at the first colon or at the end, so "KMAC-128:KMAC128" gives "KMAC-128" and plain
// "HMAC" stays whole.
std::string first_name(const char* names) { return std::string(names, std::strcspn(names, ":")); }

template <size_t N>
std::vector<std::string> expected(const Row (&rows)[N]) {
    // Joins each row as "names|props", the same form that offered builds, so the two vectors
    // compare directly and a mismatch prints both. The row count comes from the array type.
    std::vector<std::string> out;
    for (const Row& r : rows)
        out.push_back(std::string(r.names) + "|" + r.props);
    return out;
}

std::vector<std::string> offered(VARL_PROVIDER* p, int op) {
    int no_cache = 0;
    std::vector<std::string> out;
    const VARL_ALGORITHM_ROW* rows = VARL_PROVIDER_algorithms(p, op, &no_cache);
    // The table ends at a row with null names. A null table means the operation is not offered,
    // and the result is then empty.
    for (; rows && rows->algorithm_names; rows++) {
        EXPECT_EQ(rows->algorithm_description, nullptr);
        out.push_back(std::string(rows->algorithm_names) + "|" + rows->property_definition);
    }
    return out;
}

class Tables : public KdfTest {};

TEST_F(Tables, RowsInOrderWithNamesAndProperties) {
    EXPECT_EQ(offered(deflt_, VARL_OP_KDF), expected(kDefaultKdfs));
    EXPECT_EQ(offered(deflt_, VARL_OP_MAC), expected(kDefaultMacs));
    EXPECT_EQ(offered(deflt_, VARL_OP_RAND), expected(kDefaultRands));
    EXPECT_EQ(offered(legacy_, VARL_OP_KDF), expected(kLegacyKdfs));
    EXPECT_TRUE(offered(legacy_, VARL_OP_MAC).empty());
    EXPECT_TRUE(offered(legacy_, VARL_OP_RAND).empty());
}

// Splits each name list and fetches every alias as written and in lower case. The fetched method
// is then asked about the row's main name, which proves that the alias led to the right row.
TEST_F(Tables, EveryNameFetchesItsRow) {
    enum Kind { kKdf, kMac, kRand };
    struct Op {
        const Row* rows;
        size_t n;
        Kind kind;
    } const ops[] = {
        {kDefaultKdfs, std::size(kDefaultKdfs), kKdf},
        {kDefaultMacs, std::size(kDefaultMacs), kMac},
        {kDefaultRands, std::size(kDefaultRands), kRand},
        {kLegacyKdfs, std::size(kLegacyKdfs), kKdf},
    };
    for (const Op& op : ops) {
        for (size_t i = 0; i < op.n; i++) {
            const std::string names = op.rows[i].names;
            const std::string main = first_name(names.c_str());
            size_t at = 0;
            // After the last name, at becomes size + 1, which ends the loop. For
            // "X963KDF:X942KDF-CONCAT", 22 characters long, at runs 0, 8, 23.
            while (at <= names.size()) {
                size_t end = names.find(':', at);
                if (end == std::string::npos) end = names.size();
                std::string name = names.substr(at, end - at);
                at = end + 1;
                // The second form is a lower-case copy made in place. Dotted object identifiers
                // have no letters, so they are simply fetched twice.
                for (std::string form : {name, [&] {
                         std::string l = name;
                         // Takes unsigned char because tolower is undefined for negative values
                         // other than EOF.
                         std::transform(l.begin(), l.end(), l.begin(), [](unsigned char c) { return std::tolower(c); });
                         return l;
                     }()}) {
                    SCOPED_TRACE(form);
                    if (op.kind == kMac) {
                        EVP_MAC* m = EVP_MAC_obtain(libctx_, form.c_str(), nullptr);
                        ASSERT_NE(m, nullptr);
                        EXPECT_EQ(EVP_MAC_matches_name(m, main.c_str()), 1);
                        EVP_MAC_release(m);
                    } else if (op.kind == kRand) {
                        EVP_RAND* r = EVP_RAND_obtain(libctx_, form.c_str(), nullptr);
                        ASSERT_NE(r, nullptr);
                        EXPECT_EQ(EVP_RAND_matches_name(r, main.c_str()), 1);
                        EVP_RAND_release(r);
                    } else {
                        EVP_KDF* k = EVP_KDF_obtain(libctx_, form.c_str(), nullptr);
                        ASSERT_NE(k, nullptr);
                        EXPECT_EQ(EVP_KDF_matches_name(k, main.c_str()), 1);
                        EVP_KDF_release(k);
                    }
                }
            }
        }
    }
}

TEST_F(Tables, AliasesShareTheImplementationAndUnknownNamesFail) {
    EVP_KDF* a = EVP_KDF_obtain(libctx_, "X942KDF", nullptr);
    EVP_KDF* b = EVP_KDF_obtain(libctx_, "X942KDF-ASN1", nullptr);
    EVP_KDF* c = EVP_KDF_obtain(libctx_, "X942KDF-CONCAT", nullptr);
    EVP_KDF* d = EVP_KDF_obtain(libctx_, "X963KDF", nullptr);
    ASSERT_TRUE(a && b && c && d);
    // Aliases must give the very same method object, not just an equal one. Plain "X942KDF" means
    // the ASN1 form, while "X942KDF-CONCAT" belongs to X963KDF.
    EXPECT_EQ(a, b);
    EXPECT_EQ(c, d);
    EXPECT_NE(a, c);
    // Each successful obtain is paired with a release, so there are four calls for two distinct
    // objects.
    for (EVP_KDF* k : {a, b, c, d}) EVP_KDF_release(k);
    EVP_MAC* m1 = EVP_MAC_obtain(libctx_, "KMAC128", nullptr);
    EVP_MAC* m2 = EVP_MAC_obtain(libctx_, "KMAC-128", nullptr);
    EXPECT_NE(m1, nullptr);
    EXPECT_EQ(m1, m2);
    EVP_MAC_release(m1);
    EVP_MAC_release(m2);
    // Clears the queue so that the record read below comes from the failed fetch.
    ERR_empty_queue();
    EXPECT_EQ(EVP_KDF_obtain(libctx_, "NO-SUCH-KDF", nullptr), nullptr);
    const char* data = nullptr;
    int flags = 0;
    const uint32_t code = ERR_peek_newest_with_data(&data, &flags);
    EXPECT_EQ(ERR_LIBRARY_ID(code), ERR_LIB_EVP);
    ASSERT_NE(data, nullptr);
    // rfind with position 0 is a prefix test: it yields 0 only if the text starts this way, and
    // leaves what follows free.
    EXPECT_EQ(std::string(data).rfind("Non-default library context, Algorithm (NO-SUCH-KDF : 0)", 0), 0u) << data;
    ERR_empty_queue();
}

// The eight entries of every KDF table, in their fixed order.
TEST(KdfDispatch, EightEntriesInOrder) {
    // Reads the static tables directly, so it needs no library context or provider.
    const VARL_DISPATCH_ENTRY* tables[] = {
        varl_hkdf_functions,   varl_tls13_kdf_functions, varl_sskdf_functions,  varl_pbkdf2_functions,
        varl_pkcs12kdf_functions, varl_sshkdf_functions, varl_x963kdf_functions, varl_tls1_prf_functions,
        varl_kbkdf_functions,  varl_x942kdf_functions,   varl_scrypt_functions, varl_krb5kdf_functions,
        varl_pbkdf1_functions};
    // Eight function ids and the closing 0. The order is not numeric, and the tables must follow
    // it exactly.
    const int ids[] = {1, 3, 4, 5, 8, 11, 7, 10, 0};
    for (const VARL_DISPATCH_ENTRY* t : tables) {
        // TLS13-KDF's typed steps sit between the eight and the end.
        const bool typed = t == varl_tls13_kdf_functions;
        for (size_t i = 0; i < std::size(ids); i++) {
            // The typed table has one extra entry at index 8. Its terminator, i = 8, is therefore
            // read from index 9, while the other tables use index 8.
            const VARL_DISPATCH_ENTRY& e = t[i < 8 || !typed ? i : i + 1];
            EXPECT_EQ(e.function_id, ids[i]) << i;
            // Only the terminator may have a null function.
            EXPECT_EQ(e.function == nullptr, ids[i] == 0) << i;
        }
        if (typed) {
            EXPECT_EQ(t[8].function_id, tamzel::direct::kKdfTls13Entries);
            EXPECT_NE(t[8].function, nullptr);
        }
    }
}

const char* const kAll[] = {"SSKDF", "X963KDF", "KBKDF", "X942KDF-ASN1", "SSHKDF", "KRB5KDF", "PBKDF1"};

TEST_F(Tables, SetGetAndSizeShape) {
    for (const char* name : kAll) {
        SCOPED_TRACE(name);
        EVP_KDF_CTX* c = ctx(name);
        ASSERT_NE(c, nullptr);
        // A null array is accepted and counts as success.
        EXPECT_EQ(EVP_KDF_CTX_apply_params(c, nullptr), 1);
        Params none;
        none.str("no-such-key", "x");
        // An unknown key is ignored when setting, though not when reading, as the next check
        // shows.
        EXPECT_EQ(EVP_KDF_CTX_apply_params(c, none.get()), 1);
        size_t size = 0;
        VARL_PARAM other[] = {VARL_PARAM_make_size("no-size", &size), VARL_PARAM_make_terminator()};
        // -2 reports that no requested key was known. It differs from the 0 below, where "size" is
        // known but asked for as a string.
        EXPECT_EQ(EVP_KDF_CTX_read_params(c, other), -2);
        char s[8] = "";
        VARL_PARAM wrong[] = {VARL_PARAM_make_utf8_string("size", s, sizeof s), VARL_PARAM_make_terminator()};
        EXPECT_EQ(EVP_KDF_CTX_read_params(c, wrong), 0);
        const VARL_PARAM* g = EVP_KDF_CTX_param_list(c);
        ASSERT_NE(g, nullptr);
        // The list of readable parameters is "size" alone, followed by the terminator.
        EXPECT_STREQ(g[0].key, "size");
        EXPECT_EQ(g[1].key, nullptr);
        ERR_empty_queue();
    }
    struct Size {
        const char* name;
        size_t want;
    } const sizes[] = {{"KBKDF", 0xffffffffu}, {"SSHKDF", 0xffffffffu}, {"PBKDF1", 0xffffffffu}, {"KRB5KDF", 64}};
    // These report a size with no parameter set. The comparison is in size_t, so 0xffffffff is the
    // 32-bit maximum and not SIZE_MAX on a 64-bit build.
    for (const Size& s : sizes) EXPECT_EQ(EVP_KDF_CTX_output_size(ctx(s.name)), s.want) << s.name;
    for (const char* name : {"SSKDF", "X963KDF", "X942KDF-ASN1"}) {
        EVP_KDF_CTX* c = ctx(name);
        // Cleared after the context is made, so the 129 below can come only from the size query.
        ERR_empty_queue();
        // For these the size is that of the digest: 0 and an error until one is set, then 48 bytes
        // for SHA2-384.
        EXPECT_EQ(EVP_KDF_CTX_output_size(c), 0u) << name;
        EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_PROV, 129)) << name;
        Params d;
        d.str("digest", "SHA2-384");
        ASSERT_EQ(EVP_KDF_CTX_apply_params(c, d.get()), 1);
        EXPECT_EQ(EVP_KDF_CTX_output_size(c), 48u) << name;
    }
    ERR_empty_queue();
}

// After reset a context derives as a fresh one does.
TEST_F(Tables, ResetGivesAFreshContext) {
    struct Case {
        const char* name;
        size_t len;
        // A function rather than a finished Params, so the reference, first and repeated
        // derivations each get their own builder with equal values.
        std::function<void(Params&)> fill;
    };
    const Case cases[] = {
        {"KBKDF", 20, [](Params& p) { p.str("mac", "HMAC").str("digest", "SHA1").oct("key", text("k")); }},
        {"SSKDF", 20, [](Params& p) { p.str("digest", "SHA1").oct("secret", text("z")); }},
        {"X963KDF", 20, [](Params& p) { p.str("digest", "SHA1").oct("secret", text("z")); }},
        {"X942KDF-ASN1", 20,
         [](Params& p) { p.str("digest", "SHA1").oct("secret", text("z")).str("cekalg", "AES-128-WRAP"); }},
        {"SSHKDF", 20,
         [](Params& p) {
             p.str("digest", "SHA1").oct("key", text("k")).oct("xcghash", text("h")).oct("session_id", text("s"));
             p.str("type", "A");
         }},
        {"KRB5KDF", 16,
         [](Params& p) { p.str("cipher", "AES-128-CBC").oct("key", Bytes(16, 9)).oct("constant", text("c")); }},
        {"PBKDF1", 16, [](Params& p) { p.str("digest", "MD5").oct("pass", text("p")).oct("salt", text("s")); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Params fresh;
        k.fill(fresh);
        // The reference comes from the KDF itself on an unused context. This test shows only that
        // the two contexts agree; whether the bytes are right is left to the other KDF tests.
        const Bytes want = derive(k.name, fresh, k.len);
        EVP_KDF_CTX* c = ctx(k.name);
        Params first;
        k.fill(first);
        Bytes out(k.len);
        ASSERT_EQ(EVP_KDF_derive_key(c, out.data(), out.size(), first.get()), 1);
        EVP_KDF_CTX_restart(c);
        ERR_empty_queue();
        // A null array supplies nothing, so success here would mean that the restart had kept old
        // values.
        EXPECT_EQ(EVP_KDF_derive_key(c, out.data(), out.size(), nullptr), 0);  // nothing held any more
        Params again;
        k.fill(again);
        // The return value matters as much as the bytes: the first derive already wrote to out, so
        // equal bytes alone would prove little.
        ASSERT_EQ(EVP_KDF_derive_key(c, out.data(), out.size(), again.get()), 1);
        EXPECT_EQ(to_hex(out), to_hex(want));
        ERR_empty_queue();
    }
}

}  // namespace
