// The context every provider block and stream cipher shares, its hw table,
// and the generic operations over them.
#ifndef TAMZEL_INTERNAL_PROV_CIPHERCOMMON_H
#define TAMZEL_INTERNAL_PROV_CIPHERCOMMON_H

#include <stddef.h>
#include <stdint.h>

#include "internal/direct_entries.h"
#include "internal/prov.h"
#include "varnel/core_dispatch.h"
#include "varnel/modes.h"
#include "varnel/params.h"

// Gives block and stream ciphers one context layout and one set of operations, with the
// cipher-specific work behind a table of function pointers. Set-up comes first, as it takes the
// sizes, mode and table; an init then picks the direction and takes key and IV, and update and
// final calls carry the data. The mode functions have the same signature as the table's cipher
// entry, so a cipher can use them directly or supply its own. The context is shared state
// throughout, so its mode, direction and key flags must agree with one another. The header
// compiles only as C++.
typedef struct varl_cipher_generic_ctx_st VARL_CIPHER_GENERIC_CTX;

// The context holds a pointer to this table, not a copy, so a table must outlive the contexts that
// use it.
typedef struct varl_cipher_hw_table_st {
    int (*init)(VARL_CIPHER_GENERIC_CTX* ctx, const unsigned char* key, size_t keylen);
    int (*cipher)(VARL_CIPHER_GENERIC_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len);
    // Returns nothing, so a copy has no way to report failure through this call.
    void (*copyctx)(VARL_CIPHER_GENERIC_CTX* dst, const VARL_CIPHER_GENERIC_CTX* src);
} VARL_CIPHER_HW_TABLE;

struct varl_cipher_generic_ctx_st {
    BLOCK128_FN block;
    // The members share one pointer, so the mode must decide which is used. The ecb type takes no
    // IV, and calling such a routine through cbc would pass it the wrong arguments.
    union {
        CBC128_STREAM_FN cbc;
        CTR128_STREAM_FN ctr;
        void (*ecb)(const unsigned char* in, unsigned char* out, size_t blocks, const void* key);
    } stream;  // whole-buffer routine of the mode chosen by the key set-up, or NULL
    unsigned int mode;
    size_t keylen;
    size_t ivlen;
    size_t blocksize;
    size_t bufsz;
    unsigned int cts_mode;
    // Each flag keeps one bit: assigning 1 stores 1, but assigning 2 stores 0. Reduce a wider
    // value to 0 or 1 before storing it.
    unsigned int pad : 1;
    unsigned int enc : 1;
    unsigned int iv_set : 1;
    unsigned int updated : 1;
    unsigned int variable_keylength : 1;
    unsigned int inverse_cipher : 1;
    unsigned int use_bits : 1;
    unsigned int key_set : 1;         // a key schedule has been built
    // Can be compared with needs_decrypt_schedule() to see if the schedule suits the present
    // direction. After CBC decryption turns to encryption the two differ; for CTR both stay 0.
    unsigned int key_decrypts : 1;    // ... for the decryption direction of ECB or CBC
    unsigned int tlsversion;
    // A plain struct copy duplicates this pointer and alloced together, leaving two contexts that
    // refer to one buffer.
    unsigned char* tlsmac;
    int alloced;
    size_t tlsmacsize;
    size_t removetlsfixed;
    unsigned int num;
    // This array and the two after it hold 16 bytes, or 128 bits: an AES block fills one exactly
    // and a DES block uses 8 bytes. A longer block or IV would not fit.
    unsigned char oiv[16];
    unsigned char buf[16];
    unsigned char iv[16];
    const VARL_CIPHER_HW_TABLE* hw;
    // Copying the struct copies the address only, so the duplicate still refers to the source's
    // key schedule until this is redirected.
    const void* ks;
    VARL_LIBRARY_CONTEXT* libctx;
};

