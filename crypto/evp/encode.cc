// Base64 (RFC 4648 section 4) in the standard and the digit-first
// alphabets, in one call and incrementally. Characters are mapped to values
// and back without branches or tables indexed by them: PEM bodies carry keys.
#include "internal/base64.h"
#include "internal/constant_time.h"
#include "internal/mem.h"
#include "internal/slots.h"

// Turns bytes into Base64 text and back, in one call or piece by piece through this context. Both
// directions share its fields: enc_data holds raw bytes while encoding and significant characters
// while decoding, and pending counts them. A Start call comes first and clears the flags, so flags
// are set after it. Feed calls then emit whole lines or groups and keep the remainder, and a
// Finish call deals with what is left. The flags are read again on each call, so the alphabet must
// not change while characters are pending.
struct evp_base64_ctx_st {
    int32_t pending;
    int32_t length;
    unsigned char enc_data[80];
    int32_t line_no;
    uint32_t flags;
};

namespace {

namespace ct = tamzel::ct;

// 48 bytes become exactly 64 characters, so a full line needs no padding in the middle of the
// stream.
constexpr int kLineBytes = 48;
// A multiple of four, so a full buffer never splits a group; it must also fit enc_data.
constexpr int kDecodeChunk = 64;

// Codes of the character classes; a digit is its value 0 to 63.
constexpr uint32_t kPad = 0x100;
constexpr uint32_t kSpace = 0xE0;
constexpr uint32_t kEol = 0xF0;
constexpr uint32_t kCr = 0xF1;
constexpr uint32_t kEod = 0xF2;
constexpr uint32_t kInvalid = 0xFF;

inline uint32_t in_range(uint32_t c, uint32_t lo, uint32_t hi) {  // CT: none
    return ct::ge<uint32_t>(c, lo) & ct::lt<uint32_t>(c, hi + 1);
}

// c + add when lo <= c <= hi, else 0, without branches: both differences are
// negative only inside the range, and c is a byte, so the shift spreads the
// sign over the whole word.
inline int32_t in_range_add(int32_t c, int32_t lo, int32_t hi, int32_t add) {  // CT: none
    return (((lo - 1 - c) & (c - hi - 1)) >> 8) & (c + add);
}

// The class code of one character. The value of a digit is found without
// branches; only a character that is no digit (its class is what callers
// branch on) is told apart by a branch.
uint32_t char_code(unsigned char ch, bool digit_first) {  // CT: none; only the class is branched on
    const int32_t c = ch;
    // Each range adds its value plus one to this -1, and the ranges do not overlap, so a character
    // outside them all leaves -1. In the standard alphabet 'b' (98) adds 98 + 27 - 97 = 28, which
    // gives 27.
    int32_t v = -1;
    if (digit_first) {
        v += in_range_add(c, '0', '9', 1 - '0');
        v += in_range_add(c, 'A', 'Z', 11 - 'A');
        v += in_range_add(c, 'a', 'z', 37 - 'a');
        v += in_range_add(c, '.', '.', 63 - '.');
    } else {
        v += in_range_add(c, 'A', 'Z', 1 - 'A');
        v += in_range_add(c, 'a', 'z', 27 - 'a');
        v += in_range_add(c, '0', '9', 53 - '0');
        v += in_range_add(c, '+', '+', 63 - '+');
    }
    v += in_range_add(c, '/', '/', 64 - '/');
    if (v >= 0)
        return static_cast<uint32_t>(v);
    switch (c) {
    case '=':
        return kPad;
    case '\t':
    case ' ':
        return kSpace;
    case '\n':
        return kEol;
    case '\r':
        return kCr;
    case '-':
        return kEod;
    default:
        return kInvalid;
    }
}

// Holds for kSpace, kEol, kCr and also kEod: OR with 0x13 turns each of them into 0xF3, while
// kInvalid stays 0xFF. A caller for which '-' ends the data must therefore test kEod separately.
inline bool skippable(uint32_t code) { return (code | 0x13) == 0xF3; }
inline bool is_value(uint32_t code) { return code < 64 || code == kPad; }

// The character of a 6-bit value.
unsigned char value_char(uint32_t v, bool digit_first) {  // CT: none
    // All candidates are computed whatever v is, and later selections replace earlier ones. A
    // subtraction below zero merely wraps in unsigned arithmetic, and its result is not selected.
    uint32_t r;
    if (digit_first) {
        r = v + '0';
        r = ct::select(in_range(v, 10, 35), v - 10 + 'A', r);
        r = ct::select(in_range(v, 36, 61), v - 36 + 'a', r);
        r = ct::select(ct::eq<uint32_t>(v, 62), uint32_t{'.'}, r);
    } else {
        r = v + 'A';
        r = ct::select(in_range(v, 26, 51), v - 26 + 'a', r);
        r = ct::select(in_range(v, 52, 61), v - 52 + '0', r);
        r = ct::select(ct::eq<uint32_t>(v, 62), uint32_t{'+'}, r);
    }
    r = ct::select(ct::eq<uint32_t>(v, 63), uint32_t{'/'}, r);
    return static_cast<unsigned char>(r);
}

// Encodes n bytes with padding; writes 4 * ceil(n / 3) characters and a NUL.
int encode_block(unsigned char* out, const unsigned char* in, int n, bool digit_first) {  // CT: none; lengths only
    unsigned char* o = out;
    for (; n >= 3; in += 3, n -= 3) {
        uint32_t v = (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
        *o++ = value_char(v >> 18, digit_first);
        *o++ = value_char((v >> 12) & 63, digit_first);
        *o++ = value_char((v >> 6) & 63, digit_first);
        *o++ = value_char(v & 63, digit_first);
    }
    if (n > 0) {
        // The second byte is read only when it exists. A lone 0x4D gives the values 19 and 16,
        // hence "TQ==".
        uint32_t v = (uint32_t{in[0]} << 16) | (n == 2 ? uint32_t{in[1]} << 8 : 0);
        *o++ = value_char(v >> 18, digit_first);
        *o++ = value_char((v >> 12) & 63, digit_first);
        *o++ = n == 2 ? value_char((v >> 6) & 63, digit_first) : '=';
        *o++ = '=';
    }
    *o = '\0';
    // The NUL is not counted, so the buffer needs one byte more than the result.
    return static_cast<int>(o - out);
}

bool digit_first_of(const EVP_BASE64_CTX* ctx) { return ctx != nullptr && (ctx->flags & EVP_BASE64_DIGIT_FIRST); }

// Decodes groups of four; the last `drop` bytes (padding) are not written.
int decode_groups(bool digit_first, unsigned char* out, const unsigned char* in, int n, int drop) {  // CT: none
    // Only blanks are dropped in front, but line ends and '-' are dropped at the back as well.
    // Such characters between groups fail the value test below.
    while (n > 0 && char_code(in[0], digit_first) == kSpace) {
        in++;
        n--;
    }
    while (n > 3 && skippable(char_code(in[n - 1], digit_first)))
        n--;
    if (n % 4 != 0)
        return -1;
    // The result counts padding bytes even when they are not written: "TQ==" with drop 2 writes
    // one byte and returns 3, so callers subtract the padding themselves.
    int total = n / 4 * 3;
    int keep = total - drop;
    for (int i = 0, w = 0; i < n; i += 4) {
        uint32_t d[4];
        for (int k = 0; k < 4; k++) {
            uint32_t code = char_code(in[i + k], digit_first);
            if (!is_value(code))
                return -1;
            // '=' becomes zero bits, since 0x100 & 63 is 0. Its position is not checked here;
            // EVP_DecodeFeed does that before it calls.
            d[k] = code & 63;
        }
        unsigned char b[3] = {static_cast<unsigned char>((d[0] << 2) | (d[1] >> 4)),
                              static_cast<unsigned char>((d[1] << 4) | (d[2] >> 2)),
                              static_cast<unsigned char>((d[2] << 6) | d[3])};
        for (int k = 0; k < 3 && w < keep; k++)
            out[w++] = b[k];
    }
    return total;
}

// Encodes exactly ctx->length bytes and moves out past the text and newline but not past the NUL,
// so the next line overwrites that NUL.
void encode_line(EVP_BASE64_CTX* ctx, const unsigned char* in, unsigned char*& out, long long& total) {
    int n = encode_block(out, in, ctx->length, digit_first_of(ctx));
    out += n;
    if (!(ctx->flags & EVP_BASE64_NO_NEWLINES)) {
        *out++ = '\n';
        n++;
    }
    *out = '\0';
    total += n;
}

}  // namespace

extern "C" {

EVP_BASE64_CTX* EVP_BASE64_CTX_alloc(void) {
    return static_cast<EVP_BASE64_CTX*>(VARL_zalloc(sizeof(EVP_BASE64_CTX)));
}

void EVP_BASE64_CTX_dispose(EVP_BASE64_CTX* ctx) { VARL_free(ctx); }

// The structure holds no pointers, so the copy has its own pending data and can continue
// independently.
int EVP_BASE64_CTX_copy(EVP_BASE64_CTX* dst, const EVP_BASE64_CTX* src) {
    *dst = *src;
    return 1;
}

int EVP_BASE64_CTX_pending(const EVP_BASE64_CTX* ctx) { return ctx->pending; }

void EVP_BASE64_CTX_set_flags(EVP_BASE64_CTX* ctx, unsigned int flags) { ctx->flags = flags; }

void EVP_EncodeStart(EVP_BASE64_CTX* ctx) {
    ctx->length = kLineBytes;
    ctx->pending = 0;
    ctx->line_no = 0;
    ctx->flags = 0;
}

int EVP_EncodeFeed(EVP_BASE64_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl) {
    *outl = 0;
    if (inl <= 0)
        return 0;
    // A context not started for encoding has no line length to work with.
    if (ctx->length <= 0 || ctx->length > kLineBytes || ctx->pending < 0 || ctx->pending >= ctx->length)
        return 0;
    // Input that exactly fills the line is not merely stored but encoded at once, which keeps
    // pending below length between calls.
    if (inl < ctx->length - ctx->pending) {
        __builtin_memcpy(ctx->enc_data + ctx->pending, in, static_cast<size_t>(inl));
        ctx->pending += inl;
        return 1;
    }
    // Wider than int so that the sum can pass 0x7fffffff and be detected, instead of overflowing.
    long long total = 0;
    if (ctx->pending > 0) {
        // Completes the stored line first, to keep the byte order. With 10 bytes pending and 100
        // fed, 38 complete one line, 48 make a second and 14 stay pending; *outl is 130.
        int take = ctx->length - ctx->pending;
        __builtin_memcpy(ctx->enc_data + ctx->pending, in, static_cast<size_t>(take));
        in += take;
        inl -= take;
        encode_line(ctx, ctx->enc_data, out, total);
        ctx->pending = 0;
    }
    // Whole lines are encoded straight from the input, without passing through enc_data.
    while (inl >= ctx->length && total <= 0x7fffffff) {
        encode_line(ctx, in, out, total);
        in += ctx->length;
        inl -= ctx->length;
    }
    if (total > 0x7fffffff) {
        *outl = 0;
        return 0;
    }
    if (inl > 0)
        __builtin_memcpy(ctx->enc_data, in, static_cast<size_t>(inl));
    ctx->pending = inl;
    *outl = static_cast<int>(total);
    return 1;
}

// Writes the short last line with its padding. With nothing pending, out is left untouched,
// without even a NUL.
void EVP_EncodeFinish(EVP_BASE64_CTX* ctx, unsigned char* out, int* outl) {
    *outl = 0;
    if (ctx->pending <= 0)
        return;
    int n = encode_block(out, ctx->enc_data, ctx->pending, digit_first_of(ctx));
    if (!(ctx->flags & EVP_BASE64_NO_NEWLINES))
        out[n++] = '\n';
    out[n] = '\0';
    ctx->pending = 0;
    *outl = n;
}

// Uses the standard alphabet and inserts no newlines, whatever the length.
int EVP_Base64EncodeBlock(unsigned char* out, const unsigned char* in, int inl) {
    if (inl <= 0) {
        *out = '\0';
        return 0;
    }
    return encode_block(out, in, inl, false);
}

void EVP_DecodeStart(EVP_BASE64_CTX* ctx) {
    ctx->pending = 0;
    ctx->length = 0;
    ctx->line_no = 0;
    ctx->flags = 0;
}

// A null ctx selects the standard alphabet. Padding is decoded as zero bytes and included in the
// result.
int evp_base64_decode_groups(const EVP_BASE64_CTX* ctx, unsigned char* out, const unsigned char* in, int n) {
    return decode_groups(digit_first_of(ctx), out, in, n, 0);
}

int EVP_DecodeFeed(EVP_BASE64_CTX* ctx, unsigned char* out, int* outl, const unsigned char* in, int inl) {
    const bool digit_first = digit_first_of(ctx);
    int n = ctx->pending;
    // Padding already collected in an earlier call.
    int pad = 0;
    // The padding count is not kept in the context, so it is recovered from the stored characters.
    // Without this, a second '=' arriving in a later call would be counted as the first.
    if (n > 0 && ctx->enc_data[n - 1] == '=') {
        pad++;
        if (n > 1 && ctx->enc_data[n - 2] == '=')
            pad++;
    }
    int total = 0;
    *outl = 0;
    if (inl == 0)
        return 0;
    if (n < 0 || n > kDecodeChunk)
        return -1;
    bool eod = false;
    for (int i = 0; i < inl; i++) {
        uint32_t code = char_code(in[i], digit_first);
        if (code == kInvalid)
            goto fail;
        // At most two '=' are accepted, and after the first one only skippable characters or
        // another '=' may follow.
        if (code == kPad) {
            pad++;
        } else if (pad > 0 && !skippable(code)) {
            goto fail;
        }
        if (pad > 2)
            goto fail;
        // The rest of the input after '-' is ignored. This test precedes the storing step because
        // kEod also counts as skippable.
        if (code == kEod) {
            eod = true;
            break;
        }
        if (!skippable(code))
            ctx->enc_data[n++] = in[i];
        if (n == kDecodeChunk) {
            int r = decode_groups(digit_first, out, ctx->enc_data, n, pad);
            n = 0;
            if (r < 0 || r < pad)
                goto fail;
            // Advances past real bytes only: 64 characters ending in "==" yield 48 - 2 = 46.
            out += r - pad;
            total += r - pad;
        }
    }
    // Complete groups are decoded now rather than held for the next call. Otherwise all the
    // characters stay: 70 digits decode as 64 and leave 6 pending, not 2.
    if (n > 0 && n % 4 == 0) {
        int r = decode_groups(digit_first, out, ctx->enc_data, n, pad);
        n = 0;
        if (r < 0 || r < pad)
            goto fail;
        total += r - pad;
    }
    ctx->pending = n;
    *outl = total;
    // Returns 1 when more input may follow, 0 at the end of the data and -1 on error. An
    // incomplete group is an error once '-' has been seen.
    if (n > 0)
        return eod ? -1 : 1;
    if (eod)
        return 0;
    // Padding that completed a group also marks the end.
    return pad == 0 ? 1 : 0;
fail:
    // Bytes decoded before the failure are still reported through *outl.
    ctx->pending = n;
    *outl = total;
    return -1;
}

int EVP_DecodeFinish(EVP_BASE64_CTX* ctx, unsigned char* out, int* outl) {
    *outl = 0;
    if (ctx->pending == 0)
        return 1;
    // After a successful EVP_DecodeFeed, pending is zero or not a multiple of four, so leftover
    // characters make this fail as a truncated group.
    int r = decode_groups(digit_first_of(ctx), out, ctx->enc_data, ctx->pending, 0);
    if (r < 0)
        return -1;
    ctx->pending = 0;
    *outl = r;
    return 1;
}

// The result is a multiple of three, padding included: "TQ==" writes 0x4D and two zero bytes and
// returns 3.
int EVP_Base64DecodeBlock(unsigned char* out, const unsigned char* in, int inl) {
    return decode_groups(false, out, in, inl, 0);
}

}  // extern "C"

TAMZEL_SLOT(EVP_EncodeStart, EVP_EncodeStart);
TAMZEL_SLOT(EVP_EncodeFeed, EVP_EncodeFeed);
TAMZEL_SLOT(EVP_EncodeFinish, EVP_EncodeFinish);
TAMZEL_SLOT(EVP_Base64EncodeBlock, EVP_Base64EncodeBlock);
TAMZEL_SLOT(EVP_DecodeStart, EVP_DecodeStart);
TAMZEL_SLOT(EVP_DecodeFeed, EVP_DecodeFeed);
TAMZEL_SLOT(EVP_DecodeFinish, EVP_DecodeFinish);
TAMZEL_SLOT(EVP_Base64DecodeBlock, EVP_Base64DecodeBlock);
TAMZEL_SLOT(EVP_BASE64_CTX_dispose, EVP_BASE64_CTX_dispose);
TAMZEL_SLOT(EVP_BASE64_CTX_alloc, EVP_BASE64_CTX_alloc);
TAMZEL_SLOT(EVP_BASE64_CTX_pending, EVP_BASE64_CTX_pending);
TAMZEL_SLOT(EVP_BASE64_CTX_copy, EVP_BASE64_CTX_copy);
