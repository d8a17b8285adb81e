// The TLS 1.3 key schedule (RFC 8446 section 7): HKDF-Expand-Label, the
// extract chain early -> handshake -> master secret, traffic secrets with
// their record keys and IVs per stage and direction, key updates, the
// Finished MAC and the two exporters. HKDF runs in the provider KDF
// "TLS13-KDF".
#include <cstring>

#include "internal/err.h"
#include "internal/evp_mac_kdf.h"
#include "internal/mem.h"
#include "internal/ssl_record_layer.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"
#include "varnel/mac.h"
#include "varnel/params.h"

namespace {

constexpr int kCtrlSetIvLen = 9, kCtrlSetTag = 17;
constexpr size_t kMaxLabel = 249;  // 255 minus the "tls13 " prefix
constexpr size_t kMaxMd = 64;
constexpr uint32_t kCcm8 = SSL_ENC_AESCCM8_128 | SSL_ENC_AESCCM8_256;

const unsigned char kPrefix[] = "tls13 ";

#define LABEL(name, text) constexpr unsigned char name[] = text
LABEL(kDerived, "derived");
LABEL(kClientEarly, "c e traffic");
LABEL(kClientHandshake, "c hs traffic");
LABEL(kServerHandshake, "s hs traffic");
LABEL(kClientApp, "c ap traffic");
LABEL(kServerApp, "s ap traffic");
LABEL(kEarlyExporter, "e exp master");
LABEL(kExporterMaster, "exp master");
LABEL(kResumption, "res master");
LABEL(kTrafficUpdate, "traffic upd");
LABEL(kKey, "key");
LABEL(kIv, "iv");
LABEL(kFinished, "finished");
LABEL(kExporter, "exporter");
#undef LABEL

template <size_t N>
constexpr size_t len_of(const unsigned char (&)[N]) {
    return N - 1;
}

// Handshake and application traffic of each side.
struct TrafficStage {
    int secret;    // the input secret's row
    int finished;  // the finished key's row, -1 for none
    const unsigned char* label;
    size_t labellen;
    const char* log;
};
constexpr TrafficStage kStages[2][2] = {
    {{TLS13_HANDSHAKE_SECRET, TLS13_CLIENT_FINISHED_SECRET, kClientHandshake, len_of(kClientHandshake),
      "CLIENT_HANDSHAKE_TRAFFIC_SECRET"},
     {TLS13_MASTER_SECRET, -1, kClientApp, len_of(kClientApp), "CLIENT_TRAFFIC_SECRET_0"}},
    {{TLS13_HANDSHAKE_SECRET, TLS13_SERVER_FINISHED_SECRET, kServerHandshake, len_of(kServerHandshake),
      "SERVER_HANDSHAKE_TRAFFIC_SECRET"},
     {TLS13_MASTER_SECRET, -1, kServerApp, len_of(kServerApp), "SERVER_TRAFFIC_SECRET_0"}},
};

unsigned char* secret_row(SSL* s, int row) { return s->tls13_secrets[row]; }

// The KDF context of one derivation; NULL when "TLS13-KDF" is not there.
// A context of the TLS 1.3 KDF, fetched once per SSL context (the first
// use takes the context's lock), not at every step of the key schedule.
EVP_KDF_CTX* kdf_context(SSL* s) {
    SSL_CTX* ctx = s->ctx;
    EVP_KDF* kdf = __atomic_load_n(&ctx->tls13_kdf, __ATOMIC_ACQUIRE);
    if (kdf == nullptr) {
        CRYPTO_lock_exclusive(ctx->lock);
        if (ctx->tls13_kdf == nullptr)
            __atomic_store_n(&ctx->tls13_kdf, EVP_KDF_obtain(ctx->libctx, "TLS13-KDF", ctx->propq), __ATOMIC_RELEASE);
        kdf = ctx->tls13_kdf;
        CRYPTO_lock_release(ctx->lock);
    }
    return kdf != nullptr ? EVP_KDF_CTX_new(kdf) : nullptr;
}

// The context's "HMAC", fetched at its first use (under the context's
// lock); no new reference.
EVP_MAC* context_hmac(SSL_CTX* ctx) {
    EVP_MAC* mac = __atomic_load_n(&ctx->tls13_hmac, __ATOMIC_ACQUIRE);
    if (mac != nullptr) return mac;
    CRYPTO_lock_exclusive(ctx->lock);
    if (ctx->tls13_hmac == nullptr)
        __atomic_store_n(&ctx->tls13_hmac, EVP_MAC_obtain(ctx->libctx, "HMAC", ctx->propq), __ATOMIC_RELEASE);
    mac = ctx->tls13_hmac;
    CRYPTO_lock_release(ctx->lock);
    return mac;
}

// The early secret without a PSK is HKDF-Extract of zeros with no salt, the
// same for every connection with the digest: the context keeps one per
// digest. Each entry is written once, under the context's lock, its nid last.
bool zero_early_cached(SSL_CTX* ctx, int nid, unsigned char* out, size_t len) {
    for (auto& e : ctx->tls13_zero_early) {
        const int have = __atomic_load_n(&e.nid, __ATOMIC_ACQUIRE);
        if (have == 0) return false;
        if (have == nid) {
            std::memcpy(out, e.secret, len);
            return true;
        }
    }
    return false;
}

void zero_early_keep(SSL_CTX* ctx, int nid, const unsigned char* secret, size_t len) {
    if (nid == 0 || len > sizeof ctx->tls13_zero_early[0].secret) return;
    CRYPTO_lock_exclusive(ctx->lock);
    for (auto& e : ctx->tls13_zero_early) {
        const int have = __atomic_load_n(&e.nid, __ATOMIC_RELAXED);
        if (have == nid) break;
        if (have == 0) {
            std::memcpy(e.secret, secret, len);
            __atomic_store_n(&e.nid, nid, __ATOMIC_RELEASE);
            break;
        }
    }
    CRYPTO_lock_release(ctx->lock);
}

// The connection's own KDF context, for every step of the schedule: the
// digest is named (and fetched by the KDF) only when it changes; each step
// gives its mode, key, prefix and label, and the KDF drops the data of the
// previous step at every set call. The salt of an extract step stays
// behind, which no expand step reads; the extract without salt (the early
// secret) restarts the context first. A KDF with typed steps (the built-in
// one) takes its inputs directly instead, with no parameter list.
EVP_KDF_CTX* connection_kdf(SSL* s) {
    if (s->tls13_expand_kctx == nullptr) {
        s->tls13_expand_kctx = kdf_context(s);
        s->tls13_expand_nid = 0;
    }
    return s->tls13_expand_kctx;
}

// Runs one step on the connection's context: `params` has room for the
// digest at `digest_at` (the rest moves up one when it is named).
int connection_derive(SSL* s, const EVP_MD* md, VARL_PARAM* params, size_t n, unsigned char* out, size_t outlen) {
    EVP_KDF_CTX* kctx = s->tls13_expand_kctx;
    const int nid = EVP_MD_nid_of(md);
    if (nid == 0 || nid != s->tls13_expand_nid) {
        for (size_t i = n; i > 1; --i) params[i] = params[i - 1];
        params[1] = VARL_PARAM_make_utf8_string("digest", const_cast<char*>(EVP_MD_name_of(md)), 0);
        ++n;
    }
    params[n] = VARL_PARAM_make_terminator();
    // The digest counts as set only once a step with it succeeded.
    s->tls13_expand_nid = 0;
    const int ok = EVP_KDF_derive_key(kctx, out, outlen, params) > 0;
    if (ok) s->tls13_expand_nid = nid;
    return ok;
}

void report(SSL* s, int fatal, int reason) {
    if (fatal) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, reason);
    } else {
        VARL_RAISE(ERR_LIB_SSL, reason);
    }
}

