// Text to DER: a line such as "EXP:0,IMP:1A,OCTWRAP,INT:5" turns into one
// ASN1_TYPE; SEQUENCE and SET take their elements from a configuration
// section. Also reads "|"-separated string-type lists into masks.
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/ctype.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/stack.h"
#include "internal/strings.h"
#include "internal/x509v3_ctx_conf.h"
#include "varnel/asn1.h"
#include "varnel/bn.h"
#include "varnel/conf.h"
#include "varnel/objects.h"

namespace {

using tamzel::ascii::is_space;

// Builds a value in stages around one ASN1_GEN_STATE. generate passes the list items to item_cb,
// which records tags, wrappers and format until a base type ends the list. str_to_type then makes
// the value from the remaining text, or multi does so by calling generate for the entries of a
// section, and apply_tags encodes it, puts the recorded headers in front and decodes the result.
// Failures are raised on the spot or left as a reason in *err, which generate_outer raises after
// the recursion. ASN1_text_to_mask shares just the keyword table.
constexpr int kModifier = 0x10000;
// The kModifier bit lies above the tag numbers in the keyword table, whose highest is 30, so code
// & kModifier tells a modifier from a base type: INT gives 2, EXP gives 0x10002.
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
    // The lengths must agree exactly, so "INTE" finds neither INT nor INTEGER.
    for (const Keyword& k : kKeywords)
        if (k.len == len && same_ascii_nocase(k.name, text, len)) return k.code;
    return -1;
}


enum Format { kAscii = 1, kUtf8 = 2, kHex = 3, kBitList = 4 };

// The 21st tag or wrapper in one text is refused, which keeps append_exp inside the fixed exp
// array.
constexpr int kMaxExplicit = 20;
// Bounds the levels of SEQUENCE and SET; a section with an entry that names the section itself
// would otherwise recurse without end.
constexpr int kMaxNesting = 50;

// One header to write around the value. len is the content length, filled in by apply_tags once
// the inner sizes are known; pad asks for a zero octet after the header, which len includes.
struct Explicit {
    int tag, cls;
    bool constructed, pad;
    long len;
};

// imp_tag is an IMP still waiting for something to re-tag, or -1. exp holds the headers in text
// order, outermost first, and is filled up to exp_count. str points into the text being parsed, so
// that text must outlive the state.
struct ASN1_GEN_STATE {
    int imp_tag = -1;
    int imp_class = -1;
    int utype = -1;
    int format = kAscii;
    const char* str = nullptr;
    Explicit exp[kMaxExplicit];
    int exp_count = 0;
    int* err;
};

// A decimal tag number and an optional class letter.
bool parse_tagging(const char* v, int vlen, int* tag, int* cls, int* err) {
    if (v == nullptr) return false;
    const char* p = v;
    unsigned long long n = 0;
    while (*p >= '0' && *p <= '9') {
        // Above 0xffffffff the number stops growing, so a long run of digits cannot wrap round to
        // a small tag; the range test below then refuses it.
        if (n <= 0xffffffffULL) n = n * 10 + static_cast<unsigned>(*p - '0');
        ++p;
    }
    if (*p && p > v + vlen) return false;
    if (n > 0x7fffffffULL) {
        *err = ASN1_R_INVALID_NUMBER;
        return false;
    }
    *tag = static_cast<int>(n);
    // vlen now counts what is left of this item, while the text runs on: in "EXP:0,INT:5" p stands
    // at the comma with vlen 0, so the class is context-specific.
    vlen -= static_cast<int>(p - v);
    if (*p && vlen > 0) {
        switch (*p) {
        case 'U': *cls = V_ASN1_UNIVERSAL; break;
        case 'A': *cls = V_ASN1_APPLICATION; break;
        case 'P': *cls = V_ASN1_PRIVATE; break;
        case 'C': *cls = V_ASN1_CONTEXT_SPECIFIC; break;
        default:
            VARL_RAISE_DATA_AS("parse_tagging", ERR_LIB_ASN1, ASN1_R_INVALID_MODIFIER, "Char=%c", *p);
            return false;
        }
    } else {
        *cls = V_ASN1_CONTEXT_SPECIFIC;
    }
    return true;
}

