// The built-in digest records: the legacy form of every digest the library
// names. Each runs its core on the context's method data, whose size the
// record states so the legacy path (an engine or an application copy of the
// record) allocates it; without method data the functions refuse.
#include "internal/blake2.h"
#include "internal/evp_impl.h"
#include "internal/keccak.h"
#include "internal/md5.h"
#include "internal/sha.h"
#include "internal/slots.h"
#include "internal/sm3.h"
#include "varnel/md2.h"
#include "varnel/md4.h"
#include "varnel/mdc2.h"
#include "varnel/ripemd.h"
#include "varnel/whrlpool.h"

namespace {

// Adapts digest cores, which work on their own typed state, to the function-pointer table an
// EVP_MD holds. The templates take a core's functions as compile-time arguments, so one body
// yields a separate wrapper per core, and state_of casts the context's untyped method data. record
// and keccak_record build constant EVP_MD values from those wrappers, and the extern "C" accessors
// hand out their addresses. Calls come back in through the record's pointers; init has to run
// before update and final, since it sets up the state they work on.
template <class State>
State* state_of(EVP_MD_CTX* ctx) {
    return static_cast<State*>(EVP_MD_CTX_method_data_of(ctx));
}

// Serves as the default Init of record. The SHA-3 and SHAKE records replace it with their own, so
// the null Begin they pass is never called.
template <class State, int (*Begin)(State*)>
int rec_begin(EVP_MD_CTX* ctx) {
    State* s = state_of<State>(ctx);
    return s ? Begin(s) : 0;
}
template <class State, int (*Absorb)(State*, const void*, size_t)>
int rec_absorb(EVP_MD_CTX* ctx, const void* data, size_t len) {
    State* s = state_of<State>(ctx);
    return s ? Absorb(s, data, len) : 0;
}
// EVP passes the context first and the output second, while the cores take the output first, hence
// the swapped arguments in the call.
template <class State, int (*Finish)(unsigned char*, State*)>
int rec_finish(EVP_MD_CTX* ctx, unsigned char* md) {
    State* s = state_of<State>(ctx);
    return s ? Finish(md, s) : 0;
}

// The SSLv3 master-secret control (command 29) of SHA1 and MD5-SHA1.
template <class State, int (*Control)(State*, int, size_t, const void*)>
int rec_ssl3_control(EVP_MD_CTX* ctx, int cmd, int len, void* secret) {
    // A null context becomes a null state instead of being refused here, so Control receives the
    // null and decides the result.
    State* s = ctx ? state_of<State>(ctx) : nullptr;
    // A negative length becomes 0, because casting -1 straight to size_t would give the largest
    // possible length.
    return Control(s, cmd, len < 0 ? 0 : static_cast<size_t>(len), secret);
}

// SHA-3 and SHAKE: the sponge's size comes from the record in use.
template <unsigned char Pad>
int keccak_record_begin(EVP_MD_CTX* ctx) {
    auto* s = state_of<KECCAK_SPONGE_CTX>(ctx);
    const EVP_MD* md = EVP_MD_CTX_md_of(ctx);
    // The record gives the size in bytes and the sponge set-up gets bits: SHA3-256 passes 32 * 8 =
    // 256, SHAKE128 passes 16 * 8 = 128. Reading it at run time lets one function per padding byte
    // serve several sizes.
    return s && md ? varl_keccak_setup(s, Pad, size_t(md->md_size) * 8) : 0;
}

// Command 3 sets the output length of the next final.
int shake_record_control(EVP_MD_CTX* ctx, int cmd, int p1, void*) {
    auto* s = ctx ? state_of<KECCAK_SPONGE_CTX>(ctx) : nullptr;
    if (cmd != EVP_MD_CTRL_XOF_LEN || !s || p1 < 0) return 0;
    // The length goes into this context's sponge, not into the record, which is constant and
    // shared by the contexts that use it.
    s->out_size = uint32_t(p1);
    return 1;
}

// The null digest succeeds without touching method data or the output buffer, so unlike the other
// records it also works when no data is allocated.
int null_begin(EVP_MD_CTX*) { return 1; }
int null_absorb(EVP_MD_CTX*, const void*, size_t) { return 1; }
int null_finish(EVP_MD_CTX*, unsigned char*) { return 1; }

// Marks digests whose AlgorithmIdentifier is written without parameters. The SHA-1, SHA-2 and
// SHA-3 records carry it.
constexpr unsigned long kAbsent = EVP_MD_FLAG_DIGALGID_ABSENT;

template <class State, int (*Begin)(State*), int (*Absorb)(State*, const void*, size_t),
          int (*Finish)(unsigned char*, State*), int (*Init)(EVP_MD_CTX*) = rec_begin<State, Begin>>
constexpr EVP_MD record(int nid, int sig, int size, int block, unsigned long flags,
                        int (*ctrl)(EVP_MD_CTX*, int, int, void*) = nullptr) {
    EVP_MD md{};
    md.type = nid;
    md.pkey_type = sig;
    md.md_size = size;
    md.flags = flags;
    md.origin = EVP_ORIG_GLOBAL;
    md.init = Init;
    md.update = rec_absorb<State, Absorb>;
    md.final = rec_finish<State, Finish>;
    md.block_size = block;
    // Must be the size of the same State the wrappers cast to; a smaller value would let the core
    // write past the allocation.
    md.ctx_size = int(sizeof(State));
    md.md_ctrl = ctrl;
    return md;
}

template <unsigned char Pad>
constexpr EVP_MD keccak_record(int nid, int sig, int size, unsigned long flags,
                               int (*ctrl)(EVP_MD_CTX*, int, int, void*) = nullptr) {
    // The block size is the sponge rate: 1600 state bits less a capacity of twice the size in
    // bits, turned into bytes. Size 32 gives (1600 - 512) / 8 = 136 and size 16 gives (1600 - 256)
    // / 8 = 168.
    return record<KECCAK_SPONGE_CTX, nullptr, varl_keccak_absorb, varl_keccak_finish, keccak_record_begin<Pad>>(
        nid, sig, size, int((1600 - 16 * size) / 8), flags, ctrl);
}

constexpr EVP_MD null_record() {
    EVP_MD md{};
    md.origin = EVP_ORIG_GLOBAL;
    md.init = null_begin;
    md.update = null_absorb;
    md.final = null_finish;
    md.ctx_size = int(sizeof(void*));
    return md;
}

// The numbers are, in order, the digest NID, the signature NID (0 where none is given), the digest
// size and the block size in bytes.
constexpr EVP_MD kBlake2s256 =
    record<BLAKE2S_STATE, varl_blake2s256_begin, BLAKE2s_update, BLAKE2s_final>(1057, 0, 32, 64, 0);
constexpr EVP_MD kBlake2b512 =
    record<BLAKE2B_STATE, varl_blake2b512_begin, BLAKE2b_update, BLAKE2b_final>(1056, 0, 64, 128, 0);
constexpr EVP_MD kMd2 = record<MD2_STATE, MD2_begin, MD2_absorb, MD2_finish>(3, 7, 16, 16, 0);
constexpr EVP_MD kMd4 = record<MD4_STATE, MD4_begin, MD4_absorb, MD4_finish>(257, 396, 16, 64, 0);
constexpr EVP_MD kMd5 = record<MD5_STATE, MD5_begin, MD5_absorb, MD5_finish>(4, 8, 16, 64, 0);
// The output is 36 bytes: an MD5 digest of 16 followed by a SHA-1 digest of 20.
constexpr EVP_MD kMd5Sha1 = record<MD5_SHA1_STATE, varl_md5_sha1_begin, varl_md5_sha1_absorb, varl_md5_sha1_finish>(
    114, 114, 36, 64, 0, rec_ssl3_control<MD5_SHA1_STATE, varl_md5_sha1_ssl3_control>);
constexpr EVP_MD kMdc2 = record<MDC2_STATE, MDC2_begin, MDC2_absorb, MDC2_finish>(95, 96, 16, 8, 0);
constexpr EVP_MD kRipemd160 =
    record<RIPEMD160_STATE, RIPEMD160_begin, RIPEMD160_absorb, RIPEMD160_finish>(117, 119, 20, 64, 0);
constexpr EVP_MD kSha1 = record<SHA1_STATE, SHA1_begin, SHA1_absorb, SHA1_finish>(
    64, 65, 20, 64, kAbsent, rec_ssl3_control<SHA1_STATE, varl_sha1_ssl3_control>);
constexpr EVP_MD kSha224 = record<SHA256_STATE, SHA224_begin, SHA224_absorb, SHA224_finish>(675, 671, 28, 64, kAbsent);
constexpr EVP_MD kSha256 = record<SHA256_STATE, SHA256_begin, SHA256_absorb, SHA256_finish>(672, 668, 32, 64, kAbsent);
// SHA-384, SHA-512 and the two truncated SHA-512 forms share absorb and finish. Finish gets no
// size argument, so the output length has to come from the state, and a record paired with the
// wrong begin would give another digest.
constexpr EVP_MD kSha384 =
    record<SHA512_STATE, SHA384_begin, SHA512_absorb, SHA512_finish>(673, 669, 48, 128, kAbsent);
constexpr EVP_MD kSha512 =
    record<SHA512_STATE, SHA512_begin, SHA512_absorb, SHA512_finish>(674, 670, 64, 128, kAbsent);
constexpr EVP_MD kSha512_224 =
    record<SHA512_STATE, varl_sha512_224_begin, SHA512_absorb, SHA512_finish>(1094, 1145, 28, 128, kAbsent);
constexpr EVP_MD kSha512_256 =
    record<SHA512_STATE, varl_sha512_256_begin, SHA512_absorb, SHA512_finish>(1095, 1146, 32, 128, kAbsent);
// The template argument is the domain-separation padding byte, 0x06 for SHA-3 and 0x1F for SHAKE.
// It keeps the two families from giving related output for the same input.
constexpr EVP_MD kSha3_224 = keccak_record<0x06>(1096, 1116, 28, kAbsent);
constexpr EVP_MD kSha3_256 = keccak_record<0x06>(1097, 1117, 32, kAbsent);
constexpr EVP_MD kSha3_384 = keccak_record<0x06>(1098, 1118, 48, kAbsent);
constexpr EVP_MD kSha3_512 = keccak_record<0x06>(1099, 1119, 64, kAbsent);
// The size 16 or 32 also fixes the SHAKE rate. Command 3 changes just the sponge's out_size, so a
// longer output does not alter the block size.
constexpr EVP_MD kShake128 = keccak_record<0x1F>(1100, 0, 16, EVP_MD_FLAG_XOF, shake_record_control);
constexpr EVP_MD kShake256 = keccak_record<0x1F>(1101, 0, 32, EVP_MD_FLAG_XOF, shake_record_control);
constexpr EVP_MD kWhirlpool =
    record<WHIRLPOOL_STATE, WHIRLPOOL_begin, WHIRLPOOL_absorb, WHIRLPOOL_finish>(804, 0, 64, 64, 0);
constexpr EVP_MD kSm3 = record<SM3_STATE, varl_sm3_begin, varl_sm3_absorb, varl_sm3_finish>(1143, 1144, 32, 64, 0);
constexpr EVP_MD kNullMd = null_record();

}  // namespace

