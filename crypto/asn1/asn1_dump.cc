// Element-by-element dump of BER/DER bytes, without knowing their type.
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/print.h"
#include "internal/slots.h"
#include "varnel/bio.h"
#include "varnel/core.h"

namespace {

// Depths 0 to 128 are walked. The limit bounds the recursion, whose depth is otherwise decided by
// the input.
constexpr int kMaxDepth = 128;
constexpr size_t kHeaderBuffer = 128;
constexpr int kHexIndent = 6;

// One entry for each tag from 0 to 30, indexed by tag number; ASN1_tag_name keeps its index within
// this range.
constexpr const char* kTagNames[31] = {
    "EOC",          "BOOLEAN",         "INTEGER",         "BIT STRING",      "OCTET STRING",
    "NULL",         "OBJECT",          "OBJECT DESCRIPTOR", "EXTERNAL",      "REAL",
    "ENUMERATED",   "<ASN1 11>",       "UTF8STRING",      "<ASN1 13>",       "<ASN1 14>",
    "<ASN1 15>",    "SEQUENCE",        "SET",             "NUMERICSTRING",   "PRINTABLESTRING",
    "T61STRING",    "VIDEOTEXSTRING",  "IA5STRING",       "UTCTIME",         "GENERALIZEDTIME",
    "GRAPHICSTRING", "VISIBLESTRING",  "GENERALSTRING",   "UNIVERSALSTRING", "<ASN1 29>",
    "BMPSTRING",
};

// A short write counts as a failure. Zero bytes succeed without calling the BIO, which lets
// callers pass empty contents.
bool put(BIO* b, const void* data, size_t n) {
    return n == 0 || BIO_write_bytes(b, data, static_cast<int>(n)) == static_cast<int>(n);
}

bool put(BIO* b, const char* text) { return put(b, text, std::strlen(text)); }

// Upper-case hex pairs, a line buffer at a time.
bool put_hex(BIO* b, const unsigned char* p, long n) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char buf[64];
    size_t k = 0;
    for (long i = 0; i < n; i++) {
        buf[k++] = kDigits[p[i] >> 4];
        buf[k++] = kDigits[p[i] & 0xf];
        // Two digits are added per byte and the buffer size is even, so `k` reaches exactly 64,
        // after 32 input bytes. The final put writes what is left, possibly nothing.
        if (k == sizeof buf) {
            if (!put(b, buf, k))
                return false;
            k = 0;
        }
    }
    return put(b, buf, k);
}

// Accepts space to '~' plus tab, line feed and carriage return. Bytes from 0x7f up fail, so an
// octet string with non-ASCII text is shown as hex.
bool printable(const unsigned char* p, int n) {
    for (int i = 0; i < n; i++) {
        unsigned char c = p[i];
        if ((c < ' ' || c > '~') && c != '\t' && c != '\n' && c != '\r')
            return false;
    }
    return true;
}

// "\n" and an indented hex dump of at most `amount` bytes (-1: all); the
// dump ends its own line.
bool put_hex_dump(BIO* b, const unsigned char* p, long n, int amount) {
    // For 100 bytes, an amount of 16 shows 16, while 200 or -1 shows all 100.
    long shown = amount < 0 || amount > n ? n : amount;
    if (!put(b, "\n"))
        return false;
    return BIO_hexdump_indented(b, p, static_cast<int>(shown), kHexIndent) > 0;
}

// Owns a decoded temporary for the length of one element.
template <class T, void (*Free)(T*)>
struct Temp {
    T* v = nullptr;
    Temp() = default;
    Temp(const Temp&) = delete;
    Temp& operator=(const Temp&) = delete;
    ~Temp() {
        // A failed decode leaves `v` null, and then there is nothing to free.
        if (v != nullptr)
            Free(v);
    }
};

// The line's prefix: set on the caller's BIO when it takes one, else on a
// "prefix" filter pushed for this line.
class LinePrefix {
public:
    explicit LinePrefix(BIO* bp) : bp_(bp) {}
    LinePrefix(const LinePrefix&) = delete;
    LinePrefix& operator=(const LinePrefix&) = delete;
    ~LinePrefix() { finish(); }

