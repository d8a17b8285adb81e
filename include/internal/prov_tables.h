// Dispatch tables of the provider implementations, named for the rows of the
// built-in providers' algorithm tables.
#ifndef TAMZEL_INTERNAL_PROV_TABLES_H
#define TAMZEL_INTERNAL_PROV_TABLES_H

#include "internal/prov_cipher_default_list.h"
#include "internal/prov_cipher_legacy_list.h"
#include "varnel/core_dispatch.h"

extern "C" {

// Gives the built-in providers one place from which to name the dispatch tables behind their
// algorithms; the tables are declared here and defined elsewhere. A dispatch table pairs function
// ids with function pointers cast to one common type, so a table fits only the operation whose ids
// it uses. The encoder and decoder row macros join a name list, a property string and one of these
// tables into algorithm rows. Their argument must be a string literal, because it is spliced
// between literals: "default" gives "provider=default,fips=yes,output=text". The last row of each
// macro has no trailing comma, so the place of use supplies it.
extern const VARL_DISPATCH_ENTRY varl_sha1_functions[];
// In C++ a const array at namespace scope has internal linkage unless it was declared extern
// before. The source that defines a table therefore has to see its declaration here, or repeat
// extern, or the name does not reach the linker. The empty brackets leave the bound open, so
// sizeof does not work on a table through this header alone and tables are handed on as pointers.
extern const VARL_DISPATCH_ENTRY varl_sha224_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha256_functions[];
// SHA-384 is the SHA-512 computation from other starting values, cut to 48 bytes, so it shares the
// 128-byte block of SHA-512 and not the 64-byte block of SHA-256.
extern const VARL_DISPATCH_ENTRY varl_sha384_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha512_functions[];
// SHA-512/224 has the 28-byte output of SHA-224 but is another function, built on the SHA-512
// computation with its own starting values. The two tables give different digests for the same
// input and cannot replace one another.
extern const VARL_DISPATCH_ENTRY varl_sha512_224_functions[];
// The same holds against varl_sha256_functions: both give 32 bytes, with different values.
extern const VARL_DISPATCH_ENTRY varl_sha512_256_functions[];
// The SHA-3 tables match SHA-2 in output length only. Their block size shrinks as the output
// grows, 144 bytes for SHA3-224 down to 72 for SHA3-512, so code that sizes buffers by block must
// not assume the SHA-2 figures.
extern const VARL_DISPATCH_ENTRY varl_sha3_224_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha3_256_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha3_384_functions[];
extern const VARL_DISPATCH_ENTRY varl_sha3_512_functions[];
// Stands among the digests and is a different table from varl_kmac128_functions in the MAC group
// below. The two serve different operations, so exchanging them would have function ids read with
// the wrong meaning.
extern const VARL_DISPATCH_ENTRY varl_keccak_kmac_128_functions[];
extern const VARL_DISPATCH_ENTRY varl_keccak_kmac_256_functions[];
// SHAKE has no fixed output length: the 128 is the security strength in bits, not the digest size,
// unlike the numbers in the SHA-3 names above.
extern const VARL_DISPATCH_ENTRY varl_shake_128_functions[];
extern const VARL_DISPATCH_ENTRY varl_shake_256_functions[];
// The unkeyed BLAKE2s digest with 32 bytes of output. The keyed use has a table of its own,
// varl_blake2smac_functions, under the MACs.
extern const VARL_DISPATCH_ENTRY varl_blake2s256_functions[];
// BLAKE2b with 64 bytes of output; its keyed counterpart is varl_blake2bmac_functions.
extern const VARL_DISPATCH_ENTRY varl_blake2b512_functions[];
// SM3 gives 32 bytes like SHA-256 but lies outside the SHA-1, SHA-2 and SHA-3 set that
// varl_digest_approved_nid_for is documented to report, so a caller that goes by that check gets 0
// for it.
extern const VARL_DISPATCH_ENTRY varl_sm3_functions[];
extern const VARL_DISPATCH_ENTRY varl_md5_functions[];
// One digest made of the MD5 and the SHA-1 of the same input, 16 + 20 = 36 bytes, as the older TLS
// versions sign it. It needs its own table because a single digest context has to feed both
// halves.
extern const VARL_DISPATCH_ENTRY varl_md5_sha1_functions[];
extern const VARL_DISPATCH_ENTRY varl_nullmd_functions[];
extern const VARL_DISPATCH_ENTRY varl_md2_functions[];
extern const VARL_DISPATCH_ENTRY varl_md4_functions[];
extern const VARL_DISPATCH_ENTRY varl_mdc2_functions[];
extern const VARL_DISPATCH_ENTRY varl_wp_functions[];
extern const VARL_DISPATCH_ENTRY varl_ripemd160_functions[];

// MACs.
extern const VARL_DISPATCH_ENTRY varl_blake2bmac_functions[];
// A MAC table and a digest table of the same family are not interchangeable: a MAC takes a key
// before data, which the digest operation has no step for. This is why BLAKE2s appears twice in
// this header.
extern const VARL_DISPATCH_ENTRY varl_blake2smac_functions[];
// CMAC turns up in three groups: this MAC table, the key manager
// varl_cmac_legacy_keymgmt_functions, and varl_mac_legacy_cmac_signature_functions, which offers
// it through the signature operation. A change to how CMAC keys or ciphers are handled may concern
// all three.
extern const VARL_DISPATCH_ENTRY varl_cmac_functions[];
// GMAC has only this MAC table here, with no signature table beside the HMAC, SipHash, Poly1305
// and CMAC ones further down.
extern const VARL_DISPATCH_ENTRY varl_gmac_functions[];
// The direct MAC interface to HMAC. Callers that go through a key object and the signature
// operation reach varl_mac_legacy_hmac_signature_functions instead.
extern const VARL_DISPATCH_ENTRY varl_hmac_functions[];
// The MAC table proper for KMAC128; varl_keccak_kmac_128_functions above is a digest table.
extern const VARL_DISPATCH_ENTRY varl_kmac128_functions[];
extern const VARL_DISPATCH_ENTRY varl_kmac256_functions[];
extern const VARL_DISPATCH_ENTRY varl_siphash_functions[];
// A Poly1305 key is good for one message only, since two tags under the same key let the key be
// worked out. Code that reuses a context must therefore supply a new key for each message.
extern const VARL_DISPATCH_ENTRY varl_poly1305_functions[];

// KDFs.
extern const VARL_DISPATCH_ENTRY varl_hkdf_functions[];
// The TLS 1.3 derivation builds on HKDF but frames its info input with a label and a length, so it
// has a table apart from varl_hkdf_functions and gives other output for the same secret.
extern const VARL_DISPATCH_ENTRY varl_tls13_kdf_functions[];
// PBKDF2 can produce output longer than the digest by running further blocks, which PBKDF1,
// declared at the end of this group, cannot: there the digest size is the ceiling.
extern const VARL_DISPATCH_ENTRY varl_pbkdf2_functions[];
extern const VARL_DISPATCH_ENTRY varl_pkcs12kdf_functions[];
// TLS1-PRF is also offered as a key exchange, through varl_tls1_prf_keyexch_functions; HKDF and
// scrypt have such a second table too. The other KDFs of this group have only the table declared
// here.
extern const VARL_DISPATCH_ENTRY varl_tls1_prf_functions[];
// The derivation itself; the key-exchange form is varl_scrypt_keyexch_functions, whose table uses
// the ids of that operation and cannot be given where a KDF is expected.
extern const VARL_DISPATCH_ENTRY varl_scrypt_functions[];
extern const VARL_DISPATCH_ENTRY varl_sskdf_functions[];
extern const VARL_DISPATCH_ENTRY varl_sshkdf_functions[];
// The X9.63 and X9.42 derivations both hash a shared secret with a counter but put different data
// around it, so each keeps its own table and neither can stand in for the other.
extern const VARL_DISPATCH_ENTRY varl_x963kdf_functions[];
extern const VARL_DISPATCH_ENTRY varl_kbkdf_functions[];
extern const VARL_DISPATCH_ENTRY varl_x942kdf_functions[];
extern const VARL_DISPATCH_ENTRY varl_krb5kdf_functions[];
extern const VARL_DISPATCH_ENTRY varl_pbkdf1_functions[];

// Key managers.
extern const VARL_DISPATCH_ENTRY varl_rsa_keymgmt_functions[];
// Key manager tables have a second kind of user besides the core: the key codecs take one as their
// `km` argument in varl_prov_import_key, varl_prov_free_key and keymgmt_export. A codec has to
// pass the table of its own key type, since the key data behind the void pointer is laid out by
// that manager.
extern const VARL_DISPATCH_ENTRY varl_ec_keymgmt_functions[];
// SM2 keys have a manager apart from EC, matching the separate "SM2" and "EC" names in the codec
// rows. A decoder has to hand its key over under the name of the right type for the right manager
// to be found.
extern const VARL_DISPATCH_ENTRY varl_sm2_keymgmt_functions[];
// RSA and RSA-PSS keys can both be held in an RSA object, told apart by the type that
// varl_DER_w_rsa_type_algid also takes: 0 for RSA, 0x1000 for RSA-PSS. A load built on
// take_referenced_key can check such a difference in its `accept` callback; on a refusal the key
// stays with the reference.
extern const VARL_DISPATCH_ENTRY varl_rsapss_keymgmt_functions[];
// The X25519 and X448 managers pair with the key-exchange tables of the same names, the Ed25519
// and Ed448 managers with the signature tables. The curves are related, yet a key of one type is
// not accepted as a key of the other, so there are four tables and not two.
extern const VARL_DISPATCH_ENTRY varl_x25519_keymgmt_functions[];
extern const VARL_DISPATCH_ENTRY varl_x448_keymgmt_functions[];
extern const VARL_DISPATCH_ENTRY varl_ed25519_keymgmt_functions[];
extern const VARL_DISPATCH_ENTRY varl_ed448_keymgmt_functions[];
// The KDF pseudo-key carries no secret: KDF_PSEUDO_KEY holds a library context, a count and a
// lock. It exists so that a KDF can be reached through a key object, as the key-exchange tables
// for TLS1-PRF, HKDF and scrypt need.
extern const VARL_DISPATCH_ENTRY varl_kdf_legacy_keymgmt_functions[];
// Works on mac_key, which owns its secret bytes. The signature implementations keep references to
// the same record, so it may outlive the key object it came from and goes away when the last
// varl_mac_key_free drops the count.
extern const VARL_DISPATCH_ENTRY varl_mac_legacy_keymgmt_functions[];
// CMAC needs a cipher besides the key bytes. It uses the same mac_key record, whose `cmac` field
// set to 1 says that the cipher comes from the imported parameters.
extern const VARL_DISPATCH_ENTRY varl_cmac_legacy_keymgmt_functions[];
// DH and DHX are separate key types with separate object identifiers: 1.2.840.113549.1.3.1 for the
// first and 1.2.840.10046.2.1 for the second in the codec rows. The X9.42 form also records the
// subgroup order q in its parameters, which the PKCS#3 form leaves out.
extern const VARL_DISPATCH_ENTRY varl_dh_keymgmt_functions[];
extern const VARL_DISPATCH_ENTRY varl_dhx_keymgmt_functions[];
extern const VARL_DISPATCH_ENTRY varl_dsa_keymgmt_functions[];

// Signatures.
extern const VARL_DISPATCH_ENTRY varl_dsa_signature_functions[];
// Ed25519 signatures run over the message itself and hash it internally, so in plain form there is
// no digest for the caller to choose, unlike with the DSA, ECDSA and RSA tables of this group.
extern const VARL_DISPATCH_ENTRY varl_ed25519_signature_functions[];
extern const VARL_DISPATCH_ENTRY varl_ed448_signature_functions[];
// Named after the algorithm, not the key: keys of varl_ec_keymgmt_functions sign through this
// table and exchange through varl_ecdh_keyexch_functions.
extern const VARL_DISPATCH_ENTRY varl_ecdsa_signature_functions[];
// An SM2 signature hashes the signer's identity and public key ahead of the message, so the ECDSA
// table cannot serve SM2 keys even though both work on elliptic curve points.
extern const VARL_DISPATCH_ENTRY varl_sm2_signature_functions[];
// The first of four tables that present a MAC as a signature. They hold references to mac_key
// records, taken with varl_mac_key_up_ref and returned with varl_mac_key_free, so each reference
// must be dropped exactly once. A MAC is symmetric: whoever can check such a "signature" can also
// make one.
extern const VARL_DISPATCH_ENTRY varl_mac_legacy_hmac_signature_functions[];
extern const VARL_DISPATCH_ENTRY varl_mac_legacy_siphash_signature_functions[];
extern const VARL_DISPATCH_ENTRY varl_mac_legacy_poly1305_signature_functions[];
extern const VARL_DISPATCH_ENTRY varl_mac_legacy_cmac_signature_functions[];
// The one RSA signature table of this header, while there are two RSA key managers. Padding and
// the restrictions of an RSA-PSS key are thus a matter for the implementation behind it, not for
// the choice of table.
extern const VARL_DISPATCH_ENTRY varl_rsa_signature_functions[];

// Key exchanges.
extern const VARL_DISPATCH_ENTRY varl_dh_keyexch_functions[];
// ECDH for keys of the EC manager. X25519 and X448 have tables of their own below because their
// keys belong to other managers.
extern const VARL_DISPATCH_ENTRY varl_ecdh_keyexch_functions[];
extern const VARL_DISPATCH_ENTRY varl_x25519_keyexch_functions[];
extern const VARL_DISPATCH_ENTRY varl_x448_keyexch_functions[];
// This table and the next two derive keys through the key-exchange operation. There is no peer key
// in the usual sense; the key object is the KDF_PSEUDO_KEY, which the implementation keeps a
// reference to.
extern const VARL_DISPATCH_ENTRY varl_tls1_prf_keyexch_functions[];
extern const VARL_DISPATCH_ENTRY varl_hkdf_keyexch_functions[];
extern const VARL_DISPATCH_ENTRY varl_scrypt_keyexch_functions[];

// Asymmetric ciphers and key encapsulation.
extern const VARL_DISPATCH_ENTRY varl_rsa_asym_cipher_functions[];
// SM2 is the only type here besides RSA with an asymmetric cipher table. With its signature table
// and key manager it forms a set that is separate from the EC one throughout.
extern const VARL_DISPATCH_ENTRY varl_sm2_asym_cipher_functions[];
// Key encapsulation produces the secret itself and returns it with its encrypted form, where the
// asymmetric cipher encrypts data the caller brings. That makes it another operation, with a table
// apart from varl_rsa_asym_cipher_functions.
extern const VARL_DISPATCH_ENTRY varl_rsa_kem_functions[];

// Decoders.
extern const VARL_DISPATCH_ENTRY varl_pem_to_der_decoder_functions[];
// Turns EncryptedPrivateKeyInfo into PrivateKeyInfo for the typed decoders, which is why the
// per-type tables below have no encrypted decoder. Its row carries the name "DER" and no key type,
// since the type is known only after decryption.
extern const VARL_DISPATCH_ENTRY varl_epki_to_pki_decoder_functions[];
// Its row asks for the same input and structure as the typed SubjectPublicKeyInfo decoders, der
// and SubjectPublicKeyInfo, and differs from them by its name "DER". It serves input whose key
// type is not yet known, and what it passes on is meant for a typed decoder such as
// varl_ec_spki_der_decoder.
extern const VARL_DISPATCH_ENTRY varl_spki_to_typed_spki_decoder_functions[];
// Declares eight tables for one key type by pasting its name: x25519 gives
// varl_x25519_pki_der_decoder, varl_x25519_epki_pem_encoder and so on. In these names pki stands
// for PrivateKeyInfo, epki for EncryptedPrivateKeyInfo and spki for SubjectPublicKeyInfo, as the
// rows below show. There are six encoders, one per structure in DER and PEM, but only two
// decoders, both for DER: PEM armour and encryption are removed beforehand by the shared decoders
// above.
#define VARL_KEY_CODEC_TABLES(name)                                   \
    extern const VARL_DISPATCH_ENTRY varl_##name##_pki_der_decoder[];  \
    extern const VARL_DISPATCH_ENTRY varl_##name##_spki_der_decoder[]; \
    extern const VARL_DISPATCH_ENTRY varl_##name##_pki_der_encoder[];  \
    extern const VARL_DISPATCH_ENTRY varl_##name##_pki_pem_encoder[];  \
    extern const VARL_DISPATCH_ENTRY varl_##name##_epki_der_encoder[]; \
    extern const VARL_DISPATCH_ENTRY varl_##name##_epki_pem_encoder[]; \
    extern const VARL_DISPATCH_ENTRY varl_##name##_spki_der_encoder[]; \
    extern const VARL_DISPATCH_ENTRY varl_##name##_spki_pem_encoder[];
// The argument is pasted as written, so it must be the spelling used in the row macros: rsapss,
// not RSA-PSS. The expansion ends in its own semicolon, so none follows here. Eleven types give 88
// declarations, and the row macros use each of them once; a new key type needs a line here as well
// as its rows there.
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
// Stands behind two decoder rows, structure=type-specific and structure=dh, so that a caller may
// ask for the structure by either name. A change to this table shows under both. The matching
// encoders have a third name, pkcs3.
extern const VARL_DISPATCH_ENTRY varl_dh_type_specific_der_decoder[];
// Used for structure=type-specific and structure=dhx; the encoders also answer to X9.42.
extern const VARL_DISPATCH_ENTRY varl_dhx_type_specific_der_decoder[];
// Used for structure=type-specific and structure=dsa. DSA has no further name for this structure,
// in the encoder rows either.
extern const VARL_DISPATCH_ENTRY varl_dsa_type_specific_der_decoder[];
// Used for structure=type-specific and structure=ec, with X9.62 as an additional name on the
// encoder side.
extern const VARL_DISPATCH_ENTRY varl_ec_type_specific_der_decoder[];

// Key text encoders.
extern const VARL_DISPATCH_ENTRY varl_rsa_to_text_encoder_functions[];
// RSA-PSS has a text table of its own although its keys are RSA keys, because rows are chosen by
// key type name and a PSS key may have restrictions to print.
extern const VARL_DISPATCH_ENTRY varl_rsapss_to_text_encoder_functions[];
// Text rows carry output=text and no structure property, so each key type has exactly one of them.
// Text is for reading only: no decoder row takes it as input.
extern const VARL_DISPATCH_ENTRY varl_dh_to_text_encoder_functions[];
extern const VARL_DISPATCH_ENTRY varl_dhx_to_text_encoder_functions[];
extern const VARL_DISPATCH_ENTRY varl_dsa_to_text_encoder_functions[];
extern const VARL_DISPATCH_ENTRY varl_ec_to_text_encoder_functions[];
// SM2 is declared here in the middle but comes last among the text rows, and its rows are the ones
// marked fips=no. The order of the declarations has no effect; the order of the rows has, since
// the core meets them in that order.
extern const VARL_DISPATCH_ENTRY varl_sm2_to_text_encoder_functions[];
extern const VARL_DISPATCH_ENTRY varl_ed25519_to_text_encoder_functions[];
extern const VARL_DISPATCH_ENTRY varl_ed448_to_text_encoder_functions[];
extern const VARL_DISPATCH_ENTRY varl_x25519_to_text_encoder_functions[];
extern const VARL_DISPATCH_ENTRY varl_x448_to_text_encoder_functions[];

// Key blob, PVK and point-blob codecs.
extern const VARL_DISPATCH_ENTRY varl_ec_to_blob_encoder_functions[];
// Only EC and SM2 have a row with output=blob. The blob is the encoded public point alone, without
// curve or algorithm, so a reader must know the group from elsewhere; the decoder rows have no
// blob input to match.
extern const VARL_DISPATCH_ENTRY varl_sm2_to_blob_encoder_functions[];
// The Microsoft formats cover RSA and DSA only, and unlike the point blobs they can be read back:
// each of the four encoders has a decoder for the same format and type below.
extern const VARL_DISPATCH_ENTRY varl_rsa_to_msblob_encoder_functions[];
extern const VARL_DISPATCH_ENTRY varl_dsa_to_msblob_encoder_functions[];
// PVK wraps a private key and may encrypt it, whereas the MSBLOB form above has no encryption and
// can also carry a public key.
extern const VARL_DISPATCH_ENTRY varl_rsa_to_pvk_encoder_functions[];
extern const VARL_DISPATCH_ENTRY varl_dsa_to_pvk_encoder_functions[];
// One input format is split over two tables, one per key type, since a decoder row promises a key
// of the type it names. Input of the other type has to be left for the other decoder.
extern const VARL_DISPATCH_ENTRY varl_msblob_to_rsa_decoder_functions[];
extern const VARL_DISPATCH_ENTRY varl_msblob_to_dsa_decoder_functions[];
// As with MSBLOB there is one table per type; the row is input=pvk with no structure property, so
// format and key type name are all that select it.
extern const VARL_DISPATCH_ENTRY varl_pvk_to_rsa_decoder_functions[];
extern const VARL_DISPATCH_ENTRY varl_pvk_to_dsa_decoder_functions[];

// Every key encoder of a provider, in the order the core meets them: text,
// type-specific and point blobs, the Microsoft formats, PKCS#8 and
// SubjectPublicKeyInfo, then the structures named by type and by standard.
#define VARL_ENCODER_ROWS(prov) \
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", "provider=" prov ",fips=yes,output=text", varl_rsa_to_text_encoder_functions, nullptr},\
    {"RSA-PSS:RSASSA-PSS:1.2.840.113549.1.1.10", "provider=" prov ",fips=yes,output=text", varl_rsapss_to_text_encoder_functions, nullptr},\
    {"DH:dhKeyAgreement:1.2.840.113549.1.3.1", "provider=" prov ",fips=yes,output=text", varl_dh_to_text_encoder_functions, nullptr},\
    {"DHX:X9.42 DH:dhpublicnumber:1.2.840.10046.2.1", "provider=" prov ",fips=yes,output=text", varl_dhx_to_text_encoder_functions, nullptr},\
    {"DSA:dsaEncryption:1.2.840.10040.4.1", "provider=" prov ",fips=yes,output=text", varl_dsa_to_text_encoder_functions, nullptr},\
    {"EC:id-ecPublicKey:1.2.840.10045.2.1", "provider=" prov ",fips=yes,output=text", varl_ec_to_text_encoder_functions, nullptr},\
    {"ED25519:1.3.101.112", "provider=" prov ",fips=yes,output=text", varl_ed25519_to_text_encoder_functions, nullptr},\
    {"ED448:1.3.101.113", "provider=" prov ",fips=yes,output=text", varl_ed448_to_text_encoder_functions, nullptr},\
    {"X25519:1.3.101.110", "provider=" prov ",fips=yes,output=text", varl_x25519_to_text_encoder_functions, nullptr},\
    {"X448:1.3.101.111", "provider=" prov ",fips=yes,output=text", varl_x448_to_text_encoder_functions, nullptr},\
    {"SM2:1.2.156.10197.1.301", "provider=" prov ",fips=no,output=text", varl_sm2_to_text_encoder_functions, nullptr},\
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", "provider=" prov ",fips=yes,output=der,structure=type-specific", varl_rsa_type_specific_der_encoder, nullptr},\
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", "provider=" prov ",fips=yes,output=pem,structure=type-specific", varl_rsa_type_specific_pem_encoder, nullptr},\
    {"DH:dhKeyAgreement:1.2.840.113549.1.3.1", "provider=" prov ",fips=yes,output=der,structure=type-specific", varl_dh_type_specific_der_encoder, nullptr},\
    {"DH:dhKeyAgreement:1.2.840.113549.1.3.1", "provider=" prov ",fips=yes,output=pem,structure=type-specific", varl_dh_type_specific_pem_encoder, nullptr},\
    {"DHX:X9.42 DH:dhpublicnumber:1.2.840.10046.2.1", "provider=" prov ",fips=yes,output=der,structure=type-specific", varl_dhx_type_specific_der_encoder, nullptr},\
    {"DHX:X9.42 DH:dhpublicnumber:1.2.840.10046.2.1", "provider=" prov ",fips=yes,output=pem,structure=type-specific", varl_dhx_type_specific_pem_encoder, nullptr},\
    {"DSA:dsaEncryption:1.2.840.10040.4.1", "provider=" prov ",fips=yes,output=der,structure=type-specific", varl_dsa_type_specific_der_encoder, nullptr},\
    {"DSA:dsaEncryption:1.2.840.10040.4.1", "provider=" prov ",fips=yes,output=pem,structure=type-specific", varl_dsa_type_specific_pem_encoder, nullptr},\
    {"EC:id-ecPublicKey:1.2.840.10045.2.1", "provider=" prov ",fips=yes,output=der,structure=type-specific", varl_ec_type_specific_der_encoder, nullptr},\
    {"EC:id-ecPublicKey:1.2.840.10045.2.1", "provider=" prov ",fips=yes,output=pem,structure=type-specific", varl_ec_type_specific_pem_encoder, nullptr},\
    {"EC:id-ecPublicKey:1.2.840.10045.2.1", "provider=" prov ",fips=yes,output=blob", varl_ec_to_blob_encoder_functions, nullptr},\
    {"SM2:1.2.156.10197.1.301", "provider=" prov ",fips=no,output=der,structure=type-specific", varl_sm2_type_specific_der_encoder, nullptr},\
    {"SM2:1.2.156.10197.1.301", "provider=" prov ",fips=no,output=pem,structure=type-specific", varl_sm2_type_specific_pem_encoder, nullptr},\
    {"SM2:1.2.156.10197.1.301", "provider=" prov ",fips=no,output=blob", varl_sm2_to_blob_encoder_functions, nullptr},\
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", "provider=" prov ",fips=yes,output=msblob", varl_rsa_to_msblob_encoder_functions, nullptr},\
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", "provider=" prov ",fips=yes,output=pvk", varl_rsa_to_pvk_encoder_functions, nullptr},\
    {"DSA:dsaEncryption:1.2.840.10040.4.1", "provider=" prov ",fips=yes,output=msblob", varl_dsa_to_msblob_encoder_functions, nullptr},\
    {"DSA:dsaEncryption:1.2.840.10040.4.1", "provider=" prov ",fips=yes,output=pvk", varl_dsa_to_pvk_encoder_functions, nullptr},\
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", "provider=" prov ",fips=yes,output=der,structure=EncryptedPrivateKeyInfo", varl_rsa_epki_der_encoder, nullptr},\
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", "provider=" prov ",fips=yes,output=pem,structure=EncryptedPrivateKeyInfo", varl_rsa_epki_pem_encoder, nullptr},\
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", "provider=" prov ",fips=yes,output=der,structure=PrivateKeyInfo", varl_rsa_pki_der_encoder, nullptr},\
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", "provider=" prov ",fips=yes,output=pem,structure=PrivateKeyInfo", varl_rsa_pki_pem_encoder, nullptr},\
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", "provider=" prov ",fips=yes,output=der,structure=SubjectPublicKeyInfo", varl_rsa_spki_der_encoder, nullptr},\
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", "provider=" prov ",fips=yes,output=pem,structure=SubjectPublicKeyInfo", varl_rsa_spki_pem_encoder, nullptr},\
    {"RSA-PSS:RSASSA-PSS:1.2.840.113549.1.1.10", "provider=" prov ",fips=yes,output=der,structure=EncryptedPrivateKeyInfo", varl_rsapss_epki_der_encoder, nullptr},\
    {"RSA-PSS:RSASSA-PSS:1.2.840.113549.1.1.10", "provider=" prov ",fips=yes,output=pem,structure=EncryptedPrivateKeyInfo", varl_rsapss_epki_pem_encoder, nullptr},\
    {"RSA-PSS:RSASSA-PSS:1.2.840.113549.1.1.10", "provider=" prov ",fips=yes,output=der,structure=PrivateKeyInfo", varl_rsapss_pki_der_encoder, nullptr},\
    {"RSA-PSS:RSASSA-PSS:1.2.840.113549.1.1.10", "provider=" prov ",fips=yes,output=pem,structure=PrivateKeyInfo", varl_rsapss_pki_pem_encoder, nullptr},\
    {"RSA-PSS:RSASSA-PSS:1.2.840.113549.1.1.10", "provider=" prov ",fips=yes,output=der,structure=SubjectPublicKeyInfo", varl_rsapss_spki_der_encoder, nullptr},\
    {"RSA-PSS:RSASSA-PSS:1.2.840.113549.1.1.10", "provider=" prov ",fips=yes,output=pem,structure=SubjectPublicKeyInfo", varl_rsapss_spki_pem_encoder, nullptr},\
    {"DH:dhKeyAgreement:1.2.840.113549.1.3.1", "provider=" prov ",fips=yes,output=der,structure=EncryptedPrivateKeyInfo", varl_dh_epki_der_encoder, nullptr},\
    {"DH:dhKeyAgreement:1.2.840.113549.1.3.1", "provider=" prov ",fips=yes,output=pem,structure=EncryptedPrivateKeyInfo", varl_dh_epki_pem_encoder, nullptr},\
    {"DH:dhKeyAgreement:1.2.840.113549.1.3.1", "provider=" prov ",fips=yes,output=der,structure=PrivateKeyInfo", varl_dh_pki_der_encoder, nullptr},\
    {"DH:dhKeyAgreement:1.2.840.113549.1.3.1", "provider=" prov ",fips=yes,output=pem,structure=PrivateKeyInfo", varl_dh_pki_pem_encoder, nullptr},\
    {"DH:dhKeyAgreement:1.2.840.113549.1.3.1", "provider=" prov ",fips=yes,output=der,structure=SubjectPublicKeyInfo", varl_dh_spki_der_encoder, nullptr},\
    {"DH:dhKeyAgreement:1.2.840.113549.1.3.1", "provider=" prov ",fips=yes,output=pem,structure=SubjectPublicKeyInfo", varl_dh_spki_pem_encoder, nullptr},\
    {"DHX:X9.42 DH:dhpublicnumber:1.2.840.10046.2.1", "provider=" prov ",fips=yes,output=der,structure=EncryptedPrivateKeyInfo", varl_dhx_epki_der_encoder, nullptr},\
    {"DHX:X9.42 DH:dhpublicnumber:1.2.840.10046.2.1", "provider=" prov ",fips=yes,output=pem,structure=EncryptedPrivateKeyInfo", varl_dhx_epki_pem_encoder, nullptr},\
    {"DHX:X9.42 DH:dhpublicnumber:1.2.840.10046.2.1", "provider=" prov ",fips=yes,output=der,structure=PrivateKeyInfo", varl_dhx_pki_der_encoder, nullptr},\
    {"DHX:X9.42 DH:dhpublicnumber:1.2.840.10046.2.1", "provider=" prov ",fips=yes,output=pem,structure=PrivateKeyInfo", varl_dhx_pki_pem_encoder, nullptr},\
    {"DHX:X9.42 DH:dhpublicnumber:1.2.840.10046.2.1", "provider=" prov ",fips=yes,output=der,structure=SubjectPublicKeyInfo", varl_dhx_spki_der_encoder, nullptr},\
    {"DHX:X9.42 DH:dhpublicnumber:1.2.840.10046.2.1", "provider=" prov ",fips=yes,output=pem,structure=SubjectPublicKeyInfo", varl_dhx_spki_pem_encoder, nullptr},\
    {"DSA:dsaEncryption:1.2.840.10040.4.1", "provider=" prov ",fips=yes,output=der,structure=EncryptedPrivateKeyInfo", varl_dsa_epki_der_encoder, nullptr},\
    {"DSA:dsaEncryption:1.2.840.10040.4.1", "provider=" prov ",fips=yes,output=pem,structure=EncryptedPrivateKeyInfo", varl_dsa_epki_pem_encoder, nullptr},\
    {"DSA:dsaEncryption:1.2.840.10040.4.1", "provider=" prov ",fips=yes,output=der,structure=PrivateKeyInfo", varl_dsa_pki_der_encoder, nullptr},\
    {"DSA:dsaEncryption:1.2.840.10040.4.1", "provider=" prov ",fips=yes,output=pem,structure=PrivateKeyInfo", varl_dsa_pki_pem_encoder, nullptr},\
    {"DSA:dsaEncryption:1.2.840.10040.4.1", "provider=" prov ",fips=yes,output=der,structure=SubjectPublicKeyInfo", varl_dsa_spki_der_encoder, nullptr},\
    {"DSA:dsaEncryption:1.2.840.10040.4.1", "provider=" prov ",fips=yes,output=pem,structure=SubjectPublicKeyInfo", varl_dsa_spki_pem_encoder, nullptr},\
    {"EC:id-ecPublicKey:1.2.840.10045.2.1", "provider=" prov ",fips=yes,output=der,structure=EncryptedPrivateKeyInfo", varl_ec_epki_der_encoder, nullptr},\
    {"EC:id-ecPublicKey:1.2.840.10045.2.1", "provider=" prov ",fips=yes,output=pem,structure=EncryptedPrivateKeyInfo", varl_ec_epki_pem_encoder, nullptr},\
    {"EC:id-ecPublicKey:1.2.840.10045.2.1", "provider=" prov ",fips=yes,output=der,structure=PrivateKeyInfo", varl_ec_pki_der_encoder, nullptr},\
    {"EC:id-ecPublicKey:1.2.840.10045.2.1", "provider=" prov ",fips=yes,output=pem,structure=PrivateKeyInfo", varl_ec_pki_pem_encoder, nullptr},\
    {"EC:id-ecPublicKey:1.2.840.10045.2.1", "provider=" prov ",fips=yes,output=der,structure=SubjectPublicKeyInfo", varl_ec_spki_der_encoder, nullptr},\
    {"EC:id-ecPublicKey:1.2.840.10045.2.1", "provider=" prov ",fips=yes,output=pem,structure=SubjectPublicKeyInfo", varl_ec_spki_pem_encoder, nullptr},\
    {"X25519:1.3.101.110", "provider=" prov ",fips=yes,output=der,structure=EncryptedPrivateKeyInfo", varl_x25519_epki_der_encoder, nullptr},\
    {"X25519:1.3.101.110", "provider=" prov ",fips=yes,output=pem,structure=EncryptedPrivateKeyInfo", varl_x25519_epki_pem_encoder, nullptr},\
    {"X25519:1.3.101.110", "provider=" prov ",fips=yes,output=der,structure=PrivateKeyInfo", varl_x25519_pki_der_encoder, nullptr},\
    {"X25519:1.3.101.110", "provider=" prov ",fips=yes,output=pem,structure=PrivateKeyInfo", varl_x25519_pki_pem_encoder, nullptr},\
    {"X25519:1.3.101.110", "provider=" prov ",fips=yes,output=der,structure=SubjectPublicKeyInfo", varl_x25519_spki_der_encoder, nullptr},\
    {"X25519:1.3.101.110", "provider=" prov ",fips=yes,output=pem,structure=SubjectPublicKeyInfo", varl_x25519_spki_pem_encoder, nullptr},\
    {"X448:1.3.101.111", "provider=" prov ",fips=yes,output=der,structure=EncryptedPrivateKeyInfo", varl_x448_epki_der_encoder, nullptr},\
    {"X448:1.3.101.111", "provider=" prov ",fips=yes,output=pem,structure=EncryptedPrivateKeyInfo", varl_x448_epki_pem_encoder, nullptr},\
    {"X448:1.3.101.111", "provider=" prov ",fips=yes,output=der,structure=PrivateKeyInfo", varl_x448_pki_der_encoder, nullptr},\
    {"X448:1.3.101.111", "provider=" prov ",fips=yes,output=pem,structure=PrivateKeyInfo", varl_x448_pki_pem_encoder, nullptr},\
    {"X448:1.3.101.111", "provider=" prov ",fips=yes,output=der,structure=SubjectPublicKeyInfo", varl_x448_spki_der_encoder, nullptr},\
    {"X448:1.3.101.111", "provider=" prov ",fips=yes,output=pem,structure=SubjectPublicKeyInfo", varl_x448_spki_pem_encoder, nullptr},\
    {"ED25519:1.3.101.112", "provider=" prov ",fips=yes,output=der,structure=EncryptedPrivateKeyInfo", varl_ed25519_epki_der_encoder, nullptr},\
    {"ED25519:1.3.101.112", "provider=" prov ",fips=yes,output=pem,structure=EncryptedPrivateKeyInfo", varl_ed25519_epki_pem_encoder, nullptr},\
    {"ED25519:1.3.101.112", "provider=" prov ",fips=yes,output=der,structure=PrivateKeyInfo", varl_ed25519_pki_der_encoder, nullptr},\
    {"ED25519:1.3.101.112", "provider=" prov ",fips=yes,output=pem,structure=PrivateKeyInfo", varl_ed25519_pki_pem_encoder, nullptr},\
    {"ED25519:1.3.101.112", "provider=" prov ",fips=yes,output=der,structure=SubjectPublicKeyInfo", varl_ed25519_spki_der_encoder, nullptr},\
    {"ED25519:1.3.101.112", "provider=" prov ",fips=yes,output=pem,structure=SubjectPublicKeyInfo", varl_ed25519_spki_pem_encoder, nullptr},\
    {"ED448:1.3.101.113", "provider=" prov ",fips=yes,output=der,structure=EncryptedPrivateKeyInfo", varl_ed448_epki_der_encoder, nullptr},\
    {"ED448:1.3.101.113", "provider=" prov ",fips=yes,output=pem,structure=EncryptedPrivateKeyInfo", varl_ed448_epki_pem_encoder, nullptr},\
    {"ED448:1.3.101.113", "provider=" prov ",fips=yes,output=der,structure=PrivateKeyInfo", varl_ed448_pki_der_encoder, nullptr},\
    {"ED448:1.3.101.113", "provider=" prov ",fips=yes,output=pem,structure=PrivateKeyInfo", varl_ed448_pki_pem_encoder, nullptr},\
    {"ED448:1.3.101.113", "provider=" prov ",fips=yes,output=der,structure=SubjectPublicKeyInfo", varl_ed448_spki_der_encoder, nullptr},\
    {"ED448:1.3.101.113", "provider=" prov ",fips=yes,output=pem,structure=SubjectPublicKeyInfo", varl_ed448_spki_pem_encoder, nullptr},\
    {"SM2:1.2.156.10197.1.301", "provider=" prov ",fips=no,output=der,structure=EncryptedPrivateKeyInfo", varl_sm2_epki_der_encoder, nullptr},\
    {"SM2:1.2.156.10197.1.301", "provider=" prov ",fips=no,output=pem,structure=EncryptedPrivateKeyInfo", varl_sm2_epki_pem_encoder, nullptr},\
    {"SM2:1.2.156.10197.1.301", "provider=" prov ",fips=no,output=der,structure=PrivateKeyInfo", varl_sm2_pki_der_encoder, nullptr},\
    {"SM2:1.2.156.10197.1.301", "provider=" prov ",fips=no,output=pem,structure=PrivateKeyInfo", varl_sm2_pki_pem_encoder, nullptr},\
    {"SM2:1.2.156.10197.1.301", "provider=" prov ",fips=no,output=der,structure=SubjectPublicKeyInfo", varl_sm2_spki_der_encoder, nullptr},\
    {"SM2:1.2.156.10197.1.301", "provider=" prov ",fips=no,output=pem,structure=SubjectPublicKeyInfo", varl_sm2_spki_pem_encoder, nullptr},\
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", "provider=" prov ",fips=yes,output=der,structure=rsa", varl_rsa_type_specific_der_encoder, nullptr},\
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", "provider=" prov ",fips=yes,output=pem,structure=rsa", varl_rsa_type_specific_pem_encoder, nullptr},\
    {"DH:dhKeyAgreement:1.2.840.113549.1.3.1", "provider=" prov ",fips=yes,output=der,structure=dh", varl_dh_type_specific_der_encoder, nullptr},\
    {"DH:dhKeyAgreement:1.2.840.113549.1.3.1", "provider=" prov ",fips=yes,output=pem,structure=dh", varl_dh_type_specific_pem_encoder, nullptr},\
    {"DHX:X9.42 DH:dhpublicnumber:1.2.840.10046.2.1", "provider=" prov ",fips=yes,output=der,structure=dhx", varl_dhx_type_specific_der_encoder, nullptr},\
    {"DHX:X9.42 DH:dhpublicnumber:1.2.840.10046.2.1", "provider=" prov ",fips=yes,output=pem,structure=dhx", varl_dhx_type_specific_pem_encoder, nullptr},\
    {"DSA:dsaEncryption:1.2.840.10040.4.1", "provider=" prov ",fips=yes,output=der,structure=dsa", varl_dsa_type_specific_der_encoder, nullptr},\
    {"DSA:dsaEncryption:1.2.840.10040.4.1", "provider=" prov ",fips=yes,output=pem,structure=dsa", varl_dsa_type_specific_pem_encoder, nullptr},\
    {"EC:id-ecPublicKey:1.2.840.10045.2.1", "provider=" prov ",fips=yes,output=der,structure=ec", varl_ec_type_specific_der_encoder, nullptr},\
    {"EC:id-ecPublicKey:1.2.840.10045.2.1", "provider=" prov ",fips=yes,output=pem,structure=ec", varl_ec_type_specific_pem_encoder, nullptr},\
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", "provider=" prov ",fips=yes,output=der,structure=pkcs1", varl_rsa_type_specific_der_encoder, nullptr},\
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", "provider=" prov ",fips=yes,output=pem,structure=pkcs1", varl_rsa_type_specific_pem_encoder, nullptr},\
    {"RSA-PSS:RSASSA-PSS:1.2.840.113549.1.1.10", "provider=" prov ",fips=yes,output=der,structure=pkcs1", varl_rsapss_type_specific_der_encoder, nullptr},\
    {"RSA-PSS:RSASSA-PSS:1.2.840.113549.1.1.10", "provider=" prov ",fips=yes,output=pem,structure=pkcs1", varl_rsapss_type_specific_pem_encoder, nullptr},\
    {"DH:dhKeyAgreement:1.2.840.113549.1.3.1", "provider=" prov ",fips=yes,output=der,structure=pkcs3", varl_dh_type_specific_der_encoder, nullptr},\
    {"DH:dhKeyAgreement:1.2.840.113549.1.3.1", "provider=" prov ",fips=yes,output=pem,structure=pkcs3", varl_dh_type_specific_pem_encoder, nullptr},\
    {"DHX:X9.42 DH:dhpublicnumber:1.2.840.10046.2.1", "provider=" prov ",fips=yes,output=der,structure=X9.42", varl_dhx_type_specific_der_encoder, nullptr},\
    {"DHX:X9.42 DH:dhpublicnumber:1.2.840.10046.2.1", "provider=" prov ",fips=yes,output=pem,structure=X9.42", varl_dhx_type_specific_pem_encoder, nullptr},\
    {"EC:id-ecPublicKey:1.2.840.10045.2.1", "provider=" prov ",fips=yes,output=der,structure=X9.62", varl_ec_type_specific_der_encoder, nullptr},\
    {"EC:id-ecPublicKey:1.2.840.10045.2.1", "provider=" prov ",fips=yes,output=pem,structure=X9.62", varl_ec_type_specific_pem_encoder, nullptr}
