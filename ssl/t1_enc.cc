// The handshake transcript, and the TLS 1.0-1.2 (and DTLS) key schedule:
// the PRF (RFC 2246 5, RFC 5246 5) through the provider KDF "TLS1-PRF",
// the master secret with or without the extended master secret (RFC
// 7627), the key block and its split, the switch of one direction to new
// keys, the Finished MAC and the keying-material exporter (RFC 5705).
#include <climits>
#include <cstring>

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/ssl_record_layer.h"
#include "varnel/bio.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"
#include "varnel/mac.h"
#include "varnel/params.h"

namespace {

constexpr unsigned long kCipherAead = 0x200000;
// Command numbers handed straight to EVP_CIPHER_CTX_ctrl; they must agree with what the EVP layer
// expects.
constexpr int kCtrlSetIvLen = 9, kCtrlSetTag = 17, kCtrlFixedIv = 18, kCtrlMacKey = 23;
constexpr int kNidHmac = 855;
constexpr uint32_t kMacStreamRead = 0x1, kMacStreamWrite = 0x2, kMacTlstreeRead = 0x4, kMacTlstreeWrite = 0x8;
constexpr uint32_t kCcm8 = SSL_ENC_AESCCM8_128 | SSL_ENC_AESCCM8_256;
constexpr size_t kMasterSecretSize = 48;

// len leaves out the terminating zero and must match the text, because the exporter compares
// exactly len bytes.
struct Label {
    const char* text;
    size_t len;
};
// Labels an exporter may not start with (RFC 5705 4).
constexpr Label kReservedLabels[] = {
    {"client finished", 15}, {"server finished", 15}, {"master secret", 13},
    {"extended master secret", 22}, {"key expansion", 13},
};

bool is_dtls(const SSL* s) { return (s->method->ops->enc_flags & SSL_ENC_FLAG_DTLS) != 0; }

// The fixed part of the IV a key block holds: 4 bytes for GCM and CCM
// (RFC 5288, RFC 6655), the whole IV otherwise.
size_t iv_part(const EVP_CIPHER* c) {
    const unsigned long mode = EVP_CIPHER_mode_of(c);
    if (mode == TLS_CIPH_GCM_MODE || mode == TLS_CIPH_CCM_MODE) return 4;
    const int l = EVP_CIPHER_iv_length_of(c);
    // A cipher without an IV, or an error value, adds nothing to the key block.
    return l > 0 ? static_cast<size_t>(l) : 0;
}

void set_flag(uint32_t& word, uint32_t bit, bool on) { word = on ? (word | bit) : (word & ~bit); }

// Keys the direction's MAC context for HMAC with the MAC secret.
int start_record_mac(SSL* s, EVP_MD_CTX* mac_ctx, const unsigned char* secret, size_t len) {
    // Only HMAC is handled; another MAC type returns 0, which tls1_change_cipher_state turns into
    // a fatal error.
    if (s->s3.new_mac_pkey_type != kNidHmac) return 0;
    EVP_PKEY* key = EVP_PKEY_make_raw_private_key_ex(s->ctx->libctx, "HMAC", s->ctx->propq, secret, len);
    if (key == nullptr) return 0;
    const int ok = EVP_DigestSignStart_ex(mac_ctx, nullptr, EVP_MD_name_of(s->s3.new_hash), s->ctx->libctx,
                                          s->ctx->propq, key, nullptr) > 0;
    // Released whether or not the start succeeded, so this function keeps no reference to the key.
    EVP_PKEY_release(key);
    return ok;
}

}  // namespace

