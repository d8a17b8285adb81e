// Hand-written DER: signature pairs, INTEGERs and the back-to-front writer.
#include "internal/der.h"

namespace {

// A context tag has to fit the low five bits of a single tag byte, where 31 announces a longer
// tag, so 30 is the largest accepted.
bool bad_tag(int tag) { return tag > 30; }

// A negative tag asks for no wrapper: nothing is opened and the call succeeds. ctx_end must get
// the same tag, or the sub-packets no longer pair up.
int ctx_start(WPACKET* pkt, int tag) {
    if (tag < 0) return 1;
    if (bad_tag(tag)) return 0;
    return WPACKET_open_sub(pkt);
}

// Closes the context sub-packet; a tag byte only when something was written.
int ctx_end(WPACKET* pkt, int tag) {
    if (tag < 0) return 1;
    if (bad_tag(tag)) return 0;
    size_t before, after;
    // The content is already counted in before, so a difference can only come from length bytes
    // added by the close.
    if (!WPACKET_bytes_written(pkt, &before) || !WPACKET_end_sub(pkt) || !WPACKET_bytes_written(pkt, &after))
        return 0;
    return before == after || WPACKET_put_bytes_u8(pkt, VARL_DER_CONTEXT | tag);
}

// Zero still takes one byte; 0x1234 gives 2. Stopping at 4 keeps the shift below the width of v.
size_t magnitude_bytes(uint32_t v) {
    size_t n = 1;
    while (n < 4 && (v >> (8 * n)) != 0) ++n;
    return n;
}

// INTEGER content back to front: the minimal magnitude, and a 0x00 in front
// when its top bit is set.
int emit_integer_content(WPACKET* pkt, const BIGNUM* n, uint32_t small) {
    size_t len = n ? (static_cast<size_t>(BN_bit_length(n)) + 7) / 8 : magnitude_bytes(small);
    // Zero has bit length 0 but is encoded as one 0x00 byte, and a claim of 0 bytes would fail.
    if (len == 0) len = 1;
    unsigned char* p;
    if (!WPACKET_claim_bytes(pkt, len, &p)) return 0;
    bool top_set;
    if (n) {
        // A bit length divisible by 8 means the first byte's top bit is set; zero also divides
        // evenly and is excluded.
        top_set = BN_bit_length(n) % 8 == 0 && !BN_equals_zero(n);
        if (p && BN_to_bytes_be_padded(n, p, static_cast<int>(len)) < 0) return 0;
    } else {
        top_set = (small >> (8 * len - 1)) & 1;
        uint32_t v = small;
        for (size_t i = len; p && i-- > 0; v >>= 8) p[i] = static_cast<unsigned char>(v);
    }
    return !top_set || WPACKET_put_bytes_u8(pkt, 0);
}

// Works in reverse of the reading order: content, length (put there by closing the sub-packet of a
// back-to-front packet), tag byte, then the context wrapper. A null n selects small.
int emit_int(WPACKET* pkt, int tag, const BIGNUM* n, uint32_t small) {
    return ctx_start(pkt, tag) && WPACKET_open_sub(pkt) && emit_integer_content(pkt, n, small) &&
           WPACKET_end_sub(pkt) && WPACKET_put_bytes_u8(pkt, VARL_DER_INTEGER) && ctx_end(pkt, tag);
}

}  // namespace

// For forward writing, where the length comes before the content: 100 becomes 64, 200 becomes 81
// C8, 300 becomes 82 01 2C.
int varl_der_write_length(WPACKET* pkt, size_t len) {
    if (len > 0xffff) return 0;
    if (len > 0xff) return WPACKET_put_bytes_u8(pkt, 0x82) && WPACKET_put_bytes_u16(pkt, len);
    if (len > 0x7f) return WPACKET_put_bytes_u8(pkt, 0x81) && WPACKET_put_bytes_u8(pkt, len);
    return WPACKET_put_bytes_u8(pkt, len);
}

int varl_der_write_integer(WPACKET* pkt, const BIGNUM* n) {
    if (!n || BN_sign_negative(n)) return 0;
    // Leaves room for a clear sign bit: 127 (7 bits) takes 1 byte, 128 (8 bits) takes 2, zero
    // takes 1.
    size_t len = static_cast<size_t>(BN_bit_length(n)) / 8 + 1;
    unsigned char* p;
    if (!WPACKET_open_sub(pkt) || !WPACKET_put_bytes_u8(pkt, VARL_DER_INTEGER) || !varl_der_write_length(pkt, len) ||
        !WPACKET_claim_bytes(pkt, len, &p))
        return 0;
    if (p && BN_to_bytes_be_padded(n, p, static_cast<int>(len)) < 0) return 0;
    return WPACKET_end_sub(pkt);
}

int varl_der_write_sig_pair(WPACKET* pkt, const BIGNUM* r, const BIGNUM* s) {
    if (!WPACKET_open_sub(pkt)) return 0;
    size_t len;
    // Without a buffer only the total counts, so the integers can be counted before their header.
    if (WPACKET_has_no_buffer(pkt)) {
        size_t before, after;
        if (!WPACKET_bytes_written(pkt, &before) || !varl_der_write_integer(pkt, r) ||
            !varl_der_write_integer(pkt, s) || !WPACKET_bytes_written(pkt, &after))
            return 0;
        len = after - before;
    } else {
        // The SEQUENCE length must be known before its content is written, so a scratch packet
        // measures both integers: r = 1 and s = 128 give 3 + 4 = 7.
        WPACKET m{};
        if (!WPACKET_init_measure(&m, 0)) return 0;
        bool ok = varl_der_write_integer(&m, r) && varl_der_write_integer(&m, s) && WPACKET_bytes_written(&m, &len);
        WPACKET_release(&m);
        if (!ok) return 0;
    }
    if (!WPACKET_put_bytes_u8(pkt, VARL_DER_SEQUENCE) || !varl_der_write_length(pkt, len)) return 0;
    if (!WPACKET_has_no_buffer(pkt) && (!varl_der_write_integer(pkt, r) || !varl_der_write_integer(pkt, s))) return 0;
    return WPACKET_end_sub(pkt);
}

