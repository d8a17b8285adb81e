// The "system_default" section of the "ssl_conf" module reaches every new
// context through the configuration commands; named sections apply on
// request.
#include <gtest/gtest.h>

#include <string>

#include "internal/conf.h"
#include "internal/ssl_settings_impl.h"
#include "support/conf_text.h"
#include "varnel/bio.h"
#include "varnel/conf.h"
#include "varnel/err.h"

namespace {

using SystemDefault = tamzel_test::ConfModulesTest;

TEST_F(SystemDefault, AppliedToEveryNewContext) {
    load("varnel_conf = app\n[app]\nssl_conf = tls\n[tls]\nsystem_default = sys\nmine = m\n"
         "[sys]\nMinProtocol = TLSv1.2\nOptions = -SessionTicket\nGroups = X25519:P-256\n"
         "[m]\nVerifyMode = Request\nNumTickets = 7\n");
    for (const SSL_PROTOCOL_TABLE* m : {TLS_any_version_method(), TLS_any_version_client_method()}) {
        SSL_CTX* ctx = SSL_CTX_create(m);
        ASSERT_NE(ctx, nullptr);
        EXPECT_EQ(ctx->min_proto_version, 0x0303);
        EXPECT_EQ(ctx->options & 0x4000, 0x4000u);
        ASSERT_EQ(ctx->ext.supportedgroups_len, 2u);
        EXPECT_EQ(ctx->ext.supportedgroups[0], 0x001D);
        // The named section is not applied until asked for.
        EXPECT_EQ(ctx->verify_mode, 0u);
        const int applied = SSL_CTX_apply_config_section(ctx, "mine");
        if (m == TLS_any_version_method()) {
            EXPECT_EQ(applied, 1);
            EXPECT_EQ(ctx->verify_mode, 1u);
            EXPECT_EQ(ctx->num_tickets, 7u);
        } else {
            // A client-only table offers no server commands.
            EXPECT_EQ(applied, 0);
        }
        SSL_CTX_release(ctx);
    }
}

TEST_F(SystemDefault, CertificateCommandsAreNotSystemWide) {
    load("varnel_conf = app\n[app]\nssl_conf = tls\n[tls]\nsystem_default = sys\n"
         "[sys]\nRecordPadding = 64\nCertificate = /nonexistent.pem\n");
    SSL_CTX* ctx = SSL_CTX_create(TLS_any_version_method());
    ASSERT_NE(ctx, nullptr);
    // Commands before the refused one stay applied; the context is made.
    EXPECT_EQ(ctx->block_padding, 64u);
    SSL_CTX_release(ctx);
}

}  // namespace
