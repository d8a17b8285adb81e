// Record protection: TLS 1.3 AEAD sealing and opening of one record
// (RFC 8446 5.2, 5.3); TLS 1.0-1.2 and DTLS records: AEAD (RFC 5288 GCM
// with its explicit nonce, RFC 7905 ChaCha20-Poly1305), CBC and stream
// ciphers with MAC-then-encrypt (RFC 5246 6.2.3) or encrypt-then-MAC
// (RFC 7366); SSLv3 records and MACs. The CBC read side strips padding and
// MAC without timing that depends on either.
#include <cstring>

#include "internal/call.h"
#include "internal/dtls_impl.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/ssl_record.h"
#include "internal/ssl_record_layer.h"
#include "internal/ssl_record_mac.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"
#include "varnel/params.h"
#include "varnel/rand.h"
#include "varnel/signature.h"

namespace {

// These codes go to EVP_CIPHER_CTX_ctrl, except kMdCtrlTlstree, which goes to EVP_MD_CTX_ctrl. The
// cipher and digest implementations interpret the numbers, so a value changed here alone would ask
// for another operation.
constexpr int kCtrlGetTag = 16, kCtrlSetTag = 17, kCtrlTlsAad = 22, kCtrlPipelineOut = 34, kCtrlPipelineIn = 35,
              kCtrlPipelineLens = 36, kCtrlTlstree = 42, kMdCtrlTlstree = 4;
// Bits tested in EVP_CIPHER_flags_of. kCipherAead makes tls1_enc supply additional data instead of
// padding; kCipherCustom changes how the result of EVP_CipherRaw is read.
constexpr unsigned long kCipherAead = 0x200000, kCipherCustom = 0x100000;
// Bits of s->mac_flags, kept per direction because reading and writing can use different ciphers.
// The stream bits make tls1_record_mac work on the connection's own context instead of a copy; the
// tlstree bits add a control call that passes the sequence number for each TLS record.
constexpr uint32_t kMacStreamRead = 0x1, kMacStreamWrite = 0x2, kMacTlstreeRead = 0x4, kMacTlstreeWrite = 0x8;
constexpr uint32_t kEncFlagExplicitIv = 0x1;
// The output size of SHA-512. It sizes the stack buffers in ssl3_record_mac and is the room
// tls1_record_mac claims for md.
constexpr size_t kMaxMac = 64;
// The 13 bytes are 8 of sequence number, 1 of type, 2 of version and 2 of length. The explicit
// nonce is the 8 bytes ahead of a GCM or CCM body, which the read side has to skip.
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

// Stands in for the cipher when none applies: it brings the body to the output buffer and points
// input there, so later steps work in place. The last tail bytes already lie in the output and are
// not copied: length 101 with tail 1 moves 100 bytes. Cutting tail down to length keeps the
// subtraction from wrapping.
void pass_unchanged(TLS_RECORD* recs, size_t n) {
    for (size_t i = 0; i < n; i++) {
        TLS_RECORD* r = &recs[i];
        const size_t tail = r->tail < r->length ? r->tail : r->length;
        if (r->data != r->input) std::memmove(r->data, r->input, r->length - tail);
        r->input = r->data;
        r->tail = 0;
    }
}

bool dtls_conn(const SSL* s) { return (s->method->ops->enc_flags & SSL_ENC_FLAG_DTLS) != 0; }

// The 8 bytes that stand for the sequence number in additional data and
// MACs: TLS's own counter, or over datagrams the epoch and the 48-bit
// sequence (RFC 6347 4.1.2.1).
void record_seq(const SSL* s, int sending, unsigned char out[8]) {
    const unsigned char* seq = sending ? s->rlayer.write_sequence : s->rlayer.read_sequence;
    std::memcpy(out, seq, 8);
    if (dtls_conn(s) && s->rlayer.d != nullptr) {
        const uint16_t epoch = sending ? s->rlayer.d->w_epoch : s->rlayer.d->r_epoch;
        // The epoch replaces the top two bytes and leaves the 48-bit sequence below it: epoch 1
        // with sequence 5 gives 00 01 00 00 00 00 00 05.
        out[0] = static_cast<unsigned char>(epoch >> 8);
        out[1] = static_cast<unsigned char>(epoch);
    }
}

// The received MAC a provider cipher split off in its record mode.
bool provider_mac(SSL* s, EVP_CIPHER_CTX* ctx, TLS_RECORD_MAC_REF* ref, size_t mac_size) {
    // Cleared first so that a failed read leaves neither a stale pointer nor a request to free it.
    // On success alloced stays 0 as well: the MAC is only referenced, and the caller must not free
    // it.
    ref->alloced = 0;
    ref->mac = nullptr;
    void* mac = nullptr;
    VARL_PARAM params[2] = {VARL_PARAM_make_octet_ref("tls-mac", &mac, mac_size), VARL_PARAM_make_terminator()};
    if (EVP_CIPHER_CTX_read_params(ctx, params) <= 0) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return false;
    }
    ref->mac = static_cast<unsigned char*>(mac);
    return true;
}

}  // namespace