    // Writes the header and the padded tag text; false on a write failure.
    bool begin(const char* header, int indent, const char* tag) {
        out_ = bp_;
        // A result of 0 or less means the BIO takes no prefix itself. A filter is then chained in
        // front of it and the same control is sent there.
        if (BIO_ctrl(bp_, BIO_CTRL_SET_PREFIX, 0, const_cast<char*>(header)) <= 0) {
            filter_ = BIO_create(BIO_filter_prefix());
            if (filter_ == nullptr)
                return false;
            BIO_chain_append(filter_, bp_);
            out_ = filter_;
            if (BIO_ctrl(out_, BIO_CTRL_SET_PREFIX, 0, const_cast<char*>(header)) <= 0)
                return false;
        }
        // The indent is changed only for the tag text and put back below, so the rest of the line
        // is written with the caller's setting.
        saved_indent_ = BIO_ctrl(out_, BIO_CTRL_GET_INDENT, 0, nullptr);
        if (saved_indent_ < 0)
            saved_indent_ = 0;
        if (BIO_ctrl(out_, BIO_CTRL_SET_INDENT, indent, nullptr) <= 0)
            return false;
        // Pads to 18 columns so that values line up: "SEQUENCE" is followed by 10 spaces.
        bool ok = BIO_format(out_, "%-18s", tag) > 0;
        BIO_ctrl(out_, BIO_CTRL_SET_INDENT, saved_indent_, nullptr);
        return ok;
    }

    // The rest of the line, and any hex dump under it, go to the caller's
    // BIO without the header.
    void finish() {
        // Unlinking takes the filter out of the chain before it is freed, so the caller's BIO
        // stays usable. Clearing the pointers makes a second call, such as the one from the
        // destructor, do nothing.
        if (filter_ != nullptr) {
            BIO_unlink(filter_);
            BIO_release(filter_);
            filter_ = nullptr;
        } else if (out_ != nullptr) {
            BIO_ctrl(out_, BIO_CTRL_SET_PREFIX, 0, nullptr);
        }
        out_ = nullptr;
    }

private:
    BIO* bp_;
    BIO* out_ = nullptr;
    BIO* filter_ = nullptr;
    long saved_indent_ = 0;
};

// The tag text of an identifier.
void tag_text(char* buf, size_t size, int tag, int xclass) {
    // Private has both class bits set, so it must be compared in full and tested first; the
    // single-bit tests below would also be true for it.
    if ((xclass & V_ASN1_PRIVATE) == V_ASN1_PRIVATE)
        BIO_format_into(buf, size, "priv [ %d ] ", tag);
    else if (xclass & V_ASN1_CONTEXT_SPECIFIC)
        BIO_format_into(buf, size, "cont [ %d ]", tag);
    else if (xclass & V_ASN1_APPLICATION)
        BIO_format_into(buf, size, "appl [ %d ]", tag);
    else if (tag > 30)
        BIO_format_into(buf, size, "<ASN1 %d>", tag);
    else
        BIO_format_into(buf, size, "%s", ASN1_tag_name(tag));
}

