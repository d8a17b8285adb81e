#!/usr/bin/env python3
"""Independent checks of the library's primes with Python integers only.

  prime_oracle.py check tests/vectors/bn/primes.txt
      Checks every P of the fixture: its bit length, a Miller-Rabin test with
      the first twelve prime bases and 64 random ones, and for [safe] cases
      that (P - 1) / 2 passes the same test.

  prime_oracle.py derive > tests/vectors/bn/rsa_fips_primes.txt
      Writes the known answers of the FIPS 186-4 derivation of a probable
      prime from auxiliary probable primes (B.3.6 with C.9) for starting
      values drawn here from a fixed seed, worked out step by step.

Run from the repository root. Nothing here uses a hashing or crypto module.
"""

import random
import sys
from math import gcd

SMALL = [p for p in range(3, 2000) if all(p % q for q in range(2, int(p ** 0.5) + 1))]
FIXED_BASES = [2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37]
rng = random.Random()  # bases: a fresh unpredictable choice on every run


def is_probable_prime(n, rounds=64):
    if n < 2:
        return False
    for p in [2] + SMALL:
        if n % p == 0:
            return n == p
    d, s = n - 1, 0
    while d % 2 == 0:
        d //= 2
        s += 1
    bases = FIXED_BASES + [rng.randrange(2, n - 1) for _ in range(rounds)]
    for a in bases:
        x = pow(a % n, d, n)
        if x in (1, n - 1):
            continue
        for _ in range(s - 1):
            x = x * x % n
            if x == n - 1:
                break
        else:
            return False
    return True


def read_cases(path):
    """[section] headers and KEY = value lines, cases split by blank lines."""
    section, case, cases = None, {}, []
    for line in open(path, encoding="ascii"):
        line = line.strip()
        if line.startswith("#"):
            continue
        if line.startswith("["):
            section = line.strip("[]")
            continue
        if not line:
            if case:
                cases.append((section, case))
            case = {}
            continue
        k, v = (x.strip() for x in line.split("=", 1))
        case[k] = v
    if case:
        cases.append((section, case))
    return cases


def check(path):
    bad = 0
    for section, c in read_cases(path):
        p, bits = int(c["P"], 16), int(c["Bits"])
        ok = p.bit_length() == bits and is_probable_prime(p)
        if section == "safe":
            ok = ok and is_probable_prime((p - 1) // 2)
        print(f"[{section}] bits {bits} seed {c['Seed']}: {'ok' if ok else 'FAILED'}")
        bad += not ok
    return 1 if bad else 0


def first_prime_from(x):
    x |= 1
    while not is_probable_prime(x):
        x += 2
    return x


def crt_one_minus_one(a, b):
    """The residue mod a*b that is 1 mod a and -1 mod b."""
    r = pow(b, -1, a) * b - pow(a, -1, b) * a
    return r % (a * b)


def derive(xp, r1, r2, nlen, e):
    """C.9 with a given starting value: the first Y >= X with Y = 1 mod 2 r1,
    Y = -1 mod r2, gcd(Y - 1, e) = 1 and Y prime; None when Y outgrows
    nlen / 2 bits first."""
    bits = nlen // 2
    step = 2 * r1 * r2
    R = crt_one_minus_one(2 * r1, r2)
    y = xp + (R - xp) % step
    while y.bit_length() <= bits:
        if gcd(y - 1, e) == 1 and is_probable_prime(y):
            return y
        y += step
    return None


def emit_derivations():
    # ceil(sqrt(2) x 2^(bits - 1)) is the lowest starting value.
    from math import isqrt

    seed = random.Random(20261226)
    print("# FIPS 186-4 B.3.6 / C.9 primes from auxiliary primes, worked out with")
    print("# Python integers by tools/bn/prime_oracle.py derive.")
    aux_bits = {2048: 141, 3072: 171, 4096: 201}
    for nlen, e, even_start in [(2048, 65537, False), (2048, 3, True), (3072, 17, False)]:
        bits = nlen // 2
        low = isqrt(1 << (2 * bits - 1)) + 1
        while True:
            xp1 = seed.getrandbits(aux_bits[nlen]) | (1 << (aux_bits[nlen] - 1)) | 1
            xp2 = seed.getrandbits(aux_bits[nlen]) | (1 << (aux_bits[nlen] - 1)) | 1
            if even_start:
                xp1 -= 1  # a caller's even starting value
            xp = low + seed.randrange((1 << bits) - low)
            p1, p2 = first_prime_from(xp1), first_prime_from(xp2)
            p = derive(xp, p1, p2, nlen, e)
            if p is not None:
                break
        print(f"\n[nlen = {nlen}]\n")
        for k, v in [("e", e), ("Xp1", xp1), ("Xp2", xp2), ("Xp", xp), ("p1", p1), ("p2", p2), ("p", p)]:
            digits = f"{v:X}"
            print(f"{k} = {'0' * (len(digits) % 2)}{digits}")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "check":
        sys.exit(check(sys.argv[2]))
    if len(sys.argv) == 2 and sys.argv[1] == "derive":
        emit_derivations()
        sys.exit(0)
    sys.exit(__doc__)
