// Protocol version negotiation for both roles (the version tables, the
// enabled range, the client's check of the server's choice with the
// downgrade sentinels, the server's choice) and the set-up and finish of
// every handshake.
#include <cstring>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/statem_impl.h"
#include "varnel/err.h"

namespace {

// One version with the functions that return its method tables. A version of 0 ends a table, and
// that is what the loops stop at. A null pointer means the role has no table for the version:
// DTLS1_BAD_VER has a client function and no server one, so a server passes over it.
struct VersionRow {
    int version;
    const SSL_PROTOCOL_TABLE* (*client)(void);
    const SSL_PROTOCOL_TABLE* (*server)(void);
};

// Newest first; a row without tables is a hole in the usable range.
constexpr VersionRow kTlsVersions[] = {
    {TLS1_3_VERSION, tls13_client_method, tls13_server_method},
    {TLS1_2_VERSION, tls12_client_method, tls12_server_method},
    {TLS1_1_VERSION, tls11_client_method, tls11_server_method},
    {TLS1_VERSION, tls10_client_method, tls10_server_method},
    {SSL3_VERSION, nullptr, nullptr},
    {0, nullptr, nullptr},
};
// Also newest first, although DTLS numbers run the other way: 0xFEFD (1.2) stands before 0xFEFF
// (1.0). Loops that take the first acceptable row, or break at the first older one, depend on this
// order.
constexpr VersionRow kDtlsVersions[] = {
    {DTLS1_2_VERSION, dtls12_client_method, dtls12_server_method},
    {DTLS1_VERSION, dtls10_client_method, dtls10_server_method},
    {DTLS1_BAD_VER, dtls_legacy_client_method, nullptr},
    {0, nullptr, nullptr},
};

// A mask of two bits; either one set in cert_flags is enough for method_refused to reject a table
// flagged SSL_METHOD_NO_SUITEB.
constexpr uint32_t kSuiteBFlags = 0x30000;
constexpr uint32_t SSL_MODE_SEND_FALLBACK_SCSV_BIT = 0x80;

// True while the method still carries a wildcard version. Once ssl_choose_client_version or
// ssl_pick_server_version has stored a concrete table in s->method this turns false, and the
// functions below then answer for that single version instead of walking a table.
bool version_flexible(const SSL* s) {
    return s->method->version == TLS_ANY_VERSION || s->method->version == DTLS_ANY_VERSION;
}

const VersionRow* family_table(const SSL* s) { return ssl_is_dtls(s) ? kDtlsVersions : kTlsVersions; }

// DTLS1_BAD_VER is numerically small, so in the inverted DTLS order it would count as the newest
// version. Mapping it to 0xFF00, just above DTLS 1.0's 0xFEFF, makes it the oldest.
int dtls_rank(int v) { return v == DTLS1_BAD_VER ? 0xFF00 : v; }

// Nonzero when the table may not be used on the connection.
bool method_refused(const SSL* s, const SSL_PROTOCOL_TABLE* m) {
    const int v = m->version;
    // A bound of 0 means no bound on that side, so it must be tested before the comparison.
    if (s->min_proto_version != 0 && ssl_version_cmp(s, v, s->min_proto_version) < 0) return true;
    if (!ssl_run_security_callback(s, SSL_SECOP_VERSION, 0, v, nullptr)) return true;
    if (s->max_proto_version != 0 && ssl_version_cmp(s, v, s->max_proto_version) > 0) return true;
    // The mask holds the option bits that switch this version off; one match refuses it.
    if (s->options & m->mask) return true;
    if ((m->flags & SSL_METHOD_NO_SUITEB) && s->cert != nullptr && (s->cert->cert_flags & kSuiteBFlags)) return true;
    return false;
}

// A server offers TLS 1.3 only when it can authenticate with it: through a
// server-name, PSK or PSK-session callback, a certificate callback, or a
// certificate and key of a kind TLS 1.3 signs with (RSA, RSA-PSS, EC on a
// curve with a TLS 1.3 scheme, Ed25519, Ed448).
bool server_tls13_capable(const SSL* s) {
    // Both contexts are looked at because s->ctx and s->session_ctx can be different objects, and
    // session_ctx may be null.
    if (s->ctx->ext.servername_cb != nullptr ||
        (s->session_ctx != nullptr && s->session_ctx->ext.servername_cb != nullptr))
        return true;
    if (s->psk_server_callback != nullptr || s->psk_find_session_cb != nullptr) return true;
    if (s->cert == nullptr) return false;
    if (s->cert->cert_cb != nullptr) return true;
    constexpr int kP256 = 415, kP384 = 715, kP521 = 716;
    for (int i : {SSL_PKEY_RSA, SSL_PKEY_RSA_PSS_SIGN, SSL_PKEY_ECC, SSL_PKEY_ED25519, SSL_PKEY_ED448}) {
        const SSL_CERT_SLOT& slot = s->cert->pkeys[i];
        // A slot counts only with both halves present; a certificate without its key can't sign.
        if (slot.x509 == nullptr || slot.privatekey == nullptr) continue;
        // Key kinds other than EC need no further check. An EC key on some other curve does not
        // end the search, so an Ed25519 or Ed448 pair after it can still qualify.
        if (i != SSL_PKEY_ECC) return true;
        const int curve = ssl_key_curve_nid(slot.privatekey);
        if (curve == kP256 || curve == kP384 || curve == kP521) return true;
    }
    return false;
}

// Records in dgrd how far the choice lies below what this server could do: 1 for TLS 1.2 while TLS
// 1.3 is usable, 2 for an older TLS version while TLS 1.2 is usable, 0 otherwise. A server with
// TLS 1.2 switched off that picks TLS 1.1 gets 0, even with TLS 1.3 enabled. The const_cast
// changes nothing on the connection, since ssl_version_usable writes solely through meth, which is
// null here.
void note_downgrade(const SSL* s, int version, int* dgrd) {
    if (version == TLS1_2_VERSION && ssl_version_usable(const_cast<SSL*>(s), TLS1_3_VERSION, nullptr))
        *dgrd = 1;
    else if (!ssl_is_dtls(s) && version < TLS1_2_VERSION &&
             ssl_version_usable(const_cast<SSL*>(s), TLS1_2_VERSION, nullptr))
        *dgrd = 2;
    else
        *dgrd = 0;
}

void count(SSL_CTX* ctx, int idx) { ssl_stat_add(ctx, idx, 1); }

}  // namespace

