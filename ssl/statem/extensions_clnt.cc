// The client's extension handlers: the constructor of each built-in
// extension for ClientHello (and the client Certificate) and the parser of
// each extension a server sends, reached by table row from the framework.
#include <cstring>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/statem_client.h"
#include "internal/runtime.h"
#include "varnel/dtls.h"
#include "varnel/err.h"
#include "varnel/ocsp.h"

namespace {

// Builds the extensions a TLS client puts in its ClientHello and checks the ones a server answers
// with. Constructors report sent, not sent or failed; parsers return 1, or 0 on failure. Both
// sides meet in the connection object: constructors record there what was offered (the ALPN flag,
// the ephemeral key and its group, the PSK count), and parsers hold the server's answer against
// it. Order matters: early_data fetches the external PSK that pre_shared_key later offers, and
// padding must run just before pre_shared_key, whose size it predicts. After a HelloRetryRequest
// the constructors run again with the cookie and group that the parsers stored.
constexpr int SECOP_CURVE_SUPPORTED = 0x20004, SECOP_TICKET = 10;
constexpr int TLSEXT_STATUSTYPE_ocsp = 1;
constexpr int KEX_MODE_KE = 0, KEX_MODE_KE_DHE = 1;
// Bits for psk_kex_mode. The wire codes above cannot form a set, since plain PSK is 0 there, so
// each mode has its own bit; offering both gives 3.
constexpr int KEX_MODE_FLAG_KE = 1, KEX_MODE_FLAG_KE_DHE = 2;
// The identity and key limits are also the sizes told to the legacy PSK callback, so they must
// stay in step with the buffers in tls_construct_ctos_early_data.
constexpr size_t kPskOverhead = 15, kMaxPskIdentity = 256, kMaxPsk = 512;

// The application's session-ticket override.
struct TicketOverride {
    uint16_t length;
    // Null data suppresses the extension unless the session has a ticket of its own to offer;
    // non-null data becomes the session's ticket when no resumable one is present.
    void* data;
};

// Raises the alert and yields the constructor's failure code, so a constructor can fail in one
// return. add_key_share reports 0 or 1 instead and has to discard the result.
int internal_error(SSL* s) {
    SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    return EXTCONS_FAILED;
}

// Opens an extension: its type and the length of its data.
bool open_ext(WPACKET* pkt, unsigned int type) {
    // The two-byte length stays open until the caller's matching WPACKET_end_sub, so each
    // successful call needs one more close than the lists nested inside it.
    return WPACKET_put_bytes_u16(pkt, type) && WPACKET_start_sub_packet_len__(pkt, 2);
}

// An extension with empty data.
int empty_ext(SSL* s, WPACKET* pkt, unsigned int type) {
    // Type and a zero length, four bytes in all: extended master secret goes out as 00 17 00 00.
    if (!WPACKET_put_bytes_u16(pkt, type) || !WPACKET_put_bytes_u16(pkt, 0)) return internal_error(s);
    return EXTCONS_SENT;
}

// Shared by the ticket constructor and parser, so that a server's ticket extension is refused
// under the same conditions that keep the client from offering one.
bool tickets_in_use(SSL* s) {
    return !(s->options & SSL_OP_NO_TICKET) && ssl_run_security_callback(s, SECOP_TICKET, 0, 0, nullptr);
}

bool can_use_tls12_suites(const SSL* s) {
    if (ssl_is_dtls(s)) return s->client_version < 0x0100 || s->client_version <= 0xFEFD;
    return s->client_version >= TLS1_2_VERSION;
}

// ---- constructors ----

int tls_construct_ctos_renegotiate(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    // Ties a renegotiation to the handshake before it by repeating the client's last Finished
    // value. tls_parse_stoc_renegotiate then expects that value back, followed by the server's
    // own.
    if (!s->renegotiate) return EXTCONS_NOT_SENT;
    if (!open_ext(pkt, 0xFF01) ||
        !WPACKET_sub_append_bytes(pkt, ssl_tls12_view(s)->previous_client_finished,
                                  s->s3.previous_client_finished_len, 1) ||
        !WPACKET_end_sub(pkt))
        return internal_error(s);
    return EXTCONS_SENT;
}

int tls_construct_ctos_server_name(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    if (s->ext.hostname == nullptr) return EXTCONS_NOT_SENT;
    // Two nested lengths surround the name: the extension's and the name list's. A 7-byte host
    // gives a name length of 7, a list length of 10 (type byte, two length bytes, name) and an
    // extension length of 12.
    if (!open_ext(pkt, 0x0000) || !WPACKET_start_sub_packet_len__(pkt, 2) || !WPACKET_put_bytes_u8(pkt, 0) ||
        !WPACKET_sub_append_bytes(pkt, s->ext.hostname, std::strlen(s->ext.hostname), 2) || !WPACKET_end_sub(pkt) ||
        !WPACKET_end_sub(pkt))
        return internal_error(s);
    return EXTCONS_SENT;
}

// The SRP user name (RFC 5054 2.8.1), never empty.
int tls_construct_ctos_srp(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    const char* login = ssl_srp_view(s)->login;
    if (login == nullptr) return EXTCONS_NOT_SENT;
    const size_t len = std::strlen(login);
    // A login that is set but empty is an error, while a null one just leaves the extension out.
    // The name sits behind a one-byte length, so at most 255 bytes fit.
    if (len == 0 || !open_ext(pkt, 0x000C) || !WPACKET_sub_append_bytes(pkt, login, len, 1) || !WPACKET_end_sub(pkt))
        return internal_error(s);
    return EXTCONS_SENT;
}

int tls_construct_ctos_maxfragmentlen(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    // Zero means no limit was asked for. A non-zero mode is sent as it stands, and the server has
    // to echo the same value.
    if (s->ext.max_fragment_len_mode == 0) return EXTCONS_NOT_SENT;
    if (!open_ext(pkt, 0x0001) || !WPACKET_put_bytes_u8(pkt, s->ext.max_fragment_len_mode) || !WPACKET_end_sub(pkt))
        return internal_error(s);
    return EXTCONS_SENT;
}

int tls_construct_ctos_ec_pt_formats(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    int lo = 0, hi = 0;
    // ssl_version_range returns 0 on success and otherwise the reason code, which goes straight
    // into the alert's error.
    const int reason = ssl_version_range(s, &lo, &hi, nullptr);
    if (reason != 0) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, reason);
        return EXTCONS_FAILED;
    }
    // Point formats mean something just to elliptic-curve suites, so a client with no such suite
    // or no usable group stays silent.
    if (!client_offers_ecc(s, lo, hi)) return EXTCONS_NOT_SENT;
    const unsigned char* formats = nullptr;
    size_t n = 0;
    tls1_point_format_list(s, &formats, &n);
    if (!open_ext(pkt, 0x000B) || !WPACKET_sub_append_bytes(pkt, formats, n, 1) || !WPACKET_end_sub(pkt))
        return internal_error(s);
    return EXTCONS_SENT;
}

