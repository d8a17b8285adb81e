// DTLS handshake framing (RFC 6347 4.2.2-4.2.4): the 12-byte message
// header, fragmentation to the path MTU, the sent flight kept with the
// write state it went out under for retransmission, and on the reading
// side reassembly of fragments in any order with a bitmap, buffering of
// early messages within bounds, and dropping of duplicates and stale ones.
#include <cstring>

#include "internal/call.h"
#include "internal/dtls_impl.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/ssl_record_layer.h"
#include "internal/statem_impl.h"
#include "varnel/bio.h"
#include "varnel/err.h"

namespace {

constexpr size_t kMaxPlainRecord = 17728;
constexpr size_t kScratch = 256;
constexpr uint16_t kMaxAhead = 10;
// Returned when a fragment was buffered or dropped and there is nothing to deliver yet. The
// reading loop goes on to the next one, while 0 and -1 end it as errors.
constexpr int kRetry = -3;
constexpr int kMtHelloVerifyRequest = 3;
constexpr unsigned long kCipherAead = 0x200000;
constexpr int kAlertUnexpectedMessage = 10, kAlertIllegalParameter = 47;
// Both tables are indexed by a position within a byte. kStartMask[3] is 0xF8, bits 3 to 7;
// kEndMask[3] is 0x07, bits 0 to 2. kEndMask[0] is 0xFF because a range ending on a byte boundary
// fills its last byte.
constexpr unsigned char kStartMask[8] = {0xFF, 0xFE, 0xFC, 0xF8, 0xF0, 0xE0, 0xC0, 0x80};
constexpr unsigned char kEndMask[8] = {0xFF, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F};

void report(SSL* s, int write_p, int type, const void* buf, size_t len) {
    dtls_report(s, write_p, s->version, type, buf, len);
}

// Offset and length are parameters and h's own are ignored, so one header can be laid out for a
// fragment on the wire or, with 0 and msg_len, as the whole message for the transcript.
void write_header(unsigned char* p, const DTLS_MESSAGE_HEADER& h, size_t frag_off, size_t frag_len) {
    *p++ = h.type;
    p = dtls_put24(p, h.msg_len);
    p = dtls_put16(p, h.seq);
    p = dtls_put24(p, frag_off);
    dtls_put24(p, frag_len);
}

// Builds the 8-byte queue key with the number big-endian in the last two bytes;
// dtls1_retransmit_all reads it back from there.
void seq_priority(unsigned char prio[8], uint16_t v) {
    std::memset(prio, 0, 8);
    prio[6] = static_cast<unsigned char>(v >> 8);
    prio[7] = static_cast<unsigned char>(v);
}

// A small max_cert_list does not lower the limit below 12 + 17728 = 17740 bytes.
size_t max_message_size(const SSL* s) {
    const size_t base = DTLS1_HM_HEADER_LENGTH + kMaxPlainRecord;
    return s->max_cert_list > base ? s->max_cert_list : base;
}

size_t bitmap_size(size_t len) { return (len + 7) / 8; }

// Bytes a buffered entry holds against the connection's bound.
size_t held_bytes(const hm_fragment* f) {
    // A 3000-byte message under reassembly counts 3000 + 375 = 3375 bytes, and 3000 once its
    // bitmap is gone. Code that frees the bitmap must therefore take its size off the total
    // itself.
    return f->msg_header.msg_len + (f->reassembly != nullptr ? bitmap_size(f->msg_header.msg_len) : 0);
}

// The bytes of the sent message kept for retransmission.
size_t kept_length(const SSL* s, const DTLS_MESSAGE_HEADER& h) {
    if (!h.is_ccs) return h.msg_len + DTLS1_HM_HEADER_LENGTH;
    // The two extra bytes are the sequence number that dtls_construct_change_cipher_spec appends
    // for this version.
    return DTLS1_CCS_HEADER_LENGTH + (s->version == DTLS1_BAD_VER ? 2 : 0);
}

// Reads up to len handshake bytes of the current record.
int read_handshake(SSL* s, unsigned char* buf, size_t len, size_t* got, int* recvd_type) {
    int type = 0;
    const int r = tamzel::call(s->method->read_bytes, s, SSL3_RT_HANDSHAKE, recvd_type ? recvd_type : &type, buf, len,
                               0, got);
    // Marks the connection as waiting for input, so the caller can tell a read that should be
    // repeated.
    if (r <= 0) s->rwstate = RW_READING;
    return r;
}

// Reads and drops len bytes through a small scratch buffer: 1, or 0 when a
// read fails.
int discard(SSL* s, size_t len) {
    unsigned char scratch[kScratch];
    // A dropped fragment's body has to be consumed, or its bytes would be read as the next message
    // header. A read that yields nothing counts as a failure, which also keeps the loop from
    // spinning.
    while (len > 0) {
        size_t got = 0;
        const size_t want = len < kScratch ? len : kScratch;
        if (read_handshake(s, scratch, want, &got, nullptr) <= 0 || got == 0) return 0;
        len -= got;
    }
    return 1;
}

void release_buffered(SSL* s, pitem* item) {
    auto* f = static_cast<hm_fragment*>(item->data);
    // The size is taken before the entry is freed, and it depends on whether the bitmap is still
    // there. The subtraction stops at 0 so the unsigned total cannot wrap.
    const size_t n = held_bytes(f);
    s->d1->buffered_bytes = s->d1->buffered_bytes > n ? s->d1->buffered_bytes - n : 0;
    dtls1_hm_fragment_release(f);
    pitem_release(item);
}

// Whether a new entry of this many bytes stays within the bound.
bool room_for(const SSL* s, size_t n) {
    // Compares n with the space left instead of adding it to the total, so a large n cannot
    // overflow the sum. A total at or above the bound leaves no space.
    return n <= DTLS_BUFFERED_MESSAGE_BYTES_MAX - (s->d1->buffered_bytes < DTLS_BUFFERED_MESSAGE_BYTES_MAX
                                                       ? s->d1->buffered_bytes
                                                       : DTLS_BUFFERED_MESSAGE_BYTES_MAX);
}

// True when the server has taken ClientHello 0, answered with a HelloVerifyRequest, and sees
// number 0 again: the client is starting over.
bool restart_case(const SSL* s, uint16_t seq) {
    return s->server && s->statem.step == TLS_STEP_SERVER_WRITE_HELLO_VERIFY_REQUEST && s->d1->handshake_read_seq == 1 &&
           seq == 0;
}

// Marks bytes [off, off + len) of the bitmap.
void mark_bits(unsigned char* bitmap, size_t off, size_t len) {
    const size_t end = off + len;
    // Short ranges are marked bit by bit because they may lie within one byte, where the two masks
    // would mark too much. From 9 bytes on, the first and last bitmap bytes always differ.
    if (len <= 8) {
        for (size_t i = off; i < end; i++) bitmap[i >> 3] |= static_cast<unsigned char>(1u << (i & 7));
        return;
    }
    // For offset 3 and length 20 the end is 23: byte 0 gets 0xF8, byte 1 becomes 0xFF and byte 2
    // gets 0x7F, which makes 5 + 8 + 7 = 20 bits.
    bitmap[off >> 3] |= kStartMask[off & 7];
    for (size_t i = (off >> 3) + 1; i < ((end - 1) >> 3); i++) bitmap[i] = 0xFF;
    bitmap[(end - 1) >> 3] |= kEndMask[end & 7];
}

bool bitmap_complete(const unsigned char* bitmap, size_t msg_len) {
    // Needs msg_len of at least 1, or the subtraction wraps; merge_fragment returns on empty
    // fragments before it gets here. For 20 bytes, last is 2 and that byte must be 0x0F, with the
    // two before it 0xFF.
    const size_t last = (msg_len - 1) >> 3;
    if (bitmap[last] != kEndMask[msg_len & 7]) return false;
    for (size_t i = 0; i < last; i++)
        if (bitmap[i] != 0xFF) return false;
    return true;
}

}  // namespace

