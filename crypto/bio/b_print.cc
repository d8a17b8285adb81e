// The formatted-output engine: a format walk as a state machine over one
// output that is either a caller's fixed buffer or a growable one.
#include <cstring>

#include "internal/ctype.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/print.h"

namespace tamzel::fmt {
namespace {

// Turns a format string and an argument source into text, one character at a time through
// Out::put. The format loop parses flags, width, precision and size modifier; convert then fetches
// the argument and hands it to the integer, string or float writer. In fixed mode, characters
// beyond the buffer are dropped and format_into sees the truncation from the length. In growable
// mode, put moves the text to the heap once the first buffer is full. A false from a writer ends
// the whole call, and the entry points then terminate or free what was written.
constexpr unsigned kMinus = 0x01, kPlus = 0x02, kSpace = 0x04, kHash = 0x08, kZero = 0x10, kUpper = 0x20,
                   kUnsigned = 0x40;
constexpr size_t kIntMax = 0x7FFFFFFF;
constexpr size_t kGrowStep = 1024;
// Enough for the longest case, a 64-bit value in octal, which takes 22 digits.
constexpr int kMaxDigits = 25;
constexpr int kMaxFraction = 9;

enum class Mod { none, h, l, ll, ld, z };
enum class Style { F, E, G };

// The output of one call. Fixed mode has no heap slot.
struct Out {
    char* fixed_buf;  // the buffer being filled; NULL once the text moved to the heap
    char** heap;      // growable mode only
    size_t len;
    size_t max;

