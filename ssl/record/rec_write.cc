// Handing encoded records to the write BIO, and the rules for a write that
// is repeated after a non-blocking BIO took only part of it.
#include "internal/err.h"
#include "src/runtime/runtime.h"
#include "ssl/record/record.h"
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
        s->rwstate = SSL_RW_WRITING;
        // A buffer holds at most a few records: its length fits an int.
        const int ret = BIO_write_bytes(s->wbio, b->buf + b->offset, static_cast<int>(b->left));
        if (ret >= 0 && static_cast<size_t>(ret) == b->left) {
            b->offset += b->left;
            b->left = 0;
            if (i + 1 < rl->numwpipes) {
                i++;
                continue;
            }
            s->rwstate = SSL_RW_NOTHING;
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
