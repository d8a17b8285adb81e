// The x86-64 field form's inversion and power (p-5)/8 and the X25519
// ladder on it, run when the processor has MULX and ADCX/ADOX; nothing is
// built on other processors.
#include "crypto/ec/curve25519/curve25519_field64.h"
#include "crypto/ec/curve25519/curve25519_local.h"

#if TAMZEL_X86

#include "internal/wiped.h"

namespace tamzel::c25519::x64 {

namespace {

void sqr_times(fe& out, const fe& f, int n) {
    fe_sqr(out, f);
    for (int i = 1; i < n; ++i) fe_sqr(out, out);
}

// t0 = z^11 and t1 = z^(2^250 - 1).
void pow_2_250_1(fe& t0, fe& t1, const fe& z) {
    Wiped<fe> w2, w3;
    fe &t2 = w2, &t3 = w3;
    fe_sqr(t0, z);         // z^2
    sqr_times(t1, t0, 2);  // z^8
    fe_mul(t1, z, t1);     // z^9
    fe_mul(t0, t0, t1);    // z^11
    fe_sqr(t2, t0);        // z^22
    fe_mul(t1, t1, t2);    // z^(2^5 - 1)
    sqr_times(t2, t1, 5);
    fe_mul(t1, t2, t1);  // z^(2^10 - 1)
    sqr_times(t2, t1, 10);
    fe_mul(t2, t2, t1);  // z^(2^20 - 1)
    sqr_times(t3, t2, 20);
    fe_mul(t2, t3, t2);  // z^(2^40 - 1)
    sqr_times(t2, t2, 10);
    fe_mul(t1, t2, t1);  // z^(2^50 - 1)
    sqr_times(t2, t1, 50);
    fe_mul(t2, t2, t1);  // z^(2^100 - 1)
    sqr_times(t3, t2, 100);
    fe_mul(t2, t3, t2);  // z^(2^200 - 1)
    sqr_times(t2, t2, 50);
    fe_mul(t1, t2, t1);  // z^(2^250 - 1)
}

// The ladder's working state, wiped on the way out.
struct Ladder {
    fe x1, x2, z2, x3, z3, tmp0, tmp1;
};

}  // namespace

// By divsteps on the canonical value.
void fe_invert(fe& out, const fe& z) {
    SecretBuffer<32> s;
    Wiped<fe> w;
    fe_store(s, z);
    fe_load(w, s);
    gf25519_invert_canonical(out.v, w->v);
}

void fe_pow_p58(fe& out, const fe& z) {
    Wiped<fe> w0, w1;
    fe &t0 = w0, &t1 = w1;
    pow_2_250_1(t0, t1, z);
    sqr_times(t1, t1, 2);  // z^(2^252 - 4)
    fe_mul(out, t1, z);    // z^(2^252 - 3)
}

void x25519_ladder(uint8_t out[32], const uint8_t k[32], const fe& u) {
    Wiped<Ladder> w;
    Ladder& l = w;
    l.x1 = u;
    l.x2 = fe{{1, 0, 0, 0}};
    l.z2 = fe{};
    l.x3 = u;
    l.z3 = fe{{1, 0, 0, 0}};
    uint64_t swap = 0;
    for (int pos = 254; pos >= 0; --pos) {
        const uint64_t b = (k[pos >> 3] >> (pos & 7)) & 1u;
        swap ^= b;
        fe_cswap(l.x2, l.x3, swap);
        fe_cswap(l.z2, l.z3, swap);
        swap = b;
        // RFC 7748 section 5, with z2 = E (BB + 121666 E) = E (AA + a24 E).
        fe_sub(l.tmp0, l.x3, l.z3);   // D
        fe_sub(l.tmp1, l.x2, l.z2);   // B
        fe_add(l.x2, l.x2, l.z2);     // A
        fe_add(l.z2, l.x3, l.z3);     // C
        fe_mul(l.z3, l.tmp0, l.x2);   // DA
        fe_mul(l.z2, l.z2, l.tmp1);   // CB
        fe_sqr(l.tmp0, l.tmp1);       // BB
        fe_sqr(l.tmp1, l.x2);         // AA
        fe_add(l.x3, l.z3, l.z2);     // DA + CB
        fe_sub(l.z2, l.z3, l.z2);     // DA - CB
        fe_mul(l.x2, l.tmp1, l.tmp0); // AA BB
        fe_sub(l.tmp1, l.tmp1, l.tmp0);  // E
        fe_sqr(l.z2, l.z2);
        fe_mul_121666(l.z3, l.tmp1);
        fe_sqr(l.x3, l.x3);
        fe_add(l.tmp0, l.tmp0, l.z3);
        fe_mul(l.z3, l.x1, l.z2);
        fe_mul(l.z2, l.tmp1, l.tmp0);
    }
    // Bit 0 of the clamped scalar is 0: no swap is pending.
    fe_invert(l.z2, l.z2);
    fe_mul(l.x2, l.x2, l.z2);
    fe_store(out, l.x2);
}

}  // namespace tamzel::c25519::x64

#endif
