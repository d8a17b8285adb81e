// The object-identifier record, dotted text to content bytes, and the DER
// header of an OBJECT IDENTIFIER.
#include <cstdint>
#include <cstring>

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/asn1.h"
#include "varnel/bn.h"

namespace {

constexpr int kAllDynamic =
    ASN1_OBJECT_FLAG_DYNAMIC | ASN1_OBJECT_FLAG_DYNAMIC_STRINGS | ASN1_OBJECT_FLAG_DYNAMIC_DATA;

// Writes the base-128 groups of one arc (least significant first) into
// `groups`; returns how many. The caller sizes `groups` from the arc's bits.
int arc_groups(uint64_t v, BIGNUM* big, unsigned char* groups) {
    int n = 0;
    if (big == nullptr) {
        do {
            groups[n++] = static_cast<unsigned char>(v & 0x7f);
            v >>= 7;
        } while (v != 0);
        return n;
    }
    do {
        groups[n++] = static_cast<unsigned char>(BN_divide_by_word(big, 128));
    } while (!BN_equals_zero(big));
    return n;
}

}  // namespace

ASN1_OBJECT* ASN1_OBJECT_new(void) {
    auto* a = static_cast<ASN1_OBJECT*>(VARL_zalloc(sizeof(ASN1_OBJECT)));
    if (a == nullptr) {
        VARL_RAISE(ERR_LIB_ASN1, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    a->flags = ASN1_OBJECT_FLAG_DYNAMIC;
    return a;
}

void ASN1_OBJECT_destroy(ASN1_OBJECT* a) {
    if (a == nullptr)
        return;
    if (a->flags & ASN1_OBJECT_FLAG_DYNAMIC_STRINGS) {
        VARL_free(const_cast<char*>(a->sn));
        VARL_free(const_cast<char*>(a->ln));
        a->sn = a->ln = nullptr;
    }
    if (a->flags & ASN1_OBJECT_FLAG_DYNAMIC_DATA) {
        VARL_free(const_cast<unsigned char*>(a->data));
        a->data = nullptr;
        a->length = 0;
    }
    if (a->flags & ASN1_OBJECT_FLAG_DYNAMIC)
        VARL_free(a);
}

int a2d_ASN1_OBJECT(unsigned char* out, int olen, const char* buf, int num) {
    if (num < 0)
        num = static_cast<int>(std::strlen(buf));
    if (num == 0)
        return 0;
    const char* p = buf;
    int first = *p++ - '0';
    num--;
    if (first < 0 || first > 2) {
        VARL_RAISE(ERR_LIB_ASN1, ASN1_R_FIRST_NUM_TOO_LARGE);
        return 0;
    }
    if (num <= 0) {
        VARL_RAISE(ERR_LIB_ASN1, ASN1_R_MISSING_SECOND_NUMBER);
        return 0;
    }
    char c = *p++;
    num--;
    if (c != '.' && c != ' ') {
        VARL_RAISE(ERR_LIB_ASN1, ASN1_R_INVALID_SEPARATOR);
        return 0;
    }
    if (num <= 0) {
        VARL_RAISE(ERR_LIB_ASN1, ASN1_R_MISSING_SECOND_NUMBER);
        return 0;
    }

    BIGNUM* big = nullptr;
    unsigned char small[10];
    unsigned char* groups = small;
    int len = 0;
    bool second = true;
    bool ok = false;
    while (num > 0) {
        // One arc: 32-bit words while the next digit cannot overflow, then a big number.
        uint64_t v = 0;
        bool is_big = false;
        while (num > 0) {
            c = *p++;
            num--;
            if (c == ' ' || c == '.')
                break;
            if (c < '0' || c > '9') {
                VARL_RAISE(ERR_LIB_ASN1, ASN1_R_INVALID_DIGIT);
                goto done;
            }
            if (!is_big && v > 0x19999990u) {
                if (big == nullptr && (big = BN_new()) == nullptr)
                    goto done;
                if (!BN_assign_word(big, static_cast<BN_ULONG>(v)))
                    goto done;
                is_big = true;
            }
            if (is_big) {
                if (!BN_scale_by_word(big, 10) || !BN_increment_by_word(big, static_cast<BN_ULONG>(c - '0')))
                    goto done;
            } else {
                v = v * 10 + static_cast<uint64_t>(c - '0');
            }
        }
        if (second) {
            if (first < 2 && (is_big || v >= 40)) {
                VARL_RAISE(ERR_LIB_ASN1, ASN1_R_SECOND_NUMBER_TOO_LARGE);
                goto done;
            }
            if (is_big) {
                if (!BN_increment_by_word(big, static_cast<BN_ULONG>(first * 40)))
                    goto done;
            } else {
                v += static_cast<uint64_t>(first * 40);  // v < 2^32, no overflow
            }
            second = false;
        }
        if (is_big) {
            int need = BN_bit_length(big) / 7 + 1;
            if (need > static_cast<int>(sizeof small)) {
                if (groups != small)
                    VARL_free(groups);
                groups = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(need)));
                if (groups == nullptr) {
                    groups = small;
                    goto done;
                }
            }
        }
        int n = arc_groups(v, is_big ? big : nullptr, groups);
        if (out != nullptr) {
            if (len + n > olen) {
                VARL_RAISE(ERR_LIB_ASN1, ASN1_R_BUFFER_TOO_SMALL);
                goto done;
            }
            for (int i = n - 1; i > 0; i--)
                out[len++] = static_cast<unsigned char>(groups[i] | 0x80);
            out[len++] = groups[0];
        } else {
            len += n;
        }
    }
    ok = true;
done:
    if (groups != small)
        VARL_free(groups);
    BN_destroy(big);
    return ok ? len : 0;
}

