// The object-identifier record: dotted text to content octets, content
// octets to a shared or fresh object, DER in both directions, text output.
#include <cstdint>
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/cells.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/objects.h"
#include "internal/slots.h"
#include "varnel/asn1.h"
#include "varnel/bio.h"
#include "varnel/bn.h"
#include "varnel/core.h"
#include "varnel/objects.h"

namespace {

// The built-in rows of OIDs decoded lately, by a hash of their content
// octets, so that decoding finds them without searching the table. Only
// built-in rows are kept (they never change); objects added at run time are
// looked up first, as the table search does.
constexpr size_t kRecentOids = 64;
// Each hash value has one slot, and a newer row simply replaces an older one. A null slot is
// empty. The pointers lead into the built-in table, so replacing one frees nothing.
struct RecentOids {
    const ASN1_OBJECT* rows[kRecentOids];
};
TAMZEL_CELL(RecentOids, recent_oids, {});

// The arithmetic wraps at 32 bits. The upper half is folded into the lower before the remainder is
// taken, since modulo 64 alone would use only the lowest six bits.
size_t oid_slot(const unsigned char* p, long len) {
    uint32_t h = 2166136261u;
    for (long i = 0; i < len; i++) h = (h ^ p[i]) * 16777619u;
    return (h ^ (h >> 16)) % kRecentOids;
}

// The NID of the content octets, as OBJ_object_to_nid finds it.
int nid_of_octets(const ASN1_OBJECT* probe) {
    const size_t slot = oid_slot(probe->data, probe->length);
    const ASN1_OBJECT** cell = &recent_oids->rows[slot];
    // This acquire load pairs with the release store below, so threads can share the slots without
    // a lock. Two threads that store at once each leave a valid row, and the loser costs no more
    // than a later table search.
    const ASN1_OBJECT* row = __atomic_load_n(cell, __ATOMIC_ACQUIRE);
    // Different OIDs can share a slot, so the hash alone proves nothing and the octets are
    // compared. The search of added objects comes last and can still overrule a match.
    if (row != nullptr && row->length == probe->length &&
        std::memcmp(row->data, probe->data, static_cast<size_t>(probe->length)) == 0 &&
        tamzel::obj::added_find(tamzel::obj::kByOid, probe) == nullptr)
        return row->nid;
    const int nid = OBJ_object_to_nid(probe);
    const tamzel::obj::BuiltIn& table = tamzel::obj::builtin();
    // The number must lie inside the built-in table before it is used as an index. The row is kept
    // only when its own octets equal the probe's, since it could not match a later lookup of this
    // OID otherwise.
    if (nid > 0 && nid < table.row_count) {
        const ASN1_OBJECT* own = &table.rows[nid];
        if (own->length == probe->length &&
            std::memcmp(own->data, probe->data, static_cast<size_t>(probe->length)) == 0)
            __atomic_store_n(cell, own, __ATOMIC_RELEASE);
    }
    return nid;
}

constexpr int kAllDynamic =
    ASN1_OBJECT_FLAG_DYNAMIC | ASN1_OBJECT_FLAG_DYNAMIC_STRINGS | ASN1_OBJECT_FLAG_DYNAMIC_DATA;

// Writes the base-128 groups of one arc (least significant first) into
// `groups`; returns how many. The caller sizes `groups` from the arc's bits.
int arc_groups(uint64_t v, BIGNUM* big, unsigned char* groups) {
    // Both loops run at least once, so an arc of 0 still gives one group. The big number is
    // divided in place and ends as zero. Example: 840 = 6 * 128 + 72 gives 0x48, then 0x06.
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

// The record starts zeroed, with only the flag that lets ASN1_OBJECT_destroy free the record
// itself. Whoever attaches allocated names or octets must set the matching flag too.
ASN1_OBJECT* ASN1_OBJECT_new(void) {
    auto* a = static_cast<ASN1_OBJECT*>(VARL_zalloc(sizeof(ASN1_OBJECT)));
    if (a == nullptr) {
        VARL_RAISE(ERR_LIB_ASN1, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    a->flags = ASN1_OBJECT_FLAG_DYNAMIC;
    return a;
}

// Names, octets and the record are each freed only if their own flag is set. An object with none
// of these flags passes through untouched, so callers need not tell such objects apart from
// allocated ones.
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

// Returns the number of content octets, or 0 on error or empty text. With a null out it only
// counts, so a caller can size its buffer first. Arcs may be separated by dots or spaces. Example:
// "1.2.840" gives 2a 86 48.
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

    // The big number is created at the first arc that needs it and reused for later ones. An arc
    // held in v stays below 2^32 + 80 and needs at most five groups, so the small array is enough
    // for it.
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
            // At the limit, 429496720 * 10 + 9 = 4294967209 still fits in 32 bits. Above it the
            // value so far moves to the big number, and the remaining digits of the arc are added
            // there.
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
        // The first two arcs share one number, first * 40 + second, so "1.2" becomes 42, or 0x2a.
        // Under 0 and 1 the second arc must stay below 40, or 1.40 would encode just like 2.0.
        // Under 2 it has no such limit.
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
            // The size is taken after first * 40 was added and before arc_groups reduces the
            // number to zero. 70 bits give 70 / 7 + 1 = 11, one more than strictly needed.
            int need = BN_bit_length(big) / 7 + 1;
            if (need > static_cast<int>(sizeof small)) {
                if (groups != small)
                    VARL_free(groups);
                groups = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(need)));
                if (groups == nullptr) {
                    // The previous buffer is already freed, so pointing back at the array keeps
                    // the exit path from freeing anything.
                    groups = small;
                    goto done;
                }
            }
        }
        int n = arc_groups(v, is_big ? big : nullptr, groups);
        if (out != nullptr) {
            // Room for the whole arc is checked before its first octet is written.
            if (len + n > olen) {
                VARL_RAISE(ERR_LIB_ASN1, ASN1_R_BUFFER_TOO_SMALL);
                goto done;
            }
            // Groups come least significant first and are written in reverse. All but the last
            // octet carry the high bit, which tells a reader that the arc goes on.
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

// The record on the stack only borrows the caller's pointers and is never passed to
// ASN1_OBJECT_destroy. The result is whatever OBJ_dup makes of it.
ASN1_OBJECT* ASN1_OBJECT_build(int nid, const unsigned char* data, int len, const char* sn, const char* ln) {
    ASN1_OBJECT o{};
    o.sn = sn;
    o.ln = ln;
    o.nid = nid;
    o.length = len;
    o.data = data;
    o.flags = kAllDynamic;
    return OBJ_dup(&o);
}

// A null pp asks for the size only. With a null *pp a buffer is allocated for the caller and *pp
// is set to its start; otherwise the encoding goes to *pp, which then moves past it. An object
// without octets returns 0.
int i2d_ASN1_OBJECT(const ASN1_OBJECT* a, unsigned char** pp) {
    if (a == nullptr || a->data == nullptr)
        return 0;
    int size = ASN1_total_length(0, a->length, V_ASN1_OBJECT);
    if (size == -1 || pp == nullptr)
        return size;
    unsigned char* p = *pp;
    bool fresh = p == nullptr;
    if (fresh) {
        p = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(size)));
        if (p == nullptr) {
            VARL_RAISE(ERR_LIB_ASN1, ERR_R_MALLOC_FAILURE);
            return 0;
        }
    }
    // Writing the header moves w to where the content starts, while p keeps the start of the
    // buffer.
    unsigned char* w = p;
    ASN1_write_header(&w, 0, a->length, V_ASN1_OBJECT, V_ASN1_UNIVERSAL);
    std::memcpy(w, a->data, static_cast<size_t>(a->length));
    *pp = fresh ? p : w + a->length;
    return size;
}

