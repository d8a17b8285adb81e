#!/usr/bin/env python3
"""Writes tests/vectors/ec/ladder.txt: products k*G and k*Q for the
fixed-width ladder of prime curves without a form of their own, from a
textbook affine oracle over Python integers only. Curves: named rows of
tests/vectors/curves/named-curves.txt of every limb count from 2 to 9
64-bit words (cofactor 4 among them, with points outside the prime-order
subgroup), and a 17-bit curve found here by counting points whose group
has order 2 q: its generator, its point of order 2 and a point of order
2 q. Run from the repository root; the output is committed."""

import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "bn"))
from gen_ec_vectors import Curve as AffineCurve, hx, load_curves, pt  # noqa: E402
from prime_oracle import is_probable_prime as is_prime  # noqa: E402

rng = random.Random(20261228)

NAMED = ["secp112r1", "secp112r2", "secp128r2", "secp160k1", "secp192k1", "secp224r1", "secp256k1",
         "brainpoolP256r1", "brainpoolP320r1", "brainpoolP384r1", "brainpoolP512r1", "secp521r1"]


def sqrt_mod(v, p):
    """A square root of v mod the odd prime p (Tonelli-Shanks), or None."""
    v %= p
    if v == 0:
        return 0
    if pow(v, (p - 1) // 2, p) != 1:
        return None
    q, s = p - 1, 0
    while q % 2 == 0:
        q, s = q // 2, s + 1
    z = 2
    while pow(z, (p - 1) // 2, p) != p - 1:
        z += 1
    m, c, t, r = s, pow(z, q, p), pow(v, q, p), pow(v, (q + 1) // 2, p)
    while t != 1:
        i, t2 = 0, t
        while t2 != 1:
            t2, i = t2 * t2 % p, i + 1
        b = pow(c, 1 << (m - i - 1), p)
        m, c, t, r = i, b * b % p, t * b * b % p, r * b % p
    return r


class Curve(AffineCurve):
    """The affine oracle of gen_ec_vectors.py with a cofactor h."""

    def __init__(self, p, a, b, g, n, h):
        self.p, self.a, self.b, self.g, self.n, self.h = p, a, b, g, n, h
        assert self.on_curve(g)

    def random_point(self):
        while True:
            x = rng.randrange(self.p)
            y = sqrt_mod(x * x * x + self.a * x + self.b, self.p)
            if y:
                return (x, y)


def small_curve():
    """y^2 = x^3 + a x + b over a 17-bit p with 2 q points, q prime."""
    p = (1 << 17) - 1
    while True:
        p -= 2
        if p % 4 == 3 and is_prime(p):
            break
    for a in range(1, 50):
        for b in range(1, 50):
            if (4 * a ** 3 + 27 * b ** 2) % p == 0:
                continue
            count = 1
            for x in range(p):
                v = (x * x * x + a * x + b) % p
                count += 1 if v == 0 else 2 if pow(v, (p - 1) // 2, p) == 1 else 0
            if count % 2 or not is_prime(count // 2):
                continue
            while True:
                x = rng.randrange(p)
                y = sqrt_mod(x * x * x + a * x + b, p)
                if not y:
                    continue
                c = Curve(p, a, b, (x, y), count // 2, 2)
                g = c.add((x, y), (x, y))
                if g is not None:
                    c.g = g
                    assert c.mul(c.n, g) is None
                    return c


def products(c, lines):
    n, h = c.n, c.h
    c_all, bits = n * h, (n * h).bit_length()
    ks = [0, 1, 2, n - 1, n, n + 1, c_all - 1, c_all, c_all + 1, -1, -(n + 2), 2 * c_all + 5,
          (1 << (bits + 40)) + 99, (1 << bits) - 1]
    ks += [rng.randrange(1, n) for _ in range(3)]
    for k in ks:
        lines += ["k = %s" % hx(k)] + pt("R", c.mul(k, c.g)) + [""]
    points = [c.mul(rng.randrange(1, n), c.g), c.mul(rng.randrange(1, n), c.g)]
    if h > 1:
        points += [c.random_point(), c.random_point()]
    for Q in points:
        for k in [rng.randrange(1, c_all), 0, n, c_all - 1, -3]:
            lines += pt("Q", Q) + ["k = %s" % hx(k)] + pt("R", c.mul(k, Q)) + [""]


def main():
    table = load_curves("tests/vectors/curves/named-curves.txt")
    lines = ["# Products k*G and k*Q for the fixed-width ladder from a textbook affine oracle",
             "# (tests/ec/gen_ladder_vectors.py): named curves of tests/vectors/curves/named-curves.txt",
             "# and a small curve of order 2 q given by its parameters.", ""]
    for key in NAMED:
        d = table[key]
        c = Curve(*(int(d[k], 16) for k in ("P", "A", "B")), (int(d["Gx"], 16), int(d["Gy"], 16)),
                  int(d["Order"], 16), int(d["Cofactor"], 16))
        lines.append("[ladder %s]" % key)
        products(c, lines)
    c = small_curve()
    lines += ["[curve small]", "P = %s" % hx(c.p), "A = %s" % hx(c.a), "B = %s" % hx(c.b),
              "Gx = %s" % hx(c.g[0]), "Gy = %s" % hx(c.g[1]), "Order = %s" % hx(c.n), "Cofactor = 02", ""]
    lines.append("[ladder small]")
    products(c, lines)
    # The point of order 2 (a root of x^3 + a x + b) and one of order 2 q.
    root = next(x for x in range(c.p) if (x * x * x + c.a * x + c.b) % c.p == 0)
    T = (root, 0)
    assert c.add(T, T) is None
    for Q in (T, c.add(c.g, T)):
        for k in (0, 1, 2, 3, c.n, c.n + 1, 2 * c.n - 1, -1, rng.randrange(1, 2 * c.n)):
            lines += pt("Q", Q) + ["k = %s" % hx(k)] + pt("R", c.mul(k, Q)) + [""]
    open("tests/vectors/ec/ladder.txt", "w").write("\n".join(lines))


if __name__ == "__main__":
    main()
