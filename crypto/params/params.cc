// Parameter records: locating, constructing, typed reading and writing.
// Integers are stored in the host's byte order with any number of bytes.
#include "varnel/params.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "crypto/params/params_local.h"
#include "internal/mem.h"
#include "internal/slots.h"

namespace {

using tamzel::params::ConstNative;
using tamzel::params::Native;
using tamzel::params::resize_integer;

// Finds, builds, reads and writes parameter records, held in arrays that end at a null key. The
// make functions wrap the caller's memory without copying it, so that memory must outlive the
// record. Numeric readers and writers convert between the record's type and the native one and are
// meant to refuse a value that does not fit; resize_integer bridges the integer widths, and these
// powers of two bound the conversions to and from double. Writers leave the size written or needed
// in return_size, so a record with null data serves as a size query.
constexpr double kTwo53 = 9007199254740992.0;
// The first value past int64_t. INT64_MAX itself rounds up to this as a double, so upper bounds
// are tested with < and not <=.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

bool is_int_type(unsigned t) { return t == VARL_PARAM_INTEGER || t == VARL_PARAM_UNSIGNED_INTEGER; }

// Stores a whole real already known to fit as an n-byte (4 or 8) integer of
// the signedness of Wide.
template <class Wide, class Narrow>
bool store_whole(double x, void* out, size_t n) {
    // The cast drops any fraction, so converting back shows whether the value was whole: 2.5
    // becomes 2 and is refused. The caller must have checked the range, as a cast out of range is
    // undefined.
    auto v = static_cast<Wide>(x);
    if (static_cast<double>(v) != x) return false;
    if (n == 4) {
        auto v32 = static_cast<Narrow>(v);
        std::memcpy(out, &v32, 4);
    } else {
        std::memcpy(out, &v, 8);
    }
    return true;
}

// Writes a whole value of a real into an integer record of 4 or 8 bytes;
// a size query (no data) answers 8.
template <class Wide, class Narrow>
int write_whole(VARL_PARAM* p, Wide v) {
    // Stays 8 when the write fails, so a caller whose four-byte record cannot hold 2^40 learns
    // which size would do.
    p->return_size = 8;
    if (!p->data) return 1;
    if (p->data_size == 4) {
        // std::in_range compares by value whatever the signedness: 3000000000 fits uint32_t but
        // not int32_t.
        if (!std::in_range<Narrow>(v)) return 0;
        auto v32 = static_cast<Narrow>(v);
        std::memcpy(p->data, &v32, 4);
        p->return_size = 4;
        return 1;
    }
    // Other widths are refused here, whereas write_integer resizes to any width.
    if (p->data_size != 8) return 0;
    std::memcpy(p->data, &v, 8);
    return 1;
}

// Reads an integer record into an n-byte native integer.
bool read_integer(const VARL_PARAM* p, void* out, size_t n, bool out_signed) {
    if (!p || !out || !p->data) return false;
    if (is_int_type(p->data_type)) {
        if (p->data_size == 0) return false;
        ConstNative src{static_cast<const uint8_t*>(p->data), p->data_size};
        // src[0] is the most significant byte on every host. The byte 0x80 is -128 in a signed
        // record but 128 in an unsigned one.
        bool negative = p->data_type == VARL_PARAM_INTEGER && (src[0] & 0x80);
        if (negative && !out_signed) return false;
        // A four-byte -2 read into eight bytes is extended with FF, and an eight-byte 300 read
        // into four loses only zero bytes. An unsigned 0x80000000 does not go into int32_t,
        // because its top bit would turn it negative.
        return resize_integer(Native{static_cast<uint8_t*>(out), n}, src, negative ? 0xFF : 0x00, out_signed);
    }
    if (p->data_type != VARL_PARAM_REAL || p->data_size != sizeof(double)) return false;
    double x;
    std::memcpy(&x, p->data, sizeof x);
    if (out_signed) {
        // Both int32_t limits are exact as doubles, so that range includes its ends; 2^63 - 1 is
        // not, so the 64-bit range stops below 2^63.
        double lo = n == 4 ? -2147483648.0 : -kTwo63, hi = n == 4 ? 2147483647.0 : kTwo63;
        // Written as a negated "in range" test so that NaN, for which each comparison is false, is
        // refused before any cast.
        if (!(x >= lo && (n == 4 ? x <= hi : x < hi))) return false;
        return store_whole<int64_t, int32_t>(x, out, n);
    }
    if (!(x >= 0 && (n == 4 ? x <= 4294967295.0 : x < kTwo64))) return false;
    return store_whole<uint64_t, uint32_t>(x, out, n);
}

// Writes an n-byte native integer (4 or 8) into a record of any integer
// size, or of type real.
int write_integer(VARL_PARAM* p, const void* val, size_t n, bool negative, double as_double) {
    if (!p) return 0;
    // Cleared first, so a wrong type or a negative value for an unsigned record leaves 0 and not a
    // stale size.
    p->return_size = 0;
    if (is_int_type(p->data_type)) {
        if (negative && p->data_type == VARL_PARAM_UNSIGNED_INTEGER) return 0;
        // The native width answers a size query, and it stays as a hint when the value does not
        // fit the record.
        p->return_size = n;
        if (!p->data) return 1;
        // resize_integer makes its checks before it stores anything, so a refusal leaves the
        // record's data as it was. 300 is 01 2C and does not fit one byte; 200 is C8 and fits one
        // unsigned byte but not a signed one.
        if (!resize_integer(Native{static_cast<uint8_t*>(p->data), p->data_size},
                            ConstNative{static_cast<const uint8_t*>(val), n}, negative ? 0xFF : 0x00,
                            p->data_type == VARL_PARAM_INTEGER))
            return 0;
        // On success the whole record has been filled, padding included, so its own size is
        // reported.
        p->return_size = p->data_size;
        return 1;
    }
    if (p->data_type != VARL_PARAM_REAL) return 0;
    p->return_size = sizeof(double);
    if (!p->data) return 1;
    if (p->data_size != sizeof(double)) return 0;
    // From 2^53 on a double cannot tell neighbours apart: 2^53 + 1 converts to 2^53. The
    // conversion is already done here, so the bound has to be strict. Four-byte values are exact
    // as doubles and skip the test.
    if (n == 8 && !(std::fabs(as_double) < kTwo53)) return 0;
    std::memcpy(p->data, &as_double, sizeof as_double);
    return 1;
}

template <class T>
int write_signed(VARL_PARAM* p, T v) {
    // Widening to 64 bits keeps the value, so one test of the sign serves int, long and time_t.
    // The bytes handed on are still those of v, in its own width.
    int64_t wide = v;
    return write_integer(p, &v, sizeof v, wide < 0, static_cast<double>(wide));
}

template <class T>
int write_unsigned(VARL_PARAM* p, T v) {
    return write_integer(p, &v, sizeof v, false, static_cast<double>(v));
}

// return_size starts at the unmodified mark, by which VARL_PARAM_has_result tells a record no
// writer has touched.
VARL_PARAM make(const char* key, unsigned type, void* data, size_t size) {
    return VARL_PARAM{key, type, data, size, VARL_PARAM_UNMODIFIED};
}

}  // namespace

