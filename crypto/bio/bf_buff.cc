// The "buffer" filter: buffers input and output in front of the next BIO.
#include <algorithm>
#include <cstring>

#include "bio_filter.h"
#include "internal/bio.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"

namespace {

using tamzel::bio::BufferCtx;
using tamzel::bio::buffer_ctx_of;
using tamzel::bio::clear_retry;
using tamzel::bio::kDefaultBufferSize;
using tamzel::bio::partial;

// What passes through may be secret (credentials, keys): buffers are wiped
// over their whole allocation before they go back.
void release_input(BufferCtx* c) {
    // ibuf_alloc is above 0 only after preset read data outgrew ibuf_size. With a size of 5000 and
    // 9000 bytes of data the block has 9000 bytes, and wiping 5000 would miss the rest. Callers
    // must replace ibuf or drop the context, as the pointer is not cleared here.
    if (c->ibuf) VARL_clear_free(c->ibuf, static_cast<size_t>(std::max(c->ibuf_size, c->ibuf_alloc)));
    c->ibuf_alloc = 0;
}
void release_output(BufferCtx* c) {
    if (c->obuf) VARL_clear_free(c->obuf, static_cast<size_t>(c->obuf_size));
}

int buffer_new(BIO* b) {
    auto* c = static_cast<BufferCtx*>(VARL_zalloc(sizeof(BufferCtx)));
    if (!c) return 0;
    c->ibuf_size = c->obuf_size = kDefaultBufferSize;
    c->ibuf = static_cast<char*>(VARL_malloc(kDefaultBufferSize));
    c->obuf = static_cast<char*>(VARL_malloc(kDefaultBufferSize));
    // One of the two may have succeeded, so both go back along with the context, and b stays as it
    // was.
    if (!c->ibuf || !c->obuf) {
        VARL_free(c->ibuf);
        VARL_free(c->obuf);
        VARL_free(c);
        return 0;
    }
    b->ptr = c;
    b->init = 1;
    b->flags = 0;
    return 1;
}

// Hands out buffered bytes first, then refills from the next BIO until outl bytes are delivered or
// a read fails. With outl 0 and an empty buffer it still reads once into ibuf and copies nothing;
// the peek command uses this to fill the buffer.
int buffer_read(BIO* b, char* out, int outl) {
    BufferCtx* c = buffer_ctx_of(b);
    if (!out || !c || !b->next_bio) return 0;
    clear_retry(b);
    int num = 0;
    for (;;) {
        int i = c->ibuf_len;
        if (i != 0) {
            if (i > outl) i = outl;
            std::memcpy(out, c->ibuf + c->ibuf_off, static_cast<size_t>(i));
            c->ibuf_off += i;
            c->ibuf_len -= i;
            num += i;
            if (outl == i) return num;
            outl -= i;
            out += i;
        }
        // The buffer is empty at this point, so reading around it keeps the bytes in order.
        if (outl > c->ibuf_size) {
            // Large reads go straight into the caller's buffer.
            for (;;) {
                i = BIO_read_bytes(b->next_bio, out, outl);
                if (i <= 0) {
                    BIO_take_retry_from_next(b);
                    return partial(num, i);
                }
                num += i;
                if (outl == i) return num;
                out += i;
                outl -= i;
            }
        }
        i = BIO_read_bytes(b->next_bio, c->ibuf, c->ibuf_size);
        if (i <= 0) {
            BIO_take_retry_from_next(b);
            return partial(num, i);
        }
        c->ibuf_off = 0;
        c->ibuf_len = i;
    }
}

// Bytes count as written once they are in obuf; the next BIO may not get them before a flush. With
// obuf_size 10, 6 bytes held and 20 more coming in, 4 fill the buffer, those 10 go out, and the
// other 16 are offered to the next BIO directly. A rest below 10 would be buffered.
int buffer_write(BIO* b, const char* in, int inl) {
    BufferCtx* c = buffer_ctx_of(b);
    if (!in || inl <= 0 || !c || !b->next_bio) return 0;
    clear_retry(b);
    int num = 0;
    for (;;) {
        int space = c->obuf_size - (c->obuf_off + c->obuf_len);
        if (space >= inl) {
            std::memcpy(c->obuf + c->obuf_off + c->obuf_len, in, static_cast<size_t>(inl));
            c->obuf_len += inl;
            return num + inl;
        }
        if (c->obuf_len != 0) {
            if (space > 0) {
                std::memcpy(c->obuf + c->obuf_off + c->obuf_len, in, static_cast<size_t>(space));
                in += space;
                inl -= space;
                num += space;
                c->obuf_len += space;
            }
            // If the next BIO stops midway, obuf_off and obuf_len keep the unsent part for a later
            // write or flush. The bytes copied in above are already counted in num.
            while (c->obuf_len > 0) {
                int i = BIO_write_bytes(b->next_bio, c->obuf + c->obuf_off, c->obuf_len);
                if (i <= 0) {
                    BIO_take_retry_from_next(b);
                    return partial(num, i);
                }
                c->obuf_off += i;
                c->obuf_len -= i;
            }
        }
        // The buffer is empty now and can start at 0 again. That frees the whole obuf_size, so
        // whatever the loop below leaves over, being smaller, fits on the next pass.
        c->obuf_off = 0;
        while (inl >= c->obuf_size) {
            int i = BIO_write_bytes(b->next_bio, in, inl);
            if (i <= 0) {
                BIO_take_retry_from_next(b);
                return partial(num, i);
            }
            num += i;
            in += i;
            inl -= i;
            if (inl == 0) return num;
        }
    }
}

int buffer_puts(BIO* b, const char* s) { return buffer_write(b, s, static_cast<int>(std::strlen(s))); }

// Copies up to and including a newline, at most size - 1 characters, and terminates out even when
// a read fails. With size 1 it stores an empty string and returns 0 without reading.
int buffer_gets(BIO* b, char* out, int size) {
    BufferCtx* c = buffer_ctx_of(b);
    if (size <= 0 || !c || !b->next_bio) return 0;  // no room even for the terminator
    clear_retry(b);
    int room = size - 1;
    int num = 0;
    while (room > 0) {
        if (c->ibuf_len > 0) {
            const char* p = c->ibuf + c->ibuf_off;
            int i = 0;
            bool line = false;
            while (i < c->ibuf_len && room > 0) {
                char ch = p[i++];
                *out++ = ch;
                ++num;
                --room;
                if (ch == '\n') {
                    line = true;
                    break;
                }
            }
            c->ibuf_off += i;
            c->ibuf_len -= i;
            if (line) break;
        } else {
            int i = BIO_read_bytes(b->next_bio, c->ibuf, c->ibuf_size);
            if (i <= 0) {
                BIO_take_retry_from_next(b);
                *out = '\0';
                return partial(num, i);
            }
            c->ibuf_len = i;
            c->ibuf_off = 0;
        }
    }
    *out = '\0';
    return num;
}

// Both sizes for a NULL pointer, else the input (int 0) or output size;
// false, with both buffers as they were, when an allocation fails.
bool set_sizes(BIO* b, long num, const int* which) {
    BufferCtx* c = buffer_ctx_of(b);
    bool in = !which || *which == 0;
    bool out = !which || *which != 0;
    // A size at or below the default changes nothing and still counts as success, as does the size
    // already in use.
    bool new_in = in && num > kDefaultBufferSize && num != c->ibuf_size;
    bool new_out = out && num > kDefaultBufferSize && num != c->obuf_size;
    char* ib = nullptr;
    char* ob = nullptr;
    if (new_in && !(ib = static_cast<char*>(VARL_malloc(static_cast<size_t>(num))))) return false;
    if (new_out && !(ob = static_cast<char*>(VARL_malloc(static_cast<size_t>(num))))) {
        VARL_free(ib);
        return false;
    }
    if (ib) {
        // The wipe goes by the old ibuf_size, so it must come before the new size is stored. Bytes
        // still buffered go with the old block.
        release_input(c);
        c->ibuf = ib;
        c->ibuf_size = static_cast<int>(num);
        c->ibuf_len = c->ibuf_off = 0;
    }
    if (ob) {
        release_output(c);
        c->obuf = ob;
        c->obuf_size = static_cast<int>(num);
        c->obuf_len = c->obuf_off = 0;
    }
    return true;
}

// Sends what obuf holds, then passes the flush on to the next BIO. A failing write returns its
// result at once and leaves the unsent part in place for another try.
long flush(BIO* b, long num, void* ptr) {
    BufferCtx* c = buffer_ctx_of(b);
    if (!b->next_bio) return 0;
    while (c->obuf_len > 0) {
        clear_retry(b);
        int r = BIO_write_bytes(b->next_bio, c->obuf + c->obuf_off, c->obuf_len);
        BIO_take_retry_from_next(b);
        if (r <= 0) return r;
        c->obuf_off += r;
        c->obuf_len -= r;
    }
    c->obuf_len = c->obuf_off = 0;
    return BIO_ctrl(b->next_bio, BIO_CTRL_FLUSH, num, ptr);
}

long buffer_ctrl(BIO* b, int cmd, long num, void* ptr) {
    BufferCtx* c = buffer_ctx_of(b);
    switch (cmd) {
    case BIO_CTRL_RESET:
        c->ibuf_len = c->ibuf_off = c->obuf_len = c->obuf_off = 0;
        return tamzel::bio::pass_on(b, cmd, num, ptr);
    case BIO_CTRL_EOF:
        // Unread bytes here mean the end is not reached, whatever the next BIO would say.
        if (c->ibuf_len > 0) return 0;
        return BIO_ctrl(b->next_bio, cmd, num, ptr);
    case BIO_CTRL_INFO:
        return c->obuf_len;
    case BIO_CTRL_PENDING:
        // The next BIO is asked only when nothing is buffered here; the two counts are not added
        // up.
        return c->ibuf_len != 0 ? c->ibuf_len : tamzel::bio::pass_on(b, cmd, num, ptr);
    case BIO_CTRL_WPENDING:
        return c->obuf_len != 0 ? c->obuf_len : tamzel::bio::pass_on(b, cmd, num, ptr);
    case BIO_CTRL_FLUSH:
        return flush(b, num, ptr);
    case BIO_CTRL_DUP: {
        auto* nb = static_cast<BIO*>(ptr);
        // The copy gets the same buffer sizes but none of the contents. In set_sizes 0 selects the
        // input and 1 the output.
        return BIO_ctrl_int_arg(nb, BIO_CTRL_SET_BUFF_SIZE, c->ibuf_size, 0) > 0 &&
               BIO_ctrl_int_arg(nb, BIO_CTRL_SET_BUFF_SIZE, c->obuf_size, 1) > 0;
    }
    case BIO_CTRL_PEEK: {
        char dummy;
        // Reading 0 bytes fills an empty buffer without consuming anything. ibuf_off does not move
        // below either, so a later read returns the same bytes. The result can be smaller than
        // num.
        if (c->ibuf_len == 0) buffer_read(b, &dummy, 0);
        long n = num < c->ibuf_len ? num : c->ibuf_len;
        if (n <= 0) return 0;
        std::memcpy(ptr, c->ibuf + c->ibuf_off, static_cast<size_t>(n));
        return n;
    }
    case BIO_CTRL_DO_STATE_MACHINE:
        return tamzel::bio::pass_on_state_machine(b, num, ptr);
    case BIO_CTRL_GET_BUFF_NUM_LINES: {
        long lines = 0;
        // Counts the newlines already buffered; nothing is read to find more.
        for (int i = 0; i < c->ibuf_len; ++i) lines += c->ibuf[c->ibuf_off + i] == '\n';
        return lines;
    }
    case BIO_CTRL_SET_BUFF_SIZE:
        if (set_sizes(b, num, static_cast<const int*>(ptr))) return 1;
        VARL_RAISE(ERR_LIB_BIO, ERR_R_MALLOC_FAILURE);
        return 0;
    case BIO_CTRL_SET_BUFF_READ_DATA:
        if (num < 0) return 0;
        if (num > c->ibuf_size) {
            auto* p = static_cast<char*>(VARL_malloc(static_cast<size_t>(num)));
            if (!p) {
                VARL_RAISE(ERR_LIB_BIO, ERR_R_MALLOC_FAILURE);
                return 0;
            }
            // This resets ibuf_alloc to 0, so the new value has to be stored after it. A refill
            // still asks for ibuf_size bytes, which the larger block can hold.
            release_input(c);
            c->ibuf = p;
            c->ibuf_alloc = static_cast<int>(num);  // the recorded size stays
        }
        std::memcpy(c->ibuf, ptr, static_cast<size_t>(num));
        // The given bytes replace any unread input and are returned before anything from the next
        // BIO.
        c->ibuf_off = 0;
        c->ibuf_len = static_cast<int>(num);
        return 1;
    default:
        return tamzel::bio::pass_on(b, cmd, num, ptr);
    }
}

constexpr BIO_meth kBuffer = tamzel::bio::make_method({
    .type = BIO_TYPE_BUFFER,
    .name = "buffer",
    .write = buffer_write,
    .read = buffer_read,
    .puts = buffer_puts,
    .gets = buffer_gets,
    .ctrl = buffer_ctrl,
    .create = buffer_new,
    .destroy = tamzel::bio::buffer_ctx_free,
    .callback_ctrl = tamzel::bio::filter_callback_ctrl,
});

}  // namespace

// Serves as the destroy entry of the table above. Unsent output is wiped and not written, so a
// caller who needs it delivered must flush first.
int tamzel::bio::buffer_ctx_free(BIO* b) {
    BufferCtx* c = buffer_ctx_of(b);
    if (!c) return 0;
    release_input(c);
    release_output(c);
    VARL_free(c);
    b->ptr = nullptr;
    b->init = 0;
    b->flags = 0;
    return 1;
}

// The table is one shared constant; callers must not free it.
extern "C" const BIO_meth* BIO_filter_buffer(void) { return &kBuffer; }

TAMZEL_SLOT(BIO_filter_buffer, BIO_filter_buffer);
