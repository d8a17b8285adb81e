// The "EC" and "SM2" key managers: key data is an EC_KEY that always
// carries its domain parameters (named or explicit); SM2 keys live on the
// SM2 curve only and EC keys anywhere else.
#include <array>
#include <bit>
#include <cstring>

#include "internal/bn.h"
#include "internal/call.h"
#include "internal/ec.h"
#include "internal/ec_backend.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "internal/prov.h"
#include "internal/prov_helpers.h"
#include "internal/prov_tables.h"
#include "varnel/core_dispatch.h"
#include "varnel/param_build.h"
#include "varnel/params.h"
#include "varnel/provider.h"

namespace {

// Selection bits that ec_has, ec_validate and gen_init recognise. With none of them set the two
// checks succeed, because nothing was asked, while gen_init refuses, because there would be
// nothing to generate.
constexpr int kKnown = EVP_KEY_PARTS_ALL;
// The curve id that separates the two managers: ec_new<true> creates keys from it and on_sm2
// compares against it.
constexpr int kSm2Nid = 1172;

using tamzel::prov::libctx_of;

// Answers false for a missing group as well as for another curve. A caller that needs parameters
// must therefore test the group itself, as ec_import and ec_load do, or a key without a group
// would pass for an EC key.
bool on_sm2(const EC_KEY* key) {
    const EC_GROUP* g = EC_KEY_peek_group(key);
    return g != nullptr && EC_GROUP_query_curve_nid(g) == kSm2Nid;
}

// Rounds up to whole octets: a 256-bit order gives 263 / 8 = 32 and a 521-bit order gives 528 / 8
// = 66.
int order_bytes(const EC_GROUP* g) { return (EC_GROUP_query_order_bits(g) + 7) / 8; }

// ---- parameter lists ----

#define P(key, type) VARL_PARAM{key, type, nullptr, 0, 0}
// A null key ends a list. The fragments below leave it out because types_for adds it once, after
// the last fragment.
constexpr VARL_PARAM kEnd = {nullptr, 0, nullptr, 0, 0};

constexpr VARL_PARAM kPrivFrag[] = {P("priv", VARL_PARAM_UNSIGNED_INTEGER)};
constexpr VARL_PARAM kPubFrag[] = {P("pub", VARL_PARAM_OCTET_STRING)};
constexpr VARL_PARAM kDomainFrag[] = {
    P("group", VARL_PARAM_UTF8_STRING),      P("encoding", VARL_PARAM_UTF8_STRING),
    P("point-format", VARL_PARAM_UTF8_STRING), P("field-type", VARL_PARAM_UTF8_STRING),
    P("p", VARL_PARAM_UNSIGNED_INTEGER),     P("a", VARL_PARAM_UNSIGNED_INTEGER),
    P("b", VARL_PARAM_UNSIGNED_INTEGER),     P("generator", VARL_PARAM_OCTET_STRING),
    P("order", VARL_PARAM_UNSIGNED_INTEGER), P("cofactor", VARL_PARAM_UNSIGNED_INTEGER),
    P("seed", VARL_PARAM_OCTET_STRING),      P("decoded-from-explicit", VARL_PARAM_INTEGER)};
constexpr VARL_PARAM kOtherFrag[] = {P("use-cofactor-flag", VARL_PARAM_INTEGER),
                                     P("include-public", VARL_PARAM_INTEGER)};

using TypeList = std::array<VARL_PARAM, 17>;

// Taking the fragment by array reference lets the loop cover it whole without an end marker. The
// position is passed by reference, so each call continues where the previous one stopped.
template <size_t N>
constexpr void append(TypeList& out, size_t& at, const VARL_PARAM (&frag)[N]) {
    for (const VARL_PARAM& p : frag) out[at++] = p;
}

// Index bits: 1 private, 2 public, 4 domain, 8 other.
constexpr TypeList types_for(int index) {
    // Index 15 needs the most room: 1 private, 1 public, 12 domain and 2 other entries make 16,
    // and the end marker makes 17. A longer fragment needs a larger TypeList; kTypes is evaluated
    // at compile time, so an overrun stops the build.
    TypeList out{};
    size_t at = 0;
    if (index & 1) append(out, at, kPrivFrag);
    if (index & 2) append(out, at, kPubFrag);
    if (index & 4) append(out, at, kDomainFrag);
    if (index & 8) append(out, at, kOtherFrag);
    out[at] = kEnd;
    return out;
}

// The position in the table is the index itself, so the calls must stay in the order 0 to 15. The
// storage is static, so callers of ec_key_types get pointers they must not free.
constexpr std::array<TypeList, 16> kTypes = {
    types_for(0),  types_for(1),  types_for(2),  types_for(3), types_for(4),  types_for(5),
    types_for(6),  types_for(7),  types_for(8),  types_for(9), types_for(10), types_for(11),
    types_for(12), types_for(13), types_for(14), types_for(15)};

// Squeezes the selection flags into the four index bits: public plus domain gives 2 | 4 = 6, a
// list with "pub" followed by the domain entries. Import and export share this function, so both
// advertise the same types.
const VARL_PARAM* ec_key_types(int selection) {
    const int index = ((selection & EVP_KEY_PARTS_PRIVATE) ? 1 : 0) | ((selection & EVP_KEY_PARTS_PUBLIC) ? 2 : 0) |
                      ((selection & EVP_KEY_PARTS_DOMAIN) ? 4 : 0) | ((selection & EVP_KEY_PARTS_OTHER) ? 8 : 0);
    // A selection without a known part yields null, not the empty list stored at position 0.
    return index == 0 ? nullptr : kTypes[static_cast<size_t>(index)].data();
}

// Entries common to both gettable lists. They only advertise names and types; the values come from
// ec_get_params and its helpers, so a new name needs a change there too.
#define EC_GETTABLE_COMMON                                                                                      \
    P("bits", VARL_PARAM_INTEGER), P("security-bits", VARL_PARAM_INTEGER), P("max-size", VARL_PARAM_INTEGER),  \
        P("default-digest", VARL_PARAM_UTF8_STRING), P("encoded-pub-key", VARL_PARAM_OCTET_STRING),            \
        P("decoded-from-explicit", VARL_PARAM_INTEGER), P("group", VARL_PARAM_UTF8_STRING),                    \
        P("encoding", VARL_PARAM_UTF8_STRING), P("point-format", VARL_PARAM_UTF8_STRING),                      \
        P("field-type", VARL_PARAM_UTF8_STRING), P("p", VARL_PARAM_UNSIGNED_INTEGER),                          \
        P("a", VARL_PARAM_UNSIGNED_INTEGER), P("b", VARL_PARAM_UNSIGNED_INTEGER),                              \
        P("generator", VARL_PARAM_OCTET_STRING), P("order", VARL_PARAM_UNSIGNED_INTEGER),                      \
        P("cofactor", VARL_PARAM_UNSIGNED_INTEGER), P("seed", VARL_PARAM_OCTET_STRING),                        \
        P("decoded-from-explicit", VARL_PARAM_INTEGER)

// "m", "basis-type", "tp" and "k1" to "k3" are listed for EC keys in general, but are filled only
// when the group is over a binary field.
constexpr VARL_PARAM kEcGettable[] = {EC_GETTABLE_COMMON,
                                      P("m", VARL_PARAM_INTEGER),
                                      P("basis-type", VARL_PARAM_UTF8_STRING),
                                      P("tp", VARL_PARAM_INTEGER),
                                      P("k1", VARL_PARAM_INTEGER),
                                      P("k2", VARL_PARAM_INTEGER),
                                      P("k3", VARL_PARAM_INTEGER),
                                      P("pub", VARL_PARAM_OCTET_STRING),
                                      P("qx", VARL_PARAM_UNSIGNED_INTEGER),
                                      P("qy", VARL_PARAM_UNSIGNED_INTEGER),
                                      P("priv", VARL_PARAM_UNSIGNED_INTEGER),
                                      P("use-cofactor-flag", VARL_PARAM_INTEGER),
                                      P("include-public", VARL_PARAM_INTEGER),
                                      kEnd};
constexpr VARL_PARAM kSm2Gettable[] = {EC_GETTABLE_COMMON,
                                       P("pub", VARL_PARAM_OCTET_STRING),
                                       P("qx", VARL_PARAM_OCTET_STRING),
                                       P("qy", VARL_PARAM_OCTET_STRING),
                                       P("priv", VARL_PARAM_UNSIGNED_INTEGER),
                                       kEnd};
#undef EC_GETTABLE_COMMON
// Guards against entries being lost or added unnoticed: 18 shared entries, 12 of its own and the
// end marker make 31. The SM2 list has 18 + 4 + 1 = 23.
static_assert(sizeof(kEcGettable) / sizeof(kEcGettable[0]) == 31);
static_assert(sizeof(kSm2Gettable) / sizeof(kSm2Gettable[0]) == 23);

constexpr VARL_PARAM kEcSettable[] = {P("use-cofactor-flag", VARL_PARAM_INTEGER),
                                      P("encoded-pub-key", VARL_PARAM_OCTET_STRING),
                                      P("encoding", VARL_PARAM_UTF8_STRING),
                                      P("point-format", VARL_PARAM_UTF8_STRING),
                                      P("seed", VARL_PARAM_OCTET_STRING),
                                      P("include-public", VARL_PARAM_INTEGER),
                                      P("group-check", VARL_PARAM_UTF8_STRING),
                                      kEnd};
// Both managers use the same ec_set_params, which doesn't consult these lists, so the shorter list
// narrows what is advertised for SM2 and not what the setter reads.
constexpr VARL_PARAM kSm2Settable[] = {P("encoded-pub-key", VARL_PARAM_OCTET_STRING), kEnd};
constexpr VARL_PARAM kGenSettable[] = {P("group", VARL_PARAM_UTF8_STRING),
                                       P("use-cofactor-flag", VARL_PARAM_INTEGER),
                                       P("encoding", VARL_PARAM_UTF8_STRING),
                                       P("point-format", VARL_PARAM_UTF8_STRING),
                                       P("field-type", VARL_PARAM_UTF8_STRING),
                                       P("p", VARL_PARAM_UNSIGNED_INTEGER),
                                       P("a", VARL_PARAM_UNSIGNED_INTEGER),
                                       P("b", VARL_PARAM_UNSIGNED_INTEGER),
                                       P("generator", VARL_PARAM_OCTET_STRING),
                                       P("order", VARL_PARAM_UNSIGNED_INTEGER),
                                       P("cofactor", VARL_PARAM_UNSIGNED_INTEGER),
                                       P("seed", VARL_PARAM_OCTET_STRING),
                                       kEnd};
#undef P

const VARL_PARAM* ec_gettable(void*) { return kEcGettable; }
const VARL_PARAM* sm2_gettable(void*) { return kSm2Gettable; }
const VARL_PARAM* ec_settable(void*) { return kEcSettable; }
const VARL_PARAM* sm2_settable(void*) { return kSm2Settable; }
const VARL_PARAM* gen_settable(void*, void*) { return kGenSettable; }

// ---- key data ----

template <bool Sm2>
void* ec_new(void* provctx) {
    if (!varl_prov_available()) return nullptr;
    VARL_LIBRARY_CONTEXT* libctx = libctx_of(provctx);
    // An SM2 key starts out on its fixed curve, while an EC key is created without naming one and
    // gets its group later, for example from ec_import.
    return Sm2 ? EC_KEY_create_by_curve_name_ex(libctx, nullptr, kSm2Nid) : EC_KEY_create_ex(libctx, nullptr);
}

// Has no availability check, unlike ec_new, so keys can still be released once the provider has
// stopped serving requests.
void ec_free(void* keydata) { EC_KEY_release(static_cast<EC_KEY*>(keydata)); }

int ec_has(const void* keydata, int selection) {
    const auto* key = static_cast<const EC_KEY*>(keydata);
    if (!varl_prov_available() || key == nullptr) return 0;
    if ((selection & kKnown) == 0) return 1;
    // Each requested part can only turn the answer to false, so asking for the key pair of a key
    // that holds just a public point gives 0. Other parameters have no test of their own and don't
    // affect the result.
    bool ok = true;
    if ((selection & EVP_KEY_PARTS_PUBLIC) != 0) ok = ok && EC_KEY_peek_public_point(key) != nullptr;
    if ((selection & EVP_KEY_PARTS_PRIVATE) != 0) ok = ok && EC_KEY_peek_private_scalar(key) != nullptr;
    if ((selection & EVP_KEY_PARTS_DOMAIN) != 0) ok = ok && EC_KEY_peek_group(key) != nullptr;
    return ok ? 1 : 0;
}

int ec_match(const void* k1, const void* k2, int selection) {
    const auto* a = static_cast<const EC_KEY*>(k1);
    const auto* b = static_cast<const EC_KEY*>(k2);
    if (!varl_prov_available()) return 0;
    // Scratch space for the group and point comparisons, created in the first key's library
    // context. Failing to get it reports a mismatch.
    BN_CTX* ctx = BN_CTX_new_ex(varl_ec_key_peek_libctx(a));
    if (ctx == nullptr) return 0;
    const EC_GROUP* ga = EC_KEY_peek_group(a);
    const EC_GROUP* gb = EC_KEY_peek_group(b);
    // The two verdicts are formed separately and start as true, so a part that wasn't selected
    // can't cause a mismatch.
    bool domain_ok = true;
    if ((selection & EVP_KEY_PARTS_DOMAIN) != 0)
        domain_ok = ga != nullptr && gb != nullptr && EC_GROUP_compare(ga, gb, ctx) == 0;
    bool key_ok = true;
    if ((selection & EVP_KEY_PARTS_KEYPAIR) != 0) {
        const EC_POINT* pa = EC_KEY_peek_public_point(a);
        const EC_POINT* pb = EC_KEY_peek_public_point(b);
        const BIGNUM* da = EC_KEY_peek_private_scalar(a);
        const BIGNUM* db = EC_KEY_peek_private_scalar(b);
        // Public points decide when both keys have them, and the scalars are then not looked at.
        // The scalars are compared only if the public part isn't selected or a point is missing.
        // If neither comparison is possible, as with a public-only key against a private-only one,
        // the keys count as different.
        if ((selection & EVP_KEY_PARTS_PUBLIC) != 0 && pa != nullptr && pb != nullptr)
            key_ok = gb != nullptr && EC_POINT_cmp(gb, pa, pb, ctx) == 0;
        else if ((selection & EVP_KEY_PARTS_PRIVATE) != 0 && da != nullptr && db != nullptr)
            key_ok = BN_compare(da, db) == 0;
        else
            key_ok = false;
    }
    BN_CTX_destroy(ctx);
    return domain_ok && key_ok ? 1 : 0;
}

template <bool Sm2>
int ec_import(void* keydata, int selection, const VARL_PARAM* params) {
    auto* key = static_cast<EC_KEY*>(keydata);
    // EC key material never comes without its domain parameters.
    if (!varl_prov_available() || key == nullptr || (selection & EVP_KEY_PARTS_DOMAIN) == 0) return 0;
    // The group goes in first, because the curve test below reads it back from the key. A failure
    // is carried in ok, which keeps the later steps from running.
    int ok = varl_ec_group_from_params(key, params);
    // The null test is needed because on_sm2 is false without a group, which would suit the EC
    // manager. After it, each manager turns away the other's curve: an SM2 group fails in
    // ec_import<false>, and a different group fails in ec_import<true>.
    if (EC_KEY_peek_group(key) == nullptr || on_sm2(key) != Sm2) return 0;
    // The last argument says whether the private scalar is wanted too; for a selection with only
    // the public part it is false.
    if ((selection & EVP_KEY_PARTS_KEYPAIR) != 0)
        ok = ok && varl_ec_key_from_params(key, params, (selection & EVP_KEY_PARTS_PRIVATE) != 0);
    if ((selection & EVP_KEY_PARTS_OTHER) != 0) ok = ok && ec_key_point_format_fromdata(key, params);
    return ok;
}

// "point-format", "group-check", "include-public" and "use-cofactor-flag"
// into a builder or an array.
bool other_todata(const EC_KEY* key, VARL_PARAM_BLD* bld, VARL_PARAM* params) {
    // A null name means the stored value has no text form. That entry is then left out, which
    // isn't an error.
    const char* form = varl_ec_point_format_id_to_name(EC_KEY_query_point_form(key));
    const char* check = varl_ec_check_group_type_id_to_name(
        static_cast<int>(EC_KEY_query_flags(key) & EC_KEY_CHECK_MASK));
    const int cofactor = (EC_KEY_query_flags(key) & EC_KEY_COFACTOR_ECDH) != 0 ? 1 : 0;
    const bool no_public = (EC_KEY_query_enc_flags(key) & EC_KEY_ENC_NO_PUBLIC) != 0;
    // One target is served per call: ec_export passes a builder and a null array, ec_get_params
    // the reverse. "use-cofactor-flag" is pushed in either state, but "include-public" only when
    // the public part is switched off, with the value 0.
    if (bld != nullptr) {
        return (form == nullptr || VARL_PARAM_BLD_push_utf8_string(bld, "point-format", form, 0)) &&
               (check == nullptr || VARL_PARAM_BLD_push_utf8_string(bld, "group-check", check, 0)) &&
               (!no_public || VARL_PARAM_BLD_queue_int(bld, "include-public", 0)) &&
               VARL_PARAM_BLD_queue_int(bld, "use-cofactor-flag", cofactor);
    }
    // In an array, only entries the caller placed there are filled. An absent name is skipped,
    // whereas a failed write ends the call. "include-public" stays untouched unless the key
    // carries the no-public flag.
    VARL_PARAM* p = nullptr;
    if (form != nullptr && (p = VARL_PARAM_find(params, "point-format")) != nullptr &&
        !VARL_PARAM_write_utf8_string(p, form))
        return false;
    if (check != nullptr && (p = VARL_PARAM_find(params, "group-check")) != nullptr &&
        !VARL_PARAM_write_utf8_string(p, check))
        return false;
    if (no_public && (p = VARL_PARAM_find(params, "include-public")) != nullptr && !VARL_PARAM_write_int(p, 0))
        return false;
    if ((p = VARL_PARAM_find(params, "use-cofactor-flag")) != nullptr && !VARL_PARAM_write_int(p, cofactor))
        return false;
    return true;
}

int ec_export(void* keydata, int selection, varl_param_callback_fn cb, void* cbarg) {
    auto* key = static_cast<EC_KEY*>(keydata);
    // As on import, key parts aren't handed out without the domain parameters they belong to.
    if (!varl_prov_available() || key == nullptr || (selection & EVP_KEY_PARTS_DOMAIN) == 0) return 0;
    // A private key goes with its public half.
    if ((selection & EVP_KEY_PARTS_PRIVATE) != 0 && (selection & EVP_KEY_PARTS_PUBLIC) == 0) return 0;
    // The first lambda fills the builder and the second passes the finished parameters to the
    // caller's callback.
    return tamzel::ec::export_through_builder(
        varl_ec_key_peek_libctx(key),
        [&](VARL_PARAM_BLD* bld, BN_CTX* ctx, unsigned char** gen, unsigned char** pub) {
            // The test above guarantees the domain bit. Key pair bits pass through a mask, so no
            // unrelated flag reaches the helper: for domain, public and other, parts holds domain
            // and public, and the rest goes through other_todata.
            int parts = EVP_KEY_PARTS_DOMAIN;
            if ((selection & EVP_KEY_PARTS_KEYPAIR) != 0) parts |= selection & EVP_KEY_PARTS_KEYPAIR;
            return varl_ec_key_parts_todata(key, bld, ctx, parts, gen, pub) &&
                   ((selection & EVP_KEY_PARTS_OTHER) == 0 || other_todata(key, bld, nullptr));
        },
        [&](const VARL_PARAM* params) { return tamzel::call(cb, params, cbarg); });
}

// An entry that wasn't requested counts as success, so false means that a requested value couldn't
// be written. This lets callers offer each value without looking first.
bool write_int(VARL_PARAM* params, const char* name, int value) {
    VARL_PARAM* p = VARL_PARAM_find(params, name);
    return p == nullptr || VARL_PARAM_write_int(p, value);
}

// The scalar in the host's byte order, padded to n octets.
bool write_private(VARL_PARAM* p, const BIGNUM* d, int n) {
    if (p->data_type != VARL_PARAM_UNSIGNED_INTEGER) return false;
    // The size is set before the buffer is examined. A caller with a null buffer thus learns the
    // length and succeeds, and one whose buffer is too short fails but can still read the length
    // it needs, such as 32 for a 256-bit order.
    p->return_size = static_cast<size_t>(n);
    if (p->data == nullptr) return true;
    if (p->data_size < static_cast<size_t>(n)) return false;
    // Integer parameters use the host's byte order. On a little-endian host the scalar 1 in 32
    // octets is a 1 followed by 31 zeros; on a big-endian host the 1 comes last.
    const int little = std::endian::native == std::endian::little ? 1 : 0;
    // The fixed width keeps leading zeros of the secret from showing up as a shorter result, so
    // any return value other than n is a failure.
    return bn_to_bytes_padded_ct(d, static_cast<unsigned char*>(p->data), n, little) == n;
}

bool binary_field_todata(const EC_GROUP* group, VARL_PARAM* params) {
    const int basis = EC_GROUP_query_basis_kind(group);
    const char* name = basis == EC_BASIS_TRINOMIAL ? "tpBasis" : basis == EC_BASIS_PENTANOMIAL ? "ppBasis" : nullptr;
    // A binary group with neither of the two known bases fails the whole query, even if the caller
    // asked for none of the basis entries.
    if (name == nullptr) return false;
    if (!write_int(params, "m", EC_GROUP_get_degree(group))) return false;
    if (VARL_PARAM* p = VARL_PARAM_find(params, "basis-type"); p != nullptr && !VARL_PARAM_write_utf8_string(p, name))
        return false;
    if (basis == EC_BASIS_TRINOMIAL) {
        // A trinomial x^m + x^tp + 1 has a single middle exponent: x^233 + x^74 + 1 is reported as
        // m = 233 and tp = 74.
        unsigned int k = 0;
        return EC_GROUP_get_trinomial_basis(group, &k) && write_int(params, "tp", static_cast<int>(k));
    }
    // A pentanomial has three middle exponents, so it fills "k1", "k2" and "k3" and leaves "tp"
    // alone.
    unsigned int k1 = 0, k2 = 0, k3 = 0;
    return EC_GROUP_get_pentanomial_basis(group, &k1, &k2, &k3) && write_int(params, "k1", static_cast<int>(k1)) &&
           write_int(params, "k2", static_cast<int>(k2)) && write_int(params, "k3", static_cast<int>(k3));
}

template <bool Sm2>
int ec_get_params(void* keydata, VARL_PARAM* params) {
    auto* key = static_cast<EC_KEY*>(keydata);
    const EC_GROUP* group = key != nullptr ? EC_KEY_peek_group(key) : nullptr;
    // The answers below are derived from the group, so a key without one fails whatever was asked
    // for.
    if (group == nullptr) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_NO_PARAMETERS_SET);
        return 0;
    }
    BN_CTX* ctx = BN_CTX_new_ex(varl_ec_key_peek_libctx(key));
    if (ctx == nullptr) return 0;
    // Opens the frame from which the coordinates x and y are borrowed later. They belong to the
    // context and are not freed one by one.
    BN_CTX_start(ctx);
    unsigned char* gen = nullptr;
    unsigned char* pub = nullptr;
    // A lambda, so that a failing step can return at once and still reach the shared cleanup after
    // it. gen and pub start as null for the paths that never fill them.
    bool ok = [&] {
        const int bits = EC_GROUP_query_order_bits(group);
        int strength = bits / 2;
        // The first floor that the order reaches wins, so the pairs must stay in descending order.
        // An order of 521 bits gives 256, one of 256 bits gives 128, and one of 255 bits falls to
        // the 224 row and gives 112. Below 160 the half computed above stands, so 112 bits give
        // 56.
        for (const auto& [floor, s] : {std::pair{512, 256}, {384, 192}, {256, 128}, {224, 112}, {160, 80}}) {
            if (bits >= floor) {
                strength = s;
                break;
            }
        }
        // The signature size is worked out only when asked for.
        if (VARL_PARAM* p = VARL_PARAM_find(params, "max-size");
            p != nullptr && !VARL_PARAM_write_int(p, ECDSA_max_signature_size(key)))
            return false;
        if (!write_int(params, "bits", bits) ||
            !write_int(params, "security-bits", strength))
            return false;
        // A negative flag signals an error, and it fails the query even when
        // "decoded-from-explicit" wasn't requested.
        const int explicit_flag = varl_ec_key_explicit_params_flag(key);
        if (explicit_flag < 0 || !write_int(params, "decoded-from-explicit", explicit_flag)) return false;
        if (VARL_PARAM* p = VARL_PARAM_find(params, "default-digest");
            p != nullptr && !VARL_PARAM_write_utf8_string(p, Sm2 ? "SM3" : "SHA256"))
            return false;
        if (!Sm2 && !write_int(params, "use-cofactor-flag",
                               (EC_KEY_query_flags(key) & EC_KEY_COFACTOR_ECDH) != 0 ? 1 : 0))
            return false;
        if (VARL_PARAM* p = VARL_PARAM_find(params, "encoded-pub-key")) {
            const EC_POINT* q = EC_KEY_peek_public_point(key);
            // Asking for the encoded key without a public point is an error, in contrast to "pub",
            // "qx" and "qy" below, which are then left unfilled.
            if (q == nullptr) {
                VARL_RAISE(ERR_LIB_PROV, PROV_R_NOT_A_PUBLIC_KEY);
                return false;
            }
            // Uses the uncompressed form whatever form the key is set to: one prefix octet and
            // both coordinates, so 1 + 32 + 32 = 65 octets on a 256-bit prime curve. A length of 0
            // means the encoding failed.
            const size_t n = EC_POINT_point2oct(group, q, EC_POINT_FORM_UNCOMPRESSED,
                                                static_cast<unsigned char*>(p->data), p->data_size, ctx);
            if (n == 0) return false;
            p->return_size = n;
        }
        if (EC_GROUP_query_field_kind(group) == EC_FIELD_CHARACTERISTIC_TWO && !binary_field_todata(group, params))
            return false;
        if (!varl_ec_group_todata(group, nullptr, params, varl_ec_key_peek_libctx(key), varl_ec_key_peek_propq(key),
                                  ctx, &gen))
            return false;
        // Keys with only parameters or only a private scalar skip this block and can still answer
        // the other names.
        if (const EC_POINT* q = EC_KEY_peek_public_point(key)) {
            if (VARL_PARAM* p = VARL_PARAM_find(params, "pub")) {
                // This entry uses the compressed form, 1 + 32 = 33 octets on a 256-bit prime
                // curve, so its bytes differ from "encoded-pub-key" for the same point.
                const size_t n = EC_KEY_public_to_buf(key, EC_POINT_FORM_COMPRESSED, &pub, ctx);
                if (n == 0 || !VARL_PARAM_write_octets(p, pub, n)) return false;
            }
            VARL_PARAM* px = VARL_PARAM_find(params, "qx");
            VARL_PARAM* py = VARL_PARAM_find(params, "qy");
            if (px != nullptr || py != nullptr) {
                BIGNUM* x = BN_CTX_get(ctx);
                BIGNUM* y = BN_CTX_get(ctx);
                // Testing y covers x as well, because BN_CTX_get keeps returning null in a frame
                // once it has failed.
                if (y == nullptr || !EC_POINT_get_affine_coordinates(group, q, x, y, ctx)) return false;
                if (px != nullptr && !VARL_PARAM_write_bignum(px, x)) return false;
                if (py != nullptr && !VARL_PARAM_write_bignum(py, y)) return false;
            }
        }
        if (const BIGNUM* d = EC_KEY_peek_private_scalar(key)) {
            if (VARL_PARAM* p = VARL_PARAM_find(params, "priv")) {
                // The width comes from the order and not from the scalar, so a small scalar is
                // padded like any other.
                const int n = order_bytes(group);
                if (n <= 0 || !write_private(p, d, n)) return false;
            }
        }
        return other_todata(key, nullptr, params);
    }();
    VARL_free(pub);
    VARL_free(gen);
    // The frame has to be closed before the context that owns it is destroyed.
    BN_CTX_close_frame(ctx);
    BN_CTX_destroy(ctx);
    return ok ? 1 : 0;
}

