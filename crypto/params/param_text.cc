// One parameter from a key and a text value, and the builder-or-array
// setters of key-management code.
#include <bit>
#include <cstring>

#include "internal/param_set.h"
#include "internal/ctype.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/stack.h"
#include "varnel/bn.h"
#include "varnel/crypto.h"

namespace {

// Turns a key and a text value into one record with its own buffer, and gives setters that feed a
// builder if there is one and otherwise fill the matching entry of an array. The text path finds
// the definition, checks and sizes the value, allocates, fills the buffer and only then stores the
// record for the caller. BnHolder releases the parsed number on each way out. In array mode an
// absent key counts as success, so code may offer values that were not asked for.
struct BnHolder {
    BIGNUM* bn = nullptr;
    ~BnHolder() { BN_destroy(bn); }
};

// The whole value is the number: one optional sign, then digits (hexadecimal
// after "0x" or with a "hex" key), nothing after them.
bool number_text(const char* v, bool ishex) {
    // The sign comes before any prefix: "-0x1F" passes, "0x-1F" fails.
    if (*v == '-') ++v;
    // With a "hex" key the prefix is not skipped, so "0x1F" then fails at its 'x'.
    if (!ishex && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        v += 2;
        ishex = true;
    }
    // Refuses "", "-" and "0x", which would otherwise pass the loop without a single digit.
    if (*v == '\0') return false;
    for (; *v != '\0'; ++v)
        if (!varl_char_class_test(static_cast<unsigned char>(*v), ishex ? VARL_CTYPE_XDIGIT : VARL_CTYPE_DIGIT))
            return false;
    return true;
}

// Works out the buffer size; for integers also parses the value (a negative
// signed value is kept as |v| - 1, to be complemented when written).
bool prepare_from_text(const VARL_PARAM* def, const char* value, size_t value_n, bool ishex, BnHolder& num,
                       bool& negative, size_t& size) {
    negative = false;
    size = 0;
    switch (def->data_type) {
    case VARL_PARAM_INTEGER:
    case VARL_PARAM_UNSIGNED_INTEGER: {
        // The text is checked as a whole first, so the conversion's result need only be tested for
        // zero.
        if (!number_text(value, ishex)) return false;
        if ((ishex ? BN_hex2bn(&num.bn, value) : BN_from_text(&num.bn, value)) == 0) return false;
        if (BN_sign_negative(num.bn)) {
            if (def->data_type == VARL_PARAM_UNSIGNED_INTEGER) {
                VARL_RAISE(ERR_LIB_CRYPTO, CRYPTO_R_INVALID_NEGATIVE_VALUE);
                return false;
            }
            negative = true;
            // Adding 1 to -128 gives -127, and without its sign 127, or 0x7F; complemented later,
            // that is 0x80, which is -128 in one byte.
            if (!BN_increment_by_word(num.bn, 1)) return false;
            BN_set_sign(num.bn, 0);
        }
        size_t bits = static_cast<size_t>(BN_bit_length(num.bn));
        // Signed 255 has 8 bits, which become 16, so it takes two bytes and its top bit stays
        // clear; 127 has 7 and fits in one.
        if (def->data_type == VARL_PARAM_INTEGER && bits % 8 == 0) bits += 8;  // room for the sign
        if (def->data_size) {
            // A four-byte signed definition refuses 2147483648: its 32 bits become 40.
            if (bits > 8 * def->data_size) {
                VARL_RAISE(ERR_LIB_CRYPTO, CRYPTO_R_TOO_SMALL_BUFFER);
                return false;
            }
            size = def->data_size;
        } else {
            size = (bits + 7) / 8;
        }
        return true;
    }
    case VARL_PARAM_UTF8_STRING:
        if (ishex) {
            VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_PASSED_INVALID_ARGUMENT);
            return false;
        }
        // Counts the terminator, which the caller takes off again after copying.
        size = std::strlen(value) + 1;
        return true;
    // Two digits make a byte, so half the text is the most that can be decoded; plain octets use
    // value_n and may contain zero bytes.
    case VARL_PARAM_OCTET_STRING: size = ishex ? std::strlen(value) / 2 : value_n; return true;
    default: return true;
    }
}

}  // namespace

