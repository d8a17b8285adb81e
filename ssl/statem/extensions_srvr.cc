// The server's side of each built-in extension: the parsers of what a
// client sends and the constructors of what the server answers. The
// extension table (extensions.cc) points at these.
#include <cstring>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/statem_server.h"
#include "internal/runtime.h"
#include "varnel/dtls.h"
#include "varnel/err.h"
#include "varnel/ocsp.h"
#include "varnel/signature.h"

namespace {

// The longest host name the server_name parser stores, in bytes and without the terminating zero;
// 255 passes and 256 raises an alert.
constexpr size_t TLSEXT_MAXLEN_host_name = 255;
constexpr int TLSEXT_STATUSTYPE_ocsp = 1;
// These are the mode bytes a client sends. KE is 0 and so cannot serve as a bit in a mask, which
// is why the flags below carry separate values, 1 and 2, that can be combined in psk_kex_mode.
constexpr int TLSEXT_KEX_MODE_KE = 0, TLSEXT_KEX_MODE_KE_DHE = 1;
constexpr int TLSEXT_KEX_MODE_FLAG_KE = 1, TLSEXT_KEX_MODE_FLAG_KE_DHE = 2;
constexpr int SSL_SECOP_CURVE_SUPPORTED = 0x20004;
// Cipher mask bits that tls_construct_stoc_etm tests to leave out the suites where
// encrypt-then-MAC does not apply.
constexpr uint32_t SSL_AEAD_MAC = 0x40, SSL_RC4_ENC = 0x4, SSL_GOST_CNT_ENC = 0x400 | 0x40000,
                   SSL_MAGMA_ENC = 0x400000, SSL_KUZ_ENC = 0x800000;

// Raises the decode alert and yields 0, the parsers' failure value, so a parser can end with a
// single return statement.
int bad_extension(SSL* s) {
    SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_BAD_EXTENSION);
    return 0;
}

// An external PSK for a pre_shared_key identity: the PSK session-lookup
// callback, then the PSK server callback (its key becomes a TLS 1.3 session
// on TLS_AES_128_GCM_SHA256). *out stays NULL without one; 0 after a fatal
// alert.
constexpr size_t kMaxPskIdentity = 256, kMaxPskKey = 512;

// The internal-error twin of bad_extension for functions that report failure as 0. Constructors
// use construct_failed instead, because they return an EXTCONS value.
int internal_error(SSL* s) {
    SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    return 0;
}

// The caller tells three results apart: 0 means an alert was raised, 1 with *out set means a
// session the caller must release, and 1 with *out null means this identity is not an external PSK
// and may still be a ticket.
int external_psk_session(SSL* s, const TLS_READ_CURSOR* identity, SSL_SESSION** out) {
    using LookupCb = int (*)(SSL*, const unsigned char*, size_t, SSL_SESSION**);
    using ServerCb = unsigned int (*)(SSL*, const char*, unsigned char*, unsigned int);
    *out = nullptr;
    const size_t idlen = rpacket_remaining(identity);
    // A zero return from the lookup callback is a hard failure that ends the handshake. "No such
    // identity" is a nonzero return that leaves *out null, and then the second callback gets its
    // turn.
    if (s->psk_find_session_cb != nullptr &&
        !tamzel::call(reinterpret_cast<LookupCb>(s->psk_find_session_cb), s, rpacket_data(identity), idlen, out)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_BAD_EXTENSION);
        return 0;
    }
    // An identity longer than 256 bytes is not an error here. It is just not shown to the server
    // callback, and the caller goes on to try it as a ticket.
    if (*out != nullptr || s->psk_server_callback == nullptr || idlen > kMaxPskIdentity) return 1;
    char* name = nullptr;
    // The server callback takes a C string while the identity is a counted range inside the
    // message, so it needs a terminated copy, freed right after the call.
    if (!rpacket_strndup(identity, &name)) return internal_error(s);
    unsigned char psk[kMaxPskKey];
    const unsigned int n =
        tamzel::call(reinterpret_cast<ServerCb>(s->psk_server_callback), s, static_cast<const char*>(name), psk,
                     static_cast<unsigned int>(sizeof psk));
    VARL_free(name);
    // The callback's return is a key length. Zero means no key and leaves ok true with *out null;
    // 1 to 512 builds a session; anything above the buffer size counts as an internal error.
    int ok = n <= sizeof psk;
    if (ok && n > 0) {
        static constexpr unsigned char kAes128GcmSha256[] = {0x13, 0x01};
        const SSL_CIPHER* cipher = SSL_CIPHER_find_by_code(s, kAes128GcmSha256);
        SSL_SESSION* sess = cipher != nullptr ? SSL_SESSION_new() : nullptr;
        // The setters run only if a session was created, and one failing step leaves ok false, so
        // the half-built session is released below and never reaches *out.
        ok = sess != nullptr && SSL_SESSION_set1_master_key(sess, psk, n) &&
             SSL_SESSION_set_cipher_suite(sess, cipher) && SSL_SESSION_set_protocol(sess, TLS1_3_VERSION);
        if (ok)
            *out = sess;
        else
            SSL_SESSION_release(sess);
    }
    // Every path after the server callback comes through here, so the key does not stay on the
    // stack whether or not the session was built.
    VARNEL_wipe(psk, sizeof psk);
    return ok ? 1 : internal_error(s);
}

// The stateless HelloRetryRequest cookie: format 1, version, group, suite,
// key-share-requested, creation time, the first ClientHello's hash, the
// application's cookie, then an HMAC-SHA-256 under the context's key.
constexpr unsigned int kCookieFormat = 1;
// A cookie built here fits easily: 17 bytes of fixed fields, 2 + 64 for the hash and 1 + 255 for
// the application's part make 339, and the MAC brings it to 371. kAppCookieMax is also the most
// that a one-byte length can express.
constexpr size_t kCookieMacLen = 32, kCookieMax = 4214, kAppCookieMax = 255, kMaxHash = 64;
constexpr size_t kRebuiltHrrMax = 4300;
// In seconds, compared with the creation time stored in the cookie.
constexpr uint64_t kCookieLifetime = 600;

