// The digests of this library behind one shape, so that vector files and
// absorbing patterns run as tables over all of them.
#ifndef TAMZEL_TESTS_DIGEST_TABLE_H
#define TAMZEL_TESTS_DIGEST_TABLE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "internal/keccak.h"
#include "internal/md5.h"
#include "internal/sm3.h"
#include "support/hex.h"
#include "varnel/md2.h"
#include "varnel/md4.h"
#include "varnel/md5.h"
#include "varnel/ripemd.h"
#include "varnel/sha.h"
#include "varnel/whrlpool.h"

namespace digest_test {

using tamzel_test::Bytes;

// Room for any state record, aligned for its widest member.
struct StateBuf {
    // The callbacks in Algo cast this storage to the digest's own record type, so a record added
    // to the table must fit in 512 bytes and need no more than 16-byte alignment.
    alignas(16) unsigned char bytes[512];
};
static_assert(sizeof(KECCAK_SPONGE_CTX) <= sizeof(StateBuf));

// One digest with its state type erased. The three functions belong together: they must get the
// same buffer, in the order begin, absorb any number of times, finish, because each casts the
// pointer to the one record type that begin filled in.
struct Algo {
    const char* name;
    // Callers size the buffer for finish from this, so it must equal what finish writes; a value
    // too small would let finish run past the end.
    size_t out;                               // digest bytes
    int (*begin)(void* st);                   // 1 on success
    int (*absorb)(void* st, const void* p, size_t n);
    int (*finish)(unsigned char* out, void* st);
};

// Wraps a typed begin, absorb and finish as void* callbacks. The functions are template arguments,
// not captured values, which leaves the lambdas without captures and lets them convert to the
// plain function pointers of Algo. B, A and F must all take the same S.
template <class S, int (*B)(S*), int (*A)(S*, const void*, size_t), int (*F)(unsigned char*, S*)>
constexpr Algo make(const char* name, size_t out) {
    return {name, out, [](void* s) { return B(static_cast<S*>(s)); },
            [](void* s, const void* p, size_t n) { return A(static_cast<S*>(s), p, n); },
            [](unsigned char* o, void* s) { return F(o, static_cast<S*>(s)); }};
}

// Gives the sponge setup the one-argument form that Algo::begin needs, by fixing the pad byte, the
// size in bits and the output length at compile time.
template <unsigned char Pad, size_t Bits, size_t Out>
int keccak_begin(void* s) {
    auto* k = static_cast<KECCAK_SPONGE_CTX*>(s);
    if (!varl_keccak_setup(k, Pad, Bits)) return 0;
    // Set after the setup call, which writes its own default into out_size and would overwrite an
    // earlier value.
    k->out_size = Out;
    return 1;
}

// The sponge counterpart of make(), needed because setup takes a pad byte and a size besides the
// state. SHA3 and SHAKE rows differ in the pad: keccak<0x06, 256, 32> is SHA3_256 and keccak<0x1f,
// 256, 32> is SHAKE256, with the same rate and output length.
template <unsigned char Pad, size_t Bits, size_t Out>
constexpr Algo keccak(const char* name) {
    return {name, Out, keccak_begin<Pad, Bits, Out>,
            [](void* s, const void* p, size_t n) { return varl_keccak_absorb(static_cast<KECCAK_SPONGE_CTX*>(s), p, n); },
            [](unsigned char* o, void* s) { return varl_keccak_finish(o, static_cast<KECCAK_SPONGE_CTX*>(s)); }};
}

// Built on the first call and kept until the program ends, so references to rows stay valid. Some
// rows share a record type and differ in begin: SHA512_224 and SHA512_256 use SHA512_absorb and
// SHA512_finish, and as finish gets just the buffer and the state, the shorter output has to be
// settled by begin. The names also serve as gtest parameter names, so they must be unique and keep
// to letters, digits and underscores.
inline const std::vector<Algo>& all_algos() {
    static const std::vector<Algo> v = {
        make<SHA1_STATE, SHA1_begin, SHA1_absorb, SHA1_finish>("SHA1", 20),
        make<SHA256_STATE, SHA224_begin, SHA224_absorb, SHA224_finish>("SHA224", 28),
        make<SHA256_STATE, SHA256_begin, SHA256_absorb, SHA256_finish>("SHA256", 32),
        make<SHA512_STATE, SHA384_begin, SHA384_absorb, SHA384_finish>("SHA384", 48),
        make<SHA512_STATE, SHA512_begin, SHA512_absorb, SHA512_finish>("SHA512", 64),
        make<SHA512_STATE, varl_sha512_224_begin, SHA512_absorb, SHA512_finish>("SHA512_224", 28),
        make<SHA512_STATE, varl_sha512_256_begin, SHA512_absorb, SHA512_finish>("SHA512_256", 32),
        keccak<0x06, 224, 28>("SHA3_224"),
        keccak<0x06, 256, 32>("SHA3_256"),
        keccak<0x06, 384, 48>("SHA3_384"),
        keccak<0x06, 512, 64>("SHA3_512"),
        keccak<0x1f, 128, 16>("SHAKE128"),
        keccak<0x1f, 256, 32>("SHAKE256"),
        make<MD2_STATE, MD2_begin, MD2_absorb, MD2_finish>("MD2", 16),
        make<MD4_STATE, MD4_begin, MD4_absorb, MD4_finish>("MD4", 16),
        make<MD5_STATE, MD5_begin, MD5_absorb, MD5_finish>("MD5", 16),
        make<MD5_SHA1_STATE, varl_md5_sha1_begin, varl_md5_sha1_absorb, varl_md5_sha1_finish>("MD5_SHA1", 36),
        make<RIPEMD160_STATE, RIPEMD160_begin, RIPEMD160_absorb, RIPEMD160_finish>("RIPEMD160", 20),
        make<SM3_STATE, varl_sm3_begin, varl_sm3_absorb, varl_sm3_finish>("SM3", 32),
        make<WHIRLPOOL_STATE, WHIRLPOOL_begin, WHIRLPOOL_absorb, WHIRLPOOL_finish>("WHIRLPOOL", 64),
    };
    return v;
}

// Finds a row by its exact name. An unknown name gives an entry with a null name, which callers
// can test before using it.
inline const Algo& algo(const std::string& name) {
    for (const Algo& a : all_algos())
        if (name == a.name) return a;
    // Value-initialised: null name, output size 0 and null function pointers.
    static const Algo none{};
    return none;
}

// Digest of msg absorbed in pieces of the given sizes, taken in turn (none:
// one call).
inline Bytes digest(const Algo& a, const uint8_t* msg, size_t len, const std::vector<size_t>& pieces) {
    StateBuf st;
    std::memset(&st, 0xa5, sizeof st);  // no reliance on a zeroed record
    Bytes out(a.out);
    // A failing step returns an empty vector. It cannot equal a real digest, so the caller's
    // comparison fails without a separate error path.
    if (!a.begin(&st)) return {};
    // k counts the pieces and wraps around the list, while off tracks the bytes taken. With len 10
    // and pieces {3, 4} the absorbs are 3, 4 and 3 bytes. An empty message makes no absorb call at
    // all. At least one listed size must be above zero, or off would never advance.
    for (size_t off = 0, k = 0; off < len; ++k) {
        // The last piece is cut to what remains, so absorb never reads past the end of msg.
        const size_t n = pieces.empty() ? len : std::min(pieces[k % pieces.size()], len - off);
        if (!a.absorb(&st, msg + off, n)) return {};
        off += n;
    }
    if (!a.finish(out.data(), &st)) return {};
    return out;
}
// Digest of msg absorbed in pieces of `piece` bytes (0: one call).
inline Bytes digest(const Algo& a, const uint8_t* msg, size_t len, size_t piece = 0) {
    // Piece 0 has to become an empty list, not a list holding 0, which would keep the loop above
    // from advancing.
    return digest(a, msg, len, piece == 0 ? std::vector<size_t>{} : std::vector<size_t>{piece});
}
// Among the overloads taking Bytes, this one has the default argument, which makes digest(a, msg)
// resolve here and absorb in one call.
inline Bytes digest(const Algo& a, const Bytes& msg, size_t piece = 0) {
    return digest(a, msg.data(), msg.size(), piece);
}
inline Bytes digest(const Algo& a, const Bytes& msg, const std::vector<size_t>& pieces) {
    return digest(a, msg.data(), msg.size(), pieces);
}

// Copies by the string's length, so no terminating zero is hashed and "" gives an empty message.
inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// n bytes of a fixed pattern that repeats only after 256 x 256 bytes.
inline Bytes pattern(size_t n) {
    Bytes b(n);
    // The i >> 8 term shifts each run of 256 bytes: byte 0 is 1, byte 1 is 8, but byte 256 is 7 *
    // 256 + 1 + 1, which is 2 modulo 256. Without it the runs would be identical, and blocks
    // swapped at a multiple of 256 would go unnoticed.
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + (i >> 8) + 1);
    return b;
}

