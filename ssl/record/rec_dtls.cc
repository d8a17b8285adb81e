// DTLS records (RFC 6347 4.1): a 13-byte header with a 16-bit epoch and a
// 48-bit sequence number, the sliding replay window (4.1.2.6), records of
// the next epoch held until the keys change, application data that
// overtakes Finished kept for later, bad records dropped silently
// (4.1.2.7), and every write exactly one record in one datagram.
#include <cstring>

#include "internal/call.h"
#include "internal/dtls_impl.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/ssl_record_layer.h"
#include "internal/statem_impl.h"
#include "varnel/bio.h"
#include "varnel/crypto.h"
#include "varnel/err.h"

namespace {

// The header's bytes are type (0), version (1-2), epoch (3-4), sequence number (5-10) and length
// (11-12). The fixed offsets used when reading, restoring and writing records rest on this layout.
constexpr size_t kHeader = DTLS1_RT_HEADER_LENGTH;
constexpr size_t kMaxPlain = 16384;
constexpr size_t kMaxEncrypted = 17728;  // 2^14 + 2048 + 1280 headroom (RFC 6347 4.1)
constexpr size_t kMaxCipherOverhead = 320;
constexpr size_t kMaxMac = 64;
constexpr int kWindowSize = 32;
constexpr int kAlertUnexpectedMessage = 10, kAlertRecordOverflow = 22, kAlertIllegalParameter = 47;
constexpr int kCloseNotify = 0;

// Reads eight bytes as one big-endian number, so sequence numbers compare as plain integers.
uint64_t be64(const unsigned char* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) v = v << 8 | p[i];
    return v;
}

// a - b as a 64-bit difference saturated to -128 .. 128.
int saturated_diff(const unsigned char* a, const unsigned char* b) {
    const uint64_t l1 = be64(a), l2 = be64(b);
    // The larger value is tested first because the subtraction is unsigned. With a = 5 and b = 9
    // the result is -4; a gap of 1000 gives 128 or -128, which is still well outside the 32-entry
    // window, so saturating loses nothing the callers need.
    if (l1 >= l2) return l1 - l2 > 128 ? 128 : static_cast<int>(l1 - l2);
    return l2 - l1 > 128 ? -128 : -static_cast<int>(l2 - l1);
}

// After handshake work inside a read: without auto-retry and with nothing
// buffered the caller is asked to read again.
bool asks_retry(SSL* s) {
    if ((s->mode & SSL_MODE_AUTO_RETRY) != 0 || s->rlayer.rbuf.left != 0) return false;
    tls_rl_ask_read_retry(s);
    return true;
}

// A dropped record: emptied, marked read, its packet forgotten.
void drop(TLS_RECORD_LAYER* rl) {
    tls_record_mark_read(&rl->rrec[0]);
    rl->packet_length = 0;
}

// Frees a queued record with its packet buffer, wiping the whole buffer first when asked. The
// pitem that carried it is separate, and the callers release it themselves.
void free_buffered(DTLS_BUFFERED_RECORD* r, bool wipe) {
    if (r->rbuf.buf != nullptr) {
        if (wipe)
            VARL_clear_free(r->rbuf.buf, r->rbuf.len);
        else
            VARL_free(r->rbuf.buf);
    }
    VARL_free(r->rrec.comp);
    VARL_free(r);
}

// Leaves the queue itself usable and does not lower buffered_bytes; the reset that calls this
// zeroes that counter afterwards.
void empty_queue(pqueue* q, bool wipe) {
    if (q == nullptr) return;
    for (pitem* it; (it = pqueue_take_first(q)) != nullptr;) {
        free_buffered(static_cast<DTLS_BUFFERED_RECORD*>(it->data), wipe);
        pitem_release(it);
    }
}

// On false some of the three queues may already exist, so the caller has to release them before it
// frees the structure.
bool record_queues_new(DTLS_RECORD_LAYER* d) {
    d->unprocessed_rcds.q = pqueue_new();
    d->processed_rcds.q = pqueue_new();
    d->buffered_app_data.q = pqueue_new();
    return d->unprocessed_rcds.q != nullptr && d->processed_rcds.q != nullptr && d->buffered_app_data.q != nullptr;
}

}  // namespace

