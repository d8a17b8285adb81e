// CBC-CS1, CBC-CS2 and CBC-CS3: a whole message of at least one block in
// one update, ciphertext as long as the plaintext.
#include "cipher_cts.h"

#include <cstring>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/wiped.h"

namespace {

// The block size is fixed, so only ciphers with 16-byte blocks fit this code.
constexpr size_t kB = 16;
// The index is the value stored in cts_mode and switched on in run, so the order must not change.
const char* const kVariants[] = {"CS1", "CS2", "CS3"};

VARL_CIPHER_GENERIC_CTX* as_ctx(void* v) { return static_cast<VARL_CIPHER_GENERIC_CTX*>(v); }

// An empty run succeeds without a call, which lets the callers pass a head of 0 bytes when the
// message has no blocks before the last two.
bool cbc(VARL_CIPHER_GENERIC_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    return len == 0 || tamzel::call(ctx->hw->cipher, ctx, out, in, len);
}

// The last two blocks of an n-byte layout with a d-byte tail trade places:
// [.. X(16) Y(d)] <-> [.. Y(d) X(16)].
void swap_tail(unsigned char* buf, size_t len, size_t d) {
    // With len 36 and d 4, tail is offset 16: bytes 16 to 31 move to 20 to 35, and the 4 bytes
    // from 32 move to 16. The ranges overlap, hence the copy.
    tamzel::SecretBuffer<2 * kB> t;
    unsigned char* tail = buf + len - d - kB;
    std::memcpy(t, tail, kB + d);
    std::memcpy(tail, t.get() + kB, d);
    std::memcpy(tail + d, t, kB);
}

// CS3 encryption: the last two blocks swapped, the final one cut.
bool cs3_encrypt(VARL_CIPHER_GENERIC_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    if (len == kB) return cbc(ctx, out, in, len);
    // d is the size of the final piece, from 1 to 16: a length of 36 gives 4, and 32 gives a full
    // 16, so whole-block messages are swapped too.
    const size_t d = len % kB ? len % kB : kB;
    tamzel::SecretBuffer<kB> last{};
    std::memset(last, 0, kB);
    // Saved before any output is written, since with out equal to in the steps below overwrite the
    // tail. The zero fill is the padding that decryption relies on.
    std::memcpy(last, in + len - d, d);
    if (!cbc(ctx, out, in, len - d)) return false;
    unsigned char* prev = out + len - d - kB;
    // For 36 bytes, the first 4 bytes of the second ciphertext block go to offset 32; the padded
    // final block is then encrypted over offset 16. The chain in ctx->iv must still be that second
    // block, so nothing may run between the two cbc calls.
    std::memcpy(out + len - d, prev, d);
    return cbc(ctx, prev, last, kB);
}

// Undoes cs3_encrypt: decrypts the blocks before the last two, rebuilds the shortened block from
// the final one, then decrypts it under the saved chain.
bool cs3_decrypt(VARL_CIPHER_GENERIC_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    if (len == kB) return cbc(ctx, out, in, len);
    const size_t d = len % kB ? len % kB : kB;
    // For 36 bytes d is 4 and head 16; for 17 to 32 bytes head is 0 and the chain is still the
    // starting IV.
    const size_t head = len - d - kB;
    if (!cbc(ctx, out, in, head)) return false;
    tamzel::SecretBuffer<kB> cn, z, cprev, chain;
    std::memcpy(cn, in + head, kB);
    std::memcpy(cprev, in + head + kB, d);
    // z = D(Cn): CBC decryption of one block under a zero chain.
    std::memcpy(chain, ctx->iv, kB);
    std::memset(ctx->iv, 0, kB);
    bool ok = cbc(ctx, z, cn, kB);
    // Put back even when the call failed; the last cbc call below needs the chain left by the
    // head.
    std::memcpy(ctx->iv, chain, kB);
    if (!ok) return false;
    // The final plaintext was padded with zeros, so bytes d to 15 of z are exactly the ciphertext
    // bytes that were cut off. With d 16 nothing is missing and nothing is copied.
    std::memcpy(cprev.get() + d, z.get() + d, kB - d);
    for (size_t i = 0; i < d; i++) out[head + kB + i] = static_cast<unsigned char>(z.get()[i] ^ cprev.get()[i]);
    return cbc(ctx, out + head, cprev, kB);
}

// Maps each variant onto plain CBC or the CS3 routines. Expects len to be at least 16, which the
// update function checks; with less, len - d - kB would wrap around.
bool run(VARL_CIPHER_GENERIC_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    const size_t d = len % kB;
    switch (ctx->cts_mode) {
        case 0:  // CS1: the cut block stays in front
            if (d == 0) return cbc(ctx, out, in, len);
            if (ctx->enc) {
                if (!cs3_encrypt(ctx, out, in, len)) return false;
                // CS3 leaves the full block before the cut one; CS1 wants the cut one first.
                swap_tail(out, len, d);
                return true;
            } else {
                tamzel::SecretBuffer<2 * kB> t;
                // Decrypt from a copy of the tail in CS3 order; the input stays untouched.
                const size_t head = len - d - kB;
                if (!cbc(ctx, out, in, head)) return false;
                std::memcpy(t, in + head + d, kB);
                std::memcpy(t.get() + kB, in + head, d);
                // The copy holds just the last two pieces, so the head inside cs3_decrypt is 0 and
                // the chain left by the call above carries over.
                return cs3_decrypt(ctx, out + head, t, kB + d);
            }
        case 1:  // CS2: CS3 unless the message is whole blocks
            if (d == 0) return cbc(ctx, out, in, len);
            [[fallthrough]];
        case 2: return ctx->enc ? cs3_encrypt(ctx, out, in, len) : cs3_decrypt(ctx, out, in, len);
        default: return false;
    }
}

#define P_UINT(k) {k, VARL_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(unsigned int), 0}
#define P_OCT(k) {k, VARL_PARAM_OCTET_STRING, nullptr, 0, 0}
#define P_UTF8(k) {k, VARL_PARAM_UTF8_STRING, nullptr, 0, 0}
#define P_END {nullptr, 0, nullptr, 0, 0}

const VARL_PARAM kReadable[] = {
    P_UINT("keylen"), P_UINT("ivlen"), P_UINT("padding"), P_UINT("num"), P_OCT("iv"), P_OCT("updated-iv"),
    P_UTF8("cts_mode"), P_END,
};
const VARL_PARAM kWritable[] = {P_UINT("padding"), P_UINT("num"), P_UTF8("cts_mode"), P_END};

}  // namespace

