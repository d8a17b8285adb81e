#!/usr/bin/env python3
"""Writes tests/vectors/ec-gf2m/oracle.txt: scalar products, point sums and
ECDH shared secrets on characteristic-two curves, computed with a textbook
affine oracle for y^2 + xy = x^3 + ax^2 + b over GF(2^m) on Python integers
only (polynomials as bit masks, inversion by the extended Euclidean
algorithm). The curve parameters come from
tests/vectors/curves/named-curves.txt. Run from the repository root; the
output is committed."""

import os
import random
import sys

sys.path[:0] = [os.path.join(os.path.dirname(__file__), "..", d) for d in ("ec", "bn")]
from gen_ec_vectors import load_curves  # noqa: E402
from gen_gf2m_vectors import clmul as pmul, polymod as pmod  # noqa: E402

rng = random.Random(20261228)

MUL_CURVES = ["sect113r1", "sect163k1", "sect163r2", "sect233k1", "sect283k1", "sect409r1", "sect571k1",
              "sect571r1", "c2pnb163v1", "c2tnb191v1", "c2pnb304w1", "Oakley-EC2N-3"]
ECDH_CURVES = ["sect283k1", "sect571r1"]


def pinv(a, f):
    # extended Euclid over GF(2)[x]: u g1 + f h = a g1 ... keeps u = g1 a mod f
    u, v, g1, g2 = a, f, 1, 0
    while u != 1:
        j = u.bit_length() - v.bit_length()
        if j < 0:
            u, v, g1, g2 = v, u, g2, g1
            j = -j
        u ^= v << j
        g1 ^= g2 << j
    return pmod(g1, f)


class Curve:
    def __init__(self, d):
        self.f, self.a, self.b = (int(d[k], 16) for k in ("P", "A", "B"))
        self.m = self.f.bit_length() - 1
        self.g = (int(d["Gx"], 16), int(d["Gy"], 16))
        self.n = int(d["Order"], 16)
        self.h = int(d["Cofactor"], 16)

    def mul_f(self, a, b):
        return pmod(pmul(a, b), self.f)

    def on_curve(self, p):
        if p is None:
            return True
        x, y = p
        return self.mul_f(y, y) ^ self.mul_f(x, y) == self.mul_f(self.mul_f(x, x), x) ^ self.mul_f(self.a, self.mul_f(x, x)) ^ self.b

    def neg(self, p):
        return None if p is None else (p[0], p[0] ^ p[1])

    def add(self, p, q):
        if p is None:
            return q
        if q is None:
            return p
        (x1, y1), (x2, y2) = p, q
        if x1 == x2:
            if y1 != y2 or x1 == 0:
                return None
            lam = x1 ^ self.mul_f(y1, pinv(x1, self.f))
            x3 = self.mul_f(lam, lam) ^ lam ^ self.a
        else:
            lam = self.mul_f(y1 ^ y2, pinv(x1 ^ x2, self.f))
            x3 = self.mul_f(lam, lam) ^ lam ^ x1 ^ x2 ^ self.a
        y3 = self.mul_f(lam, x1 ^ x3) ^ x3 ^ y1
        return (x3, y3)

    def mul(self, k, p):
        if k < 0:
            return self.mul(-k, self.neg(p))
        r = None
        for bit in bin(k)[2:]:
            r = self.add(r, r)
            if bit == "1":
                r = self.add(r, p)
        return r


def hexs(v):
    s = "%X" % v
    return "0" + s if len(s) % 2 else s


def point_lines(name, p):
    if p is None:
        return ["%s = INF" % name]
    return ["%sx = %s" % (name, hexs(p[0])), "%sy = %s" % (name, hexs(p[1]))]