int tls_construct_ctos_supported_groups(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    int lo = 0, hi = 0;
    const int reason = ssl_version_range(s, &lo, &hi, nullptr);
    if (reason != 0) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, reason);
        return EXTCONS_FAILED;
    }
    // With TLS 1.3 in range the list is needed even when client_offers_ecc says no, because the
    // key share is negotiated from it. DTLS and older ranges may drop it.
    if (!client_offers_ecc(s, lo, hi) && (ssl_is_dtls(s) || hi < TLS1_3_VERSION)) return EXTCONS_NOT_SENT;
    const uint16_t* groups = nullptr;
    size_t ngroups = 0;
    tls1_configured_groups(s, &groups, &ngroups);
    if (!open_ext(pkt, 0x000A) || !WPACKET_start_sub_packet_len__(pkt, 2)) return internal_error(s);
    size_t written = 0;
    bool tls13_ok = false;
    for (size_t i = 0; i < ngroups; i++) {
        // Reset for each group, so that a group usable in TLS 1.3 is credited to itself and not to
        // the one before.
        int ok13 = 0;
        // A group that fits no version in the range, or that the security callback forbids, is
        // skipped without error; the failure comes later if nothing remains.
        if (!tls_group_fits_versions(s, groups[i], lo, hi, 0, &ok13) ||
            !tls_group_security_allowed(s, groups[i], SECOP_CURVE_SUPPORTED))
            continue;
        if (!WPACKET_put_bytes_u16(pkt, groups[i])) return internal_error(s);
        written++;
        if (ok13) tls13_ok = true;
    }
    // An empty group list must not go out, so a configuration that filters down to nothing fails
    // the handshake here.
    if (written == 0) {
        SSLfatal_data(s, TLS_AD_INTERNAL_ERROR, SSL_R_NO_SUITABLE_GROUPS,
                      "No groups enabled for max supported SSL/TLS version");
        return EXTCONS_FAILED;
    }
    if (!WPACKET_end_sub(pkt) || !WPACKET_end_sub(pkt)) return internal_error(s);
    // Some groups were written, but none works in TLS 1.3 although it is the top version. With one
    // group that fits TLS 1.2 alone, written is 1 and tls13_ok is false, so the hello is
    // abandoned.
    if (hi == TLS1_3_VERSION && !ssl_is_dtls(s) && !tls13_ok) {
        SSLfatal_data(s, TLS_AD_INTERNAL_ERROR, SSL_R_NO_SUITABLE_GROUPS,
                      "No groups enabled for max supported SSL/TLS version");
        return EXTCONS_FAILED;
    }
    return EXTCONS_SENT;
}

int tls_construct_ctos_session_ticket(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    if (!tickets_in_use(s)) return EXTCONS_NOT_SENT;
    SSL_SESSION* sess = s->session;
    const auto* override_ = static_cast<const TicketOverride*>(s->ext.session_ticket);
    size_t ticklen = 0;
    // A ticket from a TLS 1.3 session does not belong here: tls_construct_ctos_psk offers it as a
    // PSK identity instead.
    if (!s->new_session && sess != nullptr && sess->ticket != nullptr && sess->ssl_version != TLS1_3_VERSION) {
        ticklen = sess->ticket_len;
    } else if (sess != nullptr && override_ != nullptr && override_->data != nullptr) {
        ticklen = override_->length;
        // The override is copied into the session, so the write below can take its bytes from
        // sess->ticket in both cases.
        if (!ssl_replace_bytes(&sess->ticket, &sess->ticket_len, override_->data, ticklen)) return internal_error(s);
    }
    // With no ticket the extension normally still goes out empty, which asks the server to issue
    // one. An override holding null data turns that request off.
    if (ticklen == 0 && override_ != nullptr && override_->data == nullptr) return EXTCONS_NOT_SENT;
    if (!open_ext(pkt, 0x0023) || (ticklen != 0 && !WPACKET_append_bytes(pkt, sess->ticket, ticklen)) ||
        !WPACKET_end_sub(pkt))
        return internal_error(s);
    return EXTCONS_SENT;
}

int tls_construct_ctos_status_request(SSL* s, WPACKET* pkt, unsigned int, X509* x, size_t) {
    // A non-null x means the extensions are being built for a certificate, where the client has no
    // status to request.
    if (x != nullptr || s->ext.status_type != TLSEXT_STATUSTYPE_ocsp) return EXTCONS_NOT_SENT;
    if (!open_ext(pkt, 0x0005) || !WPACKET_put_bytes_u8(pkt, TLSEXT_STATUSTYPE_ocsp) ||
        !WPACKET_start_sub_packet_len__(pkt, 2))
        return internal_error(s);
    // Each responder id and the extension list are measured, then encoded
    // into exactly that room (no room is handed out while only measuring).
    for (int i = 0; i < VARNEL_sk_count(s->ext.ocsp_ids); i++) {
        const auto* id = static_cast<const OCSP_RESPID*>(VARNEL_sk_value(s->ext.ocsp_ids, i));
        // The first call, with a null buffer, gives the length. The second writes through at and
        // must give the same length, or the claimed room would not match its contents.
        const int idlen = OCSP_RESPID_encode(id, nullptr);
        unsigned char* at = nullptr;
        if (idlen <= 0 || !WPACKET_sub_claim_bytes(pkt, static_cast<size_t>(idlen), &at, 2) ||
            (at != nullptr && OCSP_RESPID_encode(id, &at) != idlen))
            return internal_error(s);
    }
    // Closes the responder list and opens the extension list, whose length must be present even
    // when empty. With neither ids nor extensions the body is five bytes: 01 00 00 00 00.
    if (!WPACKET_end_sub(pkt) || !WPACKET_start_sub_packet_len__(pkt, 2)) return internal_error(s);
    if (s->ext.ocsp_exts != nullptr) {
        const auto* exts = static_cast<const VARNEL_PTR_STACK*>(s->ext.ocsp_exts);
        const int extlen = X509_EXTENSIONS_to_der(exts, nullptr);
        unsigned char* at = nullptr;
        if (extlen <= 0 || !WPACKET_claim_bytes(pkt, static_cast<size_t>(extlen), &at) ||
            (at != nullptr && X509_EXTENSIONS_to_der(exts, &at) != extlen))
            return internal_error(s);
    }
    if (!WPACKET_end_sub(pkt) || !WPACKET_end_sub(pkt)) return internal_error(s);
    return EXTCONS_SENT;
}

int tls_construct_ctos_npn(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    // Asked for in the first handshake only; tls_parse_stoc_npn likewise ignores an answer during
    // renegotiation.
    if (s->ctx->ext.npn_select_cb == nullptr || !ssl_is_first_handshake(s)) return EXTCONS_NOT_SENT;
    return empty_ext(s, pkt, 0x3374);
}

int tls_construct_ctos_alpn(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    // Cleared before any early return, so a flag left from an earlier hello cannot make
    // tls_parse_stoc_alpn accept an answer to an offer that was not made.
    s->client_alpn_sent = 0;
    if (s->ext.alpn == nullptr || !ssl_is_first_handshake(s)) return EXTCONS_NOT_SENT;
    // s->ext.alpn is already in wire form, a run of names each behind a one-byte length, so it is
    // copied whole under the list length.
    if (!open_ext(pkt, 0x0010) || !WPACKET_sub_append_bytes(pkt, s->ext.alpn, s->ext.alpn_len, 2) ||
        !WPACKET_end_sub(pkt))
        return internal_error(s);
    s->client_alpn_sent = 1;
    return EXTCONS_SENT;
}

// The profiles the client offers, then an empty MKI.
int tls_construct_ctos_use_srtp(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    VARNEL_PTR_STACK* ours = SSL_get_srtp_profile_list(s);
    if (ours == nullptr || VARNEL_sk_count(ours) == 0) return EXTCONS_NOT_SENT;
    if (!open_ext(pkt, 0x000E) || !WPACKET_start_sub_packet_len__(pkt, 2)) return internal_error(s);
    for (int i = 0; i < VARNEL_sk_count(ours); i++)
        if (!WPACKET_put_bytes_u16(pkt, static_cast<const SRTP_PROFILE*>(VARNEL_sk_value(ours, i))->id))
            return internal_error(s);
    // The zero byte is the length of the empty MKI. Two profiles thus give a seven-byte body: the
    // list length 00 04, four bytes of ids, then 00.
    if (!WPACKET_end_sub(pkt) || !WPACKET_put_bytes_u8(pkt, 0) || !WPACKET_end_sub(pkt)) return internal_error(s);
    return EXTCONS_SENT;
}

int tls_construct_ctos_etm(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    if (s->options & SSL_OP_NO_ENCRYPT_THEN_MAC) return EXTCONS_NOT_SENT;
    return empty_ext(s, pkt, 0x0016);
}

int tls_construct_ctos_sct(SSL* s, WPACKET* pkt, unsigned int, X509* x, size_t) {
    // Without a validation callback the built-in code leaves this extension alone, which lets a
    // custom extension of the same type be used; tls_parse_stoc_sct makes the same split.
    if (s->ct_validation_callback == nullptr || x != nullptr) return EXTCONS_NOT_SENT;
    return empty_ext(s, pkt, 0x0012);
}

int tls_construct_ctos_ems(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    if (s->options & SSL_OP_NO_EXTENDED_MASTER_SECRET) return EXTCONS_NOT_SENT;
    return empty_ext(s, pkt, 0x0017);
}

