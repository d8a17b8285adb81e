#!/usr/bin/env python3
"""Writes tests/vectors/bn/jacobi.txt: Jacobi symbols (A/N) for odd N on
edge operands (zero, one, N-1, powers of two, all-ones words, values that
agree with N in their low words, common factors), computed with Python
integers only; for the prime moduli checked again by Euler's criterion. Run
from the repository root; the output is committed."""

import os
import random
import sys
from fractions import Fraction

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bn"))
import vector_file  # noqa: E402

rng = random.Random(20261228)


def jacobi(a, n):
    assert n > 0 and n % 2 == 1
    a %= n
    t = 1
    while a:
        while a % 2 == 0:
            a //= 2
            if n % 8 in (3, 5):
                t = -t
        a, n = n, a
        if a % 4 == 3 and n % 4 == 3:
            t = -t
        a %= n
    return t if n == 1 else 0


def ffdhe(b, x):
    """RFC 7919 appendix A: p = 2^b - 2^(b-64) + (floor(2^(b-130) e) + X) 2^64 - 1."""
    e, term = Fraction(0), Fraction(1)
    for k in range(1, 520):
        e += term
        term /= k
    f = (e * 2 ** (b - 130)).numerator // (e * 2 ** (b - 130)).denominator
    return 2**b - 2 ** (b - 64) + (f + x) * 2**64 - 1


P2048 = ffdhe(2048, 560316)
P3072 = ffdhe(3072, 2625351)
assert ("%X" % P2048).startswith("FFFFFFFFFFFFFFFFADF85458A2BB4A9A")
PRIMES = {P2048, P3072, 1000003, 2**127 - 1, 2**521 - 1}


def hx(v):
    s = "%X" % v
    return "0" + s if len(s) % 2 else s


def odd(bits):
    return rng.getrandbits(bits) | (1 << (bits - 1)) | 1


def operands(n):
    bits = n.bit_length()
    out = {0, 1, 2, n - 1, n - 2, (n - 1) // 2}
    for k in (1, 31, 32, 33, 63, 64, 65, 127, 128, bits - 2, bits - 1):
        if 0 < k < bits:
            out.add(2**k)
            out.add(2**k - 1)
    w = (bits - 1) // 64 * 64
    if w:
        out.add(2**w - 1)  # all-ones words
    # Values that agree with n in the low words: equal low words in a step.
    for shift in (64, 128, 192):
        if shift + 2 < bits:
            out.add(n - (rng.getrandbits(bits - shift - 2) << shift))
            out.add((n % 2**shift) + (1 << shift))
    # A long run of zeros and one of ones.
    if bits > 140:
        out.add((1 << (bits - 2)) | 1)
        out.add(((1 << 100) - 1) << 20)
    for _ in range(4):
        out.add(rng.randrange(n))
    if n > 2:
        sq = rng.randrange(1, n)
        out.add(sq * sq % n)
    # A common factor: the symbol is 0.
    for f in (3, 5, 7, 11, 13):
        if n % f == 0 and n > f:
            out.add(f * rng.randrange(1, n // f))
    return sorted(a for a in out if 0 <= a < n)


moduli = [1, 3, 5, 7, 1000003, 2**64 - 1, 2**64 + 1, 2**127 - 1, 2**128 - 1, 2**521 - 1, P2048, P3072]
moduli += [odd(b) for b in (33, 63, 64, 65, 96, 129, 1023, 2048)]
moduli.append(3 * 5 * 7 * 11 * 13 * (2**200 + 235))  # small factors
moduli.append(9 * odd(1020))  # a multiple of 9

cases = []
for n in moduli:
    for a in operands(n):
        j = jacobi(a, n)
        if n in PRIMES:
            e = pow(a, (n - 1) // 2, n)
            assert j == (0 if a == 0 else (1 if e == 1 else -1)), (a, n)
        cases.append(("jacobi", {"A": hx(a) if a else "0", "N": hx(n), "J": str(j)}))

vector_file.write(
    "tests/vectors/bn/jacobi.txt",
    ["Jacobi symbols (A/N), N odd, 0 <= A < N, from Python integers.",
     "Written by tests/ffc/gen_jacobi_vectors.py."],
    cases)
