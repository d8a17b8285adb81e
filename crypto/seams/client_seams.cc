// Stand-ins for what the client side of the handshake calls in layers other
// files build: sessions (a plain record with its owned parts), chain
// verification (the trust store and the connection's parameters, no verify
// callback), certificate slots by key type, a fixed signature-scheme list,
// the shared CertificateVerify and PSK binders (not built: they fail), and
// the key front end's encoded public keys and encryption (not offered: 0).
#include <cstring>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/stack.h"
#include "ssl/statem/client_layers.h"
#include "src/runtime/runtime.h"
#include "varnel/err.h"
#include "varnel/params.h"
#include "varnel/rsa.h"
#include "varnel/rsa_ctrl.h"
#include "varnel/signature.h"
#include "varnel/x509_vfy.h"

namespace {

// A named function that can serve as the template argument of release_all; the session's peer
// chain and the connection's verified chain are both freed through it.
void free_cert(X509* x) { X509_release(x); }

// Frees what the session owns but not the record itself. The lock goes too, so this may run only
// once the reference count has reached zero.
void release_parts(SSL_SESSION* ss) {
    X509_release(ss->peer);
    tamzel::Stack<X509>::release_all<free_cert>(ss->peer_chain);
    VARL_free(ss->hostname);
    VARL_free(ss->psk_identity_hint);
    VARL_free(ss->psk_identity);
    VARL_free(ss->ext.alpn_selected);
    VARL_free(ss->ticket);
    VARL_free(ss->srp_username);
    CRYPTO_lock_destroy(ss->lock);
}

// A null source yields null and leaves ok alone. A failed copy only clears ok and never sets it,
// so several calls can share one flag that is checked once at the end.
char* copy_text(const char* t, bool* ok) {
    if (t == nullptr) return nullptr;
    char* c = VARL_strdup(t);
    if (c == nullptr) *ok = false;
    return c;
}

// Signature schemes offered, most preferred first (RFC 8446 4.2.3).
constexpr uint16_t kSchemes[] = {0x0403, 0x0503, 0x0603, 0x0807, 0x0808, 0x0804, 0x0805, 0x0806,
                                 0x0809, 0x080A, 0x080B, 0x0401, 0x0501, 0x0601, 0x0201, 0x0203};

// Ties a scheme code to the digest name, key type name and padding kind that
// tls12_check_peer_sigalg and client_peer_sigalg_digest look up.
struct SchemeRow {
    uint16_t code;
    const char* digest;  // NULL: the scheme hashes itself
    const char* key;
    int pss;
};
// One row more than kSchemes: 0x0101 is not offered, but tls1_set_peer_legacy_sigalg stores it and
// client_peer_sigalg_digest must then find it here.
constexpr SchemeRow kSchemeRows[] = {
    {0x0403, "SHA256", "EC", 0},       {0x0503, "SHA384", "EC", 0},       {0x0603, "SHA512", "EC", 0},
    {0x0807, nullptr, "ED25519", 0},   {0x0808, nullptr, "ED448", 0},     {0x0804, "SHA256", "RSA", 1},
    {0x0805, "SHA384", "RSA", 1},      {0x0806, "SHA512", "RSA", 1},      {0x0809, "SHA256", "RSA-PSS", 1},
    {0x080A, "SHA384", "RSA-PSS", 1},  {0x080B, "SHA512", "RSA-PSS", 1},  {0x0401, "SHA256", "RSA", 0},
    {0x0501, "SHA384", "RSA", 0},      {0x0601, "SHA512", "RSA", 0},      {0x0201, "SHA1", "RSA", 0},
    {0x0203, "SHA1", "EC", 0},         {0x0101, "MD5-SHA1", "RSA", 0},
};

// Returns a pointer into the constant table, which is not to be freed, or null for an unknown
// code.
const SchemeRow* scheme(uint16_t code) {
    for (const SchemeRow& r : kSchemeRows)
        if (r.code == code) return &r;
    return nullptr;
}

}  // namespace

