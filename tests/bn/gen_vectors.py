#!/usr/bin/env python3
"""Writes tests/vectors/bn/arith.txt: operands and their sums, differences,
products, squares, quotients, remainders and shifts, computed with Python
integers. Run from the repository root; the output is committed."""

import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vector_file  # noqa: E402

rng = random.Random(20261221)
MASK = (1 << 32) - 1


def limbs(n, style=None):
    """A number of exactly n limbs (top limb non-zero) in one of a few shapes
    that stress carries and the comparisons of the Karatsuba halves."""
    if n == 0:
        return 0
    style = style or rng.choice(["rand", "rand", "rand", "ones", "sparse", "top"])
    if style == "ones":
        return (1 << (32 * n)) - 1
    if style == "sparse":
        v = 1 << (32 * n - 1)
        for _ in range(3):
            v |= 1 << rng.randrange(32 * n)
        return v
    if style == "top":  # equal halves, then a high limb pattern
        v = rng.getrandbits(32 * n) | (1 << (32 * n - 1))
        half = n // 2
        if half:
            lo = v & ((1 << (32 * half)) - 1)
            v = (v >> (32 * half) << (32 * half)) | lo
        return v
    while True:
        v = rng.getrandbits(32 * n)
        if v >> (32 * (n - 1)):
            return v


def signed(v):
    return -v if v and rng.random() < 0.4 else v


def hx(v):
    if v == 0:
        return "0"
    s = "%x" % abs(v)
    if len(s) % 2:
        s = "0" + s
    return ("-" if v < 0 else "") + s.upper()


def tdiv(a, b):
    """Quotient truncated toward zero, remainder with the numerator's sign."""
    q = abs(a) // abs(b)
    if (a < 0) != (b < 0):
        q = -q
    return q, a - q * b


def rshift(a, n):
    m = abs(a) >> n
    return -m if a < 0 else m


out = []


def case(section, **kv):
    out.append((section, kv))


edges = [8, 15, 16, 17, 31, 32, 33, 63, 64, 65]

# Products: every length 0 to 70 against itself, the edges against their
# neighbours, and unequal lengths.
pairs = [(n, n) for n in range(71)]
pairs += [(n, n + d) for n in edges for d in (-1, 1)]
pairs += [(16, 15), (15, 16), (8, 7), (7, 8), (1, 70), (70, 1), (2, 40), (48, 17), (33, 65)]
pairs += [(rng.randrange(1, 71), rng.randrange(1, 71)) for _ in range(12)]
# Longer: the partial recursion's high halves take every branch.
pairs += [(80, 80), (84, 84), (84, 83), (95, 96), (128, 128), (129, 129)]
for na, nb in pairs:
    a, b = signed(limbs(na)), signed(limbs(nb))
    case("mul", A=hx(a), B=hx(b), P=hx(a * b))
for n in edges:  # all-ones operands carry through every column
    a = limbs(n, "ones")
    case("mul", A=hx(a), B=hx(a), P=hx(a * a))

# Squares.
for n in list(range(0, 34)) + [40, 47, 48, 63, 64, 65, 70, 100, 128]:
    a = signed(limbs(n))
    case("sqr", A=hx(a), S=hx(a * a))
for n in (4, 8, 16, 32, 64):
    a = limbs(n, "ones")
    case("sqr", A=hx(a), S=hx(a * a))

# Division: one-limb divisors, divisors whose top limb already has bit 31
# set, numerators shorter than the divisor, and windows whose top limb equals
# the divisor's top limb.
divs = []
for nn in range(0, 71, 3):
    for nd in sorted({1, 2, max(1, nn // 2), max(1, nn - 1), nn + 1}):
        divs.append((limbs(nn), limbs(nd)))
for nd in (1, 2, 5, 17, 33):
    d = limbs(nd) | (1 << (32 * nd - 1))
    divs.append((limbs(nd + 7), d))
    top = d >> (32 * (nd - 1))
    n = (top << (32 * (nd + 3))) | rng.getrandbits(32 * (nd + 3))
    divs.append((n, d))
    divs.append(((1 << (32 * (nd + 4))) - 1, d))
divs.append(((1 << 64) - 1, 0x80000000))
divs.append((0x123456789ABCDEF0123456789, 0xFFFFFFFF))
# Quotient estimates that are still one too large after the correction
# against the second divisor limb, so the divisor is added back.
for n, d in [((0x7FFFFFFF << 96) | (0x80000000 << 64), (0x80000000 << 64) | 1),
             (0x80000000000000000000000180000001, 0x80000000FFFFFFFE80000000),
             (0x800000007FFFFFFF800000018000000080000000, 0xFFFFFFFF00000001FFFFFFFF),
             (0xFFFFFFFF7FFFFFFF00000001FFFFFFFE, 0x7FFFFFFFFFFFFFFF80000001),
             (0xFFFFFFFF800000018000000100000001, 0xFFFFFFFF80000001FFFFFFFE)]:
    divs.append((n, d))
for n, d in divs:
    n, d = signed(n), signed(d)
    q, r = tdiv(n, d)
    case("div", A=hx(n), B=hx(d), Q=hx(q), R=hx(r))

# Sums and differences, with carries and borrows across limbs.
for _ in range(40):
    na, nb = rng.randrange(0, 12), rng.randrange(0, 12)
    a, b = signed(limbs(na)), signed(limbs(nb))
    case("add", A=hx(a), B=hx(b), SUM=hx(a + b), DIFF=hx(a - b))
for n in (1, 2, 5):
    a = limbs(n, "ones")
    for b in (1, -1, a, -a, a + 1):
        case("add", A=hx(a), B=hx(b), SUM=hx(a + b), DIFF=hx(a - b))
    c = 1 << (32 * n)
    case("add", A=hx(c), B=hx(1), SUM=hx(c + 1), DIFF=hx(c - 1))

# Shifts by counts around the limb width.
for n in [0, 1, 5, 31, 32, 33, 63, 64, 65, 100, 200]:
    for na in (0, 1, 3, 7):
        a = signed(limbs(na))
        case("shift", A=hx(a), N=str(n), L=hx(a << n if a >= 0 else -((-a) << n)), R=hx(rshift(a, n)))

vector_file.write("tests/vectors/bn/arith.txt", [
    "Big-number arithmetic: operands and results in signed hexadecimal,",
    "computed with Python integers by tests/bn/gen_vectors.py.",
], out)
