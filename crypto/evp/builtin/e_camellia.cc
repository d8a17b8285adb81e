// The built-in Camellia records: one schedule for both directions; the
// block function for ECB and CBC follows the direction, the feedback modes
// always encrypt.
#include "e_glue.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/slots.h"
#include "varnel/camellia.h"
#include "varnel/evp.h"

namespace {

using namespace tamzel::rec;

using CamelliaCbcFn = void (*)(const unsigned char*, unsigned char*, size_t, const CAMELLIA_SCHED*, unsigned char*,
                               int32_t);

// Per-context state, filled by camellia_init_key and only read by the mode functions below. The
// schedule is the same for both directions, so for ECB the direction lives entirely in the block
// pointer. The stream pointer is null in the other modes and must not be called there.
struct CAMELLIA_RECORD_DATA {
    CAMELLIA_SCHED ks;
    BLOCK128_FN block;
    CamelliaCbcFn stream;  // CBC records only
};

// Expands the key, then chooses the functions that the mode calls will use. The pointers are set
// only after the expansion succeeds, so a failed call returns 0 and leaves them as they were.
int camellia_init_key(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char*, int enc) {
    auto* d = data_of<CAMELLIA_RECORD_DATA>(ctx);
    // The length is converted from bytes to bits: 24 becomes 192. A negative result means failure.
    if (Camellia_prepare_key(key, uint32_t(EVP_CIPHER_CTX_key_length_of(ctx)) * 8, &d->ks) < 0) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_CAMELLIA_KEY_SETUP_FAILED);
        return 0;
    }
    const unsigned long mode = mode_of(ctx);
    // Only ECB and CBC decryption get the decrypting block function. CFB with enc = 0 fails the
    // mode test and so gets the encrypting one, because CFB decryption also encrypts the feedback
    // block.
    d->block = (mode == kEcb || mode == kCbc) && !enc ? tamzel::block_fn<Camellia_decrypt_block>
                                                       : tamzel::block_fn<Camellia_encrypt_block>;
    // One CBC function covers both directions, since it is told the direction on each call.
    d->stream = mode == kCbc ? Camellia_cbc_run : nullptr;
    return 1;
}

// The lambda receives no direction: d->block was fixed at key setup, so changing direction needs
// another camellia_init_key call.
int camellia_record_ecb(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    const auto* d = data_of<CAMELLIA_RECORD_DATA>(ctx);
    return ecb_glue(ctx, out, in, len, [&](const unsigned char* i, unsigned char* o) { tamzel::call(d->block, i, o, static_cast<const void*>(&d->ks)); });
}

// Goes through d->stream and passes on the direction from the glue, so d->block plays no part
// here. It relies on the context having been set up in CBC mode, the one mode where stream is not
// null.
int camellia_record_cbc(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    const auto* d = data_of<CAMELLIA_RECORD_DATA>(ctx);
    return cbc_glue(ctx, out, in, len, [&](const unsigned char* i, unsigned char* o, size_t n, unsigned char* iv,
                                           int enc) { tamzel::call(d->stream, i, o, n, &d->ks, iv, int32_t(enc)); });
}

// The direction still matters although the block function always encrypts: the ciphertext is what
// feeds back, and that is the output when encrypting but the input when decrypting. The num value
// carries the position inside the current block from call to call.
int camellia_record_cfb(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    const auto* d = data_of<CAMELLIA_RECORD_DATA>(ctx);
    return cfb_glue(ctx, out, in, len,
                    [&](const unsigned char* i, unsigned char* o, size_t n, unsigned char* iv, int* num, int enc) {
                        CRYPTO_cfb128_feedback_crypt(i, o, n, &d->ks, iv, num, enc, d->block);
                    });
}

// Shares the CFB glue but feeds back one byte at a time, so each data byte costs a full block
// encryption.
int camellia_record_cfb8(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    const auto* d = data_of<CAMELLIA_RECORD_DATA>(ctx);
    return cfb_glue(ctx, out, in, len,
                    [&](const unsigned char* i, unsigned char* o, size_t n, unsigned char* iv, int* num, int enc) {
                        CRYPTO_cfb128_bytewise_crypt(i, o, n, &d->ks, iv, num, enc, d->block);
                    });
}

