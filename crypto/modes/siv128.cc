// SIV (RFC 5297): S2V over a keyed CMAC state that every step copies, and
// CTR encryption under the IV derived from the synthetic IV.
#include "internal/siv.h"

#include <cstring>

#include "internal/constant_time.h"
#include "internal/mem.h"
#include "internal/wiped.h"

namespace {

// Seals and opens messages with a tag that also serves as the CTR start value. Setup keys the CMAC
// and CTR contexts and puts CMAC of the zero block in s->d; absorb_aad then folds associated data
// into s->d, and s2v_final mixes the message in to give the tag. Seal computes the tag before it
// encrypts, while open must decrypt first, because the tag covers the plaintext. The order is
// setup, AAD, then seal, or put_tag and open, with crypto_ok limiting how often the last step may
// run.
constexpr unsigned char kZero[16] = {};

// dbl() of RFC 5297 section 2.3, with the constant folded in through a mask.
void dbl(unsigned char d[16]) {  // CT: no branch on the value
    // Taken before the loop shifts d[0]. A top bit of 1 makes 0u - carry all ones, so 0x87 goes
    // into d[15]; a top bit of 0 makes the mask zero.
    const unsigned carry = d[0] >> 7;
    for (int i = 0; i < 15; ++i) d[i] = static_cast<unsigned char>((d[i] << 1) | (d[i + 1] >> 7));
    d[15] = static_cast<unsigned char>((d[15] << 1) ^ (0x87 & (0u - carry)));
}

void xor16(unsigned char* d, const unsigned char* a) {
    for (int i = 0; i < 16; ++i) d[i] ^= a[i];
}

// CMAC of the pieces given, on a copy of the keyed state.
bool cmac(const SIV128_STATE* s, const unsigned char* a, size_t alen, const unsigned char* b, size_t blen,
          unsigned char out[16]) {
    // Working on a duplicate leaves mac_ctx_init at its freshly keyed state, ready for the next
    // CMAC.
    EVP_MAC_CTX* c = EVP_MAC_CTX_dup(s->mac_ctx_init);
    size_t n = 0;
    const bool ok = c && EVP_MAC_feed(c, a, alen) && EVP_MAC_feed(c, b, blen) && EVP_MAC_finish(c, out, &n, 16) &&
                    n == 16;
    EVP_MAC_CTX_dispose(c);
    return ok;
}

// The last S2V step over the message, into v.
bool s2v_final(SIV128_STATE* s, const unsigned char* m, size_t n, unsigned char v[16]) {
    tamzel::SecretBuffer<16> t;
    // The last 16 bytes are XORed with D and the rest is fed unchanged: for n = 20, m[0..3] goes
    // in as it is, then m[4..19] ^ D. D is not doubled on this path.
    if (n >= 16) {
        std::memcpy(t.get(), m + n - 16, 16);
        xor16(t, s->d);
        return cmac(s, m, n - 16, t, 16, v);
    }
    // Short messages use the doubled D and 0x80 padding: n = 5 gives five message bytes, 0x80 and
    // ten zeros, and n = 0 gives 0x80 and fifteen zeros. The doubling is done in s->d itself.
    dbl(s->d);
    std::memset(t.get(), 0, 16);
    if (n) std::memcpy(t.get(), m, n);
    t.get()[n] = 0x80;
    xor16(t, s->d);
    return cmac(s, t, 16, nullptr, 0, v);
}

// CTR over len bytes from the IV that the tag gives (bits 63 and 31 cleared).
bool ctr(SIV128_STATE* s, const unsigned char tag[16], const unsigned char* in, unsigned char* out, size_t len) {
    unsigned char iv[16];
    std::memcpy(iv, tag, 16);
    // Only the copy is masked; the tag keeps its full 128 bits for output and comparison.
    iv[8] &= 0x7f;
    iv[12] &= 0x7f;
    // Sets just the IV; cipher and key remain those given in setup.
    if (!EVP_EncryptInitEngine(s->cipher_ctx, nullptr, nullptr, nullptr, iv)) return false;
    for (size_t off = 0; off < len;) {
        // The length is passed as an int, so long inputs go in pieces of 2^30 bytes, a multiple of
        // 16 that ends on a block boundary: 0x50000000 bytes run as 0x40000000, then 0x10000000.
        const size_t step = len - off > 0x40000000 ? 0x40000000 : len - off;
        int outl = 0;
        if (!EVP_CipherProcess(s->cipher_ctx, out + off, &outl, in + off, static_cast<int>(step)) ||
            static_cast<size_t>(outl) != step)
            return false;
        off += step;
    }
    return true;
}

bool use_once(SIV128_STATE* s) {
    // A count of 1 allows one operation and then stops at 0; the -1 of reuse mode moves away from
    // 0. The use is spent before any work, so a failed seal or open consumes it too.
    if (s->crypto_ok == 0) return false;
    s->crypto_ok--;
    return true;
}

void release(SIV128_STATE* s) {
    EVP_CIPHER_CTX_dispose(s->cipher_ctx);
    // Nulling the pointers lets release run twice on one state, as when setup fails and
    // varl_siv128_new then wipes.
    s->cipher_ctx = nullptr;
    EVP_MAC_CTX_dispose(s->mac_ctx_init);
    s->mac_ctx_init = nullptr;
    EVP_MAC_release(s->mac);
    s->mac = nullptr;
}

}  // namespace