// Shared by the cookie's constructor and its parser, so both pick the key, library context and
// digest in the same way. It writes exactly 32 bytes to mac and raises its own alert on failure,
// so callers just return.
int cookie_mac(SSL* s, const unsigned char* data, size_t len, unsigned char mac[kCookieMacLen]) {
    // The session context comes first, so a connection whose ctx differs from session_ctx still
    // makes and checks cookies under one key.
    SSL_CTX* sctx = s->session_ctx != nullptr ? s->session_ctx : s->ctx;
    EVP_PKEY* key = EVP_PKEY_make_raw_private_key_ex(sctx->libctx, "HMAC", sctx->propq, sctx->ext.cookie_hmac_key,
                                                    sizeof sctx->ext.cookie_hmac_key);
    EVP_MD_CTX* md = key != nullptr ? EVP_MD_CTX_alloc() : nullptr;
    // Reached when either the key or the digest context could not be made. The key may exist at
    // this point, so it is released here too.
    if (md == nullptr) {
        EVP_PKEY_release(key);
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // Passed in as the room available and read back as the length written; anything but 32 is
    // treated as a failure, since the parser cuts a fixed 32 bytes off the end.
    size_t maclen = kCookieMacLen;
    const bool ok = EVP_DigestSignStart_ex(md, nullptr, "SHA2-256", sctx->libctx, sctx->propq, key, nullptr) > 0 &&
                    EVP_DigestSignOneShot(md, mac, &maclen, data, len) > 0 && maclen == kCookieMacLen;
    EVP_MD_CTX_dispose(md);
    EVP_PKEY_release(key);
    if (!ok) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

// The constructors' counterpart of internal_error: it returns EXTCONS_FAILED, which must stay
// distinct from EXTCONS_NOT_SENT, where nothing went wrong.
int construct_failed(SSL* s) {
    SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    return EXTCONS_FAILED;
}

// An extension of `type` with empty data.
int empty_extension(SSL* s, WPACKET* pkt, unsigned int type) {
    // For type 0x0017 this writes the four bytes 00 17 00 00.
    if (!WPACKET_put_bytes_u16(pkt, type) || !WPACKET_put_bytes_u16(pkt, 0)) return construct_failed(s);
    return EXTCONS_SENT;
}

}  // namespace

extern "C" {

// ---- parsers ----

int tls_parse_ctos_renegotiate(SSL* s, TLS_READ_CURSOR* pkt, unsigned int, X509*, size_t) {
    // The body is one length byte followed by the client's Finished data from the previous
    // handshake. On a first handshake the stored length is 0, so the body that passes is a single
    // zero byte.
    unsigned int len = 0;
    const unsigned char* data = nullptr;
    if (!rpacket_get_1(pkt, &len) || !rpacket_get_bytes(pkt, &data, len) || rpacket_remaining(pkt) != 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_RENEGOTIATION_ENCODING_ERR);
        return 0;
    }
    // The lengths are compared first, so memcmp reads no further than either the message or the
    // stored value.
    if (len != s->s3.previous_client_finished_len ||
        std::memcmp(data, ssl_tls12_view(s)->previous_client_finished, len) != 0) {
        SSLfatal(s, TLS_AD_HANDSHAKE_FAILURE, SSL_R_RENEGOTIATION_MISMATCH);
        return 0;
    }
    // Asks tls_construct_stoc_renegotiate to answer; without this flag that constructor sends
    // nothing.
    s->s3.send_connection_binding = 1;
    return 1;
}

// Accepts a list with one host_name entry. For the nine-byte name "a.example" the list length is
// 12: one type byte, two length bytes and the name. What is done with the name depends on whether
// a session is being resumed.
int tls_parse_ctos_server_name(SSL* s, TLS_READ_CURSOR* pkt, unsigned int, X509*, size_t) {
    TLS_READ_CURSOR list, name;
    unsigned int type = 0;
    if (!rpacket_as_length_prefixed(pkt, 2, &list) || rpacket_remaining(&list) == 0 || !rpacket_get_1(&list, &type) ||
        type != TLSEXT_NAMETYPE_host_name || !rpacket_as_length_prefixed(&list, 2, &name))
        return bad_extension(s);
    // A TLS 1.3 handshake takes the name from the current ClientHello even when resuming. An older
    // resumption keeps the session's name and just compares, in the else branch.
    if (!s->hit || ssl_is_tls13(s)) {
        // The name is kept as a C string, so a zero byte inside it would make the stored name
        // shorter than the one the client sent.
        if (rpacket_remaining(&name) > TLSEXT_MAXLEN_host_name || rpacket_contains_zero_byte(&name)) {
            SSLfatal(s, TLS_AD_UNRECOGNIZED_NAME_SRV, SSL_R_BAD_EXTENSION);
            return 0;
        }
        // The old name is freed and the pointer cleared before the copy, so a failed copy does not
        // leave a pointer to freed memory behind.
        VARL_free(s->ext.hostname);
        s->ext.hostname = nullptr;
        if (!rpacket_strndup(&name, &s->ext.hostname)) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        s->servername_done = 1;
    } else {
        // On an older resumption the flag records whether the client asked for the session's own
        // name. A session without a name gives 0, and so does a different name; neither is an
        // error in this parser.
        const char* h = s->session != nullptr ? s->session->hostname : nullptr;
        s->servername_done = h != nullptr && std::strlen(h) == rpacket_remaining(&name) &&
                             std::memcmp(h, rpacket_data(&name), rpacket_remaining(&name)) == 0;
    }
    return 1;
}

int tls_parse_ctos_maxfragmentlen(SSL* s, TLS_READ_CURSOR* pkt, unsigned int, X509*, size_t) {
    unsigned int mode = 0;
    if (!rpacket_get_1(pkt, &mode) || rpacket_remaining(pkt) != 0) return bad_extension(s);
    // Modes 1 to 4 stand for 512, 1024, 2048 and 4096 bytes. A resumed session must be offered
    // with the mode it was created with, so a client cannot change the limit by resuming.
    if (mode < 1 || mode > 4 || s->session == nullptr ||
        (s->hit && mode != s->session->ext.max_fragment_len_mode)) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_SSL3_EXT_INVALID_MAX_FRAGMENT_LENGTH);
        return 0;
    }
    // The mode lives in the session and not in the connection, which is how resumption can check
    // it and where tls_construct_stoc_maxfragmentlen reads it back.
    s->session->ext.max_fragment_len_mode = static_cast<uint8_t>(mode);
    return 1;
}