    // Stores one character, growing first when a growable output is exactly full. In fixed mode a
    // character that finds no room is dropped and the call still returns true, so len stops at max
    // and does not count the lost ones.
    bool put(char c) {
        if ((!fixed_buf && !heap) || len > max) return false;
        if (heap && len == max) {
            if (max > kIntMax - kGrowStep) return false;
            // With a first buffer of 256 bytes the room goes 256, 1280, 2304 and so on.
            size_t grown = max + kGrowStep;
            char* p;
            if (!*heap) {
                p = static_cast<char*>(VARL_malloc(grown));
                if (p && len) {
                    if (!fixed_buf) {
                        VARL_free(p);
                        return false;
                    }
                    std::memcpy(p, fixed_buf, len);
                }
            } else {
                p = static_cast<char*>(VARL_realloc(*heap, grown));
            }
            // On failure *heap still holds its old value, and format_grow frees from there.
            if (!p) {
                VARL_RAISE(ERR_LIB_BIO, ERR_R_MALLOC_FAILURE);
                return false;
            }
            *heap = p;
            fixed_buf = nullptr;
            max = grown;
        }
        if (len < max) (fixed_buf ? fixed_buf : *heap)[len++] = c;
        return true;
    }
    bool repeat(char c, long n) {
        for (; n > 0; --n)
            if (!put(c)) return false;
        return true;
    }
};

// Writes spaces, sign, prefix, zeros, digits and trailing spaces in that order. For -42 under %08d
// there are 2 digits and a sign, so spad is 5; the zero flag turns that into zpad and the text is
// -0000042, with the sign ahead of the zeros.
bool put_int(Out& o, uint64_t magnitude, bool negative, int base, long width, long prec, unsigned flags) {
    if (prec < 0) prec = 0;
    char sign = 0;
    if (!(flags & kUnsigned)) {
        if (negative)
            sign = '-';
        else if (flags & kPlus)
            sign = '+';
        else if (flags & kSpace)
            sign = ' ';
    }
    const char* prefix = "";
    if (flags & kHash) prefix = base == 8 ? "0" : base == 16 ? "0x" : "";
    const char* digits = (flags & kUpper) ? "0123456789ABCDEF" : "0123456789abcdef";
    char conv[kMaxDigits];
    int n = 0;
    // Digits come out lowest first and are written back to front below. The do loop gives 0 its
    // one digit.
    do {
        conv[n++] = digits[magnitude % static_cast<unsigned>(base)];
        magnitude /= static_cast<unsigned>(base);
    } while (magnitude && n < kMaxDigits);
    long zpad = prec - n;
    if (zpad < 0) zpad = 0;
    long spad = width - (prec > n ? prec : n) - (sign ? 1 : 0) - static_cast<long>(std::strlen(prefix));
    if (spad < 0) spad = 0;
    if (flags & kZero) {
        if (spad > zpad) zpad = spad;
        spad = 0;
    }
    if (!(flags & kMinus) && !o.repeat(' ', spad)) return false;
    if (sign && !o.put(sign)) return false;
    for (const char* p = prefix; *p; ++p)
        if (!o.put(*p)) return false;
    if (!o.repeat('0', zpad)) return false;
    while (n > 0)
        if (!o.put(conv[--n])) return false;
    return (flags & kMinus) ? o.repeat(' ', spad) : true;
}

// A precision bounds the length taken from s. Without one the bound is the buffer size in fixed
// mode and 0x7FFFFFFF in growable mode; a fixed buffer larger than that has no bound at all.
bool put_str(Out& o, const char* s, long width, long prec, unsigned flags) {
    if (!s) s = "<NULL>";
    size_t limit = static_cast<size_t>(prec);
    bool limited = true;
    if (prec < 0) {
        if (o.heap)
            limit = kIntMax;
        else if (o.max > kIntMax)
            limited = false;
        else
            limit = o.max;
    }
    size_t len = limited ? VARNEL_length_bounded(s, limit) : std::strlen(s);
    size_t pad = (width > 0 && static_cast<size_t>(width) > len) ? static_cast<size_t>(width) - len : 0;
    // Padding must not use up the characters allowed to the string: with %5.2s and abc, len is 2,
    // pad is 3 and the limit becomes 5.
    if (limited) limit = limit + pad > kIntMax ? kIntMax : limit + pad;
    size_t stored = 0;
    auto emit = [&](char c) { return (limited && stored >= limit) || (o.put(c) && ++stored); };
    if (!(flags & kMinus))
        for (size_t i = 0; i < pad; ++i)
            if (!emit(' ')) return false;
    for (size_t i = 0; i < len; ++i)
        if (!emit(s[i])) return false;
    if (flags & kMinus)
        for (size_t i = 0; i < pad; ++i)
            if (!emit(' ')) return false;
    return true;
}

double pow10(int n) {
    double r = 1;
    while (n-- > 0) r *= 10;
    return r;
}

// Half up: truncate, then one more when the dropped part is 0.5 or more.
uint64_t round_half_up(double v) {
    auto t = static_cast<uint64_t>(v);
    return (v - static_cast<double>(t) >= 0.5) ? t + 1 : t;
}

bool put_float(Out& o, double value, long width, long prec, unsigned flags, Style style) {
    if (value != value || value - value != 0) return false;  // NaN and infinities have no form here
    if (prec < 0) prec = 6;
    char sign = value < 0 ? '-' : (flags & kPlus) ? '+' : (flags & kSpace) ? ' ' : 0;
    double mag = value < 0 ? -value : value;
    Style real = style;
    // %g takes the exponent form below 0.0001 and from ten to the power of the precision upwards:
    // with precision 6, 999999 stays plain and 1000000 gets an exponent. Precision 0 counts as 1.
    // The cap of 400 changes nothing, since that power is already beyond any finite double.
    if (style == Style::G) {
        if (value == 0)
            real = Style::F;
        else if (mag < 0.0001)
            real = Style::E;
        else if (prec == 0 ? mag >= 10 : mag >= pow10(static_cast<int>(prec < 400 ? prec : 400)))
            real = Style::E;
        else
            real = Style::F;
    }
    int exp = 0;
    if (style != Style::F && mag != 0) {
        double m = mag;
        while (m < 1) {
            m *= 10;
            --exp;
        }
        while (m > 10) {  // a mantissa of exactly 10 stays
            m /= 10;
            ++exp;
        }
        // Only the exponent form prints the scaled mantissa; plain %g needs just exp, for its
        // precision.
        if (real == Style::E) mag = m;
    }
    if (style == Style::G) {
        if (prec == 0) prec = 1;
        // %g counts significant digits, the plain form fraction digits. 1234.5 has exp 3, so
        // precision 6 leaves 2 fraction digits; these are 50, and the loop below removes the
        // trailing zero.
        prec = real == Style::F ? prec - (exp + 1) : prec - 1;
        if (prec < 0) prec = 0;
    }
    // The integer part goes through uint32_t, so a larger value fails the conversion. In the
    // exponent form mag is the mantissa by now and passes.
    if (mag >= 4294967296.0) return false;
    if (prec > kMaxFraction) prec = kMaxFraction;

    uint64_t ipart = static_cast<uint32_t>(mag);
    auto scale = static_cast<uint64_t>(pow10(static_cast<int>(prec)) + 0.5);
    uint64_t frac = round_half_up((mag - static_cast<double>(ipart)) * static_cast<double>(scale));
    // Rounding can carry into the integer part: 1.999 with precision 2 gives a frac of 100 at
    // scale 100, which becomes 2 and 00.
    if (frac >= scale) {
        ++ipart;
        frac -= scale;
    }
    char iconv[24], fconv[kMaxFraction + 1], econv[8];
    int in = 0, fn = 0, en = 0;
    do {
        iconv[in++] = static_cast<char>('0' + ipart % 10);
        ipart /= 10;
    } while (ipart);
    while (fn < prec) {
        char d = static_cast<char>('0' + frac % 10);
        frac /= 10;
        // Digits come lowest first, so zeros met before the first kept digit are the trailing
        // ones. Lowering prec ends the loop in time and, when no digit is left, also drops the
        // point unless the # flag asks for it.
        if (style == Style::G && fn == 0 && d == '0') {
            --prec;  // trailing zeros of %g go
            continue;
        }
        fconv[fn++] = d;
    }
    if (real == Style::E) {
        int e = exp < 0 ? -exp : exp;
        do {
            econv[en++] = static_cast<char>('0' + e % 10);
            e /= 10;
        } while (e);
        // The exponent has at least two digits: 5 is printed as e+05.
        if (en == 1) econv[en++] = '0';
    }
    long pad = width - in - prec - (prec > 0 ? 1 : 0) - (sign ? 1 : 0);
    if (real == Style::E) pad -= 2 + en;
    if (pad < 0) pad = 0;
    bool left = flags & kMinus;
    if (!left && (flags & kZero) && pad > 0) {
        // Zeros belong between sign and digits, so the sign goes first here, but after the spaces
        // in the other branch.
        if (sign && !o.put(sign)) return false;
        if (!o.repeat('0', pad)) return false;
    } else {
        if (!left && !o.repeat(' ', pad)) return false;
        if (sign && !o.put(sign)) return false;
    }
    while (in > 0)
        if (!o.put(iconv[--in])) return false;
    if (prec > 0 || (flags & kHash)) {
        if (!o.put('.')) return false;
        while (fn > 0)
            if (!o.put(fconv[--fn])) return false;
    }
    if (real == Style::E) {
        if (!o.put((flags & kUpper) ? 'E' : 'e') || !o.put(exp < 0 ? '-' : '+')) return false;
        while (en > 0)
            if (!o.put(econv[--en])) return false;
    }
    return left ? o.repeat(' ', pad) : true;
}

using tamzel::ascii::is_digit;

// value * 10 + digit, held at 0x7FFFFFFF so that long digit runs cannot wrap.
long accumulate(long value, char digit) {
    int64_t v = int64_t{value} * 10 + (digit - '0');
    return v > static_cast<int64_t>(kIntMax) ? static_cast<long>(kIntMax) : static_cast<long>(v);
}

// One conversion with its settings; false fails the whole call.
bool convert(Out& o, char c, unsigned flags, long width, long prec, Mod mod, Args& args) {
    switch (c) {
    case 'd':
    case 'i': {
        int64_t v;
        switch (mod) {
        // Short arguments arrive promoted to int and are cut back here, so 65535 under %hd prints
        // -1.
        case Mod::h: v = static_cast<short>(args.next_int()); break;
        case Mod::ll: v = args.next_llong(); break;
        case Mod::l: v = args.next_long(); break;
        case Mod::z: v = static_cast<int64_t>(static_cast<ptrdiff_t>(args.next_size())); break;
        default: v = args.next_int(); break;
        }
        // Negating in unsigned arithmetic also covers the lowest int64_t, whose magnitude int64_t
        // cannot hold.
        uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        return put_int(o, m, v < 0, 10, width, prec, flags);
    }
    case 'o':
    case 'u':
    case 'x':
    case 'X': {
        flags |= kUnsigned;
        if (c == 'X') flags |= kUpper;
        uint64_t v;
        switch (mod) {
        case Mod::h: v = static_cast<unsigned short>(args.next_int()); break;
        case Mod::ll: v = static_cast<uint64_t>(args.next_llong()); break;
        case Mod::l: v = static_cast<unsigned long>(args.next_long()); break;
        case Mod::z: v = args.next_size(); break;
        default: v = static_cast<unsigned>(args.next_int()); break;
        }
        int base = c == 'o' ? 8 : c == 'u' ? 10 : 16;
        return put_int(o, v, false, base, width, prec, flags);
    }
    case 'p':
        return put_int(o, reinterpret_cast<uintptr_t>(args.next_pointer()), false, 16, width, prec,
                       flags | kHash | kUnsigned);
    case 'c': return o.put(static_cast<char>(args.next_int()));
    case 's': return put_str(o, static_cast<const char*>(args.next_pointer()), width, prec, flags);
    case 'f':
    case 'e':
    case 'E':
    case 'g':
    case 'G': {
        if (c == 'E' || c == 'G') flags |= kUpper;
        Style st = (c == 'f') ? Style::F : (c == 'e' || c == 'E') ? Style::E : Style::G;
        return put_float(o, args.next_double(), width, prec, flags, st);
    }
    case 'n':
        // Writing through an argument turns a format into a memory write:
        // refused, and nothing is stored.
        return false;
    case '%': return o.put('%');
    default: return true;  // not a conversion: nothing, and no argument used
    }
}

bool format(Out& o, const char* f, Args& args) {
    for (;;) {
        char c = *f;
        if (!c) return true;
        // Stopping here leaves len equal to max, which format_into takes as truncated.
        if (!o.heap && o.len >= o.max) return true;  // a fixed buffer is full
        ++f;
        if (c != '%') {
            if (!o.put(c)) return false;
            continue;
        }
        unsigned flags = 0;
        // A prec of -1 means that none was given; the writers each have their own default for it.
        long width = 0, prec = -1;
        Mod mod = Mod::none;
        // A zero is a flag only here, ahead of the width digits: %08d gives kZero and width 8,
        // while %10d gives width 10.
        for (;; ++f) {
            if (*f == '-') flags |= kMinus;
            else if (*f == '+') flags |= kPlus;
            else if (*f == ' ') flags |= kSpace;
            else if (*f == '#') flags |= kHash;
            else if (*f == '0') flags |= kZero;
            else break;
        }
        for (;; ++f) {
            if (is_digit(*f)) {
                width = accumulate(width, *f);
            } else {
                if (*f == '*') width = args.next_int(), ++f;
                break;
            }
        }
        if (*f == '.') {
            ++f;
            for (;; ++f) {
                if (is_digit(*f)) {
                    prec = accumulate(prec < 0 ? 0 : prec, *f);
                } else {
                    if (*f == '*') prec = args.next_int(), ++f;
                    break;
                }
            }
        }
        switch (*f) {
        case 'h': mod = Mod::h, ++f; break;
        case 'l':
            ++f;
            mod = Mod::l;
            if (*f == 'l') mod = Mod::ll, ++f;
            break;
        case 'q':
        case 'j': mod = Mod::ll, ++f; break;
        case 'L': mod = Mod::ld, ++f; break;
        case 'z': mod = Mod::z, ++f; break;
        default: break;
        }
        char conv = *f;
        // The format ended inside a conversion: nothing is written for it, and the text so far
        // counts as complete.
        if (!conv) return true;
        ++f;
        // The w and the character after it are skipped without using an argument. The check keeps
        // f from stepping over the terminator.
        if (conv == 'w') {
            if (*f) ++f;
            continue;
        }
        if (!convert(o, conv, flags, width, prec, mod, args)) return false;
    }
}

}  // namespace

// Returns the length without the terminator, or -1. With size 4, abc returns 3, while abcd fills
// all 4 places, is cut back to abc and returns -1. Except for size 0, the buffer is terminated on
// failure too.
int format_into(char* buf, size_t size, const char* fmt, Args& args) {
    if (size == 0) return -1;
    Out o{buf, nullptr, 0, size};
    if (!format(o, fmt, args)) {
        if (o.len >= size) o.len = size - 1;
        buf[o.len] = '\0';
        return -1;
    }
    bool truncated = o.len >= size;
    if (truncated) o.len = size - 1;
    buf[o.len] = '\0';
    if (truncated || o.len > kIntMax) return -1;
    return static_cast<int>(o.len);
}

// On success the text is in first while *heap is NULL, else in *heap, which the caller then has to
// free. No terminator is written, so length is the sole end mark.
bool format_grow(char* first, size_t first_size, char** heap, size_t* length, const char* fmt, Args& args) {
    *heap = nullptr;
    Out o{first, heap, 0, first_size};
    if (!format(o, fmt, args)) {
        VARL_free(*heap);
        *heap = nullptr;
        return false;
    }
    *length = o.len;
    return true;
}

// Up to 256 characters are built on the stack, longer text on the heap. Either way the result is a
// new block of exact size that the caller frees, or NULL when formatting or an allocation fails.
char* format_alloc(const char* fmt, Args& args) {
    char first[256];
    char* heap = nullptr;
    size_t len = 0;
    if (!format_grow(first, sizeof first, &heap, &len, fmt, args)) return nullptr;
    auto* r = static_cast<char*>(VARL_malloc(len + 1));
    if (r) {
        std::memcpy(r, heap ? heap : first, len);
        r[len] = '\0';
    }
    VARL_free(heap);
    return r;
}

}  // namespace tamzel::fmt

extern "C" {

int BIO_vformat_into(char* buf, size_t size, const char* format, va_list ap) {
    tamzel::fmt::Args args(ap);
    return tamzel::fmt::format_into(buf, size, format, args);
}

int BIO_format_into(char* buf, size_t size, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = BIO_vformat_into(buf, size, format, ap);
    va_end(ap);
    return r;
}

int varl_format_into_words(char* buf, size_t size, const char* format, const void* words) {
    tamzel::fmt::Args args(words);
    return tamzel::fmt::format_into(buf, size, format, args);
}

}  // extern "C"