// On success the caller owns the new buffer in to->data, while to->key points at the definition's
// key; on failure *to is untouched. *found is set once the lookup is done, which tells an unknown
// key from a bad value.
extern "C" int VARL_PARAM_allocate_from_text(VARL_PARAM* to, const VARL_PARAM* paramdefs, const char* key,
                                             const char* value, size_t value_n, int* found) {
    if (!to || !paramdefs || !key || !value) return 0;
    bool ishex = std::strncmp(key, "hex", 3) == 0;
    if (ishex) key += 3;
    const VARL_PARAM* def = VARL_PARAM_find_const(paramdefs, key);
    if (found) *found = def != nullptr;
    if (!def) return 0;
    BnHolder num;
    bool negative;
    size_t size;
    if (!prepare_from_text(def, value, value_n, ishex, num, negative, size)) return 0;
    // At least one byte is requested, so null can only mean failure, even for an empty value.
    auto* buf = static_cast<unsigned char*>(VARL_zalloc(size ? size : 1));
    if (!buf) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // Hexadecimal text is decoded even when it gives no room ("z", "a"): the
    // reader refuses odd lengths and bad characters.
    if (ishex && def->data_type == VARL_PARAM_OCTET_STRING) {
        size_t len = 0;
        if (!VARNEL_hex_to_bytes_into(buf, size, &len, value, ':')) {
            VARL_free(buf);
            return 0;
        }
        size = len;  // the decoded bytes, not the room reserved for them
    } else if (size) {
        switch (def->data_type) {
        case VARL_PARAM_INTEGER:
        case VARL_PARAM_UNSIGNED_INTEGER:
            tamzel::params::bn_to_native(num.bn, buf, size);
            // For -2 in four bytes the number written is 1, and flipping the padding too gives FF
            // FF FF FE.
            if (negative)  // two's complement of |v| - 1 is v
                for (size_t i = 0; i < size; ++i) buf[i] = static_cast<unsigned char>(~buf[i]);
            break;
        case VARL_PARAM_UTF8_STRING:
            std::strncpy(reinterpret_cast<char*>(buf), value, size);
            // "abc" fills four bytes but is recorded as three; the terminator stays in the buffer.
            --size;
            break;
        case VARL_PARAM_OCTET_STRING: std::memcpy(buf, value, size); break;
        default: break;
        }
    }
    *to = VARL_PARAM{def->key, def->data_type, buf, size, VARL_PARAM_UNMODIFIED};
    return 1;
}

TAMZEL_SLOT(VARL_PARAM_allocate_from_text, VARL_PARAM_allocate_from_text);

// The builder wins when both targets are given; with neither, the lookup in a null array finds
// nothing and the result is 1.
int varl_param_put_int(VARL_PARAM_BLD* bld, VARL_PARAM* p, const char* key, int num) {
    if (bld) return VARL_PARAM_BLD_queue_int(bld, key, num);
    VARL_PARAM* r = VARL_PARAM_find(p, key);
    return r ? VARL_PARAM_write_int(r, num) : 1;
}

int varl_param_put_long(VARL_PARAM_BLD* bld, VARL_PARAM* p, const char* key, long num) {
    if (bld) return VARL_PARAM_BLD_queue_long(bld, key, num);
    VARL_PARAM* r = VARL_PARAM_find(p, key);
    return r ? VARL_PARAM_write_long(r, num) : 1;
}

int varl_param_put_utf8_string(VARL_PARAM_BLD* bld, VARL_PARAM* p, const char* key, const char* buf) {
    if (bld) return VARL_PARAM_BLD_push_utf8_string(bld, key, buf, 0);
    VARL_PARAM* r = VARL_PARAM_find(p, key);
    return r ? VARL_PARAM_write_utf8_string(r, buf) : 1;
}

int varl_param_put_octet_string(VARL_PARAM_BLD* bld, VARL_PARAM* p, const char* key, const void* buf, size_t len) {
    if (bld) return VARL_PARAM_BLD_push_octet_string(bld, key, buf, len);
    VARL_PARAM* r = VARL_PARAM_find(p, key);
    return r ? VARL_PARAM_write_octets(r, buf, len) : 1;
}

int varl_param_put_bignum_padded(VARL_PARAM_BLD* bld, VARL_PARAM* p, const char* key, const BIGNUM* bn, size_t sz) {
    if (bld) return VARL_PARAM_BLD_push_BN_pad(bld, key, bn, sz);
    VARL_PARAM* r = VARL_PARAM_find(p, key);
    if (!r) return 1;
    if (r->data_size < sz) return 0;
    // Narrowed before the write so that the writer sees exactly sz bytes of room: a 64-byte record
    // with sz 32 is left at 32.
    r->data_size = sz;
    return VARL_PARAM_write_bignum(r, bn);
}

int varl_param_put_bignum(VARL_PARAM_BLD* bld, VARL_PARAM* p, const char* key, const BIGNUM* bn) {
    if (bld) return VARL_PARAM_BLD_push_bignum(bld, key, bn);
    VARL_PARAM* r = VARL_PARAM_find(p, key);
    return r ? VARL_PARAM_write_bignum(r, bn) : 1;
}

// Pairs names and numbers by index and stops at the shorter list. A failure returns at once, and
// the entries handled before it stay set.
int varl_param_put_bignum_list(VARL_PARAM_BLD* bld, VARL_PARAM* p, const char* const* names,
                               const VARNEL_PTR_STACK* numbers) {
    int n = tamzel::Stack<BIGNUM>::count(numbers);
    for (int i = 0; names[i] && i < n; ++i) {
        auto* bn = tamzel::Stack<BIGNUM>::value(numbers, i);
        if (bld) {
            if (!VARL_PARAM_BLD_push_bignum(bld, names[i], bn)) return 0;
        } else if (VARL_PARAM* r = VARL_PARAM_find(p, names[i])) {
            if (!VARL_PARAM_write_bignum(r, bn)) return 0;
        }
    }
    return 1;
}
