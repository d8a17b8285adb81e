// The default provider's "TLS-GROUP" capability: one parameter array per
// group name, in the order TLS offers them.
#include <array>
#include <utility>

#include "internal/call.h"
#include "internal/prov.h"

namespace {

// Builds a table of TLS groups and one parameter array per row at compile time, then passes the
// arrays one by one to a caller's callback. Record turns a row into its array, make_records
// gathers the pointers, and the exported function walks them in table order. The parameters point
// straight into the table, so a callback sees static data that it must neither free nor write to.
// In the version fields, 0 as a maximum means no upper limit and -1 means the group is not used
// with that protocol.
struct Group {
    const char* name;
    const char* internal;
    const char* alg;
    unsigned int id;
    unsigned int secbits;
    int mintls, maxtls, mindtls, maxdtls;
};

constexpr int kTls10 = 0x0301, kTls12 = 0x0303, kTls13 = 0x0304;
// DTLS numbers count downwards: 1.2 is 0xFEFD, below 0xFEFF for 1.0, so a plain numeric comparison
// puts them in the wrong order.
constexpr int kDtls10 = 0xFEFF, kDtls12 = 0xFEFD;

// Curves that end with TLS 1.2 and DTLS 1.2.
#define EC_OLD(n, i, id, bits) {n, i, "EC", id, bits, kTls10, kTls12, kDtls10, kDtls12}
// Curves without an upper version, so TLS 1.3 may use them too.
#define EC_ANY(n, i, id, bits) {n, i, "EC", id, bits, kTls10, 0, kDtls10, 0}
// These groups start at TLS 1.3 and are barred from DTLS; one name serves as both the TLS and the
// internal name.
#define FFDHE(n, id, bits) {n, n, "DH", id, bits, kTls13, 0, -1, -1}
constexpr Group kGroups[] = {
    EC_OLD("sect163k1", "sect163k1", 1, 80),
    EC_OLD("K-163", "sect163k1", 1, 80),
    EC_OLD("sect163r1", "sect163r1", 2, 80),
    EC_OLD("sect163r2", "sect163r2", 3, 80),
    EC_OLD("B-163", "sect163r2", 3, 80),
    EC_OLD("sect193r1", "sect193r1", 4, 80),
    EC_OLD("sect193r2", "sect193r2", 5, 80),
    EC_OLD("sect233k1", "sect233k1", 6, 112),
    EC_OLD("K-233", "sect233k1", 6, 112),
    EC_OLD("sect233r1", "sect233r1", 7, 112),
    EC_OLD("B-233", "sect233r1", 7, 112),
    EC_OLD("sect239k1", "sect239k1", 8, 112),
    EC_OLD("sect283k1", "sect283k1", 9, 128),
    EC_OLD("K-283", "sect283k1", 9, 128),
    EC_OLD("sect283r1", "sect283r1", 10, 128),
    EC_OLD("B-283", "sect283r1", 10, 128),
    EC_OLD("sect409k1", "sect409k1", 11, 192),
    EC_OLD("K-409", "sect409k1", 11, 192),
    EC_OLD("sect409r1", "sect409r1", 12, 192),
    EC_OLD("B-409", "sect409r1", 12, 192),
    EC_OLD("sect571k1", "sect571k1", 13, 256),
    EC_OLD("K-571", "sect571k1", 13, 256),
    EC_OLD("sect571r1", "sect571r1", 14, 256),
    EC_OLD("B-571", "sect571r1", 14, 256),
    EC_OLD("secp160k1", "secp160k1", 15, 80),
    EC_OLD("secp160r1", "secp160r1", 16, 80),
    EC_OLD("secp160r2", "secp160r2", 17, 80),
    EC_OLD("secp192k1", "secp192k1", 18, 80),
    EC_OLD("secp192r1", "prime192v1", 19, 80),
    EC_OLD("P-192", "prime192v1", 19, 80),
    EC_OLD("secp224k1", "secp224k1", 20, 112),
    EC_OLD("secp224r1", "secp224r1", 21, 112),
    EC_OLD("P-224", "secp224r1", 21, 112),
    EC_OLD("secp256k1", "secp256k1", 22, 128),
    EC_ANY("secp256r1", "prime256v1", 23, 128),
    EC_ANY("P-256", "prime256v1", 23, 128),
    EC_ANY("secp384r1", "secp384r1", 24, 192),
    EC_ANY("P-384", "secp384r1", 24, 192),
    EC_ANY("secp521r1", "secp521r1", 25, 256),
    EC_ANY("P-521", "secp521r1", 25, 256),
    EC_OLD("brainpoolP256r1", "brainpoolP256r1", 26, 128),
    EC_OLD("brainpoolP384r1", "brainpoolP384r1", 27, 192),
    EC_OLD("brainpoolP512r1", "brainpoolP512r1", 28, 256),
    {"x25519", "X25519", "X25519", 29, 128, kTls10, 0, kDtls10, 0},
    {"x448", "X448", "X448", 30, 224, kTls10, 0, kDtls10, 0},
    FFDHE("ffdhe2048", 256, 112),
    FFDHE("ffdhe3072", 257, 128),
    FFDHE("ffdhe4096", 258, 128),
    FFDHE("ffdhe6144", 259, 128),
    FFDHE("ffdhe8192", 260, 192),
};
#undef EC_OLD
#undef EC_ANY
#undef FFDHE

constexpr size_t kGroupCount = sizeof(kGroups) / sizeof(kGroups[0]);
// Breaks the build when a row is added or lost. Rows are names rather than distinct groups:
// secp256r1 and P-256 both carry id 23.
static_assert(kGroupCount == 50);

constexpr size_t text_size(const char* s) {
    size_t n = 0;
    while (s[n]) n++;
    // Counts the terminating zero, so "EC" gives 3.
    return n + 1;
}

template <size_t I>
struct Record {
    static constexpr const Group& g = kGroups[I];
    // The const_casts only fit the parameter's non-const data pointer; the objects stay constants.
    // The all-null row marks the end of the array.
    static constexpr VARL_PARAM params[] = {
        {"tls-group-name", VARL_PARAM_UTF8_STRING, const_cast<char*>(g.name), text_size(g.name), 0},
        {"tls-group-name-internal", VARL_PARAM_UTF8_STRING, const_cast<char*>(g.internal), text_size(g.internal), 0},
        {"tls-group-alg", VARL_PARAM_UTF8_STRING, const_cast<char*>(g.alg), text_size(g.alg), 0},
        {"tls-group-id", VARL_PARAM_UNSIGNED_INTEGER, const_cast<unsigned int*>(&g.id), sizeof(unsigned int), 0},
        {"tls-group-sec-bits", VARL_PARAM_UNSIGNED_INTEGER, const_cast<unsigned int*>(&g.secbits),
         sizeof(unsigned int), 0},
        {"tls-min-tls", VARL_PARAM_INTEGER, const_cast<int*>(&g.mintls), sizeof(int), 0},
        {"tls-max-tls", VARL_PARAM_INTEGER, const_cast<int*>(&g.maxtls), sizeof(int), 0},
        {"tls-min-dtls", VARL_PARAM_INTEGER, const_cast<int*>(&g.mindtls), sizeof(int), 0},
        {"tls-max-dtls", VARL_PARAM_INTEGER, const_cast<int*>(&g.maxdtls), sizeof(int), 0},
        {nullptr, 0, nullptr, 0, 0},
    };
};

// Expands the indexes 0 to 49 into one pointer per Record, so a new table row gets its array
// without more code here.
template <size_t... I>
constexpr auto make_records(std::index_sequence<I...>) {
    return std::array<const VARL_PARAM*, sizeof...(I)>{Record<I>::params...};
}

constexpr auto kRecords = make_records(std::make_index_sequence<kGroupCount>{});

}  // namespace

extern "C" int varl_prov_default_capabilities(void*, const char* capability, VARL_CALLBACK cb, void* arg) {
    // Case does not matter in the name; a null or different capability returns 0, the same value
    // as a refused callback.
    if (!capability || VARNEL_compare_nocase(capability, "TLS-GROUP") != 0) return 0;
    // A callback that returns 0 ends the walk, and the groups before it have already been
    // delivered.
    for (const VARL_PARAM* rec : kRecords)
        if (!tamzel::call(cb, rec, arg)) return 0;
    return 1;
}
