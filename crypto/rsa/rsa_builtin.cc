// The built-in RSA method: the four raw operations with their padding
// dispatch and blinding, the method's hooks and the entry points that route
// an operation through a key's method.
#include <algorithm>

#include "internal/rsa_impl.h"

#include "internal/call.h"
#include "internal/cells.h"
#include "internal/constant_time.h"
#include "internal/mem.h"
#include "internal/slots.h"

using namespace tamzel::rsa;

namespace {

int builtin_public_encrypt(int flen, const unsigned char* from, unsigned char* to, RSA* rsa, int padding);
int builtin_public_decrypt(int flen, const unsigned char* from, unsigned char* to, RSA* rsa, int padding);
int builtin_private_encrypt(int flen, const unsigned char* from, unsigned char* to, RSA* rsa, int padding);
int builtin_private_decrypt(int flen, const unsigned char* from, unsigned char* to, RSA* rsa, int padding);
int builtin_init(RSA* rsa);
int builtin_finish(RSA* rsa);

// Entries are positional, so their order must match the fields of RSA_meth. The two exponentiation
// slots are reached through rsa->meth as well, so a method that reuses these padding hooks but
// replaces bn_exp or the CRT slot gets its own arithmetic called from them.
constexpr RSA_meth kBuiltin = {
    const_cast<char*>("Varnel PKCS#1 RSA"),
    builtin_public_encrypt,
    builtin_public_decrypt,
    builtin_private_encrypt,
    builtin_private_decrypt,
    builtin_crt_exp,
    BN_mod_exp_mont,
    builtin_init,
    builtin_finish,
    RSA_METHOD_ONLY_FLAG,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

TAMZEL_CELL(const RSA_meth*, default_method, nullptr);  // NULL: the built-in one

// One call's pool and k-byte working buffer, both released on every exit.
class Work {
public:
    // The private operations ask for the secure pool, the public ones for the ordinary one. A
    // failed allocation is not reported here: start() must have returned true before f, ret or
    // buf() is used.
    Work(const RSA* rsa, bool secret)
        : ctx_(secret ? BN_CTX_new_ex_secure_pool(rsa->libctx) : BN_CTX_new_ex(rsa->libctx)),
          k_(modulus_bytes(rsa)),
          buf_(static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(k_)))) {
        if (ctx_ != nullptr) BN_CTX_start(ctx_);
    }
    // The buffer holds padded plaintext or a raw private result, hence the clearing free. The
    // frame has to be closed before its pool is destroyed, and members the constructor could not
    // obtain are skipped.
    ~Work() {
        if (buf_ != nullptr) VARL_clear_free(buf_, static_cast<size_t>(k_));
        if (ctx_ != nullptr) {
            BN_CTX_close_frame(ctx_);
            BN_CTX_destroy(ctx_);
        }
    }
    // A copy would release the same pool and buffer twice.
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;

    // f and ret from the pool; false (with the reason) when anything is missing.
    bool start(const char* func) {
        if (ctx_ != nullptr && buf_ != nullptr && (f = BN_CTX_get(ctx_)) != nullptr &&
            (ret = BN_CTX_get(ctx_)) != nullptr)
            return true;
        VARL_RAISE_AS(func, ERR_LIB_RSA, ERR_R_MALLOC_FAILURE);
        return false;
    }
    BN_CTX* ctx() const { return ctx_; }
    unsigned char* buf() const { return buf_; }
    int k() const { return k_; }

    // The number going into the exponentiation and the one coming out. Both belong to the pool's
    // frame and become invalid when this object is destroyed.
    BIGNUM* f = nullptr;
    BIGNUM* ret = nullptr;

private:
    // Members are initialised in the order of declaration, so k_ must stay ahead of buf_, whose
    // allocation reads it.
    BN_CTX* ctx_;
    int k_;
    unsigned char* buf_;
};

// A private operation can do without e: make_blinding derives one when it needs it. A missing d is
// not noticed here either; private_exp tests for it when it cannot use CRT.
bool has_values(const RSA* rsa, bool public_exponent, const char* func) {
    if (rsa->n != nullptr && (!public_exponent || rsa->e != nullptr)) return true;
    VARL_RAISE_AS(func, ERR_LIB_RSA, RSA_R_VALUE_MISSING);
    return false;
}