// Published example values of text messages, a row per digest and message.
struct Example {
    const char* algo;
    std::string msg;
    // Lower-case hex, compared as text with the output of to_hex().
    const char* md;
};

inline const std::vector<Example>& published_examples() {
    // 56 bytes: with the 0x80 byte and the 8-byte length that makes 65, one more than a 64-byte
    // block holds, so the padding spills into a second block.
    static const std::string two_block = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    // The same edge for 128-byte blocks: 112 bytes plus 1 and a 16-byte length make 129.
    static const std::string two_block512 =
        "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";
    // Declared after the two strings because its rows copy them during initialisation.
    static const std::vector<Example> v = {
        // FIPS 180-4 example values: one block, two blocks.
        {"SHA1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"SHA1", two_block, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"SHA224", "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
        {"SHA224", two_block, "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
        {"SHA256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"SHA256", two_block, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"SHA384", "abc",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {"SHA384", two_block512,
         "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
        {"SHA512", "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2"
         "a9ac94fa54ca49f"},
        {"SHA512", two_block512,
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd265"
         "45e96e55b874be909"},
        {"SHA512_224", "abc", "4634270f707b6a54daae7530460842e20e37ed265ceee9a43e8924aa"},
        {"SHA512_256", "abc", "53048e2681941ef99b2e29b76b4c7dabe4c2d0c634fc6d46e0e2f13107e7af23"},
        // FIPS 202 examples: the empty message and "abc".
        {"SHA3_256", "", "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a"},
        {"SHA3_256", "abc", "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"},
        {"SHAKE128", "", "7f9c2ba4e88f827d616045507605853e"},
        // ISO/IEC 10118-3 Whirlpool values, as published by the designers.
        {"WHIRLPOOL", "",
         "19fa61d75522a4669b44e39c1d2e1726c530232130d407f89afee0964997f7a73e83be698b288febcf88e3e03c4f0757ea8964e59b63d93708b1"
         "38cc42a66eb3"},
        {"WHIRLPOOL", "a",
         "8aca2602792aec6f11a67206531fb7d7f0dff59413145e6973c45001d0087b42d11bc645413aeff63a42391a39145a591a92200d560195e53b47"
         "8584fdae231a"},
        {"WHIRLPOOL", "abc",
         "4e2448a4c6f486bb16b6562c73b4020bf3043e3a731bce721ae1b303d97e6d4c7181eebdb6c57e277d0e34957114cbd6c797fc9d95d8b582d2"
         "25292076d4eef5"},
        {"WHIRLPOOL", "message digest",
         "378c84a4126e2dc6e56dcc7458377aac838d00032230f53ce1f5700c0ffb4d3b8421557659ef55c106b4b52ac5a4aaa692ed920052838f3362"
         "e86dbd37a8903e"},
        {"WHIRLPOOL", "abcdefghijklmnopqrstuvwxyz",
         "f1d754662636ffe92c82ebb9212a484a8d38631ead4238f5442ee13b8054e41b08bf2a9251c30b6a0b8aae86177ab4a6f68f673e7207865d5d"
         "9819a3dba4eb3b"},
        {"WHIRLPOOL", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "dc37e008cf9ee69bf11f00ed9aba26901dd7c28cdec066cc6af42e40f82f3a1e08eba26629129d8fb7cb57211b9281a65517cc879d7b9621"
         "42c65f5a7af01467"},
        {"WHIRLPOOL", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "466ef18babb0154d25b9d38a6414f5c08784372bccb204d6549c4afadb6014294d5bd8df2a6c44e538cd047b2681a51a2c60481e88c5a20b"
         "2c2a80cf3a9a083b"},
        {"WHIRLPOOL", "abcdbcdecdefdefgefghfghighijhijk",
         "2a987ea40f917061f5d6f0a0e4644f488a7a5a52deee656207c562f988e95c6916bdc8031bc5be1b7b947639fe050b56939baaa0adff9ae674"
         "5b7b181c3be3fd"},
    };
    return v;
}

}  // namespace digest_test

#endif
