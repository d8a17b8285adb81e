// Handing encoded records to the write BIO, and the rules for a write that
// is repeated after a non-blocking BIO took only part of it.
#include <cstring>

#include "internal/bio.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/runtime.h"
#include "internal/ssl_record_layer.h"
#include "internal/statem_impl.h"
#include "varnel/bio.h"

extern "C" {

int ssl3_write_pending(SSL* s, int type, const unsigned char* buf, size_t len, size_t* written) {
    TLS_RECORD_LAYER* rl = &s->rlayer;
    // A repeated write must be the same one: the records are already encoded
    // from the first call's bytes.
    if (rl->wpend_tot > len || (rl->wpend_buf != buf && (s->mode & SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER_BIT) == 0) ||
        rl->wpend_type != type) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, SSL_R_BAD_WRITE_RETRY);
        return -1;
    }
    size_t i = 0;
    for (;;) {
        // Drained buffers are skipped, never past the last one.
        while (i + 1 < rl->numwpipes && rl->wbuf[i].left == 0) i++;
        TLS_RECORD_BUFFER* b = &rl->wbuf[i];
        if (s->wbio == nullptr) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, SSL_R_BIO_NOT_SET);
            return -1;
        }
        tamzel::tamzel_set_errno(0);
        s->rwstate = RW_WRITING;
        // A buffer holds at most a few records: its length fits an int.
        const int ret = BIO_write_bytes(s->wbio, b->buf + b->offset, static_cast<int>(b->left));
        if (ret >= 0 && static_cast<size_t>(ret) == b->left) {
            b->offset += b->left;
            b->left = 0;
            if (i + 1 < rl->numwpipes) {
                i++;
                continue;
            }
            s->rwstate = RW_NOTHING;
            *written = rl->wpend_ret;
            return 1;
        }
        if (ret <= 0) {
            // A datagram is sent whole or not at all.
            if ((s->method->ops->enc_flags & SSL_ENC_FLAG_DTLS) != 0) b->left = 0;
            return ret;
        }
        b->offset += static_cast<size_t>(ret);
        b->left -= static_cast<size_t>(ret);
    }
}

}  // extern "C"