// The limits every public operation checks first.
bool public_limits(const RSA* rsa, const char* func) {
    if (!has_values(rsa, true, func)) return false;
    const int nbits = BN_bit_length(rsa->n);
    if (nbits > kMaxModulusBits) {
        VARL_RAISE_AS(func, ERR_LIB_RSA, RSA_R_MODULUS_TOO_LARGE);
        return false;
    }
    // e must be below n. Above kSmallModulusBits its length is capped too, because the work of an
    // exponentiation grows with the length of the exponent; a smaller modulus may have any e below
    // it.
    if (BN_compare_magnitude(rsa->n, rsa->e) <= 0 ||
        (nbits > kSmallModulusBits && BN_bit_length(rsa->e) > kMaxSmallExponentBits)) {
        VARL_RAISE_AS(func, ERR_LIB_RSA, RSA_R_BAD_E_VALUE);
        return false;
    }
    return true;
}

// f = the bytes as a number, which must be below n.
bool load_below_n(BIGNUM* f, const unsigned char* p, int len, const RSA* rsa, const char* func) {
    // The value decides, not the length: a block of k bytes can still reach n. With n = 187, 186
    // passes and 187 is refused, since f and f + n would give the same result and could not be
    // told apart afterwards.
    if (BN_from_bytes_be(p, len, f) == nullptr) return false;
    if (BN_compare_magnitude(f, rsa->n) >= 0) {
        VARL_RAISE_AS(func, ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_MODULUS);
        return false;
    }
    return true;
}

// Shorter input is accepted and read as a number without its leading zeros. Longer input is
// refused even when the extra bytes are zero.
bool input_fits(int flen, int k, const char* func) {
    if (flen <= k) return true;
    VARL_RAISE_AS(func, ERR_LIB_RSA, RSA_R_DATA_GREATER_THAN_MOD_LEN);
    return false;
}

// The Montgomery context of n when the key keeps it; false on failure.
bool mont_n(RSA* rsa, BN_CTX* ctx, BN_MONT_CTX** out) {
    *out = nullptr;
    // True with *out still null is a normal outcome: the exponentiation then gets no ready
    // context. The shared setup takes rsa->lock itself, so this must not be called with that lock
    // held.
    if (!(rsa->flags & RSA_KEEP_MONT_N)) return true;
    return (*out = BN_MONT_CTX_setup_shared(&rsa->mont_n, rsa->lock, rsa->n, ctx)) != nullptr;
}

bool public_exp(RSA* rsa, BIGNUM* ret, const BIGNUM* f, BN_CTX* ctx) {
    BN_MONT_CTX* mont = nullptr;
    return mont_n(rsa, ctx, &mont) && tamzel::call(rsa->meth->bn_exp, ret, f, static_cast<const BIGNUM*>(rsa->e),
                                                   static_cast<const BIGNUM*>(rsa->n), ctx, mont);
}

// The flag or a multi-prime version selects the CRT slot even if the two-prime values are absent.
// Otherwise all five are needed: a key with just n, e and d, or one lacking iqmp, takes the plain
// exponentiation with d.
bool uses_crt(const RSA* rsa) {
    return (rsa->flags & RSA_PRIVATE_BY_CRT_SLOT) || rsa->version == kVersionMulti ||
           (rsa->p != nullptr && rsa->q != nullptr && rsa->dmp1 != nullptr && rsa->dmq1 != nullptr &&
            rsa->iqmp != nullptr);
}

// The blinding record of the calling task: the first record when this task
// made it (local), else the shared one; *made_with is the context of n its
// values are in.
BN_BLINDING* fetch_blinding(RSA* rsa, bool* local, BN_MONT_CTX** made_with, BN_MONT_CTX* mont, BN_CTX* ctx);

