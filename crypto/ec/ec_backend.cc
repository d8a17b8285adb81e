// EC groups and keys to and from parameter records, the EC parameter name
// tables, duplication by selection, and keys from X.509 algorithm
// identifiers and PKCS#8 records.
#include <cstring>

#include "internal/call.h"
#include "internal/ctype.h"
#include "internal/ec_backend.h"
#include "internal/ec_curve.h"
#include "internal/ec_key_impl.h"
#include "internal/mem.h"
#include "internal/x509_holders.h"
#include "varnel/asn1.h"
#include "varnel/engine.h"
#include "varnel/objects.h"
#include "varnel/pkcs5.h"
#include "varnel/x509.h"

using namespace tamzel::ec;

namespace {

// Converts elliptic-curve groups and keys to and from parameter records, and builds keys from
// X.509 algorithm identifiers and PKCS#8 data. Small name tables map ids to text, and the put_*
// helpers let one export routine either push into a builder or fill records that a caller's array
// already holds. On import the group has to be in the key before scalar, point or cofactor
// settings are read, because those steps look it up there. Export and duplication take a selection
// mask in which 1 is the private scalar, 2 the public point and 4 the group, while duplication
// also uses 0x80 for encoding settings. Buffers and numbers handed to a builder belong to the
// caller's pool or out-pointers and must outlive the building of the array.
struct NameRow {
    int id;
    const char* name;
};

constexpr NameRow kEncodingNames[] = {{EC_ENCODING_EXPLICIT, "explicit"}, {EC_ENCODING_NAMED_CURVE, "named_curve"}};
constexpr NameRow kPointFormatNames[] = {{EC_POINT_FORM_UNCOMPRESSED, "uncompressed"},
                                         {EC_POINT_FORM_COMPRESSED, "compressed"},
                                         {EC_POINT_FORM_HYBRID, "hybrid"}};
// These ids double as key flag bits: ec_key_choose_group_check adds the matching id to the key's
// flags, so "default" is 0 and sets no bit.
constexpr NameRow kGroupCheckNames[] = {
    {0, "default"}, {EC_KEY_CHECK_NAMED, "named"}, {EC_KEY_CHECK_NAMED_NIST, "named-nist"}};

bool same_ignoring_case(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (tamzel::ascii::to_lower(*a) != tamzel::ascii::to_lower(*b)) return false;
    // The loop stops at the first terminator, so the strings match only if both ended together.
    // For "named" against "named-nist" it stops after five characters with a terminator facing
    // '-', which gives false.
    return *a == *b;
}

// Three outcomes: a null name gives the caller's default, a known name its id, and an unknown name
// -1. Ids in the tables must therefore stay non-negative, since callers treat any negative result
// as an error.
template <size_t N>
int id_of_name(const NameRow (&rows)[N], const char* name, int absent) {
    if (name == nullptr) return absent;
    for (const NameRow& r : rows)
        if (same_ignoring_case(r.name, name)) return r.id;
    return -1;
}

template <size_t N>
const char* name_of_id(const NameRow (&rows)[N], int id) {
    for (const NameRow& r : rows)
        if (r.id == id) return r.name;
    return nullptr;
}

// The text of a UTF-8 string (with data) or UTF-8 pointer record.
bool utf8_of(const VARL_PARAM* p, const char** out) {
    if (p->data_type == VARL_PARAM_UTF8_STRING) {
        if (p->data == nullptr) return false;
        *out = static_cast<const char*>(p->data);
        return true;
    }
    return p->data_type == VARL_PARAM_UTF8_PTR && VARL_PARAM_read_utf8_ref(p, out);
}

// Returns 1 and sets *id on success; on a missing record, a wrong type or an unknown name it
// returns 0 and leaves *id alone. The absent value applies only when a pointer record yields a
// null name, not when the record itself is missing.
template <size_t N>
int param_to_id(const NameRow (&rows)[N], const VARL_PARAM* p, int absent, int* id) {
    const char* name = nullptr;
    if (p == nullptr || !utf8_of(p, &name)) return 0;
    const int v = id_of_name(rows, name, absent);
    if (v < 0) return 0;
    *id = v;
    return 1;
}

// Runs a clean-up at scope exit.
template <typename F>
struct AtExit {
    // Runs once per object, so an AtExit must not be copied: each copy would run the clean-up
    // again.
    F f;
    ~AtExit() { f(); }
};
// Lets the template argument be deduced from a lambda, whose type cannot be written out.
template <typename F>
AtExit(F) -> AtExit<F>;

// Writes into a builder or, when the array holds the key, into its record;
// 1 also when the array has no such record.
int put_utf8(VARL_PARAM_BLD* bld, VARL_PARAM* params, const char* key, const char* value) {
    if (bld != nullptr) return VARL_PARAM_BLD_push_utf8_string(bld, key, value, 0);
    VARL_PARAM* p = VARL_PARAM_find(params, key);
    return p == nullptr || VARL_PARAM_write_utf8_string(p, value);
}

// Follows the same contract as put_utf8: the builder wins if there is one, and an array without
// the key counts as success.
int put_int(VARL_PARAM_BLD* bld, VARL_PARAM* params, const char* key, int value) {
    if (bld != nullptr) return VARL_PARAM_BLD_queue_int(bld, key, value);
    VARL_PARAM* p = VARL_PARAM_find(params, key);
    return p == nullptr || VARL_PARAM_write_int(p, value);
}

int put_bn(VARL_PARAM_BLD* bld, VARL_PARAM* params, const char* key, const BIGNUM* value) {
    if (bld != nullptr) return VARL_PARAM_BLD_push_bignum(bld, key, value);
    VARL_PARAM* p = VARL_PARAM_find(params, key);
    return p == nullptr || VARL_PARAM_write_bignum(p, value);
}

int put_octets(VARL_PARAM_BLD* bld, VARL_PARAM* params, const char* key, const unsigned char* value, size_t len) {
    if (bld != nullptr) return VARL_PARAM_BLD_push_octet_string(bld, key, value, len);
    VARL_PARAM* p = VARL_PARAM_find(params, key);
    return p == nullptr || VARL_PARAM_write_octets(p, value, len);
}

// Tells whether a value is worth computing. A builder takes everything, while an array takes only
// the keys it already lists, so costly steps such as encoding the generator are skipped when
// nobody asked for them.
bool wanted(VARL_PARAM_BLD* bld, VARL_PARAM* params, const char* key) {
    return bld != nullptr || VARL_PARAM_find(params, key) != nullptr;
}

// Writes the full curve description. With an array, only records that are present are filled; with
// a builder, all fields are pushed apart from a missing cofactor or seed. Returns 0 with an error
// raised on the first failure, by which time earlier fields may already have been written.
int explicit_todata(const EC_GROUP* group, VARL_PARAM_BLD* bld, VARL_PARAM* params, BN_CTX* ctx,
                    unsigned char** genbuf) {
    const int kind = EC_GROUP_query_field_kind(group);
    const char* field = kind == EC_FIELD_PRIME                 ? "prime-field"
                        : kind == EC_FIELD_CHARACTERISTIC_TWO ? "characteristic-two-field"
                                                              : nullptr;
    // The field kind is checked before anything is written, so an unsupported field fails even if
    // "field-type" was not requested.
    if (field == nullptr) {
        EC_RAISE_AS("ec_group_explicit_todata", EC_R_INVALID_FIELD);
        return 0;
    }
    if (wanted(bld, params, "p") || wanted(bld, params, "a") || wanted(bld, params, "b")) {
        // The builder reads them when it makes its array: they live in the
        // caller's pool until then.
        BIGNUM* p = BN_CTX_get(ctx);
        BIGNUM* a = BN_CTX_get(ctx);
        BIGNUM* b = BN_CTX_get(ctx);
        // Testing the last of the three is enough, because once BN_CTX_get fails, later calls on
        // that context fail too.
        if (b == nullptr) {
            EC_RAISE_AS("ec_group_explicit_todata", ERR_R_MALLOC_FAILURE);
            return 0;
        }
        if (!EC_GROUP_get_curve(group, p, a, b, ctx)) {
            EC_RAISE_AS("ec_group_explicit_todata", EC_R_INVALID_CURVE);
            return 0;
        }
        // All three are computed together even if only one is requested. With an array holding
        // just "a", the puts for "p" and "b" find no record and succeed without writing.
        if (!put_bn(bld, params, "p", p) || !put_bn(bld, params, "a", a) || !put_bn(bld, params, "b", b)) {
            EC_RAISE_AS("ec_group_explicit_todata", ERR_R_MALLOC_FAILURE);
            return 0;
        }
    }
    if (wanted(bld, params, "order")) {
        const BIGNUM* order = EC_GROUP_peek_order(group);
        if (order == nullptr) {
            EC_RAISE_AS("ec_group_explicit_todata", EC_R_INVALID_GROUP_ORDER);
            return 0;
        }
        if (!put_bn(bld, params, "order", order)) {
            EC_RAISE_AS("ec_group_explicit_todata", ERR_R_MALLOC_FAILURE);
            return 0;
        }
    }
    if (wanted(bld, params, "field-type") && !put_utf8(bld, params, "field-type", field)) {
        EC_RAISE_AS("ec_group_explicit_todata", ERR_R_MALLOC_FAILURE);
        return 0;
    }
    if (wanted(bld, params, "generator")) {
        const EC_POINT* g = EC_GROUP_peek_generator(group);
        if (g == nullptr) {
            EC_RAISE_AS("ec_group_explicit_todata", EC_R_INVALID_GENERATOR);
            return 0;
        }
        // Drops a buffer left from an earlier call, so *genbuf must be null or a heap pointer on
        // entry. The new encoding stays in *genbuf for the caller to free, also when a later step
        // fails.
        VARL_free(*genbuf);
        *genbuf = nullptr;
        const size_t len = EC_POINT_point2buf(group, g, EC_GROUP_query_point_form(group), genbuf, ctx);
        if (len == 0) {
            EC_RAISE_AS("ec_group_explicit_todata", EC_R_INVALID_GENERATOR);
            return 0;
        }
        if (!put_octets(bld, params, "generator", *genbuf, len)) {
            EC_RAISE_AS("ec_group_explicit_todata", ERR_R_MALLOC_FAILURE);
            return 0;
        }
    }
    if (wanted(bld, params, "cofactor")) {
        const BIGNUM* h = EC_GROUP_peek_cofactor(group);
        // A null or zero cofactor means that it is not known. It is left out without an error, and
        // an array record for it stays as it was.
        if (h != nullptr && !BN_equals_zero(h) && !put_bn(bld, params, "cofactor", h)) {
            EC_RAISE_AS("ec_group_explicit_todata", ERR_R_MALLOC_FAILURE);
            return 0;
        }
    }
    if (wanted(bld, params, "seed")) {
        const size_t n = EC_GROUP_query_seed_length(group);
        // The seed is optional, so a length of zero skips the record and still counts as success.
        if (n > 0 && !put_octets(bld, params, "seed", EC_GROUP_peek_seed(group), n)) {
            EC_RAISE_AS("ec_group_explicit_todata", ERR_R_MALLOC_FAILURE);
            return 0;
        }
    }
    return 1;
}

}  // namespace

