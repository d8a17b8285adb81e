// The default provider's cipher table: its 124 source rows in order, the
// four stitched AES-CBC-HMAC-SHA rows filtered out, every name and alias
// resolving to its row in any case, and no row answering "fips=yes" or
// another provider's query.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "evp/both_providers.h"
#include "internal/prov_tables.h"
#include "support/providers.h"
#include "varnel/evp.h"

using tamzel_test::split_names;

namespace {

// Each string is one table row: the main name first, then its aliases and object identifier,
// parted by colons. The list is kept apart from the provider's own so that a change there shows up
// here. Order matters, because rows are compared by index and as whole strings.
const char* const kSourceRows[] = {
    "NULL",
    "AES-256-ECB:2.16.840.1.101.3.4.1.41",
    "AES-192-ECB:2.16.840.1.101.3.4.1.21",
    "AES-128-ECB:2.16.840.1.101.3.4.1.1",
    "AES-256-CBC:AES256:2.16.840.1.101.3.4.1.42",
    "AES-192-CBC:AES192:2.16.840.1.101.3.4.1.22",
    "AES-128-CBC:AES128:2.16.840.1.101.3.4.1.2",
    "AES-128-CBC-CTS",
    "AES-192-CBC-CTS",
    "AES-256-CBC-CTS",
    "AES-256-OFB:2.16.840.1.101.3.4.1.43",
    "AES-192-OFB:2.16.840.1.101.3.4.1.23",
    "AES-128-OFB:2.16.840.1.101.3.4.1.3",
    "AES-256-CFB:2.16.840.1.101.3.4.1.44",
    "AES-192-CFB:2.16.840.1.101.3.4.1.24",
    "AES-128-CFB:2.16.840.1.101.3.4.1.4",
    "AES-256-CFB1",
    "AES-192-CFB1",
    "AES-128-CFB1",
    "AES-256-CFB8",
    "AES-192-CFB8",
    "AES-128-CFB8",
    "AES-256-CTR",
    "AES-192-CTR",
    "AES-128-CTR",
    "AES-256-XTS:1.3.111.2.1619.0.1.2",
    "AES-128-XTS:1.3.111.2.1619.0.1.1",
    "AES-256-OCB",
    "AES-192-OCB",
    "AES-128-OCB",
    "AES-128-SIV",
    "AES-192-SIV",
    "AES-256-SIV",
    "AES-256-GCM:id-aes256-GCM:2.16.840.1.101.3.4.1.46",
    "AES-192-GCM:id-aes192-GCM:2.16.840.1.101.3.4.1.26",
    "AES-128-GCM:id-aes128-GCM:2.16.840.1.101.3.4.1.6",
    "AES-256-CCM:id-aes256-CCM:2.16.840.1.101.3.4.1.47",
    "AES-192-CCM:id-aes192-CCM:2.16.840.1.101.3.4.1.27",
    "AES-128-CCM:id-aes128-CCM:2.16.840.1.101.3.4.1.7",
    "AES-256-WRAP:id-aes256-wrap:AES256-WRAP:2.16.840.1.101.3.4.1.45",
    "AES-192-WRAP:id-aes192-wrap:AES192-WRAP:2.16.840.1.101.3.4.1.25",
    "AES-128-WRAP:id-aes128-wrap:AES128-WRAP:2.16.840.1.101.3.4.1.5",
    "AES-256-WRAP-PAD:id-aes256-wrap-pad:AES256-WRAP-PAD:2.16.840.1.101.3.4.1.48",
    "AES-192-WRAP-PAD:id-aes192-wrap-pad:AES192-WRAP-PAD:2.16.840.1.101.3.4.1.28",
    "AES-128-WRAP-PAD:id-aes128-wrap-pad:AES128-WRAP-PAD:2.16.840.1.101.3.4.1.8",
    "AES-256-WRAP-INV:AES256-WRAP-INV",
    "AES-192-WRAP-INV:AES192-WRAP-INV",
    "AES-128-WRAP-INV:AES128-WRAP-INV",
    "AES-256-WRAP-PAD-INV:AES256-WRAP-PAD-INV",
    "AES-192-WRAP-PAD-INV:AES192-WRAP-PAD-INV",
    "AES-128-WRAP-PAD-INV:AES128-WRAP-PAD-INV",
    "AES-128-CBC-HMAC-SHA1",
    "AES-256-CBC-HMAC-SHA1",
    "AES-128-CBC-HMAC-SHA256",
    "AES-256-CBC-HMAC-SHA256",
    "ARIA-256-GCM:1.2.410.200046.1.1.36",
    "ARIA-192-GCM:1.2.410.200046.1.1.35",
    "ARIA-128-GCM:1.2.410.200046.1.1.34",
    "ARIA-256-CCM:1.2.410.200046.1.1.39",
    "ARIA-192-CCM:1.2.410.200046.1.1.38",
    "ARIA-128-CCM:1.2.410.200046.1.1.37",
    "ARIA-256-ECB:1.2.410.200046.1.1.11",
    "ARIA-192-ECB:1.2.410.200046.1.1.6",
    "ARIA-128-ECB:1.2.410.200046.1.1.1",
    "ARIA-256-CBC:ARIA256:1.2.410.200046.1.1.12",
    "ARIA-192-CBC:ARIA192:1.2.410.200046.1.1.7",
    "ARIA-128-CBC:ARIA128:1.2.410.200046.1.1.2",
    "ARIA-256-OFB:1.2.410.200046.1.1.14",
    "ARIA-192-OFB:1.2.410.200046.1.1.9",
    "ARIA-128-OFB:1.2.410.200046.1.1.4",
    "ARIA-256-CFB:1.2.410.200046.1.1.13",
    "ARIA-192-CFB:1.2.410.200046.1.1.8",
    "ARIA-128-CFB:1.2.410.200046.1.1.3",
    "ARIA-256-CFB1",
    "ARIA-192-CFB1",
    "ARIA-128-CFB1",
    "ARIA-256-CFB8",
    "ARIA-192-CFB8",
    "ARIA-128-CFB8",
    "ARIA-256-CTR:1.2.410.200046.1.1.15",
    "ARIA-192-CTR:1.2.410.200046.1.1.10",
    "ARIA-128-CTR:1.2.410.200046.1.1.5",
    "CAMELLIA-256-ECB:0.3.4401.5.3.1.9.41",
    "CAMELLIA-192-ECB:0.3.4401.5.3.1.9.21",
    "CAMELLIA-128-ECB:0.3.4401.5.3.1.9.1",
    "CAMELLIA-256-CBC:CAMELLIA256:1.2.392.200011.61.1.1.1.4",
    "CAMELLIA-192-CBC:CAMELLIA192:1.2.392.200011.61.1.1.1.3",
    "CAMELLIA-128-CBC:CAMELLIA128:1.2.392.200011.61.1.1.1.2",
    "CAMELLIA-128-CBC-CTS",
    "CAMELLIA-192-CBC-CTS",
    "CAMELLIA-256-CBC-CTS",
    "CAMELLIA-256-OFB:0.3.4401.5.3.1.9.43",
    "CAMELLIA-192-OFB:0.3.4401.5.3.1.9.23",
    "CAMELLIA-128-OFB:0.3.4401.5.3.1.9.3",
    "CAMELLIA-256-CFB:0.3.4401.5.3.1.9.44",
    "CAMELLIA-192-CFB:0.3.4401.5.3.1.9.24",
    "CAMELLIA-128-CFB:0.3.4401.5.3.1.9.4",
    "CAMELLIA-256-CFB1",
    "CAMELLIA-192-CFB1",
    "CAMELLIA-128-CFB1",
    "CAMELLIA-256-CFB8",
    "CAMELLIA-192-CFB8",
    "CAMELLIA-128-CFB8",
    "CAMELLIA-256-CTR:0.3.4401.5.3.1.9.49",
    "CAMELLIA-192-CTR:0.3.4401.5.3.1.9.29",
    "CAMELLIA-128-CTR:0.3.4401.5.3.1.9.9",
    "DES-EDE3-ECB:DES-EDE3",
    "DES-EDE3-CBC:DES3:1.2.840.113549.3.7",
    "DES-EDE3-OFB",
    "DES-EDE3-CFB",
    "DES-EDE3-CFB8",
    "DES-EDE3-CFB1",
    "DES3-WRAP:id-smime-alg-CMS3DESwrap:1.2.840.113549.1.9.16.3.6",
    "DES-EDE-ECB:DES-EDE:1.3.14.3.2.17",
    "DES-EDE-CBC",
    "DES-EDE-OFB",
    "DES-EDE-CFB",
    "SM4-ECB:1.2.156.10197.1.104.1",
    "SM4-CBC:SM4:1.2.156.10197.1.104.2",
    "SM4-CTR:1.2.156.10197.1.104.7",
    "SM4-OFB:SM4-OFB128:1.2.156.10197.1.104.3",
    "SM4-CFB:SM4-CFB128:1.2.156.10197.1.104.4",
    "ChaCha20",
    "ChaCha20-Poly1305",
};
// Each entry must equal a whole string in kSourceRows, or stitched will not find it.
const char* const kStitched[] = {"AES-128-CBC-HMAC-SHA1", "AES-256-CBC-HMAC-SHA1", "AES-128-CBC-HMAC-SHA256",
                                 "AES-256-CBC-HMAC-SHA256"};

// Compares the whole row, not a single name. That works because these four rows have no aliases,
// and a row such as "AES-128-CBC:AES128:..." cannot match by its beginning.
bool stitched(const std::string& row) {
    return std::find(std::begin(kStitched), std::end(kStitched), row) != std::end(kStitched);
}

// Works on its own copy of the string. The characters go through unsigned char because the C case
// functions are undefined for negative values. "ChaCha20" becomes "chacha20" or "CHACHA20", while
// an object identifier stays as it is.
std::string recase(std::string s, int (*f)(int)) {
    std::transform(s.begin(), s.end(), s.begin(), [f](unsigned char c) { return static_cast<char>(f(c)); });
    return s;
}

// Adds to the two loaded providers a way to list the rows that each one offers.
class CipherTables : public BothProviders {
protected:
    // Asks the provider directly instead of obtaining ciphers, so the rows keep their order and
    // their full alias strings. The walk ends at the row with null names, and a null table gives
    // an empty list.
    std::vector<std::string> offered(VARL_PROVIDER* p) const {
        int no_cache = 1;
        std::vector<std::string> names;
        for (const VARL_ALGORITHM_ROW* r = VARL_PROVIDER_algorithms(p, VARL_OP_CIPHER, &no_cache);
             r && r->algorithm_names; ++r)
            names.emplace_back(r->algorithm_names);
        return names;
    }
};

// The source list, and which of its rows carry an availability test.
struct SourceRow {
    // The spelling of the row's first macro argument, such as "TESTED".
    const char* kind;
    const char* names;
};
// Turns each entry of the source list into plain data: a row ROW(TESTED, x, "A", y) becomes
// {"TESTED", "A"} and a comma. The second and fourth arguments are dropped, and # takes the first
// as it is spelled, without expanding it.
#define ROW(kind, id, names, extra) {#kind, names},
// The list macro applies ROW to each of its entries, so ROW has to be defined here and is removed
// right after.
const SourceRow kBuilt[] = {VARL_DEFAULT_CIPHERS(ROW)};
#undef ROW

// Looks at the source list itself, before any filtering, so it needs no provider and uses a plain
// TEST.
TEST(CipherSource, HoldsEveryRowInOrderAndOnlyTheStitchedOnesAreTested) {
    // This must stop the test on a mismatch, because the loop uses the same index for kSourceRows,
    // and a longer list would read past its end.
    ASSERT_EQ(std::size(kBuilt), 124u);
    for (size_t i = 0; i < std::size(kBuilt); ++i) {
        SCOPED_TRACE(kSourceRows[i]);
        EXPECT_STREQ(kBuilt[i].names, kSourceRows[i]);
        // Holds both ways: an ordinary row marked TESTED fails, and so does a stitched row without
        // the mark.
        EXPECT_EQ(std::string(kBuilt[i].kind) == "TESTED", stitched(kBuilt[i].names));
    }
    // A capability of 0 is what keeps the stitched rows out of the offered table.
    EXPECT_EQ(varl_cipher_capable_aes_cbc_hmac_sha1(), 0);
    EXPECT_EQ(varl_cipher_capable_aes_cbc_hmac_sha256(), 0);
    // An id of 0 in the first entry means the function table is empty. The next test requires the
    // opposite of each row on offer.
    EXPECT_EQ(varl_aes128cbc_hmac_sha1_functions[0].function_id, 0u);
    EXPECT_EQ(varl_aes256cbc_hmac_sha256_functions[0].function_id, 0u);
}

TEST_F(CipherTables, DefaultOffersTheSourceRowsButTheStitchedOnes) {
    std::vector<std::string> want;
    for (const char* r : kSourceRows)
        if (!stitched(r)) want.emplace_back(r);
    // 124 rows less the 4 stitched ones. A misspelt entry in kStitched would filter nothing and
    // leave 121.
    ASSERT_EQ(want.size(), 120u);
    // Vector equality covers the order, the count and each alias string at once.
    EXPECT_EQ(offered(deflt_), want);
    // Starts at 1 so that the 0 expected at the end must have been written by the provider.
    int no_cache = 1;
    for (const VARL_ALGORITHM_ROW* r = VARL_PROVIDER_algorithms(deflt_, VARL_OP_CIPHER, &no_cache);
         r->algorithm_names; ++r) {
        SCOPED_TRACE(r->algorithm_names);
        // The property queries in the tests below select by this text: it satisfies
        // "provider=default" and offers nothing for "fips=yes".
        EXPECT_STREQ(r->property_definition, "provider=default");
        EXPECT_EQ(r->algorithm_description, nullptr);
        ASSERT_NE(r->implementation, nullptr);
        EXPECT_NE(r->implementation[0].function_id, 0u);
    }
    EXPECT_EQ(no_cache, 0);
}

// Goes through the front end's lookup, where the test above reads the table directly. Each alias
// and object identifier is tried on its own.
TEST_F(CipherTables, EveryDefaultNameFindsItsRowInAnyCase) {
    for (const char* row : kSourceRows) {
        const std::vector<std::string> names = split_names(row);
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            // The stitched names stand in the source list but must not be obtainable, and with no
            // cipher there is nothing more to check.
            if (stitched(row)) {
                EXPECT_EQ(EVP_CIPHER_obtain(libctx_, name.c_str(), nullptr), nullptr);
                continue;
            }
            // For an object identifier the three spellings are the same string.
            for (const std::string& n : {name, recase(name, ::tolower), recase(name, ::toupper)}) {
                EVP_CIPHER* c = EVP_CIPHER_obtain(libctx_, n.c_str(), nullptr);
                ASSERT_NE(c, nullptr) << n;
                EXPECT_STREQ(VARL_PROVIDER_name_of(EVP_CIPHER_provider_of(c)), "default");
                // Whichever name was used, the cipher must answer to its whole row: one obtained
                // as "aes256" also matches "AES-256-CBC" and its object identifier.
                for (const std::string& other : names) EXPECT_EQ(EVP_CIPHER_matches_name(c, other.c_str()), 1) << other;
                EVP_CIPHER_release(c);
            }
            // The same name was just found without a query, so a null here is due to the query
            // alone.
            EXPECT_EQ(EVP_CIPHER_obtain(libctx_, name.c_str(), "fips=yes"), nullptr);
            EXPECT_EQ(EVP_CIPHER_obtain(libctx_, name.c_str(), "provider=legacy"), nullptr);
        }
    }
}

