// Random numbers of a bit length with fixed top and bottom bits, and
// uniform numbers below a bound.
#include "internal/bn_impl.h"
#include "internal/bn_rand_source.h"
#include "internal/mem.h"
#include "internal/slots.h"

using namespace tamzel::bn;

namespace {

// Draws random numbers of a given bit length or below a bound, for public, private and
// test-pattern use. The exported functions only choose a kind and defaults, then call bnrand or
// bnrand_range. bnrand fills a byte buffer, forces or clears bits at its ends and converts it;
// bnrand_range calls it repeatedly until the value falls below the bound.
enum Kind { kPublic = 0, kTestPattern = 1, kPrivate = 2 };

VARL_LIBRARY_CONTEXT* libctx_of(BN_CTX* ctx) { return ctx ? bn_ctx_get_library_context(ctx) : nullptr; }

// Rewrites bytes into runs of 0x00, 0xFF and repeats, one public byte each.
bool test_patterns(unsigned char* buf, int bytes, VARL_LIBRARY_CONTEXT* libctx) {
    for (int i = 0; i < bytes; ++i) {
        unsigned char v;
        if (RAND_bytes_ex(libctx, &v, 1, 0) != 1) return false;
        // Half of the control values repeat the previous byte, 42 of 256 give 0x00 and 42 give
        // 0xFF. The remaining 44 keep the random byte, as does the first byte when there is
        // nothing to repeat.
        if (v >= 128 && i > 0)
            buf[i] = buf[i - 1];
        else if (v < 42)
            buf[i] = 0x00;
        else if (v < 84)
            buf[i] = 0xFF;
    }
    return true;
}

}  // namespace