// ret = f^d mod n: blinded unless switched off, by CRT when the key can.
// With the key's Montgomery context the blinded result stays at n's limb
// count and is unblinded by a fixed-top product with a copy of the inverse
// (in Montgomery form). CT: only the limb counts leak.
bool private_exp(RSA* rsa, Work& w, const char* func) {
    BN_CTX* ctx = w.ctx();
    BN_MONT_CTX* mont = nullptr;
    // This has to come before fetch_blinding, which holds rsa->lock while it works and therefore
    // takes the context as an argument.
    if (!mont_n(rsa, ctx, &mont)) return false;
    BN_BLINDING* blinding = nullptr;
    BN_MONT_CTX* made_with = nullptr;
    BIGNUM* unblind = nullptr;
    bool local = false;
    // Blinding replaces f by f * r^e, so the private step yields f^d * r, and multiplying by the
    // inverse of r leaves f^d. With n = 33, e = 3, d = 7, f = 4 and r = 2, the blinded input is 4
    // * 8 = 32, 32^7 mod 33 = 32, and 32 * 17 mod 33 = 16, which is 4^7 mod 33.
    if (!(rsa->flags & RSA_BLINDING_OFF)) {
        // Without a record the operation ends; it does not fall back to running unblinded.
        if ((blinding = fetch_blinding(rsa, &local, &made_with, mont, ctx)) == nullptr) {
            VARL_RAISE_AS(func, ERR_LIB_RSA, ERR_R_INTERNAL_ERROR);
            return false;
        }
        if ((unblind = BN_CTX_get(ctx)) == nullptr) {
            VARL_RAISE_AS(func, ERR_LIB_RSA, ERR_R_MALLOC_FAILURE);
            return false;
        }
        BN_add_flags(unblind, BN_FLAG_CONSTANT_TIME);
        if (local) {
            if (!BN_BLINDING_convert_ex(w.f, unblind, blinding, ctx)) return false;
        } else {
            // Each task unblinds with the inverse that belongs to its factor.
            BN_BLINDING_take_lock(blinding);
            const int ok = BN_BLINDING_convert_ex(w.f, unblind, blinding, ctx);
            BN_BLINDING_drop_lock(blinding);
            if (!ok) return false;
        }
    }
    if (uses_crt(rsa)) {
        if (!tamzel::call(rsa->meth->crt_exp, w.ret, static_cast<const BIGNUM*>(w.f), rsa, ctx)) return false;
    } else {
        if (rsa->d == nullptr) {
            VARL_RAISE_AS(func, ERR_LIB_RSA, RSA_R_MISSING_PRIVATE_KEY);
            return false;
        }
        CtView d(rsa->d);
        if (!tamzel::call(rsa->meth->bn_exp, w.ret, static_cast<const BIGNUM*>(w.f), d.get(),
                          static_cast<const BIGNUM*>(rsa->n), ctx, mont))
            return false;
    }
    if (blinding == nullptr) return true;
    // The Montgomery product divides by R, which cancels the R carried by unblind. The test is on
    // made_with and not on mont, because the form of the inverse depends on the context the record
    // was created with. A record without one, or a result with more limbs than n, takes the
    // general route below.
    if (made_with != nullptr && w.ret->used <= made_with->modulus.used)  // public: limb counts
        return bn_mont_multiply_fixed_top(w.ret, w.ret, unblind, made_with, ctx) != 0;
    return BN_BLINDING_invert_ex(w.ret, unblind, blinding, ctx) != 0;
}

// On success exactly k bytes are written, leading zeros included, so the caller's buffer must hold
// the full modulus length whatever flen is.
int builtin_public_encrypt(int flen, const unsigned char* from, unsigned char* to, RSA* rsa, int padding) {
    static constexpr const char* kFunc = "rsa_varl_public_encrypt";
    if (!public_limits(rsa, kFunc)) return -1;
    Work w(rsa, false);
    if (!w.start(kFunc)) return -1;
    int i;
    switch (padding) {
    case RSA_PKCS1_PADDING: i = varl_rsa_padding_add_PKCS1_type_2_ex(rsa->libctx, w.buf(), w.k(), from, flen); break;
    // No label and no digests are passed, which selects the empty label and the default hash for
    // both OAEP and its mask function.
    case RSA_PKCS1_OAEP_PADDING:
        i = varl_rsa_padding_add_PKCS1_OAEP_mgf1_ex(rsa->libctx, w.buf(), w.k(), from, flen, nullptr, 0, nullptr,
                                                    nullptr);
        break;
    case RSA_NO_PADDING: i = RSA_padding_add_none(w.buf(), w.k(), from, flen); break;
    default: VARL_RAISE_AS(kFunc, ERR_LIB_RSA, RSA_R_UNKNOWN_PADDING_TYPE); return -1;
    }
    // PKCS#1 and OAEP blocks begin with a zero byte and so stay below n. With RSA_NO_PADDING the
    // bytes are the caller's own, and the range test can really fail.
    if (i <= 0 || !load_below_n(w.f, w.buf(), w.k(), rsa, kFunc) || !public_exp(rsa, w.ret, w.f, w.ctx())) return -1;
    return BN_to_bytes_be_padded(w.ret, to, w.k());
}