int tls_construct_ctos_post_handshake_auth(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    if (!s->pha_enabled) return EXTCONS_NOT_SENT;
    const int r = empty_ext(s, pkt, 0x0031);
    // Recorded once the bytes are in the packet, so the state does not claim an offer whose write
    // failed.
    if (r == EXTCONS_SENT) s->post_handshake_auth = PHA_EXT_SENT;
    return r;
}

int tls_construct_ctos_sig_algs(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    if (!can_use_tls12_suites(s)) return EXTCONS_NOT_SENT;
    const uint16_t* sigs = nullptr;
    // The list is filtered while it is copied, so tls12_copy_sigalgs can fail on a list that is
    // not empty to begin with; that is reported as having no suitable algorithm.
    const size_t n = tls12_sigalg_list_for(s, 1, &sigs);
    if (!open_ext(pkt, 0x000D) || !WPACKET_start_sub_packet_len__(pkt, 2)) return internal_error(s);
    if (!tls12_copy_sigalgs(s, pkt, sigs, n)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_NO_SUITABLE_SIGNATURE_ALGORITHM);
        return EXTCONS_FAILED;
    }
    if (!WPACKET_end_sub(pkt) || !WPACKET_end_sub(pkt)) return internal_error(s);
    return EXTCONS_SENT;
}

int tls_construct_ctos_supported_versions(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    int lo = 0, hi = 0;
    const int reason = ssl_version_range(s, &lo, &hi, nullptr);
    if (reason != 0) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, reason);
        return EXTCONS_FAILED;
    }
    // Below TLS 1.3 the version field of the hello carries the offer, so this list is left out.
    if (hi < TLS1_3_VERSION) return EXTCONS_NOT_SENT;
    if (!open_ext(pkt, 0x002B) || !WPACKET_start_sub_packet_len__(pkt, 1)) return internal_error(s);
    // Highest version first, as the order states the preference. The loop relies on TLS version
    // numbers being consecutive: TLS 1.2 to 1.3 gives a list length of 4, then 03 04 03 03.
    for (int v = hi; v >= lo; v--)
        if (!WPACKET_put_bytes_u16(pkt, static_cast<uint64_t>(v))) return internal_error(s);
    if (!WPACKET_end_sub(pkt) || !WPACKET_end_sub(pkt)) return internal_error(s);
    return EXTCONS_SENT;
}

int tls_construct_ctos_psk_kex_modes(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    // PSK without a fresh Diffie-Hellman exchange gives up forward secrecy, so it is offered on
    // explicit option alone and after the DHE mode. With it the list is 02 01 00, without it 01
    // 01.
    const bool nodhe = (s->options & SSL_OP_ALLOW_NO_DHE_KEX) != 0;
    if (!open_ext(pkt, 0x002D) || !WPACKET_start_sub_packet_len__(pkt, 1) ||
        !WPACKET_put_bytes_u8(pkt, KEX_MODE_KE_DHE) || (nodhe && !WPACKET_put_bytes_u8(pkt, KEX_MODE_KE)) ||
        !WPACKET_end_sub(pkt) || !WPACKET_end_sub(pkt))
        return internal_error(s);
    s->ext.psk_kex_mode = KEX_MODE_FLAG_KE_DHE | (nodhe ? KEX_MODE_FLAG_KE : 0);
    return EXTCONS_SENT;
}

// Writes one share, the group and the public key, and leaves the private key in s->s3.tmp_pkey for
// tls_parse_stoc_key_share. Returns 1 or 0, not an EXTCONS code.
int add_key_share(SSL* s, WPACKET* pkt, uint16_t group) {
    EVP_PKEY* key = s->s3.tmp_pkey;
    // Tracks ownership: a key generated here must be released on failure, while a reused one still
    // belongs to the connection and must be left in place.
    bool fresh = false;
    if (key != nullptr) {
        // Only the second ClientHello may repeat the first one's share.
        if (s->hello_retry_request != HRR_PENDING) {
            internal_error(s);
            return 0;
        }
    } else {
        key = ssl_generate_pkey_group(s, group);
        if (key == nullptr) return 0;
        fresh = true;
    }
    unsigned char* encoded = nullptr;
    // The encoding is a separate allocation that this function has to free on each path past this
    // point; a length of 0 signals failure.
    const size_t len = EVP_PKEY_get_encoded_pubkey(key, &encoded);
    if (len == 0) {
        if (fresh) EVP_PKEY_release(key);
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_EC_LIB);
        return 0;
    }
    if (!WPACKET_put_bytes_u16(pkt, group) || !WPACKET_sub_append_bytes(pkt, encoded, len, 2)) {
        VARL_free(encoded);
        if (fresh) EVP_PKEY_release(key);
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    VARL_free(encoded);
    // Stored after the share is written, since from here on the connection owns the key. The group
    // is stored with it because the server's answer is compared with that group.
    s->s3.tmp_pkey = key;
    s->s3.group_id = group;
    return 1;
}

int tls_construct_ctos_key_share(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    // Non-zero once a group is settled. After a HelloRetryRequest naming another group,
    // tls_parse_stoc_key_share has put that group here and dropped the old key, so a new key is
    // made for it. A retry that leaves the group alone repeats the old share.
    uint16_t group = s->s3.group_id;
    if (group == 0) {
        const uint16_t* groups = nullptr;
        size_t n = 0;
        tls1_configured_groups(s, &groups, &n);
        // Takes the first configured group that the security callback allows. One share is sent,
        // so a server wanting another group has to ask through a HelloRetryRequest.
        for (size_t i = 0; i < n && group == 0; i++)
            if (tls_group_security_allowed(s, groups[i], SECOP_CURVE_SUPPORTED)) group = groups[i];
        if (group == 0) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_NO_SUITABLE_KEY_SHARE);
            return EXTCONS_FAILED;
        }
    }
    if (!open_ext(pkt, 0x0033) || !WPACKET_start_sub_packet_len__(pkt, 2)) return internal_error(s);
    if (!add_key_share(s, pkt, group)) return EXTCONS_FAILED;
    if (!WPACKET_end_sub(pkt) || !WPACKET_end_sub(pkt)) return internal_error(s);
    return EXTCONS_SENT;
}

int tls_construct_ctos_cookie(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    if (s->ext.tls13_cookie_len == 0) return EXTCONS_NOT_SENT;
    // The result is kept in ok so that the cookie is freed on failure as well as success. It
    // answers a single HelloRetryRequest and must not appear in a later hello.
    const bool ok = open_ext(pkt, 0x002C) &&
                    WPACKET_sub_append_bytes(pkt, s->ext.tls13_cookie, s->ext.tls13_cookie_len, 2) &&
                    WPACKET_end_sub(pkt);
    VARL_free(s->ext.tls13_cookie);
    s->ext.tls13_cookie = nullptr;
    s->ext.tls13_cookie_len = 0;
    return ok ? EXTCONS_SENT : internal_error(s);
}

