#!/usr/bin/env python3
"""Writes tests/ec_fixed/field_edge_vectors.h: the Montgomery field operations
of P-256 and P-384 (R = 2^256, 2^384) on their internal values, from Python's
integers. Products a b / R mod p are chosen by the value the reduction has
before its last subtraction, u = (a b + M p) / R with M = -a b p^-1 mod R:
at or above p (the subtraction taken), just below p, exactly p (result 0),
and results p - 1 and p - 2 both ways; operands 0, 1, p - 1, words of all
ones, single and runs of carries across every word, and first operands in
[p, R) against a second below p (the conversion of unchecked input).
Squares likewise; sums and differences at p, p - 1, 2p - 2, 0 and -1; 3a / 2
(a + a / 2, the doubling's m) for even and odd a where a + p carries out of
the top word and where the sum a / 2 + a crosses p (a near p / 3 and 2p / 3).
The fused differences a b / R - c and a^2 / R - c (kFieldSubEdges) subtract c
from the high half H = a b >> bits before the reduction: c at H, H + 1 and
H - 1 (the borrow edge), at the product (result 0) and around it, 0, 1 and
p - 1."""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nist_curves as nc  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "ec_fixed", "field_edge_vectors.h")


def hexs(v, nbytes):
    return "%0*X" % (2 * nbytes, v)