extern "C" {

// ---- transcript ----

int ssl3_init_finished_mac(SSL* s) {
    // The new buffer is created before the old transcript is dropped, so an allocation failure
    // leaves the old state in place.
    BIO* buf = BIO_create(BIO_sink_memory());
    if (buf == nullptr) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    ssl3_drop_transcript(s);
    s->s3.handshake_buffer = buf;
    // Ties the memory to the BIO, so that releasing the BIO frees the stored messages as well.
    BIO_ctrl(buf, BIO_CTRL_SET_CLOSE, 1, nullptr);
    return 1;
}

// Clears all three forms the transcript can take: raw messages, running digest and cached copy.
// Pointers are nulled, so a second call does no harm and ssl3_finish_mac can tell which form is
// active.
void ssl3_drop_transcript(SSL* s) {
    BIO_release(s->s3.handshake_buffer);
    s->s3.handshake_buffer = nullptr;
    EVP_MD_CTX_dispose(s->s3.handshake_dgst);
    s->s3.handshake_dgst = nullptr;
    ssl3_drop_transcript_copy(s);
}

void ssl3_drop_transcript_copy(SSL* s) {
    if (s->s3.transcript_copy == nullptr) return;
    EVP_MD_CTX_dispose(s->s3.transcript_copy->ctx);
    VARL_free(s->s3.transcript_copy);
    s->s3.transcript_copy = nullptr;
}

// Adds handshake bytes to the transcript. Until the digest exists they are stored raw, since the
// hash isn't known before the cipher suite is; afterwards they go into the digest alone, even if
// the raw buffer was kept.
int ssl3_finish_mac(SSL* s, const unsigned char* buf, size_t len) {
    if (s->s3.handshake_dgst == nullptr) {
        // The BIO write takes an int, so a longer length would be cut by the cast.
        if (len > static_cast<size_t>(INT_MAX)) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, SSL_R_OVERFLOW_ERROR);
            return 0;
        }
        const int n = s->s3.handshake_buffer != nullptr
                          ? BIO_write_bytes(s->s3.handshake_buffer, buf, static_cast<int>(len))
                          : -1;
        if (n < 0 || static_cast<size_t>(n) != len) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        return 1;
    }
    ssl3_transcript_changed(s);
    if (EVP_DigestUpdate(s->s3.handshake_dgst, buf, len) <= 0) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

// Switches the transcript from raw bytes to a running digest, so the cipher suite must be settled
// by now. Later calls skip the hashing, and all they can do is drop the buffer when keep is 0.
// Deriving an extended master secret passes 1, computing a Finished passes 0.
int ssl3_digest_cached_records(SSL* s, int keep) {
    if (s->s3.handshake_dgst == nullptr) {
        void* hdata = nullptr;
        const long hdatalen =
            s->s3.handshake_buffer != nullptr ? BIO_ctrl(s->s3.handshake_buffer, BIO_CTRL_INFO, 0, &hdata) : 0;
        // An absent buffer and an empty one are treated alike: there must be at least one message
        // to hash.
        if (hdatalen <= 0) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, SSL_R_BAD_HANDSHAKE_LENGTH);
            return 0;
        }
        ssl3_transcript_changed(s);
        s->s3.handshake_dgst = EVP_MD_CTX_alloc();
        if (s->s3.handshake_dgst == nullptr) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        const EVP_MD* md = ssl_current_handshake_digest(s);
        if (md == nullptr) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, SSL_R_NO_SUITABLE_DIGEST_ALGORITHM);
            return 0;
        }
        if (EVP_DigestInitEngine(s->s3.handshake_dgst, md, nullptr) <= 0 ||
            EVP_DigestUpdate(s->s3.handshake_dgst, hdata, static_cast<size_t>(hdatalen)) <= 0) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
    }
    if (!keep) {
        BIO_release(s->s3.handshake_buffer);
        s->s3.handshake_buffer = nullptr;
    }
    return 1;
}

// ---- PRF and master secret ----