int ec_set_params(void* keydata, const VARL_PARAM* params) {
    auto* key = static_cast<EC_KEY*>(keydata);
    if (key == nullptr) return 0;
    // No parameters means nothing to change, which counts as success.
    if (params == nullptr) return 1;
    // Group settings apply only when the key already has a group. They come before the public key,
    // whose octets can only be decoded on a curve.
    if (key->key_group != nullptr && !varl_ec_key_group_set_params(&key->key_group, params)) return 0;
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "encoded-pub-key")) {
        if (p->data_type != VARL_PARAM_OCTET_STRING) return 0;
        BN_CTX* ctx = BN_CTX_new_ex(varl_ec_key_peek_libctx(key));
        // A failed context allocation leaves ok at 0 without attempting the decoding, so both
        // failures take the same exit.
        const int ok = ctx != nullptr && EC_KEY_public_from_octets(key, static_cast<const unsigned char*>(p->data),
                                                                    p->data_size, ctx);
        BN_CTX_destroy(ctx);
        if (!ok) return 0;
    }
    return ec_key_point_format_fromdata(key, params);
}

// SM2 scalars lie in [1, n - 2] (GB/T 32918.1 6.1).
bool sm2_private_ok(const EC_KEY* key) {
    const BIGNUM* d = EC_KEY_peek_private_scalar(key);
    const EC_GROUP* g = EC_KEY_peek_group(key);
    const BIGNUM* n = g != nullptr ? EC_GROUP_peek_order(g) : nullptr;
    if (d == nullptr || n == nullptr) return false;
    // Works on a copy because the order belongs to the group and must not change.
    BIGNUM* limit = BN_duplicate(n);
    // The copy becomes n - 1 and the comparison is strict, so the largest accepted scalar is n -
    // 2: with n = 11 the limit is 10 and 1 to 9 pass. The value n - 1 has to stay out because SM2
    // signing inverts 1 + d, which would then be 0 modulo n.
    const bool ok = limit != nullptr && BN_decrement_by_word(limit, 1) && !BN_sign_negative(d) &&
                    !BN_equals_zero(d) && BN_compare(d, limit) < 0;
    BN_destroy(limit);
    return ok;
}