// Every decoder of a provider, in the order the core meets them; the last
// three turn SubjectPublicKeyInfo, PEM and EncryptedPrivateKeyInfo input
// into plain DER for the key decoders.
#define VARL_DECODER_ROWS(prov) \
    {"DH:dhKeyAgreement:1.2.840.113549.1.3.1", "provider=" prov ",fips=yes,input=der,structure=PrivateKeyInfo", varl_dh_pki_der_decoder, nullptr},\
    {"DH:dhKeyAgreement:1.2.840.113549.1.3.1", "provider=" prov ",fips=yes,input=der,structure=SubjectPublicKeyInfo", varl_dh_spki_der_decoder, nullptr},\
    {"DH:dhKeyAgreement:1.2.840.113549.1.3.1", "provider=" prov ",fips=yes,input=der,structure=type-specific", varl_dh_type_specific_der_decoder, nullptr},\
    {"DH:dhKeyAgreement:1.2.840.113549.1.3.1", "provider=" prov ",fips=yes,input=der,structure=dh", varl_dh_type_specific_der_decoder, nullptr},\
    {"DHX:X9.42 DH:dhpublicnumber:1.2.840.10046.2.1", "provider=" prov ",fips=yes,input=der,structure=PrivateKeyInfo", varl_dhx_pki_der_decoder, nullptr},\
    {"DHX:X9.42 DH:dhpublicnumber:1.2.840.10046.2.1", "provider=" prov ",fips=yes,input=der,structure=SubjectPublicKeyInfo", varl_dhx_spki_der_decoder, nullptr},\
    {"DHX:X9.42 DH:dhpublicnumber:1.2.840.10046.2.1", "provider=" prov ",fips=yes,input=der,structure=type-specific", varl_dhx_type_specific_der_decoder, nullptr},\
    {"DHX:X9.42 DH:dhpublicnumber:1.2.840.10046.2.1", "provider=" prov ",fips=yes,input=der,structure=dhx", varl_dhx_type_specific_der_decoder, nullptr},\
    {"DSA:dsaEncryption:1.2.840.10040.4.1", "provider=" prov ",fips=yes,input=der,structure=PrivateKeyInfo", varl_dsa_pki_der_decoder, nullptr},\
    {"DSA:dsaEncryption:1.2.840.10040.4.1", "provider=" prov ",fips=yes,input=der,structure=SubjectPublicKeyInfo", varl_dsa_spki_der_decoder, nullptr},\
    {"DSA:dsaEncryption:1.2.840.10040.4.1", "provider=" prov ",fips=yes,input=der,structure=type-specific", varl_dsa_type_specific_der_decoder, nullptr},\
    {"DSA:dsaEncryption:1.2.840.10040.4.1", "provider=" prov ",fips=yes,input=der,structure=dsa", varl_dsa_type_specific_der_decoder, nullptr},\
    {"DSA:dsaEncryption:1.2.840.10040.4.1", "provider=" prov ",fips=yes,input=msblob", varl_msblob_to_dsa_decoder_functions, nullptr},\
    {"DSA:dsaEncryption:1.2.840.10040.4.1", "provider=" prov ",fips=yes,input=pvk", varl_pvk_to_dsa_decoder_functions, nullptr},\
    {"EC:id-ecPublicKey:1.2.840.10045.2.1", "provider=" prov ",fips=yes,input=der,structure=PrivateKeyInfo", varl_ec_pki_der_decoder, nullptr},\
    {"EC:id-ecPublicKey:1.2.840.10045.2.1", "provider=" prov ",fips=yes,input=der,structure=SubjectPublicKeyInfo", varl_ec_spki_der_decoder, nullptr},\
    {"EC:id-ecPublicKey:1.2.840.10045.2.1", "provider=" prov ",fips=yes,input=der,structure=type-specific", varl_ec_type_specific_der_decoder, nullptr},\
    {"EC:id-ecPublicKey:1.2.840.10045.2.1", "provider=" prov ",fips=yes,input=der,structure=ec", varl_ec_type_specific_der_decoder, nullptr},\
    {"ED25519:1.3.101.112", "provider=" prov ",fips=yes,input=der,structure=PrivateKeyInfo", varl_ed25519_pki_der_decoder, nullptr},\
    {"ED25519:1.3.101.112", "provider=" prov ",fips=yes,input=der,structure=SubjectPublicKeyInfo", varl_ed25519_spki_der_decoder, nullptr},\
    {"ED448:1.3.101.113", "provider=" prov ",fips=yes,input=der,structure=PrivateKeyInfo", varl_ed448_pki_der_decoder, nullptr},\
    {"ED448:1.3.101.113", "provider=" prov ",fips=yes,input=der,structure=SubjectPublicKeyInfo", varl_ed448_spki_der_decoder, nullptr},\
    {"X25519:1.3.101.110", "provider=" prov ",fips=yes,input=der,structure=PrivateKeyInfo", varl_x25519_pki_der_decoder, nullptr},\
    {"X25519:1.3.101.110", "provider=" prov ",fips=yes,input=der,structure=SubjectPublicKeyInfo", varl_x25519_spki_der_decoder, nullptr},\
    {"X448:1.3.101.111", "provider=" prov ",fips=yes,input=der,structure=PrivateKeyInfo", varl_x448_pki_der_decoder, nullptr},\
    {"X448:1.3.101.111", "provider=" prov ",fips=yes,input=der,structure=SubjectPublicKeyInfo", varl_x448_spki_der_decoder, nullptr},\
    {"SM2:1.2.156.10197.1.301", "provider=" prov ",fips=no,input=der,structure=PrivateKeyInfo", varl_sm2_pki_der_decoder, nullptr},\
    {"SM2:1.2.156.10197.1.301", "provider=" prov ",fips=no,input=der,structure=SubjectPublicKeyInfo", varl_sm2_spki_der_decoder, nullptr},\
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", "provider=" prov ",fips=yes,input=der,structure=PrivateKeyInfo", varl_rsa_pki_der_decoder, nullptr},\
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", "provider=" prov ",fips=yes,input=der,structure=SubjectPublicKeyInfo", varl_rsa_spki_der_decoder, nullptr},\
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", "provider=" prov ",fips=yes,input=der,structure=type-specific", varl_rsa_type_specific_der_decoder, nullptr},\
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", "provider=" prov ",fips=yes,input=der,structure=rsa", varl_rsa_type_specific_der_decoder, nullptr},\
    {"RSA-PSS:RSASSA-PSS:1.2.840.113549.1.1.10", "provider=" prov ",fips=yes,input=der,structure=PrivateKeyInfo", varl_rsapss_pki_der_decoder, nullptr},\
    {"RSA-PSS:RSASSA-PSS:1.2.840.113549.1.1.10", "provider=" prov ",fips=yes,input=der,structure=SubjectPublicKeyInfo", varl_rsapss_spki_der_decoder, nullptr},\
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", "provider=" prov ",fips=yes,input=msblob", varl_msblob_to_rsa_decoder_functions, nullptr},\
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", "provider=" prov ",fips=yes,input=pvk", varl_pvk_to_rsa_decoder_functions, nullptr},\
    {"DER", "provider=" prov ",fips=yes,input=der,structure=SubjectPublicKeyInfo", varl_spki_to_typed_spki_decoder_functions, nullptr},\
    {"DER", "provider=" prov ",fips=yes,input=pem", varl_pem_to_der_decoder_functions, nullptr},\
    {"DER", "provider=" prov ",fips=yes,input=der,structure=EncryptedPrivateKeyInfo", varl_epki_to_pki_decoder_functions, nullptr}

