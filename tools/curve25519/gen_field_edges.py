#!/usr/bin/env python3
"""Edge operands of GF(2^255 - 19) and the results of the field operations
on them, computed with Python integers, written to
tests/vectors/curve25519/field_edges.txt.

Operands are 256-bit values, written as 32 little-endian bytes in hex: the
x86-64 form takes all 256 bits, the portable forms drop bit 255 on decoding
(their tests skip operands with it set). Results are canonical encodings.

[pair]   A, B (a subset of the operands): MUL = a b, ADD = a + b, SUB = a - b, CHAIN = (a + b)(a - b)
[single] A: ENC = a, SQR = a^2, M121666 = 121666 a, INV = a^(p-2),
         P58 = a^((p-5)/8)
"""
import os
import random

P = 2**255 - 19
M = 2**256


def le(v):
    return v.to_bytes(32, "little").hex()


def operands():
    ops = [
        0, 1, 2, 19, 38, 121666,
        P - 1, P, P + 1, P + 18,            # p + 18 = 2^255 - 1
        2**255, 2**255 + 18, 2**255 + 19,
        2 * P - 1, 2 * P, 2 * P + 1, M - 1,  # 2p + 37 = 2^256 - 1
        M - 38, M - 39,
    ]
    # Carries across every word boundary, and words at 2^64 - 1.
    for w in (1, 2, 3):
        ops += [2**(64 * w) - 1, 2**(64 * w)]
    ops += [M - 2**(64 * w) for w in (1, 2, 3)]
    ops += [(2**64 - 1) * 2**(64 * w) for w in range(4)]
    ops.append(int("ffffffffffffffff0000000000000000" * 2, 16))
    ops.append(int("0000000000000000ffffffffffffffff" * 2, 16))
    rng = random.Random(25519)
    ops += [rng.randrange(M) for _ in range(4)]
    ops += [rng.randrange(P) for _ in range(2)]
    # Duplicates out, order kept.
    seen, out = set(), []
    for v in ops:
        if v not in seen:
            seen.add(v)
            out.append(v)
    return out


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    path = os.path.join(here, "..", "..", "tests", "vectors", "curve25519", "field_edges.txt")
    ops = operands()
    lines = [
        "# GF(2^255 - 19) on edge operands (256-bit, little-endian hex), results",
        "# canonical; computed with Python integers by tools/curve25519/gen_field_edges.py.",
        "",
        "[single]",
        "",
    ]
    for a in ops:
        lines += [
            f"A = {le(a)}",
            f"ENC = {le(a % P)}",
            f"SQR = {le(a * a % P)}",
            f"M121666 = {le(121666 * a % P)}",
            f"INV = {le(pow(a, P - 2, P))}",
            f"P58 = {le(pow(a, (P - 5) // 8, P))}",
            "",
        ]
    # Pairs of a subset, each way round: the extremes, a carry pattern and
    # two random values.
    sub = [0, 1, 19, P - 1, P, P + 18, 2**255, 2 * P - 1, 2 * P, M - 39, M - 1,
           2**64 - 1, 2**128, M - 2**192, ops[-1], ops[-3]]
    lines += ["[pair]", ""]
    for a in sub:
        for b in sub:
            lines += [
                f"A = {le(a)}",
                f"B = {le(b)}",
                f"MUL = {le(a * b % P)}",
                f"ADD = {le((a + b) % P)}",
                f"SUB = {le((a - b) % P)}",
                f"CHAIN = {le((a + b) * (a - b) % P)}",
                "",
            ]
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
