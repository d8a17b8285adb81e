// MDC-2 over the DES core.
#include <cstring>

#include "internal/cells.h"
#include "internal/md_family.h"
#include "internal/mdc2.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/wiped.h"
#include "internal/word_io.h"
#include "varnel/des.h"

namespace {

// Hashes data to 16 bytes by running two DES encryptions over every 8-byte block, with the
// chaining halves h and hh as the keys. MDC2_absorb collects input into whole blocks for
// mdc2_blocks, and MDC2_finish pads what is left and copies out both halves. Between calls num
// holds the count of bytes waiting in data, from 0 to 7. This struct holds the one-shot result
// when the caller gives no output buffer.
struct OneshotBuffer {
    unsigned char md[16];
};
TAMZEL_CELL(OneshotBuffer, mdc2_result, {});

using tamzel::word::load_le32;
using tamzel::word::store_le32;

// m XOR E_key(m), on word-form blocks; key gets odd parity in place.
void encrypt_xor(unsigned char key[8], const uint32_t m[2], uint32_t v[2]) {
    tamzel::Wiped<DES_SCHED> ks;
    DES_force_odd_parity(key);
    DES_prepare_key_unchecked(key, &ks);
    v[0] = m[0];
    v[1] = m[1];
    DES_process_block(v, &ks, 1);
    v[0] ^= m[0];
    v[1] ^= m[1];
}

}  // namespace

void mdc2_blocks(MDC2_STATE* st, const unsigned char* in, size_t length) {
    for (size_t at = 0; at + 8 <= length; at += 8) {
        uint32_t m[2] = {load_le32(in + at), load_le32(in + at + 4)}, v1[2], v2[2];
        // Two key bits are forced to 10 here and to 01 for hh, so 0xff becomes 0xdf and 0xbf. The
        // two DES keys therefore always differ, as the parity fix that follows changes just the
        // lowest bit of a byte.
        st->h[0] = static_cast<unsigned char>((st->h[0] & 0x9f) | 0x40);
        st->hh[0] = static_cast<unsigned char>((st->hh[0] & 0x9f) | 0x20);
        encrypt_xor(st->h, m, v1);
        encrypt_xor(st->hh, m, v2);
        // The halves cross: H = left(V1) right(V2), HH = left(V2) right(V1).
        store_le32(st->h, v1[0]);
        // Both encryptions must be done before the first store, since h and hh serve as their
        // keys.
        store_le32(st->h + 4, v2[1]);
        store_le32(st->hh, v2[0]);
        store_le32(st->hh + 4, v1[1]);
    }
}

int MDC2_begin(MDC2_STATE* st) {
    st->num = 0;
    // Begin resets the padding, so a caller who wants type 2 must set it afterwards.
    st->pad_type = 1;
    std::memset(st->h, 0x52, 8);
    std::memset(st->hh, 0x25, 8);
    return 1;
}

int MDC2_absorb(MDC2_STATE* st, const void* data, size_t length) {
    if (length == 0) return 1;  // data may then be NULL
    auto* in = static_cast<const unsigned char*>(data);
    size_t n = st->num & 7;
    if (n > 0) {
        if (length < 8 - n) {
            std::memcpy(st->data + n, in, length);
            st->num = static_cast<uint32_t>(n + length);
            return 1;
        }
        // With 5 bytes waiting and 10 new ones, 3 complete the block, and the other 7 are saved
        // below with num = 7.
        std::memcpy(st->data + n, in, 8 - n);
        in += 8 - n;
        length -= 8 - n;
        st->num = 0;
        mdc2_blocks(st, st->data, 8);
    }
    size_t whole = length & ~size_t{7};
    mdc2_blocks(st, in, whole);
    if (length > whole) std::memcpy(st->data, in + whole, length - whole);
    st->num = static_cast<uint32_t>(length - whole);
    return 1;
}

int MDC2_finish(unsigned char out[16], MDC2_STATE* st) {
    size_t n = st->num & 7;
    if (st->pad_type == 2) {
        // Type 2 pads even when nothing is waiting, which then adds a full block.
        st->data[n] = 0x80;
        std::memset(st->data + n + 1, 0, 7 - n);
        mdc2_blocks(st, st->data, 8);
    } else if (n > 0) {
        // Other types add zeros to a partial block and nothing to a message that ends on a block
        // boundary.
        std::memset(st->data + n, 0, 8 - n);
        mdc2_blocks(st, st->data, 8);
    }
    std::memcpy(out, st->h, 8);
    std::memcpy(out + 8, st->hh, 8);
    return 1;
}

unsigned char* MDC2_oneshot(const void* data, size_t length, unsigned char* out) {
    return tamzel::md::oneshot<MDC2_STATE, MDC2_begin, MDC2_absorb, MDC2_finish>(data, length,
                                                                                 out ? out : mdc2_result->md);
}

TAMZEL_SLOT(MDC2_begin, MDC2_begin);
TAMZEL_SLOT(MDC2_absorb, MDC2_absorb);
TAMZEL_SLOT(MDC2_finish, MDC2_finish);
TAMZEL_SLOT(MDC2_oneshot, MDC2_oneshot);