// Takes bare content octets, without tag or length. A known OID gives the object its number stands
// for, and any other gives a record holding a copy of the octets. *pp moves only on success.
ASN1_OBJECT* varl_c2i_ASN1_OBJECT(ASN1_OBJECT** a, const unsigned char** pp, long len) {
    const unsigned char* p = pp != nullptr ? *pp : nullptr;
    // A sub-identifier may not start with 0x80 and the last byte must end one.
    if (len <= 0 || len > INT32_MAX || p == nullptr || (p[len - 1] & 0x80)) {
        VARL_RAISE(ERR_LIB_ASN1, ASN1_R_INVALID_OBJECT_ENCODING);
        return nullptr;
    }
    ASN1_OBJECT probe{};
    probe.length = static_cast<int>(len);
    probe.data = p;
    int nid = nid_of_octets(&probe);
    if (nid != NID_undef) {
        ASN1_OBJECT* shared = OBJ_nid2obj(nid);
        if (shared != nullptr) {
            // The caller's old object is released and replaced, so after a call *a may be an
            // object other than the one passed in.
            if (a != nullptr) {
                ASN1_OBJECT_destroy(*a);
                *a = shared;
            }
            *pp = p + len;
            return shared;
        }
    }
    // An octet of 0x80 at the start of an arc is a padding zero and would give one OID several
    // encodings. 2a 80 01 is refused, while 2a 81 80 01 passes because its 0x80 follows a
    // continued octet.
    for (long i = 0; i < len; i++) {
        if (p[i] == 0x80 && (i == 0 || !(p[i - 1] & 0x80))) {
            VARL_RAISE(ERR_LIB_ASN1, ASN1_R_INVALID_OBJECT_ENCODING);
            return nullptr;
        }
    }
    // The caller's object is refilled only if it is a dynamic record. Any other is left unchanged,
    // and a new record takes its place in *a.
    ASN1_OBJECT* ret = (a != nullptr && *a != nullptr && ((*a)->flags & ASN1_OBJECT_FLAG_DYNAMIC)) ? *a : nullptr;
    if (ret == nullptr && (ret = ASN1_OBJECT_new()) == nullptr)
        return nullptr;
    auto* data = const_cast<unsigned char*>(ret->data);
    ret->data = nullptr;
    if (data == nullptr || ret->length < len) {
        // Pointer and length are both cleared before the allocation, so a failure leaves the
        // caller's record empty, not pointing at freed octets.
        ret->length = 0;
        if (ret->flags & ASN1_OBJECT_FLAG_DYNAMIC_DATA)
            VARL_free(data);
        data = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(len)));
        if (data == nullptr) {
            VARL_RAISE(ERR_LIB_ASN1, ERR_R_MALLOC_FAILURE);
            // A record made by this call is destroyed, but the caller's own stays with the caller.
            if (a == nullptr || ret != *a)
                ASN1_OBJECT_destroy(ret);
            return nullptr;
        }
        ret->flags |= ASN1_OBJECT_FLAG_DYNAMIC_DATA;
    }
    std::memcpy(data, p, static_cast<size_t>(len));
    // The names belonged to the previous OID, so they must not stay with the new octets.
    if (ret->flags & ASN1_OBJECT_FLAG_DYNAMIC_STRINGS) {
        VARL_free(const_cast<char*>(ret->sn));
        VARL_free(const_cast<char*>(ret->ln));
        ret->flags &= ~ASN1_OBJECT_FLAG_DYNAMIC_STRINGS;
    }
    ret->sn = ret->ln = nullptr;
    ret->data = data;
    ret->length = static_cast<int>(len);
    if (a != nullptr)
        *a = ret;
    *pp = p + len;
    return ret;
}

