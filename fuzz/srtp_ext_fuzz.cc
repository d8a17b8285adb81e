// The use_srtp extension data at both ends of a DTLS connection. The first
// byte picks the end and its profiles; the rest is the extension data. An
// accepted answer leaves a profile of the end's own list selected (the
// client must get one, the server may find none); a refused one leaves an
// alert queued.
#include <cstring>

#include "fuzz/fuzz_target.h"
#include "internal/statem_client.h"
#include "internal/statem_server.h"
#include "varnel/dtls.h"
#include "varnel/err.h"

namespace {

constexpr const char* kLists[] = {
    nullptr,
    "SRTP_AES128_CM_SHA1_80",
    "SRTP_AES128_CM_SHA1_32:SRTP_AES128_CM_SHA1_80",
    "SRTP_AEAD_AES_256_GCM:SRTP_AEAD_AES_128_GCM:SRTP_AES128_CM_SHA1_80",
};
constexpr size_t kUseSrtp = 10;  // its row of the extension table

bool in_list(VARNEL_PTR_STACK* list, const void* prof) {
    for (int i = 0; i < VARNEL_sk_count(list); i++)
        if (VARNEL_sk_value(list, i) == prof) return true;
    return false;
}

}  // namespace

TAMZEL_FUZZ_TARGET(srtp_ext) {
    if (size == 0) return 0;
    const bool server = (data[0] & 1) != 0;
    const char* list = kLists[(data[0] >> 1) % (sizeof kLists / sizeof kLists[0])];
    SSL_CTX* ctx = SSL_CTX_create(dtls12_method());
    SSL* s = ctx != nullptr ? SSL_new(ctx) : nullptr;
    if (s == nullptr || (list != nullptr && SSL_set_srtp_profile_string(s, list) != 0)) {
        SSL_release(s);
        SSL_CTX_release(ctx);
        ERR_empty_queue();
        return 0;
    }
    if (server) SSL_become_server(s);
    TLS_READ_CURSOR pkt;
    rpacket_init(&pkt, data + 1, size - 1);
    const int r = server ? tls_parse_ctos_use_srtp(s, &pkt, EXTCTX_CLIENT_HELLO, nullptr, 0)
                         : tls_client_ext_parser(kUseSrtp)(s, &pkt, EXTCTX_TLS1_2_SERVER_HELLO, nullptr, 0);
    const SRTP_PROFILE* chosen = SSL_get_negotiated_srtp_profile(s);
    if (r == 1) {
        if (chosen != nullptr) FUZZ_CHECK(in_list(SSL_get_srtp_profile_list(s), chosen));
        if (!server) FUZZ_CHECK(chosen != nullptr);
        if (server && list == nullptr) FUZZ_CHECK(chosen == nullptr);
    } else {
        FUZZ_CHECK(r == 0);
        FUZZ_CHECK(s->s3.send_alert[1] != 0 || ERR_peek_newest_code() != 0);
    }
    SSL_release(s);
    SSL_CTX_release(ctx);
    ERR_empty_queue();
    return 0;
}
