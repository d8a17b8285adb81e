// The extension framework: the built-in table, writing an extension block,
// taking a received block apart into one entry per extension index,
// context checks, parsing in table order, and the start and finish work of
// the built-in extensions.
#include <cstring>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/stack.h"
#include "internal/statem_server.h"
#include "internal/statem_client.h"
#include "internal/statem_impl.h"
#include "varnel/err.h"

namespace {

constexpr int EXTCB_OK = 0, EXTCB_ALERT_WARNING = 1, EXTCB_ALERT_FATAL = 2, EXTCB_NOACK = 3;
constexpr int TLS_AD_UNRECOGNIZED_NAME = 112;
constexpr int TLSEXT_KEX_MODE_FLAG_KE = 1, TLSEXT_KEX_MODE_FLAG_KE_DHE = 2;
constexpr int EXTROLE_CLIENT = 0, EXTROLE_SERVER = 1, EXTROLE_BOTH = 2;
constexpr uint32_t SSL_SESS_FLAG_EXTMS = 0x1;

void free_name(X509_NAME* n) { X509_NAME_release(n); }

// Frees a received list and forgets its length.
template <class T>
void drop_list(T*& list, size_t& len) {
    // Both arguments are references, so the pointer and its length are cleared together and no
    // later reader sees a freed list or an old count.
    VARL_free(list);
    list = nullptr;
    len = 0;
}

bool is_tls13_context(const SSL* s, unsigned int thisctx) {
    if (thisctx & EXTCTX_TLS1_3_HELLO_RETRY_REQUEST) return true;
    return ssl_is_tls13(s);
}

// ---- start functions ----

int init_server_name(SSL* s, unsigned int) {
    // Start functions run even when the extension is absent, so a name from an earlier ClientHello
    // cannot carry over into this one. On the client the hostname is left alone.
    if (s->server) {
        s->servername_done = 0;
        VARL_free(s->ext.hostname);
        s->ext.hostname = nullptr;
    }
    return 1;
}

int init_srp(SSL* s, unsigned int) {
    ssl_srp_release_login(s);
    return 1;
}

int init_ec_point_formats(SSL* s, unsigned int) {
    drop_list(s->ext.peer_ecpointformats, s->ext.peer_ecpointformats_len);
    return 1;
}

int init_session_ticket(SSL* s, unsigned int) {
    if (!s->server) s->ext.ticket_expected = 0;
    return 1;
}

int init_status_request(SSL* s, unsigned int) {
    if (s->server) {
        s->ext.status_type = -1;
    } else {
        drop_list(s->ext.ocsp_resp, s->ext.ocsp_resp_len);
    }
    return 1;
}

int init_next_protocol(SSL* s, unsigned int) {
    s->s3.npn_seen = 0;
    return 1;
}

int init_alpn(SSL* s, unsigned int) {
    drop_list(s->s3.alpn_selected, s->s3.alpn_selected_len);
    if (s->server) drop_list(s->s3.alpn_proposed, s->s3.alpn_proposed_len);
    return 1;
}

int init_srtp(SSL* s, unsigned int) {
    if (s->server) s->srtp_profile = nullptr;
    return 1;
}

int init_etm(SSL* s, unsigned int) {
    s->ext.use_etm = 0;
    return 1;
}

int init_ems(SSL* s, unsigned int) {
    // Carries the result of the previous handshake over: if RECEIVED was set then, it becomes
    // REQUIRED and has to be earned again. If RECEIVED is still clear when final_ems runs, that
    // function sees REQUIRED alone and fails the handshake. With RECEIVED clear on entry, nothing
    // changes.
    if (s->s3.flags & TLS1_FLAGS_RECEIVED_EXTMS) {
        s->s3.flags &= ~TLS1_FLAGS_RECEIVED_EXTMS;
        s->s3.flags |= TLS1_FLAGS_REQUIRED_EXTMS;
    }
    return 1;
}

int init_sig_algs_cert(SSL* s, unsigned int) {
    drop_list(s->s3.peer_cert_sigalgs, s->s3.peer_cert_sigalgslen);
    return 1;
}

int init_post_handshake_auth(SSL* s, unsigned int) {
    s->post_handshake_auth = PHA_NONE;
    return 1;
}

int init_sig_algs(SSL* s, unsigned int) {
    drop_list(s->s3.peer_sigalgs, s->s3.peer_sigalgslen);
    return 1;
}

int init_psk_kex_modes(SSL* s, unsigned int) {
    s->ext.psk_kex_mode = 0;
    return 1;
}

int init_certificate_authorities(SSL* s, unsigned int) {
    // Releases the names, then clears the pointer, which would otherwise dangle when the extension
    // is absent this time.
    tamzel::Stack<X509_NAME>::release_all<free_name>(s->s3.peer_ca_names);
    s->s3.peer_ca_names = nullptr;
    return 1;
}

// ---- finish functions ----

int final_renegotiate(SSL* s, unsigned int, int sent) {
    const bool unsafe_ok = (s->options & SSL_OP_ALLOW_UNSAFE_LEGACY_RENEGOTIATION) != 0;
    if (!s->server) {
        // The client judges the server on any handshake, the first included: without the extension
        // it goes on only if one of the two options allows it.
        if (!sent && !unsafe_ok && !(s->options & SSL_OP_LEGACY_SERVER_CONNECT)) {
            SSLfatal(s, TLS_AD_HANDSHAKE_FAILURE, SSL_R_UNSAFE_LEGACY_RENEGOTIATION_DISABLED);
            return 0;
        }
        return 1;
    }
    // The server objects only while renegotiating, so an older client without the extension can
    // still make a first connection.
    if (s->renegotiate && !sent && !unsafe_ok) {
        SSLfatal(s, TLS_AD_HANDSHAKE_FAILURE, SSL_R_UNSAFE_LEGACY_RENEGOTIATION_DISABLED);
        return 0;
    }
    return 1;
}

int final_server_name(SSL* s, unsigned int, int sent) {
    using ServernameCb = int (*)(SSL*, int*, void*);
    int al = TLS_AD_UNRECOGNIZED_NAME;
    int ret = EXTCB_NOACK;
    // Taken before the callback, which may change the options; the comparison further down needs
    // the earlier value.
    const bool tickets_before = (s->options & SSL_OP_NO_TICKET) == 0;
    if (s->ctx->ext.servername_cb != nullptr)
        ret = tamzel::call(reinterpret_cast<ServernameCb>(s->ctx->ext.servername_cb), s, &al,
                           s->ctx->ext.servername_arg);
    else if (s->session_ctx != nullptr && s->session_ctx->ext.servername_cb != nullptr)
        ret = tamzel::call(reinterpret_cast<ServernameCb>(s->session_ctx->ext.servername_cb), s, &al,
                           s->session_ctx->ext.servername_arg);
    // Records the accepted name in a new session only. A resumed session keeps the name it was
    // made with, and a name the callback did not accept is not stored.
    if (s->server && sent && ret == EXTCB_OK && !s->hit && s->session != nullptr) {
        VARL_free(s->session->hostname);
        s->session->hostname = nullptr;
        if (s->ext.hostname != nullptr) {
            s->session->hostname = VARL_strdup(s->ext.hostname);
            if (s->session->hostname == nullptr) {
                SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
                return 0;
            }
        }
    }
    // When s->ctx differs from session_ctx the connection has been moved to another context, so
    // one accept is moved to that context's count. After a retry request the state is no longer
    // HRR_NONE, which keeps the second ClientHello from moving it again.
    if (ssl_is_first_handshake(s) && s->ctx != s->session_ctx && s->session_ctx != nullptr &&
        s->hello_retry_request == HRR_NONE && s->server) {
        ssl_stat_add(s->ctx, SSL_STAT_ACCEPT, 1);
        ssl_stat_add(s->session_ctx, SSL_STAT_ACCEPT, -1);
    }
    // The callback turned tickets off (a context switch, say): no ticket is
    // sent, and a new session gets an id instead.
    if (ret == EXTCB_OK && s->ext.ticket_expected && tickets_before && (s->options & SSL_OP_NO_TICKET) != 0) {
        s->ext.ticket_expected = 0;
        if (!s->hit) {
            SSL_SESSION* ss = s->session;
            if (ss == nullptr) {
                SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
                return 0;
            }
            VARL_free(ss->ticket);
            ss->ticket = nullptr;
            ss->ticket_len = 0;
            ss->ticket_lifetime_hint = 0;
            ss->ticket_age_add = 0;
            if (!ssl_generate_session_id(s, ss)) {
                SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
                return 0;
            }
        }
    }
    switch (ret) {
    case EXTCB_ALERT_FATAL: SSLfatal(s, al, SSL_R_CALLBACK_FAILED); return 0;
    case EXTCB_ALERT_WARNING:
        // TLS 1.3 has no warning alert for this, so there the name is just not acknowledged and
        // the handshake goes on. In earlier versions the alert in al goes out at warning level
        // first.
        if (!ssl_is_tls13(s)) ssl3_raise_alert(s, 1, al);
        s->servername_done = 0;
        return 1;
    case EXTCB_NOACK: s->servername_done = 0; return 1;
    default: return 1;
    }
}

int final_maxfragmentlen(SSL* s, unsigned int, int sent) {
    if (s->server && s->hit && s->session != nullptr && s->session->ext.max_fragment_len_mode >= 1 &&
        s->session->ext.max_fragment_len_mode <= 4 && !sent) {
        SSLfatal(s, TLS_AD_MISSING_EXTENSION, SSL_R_BAD_EXTENSION);
        return 0;
    }
    // Modes 1 to 4 stand for 512, 1024, 2048 and 4096 bytes: mode 3 gives 512 << 2 = 2048. The
    // buffers are prepared again when max_send_fragment is below that size.
    if (s->session != nullptr && s->session->ext.max_fragment_len_mode >= 1 && s->session->ext.max_fragment_len_mode <= 4 &&
        s->max_send_fragment < (size_t{512} << (s->session->ext.max_fragment_len_mode - 1)))
        return ssl3_prepare_buffers(s);
    return 1;
}

// Client-side check of the server's list. It applies when both sides gave a list and the suite
// uses ECDHE or ECDSA; the list must then contain format 0, uncompressed points. A list of {1, 2}
// fails, {1, 0} passes.
int final_ec_pt_formats(SSL* s, unsigned int, int) {
    if (s->server || s->s3.new_cipher == nullptr) return 1;
    if (s->ext.ecpointformats_len == 0 || s->ext.peer_ecpointformats_len == 0) return 1;
    if (!(s->s3.new_cipher->kx_mask & SSL_kECDHE) && !(s->s3.new_cipher->auth_mask & SSL_aECDSA)) return 1;
    for (size_t i = 0; i < s->ext.peer_ecpointformats_len; i++)
        if (s->ext.peer_ecpointformats[i] == 0) return 1;
    SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_TLS_INVALID_ECPOINTFORMAT_LIST);
    return 0;
}