int tls_construct_ctos_early_data(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    // After a HelloRetryRequest the suite, and with it the handshake digest, is fixed. The
    // callback is told which digest its PSK must suit; in a first hello it gets null.
    const EVP_MD* handmd = s->hello_retry_request == HRR_PENDING ? ssl_current_handshake_digest(s) : nullptr;
    SSL_SESSION* psksess = nullptr;
    const unsigned char* id = nullptr;
    size_t idlen = 0;
    using UseSessionCb = int (*)(SSL*, const EVP_MD*, const unsigned char**, size_t*, SSL_SESSION**);
    // Runs even when no early data is wanted, because the PSK fetched here is also what
    // tls_construct_ctos_psk offers. A callback may succeed and return no session, but one for
    // another protocol version is refused.
    if (s->psk_use_session_cb != nullptr &&
        (!tamzel::call(reinterpret_cast<UseSessionCb>(s->psk_use_session_cb), s, handmd, &id, &idlen, &psksess) ||
         (psksess != nullptr && psksess->ssl_version != TLS1_3_VERSION))) {
        SSL_SESSION_release(psksess);
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_BAD_PSK);
        return EXTCONS_FAILED;
    }
    // Declared outside the block below because id may point into it until the copy near the end of
    // the PSK handling. The extra byte keeps a 256-byte identity terminated.
    char identity[kMaxPskIdentity + 1];
    // The older callback is a fallback, asked when the newer one is unset or gave no session.
    if (psksess == nullptr && s->psk_client_callback != nullptr) {
        using PskClientCb = unsigned int (*)(SSL*, const char*, char*, unsigned int, unsigned char*, unsigned int);
        unsigned char psk[kMaxPsk];
        std::memset(identity, 0, sizeof identity);
        const unsigned int psklen =
            tamzel::call(reinterpret_cast<PskClientCb>(s->psk_client_callback), s, static_cast<const char*>(nullptr),
                         identity, static_cast<unsigned int>(kMaxPskIdentity), psk, static_cast<unsigned int>(kMaxPsk));
        // A returned length beyond the buffer cannot be valid. The buffer is wiped on this path,
        // as on the others, because it may hold key material.
        if (psklen > kMaxPsk) {
            VARNEL_wipe(psk, sizeof psk);
            SSLfatal(s, TLS_AD_HANDSHAKE_FAILURE, ERR_R_INTERNAL_ERROR);
            return EXTCONS_FAILED;
        }
        if (psklen > 0) {
            // The legacy callback names no suite, so TLS_AES_128_GCM_SHA256 is assumed, which
            // fixes SHA-256 as the digest for this PSK's binder.
            static constexpr unsigned char kAes128GcmSha256[] = {0x13, 0x01};
            // The search is bounded by the buffer: without a terminator it gives 257, which the
            // check against kMaxPskIdentity then refuses.
            idlen = strnlen(identity, sizeof identity);
            const SSL_CIPHER* cipher = SSL_CIPHER_find_by_code(s, kAes128GcmSha256);
            // A legacy callback's key becomes an external PSK session.
            if (idlen <= kMaxPskIdentity && cipher != nullptr && psklen <= SSL_MAX_MASTER_KEY_LENGTH)
                psksess = SSL_SESSION_new();
            // Room for the secret is secured before the copy; on failure the half-built session is
            // dropped and the null check below reports it.
            if (psksess != nullptr && !ssl_session_secret_room(psksess, psklen)) {
                SSL_SESSION_release(psksess);
                psksess = nullptr;
            }
            if (psksess != nullptr) {
                std::memcpy(psksess->master_key, psk, psklen);
                psksess->master_key_length = psklen;
                psksess->cipher = cipher;
                psksess->ssl_version = TLS1_3_VERSION;
            }
            // Wiped before the null check, so the failure return leaves no key bytes on the stack
            // either.
            VARNEL_wipe(psk, sizeof psk);
            if (psksess == nullptr) return internal_error(s);
            id = reinterpret_cast<const unsigned char*>(identity);
        }
        VARNEL_wipe(psk, sizeof psk);
    }
    // This constructor can run a second time after a HelloRetryRequest, so the PSK session of the
    // first run is released before the new one, possibly null, takes its place.
    SSL_SESSION_release(s->psksession);
    s->psksession = psksess;
    if (psksess != nullptr) {
        if (!ssl_replace_bytes(&s->psksession_id, &s->psksession_id_len, id, idlen)) return internal_error(s);
    }
    SSL_SESSION* sess = s->session;
    // The PSK is already stored by now, so leaving here gives up early data and not the PSK. Some
    // session, the ticket's or the external one, must permit early data.
    if (s->early_data_state != EARLY_CONNECTING ||
        ((sess == nullptr || sess->ext.max_early_data == 0) && (psksess == nullptr || psksess->ext.max_early_data == 0))) {
        s->max_early_data = 0;
        return EXTCONS_NOT_SENT;
    }
    // The ticket session wins if it permits early data. It is also the first identity in
    // pre_shared_key, and in TLS 1.3 early data is protected under the first PSK offered.
    SSL_SESSION* edsess = sess != nullptr && sess->ext.max_early_data != 0 ? sess : psksess;
    s->max_early_data = edsess->ext.max_early_data;
    // Early data is meant for the host the session was made with, so a missing or different name
    // in this hello is fatal.
    if (edsess->hostname != nullptr &&
        (s->ext.hostname == nullptr || std::strcmp(s->ext.hostname, edsess->hostname) != 0)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_INCONSISTENT_EARLY_DATA_SNI);
        return EXTCONS_FAILED;
    }
    // The protocol tied to the session must be among those offered now, since early data is
    // written before the server has picked one.
    if (edsess->ext.alpn_selected != nullptr) {
        bool found = false;
        TLS_READ_CURSOR list;
        rpacket_init(&list, s->ext.alpn, s->ext.alpn_len);
        TLS_READ_CURSOR proto;
        // Walks the length-prefixed names until one matches. With a list of h2 and http/1.1 and a
        // session that used http/1.1, the first comparison fails and the second ends the loop.
        while (!found && rpacket_get_length_prefixed_1(&list, &proto))
            found = rpacket_equal(&proto, edsess->ext.alpn_selected, edsess->ext.alpn_selected_len) != 0;
        if (s->ext.alpn == nullptr || !found) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_INCONSISTENT_EARLY_DATA_ALPN);
            return EXTCONS_FAILED;
        }
    }
    if (empty_ext(s, pkt, 0x002A) != EXTCONS_SENT) return EXTCONS_FAILED;
    // Counts as rejected until tls_parse_stoc_early_data sees the server accept. early_data_ok
    // starts at 1, and a mismatch in ALPN or in the chosen PSK clears it.
    s->ext.early_data = EARLY_DATA_REJECTED;
    s->ext.early_data_ok = 1;
    return EXTCONS_SENT;
}

// The pre_shared_key extension still to come after padding.
size_t coming_psk_length(SSL* s) {
    const SSL_SESSION* sess = s->session;
    if (sess == nullptr || sess->ssl_version != TLS1_3_VERSION || sess->ticket == nullptr || sess->cipher == nullptr)
        return 0;
    const EVP_MD* md = ssl_digest_by_index(s->ctx, static_cast<int>(sess->cipher->digest_pair & 0xFF));
    if (md == nullptr) return 0;
    // The 15 fixed bytes match what tls_construct_ctos_psk writes for one identity: 2 type, 2
    // length, 2 identity list length, 2 ticket length, 4 age, 2 binder list length and 1 binder
    // length. The digest size is that of the binder.
    return kPskOverhead + sess->ticket_len + static_cast<size_t>(EVP_MD_get_size(md));
}

int tls_construct_ctos_padding(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    if (!(s->options & SSL_OP_TLSEXT_PADDING)) return EXTCONS_NOT_SENT;
    size_t hlen = 0;
    if (!WPACKET_bytes_written(pkt, &hlen)) return internal_error(s);
    hlen += coming_psk_length(s);
    // RFC 7685: grow a ClientHello of 256-511 bytes to 512.
    if (hlen > 0xFF && hlen < 0x200) {
        hlen = 0x200 - hlen;
        // Four bytes go to the padding extension's own header. A 300-byte hello lacks 212, so 208
        // zeros are added and the total is 512. At 510 the header alone is too big, so one byte of
        // padding is used and the total becomes 515.
        hlen = hlen > 4 ? hlen - 4 : 1;
        unsigned char* pad = nullptr;
        if (!WPACKET_put_bytes_u16(pkt, 0x0015) || !WPACKET_sub_reserve(pkt, hlen, &pad, 2)) return internal_error(s);
        std::memset(pad, 0, hlen);
        if (!WPACKET_sub_claim_bytes(pkt, hlen, &pad, 2)) return internal_error(s);
    }
    return EXTCONS_SENT;
}

