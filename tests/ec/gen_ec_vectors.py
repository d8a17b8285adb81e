#!/usr/bin/env python3
"""Writes tests/vectors/ec/oracle.txt: scalar products, double products and
point sums on P-192, P-224, P-256, P-384, P-521 and secp256k1, computed with
a textbook affine-coordinate oracle over Python integers only. The curve
parameters come from tests/vectors/curves/named-curves.txt. Run from the
repository root; the output is committed."""

import random

rng = random.Random(20261227)

CURVES = [("P-192", "prime192v1"), ("P-224", "secp224r1"), ("P-256", "prime256v1"),
          ("P-384", "secp384r1"), ("P-521", "secp521r1"), ("secp256k1", "secp256k1")]


def load_curves(path):
    out, cur = {}, None
    for line in open(path):
        line = line.strip()
        if line.startswith("["):
            cur = out.setdefault(line[1:-1], {})
        elif "=" in line and cur is not None and not line.startswith("#"):
            k, v = (s.strip() for s in line.split("=", 1))
            cur[k] = v
    return out


class Curve:
    def __init__(self, d):
        self.p, self.a, self.b = (int(d[k], 16) for k in ("P", "A", "B"))
        self.g = (int(d["Gx"], 16), int(d["Gy"], 16))
        self.n = int(d["Order"], 16)
        assert self.on_curve(self.g)

    def on_curve(self, q):
        x, y = q
        return (y * y - (x * x * x + self.a * x + self.b)) % self.p == 0

    def add(self, P, Q):
        if P is None:
            return Q
        if Q is None:
            return P
        p = self.p
        if P[0] == Q[0]:
            if (P[1] + Q[1]) % p == 0:
                return None
            lam = (3 * P[0] * P[0] + self.a) * pow(2 * P[1], -1, p) % p
        else:
            lam = (Q[1] - P[1]) * pow(Q[0] - P[0], -1, p) % p
        x = (lam * lam - P[0] - Q[0]) % p
        return (x, (lam * (P[0] - x) - P[1]) % p)

    # The group's order over n: 1 on these curves.
    h = 1

    def mul(self, k, P):
        k %= self.n * self.h  # every point's order divides the group's
        R = None
        while k:
            if k & 1:
                R = self.add(R, P)
            P = self.add(P, P)
            k >>= 1
        return R


def hx(v):
    s = "%X" % abs(v)
    if len(s) % 2:
        s = "0" + s
    return ("-" if v < 0 else "") + s


def pt(name, P):
    if P is None:
        return ["%s = INF" % name]
    return ["%sx = %s" % (name, hx(P[0])), "%sy = %s" % (name, hx(P[1]))]


def main():
    table = load_curves("tests/vectors/curves/named-curves.txt")
    lines = ["# Scalar products k*G, k*Q, a*G + b*Q and sums P + Q, 2P from a textbook affine oracle",
             "# (tests/ec/gen_ec_vectors.py) over the curves of tests/vectors/curves/named-curves.txt.", ""]
    for label, key in CURVES:
        c = Curve(table[key])
        n, bits = c.n, c.n.bit_length()
        lines.append("[mul %s]" % label)
        ks = [0, 1, 2, n - 1, n, n + 1, -1, -(n - 5), 3 * n + 7, (1 << (bits + 40)) + 12345]
        ks += [rng.randrange(1, n) for _ in range(4)]
        for k in ks:
            lines += ["k = %s" % hx(k)] + pt("R", c.mul(k, c.g)) + [""]
        lines.append("[point %s]" % label)
        for _ in range(3):
            Q = c.mul(rng.randrange(1, n), c.g)
            k = rng.randrange(1, n)
            lines += pt("Q", Q) + ["k = %s" % hx(k)] + pt("R", c.mul(k, Q)) + [""]
        Q = c.mul(rng.randrange(1, n), c.g)
        for k in (0, n, -3):
            lines += pt("Q", Q) + ["k = %s" % hx(k)] + pt("R", c.mul(k, Q)) + [""]
        lines.append("[double %s]" % label)
        for a, b in [(rng.randrange(n), rng.randrange(n)), (0, rng.randrange(n)), (rng.randrange(n), 0),
                     (n + 2, -(n + 3)), (rng.randrange(n), rng.randrange(n))]:
            Q = c.mul(rng.randrange(1, n), c.g)
            R = c.add(c.mul(a, c.g), c.mul(b, Q))
            lines += pt("Q", Q) + ["a = %s" % hx(a), "b = %s" % hx(b)] + pt("R", R) + [""]
        lines.append("[add %s]" % label)
        for _ in range(2):
            P, Q = c.mul(rng.randrange(1, n), c.g), c.mul(rng.randrange(1, n), c.g)
            lines += pt("P", P) + pt("Q", Q) + pt("S", c.add(P, Q)) + pt("D", c.add(P, P)) + [""]
    open("tests/vectors/ec/oracle.txt", "w").write("\n".join(lines))


if __name__ == "__main__":
    main()
