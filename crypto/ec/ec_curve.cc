// The built-in curve table: groups by NID, the curve names, and matching
// explicit parameters against the table.
#include <cstring>

#include "internal/context.h"
#include "internal/ec_curve.h"
#include "internal/ec_impl.h"
#include "internal/mem.h"
#include "varnel/objects.h"

using namespace tamzel::ec;

namespace {

// Serves groups from one constant table and finds the row that a given group equals. A lookup by
// NID finds the row, takes the library context's prototype for it, building that from the row's
// data block on first use, and returns a copy. The reverse lookup writes a group's numbers out in
// the layout of a data block and compares bytes, so both directions depend on the same format,
// which CurveData reads. Prototypes are shared between threads and are published through an atomic
// cell; the table itself is never written.
struct EC_BUILTIN_CURVE {
    int32_t nid;
    // Read through CurveData; the header words inside the block are what tells its size, so they
    // must agree with the bytes that follow.
    const uint8_t* data;
    // Null picks the general prime or binary method by the field word of the data block.
    const EC_ARITH_METHOD* (*method)(void);
    const char* comment;
};

#include "crypto/ec/ec_curve_data.inc"

constexpr size_t kCurveCount = sizeof(kBuiltinCurves) / sizeof(kBuiltinCurves[0]);
// Adding or dropping a row in the included table means changing this number; the prototype array
// and the listing follow kCurveCount by themselves.
static_assert(kCurveCount == 82);

// A row's data block: four big-endian header words, the seed, then p, a,
// b, x, y and the order as L octets each.
class CurveData {
public:
    explicit CurveData(const uint8_t* raw) : raw_(raw) {}
    int field_nid() const { return static_cast<int>(word(0)); }
    size_t seed_length() const { return word(1); }
    size_t param_length() const { return word(2); }
    uint32_t cofactor() const { return word(3); }
    const uint8_t* seed() const { return raw_ + 16; }
    // Parameter k: 0 p, 1 a, 2 b, 3 x, 4 y, 5 order.
    const uint8_t* param(int k) const { return raw_ + 16 + seed_length() + static_cast<size_t>(k) * param_length(); }
    // With a 20-octet seed and 32-octet parameters, x (k = 3) is read from offset 16 + 20 + 3 * 32
    // = 132.
    BIGNUM* read(int k, BIGNUM* into) const {
        return BN_from_bytes_be(param(k), static_cast<int>(param_length()), into);
    }

private:
    // Assembled byte by byte, so host byte order and alignment don't matter. The casts come before
    // the shifts because a byte of 0x80 or more shifted left by 24 would overflow int.
    uint32_t word(int i) const {
        const uint8_t* w = raw_ + 4 * i;
        return static_cast<uint32_t>(w[0]) << 24 | static_cast<uint32_t>(w[1]) << 16 |
               static_cast<uint32_t>(w[2]) << 8 | w[3];
    }
    const uint8_t* raw_;
};

const EC_BUILTIN_CURVE* row_of_nid(int nid) {
    if (nid <= 0) return nullptr;
    for (const EC_BUILTIN_CURVE& c : kBuiltinCurves)
        if (c.nid == nid) return &c;
    return nullptr;
}

struct NistName {
    const char* name;
    int nid;
};
constexpr NistName kNistNames[] = {
    {"B-163", 723}, {"B-233", 727}, {"B-283", 730}, {"B-409", 732}, {"B-571", 734},
    {"K-163", 721}, {"K-233", 726}, {"K-283", 729}, {"K-409", 731}, {"K-571", 733},
    {"P-192", 409}, {"P-224", 713}, {"P-256", 415}, {"P-384", 715}, {"P-521", 716},
};

// Folds ASCII letters only, so the result doesn't depend on the locale.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (ascii_lower(*a) != ascii_lower(*b)) return false;
    // At least one string has ended here, and they are equal only if both have: "ab" against "abc"
    // compares the terminator with 'c' and fails.
    return *a == *b;
}

struct BnFree {
    void operator()(BIGNUM* b) const { BN_destroy(b); }
};
struct PointFree {
    void operator()(EC_POINT* p) const { EC_POINT_release(p); }
};

