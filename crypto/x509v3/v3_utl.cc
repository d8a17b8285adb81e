// Name/value lists, numbers as text, IP address text and the distinguished
// name builder shared by the extension methods.
#include <cstring>

#include "internal/ctype.h"
#include "internal/x509v3_impl.h"
#include "varnel/bn.h"

namespace tamzel::x509v3 {

bool ascii_equal_nocase(const unsigned char* a, const unsigned char* b, size_t n) {
    for (size_t i = 0; i < n; i++)
        if (ascii_lower(a[i]) != ascii_lower(b[i]))
            return false;
    return true;
}

// The test for n == 0 comes first so that memchr is not called on an empty range, where p may be
// null.
bool has_nul(const unsigned char* p, size_t n) { return n != 0 && std::memchr(p, 0, n) != nullptr; }

}  // namespace tamzel::x509v3

namespace {

using namespace tamzel::x509v3;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The text between p and end with white space dropped at both ends, as a
// NUL-terminated run inside the copy.
char* trim(char* p, char* end) {
    // Both loops stop when p meets end, so a run of nothing but white space becomes an empty
    // string, which the callers test for. The byte at end is overwritten, so it must be writable;
    // X509V3_parse_list passes the position of a separator or of the end of its copy.
    while (p < end && is_space(*p))
        p++;
    while (end > p && is_space(end[-1]))
        end--;
    *end = '\0';
    return p;
}

// Four decimal numbers 0..255 joined by "."; NUL or white space may follow.
bool ipv4_from_text(unsigned char out[4], const char* text, size_t len) {
    size_t i = 0;
    for (int part = 0; part < 4; part++) {
        if (part > 0) {
            if (i >= len || text[i] != '.')
                return false;
            i++;
        }
        if (i >= len || text[i] < '0' || text[i] > '9')
            return false;
        unsigned v = 0;
        size_t digits = 0;
        while (i < len && text[i] >= '0' && text[i] <= '9') {
            // The range test runs after each digit, so v cannot overflow however long the digit
            // run is: "256" fails at its third digit. Leading zeros are read as decimal, so "010"
            // gives 10.
            v = v * 10 + static_cast<unsigned>(text[i] - '0');
            if (v > 255)
                return false;
            i++;
            digits++;
        }
        (void)digits;
        out[part] = static_cast<unsigned char>(v);
    }
    return i == len || text[i] == '\0' || is_space(text[i]);
}

// Collects the groups in order without room for the gap; ipv6_from_text spreads them out
// afterwards. written is the number of bytes filled so far, from 0 to 16.
struct Ipv6State {
    unsigned char bytes[16];
    int written;
    int gap;     // byte position of the "::" gap, -1 none
    int empties; // count of empty items
};

// Called once for each item between colons. Returning 0 stops the parse and makes the address
// invalid.
int ipv6_group_callback(const char* item, int len, void* arg) {
    auto* s = static_cast<Ipv6State*>(arg);
    if (s->written == 16)
        return 0;
    if (len == 0) {
        // Empty items must all lie at the same byte position. In "1::2::3" the second one comes at
        // 4 while gap is 2, so the address is refused.
        if (s->gap == -1)
            s->gap = s->written;
        else if (s->gap != s->written)
            return 0;
        s->empties++;
        return 1;
    }
    // Up to four hex digits make one group, stored high byte first: "1F" becomes 00 1F. Groups add
    // two bytes and a dotted tail has to come last, so written is even here and, being below 16,
    // leaves room for both.
    if (len <= 4) {
        unsigned v = 0;
        for (int i = 0; i < len; i++) {
            int h = tamzel::ascii::hex_value(item[i]);
            if (h < 0)
                return 0;
            v = (v << 4) | static_cast<unsigned>(h);
        }
        s->bytes[s->written++] = static_cast<unsigned char>(v >> 8);
        s->bytes[s->written++] = static_cast<unsigned char>(v);
        return 1;
    }
    // A dotted IPv4 tail: the last item only, with room for four bytes.
    if (s->written > 12 || item[len] != '\0')
        return 0;
    if (!ipv4_from_text(s->bytes + s->written, item, static_cast<size_t>(len)))
        return 0;
    s->written += 4;
    return 1;
}

// Splits text at the colons, then uses the position and number of the empty items to tell a proper
// "::" from a stray colon. out is written only on success.
bool ipv6_from_text(unsigned char out[16], const char* text) {
    Ipv6State s{};
    s.gap = -1;
    if (!CONF_parse_list(text, ':', 0, ipv6_group_callback, &s))
        return false;
    // Without a gap, exactly eight groups (or six and a dotted tail) are needed.
    if (s.gap == -1) {
        if (s.written != 16)
            return false;
        std::memcpy(out, s.bytes, 16);
        return true;
    }
    // Sixteen bytes leave nothing for "::" to stand for.
    if (s.written == 16)
        return false;
    // The number of empty items shows where "::" stands. "::" alone splits into three, and no
    // bytes may accompany it. "::1" and "1::" give two, with the gap at the start or the end, so
    // "1:::2" fails. "1::2" gives one, which must lie inside; that refuses ":1" and "1:".
    switch (s.empties) {
    case 3:
        if (s.written != 0)
            return false;
        break;
    case 2:
        if (s.gap != 0 && s.gap != s.written)
            return false;
        break;
    case 1:
        if (s.gap == 0 || s.gap == s.written)
            return false;
        break;
    default:
        return false;
    }
    // Groups before the gap go to the front, those after it to the back, and zeros remain between.
    // "1::2" has written 4 and gap 2, so tail is 2: bytes 0 and 1 get 00 01, bytes 14 and 15 get
    // 00 02.
    std::memset(out, 0, 16);
    std::memcpy(out, s.bytes, static_cast<size_t>(s.gap));
    const int tail = s.written - s.gap;
    std::memcpy(out + 16 - tail, s.bytes + s.gap, static_cast<size_t>(tail));
    return true;
}

ASN1_OCTET_STRING* octets(const unsigned char* p, int n) {
    ASN1_OCTET_STRING* s = ASN1_OCTET_STRING_create();
    if (s == nullptr)
        return nullptr;
    if (!ASN1_OCTET_STRING_assign(s, p, n)) {
        ASN1_OCTET_STRING_destroy(s);
        return nullptr;
    }
    return s;
}

// The text of a converted number, which is freed.
char* number_text(BIGNUM* bn) {
    char* text = bn != nullptr ? bignum_to_string(bn) : nullptr;
    if (text == nullptr)
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
    BN_destroy(bn);
    return text;
}

// Missing parts are replaced by "(null)" because passing a null pointer to %s is undefined.
void raise_name_value(int reason, const CONF_ENTRY* e) {
    VARL_RAISE_DATA(ERR_LIB_X509V3, reason, "name=%s, value=%s", e != nullptr && e->name ? e->name : "(null)",
                    e != nullptr && e->value ? e->value : "(null)");
}

}  // namespace

