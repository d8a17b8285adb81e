// RIPEMD-160 begin, absorb, finish and one-shot.
#include <cstring>

#include "internal/cells.h"
#include "internal/md_family.h"
#include "internal/mem.h"
#include "internal/ripemd_blocks.h"
#include "internal/slots.h"
#include "internal/wiped.h"
#include "internal/word_io.h"

namespace {

// Implements RIPEMD-160 over a caller-held state: begin loads the chaining words, absorb feeds the
// data through ripemd160_blocks, and finish pads, appends the message length and writes the
// 20-byte digest. The one-shot runs those three in order on a local state, while compress applies
// one 64-byte block directly, with no padding or length.
struct Digest20 {
    unsigned char b[RIPEMD160_DIGEST_LENGTH];
};
TAMZEL_CELL(Digest20, oneshot_out, {});

}  // namespace

int RIPEMD160_begin(RIPEMD160_STATE* s) {
    memset(s, 0, sizeof *s);
    s->h[0] = 0x67452301;
    s->h[1] = 0xEFCDAB89;
    s->h[2] = 0x98BADCFE;
    s->h[3] = 0x10325476;
    s->h[4] = 0xC3D2E1F0;
    return 1;
}

int RIPEMD160_absorb(RIPEMD160_STATE* s, const void* data, size_t len) {
    return tamzel::md::absorb<RIPEMD160_STATE, ripemd160_blocks>(s, data, len);
}

int RIPEMD160_finish(unsigned char* md, RIPEMD160_STATE* s) {
    using namespace tamzel;
    md::pad<RIPEMD160_STATE, ripemd160_blocks>(s);
    // The length fills the last 8 bytes of the final block, low word first. It has to be stored
    // after the padding and before close, or it would not enter the digest.
    word::store_le32(s->data + 56, s->Nl);
    word::store_le32(s->data + 60, s->Nh);
    md::close<RIPEMD160_STATE, ripemd160_blocks>(s);
    for (unsigned i = 0; i < 5; ++i) word::store_le32(md + 4 * i, s->h[i]);
    return 1;
}

unsigned char* RIPEMD160_oneshot(const unsigned char* data, size_t len, unsigned char* md) {
    // Without a caller buffer the result lives in oneshot_out, so a later call that shares that
    // cell overwrites it.
    if (md == nullptr) md = oneshot_out->b;
    tamzel::Wiped<RIPEMD160_STATE> s;
    RIPEMD160_begin(&s);
    RIPEMD160_absorb(&s, data, len);
    RIPEMD160_finish(md, &s);
    return md;
}

void RIPEMD160_compress(RIPEMD160_STATE* s, const unsigned char* block) { ripemd160_blocks(s, block, 1); }

TAMZEL_SLOT(RIPEMD160_begin, RIPEMD160_begin);
TAMZEL_SLOT(RIPEMD160_absorb, RIPEMD160_absorb);
TAMZEL_SLOT(RIPEMD160_finish, RIPEMD160_finish);
TAMZEL_SLOT(RIPEMD160_oneshot, RIPEMD160_oneshot);
TAMZEL_SLOT(RIPEMD160_compress, RIPEMD160_compress);
