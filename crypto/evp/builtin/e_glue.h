// Families of built-in records over the frame's glue: a family names its
// method data (Data), its block size and its core mode functions, and gets
// the do-cipher functions and the four plain-mode records from here.
#ifndef TAMZEL_CRYPTO_EVP_E_GLUE_H
#define TAMZEL_CRYPTO_EVP_E_GLUE_H

#include <cstddef>
#include <cstdint>

#include "internal/block_thunk.h"
#include "internal/evp_builtin_cipher.h"
#include "varnel/evp.h"
#include "varnel/modes.h"

namespace tamzel::rec {

using namespace tamzel::evp::builtin;

inline unsigned long mode_of(const EVP_CIPHER_CTX* ctx) { return ctx->cipher->flags & 0xF0007; }
inline bool bit_lengths(const EVP_CIPHER_CTX* ctx) { return (ctx->flags & kCtxBitLengths) != 0; }

// Output and input share some bytes but do not start at the same place.
inline bool partially_overlap(const void* out, const void* in, size_t len) {
    const auto o = reinterpret_cast<uintptr_t>(out), i = reinterpret_cast<uintptr_t>(in);
    return len > 0 && o != i && ((o < i && i - o < len) || (i < o && o - i < len));
}

template <class F>
int ecb_cipher(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    const auto* d = data_of<typename F::Data>(ctx);
    const int enc = ctx->encrypt;
    return ecb_glue(ctx, out, in, len, [&](const unsigned char* i, unsigned char* o) { F::ecb(i, o, d, enc); });
}

template <class F>
int cbc_cipher(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    const auto* d = data_of<typename F::Data>(ctx);
    return cbc_glue<kCorePiece>(ctx, out, in, len, [&](const unsigned char* i, unsigned char* o, size_t n,
                                                        unsigned char* iv, int enc) { F::cbc(i, o, n, d, iv, enc); });
}

template <class F>
int cfb_cipher(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    const auto* d = data_of<typename F::Data>(ctx);
    return cfb_glue<kCorePiece>(ctx, out, in, len,
                                [&](const unsigned char* i, unsigned char* o, size_t n, unsigned char* iv, int* num,
                                    int enc) { F::cfb(i, o, n, d, iv, num, enc); });
}

template <class F>
int ofb_cipher(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    const auto* d = data_of<typename F::Data>(ctx);
    return ofb_glue<kCorePiece>(ctx, out, in, len, [&](const unsigned char* i, unsigned char* o, size_t n,
                                                        unsigned char* iv, int* num) { F::ofb(i, o, n, d, iv, num); });
}

// CFB1 over a bitwise core: 2^27-byte pieces, or one bit count.
template <class F>
int cfb1_cipher(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    const auto* d = data_of<typename F::Data>(ctx);
    return cfb1_glue<kCorePiece / 8>(ctx, out, in, len,
                                     [&](const unsigned char* i, unsigned char* o, size_t bits, unsigned char* iv,
                                         int* num, int enc) { F::cfb1(i, o, bits, d, iv, num, enc); });
}

// Counter mode over the partial-block buffer; a negative position fails.
template <class Sched, auto Encrypt>
int ctr_cipher(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    const auto* d = data_of<Sched>(ctx);
    return ctr_glue(ctx, out, in, len,
                    [&](const unsigned char* i, unsigned char* o, size_t n, unsigned char* ctr, unsigned char* buf,
                        int* num) { CRYPTO_ctr128_keystream_crypt(i, o, n, d, ctr, buf, num, block_fn<Encrypt>); });
}

template <class S>
const S* self(const S* s) {
    return s;
}

// A family whose cores are the usual ECB, CBC, CFB and OFB runs of one
// schedule (the method data itself, or what Sched picks from it).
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

// A 128-bit family over the generic modes of its block functions.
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
        CRYPTO_cfb128_feedback_crypt(in, out, n, s, iv, num, enc, block_fn<Encrypt>);
    }
    static void cfb8(const unsigned char* in, unsigned char* out, size_t n, const Sched* s, unsigned char* iv,
                     int* num, int enc) {
        CRYPTO_cfb128_bytewise_crypt(in, out, n, s, iv, num, enc, block_fn<Encrypt>);
    }
    static void cfb1(const unsigned char* in, unsigned char* out, size_t bits, const Sched* s, unsigned char* iv,
                     int* num, int enc) {
        CRYPTO_cfb128_bitwise_crypt(in, out, bits, s, iv, num, enc, block_fn<Encrypt>);
    }
    static void ofb(const unsigned char* in, unsigned char* out, size_t n, const Sched* s, unsigned char* iv, int* num) {
        CRYPTO_ofb128_keystream_crypt(in, out, n, s, iv, num, block_fn<Encrypt>);
    }
};