template <bool Sm2>
int ec_validate(const void* keydata, int selection, int checktype) {
    const auto* key = static_cast<const EC_KEY*>(keydata);
    if (!varl_prov_available() || key == nullptr) return 0;
    if ((selection & kKnown) == 0) return 1;
    BN_CTX* ctx = BN_CTX_new_ex(varl_ec_key_peek_libctx(key));
    if (ctx == nullptr) return 0;
    // The checks run in the order domain, public, private, pair, and each starts only if those
    // before it passed. A part that wasn't selected is skipped.
    bool ok = true;
    if ((selection & EVP_KEY_PARTS_DOMAIN) != 0) {
        const EC_GROUP* g = EC_KEY_peek_group(key);
        const unsigned int flags = EC_KEY_query_flags(key);
        // A missing group fails. An EC key flagged for named-curve checking must match a known
        // curve, optionally a NIST one, and a positive result is the pass. SM2 keys and EC keys
        // without the flag have the parameters themselves checked, where only 1 passes.
        if (g == nullptr)
            ok = false;
        else if (!Sm2 && (flags & EC_KEY_CHECK_NAMED) != 0)
            ok = EC_GROUP_check_named_curve(g, (flags & EC_KEY_CHECK_NAMED_NIST) != 0, ctx) > 0;
        else
            ok = EC_GROUP_check(g, ctx) == 1;
    }
    // A checktype of 1 selects the quick public check; other values run the full one.
    if (ok && (selection & EVP_KEY_PARTS_PUBLIC) != 0)
        ok = (checktype == 1 ? varl_ec_key_public_check_quick(key, ctx) : varl_ec_key_public_check(key, ctx)) == 1;
    // SM2 has its own test because its upper bound is one lower than the usual n - 1.
    if (ok && (selection & EVP_KEY_PARTS_PRIVATE) != 0)
        ok = Sm2 ? sm2_private_ok(key) : varl_ec_key_private_check(key) == 1;
    // Compares against the full mask, since the pairwise check needs both halves. Testing for a
    // nonzero value would run it for a selection with just one of them.
    if (ok && (selection & EVP_KEY_PARTS_KEYPAIR) == EVP_KEY_PARTS_KEYPAIR)
        ok = varl_ec_key_pairwise_check(key, ctx) == 1;
    BN_CTX_destroy(ctx);
    return ok ? 1 : 0;
}

