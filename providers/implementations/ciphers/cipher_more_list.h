// Provider ciphers outside the block-mode list: X(identifier, names). The
// default provider's rows, then the legacy provider's DES rows.
#ifndef TAMZEL_PROVIDERS_CIPHER_MORE_LIST_H
#define TAMZEL_PROVIDERS_CIPHER_MORE_LIST_H

#define VARL_DEFAULT_MORE_CIPHERS(X) \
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

#define VARL_LEGACY_DES_CIPHERS(X) \
    X(desx_cbc, "DESX-CBC:DESX") \
    X(des_ecb, "DES-ECB:1.3.14.3.2.6") \
    X(des_cbc, "DES-CBC:DES:1.3.14.3.2.7") \
    X(des_ofb, "DES-OFB:1.3.14.3.2.8") \
    X(des_cfb, "DES-CFB:1.3.14.3.2.9") \
    X(des_cfb1, "DES-CFB1") \
    X(des_cfb8, "DES-CFB8")

#endif
