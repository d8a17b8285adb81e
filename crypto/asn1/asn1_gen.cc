// Text to DER: a line such as "EXP:0,IMP:1A,OCTWRAP,INT:5" turns into one
// ASN1_TYPE; SEQUENCE and SET take their elements from a configuration
// section. Also reads "|"-separated string-type lists into masks.
#include <cstring>

#include "crypto/asn1/asn1_local.h"
#include "internal/ctype.h"
#include "internal/err.h"
#include "internal/slots.h"
#include "varnel/asn1.h"

namespace {

using tamzel::ascii::is_space;

constexpr int kModifier = 0x10000;
constexpr int kImp = kModifier | 1;
constexpr int kExp = kModifier | 2;
constexpr int kBitWrap = kModifier | 4;
constexpr int kOctWrap = kModifier | 5;
constexpr int kSeqWrap = kModifier | 6;
constexpr int kSetWrap = kModifier | 7;
constexpr int kFormat = kModifier | 8;

struct Keyword {
    const char* name;
    int len;
    int code;
};

#define KW(s, c) {s, sizeof(s) - 1, c}
constexpr Keyword kKeywords[] = {
    KW("BOOL", 1), KW("BOOLEAN", 1), KW("NULL", 5), KW("INT", 2), KW("INTEGER", 2), KW("ENUM", 10),
    KW("ENUMERATED", 10), KW("OID", 6), KW("OBJECT", 6), KW("UTCTIME", 23), KW("UTC", 23),
    KW("GENERALIZEDTIME", 24), KW("GENTIME", 24), KW("OCT", 4), KW("OCTETSTRING", 4), KW("BITSTR", 3),
    KW("BITSTRING", 3), KW("UNIVERSALSTRING", 28), KW("UNIV", 28), KW("IA5", 22), KW("IA5STRING", 22),
    KW("UTF8", 12), KW("UTF8String", 12), KW("BMP", 30), KW("BMPSTRING", 30), KW("VISIBLESTRING", 26),
    KW("VISIBLE", 26), KW("PRINTABLESTRING", 19), KW("PRINTABLE", 19), KW("T61", 20), KW("T61STRING", 20),
    KW("TELETEXSTRING", 20), KW("GeneralString", 27), KW("GENSTR", 27), KW("NUMERIC", 18),
    KW("NUMERICSTRING", 18), KW("SEQUENCE", 16), KW("SEQ", 16), KW("SET", 17), KW("EXP", kExp),
    KW("EXPLICIT", kExp), KW("IMP", kImp), KW("IMPLICIT", kImp), KW("OCTWRAP", kOctWrap),
    KW("SEQWRAP", kSeqWrap), KW("SETWRAP", kSetWrap), KW("BITWRAP", kBitWrap), KW("FORM", kFormat),
    KW("FORMAT", kFormat),
};
#undef KW
static_assert(sizeof kKeywords / sizeof kKeywords[0] == 49);

bool same_ascii_nocase(const char* a, const char* b, int n) {
    for (int i = 0; i < n; ++i)
        if (tamzel::ascii::to_lower(a[i]) != tamzel::ascii::to_lower(b[i])) return false;
    return true;
}

// The tag or modifier code of the keyword text[0..len), or -1.
int keyword_code(const char* text, int len) {
    if (len == -1) len = static_cast<int>(std::strlen(text));
    for (const Keyword& k : kKeywords)
        if (k.len == len && same_ascii_nocase(k.name, text, len)) return k.code;
    return -1;
}

}  // namespace

extern "C" {

int ASN1_text_to_mask(const char* text, unsigned long* out_mask) {
    unsigned long mask = 0;
    const char* p = text;
    for (;;) {
        const char* end = p;
        while (*end && *end != '|') ++end;
        const char* b = p;
        const char* e = end;
        while (b < e && is_space(*b)) ++b;
        while (e > b && is_space(e[-1])) --e;
        int n = static_cast<int>(e - b);
        if (n == 3 && std::strncmp(b, "DIR", 3) == 0) {
            mask |= 0x2906;
        } else {
            int tag = n > 0 ? keyword_code(b, n) : -1;
            unsigned long bit = (tag < 0 || (tag & kModifier)) ? 0 : ASN1_tag_to_bit(tag);
            if (bit == 0) return 0;
            mask |= bit;
        }
        if (!*end) break;
        p = end + 1;
    }
    *out_mask = mask;
    return 1;
}

}  // extern "C"

TAMZEL_SLOT(ASN1_text_to_mask, ASN1_text_to_mask);
