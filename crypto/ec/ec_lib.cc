// The group and point layer: argument and compatibility checks in front of
// the method's slots, group life cycle, the generator with its order and
// cofactor, and the entries of scalar multiplication.
#include <cstring>
#include <initializer_list>

#include "internal/ec_impl.h"
#include "internal/mem.h"

using namespace tamzel::ec;

namespace {

// Checks arguments, then forwards group and point calls to the slots of an arithmetic method, with
// wNAF code as the fallback for scalar multiplication. Groups come from new_group and are filled
// by copy_into. A group may share the field and constants of a lender through plain pointers, with
// no reference count, so the lender must live longer. The setters of curve, generator and seed
// first call own_constants, which replaces the shared pointers with copies; the release functions
// look at lender to decide what to free. The curve must be set before the generator. Curve NID 0
// agrees with any other.
bool nids_agree(int32_t a, int32_t b) { return a == 0 || b == 0 || a == b; }

// The slot exists and every point may be used with the group; otherwise
// the error is raised under the public operation's name.
bool usable(const char* func, const void* slot, const EC_GROUP* group,
            std::initializer_list<const EC_POINT*> points) {
    // The slot is tested before the points, so an unsupported operation is reported as such even
    // when the points don't fit either. Callers with no points to check pass an empty list.
    if (slot == nullptr) {
        EC_RAISE_AS(func, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return false;
    }
    // The points must not be NULL, because varl_ec_point_is_compat reads them directly.
    for (const EC_POINT* p : points) {
        if (!varl_ec_point_is_compat(p, group)) {
            EC_RAISE_AS(func, EC_R_INCOMPATIBLE_OBJECTS);
            return false;
        }
    }
    return true;
}

// Cleans up a group whose init_group has not run or has failed, which is why finish_group is not
// called here. Order and cofactor are left alone when they belong to a lender.
void release_group_fields(EC_GROUP* g) {
    if (g->lender == nullptr) {
        BN_destroy(g->group_order);
        BN_destroy(g->group_cofactor);
    }
    VARL_free(g->property_query);
    VARL_free(g);
}

// The field a lent group points at: the lender's modulus, coefficients,
// Montgomery context and one; the plain words are copied.
void lend_field(EC_GROUP* g, const EC_GROUP* from) {
    g->field_modulus = from->field_modulus;
    g->coeff_a = from->coeff_a;
    g->coeff_b = from->coeff_b;
    g->field_mont_ctx = from->field_mont_ctx;
    g->field_mont_one = from->field_mont_one;
    // These values carry no ownership, so forget_field can leave them in place.
    std::memcpy(g->poly_exponents, from->poly_exponents, sizeof g->poly_exponents);
    g->a_equals_minus_three = from->a_equals_minus_three;
    g->reduce_fn = from->reduce_fn;
}

// Drops the pointers at a lent field, so that the method's finish frees
// nothing of the lender's.
void forget_field(EC_GROUP* g) {
    // A pointer member added to lend_field has to be cleared here too, or the method's finish
    // would free the lender's object.
    g->field_modulus = g->coeff_a = g->coeff_b = g->field_mont_one = nullptr;
    g->field_mont_ctx = nullptr;
}

// A field of the group's own, made by its method and copied from the
// lender's; false with the lender's field still lent.
bool own_field(EC_GROUP* g, const EC_GROUP* from) {
    // The lent pointers must go before init_group fills the same members and before finish_group
    // can run on a failed attempt.
    forget_field(g);
    if (g->method->copy_group != nullptr && tamzel::call(g->method->init_group, g) &&
        tamzel::call(g->method->copy_group, g, from))
        return true;
    // Frees whatever part of the new field was made; only then are the lender's pointers put back,
    // restoring the group to its state before the call.
    if (g->method->finish_group != nullptr) tamzel::call(g->method->finish_group, g);
    lend_field(g, from);
    return false;
}

// A group that points at its lender's field, generator, order, cofactor,
// order Montgomery context and seed takes copies of its own; false
// (raised, the group unchanged) when they cannot be made.
bool own_constants(EC_GROUP* g) {
    // A group without a lender already owns its constants, so setters can call this freely and pay
    // for the copies once.
    const EC_GROUP* from = g->lender;
    if (from == nullptr) return true;
    // Copies are gathered in local variables first. Until own_field succeeds the group still
    // points at its lender, so a failure only has to free the locals.
    BIGNUM* order = BN_new();
    BIGNUM* cofactor = BN_new();
    EC_POINT* base = nullptr;
    BN_MONT_CTX* mont = nullptr;
    unsigned char* seed = nullptr;
    bool ok = order != nullptr && cofactor != nullptr && BN_assign(order, from->group_order) != nullptr &&
              BN_assign(cofactor, from->group_cofactor) != nullptr;
    // Generator, order context and seed are optional; one that the lender lacks stays NULL in the
    // group as well.
    if (ok && from->base_point != nullptr)
        ok = (base = EC_POINT_new(g)) != nullptr && EC_POINT_copy(base, from->base_point);
    if (ok && from->order_mont_ctx != nullptr)
        ok = (mont = BN_MONT_CTX_new()) != nullptr && BN_MONT_CTX_duplicate_into(mont, from->order_mont_ctx) != nullptr;
    if (ok && from->seed_bytes != nullptr)
        ok = (seed = static_cast<unsigned char*>(VARL_memdup(from->seed_bytes, from->seed_length))) != nullptr;
    // The field last: it is the one step that changes the group.
    ok = ok && own_field(g, from);
    if (!ok) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        BN_destroy(order);
        BN_destroy(cofactor);
        EC_POINT_release(base);
        BN_MONT_CTX_destroy(mont);
        VARL_free(seed);
        return false;
    }
    // Nothing can fail from here on. The old pointers are overwritten without being freed because
    // they are the lender's.
    g->group_order = order;
    g->group_cofactor = cofactor;
    g->base_point = base;
    g->order_mont_ctx = mont;
    g->seed_bytes = seed;
    // Clearing lender hands over ownership: from now on the release functions free these
    // constants. seed_length needs no change, since it already matches the lender's seed.
    g->lender = nullptr;
    return true;
}

// A new group of the method; with lender, pointing at the lender's field
// and constants (no field, order or cofactor of its own is made).
EC_GROUP* new_group(VARL_LIBRARY_CONTEXT* libctx, const char* propq, const EC_ARITH_METHOD* meth,
                    const EC_GROUP* lender);
int copy_into(EC_GROUP* dest, const EC_GROUP* src);
EC_GROUP* duplicate(const EC_GROUP* src, const EC_GROUP* lender);

// The fixed form follows the curve and generator after every change.
void refresh_fixed_form(EC_GROUP* group) {
    // Cleared first, so a group without a generator ends with 0, which fixed_curve reads as no
    // fixed-width curve.
    group->fixed_form = 0;
    if (group->base_point != nullptr) group->fixed_form = fixed_form_of(group, nullptr);
}

}  // namespace

