// Which suites a connection can use: the masks of what a client cannot do
// and a server can, the usability of one suite, the server's choice, and
// the certificate types a CertificateRequest names.
#include <initializer_list>

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/ssl_impl.h"
#include "internal/statem_impl.h"
#include "varnel/evp.h"
#include "varnel/x509v3.h"

namespace {

constexpr uint32_t kSigAuth = SSL_aRSA | SSL_aDSS | SSL_aECDSA;
// Handled as one group: a client without a PSK callback disables all four, and a server without
// one skips suites that use any of them.
constexpr uint32_t kPskKx = SSL_kPSK | SSL_kRSAPSK | SSL_kECDHEPSK | SSL_kDHEPSK;
constexpr uint32_t kDigitalSignature = 0x80;

bool has_key_pair(const SSL_CERT_SET* c, int slot) {
    return c->pkeys[slot].x509 != nullptr && c->pkeys[slot].privatekey != nullptr;
}

bool tls13_method(const SSL* s) { return ssl_is_tls13(s); }

// Called for DTLS, whose numbers fall as versions rise (1.0 is 0xFEFF, 1.2 is 0xFEFD), so a plain
// < would order them backwards.
bool version_below(const SSL* s, int a, int b) { return ssl_version_cmp(s, a, b) < 0; }

// The same suite in the filter list (by id), or NULL.
const SSL_CIPHER* find_in(const VARNEL_PTR_STACK* list, const SSL_CIPHER* c) {
    for (int i = 0; i < VARNEL_sk_count(list); i++) {
        const auto* x = static_cast<const SSL_CIPHER*>(VARNEL_sk_value(list, i));
        if (x->id == c->id) return x;
    }
    return nullptr;
}

bool is_sha256_suite(const SSL* s, const SSL_CIPHER* c) {
    const EVP_MD* md = ssl_digest_by_index(s->ctx, static_cast<int>(c->digest_pair & 0xff));
    return md != nullptr && EVP_MD_matches_name(md, "SHA2-256");
}

}  // namespace