int ASN1_total_length(int constructed, int length, int tag) {
    (void)constructed;
    if (length < 0)
        return -1;
    int ret = 1;  // identifier octet
    if (tag >= 31) {
        for (int t = tag; t > 0; t >>= 7)
            ret++;
    }
    ret++;  // short form, or the count of the long form
    if (length > 127) {
        for (int l = length; l > 0; l >>= 8)
            ret++;
    }
    if (ret > INT32_MAX - length)
        return -1;
    return ret + length;
}

void ASN1_write_header(unsigned char** pp, int constructed, int length, int tag, int xclass) {
    unsigned char* p = *pp;
    unsigned char id = static_cast<unsigned char>((xclass & 0xc0) | (constructed ? V_ASN1_CONSTRUCTED : 0));
    if (tag < 31) {
        *p++ = static_cast<unsigned char>(id | tag);
    } else {
        *p++ = static_cast<unsigned char>(id | 0x1f);
        int n = 0;
        for (int t = tag; t > 0; t >>= 7)
            n++;
        for (int i = n - 1; i >= 0; i--)
            *p++ = static_cast<unsigned char>(((tag >> (7 * i)) & 0x7f) | (i ? 0x80 : 0));
    }
    if (length <= 127) {
        *p++ = static_cast<unsigned char>(length);
    } else {
        int n = 0;
        for (int l = length; l > 0; l >>= 8)
            n++;
        *p++ = static_cast<unsigned char>(0x80 | n);
        for (int i = n - 1; i >= 0; i--)
            *p++ = static_cast<unsigned char>(length >> (8 * i));
    }
    *pp = p;
}

ASN1_OBJECT* d2i_ASN1_OBJECT(ASN1_OBJECT** a, const unsigned char** pp, long length) {
    const unsigned char* p = *pp;
    if (length < 2 || p[0] != V_ASN1_OBJECT) {
        VARL_RAISE(ERR_LIB_ASN1, length < 2 ? ASN1_R_BAD_OBJECT_HEADER : ASN1_R_WRONG_TAG);
        return nullptr;
    }
    long len = 0;
    long pos = 2;
    if (p[1] < 0x80) {
        len = p[1];
    } else {
        int n = p[1] & 0x7f;
        if (n == 0 || n > 4 || pos + n > length) {
            VARL_RAISE(ERR_LIB_ASN1, ASN1_R_BAD_OBJECT_HEADER);
            return nullptr;
        }
        for (int i = 0; i < n; i++)
            len = (len << 8) | p[pos++];
    }
    // A sub-identifier may not start with 0x80 and the last byte must end one.
    if (len <= 0 || len > length - pos || (p[pos + len - 1] & 0x80)) {
        VARL_RAISE(ERR_LIB_ASN1, ASN1_R_INVALID_OBJECT_ENCODING);
        return nullptr;
    }
    for (long i = 0; i < len; i++) {
        if (p[pos + i] == 0x80 && (i == 0 || !(p[pos + i - 1] & 0x80))) {
            VARL_RAISE(ERR_LIB_ASN1, ASN1_R_INVALID_OBJECT_ENCODING);
            return nullptr;
        }
    }
    auto* data = static_cast<unsigned char*>(VARL_memdup(p + pos, static_cast<size_t>(len)));
    if (data == nullptr) {
        VARL_RAISE(ERR_LIB_ASN1, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    ASN1_OBJECT* ret = (a != nullptr && *a != nullptr && ((*a)->flags & ASN1_OBJECT_FLAG_DYNAMIC)) ? *a : ASN1_OBJECT_new();
    if (ret == nullptr) {
        VARL_free(data);
        return nullptr;
    }
    if (ret->flags & ASN1_OBJECT_FLAG_DYNAMIC_DATA)
        VARL_free(const_cast<unsigned char*>(ret->data));
    if (ret->flags & ASN1_OBJECT_FLAG_DYNAMIC_STRINGS) {
        VARL_free(const_cast<char*>(ret->sn));
        VARL_free(const_cast<char*>(ret->ln));
    }
    ret->sn = ret->ln = nullptr;
    ret->nid = 0;
    ret->data = data;
    ret->length = static_cast<int>(len);
    ret->flags |= kAllDynamic;
    if (a != nullptr)
        *a = ret;
    *pp = p + pos + len;
    return ret;
}

TAMZEL_SLOT(ASN1_OBJECT_new, ASN1_OBJECT_new);
TAMZEL_SLOT(ASN1_OBJECT_destroy, ASN1_OBJECT_destroy);
TAMZEL_SLOT(a2d_ASN1_OBJECT, a2d_ASN1_OBJECT);