EC_GROUP* ec_group_new_from_data(VARL_LIBRARY_CONTEXT* libctx, const EC_BUILTIN_CURVE& row) {
    const CurveData data(row.data);
    BN_CTX* ctx = BN_CTX_new_ex(libctx);
    if (ctx == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    EC_GROUP* group = nullptr;
    EC_POINT* point = nullptr;
    BIGNUM* p = data.read(0, nullptr);
    BIGNUM* a = data.read(1, nullptr);
    BIGNUM* b = data.read(2, nullptr);
    BIGNUM* x = nullptr;
    BIGNUM* y = nullptr;
    BIGNUM* order = nullptr;
    BIGNUM* cofactor = nullptr;
    bool ok = false;
    // Runs once; each failure breaks out to the shared cleanup below with ok still false.
    do {
        if (p == nullptr || a == nullptr || b == nullptr) {
            EC_RAISE(ERR_R_BN_LIB);
            break;
        }
        if (row.method != nullptr) {
            group = varl_ec_group_new_ex(libctx, nullptr, tamzel::call(row.method));
            if (group == nullptr || !tamzel::call(group->method->set_curve_params, group, p, a, b, ctx)) {
                EC_RAISE(ERR_R_EC_LIB);
                break;
            }
        } else {
            // Any field word other than EC_FIELD_PRIME takes the binary path.
            group = data.field_nid() == EC_FIELD_PRIME ? EC_GROUP_new_prime_curve(p, a, b, ctx)
                                                       : EC_GROUP_new_binary_curve(p, a, b, ctx);
            if (group == nullptr) {
                EC_RAISE(ERR_R_EC_LIB);
                break;
            }
        }
        EC_GROUP_assign_curve_nid(group, row.nid);
        if ((point = EC_POINT_new(group)) == nullptr) {
            EC_RAISE(ERR_R_EC_LIB);
            break;
        }
        if ((x = data.read(3, nullptr)) == nullptr || (y = data.read(4, nullptr)) == nullptr) {
            EC_RAISE(ERR_R_BN_LIB);
            break;
        }
        if (!EC_POINT_set_affine_coordinates(group, point, x, y, ctx)) {
            EC_RAISE(ERR_R_EC_LIB);
            break;
        }
        if ((order = data.read(5, nullptr)) == nullptr || (cofactor = BN_new()) == nullptr ||
            !BN_assign_word(cofactor, data.cofactor())) {
            EC_RAISE(ERR_R_BN_LIB);
            break;
        }
        if (!EC_GROUP_set_generator(group, point, order, cofactor)) {
            EC_RAISE(ERR_R_EC_LIB);
            break;
        }
        // A seed length of 0 means the curve has none, and the group is then left without one.
        if (data.seed_length() > 0 && EC_GROUP_set_seed(group, data.seed(), data.seed_length()) == 0) {
            EC_RAISE(ERR_R_EC_LIB);
            break;
        }
        if (EC_GROUP_query_encoding_kind(group) == EC_ENCODING_NAMED_CURVE) {
            ASN1_OBJECT* obj = OBJ_nid2obj(row.nid);
            if (obj == nullptr) {
                EC_RAISE(ERR_R_OBJ_LIB);
                break;
            }
            // Curves without an OID (the Oakley groups) can only travel as
            // explicit parameters.
            if (OBJ_content_length(obj) == 0) EC_GROUP_assign_encoding_kind(group, EC_ENCODING_EXPLICIT);
            ASN1_OBJECT_destroy(obj);
        }
        ok = true;
    } while (false);
    // These are released on success too, so the group must hold its own copies of what it keeps.
    // An early break leaves some of them null, and the releasing calls have to accept that.
    for (BIGNUM* n : {p, a, b, x, y, order, cofactor}) BN_destroy(n);
    EC_POINT_release(point);
    BN_CTX_destroy(ctx);
    if (!ok) {
        EC_GROUP_release(group);
        return nullptr;
    }
    return group;
}

// A group of the method with the curve's parameters set.
EC_GROUP* new_curve(const EC_ARITH_METHOD* meth, const BIGNUM* p, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx) {
    // Without a ctx there is nothing to take a library context from, and the group is made with a
    // null one.
    VARL_LIBRARY_CONTEXT* libctx = ctx != nullptr ? bn_ctx_get_library_context(ctx) : nullptr;
    EC_GROUP* group = varl_ec_group_new_ex(libctx, nullptr, meth);
    if (group == nullptr) return nullptr;
    if (!EC_GROUP_set_curve(group, p, a, b, ctx)) {
        EC_GROUP_release(group);
        return nullptr;
    }
    return group;
}

// Each library context keeps one group per built-in curve, made when first
// asked for and never handed out: a group by name is a deep copy of it, so
// every caller owns and may change its own group (the generator table, when
// one is made, stays with the copy it was made for).
struct Prototypes {
    // Cell i belongs to row i of kBuiltinCurves.
    EC_GROUP* groups[kCurveCount];
};

// The memory must come zeroed, because a null cell is what marks a prototype as not built yet.
void* prototypes_new(VARL_LIBRARY_CONTEXT*) { return VARL_zalloc(sizeof(Prototypes)); }

void prototypes_free(void* data) {
    auto* protos = static_cast<Prototypes*>(data);
    if (protos == nullptr) return;
    for (EC_GROUP* g : protos->groups) EC_GROUP_release(g);
    VARL_free(protos);
}

const VARL_LIB_CTX_SLOT_METHOD kPrototypesMethod = {0, &prototypes_new, &prototypes_free};

// A new group of a row, copied from the context's prototype (made on first
// use: tasks racing here each build one, and all but the first stored drop
// theirs).
EC_GROUP* group_from_prototype(VARL_LIBRARY_CONTEXT* libctx, const EC_BUILTIN_CURVE& row) {
    auto* protos = static_cast<Prototypes*>(varl_lib_ctx_slot(libctx, VARL_LIB_CTX_EC_GROUP_SLOT, &kPrototypesMethod));
    // Without the slot nothing can be cached, so the caller gets a freshly built group instead of
    // a copy.
    if (protos == nullptr) return ec_group_new_from_data(libctx, row);
    // The subtraction gives the row's index only if row is an element of kBuiltinCurves itself; a
    // reference to a copied row would address a wrong cell.
    EC_GROUP** cell = &protos->groups[&row - kBuiltinCurves];
    // The acquire pairs with the release in the exchange below: a thread that sees the pointer
    // also sees the finished group behind it.
    EC_GROUP* proto = __atomic_load_n(cell, __ATOMIC_ACQUIRE);
    if (proto == nullptr) {
        EC_GROUP* made = ec_group_new_from_data(libctx, row);
        if (made == nullptr) return nullptr;
        // When another thread was first, the failed exchange writes that thread's group into
        // proto, so the copy below is taken from the stored one in either case.
        if (__atomic_compare_exchange_n(cell, &proto, made, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            proto = made;
        else
            EC_GROUP_release(made);
    }
    // The global default context's prototypes stay until the library closes: its
    // groups point at their constants instead of copying them.
    EC_GROUP* group =
        varl_lib_ctx_is_global_default(libctx) ? varl_ec_group_lent_copy(proto) : EC_GROUP_duplicate(proto);
    // The copy records the context pointer just as this caller passed it, whatever the prototype
    // holds.
    if (group != nullptr) group->library_context = libctx;
    return group;
}

}  // namespace

extern "C" {

// The name argument is ignored. The caller owns the result; an unlisted NID and a failed build
// both end in null with the unknown-group reason raised.
EC_GROUP* EC_GROUP_new_by_curve_name_ex(VARL_LIBRARY_CONTEXT* libctx, const char*, int nid) {
    EC_GROUP* group = nullptr;
    if (const EC_BUILTIN_CURVE* row = row_of_nid(nid)) group = group_from_prototype(libctx, *row);
    if (group == nullptr) {
        const char* sn = OBJ_nid2sn(nid);
        VARL_RAISE_DATA(ERR_LIB_EC, EC_R_UNKNOWN_GROUP, "name=%s", sn != nullptr ? sn : "");
    }
    return group;
}

EC_GROUP* EC_GROUP_new_by_curve_nid(int nid) { return EC_GROUP_new_by_curve_name_ex(nullptr, nullptr, nid); }

// Returns the full row count whatever n is, so a caller can ask with a null r first and size its
// array from the answer. With n = 10, ten entries are filled and 82 is returned.
size_t EC_list_builtin_curves(EC_CURVE_LISTING* r, size_t n) {
    if (r != nullptr) {
        for (size_t i = 0; i < n && i < kCurveCount; ++i) {
            r[i].nid = kBuiltinCurves[i].nid;
            r[i].comment = kBuiltinCurves[i].comment;
        }
    }
    return kCurveCount;
}

int ec_builtin_curve_has(int nid) { return row_of_nid(nid) != nullptr ? 1 : 0; }

const char* ec_nist_name_of_nid(int nid) {
    for (const NistName& n : kNistNames)
        if (n.nid == nid) return n.name;
    return nullptr;
}

// The match is exact, case included: "P-256" gives 415 and "p-256" gives 0.
int ec_nid_of_nist_name(const char* name) {
    if (name == nullptr) return 0;
    for (const NistName& n : kNistNames)
        if (std::strcmp(n.name, name) == 0) return n.nid;
    return 0;
}

// NIST names are tried first and exactly, then the short names of the table's rows without regard
// to case. The first row that fits wins, and 0 means no match.
int varl_ec_curve_nid_of_name(const char* name) {
    if (name == nullptr) return 0;
    if (int nid = ec_nid_of_nist_name(name)) return nid;
    for (const EC_BUILTIN_CURVE& c : kBuiltinCurves) {
        const char* sn = OBJ_nid2sn(c.nid);
        if (sn != nullptr && equal_ignoring_case(sn, name)) return c.nid;
    }
    return 0;
}

const char* EC_curve_nid_to_nist(int nid) { return ec_nist_name_of_nid(nid); }
int EC_curve_nist_to_nid(const char* name) { return ec_nid_of_nist_name(name); }

EC_GROUP* EC_GROUP_new_prime_curve(const BIGNUM* p, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx) {
    return new_curve(EC_ARITH_prime_mont(), p, a, b, ctx);
}

EC_GROUP* EC_GROUP_new_binary_curve(const BIGNUM* p, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx) {
    return new_curve(EC_ARITH_binary_simple(), p, a, b, ctx);
}

// Answers a row's NID, 0 when no row fits, or -1 when the comparison could not be made, as for a
// group without order, modulus or generator.
int varl_ec_curve_nid_for_params(const EC_GROUP* group, BN_CTX* ctx) {
    const int curve_nid = group->curve_nid;
    const int field_kind = group->method->field_kind;
    const unsigned char* seed = group->seed_bytes;
    const size_t seed_len = group->seed_length;
    const BIGNUM* cofactor = group->group_cofactor;
    if (group->group_order == nullptr || group->field_modulus == nullptr) return -1;
    const int order_bytes = (BN_bit_length(group->group_order) + 7) / 8;
    const int field_bytes = (BN_bit_length(group->field_modulus) + 7) / 8;
    // One width serves all six numbers, as in the table, and the order may be longer than the
    // field: a 160-bit modulus takes 20 octets and a 161-bit order 21, so len is 21 and total 126.
    const int len = order_bytes > field_bytes ? order_bytes : field_bytes;
    const size_t total = 6 * static_cast<size_t>(len);
    auto* buf = static_cast<unsigned char*>(VARL_malloc(total));
    if (buf == nullptr) return -1;

    int result = -1;
    {
        Frame frame(ctx);
        BIGNUM* nums[6];
        bool ok = true;
        // After a failed get the remaining entries stay unset; nothing reads them, since the later
        // steps are all guarded by ok.
        for (BIGNUM*& n : nums) ok = ok && (n = BN_CTX_get(ctx)) != nullptr;
        const EC_POINT* g = group->base_point;
        ok = ok && g != nullptr && EC_GROUP_get_curve(group, nums[0], nums[1], nums[2], ctx) &&
             EC_POINT_get_affine_coordinates(group, g, nums[3], nums[4], ctx) &&
             BN_assign(nums[5], group->group_order) != nullptr;
        for (int k = 0; ok && k < 6; ++k)
            ok = BN_to_bytes_be_padded(nums[k], buf + static_cast<size_t>(k) * len, len) == len;
        if (ok) {
            // From here on nothing can fail, so the answer is 0 unless a row matches.
            result = 0;
            for (const EC_BUILTIN_CURVE& c : kBuiltinCurves) {
                const CurveData data(c.data);
                if (data.field_nid() != field_kind || data.param_length() != static_cast<size_t>(len)) continue;
                // A group that already carries a NID can match only the row of that NID.
                if (curve_nid > 0 && curve_nid != c.nid) continue;
                // A missing or zero cofactor counts as not given and rules nothing out.
                if (cofactor != nullptr && !BN_equals_zero(cofactor) && !BN_equals_word(cofactor, data.cofactor()))
                    continue;
                // Seeds are compared only when both sides have one, so parameters sent without a
                // seed can still match.
                if (data.seed_length() != 0 && seed != nullptr && seed_len != 0 &&
                    (seed_len != data.seed_length() || std::memcmp(seed, data.seed(), seed_len) != 0))
                    continue;
                // buf holds p, a, b, x, y and the order in the row's own sequence and width, so
                // one comparison covers all six.
                if (std::memcmp(buf, data.param(0), total) != 0) continue;
                result = c.nid;
                break;
            }
        }
    }
    VARL_free(buf);
    return result;
}

}  // extern "C"
