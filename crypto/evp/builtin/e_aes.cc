// The built-in AES records of the plain modes (ECB, CBC, CFB, CFB1, CFB8,
// OFB, CTR): the key set-up picks the AES set once per key, the do-cipher
// functions run the mode glue over it.
#include "internal/call.h"
#include "internal/err.h"
#include "internal/evp_builtin_aes.h"
#include "internal/evp_builtin_cipher.h"
#include "internal/slots.h"
#include "varnel/evp.h"

namespace tamzel::evp::builtin {

// Connects the AES core to the cipher table for the seven plain modes. aes_init_key picks an
// implementation, expands the key into the context's record data through aes_prepare and stores
// the block function there, plus a whole-mode routine for CBC or CTR if there is one. The
// do-cipher functions pass that stored choice to the mode glue as a lambda, so key set-up has to
// come first. aes_prepare takes the key size in bytes, hands the core bits (16 becomes 128) and
// returns -2 for sizes other than 16, 24 and 32.
int aes_prepare(const aes::Impl& impl, bool decrypt, const unsigned char* key, int key_bytes, AES_SCHED* ks) {
    if (key_bytes != 16 && key_bytes != 24 && key_bytes != 32) return -2;
    return decrypt ? impl.prepare_decrypt(key, key_bytes * 8, ks) : impl.prepare_encrypt(key, key_bytes * 8, ks);
}

// The caller passes its own name, so the error names the key set-up that failed and not this
// shared helper.
void raise_aes_setup(const char* fn) { VARL_RAISE_AS(fn, ERR_LIB_EVP, EVP_R_AES_KEY_SETUP_FAILED); }

}  // namespace tamzel::evp::builtin

