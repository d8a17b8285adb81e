// The DER form of an SM2 ciphertext: read strictly (minimal lengths and
// integers, no trailing bytes), written forward into the caller's buffer.
#include "internal/sm2_impl.h"

#include <cstring>
#include <initializer_list>

namespace tamzel::sm2 {

namespace {

// Converts between a Ciphertext and one SEQUENCE holding INTEGER x, INTEGER y, OCTET STRING C3 and
// OCTET STRING C2. Reading walks the input with a Reader that shrinks as elements are taken, and
// leaves C3 and C2 as pointers into that input. Writing computes all lengths first, because each
// header comes before its content, and then fills the buffer in one pass.
constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kOctetString = 0x04;
constexpr uint8_t kSequence = 0x30;

struct Reader {
    const uint8_t* p;
    size_t n;

    // One TLV of the given tag; its content in (data, len).
    bool take(uint8_t tag, const uint8_t** data, size_t* len) {
        if (n < 2 || p[0] != tag) return false;
        size_t l = p[1];
        size_t head = 2;
        if (l >= 0x80) {
            const size_t count = l & 0x7F;
            // Refuses the indefinite form (count 0), lengths wider than size_t and a leading zero
            // length byte. So 82 01 00 reads as 256, while 81 7F fails the next test because 127
            // fits the short form.
            if (count == 0 || count > sizeof(size_t) || n < 2 + count || p[2] == 0) return false;
            l = 0;
            for (size_t i = 0; i < count; ++i) l = (l << 8) | p[2 + i];
            if (l < 0x80) return false;  // a short form was due
            head += count;
        }
        if (n - head < l) return false;
        *data = p + head;
        *len = l;
        p += head + l;
        n -= head + l;
        return true;
    }

    // Accepts non-negative values in their shortest form: 00 80 is 128, but 80 alone would be
    // negative and 00 7F has a needless zero. *out is a new number that the caller owns.
    bool integer(BIGNUM** out) {
        const uint8_t* d;
        size_t l;
        if (!take(kInteger, &d, &l) || l == 0 || (d[0] & 0x80) != 0) return false;
        if (l > 1 && d[0] == 0 && (d[1] & 0x80) == 0) return false;
        if (l > 0x7FFFFFFF) return false;
        *out = BN_from_bytes_be(d, static_cast<int>(l), nullptr);
        return *out != nullptr;
    }
};

uint8_t* put_header(uint8_t* p, uint8_t tag, size_t n) {
    *p++ = tag;
    if (n < 0x80) {
        *p++ = static_cast<uint8_t>(n);
        return p;
    }
    const size_t count = der_header_length(n) - 2;
    *p++ = static_cast<uint8_t>(0x80 | count);
    // Length bytes go out highest first: n = 300 gives 82 01 2C.
    for (size_t i = count; i-- > 0;) *p++ = static_cast<uint8_t>(n >> (8 * i));
    return p;
}

// One byte more than bits / 8 leaves room for a clear sign bit: 255 bits take 32 bytes, 256 bits
// take 33, and zero takes 1.
size_t integer_content(const BIGNUM* a) { return static_cast<size_t>(BN_bit_length(a)) / 8 + 1; }

size_t tlv_length(size_t content) { return der_header_length(content) + content; }

}  // namespace

size_t der_header_length(size_t n) {
    if (n < 0x80) return 2;
    size_t count = 0;
    for (size_t v = n; v != 0; v >>= 8) ++count;
    return 2 + count;
}

// c3 and c2 point into in, which must outlive ct. On failure some fields may already be set, x
// among them.
bool decode_ciphertext(const uint8_t* in, size_t len, Ciphertext* ct) {
    Reader outer{in, len};
    const uint8_t* body;
    size_t body_len;
    if (in == nullptr || !outer.take(kSequence, &body, &body_len) || outer.n != 0) return false;
    Reader r{body, body_len};
    return r.integer(&ct->x) && r.integer(&ct->y) && r.take(kOctetString, &ct->c3, &ct->c3_len) &&
           r.take(kOctetString, &ct->c2, &ct->c2_len) && r.n == 0;
}

namespace {
size_t body_length(const BIGNUM* x, const BIGNUM* y, size_t c3_len, size_t c2_len) {
    return tlv_length(integer_content(x)) + tlv_length(integer_content(y)) + tlv_length(c3_len) + tlv_length(c2_len);
}
}  // namespace

size_t ciphertext_der_length(const BIGNUM* x, const BIGNUM* y, size_t c3_len, size_t c2_len) {
    return tlv_length(body_length(x, y, c3_len, c2_len));
}

size_t encode_ciphertext(const BIGNUM* x, const BIGNUM* y, const uint8_t* c3, size_t c3_len, const uint8_t* c2,
                         size_t c2_len, uint8_t* out, size_t room) {
    const size_t body = body_length(x, y, c3_len, c2_len);
    const size_t total = tlv_length(body);
    // Nothing is written unless the whole encoding fits.
    if (total > room || BN_sign_negative(x) || BN_sign_negative(y)) return 0;
    uint8_t* p = put_header(out, kSequence, body);
    for (const BIGNUM* v : {x, y}) {
        const size_t l = integer_content(v);
        p = put_header(p, kInteger, l);
        if (BN_to_bytes_be_padded(v, p, static_cast<int>(l)) < 0) return 0;
        p += l;
    }
    p = put_header(p, kOctetString, c3_len);
    if (c3_len != 0) std::memcpy(p, c3, c3_len);
    p += c3_len;
    p = put_header(p, kOctetString, c2_len);
    if (c2_len != 0) std::memcpy(p, c2, c2_len);
    p += c2_len;
    return static_cast<size_t>(p - out) == total ? total : 0;
}

}  // namespace tamzel::sm2
