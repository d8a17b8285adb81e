#!/usr/bin/env python3
# Writes the expected key texts from the text layout rules, with Python
# integers only. Run from this folder; the test reads the .txt files.

RSA_N = int("e2481138fe48065bf761f202a8e73562769fe8e4a6c34c27d33cd6b050d351d422652f8065d71b46f93b2a9b0566e647b4c368645a560afeda2ac34b8869358b", 16)
RSA_D = int("42c0dadfd2d7e19460dad29fa93f27f707a2adfc421bec0bf59b8584171bf80fcc02b9e6ee6b45d1b807077e685e80709d18bf81036d64d97a541ee6a0ac37f9", 16)
RSA_P = int("e6d86d3948a1b84d55c8504d2fd64a9d356163ec461169f65bf9f6b4bd2c0213", 16)
RSA_Q = int("faf053e7340f6d68cd09428f5a94c9c8a772378109ad21ce619ba8e689d7ada9", 16)
RSA_E = 65537
X25519_PRIV = bytes.fromhex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a")
X25519_PUB = bytes.fromhex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a")
# RFC 6979 A.2.5 (P-256)
EC_X = bytes.fromhex("c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721")
EC_PUB = bytes.fromhex("04" "60fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
                       "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299")


def hexlines(b):
    out = ""
    for i, v in enumerate(b):
        if i % 15 == 0:
            out += ("\n" if i else "") + "    "
        out += "%02x" % v
        if i + 1 < len(b):
            out += ":"
    return out + "\n"


def hexlines_num(b):
    # the line break falls after the ':' of every 15th byte
    out = "    "
    for i, v in enumerate(b):
        out += "%02x" % v
        if i + 1 == len(b):
            return out + "\n"
        out += ":"
        if (i + 1) % 15 == 0:
            out += "\n    "
    return out


def number(label, v):
    lab = label if label is not None else ""
    blank = " " if label is not None else ""
    if v == 0:
        return "%s%s0\n" % (lab, blank)
    neg, m = v < 0, abs(v)
    sign = "-" if neg else ""
    if m.bit_length() <= 32:
        return "%s%s%s%u (%s0x%x)\n" % (lab, blank, sign, m, sign, m)
    b = m.to_bytes((m.bit_length() + 7) // 8, "big")
    if b[0] & 0x80:
        b = b"\x00" + b
    return "%s%s\n" % (lab, " (Negative)" if neg else "") + hexlines_num(b)


def octets(label, b):
    if not b:
        return label + "\n\n"
    return label + "\n" + hexlines(b)


def rsa(private):
    bits = RSA_N.bit_length()
    if not private:
        return "Public-Key: (%d bit)\n" % bits + number("Modulus:", RSA_N) + number("Exponent:", RSA_E)
    s = "Private-Key: (%d bit, 2 primes)\n" % bits
    s += number("modulus:", RSA_N) + number("publicExponent:", RSA_E) + number("privateExponent:", RSA_D)
    s += number("prime1:", RSA_P) + number("prime2:", RSA_Q)
    s += number("exponent1:", RSA_D % (RSA_P - 1)) + number("exponent2:", RSA_D % (RSA_Q - 1))
    s += number("coefficient:", pow(RSA_Q, -1, RSA_P))
    return s


FILES = {
    "rsa_private.txt": rsa(True),
    "rsa_public.txt": rsa(False),
    "x25519_private.txt": "X25519 Private-Key:\n" + octets("priv:", X25519_PRIV) + octets("pub:", X25519_PUB),
    "x25519_public.txt": "X25519 Public-Key:\n" + octets("pub:", X25519_PUB),
    "ec_private.txt": "Private-Key: (256 bit)\n" + octets("priv:", EC_X) + octets("pub:", EC_PUB)
    + "ASN1 OID: prime256v1\nNIST CURVE: P-256\n",
    "ec_params.txt": "EC-Parameters: (256 bit)\nASN1 OID: prime256v1\nNIST CURVE: P-256\n",
    "dsa_private.txt": "Private-Key: (5 bit)\n" + number("priv:", 3) + number("pub: ", 18)
    + number("P:   ", 23) + number("Q:   ", 11) + number("G:   ", 4),
    "dsa_params.txt": "DSA-Parameters: (5 bit)\n" + number("P:   ", 23) + number("Q:   ", 11) + number("G:   ", 4),
    "dh_public.txt": "DH Public-Key: (5 bit)\n" + number("public-key:", 8) + number("P:   ", 23)
    + number("G:   ", 5) + "recommended-private-length: 224 bits\n",
}

for name, text in FILES.items():
    with open(name, "w") as f:
        f.write(text)
