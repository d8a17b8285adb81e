// A group from parameter records: a curve name, or explicit parameters,
// which come back as the built-in named curve they describe.
#include "internal/ctype.h"
#include "internal/ec_backend.h"
#include "internal/ec_curve.h"
#include "internal/ec_impl.h"
#include "varnel/params.h"

namespace {

// Widest field accepted, in bits, for both field kinds: a prime of 661 bits passes, one of 662
// fails with EC_R_FIELD_TOO_LARGE.
constexpr int kMaxFieldBits = 661;

bool same_ignoring_case(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (tamzel::ascii::to_lower(*a) != tamzel::ascii::to_lower(*b)) return false;
    // The loop stops at the end of the shorter string, so this holds only when both ended
    // together: "prime" against "prime-field" compares '\0' with '-' and gives false.
    return *a == *b;
}

// Releases what it holds at scope exit unless released to the caller.
struct Built {
    EC_GROUP* group = nullptr;
    EC_POINT* point = nullptr;
    BN_CTX* ctx = nullptr;
    // The destructor closes a frame whenever ctx is set, so code that stores a ctx here must open
    // its frame before any return.
    ~Built() {
        EC_POINT_release(point);
        EC_GROUP_release(group);
        if (ctx != nullptr) {
            BN_CTX_close_frame(ctx);
            BN_CTX_destroy(ctx);
        }
    }
    // Clearing the member first keeps the destructor from releasing the group the caller now owns;
    // the point and ctx are still released.
    EC_GROUP* take() {
        EC_GROUP* g = group;
        group = nullptr;
        return g;
    }
};

EC_GROUP* group_from_name(const VARL_PARAM* name_rec, const VARL_PARAM* params, VARL_LIBRARY_CONTEXT* libctx,
                          const char* propq) {
    const char* name = nullptr;
    // The two string types differ in where the text lies: in the record's own data, or behind a
    // pointer read out of it. A null or a wrong type returns null with no error raised here.
    if (name_rec->data_type == VARL_PARAM_UTF8_STRING) {
        if (name_rec->data == nullptr) return nullptr;
        name = static_cast<const char*>(name_rec->data);
    } else if (name_rec->data_type != VARL_PARAM_UTF8_PTR || !VARL_PARAM_read_utf8_ref(name_rec, &name) ||
               name == nullptr) {
        return nullptr;
    }
    const int nid = varl_ec_curve_nid_of_name(name);
    if (nid == 0) {
        EC_RAISE_AS("group_new_from_name", EC_R_INVALID_CURVE);
        return nullptr;
    }
    Built b;
    if ((b.group = EC_GROUP_new_by_curve_name_ex(libctx, propq, nid)) == nullptr) return nullptr;
    // The caller's point format, encoding and seed are laid over the built-in curve's defaults, so
    // this must follow the group's creation.
    if (!varl_ec_group_set_params(b.group, params)) return nullptr;
    b.group->from_explicit = 0;
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "decoded-from-explicit")) {
        int v = 0;
        if (!VARL_PARAM_read_int(p, &v)) {
            EC_RAISE_AS("EC_GROUP_new_from_params", EC_R_WRONG_CURVE_PARAMETERS);
            return nullptr;
        }
        // Any positive value becomes 1, while zero and negatives become 0, so from_explicit holds
        // just 0 or 1 here.
        b.group->from_explicit = v > 0 ? 1 : 0;
    }
    return b.take();
}

// Returns from the enclosing function, so it suits only functions returning a pointer, and
// whatever is not held by a Built must be released before it is used.
#define FAIL(reason)                                            \
    do {                                                        \
        EC_RAISE_AS("EC_GROUP_new_from_params", (reason));      \
        return nullptr;                                         \
    } while (0)

}  // namespace

