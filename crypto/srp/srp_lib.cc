// SRP-6a arithmetic (RFC 5054 section 2.5, RFC 2945): x, u, k, A, B, both
// premaster secrets and the RFC 5054 appendix A groups. Secret exponents go
// through the constant-time exponentiation; secret temporaries are wiped.
#include <string.h>

#include <memory>

#include "crypto/srp/srp_group_data.h"
#include "crypto/srp/srp_local.h"
#include "internal/bn.h"
#include "internal/constant_time.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/bn.h"
#include "varnel/srp.h"

namespace tamzel::srp {

// A failed fetch, allocation or init is not reported here: it leaves ok_ false, and the first
// update or final then returns false.
Sha1::Sha1(VARL_LIBRARY_CONTEXT* libctx, const char* propq)
    : md_(EVP_MD_obtain(libctx, "SHA1", propq)), ctx_(EVP_MD_CTX_alloc()), ok_(false) {
    ok_ = md_ != nullptr && ctx_ != nullptr && EVP_DigestInitFresh(ctx_, md_) == 1;
}

Sha1::~Sha1() {
    EVP_MD_CTX_dispose(ctx_);
    EVP_MD_release(md_);
}

// A failure sticks: ok_ turns false and later calls stop at it, so a caller may chain several
// updates with final and test the chain once.
bool Sha1::update(const void* data, size_t len) { return ok_ && (ok_ = EVP_DigestUpdate(ctx_, data, len) == 1); }

// The length check refuses a digest that does not come out at kShaLen bytes, the size callers give
// their buffers.
bool Sha1::final(unsigned char out[kShaLen]) {
    unsigned int n = 0;
    return ok_ && EVP_DigestFinal_ex(ctx_, out, &n) == 1 && n == kShaLen;
}

}  // namespace tamzel::srp