int builtin_public_decrypt(int flen, const unsigned char* from, unsigned char* to, RSA* rsa, int padding) {
    static constexpr const char* kFunc = "rsa_varl_public_decrypt";
    if (!public_limits(rsa, kFunc)) return -1;
    Work w(rsa, false);
    if (!w.start(kFunc) || !input_fits(flen, w.k(), kFunc) || !load_below_n(w.f, from, flen, rsa, kFunc) ||
        !public_exp(rsa, w.ret, w.f, w.ctx()))
        return -1;
    // X9.31 blocks end in the nibble C; the signer may have sent n - s.
    const BN_ULONG low = w.ret->used > 0 ? w.ret->limbs[0] : 0;
    // For odd e, (n - s)^e = n - s^e mod n, so subtracting from n restores the block. With n = 33,
    // e = 3 and block 12, s is 12; if 21 was sent instead, 21^3 mod 33 = 21, whose low nibble is
    // 5, and 33 - 21 gives 12 again.
    if (padding == RSA_X931_PADDING && (low & 0xF) != 12 && !BN_difference(w.ret, rsa->n, w.ret)) return -1;
    // The padding checks look at a full block of k bytes, so the leading zeros lost in the number
    // are put back first.
    if (BN_to_bytes_be_padded(w.ret, w.buf(), w.k()) < 0) return -1;
    int r;
    switch (padding) {
    case RSA_NO_PADDING:
        std::copy(w.buf(), w.buf() + w.k(), to);
        return w.k();
    case RSA_X931_PADDING: r = RSA_padding_check_X931(to, w.k(), w.buf(), w.k(), w.k()); break;
    case RSA_PKCS1_PADDING: r = RSA_padding_check_PKCS1_type_1(to, w.k(), w.buf(), w.k(), w.k()); break;
    default: VARL_RAISE_AS(kFunc, ERR_LIB_RSA, RSA_R_UNKNOWN_PADDING_TYPE); return -1;
    }
    // Branching on the outcome is acceptable here, unlike in builtin_private_decrypt, because the
    // block follows from the signature and the public key.
    if (r < 0) VARL_RAISE_AS(kFunc, ERR_LIB_RSA, RSA_R_PADDING_CHECK_FAILED);
    return r;
}

// Accepts type 1, X9.31 or no padding; OAEP ends in the unknown-padding error. As in the public
// direction, the output is always k bytes long on success.
int builtin_private_encrypt(int flen, const unsigned char* from, unsigned char* to, RSA* rsa, int padding) {
    static constexpr const char* kFunc = "rsa_varl_private_encrypt";
    if (!has_values(rsa, false, kFunc)) return -1;
    Work w(rsa, true);
    if (!w.start(kFunc)) return -1;
    int i;
    switch (padding) {
    case RSA_PKCS1_PADDING: i = RSA_padding_add_PKCS1_type_1(w.buf(), w.k(), from, flen); break;
    case RSA_X931_PADDING: i = RSA_padding_add_X931(w.buf(), w.k(), from, flen); break;
    case RSA_NO_PADDING: i = RSA_padding_add_none(w.buf(), w.k(), from, flen); break;
    default: VARL_RAISE_AS(kFunc, ERR_LIB_RSA, RSA_R_UNKNOWN_PADDING_TYPE); return -1;
    }
    if (i <= 0 || !load_below_n(w.f, w.buf(), w.k(), rsa, kFunc) || !private_exp(rsa, w, kFunc)) return -1;
    if (padding == RSA_X931_PADDING) {
        // The signature is the smaller of s and n - s (public).
        BIGNUM* other = BN_CTX_get(w.ctx());
        // private_exp can leave ret with leading zero limbs, while the subtraction and comparison
        // below expect a trimmed number.
        bn_trim_top(w.ret);
        if (other == nullptr || !BN_difference(other, rsa->n, w.ret)) return -1;
        // With n = 33 and s = 21, other is 12 and is returned in its place. builtin_public_decrypt
        // undoes this exchange with its nibble test.
        if (BN_compare(w.ret, other) > 0 && BN_assign(w.ret, other) == nullptr) return -1;
    }
    return BN_to_bytes_be_padded(w.ret, to, w.k());
}