int tls_parse_ctos_srp(SSL* s, TLS_READ_CURSOR* pkt, unsigned int, X509*, size_t) {
    TLS_READ_CURSOR name;
    if (!rpacket_as_length_prefixed(pkt, 1, &name) || rpacket_contains_zero_byte(&name)) return bad_extension(s);
    // The SRP state is fetched before the login is copied because the login is stored in it; null
    // is reported as an allocation failure.
    TLS_SRP_STATE* st = ssl_srp_state(s);
    if (st == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // The previous login goes first, so parsing a second ClientHello replaces the name and does
    // not leak it.
    VARL_free(st->login);
    st->login = nullptr;
    if (!rpacket_strndup(&name, &st->login)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

int tls_parse_ctos_ec_pt_formats(SSL* s, TLS_READ_CURSOR* pkt, unsigned int, X509*, size_t) {
    TLS_READ_CURSOR list;
    if (!rpacket_as_length_prefixed(pkt, 1, &list) || rpacket_remaining(&list) == 0) return bad_extension(s);
    // A resumed session has the framing checked but the list dropped.
    // tls_construct_stoc_ec_pt_formats answers only if a list is stored here.
    if (!s->hit) {
        VARL_free(s->ext.peer_ecpointformats);
        s->ext.peer_ecpointformats = nullptr;
        s->ext.peer_ecpointformats_len = 0;
        if (!rpacket_memdup(&list, &s->ext.peer_ecpointformats, &s->ext.peer_ecpointformats_len)) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
    }
    return 1;
}

// The list holds two-byte group ids, so an odd length is malformed: a length of 4 gives two groups
// and 5 is refused. The key_share parser reads the stored list, so this parser has to run before
// it.
int tls_parse_ctos_supported_groups(SSL* s, TLS_READ_CURSOR* pkt, unsigned int, X509*, size_t) {
    TLS_READ_CURSOR list;
    if (!rpacket_as_length_prefixed(pkt, 2, &list) || rpacket_remaining(&list) == 0 ||
        rpacket_remaining(&list) % 2 != 0)
        return bad_extension(s);
    // TLS 1.3 can do a fresh key exchange while resuming, so it needs the groups even on a hit;
    // older resumptions do no key exchange and skip them.
    if (!s->hit || ssl_is_tls13(s)) {
        VARL_free(s->ext.peer_supportedgroups);
        s->ext.peer_supportedgroups = nullptr;
        s->ext.peer_supportedgroups_len = 0;
        if (!tls1_save_u16(&list, &s->ext.peer_supportedgroups, &s->ext.peer_supportedgroups_len)) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
    }
    return 1;
}

// The ticket is not opened here. The raw bytes, possibly none, go to the application's callback if
// one is set, and a zero return from it ends the handshake.
int tls_parse_ctos_session_ticket(SSL* s, TLS_READ_CURSOR* pkt, unsigned int, X509*, size_t) {
    using TicketExtCb = int (*)(SSL*, const unsigned char*, int, void*);
    if (s->ext.session_ticket_cb != nullptr &&
        !tamzel::call(reinterpret_cast<TicketExtCb>(s->ext.session_ticket_cb), s, rpacket_data(pkt),
                      static_cast<int>(rpacket_remaining(pkt)), s->ext.session_ticket_cb_arg)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

int tls_parse_ctos_status_request(SSL* s, TLS_READ_CURSOR* pkt, unsigned int, X509* x, size_t) {
    // Nothing is recorded when resuming, where no certificate is sent, or when the extension
    // arrives attached to a certificate and not in the ClientHello.
    if (s->hit || x != nullptr) return 1;
    unsigned int type = 0;
    if (!rpacket_get_1(pkt, &type)) return bad_extension(s);
    // An unknown status type is not an error: the request is marked as absent with -1 and the rest
    // of the body is left unread.
    if (type != TLSEXT_STATUSTYPE_ocsp) {
        s->ext.status_type = -1;
        return 1;
    }
    s->ext.status_type = TLSEXT_STATUSTYPE_ocsp;
    TLS_READ_CURSOR ids, exts;
    if (!rpacket_get_length_prefixed_2(pkt, &ids)) return bad_extension(s);
    // Responder ids and request extensions are kept for the status
    // callback; each must decode to exactly its length.
    ssl_free_ocsp_ids(s);
    // Cleared so that an empty id list leaves a null stack, and so that ids from an earlier
    // ClientHello are not mixed with the new ones.
    s->ext.ocsp_ids = nullptr;
    if (rpacket_remaining(&ids) > 0 && (s->ext.ocsp_ids = VARNEL_sk_create(nullptr)) == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    while (rpacket_remaining(&ids) > 0) {
        TLS_READ_CURSOR id;
        if (!rpacket_get_length_prefixed_2(&ids, &id) || rpacket_remaining(&id) == 0) return bad_extension(s);
        const unsigned char* der = rpacket_data(&id);
        const unsigned char* p = der;
        const long len = static_cast<long>(rpacket_remaining(&id));
        OCSP_RESPID* rid = OCSP_RESPID_decode(nullptr, &p, len);
        if (rid == nullptr) return bad_extension(s);
        // The decoder moves p past what it consumed, so p short of the end means there are bytes
        // after the DER value, and the id is refused.
        if (p != der + len) {
            OCSP_RESPID_release(rid);
            return bad_extension(s);
        }
        // After a successful append the stack held by the connection owns the id; if the append
        // fails it is still ours and has to be released here.
        if (VARNEL_sk_append(s->ext.ocsp_ids, rid) <= 0) {
            OCSP_RESPID_release(rid);
            return internal_error(s);
        }
    }
    if (!rpacket_as_length_prefixed(pkt, 2, &exts)) return bad_extension(s);
    if (rpacket_remaining(&exts) > 0) {
        ssl_free_ocsp_exts(s);
        s->ext.ocsp_exts = nullptr;
        const unsigned char* der = rpacket_data(&exts);
        const unsigned char* p = der;
        const long len = static_cast<long>(rpacket_remaining(&exts));
        s->ext.ocsp_exts = X509_EXTENSIONS_from_der(nullptr, &p, len);
        if (s->ext.ocsp_exts == nullptr || p != der + len) return bad_extension(s);
    }
    return 1;
}

int tls_parse_ctos_next_proto_neg(SSL* s, TLS_READ_CURSOR*, unsigned int, X509*, size_t) {
    // NPN is not renegotiated, so later handshakes leave the flag alone.
    // tls_construct_stoc_next_proto_neg reads and resets it.
    if (ssl_is_first_handshake(s)) s->s3.npn_seen = 1;
    return 1;
}

int tls_parse_ctos_alpn(SSL* s, TLS_READ_CURSOR* pkt, unsigned int, X509*, size_t) {
    // A renegotiation keeps the protocol already agreed, so a new list is ignored without being
    // checked.
    if (!ssl_is_first_handshake(s)) return 1;
    TLS_READ_CURSOR list;
    // The shortest valid list is 2 bytes: a length byte and a one-byte protocol name.
    if (!rpacket_as_length_prefixed(pkt, 2, &list) || rpacket_remaining(&list) < 2) return bad_extension(s);
    // The walk uses a copy of the cursor, so list still spans all the names when it is duplicated
    // below. For "h2" and "http/1.1" that is 3 + 9 = 12 bytes, with the length bytes kept.
    // Checking them all first means that a bad list does not replace a stored one.
    TLS_READ_CURSOR walk = list;
    do {
        TLS_READ_CURSOR proto;
        if (!rpacket_get_length_prefixed_1(&walk, &proto) || rpacket_remaining(&proto) == 0) return bad_extension(s);
    } while (rpacket_remaining(&walk) != 0);
    VARL_free(s->s3.alpn_proposed);
    s->s3.alpn_proposed = nullptr;
    s->s3.alpn_proposed_len = 0;
    if (!rpacket_memdup(&list, &s->s3.alpn_proposed, &s->s3.alpn_proposed_len)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

// The client's SRTP profiles: of those the server also offers, the one
// that stands first in the server's list is selected.
int tls_parse_ctos_use_srtp(SSL* s, TLS_READ_CURSOR* pkt, unsigned int, X509*, size_t) {
    VARNEL_PTR_STACK* ours = SSL_get_srtp_profile_list(s);
    if (ours == nullptr) return 1;
    unsigned int listlen = 0;
    // Profile ids take two bytes, so the length must be even, and it must fit in what remains.
    // This check is what lets the loop read ids without testing the result.
    if (!rpacket_get_net_2(pkt, &listlen) || (listlen & 1) != 0 || rpacket_remaining(pkt) < listlen) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_BAD_SRTP_PROTECTION_PROFILE_LIST);
        return 0;
    }
    s->srtp_profile = nullptr;
    // best is the position in our list of the best match so far, starting just past the end. Only
    // positions before it are searched, so a later match must rank higher. With ours as A, B, C
    // and the client sending C then A, best goes 3, 2, 0 and A is selected.
    int best = VARNEL_sk_count(ours);
    for (; listlen > 0; listlen -= 2) {
        unsigned int id = 0;
        rpacket_get_net_2(pkt, &id);
        for (int i = 0; i < best; i++) {
            auto* prof = static_cast<const SRTP_PROFILE*>(VARNEL_sk_value(ours, i));
            if (prof->id == id) {
                s->srtp_profile = const_cast<SRTP_PROFILE*>(prof);
                best = i;
                break;
            }
        }
    }
    unsigned int mki = 0;
    if (!rpacket_get_1(pkt, &mki)) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_BAD_SRTP_PROTECTION_PROFILE_LIST);
        return 0;
    }
    // The MKI is checked for length and then discarded; the answer carries an empty one.
    if (!rpacket_skip(pkt, mki) || rpacket_remaining(pkt) != 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_BAD_SRTP_MKI_VALUE);
        return 0;
    }
    return 1;
}

int tls_parse_ctos_encrypt_then_mac(SSL* s, TLS_READ_CURSOR*, unsigned int, X509*, size_t) {
    // This records the client's offer only. tls_construct_stoc_etm clears the flag again if the
    // chosen cipher has no use for it, so the flag is not final until that has run.
    if (!(s->options & SSL_OP_NO_ENCRYPT_THEN_MAC)) s->ext.use_etm = 1;
    return 1;
}

int tls_parse_ctos_ems(SSL* s, TLS_READ_CURSOR* pkt, unsigned int, X509*, size_t) {
    if (rpacket_remaining(pkt) != 0) return bad_extension(s);
    // tls_construct_stoc_ems answers on the strength of this flag, so with the option set the
    // extension is neither recorded nor echoed.
    if (!(s->options & SSL_OP_NO_EXTENDED_MASTER_SECRET)) s->s3.flags |= TLS1_FLAGS_RECEIVED_EXTMS;
    return 1;
}

namespace {
// Common body of the two signature algorithm parsers. cert tells tls1_save_sigalgs which of them
// is calling, 1 for the certificate list and 0 for the handshake one. On a resumption the framing
// is checked and nothing is saved.
int parse_sigalg_list(SSL* s, TLS_READ_CURSOR* pkt, int cert) {
    TLS_READ_CURSOR list;
    if (!rpacket_as_length_prefixed(pkt, 2, &list) || rpacket_remaining(&list) == 0) return bad_extension(s);
    if (!s->hit && !tls1_save_sigalgs(s, &list, cert)) return bad_extension(s);
    return 1;
}
}  // namespace

int tls_parse_ctos_sig_algs_cert(SSL* s, TLS_READ_CURSOR* pkt, unsigned int, X509*, size_t) {
    return parse_sigalg_list(s, pkt, 1);
}

int tls_parse_ctos_sig_algs(SSL* s, TLS_READ_CURSOR* pkt, unsigned int, X509*, size_t) {
    return parse_sigalg_list(s, pkt, 0);
}

int tls_parse_ctos_post_handshake_auth(SSL* s, TLS_READ_CURSOR* pkt, unsigned int, X509*, size_t) {
    if (rpacket_remaining(pkt) != 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_POST_HANDSHAKE_AUTH_ENCODING_ERR);
        return 0;
    }
    // Records that the client can take a certificate request after the handshake; the extension
    // has no body, so its presence is the whole message.
    s->post_handshake_auth = PHA_EXT_RECEIVED;
    return 1;
}

// Must run before the key_share and psk parsers, which consult psk_kex_mode. Unknown modes are
// skipped. For a client that sends both 1 and 0, the result is flag 2 by default and flags 2 and 1
// together if SSL_OP_ALLOW_NO_DHE_KEX is set.
int tls_parse_ctos_psk_kex_modes(SSL* s, TLS_READ_CURSOR* pkt, unsigned int, X509*, size_t) {
    TLS_READ_CURSOR modes;
    if (!rpacket_as_length_prefixed(pkt, 1, &modes) || rpacket_remaining(&modes) == 0) return bad_extension(s);
    unsigned int mode = 0;
    while (rpacket_get_1(&modes, &mode)) {
        if (mode == TLSEXT_KEX_MODE_KE_DHE)
            s->ext.psk_kex_mode |= TLSEXT_KEX_MODE_FLAG_KE_DHE;
        else if (mode == TLSEXT_KEX_MODE_KE && (s->options & SSL_OP_ALLOW_NO_DHE_KEX))
            s->ext.psk_kex_mode |= TLSEXT_KEX_MODE_FLAG_KE;
    }
    return 1;
}

// Picks the first share, in the client's order, whose group the server also accepts, and leaves
// the public key in peer_tmp and its group in group_id. If none fits, it still succeeds with
// peer_tmp null, which the constructor and the cookie code read as "no usable share". The client's
// supported_groups must already be stored.
int tls_parse_ctos_key_share(SSL* s, TLS_READ_CURSOR* pkt, unsigned int, X509*, size_t) {
    // A PSK handshake without a Diffie-Hellman exchange has no use for the shares.
    if (s->hit && !(s->ext.psk_kex_mode & TLSEXT_KEX_MODE_FLAG_KE_DHE)) return 1;
    if (s->s3.peer_tmp != nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    TLS_READ_CURSOR shares;
    if (!rpacket_as_length_prefixed(pkt, 2, &shares)) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return 0;
    }
    const uint16_t* srvrgroups = nullptr;
    size_t srvr_num = 0;
    tls1_configured_groups(s, &srvrgroups, &srvr_num);
    const uint16_t* clntgroups = s->ext.peer_supportedgroups;
    const size_t clnt_num = s->ext.peer_supportedgroups_len;
    // Each share is checked against the client's own group list, so a key_share without
    // supported_groups cannot be judged and is refused.
    if (clnt_num == 0) {
        SSLfatal(s, TLS_AD_MISSING_EXTENSION, SSL_R_MISSING_SUPPORTED_GROUPS_EXTENSION);
        return 0;
    }
    // group_id is already set here when a HelloRetryRequest has asked for a group, and then an
    // empty list fails to answer it. In a first ClientHello an empty list is allowed.
    if (s->s3.group_id != 0 && rpacket_remaining(&shares) == 0) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_BAD_KEY_SHARE);
        return 0;
    }
    bool found = false;
    while (rpacket_remaining(&shares) > 0) {
        unsigned int group = 0;
        TLS_READ_CURSOR key;
        if (!rpacket_get_net_2(&shares, &group) || !rpacket_get_length_prefixed_2(&shares, &key)) {
            SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
            return 0;
        }
        if (rpacket_remaining(&key) == 0) {  // key_exchange<1..2^16-1>
            SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_BAD_KEY_SHARE);
            return 0;
        }
        // The loop goes on after a choice so that the framing of the remaining shares is still
        // checked, but their groups are not looked at.
        if (found) continue;
        // After a HelloRetryRequest exactly one share, of the asked group.
        if (s->s3.group_id != 0 && (group != s->s3.group_id || rpacket_remaining(&shares) != 0)) {
            SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_BAD_KEY_SHARE);
            return 0;
        }
        // A client may only send shares for groups it also listed, so this is an error, whereas a
        // group that the server lacks is passed over on the next check.
        if (!ssl_group_in_list(s, static_cast<uint16_t>(group), clntgroups, clnt_num, 0)) {
            SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_BAD_KEY_SHARE);
            return 0;
        }
        if (!ssl_group_in_list(s, static_cast<uint16_t>(group), srvrgroups, srvr_num, 1)) continue;
        // The share arrives as bare bytes, so a key object with the group's parameters is made
        // first and the client's public value is then loaded into it.
        s->s3.peer_tmp = ssl_generate_param_group(s, static_cast<uint16_t>(group));
        if (s->s3.peer_tmp == nullptr) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_UNABLE_TO_FIND_ECDH_PARAMETERS);
            return 0;
        }
        s->s3.group_id = static_cast<uint16_t>(group);
        if (!tls13_set_peer_share(s->s3.peer_tmp, rpacket_data(&key), rpacket_remaining(&key))) {
            SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_BAD_KEY_SHARE);
            return 0;
        }
        found = true;
    }
    return 1;
}