extern "C" {

// ---- buffered entries ----

hm_fragment* dtls1_hm_fragment_new(size_t frag_len, int reassembly) {
    auto* f = static_cast<hm_fragment*>(VARL_zalloc(sizeof(hm_fragment)));
    if (f == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // An empty message gets an entry with neither body nor bitmap, so a null fragment is normal
    // there.
    if (frag_len != 0) {
        f->fragment = static_cast<unsigned char*>(VARL_malloc(frag_len));
        if (f->fragment == nullptr) {
            VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
            VARL_free(f);
            return nullptr;
        }
        // The bitmap doubles as a flag: while it exists the message is incomplete, and a null
        // pointer means whole.
        if (reassembly) {
            f->reassembly = static_cast<unsigned char*>(VARL_zalloc(bitmap_size(frag_len)));
            if (f->reassembly == nullptr) {
                VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
                VARL_free(f->fragment);
                VARL_free(f);
                return nullptr;
            }
        }
    }
    return f;
}

void dtls1_hm_fragment_release(hm_fragment* frag) {
    if (frag == nullptr) return;
    if (frag->msg_header.is_ccs) {
        // A ChangeCipherSpec owns the write state it replaced.
        EVP_CIPHER_CTX_dispose(frag->msg_header.saved_retransmit_state.enc_write_ctx);
        EVP_MD_CTX_dispose(frag->msg_header.saved_retransmit_state.write_hash);
    }
    VARL_free(frag->fragment);
    VARL_free(frag->reassembly);
    VARL_free(frag);
}

void dtls1_drop_sent_messages(SSL* s) {
    if (s->d1 == nullptr || s->d1->sent_messages == nullptr) return;
    for (pitem* it; (it = pqueue_take_first(s->d1->sent_messages)) != nullptr;) {
        auto* f = static_cast<hm_fragment*>(it->data);
        // A state still installed on the connection is the connection's.
        dtls1_retransmit_state& st = f->msg_header.saved_retransmit_state;
        // Clearing the saved pointer keeps the release below from disposing of a cipher or hash
        // the connection still writes with.
        if (st.enc_write_ctx == s->enc_write_ctx) st.enc_write_ctx = nullptr;
        if (st.write_hash == s->write_hash) st.write_hash = nullptr;
        dtls1_hm_fragment_release(f);
        pitem_release(it);
    }
}

void dtls1_drop_buffered_messages(SSL* s) {
    if (s->d1 == nullptr || s->d1->buffered_messages == nullptr) return;
    for (pitem* it; (it = pqueue_take_first(s->d1->buffered_messages)) != nullptr;) release_buffered(s, it);
    s->d1->buffered_bytes = 0;
}

// ---- writing ----

uint16_t dtls1_queue_priority(uint16_t seq, int is_ccs) {
    // Doubling leaves a gap before each message for a ChangeCipherSpec that shares its number:
    // message 4 gets 8, a ChangeCipherSpec with number 5 gets 9, message 5 gets 10. Only the sent
    // queue uses this; the buffered queue is keyed by the plain sequence number.
    return static_cast<uint16_t>(seq * 2 - (is_ccs ? 1 : 0));
}

void dtls1_note_message_header(SSL* s, unsigned char type, size_t len, size_t frag_off, size_t frag_len) {
    DTLS_CONNECTION_STATE* d = s->d1;
    // Only offset 0 starts a new message and takes a new number; a later fragment keeps the number
    // of its message.
    if (frag_off == 0) {
        d->handshake_write_seq = d->next_handshake_write_seq;
        d->next_handshake_write_seq++;
    }
    DTLS_MESSAGE_HEADER* h = &d->w_msg_hdr;
    h->type = type;
    h->msg_len = static_cast<uint32_t>(len);
    h->seq = d->handshake_write_seq;
    h->frag_off = static_cast<uint32_t>(frag_off);
    h->frag_len = static_cast<uint32_t>(frag_len);
}

int dtls1_open_handshake_message(SSL* s, WPACKET* pkt, int htype) {
    DTLS_CONNECTION_STATE* d = s->d1;
    if (htype == SSL3_MT_CHANGE_CIPHER_SPEC) {
        // A ChangeCipherSpec carries the sequence of the message after it.
        d->handshake_write_seq = d->next_handshake_write_seq;
        // The number is borrowed and next_handshake_write_seq stays put, so the handshake message
        // that follows goes out with the same one.
        d->w_msg_hdr = {};
        d->w_msg_hdr.type = 1;
        d->w_msg_hdr.seq = d->handshake_write_seq;
        return WPACKET_put_bytes_u8(pkt, 1);
    }
    dtls1_note_message_header(s, static_cast<unsigned char>(htype), 0, 0, 0);
    // The 12 bytes are only reserved. Their content depends on how the message is split, so
    // dtls1_send_fragmented fills them in just before each write.
    unsigned char* hdr = nullptr;
    return WPACKET_claim_bytes(pkt, DTLS1_HM_HEADER_LENGTH, &hdr) && WPACKET_open_sub(pkt);
}

int dtls1_seal_handshake_message(SSL* s, WPACKET* pkt, int htype) {
    // The TLS framing, then the header's lengths from the message's.
    if (!tls_seal_handshake_message(s, pkt, htype)) return 0;
    const bool ccs = htype == SSL3_MT_CHANGE_CIPHER_SPEC;
    if (!ccs) {
        // init_num counts the header too, so a shorter value would make the subtraction below
        // wrap.
        if (s->init_num < DTLS1_HM_HEADER_LENGTH) return 0;
        s->d1->w_msg_hdr.msg_len = static_cast<uint32_t>(s->init_num - DTLS1_HM_HEADER_LENGTH);
        s->d1->w_msg_hdr.frag_len = s->d1->w_msg_hdr.msg_len;
    }
    // A HelloVerifyRequest is never sent again (RFC 6347 4.2.1).
    if (htype != kMtHelloVerifyRequest) return dtls1_keep_for_retransmit(s, ccs ? 1 : 0);
    return 1;
}

int dtls1_emit_handshake(SSL* s) { return dtls1_send_fragmented(s, SSL3_RT_HANDSHAKE); }

int dtls_construct_change_cipher_spec(SSL* s, WPACKET* pkt) {
    if (s->version == DTLS1_BAD_VER) {
        // In this version the ChangeCipherSpec uses up a sequence number and carries it in its
        // body; in the others the body stays at the one type byte.
        s->d1->next_handshake_write_seq++;
        if (!WPACKET_put_bytes_u16(pkt, s->d1->handshake_write_seq)) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return CONSTRUCT_FAILED;
        }
    }
    return CONSTRUCT_DONE;
}

int dtls1_keep_for_retransmit(SSL* s, int is_ccs) {
    DTLS_CONNECTION_STATE* d = s->d1;
    // The copy has to be made before any sending, which moves init_off and writes fragment headers
    // over parts of the buffer.
    if (s->init_off != 0) return 0;
    DTLS_MESSAGE_HEADER h = d->w_msg_hdr;
    h.is_ccs = is_ccs;
    // The buffer must hold exactly what a retransmission will copy back, since that code
    // recomputes the length from the header and does not store it.
    if (s->init_num != kept_length(s, h)) return 0;
    hm_fragment* f = dtls1_hm_fragment_new(s->init_num, 0);
    if (f == nullptr) return 0;
    std::memcpy(f->fragment, s->init_buf->data, s->init_num);
    f->msg_header.msg_len = h.msg_len;
    f->msg_header.seq = h.seq;
    f->msg_header.type = h.type;
    f->msg_header.frag_off = 0;
    f->msg_header.frag_len = h.msg_len;
    f->msg_header.is_ccs = is_ccs;
    dtls1_retransmit_state& st = f->msg_header.saved_retransmit_state;
    // Only pointers are kept. Messages sent under one write state share them, and the
    // ChangeCipherSpec entry that ends that state is the one whose release disposes of the cipher
    // and hash.
    st.enc_write_ctx = s->enc_write_ctx;
    st.write_hash = s->write_hash;
    st.compress = s->compress;
    st.session = s->session;
    // The epoch goes with the cipher: a message sent before the ChangeCipherSpec has to be
    // repeated under its old epoch.
    st.epoch = s->rlayer.d->w_epoch;
    unsigned char prio[8];
    seq_priority(prio, dtls1_queue_priority(h.seq, is_ccs));
    pitem* item = pitem_new(prio, f);
    if (item == nullptr) {
        f->msg_header.is_ccs = 0;  // the state is still the connection's
        dtls1_hm_fragment_release(f);
        return 0;
    }
    if (pqueue_add(d->sent_messages, item) == nullptr) {
        // Cleared for the same reason as above: the release must not dispose of the cipher the
        // connection is still using.
        f->msg_header.is_ccs = 0;
        dtls1_hm_fragment_release(f);
        pitem_release(item);
    }
    return 1;
}

int dtls1_send_fragmented(SSL* s, int type) {
    DTLS_CONNECTION_STATE* d = s->d1;
    if (!dtls1_ensure_mtu(s) || d->mtu < dtls1_min_mtu_size(s)) return -1;
    // At the start of a message, header and buffer have to agree on its length, or the fragment
    // offsets would describe something else than the bytes sent.
    if (s->init_off == 0 && type == SSL3_RT_HANDSHAKE &&
        s->init_num != size_t{d->w_msg_hdr.msg_len} + DTLS1_HM_HEADER_LENGTH)
        return -1;
    size_t mac_size = 0, block_size = 0;
    const EVP_CIPHER* wcipher = s->enc_write_ctx != nullptr ? EVP_CIPHER_CTX_cipher_of(s->enc_write_ctx) : nullptr;
    // An AEAD cipher brings its own tag, so the write hash adds no separate MAC to the record and
    // is left out of the overhead.
    if (s->write_hash != nullptr && (wcipher == nullptr || (EVP_CIPHER_flags_of(wcipher) & kCipherAead) == 0)) {
        const int m = EVP_MD_get_size(EVP_MD_CTX_md_of(s->write_hash));
        mac_size = m > 0 ? static_cast<size_t>(m) : 0;
    }
    if (wcipher != nullptr && EVP_CIPHER_mode_of(wcipher) == TLS_CIPH_CBC_MODE)
        block_size = 2 * static_cast<size_t>(EVP_CIPHER_block_size_of(wcipher));
    const size_t overhead = DTLS1_RT_HEADER_LENGTH + mac_size + block_size;
    s->rwstate = RW_NOTHING;
    size_t frag_off = 0;
    bool retry = true;
    auto* base = reinterpret_cast<unsigned char*>(s->init_buf->data);
    // For a 3000-byte body and room for 1400, init_num starts at 3012. The first write carries
    // 1388 body bytes; init_off then steps back from 1400 to 1388 so that a new header fits before
    // body byte 1388. The second carries 1388 more and the third the last 224.
    while (s->init_num > 0) {
        if (type == SSL3_RT_HANDSHAKE && s->init_off != 0) {
            if (frag_off > 0) {
                // A later fragment: its header goes over the last 12 bytes
                // already sent.
                if (s->init_off <= DTLS1_HM_HEADER_LENGTH) return -1;
                s->init_off -= DTLS1_HM_HEADER_LENGTH;
                s->init_num += DTLS1_HM_HEADER_LENGTH;
            } else {
                // init_off was already moved back when this fragment was first tried, so only the
                // offset has to be recovered, from the header kept on the connection.
                frag_off = d->w_msg_hdr.frag_off;  // resumed after a retry
            }
        }
        // Bytes still waiting in the BIO may share the datagram with this record, so they use up
        // part of the MTU.
        const long pending = BIO_ctrl(s->wbio, BIO_CTRL_WPENDING, 0, nullptr);
        const size_t used = overhead + (pending > 0 ? static_cast<size_t>(pending) : 0);
        size_t room = d->mtu > used ? d->mtu - used : 0;
        // Room for the header alone would send no body and make no progress. Flushing frees the
        // whole datagram, and if even that is too small the MTU cannot carry the handshake.
        if (room <= DTLS1_HM_HEADER_LENGTH) {
            const long f = BIO_ctrl(s->wbio, BIO_CTRL_FLUSH, 0, nullptr);
            if (f <= 0) {
                s->rwstate = RW_WRITING;
                return static_cast<int>(f);
            }
            room = d->mtu > overhead ? d->mtu - overhead : 0;
            if (room <= DTLS1_HM_HEADER_LENGTH) return -1;
        }
        size_t len = s->init_num < room ? s->init_num : room;
        const size_t limit = ssl_send_fragment_limit(s);
        if (len > limit) len = limit;
        unsigned char* p = base + s->init_off;
        if (type == SSL3_RT_HANDSHAKE) {
            if (len < DTLS1_HM_HEADER_LENGTH) return -1;
            d->w_msg_hdr.frag_off = static_cast<uint32_t>(frag_off);
            d->w_msg_hdr.frag_len = static_cast<uint32_t>(len - DTLS1_HM_HEADER_LENGTH);
            // Written as late as this because, for a later fragment, it lands on body bytes that
            // the previous write has already sent.
            write_header(p, d->w_msg_hdr, frag_off, len - DTLS1_HM_HEADER_LENGTH);
        }
        size_t written = 0;
        const int ret = dtls1_write_bytes(s, type, p, len, &written);
        if (ret <= 0) {
            if (retry && BIO_ctrl(s->wbio, BIO_CTRL_DGRAM_MTU_EXCEEDED, 0, nullptr) > 0 &&
                (s->options & SSL_OP_NO_QUERY_MTU) == 0) {
                // The path is narrower than we thought: ask the BIO again.
                d->mtu = 0;
                if (!dtls1_ensure_mtu(s)) return -1;
                // One new attempt per call, so a BIO that keeps reporting the size as exceeded
                // cannot hold the loop.
                retry = false;
                continue;
            }
            return -1;
        }
        if (written != len) return -1;
        if (type == SSL3_RT_HANDSHAKE && !d->retransmitting) {
            // The transcript sees each message once, as one fragment.
            const unsigned char* mac_from = p;
            size_t mac_len = written;
            if (frag_off == 0 && s->version != DTLS1_BAD_VER) {
                // Done after the write, because the wire needed the fragment's own header. The
                // first piece is hashed with a header that claims the whole message, later ones as
                // body only. In the example above that is 1400 + 1388 + 224 = 3012 bytes, the same
                // as for an unsplit message.
                write_header(p, d->w_msg_hdr, 0, d->w_msg_hdr.msg_len);
            } else {
                mac_from += DTLS1_HM_HEADER_LENGTH;
                mac_len -= DTLS1_HM_HEADER_LENGTH;
            }
            if (!ssl3_finish_mac(s, mac_from, mac_len)) return -1;
        }
        if (written == s->init_num) {
            report(s, 1, type, base, s->init_off + s->init_num);
            s->init_off = 0;
            s->init_num = 0;
            return 1;
        }
        s->init_off += written;
        s->init_num -= written;
        // The offset counts body bytes only, so the header that went out with them is taken off.
        frag_off += written - DTLS1_HM_HEADER_LENGTH;
        d->w_msg_hdr.frag_off = static_cast<uint32_t>(frag_off);
        d->w_msg_hdr.frag_len = 0;
    }
    return 0;
}

// ---- retransmission ----

int dtls1_retransmit_message(SSL* s, uint16_t prio16, int* found) {
    DTLS_CONNECTION_STATE* d = s->d1;
    unsigned char prio[8];
    seq_priority(prio, prio16);
    // prio16 is the doubled queue priority, not the sequence number. The entry stays in the queue,
    // so it can be sent again at the next timeout.
    pitem* item = pqueue_lookup(d->sent_messages, prio);
    if (item == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        *found = 0;
        return 0;
    }
    *found = 1;
    auto* f = static_cast<hm_fragment*>(item->data);
    const size_t n = kept_length(s, f->msg_header);
    if (BUF_MEM_grow_clean(s->init_buf, n) == 0) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_BUF_LIB);
        return 0;
    }
    std::memcpy(s->init_buf->data, f->fragment, n);
    s->init_num = n;
    s->init_off = 0;
    // The header of the connection is rebuilt for the old message, since dtls1_send_fragmented
    // takes the type, number and length from there.
    d->w_msg_hdr.type = f->msg_header.type;
    d->w_msg_hdr.msg_len = f->msg_header.msg_len;
    d->w_msg_hdr.seq = f->msg_header.seq;
    d->w_msg_hdr.frag_off = 0;
    d->w_msg_hdr.frag_len = f->msg_header.frag_len;

    // The current write state is set aside while the message goes out under the one it was first
    // sent with. Everything up to the restore has to run without an early return, or the
    // connection would keep writing with old keys.
    const dtls1_retransmit_state saved = {s->enc_write_ctx, s->write_hash, s->compress, s->session,
                                          s->rlayer.d->w_epoch};
    const dtls1_retransmit_state& then = f->msg_header.saved_retransmit_state;
    // Keeps dtls1_send_fragmented from adding the message to the transcript a second time.
    d->retransmitting = 1;
    s->enc_write_ctx = then.enc_write_ctx;
    s->write_hash = then.write_hash;
    s->compress = then.compress;
    s->session = then.session;
    DTLS_RECORD_LAYER_switch_write_epoch(&s->rlayer, then.epoch);
    const int ret = dtls1_send_fragmented(s, f->msg_header.is_ccs ? SSL3_RT_CHANGE_CIPHER_SPEC : SSL3_RT_HANDSHAKE);
    s->enc_write_ctx = saved.enc_write_ctx;
    s->write_hash = saved.write_hash;
    s->compress = saved.compress;
    s->session = saved.session;
    DTLS_RECORD_LAYER_switch_write_epoch(&s->rlayer, saved.epoch);
    d->retransmitting = 0;
    BIO_ctrl(s->wbio, BIO_CTRL_FLUSH, 0, nullptr);
    return ret;
}

