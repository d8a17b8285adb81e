// The group of the internal curve -x^2 + y^2 = 1 + d x^2 y^2, d = -39082:
// extended-coordinate doubling and addition, the isogeny to and from
// edwards448 in decoding and encoding, the constant-time signed comb for
// multiples of B' and the variable-time wNAF double multiplication.
#include <cstring>
#include <initializer_list>

#include "crypto/ec/curve448/ed448_tables.h"
#include "internal/curve448_impl.h"
#include "varnel/crypto.h"

namespace tamzel::c448 {

namespace {

// Points are held as X, Y, Z, T with x = X/Z, y = Y/Z and XY = ZT, and are combined with addends
// holding y - x, y + x and a multiple of T. Decoding maps onto the internal curve, the two
// multiplications work there, and encoding maps back. Addition reads T but doubling and encoding
// do not, so a step called with no_t leaves T unusable for a following addition.
constexpr uint32_t kTwoD = 78164;      // -2d
constexpr uint32_t kEdwardsD = 39081;  // -d of edwards448

void wipe_elems(std::initializer_list<gf448*> es) {
    for (gf448* e : es) VARNEL_wipe(e, sizeof *e);
}

// Entry (16 comb + index) of the comb table, read in full. CT.
void comb_pick(ed448_point_addend& out, int comb, uint32_t index) {
    std::memset(&out, 0, sizeof out);
    // Only j = index makes the difference 0, which wraps to 0xffffffff and has its top bit set;
    // other j give at most 14. One entry is thus ORed into the zeroed out.
    for (uint32_t j = 0; j < 16; ++j) {
        // All ones only for j = index.
        const gf448_limb m = static_cast<gf448_limb>(0) - static_cast<gf448_limb>(((j ^ index) - 1) >> 31 & 1);
        const ed448_point_addend& e = kBaseComb[16 * comb + j];
        for (int i = 0; i < kLimbs; ++i) {
            out.a.l[i] |= m & e.a.l[i];
            out.b.l[i] |= m & e.b.l[i];
            out.c.l[i] |= m & e.c.l[i];
        }
    }
}

// Bit pos of s, 0 at 446 and above.
uint32_t scalar_bit(const scalar448& s, int pos) {
    if (pos >= 446) return 0;
    return (s.w[pos / 32] >> (pos % 32)) & 1;
}

}  // namespace

void ed448_point_set_neutral(ed448_point& p) {
    p.X = kZero;
    p.Y = kOne;
    p.Z = kOne;
    p.T = kZero;
}

// b becomes 2XY as (X + Y)^2 - (X^2 + Y^2). p.T is scratch for Y^2 - X^2 and keeps that value
// under no_t.
void ed448_point_double(ed448_point& p, bool no_t) {
    gf448 a, b, c, d;
    gf448_square(c, p.X);
    gf448_square(a, p.Y);
    gf448_add_nr(d, c, a);
    gf448_add_nr(p.T, p.Y, p.X);
    gf448_square(b, p.T);
    gf448_sub_bias(b, b, d, 3);
    gf448_sub(p.T, a, c);
    gf448_square(p.X, p.Z);
    gf448_add_nr(p.Z, p.X, p.X);
    gf448_sub_bias(a, p.Z, p.T, 4);
    gf448_mul(p.X, a, b);
    gf448_mul(p.Z, p.T, a);
    gf448_mul(p.Y, p.T, d);
    if (!no_t) gf448_mul(p.T, b, d);
    wipe_elems({&a, &b, &c, &d});
}

namespace {

// The affine addition with qa, qb exchanged and the sign of the c term
// chosen by neg (the subtraction).
void add_affine(ed448_point& p, const gf448& qa, const gf448& qb, const gf448& qc, bool neg, bool no_t) {
    gf448 a, b, c;
    gf448_sub(b, p.Y, p.X);
    gf448_mul(a, qa, b);
    gf448_add_nr(b, p.X, p.Y);
    gf448_mul(p.Y, qb, b);
    gf448_mul(p.X, qc, p.T);
    gf448_add_nr(c, a, p.Y);
    gf448_sub(b, p.Y, a);
    // Negating an addend exchanges y - x with y + x, which the callers do by argument order, and
    // flips the c term, done here by swapping the sum with the difference.
    if (neg) {
        gf448_add_nr(p.Y, p.Z, p.X);
        gf448_sub(a, p.Z, p.X);
    } else {
        gf448_sub(p.Y, p.Z, p.X);
        gf448_add_nr(a, p.X, p.Z);
    }
    gf448_mul(p.Z, a, p.Y);
    gf448_mul(p.X, p.Y, b);
    gf448_mul(p.Y, a, c);
    if (!no_t) gf448_mul(p.T, b, c);
    wipe_elems({&a, &b, &c});
}

}  // namespace

void ed448_point_add_addend(ed448_point& p, const ed448_point_addend& q, bool no_t) {
    add_affine(p, q.a, q.b, q.c, false, no_t);
}

void ed448_point_sub_addend(ed448_point& p, const ed448_point_addend& q, bool no_t) {
    add_affine(p, q.b, q.a, q.c, true, no_t);
}

void ed448_point_add_addend_z(ed448_point& p, const ed448_point_addend_z& q, bool no_t) {
    // Bringing both points over one denominator first lets add_affine serve unchanged.
    gf448_mul(p.Z, p.Z, q.z);
    add_affine(p, q.a, q.b, q.c, false, no_t);
}

void ed448_point_sub_addend_z(ed448_point& p, const ed448_point_addend_z& q, bool no_t) {
    gf448_mul(p.Z, p.Z, q.z);
    add_affine(p, q.b, q.a, q.c, true, no_t);
}

void ed448_point_from_addend(ed448_point& p, const ed448_point_addend& q) {
    // Table entries hold the halves (y - x)/2 and (y + x)/2, so their sum is y and their
    // difference x.
    gf448_add(p.Y, q.b, q.a);
    gf448_sub(p.X, q.b, q.a);
    gf448_mul(p.T, p.Y, p.X);
    p.Z = kOne;
}

void ed448_point_to_addend_z(ed448_point_addend_z& q, const ed448_point& p) {
    gf448_sub(q.a, p.Y, p.X);
    gf448_add(q.b, p.X, p.Y);
    gf448 t;
    // c is 2dT and z is 2Z: the whole addend is twice the halved table form, a factor that cancels
    // projectively.
    gf448_mul_small(t, p.T, kTwoD);
    gf448_sub(q.c, kZero, t);
    gf448_add(q.z, p.Z, p.Z);
    VARNEL_wipe(&t, sizeof t);
}

void ed448_point_from_addend_z(ed448_point& p, const ed448_point_addend_z& q) {
    gf448 u, y;
    // u is 2Y and y is 2X, so the result is (4XZ, 4YZ, 4Z^2, 4XY) in the order X, Y, Z, T: the
    // same point without an inversion.
    gf448_add(u, q.b, q.a);
    gf448_sub(y, q.b, q.a);
    gf448_mul(p.T, y, u);
    gf448_mul(p.X, q.z, y);
    gf448_mul(p.Y, q.z, u);
    gf448_square(p.Z, q.z);
    wipe_elems({&u, &y});
}

// Cross products compare X/Y, so Z drops out, and (x, y) and (-x, -y) count as equal.
uint32_t ed448_point_equal(const ed448_point& p, const ed448_point& q) {
    gf448 a, b;
    gf448_mul(a, p.Y, q.X);
    gf448_mul(b, q.Y, p.X);
    return gf448_equal(a, b);
}

uint32_t ed448_point_is_valid(const ed448_point& p) {
    gf448 a, b, c;
    gf448_mul(a, p.X, p.Y);
    gf448_mul(b, p.Z, p.T);
    uint32_t ok = gf448_equal(a, b);
    gf448_square(a, p.X);
    gf448_square(b, p.Y);
    gf448_sub(a, b, a);  // Y^2 - X^2
    gf448_square(b, p.T);
    gf448_mul_small(b, b, 39082);
    gf448_square(c, p.Z);
    gf448_sub(b, c, b);  // Z^2 + d T^2
    ok &= gf448_equal(a, b);
    // All-zero coordinates would satisfy both equations above, so Z is tested separately.
    ok &= ~gf448_equal(p.Z, kZero);
    return ok;
}

// Failures only collect in the mask ok; p is written either way, so the caller must check the mask
// before using p.
uint32_t ed448_point_decode(ed448_point& p, const uint8_t in[57]) {
    uint8_t enc[57];
    std::memcpy(enc, in, sizeof enc);
    const uint32_t sign = 0u - static_cast<uint32_t>(enc[56] >> 7);
    enc[56] &= 0x7f;
    gf448 x, y, num, den, r;
    uint32_t ok = gf448_from_bytes(y, enc);
    // The last byte must be 0 without its sign bit: 0 - 1 wraps and shifts to all ones, while 5 -
    // 1 = 4 shifts to 0.
    ok &= static_cast<uint32_t>(static_cast<int32_t>(static_cast<uint32_t>(enc[56]) - 1) >> 31);

    gf448_square(num, y);
    gf448_mul_small(den, num, kEdwardsD);
    gf448_add(den, den, kOne);  // 1 - d y^2 with d = -39081
    gf448_sub(num, kOne, num);  // 1 - y^2
    // With r = 1/sqrt(num den), r num is sqrt(num/den), so one inverse square root replaces a
    // division and a root.
    gf448_mul(x, num, den);
    ok &= gf448_inv_sqrt(r, x);
    gf448_mul(x, r, num);  // sqrt(num / den)
    gf448_cond_neg(x, gf448_low_bit(x) ^ sign);

    // Through the isogeny, with Z = 1.
    gf448 a, b, c, d, t;
    gf448_square(c, x);
    gf448_square(a, y);
    gf448_add(d, c, a);
    gf448_add_nr(t, y, x);
    gf448_square(b, t);
    gf448_sub_bias(b, b, d, 3);
    gf448_sub(t, a, c);
    gf448 two = kOne;
    two.l[0] = 2;
    // Unlike in ed448_point_double, x^2 + y^2 is subtracted from 2 here, because x^2 has a plus
    // sign in the edwards448 equation.
    gf448_sub(a, two, d);
    gf448_mul(p.X, a, b);
    gf448_mul(p.Z, t, a);
    gf448_mul(p.Y, t, d);
    gf448_mul(p.T, b, d);
    wipe_elems({&x, &y, &num, &den, &r, &a, &b, &c, &d, &t});
    VARNEL_wipe(enc, sizeof enc);
    return ok;
}

void ed448_point_encode(uint8_t out[57], const ed448_point& p) {
    gf448 x, y, z, t, u;
    // Back through the isogeny to edwards448.
    gf448_square(x, p.X);
    gf448_square(t, p.Y);
    gf448_add_nr(u, x, t);
    gf448_add_nr(z, p.Y, p.X);
    gf448_square(y, z);
    gf448_sub_bias(y, y, u, 3);
    gf448_sub(z, t, x);
    gf448_square(x, p.Z);
    gf448_add_nr(t, x, x);
    gf448_sub(t, t, z);
    gf448_mul(x, t, y);
    gf448_mul(y, z, u);
    // z is a common denominator, so one inversion yields both affine coordinates.
    gf448_mul(z, u, t);

    gf448_invert(z, z);
    gf448_mul(t, x, z);  // affine x
    gf448_mul(x, y, z);  // affine y
    gf448_to_bytes(out, x);
    out[56] = static_cast<uint8_t>(gf448_low_bit(t) & 0x80);
    wipe_elems({&x, &y, &z, &t, &u});
}

// u is (Y/X)^2, in which Z cancels. varl_x448_derive_public halves its scalar before the
// multiplication whose result comes here.
void ed448_point_encode_x448(uint8_t out[56], const ed448_point& p) {
    gf448 t, u;
    gf448_invert(t, p.X);
    gf448_mul(u, p.Y, t);
    gf448_square(u, u);
    gf448_to_bytes(out, u);
    wipe_elems({&t, &u});
}

void ed448_point_wipe(ed448_point& p) { VARNEL_wipe(&p, sizeof p); }

void ed448_base_multiply(ed448_point& out, const scalar448& scalar) {
    scalar448 s;
    // A bit b of s stands for the digit 2b - 1, so the 450 positions read below sum to 2s - (2^450
    // - 1). Adding the constant and halving beforehand offset this.
    scalar448_add(s, scalar, kCombAdjustment);
    scalar448_halve(s, s);
    ed448_point_addend e;
    for (int i = 18; i >= 1; --i) {
        if (i != 18) ed448_point_double(out, false);
        for (int j = 0; j < 5; ++j) {
            uint32_t tab = 0;
            // The highest position is 17 + 18 * 24 = 449, so scalar_bit must supply zeros past the
            // scalar's end.
            for (int k = 0; k < 5; ++k) tab |= scalar_bit(s, (i - 1) + 18 * (k + 5 * j)) << k;
            // A clear top bit means a negative entry, found under the complemented index: tab = 5
            // gives 10 with inv all ones, and its opposite tab = 26 gives 10 with inv 0. Sixteen
            // entries thus serve 32 patterns.
            const uint32_t inv = (tab >> 4) - 1;
            tab = (tab ^ inv) & 15;
            comb_pick(e, j, tab);
            gf448_cond_swap(e.a, e.b, inv);
            gf448_cond_neg(e.c, inv);
            // The first entry initialises out, which is not read before. Later, the last addition
            // of a round skips T as a doubling follows, except at i = 1, where the result keeps
            // it.
            if (i == 18 && j == 0)
                ed448_point_from_addend(out, e);
            else
                ed448_point_add_addend(out, e, j == 4 && i != 1);
        }
    }
    VARNEL_wipe(&e, sizeof e);
    scalar448_wipe(s);
}

int scalar448_wnaf_recode(wnaf_record* out, const scalar448& s, int w) {
    // Digits emerge from the lowest up but are consumed from the highest down, so out fills
    // backwards and is then moved to the front. It needs room for places records.
    const int places = 446 / (w + 1) + 3;
    int at = places - 1;
    // Position -1 matches no bit index, so ed448_dual_multiply can compare against this record
    // once the digits run out.
    out[at--] = {-1, 0};
    auto chunk = [&s](int n) -> uint64_t { return (s.w[n / 2] >> (16 * (n % 2))) & 0xffff; };
    uint64_t current = chunk(0);
    const uint32_t window = (1u << (w + 1)) - 1;
    for (int n = 1; n <= 29; ++n) {
        // current holds 16 bits being recoded, 16 of lookahead and a carry; the rounds past the
        // last chunk flush what remains.
        if (n <= 27) current += chunk(n) << 16;
        while ((current & 0xffff) != 0) {
            const uint32_t low = static_cast<uint32_t>(current);
            const int pos = __builtin_ctz(low);
            const uint32_t odd = low >> pos;
            int32_t digit = static_cast<int32_t>(odd & window);
            // For w = 3 and current = 23, the low four bits give 7 and bit 4 is set, so the digit
            // is 7 - 16 = -9. Current becomes 32, whose next digit is 1 at position 5: 32 - 9 =
            // 23.
            if (odd & (1u << (w + 1))) digit -= static_cast<int32_t>(1u << (w + 1));
            current -= static_cast<uint64_t>(static_cast<int64_t>(digit) * (int64_t{1} << pos));
            out[at--] = {pos + 16 * (n - 1), digit};
        }
        current >>= 16;
    }
    const int used = places - 1 - at;  // with the end record
    std::memmove(out, out + at + 1, sizeof(wnaf_record) * static_cast<size_t>(used));
    return used - 1;
}

// Branches and table indexes follow the digits, so both scalars must be public.
void ed448_dual_multiply(ed448_point& out, const scalar448& s1, const scalar448& s2, const ed448_point& P) {
    wnaf_record r1[446 / 6 + 3], r2[446 / 4 + 3];
    const int n1 = scalar448_wnaf_recode(r1, s1, 5);
    const int n2 = scalar448_wnaf_recode(r2, s2, 3);

    ed448_point_addend_z tab[8];
    ed448_point q = P;
    ed448_point_addend_z twice;
    ed448_point_to_addend_z(tab[0], P);
    ed448_point_double(q, false);
    ed448_point_to_addend_z(twice, q);
    q = P;
    ed448_point_add_addend_z(q, twice, false);  // 3P
    ed448_point_to_addend_z(tab[1], q);
    // tab[i] is (2i + 1)P, so an odd digit d is found at d >> 1, as 9 at tab[4]. Digits for w = 3
    // stay within 15 in size, which eight entries cover.
    for (int i = 2; i < 8; ++i) {
        ed448_point_add_addend_z(q, twice, false);
        ed448_point_to_addend_z(tab[i], q);
    }

    if (n1 == 0 && n2 == 0) {
        ed448_point_set_neutral(out);
        return;
    }
    int i1 = 0, i2 = 0, i;
    // Starting at the higher leading digit avoids doubling the neutral point. A leading digit is
    // positive, since a negative one carries into a higher digit, so no sign test is needed.
    if (n2 > 0 && (n1 == 0 || r2[0].pos > r1[0].pos)) {
        i = r2[0].pos;
        ed448_point_from_addend_z(out, tab[r2[0].digit >> 1]);
        i2 = 1;
    } else if (n2 > 0 && r2[0].pos == r1[0].pos) {
        i = r2[0].pos;
        ed448_point_from_addend_z(out, tab[r2[0].digit >> 1]);
        ed448_point_add_addend(out, kBaseOdd[r1[0].digit >> 1], i != 0);
        i1 = i2 = 1;
    } else {
        i = r1[0].pos;
        ed448_point_from_addend(out, kBaseOdd[r1[0].digit >> 1]);
        i1 = 1;
    }
    for (--i; i >= 0; --i) {
        const bool cv = i == r2[i2].pos, cp = i == r1[i1].pos;
        // T is computed only if an addition follows in this round or the result is final; when
        // both digits fall here, the first addition keeps it for the second.
        ed448_point_double(out, i != 0 && !cv && !cp);
        if (cv) {
            const int d = r2[i2++].digit;
            if (d > 0)
                ed448_point_add_addend_z(out, tab[d >> 1], i != 0 && !cp);
            else
                ed448_point_sub_addend_z(out, tab[-d >> 1], i != 0 && !cp);
        }
        if (cp) {
            const int d = r1[i1++].digit;
            if (d > 0)
                ed448_point_add_addend(out, kBaseOdd[d >> 1], i != 0);
            else
                ed448_point_sub_addend(out, kBaseOdd[-d >> 1], i != 0);
        }
    }
}

}  // namespace tamzel::c448