// Restores the state of a server that kept nothing after its HelloRetryRequest. The MAC is checked
// first, then the fields, age and application part; then the first exchange is put back into the
// transcript. Success without cookieok set means that the cookie was ignored.
int tls_parse_ctos_cookie(SSL* s, TLS_READ_CURSOR* pkt, unsigned int, X509*, size_t) {
    using CookieCheck = int (*)(SSL*, const unsigned char*, size_t);
    if (s->ctx->verify_stateless_cookie_cb == nullptr || !(s->s3.flags & TLS1_FLAGS_STATELESS)) return 1;
    TLS_READ_CURSOR cookie;
    if (!rpacket_as_length_prefixed(pkt, 2, &cookie) || rpacket_remaining(&cookie) < kCookieMacLen) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return 0;
    }
    const unsigned char* data = rpacket_data(&cookie);
    // The last 32 bytes are the MAC and everything before them is the data it covers. The length
    // check above keeps this subtraction from wrapping.
    const size_t datalen = rpacket_remaining(&cookie) - kCookieMacLen;
    unsigned char mac[kCookieMacLen];
    if (!cookie_mac(s, data, datalen, mac)) return 0;
    // No field is parsed until the MAC matches, so what follows reads only bytes that were signed
    // under this key.
    if (CRYPTO_compare_fixed_time(mac, data + datalen, kCookieMacLen) != 0) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_COOKIE_MISMATCH);
        return 0;
    }
    TLS_READ_CURSOR in;
    rpacket_init(&in, data, datalen);
    unsigned int format = 0, version = 0, group = 0, code = 0, key_share = 0;
    if (!rpacket_get_net_2(&in, &format)) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return 0;
    }
    if (format != kCookieFormat) return 1;  // not one of ours: ignored
    if (!rpacket_get_net_2(&in, &version) || version != TLS1_3_VERSION) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_BAD_PROTOCOL_VERSION_NUMBER);
        return 0;
    }
    unsigned char suite[2] = {0, 0};
    if (!rpacket_get_net_2(&in, &group) || !rpacket_copy_bytes(&in, suite, 2)) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return 0;
    }
    code = (static_cast<unsigned int>(suite[0]) << 8) | suite[1];
    // The second ClientHello must lead to the same group and suite as the first. group_id comes
    // from the key_share parser and new_cipher from suite selection, so both have to be settled
    // before this parser runs.
    if (group != s->s3.group_id || s->s3.new_cipher != SSL_cipher_by_code_checked(s, suite, 0)) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_BAD_CIPHER);
        return 0;
    }
    uint32_t hi = 0, lo = 0;
    TLS_READ_CURSOR hash, app;
    // Field order and widths mirror tls_construct_stoc_cookie; a change on one side needs the same
    // change on the other. The eight-byte time is read as two four-byte halves, and nothing may be
    // left over.
    if (!rpacket_get_1(&in, &key_share) || !rpacket_get_net(&in, 4, &hi) || !rpacket_get_net(&in, 4, &lo) ||
        !rpacket_get_length_prefixed_2(&in, &hash) || !rpacket_get_length_prefixed_1(&in, &app) ||
        rpacket_remaining(&in) != 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return 0;
    }
    const uint64_t made = (static_cast<uint64_t>(hi) << 32) | lo;
    const uint64_t now = static_cast<uint64_t>(tamzel::rt::time(nullptr));
    // A cookie made at 1000 is still accepted at 1600 and ignored at 1601. The test for a time in
    // the future comes first, because the unsigned subtraction would otherwise wrap.
    if (made > now || now - made > kCookieLifetime) return 1;  // stale: ignored
    if (tamzel::call(reinterpret_cast<CookieCheck>(s->ctx->verify_stateless_cookie_cb), s, rpacket_data(&app),
                     rpacket_remaining(&app)) == 0) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_COOKIE_MISMATCH);
        return 0;
    }
    // The HelloRetryRequest we sent, rebuilt for the transcript.
    unsigned char hrr[kRebuiltHrrMax];
    WPACKET w;
    size_t hrrlen = 0;
    // The transcript hash covers the exact bytes that were sent, so the rebuilt message must match
    // them in every field and in extension order: supported_versions, key_share if it was
    // requested, then the cookie with its MAC. The leading 2 is the ServerHello message type,
    // which a HelloRetryRequest shares.
    const bool built =
        WPACKET_init_fixed_len(&w, hrr, sizeof hrr, 0) && WPACKET_put_bytes_u8(&w, 2) &&
        WPACKET_start_sub_packet_len__(&w, 3) && WPACKET_put_bytes_u16(&w, TLS1_2_VERSION) &&
        WPACKET_append_bytes(&w, kHrrRandom, sizeof kHrrRandom) &&
        WPACKET_sub_append_bytes(&w, s->tmp_session_id, s->tmp_session_id_len, 1) &&
        WPACKET_put_bytes_u16(&w, code) && WPACKET_put_bytes_u8(&w, 0) && WPACKET_start_sub_packet_len__(&w, 2) &&
        WPACKET_put_bytes_u16(&w, TLSEXT_TYPE_supported_versions) && WPACKET_put_bytes_u16(&w, 2) &&
        WPACKET_put_bytes_u16(&w, static_cast<uint64_t>(s->version)) &&
        (!key_share || (WPACKET_put_bytes_u16(&w, 0x0033) && WPACKET_put_bytes_u16(&w, 2) &&
                        WPACKET_put_bytes_u16(&w, s->s3.group_id))) &&
        WPACKET_put_bytes_u16(&w, TLSEXT_TYPE_cookie) && WPACKET_start_sub_packet_len__(&w, 2) &&
        WPACKET_sub_append_bytes(&w, data, datalen + kCookieMacLen, 2) && WPACKET_end_sub(&w) &&
        WPACKET_end_sub(&w) && WPACKET_end_sub(&w) && WPACKET_bytes_written(&w, &hrrlen) && WPACKET_complete(&w);
    if (!built) {
        WPACKET_release(&w);
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // The transcript restarts from the first ClientHello's hash, which the cookie carried,
    // followed by the rebuilt message; the first ClientHello itself is no longer available.
    if (!tls13_restart_transcript_with_hash(s, rpacket_data(&hash), rpacket_remaining(&hash), hrr, hrrlen))
        return 0;
    // From here on the connection looks as if it had sent the HelloRetryRequest itself.
    s->hello_retry_request = HRR_PENDING;
    s->ext.cookieok = 1;
    return 1;
}

