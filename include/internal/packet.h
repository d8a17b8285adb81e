/* Reading protocol messages from the front of a byte range (RPACKET) and
 * writing them with nested length-prefixed sub-packets (WPACKET), also back
 * to front for DER. */
#ifndef TAMZEL_INTERNAL_PACKET_H
#define TAMZEL_INTERNAL_PACKET_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "internal/mem.h"
#include "varnel/buffer.h"

/* ---- reader: every operation consumes nothing when it fails ---- */

struct RPACKET {
    const unsigned char* curr;
    size_t remaining;
};

inline int rpacket_init(RPACKET* pkt, const unsigned char* buf, size_t len) {
    pkt->curr = buf;
    pkt->remaining = len;
    return 1;
}

inline size_t rpacket_remaining(const RPACKET* pkt) { return pkt->remaining; }
inline const unsigned char* rpacket_data(const RPACKET* pkt) { return pkt->curr; }

inline int rpacket_peek_bytes(const RPACKET* pkt, const unsigned char** data, size_t len) {
    if (pkt->remaining < len) return 0;
    *data = pkt->curr;
    return 1;
}

inline int rpacket_get_bytes(RPACKET* pkt, const unsigned char** data, size_t len) {
    if (!rpacket_peek_bytes(pkt, data, len)) return 0;
    pkt->curr += len;
    pkt->remaining -= len;
    return 1;
}

inline int rpacket_skip(RPACKET* pkt, size_t len) {
    const unsigned char* d;
    return rpacket_get_bytes(pkt, &d, len);
}

inline int rpacket_copy_bytes(RPACKET* pkt, unsigned char* out, size_t len) {
    const unsigned char* d;
    if (!rpacket_get_bytes(pkt, &d, len)) return 0;
    if (len) std::memcpy(out, d, len);
    return 1;
}

/* Big-endian integer of n bytes (1 to 4). */
inline int rpacket_peek_net(const RPACKET* pkt, size_t n, uint32_t* v) {
    if (n < 1 || n > 4 || pkt->remaining < n) return 0;
    uint32_t r = 0;
    for (size_t i = 0; i < n; ++i) r = r << 8 | pkt->curr[i];
    *v = r;
    return 1;
}

inline int rpacket_get_net(RPACKET* pkt, size_t n, uint32_t* v) {
    if (!rpacket_peek_net(pkt, n, v)) return 0;
    pkt->curr += n;
    pkt->remaining -= n;
    return 1;
}

inline int rpacket_get_1(RPACKET* pkt, unsigned int* v) {
    uint32_t t;
    if (!rpacket_get_net(pkt, 1, &t)) return 0;
    *v = t;
    return 1;
}
inline int rpacket_get_net_2(RPACKET* pkt, unsigned int* v) {
    uint32_t t;
    if (!rpacket_get_net(pkt, 2, &t)) return 0;
    *v = t;
    return 1;
}
inline int rpacket_get_net_3(RPACKET* pkt, unsigned long* v) {
    uint32_t t;
    if (!rpacket_get_net(pkt, 3, &t)) return 0;
    *v = t;
    return 1;
}
inline int rpacket_get_net_4(RPACKET* pkt, unsigned long* v) {
    uint32_t t;
    if (!rpacket_get_net(pkt, 4, &t)) return 0;
    *v = t;
    return 1;
}

inline int rpacket_get_sub_packet(RPACKET* pkt, RPACKET* sub, size_t len) {
    const unsigned char* d;
    if (!rpacket_get_bytes(pkt, &d, len)) return 0;
    return rpacket_init(sub, d, len);
}

/* A sub-packet behind a big-endian length prefix of lenbytes (1 to 3). */
inline int rpacket_get_length_prefixed(RPACKET* pkt, size_t lenbytes, RPACKET* sub) {
    uint32_t len;
    if (lenbytes < 1 || lenbytes > 3 || !rpacket_peek_net(pkt, lenbytes, &len)) return 0;
    if (pkt->remaining - lenbytes < len) return 0;
    rpacket_init(sub, pkt->curr + lenbytes, len);
    pkt->curr += lenbytes + len;
    pkt->remaining -= lenbytes + len;
    return 1;
}

/* The same, where prefix and payload must be all that remains. */
inline int rpacket_as_length_prefixed(RPACKET* pkt, size_t lenbytes, RPACKET* sub) {
    uint32_t len;
    if (lenbytes < 1 || lenbytes > 3 || !rpacket_peek_net(pkt, lenbytes, &len)) return 0;
    if (pkt->remaining - lenbytes != len) return 0;
    return rpacket_get_length_prefixed(pkt, lenbytes, sub);
}

inline int rpacket_get_length_prefixed_1(RPACKET* pkt, RPACKET* sub) { return rpacket_get_length_prefixed(pkt, 1, sub); }
inline int rpacket_get_length_prefixed_2(RPACKET* pkt, RPACKET* sub) { return rpacket_get_length_prefixed(pkt, 2, sub); }
inline int rpacket_get_length_prefixed_3(RPACKET* pkt, RPACKET* sub) { return rpacket_get_length_prefixed(pkt, 3, sub); }

