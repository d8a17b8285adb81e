// Record protection: TLS 1.3 AEAD sealing and opening of one record
// (RFC 8446 5.2, 5.3), the TLS 1.2 AEAD records (RFC 5288 GCM with its
// explicit nonce, RFC 7905 ChaCha20-Poly1305), and the TLS 1.0-1.2 block
// and stream cipher records with their HMAC (RFC 5246 6.2.3.1-2, RFC 7366).
#include <cstring>

#include "internal/err.h"
#include "ssl/dtls_local.h"
#include "ssl/record/record.h"
#include "ssl/ssl_layers.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"
#include "varnel/rand.h"
#include "varnel/signature.h"

namespace {

constexpr int kCtrlGetTag = 16, kCtrlSetTag = 17, kCtrlTlsAad = 22;
constexpr unsigned long kCipherAead = 0x200000;
constexpr size_t kTlsAadLen = 13, kExplicitNonce = 8;
constexpr size_t kHeader = 5;

// The suite whose AEAD protects the records: the pending one, else the
// session's.
const SSL_CIPHER* tls13_suite(const SSL* s) {
    if (s->s3.new_cipher != nullptr) return s->s3.new_cipher;
    return s->session != nullptr ? s->session->cipher : nullptr;
}

// The tag length of a TLS 1.3 suite, 0 for a suite with no TLS 1.3 AEAD.
size_t tls13_tag_length(const SSL_CIPHER* c) {
    if ((c->enc_mask & (SSL_ENC_AESCCM8_128 | SSL_ENC_AESCCM8_256)) != 0) return 8;
    if ((c->enc_mask & (SSL_ENC_AESGCM128 | SSL_ENC_AESGCM256 | SSL_ENC_AESCCM128 | SSL_ENC_AESCCM256 |
                        SSL_ENC_CHACHA20)) != 0)
        return 16;
    return 0;
}

void pass_unchanged(TLS_RECORD* recs, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (recs[i].data != recs[i].input) std::memmove(recs[i].data, recs[i].input, recs[i].length);
        recs[i].input = recs[i].data;
    }
}

// seq_num of the MAC and the AEAD's additional data: the connection's
// counter, or over datagrams epoch || 48-bit sequence (RFC 6347 4.1.2.1).
void record_sequence(const SSL* s, int sending, unsigned char out[8]) {
    std::memcpy(out, sending ? s->rlayer.write_sequence : s->rlayer.read_sequence, 8);
    if ((s->method->ops->enc_flags & SSL_ENC_FLAG_DTLS) != 0 && s->rlayer.d != nullptr) {
        const uint16_t epoch = sending ? s->rlayer.d->w_epoch : s->rlayer.d->r_epoch;
        out[0] = static_cast<unsigned char>(epoch >> 8);
        out[1] = static_cast<unsigned char>(epoch);
    }
}

