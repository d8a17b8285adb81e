#!/usr/bin/env python3
"""Writes tests/vectors/bn/modarith.txt: modular sums, products, powers,
inverses, GCDs, Montgomery products, Kronecker symbols and square roots,
computed with Python integers only. Run from the repository root; the output
is committed."""

import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vector_file  # noqa: E402

rng = random.Random(20261222)


def hx(v):
    if v == 0:
        return "0"
    s = "%X" % abs(v)
    if len(s) % 2:
        s = "0" + s
    return ("-" if v < 0 else "") + s


def exact_bits(n):
    """A random number of exactly n bits (n >= 1)."""
    return rng.getrandbits(n) | (1 << (n - 1))


def odd_bits(n):
    return exact_bits(n) | 1


def signed(v):
    return -v if rng.random() < 0.25 else v


def is_probable_prime(n):
    if n < 2:
        return False
    for p in (2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37):
        if n % p == 0:
            return n == p
    d, s = n - 1, 0
    while d % 2 == 0:
        d //= 2
        s += 1
    for _ in range(32):
        a = rng.randrange(2, n - 1)
        x = pow(a, d, n)
        if x in (1, n - 1):
            continue
        for _ in range(s - 1):
            x = x * x % n
            if x == n - 1:
                break
        else:
            return False
    return True


def prime_with(bits, e):
    """A prime p = 1 + 2^e * q with q odd (so 2^e exactly divides p - 1)."""
    while True:
        q = odd_bits(max(bits - e, 2))
        p = (q << e) + 1
        if is_probable_prime(p):
            return p


def inverse(a, n):
    n = abs(n)
    if n <= 1 or math.gcd(a % n, n) != 1:
        return None
    return pow(a, -1, n)


def legendre(a, p):
    """(a | p) for an odd prime p by Euler's criterion."""
    t = pow(a % p, (p - 1) // 2, p)
    return -1 if t == p - 1 else t


def kronecker_by_factors(a, sign, twos, primes):
    """(a | b) for b = sign * 2^twos * product(primes), from the definition:
    multiplicative in b, Legendre symbols at odd primes, (a | 2) by a mod 8,
    (a | -1) by the sign of a."""
    k = 1
    if sign < 0 and a < 0:
        k = -k
    for _ in range(twos):
        if a % 2 == 0:
            return 0
        k *= 1 if a % 8 in (1, 7) else -1
    for p in primes:
        k *= legendre(a, p)
    return k


cases = []


def case(section, **kv):
    cases.append((section, kv))


# Modular sums, differences, products and squares over mixed sizes and signs.
for _ in range(60):
    mb = rng.choice([1, 2, 31, 32, 33, 64, 65, 100, 256, 521, 1024])
    m = signed(exact_bits(mb))
    a = signed(exact_bits(rng.randrange(1, 2 * mb + 2)))
    b = signed(exact_bits(rng.randrange(1, 2 * mb + 2)))
    am = abs(m)
    case("mod", A=hx(a), B=hx(b), M=hx(m), R=hx(a % am), S=hx((a + b) % am), D=hx((a - b) % am),
         P=hx(a * b % am), Q=hx(a * a % am))

# Powers: exponents at the window-size edges and random sizes, odd and even
# moduli, moduli with and without the top bit of their top limb.
edges = [1, 2, 23, 24, 79, 80, 239, 240, 671, 672]
for i in range(70):
    mb = rng.choice([2, 3, 31, 32, 33, 64, 95, 96, 128, 160, 256, 511, 512]) if i >= 8 else 1024
    m = exact_bits(mb)
    if i % 3 != 2:
        m |= 1
    else:
        m &= ~1
        if m == 0:
            m = 2
    if rng.random() < 0.2:
        m = -m
    pb = edges[i % len(edges)] if i < 40 else rng.randrange(1, 300)
    if i < 8:
        pb = rng.choice([65, 1024])
    p = exact_bits(pb)
    a = signed(rng.getrandbits(mb + rng.choice([-8, 0, 8])) if mb > 8 else rng.getrandbits(mb + 2))
    case("exp", A=hx(a), P=hx(p), M=hx(m), R=hx(pow(a, p, abs(m))))

# Modular inverses: odd moduli up to 2048 bits (binary variant), even ones
# and longer odd ones (Euclid variant), negative a, and values without inverse.
for i in range(50):
    nb = rng.choice([2, 3, 32, 33, 64, 200, 1024, 2048, 2049, 2100])
    n = exact_bits(nb)
    if i % 4 == 1:
        n &= ~1
        n |= 2
    elif i % 4 != 3:
        n |= 1
    n = signed(n)
    a = signed(exact_bits(rng.randrange(1, nb + 40)))
    if i % 7 == 0:
        g = rng.choice([3, 5, 1 << 10 | 1])
        n, a = n * g, a * g
    inv = inverse(a, n)
    case("inv", A=hx(a), N=hx(n), I=hx(inv) if inv is not None else "NONE")

# Greatest common divisors, with shared factors and powers of two.
for _ in range(40):
    g = exact_bits(rng.randrange(1, 200)) << rng.randrange(0, 70)
    a = signed(g * exact_bits(rng.randrange(1, 600)))
    b = signed(g * exact_bits(rng.randrange(1, 600)))
    case("gcd", A=hx(a), B=hx(b), G=hx(math.gcd(a, b)))

# Montgomery products a * b / R mod N, R = 2^(32 * limbs of N).
for limbs in [1, 2, 3, 4, 5, 8, 12, 16, 31, 32, 33, 34, 35, 64]:
    for _ in range(3):
        n = odd_bits(32 * limbs - rng.choice([0, 0, 1, 17]))
        a, b = rng.randrange(n), rng.randrange(n)
        r = 1 << (32 * limbs)
        case("mont", N=hx(n), A=hx(a), B=hx(b), P=hx(a * b * pow(r, -1, n) % n), AA=hx(a * a * pow(r, -1, n) % n))

# Kronecker symbols (a | b) with b built from known primes.
small = [3, 5, 7, 11, 13, 17, 19, 23, 29, 31]
for _ in range(40):
    primes = [rng.choice(small) for _ in range(rng.randrange(0, 3))]
    primes += [prime_with(rng.choice([40, 64, 100]), 1) for _ in range(rng.randrange(0, 2))]
    twos = rng.choice([0, 0, 1, 2, 3])
    sign = rng.choice([1, 1, -1])
    b = sign * (1 << twos) * math.prod(primes)
    a = signed(rng.getrandbits(rng.choice([3, 40, 130])))
    case("kron", A=hx(a), B=hx(b), K=str(kronecker_by_factors(a, sign, twos, primes)))

# Square roots: primes 3 mod 4, 5 mod 8 and 1 mod 2^e with larger e, with a
# residue (a square) and a non-residue each.
for bits, e in [(32, 1), (64, 1), (256, 1), (32, 2), (128, 2), (521, 2), (40, 3), (64, 5), (128, 16),
                (256, 33), (200, 60)]:
    p = prime_with(bits, e)
    x = rng.randrange(1, p)
    a = x * x % p
    while True:
        nr = rng.randrange(2, p)
        if legendre(nr, p) == -1:
            break
    case("sqrt", P=hx(p), A=hx(a), N=hx(nr))

vector_file.write("tests/vectors/bn/modarith.txt", [
    "Modular big-number arithmetic in signed hexadecimal, computed with",
    "Python integers by tests/bn/gen_modvectors.py. I = NONE: no inverse.",
], cases)
