// The packet writer: growable, fixed or counting output with nested
// length-prefixed sub-packets, and a back-to-front mode for DER.
#include "internal/packet.h"

#include "internal/err.h"

namespace {

constexpr size_t kUnlimited = SIZE_MAX;

// The largest packet whose length fits a prefix of lenbytes (the prefix included).
size_t max_for_prefix(size_t lenbytes) {
    // No prefix means no limit, and prefixes of 4 bytes or more are treated the same way.
    if (lenbytes == 0 || lenbytes >= 4) return kUnlimited;
    // One length byte allows 255 + 1 = 256 bytes in total, two allow 65535 + 2 = 65537.
    return (size_t{1} << (8 * lenbytes)) - 1 + lenbytes;
}

// Looked up afresh on each use, since growing the buffer can move its data. Null means the packet
// only measures.
unsigned char* buffer_start(WPACKET* pkt) {
    if (pkt->buf) return reinterpret_cast<unsigned char*>(pkt->buf->data);
    return pkt->staticbuf;
}

// Address of byte `offset` of the output, counted from where writing starts.
unsigned char* at(WPACKET* pkt, size_t offset) {
    unsigned char* b = buffer_start(pkt);
    if (!b) return nullptr;
    // Back to front, offset 0 is one past the end of the storage, and larger offsets lie nearer
    // its start.
    return pkt->endfirst ? b + pkt->maxsize - offset : b + offset;
}

// The size test comes first because shifting a 64-bit value by 64 is undefined. 255 fits 1 byte,
// 256 does not.
bool fits(uint64_t v, size_t size) { return size >= 8 || (v >> (8 * size)) == 0; }

void put_be(unsigned char* p, uint64_t v, size_t size) {
    for (size_t i = size; i-- > 0; v >>= 8) p[i] = static_cast<unsigned char>(v);
}

// The place of a record among the packet's own, -1 for an allocated one.
ptrdiff_t inner_place(const WPACKET* pkt, const WPACKET_SUB* sub) {
    // Compared as integers, since ordering pointers into unrelated objects has no defined result.
    const auto at = reinterpret_cast<uintptr_t>(sub), first = reinterpret_cast<uintptr_t>(pkt->inner);
    if (at < first || at >= first + sizeof pkt->inner) return -1;
    return static_cast<ptrdiff_t>((at - first) / sizeof(WPACKET_SUB));
}

// A record for a sub-packet inside the open one: the packet's own for the
// first nested levels (the outer record is allocated), else a new block.
WPACKET_SUB* take_sub(WPACKET* pkt) {
    ptrdiff_t next = -1;
    if (!pkt->subs->parent)
        next = 0;
    else if (const ptrdiff_t here = inner_place(pkt, pkt->subs); here >= 0 && here + 1 < WPACKET_INNER_SUBS)
        next = here + 1;
    if (next >= 0) {
        // Slots are reused after a close, so the flags and offsets of the previous sub-packet must
        // be cleared.
        pkt->inner[next] = WPACKET_SUB{};
        return &pkt->inner[next];
    }
    return static_cast<WPACKET_SUB*>(VARL_zalloc(sizeof(WPACKET_SUB)));
}

// The packet's own records are part of the WPACKET and must not be freed. As subs may point into
// it, a WPACKET copied bytewise while sub-packets are open would refer to the original's records.
void drop_sub(WPACKET* pkt, WPACKET_SUB* sub) {
    if (inner_place(pkt, sub) < 0) VARL_free(sub);
}

int wpacket_intern_init_len(WPACKET* pkt, size_t lenbytes) {
    pkt->curr = 0;
    pkt->written = 0;
    pkt->subs = static_cast<WPACKET_SUB*>(VARL_zalloc(sizeof(WPACKET_SUB)));
    if (!pkt->subs) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    if (lenbytes == 0) return 1;
    // Content starts after the prefix, so the prefix is not part of the length it will hold.
    pkt->subs->pwritten = lenbytes;
    pkt->subs->lenbytes = lenbytes;
    // No pointer is requested: the prefix bytes are filled in when lengths are written.
    if (!WPACKET_claim_bytes(pkt, lenbytes, nullptr)) {
        VARL_free(pkt->subs);
        pkt->subs = nullptr;
        return 0;
    }
    return 1;
}

// With doclose false the length is written but the sub-packet stays open, as
// WPACKET_write_all_lengths needs.
int wpacket_close_sub(WPACKET* pkt, WPACKET_SUB* sub, bool doclose) {
    // Nested prefixes count as content here; this sub-packet's own prefix does not.
    size_t len = pkt->written - sub->pwritten;
    if (len == 0 && (sub->flags & WPACKET_FLAG_NONEMPTY)) return 0;
    if (len == 0 && (sub->flags & WPACKET_FLAG_DROP_EMPTY)) {
        // Dropping removes the length bytes, which cannot be done while the sub-packet stays open.
        if (!doclose) return 0;
        // An empty sub-packet vanishes with its length bytes when they are the last placed.
        if (pkt->curr - sub->lenbytes == sub->packet_len) {
            pkt->written -= sub->lenbytes;
            pkt->curr -= sub->lenbytes;
        }
        // Clearing lenbytes makes the code below skip the length.
        sub->packet_len = 0;
        sub->lenbytes = 0;
    }
    if (sub->lenbytes > 0) {
        if (unsigned char* p = at(pkt, sub->packet_len)) {
            // A 256-byte content behind a 1-byte prefix fails here instead of being cut to 0.
            if (!fits(len, sub->lenbytes)) return 0;
            put_be(p, len, sub->lenbytes);
        }
    } else if (pkt->endfirst && sub->parent && (len > 0 || !(sub->flags & WPACKET_FLAG_DROP_EMPTY))) {
        // DER length in front of the content: short form up to 127, else 0x80 + n.
        size_t n = 1;
        while (n < sizeof(size_t) && (len >> (8 * n)) != 0) ++n;
        // Both parts fit or neither is written.
        if (pkt->maxsize - pkt->written < n + (len > 127 ? 1 : 0)) return 0;
        // The length value goes first and its lead byte after it, because later bytes land in
        // front: 300 puts 01 2C, then 82, and reads 82 01 2C.
        if (!WPACKET_put_uint_be(pkt, len, n)) return 0;
        if (len > 127 && !WPACKET_put_uint_be(pkt, 0x80 + n, 1)) return 0;
    }
    if (doclose) {
        pkt->subs = sub->parent;
        drop_sub(pkt, sub);
    }
    return 1;
}

// Sets the packet's storage (a fixed buffer, a growing one, or none when
// only measuring), limit and DER direction, then opens the outer packet.
int start(WPACKET* pkt, unsigned char* fixed, BUF_MEM* grow, size_t maxsize, bool endfirst, size_t lenbytes) {
    pkt->staticbuf = fixed;
    pkt->buf = grow;
    pkt->maxsize = maxsize;
    pkt->endfirst = endfirst ? 1 : 0;
    // Comes last because an outer prefix claims bytes at once, which relies on the storage and
    // limit set above.
    return wpacket_intern_init_len(pkt, lenbytes);
}

}  // namespace

