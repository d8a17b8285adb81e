// DSA signing and verification (FIPS 186-4 4.6, 4.7), signatures as DER.
#include <cstring>

#include "dsa_local.h"
#include "internal/bn.h"
#include "internal/call.h"
#include "internal/constant_time.h"
#include "internal/der.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/packet.h"
#include "internal/slots.h"

using tamzel::ffc::Frame;
using tamzel::ffc::Owned;
using tamzel::ffc::Pool;

namespace {

// Signing draws a nonce in varl_dsa_sign_setup, derives r and the inverse nonce in
// varl_dsa_nonce_values, and combines them with the private key in varl_dsa_blinded_s; a zero r or
// s starts the round again. The nonce, key and blinding factor are kept at fixed limb counts until
// a result is declared public. Verification recomputes r from g, the public key and two scalars,
// and compares. DSA_sign_digest, DSA_verify_digest and DSA_prepare_nonce dispatch through the
// object's method table, and the DER functions wrap signing and verifying for callers that hold
// encoded signatures.
bool params_ready(const DSA* dsa, const char* func) {
    if (dsa->params.p == nullptr || dsa->params.q == nullptr || dsa->params.g == nullptr) {
        VARL_RAISE_AS(func, ERR_LIB_DSA, DSA_R_MISSING_PARAMETERS);
        return false;
    }
    return true;
}

// a (below 2^(32 n)) with exactly n limbs, those above its used count
// cleared under a mask: the count, which a trimmed secret's may be, is
// never branched on. CT: n.
bool widen_ct(BIGNUM* a, int n) {
    if (bn_ensure_words(a, n) == nullptr) return false;
    const auto used = static_cast<BN_ULONG>(a->used);
    // With used = 6 and n = 8, limbs 0 to 5 are ANDed with all ones and limbs 6 and 7 with zero,
    // so leftovers in them cannot become part of the value.
    for (int i = 0; i < n; ++i) a->limbs[i] &= tamzel::ct::lt(static_cast<BN_ULONG>(i), used);
    a->used = n;
    return true;
}

// k becomes whichever of k + q and k + 2q has one bit more than q, so the
// exponent's length does not depend on k. CT: limb counts.
bool fix_nonce_length(BIGNUM* k, BIGNUM* l, const BIGNUM* q, BN_CTX* ctx) {
    // k + 2q can outgrow the limbs of q: a 256-bit q fills 8 limbs, and the sum may need a ninth.
    // The spare limbs also absorb the carries of the additions below.
    const int words = q->used + 2;
    const int qbits = BN_bit_length(q);
    Frame f(ctx);
    BIGNUM* qq = f.get();
    if (qq == nullptr || BN_assign(qq, q) == nullptr || !widen_ct(qq, words) || !widen_ct(k, words) ||
        bn_ensure_words(l, words) == nullptr)
        return false;
    bn_limbs_add(l->limbs, k->limbs, qq->limbs, words);
    l->used = words;
    bn_limbs_add(k->limbs, l->limbs, qq->limbs, words);
    // Bit qbits of k + q tells whether that sum is already long enough. If so, the swap puts it in
    // k; otherwise k keeps k + 2q. With q = 13 (4 bits), k = 5 gives 18, which has 5 bits and is
    // taken; k = 2 gives 15, too short, so 28 is used. Both sums are always computed and the swap
    // is masked, so no branch depends on k.
    const BN_ULONG bit = (l->limbs[qbits / 32] >> (qbits % 32)) & 1;
    BN_cond_swap_ct(0u - bit, k, l, words);
    return true;
}

// r = a b R^-1 mod q: with one operand in Montgomery form, the plain
// product. CT: limb counts.
bool mont_mul(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, BN_MONT_CTX* mont, BN_CTX* ctx) {
    return bn_mont_multiply_fixed_top(r, a, b, mont, ctx) != 0;
}

}  // namespace