extern "C" {

int varl_ec_key_group_set_params(EC_GROUP** slot, const VARL_PARAM* params) {
    const bool changes = VARL_PARAM_find_const(params, "point-format") != nullptr ||
                         VARL_PARAM_find_const(params, "encoding") != nullptr ||
                         VARL_PARAM_find_const(params, "seed") != nullptr;
    // The group in the slot may be shared with other holders, so a private one is obtained before
    // anything is written. With none of the three records present nothing is written and the
    // sharing is kept.
    if (changes && !varl_ec_group_own(slot)) return 0;
    return varl_ec_group_set_params(*slot, params);
}

// Records are applied in turn and absent ones are skipped, so an empty set returns 1. A failure
// does not undo earlier steps: a valid point format stays assigned when the encoding after it is
// refused.
int varl_ec_group_set_params(EC_GROUP* group, const VARL_PARAM* params) {
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "point-format")) {
        int form = 0;
        if (!varl_ec_point_format_param_to_id(p, &form)) {
            EC_RAISE(EC_R_INVALID_FORM);
            return 0;
        }
        EC_GROUP_assign_point_form(group, form);
    }
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "encoding")) {
        int kind = 0;
        if (!varl_ec_encoding_param_to_id(p, &kind)) {
            EC_RAISE(EC_R_INVALID_ENCODING);
            return 0;
        }
        EC_GROUP_assign_encoding_kind(group, kind);
    }
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "seed")) {
        if (p->data_type != VARL_PARAM_OCTET_STRING ||
            EC_GROUP_set_seed(group, static_cast<const unsigned char*>(p->data), p->data_size) == 0) {
            EC_RAISE(EC_R_INVALID_SEED);
            return 0;
        }
    }
    return 1;
}