extern "C" {

SIV128_STATE* varl_siv128_new(const unsigned char* key, int klen, const EVP_CIPHER* cbc, const EVP_CIPHER* ctr,
                              VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    // The memory must be zeroed, because setup begins by releasing whatever pointers it finds in
    // s.
    auto* s = static_cast<SIV128_STATE*>(VARL_zalloc(sizeof(SIV128_STATE)));
    if (!s) return nullptr;
    if (!varl_siv128_setup(s, key, klen, cbc, ctr, libctx, propq)) {
        varl_siv128_wipe(s);
        VARL_free(s);
        return nullptr;
    }
    return s;
}

int varl_siv128_setup(SIV128_STATE* s, const unsigned char* key, int klen, const EVP_CIPHER* cbc,
                      const EVP_CIPHER* ctr_cipher, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    if (!s) return 0;
    std::memset(s->d, 0, sizeof s->d);
    release(s);
    if (!key || !cbc || !ctr_cipher || klen <= 0) return 0;
    // klen is the length of one half, so key must hold 2 * klen bytes: with klen = 16, key[0..15]
    // keys the CMAC and key[16..31] the CTR cipher.
    const auto half = static_cast<size_t>(klen);
    const VARL_PARAM params[] = {
        VARL_PARAM_make_utf8_string("cipher", const_cast<char*>(EVP_CIPHER_name_of(cbc)), 0),
        VARL_PARAM_make_octet_string("key", const_cast<unsigned char*>(key), half), VARL_PARAM_make_terminator()};
    s->cipher_ctx = EVP_CIPHER_CTX_alloc();
    s->mac = EVP_MAC_obtain(libctx, "CMAC", propq);
    s->mac_ctx_init = s->mac != nullptr ? EVP_MAC_CTX_new(s->mac) : nullptr;
    bool ok = s->cipher_ctx && s->mac_ctx_init && EVP_MAC_CTX_apply_params(s->mac_ctx_init, params) &&
              EVP_EncryptInitEngine(s->cipher_ctx, ctr_cipher, nullptr, key + half, nullptr);
    // D = CMAC(zero block).
    ok = ok && cmac(s, kZero, 16, nullptr, 0, s->d);
    if (!ok) {
        release(s);
        return 0;
    }
    s->crypto_ok = 1;
    s->final_ret = -1;
    return 1;
}

int varl_siv128_duplicate_into(SIV128_STATE* dst, const SIV128_STATE* src) {
    // D and both contexts are copied; tag, crypto_ok and final_ret of dst stay as they were. dst
    // must not be src, since its MAC context is disposed before the one in src is duplicated.
    std::memcpy(dst->d, src->d, 16);
    if (!dst->cipher_ctx && !(dst->cipher_ctx = EVP_CIPHER_CTX_alloc())) return 0;
    if (!EVP_CIPHER_CTX_copy(dst->cipher_ctx, src->cipher_ctx)) return 0;
    EVP_MAC_CTX_dispose(dst->mac_ctx_init);
    EVP_MAC_release(dst->mac);
    dst->mac = nullptr;
    // dst takes its own reference, as release drops one for each state.
    if (src->mac != nullptr && EVP_MAC_add_ref(src->mac)) dst->mac = src->mac;
    dst->mac_ctx_init = EVP_MAC_CTX_dup(src->mac_ctx_init);
    return dst->mac != nullptr && dst->mac_ctx_init != nullptr;
}

int varl_siv128_absorb_aad(SIV128_STATE* s, const unsigned char* aad, size_t len) {
    // One call is one S2V component, so the order and number of calls change the tag; an empty
    // component still doubles D and adds a CMAC.
    dbl(s->d);
    tamzel::SecretBuffer<16> mac;
    if (!cmac(s, aad, len, nullptr, 0, mac)) return 0;
    xor16(s->d, mac);
    return 1;
}

int varl_siv128_seal(SIV128_STATE* s, const unsigned char* in, unsigned char* out, size_t len) {
    if (!use_once(s)) return 0;
    tamzel::SecretBuffer<16> v;
    // The tag comes first: CTR needs it as IV, and with in equal to out the encryption overwrites
    // the plaintext.
    if (!s2v_final(s, in, len, v)) return 0;
    std::memcpy(s->tag, v.get(), 16);
    if (!ctr(s, s->tag, in, out, len)) return 0;
    s->final_ret = 0;
    return 1;
}

int varl_siv128_open(SIV128_STATE* s, const unsigned char* in, unsigned char* out, size_t len) {
    if (!use_once(s)) return 0;
    tamzel::SecretBuffer<16> v;
    // out holds plaintext before the tag has been checked, so both failure paths wipe it and a
    // caller may use it only after a return of 1.
    if (!ctr(s, s->tag, in, out, len) || !s2v_final(s, out, len, v)) {
        if (len) VARNEL_wipe(out, len);
        return 0;
    }
    // The differences of all 16 bytes are collected before the one test, so timing does not show
    // where the first mismatch lies.
    unsigned char diff = 0;
    for (int i = 0; i < 16; ++i) diff |= static_cast<unsigned char>(v.get()[i] ^ s->tag[i]);
    if (tamzel::ct::barrier(diff) != 0) {  // public: the verdict
        if (len) VARNEL_wipe(out, len);
        return 0;
    }
    s->final_ret = 0;
    return 1;
}

int varl_siv128_put_tag(SIV128_STATE* s, const unsigned char* tag, size_t len) {
    if (len != 16) return 0;
    std::memcpy(s->tag, tag, 16);
    return 1;
}

int varl_siv128_get_tag(const SIV128_STATE* s, unsigned char* tag, size_t len) {
    if (len != 16) return 0;
    std::memcpy(tag, s->tag, 16);
    return 1;
}

// Stays -1 after setup until a seal or open succeeds, then reads 0.
int varl_siv128_final_status(const SIV128_STATE* s) { return s->final_ret; }

int varl_siv128_set_reuse_mode(SIV128_STATE* s, int flag) {
    s->crypto_ok = flag == 1 ? -1 : 1;
    return 1;
}

int varl_siv128_wipe(SIV128_STATE* s) {
    if (!s) return 1;
    // Frees what s points to but not s; the memory remains the caller's to free.
    release(s);
    VARNEL_wipe(s->d, sizeof s->d);
    VARNEL_wipe(s->tag, sizeof s->tag);
    s->crypto_ok = 1;
    s->final_ret = -1;
    return 1;
}

}  // extern "C"
