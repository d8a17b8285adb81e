// The cipher filter: encrypts or decrypts in both directions.
#include "crypto/evp/filters/bio_evp_filter.h"
#include "internal/bio.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/evp_filters.h"

namespace {

using tamzel::bio::clear_retry;

// Reading takes large pieces from the next BIO; writing passes on output
// in pieces that stay in the first-level cache.
constexpr int kReadArea = 16384;
constexpr int kWritePiece = 4096;
// 288 is kDirect plus 32: a piece of 256 input bytes can also release a held block without its
// output reaching the input stored behind it.
constexpr int kOutOffset = 288;  // reading keeps at most this much output
constexpr int kDirect = 256;

// In reading, the front of buf holds converted output, tracked by buf_off and buf_len, and the
// part from kOutOffset on holds input, of which read_start to read_end is still to be converted.
// Writing puts its output at the front as well and drains it to the next BIO. finished keeps a
// flush from ending the cipher twice, and status is what BIO_CTRL_GET_CIPHER_STATUS reports.
struct BIO_CIPHER_STATE {
    int buf_len;
    int buf_off;
    int read_result;
    int finished;
    int status;
    EVP_CIPHER_CTX* cipher_ctx;
    unsigned char* read_start;
    unsigned char* read_end;
    unsigned char buf[kOutOffset + kReadArea];
};

BIO_CIPHER_STATE* state_of(BIO* b) { return static_cast<BIO_CIPHER_STATE*>(b->ptr); }

int enc_new(BIO* b) {
    return tamzel::bio::new_state<BIO_CIPHER_STATE>(b, "enc_new", [](BIO_CIPHER_STATE* s) {
        s->cipher_ctx = EVP_CIPHER_CTX_alloc();
        if (s->cipher_ctx == nullptr)
            return false;
        s->status = 1;
        // Equal pointers mean that no input is held, so the first enc_read goes to the next BIO.
        // read_result has to start positive or the read loop would not run.
        s->read_start = s->read_end = s->buf + kOutOffset;
        s->read_result = 1;
        return true;
    });
}

int enc_free(BIO* b) {
    return tamzel::bio::free_state<BIO_CIPHER_STATE>(b,
                                                     [](BIO_CIPHER_STATE* s) { EVP_CIPHER_CTX_dispose(s->cipher_ctx); });
}

int drain(BIO* b, BIO_CIPHER_STATE* s) { return tamzel::bio::drain_buffer(b, s); }

int enc_write(BIO* b, const char* in, int inl) {
    BIO_CIPHER_STATE* s = state_of(b);
    if (s == nullptr || b->next_bio == nullptr)
        return 0;
    clear_retry(b);
    // Output of an earlier call must leave first: the next EVP_CipherProcess writes over the front
    // of buf. If it cannot leave, none of the new input has been taken.
    int r = drain(b, s);
    if (r <= 0)
        return r;
    if (in == nullptr || inl <= 0)
        return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    int done = 0;
    while (done < inl) {
        // A write of 10000 bytes is handled as 4096, 4096 and 1808.
        int n = inl - done > kWritePiece ? kWritePiece : inl - done;
        s->buf_off = 0;
        if (!EVP_CipherProcess(s->cipher_ctx, s->buf, &s->buf_len, p + done, n)) {
            // Clearing the retry flags keeps a cipher failure from looking like a next BIO that is
            // merely busy.
            clear_retry(b);
            s->status = 0;
            return 0;
        }
        // The count moves on before the drain, because these bytes have already changed the
        // cipher's state. If their output gets stuck it stays in buf, and the caller must go on
        // after them, not repeat them.
        done += n;
        r = drain(b, s);
        if (r <= 0)
            return done > 0 ? done : r;
    }
    BIO_take_retry_from_next(b);
    return inl;
}

int enc_read(BIO* b, char* out, int outl) {
    BIO_CIPHER_STATE* s = state_of(b);
    if (out == nullptr || s == nullptr || b->next_bio == nullptr)
        return 0;
    // Output held from the last call comes before anything new. If it fills the request the loop
    // does not run; otherwise buf is empty and may be reused.
    int delivered = tamzel::bio::deliver_held(s, out, outl);
    // bs is the room a held block may need in the caller's buffer. A block size of 1 marks a
    // cipher that holds nothing back, so it needs none.
    int bs = EVP_CIPHER_CTX_block_size_of(s->cipher_ctx);
    if (bs == 1)
        bs = 0;
    int result = 0;
    unsigned char* area = s->buf + kOutOffset;
    while (delivered < outl && s->read_result > 0) {
        int want = outl - delivered;
        if (s->read_start == s->read_end) {
            s->read_start = s->read_end = area;
            int r = BIO_read_bytes(b->next_bio, area, kReadArea);
            if (r > 0)
                s->read_end = area + r;
            if (r <= 0) {
                // A retry keeps read_result positive, so the next call tries the source again with
                // the cipher state intact.
                if (b->next_bio->flags & BIO_FLAGS_SHOULD_RETRY) {
                    result = r;
                    break;
                }
                s->read_result = r;
                // The source has ended, so the cipher gives up its last block. Its verdict goes to
                // status and not into the return value, so a caller has to ask for it with
                // BIO_CTRL_GET_CIPHER_STATUS. If the last block does not fit in out, the rest
                // waits in buf for the next call.
                s->status = EVP_CipherFinish(s->cipher_ctx, s->buf, &s->buf_len);
                s->buf_off = 0;
                goto deliver;
            }
        }
        if (want > kDirect) {
            // Straight into the caller's buffer, keeping room for a held block.
            int n = static_cast<int>(s->read_end - s->read_start);
            // With 300 bytes wanted and a block size of 16, at most 284 go in, so the output still
            // fits when a held block comes out with them.
            if (n > want - bs)
                n = want - bs;
            int produced = 0;
            if (!EVP_CipherProcess(s->cipher_ctx, reinterpret_cast<unsigned char*>(out) + delivered, &produced,
                                   s->read_start, n)) {
                clear_retry(b);
                return 0;
            }
            s->read_start += n;
            delivered += produced;
            continue;
        }
        {
            // Small requests go through buf, as the output of one piece may be larger than what
            // the caller asked for. deliver_held hands over what fits and keeps the rest.
            int n = static_cast<int>(s->read_end - s->read_start);
            if (n > kDirect)
                n = kDirect;
            if (!EVP_CipherProcess(s->cipher_ctx, s->buf, &s->buf_len, s->read_start, n)) {
                clear_retry(b);
                s->status = 0;
                return 0;
            }
            s->read_start += n;
            s->buf_off = 0;
            s->read_result = 1;
            // A block cipher may take a short piece without giving any output; that is no end, so
            // more input is fetched.
            if (s->buf_len == 0)
                continue;
        }
    deliver: {
        int n = tamzel::bio::deliver_held(s, out + delivered, outl - delivered);
        if (n <= 0)
            break;
        delivered += n;
    }
    }
    clear_retry(b);
    BIO_take_retry_from_next(b);
    // Bytes already delivered take precedence over a retry or an end, which the next call then
    // meets again.
    if (delivered > 0)
        return delivered;
    return result != 0 ? result : s->read_result;
}

long enc_ctrl(BIO* b, int cmd, long num, void* ptr) {
    BIO_CIPHER_STATE* s = state_of(b);
    if (s == nullptr)
        return 0;
    switch (cmd) {
    case BIO_CTRL_RESET:
        s->finished = 0;
        s->status = 1;
        // Null for cipher, key and IV supplies nothing new; the context is restarted in the
        // direction it already had.
        if (!EVP_CipherInitEngine(s->cipher_ctx, nullptr, nullptr, nullptr, nullptr,
                                  EVP_CIPHER_CTX_direction_of(s->cipher_ctx)))
            return 0;
        return tamzel::bio::pass_on(b, cmd, num, ptr);
    case BIO_CTRL_EOF:
        return s->read_result <= 0 ? 1 : tamzel::bio::pass_on(b, cmd, num, ptr);
    case BIO_CTRL_PENDING:
    case BIO_CTRL_WPENDING:
        return s->buf_len - s->buf_off > 0 ? s->buf_len - s->buf_off : tamzel::bio::pass_on(b, cmd, num, ptr);
    case BIO_CTRL_FLUSH:
        // The first round sends what waits in buf, then the cipher is finished and its last block
        // goes out in the second round, after which the flush is passed on. Because finished stays
        // set, a flush repeated after a retry sends the rest of that block without finishing
        // again, and so does a later flush until a reset.
        for (;;) {
            while (s->buf_off != s->buf_len) {
                int r = enc_write(b, nullptr, 0);
                if (r < 0)
                    return r;
                if (s->buf_off != s->buf_len)
                    return 0;
            }
            if (s->finished)
                return tamzel::bio::pass_on(b, cmd, num, ptr);
            s->finished = 1;
            s->buf_off = 0;
            s->status = EVP_CipherFinish(s->cipher_ctx, s->buf, &s->buf_len);
            if (s->status <= 0)
                return s->status;
        }
    case BIO_CTRL_DUP: {
        BIO* dup = static_cast<BIO*>(ptr);
        // The duplicate must already have its own state record. It receives the cipher context,
        // but not the bytes waiting in buf.
        int r = EVP_CIPHER_CTX_copy(state_of(dup)->cipher_ctx, s->cipher_ctx);
        if (r)
            dup->init = 1;
        return r;
    }
    case BIO_CTRL_DO_STATE_MACHINE:
        return tamzel::bio::pass_on_state_machine(b, num, ptr);
    case BIO_CTRL_GET_CIPHER_STATUS:
        return s->status;
    case BIO_CTRL_GET_CIPHER_CTX:
        *static_cast<EVP_CIPHER_CTX**>(ptr) = s->cipher_ctx;
        // The caller can set up the cipher through this pointer without BIO_install_cipher, so the
        // BIO is marked ready. The context still belongs to the filter, and enc_free disposes of
        // it.
        b->init = 1;
        return 1;
    default:
        return tamzel::bio::pass_on(b, cmd, num, ptr);
    }
}

constexpr BIO_meth kCipher = tamzel::bio::make_method({
    .type = BIO_TYPE_CIPHER,
    .name = "cipher",
    .write = enc_write,
    .read = enc_read,
    .ctrl = enc_ctrl,
    .create = enc_new,
    .destroy = enc_free,
    .callback_ctrl = tamzel::bio::filter_callback_ctrl,
});

}  // namespace

