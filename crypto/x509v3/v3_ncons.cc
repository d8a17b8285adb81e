// Name constraints (RFC 5280 4.2.1.10): checking a certificate's names
// against a CA's permitted and excluded subtrees, and printing them.
#include <climits>
#include <cstring>

#include "internal/punycode.h"
#include "internal/x509_impl.h"
#include "internal/x509v3_impl.h"

namespace {

using namespace tamzel::x509v3;

// Decides whether the names in a certificate obey a CA's name constraints, and prints those
// constraints. The two check functions at the end gather names from the subject, the alternative
// names and the common names, and pass them one by one to name_constraint_match. That walks the
// permitted and then the excluded subtrees and hands each pair of the same type to a matcher.
// Matchers share one convention: kOk means that the name lies inside the base, kPermitted that it
// does not, and other codes are errors that end the check. The first result other than kOk is
// returned to the caller.
constexpr int kOk = X509_V_OK;
constexpr int kUnspecified = X509_V_ERR_UNSPECIFIED;
constexpr int kOom = X509_V_ERR_OUT_OF_MEM;
constexpr int kPermitted = X509_V_ERR_PERMITTED_VIOLATION;
constexpr int kExcluded = X509_V_ERR_EXCLUDED_VIOLATION;
constexpr int kMinMax = X509_V_ERR_SUBTREE_MINMAX;
constexpr int kUnsupportedType = X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE;
constexpr int kSyntax = X509_V_ERR_UNSUPPORTED_NAME_SYNTAX;

// Names times subtrees above this are refused before any comparison.
constexpr long kMaxWork = 1 << 20;

// A borrowed view of bytes. It need not end in NUL and owns nothing, so it must not outlive the
// string it came from.
struct Text {
    const unsigned char* p;
    size_t n;
};

Text text_of(const ASN1_STRING* s) {
    return {ASN1_STRING_data_ptr(s), static_cast<size_t>(ASN1_STRING_get_length(s))};
}

// Searches from the right, so an "@" inside a quoted local part stays in the local part:
// "a@b"@example.com splits before example.com.
const unsigned char* last_at(Text t) {
    for (size_t i = t.n; i > 0; i--)
        if (t.p[i - 1] == '@')
            return t.p + i - 1;
    return nullptr;
}

// The length test must come first, or the start of the tail would be computed before the start of
// s.
bool ends_with_nocase(Text s, Text tail) { return s.n >= tail.n && ascii_equal_nocase(s.p + s.n - tail.n, tail.p, tail.n); }

bool equal_nocase(Text a, Text b) { return a.n == b.n && ascii_equal_nocase(a.p, b.p, a.n); }

int nc_dns(Text name, Text base) {
    // An empty base covers every DNS name. Returning here also makes the read of base.p[0] below
    // valid.
    if (base.n == 0)
        return kOk;
    if (name.n < base.n)
        return kPermitted;
    if (name.n > base.n && base.p[0] != '.' && name.p[name.n - base.n - 1] != '.')
        return kPermitted;
    return ends_with_nocase(name, base) ? kOk : kPermitted;
}

// The base takes one of three forms: ".host" for mailboxes at subdomains, "host" for mailboxes at
// exactly that host, or "local@host" for a single mailbox.
int nc_email(Text name, Text base) {
    const unsigned char* at = last_at(name);
    if (at == nullptr)
        return kSyntax;
    const unsigned char* bat = last_at(base);
    if (bat == nullptr && base.n > 0 && base.p[0] == '.') {
        // Any mailbox at a subdomain of the base (RFC 5280 4.2.1.10).
        return name.n > base.n && ends_with_nocase(name, base) ? kOk : kPermitted;
    }
    Text bhost = base;
    if (bat != nullptr) {
        // A base that starts with "@" has no local part to compare and is treated as a plain host.
        if (bat != base.p) {
            const size_t blocal = static_cast<size_t>(bat - base.p);
            const size_t nlocal = static_cast<size_t>(at - name.p);
            if (blocal != nlocal)
                return kPermitted;
            if (std::memcmp(base.p, name.p, blocal) != 0)
                return kPermitted;
        }
        bhost = {bat + 1, base.n - static_cast<size_t>(bat + 1 - base.p)};
    }
    const Text nhost{at + 1, name.n - static_cast<size_t>(at + 1 - name.p)};
    return equal_nocase(nhost, bhost) ? kOk : kPermitted;
}

// The host of a URI's authority (RFC 3986 3.2): after "//", without
// userinfo and port, ended by "/", "?" or "#"; an IP literal without its
// brackets.
bool uri_host(Text uri, Text* host) {
    const unsigned char* colon = static_cast<const unsigned char*>(std::memchr(uri.p, ':', uri.n));
    if (colon == nullptr)
        return false;
    // Counts the bytes from the colon on, the colon included, so at least 3 must remain before
    // colon[1] and colon[2] may be read.
    const size_t rest = uri.n - static_cast<size_t>(colon - uri.p);
    if (rest < 3 || colon[1] != '/' || colon[2] != '/')
        return false;
    const unsigned char* a = colon + 3;
    const unsigned char* end = uri.p + uri.n;
    const unsigned char* aend = a;
    while (aend < end && *aend != '/' && *aend != '?' && *aend != '#')
        aend++;
    // Going backwards finds the last "@", so the host starts after all of the userinfo even if
    // that contains an "@" too.
    for (const unsigned char* q = aend; q > a; q--)
        if (q[-1] == '@') {
            a = q;
            break;
        }
    const unsigned char* hend;
    if (a < aend && *a == '[') {
        hend = static_cast<const unsigned char*>(std::memchr(a, ']', static_cast<size_t>(aend - a)));
        if (hend == nullptr)
            return false;
        a++;
    } else {
        hend = a;
        while (hend < aend && *hend != ':')
            hend++;
    }
    if (hend == a)
        return false;
    *host = {a, static_cast<size_t>(hend - a)};
    return true;
}

int nc_uri(Text uri, Text base) {
    Text host;
    if (!uri_host(uri, &host))
        return kSyntax;
    if (base.n > 0 && base.p[0] == '.')
        return host.n > base.n && ends_with_nocase(host, base) ? kOk : kPermitted;
    return equal_nocase(host, base) ? kOk : kPermitted;
}

// The base holds an address followed by a mask of the same length, so 8 bytes serve IPv4 and 32
// serve IPv6. A valid pair from different families is a plain mismatch, not an error.
int nc_ip(const ASN1_OCTET_STRING* ip, const ASN1_OCTET_STRING* base) {
    const Text a = text_of(ip), b = text_of(base);
    if ((a.n != 4 && a.n != 16) || (b.n != 8 && b.n != 32))
        return kSyntax;
    if (b.n != 2 * a.n)
        return kPermitted;
    const unsigned char* mask = b.p + a.n;
    for (size_t i = 0; i < a.n; i++)
        if ((a.p[i] & mask[i]) != (b.p[i] & mask[i]))
            return kPermitted;
    return kOk;
}

int nc_dn(const X509_NAME* name, const X509_NAME* base) {
    // The canonical encodings compared below must be current before their lengths and bytes are
    // read.
    if (!tamzel::x509::name_refresh(name) || !tamzel::x509::name_refresh(base))
        return kOom;
    // The base matches when its canonical encoding is a prefix of the name's, so an empty base
    // covers every directory name.
    if (base->canon_enclen > name->canon_enclen)
        return kPermitted;
    if (base->canon_enclen != 0 &&
        std::memcmp(base->canon_enc, name->canon_enc, static_cast<size_t>(base->canon_enclen)) != 0)
        return kPermitted;
    return kOk;
}

// RFC 9598 5: an SmtpUTF8Mailbox against an rfc822Name base whose host
// may be in A-label form.
int nc_smtp_utf8(const ASN1_TYPE* value, const ASN1_IA5STRING* base_str) {
    const Text base = text_of(base_str);
    // The type must be checked before value.asn1_string is read from the union. NUL bytes are
    // refused because the base is handled as a C string from here on.
    if (has_nul(base.p, base.n) || value == nullptr || value->type != V_ASN1_UTF8STRING)
        return kSyntax;
    const Text name = text_of(value->value.asn1_string);
    if (has_nul(name.p, name.n))
        return kSyntax;
    const unsigned char* at = last_at(name);
    if (at == nullptr)
        return kSyntax;
    char* b = VARL_strndup(reinterpret_cast<const char*>(base.p), base.n);
    if (b == nullptr)
        return kOom;
    char buf[256] = {0};
    int rv;
    if (b[0] == '.') {
        // One leading dot, then the base's labels as UTF-8.
        buf[0] = '.';
        // The limit is one less than the space left after the dot, so the last zero byte of buf
        // survives and strlen finds an end.
        if (varl_punycode_host_to_utf8(b + 1, buf + 1, sizeof(buf) - 2) != 1) {
            rv = kUnspecified;
        } else {
            const Text t{reinterpret_cast<const unsigned char*>(buf), std::strlen(buf)};
            // The tail is compared with the whole mailbox; its leading dot makes it start at a
            // label boundary.
            rv = name.n > t.n && ends_with_nocase(name, t) ? kOk : kPermitted;
        }
    } else if (varl_punycode_host_to_utf8(b, buf, sizeof(buf) - 1) != 1) {
        rv = kUnspecified;
    } else {
        const Text t{reinterpret_cast<const unsigned char*>(buf), std::strlen(buf)};
        const Text host{at + 1, name.n - static_cast<size_t>(at + 1 - name.p)};
        rv = equal_nocase(host, t) ? kOk : kPermitted;
    }
    VARL_free(b);
    return rv;
}

// The type test must come first, because otherName is only valid in the union for that type.
bool is_smtp_utf8(const GENERAL_NAME* g) {
    return g->type == GEN_OTHERNAME && OBJ_object_to_nid(g->d.otherName->type_id) == kNidSmtpUtf8Mailbox;
}

// Sends a UTF-8 mailbox to the rfc822Name subtrees, so a constraint on email covers both kinds of
// address.
int effective_type(const GENERAL_NAME* g) { return is_smtp_utf8(g) ? GEN_EMAIL : g->type; }

// A string name that holds a NUL byte is refused outright.
bool bad_string(const ASN1_STRING* s) {
    const Text t = text_of(s);
    return has_nul(t.p, t.n);
}

// Expects a base whose type equals effective_type(gen); only then do both unions hold the members
// read here.
int match_one(const GENERAL_NAME* gen, const GENERAL_NAME* base) {
    if (gen->type == GEN_OTHERNAME) {
        if (is_smtp_utf8(gen) && base->type == GEN_EMAIL)
            return nc_smtp_utf8(gen->d.otherName->value, base->d.rfc822Name);
        return kUnsupportedType;
    }
    switch (gen->type) {
    case GEN_EMAIL:
    case GEN_DNS:
    case GEN_URI: {
        const auto* n = reinterpret_cast<const ASN1_STRING*>(gen->d.ptr);
        const auto* b = reinterpret_cast<const ASN1_STRING*>(base->d.ptr);
        if (bad_string(n) || bad_string(b))
            return kSyntax;
        if (gen->type == GEN_DNS)
            return nc_dns(text_of(n), text_of(b));
        if (gen->type == GEN_EMAIL)
            return nc_email(text_of(n), text_of(b));
        return nc_uri(text_of(n), text_of(b));
    }
    case GEN_DIRNAME:
        return nc_dn(gen->d.directoryName, base->d.directoryName);
    case GEN_IPADD:
        return nc_ip(gen->d.iPAddress, base->d.iPAddress);
    // Reached only when a subtree of such a type exists, so a constraint that cannot be evaluated
    // makes the check fail instead of being ignored.
    default:
        return kUnsupportedType;
    }
}

// Subtree distances are not supported. A minimum of zero, stored as no bytes or as one zero byte,
// counts as not set.
bool has_minmax(const GENERAL_SUBTREE* sub) {
    if (sub->maximum != nullptr)
        return true;
    return sub->minimum != nullptr && ASN1_STRING_get_length(sub->minimum) != 0 &&
           !(ASN1_STRING_get_length(sub->minimum) == 1 && ASN1_STRING_data_ptr(sub->minimum)[0] == 0);
}

// With DNS example.com permitted and bad.example.com excluded, x.bad.example.com passes the first
// loop and is refused by the second. An IP address meets no subtree of its type and is accepted.
int name_constraint_match(const GENERAL_NAME* gen, const NAME_CONSTRAINTS* nc) {
    const int type = effective_type(gen);
    bool seen = false, matched = false;
    for (int i = 0; i < VARNEL_sk_count(nc->permittedSubtrees); i++) {
        const auto* sub = static_cast<const GENERAL_SUBTREE*>(VARNEL_sk_value(nc->permittedSubtrees, i));
        if (sub->base == nullptr || sub->base->type != type)
            continue;
        // Tested before the matched shortcut, so an unsupported distance is reported wherever its
        // subtree stands among the permitted ones.
        if (has_minmax(sub))
            return kMinMax;
        if (matched)
            continue;
        seen = true;
        const int r = match_one(gen, sub->base);
        if (r == kOk)
            matched = true;
        else if (r != kPermitted)
            return r;
    }
    // A type with no permitted subtree is unrestricted; once there is one, at least one must
    // match.
    if (seen && !matched)
        return kPermitted;
    for (int i = 0; i < VARNEL_sk_count(nc->excludedSubtrees); i++) {
        const auto* sub = static_cast<const GENERAL_SUBTREE*>(VARNEL_sk_value(nc->excludedSubtrees, i));
        if (sub->base == nullptr || sub->base->type != type)
            continue;
        if (has_minmax(sub))
            return kMinMax;
        const int r = match_one(gen, sub->base);
        if (r == kOk)
            return kExcluded;
        // Here kPermitted only means that this excluded subtree does not cover the name, so the
        // loop goes on.
        if (r != kPermitted)
            return r;
    }
    return kOk;
}

// A string wrapped as a general name of the given type without copying.
int check_string_as(int type, ASN1_STRING* s, const NAME_CONSTRAINTS* nc) {
    // Lives on the stack and only borrows s, so it must not be released as a general name.
    GENERAL_NAME g{};
    g.type = type;
    g.d.ptr = reinterpret_cast<char*>(s);
    return name_constraint_match(&g, nc);
}

bool is_alnum_or_underscore(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// A common name that reads as a host name, optionally with a leading "*."
// label: a constrained CA must not name a host through the CN that its
// DNS subtrees would refuse.
bool cn_is_host(const unsigned char* p, size_t n) {
    // The wildcard label is dropped first, because "*" would fail the character test:
    // *.example.com is judged as example.com.
    if (n >= 2 && p[0] == '*' && p[1] == '.') {
        p += 2;
        n -= 2;
    }
    bool dot = false;
    for (size_t i = 0; i < n; i++) {
        const unsigned char c = p[i];
        const bool first = i == 0, last = i + 1 == n;
        if (is_alnum_or_underscore(c))
            continue;
        if (c == '-' && !first && !last)
            continue;
        // Excluding the first and last positions keeps p[i - 1] and p[i + 1] in range. The dot
        // must also separate labels that are not empty and do not touch it with a hyphen, so
        // "a..b" and "a-.b" are not hosts.
        if (c == '.' && !first && !last && p[i + 1] != '.' && p[i + 1] != '-' && p[i - 1] != '-') {
            dot = true;
            continue;
        }
        return false;
    }
    // A single word such as "localhost" has no dot and is not treated as a host name.
    return dot;
}

void subtrees_print(BIO* bp, const VARNEL_PTR_STACK* trees, const char* title, int indent) {
    if (VARNEL_sk_count(trees) <= 0)
        return;
    BIO_format(bp, "%*s%s:\n", indent, "", title);
    for (int i = 0; i < VARNEL_sk_count(trees); i++) {
        if (i > 0)
            BIO_puts(bp, "\n");
        const auto* sub = static_cast<const GENERAL_SUBTREE*>(VARNEL_sk_value(trees, i));
        BIO_format(bp, "%*s", indent + 2, "");
        if (sub->base->type == GEN_IPADD) {
            const Text ip = text_of(sub->base->d.iPAddress);
            // Splits the bytes into address and mask: 8 become 4 and 4, 32 become 16 and 16. Under
            // 4 bytes, everything goes to the address half, so the split does not pass the end.
            const int n = ip.n >= 16 ? 16 : ip.n >= 4 ? 4 : static_cast<int>(ip.n);
            char* a = varl_ip_bytes_to_text(ip.p, n);
            char* m = varl_ip_bytes_to_text(ip.p + n, static_cast<int>(ip.n) - n);
            if (a != nullptr && m != nullptr)
                BIO_format(bp, "IP:%s/%s", a, m);
            VARL_free(a);
            VARL_free(m);
        } else {
            GENERAL_NAME_print_bio(bp, sub->base);
        }
    }
}

}  // namespace

extern "C" {

int name_constraints_print(const X509V3_EXT_METHOD*, const NAME_CONSTRAINTS* nc, BIO* bp, int indent) {
    subtrees_print(bp, nc->permittedSubtrees, "Permitted", indent);
    // Neither block ends in a newline, so one is needed between them.
    if (nc->permittedSubtrees != nullptr && nc->excludedSubtrees != nullptr)
        BIO_puts(bp, "\n");
    subtrees_print(bp, nc->excludedSubtrees, "Excluded", indent);
    return 1;
}

int NAME_CONSTRAINTS_check_cert(X509* x, const NAME_CONSTRAINTS* nc) {
    const X509_NAME* subject = X509_get0_subject(x);
    GENERAL_NAMES* decoded = nullptr;
    const GENERAL_NAMES* alt = x->altname;
    // A list already held by the certificate is borrowed. Otherwise one is decoded here, and only
    // that one is released at the end.
    if (alt == nullptr) {
        int crit;
        decoded = static_cast<GENERAL_NAMES*>(varl_x509_decoded_ext(x, kNidSubjectAltName, GENERAL_NAMES_item(), &crit));
        alt = decoded;
    }
    // An absent list counts 0 (the list count of NULL is -1).
    auto count = [](const VARNEL_PTR_STACK* l) -> long { return l != nullptr ? VARNEL_sk_count(l) : 0; };
    const long names = static_cast<long>(X509_NAME_count_entries(subject)) + count(alt);
    const long subtrees = count(nc->permittedSubtrees) + count(nc->excludedSubtrees);
    int rv = kOk;
    // Dividing instead of multiplying avoids overflow, and names > 0 guards the division. With
    // 1024 names, up to 1048576 / 1024 = 1024 subtrees are accepted.
    if (subtrees > INT_MAX || (names > 0 && subtrees > kMaxWork / names)) {
        rv = kUnspecified;
    } else {
        if (X509_NAME_count_entries(subject) > 0) {
            GENERAL_NAME g{};
            g.type = GEN_DIRNAME;
            g.d.directoryName = const_cast<X509_NAME*>(subject);
            rv = name_constraint_match(&g, nc);
            // Each lookup resumes after the last index, so repeated email attributes in the
            // subject are all checked until one fails.
            for (int i = X509_NAME_index_by_NID(subject, kNidEmailAddress, -1); rv == kOk && i >= 0;
                 i = X509_NAME_index_by_NID(subject, kNidEmailAddress, i)) {
                ASN1_STRING* s = X509_NAME_ENTRY_get0_data(X509_NAME_entry_at(subject, i));
                // The type is checked first because the matcher compares raw bytes; an address in
                // another string type is a syntax error even if no email subtree exists.
                rv = ASN1_STRING_get_type(s) != V_ASN1_IA5STRING ? kSyntax : check_string_as(GEN_EMAIL, s, nc);
            }
        }
        for (int i = 0; rv == kOk && i < VARNEL_sk_count(alt); i++)
            rv = name_constraint_match(static_cast<const GENERAL_NAME*>(VARNEL_sk_value(alt, i)), nc);
    }
    GENERAL_NAMES_release(decoded);
    return rv;
}

int NAME_CONSTRAINTS_check_common_names(X509* x, const NAME_CONSTRAINTS* nc) {
    const X509_NAME* subject = X509_get0_subject(x);
    for (int i = X509_NAME_index_by_NID(subject, kNidCommonName, -1); i >= 0;
         i = X509_NAME_index_by_NID(subject, kNidCommonName, i)) {
        unsigned char* u = nullptr;
        // Converting to UTF-8 gives the byte tests below one form, whichever string type the
        // attribute uses.
        const int len = ASN1_STRING_convert_utf8(&u, X509_NAME_ENTRY_get0_data(X509_NAME_entry_at(subject, i)));
        if (len < 0)
            return kOom;
        size_t n = static_cast<size_t>(len);
        // Trailing NUL bytes are dropped as padding, while one further inside the name is refused
        // below.
        while (n > 0 && u[n - 1] == '\0')
            n--;
        int rv = kOk;
        if (has_nul(u, n)) {
            rv = kSyntax;
        } else if (cn_is_host(u, n)) {
            // Borrows u without a copy, so it must not be used once u is freed below.
            ASN1_STRING s{};
            s.type = V_ASN1_IA5STRING;
            s.data = u;
            s.length = static_cast<int>(n);
            rv = check_string_as(GEN_DNS, &s, nc);
        }
        VARL_free(u);
        if (rv != kOk)
            return rv;
    }
    return kOk;
}

}  // extern "C"
