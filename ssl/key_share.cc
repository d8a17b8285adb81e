// Key operations of the handshake that do not depend on the message being
// built: Hello randoms with the downgrade sentinel (RFC 8446 4.1.3), key
// pairs and parameters for a group, Diffie-Hellman shared secrets, KEM
// encapsulation, the premaster secret into the key schedule (with the PSK
// folded in for the PSK suites, RFC 4279 2), automatic finite-field
// parameters and the peer's key-share bytes. All key work runs through the
// public-key front end in the context's library context and query.
#include <cstring>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/runtime.h"
#include "internal/ssl_record_layer.h"
#include "internal/wiped.h"
#include "varnel/bn.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"
#include "varnel/param_build.h"
#include "varnel/params.h"
#include "varnel/rand.h"

namespace {

// Bits of s->mode: when the one for the local role is set, the first four bytes of the random
// carry the clock.
constexpr uint32_t kSendClientTime = 0x20, kSendServerTime = 0x40;
// Both lengths are checked against this bound, so the draw buffer of twice the size holds them
// together.
constexpr size_t kMaxDrawn = 64;  // the most a hello random or its extra bytes take
constexpr int kSelectionParameters = 0x84;
constexpr unsigned char kDowngrade12[8] = {'D', 'O', 'W', 'N', 'G', 'R', 'D', 0x01};
constexpr unsigned char kDowngrade11[8] = {'D', 'O', 'W', 'N', 'G', 'R', 'D', 0x00};
// Minimum strength in bits, indexed by security level. The level must be clamped to 0..5 before it
// is used as an index.
constexpr int kMinBitsByLevel[6] = {0, 80, 112, 128, 192, 256};
// First and last ids of the finite-field groups of RFC 7919, both inclusive.
constexpr uint16_t kFfdhe2048 = 0x0100, kFfdhe8192 = 0x0104;
constexpr int kSecopCurveShared = 0x20005;
constexpr int kAlertIllegalParameter = 47;

// DTLS has to be ruled out before the comparison, because its version numbers run downwards from
// high values: DTLS 1.2 is 0xFEFD, numerically above 0x0304. TLS_ANY_VERSION does not count as TLS
// 1.3 either.
bool uses_tls13(const SSL* s) {
    return (s->method->ops->enc_flags & SSL_ENC_FLAG_DTLS) == 0 && s->version >= TLS1_3_VERSION &&
           s->version != TLS_ANY_VERSION;
}

// Writes big-endian, so 300 becomes 0x01 0x2C. Only the low 16 bits are kept.
void put_u16(unsigned char* p, size_t v) {
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

// The size of an X25519 or X448 public value (RFC 7748 5), 0 for other keys.
size_t ecx_public_size(const EVP_PKEY* pkey) {
    if (EVP_PKEY_has_type_name(pkey, "X25519")) return 32;
    if (EVP_PKEY_has_type_name(pkey, "X448")) return 56;
    return 0;
}

// Hands a fresh secret to the key schedule now, or keeps it as the
// connection's premaster secret (then *pms is taken over).
int use_secret(SSL* s, unsigned char** pms, size_t len, int gensecret) {
    // In this mode *pms stays with the caller, who still has to wipe and free it, whatever the
    // result.
    if (gensecret) return ssl_secret_from_premaster(s, *pms, len);
    // A secret kept from before is wiped and freed first, so the connection owns at most one.
    if (s->s3.pms != nullptr) VARL_clear_free(s->s3.pms, s->s3.pmslen);
    s->s3.pms = *pms;
    s->s3.pmslen = len;
    *pms = nullptr;
    return 1;
}

// Allocates a secret of `len` bytes, has `produce` fill it and hands it
// on; it is wiped and freed when not taken over. A failed `produce` is
// fatal with `alert` and `reason`.
template <class Produce>
int take_secret(SSL* s, size_t len, int gensecret, Produce produce, int alert = TLS_AD_INTERNAL_ERROR,
                int reason = ERR_R_INTERNAL_ERROR) {
    // `produce` gets the allocated size through a pointer and may lower it; the length it leaves
    // there is the one handed on. When use_secret fails, no further alert is raised here.
    auto* pms = static_cast<unsigned char*>(VARL_malloc(len));
    if (pms == nullptr) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    int rv = 0;
    if (!produce(pms, &len)) {
        TLS_RL_FATAL(s, alert, reason);
    } else {
        rv = use_secret(s, &pms, len, gensecret);
    }
    // The pointer is null only if use_secret stored the buffer in the connection. In all other
    // cases, success with gensecret included, the secret ends here.
    if (pms != nullptr) VARL_clear_free(pms, len);
    return rv;
}

}  // namespace

extern "C" {

int ssl_make_hello_random(SSL* s, int server, unsigned char* result, size_t len, int dgrd) {
    return ssl_make_hello_random_and_bytes(s, server, result, len, dgrd, nullptr, 0);
}

// Returns a positive value on success. The lower limit of 4 on `len` leaves room for the time, and
// `extra` may be null when `extralen` is 0.
int ssl_make_hello_random_and_bytes(SSL* s, int server, unsigned char* result, size_t len, int dgrd,
                                    unsigned char* extra, size_t extralen) {
    if (len < 4 || len > kMaxDrawn || extralen > kMaxDrawn) return 0;
    size_t at = 0;
    if ((s->mode & (server ? kSendServerTime : kSendClientTime)) != 0) {
        const uint32_t t = static_cast<uint32_t>(tamzel::rt::time(nullptr));
        result[0] = static_cast<unsigned char>(t >> 24);
        result[1] = static_cast<unsigned char>(t >> 16);
        result[2] = static_cast<unsigned char>(t >> 8);
        result[3] = static_cast<unsigned char>(t);
        at = 4;
    }
    // The random bytes of the value and the extra bytes in one draw.
    tamzel::SecretBuffer<2 * kMaxDrawn> drawn;
    // With the time sent, a 32-byte random and 32 extra bytes, the draw is 28 + 32 = 60 bytes: 28
    // go to result + 4 and the other 32 to `extra`.
    const int ret = RAND_bytes_ex(s->ctx->libctx, drawn, len - at + extralen, 0);
    if (ret > 0) {
        std::memcpy(result + at, drawn, len - at);
        if (extralen != 0) std::memcpy(extra, drawn + (len - at), extralen);
    }
    // The sentinel goes in last because it overwrites random bytes at the tail. In a 32-byte
    // random it takes bytes 24 to 31. A `dgrd` of 1 selects the TLS 1.2 mark and any other nonzero
    // value the TLS 1.1 mark.
    if (ret > 0 && dgrd != 0) {
        if (len <= sizeof(kDowngrade12)) return 0;
        std::memcpy(result + len - sizeof(kDowngrade12), dgrd == 1 ? kDowngrade12 : kDowngrade11,
                    sizeof(kDowngrade12));
    }
    return ret;
}

// The table entry gives both the key type (`algorithm`) and the group name the key front end knows
// (`realname`). The caller owns the returned key; null means the fatal alert has already been
// raised.
EVP_PKEY* ssl_generate_pkey_group(SSL* s, uint16_t id) {
    const tls_group_entry_st* g = tls_group_entry_by_id(s->ctx, id);
    if (g == nullptr) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return nullptr;
    }
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_create_for_name(s->ctx->libctx, g->algorithm, s->ctx->propq);
    if (pctx == nullptr) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    EVP_PKEY* pkey = nullptr;
    if (EVP_PKEY_keygen_start(pctx) <= 0 || EVP_PKEY_CTX_set_group_name(pctx, g->realname) <= 0 ||
        EVP_PKEY_keygen(pctx, &pkey) <= 0) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
        EVP_PKEY_release(pkey);
        pkey = nullptr;
    }
    EVP_PKEY_CTX_release(pctx);
    return pkey;
}

