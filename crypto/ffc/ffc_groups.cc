// The table of named finite-field groups and its look-ups.
#include "ffc_group_data.h"
#include "internal/bn.h"
#include "internal/ctype.h"
#include "internal/ffc.h"

// Keeps a constant table of finite-field groups and finds its rows by name, id or numbers. A
// look-up returns a pointer into that static table, which callers hand to the peek functions or to
// varl_ffc_params_adopt_named_group and must not free. The numbers are marked by their flags, so
// varl_ffc_number_is_shared can tell them from heap records. A separate step table turns a modulus
// size into a strength.
struct ffc_group_entry_st {
    const char* name;
    int id;
    int bits;
    // Private key length in bits; 0 where the row gives none.
    int keylength;
    const BIGNUM* p;
    const BIGNUM* q;
    const BIGNUM* g;
};

namespace {

using namespace tamzel::ffc::data;

const BN_ULONG kTwoLimb = 2;

// Read-only numbers: static limbs in a record that is not on the heap.
template <size_t n>
constexpr BIGNUM number(const BN_ULONG (&limbs)[n]) {
    // The const_cast only satisfies the field's type; these limbs are constant data and must not
    // be written through the record.
    return BIGNUM{const_cast<BN_ULONG*>(limbs), static_cast<int32_t>(n), static_cast<int32_t>(n), 0,
                  BN_FLAG_STATIC_LIMBS};
}

const BIGNUM kTwo = {const_cast<BN_ULONG*>(&kTwoLimb), 1, 1, 0, BN_FLAG_STATIC_LIMBS};

// Rows of kGroups refer to these by position, so a new entry belongs at the end. Entries 0 to 9
// are p, q pairs, 10 to 15 are q alone, and 16 to 24 are p, q, g triples; for example 19, 20 and
// 21 make up dh_2048_224.
const BIGNUM kNumbers[] = {
    number(kFfdhe2048P), number(kFfdhe2048Q), number(kFfdhe3072P), number(kFfdhe3072Q),
    number(kFfdhe4096P), number(kFfdhe4096Q), number(kFfdhe6144P), number(kFfdhe6144Q),
    number(kFfdhe8192P), number(kFfdhe8192Q), number(kModp1536Q),  number(kModp2048Q),
    number(kModp3072Q),  number(kModp4096Q),  number(kModp6144Q),  number(kModp8192Q),
    number(kDh1024_160P), number(kDh1024_160Q), number(kDh1024_160G), number(kDh2048_224P),
    number(kDh2048_224Q), number(kDh2048_224G), number(kDh2048_256P), number(kDh2048_256Q),
    number(kDh2048_256G),
};

// The MODP primes are the big-number library's own records.
namespace modp = tamzel::bn::modp;

const ffc_group_entry_st kGroups[] = {
    {"ffdhe2048", FFC_ID_FFDHE2048, 2048, 225, &kNumbers[0], &kNumbers[1], &kTwo},
    {"ffdhe3072", FFC_ID_FFDHE3072, 3072, 275, &kNumbers[2], &kNumbers[3], &kTwo},
    {"ffdhe4096", FFC_ID_FFDHE4096, 4096, 325, &kNumbers[4], &kNumbers[5], &kTwo},
    {"ffdhe6144", FFC_ID_FFDHE6144, 6144, 375, &kNumbers[6], &kNumbers[7], &kTwo},
    {"ffdhe8192", FFC_ID_FFDHE8192, 8192, 400, &kNumbers[8], &kNumbers[9], &kTwo},
    {"modp_1536", FFC_ID_MODP_1536, 1536, 200, &modp::k1536, &kNumbers[10], &kTwo},
    {"modp_2048", FFC_ID_MODP_2048, 2048, 225, &modp::k2048, &kNumbers[11], &kTwo},
    {"modp_3072", FFC_ID_MODP_3072, 3072, 275, &modp::k3072, &kNumbers[12], &kTwo},
    {"modp_4096", FFC_ID_MODP_4096, 4096, 325, &modp::k4096, &kNumbers[13], &kTwo},
    {"modp_6144", FFC_ID_MODP_6144, 6144, 375, &modp::k6144, &kNumbers[14], &kTwo},
    {"modp_8192", FFC_ID_MODP_8192, 8192, 400, &modp::k8192, &kNumbers[15], &kTwo},
    {"dh_1024_160", FFC_ID_DH_1024_160, 1024, 0, &kNumbers[16], &kNumbers[17], &kNumbers[18]},
    {"dh_2048_224", FFC_ID_DH_2048_224, 2048, 0, &kNumbers[19], &kNumbers[20], &kNumbers[21]},
    {"dh_2048_256", FFC_ID_DH_2048_256, 2048, 0, &kNumbers[22], &kNumbers[23], &kNumbers[24]},
};

// The loop stops at the end of the shorter string, and the last comparison is true only if both
// ended there. "modp_2048" against "modp_20480" leaves NUL against '0', so a prefix does not
// match.
bool same_name(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (tamzel::ascii::to_lower(*a) != tamzel::ascii::to_lower(*b)) return false;
    return *a == *b;
}

// Smallest modulus size of each strength step of SP 800-56B rev 2, 7.5
// (the formula's value rounded to the nearest multiple of 8).
constexpr struct {
    // Rows must stay in descending order of bits, because the search takes the first one that
    // fits.
    int bits;
    int strength;
} kStrengthSteps[] = {
    {13911, 256}, {12876, 248}, {11890, 240}, {10952, 232}, {10060, 224}, {9215, 216}, {8414, 208},
    {7657, 200},  {6944, 192},  {6272, 184},  {5642, 176},  {5052, 168},  {4501, 160}, {3989, 152},
    {3513, 144},  {3074, 136},  {2670, 128},  {2300, 120},  {1962, 112},  {1657, 104}, {1382, 96},
    {1137, 88},   {919, 80},    {729, 72},    {565, 64},    {425, 56},    {308, 48},   {213, 40},
    {137, 32},    {81, 24},     {41, 16},     {16, 8},
};

}  // namespace

