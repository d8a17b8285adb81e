// Reading TLS records: filling the read buffer from the read BIO, and
// parsing, checking and opening one record or a batch of pipelined ones.
#include <cstring>

#include "internal/bio.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/runtime.h"
#include "internal/ssl_record_layer.h"
#include "internal/ssl_sess_impl.h"
#include "internal/statem_impl.h"
#include "varnel/bio.h"
#include "varnel/crypto.h"

namespace {

constexpr size_t kHeader = 5;
constexpr size_t kMaxPlain = 16384;
constexpr size_t kMaxTls13Cipher = kMaxPlain + 256;
constexpr size_t kMaxCipher = kMaxPlain + 320;
constexpr size_t kMaxCompressedCipher = kMaxPlain + 1024 + 320;
constexpr size_t kMaxEmptyRecords = 32;
constexpr size_t kMaxMac = 64;
constexpr size_t kEarlyDataOverhead = 104;  // allowance per skipped early-data record
constexpr int kAlertUnexpectedMessage = 10, kAlertBadRecordMac = 20, kAlertRecordOverflow = 22,
              kAlertDecodeError = 50, kAlertIllegalParameter = 47, kAlertProtocolVersion = 70, kNoAlert = -1;

bool is_dtls(const SSL* s) { return (s->method->ops->enc_flags & SSL_ENC_FLAG_DTLS) != 0; }

bool record_is_tls13(const SSL* s) {
    return !is_dtls(s) && s->method->version > TLS1_2_VERSION && s->method->version != TLS_ANY_VERSION;
}

bool first_handshake(const SSL* s) { return s->s3.finish_md_len == 0 || s->s3.peer_finish_md_len == 0; }

size_t align_of(const unsigned char* p) { return static_cast<size_t>(-reinterpret_cast<uintptr_t>(p + kHeader)) & 7; }

size_t len16(const unsigned char* p) { return size_t{p[0]} << 8 | p[1]; }

// The peer's first bytes when it speaks HTTP to a TLS port.
int plaintext_protocol_reason(const unsigned char* h) {
    static constexpr struct {
        const char* text;
        size_t n;
        int reason;
    } kProbes[] = {{"GET ", 4, SSL_R_HTTP_REQUEST},
                   {"POST ", 5, SSL_R_HTTP_REQUEST},
                   {"HEAD ", 5, SSL_R_HTTP_REQUEST},
                   {"PUT ", 4, SSL_R_HTTP_REQUEST},
                   {"CONNE", 5, SSL_R_HTTPS_PROXY_REQUEST}};
    for (const auto& p : kProbes)
        if (std::memcmp(h, p.text, p.n) == 0) return p.reason;
    return SSL_R_WRONG_VERSION_NUMBER;
}

// A TLS 1.3 protected record that sits whole in the readable run of a bare
// BIO pair: it is opened from there into the read buffer, without first
// being copied in. Only when nothing is buffered or half read, and without
// read-ahead, so that the pair is left exactly as reading would leave it.
const unsigned char* record_in_pair(const SSL* s, const TLS_RECORD_BUFFER* rb, size_t align) {
    const TLS_RECORD_LAYER* rl = &s->rlayer;
    if (rl->read_ahead || rl->rstate == SSL_RSTATE_BODY || rl->packet_length != 0 || rb->left != 0) return nullptr;
    const unsigned char* run = nullptr;
    const size_t avail = bio_pair_peek(s->rbio, &run);
    if (avail < kHeader || run[0] != SSL3_RT_APPLICATION_DATA) return nullptr;
    const size_t len = len16(run + 3);
    return avail - kHeader >= len && rb->len - align - kHeader >= len ? run : nullptr;
}

// The bytes of a record opened from the pair, taken off it on every way
// out: the header once it is read, the whole record once its body is.
struct PairTake {
    BIO* bio = nullptr;
    size_t n = 0;
    PairTake() = default;
    PairTake(const PairTake&) = delete;
    PairTake& operator=(const PairTake&) = delete;
    ~PairTake() {
        if (n != 0) bio_pair_take(bio, n);
    }
};

// A record opened into the caller's bytes: wiped there on every way out
// unless it is handed over as application data, and then only its inner
// type and padding are.
struct OpenedInto {
    unsigned char* at = nullptr;
    size_t n = 0;
    OpenedInto() = default;
    OpenedInto(const OpenedInto&) = delete;
    OpenedInto& operator=(const OpenedInto&) = delete;
    ~OpenedInto() {
        if (at != nullptr) VARNEL_wipe(at, n);
    }
};

}  // namespace