// CFB8 of a generic family as a family of its own.
template <class F>
struct Cfb8Of {
    using Data = typename F::Data;
    static void cfb(const unsigned char* in, unsigned char* out, size_t n, const Data* s, unsigned char* iv, int* num,
                    int enc) {
        F::cfb8(in, out, n, s, iv, num, enc);
    }
};

// The four plain-mode records of a family: ECB, CBC, CFB and OFB.
struct FamilyNids {
    int ecb, cbc, cfb, ofb;
};

template <class F>
struct PlainRecords {
    EVP_CIPHER ecb, cbc, cfb, ofb;
};

// The do-cipher functions of the four plain modes, each family's own
// instances of the runs above.
struct PlainFns {
    DoCipherFn ecb, cbc, cfb, ofb;
};

// Names a family's four plain-mode do-cipher functions prefix_record_ecb,
// prefix_record_cbc, prefix_record_cfb and prefix_record_ofb, and gathers
// them as prefix_records for plain_records.
#define TAMZEL_PLAIN_RECORD_FNS(prefix, F)                                                                             \
    constexpr auto prefix##_record_ecb = &tamzel::rec::ecb_cipher<F>;                                                  \
    constexpr auto prefix##_record_cbc = &tamzel::rec::cbc_cipher<F>;                                                  \
    constexpr auto prefix##_record_cfb = &tamzel::rec::cfb_cipher<F>;                                                  \
    constexpr auto prefix##_record_ofb = &tamzel::rec::ofb_cipher<F>;                                                  \
    constexpr tamzel::rec::PlainFns prefix##_records = {prefix##_record_ecb, prefix##_record_cbc, prefix##_record_cfb, \
                                                        prefix##_record_ofb}

template <class F>
constexpr PlainRecords<F> plain_records(FamilyNids nids, const PlainFns& fns, int key, unsigned long caps,
                                        InitFn init, CtrlFn ctrl = nullptr, Asn1Fn write_params = nullptr,
                                        Asn1Fn read_params = nullptr) {
    constexpr int b = int(F::kBlock);
    const int size = int(sizeof(typename F::Data));
    const RecordFns ecb{init, fns.ecb, nullptr, ctrl, write_params, read_params};
    const RecordFns cbc{init, fns.cbc, nullptr, ctrl, write_params, read_params};
    const RecordFns cfb{init, fns.cfb, nullptr, ctrl, write_params, read_params};
    const RecordFns ofb{init, fns.ofb, nullptr, ctrl, write_params, read_params};
    return {record(nids.ecb, b, key, 0, caps | kEcb, size, ecb), record(nids.cbc, b, key, b, caps | kCbc, size, cbc),
            record(nids.cfb, 1, key, b, caps | kCfb, size, cfb), record(nids.ofb, 1, key, b, caps | kOfb, size, ofb)};
}

// The seven records of one key size of a 128-bit cipher. The parameter
// writer and reader, when given, serve ECB, CBC, CFB and OFB.
struct ModeRecords {
    EVP_CIPHER ecb, cbc, cfb, cfb1, cfb8, ofb, ctr;
};
struct ModeFns {
    DoCipherFn ecb, cbc, cfb, cfb1, cfb8, ofb, ctr;
};

// NIDs in the order ECB, CBC, CFB, CFB1, CFB8, OFB, CTR.
constexpr ModeRecords mode_records(const int (&nid)[7], int key, int size, InitFn init, const ModeFns& f,
                                   Asn1Fn w = nullptr, Asn1Fn r = nullptr) {
    return {
        record(nid[0], 16, key, 0, kEcb, size, {init, f.ecb, nullptr, nullptr, w, r}),
        record(nid[1], 16, key, 16, kCbc, size, {init, f.cbc, nullptr, nullptr, w, r}),
        record(nid[2], 1, key, 16, kCfb, size, {init, f.cfb, nullptr, nullptr, w, r}),
        record(nid[3], 1, key, 16, kCfb, size, {init, f.cfb1}),
        record(nid[4], 1, key, 16, kCfb, size, {init, f.cfb8}),
        record(nid[5], 1, key, 16, kOfb, size, {init, f.ofb, nullptr, nullptr, w, r}),
        record(nid[6], 1, key, 16, kCtr, size, {init, f.ctr}),
    };
}

}  // namespace tamzel::rec

#endif
