// Objects from names or dotted text, and back.
#include <cstdint>
#include <cstring>

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/objects.h"
#include "internal/slots.h"
#include "varnel/bn.h"

namespace {

// Appends text to the bounded output, counting what does not fit.
struct Out {
    char* buf;
    int size;
    // Length the full text needs, without the terminator; it can exceed size once output is cut.
    int len = 0;

    void put(const char* s, int n) {
        // One byte stays reserved for the terminator. With size 8, len 5 and n 4, room is 2, so
        // two characters are copied and the NUL goes to buf[7].
        if (buf != nullptr && len < size - 1) {
            int room = size - 1 - len;
            int k = n < room ? n : room;
            std::memcpy(buf + len, s, static_cast<size_t>(k));
            buf[len + k] = '\0';
        }
        // Counting the whole piece, even when it was cut, makes later calls copy nothing, so cut
        // output is a plain prefix of the text.
        len += n;
    }
    // Fills tmp from its right end because digits come out lowest first; a 32-bit value has at
    // most ten. The do loop makes 0 print as "0".
    void put_word(uint32_t v) {
        char tmp[12];
        int n = 0;
        do {
            tmp[sizeof tmp - 1 - n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        put(tmp + sizeof tmp - n, n);
    }
};

// Dotted text of the content bytes; -1 for a cut-off sub-identifier or
// when memory runs out.
int dotted_text(Out& out, const unsigned char* p, int len) {
    // Allocated when a sub-identifier first outgrows 32 bits, reused for later ones and released
    // at done.
    BIGNUM* big = nullptr;
    bool first = true;
    int ret = -1;
    while (len > 0) {
        uint32_t l = 0;
        bool is_big = false;
        for (;;) {
            unsigned char c = *p++;
            len--;
            // A set top bit promises another byte; stopping here keeps the next *p++ inside the
            // content.
            if (len == 0 && (c & 0x80))
                goto done;
            if (is_big) {
                // The shift by 7 left the low bits zero, so adding does what the OR does for l.
                if (!BN_increment_by_word(big, c & 0x7f))
                    goto done;
            } else {
                l |= c & 0x7f;
            }
            if (!(c & 0x80))
                break;
            // 32 bits hold seven more bits only below 2^25.
            if (!is_big && l > 0x1ffffff) {
                if (big == nullptr && (big = BN_new()) == nullptr)
                    goto done;
                if (!BN_assign_word(big, l))
                    goto done;
                is_big = true;
            }
            if (is_big) {
                if (!BN_lshift(big, big, 7))
                    goto done;
            } else {
                l <<= 7;
            }
        }
        // The first sub-identifier packs two arcs as 40 * arc0 + arc1. Byte 0x2a is 42, giving
        // "1.2"; bytes 0x88 0x37 are 1079, which is at least 80, giving "2.999".
        if (first) {
            first = false;
            int arc0;
            if (l >= 80 || is_big) {
                arc0 = 2;
                if (is_big) {
                    if (!BN_decrement_by_word(big, 80))
                        goto done;
                } else {
                    l -= 80;
                }
            } else {
                arc0 = static_cast<int>(l / 40);
                l -= static_cast<uint32_t>(arc0 * 40);
            }
            char c0 = static_cast<char>('0' + arc0);
            out.put(&c0, 1);
        }
        out.put(".", 1);
        if (is_big) {
            char* dec = BN_bn2dec(big);
            if (dec == nullptr)
                goto done;
            out.put(dec, static_cast<int>(std::strlen(dec)));
            VARL_free(dec);
        } else {
            out.put_word(l);
        }
    }
    ret = out.len;
done:
    BN_destroy(big);
    return ret;
}

}  // namespace

extern "C" {

ASN1_OBJECT* OBJ_txt2obj(const char* s, int no_name) {
    if (s == nullptr)
        return nullptr;
    if (!no_name) {
        int nid = OBJ_short_name_to_nid(s);
        if (nid == NID_undef)
            nid = OBJ_long_name_to_nid(s);
        if (nid != NID_undef)
            return OBJ_nid2obj(nid);
        // Names are tried first, so one that starts with a digit is still found; only then must
        // the text look like dotted numbers.
        if (s[0] < '0' || s[0] > '9') {
            VARL_RAISE(ERR_LIB_OBJ, OBJ_R_UNKNOWN_OBJECT_NAME);
            return nullptr;
        }
    }
    // With no output buffer this pass only measures the content; the second pass below must yield
    // the same length.
    int i = a2d_ASN1_OBJECT(nullptr, 0, s, -1);
    if (i <= 0)
        return nullptr;
    int j = ASN1_total_length(0, i, V_ASN1_OBJECT);
    if (j < 0)
        return nullptr;
    auto* buf = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(j)));
    if (buf == nullptr) {
        VARL_RAISE(ERR_LIB_OBJ, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // Writing the header advances p to where the content goes, while buf keeps the start for the
    // release.
    unsigned char* p = buf;
    ASN1_write_header(&p, 0, i, V_ASN1_OBJECT, V_ASN1_UNIVERSAL);
    ASN1_OBJECT* op = nullptr;
    if (a2d_ASN1_OBJECT(p, i, s, -1) == i) {
        // Always a new object without a NID: the decoder would hand out the
        // shared row of a known OID.
        op = ASN1_OBJECT_new();
        if (op != nullptr) {
            op->data = static_cast<unsigned char*>(VARL_memdup(p, static_cast<size_t>(i)));
            if (op->data == nullptr) {
                VARL_RAISE(ERR_LIB_OBJ, ERR_R_MALLOC_FAILURE);
                ASN1_OBJECT_destroy(op);
                op = nullptr;
            } else {
                op->length = i;
                // Set only once data is the object's own copy, since these flags let
                // ASN1_OBJECT_destroy free it.
                op->flags |= ASN1_OBJECT_FLAG_DYNAMIC_STRINGS | ASN1_OBJECT_FLAG_DYNAMIC_DATA;
            }
        }
    }
    VARL_free(buf);
    return op;
}

int OBJ_object_to_text(char* buf, int buf_len, const ASN1_OBJECT* a, int no_name) {
    if (buf != nullptr && buf_len > 0)
        buf[0] = '\0';
    if (a == nullptr || a->data == nullptr)
        return 0;
    Out out{buf, buf_len};
    if (!no_name) {
        int nid = OBJ_object_to_nid(a);
        // A NID without either name falls through to the dotted text.
        if (nid != NID_undef) {
            const char* s = OBJ_nid2ln(nid);
            if (s == nullptr)
                s = OBJ_nid2sn(nid);
            if (s != nullptr) {
                out.put(s, static_cast<int>(std::strlen(s)));
                return out.len;
            }
        }
    }
    return dotted_text(out, a->data, a->length);
}

// Dotted text yields an object without a NID, so OBJ_object_to_nid then searches by content bytes.
// Unparsable text gives a null object and so NID_undef.
int OBJ_text_to_nid(const char* s) {
    ASN1_OBJECT* obj = OBJ_txt2obj(s, 0);
    int nid = OBJ_object_to_nid(obj);
    ASN1_OBJECT_destroy(obj);
    return nid;
}

}  // extern "C"

TAMZEL_SLOT(OBJ_txt2obj, OBJ_txt2obj);
TAMZEL_SLOT(OBJ_object_to_text, OBJ_object_to_text);
TAMZEL_SLOT(OBJ_text_to_nid, OBJ_text_to_nid);
