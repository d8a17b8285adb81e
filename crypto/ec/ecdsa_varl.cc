// ECDSA (X9.62, FIPS 186-4 6.4) behind the key methods: the nonce and r,
// s from the digest with fixed-width arithmetic modulo n, and verification.
#include "internal/ec_key_impl.h"

#include <cstring>
#include <initializer_list>

#include "internal/constant_time.h"
#include "internal/ec_fixed.h"
#include "internal/ec_ladder.h"
#include "internal/mem.h"
#include "internal/wiped.h"
#include "varnel/evp.h"
#include "varnel/rand.h"
#include "varnel/sha.h"

using namespace tamzel::ec;

namespace {

using Scalar = tamzel::SecretBuffer<fixed::kMaxFieldBytes>;

// a as len big-endian bytes, no branch on its value; false when it does
// not fit (a verdict made public: scalars here lie below n).
bool scalar_bytes(const BIGNUM* a, uint8_t* out, size_t len) {  // CT: limb counts
    // Byte j counts from the least significant end. With 8-byte limbs and len 66, a nine-limb
    // value has 72 bytes: j = 65 is byte 1 of limb 8 and lands in out[0], while the top six bytes
    // are gathered in above.
    constexpr size_t kLimb = sizeof(BN_ULONG);
    const size_t have = static_cast<size_t>(bn_used_words(a)) * kLimb;
    const BN_ULONG* l = bn_limb_array(a);
    BN_ULONG above = 0;
    // Running to the longer of the two lengths pads a short number with leading zeros and still
    // looks at each byte that would not fit.
    for (size_t j = 0; j < have || j < len; ++j) {  // public: the lengths
        const BN_ULONG b = j < have ? (l[j / kLimb] >> (8 * (j % kLimb))) & 0xFF : 0;
        if (j < len)
            out[len - 1 - j] = static_cast<uint8_t>(b);
        else
            above |= b;
    }
    // Only the OR of the excess bytes becomes public, not which of them was set or where.
    declassify(&above, sizeof above);
    return above == 0;
}

}  // namespace

