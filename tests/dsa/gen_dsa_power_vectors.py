#!/usr/bin/env python3
"""Writes tests/vectors/bn/dsa_power.txt: g^u1 y^u2 mod p for the first
domain parameters and key of each size in the CAVP FIPS 186-3 SigVer file,
with u1 and u2 on edge values (0, 1, q - 1, the ends of the four pieces an
exponent is cut into, all ones, long runs of zeros and ones), computed with
Python integers only. Run from the repository root; the output is
committed."""

import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bn"))
import vector_file  # noqa: E402

rng = random.Random(1864)
SRC = "tests/vectors/nist-dsa2vs/FIPS_186-3/SigVer.rsp"


def hx(v):
    if v == 0:
        return "0"
    s = "%X" % v
    return "0" + s if len(s) % 2 else s


def groups():
    out, cur, seen = [], {}, set()
    for line in open(SRC):
        line = line.strip()
        if line.startswith("[mod"):
            cur = {"mod": line}
        elif "=" in line and not line.startswith("#"):
            k, v = [t.strip() for t in line.split("=", 1)]
            if k in ("P", "Q", "G", "Y"):
                cur[k] = int(v, 16)
            if k == "Y" and cur["mod"] not in seen:
                seen.add(cur["mod"])
                out.append(dict(cur))
    return out


cases = []
for grp in groups():
    p, q, g, y = grp["P"], grp["Q"], grp["G"], grp["Y"]
    n = q.bit_length()
    L = (n + 3) // 4
    name = "L=%d, N=%d" % (p.bit_length(), n)
    edges = [0, 1, 2, 3, q - 1, q - 2, (q - 1) // 2]
    for j in range(1, 4):
        edges += [2 ** (j * L) - 1, 2 ** (j * L), 2 ** (j * L) + 1]
    edges += [2 ** (4 * L) - 1, (2**50 - 1) << 30, (1 << (n - 1)) | 1, 1 << (n - 1), 0x5555 << (L - 7)]
    edges += [rng.getrandbits(n) for _ in range(4)]
    cases.append((name, {"P": hx(p), "Q": hx(q), "G": hx(g), "Y": hx(y)}))
    pairs = [(0, 0), (1, 0), (0, 1), (1, 1)] + [(e, rng.choice(edges)) for e in edges] + \
        [(rng.choice(edges), e) for e in edges[:8]]
    for u1, u2 in pairs:
        r = pow(g, u1, p) * pow(y, u2, p) % p
        cases.append((name, {"U1": hx(u1), "U2": hx(u2), "R": hx(r)}))

vector_file.write(
    "tests/vectors/bn/dsa_power.txt",
    ["g^U1 y^U2 mod P for P, Q, G, Y of the CAVP FIPS 186-3 SigVer file, from Python integers.",
     "Written by tests/dsa/gen_dsa_power_vectors.py."],
    cases)
