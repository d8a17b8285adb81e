// Entry points of the fixed-width NIST curve forms: the form the opener's
// capability word picks.
#include "internal/ec_fixed.h"

#include "crypto/ec/ecp_fixed_local.h"
#include "internal/mem.h"

namespace tamzel::ec::fixed {

// Checks that each span has the length its curve calls for, and that an output pointer is not
// null, then passes bare pointers to one of two builds of the same operations. The builds receive
// no lengths, so a size mistake has to be stopped here. Whether a scalar is in range is not tested
// at this level. Every curve is reported as available, since the portable build is there on any
// processor.
bool available(Curve) { return true; }

#if TAMZEL_X86
// The capability word is read at each call, and only the chosen arm of the conditional is
// evaluated. The argument is a whole call expression, so pasting it after the namespace selects
// the build.
#define TAMZEL_EC_PICK(call) ((varl_ppccap() & VARNEL_X86_ADX) ? x86_adx::call : portable::call)
#else
#define TAMZEL_EC_PICK(call) portable::call
#endif

bool mul_base(Curve c, std::span<const uint8_t> k, Affine* out) {
    if (k.size() != field_bytes(c) || out == nullptr) return false;
    return TAMZEL_EC_PICK(mul_base(c, k.data(), out));
}

bool mul_point(Curve c, std::span<const uint8_t> k, const Affine& p, Affine* out) {
    if (k.size() != field_bytes(c) || out == nullptr) return false;
    return TAMZEL_EC_PICK(mul_point(c, k.data(), p, out));
}

bool mul_double(Curve c, std::span<const uint8_t> a, std::span<const uint8_t> b, const Affine& p,
                Affine* out) {
    if (a.size() != field_bytes(c) || b.size() != field_bytes(c) || out == nullptr) return false;
    return TAMZEL_EC_PICK(mul_double(c, a.data(), b.data(), p, out));
}

int mul_double_x_is(Curve c, std::span<const uint8_t> a, std::span<const uint8_t> b, const Affine& p,
                    std::span<const uint8_t> x1, std::span<const uint8_t> x2) {
    const size_t len = field_bytes(c);
    // An empty x2 is allowed and means there is one candidate; any other wrong length gives -1.
    if (a.size() != len || b.size() != len || x1.size() != len || (!x2.empty() && x2.size() != len)) return -1;
    const uint8_t* cand[2] = {x1.data(), x2.data()};
    // With x2 empty the count is 1, which keeps cand[1] out of the comparison.
    return TAMZEL_EC_PICK(mul_double_x_is(c, a.data(), b.data(), p, cand, x2.empty() ? 1 : 2));
}

int ecdsa_verify(Curve c, std::span<const uint8_t> r, std::span<const uint8_t> s, std::span<const uint8_t> m,
                 const Affine& q) {
    const size_t len = field_bytes(c);
    if (r.size() != len || s.size() != len || m.size() != len) return -2;
    return TAMZEL_EC_PICK(ecdsa_verify(c, r.data(), s.data(), m.data(), q));
}

bool order_inverse(Curve c, std::span<const uint8_t> k, uint8_t* out) {
    if (k.size() != field_bytes(c) || out == nullptr) return false;
    return TAMZEL_EC_PICK(order_inverse(c, k.data(), out));
}

bool order_reduce_wide(Curve c, std::span<const uint8_t> in, uint8_t* out) {
    // The input is twice the field width, for example 64 bytes for P-256.
    if (in.size() != 2 * field_bytes(c) || out == nullptr) return false;
    return TAMZEL_EC_PICK(order_reduce_wide(c, in.data(), out));
}

bool ecdsa_s(Curve c, std::span<const uint8_t> kinv, std::span<const uint8_t> r, std::span<const uint8_t> d,
             std::span<const uint8_t> m, uint8_t* out) {
    const size_t len = field_bytes(c);
    if (kinv.size() != len || r.size() != len || d.size() != len || m.size() != len || out == nullptr)
        return false;
    return TAMZEL_EC_PICK(ecdsa_s(c, kinv.data(), r.data(), d.data(), m.data(), out));
}

#undef TAMZEL_EC_PICK

}  // namespace tamzel::ec::fixed