// Mode numbers.
enum : unsigned int {
    // Zero is a real mode, so a context cleared to zero bytes reads as a stream cipher. Ciphertext
    // stealing has no number here, only a flag below and the cts_mode field.
    VARL_CIPHER_MODE_STREAM = 0,
    VARL_CIPHER_MODE_ECB = 1,
    VARL_CIPHER_MODE_CBC = 2,
    VARL_CIPHER_MODE_CFB = 3,
    VARL_CIPHER_MODE_OFB = 4,
    VARL_CIPHER_MODE_CTR = 5,
};

// Capability flags.
#define VARL_CIPHER_FLAG_AEAD 0x1
// Each flag is a separate bit, so flags combine with |: CTS with INVERSE_CIPHER is 0x4 | 0x200 =
// 0x204.
#define VARL_CIPHER_FLAG_CUSTOM_IV 0x2
#define VARL_CIPHER_FLAG_CTS 0x4
#define VARL_CIPHER_FLAG_TLS1_MULTIBLOCK 0x8
#define VARL_CIPHER_FLAG_RAND_KEY 0x10
#define VARL_CIPHER_FLAG_VARIABLE_LENGTH 0x100
#define VARL_CIPHER_FLAG_INVERSE_CIPHER 0x200

extern "C" {

// Sizes are in bits, so AES-256-CBC is described by 256, 128 and 128. There is no result to check.
void varl_cipher_generic_setup(VARL_CIPHER_GENERIC_CTX* ctx, size_t kbits, size_t blkbits, size_t ivbits,
                               unsigned int mode, uint64_t flags, const VARL_CIPHER_HW_TABLE* hw, void* provctx);
int varl_cipher_generic_encrypt_init(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv,
                                     size_t ivlen, const VARL_PARAM* params);
// Has the same parameters as the encrypt version, so the choice of function is what tells the
// direction.
int varl_cipher_generic_decrypt_init(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv,
                                     size_t ivlen, const VARL_PARAM* params);
int varl_cipher_generic_initiv(VARL_CIPHER_GENERIC_CTX* ctx, const unsigned char* iv, size_t ivlen);
int varl_cipher_generic_block_update(void* vctx, unsigned char* out, size_t* outl, size_t outsize,
                                     const unsigned char* in, size_t inl);
int varl_cipher_generic_block_final(void* vctx, unsigned char* out, size_t* outl, size_t outsize);
int varl_cipher_generic_stream_update(void* vctx, unsigned char* out, size_t* outl, size_t outsize,
                                      const unsigned char* in, size_t inl);
int varl_cipher_generic_stream_final(void* vctx, unsigned char* out, size_t* outl, size_t outsize);
int varl_cipher_generic_cipher(void* vctx, unsigned char* out, size_t* outl, size_t outsize,
                               const unsigned char* in, size_t inl);
// Takes no context, so a cipher can answer before one exists. Pass the same mode, flags and sizes
// as to the set-up, or the algorithm and its contexts will report different values.
int varl_cipher_generic_get_params(VARL_PARAM* params, unsigned int mode, uint64_t flags, size_t kbits,
                                   size_t blkbits, size_t ivbits);
int varl_cipher_generic_get_ctx_params(void* vctx, VARL_PARAM* params);
int varl_cipher_generic_set_ctx_params(void* vctx, const VARL_PARAM* params);
int varl_cipher_var_keylen_set_ctx_params(void* vctx, const VARL_PARAM* params);
void varl_cipher_generic_drop_tls_mac(VARL_CIPHER_GENERIC_CTX* ctx);

const VARL_PARAM* varl_cipher_generic_param_list(void* provctx);
const VARL_PARAM* varl_cipher_generic_readable_ctx_list(void* ctx, void* provctx);
const VARL_PARAM* varl_cipher_generic_writable_ctx_list(void* ctx, void* provctx);
const VARL_PARAM* varl_cipher_var_keylen_writable_ctx_list(void* ctx, void* provctx);

// The input pointer and both lengths are passed by address, so the call can move the caller past
// the bytes it takes; reread them afterwards.
size_t varl_cipher_fill_block(unsigned char* buf, size_t* buflen, size_t blocksize, const unsigned char** in,
                              size_t* inlen);
int varl_cipher_trailingdata(unsigned char* buf, size_t* buflen, size_t blocksize, const unsigned char** in,
                             size_t* inlen);
void varl_cipher_pad_block(unsigned char* buf, size_t* buflen, size_t blocksize);
int varl_cipher_unpadblock(unsigned char* buf, size_t* buflen, size_t blocksize);
// The mac and alloced parameters match the types of the context's tlsmac and alloced fields, so a
// result can be stored there directly.
int varl_cipher_tls_record_unpad(VARL_LIBRARY_CONTEXT* libctx, unsigned int tlsversion, unsigned char* buf,
                                 size_t* buflen, size_t blocksize, unsigned char** mac, int* alloced,
                                 size_t macsize, int aead);

// Mode functions of the 128-bit block ciphers.
int varl_cipher_mode_cbc(VARL_CIPHER_GENERIC_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len);
int varl_cipher_mode_ecb(VARL_CIPHER_GENERIC_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len);
int varl_cipher_mode_ofb(VARL_CIPHER_GENERIC_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len);
int varl_cipher_mode_cfb(VARL_CIPHER_GENERIC_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len);
int varl_cipher_mode_cfb8(VARL_CIPHER_GENERIC_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len);
int varl_cipher_mode_cfb1(VARL_CIPHER_GENERIC_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len);
int varl_cipher_mode_ctr(VARL_CIPHER_GENERIC_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len);
// The chunked forms keep the signature of the plain ones, so either fits the table's cipher entry.
// ECB, CFB1 and CTR have no chunked form here.
int varl_cipher_mode_cbc_in_chunks(VARL_CIPHER_GENERIC_CTX* ctx, unsigned char* out, const unsigned char* in,
                                   size_t len);
int varl_cipher_mode_ofb_in_chunks(VARL_CIPHER_GENERIC_CTX* ctx, unsigned char* out, const unsigned char* in,
                                   size_t len);
int varl_cipher_mode_cfb_in_chunks(VARL_CIPHER_GENERIC_CTX* ctx, unsigned char* out, const unsigned char* in,
                                   size_t len);
int varl_cipher_mode_cfb8_in_chunks(VARL_CIPHER_GENERIC_CTX* ctx, unsigned char* out, const unsigned char* in,
                                    size_t len);

}  // extern "C"

