// g^u1 y^u2 mod p for verification from fixed powers of g and y. Each
// exponent is cut into four pieces of L = ceil(|q| / 4) bits, so the
// product is one of eight bases g^(2^(jL)) and y^(2^(jL)) raised to L-bit
// pieces: one chain of L squarings, each piece by sliding windows of five
// bits over its base's odd powers. The table holds those powers in
// Montgomery form and is made once per object, on its second verification
// (a key that verifies once pays nothing extra), for the g and y it was
// made from. Public values only: nothing here needs constant time.
#include <cstring>

#include "dsa_local.h"
#include "internal/bn.h"
#include "internal/mem.h"

namespace {

constexpr int kPieces = 4;
constexpr int kBases = 2 * kPieces;  // g's pieces, then y's
constexpr int kWindow = 5;
constexpr int kOdd = 1 << (kWindow - 1);

}  // namespace

struct dsa_vtab_st {
    int piece_bits;
    BIGNUM* g;  // the bases the table is for
    BIGNUM* y;
    BIGNUM* odd[kBases][kOdd];  // base^(2i + 1) R
};

namespace {

// base^(2^(jL)) for j < 4 and their odd powers, from the Montgomery form b.
bool fill(DSA_VTAB* t, int first, BIGNUM* b, BN_MONT_CTX* mont, BN_CTX* ctx) {
    tamzel::ffc::Frame f(ctx);
    BIGNUM* b2 = f.get();
    if (b2 == nullptr) return false;
    for (int j = 0; j < kPieces; ++j) {
        BIGNUM** odd = t->odd[first + j];
        if (BN_assign(odd[0], b) == nullptr || !BN_mont_multiply(b2, b, b, mont, ctx)) return false;
        for (int i = 1; i < kOdd; ++i)
            if (!BN_mont_multiply(odd[i], odd[i - 1], b2, mont, ctx)) return false;
        if (j + 1 < kPieces)
            for (int s = 0; s < t->piece_bits; ++s)
                if (!BN_mont_multiply(b, b, b, mont, ctx)) return false;
    }
    return true;
}

DSA_VTAB* build(const BIGNUM* g, const BIGNUM* y, int qbits, BN_MONT_CTX* mont, BN_CTX* ctx) {
    auto* t = static_cast<DSA_VTAB*>(VARL_zalloc(sizeof(DSA_VTAB)));
    if (t == nullptr) return nullptr;
    t->piece_bits = (qbits + kPieces - 1) / kPieces;
    bool ok = (t->g = BN_duplicate(g)) != nullptr && (t->y = BN_duplicate(y)) != nullptr;
    for (int b = 0; ok && b < kBases; ++b)
        for (int i = 0; ok && i < kOdd; ++i) ok = (t->odd[b][i] = BN_new()) != nullptr;
    tamzel::ffc::Frame f(ctx);
    BIGNUM* m = f.get();
    ok = ok && m != nullptr && BN_to_mont_form(m, g, mont, ctx) && fill(t, 0, m, mont, ctx) &&
         BN_to_mont_form(m, y, mont, ctx) && fill(t, kPieces, m, mont, ctx);
    if (!ok) {
        tamzel::dsa::vtab_release(t);
        return nullptr;
    }
    return t;
}

// One piece's sliding window over bits [0, L) of e >> (jL).
struct Piece {
    const BIGNUM* e;
    int base;  // bit offset of the piece in e
    int wvalue = 0, wpos = 0;

    int bit(int i) const { return i >= 0 && BN_test_bit(e, base + i); }

    void open(int i) {
        if (wvalue != 0 || !bit(i)) return;
        int j = i - kWindow + 1;
        while (!bit(j)) ++j;
        wpos = j;
        wvalue = 1;
        for (j = i - 1; j >= wpos; --j) wvalue = (wvalue << 1) | bit(j);
    }
};

}  // namespace