int tls_parse_ctos_early_data(SSL* s, TLS_READ_CURSOR* pkt, unsigned int, X509*, size_t) {
    if (rpacket_remaining(pkt) != 0) return bad_extension(s);
    // A client must not offer early data again once it has been sent a HelloRetryRequest.
    if (s->hello_retry_request != HRR_NONE) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_BAD_EXTENSION);
        return 0;
    }
    return 1;
}

// Tries the identities in order, each first as an external PSK and then as a ticket, and stops at
// the first whose hash matches the chosen cipher. It then verifies that identity's binder and
// installs the session. The kex modes must be parsed and the cipher chosen beforehand, and the
// binder check needs this to be the last extension in the ClientHello.
int tls_parse_ctos_psk(SSL* s, TLS_READ_CURSOR* pkt, unsigned int, X509*, size_t) {
    // Without a usable exchange mode no PSK can be used, so the offer is ignored and a full
    // handshake follows.
    if (!(s->ext.psk_kex_mode & (TLSEXT_KEX_MODE_FLAG_KE | TLSEXT_KEX_MODE_FLAG_KE_DHE))) return 1;
    TLS_READ_CURSOR identities;
    if (!rpacket_get_length_prefixed_2(pkt, &identities)) return bad_extension(s);
    s->ext.ticket_expected = 0;
    SSL_SESSION* sess = nullptr;
    const EVP_MD* md = nullptr;
    int external = 0;
    unsigned int id = 0;
    for (;; id++) {
        if (rpacket_remaining(&identities) == 0) return 1;  // nothing usable: a full handshake
        TLS_READ_CURSOR identity;
        unsigned long age = 0;
        if (!rpacket_get_length_prefixed_2(&identities, &identity) || !rpacket_get_net_4(&identities, &age))
            return bad_extension(s);
        if (!external_psk_session(s, &identity, &sess)) return 0;
        if (sess != nullptr) {
            // The connection's session id context is written into the session below, so this is
            // done on a private copy and the one obtained from the callback is released.
            SSL_SESSION* copy = ssl_session_dup(sess, 0);
            SSL_SESSION_release(sess);
            sess = copy;
            if (sess == nullptr) return internal_error(s);
            std::memcpy(sess->sid_ctx, s->sid_ctx, s->sid_ctx_length);
            sess->sid_ctx_length = s->sid_ctx_length;
            external = 1;
            // Early data is encrypted under the first identity offered, so no later one can allow
            // it.
            if (id == 0) s->ext.early_data_ok = 1;
            s->ext.ticket_expected = 1;
        } else {
            // Replay protection needs a record of which tickets were used, so it makes the server
            // look tickets up in its cache even where stateless tickets are allowed.
            const bool anti_replay = s->max_early_data != 0 && !(s->options & SSL_OP_NO_ANTI_REPLAY);
            const unsigned char* tick = rpacket_data(&identity);
            const size_t ticklen = rpacket_remaining(&identity);
            const int r = (s->options & SSL_OP_NO_TICKET) || anti_replay
                              ? tls_find_stateful_ticket(s, tick, ticklen, &sess)
                              : tls_open_ticket(s, tick, ticklen, nullptr, 0, &sess);
            // An empty identity is malformed and a fatal result ends the handshake. Other
            // failures, such as a ticket that cannot be opened, just move on to the next identity.
            if (r == TICKET_EMPTY) return bad_extension(s);
            if (r == TICKET_FATAL_ERR_MALLOC || r == TICKET_FATAL_ERR_OTHER) return internal_error(s);
            if (r != TICKET_SUCCESS && r != TICKET_SUCCESS_RENEW) continue;
            // With anti-replay the first use takes the session out of the cache.
            if (anti_replay && !tls_claim_early_data_session(s, sess)) {
                SSL_SESSION_release(sess);
                sess = nullptr;
                continue;
            }
            if (id == 0 && tls_ticket_age_acceptable(sess, static_cast<uint32_t>(age), ssl_session_now()))
                s->ext.early_data_ok = 1;
        }
        // The low byte of digest_pair selects the handshake hash. A PSK is tied to a hash and not
        // to a full suite, so a different cipher with the same hash is acceptable.
        md = sess->cipher != nullptr ? ssl_digest_by_index(s->ctx, static_cast<int>(sess->cipher->digest_pair & 0xFF))
                                     : nullptr;
        const EVP_MD* chosen =
            s->s3.new_cipher != nullptr
                ? ssl_digest_by_index(s->ctx, static_cast<int>(s->s3.new_cipher->digest_pair & 0xFF))
                : nullptr;
        if (md == nullptr || chosen == nullptr) {
            SSL_SESSION_release(sess);
            return internal_error(s);
        }
        if (std::strcmp(EVP_MD_name_of(md), EVP_MD_name_of(chosen)) == 0) break;
        // The hash does not match, so everything this identity set is undone before the next one
        // is tried; otherwise early data or the external label could carry over to another
        // session.
        SSL_SESSION_release(sess);
        sess = nullptr;
        external = 0;
        s->ext.early_data_ok = 0;
        s->ext.ticket_expected = 0;
    }
    // The binder of the chosen identity, over the ClientHello up to the binder list.
    const auto* msgstart = reinterpret_cast<const unsigned char*>(s->init_buf->data);
    // pkt points into the handshake buffer and now stands just after the identities, so the
    // pointer difference is the length of the message that the binder covers.
    const size_t binderoffset = static_cast<size_t>(rpacket_data(pkt) - msgstart);
    TLS_READ_CURSOR binders, binder;
    bool framed = rpacket_get_length_prefixed_2(pkt, &binders) != 0;
    // Binders stand in the same order as identities, so id + 1 reads end on the right one: if the
    // second identity was chosen, id is 1 and the loop reads two.
    for (unsigned int i = 0; framed && i <= id; i++) framed = rpacket_get_length_prefixed_1(&binders, &binder) != 0;
    // A binder is an HMAC and so is as long as the hash, 32 bytes for SHA-256.
    if (!framed || rpacket_remaining(&binder) != static_cast<size_t>(EVP_MD_get_size(md))) {
        SSL_SESSION_release(sess);
        return bad_extension(s);
    }
    if (tls_psk_do_binder(s, md, msgstart, binderoffset, rpacket_data(&binder), nullptr, sess, 0, external) != 1) {
        SSL_SESSION_release(sess);
        return 0;
    }
    // tls_construct_stoc_psk sends this index back to tell the client which identity was taken.
    s->ext.tick_identity = static_cast<int>(id);
    SSL_SESSION_release(s->session);
    // The connection takes over our reference, so sess is not released on this path, and the
    // session it held before was released above.
    s->session = sess;
    return 1;
}