int tls1_PRF(SSL* s, const void* seed1, size_t seed1_len, const void* seed2, size_t seed2_len, const void* seed3,
             size_t seed3_len, const void* seed4, size_t seed4_len, const void* seed5, size_t seed5_len,
             const unsigned char* sec, size_t slen, unsigned char* out, size_t olen, int fatal) {
    // Without a digest or a KDF the chain of null checks falls through to ok being false, so each
    // setup failure ends in the same error branch.
    const EVP_MD* md = ssl_current_prf_digest(s);
    EVP_KDF* kdf = md != nullptr ? EVP_KDF_obtain(s->ctx->libctx, "TLS1-PRF", s->ctx->propq) : nullptr;
    EVP_KDF_CTX* kctx = kdf != nullptr ? EVP_KDF_CTX_new(kdf) : nullptr;
    EVP_KDF_release(kdf);
    bool ok = false;
    if (kctx != nullptr) {
        static const unsigned char kEmpty[1] = {0};
        // The seeds are fed in order and the KDF joins them, so label, randoms and hashes needn't
        // be copied together first. Callers pass the label as seed1.
        const void* seeds[5] = {seed1, seed2, seed3, seed4, seed5};
        const size_t lens[5] = {seed1_len, seed2_len, seed3_len, seed4_len, seed5_len};
        // Exactly full: digest, secret, five seeds and the terminator make eight. Another seed
        // needs a larger array.
        VARL_PARAM params[8];
        size_t n = 0;
        params[n++] = VARL_PARAM_make_utf8_string("digest", const_cast<char*>(EVP_MD_name_of(md)), 0);
        params[n++] = VARL_PARAM_make_octet_string("secret", const_cast<unsigned char*>(sec), slen);
        for (int i = 0; i < 5; i++) {
            // An unused seed becomes an empty string with a valid pointer and adds nothing to the
            // PRF input.
            const void* p = seeds[i] != nullptr ? seeds[i] : kEmpty;
            params[n++] = VARL_PARAM_make_octet_string("seed", const_cast<void*>(p), seeds[i] != nullptr ? lens[i] : 0);
        }
        params[n] = VARL_PARAM_make_terminator();
        ok = EVP_KDF_derive_key(kctx, out, olen, params) > 0;
        EVP_KDF_CTX_dispose(kctx);
    }
    if (!ok) {
        // fatal chooses between ending the connection with an alert and just leaving an error on
        // the queue, as the exporter wants for a call made by the application.
        if (fatal) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        } else {
            VARL_RAISE(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        }
    }
    return ok ? 1 : 0;
}

// Derives the 48-byte master secret from the premaster secret in p. out must have room for 48
// bytes, and secret_size is written on success alone.
int tls1_master_secret_derive(SSL* s, unsigned char* out, unsigned char* p, size_t len, size_t* secret_size) {
    int ok;
    if ((s->session->flags & SSL_SESS_FLAG_EXTMS) != 0) {
        unsigned char hash[128];
        size_t hashlen = 0;
        // The extended form binds the secret to the handshake so far, so the ClientKeyExchange
        // must already be in the transcript when this runs. keep is 1 so that the raw messages
        // stay available.
        if (!ssl3_digest_cached_records(s, 1) || !ssl_handshake_hash(s, hash, sizeof(hash), &hashlen)) return 0;
        ok = tls1_PRF(s, "extended master secret", 22, hash, hashlen, nullptr, 0, nullptr, 0, nullptr, 0, p, len, out,
                      kMasterSecretSize, 1);
        VARNEL_wipe(hash, hashlen);
    } else {
        // Client random first here; the key block takes the server random first. Swapping either
        // order gives keys the peer does not have.
        ok = tls1_PRF(s, "master secret", 13, s->s3.client_random, 32, nullptr, 0, s->s3.server_random, 32, nullptr,
                      0, p, len, out, kMasterSecretSize, 1);
    }
    if (!ok) return 0;
    *secret_size = kMasterSecretSize;
    return 1;
}

// ---- key block ----

// Records of chained-IV CBC suites (TLS 1.0 and SSLv3) go after an empty
// one, against the predictable-IV attack; null and stream ciphers need none.
void ssl_set_empty_fragments(SSL* s, int chained_iv) {
    if ((s->options & SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS) != 0 || !chained_iv) return;
    const SSL_CIPHER* c = s->session->cipher;
    s->s3.need_empty_fragments = c != nullptr && (c->enc_mask & (SSL_ENC_eNULL | SSL_ENC_RC4)) != 0 ? 0 : 1;
}