// Adds one header inside those already recorded. A pending IMP replaces its tag and class and is
// used up: "IMP:1A,OCTWRAP" records application tag 1 instead of OCTET STRING. EXP passes imp_ok
// as false, so "IMP:1,EXP:2" is refused.
bool append_exp(ASN1_GEN_STATE* st, int tag, int cls, bool constructed, bool pad, bool imp_ok) {
    if (st->imp_tag != -1 && !imp_ok) {
        *st->err = ASN1_R_ILLEGAL_IMPLICIT_TAG;
        return false;
    }
    if (st->exp_count == kMaxExplicit) {
        *st->err = ASN1_R_DEPTH_EXCEEDED;
        return false;
    }
    Explicit& e = st->exp[st->exp_count++];
    if (st->imp_tag != -1) {
        e.tag = st->imp_tag;
        e.cls = st->imp_class;
        st->imp_tag = -1;
        st->imp_class = -1;
    } else {
        e.tag = tag;
        e.cls = cls;
    }
    e.constructed = constructed;
    e.pad = pad;
    e.len = 0;
    return true;
}

struct FormatWord {
    const char* word;
    int format;
};
constexpr FormatWord kFormatWords[] = {{"ASCII", kAscii}, {"UTF8", kUtf8}, {"HEX", kHex}, {"BITLIST", kBitList}};

// One item of the list: 0 stops at the base type, 1 goes on, -1 fails.
int item_cb(const char* elem, int len, void* arg) {
    auto* st = static_cast<ASN1_GEN_STATE*>(arg);
    if (elem == nullptr) return -1;
    const char* vstart = nullptr;
    int vlen = 0;
    for (int i = 0; i < len; ++i) {
        if (elem[i] == ':') {
            vstart = elem + i + 1;
            vlen = len - (i + 1);
            len = i;
            break;
        }
    }
    int code = keyword_code(elem, len);
    if (code == -1) {
        VARL_RAISE_DATA_AS("asn1_cb", ERR_LIB_ASN1, ASN1_R_UNKNOWN_TAG, "tag=%s", elem);
        return -1;
    }
    if (!(code & kModifier)) {
        st->utype = code;
        // The value is the whole rest of the text, not this item alone, so "UTF8:a,b" has the
        // value "a,b".
        st->str = vstart;
        // A type without a value has to end the text; in "INT,EXP:0" the comma after INT shows
        // that more follows.
        if (vstart == nullptr && elem[len] != '\0') {
            *st->err = ASN1_R_MISSING_VALUE;
            return -1;
        }
        return 0;
    }
    int tag = 0, cls = 0;
    switch (code) {
    case kImp:
        // Two IMPs with no wrapper between them would give one header two tags.
        if (st->imp_tag != -1) {
            *st->err = ASN1_R_ILLEGAL_NESTED_TAGGING;
            return -1;
        }
        if (!parse_tagging(vstart, vlen, &st->imp_tag, &st->imp_class, st->err)) {
            // parse_tagging may have stored the number before it refused the class letter, so the
            // pending tag is cleared.
            st->imp_tag = -1;
            return -1;
        }
        return 1;
    case kExp:
        if (!parse_tagging(vstart, vlen, &tag, &cls, st->err)) return -1;
        return append_exp(st, tag, cls, true, false, false) ? 1 : -1;
    case kSeqWrap:
        return append_exp(st, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL, true, false, true) ? 1 : -1;
    case kSetWrap:
        return append_exp(st, V_ASN1_SET, V_ASN1_UNIVERSAL, true, false, true) ? 1 : -1;
    // OCTWRAP and BITWRAP headers are primitive, as their content is the inner encoding taken as
    // plain octets. BITWRAP also pads with the octet that counts unused bits, here 0.
    case kOctWrap:
        return append_exp(st, V_ASN1_OCTET_STRING, V_ASN1_UNIVERSAL, false, false, true) ? 1 : -1;
    case kBitWrap:
        return append_exp(st, V_ASN1_BIT_STRING, V_ASN1_UNIVERSAL, false, true, true) ? 1 : -1;
    case kFormat: {
        // The word is followed by the rest of the list, not by a null, so the comparison stops at
        // the word's own length. Unlike the keywords it heeds case.
        if (vstart != nullptr)
            for (const FormatWord& w : kFormatWords)
                if (std::strncmp(vstart, w.word, std::strlen(w.word)) == 0) {
                    st->format = w.format;
                    return 1;
                }
        *st->err = ASN1_R_UNKNOWN_FORMAT;
        return -1;
    }
    default:
        return -1;
    }
}