extern "C" {

// Positive when a is newer than b, 0 when equal, negative when older.
int ssl_version_cmp(const SSL* s, int a, int b) {
    if (a == b) return 0;
    if (!ssl_is_dtls(s)) return a < b ? -1 : 1;
    // DTLS counts downwards, so the smaller rank is the newer version: DTLS 1.2 (0xFEFD) against
    // DTLS 1.0 (0xFEFF) gives 1.
    return dtls_rank(a) < dtls_rank(b) ? 1 : -1;
}

int ssl_apply_version_bound(int method_version, int version, int* bound) {
    return ssl_set_version_bound(method_version, version, bound);
}

// Finds the enabled range without holes and returns 0 or an error reason. Each hole restarts the
// range, so the lowest unbroken run wins: with TLS 1.2 switched off and the other versions
// allowed, TLS 1.3 is taken first, then dropped for TLS 1.1, and the result is 1.0 to 1.1.
// real_max receives the top of the implemented versions above that run, here TLS 1.3, whether or
// not they are enabled.
int ssl_version_range(SSL* s, int* min_version, int* max_version, int* real_max) {
    if (!version_flexible(s)) {
        *min_version = *max_version = s->version;
        // A fixed method has no table to take a real maximum from, so asking for one is a caller
        // error.
        if (real_max != nullptr) return ERR_R_INTERNAL_ERROR;
        return 0;
    }
    // Starting inside a hole makes the first accepted row open a range through the same branch as
    // a row that follows a gap.
    bool hole = true;
    int candidate = 0;
    int version = 0;
    *min_version = 0;
    for (const VersionRow* row = family_table(s); row->version != 0; row++) {
        if (row->client == nullptr) {
            // A row without tables breaks the run and also clears the candidate, so real_max can't
            // reach across a version that isn't implemented. A refused row below leaves the
            // candidate alone.
            hole = true;
            candidate = 0;
            continue;
        }
        const SSL_PROTOCOL_TABLE* m = row->client();
        if (hole && candidate == 0) candidate = row->version;
        if (method_refused(s, m)) {
            hole = true;
        } else if (!hole) {
            *min_version = m->version;
        } else {
            version = *min_version = m->version;
            hole = false;
            if (real_max != nullptr && candidate != 0) *real_max = candidate;
        }
    }
    *max_version = version;
    // version stays 0 only if no row was accepted.
    return version == 0 ? SSL_R_NO_PROTOCOLS_AVAILABLE : 0;
}

int ssl_set_hello_version(SSL* s) {
    // Both Finished lengths are set once a handshake has completed, so a renegotiation keeps the
    // version already in use.
    if (s->s3.finish_md_len != 0 && s->s3.peer_finish_md_len != 0) return 0;  // renegotiation
    int lo = 0, hi = 0;
    const int r = ssl_version_range(s, &lo, &hi, nullptr);
    if (r != 0) return r;
    s->version = hi;
    // TLS 1.3 is not announced in the legacy field, which stops at TLS 1.2. With hi at 0x0304,
    // s->version becomes 0x0304 and client_version 0x0303.
    s->client_version = !ssl_is_dtls(s) && hi > TLS1_2_VERSION ? TLS1_2_VERSION : hi;
    return 0;
}

// Tells whether this role can use the version now, and hands back its table if meth is given. On a
// 0 return *meth is left as it was.
int ssl_version_usable(SSL* s, int version, const SSL_PROTOCOL_TABLE** meth) {
    if (!version_flexible(s)) {
        if (version != s->version) return 0;
        if (meth != nullptr) *meth = s->method;
        return 1;
    }
    for (const VersionRow* row = family_table(s); row->version != 0; row++) {
        // Rows get older from here on, so no later one can match. An unknown high value such as
        // 0x7A7A stops at the first row and counts as unusable.
        if (ssl_version_cmp(s, row->version, version) < 0) break;
        if (row->version != version || row->client == nullptr || (s->server && row->server == nullptr)) continue;
        if (method_refused(s, row->client())) continue;
        // The certificate check applies to TLS 1.3 on a server alone; older versions pass without
        // it.
        if (s->server && version == TLS1_3_VERSION && !server_tls13_capable(s)) continue;
        if (meth != nullptr) *meth = s->server ? row->server() : row->client();
        return 1;
    }
    return 0;
}

int ssl_at_highest_version(SSL* s) {
    if (s->version == s->ctx->method->version) return 1;
    if (s->ctx->method->version != TLS_ANY_VERSION && s->ctx->method->version != DTLS_ANY_VERSION) return 0;
    for (const VersionRow* row = family_table(s); row->version != 0; row++) {
        if (row->server == nullptr || method_refused(s, row->server())) continue;
        // The first row not refused is the highest enabled version, so its comparison settles the
        // answer.
        return s->version == row->version;
    }
    return 0;
}

int ssl_choose_client_version(SSL* s, int version, TLS_RAW_EXTENSION* extensions) {
    // Kept because s->version is overwritten before the checks are done; each failure path below
    // puts it back before raising its alert.
    const int origv = s->version;
    s->version = version;
    if (!tls_parse_one_extension(s, TLSEXT_IDX_supported_versions,
                                 EXTCTX_TLS1_2_SERVER_HELLO | EXTCTX_TLS1_3_SERVER_HELLO, extensions, nullptr, 0)) {
        s->version = origv;
        return 0;
    }
    // After a HelloRetryRequest the handshake is bound to TLS 1.3, so a ServerHello that ends on
    // another version is refused.
    if (s->hello_retry_request != HRR_NONE && s->version != TLS1_3_VERSION) {
        s->version = origv;
        SSLfatal(s, TLS_AD_PROTOCOL_VERSION, SSL_R_WRONG_SSL_VERSION);
        return 0;
    }
    if (!version_flexible(s)) {
        if (s->version != s->method->version) {
            s->version = origv;
            SSLfatal(s, TLS_AD_PROTOCOL_VERSION, SSL_R_WRONG_SSL_VERSION);
            return 0;
        }
        return 1;
    }
    int lo = 0, hi = 0, real_max = 0;
    const int r = ssl_version_range(s, &lo, &hi, &real_max);
    if (r != 0) {
        s->version = origv;
        SSLfatal(s, TLS_AD_PROTOCOL_VERSION, r);
        return 0;
    }
    // Read from s->version and not from the parameter, because the extension parsed above takes
    // part in the decision.
    const int chosen = s->version;
    if (ssl_version_cmp(s, chosen, lo) < 0 || ssl_version_cmp(s, chosen, hi) > 0) {
        s->version = origv;
        SSLfatal(s, TLS_AD_PROTOCOL_VERSION, SSL_R_UNSUPPORTED_PROTOCOL);
        return 0;
    }
    // Without the fallback mode the enabled maximum is the yardstick. A client capped at TLS 1.1
    // has hi at TLS 1.1 and real_max at TLS 1.3: normally a TLS 1.1 choice passes even with the
    // sentinel, but in a declared fallback real_max stays at TLS 1.3 and the sentinel is refused.
    if (!(s->mode & SSL_MODE_SEND_FALLBACK_SCSV_BIT)) real_max = hi;
    // RFC 8446 4.1.3: a client able to speak TLS 1.3 refuses both sentinels
    // when the server chose TLS 1.2 or below; an older version below the
    // real maximum refuses the TLS 1.1 one.
    if (!ssl_is_dtls(s)) {
        // The sentinels occupy the last bytes of the 32-byte server random.
        const unsigned char* tail = s->s3.server_random + 32 - sizeof kTls12Downgrade;
        const bool s12 = std::memcmp(tail, kTls12Downgrade, sizeof kTls12Downgrade) == 0;
        const bool s11 = std::memcmp(tail, kTls11Downgrade, sizeof kTls11Downgrade) == 0;
        if ((chosen <= TLS1_2_VERSION && real_max >= TLS1_3_VERSION && (s12 || s11)) ||
            (chosen < TLS1_2_VERSION && chosen < real_max && s11)) {
            s->version = origv;
            SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_INAPPROPRIATE_FALLBACK);
            return 0;
        }
    }
    for (const VersionRow* row = family_table(s); row->version != 0; row++) {
        if (row->version != chosen || row->client == nullptr) continue;
        // From here on the connection has a fixed version and version_flexible is false.
        s->method = row->client();
        return 1;
    }
    s->version = origv;
    SSLfatal(s, TLS_AD_PROTOCOL_VERSION, SSL_R_UNSUPPORTED_PROTOCOL);
    return 0;
}