// Makes parameters only, without a key pair. Null comes with a fatal alert only when the group
// name is refused. An unknown id, a missing context or a failed generation returns null quietly,
// so ssl_choose_auto_dh_params can move on to the next group.
EVP_PKEY* ssl_generate_param_group(SSL* s, uint16_t id) {
    const tls_group_entry_st* g = tls_group_entry_by_id(s->ctx, id);
    if (g == nullptr) return nullptr;
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_create_for_name(s->ctx->libctx, g->algorithm, s->ctx->propq);
    EVP_PKEY* pkey = nullptr;
    if (pctx != nullptr && EVP_PKEY_paramgen_start(pctx) > 0) {
        if (EVP_PKEY_CTX_set_group_name(pctx, g->realname) <= 0) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
        } else if (EVP_PKEY_paramgen(pctx, &pkey) <= 0) {
            EVP_PKEY_release(pkey);
            pkey = nullptr;
        }
    }
    EVP_PKEY_CTX_release(pctx);
    return pkey;
}

// The new pair takes its type and group from `pm`, which is only read for that and stays the
// caller's. Failures return null without an alert, so reporting them is left to the caller.
EVP_PKEY* ssl_generate_key_like(SSL* s, EVP_PKEY* pm) {
    if (pm == nullptr) return nullptr;
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_create_for_key(s->ctx->libctx, pm, s->ctx->propq);
    EVP_PKEY* pkey = nullptr;
    if (pctx != nullptr && EVP_PKEY_keygen_start(pctx) > 0 && EVP_PKEY_keygen(pctx, &pkey) <= 0) {
        EVP_PKEY_release(pkey);
        pkey = nullptr;
    }
    EVP_PKEY_CTX_release(pctx);
    return pkey;
}