// The value part of a universal primitive (the element is hl + len bytes
// at `op`); sets `line_ended` when a hex dump ended the line.
bool print_primitive(BIO* bp, const unsigned char* op, long hl, long len, int tag, int dump, bool& line_ended) {
    const unsigned char* content = op + hl;
    bool hex_mark = false;
    switch (tag) {
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_T61STRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_VISIBLESTRING:
    case V_ASN1_NUMERICSTRING:
    case V_ASN1_UTF8STRING:
    case V_ASN1_UTCTIME:
    case V_ASN1_GENERALIZEDTIME:
        if (!put(bp, ":") || !put(bp, content, static_cast<size_t>(len)))
            return false;
        break;
    case V_ASN1_OBJECT: {
        // The decoders want the header as well, so they start at `op` with hl + len bytes. They
        // advance `q`, which leaves `op` in place.
        const unsigned char* q = op;
        Temp<ASN1_OBJECT, ASN1_OBJECT_destroy> o;
        o.v = d2i_ASN1_OBJECT(nullptr, &q, hl + len);
        if (o.v != nullptr) {
            if (!put(bp, ":") || i2a_ASN1_OBJECT(bp, o.v) <= 0)
                return false;
        } else if (!put(bp, ":BAD OBJECT")) {
            return false;
        }
        break;
    }
    case V_ASN1_BOOLEAN:
        // A wrong length still prints the first byte, if there is one, and then the contents in
        // hex: bytes 01 02 give ":BAD BOOLEAN:1:[0102]".
        if (len != 1) {
            if (!put(bp, ":BAD BOOLEAN"))
                return false;
            hex_mark = true;
        }
        if (len > 0 && BIO_format(bp, ":%u", static_cast<unsigned>(content[0])) <= 0)
            return false;
        break;
    case V_ASN1_OCTET_STRING: {
        const unsigned char* q = op;
        Temp<ASN1_OCTET_STRING, ASN1_OCTET_STRING_destroy> os;
        os.v = ASN1_OCTET_STRING_from_der(nullptr, &q, hl + len);
        // An empty or undecodable octet string adds nothing to the line. Otherwise text is printed
        // as it is, `dump` = 0 gives hex on the same line, and other values give a dump below it.
        if (os.v != nullptr && os.v->length > 0) {
            const unsigned char* d = os.v->data;
            int n = os.v->length;
            if (printable(d, n)) {
                if (!put(bp, ":") || !put(bp, d, static_cast<size_t>(n)))
                    return false;
            } else if (dump == 0) {
                if (!put(bp, "[HEX DUMP]:") || !put_hex(bp, d, n))
                    return false;
            } else {
                if (!put_hex_dump(bp, d, n, dump))
                    return false;
                line_ended = true;
            }
        }
        break;
    }
    case V_ASN1_INTEGER:
    case V_ASN1_ENUMERATED: {
        const unsigned char* q = op;
        Temp<ASN1_INTEGER, ASN1_INTEGER_destroy> ai;
        ai.v = tag == V_ASN1_INTEGER ? ASN1_INTEGER_from_der(nullptr, &q, hl + len)
                                     : ASN1_ENUMERATED_from_der(nullptr, &q, hl + len);
        if (ai.v != nullptr) {
            // The sign is kept in the type and the data holds the magnitude, so -5 prints as
            // ":-05". A value of length 0 prints as "00".
            if (!put(bp, ":") || ((ai.v->type & V_ASN1_NEG) && !put(bp, "-")))
                return false;
            if (ai.v->length == 0 ? !put(bp, "00") : !put_hex(bp, ai.v->data, ai.v->length))
                return false;
        } else {
            if (!put(bp, tag == V_ASN1_INTEGER ? ":BAD INTEGER" : ":BAD ENUMERATED"))
                return false;
            hex_mark = true;
        }
        break;
    }
    case V_ASN1_BMPSTRING:
        break;
    default:
        if (len > 0 && dump != 0) {
            if (!put_hex_dump(bp, content, len, dump))
                return false;
            line_ended = true;
        }
        break;
    }
    if (hex_mark && (!put(bp, ":[") || !put_hex(bp, content, len) || !put(bp, "]")))
        return false;
    return true;
}

}  // namespace