extern "C" {

int ssl3_read_n(SSL* s, size_t n, size_t max, int extend, int clearold, size_t* readbytes) {
    if (n == 0) return 0;
    TLS_RECORD_LAYER* rl = &s->rlayer;
    TLS_RECORD_BUFFER* rb = &rl->rbuf;
    if (rb->buf == nullptr && !ssl3_setup_read_buffer(s)) return -1;
    size_t left = rb->left;
    const size_t align = align_of(rb->buf);
    if (!extend) {
        if (left == 0) {
            rb->offset = align;
        } else if (align != 0 && left >= kHeader) {
            // A large application-data record is moved so that its body is
            // aligned.
            const unsigned char* p = rb->buf + rb->offset;
            if (p[0] == SSL3_RT_APPLICATION_DATA && len16(p + 3) >= 128) {
                std::memmove(rb->buf + align, p, left);
                rb->offset = align;
            }
        }
        rl->packet = rb->buf + rb->offset;
        rl->packet_length = 0;
    }
    size_t len = rl->packet_length;
    unsigned char* pkt = rb->buf + align;
    if (clearold && rl->packet != pkt) {
        std::memmove(pkt, rl->packet, len + left);
        rl->packet = pkt;
        rb->offset = len + align;
    }
    // A datagram is read whole at once: reads never span datagrams.
    if (is_dtls(s)) {
        if (left == 0 && extend) return 0;
        if (left > 0 && n > left) n = left;
    }
    if (left >= n) {
        rl->packet_length += n;
        rb->left = left - n;
        rb->offset += n;
        *readbytes = n;
        return 1;
    }
    if (n > rb->len - rb->offset) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return -1;
    }
    if (!rl->read_ahead && !is_dtls(s))
        max = n;
    else {
        if (max < n) max = n;
        if (max > rb->len - rb->offset) max = rb->len - rb->offset;
    }
    while (left < n) {
        tamzel::tamzel_set_errno(0);
        if (s->rbio == nullptr) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, SSL_R_READ_BIO_NOT_SET);
            return -1;
        }
        s->rwstate = RW_READING;
        // max - left fits an int: the buffer is a few records long.
        const int ret = BIO_read_bytes(s->rbio, pkt + len + left, static_cast<int>(max - left));
        if (ret <= 0) {
            if (BIO_check_flags(s->rbio, BIO_FLAGS_SHOULD_RETRY) == 0 && BIO_ctrl(s->rbio, BIO_CTRL_EOF, 0, nullptr) > 0) {
                if ((s->options & SSL_OP_IGNORE_UNEXPECTED_EOF) != 0) {
                    s->shutdown |= SSL_RECEIVED_SHUTDOWN;
                    s->s3.warn_alert = 0;  // close_notify
                } else {
                    TLS_RL_FATAL(s, kAlertDecodeError, SSL_R_UNEXPECTED_EOF_WHILE_READING);
                }
            }
            rb->left = left;
            if ((s->mode & SSL_MODE_RELEASE_BUFFERS_BIT) != 0 && len + left == 0) ssl3_free_read_buffer(s);
            return ret;
        }
        left += static_cast<size_t>(ret);
        if (is_dtls(s) && n > left) n = left;  // a short datagram
    }
    rb->offset += n;
    rb->left = left - n;
    rl->packet_length += n;
    s->rwstate = RW_NOTHING;
    *readbytes = n;
    return 1;
}

int ssl3_get_record(SSL* s) { return ssl3_get_record_into(s, nullptr, 0); }