// ---- constructors ----

int tls_construct_stoc_renegotiate(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    // Writes the client's and then the server's previous Finished data behind a one-byte length.
    // On a first handshake both are empty and the body is a single zero byte.
    if (!s->s3.send_connection_binding) return EXTCONS_NOT_SENT;
    const TLS12_ONLY_STATE* prev = ssl_tls12_view(s);
    if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_renegotiate) || !WPACKET_start_sub_packet_len__(pkt, 2) ||
        !WPACKET_start_sub_packet_len__(pkt, 1) ||
        !WPACKET_append_bytes(pkt, prev->previous_client_finished, s->s3.previous_client_finished_len) ||
        !WPACKET_append_bytes(pkt, prev->previous_server_finished, s->s3.previous_server_finished_len) ||
        !WPACKET_end_sub(pkt) || !WPACKET_end_sub(pkt))
        return construct_failed(s);
    return EXTCONS_SENT;
}

int tls_construct_stoc_server_name(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    // The answer is empty and merely confirms that the name was used. Resumptions before TLS 1.3
    // leave it out even if the name matched.
    if (s->servername_done != 1 || (s->hit && !ssl_is_tls13(s))) return EXTCONS_NOT_SENT;
    return empty_extension(s, pkt, 0x0000);
}

int tls_construct_stoc_maxfragmentlen(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    // The parser stored the client's mode in the session, so 0 here means that no limit was
    // negotiated and nothing is sent.
    const unsigned int mode = s->session != nullptr ? s->session->ext.max_fragment_len_mode : 0;
    if (mode < 1 || mode > 4) return EXTCONS_NOT_SENT;
    if (!WPACKET_put_bytes_u16(pkt, 0x0001) || !WPACKET_put_bytes_u16(pkt, 1) || !WPACKET_put_bytes_u8(pkt, mode))
        return construct_failed(s);
    return EXTCONS_SENT;
}

int tls_construct_stoc_ec_pt_formats(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    const SSL_CIPHER* c = s->s3.new_cipher;
    // Point formats matter only to elliptic curve suites, and an answer is allowed only if the
    // client sent the extension.
    if (c == nullptr || !((c->kx_mask & SSL_kECDHE) || (c->auth_mask & SSL_aECDSA)) ||
        s->ext.peer_ecpointformats == nullptr)
        return EXTCONS_NOT_SENT;
    const unsigned char* formats = nullptr;
    size_t n = 0;
    tls1_point_format_list(s, &formats, &n);
    if (!WPACKET_put_bytes_u16(pkt, 0x000B) || !WPACKET_start_sub_packet_len__(pkt, 2) ||
        !WPACKET_sub_append_bytes(pkt, formats, n, 1) || !WPACKET_end_sub(pkt))
        return construct_failed(s);
    return EXTCONS_SENT;
}

// Tells a TLS 1.3 client which groups the server would rather use. With usable groups X and Y,
// nothing is sent if the handshake already uses X; if it uses Y, both are listed.
int tls_construct_stoc_supported_groups(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    if (s->s3.group_id == 0) return EXTCONS_NOT_SENT;
    const uint16_t* groups = nullptr;
    size_t n = 0;
    tls1_configured_groups(s, &groups, &n);
    if (n == 0) return construct_failed(s);
    bool first = true;
    for (size_t i = 0; i < n; i++) {
        const uint16_t g = groups[i];
        // The current version is passed as both ends of the range, so groups valid only in other
        // versions are left out.
        if (!tls_group_fits_versions(s, g, s->version, s->version, 0, nullptr) ||
            !tls_group_security_allowed(s, g, SSL_SECOP_CURVE_SUPPORTED))
            continue;
        if (first) {
            // The client already uses our most preferred group.
            if (g == s->s3.group_id) return EXTCONS_NOT_SENT;
            // The headers wait until a first usable group is known to differ from the current one,
            // because nothing may have been written when the function returns EXTCONS_NOT_SENT.
            if (!WPACKET_put_bytes_u16(pkt, 0x000A) || !WPACKET_start_sub_packet_len__(pkt, 2) ||
                !WPACKET_start_sub_packet_len__(pkt, 2))
                return construct_failed(s);
            first = false;
        }
        if (!WPACKET_put_bytes_u16(pkt, g)) return construct_failed(s);
    }
    // first is still true when every configured group was filtered out, and no header has been
    // written in that case.
    if (first) return EXTCONS_NOT_SENT;
    if (!WPACKET_end_sub(pkt) || !WPACKET_end_sub(pkt)) return construct_failed(s);
    return EXTCONS_SENT;
}

int tls_construct_stoc_session_ticket(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    if (!s->ext.ticket_expected || (s->options & SSL_OP_NO_TICKET)) {
        // Cleared so that the flag agrees with what the client is told: without this extension it
        // does not expect a new ticket.
        s->ext.ticket_expected = 0;
        return EXTCONS_NOT_SENT;
    }
    return empty_extension(s, pkt, 0x0023);
}