int tls_construct_ctos_psk(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    // Counts the identities offered, and tls_parse_stoc_psk checks the server's index against it.
    // It is reset first because this constructor runs again after a HelloRetryRequest.
    s->ext.tick_identity = 0;
    SSL_SESSION* sess = s->session;
    SSL_SESSION* psksess = s->psksession;
    if (sess == nullptr || sess->ssl_version != TLS1_3_VERSION ||
        (sess->ticket == nullptr && psksess == nullptr))
        return EXTCONS_NOT_SENT;
    const EVP_MD* handmd = s->hello_retry_request == HRR_PENDING ? ssl_current_handshake_digest(s) : nullptr;
    // mdres stays non-null just when the ticket is offered, and the steps below use it as that
    // flag.
    const EVP_MD* mdres = nullptr;
    const EVP_MD* mdpsk = nullptr;
    size_t reshashsize = 0, pskhashsize = 0;
    uint32_t agems = 0;
    if (sess->ticket != nullptr) {
        if (sess->cipher == nullptr) return internal_error(s);
        mdres = ssl_digest_by_index(s->ctx, static_cast<int>(sess->cipher->digest_pair & 0xFF));
        const int64_t now = tamzel::rt::time64();
        int64_t age = now - static_cast<int64_t>(sess->time);
        // Whole seconds can overstate the age by up to one, and a ticket that seems older than the
        // server's own count may be refused early data, so one second is taken off.
        if (age > 0) age--;
        // An unusable ticket is passed over without an alert, leaving the external PSK or a full
        // handshake. The causes are an unknown digest, one that differs from the digest fixed by a
        // HelloRetryRequest, a clock set back, an expired lifetime, or an age whose milliseconds
        // exceed 32 bits (above 4294967 seconds).
        if (mdres == nullptr || (handmd != nullptr && mdres != handmd) || age < 0 ||
            age > static_cast<int64_t>(sess->ticket_lifetime_hint) || age * 1000 > 0xFFFFFFFFLL) {
            mdres = nullptr;
        } else {
            // The offset hides the true age on the wire, and the sum wraps modulo 2^32 as TLS 1.3
            // defines. A ticket 11 seconds old counts as 10, giving 10000 plus ticket_age_add.
            agems = static_cast<uint32_t>(age * 1000) + sess->ticket_age_add;
            reshashsize = static_cast<size_t>(EVP_MD_get_size(mdres));
            s->ext.tick_identity++;
        }
    }
    if (mdres == nullptr && psksess == nullptr) return EXTCONS_NOT_SENT;
    if (psksess != nullptr) {
        mdpsk = psksess->cipher != nullptr
                    ? ssl_digest_by_index(s->ctx, static_cast<int>(psksess->cipher->digest_pair & 0xFF))
                    : nullptr;
        // Unlike a stale ticket, an external PSK with no usable digest is fatal: the application
        // supplied it for this connection.
        if (mdpsk == nullptr || (handmd != nullptr && mdpsk != handmd)) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_BAD_PSK);
            return EXTCONS_FAILED;
        }
        pskhashsize = static_cast<size_t>(EVP_MD_get_size(mdpsk));
    }
    if (!open_ext(pkt, 0x0029) || !WPACKET_start_sub_packet_len__(pkt, 2)) return internal_error(s);
    // The ticket goes first, so with two identities it has index 0 and the external PSK index 1.
    // The binders below must follow the same order.
    if (mdres != nullptr && (!WPACKET_sub_append_bytes(pkt, sess->ticket, sess->ticket_len, 2) ||
                             !WPACKET_put_bytes_u32(pkt, agems)))
        return internal_error(s);
    if (psksess != nullptr) {
        // An external PSK has no ticket age, so zero is sent.
        if (!WPACKET_sub_append_bytes(pkt, s->psksession_id, s->psksession_id_len, 2) ||
            !WPACKET_put_bytes_u32(pkt, 0))
            return internal_error(s);
        s->ext.tick_identity++;
    }
    size_t binderoffset = 0;
    unsigned char* resbinder = nullptr;
    unsigned char* pskbinder = nullptr;
    // binderoffset marks the end of the identities, which is as far as the binder hash reaches.
    // The binders get their room first and all lengths are written before hashing, because the
    // hashed part holds outer lengths that already count the binders.
    if (!WPACKET_end_sub(pkt) || !WPACKET_bytes_written(pkt, &binderoffset) ||
        !WPACKET_start_sub_packet_len__(pkt, 2) ||
        (mdres != nullptr && !WPACKET_sub_reserve(pkt, reshashsize, &resbinder, 1)) ||
        (mdres != nullptr && !WPACKET_sub_claim_bytes(pkt, reshashsize, &resbinder, 1)) ||
        (psksess != nullptr && !WPACKET_sub_reserve(pkt, pskhashsize, &pskbinder, 1)) ||
        (psksess != nullptr && !WPACKET_sub_claim_bytes(pkt, pskhashsize, &pskbinder, 1)) || !WPACKET_end_sub(pkt) ||
        !WPACKET_end_sub(pkt) || !WPACKET_write_all_lengths(pkt))
        return internal_error(s);
    const auto* msgstart = reinterpret_cast<const unsigned char*>(s->init_buf->data);
    // Each binder is computed over the hello up to binderoffset with its own PSK's digest, and
    // written into the room claimed for it.
    if (mdres != nullptr &&
        tls_psk_do_binder(s, mdres, msgstart, binderoffset, nullptr, resbinder, sess, 1, 0) != 1)
        return EXTCONS_FAILED;
    if (psksess != nullptr &&
        tls_psk_do_binder(s, mdpsk, msgstart, binderoffset, nullptr, pskbinder, psksess, 1, 1) != 1)
        return EXTCONS_FAILED;
    return EXTCONS_SENT;
}

// ---- parsers ----

int tls_parse_stoc_renegotiate(SSL* s, TLS_READ_CURSOR* pkt, unsigned int, X509*, size_t) {
    const size_t own = s->s3.previous_client_finished_len, peer = s->s3.previous_server_finished_len;
    // Either both Finished values exist, in a renegotiation, or neither does, in a first
    // handshake. One without the other is an internal fault and not the server's doing.
    if ((own == 0) != (peer == 0)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    TLS_READ_CURSOR data;
    if (!rpacket_as_length_prefixed(pkt, 1, &data)) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_RENEGOTIATION_ENCODING_ERR);
        return 0;
    }
    const unsigned char* d = rpacket_data(&data);
    // RFC 5746 3.5: our Finished then the server's.
    if (rpacket_remaining(&data) != own + peer ||
        CRYPTO_compare_fixed_time(d, ssl_tls12_view(s)->previous_client_finished, own) != 0 ||
        CRYPTO_compare_fixed_time(d + own, ssl_tls12_view(s)->previous_server_finished, peer) != 0) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_RENEGOTIATION_MISMATCH);
        return 0;
    }
    s->s3.send_connection_binding = 1;
    return 1;
}

int tls_parse_stoc_server_name(SSL* s, TLS_READ_CURSOR* pkt, unsigned int, X509*, size_t) {
    if (s->ext.hostname == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (rpacket_remaining(pkt) != 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
        return 0;
    }
    // A new session remembers the name the server acknowledged, so later early data can be checked
    // against it. A resumed session keeps the name it has.
    if (!s->hit) {
        if (s->session->hostname != nullptr) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        s->session->hostname = VARL_strdup(s->ext.hostname);
        if (s->session->hostname == nullptr) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
    }
    return 1;
}

int tls_parse_stoc_maxfragmentlen(SSL* s, TLS_READ_CURSOR* pkt, unsigned int, X509*, size_t) {
    unsigned int value = 0;
    if (rpacket_remaining(pkt) != 1 || !rpacket_get_1(pkt, &value)) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
        return 0;
    }
    // The server may accept the requested size but not choose another, so anything except the mode
    // sent is illegal.
    if (value < 1 || value > 4 || value != s->ext.max_fragment_len_mode) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_SSL3_EXT_INVALID_MAX_FRAGMENT_LENGTH);
        return 0;
    }
    s->session->ext.max_fragment_len_mode = static_cast<uint8_t>(value);
    return 1;
}