extern "C" {

// ---- sessions ----

SSL_SESSION* SSL_SESSION_new(void) {
    auto* ss = static_cast<SSL_SESSION*>(VARL_zalloc(sizeof(SSL_SESSION)));
    if (ss == nullptr) return nullptr;
    // This one reference belongs to the caller, who gives it back through SSL_SESSION_release.
    ss->references = 1;
    ss->lock = CRYPTO_lock_create();
    // The record is freed directly here because SSL_SESSION_release needs the lock to change the
    // count.
    if (ss->lock == nullptr) {
        VARL_free(ss);
        return nullptr;
    }
    ss->time = static_cast<uint32_t>(tamzel::rt::time64());
    ss->timeout = 304;
    return ss;
}

// Drops one reference; the parts and the record are freed only when the last one goes.
void SSL_SESSION_release(SSL_SESSION* ss) {
    if (ss == nullptr) return;
    int now = 0;
    // The new count comes back in now, so the decision below rests on this call's own result and
    // not on a second, unlocked read of references.
    CRYPTO_locked_add(&ss->references, -1, &now, ss->lock);
    if (now > 0) return;
    release_parts(ss);
    // The key is wiped while the record is still allocated, so it does not linger in memory handed
    // back to the allocator.
    VARNEL_wipe(ss->master_key, sizeof ss->master_key);
    VARL_free(ss);
}

// Builds the new session completely before touching s->session, so a failure leaves the connection
// with the session it had.
int ssl_get_new_session(SSL* s, int) {
    SSL_SESSION* ss = SSL_SESSION_new();
    if (ss == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    ss->ssl_version = s->version;
    // The length must fit the fixed array before the memcpy below. The new session is not yet
    // attached to the connection, so it is released here.
    if (s->sid_ctx_length > sizeof ss->sid_ctx) {
        SSL_SESSION_release(ss);
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    std::memcpy(ss->sid_ctx, s->sid_ctx, s->sid_ctx_length);
    ss->sid_ctx_length = s->sid_ctx_length;
    ss->verify_result = 1;
    // The connection drops its reference to the old session and takes over the one that
    // SSL_SESSION_new created.
    SSL_SESSION_release(s->session);
    s->session = ss;
    return 1;
}

// Copies the plain fields, duplicates the strings and buffers, and takes references on the
// certificates. The ticket is copied only if the ticket argument is nonzero. The result has its
// own lock and a count of one.
SSL_SESSION* ssl_session_dup(const SSL_SESSION* src, int ticket) {
    SSL_SESSION* ss = SSL_SESSION_new();
    if (ss == nullptr) return nullptr;
    // The structure assignment overwrites ss->lock with the source's lock, so the fresh one is
    // kept aside and put back. Otherwise both sessions would destroy the same lock and the fresh
    // one would leak.
    CRYPTO_SHARED_LOCK* lock = ss->lock;
    *ss = *src;
    ss->lock = lock;
    ss->references = 1;
    // After the assignment these pointers still belong to src. Each owned pointer is cleared or
    // replaced before the failure check below, or releasing ss would free parts of src.
    ss->peer = nullptr;
    ss->peer_chain = nullptr;
    ss->ticket = nullptr;
    // A copy made without the ticket has length 0, so SSL_SESSION_can_resume then depends on the
    // session id alone.
    ss->ticket_len = 0;
    bool ok = true;
    ss->hostname = copy_text(src->hostname, &ok);
    ss->psk_identity_hint = copy_text(src->psk_identity_hint, &ok);
    ss->psk_identity = copy_text(src->psk_identity, &ok);
    ss->srp_username = copy_text(src->srp_username, &ok);
    ss->ext.alpn_selected = nullptr;
    if (src->ext.alpn_selected != nullptr) {
        ss->ext.alpn_selected = static_cast<unsigned char*>(VARL_memdup(src->ext.alpn_selected, src->ext.alpn_selected_len));
        ok = ok && ss->ext.alpn_selected != nullptr;
    }
    if (src->peer != nullptr) {
        // The certificate is shared, not duplicated; the added reference balances the X509_release
        // in release_parts.
        X509_add_ref(src->peer);
        ss->peer = src->peer;
    }
    if (src->peer_chain != nullptr) {
        ss->peer_chain = X509_chain_copy_refs(src->peer_chain);
        ok = ok && ss->peer_chain != nullptr;
    }
    if (ticket && src->ticket != nullptr) {
        ss->ticket = static_cast<unsigned char*>(VARL_memdup(src->ticket, src->ticket_len));
        // The length follows the pointer, so a failed copy never leaves a nonzero length beside a
        // null ticket.
        ss->ticket_len = ss->ticket != nullptr ? src->ticket_len : 0;
        ok = ok && ss->ticket != nullptr;
    }
    // One check covers all the copies above. Those that failed left null, so the half-filled
    // session can go through the normal release.
    if (!ok) {
        SSL_SESSION_release(ss);
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    return ss;
}

// The not_resumable mark overrides everything else; otherwise either an id or a ticket is enough.
// An id length of 0 with a ticket of 32 bytes can be resumed.
int SSL_SESSION_can_resume(const SSL_SESSION* s) {
    return !s->not_resumable && (s->session_id_length != 0 || s->ticket_len != 0);
}

void ssl_session_update_expiry(SSL_SESSION*) {}

// ---- chain verification and certificate slots ----

int ssl_verify_cert_chain(SSL* s, VARNEL_PTR_STACK* sk) {
    // An empty chain returns before anything is stored, so verify_result and verified_chain keep
    // their earlier values.
    if (VARNEL_sk_count(sk) <= 0) return 0;
    X509_STORE_CTX* ctx = X509_STORE_CTX_create();
    if (ctx == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    auto* leaf = static_cast<X509*>(VARNEL_sk_value(sk, 0));
    if (!X509_STORE_CTX_init(ctx, s->ctx->cert_store, leaf, sk)) {
        X509_STORE_CTX_release(ctx);
        VARL_RAISE(ERR_LIB_SSL, ERR_R_X509_LIB);
        return 0;
    }
    // The named defaults go in first and the connection's own parameters are applied after them,
    // so this order matters.
    X509_STORE_CTX_set_default(ctx, "ssl_server");
    if (s->param != nullptr) X509_VERIFY_PARAM_set1(X509_STORE_CTX_get0_verify_param(ctx), s->param);
    const int i = X509_verify_cert(ctx);
    // The error code and the built chain have to be fetched before the context is released.
    s->verify_result = X509_STORE_CTX_last_error(ctx);
    // The chain from an earlier verification is released before its pointer is overwritten, since
    // the connection owns it.
    tamzel::Stack<X509>::release_all<free_cert>(s->verified_chain);
    s->verified_chain = X509_STORE_CTX_get1_built_chain(ctx);
    X509_STORE_CTX_release(ctx);
    return i;
}

// Finds the first row whose name matches the key and reports its position as the slot, so the
// order of kSlots is part of the result. An EC key gives slot 3 and SSL_aECDSA. With no match both
// outputs stay untouched.
int client_key_cert_slot(const EVP_PKEY* pk, size_t* idx, uint32_t* amask) {
    struct Slot {
        const char* name;
        uint32_t amask;
    };
    static constexpr Slot kSlots[] = {{"RSA", SSL_aRSA},       {"RSA-PSS", SSL_aRSA},     {"DSA", SSL_aDSS},
                                      {"EC", SSL_aECDSA},      {"gost2001", SSL_aGOST01}, {"gost2012_256", SSL_aGOST12},
                                      {"gost2012_512", SSL_aGOST12}, {"ED25519", SSL_aECDSA}, {"ED448", SSL_aECDSA}};
    for (size_t i = 0; i < sizeof kSlots / sizeof kSlots[0]; i++) {
        if (!EVP_PKEY_has_type_name(pk, kSlots[i].name)) continue;
        *idx = i;
        *amask = kSlots[i].amask;
        return 1;
    }
    return 0;
}

int ssl_check_srvr_ecc_cert_and_alg(X509*, SSL*) { return 1; }
int tls1_check_chain(SSL*, X509*, EVP_PKEY*, VARNEL_PTR_STACK*, int) { return 0; }

// No certificate of the connection can be chosen yet.
int ssl_client_cert_output(SSL* s, WPACKET*) {
    // Reports a fatal error as well as returning 0, so the handshake cannot go on as if a
    // certificate had been written.
    SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    return 0;
}
int SSL_use_certificate(SSL*, X509*) { return 0; }
int SSL_use_PrivateKey(SSL*, EVP_PKEY*) { return 0; }

// ---- signature algorithms ----

size_t tls12_sigalg_list_for(SSL*, int, const uint16_t** psigs) {
    *psigs = kSchemes;
    // Counts entries, not bytes: 16 for the present list. The list is static and the caller must
    // not free it.
    return sizeof kSchemes / sizeof kSchemes[0];
}

// Writes two bytes for each scheme kept. When the SHA-1 pair is skipped, the 16 entries of
// kSchemes become 14, or 28 bytes. A failed write returns 0 at once, with part of the list
// possibly already in the packet.
int tls12_copy_sigalgs(SSL* s, WPACKET* pkt, const uint16_t* psig, size_t psiglen) {
    // DTLS version numbers are numerically larger than TLS1_3_VERSION, so the comparison alone
    // would take any DTLS connection for TLS 1.3.
    const bool tls13 = s->version >= TLS1_3_VERSION && !ssl_is_dtls(s);
    size_t n = 0;
    for (size_t i = 0; i < psiglen; i++) {
        // SHA-1 schemes are not for TLS 1.3 (RFC 8446 4.2.3).
        if (tls13 && (psig[i] == 0x0201 || psig[i] == 0x0203) && s->client_version >= TLS1_3_VERSION) continue;
        if (!WPACKET_put_bytes_u16(pkt, psig[i])) return 0;
        n++;
    }
    // Reached with zero if the list was empty or every entry was skipped; an empty scheme list
    // counts as a failure.
    if (n == 0) VARL_RAISE(ERR_LIB_SSL, SSL_R_NO_SUITABLE_SIGNATURE_ALGORITHM);
    return n != 0;
}

// Reads the rest of the packet as two-byte codes and replaces one of the two stored peer lists,
// chosen by cert. Any failure leaves the stored list as it was.
int tls1_save_sigalgs(SSL* s, TLS_READ_CURSOR* pkt, int cert) {
    const size_t n = rpacket_remaining(pkt) / 2;
    // Eight bytes give n = 4. Seven would give 3 with a byte left over, so an odd length is
    // refused, as is an empty list.
    if (n == 0 || (rpacket_remaining(pkt) & 1)) return 0;
    auto* list = static_cast<uint16_t*>(VARL_malloc(n * sizeof(uint16_t)));
    if (list == nullptr) return 0;
    for (size_t i = 0; i < n; i++) {
        unsigned int v = 0;
        // The result needs no check because n was derived from the bytes remaining.
        rpacket_get_net_2(pkt, &v);
        list[i] = static_cast<uint16_t>(v);
    }
    // References to the chosen pointer and length let the same lines below replace either list.
    uint16_t*& dst = cert ? s->s3.peer_cert_sigalgs : s->s3.peer_sigalgs;
    size_t& dlen = cert ? s->s3.peer_cert_sigalgslen : s->s3.peer_sigalgslen;
    // The old list is freed only now that the new one is complete.
    VARL_free(dst);
    dst = list;
    dlen = n;
    return 1;
}

int tls1_process_sigalgs(SSL*) { return 1; }

// For protocol versions whose signatures carry no scheme code, the key type implies one: 0x0203
// for EC and 0x0101 for the rest. Both have rows in kSchemeRows.
int tls1_set_peer_legacy_sigalg(SSL* s, const EVP_PKEY* pkey) {
    s->client_peer_sigalg = EVP_PKEY_has_type_name(pkey, "EC") ? 0x0203 : 0x0101;
    return 1;
}

// Accepts a code only if it has a row and the key is of that row's type: 0x0804 wants an RSA key,
// 0x0809 an RSA-PSS one. The code is stored only on success.
int tls12_check_peer_sigalg(SSL* s, uint16_t sig, EVP_PKEY* pkey) {
    const SchemeRow* r = scheme(sig);
    if (r == nullptr || !EVP_PKEY_has_type_name(pkey, r->key)) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_WRONG_SIGNATURE_TYPE);
        return 0;
    }
    s->client_peer_sigalg = sig;
    return 1;
}

// Works from the code stored in client_peer_sigalg, so tls12_check_peer_sigalg or
// tls1_set_peer_legacy_sigalg must have run first.
int client_peer_sigalg_digest(SSL* s, const EVP_MD** pmd, int* rsa_pss) {
    const SchemeRow* r = scheme(s->client_peer_sigalg);
    if (r == nullptr) return 0;
    *rsa_pss = r->pss;
    *pmd = nullptr;
    // A null digest with result 1 is a valid answer, as for 0x0807. Callers must tell failure by
    // the return value and not by the null pointer.
    if (r->digest == nullptr) return 1;
    *pmd = EVP_find_digest_by_name_ex(s->ctx->libctx, r->digest);
    return *pmd != nullptr;
}

int tls_choose_sigalg(SSL*, int) { return 0; }

// ---- shared messages and binders not built yet ----

int tls_construct_cert_verify(SSL* s, WPACKET*) {
    SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    return 0;
}

// The peer's CertificateVerify checked over the signed data with the fixed
// scheme list (no GOST, no SSLv3).
int tls_process_cert_verify(SSL* s, TLS_READ_CURSOR* pkt) {
    // The key comes from the certificate stored in the session, so the peer's certificate must
    // have been recorded before this message is handled.
    X509* peer = s->session != nullptr ? s->session->peer : nullptr;
    EVP_PKEY* pkey = peer != nullptr ? X509_get0_key(peer) : nullptr;
    size_t idx = 0;
    uint32_t amask = 0;
    if (pkey == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return PROCESS_FAILED;
    }
    // Only the yes or no answer matters here; idx and amask are not used afterwards.
    if (!client_key_cert_slot(pkey, &idx, &amask)) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_SIGNATURE_FOR_NON_SIGNING_CERTIFICATE);
        return PROCESS_FAILED;
    }
    // With this flag a two-byte scheme code precedes the signature; without it the scheme follows
    // from the key type.
    if (s->method->ops->enc_flags & SSL_ENC_FLAG_SIGALGS) {
        unsigned int sig = 0;
        if (!rpacket_get_net_2(pkt, &sig)) {
            SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_BAD_PACKET);
            return PROCESS_FAILED;
        }
        // The check has already raised the fatal error, so none is added here.
        if (tls12_check_peer_sigalg(s, static_cast<uint16_t>(sig), pkey) <= 0) return PROCESS_FAILED;
    } else if (!tls1_set_peer_legacy_sigalg(s, pkey)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return PROCESS_FAILED;
    }
    const EVP_MD* md = nullptr;
    int pss = 0;
    if (!client_peer_sigalg_digest(s, &md, &pss)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return PROCESS_FAILED;
    }
    TLS_READ_CURSOR sig;
    // The signature must fill the rest of the message exactly; trailing bytes are a decode error.
    if (!rpacket_get_length_prefixed_2(pkt, &sig) || rpacket_remaining(pkt) != 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return PROCESS_FAILED;
    }
    unsigned char tbs[162];
    const void* hdata = nullptr;
    size_t hdatalen = 0;
    // The digest context is allocated only after this call, so the returns up to here have nothing
    // to dispose of.
    if (!get_cert_verify_tbs_data(s, tbs, &hdata, &hdatalen)) return PROCESS_FAILED;
    EVP_MD_CTX* mctx = EVP_MD_CTX_alloc();
    EVP_PKEY_CTX* pctx = nullptr;
    // Starts as failure, so the failing branches below only report their error and a single
    // cleanup path serves them all.
    int ret = PROCESS_FAILED;
    // The branches run in order: context, set-up, PSS options, then verification. The PSS options
    // come after the start call because that call fills in pctx. A scheme without a digest passes
    // a null name.
    if (mctx == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
    } else if (EVP_DigestVerifyStart_ex(mctx, &pctx, md != nullptr ? EVP_MD_name_of(md) : nullptr, s->ctx->libctx,
                                        s->ctx->propq, pkey, nullptr) <= 0 ||
               (pss && (EVP_PKEY_CTX_choose_rsa_padding(pctx, 6) <= 0 ||
                        EVP_PKEY_CTX_choose_rsa_pss_saltlen(pctx, -1) <= 0))) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
    } else if (EVP_DigestVerifyOneShot(mctx, rpacket_data(&sig), rpacket_remaining(&sig),
                                       static_cast<const unsigned char*>(hdata), hdatalen) <= 0) {
        // A negative result lands here as well as zero, so an error during verification is handled
        // as a bad signature.
        SSLfatal(s, TLS_AD_DECRYPT_ERROR, SSL_R_BAD_SIGNATURE);
    } else {
        // A TLS 1.3 client that was asked for a certificate needs a further processing step; in
        // the other cases reading simply continues.
        ret = ssl_is_tls13(s) && !s->server && s->s3.cert_request ? PROCESS_NEEDS_POST_PROCESS
                                                                   : PROCESS_CONTINUE_READING;
    }
    EVP_MD_CTX_dispose(mctx);
    // The transcript lives in its digest from here on.
    BIO_release(s->s3.handshake_buffer);
    // Cleared so that later code, such as the retry branch in tls_psk_do_binder, sees null instead
    // of a released buffer.
    s->s3.handshake_buffer = nullptr;
    return ret;
}