namespace tamzel::ec {

// The result has exactly the given number of limbs, with leading zero limbs kept, so its length
// says nothing about a secret value. Code that wants an ordinary number must call bn_trim_top
// afterwards, as signing does for s.
bool octets_to_fixed(BIGNUM* r, const unsigned char* in, size_t len, int words) {  // CT: lengths
    constexpr size_t kLimb = sizeof(BN_ULONG);
    const size_t cap = static_cast<size_t>(words) * kLimb;
    // With one 8-byte limb and len 10, this checks in[1] and then in[0]. A nonzero octet there
    // means the value does not fit, and it is refused instead of cut.
    for (size_t i = cap; i < len; ++i)  // public: the lengths; the octets above must be zero
        if (in[len - 1 - i] != 0) return false;
    if (bn_ensure_words(r, words) == nullptr) return false;
    BN_ULONG* l = bn_limb_array(r);
    for (int i = 0; i < words; ++i) l[i] = 0;
    for (size_t i = 0; i < len && i < cap; ++i)
        l[i / kLimb] |= static_cast<BN_ULONG>(in[len - 1 - i]) << (8 * (i % kLimb));
    // The count is set by hand to the full width, whatever the top limbs hold, because the limbs
    // were written directly.
    r->used = words;
    r->negative = 0;
    return true;
}

// k is a SHA-512 stream over a counter, the private scalar, the digest and fresh random bytes,
// reduced modulo n. Should the random bytes ever repeat, k still differs between digests and
// between keys. The stream is 8 bytes longer than n, which keeps the bias of the reduction near
// 2^-64.
bool hedged_nonce(BIGNUM* k, const BIGNUM* n, const BIGNUM* d, const unsigned char* dgst, size_t dlen,
                  VARL_LIBRARY_CONTEXT* libctx, BN_CTX* ctx, std::optional<fixed::Curve> curve) {  // CT: lengths
    constexpr int kKeyBytes = 96;
    const size_t nbytes = (static_cast<size_t>(BN_bit_length(n)) + 7) / 8;
    // For a 256-bit n, nbytes is 32, num 40 and blocks 64. For a 521-bit n they are 66, 74 and
    // 128, so two digests are made. out holds the digests first and the reduced value behind them,
    // 128 + 66 = 194 bytes, which still fits on the stack.
    const size_t num = nbytes + 8;
    const size_t blocks = (num + SHA512_DIGEST_LENGTH - 1) / SHA512_DIGEST_LENGTH * SHA512_DIGEST_LENGTH;
    // The scalar is hashed as 96 padded bytes whatever its size, so the hashing time does not
    // depend on its length; a wider one is refused. The test uses the limb count, which is public.
    if (bn_used_words(d) * static_cast<int>(sizeof(BN_ULONG)) > kKeyBytes) return false;
    tamzel::SecretBuffer<kKeyBytes> key;
    tamzel::SecretBuffer<64> random;
    // The digests and the reduced value: on the stack where they fit.
    constexpr size_t kLocal = 256;
    tamzel::SecretBuffer<kLocal> local{};
    auto* out = blocks + nbytes <= kLocal ? &local.get()[0] : static_cast<unsigned char*>(VARL_zalloc(blocks + nbytes));
    EVP_MD* md = EVP_MD_obtain(libctx, "SHA512", nullptr);
    EVP_MD_CTX* mdctx = EVP_MD_CTX_alloc();
    bool ok = out != nullptr && md != nullptr && mdctx != nullptr &&
              bn_to_bytes_padded_ct(d, key, kKeyBytes, 0) == kKeyBytes;
    // The counter is the byte offset of the block, not its index: the second block hashes 64. Each
    // block also draws its own 64 random bytes.
    for (uint32_t done = 0; ok && done < num; done += SHA512_DIGEST_LENGTH) {
        const unsigned char counter[4] = {static_cast<unsigned char>(done >> 24),
                                          static_cast<unsigned char>(done >> 16),
                                          static_cast<unsigned char>(done >> 8), static_cast<unsigned char>(done)};
        ok = RAND_priv_bytes_ex(libctx, random, sizeof(random), 0) == 1 && EVP_DigestInitFresh(mdctx, md) &&
             EVP_DigestUpdate(mdctx, counter, 4) && EVP_DigestUpdate(mdctx, key, kKeyBytes) &&
             EVP_DigestUpdate(mdctx, dgst, dlen) && EVP_DigestUpdate(mdctx, random, sizeof(random)) &&
             EVP_DigestFinal_ex(mdctx, out + done, nullptr);
    }
    // The fixed-width reduction is used only if the order is as many bytes long as the field,
    // since both halves of the wide value and the result are nbytes long.
    if (ok && curve && fixed::field_bytes(*curve) == nbytes) {
        // The wide value as hi 2^(8 nbytes) + lo, reduced at fixed width.
        tamzel::SecretBuffer<2 * fixed::kMaxFieldBytes> two;
        std::memset(two, 0, 2 * nbytes);
        // The value is big-endian, so it is set against the right end behind zeros: for nbytes 32
        // the 40 bytes start at offset 24 of 64. Digest bytes past num go unused.
        std::memcpy(two.get() + 2 * nbytes - num, out, num);
        ok = fixed::order_reduce_wide(*curve, std::span<const uint8_t>(&two.get()[0], 2 * nbytes), out + blocks) &&
             octets_to_fixed(k, out + blocks, nbytes, bn_used_words(n));
    } else if (ok) {
        Frame frame(ctx);
        BIGNUM* wide = BN_CTX_get(ctx);
        // The wide number gets its full limb count, 5 limbs of 8 bytes for num 40, so leading
        // zeros in the stream do not show in the timing.
        const int wide_words = static_cast<int>((num + sizeof(BN_ULONG) - 1) / sizeof(BN_ULONG));
        ok = wide != nullptr;
        if (ok) BN_add_flags(wide, BN_FLAG_CONSTANT_TIME);
        ok = ok && octets_to_fixed(wide, out, num, wide_words) &&
             reduce_scalar_ct(wide, n, out + blocks, nbytes, ctx) &&
             octets_to_fixed(k, out + blocks, nbytes, bn_used_words(n));
        // wide belongs to the pool and outlives this frame, so its content must be cleared here.
        if (wide != nullptr) BN_wipe(wide);
    }
    EVP_MD_CTX_dispose(mdctx);
    EVP_MD_release(md);
    if (out != nullptr && out != &local.get()[0]) VARL_clear_free(out, blocks + nbytes);
    return ok;
}

bool draw_scalar_below(BIGNUM* k, const BIGNUM* bound, BN_CTX* ctx) {  // CT: limb counts, whether a draw was 0
    const int nw = bn_used_words(bound);
    const int bits = BN_bit_length(bound);
    const size_t nbytes = static_cast<size_t>(bits + 7) / 8;
    // The mask cuts a candidate to the bound's bit length: 521 bits leave one bit in the top byte,
    // mask 0x01, and 256 bits keep it whole. About half of the candidates or more then lie below
    // the bound, so a hundred misses in a row do not happen by chance.
    const uint8_t top = bits % 8 == 0 ? 0xFF : static_cast<uint8_t>((1u << (bits % 8)) - 1);
    auto* buf = static_cast<uint8_t*>(VARL_zalloc(nbytes == 0 ? 1 : nbytes));
    Frame frame(ctx);
    BIGNUM* diff = BN_CTX_get(ctx);
    // Bounds 0 and 1 are refused because no number lies in [1, bound) for them.
    bool ok = buf != nullptr && diff != nullptr && bits > 1 && bn_ensure_words(diff, nw) != nullptr;
    if (ok) BN_add_flags(k, BN_FLAG_CONSTANT_TIME);
    // Candidates of the bound's bit length until one lies in [1, bound):
    // uniform, and whether a thrown-away candidate was too large or zero
    // tells nothing of the one kept.
    for (int tries = 0; ok; ++tries) {
        if (tries == 100) {  // public: only a broken generator gets here
            ok = false;
            break;
        }
        ok = RAND_priv_bytes_ex(bn_ctx_get_library_context(ctx), buf, nbytes, 0) == 1;
        if (ok) {
            buf[0] &= top;
            ok = octets_to_fixed(k, buf, nbytes, nw);
        }
        if (!ok) break;
        BN_ULONG any = 0;
        for (int i = 0; i < nw; ++i) any |= bn_limb_array(k)[i];
        // The subtraction is done for its borrow: 1 when k is below the bound, which 0 - 1 turns
        // into an all-ones mask. The difference itself is not used, but it depends on k, so diff
        // is wiped at the end.
        const BN_ULONG below = 0 - bn_limbs_sub(bn_limb_array(diff), bn_limb_array(k), bn_limb_array(bound), nw);
        // Both tests are joined into one mask before anything is made public, so the branch does
        // not tell a zero candidate from one that was too large.
        BN_ULONG usable = below & ~tamzel::ct::is_zero<BN_ULONG>(any);
        declassify(&usable, sizeof usable);
        if (usable != 0) break;  // public: only the kept candidate matters
    }
    if (diff != nullptr) BN_wipe(diff);
    if (buf != nullptr) VARL_clear_free(buf, nbytes == 0 ? 1 : nbytes);
    return ok;
}

// The routes are tried in order: the fixed-width form, prime_order_inverse, the group method's own
// hook, and last an exponentiation. A curve with a fixed-width form does not fall back to the
// others if that route fails.
bool order_inverse_ct(const EC_GROUP* g, BIGNUM* r, const BIGNUM* k, BN_CTX* ctx) {  // CT: limb counts
    const int nw = bn_used_words(g->group_order);
    if (const auto c = fixed_curve(g)) {
        const size_t len = fixed::field_bytes(*c);
        Scalar kb, out;
        return bn_used_words(k) <= nw && scalar_bytes(k, kb, len) &&
               fixed::order_inverse(*c, std::span<const uint8_t>(&kb.get()[0], len), out) &&
               octets_to_fixed(r, out, len, nw);
    }
    if (bn_used_words(k) <= nw && prime_order_inverse(g, r, k)) return true;
    if (g->method->order_inverse != nullptr)
        return tamzel::call(g->method->order_inverse, g, r, k, ctx) && widen(r, nw);
    BN_MONT_CTX* mont = g->order_mont_ctx;
    if (mont == nullptr) return false;
    Frame frame(ctx);
    BIGNUM* e = BN_CTX_get(ctx);
    BIGNUM* base = BN_CTX_get(ctx);
    BIGNUM* acc = BN_CTX_get(ctx);
    // By Fermat, k^(n-2) is the inverse of k modulo a prime n. With n = 7 and k = 3, 3^5 = 243 is
    // 5 modulo 7, and 3 * 5 = 15 is 1. Testing acc alone covers e and base, because BN_CTX_get
    // keeps returning null once it has failed.
    if (acc == nullptr || BN_assign(e, g->group_order) == nullptr || !BN_decrement_by_word(e, 2)) return false;
    if (!bn_to_mont_form_fixed_top(base, k, mont, ctx) ||
        !bn_to_mont_form_fixed_top(acc, BN_const_one(), mont, ctx))
        return false;
    // Branching on the bits of e gives nothing away, since e comes from the public order. The
    // secret base only passes through the fixed-top multiplications.
    for (int i = BN_bit_length(e) - 1; i >= 0; --i) {
        if (!bn_mont_multiply_fixed_top(acc, acc, acc, mont, ctx)) return false;
        if (BN_test_bit(e, i) && !bn_mont_multiply_fixed_top(acc, acc, base, mont, ctx)) return false;
    }
    const bool ok = bn_from_mont_form_fixed_top(r, acc, mont, ctx) && widen(r, nw);
    BN_wipe(base);
    BN_wipe(acc);
    return ok;
}

// Computes s = k^-1 (m + r d) mod n. With n = 7, d = 2, r = 3, m = 4 and k^-1 = 5: r d = 6, plus 4
// is 10, which is 3, and 3 * 5 = 15 gives s = 1. The result may carry leading zero limbs, so the
// caller trims it.
bool ecdsa_s(const EC_GROUP* g, BIGNUM* s, const BIGNUM* r, const BIGNUM* d, const BIGNUM* m, const BIGNUM* kinv,
             BN_CTX* ctx) {  // CT: limb counts
    BN_MONT_CTX* mont = g->order_mont_ctx;
    if (mont == nullptr) return false;
    const int nw = bn_used_words(g->group_order);
    // Wider values do not fit the fixed width (a d read unchecked, say).
    if (bn_used_words(d) > nw || bn_used_words(kinv) > nw || bn_used_words(m) > nw) return false;
    if (const auto c = fixed_curve(g)) {
        const size_t len = fixed::field_bytes(*c);
        Scalar kb, rb, db, mb, out;
        auto span = [len](const Scalar& b) { return std::span<const uint8_t>(&b.get()[0], len); };
        return bn_used_words(r) <= nw && scalar_bytes(kinv, kb, len) && scalar_bytes(r, rb, len) &&
               scalar_bytes(d, db, len) && scalar_bytes(m, mb, len) &&
               fixed::ecdsa_s(*c, span(kb), span(rb), span(db), span(mb), out) && octets_to_fixed(s, out, len, nw);
    }
    // The inputs are const and may have fewer limbs than n, so d, k^-1 and m are copied and the
    // copies widened to nw limbs. The copy of m needs no wiping, since the digest is public.
    Frame frame(ctx);
    BIGNUM* t = BN_CTX_get(ctx);
    BIGNUM* dw = BN_CTX_get(ctx);
    BIGNUM* kw = BN_CTX_get(ctx);
    BIGNUM* mw = BN_CTX_get(ctx);
    if (mw == nullptr) return false;
    BN_add_flags(dw, BN_FLAG_CONSTANT_TIME);
    BN_add_flags(kw, BN_FLAG_CONSTANT_TIME);
    // With r in Montgomery form, r d needs no conversion back; only the
    // product with k^-1 leaves the Montgomery domain.
    const bool ok = BN_assign(dw, d) != nullptr && widen(dw, nw) && BN_assign(kw, kinv) != nullptr &&
                    widen(kw, nw) && BN_assign(mw, m) != nullptr && widen(mw, nw) &&
                    bn_to_mont_form_fixed_top(t, r, mont, ctx) && bn_mont_multiply_fixed_top(t, t, dw, mont, ctx) &&
                    bn_mod_add_fixed_top(t, t, mw, g->group_order) && bn_to_mont_form_fixed_top(t, t, mont, ctx) &&
                    bn_mont_multiply_fixed_top(s, t, kw, mont, ctx);
    BN_wipe(t);
    BN_wipe(dw);
    BN_wipe(kw);
    return ok;
}

}  // namespace tamzel::ec