extern "C" {

// Starts with all three signature bits disabled and clears a bit once a permitted algorithm uses
// that kind of key. The result is ORed into *pmask_a, so the caller must initialise it; both
// callers here start from 0.
void ssl_set_sig_mask(uint32_t* pmask_a, SSL* s, int op) {
    uint32_t disabled = kSigAuth;
    const uint16_t* list = nullptr;
    const size_t n = tls12_sigalg_list_for(s, 1, &list);
    if (n == 0 && s->cert->conf_sigalgs != nullptr) {
        *pmask_a |= kSigAuth;
        return;
    }
    for (size_t i = 0; i < n && disabled != 0; i++) {
        const TLS_SIGALG_ROW* row = tls1_lookup_sigalg(s->ctx, list[i]);
        if (row == nullptr) continue;
        const SSL_CERT_SLOT_INFO* info = ssl_cert_slot_info(static_cast<size_t>(row->sig_idx));
        if (info == nullptr) continue;
        // The mask test comes first, so a kind of key already cleared costs no further permission
        // check. If just RSA algorithms are permitted, SSL_aDSS and SSL_aECDSA stay disabled.
        if ((disabled & info->amask) != 0 && tls12_sigalg_allowed(s, op, row)) disabled &= ~info->amask;
    }
    *pmask_a |= disabled;
}

// Stores what the client cannot do, while ssl_compute_kx_masks stores in the same two fields what
// a server can do. ssl_suite_disabled depends on this meaning and on the version range set here,
// so this must run before it.
int ssl_set_client_disabled(SSL* s) {
    s->s3.mask_a = 0;
    s->s3.mask_k = 0;
    ssl_set_sig_mask(&s->s3.mask_a, s, SSL_SECOP_SIGALG_MASK);
    if (ssl_version_range(s, &s->s3.min_ver, &s->s3.max_ver, nullptr) != 0) return 0;
    if (s->psk_client_callback == nullptr) {
        s->s3.mask_a |= SSL_aPSK;
        s->s3.mask_k |= kPskKx;
    }
    if ((ssl_srp_view(s)->mask & SSL_kSRP) == 0) {
        s->s3.mask_a |= SSL_aSRP;
        s->s3.mask_k |= SSL_kSRP;
    }
    return 1;
}

int ssl_suite_disabled(SSL* s, const SSL_CIPHER* c, int op, int ecdhe) {
    if ((c->kx_mask & s->s3.mask_k) != 0 || (c->auth_mask & s->s3.mask_a) != 0) return 1;
    if (s->s3.max_ver == 0) return 1;
    if (ssl_is_dtls(s)) {
        // The ranges overlap unless one ends before the other starts: a suite that begins at DTLS
        // 1.2 is out when max_ver is DTLS 1.0.
        if (version_below(s, s->s3.max_ver, c->dtls_low) || version_below(s, c->dtls_high, s->s3.min_ver)) return 1;
    } else {
        int min_tls = c->tls_low;
        // ECDHE suites work over SSLv3 too once a client offers the
        // extensions (RFC 4492 section 5.1).
        if (min_tls == TLS1_VERSION && ecdhe && (c->kx_mask & (SSL_kECDHE | SSL_kECDHEPSK)) != 0)
            min_tls = SSL3_VERSION;
        if (min_tls > s->s3.max_ver || c->tls_high < s->s3.min_ver) return 1;
    }
    // The callback returns nonzero to permit, so its answer is negated to fit "disabled".
    return !ssl_run_security_callback(s, op, c->effective_bits, 0, const_cast<SSL_CIPHER*>(c));
}

// Reads valid_flags, so slot validity must be current; ssl3_choose_suite refreshes it just before
// the call. Without a certificate set the old masks stay as they are.
void ssl_compute_kx_masks(SSL* s) {
    const SSL_CERT_SET* c = s->cert;
    if (c == nullptr) return;
    const uint32_t* valid = s->s3.valid_flags;
    const bool tls12 = s->version == TLS1_2_VERSION;
    uint32_t mask_k = 0, mask_a = 0;
    if (has_key_pair(c, SSL_PKEY_GOST12_512)) {
        mask_k |= SSL_kGOST | SSL_kGOST18;
        mask_a |= SSL_aGOST12;
    }
    if (has_key_pair(c, SSL_PKEY_GOST12_256)) {
        mask_k |= SSL_kGOST | SSL_kGOST18;
        mask_a |= SSL_aGOST12;
    }
    if (has_key_pair(c, SSL_PKEY_GOST01)) {
        mask_k |= SSL_kGOST;
        mask_a |= SSL_aGOST01;
    }
    const bool rsa_valid = (valid[SSL_PKEY_RSA] & CERT_PKEY_VALID) != 0;
    if (rsa_valid) mask_k |= SSL_kRSA;
    if (c->dh_tmp != nullptr || c->dh_tmp_cb != nullptr || c->dh_tmp_auto != 0) mask_k |= SSL_kDHE;
    // An RSA-PSS key can sign but not decrypt, so it earns SSL_aRSA without SSL_kRSA, and just at
    // TLS 1.2 exactly.
    if (rsa_valid || (has_key_pair(c, SSL_PKEY_RSA_PSS_SIGN) &&
                      (valid[SSL_PKEY_RSA_PSS_SIGN] & CERT_PKEY_EXPLICIT_SIGN) != 0 && tls12))
        mask_a |= SSL_aRSA;
    if ((valid[SSL_PKEY_DSA_SIGN] & CERT_PKEY_VALID) != 0) mask_a |= SSL_aDSS;
    mask_a |= SSL_aNULL;
    // The flag tests come first, so the certificate is read only for a slot marked valid.
    if ((valid[SSL_PKEY_ECC] & CERT_PKEY_VALID) != 0 && (valid[SSL_PKEY_ECC] & CERT_PKEY_SIGN) != 0 &&
        (X509_key_usage_bits(c->pkeys[SSL_PKEY_ECC].x509) & kDigitalSignature) != 0)
        mask_a |= SSL_aECDSA;
    // Ed25519 and Ed448 keys serve the ECDSA suites in TLS 1.2, so either one can supply the bit
    // that the ECC slot did not.
    if ((mask_a & SSL_aECDSA) == 0) {
        for (int slot : {SSL_PKEY_ED25519, SSL_PKEY_ED448})
            if (has_key_pair(c, slot) && (valid[slot] & CERT_PKEY_EXPLICIT_SIGN) != 0 && tls12) {
                mask_a |= SSL_aECDSA;
                break;
            }
    }
    // Set without looking at any key or callback: ssl3_choose_suite later checks the curve for
    // ECDHE and the callback for PSK.
    mask_k |= SSL_kECDHE | SSL_kPSK;
    mask_a |= SSL_aPSK;
    // The combined PSK exchanges follow from the RSA and DHE bits, so those must be settled by
    // now.
    if (mask_k & SSL_kRSA) mask_k |= SSL_kRSAPSK;
    if (mask_k & SSL_kDHE) mask_k |= SSL_kDHEPSK;
    mask_k |= SSL_kECDHEPSK;
    s->s3.mask_k = mask_k;
    s->s3.mask_a = mask_a;
}

int ssl_check_srvr_ecc_cert_and_alg(X509* x, SSL* s) {
    const SSL_CIPHER* c = s->s3.new_cipher;
    if (c != nullptr && (c->auth_mask & SSL_aECDSA) != 0 && (X509_key_usage_bits(x) & kDigitalSignature) == 0) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_ECC_CERT_NOT_FOR_SIGNING);
        return 0;
    }
    return 1;
}