extern "C" {

// ---- the DTLS part of the record layer ----

int DTLS_RECORD_LAYER_new(TLS_RECORD_LAYER* rl) {
    auto* d = static_cast<DTLS_RECORD_LAYER*>(VARL_zalloc(sizeof(DTLS_RECORD_LAYER)));
    if (d == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    if (!record_queues_new(d)) {
        pqueue_release(d->unprocessed_rcds.q);
        pqueue_release(d->processed_rcds.q);
        pqueue_release(d->buffered_app_data.q);
        VARL_free(d);
        return 0;
    }
    // Attached last, so a failed set-up leaves rl->d as it was.
    rl->d = d;
    return 1;
}

// Returns the DTLS state to epoch 0 with empty replay windows and a zero byte count, but keeps the
// three queue objects, whose pointers are saved around the memset.
void DTLS_RECORD_LAYER_reset(TLS_RECORD_LAYER* rl) {
    DTLS_RECORD_LAYER* d = rl->d;
    if (d == nullptr) return;
    const bool wipe = rl->s != nullptr && (rl->s->options & SSL_OP_CLEANSE_PLAINTEXT) != 0;
    // This queue holds records that have not been opened yet, so it is not wiped; the other two
    // can hold plaintext and follow SSL_OP_CLEANSE_PLAINTEXT.
    empty_queue(d->unprocessed_rcds.q, false);
    empty_queue(d->processed_rcds.q, wipe);
    empty_queue(d->buffered_app_data.q, wipe);
    pqueue* const u = d->unprocessed_rcds.q;
    pqueue* const p = d->processed_rcds.q;
    pqueue* const a = d->buffered_app_data.q;
    std::memset(d, 0, sizeof *d);
    d->unprocessed_rcds.q = u;
    d->processed_rcds.q = p;
    d->buffered_app_data.q = a;
}

void DTLS_RECORD_LAYER_destroy(TLS_RECORD_LAYER* rl) {
    if (rl->d == nullptr) return;
    // The reset frees the queued records and their buffers first; after it just the empty queue
    // objects and the structure are left. It needs rl->s still in place to decide on wiping.
    DTLS_RECORD_LAYER_reset(rl);
    pqueue_release(rl->d->unprocessed_rcds.q);
    pqueue_release(rl->d->processed_rcds.q);
    pqueue_release(rl->d->buffered_app_data.q);
    VARL_free(rl->d);
    rl->d = nullptr;
}

// Moves the write side one epoch back or forward without losing either epoch's numbering. With
// w_epoch 1, a switch to 0 parks the running sequence in curr_write_sequence and loads
// last_write_sequence; a switch back to 1 does the reverse. For another distance the epoch changes
// but the sequence stays. The casts make the comparison wrap at 16 bits, so the epoch before 0 is
// 65535.
void DTLS_RECORD_LAYER_switch_write_epoch(TLS_RECORD_LAYER* rl, uint16_t e) {
    DTLS_RECORD_LAYER* d = rl->d;
    if (e == static_cast<uint16_t>(d->w_epoch - 1)) {
        std::memcpy(d->curr_write_sequence, rl->write_sequence, 8);
        std::memcpy(rl->write_sequence, d->last_write_sequence, 8);
    } else if (e == static_cast<uint16_t>(d->w_epoch + 1)) {
        std::memcpy(d->last_write_sequence, rl->write_sequence, 8);
        std::memcpy(rl->write_sequence, d->curr_write_sequence, 8);
    }
    d->w_epoch = e;
}

// which: the cipher-change selector; the write side when it has
// SSL3_CC_WRITE, else the read side (0 included).
void dtls1_advance_epoch(SSL* s, int which) {
    TLS_RECORD_LAYER* rl = &s->rlayer;
    DTLS_RECORD_LAYER* d = rl->d;
    if ((which & SSL3_CC_WRITE) == 0) {
        // The window kept for the next epoch becomes the current one, and an empty one takes its
        // place. This goes together with the epoch step, since window_for_record pairs r_epoch
        // with bitmap.
        d->bitmap = d->next_bitmap;
        d->next_bitmap = {};
        d->r_epoch++;
        dtls1_drop_buffered_messages(s);
        RECORD_LAYER_zero_read_seq(rl);
    } else {
        // The old numbering has to be saved before it is zeroed:
        // DTLS_RECORD_LAYER_switch_write_epoch loads it again when the writer goes back to the
        // previous epoch.
        std::memcpy(d->last_write_sequence, rl->write_sequence, 8);
        d->w_epoch++;
        RECORD_LAYER_zero_write_seq(rl);
    }
}

// ---- replay window (RFC 6347 4.1.2.6) ----

int dtls1_window_check(SSL* s, DTLS_REPLAY_WINDOW* w) {
    const unsigned char* seq = s->rlayer.read_sequence;
    const int diff = saturated_diff(seq, w->max_seq_num);
    if (diff > 0) {
        std::memcpy(s->rlayer.rrec[0].seq_num, seq, 8);
        return 1;
    }
    // Bit n of the map stands for max_seq_num - n. With a maximum of 100, number 97 tests bit 3,
    // 69 tests bit 31 and is the oldest that can pass, and 68 is refused as too old. In a fresh
    // window number 0 finds bit 0 clear and is accepted.
    const int shift = -diff;
    if (shift >= kWindowSize) return 0;
    if ((w->map & (uint32_t{1} << shift)) != 0) return 0;
    std::memcpy(s->rlayer.rrec[0].seq_num, seq, 8);
    return 1;
}

void dtls1_window_mark(SSL* s, DTLS_REPLAY_WINDOW* w) {
    const unsigned char* seq = s->rlayer.read_sequence;
    const int diff = saturated_diff(seq, w->max_seq_num);
    if (diff > 0) {
        // A newer number slides the window: going from 100 to 103 shifts the map by 3 and sets bit
        // 0 for 103. A jump of 32 or more leaves nothing of the old window, and shifting a 32-bit
        // value that far would be undefined, so the map restarts at 1.
        w->map = diff < kWindowSize ? (w->map << diff) | 1u : 1u;
        std::memcpy(w->max_seq_num, seq, 8);
    } else if (-diff < kWindowSize) {
        w->map |= uint32_t{1} << -diff;
    }
}

}  // extern "C"

namespace {

// Picks the replay window by epoch, or null when the record belongs to neither usable epoch. In
// epoch 0 a handshake record or alert of epoch 1 gets next_bitmap and sets is_next, while
// application data of epoch 1 gets null.
DTLS_REPLAY_WINDOW* window_for_record(SSL* s, const TLS_RECORD* r, bool* is_next) {
    DTLS_RECORD_LAYER* d = s->rlayer.d;
    *is_next = false;
    if (r->epoch == d->r_epoch) return &d->bitmap;
    // Only once every record of the old epoch is processed.
    if (r->epoch == static_cast<uint16_t>(d->r_epoch + 1) && d->unprocessed_rcds.epoch != d->r_epoch &&
        (r->type == SSL3_RT_HANDSHAKE || r->type == SSL3_RT_ALERT)) {
        *is_next = true;
        return &d->next_bitmap;
    }
    return nullptr;
}

// Keeps the current record in the queue: 1 (kept, or dropped as a
// duplicate or because the queue is full), -1 on error.
int buffer_record(SSL* s, DTLS_RECORD_QUEUE* queue, const unsigned char* priority) {
    TLS_RECORD_LAYER* rl = &s->rlayer;
    DTLS_RECORD_LAYER* d = rl->d;
    // Both limits are tested before anything is moved, so on this return the current record is
    // still in place. Adding buffers under this test keeps buffered_bytes at or below the maximum,
    // so the subtraction cannot wrap.
    if (pqueue_count(queue->q) >= DTLS_RECORD_QUEUE_MAX ||
        rl->rbuf.len > DTLS_BUFFERED_RECORD_BYTES_MAX - d->buffered_bytes)
        return 0;
    auto* rdata = static_cast<DTLS_BUFFERED_RECORD*>(VARL_zalloc(sizeof(DTLS_BUFFERED_RECORD)));
    pitem* item = rdata != nullptr ? pitem_new(priority, rdata) : nullptr;
    if (item == nullptr) {
        VARL_free(rdata);
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return -1;
    }
    // The read buffer is handed over, not copied. packet points into that buffer, so the two must
    // move together.
    rdata->packet = rl->packet;
    rdata->packet_length = rl->packet_length;
    rdata->rbuf = rl->rbuf;
    rdata->rrec = rl->rrec[0];
    rl->packet = nullptr;
    rl->packet_length = 0;
    rl->rbuf = {};
    rl->rbuf.default_len = rdata->rbuf.default_len;
    tls_records_zero(rl->rrec, tls_records_room(rl));
    // The record layer has no read buffer at this point, so a new one is allocated here for the
    // next datagram.
    if (!ssl3_setup_read_buffer(s)) {
        free_buffered(rdata, false);
        pitem_release(item);
        return -1;
    }
    if (pqueue_add(queue->q, item) == nullptr) {
        free_buffered(rdata, false);
        pitem_release(item);
    } else {
        // The whole buffer length is counted, not the record's length, and pop_buffered_record
        // subtracts the same value.
        d->buffered_bytes += rdata->rbuf.len;
    }
    return 1;
}

// Restores the first queued record: 1, or 0 when the queue is empty.
int pop_buffered_record(SSL* s, DTLS_RECORD_QUEUE* queue) {
    TLS_RECORD_LAYER* rl = &s->rlayer;
    pitem* item = pqueue_take_first(queue->q);
    if (item == nullptr) return 0;
    auto* rdata = static_cast<DTLS_BUFFERED_RECORD*>(item->data);
    rl->d->buffered_bytes -= rdata->rbuf.len;
    // The buffer in place has to be freed before its pointer is overwritten below.
    ssl3_free_read_buffer(s);
    VARL_free(rl->rrec[0].comp);
    rl->packet = rdata->packet;
    rl->packet_length = rdata->packet_length;
    rl->rbuf = rdata->rbuf;
    rl->rrec[0] = rdata->rrec;
    // Restores the 48-bit sequence number from the stored header, because the window check, the
    // window mark and the MAC step work on the current record's number, not the one read last. The
    // two leading bytes are left alone.
    std::memcpy(rl->read_sequence + 2, rdata->packet + 5, 6);
    VARL_free(rdata);
    pitem_release(item);
    return 1;
}

int process_record(SSL* s, DTLS_REPLAY_WINDOW* window);

// Opens the records that were held for an epoch once that epoch is current, and moves those that
// pass to processed_rcds. Returns 0 after a fatal error, else 1, also when nothing could be done
// yet.
int process_buffered_records(SSL* s) {
    TLS_RECORD_LAYER* rl = &s->rlayer;
    DTLS_RECORD_LAYER* d = rl->d;
    if (pqueue_first(d->unprocessed_rcds.q) != nullptr) {
        // The queue waits until its epoch has become the read epoch, and until the current
        // datagram is used up, since popping a record replaces the read buffer.
        if (d->unprocessed_rcds.epoch != d->r_epoch || rl->rbuf.left > 0) return 1;
        while (pqueue_first(d->unprocessed_rcds.q) != nullptr) {
            pop_buffered_record(s, &d->unprocessed_rcds);
            bool is_next = false;
            DTLS_REPLAY_WINDOW* w = window_for_record(s, &rl->rrec[0], &is_next);
            if (w == nullptr) {
                TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
                return 0;
            }
            const bool replayed = !dtls1_window_check(s, w);
            if (!replayed && process_record(s, w)) {
                // The opened record goes back into a queue with its buffer, so the next pop in
                // this loop does not overwrite it. The window check above has set seq_num, which
                // orders the queue.
                if (buffer_record(s, &d->processed_rcds, rl->rrec[0].seq_num) < 0) return 0;
            } else {
                if (varl_statem_failed(s)) return 0;
                drop(rl);
            }
        }
    }
    // The held epoch moves one ahead. While it still equals r_epoch, window_for_record refuses
    // next-epoch records; at r_epoch 1 it goes from 1 to 2 here, and records of epoch 2 can then
    // be held.
    d->processed_rcds.epoch = d->r_epoch;
    d->unprocessed_rcds.epoch = static_cast<uint16_t>(d->r_epoch + 1);
    return 1;
}

// Checks and opens the current record: 1 accepted, 0 dropped or failed.
int process_record(SSL* s, DTLS_REPLAY_WINDOW* window) {
    TLS_RECORD_LAYER* rl = &s->rlayer;
    TLS_RECORD* r = &rl->rrec[0];
    r->input = rl->packet + kHeader;
    if (r->length > kMaxEncrypted) {
        TLS_RL_FATAL(s, kAlertRecordOverflow, SSL_R_ENCRYPTED_LENGTH_TOO_LONG);
        return 0;
    }
    // Decryption works in place: input and output are the same bytes of the packet.
    r->data = r->input;
    r->orig_len = r->length;
    size_t mac_size = 0;
    if (!tls_rl_read_mac_size(s, &mac_size)) return 0;
    if ((s->s3.flags & TLS1_FLAGS_ENCRYPT_THEN_MAC_READ) != 0 && mac_size != 0) {
        // With encrypt-then-MAC the tag is checked before decryption. Setting mac_size to 0
        // afterwards keeps the later MAC step from looking for a second tag.
        if (!tls_rl_check_etm_mac(s, r, mac_size)) return 0;
        mac_size = 0;
    }
    unsigned char md[kMaxMac];
    // A record that does not decrypt is dropped, with its errors.
    ERR_place_mark();
    // The decryption step may hand back an allocated copy of the MAC; the small guard object frees
    // it on every way out of the function.
    TLS_RECORD_MAC_REF mac{};
    struct MacRef {
        TLS_RECORD_MAC_REF* ref;
        ~MacRef() {
            if (ref->alloced) VARL_free(ref->mac);
        }
    } owned{&mac};
    if (tamzel::call(s->method->ops->enc, s, r, size_t{1}, 0, mac_size != 0 ? &mac : nullptr, mac_size) == 0) {
        ERR_unwind_to_mark();
        if (!varl_statem_failed(s)) drop(rl);
        return 0;
    }
    // Balances ERR_place_mark on success; the failure path above unwinds to the mark instead, so a
    // dropped record leaves no errors queued.
    ERR_drop_last_mark();
    if (mac_size != 0) {
        // MAC-then-encrypt: padding and MAC were split off in fixed time; a
        // stream cipher leaves the MAC at the end.
        const unsigned char* got = mac.mac;
        // No separate MAC was handed back, so it is still at the end of the data: with length 84
        // and a 20-byte MAC, the length becomes 64 and got points at offset 64. A record shorter
        // than the MAC leaves got null and is dropped like a mismatch.
        if (got == nullptr && r->length >= mac_size) {
            r->length -= mac_size;
            got = r->data + r->length;
        }
        const bool ok = got != nullptr && tamzel::call(s->method->ops->mac, s, r, md, 0) != 0 &&
                        CRYPTO_compare_fixed_time(md, got, mac_size) == 0 && r->length <= kMaxPlain + 1024;
        if (!ok) {
            drop(rl);
            return 0;
        }
    }
    if (s->expand != nullptr && !tls_rl_expand(s, r)) return 0;
    // Tested after expansion, so the limit applies to the plaintext that will be delivered.
    if (r->length > kMaxPlain) {
        TLS_RL_FATAL(s, kAlertRecordOverflow, SSL_R_DATA_LENGTH_TOO_LONG);
        return 0;
    }
    r->off = 0;
    rl->packet_length = 0;
    // The number is marked as seen after the MAC and length checks. Marking it earlier would let a
    // forged record block the genuine one with the same number.
    dtls1_window_mark(s, window);
    return 1;
}

}  // namespace

extern "C" {

// Delivers one opened record in rrec[0] and returns 1, or a result of 0 or less when there is
// none. Held records come first, then already opened ones, then the network; unacceptable records
// are dropped and the loop tries again.
int dtls1_fetch_record(SSL* s) {
    TLS_RECORD_LAYER* rl = &s->rlayer;
    DTLS_RECORD_LAYER* d = rl->d;
    TLS_RECORD* r = &rl->rrec[0];
    for (;;) {
        if (!process_buffered_records(s)) return -1;
        if (pop_buffered_record(s, &d->processed_rcds)) return 1;
        size_t n = 0;
        // A header is read unless one is already in hand. After drop() the packet length is 0, so
        // a new header is read even if rstate still says body.
        if (rl->rstate != SSL_RSTATE_BODY || rl->packet_length < kHeader) {
            const int ret = ssl3_read_n(s, kHeader, rl->rbuf.len, 0, 1, &n);
            if (ret <= 0) return ret;
            if (rl->packet_length != kHeader) {
                rl->packet_length = 0;  // a datagram too short for a header
                continue;
            }
            rl->rstate = SSL_RSTATE_BODY;
            const unsigned char* p = rl->packet;
            dtls_report(s, 0, 0, SSL3_RT_HEADER, p, kHeader);
            r->type = p[0];
            const int version = static_cast<int>(dtls_get16(p + 1));
            r->rec_version = version;
            r->epoch = dtls_get16(p + 3);
            // Six bytes go behind the two leading ones; the epoch is kept in the record instead.
            std::memcpy(rl->read_sequence + 2, p + 5, 6);
            r->length = dtls_get16(p + 11);
            r->read = 0;
            const bool other_version = !s->first_packet && r->type != SSL3_RT_ALERT && version != s->version;
            // Alerts and records seen while first_packet is set may differ in the low version
            // byte, but the high byte must match in every case. The length is also held to what
            // the read buffer can take.
            if (other_version || (version >> 8) != (s->version >> 8) || r->length > rl->rbuf.len - kHeader ||
                r->length > kMaxEncrypted) {
                drop(rl);
                continue;
            }
            // The negotiated limit is 256 shifted by the mode: mode 1 allows 512 + 320 = 832
            // bytes, mode 4 allows 4096 + 320 = 4416.
            if (s->session != nullptr && s->session->ext.max_fragment_len_mode >= 1 &&
                s->session->ext.max_fragment_len_mode <= 4 &&
                r->length > (size_t{256} << s->session->ext.max_fragment_len_mode) + kMaxCipherOverhead) {
                drop(rl);
                continue;
            }
        }
        if (r->length > rl->packet_length - kHeader) {
            const size_t more = r->length;
            const int ret = ssl3_read_n(s, more, more, 1, 1, &n);
            // A datagram that ends before the length its header claims is dropped; a record is not
            // continued in the next datagram.
            if (ret <= 0 || n != more) {
                if (varl_statem_failed(s)) return -1;
                drop(rl);
                continue;
            }
        }
        rl->rstate = SSL_RSTATE_HEADER;
        bool is_next = false;
        DTLS_REPLAY_WINDOW* w = window_for_record(s, r, &is_next);
        if (w == nullptr) {
            r->length = 0;
            rl->packet_length = 0;
            continue;
        }
        if (!dtls1_window_check(s, w)) {
            drop(rl);
            continue;
        }
        if (r->length == 0) {
            r->read = 1;
            continue;
        }
        if (is_next) {
            // Kept for the new keys while they are being negotiated.
            if (SSL_is_handshaking(s) || s->statem.in_handshake != 0) {
                if (buffer_record(s, &d->unprocessed_rcds, r->seq_num) < 0) return -1;
            }
            // Needed whether or not the record was kept: if it moved to the queue this clears the
            // fresh record, otherwise it discards the refused one.
            drop(rl);
            continue;
        }
        if (process_record(s, w)) return 1;
        if (varl_statem_failed(s)) return -1;
        drop(rl);
    }
}

// Puts a handshake record already lying in the read buffer, its header at off, into
// processed_rcds, so that the next dtls1_fetch_record returns it as if it had just been opened. It
// is neither decrypted nor checked against a window here.
int dtls1_stash_listen_record(SSL* s, size_t length, const unsigned char* seq, size_t off) {
    TLS_RECORD_LAYER* rl = &s->rlayer;
    tls_records_zero(rl->rrec, tls_records_room(rl));
    TLS_RECORD* r = &rl->rrec[0];
    r->type = SSL3_RT_HANDSHAKE;
    r->length = length;
    std::memcpy(r->seq_num, seq, 8);
    rl->packet = rl->rbuf.buf + off;
    rl->packet_length = kHeader + length;
    r->data = rl->packet + kHeader;
    r->input = r->data;
    r->off = 0;
    // The bytes now belong to the stashed record, so the buffer must not report them as unread
    // input.
    rl->rbuf.left = 0;
    rl->rbuf.offset = 0;
    if (buffer_record(s, &rl->d->processed_rcds, seq) <= 0) return 0;
    return 1;
}

// ---- reading ----

int dtls1_read_bytes(SSL* s, int type, int* recvd_type, unsigned char* buf, size_t len, int peek,
                     size_t* readbytes) {
    // Returns data of the wanted type from at most one record and deals with other record types on
    // the way. A partly read record stays in rrec[0] with off and length adjusted, and the next
    // call continues there.
    TLS_RECORD_LAYER* rl = &s->rlayer;
    DTLS_RECORD_LAYER* d = rl->d;
    if (rl->rbuf.buf == nullptr && !ssl3_prepare_buffers(s)) return -1;
    if ((type != 0 && type != SSL3_RT_HANDSHAKE && type != SSL3_RT_APPLICATION_DATA) ||
        (peek && type != SSL3_RT_APPLICATION_DATA)) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return -1;
    }
    if (const int hs = ssl3_finish_pending_handshake(s); hs <= 0) return hs;
    TLS_RECORD* r = &rl->rrec[0];
    for (;;) {
        s->rwstate = RW_NOTHING;
        // Data set aside during the handshake is delivered first, once the handshake is complete
        // and the current record is used up.
        if (SSL_is_handshake_complete(s) && r->length == 0) pop_buffered_record(s, &d->buffered_app_data);
        // A timeout that was handled restarts the loop before any new record is fetched.
        if (dtls1_on_timeout(s) > 0) continue;
        if (varl_statem_failed(s)) return -1;
        if (r->length == 0 || rl->rstate == SSL_RSTATE_BODY) {
            rl->numrpipes = 0;
            const int ret = dtls1_fetch_record(s);
            if (ret <= 0) {
                const int f = dtls1_read_failed(s, ret);
                if (f > 0) continue;
                return f;
            }
            rl->numrpipes = 1;
        }
        // A non-empty record other than an alert ends the run of warnings that
        // tls_rl_count_warning keeps count of.
        if (r->type != SSL3_RT_ALERT && r->length != 0) rl->alert_count = 0;
        if (s->s3.change_cipher_spec && r->type != SSL3_RT_HANDSHAKE) {
            // Data that overtook Finished waits for the handshake's end.
            if (buffer_record(s, &d->buffered_app_data, r->seq_num) < 0) return -1;
            tls_record_mark_read(r);
            continue;
        }
        if ((s->shutdown & SSL_RECEIVED_SHUTDOWN) != 0) {
            tls_record_mark_read(r);
            s->rwstate = RW_NOTHING;
            return 0;
        }
        if (type == r->type ||
            (r->type == SSL3_RT_CHANGE_CIPHER_SPEC && type == SSL3_RT_HANDSHAKE && recvd_type != nullptr)) {
            // Without a read cipher, application data during a handshake would be unprotected, so
            // it is fatal.
            if (SSL_is_handshaking(s) && type == SSL3_RT_APPLICATION_DATA && s->enc_read_ctx == nullptr) {
                TLS_RL_FATAL(s, kAlertUnexpectedMessage, SSL_R_APP_DATA_IN_HANDSHAKE);
                return -1;
            }
            if (recvd_type != nullptr) *recvd_type = r->type;
            if (len == 0) {
                if (r->length == 0) r->read = 1;
                *readbytes = 0;
                return 0;
            }
            // One record at most: no read spans records.
            const size_t n = len < r->length ? len : r->length;
            if (n != 0) std::memcpy(buf, r->data + r->off, n);
            if (!peek) {
                if ((s->options & SSL_OP_CLEANSE_PLAINTEXT) != 0) VARNEL_wipe(r->data + r->off, n);
                // Reading 100 bytes of a 300-byte record leaves length 200 and off 100. A peek
                // skips this, so the same bytes are returned again.
                r->length -= n;
                r->off += n;
                if (r->length == 0) {
                    rl->rstate = SSL_RSTATE_HEADER;
                    r->off = 0;
                    r->read = 1;
                }
            }
            *readbytes = n;
            return 1;
        }
        if (r->type == SSL3_RT_ALERT) {
            if (!tls_rl_alert_read(s, r)) return -1;
            const int level = r->data[r->off], desc = r->data[r->off + 1];
            if (level == 1) {
                if (!tls_rl_count_warning(s, r, desc)) return -1;
                if (desc == kCloseNotify) {
                    s->shutdown |= SSL_RECEIVED_SHUTDOWN;
                    return 0;
                }
                continue;
            }
            if (level == 2) return tls_rl_fatal_alert_received(s, r, desc);
            TLS_RL_FATAL(s, kAlertIllegalParameter, SSL_R_UNKNOWN_ALERT_TYPE);
            return -1;
        }
        if ((s->shutdown & SSL_SENT_SHUTDOWN) != 0) {
            s->rwstate = RW_NOTHING;
            tls_record_mark_read(r);
            return 0;
        }
        if (r->type == SSL3_RT_CHANGE_CIPHER_SPEC) {
            // Earlier handshake messages are still missing.
            tls_record_mark_read(r);
            continue;
        }
        if (r->type == SSL3_RT_HANDSHAKE && !s->statem.in_handshake) {
            // Tested before the header is parsed, so the parser has a full message header to read.
            if (r->epoch != d->r_epoch || r->length < DTLS1_HM_HEADER_LENGTH) {
                tls_record_mark_read(r);
                continue;
            }
            DTLS_MESSAGE_HEADER h;
            dtls1_parse_message_header(r->data + r->off, &h);
            if (h.type == SSL3_MT_FINISHED) {
                // The peer repeated its last flight: ours was lost.
                if (dtls1_check_timeout_num(s) < 0) return -1;
                if (dtls1_retransmit_all(s) <= 0 && varl_statem_failed(s)) return -1;
                tls_record_mark_read(r);
                if (asks_retry(s)) return -1;
                continue;
            }
            // Another handshake message after completion puts the connection back in init and runs
            // the handshake function. The record is left unread for it.
            if (!SSL_is_handshake_complete(s)) {
                TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
                return -1;
            }
            varl_statem_put_in_init(s, 1);
            const int i = tamzel::call(s->handshake_func, s);
            if (i < 0) return i;
            if (i == 0) return -1;
            if (asks_retry(s)) return -1;
            continue;
        }
        if (r->type == SSL3_RT_CHANGE_CIPHER_SPEC || r->type == SSL3_RT_ALERT || r->type == SSL3_RT_HANDSHAKE) {
            TLS_RL_FATAL(s, kAlertUnexpectedMessage, ERR_R_INTERNAL_ERROR);
            return -1;
        }
        if (r->type == SSL3_RT_APPLICATION_DATA && s->s3.in_read_app_data && s->s3.total_renegotiations != 0 &&
            varl_statem_app_data_in_handshake_ok(s)) {
            // The record is not marked read, so the data is still there when the caller, told by
            // the value 2, comes back for it.
            s->s3.in_read_app_data = 2;
            return -1;
        }
        TLS_RL_FATAL(s, kAlertUnexpectedMessage, SSL_R_UNEXPECTED_RECORD);
        return -1;
    }
}

// ---- writing ----

int do_dtls1_write(SSL* s, int type, const unsigned char* buf, size_t len, int create_empty, size_t* written) {
    TLS_RECORD_LAYER* rl = &s->rlayer;
    if (rl->numwpipes != 0 && rl->wbuf[0].left != 0) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // A queued alert goes out before this record; if it cannot be sent, nothing is built and its
    // result is returned.
    if (s->s3.alert_dispatch) {
        const int ret = tamzel::call(s->method->dispatch_alert, s);
        if (ret <= 0) return ret;
    }
    if (len == 0 && !create_empty) return 0;
    if (len > ssl_send_fragment_limit(s)) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, SSL_R_EXCEEDS_MAX_FRAGMENT_SIZE);
        return 0;
    }
    if (rl->numwpipes == 0 && !ssl3_setup_write_buffer(s, 1, 0)) return -1;
    TLS_RECORD_BUFFER* b = &rl->wbuf[0];
    size_t mac_size = 0;
    if (!tls_rl_write_mac_size(s, &mac_size)) return -1;
    unsigned char* h = b->buf;
    h[0] = static_cast<unsigned char>(type);
    const int version =
        s->method->version == DTLS_ANY_VERSION && s->max_proto_version != DTLS1_BAD_VER ? DTLS1_VERSION : s->version;
    dtls_put16(h + 1, static_cast<size_t>(version));
    size_t eivlen = 0;
    if (!tls_rl_explicit_iv_length(s, &eivlen)) return -1;
    const size_t room = kHeader + eivlen + len + mac_size + 256;
    if (room > b->len) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return -1;
    }
    TLS_RECORD r{};
    r.type = type;
    r.rec_version = version;
    // The payload starts after the space for the explicit IV, so encryption can run in place over
    // the IV and data together.
    unsigned char* body = h + kHeader + eivlen;
    if (s->compress != nullptr) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, SSL_R_COMPRESSION_FAILURE);
        return -1;
    }
    if (len != 0) std::memmove(body, buf, len);
    r.data = body;
    r.input = body;
    r.length = len;
    const bool etm = (s->s3.flags & TLS1_FLAGS_ENCRYPT_THEN_MAC_WRITE) != 0;
    if (mac_size != 0 && !etm) {
        if (!tls_rl_append_mac(s, &r, body + len)) return -1;
        r.length += mac_size;
    }
    // The record now widens to take in the explicit IV. With a 16-byte IV, 100 bytes of data and a
    // 20-byte MAC, the length handed to encryption is 136.
    r.data = h + kHeader;
    r.input = r.data;
    r.length += eivlen;
    if (tamzel::call(s->method->ops->enc, s, &r, size_t{1}, 1, static_cast<TLS_RECORD_MAC_REF*>(nullptr), size_t{0}) < 1) {
        if (!varl_statem_failed(s)) TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return -1;
    }
    if (mac_size != 0 && etm) {
        if (!tls_rl_append_mac(s, &r, r.data + r.length)) return -1;
        r.length += mac_size;
    }
    unsigned char* p = dtls_put16(h + 3, rl->d->w_epoch);
    std::memcpy(p, rl->write_sequence + 2, 6);
    // The length can be filled in here at the earliest, since encryption and a trailing MAC may
    // have changed it.
    dtls_put16(p + 6, r.length);
    dtls_report(s, 1, 0, SSL3_RT_HEADER, h, kHeader);
    const size_t total = r.length + kHeader;
    // Stepped after the number was copied to the header and used for this record, so the first
    // record of an epoch carries 0.
    tls_seq_increment(rl->write_sequence);
    // The finished record stays in the buffer unsent, with left not set; the caller gets its full
    // size, header included.
    if (create_empty) {
        *written = total;
        return 1;
    }
    b->offset = 0;
    b->left = total;
    return tls_rl_write_encoded(s, type, buf, len, written);
}