int dtls1_retransmit_all(SSL* s) {
    piterator iter = pqueue_begin(s->d1->sent_messages);
    for (pitem* item; (item = pqueue_step(&iter)) != nullptr;) {
        // Turns the last two key bytes back into the number that seq_priority stored, already
        // doubled, so it must not go through dtls1_queue_priority again.
        const uint16_t prio = static_cast<uint16_t>(item->priority[6] << 8 | item->priority[7]);
        int found = 0;
        if (dtls1_retransmit_message(s, prio, &found) <= 0) return -1;
    }
    return 1;
}

int dtls1_read_failed(SSL* s, int code) {
    // This is for failed reads only; a positive code means the caller got here after a success.
    if (code > 0) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // Until the timer runs out a failed read is merely passed on. Only an expired timer during a
    // handshake leads on to dtls1_on_timeout.
    if (!dtls1_timer_expired(s) || s->statem.flow == FLOW_ERROR) return code;
    if (!SSL_is_handshaking(s)) {
        BIO_add_flags(s->rbio, BIO_FLAGS_READ);
        return code;
    }
    return dtls1_on_timeout(s);
}

// ---- reading ----

void dtls1_parse_message_header(const unsigned char* data, DTLS_MESSAGE_HEADER* h) {
    *h = {};
    // The header was cleared first and is_ccs is not on the wire, so an entry made from it stays
    // marked as an ordinary message and its release touches no cipher state.
    h->type = data[0];
    h->msg_len = static_cast<uint32_t>(dtls_get24(data + 1));
    h->seq = static_cast<uint16_t>(data[4] << 8 | data[5]);
    h->frag_off = static_cast<uint32_t>(dtls_get24(data + 6));
    h->frag_len = static_cast<uint32_t>(dtls_get24(data + 9));
}

}  // extern "C"

