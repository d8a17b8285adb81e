// Printing numbers and the pool state to a BIO.
#include "internal/bn_impl.h"
#include "internal/slots.h"
#include "varnel/bio.h"

// Writes a number to a BIO as hex digits, one character at a time, and dumps a context's pool as
// text for debugging.
extern "C" int BN_write_hex(BIO* bio, const BIGNUM* a) {
    return tamzel::bn::write_hex_digits(a, [bio](char c) { return BIO_write_bytes(bio, &c, 1) == 1; });
}

extern "C" void BN_CTX_debug_dump(BIO* bio, const char* title, BN_CTX* ctx) {
    BIO_format(bio, "%s\n", title);
    BIO_format(bio, "  (%16p): ", static_cast<void*>(ctx));
    const bn_pool_block* block = ctx->pool_head;
    for (uint32_t k = 0, i = 0; k < ctx->in_use && block; ++k) {
        BIO_format(bio, "%03x ", static_cast<unsigned>(block->vals[i].allocated));
        if (++i == kPoolBlockSize) {
            i = 0;
            block = block->next;
        }
    }
    BIO_format(bio, "\n");
    BIO_format(bio, "   %16s : ", "");
    // Entries and markers are four characters wide, so each mark sits under its frame's first
    // entry. The failing test also advances counter, which accounts for the mark's own column:
    // starts 0 and 2 print a mark, a blank and a mark.
    uint32_t counter = 0;
    for (uint32_t f = 0; f < ctx->frame_depth; ++f) {
        while (counter++ < ctx->frame_starts[f]) BIO_format(bio, "    ");
        BIO_format(bio, "^^^ ");
    }
    BIO_format(bio, "\n");
}

TAMZEL_SLOT(BN_write_hex, BN_write_hex);
