// A session in readable form, and its key-log line.
#include "internal/ssl_impl.h"
#include "varnel/bio.h"
#include "varnel/core.h"
#include "varnel/x509_vfy.h"

namespace {

// Two upper-case digits a byte with no separator: bytes 01 AB come out as 01AB. A length of 0
// writes nothing and counts as success.
bool put_hex_bytes(BIO* bp, const unsigned char* p, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (BIO_format(bp, "%02X", p[i]) <= 0) return false;
    return true;
}

bool put(BIO* bp, const char* text) { return BIO_puts(bp, text) > 0; }

bool write_cipher(BIO* bp, const SSL_SESSION* x) {
    if (x->cipher != nullptr)
        return BIO_format(bp, "    Cipher    : %s\n", x->cipher->name != nullptr ? x->cipher->name : "unknown") > 0;
    // No suite record is attached, so the code is printed from the stored id: six digits when the
    // top byte is 0x02, four otherwise. Id 0x03001301 prints as 1301.
    const unsigned long id = x->cipher_id;
    if ((id & 0xff000000ul) == 0x02000000ul) return BIO_format(bp, "    Cipher    : %06lX\n", id & 0xffffffl) > 0;
    return BIO_format(bp, "    Cipher    : %04lX\n", id & 0xffffl) > 0;
}

}  // namespace

extern "C" {

// Writes field by field and stops at the first failed write, so a return of 0 can leave partial
// text in bp. The master key is written out in full, which makes the output as secret as the
// session.
int SSL_SESSION_write_text(BIO* bp, const SSL_SESSION* x) {
    if (x == nullptr) return 0;
    const bool tls13 = x->ssl_version == TLS1_3_VERSION;
    const char* none = "None";
    bool ok = put(bp, "SSL-Session:\n") &&
              BIO_format(bp, "    Protocol  : %s\n", ssl_version_text(x->ssl_version)) > 0 && write_cipher(bp, x) &&
              put(bp, "    Session-ID: ") && put_hex_bytes(bp, x->session_id, x->session_id_length) &&
              put(bp, "\n    Session-ID-ctx: ") && put_hex_bytes(bp, x->sid_ctx, x->sid_ctx_length) &&
              put(bp, tls13 ? "\n    Resumption PSK: " : "\n    Master-Key: ") &&
              put_hex_bytes(bp, x->master_key, x->master_key_length) &&
              BIO_format(bp, "\n    PSK identity: %s", x->psk_identity != nullptr ? x->psk_identity : none) > 0 &&
              BIO_format(bp, "\n    PSK identity hint: %s",
                         x->psk_identity_hint != nullptr ? x->psk_identity_hint : none) > 0 &&
              BIO_format(bp, "\n    SRP username: %s", x->srp_username != nullptr ? x->srp_username : none) > 0;
    // The optional lines up to the timeout each begin with a newline, because the line before them
    // is still open; a field that is zero or null gets no line.
    if (ok && x->ticket_lifetime_hint != 0)
        ok = BIO_format(bp, "\n    TLS session ticket lifetime hint: %ld (seconds)",
                        static_cast<long>(x->ticket_lifetime_hint)) > 0;
    if (ok && x->ticket != nullptr)
        ok = put(bp, "\n    TLS session ticket:\n") &&
             BIO_hexdump_indented(bp, x->ticket, static_cast<int>(x->ticket_len), 4) > 0;
    // No compression method is built in, so an id is shown on its own.
    if (ok && x->compress_meth != 0) ok = BIO_format(bp, "\n    Compression: %d", static_cast<int>(x->compress_meth)) > 0;
    if (ok && x->time != 0) ok = BIO_format(bp, "\n    Start Time: %lld", static_cast<long long>(x->time)) > 0;
    if (ok && x->timeout != 0) ok = BIO_format(bp, "\n    Timeout   : %lld (sec)", static_cast<long long>(x->timeout)) > 0;
    // Closes whichever line came last, so the fields from here on end their own lines instead.
    ok = ok && put(bp, "\n") &&
         BIO_format(bp, "    Verify return code: %ld (%s)\n", x->verify_result,
                    X509_verify_error_text(x->verify_result)) > 0 &&
         BIO_format(bp, "    Extended master secret: %s\n", (x->flags & SSL_SESS_FLAG_EXTMS) ? "yes" : "no") > 0;
    if (ok && tls13) ok = BIO_format(bp, "    Max Early Data: %u\n", x->ext.max_early_data) > 0;
    return ok ? 1 : 0;
}

// Refuses before writing anything when either the id or the key is empty, since the line ties one
// to the other.
int SSL_SESSION_write_keylog(BIO* bp, const SSL_SESSION* x) {
    if (x == nullptr || x->session_id_length == 0 || x->master_key_length == 0) return 0;
    // The line goes out in parts, so a failure midway leaves the earlier parts written.
    return put(bp, "RSA ") && put(bp, "Session-ID:") && put_hex_bytes(bp, x->session_id, x->session_id_length) &&
                   put(bp, " Master-Key:") && put_hex_bytes(bp, x->master_key, x->master_key_length) && put(bp, "\n")
               ? 1
               : 0;
}

}  // extern "C"