// The RFC 8446 4.2.11.2 binder over the ClientHello up to the binders.
int tls_psk_do_binder(SSL* s, const EVP_MD* md, const unsigned char* msgstart, size_t binderoffset,
                      const unsigned char* binderin, unsigned char* binderout, SSL_SESSION* sess, int sign,
                      int external) {
    // Both labels are ten characters long, which is why sizeof kExt - 1 below is right for either
    // of them.
    static constexpr unsigned char kExt[] = "ext binder", kRes[] = "res binder";
    const int hashsize = EVP_MD_get_size(md);
    // 64 is the size of the local buffers below, so a larger digest would overrun them.
    if (hashsize <= 0 || hashsize > 64) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return -1;
    }
    const size_t hlen = static_cast<size_t>(hashsize);
    // True when an external PSK is about to be used for early data: the connection's current
    // session allows none, but this one does.
    const bool for_early = external && s->early_data_state == EARLY_CONNECTING &&
                           s->session->ext.max_early_data == 0 && sess->ext.max_early_data > 0;
    // Chooses where the early secret is written. A client's external PSK normally keeps it in its
    // own session, so that computing its binder does not overwrite the connection's secret.
    unsigned char* early = (s->server || !external || for_early) ? s->tls13_secrets[TLS13_EARLY_SECRET]
                                                                   : sess->early_secret;
    unsigned char hash[64], binderkey[64], finishedkey[64], binder[64];
    unsigned int n = 0;
    // Variables with initialisers are declared ahead of the first goto because C++ forbids jumping
    // over them. The value -1 marks an internal failure on every early jump.
    int ret = -1;
    EVP_MD_CTX* mctx = nullptr;
    EVP_PKEY* mackey = nullptr;
    size_t binderlen = sizeof binder;
    if (!tls13_generate_secret(s, md, nullptr, sess->master_key, sess->master_key_length, early)) goto done;
    // The hash of the empty message is the context for the binder key. The same buffer later
    // receives the transcript hash, so the expansion must come first.
    if (!EVP_DigestOneShot("", 0, hash, &n, md, nullptr)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto done;
    }
    if (!tls13_hkdf_expand(s, md, early, external ? kExt : kRes, sizeof kExt - 1, hash, hlen, binderkey, hlen, 1) ||
        !tls13_expand_finished_key(s, md, binderkey, finishedkey, hlen))
        goto done;
    mctx = EVP_MD_CTX_alloc();
    if (mctx == nullptr || EVP_DigestInitEngine(mctx, md, nullptr) <= 0) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto done;
    }
    // After a HelloRetryRequest the binder also covers the earlier handshake messages, so they are
    // hashed before the current ClientHello.
    if (s->hello_retry_request == SSL_HRR_PENDING) {
        char* hdata = nullptr;
        const long hdatalen =
            s->s3.handshake_buffer != nullptr ? BIO_ctrl(s->s3.handshake_buffer, BIO_CTRL_INFO, 0, &hdata) : 0;
        if (hdatalen <= 0) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_BAD_HANDSHAKE_LENGTH);
            goto done;
        }
        if (EVP_DigestUpdate(mctx, hdata, static_cast<size_t>(hdatalen)) <= 0) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            goto done;
        }
    }
    // Hashing stops at binderoffset because the binders cannot cover themselves.
    if (EVP_DigestUpdate(mctx, msgstart, binderoffset) <= 0 || EVP_DigestFinal_ex(mctx, hash, &n) <= 0) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto done;
    }
    mackey = EVP_PKEY_make_raw_private_key_ex(s->ctx->libctx, "HMAC", s->ctx->propq, finishedkey, hlen);
    // The transcript context is finished with; it is disposed of before mctx is reused for the
    // signing context, or it would leak.
    EVP_MD_CTX_dispose(mctx);
    mctx = EVP_MD_CTX_alloc();
    // The binder is an HMAC over the transcript hash, keyed with the finished key. binderlen goes
    // in as the capacity, 64, and must come out as the hash size, for example 32 for SHA-256.
    if (mackey == nullptr || mctx == nullptr ||
        EVP_DigestSignStart_ex(mctx, nullptr, EVP_MD_name_of(md), s->ctx->libctx, s->ctx->propq, mackey, nullptr) <=
            0 ||
        EVP_DigestSignUpdate(mctx, hash, hlen) <= 0 || EVP_DigestSignFinal(mctx, binder, &binderlen) <= 0 ||
        binderlen != hlen) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto done;
    }
    // When signing, binderout must have room for hlen bytes. When checking, binderin must hold
    // that many, and the comparison takes the same time wherever the bytes differ.
    if (sign) {
        std::memcpy(binderout, binder, hlen);
        ret = 1;
    } else if (CRYPTO_compare_fixed_time(binderin, binder, hlen) == 0) {
        ret = 1;
    } else {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_BINDER_DOES_NOT_VERIFY);
        // A binder that does not match gives 0, which sets it apart from the -1 of an internal
        // failure.
        ret = 0;
    }
