// Whirlpool begin, bit and byte absorb, finish and one-shot.
#include <cstring>

#include "internal/cells.h"
#include "internal/md_family.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/whrlpool_blocks.h"

namespace {

// Collects message bits into 512-bit blocks, passes full blocks to whirlpool_blocks and keeps a
// running bit count for the padding. A state must go through begin, then any number of absorb
// calls, then finish. The byte absorb calls the bit absorb, which copies whole bytes while
// everything is byte aligned and otherwise feeds put_bits. Between calls bitoff, the number of
// bits waiting in data, stays below 512, because a full block is compressed at once.
constexpr unsigned kBlockBits = 512;

struct Digest64 {
    unsigned char b[WHIRLPOOL_DIGEST_LENGTH];
};
// Receives the digest when WHIRLPOOL_oneshot is given no md, so a later call of that kind may
// overwrite it.
TAMZEL_CELL(Digest64, oneshot_out, {});

// bitlen is one long number with its lowest 32 bits in word 0. Adding 16 to a word 0 of 0xFFFFFFF8
// leaves 8 there and carries 1 into word 1.
void add_count(WHIRLPOOL_STATE* s, size_t bits) {
    uint64_t add = bits;
    for (unsigned i = 0; i < 8 && add != 0; ++i) {
        uint64_t sum = uint64_t(s->bitlen[i]) + (add & 0xFFFFFFFFu);
        s->bitlen[i] = static_cast<uint32_t>(sum);
        add = (add >> 32) + (sum >> 32);
    }
}

// Appends the c (1..8) low bits of v. Bits of the current byte past the
// fill point are kept zero, so a partly filled byte takes the next bits by OR.
void put_bits(WHIRLPOOL_STATE* s, unsigned v, unsigned c) {
    unsigned idx = s->bitoff / 8, off = s->bitoff % 8, room = 8 - off;
    if (c <= room) {
        unsigned char b = static_cast<unsigned char>(v << (room - c));
        // The first bits of a byte are stored, not ORed, since the byte may still hold data of an
        // earlier block.
        s->data[idx] = off ? static_cast<unsigned char>(s->data[idx] | b) : b;
        s->bitoff += c;
        if (s->bitoff == kBlockBits) {
            whirlpool_blocks(s, s->data, 1);
            s->bitoff = 0;
        }
        return;
    }
    // Spills into the next byte, and maybe into the next block.
    unsigned rest = c - room;
    // With 6 bits filled and c = 5, room is 2 and rest is 3: the top 2 bits of v complete this
    // byte and the low 3 open the next.
    s->data[idx] = static_cast<unsigned char>(s->data[idx] | (v >> rest));
    s->bitoff += room;
    if (s->bitoff == kBlockBits) {
        whirlpool_blocks(s, s->data, 1);
        s->bitoff = 0;
    }
    s->data[s->bitoff / 8] = static_cast<unsigned char>(v << (8 - rest));
    s->bitoff += rest;
}

}  // namespace

int WHIRLPOOL_begin(WHIRLPOOL_STATE* s) {
    memset(s, 0, sizeof *s);
    return 1;
}

void WHIRLPOOL_absorb_bits(WHIRLPOOL_STATE* s, const void* data, size_t bits) {
    auto in = static_cast<const unsigned char*>(data);
    add_count(s, bits);
    if (s->bitoff % 8 == 0 && bits % 8 == 0) {
        size_t bytes = bits / 8;
        while (bytes != 0) {
            size_t have = s->bitoff / 8;
            // Whole blocks are hashed straight from the input only when nothing is buffered;
            // otherwise they would overtake the waiting bytes.
            if (have == 0 && bytes >= 64) {
                size_t whole = bytes / 64;
                whirlpool_blocks(s, in, whole);
                in += whole * 64;
                bytes -= whole * 64;
                continue;
            }
            size_t n = 64 - have < bytes ? 64 - have : bytes;
            memcpy(s->data + have, in, n);
            in += n;
            bytes -= n;
            s->bitoff += static_cast<uint32_t>(8 * n);
            if (s->bitoff == kBlockBits) {
                whirlpool_blocks(s, s->data, 1);
                s->bitoff = 0;
            }
        }
        return;
    }
    // An odd length takes its extra bits from the low end of the first byte: 11 bits are the low 3
    // bits of byte 0, then all of byte 1.
    if (unsigned lead = bits % 8) {
        put_bits(s, *in++ & ((1u << lead) - 1), lead);
        bits -= lead;
    }
    for (; bits != 0; bits -= 8) put_bits(s, *in++, 8);
}

int WHIRLPOOL_absorb(WHIRLPOOL_STATE* s, const void* data, size_t bytes) {
    // Pieces of 2^28 bytes keep the bit length within 32 bits.
    constexpr size_t kPiece = size_t(1) << 28;
    auto in = static_cast<const unsigned char*>(data);
    for (; bytes >= kPiece; bytes -= kPiece, in += kPiece) WHIRLPOOL_absorb_bits(s, in, kPiece * 8);
    if (bytes != 0) WHIRLPOOL_absorb_bits(s, in, bytes * 8);
    return 1;
}

int WHIRLPOOL_finish(unsigned char* md, WHIRLPOOL_STATE* s) {
    unsigned idx = s->bitoff / 8, off = s->bitoff % 8;
    if (off)
        s->data[idx] = static_cast<unsigned char>(s->data[idx] | (0x80u >> off));
    else
        s->data[idx] = 0x80;
    unsigned k = idx + 1;
    // The last 32 bytes of the final block hold the bit count. After 40 buffered bytes k is 41, so
    // this block is zero-filled and compressed and the count goes into another; after 31 bytes k
    // is 32 and the count still fits.
    if (k > 32) {
        memset(s->data + k, 0, 64 - k);
        whirlpool_blocks(s, s->data, 1);
        k = 0;
    }
    memset(s->data + k, 0, 32 - k);
    // Writes the count big-endian: i = 0 gives the top byte of bitlen[7], i = 31 the low byte of
    // bitlen[0].
    for (unsigned i = 0; i < 32; ++i) s->data[32 + i] = static_cast<unsigned char>(s->bitlen[7 - i / 4] >> (24 - 8 * (i % 4)));
    whirlpool_blocks(s, s->data, 1);
    if (md == nullptr) return 0;
    memcpy(md, s->h, WHIRLPOOL_DIGEST_LENGTH);
    VARNEL_wipe(s, sizeof *s);
    return 1;
}

unsigned char* WHIRLPOOL_oneshot(const void* data, size_t bytes, unsigned char* md) {
    return tamzel::md::oneshot<WHIRLPOOL_STATE, WHIRLPOOL_begin, WHIRLPOOL_absorb, WHIRLPOOL_finish>(
        data, bytes, md ? md : oneshot_out->b);
}

TAMZEL_SLOT(WHIRLPOOL_begin, WHIRLPOOL_begin);
TAMZEL_SLOT(WHIRLPOOL_oneshot, WHIRLPOOL_oneshot);
TAMZEL_SLOT(WHIRLPOOL_absorb_bits, WHIRLPOOL_absorb_bits);
TAMZEL_SLOT(WHIRLPOOL_finish, WHIRLPOOL_finish);
TAMZEL_SLOT(WHIRLPOOL_absorb, WHIRLPOOL_absorb);