int varl_der_read_length(RPACKET* pkt, RPACKET* content) {
    unsigned int b;
    if (!rpacket_get_1(pkt, &b)) return 0;
    uint32_t len = b;
    if (b == 0x81 || b == 0x82) {
        // The low bits count the length bytes that follow, 1 or 2; 0x80 and anything from 0x83 up
        // are rejected below.
        if (!rpacket_get_net(pkt, b - 0x80, &len)) return 0;
    } else if (b >= 0x80) {
        return 0;
    }
    return rpacket_get_sub_packet(pkt, content, len);
}

int varl_der_read_integer(RPACKET* pkt, BIGNUM* n) {
    // Each failure restores this copy, so the caller's read position moves only on success.
    RPACKET save = *pkt, content;
    unsigned int tag;
    if (!rpacket_get_1(pkt, &tag) || tag != VARL_DER_INTEGER || !varl_der_read_length(pkt, &content)) {
        *pkt = save;
        return 0;
    }
    const unsigned char* d = rpacket_data(&content);
    size_t len = rpacket_remaining(&content);
    // No negative numbers, no superfluous leading zero.
    if (len == 0 || (d[0] & 0x80) || (len > 1 && d[0] == 0 && !(d[1] & 0x80))) {
        *pkt = save;
        return 0;
    }
    if (!BN_from_bytes_be(d, static_cast<int>(len), n)) {
        *pkt = save;
        return 0;
    }
    return 1;
}

// Returns the bytes consumed, or 0 on failure with *ppin unmoved. Bytes after the SEQUENCE are
// left for the caller, but leftovers inside it are an error. r may already be overwritten when s
// fails.
size_t varl_der_read_sig_pair(BIGNUM* r, BIGNUM* s, const unsigned char** ppin, size_t len) {
    if (len == 0) return 0;
    RPACKET pkt, content;
    rpacket_init(&pkt, *ppin, len);
    unsigned int tag;
    if (!rpacket_get_1(&pkt, &tag) || tag != VARL_DER_SEQUENCE || !varl_der_read_length(&pkt, &content) ||
        !varl_der_read_integer(&content, r) || !varl_der_read_integer(&content, s) || rpacket_remaining(&content) != 0)
        return 0;
    size_t consumed = len - rpacket_remaining(&pkt);
    *ppin += consumed;
    return consumed;
}

// Between this and varl_der_seq_close with the same tag, elements are emitted last one first.
int varl_der_seq_open(WPACKET* pkt, int tag) { return ctx_start(pkt, tag) && WPACKET_open_sub(pkt); }

int varl_der_seq_close(WPACKET* pkt, int tag) {
    size_t before, after;
    if (!WPACKET_bytes_written(pkt, &before) || !WPACKET_end_sub(pkt) || !WPACKET_bytes_written(pkt, &after))
        return 0;
    // Closing adds length bytes even to an empty sequence, unless it was flagged to be dropped. In
    // that case the flag passes to the sub-packet now innermost, so that a context wrapper left
    // empty vanishes too.
    if (before != after) {
        if (!WPACKET_put_bytes_u8(pkt, VARL_DER_SEQUENCE)) return 0;
    } else if (!WPACKET_set_sub_flags(pkt, WPACKET_FLAG_DROP_EMPTY)) {
        return 0;
    }
    return ctx_end(pkt, tag);
}

// The bytes already carry their own tag and length; only the context wrapper is added.
int varl_der_emit_prebuilt(WPACKET* pkt, int tag, const unsigned char* bytes, size_t len) {
    return ctx_start(pkt, tag) && WPACKET_append_bytes(pkt, bytes, len) && ctx_end(pkt, tag);
}

int varl_der_emit_octets(WPACKET* pkt, int tag, const unsigned char* bytes, size_t len) {
    return ctx_start(pkt, tag) && WPACKET_open_sub(pkt) && WPACKET_append_bytes(pkt, bytes, len) &&
           WPACKET_end_sub(pkt) && WPACKET_put_bytes_u8(pkt, VARL_DER_OCTET_STRING) && ctx_end(pkt, tag);
}

// Fixed width, leading zeros kept: 1 becomes 00 00 00 01.
int varl_der_emit_u32_octets(WPACKET* pkt, int tag, uint32_t value) {
    const unsigned char be[4] = {static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                                 static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)};
    return varl_der_emit_octets(pkt, tag, be, sizeof be);
}

int varl_der_emit_ulong(WPACKET* pkt, int tag, uint32_t value) { return emit_int(pkt, tag, nullptr, value); }

int varl_der_emit_bignum(WPACKET* pkt, int tag, const BIGNUM* n) {
    // A null n must stop here, because emit_int would take it as a request to encode small.
    if (!n || BN_sign_negative(n)) return 0;
    return emit_int(pkt, tag, n, 0);
}

int varl_der_emit_null(WPACKET* pkt, int tag) {
    return ctx_start(pkt, tag) && WPACKET_open_sub(pkt) && WPACKET_end_sub(pkt) &&
           WPACKET_put_bytes_u8(pkt, VARL_DER_NULL) && ctx_end(pkt, tag);
}