// The suite whose keys are made: the pending one, else the session's, else
// the PSK session's.
const SSL_CIPHER* keyed_suite(const SSL* s) {
    if (s->s3.new_cipher != nullptr) return s->s3.new_cipher;
    if (s->session != nullptr && s->session->cipher != nullptr) return s->session->cipher;
    return s->psksession != nullptr ? s->psksession->cipher : nullptr;
}

// An external PSK offered for early data: the client's configured limit is
// set but the session (made from the PSK) carries none.
bool early_data_from_external_psk(const SSL* s) {
    return !s->server && s->early_data_state == EARLY_CONNECTING && s->max_early_data > 0 &&
           s->session->ext.max_early_data == 0;
}

// Expand with the two-step exporter construction of RFC 8446 7.5 over
// `secret`, with the digest `md`.
int export_from(SSL* s, const EVP_MD* md, const unsigned char* secret, unsigned char* out, size_t olen,
                const char* label, size_t llen, const unsigned char* context, size_t contextlen) {
    unsigned char exporter[kMaxMd], empty_hash[kMaxMd], context_hash[kMaxMd];
    unsigned int hashsize = 0, emptysize = 0;
    const int hashlen = EVP_MD_get_size(md);
    int ok = hashlen > 0 &&
             EVP_DigestOneShot(context, contextlen, context_hash, &hashsize, md, nullptr) > 0 &&
             EVP_DigestOneShot("", 0, empty_hash, &emptysize, md, nullptr) > 0 &&
             tls13_hkdf_expand(s, md, secret, reinterpret_cast<const unsigned char*>(label), llen, empty_hash,
                               emptysize, exporter, static_cast<size_t>(hashlen), 0) &&
             tls13_hkdf_expand(s, md, exporter, kExporter, len_of(kExporter), context_hash, hashsize, out, olen,
                               0);
    VARNEL_wipe(exporter, sizeof(exporter));
    return ok ? 1 : 0;
}