// A nonzero `gensecret` feeds the shared secret into the key schedule at once; 0 stores it in
// s->s3.pms for a later step. Both keys remain the caller's.
int ssl_derive(SSL* s, EVP_PKEY* privkey, EVP_PKEY* pubkey, int gensecret) {
    if (privkey == nullptr || pubkey == nullptr) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_create_for_key(s->ctx->libctx, privkey, s->ctx->propq);
    size_t pmslen = 0;
    int rv = 0;
    // The derive call with a null buffer only asks for the size, which take_secret then allocates
    // before the real derivation.
    if (pctx == nullptr || EVP_PKEY_derive_start(pctx) <= 0 || EVP_PKEY_derive_attach_peer(pctx, pubkey) <= 0 ||
        EVP_PKEY_derive(pctx, nullptr, &pmslen) <= 0) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto end;
    }
    // TLS 1.3 keeps leading zero bytes of a DH secret (RFC 8446 7.4.1).
    if (uses_tls13(s) && EVP_PKEY_has_type_name(privkey, "DH") && EVP_PKEY_CTX_set_dh_pad(pctx, 1) <= 0) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto end;
    }
    {
        // X25519 and X448 refuse a peer value whose secret is all zero (RFC
        // 7748 6, RFC 8446 7.4.2): that value was the peer's fault.
        const bool ecx = EVP_PKEY_has_type_name(privkey, "X25519") || EVP_PKEY_has_type_name(privkey, "X448");
        // Only a failed derivation gets the peer's-fault alert 47, with a reason that depends on
        // the version. A failed allocation inside take_secret stays an internal error, as does a
        // failed derivation with any other key type.
        rv = take_secret(
            s, pmslen, gensecret, [pctx](unsigned char* out, size_t* n) { return EVP_PKEY_derive(pctx, out, n) > 0; },
            ecx ? kAlertIllegalParameter : TLS_AD_INTERNAL_ERROR,
            ecx ? (uses_tls13(s) ? SSL_R_BAD_KEY_SHARE : SSL_R_BAD_ECPOINT) : ERR_R_INTERNAL_ERROR);
    }
end:
    EVP_PKEY_CTX_release(pctx);
    return rv;
}

