// BIO pairs: two halves joined back to back through ring buffers.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "internal/bio.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"

namespace {

using tamzel::bio::clear_retry;

// Joins two BIOs so that bytes written to one are read from the other. Each half owns the ring it
// writes into, and reading goes through peer into the other half's ring, so both halves work on
// the same len and offset and no lock is taken around them here. A pair is set up in order:
// create, an optional size change, then bio_make_pair, which allocates the rings and sets init.
// The read and write calls copy bytes, while the nread, nwrite, reserve and peek calls hand out
// pointers into a ring.
constexpr uint32_t kDefaultSize = 17408;

struct Pair {
    // Null while not joined. bio_make_pair and destroy_pair set and clear it on both halves
    // together.
    BIO* peer;
    // The peer can still drain what is waiting; it sees the end of data only once the ring is
    // empty as well. Joining again clears the flag.
    int32_t closed;   /* this half's writing was shut down */
    uint32_t len;     /* bytes waiting in this half's buffer */
    // Stays below size, and goes back to 0 when the ring runs empty, so that the next write finds
    // the longest unbroken run.
    uint32_t offset;  /* first waiting byte */
    // Between 1 and 0x7FFFFFFF, so offset + len still fits in 32 bits before it is wrapped.
    uint32_t size;
    // Allocated on joining, not on creation. destroy_pair keeps it, and a later join uses it
    // again.
    char* buf;
    uint32_t request; /* what the peer's reader wanted when it found this buffer empty */
};

Pair* pair_of(BIO* b) { return static_cast<Pair*>(b->ptr); }

// Leaves the ring unallocated, so that its size can still be changed without cost, and leaves init
// to bio_make_pair.
int pair_bio_create(BIO* b) {
    auto* p = static_cast<Pair*>(VARL_zalloc(sizeof(Pair)));
    if (!p) return 0;
    p->size = kDefaultSize;
    b->ptr = p;
    return 1;
}

// Detaches both halves at once, since each holds a pointer to the other. Bytes waiting in either
// direction are dropped, and init becomes 0 so that later reads and writes stop before they follow
// peer.
void destroy_pair(BIO* b) {
    Pair* p = pair_of(b);
    if (!p || !p->peer) return;
    BIO* peer_bio = p->peer;
    Pair* peer = pair_of(peer_bio);
    peer->peer = nullptr;
    peer->len = peer->offset = 0;
    peer_bio->init = 0;
    p->peer = nullptr;
    p->len = p->offset = 0;
    b->init = 0;
}

int pair_bio_destroy(BIO* b) {
    Pair* p = pair_of(b);
    if (!p) return 0;
    // Must come before the frees: the surviving half would otherwise keep pointing at this one.
    destroy_pair(b);
    VARL_clear_free(p->buf, p->size);  // the ring carries plaintext
    VARL_free(p);
    b->ptr = nullptr;
    return 1;
}

// Takes n waiting bytes off the front of a ring.
void consume(Pair* p, uint32_t n) {
    // n must not exceed len; a single subtraction is then enough to wrap. With size 10, offset 8
    // and len 5, taking 2 moves offset to 10, which becomes 0, and leaves len 3.
    p->len -= n;
    if (p->len == 0) {
        p->offset = 0;
    } else {
        p->offset += n;
        if (p->offset >= p->size) p->offset -= p->size;
    }
}

// Drains the peer's ring. It returns 0 when not joined or at the end of data, and -1 with the read
// retry set when the ring is merely empty.
int pair_bio_read(BIO* b, char* out, int size) {
    clear_retry(b);
    if (!b->init) return 0;
    Pair* p = pair_of(b);
    Pair* peer = pair_of(p->peer);
    // Cleared first, so a request only ever reflects the latest read; a read of zero bytes
    // withdraws it too.
    peer->request = 0;
    if (!out || size == 0) return 0;
    if (peer->len == 0) {
        // Looked at only when the ring is empty, so bytes written before the shutdown are still
        // delivered.
        if (peer->closed) return 0;
        tamzel::bio::set_retry_read(b);
        uint32_t want = static_cast<uint32_t>(size);
        // Capped because the ring can't hold more: a read of 50000 against a ring of 17408 asks
        // for 17408.
        peer->request = want <= peer->size ? want : peer->size;
        return -1;
    }
    uint32_t rest = static_cast<uint32_t>(size) < peer->len ? static_cast<uint32_t>(size) : peer->len;
    uint32_t total = rest;
    while (rest > 0) {  // at most twice: to the end of the ring, then from its start
        uint32_t chunk = rest;
        // With size 10, offset 7 and 6 bytes to copy, the first pass takes 3 and consume wraps
        // offset to 0; the second pass takes the other 3.
        if (peer->offset + chunk > peer->size) chunk = peer->size - peer->offset;
        std::memcpy(out, peer->buf + peer->offset, chunk);
        consume(peer, chunk);
        out += chunk;
        rest -= chunk;
    }
    return static_cast<int>(total);
}

// Clears the writer's request; false after recording a broken pipe (under
// the name func) or setting a write retry when the ring has no room.
bool room_to_write(BIO* b, Pair* p, const char* func) {
    // Any attempt to write ends the request, even one that fails below.
    p->request = 0;
    // Tested before fullness, so a closed half with a full ring reports the broken pipe instead of
    // asking for a retry.
    if (p->closed) {
        VARL_RAISE_AS(func, ERR_LIB_BIO, BIO_R_BROKEN_PIPE);
        return false;
    }
    if (p->len == p->size) {
        tamzel::bio::set_retry_write(b);
        return false;
    }
    return true;
}

// Where the next written byte goes in the ring.
uint32_t write_at(const Pair* p) {
    // With size 10, offset 7 and len 5 the sum 12 wraps to 2. On a full ring the result is the
    // first waiting byte, so callers must also check the free count.
    uint32_t at = p->offset + p->len;
    return at >= p->size ? at - p->size : at;
}

// Accepts as much as fits and returns that count: 100 bytes offered to a ring with 40 free give
// 40. Only a full or closed ring gives -1.
int bio_write(BIO* b, const char* in, int num) {
    clear_retry(b);
    if (!b->init || !in || num == 0) return 0;
    Pair* p = pair_of(b);
    if (!room_to_write(b, p, __func__)) return -1;
    uint32_t rest = p->size - p->len;
    if (static_cast<uint32_t>(num) < rest) rest = static_cast<uint32_t>(num);
    uint32_t total = rest;
    while (rest > 0) {
        uint32_t at = write_at(p);
        uint32_t chunk = rest;
        if (at + chunk > p->size) chunk = p->size - at;
        std::memcpy(p->buf + at, in, chunk);
        p->len += chunk;
        in += chunk;
        rest -= chunk;
    }
    return static_cast<int>(total);
}

int pair_bio_puts(BIO* b, const char* s) { return bio_write(b, s, static_cast<int>(std::strlen(s))); }

// Shows the waiting bytes in place and takes none of them.
long nread0(BIO* b, char** buf) {
    clear_retry(b);
    if (!b->init) return 0;
    Pair* peer = pair_of(pair_of(b)->peer);
    peer->request = 0;
    if (peer->len == 0) {
        if (peer->closed) return 0;
        tamzel::bio::set_retry_read(b);
        // The caller named no amount, so one byte is enough to satisfy it.
        peer->request = 1;
        return -1;
    }
    if (buf) *buf = peer->buf + peer->offset;
    // Only the unbroken run counts. With size 10, offset 7 and len 6 the result is 3; the rest
    // shows up once those 3 are consumed.
    uint32_t to_end = peer->size - peer->offset;
    return peer->len < to_end ? peer->len : to_end;
}

long nread(BIO* b, char** buf, long num) {
    // A negative num means as much as there is.
    if (num < 0) num = 0x7FFFFFFF;
    long avail = nread0(b, buf);
    if (avail > num) avail = num;
    // The space goes back to the writer at once, while the caller still holds the pointer, so the
    // bytes must be used before the other half writes again.
    if (avail > 0) consume(pair_of(pair_of(b)->peer), static_cast<uint32_t>(avail));
    return avail;
}

long bio_nwrite0(BIO* b, char** buf) {
    clear_retry(b);
    if (!b->init) return 0;
    Pair* p = pair_of(b);
    if (!room_to_write(b, p, __func__)) return -1;
    uint32_t at = write_at(p);
    if (buf) *buf = p->buf + at;
    // Either limit can be the smaller one. With size 10, offset 2 and len 5, writing starts at 7
    // and stops at the end after 3, though 5 are free. With offset 6 and len 7 it starts at 3 and
    // stops after 3 at the waiting bytes.
    uint32_t free_space = p->size - p->len;
    uint32_t to_end = p->size - at;
    return free_space < to_end ? free_space : to_end;
}

long nwrite(BIO* b, char** buf, long num) {
    if (num < 0) num = 0x7FFFFFFF;
    long space = bio_nwrite0(b, buf);
    if (space > num) space = num;
    // The bytes count as written before the caller has filled them in, so that must happen before
    // the peer reads.
    if (space > 0) pair_of(b)->len += static_cast<uint32_t>(space);
    return space;
}

int bio_make_pair(BIO* b1, BIO* b2) {
    Pair* p1 = pair_of(b1);
    Pair* p2 = pair_of(b2);
    if (p1->peer || p2->peer) {
        VARL_RAISE(ERR_LIB_BIO, BIO_R_IN_USE);
        return 0;
    }
    for (Pair* p : {p1, p2}) {
        // A ring left from an earlier join was emptied by destroy_pair and is used as it is.
        if (p->buf) continue;
        p->buf = static_cast<char*>(VARL_malloc(p->size));
        if (!p->buf) {
            VARL_RAISE(ERR_LIB_BIO, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        p->len = p->offset = 0;
    }
    // Joined only once both rings exist, so a failed allocation above leaves both halves unjoined.
    // A ring already allocated stays with its half.
    p1->peer = b2;
    p2->peer = b1;
    p1->closed = p2->closed = 0;
    p1->request = p2->request = 0;
    b1->init = b2->init = 1;
    return 1;
}

long bio_ctrl(BIO* b, int cmd, long num, void* ptr) {
    Pair* p = pair_of(b);
    switch (cmd) {
    case BIO_CTRL_RESET:
        // Drops what this half wrote and the peer has not read. Bytes on their way to this half
        // sit in the peer's ring and stay.
        if (p->buf) p->len = p->offset = 0;
        return 0;
    case BIO_CTRL_EOF: {
        if (!p->peer) return 1;
        Pair* peer = pair_of(p->peer);
        return peer->len == 0 && peer->closed;
    }
    case BIO_CTRL_GET_CLOSE:
        return b->shutdown;
    case BIO_CTRL_SET_CLOSE:
        b->shutdown = static_cast<int>(num);
        return 1;
    case BIO_CTRL_PENDING:
        // Counts what this half can read, hence the peer's ring; BIO_CTRL_WPENDING below counts
        // this half's own.
        return p->peer ? pair_of(p->peer)->len : 0;
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_DUP: {
        auto* nb = static_cast<BIO*>(ptr);
        // Only the ring size carries over, not the waiting bytes or the peer.
        pair_of(nb)->size = p->size;
        nb->init = 0;  // the copy is not joined to anything yet
        return 1;
    }
    case BIO_CTRL_WPENDING:
        return p->buf ? p->len : 0;
    case BIO_CTRL_SET_WRITE_BUF_SIZE:
        if (p->peer) {
            VARL_RAISE(ERR_LIB_BIO, BIO_R_IN_USE);
            return 0;
        }
        if (num <= 0 || num > 0x7FFFFFFF) {
            VARL_RAISE(ERR_LIB_BIO, BIO_R_INVALID_ARGUMENT);
            return 0;
        }
        if (p->size != static_cast<uint32_t>(num)) {
            // Freed before size changes, because the call needs the old length. bio_make_pair
            // allocates the new ring on joining.
            VARL_clear_free(p->buf, p->size);
            p->buf = nullptr;
            p->size = static_cast<uint32_t>(num);
        }
        return 1;
    case BIO_CTRL_GET_WRITE_BUF_SIZE:
        return static_cast<long>(p->size);
    case BIO_CTRL_MAKE_PAIR:
        return bio_make_pair(b, static_cast<BIO*>(ptr));
    case BIO_CTRL_DESTROY_PAIR:
        destroy_pair(b);
        return 1;
    case BIO_CTRL_WRITE_GUARANTEE:
        if (!p->peer || p->closed) return 0;
        // This much can be written right now without a retry.
        return static_cast<long>(p->size - p->len);
    case BIO_CTRL_READ_REQUEST:
        return static_cast<long>(p->request);
    case BIO_CTRL_SHUTDOWN_WR:
        p->closed = 1;
        return 1;
    case BIO_CTRL_NREAD0:
        return nread0(b, static_cast<char**>(ptr));
    case BIO_CTRL_NREAD:
        return nread(b, static_cast<char**>(ptr), num);
    case BIO_CTRL_NWRITE0:
        return bio_nwrite0(b, static_cast<char**>(ptr));
    case BIO_CTRL_NWRITE:
        return nwrite(b, static_cast<char**>(ptr), num);
    case BIO_CTRL_RESET_READ_REQUEST:
        p->request = 0;
        return 1;
    default:
        return 0;
    }
}

constexpr BIO_meth kPair = tamzel::bio::make_method({
    .type = BIO_TYPE_BIO,
    .name = "BIO pair",
    .write = bio_write,
    .read = pair_bio_read,
    .puts = pair_bio_puts,
    .ctrl = bio_ctrl,
    .create = pair_bio_create,
    .destroy = pair_bio_destroy,
});

// One of the direct-buffer commands on a joined half (else an error under
// the caller's name); a positive result is added to *count when there is one.
int direct(BIO* b, int cmd, int num, char** buf, uint64_t* count, const char* func) {
    if (!b->init) {
        VARL_RAISE_AS(func, ERR_LIB_BIO, BIO_R_UNINITIALIZED);
        return -2;
    }
    int r = static_cast<int>(BIO_ctrl(b, cmd, num, buf));
    if (r > 0 && count) *count += static_cast<uint64_t>(r);
    return r;
}

// Direct access for the record layer to a bare pair half: no callbacks may
// see the bytes, so any other BIO (or a pair with callbacks) gets none.
Pair* bare_pair(BIO* b) {
    // The method is compared before ptr is taken for a Pair, since another kind of BIO keeps
    // something else there.
    if (b == nullptr || b->method != &kPair || b->callback != nullptr || b->callback_ex != nullptr || !b->init)
        return nullptr;
    Pair* p = pair_of(b);
    return p != nullptr && p->peer != nullptr ? p : nullptr;
}

}  // namespace

extern "C" {

const BIO_meth* BIO_sink_pair(void) { return &kPair; }

// A size of 0 keeps the default. Both out pointers are written in either case, and are null on
// failure.
int BIO_new_pair(BIO** bio1_p, size_t writebuf1, BIO** bio2_p, size_t writebuf2) {
    BIO* b1 = BIO_new_ex(nullptr, &kPair);
    BIO* b2 = b1 ? BIO_new_ex(nullptr, &kPair) : nullptr;
    bool ok = b1 && b2;
    if (ok && writebuf1) ok = BIO_ctrl(b1, BIO_CTRL_SET_WRITE_BUF_SIZE, static_cast<long>(writebuf1), nullptr) > 0;
    if (ok && writebuf2) ok = BIO_ctrl(b2, BIO_CTRL_SET_WRITE_BUF_SIZE, static_cast<long>(writebuf2), nullptr) > 0;
    if (ok) ok = BIO_ctrl(b1, BIO_CTRL_MAKE_PAIR, 0, b2) > 0;
    if (!ok) {
        BIO_release(b1);
        BIO_release(b2);
        b1 = b2 = nullptr;
    }
    *bio1_p = b1;
    *bio2_p = b2;
    return ok;
}

size_t BIO_pair_write_guarantee(BIO* b) {
    return static_cast<size_t>(BIO_ctrl(b, BIO_CTRL_WRITE_GUARANTEE, 0, nullptr));
}
size_t BIO_pair_read_request(BIO* b) { return static_cast<size_t>(BIO_ctrl(b, BIO_CTRL_READ_REQUEST, 0, nullptr)); }
int BIO_pair_reset_read_request(BIO* b) { return BIO_ctrl(b, BIO_CTRL_RESET_READ_REQUEST, 0, nullptr) != 0; }

unsigned char* bio_pair_reserve(BIO* b, size_t need) {
    Pair* p = bare_pair(b);
    if (p == nullptr || p->closed || need == 0) return nullptr;
    const uint32_t at = write_at(p);
    const uint32_t free_space = p->size - p->len, to_end = p->size - at;
    const uint32_t run = free_space < to_end ? free_space : to_end;
    // Room must be in one run: with size 10, offset 4 and len 3, a need of 4 is refused though 7
    // are free. Nothing changes until bio_pair_commit.
    return need <= run ? reinterpret_cast<unsigned char*>(p->buf + at) : nullptr;
}

int bio_pair_commit(BIO* b, size_t n) {
    Pair* p = bare_pair(b);
    if (p == nullptr || p->closed || n > p->size - p->len) return 0;
    clear_retry(b);
    p->request = 0;
    p->len += static_cast<uint32_t>(n);
    // The bytes didn't pass through a write call, so the total is kept up here.
    b->num_write += n;
    return 1;
}

size_t bio_pair_peek(BIO* b, const unsigned char** run) {
    Pair* p = bare_pair(b);
    if (p == nullptr) return 0;
    const Pair* peer = pair_of(p->peer);
    if (peer->len == 0) return 0;
    *run = reinterpret_cast<const unsigned char*>(peer->buf + peer->offset);
    const uint32_t to_end = peer->size - peer->offset;
    return peer->len < to_end ? peer->len : to_end;
}

void bio_pair_take(BIO* b, size_t n) {
    Pair* p = bare_pair(b);
    if (p == nullptr || n == 0) return;
    Pair* peer = pair_of(p->peer);
    // May span the wrap, unlike the run bio_pair_peek shows, because consume wraps offset by
    // itself.
    if (n > peer->len) n = peer->len;
    clear_retry(b);
    peer->request = 0;
    consume(peer, static_cast<uint32_t>(n));
    b->num_read += n;
}

// Takes nothing, so no counter is passed; BIO_nread hands over num_read, which direct advances by
// the bytes taken.
int BIO_nread0(BIO* b, char** buf) { return direct(b, BIO_CTRL_NREAD0, 0, buf, nullptr, __func__); }
int BIO_nread(BIO* b, char** buf, int num) { return direct(b, BIO_CTRL_NREAD, num, buf, &b->num_read, __func__); }
int BIO_nwrite0(BIO* b, char** buf) { return direct(b, BIO_CTRL_NWRITE0, 0, buf, nullptr, __func__); }
int BIO_nwrite(BIO* b, char** buf, int num) {
    return direct(b, BIO_CTRL_NWRITE, num, buf, &b->num_write, __func__);
}

}  // extern "C"

TAMZEL_SLOT(BIO_sink_pair, BIO_sink_pair);
TAMZEL_SLOT(BIO_new_pair, BIO_new_pair);
TAMZEL_SLOT(BIO_pair_write_guarantee, BIO_pair_write_guarantee);
TAMZEL_SLOT(BIO_pair_read_request, BIO_pair_read_request);
TAMZEL_SLOT(BIO_pair_reset_read_request, BIO_pair_reset_read_request);
TAMZEL_SLOT(BIO_nread0, BIO_nread0);
TAMZEL_SLOT(BIO_nread, BIO_nread);
TAMZEL_SLOT(BIO_nwrite0, BIO_nwrite0);
TAMZEL_SLOT(BIO_nwrite, BIO_nwrite);