extern "C" {

// Both the method and the curve must fit. With equal methods, a point of NID 0 fits a group of NID
// 7, while a point of NID 5 does not. Neither argument may be NULL.
int varl_ec_point_is_compat(const EC_POINT* point, const EC_GROUP* group) {
    return point->method == group->method && nids_agree(group->curve_nid, point->curve_nid);
}

int EC_ARITH_METHOD_query_field_kind(const EC_ARITH_METHOD* meth) { return meth->field_kind; }

EC_GROUP* varl_ec_group_new_ex(VARL_LIBRARY_CONTEXT* libctx, const char* propq, const EC_ARITH_METHOD* meth) {
    return new_group(libctx, propq, meth, nullptr);
}

}  // extern "C"

namespace {

EC_GROUP* new_group(VARL_LIBRARY_CONTEXT* libctx, const char* propq, const EC_ARITH_METHOD* meth,
                    const EC_GROUP* lender) {
    if (meth == nullptr) {
        EC_RAISE(EC_R_SLOT_FULL);
        return nullptr;
    }
    if (meth->init_group == nullptr) {
        EC_RAISE(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return nullptr;
    }
    // Zeroed memory matters: the failure paths below hand the record to release_group_fields
    // before its members are set.
    auto* g = static_cast<EC_GROUP*>(VARL_zalloc(sizeof(EC_GROUP)));
    if (g == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    g->library_context = libctx;
    if (propq != nullptr && (g->property_query = VARL_strdup(propq)) == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        release_group_fields(g);
        return nullptr;
    }
    g->method = meth;
    if (lender != nullptr) {
        // Set together with the borrowed order and cofactor, since release_group_fields tests
        // lender to know that it must not destroy them.
        g->lender = lender;
        g->group_order = lender->group_order;
        g->group_cofactor = lender->group_cofactor;
    } else if (!(meth->method_flags & EC_ARITH_CUSTOM_CURVE)) {
        // Made empty here and given values by EC_GROUP_set_generator or a copy. Methods flagged
        // EC_ARITH_CUSTOM_CURVE get neither at this point.
        g->group_order = BN_new();
        g->group_cofactor = BN_new();
        if (g->group_order == nullptr || g->group_cofactor == nullptr) {
            release_group_fields(g);
            return nullptr;
        }
    }
    // A new group is encoded by its parameters until EC_GROUP_assign_curve_nid gives it a non-zero
    // NID.
    g->encoding_kind = EC_ENCODING_EXPLICIT;
    g->point_form = EC_POINT_FORM_UNCOMPRESSED;
    if (lender != nullptr) {
        // With a lender, init_group is skipped: the field it would allocate would be overwritten
        // by the lent pointers and lost.
        lend_field(g, lender);
    } else if (!tamzel::call(meth->init_group, g)) {
        release_group_fields(g);
        return nullptr;
    }
    return g;
}

}  // namespace

extern "C" {

EC_GROUP* EC_GROUP_create(const EC_ARITH_METHOD* meth) { return varl_ec_group_new_ex(nullptr, nullptr, meth); }

void EC_GROUP_release(EC_GROUP* group) {
    if (group == nullptr) return;
    // Must come before finish_group, which would otherwise free a field that the lender still
    // uses.
    if (group->lender != nullptr) forget_field(group);
    if (group->method->finish_group != nullptr) tamzel::call(group->method->finish_group, group);
    // Precomputed tables are held by the group itself even when its constants are lent, so they
    // are dropped in either case.
    varl_ec_group_drop_precomp(group);
    if (group->lender == nullptr) {
        BN_MONT_CTX_destroy(group->order_mont_ctx);
        EC_POINT_release(group->base_point);
        BN_destroy(group->group_order);
        BN_destroy(group->group_cofactor);
        VARL_free(group->seed_bytes);
    }
    VARL_free(group->property_query);
    VARL_free(group);
}

// The same order of steps as EC_GROUP_release, but owned values are cleared before their memory
// goes back. Lent values are neither freed nor wiped, since the lender still needs them.
void EC_GROUP_release_wiped(EC_GROUP* group) {
    if (group == nullptr) return;
    if (group->lender != nullptr) forget_field(group);
    // A method without wipe_group still has its field freed through finish_group.
    if (group->method->wipe_group != nullptr)
        tamzel::call(group->method->wipe_group, group);
    else if (group->method->finish_group != nullptr)
        tamzel::call(group->method->finish_group, group);
    varl_ec_group_drop_precomp(group);
    if (group->lender == nullptr) {
        BN_MONT_CTX_destroy(group->order_mont_ctx);
        EC_POINT_release_wiped(group->base_point);
        BN_wipe_and_destroy(group->group_order);
        BN_wipe_and_destroy(group->group_cofactor);
        VARL_clear_free(group->seed_bytes, group->seed_length);
    }
    VARL_free(group->property_query);
    VARL_clear_free(group, sizeof(EC_GROUP));
}

int EC_GROUP_copy(EC_GROUP* dest, const EC_GROUP* src) {
    // The method checks come before the test for a self-copy, so copying a group to itself also
    // fails if the method has no copy_group.
    if (dest->method->copy_group == nullptr) {
        EC_RAISE(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    if (dest->method != src->method) {
        EC_RAISE(EC_R_INCOMPATIBLE_OBJECTS);
        return 0;
    }
    if (dest == src) return 1;
    // copy_into writes into existing constants, so dest must own them first; otherwise the
    // lender's order and generator would be changed for its other users. It also makes copy_into
    // take its copying branch.
    if (!own_constants(dest)) return 0;
    return copy_into(dest, src);
}

}  // extern "C"

namespace {

// The constants a group holds of its own (generator, order, cofactor,
// order Montgomery context, seed), copied from src.
int copy_constants(EC_GROUP* dest, const EC_GROUP* src) {
    // An existing context or generator in dest is reused and a new one made only where it has
    // none. Where src has none, dest's is dropped, so no value of the old curve survives.
    if (src->order_mont_ctx != nullptr) {
        if (dest->order_mont_ctx == nullptr && (dest->order_mont_ctx = BN_MONT_CTX_new()) == nullptr) return 0;
        if (BN_MONT_CTX_duplicate_into(dest->order_mont_ctx, src->order_mont_ctx) == nullptr) return 0;
    } else {
        BN_MONT_CTX_destroy(dest->order_mont_ctx);
        dest->order_mont_ctx = nullptr;
    }
    if (src->base_point != nullptr) {
        if (dest->base_point == nullptr && (dest->base_point = EC_POINT_new(dest)) == nullptr) return 0;
        if (!EC_POINT_copy(dest->base_point, src->base_point)) return 0;
    } else {
        EC_POINT_release_wiped(dest->base_point);
        dest->base_point = nullptr;
    }
    // new_group makes no order or cofactor for custom curves, so there may be nothing to assign
    // into.
    if (!(src->method->method_flags & EC_ARITH_CUSTOM_CURVE)) {
        if (BN_assign(dest->group_order, src->group_order) == nullptr) return 0;
        if (BN_assign(dest->group_cofactor, src->group_cofactor) == nullptr) return 0;
    }
    VARL_free(dest->seed_bytes);
    dest->seed_bytes = nullptr;
    // Pointer and length are reset together before the new copy is tried, so a failed allocation
    // leaves no length without a seed.
    dest->seed_length = 0;
    if (src->seed_bytes != nullptr) {
        if ((dest->seed_bytes = static_cast<unsigned char*>(VARL_memdup(src->seed_bytes, src->seed_length))) ==
            nullptr) {
            EC_RAISE(ERR_R_MALLOC_FAILURE);
            return 0;
        }
        dest->seed_length = src->seed_length;
    }
    return 1;
}

// The group's fields from src. A dest made with a lender (new_group) keeps
// pointing at the lender's field and constants, src's own or the ones src
// points at (a group that changed any of them no longer has a lender).
int copy_into(EC_GROUP* dest, const EC_GROUP* src) {
    dest->library_context = src->library_context;
    // Set before copy_constants, because a generator created there takes its curve NID from dest.
    dest->curve_nid = src->curve_nid;
    // Must run while precomp_kind still describes dest's old table; the next line overwrites it.
    varl_ec_group_drop_precomp(dest);
    dest->precomp_kind = src->precomp_kind;
    // A wNAF table is shared through a retained reference. For other kinds precomp stays NULL
    // after the drop above.
    if (src->precomp_kind == EC_PRECOMP_WNAF) dest->precomp = ec_pre_comp_retain(src->precomp);
    // Only pointers are taken here, and dest must not free them; lender staying set is what
    // records that.
    if (const EC_GROUP* from = dest->lender; from != nullptr) {
        dest->order_mont_ctx = from->order_mont_ctx;
        dest->base_point = from->base_point;
        dest->seed_bytes = from->seed_bytes;
        dest->seed_length = from->seed_length;
    } else if (!copy_constants(dest, src)) {
        return 0;
    }
    dest->encoding_kind = src->encoding_kind;
    dest->point_form = src->point_form;
    dest->from_explicit = src->from_explicit;
    // Carried over without a new computation, as curve and generator are the same as in src.
    dest->fixed_form = src->fixed_form;
    if (dest->lender != nullptr) {
        lend_field(dest, dest->lender);
        return 1;
    }
    // The field is copied last, by the method itself, and its result becomes the result of the
    // whole copy.
    return tamzel::call(dest->method->copy_group, dest, src);
}

// A copy of src; lent the constants of lender when one is given.
EC_GROUP* duplicate(const EC_GROUP* src, const EC_GROUP* lender) {
    // new_group and copy_into both look at lender: the first skips making a field and constants,
    // the second shares them. A copy that fails part-way is released here and never reaches the
    // caller.
    EC_GROUP* g = new_group(src->library_context, src->property_query, src->method, lender);
    if (g != nullptr && !copy_into(g, src)) {
        EC_GROUP_release(g);
        return nullptr;
    }
    return g;
}

}  // namespace

extern "C" {

EC_GROUP* varl_ec_group_lent_copy(const EC_GROUP* proto) {
    if (proto == nullptr) return nullptr;
    // Borrows from the original lender and not from proto, so loans are one level deep and proto
    // itself may be released before the copy.
    if (proto->lender != nullptr) return duplicate(proto, proto->lender);
    // Only a curve with an order and cofactor of its own lends them.
    if (proto->method->method_flags & EC_ARITH_CUSTOM_CURVE) return EC_GROUP_duplicate(proto);
    return duplicate(proto, proto);
}

EC_GROUP* EC_GROUP_duplicate(const EC_GROUP* src) {
    if (src == nullptr) return nullptr;
    // A copy of a group that points at a prototype's constants points at
    // them too.
    return duplicate(src, src->lender);
}

// Returns 0 for equal, 1 for different and -1 when memory or an order is missing, so the result
// must not be read as a plain truth value.
int EC_GROUP_compare(const EC_GROUP* a, const EC_GROUP* b, BN_CTX* ctx) {
    if (a->method->field_kind != b->method->field_kind) return 1;
    // An unset NID proves nothing, so a named group can still equal one built from the same
    // parameters.
    if (a->curve_nid != 0 && b->curve_nid != 0 && a->curve_nid != b->curve_nid) return 1;
    // For custom curves the field kind and NID tests above decide alone.
    if (a->method->method_flags & EC_ARITH_CUSTOM_CURVE) return 0;
    Pool pool(ctx, nullptr);
    if (!pool.ok()) return -1;
    Frame frame(pool.get());
    BIGNUM* t[6];
    for (BIGNUM*& x : t) x = BN_CTX_get(pool.get());
    // Once BN_CTX_get fails, later calls in the same frame fail too, so testing the last of the
    // six covers them.
    if (t[5] == nullptr) return -1;
    // Parameters are read through get_curve_params, as the stored coefficients may be in a
    // method's internal form. A failure to read them counts as different.
    if (!tamzel::call(a->method->get_curve_params, a, t[0], t[1], t[2], pool.get()) ||
        !tamzel::call(b->method->get_curve_params, b, t[3], t[4], t[5], pool.get()))
        return 1;
    for (int i = 0; i < 3; ++i)
        if (BN_compare(t[i], t[i + 3]) != 0) return 1;
    const EC_POINT* ga = a->base_point;
    const EC_POINT* gb = b->base_point;
    // Two groups that both lack a generator are equal at this point, and their orders are not
    // looked at.
    if (ga == nullptr || gb == nullptr) return ga == gb ? 0 : 1;
    if (EC_POINT_cmp(a, ga, gb, pool.get()) != 0) return 1;
    if (a->group_order == nullptr || b->group_order == nullptr) return -1;
    if (BN_compare(a->group_order, b->group_order) != 0) return 1;
    const BIGNUM* ha = a->group_cofactor;
    const BIGNUM* hb = b->group_cofactor;
    // A zero cofactor stands for unknown, as EC_GROUP_set_generator stores it, so it is no
    // evidence of a difference.
    if (!BN_equals_zero(ha) && !BN_equals_zero(hb) && BN_compare(ha, hb) != 0) return 1;
    return 0;
}

const EC_ARITH_METHOD* EC_GROUP_peek_method(const EC_GROUP* group) { return group->method; }
// The peek functions return internal pointers without a copy or a reference, and these may be the
// lender's. A setter can replace them through own_constants, so a pointer must not be kept across
// a change to the group.
const EC_POINT* EC_GROUP_peek_generator(const EC_GROUP* group) { return group->base_point; }
const BIGNUM* EC_GROUP_peek_order(const EC_GROUP* group) { return group->group_order; }
const BIGNUM* EC_GROUP_peek_cofactor(const EC_GROUP* group) { return group->group_cofactor; }
const BIGNUM* EC_GROUP_peek_field(const EC_GROUP* group) { return group->field_modulus; }
BN_MONT_CTX* EC_GROUP_peek_order_mont(const EC_GROUP* group) { return group->order_mont_ctx; }
const unsigned char* EC_GROUP_peek_seed(const EC_GROUP* group) { return group->seed_bytes; }
size_t EC_GROUP_query_seed_length(const EC_GROUP* group) { return group->seed_length; }

// A zero order means that no generator has been set. It is still written to out, but the result is
// 0.
int EC_GROUP_fetch_order(const EC_GROUP* group, BIGNUM* out, BN_CTX*) {
    if (group->group_order == nullptr || BN_assign(out, group->group_order) == nullptr) return 0;
    return !BN_equals_zero(out);
}

// Returns 0 for an unknown cofactor as well as for a failure; out holds zero in the first case.
int EC_GROUP_fetch_cofactor(const EC_GROUP* group, BIGNUM* out, BN_CTX*) {
    if (group->group_cofactor == nullptr || BN_assign(out, group->group_cofactor) == nullptr) return 0;
    return !BN_equals_zero(out);
}

// The slot is called without a test, so a method has to provide order_bit_count.
int EC_GROUP_query_order_bits(const EC_GROUP* group) {
    return tamzel::call(group->method->order_bit_count, group);
}

void EC_GROUP_assign_curve_nid(EC_GROUP* group, int nid) {
    group->curve_nid = nid;
    if (group->base_point != nullptr && group->base_point->curve_nid != nid && own_constants(group))
        group->base_point->curve_nid = nid;
    // Overwrites any earlier choice of encoding, so EC_GROUP_assign_encoding_kind has to come
    // after this call to have a lasting effect.
    group->encoding_kind = nid != 0 ? EC_ENCODING_NAMED_CURVE : EC_ENCODING_EXPLICIT;
}
int EC_GROUP_query_curve_nid(const EC_GROUP* group) { return group->curve_nid; }
void EC_GROUP_assign_encoding_kind(EC_GROUP* group, int kind) { group->encoding_kind = kind; }
int EC_GROUP_query_encoding_kind(const EC_GROUP* group) { return group->encoding_kind; }
void EC_GROUP_assign_point_form(EC_GROUP* group, int form) { group->point_form = form; }
int EC_GROUP_query_point_form(const EC_GROUP* group) { return group->point_form; }
int EC_GROUP_query_field_kind(const EC_GROUP* group) { return group->method->field_kind; }

// Returns the length stored, 1 when the seed was just cleared, or 0 on failure. A 20-byte seed
// gives 20, while NULL or length 0 removes the old seed and gives 1.
size_t EC_GROUP_set_seed(EC_GROUP* group, const unsigned char* seed, size_t len) {
    if (!own_constants(group)) return 0;
    VARL_free(group->seed_bytes);
    group->seed_bytes = nullptr;
    group->seed_length = 0;
    if (seed == nullptr || len == 0) return 1;
    if ((group->seed_bytes = static_cast<unsigned char*>(VARL_memdup(seed, len))) == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    group->seed_length = len;
    return len;
}

int EC_GROUP_set_curve(EC_GROUP* group, const BIGNUM* p, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx) {
    // Tested before own_constants, so a method that can't set a curve doesn't cost the group its
    // shared constants.
    if (!usable(__func__, reinterpret_cast<const void*>(group->method->set_curve_params), group, {})) return 0;
    if (!own_constants(group)) return 0;
    if (!tamzel::call(group->method->set_curve_params, group, p, a, b, ctx)) return 0;
    // The generator stays when the curve changes, so the fixed form has to be worked out again for
    // the new pair.
    refresh_fixed_form(group);
    return 1;
}

int EC_GROUP_get_curve(const EC_GROUP* group, BIGNUM* p, BIGNUM* a, BIGNUM* b, BN_CTX* ctx) {
    if (!usable(__func__, reinterpret_cast<const void*>(group->method->get_curve_params), group, {})) return 0;
    return tamzel::call(group->method->get_curve_params, group, p, a, b, ctx);
}

// The prime and binary names are plain aliases. They don't test the field kind; whether the
// parameters fit is left to the method's slot.
int EC_GROUP_set_prime_curve(EC_GROUP* group, const BIGNUM* p, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx) {
    return EC_GROUP_set_curve(group, p, a, b, ctx);
}
int EC_GROUP_get_prime_curve(const EC_GROUP* group, BIGNUM* p, BIGNUM* a, BIGNUM* b, BN_CTX* ctx) {
    return EC_GROUP_get_curve(group, p, a, b, ctx);
}
int EC_GROUP_set_binary_curve(EC_GROUP* group, const BIGNUM* p, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx) {
    return EC_GROUP_set_curve(group, p, a, b, ctx);
}
int EC_GROUP_get_binary_curve(const EC_GROUP* group, BIGNUM* p, BIGNUM* a, BIGNUM* b, BN_CTX* ctx) {
    return EC_GROUP_get_curve(group, p, a, b, ctx);
}

// Here 0 means an error, raised when the method has no field_degree slot.
int EC_GROUP_get_degree(const EC_GROUP* group) {
    if (!usable(__func__, reinterpret_cast<const void*>(group->method->field_degree), group, {})) return 0;
    return tamzel::call(group->method->field_degree, group);
}

int EC_GROUP_check_discriminant(const EC_GROUP* group, BN_CTX* ctx) {
    if (!usable(__func__, reinterpret_cast<const void*>(group->method->discriminant_ok), group, {})) return 0;
    return tamzel::call(group->method->discriminant_ok, group, ctx);
}

// Argument checks come first, so a rejected call leaves the group as it was. A later failure can
// leave the new generator or order in place, so the group should be used only after a result of 1.
int EC_GROUP_set_generator(EC_GROUP* group, const EC_POINT* generator, const BIGNUM* order,
                           const BIGNUM* cofactor) {
    if (generator == nullptr) {
        EC_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const BIGNUM* field = group->field_modulus;
    // Fails when no curve has been set, which is why EC_GROUP_set_curve has to come first.
    if (field == nullptr || BN_equals_zero(field) || BN_sign_negative(field)) {
        EC_RAISE(EC_R_INVALID_FIELD);
        return 0;
    }
    // By Hasse's bound the number of points is near the field size, so a valid order is at most
    // one bit longer than the field: up to 257 bits for a 256-bit prime.
    if (order == nullptr || BN_equals_zero(order) || BN_sign_negative(order) ||
        BN_bit_length(order) > BN_bit_length(field) + 1) {
        EC_RAISE(EC_R_INVALID_GROUP_ORDER);
        return 0;
    }
    if (cofactor != nullptr && BN_sign_negative(cofactor)) {
        EC_RAISE(EC_R_UNKNOWN_COFACTOR);
        return 0;
    }
    if (!own_constants(group)) return 0;
    if (group->base_point == nullptr && (group->base_point = EC_POINT_new(group)) == nullptr) return 0;
    if (!EC_POINT_copy(group->base_point, generator)) return 0;
    // The copy brought the source point's curve; the generator is this group's.
    group->base_point->curve_nid = group->curve_nid;
    if (BN_assign(group->group_order, order) == nullptr) return 0;
    // Cleared before the steps that can still fail, so an early return doesn't leave the form of
    // the old generator.
    group->fixed_form = 0;

    if (cofactor != nullptr && !BN_equals_zero(cofactor)) {
        if (BN_assign(group->group_cofactor, cofactor) == nullptr) return 0;
    } else if (BN_bit_length(order) <= (BN_bit_length(field) + 1) / 2 + 3) {
        // With an order this small, more than one cofactor could satisfy Hasse's bound, so zero is
        // stored for unknown. For a 256-bit field the limit is 257 / 2 + 3 = 131 bits.
        BN_make_zero(group->group_cofactor);
    } else {
        // h = floor((q + 1 + floor(n / 2)) / n), q the field's size.
        Pool pool(nullptr, group->library_context);
        bool ok = pool.ok();
        if (ok) {
            Frame frame(pool.get());
            BIGNUM* q = BN_CTX_get(pool.get());
            BIGNUM* half = BN_CTX_get(pool.get());
            ok = half != nullptr;
            if (ok && group->method->field_kind == EC_FIELD_CHARACTERISTIC_TWO) {
                // The field value here is the reduction polynomial, not the field's size. A
                // polynomial of degree 163 has 164 bits, so setting bit 163 gives the size 2^163.
                BN_make_zero(q);
                ok = BN_enable_bit(q, BN_bit_length(field) - 1);
            } else if (ok) {
                ok = BN_assign(q, field) != nullptr;
            }
            // With q = 251 and n = 131, half is 65, q becomes 252 and then 317, and 317 / 131
            // gives h = 2. That fits a curve of 262 points.
            ok = ok && BN_rshift(half, order, 1) && BN_increment_by_word(q, 1) && BN_sum(q, q, half) &&
                 BN_div(group->group_cofactor, nullptr, q, order, pool.get());
        }
        if (!ok) {
            // A failed division may have left a partial value, and zero is the agreed sign for an
            // unknown cofactor.
            BN_make_zero(group->group_cofactor);
            return 0;
        }
    }

    // Montgomery arithmetic needs an odd modulus. For an even order the old context is dropped all
    // the same, since it belongs to the previous order.
    if (!BN_parity_odd(order)) {
        BN_MONT_CTX_destroy(group->order_mont_ctx);
        group->order_mont_ctx = nullptr;
    } else {
        Pool pool(nullptr, group->library_context);
        BN_MONT_CTX_destroy(group->order_mont_ctx);
        group->order_mont_ctx = nullptr;
        if (!pool.ok()) return 0;
        group->order_mont_ctx = BN_MONT_CTX_new();
        if (group->order_mont_ctx == nullptr || !BN_MONT_CTX_setup(group->order_mont_ctx, order, pool.get())) {
            // A context whose setup failed must not stay, as other code takes a non-NULL pointer
            // to mean that it is ready.
            BN_MONT_CTX_destroy(group->order_mont_ctx);
            group->order_mont_ctx = nullptr;
            return 0;
        }
    }
    // Runs last, when generator, order and cofactor have their final values.
    refresh_fixed_form(group);
    return 1;
}

int EC_GROUP_query_basis_kind(const EC_GROUP* group) {
    if (group->method->field_kind != EC_FIELD_CHARACTERISTIC_TWO) return 0;
    // {m, k, 0, -1} or {m, k3, k2, k1, 0, -1}: the first zero is the constant term.
    int i = 0;
    while (i < 6 && group->poly_exponents[i] != 0) ++i;
    // {233, 74, 0, -1} stops at index 2, a trinomial, and {163, 7, 6, 3, 0, -1} stops at 4, a
    // pentanomial. Another count gives 0.
    return i == 2 ? EC_BASIS_TRINOMIAL : i == 4 ? EC_BASIS_PENTANOMIAL : 0;
}

int EC_GROUP_get_trinomial_basis(const EC_GROUP* group, unsigned int* k) {
    if (group == nullptr) return 0;
    const int32_t* e = group->poly_exponents;
    // A zero in third place marks a trinomial: in {233, 74, 0, -1} the middle exponent, 74, is
    // what k receives.
    if (group->method->field_kind != EC_FIELD_CHARACTERISTIC_TWO || e[0] == 0 || e[1] == 0 || e[2] != 0) {
        EC_RAISE(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    if (k != nullptr) *k = static_cast<unsigned>(e[1]);
    return 1;
}

int EC_GROUP_get_pentanomial_basis(const EC_GROUP* group, unsigned int* k1, unsigned int* k2, unsigned int* k3) {
    if (group == nullptr) return 0;
    const int32_t* e = group->poly_exponents;
    if (group->method->field_kind != EC_FIELD_CHARACTERISTIC_TWO || e[0] == 0 || e[1] == 0 || e[2] == 0 ||
        e[3] == 0 || e[4] != 0) {
        EC_RAISE(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    // Exponents are stored in falling order, while k1 is the smallest: {163, 7, 6, 3, 0, -1} gives
    // k1 = 3, k2 = 6 and k3 = 7.
    if (k1 != nullptr) *k1 = static_cast<unsigned>(e[3]);
    if (k2 != nullptr) *k2 = static_cast<unsigned>(e[2]);
    if (k3 != nullptr) *k3 = static_cast<unsigned>(e[1]);
    return 1;
}

int EC_GROUP_prepare_multiples(EC_GROUP* group, BN_CTX* ctx) {
    // A method without scalar_mul is multiplied by the wNAF code, so its tables must be wNAF
    // tables as well.
    if (group->method->scalar_mul == nullptr) return varl_ec_wNAF_precompute_mult(group, ctx);
    if (group->method->prepare_multiples != nullptr)
        return tamzel::call(group->method->prepare_multiples, group, ctx);
    // A method with its own multiplication and no prepare slot has nothing to do, which counts as
    // success; EC_GROUP_has_prepared_multiples still answers 0 for it.
    return 1;
}

int EC_GROUP_has_prepared_multiples(const EC_GROUP* group) {
    if (group->method->scalar_mul == nullptr) return ec_wNAF_precomputation_present(group);
    if (group->method->has_prepared_multiples != nullptr)
        return tamzel::call(group->method->has_prepared_multiples, group);
    return 0;
}

EC_POINT* EC_POINT_new(const EC_GROUP* group) {
    if (group == nullptr) {
        EC_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    if (group->method->init_point == nullptr) {
        EC_RAISE(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return nullptr;
    }
    auto* p = static_cast<EC_POINT*>(VARL_zalloc(sizeof(EC_POINT)));
    if (p == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // Method and NID are recorded in the point, which is what later compatibility checks compare.
    // The method must be set before release, since release finds its slot through the point.
    p->method = group->method;
    p->curve_nid = group->curve_nid;
    if (!tamzel::call(group->method->init_point, p)) {
        // After a failed init_point only the record is freed; finish_point is not called on it.
        VARL_free(p);
        return nullptr;
    }
    return p;
}

// Works from the point's own method, so no group is needed.
void EC_POINT_release(EC_POINT* point) {
    if (point == nullptr) return;
    if (point->method->finish_point != nullptr) tamzel::call(point->method->finish_point, point);
    VARL_free(point);
}

void EC_POINT_release_wiped(EC_POINT* point) {
    if (point == nullptr) return;
    // Prefers the wiping slot and falls back to finish_point. The record itself is cleared in both
    // cases.
    if (point->method->wipe_point != nullptr)
        tamzel::call(point->method->wipe_point, point);
    else if (point->method->finish_point != nullptr)
        tamzel::call(point->method->finish_point, point);
    VARL_clear_free(point, sizeof(EC_POINT));
}

int EC_POINT_copy(EC_POINT* dest, const EC_POINT* src) {
    if (dest->method->copy_point == nullptr) {
        EC_RAISE(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    // An unnamed point can take a named one's value and the reverse, but two different named
    // curves are refused even under the same method.
    if (dest->method != src->method || !nids_agree(dest->curve_nid, src->curve_nid)) {
        EC_RAISE(EC_R_INCOMPATIBLE_OBJECTS);
        return 0;
    }
    if (dest == src) return 1;
    return tamzel::call(dest->method->copy_point, dest, src);
}

// A NULL src gives NULL with no error raised. The new point takes its method from group, so src
// must fit that group or the copy fails.
EC_POINT* EC_POINT_duplicate(const EC_POINT* src, const EC_GROUP* group) {
    if (src == nullptr) return nullptr;
    EC_POINT* p = EC_POINT_new(group);
    if (p != nullptr && !EC_POINT_copy(p, src)) {
        EC_POINT_release(p);
        return nullptr;
    }
    return p;
}

const EC_ARITH_METHOD* EC_POINT_peek_method(const EC_POINT* point) { return point->method; }

int EC_POINT_set_to_infinity(const EC_GROUP* group, EC_POINT* point) {
    if (group->method->make_infinity == nullptr) {
        EC_RAISE(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    if (group->method != point->method) {
        EC_RAISE(EC_R_INCOMPATIBLE_OBJECTS);
        return 0;
    }
    return tamzel::call(group->method->make_infinity, group, point);
}

int EC_POINT_set_Jprojective_coordinates_GFp(const EC_GROUP* group, EC_POINT* point, const BIGNUM* x,
                                             const BIGNUM* y, const BIGNUM* z, BN_CTX* ctx) {
    // There is no slot to test, so the group pointer stands in for one: a field that is not prime
    // passes NULL and usable raises the error for an unsupported call.
    const void* prime = group->method->field_kind == EC_FIELD_PRIME ? group : nullptr;
    if (!usable(__func__, prime, group, {point})) return 0;
    return varl_ec_GFp_simple_set_Jprojective_coordinates_GFp(group, point, x, y, z, ctx);
}

int EC_POINT_get_Jprojective_coordinates_GFp(const EC_GROUP* group, const EC_POINT* point, BIGNUM* x, BIGNUM* y,
                                             BIGNUM* z, BN_CTX* ctx) {
    const void* prime = group->method->field_kind == EC_FIELD_PRIME ? group : nullptr;
    if (!usable(__func__, prime, group, {point})) return 0;
    return varl_ec_GFp_simple_get_Jprojective_coordinates_GFp(group, point, x, y, z, ctx);
}

int EC_POINT_set_affine_coordinates(const EC_GROUP* group, EC_POINT* point, const BIGNUM* x, const BIGNUM* y,
                                    BN_CTX* ctx) {
    if (!usable(__func__, reinterpret_cast<const void*>(group->method->set_affine_xy), group, {point})) return 0;
    if (!tamzel::call(group->method->set_affine_xy, group, point, x, y, ctx)) return 0;
    // The comparison with 0 also catches a negative error result. The coordinates are already
    // stored by then, so the point must not be used after a failure.
    if (EC_POINT_is_on_curve(group, point, ctx) <= 0) {
        EC_RAISE(EC_R_POINT_IS_NOT_ON_CURVE);
        return 0;
    }
    return 1;
}

int EC_POINT_get_affine_coordinates(const EC_GROUP* group, const EC_POINT* point, BIGNUM* x, BIGNUM* y,
                                    BN_CTX* ctx) {
    if (!usable(__func__, reinterpret_cast<const void*>(group->method->get_affine_xy), group, {point})) return 0;
    // The point at infinity has no affine coordinates, so it is refused before the method tries to
    // convert it.
    if (EC_POINT_is_at_infinity(group, point)) {
        EC_RAISE(EC_R_POINT_AT_INFINITY);
        return 0;
    }
    return tamzel::call(group->method->get_affine_xy, group, point, x, y, ctx);
}

int EC_POINT_set_prime_affine(const EC_GROUP* group, EC_POINT* point, const BIGNUM* x, const BIGNUM* y,
                              BN_CTX* ctx) {
    return EC_POINT_set_affine_coordinates(group, point, x, y, ctx);
}
int EC_POINT_get_prime_affine(const EC_GROUP* group, const EC_POINT* point, BIGNUM* x, BIGNUM* y, BN_CTX* ctx) {
    return EC_POINT_get_affine_coordinates(group, point, x, y, ctx);
}
int EC_POINT_set_binary_affine(const EC_GROUP* group, EC_POINT* point, const BIGNUM* x, const BIGNUM* y,
                               BN_CTX* ctx) {
    return EC_POINT_set_affine_coordinates(group, point, x, y, ctx);
}
int EC_POINT_get_binary_affine(const EC_GROUP* group, const EC_POINT* point, BIGNUM* x, BIGNUM* y, BN_CTX* ctx) {
    return EC_POINT_get_affine_coordinates(group, point, x, y, ctx);
}

int EC_POINT_add(const EC_GROUP* group, EC_POINT* r, const EC_POINT* a, const EC_POINT* b, BN_CTX* ctx) {
    // The result point is checked along with the inputs, because the method writes its own
    // representation into it.
    if (!usable(__func__, reinterpret_cast<const void*>(group->method->add_points), group, {r, a, b})) return 0;
    return tamzel::call(group->method->add_points, group, r, a, b, ctx);
}

int EC_POINT_dbl(const EC_GROUP* group, EC_POINT* r, const EC_POINT* a, BN_CTX* ctx) {
    if (!usable(__func__, reinterpret_cast<const void*>(group->method->double_point), group, {r, a})) return 0;
    return tamzel::call(group->method->double_point, group, r, a, ctx);
}

int EC_POINT_invert(const EC_GROUP* group, EC_POINT* a, BN_CTX* ctx) {
    if (!usable(__func__, reinterpret_cast<const void*>(group->method->negate_point), group, {a})) return 0;
    return tamzel::call(group->method->negate_point, group, a, ctx);
}

int EC_POINT_is_at_infinity(const EC_GROUP* group, const EC_POINT* point) {
    // An error gives 0 here, the same value as for a finite point; only the raised error tells
    // them apart.
    if (!usable(__func__, reinterpret_cast<const void*>(group->method->is_infinity), group, {point})) return 0;
    return tamzel::call(group->method->is_infinity, group, point);
}

int EC_POINT_is_on_curve(const EC_GROUP* group, const EC_POINT* point, BN_CTX* ctx) {
    if (!usable(__func__, reinterpret_cast<const void*>(group->method->on_curve), group, {point})) return 0;
    return tamzel::call(group->method->on_curve, group, point, ctx);
}

int EC_POINT_cmp(const EC_GROUP* group, const EC_POINT* a, const EC_POINT* b, BN_CTX* ctx) {
    // Errors give -1, because 0 means that the points are equal.
    if (!usable(__func__, reinterpret_cast<const void*>(group->method->compare_points), group, {a, b})) return -1;
    return tamzel::call(group->method->compare_points, group, a, b, ctx);
}

int EC_POINT_make_affine(const EC_GROUP* group, EC_POINT* point, BN_CTX* ctx) {
    if (!usable(__func__, reinterpret_cast<const void*>(group->method->to_affine), group, {point})) return 0;
    return tamzel::call(group->method->to_affine, group, point, ctx);
}

int EC_POINTs_make_affine(const EC_GROUP* group, size_t num, EC_POINT* points[], BN_CTX* ctx) {
    if (!usable(__func__, reinterpret_cast<const void*>(group->method->batch_to_affine), group, {})) return 0;
    // The number of points is known only at run time, so they are checked here and not through
    // usable's fixed list. The whole array is checked before the method changes a point.
    for (size_t i = 0; i < num; ++i) {
        if (!varl_ec_point_is_compat(points[i], group)) {
            EC_RAISE(EC_R_INCOMPATIBLE_OBJECTS);
            return 0;
        }
    }
    return tamzel::call(group->method->batch_to_affine, group, num, points, ctx);
}

int EC_POINTs_mul(const EC_GROUP* group, EC_POINT* r, const BIGNUM* scalar, size_t num, const EC_POINT* points[],
                  const BIGNUM* scalars[], BN_CTX* ctx) {
    if (!varl_ec_point_is_compat(r, group)) {
        EC_RAISE(EC_R_INCOMPATIBLE_OBJECTS);
        return 0;
    }
    // An empty sum is the point at infinity. Answering here spares the pool and the
    // multiplication.
    if (scalar == nullptr && num == 0) return EC_POINT_set_to_infinity(group, r);
    for (size_t i = 0; i < num; ++i) {
        if (!varl_ec_point_is_compat(points[i], group)) {
            EC_RAISE(EC_R_INCOMPATIBLE_OBJECTS);
            return 0;
        }
    }
    // The scalars may be private keys or nonces, so temporaries come from a pool asked for with
    // kSecure.
    Pool pool(ctx, nullptr, Pool::kSecure);
    if (!pool.ok()) {
        EC_RAISE(ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (group->method->scalar_mul != nullptr)
        return tamzel::call(group->method->scalar_mul, group, r, scalar, num, points, scalars, pool.get());
    return varl_ec_wNAF_mul(group, r, scalar, num, points, scalars, pool.get());
}

// Computes g_scalar * G + p_scalar * point, with a NULL scalar leaving out its term. It is the
// one-point case of EC_POINTs_mul and picks the multiplication code in the same way.
int EC_POINT_mul(const EC_GROUP* group, EC_POINT* r, const BIGNUM* g_scalar, const EC_POINT* point,
                 const BIGNUM* p_scalar, BN_CTX* ctx) {
    if (!varl_ec_point_is_compat(r, group) || (point != nullptr && !varl_ec_point_is_compat(point, group))) {
        EC_RAISE(EC_R_INCOMPATIBLE_OBJECTS);
        return 0;
    }
    if (g_scalar == nullptr && p_scalar == nullptr) return EC_POINT_set_to_infinity(group, r);
    Pool pool(ctx, nullptr, Pool::kSecure);
    if (!pool.ok()) {
        EC_RAISE(ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // The second term needs both its point and its scalar; a point without a scalar is ignored.
    const size_t num = point != nullptr && p_scalar != nullptr ? 1 : 0;
    const EC_POINT* points[1] = {point};
    const BIGNUM* scalars[1] = {p_scalar};
    if (group->method->scalar_mul != nullptr)
        return tamzel::call(group->method->scalar_mul, group, r, g_scalar, num, points, scalars, pool.get());
    return varl_ec_wNAF_mul(group, r, g_scalar, num, points, scalars, pool.get());
}

int varl_ec_group_order_inverse(const EC_GROUP* group, BIGNUM* r, const BIGNUM* x, BN_CTX* ctx) {
    if (group->method->order_inverse != nullptr)
        return tamzel::call(group->method->order_inverse, group, r, x, ctx);
    // There is no order context before a generator is set, or when the order is even; the inverse
    // then fails without raising an error here.
    if (group->order_mont_ctx == nullptr) return 0;
    Pool pool(ctx, nullptr, Pool::kSecure);
    if (!pool.ok()) return 0;
    Frame frame(pool.get());
    // Holds 2 first and then n - 2. For n = 7 and x = 3 the exponent is 5, and 3^5 = 243 leaves 5
    // mod 7; indeed 3 * 5 = 15 leaves 1.
    BIGNUM* e = BN_CTX_get(pool.get());
    // Fermat: x^(n - 2) mod n for the prime order n.
    return e != nullptr && BN_assign_word(e, 2) && BN_difference(e, group->group_order, e) &&
           BN_mod_exp_mont(r, x, e, group->group_order, pool.get(), group->order_mont_ctx);
}

int varl_ec_point_blind(const EC_GROUP* group, EC_POINT* point, BN_CTX* ctx) {
    // A method without the slot counts as success and leaves the point unchanged, so a result of 1
    // doesn't prove that blinding took place.
    if (group->method->blind_point == nullptr) return 1;
    return tamzel::call(group->method->blind_point, group, point, ctx);
}

void varl_ec_group_drop_precomp(EC_GROUP* group) {
    if (group->precomp_kind == EC_PRECOMP_WNAF) ec_pre_comp_release(group->precomp);
    // Cleared for other kinds too, so no stale table is left behind. precomp_kind keeps its value;
    // copy_into sets it anew right after this call.
    group->precomp = nullptr;
}

int varl_ec_group_order_bit_count(const EC_GROUP* group) {
    // Reads the order directly, with 0 for a group that has none, whereas
    // EC_GROUP_query_order_bits asks the method.
    return group->group_order != nullptr ? BN_bit_length(group->group_order) : 0;
}

}  // extern "C"
