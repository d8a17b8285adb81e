// Host, e-mail and IP identity checks against a certificate (RFC 6125
// wildcards, RFC 8398 mailboxes) and the certificate's mailbox list.
#include <cstring>

#include "internal/x509v3_impl.h"

namespace {

using namespace tamzel::x509v3;

// Decides whether a certificate names a given host, mailbox or IP address, and collects its
// mailboxes and OCSP addresses. The public match functions check the wanted text and hand it to
// x509_match_name, which picks a comparison by kind, tries the subject alternative names and then,
// if the rules allow, the subject's own entries. In comparisons the certificate's string is the
// pattern and the caller's text is the subject. Match results are 1, 0, -1 for an internal failure
// and -2 for malformed input. The collecting functions copy strings into a new list, which
// X509_mailboxes_release frees.
constexpr int kKindEmail = GEN_EMAIL;
constexpr int kKindDns = GEN_DNS;
constexpr int kKindIp = GEN_IPADD;

using Compare = bool (*)(const unsigned char* pattern, size_t plen, const unsigned char* subject, size_t slen,
                         unsigned flags);

// Under the dot-subdomain rule a wanted ".example.com" is compared with the
// pattern's tail of the same length.
void skip_prefix(const unsigned char** p, size_t* plen, size_t slen, unsigned flags) {
    if (!(flags & X509_HOSTCHECK_DOT_SUBDOMAINS))
        return;
    const unsigned char* q = *p;
    size_t n = *plen;
    while (n > slen && *q != '\0') {
        // With single labels, "a.b.example.com" stops at its first dot with 14 bytes left, not 12,
        // so the pattern stays whole and the lengths differ.
        if ((flags & X509_HOSTCHECK_SINGLE_LABEL_SUBDOMAINS) && *q == '.')
            break;
        q++;
        n--;
    }
    // The caller's pointer and length change together, and only when the tail has exactly the
    // wanted length.
    if (n == slen) {
        *p = q;
        *plen = n;
    }
}

// Both buffers must hold at least n bytes; callers compare the lengths first. A NUL in the pattern
// is a mismatch even if the other side has one too.
bool equal_nocase_walk(const unsigned char* p, const unsigned char* s, size_t n) {
    for (size_t i = 0; i < n; i++) {
        if (p[i] == '\0')
            return false;
        if (ascii_lower(p[i]) != ascii_lower(s[i]))
            return false;
    }
    return true;
}

bool equal_exact(const unsigned char* p, size_t plen, const unsigned char* s, size_t slen, unsigned flags) {
    skip_prefix(&p, &plen, slen, flags);
    return plen == slen && std::memcmp(p, s, slen) == 0;
}

bool equal_ignore_case(const unsigned char* p, size_t plen, const unsigned char* s, size_t slen, unsigned flags) {
    skip_prefix(&p, &plen, slen, flags);
    return plen == slen && equal_nocase_walk(p, s, slen);
}

// Local parts compare exactly, domains ignoring case (RFC 8398 3).
bool equal_mailbox(const unsigned char* p, size_t plen, const unsigned char* s, size_t slen, unsigned) {
    if (plen != slen)
        return false;
    size_t i = slen;
    while (i > 0) {
        i--;
        if (p[i] == '@' || s[i] == '@') {
            if (!equal_ignore_case(p + i, plen - i, s + i, slen - i, 0))
                return false;
            return std::memcmp(p, s, i) == 0;
        }
    }
    // Neither side contains an '@', so the whole text must match exactly.
    return std::memcmp(p, s, slen) == 0;
}

// The length test comes first, so the four reads stay within the buffer. The letters match in
// either case.
bool is_idna_prefix(const unsigned char* p, size_t n) {
    return n >= 4 && ascii_lower(p[0]) == 'x' && ascii_lower(p[1]) == 'n' && p[2] == '-' && p[3] == '-';
}

bool is_alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The position of a valid wildcard in the pattern, or nullptr (RFC 6125 6.4.3).
const unsigned char* valid_star(const unsigned char* p, size_t len, unsigned flags) {
    const unsigned char* star = nullptr;
    // State of the current label: label_start holds until its first character, idna lasts for the
    // whole label, and hyphen stays set until a letter or digit follows.
    bool label_start = true, idna = false, hyphen = false;
    int dots = 0;
    for (size_t i = 0; i < len; i++) {
        const unsigned char c = p[i];
        const bool at_end = i + 1 == len || p[i + 1] == '.';
        if (c == '*') {
            // One wildcard at most, in the first label, and not in a label that began with the
            // IDNA prefix.
            if (star != nullptr || idna || dots > 0)
                return nullptr;
            // With the flag, only a whole-label star as in "*.example.com" passes. Without it,
            // "f*.example.com" and "*f.example.com" pass too, but "f*o.example.com" does not,
            // since its star is at neither end of the label.
            if (flags & X509_HOSTCHECK_NO_PARTIAL_WILDCARDS) {
                if (!label_start || !at_end)
                    return nullptr;
            } else if (!label_start && !at_end) {
                return nullptr;
            }
            star = p + i;
            label_start = false;
        } else if (is_alnum(c)) {
            if (label_start && is_idna_prefix(p + i, len - i))
                idna = true;
            label_start = false;
            hyphen = false;
        } else if (c == '.') {
            // Refuses empty labels and labels that end in a hyphen.
            if (label_start || hyphen)
                return nullptr;
            dots++;
            label_start = true;
            idna = false;
        } else if (c == '-') {
            if (label_start)
                return nullptr;
            hyphen = true;
        } else {
            return nullptr;
        }
    }
    // At least two dots are required, so "*.example.com" is accepted and "*.com" is not. The last
    // label may not be empty or end in a hyphen.
    if (label_start || hyphen || dots < 2)
        return nullptr;
    return star;
}

bool wildcard_match(const unsigned char* prefix, size_t plen, const unsigned char* suffix, size_t suflen,
                    const unsigned char* s, size_t slen, unsigned flags) {
    // Keeps prefix and suffix from overlapping in the name, and keeps slen - suflen from wrapping
    // around.
    if (slen < plen + suflen)
        return false;
    if (!equal_nocase_walk(prefix, s, plen))
        return false;
    const unsigned char* wstart = s + plen;
    const unsigned char* wend = s + (slen - suflen);
    if (!equal_nocase_walk(suffix, wend, suflen))
        return false;
    bool allow_multi = false, allow_idna = false;
    // The star is a whole label here, so it must cover at least one character, may stand for an
    // IDNA label and, if the flag allows, may span several labels. A partial star may cover
    // nothing: "f*.example.com" matches "f.example.com".
    if (plen == 0 && suflen > 0 && *suffix == '.') {
        if (wstart == wend)
            return false;
        allow_idna = true;
        allow_multi = (flags & X509_HOSTCHECK_MULTI_LABEL_WILDCARDS) != 0;
    }
    // A partial wildcard would match a fragment of an encoded label, which says nothing about the
    // name it encodes.
    if (!allow_idna && is_idna_prefix(s, slen))
        return false;
    // A wanted name may itself contain the star, which the character check below would reject.
    if (wend - wstart == 1 && *wstart == '*')
        return true;
    // A dot is refused unless several labels are allowed, so by default "*.example.com" does not
    // match "a.b.example.com".
    for (const unsigned char* q = wstart; q != wend; q++)
        if (!is_alnum(*q) && *q != '-' && !(allow_multi && *q == '.'))
            return false;
    return true;
}

bool equal_with_wildcard(const unsigned char* p, size_t plen, const unsigned char* s, size_t slen, unsigned flags) {
    const unsigned char* star = nullptr;
    // A wanted name with a leading dot asks for subdomains and is handled by skip_prefix, not by
    // wildcard expansion.
    if (!(slen > 1 && s[0] == '.') && plen != 0)
        star = valid_star(p, plen, flags);
    // A pattern whose star is not valid is compared literally, so "*.com" can match only the text
    // "*.com".
    if (star == nullptr)
        return equal_ignore_case(p, plen, s, slen, flags);
    return wildcard_match(p, static_cast<size_t>(star - p), star + 1, plen - static_cast<size_t>(star - p) - 1, s,
                          slen, flags);
}

// 1 on a match (with an optional copy out), 0 on none, -1 on failure.
int match_name_string(const ASN1_STRING* str, int type, Compare cmp, unsigned flags, const char* wanted,
                      size_t wlen, char** matched) {
    if (str == nullptr || ASN1_STRING_data_ptr(str) == nullptr || ASN1_STRING_get_length(str) == 0)
        return 0;
    const auto* w = reinterpret_cast<const unsigned char*>(wanted);
    // A positive type is the exact string type required, as used for most alternative names. With
    // -1, as for subject entries, any string type is converted to UTF-8 first.
    if (type > 0) {
        if (ASN1_STRING_get_type(str) != type)
            return 0;
        const unsigned char* d = ASN1_STRING_data_ptr(str);
        const size_t n = static_cast<size_t>(ASN1_STRING_get_length(str));
        bool m;
        // Text containing a NUL is refused, so the part before it cannot pass for the whole name.
        // Other types, such as IP octets, are compared byte for byte, where zero bytes are
        // ordinary data.
        if (type == V_ASN1_IA5STRING)
            m = !has_nul(d, n) && tamzel::call(cmp, d, n, w, wlen, flags);
        else
            m = n == wlen && std::memcmp(d, w, n) == 0;
        // A match whose copy cannot be allocated is reported as -1, not as a match without a name.
        if (m && matched != nullptr && (*matched = VARL_strndup(reinterpret_cast<const char*>(d), n)) == nullptr)
            return -1;
        return m ? 1 : 0;
    }
    unsigned char* u = nullptr;
    const int n = ASN1_STRING_convert_utf8(&u, str);
    if (n < 0)
        return -1;
    const size_t un = static_cast<size_t>(n);
    int rv = !has_nul(u, un) && tamzel::call(cmp, u, un, w, wlen, flags) ? 1 : 0;
    if (rv == 1 && matched != nullptr && (*matched = VARL_strndup(reinterpret_cast<char*>(u), un)) == nullptr)
        rv = -1;
    // The converted text is freed on every outcome, because matched receives its own copy.
    VARL_free(u);
    return rv;
}

int x509_match_name(X509* x, const char* wanted, size_t wlen, unsigned flags, int kind, char** matched) {
    // Callers cannot set this flag themselves; it is derived below from a leading dot in a DNS
    // name.
    flags &= ~X509_HOSTCHECK_DOT_SUBDOMAINS;
    Compare cmp;
    int stype;
    int subject_nid = 0;
    if (kind == kKindEmail) {
        cmp = equal_mailbox;
        stype = V_ASN1_IA5STRING;
        subject_nid = kNidEmailAddress;
    } else if (kind == kKindDns) {
        // A lone "." has length 1 and does not turn on subdomain matching.
        if (wlen > 1 && wanted[0] == '.')
            flags |= X509_HOSTCHECK_DOT_SUBDOMAINS;
        cmp = (flags & X509_HOSTCHECK_NO_WILDCARDS) ? equal_ignore_case : equal_with_wildcard;
        stype = V_ASN1_IA5STRING;
        subject_nid = kNidCommonName;
    } else {
        // IP addresses leave subject_nid at 0, so they have no fallback to the subject.
        cmp = equal_exact;
        stype = V_ASN1_OCTET_STRING;
    }
    if (wlen == 0)
        wlen = std::strlen(wanted);
    int crit;
    auto* gens = static_cast<GENERAL_NAMES*>(varl_x509_decoded_ext(x, kNidSubjectAltName, GENERAL_NAMES_item(), &crit));
    int rv = 0;
    bool alt_present = false;
    // Stops at the first nonzero result, whether a match or a failure.
    for (int i = 0; i < VARNEL_sk_count(gens) && rv == 0; i++) {
        const auto* g = static_cast<const GENERAL_NAME*>(VARNEL_sk_value(gens, i));
        if (kind == kKindEmail && g->type == GEN_OTHERNAME &&
            OBJ_object_to_nid(g->d.otherName->type_id) == kNidSmtpUtf8Mailbox) {
            // The entry counts as an alternative name of this kind even if its value is not a
            // UTF8String and cannot be compared.
            alt_present = true;
            const ASN1_TYPE* v = g->d.otherName->value;
            if (v != nullptr && v->type == V_ASN1_UTF8STRING)
                rv = match_name_string(v->value.asn1_string, -1, equal_mailbox, flags, wanted, wlen, matched);
            continue;
        }
        // The kind values are the general name type tags themselves, so they compare directly.
        if (g->type != kind)
            continue;
        alt_present = true;
        rv = match_name_string(reinterpret_cast<const ASN1_STRING*>(g->d.ptr), stype, cmp, flags, wanted, wlen,
                               matched);
    }
    GENERAL_NAMES_release(gens);
    if (rv != 0)
        return rv;
    // Once an alternative name of the wanted kind exists, the subject is ignored unless the caller
    // insists. With DNS names present, a matching common name alone gives 0.
    if (alt_present && !(flags & X509_HOSTCHECK_ALWAYS_SUBJECT))
        return 0;
    if (subject_nid == 0 || (flags & X509_HOSTCHECK_NEVER_SUBJECT))
        return 0;
    const X509_NAME* subject = X509_get0_subject(x);
    // Starts at -1 and passes the last index back in, so every subject entry of this type is
    // tried, not just the first.
    for (int j = X509_NAME_index_by_NID(subject, subject_nid, -1); j >= 0;
         j = X509_NAME_index_by_NID(subject, subject_nid, j)) {
        const ASN1_STRING* s = X509_NAME_ENTRY_get0_data(X509_NAME_entry_at(subject, j));
        rv = match_name_string(s, -1, cmp, flags, wanted, wlen, matched);
        if (rv != 0)
            return rv;
    }
    return 0;
}

// The caller's length: 0 means the text's; a NUL before the last byte is
// malformed; a final NUL is dropped.
bool wanted_length(const char* text, size_t* len) {
    if (*len == 0) {
        *len = std::strlen(text);
        return true;
    }
    // A length that counts the terminator is tolerated: "example.com" given as 12 has its NUL at
    // index 11 and is shortened to 11. A NUL any earlier is refused.
    const void* nul = std::memchr(text, 0, *len);
    if (nul == nullptr)
        return true;
    if (static_cast<const char*>(nul) != text + *len - 1)
        return false;
    if (*len > 1)
        (*len)--;
    return true;
}

// strcmp is enough because append_mailbox stores terminated copies of text without NUL bytes.
int mailbox_compare(const void* const* a, const void* const* b) {
    return std::strcmp(static_cast<const char*>(*a), static_cast<const char*>(*b));
}

// Appends a copy of an IA5String address unless already present.
bool append_mailbox(VARNEL_PTR_STACK** list, const ASN1_STRING* s) {
    // Unsuitable entries are skipped and reported as success; false is kept for allocation
    // failures.
    if (s == nullptr || ASN1_STRING_get_type(s) != V_ASN1_IA5STRING || ASN1_STRING_data_ptr(s) == nullptr)
        return true;
    const size_t n = static_cast<size_t>(ASN1_STRING_get_length(s));
    if (n == 0 || has_nul(ASN1_STRING_data_ptr(s), n))
        return true;
    if (*list == nullptr && (*list = VARNEL_sk_create(mailbox_compare)) == nullptr)
        return false;
    // The copy is made before the duplicate check, since the comparison needs a terminated string.
    char* copy = VARL_strndup(reinterpret_cast<const char*>(ASN1_STRING_data_ptr(s)), n);
    if (copy == nullptr)
        goto fail;
    if (VARNEL_sk_lookup(*list, copy) != -1) {
        VARL_free(copy);
        return true;
    }
    if (VARNEL_sk_append(*list, copy))
        return true;
    VARL_free(copy);
fail:
    // A failure discards everything collected so far and sets *list to null, so callers do not
    // return a partial list.
    X509_mailboxes_release(*list);
    *list = nullptr;
    return false;
}

}  // namespace