// Returns 0 or an error reason and raises no alert itself. The choice comes from
// supported_versions if a TLS client sent it, otherwise from the legacy version.
int ssl_pick_server_version(SSL* s, int legacy_version, TLS_RAW_EXTENSION* extensions, int* dgrd) {
    s->client_version = legacy_version;
    // A method already fixed at TLS 1.3 goes on to the list: the first ClientHello set s->method,
    // and the one after a HelloRetryRequest must still be checked.
    if (!version_flexible(s) && s->method->version != TLS1_3_VERSION) {
        if (ssl_version_cmp(s, legacy_version, s->version) < 0) return SSL_R_WRONG_SSL_VERSION;
        *dgrd = 0;
        return 0;
    }
    TLS_RAW_EXTENSION* sv = extensions != nullptr ? &extensions[TLSEXT_IDX_supported_versions] : nullptr;
    if (!ssl_is_dtls(s) && sv != nullptr && sv->present) {
        sv->parsed = 1;
        TLS_READ_CURSOR list;
        TLS_READ_CURSOR body = sv->data;
        // The one-byte length must cover the whole extension body; trailing bytes are an error.
        if (!rpacket_get_length_prefixed_1(&body, &list) || rpacket_remaining(&body) != 0)
            return SSL_R_LENGTH_MISMATCH;
        if (legacy_version < TLS1_VERSION) return SSL_R_BAD_LEGACY_VERSION;
        int best = 0;
        const SSL_PROTOCOL_TABLE* best_method = nullptr;
        unsigned int candidate = 0;
        while (rpacket_get_net_2(&list, &candidate)) {
            const int v = static_cast<int>(candidate);
            // Skips duplicates and anything older than the best so far, so the client's order has
            // no influence: 0x0303, 0x0304 and the reverse both give TLS 1.3.
            if (best != 0 && ssl_version_cmp(s, v, best) <= 0) continue;
            const SSL_PROTOCOL_TABLE* m = nullptr;
            if (ssl_version_usable(s, v, &m)) {
                best = v;
                best_method = m;
            }
        }
        // One byte left over means the list had an odd length.
        if (rpacket_remaining(&list) != 0) return SSL_R_LENGTH_MISMATCH;
        if (s->hello_retry_request != HRR_NONE) {
            // After a HelloRetryRequest only TLS 1.3 is acceptable.
            return best == TLS1_3_VERSION ? 0 : SSL_R_UNSUPPORTED_PROTOCOL;
        }
        if (best == 0) return SSL_R_UNSUPPORTED_PROTOCOL;
        // Must come before s->method is replaced. Afterwards ssl_version_usable would answer for
        // the chosen version alone and no downgrade would be noticed.
        note_downgrade(s, best, dgrd);
        s->version = best;
        s->method = best_method;
        return 0;
    }
    if (s->hello_retry_request != HRR_NONE) return SSL_R_UNSUPPORTED_PROTOCOL;
    int offered = legacy_version;
    // A client without supported_versions can't be given TLS 1.3, whatever its legacy field says,
    // so 0x0304 is treated as an offer of TLS 1.2.
    if (ssl_version_cmp(s, offered, TLS1_3_VERSION) >= 0) offered = TLS1_2_VERSION;
    bool tried = false;
    for (const VersionRow* row = family_table(s); row->version != 0; row++) {
        // Passes over rows newer than the offer. tried then separates two errors: versions existed
        // at or below the offer but were refused, or the offer lies below every row a server has.
        if (row->server == nullptr || ssl_version_cmp(s, offered, row->version) < 0) continue;
        tried = true;
        const SSL_PROTOCOL_TABLE* m = row->server();
        if (method_refused(s, m)) continue;
        note_downgrade(s, row->version, dgrd);
        s->version = row->version;
        s->method = m;
        return 0;
    }
    return tried ? SSL_R_UNSUPPORTED_PROTOCOL : SSL_R_VERSION_TOO_LOW;
}