// On success the caller owns the ciphertext in *ctp and must free it. On failure *ctp and *ctlenp
// are left untouched.
int ssl_encapsulate(SSL* s, EVP_PKEY* pubkey, unsigned char** ctp, size_t* ctlenp, int gensecret) {
    if (pubkey == nullptr) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_create_for_key(s->ctx->libctx, pubkey, s->ctx->propq);
    // Both start as null so that the cleanup at `end` can run from any of the jumps below.
    unsigned char *pms = nullptr, *ct = nullptr;
    size_t pmslen = 0, ctlen = 0;
    int rv = 0;
    // The first encapsulate call, with null buffers, only reports the two sizes. A size of zero is
    // treated as a failure.
    if (pctx == nullptr || EVP_PKEY_encapsulate_start(pctx, nullptr) <= 0 ||
        EVP_PKEY_encapsulate(pctx, nullptr, &ctlen, nullptr, &pmslen) <= 0 || pmslen == 0 || ctlen == 0) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto end;
    }
    pms = static_cast<unsigned char*>(VARL_malloc(pmslen));
    ct = static_cast<unsigned char*>(VARL_malloc(ctlen));
    if (pms == nullptr || ct == nullptr) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        goto end;
    }
    if (EVP_PKEY_encapsulate(pctx, ct, &ctlen, pms, &pmslen) <= 0) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto end;
    }
    // The secret is handed on before the ciphertext is published, so the caller never receives a
    // ciphertext whose secret was not accepted.
    if (!use_secret(s, &pms, pmslen, gensecret)) goto end;
    *ctp = ct;
    *ctlenp = ctlen;
    // Ownership has moved to the caller, and clearing the pointer keeps the cleanup from freeing
    // the ciphertext.
    ct = nullptr;
    rv = 1;
end:
    if (pms != nullptr) VARL_clear_free(pms, pmslen);
    VARL_free(ct);
    EVP_PKEY_CTX_release(pctx);
    return rv;
}

// The counterpart of ssl_encapsulate: recovers the secret from the peer's ciphertext. The length
// of `ct` is not checked here but passed to the key front end, in the size query as well as in the
// real call.
int ssl_decapsulate(SSL* s, EVP_PKEY* privkey, const unsigned char* ct, size_t ctlen, int gensecret) {
    if (privkey == nullptr) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_create_for_key(s->ctx->libctx, privkey, s->ctx->propq);
    size_t pmslen = 0;
    int rv = 0;
    if (pctx == nullptr || EVP_PKEY_decapsulate_start(pctx, nullptr) <= 0 ||
        EVP_PKEY_decapsulate(pctx, nullptr, &pmslen, ct, ctlen) <= 0) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto end;
    }
    rv = take_secret(s, pmslen, gensecret, [pctx, ct, ctlen](unsigned char* out, size_t* n) {
        return EVP_PKEY_decapsulate(pctx, out, n, ct, ctlen) > 0;
    });
end:
    EVP_PKEY_CTX_release(pctx);
    return rv;
}

// For TLS 1.3 the handshake secret builds on the early secret, so that one must exist first; on
// resumption (`hit`) it has to be in tls13_secrets already. Earlier versions go straight to the
// master secret, which wipes `secret` but leaves the buffer to the caller.
int ssl_secret_from_premaster(SSL* s, unsigned char* secret, size_t len) {
    if (uses_tls13(s)) {
        // Without resumption the early secret has no PSK (RFC 8446 7.1).
        if (!s->hit && !tls13_generate_secret(s, ssl_current_handshake_digest(s), nullptr, nullptr, 0,
                                              s->tls13_secrets[TLS13_EARLY_SECRET]))
            return 0;
        return tls13_handshake_secret_derive(s, secret, len);
    }
    return ssl_compute_master_secret(s, secret, len, 0);
}