// Sets one bit per item, bit 0 being the top bit of the first octet: "1,5" gives the octet 0x44.
// Here 0 means failure, whereas item_cb returns 0 when it has found its type.
int bitlist_cb(const char* elem, int len, void* arg) {
    if (elem == nullptr) return 0;
    unsigned long long n = 0;
    int i = 0;
    for (; i < len && elem[i] >= '0' && elem[i] <= '9'; ++i)
        if (n <= 0xffffffffULL) n = n * 10 + static_cast<unsigned>(elem[i] - '0');
    if (i == 0 || i != len || n > 0x7fffffffULL) {
        VARL_RAISE_AS("bitstr_cb", ERR_LIB_ASN1, ASN1_R_INVALID_NUMBER);
        return 0;
    }
    if (!ASN1_BIT_STRING_set_bit(static_cast<ASN1_BIT_STRING*>(arg), static_cast<int>(n), 1)) {
        VARL_RAISE_AS("bitstr_cb", ERR_LIB_ASN1, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    return 1;
}

constexpr const char* kTrueWords[] = {"TRUE", "true", "Y", "y", "YES", "yes"};
constexpr const char* kFalseWords[] = {"FALSE", "false", "N", "n", "NO", "no"};

constexpr const char* kStr2Type = "asn1_str2type";

void raise_value(int reason, const char* str) {
    VARL_RAISE_DATA_AS(kStr2Type, ERR_LIB_ASN1, reason, "string=%s", str);
}

// Decimal or "0x" hexadecimal with an optional leading "-".
ASN1_INTEGER* text_to_integer(const char* str, bool enumerated) {
    const char* p = str;
    bool neg = *p == '-';
    if (neg) ++p;
    bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X');
    if (hex) p += 2;
    BIGNUM* bn = nullptr;
    size_t want = std::strlen(p);
    // The BN parsers take a sign of their own, so asking for a digit first keeps "--5" out, and a
    // bare "0x" too.
    bool digit = hex ? tamzel::ascii::is_xdigit(*p) : (*p >= '0' && *p <= '9');
    int used = !digit ? 0 : hex ? BN_hex2bn(&bn, p) : BN_from_decimal(&bn, p);
    ASN1_INTEGER* r = nullptr;
    // The whole text has to be used up: "12x" gives used 2 against want 3 and returns null.
    if (used > 0 && static_cast<size_t>(used) == want) {
        // Zero gets no sign, so "-0" equals "0".
        if (neg && !BN_equals_zero(bn)) bn->negative = 1;
        r = enumerated ? ASN1_ENUMERATED_from_bignum(bn, nullptr) : ASN1_INTEGER_from_bignum(bn, nullptr);
    }
    BN_destroy(bn);
    return r;
}

// Makes the value without any tagging. What a case creates is stored in t, so fail can release it
// by destroying t; it takes reason 0 where the error has been raised already.
ASN1_TYPE* str_to_type(const char* str, int format, int utype) {
    // A type written without a colon is read as empty text, which suits NULL, while INT then fails
    // for want of a digit.
    if (str == nullptr) str = "";
    ASN1_TYPE* t = ASN1_TYPE_create();
    if (t == nullptr) {
        ASN1_RAISE_AS(kStr2Type, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    auto fail = [&](int reason) -> ASN1_TYPE* {
        if (reason) raise_value(reason, str);
        ASN1_TYPE_destroy(t);
        return nullptr;
    };
    t->type = utype;
    switch (utype) {
    case V_ASN1_NULL:
        if (*str) return fail(ASN1_R_ILLEGAL_NULL_VALUE);
        break;
    case V_ASN1_BOOLEAN: {
        if (format != kAscii) return fail(ASN1_R_NOT_ASCII_FORMAT);
        int v = -1;
        for (const char* w : kTrueWords)
            if (std::strcmp(str, w) == 0) v = 0xff;
        for (const char* w : kFalseWords)
            if (std::strcmp(str, w) == 0) v = 0;
        if (v < 0) return fail(ASN1_R_ILLEGAL_BOOLEAN);
        t->value.boolean = v;
        break;
    }
    case V_ASN1_INTEGER:
    case V_ASN1_ENUMERATED:
        if (format != kAscii) return fail(ASN1_R_INTEGER_NOT_ASCII_FORMAT);
        t->value.integer = text_to_integer(str, utype == V_ASN1_ENUMERATED);
        if (t->value.integer == nullptr) return fail(ASN1_R_ILLEGAL_INTEGER);
        break;
    case V_ASN1_OBJECT:
        if (format != kAscii) return fail(ASN1_R_OBJECT_NOT_ASCII_FORMAT);
        t->value.object = OBJ_txt2obj(str, 0);
        if (t->value.object == nullptr) return fail(ASN1_R_ILLEGAL_OBJECT);
        break;
    case V_ASN1_UTCTIME:
    case V_ASN1_GENERALIZEDTIME:
        if (format != kAscii) return fail(ASN1_R_TIME_NOT_ASCII_FORMAT);
        t->value.asn1_string = ASN1_STRING_type_new(utype);
        if (t->value.asn1_string == nullptr ||
            !ASN1_STRING_set(t->value.asn1_string, str, static_cast<int>(std::strlen(str)))) {
            ASN1_RAISE_AS(kStr2Type, ERR_R_MALLOC_FAILURE);
            return fail(0);
        }
        // The check reads the stored string, whose type tells which time form to expect, so it has
        // to follow the set.
        if (!ASN1_TIME_validate(t->value.asn1_string)) return fail(ASN1_R_ILLEGAL_TIME_VALUE);
        break;
    case V_ASN1_BMPSTRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_T61STRING:
    case V_ASN1_UTF8STRING:
    case V_ASN1_VISIBLESTRING:
    case V_ASN1_UNIVERSALSTRING:
    case V_ASN1_GENERALSTRING:
    case V_ASN1_NUMERICSTRING: {
        int inform;
        if (format == kAscii) inform = ASN1_CHARS_BYTE;
        else if (format == kUtf8) inform = ASN1_CHARS_UTF8;
        else return fail(ASN1_R_ILLEGAL_FORMAT);
        const auto* in = reinterpret_cast<const unsigned char*>(str);
        // A mask for one type leaves the converter no choice: the text is converted to that type
        // or the call fails.
        if (ASN1_mbstring_convert(&t->value.asn1_string, in, -1, inform, ASN1_tag_to_bit(utype)) <= 0) {
            ASN1_RAISE_AS(kStr2Type, ERR_R_MALLOC_FAILURE);
            return fail(0);
        }
        break;
    }
    case V_ASN1_BIT_STRING:
    case V_ASN1_OCTET_STRING: {
        ASN1_STRING* s = ASN1_STRING_type_new(utype);
        t->value.asn1_string = s;
        if (s == nullptr) {
            ASN1_RAISE_AS(kStr2Type, ERR_R_MALLOC_FAILURE);
            return fail(0);
        }
        if (format == kHex) {
            long n = 0;
            unsigned char* bytes = varl_hexstr2buf_sep(str, &n, ':');
            if (bytes == nullptr) return fail(ASN1_R_ILLEGAL_HEX);
            ASN1_STRING_adopt(s, bytes, static_cast<int>(n));
        } else if (format == kAscii) {
            if (!ASN1_STRING_set(s, str, -1)) {
                ASN1_RAISE_AS(kStr2Type, ERR_R_MALLOC_FAILURE);
                return fail(0);
            }
        } else if (format == kBitList && utype == V_ASN1_BIT_STRING) {
            if (CONF_parse_list(str, ',', 1, bitlist_cb, s) <= 0) return fail(ASN1_R_LIST_ERROR);
            // Leaves before the flag is set below, so the encoder derives the unused bits from the
            // last bit set.
            break;
        } else {
            return fail(ASN1_R_ILLEGAL_BITSTRING_FORMAT);
        }
        // Records zero unused bits. Without the flag the encoder would trim trailing zero bits,
        // and hex "0100" would lose its last octet.
        if (utype == V_ASN1_BIT_STRING) s->flags = (s->flags & ~0x07) | ASN1_STRING_FLAG_BITS_LEFT;
        break;
    }
    default:
        ASN1_RAISE_AS(kStr2Type, ASN1_R_UNSUPPORTED_TYPE);
        return fail(0);
    }
    return t;
}

ASN1_TYPE* generate(const char* str, const CONF* cnf, int depth, int* err);

void destroy_type(void* p) { ASN1_TYPE_destroy(static_cast<ASN1_TYPE*>(p)); }

// SEQUENCE or SET of the values named by a section's entries.
ASN1_TYPE* multi(int utype, const char* section, const CONF* cnf, int depth, int* err) {
    // These variables stand before the first goto, since C++ does not let a jump to bad pass over
    // their initialisation.
    VARNEL_PTR_STACK* elems = VARNEL_sk_create_empty();
    ASN1_TYPE* ret = nullptr;
    unsigned char* der = nullptr;
    int len = 0;
    if (elems == nullptr) goto bad;
    if (section != nullptr) {
        VARNEL_PTR_STACK* sect = NCONF_get_section(cnf, section);
        if (sect == nullptr) goto bad;
        for (int i = 0; i < tamzel::Stack<CONF_ENTRY>::count(sect); ++i) {
            ASN1_TYPE* t = generate(tamzel::Stack<CONF_ENTRY>::value(sect, i)->value, cnf, depth + 1, err);
            if (t == nullptr) goto bad;
            if (VARNEL_sk_append(elems, t) <= 0) {
                // t is not on the stack yet, so the cleanup at the end would miss it.
                ASN1_TYPE_destroy(t);
                goto bad;
            }
        }
    }
    // DER sorts the elements of a SET by their encodings; a SEQUENCE keeps the order of the
    // section. Without a section the stack is empty here.
    len = utype == V_ASN1_SET ? ASN1_SET_ANY_to_der(elems, &der) : ASN1_SEQUENCE_ANY_to_der(elems, &der);
    if (len <= 0) goto bad;
    ret = ASN1_TYPE_create();
    if (ret == nullptr) goto bad;
    ret->type = utype;
    ret->value.asn1_string = ASN1_STRING_type_new(utype);
    if (ret->value.asn1_string == nullptr) {
        ASN1_TYPE_destroy(ret);
        ret = nullptr;
        goto bad;
    }
    // The string takes over the full encoding, header included. der is then cleared because
    // success also runs through the cleanup below, which would free it.
    ASN1_STRING_adopt(ret->value.asn1_string, der, len);
    der = nullptr;
bad:
    VARL_free(der);
    VARNEL_sk_release_all(elems, destroy_type);
    return ret;
}

// Re-tags and wraps the encoding of `value` as the state asks.
ASN1_TYPE* apply_tags(ASN1_TYPE* value, ASN1_GEN_STATE* st) {
    unsigned char* orig = nullptr;
    int orig_len = ASN1_TYPE_to_der(value, &orig);
    // value belongs to this function and is released whether or not the encoding worked.
    ASN1_TYPE_destroy(value);
    if (orig_len <= 0) return nullptr;
    ASN1_TYPE* ret = nullptr;
    const unsigned char* content = orig;
    long content_len = orig_len;
    long hdr_len = 0;
    int hdr_form = 0;
    long len = orig_len;
    unsigned char* out = nullptr;
    // A tag still pending here replaces the value's own header. For "IMP:1A,INT:5" the encoding 02
    // 01 05 is split after two octets, content_len is 1, and the result is 41 01 05.
    if (st->imp_tag != -1) {
        int tag, cls;
        int r = ASN1_get_object(&content, &hdr_len, &tag, &cls, orig_len);
        if (r & 0x80) goto done;
        if ((r & ASN1_HEADER_INDEFINITE) && hdr_len == 0) hdr_form = 2;
        else hdr_form = (r & V_ASN1_CONSTRUCTED) ? 1 : 0;
        content_len = orig_len - (content - orig);
        // SEQUENCE and SET are constructed by definition, so the bit is set even over a primitive
        // value.
        if (st->imp_class == V_ASN1_UNIVERSAL && (st->imp_tag == V_ASN1_SEQUENCE || st->imp_tag == V_ASN1_SET))
            hdr_form = hdr_form == 2 ? 2 : 1;
        // Form 0 with length 0 counts the tag octets and one length octet, the size of an
        // indefinite header; the closing zeros are already part of content_len.
        if (hdr_form == 2) len = ASN1_total_length(0, 0, st->imp_tag) + content_len;
        else len = ASN1_total_length(0, static_cast<int>(content_len), st->imp_tag);
        if (len < 0) goto done;
    }
    // Sizes are worked out from the inside, headers written from the outside. For
    // "EXP:0,IMP:1A,OCTWRAP,INT:5" the value takes 3 octets, the wrapper makes it 5 and the outer
    // tag 7: A0 05 41 03 02 01 05.
    for (int i = st->exp_count - 1; i >= 0; --i) {
        Explicit& e = st->exp[i];
        // "BITWRAP,NULL" has 2 inner octets and the pad, so e.len is 3 and the result 03 03 00 05
        // 00.
        if (e.pad) ++len;
        e.len = len;
        len = ASN1_total_length(0, static_cast<int>(len), e.tag);
        if (len < 0) goto done;
    }
    out = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(len)));
    if (out == nullptr) goto done;
    {
        unsigned char* p = out;
        for (int i = 0; i < st->exp_count; ++i) {
            const Explicit& e = st->exp[i];
            ASN1_write_header(&p, e.constructed ? 1 : 0, static_cast<int>(e.len), e.tag, e.cls);
            if (e.pad) *p++ = 0;
        }
        if (st->imp_tag != -1) {
            ASN1_write_header(&p, hdr_form, static_cast<int>(hdr_len), st->imp_tag, st->imp_class);
            std::memcpy(p, content, static_cast<size_t>(content_len));
        } else {
            std::memcpy(p, orig, static_cast<size_t>(orig_len));
        }
        const unsigned char* q = out;
        ret = ASN1_TYPE_from_der(nullptr, &q, len);
    }
done:
    VARL_free(orig);
    VARL_free(out);
    return ret;
}

// Each level has its own state but shares *err and clears it on entry. A nested failure stops the
// levels above it, so its reason is still there for generate_outer.
ASN1_TYPE* generate(const char* str, const CONF* cnf, int depth, int* err) {
    ASN1_GEN_STATE st;
    st.err = err;
    *err = 0;
    if (str == nullptr) return nullptr;
    // 0 is item_cb's answer at a base type. A text of modifiers alone ends with 1 and is refused,
    // as is a failed item.
    if (CONF_parse_list(str, ',', 1, item_cb, &st) != 0 || st.utype == -1) {
        VARL_RAISE_AS("generate_v3", ERR_LIB_ASN1, ASN1_R_UNKNOWN_TAG);
        return nullptr;
    }
    ASN1_TYPE* value;
    if (st.utype == V_ASN1_SEQUENCE || st.utype == V_ASN1_SET) {
        if (cnf == nullptr) {
            VARL_RAISE_AS("generate_v3", ERR_LIB_ASN1, ASN1_R_SEQUENCE_OR_SET_NEEDS_CONFIG);
            return nullptr;
        }
        // The outermost level is depth 0, so 50 nested levels pass and the 51st fails.
        if (depth >= kMaxNesting) {
            *err = ASN1_R_ILLEGAL_NESTED_TAGGING;
            return nullptr;
        }
        value = multi(st.utype, st.str, cnf, depth, err);
    } else {
        value = str_to_type(st.str, st.format, st.utype);
    }
    if (value == nullptr || (st.imp_tag == -1 && st.exp_count == 0)) return value;
    return apply_tags(value, &st);
}

// err is also 0 where a failure has been raised on the spot, so nothing is added for it here.
ASN1_TYPE* generate_outer(const char* str, const CONF* cnf) {
    int err = 0;
    ASN1_TYPE* ret = generate(str, cnf, 0, &err);
    if (err) VARL_RAISE_AS("ASN1_generate_v3", ERR_LIB_ASN1, err);
    return ret;
}

}  // namespace

extern "C" {

// Without a context there is no configuration, and a SEQUENCE or SET is then refused.
ASN1_TYPE* ASN1_generate_v3(const char* str, X509V3_CTX* ctx) {
    return generate_outer(str, ctx ? x509v3_ctx_conf(ctx) : nullptr);
}

ASN1_TYPE* ASN1_generate_from_conf(const char* str, const struct conf_st* cnf) { return generate_outer(str, cnf); }

// Combines the bits of the listed types, as in "UTF8 | BMP". One bad item makes the whole call
// return 0 with *out_mask untouched.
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
        // DIR is not in the keyword table and is matched with case, so "dir" fails.
        if (n == 3 && std::strncmp(b, "DIR", 3) == 0) {
            mask |= 0x2906;
        } else {
            // An empty item counts as unknown, so an empty text and a trailing "|" both fail.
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
TAMZEL_SLOT(ASN1_generate_v3, ASN1_generate_v3);
TAMZEL_SLOT(ASN1_generate_from_conf, ASN1_generate_from_conf);
