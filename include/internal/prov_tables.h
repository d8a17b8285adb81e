// Dispatch tables of the provider implementations, named for the rows of the
// built-in providers' algorithm tables.
#ifndef TAMZEL_INTERNAL_PROV_TABLES_H
#define TAMZEL_INTERNAL_PROV_TABLES_H

#include "internal/prov_cipher_default_list.h"
#include "internal/prov_cipher_legacy_list.h"
#include "varnel/core_dispatch.h"

extern "C" {

extern const VARL_DISPATCH_ENTRY varl_sha1_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha224_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha256_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha384_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha512_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha512_224_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha512_256_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha3_224_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha3_256_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha3_384_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha3_512_functions[];
extern const VARL_DISPATCH_ENTRY varl_keccak_kmac_128_functions[];
extern const VARL_DISPATCH_ENTRY varl_keccak_kmac_256_functions[];
extern const VARL_DISPATCH_ENTRY varl_shake_128_functions[];
extern const VARL_DISPATCH_ENTRY varl_shake_256_functions[];
extern const VARL_DISPATCH_ENTRY varl_blake2s256_functions[];
extern const VARL_DISPATCH_ENTRY varl_blake2b512_functions[];
extern const VARL_DISPATCH_ENTRY varl_sm3_functions[];
extern const VARL_DISPATCH_ENTRY varl_md5_functions[];
extern const VARL_DISPATCH_ENTRY varl_md5_sha1_functions[];
extern const VARL_DISPATCH_ENTRY varl_nullmd_functions[];
extern const VARL_DISPATCH_ENTRY varl_md2_functions[];
extern const VARL_DISPATCH_ENTRY varl_md4_functions[];
extern const VARL_DISPATCH_ENTRY varl_mdc2_functions[];
extern const VARL_DISPATCH_ENTRY varl_wp_functions[];
extern const VARL_DISPATCH_ENTRY varl_ripemd160_functions[];

// MACs.
extern const VARL_DISPATCH_ENTRY varl_blake2bmac_functions[];
extern const VARL_DISPATCH_ENTRY varl_blake2smac_functions[];
extern const VARL_DISPATCH_ENTRY varl_cmac_functions[];
extern const VARL_DISPATCH_ENTRY varl_gmac_functions[];
extern const VARL_DISPATCH_ENTRY varl_hmac_functions[];
extern const VARL_DISPATCH_ENTRY varl_kmac128_functions[];
extern const VARL_DISPATCH_ENTRY varl_kmac256_functions[];
extern const VARL_DISPATCH_ENTRY varl_siphash_functions[];
extern const VARL_DISPATCH_ENTRY varl_poly1305_functions[];

// KDFs.
extern const VARL_DISPATCH_ENTRY varl_hkdf_functions[];
extern const VARL_DISPATCH_ENTRY varl_tls13_kdf_functions[];
extern const VARL_DISPATCH_ENTRY varl_pbkdf2_functions[];
extern const VARL_DISPATCH_ENTRY varl_pkcs12kdf_functions[];
extern const VARL_DISPATCH_ENTRY varl_tls1_prf_functions[];
extern const VARL_DISPATCH_ENTRY varl_scrypt_functions[];
extern const VARL_DISPATCH_ENTRY varl_sskdf_functions[];
extern const VARL_DISPATCH_ENTRY varl_sshkdf_functions[];
extern const VARL_DISPATCH_ENTRY varl_x963kdf_functions[];
extern const VARL_DISPATCH_ENTRY varl_kbkdf_functions[];
extern const VARL_DISPATCH_ENTRY varl_x942kdf_functions[];
extern const VARL_DISPATCH_ENTRY varl_krb5kdf_functions[];
extern const VARL_DISPATCH_ENTRY varl_pbkdf1_functions[];

// Key managers.
extern const VARL_DISPATCH_ENTRY varl_rsa_keymgmt_functions[];
extern const VARL_DISPATCH_ENTRY varl_ec_keymgmt_functions[];
extern const VARL_DISPATCH_ENTRY varl_sm2_keymgmt_functions[];
extern const VARL_DISPATCH_ENTRY varl_rsapss_keymgmt_functions[];
extern const VARL_DISPATCH_ENTRY varl_x25519_keymgmt_functions[];
extern const VARL_DISPATCH_ENTRY varl_x448_keymgmt_functions[];
extern const VARL_DISPATCH_ENTRY varl_ed25519_keymgmt_functions[];
extern const VARL_DISPATCH_ENTRY varl_ed448_keymgmt_functions[];
extern const VARL_DISPATCH_ENTRY varl_kdf_legacy_keymgmt_functions[];
extern const VARL_DISPATCH_ENTRY varl_mac_legacy_keymgmt_functions[];
extern const VARL_DISPATCH_ENTRY varl_cmac_legacy_keymgmt_functions[];
extern const VARL_DISPATCH_ENTRY varl_dh_keymgmt_functions[];
extern const VARL_DISPATCH_ENTRY varl_dhx_keymgmt_functions[];
extern const VARL_DISPATCH_ENTRY varl_dsa_keymgmt_functions[];

// Signatures.
extern const VARL_DISPATCH_ENTRY varl_dsa_signature_functions[];
extern const VARL_DISPATCH_ENTRY varl_ed25519_signature_functions[];
extern const VARL_DISPATCH_ENTRY varl_ed448_signature_functions[];
extern const VARL_DISPATCH_ENTRY varl_ecdsa_signature_functions[];
extern const VARL_DISPATCH_ENTRY varl_sm2_signature_functions[];
extern const VARL_DISPATCH_ENTRY varl_mac_legacy_hmac_signature_functions[];
extern const VARL_DISPATCH_ENTRY varl_mac_legacy_siphash_signature_functions[];
extern const VARL_DISPATCH_ENTRY varl_mac_legacy_poly1305_signature_functions[];
extern const VARL_DISPATCH_ENTRY varl_mac_legacy_cmac_signature_functions[];
extern const VARL_DISPATCH_ENTRY varl_rsa_signature_functions[];

// Key exchanges.
extern const VARL_DISPATCH_ENTRY varl_dh_keyexch_functions[];
extern const VARL_DISPATCH_ENTRY varl_ecdh_keyexch_functions[];
extern const VARL_DISPATCH_ENTRY varl_x25519_keyexch_functions[];
extern const VARL_DISPATCH_ENTRY varl_x448_keyexch_functions[];
extern const VARL_DISPATCH_ENTRY varl_tls1_prf_keyexch_functions[];
extern const VARL_DISPATCH_ENTRY varl_hkdf_keyexch_functions[];
extern const VARL_DISPATCH_ENTRY varl_scrypt_keyexch_functions[];

// Asymmetric ciphers and key encapsulation.
extern const VARL_DISPATCH_ENTRY varl_rsa_asym_cipher_functions[];
extern const VARL_DISPATCH_ENTRY varl_sm2_asym_cipher_functions[];
extern const VARL_DISPATCH_ENTRY varl_rsa_kem_functions[];

// Decoders.
extern const VARL_DISPATCH_ENTRY varl_pem_to_der_decoder_functions[];
extern const VARL_DISPATCH_ENTRY varl_epki_to_pki_decoder_functions[];
extern const VARL_DISPATCH_ENTRY varl_spki_to_typed_spki_decoder_functions[];
#define VARL_KEY_CODEC_TABLES(name)                                   \
    extern const VARL_DISPATCH_ENTRY varl_##name##_pki_der_decoder[];  \
    extern const VARL_DISPATCH_ENTRY varl_##name##_spki_der_decoder[]; \
    extern const VARL_DISPATCH_ENTRY varl_##name##_pki_der_encoder[];  \
    extern const VARL_DISPATCH_ENTRY varl_##name##_pki_pem_encoder[];  \
    extern const VARL_DISPATCH_ENTRY varl_##name##_epki_der_encoder[]; \
    extern const VARL_DISPATCH_ENTRY varl_##name##_epki_pem_encoder[]; \
    extern const VARL_DISPATCH_ENTRY varl_##name##_spki_der_encoder[]; \
    extern const VARL_DISPATCH_ENTRY varl_##name##_spki_pem_encoder[];
VARL_KEY_CODEC_TABLES(x25519)
VARL_KEY_CODEC_TABLES(x448)
VARL_KEY_CODEC_TABLES(ed25519)
VARL_KEY_CODEC_TABLES(ed448)
VARL_KEY_CODEC_TABLES(rsa)
VARL_KEY_CODEC_TABLES(rsapss)
VARL_KEY_CODEC_TABLES(dh)
VARL_KEY_CODEC_TABLES(dhx)
VARL_KEY_CODEC_TABLES(dsa)
VARL_KEY_CODEC_TABLES(ec)
VARL_KEY_CODEC_TABLES(sm2)
#define VARL_TYPE_SPECIFIC_TABLES(name)                                       \
    extern const VARL_DISPATCH_ENTRY varl_##name##_type_specific_der_encoder[]; \
    extern const VARL_DISPATCH_ENTRY varl_##name##_type_specific_pem_encoder[];
VARL_TYPE_SPECIFIC_TABLES(rsa)
VARL_TYPE_SPECIFIC_TABLES(rsapss)
VARL_TYPE_SPECIFIC_TABLES(dh)
VARL_TYPE_SPECIFIC_TABLES(dhx)
VARL_TYPE_SPECIFIC_TABLES(dsa)
VARL_TYPE_SPECIFIC_TABLES(ec)
VARL_TYPE_SPECIFIC_TABLES(sm2)
extern const VARL_DISPATCH_ENTRY varl_rsa_type_specific_der_decoder[];
extern const VARL_DISPATCH_ENTRY varl_dh_type_specific_der_decoder[];
extern const VARL_DISPATCH_ENTRY varl_dhx_type_specific_der_decoder[];
extern const VARL_DISPATCH_ENTRY varl_dsa_type_specific_der_decoder[];
extern const VARL_DISPATCH_ENTRY varl_ec_type_specific_der_decoder[];

// Rows of a key type's codecs: PrivateKeyInfo, EncryptedPrivateKeyInfo and
// SubjectPublicKeyInfo encoders in DER and PEM; PrivateKeyInfo and
// SubjectPublicKeyInfo decoders.
#define VARL_KEY_ENCODER_ROWS(names, prov, fips, name)                                                              \
    {names, "provider=" prov "," fips ",output=der,structure=PrivateKeyInfo", varl_##name##_pki_der_encoder, nullptr}, \
        {names, "provider=" prov "," fips ",output=der,structure=EncryptedPrivateKeyInfo", varl_##name##_epki_der_encoder, \
         nullptr},                                                                                                      \
        {names, "provider=" prov "," fips ",output=der,structure=SubjectPublicKeyInfo", varl_##name##_spki_der_encoder,    \
         nullptr},                                                                                                      \
        {names, "provider=" prov "," fips ",output=pem,structure=PrivateKeyInfo", varl_##name##_pki_pem_encoder, nullptr}, \
        {names, "provider=" prov "," fips ",output=pem,structure=EncryptedPrivateKeyInfo", varl_##name##_epki_pem_encoder, \
         nullptr},                                                                                                      \
        {names, "provider=" prov "," fips ",output=pem,structure=SubjectPublicKeyInfo", varl_##name##_spki_pem_encoder, nullptr}
#define VARL_KEY_DECODER_ROWS(names, prov, fips, name)                                                              \
    {names, "provider=" prov "," fips ",input=der,structure=PrivateKeyInfo", varl_##name##_pki_der_decoder, nullptr}, \
        {names, "provider=" prov "," fips ",input=der,structure=SubjectPublicKeyInfo", varl_##name##_spki_der_decoder, nullptr}
#define VARL_TS_DECODER_ROW(names, prov, structure, name) \
    {names, "provider=" prov ",fips=yes,input=der,structure=" structure, varl_##name##_type_specific_der_decoder, nullptr}
#define VARL_TS_ENCODER_ROWS(names, prov, fips, structure, name)                                                  \
    {names, "provider=" prov "," fips ",output=der,structure=" structure, varl_##name##_type_specific_der_encoder, \
     nullptr},                                                                                                     \
        {names, "provider=" prov "," fips ",output=pem,structure=" structure, varl_##name##_type_specific_pem_encoder, nullptr}
#define VARL_KEY_TYPE_DECODER_ROWS(prov)                                                     \
    VARL_KEY_DECODER_ROWS("RSA:rsaEncryption:1.2.840.113549.1.1.1", prov, "fips=yes", rsa),        \
        VARL_KEY_DECODER_ROWS("RSA-PSS:RSASSA-PSS:1.2.840.113549.1.1.10", prov, "fips=yes", rsapss), \
        VARL_KEY_DECODER_ROWS("DH:dhKeyAgreement:1.2.840.113549.1.3.1", prov, "fips=yes", dh),      \
        VARL_KEY_DECODER_ROWS("DHX:X9.42 DH:dhpublicnumber:1.2.840.10046.2.1", prov, "fips=yes", dhx), \
        VARL_KEY_DECODER_ROWS("DSA:dsaEncryption:1.2.840.10040.4.1", prov, "fips=yes", dsa),         \
        VARL_KEY_DECODER_ROWS("EC:id-ecPublicKey:1.2.840.10045.2.1", prov, "fips=yes", ec),          \
        VARL_KEY_DECODER_ROWS("SM2:1.2.156.10197.1.301", prov, "fips=no", sm2),                                              \
        VARL_TS_DECODER_ROW("RSA:rsaEncryption:1.2.840.113549.1.1.1", prov, "type-specific", rsa),          \
        VARL_TS_DECODER_ROW("RSA:rsaEncryption:1.2.840.113549.1.1.1", prov, "rsa", rsa),                    \
        VARL_TS_DECODER_ROW("DH:dhKeyAgreement:1.2.840.113549.1.3.1", prov, "type-specific", dh),           \
        VARL_TS_DECODER_ROW("DH:dhKeyAgreement:1.2.840.113549.1.3.1", prov, "dh", dh),                      \
        VARL_TS_DECODER_ROW("DHX:X9.42 DH:dhpublicnumber:1.2.840.10046.2.1", prov, "type-specific", dhx),   \
        VARL_TS_DECODER_ROW("DHX:X9.42 DH:dhpublicnumber:1.2.840.10046.2.1", prov, "dhx", dhx),             \
        VARL_TS_DECODER_ROW("DSA:dsaEncryption:1.2.840.10040.4.1", prov, "type-specific", dsa),             \
        VARL_TS_DECODER_ROW("DSA:dsaEncryption:1.2.840.10040.4.1", prov, "dsa", dsa),                       \
        VARL_TS_DECODER_ROW("EC:id-ecPublicKey:1.2.840.10045.2.1", prov, "type-specific", ec),              \
        VARL_TS_DECODER_ROW("EC:id-ecPublicKey:1.2.840.10045.2.1", prov, "ec", ec),                       \
        VARL_KEY_DECODER_ROWS("X25519:1.3.101.110", prov, "fips=yes", x25519),                                \
        VARL_KEY_DECODER_ROWS("X448:1.3.101.111", prov, "fips=yes", x448),                                    \
        VARL_KEY_DECODER_ROWS("ED25519:1.3.101.112", prov, "fips=yes", ed25519),                              \
        VARL_KEY_DECODER_ROWS("ED448:1.3.101.113", prov, "fips=yes", ed448)
#define VARL_KEY_TYPE_ENCODER_ROWS(prov)                                                     \
    VARL_KEY_ENCODER_ROWS("RSA:rsaEncryption:1.2.840.113549.1.1.1", prov, "fips=yes", rsa),        \
        VARL_KEY_ENCODER_ROWS("RSA-PSS:RSASSA-PSS:1.2.840.113549.1.1.10", prov, "fips=yes", rsapss), \
        VARL_KEY_ENCODER_ROWS("DH:dhKeyAgreement:1.2.840.113549.1.3.1", prov, "fips=yes", dh),      \
        VARL_KEY_ENCODER_ROWS("DHX:X9.42 DH:dhpublicnumber:1.2.840.10046.2.1", prov, "fips=yes", dhx), \
        VARL_KEY_ENCODER_ROWS("DSA:dsaEncryption:1.2.840.10040.4.1", prov, "fips=yes", dsa),         \
        VARL_KEY_ENCODER_ROWS("EC:id-ecPublicKey:1.2.840.10045.2.1", prov, "fips=yes", ec),          \
        VARL_KEY_ENCODER_ROWS("SM2:1.2.156.10197.1.301", prov, "fips=no", sm2),                                          \
        VARL_TS_ENCODER_ROWS("RSA:rsaEncryption:1.2.840.113549.1.1.1", prov, "fips=yes", "type-specific", rsa),       \
        VARL_TS_ENCODER_ROWS("RSA:rsaEncryption:1.2.840.113549.1.1.1", prov, "fips=yes", "rsa", rsa),                 \
        VARL_TS_ENCODER_ROWS("RSA:rsaEncryption:1.2.840.113549.1.1.1", prov, "fips=yes", "pkcs1", rsa),               \
        VARL_TS_ENCODER_ROWS("RSA-PSS:RSASSA-PSS:1.2.840.113549.1.1.10", prov, "fips=yes", "pkcs1", rsapss),         \
        VARL_TS_ENCODER_ROWS("DH:dhKeyAgreement:1.2.840.113549.1.3.1", prov, "fips=yes", "type-specific", dh),        \
        VARL_TS_ENCODER_ROWS("DH:dhKeyAgreement:1.2.840.113549.1.3.1", prov, "fips=yes", "dh", dh),                   \
        VARL_TS_ENCODER_ROWS("DH:dhKeyAgreement:1.2.840.113549.1.3.1", prov, "fips=yes", "pkcs3", dh),                \
        VARL_TS_ENCODER_ROWS("DHX:X9.42 DH:dhpublicnumber:1.2.840.10046.2.1", prov, "fips=yes", "type-specific", dhx), \
        VARL_TS_ENCODER_ROWS("DHX:X9.42 DH:dhpublicnumber:1.2.840.10046.2.1", prov, "fips=yes", "dhx", dhx),          \
        VARL_TS_ENCODER_ROWS("DHX:X9.42 DH:dhpublicnumber:1.2.840.10046.2.1", prov, "fips=yes", "X9.42", dhx),        \
        VARL_TS_ENCODER_ROWS("DSA:dsaEncryption:1.2.840.10040.4.1", prov, "fips=yes", "type-specific", dsa),          \
        VARL_TS_ENCODER_ROWS("DSA:dsaEncryption:1.2.840.10040.4.1", prov, "fips=yes", "dsa", dsa),                    \
        VARL_TS_ENCODER_ROWS("EC:id-ecPublicKey:1.2.840.10045.2.1", prov, "fips=yes", "type-specific", ec),           \
        VARL_TS_ENCODER_ROWS("EC:id-ecPublicKey:1.2.840.10045.2.1", prov, "fips=yes", "ec", ec),                      \
        VARL_TS_ENCODER_ROWS("EC:id-ecPublicKey:1.2.840.10045.2.1", prov, "fips=yes", "X9.62", ec),                   \
        VARL_TS_ENCODER_ROWS("SM2:1.2.156.10197.1.301", prov, "fips=no", "type-specific", sm2),              \
        VARL_KEY_ENCODER_ROWS("X25519:1.3.101.110", prov, "fips=yes", x25519),                                 \
        VARL_KEY_ENCODER_ROWS("X448:1.3.101.111", prov, "fips=yes", x448),                                     \
        VARL_KEY_ENCODER_ROWS("ED25519:1.3.101.112", prov, "fips=yes", ed25519),                               \
        VARL_KEY_ENCODER_ROWS("ED448:1.3.101.113", prov, "fips=yes", ed448)

// Key text encoders.
extern const VARL_DISPATCH_ENTRY varl_rsa_to_text_encoder_functions[];
extern const VARL_DISPATCH_ENTRY varl_rsapss_to_text_encoder_functions[];
extern const VARL_DISPATCH_ENTRY varl_dh_to_text_encoder_functions[];
extern const VARL_DISPATCH_ENTRY varl_dhx_to_text_encoder_functions[];
extern const VARL_DISPATCH_ENTRY varl_dsa_to_text_encoder_functions[];
extern const VARL_DISPATCH_ENTRY varl_ec_to_text_encoder_functions[];
extern const VARL_DISPATCH_ENTRY varl_sm2_to_text_encoder_functions[];
extern const VARL_DISPATCH_ENTRY varl_ed25519_to_text_encoder_functions[];
extern const VARL_DISPATCH_ENTRY varl_ed448_to_text_encoder_functions[];
extern const VARL_DISPATCH_ENTRY varl_x25519_to_text_encoder_functions[];
extern const VARL_DISPATCH_ENTRY varl_x448_to_text_encoder_functions[];
#define VARL_TEXT_ENCODER_ROWS(prov)                                                                          \
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", "provider=" prov ",fips=yes,output=text",                     \
     varl_rsa_to_text_encoder_functions, nullptr},                                                           \
        {"RSA-PSS:RSASSA-PSS:1.2.840.113549.1.1.10", "provider=" prov ",fips=yes,output=text",                \
         varl_rsapss_to_text_encoder_functions, nullptr},                                                    \
        {"DH:dhKeyAgreement:1.2.840.113549.1.3.1", "provider=" prov ",fips=yes,output=text",                  \
         varl_dh_to_text_encoder_functions, nullptr},                                                        \
        {"DHX:X9.42 DH:dhpublicnumber:1.2.840.10046.2.1", "provider=" prov ",fips=yes,output=text",           \
         varl_dhx_to_text_encoder_functions, nullptr},                                                       \
        {"DSA:dsaEncryption:1.2.840.10040.4.1", "provider=" prov ",fips=yes,output=text",                     \
         varl_dsa_to_text_encoder_functions, nullptr},                                                       \
        {"EC:id-ecPublicKey:1.2.840.10045.2.1", "provider=" prov ",fips=yes,output=text",                     \
         varl_ec_to_text_encoder_functions, nullptr},                                                        \
        {"SM2:1.2.156.10197.1.301", "provider=" prov ",fips=no,output=text", varl_sm2_to_text_encoder_functions, \
         nullptr},                                                                                           \
        {"ED25519:1.3.101.112", "provider=" prov ",fips=yes,output=text", varl_ed25519_to_text_encoder_functions, \
         nullptr},                                                                                           \
        {"ED448:1.3.101.113", "provider=" prov ",fips=yes,output=text", varl_ed448_to_text_encoder_functions,  \
         nullptr},                                                                                           \
        {"X25519:1.3.101.110", "provider=" prov ",fips=yes,output=text", varl_x25519_to_text_encoder_functions, \
         nullptr},                                                                                           \
        {"X448:1.3.101.111", "provider=" prov ",fips=yes,output=text", varl_x448_to_text_encoder_functions,    \
         nullptr}

// Key blob, PVK and point-blob codecs.
extern const VARL_DISPATCH_ENTRY varl_ec_to_blob_encoder_functions[];
extern const VARL_DISPATCH_ENTRY varl_sm2_to_blob_encoder_functions[];
extern const VARL_DISPATCH_ENTRY varl_rsa_to_msblob_encoder_functions[];
extern const VARL_DISPATCH_ENTRY varl_dsa_to_msblob_encoder_functions[];
extern const VARL_DISPATCH_ENTRY varl_rsa_to_pvk_encoder_functions[];
extern const VARL_DISPATCH_ENTRY varl_dsa_to_pvk_encoder_functions[];
extern const VARL_DISPATCH_ENTRY varl_msblob_to_rsa_decoder_functions[];
extern const VARL_DISPATCH_ENTRY varl_msblob_to_dsa_decoder_functions[];
extern const VARL_DISPATCH_ENTRY varl_pvk_to_rsa_decoder_functions[];
extern const VARL_DISPATCH_ENTRY varl_pvk_to_dsa_decoder_functions[];
#define VARL_MS_ENCODER_ROWS(prov)                                                                             \
    {"EC:id-ecPublicKey:1.2.840.10045.2.1", "provider=" prov ",fips=yes,output=blob",                          \
     varl_ec_to_blob_encoder_functions, nullptr},                                                              \
        {"SM2:1.2.156.10197.1.301", "provider=" prov ",fips=no,output=blob", varl_sm2_to_blob_encoder_functions, \
         nullptr},                                                                                             \
        {"RSA:rsaEncryption:1.2.840.113549.1.1.1", "provider=" prov ",fips=yes,output=msblob",                  \
         varl_rsa_to_msblob_encoder_functions, nullptr},                                                       \
        {"DSA:dsaEncryption:1.2.840.10040.4.1", "provider=" prov ",fips=yes,output=msblob",                     \
         varl_dsa_to_msblob_encoder_functions, nullptr},                                                       \
        {"RSA:rsaEncryption:1.2.840.113549.1.1.1", "provider=" prov ",fips=yes,output=pvk",                     \
         varl_rsa_to_pvk_encoder_functions, nullptr},                                                          \
        {"DSA:dsaEncryption:1.2.840.10040.4.1", "provider=" prov ",fips=yes,output=pvk",                        \
         varl_dsa_to_pvk_encoder_functions, nullptr}
#define VARL_MS_DECODER_ROWS(prov)                                                                              \
    {"DSA:dsaEncryption:1.2.840.10040.4.1", "provider=" prov ",fips=yes,input=msblob",                          \
     varl_msblob_to_dsa_decoder_functions, nullptr},                                                            \
        {"RSA:rsaEncryption:1.2.840.113549.1.1.1", "provider=" prov ",fips=yes,input=msblob",                    \
         varl_msblob_to_rsa_decoder_functions, nullptr},                                                        \
        {"DSA:dsaEncryption:1.2.840.10040.4.1", "provider=" prov ",fips=yes,input=pvk",                          \
         varl_pvk_to_dsa_decoder_functions, nullptr},                                                           \
        {"RSA:rsaEncryption:1.2.840.113549.1.1.1", "provider=" prov ",fips=yes,input=pvk",                       \
         varl_pvk_to_rsa_decoder_functions, nullptr}

// Random generators.
extern const VARL_DISPATCH_ENTRY varl_drbg_ctr_functions[];
extern const VARL_DISPATCH_ENTRY varl_drbg_hash_functions[];
extern const VARL_DISPATCH_ENTRY varl_drbg_hmac_functions[];
extern const VARL_DISPATCH_ENTRY varl_seed_src_functions[];
extern const VARL_DISPATCH_ENTRY varl_test_rng_functions[];

#define VARL_DECLARE_LEGACY_CIPHER(id, names) extern const VARL_DISPATCH_ENTRY varl_##id##_functions[];
VARL_LEGACY_CIPHERS(VARL_DECLARE_LEGACY_CIPHER)
#undef VARL_DECLARE_LEGACY_CIPHER

}  // extern "C"

#endif