int tls_construct_stoc_status_request(SSL* s, WPACKET* pkt, unsigned int context, X509*, size_t chainidx) {
    if ((context & EXTCTX_TLS1_3_CERTIFICATE_REQUEST) || !s->ext.status_expected) return EXTCONS_NOT_SENT;
    // TLS 1.3 attaches the status to a certificate in the chain, and here it goes with the leaf,
    // at index 0.
    if (ssl_is_tls13(s) && chainidx != 0) return EXTCONS_NOT_SENT;
    if (!WPACKET_put_bytes_u16(pkt, 0x0005) || !WPACKET_start_sub_packet_len__(pkt, 2)) return construct_failed(s);
    // Before TLS 1.3 the body stays empty and the response travels in a handshake message of its
    // own. The helper's failure is passed on without a second alert.
    if (ssl_is_tls13(s) && !tls_construct_cert_status_body(s, pkt)) return EXTCONS_FAILED;
    if (!WPACKET_end_sub(pkt)) return construct_failed(s);
    return EXTCONS_SENT;
}

int tls_construct_stoc_next_proto_neg(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    const int seen = s->s3.npn_seen;
    // Reset first and set again only once the list has been written, so afterwards the flag means
    // that the server advertised NPN and not just that the client asked.
    s->s3.npn_seen = 0;
    if (!seen || s->ctx->ext.npn_advertised_cb == nullptr) return EXTCONS_NOT_SENT;
    using NpnCb = int (*)(SSL*, const unsigned char**, unsigned int*, void*);
    const unsigned char* list = nullptr;
    unsigned int len = 0;
    // Zero from the callback means that it supplied a list; any other value declines, and the
    // extension is left out without an error.
    if (tamzel::call(reinterpret_cast<NpnCb>(s->ctx->ext.npn_advertised_cb), s, &list, &len,
                     s->ctx->ext.npn_advertised_cb_arg) != 0)
        return EXTCONS_NOT_SENT;
    if (!WPACKET_put_bytes_u16(pkt, 0x3374) || !WPACKET_sub_append_bytes(pkt, list, len, 2))
        return construct_failed(s);
    s->s3.npn_seen = 1;
    return EXTCONS_SENT;
}

int tls_construct_stoc_alpn(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    if (s->s3.alpn_selected == nullptr) return EXTCONS_NOT_SENT;
    // Three nested lengths: the extension, the protocol list and the single name. For "h2" they
    // are 5, 3 and 2.
    if (!WPACKET_put_bytes_u16(pkt, 0x0010) || !WPACKET_start_sub_packet_len__(pkt, 2) ||
        !WPACKET_start_sub_packet_len__(pkt, 2) ||
        !WPACKET_sub_append_bytes(pkt, s->s3.alpn_selected, s->s3.alpn_selected_len, 1) || !WPACKET_end_sub(pkt) ||
        !WPACKET_end_sub(pkt))
        return construct_failed(s);
    return EXTCONS_SENT;
}

// The selected profile: a list of one id and an empty MKI.
int tls_construct_stoc_use_srtp(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    const auto* prof = static_cast<const SRTP_PROFILE*>(s->srtp_profile);
    if (prof == nullptr) return EXTCONS_NOT_SENT;
    // The body length 5 is two bytes of list length, two of profile id and one zero byte for the
    // empty MKI.
    if (!WPACKET_put_bytes_u16(pkt, 0x000E) || !WPACKET_put_bytes_u16(pkt, 5) || !WPACKET_put_bytes_u16(pkt, 2) ||
        !WPACKET_put_bytes_u16(pkt, prof->id) || !WPACKET_put_bytes_u8(pkt, 0))
        return construct_failed(s);
    return EXTCONS_SENT;
}

int tls_construct_stoc_etm(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    if (!s->ext.use_etm) return EXTCONS_NOT_SENT;
    const SSL_CIPHER* c = s->s3.new_cipher;
    // Encrypt-then-MAC means nothing for AEAD and stream ciphers.
    if (c == nullptr || (c->mac_mask & SSL_AEAD_MAC) ||
        (c->enc_mask & (SSL_RC4_ENC | SSL_GOST_CNT_ENC | SSL_MAGMA_ENC | SSL_KUZ_ENC))) {
        // The flag has to go as well as the extension, since the client will not use the mode
        // unless the server confirms it.
        s->ext.use_etm = 0;
        return EXTCONS_NOT_SENT;
    }
    return empty_extension(s, pkt, 0x0016);
}

int tls_construct_stoc_ems(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    if (!(s->s3.flags & TLS1_FLAGS_RECEIVED_EXTMS)) return EXTCONS_NOT_SENT;
    return empty_extension(s, pkt, 0x0017);
}

// signature_algorithms in a TLS 1.3 CertificateRequest: the schemes we
// accept for the client's signature.
int tls_construct_stoc_sig_algs(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    const uint16_t* sigs = nullptr;
    // The 1 asks for the list from the server's side. An empty or fully filtered list is left for
    // tls12_copy_sigalgs to judge, and its failure becomes an internal error.
    const size_t n = tls12_sigalg_list_for(s, 1, &sigs);
    if (!WPACKET_put_bytes_u16(pkt, 0x000D) || !WPACKET_start_sub_packet_len__(pkt, 2) ||
        !WPACKET_start_sub_packet_len__(pkt, 2) || !tls12_copy_sigalgs(s, pkt, sigs, n) || !WPACKET_end_sub(pkt) ||
        !WPACKET_end_sub(pkt))
        return construct_failed(s);
    return EXTCONS_SENT;
}

int tls_construct_stoc_supported_versions(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    // Reaching this below TLS 1.3 is an internal error, since older versions are negotiated
    // through the ServerHello's version field.
    if (!ssl_is_tls13(s)) return construct_failed(s);
    if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_supported_versions) || !WPACKET_put_bytes_u16(pkt, 2) ||
        !WPACKET_put_bytes_u16(pkt, static_cast<uint64_t>(s->version)))
        return construct_failed(s);
    return EXTCONS_SENT;
}

// Covers three cases: naming a group in a HelloRetryRequest, a PSK handshake without a share, and
// a real share. The last also creates the handshake's shared secret, so this constructor changes
// key state as well as writing bytes.
int tls_construct_stoc_key_share(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    EVP_PKEY* ckey = s->s3.peer_tmp;
    if (s->hello_retry_request == HRR_PENDING) {
        // The client's share was usable, so the retry has another purpose, such as the cookie, and
        // must not ask for a new one.
        if (ckey != nullptr) return EXTCONS_NOT_SENT;
        if (!WPACKET_put_bytes_u16(pkt, 0x0033) || !WPACKET_put_bytes_u16(pkt, 2) ||
            !WPACKET_put_bytes_u16(pkt, s->s3.group_id))
            return construct_failed(s);
        return EXTCONS_SENT;
    }
    if (ckey == nullptr) {
        // With no client share only a resumption can go on. The handshake secret is then derived
        // without a Diffie-Hellman input, and no extension is sent.
        if (!s->hit || !tls13_handshake_secret_derive(s, nullptr, 0)) return construct_failed(s);
        return EXTCONS_NOT_SENT;
    }
    if (s->hit && !(s->ext.psk_kex_mode & TLSEXT_KEX_MODE_FLAG_KE_DHE)) return EXTCONS_NOT_SENT;
    const tls_group_entry_st* ginf = tls_group_entry_by_id(s->ctx, s->s3.group_id);
    if (ginf == nullptr || !WPACKET_put_bytes_u16(pkt, 0x0033) || !WPACKET_start_sub_packet_len__(pkt, 2) ||
        !WPACKET_put_bytes_u16(pkt, s->s3.group_id))
        return construct_failed(s);
    if (!ginf->is_kem) {
        EVP_PKEY* skey = ssl_generate_key_like(s, ckey);
        if (skey == nullptr) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
            return EXTCONS_FAILED;
        }
        unsigned char* point = nullptr;
        const size_t plen = EVP_PKEY_get_encoded_pubkey(skey, &point);
        if (plen == 0) {
            EVP_PKEY_release(skey);
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_EC_LIB);
            return EXTCONS_FAILED;
        }
        // The result is kept and not returned at once, so the encoded point is freed on both
        // outcomes.
        const bool written = WPACKET_sub_append_bytes(pkt, point, plen, 2) && WPACKET_end_sub(pkt);
        VARL_free(point);
        EVP_PKEY_release(s->s3.tmp_pkey);
        // The connection now owns the server key, so the error returns below must not release it.
        s->s3.tmp_pkey = skey;
        if (!written) return construct_failed(s);
        if (ssl_derive(s, skey, ckey, 1) == 0) return EXTCONS_FAILED;
    } else {
        unsigned char* ct = nullptr;
        size_t ctlen = 0;
        // A KEM has no server key pair: encapsulating to the client's key yields the secret and a
        // ciphertext, and the ciphertext is sent in place of a public key.
        if (ssl_encapsulate(s, ckey, &ct, &ctlen, 1) == 0) return EXTCONS_FAILED;
        if (ctlen == 0) {
            VARL_free(ct);
            return construct_failed(s);
        }
        const bool written = WPACKET_sub_append_bytes(pkt, ct, ctlen, 2) && WPACKET_end_sub(pkt);
        VARL_free(ct);
        if (!written) return construct_failed(s);
    }
    return EXTCONS_SENT;
}

