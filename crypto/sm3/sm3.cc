// SM3 begin, absorb and finish.
#include <cstring>

#include "internal/md_family.h"
#include "internal/sm3.h"
#include "internal/word_io.h"

namespace {

constexpr uint32_t kIv[8] = {0x7380166F, 0x4914B2B9, 0x172442D7, 0xDA8A0600,
                             0xA96F30BC, 0x163138AA, 0xE38DEE4D, 0xB0FB0E4E};

}  // namespace

int varl_sm3_begin(SM3_STATE* s) {
    // Clearing the whole state also resets the Nh and Nl counters and the buffered bytes, so a
    // used state can be started again here.
    memset(s, 0, sizeof *s);
    for (unsigned i = 0; i < 8; ++i) s->h[i] = kIv[i];
    return 1;
}

int varl_sm3_absorb(SM3_STATE* s, const void* data, size_t len) {
    return tamzel::md::absorb<SM3_STATE, sm3_blocks>(s, data, len);
}

int varl_sm3_finish(unsigned char* md, SM3_STATE* s) {
    using namespace tamzel;
    // The message length goes in bytes 56 to 63 of the last block, high word first, so it is
    // stored after the padding and before close.
    md::pad<SM3_STATE, sm3_blocks>(s);
    word::store_be32(s->data + 56, s->Nh);
    word::store_be32(s->data + 60, s->Nl);
    md::close<SM3_STATE, sm3_blocks>(s);
    for (unsigned i = 0; i < 8; ++i) word::store_be32(md + 4 * i, s->h[i]);
    return 1;
}

void varl_sm3_compress(SM3_STATE* s, const unsigned char* block) { sm3_blocks(s, block, 1); }