int final_alpn(SSL* s, unsigned int, int sent) {
    // The session was made with a protocol but the server picked none this time, so early data
    // sent under the old protocol no longer fits. Clearing the flag makes final_early_data fail if
    // the server accepted that data; this works because the ALPN row comes before the early data
    // row.
    if (!s->server && !sent && s->session != nullptr && s->session->ext.alpn_selected != nullptr)
        s->ext.early_data_ok = 0;
    if (!s->server || !ssl_is_tls13(s)) return 1;
    return tls_handle_alpn(s);
}

int final_ems(SSL* s, unsigned int, int) {
    const bool received = (s->s3.flags & TLS1_FLAGS_RECEIVED_EXTMS) != 0;
    // Two separate failures: the peer dropped the extension after using it in an earlier
    // handshake, or, on a resuming client, the server's answer differs from what the session was
    // made with. The second works both ways: an extension that newly appears is refused as well as
    // one that has gone.
    if (((s->s3.flags & TLS1_FLAGS_REQUIRED_EXTMS) && !received) ||
        (!s->server && s->hit && s->session != nullptr && received != ((s->session->flags & SSL_SESS_FLAG_EXTMS) != 0))) {
        SSLfatal(s, TLS_AD_HANDSHAKE_FAILURE, SSL_R_INCONSISTENT_EXTMS);
        return 0;
    }
    return 1;
}

