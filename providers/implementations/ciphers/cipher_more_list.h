// Provider ciphers outside the block-mode list: X(identifier, names). The
// default provider's rows, then the legacy provider's DES rows.
#ifndef TAMZEL_PROVIDERS_CIPHER_MORE_LIST_H
#define TAMZEL_PROVIDERS_CIPHER_MORE_LIST_H

// Hands an includer two tables of cipher rows as X-macros: whoever expands one passes a macro X,
// which is applied to the identifier and the name string of each row. The rows follow one another
// without comma or semicolon, so X has to bring whatever punctuation its use needs. Colons part
// the aliases in a name string, with a dotted object identifier last where there is one:
// tdes_ede3_cbc answers to DES-EDE3-CBC, DES3 and 1.2.840.113549.3.7.
#define VARL_DEFAULT_MORE_CIPHERS(X) \
    X(null, "NULL") \
    X(aes256xts, "AES-256-XTS:1.3.111.2.1619.0.1.2") \
    X(aes128xts, "AES-128-XTS:1.3.111.2.1619.0.1.1") \
    X(aes256ocb, "AES-256-OCB") \
    X(aes192ocb, "AES-192-OCB") \
    X(aes128ocb, "AES-128-OCB") \
    X(aes128siv, "AES-128-SIV") \
    X(aes192siv, "AES-192-SIV") \
    X(aes256siv, "AES-256-SIV") \
    X(aes256wrap, "AES-256-WRAP:id-aes256-wrap:AES256-WRAP:2.16.840.1.101.3.4.1.45") \
    X(aes192wrap, "AES-192-WRAP:id-aes192-wrap:AES192-WRAP:2.16.840.1.101.3.4.1.25") \
    X(aes128wrap, "AES-128-WRAP:id-aes128-wrap:AES128-WRAP:2.16.840.1.101.3.4.1.5") \
    X(aes256wrappad, "AES-256-WRAP-PAD:id-aes256-wrap-pad:AES256-WRAP-PAD:2.16.840.1.101.3.4.1.48") \
    X(aes192wrappad, "AES-192-WRAP-PAD:id-aes192-wrap-pad:AES192-WRAP-PAD:2.16.840.1.101.3.4.1.28") \
    X(aes128wrappad, "AES-128-WRAP-PAD:id-aes128-wrap-pad:AES128-WRAP-PAD:2.16.840.1.101.3.4.1.8") \
    X(aes256wrapinv, "AES-256-WRAP-INV:AES256-WRAP-INV") \
    X(aes192wrapinv, "AES-192-WRAP-INV:AES192-WRAP-INV") \
    X(aes128wrapinv, "AES-128-WRAP-INV:AES128-WRAP-INV") \
    X(aes256wrappadinv, "AES-256-WRAP-PAD-INV:AES256-WRAP-PAD-INV") \
    X(aes192wrappadinv, "AES-192-WRAP-PAD-INV:AES192-WRAP-PAD-INV") \
    X(aes128wrappadinv, "AES-128-WRAP-PAD-INV:AES128-WRAP-PAD-INV") \
    X(tdes_ede3_ecb, "DES-EDE3-ECB:DES-EDE3") \
    X(tdes_ede3_cbc, "DES-EDE3-CBC:DES3:1.2.840.113549.3.7") \
    X(tdes_ede3_ofb, "DES-EDE3-OFB") \
    X(tdes_ede3_cfb, "DES-EDE3-CFB") \
    X(tdes_ede3_cfb8, "DES-EDE3-CFB8") \
    X(tdes_ede3_cfb1, "DES-EDE3-CFB1") \
    X(tdes_wrap_cbc, "DES3-WRAP:id-smime-alg-CMS3DESwrap:1.2.840.113549.1.9.16.3.6") \
    X(tdes_ede2_ecb, "DES-EDE-ECB:DES-EDE:1.3.14.3.2.17") \
    X(tdes_ede2_cbc, "DES-EDE-CBC") \
    X(tdes_ede2_ofb, "DES-EDE-OFB") \
    X(tdes_ede2_cfb, "DES-EDE-CFB")

// The backslashes join the list into one logical line, so each row but the last must end in one. A
// // comment on a row would swallow the rows after it, because lines are joined before comments
// are removed.
#define VARL_LEGACY_DES_CIPHERS(X) \
    X(desx_cbc, "DESX-CBC:DESX") \
    X(des_ecb, "DES-ECB:1.3.14.3.2.6") \
    X(des_cbc, "DES-CBC:DES:1.3.14.3.2.7") \
    X(des_ofb, "DES-OFB:1.3.14.3.2.8") \
    X(des_cfb, "DES-CFB:1.3.14.3.2.9") \
    X(des_cfb1, "DES-CFB1") \
    X(des_cfb8, "DES-CFB8")

#endif
