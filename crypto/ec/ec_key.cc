// The EC key record: life cycle, the group, public point and private scalar
// with the checks each runs, the octet forms, generation, the key checks and
// the ECDH entry.
#include <cstring>

#include "internal/ec_key_impl.h"
#include "internal/ec_ladder.h"
#include "internal/mem.h"
#include "internal/wiped.h"
#include "varnel/engine.h"

using namespace tamzel::ec;

namespace {

// Field kind of a group's method.
bool prime_field(const EC_GROUP* g) { return g->method->field_kind == EC_FIELD_PRIME; }

// The key's d wiped to zero in place and its Q set to infinity: what a
// failed generation leaves behind.
void spoil_key(EC_KEY* key) {
    // The BIGNUM and the point stay allocated and owned by the key; only their values go, so
    // pointers handed out earlier by the peek functions remain valid.
    if (key->private_scalar != nullptr) BN_make_zero(key->private_scalar);
    if (key->public_point != nullptr) EC_POINT_set_to_infinity(key->key_group, key->public_point);
}

}  // namespace

namespace tamzel::ec {

// Gate for products with a private scalar. It raises its own error, so callers just return or
// branch on false without adding another.
bool secret_mul_allowed(const EC_GROUP* group) {
    // A zero (unknown) cofactor would send the product to the windowed
    // method, which is not constant time.
    if (group->group_cofactor == nullptr || BN_equals_zero(group->group_cofactor)) {
        EC_RAISE(EC_R_UNKNOWN_COFACTOR);
        return false;
    }
    return true;
}

EC_GROUP* copy_of_group(const EC_KEY* src) {
    const EC_GROUP* from = src->key_group;
    // A shared group has no property query: a key with one gets a copy
    // carrying it.
    if (src->property_query == nullptr && __atomic_load_n(&from->holders, __ATOMIC_ACQUIRE) != 0)
        return varl_ec_group_share(from);
    // The private copy is created with the key's library context and property query but the source
    // group's method, then filled by EC_GROUP_copy. On failure the half-made group is released and
    // null returned.
    EC_GROUP* g = varl_ec_group_new_ex(src->library_context, src->property_query, from->method);
    if (g != nullptr && !EC_GROUP_copy(g, from)) {
        EC_GROUP_release(g);
        return nullptr;
    }
    return g;
}

// Takes over the caller's reference to the group without sharing or copying it. When the method's
// hook refuses, nothing has changed and the group still belongs to the caller.
bool key_adopt_group(EC_KEY* key, EC_GROUP* group) {
    if (key->key_method->on_set_group != nullptr && !tamzel::call(key->key_method->on_set_group, key, group))
        return false;
    // The old group is dropped only after the hook has agreed, so a refusal leaves the key with a
    // usable group.
    EC_GROUP_release(key->key_group);
    key->key_group = group;
    if (group->curve_nid == kSm2CurveNid) key->key_flags |= EC_KEY_SM2_RANGE;
    ++key->change_count;
    return true;
}

}  // namespace tamzel::ec