extern "C" {

// Returns the first entry whose key matches, so a later duplicate is not reached. A null array or
// key gives null.
VARL_PARAM* VARL_PARAM_find(VARL_PARAM* p, const char* key) {
    if (!p || !key) return nullptr;
    // Most names differ in their first letter: that test spares the call.
    const char first = key[0];
    // The null key is the only end mark; an array without it would be read past its end.
    for (; p->key; ++p)
        if (p->key[0] == first && std::strcmp(p->key, key) == 0) return p;
    return nullptr;
}

const VARL_PARAM* VARL_PARAM_find_const(const VARL_PARAM* p, const char* key) {
    // Casting const away is harmless here because the search writes nothing, and the result is
    // const again.
    return VARL_PARAM_find(const_cast<VARL_PARAM*>(p), key);
}

// A return_size of 0 counts as a result, and writers set the field before their checks, so this
// can be true after a failed write as well.
int VARL_PARAM_has_result(const VARL_PARAM* p) { return p && p->return_size != VARL_PARAM_UNMODIFIED; }

// Needed before an array is used again, or the sizes from the former use would pass for new
// results.
void VARL_PARAM_reset_results(VARL_PARAM* p) {
    for (; p && p->key; ++p) p->return_size = VARL_PARAM_UNMODIFIED;
}

// The signedness of the variable picks the type and sizeof the width. A long may therefore be four
// or eight bytes by platform, which the integer readers and writers bridge by resizing.
VARL_PARAM VARL_PARAM_make_int(const char* k, int* b) { return make(k, VARL_PARAM_INTEGER, b, sizeof *b); }
VARL_PARAM VARL_PARAM_make_uint(const char* k, unsigned int* b) {
    return make(k, VARL_PARAM_UNSIGNED_INTEGER, b, sizeof *b);
}
VARL_PARAM VARL_PARAM_make_long(const char* k, long* b) { return make(k, VARL_PARAM_INTEGER, b, sizeof *b); }
VARL_PARAM VARL_PARAM_make_ulong(const char* k, unsigned long* b) {
    return make(k, VARL_PARAM_UNSIGNED_INTEGER, b, sizeof *b);
}
VARL_PARAM VARL_PARAM_make_int32(const char* k, int32_t* b) { return make(k, VARL_PARAM_INTEGER, b, sizeof *b); }
VARL_PARAM VARL_PARAM_make_uint32(const char* k, uint32_t* b) {
    return make(k, VARL_PARAM_UNSIGNED_INTEGER, b, sizeof *b);
}
VARL_PARAM VARL_PARAM_make_int64(const char* k, int64_t* b) { return make(k, VARL_PARAM_INTEGER, b, sizeof *b); }
VARL_PARAM VARL_PARAM_make_uint64(const char* k, uint64_t* b) {
    return make(k, VARL_PARAM_UNSIGNED_INTEGER, b, sizeof *b);
}
VARL_PARAM VARL_PARAM_make_size(const char* k, size_t* b) { return make(k, VARL_PARAM_UNSIGNED_INTEGER, b, sizeof *b); }
VARL_PARAM VARL_PARAM_make_time(const char* k, time_t* b) { return make(k, VARL_PARAM_INTEGER, b, sizeof *b); }
// The n bytes are taken as an unsigned number in the host's byte order, so a record made here
// cannot hold a negative value.
VARL_PARAM VARL_PARAM_make_bignum(const char* k, unsigned char* b, size_t n) {
    return make(k, VARL_PARAM_UNSIGNED_INTEGER, b, n);
}
VARL_PARAM VARL_PARAM_make_double(const char* k, double* b) { return make(k, VARL_PARAM_REAL, b, sizeof *b); }
VARL_PARAM VARL_PARAM_make_utf8_string(const char* k, char* b, size_t n) {
    // Size 0 means "measure the text", so the buffer must then be terminated. For an output buffer
    // pass its real size: one that starts with a zero byte would be measured as having no room.
    if (b && n == 0) n = std::strlen(b);
    return make(k, VARL_PARAM_UTF8_STRING, b, n);
}
// data points at the caller's pointer variable and not at the text, so that a writer can replace
// the pointer.
VARL_PARAM VARL_PARAM_make_utf8_ref(const char* k, char** b, size_t n) { return make(k, VARL_PARAM_UTF8_PTR, b, n); }
VARL_PARAM VARL_PARAM_make_octet_string(const char* k, void* b, size_t n) {
    return make(k, VARL_PARAM_OCTET_STRING, b, n);
}
VARL_PARAM VARL_PARAM_make_octet_ref(const char* k, void** b, size_t n) { return make(k, VARL_PARAM_OCTET_PTR, b, n); }
// The null key is what stops the search and reset loops.
VARL_PARAM VARL_PARAM_make_terminator(void) { return VARL_PARAM{nullptr, 0, nullptr, 0, 0}; }

// The integer readers share read_integer, whatever the record's width. On failure they return 0
// and leave *v as it was.
int VARL_PARAM_read_int32(const VARL_PARAM* p, int32_t* v) { return read_integer(p, v, 4, true); }
int VARL_PARAM_read_uint32(const VARL_PARAM* p, uint32_t* v) { return read_integer(p, v, 4, false); }
int VARL_PARAM_read_int64(const VARL_PARAM* p, int64_t* v) { return read_integer(p, v, 8, true); }
int VARL_PARAM_read_uint64(const VARL_PARAM* p, uint64_t* v) { return read_integer(p, v, 8, false); }
// Passing sizeof lets types whose width depends on the platform take the same path as the fixed
// ones.
int VARL_PARAM_read_int(const VARL_PARAM* p, int* v) { return read_integer(p, v, sizeof *v, true); }
int VARL_PARAM_read_uint(const VARL_PARAM* p, unsigned int* v) { return read_integer(p, v, sizeof *v, false); }
int VARL_PARAM_read_long(const VARL_PARAM* p, long* v) { return read_integer(p, v, sizeof *v, true); }
int VARL_PARAM_read_ulong(const VARL_PARAM* p, unsigned long* v) { return read_integer(p, v, sizeof *v, false); }
int VARL_PARAM_read_size(const VARL_PARAM* p, size_t* v) { return read_integer(p, v, sizeof *v, false); }
int VARL_PARAM_read_time(const VARL_PARAM* p, time_t* v) { return read_integer(p, v, sizeof *v, true); }

int VARL_PARAM_read_double(const VARL_PARAM* p, double* v) {
    if (!p || !v || !p->data) return 0;
    if (p->data_type == VARL_PARAM_REAL) {
        if (p->data_size != sizeof(double)) return 0;
        std::memcpy(v, p->data, sizeof *v);
        return 1;
    }
    // Only four- and eight-byte integers are taken here, while the integer readers accept any
    // width but zero.
    if (!is_int_type(p->data_type) || (p->data_size != 4 && p->data_size != 8)) return 0;
    bool is_signed = p->data_type == VARL_PARAM_INTEGER;
    if (p->data_size == 4) {
        int32_t s;
        uint32_t u;
        std::memcpy(is_signed ? static_cast<void*>(&s) : &u, p->data, 4);
        *v = is_signed ? s : u;
        return 1;
    }
    int64_t s;
    uint64_t u;
    // Only the variable that matches the record's type is filled; each use below picks by the same
    // flag, so the other is not read.
    std::memcpy(is_signed ? static_cast<void*>(&s) : &u, p->data, 8);
    double d = is_signed ? static_cast<double>(s) : static_cast<double>(u);
    // Strict at both ends: 2^53 - 1 is accepted and 2^53 refused, since 2^53 + 1 would give the
    // same double.
    bool small = is_signed ? (s > -(int64_t{1} << 53) && s < (int64_t{1} << 53)) : u < (uint64_t{1} << 53);
    if (!small) return 0;
    *v = d;
    return 1;
}

// If *val is null, a buffer is allocated and becomes the caller's to free; otherwise *val must
// have room for max_len bytes. Text handed back is terminated even when the record's bytes are
// not.
int VARL_PARAM_read_utf8_string(const VARL_PARAM* p, char** val, size_t max_len) {
    if (!p || !val || p->data_type != VARL_PARAM_UTF8_STRING || !p->data) return 0;
    size_t n = p->data_size;
    char* buf = *val;
    bool own = false;
    if (!buf) {
        buf = static_cast<char*>(VARL_malloc(n + 1));
        if (!buf) return 0;
        // The caller's max_len is ignored for an own buffer, whose extra byte leaves room for the
        // terminator.
        max_len = n + 1;
        own = true;
    }
    auto fail = [&] {
        // Only a buffer allocated here is freed; the caller's stays with the caller.
        if (own) VARL_free(buf);
        return 0;
    };
    if (n > max_len) return fail();
    std::memcpy(buf, p->data, n);
    if (n < max_len) {
        buf[n] = '\0';
    } else {
        // The bytes fill the buffer exactly, so they must contain a terminator themselves: four
        // bytes "abc" plus zero fit a buffer of four, while "abcd" fails, after it has been
        // copied.
        size_t len = strnlen(buf, n);
        if (len >= max_len) return fail();
        buf[len] = '\0';
    }
    *val = buf;
    return 1;
}

int VARL_PARAM_read_octets(const VARL_PARAM* p, void** val, size_t max_len, size_t* used_len) {
    if (!p || (!val && !used_len) || p->data_type != VARL_PARAM_OCTET_STRING) return 0;
    size_t n = p->data_size;
    // Set before the data check, so a record without data still tells its size although the call
    // returns 0.
    if (used_len) *used_len = n;
    if (!p->data) return 0;
    // With a null val only the length was wanted.
    if (!val) return 1;
    void* buf = *val;
    bool own = false;
    if (!buf) {
        // One byte at least, so null means failure even for an empty value.
        max_len = n ? n : 1;
        buf = VARL_malloc(max_len);
        if (!buf) return 0;
        own = true;
    }
    // This can hold only for the caller's buffer, as an own one was sized from n. *used_len
    // already tells how much room a second try needs.
    if (n > max_len) {
        if (own) VARL_free(buf);
        return 0;
    }
    std::memcpy(buf, p->data, n);
    *val = buf;
    return 1;
}

int VARL_PARAM_read_utf8_ref(const VARL_PARAM* p, const char** val) {
    if (!p || !val || p->data_type != VARL_PARAM_UTF8_PTR || !p->data) return 0;
    // Copies the pointer stored in data, not the text, which stays with its owner and must outlive
    // the use of *val.
    std::memcpy(val, p->data, sizeof *val);
    return 1;
}

int VARL_PARAM_read_octet_ref(const VARL_PARAM* p, const void** val, size_t* used_len) {
    if (!p || !val || p->data_type != VARL_PARAM_OCTET_PTR || !p->data) return 0;
    std::memcpy(val, p->data, sizeof *val);
    // For a reference record data_size is the length of the bytes pointed at, not the size of the
    // pointer.
    if (used_len) *used_len = p->data_size;
    return 1;
}

// Takes either form of text record without copying. A string record without data gives null and
// still returns 1, and the text has a terminator only if the record's buffer contains one.
int VARL_PARAM_read_utf8_view(const VARL_PARAM* p, const char** val) {
    if (!p || !val) return 0;
    if (p->data_type == VARL_PARAM_UTF8_PTR) return VARL_PARAM_read_utf8_ref(p, val);
    if (p->data_type != VARL_PARAM_UTF8_STRING) return 0;
    *val = static_cast<const char*>(p->data);
    return 1;
}

// Like the text view, but with a length. An octet string without data succeeds with a null
// pointer.
int VARL_PARAM_read_octet_view(const VARL_PARAM* p, const void** val, size_t* used_len) {
    if (!p || !val) return 0;
    if (p->data_type == VARL_PARAM_OCTET_PTR) return VARL_PARAM_read_octet_ref(p, val, used_len);
    if (p->data_type != VARL_PARAM_OCTET_STRING) return 0;
    *val = p->data;
    if (used_len) *used_len = p->data_size;
    return 1;
}

// The integer writers share write_integer. A value that does not fit returns 0 and leaves the data
// unchanged; null data only asks for the size.
int VARL_PARAM_write_int32(VARL_PARAM* p, int32_t v) { return write_signed(p, v); }
int VARL_PARAM_write_uint32(VARL_PARAM* p, uint32_t v) { return write_unsigned(p, v); }
int VARL_PARAM_write_int64(VARL_PARAM* p, int64_t v) { return write_signed(p, v); }
int VARL_PARAM_write_uint64(VARL_PARAM* p, uint64_t v) { return write_unsigned(p, v); }
int VARL_PARAM_write_int(VARL_PARAM* p, int v) { return write_signed(p, v); }
int VARL_PARAM_write_uint(VARL_PARAM* p, unsigned int v) { return write_unsigned(p, v); }
int VARL_PARAM_write_long(VARL_PARAM* p, long v) { return write_signed(p, v); }
int VARL_PARAM_write_ulong(VARL_PARAM* p, unsigned long v) { return write_unsigned(p, v); }
int VARL_PARAM_write_size(VARL_PARAM* p, size_t v) { return write_unsigned(p, v); }
int VARL_PARAM_write_time(VARL_PARAM* p, time_t v) { return write_signed(p, v); }

int VARL_PARAM_write_double(VARL_PARAM* p, double x) {
    if (!p) return 0;
    p->return_size = 0;
    switch (p->data_type) {
    case VARL_PARAM_REAL:
        p->return_size = sizeof(double);
        if (!p->data) return 1;
        if (p->data_size != sizeof(double)) return 0;
        std::memcpy(p->data, &x, sizeof x);
        return 1;
    case VARL_PARAM_UNSIGNED_INTEGER: {
        // The range test must come first, since casting a double out of range is undefined. The
        // cast back then refuses fractions such as 1.5, and NaN already fails the range test.
        if (!(x >= 0 && x < kTwo64) || static_cast<double>(static_cast<uint64_t>(x)) != x) return 0;
        return write_whole<uint64_t, uint32_t>(p, static_cast<uint64_t>(x));
    }
    case VARL_PARAM_INTEGER: {
        // -2^63 is included because int64_t holds it exactly; 2^63 is refused here but fits the
        // unsigned case.
        if (!(x >= -kTwo63 && x < kTwo63) || static_cast<double>(static_cast<int64_t>(x)) != x) return 0;
        return write_whole<int64_t, int32_t>(p, static_cast<int64_t>(x));
    }
    default: return 0;
    }
}

int VARL_PARAM_write_utf8_string(VARL_PARAM* p, const char* val) {
    if (!p) return 0;
    p->return_size = 0;
    if (!val) return 0;
    size_t len = std::strlen(val);
    // Leaves out the terminator, so a caller who sizes a buffer from this must add one byte to get
    // terminated text.
    p->return_size = len;
    // Answered before the type check, so a record of another type gets a size too if it has no
    // data.
    if (!p->data) return 1;
    if (p->data_type != VARL_PARAM_UTF8_STRING || p->data_size < len) return 0;
    std::memcpy(p->data, val, len);
    // Text that fills the record exactly is stored without a terminator; "abcd" in four bytes
    // succeeds.
    if (len < p->data_size) static_cast<char*>(p->data)[len] = '\0';
    return 1;
}

int VARL_PARAM_write_octets(VARL_PARAM* p, const void* val, size_t len) {
    if (!p) return 0;
    p->return_size = 0;
    // A null value is refused even with length 0; an empty value needs a non-null pointer.
    if (!val) return 0;
    p->return_size = len;
    if (!p->data) return 1;
    if (p->data_type != VARL_PARAM_OCTET_STRING || p->data_size < len) return 0;
    std::memcpy(p->data, val, len);
    return 1;
}

// Stores only the pointer, so the text must outlive each use of the record. A null val is allowed
// and is stored as a null pointer with size 0.
int VARL_PARAM_write_utf8_ref(VARL_PARAM* p, const char* val) {
    if (!p) return 0;
    p->return_size = val ? std::strlen(val) : 0;
    if (p->data_type != VARL_PARAM_UTF8_PTR) return 0;
    if (p->data) std::memcpy(p->data, &val, sizeof val);
    return 1;
}

int VARL_PARAM_write_octet_ref(VARL_PARAM* p, const void* val, size_t len) {
    if (!p) return 0;
    // Set before the type check, so it holds len even when the call fails on a record of another
    // type.
    p->return_size = len;
    if (p->data_type != VARL_PARAM_OCTET_PTR) return 0;
    if (p->data) std::memcpy(p->data, &val, sizeof val);
    return 1;
}

}  // extern "C"