void* ec_dup(const void* keydata, int selection) {
    if (!varl_prov_available()) return nullptr;
    return varl_ec_key_dup(static_cast<const EC_KEY*>(keydata), selection);
}

template <bool Sm2>
void* ec_load(const void* reference, size_t reference_sz) {
    // Applies the same curve rule as ec_import to a key passed by reference, so neither manager
    // picks up a key that belongs to the other.
    return tamzel::prov::take_referenced_key<EC_KEY>(reference, reference_sz, [](const EC_KEY* key) {
        return EC_KEY_peek_group(key) != nullptr && on_sm2(key) == Sm2;
    });
}

// An EC key serves two algorithms, so the name depends on the operation. Null means this manager
// has no name to offer for it.
const char* ec_operation_name(int operation) {
    if (operation == VARL_OP_KEYEXCH) return "ECDH";
    if (operation == VARL_OP_SIGNATURE) return "ECDSA";
    return nullptr;
}
const char* sm2_operation_name(int operation) { return operation == VARL_OP_SIGNATURE ? "SM2" : nullptr; }

// ---- generation ----

struct EC_KEYGEN_SETTINGS {
    // Borrowed from the provider context, so gen_cleanup doesn't free it. The strings, numbers,
    // buffers and group in this structure are owned by it.
    VARL_LIBRARY_CONTEXT* libctx;
    // A name takes precedence over the explicit curve fields, which are used only when this is
    // null.
    char* group_name;
    char* encoding;
    char* point_format;
    char* group_check;
    char* field_type;
    BIGNUM* p;
    BIGNUM* a;
    BIGNUM* b;
    BIGNUM* order;
    BIGNUM* cofactor;
    unsigned char* generator;
    unsigned char* seed;
    size_t generator_len;
    size_t seed_len;
    int selection;
    // 1 sets the cofactor flag on the new key, 0 clears it and -1 leaves the key's flags as they
    // are; gen refuses 2 and above. SM2 generation doesn't use it.
    int ecdh_mode;
    // Null until gen_set_template or group_from_settings provides it. Once set, gen uses it in
    // place of the name and the explicit fields.
    EC_GROUP* group;
};