namespace {

// Checks a message's first fragment and sets up the handshake buffer.
int preprocess_fragment(SSL* s, const DTLS_MESSAGE_HEADER& h) {
    DTLS_CONNECTION_STATE* d = s->d1;
    const size_t end = size_t{h.frag_off} + h.frag_len;
    if (end > h.msg_len || h.msg_len > max_message_size(s)) {
        SSLfatal(s, kAlertIllegalParameter, SSL_R_EXCESSIVE_MESSAGE_SIZE);
        return 0;
    }
    // Offset 0 in the connection's header means that no message is under way, so the buffer is
    // sized for the whole message plus 12 bytes in front, where the header is written once the
    // message is complete.
    if (d->r_msg_hdr.frag_off == 0) {
        if (BUF_MEM_grow_clean(s->init_buf, size_t{h.msg_len} + DTLS1_HM_HEADER_LENGTH) == 0) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_BUF_LIB);
            return 0;
        }
        s->s3.message_size = h.msg_len;
        s->s3.message_type = h.type;
        d->r_msg_hdr.type = h.type;
        d->r_msg_hdr.msg_len = h.msg_len;
        d->r_msg_hdr.seq = h.seq;
    } else if (h.msg_len != d->r_msg_hdr.msg_len) {
        SSLfatal(s, kAlertIllegalParameter, SSL_R_EXCESSIVE_MESSAGE_SIZE);
        return 0;
    }
    return 1;
}