int final_sig_algs(SSL* s, unsigned int, int sent) {
    // A resumed TLS 1.3 handshake is let off, because the pre-shared key authenticates it and no
    // certificate signature is needed.
    if (!sent && ssl_is_tls13(s) && !s->hit) {
        SSLfatal(s, TLS_AD_MISSING_EXTENSION, SSL_R_MISSING_SIGALGS_EXTENSION);
        return 0;
    }
    return 1;
}

int final_key_share(SSL* s, unsigned int context, int sent) {
    if (!ssl_is_tls13(s) || (context & EXTCTX_TLS1_3_HELLO_RETRY_REQUEST)) return 1;
    // True when the session is resumed and the modes allow a pre-shared key without a
    // Diffie-Hellman share; a missing share is then no error.
    const bool psk_ke = s->hit && (s->ext.psk_kex_mode & TLSEXT_KEX_MODE_FLAG_KE) != 0;
    if (!s->server) {
        if (sent) return 1;
        if (!psk_ke) {
            SSLfatal(s, TLS_AD_MISSING_EXTENSION, SSL_R_NO_SUITABLE_KEY_SHARE);
            return 0;
        }
        // This mode has no Diffie-Hellman secret, so the handshake secret is derived from a null
        // input of length 0.
        if (!tls13_handshake_secret_derive(s, nullptr, 0)) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        return 1;
    }
    if (s->s3.peer_tmp == nullptr) {
        // No usable share: ask for one of a group both sides support.
        if (s->hello_retry_request == HRR_NONE && sent &&
            (!s->hit || (s->ext.psk_kex_mode & TLSEXT_KEX_MODE_FLAG_KE_DHE) != 0)) {
            // A retry is asked for once only and needs a key_share extension to have been sent,
            // even one without a usable entry. A resumption also has to allow the Diffie-Hellman
            // mode, or a new share would be of no use.
            const uint16_t* pgroups = nullptr;
            size_t num = 0;
            tls1_configured_groups(s, &pgroups, &num);
            // Goes through our groups in our own order, so the first one the peer also lists wins:
            // with 29, 23, 24 here and 24, 23 there, 23 is chosen. Without a common group the code
            // falls through to the check below.
            for (size_t i = 0; i < num; i++) {
                if (ssl_group_in_list(s, pgroups[i], s->ext.peer_supportedgroups, s->ext.peer_supportedgroups_len,
                                      1)) {
                    s->s3.group_id = pgroups[i];
                    s->hello_retry_request = HRR_PENDING;
                    return 1;
                }
            }
        }
        // No common group, or the retry is used up. A resumption that may run on the key alone
        // goes on without a share; otherwise the alert tells an unusable share from a missing
        // extension.
        if (!psk_ke) {
            SSLfatal(s, sent ? TLS_AD_HANDSHAKE_FAILURE : TLS_AD_MISSING_EXTENSION, SSL_R_NO_SUITABLE_KEY_SHARE);
            return 0;
        }
    }
    // Stateless operation needs an accepted cookie before going further. The first time, a retry
    // request is made to obtain it; if the client was already asked once and cookieok is still
    // clear, the handshake ends.
    if ((s->s3.flags & TLS1_FLAGS_STATELESS) && !s->ext.cookieok) {
        if (s->hello_retry_request == HRR_NONE) {
            s->hello_retry_request = HRR_PENDING;
            return 1;
        }
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // Getting here with a retry pending means the second ClientHello passed the checks above. The
    // state never returns to HRR_NONE here, so no further retry can start.
    if (s->hello_retry_request == HRR_PENDING) s->hello_retry_request = HRR_COMPLETE;
    return 1;
}

int final_early_data(SSL* s, unsigned int context, int sent) {
    if (!sent) return 1;
    if (!s->server) {
        // The server says in EncryptedExtensions that it took the early data. If early_data_ok is
        // clear, for instance because final_alpn cleared it, that answer cannot stand and is
        // fatal.
        if (context == EXTCTX_TLS1_3_ENCRYPTED_EXTENSIONS && !s->ext.early_data_ok) {
            SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_BAD_EARLY_DATA);
            return 0;
        }
        return 1;
    }
    using AllowEarlyDataCb = int (*)(SSL*, void*);
    // The tests run left to right, so the application's callback is asked only when everything
    // else permits early data. A retry request rules it out as well, since early data belongs to
    // the first ClientHello.
    if (s->max_early_data == 0 || !s->hit || s->early_data_state != EARLY_ACCEPTING || !s->ext.early_data_ok ||
        s->hello_retry_request != HRR_NONE ||
        (s->allow_early_data_cb != nullptr &&
         !tamzel::call(reinterpret_cast<AllowEarlyDataCb>(s->allow_early_data_cb), s, s->allow_early_data_cb_data))) {
        // Rejection is not an error: the handshake goes on without the early data.
        s->ext.early_data = EARLY_DATA_REJECTED;
        return 1;
    }
    s->ext.early_data = EARLY_DATA_ACCEPTED;
    return tamzel::call(s->method->ops->change_cipher_state, s, SSL3_CC_EARLY | SSL3_CC_SERVER | SSL3_CC_READ);
}