EC_GROUP* EC_GROUP_new_from_params(const VARL_PARAM* params, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    // A curve name takes precedence: when it is present, the explicit field, coefficients and
    // generator are not read at all.
    if (const VARL_PARAM* name = VARL_PARAM_find_const(params, "group"))
        return group_from_name(name, params, libctx, propq);

    Built b;
    if ((b.ctx = BN_CTX_new_ex(libctx)) == nullptr) FAIL(ERR_R_MALLOC_FAILURE);
    BN_CTX_start(b.ctx);
    BIGNUM* p = BN_CTX_get(b.ctx);
    BIGNUM* a = BN_CTX_get(b.ctx);
    BIGNUM* bb = BN_CTX_get(b.ctx);
    BIGNUM* order = BN_CTX_get(b.ctx);
    // Testing the last one is enough, because once BN_CTX_get fails the later calls on that
    // context fail too.
    if (order == nullptr) FAIL(ERR_R_MALLOC_FAILURE);

    const VARL_PARAM* ft = VARL_PARAM_find_const(params, "field-type");
    if (ft == nullptr || ft->data_type != VARL_PARAM_UTF8_STRING || ft->data == nullptr) FAIL(EC_R_INVALID_FIELD);
    const char* field = static_cast<const char*>(ft->data);
    const bool prime = same_ignoring_case(field, "prime-field");
    if (!prime && !same_ignoring_case(field, "characteristic-two-field")) FAIL(EC_R_UNSUPPORTED_FIELD);

    if (!VARL_PARAM_read_bignum(VARL_PARAM_find_const(params, "a"), &a)) FAIL(EC_R_INVALID_A);
    if (!VARL_PARAM_read_bignum(VARL_PARAM_find_const(params, "b"), &bb)) FAIL(EC_R_INVALID_B);
    if (!VARL_PARAM_read_bignum(VARL_PARAM_find_const(params, "p"), &p)) FAIL(EC_R_INVALID_P);

    int field_bits = 0;
    if (prime) {
        // For a prime field the sign, zero and size tests come before the group is built, so no
        // curve arithmetic is set up on an oversized modulus.
        if (BN_sign_negative(p) || BN_equals_zero(p)) FAIL(EC_R_INVALID_P);
        if (BN_bit_length(p) > kMaxFieldBits) FAIL(EC_R_FIELD_TOO_LARGE);
        if ((b.group = EC_GROUP_new_prime_curve(p, a, bb, b.ctx)) == nullptr) FAIL(ERR_R_EC_LIB);
        field_bits = BN_bit_length(p);
    } else {
        if ((b.group = EC_GROUP_new_binary_curve(p, a, bb, nullptr)) == nullptr) FAIL(ERR_R_EC_LIB);
        // For a binary field the degree is read back from the built group, so the size limit can
        // only be applied afterwards.
        field_bits = EC_GROUP_get_degree(b.group);
        if (field_bits > kMaxFieldBits) FAIL(EC_R_FIELD_TOO_LARGE);
    }

    const VARL_PARAM* seed = VARL_PARAM_find_const(params, "seed");
    if (seed != nullptr) {
        if (seed->data_type != VARL_PARAM_OCTET_STRING) FAIL(EC_R_INVALID_SEED);
        if (EC_GROUP_set_seed(b.group, static_cast<const unsigned char*>(seed->data), seed->data_size) == 0)
            return nullptr;
    }

    const VARL_PARAM* gen = VARL_PARAM_find_const(params, "generator");
    if (gen == nullptr || gen->data_type != VARL_PARAM_OCTET_STRING) FAIL(EC_R_INVALID_GENERATOR);
    if ((b.point = EC_POINT_new(b.group)) == nullptr) return nullptr;
    const auto* enc = static_cast<const unsigned char*>(gen->data);
    if (gen->data_size == 0 || enc == nullptr) FAIL(EC_R_INVALID_GENERATOR);
    // The low bit of the first octet carries the sign of y in compressed forms, so masking it
    // leaves the form: 0x03 gives 0x02, 0x04 stays 0x04. The length test above makes reading
    // enc[0] valid.
    EC_GROUP_assign_point_form(b.group, enc[0] & ~1);
    if (!EC_POINT_oct2point(b.group, b.point, enc, gen->data_size, b.ctx)) FAIL(EC_R_INVALID_GENERATOR);

    // By Hasse's bound a curve over q elements has at most q + 1 + 2*sqrt(q) points, so the order
    // may be one bit longer than the field. With p = 7 (3 bits) that is 13 points, which need 4
    // bits.
    if (!VARL_PARAM_read_bignum(VARL_PARAM_find_const(params, "order"), &order) || BN_sign_negative(order) ||
        BN_equals_zero(order) || BN_bit_length(order) > field_bits + 1)
        FAIL(EC_R_INVALID_GROUP_ORDER);

    // Stays null when no cofactor is given, and is then passed on as null to
    // EC_GROUP_set_generator.
    BIGNUM* cofactor = nullptr;
    if (const VARL_PARAM* h = VARL_PARAM_find_const(params, "cofactor")) {
        cofactor = BN_CTX_get(b.ctx);
        if (cofactor == nullptr || !VARL_PARAM_read_bignum(h, &cofactor)) FAIL(EC_R_INVALID_COFACTOR);
    }
    if (!EC_GROUP_set_generator(b.group, b.point, order, cofactor)) FAIL(EC_R_INVALID_GENERATOR);

    // A probe without seed and with a guessed cofactor finds the built-in
    // curve the parameters describe.
    EC_GROUP* named = nullptr;
    {
        // The lookup works on a copy because b.group must keep its own seed and cofactor in case
        // no built-in curve matches.
        EC_GROUP* probe = varl_ec_group_new_ex(b.group->library_context, b.group->property_query, b.group->method);
        const bool probed = probe != nullptr && EC_GROUP_copy(probe, b.group) &&
                            EC_GROUP_set_seed(probe, nullptr, 0) == 1 &&
                            EC_GROUP_set_generator(probe, b.group->base_point, order, nullptr);
        // Three outcomes: negative for a failure, including a probe that could not be set up, 0
        // for no matching curve, and positive for the curve's nid.
        const int nid = probed ? varl_ec_curve_nid_for_params(probe, b.ctx) : -1;
        // The probe is not held by Built, so it is released before the first FAIL that could leave
        // the block.
        EC_GROUP_release(probe);
        if (nid < 0) FAIL(EC_R_INVALID_NAMED_GROUP_CONVERSION);
        if (nid > 0) {
            if ((named = EC_GROUP_new_by_curve_name_ex(libctx, propq, nid)) == nullptr)
                FAIL(EC_R_INVALID_NAMED_GROUP_CONVERSION);
            EC_GROUP_assign_encoding_kind(named, EC_ENCODING_EXPLICIT);
            // The built-in curve may bring its own seed; when the caller gave none it is removed,
            // so that the result carries no seed that was not in the parameters.
            if (seed == nullptr && EC_GROUP_set_seed(named, nullptr, 0) != 1) {
                EC_GROUP_release(named);
                FAIL(EC_R_INVALID_NAMED_GROUP_CONVERSION);
            }
        }
    }
    if (named != nullptr) {
        // From here Built owns the named group instead; until this swap, failure paths had to
        // release it by hand.
        EC_GROUP_release(b.group);
        b.group = named;
    } else {
        int kind = EC_ENCODING_EXPLICIT;
        if (const VARL_PARAM* e = VARL_PARAM_find_const(params, "encoding")) {
            // No built-in curve matched, so there is no name to encode by and a request for the
            // named form is refused.
            if (!varl_ec_encoding_param_to_id(e, &kind) || kind == EC_ENCODING_NAMED_CURVE)
                FAIL(EC_R_INVALID_ENCODING);
        }
        EC_GROUP_assign_encoding_kind(b.group, EC_ENCODING_EXPLICIT);
    }
    // Set on both paths: a group replaced by its named curve still records that it came from
    // explicit parameters.
    b.group->from_explicit = 1;
    return b.take();
}

}  // extern "C"
