// Ed25519 (RFC 8032 section 5.1, the pure form). SHA-512 is fetched from
// the caller's library context for every call.
#include "internal/curve25519.h"
#include "internal/curve25519_impl.h"
#include "internal/wiped.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"

#include <initializer_list>
#include <utility>

using namespace tamzel::c25519;

namespace {

// L, little-endian (RFC 8032 section 5.1).
constexpr uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

// Clears the low three bits, making the scalar a multiple of 8, then clears bit 255 and sets bit
// 254: a top byte of 0xff becomes 0x7f. The top nibble is then at most 7, so the radix-16 recoding
// can add a carry to it and stay within the base table's eight entries per row.
void clamp(uint8_t s[32]) {
    s[0] &= 0xf8;
    s[31] = static_cast<uint8_t>((s[31] & 0x3f) | 0x40);
}

// A fetched SHA-512 and, when asked for, a context; both released on exit.
class Sha512 {
public:
    Sha512(VARL_LIBRARY_CONTEXT* libctx, const char* propq, bool with_ctx)
        : md_(EVP_MD_obtain(libctx, "SHA512", propq)), ctx_(md_ && with_ctx ? EVP_MD_CTX_alloc() : nullptr) {}
    ~Sha512() {
        EVP_MD_CTX_dispose(ctx_);
        EVP_MD_release(md_);
    }
    Sha512(const Sha512&) = delete;
    Sha512& operator=(const Sha512&) = delete;

    EVP_MD* md() const { return md_; }
    // False after a failed fetch or allocation, and also whenever with_ctx was false, which is why
    // the public-key derivation tests md() instead.
    bool ready() const { return ctx_ != nullptr; }

    // SHA-512 of the parts, in order, into out.
    bool digest(uint8_t out[64], std::initializer_list<std::pair<const uint8_t*, size_t>> parts) {
        if (EVP_DigestInitEngine(ctx_, md_, nullptr) != 1) return false;
        for (const auto& [p, n] : parts)
            if (EVP_DigestUpdate(ctx_, p, n) != 1) return false;
        return EVP_DigestFinal_ex(ctx_, out, nullptr) == 1;
    }

private:
    // Must stay declared before ctx_: members initialise in this order, and ctx_'s initialiser
    // reads md_.
    EVP_MD* md_;
    EVP_MD_CTX* ctx_;
};

// S < L, read from the top byte down. Variable time: S is public.
bool scalar_in_range(const uint8_t s[32]) {
    // L has 0x10 as its top byte and zeros in bytes 16 to 30, so a smaller top byte settles it,
    // and with an equal one any nonzero byte there puts S above L.
    if (s[31] > 0x10) return false;
    if (s[31] < 0x10) return true;
    for (int i = 30; i >= 16; --i)
        if (s[i] != 0) return false;
    for (int i = 15; i >= 0; --i) {
        if (s[i] < kOrder[i]) return true;
        if (s[i] > kOrder[i]) return false;
    }
    return false;  // S = L
}

}  // namespace

extern "C" {

int varl_ed25519_derive_public(VARL_LIBRARY_CONTEXT* libctx, uint8_t out[32], const uint8_t priv[32],
                               const char* propq) {
    Sha512 sha(libctx, propq, false);
    if (!sha.md()) return 0;
    tamzel::SecretBuffer<64> az;
    if (EVP_DigestOneShot(priv, 32, az, nullptr, sha.md(), nullptr) != 1) return 0;
    clamp(az);
    tamzel::Wiped<ed25519_point_ext> a;
    ed25519_base_multiply(a, az);
    ed25519_point_encode(out, a);
    return 1;
}

int varl_ed25519_signature_create(uint8_t sig[64], const uint8_t* msg, size_t msg_len, const uint8_t pub[32],
                                  const uint8_t priv[32], VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    Sha512 sha(libctx, propq, true);
    tamzel::SecretBuffer<64> az, nonce;
    if (!sha.ready()) return 0;
    if (!sha.digest(az, {{priv, 32}})) return 0;
    // Only bytes 0 and 31 change, so the upper half of az is still the raw hash output that
    // prefixes the message in the nonce's hash.
    clamp(az);
    uint8_t* const az_bytes = az;
    if (!sha.digest(nonce, {{az_bytes + 32, 32}, {msg, msg_len}})) return 0;
    scalar25519_reduce_wide(nonce);
    tamzel::Wiped<ed25519_point_ext> r;
    ed25519_base_multiply(r, nonce);
    // R has to be in sig before the next hash, which reads it back from there.
    ed25519_point_encode(sig, r);
    uint8_t hram[64];
    if (!sha.digest(hram, {{sig, 32}, {pub, 32}, {msg, msg_len}})) return 0;
    scalar25519_reduce_wide(hram);
    scalar25519_mul_add(sig + 32, hram, az, nonce);
    return 1;
}

int varl_ed25519_signature_verify(const uint8_t* msg, size_t msg_len, const uint8_t sig[64], const uint8_t pub[32],
                                  VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    const uint8_t* s = sig + 32;
    // S and S + L give the same multiple of B, so without this bound a second S would pass for the
    // same message and key.
    if (!scalar_in_range(s)) return 0;
    ed25519_point_ext a;
    if (!ed25519_point_decode(a, pub)) return 0;
    // -(x, y) = (-x, y), and T carries the product x y, so X and T change sign while Y and Z stay.
    // The double multiplication then yields s B - h A, which must encode to the R in sig.
    gf25519_neg(a.X, a.X);
    gf25519_neg(a.T, a.T);
    Sha512 sha(libctx, propq, true);
    if (!sha.ready()) return 0;
    uint8_t h[64];
    if (!sha.digest(h, {{sig, 32}, {pub, 32}, {msg, msg_len}})) return 0;
    scalar25519_reduce_wide(h);
    ed25519_point_proj rcheck;
    ed25519_dual_multiply(rcheck, h, a, s);
    uint8_t enc[32];
    ed25519_point_encode(enc, rcheck);
    return CRYPTO_compare_fixed_time(enc, sig, 32) == 0 ? 1 : 0;
}

}  // extern "C"