// HMAC(key, data) on the connection's MAC context, keyed afresh each time;
// the digest (and the properties) are set only when the digest changes.
bool connection_hmac(SSL* s, const EVP_MD* md, const unsigned char* key, size_t keylen, const unsigned char* data,
                     size_t datalen, unsigned char* out, size_t outsize, size_t* len) {
    if (s->tls13_finish_mac == nullptr) {
        EVP_MAC* mac = context_hmac(s->ctx);
        if (mac == nullptr) return false;
        s->tls13_finish_mac = EVP_MAC_CTX_new(mac);
        s->tls13_finish_nid = 0;
        if (s->tls13_finish_mac == nullptr) return false;
    }
    const int nid = EVP_MD_nid_of(md);
    VARL_PARAM params[3];
    size_t n = 0;
    if (nid == 0 || nid != s->tls13_finish_nid) {
        params[n++] = VARL_PARAM_make_utf8_string("digest", const_cast<char*>(EVP_MD_name_of(md)), 0);
        if (s->ctx->propq != nullptr) params[n++] = VARL_PARAM_make_utf8_string("properties", s->ctx->propq, 0);
    }
    params[n] = VARL_PARAM_make_terminator();
    s->tls13_finish_nid = 0;
    EVP_MAC_CTX* m = s->tls13_finish_mac;
    if (EVP_MAC_start(m, key, keylen, params) <= 0) return false;
    s->tls13_finish_nid = nid;
    return EVP_MAC_feed(m, data, datalen) > 0 && EVP_MAC_finish(m, out, len, outsize) > 0;
}

}  // namespace