int ssl3_get_record_into(SSL* s, unsigned char* out, size_t room) {
    TLS_RECORD_LAYER* rl = &s->rlayer;
    if (rl->rbuf.buf == nullptr && !ssl3_setup_read_buffer(s)) return -1;
    const size_t max_recs = s->max_pipelines == 0 ? 1 : (s->max_pipelines > SSL_MAX_PIPELINES ? SSL_MAX_PIPELINES
                                                                                                : s->max_pipelines);
    if (max_recs > 1 && !tls_records_widen(s)) return -1;
    TLS_RECORD* recs = rl->rrec;
    const bool tls13 = record_is_tls13(s);
    const EVP_CIPHER* rcipher = s->enc_read_ctx != nullptr ? EVP_CIPHER_CTX_cipher_of(s->enc_read_ctx) : nullptr;
    size_t num = 0;
    PairTake taken;
    OpenedInto opened;
    for (;;) {
        TLS_RECORD* r = &recs[num];
        size_t n = 0;
        const size_t align = align_of(rl->rbuf.buf);
        const unsigned char* in_pair =
            num == 0 && tls13 && s->enc_read_ctx != nullptr && s->method->ops->enc == &tls13_enc
                ? record_in_pair(s, &rl->rbuf, align)
                : nullptr;
        if (in_pair != nullptr) {
            taken.bio = s->rbio;
            taken.n = kHeader;
            s->rwstate = RW_NOTHING;
            rl->rbuf.offset = align;
            rl->packet = rl->rbuf.buf + align;
            rl->packet_length = 0;
        } else if (rl->rstate != SSL_RSTATE_BODY || rl->packet_length < kHeader) {
            const int ret = ssl3_read_n(s, kHeader, rl->rbuf.len, 0, num == 0 ? 1 : 0, &n);
            if (ret <= 0) return ret;
            rl->rstate = SSL_RSTATE_BODY;
        }
        const unsigned char* p = in_pair != nullptr ? in_pair : rl->packet;
        size_t header = kHeader;
        if (s->server && rl->is_first_record && (p[0] & 0x80) != 0 && p[2] == 1) {
            // An SSLv2-format ClientHello: a 2-byte header.
            r->rec_version = 2;
            r->type = SSL3_RT_HANDSHAKE;
            r->length = len16(p) & 0x7fff;
            header = 2;
            if (r->length > rl->rbuf.len - 2) {
                TLS_RL_FATAL(s, kAlertRecordOverflow, SSL_R_PACKET_LENGTH_TOO_LONG);
                return -1;
            }
            if (r->length <= 8) {
                TLS_RL_FATAL(s, kAlertDecodeError, SSL_R_LENGTH_TOO_SHORT);
                return -1;
            }
        } else {
            r->type = p[0];
            const int version = static_cast<int>(len16(p + 1));
            r->rec_version = version;
            r->length = len16(p + 3);
            if (!s->first_packet && !tls13 && s->hello_retry_request != HRR_PENDING && version != s->version) {
                if ((s->version >> 8) == (version >> 8) && s->enc_write_ctx == nullptr && s->write_hash == nullptr) {
                    if (r->type == SSL3_RT_ALERT) {
                        TLS_RL_FATAL(s, kNoAlert, SSL_R_WRONG_VERSION_NUMBER);
                        return -1;
                    }
                    // Our alert goes out in the version the peer speaks.
                    s->version = version;
                }
                TLS_RL_FATAL(s, kAlertProtocolVersion, SSL_R_WRONG_VERSION_NUMBER);
                return -1;
            }
            if ((version >> 8) != 3) {
                if (rl->is_first_record) {
                    TLS_RL_FATAL(s, kNoAlert, plaintext_protocol_reason(p));
                } else {
                    TLS_RL_FATAL(s, kAlertProtocolVersion, SSL_R_WRONG_VERSION_NUMBER);
                }
                return -1;
            }
            if (tls13 && s->enc_read_ctx != nullptr) {
                // A server that just sent its flight also takes a plaintext
                // alert: the client may fail before it has handshake keys.
                if (r->type != SSL3_RT_APPLICATION_DATA &&
                    !(r->type == SSL3_RT_CHANGE_CIPHER_SPEC && first_handshake(s)) &&
                    !(r->type == SSL3_RT_ALERT && s->statem.enc_read_state == ENC_READ_ALLOW_PLAIN_ALERTS)) {
                    TLS_RL_FATAL(s, kAlertUnexpectedMessage, SSL_R_BAD_RECORD_TYPE);
                    return -1;
                }
                // The compatibility ChangeCipherSpec of a client that began
                // with an old record version may keep it: in TLS 1.3 the
                // legacy version is not a field to check (RFC 8446 5.1).
                if (version != TLS1_2_VERSION && r->type != SSL3_RT_CHANGE_CIPHER_SPEC) {
                    TLS_RL_FATAL(s, kAlertDecodeError, SSL_R_WRONG_VERSION_NUMBER);
                    return -1;
                }
            }
            if (r->length > rl->rbuf.len - kHeader) {
                TLS_RL_FATAL(s, kAlertRecordOverflow, SSL_R_PACKET_LENGTH_TOO_LONG);
                return -1;
            }
        }
        const size_t limit = tls13 ? kMaxTls13Cipher : (s->expand != nullptr ? kMaxCompressedCipher : kMaxCipher);
        if (r->length > limit) {
            TLS_RL_FATAL(s, kAlertRecordOverflow, SSL_R_ENCRYPTED_LENGTH_TOO_LONG);
            return -1;
        }
        // The SSLv2 header's last 3 bytes were read as part of the 5.
        const size_t more = header == 2 ? r->length - 3 : r->length;
        if (in_pair != nullptr) {
            // Opened from the pair into where reading would have put it.
            taken.n = kHeader + r->length;
            r->input = const_cast<unsigned char*>(in_pair) + kHeader;
            r->data = rl->packet + kHeader;
            if (out != nullptr && room >= r->length) {
                // Or straight into the caller's bytes, which its opened
                // text fits (the tag is not written).
                r->data = out;
                opened.at = out;
                opened.n = r->length;
            }
        } else {
            if (more > 0) {
                const int ret = ssl3_read_n(s, more, more, 1, 0, &n);
                if (ret <= 0) return ret;
            }
            r->input = rl->packet + header;
            r->data = r->input;
        }
        rl->rstate = SSL_RSTATE_HEADER;
        r->orig_len = r->length;
        r->read = 0;
        r->off = 0;
        rl->packet_length = 0;
        rl->is_first_record = 0;
        num++;
        const TLS_RECORD_BUFFER* rb = &rl->rbuf;
        const unsigned char* next = rb->buf + rb->offset;
        if (num < max_recs && r->type == SSL3_RT_APPLICATION_DATA &&
            (s->method->ops->enc_flags & SSL_ENC_FLAG_EXPLICIT_IV) != 0 && rcipher != nullptr &&
            (EVP_CIPHER_flags_of(rcipher) & EVP_CIPH_FLAG_PIPELINE_BIT) != 0 && rb->left >= kHeader &&
            next[0] == SSL3_RT_APPLICATION_DATA && rb->left >= kHeader + len16(next + 3))
            continue;
        break;
    }

    // A middlebox-compatibility ChangeCipherSpec in TLS 1.3 is dropped.
    if (num == 1 && recs[0].type == SSL3_RT_CHANGE_CIPHER_SPEC &&
        (tls13 || s->hello_retry_request != HRR_NONE) && first_handshake(s)) {
        if (recs[0].length != 1 || recs[0].data[0] != 1) {
            TLS_RL_FATAL(s, kAlertIllegalParameter, SSL_R_INVALID_CCS_MESSAGE);
            return -1;
        }
        recs[0].type = SSL3_RT_HANDSHAKE;
        recs[0].length = 0;
        if (++rl->empty_record_count > kMaxEmptyRecords) {
            TLS_RL_FATAL(s, kAlertUnexpectedMessage, SSL_R_UNEXPECTED_CCS_MESSAGE);
            return -1;
        }
        recs[0].read = 1;
        rl->numrpipes = 1;
        return 1;
    }

    size_t mac_size = 0;
    if (!tls_rl_read_mac_size(s, &mac_size)) return -1;
    if ((s->s3.flags & TLS1_FLAGS_ENCRYPT_THEN_MAC_READ) != 0 && mac_size != 0) {
        for (size_t j = 0; j < num; j++)
            if (!tls_rl_check_etm_mac(s, &recs[j], mac_size)) return -1;
        mac_size = 0;
    }
    // The MACs that decryption extracts, freed on every way out.
    TLS_RECORD_MAC_REF macs[SSL_MAX_PIPELINES];
    for (size_t j = 0; j < num; j++) macs[j] = {};
    struct MacRefs {
        TLS_RECORD_MAC_REF* refs;
        size_t n;
        ~MacRefs() {
            for (size_t j = 0; j < n; j++)
                if (refs[j].alloced) VARL_free(refs[j].mac);
        }
    } owned{macs, num};
    const int opened_ok = tamzel::call(s->method->ops->enc, s, recs, num, 0, mac_size != 0 ? macs : nullptr, mac_size);
    if (opened_ok != 0 && opened.at != nullptr) opened.n = recs[0].length;  // what opening wrote
    if (opened_ok == 0) {
        if (varl_statem_failed(s)) return -1;
        // Early data the server rejected cannot be opened: it is skipped as
        // an empty record, within the early-data limit (RFC 8446 4.2.10).
        if (num == 1 && varl_statem_may_skip_early_data(s)) {
            if (!early_data_count_ok(s, recs[0].length, kEarlyDataOverhead, 0)) return -1;
            recs[0].length = 0;
            recs[0].read = 1;
            rl->numrpipes = 1;
            RECORD_LAYER_zero_read_seq(rl);
            return 1;
        }
        TLS_RL_FATAL(s, kAlertBadRecordMac, SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC);
        return -1;
    }
    if (mac_size != 0 && s->session != nullptr && s->enc_read_ctx != nullptr) {
        // MAC-then-encrypt: a bad padding and a bad MAC end alike.
        bool bad = false;
        for (size_t j = 0; j < num; j++) {
            TLS_RECORD* r = &recs[j];
            const unsigned char* got = macs[j].mac;
            if (got == nullptr && r->length >= mac_size) {
                // A stream cipher leaves the MAC at the end, in the clear.
                r->length -= mac_size;
                got = r->data + r->length;
            }
            unsigned char md[kMaxMac];
            const int ok = tamzel::call(s->method->ops->mac, s, r, md, 0);
            bad |= ok == 0 || got == nullptr || CRYPTO_compare_fixed_time(md, got, mac_size) != 0 ||
                   r->length > kMaxPlain + 1024 + mac_size;
        }
        if (bad) {
            if (!varl_statem_failed(s)) TLS_RL_FATAL(s, kAlertBadRecordMac, SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC);
            return -1;
        }
    }
    for (size_t j = 0; j < num; j++) {
        TLS_RECORD* r = &recs[j];
        if (s->expand != nullptr && !tls_rl_expand(s, r)) return -1;
        if (tls13 && s->enc_read_ctx != nullptr && r->type != SSL3_RT_ALERT) {
            if (r->length == 0 || r->type != SSL3_RT_APPLICATION_DATA) {
                TLS_RL_FATAL(s, kAlertUnexpectedMessage, SSL_R_BAD_RECORD_TYPE);
                return -1;
            }
            // The inner type is the last non-zero byte (RFC 8446 5.4).
            size_t end = r->length;
            while (end > 0 && r->data[end - 1] == 0) end--;
            if (end == 0) {
                TLS_RL_FATAL(s, kAlertUnexpectedMessage, SSL_R_BAD_RECORD_TYPE);
                return -1;
            }
            r->type = r->data[end - 1];
            r->length = end - 1;
            if (r->data == opened.at && r->type != SSL3_RT_APPLICATION_DATA) {
                // Other content is read from where reading would have put
                // it; the caller's bytes are wiped.
                std::memcpy(rl->packet + kHeader, r->data, r->length);
                r->data = rl->packet + kHeader;
            }
            if (r->type != SSL3_RT_ALERT && r->type != SSL3_RT_HANDSHAKE && r->type != SSL3_RT_APPLICATION_DATA) {
                TLS_RL_FATAL(s, kAlertUnexpectedMessage, SSL_R_BAD_RECORD_TYPE);
                return -1;
            }
        }
        if (tls13 && (r->type == SSL3_RT_HANDSHAKE || r->type == SSL3_RT_ALERT) && r->length == 0) {
            TLS_RL_FATAL(s, kAlertUnexpectedMessage, SSL_R_BAD_LENGTH);
            return -1;
        }
        if (r->length > kMaxPlain) {
            TLS_RL_FATAL(s, kAlertRecordOverflow, SSL_R_DATA_LENGTH_TOO_LONG);
            return -1;
        }
        r->off = 0;
        if (r->length == 0) {
            if (++rl->empty_record_count > kMaxEmptyRecords) {
                TLS_RL_FATAL(s, kAlertUnexpectedMessage, SSL_R_RECORD_TOO_SMALL);
                return -1;
            }
        } else {
            rl->empty_record_count = 0;
        }
    }
    if (recs[0].data == opened.at && opened.at != nullptr) {
        // Handed over in place: only the inner type and padding go.
        VARNEL_wipe(opened.at + recs[0].length, opened.n - recs[0].length);
        opened.at = nullptr;
    }
    rl->numrpipes = num;
    return 1;
}

}  // extern "C"
