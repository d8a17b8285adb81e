// Edwards25519 point decoding over arbitrary 32 bytes, then Ed25519
// verification and X25519 on the same bytes as public key and peer value. A
// decoded point lies on the curve and re-encodes canonically: to the input
// itself unless its y was at least p or it set the sign bit of x = 0.
#include <cstring>

#include "fuzz/fuzz_target.h"
#include "internal/curve25519.h"
#include "internal/curve25519_impl.h"
#include "internal/ed25519_tables.h"

using namespace tamzel::c25519;

namespace {

bool on_curve(const ed25519_point_ext& p) {
    // -x^2 + y^2 = 1 + d x^2 y^2 with Z = 1, both sides compared encoded.
    gf25519_elem xx, yy, lhs, rhs, one;
    gf25519_one(one);
    gf25519_square(xx, p.X);
    gf25519_square(yy, p.Y);
    gf25519_sub(lhs, yy, xx);
    gf25519_mul(rhs, xx, yy);
    gf25519_mul(rhs, rhs, kD);
    gf25519_add(rhs, rhs, one);
    uint8_t l[32], r[32];
    gf25519_to_bytes(l, lhs);
    gf25519_to_bytes(r, rhs);
    return std::memcmp(l, r, 32) == 0;
}

}  // namespace

TAMZEL_FUZZ_TARGET(ed25519_point) {
    uint8_t s[32] = {};
    std::memcpy(s, data, size < 32 ? size : 32);
    ed25519_point_ext p;
    if (ed25519_point_decode(p, s)) {
        FUZZ_CHECK(on_curve(p));
        uint8_t e[32], again[32];
        ed25519_point_encode(e, p);
        ed25519_point_ext q;
        FUZZ_CHECK(ed25519_point_decode(q, e));
        ed25519_point_encode(again, q);
        FUZZ_CHECK(std::memcmp(e, again, 32) == 0);
        uint8_t y[32];
        std::memcpy(y, s, 32);
        y[31] &= 0x7f;
        gf25519_elem ye;
        gf25519_from_bytes(ye, y);
        uint8_t canon[32];
        gf25519_to_bytes(canon, ye);
        const bool y_canonical = std::memcmp(canon, y, 32) == 0;
        const bool x_zero = gf25519_is_nonzero(p.X) == 0;
        if (y_canonical && !x_zero) FUZZ_CHECK(std::memcmp(e, s, 32) == 0);
        if (y_canonical && x_zero) FUZZ_CHECK(std::memcmp(e, y, 32) == 0);
    }
    if (size >= 96) {
        const int v = varl_ed25519_signature_verify(data + 96, size - 96, data + 32, s, nullptr, nullptr);
        FUZZ_CHECK(v == 0 || v == 1);
    }
    static constexpr uint8_t kScalar[32] = {0x77, 0x07, 0x6d, 0x0a, 0x73, 0x18, 0xa5, 0x7d};
    uint8_t shared[32];
    const int r = varl_x25519_compute(shared, kScalar, s);
    static constexpr uint8_t kZero[32] = {};
    FUZZ_CHECK((r == 0) == (std::memcmp(shared, kZero, 32) == 0));
    return 0;
}