int WPACKET_init_grow_len(WPACKET* pkt, BUF_MEM* buf, size_t lenbytes) {
    if (!buf) return 0;
    return start(pkt, nullptr, buf, max_for_prefix(lenbytes), false, lenbytes);
}

int WPACKET_init_grow(WPACKET* pkt, BUF_MEM* buf) { return WPACKET_init_grow_len(pkt, buf, 0); }

int WPACKET_init_fixed_len(WPACKET* pkt, unsigned char* buf, size_t len, size_t lenbytes) {
    if (!buf || len == 0) return 0;
    size_t limit = max_for_prefix(lenbytes);
    // The tighter bound wins: a 1000-byte buffer with a 1-byte prefix is limited to 256.
    return start(pkt, buf, nullptr, len < limit ? len : limit, false, lenbytes);
}

// Output fills the buffer from its end, so the finished encoding starts at
// WPACKET_current_position, not at buf.
int WPACKET_init_fixed_der(WPACKET* pkt, unsigned char* buf, size_t len) {
    if (!buf || len == 0) return 0;
    return start(pkt, buf, nullptr, len, true, 0);
}

int WPACKET_init_measure(WPACKET* pkt, size_t lenbytes) {
    // lenbytes sets only the limit here; no prefix is opened or counted.
    return start(pkt, nullptr, nullptr, max_for_prefix(lenbytes), false, 0);
}