// All reading goes through the copy p, so *pp is untouched if the header, the tag or the content
// is refused.
ASN1_OBJECT* d2i_ASN1_OBJECT(ASN1_OBJECT** a, const unsigned char** pp, long length) {
    const unsigned char* p = *pp;
    long len;
    int tag, xclass;
    int inf = ASN1_get_object(&p, &len, &tag, &xclass, length);
    if (inf & ASN1_HEADER_ERROR) {
        VARL_RAISE(ERR_LIB_ASN1, ASN1_R_BAD_OBJECT_HEADER);
        return nullptr;
    }
    if (tag != V_ASN1_OBJECT) {
        VARL_RAISE(ERR_LIB_ASN1, ASN1_R_EXPECTING_AN_OBJECT);
        return nullptr;
    }
    ASN1_OBJECT* ret = varl_c2i_ASN1_OBJECT(a, &p, len);
    if (ret != nullptr)
        *pp = p;
    return ret;
}

int ASN1_OBJECT_to_text(char* buf, int buf_len, const ASN1_OBJECT* a) { return OBJ_object_to_text(buf, buf_len, a, 0); }

int i2a_ASN1_OBJECT(BIO* bp, const ASN1_OBJECT* a) {
    if (a == nullptr || a->data == nullptr)
        return BIO_write_bytes(bp, "NULL", 4);
    char small[80];
    char* p = small;
    int i = OBJ_object_to_text(small, sizeof small, a, 0);
    // A result above 79 means the text did not fit with its terminator, and the result is the
    // length needed. The text is then produced again in a buffer of i + 1 bytes; INT32_MAX is
    // refused first because that sum would overflow.
    if (i > static_cast<int>(sizeof small) - 1) {
        if (i == INT32_MAX) {
            VARL_RAISE(ERR_LIB_ASN1, ASN1_R_LENGTH_TOO_LONG);
            return -1;
        }
        p = static_cast<char*>(VARL_malloc(static_cast<size_t>(i) + 1));
        if (p == nullptr) {
            VARL_RAISE(ERR_LIB_ASN1, ERR_R_MALLOC_FAILURE);
            return -1;
        }
        OBJ_object_to_text(p, i + 1, a, 0);
    }
    // An OID with no text form is shown as a hex dump of its octets. p still points at the local
    // array here, since the larger buffer is made only for positive lengths.
    if (i <= 0) {
        i = BIO_write_bytes(bp, "<INVALID>", 9);
        i += BIO_hexdump_plain(bp, a->data, a->length);
        return i;
    }
    BIO_write_bytes(bp, p, i);
    if (p != small)
        VARL_free(p);
    return i;
}

TAMZEL_SLOT(ASN1_OBJECT_new, ASN1_OBJECT_new);
TAMZEL_SLOT(ASN1_OBJECT_destroy, ASN1_OBJECT_destroy);
TAMZEL_SLOT(i2d_ASN1_OBJECT, i2d_ASN1_OBJECT);
TAMZEL_SLOT(d2i_ASN1_OBJECT, d2i_ASN1_OBJECT);
TAMZEL_SLOT(i2a_ASN1_OBJECT, i2a_ASN1_OBJECT);
TAMZEL_SLOT(ASN1_OBJECT_to_text, ASN1_OBJECT_to_text);
TAMZEL_SLOT(a2d_ASN1_OBJECT, a2d_ASN1_OBJECT);
TAMZEL_SLOT(ASN1_OBJECT_build, ASN1_OBJECT_build);