done:
    // Success and failure both pass through here, so the derived keys do not stay on the stack.
    VARNEL_wipe(binderkey, sizeof binderkey);
    VARNEL_wipe(finishedkey, sizeof finishedkey);
    EVP_PKEY_release(mackey);
    EVP_MD_CTX_dispose(mctx);
    return ret;
}

int dtls_construct_change_cipher_spec(SSL* s, WPACKET*) {
    SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    return 0;
}

// ---- key front end ----

// RSAES-PKCS1-v1_5 encryption with an RSA key, through its RSA record.
int EVP_PKEY_encrypt_start(EVP_PKEY_CTX* ctx) {
    EVP_PKEY* pk = EVP_PKEY_CTX_key_of(ctx);
    // Only confirms that the key has an RSA record. Nothing is stored in the context, so
    // EVP_PKEY_encrypt looks the key up again.
    return pk != nullptr && EVP_PKEY_borrow_RSA(pk) != nullptr ? 1 : 0;
}
int EVP_PKEY_encrypt(EVP_PKEY_CTX* ctx, unsigned char* out, size_t* outlen, const unsigned char* in, size_t inlen) {
    EVP_PKEY* pk = EVP_PKEY_CTX_key_of(ctx);
    RSA* rsa = pk != nullptr ? EVP_PKEY_borrow_RSA(pk) : nullptr;
    const int size = EVP_PKEY_query_size(pk);
    if (rsa == nullptr || size <= 0) return 0;
    // A null out is a size query: a 2048-bit key reports 256 and nothing is encrypted.
    if (out == nullptr) {
        *outlen = static_cast<size_t>(size);
        return 1;
    }
    // On entry *outlen is the room in out. It must hold a full modulus even for a short message,
    // because the ciphertext is always that long.
    if (*outlen < static_cast<size_t>(size)) return 0;
    const int n = RSA_encrypt_with_public(static_cast<int>(inlen), in, out, rsa, RSA_PKCS1_PADDING);
    if (n <= 0) return 0;
    *outlen = static_cast<size_t>(n);
    return 1;
}

}  // extern "C"