// A fragment of a message larger than it: -3 when taken (or dropped), -1
// on error.
int merge_fragment(SSL* s, const DTLS_MESSAGE_HEADER& h) {
    DTLS_CONNECTION_STATE* d = s->d1;
    const size_t end = size_t{h.frag_off} + h.frag_len;
    if (end > h.msg_len || h.msg_len > max_message_size(s)) return -1;
    // Nothing to read or mark, and returning here keeps an empty piece from creating an entry.
    if (h.frag_len == 0) return kRetry;
    unsigned char prio[8];
    seq_priority(prio, h.seq);
    pitem* item = pqueue_lookup(d->buffered_messages, prio);
    hm_fragment* f = nullptr;
    bool fresh = false;
    if (item == nullptr) {
        const size_t need = h.msg_len + bitmap_size(h.msg_len);
        // Over the bound the fragment is dropped, not treated as an error, because the peer will
        // send it again. Its body still has to be read past.
        if (!room_for(s, need)) return discard(s, h.frag_len) ? kRetry : -1;
        f = dtls1_hm_fragment_new(h.msg_len, 1);
        if (f == nullptr) return -1;
        f->msg_header = h;
        // The entry describes the finished message, not this fragment, so take_buffered later
        // copies all of it from offset 0.
        f->msg_header.frag_off = 0;
        f->msg_header.frag_len = h.msg_len;
        fresh = true;
    } else {
        f = static_cast<hm_fragment*>(item->data);
        // Fragments of one message have to agree on its length, because the buffer was allocated
        // from the first one seen and later offsets are checked against it.
        if (f->msg_header.msg_len != h.msg_len) return -1;
    }
    if (f->reassembly == nullptr) return discard(s, h.frag_len) ? kRetry : -1;  // already whole
    size_t got = 0;
    // The body is read straight to its place, so an overlapping or repeated piece just writes the
    // same range again. A new entry is queued only after this read, so a failure can free it
    // without touching the queue.
    if (read_handshake(s, f->fragment + h.frag_off, h.frag_len, &got, nullptr) <= 0 || got != h.frag_len) {
        if (fresh) dtls1_hm_fragment_release(f);
        return -1;
    }
    mark_bits(f->reassembly, h.frag_off, h.frag_len);
    if (fresh) {
        item = pitem_new(prio, f);
        if (item == nullptr) {
            dtls1_hm_fragment_release(f);
            return -1;
        }
        pqueue_add(d->buffered_messages, item);
        // Adds the bitmap's size along with the body's. This has to come before the completion
        // step below, which takes the bitmap off again, as when fragments are marked complete.
        d->buffered_bytes += held_bytes(f);
    }
    if (bitmap_complete(f->reassembly, h.msg_len)) {
        d->buffered_bytes -= bitmap_size(h.msg_len);
        VARL_free(f->reassembly);
        // The null pointer is what tells take_buffered that the message can be delivered, and
        // later fragments that they are duplicates.
        f->reassembly = nullptr;
    }
    return kRetry;
}