TAMZEL_SLOT(VARL_PARAM_find, VARL_PARAM_find);
TAMZEL_SLOT(VARL_PARAM_find_const, VARL_PARAM_find_const);
TAMZEL_SLOT(VARL_PARAM_has_result, VARL_PARAM_has_result);
TAMZEL_SLOT(VARL_PARAM_reset_results, VARL_PARAM_reset_results);
TAMZEL_SLOT(VARL_PARAM_make_int, VARL_PARAM_make_int);
TAMZEL_SLOT(VARL_PARAM_make_uint, VARL_PARAM_make_uint);
TAMZEL_SLOT(VARL_PARAM_make_long, VARL_PARAM_make_long);
TAMZEL_SLOT(VARL_PARAM_make_ulong, VARL_PARAM_make_ulong);
TAMZEL_SLOT(VARL_PARAM_make_int32, VARL_PARAM_make_int32);
TAMZEL_SLOT(VARL_PARAM_make_uint32, VARL_PARAM_make_uint32);
TAMZEL_SLOT(VARL_PARAM_make_int64, VARL_PARAM_make_int64);
TAMZEL_SLOT(VARL_PARAM_make_uint64, VARL_PARAM_make_uint64);
TAMZEL_SLOT(VARL_PARAM_make_size, VARL_PARAM_make_size);
TAMZEL_SLOT(VARL_PARAM_make_time, VARL_PARAM_make_time);
TAMZEL_SLOT(VARL_PARAM_make_bignum, VARL_PARAM_make_bignum);
TAMZEL_SLOT(VARL_PARAM_make_double, VARL_PARAM_make_double);
TAMZEL_SLOT(VARL_PARAM_make_utf8_string, VARL_PARAM_make_utf8_string);
TAMZEL_SLOT(VARL_PARAM_make_utf8_ref, VARL_PARAM_make_utf8_ref);
TAMZEL_SLOT(VARL_PARAM_make_octet_string, VARL_PARAM_make_octet_string);
TAMZEL_SLOT(VARL_PARAM_make_octet_ref, VARL_PARAM_make_octet_ref);
TAMZEL_SLOT(VARL_PARAM_make_terminator, VARL_PARAM_make_terminator);
TAMZEL_SLOT(VARL_PARAM_read_int, VARL_PARAM_read_int);
TAMZEL_SLOT(VARL_PARAM_read_uint, VARL_PARAM_read_uint);
TAMZEL_SLOT(VARL_PARAM_read_long, VARL_PARAM_read_long);
TAMZEL_SLOT(VARL_PARAM_read_ulong, VARL_PARAM_read_ulong);
TAMZEL_SLOT(VARL_PARAM_read_int32, VARL_PARAM_read_int32);
TAMZEL_SLOT(VARL_PARAM_read_uint32, VARL_PARAM_read_uint32);
TAMZEL_SLOT(VARL_PARAM_read_int64, VARL_PARAM_read_int64);
TAMZEL_SLOT(VARL_PARAM_read_uint64, VARL_PARAM_read_uint64);
TAMZEL_SLOT(VARL_PARAM_read_size, VARL_PARAM_read_size);
TAMZEL_SLOT(VARL_PARAM_read_time, VARL_PARAM_read_time);
TAMZEL_SLOT(VARL_PARAM_read_double, VARL_PARAM_read_double);
TAMZEL_SLOT(VARL_PARAM_read_utf8_string, VARL_PARAM_read_utf8_string);
TAMZEL_SLOT(VARL_PARAM_read_octets, VARL_PARAM_read_octets);
TAMZEL_SLOT(VARL_PARAM_read_utf8_ref, VARL_PARAM_read_utf8_ref);
TAMZEL_SLOT(VARL_PARAM_read_octet_ref, VARL_PARAM_read_octet_ref);
TAMZEL_SLOT(VARL_PARAM_read_utf8_view, VARL_PARAM_read_utf8_view);
TAMZEL_SLOT(VARL_PARAM_read_octet_view, VARL_PARAM_read_octet_view);
TAMZEL_SLOT(VARL_PARAM_write_int, VARL_PARAM_write_int);
TAMZEL_SLOT(VARL_PARAM_write_uint, VARL_PARAM_write_uint);
TAMZEL_SLOT(VARL_PARAM_write_long, VARL_PARAM_write_long);
TAMZEL_SLOT(VARL_PARAM_write_ulong, VARL_PARAM_write_ulong);
TAMZEL_SLOT(VARL_PARAM_write_int32, VARL_PARAM_write_int32);
TAMZEL_SLOT(VARL_PARAM_write_uint32, VARL_PARAM_write_uint32);
TAMZEL_SLOT(VARL_PARAM_write_int64, VARL_PARAM_write_int64);
TAMZEL_SLOT(VARL_PARAM_write_uint64, VARL_PARAM_write_uint64);
TAMZEL_SLOT(VARL_PARAM_write_size, VARL_PARAM_write_size);
TAMZEL_SLOT(VARL_PARAM_write_time, VARL_PARAM_write_time);
TAMZEL_SLOT(VARL_PARAM_write_double, VARL_PARAM_write_double);
TAMZEL_SLOT(VARL_PARAM_write_utf8_string, VARL_PARAM_write_utf8_string);
TAMZEL_SLOT(VARL_PARAM_write_octets, VARL_PARAM_write_octets);
TAMZEL_SLOT(VARL_PARAM_write_utf8_ref, VARL_PARAM_write_utf8_ref);
TAMZEL_SLOT(VARL_PARAM_write_octet_ref, VARL_PARAM_write_octet_ref);