extern "C" {

const char* varl_cipher_cts_variant_name(unsigned int id) { return id < 3 ? kVariants[id] : nullptr; }

// Ignores case and returns the table index, or -1 for an unknown name.
int varl_cipher_cts_variant_id(const char* name) {
    for (int i = 0; i < 3; i++)
        if (VARNEL_compare_nocase(name, kVariants[i]) == 0) return i;
    return -1;
}

int varl_cipher_cbc_cts_encrypt_init(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv,
                                     size_t ivlen, const VARL_PARAM* params) {
    // The generic init gets no parameters; the setter below takes cts_mode itself and forwards the
    // whole list, so they are applied once, after the key and IV.
    return varl_cipher_generic_encrypt_init(vctx, key, keylen, iv, ivlen, nullptr) &&
           varl_cipher_cbc_cts_set_ctx_params(vctx, params);
}

int varl_cipher_cbc_cts_decrypt_init(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv,
                                     size_t ivlen, const VARL_PARAM* params) {
    return varl_cipher_generic_decrypt_init(vctx, key, keylen, iv, ivlen, nullptr) &&
           varl_cipher_cbc_cts_set_ctx_params(vctx, params);
}

int varl_cipher_cbc_cts_update(void* vctx, unsigned char* out, size_t* outl, size_t outsize,
                               const unsigned char* in, size_t inl) {
    VARL_CIPHER_GENERIC_CTX* ctx = as_ctx(vctx);
    // Less than one block cannot be stolen from. This also comes before the size query, so a query
    // with a null out needs outsize of at least inl too.
    if (inl < kB || outsize < inl) return 0;
    if (!out) {
        *outl = inl;
        return 1;
    }
    // Stealing needs the end of the message, so a second update is refused. The key schedule must
    // also have been built for the direction now in use.
    if (ctx->updated || !ctx->key_set ||
        ctx->key_decrypts != static_cast<unsigned>(tamzel::prov::needs_decrypt_schedule(ctx)))
        return 0;
    if (!run(ctx, out, in, inl)) return 0;
    ctx->updated = 1;
    *outl = inl;
    return 1;
}

// Nothing is held back by the update, so there is never anything left to write.
int varl_cipher_cbc_cts_final(void*, unsigned char*, size_t* outl, size_t) {
    *outl = 0;
    return 1;
}

int varl_cipher_cbc_cts_get_ctx_params(void* vctx, VARL_PARAM* params) {
    VARL_CIPHER_GENERIC_CTX* ctx = as_ctx(vctx);
    if (VARL_PARAM* p = VARL_PARAM_find(params, "cts_mode")) {
        const char* name = varl_cipher_cts_variant_name(ctx->cts_mode);
        if (!name || !VARL_PARAM_write_utf8_string(p, name)) {
            VARL_RAISE(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
            return 0;
        }
    }
    return varl_cipher_generic_get_ctx_params(vctx, params);
}

int varl_cipher_cbc_cts_set_ctx_params(void* vctx, const VARL_PARAM* params) {
    VARL_CIPHER_GENERIC_CTX* ctx = as_ctx(vctx);
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "cts_mode")) {
        // A value of another type counts as an unknown name, so data is read as a string only when
        // it is marked as one.
        int id = p->data_type == VARL_PARAM_UTF8_STRING ? varl_cipher_cts_variant_id(static_cast<const char*>(p->data))
                                                        : -1;
        if (id < 0) {
            VARL_RAISE(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
            return 0;
        }
        ctx->cts_mode = static_cast<unsigned int>(id);
    }
    return varl_cipher_generic_set_ctx_params(vctx, params);
}

const VARL_PARAM* varl_cipher_cbc_cts_readable_ctx_list(void*, void*) { return kReadable; }
const VARL_PARAM* varl_cipher_cbc_cts_writable_ctx_list(void*, void*) { return kWritable; }

}  // extern "C"