// Also serves settings that were only partly filled, since gen_init calls it after a failed parse.
// The zeroed allocation makes the unused slots null.
void gen_cleanup(void* genctx) {
    auto* g = static_cast<EC_KEYGEN_SETTINGS*>(genctx);
    if (g == nullptr) return;
    EC_GROUP_release(g->group);
    for (BIGNUM* n : {g->p, g->a, g->b, g->order, g->cofactor}) BN_destroy(n);
    for (char* s : {g->group_name, g->field_type, g->point_format, g->encoding, g->group_check}) VARL_free(s);
    VARL_free(g->seed);
    VARL_free(g->generator);
    VARL_free(g);
}

bool take_utf8(const VARL_PARAM* params, const char* name, char** slot) {
    const VARL_PARAM* p = VARL_PARAM_find_const(params, name);
    // An absent parameter is no error and keeps the value from an earlier call, so settings can be
    // supplied in several steps.
    if (p == nullptr) return true;
    if (p->data_type != VARL_PARAM_UTF8_STRING || p->data == nullptr) return false;
    // The copy is made before the old string is freed, so a failed allocation leaves the earlier
    // value in place.
    char* copy = VARL_strdup(static_cast<const char*>(p->data));
    if (copy == nullptr) return false;
    VARL_free(*slot);
    *slot = copy;
    return true;
}

