// The built-in two- and three-key triple-DES records and the triple-DES key
// wrap. Keys are taken as they are: neither parity nor weak keys are checked.
#include <cstring>

#include "e_des_local.h"
#include "internal/err.h"
#include "internal/sha.h"
#include "internal/slots.h"
#include "internal/wiped.h"
#include "varnel/buffer.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"

namespace {

using namespace tamzel::rec;

// Provides two-key and three-key triple DES in the plain modes, three-key CFB1 and CFB8, and a key
// wrap, all over this set of three schedules. Key setup fills the schedules, small adapters pass
// them to the cores, and ctx->iv carries the chaining value. The wrap bypasses the mode functions:
// it loads ctx->iv itself and runs CBC over the whole message in one call.
struct DES3_RECORD_DATA {
    DES_SCHED ks1, ks2, ks3;
};

// The adapters here take the whole record where Cores passes a schedule, and spread it into the
// three the core wants.
void ecb3(const unsigned char* in, unsigned char* out, const DES3_RECORD_DATA* d, int enc) {
    DES_ede3_ecb_block(in, out, &d->ks1, &d->ks2, &d->ks3, enc);
}
void cbc3(const unsigned char* in, unsigned char* out, size_t n, const DES3_RECORD_DATA* d, unsigned char* iv,
          int enc) {
    DES_ede3_cbc_run(in, out, n, &d->ks1, &d->ks2, &d->ks3, iv, enc);
}
void cfb3(const unsigned char* in, unsigned char* out, size_t n, const DES3_RECORD_DATA* d, unsigned char* iv,
          int* num, int enc) {
    DES_ede3_cfb64_run(in, out, n, &d->ks1, &d->ks2, &d->ks3, iv, num, enc);
}
void ofb3(const unsigned char* in, unsigned char* out, size_t n, const DES3_RECORD_DATA* d, unsigned char* iv,
          int* num) {
    DES_ede3_ofb64_run(in, out, n, &d->ks1, &d->ks2, &d->ks3, iv, num);
}
const DES3_RECORD_DATA* whole(const DES3_RECORD_DATA* d) { return d; }

// The cores take the three schedules; Cores hands them the whole record.
using Des3 = Cores<DES3_RECORD_DATA, 8, whole, ecb3, cbc3, cfb3, ofb3>;

int des3_two_key_setup(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char*, int) {
    auto* d = data_of<DES3_RECORD_DATA>(ctx);
    DES_prepare_key_unchecked(key, &d->ks1);
    DES_prepare_key_unchecked(key + 8, &d->ks2);
    // Two-key triple DES uses the first key again for the third step, so 16 key bytes fill three
    // schedules.
    d->ks3 = d->ks1;
    return 1;
}

int des3_three_key_setup(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char*, int) {
    auto* d = data_of<DES3_RECORD_DATA>(ctx);
    DES_prepare_key_unchecked(key, &d->ks1);
    DES_prepare_key_unchecked(key + 8, &d->ks2);
    DES_prepare_key_unchecked(key + 16, &d->ks3);
    return 1;
}

int des3_control(EVP_CIPHER_CTX* ctx, int type, int, void* ptr) {
    if (type != 6) return -1;
    // The length comes from the context, so one control serves both the 16-byte and the 24-byte
    // records.
    return des_random_key(static_cast<unsigned char*>(ptr), EVP_CIPHER_CTX_key_length_of(ctx));
}

int des3_record_cfb8(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    const auto* d = data_of<DES3_RECORD_DATA>(ctx);
    unsigned char* iv = ctx->iv;
    const int enc = ctx->encrypt;
    in_pieces<kCorePiece>(in, out, len, [&](const unsigned char* i, unsigned char* o, size_t n) {
        DES_ede3_cfb_nbit_run(i, o, 8, n, &d->ks1, &d->ks2, &d->ks3, iv, enc);
    });
    return 1;
}

int des3_record_cfb1(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    const auto* d = data_of<DES3_RECORD_DATA>(ctx);
    unsigned char* iv = ctx->iv;
    const int enc = ctx->encrypt;
    // cfb1_bits counts bits, so a byte length is multiplied by 8: 3 bytes make 24 steps.
    cfb1_bits(in, out, bit_lengths(ctx) ? len : len * 8, [&](const unsigned char* c, unsigned char* o) {
        DES_ede3_cfb_nbit_run(c, o, 1, 1, &d->ks1, &d->ks2, &d->ks3, iv, enc);
    });
    return 1;
}

// The RFC 3217 wrap: CBC under a random IV over key and checksum, the
// whole output reversed, then CBC again under the fixed wrap IV.
constexpr unsigned char kWrapIv[8] = {0x4A, 0xDD, 0xA2, 0x2C, 0x79, 0xE8, 0x21, 0x05};

// The run leaves its last ciphertext block in ctx->iv, so a caller must load the IV again before
// an unrelated pass.
void cbc_in_place(EVP_CIPHER_CTX* ctx, unsigned char* buf, size_t n, int enc) {
    DES3_RECORD_DATA* d = data_of<DES3_RECORD_DATA>(ctx);
    cbc3(buf, buf, n, d, ctx->iv, enc);
}

// Output is 16 bytes longer than the input: an 8-byte IV in front and 8 checksum bytes behind, so
// a 24-byte key gives 40. A null out only asks for that size.
int des_ede3_wrap(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t n) {
    if (!out) return int(n + 16);
    // Moved first, and with memmove, because out may equal in; from here on only the copy at out +
    // 8 is read.
    std::memmove(out + 8, in, n);
    tamzel::SecretBuffer<20> sha;
    if (!varl_sha1_oneshot(out + 8, n, sha)) return -1;
    // Only the first 8 bytes of the SHA-1 digest serve as the checksum.
    std::memcpy(out + n + 8, &sha, 8);
    unsigned char* iv = ctx->iv;
    if (RAND_bytes_ex(nullptr, iv, 8, 0) <= 0) return -1;
    // The random IV must be saved before the CBC pass, which overwrites ctx->iv.
    std::memcpy(out, iv, 8);
    cbc_in_place(ctx, out + 8, n + 8, 1);
    // With a null source the buffer is reversed in place. The IV then sits at the end, so the
    // second pass runs over it too.
    BUF_copy_reversed(out, nullptr, n + 16);
    std::memcpy(iv, kWrapIv, 8);
    cbc_in_place(ctx, out, n + 16, 1);
    return int(n + 16);
}

// Undoes the outer CBC, the reversal and the inner CBC in turn, keeping the first and last blocks
// apart from the key. For 40 input bytes that is 8 in check, 24 in out and 8 in last.
int des_ede3_unwrap(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t n) {
    // The smallest input is one key block between the IV and the checksum.
    if (n < 24) return -1;
    if (!out) return int(n - 16);
    unsigned char* iv = ctx->iv;
    DES3_RECORD_DATA* d = data_of<DES3_RECORD_DATA>(ctx);
    tamzel::SecretBuffer<8> check, last;
    tamzel::SecretBuffer<20> sha;
    std::memcpy(iv, kWrapIv, 8);
    cbc3(in, check, 8, d, iv, 0);
    if (out == in) {
        // The first block is already in check, so moving the rest down 8 bytes lets the next run
        // read and write at the same address. Stepping in back by 8 keeps the offsets below valid
        // for both cases.
        std::memmove(out, out + 8, n - 8);
        in -= 8;
    }
    cbc3(in + 8, out, n - 16, d, iv, 0);
    // The three outer runs go in input order, since each takes its chaining value from the one
    // before through iv.
    cbc3(in + n - 8, last, 8, d, iv, 0);
    // Reversing the whole message also swaps its ends: the last block becomes the IV, and the
    // first becomes the encrypted checksum that follows the key.
    BUF_copy_reversed(check, nullptr, 8);
    BUF_copy_reversed(out, nullptr, n - 16);
    BUF_copy_reversed(last, nullptr, 8);
    std::memcpy(iv, &last, 8);
    cbc3(out, out, n - 16, d, iv, 0);
    // Decrypted after the key, because the checksum block chains on the key's last ciphertext
    // block.
    cbc3(check, check, 8, d, iv, 0);
    const bool ok = varl_sha1_oneshot(out, n - 16, sha) && CRYPTO_compare_fixed_time(&sha, &check, 8) == 0;
    VARNEL_wipe(iv, 8);
    if (!ok) {
        // The unwrapped key is already in out, so a checksum mismatch must erase it.
        VARNEL_wipe(out, n - 16);
        return -1;
    }
    return int(n - 16);
}

int des_ede3_wrap_cipher(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t n) {
    if (!in) return 0;  // the final call has nothing to add
    // The whole input has to fit one core run, as the wrap cannot be split into pieces, and CBC
    // needs full 8-byte blocks.
    if (n >= kCorePiece || n % 8 != 0) return -1;
    // Equal pointers are allowed, since both directions handle them; a null out is a size query
    // and has nothing to overlap.
    if (out && partially_overlap(out, in, n)) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_PARTIALLY_OVERLAPPING_BUFFERS);
        return 0;
    }
    return ctx->encrypt ? des_ede3_wrap(ctx, out, in, n) : des_ede3_unwrap(ctx, out, in, n);
}

