// Dispatch tables of the provider implementations, named for the rows of the
// built-in providers' algorithm tables.
#ifndef TAMZEL_PROVIDERS_PROV_TABLES_H
#define TAMZEL_PROVIDERS_PROV_TABLES_H

#include "providers/implementations/ciphers/cipher_default_list.h"
#include "providers/implementations/ciphers/cipher_legacy_list.h"
#include "varnel/core_dispatch.h"

extern "C" {

// Declares, without defining, the dispatch arrays that connect provider algorithm rows to their
// implementations. The arrays have one element type and no stated bound, so an includer can take
// their address but cannot apply sizeof; a reader must find the end from the entries. The extern
// keyword matters twice: it keeps these from being definitions, and it gives const arrays the
// external linkage that C++ would otherwise deny them. A defining source should see these
// declarations, or repeat the linkage, for its symbols to match. Larger families of tables are
// declared through macros further down.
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
// These two sit among the digests and are distinct objects from varl_kmac128_functions and
// varl_kmac256_functions in the MAC group. Since the types are identical, the compiler will not
// notice if a row names the wrong one.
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
// The legacy tables do not correspond one to one by name: there are two key managers for MACs,
// mac_legacy and cmac_legacy, against four MAC signature tables below. Likewise a single
// kdf_legacy key manager stands beside three KDF key exchange tables.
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
// These three share their stems with tables in the KDF group; the keyexch part of the name is what
// separates the exchange entry points from the derivation ones.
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
// Declares eight tables for one key type, two decoders and six encoders. The argument is pasted
// into the middle of the symbol, so x25519 yields varl_x25519_pki_der_decoder,
// varl_x25519_spki_pem_encoder and so on, without the _functions ending used elsewhere. The
// encrypted form, epki, has encoder tables here but no decoder of its own; a general epki_to_pki
// decoder is declared above.
#define VARL_ECX_CODEC_TABLES(name)                                   \
    extern const VARL_DISPATCH_ENTRY varl_##name##_pki_der_decoder[];  \
    extern const VARL_DISPATCH_ENTRY varl_##name##_spki_der_decoder[]; \
    extern const VARL_DISPATCH_ENTRY varl_##name##_pki_der_encoder[];  \
    extern const VARL_DISPATCH_ENTRY varl_##name##_pki_pem_encoder[];  \
    extern const VARL_DISPATCH_ENTRY varl_##name##_epki_der_encoder[]; \
    extern const VARL_DISPATCH_ENTRY varl_##name##_epki_pem_encoder[]; \
    extern const VARL_DISPATCH_ENTRY varl_##name##_spki_der_encoder[]; \
    extern const VARL_DISPATCH_ENTRY varl_##name##_spki_pem_encoder[];
// No semicolon follows these uses because the macro body ends with one. Four key types give 32
// declarations. The macro stays defined after this header, so an includer must not reuse its name
// for something else.
VARL_ECX_CODEC_TABLES(x25519)
VARL_ECX_CODEC_TABLES(x448)
VARL_ECX_CODEC_TABLES(ed25519)
VARL_ECX_CODEC_TABLES(ed448)

// Random generators.
extern const VARL_DISPATCH_ENTRY varl_drbg_ctr_functions[];
extern const VARL_DISPATCH_ENTRY varl_drbg_hash_functions[];
extern const VARL_DISPATCH_ENTRY varl_drbg_hmac_functions[];
extern const VARL_DISPATCH_ENTRY varl_seed_src_functions[];
extern const VARL_DISPATCH_ENTRY varl_test_rng_functions[];

// Callback for the cipher list, which calls it with an identifier and a names argument. The
// identifier alone forms the symbol: an id of foo would declare varl_foo_functions. The names
// parameter is unused but must stay, because the list passes two arguments.
#define VARL_DECLARE_LEGACY_CIPHER(id, names) extern const VARL_DISPATCH_ENTRY varl_##id##_functions[];
// Expanding the list keeps the declarations in step with it, so a cipher added there needs no edit
// here. Its table must still be defined somewhere, or a reference to it fails at link time.
VARL_LEGACY_CIPHERS(VARL_DECLARE_LEGACY_CIPHER)
#undef VARL_DECLARE_LEGACY_CIPHER

}  // extern "C"

#endif