def half_trace(c, t):
    h = t
    for _ in range((c.m - 1) // 2):
        h = c.mul_f(c.mul_f(h, h), c.mul_f(h, h)) ^ t
    return h


def explicit_curve():
    """y^2 + xy = x^3 + x^2 + 1 over GF(2)[x] / (x^127 + x^126 + 1), whose
    middle term lies too close to the top for the fixed-width form. The
    point count is 2^127 + 1 - V_127 (V_0 = 2, V_1 = 1, V_k = V_(k-1) - 2 V_(k-2));
    the point is (x, x z) with z^2 + z = x + a + b / x^2 solved by the half-trace."""
    d = {"P": "%x" % ((1 << 127) | (1 << 126) | 1), "A": "1", "B": "1", "Gx": "0", "Gy": "0", "Order": "1",
         "Cofactor": "1"}
    c = Curve(d)
    v0, v1 = 2, 1
    for _ in range(126):
        v0, v1 = v1, v1 - 2 * v0
    count = (1 << 127) + 1 - v1
    x = 0x1234567
    while True:
        t = x ^ c.a ^ c.mul_f(c.b, pinv(c.mul_f(x, x), c.f))
        z = half_trace(c, t)
        if c.mul_f(z, z) ^ z == t:
            break
        x += 1
    c.g = (x, c.mul_f(x, z))
    assert c.on_curve(c.g) and c.mul(count, c.g) is None
    out = ["[explicit x127]", "P = %s" % hexs(c.f), "A = 01", "B = 01", "Gx = %s" % hexs(c.g[0]),
           "Gy = %s" % hexs(c.g[1]), "Count = %s" % hexs(count), ""]
    for k in [1, 2, count - 1, count, rng.getrandbits(127), rng.getrandbits(127)]:
        out.append("k = %s" % hexs(k))
        out += point_lines("R", c.mul(k, c.g))
        out.append("")
    return out


def main():
    curves = load_curves("tests/vectors/curves/named-curves.txt")
    out = ["# Characteristic-two products k*G, sums P + Q and 2P, and ECDH secrets from a textbook affine",
           "# oracle (tests/ec_gf2m/gen_gf2m_vectors.py) over the curves of tests/vectors/curves/named-curves.txt.",
           ""]
    for name in MUL_CURVES:
        c = Curve(curves[name])
        assert c.on_curve(c.g) and c.mul(c.n, c.g) is None, name
        out.append("[mul %s]" % name)
        n = c.n
        scalars = [0, 1, 2, 3, n - 1, n, n + 1, 2 * n + 5, n * c.h, n * c.h + 1, -1, -(n + 2),
                   rng.getrandbits(c.m), rng.getrandbits(c.m), (1 << (n.bit_length() + 8)) + 7]
        for k in scalars:
            r = c.mul(k, c.g)
            assert c.on_curve(r)
            out.append("k = %s%s" % ("-" if k < 0 else "", hexs(abs(k))))
            out += point_lines("R", r)
            out.append("")
        out.append("[add %s]" % name)
        p = c.mul(rng.randrange(1, n), c.g)
        q = c.mul(rng.randrange(1, n), c.g)
        for a, b in [(p, q), (p, p), (p, c.neg(p)), (p, None)]:
            out += point_lines("P", a) + point_lines("Q", b) + point_lines("R", c.add(a, b))
            out.append("")
    for name in ECDH_CURVES:
        c = Curve(curves[name])
        out.append("[ecdh %s]" % name)
        for _ in range(3):
            da, db = rng.randrange(1, c.n), rng.randrange(1, c.n)
            qb = c.mul(db, c.g)
            z = c.mul(da, qb)
            assert z == c.mul(db, c.mul(da, c.g))
            out.append("dA = %s" % hexs(da))
            out += point_lines("QB", qb)
            out.append("Z = %s" % hexs(z[0]).rjust(2 * ((c.m + 7) // 8), "0"))
            out.append("")
    out += explicit_curve()
    with open("tests/vectors/ec-gf2m/oracle.txt", "w") as fh:
        fh.write("\n".join(out))


if __name__ == "__main__":
    main()
