// Objects created from lines of text: "OID short-name long name".
#include "internal/ctype.h"
#include "internal/objects.h"
#include "internal/slots.h"
#include "varnel/bio.h"

namespace {

// Registers one object per line of a BIO, cutting the line buffer in place into OID, short name
// and long name. Reading ends at the end of input, at a line that does not start with a letter or
// digit, or at the first line OBJ_create refuses; the result counts the objects made before that.
constexpr int kLineSize = 512;

using tamzel::ascii::is_alnum;
using tamzel::ascii::is_digit;
using tamzel::ascii::is_space;

char* skip_space(char* s) {
    while (is_space(*s))
        s++;
    return s;
}

}  // namespace

extern "C" int OBJ_create_from_bio(BIO* in) {
    char buf[kLineSize];
    int num = 0;
    for (;;) {
        int i = BIO_gets(in, buf, kLineSize);
        if (i <= 0)
            return num;
        buf[i - 1] = '\0';  // the line end, or the last character of a last line without one
        if (!is_alnum(buf[0]))
            return num;
        char* oid = buf;
        char* s = buf;
        while (is_digit(*s) || *s == '.')
            s++;
        const char* sn = nullptr;
        const char* ln = nullptr;
        // "1.2.3 foo Foo Bar" gives oid "1.2.3", sn "foo" and ln "Foo Bar"; missing names stay
        // null.
        if (*s != '\0') {
            *s++ = '\0';
            s = skip_space(s);
            if (*s != '\0') {
                sn = s;
                while (*s != '\0' && !is_space(*s))
                    s++;
                if (*s != '\0') {
                    *s++ = '\0';
                    s = skip_space(s);
                    if (*s != '\0')
                        ln = s;
                }
            }
        }
        // A line starting with a letter leaves oid empty and ends the reading here.
        if (*oid == '\0' || OBJ_create(oid, sn, ln) == NID_undef)
            return num;
        num++;
    }
}

TAMZEL_SLOT(OBJ_create_from_bio, OBJ_create_from_bio);
