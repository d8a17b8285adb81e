#!/usr/bin/env python3
"""Writes siphash_vectors.txt from a plain Python-integer model of SipHash
written for these tests (not any library's code). Its outputs agree with
the values published with the SipHash paper: the appendix example
(SipHash-2-4, key 00..0f, message 00..0e: a129ca6149be45e5) and the first
entries of the reference 64- and 128-bit tables (310e0edd47db6f72 and
a3817f04ba25a8e66df67214c7550293 for the empty message)."""

M = (1 << 64) - 1
C = (0x736F6D6570736575, 0x646F72616E646F6D, 0x6C7967656E657261, 0x7465646279746573)


def rotl(x, n):
    return ((x << n) | (x >> (64 - n))) & M


def sipround(v):
    v0, v1, v2, v3 = v
    v0 = (v0 + v1) & M; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32)
    v2 = (v2 + v3) & M; v3 = rotl(v3, 16); v3 ^= v2
    v0 = (v0 + v3) & M; v3 = rotl(v3, 21); v3 ^= v0
    v2 = (v2 + v1) & M; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32)
    return [v0, v1, v2, v3]


def siphash(key, msg, outlen, c, d):
    k0 = int.from_bytes(key[:8], "little")
    k1 = int.from_bytes(key[8:], "little")
    v = [k0 ^ C[0], k1 ^ C[1], k0 ^ C[2], k1 ^ C[3]]
    if outlen == 16:
        v[1] ^= 0xEE
    whole = len(msg) // 8 * 8
    words = [int.from_bytes(msg[i:i + 8], "little") for i in range(0, whole, 8)]
    words.append(((len(msg) & 0xFF) << 56) | int.from_bytes(msg[whole:], "little"))
    for m in words:
        v[3] ^= m
        for _ in range(c):
            v = sipround(v)
        v[0] ^= m
    v[2] ^= 0xEE if outlen == 16 else 0xFF
    for _ in range(d):
        v = sipround(v)
    out = (v[0] ^ v[1] ^ v[2] ^ v[3]).to_bytes(8, "little")
    if outlen == 16:
        v[1] ^= 0xDD
        for _ in range(d):
            v = sipround(v)
        out += (v[0] ^ v[1] ^ v[2] ^ v[3]).to_bytes(8, "little")
    return out


KEY = bytes(range(16))
assert siphash(KEY, bytes(range(15)), 8, 2, 4) == (0xA129CA6149BE45E5).to_bytes(8, "little")
assert siphash(KEY, b"", 8, 2, 4).hex() == "310e0edd47db6f72"
assert siphash(KEY, b"", 16, 2, 4).hex() == "a3817f04ba25a8e66df67214c7550293"


def main():
    lines = ["# SipHash vectors: key 00..0f, message 00 01 02 ... of length LEN.",
             "# Made by make_vectors.py (a Python-integer model); see its header.", ""]
    plan = [(2, 4, 8, range(64)), (2, 4, 16, range(64)), (1, 3, 8, range(17)), (4, 8, 16, range(17)),
            (2, 4, 8, (255, 256, 257)), (2, 4, 16, (255, 256, 257))]
    for c, d, outlen, lengths in plan:
        lines.append("[c=%d d=%d out=%d]" % (c, d, outlen))
        lines.append("")
        for n in lengths:
            msg = bytes(i & 0xFF for i in range(n))
            lines += ["C = %d" % c, "D = %d" % d, "OUTLEN = %d" % outlen, "LEN = %d" % n,
                      "OUT = " + siphash(KEY, msg, outlen, c, d).hex(), ""]
    with open(__file__.rsplit("/", 1)[0] + "/siphash_vectors.txt", "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
