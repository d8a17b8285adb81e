// Memory BIOs: a growable byte queue, or a read-only view of caller bytes.
#include <climits>
#include <cstring>

#include "internal/bio.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"

namespace {

// `buf` owns the bytes of a writable BIO and `readp` moves as they are
// read; a read-only BIO moves `buf` and keeps its extent in `readp`.
struct MemCtx {
    BUF_MEM* buf;
    // Shares its data pointer with buf's storage, so mem_free releases this struct but not the
    // bytes it points to.
    BUF_MEM* readp;
};

bool read_only(const BIO* b) { return (b->flags & BIO_FLAGS_MEM_RDONLY) != 0; }
// Picks the half that holds the unread part; reading advances its data and shrinks its length and
// max by the same amount.
BUF_MEM* view(BIO* b) {
    auto* c = static_cast<MemCtx*>(b->ptr);
    return read_only(b) ? c->buf : c->readp;
}
// The other half of the pair, whose data marks the start that seek and tell count from.
BUF_MEM* base(BIO* b) {
    auto* c = static_cast<MemCtx*>(b->ptr);
    return read_only(b) ? c->readp : c->buf;
}

int mem_init(BIO* b, unsigned long flags) {
    auto* c = static_cast<MemCtx*>(VARL_zalloc(sizeof(MemCtx)));
    if (!c) return 0;
    c->buf = BUF_MEM_new_flagged(flags);
    c->readp = c->buf ? static_cast<BUF_MEM*>(VARL_zalloc(sizeof(BUF_MEM))) : nullptr;
    if (!c->readp) {
        BUF_MEM_destroy(c->buf);
        VARL_free(c);
        return 0;
    }
    *c->readp = *c->buf;
    b->ptr = c;
    b->init = 1;
    // What an empty read returns: -1 together with the retry flag, as more bytes may still be
    // written.
    b->num = -1;
    b->shutdown = 1;
    return 1;
}

int mem_new(BIO* b) { return mem_init(b, 0); }
int secmem_new(BIO* b) { return mem_init(b, BUF_MEM_FLAG_SECURE); }

// Frees the storage when the BIO owns it; never the caller's bytes.
void release_storage(BIO* b) {
    auto* c = static_cast<MemCtx*>(b->ptr);
    if (!b->shutdown || !b->init || !c->buf) return;
    // BUF_MEM_destroy would otherwise free bytes that belong to the caller.
    if (read_only(b)) c->buf->data = nullptr;
    BUF_MEM_destroy(c->buf);
    c->buf = nullptr;
}

int mem_free(BIO* b) {
    auto* c = static_cast<MemCtx*>(b->ptr);
    if (!c) return 0;
    release_storage(b);
    VARL_free(c->readp);
    VARL_free(c);
    b->ptr = nullptr;
    return 1;
}

// Moves the unread bytes to the start of the storage.
void compact(BIO* b) {
    auto* c = static_cast<MemCtx*>(b->ptr);
    if (c->readp->data == c->buf->data) return;
    // The ranges may overlap, hence memmove. With 10 bytes stored and 4 read, the last 6 move to
    // the front and both lengths become 6.
    std::memmove(c->buf->data, c->readp->data, c->readp->length);
    c->buf->length = c->readp->length;
    *c->readp = *c->buf;
}

int mem_read(BIO* b, char* out, int outl) {
    BUF_MEM* v = view(b);
    tamzel::bio::clear_retry(b);
    // A negative outl skips the clamp, so it is not turned into a huge size, and the copy below is
    // skipped too.
    int k = (outl >= 0 && static_cast<size_t>(outl) > v->length) ? static_cast<int>(v->length) : outl;
    if (out && k > 0) {
        std::memcpy(out, v->data, static_cast<size_t>(k));
        v->data += k;
        v->length -= static_cast<size_t>(k);
        v->max -= static_cast<size_t>(k);
        return k;
    }
    if (v->length == 0) {
        // A b->num of 0 means a real end; any other value asks the caller to try again.
        if (b->num != 0) tamzel::bio::set_retry_read(b);
        return b->num;
    }
    return k;
}

int mem_write(BIO* b, const char* in, int inl) {
    if (read_only(b)) {
        VARL_RAISE(ERR_LIB_BIO, BIO_R_WRITE_TO_READ_ONLY_BIO);
        return -1;
    }
    tamzel::bio::clear_retry(b);
    if (inl == 0) return 0;
    if (!in) {
        VARL_RAISE(ERR_LIB_BIO, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    auto* c = static_cast<MemCtx*>(b->ptr);
    // Compacting first reuses the space of bytes already read and makes unread the offset to write
    // at.
    compact(b);
    size_t unread = c->readp->length;
    // Growing may move the storage, which would leave readp pointing at the old block, so it is
    // matched to buf again after the copy.
    if (BUF_MEM_grow_clean(c->buf, unread + static_cast<size_t>(inl)) == 0) return -1;
    std::memcpy(c->buf->data + unread, in, static_cast<size_t>(inl));
    *c->readp = *c->buf;
    return inl;
}

int mem_puts(BIO* b, const char* s) { return mem_write(b, s, static_cast<int>(std::strlen(s))); }

int mem_gets(BIO* b, char* out, int size) {
    tamzel::bio::clear_retry(b);
    BUF_MEM* v = view(b);
    long j = static_cast<long>(v->length);
    if (size - 1 < j) j = size - 1;
    if (j <= 0) {
        if (size >= 1) *out = '\0';
        return 0;
    }
    const void* nl = std::memchr(v->data, '\n', static_cast<size_t>(j));
    // The newline is taken along: with ab, a newline and cd unread and size 10, j is 5 and take is
    // 3. Without a newline in the first j bytes, all j are taken.
    int take = nl ? static_cast<int>(static_cast<const char*>(nl) - v->data) + 1 : static_cast<int>(j);
    int r = mem_read(b, out, take);
    if (r > 0) out[r] = '\0';
    return r;
}

long mem_ctrl(BIO* b, int cmd, long num, void* ptr) {
    auto* c = static_cast<MemCtx*>(b->ptr);
    switch (cmd) {
    case BIO_CTRL_RESET:
        if (c->buf && c->buf->data) {
            if (read_only(b)) {
                *c->buf = *c->readp;
            } else {
                // With BIO_FLAGS_NONCLEAR_RST the bytes stay, and the copy below makes those read
                // since the last compaction readable again.
                if (!(b->flags & BIO_FLAGS_NONCLEAR_RST)) {
                    // Wipes up to max, not just length, so bytes left behind by earlier compaction
                    // go too.
                    std::memset(c->buf->data, 0, c->buf->max);
                    c->buf->length = 0;
                }
                *c->readp = *c->buf;
            }
        }
        return 1;
    case BIO_CTRL_EOF:
        return view(b)->length == 0;
    case BIO_CTRL_INFO:
        if (ptr) *static_cast<char**>(ptr) = view(b)->data;
        return static_cast<long>(view(b)->length);
    case BIO_CTRL_GET_CLOSE:
        return b->shutdown;
    case BIO_CTRL_SET_CLOSE:
        b->shutdown = static_cast<int>(num);
        return 1;
    case BIO_CTRL_PENDING:
        return static_cast<long>(view(b)->length);
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
        return 1;
    case BIO_CTRL_SET_BUF_MEM:
        // Done while b->shutdown still describes the old storage; the new value applies to the
        // buffer taken from ptr.
        release_storage(b);
        b->shutdown = static_cast<int>(num);
        c->buf = static_cast<BUF_MEM*>(ptr);
        *c->readp = *c->buf;
        return 1;
    case BIO_CTRL_GET_BUF_MEM:
        if (ptr) {
            // The caller gets buf itself, so buf must begin at the first unread byte.
            if (!read_only(b)) compact(b);
            *static_cast<BUF_MEM**>(ptr) = c->buf;
        }
        return 1;
    case BIO_CTRL_SEEK: {
        BUF_MEM* v = view(b);
        BUF_MEM* bs = base(b);
        long offset = v->data - bs->data;
        // The offset plus the unread length is the full extent: after 4 of 10 bytes are read, num
        // may be 0 to 10, and 10 leaves nothing to read.
        if (num < 0 || num > offset + static_cast<long>(v->length)) return -1;
        v->data = bs->data + num;
        v->length = bs->length - static_cast<size_t>(num);
        v->max = bs->max - static_cast<size_t>(num);
        return num;
    }
    case BIO_CTRL_SET_MEM_EOF_RETURN:
        b->num = static_cast<int>(num);
        return 1;
    case BIO_CTRL_TELL:
        return view(b)->data - base(b)->data;
    default:
        return 0;
    }
}

constexpr BIO_meth kMem = tamzel::bio::make_method({
    .type = BIO_TYPE_MEM,
    .name = "memory buffer",
    .write = mem_write,
    .read = mem_read,
    .puts = mem_puts,
    .gets = mem_gets,
    .ctrl = mem_ctrl,
    .create = mem_new,
    .destroy = mem_free,
});
constexpr BIO_meth kSecMem = tamzel::bio::make_method({
    .type = BIO_TYPE_MEM,
    .name = "secure memory buffer",
    .write = mem_write,
    .read = mem_read,
    .puts = mem_puts,
    .gets = mem_gets,
    .ctrl = mem_ctrl,
    .create = secmem_new,
    .destroy = mem_free,
});

}  // namespace

extern "C" {

const BIO_meth* BIO_sink_memory(void) { return &kMem; }
const BIO_meth* BIO_sink_secure_memory(void) { return &kSecMem; }

int varl_mem_bio_hand_over(BIO* mem, char** data, int* len) {
    if (mem == nullptr || BIO_check_flags(mem, BIO_FLAGS_MEM_RDONLY))
        return 0;
    BUF_MEM* bm = nullptr;
    BIO_ctrl(mem, BIO_CTRL_GET_BUF_MEM, 0, &bm);
    // Checked before any flag changes, so a refusal leaves the BIO writable and still owning its
    // bytes.
    if (bm == nullptr || bm->length > INT_MAX)
        return 0;
    // Compaction has just made buf and readp equal, so swapping their roles with this flag loses
    // nothing. The flag also refuses further writes and makes release_storage spare the bytes that
    // now belong to the caller.
    BIO_add_flags(mem, BIO_FLAGS_MEM_RDONLY);
    BIO_ctrl(mem, BIO_CTRL_SET_MEM_EOF_RETURN, 0, nullptr);
    *data = bm->data;
    *len = static_cast<int>(bm->length);
    return 1;
}

BIO* BIO_new_mem_buf(const void* data, int length) {
    if (!data) {
        VARL_RAISE(ERR_LIB_BIO, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    size_t n = length < 0 ? std::strlen(static_cast<const char*>(data)) : static_cast<size_t>(length);
    BIO* b = BIO_new_ex(nullptr, &kMem);
    if (!b) return nullptr;
    auto* c = static_cast<MemCtx*>(b->ptr);
    c->buf->data = static_cast<char*>(const_cast<void*>(data));  // never written: the BIO is read-only
    c->buf->length = n;
    c->buf->max = n;
    *c->readp = *c->buf;
    b->flags |= BIO_FLAGS_MEM_RDONLY;
    // Nothing can be added later, so an empty read reports 0, a true end, without the retry flag.
    b->num = 0;
    return b;
}

}  // extern "C"

TAMZEL_SLOT(BIO_sink_memory, BIO_sink_memory);
TAMZEL_SLOT(BIO_sink_secure_memory, BIO_sink_secure_memory);
TAMZEL_SLOT(BIO_new_mem_buf, BIO_new_mem_buf);