namespace tamzel::prov {

// Cipher dispatch ids.
enum : int {
    // Ids start at 1, so 0 names no cipher function.
    kCipherNewCtx = 1,
    kCipherEncryptInit = 2,
    kCipherDecryptInit = 3,
    kCipherUpdate = 4,
    kCipherFinal = 5,
    kCipherOneShot = 6,
    kCipherFreeCtx = 7,
    kCipherDupCtx = 8,
    kCipherGetParams = 9,
    kCipherGetCtxParams = 10,
    kCipherSetCtxParams = 11,
    kCipherGettableParams = 12,
    kCipherGettableCtxParams = 13,
    kCipherSettableCtxParams = 14,
};

// The typed entries of a generic context: its key and IV lengths, as the
// generic "keylen" and "ivlen" reads give them.
const tamzel::direct::CipherEntries* generic_cipher_entries();

// The key set-up needs the decryption schedule.
inline bool needs_decrypt_schedule(const VARL_CIPHER_GENERIC_CTX* ctx) {
    // Reads both enc and mode, so they must be set before the key is. With enc 0, CBC gives true
    // and CTR false, because CTR, OFB and CFB run the block cipher forwards in both directions.
    return !ctx->enc && (ctx->mode == VARL_CIPHER_MODE_ECB || ctx->mode == VARL_CIPHER_MODE_CBC);
}

}  // namespace tamzel::prov

#endif