// A message that is not the one expected: -3 when buffered or dropped, 0 or
// -1 on error.
int out_of_sequence(SSL* s, const DTLS_MESSAGE_HEADER& h) {
    DTLS_CONNECTION_STATE* d = s->d1;
    if (size_t{h.frag_off} + h.frag_len > h.msg_len) return 0;
    unsigned char prio[8];
    seq_priority(prio, h.seq);
    pitem* item = pqueue_lookup(d->buffered_messages, prio);
    // For a fragment an existing entry is no reason to drop it: it may fill a hole, so the item is
    // forgotten here and merge_fragment looks it up again.
    if (item != nullptr && h.frag_len != h.msg_len) item = nullptr;  // a duplicate only when whole
    const uint16_t expected = d->handshake_read_seq;
    const bool stale_finished = expected == 0 && h.type == SSL3_MT_FINISHED;
    // With message 4 expected, numbers 5 to 14 are kept. Lower ones were handled already and
    // higher ones are too far ahead, so both are read past and dropped without an error.
    if (h.seq <= expected || h.seq > expected + kMaxAhead || item != nullptr || stale_finished)
        return discard(s, h.frag_len) ? kRetry : 0;
    if (h.frag_len != h.msg_len) return merge_fragment(s, h);
    if (h.msg_len > max_message_size(s)) return 0;
    // A whole message needs no bitmap, so only its body is counted against the bound.
    if (!room_for(s, h.msg_len)) return discard(s, h.frag_len) ? kRetry : 0;
    hm_fragment* f = dtls1_hm_fragment_new(h.msg_len, 0);
    if (f == nullptr) return 0;
    f->msg_header = h;
    if (h.frag_len != 0) {
        size_t got = 0;
        if (read_handshake(s, f->fragment, h.frag_len, &got, nullptr) <= 0 || got != h.frag_len) {
            dtls1_hm_fragment_release(f);
            return 0;
        }
    }
    item = pitem_new(prio, f);
    if (item == nullptr) {
        dtls1_hm_fragment_release(f);
        return 0;
    }
    pqueue_add(d->buffered_messages, item);
    d->buffered_bytes += held_bytes(f);
    return kRetry;
}