// ---- set-up and finish ----

int tls_setup_handshake(SSL* s) {
    // Starts an empty transcript before any message of this handshake is handled; extension flags
    // of an earlier handshake are cleared next.
    if (!ssl3_init_finished_mac(s)) return 0;
    std::memset(s->ext.extflags, 0, sizeof s->ext.extflags);
    int lo = 0, hi = 0;
    if (ssl_version_range(s, &lo, &hi, nullptr) != 0) {
        SSLfatal(s, TLS_AD_PROTOCOL_VERSION, SSL_R_NO_PROTOCOLS_AVAILABLE);
        return 0;
    }
    const bool dtls = ssl_is_dtls(s);
    // TLS 1.0 and 1.1 and DTLS 1.0 build their PRF and handshake hash on MD5 with SHA-1. Without
    // that digest, a maximum below (D)TLS 1.2 can't work and fails at once, while a wider range
    // has its minimum raised so that an old version can't be negotiated later.
    if (s->ctx->ssl_digest_methods[SSL_MD_MD5_SHA1_IDX] == nullptr) {
        const bool old = dtls ? ssl_version_cmp(s, hi, DTLS1_2_VERSION) < 0 : hi < TLS1_2_VERSION;
        if (old) {
            SSLfatal_data(s, TLS_AD_HANDSHAKE_FAILURE, SSL_R_NO_SUITABLE_DIGEST_ALGORITHM,
                          "The max supported SSL/TLS version needs the MD5-SHA1 digest but it is not available in "
                          "the loaded providers. Use (D)TLSv1.2 or above, or load different providers");
            return 0;
        }
        const int floor = dtls ? DTLS1_2_VERSION : TLS1_2_VERSION;
        if (ssl_version_cmp(s, lo, floor) < 0 && !SSL_control(s, CTRL_SET_MIN_VERSION, floor, nullptr)) {
            SSLfatal(s, TLS_AD_HANDSHAKE_FAILURE, ERR_R_INTERNAL_ERROR);
            return 0;
        }
    }
    // A server must have a cipher for its highest version, even if others would suit a lower one.
    // With hi at TLS 1.3, a suite whose range is TLS 1.2 to 1.2 does not count, and a list of such
    // suites fails here.
    if (s->server) {
        VARNEL_PTR_STACK* ciphers = s->cipher_list != nullptr ? s->cipher_list : s->ctx->cipher_list;
        bool ok = false;
        const int n = VARNEL_sk_count(ciphers);
        for (int i = 0; i < n && !ok; i++) {
            const auto* c = static_cast<const SSL_CIPHER*>(VARNEL_sk_value(ciphers, i));
            // dtls_low of 0 marks a cipher with no DTLS use; it has to be tested first, as 0 would
            // compare as a very new version.
            if (dtls)
                ok = c->dtls_low != 0 && ssl_version_cmp(s, c->dtls_low, hi) <= 0 &&
                     ssl_version_cmp(s, c->dtls_high, hi) >= 0;
            else
                ok = c->tls_low <= hi && c->tls_high >= hi;
        }
        if (!ok) {
            SSLfatal_data(s, TLS_AD_HANDSHAKE_FAILURE, SSL_R_NO_CIPHERS_AVAILABLE,
                          "No ciphers enabled for max supported SSL/TLS version");
            return 0;
        }
        if (ssl_is_first_handshake(s)) {
            count(s->session_ctx, SSL_STAT_ACCEPT);
        } else {
            count(s->ctx, SSL_STAT_ACCEPT_RENEGOTIATE);
            s->s3.cert_request = 0;
        }
    } else {
        count(s->session_ctx, ssl_is_first_handshake(s) ? SSL_STAT_CONNECT : SSL_STAT_CONNECT_RENEGOTIATE);
        // Leftovers of an earlier handshake on this connection (random, resumption flag,
        // certificate request) must not carry over into the new one.
        std::memset(s->s3.client_random, 0, sizeof s->s3.client_random);
        s->hit = 0;
        s->s3.cert_request = 0;
        if (dtls) s->statem.use_timer = 1;
    }
    return 1;
}

