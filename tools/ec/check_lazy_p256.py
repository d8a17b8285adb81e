#!/usr/bin/env python3
"""Bounds of the lazily reduced P-256 field (ecp_fixed_field.h, Lazy):
a word-level model of each block of the MULX form in Python's integers,
run over worst-case operands (every limb 2^64 - 1, values near p, near
2^256 - p and near 2^256, powers of two) and random ones. It checks that
every operation takes operands anywhere below 2^256 to a result below 2^256
equal modulo p to the exact one, that no carry the code drops is ever set,
and counts how often the out-of-line second corrections run. Then it runs
the doubling, the addition and the co-Z table step of ecp_fixed_point.h on
the model over inputs at the bounds (every coordinate near p and 2^256)
and checks each result against the same formulas modulo p.

Usage: python3 tools/ec/check_lazy_p256.py [random cases]
"""
import random
import sys

M64 = (1 << 64) - 1
B256 = 1 << 256
P = 2**256 - 2**224 + 2**192 + 2**96 - 1
RINV = pow(B256, -1, P)
P_WORDS = [(P >> (64 * i)) & M64 for i in range(4)]
stats = {"mul_sub_second_add": 0, "add_second_sub": 0, "sub_second_add": 0, "reduce_mask": 0, "ops": 0}


def words(v):
    return [(v >> (64 * i)) & M64 for i in range(4)]


def value(w):
    return sum(x << (64 * i) for i, x in enumerate(w))


def step(t, i0, i1, i2, i3):
    """TAMZEL_EC_P256_STEP on the window t[i0..i3]: exact, or it fails."""
    w0 = t[i0]
    lo, hi = (w0 << 32) & M64, w0 >> 32
    d = w0 - lo
    w, b = d & M64, 1 if d < 0 else 0
    top = w0 - hi - b
    assert top >= 0, "the top word m - y - borrow went below zero"
    s = t[i1] + lo
    t[i1], c = s & M64, s >> 64
    s = t[i2] + hi + c
    t[i2], c = s & M64, s >> 64
    s = t[i3] + w + c
    t[i3], c = s & M64, s >> 64
    s = top + c
    assert s <= M64, "the chain's last carry left the top word"
    t[i0] = s


def reduce_steps(t):
    low = value(t[:4])
    step(t, 0, 1, 2, 3)
    step(t, 1, 2, 3, 0)
    step(t, 2, 3, 0, 1)
    step(t, 3, 0, 1, 2)
    w = value(t[:4])
    assert w <= P, "W above p"
    assert (w * B256 - low) % P == 0 and (w * B256 - low) >= 0
    return w


def sub_h_lazy(h, c):
    d = h - c
    if d < 0:
        d += B256 + P  # the masked add of p, modulo 2^256 with its carry
        if d < B256:  # no carry out: p once more, out of line
            stats["mul_sub_second_add"] += 1
            d += P
        d -= B256
    assert 0 <= d < B256
    return d


def mul_lazy(a, b, c=None):
    assert 0 <= a < B256 and 0 <= b < B256
    stats["ops"] += 1
    t = a * b
    tw = [(t >> (64 * i)) & M64 for i in range(8)]
    h = value(tw[4:])
    if c is not None:
        h = sub_h_lazy(h, c)
    w = reduce_steps(tw)
    s = w + h
    if s >= B256:  # the carry's mask: p subtracted modulo 2^256
        stats["reduce_mask"] += 1
        s = s - P
        assert s < B256
    assert 0 <= s < B256
    want = (a * b - (c or 0) * B256) * RINV % P
    assert s % P == want
    return s


def add_lazy(a, b):
    assert 0 <= a < B256 and 0 <= b < B256
    s = a + b
    if s >= B256:
        r4 = s - B256
        if r4 >= P:  # no borrow: out of line, p again
            stats["add_second_sub"] += 1
            s = s - 2 * P
        else:
            s = s - P
    assert 0 <= s < B256 and s % P == (a + b) % P
    return s


def sub_lazy(a, b):
    assert 0 <= a < B256 and 0 <= b < B256
    d = a - b
    if d < 0:
        if d + P < 0:  # no carry: out of line, p again
            stats["sub_second_add"] += 1
            d += 2 * P
        else:
            d += P
    assert 0 <= d < B256 and d % P == (a - b) % P
    return d


def half(a):
    assert 0 <= a < B256
    t = a + (P if a & 1 else 0)
    h = t >> 1  # RCR from the carry flag: 257 bits shifted down
    assert h < B256 and (2 * h - a) % P == 0
    return h


def add_half_lazy(a):
    return add_lazy(half(a), a)


def canonical(a):
    r = a - P if a >= P else a
    assert 0 <= r < P
    return r