namespace {

// k, r = (k G).x mod n and k^-1 for one signature.
int sign_setup(EC_KEY* key, BN_CTX* given, BIGNUM** kinvp, BIGNUM** rp, const unsigned char* dgst, int dlen) {
    if (key == nullptr || key->key_group == nullptr) {
        EC_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const EC_GROUP* g = key->key_group;
    if (key->private_scalar == nullptr) {
        EC_RAISE(EC_R_MISSING_PRIVATE_KEY);
        return 0;
    }
    if (!EC_KEY_signing_allowed(key)) {
        EC_RAISE(EC_R_CURVE_DOES_NOT_SUPPORT_SIGNING);
        return 0;
    }
    if (!secret_mul_allowed(g)) return 0;
    Pool pool(given, key->library_context);
    if (!pool.ok()) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // k and k^-1 are as secret as the key: anyone holding k and one signature gets d = (s k - m) /
    // r mod n. Hence the secure heap here and the wiping on each way out.
    BIGNUM* k = BN_new_in_secure_heap();
    BIGNUM* r = BN_new();
    BIGNUM* x = nullptr;  // made when the product leaves the fixed-width forms
    BIGNUM* kinv = BN_new_in_secure_heap();
    EC_POINT* R = nullptr;  // made when the product leaves the fixed-width forms
    int ok = 0;
    const BIGNUM* n = g->group_order;
    const int nw = bn_used_words(n);
    if (k == nullptr || r == nullptr || kinv == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        goto done;
    }
    BN_add_flags(k, BN_FLAG_CONSTANT_TIME);
    BN_add_flags(kinv, BN_FLAG_CONSTANT_TIME);
    if (bn_ensure_words(k, nw + 2) == nullptr || bn_ensure_words(r, nw + 2) == nullptr) goto done;
    // A continue in this loop jumps to the condition at the bottom. Setting r to zero before it
    // therefore draws a new k, while the continue after a good r leaves the loop.
    do {
        // k = 0 (for the hedged nonce a chance of 2^-(bits + 64)) gives R at
        // infinity, which draws again.
        const bool drawn = dgst != nullptr ? hedged_nonce(k, n, key->private_scalar, dgst, static_cast<size_t>(dlen),
                                                          key->library_context, pool.get(), fixed_curve(g))
                                           : draw_scalar_below(k, n, pool.get());
        if (!drawn) {
            EC_RAISE(EC_R_RANDOM_NUMBER_GENERATION_FAILED);
            goto done;
        }
        {
            // R's x as fixed-width bytes: only r, public in the signature,
            // leaves the constant-time part.
            fixed::Affine a{};
            // A negative result is an error, zero means this curve is not served at fixed width
            // and the EC_POINT route below takes over, and a positive one means a holds the point.
            const int served = secret_mul_affine(g, &a, k, nullptr, pool.get());
            if (served < 0) {
                EC_RAISE(ERR_R_EC_LIB);
                goto done;
            }
            if (served > 0) {
                const size_t len = (static_cast<size_t>(EC_GROUP_get_degree(g)) + 7) / 8;
                declassify(&a.infinity, sizeof a.infinity);
                declassify(a.x, len);
                const bool at_infinity = a.infinity;
                // x mod n in the open (r is public): one subtraction
                // where p < 2n.
                const bool got = BN_from_bytes_be(a.x, static_cast<int>(len), r) != nullptr;
                // The infinity flag and x were copied out above because the wipe clears both.
                VARNEL_wipe(&a, sizeof a);
                if (at_infinity) {
                    BN_make_zero(r);
                    continue;
                }
                if (!got || (BN_compare(r, n) >= 0 && !BN_mod_nonneg(r, r, n, pool.get()))) {
                    EC_RAISE(ERR_R_BN_LIB);
                    goto done;
                }
                continue;
            }
        }
        // x and R are kept across redraws, hence the null tests: they are allocated at most once,
        // and only if the generic route is taken.
        if (x == nullptr && ((x = BN_new()) == nullptr || bn_ensure_words(x, nw + 2) == nullptr)) {
            EC_RAISE(ERR_R_MALLOC_FAILURE);
            goto done;
        }
        if (R == nullptr && (R = EC_POINT_new(g)) == nullptr) {
            EC_RAISE(ERR_R_EC_LIB);
            goto done;
        }
        if (!EC_POINT_mul(g, R, k, nullptr, nullptr, pool.get())) {
            EC_RAISE(ERR_R_EC_LIB);
            goto done;
        }
        if (EC_POINT_is_at_infinity(g, R)) {
            BN_make_zero(r);
            continue;
        }
        if (!EC_POINT_get_affine_coordinates(g, R, x, nullptr, pool.get())) {
            EC_RAISE(ERR_R_EC_LIB);
            goto done;
        }
        if (!BN_mod_nonneg(r, x, n, pool.get())) {
            EC_RAISE(ERR_R_BN_LIB);
            goto done;
        }
    } while (BN_equals_zero(r));
    // The inverse is taken after the loop, so a k that was thrown away costs no inversion.
    if (!order_inverse_ct(g, kinv, k, pool.get())) {
        EC_RAISE(ERR_R_BN_LIB);
        goto done;
    }
    // The caller's old values are destroyed here, so *rp and *kinvp must be null or numbers the
    // caller owns. That lets the signing loop pass the same variables again on each retry. On
    // failure they are left as they were.
    BN_wipe_and_destroy(*rp);
    BN_wipe_and_destroy(*kinvp);
    *rp = r;
    *kinvp = kinv;
    // Ownership has moved to the caller; clearing both pointers keeps the shared cleanup below
    // from destroying the results.
    r = kinv = nullptr;
    ok = 1;
done:
    BN_wipe_and_destroy(k);
    BN_wipe_and_destroy(r);
    BN_wipe_and_destroy(kinv);
    BN_wipe_and_destroy(x);
    EC_POINT_release_wiped(R);
    return ok;
}

}  // namespace

namespace tamzel::ec {

// Keeps the leftmost bits of the digest, as many as the order has. A 64-byte digest with a 256-bit
// order is cut to 32 bytes. The result can still be n or more, so the signer subtracts n once
// afterwards.
bool digest_to_scalar(BIGNUM* m, const unsigned char* dgst, int dlen, const BIGNUM* order) {
    const int bits = BN_bit_length(order);
    if (dlen < 0) return false;
    // The product is taken in 64 bits because 8 * dlen could overflow an int for a very long
    // input.
    if (8 * static_cast<int64_t>(dlen) > bits) dlen = (bits + 7) / 8;
    if (BN_from_bytes_be(dgst, dlen, m) == nullptr) return false;
    // A shift is needed only when the order's length is not a whole number of bytes. For 521 bits
    // and a 70-byte digest, 66 bytes are kept, 528 bits, and the shift by 8 - 1 = 7 leaves 521.
    if (8 * dlen > bits && !BN_rshift(m, m, 8 - (bits & 7))) return false;
    return true;
}

}  // namespace tamzel::ec

extern "C" {

int varl_ecdsa_simple_prepare(EC_KEY* key, BN_CTX* ctx, BIGNUM** kinv, BIGNUM** r) {
    // No digest is known yet, so sign_setup draws the nonce uniformly instead of hedging it. The
    // pair serves one signature: using it for two different digests would reveal the private key.
    return sign_setup(key, ctx, kinv, r, nullptr, 0);
}

ECDSA_SIG* varl_ecdsa_simple_sign_sig(const unsigned char* dgst, int dlen, const BIGNUM* in_kinv,
                                      const BIGNUM* in_r, EC_KEY* key) {
    const EC_GROUP* g = key->key_group;
    if (g == nullptr) {
        EC_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    const BIGNUM* d = key->private_scalar;
    if (d == nullptr) {
        EC_RAISE(EC_R_MISSING_PRIVATE_KEY);
        return nullptr;
    }
    if (!EC_KEY_signing_allowed(key)) {
        EC_RAISE(EC_R_CURVE_DOES_NOT_SUPPORT_SIGNING);
        return nullptr;
    }
    ECDSA_SIG* sig = ECDSA_SIG_new();
    if (sig == nullptr) return nullptr;
    BIGNUM* kinv = nullptr;
    BIGNUM* m = nullptr;
    bool ok = false;
    Pool pool(nullptr, key->library_context, Pool::kSecure);
    const BIGNUM* n = g->group_order;
    if ((sig->r = BN_new()) == nullptr || (sig->s = BN_new()) == nullptr || !pool.ok() ||
        (m = BN_new()) == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        goto done;
    }
    // m is public: reduced in the open, below 2^bits(n) <= 2n by one subtraction.
    if (!digest_to_scalar(m, dgst, dlen, n) || (BN_compare(m, n) >= 0 && !BN_usub(m, m, n))) {
        EC_RAISE(ERR_R_BN_LIB);
        goto done;
    }
    for (;;) {
        const BIGNUM* ckinv;
        // Both values are needed; if just one is given it is ignored and a fresh pair is made.
        // sign_setup replaces sig->r directly, so r and kinv come from the same nonce.
        if (in_kinv == nullptr || in_r == nullptr) {
            if (!sign_setup(key, pool.get(), &kinv, &sig->r, dgst, dlen)) {
                EC_RAISE(ERR_R_ECDSA_LIB);
                goto done;
            }
            ckinv = kinv;
        } else {
            if (BN_assign(sig->r, in_r) == nullptr) {
                EC_RAISE(ERR_R_MALLOC_FAILURE);
                goto done;
            }
            ckinv = in_kinv;
        }
        if (!ecdsa_s(g, sig->s, sig->r, d, m, ckinv, pool.get())) {
            EC_RAISE(ERR_R_BN_LIB);
            goto done;
        }
        // The order matters: trimming looks at the values of the top limbs, so s has to be public
        // first, and the zero test wants a trimmed number.
        declassify(sig->s);  // s is the signature's: public from here
        bn_trim_top(sig->s);
        if (!BN_equals_zero(sig->s)) break;
        // With the caller's own kinv and r, another round would compute the same zero again, so
        // this ends in an error. Otherwise the loop goes on with a new nonce.
        if (in_kinv != nullptr && in_r != nullptr) {
            EC_RAISE(EC_R_NEED_NEW_SETUP_VALUES);
            goto done;
        }
    }
    ok = true;
done:
    BN_wipe_and_destroy(m);
    BN_wipe_and_destroy(kinv);
    if (!ok) {
        ECDSA_SIG_release(sig);
        return nullptr;
    }
    return sig;
}

int varl_ecdsa_simple_verify_sig(const unsigned char* dgst, int dlen, const ECDSA_SIG* sig, EC_KEY* key) {
    if (key == nullptr || key->key_group == nullptr || key->public_point == nullptr || sig == nullptr ||
        sig->r == nullptr || sig->s == nullptr) {
        EC_RAISE(EC_R_MISSING_PARAMETERS);
        return -1;
    }
    if (!EC_KEY_signing_allowed(key)) {
        EC_RAISE(EC_R_CURVE_DOES_NOT_SUPPORT_SIGNING);
        return -1;
    }
    const EC_GROUP* g = key->key_group;
    // Q at infinity would make every (r, s) with r = (u1 G).x verify.
    if (EC_POINT_is_at_infinity(g, key->public_point)) {
        EC_RAISE(EC_R_POINT_AT_INFINITY);
        return -1;
    }
    Pool pool(nullptr, key->library_context);
    if (!pool.ok()) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return -1;
    }
    Frame frame(pool.get());
    BIGNUM* u1 = BN_CTX_get(pool.get());
    BIGNUM* u2 = BN_CTX_get(pool.get());
    BIGNUM* m = BN_CTX_get(pool.get());
    BIGNUM* x = BN_CTX_get(pool.get());
    if (x == nullptr) {
        EC_RAISE(ERR_R_BN_LIB);
        return -1;
    }
    const BIGNUM* n = g->group_order;
    if (n == nullptr || BN_equals_zero(n)) {
        EC_RAISE(ERR_R_EC_LIB);
        return -1;
    }
    // r and s must lie in [1, n - 1]. Zero has no inverse, and without the upper limit s + n would
    // pass as a second form of the same signature. A value out of range is a bad signature, result
    // 0, not an error.
    for (const BIGNUM* v : {sig->r, sig->s}) {
        if (BN_equals_zero(v) || BN_sign_negative(v) || BN_compare_magnitude(v, n) >= 0) {
            EC_RAISE(EC_R_BAD_SIGNATURE);
            return 0;
        }
    }
    if (!digest_to_scalar(m, dgst, dlen, n)) {
        EC_RAISE(ERR_R_BN_LIB);
        return -1;
    }
    if (fixed_curve(g)) {
        // s^-1, u1, u2 and x of u1 G + u2 Q checked against r, all in the
        // fixed-width form.
        bool match = false, at_infinity = false;
        const int served = fixed_verify(g, sig->r, sig->s, m, key->public_point, &match, &at_infinity, pool.get());
        // R at infinity has no x: a failure, as on the generic path.
        if (served < 0 || (served > 0 && at_infinity)) {
            EC_RAISE(ERR_R_EC_LIB);
            return -1;
        }
        if (served > 0) return match ? 1 : 0;
    }
    // s^-1: at fixed width where the curve has the form (faster than the
    // exponentiation), else by the group.
    const bool inverted = fixed_curve(g) ? order_inverse_ct(g, u2, sig->s, pool.get()) && (bn_trim_top(u2), true)
                                         : varl_ec_group_order_inverse(g, u2, sig->s, pool.get()) != 0;
    // u2 holds s^-1 at first, so u1 = m s^-1 must be computed before u2 is overwritten with r
    // s^-1. With n = 7, m = 4, r = 3, s = 1 and d = 2: u1 = 4, u2 = 3, and u1 + u2 d = 10 is 3,
    // the nonce that was used in signing.
    if (!inverted || !BN_mod_product(u1, m, u2, n, pool.get()) || !BN_mod_product(u2, sig->r, u2, n, pool.get())) {
        EC_RAISE(ERR_R_BN_LIB);
        return -1;
    }
    EC_POINT* R = EC_POINT_new(g);
    if (R == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return -1;
    }
    // Only the last branch below sets a verdict; each failure before it keeps -1. u1 is no longer
    // needed after the multiplication and takes x mod n.
    int result = -1;
    if (!EC_POINT_mul(g, R, u1, key->public_point, u2, pool.get()) ||
        !EC_POINT_get_affine_coordinates(g, R, x, nullptr, pool.get()))
        EC_RAISE(ERR_R_EC_LIB);
    else if (!BN_mod_nonneg(u1, x, n, pool.get()))
        EC_RAISE(ERR_R_BN_LIB);
    else
        result = BN_compare_magnitude(u1, sig->r) == 0;
    EC_POINT_release(R);
    return result;
}

}  // extern "C"
