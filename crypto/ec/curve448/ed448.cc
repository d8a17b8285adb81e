// Ed448 and Ed448ph (RFC 8032 section 5.2) with SHAKE256 fetched from the
// caller's library context for every call.
#include <cstring>
#include <initializer_list>
#include <utility>

#include "internal/curve448.h"
#include "internal/curve448_impl.h"
#include "internal/wiped.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"

using namespace tamzel::c448;

namespace {

// Signing hashes the private key to 114 bytes: the first half, clamped, is the secret scalar a,
// and the second half seeds the nonce r. The signature is R, the encoding of r times the base
// point, followed by S = r + k a mod q, where k hashes R, the public key and the message.
// Verification recomputes k and checks S B - k A against R. The core functions return a mask, all
// ones or 0, which most exported wrappers turn into 1 or 0.
constexpr uint32_t kAll = 0xffffffffu;

// Clearing the low two bits makes the scalar a multiple of 4, the cofactor, and bit 55 * 8 + 7 =
// 447 is the fixed top bit. That puts the value above q, so it must go through the wide loader,
// which reduces it.
void clamp(uint8_t h[57]) {
    h[0] &= 0xfc;
    h[56] = 0;
    h[55] |= 0x80;
}

// A fetched SHAKE256 and a context; both released on exit.
class Shake256 {
public:
    Shake256(VARL_LIBRARY_CONTEXT* libctx, const char* propq)
        : md_(EVP_MD_obtain(libctx, "SHAKE256", propq)), ctx_(md_ ? EVP_MD_CTX_alloc() : nullptr) {}
    ~Shake256() {
        EVP_MD_CTX_dispose(ctx_);
        EVP_MD_release(md_);
    }
    Shake256(const Shake256&) = delete;
    Shake256& operator=(const Shake256&) = delete;

    // Covers both failures, since the context is allocated only once the digest has been fetched.
    // Must be checked before any other call.
    bool ready() const { return ctx_ != nullptr; }