// Names of one row never match another row's cipher.
TEST_F(CipherTables, NamesOfOneRowMatchNoOther) {
    // Both are obtained by alias, one of them in lower case, so the name check below shows that a
    // cipher reports its row's first name and not the one asked for.
    EVP_CIPHER* cbc = EVP_CIPHER_obtain(libctx_, "AES128", nullptr);
    EVP_CIPHER* des3 = EVP_CIPHER_obtain(libctx_, "des3", nullptr);
    ASSERT_NE(cbc, nullptr);
    ASSERT_NE(des3, nullptr);
    EXPECT_STREQ(EVP_CIPHER_name_of(cbc), "AES-128-CBC");
    // This name begins with the cipher's own full name, so matching by prefix would wrongly accept
    // it.
    EXPECT_EQ(EVP_CIPHER_matches_name(cbc, "AES-128-CBC-CTS"), 0);
    // This belongs to AES-192-CBC and is the cipher's own identifier, ending in .2, with one more
    // digit. Only a comparison to the end tells them apart.
    EXPECT_EQ(EVP_CIPHER_matches_name(cbc, "2.16.840.1.101.3.4.1.22"), 0);
    EXPECT_EQ(EVP_CIPHER_matches_name(des3, "DES-CBC"), 0);
    // A match by identifier does succeed here, which gives the zeros above their meaning.
    EXPECT_EQ(EVP_CIPHER_matches_name(des3, "1.2.840.113549.3.7"), 1);
    EVP_CIPHER_release(des3);
    EVP_CIPHER_release(cbc);
}

// Compares by lookup rather than by string, so a shared alias or a difference in case would be
// caught too.
TEST_F(CipherTables, LegacyAndDefaultShareNoRow) {
    const std::vector<std::string> d = offered(deflt_), l = offered(legacy_);
    // Also guards the loop below, which would pass without checking anything if the list were
    // empty.
    EXPECT_EQ(l.size(), 36u);
    for (const std::string& row : l)
        for (const std::string& name : split_names(row)) {
            SCOPED_TRACE(name);
            // The default provider is loaded in this context, so null means that it has no row
            // with this name.
            EXPECT_EQ(EVP_CIPHER_obtain(libctx_, name.c_str(), "provider=default"), nullptr);
            EXPECT_EQ(EVP_CIPHER_obtain(libctx_, name.c_str(), "fips=yes"), nullptr);
            // With no query either provider may answer, so getting the legacy one shows that the
            // name is found there alone.
            EVP_CIPHER* c = EVP_CIPHER_obtain(libctx_, name.c_str(), nullptr);
            ASSERT_NE(c, nullptr);
            EXPECT_STREQ(VARL_PROVIDER_name_of(EVP_CIPHER_provider_of(c)), "legacy");
            EVP_CIPHER_release(c);
        }
}

}  // namespace