namespace {

constexpr size_t kHeader = 5;
constexpr size_t kEncryptionGrowth = 16;
// A record cleared field by field: the compiler clears a whole one with a
// string store, which starts slowly.
void blank(TLS_RECORD* r) {
    r->rec_version = r->type = 0;
    r->length = r->orig_len = r->off = r->tail = 0;
    r->data = r->input = r->comp = nullptr;
    r->read = 0;
    r->epoch = 0;
    std::memset(r->seq_num, 0, sizeof r->seq_num);
}

bool is_dtls(const SSL* s) { return (s->method->ops->enc_flags & SSL_ENC_FLAG_DTLS) != 0; }

// TLS 1.3 framing: a TLS 1.3 table, or a HelloRetryRequest pending.
// Early data goes out under TLS 1.3 rules before the version is chosen.
bool writes_early_data(const SSL* s) {
    const int e = s->early_data_state;
    return e == EARLY_CONNECT_RETRY || e == EARLY_CONNECTING || e == EARLY_WRITE_RETRY || e == EARLY_WRITING;
}

bool writes_tls13(const SSL* s) {
    return (!is_dtls(s) && s->method->version >= TLS1_3_VERSION && s->method->version != TLS_ANY_VERSION) ||
           writes_early_data(s) || s->hello_retry_request == HRR_PENDING;
}

size_t mod_or_mask(size_t len, size_t b) { return (b & (b - 1)) == 0 ? len & (b - 1) : len % b; }

using PaddingFn = size_t (*)(SSL*, int, size_t, void*);

// Zero bytes appended to a TLS 1.3 inner plaintext, at most up to `max`.
size_t tls13_padding(SSL* s, int type, size_t len, size_t max) {
    if (len >= max) return 0;
    size_t pad = 0;
    if (s->record_padding_cb != nullptr) {
        pad = tamzel::call(reinterpret_cast<PaddingFn>(s->record_padding_cb), s, type, len, s->record_padding_arg);
    } else if (s->block_padding > 0) {
        const size_t rem = mod_or_mask(len, s->block_padding);
        pad = rem != 0 ? s->block_padding - rem : 0;
    }
    return pad > max - len ? max - len : pad;
}

void put16(unsigned char* p, size_t v) {
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

}  // namespace

extern "C" {

int do_ssl3_write(SSL* s, int type, const unsigned char* buf, const size_t* pipelens, size_t numpipes,
                  int create_empty_fragment, size_t* written) {
    TLS_RECORD_LAYER* rl = &s->rlayer;
    size_t total = 0;
    for (size_t j = 0; j < numpipes; j++) total += pipelens[j];
    // Records still encoded from an earlier call go first and alone.
    if (RECORD_LAYER_has_unsent_data(rl)) return ssl3_write_pending(s, type, buf, total, written);
    if (s->s3.alert_dispatch) {
        const int ret = tamzel::call(s->method->dispatch_alert, s);
        if (ret <= 0) return ret;
    }
    if (rl->numwpipes < numpipes && !ssl3_setup_write_buffer(s, numpipes, 0)) return -1;
    if (total == 0 && !create_empty_fragment) return 0;

    // The records go in the clear before the first keys (or when a session
    // is missing), where the MAC length is 0 too.
    const bool clear = s->session == nullptr || s->enc_write_ctx == nullptr || s->write_hash == nullptr ||
                       EVP_MD_CTX_md_of(s->write_hash) == nullptr;
    size_t mac_size = 0;
    if (!tls_rl_write_mac_size(s, &mac_size)) return -1;
    const bool tls13 = writes_tls13(s);
    size_t eivlen = 0;
    if ((s->method->ops->enc_flags & SSL_ENC_FLAG_EXPLICIT_IV) != 0 && !tls13 && !tls_rl_explicit_iv_length(s, &eivlen))
        return -1;
    const bool etm = (s->s3.flags & TLS1_FLAGS_ENCRYPT_THEN_MAC_WRITE) != 0;
    const size_t max_frag = ssl_send_fragment_limit(s);

    // CBC with an IV the peer can predict (SSLv3, TLS 1.0): an empty record
    // ahead of the data randomises the IV of the first data record.
    size_t prefix = 0;
    if (!clear && !create_empty_fragment && !s->s3.empty_fragment_done) {
        if (s->s3.need_empty_fragments && type == SSL3_RT_APPLICATION_DATA) {
            const size_t none = 0;
            if (do_ssl3_write(s, type, buf, &none, 1, 1, &prefix) <= 0) return -1;
            if (prefix > kHeader + 80) {
                TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
                return -1;
            }
        }
        s->s3.empty_fragment_done = 1;
    }

    const auto enc = writes_early_data(s) && s->enc_write_ctx != nullptr ? &tls13_enc : s->method->ops->enc;
    // TLS 1.3 AEAD records are sealed straight from the caller's bytes, and
    // a lone record into the BIO pair's free space when it fits there.
    const bool from_caller =
        tls13 && s->enc_write_ctx != nullptr && enc == &tls13_enc && mac_size == 0 && !is_dtls(s);
    bool into_bio = false;

    // Only the records in use are cleared (a full array is 32 of them).
    TLS_RECORD recs[SSL_MAX_PIPELINES];
    unsigned char* headers[SSL_MAX_PIPELINES];
    const unsigned char* in = buf;
    for (size_t j = 0; j < numpipes; j++) {
        TLS_RECORD_BUFFER* b = &rl->wbuf[j];
        TLS_RECORD* r = &recs[j];
        blank(r);
        int version = s->version == TLS1_3_VERSION ? TLS1_2_VERSION : s->version;
        // The first ClientHello goes in a TLS 1.0 record: old servers choke
        // on higher record versions (RFC 8446 5.1, appendix D).
        if (!s->server && s->statem.step == TLS_STEP_CLIENT_WRITE_CLIENT_HELLO && !s->renegotiate &&
            (s->version >> 8) == 3 && s->version > TLS1_VERSION && s->hello_retry_request == HRR_NONE)
            version = TLS1_VERSION;
        const bool inner_type = tls13 && s->enc_write_ctx != nullptr;
        const int outer = inner_type ? SSL3_RT_APPLICATION_DATA : type;
        const size_t pad = inner_type ? tls13_padding(s, type, pipelens[j] + 1, max_frag) : 0;
        unsigned char* h = nullptr;
        if (from_caller && numpipes == 1 && prefix == 0 && !create_empty_fragment)
            h = bio_pair_reserve(s->wbio, kHeader + pipelens[j] + 1 + pad + kEncryptionGrowth);
        into_bio = h != nullptr;
        if (!into_bio) {
            // Align the body after the header on 8 bytes; an empty record
            // goes first as if two headers preceded the data, and the data
            // record then follows it in the same buffer.
            if (j == 0 && create_empty_fragment)
                b->offset = static_cast<size_t>(-reinterpret_cast<uintptr_t>(b->buf + 2 * kHeader)) & 7;
            else if (j != 0 || prefix == 0)
                b->offset = static_cast<size_t>(-reinterpret_cast<uintptr_t>(b->buf + kHeader)) & 7;
            const size_t before = j == 0 ? prefix : 0;
            const size_t inner = tls13 ? (pipelens[j] + 1 > max_frag ? pipelens[j] + 1 : max_frag) : pipelens[j];
            const size_t room = inner + mac_size + kEncryptionGrowth;
            if (b->offset + before + kHeader + eivlen + room > b->len) {
                TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
                return -1;
            }
            h = b->buf + b->offset + before;
        }
        headers[j] = h;
        h[0] = static_cast<unsigned char>(outer);
        put16(h + 1, static_cast<size_t>(version));
        r->rec_version = version;
        r->type = outer;
        r->data = h + kHeader;
        r->input = r->data;
        if (s->compress != nullptr) {
            // No compression method exists on this system.
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, SSL_R_COMPRESSION_FAILURE);
            return -1;
        }
        unsigned char* body = r->data + eivlen;
        if (!from_caller && pipelens[j] != 0) std::memcpy(body, in, pipelens[j]);
        size_t len = pipelens[j];
        if (inner_type) {
            body[len++] = static_cast<unsigned char>(type);
            std::memset(body + len, 0, pad);
            len += pad;
        }
        r->length = len;
        r->input = from_caller ? const_cast<unsigned char*>(in) : body;
        r->data = body;
        r->tail = from_caller ? len - pipelens[j] : 0;
        in += pipelens[j];
        if (mac_size != 0 && !etm) {
            if (!tls_rl_append_mac(s, r, body + len)) return -1;
            len += mac_size;
        }
        // The encryption step fills the explicit IV in front of the body.
        r->data = h + kHeader;
        if (!from_caller) r->input = r->data;
        r->length = eivlen + len;
    }

    if (tamzel::call(enc, s, recs, numpipes, 1, static_cast<TLS_RECORD_MAC_REF*>(nullptr), size_t{0}) < 1) {
        if (!varl_statem_failed(s)) TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return -1;
    }

    for (size_t j = 0; j < numpipes; j++) {
        TLS_RECORD* r = &recs[j];
        if (mac_size != 0 && etm) {
            if (!tls_rl_append_mac(s, r, r->data + r->length)) return -1;
            r->length += mac_size;
        }
        put16(headers[j] + 3, r->length);
        r->length += kHeader;
        if (create_empty_fragment) {
            if (numpipes > 1) {
                TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
                return -1;
            }
            *written = r->length;
            return 1;
        }
        if (into_bio) {
            // The record is already in the pair: it only has to be counted.
            if (!bio_pair_commit(s->wbio, r->length)) {
                TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
                return -1;
            }
            rl->wbuf[j].left = 0;
            s->rwstate = RW_NOTHING;
            *written = total;
            return 1;
        }
        rl->wbuf[j].left = r->length + (j == 0 ? prefix : 0);
    }
    return tls_rl_write_encoded(s, type, buf, total, written);
}

int tls_rl_write_encoded(SSL* s, int type, const unsigned char* buf, size_t len, size_t* written) {
    TLS_RECORD_LAYER* rl = &s->rlayer;
    rl->wpend_tot = len;
    rl->wpend_buf = buf;
    rl->wpend_type = type;
    rl->wpend_ret = len;
    return ssl3_write_pending(s, type, buf, len, written);
}

int ssl3_write_bytes(SSL* s, int type, const void* buf_, size_t len, size_t* written) {
    const auto* buf = static_cast<const unsigned char*>(buf_);
    TLS_RECORD_LAYER* rl = &s->rlayer;
    s->rwstate = RW_NOTHING;
    size_t tot = rl->wnum;
    if (len < tot || (RECORD_LAYER_has_unsent_data(rl) && len < tot + rl->wpend_tot)) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, SSL_R_BAD_LENGTH);
        return -1;
    }
    rl->wnum = 0;
    // A KeyUpdate (ours, or the answer a peer's request asked for) or an
    // extra ticket goes out before the next record (RFC 8446 4.6.3).
    if (!(rl->numwpipes != 0 && rl->wbuf[0].left != 0) &&
        (s->key_update != KEY_UPDATE_NONE || s->ext.extra_tickets_expected > 0))
        varl_statem_put_in_init(s, 1);
    if (const int hs = ssl3_finish_pending_handshake(s); hs <= 0) return hs;
    if (rl->numwpipes != 0 && rl->wbuf[0].left != 0) {
        size_t tmp = 0;
        const int i = ssl3_write_pending(s, type, buf + tot, rl->wpend_tot, &tmp);
        if (i <= 0) {
            rl->wnum = tot;
            return i;
        }
        tot += tmp;
    }
    const bool release = (s->mode & SSL_MODE_RELEASE_BUFFERS_BIT) != 0 && !is_dtls(s);
    if (tot == len) {
        if (release) ssl3_free_write_buffers(s);
        *written = tot;
        return 1;
    }
    size_t n = len - tot;
    const size_t max_send = ssl_send_fragment_limit(s);
    const size_t split = ssl_split_fragment_limit(s);
    if (s->max_pipelines > SSL_MAX_PIPELINES) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return -1;
    }
    size_t maxpipes = s->max_pipelines;
    const EVP_CIPHER* wcipher = s->enc_write_ctx != nullptr ? EVP_CIPHER_CTX_cipher_of(s->enc_write_ctx) : nullptr;
    if (maxpipes == 0 || wcipher == nullptr || (EVP_CIPHER_flags_of(wcipher) & EVP_CIPH_FLAG_PIPELINE_BIT) == 0 ||
        (s->method->ops->enc_flags & SSL_ENC_FLAG_EXPLICIT_IV) == 0)
        maxpipes = 1;
    if (max_send == 0 || split == 0 || split > max_send) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return -1;
    }
    for (;;) {
        size_t pipelens[SSL_MAX_PIPELINES];
        // One pipe needs no division (a 64-bit divide is slow on some cores).
        size_t numpipes = maxpipes == 1 || n <= split ? 1 : (n - 1) / split + 1;
        if (numpipes > maxpipes) numpipes = maxpipes;
        if (numpipes == 1) {
            pipelens[0] = n < max_send ? n : max_send;
        } else if (n / numpipes >= max_send) {
            for (size_t j = 0; j < numpipes; j++) pipelens[j] = max_send;
        } else {
            const size_t each = n / numpipes, extra = n % numpipes;
            for (size_t j = 0; j < numpipes; j++) pipelens[j] = each + (j < extra ? 1 : 0);
        }
        size_t tmp = 0;
        const int i = do_ssl3_write(s, type, buf + tot, pipelens, numpipes, 0, &tmp);
        if (i <= 0) {
            rl->wnum = tot;
            return i;
        }
        if (tmp == n || (type == SSL3_RT_APPLICATION_DATA && (s->mode & SSL_MODE_PARTIAL_WRITE_BIT) != 0)) {
            // The next data gets its own empty record again.
            s->s3.empty_fragment_done = 0;
            if (tmp == n && release) ssl3_free_write_buffers(s);
            *written = tot + tmp;
            return 1;
        }
        n -= tmp;
        tot += tmp;
    }
}

}  // extern "C"