extern "C" {

const FFC_GROUP_ENTRY* varl_ffc_named_group_by_name(const char* name) {
    if (name == nullptr) return nullptr;
    for (const auto& row : kGroups)
        if (same_name(row.name, name)) return &row;
    return nullptr;
}

const FFC_GROUP_ENTRY* varl_ffc_named_group_by_id(int id) {
    for (const auto& row : kGroups)
        if (row.id == id) return &row;
    return nullptr;
}

// A null q is accepted and matches on p and g alone; a q that is given must agree too.
const FFC_GROUP_ENTRY* varl_ffc_named_group_by_numbers(const BIGNUM* p, const BIGNUM* q, const BIGNUM* g) {
    if (p == nullptr || g == nullptr) return nullptr;
    for (const auto& row : kGroups)
        if (BN_compare(row.p, p) == 0 && BN_compare(row.g, g) == 0 && (q == nullptr || BN_compare(row.q, q) == 0))
            return &row;
    return nullptr;
}

// These four accept a null row, so a look-up result can be passed straight in. A 0 from
// peek_private_bits can also come from a real row, such as dh_2048_256.
int varl_ffc_named_group_peek_id(const FFC_GROUP_ENTRY* row) { return row == nullptr ? 0 : row->id; }
const char* varl_ffc_named_group_peek_name(const FFC_GROUP_ENTRY* row) { return row == nullptr ? nullptr : row->name; }
int varl_ffc_named_group_peek_private_bits(const FFC_GROUP_ENTRY* row) { return row == nullptr ? 0 : row->keylength; }
const BIGNUM* varl_ffc_named_group_peek_q(const FFC_GROUP_ENTRY* row) { return row == nullptr ? nullptr : row->q; }

int varl_ffc_params_adopt_named_group(ffc_params* params, const FFC_GROUP_ENTRY* row) {
    if (params == nullptr || row == nullptr) return 0;
    varl_ffc_params_take_pqg(params, const_cast<BIGNUM*>(row->p), const_cast<BIGNUM*>(row->q),
                             const_cast<BIGNUM*>(row->g));
    // Drops any nid left from earlier parameters. The row's id is not stored here; a caller that
    // needs it reads it from the row.
    params->nid = 0;
    params->keylength = row->keylength;
    return 1;
}

int varl_ffc_number_is_shared(const BIGNUM* a) {
    // Both flags matter: static limbs alone could also sit in a heap record, which still has to be
    // freed.
    return a != nullptr && (a->flags & BN_FLAG_STATIC_LIMBS) != 0 && (a->flags & BN_FLAG_HEAP_RECORD) == 0;
}

int varl_ffc_modulus_strength(int nbits) {
    if (nbits >= 15360) return 256;
    // For 2048 bits the scan passes 2300 and stops at 1962, giving 112. Below 16 bits no row fits
    // and the result is 0.
    for (const auto& s : kStrengthSteps)
        if (nbits >= s.bits) return s.strength;
    return 0;
}

}  // extern "C"