int ssl_compute_master_secret(SSL* s, unsigned char* pms, size_t pmslen, int free_pms) {
    const uint32_t alg_k = s->s3.new_cipher != nullptr ? s->s3.new_cipher->kx_mask : 0;
    const SSL_VERSION_OPS* ops = s->method->ops;
    int rv = 0;
    if ((alg_k & SSL_PSK) != 0) {
        // RFC 4279 2, RFC 5489 2: other secret || PSK, each with a 2-byte length.
        const size_t psklen = s->s3.psklen;
        // Plain PSK has no other secret, so a run of zeros as long as the PSK stands in for it. A
        // 16-byte PSK gives 4 + 16 + 16 = 36 bytes: 00 10, 16 zeros, 00 10, the PSK. With a
        // 48-byte secret from another exchange it is 4 + 48 + 16 = 68 bytes, starting 00 30.
        const size_t otherlen = (alg_k & SSL_kPSK) != 0 ? psklen : pmslen;
        const size_t n = 4 + otherlen + psklen;
        auto* buf = static_cast<unsigned char*>(VARL_malloc(n));
        if (buf != nullptr) {
            put_u16(buf, otherlen);
            if ((alg_k & SSL_kPSK) != 0) {
                std::memset(buf + 2, 0, otherlen);
            } else if (otherlen != 0) {
                std::memcpy(buf + 2, pms, otherlen);
            }
            put_u16(buf + 2 + otherlen, psklen);
            if (psklen != 0) std::memcpy(buf + 4 + otherlen, s->s3.psk, psklen);
            // The PSK now lives in `buf` and is used up: the connection's copy is wiped and its
            // length reset, so a second call would find none.
            if (s->s3.psk != nullptr) VARL_clear_free(s->s3.psk, psklen);
            s->s3.psk = nullptr;
            s->s3.psklen = 0;
            rv = tamzel::call(ops->generate_master_secret, s, s->session->master_key, buf, n,
                              &s->session->master_key_length);
            VARL_clear_free(buf, n);
        }
    } else {
        rv = tamzel::call(ops->generate_master_secret, s, s->session->master_key, pms, pmslen,
                          &s->session->master_key_length);
    }
    // The input secret is wiped whether or not the derivation worked; `free_pms` only decides if
    // its memory is released too.
    if (pms != nullptr) {
        if (free_pms) {
            VARL_clear_free(pms, pmslen);
        } else {
            VARNEL_wipe(pms, pmslen);
        }
    }
    // Only the pointer is dropped on the client, nothing is freed. A stored secret therefore has
    // to come in as `pms` with `free_pms` set, or its buffer is lost.
    if (!s->server) {
        s->s3.pms = nullptr;
        s->s3.pmslen = 0;
    }
    return rv;
}