extern "C" {

// Decides whether the two MAC functions take their fixed-work path for received CBC records. A
// null context, a context without a digest and an unlisted digest all give 0, which sends the MAC
// down the ordinary path.
int ssl3_cbc_md_supported(const EVP_MD_CTX* ctx) {
    const EVP_MD* md = ctx != nullptr ? EVP_MD_CTX_md_of(ctx) : nullptr;
    if (md == nullptr) return 0;
    switch (EVP_MD_nid_of(md)) {
    case 4:    // MD5
    case 64:   // SHA-1
    case 675:  // SHA-224
    case 672:  // SHA-256
    case 673:  // SHA-384
    case 674:  // SHA-512
        return 1;
    default:
        return 0;
    }
}

// Encrypts or decrypts n records in place of the caller's descriptors, updating data, input and
// length. Without encrypt-then-MAC, a sender calls tls1_record_mac first and a receiver calls it
// afterwards, with the MAC handed back through macs. A return of 0 with a fatal alert raised is a
// local failure; a plain 0 on reading means the record itself is bad, and the caller decides what
// to answer.
int tls1_enc(SSL* s, TLS_RECORD* recs, size_t n, int sending, TLS_RECORD_MAC_REF* macs, size_t mac_size) {
    if (n == 0) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    EVP_CIPHER_CTX* ctx = sending ? s->enc_write_ctx : s->enc_read_ctx;
    EVP_MD_CTX* hash = sending ? s->write_hash : s->read_hash;
    if (hash != nullptr && EVP_MD_CTX_md_of(hash) != nullptr && EVP_MD_get_size(EVP_MD_CTX_md_of(hash)) < 0) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    const EVP_CIPHER* cipher = ctx != nullptr ? EVP_CIPHER_CTX_cipher_of(ctx) : nullptr;
    // With no cipher, mode 0 and block size 1 keep the block-cipher branches from being taken.
    const unsigned long mode = cipher != nullptr ? EVP_CIPHER_mode_of(cipher) : 0;
    const int bs = cipher != nullptr ? EVP_CIPHER_block_size_of(cipher) : 1;
    const int ivlen = ctx != nullptr ? EVP_CIPHER_CTX_iv_length_of(ctx) : 0;
    // Explicit-IV versions send a fresh random IV ahead of each CBC record
    // (RFC 4346 6.2.3.2): the writer left its bytes free.
    if (sending && cipher != nullptr && (s->method->ops->enc_flags & kEncFlagExplicitIv) != 0 &&
        mode == TLS_CIPH_CBC_MODE && ivlen > 1) {
        for (size_t i = 0; i < n; i++) {
            // The IV is written into input and encrypted along with the body, so the record must
            // already be in place. With separate buffers the random bytes would land in the
            // caller's source data.
            if (recs[i].data != recs[i].input ||
                RAND_bytes_ex(s->ctx->libctx, recs[i].input, static_cast<size_t>(ivlen), 0) <= 0) {
                TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
                return 0;
            }
        }
    }
    if (s->session == nullptr || cipher == nullptr) {
        pass_unchanged(recs, n);
        return 1;
    }
    const unsigned long flags = EVP_CIPHER_flags_of(cipher);
    const bool aead = (flags & kCipherAead) != 0;
    // Several records can share one call only if the cipher can pipeline; otherwise the single raw
    // call below would process just the first.
    if (n > 1 && (flags & EVP_CIPH_FLAG_PIPELINE_BIT) == 0) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, SSL_R_PIPELINE_FAILURE);
        return 0;
    }
    const bool dtls = dtls_conn(s);
    if (dtls && s->rlayer.d == nullptr) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    size_t pad = 0;
    for (size_t i = 0; i < n; i++) {
        TLS_RECORD* r = &recs[i];
        if (aead) {
            // seq_num || type || version || length (RFC 5246 6.2.3.3); the
            // DTLS record layer advances its counter itself.
            unsigned char aad[kTlsAadLen];
            record_seq(s, sending, aad);
            // AEAD suites have no separate MAC step, so the counter advances here; for the others
            // tls1_record_mac does it. Running both for one record would advance it twice and put
            // the two peers out of step. It must follow record_seq, which needs the number of the
            // current record.
            if (!dtls) tls_seq_increment(sending ? s->rlayer.write_sequence : s->rlayer.read_sequence);
            aad[8] = static_cast<unsigned char>(r->type);
            aad[9] = static_cast<unsigned char>(s->version >> 8);
            aad[10] = static_cast<unsigned char>(s->version);
            aad[11] = static_cast<unsigned char>(r->length >> 8);
            aad[12] = static_cast<unsigned char>(r->length);
            const int p = EVP_CIPHER_CTX_ctrl(ctx, kCtrlTlsAad, static_cast<int>(kTlsAadLen), aad);
            if (p <= 0) {
                // A received record too short for nonce and tag: publicly invalid.
                if (!sending) return 0;
                TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
                return 0;
            }
            // The control returns the number of bytes the AEAD adds. A sender grows the record by
            // it before encrypting; a reader on the raw path keeps it as the tag size to strip.
            pad = static_cast<size_t>(p);
            if (sending) r->length += pad;
        } else if (bs > 1 && sending && EVP_CIPHER_provider_of(cipher) == nullptr) {
            // TLS padding is padnum bytes that each hold padnum - 1. With 16-byte blocks, length
            // 45 gets three bytes of 2 and becomes 48; length 48 gets a full block of sixteen
            // bytes of 15, because at least one padding byte is required. The buffer needs room
            // for up to one block more. A provider cipher is left to pad for itself.
            const size_t padnum = static_cast<size_t>(bs) - r->length % static_cast<size_t>(bs);
            if (padnum > 256) {
                TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
                return 0;
            }
            std::memset(r->input + r->length, static_cast<int>(padnum - 1), padnum);
            r->length += padnum;
        } else if (bs > 1 && !sending && (r->length == 0 || r->length % static_cast<size_t>(bs) != 0)) {
            return 0;
        }
    }
    // Gives the cipher the addresses and lengths of all records in advance. The raw call below
    // then names only the first record, yet covers the whole batch.
    if (n > 1) {
        unsigned char* outs[SSL_MAX_PIPELINES];
        const unsigned char* ins[SSL_MAX_PIPELINES];
        size_t lens[SSL_MAX_PIPELINES];
        for (size_t i = 0; i < n; i++) {
            outs[i] = recs[i].data;
            ins[i] = recs[i].input;
            lens[i] = recs[i].length;
        }
        if (EVP_CIPHER_CTX_ctrl(ctx, kCtrlPipelineOut, static_cast<int>(n), outs) <= 0 ||
            EVP_CIPHER_CTX_ctrl(ctx, kCtrlPipelineIn, static_cast<int>(n), ins) <= 0 ||
            EVP_CIPHER_CTX_ctrl(ctx, kCtrlPipelineLens, static_cast<int>(n), lens) <= 0) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, SSL_R_PIPELINE_FAILURE);
            return 0;
        }
    }
    if (!dtls && (s->mac_flags & (sending ? kMacTlstreeWrite : kMacTlstreeRead)) != 0) {
        const bool etm = (s->s3.flags & (sending ? TLS1_FLAGS_ENCRYPT_THEN_MAC_WRITE
                                                  : TLS1_FLAGS_ENCRYPT_THEN_MAC_READ)) != 0;
        // tls1_record_mac advances the counter when it finishes. A sender that computes the MAC
        // before encrypting is thus already one ahead, and the cipher is told to step back; with
        // encrypt-then-MAC the MAC comes later and the counter is still right.
        const int decrement = sending && !etm ? 1 : 0;
        unsigned char* seq = sending ? s->rlayer.write_sequence : s->rlayer.read_sequence;
        if (EVP_CIPHER_CTX_ctrl(ctx, kCtrlTlstree, decrement, seq) <= 0) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
    }
    const bool explicit_iv = (s->method->ops->enc_flags & kEncFlagExplicitIv) != 0;
    if (EVP_CIPHER_provider_of(cipher) != nullptr) {
        if (n > 1) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        TLS_RECORD* r = &recs[0];
        int out = 0;
        if (EVP_CipherProcess(ctx, r->data, &out, r->input, static_cast<int>(r->length)) <= 0) {
            // A received record that does not open (AEAD tag, CBC length)
            // is publicly invalid.
            if (!sending) return 0;
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        // In this mode the cipher reports the payload length, so only the pointers have to move
        // past the nonce or IV below; length is not reduced again.
        r->length = static_cast<size_t>(out);
        if (!sending) {
            if (mode == TLS_CIPH_GCM_MODE || mode == TLS_CIPH_CCM_MODE) {
                r->data += kExplicitNonce;
                r->input += kExplicitNonce;
            } else if (bs > 1 && explicit_iv) {
                r->data += bs;
                r->input += bs;
                // orig_len must lose the IV too, since the MAC step uses it as the size of the
                // data that starts at the moved pointer.
                r->orig_len -= static_cast<size_t>(bs);
            }
            if (macs != nullptr && !provider_mac(s, ctx, &macs[0], mac_size)) return 0;
        }
        r->input = r->data;
        return 1;
    }
    // A cipher outside the providers: one raw call over every record.
    const int done = EVP_CipherRaw(ctx, recs[0].data, recs[0].input, static_cast<unsigned int>(recs[0].length));
    // A custom cipher returns a byte count, for which 0 can be valid, and a negative value on
    // failure. Other ciphers return 0 on failure.
    if ((flags & kCipherCustom) != 0 ? done < 0 : done == 0) return 0;
    if (!sending) {
        for (size_t i = 0; i < n; i++) {
            TLS_RECORD* r = &recs[i];
            if (mode == TLS_CIPH_GCM_MODE || mode == TLS_CIPH_CCM_MODE) {
                r->data += kExplicitNonce;
                r->input += kExplicitNonce;
                r->length -= kExplicitNonce;
            } else if (bs > 1 && explicit_iv) {
                // Without this check a record shorter than its IV would make the unsigned length
                // wrap to a huge value.
                if (r->length < static_cast<size_t>(bs)) return 0;
                r->data += bs;
                r->input += bs;
                r->length -= static_cast<size_t>(bs);
                r->orig_len -= static_cast<size_t>(bs);
            }
            unsigned char* mac = nullptr;
            int alloced = 0;
            // Removes padding and MAC, or the AEAD tag, from length. For an AEAD, pad holds the
            // tag size found above; for other ciphers it is 0 and mac_size applies. orig_len gives
            // the helper the public size to work from, while the stripped length depends on secret
            // padding.
            if (!tls_record_strip_padding_and_mac(&r->length, r->orig_len, r->data, &mac, &alloced,
                                                  static_cast<size_t>(bs), pad != 0 ? pad : mac_size, aead ? 1 : 0,
                                                  s->ctx->libctx))
                return 0;
            // Ownership of an allocated MAC copy passes to the caller along with the alloced flag.
            // If the caller wants no MACs, the copy is released here, or it would leak.
            if (macs != nullptr) {
                macs[i].mac = mac;
                macs[i].alloced = alloced;
            } else if (alloced) {
                VARL_free(mac);
            }
        }
    }
    return 1;
}