// The first buffered message when it is the one expected and complete: 1
// with its body in place, 0 when there is none, -1 on error.
int take_buffered(SSL* s, size_t* len, bool* restart) {
    DTLS_CONNECTION_STATE* d = s->d1;
    pqueue* q = d->buffered_messages;
    hm_fragment* f = nullptr;
    *restart = false;
    for (;;) {
        pitem* item = pqueue_first(q);
        if (item == nullptr) return 0;
        f = static_cast<hm_fragment*>(item->data);
        // Entries below the expected number are stale and are thrown away one by one, except the
        // first ClientHello of a client that starts over.
        if (f->msg_header.seq >= d->handshake_read_seq) break;
        if (restart_case(s, f->msg_header.seq)) {
            // A retransmitted first ClientHello; one with the cookie wins.
            pitem* next = item->next;
            if (next != nullptr && static_cast<hm_fragment*>(next->data)->msg_header.seq == 1) {
                release_buffered(s, pqueue_take_first(q));
                continue;
            }
            *restart = true;
            break;
        }
        release_buffered(s, pqueue_take_first(q));
    }
    // An incomplete message or a gap leaves the queue as it is. restart may already be set when
    // this returns 0, which is why the caller clears it again.
    if (f->reassembly != nullptr || (f->msg_header.seq != d->handshake_read_seq && !*restart)) return 0;
    pitem* item = pqueue_take_first(q);
    // Makes preprocess_fragment treat this as a new message and size the buffer for it.
    d->r_msg_hdr.frag_off = 0;
    if (!preprocess_fragment(s, f->msg_header)) {
        release_buffered(s, item);
        return -1;
    }
    if (f->msg_header.frag_len != 0)
        std::memcpy(s->init_buf->data + DTLS1_HM_HEADER_LENGTH + f->msg_header.frag_off, f->fragment,
                    f->msg_header.frag_len);
    *len = f->msg_header.frag_len;
    // The body has been copied, so the entry can go and its bytes are given back to the bound.
    release_buffered(s, item);
    return 1;
}

}  // namespace