// Picks a strength in bits, then a group to match. The caller owns the result. Null is returned
// when there is no cipher, no certificate data or no private key in the chosen slot, and when
// building the parameters fails.
EVP_PKEY* ssl_choose_auto_dh_params(SSL* s) {
    int dh_secbits = 80;
    const SSL_CIPHER* c = s->s3.new_cipher;
    if (c == nullptr || s->cert == nullptr) return nullptr;
    // A setting of 2 keeps the starting value of 80 bits whatever the cipher or certificate,
    // though the security level below can still raise it.
    if (s->cert->dh_tmp_auto != 2) {
        if ((c->auth_mask & (SSL_aNULL | SSL_aPSK)) != 0) {
            // Without a certificate the cipher's strength decides: a 256-bit cipher asks for 128
            // bits, the rest for 80.
            dh_secbits = c->effective_bits == 256 ? 128 : 80;
        } else {
            // The chosen certificate's key decides.
            const int slot = s->s3.cert_slot;
            EVP_PKEY* key = slot >= 0 && slot < SSL_CERT_SLOTS ? s->cert->pkeys[slot].privatekey : nullptr;
            if (key == nullptr) return nullptr;
            dh_secbits = EVP_PKEY_query_security_bits(key);
        }
    }
    // The level is clamped to the table and can only raise the strength. At level 2 a value of 80
    // becomes 112, which leads to the 2048-bit prime below.
    const int level = s->cert->sec_level < 0 ? 0 : (s->cert->sec_level > 5 ? 5 : s->cert->sec_level);
    if (dh_secbits < kMinBitsByLevel[level]) dh_secbits = kMinBitsByLevel[level];
    // A client naming finite-field groups gets the first of them the
    // security level takes (RFC 7919 4), which is then the negotiated group.
    for (size_t i = 0; s->server && i < s->ext.peer_supportedgroups_len; i++) {
        // Groups are tried in the client's order, and ids outside the finite-field range are
        // passed over. The strength is held against the level's minimum, not against `dh_secbits`.
        const uint16_t id = s->ext.peer_supportedgroups[i];
        const tls_group_entry_st* e = id >= kFfdhe2048 && id <= kFfdhe8192 ? tls_group_entry_by_id(s->ctx, id) : nullptr;
        if (e == nullptr || static_cast<int>(e->secbits) < kMinBitsByLevel[level] ||
            !tls_group_security_allowed(s, id, kSecopCurveShared))
            continue;
        // If the parameters cannot be made, the search goes on with the client's next group. The
        // negotiated id is recorded only once they exist.
        if (EVP_PKEY* named = ssl_generate_param_group(s, id)) {
            s->s3.group_id = id;
            return named;
        }
    }

    // No named group was taken, so a fixed MODP prime is chosen by strength. Levels 4 and 5 need
    // at least 192 bits and so get the 8192-bit prime; level 3, with 128, gets at least the
    // 3072-bit one.
    BIGNUM* p;
    if (dh_secbits >= 192) {
        p = BN_modp_8192(nullptr);
    } else if (dh_secbits >= 152) {
        p = BN_modp_4096(nullptr);
    } else if (dh_secbits >= 128) {
        p = BN_modp_3072(nullptr);
    } else if (dh_secbits >= 112) {
        p = BN_modp_2048(nullptr);
    } else {
        p = BN_modp_1024(nullptr);
    }
    BIGNUM* g = BN_new();
    EVP_PKEY_CTX* pctx = nullptr;
    VARL_PARAM_BLD* bld = nullptr;
    VARL_PARAM* params = nullptr;
    EVP_PKEY* dhp = nullptr;
    // The chain stops at the first step that fails and leaves `dhp` null, and the cleanup below is
    // shared by all outcomes. The generator is 2, the one these primes are defined with.
    if (p != nullptr && g != nullptr && BN_assign_word(g, 2) &&
        (pctx = EVP_PKEY_CTX_create_for_name(s->ctx->libctx, "DH", s->ctx->propq)) != nullptr &&
        EVP_PKEY_fromdata_start(pctx) > 0 && (bld = VARL_PARAM_BLD_create()) != nullptr &&
        VARL_PARAM_BLD_push_bignum(bld, "p", p) && VARL_PARAM_BLD_push_bignum(bld, "g", g) &&
        (params = VARL_PARAM_BLD_to_param(bld)) != nullptr &&
        EVP_PKEY_fromdata(pctx, &dhp, kSelectionParameters, params) <= 0) {
        EVP_PKEY_release(dhp);
        dhp = nullptr;
    }
    VARL_PARAM_destroy(params);
    VARL_PARAM_BLD_destroy(bld);
    EVP_PKEY_CTX_release(pctx);
    BN_destroy(g);
    BN_destroy(p);
    return dhp;
}

// Checks the form of the share before the key front end parses it. `pkey` must already carry its
// group, since the expected length is taken from it. Returns 1 or 0 and raises no alert itself.
int tls13_set_peer_share(EVP_PKEY* pkey, const unsigned char* bytes, size_t len) {
    if (EVP_PKEY_has_type_name(pkey, "DH")) {
        // A finite-field share must be exactly as long as the prime, leading zeros included: 256
        // bytes for a 2048-bit group.
        const int bits = EVP_PKEY_query_bits(pkey);
        if (bits <= 0 || len != static_cast<size_t>(bits) / 8) return 0;
    } else if (EVP_PKEY_has_type_name(pkey, "EC")) {
        // An uncompressed point only (RFC 8446 4.2.8.2).
        if (len <= 2 || bytes[0] != 0x04) return 0;
    } else if (const size_t want = ecx_public_size(pkey); want != 0 && len != want) {
        return 0;
    }
    // Key types not named above get here without a length check, so the front end alone judges
    // their bytes.
    return EVP_PKEY_set_encoded_pubkey(pkey, bytes, len) > 0 ? 1 : 0;
}

}  // extern "C"