// A block or stream cipher record. Sending: the explicit IV (TLS 1.1 and
// later) gets fresh random bytes and the cipher, in its TLS mode, pads and
// encrypts in place. Receiving: the cipher decrypts and removes the IV,
// padding and MAC in fixed time; with MAC-then-encrypt the MAC is then
// checked here, in fixed time, so a bad padding and a bad MAC look alike.
int tls1_cipher_record(SSL* s, TLS_RECORD* r, EVP_CIPHER_CTX* ctx, const EVP_CIPHER* cipher, int sending) {
    const bool cbc = EVP_CIPHER_mode_of(cipher) == TLS_CIPH_CBC_MODE;
    const int ivlen = cbc ? EVP_CIPHER_CTX_iv_length_of(ctx) : 0;
    const bool explicit_iv = cbc && ivlen > 1 && (s->method->ops->enc_flags & SSL_ENC_FLAG_EXPLICIT_IV) != 0;
    const int bs = EVP_CIPHER_block_size_of(cipher);
    if (sending) {
        if (explicit_iv && RAND_bytes_ex(s->ctx->libctx, r->data, static_cast<size_t>(ivlen), 0) <= 0) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        int out = 0;
        if (EVP_CipherProcess(ctx, r->data, &out, r->input, static_cast<int>(r->length)) <= 0) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        r->length = static_cast<size_t>(out);
        r->input = r->data;
        return 1;
    }
    // Publicly invalid lengths.
    if (bs > 1 && (r->length == 0 || r->length % static_cast<size_t>(bs) != 0)) return 0;
    int out = 0;
    if (EVP_CipherProcess(ctx, r->data, &out, r->input, static_cast<int>(r->length)) <= 0) return 0;
    r->length = static_cast<size_t>(out);
    r->input = r->data;
    if (explicit_iv) {
        r->data += ivlen;
        r->input += ivlen;
        r->orig_len -= static_cast<size_t>(ivlen);
    }
    if ((s->s3.flags & TLS1_FLAGS_ENCRYPT_THEN_MAC_READ) != 0 || s->read_hash == nullptr ||
        EVP_MD_CTX_md_of(s->read_hash) == nullptr)
        return 1;
    const int mac_size = EVP_MD_get_size(EVP_MD_CTX_md_of(s->read_hash));
    unsigned char* mac = nullptr;
    VARL_PARAM params[2] = {VARL_PARAM_make_octet_ref("tls-mac", reinterpret_cast<void**>(&mac),
                                                      static_cast<size_t>(mac_size)),
                            VARL_PARAM_make_terminator()};
    unsigned char md[EVP_MAX_MD_SIZE];
    if (mac_size <= 0 || mac_size > EVP_MAX_MD_SIZE || EVP_CIPHER_CTX_read_params(ctx, params) <= 0 ||
        mac == nullptr) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (!tls1_record_mac(s, r, md, 0)) return 0;
    return CRYPTO_compare_fixed_time(md, mac, static_cast<size_t>(mac_size)) == 0 ? 1 : 0;
}

}  // namespace