bool take_bn(const VARL_PARAM* params, const char* name, BIGNUM** slot) {
    const VARL_PARAM* p = VARL_PARAM_find_const(params, name);
    return p == nullptr || VARL_PARAM_read_bignum(p, slot);
}

bool take_octets(const VARL_PARAM* params, const char* name, unsigned char** slot, size_t* len) {
    const VARL_PARAM* p = VARL_PARAM_find_const(params, name);
    if (p == nullptr) return true;
    if (p->data_type != VARL_PARAM_OCTET_STRING || p->data == nullptr) return false;
    auto* copy = static_cast<unsigned char*>(VARL_memdup(p->data, p->data_size > 0 ? p->data_size : 1));
    if (copy == nullptr) return false;
    // Buffer and length are replaced together, and only after the copy has succeeded, so they
    // continue to describe the same data.
    VARL_free(*slot);
    *slot = copy;
    *len = p->data_size;
    return true;
}

int gen_set_params(void* genctx, const VARL_PARAM* params) {
    auto* g = static_cast<EC_KEYGEN_SETTINGS*>(genctx);
    if (g == nullptr) return 0;
    if (params == nullptr) return 1;
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "use-cofactor-flag"))
        if (!VARL_PARAM_read_int(p, &g->ecdh_mode)) return 0;
    // Stops at the first parameter that can't be taken. Values stored before that point remain, so
    // after a failure the settings may mix old and new; gen_init discards them in that case.
    return take_utf8(params, "group", &g->group_name) && take_utf8(params, "field-type", &g->field_type) &&
           take_utf8(params, "encoding", &g->encoding) && take_utf8(params, "point-format", &g->point_format) &&
           take_utf8(params, "group-check", &g->group_check) && take_bn(params, "p", &g->p) &&
           take_bn(params, "a", &g->a) && take_bn(params, "b", &g->b) && take_bn(params, "order", &g->order) &&
           take_bn(params, "cofactor", &g->cofactor) && take_octets(params, "seed", &g->seed, &g->seed_len) &&
           take_octets(params, "generator", &g->generator, &g->generator_len);
}

