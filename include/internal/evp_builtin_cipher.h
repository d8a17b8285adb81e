// The frame of the built-in cipher records: the flag words, one constexpr
// maker for a record, typed access to a record's method data, and the mode
// glue every plain-mode record runs over its core (ECB per block, CBC,
// CFB, CFB8, CFB1, OFB and CTR with the context's working IV and stream
// position, cut into pieces where a core takes only so much at once).
#ifndef TAMZEL_INTERNAL_EVP_BUILTIN_CIPHER_H
#define TAMZEL_INTERNAL_EVP_BUILTIN_CIPHER_H

#include <cstddef>

#include "internal/evp_impl.h"

namespace tamzel::evp::builtin {

// Mode values.
constexpr unsigned long kStream = 0, kEcb = 1, kCbc = 2, kCfb = 3, kOfb = 4, kCtr = 5, kGcm = 6, kCcm = 7,
                        kXts = 0x10001, kWrap = 0x10002, kOcb = 0x10003;
// Capability bits.
constexpr unsigned long kVariableLength = 0x8, kCustomIv = 0x10, kAlwaysCallInit = 0x20, kCtrlInit = 0x40,
                        kRandKey = 0x200, kCustomCopy = 0x400, kCustomIvLength = 0x800,
                        kCustomCipher = 0x100000, kAeadCipher = 0x200000;
// Context flag: CFB1 lengths are counted in bits.
constexpr int kCtxBitLengths = 0x2000;

// Control numbers shared by the front end and the records.
enum Control : int {
    kCtrlInitialise = 0,
    kCtrlSetKeyLength = 1,
    kCtrlGetRc2KeyBits = 2,
    kCtrlSetRc2KeyBits = 3,
    kCtrlGetRc5Rounds = 4,
    kCtrlSetRc5Rounds = 5,
    kCtrlRandomKey = 6,
    kCtrlCopy = 8,
    kCtrlSetIvLength = 9,
    kCtrlGetTag = 16,
    kCtrlSetTag = 17,
    kCtrlSetFixedIv = 18,
    kCtrlGenerateIv = 19,
    kCtrlSetCcmL = 20,
    kCtrlTlsAad = 22,
    kCtrlSetMacKey = 23,
    kCtrlSetInvocationIv = 24,
    kCtrlGetIvLength = 37,
};

using InitFn = int (*)(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char* iv, int enc);
using DoCipherFn = int (*)(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len);
using CleanupFn = int (*)(EVP_CIPHER_CTX* ctx);
using CtrlFn = int (*)(EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr);
using Asn1Fn = int (*)(EVP_CIPHER_CTX* ctx, struct asn1_type_st* type);

struct RecordFns {
    InitFn init;
    DoCipherFn do_cipher;
    CleanupFn cleanup = nullptr;
    CtrlFn ctrl = nullptr;
    Asn1Fn write_params = nullptr;
    Asn1Fn read_params = nullptr;
};

constexpr EVP_CIPHER record(int nid, int block, int key, int iv, unsigned long flags, int data_size,
                            const RecordFns& fns) {
    EVP_CIPHER c{};
    c.nid = nid;
    c.block_size = block;
    c.key_len = key;
    c.iv_len = iv;
    c.flags = flags;
    c.origin = EVP_ORIG_GLOBAL;
    c.init = fns.init;
    c.do_cipher = fns.do_cipher;
    c.cleanup = fns.cleanup;
    c.ctx_size = data_size;
    c.set_asn1_parameters = fns.write_params;
    c.get_asn1_parameters = fns.read_params;
    c.ctrl = fns.ctrl;
    return c;
}

template <class Data>
Data* data_of(const EVP_CIPHER_CTX* ctx) {
    return static_cast<Data*>(ctx->cipher_data);
}

// Pieces of at most Piece bytes (0: the whole length at once); f(in, out, n).
template <size_t Piece, class F>
void in_pieces(const unsigned char* in, unsigned char* out, size_t len, F&& f) {
    if constexpr (Piece != 0) {
        while (len >= Piece) {
            f(in, out, Piece);
            in += Piece;
            out += Piece;
            len -= Piece;
        }
    }
    if (len) f(in, out, len);
}

constexpr size_t kCorePiece = size_t{1} << 30;

// ECB: whole blocks only, each by block(in, out); shorter input does nothing.
template <class F>
int ecb_glue(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len, F&& block) {
    const size_t bl = static_cast<size_t>(ctx->cipher->block_size);
    if (len < bl) return 1;
    for (size_t i = 0; i + bl <= len; i += bl) block(in + i, out + i);
    return 1;
}

// CBC: cbc(in, out, n, iv, enc) over the working IV.
template <size_t Piece = 0, class F>
int cbc_glue(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len, F&& cbc) {
    in_pieces<Piece>(in, out, len,
                     [&](const unsigned char* i, unsigned char* o, size_t n) { cbc(i, o, n, ctx->iv, ctx->encrypt); });
    return 1;
}

// CFB (any feedback width taking byte lengths): cfb(in, out, n, iv, &num, enc).
template <size_t Piece = 0, class F>
int cfb_glue(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len, F&& cfb) {
    in_pieces<Piece>(in, out, len, [&](const unsigned char* i, unsigned char* o, size_t n) {
        int num = ctx->num;
        cfb(i, o, n, ctx->iv, &num, ctx->encrypt);
        ctx->num = num;
    });
    return 1;
}

// OFB: ofb(in, out, n, iv, &num).
template <size_t Piece = 0, class F>
int ofb_glue(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len, F&& ofb) {
    in_pieces<Piece>(in, out, len, [&](const unsigned char* i, unsigned char* o, size_t n) {
        int num = ctx->num;
        ofb(i, o, n, ctx->iv, &num);
        ctx->num = num;
    });
    return 1;
}

// CFB1: cfb1(in, out, bits, iv, &num, enc). With the bit-length flag the
// length is one bit count; otherwise PieceBytes-byte pieces, 8 bits each.
template <size_t PieceBytes, class F>
int cfb1_glue(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len, F&& cfb1) {
    auto run = [&](const unsigned char* i, unsigned char* o, size_t bits) {
        int num = ctx->num;
        cfb1(i, o, bits, ctx->iv, &num, ctx->encrypt);
        ctx->num = num;
    };
    if (ctx->flags & kCtxBitLengths) {
        run(in, out, len);
        return 1;
    }
    in_pieces<PieceBytes>(in, out, len, [&](const unsigned char* i, unsigned char* o, size_t n) { run(i, o, n * 8); });
    return 1;
}

// CTR: ctr(in, out, n, counter, keystream block, &num); a negative position
// refuses the call.
template <class F>
int ctr_glue(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len, F&& ctr) {
    int num = ctx->num;
    if (num < 0) return 0;
    ctr(in, out, len, ctx->iv, ctx->buf, &num);
    ctx->num = num;
    return 1;
}

}  // namespace tamzel::evp::builtin

#endif