extern "C" {

// Frees the entry and its three strings, so each must be a separate heap block owned by this entry
// alone.
void X509V3_conf_value_release(CONF_ENTRY* entry) {
    if (entry == nullptr)
        return;
    VARL_free(entry->section);
    VARL_free(entry->name);
    VARL_free(entry->value);
    VARL_free(entry);
}

void X509V3_conf_values_release(VARNEL_PTR_STACK* list) {
    VARNEL_sk_release_all(list, [](void* e) { X509V3_conf_value_release(static_cast<CONF_ENTRY*>(e)); });
}

// Appends copies of name and value, so the caller keeps its own. *list must be null or a valid
// stack; null makes a new one. A null name or value is stored as null, and vallen then does not
// matter for the value.
int x509v3_add_len_value(const char* name, const char* value, size_t vallen, VARNEL_PTR_STACK** list) {
    // The entry holds a plain C string, so an inner NUL would cut the value short unnoticed. This
    // refusal queues no error.
    if (value != nullptr && has_nul(reinterpret_cast<const unsigned char*>(value), vallen))
        return 0;
    const bool created = *list == nullptr;
    char* tname = nullptr;
    char* tvalue = nullptr;
    CONF_ENTRY* e = nullptr;
    if (name != nullptr && (tname = VARL_strdup(name)) == nullptr)
        goto fail;
    if (value != nullptr && (tvalue = VARL_strndup(value, vallen)) == nullptr)
        goto fail;
    if ((e = static_cast<CONF_ENTRY*>(VARL_zalloc(sizeof(CONF_ENTRY)))) == nullptr)
        goto fail;
    if (created && (*list = VARNEL_sk_create_empty()) == nullptr)
        goto fail;
    e->name = tname;
    e->value = tvalue;
    if (!VARNEL_sk_append(*list, e))
        goto fail;
    return 1;
fail:
    VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
    // Only a list made by this call is dropped, and it is still empty because the append is the
    // last step that can fail. A list from the caller keeps its earlier entries.
    if (created) {
        VARNEL_sk_release(*list);
        *list = nullptr;
    }
    // Frees the bare struct first and the strings separately, because e may be null or not yet
    // hold them.
    VARL_free(e);
    VARL_free(tname);
    VARL_free(tvalue);
    return 0;
}

int x509v3_add_len_value_text(const char* name, const unsigned char* value, size_t vallen, VARNEL_PTR_STACK** list) {
    return x509v3_add_len_value(name, reinterpret_cast<const char*>(value), vallen, list);
}

int X509V3_append_value(const char* name, const char* value, VARNEL_PTR_STACK** list) {
    return x509v3_add_len_value(name, value, value != nullptr ? std::strlen(value) : 0, list);
}

int X509V3_add_value_text(const char* name, const unsigned char* value, VARNEL_PTR_STACK** list) {
    return X509V3_append_value(name, reinterpret_cast<const char*>(value), list);
}

int X509V3_append_bool(const char* name, int flag, VARNEL_PTR_STACK** list) {
    return X509V3_append_value(name, flag ? "TRUE" : "FALSE", list);
}

// A false flag adds nothing and still counts as success, so 0 means failure alone.
int X509V3_append_bool_if_true(const char* name, int flag, VARNEL_PTR_STACK** list) {
    return flag ? X509V3_append_value(name, "TRUE", list) : 1;
}

// An absent integer is skipped and reported as success.
int X509V3_append_int(const char* name, const ASN1_INTEGER* a, VARNEL_PTR_STACK** list) {
    if (a == nullptr)
        return 1;
    char* text = i2s_ASN1_INTEGER(nullptr, a);
    if (text == nullptr)
        return 0;
    const int ok = X509V3_append_value(name, text, list);
    VARL_free(text);
    return ok;
}

// Matching is exact, so "True" or "1" is refused. On failure *out is left alone and the error
// carries the name and value.
int X509V3_get_value_bool(const CONF_ENTRY* entry, int* out) {
    static constexpr const char* kTrue[] = {"TRUE", "true", "Y", "y", "YES", "yes"};
    static constexpr const char* kFalse[] = {"FALSE", "false", "N", "n", "NO", "no"};
    const char* v = entry != nullptr ? entry->value : nullptr;
    if (v != nullptr) {
        for (const char* t : kTrue)
            if (std::strcmp(v, t) == 0) {
                *out = 0xff;
                return 1;
            }
        for (const char* t : kFalse)
            if (std::strcmp(v, t) == 0) {
                *out = 0;
                return 1;
            }
    }
    raise_name_value(X509V3_R_INVALID_BOOLEAN_STRING, entry);
    return 0;
}

int X509V3_value_to_integer(const CONF_ENTRY* entry, ASN1_INTEGER** out) {
    ASN1_INTEGER* v = s2i_ASN1_INTEGER(nullptr, entry->value);
    if (v == nullptr) {
        // Adds the name and value to the error already queued by s2i_ASN1_INTEGER instead of
        // raising another.
        ERR_append_data(4, "name=", entry->name ? entry->name : "(null)", ", value=",
                        entry->value ? entry->value : "(null)");
        return 0;
    }
    *out = v;
    return 1;
}

// Returns 0 if name is prefix alone or prefix followed by a dot, so numbered names match: "DNS.1"
// matches "DNS", while "DNSX" gives 1.
int v3_name_compare(const char* name, const char* prefix) {
    const size_t n = std::strlen(prefix);
    const int r = std::strncmp(name, prefix, n);
    if (r != 0)
        return r;
    const char c = name[n];
    return c == '\0' || c == '.' ? 0 : 1;
}

// Reads "name", "name:value" and comma-separated mixtures of them, up to the first line end.
// "critical, CA:TRUE" gives {critical, null} and {CA, TRUE}. Pieces are cut in place inside copy
// and duplicated when appended. An empty name or value, including one after a last comma, fails
// the whole list, so empty text fails too.
VARNEL_PTR_STACK* X509V3_parse_list(const char* text) {
    VARNEL_PTR_STACK* list = nullptr;
    char* copy = VARL_strdup(text);
    if (copy == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    enum { kName, kValue } state = kName;
    char* q = copy;
    char* name = nullptr;
    char* p = copy;
    for (; *p != '\0' && *p != '\r' && *p != '\n'; p++) {
        if (state == kName) {
            if (*p == ':') {
                name = trim(q, p);
                if (*name == '\0') {
                    VARL_RAISE(ERR_LIB_X509V3, X509V3_R_INVALID_EMPTY_NAME);
                    goto fail;
                }
                q = p + 1;
                // From here only a comma ends the value, so further colons belong to it: "a:b:c"
                // gives name "a" and value "b:c".
                state = kValue;
            } else if (*p == ',') {
                char* n = trim(q, p);
                if (*n == '\0') {
                    VARL_RAISE(ERR_LIB_X509V3, X509V3_R_INVALID_EMPTY_NAME);
                    goto fail;
                }
                if (!X509V3_append_value(n, nullptr, &list))
                    goto fail;
                q = p + 1;
            }
        } else if (*p == ',') {
            char* v = trim(q, p);
            if (*v == '\0') {
                VARL_RAISE(ERR_LIB_X509V3, X509V3_R_INVALID_NULL_VALUE);
                goto fail;
            }
            if (!X509V3_append_value(name, v, &list))
                goto fail;
            q = p + 1;
            state = kName;
        }
    }
    {
        // The last item has no comma after it, so it is finished here by the same rules as in the
        // loop.
        char* rest = trim(q, p);
        if (state == kValue) {
            if (*rest == '\0') {
                VARL_RAISE(ERR_LIB_X509V3, X509V3_R_INVALID_NULL_VALUE);
                goto fail;
            }
            if (!X509V3_append_value(name, rest, &list))
                goto fail;
        } else {
            if (*rest == '\0') {
                VARL_RAISE(ERR_LIB_X509V3, X509V3_R_INVALID_EMPTY_NAME);
                goto fail;
            }
            if (!X509V3_append_value(rest, nullptr, &list))
                goto fail;
        }
    }
    VARL_free(copy);
    return list;
fail:
    VARL_free(copy);
    X509V3_conf_values_release(list);
    return nullptr;
}

// Up to 127 bits the text is decimal, beyond that hex with "0x". A minus sign goes before the
// prefix, the order s2i_ASN1_INTEGER expects, so either form can be read back. The caller frees
// the result.
char* bignum_to_string(const BIGNUM* bn) {
    char* text;
    if (BN_bit_length(bn) <= 127) {
        text = BN_bn2dec(bn);
        if (text == nullptr)
            VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return text;
    }
    char* hex = BN_bn2hex(bn);
    if (hex == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    const bool neg = hex[0] == '-';
    const char* digits = neg ? hex + 1 : hex;
    const size_t n = std::strlen(digits);
    // Four extra bytes: a possible "-", then "0x" and the NUL.
    text = static_cast<char*>(VARL_malloc(n + 4));
    if (text == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
    } else {
        char* w = text;
        if (neg)
            *w++ = '-';
        *w++ = '0';
        *w++ = 'x';
        std::memcpy(w, digits, n + 1);
    }
    VARL_free(hex);
    return text;
}

char* i2s_ASN1_INTEGER(X509V3_EXT_METHOD*, const ASN1_INTEGER* a) {
    return a == nullptr ? nullptr : number_text(ASN1_INTEGER_to_bignum(a, nullptr));
}

char* i2s_ASN1_ENUMERATED(X509V3_EXT_METHOD*, const ASN1_ENUMERATED* a) {
    return a == nullptr ? nullptr : number_text(ASN1_ENUMERATED_to_bignum(a, nullptr));
}

// Reads an optional "-", then "0x" hex or decimal digits. "-0x1F" sets neg and hex, reads "1F" as
// 31 and returns -31.
ASN1_INTEGER* s2i_ASN1_INTEGER(X509V3_EXT_METHOD*, const char* text) {
    if (text == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, X509V3_R_INVALID_NULL_VALUE);
        return nullptr;
    }
    bool neg = false;
    if (*text == '-') {
        neg = true;
        text++;
    }
    bool hex = false;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        hex = true;
        text += 2;
    }
    BIGNUM* bn = nullptr;
    // One sign only: the digit readers would take a second "-" themselves.
    const int used = *text == '-' ? 0 : hex ? BN_hex2bn(&bn, text) : BN_from_decimal(&bn, text);
    // The readers return how many characters they used, so anything left over, as in "12z", makes
    // the text invalid, as does having no digits.
    if (used <= 0 || text[used] != '\0') {
        BN_destroy(bn);
        VARL_RAISE(ERR_LIB_X509V3, X509V3_R_BN_DEC2BN_ERROR);
        return nullptr;
    }
    // "-0" stays plain zero, without a sign.
    if (neg && !BN_equals_zero(bn))
        BN_set_sign(bn, 1);
    ASN1_INTEGER* out = ASN1_INTEGER_from_bignum(bn, nullptr);
    BN_destroy(bn);
    if (out == nullptr)
        VARL_RAISE(ERR_LIB_X509V3, X509V3_R_BN_TO_ASN1_INTEGER_ERROR);
    return out;
}

// Any colon selects IPv6. The result is the number of bytes written, 16 or 4, or 0 for bad text;
// out needs room for 16 in either case.
int ip_text_to_bytes(unsigned char out[16], const char* text) {
    if (std::strchr(text, ':') != nullptr)
        return ipv6_from_text(out, text) ? 16 : 0;
    return ipv4_from_text(out, text, std::strlen(text)) ? 4 : 0;
}

ASN1_OCTET_STRING* IP_address_from_text(const char* text) {
    unsigned char b[16];
    const int n = ip_text_to_bytes(b, text);
    return n == 0 ? nullptr : octets(b, n);
}

ASN1_OCTET_STRING* IP_net_from_text(const char* text) {
    const char* slash = std::strchr(text, '/');
    if (slash == nullptr)
        return nullptr;
    // The address is cut out first because the search for a colon runs to the NUL and would
    // otherwise look into the mask as well.
    char* addr = VARL_strndup(text, static_cast<size_t>(slash - text));
    if (addr == nullptr)
        return nullptr;
    unsigned char b[32];
    const int n1 = ip_text_to_bytes(b, addr);
    VARL_free(addr);
    if (n1 == 0)
        return nullptr;
    const int n2 = ip_text_to_bytes(b + n1, slash + 1);
    // Address and mask must be of one family. As n1 is not 0 here, this also catches a mask that
    // did not parse.
    if (n2 != n1)
        return nullptr;
    return octets(b, n1 + n2);
}

char* varl_ip_bytes_to_text(const unsigned char* bytes, int length) {
    // The longest result is IPv6: eight groups of four digits, seven colons and a NUL make exactly
    // 40.
    char buf[40];
    char* w = buf;
    auto dec = [&w](unsigned long v) {
        char t[12];
        int n = 0;
        // Digits come out lowest first and are then copied in reverse. do/while makes 0 print as
        // "0".
        do {
            t[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n > 0)
            *w++ = t[--n];
    };
    if (length == 4) {
        for (int i = 0; i < 4; i++) {
            if (i > 0)
                *w++ = '.';
            dec(bytes[i]);
        }
    } else if (length == 16) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        for (int i = 0; i < 8; i++) {
            if (i > 0)
                *w++ = ':';
            const unsigned v = static_cast<unsigned>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
            bool started = false;
            for (int shift = 12; shift >= 0; shift -= 4) {
                const unsigned d = (v >> shift) & 0xf;
                // Leading zeros are dropped, but the last digit is always written: 00A0 gives "A0"
                // and 0000 gives "0". Runs of zero groups are not shortened to "::".
                if (d != 0 || started || shift == 0) {
                    *w++ = kHex[d];
                    started = true;
                }
            }
        }
    } else {
        static constexpr char kPrefix[] = "<invalid length=";
        std::memcpy(w, kPrefix, sizeof(kPrefix) - 1);
        w += sizeof(kPrefix) - 1;
        if (length < 0)
            *w++ = '-';
        // Subtracting as unsigned avoids the overflow that negating INT_MIN would cause.
        dec(length < 0 ? 0UL - static_cast<unsigned long>(length) : static_cast<unsigned long>(length));
        *w++ = '>';
    }
    *w = '\0';
    char* out = VARL_strdup(buf);
    if (out == nullptr)
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
    return out;
}

// Adds the entries in list order and stops at the first failure; entries added before it stay in
// name.
int X509V3_NAME_add_section(X509_NAME* name, const VARNEL_PTR_STACK* entries, unsigned long chtype) {
    if (name == nullptr)
        return 0;
    for (int i = 0; i < VARNEL_sk_count(entries); i++) {
        const auto* e = static_cast<const CONF_ENTRY*>(VARNEL_sk_value(entries, i));
        const char* type = e->name;
        // "1.OU" and the like let one type occur several times.
        for (const char* p = type; *p != '\0'; p++)
            if (*p == '.' || *p == ':' || *p == ',') {
                // Only the first separator counts, and a name that ends in it is kept whole:
                // "1.OU" gives "OU", "OU." stays "OU.".
                if (p[1] != '\0')
                    type = p + 1;
                break;
            }
        int set = 0;
        if (*type == '+') {
            type++;
            // A leading "+", looked for after the numbering prefix, puts the entry into the same
            // RDN as the one before it; 0 starts a new RDN.
            set = -1;
        }
        if (!X509_NAME_add_entry_from_txt(name, type, static_cast<int>(chtype),
                                          reinterpret_cast<const unsigned char*>(e->value), -1, -1, set))
            return 0;
    }
    return 1;
}

}  // extern "C"