extern "C" {

const BIO_meth* BIO_filter_cipher(void) { return &kCipher; }

int BIO_install_cipher(BIO* b, const EVP_CIPHER* cipher, const unsigned char* key, const unsigned char* iv, int enc) {
    BIO_CIPHER_STATE* s = b != nullptr ? state_of(b) : nullptr;
    if (s == nullptr)
        return 0;
    // A callback is asked before the cipher is set and can refuse with a result of 0 or less. It
    // is called again after success, and its result then replaces the 1. callback_ex takes
    // precedence when both are present.
    if (b->callback_ex != nullptr) {
        if (tamzel::call(b->callback_ex, b, BIO_CB_CTRL, reinterpret_cast<const char*>(cipher), size_t{0},
                         BIO_CTRL_SET, static_cast<long>(enc), 1, static_cast<size_t*>(nullptr)) <= 0)
            return 0;
    } else if (b->callback != nullptr) {
        if (tamzel::call(b->callback, b, BIO_CB_CTRL, reinterpret_cast<const char*>(cipher), BIO_CTRL_SET,
                         static_cast<long>(enc), 0L) <= 0)
            return 0;
    }
    b->init = 1;
    if (!EVP_CipherInitEngine(s->cipher_ctx, cipher, nullptr, key, iv, enc))
        return 0;
    if (b->callback_ex != nullptr)
        return static_cast<int>(tamzel::call(b->callback_ex, b, BIO_CB_CTRL | BIO_CB_RETURN,
                                             reinterpret_cast<const char*>(cipher), size_t{0}, BIO_CTRL_SET,
                                             static_cast<long>(enc), 1, static_cast<size_t*>(nullptr)));
    if (b->callback != nullptr)
        return static_cast<int>(tamzel::call(b->callback, b, BIO_CB_CTRL | BIO_CB_RETURN,
                                             reinterpret_cast<const char*>(cipher), BIO_CTRL_SET,
                                             static_cast<long>(enc), 1L));
    return 1;
}

}  // extern "C"

TAMZEL_SLOT(BIO_filter_cipher, BIO_filter_cipher);
TAMZEL_SLOT(BIO_install_cipher, BIO_install_cipher);