// Computes the MAC over the 13-byte header and the body at rec->input, writing it to md, which
// needs room for 64 bytes. On reading without encrypt-then-MAC, length must already exclude
// padding and MAC, because it goes into the header. The TLS counter advances only on success, so a
// failed call leaves it unchanged.
int tls1_record_mac(SSL* s, TLS_RECORD* rec, unsigned char* md, int sending) {
    EVP_MD_CTX* hash = sending ? s->write_hash : s->read_hash;
    if (hash == nullptr) return 0;
    const bool stream = (s->mac_flags & (sending ? kMacStreamWrite : kMacStreamRead)) != 0;
    EVP_MD_CTX* copy = nullptr;
    EVP_MD_CTX* mac_ctx = hash;
    // An ordinary MAC starts afresh for each record, so the keyed context is copied and stays
    // reusable. A stream MAC carries its state from record to record and must therefore update the
    // connection's context itself.
    if (!stream) {
        copy = EVP_MD_CTX_alloc();
        if (copy == nullptr || !EVP_MD_CTX_copy_fresh(copy, hash)) {
            EVP_MD_CTX_dispose(copy);
            return 0;
        }
        mac_ctx = copy;
    }
    const bool dtls = dtls_conn(s);
    unsigned char* seq = sending ? s->rlayer.write_sequence : s->rlayer.read_sequence;
    bool ok = true;
    if (!dtls && (s->mac_flags & (sending ? kMacTlstreeWrite : kMacTlstreeRead)) != 0)
        ok = EVP_MD_CTX_ctrl(mac_ctx, kMdCtrlTlstree, 0, seq) > 0;
    // seq_num || type || version || length (RFC 5246 6.2.3.1).
    unsigned char header[kTlsAadLen];
    record_seq(s, sending, header);
    header[8] = static_cast<unsigned char>(rec->type);
    header[9] = static_cast<unsigned char>(s->version >> 8);
    header[10] = static_cast<unsigned char>(s->version);
    header[11] = static_cast<unsigned char>(rec->length >> 8);
    header[12] = static_cast<unsigned char>(rec->length);
    const EVP_CIPHER* rcipher =
        s->enc_read_ctx != nullptr ? EVP_CIPHER_CTX_cipher_of(s->enc_read_ctx) : nullptr;
    // Only here is the length secret: the MAC sat inside the CBC encryption, so the amount of
    // padding must not show in the time taken. With encrypt-then-MAC the MAC covers ciphertext,
    // whose length is public, and the plain path suffices.
    if (ok && !sending && (s->s3.flags & TLS1_FLAGS_ENCRYPT_THEN_MAC_READ) == 0 && rcipher != nullptr &&
        EVP_CIPHER_mode_of(rcipher) == TLS_CIPH_CBC_MODE && ssl3_cbc_md_supported(mac_ctx)) {
        // The HMAC of a CBC record hashes as many blocks whatever the
        // padding left of it.
        size_t full = rec->orig_len;
        VARL_PARAM params[2] = {VARL_PARAM_make_size("tls-data-size", &full), VARL_PARAM_make_terminator()};
        // If the data size cannot be set the MAC fails outright; falling back to the ordinary
        // computation would let its timing depend on the padding.
        EVP_PKEY_CTX* pctx = EVP_MD_CTX_pkey_ctx_of(mac_ctx);
        ok = pctx != nullptr && EVP_PKEY_CTX_apply_params(pctx, params) > 0;
    }
    size_t len = kMaxMac;
    ok = ok && EVP_DigestSignUpdate(mac_ctx, header, sizeof header) > 0 &&
         EVP_DigestSignUpdate(mac_ctx, rec->input, rec->length) > 0 && EVP_DigestSignFinal(mac_ctx, md, &len) > 0;
    EVP_MD_CTX_dispose(copy);
    if (!ok) return 0;
    if (!dtls) tls_seq_increment(seq);
    return 1;
}

