// Texts of handshake states, alerts and TLS error reasons; initialisation
// and the configuration sections applied to contexts.
#include <gtest/gtest.h>

#include <string>

#include "internal/conf.h"
#include "internal/err.h"
#include "internal/ssl_impl.h"
#include "support/alloc_watch.h"
#include "support/conf_text.h"
#include "varnel/bio.h"
#include "varnel/conf.h"
#include "varnel/err.h"

namespace {

// Checks the texts given for handshake states, alerts and error reasons, and how named
// configuration sections are applied to a context or a connection. State and alert texts are plain
// lookups on a step, a flow or an alert value, so tables of cases drive them. Configuration
// failures are read back from the error queue, which is why it is emptied before a call whose
// error matters. The last test shuts the library down inside in_watched_opener, since
// initialisation and context creation fail from then on.
TEST(StateTexts, StepsErrorAndUnknown) {
    // Value-initialised, so only the step and flow set below differ from zero; no context or
    // method is needed for the texts.
    SSL s{};
    const struct {
        // Steps 0 to 49 are the range probed, with 50 and -1 just outside it. A text does not
        // identify its step: 31 and 10 share one.
        int step;
        const char* text;
        const char* code;
    } cases[] = {
        {0, "before SSL initialization", "PINIT"},
        {1, "SSL negotiation finished successfully", "SSLOK"},
        {12, "SSLv3/TLS write client hello", "TWCH"},
        {20, "SSLv3/TLS read client hello", "TRCH"},
        {31, "SSLv3/TLS read change cipher spec", "TRCCS"},
        {10, "SSLv3/TLS read change cipher spec", "TRCCS"},
        {37, "TLSv1.3 write encrypted extensions", "TWEE"},
        {48, "TLSv1.3 write end of early data", "TWEOED"},
        {49, "TLSv1.3 read end of early data", "TWEOED"},
        {50, "unknown state", "UNKWN"},
        {-1, "unknown state", "UNKWN"},
    };
    for (const auto& c : cases) {
        s.statem.step = c.step;
        EXPECT_STREQ(SSL_state_text(&s), c.text) << c.step;
        EXPECT_STREQ(SSL_state_code(&s), c.code) << c.step;
    }
    // The error flow takes precedence over the step: 12 no longer reads as the client hello. It
    // stays set for the loop below.
    s.statem.flow = FLOW_ERROR;
    for (int step : {0, 12, 49}) {
        s.statem.step = step;
        EXPECT_STREQ(SSL_state_text(&s), "error");
        EXPECT_STREQ(SSL_state_code(&s), "SSLERR");
    }
}

// The high byte of the value is the level and the low byte the description: 0x0232 is level 2,
// fatal, with description 50, decode error. The halves are looked up independently, so 0x0378 has
// an unknown level but a known text.
TEST(AlertTexts, LevelsAndDescriptions) {
    const struct {
        int value;
        const char* level;
        const char* level_code;
        // UK is the fallback code, also for descriptions that do have a text.
        const char* code;
        const char* text;
    } cases[] = {
        {0x0232, "fatal", "F", "DE", "decode error"},
        {0x0378, "unknown", "U", "UK", "no application protocol"},
        {0x0100, "warning", "W", "CN", "close notify"},
        {0x0228, "fatal", "F", "HF", "handshake failure"},
        {0x0273, "fatal", "F", "UP", "unknown PSK identity"},
        {0x0214, "fatal", "F", "BM", "bad record mac"},
        {0x0101, "warning", "W", "UK", "unknown"},
        {0x0075, "unknown", "U", "UK", "unknown"},
        // TLS 1.3's alerts (RFC 8446 6.2) by their names; their codes are
        // the unknown one.
        {0x026D, "fatal", "F", "UK", "missing extension"},
        {0x0274, "fatal", "F", "UK", "certificate required"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_STREQ(SSL_alert_level_text(c.value), c.level);
        EXPECT_STREQ(SSL_alert_level_code(c.value), c.level_code);
        EXPECT_STREQ(SSL_alert_code(c.value), c.code);
        EXPECT_STREQ(SSL_alert_text(c.value), c.text);
    }
}

TEST(ReasonTexts, RegisteredWithTheFirstContext) {
    // Creating a context is enough to register the reason texts, and they stay available after it
    // is released.
    SSL_CTX* ctx = SSL_CTX_create(TLS_any_version_method());
    ASSERT_NE(ctx, nullptr);
    SSL_CTX_release(ctx);
    const struct {
        int reason;
        const char* text;
    } cases[] = {
        {SSL_R_APP_DATA_IN_HANDSHAKE, "app data in handshake"},
        {SSL_R_LIBRARY_HAS_NO_CIPHERS, "library has no ciphers"},
        {SSL_R_NULL_SSL_METHOD_PASSED, "null ssl method passed"},
        {SSL_R_MISSING_FATAL, "missing fatal"},
        {SSL_R_INVALID_SESSION_ID, "invalid session id"},
        {SSL_R_CANT_FIND_SRP_SERVER_PARAM, "can't find SRP server param"},
        {SSL_R_AT_LEAST_D_TLS_1_2_NEEDED_IN_SUITE_B_MODE, "at least (D)TLS 1.2 needed in Suite B mode"},
        {SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED, "tlsv13 alert certificate required"},
        {SSL_AD_REASON_OFFSET + 40, "sslv3 alert handshake failure"},
    };
    EXPECT_EQ(SSL_R_MISSING_FATAL, 256);
    // The last three digits are the alert number: certificate required is 0x74, which is 116.
    EXPECT_EQ(SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED, 1116);
    for (const auto& c : cases) {
        // Reason numbers are looked up together with the library number, so both are packed into
        // one code first.
        const char* t = ERR_reason_text(ERR_PACK_CODE(ERR_LIB_SSL, c.reason));
        ASSERT_NE(t, nullptr) << c.reason;
        EXPECT_STREQ(t, c.text);
    }
    // A number without a text gives null and not a placeholder, so callers have to check before
    // printing.
    EXPECT_EQ(ERR_reason_text(ERR_PACK_CODE(ERR_LIB_SSL, 138)), nullptr);
    // Loading the texts again after the context did so still reports success.
    EXPECT_EQ(SSL_load_reason_texts(), 1);
}

// Repeated calls succeed whichever string option they carry, even when it contradicts the one
// before.
TEST(SslInit, RunsOnceAndAnswersAgain) {
    EXPECT_EQ(VARNEL_init_ssl(0, nullptr), 1);
    EXPECT_EQ(VARNEL_init_ssl(VARNEL_INIT_LOAD_SSL_STRINGS, nullptr), 1);
    EXPECT_EQ(VARNEL_init_ssl(VARNEL_INIT_NO_LOAD_SSL_STRINGS, nullptr), 1);
    SSL_register_config_module();
}

using SslConfig = tamzel_test::ConfModulesTest;

// A section name given by the caller is reported when it is missing; the system default is
// optional, so its absence returns 0 with the queue left empty.
TEST_F(SslConfig, UnknownSectionIsReportedUnlessSystem) {
    SSL_CTX* ctx = SSL_CTX_create(TLS_any_version_method());
    ASSERT_NE(ctx, nullptr);
    ERR_empty_queue();
    EXPECT_EQ(SSL_CTX_apply_config_section(ctx, "nosuch"), 0);
    const char* data = nullptr;
    int flags = 0;
    // Peeking leaves the entry in place, hence the queue is emptied before the system default is
    // tried.
    const uint32_t code = ERR_peek_newest_with_data(&data, &flags);
    EXPECT_EQ(code, ERR_PACK_CODE(ERR_LIB_SSL, SSL_R_INVALID_CONFIGURATION_NAME));
    EXPECT_STREQ(data, "name=nosuch");
    ERR_empty_queue();
    EXPECT_EQ(ssl_ctx_apply_system_default(ctx), 0);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    // With neither a connection nor a context there is nothing to configure, and that is an error
    // of its own.
    EXPECT_EQ(ssl_do_config(nullptr, nullptr, "x", 0), 0);
    EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_SSL, ERR_R_PASSED_NULL_PARAMETER));
    SSL_CTX_release(ctx);
}