int final_psk(SSL* s, unsigned int, int sent) {
    const auto* hello = s->clienthello != nullptr ? static_cast<const TLS_RAW_EXTENSION*>(s->clienthello->pre_proc_exts)
                                                  : nullptr;
    // TLS 1.3 has a client that offers a pre-shared key also send its key exchange modes. The
    // saved ClientHello array is indexed by built-in position, so presence is read directly;
    // without a saved hello the test is skipped.
    if (s->server && sent && hello != nullptr && !hello[TLSEXT_IDX_psk_kex_modes].present) {
        SSLfatal(s, TLS_AD_MISSING_EXTENSION, SSL_R_MISSING_PSK_KEX_MODES_EXTENSION);
        return 0;
    }
    return 1;
}

// ---- certificate_authorities ----

int construct_certificate_authorities(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    VARNEL_PTR_STACK* names = ssl_ca_names_to_send(s);
    if (VARNEL_sk_count(names) <= 0) return EXTCONS_NOT_SENT;
    if (!WPACKET_put_bytes_u16(pkt, 0x002F) || !WPACKET_start_sub_packet_len__(pkt, 2)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return EXTCONS_FAILED;
    }
    if (!construct_ca_names(s, names, pkt)) return EXTCONS_FAILED;
    if (!WPACKET_end_sub(pkt)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return EXTCONS_FAILED;
    }
    return EXTCONS_SENT;
}