extern "C" {

// A top of -1 leaves the high bits random, 0 sets the highest bit and a positive value sets the
// highest two. A nonzero bottom makes the number odd.
int bnrand(int kind, BIGNUM* rnd, int bits, int top, int bottom, unsigned int strength, BN_CTX* ctx) {
    if (bits == 0) {
        // Zero bits can only mean the number 0, so a request to force a bit is an error.
        if (top != -1 || bottom) {
            VARL_RAISE_AS("bnrand", ERR_LIB_BN, BN_R_BITS_TOO_SMALL);
            return 0;
        }
        BN_make_zero(rnd);
        return 1;
    }
    if (bits < 0 || (bits == 1 && top > 0)) {
        VARL_RAISE_AS("bnrand", ERR_LIB_BN, BN_R_BITS_TOO_SMALL);
        return 0;
    }
    const int bytes = (bits + 7) / 8;
    // k is the position of the top bit in the first byte, and mask covers the unused bits above
    // it. Ten bits give 2 bytes, k = 1 and mask 0xFC; with 8 bits the shifted value is cut to 0x00
    // and the whole byte is kept.
    const int k = (bits - 1) % 8;
    const unsigned char mask = static_cast<unsigned char>(0xFF << (k + 1));
    auto* buf = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(bytes)));
    if (!buf) {
        VARL_RAISE_AS("bnrand", ERR_LIB_BN, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    VARL_LIBRARY_CONTEXT* libctx = libctx_of(ctx);
    int ok = 0;
    do {
        // Test patterns also start from the private source, as only kPublic takes the public one.
        int got = kind == kPublic ? RAND_bytes_ex(libctx, buf, static_cast<size_t>(bytes), strength)
                                  : RAND_priv_bytes_ex(libctx, buf, static_cast<size_t>(bytes), strength);
        if (got != 1) break;
        if (kind == kTestPattern && !test_patterns(buf, bytes, libctx)) break;
        if (top >= 0) {
            if (top == 0) {
                buf[0] |= static_cast<unsigned char>(1u << k);
            } else if (k > 0) {
                buf[0] |= static_cast<unsigned char>(3u << (k - 1));
            } else {
                // The first byte holds a single bit, so the second highest is the top of the next
                // byte. That byte exists, because 1 bit with a positive top was refused above.
                buf[0] = 0x01;
                buf[1] |= 0x80;
            }
        }
        buf[0] &= static_cast<unsigned char>(~mask);
        if (bottom) buf[bytes - 1] |= 1;
        ok = BN_from_bytes_be(buf, bytes, rnd) != nullptr;
    } while (false);
    // Wiped for all kinds, since the buffer may hold a secret.
    VARL_clear_free(buf, static_cast<size_t>(bytes));
    return ok;
}

int bnrand_range(int kind, BIGNUM* r, const BIGNUM* range, unsigned int strength, BN_CTX* ctx) {
    if (!r) {
        VARL_RAISE_AS("bnrand_range", ERR_LIB_BN, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (range->negative || BN_equals_zero(range)) {
        VARL_RAISE_AS("bnrand_range", ERR_LIB_BN, BN_R_INVALID_RANGE);
        return 0;
    }
    const int n = BN_bit_length(range);
    // The range is 1, so 0 is the only result; this also keeps n - 2 below from going negative.
    if (n == 1) {
        BN_make_zero(r);
        return 1;
    }
    // range = 100..._2: one more bit and up to two subtractions keep the
    // acceptance rate high. Every draw has the strength asked for.
    const bool wide = !BN_test_bit(range, n - 2) && !BN_test_bit(range, n - 3);
    int count = 100;
    for (;;) {
        if (!bnrand(kind, r, wide ? n + 1 : n, -1, 0, strength, ctx)) return 0;
        // The hundredth draw is discarded with an error, so at most 99 are compared with the
        // range.
        if (--count == 0) {
            VARL_RAISE_AS("bnrand_range", ERR_LIB_BN, BN_R_TOO_MANY_ITERATIONS);
            return 0;
        }
        if (wide) {
            for (int i = 0; i < 2 && BN_compare(r, range) >= 0; ++i)
                if (!BN_difference(r, r, range)) return 0;
        }
        // A value still too large is drawn again and not reduced further, which would favour small
        // results.
        if (BN_compare(r, range) < 0) return 1;
    }
}

int BN_public_rand_ex(BIGNUM* rnd, int bits, int top, int bottom, unsigned int strength, BN_CTX* ctx) {
    return bnrand(kPublic, rnd, bits, top, bottom, strength, ctx);
}
// The forms without a context pass strength 0 and a null library context.
int BN_public_rand(BIGNUM* rnd, int bits, int top, int bottom) {
    return bnrand(kPublic, rnd, bits, top, bottom, 0, nullptr);
}
int BN_public_rand_compat(BIGNUM* rnd, int bits, int top, int bottom) {
    return bnrand(kPublic, rnd, bits, top, bottom, 0, nullptr);
}
// Output is deliberately uneven, with long runs of equal bytes, so it suits tests and not keys.
int BN_test_pattern_rand(BIGNUM* rnd, int bits, int top, int bottom) {
    return bnrand(kTestPattern, rnd, bits, top, bottom, 0, nullptr);
}
int BN_secret_rand_ex(BIGNUM* rnd, int bits, int top, int bottom, unsigned int strength, BN_CTX* ctx) {
    return bnrand(kPrivate, rnd, bits, top, bottom, strength, ctx);
}
int BN_secret_rand(BIGNUM* rnd, int bits, int top, int bottom) {
    return bnrand(kPrivate, rnd, bits, top, bottom, 0, nullptr);
}
int BN_public_rand_below_ex(BIGNUM* r, const BIGNUM* range, unsigned int strength, BN_CTX* ctx) {
    return bnrand_range(kPublic, r, range, strength, ctx);
}
int BN_public_rand_below(BIGNUM* r, const BIGNUM* range) { return bnrand_range(kPublic, r, range, 0, nullptr); }
int BN_public_rand_below_compat(BIGNUM* r, const BIGNUM* range) {
    return bnrand_range(kPublic, r, range, 0, nullptr);
}
int BN_secret_rand_below_ex(BIGNUM* r, const BIGNUM* range, unsigned int strength, BN_CTX* ctx) {
    return bnrand_range(kPrivate, r, range, strength, ctx);
}
int BN_secret_rand_below(BIGNUM* r, const BIGNUM* range) { return bnrand_range(kPrivate, r, range, 0, nullptr); }

}  // extern "C"

TAMZEL_SLOT(BN_public_rand_ex, BN_public_rand_ex);
TAMZEL_SLOT(BN_public_rand, BN_public_rand);
TAMZEL_SLOT(BN_public_rand_compat, BN_public_rand_compat);
TAMZEL_SLOT(BN_test_pattern_rand, BN_test_pattern_rand);
TAMZEL_SLOT(BN_secret_rand_ex, BN_secret_rand_ex);
TAMZEL_SLOT(BN_secret_rand, BN_secret_rand);
TAMZEL_SLOT(BN_public_rand_below_ex, BN_public_rand_below_ex);
TAMZEL_SLOT(BN_public_rand_below, BN_public_rand_below);
TAMZEL_SLOT(BN_public_rand_below_compat, BN_public_rand_below_compat);
TAMZEL_SLOT(BN_secret_rand_below_ex, BN_secret_rand_below_ex);
TAMZEL_SLOT(BN_secret_rand_below, BN_secret_rand_below);