template <bool Sm2>
void* gen_init(void* provctx, int selection, const VARL_PARAM* params) {
    if (!varl_prov_available() || (selection & kKnown) == 0) return nullptr;
    // The zeroed memory matters: the take_ helpers free what a slot held before, and gen_cleanup
    // walks all of the owned slots.
    auto* g = static_cast<EC_KEYGEN_SETTINGS*>(VARL_zalloc(sizeof(EC_KEYGEN_SETTINGS)));
    if (g == nullptr) return nullptr;
    g->libctx = libctx_of(provctx);
    g->selection = selection;
    g->ecdh_mode = 0;
    if (!gen_set_params(g, params)) {
        gen_cleanup(g);
        return nullptr;
    }
    // The default name is filled in after the parameters are read, so it applies only when the
    // caller gave no group name.
    if (Sm2 && g->group_name == nullptr && (g->group_name = VARL_strdup("sm2")) == nullptr) {
        VARL_RAISE_AS("sm2_gen_init", ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        gen_cleanup(g);
        return nullptr;
    }
    return g;
}

int gen_set_template(void* genctx, void* templ) {
    auto* g = static_cast<EC_KEYGEN_SETTINGS*>(genctx);
    const auto* t = static_cast<const EC_KEY*>(templ);
    if (g == nullptr || t == nullptr || EC_KEY_peek_group(t) == nullptr) return 0;
    // The settings keep their own duplicate, so the template key needn't outlive this call. The
    // previous group is released only once the duplicate exists.
    EC_GROUP* dup = EC_GROUP_duplicate(EC_KEY_peek_group(t));
    if (dup == nullptr) {
        VARL_RAISE_AS("ec_gen_set_group", ERR_LIB_PROV, PROV_R_INVALID_CURVE);
        return 0;
    }
    EC_GROUP_release(g->group);
    g->group = dup;
    return 1;
}

// The group from the settings' fields: a name, or the explicit curve.
bool group_from_settings(EC_KEYGEN_SETTINGS* g) {
    VARL_PARAM_BLD* bld = VARL_PARAM_BLD_create();
    if (bld == nullptr) return false;
    // Encoding and point format are optional and are added for a named as well as an explicit
    // curve.
    bool ok = (g->encoding == nullptr || VARL_PARAM_BLD_push_utf8_string(bld, "encoding", g->encoding, 0)) &&
              (g->point_format == nullptr || VARL_PARAM_BLD_push_utf8_string(bld, "point-format", g->point_format, 0));
    if (ok && g->group_name != nullptr) {
        ok = VARL_PARAM_BLD_push_utf8_string(bld, "group", g->group_name, 0);
    } else if (ok) {
        // An explicit curve needs the field type, p, a, b, order and generator; without one of
        // them generation fails here. Cofactor and seed are passed on only if given.
        ok = g->field_type != nullptr && g->p != nullptr && g->a != nullptr && g->b != nullptr &&
             g->order != nullptr && g->generator != nullptr &&
             VARL_PARAM_BLD_push_utf8_string(bld, "field-type", g->field_type, 0) &&
             VARL_PARAM_BLD_push_bignum(bld, "p", g->p) && VARL_PARAM_BLD_push_bignum(bld, "a", g->a) &&
             VARL_PARAM_BLD_push_bignum(bld, "b", g->b) && VARL_PARAM_BLD_push_bignum(bld, "order", g->order) &&
             (g->cofactor == nullptr || VARL_PARAM_BLD_push_bignum(bld, "cofactor", g->cofactor)) &&
             (g->seed == nullptr || VARL_PARAM_BLD_push_octet_string(bld, "seed", g->seed, g->seed_len)) &&
             VARL_PARAM_BLD_push_octet_string(bld, "generator", g->generator, g->generator_len);
    }
    VARL_PARAM* params = ok ? VARL_PARAM_BLD_to_param(bld) : nullptr;
    VARL_PARAM_BLD_destroy(bld);
    if (params == nullptr) return false;
    EC_GROUP* group = EC_GROUP_new_from_params(params, g->libctx, nullptr);
    VARL_PARAM_destroy(params);
    if (group == nullptr) return false;
    // The group is replaced only after the new one has been built, so a failure leaves the
    // settings as they were.
    EC_GROUP_release(g->group);
    g->group = group;
    return true;
}

template <bool Sm2>
void* gen(void* genctx, varl_param_callback_fn, void*) {
    auto* g = static_cast<EC_KEYGEN_SETTINGS*>(genctx);
    if (!varl_prov_available() || g == nullptr) return nullptr;
    EC_KEY* key = EC_KEY_create_ex(g->libctx, nullptr);
    if (key == nullptr) return nullptr;
    const bool ok = [&] {
        // A group from a template, or from an earlier run with these settings, is reused, and only
        // encoding and point format are applied to it. Otherwise group_from_settings builds one
        // and passes both of these along as parameters.
        if (g->group != nullptr) {
            if (g->encoding != nullptr) {
                const int kind = varl_ec_encoding_name_to_id(g->encoding);
                // A negative id means the name isn't known, and generation stops instead of
                // falling back to a default.
                if (kind < 0) return false;
                EC_GROUP_assign_encoding_kind(g->group, kind);
            }
            if (g->point_format != nullptr) {
                const int form = varl_ec_point_format_name_to_id(g->point_format);
                if (form < 0) return false;
                EC_GROUP_assign_point_form(g->group, form);
            }
        } else if (!group_from_settings(g)) {
            return false;
        }
        if (g->group == nullptr || !EC_KEY_put_group(key, g->group)) {
            VARL_RAISE_AS("ec_gen_assign_group", ERR_LIB_PROV, PROV_R_NO_PARAMETERS_SET);
            return false;
        }
        // Without a key pair bit in the selection the result is a key that carries only its
        // parameters.
        if ((g->selection & EVP_KEY_PARTS_KEYPAIR) != 0 && !EC_KEY_generate_key(key)) return false;
        // The cofactor mode and the group check setting below apply to EC keys only.
        if (Sm2) return true;
        if (g->ecdh_mode != -1) {
            if (g->ecdh_mode >= 2) return false;
            if (g->ecdh_mode == 1)
                EC_KEY_add_flags(key, EC_KEY_COFACTOR_ECDH);
            else
                EC_KEY_drop_flags(key, EC_KEY_COFACTOR_ECDH);
        }
        return g->group_check == nullptr || ec_key_choose_group_check(key, g->group_check);
    }();
    // A failure at any step discards the new key, so the caller gets either a finished key or
    // null.
    if (!ok) {
        EC_KEY_release(key);
        return nullptr;
    }
    return key;
}

}  // namespace