int tls_parse_stoc_ec_pt_formats(SSL* s, TLS_READ_CURSOR* pkt, unsigned int, X509*, size_t) {
    TLS_READ_CURSOR list;
    if (!rpacket_as_length_prefixed(pkt, 1, &list)) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
        return 0;
    }
    // On resumption the list is checked for its framing and then ignored.
    if (s->hit) return 1;
    if (rpacket_remaining(&list) == 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_BAD_LENGTH);
        return 0;
    }
    if (!rpacket_memdup(&list, &s->ext.peer_ecpointformats, &s->ext.peer_ecpointformats_len)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

int tls_parse_stoc_session_ticket(SSL* s, TLS_READ_CURSOR* pkt, unsigned int, X509*, size_t) {
    using TicketCb = int (*)(SSL*, const unsigned char*, int, void*);
    // The application's callback sees the raw extension data before the checks below and can abort
    // the handshake by returning zero.
    if (s->ext.session_ticket_cb != nullptr &&
        !tamzel::call(reinterpret_cast<TicketCb>(s->ext.session_ticket_cb), s, rpacket_data(pkt),
                      static_cast<int>(rpacket_remaining(pkt)), s->ext.session_ticket_cb_arg)) {
        SSLfatal(s, TLS_AD_HANDSHAKE_FAILURE, SSL_R_BAD_EXTENSION);
        return 0;
    }
    if (!tickets_in_use(s)) {
        SSLfatal(s, TLS_AD_UNSUPPORTED_EXTENSION, SSL_R_BAD_EXTENSION);
        return 0;
    }
    if (rpacket_remaining(pkt) != 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
        return 0;
    }
    // The extension merely announces a ticket; the flag tells the later handshake steps that a
    // NewSessionTicket message is due.
    s->ext.ticket_expected = 1;
    return 1;
}

int tls_parse_stoc_status_request(SSL* s, TLS_READ_CURSOR* pkt, unsigned int context, X509*, size_t chainidx) {
    // In a CertificateRequest this is the server's own request for a status and not an answer to
    // the client's, so it is ignored.
    if (context == EXTCTX_TLS1_3_CERTIFICATE_REQUEST) return 1;
    if (s->ext.status_type != TLSEXT_STATUSTYPE_ocsp) {
        SSLfatal(s, TLS_AD_UNSUPPORTED_EXTENSION, SSL_R_BAD_EXTENSION);
        return 0;
    }
    // Up to TLS 1.2 the extension is an empty promise and the response follows in its own message.
    // In TLS 1.3 the response is the body of the extension itself.
    if (!ssl_is_tls13(s)) {
        if (rpacket_remaining(pkt) != 0) {
            SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
            return 0;
        }
        s->ext.status_expected = 1;
        return 1;
    }
    // Of the certificates in a TLS 1.3 chain, just the first, the server's own, has its status
    // processed.
    if (chainidx != 0) return 1;
    return tls_process_cert_status_body(s, pkt);
}

int tls_parse_stoc_npn(SSL* s, TLS_READ_CURSOR* pkt, unsigned int, X509*, size_t) {
    if (!ssl_is_first_handshake(s)) return 1;
    if (s->ctx->ext.npn_select_cb == nullptr) {
        SSLfatal(s, TLS_AD_UNSUPPORTED_EXTENSION, SSL_R_BAD_EXTENSION);
        return 0;
    }
    // The walk uses a copy of the cursor, so pkt still stands at the start of the list when it is
    // handed to the callback. An empty protocol name makes the whole list invalid.
    TLS_READ_CURSOR check = *pkt;
    while (rpacket_remaining(&check) != 0) {
        TLS_READ_CURSOR entry;
        if (!rpacket_get_length_prefixed_1(&check, &entry) || rpacket_remaining(&entry) == 0) {
            SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
            return 0;
        }
    }
    using SelectCb = int (*)(SSL*, unsigned char**, unsigned char*, const unsigned char*, unsigned int, void*);
    unsigned char* selected = nullptr;
    unsigned char selected_len = 0;
    if (tamzel::call(reinterpret_cast<SelectCb>(s->ctx->ext.npn_select_cb), s, &selected, &selected_len,
                     rpacket_data(pkt), static_cast<unsigned int>(rpacket_remaining(pkt)),
                     s->ctx->ext.npn_select_cb_arg) != 0) {
        SSLfatal(s, TLS_AD_HANDSHAKE_FAILURE, SSL_R_BAD_EXTENSION);
        return 0;
    }
    if (!ssl_replace_bytes(&s->ext.npn, &s->ext.npn_len, selected, selected_len)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    s->s3.npn_seen = 1;
    return 1;
}

int tls_parse_stoc_alpn(SSL* s, TLS_READ_CURSOR* pkt, unsigned int, X509*, size_t) {
    if (!s->client_alpn_sent) {
        SSLfatal(s, TLS_AD_UNSUPPORTED_EXTENSION, SSL_R_BAD_EXTENSION);
        return 0;
    }
    TLS_READ_CURSOR list, proto;
    // The list has to hold exactly one name: the inner prefix must account for every byte that the
    // outer one covers.
    if (!rpacket_as_length_prefixed(pkt, 2, &list) || rpacket_remaining(&list) == 0 ||
        !rpacket_as_length_prefixed(&list, 1, &proto)) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
        return 0;
    }
    const size_t len = rpacket_remaining(&proto);
    if (!ssl_replace_bytes(&s->s3.alpn_selected, &s->s3.alpn_selected_len, rpacket_data(&proto), len)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    SSL_SESSION* sess = s->session;
    // Early data was sent for the protocol stored in the session. If the server now picks another
    // one, clearing the flag makes tls_parse_stoc_early_data refuse an acceptance.
    if (sess->ext.alpn_selected == nullptr || sess->ext.alpn_selected_len != len ||
        std::memcmp(sess->ext.alpn_selected, s->s3.alpn_selected, len) != 0)
        s->ext.early_data_ok = 0;
    // A new session takes its own copy of the protocol, so it can outlive the connection's. One
    // that already has a protocol here would mean inconsistent state.
    if (!s->hit) {
        if (sess->ext.alpn_selected != nullptr) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        sess->ext.alpn_selected = static_cast<unsigned char*>(VARL_memdup(s->s3.alpn_selected, len));
        if (sess->ext.alpn_selected == nullptr) {
            sess->ext.alpn_selected_len = 0;
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        sess->ext.alpn_selected_len = len;
    }
    return 1;
}

int tls_parse_stoc_use_srtp(SSL* s, TLS_READ_CURSOR* pkt, unsigned int, X509*, size_t) {
    unsigned int listlen = 0, id = 0, mki = 0;
    // The list length must be 2, one profile. With the MKI length byte the whole extension is five
    // bytes.
    if (!rpacket_get_net_2(pkt, &listlen) || listlen != 2 || !rpacket_get_net_2(pkt, &id) ||
        !rpacket_get_1(pkt, &mki) || rpacket_remaining(pkt) != 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_BAD_SRTP_PROTECTION_PROFILE_LIST);
        return 0;
    }
    if (mki != 0) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_BAD_SRTP_MKI_VALUE);
        return 0;
    }
    VARNEL_PTR_STACK* ours = SSL_get_srtp_profile_list(s);
    if (ours == nullptr) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_NO_SRTP_PROFILES);
        return 0;
    }
    // The server must pick one of ours.
    for (int i = 0; i < VARNEL_sk_count(ours); i++) {
        auto* prof = static_cast<const SRTP_PROFILE*>(VARNEL_sk_value(ours, i));
        if (prof->id == id) {
            s->srtp_profile = const_cast<SRTP_PROFILE*>(prof);
            return 1;
        }
    }
    SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_BAD_SRTP_PROTECTION_PROFILE_LIST);
    return 0;
}

int tls_parse_stoc_etm(SSL* s, TLS_READ_CURSOR*, unsigned int, X509*, size_t) {
    const SSL_CIPHER* c = s->s3.new_cipher;
    constexpr uint32_t kStream = SSL_ENC_RC4 | SSL_ENC_GOST89CNT | SSL_ENC_GOST89CNT12 | SSL_ENC_MAGMA |
                                 SSL_ENC_KUZNYECHIK;
    // Encrypt-then-MAC changes suites with a block cipher and a separate MAC. For AEAD and stream
    // suites the server's answer is ignored instead of refused. The suite must already be chosen
    // when this runs.
    if (!(s->options & SSL_OP_NO_ENCRYPT_THEN_MAC) && c != nullptr && c->mac_mask != SSL_MAC_AEAD && !(c->enc_mask & kStream))
        s->ext.use_etm = 1;
    return 1;
}