// 2^28-byte pieces as 2^31-bit counts, or one bit count.
int camellia_record_cfb1(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    const auto* d = data_of<CAMELLIA_RECORD_DATA>(ctx);
    // The callback takes its length in bits. A piece of 2^28 bytes is 2^31 bits, which fits a
    // 32-bit size_t, whereas 2^29 bytes would be 2^32 bits and wrap to 0 there.
    return cfb1_glue<size_t{1} << 28>(ctx, out, in, len,
                                      [&](const unsigned char* i, unsigned char* o, size_t bits, unsigned char* iv,
                                          int* num, int enc) {
                                          CRYPTO_cfb128_bitwise_crypt(i, o, bits, &d->ks, iv, num, enc, d->block);
                                      });
}

// The keystream depends only on key and IV, and XOR undoes itself, so encryption and decryption
// are the same operation and no direction is passed.
int camellia_record_ofb(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    const auto* d = data_of<CAMELLIA_RECORD_DATA>(ctx);
    return ofb_glue(ctx, out, in, len, [&](const unsigned char* i, unsigned char* o, size_t n, unsigned char* iv,
                                           int* num) { CRYPTO_ofb128_keystream_crypt(i, o, n, &d->ks, iv, num, d->block); });
}

// Like OFB, the same in both directions. The buf block keeps the current encrypted counter and num
// says how much of it is used, so a message may be split anywhere: after a first call of 20 bytes,
// 16 use up one block and 4 come from the next, and the following call continues at offset 4.
int camellia_record_ctr(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    const auto* d = data_of<CAMELLIA_RECORD_DATA>(ctx);
    return ctr_glue(ctx, out, in, len,
                    [&](const unsigned char* i, unsigned char* o, size_t n, unsigned char* ctr, unsigned char* buf,
                        int* num) { CRYPTO_ctr128_keystream_crypt(i, o, n, &d->ks, ctr, buf, num, d->block); });
}

// Positional, in the order ECB, CBC, CFB, CFB1, CFB8, OFB, CTR; the functions share one signature,
// so the compiler would not notice two swapped entries.
constexpr ModeFns kCamelliaFns{camellia_record_ecb,  camellia_record_cbc, camellia_record_cfb, camellia_record_cfb1,
                               camellia_record_cfb8, camellia_record_ofb, camellia_record_ctr};

// The data size covers the whole struct, with the two function pointers after the schedule; using
// the schedule size alone would let camellia_init_key write past the data. No IV parameter
// functions are passed, so the defaults of mode_records apply.
constexpr ModeRecords camellia(const int (&nid)[7], int key) {
    return mode_records(nid, key, int(sizeof(CAMELLIA_RECORD_DATA)), camellia_init_key, kCamelliaFns);
}

// The identifiers go by position, not by value: 754 comes before 751. From one key size to the
// next the first six rise by 1 and the last by 4 (963, 967, 971), so a row cannot be derived by
// adding one constant.
constexpr ModeRecords k128 = camellia({754, 751, 757, 760, 763, 766, 963}, 16);
constexpr ModeRecords k192 = camellia({755, 752, 758, 761, 764, 767, 967}, 24);
constexpr ModeRecords k256 = camellia({756, 753, 759, 762, 765, 768, 971}, 32);

}  // namespace

