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
#include "varnel/rsa_ctrl.h"
#include "varnel/signature.h"
#include "varnel/x509.h"

namespace {

constexpr uint32_t kReceivedExtms = 0x200;

bool usable_at(const SSL* s, const SSL_CIPHER* c) {
    const bool tls13_suite = c->tls_low >= TLS1_3_VERSION;
    return ssl_is_tls13(s) == tls13_suite && (tls13_suite || c->tls_low <= s->version);
}

// Marks the slots holding a certificate and its key valid (the chain check
// of the suite layer) and returns the authentication their keys allow.
uint32_t usable_auth(SSL* s) {
    uint32_t mask = SSL_aNULL | SSL_aPSK;
    for (int i = 0; i < SSL_CERT_SLOTS; i++) {
        const SSL_CERT_SLOT& slot = s->cert->pkeys[i];
        if (slot.x509 == nullptr || slot.privatekey == nullptr) continue;
        s->s3.valid_flags[i] |= CERT_PKEY_VALID;
        if (i == SSL_PKEY_RSA || i == SSL_PKEY_RSA_PSS_SIGN) mask |= SSL_aRSA;
        if (i == SSL_PKEY_DSA_SIGN) mask |= SSL_aDSS;
        if (i == SSL_PKEY_ECC || i == SSL_PKEY_ED25519 || i == SSL_PKEY_ED448) mask |= SSL_aECDSA;
    }
    return mask;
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
// negotiated version that our certificates can authenticate (RSA key
// exchange only with an RSA key).
const SSL_CIPHER* ssl3_choose_suite(SSL* s, VARNEL_PTR_STACK* clnt, VARNEL_PTR_STACK* srvr) {
    const uint32_t auth = usable_auth(s);
    for (int i = 0; i < VARNEL_sk_count(srvr); i++) {
        const auto* c = static_cast<const SSL_CIPHER*>(VARNEL_sk_value(srvr, i));
        if (!usable_at(s, c)) continue;
        if (!ssl_is_tls13(s) && ((c->auth_mask & ~auth) != 0 || ((c->kx_mask & SSL_kRSA) && !(auth & SSL_aRSA))))
            continue;
        for (int j = 0; j < VARNEL_sk_count(clnt); j++)
            if (static_cast<const SSL_CIPHER*>(VARNEL_sk_value(clnt, j))->id == c->id) return c;
    }
    return nullptr;
}

// Sessions: a new one is a zeroed record with the connection's version,
// the extended-master-secret flag the ClientHello set, a random id (below TLS 1.3) and its id context; it carries a lock,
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
    if (s->s3.flags & kReceivedExtms) ss->flags |= SSL_SESS_FLAG_EXTMS;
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

// The certificate types a TLS 1.2 CertificateRequest asks for: RSA and
// ECDSA signing (the suite layer derives them from suites and schemes).
int ssl3_write_cert_types(SSL*, WPACKET* pkt) {
    constexpr unsigned char kRsaSign = 1, kEcdsaSign = 64;
    return WPACKET_put_bytes_u8(pkt, kRsaSign) && WPACKET_put_bytes_u8(pkt, kEcdsaSign) ? 1 : 0;
}

// CertificateVerify: the signed data under the chosen scheme (no SSLv3 or
// GOST forms); a received one is not checked yet.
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
// A received CertificateVerify: the peer's scheme (or its key's legacy
// one) over the signed data, with the peer certificate's key (no SSLv3 or
// GOST forms).
int tls_process_cert_verify(SSL* s, TLS_READ_CURSOR* pkt) {
    constexpr int kRsaPss = 912;
    X509* peer = s->session != nullptr ? s->session->peer : nullptr;
    EVP_PKEY* pkey = peer != nullptr ? X509_PUBKEY_get0(X509_get0_pubkey_info(peer)) : nullptr;
    if (pkey == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return PROCESS_FAILED;
    }
    if (ssl_cert_slot_by_key(pkey, nullptr) == nullptr) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_SIGNATURE_FOR_NON_SIGNING_CERTIFICATE);
        return PROCESS_FAILED;
    }
    if (s->method->ops->enc_flags & SSL_ENC_FLAG_SIGALGS) {
        unsigned int sigalg = 0;
        if (!rpacket_get_net_2(pkt, &sigalg)) {
            SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_BAD_PACKET);
            return PROCESS_FAILED;
        }
        if (tls12_check_peer_sigalg(s, static_cast<uint16_t>(sigalg), pkey) <= 0) return PROCESS_FAILED;
    } else if (!tls1_set_peer_legacy_sigalg(s, pkey)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return PROCESS_FAILED;
    }
    const EVP_MD* md = nullptr;
    if (s->s3.peer_sigalg == nullptr || !tls1_sigalg_digest(s->ctx, s->s3.peer_sigalg, &md)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return PROCESS_FAILED;
    }
    TLS_READ_CURSOR sig;
    if (!rpacket_get_length_prefixed_2(pkt, &sig) || rpacket_remaining(pkt) != 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return PROCESS_FAILED;
    }
    unsigned char tls13tbs[98 + 64];
    const void* hdata = nullptr;
    size_t hdatalen = 0;
    if (!get_cert_verify_tbs_data(s, tls13tbs, &hdata, &hdatalen)) return PROCESS_FAILED;
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    if (ctx == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return PROCESS_FAILED;
    }
    EVP_PKEY_CTX* pctx = nullptr;
    int ret = PROCESS_FAILED;
    if (EVP_DigestVerifyStart_ex(ctx, &pctx, md != nullptr ? EVP_MD_name_of(md) : nullptr, s->ctx->libctx,
                                 s->ctx->propq, pkey, nullptr) <= 0 ||
        (s->s3.peer_sigalg->sig == kRsaPss && (EVP_PKEY_CTX_choose_rsa_padding(pctx, 6) <= 0 ||
                                               EVP_PKEY_CTX_choose_rsa_pss_saltlen(pctx, -1) <= 0))) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
    } else if (EVP_DigestVerifyOneShot(ctx, rpacket_data(&sig), rpacket_remaining(&sig),
                                       static_cast<const unsigned char*>(hdata), hdatalen) <= 0) {
        SSLfatal(s, TLS_AD_DECRYPT_ERROR, SSL_R_BAD_SIGNATURE);
    } else {
        ret = (!s->server && ssl_is_tls13(s) && s->s3.cert_request) ? PROCESS_NEEDS_POST_PROCESS
                                                                    : PROCESS_CONTINUE_READING;
    }
    EVP_MD_CTX_dispose(ctx);
    BIO_release(s->s3.handshake_buffer);
    s->s3.handshake_buffer = nullptr;
    return ret;
}

// No ticket is issued: the step counts one as sent and writes nothing.
int tls_construct_new_session_ticket(SSL* s, WPACKET*) {
    s->sent_tickets++;
    return CONSTRUCT_SKIPPED;
}

// ---- key front end: RSA decryption ----

int EVP_PKEY_decrypt_start(EVP_PKEY_CTX*) { return 0; }
int EVP_PKEY_decrypt(EVP_PKEY_CTX*, unsigned char*, size_t*, const unsigned char*, size_t) { return 0; }

}  // extern "C"
