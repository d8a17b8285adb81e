// The "linebuffer" filter: output is collected up to line ends.
#include <cstring>

#include "bio_filter.h"
#include "internal/bio.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"

namespace {

using tamzel::bio::clear_retry;
using tamzel::bio::partial;

// Gathers written bytes in a private buffer and hands them to the next BIO when a line end
// arrives, when the buffer cannot hold more, or on a flush. Reads and gets go straight to the next
// BIO and never touch the buffer. The write path and the flush and size commands share one
// LineCtx, kept in b->ptr. Text after the last line end stays behind, so a writer must flush
// before releasing the BIO: linebuffer_free discards what is left.
constexpr int kDefaultSize = 10240;

// The obuf_len pending bytes sit at the front of obuf, and obuf_len never exceeds obuf_size;
// copies into the buffer rely on that difference as free space.
struct LineCtx {
    char* obuf;
    int obuf_size;
    int obuf_len;
};

LineCtx* ctx_of(BIO* b) { return static_cast<LineCtx*>(b->ptr); }

int linebuffer_new(BIO* b) {
    auto* c = static_cast<LineCtx*>(VARL_zalloc(sizeof(LineCtx)));
    if (!c) {
        VARL_RAISE(ERR_LIB_BIO, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    c->obuf = static_cast<char*>(VARL_malloc(kDefaultSize));
    if (!c->obuf) {
        VARL_RAISE(ERR_LIB_BIO, ERR_R_MALLOC_FAILURE);
        VARL_free(c);
        return 0;
    }
    c->obuf_size = kDefaultSize;
    b->ptr = c;
    b->init = 1;
    b->flags = 0;
    return 1;
}

int linebuffer_free(BIO* b) {
    LineCtx* c = ctx_of(b);
    if (!c) return 0;
    VARL_clear_free(c->obuf, static_cast<size_t>(c->obuf_size));  // what passed through may be secret
    VARL_free(c);
    b->ptr = nullptr;
    b->init = 0;
    b->flags = 0;
    return 1;
}

// Writes the buffered bytes once, keeping what was not taken at the front.
int write_buffer(BIO* b, LineCtx* c) {
    int i = BIO_write_bytes(b->next_bio, c->obuf, c->obuf_len);
    if (i <= 0) return i;
    // The two ranges can overlap, hence memmove. With 10 bytes pending and 4 taken, the last 6
    // move to offset 0 and obuf_len becomes 6.
    if (i < c->obuf_len) std::memmove(c->obuf, c->obuf + i, static_cast<size_t>(c->obuf_len - i));
    c->obuf_len -= i;
    return i;
}

// Returns how many bytes of `in` were accepted, whether sent on or only buffered. With "ab"
// pending, "c\nde" first completes and sends "abc\n"; a second round finds no line end and stores
// "de", so the result is 4.
int linebuffer_write(BIO* b, const char* in, int inl) {
    LineCtx* c = ctx_of(b);
    if (!in || inl <= 0 || !c || !b->next_bio) return 0;
    clear_retry(b);
    int num = 0;
    bool found_nl;
    do {
        const char* p = in;
        const char* end = in + inl;
        while (p < end && *p != '\n') ++p;
        found_nl = p < end;
        if (found_nl) ++p;
        // Complete the buffered line, or make room for this one.
        while (c->obuf_len > 0 && (found_nl || p - in > c->obuf_size - c->obuf_len)) {
            // A full buffer gives i = 0: nothing is added, and the write below makes room.
            int i = c->obuf_size - c->obuf_len;
            if (p - in < i) i = static_cast<int>(p - in);
            std::memcpy(c->obuf + c->obuf_len, in, static_cast<size_t>(i));
            c->obuf_len += i;
            in += i;
            inl -= i;
            num += i;
            // Bytes appended are accepted: they stay buffered even when
            // the write below is refused.
            int r = write_buffer(b, c);
            if (r <= 0) {
                BIO_take_retry_from_next(b);
                return partial(num, r);
            }
        }
        // With the buffer empty, a whole line (or one too long to buffer)
        // goes straight on.
        if ((found_nl || p - in > c->obuf_size) && p - in > 0) {
            while (in < p) {
                int r = BIO_write_bytes(b->next_bio, in, static_cast<int>(p - in));
                if (r <= 0) {
                    BIO_take_retry_from_next(b);
                    return partial(num, r);
                }
                num += r;
                in += r;
                inl -= r;
            }
        }
    } while (found_nl && inl > 0);
    // What remains has no line end and is sure to fit: either there was room behind the pending
    // bytes, or the buffer is empty and the rest is at most obuf_size long.
    if (inl > 0) {
        std::memcpy(c->obuf + c->obuf_len, in, static_cast<size_t>(inl));
        c->obuf_len += inl;
        num += inl;
    }
    return num;
}

int linebuffer_read(BIO* b, char* out, int outl) {
    if (!out || !b->ptr || !b->next_bio) return 0;
    int r = BIO_read_bytes(b->next_bio, out, outl);
    clear_retry(b);
    BIO_take_retry_from_next(b);
    return r;
}

int linebuffer_puts(BIO* b, const char* s) { return linebuffer_write(b, s, static_cast<int>(std::strlen(s))); }

int linebuffer_gets(BIO* b, char* out, int size) {
    if (!b->ptr || !b->next_bio) return 0;
    return BIO_gets(b->next_bio, out, size);
}

// False, with the buffer as it was, when the new one cannot be had.
bool set_size(LineCtx* c, long num) {
    // A size at or under the default succeeds without any change, so the buffer never drops below
    // 10240 bytes.
    if (num <= kDefaultSize || num == c->obuf_size) return true;
    auto* p = static_cast<char*>(VARL_malloc(static_cast<size_t>(num)));
    if (!p) return false;
    if (c->obuf_len > num) c->obuf_len = static_cast<int>(num);
    std::memcpy(p, c->obuf, static_cast<size_t>(c->obuf_len));
    VARL_clear_free(c->obuf, static_cast<size_t>(c->obuf_size));
    c->obuf = p;
    c->obuf_size = static_cast<int>(num);
    return true;
}

long linebuffer_ctrl(BIO* b, int cmd, long num, void* ptr) {
    LineCtx* c = ctx_of(b);
    switch (cmd) {
    case BIO_CTRL_RESET:
        // Pending bytes are dropped, not written, before the reset goes down the chain.
        c->obuf_len = 0;
        return tamzel::bio::pass_on(b, cmd, num, ptr);
    case BIO_CTRL_INFO:
        return c->obuf_len;
    case BIO_CTRL_WPENDING:
        // The answer is this buffer's count or, when that is 0, the next BIO's; the two are not
        // added.
        return c->obuf_len != 0 ? c->obuf_len : tamzel::bio::pass_on(b, cmd, num, ptr);
    case BIO_CTRL_FLUSH:
        if (!b->next_bio) return 0;
        // One write may take only part, so this repeats until the buffer is empty. The next BIO is
        // flushed only after that; a refusal returns early with the rest still pending.
        while (c->obuf_len > 0) {
            clear_retry(b);
            int r = write_buffer(b, c);
            BIO_take_retry_from_next(b);
            if (r <= 0) return r;
        }
        return BIO_ctrl(b->next_bio, cmd, num, ptr);
    case BIO_CTRL_DUP:
        // ptr is the new BIO. It gets the same buffer size, while the pending bytes stay with this
        // one.
        return BIO_ctrl_int_arg(static_cast<BIO*>(ptr), BIO_CTRL_SET_BUFF_SIZE, c->obuf_size, 1) > 0;
    case BIO_CTRL_DO_STATE_MACHINE:
        return tamzel::bio::pass_on_state_machine(b, num, ptr);
    case BIO_CTRL_SET_BUFF_SIZE:
        if (set_size(c, num)) return 1;
        VARL_RAISE(ERR_LIB_BIO, ERR_R_MALLOC_FAILURE);
        return 0;
    default:
        return tamzel::bio::pass_on(b, cmd, num, ptr);
    }
}

constexpr BIO_meth kLinebuffer = tamzel::bio::make_method({
    .type = BIO_TYPE_LINEBUFFER,
    .name = "linebuffer",
    .write = linebuffer_write,
    .read = linebuffer_read,
    .puts = linebuffer_puts,
    .gets = linebuffer_gets,
    .ctrl = linebuffer_ctrl,
    .create = linebuffer_new,
    .destroy = linebuffer_free,
    .callback_ctrl = tamzel::bio::filter_callback_ctrl,
});

}  // namespace

extern "C" const BIO_meth* BIO_filter_linebuffer(void) { return &kLinebuffer; }

TAMZEL_SLOT(BIO_filter_linebuffer, BIO_filter_linebuffer);
