// The ciphers of the legacy provider: X(identifier, names), in the order of
// its cipher table.
#ifndef TAMZEL_INTERNAL_PROV_CIPHER_LEGACY_LIST_H
#define TAMZEL_INTERNAL_PROV_CIPHER_LEGACY_LIST_H

// Describes the legacy provider's ciphers as data, calling X once per row with an identifier and a
// colon-separated string of names. X takes two arguments here, so a macro written for the
// four-column default list does not fit. Nothing is declared in this header: a user that needs the
// dispatch arrays must declare them with an expansion of its own. Identifiers cannot be worked out
// from the names, since cast5128ofb64 stands beside "CAST5-OFB" and rc240cbc beside "RC2-40-CBC",
// so copy them exactly. Every row but the last ends in a backslash, and a row appended at the end
// needs one added before it.
#define VARL_LEGACY_CIPHERS(X)                                 \
    X(cast5128ecb, "CAST5-ECB")                                \
    X(cast5128cbc, "CAST5-CBC:CAST-CBC:CAST:1.2.840.113533.7.66.10") \
    X(cast5128ofb64, "CAST5-OFB")                              \
    X(cast5128cfb64, "CAST5-CFB")                              \
    X(bf128ecb, "BF-ECB")                                      \
    X(bf128cbc, "BF-CBC:BF:BLOWFISH:1.3.6.1.4.1.3029.1.2")     \
    X(bf128ofb64, "BF-OFB")                                    \
    X(bf128cfb64, "BF-CFB")                                    \
    X(idea128ecb, "IDEA-ECB")                                  \
    X(idea128cbc, "IDEA-CBC:IDEA:1.3.6.1.4.1.188.7.1.1.2")     \
    X(idea128ofb64, "IDEA-OFB:IDEA-OFB64")                     \
    X(idea128cfb64, "IDEA-CFB:IDEA-CFB64")                     \
    X(seed128ecb, "SEED-ECB:1.2.410.200004.1.3")               \
    X(seed128cbc, "SEED-CBC:SEED:1.2.410.200004.1.4")          \
    X(seed128ofb128, "SEED-OFB:SEED-OFB128:1.2.410.200004.1.6") \
    X(seed128cfb128, "SEED-CFB:SEED-CFB128:1.2.410.200004.1.5") \
    X(rc2128ecb, "RC2-ECB")                                    \
    X(rc2128cbc, "RC2-CBC:RC2:RC2-128:1.2.840.113549.3.2")     \
    X(rc240cbc, "RC2-40-CBC:RC2-40")                           \
    X(rc264cbc, "RC2-64-CBC:RC2-64")                           \
    X(rc2128cfb64, "RC2-CFB")                                 \
    X(rc2128ofb64, "RC2-OFB")                                 \
    X(rc4128, "RC4:1.2.840.113549.3.4")                        \
    X(rc440, "RC4-40")                                         \
    X(rc4_hmac_md5, "RC4-HMAC-MD5")                            \
    X(rc5128ecb, "RC5-ECB")                                    \
    X(rc5128cbc, "RC5-CBC:RC5:1.2.840.113549.3.8")             \
    X(rc5128ofb64, "RC5-OFB")                                  \
    X(rc5128cfb64, "RC5-CFB")                                  \
    X(desx_cbc, "DESX-CBC:DESX")                               \
    X(des_ecb, "DES-ECB:1.3.14.3.2.6")                         \
    X(des_cbc, "DES-CBC:DES:1.3.14.3.2.7")                     \
    X(des_ofb, "DES-OFB:1.3.14.3.2.8")                         \
    X(des_cfb, "DES-CFB:1.3.14.3.2.9")                         \
    X(des_cfb1, "DES-CFB1")                                    \
    X(des_cfb8, "DES-CFB8")

#endif
