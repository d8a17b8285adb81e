// SRTP profile texts: names matched exactly, order kept, duplicates and
// unknown names refused without touching the list already set.
#include <gtest/gtest.h>

#include "dtls/dtls_fixture.h"

namespace dtls_test {
namespace {

// Turns a profile list into its ids in list order, so that the tests can compare contents and
// order at once.
std::vector<uint32_t> ids(VARNEL_PTR_STACK* list) {
    std::vector<uint32_t> out;
    for (int i = 0; i < VARNEL_sk_count(list); i++)
        out.push_back(static_cast<const SRTP_PROFILE*>(VARNEL_sk_value(list, i))->id);
    return out;
}

// The setters return 0 for success and 1 for failure, the reverse of most calls in these tests.
TEST(Srtp, ProfileTexts) {
    struct Case {
        const char* text;
        int result;
        uint32_t reason;
        std::vector<uint32_t> ids;
    };
    // A name one piece short and a name with one extra digit are both unknown, so neither prefix
    // matches in place of the whole. A trailing colon leaves an empty last name, which is refused
    // like the empty text.
    const Case cases[] = {
        {"SRTP_AES128_CM_SHA1_80:SRTP_AEAD_AES_256_GCM", 0, 0, {1, 8}},
        {"SRTP_AEAD_AES_128_GCM:SRTP_AES128_CM_SHA1_32", 0, 0, {7, 2}},
        {"SRTP_AES128_CM_SHA1_80:SRTP_AES128_CM_SHA1_80", 1, SSL_R_BAD_SRTP_PROTECTION_PROFILE_LIST, {}},
        {"SRTP_AES128_CM_SHA1", 1, SSL_R_SRTP_UNKNOWN_PROTECTION_PROFILE, {}},
        {"SRTP_AES128_CM_SHA1_800", 1, SSL_R_SRTP_UNKNOWN_PROTECTION_PROFILE, {}},
        {"", 1, SSL_R_SRTP_UNKNOWN_PROTECTION_PROFILE, {}},
        {"SRTP_AES128_CM_SHA1_80:", 1, SSL_R_SRTP_UNKNOWN_PROTECTION_PROFILE, {}},
    };
    for (const Case& c : cases) {
        Wire a, b;
        Peer p(dtls12_method(), &a, &b);
        // Gives the context a known list with id 7 first. A refused text must leave exactly this
        // list behind.
        ASSERT_EQ(SSL_CTX_set_srtp_profile_string(p.ctx, "SRTP_AEAD_AES_128_GCM"), 0);
        EXPECT_EQ(SSL_CTX_set_srtp_profile_string(p.ctx, c.text), c.result) << c.text;
        if (c.result == 0) {
            // The list was set on the context but is read through the connection, which has none
            // of its own.
            EXPECT_EQ(ids(SSL_get_srtp_profile_list(p.s)), c.ids) << c.text;
        } else {
            EXPECT_EQ(newest_reason(), c.reason) << c.text;
            EXPECT_EQ(ids(SSL_get_srtp_profile_list(p.s)), std::vector<uint32_t>{7}) << c.text;
        }
    }
}

TEST(Srtp, ConnectionListTakesPrecedence) {
    Wire a, b;
    Peer p(dtls12_method(), &a, &b);
    ASSERT_EQ(SSL_CTX_set_srtp_profile_string(p.ctx, "SRTP_AES128_CM_SHA1_80"), 0);
    EXPECT_EQ(ids(SSL_get_srtp_profile_list(p.s)), std::vector<uint32_t>{1});
    // Setting a list on the connection hides the context's id 1; the result is 8 alone, not a
    // merger of both.
    ASSERT_EQ(SSL_set_srtp_profile_string(p.s, "SRTP_AEAD_AES_256_GCM"), 0);
    EXPECT_EQ(ids(SSL_get_srtp_profile_list(p.s)), std::vector<uint32_t>{8});
    EXPECT_EQ(SSL_get_srtp_profile_list(nullptr), nullptr);
    // Without a handshake nothing has been negotiated, however many profiles are configured.
    EXPECT_EQ(SSL_get_negotiated_srtp_profile(p.s), nullptr);
}

}  // namespace
}  // namespace dtls_test