int tls_parse_stoc_sct(SSL* s, TLS_READ_CURSOR* pkt, unsigned int context, X509* x, size_t chainidx) {
    if (context == EXTCTX_TLS1_3_CERTIFICATE_REQUEST) return 1;
    const size_t size = rpacket_remaining(pkt);
    if (s->ct_validation_callback != nullptr) {
        // A newer list replaces the stored one, and freeing the old one first keeps it from
        // leaking.
        VARL_free(s->ext.scts);
        s->ext.scts = nullptr;
        s->ext.scts_len = static_cast<uint16_t>(size);
        if (size > 0) {
            s->ext.scts = static_cast<unsigned char*>(VARL_memdup(rpacket_data(pkt), size));
            if (s->ext.scts == nullptr) {
                s->ext.scts_len = 0;
                SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
                return 0;
            }
        }
        return 1;
    }
    const int role = (context & EXTCTX_TLS1_2_SERVER_HELLO) ? 0 : 2;
    // No built-in request was made, so the extension is legitimate just when the application
    // registered a custom handler for this type; that handler then gets the data.
    if (custom_ext_lookup(ssl_cert_custom_exts(s), role, 0x0012, nullptr) == nullptr) {
        SSLfatal(s, TLS_AD_UNSUPPORTED_EXTENSION, SSL_R_BAD_EXTENSION);
        return 0;
    }
    return custom_ext_parse(s, context, 0x0012, rpacket_data(pkt), size, x, chainidx);
}

int tls_parse_stoc_ems(SSL* s, TLS_READ_CURSOR*, unsigned int, X509*, size_t) {
    if (s->options & SSL_OP_NO_EXTENDED_MASTER_SECRET) return 1;
    // The connection flag describes this handshake. The session flag is set for a new session
    // alone, so a resumed one still tells how its secret was first made.
    s->s3.flags |= TLS1_FLAGS_RECEIVED_EXTMS;
    if (!s->hit) s->session->flags |= SSL_SESS_FLAG_EXTMS;
    return 1;
}

int tls_parse_stoc_sig_algs(SSL* s, TLS_READ_CURSOR* pkt, unsigned int, X509*, size_t, int cert) {
    TLS_READ_CURSOR list;
    if (!rpacket_as_length_prefixed(pkt, 2, &list) || rpacket_remaining(&list) == 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
        return 0;
    }
    // A resumed handshake checks the list's framing without storing it. The cert argument says
    // whether it came as the separate list for certificate signatures.
    if (!s->hit && !tls1_save_sigalgs(s, &list, cert)) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
        return 0;
    }
    return 1;
}

int tls_parse_stoc_sig_algs_plain(SSL* s, TLS_READ_CURSOR* pkt, unsigned int c, X509* x, size_t i) {
    return tls_parse_stoc_sig_algs(s, pkt, c, x, i, 0);
}
int tls_parse_stoc_sig_algs_cert(SSL* s, TLS_READ_CURSOR* pkt, unsigned int c, X509* x, size_t i) {
    return tls_parse_stoc_sig_algs(s, pkt, c, x, i, 1);
}

int tls_parse_stoc_supported_versions(SSL* s, TLS_READ_CURSOR* pkt, unsigned int context, X509*, size_t) {
    unsigned int version = 0;
    if (!rpacket_get_net_2(pkt, &version) || rpacket_remaining(pkt) != 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return 0;
    }
    // This extension can select nothing below TLS 1.3, since an older version is chosen through
    // the ServerHello's version field.
    if (version != TLS1_3_VERSION) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_BAD_PROTOCOL_VERSION_NUMBER);
        return 0;
    }
    // In a HelloRetryRequest the value is validated but the version is not yet set; the
    // ServerHello that follows sets it.
    if (context & EXTCTX_TLS1_3_HELLO_RETRY_REQUEST) return 1;
    s->version = TLS1_3_VERSION;
    return 1;
}

// Tells whether a group the server asks for is one the client was willing to use: present in the
// configured list and allowed by the security callback.
bool group_configured(SSL* s, uint16_t group) {
    const uint16_t* groups = nullptr;
    size_t n = 0;
    tls1_configured_groups(s, &groups, &n);
    for (size_t i = 0; i < n; i++)
        if (groups[i] == group) return tls_group_security_allowed(s, group, SECOP_CURVE_SUPPORTED) != 0;
    return false;
}

int tls_parse_stoc_key_share(SSL* s, TLS_READ_CURSOR* pkt, unsigned int context, X509*, size_t) {
    // A share answers one the client sent, so our key must exist, and a peer key already in place
    // means that a share was processed before.
    EVP_PKEY* ckey = s->s3.tmp_pkey;
    if (ckey == nullptr || s->s3.peer_tmp != nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    unsigned int group = 0;
    if (!rpacket_get_net_2(pkt, &group)) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return 0;
    }
    if (context & EXTCTX_TLS1_3_HELLO_RETRY_REQUEST) {
        if (rpacket_remaining(pkt) != 0) {
            SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
            return 0;
        }
        // RFC 8446 4.2.8: a new group that was offered in supported_groups.
        if (group == s->s3.group_id || !group_configured(s, static_cast<uint16_t>(group))) {
            SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_BAD_KEY_SHARE);
            return 0;
        }
        s->s3.group_id = static_cast<uint16_t>(group);
        // The old key belongs to the old group. Were it kept, add_key_share would send it again
        // under the new group's number.
        EVP_PKEY_release(s->s3.tmp_pkey);
        s->s3.tmp_pkey = nullptr;
        return 1;
    }
    if (group != s->s3.group_id) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_BAD_KEY_SHARE);
        return 0;
    }
    SSL_SESSION* sess = s->session;
    // Reads s->hit and s->session, which tls_parse_stoc_psk settles, so the PSK answer has to be
    // handled first although its row is last in the table.
    if (!s->hit) {
        sess->kex_group = static_cast<uint16_t>(group);
    } else if (group != sess->kex_group) {
        // A resumed session may be shared with a cache or other connections, so the new group is
        // recorded in a private copy that replaces it here.
        SSL_SESSION* copy = ssl_session_dup(sess, 1);
        if (copy == nullptr) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        SSL_SESSION_release(sess);
        s->session = copy;
        copy->kex_group = static_cast<uint16_t>(group);
    }
    const tls_group_entry_st* entry = tls_group_entry_by_id(s->ctx, static_cast<uint16_t>(group));
    if (entry == nullptr) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_BAD_KEY_SHARE);
        return 0;
    }
    TLS_READ_CURSOR share;
    if (!rpacket_as_length_prefixed(pkt, 2, &share) || rpacket_remaining(&share) == 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return 0;
    }
    if (!entry->is_kem) {
        EVP_PKEY* skey = EVP_PKEY_new();
        // The peer key takes its parameters from our own key, so the server's bytes are read as a
        // point of the same group.
        if (skey == nullptr || EVP_PKEY_copy_parameters(skey, ckey) <= 0) {
            EVP_PKEY_release(skey);
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_COPY_PARAMETERS_FAILED);
            return 0;
        }
        if (tls13_set_peer_share(skey, rpacket_data(&share), rpacket_remaining(&share)) <= 0) {
            EVP_PKEY_release(skey);
            SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_BAD_ECPOINT);
            return 0;
        }
        // skey belongs to this function until the secret is derived; then s->s3.peer_tmp takes it
        // over.
        if (ssl_derive(s, ckey, skey, 1) == 0) {
            EVP_PKEY_release(skey);
            return 0;
        }
        s->s3.peer_tmp = skey;
    } else if (ssl_decapsulate(s, ckey, rpacket_data(&share), rpacket_remaining(&share), 1) == 0) {
        return 0;
    }
    return 1;
}

int tls_parse_stoc_cookie(SSL* s, TLS_READ_CURSOR* pkt, unsigned int, X509*, size_t) {
    TLS_READ_CURSOR cookie;
    if (!rpacket_as_length_prefixed(pkt, 2, &cookie)) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return 0;
    }
    // The earlier cookie goes first, so the next ClientHello returns the newest one.
    VARL_free(s->ext.tls13_cookie);
    s->ext.tls13_cookie = nullptr;
    s->ext.tls13_cookie_len = 0;
    if (rpacket_remaining(&cookie) != 0 && !rpacket_memdup(&cookie, &s->ext.tls13_cookie, &s->ext.tls13_cookie_len)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    return 1;
}

