#!/usr/bin/env python3
"""Writes tests/vectors/bn/gf2m.txt: carry-less products, squares and
reductions modulo binary polynomials, with Python integers as the model.
Run from the repository root."""
import random

MODULI = [
    [163, 7, 6, 3, 0], [233, 74, 0], [283, 12, 7, 5, 0], [409, 87, 0], [571, 10, 5, 2, 0],
    [8, 4, 3, 1, 0], [64, 4, 3, 1, 0], [127, 1, 0], [32, 7, 3, 2, 0], [96, 10, 9, 6, 0],
]


def clmul(a, b):
    r = 0
    while b:
        if b & 1:
            r ^= a
        a <<= 1
        b >>= 1
    return r


def polymod(a, f):
    m = f.bit_length() - 1
    while a.bit_length() - 1 >= m:
        a ^= f << (a.bit_length() - 1 - m)
    return a


def main():
    rng = random.Random(109)
    out = ["# GF(2^m): A x B and A^2 modulo the polynomial with exponents M, and",
           "# R = A mod M for A up to twice the degree; by tests/bn/gen_gf2m_vectors.py.", ""]
    for exps in MODULI:
        f = sum(1 << e for e in exps)
        m = exps[0]
        out.append("[%s]" % ",".join(map(str, exps)))
        out.append("")
        cases = [(f ^ (1 << m), f ^ (1 << m)), ((1 << m) - 1, (1 << m) - 1), (1, (1 << m) - 1)]
        for _ in range(12):
            cases.append((rng.getrandbits(m), rng.getrandbits(m)))
        for a, b in cases:
            out += ["A = %X" % a, "B = %X" % b, "P = %X" % polymod(clmul(a, b), f),
                    "S = %X" % polymod(clmul(a, a), f), ""]
        for bits in (m, m + 1, 2 * m - 1, 2 * m + 40):
            a = rng.getrandbits(bits) | (1 << (bits - 1))
            out += ["A = %X" % a, "R = %X" % polymod(a, f), ""]
    with open("tests/vectors/bn/gf2m.txt", "w") as fh:
        fh.write("\n".join(out))


if __name__ == "__main__":
    main()