def edges():
    vals = set()
    for v in [0, 1, 2, 3, P - 2, P - 1, P, P + 1, P + 2, B256 - P, B256 - P - 1, B256 - P + 1, 2 * (B256 - P),
              B256 - 1, B256 - 2, B256 - 3, (B256 - 1) // 2, (B256 + P) // 2, P // 2, (P + 1) // 2]:
        vals.add(v % B256)
    for k in range(256):
        vals.add(1 << k)
        vals.add((1 << k) - 1)
        vals.add((B256 - 1) ^ (1 << k))
        vals.add((P + (1 << k)) % B256)
        vals.add((P - (1 << k)) % B256)
    for w in range(16):
        vals.add(value([M64 if (w >> i) & 1 else 0 for i in range(4)]))
    return sorted(vals)


# The formulas of ecp_fixed_point.h on a field F (mul, sqr, mul_sub,
# sqr_sub, add, sub, add_half, neg).
class Lazy:
    mul = staticmethod(lambda a, b: mul_lazy(a, b))
    sqr = staticmethod(lambda a: mul_lazy(a, a))
    mul_sub = staticmethod(lambda a, b, c: mul_lazy(a, b, c))
    sqr_sub = staticmethod(lambda a, c: mul_lazy(a, a, c))
    add = staticmethod(add_lazy)
    sub = staticmethod(sub_lazy)
    add_half = staticmethod(add_half_lazy)
    neg = staticmethod(lambda a: sub_lazy(0, a))


class Exact:
    mul = staticmethod(lambda a, b: a * b * RINV % P)
    sqr = staticmethod(lambda a: a * a * RINV % P)
    mul_sub = staticmethod(lambda a, b, c: (a * b * RINV - c) % P)
    sqr_sub = staticmethod(lambda a, c: (a * a * RINV - c) % P)
    add = staticmethod(lambda a, b: (a + b) % P)
    sub = staticmethod(lambda a, b: (a - b) % P)
    add_half = staticmethod(lambda a: 3 * a * pow(2, -1, P) % P)
    neg = staticmethod(lambda a: -a % P)


def dbl_n(F, x, y, z, n):
    z4 = F.sqr(F.sqr(z))
    for i in range(n):
        g = F.sqr(y)
        t = F.sqr_sub(x, z4)
        b = F.mul(x, g)
        z = F.mul(y, z)
        m = F.add_half(t)
        b2 = F.add(b, b)
        x = F.sqr_sub(m, b2)
        g = F.sqr(g)
        t = F.sub(b, x)
        if i + 1 < n:
            z4 = F.mul(z4, g)
        y = F.mul_sub(m, t, g)
    return x, y, z


def add_terms(F, px, py, pz, qx, qy, qzz, qzzz):
    z1z1 = F.sqr(pz)
    s2 = F.mul(qy, pz)
    u1 = F.mul(px, qzz)
    s1 = F.mul(py, qzzz)
    h = F.mul_sub(qx, z1z1, u1)
    rr = F.mul_sub(s2, z1z1, s1)
    return u1, s1, h, rr


def add_finish(F, u1, s1, h, rr, pz, qz):
    hh = F.sqr(h)
    hhh = F.mul(hh, h)
    v = F.mul(u1, hh)
    w = F.add(F.add(v, v), hhh)
    x = F.sqr_sub(rr, w)
    s1 = F.mul(s1, hhh)
    y = F.mul_sub(F.sub(v, x), rr, s1)
    z = F.mul(F.mul(pz, qz), h)
    return x, y, z


def coz_step(F, dx, dy, dz, qx, qy):
    h = F.sub(dx, qx)
    c = F.sqr(h)
    w1 = F.mul(dx, c)
    w2 = F.mul(qx, c)
    dy_ = F.sub(dy, qy)
    t = F.sub(w1, w2)
    a = F.mul(dy, t)
    sx = F.sub(F.sqr_sub(dy_, w1), w2)
    t = F.sub(w1, sx)
    sy = F.mul_sub(dy_, t, a)
    sz = F.mul(dz, h)
    return sx, sy, sz, w1, a


def formulas(vals, rng, count):
    """Every formula on the model against the exact field, on coordinates at
    the bounds: the results agree modulo p and stay below 2^256."""
    hi_vals = [v for v in vals if v >= P - 2**200 or v < 2**200] + [B256 - 1, P, P - 1, B256 - P]
    for _ in range(count):
        xs = [rng.choice(hi_vals) if rng.random() < 0.7 else rng.randrange(B256) for _ in range(7)]
        n = rng.randrange(1, 9)
        lazy = dbl_n(Lazy, xs[0], xs[1], xs[2], n)
        exact = dbl_n(Exact, xs[0] % P, xs[1] % P, xs[2] % P, n)
        assert all(l < B256 and l % P == e for l, e in zip(lazy, exact)), "doubling"
        lt = add_terms(Lazy, *xs[:7])
        et = add_terms(Exact, *[x % P for x in xs[:7]])
        assert all(l % P == e for l, e in zip(lt, et)), "addition terms"
        lf = add_finish(Lazy, *lt, xs[2], xs[3])
        ef = add_finish(Exact, *et, xs[2] % P, xs[3] % P)
        assert all(l < B256 and l % P == e for l, e in zip(lf, ef)), "addition"
        lc = coz_step(Lazy, *xs[:5])
        ec = coz_step(Exact, *[x % P for x in xs[:5]])
        assert all(l < B256 and l % P == e for l, e in zip(lc, ec)), "co-Z step"


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 20000
    rng = random.Random(256)
    vals = edges()
    print(f"{len(vals)} edge values")
    for a in vals:
        half(a)
        canonical(a)
        for b in vals[:: max(1, len(vals) // 97)]:
            mul_lazy(a, b)
            add_lazy(a, b)
            sub_lazy(a, b)
            add_half_lazy(a)
            for c in (0, P - 1, P, B256 - 1, b):
                mul_lazy(a, b, c)
    for _ in range(count):
        a, b, c = (rng.randrange(B256) for _ in range(3))
        mul_lazy(a, b)
        mul_lazy(a, b, c)
        add_lazy(a, b)
        sub_lazy(a, b)
        add_half_lazy(a)
    # The rare corrections, on purpose: c above H + p, a + b >= 2^256 + p,
    # b above a + p.
    for _ in range(200):
        a = rng.randrange(2**200)
        b = B256 - 1 - rng.randrange(2**200)
        mul_lazy(a, 1, b)
        add_lazy(b, b)
        sub_lazy(a, b)
    assert stats["mul_sub_second_add"] and stats["add_second_sub"] and stats["sub_second_add"]
    formulas(vals, rng, count // 20)
    print("bounds hold:", stats)


if __name__ == "__main__":
    main()