extern "C" {

int varl_ec_encoding_name_to_id(const char* name) { return id_of_name(kEncodingNames, name, 1); }
int varl_ec_point_format_name_to_id(const char* name) { return id_of_name(kPointFormatNames, name, 4); }
const char* varl_ec_point_format_id_to_name(int id) { return name_of_id(kPointFormatNames, id); }
const char* varl_ec_check_group_type_id_to_name(int id) { return name_of_id(kGroupCheckNames, id); }

int varl_ec_encoding_param_to_id(const VARL_PARAM* p, int* id) { return param_to_id(kEncodingNames, p, 1, id); }
int varl_ec_point_format_param_to_id(const VARL_PARAM* p, int* id) {
    return param_to_id(kPointFormatNames, p, 4, id);
}

// A null name selects "default". An unknown name is refused before the flags are touched, so the
// key keeps its former setting.
int ec_key_choose_group_check(EC_KEY* key, const char* name) {
    const int v = name == nullptr ? 0 : id_of_name(kGroupCheckNames, name, 0);
    if (v < 0) return 0;
    // Clears the whole mask first; otherwise moving from one check to another would leave the bits
    // of both set.
    EC_KEY_drop_flags(key, EC_KEY_CHECK_MASK);
    EC_KEY_add_flags(key, static_cast<unsigned int>(v));
    return 1;
}

// Accepts only modes 0 and 1 and needs a group with a cofactor, so the group must be set
// beforehand.
int varl_ec_choose_ecdh_cofactor_mode(EC_KEY* key, int mode) {
    if (mode != 0 && mode != 1) return 0;
    const EC_GROUP* g = EC_KEY_peek_group(key);
    const BIGNUM* h = g != nullptr ? EC_GROUP_peek_cofactor(g) : nullptr;
    if (h == nullptr) return 0;
    // With a cofactor of 1, multiplying by it changes nothing, so either mode succeeds and the
    // flag is left as it is.
    if (BN_equals_one(h)) return 1;
    if (mode == 1)
        EC_KEY_add_flags(key, EC_KEY_COFACTOR_ECDH);
    else
        EC_KEY_drop_flags(key, EC_KEY_COFACTOR_ECDH);
    return 1;
}

// Loads "pub" and, if private_wanted is non-zero, "priv" into a key that already has its group.
// Missing records are not an error: with neither present it returns 1 and changes nothing.
int varl_ec_key_from_params(EC_KEY* key, const VARL_PARAM* params, int private_wanted) {
    const EC_GROUP* group = key != nullptr ? EC_KEY_peek_group(key) : nullptr;
    if (group == nullptr) return 0;
    const VARL_PARAM* ppub = VARL_PARAM_find_const(params, "pub");
    const VARL_PARAM* ppriv = private_wanted ? VARL_PARAM_find_const(params, "priv") : nullptr;
    BN_CTX* ctx = BN_CTX_new_ex(varl_ec_key_peek_libctx(key));
    if (ctx == nullptr) return 0;
    unsigned char* octets = nullptr;
    size_t octets_len = 0;
    EC_POINT* point = nullptr;
    BIGNUM* scalar = nullptr;
    // Captures by reference, so the clean-up sees what the pointers hold at the time of return
    // rather than the nulls they hold here. It must stay below their declarations and above the
    // first return that could leak one of them.
    AtExit cleanup{[&] {
        BN_CTX_destroy(ctx);
        BN_wipe_and_destroy(scalar);
        VARL_free(octets);
        EC_POINT_release(point);
    }};
    if (ppub != nullptr) {
        if (!VARL_PARAM_read_octets(ppub, reinterpret_cast<void**>(&octets), 0, &octets_len)) return 0;
        // Decoding needs the group, since the octets only have meaning as coordinates on that
        // curve.
        if ((point = EC_POINT_new(group)) == nullptr ||
            !EC_POINT_oct2point(group, point, octets, octets_len, ctx))
            return 0;
    }
    if (ppriv != nullptr) {
        const BIGNUM* order = EC_GROUP_peek_order(group);
        if (order == nullptr || BN_equals_zero(order)) return 0;
        // Sized and flagged before the secret is read into it.
        if ((scalar = BN_new_in_secure_heap()) == nullptr ||
            bn_ensure_words(scalar, bn_used_words(order) + 2) == nullptr)
            return 0;
        BN_add_flags(scalar, BN_FLAG_CONSTANT_TIME);
        // Passing the address of an existing number makes the read fill it, which keeps the secure
        // allocation and the flag set above.
        if (!VARL_PARAM_read_bignum(ppriv, &scalar)) return 0;
    }
    // The key is changed only after both records have been decoded, so a malformed point or scalar
    // leaves it untouched.
    if (scalar != nullptr && !EC_KEY_put_private_scalar(key, scalar)) return 0;
    if (point != nullptr && !EC_KEY_put_public_point(key, point)) return 0;
    return 1;
}

// Builds a group from the records within the key's own library context and property query, then
// installs it. The local reference is released on success and failure alike.
int varl_ec_group_from_params(EC_KEY* key, const VARL_PARAM* params) {
    if (key == nullptr) return 0;
    EC_GROUP* group =
        EC_GROUP_new_from_params(params, varl_ec_key_peek_libctx(key), varl_ec_key_peek_propq(key));
    const int ok = group != nullptr && EC_KEY_put_group(key, group);
    EC_GROUP_release(group);
    return ok;
}

// Applies the optional key settings one after another. A missing record leaves its setting alone,
// but a failure does not undo the settings applied before it. The cofactor record needs the group
// to be in the key already.
int ec_key_point_format_fromdata(EC_KEY* key, const VARL_PARAM* params) {
    if (key == nullptr) return 0;
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "use-cofactor-flag")) {
        int mode = 0;
        if (!VARL_PARAM_read_int(p, &mode) || !varl_ec_choose_ecdh_cofactor_mode(key, mode)) return 0;
    }
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "include-public")) {
        int include = 1;
        if (!VARL_PARAM_read_int(p, &include)) return 0;
        const unsigned int flags = EC_KEY_query_enc_flags(key);
        // The stored flag is the inverse of the record: 0 sets EC_KEY_ENC_NO_PUBLIC and any other
        // value clears it. The other encoding flags are carried over from the value just read.
        EC_KEY_put_enc_flags(key, include == 0 ? flags | EC_KEY_ENC_NO_PUBLIC : flags & ~EC_KEY_ENC_NO_PUBLIC);
    }
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "point-format")) {
        int form = 0;
        if (!varl_ec_point_format_param_to_id(p, &form)) {
            EC_RAISE(EC_R_INVALID_FORM);
            return 0;
        }
        EC_KEY_put_point_form(key, form);
    }
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "group-check")) {
        const char* name = nullptr;
        if (!utf8_of(p, &name)) return 0;
        return ec_key_choose_group_check(key, name);
    }
    return 1;
}