extern "C" {

const char* ASN1_tag_name(int tag) {
    // The negative forms are the plain types with one extra bit; removing it gives them the names
    // INTEGER and ENUMERATED.
    if (tag == V_ASN1_NEG_INTEGER || tag == V_ASN1_NEG_ENUMERATED)
        tag &= ~V_ASN1_NEG;
    if (tag < 0 || tag > 30)
        return "(unknown)";
    return kTagNames[tag];
}

// Walks the elements in `length` bytes at `*pp`, calling itself for constructed ones. Returns 0 on
// an error or failed write, 1 when the bytes are used up, and 2 after an end-of-contents element.
// Once past the depth check, `*pp` is left where the walk stopped, even on failure.
int asn1_dump_level(BIO* bp, const unsigned char** pp, long length, long offset, int depth, int indent, int dump) {
    if (depth > kMaxDepth) {
        put(bp, "BAD RECURSION DEPTH\n");
        return 0;
    }
    const unsigned char* p = *pp;
    const unsigned char* const tot = p + length;
    int ret = 0;
    while (p < tot) {
        const unsigned char* const op = p;
        long len = 0;
        int tag = 0, xclass = 0;
        int j = ASN1_get_object(&p, &len, &tag, &xclass, static_cast<long>(tot - p));
        if (j & ASN1_HEADER_ERROR) {
            put(bp, "Error in encoding\n");
            goto end;
        }
        {
            const long hl = static_cast<long>(p - op);
            const long left = static_cast<long>(tot - p);
            const bool constructed = (j & V_ASN1_CONSTRUCTED) != 0;
            char header[kHeaderBuffer];
            // `*pp` still marks the start of this level, since it is only written at the end. A
            // SEQUENCE at 0 with a 2-byte header passes offset 2 down, so its first child is
            // reported at 2.
            const long at = offset + static_cast<long>(op - *pp);
            if (j == (V_ASN1_CONSTRUCTED | ASN1_HEADER_INDEFINITE))
                BIO_format_into(header, sizeof header, "%5ld:d=%-2d hl=%ld l=inf  %s", at, depth, hl,
                                constructed ? "cons: " : "prim: ");
            else
                BIO_format_into(header, sizeof header, "%5ld:d=%-2d hl=%ld l=%4ld %s", at, depth, hl, len,
                                constructed ? "cons: " : "prim: ");
            char tagbuf[32];
            tag_text(tagbuf, sizeof tagbuf, tag, xclass);
            {
                LinePrefix line(bp);
                if (!line.begin(header, indent ? depth : 0, tagbuf))
                    goto end;
            }

            if (constructed) {
                if (!put(bp, "\n"))
                    goto end;
                if (len > left) {
                    BIO_format(bp, "length is greater than %ld\n", left);
                    goto end;
                }
                if ((j & ASN1_HEADER_INDEFINITE) && len == 0) {
                    // No length is known here, so the nested call gets all the remaining bytes and
                    // returns 2 at the end-of-contents element. Running out of bytes ends the loop
                    // too.
                    for (;;) {
                        int r = asn1_dump_level(bp, &p, static_cast<long>(tot - p), offset + (p - *pp), depth + 1,
                                                indent, dump);
                        if (r == 0)
                            goto end;
                        if (r == 2 || p >= tot)
                            break;
                    }
                } else {
                    const unsigned char* const ep = p + len;
                    // An end-of-contents element inside a definite length ends only the nested
                    // call; the loop starts another one for the bytes left up to `ep`.
                    while (p < ep) {
                        int r = asn1_dump_level(bp, &p, static_cast<long>(ep - p), offset + (p - *pp), depth + 1,
                                                indent, dump);
                        if (r == 0)
                            goto end;
                    }
                }
            } else if (xclass != V_ASN1_UNIVERSAL) {
                // Without a schema the type behind a non-universal tag is unknown, so the contents
                // are skipped and only the header line is shown.
                p += len;
                if (!put(bp, "\n"))
                    goto end;
            } else {
                bool line_ended = false;
                if (!print_primitive(bp, op, hl, len, tag, dump, line_ended))
                    goto end;
                if (!line_ended && !put(bp, "\n"))
                    goto end;
                p += len;
            }
            // Tested after the element is printed, so the end-of-contents marker gets its own line
            // before the caller is told to stop.
            if (tag == V_ASN1_EOC && xclass == V_ASN1_UNIVERSAL) {
                ret = 2;
                goto end;
            }
        }
    }
    ret = 1;
end:
    *pp = p;
    return ret;
}

// An end-of-contents element at the top ends the walk as done.
int ASN1_dump_elements(BIO* bp, const unsigned char** pp, long len, int indent, int dump) {
    return asn1_dump_level(bp, pp, len, 0, 0, indent, dump) != 0;
}

// With `dump` = 0, unprintable octet strings appear as hex on their own line and types without a
// special form show no contents.
int ASN1_dump_elements_plain(BIO* bp, const unsigned char** pp, long len, int indent) {
    return ASN1_dump_elements(bp, pp, len, indent, 0);
}

}  // extern "C"

TAMZEL_SLOT(ASN1_tag_name, ASN1_tag_name);
TAMZEL_SLOT(ASN1_dump_elements, ASN1_dump_elements);
TAMZEL_SLOT(ASN1_dump_elements_plain, ASN1_dump_elements_plain);