// Random generators.
extern const VARL_DISPATCH_ENTRY varl_drbg_ctr_functions[];
// The three DRBG tables differ in the primitive beneath: a block cipher in counter mode, a plain
// digest, or HMAC. Each keeps a different internal state, so a context made through one table must
// not be passed to the functions of another.
extern const VARL_DISPATCH_ENTRY varl_drbg_hash_functions[];
extern const VARL_DISPATCH_ENTRY varl_drbg_hmac_functions[];
extern const VARL_DISPATCH_ENTRY varl_seed_src_functions[];
extern const VARL_DISPATCH_ENTRY varl_test_rng_functions[];

// A callback for the cipher list below. It has to accept both values the list passes for a cipher,
// but uses only `id`, pasted into the table name: an id of foo would declare varl_foo_functions.
// `names` is there for other users of the same list.
#define VARL_DECLARE_LEGACY_CIPHER(id, names) extern const VARL_DISPATCH_ENTRY varl_##id##_functions[];
// Declares one table per cipher in the list, with no separators needed as the callback ends in a
// semicolon. Since the declarations follow the list, a cipher added there is declared here without
// an edit, but its table must be defined under exactly the pasted name or linking fails where it
// is used. The callback is undefined straight afterwards so that it does not leak into files that
// include this header.
VARL_LEGACY_CIPHERS(VARL_DECLARE_LEGACY_CIPHER)
#undef VARL_DECLARE_LEGACY_CIPHER

}  // extern "C"

#endif