// Exports a group to a builder or an array. The library context and property query are accepted
// but not used; ctx and genbuf serve the explicit fields.
int varl_ec_group_todata(const EC_GROUP* group, VARL_PARAM_BLD* bld, VARL_PARAM* params, VARL_LIBRARY_CONTEXT*,
                         const char*, BN_CTX* ctx, unsigned char** genbuf) {
    if (group == nullptr) {
        EC_RAISE(EC_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const char* form = varl_ec_point_format_id_to_name(EC_GROUP_query_point_form(group));
    if (form == nullptr || !put_utf8(bld, params, "point-format", form)) {
        EC_RAISE(EC_R_INVALID_FORM);
        return 0;
    }
    // Only the lowest bit of the encoding kind picks the name, so any higher bits are ignored in
    // the lookup.
    const char* encoding = name_of_id(kEncodingNames, EC_GROUP_query_encoding_kind(group) & 1);
    if (!put_utf8(bld, params, "encoding", encoding)) {
        EC_RAISE(EC_R_INVALID_ENCODING);
        return 0;
    }
    if (!put_int(bld, params, "decoded-from-explicit", group->from_explicit)) return 0;
    const int nid = EC_GROUP_query_curve_nid(group);
    // An array gets the explicit fields even for a named curve, since the caller may have asked
    // for "p" or "order" directly. A builder gets them only if there is no curve id, because
    // otherwise the name pushed below identifies the curve.
    if ((bld == nullptr || nid == 0) && !explicit_todata(group, bld, params, ctx, genbuf)) return 0;
    if (nid != 0) {
        const char* name = EC_curve_name_of_nid(nid);
        // A group that has an id outside the built-in curves fails here, as EC_curve_name_of_nid
        // returns null for it.
        if (name == nullptr || !put_utf8(bld, params, "group", name)) {
            EC_RAISE(EC_R_INVALID_CURVE);
            return 0;
        }
    }
    return 1;
}

// Pushes the selected parts into a builder. A selected point or scalar that the key lacks is
// skipped without an error, while a selected group must exist. The caller frees *genbuf and
// *pubbuf once the builder has made its array.
int varl_ec_key_parts_todata(const EC_KEY* key, VARL_PARAM_BLD* bld, BN_CTX* ctx, int selection,
                             unsigned char** genbuf, unsigned char** pubbuf) {
    const EC_GROUP* group = EC_KEY_peek_group(key);
    if ((selection & 4) != 0 &&
        !varl_ec_group_todata(group, bld, nullptr, key->library_context, key->property_query, ctx, genbuf))
        return 0;
    if ((selection & 2) != 0 && key->public_point != nullptr) {
        // The point is exported in compressed form whatever form the key itself is set to use.
        const size_t n = EC_KEY_public_to_buf(key, EC_POINT_FORM_COMPRESSED, pubbuf, ctx);
        if (n == 0 || !VARL_PARAM_BLD_push_octet_string(bld, "pub", *pubbuf, n)) return 0;
    }
    if ((selection & 1) != 0 && key->private_scalar != nullptr) {
        const int bits = group != nullptr ? EC_GROUP_query_order_bits(group) : 0;
        // The scalar is padded to the byte length of the order, so its exported size does not
        // reveal leading zero bytes. An order of 256 bits gives (256 + 7) / 8 = 32 bytes and one
        // of 521 bits gives 66. Without a group there is no length to pad to, and the export
        // fails.
        if (bits <= 0 ||
            !VARL_PARAM_BLD_push_BN_pad(bld, "priv", key->private_scalar, static_cast<size_t>(bits + 7) / 8))
            return 0;
    }
    return 1;
}

// Copies the selected parts into a new key made in the same library context. The group comes first
// because the point and scalar steps require it in the copy: selecting a point that exists without
// also selecting the group makes the duplication fail.
EC_KEY* varl_ec_key_dup(const EC_KEY* src, int selection) {
    if (src == nullptr) {
        EC_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    EC_KEY* ret = varl_ec_key_new_method_int(src->library_context, src->property_query, src->key_engine);
    if (ret == nullptr) return nullptr;
    // Every later failure goes through here, so the half-built copy is released along with
    // whatever it holds by then.
    auto fail = [ret]() -> EC_KEY* {
        EC_KEY_release(ret);
        return nullptr;
    };
    if ((selection & 4) != 0 && src->key_group != nullptr) {
        // Created with the source group's method so that EC_GROUP_copy works between groups of the
        // same implementation.
        ret->key_group = varl_ec_group_new_ex(src->library_context, src->property_query, src->key_group->method);
        if (ret->key_group == nullptr || !EC_GROUP_copy(ret->key_group, src->key_group)) return fail();
        if (src->key_method != nullptr) {
            // Takes the copy's reference on the source engine before dropping the one it already
            // has. If both are the same engine, the count therefore does not fall to zero in
            // between.
            if (src->key_engine != nullptr && !ENGINE_init(src->key_engine)) return fail();
            if (ret->key_engine != nullptr) ENGINE_finish(ret->key_engine);
            ret->key_engine = src->key_engine;
            ret->key_method = src->key_method;
        }
    }
    if ((selection & 2) != 0 && src->public_point != nullptr) {
        if (ret->key_group == nullptr) return fail();
        if ((ret->public_point = EC_POINT_new(src->key_group)) == nullptr ||
            !EC_POINT_copy(ret->public_point, src->public_point))
            return fail();
    }
    if ((selection & 1) != 0 && src->private_scalar != nullptr) {
        if (ret->key_group == nullptr) return fail();
        if ((ret->private_scalar = BN_new()) == nullptr || BN_assign(ret->private_scalar, src->private_scalar) == nullptr)
            return fail();
        // The copied secret is marked for constant-time arithmetic whether or not the source
        // number carried the flag.
        BN_add_flags(ret->private_scalar, BN_FLAG_CONSTANT_TIME);
        // Lets the group's implementation copy private data of its own; this runs only when a
        // scalar was selected and present.
        if (src->key_group->method->copy_key != nullptr &&
            !tamzel::call(src->key_group->method->copy_key, ret, src))
            return fail();
    }
    if ((selection & 0x80) != 0) {
        ret->encoding_flags = src->encoding_flags;
        ret->point_form = src->point_form;
    }
    // Version, key flags and extra data are copied whatever the selection says.
    ret->format_version = src->format_version;
    ret->key_flags = src->key_flags;
    if (!CRYPTO_dup_ex_data(CRYPTO_EX_INDEX_EC_KEY, &ret->extra_data, &src->extra_data)) return fail();
    // The method's hook runs last, when the copy is otherwise complete. It expects a whole key
    // pair, so for a method with this hook, any selection lacking bit 1 or bit 2 fails: a mask of
    // 4 gives 4 & 3 = 0 and is refused.
    if (ret->key_method->on_copy != nullptr &&
        ((selection & 3) != 3 || !tamzel::call(ret->key_method->on_copy, ret, src)))
        return fail();
    return ret;
}

// 0x87 is 0x80 + 4 + 2 + 1: encoding settings, group, public point and private scalar.
EC_KEY* EC_KEY_duplicate(const EC_KEY* src) { return varl_ec_key_dup(src, 0x87); }

// Either sign is enough: an engine attached to the key, or a method table other than the built-in
// one.
int varl_ec_key_uses_foreign_method(const EC_KEY* key) {
    return key->key_engine != nullptr || key->key_method != EC_KEY_builtin_method() ? 1 : 0;
}

// Returns a new key that holds only a group, owned by the caller, or null. A sequence carries the
// curve parameters in full and an object identifier names a curve; any other parameter type,
// including none, is a decode error.
EC_KEY* varl_ec_key_param_from_x509_algor(const X509_ALGOR* alg, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    int ptype = 0;
    const void* pval = nullptr;
    X509_ALGOR_read(nullptr, &ptype, &pval, alg);
    EC_KEY* key = EC_KEY_create_ex(libctx, propq);
    if (key == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    if (ptype == V_ASN1_SEQUENCE) {
        const auto* str = static_cast<const ASN1_STRING*>(pval);
        const unsigned char* p = ASN1_STRING_data_ptr(str);
        // Decodes into the existing key, so the result keeps the library context and property
        // query given above. The decoder advances p, which is a local copy of the pointer, so the
        // string itself is unaffected.
        if (d2i_ECParameters(&key, &p, ASN1_STRING_get_length(str)) == nullptr) {
            EC_RAISE(EC_R_DECODE_ERROR);
            EC_KEY_release(key);
            return nullptr;
        }
        return key;
    }
    if (ptype == V_ASN1_OBJECT) {
        EC_GROUP* group =
            EC_GROUP_new_by_curve_name_ex(libctx, propq, OBJ_object_to_nid(static_cast<const ASN1_OBJECT*>(pval)));
        // Marks the group to be encoded by name again, matching the form it was read from.
        if (group != nullptr) EC_GROUP_assign_encoding_kind(group, EC_ENCODING_NAMED_CURVE);
        // On success the key takes over the group, which is why it is not released on this path;
        // on failure it still belongs to this function.
        if (group != nullptr && tamzel::ec::key_adopt_group(key, group)) return key;
        EC_GROUP_release(group);
        EC_KEY_release(key);
        return nullptr;
    }
    EC_RAISE(EC_R_DECODE_ERROR);
    EC_KEY_release(key);
    return nullptr;
}

EC_KEY* varl_ec_key_from_pkcs8(const PKCS8_PRIV_KEY_INFO* p8, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    const unsigned char* p = nullptr;
    int len = 0;
    const X509_ALGOR* alg = nullptr;
    if (!PKCS8_PRIV_KEY_INFO_read(nullptr, &p, &len, &alg, p8)) return nullptr;
    // The curve is taken from the algorithm identifier first, because the inner private key
    // structure may omit its parameters and then depends on a group already in the key.
    EC_KEY* key = varl_ec_key_param_from_x509_algor(alg, libctx, propq);
    if (key == nullptr) return nullptr;
    if (d2i_ECPrivateKey(&key, &p, len) == nullptr) {
        EC_RAISE(EC_R_DECODE_ERROR);
        EC_KEY_release(key);
        return nullptr;
    }
    return key;
}

// Returns 1 if the parameters mean the SM2 curve, either by its identifier or as a sequence whose
// decoded group carries that curve id. Other types and undecodable parameters give 0.
int varl_x509_algor_names_sm2(const X509_ALGOR* alg) {
    int ptype = 0;
    const void* pval = nullptr;
    X509_ALGOR_read(nullptr, &ptype, &pval, alg);
    if (ptype == V_ASN1_OBJECT) return OBJ_object_to_nid(static_cast<const ASN1_OBJECT*>(pval)) == kSm2CurveNid;
    if (ptype != V_ASN1_SEQUENCE) return 0;
    const auto* str = static_cast<const ASN1_STRING*>(pval);
    const unsigned char* p = ASN1_STRING_data_ptr(str);
    // The null first argument asks for a new group, which has to be released after its id is read.
    EC_GROUP* group = EC_GROUP_decode_ecpkparameters(nullptr, &p, ASN1_STRING_get_length(str));
    if (group == nullptr) return 0;
    const int ret = EC_GROUP_query_curve_nid(group) == kSm2CurveNid;
    EC_GROUP_release(group);
    return ret;
}

// The table check comes first because OBJ_nid2sn also knows names of objects that are not curves.
// The result is a static string that callers must not free.
const char* EC_curve_name_of_nid(int nid) { return ec_builtin_curve_has(nid) ? OBJ_nid2sn(nid) : nullptr; }

}  // extern "C"
