// X9.62 / SEC 1 domain parameters as values of the table-driven codec, the
// SEC 1 private-key value, and the conversions between groups and
// parameters: explicit parameters that equal a built-in curve come back as
// that curve's group (still encoded as explicit parameters).
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "internal/ec_curve.h"
#include "internal/ec_key_impl.h"
#include "internal/mem.h"
#include "varnel/ec_asn1.h"
#include "varnel/objects.h"

using namespace tamzel::ec;

namespace {

namespace a = tamzel::asn1;

// Upper limit for the degree or prime length taken from explicit parameters. field_to_group tests
// it before it builds a group, so oversized input does not reach the curve arithmetic.
constexpr int kMaxFieldBits = 661;
// Object identifiers of the three basis types in NID form. They select the rows of kBasisRows and
// are compared with the basis in both conversion directions, so table and code must use the same
// values.
constexpr int kNidOnBasis = 681;
constexpr int kNidTpBasis = 682;
constexpr int kNidPpBasis = 683;

// The three exponents are embedded as plain int32 members, with no separate allocation. The table
// does not enforce their order; field_to_group does that after decoding.
constexpr auto kPentaFields = a::fields<X9_62_PENTANOMIAL>({
    TAMZEL_ASN1_FIELD(X9_62_PENTANOMIAL, k1, ASN1_FIELD_EMBEDDED, 0, INT32_item),
    TAMZEL_ASN1_FIELD(X9_62_PENTANOMIAL, k2, ASN1_FIELD_EMBEDDED, 0, INT32_item),
    TAMZEL_ASN1_FIELD(X9_62_PENTANOMIAL, k3, ASN1_FIELD_EMBEDDED, 0, INT32_item),
});
constexpr ASN1_ITEM_DEF kPenta = a::sequence<X9_62_PENTANOMIAL>("X9_62_PENTANOMIAL", kPentaFields);

// Each row stores into the same member p, and the object identifier in type decides which item
// describes it. type must therefore be set before p is filled or released, or p would be handled
// as the wrong kind of value.
constexpr ASN1_SELECTOR_ROW kBasisRows[] = {
    {kNidOnBasis, {0, 0, offsetof(X9_62_CHARACTERISTIC_TWO, p), "p.onBasis", {&ASN1_NULL_item}}},
    {kNidTpBasis, {0, 0, offsetof(X9_62_CHARACTERISTIC_TWO, p), "p.tpBasis", {&ASN1_INTEGER_item}}},
    {kNidPpBasis, {0, 0, offsetof(X9_62_CHARACTERISTIC_TWO, p), "p.ppBasis", {&X9_62_PENTANOMIAL_item}}},
};
// An unlisted basis identifier still decodes, as a value of any type. The refusal comes later, in
// field_to_group.
constexpr ASN1_FIELD_DEF kBasisOther = {0, 0, offsetof(X9_62_CHARACTERISTIC_TWO, p), "p.other", {&ASN1_ANY_item}};
// The 3 is the number of rows in kBasisRows and has to change with it.
constexpr ASN1_SELECTOR_DEF kBasisSelector = {0, offsetof(X9_62_CHARACTERISTIC_TWO, type), nullptr, kBasisRows, 3,
                                              &kBasisOther, nullptr};
// type stands before p because the selector reads it to find out how p is to be decoded.
constexpr auto kCharTwoFields = a::fields<X9_62_CHARACTERISTIC_TWO>({
    TAMZEL_ASN1_FIELD(X9_62_CHARACTERISTIC_TWO, m, ASN1_FIELD_EMBEDDED, 0, INT32_item),
    TAMZEL_ASN1_FIELD(X9_62_CHARACTERISTIC_TWO, type, 0, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_SELECT_FIELD(X9_62_CHARACTERISTIC_TWO, p, ASN1_FIELD_SELECT_BY_OBJECT, type,
                             X9_62_CHARACTERISTIC_TWO_selector),
});
constexpr ASN1_ITEM_DEF kCharTwo =
    a::sequence<X9_62_CHARACTERISTIC_TWO>("X9_62_CHARACTERISTIC_TWO", kCharTwoFields);

// The same scheme one level up: a prime field holds a single INTEGER, a binary field a nested
// structure with its own selector.
constexpr ASN1_SELECTOR_ROW kFieldRows[] = {
    {EC_FIELD_PRIME, {0, 0, offsetof(X9_62_FIELDID, p), "p.prime", {&ASN1_INTEGER_item}}},
    {EC_FIELD_CHARACTERISTIC_TWO,
     {0, 0, offsetof(X9_62_FIELDID, p), "p.char_two", {&X9_62_CHARACTERISTIC_TWO_item}}},
};
constexpr ASN1_FIELD_DEF kFieldOther = {0, 0, offsetof(X9_62_FIELDID, p), "p.other", {&ASN1_ANY_item}};
// The 2 must match the number of rows in kFieldRows.
constexpr ASN1_SELECTOR_DEF kFieldSelector = {0, offsetof(X9_62_FIELDID, fieldType), nullptr, kFieldRows, 2,
                                              &kFieldOther, nullptr};
constexpr auto kFieldIdFields = a::fields<X9_62_FIELDID>({
    TAMZEL_ASN1_FIELD(X9_62_FIELDID, fieldType, 0, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_SELECT_FIELD(X9_62_FIELDID, p, ASN1_FIELD_SELECT_BY_OBJECT, fieldType, X9_62_FIELDID_selector),
});
constexpr ASN1_ITEM_DEF kFieldId = a::sequence<X9_62_FIELDID>("X9_62_FIELDID", kFieldIdFields);

// a and b are octet strings rather than integers, so their leading zeros are kept. The seed may be
// absent, which leaves a null pointer that the conversions test for.
constexpr auto kCurveFields = a::fields<X9_62_CURVE>({
    TAMZEL_ASN1_FIELD(X9_62_CURVE, a, 0, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(X9_62_CURVE, b, 0, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(X9_62_CURVE, seed, ASN1_FIELD_OPTIONAL, 0, ASN1_BIT_STRING_item),
});
constexpr ASN1_ITEM_DEF kCurve = a::sequence<X9_62_CURVE>("X9_62_CURVE", kCurveFields);

// The member order is the order on the wire. Only cofactor may be missing; a null order or base is
// still checked when a group is built.
constexpr auto kParamsFields = a::fields<ECPARAMETERS>({
    TAMZEL_ASN1_FIELD(ECPARAMETERS, version, ASN1_FIELD_EMBEDDED, 0, INT32_item),
    TAMZEL_ASN1_FIELD(ECPARAMETERS, fieldID, 0, 0, X9_62_FIELDID_item),
    TAMZEL_ASN1_FIELD(ECPARAMETERS, curve, 0, 0, X9_62_CURVE_item),
    TAMZEL_ASN1_FIELD(ECPARAMETERS, base, 0, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(ECPARAMETERS, order, 0, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(ECPARAMETERS, cofactor, ASN1_FIELD_OPTIONAL, 0, ASN1_INTEGER_item),
});
constexpr ASN1_ITEM_DEF kParams = a::sequence<ECPARAMETERS>("ECPARAMETERS", kParamsFields);

// The position of an alternative is the number kept in type: 0 for a curve name, 1 for explicit
// parameters, 2 for implicitlyCA. The conversions below and read_ecpkparameters compare against
// these numbers, so the rows must not be reordered.
constexpr auto kPkParamsFields = a::alternatives<ECPKPARAMETERS>({
    TAMZEL_ASN1_FIELD(ECPKPARAMETERS, value.named_curve, 0, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_FIELD(ECPKPARAMETERS, value.parameters, 0, 0, ECPARAMETERS_item),
    TAMZEL_ASN1_FIELD(ECPKPARAMETERS, value.implicitlyCA, 0, 0, ASN1_NULL_item),
});
constexpr ASN1_ITEM_DEF kPkParams =
    a::choice<ECPKPARAMETERS>("ECPKPARAMETERS", offsetof(ECPKPARAMETERS, type), kPkParamsFields);

// The private-key octets are wiped before the value is freed.
int wipe_private(int event, ASN1_VALUE** pval, const ASN1_ITEM_DEF*, void*) {
    // The wipe has to run on the event before freeing, while privateKey still points to its
    // octets. A value that was only partly built may have no octets, hence the null tests.
    if (event == ASN1_EVENT_FREE_BEFORE && *pval != nullptr) {
        auto* k = reinterpret_cast<EC_PRIVATEKEY*>(*pval);
        if (k->privateKey != nullptr && k->privateKey->data != nullptr)
            VARNEL_wipe(k->privateKey->data, static_cast<size_t>(k->privateKey->length));
    }
    // Returning 1 for every event lets the codec carry on with its normal work.
    return 1;
}
constexpr ASN1_SEQ_HOOKS kPrivHooks = a::seq_hooks<EC_PRIVATEKEY>(0, &wipe_private);
// The explicit context tags 0 and 1 correspond to the octets A0 and A1 that the hand-written
// encoder uses, so both describe the same layout. Both tagged members are optional.
constexpr auto kPrivFields = a::fields<EC_PRIVATEKEY>({
    TAMZEL_ASN1_FIELD(EC_PRIVATEKEY, version, ASN1_FIELD_EMBEDDED, 0, INT32_item),
    TAMZEL_ASN1_FIELD(EC_PRIVATEKEY, privateKey, 0, 0, ASN1_OCTET_STRING_item),
    TAMZEL_ASN1_FIELD(EC_PRIVATEKEY, parameters, ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_OPTIONAL, 0,
                      ECPKPARAMETERS_item),
    TAMZEL_ASN1_FIELD(EC_PRIVATEKEY, publicKey, ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_OPTIONAL, 1,
                      ASN1_BIT_STRING_item),
});
// The hooks are attached here; without them the private octets would be freed unwiped.
constexpr ASN1_ITEM_DEF kPriv = a::sequence<EC_PRIVATEKEY>("EC_PRIVATEKEY", kPrivFields, &kPrivHooks);

// Allocates a value from its item table and records the failure itself, so callers only need to
// test for null. T must be the type the table describes, because the cast cannot check it.
template <class T>
T* create(const ASN1_ITEM_DEF* it) {
    T* v = reinterpret_cast<T*>(ASN1_item_create(it));
    if (v == nullptr) EC_RAISE(ERR_R_MALLOC_FAILURE);
    return v;
}
// Must be given the table the value was created with, since that table determines which members
// are freed.
template <class T>
void release(T* v, const ASN1_ITEM_DEF* it) {
    ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(v), it);
}

// A BIT STRING whose unused-bit count is explicitly 0.
void no_unused_bits(ASN1_BIT_STRING* s) {
    // The low three bits of flags hold the count of unused bits, and the extra flag marks that
    // count as given. A seed may end in zero bits, and these are part of its value.
    s->flags = (s->flags & ~0x07) | ASN1_STRING_FLAG_BITS_LEFT;
}

// The field identifier of the group, in place of the old one.
bool group_to_field_id(const EC_GROUP* g, X9_62_FIELDID** out) {
    // Builds a complete new identifier on the side and swaps it in at the end, so a failure leaves
    // *out as it was. fieldType is set before p, which lets release choose the right item for a
    // half-built value.
    const int kind = g->method->field_kind;
    auto* f = create<X9_62_FIELDID>(&kFieldId);
    if (f == nullptr) return false;
    bool ok = false;
    do {
        if (kind != EC_FIELD_PRIME && kind != EC_FIELD_CHARACTERISTIC_TWO) {
            EC_RAISE(EC_R_UNSUPPORTED_FIELD);
            break;
        }
        if ((f->fieldType = OBJ_nid2obj(kind)) == nullptr) {
            EC_RAISE(ERR_R_OBJ_LIB);
            break;
        }
        if (kind == EC_FIELD_PRIME) {
            BIGNUM* p = BN_new();
            if (p == nullptr) {
                EC_RAISE(ERR_R_MALLOC_FAILURE);
                break;
            }
            // Only the prime is wanted, so the other outputs are passed as null.
            if (!EC_GROUP_get_curve(g, p, nullptr, nullptr, nullptr)) {
                EC_RAISE(ERR_R_EC_LIB);
            } else if ((f->p.prime = ASN1_INTEGER_from_bignum(p, nullptr)) == nullptr) {
                EC_RAISE(ERR_R_ASN1_LIB);
            } else {
                ok = true;
            }
            // The INTEGER holds its own copy of the prime, so the temporary number is destroyed
            // whether or not the conversion worked.
            BN_destroy(p);
            break;
        }
        auto* two = create<X9_62_CHARACTERISTIC_TWO>(&kCharTwo);
        if (two == nullptr) break;
        // Attached at once, so that releasing f on a later failure also frees two.
        f->p.char_two = two;
        two->m = EC_GROUP_get_degree(g);
        const int basis = EC_GROUP_query_basis_kind(g);
        if (basis == 0) {
            EC_RAISE(ERR_R_EC_LIB);
            break;
        }
        // Set before any member of p, because the selector uses it when the value is encoded or
        // released.
        if ((two->type = OBJ_nid2obj(basis)) == nullptr) {
            EC_RAISE(ERR_R_OBJ_LIB);
            break;
        }
        if (basis == kNidTpBasis) {
            unsigned int k = 0;
            // A trinomial needs only its middle exponent: x^233 + x^74 + 1 is stored as m = 233
            // and k = 74.
            if (!EC_GROUP_get_trinomial_basis(g, &k)) break;
            if ((two->p.tpBasis = ASN1_INTEGER_create()) == nullptr) {
                EC_RAISE(ERR_R_MALLOC_FAILURE);
                break;
            }
            if (!ASN1_INTEGER_assign_long(two->p.tpBasis, static_cast<long>(k))) {
                EC_RAISE(ERR_R_ASN1_LIB);
                break;
            }
        } else if (basis == kNidPpBasis) {
            // A pentanomial stores its three middle exponents in rising order. For x^163 + x^7 +
            // x^6 + x^3 + 1 they are 3, 6 and 7.
            unsigned int k1 = 0, k2 = 0, k3 = 0;
            if (!EC_GROUP_get_pentanomial_basis(g, &k1, &k2, &k3)) break;
            if ((two->p.ppBasis = create<X9_62_PENTANOMIAL>(&kPenta)) == nullptr) break;
            two->p.ppBasis->k1 = static_cast<int32_t>(k1);
            two->p.ppBasis->k2 = static_cast<int32_t>(k2);
            two->p.ppBasis->k3 = static_cast<int32_t>(k3);
        } else if ((two->p.onBasis = ASN1_NULL_create()) == nullptr) {
            EC_RAISE(ERR_R_MALLOC_FAILURE);
            break;
        }
        ok = true;
    } while (false);
    if (!ok) {
        release(f, &kFieldId);
        return false;
    }
    // The old identifier is released only now, when its replacement is complete.
    release(*out, &kFieldId);
    *out = f;
    return true;
}

// a and b left-padded to the field's octet length, and the seed.
bool group_to_curve(const EC_GROUP* g, X9_62_CURVE** pcurve) {
    // A curve created here is stored in *pcurve straight away, so the owning parameters release it
    // if a later step fails.
    if (*pcurve == nullptr && (*pcurve = create<X9_62_CURVE>(&kCurve)) == nullptr) return false;
    X9_62_CURVE* c = *pcurve;
    if (c->a == nullptr || c->b == nullptr) {
        EC_RAISE(ERR_R_EC_LIB);
        return false;
    }
    BIGNUM* av = BN_new();
    BIGNUM* bv = BN_new();
    // Rounds the degree up to whole octets: 521 bits give (521 + 7) / 8 = 66. Both coefficients
    // are padded to this size, so a small value such as 3 is still written in full length.
    const size_t len = (static_cast<size_t>(EC_GROUP_get_degree(g)) + 7) / 8;
    // One buffer holds a in its first half and b in its second. The extra octet keeps the request
    // above zero.
    auto* buf = static_cast<unsigned char*>(VARL_malloc(2 * len + 1));
    bool ok = false;
    if (av == nullptr || bv == nullptr || buf == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
    } else if (!EC_GROUP_get_curve(g, nullptr, av, bv, nullptr)) {
        EC_RAISE(ERR_R_EC_LIB);
    } else if (BN_to_bytes_be_padded(av, buf, static_cast<int>(len)) < 0 ||
               BN_to_bytes_be_padded(bv, buf + len, static_cast<int>(len)) < 0) {
        EC_RAISE(ERR_R_BN_LIB);
    } else if (!ASN1_OCTET_STRING_assign(c->a, buf, static_cast<int>(len)) ||
               !ASN1_OCTET_STRING_assign(c->b, buf + len, static_cast<int>(len))) {
        EC_RAISE(ERR_R_ASN1_LIB);
    } else if (g->seed_bytes != nullptr) {
        if (c->seed == nullptr && (c->seed = ASN1_BIT_STRING_create()) == nullptr) {
            EC_RAISE(ERR_R_MALLOC_FAILURE);
        } else if (!ASN1_BIT_STRING_assign(c->seed, g->seed_bytes, static_cast<int>(g->seed_length))) {
            EC_RAISE(ERR_R_ASN1_LIB);
        } else {
            // Done after the assignment, so that the flags describe the octets just stored.
            no_unused_bits(c->seed);
            ok = true;
        }
    } else {
        ASN1_BIT_STRING_destroy(c->seed);
        c->seed = nullptr;
        ok = true;
    }
    // Both octet strings took copies, so the shared buffer can go on every path.
    VARL_free(buf);
    BN_destroy(av);
    BN_destroy(bv);
    return ok;
}

// The built-in curve equal to the group with its seed and cofactor set
// aside: its NID, 0 none, -1 failure.
int builtin_curve_of(const EC_GROUP* g, BN_CTX* ctx) {
    // Works on a duplicate, because clearing the seed and the cofactor must not alter the group
    // the caller will keep if no curve matches.
    EC_GROUP* dup = EC_GROUP_duplicate(g);
    int nid = -1;
    // Passing null for the cofactor when setting the generator again is what takes it out of the
    // comparison. A failed step leaves nid at -1, which the caller tells apart from 0.
    if (dup != nullptr && EC_GROUP_set_seed(dup, nullptr, 0) == 1 &&
        EC_GROUP_set_generator(dup, g->base_point, g->group_order, nullptr))
        nid = varl_ec_curve_nid_for_params(dup, ctx);
    EC_GROUP_release(dup);
    return nid;
}

// The field part of explicit parameters to a group (without generator).
EC_GROUP* field_to_group(const X9_62_FIELDID* f, const BIGNUM* av, const BIGNUM* bv, int* field_bits) {
    const int kind = OBJ_object_to_nid(f->fieldType);
    if (kind == EC_FIELD_CHARACTERISTIC_TWO) {
        const X9_62_CHARACTERISTIC_TWO* two = f->p.char_two;
        if (two == nullptr) {
            EC_RAISE(EC_R_ASN1_ERROR);
            return nullptr;
        }
        const int32_t m = two->m;
        // Only the upper bound is tested here. A zero or negative m fails the basis checks below,
        // which demand exponents above 0 and below m.
        if (m > kMaxFieldBits) {
            EC_RAISE(EC_R_FIELD_TOO_LARGE);
            return nullptr;
        }
        BIGNUM* poly = BN_new();
        if (poly == nullptr) {
            EC_RAISE(ERR_R_MALLOC_FAILURE);
            return nullptr;
        }
        bool ok = false;
        const int basis = OBJ_object_to_nid(two->type);
        if (basis == kNidTpBasis) {
            // Zero is a placeholder that avoids reading a missing value; the null test comes first
            // in the chain below.
            const long k = two->p.tpBasis != nullptr ? ASN1_INTEGER_value(two->p.tpBasis) : 0;
            if (two->p.tpBasis == nullptr)
                EC_RAISE(EC_R_ASN1_ERROR);
            else if (!(m > k && k > 0))
                EC_RAISE(EC_R_INVALID_TRINOMIAL_BASIS);
            else
                ok = BN_enable_bit(poly, m) && BN_enable_bit(poly, static_cast<int>(k)) && BN_enable_bit(poly, 0);
        } else if (basis == kNidPpBasis) {
            const X9_62_PENTANOMIAL* pp = two->p.ppBasis;
            if (pp == nullptr)
                EC_RAISE(EC_R_ASN1_ERROR);
            else if (!(m > pp->k3 && pp->k3 > pp->k2 && pp->k2 > pp->k1 && pp->k1 > 0))
                EC_RAISE(EC_R_INVALID_PENTANOMIAL_BASIS);
            else
                ok = BN_enable_bit(poly, m) && BN_enable_bit(poly, pp->k3) && BN_enable_bit(poly, pp->k2) &&
                     BN_enable_bit(poly, pp->k1) && BN_enable_bit(poly, 0);
        } else if (basis == kNidOnBasis) {
            EC_RAISE(EC_R_NOT_IMPLEMENTED);
        } else {
            EC_RAISE(EC_R_ASN1_ERROR);
        }
        // When ok is false because of a bad basis, the error has already been raised, so only a
        // failed group creation is reported after this.
        EC_GROUP* g = ok ? EC_GROUP_new_binary_curve(poly, av, bv, nullptr) : nullptr;
        BN_destroy(poly);
        if (ok && g == nullptr) EC_RAISE(ERR_R_EC_LIB);
        *field_bits = m;
        return g;
    }
    if (kind != EC_FIELD_PRIME) {
        EC_RAISE(EC_R_INVALID_FIELD);
        return nullptr;
    }
    if (f->p.prime == nullptr) {
        EC_RAISE(EC_R_ASN1_ERROR);
        return nullptr;
    }
    BIGNUM* p = ASN1_INTEGER_to_bignum(f->p.prime, nullptr);
    EC_GROUP* g = nullptr;
    if (p == nullptr) {
        // Sign and zero are ruled out first, since the bit length used in the next test says
        // nothing about the sign.
        EC_RAISE(ERR_R_ASN1_LIB);
    } else if (BN_sign_negative(p) || BN_equals_zero(p)) {
        EC_RAISE(EC_R_INVALID_FIELD);
    } else if (BN_bit_length(p) > kMaxFieldBits) {
        EC_RAISE(EC_R_FIELD_TOO_LARGE);
    } else if ((g = EC_GROUP_new_prime_curve(p, av, bv, nullptr)) == nullptr) {
        EC_RAISE(ERR_R_EC_LIB);
    } else {
        *field_bits = BN_bit_length(p);
    }
    BN_destroy(p);
    return g;
}

}  // namespace

extern "C" {

TAMZEL_ASN1_ITEM(EC_PRIVATEKEY, EC_PRIVATEKEY, kPriv)
TAMZEL_ASN1_ITEM(ECPKPARAMETERS, ECPKPARAMETERS, kPkParams)

const ASN1_ITEM_DEF* X9_62_PENTANOMIAL_item(void) { return &kPenta; }
X9_62_PENTANOMIAL* X9_62_PENTANOMIAL_create(void) { return create<X9_62_PENTANOMIAL>(&kPenta); }
void X9_62_PENTANOMIAL_destroy(X9_62_PENTANOMIAL* v) { release(v, &kPenta); }
const ASN1_ITEM_DEF* X9_62_CHARACTERISTIC_TWO_item(void) { return &kCharTwo; }
X9_62_CHARACTERISTIC_TWO* X9_62_CHARACTERISTIC_TWO_create(void) { return create<X9_62_CHARACTERISTIC_TWO>(&kCharTwo); }
void X9_62_CHARACTERISTIC_TWO_destroy(X9_62_CHARACTERISTIC_TWO* v) { release(v, &kCharTwo); }
const ASN1_ITEM_DEF* X9_62_FIELDID_item(void) { return &kFieldId; }
const ASN1_ITEM_DEF* X9_62_CURVE_item(void) { return &kCurve; }
const ASN1_ITEM_DEF* ECPARAMETERS_item(void) { return &kParams; }
ECPARAMETERS* ECPARAMETERS_create(void) { return create<ECPARAMETERS>(&kParams); }
void ECPARAMETERS_destroy(ECPARAMETERS* v) { release(v, &kParams); }
// The select field in kCharTwoFields refers to this function by name, and the codec gets the basis
// rows through it.
const ASN1_SELECTOR_DEF* X9_62_CHARACTERISTIC_TWO_selector(void) { return &kBasisSelector; }
const ASN1_SELECTOR_DEF* X9_62_FIELDID_selector(void) { return &kFieldSelector; }

// Fills params, or a new value when it is null, with the complete explicit description of the
// group. On failure only a value made here is released. A caller's own value stays allocated but
// may be partly updated.
ECPARAMETERS* EC_GROUP_get_ecparameters(const EC_GROUP* g, ECPARAMETERS* params) {
    const bool made = params == nullptr;
    if (made && (params = create<ECPARAMETERS>(&kParams)) == nullptr) return nullptr;
    bool ok = false;
    unsigned char* base = nullptr;
    do {
        params->version = 1;
        if (!group_to_field_id(g, &params->fieldID)) {
            EC_RAISE(ERR_R_EC_LIB);
            break;
        }
        if (!group_to_curve(g, &params->curve)) break;
        if (g->base_point == nullptr) {
            EC_RAISE(EC_R_UNDEFINED_GENERATOR);
            break;
        }
        // Encoded in the group's point_form, so a group set to compressed points writes a
        // compressed generator.
        const size_t len = EC_POINT_point2buf(g, g->base_point, g->point_form, &base, nullptr);
        if (len == 0) {
            EC_RAISE(ERR_R_EC_LIB);
            break;
        }
        if (params->base == nullptr && (params->base = ASN1_OCTET_STRING_create()) == nullptr) {
            EC_RAISE(ERR_R_MALLOC_FAILURE);
            break;
        }
        ASN1_STRING_adopt(params->base, base, static_cast<int>(len));
        // The octet string owns the buffer now. Clearing base keeps the cleanup below from freeing
        // it a second time.
        base = nullptr;
        if (g->group_order == nullptr) {
            EC_RAISE(ERR_R_EC_LIB);
            break;
        }
        // The existing INTEGER is offered for reuse. The result goes to a local first, so a null
        // return does not overwrite the pointer still held in params.
        ASN1_INTEGER* order = ASN1_INTEGER_from_bignum(g->group_order, params->order);
        if (order == nullptr) {
            EC_RAISE(ERR_R_ASN1_LIB);
            break;
        }
        params->order = order;
        // A null or zero cofactor counts as unknown, and the optional member is not written from
        // it.
        if (g->group_cofactor != nullptr && !BN_equals_zero(g->group_cofactor)) {
            ASN1_INTEGER* h = ASN1_INTEGER_from_bignum(g->group_cofactor, params->cofactor);
            if (h == nullptr) {
                EC_RAISE(ERR_R_ASN1_LIB);
                break;
            }
            params->cofactor = h;
        }
        ok = true;
    } while (false);
    VARL_free(base);
    if (!ok) {
        if (made) release(params, &kParams);
        return nullptr;
    }
    return params;
}

// Writes a curve name or explicit parameters according to encoding_kind. Unlike
// EC_GROUP_get_ecparameters, it releases params on failure even when the caller supplied it, so
// the caller must not use or free that pointer afterwards.
ECPKPARAMETERS* EC_GROUP_get_ecpkparameters(const EC_GROUP* g, ECPKPARAMETERS* params) {
    if (params == nullptr) {
        if ((params = create<ECPKPARAMETERS>(&kPkParams)) == nullptr) return nullptr;
    } else if (params->type == 0) {
        ASN1_OBJECT_destroy(params->value.named_curve);
        params->value.named_curve = nullptr;
    } else if (params->type == 1) {
        release(params->value.parameters, &kParams);
        params->value.parameters = nullptr;
    } else if (params->type == 2) {
        ASN1_NULL_destroy(params->value.implicitlyCA);
        params->value.implicitlyCA = nullptr;
    }
    bool ok = false;
    if (g->encoding_kind == EC_ENCODING_NAMED_CURVE) {
        // A group marked as named but without a curve NID cannot be written by name. It fails
        // rather than falling back to explicit parameters.
        if (g->curve_nid != 0) {
            ASN1_OBJECT* obj = OBJ_nid2obj(g->curve_nid);
            // Some objects may have a NID but no identifier octets, and those cannot be encoded.
            if (obj == nullptr || OBJ_content_length(obj) <= 0) {
                EC_RAISE(EC_R_MISSING_OID);
            } else {
                params->type = 0;
                params->value.named_curve = obj;
                ok = true;
            }
        }
    } else if ((params->value.parameters = EC_GROUP_get_ecparameters(g, nullptr)) != nullptr) {
        params->type = 1;
        ok = true;
    }
    if (!ok) {
        release(params, &kPkParams);  // its choice holds nothing by now
        return nullptr;
    }
    return params;
}

// Builds the group in stages: field and coefficients, seed, generator, then order and cofactor.
// Finally it looks for a matching built-in curve. The early test covers the pointers needed up to
// the field stage; order and base are tested where they are first needed.
EC_GROUP* EC_GROUP_new_from_ecparameters(const ECPARAMETERS* params) {
    if (params == nullptr || params->fieldID == nullptr || params->fieldID->fieldType == nullptr ||
        params->fieldID->p.ptr == nullptr || params->curve == nullptr || params->curve->a == nullptr ||
        params->curve->a->data == nullptr || params->curve->b == nullptr || params->curve->b->data == nullptr) {
        EC_RAISE(EC_R_ASN1_ERROR);
        return nullptr;
    }
    const X9_62_CURVE* c = params->curve;
    BIGNUM* av = BN_from_bytes_be(c->a->data, c->a->length, nullptr);
    BIGNUM* bv = BN_from_bytes_be(c->b->data, c->b->length, nullptr);
    BIGNUM* n = nullptr;
    BIGNUM* h = nullptr;
    EC_GROUP* g = nullptr;
    EC_POINT* point = nullptr;
    BN_CTX* ctx = nullptr;
    bool ok = false;
    do {
        if (av == nullptr || bv == nullptr) {
            EC_RAISE(ERR_R_BN_LIB);
            break;
        }
        int field_bits = 0;
        if ((g = field_to_group(params->fieldID, av, bv, &field_bits)) == nullptr) break;
        if (c->seed != nullptr) {
            // A seed that is present must have content. An absent one is fine and leaves the group
            // without a seed.
            if (c->seed->length == 0) {
                EC_RAISE(EC_R_ASN1_ERROR);
                break;
            }
            if (EC_GROUP_set_seed(g, c->seed->data, static_cast<size_t>(c->seed->length)) == 0) {
                EC_RAISE(ERR_R_MALLOC_FAILURE);
                break;
            }
        }
        // The length is tested as well as the pointer, since the first octet of base is read next.
        if (params->order == nullptr || params->base == nullptr || params->base->data == nullptr ||
            params->base->length == 0) {
            EC_RAISE(EC_R_ASN1_ERROR);
            break;
        }
        if ((point = EC_POINT_new(g)) == nullptr) {
            EC_RAISE(ERR_R_EC_LIB);
            break;
        }
        // The low bit of the first octet only carries the parity of y, so it is masked off: 02 and
        // 03 both give form 2, and 04 stays 4. The group thus remembers how the generator was
        // encoded.
        EC_GROUP_assign_point_form(g, params->base->data[0] & ~1);
        if (!EC_POINT_oct2point(g, point, params->base->data, static_cast<size_t>(params->base->length), nullptr)) {
            EC_RAISE(ERR_R_EC_LIB);
            break;
        }
        if ((n = ASN1_INTEGER_to_bignum(params->order, nullptr)) == nullptr) {
            EC_RAISE(ERR_R_ASN1_LIB);
            break;
        }
        // A curve over a field of q elements has at most q + 1 + 2*sqrt(q) points, so the order
        // can exceed the field by one bit at most. With a 256-bit field, 257 bits still pass and
        // 258 are refused.
        if (BN_sign_negative(n) || BN_equals_zero(n) || BN_bit_length(n) > field_bits + 1) {
            EC_RAISE(EC_R_INVALID_GROUP_ORDER);
            break;
        }
        // With no cofactor in the input h stays null and is passed on that way.
        if (params->cofactor != nullptr && (h = ASN1_INTEGER_to_bignum(params->cofactor, nullptr)) == nullptr) {
            EC_RAISE(ERR_R_ASN1_LIB);
            break;
        }
        if (!EC_GROUP_set_generator(g, point, n, h)) {
            EC_RAISE(ERR_R_EC_LIB);
            break;
        }
        if ((ctx = BN_CTX_new_ex(nullptr)) == nullptr) {
            EC_RAISE(ERR_R_BN_LIB);
            break;
        }
        // The lookup needs generator and order in place, so it comes after EC_GROUP_set_generator.
        const int nid = builtin_curve_of(g, ctx);
        if (nid < 0) {
            EC_RAISE(ERR_R_EC_LIB);
            break;
        }
        if (nid > 0) {
            // The built-in curve's group, still encoded as explicit
            // parameters; without a seed in the input it has none either.
            EC_GROUP* named = EC_GROUP_new_by_curve_nid(nid);
            if (named == nullptr) {
                EC_RAISE(ERR_R_EC_LIB);
                break;
            }
            // The group built from the input is dropped in favour of the built-in one. It is
            // released only after the replacement exists, so g remains valid for the cleanup if
            // creation fails.
            EC_GROUP_release(g);
            g = named;
            EC_GROUP_assign_encoding_kind(g, EC_ENCODING_EXPLICIT);
            if (c->seed == nullptr && EC_GROUP_set_seed(g, nullptr, 0) != 1) break;
        }
        ok = true;
    } while (false);
    // The point and the numbers were only inputs to the group, so they are released on success as
    // well.
    EC_POINT_release(point);
    for (BIGNUM* v : {av, bv, n, h}) BN_destroy(v);
    BN_CTX_destroy(ctx);
    if (!ok) {
        EC_GROUP_release(g);
        return nullptr;
    }
    return g;
}

// Turns each choice into a group and records in it how it was described, so that encoding it again
// uses the same form.
EC_GROUP* EC_GROUP_new_from_ecpkparameters(const ECPKPARAMETERS* params) {
    if (params == nullptr) {
        EC_RAISE(EC_R_MISSING_PARAMETERS);
        return nullptr;
    }
    EC_GROUP* g = nullptr;
    switch (params->type) {
        case 0: {
            const int nid = OBJ_object_to_nid(params->value.named_curve);
            // NID 0 means that the identifier is unknown. A known object that is not a supported
            // curve fails in the second half of the test, and both cases report the same error.
            if (nid == 0 || (g = EC_GROUP_new_by_curve_nid(nid)) == nullptr) {
                EC_RAISE(EC_R_EC_GROUP_NEW_BY_NAME_FAILURE);
                return nullptr;
            }
            EC_GROUP_assign_encoding_kind(g, EC_ENCODING_NAMED_CURVE);
            return g;
        }
        case 1:
            if ((g = EC_GROUP_new_from_ecparameters(params->value.parameters)) == nullptr) {
                EC_RAISE(ERR_R_EC_LIB);
                return nullptr;
            }
            EC_GROUP_assign_encoding_kind(g, EC_ENCODING_EXPLICIT);
            return g;
        case 2:
            return nullptr;  // implicitly CA: no group, and no error
        default:
            EC_RAISE(EC_R_ASN1_ERROR);
            return nullptr;
    }
}

}  // extern "C"
