// X25519 (RFC 7748 section 5): the Montgomery ladder on u coordinates, 255
// fixed steps with masked swaps: four values a step side by side where the
// processor has AVX-512 IFMA (x25519_ifma.cc), else in the x86-64 field form
// where it has MULX and ADCX/ADOX, else in the host's limbs.
#include "internal/curve25519.h"
#include "internal/curve25519_field64.h"
#include "internal/curve25519_impl.h"
#include "internal/mem.h"
#include "internal/wiped.h"
#include "internal/x86cap.h"
#include "varnel/crypto.h"

using namespace tamzel::c25519;

namespace {

// The ladder's working state, wiped on the way out.
template <class E>
struct Ladder {
    E x1, x2, z2, x3, z3, tmp0, tmp1;
};

// The canonical u of X25519(k, peer) in out, k clamped. The field names
// resolve by E's namespace. CT: nothing of k leaks.
template <class E>
void ladder(uint8_t out[32], const uint8_t k[32], const uint8_t peer[32]) {
    tamzel::Wiped<Ladder<E>> w;
    Ladder<E>& l = w;
    gf25519_from_bytes(l.x1, peer);
    gf25519_one(l.x2);
    gf25519_zero(l.z2);
    l.x3 = l.x1;
    gf25519_one(l.z3);
    uint32_t swap = 0;
    for (int pos = 254; pos >= 0; --pos) {
        const uint32_t b = (k[pos >> 3] >> (pos & 7)) & 1u;
        swap ^= b;
        gf25519_cswap(l.x2, l.x3, swap);
        gf25519_cswap(l.z2, l.z3, swap);
        swap = b;
        // RFC 7748: tmp1 = AA, tmp0 = BB after the squarings, x2 = AA BB,
        // z2 = E (BB + 121666 E) = E (AA + a24 E) since BB + E = AA.
        gf25519_sub(l.tmp0, l.x3, l.z3);
        gf25519_sub(l.tmp1, l.x2, l.z2);
        gf25519_add(l.x2, l.x2, l.z2);
        gf25519_add(l.z2, l.x3, l.z3);
        gf25519_mul(l.z3, l.tmp0, l.x2);
        gf25519_mul(l.z2, l.z2, l.tmp1);
        gf25519_square(l.tmp0, l.tmp1);
        gf25519_square(l.tmp1, l.x2);
        gf25519_add(l.x3, l.z3, l.z2);
        gf25519_sub(l.z2, l.z3, l.z2);
        gf25519_mul(l.x2, l.tmp1, l.tmp0);
        gf25519_sub(l.tmp1, l.tmp1, l.tmp0);
        gf25519_square(l.z2, l.z2);
        gf25519_mul_121666(l.z3, l.tmp1);
        gf25519_square(l.x3, l.x3);
        gf25519_add(l.tmp0, l.tmp0, l.z3);
        gf25519_mul(l.z3, l.x1, l.z2);
        gf25519_mul(l.z2, l.tmp1, l.tmp0);
    }
    // Bit 0 of the clamped scalar is 0: no swap is pending.
    gf25519_invert(l.z2, l.z2);
    gf25519_mul(l.x2, l.x2, l.z2);
    gf25519_to_bytes(out, l.x2);
}

}  // namespace

extern "C" int varl_x25519_compute(uint8_t out[32], const uint8_t scalar[32], const uint8_t peer[32]) {
    tamzel::SecretBuffer<32> k;
    for (int i = 0; i < 32; ++i) k.get()[i] = scalar[i];
    k.get()[0] &= 0xf8;
    k.get()[31] = static_cast<uint8_t>((k.get()[31] & 0x7f) | 0x40);
#if TAMZEL_X86
    if (varl_ppccap() & VARNEL_X86_IFMA)
        x25519_ladder_ifma(out, k, peer);
    else if (varl_ppccap() & VARNEL_X86_ADX)
        ladder<x64::fe>(out, k, peer);
    else
#endif
        ladder<gf25519_elem>(out, k, peer);
    static constexpr uint8_t kZero[32] = {};
    return static_cast<int>(static_cast<uint32_t>(CRYPTO_compare_fixed_time(out, kZero, 32)) & 1u);
}
