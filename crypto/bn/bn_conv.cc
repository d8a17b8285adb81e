// Hexadecimal and decimal text, both directions, and the options text.
#include "internal/bn_impl.h"
#include "internal/cells.h"
#include "internal/ctype.h"
#include "internal/mem.h"
#include "internal/print.h"
#include "internal/slots.h"

using tamzel::bn::Limb;

namespace {

// Turns numbers into hexadecimal or decimal text and back. Both parsers go through the same frame:
// scan() measures the sign and digits, target() supplies a zeroed number, the parser fills it, and
// finish() trims it, stores it and applies the sign. They read the longest run of valid digits and
// return the characters used, or 0 on failure, so a caller that needs the whole string must
// compare that with its length. The strings from BN_bn2hex and BN_bn2dec are allocated for the
// caller to free.
constexpr char kHex[] = "0123456789ABCDEF";
// Four bits for each of this many digits still fit in an int.
constexpr int kMaxDigits = 0x1FFFFFFF;
constexpr Limb kDecimalGroup = 1000000000;  // 10^9, nine digits per word

struct OptionsText {
    char text[16];
    int filled;
};
TAMZEL_CELL(OptionsText, options, {});

constexpr bool is_hex(char c) { return tamzel::ascii::is_xdigit(c); }
constexpr bool is_digit(char c) { return tamzel::ascii::is_digit(c); }
// c is a hexadecimal digit.
Limb hex_value(char c) { return static_cast<Limb>(tamzel::ascii::hex_value(c)); }

// The shared frame of the two text parsers: sign, digit count, target.
struct Parsed {
    int neg;
    int count;
    const char* digits;
};

// Accepts one leading minus and needs at least one digit, so "-" alone fails. Trailing text is
// left unread: "12xy" gives a count of 2.
bool scan(const char* str, bool (*digit)(char), Parsed* p) {
    if (!str || !*str) return false;
    p->neg = *str == '-';
    p->digits = str + p->neg;
    int i = 0;
    while (i <= kMaxDigits && digit(p->digits[i])) ++i;
    if (i == 0 || i > kMaxDigits) return false;
    p->count = i;
    return true;
}

// The number to parse into: the caller's, set to +0, or a new one.
BIGNUM* target(BIGNUM** bn) {
    if (!*bn) return BN_new();
    BN_make_zero(*bn);
    return *bn;
}

// Stores a parsed value in *bn and gives it its sign.
int finish(BIGNUM** bn, BIGNUM* ret, const Parsed& p) {
    bn_trim_top(ret);
    *bn = ret;
    // The sign is set only on a non-zero value, so "-0" reads as plain zero.
    if (ret->used != 0) ret->negative = p.neg;
    return p.neg + p.count;
}

}  // namespace