// ---- SSLv3 ----

int ssl3_enc(SSL* s, TLS_RECORD* recs, size_t n, int sending, TLS_RECORD_MAC_REF* macs, size_t mac_size) {
    if (n != 1) return 0;
    TLS_RECORD* r = &recs[0];
    EVP_CIPHER_CTX* ctx = sending ? s->enc_write_ctx : s->enc_read_ctx;
    const EVP_CIPHER* cipher = ctx != nullptr ? EVP_CIPHER_CTX_cipher_of(ctx) : nullptr;
    if (s->session == nullptr || cipher == nullptr) {
        pass_unchanged(r, 1);
        return 1;
    }
    const size_t bs = static_cast<size_t>(EVP_CIPHER_block_size_of(cipher));
    const bool provider = EVP_CIPHER_provider_of(cipher) != nullptr;
    if (sending && bs > 1 && !provider) {
        // SSLv3 padding: zero bytes, then the count (RFC 6101 5.2.3.2).
        const size_t i = bs - r->length % bs;
        std::memset(r->input + r->length, 0, i - 1);
        r->input[r->length + i - 1] = static_cast<unsigned char>(i - 1);
        r->length += i;
    }
    // For a stream cipher the block size is 1 and the remainder is 0, so this refuses only empty
    // records.
    if (!sending && (r->length == 0 || r->length % bs != 0)) return 0;
    if (provider) {
        int out = 0;
        if (EVP_CipherProcess(ctx, r->data, &out, r->input, static_cast<int>(r->length)) <= 0) return 0;
        r->length = static_cast<size_t>(out);
        if (!sending && macs != nullptr && !provider_mac(s, ctx, &macs[0], mac_size)) return 0;
        r->input = r->data;
        return 1;
    }
    if (EVP_CipherRaw(ctx, r->data, r->input, static_cast<unsigned int>(r->length)) < 1) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (!sending) {
        unsigned char* mac = nullptr;
        int alloced = 0;
        if (!ssl3_record_strip_padding_and_mac(&r->length, r->orig_len, r->data, &mac, &alloced, bs, mac_size,
                                               s->ctx->libctx))
            return 0;
        if (macs != nullptr) {
            macs[0].mac = mac;
            macs[0].alloced = alloced;
        } else if (alloced) {
            VARL_free(mac);
        }
    }
    return 1;
}