int parse_certificate_authorities(SSL* s, TLS_READ_CURSOR* pkt, unsigned int, X509*, size_t) {
    if (!parse_ca_names(s, pkt)) return 0;
    // The name list has to fill the extension exactly; bytes left after it are a decode error.
    if (rpacket_remaining(pkt) != 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
        return 0;
    }
    return 1;
}

// The byte formats of each extension come with the role files; rows keep
// their context bits and start and finish work here.
constexpr TLS_EXTENSION_ROW kExtensions[TLSEXT_IDX_NUM_BUILTINS] = {
    {0xFF01, 0x198, nullptr, tls_parse_ctos_renegotiate, nullptr, tls_construct_stoc_renegotiate, nullptr, final_renegotiate},
    {0x0000, 0x580, init_server_name, tls_parse_ctos_server_name, nullptr, tls_construct_stoc_server_name, nullptr, final_server_name},
    {0x0001, 0x580, nullptr, tls_parse_ctos_maxfragmentlen, nullptr, tls_construct_stoc_maxfragmentlen, nullptr, final_maxfragmentlen},
    {0x000C, 0x090, init_srp, tls_parse_ctos_srp, nullptr, nullptr, nullptr, nullptr},
    {0x000B, 0x190, init_ec_point_formats, tls_parse_ctos_ec_pt_formats, nullptr, tls_construct_stoc_ec_pt_formats, nullptr, final_ec_pt_formats},
    {0x000A, 0x580, nullptr, tls_parse_ctos_supported_groups, nullptr, tls_construct_stoc_supported_groups, nullptr, nullptr},
    {0x0023, 0x190, init_session_ticket, tls_parse_ctos_session_ticket, nullptr, tls_construct_stoc_session_ticket, nullptr, nullptr},
    {0x0005, 0x5180, init_status_request, tls_parse_ctos_status_request, nullptr, tls_construct_stoc_status_request, nullptr, nullptr},
    {0x3374, 0x190, init_next_protocol, tls_parse_ctos_next_proto_neg, nullptr, tls_construct_stoc_next_proto_neg, nullptr, nullptr},
    {0x0010, 0x580, init_alpn, tls_parse_ctos_alpn, nullptr, tls_construct_stoc_alpn, nullptr, final_alpn},
    {0x000E, 0x582, init_srtp, tls_parse_ctos_use_srtp, nullptr, tls_construct_stoc_use_srtp, nullptr, nullptr},
    {0x0016, 0x190, init_etm, tls_parse_ctos_encrypt_then_mac, nullptr, tls_construct_stoc_etm, nullptr, nullptr},
    {0x0012, 0x5180, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {0x0017, 0x190, init_ems, tls_parse_ctos_ems, nullptr, tls_construct_stoc_ems, nullptr, final_ems},
    {0x0032, 0x4080, init_sig_algs_cert, tls_parse_ctos_sig_algs_cert, nullptr, nullptr, nullptr, nullptr},
    {0x0031, 0x0A0, init_post_handshake_auth, tls_parse_ctos_post_handshake_auth, nullptr, nullptr, nullptr, nullptr},
    {0x000D, 0x4080, init_sig_algs, tls_parse_ctos_sig_algs, nullptr, tls_construct_stoc_sig_algs, nullptr, final_sig_algs},
    {0x002B, 0xA84, nullptr, nullptr, nullptr, tls_construct_stoc_supported_versions, nullptr, nullptr},
    {0x002D, 0x0A4, init_psk_kex_modes, tls_parse_ctos_psk_kex_modes, nullptr, nullptr, nullptr, nullptr},
    {0x0033, 0xAA4, nullptr, tls_parse_ctos_key_share, nullptr, tls_construct_stoc_key_share, nullptr, final_key_share},
    {0x002C, 0x8A4, nullptr, tls_parse_ctos_cookie, nullptr, tls_construct_stoc_cookie, nullptr, nullptr},
    {0xFDE8, 0x190, nullptr, nullptr, nullptr, tls_construct_stoc_cryptopro_bug, nullptr, nullptr},
    {0x002A, 0x24A0, nullptr, tls_parse_ctos_early_data, nullptr, tls_construct_stoc_early_data, nullptr, final_early_data},
    {0x002F, 0x40A0, init_certificate_authorities, parse_certificate_authorities, parse_certificate_authorities,
     construct_certificate_authorities, construct_certificate_authorities, nullptr},
    {0x0015, 0x080, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {0x0029, 0x2A4, nullptr, tls_parse_ctos_psk, nullptr, tls_construct_stoc_psk, nullptr, final_psk},
};

// A row's position is also its slot in the collected array and in s->ext.extflags, so rows cannot
// be reordered on their own. There is no bounds check here: i has to be below
// TLSEXT_IDX_NUM_BUILTINS.
const TLS_EXTENSION_ROW& row_at(size_t i) { return kExtensions[i]; }

bool context_valid(const SSL* s, unsigned int extctx, unsigned int thisctx) {
    // One shared bit is enough and thisctx may have several, so a block can be collected under a
    // wide mask and checked later with tls_check_extension_contexts under a narrower one.
    if ((extctx & thisctx) == 0) return false;
    if (ssl_is_dtls(s)) return (extctx & EXTCTX_TLS_ONLY) == 0;
    return (extctx & EXTCTX_DTLS_ONLY) == 0;
}

TLS_CUSTOM_EXT_LIST* custom_list(const SSL* s) { return ssl_cert_custom_exts(s); }
size_t custom_count(const SSL* s) {
    // Custom entries follow the built-in ones, so the collected array has TLSEXT_IDX_NUM_BUILTINS
    // plus this many slots. Later calls work the size out again, so the list must not change
    // between collecting and parsing.
    const TLS_CUSTOM_EXT_LIST* l = custom_list(s);
    return l != nullptr ? l->meths_count : 0;
}

int role_for(unsigned int context) {
    if (context & EXTCTX_CLIENT_HELLO) return EXTROLE_SERVER;
    if (context & EXTCTX_TLS1_2_SERVER_HELLO) return EXTROLE_CLIENT;
    return EXTROLE_BOTH;
}

// Messages that ask instead of answer. Built-in extensions sent in them are marked EXTFLAG_SENT,
// and those received in them are exempt from the unsolicited check, since they reply to nothing.
constexpr unsigned int kRequestContexts =
    EXTCTX_CLIENT_HELLO | EXTCTX_TLS1_3_CERTIFICATE_REQUEST | EXTCTX_TLS1_3_NEW_SESSION_TICKET;

}  // namespace

extern "C" {

unsigned int tls_extension_type_at(size_t idx) {
    // 0x10001 does not fit in the two bytes of a wire type, so it matches no received extension.
    return idx < TLSEXT_IDX_NUM_BUILTINS ? kExtensions[idx].type : 0x10001;
}

const TLS_EXTENSION_ROW* tls_extension_row(size_t idx) {
    return idx < TLSEXT_IDX_NUM_BUILTINS ? &row_at(idx) : nullptr;
}

int tls_extension_relevant(const SSL* s, unsigned int extctx, unsigned int thisctx) {
    const bool tls13 = is_tls13_context(s, thisctx);
    if (ssl_is_dtls(s) && (extctx & EXTCTX_TLS_IMPLEMENTATION_ONLY)) return 0;
    if (s->version == SSL3_VERSION && !(extctx & EXTCTX_SSL3_ALLOWED)) return 0;
    if (tls13 && (extctx & EXTCTX_TLS1_2_AND_BELOW_ONLY)) return 0;
    // While a client builds its ClientHello the version is not settled, so TLS 1.3 extensions stay
    // relevant there. On a server that is not using TLS 1.3 the next line drops them, whatever the
    // message.
    if (!tls13 && (extctx & EXTCTX_TLS1_3_ONLY) && !(thisctx & EXTCTX_CLIENT_HELLO)) return 0;
    if (s->server && !tls13 && (extctx & EXTCTX_TLS1_3_ONLY)) return 0;
    if (s->hit && (extctx & EXTCTX_IGNORE_ON_RESUMPTION)) return 0;
    return 1;
}

int tls_extension_wanted(const SSL* s, unsigned int extctx, unsigned int thisctx, int max_version) {
    if ((extctx & thisctx) == 0) return 0;
    if (!tls_extension_relevant(s, extctx, thisctx)) return 0;
    // Offering a TLS 1.3 extension makes sense only if the version range reaches TLS 1.3.
    // max_version is looked at for a ClientHello alone, because tls_construct_extensions leaves it
    // 0 for other messages.
    if ((extctx & EXTCTX_TLS1_3_ONLY) && (thisctx & EXTCTX_CLIENT_HELLO) &&
        (ssl_is_dtls(s) || max_version < TLS1_3_VERSION))
        return 0;
    return 1;
}

int tls_construct_extensions(SSL* s, WPACKET* pkt, unsigned int context, X509* x, size_t chainidx) {
    // In a ClientHello or TLS 1.2 ServerHello an empty block is dropped with its length field, as
    // those hellos may end without one. Other messages keep the two-byte length even when it is 0.
    if (!WPACKET_start_sub_packet_len__(pkt, 2) ||
        ((context & (EXTCTX_CLIENT_HELLO | EXTCTX_TLS1_2_SERVER_HELLO)) != 0 &&
         !WPACKET_set_sub_flags(pkt, WPACKET_FLAG_DROP_EMPTY))) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    int min_version = 0, max_version = 0;
    if (context & EXTCTX_CLIENT_HELLO) {
        const int reason = ssl_version_range(s, &min_version, &max_version, nullptr);
        if (reason != 0) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, reason);
            return 0;
        }
        custom_ext_reset_flags(custom_list(s));
    }
    // Custom extensions go first so that the built-in rows, whose last is the pre-shared key, end
    // the block. TLS 1.3 requires that extension to be last in a ClientHello, and
    // tls_collect_extensions rejects one that is not.
    if (!custom_ext_add(s, context, pkt, x, chainidx, max_version)) return 0;
    for (size_t i = 0; i < TLSEXT_IDX_NUM_BUILTINS; i++) {
        const TLS_EXTENSION_ROW& row = row_at(i);
        if (!tls_extension_wanted(s, row.context, context, max_version)) continue;
        // The server takes its function from the row; the client falls back on
        // tls_client_ext_constructor when the row has none. A null result skips the extension
        // without an error.
        const auto construct = s->server                        ? row.construct_stoc
                               : row.construct_ctos != nullptr ? row.construct_ctos
                                                               : tls_client_ext_constructor(i);
        if (construct == nullptr) continue;
        const int r = tamzel::call(construct, s, pkt, context, x, chainidx);
        if (r == EXTCONS_FAILED) return 0;
        if (r == EXTCONS_SENT && (context & kRequestContexts)) s->ext.extflags[i] |= EXTFLAG_SENT;
    }
    if (!WPACKET_end_sub(pkt)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

// On success the caller owns the array in *res, and len receives the number of slots, not of
// extensions present. On failure the array is freed and *res stays null.
int tls_collect_extensions(SSL* s, TLS_READ_CURSOR* packet, unsigned int context, TLS_RAW_EXTENSION** res,
                           size_t* len, int init) {
    *res = nullptr;
    TLS_CUSTOM_EXT_LIST* custom = custom_list(s);
    if (context & EXTCTX_CLIENT_HELLO) custom_ext_reset_flags(custom);
    const size_t num = TLSEXT_IDX_NUM_BUILTINS + custom_count(s);
    auto* raw = static_cast<TLS_RAW_EXTENSION*>(VARL_zalloc(num * sizeof(TLS_RAW_EXTENSION)));
    if (raw == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    size_t order = 0;
    // Reads through a copy of the cursor, which leaves the caller's packet where it was.
    TLS_READ_CURSOR exts = *packet;
    while (rpacket_remaining(&exts) > 0) {
        unsigned int type = 0;
        TLS_READ_CURSOR body;
        if (!rpacket_get_net_2(&exts, &type) || !rpacket_get_length_prefixed_2(&exts, &body)) {
            SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
            VARL_free(raw);
            return 0;
        }
        // num is one past the last slot and means that no match has been found yet.
        size_t idx = num;
        for (size_t i = 0; i < TLSEXT_IDX_NUM_BUILTINS; i++) {
            if (kExtensions[i].type != type) continue;
            if (!context_valid(s, kExtensions[i].context, context)) {
                SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_BAD_EXTENSION);
                VARL_free(raw);
                return 0;
            }
            idx = i;
            break;
        }
        if (idx == num) {
            size_t ci = 0;
            const TLS_CUSTOM_EXT* meth = custom_ext_lookup(custom, role_for(context), type, &ci);
            if (meth != nullptr) {
                if (!context_valid(s, meth->context, context)) {
                    SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_BAD_EXTENSION);
                    VARL_free(raw);
                    return 0;
                }
                idx = TLSEXT_IDX_NUM_BUILTINS + ci;
            }
        }
        if (idx == num) continue;  // unknown: ignored
        TLS_RAW_EXTENSION* e = &raw[idx];
        // A filled slot means a duplicate. The second test needs the pre-shared key to come last
        // in a ClientHello: its body is already consumed, so anything remaining follows it.
        if (e->present || (type == TLSEXT_TYPE_psk && (context & EXTCTX_CLIENT_HELLO) && rpacket_remaining(&exts) != 0)) {
            SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_BAD_EXTENSION);
            VARL_free(raw);
            return 0;
        }
        // In an answer, a built-in extension has to match one we sent. The types named here are
        // excepted; a server, for example, puts a cookie in its retry request unprompted, and
        // renegotiation info can answer the signalling suite instead of the extension. Custom
        // slots are not covered by this test.
        if (idx < TLSEXT_IDX_NUM_BUILTINS && (context & kRequestContexts) == 0 &&
            type != TLSEXT_TYPE_signed_certificate_timestamp && type != TLSEXT_TYPE_cookie &&
            type != TLSEXT_TYPE_renegotiate && !(s->ext.extflags[idx] & EXTFLAG_SENT) &&
            !(type == TLSEXT_TYPE_cryptopro_bug && (context & EXTCTX_TLS1_2_SERVER_HELLO))) {
            SSLfatal(s, TLS_AD_UNSUPPORTED_EXTENSION, SSL_R_UNSOLICITED_EXTENSION);
            VARL_free(raw);
            return 0;
        }
        e->data = body;
        e->present = 1;
        e->type = type;
        // Counts stored extensions only: if an ignored one comes first and two known ones follow,
        // those two get 0 and 1.
        e->received_order = order++;
        if (s->ext.debug_cb != nullptr) {
            using DebugCb = void (*)(SSL*, int, int, const unsigned char*, int, void*);
            tamzel::call(reinterpret_cast<DebugCb>(s->ext.debug_cb), s, s->server ? 0 : 1, static_cast<int>(type),
                         rpacket_data(&body), static_cast<int>(rpacket_remaining(&body)), s->ext.debug_arg);
        }
    }
    // Start functions run only once the whole block has been read without error, so a malformed
    // block does not reset what they clear. They run for absent extensions too, to remove what an
    // earlier message left behind.
    if (init) {
        for (size_t i = 0; i < TLSEXT_IDX_NUM_BUILTINS; i++) {
            const TLS_EXTENSION_ROW& row = kExtensions[i];
            if (row.init == nullptr || (row.context & context) == 0 || !tls_extension_relevant(s, row.context, context))
                continue;
            if (!tamzel::call(row.init, s, context)) {
                VARL_free(raw);
                return 0;
            }
        }
    }
    *res = raw;
    if (len != nullptr) *len = num;
    return 1;
}