// Walks one side's list in order of preference and returns the first usable suite that the other
// side also has. The result is the entry from the allow list, or NULL if nothing fits.
const SSL_CIPHER* ssl3_choose_suite(SSL* s, VARNEL_PTR_STACK* clnt, VARNEL_PTR_STACK* srvr) {
    VARNEL_PTR_STACK* prio;
    VARNEL_PTR_STACK* allow;
    VARNEL_PTR_STACK* chacha_list = nullptr;
    const bool suiteb = (s->cert->cert_flags & SSL_CERT_FLAG_SUITEB_128_LOS) != 0;
    if (suiteb || (s->options & SSL_OP_CIPHER_SERVER_PREFERENCE) != 0) {
        prio = srvr;
        allow = clnt;
        if (!suiteb && (s->options & SSL_OP_PRIORITIZE_CHACHA) != 0 && VARNEL_sk_count(clnt) > 0 &&
            (static_cast<const SSL_CIPHER*>(VARNEL_sk_value(clnt, 0))->enc_mask & SSL_ENC_CHACHA20) != 0) {
            // The client prefers ChaCha20: the server's ChaCha20 suites first.
            chacha_list = VARNEL_sk_create(nullptr);
            bool any = false;
            for (int i = 0; chacha_list != nullptr && i < VARNEL_sk_count(srvr); i++) {
                const auto* c = static_cast<const SSL_CIPHER*>(VARNEL_sk_value(srvr, i));
                if (c->enc_mask & SSL_ENC_CHACHA20) {
                    VARNEL_sk_append(chacha_list, c);
                    any = true;
                }
            }
            // The rest follow in server order: AES256, CHACHA20, AES128 becomes CHACHA20, AES256,
            // AES128.
            for (int i = 0; any && chacha_list != nullptr && i < VARNEL_sk_count(srvr); i++) {
                const auto* c = static_cast<const SSL_CIPHER*>(VARNEL_sk_value(srvr, i));
                if ((c->enc_mask & SSL_ENC_CHACHA20) == 0) VARNEL_sk_append(chacha_list, c);
            }
            if (any) prio = chacha_list;
        }
    } else {
        prio = clnt;
        allow = srvr;
    }
    bool prefer_sha256 = false;
    if (tls13_method(s)) {
        // With a PSK callback and no complete key pair, the handshake has to rest on a PSK, and
        // TLS 1.3 assumes SHA-256 for a PSK that names no hash. One complete pair in any slot
        // turns the preference off.
        if (s->psk_server_callback != nullptr) {
            bool any_pair = false;
            for (int i = 0; i < SSL_CERT_SLOTS; i++) any_pair |= has_key_pair(s->cert, i);
            prefer_sha256 = !any_pair;
        }
    } else {
        tls1_refresh_slot_validity(s);
        ssl_compute_kx_masks(s);
    }
    const SSL_CIPHER* ret = nullptr;
    const SSL_CIPHER* fallback = nullptr;
    for (int i = 0; i < VARNEL_sk_count(prio); i++) {
        const auto* c = static_cast<const SSL_CIPHER*>(VARNEL_sk_value(prio, i));
        if (ssl_is_dtls(s)) {
            if (version_below(s, s->version, c->dtls_low) || version_below(s, c->dtls_high, s->version)) continue;
        } else if (s->version < c->tls_low || s->version > c->tls_high) {
            continue;
        }
        if (!tls13_method(s)) {
            if ((c->kx_mask & kPskKx) != 0 && s->psk_server_callback == nullptr) continue;
            uint32_t mask_k = s->s3.mask_k, mask_a = s->s3.mask_a;
            // SRP is added to local copies, so the stored masks do not change.
            if (ssl_srp_view(s)->mask & SSL_kSRP) {
                mask_k |= SSL_kSRP;
                mask_a |= SSL_aSRP;
            }
            bool ok = (c->kx_mask & mask_k) != 0 && (c->auth_mask & mask_a) != 0;
            if (ok && (c->kx_mask & SSL_kECDHE) != 0) ok = tls1_ecdhe_usable(s, c->id) != 0;
            if (!ok) continue;
        }
        const SSL_CIPHER* found = find_in(allow, c);
        if (found == nullptr) continue;
        if (!ssl_run_security_callback(s, SSL_SECOP_CIPHER_SHARED, found->effective_bits, 0,
                                       const_cast<SSL_CIPHER*>(found)))
            continue;
        // These suites are passed over for such a client, but the first one is kept in case
        // nothing else matches.
        if (s->s3.is_probably_safari && (c->kx_mask & SSL_kECDHE) != 0 && (c->auth_mask & SSL_aECDSA) != 0) {
            if (fallback == nullptr) fallback = found;
            continue;
        }
        // The first SHA-256 suite wins even if a better placed one uses another hash. For SHA-384,
        // SHA-256, SHA-256 the second is returned; with no SHA-256 suite, the first acceptable one
        // is.
        if (prefer_sha256) {
            if (is_sha256_suite(s, found)) {
                ret = found;
                break;
            }
            if (fallback == nullptr) fallback = found;
            continue;
        }
        ret = found;
        break;
    }
    // The result came from allow, not from this temporary list, so it can be released before
    // returning.
    VARNEL_sk_release(chacha_list);
    return ret != nullptr ? ret : fallback;
}

