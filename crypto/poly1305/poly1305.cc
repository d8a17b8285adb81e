// Poly1305 front end: choice of form, partial blocks and the final padding.
#include <cstring>

#include "crypto/poly1305/poly1305_local.h"
#include "internal/call.h"
#include "internal/word_io.h"
#include "internal/mem.h"
#include "internal/poly1305_x86.h"
#include "internal/wiped.h"
#include "internal/x86cap.h"

namespace {
// Turns a 32-byte key and input in pieces of any length into a 16-byte tag. Setup lets the
// capability bits pick an init, a block and an emit routine that belong together, and keeps the
// last two as pointers in the state. Absorbing passes whole blocks on and holds the rest in data,
// with num as its count. Emitting pads that rest, writes the tag and wipes the state, so another
// message needs a new setup.
constexpr size_t kBlock = 16;

// Whole blocks through the chosen form. Runs the AVX2 form would hand to
// the 64-bit one (below eight blocks) go there directly.
inline void run_blocks(POLY1305_STATE* st, const unsigned char* inp, size_t len, uint32_t padbit) {
#if TAMZEL_X86
    if (st->blocks == poly1305_avx2_blocks && len < 8 * kBlock) {  // public: the length
        poly1305_limb64_blocks(st->opaque.bytes, inp, len, padbit);
        return;
    }
#endif
    tamzel::call(st->blocks, static_cast<void*>(st->opaque.bytes), inp, len, padbit);
}
}  // namespace

extern "C" {

// Runs the chosen init at once, so opaque is already keyed on return and fits only the routines
// put in out.
int poly1305_choose_routines(void* opaque, const unsigned char key[32], poly1305_routines* out, uint32_t cap) {
#if TAMZEL_X86
    if ((cap & VARNEL_X86_ADX) && (cap & VARNEL_X86_IFMA)) {
        poly1305_ifma_init(opaque, key);
        out->blocks = poly1305_ifma_blocks;
        out->emit = poly1305_limb64_emit;
        return 1;
    }
    if (cap & VARNEL_X86_ADX) {
        poly1305_limb64_init(opaque, key);
        out->blocks = (cap & VARNEL_X86_AVX2) ? poly1305_avx2_blocks : poly1305_limb64_blocks;
        out->emit = poly1305_limb64_emit;
        return 1;
    }
#endif
    // The vector blocks work on the integer form's area and so share its init and emit; the FPU
    // form stores doubles and needs its own three.
    if (cap & VARNEL_PPC_CRYPTO207) {
        poly1305_integer_init(opaque, key);
        out->blocks = poly1305_power8_blocks;
        out->emit = poly1305_integer_emit;
    } else if (cap & VARNEL_PPC_FPU) {
        poly1305_fpu_init(opaque, key);
        out->blocks = poly1305_fpu_blocks;
        out->emit = poly1305_fpu_emit;
    } else {
        poly1305_integer_init(opaque, key);
        out->blocks = poly1305_integer_blocks;
        out->emit = poly1305_integer_emit;
    }
    return 1;
}

int poly1305_setup_for(POLY1305_STATE* st, const unsigned char key[32], uint32_t cap) {
    // The second half of the key is kept aside as the nonce, added only when the tag is made.
    for (int i = 0; i < 4; ++i) st->nonce[i] = tamzel::word::load_le32(key + 16 + 4 * i);
    poly1305_routines r;
    if (!poly1305_choose_routines(st->opaque.bytes, key, &r, cap)) {
        r.blocks = poly1305_integer_blocks;
        r.emit = poly1305_integer_emit;
    }
    st->blocks = r.blocks;
    st->emit = r.emit;
    st->num = 0;
    return 1;
}

size_t Poly1305_state_size(void) { return sizeof(POLY1305_STATE); }

int Poly1305_setup(POLY1305_STATE* st, const unsigned char key[32]) {
    return poly1305_setup_for(st, key, varl_ppccap());
}

// With num = 10 and len = 30, 6 bytes complete the held block, 16 go straight from inp, and 8
// stay, so num = 8.
void Poly1305_absorb(POLY1305_STATE* st, const unsigned char* inp, size_t len) {
    if (len == 0) return;  // inp may then be NULL
    if (st->num) {
        size_t room = kBlock - st->num;
        // Strictly less: a block that is just filled is processed now, so num stays below 16
        // between calls.
        if (len < room) {
            std::memcpy(st->data + st->num, inp, len);
            st->num += static_cast<uint32_t>(len);
            return;
        }
        std::memcpy(st->data + st->num, inp, room);
        run_blocks(st, st->data, kBlock, 1u);
        inp += room;
        len -= room;
    }
    size_t tail = len % kBlock;
    if (len >= kBlock) run_blocks(st, inp, len - tail, 1u);
    std::memcpy(st->data, inp + (len - tail), tail);
    st->num = static_cast<uint32_t>(tail);
}

void Poly1305_emit_tag(POLY1305_STATE* st, unsigned char tag[16]) {
    if (st->num) {
        // The 0x01 byte is the padding bit of a short block (RFC 8439 2.5.1).
        st->data[st->num] = 1;
        // With num = 5 the marker is data[5] and these are the 10 zeros after it.
        std::memset(st->data + st->num + 1, 0, kBlock - st->num - 1);
        run_blocks(st, st->data, kBlock, 0u);
    }
    tamzel::call(st->emit, static_cast<void*>(st->opaque.bytes), tag, static_cast<const uint32_t*>(st->nonce));
    tamzel::wipe_now(st, sizeof *st);
}

}  // extern "C"
