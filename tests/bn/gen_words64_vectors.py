#!/usr/bin/env python3
"""Writes tests/vectors/bn/words64.txt: products, squares, quotients and
remainders for the 64-bit word loops, computed with Python integers:
odd limb counts, all-ones words, carries across every word, divisors whose
top limb is 1, quotient estimates at the word's limit, operands of very
different lengths and sizes at the loops' limits; and Montgomery set-ups
(-N^-1 mod 2^64, R^2 mod N) and products. Run from the repository root; the output is
committed."""

import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vector_file  # noqa: E402

rng = random.Random(20261227)
out = []


def case(section, **kv):
    out.append((section, kv))


def hx(v):
    """Hexadecimal as the tests print it: whole bytes, 0 for zero."""
    t = "%X" % v
    return t if v == 0 or len(t) % 2 == 0 else "0" + t


def limbs(n, style="rand"):
    """A number of exactly n limbs (the top one not 0)."""
    if style == "ones":
        return (1 << (32 * n)) - 1
    if style == "carry":  # every word all ones but the lowest limb
        return ((1 << (32 * n)) - 1) ^ (rng.getrandbits(31) | 1)
    v = rng.getrandbits(32 * n)
    return v | (1 << (32 * n - 1)) if style == "top" else v | (1 << (32 * (n - 1)))


# Products: near-equal and very different lengths, odd counts, the edges.
sizes = [(1, 1), (1, 2), (2, 3), (3, 3), (5, 7), (8, 8), (9, 9), (15, 16), (17, 17),
         (31, 33), (64, 64), (63, 65), (1, 200), (3, 150), (40, 7), (128, 1), (255, 256), (256, 256),
         (257, 3)]
for na, nb in sizes:
    for style in ("rand", "ones", "carry"):
        case("mul", A=hx(limbs(na, style)), B=hx(limbs(nb, style if style != "carry" else "ones")),)
for s in out:
    a, b = int(s[1]["A"], 16), int(s[1]["B"], 16)
    s[1]["P"] = hx(a * b)
for n in (1, 2, 4, 8):  # (2^k + 1)(2^k - 1): a carry out of the top and the lowest word
    a, b = (1 << (32 * n)) + 1, (1 << (32 * n)) - 1
    case("mul", A=hx(a), B=hx(b), P=hx(a * b))

# Squares.
for n in (1, 2, 3, 4, 5, 7, 8, 16, 31, 32, 33, 64, 65, 127, 255, 256, 257):
    for style in ("rand", "ones", "carry"):
        a = limbs(n, style)
        case("sqr", A=hx(a), S=hx(a * a))

# Divisions: lengths from equal to twice the divisor and beyond, divisor
# top limb 1 (odd and even limb counts, so the top word is 1 or 2^32 + x),
# quotients of all-ones words (the estimate at its limit), remainders of
# D - 1, numerators shorter than the divisor, the size limits.
divs = []
for nd in (1, 2, 3, 4, 5, 8, 31, 32, 33, 64, 65):
    for nn in sorted({max(nd - 1, 0), nd, nd + 1, 2 * nd, 2 * nd + 1}):
        n = limbs(nn) if nn else 0
        divs.append((n, limbs(nd)))
for nd in (1, 2, 3, 4, 7, 32, 33):
    d = (1 << (32 * (nd - 1))) | (rng.getrandbits(32 * (nd - 1)) if nd > 1 else 0)
    divs.append((limbs(2 * nd + 1), d))
    divs.append((limbs(nd + 2, "ones"), d))
for nd in (1, 2, 3, 16, 33):
    d = limbs(nd, "top")
    q = (1 << (32 * (nd + 1))) - 1
    divs.append((d * q + d - 1, d))
    divs.append((d * q, d))
    d = limbs(nd, "ones")
    divs.append((d * q + d - 1, d))
for nn, nd in ((528, 264), (528, 1), (529, 200), (300, 265), (400, 130)):
    divs.append((limbs(nn), limbs(nd)))
for n, d in divs:
    case("div", N=hx(n), D=hx(d), Q=hx(n // d), R=hx(n % d))

# Montgomery set-ups.
mods = [1, 3, 0xFFFFFFFF, (1 << 64) - 1, (1 << 64) + 1, (1 << 32) + 1, limbs(3) | 1, limbs(16, "top") | 1,
        limbs(33, "top") | 1, limbs(64, "top") | 1, (limbs(32, "ones") ^ 2)]
for m in mods:
    r_bits = 32 * ((m.bit_length() + 31) // 32)
    n0 = (-pow(m, -1, 1 << 64)) % (1 << 64)
    case("mont", N=hx(m), N0=hx(n0), RR=hx((1 << (2 * r_bits)) % m))

# Montgomery products and squares a b R^-1, a^2 R^-1 mod N with R = 2^(32
# limbs of N): the 64-bit word sizes (16 to 128 limbs) and odd counts beside
# them; moduli all ones, just below a power of two, with a top limb of 1, and
# random; operands 0, 1, N - 1 (all ones when N is), R mod N (the result is
# then the other operand, so N - 1 comes out), all-ones words above a low
# limb (carries across every word), and random.
# The longest sizes take fewer moduli and operands to keep the file small.
for L in (4, 5, 6, 8, 16, 31, 32, 33, 34, 48, 64, 65, 128):
    R = 1 << (32 * L)
    moduli = [R - 1, R - 189, (1 << (32 * (L - 1))) | rng.getrandbits(32 * (L - 1)) | 1, limbs(L, "top") | 1]
    if L >= 64:
        moduli = moduli[1:3]
    for n in moduli:
        carry = (R - 1) ^ (rng.getrandbits(31) | 1)
        pairs = [(0, rng.getrandbits(32 * L) % n), (1, 1), (n - 1, n - 1), (n - 1, R % n),
                 (carry % n, (carry >> 1) % n), (rng.getrandbits(32 * L) % n, rng.getrandbits(32 * L) % n)]
        if L >= 64:
            pairs = pairs[2:]
        ri = pow(R, -1, n)
        for a, b in pairs:
            case("montmul", N=hx(n), A=hx(a), B=hx(b), P=hx(a * b * ri % n), S=hx(a * a * ri % n))

vector_file.write("tests/vectors/bn/words64.txt", [
    "Products, squares, divisions, Montgomery set-ups and products in hexadecimal,",
    "computed with Python integers by tests/bn/gen_words64_vectors.py.",
], out)