def rows_for(name):
    c = nc.CURVES[name]
    p, nb = c["p"], c["bytes"]
    bits = 8 * nb
    R = 1 << bits
    pinv = pow(-p, -1, R)
    rinv = pow(R, -1, p)
    rng = random.Random(0x256F + bits)

    def pre(a, b):
        t = a * b
        m = (t * pinv) % R
        u = (t + m * p) >> bits
        assert (t + m * p) % R == 0 and u < 2 * p
        return u

    def mul(a, b):
        return a * b * rinv % p

    rows = []

    def add_row(op, a, b, why):
        if op == "*":
            r = mul(a, b)
            assert pre(a, b) - r in (0, p)
        elif op == "s":
            r = mul(a, a)
        elif op == "+":
            r = (a + b) % p
        elif op == "h":
            r = 3 * a * pow(2, -1, p) % p
        else:
            r = (a - b) % p
        rows.append((op, a, b, r, why))

    words = bits // 64
    edges = [0, 1, 2, p - 1, p - 2, (p - 1) // 2, (p + 1) // 2]
    for w in range(words):
        edges.append(((1 << 64) - 1) << (64 * w))  # one word of ones
        edges.append((1 << (64 * (w + 1))) - 1)  # ones up to this word
        edges.append(1 << (64 * w))  # a carry into this word
    for i in range(1, words):
        edges.append(sum(((1 << 64) - 1) << (64 * w) for w in range(0, words, 2)) >> (64 * (i % 2)))
    edges = sorted({e for e in edges if 0 <= e < p})
    # Products and squares of the edge operands with each other.
    for a in edges:
        add_row("s", a, 0, "square of an edge operand")
        for b in edges[::3]:
            add_row("*", a, b, "edge operands")
    # First operand at or above p (R^2 mod p, 1, p - 1 and random below p as
    # the second): still reduced below p.
    for a in [p, p + 1, R - 1, R - 2, R - (1 << 64), p + (R - p) // 2]:
        assert p <= a < R
        for b in [R * R % p, 1, p - 1, rng.randrange(p)]:
            add_row("*", a, b, "first operand in [p, R)")
    # Chosen results, with the reduction's last value at r (no subtraction)
    # and at r + p (one) where that occurs: r + p needs a b > r R, so
    # results near p come only without it and small ones mostly with it.
    add_row("*", 1, R % p, "result 1 from 1 and R mod p, no final subtraction")
    for target, label in [(1, "1"), (2, "2"), (p - 1, "p - 1"), (p - 2, "p - 2"), ((p - 1) // 2, "(p - 1) / 2"),
                          (1 << (bits - 1), "2^%d" % (bits - 1)), ((1 << (bits - 1)) - 1, "2^%d - 1" % (bits - 1))]:
        want = {0: None, 1: None}
        for _ in range(4000):
            a = rng.randrange(1, p)
            b = target * R * pow(a, -1, p) % p
            took = 1 if pre(a, b) >= p else 0
            if want[took] is None:
                want[took] = (a, b)
        assert want[0] or want[1]
        if want[0]:
            add_row("*", *want[0], "result %s, no final subtraction" % label)
        if want[1]:
            add_row("*", *want[1], "result %s after the final subtraction" % label)
    # The reduction's last value nearest below p and nearest at or above it
    # among random pairs.
    best_lo, best_hi = None, None
    for _ in range(40000):
        a, b = rng.randrange(1, p), rng.randrange(1, p)
        u = pre(a, b)
        if u < p and (best_lo is None or u > best_lo[0]):
            best_lo = (u, a, b)
        if u >= p and (best_hi is None or u < best_hi[0]):
            best_hi = (u, a, b)
    add_row("*", best_lo[1], best_lo[2], "reduction's last value just below p")
    add_row("*", best_hi[1], best_hi[2], "reduction's last value just at or above p")
    # Squares with both outcomes.
    got = {0: 0, 1: 0}
    while min(got.values()) < 3:
        a = rng.randrange(1, p)
        took = 1 if pre(a, a) >= p else 0
        if got[took] < 3:
            got[took] += 1
            add_row("s", a, 0, "square, final subtraction taken" if took else "square, no final subtraction")
    # Random products.
    for _ in range(12):
        add_row("*", rng.randrange(p), rng.randrange(p), "random")
    # Sums and differences at the edges of the subtraction and the borrow.
    for a, b, why in [
        (p - 1, 1, "sum exactly p"),
        (p - 1, 0, "sum p - 1"),
        (p - 2, 1, "sum p - 1 from two"),
        (p - 1, p - 1, "largest sum 2p - 2"),
        ((p + 1) // 2, (p - 1) // 2, "halves summing to p"),
        (R - p, p - (R - p), "sum p across every word"),
        (R - p - 1, p - (R - p), "sum p - 1 across every word"),
        ((R - p) + 5, p - (R - p), "sum p + 5: carries into every word"),
        (p - 1, R - p, "sum R - 1: no carry out, above p"),
        (p - 1, R - p + 1, "sum R: the carry out"),
        (0, 0, "zero"),
    ]:
        add_row("+", a, b, why)
    for a, b, why in [
        (0, 1, "difference -1"),
        (0, p - 1, "difference 1 - p"),
        (1, 1, "difference zero"),
        (p - 1, p - 1, "difference zero at the top"),
        (p - 1, 0, "difference p - 1"),
        (0, 0, "zero"),
        (1 << 64, 1, "borrow across a word"),
        (1, 1 << (bits - 1), "borrow out of the top word"),
        (R - p, (R - p) + 1, "difference -1 from words of ones"),
    ]:
        add_row("-", a, b, why)
    for _ in range(6):
        add_row("+", rng.randrange(p), rng.randrange(p), "random")
        add_row("-", rng.randrange(p), rng.randrange(p), "random")
    # 3a / 2: a / 2 is a / 2 for even a, (a + p) / 2 for odd a, and the sum
    # with a needs the subtraction from 2p / 3 (even a) or p / 3 (odd a) on.
    for a in edges:
        add_row("h", a, 0, "3a / 2 of an edge operand")
    for a in [R - p, R - p + 1, R - p + 2, p - 2, p - 1]:
        add_row("h", a, 0, "3a / 2, a + p near or past R" if a & 1 else "3a / 2, even a near R - p or p")
    for centre, why in [(2 * p // 3, "2p / 3"), (p // 3, "p / 3")]:
        for a in range(centre - 3, centre + 4):
            add_row("h", a, 0, "3a / 2, the sum near p (a near %s)" % why)
    for _ in range(6):
        add_row("h", rng.randrange(p), 0, "random")
    return [(name, op, hexs(a, nb), hexs(b, nb), hexs(r, nb), why) for op, a, b, r, why in rows]


def sub_rows_for(name):
    c = nc.CURVES[name]
    p, nb = c["p"], c["bytes"]
    bits = 8 * nb
    R = 1 << bits
    rinv = pow(R, -1, p)
    rng = random.Random(0x5B + bits)
    words = bits // 64
    ops = [0, 1, 2, p - 1, p - 2, (p - 1) // 2, R % p, R * R % p, (1 << (bits - 1)) - 1]
    ops += [(1 << (64 * (w + 1))) - 1 for w in range(words - 1)]
    ops += [rng.randrange(p) for _ in range(3)]
    pairs = [("m", ops[i], ops[(3 * i + 1) % len(ops)]) for i in range(len(ops))]
    pairs += [("m", p - 1, p - 1), ("m", rng.randrange(p), rng.randrange(p))]
    pairs += [("q", a, a) for a in ops]
    rows = []
    seen = set()
    for op, a, b in pairs:
        h = (a * b) >> bits
        u = a * b * rinv % p
        for cv, why in [(0, "c = 0"), (1, "c = 1"), (p - 1, "c = p - 1"), (h, "c = H, no borrow"),
                        (h + 1, "c = H + 1, the borrow"), (h - 1, "c = H - 1"), (u, "result 0"),
                        (u + 1, "result p - 1"), (u - 1, "result 1")]:
            if not 0 <= cv < p or (op, a, b, cv) in seen:
                continue
            seen.add((op, a, b, cv))
            rows.append((name, op, hexs(a, nb), hexs(b, nb), hexs(cv, nb), hexs((u - cv) % p, nb),
                         ("square, " if op == "q" else "") + why))
    return rows


def main():
    out = []
    out.append("// Generated by tools/ec/gen_field_edges.py (Python's integers); do not edit.\n")
    out.append("// Internal (Montgomery) values: '*' r = a b / R, 's' r = a^2 / R, '+' and '-'\n")
    out.append("// modulo p, 'h' r = 3a / 2 mod p.\n")
    out.append("#ifndef TAMZEL_TESTS_EC_FIXED_FIELD_EDGE_VECTORS_H\n#define TAMZEL_TESTS_EC_FIXED_FIELD_EDGE_VECTORS_H\n\n")
    out.append('#include "internal/ec_fixed.h"\n\nnamespace ec_fixed_test {\n\n')
    out.append("struct FieldEdgeRow {\n    tamzel::ec::fixed::Curve curve;\n    char op;\n    const char* a;\n"
               "    const char* b;\n    const char* r;\n    const char* why;\n};\n\n")
    out.append("inline constexpr FieldEdgeRow kFieldEdges[] = {\n")
    for name in ("P256", "P384"):
        for curve, op, a, b, r, why in rows_for(name):
            out.append('    {tamzel::ec::fixed::Curve::%s, \'%s\', "%s",\n     "%s",\n     "%s", "%s"},\n'
                       % (curve, op, a, b, r, why))
    out.append("};\n\n")
    out.append("// 'm' r = a b / R - c, 'q' r = a^2 / R - c (b = a), modulo p.\n")
    out.append("struct FieldSubEdgeRow {\n    tamzel::ec::fixed::Curve curve;\n    char op;\n    const char* a;\n"
               "    const char* b;\n    const char* c;\n    const char* r;\n    const char* why;\n};\n\n")
    out.append("inline constexpr FieldSubEdgeRow kFieldSubEdges[] = {\n")
    for name in ("P256", "P384"):
        for curve, op, a, b, cv, r, why in sub_rows_for(name):
            out.append('    {tamzel::ec::fixed::Curve::%s, \'%s\', "%s",\n     "%s",\n     "%s",\n     "%s", "%s"},\n'
                       % (curve, op, a, b, cv, r, why))
    out.append("};\n\n}  // namespace ec_fixed_test\n\n#endif\n")
    with open(OUT, "w") as f:
        f.write("".join(out))


if __name__ == "__main__":
    main()
