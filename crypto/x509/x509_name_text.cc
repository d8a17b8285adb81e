// Names as text (the one-line slash form and its comma-separated print),
// their order and their directory hash.
#include <cstring>

#include "internal/ctype.h"
#include "internal/stack.h"
#include "internal/x509_impl.h"
#include "varnel/bio.h"
#include "varnel/evp.h"
#include "varnel/objects.h"

namespace {

using Entries = tamzel::Stack<X509_NAME_ENTRY>;

// Longest value and longest text of the one-line form.
constexpr int kOnelineMax = 1024 * 1024;

// Which bytes of a value are shown: a GeneralString whose length is a
// multiple of 4 and whose bytes 0 to 2 of every group are zero is shown by
// its last byte of each group.
void shown_bytes(const ASN1_STRING* v, bool show[4]) {
    show[0] = show[1] = show[2] = show[3] = true;
    // Other types and uneven lengths show all their bytes.
    if (v->type != V_ASN1_GENERALSTRING || v->length % 4 != 0)
        return;
    bool wide = false;
    // One nonzero byte in the first three places of a group is enough to show everything: 00 00 00
    // 41 shows just 41, but 00 00 01 41 shows all four bytes.
    for (int j = 0; j < v->length; j++)
        if ((j & 3) != 3 && v->data[j] != 0)
            wide = true;
    if (!wide)
        show[0] = show[1] = show[2] = false;
}

// Output buffer that is either the caller's, with a fixed size, or its own, which can grow. The
// destructor frees an own buffer on each early return, until release() hands it over.
class Oneline {
public:
    Oneline(char* buf, int size) : buf_(buf), cap_(size) {}
    ~Oneline() {
        if (owned_)
            VARL_free(buf_);
    }
    // Has to succeed before the other methods are used, as it provides the buffer and makes the
    // text a valid empty string.
    bool start() {
        if (buf_ == nullptr) {
            owned_ = true;
            cap_ = 200;
            if ((buf_ = static_cast<char*>(VARL_malloc(static_cast<size_t>(cap_)))) == nullptr) {
                VARL_RAISE_AS("X509_NAME_oneline", ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
                return false;
            }
        }
        buf_[0] = '\0';
        return true;
    }
    // Room for a text of n characters and its terminator; false ends the
    // text (a caller's buffer) or fails (allocation).
    bool room(int n, bool* failed) {
        if (n + 1 <= cap_)
            return true;
        if (!owned_)
            return false;
        // On failure the old block stays in buf_, where the destructor still finds it.
        char* grown = static_cast<char*>(VARL_realloc(buf_, static_cast<size_t>(n) + 1));
        if (grown == nullptr) {
            VARL_RAISE_AS("X509_NAME_oneline", ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
            *failed = true;
            return false;
        }
        buf_ = grown;
        cap_ = n + 1;
        return true;
    }
    char* at(int pos) { return buf_ + pos; }
    char* release() {
        owned_ = false;
        return buf_;
    }

private:
    char* buf_;
    int cap_;
    bool owned_ = false;
};

}  // namespace

extern "C" {

// With a null buf the result is allocated and the caller frees it with VARL_free; otherwise buf is
// returned. Each entry is measured first and then written, so a caller's buffer that runs out ends
// after the last entry that fits whole.
char* X509_NAME_oneline(const X509_NAME* name, char* buf, int size) {
    static const char kHex[] = "0123456789ABCDEF";
    if (buf != nullptr && size <= 0)
        return nullptr;
    Oneline out(buf, size);
    if (!out.start())
        return nullptr;
    if (name == nullptr) {
        const char kNone[] = "NO X509_NAME";
        int n = static_cast<int>(sizeof kNone) - 1;
        bool failed = false;
        // This can only fail for a caller's buffer, where the message is cut to fit: size 5 gives
        // n 4 and the text "NO X".
        if (!out.room(n, &failed))
            n = size - 1;
        memcpy(out.at(0), kNone, static_cast<size_t>(n));
        *out.at(n) = '\0';
        return out.release();
    }
    int total = 0;
    int prev_set = -1;
    for (int i = 0; i < Entries::count(name->entries); i++) {
        const X509_NAME_ENTRY* ne = Entries::value(name->entries, i);
        char tmp[80];
        const int nid = OBJ_object_to_nid(ne->object);
        const char* type = nid != NID_undef ? OBJ_nid2sn(nid) : nullptr;
        // Objects without a known short name are written in the text form of their identifier.
        if (type == nullptr) {
            if (ASN1_OBJECT_to_text(tmp, sizeof tmp, ne->object) <= 0)
                tmp[0] = '\0';
            type = tmp;
        }
        const int tlen = static_cast<int>(strlen(type));
        const ASN1_STRING* v = ne->value;
        if (v->length > kOnelineMax) {
            VARL_RAISE_AS("X509_NAME_oneline", ERR_LIB_X509, X509_R_NAME_TOO_LONG);
            return nullptr;
        }
        bool show[4];
        shown_bytes(v, show);
        // Must count exactly what the writing loop below emits, because the buffer is sized from
        // it. The value "a/b" counts 1 + 2 + 1 = 4, and a byte of 0x0A counts 4 for its \x0A form.
        long vlen = 0;
        for (int j = 0; j < v->length; j++) {
            if (!show[j & 3])
                continue;
            unsigned char c = v->data[j];
            vlen += (c == '/' || c == '+') ? 2 : (c < ' ' || c > '~') ? 4 : 1;
        }
        // Adds the separator, the type, '=' and the value: "/CN=abc" on an empty text gives 1 + 2
        // + 1 + 3 = 7. The terminator is added in room().
        const long next = total + 1L + tlen + 1 + vlen;
        if (next > kOnelineMax) {
            VARL_RAISE_AS("X509_NAME_oneline", ERR_LIB_X509, X509_R_NAME_TOO_LONG);
            return nullptr;
        }
        bool failed = false;
        if (!out.room(static_cast<int>(next), &failed)) {
            if (failed)
                return nullptr;
            // The text up to total is already terminated, so it can be returned as it stands.
            break;
        }
        char* p = out.at(total);
        *p++ = ne->set == prev_set ? '+' : '/';
        memcpy(p, type, static_cast<size_t>(tlen));
        p += tlen;
        *p++ = '=';
        for (int j = 0; j < v->length; j++) {
            if (!show[j & 3])
                continue;
            unsigned char c = v->data[j];
            if (c < ' ' || c > '~') {
                *p++ = '\\';
                *p++ = 'x';
                *p++ = kHex[c >> 4];
                *p++ = kHex[c & 15];
                continue;
            }
            if (c == '/' || c == '+')
                *p++ = '\\';
            *p++ = static_cast<char>(c);
        }
        *p = '\0';
        total = static_cast<int>(next);
        prev_set = ne->set;
    }
    return out.release();
}

// Turns "/C=US/CN=a" into "C=US, CN=a". Types that are not one or two capitals are not split off,
// so "/CN=a/emailAddress=b" prints as "CN=a/emailAddress=b". An empty name writes nothing and
// succeeds.
int X509_NAME_print(BIO* bp, const X509_NAME* name, int) {
    char* text = X509_NAME_oneline(name, nullptr, 0);
    if (text == nullptr)
        return 0;
    int ok = 1;
    if (*text != '\0') {
        // A piece ends where '/' starts a new "T=" or "TT=" pair.
        const char* s = text + 1;
        const char* c = s;
        for (;;) {
            bool split = *s == '\0' ||
                         (*s == '/' && varl_is_upper(s[1]) && (s[2] == '=' || (varl_is_upper(s[2]) && s[3] == '=')));
            if (split) {
                int n = static_cast<int>(s - c);
                if (BIO_write_bytes(bp, c, n) != n || (*s != '\0' && BIO_write_bytes(bp, ", ", 2) != 2)) {
                    VARL_RAISE(ERR_LIB_X509, ERR_R_BUF_LIB);
                    ok = 0;
                    break;
                }
                // The next piece starts after the slash, which the ", " has replaced.
                c = s + 1;
            }
            if (*s == '\0')
                break;
            s++;
        }
    }
    VARL_free(text);
    return ok;
}

// Gives -1, 0 or 1 for the order and -2 for an error, so a sort must not take every negative
// result as "less". A null name sorts before a non-null one.
int X509_NAME_compare(const X509_NAME* a, const X509_NAME* b) {
    if (b == nullptr)
        return a != nullptr ? 1 : 0;
    if (a == nullptr)
        return -1;
    // The canonical fields are read only after both refreshes have succeeded.
    if (!tamzel::x509::name_refresh(a) || !tamzel::x509::name_refresh(b))
        return -2;
    // Length decides before content, so the order is consistent but not alphabetical.
    if (a->canon_enclen != b->canon_enclen)
        return a->canon_enclen < b->canon_enclen ? -1 : 1;
    if (a->canon_enclen == 0)
        return 0;
    if (a->canon_enc == nullptr || b->canon_enc == nullptr)
        return -2;
    int r = memcmp(a->canon_enc, b->canon_enc, static_cast<size_t>(a->canon_enclen));
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// Since 0 can also be a real hash value, only ok tells success from failure; it is cleared first
// so that each early return reports failure.
unsigned long X509_NAME_dir_hash(const X509_NAME* name, VARL_LIBRARY_CONTEXT* libctx, const char* propq, int* ok) {
    if (ok != nullptr)
        *ok = 0;
    if (name == nullptr || !tamzel::x509::name_refresh(name))
        return 0;
    unsigned char md[64];
    size_t mdlen = 0;
    static const unsigned char kEmpty = 0;
    // Gives the digest a valid pointer when there is no canonical encoding.
    const unsigned char* data = name->canon_enc != nullptr ? name->canon_enc : &kEmpty;
    if (!EVP_DigestQuick(libctx, "SHA1", propq, data, static_cast<size_t>(name->canon_enclen), md, &mdlen) ||
        mdlen < 4)
        return 0;
    if (ok != nullptr)
        *ok = 1;
    // The first four digest bytes are read lowest byte first, whatever the machine's byte order:
    // 01 02 03 04 gives 0x04030201.
    return (static_cast<unsigned long>(md[0]) | static_cast<unsigned long>(md[1]) << 8 |
            static_cast<unsigned long>(md[2]) << 16 | static_cast<unsigned long>(md[3]) << 24) &
           0xffffffffUL;
}

}  // extern "C"