extern "C" {

const EVP_MD* EVP_builtin_blake2s256(void) { return &kBlake2s256; }
const EVP_MD* EVP_builtin_blake2b512(void) { return &kBlake2b512; }
const EVP_MD* EVP_builtin_md2(void) { return &kMd2; }
const EVP_MD* EVP_builtin_md4(void) { return &kMd4; }
const EVP_MD* EVP_builtin_md5(void) { return &kMd5; }
const EVP_MD* EVP_builtin_md5_sha1(void) { return &kMd5Sha1; }
const EVP_MD* EVP_builtin_mdc2(void) { return &kMdc2; }
const EVP_MD* EVP_builtin_ripemd160(void) { return &kRipemd160; }
const EVP_MD* EVP_builtin_sha1(void) { return &kSha1; }
const EVP_MD* EVP_builtin_sha224(void) { return &kSha224; }
const EVP_MD* EVP_builtin_sha256(void) { return &kSha256; }
const EVP_MD* EVP_builtin_sha384(void) { return &kSha384; }
const EVP_MD* EVP_builtin_sha512(void) { return &kSha512; }
const EVP_MD* EVP_builtin_sha512_224(void) { return &kSha512_224; }
const EVP_MD* EVP_builtin_sha512_256(void) { return &kSha512_256; }
const EVP_MD* EVP_builtin_sha3_224(void) { return &kSha3_224; }
const EVP_MD* EVP_builtin_sha3_256(void) { return &kSha3_256; }
const EVP_MD* EVP_builtin_sha3_384(void) { return &kSha3_384; }
const EVP_MD* EVP_builtin_sha3_512(void) { return &kSha3_512; }
const EVP_MD* EVP_builtin_shake128(void) { return &kShake128; }
const EVP_MD* EVP_builtin_shake256(void) { return &kShake256; }
const EVP_MD* EVP_builtin_whirlpool(void) { return &kWhirlpool; }
const EVP_MD* EVP_builtin_sm3(void) { return &kSm3; }
const EVP_MD* EVP_builtin_null_md(void) { return &kNullMd; }

}  // extern "C"