// Takes over the caller's references to both algorithms and drops those of the previous pair.
void ssl_install_pending_algorithms(SSL* s, const EVP_CIPHER* c, const EVP_MD* hash) {
    ssl_cipher_drop(s->s3.new_sym_enc);
    s->s3.new_sym_enc = c;
    ssl_digest_drop(s->s3.new_hash);
    s->s3.new_hash = hash;
}

// Returns a cipher context ready for new keys, reusing and wiping the one in slot unless fresh is
// set. With fresh the slot is overwritten and the previous context is not released here, so
// something else must already hold it.
EVP_CIPHER_CTX* ssl_rekey_cipher_ctx(SSL* s, EVP_CIPHER_CTX** slot, int fresh) {
    if (*slot != nullptr && !fresh) {
        EVP_CIPHER_CTX_wipe(*slot);
        return *slot;
    }
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_alloc();
    if (c == nullptr) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    *slot = c;
    return c;
}

// Client write keys come first: MAC secrets, keys, IVs, each client then
// server (RFC 5246 6.3).
int ssl_key_block_slice(SSL* s, int which, size_t i, size_t j, size_t k, unsigned char* mac_secret,
                        size_t* mac_secret_size, const unsigned char** key, const unsigned char** iv) {
    const unsigned char* p = s->s3.key_block;
    // Checks that both directions fit in the block and that the MAC secret fits its array before
    // anything is copied.
    if (p == nullptr || 2 * (i + j + k) > s->s3.key_block_length || i > sizeof(TLS12_ONLY_STATE::read_mac_secret)) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // Client keys protect what the client writes, which is also what the server reads, so both
    // ends of one direction get the same slice. For a 20-byte MAC secret, 16-byte key and 16-byte
    // IV the block has 104 bytes: MAC secrets at 0 and 20, keys at 40 and 56, IVs at 72 and 88.
    // key and iv point into the block and are valid until it is discarded; the MAC secret is
    // copied out.
    const bool client_keys = which == SSL3_CHANGE_CIPHER_CLIENT_WRITE || which == SSL3_CHANGE_CIPHER_SERVER_READ;
    const unsigned char* ms = client_keys ? p : p + i;
    *key = client_keys ? p + 2 * i : p + 2 * i + j;
    *iv = client_keys ? p + 2 * i + 2 * j : p + 2 * i + 2 * j + k;
    std::memcpy(mac_secret, ms, i);
    *mac_secret_size = i;
    return 1;
}

void ssl3_discard_key_block(SSL* s) {
    // Cleared before it is freed, because it holds the traffic keys of both directions.
    if (s->s3.key_block != nullptr) VARL_clear_free(s->s3.key_block, s->s3.key_block_length);
    s->s3.key_block = nullptr;
    s->s3.key_block_length = 0;
}

// The connection owns the returned block. The length is stored with it, as the slice check and the
// clearing free both use it.
unsigned char* ssl_new_key_block(SSL* s, size_t num) {
    ssl3_discard_key_block(s);
    auto* p = static_cast<unsigned char*>(VARL_malloc(num));
    if (p == nullptr) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    s->s3.key_block = p;
    s->s3.key_block_length = num;
    return p;
}