// The cast erases the function's signature, so the compiler can't notice a function paired with
// the wrong id. The core has to call it with the type that the id stands for.
#define entry(id, fn) VARL_DISPATCH_ENTRY{id, reinterpret_cast<void (*)(void)>(fn)}
// The macro argument becomes the template argument of the functions that differ between the
// managers; the plain functions are shared by both tables.
#define EC_COMMON_ENTRIES(Sm2)                                                                                  \
    entry(EVP_KM_NEW, &ec_new<Sm2>), entry(EVP_KM_GEN_INIT, &gen_init<Sm2>),                                   \
        entry(EVP_KM_GEN_SET_TEMPLATE, &gen_set_template), entry(EVP_KM_GEN_SET_PARAMS, &gen_set_params),       \
        entry(EVP_KM_GEN_SETTABLE_PARAMS, &gen_settable), entry(EVP_KM_GEN, &gen<Sm2>),                         \
        entry(EVP_KM_GEN_CLEANUP, &gen_cleanup), entry(EVP_KM_LOAD, &ec_load<Sm2>), entry(EVP_KM_FREE, &ec_free), \
        entry(EVP_KM_GET_PARAMS, &ec_get_params<Sm2>), entry(EVP_KM_SET_PARAMS, &ec_set_params),                \
        entry(EVP_KM_HAS, &ec_has), entry(EVP_KM_VALIDATE, &ec_validate<Sm2>), entry(EVP_KM_MATCH, &ec_match),  \
        entry(EVP_KM_IMPORT, &ec_import<Sm2>), entry(EVP_KM_IMPORT_TYPES, &ec_key_types),                       \
        entry(EVP_KM_EXPORT, &ec_export), entry(EVP_KM_EXPORT_TYPES, &ec_key_types), entry(EVP_KM_DUP, &ec_dup)

// The entry with id 0 ends the table and must stay last.
extern "C" const VARL_DISPATCH_ENTRY varl_ec_keymgmt_functions[] = {
    EC_COMMON_ENTRIES(false),
    entry(EVP_KM_GETTABLE_PARAMS, &ec_gettable),
    entry(EVP_KM_SETTABLE_PARAMS, &ec_settable),
    entry(EVP_KM_QUERY_OPERATION_NAME, &ec_operation_name),
    {0, nullptr},
};

// Differs from the EC table in the template argument, the two advertised lists and the operation
// names.
extern "C" const VARL_DISPATCH_ENTRY varl_sm2_keymgmt_functions[] = {
    EC_COMMON_ENTRIES(true),
    entry(EVP_KM_GETTABLE_PARAMS, &sm2_gettable),
    entry(EVP_KM_SETTABLE_PARAMS, &sm2_settable),
    entry(EVP_KM_QUERY_OPERATION_NAME, &sm2_operation_name),
    {0, nullptr},
};

#undef EC_COMMON_ENTRIES
#undef entry