/* Frees *data, then copies the unread bytes into a new block. */
inline int rpacket_memdup(const RPACKET* pkt, unsigned char** data, size_t* len) {
    VARL_free(*data);
    *data = nullptr;
    *len = pkt->remaining;
    if (pkt->remaining == 0) return 1;
    *data = static_cast<unsigned char*>(VARL_memdup(pkt->curr, pkt->remaining));
    return *data != nullptr;
}

/* Frees *data, then copies the unread bytes up to the first zero byte as a
 * NUL-terminated text. */
inline int rpacket_strndup(const RPACKET* pkt, char** data) {
    VARL_free(*data);
    *data = VARL_strndup(reinterpret_cast<const char*>(pkt->curr), pkt->remaining);
    return *data != nullptr;
}

inline int rpacket_contains_zero_byte(const RPACKET* pkt) {
    return std::memchr(pkt->curr, 0, pkt->remaining) != nullptr;
}

/* Constant-time comparison of the unread bytes with ptr[0..num). */
inline int rpacket_equal(const RPACKET* pkt, const void* ptr, size_t num) {
    if (pkt->remaining != num) return 0;
    return CRYPTO_compare_fixed_time(pkt->curr, ptr, num) == 0;
}

/* ---- writer ---- */

#define WPACKET_FLAG_NONEMPTY 1
#define WPACKET_FLAG_DROP_EMPTY 2

struct WPACKET_SUB {
    WPACKET_SUB* parent;
    size_t packet_len;  /* offset of this sub-packet's length bytes */
    size_t lenbytes;
    size_t pwritten;    /* written count just after the length bytes */
    unsigned int flags;
};

/* Sub-packets nested up to this depth inside the outer one take their
 * records from the packet itself; deeper ones are allocated. */
#define WPACKET_INNER_SUBS 6

struct WPACKET {
    BUF_MEM* buf;
    unsigned char* staticbuf;
    size_t curr;
    size_t written;
    size_t maxsize;
    WPACKET_SUB* subs;
    unsigned int endfirst : 1; /* DER mode: bytes go from the end towards the start */
    /* Records of the first nested levels: the packet is used in place, never copied while open. */
    WPACKET_SUB inner[WPACKET_INNER_SUBS];
};

int WPACKET_init_grow(WPACKET* pkt, BUF_MEM* buf);
int WPACKET_init_grow_len(WPACKET* pkt, BUF_MEM* buf, size_t lenbytes);
int WPACKET_init_fixed_len(WPACKET* pkt, unsigned char* buf, size_t len, size_t lenbytes);
int WPACKET_init_fixed_der(WPACKET* pkt, unsigned char* buf, size_t len);
int WPACKET_init_measure(WPACKET* pkt, size_t lenbytes);
int WPACKET_init_measure_der(WPACKET* pkt);
int WPACKET_set_max_size(WPACKET* pkt, size_t maxsize);
int WPACKET_set_sub_flags(WPACKET* pkt, unsigned int flags);
unsigned char* WPACKET_current_position(WPACKET* pkt);
int WPACKET_bytes_written(WPACKET* pkt, size_t* written);
int WPACKET_sub_length(WPACKET* pkt, size_t* len);
int WPACKET_has_no_buffer(WPACKET* pkt);
int WPACKET_reserve(WPACKET* pkt, size_t len, unsigned char** allocbytes);
int WPACKET_claim_bytes(WPACKET* pkt, size_t len, unsigned char** allocbytes);
int WPACKET_append_bytes(WPACKET* pkt, const void* src, size_t len);
int WPACKET_fill_bytes(WPACKET* pkt, unsigned char ch, size_t len);
int WPACKET_put_uint_be(WPACKET* pkt, uint64_t val, size_t size);
int WPACKET_start_sub_packet_len__(WPACKET* pkt, size_t lenbytes);
int WPACKET_open_sub(WPACKET* pkt);
int WPACKET_end_sub(WPACKET* pkt);
int WPACKET_complete(WPACKET* pkt);
int WPACKET_write_all_lengths(WPACKET* pkt);
void WPACKET_release(WPACKET* pkt);
int WPACKET_sub_claim_bytes(WPACKET* pkt, size_t len, unsigned char** allocbytes, size_t lenbytes);
int WPACKET_sub_append_bytes(WPACKET* pkt, const void* src, size_t len, size_t lenbytes);
int WPACKET_sub_reserve(WPACKET* pkt, size_t len, unsigned char** allocbytes, size_t lenbytes);

inline int WPACKET_put_bytes_u8(WPACKET* pkt, uint64_t v) { return WPACKET_put_uint_be(pkt, v, 1); }
inline int WPACKET_put_bytes_u16(WPACKET* pkt, uint64_t v) { return WPACKET_put_uint_be(pkt, v, 2); }
inline int WPACKET_put_bytes_u24(WPACKET* pkt, uint64_t v) { return WPACKET_put_uint_be(pkt, v, 3); }
inline int WPACKET_put_bytes_u32(WPACKET* pkt, uint64_t v) { return WPACKET_put_uint_be(pkt, v, 4); }

#endif