extern "C" {

// Like X509V3_get_decoded without an index, but the caller supplies the ASN.1 item, so the method
// registry is not involved. *crit must point to an int, as it is written on every path: -1 for
// absent, -2 for duplicate, else 0 or 1. The caller owns the result.
void* varl_x509_decoded_ext(const X509* x, int nid, const struct ASN1_ITEM_st* it, int* crit) {
    const VARNEL_PTR_STACK* exts = x != nullptr ? X509_get0_ext_list(x) : nullptr;
    const X509_EXTENSION* found = nullptr;
    *crit = -1;
    for (int i = 0; i < VARNEL_sk_count(exts); i++) {
        const auto* e = static_cast<const X509_EXTENSION*>(VARNEL_sk_value(exts, i));
        if (OBJ_object_to_nid(e->object) != nid)
            continue;
        if (found != nullptr) {
            *crit = -2;
            return nullptr;
        }
        found = e;
    }
    if (found == nullptr)
        return nullptr;
    *crit = found->critical > 0 ? 1 : 0;
    const unsigned char* p = found->value.data;
    return ASN1_item_decode(nullptr, &p, found->value.length, it);
}

// *matched is cleared before any check, so it is null unless a match was copied. On a match the
// caller owns the copy.
int X509_match_host(X509* x, const char* name, size_t length, unsigned int flags, char** matched) {
    if (matched != nullptr)
        *matched = nullptr;
    if (name == nullptr || !wanted_length(name, &length))
        return -2;
    return x509_match_name(x, name, length, flags, kKindDns, matched);
}

int X509_match_email(X509* x, const char* address, size_t length, unsigned int flags) {
    if (address == nullptr || !wanted_length(address, &length))
        return -2;
    return x509_match_name(x, address, length, flags, kKindEmail, nullptr);
}

// The address is in binary form, so its length must be given. Zero is refused here because
// x509_match_name would take it as a request to measure the text.
int X509_match_ip(X509* x, const unsigned char* address, size_t length, unsigned int flags) {
    if (address == nullptr || length == 0)
        return -2;
    return x509_match_name(x, reinterpret_cast<const char*>(address), length, flags, kKindIp, nullptr);
}

int X509_match_ip_text(X509* x, const char* address, unsigned int flags) {
    unsigned char b[16];
    // The buffer holds the 16 bytes of an IPv6 address, and n is the number actually used. A null
    // address is treated like text that does not parse.
    const int n = address != nullptr ? ip_text_to_bytes(b, address) : 0;
    if (n == 0)
        return -2;
    return x509_match_name(x, reinterpret_cast<const char*>(b), static_cast<size_t>(n), flags, kKindIp, nullptr);
}

// Frees each string along with the list, so a string needed for longer must be copied first.
void X509_mailboxes_release(VARNEL_PTR_STACK* list) {
    VARNEL_sk_release_all(list, [](void* p) { VARL_free(p); });
}

}  // extern "C"