namespace tamzel::dsa {

void vtab_release(DSA_VTAB* t) {
    if (t == nullptr) return;
    BN_destroy(t->g);
    BN_destroy(t->y);
    for (auto& row : t->odd)
        for (BIGNUM* v : row) BN_destroy(v);
    VARL_free(t);
}

const DSA_VTAB* vtab_of(DSA* dsa, BN_MONT_CTX* mont, BN_CTX* ctx, bool at_once) {
    const BIGNUM* p = dsa->params.p;
    const BIGNUM* g = dsa->params.g;
    const BIGNUM* y = dsa->pub_key;
    // Bases in (0, p) only; others take the general exponentiation.
    if (BN_equals_zero(g) || BN_compare(g, p) >= 0 || BN_equals_zero(y) || BN_compare(y, p) >= 0 ||
        BN_sign_negative(g) || BN_sign_negative(y))
        return nullptr;
    auto matches = [&](const DSA_VTAB* t) { return BN_compare(t->g, g) == 0 && BN_compare(t->y, y) == 0; };
    if (!CRYPTO_lock_shared(dsa->lock)) return nullptr;
    DSA_VTAB* stored = dsa->verify_table;
    CRYPTO_lock_release(dsa->lock);
    if (stored != nullptr) return matches(stored) ? stored : nullptr;
    if (!CRYPTO_lock_exclusive(dsa->lock)) return nullptr;
    const bool second = dsa->verified != 0;
    dsa->verified = 1;
    CRYPTO_lock_release(dsa->lock);
    if (!second && !at_once) return nullptr;
    DSA_VTAB* t = build(g, y, BN_bit_length(dsa->params.q), mont, ctx);
    if (t == nullptr || (t = publish(dsa, &dsa->verify_table, t, vtab_release)) == nullptr) return nullptr;
    return matches(t) ? t : nullptr;
}

void forget_vtab(DSA* dsa) {
    vtab_release(dsa->verify_table);
    dsa->verify_table = nullptr;
    dsa->verified = 0;
}

// r = g^u1 y^u2 mod p for 0 <= u1, u2 < 2^(4L).
bool vtab_exp(BIGNUM* r, const DSA_VTAB* t, const BIGNUM* u1, const BIGNUM* u2, BN_MONT_CTX* mont, BN_CTX* ctx) {
    const int L = t->piece_bits;
    if (BN_sign_negative(u1) || BN_sign_negative(u2) || BN_bit_length(u1) > kPieces * L ||
        BN_bit_length(u2) > kPieces * L)
        return false;
    Piece pieces[kBases];
    for (int b = 0; b < kBases; ++b) {
        pieces[b].e = b < kPieces ? u1 : u2;
        pieces[b].base = (b % kPieces) * L;
    }
    tamzel::ffc::Frame f(ctx);
    BIGNUM* acc = f.get();
    if (acc == nullptr) return false;
    bool one = true;
    for (int i = L - 1; i >= 0; --i) {
        if (!one && !BN_mont_multiply(acc, acc, acc, mont, ctx)) return false;
        for (int b = 0; b < kBases; ++b) {
            Piece& pc = pieces[b];
            pc.open(i);
            if (pc.wvalue == 0 || i != pc.wpos) continue;
            const BIGNUM* v = t->odd[b][pc.wvalue >> 1];
            if (one ? BN_assign(acc, v) == nullptr : !BN_mont_multiply(acc, acc, v, mont, ctx)) return false;
            one = false;
            pc.wvalue = 0;
        }
    }
    if (one) return BN_assign_word(r, 1) != 0;
    return BN_from_mont_form(r, acc, mont, ctx) != 0;
}

}  // namespace tamzel::dsa

extern "C" int varl_dsa_verify_power(DSA* dsa, BIGNUM* r, const BIGNUM* u1, const BIGNUM* u2) {
    if (dsa->params.p == nullptr || dsa->params.q == nullptr || dsa->params.g == nullptr || dsa->pub_key == nullptr)
        return 0;
    tamzel::ffc::Pool pool(nullptr);
    if (pool.get() == nullptr) return 0;
    BN_MONT_CTX* mont = tamzel::dsa::mont_of(dsa, pool.get());
    const DSA_VTAB* t = mont != nullptr ? tamzel::dsa::vtab_of(dsa, mont, pool.get(), true) : nullptr;
    return t != nullptr && tamzel::dsa::vtab_exp(r, t, u1, u2, mont, pool.get()) ? 1 : 0;
}
