#!/usr/bin/env python3
"""Writes kdf.txt: keys, IVs and MAC keys by the password-based derivation of
RFC 7292 appendix B.2, computed here from the RFC's text over SHA-1 and
SHA-256 written out from FIPS 180-4 (sections 6.1 and 6.2), with nothing but
Python's integers. Each hash is checked first against published
examples (FIPS 180-4's "abc", CAVP SHAVS).

Passwords are given as text and turned into the BMPString form of
appendix B.1 (two bytes per character, high byte first, then two zero
bytes); "-" stands for no password at all (no bytes, not even the zeros).

    python3 tests/vectors/rfc7292/derive.py > tests/vectors/rfc7292/kdf.txt
"""

MASK = 0xFFFFFFFF


def rotl(x, n):
    return ((x << n) | (x >> (32 - n))) & MASK


def rotr(x, n):
    return ((x >> n) | (x << (32 - n))) & MASK


def pad(msg):
    """FIPS 180-4 5.1.1: a one bit, zeros, and the 64-bit bit length."""
    bits = len(msg) * 8
    msg = msg + b"\x80"
    while len(msg) % 64 != 56:
        msg += b"\x00"
    return msg + bits.to_bytes(8, "big")


def words(block):
    return [int.from_bytes(block[4 * i:4 * i + 4], "big") for i in range(16)]


def sha1(msg):
    """FIPS 180-4 6.1.2."""
    h = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0]
    msg = pad(msg)
    for off in range(0, len(msg), 64):
        w = words(msg[off:off + 64])
        for t in range(16, 80):
            w.append(rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1))
        a, b, c, d, e = h
        for t in range(80):
            if t < 20:
                f, k = (b & c) ^ (~b & d), 0x5A827999
            elif t < 40:
                f, k = b ^ c ^ d, 0x6ED9EBA1
            elif t < 60:
                f, k = (b & c) ^ (b & d) ^ (c & d), 0x8F1BBCDC
            else:
                f, k = b ^ c ^ d, 0xCA62C1D6
            tmp = (rotl(a, 5) + (f & MASK) + e + k + w[t]) & MASK
            a, b, c, d, e = tmp, a, rotl(b, 30), c, d
        h = [(x + y) & MASK for x, y in zip(h, [a, b, c, d, e])]
    return b"".join(x.to_bytes(4, "big") for x in h)


K256 = [
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
]


def sha256(msg):
    """FIPS 180-4 6.2.2."""
    h = [0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19]
    msg = pad(msg)
    for off in range(0, len(msg), 64):
        w = words(msg[off:off + 64])
        for t in range(16, 64):
            s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3)
            s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10)
            w.append((w[t - 16] + s0 + w[t - 7] + s1) & MASK)
        a, b, c, d, e, f, g, hh = h
        for t in range(64):
            t1 = (hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + K256[t] + w[t]) & MASK
            t2 = ((rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c))) & MASK
            a, b, c, d, e, f, g, hh = (t1 + t2) & MASK, a, b, c, (d + t1) & MASK, e, f, g
        h = [(x + y) & MASK for x, y in zip(h, [a, b, c, d, e, f, g, hh])]
    return b"".join(x.to_bytes(4, "big") for x in h)


# FIPS 180-4's "abc" examples, and the 512-bit messages (two blocks once
# padded) of the CAVP SHAVS short-message files (tests/vectors/nist-shavs).
assert sha1(b"abc").hex() == "a9993e364706816aba3e25717850c26c9cd0d89d"
assert sha256(b"abc").hex() == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
assert sha1(bytes.fromhex(
    "45927e32ddf801caf35e18e7b5078b7f5435278212ec6bb99df884f49b327c64"
    "86feae46ba187dc1cc9145121e1492e6b06e9007394dc33b7748f86ac3207cfe")).hex() == \
    "a70cfbfe7563dd0e665c7c6715a96a8d756950c0"