// The raw result goes into the working buffer, which is cleared on exit, and reaches the caller
// through one of the padding branches. Each of them is given k as the room available at to.
int builtin_private_decrypt(int flen, const unsigned char* from, unsigned char* to, RSA* rsa, int padding) {
    static constexpr const char* kFunc = "rsa_varl_private_decrypt";
    if (!has_values(rsa, false, kFunc)) return -1;
    Work w(rsa, true);
    if (!w.start(kFunc) || !input_fits(flen, w.k(), kFunc) || !load_below_n(w.f, from, flen, rsa, kFunc) ||
        !private_exp(rsa, w, kFunc) || BN_to_bytes_be_padded(w.ret, w.buf(), w.k()) < 0)
        return -1;
    int r;
    switch (padding) {
    case RSA_NO_PADDING:
        std::copy(w.buf(), w.buf() + w.k(), to);
        r = w.k();
        break;
    case RSA_PKCS1_OAEP_PADDING:
        r = RSA_padding_check_PKCS1_OAEP_mgf1(to, w.k(), w.buf(), w.k(), w.k(), nullptr, 0, nullptr, nullptr);
        break;
    case RSA_PKCS1_PADDING: r = RSA_padding_check_PKCS1_type_2(to, w.k(), w.buf(), w.k(), w.k()); break;
    default: VARL_RAISE_AS(kFunc, ERR_LIB_RSA, RSA_R_UNKNOWN_PADDING_TYPE); return -1;
    }
    // Raised on every call and cleared on success, so the time taken does
    // not tell a good padding from a bad one.
    VARL_RAISE_AS(kFunc, ERR_LIB_RSA, RSA_R_PADDING_CHECK_FAILED);
    // For r = -1 the mask is all ones, the argument becomes 0 and the error stays. For r = 20, or
    // r = 0 for an empty message, it becomes 1 and the error just raised is marked for clearing.
    // An ordinary if on r would bring back the difference in timing.
    ERR_flag_newest_for_clear(static_cast<int>(~tamzel::ct::msb_mask(static_cast<uint32_t>(r)) & 1));
    return r;
}

// mont_n tests the first of these flags; without it the context of n would not be kept in the key
// between calls. Other flags already set are preserved.
int builtin_init(RSA* rsa) {
    rsa->flags |= RSA_KEEP_MONT_N | RSA_KEEP_MONT_PQ;
    return 1;
}

// The pointers are nulled so that a second call finds nothing left to free. blinding_mont and
// mt_blinding_mont may refer to the same context as mont_n, so the blinding records must not be
// used for an operation after this.
int builtin_finish(RSA* rsa) {
    for (int i = 0; i < extra_prime_count(rsa); ++i) {
        RSA_PRIME_INFO* info = prime_info(rsa, i);
        BN_MONT_CTX_destroy(info->m);
        info->m = nullptr;
    }
    BN_MONT_CTX_destroy(rsa->mont_n);
    BN_MONT_CTX_destroy(rsa->mont_p);
    BN_MONT_CTX_destroy(rsa->mont_q);
    rsa->mont_n = rsa->mont_p = rsa->mont_q = nullptr;
    return 1;
}