namespace {

// The subject's emailAddress entries, then the rfc822 names of the
// alternative names; gens is freed.
VARNEL_PTR_STACK* mailboxes(const X509_NAME* subject, GENERAL_NAMES* gens) {
    // Stays null until the first usable address, so the result is null both when there are none
    // and after a failure. An address found in the subject and again in the alternative names is
    // listed once.
    VARNEL_PTR_STACK* list = nullptr;
    for (int j = X509_NAME_index_by_NID(subject, kNidEmailAddress, -1); j >= 0;
         j = X509_NAME_index_by_NID(subject, kNidEmailAddress, j))
        if (!append_mailbox(&list, X509_NAME_ENTRY_get0_data(X509_NAME_entry_at(subject, j)))) {
            GENERAL_NAMES_release(gens);
            return nullptr;
        }
    for (int i = 0; i < VARNEL_sk_count(gens); i++) {
        const auto* g = static_cast<const GENERAL_NAME*>(VARNEL_sk_value(gens, i));
        if (g->type == GEN_EMAIL && !append_mailbox(&list, g->d.rfc822Name))
            break;
    }
    GENERAL_NAMES_release(gens);
    return list;
}

}  // namespace

extern "C" {

VARNEL_PTR_STACK* X509_mailboxes(X509* x) {
    int crit;
    return mailboxes(X509_get0_subject(x), static_cast<GENERAL_NAMES*>(varl_x509_decoded_ext(
                                               x, kNidSubjectAltName, GENERAL_NAMES_item(), &crit)));
}

VARNEL_PTR_STACK* X509_ocsp_urls(X509* x) {
    int crit;
    auto* info = static_cast<AUTHORITY_INFO_ACCESS*>(
        varl_x509_decoded_ext(x, kNidAuthorityInfoAccess, AUTHORITY_INFO_ACCESS_item(), &crit));
    VARNEL_PTR_STACK* list = nullptr;
    for (int i = 0; i < VARNEL_sk_count(info); i++) {
        const auto* ad = static_cast<const ACCESS_DESCRIPTION*>(VARNEL_sk_value(info, i));
        // The type is checked before the union member is read. Going through append_mailbox also
        // drops duplicates and strings that are not IA5String.
        if (OBJ_object_to_nid(ad->method) == kNidOcsp && ad->location->type == GEN_URI &&
            !append_mailbox(&list, ad->location->d.uniformResourceIdentifier))
            break;
    }
    // The list holds copies, so the decoded structure can go.
    AUTHORITY_INFO_ACCESS_release(info);
    return list;
}

VARNEL_PTR_STACK* X509_REQ_mailboxes(X509_REQ* req) {
    VARNEL_PTR_STACK* exts = X509_REQ_get1_extension_list(req);
    auto* gens = static_cast<GENERAL_NAMES*>(X509V3_get_decoded(exts, kNidSubjectAltName, nullptr, nullptr));
    // The decoded names do not refer to the extension list, so it can be released before they are
    // used. mailboxes then frees gens.
    VARNEL_sk_release_all(exts, [](void* e) { X509_EXTENSION_release(static_cast<X509_EXTENSION*>(e)); });
    return mailboxes(X509_REQ_get0_subject(req), gens);
}

}  // extern "C"