int tls1_setup_key_block(SSL* s) {
    // Both directions share one block, so the second call in a handshake finds it ready.
    // ssl3_discard_key_block must run before new keys can be made.
    if (s->s3.key_block_length != 0) return 1;
    const EVP_CIPHER* c = nullptr;
    const EVP_MD* hash = nullptr;
    int mac_type = 0;
    size_t mac_secret_size = 0;
    void* comp = nullptr;
    if (s->session == nullptr ||
        !ssl_session_algorithms(s->ctx, s->session, &c, &hash, &mac_type, &mac_secret_size, &comp, s->ext.use_etm)) {
        varl_statem_fail_with_alert(s, TLS_AD_INTERNAL_ERROR);
        return 0;
    }
    ssl_install_pending_algorithms(s, c, hash);
    s->s3.new_mac_pkey_type = mac_type;
    s->s3.new_mac_secret_size = mac_secret_size;

    const size_t keylen = static_cast<size_t>(EVP_CIPHER_key_length_of(c));
    // Twice, for client and server. A GCM suite with a 16-byte key and no MAC secret needs 2 * (0
    // + 16 + 4) = 40 bytes.
    const size_t num = 2 * (mac_secret_size + keylen + iv_part(c));
    unsigned char* p = ssl_new_key_block(s, num);
    if (p == nullptr) return 0;
    // Expands the master secret, which must already be in the session.
    if (!tls1_PRF(s, "key expansion", 13, s->s3.server_random, 32, s->s3.client_random, 32, nullptr, 0, nullptr, 0,
                  s->session->master_key, s->session->master_key_length, p, num, 1))
        return 0;

    // Up to TLS 1.0 a record takes its IV from the previous one. DTLS versions are numerically far
    // above TLS1_VERSION, so they don't set this.
    ssl_set_empty_fragments(s, s->method->version <= TLS1_VERSION);
    return 1;
}

