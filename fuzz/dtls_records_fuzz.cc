// DTLS records and handshake fragments from the peer. The first byte picks
// the reader: the handshake message reader (fragments, reassembly,
// buffering, the restart after a HelloVerifyRequest) or the application
// data reader of a finished connection (records, epochs, the replay
// window). The rest is datagrams, each prefixed by a 2-byte length. Every
// message handed back is whole with a single-fragment header and in
// sequence, every record is delivered at most once, and the buffers stay
// within their bounds.
#include <cstdint>
#include <cstring>
#include <deque>
#include <set>
#include <string>

#include "fuzz/fuzz_target.h"
#include "internal/dtls_impl.h"
#include "internal/statem_impl.h"
#include "varnel/bio.h"
#include "varnel/err.h"

namespace {

// The queue lives in the fuzz target's frame and the BIO holds only a pointer to it, so it must
// outlast the connection that reads from it.
struct Datagrams {
    std::deque<std::string> q;
};

// Each call hands out one datagram and drops what does not fit, as a datagram socket does: a
// 100-byte entry read with len 13 gives 13 bytes and the other 87 are gone. Retry flags are
// cleared first so that an earlier empty read does not mark this one.
int dgram_read(BIO* b, char* out, int len) {
    auto* d = static_cast<Datagrams*>(BIO_get_impl_data(b));
    BIO_remove_flags(b, BIO_FLAGS_RETRY_MASK);
    if (d->q.empty()) {
        // An exhausted queue reports "try again" rather than an end or a hard error; the read
        // loops stop on it.
        BIO_add_flags(b, BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY);
        return -1;
    }
    const std::string g = d->q.front();
    d->q.pop_front();
    const size_t n = g.size() < static_cast<size_t>(len) ? g.size() : static_cast<size_t>(len);
    std::memcpy(out, g.data(), n);
    return static_cast<int>(n);
}
// Output is discarded but reported as fully written, so replies never hold up the reader.
int dgram_write(BIO*, const char*, int len) { return len; }
long dgram_ctrl(BIO*, int cmd, long, void*) {
    if (cmd == BIO_CTRL_FLUSH) return 1;
    if (cmd == BIO_CTRL_DGRAM_QUERY_MTU) return 1400;
    return 0;
}

// The method table is built on the first call and shared by all later runs, so it is not released
// with the connection.
const BIO_meth* dgram_meth() {
    static BIO_meth* m = [] {
        BIO_meth* mm = BIO_meth_new(BIO_TYPE_SOURCE_SINK | 0x6E, "datagram fuzz input");
        BIO_meth_put_read(mm, dgram_read);
        BIO_meth_put_write(mm, dgram_write);
        BIO_meth_put_ctrl(mm, dgram_ctrl);
        return mm;
    }();
    return m;
}

// Big-endian 24-bit value: 00 01 02 gives 258. Going through unsigned char keeps bytes of 0x80 and
// above from being sign-extended.
uint32_t get24(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return uint32_t{u[0]} << 16 | uint32_t{u[1]} << 8 | u[2];
}

void bounded(SSL* s) {
    FUZZ_CHECK(s->d1->buffered_bytes <= DTLS_BUFFERED_MESSAGE_BYTES_MAX);
    FUZZ_CHECK(pqueue_count(s->d1->buffered_messages) <= 10);
    FUZZ_CHECK(pqueue_count(s->rlayer.d->unprocessed_rcds.q) <= DTLS_RECORD_QUEUE_MAX);
    FUZZ_CHECK(pqueue_count(s->rlayer.d->buffered_app_data.q) <= DTLS_RECORD_QUEUE_MAX);
}

// Sets up the handshake state by hand instead of running a handshake. Bit 2 of pick selects a
// server that has sent its HelloVerifyRequest and expects sequence number 1, otherwise a client
// waiting for the ServerHello; bit 4 sets the change-cipher-spec flag beforehand.
void read_messages(SSL* s, uint8_t pick) {
    if ((pick & 2) != 0) {
        SSL_become_server(s);
        s->statem.step = TLS_STEP_SERVER_WRITE_HELLO_VERIFY_REQUEST;
        s->d1->handshake_read_seq = 1;
    } else {
        SSL_become_client(s);
        s->statem.step = TLS_STEP_CLIENT_READ_SERVER_HELLO;
    }
    if ((pick & 4) != 0) s->s3.change_cipher_spec = 1;
    s->init_buf = BUF_MEM_new();
    ssl3_init_finished_mac(s);
    s->statem.in_init = 1;
    s->statem.in_handshake = 1;
    for (int n = 0; n < 64 && s->statem.flow != FLOW_ERROR; n++) {
        // Taken before the call, because reading a message moves handshake_read_seq on.
        const uint16_t expected = s->d1->handshake_read_seq;
        int mt = -1;
        if (dtls_get_reassembled_message(s, &mt) != 1) break;
        bounded(s);
        // A change-cipher-spec message has no handshake header, so the header checks below do not
        // apply.
        if (mt == SSL3_MT_CHANGE_CIPHER_SPEC) continue;
        const char* h = s->init_buf->data;
        FUZZ_CHECK(static_cast<unsigned char>(h[0]) == mt);
        FUZZ_CHECK(get24(h + 1) == s->init_num);
        // The 12-byte header holds type, length at 1, sequence at 4, fragment offset at 6 and
        // fragment length at 9. A reassembled message must look unfragmented: offset 0 and
        // fragment length equal to the full length.
        FUZZ_CHECK(get24(h + 6) == 0 && get24(h + 9) == s->init_num);
        FUZZ_CHECK(s->init_num == s->s3.message_size);
        const uint16_t seq = static_cast<uint16_t>(static_cast<unsigned char>(h[4]) << 8 | static_cast<unsigned char>(h[5]));
        // Sequence 0 is also accepted when another number was expected, which covers the restart;
        // the next expected number is then 1. The cast below lets 65535 wrap to 0.
        FUZZ_CHECK(seq == expected || seq == 0);
        FUZZ_CHECK(s->d1->handshake_read_seq == static_cast<uint16_t>(seq + 1));
        if (mt != SSL3_MT_FINISHED) {
            size_t len = 0;
            FUZZ_CHECK(dtls_read_message_body(s, &len) == 1 && len == s->init_num);
        }
    }
    // The loop can break before its own bounds check, and a read that returns no message may still
    // have buffered fragments.
    bounded(s);
}

void read_records(SSL* s, uint8_t pick) {
    SSL_become_client(s);
    s->statem.flow = FLOW_FINISHED;
    s->statem.step = TLS_STEP_OK;
    s->statem.in_init = 0;
    if ((pick & 2) != 0) dtls1_advance_epoch(s, 0);
    std::set<std::string> seen;
    for (int n = 0; n < 256 && s->statem.flow != FLOW_ERROR; n++) {
        // Larger than the 16384 bytes a record may deliver, so one read empties a record. A
        // remainder left for the next read would show the same sequence number again and trip the
        // check below.
        unsigned char buf[17000];
        size_t got = 0;
        int type = 0;
        if (dtls1_read_bytes(s, SSL3_RT_APPLICATION_DATA, &type, buf, sizeof buf, 0, &got) <= 0) break;
        FUZZ_CHECK(got <= 16384);
        // A record is read at once: its sequence number is never seen twice.
        const TLS_RECORD& r = s->rlayer.rrec[0];
        // The length of 8 is given explicitly because sequence numbers contain zero bytes, at
        // which a plain C string would end.
        FUZZ_CHECK(seen.insert(std::string(reinterpret_cast<const char*>(r.seq_num), 8)).second);
        bounded(s);
    }
}

}  // namespace