extern "C" {

// These return pointers to constant static records, which callers must neither modify nor free.
const EVP_CIPHER* EVP_builtin_camellia_128_ecb(void) { return &k128.ecb; }
const EVP_CIPHER* EVP_builtin_camellia_128_cbc(void) { return &k128.cbc; }
const EVP_CIPHER* EVP_builtin_camellia_128_cfb(void) { return &k128.cfb; }
const EVP_CIPHER* EVP_builtin_camellia_128_cfb1(void) { return &k128.cfb1; }
const EVP_CIPHER* EVP_builtin_camellia_128_cfb8(void) { return &k128.cfb8; }
const EVP_CIPHER* EVP_builtin_camellia_128_ofb(void) { return &k128.ofb; }
const EVP_CIPHER* EVP_builtin_camellia_128_ctr(void) { return &k128.ctr; }
const EVP_CIPHER* EVP_builtin_camellia_192_ecb(void) { return &k192.ecb; }
const EVP_CIPHER* EVP_builtin_camellia_192_cbc(void) { return &k192.cbc; }
const EVP_CIPHER* EVP_builtin_camellia_192_cfb(void) { return &k192.cfb; }
const EVP_CIPHER* EVP_builtin_camellia_192_cfb1(void) { return &k192.cfb1; }
const EVP_CIPHER* EVP_builtin_camellia_192_cfb8(void) { return &k192.cfb8; }
const EVP_CIPHER* EVP_builtin_camellia_192_ofb(void) { return &k192.ofb; }
const EVP_CIPHER* EVP_builtin_camellia_192_ctr(void) { return &k192.ctr; }
const EVP_CIPHER* EVP_builtin_camellia_256_ecb(void) { return &k256.ecb; }
const EVP_CIPHER* EVP_builtin_camellia_256_cbc(void) { return &k256.cbc; }
const EVP_CIPHER* EVP_builtin_camellia_256_cfb(void) { return &k256.cfb; }
const EVP_CIPHER* EVP_builtin_camellia_256_cfb1(void) { return &k256.cfb1; }
const EVP_CIPHER* EVP_builtin_camellia_256_cfb8(void) { return &k256.cfb8; }
const EVP_CIPHER* EVP_builtin_camellia_256_ofb(void) { return &k256.ofb; }
const EVP_CIPHER* EVP_builtin_camellia_256_ctr(void) { return &k256.ctr; }

}  // extern "C"

// Each of the 21 accessors has one entry, with the three CTR ones at the end; an accessor added
// above needs its own line here to match.
TAMZEL_SLOT(EVP_builtin_camellia_128_cbc, EVP_builtin_camellia_128_cbc);
TAMZEL_SLOT(EVP_builtin_camellia_128_cfb, EVP_builtin_camellia_128_cfb);
TAMZEL_SLOT(EVP_builtin_camellia_128_cfb1, EVP_builtin_camellia_128_cfb1);
TAMZEL_SLOT(EVP_builtin_camellia_128_cfb8, EVP_builtin_camellia_128_cfb8);
TAMZEL_SLOT(EVP_builtin_camellia_128_ecb, EVP_builtin_camellia_128_ecb);
TAMZEL_SLOT(EVP_builtin_camellia_128_ofb, EVP_builtin_camellia_128_ofb);
TAMZEL_SLOT(EVP_builtin_camellia_192_cbc, EVP_builtin_camellia_192_cbc);
TAMZEL_SLOT(EVP_builtin_camellia_192_cfb, EVP_builtin_camellia_192_cfb);
TAMZEL_SLOT(EVP_builtin_camellia_192_cfb1, EVP_builtin_camellia_192_cfb1);
TAMZEL_SLOT(EVP_builtin_camellia_192_cfb8, EVP_builtin_camellia_192_cfb8);
TAMZEL_SLOT(EVP_builtin_camellia_192_ecb, EVP_builtin_camellia_192_ecb);
TAMZEL_SLOT(EVP_builtin_camellia_192_ofb, EVP_builtin_camellia_192_ofb);
TAMZEL_SLOT(EVP_builtin_camellia_256_cbc, EVP_builtin_camellia_256_cbc);
TAMZEL_SLOT(EVP_builtin_camellia_256_cfb, EVP_builtin_camellia_256_cfb);
TAMZEL_SLOT(EVP_builtin_camellia_256_cfb1, EVP_builtin_camellia_256_cfb1);
TAMZEL_SLOT(EVP_builtin_camellia_256_cfb8, EVP_builtin_camellia_256_cfb8);
TAMZEL_SLOT(EVP_builtin_camellia_256_ecb, EVP_builtin_camellia_256_ecb);
TAMZEL_SLOT(EVP_builtin_camellia_256_ofb, EVP_builtin_camellia_256_ofb);
TAMZEL_SLOT(EVP_builtin_camellia_128_ctr, EVP_builtin_camellia_128_ctr);
TAMZEL_SLOT(EVP_builtin_camellia_192_ctr, EVP_builtin_camellia_192_ctr);
TAMZEL_SLOT(EVP_builtin_camellia_256_ctr, EVP_builtin_camellia_256_ctr);
