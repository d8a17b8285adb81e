// What the TLS server calls in layers built on other branches: the suite
// lists of a ClientHello and the suite choice, sessions, signature
// algorithms, certificate types, chain verification, CertificateVerify,
// tickets, and the key front end's encoded public keys and decryption.
// Each keeps its contract's signature and does the least the server's
// parsers and constructors need.
#include <cstring>

#include "internal/err.h"
#include "internal/mem.h"
#include "ssl/statem/statem_srvr.h"
#include "varnel/err.h"
#include "varnel/rand.h"

namespace {

bool usable_at(const SSL* s, const SSL_CIPHER* c) {
    const bool tls13_suite = c->tls_low >= TLS1_3_VERSION;
    return ssl_is_tls13(s) == tls13_suite && (tls13_suite || c->tls_low <= s->version);
}

}  // namespace

extern "C" {

// The suites of a ClientHello: known codes in order; signalling values
// apart.
int bytes_to_cipher_list(SSL* s, TLS_READ_CURSOR* cipher_suites, VARNEL_PTR_STACK** skp,
                         VARNEL_PTR_STACK** scsvs, int sslv2format, int fatal) {
    const size_t n = sslv2format ? 3 : 2;
    TLS_READ_CURSOR in = *cipher_suites;
    if (rpacket_remaining(&in) == 0 || rpacket_remaining(&in) % n != 0) {
        if (fatal) SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_ERROR_IN_RECEIVED_CIPHER_LIST);
        return 0;
    }
    VARNEL_PTR_STACK* list = VARNEL_sk_create_empty();
    VARNEL_PTR_STACK* sig = VARNEL_sk_create_empty();
    if (list == nullptr || sig == nullptr) {
        VARNEL_sk_release(list);
        VARNEL_sk_release(sig);
        if (fatal) SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    const unsigned char* code = nullptr;
    while (rpacket_get_bytes(&in, &code, n)) {
        if (sslv2format && code[0] != 0) continue;
        const SSL_CIPHER* c = ssl3_cipher_from_code(code + n - 2);
        if (c == nullptr) continue;
        VARNEL_sk_append(c->usable ? list : sig, c);
    }
    *skp = list;
    *scsvs = sig;
    return 1;
}

int ssl_cache_cipherlist(SSL* s, TLS_READ_CURSOR* cipher_suites, int sslv2format) {
    if (sslv2format) return 1;
    VARL_free(s->s3.ciphers_raw);
    s->s3.ciphers_raw = nullptr;
    s->s3.ciphers_rawlen = 0;
    if (rpacket_remaining(cipher_suites) == 0) return 1;
    return rpacket_memdup(cipher_suites, &s->s3.ciphers_raw, &s->s3.ciphers_rawlen);
}

// Server preference: the first of our suites the client offers at the
// negotiated version.
const SSL_CIPHER* ssl3_choose_suite(SSL* s, VARNEL_PTR_STACK* clnt, VARNEL_PTR_STACK* srvr) {
    for (int i = 0; i < VARNEL_sk_count(srvr); i++) {
        const auto* c = static_cast<const SSL_CIPHER*>(VARNEL_sk_value(srvr, i));
        if (!usable_at(s, c)) continue;
        for (int j = 0; j < VARNEL_sk_count(clnt); j++)
            if (static_cast<const SSL_CIPHER*>(VARNEL_sk_value(clnt, j))->id == c->id) return c;
    }
    return nullptr;
}

// Sessions: a new one is a zeroed record with the connection's version,
// suite, a random id (below TLS 1.3) and its id context; it carries a lock,
// which tells SSL_SESSION_release that this stand-in made it. None is ever
// resumed.
int ssl_get_new_session(SSL* s, int make_id) {
    auto* ss = static_cast<SSL_SESSION*>(VARL_zalloc(sizeof(SSL_SESSION)));
    if (ss != nullptr) ss->lock = CRYPTO_lock_create();
    if (ss == nullptr || ss->lock == nullptr) {
        VARL_free(ss);
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    ss->references = 1;
    ss->ssl_version = s->version;
    if (make_id && !ssl_is_tls13(s)) {
        ss->session_id_length = SSL_MAX_SSL_SESSION_ID_LENGTH;
        if (RAND_bytes_ex(s->ctx->libctx, ss->session_id, ss->session_id_length, 0) <= 0) {
            SSL_SESSION_release(ss);
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
    }
    std::memcpy(ss->sid_ctx, s->sid_ctx, s->sid_ctx_length);
    ss->sid_ctx_length = s->sid_ctx_length;
    SSL_SESSION_release(s->session);
    s->session = ss;
    return 1;
}
int ssl_get_prev_session(SSL*, struct tls_hello_info_st*) { return 0; }
SSL_SESSION* ssl_session_dup(const SSL_SESSION*, int) {
    VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
    return nullptr;
}

// Signature algorithms: the client's lists are kept; the choice keeps what
// the connection's chosen-certificate fields hold.
int tls1_save_u16(TLS_READ_CURSOR* pkt, uint16_t** pdest, size_t* pdestlen) {
    const size_t n = rpacket_remaining(pkt) / 2;
    if (n == 0 || rpacket_remaining(pkt) % 2 != 0) return 0;
    auto* buf = static_cast<uint16_t*>(VARL_malloc(n * sizeof(uint16_t)));
    if (buf == nullptr) return 0;
    TLS_READ_CURSOR in = *pkt;
    unsigned int v = 0;
    for (size_t i = 0; i < n && rpacket_get_net_2(&in, &v); i++) buf[i] = static_cast<uint16_t>(v);
    VARL_free(*pdest);
    *pdest = buf;
    *pdestlen = n;
    return 1;
}
int tls1_save_sigalgs(SSL* s, TLS_READ_CURSOR* pkt, int cert) {
    return cert ? tls1_save_u16(pkt, &s->s3.peer_cert_sigalgs, &s->s3.peer_cert_sigalgslen)
                : tls1_save_u16(pkt, &s->s3.peer_sigalgs, &s->s3.peer_sigalgslen);
}
int tls1_set_server_sigalgs(SSL*) { return 1; }
int tls_choose_sigalg(SSL*, int) { return 1; }
size_t tls12_sigalg_list_for(const SSL*, int, const uint16_t** psigs) {
    *psigs = nullptr;
    return 0;
}
int tls12_copy_sigalgs(SSL*, WPACKET*, const uint16_t*, size_t psiglen) {
    if (psiglen != 0) return 1;
    VARL_RAISE(ERR_LIB_SSL, SSL_R_NO_SUITABLE_SIGNATURE_ALGORITHM);
    return 0;
}
int ssl3_write_cert_types(SSL*, WPACKET*) { return 1; }

// No chain is verified and no CertificateVerify made or checked yet.
int ssl_verify_cert_chain(SSL*, VARNEL_PTR_STACK*) { return 0; }
// CertificateVerify: the signed data under the server's chosen scheme (no
// SSLv3 or GOST forms).
int tls_construct_cert_verify(SSL* s, WPACKET* pkt) {
    unsigned char tls13tbs[98 + 64];
    const void* hdata = nullptr;
    size_t hdatalen = 0;
    if (!get_cert_verify_tbs_data(s, tls13tbs, &hdata, &hdatalen)) return CONSTRUCT_FAILED;
    // Copied: the handshake buffer the data may live in changes below.
    auto* tbs = static_cast<unsigned char*>(VARL_memdup(hdata, hdatalen));
    if (tbs == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return CONSTRUCT_FAILED;
    }
    int r = tls_sign_with_chosen_sigalg(s, pkt, tbs, hdatalen);
    VARL_free(tbs);
    if (r == CONSTRUCT_DONE && !ssl3_digest_cached_records(s, 0)) r = CONSTRUCT_FAILED;
    return r;
}
int tls_process_cert_verify(SSL* s, TLS_READ_CURSOR*) {
    SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    return PROCESS_FAILED;
}

// No ticket is issued: the step counts one as sent and writes nothing.
int tls_construct_new_session_ticket(SSL* s, WPACKET*) {
    s->sent_tickets++;
    return CONSTRUCT_SKIPPED;
}

// ---- key front end ----

size_t EVP_PKEY_get_encoded_pubkey(EVP_PKEY*, unsigned char** out) {
    *out = nullptr;
    return 0;
}
int EVP_PKEY_decrypt_start(EVP_PKEY_CTX*) { return 0; }
int EVP_PKEY_decrypt(EVP_PKEY_CTX*, unsigned char*, size_t*, const unsigned char*, size_t) { return 0; }

}  // extern "C"