TAMZEL_FUZZ_TARGET(dtls_records) {
    if (size == 0 || size > (1 << 17)) return 0;
    const uint8_t pick = data[0];
    Datagrams in;
    // Cuts the input into datagrams: 00 03 61 62 63 gives one of three bytes. A length beyond the
    // end is clipped to what is left, a length of 0 queues an empty datagram, and a single
    // trailing byte is ignored. Each pass moves at least two bytes on, so the loop ends.
    for (size_t at = 1; at + 2 <= size;) {
        const size_t len = size_t{data[at]} << 8 | data[at + 1];
        at += 2;
        const size_t n = len < size - at ? len : size - at;
        in.q.emplace_back(reinterpret_cast<const char*>(data + at), n);
        at += n;
    }
    SSL_CTX* ctx = SSL_CTX_create((pick & 8) != 0 ? dtls10_method() : dtls12_method());
    SSL* s = ctx != nullptr ? SSL_new(ctx) : nullptr;
    BIO* b = s != nullptr ? BIO_create(dgram_meth()) : nullptr;
    if (b != nullptr) {
        BIO_set_impl_data(b, &in);
        BIO_set_ready(b, 1);
        // One BIO serves both directions. It goes with the connection from here on, so only
        // SSL_release follows for it.
        SSL_attach_bios(s, b, b);
        if ((pick & 1) != 0)
            read_records(s, pick);
        else
            read_messages(s, pick);
    }
    SSL_release(s);
    SSL_CTX_release(ctx);
    ERR_empty_queue();
    return 0;
}