extern "C" {

int dtls_get_reassembled_message(SSL* s, int* mt) {
    DTLS_CONNECTION_STATE* d = s->d1;
    d->r_msg_hdr = {};
    for (;;) {
        size_t frag_len = 0;
        bool restart = false;
        // The queue is asked first on every round, because merging a fragment returns kRetry even
        // when it completed the expected message; this is where that message is then picked up.
        const int b = take_buffered(s, &frag_len, &restart);
        if (b < 0) {
            s->init_num = 0;
            return 0;
        }
        if (b == 0) {
            restart = false;  // only a message taken from the queue restarts
            unsigned char wire[DTLS1_HM_HEADER_LENGTH];
            int recvd_type = 0;
            size_t got = 0;
            if (read_handshake(s, wire, sizeof wire, &got, &recvd_type) <= 0) return 0;
            if (recvd_type == SSL3_RT_CHANGE_CIPHER_SPEC) {
                // A ChangeCipherSpec has no handshake header, so the 12-byte read returns its
                // whole short body, and the first byte has to be 1.
                if (wire[0] != 1) {
                    SSLfatal(s, kAlertUnexpectedMessage, SSL_R_BAD_CHANGE_CIPHER_SPEC);
                    return 0;
                }
                if (BUF_MEM_grow_clean(s->init_buf, got) == 0) {
                    SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_BUF_LIB);
                    return 0;
                }
                std::memcpy(s->init_buf->data, wire, got);
                // The type byte is left out of the length and skipped in init_msg, so only what
                // follows it, if anything, reaches the processing code.
                s->init_num = got - 1;
                s->init_msg = s->init_buf->data + 1;
                s->s3.message_type = SSL3_MT_CHANGE_CIPHER_SPEC;
                s->s3.message_size = got - 1;
                report(s, 0, SSL3_RT_CHANGE_CIPHER_SPEC, wire, 1);
                *mt = SSL3_MT_CHANGE_CIPHER_SPEC;
                return 1;
            }
            if (got != DTLS1_HM_HEADER_LENGTH) {
                SSLfatal(s, kAlertUnexpectedMessage, SSL_R_UNEXPECTED_MESSAGE);
                return 0;
            }
            DTLS_MESSAGE_HEADER h;
            dtls1_parse_message_header(wire, &h);
            // A fragment never spans records (RFC 6347 4.2.3).
            if (h.frag_len > RECORD_LAYER_first_record_length(&s->rlayer)) {
                SSLfatal(s, kAlertIllegalParameter, SSL_R_BAD_LENGTH);
                return 0;
            }
            // A fragment outside its message is a protocol error wherever
            // it belongs, so no body byte is left to be read as a header.
            if (size_t{h.frag_off} + h.frag_len > h.msg_len || h.msg_len > max_message_size(s)) {
                SSLfatal(s, kAlertIllegalParameter, SSL_R_EXCESSIVE_MESSAGE_SIZE);
                return 0;
            }
            if (h.seq != d->handshake_read_seq) {
                // A ClientHello numbered 0 after the HelloVerifyRequest is processed again and not
                // dropped as old. If it is fragmented, merge_fragment queues it and the restart is
                // recognised later, in take_buffered.
                if (restart_case(s, h.seq) && h.type == SSL3_MT_CLIENT_HELLO) {
                    restart = true;
                } else {
                    const int r = out_of_sequence(s, h);
                    if (r == kRetry) continue;
                    s->init_num = 0;
                    return 0;
                }
            }
            if (h.frag_len < h.msg_len) {
                // An empty piece of a non-empty message carries nothing.
                if (h.frag_len == 0) continue;
                // Even the expected message goes through the queue when it is split; only one that
                // arrives whole is read directly into the handshake buffer.
                const int r = merge_fragment(s, h);
                if (r == kRetry) continue;
                s->init_num = 0;
                return 0;
            }
            // Only a client in the middle of a handshake gets here. The request is passed over
            // without advancing handshake_read_seq, so the next real message still has the
            // expected number.
            if (!s->server && d->r_msg_hdr.frag_off == 0 && s->statem.step != TLS_STEP_OK &&
                h.type == SSL3_MT_HELLO_REQUEST) {
                if (h.msg_len == 0) {
                    report(s, 0, SSL3_RT_HANDSHAKE, wire, DTLS1_HM_HEADER_LENGTH);
                    s->init_num = 0;
                    continue;  // ignored during a handshake (RFC 5246 7.4.1.1)
                }
                SSLfatal(s, kAlertUnexpectedMessage, SSL_R_UNEXPECTED_MESSAGE);
                return 0;
            }
            if (!preprocess_fragment(s, h)) {
                s->init_num = 0;
                return 0;
            }
            if (h.frag_len > 0) {
                got = 0;
                // The first 12 bytes stay free for the header written at the end.
                unsigned char* into =
                    reinterpret_cast<unsigned char*>(s->init_buf->data) + DTLS1_HM_HEADER_LENGTH + h.frag_off;
                if (read_handshake(s, into, h.frag_len, &got, nullptr) <= 0) {
                    s->init_num = 0;
                    return 0;
                }
                if (got != h.frag_len) {
                    SSLfatal(s, kAlertIllegalParameter, SSL_R_BAD_LENGTH);
                    return 0;
                }
            }
            frag_len = h.frag_len;
        }
        if (restart) {
            // The increment below brings the read number back to 1, and the next message written
            // takes number 0, just as after the very first ClientHello.
            d->handshake_read_seq = 0;
            d->next_handshake_write_seq = 0;
        }
        // Complete: the driver sees one single-fragment message.
        s->init_num = frag_len;
        const DTLS_MESSAGE_HEADER r = d->r_msg_hdr;
        *mt = r.type;
        // Puts the header in front of the body with offset 0 and full length, so the transcript is
        // the same however the peer split the message.
        write_header(reinterpret_cast<unsigned char*>(s->init_buf->data), r, 0, r.msg_len);
        // Cleared for the next message, whose first fragment is recognised by offset 0. The
        // expected number advances only here, after a complete delivery.
        d->r_msg_hdr = {};
        d->handshake_read_seq++;
        s->init_msg = s->init_buf->data + DTLS1_HM_HEADER_LENGTH;
        return 1;
    }
}

int dtls_read_message_body(SSL* s, size_t* len) {
    // A ChangeCipherSpec is not a handshake message, so it stays out of the transcript.
    if (s->s3.message_type == SSL3_MT_CHANGE_CIPHER_SPEC) {
        *len = s->init_num;
        return 1;
    }
    auto* p = reinterpret_cast<unsigned char*>(s->init_buf->data);
    // The peer's Finished covers the messages before it, so the expected value has to be computed
    // before this message is hashed below.
    if (p[0] == SSL3_MT_FINISHED && !ssl3_expected_peer_finished(s)) return 0;
    const bool bad_ver = s->version == DTLS1_BAD_VER;
    // init_num counts the body only, so the 12 header bytes are added when hashing from the start
    // of the buffer. DTLS1_BAD_VER hashes the body alone, as the sending side does.
    if (!ssl3_finish_mac(s, bad_ver ? p + DTLS1_HM_HEADER_LENGTH : p,
                         s->init_num + (bad_ver ? 0 : DTLS1_HM_HEADER_LENGTH)))
        return 0;
    report(s, 0, SSL3_RT_HANDSHAKE, p, s->init_num + DTLS1_HM_HEADER_LENGTH);
    *len = s->init_num;
    return 1;
}

}  // extern "C"
