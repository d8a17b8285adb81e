// The built-in cipher records in the registry, with their explicit aliases,
// in registration order (an alias follows its target). The null cipher is
// not registered.
#include "internal/evp_names.h"
#include "varnel/objects.h"

namespace {

// Fills the cipher name table from three constant arrays. An Entry is either a record row, made by
// R, or an alias row, made by A, and register_entries tells them apart by whether the accessor
// pointer is null. varl_register_all_ciphers passes the arrays in turn to register_all, which
// turns each into a pointer range. Rows are worked through front to back, so a row's place in its
// array is its place in the registration order.
struct Entry {
    // Null in an alias row, which is the mark register_entries tests. In a record row it is called
    // during registration, so the table itself holds no record address.
    const EVP_CIPHER* (*record)(void);
    const char* alias;
    // A cipher name, not a record, so an alias is a pair of strings. Both are literals, which live
    // as long as the program, so the registry may keep the pointers.
    const char* target;
};

// Stores the accessor without calling it, which lets the arrays be compile-time constants although
// the records are defined in other source files.
constexpr Entry R(const EVP_CIPHER* (*record)(void)) { return {record, nullptr, nullptr}; }
// Takes the extra name first and the existing name second. Swapping them would still compile, both
// being strings, and would make the real name the alias.
constexpr Entry A(const char* alias, const char* target) { return {nullptr, alias, target}; }

// Bare algorithm names stand for the CBC mode: "DES" leads to DES-CBC and "bf" to BF-CBC. Upper
// and lower case are separate rows, as with "SM4" and "sm4". The two EDE ECB records go by the
// short names DES-EDE and DES-EDE3, so the longer -ECB forms are aliases to them.
constexpr Entry kLegacy[] = {
    R(EVP_builtin_des_cfb),      R(EVP_builtin_des_cfb1),      R(EVP_builtin_des_cfb8),
    R(EVP_builtin_des_ede_cfb),  R(EVP_builtin_des_ede3_cfb),  R(EVP_builtin_des_ede3_cfb1),
    R(EVP_builtin_des_ede3_cfb8), R(EVP_builtin_des_ofb),      R(EVP_builtin_des_ede_ofb),
    R(EVP_builtin_des_ede3_ofb), R(EVP_builtin_desx_cbc),      A("DESX", "DESX-CBC"),
    A("desx", "DESX-CBC"),       R(EVP_builtin_des_cbc),       A("DES", "DES-CBC"),
    A("des", "DES-CBC"),         R(EVP_builtin_des_ede_cbc),   R(EVP_builtin_des_ede3_cbc),
    A("DES3", "DES-EDE3-CBC"),   A("des3", "DES-EDE3-CBC"),    R(EVP_builtin_des_ecb),
    R(EVP_builtin_des_ede),      A("DES-EDE-ECB", "DES-EDE"),  A("des-ede-ecb", "DES-EDE"),
    R(EVP_builtin_des_ede3),     A("DES-EDE3-ECB", "DES-EDE3"), A("des-ede3-ecb", "DES-EDE3"),
    R(EVP_builtin_des_ede3_wrap), A("des3-wrap", "id-smime-alg-CMS3DESwrap"),
    R(EVP_builtin_rc4),          R(EVP_builtin_rc4_40),        R(EVP_builtin_rc4_hmac_md5),
    R(EVP_builtin_idea_ecb),     R(EVP_builtin_idea_cfb),      R(EVP_builtin_idea_ofb),
    R(EVP_builtin_idea_cbc),     A("IDEA", "IDEA-CBC"),        A("idea", "IDEA-CBC"),
    R(EVP_builtin_seed_ecb),     R(EVP_builtin_seed_cfb),      R(EVP_builtin_seed_ofb),
    R(EVP_builtin_seed_cbc),     A("SEED", "SEED-CBC"),        A("seed", "SEED-CBC"),
    R(EVP_builtin_sm4_ecb),      R(EVP_builtin_sm4_cbc),       A("SM4", "SM4-CBC"),
    A("sm4", "SM4-CBC"),         R(EVP_builtin_sm4_cfb),       R(EVP_builtin_sm4_ofb),
    R(EVP_builtin_sm4_ctr),      R(EVP_builtin_rc2_ecb),       R(EVP_builtin_rc2_cfb),
    R(EVP_builtin_rc2_ofb),      R(EVP_builtin_rc2_cbc),       A("RC2", "RC2-CBC"),
    A("rc2", "RC2-CBC"),         A("rc2-128", "RC2-CBC"),      R(EVP_builtin_rc2_40_cbc),
    A("rc2-40", "RC2-40-CBC"),   R(EVP_builtin_rc2_64_cbc),    A("rc2-64", "RC2-64-CBC"),
    R(EVP_builtin_bf_ecb),       R(EVP_builtin_bf_cfb),        R(EVP_builtin_bf_ofb),
    R(EVP_builtin_bf_cbc),       A("BF", "BF-CBC"),            A("bf", "BF-CBC"),
    A("blowfish", "BF-CBC"),     R(EVP_builtin_cast5_ecb),     R(EVP_builtin_cast5_cfb),
    R(EVP_builtin_cast5_ofb),    R(EVP_builtin_cast5_cbc),     A("CAST", "CAST5-CBC"),
    A("cast", "CAST5-CBC"),      A("CAST-cbc", "CAST5-CBC"),   A("cast-cbc", "CAST5-CBC"),
    R(EVP_builtin_rc5_ecb),       R(EVP_builtin_rc5_cfb),
    R(EVP_builtin_rc5_ofb),      R(EVP_builtin_rc5_cbc),       A("rc5", "RC5-CBC"),
    A("RC5", "RC5-CBC"),
};

// AES in registration order.
constexpr Entry kAes[] = {
    R(EVP_builtin_aes_128_ecb), R(EVP_builtin_aes_128_cbc), R(EVP_builtin_aes_128_cfb),
    R(EVP_builtin_aes_128_cfb1), R(EVP_builtin_aes_128_cfb8), R(EVP_builtin_aes_128_ofb),
    R(EVP_builtin_aes_128_ctr),
    R(EVP_builtin_aes_128_gcm), R(EVP_builtin_aes_128_ocb), R(EVP_builtin_aes_128_xts),
    R(EVP_builtin_aes_128_ccm), R(EVP_builtin_aes_128_wrap), A("aes128-wrap", "id-aes128-wrap"),
    R(EVP_builtin_aes_128_wrap_pad),
    A("AES128", "AES-128-CBC"), A("aes128", "AES-128-CBC"),
    R(EVP_builtin_aes_192_ecb), R(EVP_builtin_aes_192_cbc), R(EVP_builtin_aes_192_cfb),
    R(EVP_builtin_aes_192_cfb1), R(EVP_builtin_aes_192_cfb8), R(EVP_builtin_aes_192_ofb),
    R(EVP_builtin_aes_192_ctr),
    R(EVP_builtin_aes_192_gcm), R(EVP_builtin_aes_192_ocb),
    R(EVP_builtin_aes_192_ccm), R(EVP_builtin_aes_192_wrap), A("aes192-wrap", "id-aes192-wrap"),
    R(EVP_builtin_aes_192_wrap_pad),
    A("AES192", "AES-192-CBC"), A("aes192", "AES-192-CBC"),
    R(EVP_builtin_aes_256_ecb), R(EVP_builtin_aes_256_cbc), R(EVP_builtin_aes_256_cfb),
    R(EVP_builtin_aes_256_cfb1), R(EVP_builtin_aes_256_cfb8), R(EVP_builtin_aes_256_ofb),
    R(EVP_builtin_aes_256_ctr),
    R(EVP_builtin_aes_256_gcm), R(EVP_builtin_aes_256_ocb), R(EVP_builtin_aes_256_xts),
    R(EVP_builtin_aes_256_ccm), R(EVP_builtin_aes_256_wrap), A("aes256-wrap", "id-aes256-wrap"),
    R(EVP_builtin_aes_256_wrap_pad),
    A("AES256", "AES-256-CBC"), A("aes256", "AES-256-CBC"),
    // No record stands behind these: they register nothing.
    R(EVP_builtin_aes_absent_1), R(EVP_builtin_aes_absent_2), R(EVP_builtin_aes_absent_3),
    R(EVP_builtin_aes_absent_4),
};

// ARIA and Camellia, then ChaCha20.
constexpr Entry kAriaCamellia[] = {
    R(EVP_builtin_aria_128_ecb), R(EVP_builtin_aria_128_cbc), R(EVP_builtin_aria_128_cfb),
    R(EVP_builtin_aria_128_cfb1), R(EVP_builtin_aria_128_cfb8), R(EVP_builtin_aria_128_ctr),
    R(EVP_builtin_aria_128_ofb),
    R(EVP_builtin_aria_128_gcm), R(EVP_builtin_aria_128_ccm),
    A("ARIA128", "ARIA-128-CBC"), A("aria128", "ARIA-128-CBC"),
    R(EVP_builtin_aria_192_ecb), R(EVP_builtin_aria_192_cbc), R(EVP_builtin_aria_192_cfb),
    R(EVP_builtin_aria_192_cfb1), R(EVP_builtin_aria_192_cfb8), R(EVP_builtin_aria_192_ctr),
    R(EVP_builtin_aria_192_ofb),
    R(EVP_builtin_aria_192_gcm), R(EVP_builtin_aria_192_ccm),
    A("ARIA192", "ARIA-192-CBC"), A("aria192", "ARIA-192-CBC"),
    R(EVP_builtin_aria_256_ecb), R(EVP_builtin_aria_256_cbc), R(EVP_builtin_aria_256_cfb),
    R(EVP_builtin_aria_256_cfb1), R(EVP_builtin_aria_256_cfb8), R(EVP_builtin_aria_256_ctr),
    R(EVP_builtin_aria_256_ofb),
    R(EVP_builtin_aria_256_gcm), R(EVP_builtin_aria_256_ccm),
    A("ARIA256", "ARIA-256-CBC"), A("aria256", "ARIA-256-CBC"),
    R(EVP_builtin_camellia_128_ecb), R(EVP_builtin_camellia_128_cbc), R(EVP_builtin_camellia_128_cfb),
    R(EVP_builtin_camellia_128_cfb1), R(EVP_builtin_camellia_128_cfb8), R(EVP_builtin_camellia_128_ofb),
    A("CAMELLIA128", "CAMELLIA-128-CBC"), A("camellia128", "CAMELLIA-128-CBC"),
    R(EVP_builtin_camellia_192_ecb), R(EVP_builtin_camellia_192_cbc), R(EVP_builtin_camellia_192_cfb),
    R(EVP_builtin_camellia_192_cfb1), R(EVP_builtin_camellia_192_cfb8), R(EVP_builtin_camellia_192_ofb),
    A("CAMELLIA192", "CAMELLIA-192-CBC"), A("camellia192", "CAMELLIA-192-CBC"),
    R(EVP_builtin_camellia_256_ecb), R(EVP_builtin_camellia_256_cbc), R(EVP_builtin_camellia_256_cfb),
    R(EVP_builtin_camellia_256_cfb1), R(EVP_builtin_camellia_256_cfb8), R(EVP_builtin_camellia_256_ofb),
    A("CAMELLIA256", "CAMELLIA-256-CBC"), A("camellia256", "CAMELLIA-256-CBC"),
    R(EVP_builtin_camellia_128_ctr), R(EVP_builtin_camellia_192_ctr), R(EVP_builtin_camellia_256_ctr),
    R(EVP_builtin_chacha20),         R(EVP_builtin_chacha20_poly1305),
};

// Takes a half-open range: end is one past the last row and is not read, and equal pointers
// register nothing. The alias flag in the else branch says that the stored value is another name,
// not a record.
void register_entries(const Entry* e, const Entry* end) {
    for (; e != end; e++) {
        // This tests the accessor, not its result. The aes_absent rows have an accessor that
        // returns null, so they take this branch and pass a null to EVP_register_cipher instead of
        // reaching the alias insert with null names.
        if (e->record)
            EVP_register_cipher(e->record());
        else
            OBJ_NAME_insert(e->alias, OBJ_NAME_TYPE_CIPHER_METH | OBJ_NAME_ALIAS, e->target);
    }
}

// N is deduced from the array, so adding or removing a row leaves no count to keep in step.
template <size_t N>
void register_all(const Entry (&entries)[N]) {
    register_entries(entries, entries + N);
}

}  // namespace

extern "C" void varl_register_all_ciphers(void) {
    // Swapping these calls changes the registration order. No alias points into another array, so
    // the arrays do not depend on each other.
    register_all(kLegacy);
    register_all(kAes);
    register_all(kAriaCamellia);
}