namespace {

using namespace tamzel::evp::builtin;

int aes_init_key(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char*, int enc) {
    auto* d = data_of<AES_RECORD_DATA>(ctx);
    // There is no IV-only path: a null key fails. The IV parameter is unnamed because it is not
    // used here.
    if (!d || !key) return 0;
    const tamzel::aes::Impl& impl = tamzel::aes::select_current();
    const unsigned long mode = ctx->cipher->flags & EVP_CIPH_MODE;
    // Of these modes, ECB and CBC run the inverse cipher to decrypt. CFB, OFB and CTR make a
    // keystream with the forward cipher in both directions, so decrypting with them still needs an
    // encryption schedule.
    const bool decrypt = (mode == kEcb || mode == kCbc) && !enc;
    // Cleared before the set-up, so a new key or mode cannot pick up a routine chosen for an
    // earlier one, not even when aes_prepare fails.
    d->cbc = nullptr;
    d->ctr = nullptr;
    if (aes_prepare(impl, decrypt, key, ctx->key_len, &d->ks) < 0) {
        raise_aes_setup("aes_init_key");
        return 0;
    }
    // The block function has to match the direction of the schedule just built; a mixed pair would
    // run but give wrong output.
    d->block = decrypt ? impl.decrypt : impl.encrypt;
    // If impl.cbc is null, aes_record_cbc falls back to chaining single blocks.
    if (mode == kCbc) d->cbc = impl.cbc;
    if (mode == kCtr) d->ctr = impl.ctr32;
    return 1;
}

int aes_record_ecb(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    const auto* d = data_of<AES_RECORD_DATA>(ctx);
    return ecb_glue(ctx, out, in, len,
                    [d](const unsigned char* i, unsigned char* o) { tamzel::call(d->block, i, o, &d->ks); });
}

int aes_record_cbc(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    const auto* d = data_of<AES_RECORD_DATA>(ctx);
    return cbc_glue(ctx, out, in, len, [d](const unsigned char* i, unsigned char* o, size_t n, unsigned char* iv, int enc) {
        // The whole-mode routine takes the direction as an argument, while the fallback has one
        // function for each. Either way d->ks was expanded for one direction at key set-up, so
        // changing direction needs the key set again.
        if (d->cbc)
            tamzel::call(d->cbc, i, o, n, &d->ks, iv, enc);
        else if (enc)
            CRYPTO_cbc128_chain_encrypt(i, o, n, &d->ks, iv, d->block);
        else
            CRYPTO_cbc128_chain_decrypt(i, o, n, &d->ks, iv, d->block);
    });
}

int aes_record_cfb(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    const auto* d = data_of<AES_RECORD_DATA>(ctx);
    return cfb_glue(ctx, out, in, len,
                    [d](const unsigned char* i, unsigned char* o, size_t n, unsigned char* iv, int* num, int enc) {
                        // enc matters although d->block encrypts either way: the feedback is the
                        // ciphertext, which is the output when encrypting and the input when
                        // decrypting. num keeps the position inside the current block between
                        // calls.
                        CRYPTO_cfb128_feedback_crypt(i, o, n, &d->ks, iv, num, enc, d->block);
                    });
}

int aes_record_cfb8(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    const auto* d = data_of<AES_RECORD_DATA>(ctx);
    return cfb_glue(ctx, out, in, len,
                    [d](const unsigned char* i, unsigned char* o, size_t n, unsigned char* iv, int* num, int enc) {
                        CRYPTO_cfb128_bytewise_crypt(i, o, n, &d->ks, iv, num, enc, d->block);
                    });
}

// 2^28 bytes are 2^31 bits: the largest piece whose bit count fits.
int aes_record_cfb1(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    const auto* d = data_of<AES_RECORD_DATA>(ctx);
    // The lambda's length counts bits, where the other modes count bytes.
    return cfb1_glue<size_t{1} << 28>(
        ctx, out, in, len, [d](const unsigned char* i, unsigned char* o, size_t bits, unsigned char* iv, int* num, int enc) {
            CRYPTO_cfb128_bitwise_crypt(i, o, bits, &d->ks, iv, num, enc, d->block);
        });
}

int aes_record_ofb(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    const auto* d = data_of<AES_RECORD_DATA>(ctx);
    // No direction is passed, since OFB applies the same XOR both ways.
    return ofb_glue(ctx, out, in, len, [d](const unsigned char* i, unsigned char* o, size_t n, unsigned char* iv, int* num) {
        CRYPTO_ofb128_keystream_crypt(i, o, n, &d->ks, iv, num, d->block);
    });
}

int aes_record_ctr(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    const auto* d = data_of<AES_RECORD_DATA>(ctx);
    return ctr_glue(ctx, out, in, len,
                    [d](const unsigned char* i, unsigned char* o, size_t n, unsigned char* iv, unsigned char* ks, int* num) {
                        // Inside the lambda ks is the buffered keystream block, while d->ks is the
                        // key schedule. Without a counter routine the single-block function does
                        // the work with the same iv, ks and num.
                        if (d->ctr)
                            CRYPTO_ctr128_crypt_ctr32(i, o, n, &d->ks, iv, ks, num, d->ctr);
                        else
                            CRYPTO_ctr128_keystream_crypt(i, o, n, &d->ks, iv, ks, num, d->block);
                    });
}

constexpr int kPlainData = int(sizeof(AES_RECORD_DATA));

// ECB and CBC get block size 16 and the others 1, as they can stop at any byte; ECB alone has IV
// length 0. A CTR record for key size 16 thus has block 1, key 16 and IV 16. aes_init_key reads
// the mode back from the flags set here.
constexpr EVP_CIPHER plain(int nid, int key, unsigned long mode, DoCipherFn fn) {
    const bool blocks = mode == kEcb || mode == kCbc;
    return record(nid, blocks ? 16 : 1, key, mode == kEcb ? 0 : 16, mode, kPlainData, {aes_init_key, fn});
}

// NIDs: ECB, CBC, OFB, CFB, CFB1, CFB8, CTR for one key size.
struct PlainSet {
    // plain_set fills these by position, so the order here and there must agree. They are all of
    // one type, and the compiler would not notice a swap.
    EVP_CIPHER ecb, cbc, ofb, cfb, cfb1, cfb8, ctr;
};
constexpr PlainSet plain_set(int key, const int (&nid)[7]) {
    // The three CFB forms share the mode kCfb and differ in NID and function.
    return {plain(nid[0], key, kEcb, aes_record_ecb), plain(nid[1], key, kCbc, aes_record_cbc),
            plain(nid[2], key, kOfb, aes_record_ofb), plain(nid[3], key, kCfb, aes_record_cfb),
            plain(nid[4], key, kCfb, aes_record_cfb1), plain(nid[5], key, kCfb, aes_record_cfb8),
            plain(nid[6], key, kCtr, aes_record_ctr)};
}

// The NIDs are read by position: 418 is ECB, 419 is CBC and 904, the last, is CTR.
constexpr PlainSet kAes128 = plain_set(16, {418, 419, 420, 421, 650, 653, 904});
constexpr PlainSet kAes192 = plain_set(24, {422, 423, 424, 425, 651, 654, 905});
constexpr PlainSet kAes256 = plain_set(32, {426, 427, 428, 429, 652, 655, 906});

}  // namespace

