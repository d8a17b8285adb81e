// The configuration module "stbl_section": each entry of its section adds a
// string-table row for the object it names; the value lists the fields as
// "min:1, max:64, mask:DIR, flags:nomask".
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/conf.h"
#include "internal/ctype.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/stack.h"
#include "varnel/asn1.h"
#include "varnel/objects.h"

namespace {

using tamzel::ascii::is_space;

// Decimal, "0x" hexadecimal or leading-0 octal, with an optional sign; the
// whole text must be a number that fits a long.
bool parse_number(const char* s, long* out) {
    bool neg = false;
    // The sign is consumed before the base is chosen, so "-0x10" reads as -16. A second sign fails
    // later as a non-digit.
    if (*s == '-' || *s == '+') neg = *s++ == '-';
    unsigned base = 10;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
    } else if (s[0] == '0') {
        // The leading 0 stays in the text so that a lone "0" still has a digit to read. "08" fails
        // because 8 is no octal digit.
        base = 8;
    }
    if (!*s) return false;
    unsigned long v = 0;
    // A negative number may be one larger in magnitude, which lets the lowest long be read.
    const unsigned long limit = neg ? static_cast<unsigned long>(__LONG_MAX__) + 1 : __LONG_MAX__;
    for (; *s; ++s) {
        unsigned d;
        char c = *s;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        if (d >= base) return false;
        // Tested by division so that v * base + d cannot wrap. With a limit of 127 in base 10 and
        // v at 12, a 7 passes since (127 - 7) / 10 is 12, while an 8 fails since 119 / 10 is 11.
        if (v > (limit - d) / base) return false;
        v = v * base + d;
    }
    *out = neg ? static_cast<long>(0 - v) : static_cast<long>(v);
    return true;
}

// One "field:value" pair of the list, trimmed, in a buffer of its own.
struct Pair {
    char* name;
    char* value;  // "" when the pair has no colon
};

void trim(char** b, char** e) {
    while (*b < *e && is_space(**b)) ++*b;
    while (*e > *b && is_space((*e)[-1])) --*e;
}

// Splits `text` at its commas into pairs held in `buf` (a copy of the text);
// an empty field name fails. The pair count, or -1.
int parse_list(const char* text, char* buf, Pair* pairs, int cap) {
    std::strcpy(buf, text);
    int n = 0;
    char* p = buf;
    for (;;) {
        char* end = p;
        while (*end && *end != ',') ++end;
        // Must be noted before the NUL overwrites the comma, since afterwards both cases look
        // alike.
        bool last = *end == '\0';
        *end = '\0';
        // The entry is already cut at its end, so a later entry's colon cannot be found. The first
        // colon splits; further ones stay in the value.
        char* colon = std::strchr(p, ':');
        char* nb = p;
        char* ne = colon ? colon : end;
        trim(&nb, &ne);
        char* vb = colon ? colon + 1 : end;
        char* ve = end;
        trim(&vb, &ve);
        // An empty text or a trailing comma, as in "min:1,", yields an empty name and fails the
        // whole list.
        if (nb == ne || n == cap) return -1;
        *ne = '\0';
        *ve = '\0';
        pairs[n++] = {nb, vb};
        if (last) return n;
        p = end + 1;
    }
}

bool do_tcreate(const char* value, const char* name) {
    int nid = OBJ_short_name_to_nid(name);
    if (nid == NID_undef) nid = OBJ_long_name_to_nid(name);
    size_t len = std::strlen(value);
    int cap = 1;
    // One more than the commas is the number of entries parse_list can find, so the array always
    // suffices.
    for (const char* q = value; *q; ++q) cap += *q == ',';
    auto* buf = static_cast<char*>(VARL_malloc(len + 1));
    auto* pairs = static_cast<Pair*>(VARL_malloc(sizeof(Pair) * static_cast<size_t>(cap)));
    bool ok = false;
    int n = -1;
    if (!buf || !pairs) {
        VARL_RAISE_AS("do_tcreate", ERR_LIB_ASN1, ERR_R_MALLOC_FAILURE);
        goto done;
    }
    // An unknown object leaves n at -1 and so shares the error report of a malformed list.
    if (nid != NID_undef) n = parse_list(value, buf, pairs, cap);
    if (n < 0) {
        VARL_RAISE_DATA(ERR_LIB_ASN1, ASN1_R_INVALID_STRING_TABLE_VALUE, "name=%s, value=%s", name, value);
        goto done;
    }
    {
        // These values go to the table for fields the list leaves out. The inner block lets the
        // earlier jumps to done avoid crossing these initialisations. A repeated field overwrites
        // the earlier one.
        long tbl_min = -1, tbl_max = -1;
        unsigned long tbl_mask = 0, tbl_flags = 0;
        for (int i = 0; i < n; ++i) {
            const Pair& f = pairs[i];
            bool good;
            if (std::strcmp(f.name, "min") == 0) {
                good = parse_number(f.value, &tbl_min);
            } else if (std::strcmp(f.name, "max") == 0) {
                good = parse_number(f.value, &tbl_max);
            } else if (std::strcmp(f.name, "mask") == 0) {
                // A mask that parses but selects nothing is refused as well.
                good = ASN1_text_to_mask(f.value, &tbl_mask) && tbl_mask != 0;
            } else if (std::strcmp(f.name, "flags") == 0) {
                good = true;
                if (std::strcmp(f.value, "nomask") == 0) tbl_flags = ASN1_STRING_TABLE_FLAG_NOMASK;
                else if (std::strcmp(f.value, "none") == 0) tbl_flags = ASN1_STRING_TABLE_FLAG_DYNAMIC;
                else good = false;
            } else {
                good = false;
            }
            if (!good) {
                VARL_RAISE_DATA(ERR_LIB_ASN1, ASN1_R_INVALID_STRING_TABLE_VALUE, "field=%s, value=%s", f.name,
                                f.value);
                goto done;
            }
        }
        // Reached after the whole list has been accepted, so a bad field adds no partial row.
        ok = ASN1_STRING_TABLE_add(nid, tbl_min, tbl_max, tbl_mask, tbl_flags) == 1;
        if (!ok) VARL_RAISE_AS("do_tcreate", ERR_LIB_ASN1, ERR_R_MALLOC_FAILURE);
    }
done:
    VARL_free(pairs);
    VARL_free(buf);
    return ok;
}

int stbl_module_init(CONF_MODULE_INSTANCE* md, const CONF* cnf) {
    return asn1_conf_each_entry(md, cnf, do_tcreate, "stbl_module_init", ASN1_R_INVALID_VALUE);
}

void stbl_module_finish(CONF_MODULE_INSTANCE*) { ASN1_STRING_TABLE_release_all(); }

}  // namespace

extern "C" {

int stbl_conf_register(void) { return CONF_module_register("stbl_section", stbl_module_init, stbl_module_finish); }

void asn1_register_stbl_module(void) { stbl_conf_register(); }

}  // extern "C"

TAMZEL_SLOT(asn1_register_stbl_module, asn1_register_stbl_module);