int tls_parse_stoc_early_data(SSL* s, TLS_READ_CURSOR* pkt, unsigned int context, X509*, size_t) {
    // In a NewSessionTicket the extension carries a four-byte limit for future early data. The
    // session stores it, and tls_construct_ctos_early_data later reads it as permission.
    if (context == EXTCTX_TLS1_3_NEW_SESSION_TICKET) {
        unsigned long max = 0;
        if (!rpacket_get_net_4(pkt, &max) || rpacket_remaining(pkt) != 0) {
            SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_INVALID_MAX_EARLY_DATA);
            return 0;
        }
        s->session->ext.max_early_data = static_cast<uint32_t>(max);
        return 1;
    }
    if (rpacket_remaining(pkt) != 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
        return 0;
    }
    // Acceptance is valid just when early data was offered, the session was resumed, and neither
    // ALPN nor the chosen PSK has since ruled it out.
    if (!s->ext.early_data_ok || !s->hit) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_BAD_EXTENSION);
        return 0;
    }
    s->ext.early_data = EARLY_DATA_ACCEPTED;
    return 1;
}

int tls_parse_stoc_psk(SSL* s, TLS_READ_CURSOR* pkt, unsigned int, X509*, size_t) {
    unsigned int identity = 0;
    if (!rpacket_get_net_2(pkt, &identity) || rpacket_remaining(pkt) != 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return 0;
    }
    // Indexes start at 0, so with two identities offered the server may answer 0 or 1.
    if (identity >= static_cast<unsigned int>(s->ext.tick_identity)) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_BAD_PSK_IDENTITY);
        return 0;
    }
    // Index 0 is the ticket when two identities were sent or when there is no external PSK. With
    // the external PSK as the sole identity the count is 1 and index 0 falls through to the code
    // below.
    if (identity == 0 && (s->psksession == nullptr || s->ext.tick_identity == 2)) {
        s->hit = 1;
        SSL_SESSION_release(s->psksession);
        s->psksession = nullptr;
        return 1;
    }
    if (s->psksession == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // Early data written under the external PSK has its early secret in
    // place; otherwise it is the one the binder made from the PSK.
    const bool early_written =
        (s->early_data_state == EARLY_WRITE_RETRY || s->early_data_state == EARLY_FINISHED_WRITING) &&
        s->session->ext.max_early_data == 0 && s->psksession->ext.max_early_data != 0;
    if (!early_written)
        std::memcpy(s->tls13_secrets[TLS13_EARLY_SECRET], s->psksession->early_secret,
                    sizeof s->tls13_secrets[TLS13_EARLY_SECRET]);
    // The external PSK's session becomes the connection's session. Ownership moves with it, so the
    // old pointer is cleared to prevent a second release.
    SSL_SESSION_release(s->session);
    s->session = s->psksession;
    s->psksession = nullptr;
    s->hit = 1;
    // Early data goes under the first identity, so a server that picked the second cannot have
    // accepted it.
    if (identity != 0) s->ext.early_data_ok = 0;
    return 1;
}

// The two handlers of one extension. A null entry means that this table has none for that
// direction. Rows are matched by position, so inserting or moving one shifts the handlers of every
// row after it.
struct ClientRow {
    TLS_EXT_PARSE_FN parse;
    TLS_EXT_CONSTRUCT_FN construct;
};

// In the order of the framework's table.
constexpr ClientRow kClientRows[TLSEXT_IDX_NUM_BUILTINS] = {
    {tls_parse_stoc_renegotiate, tls_construct_ctos_renegotiate},
    {tls_parse_stoc_server_name, tls_construct_ctos_server_name},
    {tls_parse_stoc_maxfragmentlen, tls_construct_ctos_maxfragmentlen},
    {nullptr, tls_construct_ctos_srp},
    {tls_parse_stoc_ec_pt_formats, tls_construct_ctos_ec_pt_formats},
    {nullptr, tls_construct_ctos_supported_groups},
    {tls_parse_stoc_session_ticket, tls_construct_ctos_session_ticket},
    {tls_parse_stoc_status_request, tls_construct_ctos_status_request},
    {tls_parse_stoc_npn, tls_construct_ctos_npn},
    {tls_parse_stoc_alpn, tls_construct_ctos_alpn},
    {tls_parse_stoc_use_srtp, tls_construct_ctos_use_srtp},
    {tls_parse_stoc_etm, tls_construct_ctos_etm},
    {tls_parse_stoc_sct, tls_construct_ctos_sct},
    {tls_parse_stoc_ems, tls_construct_ctos_ems},
    {tls_parse_stoc_sig_algs_cert, nullptr},
    {nullptr, tls_construct_ctos_post_handshake_auth},
    {tls_parse_stoc_sig_algs_plain, tls_construct_ctos_sig_algs},
    {tls_parse_stoc_supported_versions, tls_construct_ctos_supported_versions},
    {nullptr, tls_construct_ctos_psk_kex_modes},
    {tls_parse_stoc_key_share, tls_construct_ctos_key_share},
    {tls_parse_stoc_cookie, tls_construct_ctos_cookie},
    {nullptr, nullptr},
    {tls_parse_stoc_early_data, tls_construct_ctos_early_data},
    {nullptr, nullptr},  // certificate_authorities: the framework's own
    {nullptr, tls_construct_ctos_padding},
    {tls_parse_stoc_psk, tls_construct_ctos_psk},
};

}  // namespace

extern "C" {

// An index past the built-in extensions gives null, the same result as a row without a parser.
TLS_EXT_PARSE_FN tls_client_ext_parser(size_t idx) {
    return idx < TLSEXT_IDX_NUM_BUILTINS ? kClientRows[idx].parse : nullptr;
}

TLS_EXT_CONSTRUCT_FN tls_client_ext_constructor(size_t idx) {
    return idx < TLSEXT_IDX_NUM_BUILTINS ? kClientRows[idx].construct : nullptr;
}

// Returns 1 when the client has both an enabled suite that can use elliptic curves and a
// configured group that fits the version range; one without the other gives 0.
int client_offers_ecc(SSL* s, int min_version, int max_version) {
    if (s->version == SSL3_VERSION) return 0;
    // The enabled suites, walked in place. The built-in security callback
    // answers without side effects, so the walk stops at the first suite
    // that counts; an application's callback is asked about every suite, as
    // listing the enabled suites would ask it.
    VARNEL_PTR_STACK* ciphers = SSL_get_cipher_stack(s);
    // The disabled masks must be computed before the walk, because ssl_suite_disabled judges each
    // suite by them.
    if (ciphers == nullptr || !ssl_set_client_disabled(s)) return 0;
    const bool ask_all = s->cert->sec_cb != ssl_default_security_callback;
    bool ecc = false;
    for (int i = 0; i < VARNEL_sk_count(ciphers) && (ask_all || !ecc); i++) {
        const auto* c = static_cast<const SSL_CIPHER*>(VARNEL_sk_value(ciphers, i));
        if (ssl_suite_disabled(s, c, SSL_SECOP_CIPHER_SUPPORTED, 0)) continue;
        // TLS 1.3 suites do not name a key exchange, so they count by version. Older ones count
        // through ECDHE, with or without a PSK, or through ECDSA authentication.
        ecc = ecc || (c->kx_mask & (SSL_kECDHE | SSL_kECDHEPSK)) || (c->auth_mask & SSL_aECDSA) ||
              c->tls_low >= TLS1_3_VERSION;
    }
    if (!ecc) return 0;
    const uint16_t* groups = nullptr;
    size_t n = 0;
    tls1_configured_groups(s, &groups, &n);
    for (size_t i = 0; i < n; i++)
        if (tls_group_fits_versions(s, groups[i], min_version, max_version, 1, nullptr) &&
            tls_group_security_allowed(s, groups[i], SECOP_CURVE_SUPPORTED))
            return 1;
    return 0;
}

}  // extern "C"