// Switches one direction, chosen by which, to the keys of the pending key block. It first prepares
// the cipher context, MAC context and sequence number, then cuts out the key material and finally
// keys the cipher. tls1_setup_key_block must have run before.
int tls1_change_cipher_state(SSL* s, int which) {
    const EVP_CIPHER* c = s->s3.new_sym_enc;
    const SSL_CIPHER* suite = s->s3.new_cipher;
    if (c == nullptr || s->s3.key_block == nullptr) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    const uint32_t digest_bits = suite != nullptr ? suite->digest_pair : 0;
    EVP_CIPHER_CTX* dd;
    EVP_MD_CTX* mac_ctx;
    unsigned char* mac_secret;
    size_t* mac_secret_size;
    if ((which & SSL3_CC_READ) != 0) {
        // Flags are kept per direction, because the two sides switch at different moments and
        // records in the other direction still follow the old settings.
        set_flag(s->s3.flags, TLS1_FLAGS_ENCRYPT_THEN_MAC_READ, s->ext.use_etm != 0);
        set_flag(s->mac_flags, kMacStreamRead, (digest_bits & SSL_DIGEST_STREAM_MAC) != 0);
        set_flag(s->mac_flags, kMacTlstreeRead, (digest_bits & SSL_DIGEST_TLSTREE) != 0);
        if ((dd = ssl_rekey_cipher_ctx(s, &s->enc_read_ctx, 0)) == nullptr) return 0;
        mac_ctx = ssl_reset_digest_ctx(&s->read_hash, nullptr);
        if (mac_ctx == nullptr) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        // No compression method exists here: the context only goes.
        COMP_CTX_release(s->expand);
        s->expand = nullptr;
        // TLS restarts record numbering with new keys. DTLS numbers records per epoch, so its
        // counters are not reset here.
        if (!is_dtls(s)) RECORD_LAYER_zero_read_seq(&s->rlayer);
        if ((mac_secret = ssl_tls12_mac_secret(s, 0)) == nullptr) return 0;
        mac_secret_size = &s->s3.read_mac_secret_size;
    } else {
        // Marks writing as unusable while the context is half set up. It becomes valid again at
        // the end, so an early return leaves it invalid.
        s->statem.enc_write_state = ENC_WRITE_INVALID;
        set_flag(s->s3.flags, TLS1_FLAGS_ENCRYPT_THEN_MAC_WRITE, s->ext.use_etm != 0);
        set_flag(s->mac_flags, kMacStreamWrite, (digest_bits & SSL_DIGEST_STREAM_MAC) != 0);
        set_flag(s->mac_flags, kMacTlstreeWrite, (digest_bits & SSL_DIGEST_TLSTREE) != 0);
        // DTLS leaves the previous context to the retransmission state.
        if ((dd = ssl_rekey_cipher_ctx(s, &s->enc_write_ctx, is_dtls(s))) == nullptr) return 0;
        if (is_dtls(s)) {
            // A new context instead of a reset, for the same reason as the cipher context above:
            // the old one must survive for retransmission.
            mac_ctx = EVP_MD_CTX_alloc();
            s->write_hash = mac_ctx;
        } else {
            mac_ctx = ssl_reset_digest_ctx(&s->write_hash, nullptr);
        }
        if (mac_ctx == nullptr) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        COMP_CTX_release(s->compress);
        s->compress = nullptr;
        if (!is_dtls(s)) RECORD_LAYER_zero_write_seq(&s->rlayer);
        if ((mac_secret = ssl_tls12_mac_secret(s, 1)) == nullptr) return 0;
        mac_secret_size = &s->s3.write_mac_secret_size;
    }

    const size_t i = s->s3.new_mac_secret_size;
    const size_t k = iv_part(c);
    const unsigned char *key, *iv;
    if (!ssl_key_block_slice(s, which, i, static_cast<size_t>(EVP_CIPHER_key_length_of(c)), k, mac_secret,
                             mac_secret_size, &key, &iv))
        return 0;

    const bool aead = (EVP_CIPHER_flags_of(c) & kCipherAead) != 0;
    // AEAD ciphers authenticate records themselves, so the separate HMAC context is keyed only for
    // the others.
    if (!aead && !start_record_mac(s, mac_ctx, mac_secret, i)) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }

    const int enc = (which & SSL3_CC_WRITE) != 0 ? 1 : 0;
    const unsigned long mode = EVP_CIPHER_mode_of(c);
    bool ok;
    if (mode == TLS_CIPH_GCM_MODE) {
        // The key goes in without an IV, then the 4 fixed bytes are set by a control; the rest of
        // the nonce differs for each record.
        ok = EVP_CipherInitEngine(dd, c, nullptr, key, nullptr, enc) > 0 &&
             EVP_CIPHER_CTX_ctrl(dd, kCtrlFixedIv, static_cast<int>(k), const_cast<unsigned char*>(iv)) > 0;
    } else if (mode == TLS_CIPH_CCM_MODE) {
        // The CCM_8 suites use a tag cut to 8 bytes, the other CCM suites the full 16.
        const int taglen = suite != nullptr && (suite->enc_mask & kCcm8) != 0 ? 8 : 16;
        // CCM needs its nonce and tag lengths before the key, so the cipher is set first, then the
        // lengths, then the key. The nonce is 12 bytes, 4 of them fixed. In the last call -1 keeps
        // the direction chosen in the first.
        ok = EVP_CipherInitEngine(dd, c, nullptr, nullptr, nullptr, enc) > 0 &&
             EVP_CIPHER_CTX_ctrl(dd, kCtrlSetIvLen, 12, nullptr) > 0 &&
             EVP_CIPHER_CTX_ctrl(dd, kCtrlSetTag, taglen, nullptr) > 0 &&
             EVP_CIPHER_CTX_ctrl(dd, kCtrlFixedIv, static_cast<int>(k), const_cast<unsigned char*>(iv)) > 0 &&
             EVP_CipherInitEngine(dd, nullptr, nullptr, key, nullptr, -1) > 0;
    } else {
        ok = EVP_CipherInitEngine(dd, c, nullptr, key, iv, enc) > 0;
    }
    // A cipher with the AEAD flag and a nonzero MAC secret size combines encryption and HMAC in
    // one, so it receives the MAC secret itself rather than through mac_ctx.
    if (!ok || (aead && i != 0 && EVP_CIPHER_CTX_ctrl(dd, kCtrlMacKey, static_cast<int>(i), mac_secret) <= 0)) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (EVP_CIPHER_provider_of(c) != nullptr && !tls_provider_set_tls_params(s, dd, c, s->s3.new_hash)) return 0;
    s->statem.enc_write_state = ENC_WRITE_VALID;
    return 1;
}

