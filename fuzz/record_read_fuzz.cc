// TLS records from the peer into a connection's record reader over a BIO
// pair: every record accepted stays inside the read buffer and the
// plaintext limit, and every refusal that is not a wait for more bytes is a
// fatal error of the connection. The first byte picks the version table,
// the role, whether the handshake waits for the peer's first message, the
// pipelines, and whether the caller's reader (with or without peek) runs
// instead of the record reader.
#include <cstdint>

#include "fuzz/fuzz_target.h"
#include "ssl/record/record.h"
#include "varnel/bio.h"
#include "varnel/err.h"

TAMZEL_FUZZ_TARGET(record_read) {
    if (size == 0 || size > (1 << 16)) return 0;
    const uint8_t pick = data[0];
    const SSL_PROTOCOL_TABLE* m = (pick & 1) != 0 ? tls13_method() : tls12_method();
    SSL_CTX* ctx = SSL_CTX_create(m);
    SSL* s = ctx != nullptr ? SSL_new(ctx) : nullptr;
    BIO* near = nullptr;
    BIO* far = nullptr;
    if (s != nullptr && BIO_new_pair(&near, 1 << 16, &far, 1 << 16)) {
        s->rbio = near;
        s->server = (pick & 2) != 0;
        s->first_packet = (pick & 4) != 0;
        s->statem.in_init = 0;
        s->version = TLS1_2_VERSION;
        s->max_pipelines = (pick >> 4) & 3;
        BIO_write_bytes(far, data + 1, static_cast<int>(size - 1));
        const bool bytes = (pick & 8) != 0;
        for (int i = 0; i < 4096; i++) {
            if (bytes) {
                // Through the caller's reader: application data out, the
                // rest dealt with inside.
                unsigned char out[512];
                size_t n = 0;
                const int ret = ssl3_read_bytes(s, 23, nullptr, out, sizeof out, (pick & 0x40) != 0, &n);
                if (ret == 1) {
                    FUZZ_CHECK(n >= 1 && n <= sizeof out);
                    continue;
                }
                const bool waiting = s->rwstate == SSL_RW_READING && BIO_check_flags(near, BIO_FLAGS_SHOULD_RETRY) != 0;
                FUZZ_CHECK(ret == 0 ? (s->shutdown & SSL_RECEIVED_SHUTDOWN) != 0 : waiting || varl_statem_failed(s));
                break;
            }
            const int ret = ssl3_get_record(s);
            if (ret <= 0) {
                const bool waiting = s->rwstate == SSL_RW_READING && BIO_check_flags(near, BIO_FLAGS_SHOULD_RETRY) != 0;
                FUZZ_CHECK(waiting || varl_statem_failed(s));
                break;
            }
            const TLS_RECORD_LAYER& rl = s->rlayer;
            FUZZ_CHECK(rl.numrpipes >= 1 && rl.numrpipes <= SSL_MAX_PIPELINES);
            for (size_t j = 0; j < rl.numrpipes; j++) {
                const TLS_RECORD& r = rl.rrec[j];
                FUZZ_CHECK(r.length <= 16384);
                FUZZ_CHECK(r.data >= rl.rbuf.buf && r.data + r.length <= rl.rbuf.buf + rl.rbuf.len);
            }
        }
        s->rbio = nullptr;
    }
    SSL_release(s);
    SSL_CTX_release(ctx);
    BIO_release(near);
    BIO_release(far);
    ERR_empty_queue();
    return 0;
}
