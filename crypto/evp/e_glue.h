// What the built-in cipher records share: the constant record, the method
// data of a context, and the do-cipher glue of the plain modes over a
// family's cores. A family is a struct naming its method data (Data), its
// block size and its mode functions; the glue cuts long inputs into pieces
// the cores take and carries the stream position in the context.
#ifndef TAMZEL_CRYPTO_EVP_E_GLUE_H
#define TAMZEL_CRYPTO_EVP_E_GLUE_H

#include <cstddef>
#include <cstdint>

#include "evp_local.h"
#include "internal/block_thunk.h"
#include "varnel/evp.h"
#include "varnel/modes.h"

namespace tamzel::rec {

using InitFn = int (*)(EVP_CIPHER_CTX*, const unsigned char*, const unsigned char*, int);
using CipherFn = int (*)(EVP_CIPHER_CTX*, unsigned char*, const unsigned char*, size_t);
using CtrlFn = int (*)(EVP_CIPHER_CTX*, int, int, void*);
using ParamFn = int (*)(EVP_CIPHER_CTX*, struct asn1_type_st*);
using CleanupFn = int (*)(EVP_CIPHER_CTX*);

// Mode values and capability bits of the flag word.
constexpr unsigned long kStream = 0, kEcb = 1, kCbc = 2, kCfb = 3, kOfb = 4, kCtr = 5, kGcm = 6, kCcm = 7,
                        kWrapMode = 0x10002;
constexpr unsigned long kVariableKey = 0x8, kCustomIv = 0x10, kAlwaysInit = 0x20, kCtrlInit = 0x40,
                        kRandKey = 0x200, kCustomCopy = 0x400, kCustomIvLength = 0x800, kCustomCipher = 0x100000,
                        kAeadCipher = 0x200000;
// Reasons the records raise (library EVP).
constexpr int kUnsupportedKeySize = 108, kInitializationError = 134, kUnsupportedRounds = 135,
              kCamelliaKeySetup = 157, kPartiallyOverlapping = 162, kCopyError = 173, kAriaKeySetup = 176,
              kBadKeyLength = 195;

// Context flag: CFB1 lengths are counts of bits.
constexpr int kBitLengths = 0x2000;

// The largest piece a core is handed at once.
constexpr size_t kPiece = size_t(1) << 30;

struct Shape {
    int nid, block, key, iv;
    unsigned long flags;
};

struct Functions {
    InitFn init;
    CipherFn do_cipher;
    int data_size;
    CtrlFn ctrl = nullptr;
    ParamFn write_params = nullptr;
    ParamFn read_params = nullptr;
    CleanupFn cleanup = nullptr;
};

constexpr EVP_CIPHER record(Shape s, Functions f) {
    EVP_CIPHER c{};
    c.nid = s.nid;
    c.block_size = s.block;
    c.key_len = s.key;
    c.iv_len = s.iv;
    c.flags = s.flags;
    c.origin = EVP_ORIG_GLOBAL;
    c.init = f.init;
    c.do_cipher = f.do_cipher;
    c.cleanup = f.cleanup;
    c.ctx_size = f.data_size;
    c.set_asn1_parameters = f.write_params;
    c.get_asn1_parameters = f.read_params;
    c.ctrl = f.ctrl;
    return c;
}

template <class T>
T* data_of(EVP_CIPHER_CTX* ctx) {
    return static_cast<T*>(EVP_CIPHER_CTX_method_data_of(ctx));
}

inline unsigned long mode_of(EVP_CIPHER_CTX* ctx) { return EVP_CIPHER_mode_of(EVP_CIPHER_CTX_cipher_of(ctx)); }
inline int encrypting(EVP_CIPHER_CTX* ctx) { return EVP_CIPHER_CTX_direction_of(ctx); }
inline unsigned char* iv_of(EVP_CIPHER_CTX* ctx) { return EVP_CIPHER_CTX_working_iv_buffer(ctx); }
inline bool bit_lengths(EVP_CIPHER_CTX* ctx) { return EVP_CIPHER_CTX_has_flags(ctx, kBitLengths) != 0; }

// Output and input share some bytes but do not start at the same place.
inline bool partially_overlap(const void* out, const void* in, size_t len) {
    const auto o = reinterpret_cast<uintptr_t>(out), i = reinterpret_cast<uintptr_t>(in);
    return len > 0 && o != i && ((o < i && i - o < len) || (i < o && o - i < len));
}

// Runs step(in, out, n) over pieces of at most `piece` bytes.
template <class Step>
void in_pieces(const unsigned char* in, unsigned char* out, size_t len, size_t piece, Step step) {
    while (len > 0) {
        const size_t n = len < piece ? len : piece;
        step(in, out, n);
        in += n;
        out += n;
        len -= n;
    }
}

// Do-cipher glue of the plain modes. The family F gives ecb, cbc, cfb and
// ofb (as its cores take them) and kBlock.
template <class F>
int ecb_cipher(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    auto* d = data_of<typename F::Data>(ctx);
    const int enc = encrypting(ctx);
    for (size_t b = 0, blocks = len / F::kBlock; b < blocks; b++) F::ecb(in + b * F::kBlock, out + b * F::kBlock, d, enc);
    return 1;
}

template <class F>
int cbc_cipher(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    auto* d = data_of<typename F::Data>(ctx);
    const int enc = encrypting(ctx);
    unsigned char* iv = iv_of(ctx);
    in_pieces(in, out, len, kPiece, [&](const unsigned char* i, unsigned char* o, size_t n) { F::cbc(i, o, n, d, iv, enc); });
    return 1;
}

template <class F>
int cfb_cipher(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    auto* d = data_of<typename F::Data>(ctx);
    const int enc = encrypting(ctx);
    unsigned char* iv = iv_of(ctx);
    in_pieces(in, out, len, kPiece, [&](const unsigned char* i, unsigned char* o, size_t n) {
        int num = EVP_CIPHER_CTX_num_of(ctx);
        F::cfb(i, o, n, d, iv, &num, enc);
        EVP_CIPHER_CTX_assign_num(ctx, num);
    });
    return 1;
}

template <class F>
int ofb_cipher(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    auto* d = data_of<typename F::Data>(ctx);
    unsigned char* iv = iv_of(ctx);
    in_pieces(in, out, len, kPiece, [&](const unsigned char* i, unsigned char* o, size_t n) {
        int num = EVP_CIPHER_CTX_num_of(ctx);
        F::ofb(i, o, n, d, iv, &num);
        EVP_CIPHER_CTX_assign_num(ctx, num);
    });
    return 1;
}

// A family whose cores are typed (in, out, schedule...) functions: the
// schedule is the method data itself (Self) or a member of it.
template <class S>
const S* self(const S* s) {
    return s;
}

// A 64- or 128-bit family whose cores are the usual ECB, CBC, CFB and OFB
// runs of one schedule.
template <class D, size_t Block, auto Sched, auto Ecb, auto Cbc, auto Cfb, auto Ofb>
struct Cores {
    using Data = D;
    static constexpr size_t kBlock = Block;
    static void ecb(const unsigned char* in, unsigned char* out, const D* d, int enc) { Ecb(in, out, Sched(d), enc); }
    static void cbc(const unsigned char* in, unsigned char* out, size_t n, const D* d, unsigned char* iv, int enc) {
        Cbc(in, out, n, Sched(d), iv, enc);
    }
    static void cfb(const unsigned char* in, unsigned char* out, size_t n, const D* d, unsigned char* iv, int* num,
                    int enc) {
        Cfb(in, out, n, Sched(d), iv, num, enc);
    }
    static void ofb(const unsigned char* in, unsigned char* out, size_t n, const D* d, unsigned char* iv, int* num) {
        Ofb(in, out, n, Sched(d), iv, num);
    }
};

// The four records of such a family: ECB, CBC, CFB and OFB.
struct FamilyNids {
    int ecb, cbc, cfb, ofb;
};

template <class F>
struct PlainRecords {
    EVP_CIPHER ecb, cbc, cfb, ofb;
};

template <class F>
constexpr PlainRecords<F> plain_records(FamilyNids nids, int key, unsigned long caps, InitFn init, CtrlFn ctrl = nullptr,
                                        ParamFn write_params = nullptr, ParamFn read_params = nullptr) {
    constexpr int b = int(F::kBlock);
    const int size = int(sizeof(typename F::Data));
    return {
        record({nids.ecb, b, key, 0, caps | kEcb}, {init, ecb_cipher<F>, size, ctrl, write_params, read_params}),
        record({nids.cbc, b, key, b, caps | kCbc}, {init, cbc_cipher<F>, size, ctrl, write_params, read_params}),
        record({nids.cfb, 1, key, b, caps | kCfb}, {init, cfb_cipher<F>, size, ctrl, write_params, read_params}),
        record({nids.ofb, 1, key, b, caps | kOfb}, {init, ofb_cipher<F>, size, ctrl, write_params, read_params}),
    };
}

// A 128-bit family over the generic modes of its block functions (the
// schedule is the key the block functions take).
template <class Sched, auto Encrypt, auto Decrypt>
struct Generic128 {
    using Data = Sched;
    static constexpr size_t kBlock = 16;
    static void ecb(const unsigned char* in, unsigned char* out, const Sched* s, int enc) {
        if (enc)
            Encrypt(in, out, s);
        else
            Decrypt(in, out, s);
    }
    static void cbc(const unsigned char* in, unsigned char* out, size_t n, const Sched* s, unsigned char* iv, int enc) {
        tamzel::cbc_run<Encrypt, Decrypt>(in, out, n, s, iv, enc);
    }
    static void cfb(const unsigned char* in, unsigned char* out, size_t n, const Sched* s, unsigned char* iv,
                    int* num, int enc) {
        CRYPTO_cfb128_feedback_crypt(in, out, n, s, iv, num, enc, tamzel::block_fn<Encrypt>);
    }
    static void cfb8(const unsigned char* in, unsigned char* out, size_t n, const Sched* s, unsigned char* iv,
                     int* num, int enc) {
        CRYPTO_cfb128_bytewise_crypt(in, out, n, s, iv, num, enc, tamzel::block_fn<Encrypt>);
    }
    static void cfb1(const unsigned char* in, unsigned char* out, size_t bits, const Sched* s, unsigned char* iv,
                     int* num, int enc) {
        CRYPTO_cfb128_bitwise_crypt(in, out, bits, s, iv, num, enc, tamzel::block_fn<Encrypt>);
    }
    static void ofb(const unsigned char* in, unsigned char* out, size_t n, const Sched* s, unsigned char* iv, int* num) {
        CRYPTO_ofb128_keystream_crypt(in, out, n, s, iv, num, tamzel::block_fn<Encrypt>);
    }
};

template <class F>
struct Cfb8Of {
    using Data = typename F::Data;
    static constexpr size_t kBlock = 1;
    static void cfb(const unsigned char* in, unsigned char* out, size_t n, const Data* s, unsigned char* iv, int* num,
                    int enc) {
        F::cfb8(in, out, n, s, iv, num, enc);
    }
};

// CFB1 over a bitwise core: 2^27-byte pieces as bit counts, or the length
// itself as one bit count when the context counts bits.
template <class F>
int cfb1_cipher(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    auto* d = data_of<typename F::Data>(ctx);
    const int enc = encrypting(ctx);
    unsigned char* iv = iv_of(ctx);
    auto run = [&](const unsigned char* i, unsigned char* o, size_t bits) {
        int num = EVP_CIPHER_CTX_num_of(ctx);
        F::cfb1(i, o, bits, d, iv, &num, enc);
        EVP_CIPHER_CTX_assign_num(ctx, num);
    };
    if (bit_lengths(ctx)) {
        run(in, out, len);
        return 1;
    }
    in_pieces(in, out, len, kPiece >> 3, [&](const unsigned char* i, unsigned char* o, size_t n) { run(i, o, n * 8); });
    return 1;
}

// Counter mode over the partial-block buffer; a negative position fails.
template <class Sched, auto Encrypt>
int ctr_cipher(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    int num = EVP_CIPHER_CTX_num_of(ctx);
    if (num < 0) return 0;
    CRYPTO_ctr128_keystream_crypt(in, out, len, data_of<Sched>(ctx), iv_of(ctx), EVP_CIPHER_CTX_block_buffer_of(ctx),
                                  &num, tamzel::block_fn<Encrypt>);
    EVP_CIPHER_CTX_assign_num(ctx, num);
    return 1;
}

}  // namespace tamzel::rec

#endif
