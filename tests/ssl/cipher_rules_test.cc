// Rule strings and the suite lists they build: the default order, the words
// and operations of the rule language, Suite B, security levels, the TLS 1.3
// list in front, and the errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/ssl_impl.h"
#include "varnel/err.h"

namespace {

// What the default provider cannot serve: DES, RC4, RC2, IDEA, SEED and the
// GOST ciphers, MACs and keys.
constexpr uint32_t kNoLegacyEnc = SSL_ENC_DES | SSL_ENC_RC4 | SSL_ENC_RC2 | SSL_ENC_IDEA | SSL_ENC_SEED |
                                  SSL_ENC_GOST89CNT | SSL_ENC_GOST89CNT12 | SSL_ENC_MAGMA | SSL_ENC_KUZNYECHIK;

// The separator goes in front of every entry but the first, so an empty list gives an empty
// string, which older() relies on.
std::string names(const VARNEL_PTR_STACK* list) {
    std::string out;
    for (int i = 0; i < VARNEL_sk_count(list); i++) {
        if (i) out += ':';
        out += static_cast<const SSL_CIPHER*>(VARNEL_sk_value(list, i))->name;
    }
    return out;
}

// Reading the reason also empties the queue, so this must come straight after the failing call and
// once per failure. A second call would find nothing of the same error.
unsigned long last_reason() {
    const uint32_t e = ERR_peek_newest_code();
    ERR_empty_queue();
    return static_cast<unsigned long>(ERR_REASON_ID(e));
}

// The fixture replaces the context's disabled masks with fixed ones, so the expected lists do not
// depend on which algorithms the running provider happens to offer.
struct CipherRules : testing::Test {
    void SetUp() override {
        ctx = SSL_CTX_create(TLS_any_version_method());
        ASSERT_NE(ctx, nullptr);
        // The masks are overwritten after the context is made, so they take effect when a test
        // next builds a list, not on lists that exist already.
        ctx->disabled_enc_mask = kNoLegacyEnc;
        // Bits 2, 3 and 7 to 11 are set. The MACs that the rule strings below select by word, such
        // as SHA1 and SHA256, must keep their bits clear or those cases would come out empty.
        ctx->disabled_mac_mask = 0xF8C;
        ctx->disabled_auth_mask = SSL_aGOST01 | SSL_aGOST12;
        ctx->disabled_mkey_mask = SSL_kGOST | SSL_kGOST18;
        // Errors left over from building the context would break the cases that expect an empty
        // queue.
        ERR_empty_queue();
    }
    void TearDown() override {
        SSL_CTX_release(ctx);
        ERR_empty_queue();
    }
    // The TLS 1.2-and-below part of the preference list.
    std::string older() const {
        std::string all = names(ctx->cipher_list);
        const std::string tls13 = names(ctx->tls13_ciphersuites);
        if (tls13.empty()) return all;
        // The combined list starts with the TLS 1.3 names, so their length plus one colon is cut
        // off: with "TLS_AES_128_GCM_SHA256:AES128-SHA" the prefix is 22 characters and the rest
        // starts at 23. When both lists are equal nothing follows, and substr would throw for a
        // start beyond the end, hence the size check.
        return all.size() > tls13.size() ? all.substr(tls13.size() + 1) : std::string();
    }
    SSL_CTX* ctx = nullptr;
};

// These are 57 suites, and with the three TLS 1.3 suites in front they make the 60 that the test
// below counts. A change to the default list has to change both this string and that count.
const char kDefaultOrder[] =
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:DHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:DHE-RSA-CHACHA20-POLY1305:"
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-SHA384:ECDHE-RSA-AES256-SHA384:DHE-RSA-AES256-SHA256:ECDHE-ECDSA-AES128-SHA256:"
    "ECDHE-RSA-AES128-SHA256:DHE-RSA-AES128-SHA256:ECDHE-ECDSA-AES256-SHA:ECDHE-RSA-AES256-SHA:"
    "DHE-RSA-AES256-SHA:ECDHE-ECDSA-AES128-SHA:ECDHE-RSA-AES128-SHA:DHE-RSA-AES128-SHA:"
    "RSA-PSK-AES256-GCM-SHA384:DHE-PSK-AES256-GCM-SHA384:RSA-PSK-CHACHA20-POLY1305:"
    "DHE-PSK-CHACHA20-POLY1305:ECDHE-PSK-CHACHA20-POLY1305:AES256-GCM-SHA384:PSK-AES256-GCM-SHA384:"
    "PSK-CHACHA20-POLY1305:RSA-PSK-AES128-GCM-SHA256:DHE-PSK-AES128-GCM-SHA256:AES128-GCM-SHA256:"
    "PSK-AES128-GCM-SHA256:AES256-SHA256:AES128-SHA256:ECDHE-PSK-AES256-CBC-SHA384:"
    "ECDHE-PSK-AES256-CBC-SHA:SRP-RSA-AES-256-CBC-SHA:SRP-AES-256-CBC-SHA:RSA-PSK-AES256-CBC-SHA384:"
    "DHE-PSK-AES256-CBC-SHA384:RSA-PSK-AES256-CBC-SHA:DHE-PSK-AES256-CBC-SHA:AES256-SHA:"
    "PSK-AES256-CBC-SHA384:PSK-AES256-CBC-SHA:ECDHE-PSK-AES128-CBC-SHA256:ECDHE-PSK-AES128-CBC-SHA:"
    "SRP-RSA-AES-128-CBC-SHA:SRP-AES-128-CBC-SHA:RSA-PSK-AES128-CBC-SHA256:DHE-PSK-AES128-CBC-SHA256:"
    "RSA-PSK-AES128-CBC-SHA:DHE-PSK-AES128-CBC-SHA:AES128-SHA:PSK-AES128-CBC-SHA256:PSK-AES128-CBC-SHA";

// The longer string spells the default out in rule words, and both must give the same list in the
// same order.
TEST_F(CipherRules, DefaultGivesTheBuiltInOrderAfterTheTls13Suites) {
    for (const char* rules : {"DEFAULT", "ALL:!COMPLEMENTOFDEFAULT:!eNULL"}) {
        SCOPED_TRACE(rules);
        ASSERT_EQ(SSL_CTX_set_cipher_list(ctx, rules), 1);
        EXPECT_EQ(names(ctx->cipher_list),
                  std::string("TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256:") +
                      kDefaultOrder);
        // The id list holds the same suites in ascending id order.
        ASSERT_EQ(VARNEL_sk_count(ctx->cipher_list_by_id), 60);
        // The comparison is strict, so it also shows that no id occurs twice.
        for (int i = 1; i < 60; i++)
            EXPECT_LT(static_cast<const SSL_CIPHER*>(VARNEL_sk_value(ctx->cipher_list_by_id, i - 1))->id,
                      static_cast<const SSL_CIPHER*>(VARNEL_sk_value(ctx->cipher_list_by_id, i))->id);
    }
}

struct RuleCase {
    const char* rules;
    const char* expect;  // TLS 1.2-and-below suites, in order
};

// A plus between words keeps only suites that match all of them, so two key exchanges or two
// versions joined this way select nothing. An unknown word voids just the rule it stands in:
// "AES256-SHA+FOO:AES128-SHA" still yields AES128-SHA. Colon, comma, semicolon and space all
// separate rules, and naming a suite again does not move it.
TEST_F(CipherRules, RuleStringsSelectAndOrder) {
    // A leading plus moves suites already chosen to the end, a minus takes them out but lets a
    // later rule bring them back, and an exclamation mark bars them for the rest of the string.
    // Suites taken out by minus return with the last removed first: AES256-GCM then AES128-GCM are
    // removed, and kRSA+AESGCM brings back AES128-GCM ahead of AES256-GCM. @STRENGTH sorts by key
    // strength and keeps the existing order among equals, so AES256-GCM-SHA384 stays before
    // AES256-SHA.
    const RuleCase cases[] = {
        {"kRSA+kDHE", ""},
        {"AES+SHA1+kRSA", "AES256-SHA:AES128-SHA"},
        {"ECDHE-RSA-AES128-SHA:AES128-SHA", "ECDHE-RSA-AES128-SHA:AES128-SHA"},
        {"AES128-SHA:ECDHE-RSA-AES128-SHA", "AES128-SHA:ECDHE-RSA-AES128-SHA"},
        {"AES128-SHA,AES256-SHA;ECDHE-RSA-AES128-SHA AES128-SHA", "AES128-SHA:AES256-SHA:ECDHE-RSA-AES128-SHA"},
        {"AES128-SHA:AES256-SHA:+AES128-SHA", "AES256-SHA:AES128-SHA"},
        {"AES128-SHA:AES256-SHA:-AES128-SHA:ECDHE-RSA-AES128-SHA:AES128-SHA",
         "AES256-SHA:ECDHE-RSA-AES128-SHA:AES128-SHA"},
        {"AES128-SHA:!AES128-SHA:AES128-SHA:AES256-SHA", "AES256-SHA"},
        {"FOO:AES256-SHA", "AES256-SHA"},
        {"AES256-SHA+FOO:AES128-SHA", "AES128-SHA"},
        {"aRSA+kRSA+AESGCM", "AES256-GCM-SHA384:AES128-GCM-SHA256"},
        {"TLSv1.2+kRSA+AESGCM", "AES256-GCM-SHA384:AES128-GCM-SHA256"},
        {"TLSv1+TLSv1.2+kRSA", ""},
        // The record MAC, not the PRF: no AEAD suite; eNULL is not excluded.
        {"SHA256+kRSA", "AES256-SHA256:CAMELLIA256-SHA256:AES128-SHA256:CAMELLIA128-SHA256:NULL-SHA256"},
        {"AES128-GCM-SHA256:AES256-GCM-SHA384:@STRENGTH", "AES256-GCM-SHA384:AES128-GCM-SHA256"},
        {"AES256-GCM-SHA384:AES128-SHA:AES256-SHA:@STRENGTH", "AES256-GCM-SHA384:AES256-SHA:AES128-SHA"},
        {"kRSA+AESGCM:-AES256-GCM-SHA384:-AES128-GCM-SHA256:kRSA+AESGCM", "AES128-GCM-SHA256:AES256-GCM-SHA384"},
        {"COMPLEMENTOFDEFAULT+kRSA+aRSA+AESGCM", ""},
        {"HIGH+COMPLEMENTOFDEFAULT+AESCCM8+kRSA", "AES256-CCM8:AES128-CCM8"},
        {"@STRENGTH", ""},
        {"@STRENGTH+X:AES128-SHA", "AES128-SHA"},
        {"", ""},
    };
    for (const RuleCase& t : cases) {
        SCOPED_TRACE(t.rules);
        // The builder is called directly because SSL_CTX_set_cipher_list returns 0 when only TLS
        // 1.3 suites remain, and several cases expect just that. Here an empty selection still
        // returns a list. The result is also stored in the context, replacing the previous case's
        // lists, which is where older() reads it.
        VARNEL_PTR_STACK* l = ssl_create_cipher_list(ctx, ctx->tls13_ciphersuites, &ctx->cipher_list,
                                                     &ctx->cipher_list_by_id, t.rules, &ctx->cert);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(older(), t.expect);
        // Unknown words are skipped silently; they must not leave an error behind.
        EXPECT_EQ(ERR_peek_oldest_code(), 0u);
    }
}

TEST_F(CipherRules, SelectionEquivalences) {
    // The first pair shows that an exclamation mark starts a new rule even without a separator
    // before it.
    const char* pairs[][2] = {
        {"HIGH!aNULL", "HIGH:!aNULL"},
        {"ALL:-AES128-SHA:AES128-SHA", "ALL:!AES128-SHA"},  // only the position of AES128-SHA differs
        {"TLSv1.2:!eNULL", "ALL:!SSLv3:!TLSv1"},
        {"DEFAULT:!PSK", "ALL:!COMPLEMENTOFDEFAULT:!eNULL:!PSK"},
    };
    for (auto& p : pairs) {
        SCOPED_TRACE(p[0]);
        ASSERT_EQ(SSL_CTX_set_cipher_list(ctx, p[0]), 1);
        // The names are copied out now because the next call replaces the list they come from.
        std::string a = older();
        ASSERT_EQ(SSL_CTX_set_cipher_list(ctx, p[1]), 1);
        std::string b = older();
        // Searching backwards from position 0 makes this a prefix test. In this pair the left
        // string removes AES128-SHA and selects it again, which puts it last, while the right
        // string bars it, so the left list is the right one plus that suite at the end.
        if (std::string(p[0]).rfind("ALL:-AES128-SHA", 0) == 0) {
            EXPECT_EQ(a, b + ":AES128-SHA");
        } else {
            EXPECT_EQ(a, b);
        }
    }
}

TEST_F(CipherRules, ClassesAndVersionsMatchExactly) {
    ASSERT_EQ(SSL_CTX_set_cipher_list(ctx, "TLSv1.2"), 1);
    // The loops in this test start at 3 to pass over the three TLS 1.3 suites, which are in front
    // whatever the rule says. If the fixture disabled one of them, this index would skip an older
    // suite unchecked.
    for (int i = 3; i < VARNEL_sk_count(ctx->cipher_list); i++)
        EXPECT_EQ(static_cast<const SSL_CIPHER*>(VARNEL_sk_value(ctx->cipher_list, i))->tls_low, TLS1_2_VERSION);
    ASSERT_EQ(SSL_CTX_set_cipher_list(ctx, "SHA256"), 1);
    // The word selects by record MAC, so AEAD suites with SHA256 in their names must not appear.
    for (int i = 3; i < VARNEL_sk_count(ctx->cipher_list); i++)
        EXPECT_EQ(static_cast<const SSL_CIPHER*>(VARNEL_sk_value(ctx->cipher_list, i))->mac_mask, SSL_MAC_SHA256);
    ASSERT_EQ(SSL_CTX_set_cipher_list(ctx, "HIGH:@STRENGTH"), 1);
    // The start value is far above any cipher's key strength, so the first suite passes and sets
    // the real bound for the next.
    int prev = 1 << 20;
    for (int i = 3; i < VARNEL_sk_count(ctx->cipher_list); i++) {
        const auto* c = static_cast<const SSL_CIPHER*>(VARNEL_sk_value(ctx->cipher_list, i));
        EXPECT_NE(c->strength_class & SSL_STRONG_HIGH, 0u);
        // Equal strengths may follow one another; only a rise would show a wrong sort.
        EXPECT_LE(c->effective_bits, prev);
        prev = c->effective_bits;
    }
    ASSERT_EQ(SSL_CTX_set_cipher_list(ctx, "COMPLEMENTOFDEFAULT"), 1);
    for (int i = 3; i < VARNEL_sk_count(ctx->cipher_list); i++)
        EXPECT_NE(static_cast<const SSL_CIPHER*>(VARNEL_sk_value(ctx->cipher_list, i))->strength_class &
                      SSL_STRONG_ND,
                  0u);
}

TEST_F(CipherRules, MalformedRulesFailAndLeaveTheListsAlone) {
    ASSERT_EQ(SSL_CTX_set_cipher_list(ctx, "AES128-SHA"), 1);
    // The pointer is kept to show that a failed call does not even swap in an equal list. The
    // names are checked once more at the end.
    VARNEL_PTR_STACK* before = ctx->cipher_list;
    // A bad command or a dangling operator fails the whole string, unlike an unknown word, which
    // is skipped. "ALL:@" shows that a valid rule before the bad one does not save it. Security
    // levels 6 and 33 are out of range, while 0 and 3 are accepted in the next test.
    for (const char* bad : {"HIGH:*", "@SECLEVEL=6", "@SECLEVEL=33", "@FOO", "@", "HIGH+", "AES+*", "!", "ALL:@"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(SSL_CTX_set_cipher_list(ctx, bad), 0);
        EXPECT_EQ(last_reason(), static_cast<unsigned long>(SSL_R_INVALID_COMMAND));
        EXPECT_EQ(ctx->cipher_list, before);
    }
    EXPECT_EQ(older(), "AES128-SHA");
}

TEST_F(CipherRules, SecurityLevelCommand) {
    ASSERT_EQ(SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=3"), 1);
    EXPECT_EQ(ctx->cert->sec_level, 3);
    // The command may stand before or after the suites, and a later call lowers a level that an
    // earlier one raised. A suite has to be named as well, because a command selects nothing by
    // itself and the call would return 0.
    ASSERT_EQ(SSL_CTX_set_cipher_list(ctx, "@SECLEVEL=0:AES128-SHA"), 1);
    EXPECT_EQ(ctx->cert->sec_level, 0);
}

TEST_F(CipherRules, OnlyTls13SuitesIsNoCipherMatch) {
    // Zero here does not mean that nothing changed. The string is well formed, so the new list is
    // installed first and the lack of older suites is reported afterwards, whereas a malformed
    // string leaves the old list in place.
    EXPECT_EQ(SSL_CTX_set_cipher_list(ctx, ""), 0);
    EXPECT_EQ(last_reason(), static_cast<unsigned long>(SSL_R_NO_CIPHER_MATCH));
    // The new list stays installed: only the TLS 1.3 suites.
    EXPECT_EQ(names(ctx->cipher_list), names(ctx->tls13_ciphersuites));
    EXPECT_EQ(SSL_CTX_set_cipher_list(ctx, "NOPE"), 0);
}

TEST_F(CipherRules, SuiteBReplacesEveryLaterRuleString) {
    // The Suite B word decides the whole list, and the ALL after it adds nothing.
    ASSERT_EQ(SSL_CTX_set_cipher_list(ctx, "SUITEB128:ALL"), 1);
    EXPECT_EQ(older(), "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384");
    EXPECT_EQ(ctx->cert->cert_flags & 0x30000, 0x30000u);
    // The mode is kept in the certificate flags, not in the rule string, so an ordinary string set
    // later still gives the Suite B suites. Only another Suite B word changes the choice.
    ASSERT_EQ(SSL_CTX_set_cipher_list(ctx, "ALL"), 1);
    EXPECT_EQ(older(), "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384");
    ASSERT_EQ(SSL_CTX_set_cipher_list(ctx, "SUITEB128C2"), 1);
    EXPECT_EQ(older(), "ECDHE-ECDSA-AES256-GCM-SHA384");
    ASSERT_EQ(SSL_CTX_set_cipher_list(ctx, "SUITEB128ONLY"), 1);
    EXPECT_EQ(older(), "ECDHE-ECDSA-AES128-GCM-SHA256");
    // Both bits were set by SUITEB128 above. The ONLY form must clear the upper one, not merely
    // set the lower, so the old mode has to be wiped before the new one is stored.
    EXPECT_EQ(ctx->cert->cert_flags & 0x30000, 0x10000u);
    ASSERT_EQ(SSL_CTX_set_cipher_list(ctx, "SUITEB192"), 1);
    EXPECT_EQ(older(), "ECDHE-ECDSA-AES256-GCM-SHA384");
}

// The fixture's context covers all versions, so this test makes its own with a method that stops
// at TLS 1.1, and has to clear the queue and release the context itself.
TEST(CipherRulesSuiteB, NeedsAMethodWithTls12Suites) {
    SSL_CTX* ctx = SSL_CTX_create(tls11_method());
    ASSERT_NE(ctx, nullptr);
    ERR_empty_queue();
    EXPECT_EQ(SSL_CTX_set_cipher_list(ctx, "SUITEB128"), 0);
    EXPECT_EQ(last_reason(), static_cast<unsigned long>(SSL_R_AT_LEAST_D_TLS_1_2_NEEDED_IN_SUITE_B_MODE));
    SSL_CTX_release(ctx);
}

TEST_F(CipherRules, DisabledAlgorithmsAreNotWords) {
    // The bits are added to the fixture's mask, so RC4 stays disabled for the last check.
    ctx->disabled_enc_mask |= SSL_ENC_CAMELLIA128 | SSL_ENC_CAMELLIA256;
    ASSERT_EQ(SSL_CTX_set_cipher_list(ctx, "CAMELLIA:AES128-SHA"), 1);
    EXPECT_EQ(older(), "AES128-SHA");
    // Naming a disabled suite in full is treated like an unknown word too: it is dropped without
    // failing the string.
    ASSERT_EQ(SSL_CTX_set_cipher_list(ctx, "CAMELLIA128-SHA:AES128-SHA"), 1);
    EXPECT_EQ(older(), "AES128-SHA");
    ASSERT_EQ(SSL_CTX_set_cipher_list(ctx, "ALL"), 1);
    EXPECT_EQ(older().find("CAMELLIA"), std::string::npos);
    EXPECT_EQ(older().find("RC4"), std::string::npos);
}

TEST_F(CipherRules, Tls13SuiteLists) {
    ASSERT_EQ(SSL_CTX_set_cipher_list(ctx, "AES128-SHA"), 1);
    // An unknown name is tolerated as long as another one is valid. Setting these suites also
    // rebuilds the front of the combined list and leaves the older suites behind it as they were.
    ASSERT_EQ(SSL_CTX_set_tls13_suites(ctx, "TLS_AES_128_GCM_SHA256:NOPE"), 1);
    EXPECT_EQ(names(ctx->cipher_list), "TLS_AES_128_GCM_SHA256:AES128-SHA");
    // With no valid name at all the call fails and the previous suites stay.
    EXPECT_EQ(SSL_CTX_set_tls13_suites(ctx, "NOPE"), 0);
    EXPECT_EQ(last_reason(), static_cast<unsigned long>(SSL_R_NO_CIPHER_MATCH));
    EXPECT_EQ(names(ctx->tls13_ciphersuites), "TLS_AES_128_GCM_SHA256");
    ASSERT_EQ(SSL_CTX_set_tls13_suites(ctx, " TLS_CHACHA20_POLY1305_SHA256 : TLS_AES_256_GCM_SHA384"), 1);
    EXPECT_EQ(names(ctx->cipher_list), "TLS_CHACHA20_POLY1305_SHA256:TLS_AES_256_GCM_SHA384:AES128-SHA");
    // An empty string is a valid way to have no TLS 1.3 suites, unlike a string of unknown names.
    // The id list must lose them as well, which leaves one entry.
    ASSERT_EQ(SSL_CTX_set_tls13_suites(ctx, ""), 1);
    EXPECT_EQ(names(ctx->cipher_list), "AES128-SHA");
    EXPECT_EQ(VARNEL_sk_count(ctx->cipher_list_by_id), 1);
    // A name of 80 characters or more is ignored.
    EXPECT_EQ(SSL_CTX_set_tls13_suites(ctx, (std::string(90, 'A') + ":TLS_AES_128_GCM_SHA256").c_str()), 1);
    EXPECT_EQ(names(ctx->tls13_ciphersuites), "TLS_AES_128_GCM_SHA256");
}

TEST_F(CipherRules, Tls13SuitesWithADisabledCipherAreDropped) {
    // The mask is applied when the cipher list is next built, and the context's own TLS 1.3 list
    // is trimmed along with the combined one. older() needs the two to agree, since it cuts one
    // off the front of the other.
    ctx->disabled_enc_mask |= SSL_ENC_CHACHA20;
    ASSERT_EQ(SSL_CTX_set_cipher_list(ctx, "AES128-SHA"), 1);
    EXPECT_EQ(names(ctx->cipher_list), "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256:AES128-SHA");
    EXPECT_EQ(names(ctx->tls13_ciphersuites), "TLS_AES_256_GCM_SHA384:TLS_AES_128_GCM_SHA256");
}

TEST_F(CipherRules, ConnectionListsAreItsOwn) {
    SSL* s = SSL_new(ctx);
    ASSERT_NE(s, nullptr);
    // Setting only the TLS 1.3 suites must already give the connection a combined list of its own.
    ASSERT_EQ(SSL_set_tls13_suites(s, "TLS_AES_128_GCM_SHA256"), 1);
    ASSERT_NE(s->cipher_list, nullptr);
    EXPECT_EQ(static_cast<const SSL_CIPHER*>(VARNEL_sk_value(s->cipher_list, 0))->name,
              std::string("TLS_AES_128_GCM_SHA256"));
    ASSERT_EQ(SSL_set_cipher_list(s, "AES256-SHA"), 1);
    EXPECT_EQ(names(s->cipher_list), "TLS_AES_128_GCM_SHA256:AES256-SHA");
    // The context still has its three TLS 1.3 suites and its long default list, so the connection
    // did not write through to shared lists.
    EXPECT_EQ(VARNEL_sk_count(ctx->tls13_ciphersuites), 3);
    EXPECT_GT(VARNEL_sk_count(ctx->cipher_list), 10);
    SSL_release(s);
}

TEST(CipherRulesDtls, DtlsMethodsCollectOnlyDtlsSuites) {
    SSL_CTX* ctx = SSL_CTX_create(DTLS_any_version_method());
    ASSERT_NE(ctx, nullptr);
    // The second word adds what ALL leaves out, so the loop sees as many suites as the rules can
    // select.
    ASSERT_EQ(SSL_CTX_set_cipher_list(ctx, "ALL:COMPLEMENTOFALL"), 1);
    for (int i = 0; i < VARNEL_sk_count(ctx->cipher_list); i++) {
        const auto* c = static_cast<const SSL_CIPHER*>(VARNEL_sk_value(ctx->cipher_list, i));
        // TLS 1.3 suites are put in front whatever the method, so the DTLS version check passes
        // over them.
        if (c->tls_low != TLS1_3_VERSION) {
            EXPECT_NE(c->dtls_low, 0) << c->name;
        }
        // This context does not have the fixture's masks, so the absence of RC4 is not owed to
        // kNoLegacyEnc.
        EXPECT_EQ(c->enc_mask & SSL_ENC_RC4, 0u) << c->name;
    }
    SSL_CTX_release(ctx);
}

}  // namespace
