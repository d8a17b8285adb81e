#!/usr/bin/env python3
"""Generates crypto/ec/ec_curve_data.inc, the built-in curve table, from
tests/vectors/curves/named-curves.txt (the constants) and
crypto/objects/objects.txt (the NIDs).

Each row's data block is a header of four big-endian 32-bit words (field
NID, seed length, parameter length L, cofactor), the seed, then p (or the
reduction polynomial), a, b, x, y and the order as L octets each. A row
whose constants equal an earlier row's shares that row's block.

Run from the top of the tree: python3 tools/ec_curves/gen_curves.py
The output is committed so that the build needs no python."""
import os
import sys

TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SOURCE = os.path.join(TOP, "tests", "vectors", "curves", "named-curves.txt")
OBJECTS = os.path.join(TOP, "crypto", "objects", "objects.txt")
OUT = os.path.join(TOP, "crypto", "ec", "ec_curve_data.inc")

FIELD_NID = {"prime": 406, "characteristic-two": 407}

# WTLS rows that take another row's block, seed included. The source file
# lists them without seeds, and gives secp160r1's constants for wtls7, which
# this table has always resolved to secp160r2's.
SHARES = {
    "wap-wsg-idm-ecid-wtls3": "sect163k1",
    "wap-wsg-idm-ecid-wtls4": "sect113r1",
    "wap-wsg-idm-ecid-wtls5": "c2pnb163v1",
    "wap-wsg-idm-ecid-wtls6": "secp112r1",
    "wap-wsg-idm-ecid-wtls7": "secp160r2",
    "wap-wsg-idm-ecid-wtls10": "sect233k1",
    "wap-wsg-idm-ecid-wtls11": "sect233r1",
}
PARAMS = ("Field", "P", "A", "B", "Gx", "Gy", "Order", "Cofactor")


def comment(name, bits, field):
    kind = "prime" if field == "prime" else "binary"
    over = "curve over a %d bit %s field" % (bits, kind)
    if name.startswith("Oakley-EC2N-"):
        return ("\n\tIPSec/IKE/Oakley curve #%s over a %d bit binary field."
                "\n\tNot suitable for ECDSA.\n\tQuestionable extension field!" % (name[-1], bits))
    if name.startswith("brainpool"):
        return "RFC 5639 " + over
    if name == "SM2":
        return "SM2 " + over
    lead = {
        "secp112r1": "SECG/WTLS", "secp160r2": "SECG/WTLS", "secp224r1": "NIST/SECG", "secp384r1": "NIST/SECG",
        "secp521r1": "NIST/SECG", "prime192v1": "NIST/X9.62/SECG", "prime256v1": "X9.62/SECG",
        "sect131r1": "SECG/WTLS", "sect163k1": "NIST/SECG/WTLS", "sect163r2": "NIST/SECG",
        "sect233k1": "NIST/SECG/WTLS", "sect233r1": "NIST/SECG/WTLS", "sect283k1": "NIST/SECG",
        "sect283r1": "NIST/SECG", "sect409k1": "NIST/SECG", "sect409r1": "NIST/SECG", "sect571k1": "NIST/SECG",
        "sect571r1": "NIST/SECG",
        "wap-wsg-idm-ecid-wtls1": "WTLS", "wap-wsg-idm-ecid-wtls3": "NIST/SECG/WTLS",
        "wap-wsg-idm-ecid-wtls4": "SECG", "wap-wsg-idm-ecid-wtls5": "X9.62",
        "wap-wsg-idm-ecid-wtls6": "SECG/WTLS", "wap-wsg-idm-ecid-wtls7": "SECG/WTLS",
        "wap-wsg-idm-ecid-wtls8": "WTLS", "wap-wsg-idm-ecid-wtls9": "WTLS",
        "wap-wsg-idm-ecid-wtls10": "NIST/SECG/WTLS", "wap-wsg-idm-ecid-wtls11": "NIST/SECG/WTLS",
        "wap-wsg-idm-ecid-wtls12": "WTLS",
    }.get(name)
    if lead is None:
        lead = "SECG" if name.startswith("sec") else "X9.62"
    return lead + " " + over


def load_rows(path):
    rows, cur = [], None
    for line in open(path):
        line = line.strip()
        if line.startswith("["):
            cur = {"name": line[1:-1]}
            rows.append(cur)
        elif "=" in line and cur is not None and not line.startswith("#"):
            k, v = (s.strip() for s in line.split("=", 1))
            cur[k] = v
    return rows


def load_nids(path):
    nids = {}
    for line in open(path):
        parts = line.rstrip("\n").split("|")
        if len(parts) >= 3 and parts[0].isdigit():
            nids[parts[1]] = int(parts[0])
    return nids


def block(row):
    field = row["Field"]
    nums = [int(row[k], 16) for k in ("P", "A", "B", "Gx", "Gy", "Order")]
    L = max((nums[0].bit_length() + 7) // 8, (nums[5].bit_length() + 7) // 8)
    seed = bytes.fromhex(row["Seed"]) if "Seed" in row else b""
    if len(seed) not in (0, 20):
        sys.exit("%s: seed of %d octets" % (row["name"], len(seed)))
    h = int(row["Cofactor"], 16)
    out = b"".join(v.to_bytes(4, "big") for v in (FIELD_NID[field], len(seed), L, h)) + seed
    out += b"".join(v.to_bytes(L, "big") for v in nums)
    return out


def bits_of(row):
    if row["Field"] == "prime":
        return int(row["P"], 16).bit_length()
    return int(row["M"])


def c_bytes(data, indent="    "):
    lines = []
    for i in range(0, len(data), 12):
        lines.append(indent + ", ".join("0x%02X" % b for b in data[i:i + 12]) + ",")
    return "\n".join(lines)


def c_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\t", "\\t") + '"'


def ident(name):
    return "k" + "".join(c if c.isalnum() else "_" for c in name)


def main():
    rows = load_rows(sys.argv[1] if len(sys.argv) > 1 else SOURCE)
    nids = load_nids(OBJECTS)
    if len(rows) != 82:
        sys.exit("expected 82 rows, found %d" % len(rows))
    out = ["// Generated by tools/ec_curves/gen_curves.py from tests/vectors/curves/named-curves.txt; do not edit.",
           "// Header words: field NID, seed length, parameter length L, cofactor; then the seed and",
           "// p, a, b, x, y, order as L big-endian octets each.", ""]
    by_name = {r["name"]: r for r in rows}
    seen = {}
    data_of = []
    for row in rows:
        other = SHARES.get(row["name"])
        if other is not None:
            if row["name"] != "wap-wsg-idm-ecid-wtls7" and any(row[k] != by_name[other][k] for k in PARAMS):
                sys.exit("%s does not match %s" % (row["name"], other))
            data_of.append(ident(other))
            continue
        d = block(row)
        if d in seen:
            sys.exit("%s repeats an earlier row" % row["name"])
        name = ident(row["name"])
        seen[d] = name
        data_of.append(name)
        out.append("// %s" % row["name"])
        out.append("alignas(4) constexpr uint8_t %s[] = {" % name)
        out.append(c_bytes(d))
        out.append("};")
    out.append("")
    out.append("constexpr EC_BUILTIN_CURVE kBuiltinCurves[] = {")
    for row, data in zip(rows, data_of):
        nid = nids.get(row["name"])
        if nid is None:
            sys.exit("no NID for %s" % row["name"])
        out.append("    {%d, %s, nullptr, %s}," % (nid, data, c_string(comment(row["name"], bits_of(row), row["Field"]))))
    out.append("};")
    out.append("")
    with open(OUT, "w") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