extern "C" {

int tls13_hkdf_expand(SSL* s, const EVP_MD* md, const unsigned char* secret, const unsigned char* label,
                      size_t labellen, const unsigned char* data, size_t datalen, unsigned char* out, size_t outlen,
                      int fatal) {
    if (connection_kdf(s) == nullptr) return 0;
    if (labellen > kMaxLabel) {
        report(s, fatal, fatal ? ERR_R_INTERNAL_ERROR : SSL_R_TLS_ILLEGAL_EXPORTER_LABEL);
        return 0;
    }
    const int hashlen = EVP_MD_get_size(md);
    if (hashlen < 1) {
        report(s, fatal, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    void* algctx = nullptr;
    if (const tamzel::direct::Tls13KdfEntries* steps = evp_kdf_ctx_tls13_entries(s->tls13_expand_kctx, &algctx)) {
        const tamzel::direct::Tls13KdfInputs in = {
            md, secret, static_cast<size_t>(hashlen), nullptr, 0, kPrefix, sizeof(kPrefix) - 1, label, labellen,
            data, data != nullptr ? datalen : 0};
        const int ok = tamzel::call(steps->expand_label, algctx, &in, out, outlen);
        if (!ok) report(s, fatal, ERR_R_INTERNAL_ERROR);
        return ok ? 1 : 0;
    }
    int mode = 2;
    VARL_PARAM params[8];
    size_t n = 0;
    params[n++] = VARL_PARAM_make_int("mode", &mode);
    params[n++] = VARL_PARAM_make_octet_string("key", const_cast<unsigned char*>(secret), static_cast<size_t>(hashlen));
    params[n++] = VARL_PARAM_make_octet_string("prefix", const_cast<unsigned char*>(kPrefix), sizeof(kPrefix) - 1);
    params[n++] = VARL_PARAM_make_octet_string("label", const_cast<unsigned char*>(label), labellen);
    if (data != nullptr) params[n++] = VARL_PARAM_make_octet_string("data", const_cast<unsigned char*>(data), datalen);
    const int ok = connection_derive(s, md, params, n, out, outlen);
    if (!ok) report(s, fatal, ERR_R_INTERNAL_ERROR);
    return ok ? 1 : 0;
}

int tls13_expand_key(SSL* s, const EVP_MD* md, const unsigned char* secret, unsigned char* key, size_t keylen) {
    return tls13_hkdf_expand(s, md, secret, kKey, len_of(kKey), nullptr, 0, key, keylen, 1);
}

int tls13_expand_iv(SSL* s, const EVP_MD* md, const unsigned char* secret, unsigned char* iv, size_t ivlen) {
    return tls13_hkdf_expand(s, md, secret, kIv, len_of(kIv), nullptr, 0, iv, ivlen, 1);
}

int tls13_expand_finished_key(SSL* s, const EVP_MD* md, const unsigned char* secret, unsigned char* fin,
                              size_t finlen) {
    return tls13_hkdf_expand(s, md, secret, kFinished, len_of(kFinished), nullptr, 0, fin, finlen, 1);
}

// HKDF-Extract(Derive-Secret(prev, "derived", ""), insecret); an absent
// input is a zero string of hash length, an absent previous secret an
// empty salt (RFC 8446 7.1).
int tls13_generate_secret(SSL* s, const EVP_MD* md, const unsigned char* prevsecret, const unsigned char* insecret,
                          size_t insecretlen, unsigned char* outsecret) {
    const int nid = prevsecret == nullptr && insecret == nullptr ? EVP_MD_nid_of(md) : 0;
    const int mdsize = EVP_MD_get_size(md);
    if (mdsize > static_cast<int>(SSL_TLS13_SECRET_BYTES)) {  // no TLS 1.3 suite's digest
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (nid != 0 && mdsize > 0 && zero_early_cached(s->ctx, nid, outsecret, static_cast<size_t>(mdsize))) return 1;
    // Every step runs on the connection's context, by the KDF's typed steps
    // where it has them. On the parameter path the early secret (no salt)
    // starts the schedule afresh: the context is restarted first, so no
    // salt, digest or keyed state of an earlier step stays behind.
    EVP_KDF_CTX* kctx = connection_kdf(s);
    const int hashlen = EVP_MD_get_size(md);
    if (kctx == nullptr || hashlen < 0 || static_cast<size_t>(hashlen) > SSL_TLS13_SECRET_BYTES) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    void* algctx = nullptr;
    if (const tamzel::direct::Tls13KdfEntries* steps = evp_kdf_ctx_tls13_entries(kctx, &algctx)) {
        // The typed step takes every input as given: nothing of an earlier
        // step is read.
        const tamzel::direct::Tls13KdfInputs in = {md,
                                                   insecret,
                                                   insecret != nullptr ? insecretlen : 0,
                                                   prevsecret,
                                                   prevsecret != nullptr ? static_cast<size_t>(hashlen) : 0,
                                                   kPrefix,
                                                   sizeof(kPrefix) - 1,
                                                   kDerived,
                                                   len_of(kDerived),
                                                   nullptr,
                                                   0};
        const int ok = tamzel::call(steps->extract, algctx, &in, outsecret, static_cast<size_t>(hashlen));
        if (ok && nid != 0) zero_early_keep(s->ctx, nid, outsecret, static_cast<size_t>(hashlen));
        if (!ok) TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return ok ? 1 : 0;
    }
    if (prevsecret == nullptr) tls13_drop_kept_keys(s);
    static constexpr unsigned char kZeroInput[kMaxMd] = {};
    if (prevsecret != nullptr && insecret == nullptr) {
        insecret = kZeroInput;
        insecretlen = static_cast<size_t>(hashlen);
    }
    int mode = 1;
    VARL_PARAM params[9];
    size_t n = 0;
    params[n++] = VARL_PARAM_make_int("mode", &mode);
    if (insecret != nullptr)
        params[n++] = VARL_PARAM_make_octet_string("key", const_cast<unsigned char*>(insecret), insecretlen);
    if (prevsecret != nullptr)
        params[n++] =
            VARL_PARAM_make_octet_string("salt", const_cast<unsigned char*>(prevsecret), static_cast<size_t>(hashlen));
    params[n++] = VARL_PARAM_make_octet_string("prefix", const_cast<unsigned char*>(kPrefix), sizeof(kPrefix) - 1);
    params[n++] = VARL_PARAM_make_octet_string("label", const_cast<unsigned char*>(kDerived), len_of(kDerived));
    const int ok = connection_derive(s, md, params, n, outsecret, static_cast<size_t>(hashlen));
    if (ok && nid != 0) zero_early_keep(s->ctx, nid, outsecret, static_cast<size_t>(hashlen));
    if (!ok) TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    return ok ? 1 : 0;
}

int tls13_handshake_secret_derive(SSL* s, const unsigned char* insecret, size_t insecretlen) {
    return tls13_generate_secret(s, ssl_current_handshake_digest(s), secret_row(s, TLS13_EARLY_SECRET), insecret,
                                 insecretlen, secret_row(s, TLS13_HANDSHAKE_SECRET));
}

int tls13_master_secret_derive(SSL* s, unsigned char* out, unsigned char* prev, size_t, size_t* secret_size) {
    const EVP_MD* md = ssl_current_handshake_digest(s);
    const int hashlen = md != nullptr ? EVP_MD_get_size(md) : -1;
    if (hashlen < 0) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    *secret_size = static_cast<size_t>(hashlen);
    return tls13_generate_secret(s, md, prev, nullptr, 0, out);
}

int tls13_key_block_setup(SSL* s) {
    s->session->cipher = s->s3.new_cipher;
    const EVP_CIPHER* c = nullptr;
    const EVP_MD* hash = nullptr;
    if (!ssl_session_algorithms(s->ctx, s->session, &c, &hash, nullptr, nullptr, nullptr, 0)) {
        varl_statem_fail_with_alert(s, TLS_AD_INTERNAL_ERROR);
        return 0;
    }
    ssl_install_pending_algorithms(s, c, hash);
    return 1;
}

int derive_secret_key_and_iv(SSL* s, int sending, const EVP_MD* md, const EVP_CIPHER* ciph,
                             const unsigned char* insecret, const unsigned char* hash, const unsigned char* label,
                             size_t labellen, unsigned char* secret, unsigned char* key, unsigned char* iv,
                             EVP_CIPHER_CTX* ciph_ctx) {
    const int hashlen = md != nullptr ? EVP_MD_get_size(md) : -1;
    if (hashlen < 0 || ciph == nullptr || ciph_ctx == nullptr) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
        return 0;
    }
    if (!tls13_hkdf_expand(s, md, insecret, label, labellen, hash, hash != nullptr ? static_cast<size_t>(hashlen) : 0,
                           secret, static_cast<size_t>(hashlen), 1))
        return 0;
    const int keylen = EVP_CIPHER_key_length_of(ciph);
    size_t ivlen = 0, taglen = 0;
    if (EVP_CIPHER_mode_of(ciph) == TLS_CIPH_CCM_MODE) {
        const SSL_CIPHER* suite = keyed_suite(s);
        if (suite == nullptr) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
            return 0;
        }
        ivlen = 12;  // RFC 8446 5.3
        taglen = (suite->enc_mask & kCcm8) != 0 ? 8 : 16;
    } else {
        const int l = EVP_CIPHER_iv_length_of(ciph);
        ivlen = l > 0 ? static_cast<size_t>(l) : 0;
    }
    if (keylen <= 0 || static_cast<size_t>(keylen) > kMaxMd || ivlen > 16) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
        return 0;
    }
    if (!tls13_expand_key(s, md, secret, key, static_cast<size_t>(keylen)) ||
        !tls13_expand_iv(s, md, secret, iv, ivlen))
        return 0;
    // With the cipher's own IV length and no tag length to set, one call
    // sets the cipher and its key.
    const bool one_step = taglen == 0 && static_cast<int>(ivlen) == EVP_CIPHER_iv_length_of(ciph);
    if (one_step ? EVP_CipherInitEngine(ciph_ctx, ciph, nullptr, key, nullptr, sending) <= 0
                 : (EVP_CipherInitEngine(ciph_ctx, ciph, nullptr, nullptr, nullptr, sending) <= 0 ||
                    EVP_CIPHER_CTX_ctrl(ciph_ctx, kCtrlSetIvLen, static_cast<int>(ivlen), nullptr) <= 0 ||
                    (taglen != 0 &&
                     EVP_CIPHER_CTX_ctrl(ciph_ctx, kCtrlSetTag, static_cast<int>(taglen), nullptr) <= 0) ||
                     EVP_CipherInitEngine(ciph_ctx, nullptr, nullptr, key, nullptr, -1) <= 0)) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
        return 0;
    }
    return 1;
}