int tls_provider_set_tls_params(SSL* s, EVP_CIPHER_CTX* ctx, const EVP_CIPHER* ciph, const EVP_MD* md) {
    size_t macsize = 0;
    // The MAC size is passed only for MAC-then-encrypt, where the MAC lies inside the encrypted
    // data and the cipher has to deal with it together with the padding. AEAD and encrypt-then-MAC
    // report 0.
    if ((EVP_CIPHER_flags_of(ciph) & kCipherAead) == 0 && !s->ext.use_etm && md != nullptr) {
        const int size = EVP_MD_get_size(md);
        macsize = size > 0 ? static_cast<size_t>(size) : 0;
    }
    int version = s->version;
    // The parameters hold the addresses of version and macsize, so both locals must live until
    // they have been applied.
    VARL_PARAM params[3] = {VARL_PARAM_make_int("tls-version", &version), VARL_PARAM_make_size("tls-mac-size", &macsize),
                            VARL_PARAM_make_terminator()};
    if (EVP_CIPHER_CTX_apply_params(ctx, params) <= 0) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

// ---- Finished and exporter ----

size_t tls1_finished_mac(SSL* s, const char* str, size_t slen, unsigned char* out) {
    // The Finished value has 12 bytes, or 32 for the SSL_kGOST18 key exchange; out must have room
    // for that size.
    const size_t size = s->s3.new_cipher != nullptr && (s->s3.new_cipher->kx_mask & SSL_kGOST18) != 0 ? 32 : 12;
    unsigned char hash[64];
    size_t hashlen = 0;
    // The hash covers the messages added so far, so the call has to come before the Finished
    // message it is meant for joins the transcript. keep is 0: the raw messages are dropped here.
    if (!ssl3_digest_cached_records(s, 0) || !ssl_handshake_hash(s, hash, sizeof(hash), &hashlen)) return 0;
    const int ok = tls1_PRF(s, str, slen, hash, hashlen, nullptr, 0, nullptr, 0, nullptr, 0, s->session->master_key,
                            s->session->master_key_length, out, size, 1);
    VARNEL_wipe(hash, sizeof(hash));
    // Returns the length written, so 0 can only mean failure.
    return ok ? size : 0;
}

int tls1_export_keying_material(SSL* s, unsigned char* out, size_t olen, const char* label, size_t llen,
                                const unsigned char* context, size_t contextlen, int use_context) {
    // The seed is the label, the client random, the server random and, if asked for, a two-byte
    // length with the context. An empty context therefore differs from none: a 10-byte label gives
    // 74 bytes without a context and 76 with an empty one.
    size_t vallen = llen + 2 * 32;
    if (use_context) vallen += 2 + contextlen;
    auto* val = static_cast<unsigned char*>(VARL_malloc(vallen));
    if (val == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    size_t n = 0;
    if (llen != 0) std::memcpy(val, label, llen);
    n += llen;
    std::memcpy(val + n, s->s3.client_random, 32);
    n += 32;
    std::memcpy(val + n, s->s3.server_random, 32);
    n += 32;
    if (use_context) {
        // Length in network byte order: a context of 300 bytes is written as 1, 44.
        val[n++] = static_cast<unsigned char>(contextlen >> 8);
        val[n++] = static_cast<unsigned char>(contextlen);
        if (contextlen != 0) std::memcpy(val + n, context, contextlen);
    }
    int rv = 0;
    bool reserved = false;
    // Compares the start of the seed, so a longer label that begins with a reserved one is refused
    // too. Otherwise an exporter could reproduce values the handshake itself derives from the same
    // master secret.
    for (const Label& r : kReservedLabels)
        if (vallen >= r.len && std::memcmp(val, r.text, r.len) == 0) reserved = true;
    if (reserved) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_TLS_ILLEGAL_EXPORTER_LABEL);
    } else {
        // The whole seed goes in as one piece. fatal is 0, so a failure is reported to the caller
        // and the connection goes on.
        rv = tls1_PRF(s, val, vallen, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, s->session->master_key,
                      s->session->master_key_length, out, olen, 0);
    }
    VARL_clear_free(val, vallen);
    return rv;
}

}  // extern "C"
