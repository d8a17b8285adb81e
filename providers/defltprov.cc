// The "default" provider: the entry function, its dispatch table and the
// algorithm table of every operation it serves.
#include <iterator>

#include "internal/cells.h"
#include "internal/prov.h"
#include "internal/prov_tables.h"
#include "internal/provider.h"
#include "internal/store.h"

namespace {

// Publishes the tables of algorithms this provider implements and answers requests for the table
// of one operation. Control starts in varl_default_provider_entry, which captures what it needs
// from the caller's dispatch, starts the provider context, fills the filtered cipher table and
// then hands back kDispatch. Later requests arrive through that dispatch at query, which maps an
// operation id to its table. The tables are constant except filtered_ciphers, which the entry
// function writes and query reads, so the entry function must run before a cipher request can
// return useful rows.
constexpr char kDefault[] = "provider=default";
using tamzel::prov::kEndRow;
using tamzel::prov::offered;

// A row holds the names, the property string, the function table and an optional description.
// Names are separated by colons, so the first SHA-2 rows give four ways to reach one
// implementation: two or three spellings and the object identifier. The slash in SHA2-512/224 is
// part of the name. query passes on no row count, so kEndRow must stay last.
const VARL_ALGORITHM_ROW kDigests[] = {
    {"SHA1:SHA-1:SSL3-SHA1:1.3.14.3.2.26", kDefault, varl_sha1_functions, nullptr},
    {"SHA2-224:SHA-224:SHA224:2.16.840.1.101.3.4.2.4", kDefault, varl_sha224_functions, nullptr},
    {"SHA2-256:SHA-256:SHA256:2.16.840.1.101.3.4.2.1", kDefault, varl_sha256_functions, nullptr},
    {"SHA2-384:SHA-384:SHA384:2.16.840.1.101.3.4.2.2", kDefault, varl_sha384_functions, nullptr},
    {"SHA2-512:SHA-512:SHA512:2.16.840.1.101.3.4.2.3", kDefault, varl_sha512_functions, nullptr},
    {"SHA2-512/224:SHA-512/224:SHA512-224:2.16.840.1.101.3.4.2.5", kDefault, varl_sha512_224_functions, nullptr},
    {"SHA2-512/256:SHA-512/256:SHA512-256:2.16.840.1.101.3.4.2.6", kDefault, varl_sha512_256_functions, nullptr},
    {"SHA3-224:2.16.840.1.101.3.4.2.7", kDefault, varl_sha3_224_functions, nullptr},
    {"SHA3-256:2.16.840.1.101.3.4.2.8", kDefault, varl_sha3_256_functions, nullptr},
    {"SHA3-384:2.16.840.1.101.3.4.2.9", kDefault, varl_sha3_384_functions, nullptr},
    {"SHA3-512:2.16.840.1.101.3.4.2.10", kDefault, varl_sha3_512_functions, nullptr},
    {"KECCAK-KMAC-128:KECCAK-KMAC128", kDefault, varl_keccak_kmac_128_functions, nullptr},
    {"KECCAK-KMAC-256:KECCAK-KMAC256", kDefault, varl_keccak_kmac_256_functions, nullptr},
    {"SHAKE-128:SHAKE128:2.16.840.1.101.3.4.2.11", kDefault, varl_shake_128_functions, nullptr},
    {"SHAKE-256:SHAKE256:2.16.840.1.101.3.4.2.12", kDefault, varl_shake_256_functions, nullptr},
    {"BLAKE2S-256:BLAKE2s256:1.3.6.1.4.1.1722.12.2.2.8", kDefault, varl_blake2s256_functions, nullptr},
    {"BLAKE2B-512:BLAKE2b512:1.3.6.1.4.1.1722.12.2.1.16", kDefault, varl_blake2b512_functions, nullptr},
    {"SM3:1.2.156.10197.1.401", kDefault, varl_sm3_functions, nullptr},
    {"MD5:SSL3-MD5:1.2.840.113549.2.5", kDefault, varl_md5_functions, nullptr},
    {"MD5-SHA1", kDefault, varl_md5_sha1_functions, nullptr},
    {"NULL", kDefault, varl_nullmd_functions, nullptr},
    kEndRow,
};

// The cipher source table; rows with a test are offered only where it passes.
#define VARL_ROW_BLOCK(id, names, extra) {{names, kDefault, varl_##id##_functions, nullptr}, nullptr},
// An OWN row expands exactly like a BLOCK row: its extra argument is dropped and the test pointer
// is null, so it is offered without a condition.
#define VARL_ROW_OWN(id, names, extra) VARL_ROW_BLOCK(id, names, extra)
// Here extra is used: its address becomes the row's test, so it must name something whose address
// fits the test field.
#define VARL_ROW_TESTED(id, names, extra) {{names, kDefault, varl_##id##_functions, nullptr}, &extra},
// Pastes the kind onto the macro name, so a list entry must say BLOCK, OWN or TESTED; another kind
// does not compile. For example, VARL_ROW(BLOCK, abc, "ABC", x) becomes {{"ABC", kDefault,
// varl_abc_functions, nullptr}, nullptr} and a comma.
#define VARL_ROW(kind, id, names, extra) VARL_ROW_##kind(id, names, extra)
// Each expanded row brings its own trailing comma, which is why the end row follows the list with
// no separator. This table stays constant; the tests are applied when the entry function copies
// rows out of it.
const VARL_ALGORITHM_ROW_TESTED kCipherSource[] = {
    VARL_DEFAULT_CIPHERS(VARL_ROW){kEndRow, nullptr},
};
#undef VARL_ROW
#undef VARL_ROW_TESTED
#undef VARL_ROW_OWN
#undef VARL_ROW_BLOCK
// Sized from the source table with its end row counted, so the copy still fits when every test
// passes: three ciphers and the end row need four slots, and four are reserved.
struct CipherTable {
    VARL_ALGORITHM_ROW rows[std::size(kCipherSource)];
};
// Starts from an empty initializer, so it carries no cipher rows until the entry function fills
// it.
TAMZEL_CELL(CipherTable, filtered_ciphers, {});

// Some names here, such as HMAC and CMAC, return in the key management and signature tables with
// other function tables. A name is only meaningful together with its operation, so a change to one
// row does not carry over to the others.
const VARL_ALGORITHM_ROW kMacs[] = {
    {"BLAKE2BMAC:1.3.6.1.4.1.1722.12.2.1", kDefault, varl_blake2bmac_functions, nullptr},
    {"BLAKE2SMAC:1.3.6.1.4.1.1722.12.2.2", kDefault, varl_blake2smac_functions, nullptr},
    {"CMAC", kDefault, varl_cmac_functions, nullptr},
    {"GMAC:1.0.9797.3.4", kDefault, varl_gmac_functions, nullptr},
    {"HMAC", kDefault, varl_hmac_functions, nullptr},
    {"KMAC-128:KMAC128:2.16.840.1.101.3.4.2.19", kDefault, varl_kmac128_functions, nullptr},
    {"KMAC-256:KMAC256:2.16.840.1.101.3.4.2.20", kDefault, varl_kmac256_functions, nullptr},
    {"SIPHASH", kDefault, varl_siphash_functions, nullptr},
    {"POLY1305", kDefault, varl_poly1305_functions, nullptr},
    kEndRow,
};
// The bare alias X942KDF belongs to the ASN1 row, while the concatenation variant shares the
// X963KDF row and needs its full name. Moving the alias would silently give callers a different
// derivation.
const VARL_ALGORITHM_ROW kKdfs[] = {
    {"HKDF", kDefault, varl_hkdf_functions, nullptr},
    {"TLS13-KDF", kDefault, varl_tls13_kdf_functions, nullptr},
    {"SSKDF", kDefault, varl_sskdf_functions, nullptr},
    {"PBKDF2:1.2.840.113549.1.5.12", kDefault, varl_pbkdf2_functions, nullptr},
    {"PKCS12KDF", kDefault, varl_pkcs12kdf_functions, nullptr},
    {"SSHKDF", kDefault, varl_sshkdf_functions, nullptr},
    {"X963KDF:X942KDF-CONCAT", kDefault, varl_x963kdf_functions, nullptr},
    {"TLS1-PRF", kDefault, varl_tls1_prf_functions, nullptr},
    {"KBKDF", kDefault, varl_kbkdf_functions, nullptr},
    {"X942KDF-ASN1:X942KDF", kDefault, varl_x942kdf_functions, nullptr},
    {"SCRYPT:id-scrypt:1.3.6.1.4.1.11591.4.11", kDefault, varl_scrypt_functions, nullptr},
    {"KRB5KDF", kDefault, varl_krb5kdf_functions, nullptr},
    kEndRow,
};
const VARL_ALGORITHM_ROW kRands[] = {
    {"CTR-DRBG", kDefault, varl_drbg_ctr_functions, nullptr},
    {"HASH-DRBG", kDefault, varl_drbg_hash_functions, nullptr},
    {"HMAC-DRBG", kDefault, varl_drbg_hmac_functions, nullptr},
    {"SEED-SRC", kDefault, varl_seed_src_functions, nullptr},
    {"TEST-RAND", kDefault, varl_test_rng_functions, nullptr},
    kEndRow,
};
// Several names share a function table: TLS1-PRF, HKDF and SCRYPT use one, and HMAC, SIPHASH and
// POLY1305 another, so an edit to either table reaches three algorithms. CMAC has its own. Unlike
// in the digest table, the last column is filled with a description.
const VARL_ALGORITHM_ROW kKeymgmt[] = {
    {"DH:dhKeyAgreement:1.2.840.113549.1.3.1", kDefault, varl_dh_keymgmt_functions, "Varnel PKCS#3 DH implementation"},
    {"DHX:X9.42 DH:dhpublicnumber:1.2.840.10046.2.1", kDefault, varl_dhx_keymgmt_functions,
     "Varnel X9.42 DH implementation"},
    {"DSA:dsaEncryption:1.2.840.10040.4.1", kDefault, varl_dsa_keymgmt_functions, "Varnel DSA implementation"},
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", kDefault, varl_rsa_keymgmt_functions, "Varnel RSA implementation"},
    {"RSA-PSS:RSASSA-PSS:1.2.840.113549.1.1.10", kDefault, varl_rsapss_keymgmt_functions,
     "Varnel RSA-PSS implementation"},
    {"EC:id-ecPublicKey:1.2.840.10045.2.1", kDefault, varl_ec_keymgmt_functions, "Varnel EC implementation"},
    {"X25519:1.3.101.110", kDefault, varl_x25519_keymgmt_functions, "Varnel X25519 implementation"},
    {"X448:1.3.101.111", kDefault, varl_x448_keymgmt_functions, "Varnel X448 implementation"},
    {"ED25519:1.3.101.112", kDefault, varl_ed25519_keymgmt_functions, "Varnel ED25519 implementation"},
    {"ED448:1.3.101.113", kDefault, varl_ed448_keymgmt_functions, "Varnel ED448 implementation"},
    {"TLS1-PRF", kDefault, varl_kdf_legacy_keymgmt_functions, "Varnel TLS1_PRF via EVP_PKEY implementation"},
    {"HKDF", kDefault, varl_kdf_legacy_keymgmt_functions, "Varnel HKDF via EVP_PKEY implementation"},
    {"SCRYPT:id-scrypt:1.3.6.1.4.1.11591.4.11", kDefault, varl_kdf_legacy_keymgmt_functions,
     "Varnel SCRYPT via EVP_PKEY implementation"},
    {"HMAC", kDefault, varl_mac_legacy_keymgmt_functions, "Varnel HMAC via EVP_PKEY implementation"},
    {"SIPHASH", kDefault, varl_mac_legacy_keymgmt_functions, "Varnel SIPHASH via EVP_PKEY implementation"},
    {"POLY1305", kDefault, varl_mac_legacy_keymgmt_functions, "Varnel POLY1305 via EVP_PKEY implementation"},
    {"CMAC", kDefault, varl_cmac_legacy_keymgmt_functions, "Varnel CMAC via EVP_PKEY implementation"},
    {"SM2:1.2.156.10197.1.301", kDefault, varl_sm2_keymgmt_functions, "Varnel SM2 implementation"},
    kEndRow,
};
// The three derivation functions have separate exchange tables here, although their key management
// rows share one.
const VARL_ALGORITHM_ROW kKeyexch[] = {
    {"DH:dhKeyAgreement:1.2.840.113549.1.3.1", kDefault, varl_dh_keyexch_functions, nullptr},
    {"ECDH", kDefault, varl_ecdh_keyexch_functions, nullptr},
    {"X25519:1.3.101.110", kDefault, varl_x25519_keyexch_functions, nullptr},
    {"X448:1.3.101.111", kDefault, varl_x448_keyexch_functions, nullptr},
    {"TLS1-PRF", kDefault, varl_tls1_prf_keyexch_functions, nullptr},
    {"HKDF", kDefault, varl_hkdf_keyexch_functions, nullptr},
    {"SCRYPT:id-scrypt:1.3.6.1.4.1.11591.4.11", kDefault, varl_scrypt_keyexch_functions, nullptr},
    kEndRow,
};
// ECDSA is listed by its own name, while the key management table has only EC. RSA-PSS is the
// reverse: it has a key management row but no row here.
const VARL_ALGORITHM_ROW kSignature[] = {
    {"DSA:dsaEncryption:1.2.840.10040.4.1", kDefault, varl_dsa_signature_functions, nullptr},
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", kDefault, varl_rsa_signature_functions, nullptr},
    {"ED25519:1.3.101.112", kDefault, varl_ed25519_signature_functions, nullptr},
    {"ED448:1.3.101.113", kDefault, varl_ed448_signature_functions, nullptr},
    {"ECDSA", kDefault, varl_ecdsa_signature_functions, nullptr},
    {"SM2:1.2.156.10197.1.301", kDefault, varl_sm2_signature_functions, nullptr},
    {"HMAC", kDefault, varl_mac_legacy_hmac_signature_functions, nullptr},
    {"SIPHASH", kDefault, varl_mac_legacy_siphash_signature_functions, nullptr},
    {"POLY1305", kDefault, varl_mac_legacy_poly1305_signature_functions, nullptr},
    {"CMAC", kDefault, varl_mac_legacy_cmac_signature_functions, nullptr},
    kEndRow,
};
const VARL_ALGORITHM_ROW kAsymCipher[] = {
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", kDefault, varl_rsa_asym_cipher_functions, nullptr},
    {"SM2:1.2.156.10197.1.301", kDefault, varl_sm2_asym_cipher_functions, nullptr},
    kEndRow,
};
const VARL_ALGORITHM_ROW kKem[] = {
    {"RSA:rsaEncryption:1.2.840.113549.1.1.1", kDefault, varl_rsa_kem_functions, nullptr},
    kEndRow,
};
// The comma after the macro is written here, so the macro's last row must not end in one; the
// cipher list above works the other way round.
const VARL_ALGORITHM_ROW kEncoder[] = {
    VARL_ENCODER_ROWS("default"),
    kEndRow,
};
const VARL_ALGORITHM_ROW kDecoder[] = {
    VARL_DECODER_ROWS("default"),
    kEndRow,
};
// Carries its own property string instead of kDefault, so a lookup that demands fips=yes can match
// this row.
const VARL_ALGORITHM_ROW kStore[] = {
    {"file", "provider=default,fips=yes", varl_file_store_functions, nullptr},
    kEndRow,
};

// Ignores the provider context, so every instance gets the same tables. no_cache is written before
// the operation is looked at, so it must point to an int even for an unknown operation. Zero lets
// the caller keep the answer.
const VARL_ALGORITHM_ROW* query(void*, int operation, int* no_cache) {
    *no_cache = 0;
    switch (operation) {
        case VARL_OP_DIGEST: return offered(kDigests);
        // The one case that does not return a constant table: it must use the filtered copy,
        // because kCipherSource has a different row type and still contains ciphers whose test
        // failed.
        case VARL_OP_CIPHER: return offered(filtered_ciphers->rows);
        case VARL_OP_MAC: return offered(kMacs);
        case VARL_OP_KDF: return offered(kKdfs);
        case VARL_OP_RAND: return offered(kRands);
        case VARL_OP_KEYMGMT: return offered(kKeymgmt);
        case VARL_OP_KEYEXCH: return offered(kKeyexch);
        case VARL_OP_SIGNATURE: return offered(kSignature);
        case VARL_OP_ASYM_CIPHER: return offered(kAsymCipher);
        case VARL_OP_KEM: return offered(kKem);
        case VARL_OP_ENCODER: return offered(kEncoder);
        case VARL_OP_DECODER: return offered(kDecoder);
        case VARL_OP_STORE: return offered(kStore);
        // An operation without a table yields null, which means nothing is offered.
        default: return nullptr;
    }
}

int read_params(void*, VARL_PARAM* params) { return varl_prov_read_params(params, "Varnel Default Provider"); }

// Teardown is the counterpart of the context start in the entry function. The zero entry ends the
// list, so new entries belong above it.
const VARL_DISPATCH_ENTRY kDispatch[] = {
    {VARL_FUNC_PROVIDER_TEARDOWN, VARL_PROV_FN(&varl_prov_bio_context_teardown)},
    VARL_PROV_BASIC_ENTRIES(read_params, query),
    {VARL_FUNC_PROVIDER_GET_CAPABILITIES, VARL_PROV_FN(&varl_prov_default_capabilities)},
    {0, nullptr},
};

}  // namespace

extern "C" {

// Returns 1 when the provider is ready and 0 when a step fails. The context is nulled first so
// that an early failure leaves the caller no stale pointer; out is written only on success.
int varl_default_provider_entry(const VARL_CORE_HANDLE* handle, const VARL_DISPATCH_ENTRY* in,
                                const VARL_DISPATCH_ENTRY** out, void** provctx) {
    *provctx = nullptr;
    varl_prov_capture_core_bio(in);
    // Without the seeding callbacks the load stops here, before a context exists that would need
    // cleaning up.
    if (!varl_prov_capture_seeding(in)) return 0;
    // The last step that can fail. Keeping it last means no failure path in this function has to
    // tear the context down again.
    if (!varl_prov_bio_context_start(handle, in, provctx)) return 0;
    // Must finish before the dispatch is handed out, since the caller may ask for ciphers as soon
    // as it has query.
    varl_prov_filter_capable_rows(kCipherSource, filtered_ciphers->rows);
    *out = kDispatch;
    return 1;
}

}  // extern "C"