int WPACKET_init_measure_der(WPACKET* pkt) { return start(pkt, nullptr, nullptr, kUnlimited, true, 0); }

int WPACKET_set_max_size(WPACKET* pkt, size_t maxsize) {
    if (!pkt->subs) return 0;
    WPACKET_SUB* outer = pkt->subs;
    while (outer->parent) outer = outer->parent;
    // The limit may not exceed what the outermost prefix can express, however deeply the packet is
    // nested.
    if (outer->lenbytes > 0 && maxsize > max_for_prefix(outer->lenbytes)) return 0;
    // Reserving relies on written never exceeding maxsize; a lower limit would make its
    // subtraction wrap.
    if (maxsize < pkt->written) return 0;
    pkt->maxsize = maxsize;
    return 1;
}

// Replaces the flags of the innermost open sub-packet; they take effect when its length is
// written.
int WPACKET_set_sub_flags(WPACKET* pkt, unsigned int flags) {
    if (!pkt->subs) return 0;
    pkt->subs->flags = flags;
    return 1;
}

unsigned char* WPACKET_current_position(WPACKET* pkt) { return at(pkt, pkt->curr); }

int WPACKET_bytes_written(WPACKET* pkt, size_t* written) {
    if (!written) return 0;
    *written = pkt->written;
    return 1;
}

int WPACKET_sub_length(WPACKET* pkt, size_t* len) {
    if (!pkt->subs || !len) return 0;
    *len = pkt->written - pkt->subs->pwritten;
    return 1;
}

int WPACKET_has_no_buffer(WPACKET* pkt) { return !pkt->buf && !pkt->staticbuf; }

// Makes room without advancing, so a second call returns the same place. The pointer can go stale
// once the buffer grows again.
int WPACKET_reserve(WPACKET* pkt, size_t len, unsigned char** allocbytes) {
    if (!pkt->subs || len == 0) return 0;
    // Subtracting avoids the overflow that written + len could cause.
    if (pkt->maxsize - pkt->written < len) return 0;
    if (pkt->buf && pkt->buf->length - pkt->written < len) {
        // Doubles the larger of the request and the current length, with a floor of 256: an empty
        // buffer asked for 10 grows to 256, one of 256 asked for 300 grows to 600.
        size_t ref = len > pkt->buf->length ? len : pkt->buf->length;
        size_t grown = ref >= (size_t{1} << 31) ? kUnlimited : ref * 2;
        if (grown < 256) grown = 256;
        if (BUF_MEM_grow(pkt->buf, grown) == 0) return 0;
    }
    if (allocbytes) {
        // Taken after growing, since the data may have moved. Back to front, the free bytes lie
        // below the current position.
        unsigned char* p = WPACKET_current_position(pkt);
        *allocbytes = p && pkt->endfirst ? p - len : p;
    }
    return 1;
}

int WPACKET_claim_bytes(WPACKET* pkt, size_t len, unsigned char** allocbytes) {
    if (!WPACKET_reserve(pkt, len, allocbytes)) return 0;
    pkt->curr += len;
    pkt->written += len;
    return 1;
}

int WPACKET_append_bytes(WPACKET* pkt, const void* src, size_t len) {
    // Needed because WPACKET_reserve refuses a length of 0.
    if (len == 0) return 1;
    unsigned char* p;
    if (!WPACKET_claim_bytes(pkt, len, &p)) return 0;
    if (p) std::memcpy(p, src, len);
    return 1;
}

