// The "readbuffer" filter: keeps every byte read so the reader can seek back.
#include <cstdint>
#include <cstring>

#include "bio_filter.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"

namespace {

using tamzel::bio::BufferCtx;
using tamzel::bio::buffer_ctx_of;
using tamzel::bio::clear_retry;
using tamzel::bio::kDefaultBufferSize;
using tamzel::bio::partial;

// Stores what it reads from the next BIO in one growing buffer, so that a seek can return to bytes
// already delivered. ibuf_off is the read position counted from the first stored byte, and
// ibuf_len is the number of bytes waiting there. Read and gets use up the waiting bytes first,
// then call reserve and append fresh input at ibuf_off. Nothing is dropped while the BIO lives, so
// memory grows with the amount read.
int readbuffer_new(BIO* b) {
    auto* c = static_cast<BufferCtx*>(VARL_zalloc(sizeof(BufferCtx)));
    if (!c) return 0;
    c->ibuf_size = kDefaultBufferSize;
    c->ibuf = static_cast<char*>(VARL_zalloc(kDefaultBufferSize));
    if (!c->ibuf) {
        VARL_free(c);
        return 0;
    }
    b->ptr = c;
    b->init = 1;
    return 1;
}

// Makes room for `wanted` bytes behind everything read, in 4096-byte steps
// (`extra` more for gets); false when the size cannot be had.
bool reserve(BufferCtx* c, int wanted, int extra) {
    // Rounds up to a multiple of 4096: offset 4000 and 200 more give 4200 + 4095 = 8295, hence
    // 8192. The sum is made in 64 bits so that it cannot wrap before the limit check.
    uint64_t need = (static_cast<uint64_t>(c->ibuf_off) + static_cast<uint64_t>(wanted) +
                     static_cast<uint64_t>(kDefaultBufferSize - 1 + extra)) /
                    kDefaultBufferSize * kDefaultBufferSize;
    if (need <= static_cast<uint64_t>(c->ibuf_size)) return true;
    if (need > 0x7FFFFFFF) return false;
    // Wiped like the buffer itself on release: what was read may be a key.
    auto* p = static_cast<char*>(
        VARL_clear_realloc(c->ibuf, static_cast<size_t>(c->ibuf_size), static_cast<size_t>(need)));
    if (!p) return false;
    c->ibuf = p;
    c->ibuf_size = static_cast<int>(need);
    return true;
}

int readbuffer_read(BIO* b, char* out, int outl) {
    BufferCtx* c = buffer_ctx_of(b);
    if (!out || outl == 0 || !c || !b->next_bio) return 0;
    clear_retry(b);
    int num = 0;
    for (;;) {
        int i = outl < c->ibuf_len ? outl : c->ibuf_len;
        if (i > 0) {
            std::memcpy(out, c->ibuf + c->ibuf_off, static_cast<size_t>(i));
            c->ibuf_off += i;
            c->ibuf_len -= i;
            num += i;
            out += i;
            outl -= i;
        }
        if (outl == 0) return num;
        if (!reserve(c, outl, 0)) return num;  // what was taken stays reported
        // Reached only with ibuf_len at 0, so ibuf_off is also the end of the stored data and
        // nothing unread is overwritten. After a short read the loop comes back to ask for the
        // remainder.
        i = BIO_read_bytes(b->next_bio, c->ibuf + c->ibuf_off, outl);
        if (i <= 0) {
            BIO_take_retry_from_next(b);
            return partial(num, i);
        }
        c->ibuf_len = i;
    }
}

int readbuffer_write(BIO*, const char*, int) { return 0; }
int readbuffer_puts(BIO*, const char*) { return 0; }

int readbuffer_gets(BIO* b, char* out, int size) {
    BufferCtx* c = buffer_ctx_of(b);
    if (size <= 0 || !c || !b->next_bio) return 0;
    clear_retry(b);
    // One byte is kept for the terminator, so size 1 gives an empty string and returns 0.
    int room = size - 1;
    int num = 0;
    while (room > 0 && c->ibuf_len > 0) {
        char ch = c->ibuf[c->ibuf_off++];
        --c->ibuf_len;
        *out++ = ch;
        ++num;
        --room;
        // Ends this loop and also skips the reading part below.
        if (ch == '\n') room = 0;
    }
    if (room > 0) {  // no line end among the waiting bytes
        if (!reserve(c, room, 1)) {
            *out = '\0';
            return num;
        }
        while (room > 0) {
            // Reading single bytes takes nothing beyond the line end from the next BIO. ibuf_len
            // stays 0 because each byte is delivered at once.
            int i = BIO_read_bytes(b->next_bio, c->ibuf + c->ibuf_off, 1);
            if (i <= 0) {
                BIO_take_retry_from_next(b);
                *out = '\0';
                return partial(num, i);
            }
            char ch = c->ibuf[c->ibuf_off++];
            *out++ = ch;
            ++num;
            --room;
            if (ch == '\n') break;
        }
    }
    *out = '\0';
    return num;
}

long readbuffer_ctrl(BIO* b, int cmd, long num, void* ptr) {
    BufferCtx* c = buffer_ctx_of(b);
    switch (cmd) {
    case BIO_CTRL_RESET:
    case BIO_CTRL_SEEK: {
        // The end stays fixed wherever the position moves: at offset 100 with 20 waiting it is
        // 120, and a seek to 30 then leaves 90 waiting.
        long end = static_cast<long>(c->ibuf_off) + c->ibuf_len;
        if (num < 0 || num > end) return 0;
        c->ibuf_off = static_cast<int>(num);
        c->ibuf_len = static_cast<int>(end - num);
        return 1;
    }
    case BIO_CTRL_INFO:
    case BIO_CTRL_TELL:
        return c->ibuf_off;
    case BIO_CTRL_EOF:
        if (c->ibuf_len > 0) return 0;
        return b->next_bio ? BIO_ctrl(b->next_bio, cmd, num, ptr) : 1;
    case BIO_CTRL_PENDING:
        return c->ibuf_len != 0 ? c->ibuf_len : tamzel::bio::pass_on(b, cmd, num, ptr);
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
        return 1;
    default:
        return 0;
    }
}

constexpr BIO_meth kReadbuffer = tamzel::bio::make_method({
    .type = BIO_TYPE_BUFFER,
    .name = "readbuffer",
    .write = readbuffer_write,
    .read = readbuffer_read,
    .puts = readbuffer_puts,
    .gets = readbuffer_gets,
    .ctrl = readbuffer_ctrl,
    .create = readbuffer_new,
    .destroy = tamzel::bio::buffer_ctx_free,
    .callback_ctrl = tamzel::bio::filter_callback_ctrl,
});

}  // namespace

extern "C" const BIO_meth* BIO_filter_readbuffer(void) { return &kReadbuffer; }

TAMZEL_SLOT(BIO_filter_readbuffer, BIO_filter_readbuffer);