constexpr unsigned long kDes3Caps = kRandKey;
constexpr int kSize = int(sizeof(DES3_RECORD_DATA));
TAMZEL_PLAIN_RECORD_FNS(des3, Des3);
// Both families share des3_records and differ in key length and setup. No parameter writer or
// reader is given, so those entries stay null.
constexpr PlainRecords<Des3> kEde =
    plain_records<Des3>({32, 43, 60, 62}, des3_records, 16, kDes3Caps, des3_two_key_setup, des3_control);
constexpr PlainRecords<Des3> kEde3 =
    plain_records<Des3>({33, 44, 61, 63}, des3_records, 24, kDes3Caps, des3_three_key_setup, des3_control);
constexpr EVP_CIPHER kEde3Cfb1 =
    record(658, 1, 24, 8, kDes3Caps | kCfb, kSize, {des3_three_key_setup, des3_record_cfb1, nullptr, des3_control});
constexpr EVP_CIPHER kEde3Cfb8 =
    record(659, 1, 24, 8, kDes3Caps | kCfb, kSize, {des3_three_key_setup, des3_record_cfb8, nullptr, des3_control});
// The IV length is 0 because the wrap draws its own IV and the unwrap recovers it from the input.
// No control function is set, so control 6 is not offered here.
constexpr EVP_CIPHER kEde3Wrap = record(246, 8, 24, 0, kWrap | kCustomIv | kCustomCipher, kSize,
                                        {des3_three_key_setup, des_ede3_wrap_cipher});

}  // namespace

