#!/usr/bin/env python3
"""Writes the EC parameter printer's golden files under tests/vectors/ec-print
from the curve constants of tests/vectors/curves/named-curves.txt, following
the printed layout: labelled numbers (small ones as "label v (0xv)", long
ones as hex lines of 15 octets at indent + 4, a 00 first when the top bit
is set) and the generator and seed as hex blocks under their labels.
Python integers only. Run from the repository root; the output is committed."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ec"))
from gen_ec_vectors import load_curves  # noqa: E402

NIST = {"prime256v1": "P-256", "secp384r1": "P-384"}


def pad(indent):
    return " " * max(0, min(indent, 128))


def hex_lines(octets, indent):
    # ASN1_print_hex_block: a line of up to 15 octets at the indent each
    s = ""
    for i, o in enumerate(octets):
        if i % 15 == 0:
            s += ("\n" if i else "") + pad(indent)
        s += "%02x" % o + (":" if i + 1 < len(octets) else "")
    return s + "\n"


def number(label, v, indent):
    s = pad(indent)
    if v == 0:
        return s + "%s 0\n" % label
    if v.bit_length() <= 32:
        return s + "%s %d (0x%x)\n" % (label, v, v)
    b = v.to_bytes((v.bit_length() + 7) // 8, "big")
    if v.bit_length() % 8 == 0:
        b = b"\x00" + b
    return s + "%s\n" % label + hex_lines(b, indent + 4)


def block(label, octets, indent):
    n = max(0, min(indent, 128))
    s = " " * n + label
    for i, o in enumerate(octets):
        if i % 15 == 0:
            s += "\n" + " " * (n + 4)
        s += "%02x" % o + (":" if i + 1 < len(octets) else "")
    return s + "\n"


def explicit(c, form, indent):
    p, a, b = (int(c[k], 16) for k in ("P", "A", "B"))
    x, y, n, h = (int(c[k], 16) for k in ("Gx", "Gy", "Order", "Cofactor"))
    L = (p.bit_length() + 7) // 8
    if form == 2:
        gen, label = bytes([2 + (y & 1)]) + x.to_bytes(L, "big"), "Generator (compressed):"
    else:
        gen, label = b"\x04" + x.to_bytes(L, "big") + y.to_bytes(L, "big"), "Generator (uncompressed):"
    s = pad(indent) + "Field Type: prime-field\n"
    s += number("Prime:", p, indent) + number("A:   ", a, indent) + number("B:   ", b, indent)
    s += block(label, gen, indent) + number("Order: ", n, indent) + number("Cofactor: ", h, indent)
    if "Seed" in c:
        s += block("Seed:", bytes.fromhex(c["Seed"]), indent)
    return s


def named(name, indent):
    s = pad(indent) + "ASN1 OID: %s\n" % name
    if name in NIST:
        s += pad(indent) + "NIST CURVE: %s\n" % NIST[name]
    return s


def main():
    curves = load_curves("tests/vectors/curves/named-curves.txt")
    files = {
        "named-prime256v1-indent4.txt": named("prime256v1", 4),
        "named-brainpoolP256r1.txt": named("brainpoolP256r1", 0),
        "explicit-secp112r1.txt": explicit(curves["secp112r1"], 4, 0),
        "explicit-prime256v1-indent4.txt": explicit(curves["prime256v1"], 4, 4),
        "explicit-secp128r2-compressed-indent2.txt": explicit(curves["secp128r2"], 2, 2),
        "explicit-secp112r1-indent200.txt": explicit(curves["secp112r1"], 4, 200),
    }
    for name, text in files.items():
        with open("tests/vectors/ec-print/" + name, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