extern "C" {

EC_KEY* varl_ec_key_new_method_int(VARL_LIBRARY_CONTEXT* libctx, const char* propq, ENGINE* engine) {
    // Zeroed memory matters here: each failure below hands the half-built key to EC_KEY_release,
    // which tells by null members what there is to undo.
    auto* key = static_cast<EC_KEY*>(VARL_zalloc(sizeof(EC_KEY)));
    if (key == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    key->library_context = libctx;
    key->reference_count = 1;
    if (propq != nullptr && (key->property_query = VARL_strdup(propq)) == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        EC_KEY_release(key);
        return nullptr;
    }
    if ((key->key_lock = CRYPTO_lock_create()) == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        EC_KEY_release(key);
        return nullptr;
    }
    key->key_method = EC_KEY_current_default_method();
    if (engine != nullptr) {
        // The engine is stored in the key only once ENGINE_init has succeeded, because
        // EC_KEY_release calls ENGINE_finish on whatever is stored.
        if (!ENGINE_init(engine)) {
            EC_RAISE(ERR_R_ENGINE_LIB);
            EC_KEY_release(key);
            return nullptr;
        }
        key->key_engine = engine;
    } else {
        key->key_engine = ENGINE_find_ec_engine();
    }
    if (key->key_engine != nullptr) {
        // An engine's method replaces the default one, so the key must keep its engine reference
        // for as long as it uses that method.
        key->key_method = ENGINE_ec_method_of(key->key_engine);
        if (key->key_method == nullptr) {
            EC_RAISE(ERR_R_ENGINE_LIB);
            EC_KEY_release(key);
            return nullptr;
        }
    }
    key->format_version = 1;
    key->point_form = EC_POINT_FORM_UNCOMPRESSED;
    if (!CRYPTO_init_ex_data(CRYPTO_EX_INDEX_EC_KEY, key, &key->extra_data)) {
        EC_KEY_release(key);
        return nullptr;
    }
    // Runs last, so the hook sees a key with its method, engine, lock and extra data in place. If
    // it fails, EC_KEY_release still calls on_finish, which must therefore cope with a key whose
    // on_init did not complete.
    if (key->key_method->on_init != nullptr && !tamzel::call(key->key_method->on_init, key)) {
        EC_RAISE(ERR_R_INIT_FAIL);
        EC_KEY_release(key);
        return nullptr;
    }
    return key;
}

EC_KEY* EC_KEY_create(void) { return varl_ec_key_new_method_int(nullptr, nullptr, nullptr); }
EC_KEY* EC_KEY_create_ex(VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    return varl_ec_key_new_method_int(libctx, propq, nullptr);
}
EC_KEY* EC_KEY_create_with_engine(ENGINE* engine) { return varl_ec_key_new_method_int(nullptr, nullptr, engine); }

EC_KEY* EC_KEY_create_by_curve_name_ex(VARL_LIBRARY_CONTEXT* libctx, const char* propq, int nid) {
    EC_KEY* key = EC_KEY_create_ex(libctx, propq);
    if (key == nullptr) return nullptr;
    // The group is stored in the key at once, so a single EC_KEY_release cleans up both when the
    // hook refuses it.
    key->key_group = group_by_curve_name(libctx, propq, nid);
    if (key->key_group == nullptr ||
        (key->key_method->on_set_group != nullptr &&
         !tamzel::call(key->key_method->on_set_group, key, static_cast<const EC_GROUP*>(key->key_group)))) {
        EC_KEY_release(key);
        return nullptr;
    }
    return key;
}

EC_KEY* EC_KEY_create_by_curve_name(int nid) { return EC_KEY_create_by_curve_name_ex(nullptr, nullptr, nid); }

void EC_KEY_release(EC_KEY* key) {
    if (key == nullptr) return;
    int left = 0;
    // A key that failed before its lock existed has only its creator.
    if (key->key_lock != nullptr) {
        // The count is lowered under the key's lock and the new value lands in left; only the
        // caller that brings it to zero goes on to tear the key down.
        CRYPTO_locked_add(&key->reference_count, -1, &left, key->key_lock);
        if (left > 0) return;
    }
    // Hooks run while the key is still whole. on_finish comes before ENGINE_finish because the
    // method may belong to the engine, and finish_key comes before the group is released because
    // it is reached through that group.
    if (key->key_method != nullptr && key->key_method->on_finish != nullptr)
        tamzel::call(key->key_method->on_finish, key);
    if (key->key_engine != nullptr) ENGINE_finish(key->key_engine);
    if (key->key_group != nullptr && key->key_group->method->finish_key != nullptr)
        tamzel::call(key->key_group->method->finish_key, key);
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_EC_KEY, key, &key->extra_data);
    CRYPTO_lock_destroy(key->key_lock);
    EC_GROUP_release(key->key_group);
    EC_POINT_release(key->public_point);
    // The scalar is wiped before its memory is returned, and the record itself is cleared too.
    BN_wipe_and_destroy(key->private_scalar);
    VARL_free(key->property_query);
    VARL_clear_free(key, sizeof(EC_KEY));
}

int EC_KEY_retain(EC_KEY* key) {
    int count = 0;
    if (!CRYPTO_locked_add(&key->reference_count, 1, &count, key->key_lock)) return 0;
    // A caller must already hold a reference, so a good result is at least 2: a key with one
    // holder goes from 1 to 2 and gives 1.
    return count > 1;
}

// Copies into an existing key and returns dest, or null on failure. The steps are not undone, so
// after a failure dest may hold a mix of old and new members, though it can still be passed to
// EC_KEY_release.
EC_KEY* EC_KEY_copy(EC_KEY* dest, const EC_KEY* src) {
    if (dest == nullptr || src == nullptr) {
        EC_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    if (dest == src) return dest;
    const bool other_method = dest->key_method != src->key_method;
    // With a different method, dest's old method and engine must clean up their own data before
    // the new members arrive; the new method is installed near the end.
    if (other_method) {
        if (dest->key_method->on_finish != nullptr) tamzel::call(dest->key_method->on_finish, dest);
        if (dest->key_group != nullptr && dest->key_group->method->finish_key != nullptr)
            tamzel::call(dest->key_group->method->finish_key, dest);
        if (dest->key_engine != nullptr && !ENGINE_finish(dest->key_engine)) return nullptr;
        dest->key_engine = nullptr;
    }
    dest->library_context = src->library_context;
    if (src->key_group != nullptr) {
        EC_GROUP_release(dest->key_group);
        // The old group is already released, so the result is stored even when null; that keeps
        // dest from pointing at a freed group.
        dest->key_group = copy_of_group(src);
        if (dest->key_group == nullptr) return nullptr;
        if (src->public_point != nullptr) {
            EC_POINT_release(dest->public_point);
            if ((dest->public_point = EC_POINT_new(src->key_group)) == nullptr ||
                !EC_POINT_copy(dest->public_point, src->public_point))
                return nullptr;
        }
        // Point and scalar are copied only along with a group, since both have meaning only
        // relative to one.
        if (src->private_scalar != nullptr) {
            if (dest->private_scalar == nullptr && (dest->private_scalar = BN_new()) == nullptr) return nullptr;
            if (BN_assign(dest->private_scalar, src->private_scalar) == nullptr) return nullptr;
            // The group method's hook runs after the scalar has been copied, so it can rely on
            // dest already having its group and d.
            if (src->key_group->method->copy_key != nullptr &&
                !tamzel::call(src->key_group->method->copy_key, dest, src))
                return nullptr;
        }
    }
    dest->encoding_flags = src->encoding_flags;
    dest->point_form = src->point_form;
    dest->format_version = src->format_version;
    dest->key_flags = src->key_flags;
    if (!CRYPTO_dup_ex_data(CRYPTO_EX_INDEX_EC_KEY, &dest->extra_data, &src->extra_data)) return nullptr;
    if (other_method) {
        if (src->key_engine != nullptr) {
            // dest needs an engine reference of its own, as each key gives one back when it is
            // released.
            if (!ENGINE_init(src->key_engine)) return nullptr;
            dest->key_engine = src->key_engine;
        }
        dest->key_method = src->key_method;
    }
    // Called last, through the source's method, when dest already has that method and the copied
    // members.
    if (src->key_method->on_copy != nullptr && !tamzel::call(src->key_method->on_copy, dest, src)) return nullptr;
    ++dest->change_count;
    return dest;
}

const EC_KEY_ops* EC_KEY_method_of(const EC_KEY* key) { return key->key_method; }
ENGINE* EC_KEY_engine_of(const EC_KEY* key) { return key->key_engine; }
const EC_GROUP* EC_KEY_peek_group(const EC_KEY* key) { return key->key_group; }
// The peek functions lend the key's own pointers without a new reference; the caller must not
// release them, and they may go stale when the key is changed or released.
const EC_POINT* EC_KEY_peek_public_point(const EC_KEY* key) { return key->public_point; }
const BIGNUM* EC_KEY_peek_private_scalar(const EC_KEY* key) { return key->private_scalar; }
VARL_LIBRARY_CONTEXT* varl_ec_key_peek_libctx(const EC_KEY* key) { return key->library_context; }
const char* varl_ec_key_peek_propq(const EC_KEY* key) { return key->property_query; }
void varl_ec_key_put_libctx(EC_KEY* key, VARL_LIBRARY_CONTEXT* libctx) { key->library_context = libctx; }

int EC_KEY_store_ex_value(EC_KEY* key, int index, void* value) {
    return CRYPTO_set_ex_data(&key->extra_data, index, value);
}
void* EC_KEY_fetch_ex_value(const EC_KEY* key, int index) { return CRYPTO_fetch_ex_data(&key->extra_data, index); }

unsigned int EC_KEY_query_flags(const EC_KEY* key) { return key->key_flags; }
void EC_KEY_add_flags(EC_KEY* key, unsigned int bits) {
    key->key_flags |= bits;
    ++key->change_count;
}
void EC_KEY_drop_flags(EC_KEY* key, unsigned int bits) {
    key->key_flags &= ~bits;
    ++key->change_count;
}
unsigned int EC_KEY_query_enc_flags(const EC_KEY* key) { return key->encoding_flags; }
void EC_KEY_put_enc_flags(EC_KEY* key, unsigned int flags) { key->encoding_flags = flags; }
int EC_KEY_query_point_form(const EC_KEY* key) { return key->point_form; }
// A key changes only a group of its own; one it shares stays as it is when
// the copy cannot be made.
void EC_KEY_put_point_form(EC_KEY* key, int form) {
    key->point_form = form;
    ++key->change_count;
    if (key->key_group != nullptr && key->key_group->point_form != form && varl_ec_group_own(&key->key_group))
        EC_GROUP_assign_point_form(key->key_group, form);
}
void EC_KEY_put_encoding_kind(EC_KEY* key, int kind) {
    // The test for a different kind comes first, so that a shared group is not made private when
    // there is nothing to change.
    if (key->key_group != nullptr && key->key_group->encoding_kind != kind && varl_ec_group_own(&key->key_group))
        EC_GROUP_assign_encoding_kind(key->key_group, kind);
}
int EC_KEY_prepare_multiples(EC_KEY* key, BN_CTX* ctx) {
    // The multiples are stored in the group, so the key first gets a group of its own rather than
    // writing to one that others use.
    if (key->key_group == nullptr || !varl_ec_group_own(&key->key_group)) return 0;
    return EC_GROUP_prepare_multiples(key->key_group, ctx);
}
int varl_ec_key_explicit_params_flag(const EC_KEY* key) {
    // Three-way result: -1 without a key or group, otherwise the group's from_explicit mark.
    if (key == nullptr || key->key_group == nullptr) return -1;
    return key->key_group->from_explicit;
}
int EC_KEY_signing_allowed(const EC_KEY* key) {
    if (key->key_group == nullptr || key->key_group->method == nullptr) return 0;
    return (key->key_group->method->method_flags & EC_ARITH_CANNOT_SIGN) == 0;
}

// Unlike key_adopt_group, this leaves the caller's reference alone and takes one of its own
// through varl_ec_group_share. If that fails, the key is left with no group and 0 is returned.
int EC_KEY_put_group(EC_KEY* key, const EC_GROUP* group) {
    if (key->key_method->on_set_group != nullptr && !tamzel::call(key->key_method->on_set_group, key, group))
        return 0;
    EC_GROUP* copy = varl_ec_group_share(group);
    EC_GROUP_release(key->key_group);
    key->key_group = copy;
    if (copy != nullptr && copy->curve_nid == kSm2CurveNid) key->key_flags |= EC_KEY_SM2_RANGE;
    ++key->change_count;
    return key->key_group != nullptr;
}

int EC_KEY_put_private_scalar(EC_KEY* key, const BIGNUM* priv) {
    const EC_GROUP* g = key->key_group;
    // The group must be set first, with a nonzero order, because the order decides how much room
    // the stored scalar gets.
    if (g == nullptr || g->method == nullptr || g->group_order == nullptr || BN_equals_zero(g->group_order))
        return 0;
    // Both hooks run before the key's own scalar is touched, so either can refuse and leave it as
    // it was. They are also called when priv is null.
    if (g->method->set_private_scalar != nullptr && !tamzel::call(g->method->set_private_scalar, key, priv)) return 0;
    if (key->key_method->on_set_private != nullptr && !tamzel::call(key->key_method->on_set_private, key, priv))
        return 0;
    // Null removes the stored scalar but still returns 0, so the return value does not tell a
    // removal from a failure.
    if (priv == nullptr) {
        BN_wipe_and_destroy(key->private_scalar);
        key->private_scalar = nullptr;
        return 0;
    }
    // The copy is completed before the old scalar is destroyed, so running out of memory leaves
    // the key as it was.
    BIGNUM* copy = BN_duplicate(priv);
    if (copy == nullptr) return 0;
    BN_add_flags(copy, BN_FLAG_CONSTANT_TIME);
    // The room follows the order, not the value of d, so the allocation does not show how small d
    // is. With 64-bit limbs a 256-bit order uses 4 words, and 6 are reserved.
    if (bn_ensure_words(copy, bn_used_words(g->group_order) + 2) == nullptr) {
        BN_wipe_and_destroy(copy);
        return 0;
    }
    BN_wipe_and_destroy(key->private_scalar);
    key->private_scalar = copy;
    ++key->change_count;
    return 1;
}

int EC_KEY_put_public_point(EC_KEY* key, const EC_POINT* pub) {
    if (key->key_method->on_set_public != nullptr && !tamzel::call(key->key_method->on_set_public, key, pub))
        return 0;
    // A null pub clears the stored point and returns 0. The copy is made in the key's group, so
    // the group must be set before a real point is stored.
    EC_POINT* copy = pub != nullptr ? EC_POINT_duplicate(pub, key->key_group) : nullptr;
    EC_POINT_release(key->public_point);
    key->public_point = copy;
    ++key->change_count;
    return copy != nullptr;
}

int EC_KEY_set_public_key_affine_coordinates(EC_KEY* key, BIGNUM* x, BIGNUM* y) {
    if (key == nullptr || key->key_group == nullptr || x == nullptr || y == nullptr) {
        EC_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    Pool pool(nullptr, key->library_context);
    if (!pool.ok()) return 0;
    Frame frame(pool.get());
    BIGNUM* tx = BN_CTX_get(pool.get());
    BIGNUM* ty = BN_CTX_get(pool.get());
    EC_POINT* point = EC_POINT_new(key->key_group);
    int ok = 0;
    if (ty != nullptr && point != nullptr &&
        EC_POINT_set_affine_coordinates(key->key_group, point, x, y, pool.get()) &&
        EC_POINT_get_affine_coordinates(key->key_group, point, tx, ty, pool.get())) {
        // Setting a point reduces its coordinates, so reading them back exposes values outside the
        // field: over p = 23, x = 26 comes back as 3 and is refused instead of being taken as
        // another name for the same point.
        if (BN_compare(x, tx) != 0 || BN_compare(y, ty) != 0)
            EC_RAISE(EC_R_COORDINATES_OUT_OF_RANGE);
        else
            ok = EC_KEY_put_public_point(key, point) && EC_KEY_check_key(key);
    }
    EC_POINT_release(point);
    return ok;
}

size_t EC_KEY_public_to_buf(const EC_KEY* key, int form, unsigned char** out, BN_CTX* ctx) {
    if (key == nullptr || key->public_point == nullptr || key->key_group == nullptr) return 0;
    return EC_POINT_point2buf(key->key_group, key->public_point, form, out, ctx);
}

int EC_KEY_public_from_octets(EC_KEY* key, const unsigned char* buf, size_t len, BN_CTX* ctx) {
    if (key == nullptr || key->key_group == nullptr) return 0;
    // Decoded aside, so that refused octets leave the key's Q as it was.
    EC_POINT* q = EC_POINT_new(key->key_group);
    if (q == nullptr) return 0;
    if (!EC_POINT_oct2point(key->key_group, q, buf, len, ctx)) {
        EC_POINT_release(q);
        return 0;
    }
    // The single octet 0x00 decodes to infinity, which no key may hold.
    if (EC_POINT_is_at_infinity(key->key_group, q)) {
        EC_RAISE(EC_R_POINT_AT_INFINITY);
        EC_POINT_release(q);
        return 0;
    }
    // Only now, with the octets decoded and infinity ruled out, is the old point given up; the key
    // takes over q itself, without a copy.
    EC_POINT_release(key->public_point);
    key->public_point = q;
    ++key->change_count;
    // The key adopts the form its octets came in: a first octet of 0x03 gives 0x02, and 0x04
    // stays. Methods flagged as custom curves keep the form they had.
    if (!(key->key_group->method->method_flags & EC_ARITH_CUSTOM_CURVE)) key->point_form = buf[0] & ~1;
    return 1;
}

// Leaves the encoding to the group's method. A null buf is how EC_KEY_priv2buf asks for the
// length, so a method's function must support that call.
size_t EC_KEY_priv2oct(const EC_KEY* key, unsigned char* buf, size_t len) {
    if (key->key_group == nullptr || key->key_group->method == nullptr) return 0;
    if (key->key_group->method->private_to_octets == nullptr) {
        EC_RAISE(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    return tamzel::call(key->key_group->method->private_to_octets, key, buf, len);
}

int EC_KEY_oct2priv(EC_KEY* key, const unsigned char* buf, size_t len) {
    if (key->key_group == nullptr || key->key_group->method == nullptr) return 0;
    if (key->key_group->method->octets_to_private == nullptr) {
        EC_RAISE(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    const int r = tamzel::call(key->key_group->method->octets_to_private, key, buf, len);
    // Only a result of exactly 1 counts as a change; other values are passed back unaltered.
    if (r == 1) ++key->change_count;
    return r;
}

// Works in two passes, first asking for the length and then filling a buffer of that size. On
// success the caller owns the buffer, which holds the private scalar and should be cleared when
// freed.
size_t EC_KEY_priv2buf(const EC_KEY* key, unsigned char** out) {
    const size_t len = EC_KEY_priv2oct(key, nullptr, 0);
    if (len == 0) return 0;
    auto* buf = static_cast<unsigned char*>(VARL_malloc(len));
    if (buf == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    if (EC_KEY_priv2oct(key, buf, len) == 0) {
        // The failed call may have written part of the scalar, so the buffer is cleared and not
        // merely freed.
        VARL_clear_free(buf, len);
        return 0;
    }
    *out = buf;
    return len;
}

size_t varl_ec_key_simple_priv2oct(const EC_KEY* key, unsigned char* buf, size_t len) {
    // The length comes from the order, so leading zeros of d are kept and the size reveals nothing
    // about its value. An order of 521 bits gives (521 + 7) / 8 = 66 octets.
    const size_t want = (static_cast<size_t>(EC_GROUP_query_order_bits(key->key_group)) + 7) / 8;
    if (key->private_scalar == nullptr) return 0;
    if (buf == nullptr) return want;
    if (len < want) return 0;
    // A reduced d fits; the padded copy does not branch on its bytes.
    if (bn_to_bytes_padded_ct(key->private_scalar, buf, static_cast<int>(want), 0) != static_cast<int>(want)) {
        EC_RAISE(EC_R_BUFFER_TOO_SMALL);
        return 0;
    }
    return want;
}

// Reads into the key's existing BIGNUM when there is one. The value is not compared with the order
// here; varl_ec_key_private_check does that.
int varl_ec_key_simple_oct2priv(EC_KEY* key, const unsigned char* buf, size_t len) {
    if (key->private_scalar == nullptr && (key->private_scalar = BN_new_in_secure_heap()) == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // Read and trimmed without a branch on the octets; constant-time from
    // here on, with room for the order's width.
    const size_t words = (len + sizeof(BN_ULONG) - 1) / sizeof(BN_ULONG);
    if (len > 0x7FFFFFFF || !octets_to_fixed(key->private_scalar, buf, len, static_cast<int>(words))) {
        EC_RAISE(ERR_R_BN_LIB);
        return 0;
    }
    bn_trim_top_ct(key->private_scalar);
    BN_add_flags(key->private_scalar, BN_FLAG_CONSTANT_TIME);
    // The order may be missing at this point, in which case the extra room is left out.
    if (key->key_group->group_order != nullptr &&
        bn_ensure_words(key->private_scalar, bn_used_words(key->key_group->group_order) + 2) == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    ++key->change_count;
    return 1;
}

// Goes through the key's method, which an engine may have supplied, whereas
// varl_ec_key_run_group_keygen goes through the method of the key's group.
int EC_KEY_generate_key(EC_KEY* key) {
    if (key == nullptr || key->key_group == nullptr) {
        EC_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (key->key_method->generate == nullptr) {
        EC_RAISE(EC_R_OPERATION_NOT_SUPPORTED);
        return 0;
    }
    const int r = tamzel::call(key->key_method->generate, key);
    if (r == 1) ++key->change_count;
    return r;
}

int varl_ec_key_run_group_keygen(EC_KEY* key) {
    if (key->key_group->method->generate_key == nullptr) {
        EC_RAISE(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    const int r = tamzel::call(key->key_group->method->generate_key, key);
    if (r == 1) ++key->change_count;
    return r;
}

namespace {

// q = d G, public: at fixed width, the affine bytes declassified before
// they become big numbers.
bool public_product(const EC_GROUP* g, EC_POINT* q, const BIGNUM* d, BN_CTX* ctx) {
    tamzel::Wiped<fixed::Affine> a{};
    // A result of 0 means the fixed-width code does not serve this group and the generic
    // multiplication takes over. A negative result is a real failure and must not fall back; a
    // positive one has filled a.
    const int served = secret_mul_affine(g, &a.get(), d, nullptr, ctx);
    if (served == 0) return EC_POINT_mul(g, q, d, nullptr, nullptr, ctx) != 0;
    if (served < 0) return false;
    // Octets per coordinate, from the field degree and not the order. Only this much of x and y is
    // declassified and converted; the scalar stays marked as it was.
    const size_t len = (static_cast<size_t>(EC_GROUP_get_degree(g)) + 7) / 8;
    declassify(&a.get().infinity, sizeof a.get().infinity);
    declassify(a.get().x, len);
    declassify(a.get().y, len);
    return affine_to_point(g, q, a.get(), len, ctx) > 0;
}

}  // namespace

// Draws d, computes q = d G and stores both. Existing members are reused in place, so a failure at
// any step, even the first tests, costs the key its old pair through spoil_key.
int varl_ec_key_draw_key_pair(EC_KEY* key) {
    const EC_GROUP* g = key->key_group;
    Pool pool(nullptr, key->library_context, Pool::kSecure);
    // These locals are declared before the first goto because C++ does not let a jump pass over an
    // initialized variable. They alias the key's own members when those exist.
    BIGNUM* d = key->private_scalar;
    EC_POINT* q = key->public_point;
    BIGNUM* bound = nullptr;
    int ok = 0;
    if (!pool.ok() || g->group_order == nullptr || BN_equals_zero(g->group_order) || !secret_mul_allowed(g))
        goto done;
    if (d == nullptr && (d = BN_new_in_secure_heap()) == nullptr) goto done;
    BN_add_flags(d, BN_FLAG_CONSTANT_TIME);
    // A copy, because the next step may lower it and the order belongs to a group that other keys
    // can share.
    if ((bound = BN_duplicate(g->group_order)) == nullptr) goto done;
    // For the SM2 range the bound drops from n to n - 1: with an order of 23, the draw is given
    // 22.
    if ((key->key_flags & EC_KEY_SM2_RANGE) && !BN_decrement_by_word(bound, 1)) goto done;
    if (!draw_scalar_below(d, bound, pool.get())) goto done;
    if (q == nullptr && (q = EC_POINT_new(g)) == nullptr) goto done;
    if (!public_product(g, q, d, pool.get())) goto done;
    // Room for the order's width first, then trimmed without a branch
    // (only the limb count shows).
    if (bn_ensure_words(d, bn_used_words(g->group_order) + 2) == nullptr) goto done;
    bn_trim_top_ct(d);
    // Stored only after the last step that can fail. When the members were reused, these
    // assignments change nothing.
    key->private_scalar = d;
    key->public_point = q;
    ++key->change_count;
    ok = 1;
done:
    if (!ok) {
        // Comparing with the key's members tells fresh allocations from reused ones: only the
        // fresh ones are released here, as the key still owns the others and spoil_key resets
        // them.
        if (d != key->private_scalar) BN_wipe_and_destroy(d);
        if (q != key->public_point) EC_POINT_release(q);
        spoil_key(key);
    }
    BN_destroy(bound);
    return ok;
}

int varl_ec_key_derive_public_point(EC_KEY* key) {
    // The point must already be allocated because the product is written into it in place; this
    // function does not create one.
    if (key->private_scalar == nullptr || key->public_point == nullptr || !secret_mul_allowed(key->key_group))
        return 0;
    Pool pool(nullptr, key->library_context, Pool::kSecure);
    if (!pool.ok() || !public_product(key->key_group, key->public_point, key->private_scalar, pool.get()))
        return 0;
    ++key->change_count;
    return 1;
}

// Leaves the actual tests to the group's method and requires only a group and a public point, so a
// key without a private scalar can be checked.
int EC_KEY_check_key(const EC_KEY* key) {
    if (key == nullptr || key->key_group == nullptr || key->public_point == nullptr) {
        EC_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (key->key_group->method->check_key == nullptr) {
        EC_RAISE(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    return tamzel::call(key->key_group->method->check_key, key);
}

// Tests the point without multiplying by the order: not infinity, coordinates in range, on the
// curve. Infinity goes first because it has no affine coordinates to read.
int varl_ec_key_public_check_quick(const EC_KEY* key, BN_CTX* ctx) {
    if (key == nullptr || key->key_group == nullptr || key->public_point == nullptr) {
        EC_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const EC_GROUP* g = key->key_group;
    if (EC_POINT_is_at_infinity(g, key->public_point)) {
        EC_RAISE(EC_R_POINT_AT_INFINITY);
        return 0;
    }
    Pool pool(ctx, key->library_context);
    if (!pool.ok()) return 0;
    Frame frame(pool.get());
    BIGNUM* x = BN_CTX_get(pool.get());
    BIGNUM* y = BN_CTX_get(pool.get());
    bool in_range = y != nullptr && EC_POINT_get_affine_coordinates(g, key->public_point, x, y, pool.get());
    if (in_range && prime_field(g)) {
        // Prime field coordinates must lie in 0 to p - 1, so with p = 23 the value 22 passes and
        // 23 does not.
        in_range = !BN_sign_negative(x) && !BN_sign_negative(y) && BN_compare(x, g->field_modulus) < 0 &&
                   BN_compare(y, g->field_modulus) < 0;
    } else if (in_range) {
        const int m = EC_GROUP_get_degree(g);
        // Binary field elements are polynomials of degree below m, so at most m bits: for m = 163
        // the highest possible term is bit 162.
        in_range = BN_bit_length(x) <= m && BN_bit_length(y) <= m;
    }
    if (!in_range) {
        EC_RAISE(EC_R_COORDINATES_OUT_OF_RANGE);
        return 0;
    }
    // Compared with 1 so that an error result is refused along with a plain "not on the curve".
    if (EC_POINT_is_on_curve(g, key->public_point, pool.get()) != 1) {
        EC_RAISE(EC_R_POINT_IS_NOT_ON_CURVE);
        return 0;
    }
    return 1;
}

int varl_ec_key_public_check(const EC_KEY* key, BN_CTX* ctx) {
    if (!varl_ec_key_public_check_quick(key, ctx)) return 0;
    const EC_GROUP* g = key->key_group;
    if (g->group_order == nullptr || BN_equals_zero(g->group_order)) {
        EC_RAISE(EC_R_INVALID_GROUP_ORDER);
        return 0;
    }
    // A standard curve of prime order n (cofactor 1, every parameter
    // matched) has n Q = infinity for each point on it, which the quick
    // check has shown Q to be.
    if (g->fixed_form != 0) return 1;
    EC_POINT* t = EC_POINT_new(g);
    if (t == nullptr) return 0;
    int ok = 0;
    // With no generator scalar this is n Q alone. It must be infinity; otherwise Q lies outside
    // the subgroup of order n, which can happen on a curve whose cofactor is above 1.
    if (!EC_POINT_mul(g, t, nullptr, key->public_point, g->group_order, ctx))
        EC_RAISE(ERR_R_EC_LIB);
    else if (!EC_POINT_is_at_infinity(g, t))
        EC_RAISE(EC_R_WRONG_ORDER);
    else
        ok = 1;
    EC_POINT_release(t);
    return ok;
}

int varl_ec_key_private_check(const EC_KEY* key) {
    if (key == nullptr || key->key_group == nullptr || key->private_scalar == nullptr) {
        EC_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const BIGNUM* d = key->private_scalar;
    // Accepts 1 to n - 1: with n = 23, both 0 and 23 are refused. Zero would give infinity as the
    // public point, and n or more would only repeat a smaller scalar.
    if (BN_sign_negative(d) || BN_equals_zero(d) || BN_compare(d, key->key_group->group_order) >= 0) {
        EC_RAISE(EC_R_INVALID_PRIVATE_KEY);
        return 0;
    }
    return 1;
}

// Recomputes d G and compares it with the stored point, which shows that the two halves belong
// together. It does not test the range of d; varl_ec_key_simple_check_key runs that test first.
int varl_ec_key_pairwise_check(const EC_KEY* key, BN_CTX* ctx) {
    if (key == nullptr || key->key_group == nullptr || key->public_point == nullptr ||
        key->private_scalar == nullptr) {
        EC_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    EC_POINT* t = EC_POINT_new(key->key_group);
    if (t == nullptr) return 0;
    int ok = 0;
    // Empty on purpose: secret_mul_allowed has already raised the error, and ok is still 0.
    if (!secret_mul_allowed(key->key_group)) {
    } else if (!EC_POINT_mul(key->key_group, t, key->private_scalar, nullptr, nullptr, ctx)) {
        EC_RAISE(ERR_R_EC_LIB);
    } else if (EC_POINT_cmp(key->key_group, t, key->public_point, ctx) != 0) {
        EC_RAISE(EC_R_INVALID_PRIVATE_KEY);
    } else {
        ok = 1;
    }
    // The point was computed from the private scalar, so it is wiped on release, whatever the
    // outcome.
    EC_POINT_release_wiped(t);
    return ok;
}

int varl_ec_key_simple_check_key(const EC_KEY* key) {
    if (key == nullptr) {
        EC_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    Pool pool(nullptr, key->library_context);
    if (!pool.ok()) return 0;
    if (!varl_ec_key_public_check(key, pool.get())) return 0;
    // A key with only a public point is complete once the public check has passed.
    if (key->private_scalar == nullptr) return 1;
    // The range test goes first, so the product is computed only for a scalar between 1 and n - 1.
    return varl_ec_key_private_check(key) && varl_ec_key_pairwise_check(key, pool.get());
}

int ECDH_compute_key(void* out, size_t outlen, const EC_POINT* peer, const EC_KEY* key,
                     void* (*kdf)(const void* in, size_t inlen, void* out, size_t* outlen)) {
    if (key->key_method->derive_secret == nullptr) {
        EC_RAISE(EC_R_OPERATION_NOT_SUPPORTED);
        return 0;
    }
    // The length is returned as an int, so larger requests are refused before any work is done.
    if (outlen > 0x7FFFFFFF) {
        EC_RAISE(EC_R_INVALID_OUTPUT_LENGTH);
        return 0;
    }
    unsigned char* secret = nullptr;
    size_t secret_len = 0;
    // The method allocates the secret and passes ownership back through the pointer; it is cleared
    // and freed below.
    if (!tamzel::call(key->key_method->derive_secret, &secret, &secret_len, peer, key)) return 0;
    if (kdf != nullptr) {
        // The kdf gets the full secret and a pointer to outlen, so it can change the length this
        // function returns.
        tamzel::call(kdf, static_cast<const void*>(secret), secret_len, out, &outlen);
    } else {
        // Without a kdf the output is cut to the shorter length: asking for 16 bytes of a 32-byte
        // secret gives the first 16, and asking for 64 gives 32. Callers must use the returned
        // length.
        if (outlen > secret_len) outlen = secret_len;
        if (outlen != 0) std::memcpy(out, secret, outlen);
    }
    VARL_clear_free(secret, secret_len);
    return static_cast<int>(outlen);
}

}  // extern "C"
