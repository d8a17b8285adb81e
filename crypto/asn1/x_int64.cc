// INTEGER items held as native numbers: big numbers, 32- and 64-bit
// integers (signed or not, zero omitted or not) and 32-bit longs.
#include <cinttypes>
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "internal/mem.h"
#include "varnel/bio.h"
#include "varnel/bn.h"

namespace {

// Plugs native numbers into the ASN.1 codec through tables of hooks that create, free, decode,
// encode and print a value. Each item pairs a table with a value_size, which is no size here: it
// holds flag bits for integers and big numbers, and for longs the number that stands for an absent
// value. A slot holds a pointer to the number, except for longs, where it holds the number itself.
// An encoder returns -1 when there is nothing to write.
constexpr int32_t kZeroDefault = 0x1;  // a zero value is not written
// Without this bit a negative INTEGER is refused on decoding, and the stored bits are printed as
// unsigned.
constexpr int32_t kSigned = 0x2;
// Has the same value as kZeroDefault. They do not clash, because big number items and integer
// items use different hook tables.
constexpr int32_t kSensitive = 0x1;  // big numbers: wiped, constant-time
constexpr int kConstTimeFlag = 0x4;

// ---- big numbers ----

BIGNUM*& bn_slot(ASN1_VALUE** pval) { return *reinterpret_cast<BIGNUM**>(pval); }

int bignum_hook_new(ASN1_VALUE** pval, const ASN1_ITEM_DEF*) {
    bn_slot(pval) = BN_new();
    return bn_slot(pval) != nullptr;
}

int bignum_hook_new_secure(ASN1_VALUE** pval, const ASN1_ITEM_DEF*) {
    bn_slot(pval) = BN_new_in_secure_heap();
    return bn_slot(pval) != nullptr;
}

// Serves both big number tables and picks wiping or plain freeing from the item's flag. The slot
// is set to null, so a second call does nothing.
void bignum_hook_free(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it) {
    if (bn_slot(pval) == nullptr)
        return;
    if (it->value_size & kSensitive)
        BN_wipe_and_destroy(bn_slot(pval));
    else
        BN_destroy(bn_slot(pval));
    bn_slot(pval) = nullptr;
}

// Reuses a number already in the slot. The content is read as an unsigned magnitude, so 00 80
// gives 128. On failure the number is freed and the slot becomes null, even if the number was
// there before the call.
int bignum_hook_decode(ASN1_VALUE** pval, const unsigned char* cont, int len, int, char*, const ASN1_ITEM_DEF* it) {
    if (bn_slot(pval) == nullptr && !bignum_hook_new(pval, it))
        return 0;
    if (BN_from_bytes_be(cont, len, bn_slot(pval)) == nullptr) {
        bignum_hook_free(pval, it);
        return 0;
    }
    return 1;
}

int bignum_hook_decode_secure(ASN1_VALUE** pval, const unsigned char* cont, int len, int utype, char* free_cont,
                              const ASN1_ITEM_DEF* it) {
    // The number has to exist before bignum_hook_decode runs, since that would otherwise create an
    // ordinary one outside the secure heap.
    if (bn_slot(pval) == nullptr && !bignum_hook_new_secure(pval, it))
        return 0;
    if (!bignum_hook_decode(pval, cont, len, utype, free_cont, it))
        return 0;
    BN_add_flags(bn_slot(pval), kConstTimeFlag);
    return 1;
}

// A zero byte when the top bit of the first byte would be set, then the magnitude.
int bignum_hook_encode(const ASN1_VALUE** pval, unsigned char* cont, int*, const ASN1_ITEM_DEF*) {
    const auto* bn = *reinterpret_cast<const BIGNUM* const*>(pval);
    if (bn == nullptr)
        return -1;
    const int bits = BN_bit_length(bn);
    // A bit length that is a multiple of 8 means the top bit of the first byte is set, or that the
    // value is zero. So 127 (7 bits) takes one byte, 128 (8 bits) becomes 00 80, and zero (0 bits)
    // becomes a single 00.
    const int pad = (bits & 7) == 0 ? 1 : 0;
    const int len = pad + (bits + 7) / 8;
    // With a null buffer only the length is worked out.
    if (cont != nullptr) {
        if (pad)
            *cont++ = 0;
        BN_to_bytes_be(bn, cont);
    }
    return len;
}

int bignum_hook_print(BIO* out, const ASN1_VALUE** pval, const ASN1_ITEM_DEF*, int, const ASN1_PCTX*) {
    const auto* bn = *reinterpret_cast<const BIGNUM* const*>(pval);
    if (!BN_write_hex(out, bn))
        return 0;
    return BIO_puts(out, "\n") > 0;
}

// ---- 32- and 64-bit integers ----

template <class U>
U*& int_slot(ASN1_VALUE** pval) {
    return *reinterpret_cast<U**>(pval);
}

template <class U>
const U* int_value(const ASN1_VALUE** pval) {
    return *reinterpret_cast<const U* const*>(pval);
}

// The storage is zeroed, so a new value is 0, which a kZeroDefault item does not write.
template <class U>
int int_new(ASN1_VALUE** pval, const ASN1_ITEM_DEF*) {
    // 64-bit storage for both widths: the decoder reads into it first.
    auto* p = static_cast<U*>(VARL_zalloc(sizeof(uint64_t)));
    if (p == nullptr) {
        ASN1_RAISE_AS(sizeof(U) == 8 ? "uint64_new" : "uint32_new", ERR_R_MALLOC_FAILURE);
        return 0;
    }
    int_slot<U>(pval) = p;
    return 1;
}

template <class U>
void int_free(ASN1_VALUE** pval, const ASN1_ITEM_DEF*) {
    VARL_free(int_slot<U>(pval));
    int_slot<U>(pval) = nullptr;
}

// Resets the value but keeps its storage, unlike int_free.
template <class U>
void int_clear(ASN1_VALUE** pval, const ASN1_ITEM_DEF*) {
    if (int_slot<U>(pval) != nullptr)
        *int_slot<U>(pval) = 0;
}

template <class U>
int int_encode(const ASN1_VALUE** pval, unsigned char* cont, int*, const ASN1_ITEM_DEF* it) {
    const U* v = int_value<U>(pval);
    if (v == nullptr)
        return -1;
    const U value = *v;
    if ((it->value_size & kZeroDefault) && value == 0)
        return -1;
    bool neg = false;
    uint64_t magnitude = value;
    if (it->value_size & kSigned) {
        using S = std::make_signed_t<U>;
        const S s = static_cast<S>(value);
        if (s < 0) {
            neg = true;
            // Widening to 64 bits before negating keeps the most negative value correct:
            // -2147483648 extends to 0xffffffff80000000, and 0 minus that is 0x80000000. Unsigned
            // arithmetic avoids signed overflow.
            magnitude = 0 - static_cast<uint64_t>(static_cast<int64_t>(s));
        }
    }
    return asn1_uint64_to_content(cont, magnitude, neg ? 1 : 0);
}

// The number is stored as the last step, so a refused value leaves the old one in place. Storage
// allocated here also stays in the slot on failure, for int_free to release.
template <class U>
int int_decode(ASN1_VALUE** pval, const unsigned char* cont, int len, int, char*, const ASN1_ITEM_DEF* it) {
    // The 64-bit instance serves both widths, as int_new allocates eight bytes whatever U is.
    if (int_slot<U>(pval) == nullptr && !int_new<uint64_t>(pval, it))
        return 0;
    // Empty content counts as zero and never reaches the INTEGER parser.
    if (len == 0) {
        *int_slot<U>(pval) = 0;
        return 1;
    }
    uint64_t magnitude = 0;
    int neg = 0;
    if (!varl_c2i_uint64_int(&magnitude, &neg, &cont, len))
        return 0;
    const bool is_signed = (it->value_size & kSigned) != 0;
    const char* func = sizeof(U) == 8 ? "uint64_c2i" : "uint32_c2i";
    if (neg && !is_signed) {
        ASN1_RAISE_AS(func, ASN1_R_ILLEGAL_NEGATIVE_VALUE);
        return 0;
    }
    if constexpr (sizeof(U) == 8) {
        // Signed and unsigned items store the same 64 bits, so a positive 2^63 in a signed item
        // would read back as a negative number.
        if (is_signed && !neg && magnitude > uint64_t{INT64_MAX}) {
            ASN1_RAISE_AS(func, ASN1_R_TOO_LARGE);
            return 0;
        }
    } else {
        // The negative side reaches one further than the positive: a magnitude of 0x80000000 is
        // -2147483648 and fits, while 0x80000001 does not.
        if (neg && magnitude > 0x80000000u) {
            ASN1_RAISE_AS(func, ASN1_R_TOO_SMALL);
            return 0;
        }
        // The upper limit is 2147483647 for signed items and 4294967295 for unsigned ones. Without
        // this check the cast to U would silently drop the high bits.
        if (!neg && magnitude > (is_signed ? 0x7fffffffu : 0xffffffffu)) {
            ASN1_RAISE_AS(func, ASN1_R_TOO_LARGE);
            return 0;
        }
    }
    // Negative values are kept as the two's complement of the magnitude.
    const uint64_t stored = neg ? 0 - magnitude : magnitude;
    *int_slot<U>(pval) = static_cast<U>(stored);
    return 1;
}

template <class U>
int int_print(BIO* out, const ASN1_VALUE** pval, const ASN1_ITEM_DEF* it, int, const ASN1_PCTX*) {
    const U* v = int_value<U>(pval);
    if (v == nullptr)
        return 0;
    int n;
    if (sizeof(U) == 8) {
        if (it->value_size & kSigned)
            n = BIO_format(out, "%" PRId64 "\n", static_cast<int64_t>(*v));
        else
            n = BIO_format(out, "%" PRIu64 "\n", static_cast<uint64_t>(*v));
    } else {
        // The value is stored unsigned, so the cast through int32_t brings the sign back:
        // 0xffffffff prints as -1 in a signed item and as 4294967295 in an unsigned one.
        if (it->value_size & kSigned)
            n = BIO_format(out, "%d\n", static_cast<int>(static_cast<int32_t>(*v)));
        else
            n = BIO_format(out, "%u\n", static_cast<unsigned>(*v));
    }
    return n > 0;
}

// ---- longs: the 32-bit value itself in the slot ----

int32_t& long_slot(ASN1_VALUE** pval) { return *reinterpret_cast<int32_t*>(pval); }
int32_t long_value(const ASN1_VALUE** pval) { return *reinterpret_cast<const int32_t*>(pval); }

// A new long starts as the item's absent value, so it is not encoded until something else is
// stored.
int long_hook_new(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it) {
    long_slot(pval) = it->value_size;
    return 1;
}

// There is no memory to release. Going back to the absent value is also what clearing means, so
// kLongHooks uses this function for both.
void long_hook_free(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it) { long_slot(pval) = it->value_size; }

int long_hook_encode(const ASN1_VALUE** pval, unsigned char* cont, int*, const ASN1_ITEM_DEF* it) {
    const int32_t v = long_value(pval);
    // The absent value is left out: 2147483647 for LONG and 0 for ZLONG.
    if (v == it->value_size)
        return -1;
    // The one's complement of a negative value has the magnitude's bits.
    const uint32_t u = v < 0 ? ~static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    // XOR with this byte turns the complemented bits back into two's complement, and it doubles as
    // the pad byte. For -129, u is 128 with 8 bits, so a pad is added and the result is ff 7f. For
    // -128, u is 127 with 7 bits, and the single byte is 80.
    const unsigned char sign = v < 0 ? 0xff : 0x00;
    int bits = 0;
    for (uint32_t t = u; t != 0; t >>= 1)
        bits++;
    const int pad = (bits & 7) == 0 ? 1 : 0;
    const int len = pad + (bits + 7) / 8;
    if (cont != nullptr) {
        if (pad)
            *cont++ = sign;
        // Writes the bytes from the highest down, without counting the pad byte already written.
        for (int i = len - pad; i-- > 0;)
            *cont++ = static_cast<unsigned char>((u >> (8 * i)) ^ sign);
    }
    return len;
}

int long_c2i(ASN1_VALUE** pval, const unsigned char* cont, int len, int, char*, const ASN1_ITEM_DEF* it) {
    // -1 means that no pad byte has been seen, so the sign is still to be read from the first
    // content byte.
    int neg = -1;
    if (len > 1) {
        if (cont[0] == 0x00) {
            neg = 0;
        } else if (cont[0] == 0xff) {
            neg = 1;
        }
        if (neg != -1) {
            cont++;
            len--;
        }
    }
    // Checked after the pad byte is dropped, so five bytes can still pass here if the first is
    // padding.
    if (len > 4) {
        ASN1_RAISE_AS("long_c2i", ASN1_R_INTEGER_TOO_LARGE_FOR_LONG);
        return 0;
    }
    if (neg == -1) {
        // Empty content counts as non-negative and yields 0.
        neg = len > 0 && (cont[0] & 0x80) ? 1 : 0;
    } else if (neg == ((cont[0] & 0x80) ? 1 : 0)) {
        // A pad byte is allowed only if the next byte's top bit would give the wrong sign. So 00
        // 80 is a valid 128, but 00 7f is refused because 7f alone means the same.
        ASN1_RAISE_AS("long_c2i", ASN1_R_ILLEGAL_PADDING);
        return 0;
    }
    const unsigned char sign = neg ? 0xff : 0x00;
    uint32_t u = 0;
    for (int i = 0; i < len; i++)
        u = (u << 8) | static_cast<unsigned char>(cont[i] ^ sign);
    // For either sign, u must fit in 31 bits. 00 80 00 00 00 (2147483648) and ff 7f ff ff ff
    // (-2147483649) both give u = 0x80000000 and are refused.
    if (u & 0x80000000u) {
        ASN1_RAISE_AS("long_c2i", ASN1_R_INTEGER_TOO_LARGE_FOR_LONG);
        return 0;
    }
    const int32_t v = neg ? static_cast<int32_t>(~u) : static_cast<int32_t>(u);
    // A decoded number equal to the absent value could not be told from a missing field. LONG
    // therefore refuses 2147483647, and ZLONG refuses a written 0.
    if (v == it->value_size) {
        ASN1_RAISE_AS("long_c2i", ASN1_R_INTEGER_TOO_LARGE_FOR_LONG);
        return 0;
    }
    long_slot(pval) = v;
    return 1;
}

int long_hook_print(BIO* out, const ASN1_VALUE** pval, const ASN1_ITEM_DEF*, int, const ASN1_PCTX*) {
    return BIO_format(out, "%ld\n", static_cast<long>(long_value(pval))) > 0;
}

constexpr ASN1_PRIM_HOOKS kBignumHooks = {nullptr, 0,       bignum_hook_new,    bignum_hook_free, nullptr,
                                          bignum_hook_decode, bignum_hook_encode, bignum_hook_print};
// Differs from kBignumHooks only in creating and decoding. Freeing is shared because
// bignum_hook_free looks at kSensitive itself.
constexpr ASN1_PRIM_HOOKS kCbignumHooks = {nullptr, 0,       bignum_hook_new_secure, bignum_hook_free, nullptr,
                                           bignum_hook_decode_secure, bignum_hook_encode,     bignum_hook_print};
// The hooks of one width, uint<bits>_new and its kin, and their record.
#define TAMZEL_INT_HOOKS(bits)                                                                        \
    constexpr auto uint##bits##_new = &int_new<uint##bits##_t>;                                       \
    constexpr auto uint##bits##_hook_free = &int_free<uint##bits##_t>;                                \
    constexpr auto uint##bits##_hook_clear = &int_clear<uint##bits##_t>;                              \
    constexpr auto uint##bits##_c2i = &int_decode<uint##bits##_t>;                                    \
    constexpr auto uint##bits##_hook_encode = &int_encode<uint##bits##_t>;                            \
    constexpr auto uint##bits##_hook_print = &int_print<uint##bits##_t>;                              \
    constexpr ASN1_PRIM_HOOKS kUint##bits##Hooks = {nullptr,                  0,                      \
                                                    uint##bits##_new,         uint##bits##_hook_free, \
                                                    uint##bits##_hook_clear,  uint##bits##_c2i,       \
                                                    uint##bits##_hook_encode, uint##bits##_hook_print}
TAMZEL_INT_HOOKS(64);
TAMZEL_INT_HOOKS(32);
constexpr ASN1_PRIM_HOOKS kLongHooks = {nullptr,  0,       long_hook_new,   long_hook_free, long_hook_free,
                                        long_c2i, long_hook_encode, long_hook_print};

namespace a = tamzel::asn1;
constexpr ASN1_ITEM_DEF kBignum = a::primitive("BIGNUM", V_ASN1_INTEGER, 0, &kBignumHooks);
constexpr ASN1_ITEM_DEF kCbignum = a::primitive("CBIGNUM", V_ASN1_INTEGER, kSensitive, &kCbignumHooks);
// Signed items use the unsigned hooks of their width; kSigned alone makes the difference.
constexpr ASN1_ITEM_DEF kInt32 = a::primitive("INT32", V_ASN1_INTEGER, kSigned, &kUint32Hooks);
constexpr ASN1_ITEM_DEF kUint32 = a::primitive("UINT32", V_ASN1_INTEGER, 0, &kUint32Hooks);
constexpr ASN1_ITEM_DEF kZint32 = a::primitive("ZINT32", V_ASN1_INTEGER, kSigned | kZeroDefault, &kUint32Hooks);
constexpr ASN1_ITEM_DEF kZuint32 = a::primitive("ZUINT32", V_ASN1_INTEGER, kZeroDefault, &kUint32Hooks);
constexpr ASN1_ITEM_DEF kInt64 = a::primitive("INT64", V_ASN1_INTEGER, kSigned, &kUint64Hooks);
constexpr ASN1_ITEM_DEF kUint64 = a::primitive("UINT64", V_ASN1_INTEGER, 0, &kUint64Hooks);
constexpr ASN1_ITEM_DEF kZint64 = a::primitive("ZINT64", V_ASN1_INTEGER, kSigned | kZeroDefault, &kUint64Hooks);
constexpr ASN1_ITEM_DEF kZuint64 = a::primitive("ZUINT64", V_ASN1_INTEGER, kZeroDefault, &kUint64Hooks);
// The third argument is the absent value here, not a set of flags, so changing it changes which
// number cannot be stored.
constexpr ASN1_ITEM_DEF kLong = a::primitive("LONG", V_ASN1_INTEGER, 0x7fffffff, &kLongHooks);
constexpr ASN1_ITEM_DEF kZlong = a::primitive("ZLONG", V_ASN1_INTEGER, 0, &kLongHooks);

}  // namespace

extern "C" {

const ASN1_ITEM_DEF* BIGNUM_item(void) { return &kBignum; }
const ASN1_ITEM_DEF* CBIGNUM_item(void) { return &kCbignum; }
const ASN1_ITEM_DEF* INT32_item(void) { return &kInt32; }
const ASN1_ITEM_DEF* UINT32_item(void) { return &kUint32; }
const ASN1_ITEM_DEF* ZINT32_item(void) { return &kZint32; }
const ASN1_ITEM_DEF* ZUINT32_item(void) { return &kZuint32; }
const ASN1_ITEM_DEF* INT64_item(void) { return &kInt64; }
const ASN1_ITEM_DEF* UINT64_item(void) { return &kUint64; }
const ASN1_ITEM_DEF* ZINT64_item(void) { return &kZint64; }
const ASN1_ITEM_DEF* ZUINT64_item(void) { return &kZuint64; }
const ASN1_ITEM_DEF* LONG_item(void) { return &kLong; }
const ASN1_ITEM_DEF* ZLONG_item(void) { return &kZlong; }

}  // extern "C"