int tls13_change_cipher_state(SSL* s, int which) {
    unsigned char key[kMaxMd], secret[kMaxMd], hashval[kMaxMd];
    size_t hashlen = 0;
    const unsigned char* insecret = nullptr;
    const unsigned char* label = nullptr;
    size_t labellen = 0;
    const char* log_label = nullptr;
    unsigned char* finsecret = nullptr;
    const EVP_CIPHER* cipher = s->s3.new_sym_enc;
    const EVP_CIPHER* early_cipher = nullptr;  // our own reference
    const EVP_MD* md = nullptr;
    EVP_MD_CTX* mdctx = nullptr;
    EVP_CIPHER_CTX* ciph_ctx;
    unsigned char* iv;
    int ret = 0;

    if ((which & SSL3_CC_READ) == 0) s->statem.enc_write_state = ENC_WRITE_INVALID;
    // A context the direction already has is keyed again in place when it
    // holds the cipher of the new keys (the method restarts its own state);
    // any other cipher, and every failed change, leaves it wiped.
    {
        EVP_CIPHER_CTX** slot = (which & SSL3_CC_READ) != 0 ? &s->enc_read_ctx : &s->enc_write_ctx;
        ciph_ctx = *slot != nullptr ? *slot : ssl_rekey_cipher_ctx(s, slot, 0);
    }
    if (ciph_ctx == nullptr) return 0;
    if ((which & SSL3_CC_READ) != 0) {
        RECORD_LAYER_zero_read_seq(&s->rlayer);
        iv = s->read_iv;
    } else {
        RECORD_LAYER_zero_write_seq(&s->rlayer);
        iv = s->write_iv;
    }

    const int dir = which & (SSL3_CC_READ | SSL3_CC_WRITE | SSL3_CC_CLIENT | SSL3_CC_SERVER);
    const bool client_traffic = dir == SSL3_CHANGE_CIPHER_CLIENT_WRITE || dir == SSL3_CHANGE_CIPHER_SERVER_READ;
    // No early keys on the server's side.
    if (!client_traffic && (which & SSL3_CC_EARLY) != 0) goto end;
    if ((which & SSL3_CC_EARLY) != 0) {
        insecret = secret_row(s, TLS13_EARLY_SECRET);
        label = kClientEarly;
        labellen = len_of(kClientEarly);
        log_label = "CLIENT_EARLY_TRAFFIC_SECRET";
        const SSL_CIPHER* suite = s->session != nullptr ? s->session->cipher : nullptr;
        if (s->session != nullptr && early_data_from_external_psk(s)) {
            if (s->psksession == nullptr || s->psksession->ext.max_early_data != s->max_early_data) {
                TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
                goto end;
            }
            suite = s->psksession->cipher;
        }
        void* hdata = nullptr;
        const long handlen =
            s->s3.handshake_buffer != nullptr ? BIO_ctrl(s->s3.handshake_buffer, BIO_CTRL_INFO, 0, &hdata) : 0;
        if (handlen <= 0) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, SSL_R_BAD_HANDSHAKE_LENGTH);
            goto end;
        }
        if (suite == nullptr) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, SSL_R_BAD_PSK);
            goto end;
        }
        if (!ssl_suite_cipher(s->ctx, suite, &early_cipher) || early_cipher == nullptr) {
            varl_statem_fail_with_alert(s, TLS_AD_INTERNAL_ERROR);
            goto end;
        }
        cipher = early_cipher;
        md = ssl_digest_by_index(s->ctx, static_cast<int>(suite->digest_pair & 0xff));
        mdctx = EVP_MD_CTX_alloc();
        if (mdctx == nullptr) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
            goto end;
        }
        unsigned int hashsize = 0;
        if (md == nullptr || EVP_DigestInitEngine(mdctx, md, nullptr) <= 0 ||
            EVP_DigestUpdate(mdctx, hdata, static_cast<size_t>(handlen)) <= 0 ||
            EVP_DigestFinal_ex(mdctx, hashval, &hashsize) <= 0) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            goto end;
        }
        hashlen = hashsize;
        if (hashlen > SSL_TLS13_SECRET_BYTES) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            goto end;
        }
        unsigned char* eems = secret_row(s, TLS13_EARLY_EXPORTER_MASTER_SECRET);
        if (!tls13_hkdf_expand(s, md, insecret, kEarlyExporter, len_of(kEarlyExporter), hashval, hashlen, eems,
                               hashlen, 1))
            goto end;
        if (!ssl_log_traffic_secret(s, "EARLY_EXPORTER_SECRET", eems, hashlen)) goto end;
    } else {
        const TrafficStage& st = kStages[client_traffic ? 0 : 1][(which & SSL3_CC_HANDSHAKE) != 0 ? 0 : 1];
        insecret = secret_row(s, st.secret);
        finsecret = st.finished >= 0 ? secret_row(s, st.finished) : nullptr;
        label = st.label;
        labellen = st.labellen;
        log_label = st.log;
    }

    if ((which & SSL3_CC_EARLY) == 0) {
        md = ssl_current_handshake_digest(s);
        cipher = s->s3.new_sym_enc;
        if (md == nullptr || cipher == nullptr) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            goto end;
        }
        if (!ssl3_digest_cached_records(s, 1)) goto end;
        // The client's handshake keys take the transcript saved when the
        // server's were made (below): the present one is not needed.
        if (label == kClientHandshake) {
            const int size = EVP_MD_get_size(md);
            hashlen = size > 0 ? static_cast<size_t>(size) : SSL_TLS13_SECRET_BYTES + 1;
        } else if (!ssl_handshake_hash(s, hashval, sizeof(hashval), &hashlen)) {
            goto end;
        }
        if (hashlen > SSL_TLS13_SECRET_BYTES) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            goto end;
        }
    }

    // The client's handshake keys use the transcript at the time the server
    // made its own (the client may change its keys later, after early data);
    // the client's application keys the transcript up to the server Finished.
    if (label == kServerApp) {
        std::memcpy(secret_row(s, TLS13_SERVER_FINISHED_HASH), hashval, hashlen);
    } else if (label == kServerHandshake) {
        std::memcpy(secret_row(s, TLS13_HANDSHAKE_TRAFFIC_HASH), hashval, hashlen);
    } else if (label == kClientHandshake) {
        std::memcpy(hashval, secret_row(s, TLS13_HANDSHAKE_TRAFFIC_HASH), hashlen);
    } else if (label == kClientApp) {
        // The resumption secret covers the client Finished too.
        if (!tls13_hkdf_expand(s, md, insecret, kResumption, len_of(kResumption), hashval, hashlen,
                               secret_row(s, TLS13_RESUMPTION_MASTER_SECRET), hashlen, 1))
            goto end;
        std::memcpy(hashval, secret_row(s, TLS13_SERVER_FINISHED_HASH), hashlen);
    }

    if (EVP_CIPHER_CTX_cipher_of(ciph_ctx) != nullptr && EVP_CIPHER_CTX_cipher_of(ciph_ctx) != cipher)
        EVP_CIPHER_CTX_wipe(ciph_ctx);
    if (!derive_secret_key_and_iv(s, (which & SSL3_CC_WRITE) != 0, md, cipher, insecret, hashval, label, labellen,
                                  secret, key, iv, ciph_ctx))
        goto end;

    if (label == kServerApp) {
        std::memcpy(secret_row(s, TLS13_SERVER_APP_TRAFFIC_SECRET), secret, hashlen);
        unsigned char* ems = secret_row(s, TLS13_EXPORTER_MASTER_SECRET);
        if (!tls13_hkdf_expand(s, md, insecret, kExporterMaster, len_of(kExporterMaster), hashval, hashlen, ems,
                               hashlen, 1))
            goto end;
        if (!ssl_log_traffic_secret(s, "EXPORTER_SECRET", ems, hashlen)) goto end;
    } else if (label == kClientApp) {
        std::memcpy(secret_row(s, TLS13_CLIENT_APP_TRAFFIC_SECRET), secret, hashlen);
    }

    if (!ssl_log_traffic_secret(s, log_label, secret, hashlen)) goto end;
    if (finsecret != nullptr &&
        !tls13_expand_finished_key(s, ssl_current_handshake_digest(s), secret, finsecret, hashlen))
        goto end;

    s->statem.enc_write_state =
        (!s->server && (which & SSL3_CC_EARLY) != 0) ? ENC_WRITE_PLAIN_ALERTS : ENC_WRITE_VALID;
    ret = 1;