// Ends a handshake or a single post-handshake exchange. cleanuphand tells them apart: when it is
// set, the per-handshake state is reset and the session cache and counters are updated. stop
// decides whether the state machine leaves or goes on with more work.
int tls_finish_handshake(SSL* s, int, int clearbufs, int stop) {
    const bool dtls = ssl_is_dtls(s);
    if (clearbufs) {
        // DTLS keeps the buffer, because handshake messages may still have to be handled after a
        // retransmission.
        if (!dtls) ssl_release_handshake_buffer(s);
        if (!ssl_remove_handshake_buffer_bio(s)) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return WORK_FAILED;
        }
        s->init_num = 0;
        // Early data leaves the handshake unfinished.
        if (s->statem.step == TLS_STEP_OK) ssl_drop_handshake_only_state(s);
    }
    // Makes the client ready for another post-handshake certificate request once this one is
    // answered.
    if (ssl_is_tls13(s) && !s->server && s->post_handshake_auth == PHA_REQUESTED) s->post_handshake_auth = PHA_EXT_SENT;
    // Saved now because the flag is cleared below, while the callback condition still needs it.
    const bool cleaned = s->statem.cleanuphand != 0;
    if (cleaned) {
        s->renegotiate = 0;
        s->new_session = 0;
        s->statem.cleanuphand = 0;
        s->ext.ticket_expected = 0;
        // Also required for renegotiation: tls1_setup_key_block does nothing while a key block
        // exists, so a leftover would bring back the old keys.
        ssl3_discard_key_block(s);
        if (s->server) {
            if (!ssl_is_tls13(s)) ssl_update_session_cache(s, SSL_SESS_CACHE_SERVER);
            count(s->ctx, SSL_STAT_ACCEPT_GOOD);
            s->handshake_func = varl_statem_run_server;
        } else {
            // Up to TLS 1.2 the session is cached for reuse. In TLS 1.3 the one just used is taken
            // out of the client cache instead, so that a ticket isn't offered twice.
            if (!ssl_is_tls13(s))
                ssl_update_session_cache(s, SSL_SESS_CACHE_CLIENT);
            else if (s->session_ctx->session_cache_mode & SSL_SESS_CACHE_CLIENT)
                SSL_CTX_drop_session(s->session_ctx, s->session);
            if (s->hit) count(s->session_ctx, SSL_STAT_HIT);
            s->handshake_func = varl_statem_run_client;
            count(s->session_ctx, SSL_STAT_CONNECT_GOOD);
        }
        if (dtls) dtls1_drop_buffered_messages(s);
    }
    // Cleared before the callback, so that the application sees a connection that is out of the
    // handshake; it is set again below if work remains.
    varl_statem_put_in_init(s, 0);
    const TLS_INFO_CB cb =
        reinterpret_cast<TLS_INFO_CB>(s->info_callback != nullptr ? s->info_callback : s->ctx->info_callback);
    // A TLS 1.3 exchange after the first handshake, without cleanup, is not reported as a finished
    // handshake.
    if (cb != nullptr && (cleaned || !ssl_is_tls13(s) || ssl_is_first_handshake(s)))
        tamzel::call(cb, static_cast<const SSL*>(s), SSL_CB_HANDSHAKE_DONE, 1);
    if (!stop) {
        varl_statem_put_in_init(s, 1);
        return WORK_CONTINUE;
    }
    return WORK_STOP;
}

}  // extern "C"
