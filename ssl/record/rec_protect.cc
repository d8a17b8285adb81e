// Record protection: TLS 1.3 AEAD sealing and opening of one record
// (RFC 8446 5.2, 5.3), and the TLS 1.2 AEAD records (RFC 5288 GCM with its
// explicit nonce, RFC 7905 ChaCha20-Poly1305).
#include <cstring>

#include "internal/err.h"
#include "ssl/dtls_local.h"
#include "ssl/record/record.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"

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

}  // namespace

extern "C" {

// TLS 1.0-1.2: AEAD suites through the provider's record mode (the cipher
// holds the fixed IV and makes the explicit nonce). Other ciphers with a
// context are not protected here yet: 0.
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
    if ((EVP_CIPHER_flags_of(cipher) & kCipherAead) == 0) return 0;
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