end:
    if (!ret) EVP_CIPHER_CTX_wipe(ciph_ctx);
    EVP_MD_CTX_dispose(mdctx);
    ssl_cipher_drop(early_cipher);
    VARNEL_wipe(key, sizeof(key));
    VARNEL_wipe(secret, sizeof(secret));
    return ret;
}

int tls13_update_key(SSL* s, int sending) {
    const EVP_MD* md = ssl_current_handshake_digest(s);
    const int hashlen = md != nullptr ? EVP_MD_get_size(md) : -1;
    if (hashlen < 1) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    const bool server_side = (s->server != 0) == (sending != 0);
    unsigned char* insecret =
        secret_row(s, server_side ? TLS13_SERVER_APP_TRAFFIC_SECRET : TLS13_CLIENT_APP_TRAFFIC_SECRET);
    unsigned char* iv;
    EVP_CIPHER_CTX* ciph_ctx;
    if (sending) {
        s->statem.enc_write_state = ENC_WRITE_INVALID;
        iv = s->write_iv;
        ciph_ctx = s->enc_write_ctx;
        RECORD_LAYER_zero_write_seq(&s->rlayer);
    } else {
        iv = s->read_iv;
        ciph_ctx = s->enc_read_ctx;
        RECORD_LAYER_zero_read_seq(&s->rlayer);
    }
    if (ciph_ctx == nullptr) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    unsigned char key[kMaxMd], secret[kMaxMd];
    int ret = 0;
    if (derive_secret_key_and_iv(s, sending, md, s->s3.new_sym_enc, insecret, nullptr, kTrafficUpdate,
                                 len_of(kTrafficUpdate), secret, key, iv, ciph_ctx)) {
        std::memcpy(insecret, secret, static_cast<size_t>(hashlen));
        if (ssl_log_traffic_secret(s, server_side ? "SERVER_TRAFFIC_SECRET_N" : "CLIENT_TRAFFIC_SECRET_N", secret,
                                   static_cast<size_t>(hashlen))) {
            s->statem.enc_write_state = ENC_WRITE_VALID;
            ret = 1;
        }
    }
    VARNEL_wipe(key, sizeof(key));
    VARNEL_wipe(secret, sizeof(secret));
    // The replaced traffic secret must not stay behind in the KDF's keyed states.
    tls13_drop_kept_keys(s);
    return ret;
}

