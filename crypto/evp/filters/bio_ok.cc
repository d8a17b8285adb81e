// The reliable filter: the stream travels as a signature block (R, then a
// check value over R) and blocks of a 4-byte big-endian length, at most
// 4096 payload bytes and a digest trailer. Each check value is a digest of
// the previous one and the block (header and payload), so blocks can be
// neither altered, dropped nor reordered unseen. The digest context is
// initialised for every value, so fetched digests work as built-in ones do.
#include "internal/bn_rand_source.h"
#include "crypto/evp/filters/bio_evp_filter.h"
#include "internal/bio.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/word_io.h"
#include "varnel/evp_filters.h"

namespace {

using tamzel::bio::clear_retry;

// Packs written data into blocks with chained check values and, when reading, hands out a payload
// only after its check value has matched. A digest must be set before either direction works.
// Writing collects payload in buf, closes a block when it is full or flushed, and sends it before
// collecting more; reading gathers a whole block in the same buf, checks it and exposes its
// payload. chain carries the last check value from one block to the next, starting with the one in
// the signature block.
constexpr uint32_t kPayload = 4096;
constexpr uint32_t kHeader = 4;
// The largest block is 4 + 4096 + 64 = 4164 bytes and buf has 4292, so ok_read has room for more
// input whenever a block is still incomplete.
constexpr uint32_t kBufSize = kPayload + kHeader + 192;
constexpr uint32_t kMaxMd = 64;
constexpr char kSentence[] = "Tamzel reliable stream, signature check, version 1.0";
// The sentence is hashed without its closing zero and enters the first check value, so both ends
// must use the same 52 bytes. A changed text would make existing streams fail at the signature.
static_assert(sizeof(kSentence) - 1 == 52);

// block_ready has a meaning for each direction: in writing, buf holds a closed block to be sent;
// in reading, buf_off to buf_len is checked payload. The two save fields matter in reading, where
// they remember how much buf really holds and where the next block starts.
struct BIO_RELIABLE_STATE {
    uint32_t buf_len;
    uint32_t buf_off;
    uint32_t buf_len_save;
    uint32_t buf_off_save;
    int read_result;
    int finished;
    EVP_MD_CTX* digest_ctx;
    int block_ready;
    int sig_pending;
    int flush_closed;  // a flush has closed its block and is writing it out
    uint32_t chain_len;
    unsigned char chain[kMaxMd];  // the last check value
    unsigned char buf[kBufSize];
};

BIO_RELIABLE_STATE* state_of(BIO* b) { return static_cast<BIO_RELIABLE_STATE*>(b->ptr); }

int md_size(BIO_RELIABLE_STATE* s) {
    const EVP_MD* md = EVP_MD_CTX_md_of(s->digest_ctx);
    int n = md != nullptr ? EVP_MD_get_size(md) : -1;
    // A size above 64 would overrun chain and the local digest arrays, so it is treated like
    // having no digest at all.
    return n > 0 && n <= static_cast<int>(kMaxMd) ? n : -1;
}

// out = H(prefix || data...); prefix may be empty.
bool check_value(BIO_RELIABLE_STATE* s, const unsigned char* prefix, size_t plen, const unsigned char* data, size_t dlen,
                 unsigned char* out) {
    unsigned int n = 0;
    return EVP_DigestInitEngine(s->digest_ctx, EVP_MD_CTX_md_of(s->digest_ctx), nullptr) > 0 &&
           (plen == 0 || EVP_DigestUpdate(s->digest_ctx, prefix, plen) > 0) &&
           EVP_DigestUpdate(s->digest_ctx, data, dlen) > 0 && EVP_DigestFinal_ex(s->digest_ctx, out, &n) > 0;
}

int ok_new(BIO* b) {
    auto* s = static_cast<BIO_RELIABLE_STATE*>(VARL_zalloc(sizeof(BIO_RELIABLE_STATE)));
    if (s == nullptr) {
        VARL_RAISE(ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // Either direction starts with the signature block, so it is pending from the beginning.
    s->sig_pending = 1;
    s->read_result = 1;
    s->digest_ctx = EVP_MD_CTX_alloc();
    if (s->digest_ctx == nullptr) {
        VARL_free(s);
        return 0;
    }
    // The BIO is not ready yet: init stays 0 until BIO_CTRL_SET_MD supplies a digest, and until
    // then reads, writes and flushes return 0.
    b->init = 0;
    b->ptr = s;
    return 1;
}

int ok_free(BIO* b) {
    if (b == nullptr || b->ptr == nullptr)
        return 0;
    EVP_MD_CTX_dispose(state_of(b)->digest_ctx);
    return tamzel::bio::release_state<BIO_RELIABLE_STATE>(b);
}

// The signature block: R and H(R || sentence).
bool sig_out(BIO_RELIABLE_STATE* s) {
    int md = md_size(s);
    if (md < 0)
        return false;
    if (s->buf_len + 2 * static_cast<uint32_t>(md) > kPayload)
        return true;  // waits for room
    // R is as long as the digest, with its check value right behind it. A 32-byte digest makes a
    // signature block of 64 bytes.
    unsigned char* r = s->buf + s->buf_len;
    if (RAND_bytes_ex(nullptr, r, static_cast<size_t>(md), 0) <= 0)
        return false;
    if (!check_value(s, r, static_cast<size_t>(md), reinterpret_cast<const unsigned char*>(kSentence),
                     sizeof(kSentence) - 1, r + md))
        return false;
    // The check value becomes the start of the chain, which ties the first data block to this
    // signature.
    __builtin_memcpy(s->chain, r + md, static_cast<size_t>(md));
    s->chain_len = static_cast<uint32_t>(md);
    s->buf_len += 2 * static_cast<uint32_t>(md);
    s->sig_pending = 0;
    // The signature is marked as a finished block, so write_pending sends it as it stands, without
    // a length header.
    s->block_ready = 1;
    return true;
}

bool block_out(BIO_RELIABLE_STATE* s) {
    int md = md_size(s);
    if (md < 0 || s->buf_len < kHeader)
        return false;
    // buf_len counts the header too. The length has to be stored before the check value is taken,
    // as that covers the header: 5 payload bytes give buf_len 9, the digest runs over chain and
    // these 9 bytes, and a 32-byte trailer makes it 41.
    uint32_t len = s->buf_len - kHeader;
    tamzel::word::store_be32(s->buf, len);
    unsigned char* trailer = s->buf + s->buf_len;
    if (!check_value(s, s->chain, s->chain_len, s->buf, kHeader + len, trailer))
        return false;
    __builtin_memcpy(s->chain, trailer, static_cast<size_t>(md));
    s->buf_len += static_cast<uint32_t>(md);
    s->block_ready = 1;
    return true;
}

// Writes the waiting block; once all of it went, a new block starts. 1 when
// nothing waits any more, else the failing result.
int write_pending(BIO* b, BIO_RELIABLE_STATE* s) {
    while (s->block_ready && s->buf_off < s->buf_len) {
        int r = BIO_write_bytes(b->next_bio, s->buf + s->buf_off, static_cast<int>(s->buf_len - s->buf_off));
        if (r <= 0) {
            BIO_take_retry_from_next(b);
            // A temporary stop leaves the block in place for the next call. A lasting failure also
            // ends reading, and BIO_CTRL_INFO then reports 0.
            if (!(b->flags & BIO_FLAGS_SHOULD_RETRY))
                s->read_result = 0;
            return r;
        }
        s->buf_off += static_cast<uint32_t>(r);
    }
    if (s->block_ready) {
        s->block_ready = 0;
        s->buf_off = 0;
        // The new block starts with its header space reserved, so payload can be copied in behind
        // it before the length is known.
        s->buf_len = kHeader;
    }
    return 1;
}

int ok_write(BIO* b, const char* in, int inl) {
    BIO_RELIABLE_STATE* s = state_of(b);
    if (s == nullptr || b->next_bio == nullptr || !b->init)
        return 0;
    // This prepares the signature once per stream; the loop below sends it before any payload is
    // collected.
    if (s->sig_pending && !sig_out(s)) {
        clear_retry(b);
        return 0;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    int done = 0;
    for (;;) {
        clear_retry(b);
        // There is one buffer, so a closed block has to be gone completely before new payload can
        // enter it.
        int r = write_pending(b, s);
        if (r <= 0)
            return done > 0 ? done : r;
        if (p == nullptr || inl <= 0)
            return done;
        // A flush leaves buf_len at 0, so the header space has to be reserved again.
        if (s->buf_len < kHeader)
            s->buf_len = kHeader;
        // A write of 5000 bytes into an empty block takes 4096, closes and sends that block, and
        // leaves 904 collected with buf_len at 908.
        uint32_t room = kPayload + kHeader - s->buf_len;
        uint32_t n = static_cast<uint32_t>(inl - done) < room ? static_cast<uint32_t>(inl - done) : room;
        __builtin_memcpy(s->buf + s->buf_len, p + done, n);
        s->buf_len += n;
        done += static_cast<int>(n);
        if (s->buf_len == kPayload + kHeader && !block_out(s)) {
            clear_retry(b);
            return done - static_cast<int>(n) > 0 ? done - static_cast<int>(n) : 0;
        }
        // All input is in buf by now, but not all of it need have been sent. Even a block filled
        // by the last byte waits for the next write or flush.
        if (done == inl) {
            clear_retry(b);
            BIO_take_retry_from_next(b);
            return inl;
        }
    }
}

long ok_flush(BIO* b, BIO_RELIABLE_STATE* s, long num, void* ptr) {
    if (!b->init)
        return 0;
    // A flush before any write still sends the signature, and as that then counts as the waiting
    // block, no empty block follows it.
    if (s->sig_pending && !sig_out(s))
        return 0;
    if (!s->flush_closed) {
        // A block already waiting is what this flush sends; else the bytes
        // collected so far close one (an empty one when there are none).
        if (!s->block_ready) {
            if (s->buf_len < kHeader)
                s->buf_len = kHeader;
            if (!block_out(s))
                return 0;
        }
        // This stays set when the write below has to stop, so a repeated flush goes on sending
        // instead of closing another block.
        s->flush_closed = 1;
    }
    int r = write_pending(b, s);
    if (r <= 0)
        return r;
    s->flush_closed = 0;
    s->read_result = 1;
    s->finished = 1;
    s->buf_off = s->buf_len = 0;
    // The next BIO is flushed only once the whole block has been handed to it.
    return tamzel::bio::pass_on(b, BIO_CTRL_FLUSH, num, ptr);
}

// Checks the signature block at the front of buf.
bool sig_in(BIO_RELIABLE_STATE* s) {
    int md = md_size(s);
    if (md < 0)
        return false;
    // Too little input is no error: sig_pending stays set and ok_read fetches more. False is kept
    // for a digest that is missing or fails, while a mismatch returns true with read_result at 0.
    if (s->buf_len - s->buf_off < 2 * static_cast<uint32_t>(md))
        return true;
    const unsigned char* r = s->buf + s->buf_off;
    unsigned char d[kMaxMd];
    if (!check_value(s, r, static_cast<size_t>(md), reinterpret_cast<const unsigned char*>(kSentence),
                     sizeof(kSentence) - 1, d))
        return false;
    if (__builtin_memcmp(d, r + md, static_cast<size_t>(md)) != 0) {
        s->read_result = 0;
        return true;
    }
    __builtin_memcpy(s->chain, d, static_cast<size_t>(md));
    s->chain_len = static_cast<uint32_t>(md);
    s->sig_pending = 0;
    // Input may already reach into the first block. With a 32-byte digest and 100 bytes held, 64
    // are used and the other 36 move to the front, where block_in expects a header.
    s->buf_off += 2 * static_cast<uint32_t>(md);
    s->buf_len -= s->buf_off;
    __builtin_memmove(s->buf, s->buf + s->buf_off, s->buf_len);
    s->buf_off = 0;
    return true;
}

// Checks the block at the front of buf and exposes its payload.
bool block_in(BIO_RELIABLE_STATE* s) {
    int md = md_size(s);
    if (md < 0)
        return false;
    if (s->buf_len < kHeader)
        return true;
    uint32_t len = tamzel::word::load_be32(s->buf);
    // A header announcing more than a block holds: no such stream is written.
    if (len > kPayload) {
        s->read_result = 0;
        return true;
    }
    uint32_t total = kHeader + len + static_cast<uint32_t>(md);
    if (s->buf_len < total)
        return true;
    unsigned char d[kMaxMd];
    if (!check_value(s, s->chain, s->chain_len, s->buf, kHeader + len, d))
        return false;
    if (__builtin_memcmp(d, s->buf + kHeader + len, static_cast<size_t>(md)) != 0) {
        s->read_result = 0;
        return true;
    }
    // The chain moves on only after a match, so the next block is checked against the value the
    // writer used.
    __builtin_memcpy(s->chain, d, static_cast<size_t>(md));
    // With a 32-byte digest, a length of 5 and 60 bytes held, total is 41. The saved values become
    // 41 and 60 while buf_off and buf_len narrow to 4 and 9, so ok_read sees just the payload.
    s->buf_off_save = total;
    s->buf_len_save = s->buf_len;
    s->buf_off = kHeader;
    s->buf_len = kHeader + len;
    s->block_ready = 1;
    return true;
}

int ok_read(BIO* b, char* out, int outl) {
    BIO_RELIABLE_STATE* s = state_of(b);
    if (out == nullptr || s == nullptr || b->next_bio == nullptr || !b->init)
        return 0;
    int ret = 0;
    while (outl > 0) {
        if (s->block_ready) {
            uint32_t n = s->buf_len - s->buf_off;
            if (n > static_cast<uint32_t>(outl))
                n = static_cast<uint32_t>(outl);
            __builtin_memcpy(out + ret, s->buf + s->buf_off, n);
            ret += static_cast<int>(n);
            outl -= static_cast<int>(n);
            s->buf_off += n;
            if (s->buf_off == s->buf_len) {
                // What was read beyond this block becomes the start of the next: in the example
                // with 60 bytes held and 41 used, 19 move to the front. An empty block passes
                // through here too, without adding to ret.
                uint32_t rest = s->buf_len_save - s->buf_off_save;
                if (rest > 0)
                    __builtin_memmove(s->buf, s->buf + s->buf_off_save, rest);
                s->buf_len = rest;
                s->buf_off = 0;
                s->block_ready = 0;
            }
            continue;
        }
        if (s->read_result <= 0)
            break;
        // What is held already may hold the next block.
        if ((s->sig_pending && !sig_in(s)) || (!s->sig_pending && s->read_result > 0 && !block_in(s))) {
            clear_retry(b);
            return 0;
        }
        // A checked payload is delivered at the top of the loop, and a mismatch ends the loop
        // there. Just an incomplete block goes on to read more.
        if (s->block_ready || s->read_result <= 0)
            continue;
        int r = BIO_read_bytes(b->next_bio, s->buf + s->buf_len, static_cast<int>(kBufSize - s->buf_len));
        // buf keeps the partial block, so a later call completes it. The caller gets the payload
        // copied so far and the next BIO's retry state.
        if (r <= 0)
            break;
        s->buf_len += static_cast<uint32_t>(r);
    }
    clear_retry(b);
    BIO_take_retry_from_next(b);
    return ret;
}

long ok_ctrl(BIO* b, int cmd, long num, void* ptr) {
    BIO_RELIABLE_STATE* s = state_of(b);
    if (s == nullptr)
        return 0;
    switch (cmd) {
    case BIO_CTRL_RESET:
        s->buf_len = s->buf_off = s->buf_len_save = s->buf_off_save = 0;
        s->read_result = 1;
        s->finished = 0;
        s->block_ready = 0;
        s->flush_closed = 0;
        // A new stream needs a new signature. chain can keep its old value, since the signature
        // replaces it before a block is checked or written.
        s->sig_pending = 1;
        return tamzel::bio::pass_on(b, cmd, num, ptr);
    case BIO_CTRL_EOF:
        return s->read_result <= 0 ? 1 : tamzel::bio::pass_on(b, cmd, num, ptr);
    case BIO_CTRL_INFO:
        // 1 means that nothing has failed so far; a mismatched check value or an oversized length
        // turns it to 0. This lets a caller tell a damaged stream from an ordinary end, as ok_read
        // may return 0 for both.
        return s->read_result;
    case BIO_CTRL_PENDING:
    case BIO_CTRL_WPENDING:
        // Payload collected for a block that is not closed yet is not counted here.
        if (s->block_ready && s->buf_len > s->buf_off)
            return static_cast<long>(s->buf_len - s->buf_off);
        return tamzel::bio::pass_on(b, cmd, num, ptr);
    case BIO_CTRL_FLUSH:
        return ok_flush(b, s, num, ptr);
    case BIO_CTRL_DO_STATE_MACHINE:
        return tamzel::bio::pass_on_state_machine(b, num, ptr);
    case BIO_CTRL_SET_MD:
        // The size is tested along with the setup, so a digest longer than 64 bytes is refused
        // here and does not mark the BIO as ready.
        if (EVP_DigestInitEngine(s->digest_ctx, static_cast<const EVP_MD*>(ptr), nullptr) <= 0 || md_size(s) < 0)
            return 0;
        b->init = 1;
        return 1;
    case BIO_CTRL_GET_MD:
        if (!b->init)
            return 0;
        *static_cast<const EVP_MD**>(ptr) = EVP_MD_CTX_md_of(s->digest_ctx);
        return 1;
    default:
        return tamzel::bio::pass_on(b, cmd, num, ptr);
    }
}

constexpr BIO_meth kReliable = tamzel::bio::make_method({
    .type = BIO_TYPE_RELIABLE,
    .name = "reliable",
    .write = ok_write,
    .read = ok_read,
    .ctrl = ok_ctrl,
    .create = ok_new,
    .destroy = ok_free,
    .callback_ctrl = tamzel::bio::filter_callback_ctrl,
});

}  // namespace

extern "C" const BIO_meth* BIO_filter_reliable(void) { return &kReliable; }

TAMZEL_SLOT(BIO_filter_reliable, BIO_filter_reliable);