extern "C" {

const EVP_CIPHER* EVP_builtin_aes_128_ecb(void) { return &kAes128.ecb; }
const EVP_CIPHER* EVP_builtin_aes_128_cbc(void) { return &kAes128.cbc; }
const EVP_CIPHER* EVP_builtin_aes_128_ofb(void) { return &kAes128.ofb; }
const EVP_CIPHER* EVP_builtin_aes_128_cfb(void) { return &kAes128.cfb; }
const EVP_CIPHER* EVP_builtin_aes_128_cfb1(void) { return &kAes128.cfb1; }
const EVP_CIPHER* EVP_builtin_aes_128_cfb8(void) { return &kAes128.cfb8; }
const EVP_CIPHER* EVP_builtin_aes_128_ctr(void) { return &kAes128.ctr; }
const EVP_CIPHER* EVP_builtin_aes_192_ecb(void) { return &kAes192.ecb; }
const EVP_CIPHER* EVP_builtin_aes_192_cbc(void) { return &kAes192.cbc; }
const EVP_CIPHER* EVP_builtin_aes_192_ofb(void) { return &kAes192.ofb; }
const EVP_CIPHER* EVP_builtin_aes_192_cfb(void) { return &kAes192.cfb; }
const EVP_CIPHER* EVP_builtin_aes_192_cfb1(void) { return &kAes192.cfb1; }
const EVP_CIPHER* EVP_builtin_aes_192_cfb8(void) { return &kAes192.cfb8; }
const EVP_CIPHER* EVP_builtin_aes_192_ctr(void) { return &kAes192.ctr; }
const EVP_CIPHER* EVP_builtin_aes_256_ecb(void) { return &kAes256.ecb; }
const EVP_CIPHER* EVP_builtin_aes_256_cbc(void) { return &kAes256.cbc; }
const EVP_CIPHER* EVP_builtin_aes_256_ofb(void) { return &kAes256.ofb; }
const EVP_CIPHER* EVP_builtin_aes_256_cfb(void) { return &kAes256.cfb; }
const EVP_CIPHER* EVP_builtin_aes_256_cfb1(void) { return &kAes256.cfb1; }
const EVP_CIPHER* EVP_builtin_aes_256_cfb8(void) { return &kAes256.cfb8; }
const EVP_CIPHER* EVP_builtin_aes_256_ctr(void) { return &kAes256.ctr; }

// No record stands behind these on this system.
const EVP_CIPHER* EVP_builtin_aes_absent_1(void) { return nullptr; }
const EVP_CIPHER* EVP_builtin_aes_absent_2(void) { return nullptr; }
const EVP_CIPHER* EVP_builtin_aes_absent_3(void) { return nullptr; }
const EVP_CIPHER* EVP_builtin_aes_absent_4(void) { return nullptr; }

}  // extern "C"

// Every accessor above has its slot line, the four that return null included.
TAMZEL_SLOT(EVP_builtin_aes_128_ecb, EVP_builtin_aes_128_ecb);
TAMZEL_SLOT(EVP_builtin_aes_128_cbc, EVP_builtin_aes_128_cbc);
TAMZEL_SLOT(EVP_builtin_aes_128_cfb1, EVP_builtin_aes_128_cfb1);
TAMZEL_SLOT(EVP_builtin_aes_128_cfb8, EVP_builtin_aes_128_cfb8);
TAMZEL_SLOT(EVP_builtin_aes_128_cfb, EVP_builtin_aes_128_cfb);
TAMZEL_SLOT(EVP_builtin_aes_128_ofb, EVP_builtin_aes_128_ofb);
TAMZEL_SLOT(EVP_builtin_aes_192_ecb, EVP_builtin_aes_192_ecb);
TAMZEL_SLOT(EVP_builtin_aes_192_cbc, EVP_builtin_aes_192_cbc);
TAMZEL_SLOT(EVP_builtin_aes_192_cfb1, EVP_builtin_aes_192_cfb1);
TAMZEL_SLOT(EVP_builtin_aes_192_cfb8, EVP_builtin_aes_192_cfb8);
TAMZEL_SLOT(EVP_builtin_aes_192_cfb, EVP_builtin_aes_192_cfb);
TAMZEL_SLOT(EVP_builtin_aes_192_ofb, EVP_builtin_aes_192_ofb);
TAMZEL_SLOT(EVP_builtin_aes_256_ecb, EVP_builtin_aes_256_ecb);
TAMZEL_SLOT(EVP_builtin_aes_256_cbc, EVP_builtin_aes_256_cbc);
TAMZEL_SLOT(EVP_builtin_aes_256_cfb1, EVP_builtin_aes_256_cfb1);
TAMZEL_SLOT(EVP_builtin_aes_256_cfb8, EVP_builtin_aes_256_cfb8);
TAMZEL_SLOT(EVP_builtin_aes_256_cfb, EVP_builtin_aes_256_cfb);
TAMZEL_SLOT(EVP_builtin_aes_256_ofb, EVP_builtin_aes_256_ofb);
TAMZEL_SLOT(EVP_builtin_aes_192_ctr, EVP_builtin_aes_192_ctr);
TAMZEL_SLOT(EVP_builtin_aes_128_ctr, EVP_builtin_aes_128_ctr);
TAMZEL_SLOT(EVP_builtin_aes_256_ctr, EVP_builtin_aes_256_ctr);
TAMZEL_SLOT(EVP_builtin_aes_absent_1, EVP_builtin_aes_absent_1);
TAMZEL_SLOT(EVP_builtin_aes_absent_2, EVP_builtin_aes_absent_2);
TAMZEL_SLOT(EVP_builtin_aes_absent_3, EVP_builtin_aes_absent_3);
TAMZEL_SLOT(EVP_builtin_aes_absent_4, EVP_builtin_aes_absent_4);