extern "C" {

// The name without a mode returns the same ECB record as the _ecb name, so the two pointers
// compare equal; the three-key pair does likewise.
const EVP_CIPHER* EVP_builtin_des_ede(void) { return &kEde.ecb; }
const EVP_CIPHER* EVP_builtin_des_ede_ecb(void) { return &kEde.ecb; }
const EVP_CIPHER* EVP_builtin_des_ede_cbc(void) { return &kEde.cbc; }
const EVP_CIPHER* EVP_builtin_des_ede_cfb(void) { return &kEde.cfb; }
const EVP_CIPHER* EVP_builtin_des_ede_ofb(void) { return &kEde.ofb; }
const EVP_CIPHER* EVP_builtin_des_ede3(void) { return &kEde3.ecb; }
const EVP_CIPHER* EVP_builtin_des_ede3_ecb(void) { return &kEde3.ecb; }
const EVP_CIPHER* EVP_builtin_des_ede3_cbc(void) { return &kEde3.cbc; }
const EVP_CIPHER* EVP_builtin_des_ede3_cfb(void) { return &kEde3.cfb; }
const EVP_CIPHER* EVP_builtin_des_ede3_ofb(void) { return &kEde3.ofb; }
const EVP_CIPHER* EVP_builtin_des_ede3_cfb1(void) { return &kEde3Cfb1; }
const EVP_CIPHER* EVP_builtin_des_ede3_cfb8(void) { return &kEde3Cfb8; }
const EVP_CIPHER* EVP_builtin_des_ede3_wrap(void) { return &kEde3Wrap; }

}  // extern "C"

TAMZEL_SLOT(EVP_builtin_des_ede, EVP_builtin_des_ede);
TAMZEL_SLOT(EVP_builtin_des_ede3, EVP_builtin_des_ede3);
TAMZEL_SLOT(EVP_builtin_des_ede_ecb, EVP_builtin_des_ede_ecb);
TAMZEL_SLOT(EVP_builtin_des_ede3_ecb, EVP_builtin_des_ede3_ecb);
TAMZEL_SLOT(EVP_builtin_des_ede_cfb, EVP_builtin_des_ede_cfb);
TAMZEL_SLOT(EVP_builtin_des_ede3_cfb, EVP_builtin_des_ede3_cfb);
TAMZEL_SLOT(EVP_builtin_des_ede3_cfb1, EVP_builtin_des_ede3_cfb1);
TAMZEL_SLOT(EVP_builtin_des_ede3_cfb8, EVP_builtin_des_ede3_cfb8);
TAMZEL_SLOT(EVP_builtin_des_ede_ofb, EVP_builtin_des_ede_ofb);
TAMZEL_SLOT(EVP_builtin_des_ede3_ofb, EVP_builtin_des_ede3_ofb);
TAMZEL_SLOT(EVP_builtin_des_ede_cbc, EVP_builtin_des_ede_cbc);
TAMZEL_SLOT(EVP_builtin_des_ede3_cbc, EVP_builtin_des_ede3_cbc);
TAMZEL_SLOT(EVP_builtin_des_ede3_wrap, EVP_builtin_des_ede3_wrap);