void tls13_drop_kept_keys(SSL* s) {
    if (s->tls13_expand_kctx == nullptr) return;
    EVP_KDF_CTX_restart(s->tls13_expand_kctx);
    s->tls13_expand_nid = 0;
}

int tls13_connection_hmac(SSL* s, const EVP_MD* md, const unsigned char* key, size_t keylen,
                          const unsigned char* data, size_t datalen, unsigned char* out, size_t outsize,
                          size_t* outlen) {
    return connection_hmac(s, md, key, keylen, data, datalen, out, outsize, outlen) ? 1 : 0;
}

size_t tls13_final_finish_mac(SSL* s, const char* label, size_t, unsigned char* out) {
    const EVP_MD* md = ssl_current_handshake_digest(s);
    if (md == nullptr) return 0;
    unsigned char hash[kMaxMd], finsecret[kMaxMd];
    size_t hashlen = 0, len = 0;
    if (!ssl_handshake_hash(s, hash, sizeof(hash), &hashlen)) return 0;
    const unsigned char* key;
    if (label == s->method->ops->server_finished_label) {
        key = secret_row(s, TLS13_SERVER_FINISHED_SECRET);
    } else if (s->s3.finish_md_len == 0 || s->s3.peer_finish_md_len == 0) {
        // The first handshake.
        key = secret_row(s, TLS13_CLIENT_FINISHED_SECRET);
    } else {
        // A Finished after post-handshake authentication (RFC 8446 4.6.2).
        if (!tls13_expand_finished_key(s, md, secret_row(s, TLS13_CLIENT_APP_TRAFFIC_SECRET), finsecret, hashlen))
            return 0;
        key = finsecret;
    }
    const bool ok = connection_hmac(s, md, key, hashlen, hash, hashlen, out, kMaxMd * 2, &len);
    VARNEL_wipe(finsecret, sizeof(finsecret));
    if (!ok) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return len;
}

