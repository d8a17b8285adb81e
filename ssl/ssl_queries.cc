// Read-only queries of what a connection negotiated: peer certificate and
// chains, suites, compression, server name, resumption.
#include <cstring>

#include "internal/ssl_impl.h"
#include "internal/stack.h"

namespace {

// TLS 1.3 in the sense of the method table: a TLS (not DTLS) table of
// version 1.3 (version negotiation switches to it).
bool is_tls13(const SSL* s) {
    // DTLS version numbers run downwards from 0xFEFF, so as plain integers they exceed 0x0304 (TLS
    // 1.3) and would pass the >= test; the flag check keeps them out. TLS_ANY_VERSION is excluded
    // by value, since it names no single version.
    return (s->method->ops->enc_flags & SSL_ENC_FLAG_DTLS) == 0 && s->method->version >= TLS1_3_VERSION &&
           s->method->version != TLS_ANY_VERSION;
}

}  // namespace

extern "C" {

// Lends the session's own reference: the caller must not release it. Null means either no session
// or a session without a peer certificate.
X509* SSL_get0_peer_cert(const SSL* s) {
    if (s == nullptr || s->session == nullptr) return nullptr;
    return s->session->peer;
}

// Takes a reference for the caller, who must release the result.
X509* SSL_get1_peer_cert(const SSL* s) {
    X509* x = SSL_get0_peer_cert(s);
    if (x != nullptr) X509_add_ref(x);
    return x;
}

VARNEL_PTR_STACK* SSL_get0_peer_chain(const SSL* s) {
    if (s == nullptr || s->session == nullptr) return nullptr;
    return s->session->peer_chain;
}

// Read from the connection itself, not from the session as SSL_get0_peer_chain does; s must not be
// null.
VARNEL_PTR_STACK* SSL_get0_verified_peer_chain(const SSL* s) { return s->verified_chain; }

const SSL_CIPHER* SSL_get_session_cipher(const SSL* s) {
    return s != nullptr && s->session != nullptr ? s->session->cipher : nullptr;
}

const SSL_CIPHER* SSL_get_pending_cipher_suite(const SSL* s) { return s->s3.new_cipher; }

const COMP_METHOD_TABLE* SSL_get_current_compressor(const SSL* s) {
    return s->compress != nullptr ? COMP_CTX_method_of(s->compress) : nullptr;
}

const COMP_METHOD_TABLE* SSL_get_current_expander(const SSL* s) {
    return s->expand != nullptr ? COMP_CTX_method_of(s->expand) : nullptr;
}

// The result is borrowed from either the session or the connection. Which one depends on role,
// resumption and version, and a type other than host_name gives null.
const char* SSL_get_server_name(const SSL* s, int type) {
    if (type != TLSEXT_NAMETYPE_host_name) return nullptr;
    // Until a handshake function is set the role is not settled, so such a connection is answered
    // by the client rules below.
    const bool server = s->handshake_func != nullptr && s->server;
    if (server) {
        // A session resumed before TLS 1.3 answers with the name stored in it; in TLS 1.3 the name
        // of the current handshake counts even when resuming.
        if (s->hit && !is_tls13(s) && s->session != nullptr) return s->session->hostname;
        return s->ext.hostname;
    }
    // A name set on the connection wins over the session's, and a TLS 1.3 session does not supply
    // one at this stage.
    if (SSL_is_unstarted(s)) {
        // Before the handshake a client reports what it will resume.
        if (s->ext.hostname == nullptr && s->session != nullptr && s->session->ssl_version != TLS1_3_VERSION)
            return s->session->hostname;
        return s->ext.hostname;
    }
    // Here a stored name wins over the connection's, but only after a resumption below TLS 1.3 and
    // only if the session has one.
    if (!is_tls13(s) && s->hit && s->session != nullptr && s->session->hostname != nullptr)
        return s->session->hostname;
    return s->ext.hostname;
}

// Uses -1 for "no name" because the host_name type is itself 0.
int SSL_get_server_name_kind(const SSL* s) {
    return SSL_get_server_name(s, TLSEXT_NAMETYPE_host_name) != nullptr ? TLSEXT_NAMETYPE_host_name : -1;
}

int SSL_resumed_session(const SSL* s) { return s->hit; }
int SSL_is_server_side(const SSL* s) { return s->server; }
int SSL_get_offered_version(const SSL* s) { return s->client_version; }

const char* SSL_get_psk_hint(const SSL* s) {
    return s != nullptr && s->session != nullptr ? s->session->psk_identity_hint : nullptr;
}

const char* SSL_get_psk_identity_name(const SSL* s) {
    return s != nullptr && s->session != nullptr ? s->session->psk_identity : nullptr;
}

LHASH_TABLE* SSL_CTX_get_session_table(const SSL_CTX* ctx) { return ctx->sessions; }

// The connection's own list replaces the context's entirely; the two are not merged.
VARNEL_PTR_STACK* SSL_get_cipher_stack(const SSL* s) {
    if (s == nullptr) return nullptr;
    if (s->cipher_list != nullptr) return s->cipher_list;
    return s->ctx != nullptr ? s->ctx->cipher_list : nullptr;
}

VARNEL_PTR_STACK* ssl_get_ciphers_by_id(SSL* s) {
    if (s == nullptr) return nullptr;
    if (s->cipher_list_by_id != nullptr) return s->cipher_list_by_id;
    return s->ctx != nullptr ? s->ctx->cipher_list_by_id : nullptr;
}

VARNEL_PTR_STACK* SSL_CTX_get_cipher_stack(const SSL_CTX* ctx) { return ctx != nullptr ? ctx->cipher_list : nullptr; }

VARNEL_PTR_STACK* SSL_get_client_cipher_stack(const SSL* s) {
    if (s == nullptr || !s->server) return nullptr;
    return s->peer_ciphers;
}

const char* SSL_get_cipher_name_at(const SSL* s, int n) {
    const SSL_CIPHER* c = tamzel::Stack<const SSL_CIPHER>::value(SSL_get_cipher_stack(s), n);
    return c != nullptr ? c->name : nullptr;
}

// The caller owns the returned stack but not its entries, which are the same suite pointers as in
// the configured list.
VARNEL_PTR_STACK* SSL_get1_enabled_client_ciphers(SSL* s) {
    VARNEL_PTR_STACK* ciphers = SSL_get_cipher_stack(s);
    // This has to succeed before the loop, which asks ssl_suite_disabled about one suite at a
    // time.
    if (ciphers == nullptr || !ssl_set_client_disabled(s)) return nullptr;
    VARNEL_PTR_STACK* out = nullptr;
    for (int i = 0; i < VARNEL_sk_count(ciphers); i++) {
        const auto* c = static_cast<const SSL_CIPHER*>(VARNEL_sk_value(ciphers, i));
        if (ssl_suite_disabled(s, c, 0x10001, 0)) continue;
        // The stack is created at the first enabled suite, so null stands for "nothing enabled" as
        // well as for a failure.
        if (out == nullptr && (out = VARNEL_sk_create(nullptr)) == nullptr) return nullptr;
        if (!VARNEL_sk_append(out, c)) {
            VARNEL_sk_release(out);
            return nullptr;
        }
    }
    return out;
}

// Writes the shared names in the client's order, joined by ':'. With names AAAA and BBBB, size 10
// gives "AAAA:BBBB" (9 characters and the terminator); with size 9 only 4 bytes remain after
// "AAAA:", so the result is "AAAA".
char* SSL_list_shared_ciphers(const SSL* s, char* buf, int size) {
    VARNEL_PTR_STACK* clnt = s->peer_ciphers;
    VARNEL_PTR_STACK* srvr = SSL_get_cipher_stack(s);
    if (!s->server || clnt == nullptr || size < 2 || VARNEL_sk_count(clnt) <= 0 || VARNEL_sk_count(srvr) <= 0)
        return nullptr;
    char* p = buf;
    bool wrote = false;
    for (int i = 0; i < VARNEL_sk_count(clnt); i++) {
        const void* c = VARNEL_sk_value(clnt, i);
        bool shared = false;
        // Compares pointers, not suite ids, so both stacks must refer to the same suite objects.
        for (int j = 0; j < VARNEL_sk_count(srvr) && !shared; j++) shared = VARNEL_sk_value(srvr, j) == c;
        if (!shared) continue;
        const char* name = static_cast<const SSL_CIPHER*>(c)->name;
        const size_t n = std::strlen(name);
        // Each name needs n + 1 bytes, the extra one for ':' or the terminator. A name that does
        // not fit ends the list; later, shorter ones are not tried.
        if (n >= static_cast<size_t>(size)) {
            if (wrote) p--;  // drop the trailing ':'
            *p = '\0';
            return buf;
        }
        std::memcpy(p, name, n);
        p += n;
        *p++ = ':';
        size -= static_cast<int>(n) + 1;
        wrote = true;
    }
    // With nothing shared the buffer holds an empty string and is still returned, not null.
    if (wrote) p--;
    *p = '\0';
    return buf;
}

int ssl_get_server_cert_info_bytes(SSL* s, const unsigned char** serverinfo, size_t* serverinfo_length) {
    // The server information of the slot the handshake signs with.
    *serverinfo = nullptr;
    *serverinfo_length = 0;
    if (s->cert == nullptr) return 0;
    // An index outside 0..SSL_CERT_SLOTS-1 means no slot was picked by the handshake, and the
    // current slot cert->key is used instead.
    const SSL_CERT_SLOT* slot =
        s->s3.cert_slot >= 0 && s->s3.cert_slot < SSL_CERT_SLOTS ? &s->cert->pkeys[s->s3.cert_slot] : s->cert->key;
    return slot != nullptr ? ssl_cert_serverinfo(s->cert, slot, serverinfo, serverinfo_length) : 0;
}

}  // extern "C"
