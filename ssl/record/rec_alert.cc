// Sending alerts: the description each version can send, queueing, and the
// alert record itself.
#include "internal/call.h"
#include "internal/err.h"
#include "internal/ssl_record_layer.h"
#include "varnel/bio.h"

namespace {

// Alert descriptions (RFC 5246 7.2, RFC 8446 6) as each version sends them;
// -1: not sent.
struct AlertRow {
    unsigned char in;
    short tls, tls13, ssl3;
};
constexpr AlertRow kAlerts[] = {
    {0, 0, 0, 0},         {10, 10, 10, 10},     {20, 20, 20, 20},     {21, 21, 21, 20},     {22, 22, 22, 20},
    {30, 30, 30, 30},     {40, 40, 40, 40},     {41, -1, -1, 41},     {42, 42, 42, 42},     {43, 43, 43, 43},
    {44, 44, 44, 44},     {45, 45, 45, 45},     {46, 46, 46, 46},     {47, 47, 47, 47},     {48, 48, 48, 42},
    {49, 49, 49, 40},     {50, 50, 50, 40},     {51, 51, 51, 40},     {60, 60, 60, 40},     {70, 70, 70, 40},
    {71, 71, 71, 40},     {80, 80, 80, 40},     {86, 86, 86, 86},     {90, 90, 90, 40},     {100, 100, 100, -1},
    {109, 40, 109, 40},   {110, 110, 110, 40},  {111, 111, 111, 40},  {112, 112, 112, 40},  {113, 113, 113, 40},
    {114, 114, 114, 40},  {115, 115, 115, 115}, {116, 40, 116, 40},   {120, 120, 120, 120},
};

const AlertRow* alert_row(int description) {
    for (const AlertRow& r : kAlerts)
        if (r.in == description) return &r;
    return nullptr;
}

bool treated_as_tls13(const SSL* s) {
    return ((s->method->ops->enc_flags & SSL_ENC_FLAG_DTLS) == 0 && s->method->version >= TLS1_3_VERSION &&
            s->method->version != TLS_ANY_VERSION) ||
           s->hello_retry_request == HRR_PENDING;
}

}  // namespace

extern "C" {

int tls1_alert_value_map(int description) {
    const AlertRow* r = alert_row(description);
    return r != nullptr ? r->tls : -1;
}

int tls13_alert_value_map(int description) {
    const AlertRow* r = alert_row(description);
    return r != nullptr ? r->tls13 : -1;
}

int ssl3_alert_value_map(int description) {
    const AlertRow* r = alert_row(description);
    return r != nullptr ? r->ssl3 : -1;
}

int ssl3_raise_alert(SSL* s, int level, int description) {
    if (treated_as_tls13(s))
        description = tls13_alert_value_map(description);
    else
        description = tamzel::call(s->method->ops->alert_value, description);
    if (s->version == SSL3_VERSION && description == 70) description = 40;
    if (description < 0) return -1;
    // After our close_notify only close_notify may follow.
    if ((s->shutdown & SSL_SENT_SHUTDOWN) != 0 && description != 0) return -1;
    if (level == 2 && s->session != nullptr) SSL_CTX_drop_session(s->session_ctx, s->session);
    s->s3.alert_dispatch = 1;
    s->s3.send_alert[0] = static_cast<unsigned char>(level);
    s->s3.send_alert[1] = static_cast<unsigned char>(description);
    // Records still waiting go first; the alert leaves with the next write.
    if (RECORD_LAYER_has_unsent_data(&s->rlayer)) return -1;
    return tamzel::call(s->method->dispatch_alert, s);
}

int ssl3_flush_alert(SSL* s) { return tls_rl_send_queued_alert(s); }

}  // extern "C"

// A ChangeCipherSpec arrived (TLS up to 1.2): switch the read side to the
// pending keys, making the key block first when the handshake has none yet.
extern "C" int ssl3_do_change_cipher_spec(SSL* s) {
    const int which = s->server ? SSL3_CHANGE_CIPHER_SERVER_READ : SSL3_CHANGE_CIPHER_CLIENT_READ;
    if (s->s3.key_block_length == 0) {
        if (s->session == nullptr || s->session->master_key_length == 0) {
            VARL_RAISE(ERR_LIB_SSL, SSL_R_CCS_RECEIVED_EARLY);
            return 0;
        }
        // The session takes the negotiated suite (a server reads the
        // client's ChangeCipherSpec before it writes its own).
        s->session->cipher = s->s3.new_cipher;
        if (!tamzel::call(s->method->ops->setup_key_block, s)) return 0;
    }
    return tamzel::call(s->method->ops->change_cipher_state, s, which) ? 1 : 0;
}