int tls13_export_keys(SSL* s, unsigned char* out, size_t olen, const char* label, size_t llen,
                      const unsigned char* context, size_t contextlen, int use_context) {
    const EVP_MD* md = ssl_current_handshake_digest(s);
    if (md == nullptr || !varl_statem_exporter_ok(s)) return 0;
    if (!use_context) contextlen = 0;
    return export_from(s, md, secret_row(s, TLS13_EXPORTER_MASTER_SECRET), out, olen, label, llen,
                       contextlen != 0 ? context : reinterpret_cast<const unsigned char*>(""), contextlen);
}

int tls13_export_early_keys(SSL* s, unsigned char* out, size_t olen, const char* label, size_t llen,
                            const unsigned char* context, size_t contextlen) {
    if (!varl_statem_early_exporter_ok(s) || s->session == nullptr) return 0;
    const SSL_CIPHER* suite = s->session->cipher;
    if (!s->server && s->max_early_data > 0 && s->session->ext.max_early_data == 0)
        suite = s->psksession != nullptr ? s->psksession->cipher : nullptr;
    if (suite == nullptr) return 0;
    const EVP_MD* md = ssl_digest_by_index(s->ctx, static_cast<int>(suite->digest_pair & 0xff));
    if (md == nullptr) return 0;
    return export_from(s, md, secret_row(s, TLS13_EARLY_EXPORTER_MASTER_SECRET), out, olen, label, llen,
                       context != nullptr ? context : reinterpret_cast<const unsigned char*>(""), contextlen);
}

}  // extern "C"
