// Object identifiers: DER content that reads as an object gives dotted text
// (and a name) that reads back as the same object; dotted text that encodes
// gives content whose text encodes to the same content, and canonical text
// comes back unchanged. The first byte picks content (even) or text (odd).
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "varnel/asn1.h"
#include "varnel/err.h"
#include "varnel/objects.h"

namespace {

// The decoder wants a whole DER element, so the bare content gets an OBJECT IDENTIFIER tag (0x06)
// and a length in front. The result is null when the decoder refuses the content; otherwise the
// caller owns it and destroys it.
ASN1_OBJECT* from_content(const unsigned char* content, size_t len) {
    std::vector<unsigned char> der{0x06};
    // Below 0x80 the length is a single byte. Above that, 0x82 announces two bytes, high byte
    // first: 300 bytes of content give 82 01 2c.
    if (len < 0x80) {
        der.push_back(static_cast<unsigned char>(len));
    } else {
        der.push_back(0x82);
        der.push_back(static_cast<unsigned char>(len >> 8));
        der.push_back(static_cast<unsigned char>(len));
    }
    der.insert(der.end(), content, content + len);
    const unsigned char* p = der.data();
    ASN1_OBJECT* o = d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(der.size()));
    // A decode that succeeds must also have consumed the element to its last byte, not just a
    // prefix of it.
    if (o) FUZZ_CHECK(p == der.data() + der.size());
    return o;
}

// Measures first, then writes. The count leaves out the closing NUL, so "1.2.3" gives n = 5 and a
// buffer of 6, and the final resize drops the NUL again. Both calls must agree on n.
std::string text_of(const ASN1_OBJECT* o, int no_name) {
    int n = OBJ_object_to_text(nullptr, 0, o, no_name);
    FUZZ_CHECK(n > 0);
    if (n <= 0) return {};
    std::string s(static_cast<size_t>(n) + 1, '\0');
    FUZZ_CHECK(OBJ_object_to_text(s.data(), n + 1, o, no_name) == n);
    s.resize(static_cast<size_t>(n));
    return s;
}

std::vector<unsigned char> content_of(const ASN1_OBJECT* o) {
    const unsigned char* c = OBJ_content_bytes(o);
    return {c, c + OBJ_content_length(o)};
}

// Dotted decimal as written back: arcs without leading zeros, one dot apart.
bool canonical(const std::string& t) {
    size_t i = 0;
    int arcs = 0;
    while (i < t.size()) {
        size_t j = i;
        while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j;
        // An arc needs at least one digit, and a leading zero is allowed only for the arc "0"
        // itself: "1.02" fails here because its second arc starts with '0' and is two digits long.
        if (j == i || (t[i] == '0' && j - i > 1)) return false;
        ++arcs;
        if (j == t.size()) break;
        // A dot must be followed by something, so "1.2." is refused.
        if (t[j] != '.' || j + 1 == t.size()) return false;
        i = j + 1;
    }
    // A lone arc or empty text is not an object identifier. The size of the arcs is not looked at;
    // the target asks only about text that has already encoded.
    return arcs >= 2;
}

// Reads the object back through both text forms, dotted (flag 1) and by name where there is one
// (flag 0). The object stays the caller's; the copies read back are destroyed here.
void check_object(const ASN1_OBJECT* o) {
    const std::string dotted = text_of(o, 1);
    ASN1_OBJECT* back = OBJ_txt2obj(dotted.c_str(), 1);
    FUZZ_CHECK(back != nullptr && OBJ_compare(o, back) == 0);
    ASN1_OBJECT_destroy(back);
    const std::string named = text_of(o, 0);
    back = OBJ_txt2obj(named.c_str(), 0);
    FUZZ_CHECK(back != nullptr && OBJ_compare(o, back) == 0);
    ASN1_OBJECT_destroy(back);
}

}  // namespace

TAMZEL_FUZZ_TARGET(oid) {
    // The first byte must exist to pick the mode, and the cap keeps the content within the two
    // length bytes from_content can write.
    if (size < 1 || size > 1024) return 0;
    const unsigned char* in = data + 1;
    const size_t n = size - 1;
    if ((data[0] & 1) == 0) {
        if (ASN1_OBJECT* o = from_content(in, n)) {
            check_object(o);
            FUZZ_CHECK(content_of(o) == std::vector<unsigned char>(in, in + n));
            ASN1_OBJECT_destroy(o);
        }
    } else {
        // The text may hold NUL bytes, so it goes to the encoder with its explicit length; the
        // library's own dotted text is passed with -1 further down.
        const std::string text(reinterpret_cast<const char*>(in), n);
        const int len = a2d_ASN1_OBJECT(nullptr, 0, text.data(), static_cast<int>(text.size()));
        if (len > 0) {
            std::vector<unsigned char> content(static_cast<size_t>(len));
            FUZZ_CHECK(a2d_ASN1_OBJECT(content.data(), len, text.data(), static_cast<int>(text.size())) == len);
            ASN1_OBJECT* o = from_content(content.data(), content.size());
            FUZZ_CHECK(o != nullptr);
            if (o) {
                check_object(o);
                const std::string dotted = text_of(o, 1);
                const int len2 = a2d_ASN1_OBJECT(nullptr, 0, dotted.c_str(), -1);
                // A failed measurement leaves an empty vector, and the && in the check then skips
                // the writing call.
                std::vector<unsigned char> again(len2 > 0 ? static_cast<size_t>(len2) : 0);
                FUZZ_CHECK(len2 > 0 && a2d_ASN1_OBJECT(again.data(), len2, dotted.c_str(), -1) == len2);
                FUZZ_CHECK(again == content);
                // Text that is not canonical may encode and still be printed differently, so only
                // canonical text has to come back letter for letter.
                if (canonical(text)) FUZZ_CHECK(dotted == text);
                ASN1_OBJECT_destroy(o);
            }
        }
    }
    ERR_empty_queue();
    return 0;
}