// Each accessor above has one slot line here. A new digest needs a record, an accessor, a slot
// line and, to be found by name, a call in varl_register_all_digests.
TAMZEL_SLOT(EVP_builtin_null_md, EVP_builtin_null_md);
TAMZEL_SLOT(EVP_builtin_md2, EVP_builtin_md2);
TAMZEL_SLOT(EVP_builtin_md4, EVP_builtin_md4);
TAMZEL_SLOT(EVP_builtin_md5, EVP_builtin_md5);
TAMZEL_SLOT(EVP_builtin_sha1, EVP_builtin_sha1);
TAMZEL_SLOT(EVP_builtin_mdc2, EVP_builtin_mdc2);
TAMZEL_SLOT(EVP_builtin_ripemd160, EVP_builtin_ripemd160);
TAMZEL_SLOT(EVP_builtin_sha224, EVP_builtin_sha224);
TAMZEL_SLOT(EVP_builtin_sha256, EVP_builtin_sha256);
TAMZEL_SLOT(EVP_builtin_sha384, EVP_builtin_sha384);
TAMZEL_SLOT(EVP_builtin_sha512, EVP_builtin_sha512);
TAMZEL_SLOT(EVP_builtin_whirlpool, EVP_builtin_whirlpool);
TAMZEL_SLOT(EVP_builtin_md5_sha1, EVP_builtin_md5_sha1);
TAMZEL_SLOT(EVP_builtin_blake2b512, EVP_builtin_blake2b512);
TAMZEL_SLOT(EVP_builtin_blake2s256, EVP_builtin_blake2s256);
TAMZEL_SLOT(EVP_builtin_sha3_224, EVP_builtin_sha3_224);
TAMZEL_SLOT(EVP_builtin_sha3_256, EVP_builtin_sha3_256);
TAMZEL_SLOT(EVP_builtin_sha3_384, EVP_builtin_sha3_384);
TAMZEL_SLOT(EVP_builtin_sha3_512, EVP_builtin_sha3_512);
TAMZEL_SLOT(EVP_builtin_shake128, EVP_builtin_shake128);
TAMZEL_SLOT(EVP_builtin_shake256, EVP_builtin_shake256);
TAMZEL_SLOT(EVP_builtin_sm3, EVP_builtin_sm3);
TAMZEL_SLOT(EVP_builtin_sha512_256, EVP_builtin_sha512_256);
TAMZEL_SLOT(EVP_builtin_sha512_224, EVP_builtin_sha512_224);