int dtls1_write_bytes(SSL* s, int type, const void* buf, size_t len, size_t* written) {
    if (len > kMaxPlain) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return -1;
    }
    s->rwstate = RW_NOTHING;
    return do_dtls1_write(s, type, static_cast<const unsigned char*>(buf), len, 0, written);
}

// Runs a pending handshake before sending application data. An oversized write is an ordinary
// error here, whereas the same test in dtls1_write_bytes is fatal to the connection; data is not
// split over several records.
int dtls1_write_app_data_bytes(SSL* s, int type, const void* buf, size_t len, size_t* written) {
    if (SSL_is_handshaking(s) && s->statem.in_handshake == 0) {
        if (s->handshake_func == nullptr) {
            VARL_RAISE(ERR_LIB_SSL, SSL_R_CONNECTION_TYPE_NOT_SET);
            return -1;
        }
        const int i = tamzel::call(s->handshake_func, s);
        if (i < 0) return i;
        if (i == 0) {
            VARL_RAISE(ERR_LIB_SSL, SSL_R_SSL_HANDSHAKE_FAILURE);
            return -1;
        }
    }
    if (len > kMaxPlain) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_DTLS_MESSAGE_TOO_BIG);
        return -1;
    }
    return dtls1_write_bytes(s, type, buf, len, written);
}

int dtls1_flush_alert(SSL* s) { return tls_rl_send_queued_alert(s); }

}  // extern "C"