namespace {

using namespace tamzel::srp;
using namespace tamzel::srp::data;

// Wraps a constant limb array as a BIGNUM without copying. The const_cast is there because the
// limbs field is not const; the result must stay read-only, which the const tables below keep to.
template <size_t n>
constexpr BIGNUM number(const BN_ULONG (&limbs)[n]) {
    return BIGNUM{const_cast<BN_ULONG*>(limbs), static_cast<int32_t>(n), static_cast<int32_t>(n), 0,
                  BN_FLAG_STATIC_LIMBS};
}

const BN_ULONG kG2 = 2, kG5 = 5, kG19 = 19;
const BIGNUM kGen2 = {const_cast<BN_ULONG*>(&kG2), 1, 1, 0, BN_FLAG_STATIC_LIMBS};
const BIGNUM kGen5 = {const_cast<BN_ULONG*>(&kG5), 1, 1, 0, BN_FLAG_STATIC_LIMBS};
const BIGNUM kGen19 = {const_cast<BN_ULONG*>(&kG19), 1, 1, 0, BN_FLAG_STATIC_LIMBS};
// The index is what ties these to the table below: kPrimes[0] is the 2048-bit row, [1] the
// 1536-bit and [2] the 1024-bit one. Reordering this list means changing those rows too.
const BIGNUM kPrimes[] = {number(kN2048), number(kN1536), number(kN1024)};

// The groups of 3072 bits and up are RFC 3526's (RFC 5054 appendix A).
const SRP_GROUP_ROW kKnown[] = {
    {"8192", &kGen19, &tamzel::bn::modp::k8192}, {"6144", &kGen5, &tamzel::bn::modp::k6144},
    {"4096", &kGen5, &tamzel::bn::modp::k4096},  {"3072", &kGen5, &tamzel::bn::modp::k3072},
    {"2048", &kGen2, &kPrimes[0]},               {"1536", &kGen2, &kPrimes[1]},
    {"1024", &kGen2, &kPrimes[2]},
};

// Wipes as it frees, so each Bn below, secret or not, is cleared on early returns as well as on
// success.
struct BnFree {
    void operator()(BIGNUM* b) const { BN_wipe_and_destroy(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct CtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_destroy(c); }
};
using BnCtx = std::unique_ptr<BN_CTX, CtxFree>;

// SHA-1(PAD(x) | PAD(y)) as a number. x and y must be below N; N itself is
// let through only as the very object (k = H(N | PAD(g))).
BIGNUM* srp_hash_padded_pair(const BIGNUM* x, const BIGNUM* y, const BIGNUM* N, VARL_LIBRARY_CONTEXT* libctx,
                         const char* propq) {
    if (x == nullptr || y == nullptr || N == nullptr) return nullptr;
    if ((x != N && BN_compare(x, N) >= 0) || (y != N && BN_compare(y, N) >= 0)) return nullptr;
    // BN_compare is signed, so a negative number passes the test above and has to be stopped here;
    // the byte conversion would drop its sign.
    if (BN_sign_negative(x) || BN_sign_negative(y)) return nullptr;
    // The width comes from N and not from the values, since both sides of the protocol must hash
    // the same bytes. For a 1024-bit N, len is 128 and buf 256 bytes, and g = 2 becomes 127 zero
    // bytes followed by 02.
    const int len = (BN_bit_length(N) + 7) / 8;
    auto* buf = static_cast<unsigned char*>(VARL_malloc(2 * static_cast<size_t>(len)));
    if (buf == nullptr) return nullptr;
    unsigned char dig[kShaLen];
    Sha1 h(libctx, propq);
    BIGNUM* r = nullptr;
    if (BN_to_bytes_be_padded(x, buf, len) == len && BN_to_bytes_be_padded(y, buf + len, len) == len &&
        h.update(buf, 2 * static_cast<size_t>(len)) && h.final(dig))
        r = BN_from_bytes_be(dig, kShaLen, nullptr);
    VARL_free(buf);
    return r;
}

// N is passed both as the first value and as the modulus; that same pointer is what gets it past
// the below-N check.
BIGNUM* compute_k(const BIGNUM* N, const BIGNUM* g, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    return srp_hash_padded_pair(N, g, N, libctx, propq);
}

// A fresh number marked for the constant-time paths.
BIGNUM* secret_number() {
    BIGNUM* b = BN_new();
    if (b != nullptr) BN_add_flags(b, BN_FLAG_CONSTANT_TIME);
    return b;
}

}  // namespace

extern "C" {

// Returns null when A or B is not below N, so reduced public values are a precondition and not
// something done here.
BIGNUM* SRP_compute_u_ex(const BIGNUM* A, const BIGNUM* B, const BIGNUM* N, VARL_LIBRARY_CONTEXT* libctx,
                         const char* propq) {
    return srp_hash_padded_pair(A, B, N, libctx, propq);
}

BIGNUM* SRP_compute_u(const BIGNUM* A, const BIGNUM* B, const BIGNUM* N) {
    return SRP_compute_u_ex(A, B, N, nullptr, nullptr);
}

// Computes x = SHA1(s | SHA1(user ":" pass)). The caller owns the result, which carries no
// constant-time flag: code that uses it as an exponent sets the flag itself, as
// SRP_make_verifier_ex does.
BIGNUM* SRP_compute_x_ex(const BIGNUM* s, const char* user, const char* pass, VARL_LIBRARY_CONTEXT* libctx,
                         const char* propq) {
    if (s == nullptr || user == nullptr || pass == nullptr) return nullptr;
    unsigned char inner[kShaLen], outer[kShaLen];
    {
        Sha1 h(libctx, propq);
        if (!h.update(user, strlen(user)) || !h.update(":", 1) || !h.update(pass, strlen(pass)) || !h.final(inner))
            return nullptr;
    }
    // The salt is hashed as its minimal big-endian bytes, so leading zero bytes of a salt do not
    // count. A 153-bit salt gives (153 + 7) / 8 = 20 bytes.
    const int slen = (BN_bit_length(s) + 7) / 8;
    // A zero salt has length 0; asking for one byte keeps a null result meaning that the
    // allocation failed.
    auto* sb = static_cast<unsigned char*>(VARL_malloc(slen > 0 ? static_cast<size_t>(slen) : 1));
    if (sb == nullptr) {
        VARNEL_wipe(inner, sizeof inner);
        return nullptr;
    }
    BIGNUM* x = nullptr;
    Sha1 h(libctx, propq);
    if (BN_to_bytes_be(s, sb) == slen && h.update(sb, static_cast<size_t>(slen)) && h.update(inner, sizeof inner) &&
        h.final(outer))
        x = BN_from_bytes_be(outer, kShaLen, nullptr);
    VARL_free(sb);
    VARNEL_wipe(inner, sizeof inner);
    VARNEL_wipe(outer, sizeof outer);
    return x;
}

BIGNUM* SRP_compute_x(const BIGNUM* s, const char* user, const char* pass) {
    return SRP_compute_x_ex(s, user, pass, nullptr, nullptr);
}

// A = g^a mod N. The Montgomery exponentiation needs an odd N, which the group primes are.
BIGNUM* SRP_compute_A(const BIGNUM* a, const BIGNUM* N, const BIGNUM* g) {
    if (a == nullptr || N == nullptr || g == nullptr) return nullptr;
    BnCtx ctx(BN_CTX_create());
    Bn A(BN_new());
    if (!ctx || !A || !BN_mod_exp_mont_consttime(A.get(), g, a, N, ctx.get(), nullptr)) return nullptr;
    return A.release();
}

// With small numbers N = 23, g = 5, v = 8, b = 7 and k taken as 3: g^b is 17, k v is 24 mod 23 =
// 1, and B = 18. The functions for the two secrets below carry these numbers on.
BIGNUM* SRP_compute_B_ex(const BIGNUM* b, const BIGNUM* N, const BIGNUM* g, const BIGNUM* v,
                         VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    if (b == nullptr || N == nullptr || g == nullptr || v == nullptr) return nullptr;
    BnCtx ctx(BN_CTX_new_ex(libctx));
    Bn gb(secret_number()), kv(BN_new()), B(BN_new());
    Bn k(compute_k(N, g, libctx, propq));
    // B = (k v + g^b) mod N
    if (!ctx || !gb || !kv || !B || !k || !BN_mod_exp_mont_consttime(gb.get(), g, b, N, ctx.get(), nullptr) ||
        !BN_mod_product(kv.get(), v, k.get(), N, ctx.get()) || !BN_mod_sum(B.get(), gb.get(), kv.get(), N, ctx.get()))
        return nullptr;
    return B.release();
}

BIGNUM* SRP_compute_B(const BIGNUM* b, const BIGNUM* N, const BIGNUM* g, const BIGNUM* v) {
    return SRP_compute_B_ex(b, N, g, v, nullptr, nullptr);
}

// Continuing with N = 23, v = 8 and b = 7, plus A = 4 and u = 2: v^u is 64 mod 23 = 18, A times
// that is 72 mod 23 = 3, and S = 3^7 mod 23 = 2. The client function reaches the same 2.
BIGNUM* SRP_compute_server_secret(const BIGNUM* A, const BIGNUM* v, const BIGNUM* u, const BIGNUM* b,
                                  const BIGNUM* N) {
    if (A == nullptr || v == nullptr || u == nullptr || b == nullptr || N == nullptr) return nullptr;
    BnCtx ctx(BN_CTX_create());
    Bn vu(secret_number()), base(secret_number()), S(BN_new());
    // S = (A v^u mod N)^b mod N
    if (!ctx || !vu || !base || !S || !BN_mod_exp_mont_consttime(vu.get(), v, u, N, ctx.get(), nullptr) ||
        !BN_mod_product(base.get(), A, vu.get(), N, ctx.get()) ||
        !BN_mod_exp_mont_consttime(S.get(), base.get(), b, N, ctx.get(), nullptr))
        return nullptr;
    return S.release();
}

// a (below 2^(32 width), its limbs already allocated to width) at exactly
// `width` limbs, without a branch on its secret limb count: every limb
// below width is read and masked.
bool widen_ct(BIGNUM* a, int width) {
    if (a->allocated < width) return false;  // public: the allocation
    const auto used = static_cast<size_t>(a->used);
    for (int i = 0; i < width; i++) {
        // keep is all ones for a limb in use and zero above it. With used = 30 and width = 32,
        // limbs 30 and 31 are cleared, as they may hold leftovers once used is raised to cover
        // them.
        const BN_ULONG keep = static_cast<BN_ULONG>(tamzel::ct::lt<size_t>(static_cast<size_t>(i), used));
        a->limbs[i] &= keep;
    }
    a->used = width;
    return true;
}

// The same numbers from the client side, with x = 6, a = 4, u = 2 and B = 18: k g^x is 3 * 8 mod
// 23 = 1, the base is 18 - 1 = 17, the exponent is 4 + 2 * 6 = 16, and 17^16 mod 23 = 2, equal to
// the server's S.
BIGNUM* SRP_compute_client_secret_ex(const BIGNUM* N, const BIGNUM* B, const BIGNUM* g, const BIGNUM* x,
                                     const BIGNUM* a, const BIGNUM* u, VARL_LIBRARY_CONTEXT* libctx,
                                     const char* propq) {
    if (N == nullptr || B == nullptr || g == nullptr || x == nullptr || a == nullptr || u == nullptr) return nullptr;
    // B must be a reduced value: the subtraction below works modulo N.
    if (B->negative || BN_compare_magnitude(B, N) >= 0) return nullptr;
    BnCtx ctx(BN_CTX_new_ex(libctx));
    // x is const for the caller, so a private copy is made to carry the constant-time flag.
    Bn xs(BN_duplicate(x)), gx(secret_number()), km(BN_new()), kgx(secret_number()), base(secret_number()),
        ux(secret_number()), exp(secret_number()), S(BN_new());
    // k is public. Its Montgomery form km holds k R, and the Montgomery multiplication by the
    // plain g^x divides R out again, which leaves k g^x mod N with no further conversion.
    Bn k(compute_k(N, g, libctx, propq));
    struct MontFree {
        void operator()(BN_MONT_CTX* m) const { BN_MONT_CTX_destroy(m); }
    };
    std::unique_ptr<BN_MONT_CTX, MontFree> mont(BN_MONT_CTX_new());
    if (!ctx || !xs || !gx || !km || !kgx || !base || !ux || !exp || !S || !k || !mont ||
        !BN_MONT_CTX_setup(mont.get(), N, ctx.get()))
        return nullptr;
    // In the chain below, gx gets room for N->used limbs before the exponentiation, because
    // widen_ct does not allocate and fails when the room is missing. The multiplication after it
    // then works on gx at the full width of N.
    BN_add_flags(xs.get(), BN_FLAG_CONSTANT_TIME);
    // S = (B - k g^x) ^ (a + u x) mod N, every step on x at fixed widths:
    // k g^x through the Montgomery form of the public k, the subtraction
    // modulo N, and the exponent a + u x one limb wider than either part.
    if (bn_ensure_words(gx.get(), N->used) == nullptr ||
        !BN_mod_exp_mont_consttime(gx.get(), g, xs.get(), N, ctx.get(), mont.get()) || !widen_ct(gx.get(), N->used) ||
        !bn_to_mont_form_fixed_top(km.get(), k.get(), mont.get(), ctx.get()) ||
        !bn_mont_multiply_fixed_top(kgx.get(), km.get(), gx.get(), mont.get(), ctx.get()) ||
        !bn_mod_subtract_fixed_top(base.get(), B, kgx.get(), N) ||
        !bn_multiply_fixed_top(ux.get(), u, xs.get(), ctx.get()))
        return nullptr;
    // One limb more than the wider part leaves room for the carry. With a at 4 limbs and ux at 6,
    // width is 7.
    const int width = (a->used > ux->used ? a->used : ux->used) + 1;
    // The sum writes its carry limb at width - 1 whatever it is; its own
    // count would follow the carry, so the count is set here.
    if (!BN_magnitude_sum(exp.get(), a, ux.get())) return nullptr;
    // The top limb may be zero. Counting it anyway keeps the exponent's length independent of the
    // carry, which depends on x.
    exp->used = width;
    if (!BN_mod_exp_mont_consttime(S.get(), base.get(), exp.get(), N, ctx.get(), mont.get())) return nullptr;
    return S.release();
}

BIGNUM* SRP_compute_client_secret(const BIGNUM* N, const BIGNUM* B, const BIGNUM* g, const BIGNUM* x,
                                  const BIGNUM* a, const BIGNUM* u) {
    return SRP_compute_client_secret_ex(N, B, g, x, a, u, nullptr, nullptr);
}

// Gives 1 when v mod N is not zero. An allocation or arithmetic failure gives 0 just as a multiple
// of N does, so a caller must refuse on 0. For N = 23, v = 46 gives 0 and v = 47 gives 1.
static int nonzero_mod(const BIGNUM* v, const BIGNUM* N) {
    if (v == nullptr || N == nullptr) return 0;
    BN_CTX* ctx = BN_CTX_create();
    BIGNUM* r = BN_new();
    const int ok = ctx != nullptr && r != nullptr && BN_mod_nonneg(r, v, N, ctx) && !BN_equals_zero(r);
    BN_destroy(r);
    BN_CTX_destroy(ctx);
    return ok ? 1 : 0;
}

int SRP_check_B_mod_N(const BIGNUM* B, const BIGNUM* N) { return nonzero_mod(B, N); }
// Run this before SRP_compute_server_secret: an A that is a multiple of N makes the base, and so
// S, zero whatever the password.
int SRP_check_A_mod_N(const BIGNUM* A, const BIGNUM* N) { return nonzero_mod(A, N); }

// Compares by value, so g and N may be the caller's own copies. Both must match the same row; the
// returned id belongs to the static table and must not be freed.
const char* SRP_known_group_id(const BIGNUM* g, const BIGNUM* N) {
    if (g == nullptr || N == nullptr) return nullptr;
    for (const auto& row : kKnown)
        if (BN_compare(row.g, g) == 0 && BN_compare(row.N, N) == 0) return row.id;
    return nullptr;
}

const SRP_GROUP_ROW* SRP_known_group_by_id(const char* id) {
    // No id selects the first row, the 8192-bit group, so the order of kKnown decides the default.
    if (id == nullptr) return &kKnown[0];
    for (const auto& row : kKnown)
        if (strcmp(row.id, id) == 0) return &row;
    return nullptr;
}

}  // extern "C"

TAMZEL_SLOT(SRP_compute_x_ex, SRP_compute_x_ex);
TAMZEL_SLOT(SRP_compute_x, SRP_compute_x);
TAMZEL_SLOT(SRP_compute_u_ex, SRP_compute_u_ex);
TAMZEL_SLOT(SRP_compute_u, SRP_compute_u);
TAMZEL_SLOT(SRP_compute_A, SRP_compute_A);
TAMZEL_SLOT(SRP_compute_B_ex, SRP_compute_B_ex);
TAMZEL_SLOT(SRP_compute_B, SRP_compute_B);
TAMZEL_SLOT(SRP_compute_server_secret, SRP_compute_server_secret);
TAMZEL_SLOT(SRP_compute_client_secret_ex, SRP_compute_client_secret_ex);
TAMZEL_SLOT(SRP_compute_client_secret, SRP_compute_client_secret);
TAMZEL_SLOT(SRP_check_B_mod_N, SRP_check_B_mod_N);
TAMZEL_SLOT(SRP_check_A_mod_N, SRP_check_A_mod_N);
TAMZEL_SLOT(SRP_known_group_id, SRP_known_group_id);
TAMZEL_SLOT(SRP_known_group_by_id, SRP_known_group_by_id);