// SSLv3's MAC predates HMAC: hash(secret, pad_2, hash(secret, pad_1, sequence, type, length,
// body)). Unlike the TLS header, its header carries no version. The secret must be as long as the
// digest, since mac_size is used for both. As in tls1_record_mac, the counter moves on only after
// success.
int ssl3_record_mac(SSL* s, TLS_RECORD* rec, unsigned char* md, int sending) {
    const TLS12_ONLY_STATE* keys = ssl_tls12_view(s);
    const unsigned char* secret = sending ? keys->write_mac_secret : keys->read_mac_secret;
    unsigned char* seq = sending ? s->rlayer.write_sequence : s->rlayer.read_sequence;
    EVP_MD_CTX* hash = sending ? s->write_hash : s->read_hash;
    const EVP_MD* digest = hash != nullptr ? EVP_MD_CTX_md_of(hash) : nullptr;
    const int m = digest != nullptr ? EVP_MD_get_size(digest) : -1;
    if (m <= 0 || static_cast<size_t>(m) > kMaxMac) return 0;
    const size_t mac_size = static_cast<size_t>(m);
    const size_t npad = (48 / mac_size) * mac_size;  // 48 for MD5, 40 for SHA-1
    static constexpr unsigned char kPad1[48] = {
        0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36,
        0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36,
        0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36};
    static constexpr unsigned char kPad2[48] = {
        0x5c, 0x5c, 0x5c, 0x5c, 0x5c, 0x5c, 0x5c, 0x5c, 0x5c, 0x5c, 0x5c, 0x5c, 0x5c, 0x5c, 0x5c, 0x5c,
        0x5c, 0x5c, 0x5c, 0x5c, 0x5c, 0x5c, 0x5c, 0x5c, 0x5c, 0x5c, 0x5c, 0x5c, 0x5c, 0x5c, 0x5c, 0x5c,
        0x5c, 0x5c, 0x5c, 0x5c, 0x5c, 0x5c, 0x5c, 0x5c, 0x5c, 0x5c, 0x5c, 0x5c, 0x5c, 0x5c, 0x5c, 0x5c};
    unsigned char tail[11];
    std::memcpy(tail, seq, 8);
    tail[8] = static_cast<unsigned char>(rec->type);
    tail[9] = static_cast<unsigned char>(rec->length >> 8);
    tail[10] = static_cast<unsigned char>(rec->length);
    const EVP_CIPHER* rcipher =
        s->enc_read_ctx != nullptr ? EVP_CIPHER_CTX_cipher_of(s->enc_read_ctx) : nullptr;
    bool ok;
    if (!sending && rcipher != nullptr && EVP_CIPHER_mode_of(rcipher) == TLS_CIPH_CBC_MODE &&
        ssl3_cbc_md_supported(hash)) {
        // secret || pad_1 || seq || type || length, then the record, hashed
        // in as many blocks whatever the padding left of it.
        unsigned char header[kMaxMac + 48 + 11];
        size_t j = 0;
        std::memcpy(header + j, secret, mac_size);
        j += mac_size;
        std::memcpy(header + j, kPad1, npad);
        j += npad;
        std::memcpy(header + j, tail, sizeof tail);
        size_t outl = 0;
        // length is the true body size, which depends on the padding, and orig_len the public one.
        // The helper needs both to do the same amount of work for any padding.
        ok = varl_tls_cbc_record_mac(digest, md, &outl, header, rec->input, rec->length, rec->orig_len, secret,
                                     mac_size, 1) > 0;
    } else {
        EVP_MD_CTX* c = EVP_MD_CTX_alloc();
        unsigned char inner[kMaxMac];
        unsigned int len = 0;
        // hash itself is never updated, so copying it a second time gives the outer hash a fresh
        // start. The chain stops at the first failure, and the wipe and disposal after it run
        // either way.
        ok = c != nullptr && EVP_MD_CTX_copy_ex(c, hash) > 0 && EVP_DigestUpdate(c, secret, mac_size) > 0 &&
             EVP_DigestUpdate(c, kPad1, npad) > 0 && EVP_DigestUpdate(c, tail, sizeof tail) > 0 &&
             EVP_DigestUpdate(c, rec->input, rec->length) > 0 && EVP_DigestFinal_ex(c, inner, nullptr) > 0 &&
             EVP_MD_CTX_copy_ex(c, hash) > 0 && EVP_DigestUpdate(c, secret, mac_size) > 0 &&
             EVP_DigestUpdate(c, kPad2, npad) > 0 && EVP_DigestUpdate(c, inner, mac_size) > 0 &&
             EVP_DigestFinal_ex(c, md, &len) > 0;
        VARNEL_wipe(inner, sizeof inner);
        EVP_MD_CTX_dispose(c);
    }
    if (!ok) return 0;
    tls_seq_increment(seq);
    return 1;
}