// A configured ctype list is sent as it stands and replaces all the logic below. Otherwise, with
// an ECDHE suite at TLS 1.2 and all three kinds of signature permitted, the bytes are 1, 2, 64. A
// failed write returns 0 and leaves earlier bytes in the packet.
int ssl3_write_cert_types(SSL* s, WPACKET* pkt) {
    if (s->cert->ctype != nullptr) return WPACKET_append_bytes(pkt, s->cert->ctype, s->cert->ctype_len);
    uint32_t masked = 0;
    ssl_set_sig_mask(&masked, s, SSL_SECOP_SIGALG_MASK);
    const uint32_t kx = s->s3.new_cipher != nullptr ? s->s3.new_cipher->kx_mask : 0;
    if (s->version >= TLS1_VERSION && (kx & SSL_kGOST) != 0) {
        for (unsigned v : {22u, 67u, 68u, 238u, 239u})
            if (!WPACKET_put_bytes_u8(pkt, v)) return 0;
    }
    if (s->version >= TLS1_2_VERSION && (kx & SSL_kGOST18) != 0) {
        for (unsigned v : {67u, 68u})
            if (!WPACKET_put_bytes_u8(pkt, v)) return 0;
    }
    if (s->version == SSL3_VERSION && (kx & SSL_kDHE) != 0) {
        if (!WPACKET_put_bytes_u8(pkt, 5)) return 0;
        if ((masked & SSL_aDSS) == 0 && !WPACKET_put_bytes_u8(pkt, 6)) return 0;
    }
    if ((masked & SSL_aRSA) == 0 && !WPACKET_put_bytes_u8(pkt, 1)) return 0;
    if ((masked & SSL_aDSS) == 0 && !WPACKET_put_bytes_u8(pkt, 2)) return 0;
    if (s->version >= TLS1_VERSION && (masked & SSL_aECDSA) == 0 && !WPACKET_put_bytes_u8(pkt, 64)) return 0;
    return 1;
}

}  // extern "C"