extern "C" {

// HMAC over seq_num || type || version || length || fragment (RFC 5246
// 6.2.3.1); the fragment of a MAC-then-encrypt CBC record being read is
// MACed in fixed time over the record's whole decrypted length. The
// sequence number advances here (TLS; DTLS advances its own).
int tls1_record_mac(SSL* s, TLS_RECORD* rec, unsigned char* md, int sending) {
    EVP_MD_CTX* hash = sending ? s->write_hash : s->read_hash;
    if (hash == nullptr || EVP_MD_CTX_md_of(hash) == nullptr) return 0;
    const int size = EVP_MD_get_size(EVP_MD_CTX_md_of(hash));
    if (size <= 0) return 0;
    unsigned char header[kTlsAadLen];
    record_sequence(s, sending, header);
    header[8] = static_cast<unsigned char>(rec->type);
    header[9] = static_cast<unsigned char>(s->version >> 8);
    header[10] = static_cast<unsigned char>(s->version);
    header[11] = static_cast<unsigned char>(rec->length >> 8);
    header[12] = static_cast<unsigned char>(rec->length);
    EVP_MD_CTX* mac = EVP_MD_CTX_alloc();
    bool ok = mac != nullptr && EVP_MD_CTX_copy_ex(mac, hash) > 0;
    EVP_CIPHER_CTX* rctx = s->enc_read_ctx;
    if (ok && !sending && (s->s3.flags & TLS1_FLAGS_ENCRYPT_THEN_MAC_READ) == 0 && rctx != nullptr &&
        EVP_CIPHER_CTX_cipher_of(rctx) != nullptr &&
        EVP_CIPHER_mode_of(EVP_CIPHER_CTX_cipher_of(rctx)) == TLS_CIPH_CBC_MODE) {
        size_t whole = rec->orig_len;
        VARL_PARAM params[2] = {VARL_PARAM_make_size("tls-data-size", &whole), VARL_PARAM_make_terminator()};
        ok = EVP_PKEY_CTX_apply_params(EVP_MD_CTX_pkey_ctx_of(mac), params) > 0;
    }
    size_t outlen = static_cast<size_t>(size);
    ok = ok && EVP_DigestSignUpdate(mac, header, sizeof header) > 0 &&
         EVP_DigestSignUpdate(mac, rec->input, rec->length) > 0 && EVP_DigestSignFinal(mac, md, &outlen) > 0 &&
         outlen == static_cast<size_t>(size);
    EVP_MD_CTX_dispose(mac);
    if (ok && (s->method->ops->enc_flags & SSL_ENC_FLAG_DTLS) == 0)
        tls_seq_increment(sending ? s->rlayer.write_sequence : s->rlayer.read_sequence);
    return ok ? 1 : 0;
}

// TLS 1.0-1.2: AEAD suites through the provider's record mode (the cipher
// holds the fixed IV and makes the explicit nonce); block and stream
// ciphers through their TLS mode (not yet over datagrams).
int tls1_enc(SSL* s, TLS_RECORD* recs, size_t n, int sending) {
    if (n == 0) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    EVP_CIPHER_CTX* ctx = sending ? s->enc_write_ctx : s->enc_read_ctx;
    const EVP_CIPHER* cipher = ctx != nullptr ? EVP_CIPHER_CTX_cipher_of(ctx) : nullptr;
    if (s->session == nullptr || cipher == nullptr) {
        pass_unchanged(recs, n);
        return 1;
    }
    if (n > 1) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR,
                     (EVP_CIPHER_flags_of(cipher) & EVP_CIPH_FLAG_PIPELINE_BIT) == 0 ? SSL_R_PIPELINE_FAILURE
                                                                                     : ERR_R_INTERNAL_ERROR);
        return 0;
    }
    const bool dtls = (s->method->ops->enc_flags & SSL_ENC_FLAG_DTLS) != 0;
    if (EVP_CIPHER_provider_of(cipher) == nullptr || (dtls && s->rlayer.d == nullptr)) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if ((EVP_CIPHER_flags_of(cipher) & kCipherAead) == 0) {
        // Datagram records strip their own MAC: not through this path yet.
        if (dtls) return 0;
        return tls1_cipher_record(s, &recs[0], ctx, cipher, sending);
    }
    TLS_RECORD* r = &recs[0];
    unsigned char* seq = sending ? s->rlayer.write_sequence : s->rlayer.read_sequence;
    // seq_num || type || version || length (RFC 5246 6.2.3.3); over
    // datagrams seq_num is epoch || 48-bit sequence (RFC 6347 4.1.2.1),
    // and the DTLS record layer advances the counter itself.
    unsigned char aad[kTlsAadLen];
    std::memcpy(aad, seq, 8);
    if (dtls) {
        const uint16_t epoch = sending ? s->rlayer.d->w_epoch : s->rlayer.d->r_epoch;
        aad[0] = static_cast<unsigned char>(epoch >> 8);
        aad[1] = static_cast<unsigned char>(epoch);
    } else {
        tls_seq_increment(seq);
    }
    aad[8] = static_cast<unsigned char>(r->type);
    aad[9] = static_cast<unsigned char>(s->version >> 8);
    aad[10] = static_cast<unsigned char>(s->version);
    aad[11] = static_cast<unsigned char>(r->length >> 8);
    aad[12] = static_cast<unsigned char>(r->length);
    const int pad = EVP_CIPHER_CTX_ctrl(ctx, kCtrlTlsAad, static_cast<int>(kTlsAadLen), aad);
    if (pad <= 0) {
        // A received record too short for nonce and tag: publicly invalid.
        if (!sending) return 0;
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (sending) r->length += static_cast<size_t>(pad);
    int out = 0;
    if (EVP_CipherProcess(ctx, r->data, &out, r->input, static_cast<int>(r->length)) <= 0) return 0;
    r->length = static_cast<size_t>(out);
    if (!sending) {
        const unsigned long mode = EVP_CIPHER_mode_of(cipher);
        if (mode == TLS_CIPH_GCM_MODE || mode == TLS_CIPH_CCM_MODE) {
            r->data += kExplicitNonce;
            r->input += kExplicitNonce;
        }
    }
    r->input = r->data;
    return 1;
}