// Seals or opens one TLS 1.3 record; the tag does the work of a MAC, so the last two parameters go
// unused. On sending, the body must already end with its inner type and any padding, and the
// output needs room for the tag.
int tls13_enc(SSL* s, TLS_RECORD* recs, size_t n, int sending, TLS_RECORD_MAC_REF*, size_t) {
    if (n != 1) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    TLS_RECORD* r = &recs[0];
    EVP_CIPHER_CTX* ctx = sending ? s->enc_write_ctx : s->enc_read_ctx;
    // Before keys are installed there is no context, and the record goes through as it is. So does
    // one whose outer type is alert: protected TLS 1.3 records carry the application data type
    // outside and hide the real type within.
    if (ctx == nullptr || r->type == SSL3_RT_ALERT) {
        pass_unchanged(r, 1);
        return 1;
    }
    const int ivlen = EVP_CIPHER_CTX_iv_length_of(ctx);
    const SSL_CIPHER* suite = tls13_suite(s);
    const size_t taglen = suite != nullptr ? tls13_tag_length(suite) : 0;
    // These bounds protect the nonce code below: an IV under 8 bytes would make off wrap, and one
    // over 16 would overrun nonce. A zero taglen means no usable suite was found.
    if (ivlen < 8 || ivlen > 16 || taglen == 0) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    const bool ccm = (suite->enc_mask & (SSL_ENC_AESCCM128 | SSL_ENC_AESCCM256 | SSL_ENC_AESCCM8_128 |
                                         SSL_ENC_AESCCM8_256)) != 0;
    // CCM encodes the tag length in its first block, so a sender must set it before the nonce. A
    // reader sets it together with the received tag further down.
    if (sending && ccm && EVP_CIPHER_CTX_ctrl(ctx, kCtrlSetTag, static_cast<int>(taglen), nullptr) <= 0) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (!sending) {
        // Besides the tag there must be at least the one-byte inner content type, so with a
        // 16-byte tag anything below 17 bytes is refused. From here on length counts ciphertext
        // only, and the tag begins at input + length.
        if (r->length < taglen + 1) return 0;
        r->length -= taglen;
    }

    // nonce = static IV XOR the 64-bit sequence number, right-aligned.
    unsigned char* seq = sending ? s->rlayer.write_sequence : s->rlayer.read_sequence;
    const unsigned char* static_iv = sending ? s->write_iv : s->read_iv;
    unsigned char nonce[16];
    const size_t off = static_cast<size_t>(ivlen) - 8;
    std::memcpy(nonce, static_iv, off);
    // With a 12-byte IV, off is 4: the first four bytes stay as they are and the last eight are
    // XORed. Sequence number 5 changes only the final byte, to its old value XOR 5.
    for (size_t i = 0; i < 8; i++) nonce[off + i] = static_cast<unsigned char>(static_iv[off + i] ^ seq[i]);
    tls_seq_increment(seq);
    bool wrapped = true;
    for (size_t i = 0; i < 8; i++) wrapped = wrapped && seq[i] == 0;
    // A counter back at zero would lead the next record to repeat a nonce under the same key,
    // which breaks an AEAD. The record is refused before the cipher runs.
    if (wrapped) return 0;

    // The null cipher and key keep those already set, and only the nonce changes. A received tag
    // has to be supplied before EVP_CipherFinish, which is where it is checked.
    if (EVP_CipherInitEngine(ctx, nullptr, nullptr, nullptr, nonce, sending) <= 0 ||
        (!sending && EVP_CIPHER_CTX_ctrl(ctx, kCtrlSetTag, static_cast<int>(taglen), r->input + r->length) <= 0)) {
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
    // A record sealed out of place reads its body from the caller's bytes
    // and its inner type and padding from the output; CCM takes its payload
    // in one piece, so its body is brought next to the tail first.
    size_t tail = sending && r->input != r->data && r->tail <= r->length ? r->tail : 0;
    if (tail != 0 && ccm) {
        std::memmove(r->data, r->input, r->length - tail);
        r->input = r->data;
        tail = 0;
    }
    const size_t head = r->length - tail;
    int len = 0, more = 0, fin = 0, ignored = 0;
    // CCM also needs the total message length before any additional data, which this call with
    // neither input nor output provides.
    if (ccm && EVP_CipherProcess(ctx, nullptr, &ignored, nullptr, static_cast<int>(r->length)) <= 0) return 0;
    // The order matters: additional data, then the head from input, then the tail already in the
    // output, then the finish. The tail is encrypted in place at data + head, so the cipher must
    // have emitted the whole head by then; otherwise the ciphertext would have a gap. The final
    // sum confirms that output and input lengths agree.
    if (EVP_CipherProcess(ctx, nullptr, &ignored, aad, static_cast<int>(kHeader)) <= 0 ||
        (head != 0 && EVP_CipherProcess(ctx, r->data, &len, r->input, static_cast<int>(head)) <= 0) ||
        (tail != 0 && (static_cast<size_t>(len) != head ||
                       EVP_CipherProcess(ctx, r->data + head, &more, r->data + head, static_cast<int>(tail)) <= 0)) ||
        EVP_CipherFinish(ctx, r->data + len + more, &fin) <= 0 ||
        static_cast<size_t>(len) + static_cast<size_t>(more) + static_cast<size_t>(fin) != r->length) {
        // No unauthenticated plaintext stays in the read buffer.
        if (!sending) VARNEL_wipe(r->data, r->length);
        return 0;
    }
    if (sending) {
        // The tag exists only once the finish has succeeded. It goes directly behind the
        // ciphertext and is then counted in length.
        if (EVP_CIPHER_CTX_ctrl(ctx, kCtrlGetTag, static_cast<int>(taglen), r->data + r->length) <= 0) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        r->length += taglen;
    }
    // The result now lies wholly in the output buffer. Clearing tail keeps a later step from
    // treating part of it as separately placed bytes.
    r->input = r->data;
    r->tail = 0;
    return 1;
}

}  // extern "C"
