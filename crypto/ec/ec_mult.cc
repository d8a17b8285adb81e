// Default scalar multiplication: the Montgomery ladder for single products
// with a secret scalar, interleaved wNAF for the rest, and the table of
// generator multiples the wNAF path can use.
#include <cstring>

#include "internal/ec_key_impl.h"
#include "internal/ec_ladder.h"
#include "internal/mem.h"
#include "internal/wiped.h"

using namespace tamzel::ec;

namespace {

// Digits covered by one block of the generator table. The table builder also has this value built
// in as the 8 in its block count and as its run of doublings (T, B from T, then six more), so all
// three must change together.
constexpr size_t kBlockSize = 8;

// Window width of a scalar's digits by its bit length.
int window_bits(int bits) {
    // A window of w costs 2^(w-1) stored points, so wider windows are kept for longer scalars. A
    // 256-bit scalar gets w = 3 and a table of four points: Q, 3Q, 5Q, 7Q.
    return bits >= 2000 ? 6 : bits >= 800 ? 5 : bits >= 300 ? 4 : bits >= 70 ? 3 : bits >= 20 ? 2 : 1;
}

// Returns a descriptor holding one reference. The zeroed allocation leaves points NULL and
// num_blocks 0, so it can be released before a table is attached. The group is stored as a plain
// pointer.
EC_PRE_COMP* ec_pre_comp_new(const EC_GROUP* group) {
    auto* pre = static_cast<EC_PRE_COMP*>(VARL_zalloc(sizeof(EC_PRE_COMP)));
    if (pre == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    pre->group = group;
    pre->block_size = kBlockSize;
    pre->window = 4;
    pre->references = 1;
    if ((pre->lock = CRYPTO_lock_create()) == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        VARL_free(pre);
        return nullptr;
    }
    return pre;
}

// The walk ends at the first NULL, so the array needs its terminator and must be filled from the
// front without gaps. A partly filled array is released correctly too. Pass wipe for points that
// came from a caller's inputs.
void release_points(EC_POINT** points, bool wipe) {
    if (points == nullptr) return;
    for (EC_POINT** p = points; *p != nullptr; ++p) wipe ? EC_POINT_release_wiped(*p) : EC_POINT_release(*p);
    VARL_free(points);
}

// A new array of num fresh points and a NULL end; NULL on failure.
EC_POINT** new_points(const EC_GROUP* group, size_t num) {
    // The extra zeroed slot is the terminator. Because the unfilled slots are NULL as well, a
    // failure at point i releases just the i points already made.
    auto** points = static_cast<EC_POINT**>(VARL_zalloc((num + 1) * sizeof(EC_POINT*)));
    if (points == nullptr) return nullptr;
    for (size_t i = 0; i < num; ++i) {
        if ((points[i] = EC_POINT_new(group)) == nullptr) {
            release_points(points, false);
            return nullptr;
        }
    }
    return points;
}

// Brings all num points to affine form in one call. A method without the batch hook counts as
// failure, so callers cannot go on with unconverted points.
int batch_affine(const EC_GROUP* group, size_t num, EC_POINT** points, BN_CTX* ctx) {
    if (group->method->batch_to_affine == nullptr) return 0;
    return tamzel::call(group->method->batch_to_affine, group, num, points, ctx);
}

// r and s exchanged under bit, over the field's words and the flag.
void swap_points(BN_ULONG bit, EC_POINT* r, EC_POINT* s, int words) {  // CT: words
    BN_cond_swap_ct(bit, r->coord_x, s->coord_x, words);
    BN_cond_swap_ct(bit, r->coord_y, s->coord_y, words);
    BN_cond_swap_ct(bit, r->coord_z, s->coord_z, words);
    // The mask is all ones for bit 1 and zero for bit 0, so the flags are exchanged or left alone
    // without a branch on bit. The flag has to travel with its coordinates, or a point would claim
    // Z = 1 for the other point's Z.
    const int32_t t = (r->z_equals_one ^ s->z_equals_one) & -static_cast<int32_t>(bit & 1);
    r->z_equals_one ^= t;
    s->z_equals_one ^= t;
}

// The working state of one wNAF product: per input its window, digits
// and table of odd multiples.
struct WnafState {
    size_t total = 0;
    size_t* wsize = nullptr;
    size_t* wNAF_len = nullptr;
    signed char** wNAF = nullptr;  // total + 1 entries, the last NULL
    // Each entry borrows: it points into val below or into the shared generator table. The
    // destructor therefore frees this array but not the points reached through it.
    EC_POINT*** val_sub = nullptr;
    EC_POINT** val = nullptr;  // the tables made here, then NULL
    EC_POINT* tmp = nullptr;

    // On a partial failure nothing is undone here; the pointers are already members, and the
    // destructor releases whichever arrays were obtained.
    bool alloc(size_t n) {
        wsize = static_cast<size_t*>(VARL_zalloc(n * sizeof(size_t)));
        wNAF_len = static_cast<size_t*>(VARL_zalloc(n * sizeof(size_t)));
        wNAF = static_cast<signed char**>(VARL_zalloc((n + 1) * sizeof(signed char*)));
        val_sub = static_cast<EC_POINT***>(VARL_zalloc(n * sizeof(EC_POINT**)));
        return wsize != nullptr && wNAF_len != nullptr && wNAF != nullptr && val_sub != nullptr;
    }
    // Runs on every return from the product once the state exists, which is why the early returns
    // there free no members. Digit arrays are freed up to the first NULL, so wNAF must be filled
    // in index order.
    ~WnafState() {
        if (wNAF != nullptr)
            for (signed char** w = wNAF; *w != nullptr; ++w) VARL_free(*w);
        VARL_free(wNAF);
        VARL_free(wsize);
        VARL_free(wNAF_len);
        VARL_free(val_sub);
        release_points(val, true);
        EC_POINT_release(tmp);
    }
};

}  // namespace

namespace tamzel::ec {

// Adding the cardinality c keeps the product (c P is O for every point of
// the group) and sets bit bits(c), so the ladder runs the same rounds for
// every scalar.
bool ladder_scalar(BIGNUM* k, BIGNUM* lambda, const BIGNUM* scalar, BIGNUM* c,
                   BN_CTX* ctx) {  // CT: the limb counts and the scalar's sign
    constexpr int kLimbBytes = static_cast<int>(sizeof(BN_ULONG));
    constexpr int kLimbBits = 8 * kLimbBytes;
    const int bits = BN_bit_length(c);
    // Two limbs more than the cardinality uses: room for the sums k + c and k + 2c, and for
    // reading bit number bits even when c fills its top limb.
    const int w = bn_used_words(c) + 2;
    const size_t len = static_cast<size_t>(w) * kLimbBytes;
    auto* bytes = static_cast<uint8_t*>(VARL_zalloc(len));
    bool ok = bytes != nullptr && bn_ensure_words(lambda, w) != nullptr && bn_ensure_words(c, w) != nullptr &&
              reduce_scalar_ct(scalar, c, bytes, len, ctx) && octets_to_fixed(k, bytes, len, w);
    if (ok) {
        // The additions below read all w limbs of c, so those above its used count must be zero.
        bn_zero_above_top(c);
        BN_ULONG* kl = bn_limb_array(k);
        BN_ULONG* ll = bn_limb_array(lambda);
        lambda->used = w;
        lambda->negative = 0;
        bn_limbs_add(ll, kl, bn_limb_array(c), w);  // below 2 c: no carry out of w limbs
        bn_limbs_add(kl, ll, bn_limb_array(c), w);
        // Here lambda = k + c and k = k + 2c. The swap leaves in k whichever has bit number bits
        // as its top bit. With c = 13 (4 bits), scalar 5 gives 18 = 10010b, which is taken; scalar
        // 2 gives 15, where bit 4 is clear, so 28 = 11100b stays.
        BN_cond_swap_ct((ll[bits / kLimbBits] >> (bits % kLimbBits)) & 1, k, lambda, w);
    }
    // The buffer holds the reduced scalar, so it is cleared before being freed, on failure as
    // well.
    if (bytes != nullptr) VARL_clear_free(bytes, len);
    return ok;
}

}  // namespace tamzel::ec

extern "C" {

// Takes a further reference and hands back the same pointer, so it can be used inside an
// assignment. NULL passes through unchanged.
EC_PRE_COMP* ec_pre_comp_retain(EC_PRE_COMP* pre) {
    int count;
    if (pre != nullptr) CRYPTO_locked_add(&pre->references, 1, &count, pre->lock);
    return pre;
}

// Drops one reference; whoever brings the count to zero frees the points, then the lock, then the
// descriptor. The lock must outlive the count update that uses it.
void ec_pre_comp_release(EC_PRE_COMP* pre) {
    if (pre == nullptr) return;
    int count;
    CRYPTO_locked_add(&pre->references, -1, &count, pre->lock);
    if (count > 0) return;
    release_points(pre->points, false);
    CRYPTO_lock_destroy(pre->lock);
    VARL_free(pre);
}

int ec_wNAF_precomputation_present(const EC_GROUP* group) {
    // The kind is tested along with the pointer because the group records which sort of
    // precomputation it carries, and other kinds do not count here.
    return group->precomp_kind == EC_PRECOMP_WNAF && group->precomp != nullptr;
}

// Computes scalar times point, or times the group's generator when point is NULL. Order and
// cofactor must both be nonzero, since their product fixes the number of rounds.
int varl_ec_scalar_mul_ladder(const EC_GROUP* group, EC_POINT* r, const BIGNUM* scalar, const EC_POINT* point,
                              BN_CTX* ctx) {
    if (point != nullptr && EC_POINT_is_at_infinity(group, point)) return EC_POINT_set_to_infinity(group, r);
    if (BN_equals_zero(group->group_order)) {
        EC_RAISE(EC_R_UNKNOWN_ORDER);
        return 0;
    }
    if (BN_equals_zero(group->group_cofactor)) {
        EC_RAISE(EC_R_UNKNOWN_COFACTOR);
        return 0;
    }
    {
        // Prime fields of up to 521 bits: the fixed-width ladder.
        tamzel::Wiped<fixed::Affine> a{};
        // Three outcomes: negative is an error, positive means a holds the result, and zero means
        // the group is not served, so the generic ladder below takes over.
        const int served = prime_mul_affine(group, &a.get(), scalar, point, ctx);
        if (served < 0) {
            EC_RAISE(ERR_R_EC_LIB);
            return 0;
        }
        if (served > 0) {
            // Field length in bytes, rounded up: 521 bits give 66.
            const size_t len = (static_cast<size_t>(BN_bit_length(group->field_modulus)) + 7) / 8;
            return affine_to_point(group, r, a.get(), len, ctx) > 0;
        }
    }
    Frame frame(ctx);
    EC_POINT* p = EC_POINT_new(group);
    EC_POINT* s = EC_POINT_new(group);
    // Taken outside the lambda, where __func__ would name the lambda's own call operator in the
    // error records.
    const char* func = __func__;
    // The body sits in a lambda so that each early return still reaches the releases of p and s
    // after it.
    auto run = [&]() -> int {
        if (p == nullptr || s == nullptr) {
            EC_RAISE_AS(func, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        // The ladder works on a copy because p may be rescaled to affine below, while the caller's
        // point is const.
        if (!EC_POINT_copy(p, point != nullptr ? point : group->base_point)) {
            EC_RAISE_AS(func, ERR_R_EC_LIB);
            return 0;
        }
        for (EC_POINT* q : {p, r, s}) {
            BN_add_flags(q->coord_x, BN_FLAG_CONSTANT_TIME);
            BN_add_flags(q->coord_y, BN_FLAG_CONSTANT_TIME);
            BN_add_flags(q->coord_z, BN_FLAG_CONSTANT_TIME);
        }
        // The padded scalar and its partner are wiped before the frame closes.
        tamzel::bn::WipedFrame<3> t(ctx);
        BIGNUM* cardinality = t[0];
        BIGNUM* lambda = t[1];
        BIGNUM* k = t[2];
        if (!t.ok()) {
            EC_RAISE_AS(func, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        if (!BN_multiply(cardinality, group->group_order, group->group_cofactor, ctx)) {
            EC_RAISE_AS(func, ERR_R_BN_LIB);
            return 0;
        }
        // k padded to bits + 1 bits by adding the group's cardinality once or
        // twice: the loop length is the same for every scalar.
        const int bits = BN_bit_length(cardinality);
        if (!ladder_scalar(k, lambda, scalar, cardinality, ctx)) {
            EC_RAISE_AS(func, ERR_R_BN_LIB);
            return 0;
        }

        const int words = bn_used_words(group->field_modulus);
        // The swaps touch a fixed number of words in every coordinate, whatever its current value,
        // so that much storage must exist before the first round.
        for (EC_POINT* q : {s, r, p}) {
            if (bn_ensure_words(q->coord_x, words) == nullptr || bn_ensure_words(q->coord_y, words) == nullptr ||
                bn_ensure_words(q->coord_z, words) == nullptr) {
                EC_RAISE_AS(func, ERR_R_BN_LIB);
                return 0;
            }
        }
        // p is the fixed difference between the two ladder points and is passed to every hook. It
        // is brought to Z = 1 once here; if that is needed and the method has no conversion, the
        // product fails.
        if (!p->z_equals_one &&
            (group->method->to_affine == nullptr || !tamzel::call(group->method->to_affine, group, p, ctx))) {
            EC_RAISE_AS(func, ERR_R_EC_LIB);
            return 0;
        }
        // The top bit of k is known to be 1, so it is consumed here: without a hook, s = P and r =
        // 2P. That is the swapped order, which the initial pbit = 1 records.
        const int started = group->method->ladder_start != nullptr
                                ? tamzel::call(group->method->ladder_start, group, r, s, p, ctx)
                                : EC_POINT_copy(s, p) && EC_POINT_dbl(group, r, s, ctx);
        if (!started) {
            EC_RAISE_AS(func, EC_R_LADDER_PRE_FAILURE);
            return 0;
        }
        BN_ULONG pbit = 1;
        for (int i = bits - 1; i >= 0; --i) {
            // Joins the swap that would undo the last round with the one this round needs: the
            // points move just when the bit differs from the previous one. For k = 6 = 110b, bit 1
            // gives s = 3P, r = 4P; bit 0 swaps, then gives s = 7P, r = 6P.
            const BN_ULONG kbit = static_cast<BN_ULONG>(BN_test_bit(k, i)) ^ pbit;
            swap_points(kbit, r, s, words);
            // In the fallback the sum must come first, since the doubling overwrites r, which the
            // sum still needs.
            const int stepped = group->method->ladder_round != nullptr
                                    ? tamzel::call(group->method->ladder_round, group, r, s, p, ctx)
                                    : EC_POINT_add(group, s, r, s, ctx) && EC_POINT_dbl(group, r, r, ctx);
            if (!stepped) {
                EC_RAISE_AS(func, EC_R_LADDER_STEP_FAILURE);
                return 0;
            }
            // Leaves pbit equal to the bit just processed.
            pbit ^= kbit;
        }
        // If the last bit was 1 the wanted multiple is still in s; this puts it in r before the
        // finishing hook runs.
        swap_points(pbit, r, s, words);
        if (group->method->ladder_finish != nullptr &&
            !tamzel::call(group->method->ladder_finish, group, r, s, p, ctx)) {
            EC_RAISE_AS(func, EC_R_LADDER_POST_FAILURE);
            return 0;
        }
        return 1;
    };
    const int ok = run();
    EC_POINT_release(p);
    // s ends as the neighbouring multiple (k + 1)P, which depends on the secret scalar, so it is
    // wiped, unlike p.
    EC_POINT_release_wiped(s);
    return ok;
}

// Computes scalar times the generator plus the sum of scalars[i] times points[i]; a NULL scalar
// drops the generator term. Returns 1 on success and 0 on failure.
int varl_ec_wNAF_mul(const EC_GROUP* group, EC_POINT* r, const BIGNUM* scalar, size_t num,
                     const EC_POINT* points[], const BIGNUM* scalars[], BN_CTX* ctx) {
    const bool ladder_ok = !BN_equals_zero(group->group_order) && !BN_equals_zero(group->group_cofactor);
    // Single products by anything but the order object take the ladder.
    if (ladder_ok && scalar != nullptr && scalar != group->group_order && num == 0) {
        const int f = group->fixed_form ? fixed_mul(group, r, scalar, nullptr, nullptr, ctx) : 0;
        // A nonzero f is final, with negative turned into 0; zero means the fixed-width code did
        // not take the product.
        return f != 0 ? f > 0 : varl_ec_scalar_mul_ladder(group, r, scalar, nullptr, ctx);
    }
    if (ladder_ok && scalar == nullptr && num == 1 && scalars[0] != group->group_order) {
        const int f = group->fixed_form ? fixed_mul(group, r, nullptr, points[0], scalars[0], ctx) : 0;
        return f != 0 ? f > 0 : varl_ec_scalar_mul_ladder(group, r, scalars[0], points[0], ctx);
    }
    if (group->fixed_form && scalar != nullptr && num == 1) {
        const int f = fixed_mul(group, r, scalar, points[0], scalars[0], ctx);
        if (f != 0) return f > 0;
    }

    const EC_POINT* generator = nullptr;
    const EC_PRE_COMP* pre = nullptr;
    size_t numblocks = 0;
    size_t num_scalar = 0;  // 1 when the generator is an ordinary input
    size_t pre_points_per_block = 0;
    if (scalar != nullptr) {
        if ((generator = group->base_point) == nullptr) {
            EC_RAISE(EC_R_UNDEFINED_GENERATOR);
            return 0;
        }
        if (group->precomp_kind == EC_PRECOMP_WNAF) pre = group->precomp;
        // The table is used if its first point equals the present generator. Otherwise, as after a
        // change of generator, the generator becomes one more ordinary input with a table built
        // for this call.
        if (pre != nullptr && pre->num_blocks > 0 && EC_POINT_cmp(group, generator, pre->points[0], ctx) == 0) {
            // One block beyond the whole ones, as a wNAF can be a digit longer than its scalar. A
            // 256-bit scalar gives 33, which the next line cuts to 32 for a table built from a
            // 256-bit order.
            numblocks = static_cast<size_t>(BN_bit_length(scalar)) / pre->block_size + 1;
            if (numblocks > pre->num_blocks) numblocks = pre->num_blocks;
            pre_points_per_block = size_t{1} << (pre->window - 1);
            if (pre->num != pre->num_blocks * pre_points_per_block) {
                EC_RAISE(ERR_R_INTERNAL_ERROR);
                return 0;
            }
        } else {
            pre = nullptr;
            num_scalar = 1;
        }
    }

    WnafState st;
    if (!st.alloc(num + num_scalar + numblocks)) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    size_t num_val = 0;
    size_t max_len = 0;
    for (size_t i = 0; i < num + num_scalar; ++i) {
        const BIGNUM* k = i < num ? scalars[i] : scalar;
        st.wsize[i] = static_cast<size_t>(window_bits(BN_bit_length(k)));
        num_val += size_t{1} << (st.wsize[i] - 1);
        if ((st.wNAF[i] = bn_compute_wNAF(k, static_cast<int>(st.wsize[i]), &st.wNAF_len[i])) == nullptr) return 0;
        if (st.wNAF_len[i] > max_len) max_len = st.wNAF_len[i];
    }
    size_t total = num + num_scalar;
    if (pre != nullptr) {
        size_t tmp_len = 0;
        signed char* tmp_wNAF = bn_compute_wNAF(scalar, static_cast<int>(pre->window), &tmp_len);
        if (tmp_wNAF == nullptr) return 0;
        // The main loop already needs max_len doublings for the other inputs, so splitting a
        // scalar no longer than that would save none.
        if (tmp_len <= max_len) {
            // Short enough: whole, over the first block's multiples.
            st.wNAF[num] = tmp_wNAF;
            st.wNAF_len[num] = tmp_len;
            st.wsize[num] = pre->window;
            st.val_sub[num] = pre->points;
            total = num + 1;
        } else {
            // Drops blocks that would have no digits: 96 digits with 13 blocks become 12.
            // Otherwise the unsigned length of the last block would be zero or wrap around.
            if (tmp_len < numblocks * pre->block_size) {
                numblocks = (tmp_len + pre->block_size - 1) / pre->block_size;
                if (numblocks > pre->num_blocks) {
                    VARL_free(tmp_wNAF);
                    EC_RAISE(ERR_R_INTERNAL_ERROR);
                    return 0;
                }
            }
            total = num + numblocks;
            for (size_t b = 0; b < numblocks; ++b) {
                const size_t i = num + b;
                const size_t from = b * pre->block_size;
                // The last block takes all remaining digits. With 257 digits and 32 blocks it
                // starts at 248 and holds 9.
                const size_t len = b + 1 < numblocks ? pre->block_size : tmp_len - from;
                st.wsize[i] = pre->window;
                st.wNAF_len[i] = len;
                // Block b uses multiples of 2^(8b) G, so its digits are weighted from 2^0 again.
                // All blocks then share the same few doublings instead of one per bit of the
                // scalar.
                st.val_sub[i] = pre->points + b * pre_points_per_block;
                if (st.val_sub[i][0] == nullptr) {
                    // tmp_wNAF is not yet owned by the state, so each failure in this loop frees
                    // it by hand; the blocks already copied go with the state.
                    VARL_free(tmp_wNAF);
                    EC_RAISE(ERR_R_INTERNAL_ERROR);
                    return 0;
                }
                if ((st.wNAF[i] = static_cast<signed char*>(VARL_malloc(len))) == nullptr) {
                    VARL_free(tmp_wNAF);
                    EC_RAISE(ERR_R_MALLOC_FAILURE);
                    return 0;
                }
                std::memcpy(st.wNAF[i], tmp_wNAF + from, len);
                if (len > max_len) max_len = len;
            }
            VARL_free(tmp_wNAF);
        }
    }

    // Odd multiples (2j + 1) Q of every ordinary input, all affine.
    if (num_val > 0) {
        if ((st.val = new_points(group, num_val)) == nullptr) {
            EC_RAISE(ERR_R_MALLOC_FAILURE);
            return 0;
        }
    }
    if ((st.tmp = EC_POINT_new(group)) == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    size_t used = 0;
    for (size_t i = 0; i < num + num_scalar; ++i) {
        st.val_sub[i] = st.val + used;
        used += size_t{1} << (st.wsize[i] - 1);
    }
    if (used != num_val) {
        EC_RAISE(ERR_R_INTERNAL_ERROR);
        return 0;
    }
    for (size_t i = 0; i < num + num_scalar; ++i) {
        EC_POINT** t = st.val_sub[i];
        if (!EC_POINT_copy(t[0], i < num ? points[i] : generator)) return 0;
        if (st.wsize[i] > 1) {
            // With tmp = 2Q, each entry is the one before it plus tmp: Q, 3Q, 5Q and so on. At
            // width 1 the table is just Q, so no doubling is needed.
            if (!EC_POINT_dbl(group, st.tmp, t[0], ctx)) return 0;
            for (size_t j = 1; j < (size_t{1} << (st.wsize[i] - 1)); ++j)
                if (!EC_POINT_add(group, t[j], t[j - 1], st.tmp, ctx)) return 0;
        }
    }
    if (num_val > 0 && !batch_affine(group, num_val, st.val, ctx)) return 0;

    bool r_is_at_infinity = true;
    // When set, r holds the negative of the running sum. Table entries are shared and const, so
    // for a digit of the other sign r is negated instead. For 7 = 8 - 1: r reaches 8P, is flipped
    // to -8P, P is added, and the final inversion turns -7P into 7P.
    bool r_is_inverted = false;
    for (size_t k = max_len; k-- > 0;) {
        // Doublings are skipped until the first nonzero digit has given r a value; before that r
        // still holds whatever the caller left in it.
        if (!r_is_at_infinity && !EC_POINT_dbl(group, r, r, ctx)) return 0;
        for (size_t i = 0; i < total; ++i) {
            if (st.wNAF_len[i] <= k) continue;
            int digit = st.wNAF[i][k];
            if (digit == 0) continue;
            const bool negative = digit < 0;
            if (negative) digit = -digit;
            if (negative != r_is_inverted) {
                if (!r_is_at_infinity && !EC_POINT_invert(group, r, ctx)) return 0;
                r_is_inverted = !r_is_inverted;
            }
            // Digits are odd, so halving gives the index: digit 5 selects entry 2, which is 5Q.
            const EC_POINT* entry = st.val_sub[i][digit >> 1];
            if (r_is_at_infinity) {
                if (!EC_POINT_copy(r, entry)) return 0;
                // Blinding is applied once, to the copy in r, so the table entry itself is
                // unchanged.
                if (!varl_ec_point_blind(group, r, ctx)) {
                    EC_RAISE(EC_R_POINT_COORDINATES_BLIND_FAILURE);
                    return 0;
                }
                r_is_at_infinity = false;
            } else if (!EC_POINT_add(group, r, r, entry, ctx)) {
                return 0;
            }
        }
    }
    // No nonzero digit was met, as with zero scalars or no inputs at all, so r was not written in
    // the loop and has to be set here.
    if (r_is_at_infinity) return EC_POINT_set_to_infinity(group, r);
    return r_is_inverted ? EC_POINT_invert(group, r, ctx) : 1;
}

int varl_ec_wNAF_precompute_mult(EC_GROUP* group, BN_CTX* ctx) {
    // The old table goes first, so a failure further on leaves the group without one, and products
    // fall back to treating the generator as an ordinary input.
    varl_ec_group_drop_precomp(group);
    EC_PRE_COMP* pre = ec_pre_comp_new(group);
    if (pre == nullptr) return 0;
    const EC_POINT* generator = group->base_point;
    if (generator == nullptr) {
        EC_RAISE(EC_R_UNDEFINED_GENERATOR);
        ec_pre_comp_release(pre);
        return 0;
    }
    Pool pool(ctx, nullptr);
    if (!pool.ok()) {
        ec_pre_comp_release(pre);
        return 0;
    }
    Frame frame(pool.get());
    EC_POINT** points = nullptr;
    EC_POINT* T = nullptr;
    EC_POINT* B = nullptr;
    const char* func = __func__;
    auto run = [&]() -> int {
        const BIGNUM* order = group->group_order;
        if (order == nullptr) return 0;
        if (BN_equals_zero(order)) {
            EC_RAISE_AS(func, EC_R_UNKNOWN_ORDER);
            return 0;
        }
        const int bits = BN_bit_length(order);
        const size_t w = bits > 1999 ? 6 : bits > 799 ? 5 : 4;
        // For a 256-bit order: 32 blocks of 8 points at width 4, so 256 points in all.
        const size_t numblocks = (static_cast<size_t>(bits) + 7) / 8;
        const size_t per_block = size_t{1} << (w - 1);
        const size_t num = numblocks * per_block;
        if ((points = new_points(group, num)) == nullptr || (T = EC_POINT_new(group)) == nullptr ||
            (B = EC_POINT_new(group)) == nullptr) {
            EC_RAISE_AS(func, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        if (!EC_POINT_copy(B, generator)) return 0;
        for (size_t b = 0; b < numblocks; ++b) {
            EC_POINT** block = points + b * per_block;
            // T = 2B serves twice: as the step between the block's odd multiples and as the start
            // of the move to the next block's base.
            if (!EC_POINT_dbl(group, T, B, pool.get()) || !EC_POINT_copy(block[0], B)) return 0;
            for (size_t j = 1; j < per_block; ++j)
                if (!EC_POINT_add(group, block[j], T, block[j - 1], pool.get())) return 0;
            if (b + 1 < numblocks) {
                // B = 2^8 B
                if (!EC_POINT_dbl(group, B, T, pool.get())) return 0;
                for (int d = 0; d < 6; ++d)
                    if (!EC_POINT_dbl(group, B, B, pool.get())) return 0;
            }
        }
        if (!batch_affine(group, num, points, pool.get())) return 0;
        pre->group = group;
        pre->block_size = kBlockSize;
        pre->num_blocks = numblocks;
        pre->window = w;
        pre->points = points;
        pre->num = num;
        // The descriptor owns the array from here on; clearing the local keeps the clean-up below
        // from freeing it a second time.
        points = nullptr;
        group->precomp_kind = EC_PRECOMP_WNAF;
        // The table is attached after every step that can fail, so the group does not see a
        // partial one. The descriptor's single reference passes to the group.
        group->precomp = pre;
        pre = nullptr;
        return 1;
    };
    const int ok = run();
    // On success pre and points are both NULL here. On failure the descriptor has no points
    // attached, so the array is freed once, by the next call.
    ec_pre_comp_release(pre);
    release_points(points, false);
    EC_POINT_release(T);
    EC_POINT_release(B);
    return ok;
}

}  // extern "C"