int tls13_enc(SSL* s, TLS_RECORD* recs, size_t n, int sending) {
    if (n != 1) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    TLS_RECORD* r = &recs[0];
    EVP_CIPHER_CTX* ctx = sending ? s->enc_write_ctx : s->enc_read_ctx;
    if (ctx == nullptr || r->type == SSL3_RT_ALERT) {
        pass_unchanged(r, 1);
        return 1;
    }
    const int ivlen = EVP_CIPHER_CTX_iv_length_of(ctx);
    const SSL_CIPHER* suite = tls13_suite(s);
    const size_t taglen = suite != nullptr ? tls13_tag_length(suite) : 0;
    if (ivlen < 8 || ivlen > 16 || taglen == 0) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    const bool ccm = (suite->enc_mask & (SSL_ENC_AESCCM128 | SSL_ENC_AESCCM256 | SSL_ENC_AESCCM8_128 |
                                         SSL_ENC_AESCCM8_256)) != 0;
    if (sending && ccm && EVP_CIPHER_CTX_ctrl(ctx, kCtrlSetTag, static_cast<int>(taglen), nullptr) <= 0) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (!sending) {
        if (r->length < taglen + 1) return 0;
        r->length -= taglen;
    }

    // nonce = static IV XOR the 64-bit sequence number, right-aligned.
    unsigned char* seq = sending ? s->rlayer.write_sequence : s->rlayer.read_sequence;
    const unsigned char* static_iv = sending ? s->write_iv : s->read_iv;
    unsigned char nonce[16];
    const size_t off = static_cast<size_t>(ivlen) - 8;
    std::memcpy(nonce, static_iv, off);
    for (size_t i = 0; i < 8; i++) nonce[off + i] = static_cast<unsigned char>(static_iv[off + i] ^ seq[i]);
    tls_seq_increment(seq);
    bool wrapped = true;
    for (size_t i = 0; i < 8; i++) wrapped = wrapped && seq[i] == 0;
    if (wrapped) return 0;

    if (EVP_CipherInitEngine(ctx, nullptr, nullptr, nullptr, nonce, sending) <= 0 ||
        (!sending && EVP_CIPHER_CTX_ctrl(ctx, kCtrlSetTag, static_cast<int>(taglen), r->data + r->length) <= 0)) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }

    // Additional data: the record header as it is on the wire.
    const size_t wire_len = r->length + taglen;
    const unsigned char aad[kHeader] = {static_cast<unsigned char>(r->type),
                                        static_cast<unsigned char>(r->rec_version >> 8),
                                        static_cast<unsigned char>(r->rec_version),
                                        static_cast<unsigned char>(wire_len >> 8),
                                        static_cast<unsigned char>(wire_len)};
    int len = 0, fin = 0, ignored = 0;
    if (ccm && EVP_CipherProcess(ctx, nullptr, &ignored, nullptr, static_cast<int>(r->length)) <= 0) return 0;
    if (EVP_CipherProcess(ctx, nullptr, &ignored, aad, static_cast<int>(kHeader)) <= 0 ||
        EVP_CipherProcess(ctx, r->data, &len, r->input, static_cast<int>(r->length)) <= 0 ||
        EVP_CipherFinish(ctx, r->data + len, &fin) <= 0 ||
        static_cast<size_t>(len) + static_cast<size_t>(fin) != r->length) {
        // No unauthenticated plaintext stays in the read buffer.
        if (!sending) VARNEL_wipe(r->data, r->length);
        return 0;
    }
    if (sending) {
        if (EVP_CIPHER_CTX_ctrl(ctx, kCtrlGetTag, static_cast<int>(taglen), r->data + r->length) <= 0) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        r->length += taglen;
    }
    r->input = r->data;
    return 1;
}

}  // extern "C"