    // Starts a plain hash.
    bool init() { return EVP_DigestInitEngine(ctx_, md_, nullptr) == 1; }
    // Starts a hash with dom4(phflag, context) in front (RFC 8032 5.2).
    bool init_dom(bool prehashed, const uint8_t* context, size_t context_len) {
        // The length travels in a single byte of the header, so 256 would wrap to 0 and hash as an
        // empty context.
        if (context_len > 255) return false;
        static constexpr uint8_t kPrefix[8] = {'S', 'i', 'g', 'E', 'd', '4', '4', '8'};
        const uint8_t flags[2] = {static_cast<uint8_t>(prehashed ? 1 : 0), static_cast<uint8_t>(context_len)};
        return init() && update(kPrefix, sizeof kPrefix) && update(flags, 2) &&
               (context_len == 0 || update(context, context_len));
    }
    bool update(const uint8_t* p, size_t n) { return EVP_DigestUpdate(ctx_, p, n) == 1; }
    bool finish(uint8_t* out, size_t n) { return EVP_DigestFinalXOF(ctx_, out, n) == 1; }

private:
    // Must stay declared before ctx_: members are initialized in declaration order, and the
    // initializer of ctx_ reads md_.
    EVP_MD* md_;
    EVP_MD_CTX* ctx_;
};

// SHAKE256(in) into out[0..n).
bool ed448_hash(VARL_LIBRARY_CONTEXT* libctx, uint8_t* out, size_t n, const uint8_t* in, size_t in_len,
                const char* propq) {
    Shake256 h(libctx, propq);
    return h.ready() && h.init() && h.update(in, in_len) && h.finish(out, n);
}

uint32_t ed448_sign_core(VARL_LIBRARY_CONTEXT* libctx, uint8_t sig[114], const uint8_t priv[57],
                         const uint8_t pub[57], const uint8_t* msg, size_t msg_len, bool prehashed,
                         const uint8_t* context, size_t context_len, const char* propq) {
    Shake256 h(libctx, propq);
    if (!h.ready()) return 0;
    tamzel::SecretBuffer<114> az;
    if (!h.init() || !h.update(priv, 57) || !h.finish(az, 114)) return 0;
    clamp(az);
    tamzel::Wiped<scalar448> a, r, k;
    // Reads only the clamped first half of az; bytes 57 to 113 go unclamped into the nonce hash
    // below.
    scalar448_from_bytes_wide(a, az, 57);
    tamzel::SecretBuffer<114> nonce;
    if (!h.init_dom(prehashed, context, context_len) || !h.update(az + 57, 57) || !h.update(msg, msg_len) ||
        !h.finish(nonce, 114))
        return 0;
    // The nonce depends on the key half, the context and the message, so it needs no random
    // source. Reducing 912 bits modulo a 446-bit q leaves a negligible bias.
    scalar448_from_bytes_wide(r, nonce, 114);

    uint8_t R[57];
    {
        tamzel::Wiped<scalar448> r4;
        // Two halvings give r / 4 mod q, not r: the multiplication and encoding that follow have
        // to supply the factor 4 for R to stand for r B. Key derivation does the same with its
        // scalar, and the two must stay in step.
        scalar448_halve(r4, r);
        scalar448_halve(r4, r4);
        tamzel::Wiped<ed448_point> Rp;
        ed448_base_multiply(Rp, r4);
        ed448_point_encode(R, Rp);
    }
    uint8_t kh[114];
    if (!h.init_dom(prehashed, context, context_len) || !h.update(R, 57) || !h.update(pub, 57) ||
        !h.update(msg, msg_len) || !h.finish(kh, 114))
        return 0;
    scalar448_from_bytes_wide(k, kh, 114);
    scalar448_mul(k, k, a);
    scalar448_add(k, k, r);
    // scalar448_to_bytes writes 56 bytes while S takes 57, so the zero in sig[113] comes from
    // here. sig is untouched until every hash has succeeded.
    std::memset(sig, 0, 114);
    std::memcpy(sig, R, 57);
    scalar448_to_bytes(sig + 57, k);
    return kAll;
}

// S < q, from the top byte down. Variable time: S is public.
bool scalar_in_range(const uint8_t s[57]) {
    for (int i = 56; i >= 0; --i) {
        if (s[i] < kScalarOrderBytes[i]) return true;
        if (s[i] > kScalarOrderBytes[i]) return false;
    }
    return false;  // S = q
}

uint32_t ed448_verify_core(VARL_LIBRARY_CONTEXT* libctx, const uint8_t sig[114], const uint8_t pub[57],
                           const uint8_t* msg, size_t msg_len, bool prehashed, const uint8_t* context,
                           size_t context_len, const char* propq) {
    // Has to precede the loading of S below, which reduces modulo q and would make S + q pass as a
    // second valid form of the same signature.
    if (!scalar_in_range(sig + 57)) return 0;
    ed448_point A, R;
    if (ed448_point_decode(A, pub) != kAll || ed448_point_decode(R, sig) != kAll) return 0;
    Shake256 h(libctx, propq);
    uint8_t kh[114];
    if (!h.ready() || !h.init_dom(prehashed, context, context_len) || !h.update(sig, 57) || !h.update(pub, 57) ||
        !h.update(msg, msg_len) || !h.finish(kh, 114))
        return 0;
    scalar448 k, s;
    scalar448_from_bytes_wide(k, kh, 114);
    // Negating k lets one double multiplication form S B - k A, which equals R for a valid
    // signature because S = r + k a.
    scalar448_sub(k, kScalarZero, k);
    scalar448_from_bytes_wide(s, sig + 57, 57);
    ed448_point P;
    ed448_dual_multiply(P, s, k, A);
    return ed448_point_equal(P, R);
}

int to_int(uint32_t mask) { return mask == kAll ? 1 : 0; }

}  // namespace