extern "C" {

char* BN_bn2hex(const BIGNUM* a) {
    if (a->used == 0) return VARL_strdup("0");
    // Eight digits per limb, plus a sign and the terminator.
    auto* buf = static_cast<char*>(VARL_malloc(static_cast<size_t>(a->used) * 8 + 2));
    if (!buf) {
        VARL_RAISE(ERR_LIB_BN, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    char* p = buf;
    if (a->negative) *p++ = '-';
    bool started = false;
    for (int i = a->used - 1; i >= 0; --i) {
        for (int s = 24; s >= 0; s -= 8) {
            unsigned v = (a->limbs[i] >> s) & 0xFF;
            // Leading zeros are dropped by whole bytes, so the digit count is even: 0xABC prints
            // as "0ABC".
            if (!started && v == 0) continue;
            started = true;
            *p++ = kHex[v >> 4];
            *p++ = kHex[v & 0xF];
        }
    }
    *p = '\0';
    return buf;
}

char* BN_bn2dec(const BIGNUM* a) {
    const int bits = BN_bit_length(a);
    // Estimates the decimal digits at 0.303 per bit, just above log10(2), with spare room added
    // below for rounding. For 64 bits d = 19, giving 3 groups and 24 bytes, enough for 20 digits,
    // a sign and the terminator.
    const int d = (3 * bits) / 10 + (3 * bits) / 1000;
    const int ngroups = (d + 2) / 9 + 1;
    const size_t size = static_cast<size_t>(d) + 5;
    auto* groups = static_cast<Limb*>(VARL_malloc(static_cast<size_t>(ngroups) * sizeof(Limb)));
    auto* buf = static_cast<char*>(VARL_malloc(size));
    BIGNUM* t = nullptr;
    bool ok = false;
    if (!groups || !buf) {
        VARL_RAISE(ERR_LIB_BN, ERR_R_MALLOC_FAILURE);
    } else if ((t = BN_duplicate(a)) != nullptr) {
        if (BN_equals_zero(t)) {
            buf[0] = '0';
            buf[1] = '\0';
            ok = true;
        } else {
            size_t at = 0;
            if (BN_sign_negative(t)) buf[at++] = '-';
            int n = 0;
            ok = true;
            while (ok && !BN_equals_zero(t)) {
                // The division shrinks t and returns the remainder, so groups come out least
                // significant first. A true remainder is below 10^9 and cannot be mistaken for the
                // error value, which also stands in when the array is full.
                Limb w = n < ngroups ? BN_divide_by_word(t, kDecimalGroup) : 0xFFFFFFFFu;
                ok = w != 0xFFFFFFFFu;
                if (ok) groups[n++] = w;
            }
            // Most significant group without padding, the others as nine digits.
            for (int g = n - 1; ok && g >= 0; --g) {
                // Inner groups need their zeros: 1000000005 splits into 1 and 5 and must print as
                // "1000000005", not "15".
                int w = BIO_format_into(buf + at, size - at, g == n - 1 ? "%u" : "%09u", groups[g]);
                ok = w >= 0;
                if (ok) at += static_cast<size_t>(w);
            }
        }
    }
    VARL_free(groups);
    BN_destroy(t);
    if (!ok) {
        VARL_free(buf);
        return nullptr;
    }
    return buf;
}

int BN_hex2bn(BIGNUM** bn, const char* str) {
    Parsed p;
    if (!scan(str, is_hex, &p)) return 0;
    if (!bn) return p.neg + p.count;
    if (*bn && ((*bn)->flags & BN_FLAG_STATIC_LIMBS)) {
        VARL_RAISE(ERR_LIB_BN, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    BIGNUM* ret = target(bn);
    if (!ret) return 0;
    const int64_t bits = int64_t{p.count} * 4;
    if (bits > 0x7FFFFFE0 || !bn_ensure_words(ret, static_cast<int>((bits + 31) / 32))) {
        // Only a number made here is released; *bn is still null in that case, as finish() has not
        // stored it.
        if (!*bn) BN_destroy(ret);
        return 0;
    }
    // Eight digits per limb, from the last digit upward.
    int h = 0;
    // For "123456789" the first pass takes "23456789" into limb 0 and the second takes the
    // remaining "1" into limb 1.
    for (int j = p.count; j > 0; j -= 8) {
        const int m = j < 8 ? j : 8;
        Limb l = 0;
        for (int k = j - m; k < j; ++k) l = (l << 4) | hex_value(p.digits[k]);
        ret->limbs[h++] = l;
    }
    ret->used = h;
    return finish(bn, ret, p);
}

int BN_from_decimal(BIGNUM** bn, const char* str) {
    Parsed p;
    if (!scan(str, is_digit, &p)) return 0;
    if (!bn) return p.neg + p.count;
    BIGNUM* ret = target(bn);
    if (!ret) return 0;
    // Horner's rule in groups of nine digits; the first group takes the rest.
    int j = 9 - p.count % 9;
    // With 11 digits j starts at 7, so the first group closes after two digits and the last after
    // nine. A multiple of nine would start at 9 and step past the test below, hence the reset.
    if (j == 9) j = 0;
    Limb l = 0;
    for (int k = 0; k < p.count; ++k) {
        l = l * 10 + static_cast<Limb>(p.digits[k] - '0');
        if (++j == 9) {
            if (!BN_scale_by_word(ret, kDecimalGroup) || !BN_increment_by_word(ret, l)) {
                if (!*bn) BN_destroy(ret);
                return 0;
            }
            l = 0;
            j = 0;
        }
    }
    return finish(bn, ret, p);
}

// Both str and bn must be non-null here, unlike in the two parsers, since each is dereferenced.
int BN_from_text(BIGNUM** bn, const char* str) {
    const int neg = *str == '-';
    const char* s = str + neg;
    // One sign only: the readers below would take a second one.
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        if (s[2] == '-' || !BN_hex2bn(bn, s + 2)) return 0;
    } else if (s[0] == '-' || !BN_from_decimal(bn, s)) {
        return 0;
    }
    // The parser saw no sign, so it is applied here, again leaving zero without one.
    if (neg && !BN_equals_zero(*bn)) BN_set_sign(*bn, 1);
    return 1;
}

const char* BN_options_text(void) {
    if (!options->filled) {
        // Formatted on first use and kept; with a 64-bit DLimb and 32-bit Limb it reads
        // "bn(64,32)". The caller gets a pointer to the stored text and must not free it.
        BIO_format_into(options->text, sizeof options->text, "bn(%zu,%zu)", sizeof(tamzel::bn::DLimb) * 8,
                        sizeof(Limb) * 8);
        options->filled = 1;
    }
    return options->text;
}

}  // extern "C"

TAMZEL_SLOT(BN_bn2hex, BN_bn2hex);
TAMZEL_SLOT(BN_bn2dec, BN_bn2dec);
TAMZEL_SLOT(BN_hex2bn, BN_hex2bn);
TAMZEL_SLOT(BN_from_decimal, BN_from_decimal);
TAMZEL_SLOT(BN_from_text, BN_from_text);
TAMZEL_SLOT(BN_options_text, BN_options_text);