int tls_parse_one_extension(SSL* s, size_t idx, unsigned int context, TLS_RAW_EXTENSION* exts, X509* x,
                            size_t chainidx) {
    if (exts == nullptr) return 1;
    TLS_RAW_EXTENSION* e = &exts[idx];
    if (!e->present || e->parsed) return 1;
    // Marked before the parser runs, so a caller may parse one extension early, out of order, and
    // tls_parse_extension_set will pass over it later.
    e->parsed = 1;
    if (idx < TLSEXT_IDX_NUM_BUILTINS) {
        const TLS_EXTENSION_ROW& row = row_at(idx);
        if (!tls_extension_relevant(s, row.context, context)) return 1;
        const auto parser = s->server                    ? row.parse_ctos
                            : row.parse_stoc != nullptr ? row.parse_stoc
                                                        : tls_client_ext_parser(idx);
        if (parser != nullptr) return tamzel::call(parser, s, &e->data, context, x, chainidx);
    }
    // Reached by custom slots, and by a relevant built-in extension that has no parser in this
    // role.
    return custom_ext_parse(s, context, e->type, rpacket_data(&e->data), rpacket_remaining(&e->data), x, chainidx);
}

int tls_parse_extension_set(SSL* s, unsigned int context, TLS_RAW_EXTENSION* exts, X509* x, size_t chainidx,
                            int fin) {
    const size_t num = TLSEXT_IDX_NUM_BUILTINS + custom_count(s);
    // Goes by slot, not by order on the wire, so a parser can rely on the rows above its own
    // having been handled. The pre-shared key is the last built-in row and so comes after the
    // others.
    for (size_t i = 0; i < num; i++)
        if (!tls_parse_one_extension(s, i, context, exts, x, chainidx)) return 0;
    if (fin) {
        for (size_t i = 0; i < TLSEXT_IDX_NUM_BUILTINS; i++) {
            const TLS_EXTENSION_ROW& row = kExtensions[i];
            // Finish functions run after everything is parsed, and for absent extensions too, with
            // sent as 0; that is how a missing one gets noticed. tls_extension_relevant is not
            // asked, so a function that depends on version or role has to test it itself. exts
            // must not be null when fin is set.
            if (row.final == nullptr || (row.context & context) == 0) continue;
            if (!tamzel::call(row.final, s, context, exts[i].present)) return 0;
        }
    }
    return 1;
}

// Returns 0 at the first extension that does not belong in context, without raising an alert, so
// the caller has to do that.
int tls_check_extension_contexts(SSL* s, unsigned int context, const TLS_RAW_EXTENSION* exts) {
    const size_t num = TLSEXT_IDX_NUM_BUILTINS + custom_count(s);
    for (size_t i = 0; i < num; i++) {
        if (!exts[i].present) continue;
        unsigned int extctx = 0;
        if (i < TLSEXT_IDX_NUM_BUILTINS) {
            extctx = kExtensions[i].context;
        } else {
            const TLS_CUSTOM_EXT* meth = custom_ext_lookup(custom_list(s), role_for(context), exts[i].type, nullptr);
            if (meth == nullptr) return 0;
            extctx = meth->context;
        }
        if (!context_valid(s, extctx, context)) return 0;
    }
    return 1;
}

}  // extern "C"