extern "C" {

int varl_ed448_derive_public(VARL_LIBRARY_CONTEXT* libctx, uint8_t out[57], const uint8_t priv[57],
                             const char* propq) {
    tamzel::SecretBuffer<57> h;
    // SHAKE256 output of 57 bytes is the beginning of its 114-byte output, so this yields the same
    // scalar that signing derives from priv.
    if (!ed448_hash(libctx, h, 57, priv, 57, propq)) return 0;
    clamp(h);
    tamzel::Wiped<scalar448> s;
    scalar448_from_bytes_wide(s, h, 57);
    scalar448_halve(s, s);
    scalar448_halve(s, s);
    tamzel::Wiped<ed448_point> p;
    ed448_base_multiply(p, s);
    ed448_point_encode(out, p);
    return 1;
}

int varl_ed448_signature_create(VARL_LIBRARY_CONTEXT* libctx, uint8_t sig[114], const uint8_t* msg, size_t msg_len,
                                const uint8_t pub[57], const uint8_t priv[57], const uint8_t* context,
                                size_t context_len, const char* propq) {
    // The core takes priv before pub, the reverse of this signature. Both are plain byte pointers,
    // so the compiler would not notice a swap.
    return to_int(ed448_sign_core(libctx, sig, priv, pub, msg, msg_len, false, context, context_len, propq));
}

int varl_ed448_signature_verify(VARL_LIBRARY_CONTEXT* libctx, const uint8_t* msg, size_t msg_len,
                                const uint8_t sig[114], const uint8_t pub[57], const uint8_t* context,
                                size_t context_len, const char* propq) {
    return to_int(ed448_verify_core(libctx, sig, pub, msg, msg_len, false, context, context_len, propq));
}

uint32_t varl_ed448ph_signature_create_prehash(VARL_LIBRARY_CONTEXT* libctx, uint8_t sig[114],
                                               const uint8_t hash[64], const uint8_t pub[57],
                                               const uint8_t priv[57], const uint8_t* context, size_t context_len,
                                               const char* propq) {
    // The 64-byte hash takes the place of the message, and the flag set in dom4 keeps this
    // signature distinct from a plain Ed448 one over the same 64 bytes.
    return ed448_sign_core(libctx, sig, priv, pub, hash, 64, true, context, context_len, propq);
}

uint32_t varl_ed448ph_signature_verify_prehash(VARL_LIBRARY_CONTEXT* libctx, const uint8_t hash[64],
                                               const uint8_t sig[114], const uint8_t pub[57],
                                               const uint8_t* context, size_t context_len, const char* propq) {
    return ed448_verify_core(libctx, sig, pub, hash, 64, true, context, context_len, propq);
}

int varl_ed448ph_signature_create(VARL_LIBRARY_CONTEXT* libctx, uint8_t sig[114], const uint8_t hash[64],
                                  const uint8_t pub[57], const uint8_t priv[57], const uint8_t* context,
                                  size_t context_len, const char* propq) {
    return to_int(varl_ed448ph_signature_create_prehash(libctx, sig, hash, pub, priv, context, context_len, propq));
}

int varl_ed448ph_signature_verify(VARL_LIBRARY_CONTEXT* libctx, const uint8_t hash[64], const uint8_t sig[114],
                                  const uint8_t pub[57], const uint8_t* context, size_t context_len,
                                  const char* propq) {
    return to_int(varl_ed448ph_signature_verify_prehash(libctx, hash, sig, pub, context, context_len, propq));
}

uint32_t varl_ed448_convert_to_x448_private(VARL_LIBRARY_CONTEXT* libctx, uint8_t out[56], const uint8_t priv[57],
                                            const char* propq) {
    tamzel::SecretBuffer<57> h;
    // The last of the 57 bytes is zeroed by Ed448 clamping, so these 56 carry the whole scalar.
    // They are copied out unclamped, and success is returned as the all-ones mask, not 1.
    if (!ed448_hash(libctx, h, 56, priv, 57, propq)) return 0;
    std::memcpy(out, h, 56);
    return kAll;
}

}  // extern "C"