int WPACKET_fill_bytes(WPACKET* pkt, unsigned char ch, size_t len) {
    if (len == 0) return 1;
    unsigned char* p;
    if (!WPACKET_claim_bytes(pkt, len, &p)) return 0;
    if (p) std::memset(p, ch, len);
    return 1;
}

int WPACKET_put_uint_be(WPACKET* pkt, uint64_t val, size_t size) {
    if (size < 1 || size > 8) return 0;
    // A measuring packet skips the range check, as only the byte count matters there.
    if (!WPACKET_has_no_buffer(pkt) && !fits(val, size)) return 0;
    unsigned char* p;
    if (!WPACKET_claim_bytes(pkt, size, &p)) return 0;
    if (p) put_be(p, val, size);
    return 1;
}

int WPACKET_start_sub_packet_len__(WPACKET* pkt, size_t lenbytes) {
    // A back-to-front packet works out its length bytes at the close, so a reserved prefix is
    // refused.
    if (!pkt->subs || (pkt->endfirst && lenbytes != 0)) return 0;
    WPACKET_SUB* sub = take_sub(pkt);
    if (!sub) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    sub->parent = pkt->subs;
    pkt->subs = sub;
    sub->pwritten = pkt->written + lenbytes;
    sub->lenbytes = lenbytes;
    if (lenbytes == 0) return 1;
    // Remembers where the prefix sits, so that the close can fill it in.
    sub->packet_len = pkt->written;
    return WPACKET_claim_bytes(pkt, lenbytes, nullptr);  // on failure the sub-packet stays open
}

int WPACKET_open_sub(WPACKET* pkt) { return WPACKET_start_sub_packet_len__(pkt, 0); }

int WPACKET_end_sub(WPACKET* pkt) {
    // The outermost packet is left to WPACKET_complete, which in turn refuses while nested
    // sub-packets are open.
    if (!pkt->subs || !pkt->subs->parent) return 0;
    return wpacket_close_sub(pkt, pkt->subs, true);
}

int WPACKET_complete(WPACKET* pkt) {
    if (!pkt->subs || pkt->subs->parent) return 0;
    return wpacket_close_sub(pkt, pkt->subs, true);
}

int WPACKET_write_all_lengths(WPACKET* pkt) {
    if (!pkt->subs) return 0;
    for (WPACKET_SUB* sub = pkt->subs; sub; sub = sub->parent)
        if (!wpacket_close_sub(pkt, sub, false)) return 0;
    return 1;
}

// Frees the records of sub-packets still open, but leaves the output buffer to its owner. The null
// subs makes later writes fail and a second release do nothing.
void WPACKET_release(WPACKET* pkt) {
    for (WPACKET_SUB* sub = pkt->subs; sub;) {
        WPACKET_SUB* parent = sub->parent;
        drop_sub(pkt, sub);
        sub = parent;
    }
    pkt->subs = nullptr;
}

// The sub-packet is already closed when this returns; the caller fills the claimed bytes
// afterwards.
int WPACKET_sub_claim_bytes(WPACKET* pkt, size_t len, unsigned char** allocbytes, size_t lenbytes) {
    return WPACKET_start_sub_packet_len__(pkt, lenbytes) && WPACKET_claim_bytes(pkt, len, allocbytes) &&
           WPACKET_end_sub(pkt);
}

int WPACKET_sub_append_bytes(WPACKET* pkt, const void* src, size_t len, size_t lenbytes) {
    return WPACKET_start_sub_packet_len__(pkt, lenbytes) && WPACKET_append_bytes(pkt, src, len) &&
           WPACKET_end_sub(pkt);
}

// Reserves prefix and content together and points past the prefix. A following
// WPACKET_sub_claim_bytes with the same sizes yields the same address without growing the buffer.
int WPACKET_sub_reserve(WPACKET* pkt, size_t len, unsigned char** allocbytes, size_t lenbytes) {
    if ((pkt->endfirst && lenbytes != 0) || !allocbytes) return 0;
    if (!WPACKET_reserve(pkt, len + lenbytes, allocbytes)) return 0;
    if (*allocbytes) *allocbytes += lenbytes;
    return 1;
}