// Packs what a stateless server must remember into a cookie: fixed fields, the first ClientHello's
// hash and the application's data, with a MAC behind them. tls_parse_ctos_cookie reads the fields
// in this same order.
int tls_construct_stoc_cookie(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    using CookieMake = int (*)(SSL*, unsigned char*, size_t*);
    if (!(s->s3.flags & TLS1_FLAGS_STATELESS)) return EXTCONS_NOT_SENT;
    if (s->ctx->gen_stateless_cookie_cb == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_NO_COOKIE_CALLBACK_SET);
        return EXTCONS_FAILED;
    }
    const SSL_CIPHER* c = s->s3.new_cipher;
    if (c == nullptr) return construct_failed(s);
    unsigned char buf[kCookieMax];
    const uint64_t now = static_cast<uint64_t>(tamzel::rt::time(nullptr));
    WPACKET w;
    // The writer gets 32 bytes less than the buffer, so the MAC can be placed straight after the
    // data without another bounds check.
    if (!WPACKET_init_fixed_len(&w, buf, kCookieMax - kCookieMacLen, 0) || !WPACKET_put_bytes_u16(&w, kCookieFormat) ||
        !WPACKET_put_bytes_u16(&w, TLS1_3_VERSION) || !WPACKET_put_bytes_u16(&w, s->s3.group_id) ||
        !WPACKET_put_bytes_u16(&w, c->id & 0xFFFF) || !WPACKET_put_bytes_u8(&w, s->s3.peer_tmp == nullptr) ||
        !WPACKET_put_uint_be(&w, now, 8)) {
        WPACKET_release(&w);
        return construct_failed(s);
    }
    // The first ClientHello's hash, then the application's cookie.
    unsigned char* hash = nullptr;
    size_t hashlen = 0;
    // Room for the largest hash is reserved and the hash is written in place; the true length is
    // claimed afterwards, for instance 32 of the 64 bytes for SHA-256.
    if (!WPACKET_start_sub_packet_len__(&w, 2) || !WPACKET_reserve(&w, kMaxHash, &hash)) {
        WPACKET_release(&w);
        return construct_failed(s);
    }
    // The handshake messages buffered so far must be fed to the digest before its value can be
    // taken.
    if (!ssl3_digest_cached_records(s, 0) || !ssl_handshake_hash(s, hash, kMaxHash, &hashlen)) {
        WPACKET_release(&w);
        return EXTCONS_FAILED;
    }
    unsigned char* app = nullptr;
    size_t applen = 0;
    if (!WPACKET_claim_bytes(&w, hashlen, &hash) || !WPACKET_end_sub(&w) || !WPACKET_start_sub_packet_len__(&w, 1) ||
        !WPACKET_reserve(&w, kAppCookieMax, &app)) {
        WPACKET_release(&w);
        return construct_failed(s);
    }
    // The callback writes directly into the reserved 255 bytes and reports its length in applen,
    // which is checked below before any of it is claimed.
    if (tamzel::call(reinterpret_cast<CookieMake>(s->ctx->gen_stateless_cookie_cb), s, app, &applen) == 0) {
        WPACKET_release(&w);
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_COOKIE_GEN_CALLBACK_FAILURE);
        return EXTCONS_FAILED;
    }
    size_t datalen = 0;
    if (applen > kAppCookieMax || !WPACKET_claim_bytes(&w, applen, &app) || !WPACKET_end_sub(&w) ||
        !WPACKET_bytes_written(&w, &datalen) || !WPACKET_complete(&w) || datalen > kCookieMax - kCookieMacLen) {
        WPACKET_release(&w);
        return construct_failed(s);
    }
    // Runs after the writer is finished, when datalen is final and the length fields inside the
    // data have been filled in.
    if (!cookie_mac(s, buf, datalen, buf + datalen)) return EXTCONS_FAILED;
    if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_cookie) || !WPACKET_start_sub_packet_len__(pkt, 2) ||
        !WPACKET_sub_append_bytes(pkt, buf, datalen + kCookieMacLen, 2) || !WPACKET_end_sub(pkt))
        return construct_failed(s);
    return EXTCONS_SENT;
}

int tls_construct_stoc_cryptopro_bug(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    static constexpr unsigned char kCryptoPro[36] = {0xFD, 0xE8, 0x00, 0x20, 0x30, 0x1E, 0x30, 0x08, 0x06,
                                                     0x06, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x09, 0x30, 0x08,
                                                     0x06, 0x06, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x16, 0x30,
                                                     0x08, 0x06, 0x06, 0x2A, 0x85, 0x03, 0x02, 0x02, 0x17};
    const SSL_CIPHER* c = s->s3.new_cipher;
    // Sent for two suite numbers only, and only if the application turned the workaround on. The
    // bytes are appended as they stand, with no type or length written around them.
    if (c == nullptr || ((c->id & 0xFFFF) != 0x80 && (c->id & 0xFFFF) != 0x81) ||
        !(s->options & SSL_OP_CRYPTOPRO_TLSEXT_BUG))
        return EXTCONS_NOT_SENT;
    if (!WPACKET_append_bytes(pkt, kCryptoPro, sizeof kCryptoPro)) return construct_failed(s);
    return EXTCONS_SENT;
}

int tls_construct_stoc_early_data(SSL* s, WPACKET* pkt, unsigned int context, X509*, size_t) {
    // In a NewSessionTicket the extension carries the four-byte limit on early data. In the other
    // contexts it is an empty confirmation that early data was accepted.
    if (context == EXTCTX_TLS1_3_NEW_SESSION_TICKET) {
        if (s->max_early_data == 0) return EXTCONS_NOT_SENT;
        if (!WPACKET_put_bytes_u16(pkt, 0x002A) || !WPACKET_put_bytes_u16(pkt, 4) ||
            !WPACKET_put_bytes_u32(pkt, s->max_early_data))
            return construct_failed(s);
        return EXTCONS_SENT;
    }
    if (s->ext.early_data != EARLY_DATA_ACCEPTED) return EXTCONS_NOT_SENT;
    return empty_extension(s, pkt, 0x002A);
}

int tls_construct_stoc_psk(SSL* s, WPACKET* pkt, unsigned int, X509*, size_t) {
    // Sent only when resuming, where tick_identity holds the position of the identity that
    // tls_parse_ctos_psk chose, counted from 0.
    if (!s->hit) return EXTCONS_NOT_SENT;
    if (!WPACKET_put_bytes_u16(pkt, TLSEXT_TYPE_psk) || !WPACKET_put_bytes_u16(pkt, 2) ||
        !WPACKET_put_bytes_u16(pkt, static_cast<uint64_t>(s->ext.tick_identity)))
        return construct_failed(s);
    return EXTCONS_SENT;
}

}  // extern "C"