assert sha256(bytes.fromhex(
    "5a86b737eaea8ee976a0a24da63e7ed7eefad18a101c1211e2b3650c5187c2a8"
    "a650547208251f6d4237e661c7bf4c77f335390394c37fa1a9f9be836ac28509")).hex() == \
    "42e61e174fbb3897d6dd6cef3dd2802fe67b331953b06114a65c772859dfc1aa"

# Digest name: (function, u = output bytes, v = block bytes).
DIGESTS = {"SHA1": (sha1, 20, 64), "SHA256": (sha256, 32, 64)}


def bmp(text):
    """RFC 7292 B.1: the BMPString with its two terminating zero bytes."""
    if text == "-":
        return b""
    out = b""
    for ch in text:
        cp = ord(ch)
        if cp > 0xFFFF:
            cp -= 0x10000
            out += (0xD800 + (cp >> 10)).to_bytes(2, "big") + (0xDC00 + (cp & 0x3FF)).to_bytes(2, "big")
        else:
            out += cp.to_bytes(2, "big")
    return out + b"\x00\x00"


def stretch(data, v):
    """Copies of data, the last one cut, to a multiple of v bytes (empty stays empty)."""
    if not data:
        return b""
    n = v * ((len(data) + v - 1) // v)
    return (data * (n // len(data) + 1))[:n]


def derive(md, password, salt, ident, iterations, n):
    """RFC 7292 B.2, steps 1 to 7."""
    h, u, v = DIGESTS[md]
    d = bytes([ident]) * v
    i = stretch(salt, v) + stretch(password, v)
    out = b""
    while True:
        a = h(d + i)
        for _ in range(1, iterations):
            a = h(a)
        out += a
        if len(out) >= n:
            return out[:n]
        b = int.from_bytes(stretch(a, v), "big")
        blocks = [int.from_bytes(i[k:k + v], "big") for k in range(0, len(i), v)]
        i = b"".join(((x + b + 1) % (1 << (8 * v))).to_bytes(v, "big") for x in blocks)


# digest, password text, salt (hex), iterations, lengths for ids 1, 2, 3
CASES = [
    ("SHA1", "smeg", "0a58cf64530d823f", 1, (24, 8, 20)),
    ("SHA1", "queeg", "05def35de8a8ef41", 1000, (24, 8, 20)),
    ("SHA1", "", "0102030405060708", 2048, (16, 16, 20)),
    ("SHA1", "-", "0102030405060708", 2048, (16, 16, 20)),
    ("SHA1", "p\u00e4ss\U0001F600", "a1a2a3a4a5a6a7a8", 3, (5, 8, 20)),
    ("SHA1", "a password longer than one block of the digest, to stretch P beyond v bytes",
     "00112233445566778899aabbccddeeff0011", 2, (100, 16, 20)),
    ("SHA256", "password", "73616c7473616c74", 2048, (32, 16, 32)),
    ("SHA256", "-", "73616c74", 1, (32, 16, 32)),
    ("SHA256", "\u4e2d\u6587", "ffffffffffffffff", 10, (130, 16, 32)),
]


def main():
    print("# RFC 7292 appendix B.2 over SHA-1 and SHA-256 of FIPS 180-4, written by derive.py.")
    print("# TEXT is the password as UTF-8 (- for none), PASS its BMPString form (B.1, with its")
    print("# zero pair; empty for no password), ID 1 key, 2 IV, 3 MAC key, N output bytes.")
    for md, text, salt, iterations, lengths in CASES:
        password = bmp(text)
        for ident, n in zip((1, 2, 3), lengths):
            print()
            print("DIGEST = %s" % md)
            print("TEXT = %s" % ("-" if text == "-" else text.encode("utf-8").hex()))
            print("PASS = %s" % password.hex())
            print("SALT = %s" % salt)
            print("ITER = %d" % iterations)
            print("ID = %d" % ident)
            print("N = %d" % n)
            print("OUT = %s" % derive(md, password, bytes.fromhex(salt), ident, iterations, n).hex())


if __name__ == "__main__":
    main()