TEST_F(SslConfig, AFailingCommandNamesSectionCommandAndArgument) {
    // The names chain together: varnel_conf leads to app, ssl_conf to tls, and tls maps mine to
    // the section m. The error text below names mine, the name the caller asked for, and not m.
    load("varnel_conf = app\n[app]\nssl_conf = tls\n[tls]\nsystem_default = sys\nmine = m\n"
         "[sys]\nNoSuchCommand = 1\n[m]\nAlsoUnknown = two\n");
    // The system section's failure still leaves a context.
    ERR_empty_queue();
    SSL_CTX* ctx = SSL_CTX_create(TLS_any_version_method());
    ASSERT_NE(ctx, nullptr);
    // Removes what the failing system section may have left, so the next error read belongs to the
    // section mine.
    ERR_empty_queue();
    EXPECT_EQ(SSL_CTX_apply_config_section(ctx, "mine"), 0);
    const char* data = nullptr;
    int flags = 0;
    EXPECT_EQ(ERR_peek_newest_with_data(&data, &flags), ERR_PACK_CODE(ERR_LIB_SSL, SSL_R_UNKNOWN_COMMAND));
    EXPECT_STREQ(data, "section=mine, cmd=AlsoUnknown, arg=two");
    SSL* s = SSL_new(ctx);
    ASSERT_NE(s, nullptr);
    ERR_empty_queue();
    // The same section fails in the same way when applied to a connection.
    EXPECT_EQ(SSL_apply_config_section(s, "mine"), 0);
    EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_SSL, SSL_R_UNKNOWN_COMMAND));
    SSL_release(s);
    SSL_CTX_release(ctx);
}

}  // namespace

namespace {

TEST(SslInit, AfterCleanUpEveryCallFails) {
    tamzel_test::AllocWatch w;
    tamzel_test::in_watched_opener(w, [] {
        // Brings the library up first, so that the shutdown has something to undo and the failures
        // below come from it.
        SSL_CTX_release(SSL_CTX_create(TLS_any_version_method()));
        VARNEL_shutdown();
        ERR_empty_queue();
        // (The error queue is gone with the clean-up: only results show.)
        EXPECT_EQ(VARNEL_init_ssl(0, nullptr), 0);
        EXPECT_EQ(VARNEL_init_ssl(VARNEL_INIT_LOAD_SSL_STRINGS, nullptr), 0);
        EXPECT_EQ(SSL_CTX_create(TLS_any_version_method()), nullptr);
        ERR_empty_queue();
    });
}

}  // namespace