extern "C" {

// Sets r = (g^k mod p) mod q and kinv = k^-1 mod q. k must be nonzero and below q, and is
// overwritten with its lengthened form.
int varl_dsa_nonce_values(const DSA* dsa, BN_CTX* ctx, BIGNUM* k, BIGNUM* kinv, BIGNUM* r) {
    const BIGNUM* q = dsa->params.q;
    Frame f(ctx);
    BIGNUM* l = f.get();
    BIGNUM* k0 = f.get();
    BIGNUM* e = f.get();
    BN_MONT_CTX* mont_q = BN_MONT_CTX_new();
    BN_MONT_CTX* mont = nullptr;
    const DSA_COMB* comb = nullptr;
    // k0 keeps the original nonce for the inversion, because fix_nonce_length replaces k.
    bool ok = e != nullptr && mont_q != nullptr && widen_ct(k, q->used) && BN_assign(k0, k) != nullptr;
    if (ok) {
        for (BIGNUM* t : {k, l, k0}) BN_add_flags(t, BN_FLAG_CONSTANT_TIME);
        if (dsa->flags & DSA_FLAG_CACHE_MONT_P) ok = (mont = tamzel::dsa::mont_of(dsa, ctx)) != nullptr;
    }
    // Adding q or 2q leaves g^k mod p unchanged, as g has order q.
    ok = ok && fix_nonce_length(k, l, q, ctx);
    // A method's own bn_mod_exp takes precedence. Otherwise the table of powers of g is used if a
    // Montgomery context is cached and the table can be had, and the general constant-time
    // exponentiation serves as the fallback. The table is asked for one bit more than q has, the
    // exact length of the adjusted k.
    if (ok && dsa->meth->bn_mod_exp != nullptr)
        ok = tamzel::call(dsa->meth->bn_mod_exp, const_cast<DSA*>(dsa), r, dsa->params.g, k, dsa->params.p, ctx,
                          mont) != 0;
    else if (ok && mont != nullptr && (comb = tamzel::dsa::comb_of(dsa, BN_bit_length(q) + 1, mont, ctx)) != nullptr)
        ok = tamzel::dsa::comb_exp(r, comb, k, mont, ctx);
    else if (ok)
        ok = BN_mod_exp_mont_consttime(r, dsa->params.g, k, dsa->params.p, ctx, mont) != 0;
    // g^k mod p is the signer's ephemeral public value: from here r is public.
    if (ok) varl_ffc_declassify(r);
    // kinv = k^(q - 2) mod q (Fermat; q is prime).
    ok = ok && BN_mod_nonneg(r, r, q, ctx) && BN_MONT_CTX_setup(mont_q, q, ctx) && BN_assign(e, q) != nullptr &&
         BN_decrement_by_word(e, 2) && BN_mod_exp_mont_consttime(kinv, k0, e, q, ctx, mont_q);
    // These temporaries go back to the pool with the frame, so copies of the nonce are wiped on
    // success and failure alike.
    BN_wipe(l);
    BN_wipe(k0);
    BN_MONT_CTX_destroy(mont_q);
    return ok;
}

// Computes s = (m + x r) kinv mod q without handling x r or m + x r unblinded. m, r, x, kinv and
// blind must be below q, and blind must be nonzero so that it has an inverse. With q = 13, x = 3,
// r = 5, m = 4, kinv = 7 and b = 6: b x r is 12, b m is 11, their sum is 10, times 7 is 5, and
// times b^-1 = 11 gives 3, the same as 19 * 7 mod 13.
int varl_dsa_blinded_s(const BIGNUM* q, BN_MONT_CTX* mont_q, const BIGNUM* x, const BIGNUM* kinv, const BIGNUM* r,
                       const BIGNUM* m, const BIGNUM* blind, BIGNUM* s, BN_CTX* ctx) {
    const int n = q->used;
    Frame f(ctx);
    BIGNUM* xw = f.get();
    BIGNUM* kw = f.get();
    BIGNUM* rw = f.get();
    BIGNUM* mw = f.get();
    BIGNUM* bw = f.get();
    BIGNUM* bR = f.get();
    BIGNUM* t1 = f.get();
    BIGNUM* t2 = f.get();
    BIGNUM* t3 = f.get();
    BIGNUM* e = f.get();
    // The inputs are copied so that widening does not alter the caller's numbers. Fixed-top
    // arithmetic needs the operands at the limb count of q, even where the top limbs are zero.
    bool ok = e != nullptr && BN_assign(xw, x) != nullptr && BN_assign(kw, kinv) != nullptr &&
              BN_assign(rw, r) != nullptr && BN_assign(mw, m) != nullptr && BN_assign(bw, blind) != nullptr &&
              widen_ct(xw, n) && widen_ct(kw, n) && widen_ct(rw, n) && widen_ct(mw, n) && widen_ct(bw, n) &&
              BN_assign(e, q) != nullptr && BN_decrement_by_word(e, 2);
    for (BIGNUM* t : {xw, kw, bw, bR, t1, t2, t3}) BN_add_flags(t, BN_FLAG_CONSTANT_TIME);
    // s = (b x r + b m) kinv b^-1 mod q.
    ok = ok && bn_to_mont_form_fixed_top(bR, bw, mont_q, ctx) &&  // b R
         mont_mul(t1, bR, xw, mont_q, ctx) &&                       // b x
         bn_to_mont_form_fixed_top(t2, t1, mont_q, ctx) &&         // b x R
         mont_mul(t1, t2, rw, mont_q, ctx) &&                       // b x r
         mont_mul(t2, bR, mw, mont_q, ctx) &&                       // b m
         bn_mod_add_fixed_top(t3, t1, t2, q) &&                     // b (m + x r)
         bn_to_mont_form_fixed_top(t1, kw, mont_q, ctx) &&         // kinv R
         mont_mul(t2, t3, t1, mont_q, ctx) &&                       // b (m + x r) kinv
         BN_mod_exp_mont_consttime(t1, bw, e, q, ctx, mont_q) &&   // b^-1
         widen_ct(t1, n) &&
         bn_to_mont_form_fixed_top(t3, t1, mont_q, ctx) &&         // b^-1 R
         mont_mul(s, t2, t3, mont_q, ctx);
    for (BIGNUM* t : {xw, kw, bw, bR, t1, t2, t3}) BN_wipe(t);
    return ok;
}

// Makes a fresh nonce and returns its inverse and r. *kinvp and *rp must be NULL or owned numbers,
// since the old values are destroyed on success; on failure they are left as they were.
int varl_dsa_sign_setup(DSA* dsa, BN_CTX* ctx_in, BIGNUM** kinvp, BIGNUM** rp, const unsigned char* dgst,
                        int dlen) {
    if (!params_ready(dsa, "dsa_sign_setup")) return 0;
    const BIGNUM* q = dsa->params.q;
    if (BN_equals_zero(dsa->params.p) || BN_equals_zero(q) || BN_equals_zero(dsa->params.g)) {
        VARL_RAISE_AS("dsa_sign_setup", ERR_LIB_DSA, DSA_R_INVALID_PARAMETERS);
        return 0;
    }
    if (dsa->priv_key == nullptr) {
        VARL_RAISE_AS("dsa_sign_setup", ERR_LIB_DSA, DSA_R_MISSING_PRIVATE_KEY);
        return 0;
    }
    Owned k(BN_new());
    Owned r(BN_new());
    Owned kinv(BN_new());
    Pool own(nullptr, ctx_in == nullptr);
    BN_CTX* ctx = ctx_in != nullptr ? ctx_in : own.get();
    // Room for two limbs beyond q is reserved before the nonce is drawn, so the later widening in
    // fix_nonce_length fits in the same storage.
    bool ok = k.get() != nullptr && r.get() != nullptr && kinv.get() != nullptr && ctx != nullptr &&
              bn_ensure_words(k.get(), q->used + 2) != nullptr;
    while (ok) {
        // With a digest, the nonce is derived with the private key and the digest as further
        // inputs; without one it is a plain random value below q.
        ok = dgst != nullptr
                 ? BN_generate_dsa_nonce(k.get(), q, dsa->priv_key, dgst, static_cast<size_t>(dlen), ctx) != 0
                 : BN_secret_rand_below_ex(k.get(), q, 0, ctx) != 0;
        if (!ok || !varl_ffc_declassified_zero(k.get())) break;  // public: a zero nonce is drawn again
    }
    ok = ok && varl_dsa_nonce_values(dsa, ctx, k.get(), kinv.get(), r.get());
    if (!ok) {
        VARL_RAISE_AS("dsa_sign_setup", ERR_LIB_DSA, ERR_R_BN_LIB);
        return 0;
    }
    BN_wipe_and_destroy(*kinvp);
    *kinvp = kinv.release();
    BN_destroy(*rp);
    *rp = r.release();
    return 1;
}

// Returns a new signature owned by the caller, or NULL with an error raised.
DSA_SIG* varl_dsa_do_sign_int(const unsigned char* dgst, int dlen, DSA* dsa) {
    if (!params_ready(dsa, "dsa_do_sign")) return nullptr;
    if (dsa->priv_key == nullptr) {
        VARL_RAISE_AS("dsa_do_sign", ERR_LIB_DSA, DSA_R_MISSING_PRIVATE_KEY);
        return nullptr;
    }
    const BIGNUM* q = dsa->params.q;
    Pool pool(dsa->libctx);
    DSA_SIG* sig = DSA_SIG_new();
    if (pool.get() == nullptr || sig == nullptr) {
        VARL_RAISE_AS("dsa_do_sign", ERR_LIB_DSA, ERR_R_BN_LIB);
        DSA_SIG_release(sig);
        return nullptr;
    }
    BN_CTX* ctx = pool.get();
    BN_MONT_CTX* mont_q = BN_MONT_CTX_new();
    BIGNUM* kinv = nullptr;
    Frame f(ctx);
    BIGNUM* m = f.get();
    BIGNUM* blind = f.get();
    bool ok = blind != nullptr && mont_q != nullptr && (sig->s = BN_new()) != nullptr &&
              BN_MONT_CTX_setup(mont_q, q, ctx);
    // m: the leftmost min(N, outlen) bits of the digest (FIPS 186-4 4.6).
    const int qbytes = (BN_bit_length(q) + 7) / 8;
    ok = ok && BN_from_bytes_be(dgst, dlen > qbytes ? qbytes : dlen, m) != nullptr && BN_mod_nonneg(m, m, q, ctx);
    BN_add_flags(blind, BN_FLAG_CONSTANT_TIME);
    while (ok) {
        // Each round takes a new nonce. sig->r and kinv are replaced inside the setup, which
        // destroys the previous ones, so a retry leaks nothing.
        ok = varl_dsa_sign_setup(dsa, ctx, &kinv, &sig->r, dgst, dlen) != 0;
        // x hides behind a random factor b below q.
        while (ok) {
            // One bit less than q has keeps the factor below q without a comparison.
            ok = BN_secret_rand_ex(blind, BN_bit_length(q) - 1, -1, 0, 0, ctx) != 0;
            if (!ok || !varl_ffc_declassified_zero(blind)) break;  // public: a zero factor is drawn again
        }
        ok = ok && varl_dsa_blinded_s(q, mont_q, dsa->priv_key, kinv, sig->r, m, blind, sig->s, ctx);
        if (!ok) break;
        varl_ffc_declassify(sig->s);  // the signature is public from here
        // varl_dsa_blinded_s leaves s at the full limb count of q. Trimming depends on the value,
        // so it waits until s is public, and it must come before the zero test and encoding.
        bn_trim_top(sig->s);
        if (!BN_equals_zero(sig->r) && !BN_equals_zero(sig->s)) break;  // public: r and s are the output
    }
    BN_wipe(blind);
    BN_wipe_and_destroy(kinv);
    BN_MONT_CTX_destroy(mont_q);
    if (!ok) {
        VARL_RAISE_AS("dsa_do_sign", ERR_LIB_DSA, ERR_R_BN_LIB);
        DSA_SIG_release(sig);
        return nullptr;
    }
    return sig;
}

// Returns 1 for a valid signature, 0 for an invalid one and -1 when the check could not be carried
// out.
int varl_dsa_do_verify(const unsigned char* dgst, int dgst_len, const DSA_SIG* sig, DSA* dsa) {
    if (!params_ready(dsa, "dsa_do_verify")) return -1;
    const BIGNUM* q = dsa->params.q;
    const int qbits = BN_bit_length(q);
    if (qbits != 160 && qbits != 224 && qbits != 256) {
        VARL_RAISE_AS("dsa_do_verify", ERR_LIB_DSA, DSA_R_BAD_Q_VALUE);
        return -1;
    }
    // Bounds the cost of the exponentiations, which grows steeply with the size of p.
    if (BN_bit_length(dsa->params.p) > DSA_MAX_MODULUS_BITS) {
        VARL_RAISE_AS("dsa_do_verify", ERR_LIB_DSA, DSA_R_MODULUS_TOO_LARGE);
        return -1;
    }
    if (dsa->pub_key == nullptr) {
        VARL_RAISE_AS("dsa_do_verify", ERR_LIB_DSA, DSA_R_MISSING_PARAMETERS);
        return -1;
    }
    Pool pool(nullptr);
    if (pool.get() == nullptr) return -1;
    BN_CTX* ctx = pool.get();
    Frame f(ctx);
    BIGNUM* u1 = f.get();
    BIGNUM* u2 = f.get();
    BIGNUM* t1 = f.get();
    if (t1 == nullptr) return -1;
    const BIGNUM* r = sig->r;
    const BIGNUM* s = sig->s;
    // r and s must lie in 1 to q - 1. Anything else is a bad signature rather than an error, so
    // the answer is 0; the range also ensures that s has an inverse modulo the prime q.
    if (r == nullptr || s == nullptr || BN_equals_zero(r) || BN_sign_negative(r) || BN_compare_magnitude(r, q) >= 0 ||
        BN_equals_zero(s) || BN_sign_negative(s) || BN_compare_magnitude(s, q) >= 0)
        return 0;
    bool ok = BN_mod_inverse(u2, s, q, ctx) != nullptr;
    int len = qbits / 8;
    if (dgst_len < len) len = dgst_len;
    // u2 first holds w = s^-1. u1 = m w must be computed before u2 = r w, which overwrites w.
    ok = ok && BN_from_bytes_be(dgst, len, u1) != nullptr && BN_mod_product(u1, u1, u2, q, ctx) &&
         BN_mod_product(u2, r, u2, q, ctx);
    BN_MONT_CTX* mont = nullptr;
    const DSA_VTAB* vt = nullptr;
    if (ok && (dsa->flags & DSA_FLAG_CACHE_MONT_P)) ok = (mont = tamzel::dsa::mont_of(dsa, ctx)) != nullptr;
    // All routes compute g^u1 y^u2 mod p: the method's own function first, then the table if
    // vtab_of supplies one, else the general double exponentiation. vtab_of may return NULL
    // without this being a failure.
    if (ok && dsa->meth->mod_exp != nullptr)
        ok = tamzel::call(dsa->meth->mod_exp, dsa, t1, dsa->params.g, u1, dsa->pub_key, u2, dsa->params.p, ctx,
                          mont) != 0;
    else if (ok && mont != nullptr && (vt = tamzel::dsa::vtab_of(dsa, mont, ctx, false)) != nullptr)
        ok = tamzel::dsa::vtab_exp(t1, vt, u1, u2, mont, ctx);
    else if (ok)
        ok = BN_mod_exp2_mont(t1, dsa->params.g, u1, dsa->pub_key, u2, dsa->params.p, ctx, mont) != 0;
    ok = ok && BN_mod_nonneg(u1, t1, q, ctx);
    if (!ok) {
        VARL_RAISE_AS("dsa_do_verify", ERR_LIB_DSA, ERR_R_BN_LIB);
        return -1;
    }
    // For a valid signature g^u1 y^u2 equals g^k, so reducing it mod q gives r back.
    return BN_compare_magnitude(u1, r) == 0 ? 1 : 0;
}

DSA_SIG* DSA_sign_digest(const unsigned char* dgst, int dlen, DSA* dsa) {
    return tamzel::call(dsa->meth->sign, dgst, dlen, dsa);
}

int DSA_verify_digest(const unsigned char* dgst, int dgst_len, const DSA_SIG* sig, DSA* dsa) {
    return tamzel::call(dsa->meth->verify, dgst, dgst_len, sig, dsa);
}

int DSA_prepare_nonce(DSA* dsa, BN_CTX* ctx, BIGNUM** kinvp, BIGNUM** rp) {
    return tamzel::call(dsa->meth->sign_setup, dsa, ctx, kinvp, rp);
}

// Uses q for both r and s as an upper bound, since real values are smaller. A 160-bit q needs a
// leading zero byte, so each integer takes 2 + 21 bytes and the result is 2 + 46 = 48. Returns -1
// without q.
int DSA_query_size(const DSA* dsa) {
    if (dsa->params.q == nullptr) return -1;
    DSA_SIG sig = {const_cast<BIGNUM*>(dsa->params.q), const_cast<BIGNUM*>(dsa->params.q)};
    int n = DSA_SIG_to_der(&sig, nullptr);
    return n < 0 ? 0 : n;
}

int varl_dsa_sign_into_der(int, const unsigned char* dgst, int dlen, unsigned char* out, unsigned int* outlen,
                           DSA* dsa) {
    // An object with a library context and the default method is signed directly; others go
    // through their method's sign function, so a replacement is honoured.
    DSA_SIG* s = dsa->libctx != nullptr && dsa->meth == DSA_query_default_method()
                     ? varl_dsa_do_sign_int(dgst, dlen, dsa)
                     : DSA_sign_digest(dgst, dlen, dsa);
    if (s == nullptr) {
        *outlen = 0;
        return 0;
    }
    unsigned char* p = out;
    // p is a copy because the encoder moves the pointer it is given past the bytes written.
    int n = DSA_SIG_to_der(s, &p);
    DSA_SIG_release(s);
    if (n < 0) {
        *outlen = 0;
        return 0;
    }
    *outlen = static_cast<unsigned int>(n);
    return 1;
}

int DSA_sign_to_der(int type, const unsigned char* dgst, int dlen, unsigned char* sig, unsigned int* siglen,
                    DSA* dsa) {
    return varl_dsa_sign_into_der(type, dgst, dlen, sig, siglen, dsa);
}

// Returns -1 for input that does not decode or is not in canonical form, and otherwise the result
// of DSA_verify_digest.
int DSA_verify_der(int, const unsigned char* dgst, int dgst_len, const unsigned char* sigbuf, int siglen, DSA* dsa) {
    DSA_SIG* s = DSA_SIG_new();
    if (s == nullptr) return -1;
    int ret = -1;
    const unsigned char* p = sigbuf;
    unsigned char* der = nullptr;
    int derlen = -1;
    // Only the one DER encoding is accepted: it must re-encode to the input.
    if (siglen >= 0 && DSA_SIG_from_der(&s, &p, siglen) != nullptr) {
        derlen = DSA_SIG_to_der(s, &der);
        // Trailing bytes fail the length test: a 46-byte encoding followed by one more byte has
        // siglen 47 but derlen 46.
        if (derlen == siglen && std::memcmp(sigbuf, der, static_cast<size_t>(derlen)) == 0)
            ret = DSA_verify_digest(dgst, dgst_len, s, dsa);
    }
    if (der != nullptr) VARL_clear_free(der, static_cast<size_t>(derlen));
    DSA_SIG_release(s);
    return ret;
}

// Signature values.

DSA_SIG* DSA_SIG_new(void) {
    // r and s start as NULL, which DSA_SIG_from_der and DSA_SIG_to_der test for.
    auto* sig = static_cast<DSA_SIG*>(VARL_zalloc(sizeof(DSA_SIG)));
    if (sig == nullptr) VARL_RAISE(ERR_LIB_DSA, ERR_R_MALLOC_FAILURE);
    return sig;
}

void DSA_SIG_release(DSA_SIG* sig) {
    if (sig == nullptr) return;
    BN_wipe_and_destroy(sig->r);
    BN_wipe_and_destroy(sig->s);
    VARL_free(sig);
}

// The pointers handed out stay owned by sig and are valid only until it is released or given a new
// pair. Either output may be NULL.
void DSA_SIG_peek_pair(const DSA_SIG* sig, const BIGNUM** r, const BIGNUM** s) {
    if (r != nullptr) *r = sig->r;
    if (s != nullptr) *s = sig->s;
}

// Takes ownership of r and s on success; on failure they remain the caller's. They must not be the
// numbers sig already holds, which are destroyed first.
int DSA_SIG_attach_pair(DSA_SIG* sig, BIGNUM* r, BIGNUM* s) {
    if (r == nullptr || s == nullptr) return 0;
    BN_wipe_and_destroy(sig->r);
    BN_wipe_and_destroy(sig->s);
    sig->r = r;
    sig->s = s;
    return 1;
}

// Encodes in two passes, one to measure and one to write. A NULL out asks for the length only; a
// NULL *out gets a new buffer that the caller frees, with *out at its start; otherwise the bytes
// go to *out, which must have room, and *out is advanced past them. Returns -1 on failure.
int DSA_SIG_to_der(const DSA_SIG* sig, unsigned char** out) {
    if (sig == nullptr || sig->r == nullptr || sig->s == nullptr) return -1;
    WPACKET m{};
    size_t len = 0;
    bool ok = WPACKET_init_measure(&m, 0) && varl_der_write_sig_pair(&m, sig->r, sig->s) && WPACKET_complete(&m) &&
              WPACKET_bytes_written(&m, &len);
    if (!ok) {
        WPACKET_release(&m);
        return -1;
    }
    if (out == nullptr) return static_cast<int>(len);
    unsigned char* buf = *out;
    unsigned char* allocated = nullptr;
    if (buf == nullptr && (buf = allocated = static_cast<unsigned char*>(VARL_malloc(len))) == nullptr) return -1;
    WPACKET w{};
    ok = WPACKET_init_fixed_len(&w, buf, len, 0) && varl_der_write_sig_pair(&w, sig->r, sig->s) &&
         WPACKET_complete(&w);
    if (!ok) {
        WPACKET_release(&w);
        VARL_free(allocated);
        return -1;
    }
    *out = allocated != nullptr ? allocated : buf + len;
    return static_cast<int>(len);
}

// Decodes into *psig if it exists, reusing its numbers, or else into a new object that is also
// stored in *psig.
DSA_SIG* DSA_SIG_from_der(DSA_SIG** psig, const unsigned char** in, long length) {
    if (length < 0) return nullptr;
    DSA_SIG* sig = psig != nullptr && *psig != nullptr ? *psig : nullptr;
    const bool fresh = sig == nullptr;
    if (fresh && (sig = DSA_SIG_new()) == nullptr) return nullptr;
    BIGNUM* r = sig->r != nullptr ? sig->r : BN_new();
    BIGNUM* s = sig->s != nullptr ? sig->s : BN_new();
    const bool ok = r != nullptr && s != nullptr && varl_der_read_sig_pair(r, s, in, static_cast<size_t>(length)) != 0;
    // Attached even after a failed decode, so that the object owns whatever was allocated and
    // releasing it frees both numbers.
    if (sig->r == nullptr) sig->r = r;
    if (sig->s == nullptr) sig->s = s;
    if (!ok) {
        // An object passed in by the caller stays theirs on failure, though its r and s may have
        // changed.
        if (fresh) DSA_SIG_release(sig);
        return nullptr;
    }
    if (fresh && psig != nullptr) *psig = sig;
    return sig;
}

}  // extern "C"

TAMZEL_SLOT(DSA_SIG_new, DSA_SIG_new);
TAMZEL_SLOT(DSA_SIG_release, DSA_SIG_release);
TAMZEL_SLOT(DSA_SIG_to_der, DSA_SIG_to_der);
TAMZEL_SLOT(DSA_SIG_from_der, DSA_SIG_from_der);
TAMZEL_SLOT(DSA_sign_digest, DSA_sign_digest);
TAMZEL_SLOT(DSA_verify_digest, DSA_verify_digest);
TAMZEL_SLOT(DSA_query_size, DSA_query_size);
TAMZEL_SLOT(DSA_prepare_nonce, DSA_prepare_nonce);
TAMZEL_SLOT(DSA_sign_to_der, DSA_sign_to_der);
TAMZEL_SLOT(DSA_verify_der, DSA_verify_der);
TAMZEL_SLOT(DSA_SIG_peek_pair, DSA_SIG_peek_pair);
TAMZEL_SLOT(DSA_SIG_attach_pair, DSA_SIG_attach_pair);