// A new record for the key; mont is the key's context of n or NULL.
BN_BLINDING* make_blinding(RSA* rsa, BN_CTX* ctx, BN_MONT_CTX* mont) {
    // Stays null when the caller supplies a pool, so the destroy at the end releases only a pool
    // made here.
    BN_CTX* own = nullptr;
    if (ctx == nullptr && (ctx = own = BN_CTX_new_ex_secure_pool(rsa->libctx)) == nullptr) {
        VARL_RAISE_AS("RSA_setup_blinding", ERR_LIB_RSA, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    BN_BLINDING* made = nullptr;
    BN_CTX_start(ctx);
    // Runs once; it lets each failure break out to the common cleanup with made still null.
    do {
        const BIGNUM* e = rsa->e;
        if (e == nullptr) {
            if (rsa->d == nullptr || rsa->p == nullptr || rsa->q == nullptr) {
                VARL_RAISE_AS("RSA_setup_blinding", ERR_LIB_RSA, RSA_R_NO_PUBLIC_EXPONENT);
                break;
            }
            // e = d^-1 mod (p-1)(q-1), for this record only.
            BIGNUM* p1 = BN_CTX_get(ctx);
            BIGNUM* q1 = BN_CTX_get(ctx);
            BIGNUM* phi = BN_CTX_get(ctx);
            BIGNUM* pe = BN_CTX_get(ctx);
            // Once one BN_CTX_get fails, the later ones in the frame fail too, so testing the last
            // covers all four.
            if (pe == nullptr) {
                VARL_RAISE_AS("RSA_setup_blinding", ERR_LIB_RSA, ERR_R_MALLOC_FAILURE);
                break;
            }
            CtView d(rsa->d);
            BN_add_flags(phi, BN_FLAG_CONSTANT_TIME);
            if (!BN_assign(p1, rsa->p) || !BN_decrement_by_word(p1, 1) || !BN_assign(q1, rsa->q) ||
                !BN_decrement_by_word(q1, 1) || !BN_multiply(phi, p1, q1, ctx) ||
                BN_mod_inverse(pe, d.get(), phi, ctx) == nullptr) {
                VARL_RAISE_AS("RSA_setup_blinding", ERR_LIB_RSA, ERR_R_BN_LIB);
                break;
            }
            // The pool may belong to the caller and live on, so the values that reveal the factors
            // are cleared before the frame is given back.
            BN_wipe(p1);
            BN_wipe(q1);
            BN_wipe(phi);
            e = pe;
        }
        CtView n(rsa->n);
        // mont also fixes the form in which the inverse is kept, so whoever stores the record must
        // store the same mont beside it. e may point into the frame, which is why the frame is
        // closed only after this call.
        made = BN_BLINDING_create_param(nullptr, e, &n.view, ctx, rsa->meth->bn_exp, mont);
        if (made == nullptr) {
            VARL_RAISE_AS("RSA_setup_blinding", ERR_LIB_RSA, ERR_R_BN_LIB);
            break;
        }
        // Makes the creating task the owner, which is what fetch_blinding asks about for the first
        // record.
        BN_BLINDING_claim_thread(made);
    } while (false);
    BN_CTX_close_frame(ctx);
    BN_CTX_destroy(own);
    return made;
}

// The lock covers both the test and the creation, so two tasks cannot each install a record. If
// task A comes first, it creates rsa->blinding and uses it as local; task B is not the owner,
// creates mt_blinding, and a later task C shares that one with B. Null means that the record
// needed could not be made.
BN_BLINDING* fetch_blinding(RSA* rsa, bool* local, BN_MONT_CTX** made_with, BN_MONT_CTX* mont, BN_CTX* ctx) {
    CRYPTO_lock_exclusive(rsa->lock);
    BN_BLINDING* b = nullptr;
    if (rsa->blinding == nullptr && (rsa->blinding = make_blinding(rsa, ctx, mont)) != nullptr)
        rsa->blinding_mont = mont;
    if (rsa->blinding != nullptr) {
        if (BN_BLINDING_owned_by_caller(rsa->blinding)) {
            *local = true;
            b = rsa->blinding;
            *made_with = rsa->blinding_mont;
        } else {
            *local = false;
            if (rsa->mt_blinding == nullptr && (rsa->mt_blinding = make_blinding(rsa, ctx, mont)) != nullptr)
                rsa->mt_blinding_mont = mont;
            b = rsa->mt_blinding;
            *made_with = rsa->mt_blinding_mont;
        }
    }
    CRYPTO_lock_release(rsa->lock);
    return b;
}

}  // namespace

extern "C" {

const RSA_meth* RSA_builtin_method(void) { return &kBuiltin; }
const RSA_meth* RSA_default_method_get(void) { return *default_method != nullptr ? *default_method : &kBuiltin; }
// Only the pointer is stored, so the method must stay valid for as long as it is the default.
// Setting null brings the built-in one back.
void RSA_default_method_set(const RSA_meth* meth) { *default_method = meth; }
const RSA_meth* RSA_empty_method(void) { return nullptr; }
// What the software engine offers as its RSA method.
const RSA_meth* RSA_current_default_meth(void) { return RSA_default_method_get(); }

// This and the next three wrappers check nothing themselves: the key and its method must not be
// null, and limits, padding and errors are left to the hook.
int RSA_encrypt_with_public(int flen, const unsigned char* from, unsigned char* to, RSA* rsa, int padding) {
    return tamzel::call(rsa->meth->pub_enc, flen, from, to, rsa, padding);
}
int RSA_encrypt_with_private(int flen, const unsigned char* from, unsigned char* to, RSA* rsa, int padding) {
    return tamzel::call(rsa->meth->priv_enc, flen, from, to, rsa, padding);
}
int RSA_decrypt_with_public(int flen, const unsigned char* from, unsigned char* to, RSA* rsa, int padding) {
    return tamzel::call(rsa->meth->pub_dec, flen, from, to, rsa, padding);
}
int RSA_decrypt_with_private(int flen, const unsigned char* from, unsigned char* to, RSA* rsa, int padding) {
    return tamzel::call(rsa->meth->priv_dec, flen, from, to, rsa, padding);
}

// The record goes to the caller and is not stored in the key, though the key's Montgomery context
// may be created on the way. rsa->lock must not be held, because mont_n takes it.
BN_BLINDING* RSA_setup_blinding(RSA* rsa, BN_CTX* ctx) {
    BN_CTX* own = nullptr;
    if (ctx == nullptr && (ctx = own = BN_CTX_new_ex(rsa->libctx)) == nullptr) {
        VARL_RAISE(ERR_LIB_RSA, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    BN_MONT_CTX* mont = nullptr;
    BN_BLINDING* b = rsa->n != nullptr && mont_n(rsa, ctx, &mont) ? make_blinding(rsa, ctx, mont) : nullptr;
    BN_CTX_destroy(own);
    return b;
}

int RSA_enable_blinding(RSA* rsa, BN_CTX* ctx) {
    if (rsa->blinding != nullptr) RSA_disable_blinding(rsa);
    if ((rsa->blinding = RSA_setup_blinding(rsa, ctx)) == nullptr) return 0;
    // With the flag set, RSA_setup_blinding has just made sure that mont_n exists and used it, so
    // this names the context the new record belongs to. The fields are written without the lock,
    // so no other task may be using the key.
    rsa->blinding_mont = (rsa->flags & RSA_KEEP_MONT_N) ? rsa->mont_n : nullptr;
    rsa->flags = (rsa->flags & ~RSA_BLINDING_OFF) | RSA_BLINDING_ON;
    return 1;
}

// Dropping the record alone would not be enough, since fetch_blinding would make a new one; the
// OFF flag is what makes private_exp skip blinding.
void RSA_disable_blinding(RSA* rsa) {
    BN_BLINDING_destroy(rsa->blinding);
    rsa->blinding = nullptr;
    rsa->blinding_mont = nullptr;
    rsa->flags = (rsa->flags & ~RSA_BLINDING_ON) | RSA_BLINDING_OFF;
}

}  // extern "C"

TAMZEL_SLOT(RSA_builtin_method, RSA_builtin_method);
TAMZEL_SLOT(RSA_default_method_get, RSA_default_method_get);
TAMZEL_SLOT(RSA_default_method_set, RSA_default_method_set);
TAMZEL_SLOT(RSA_empty_method, RSA_empty_method);
TAMZEL_SLOT(RSA_encrypt_with_public, RSA_encrypt_with_public);
TAMZEL_SLOT(RSA_encrypt_with_private, RSA_encrypt_with_private);
TAMZEL_SLOT(RSA_decrypt_with_public, RSA_decrypt_with_public);
TAMZEL_SLOT(RSA_decrypt_with_private, RSA_decrypt_with_private);
TAMZEL_SLOT(RSA_setup_blinding, RSA_setup_blinding);
TAMZEL_SLOT(RSA_enable_blinding, RSA_enable_blinding);
TAMZEL_SLOT(RSA_disable_blinding, RSA_disable_blinding);
