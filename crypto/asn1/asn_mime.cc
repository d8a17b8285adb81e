// MIME headers of S/MIME messages, and the text/plain extractor.
#include <cstring>

#include "crypto/asn1/asn1_local.h"
#include "internal/asn1_mime.h"
#include "internal/ctype.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/stack.h"
#include "varnel/asn1.h"

namespace {

using tamzel::ascii::is_space;

constexpr int kLineBuf = 1024;

char* lower_copy(const char* s) {
    if (s == nullptr) return nullptr;
    char* c = VARL_strdup(s);
    if (c != nullptr)
        for (char* p = c; *p; ++p) *p = static_cast<char>(tamzel::ascii::to_lower(*p));
    return c;
}

// Leading blanks and one leading quote go; a quote as the last character
// leaves nothing.
char* strip_start(char* name) {
    for (char* p = name; *p; ++p) {
        if (*p == '"') return p[1] ? p + 1 : nullptr;
        if (!is_space(*p)) return p;
    }
    return nullptr;
}

// Trailing blanks and one trailing quote go; a quote just after the first
// character leaves nothing.
char* strip_end(char* name) {
    if (name == nullptr) return nullptr;
    for (char* p = name + std::strlen(name); p-- > name;) {
        if (*p == '"') {
            if (p - 1 == name) return nullptr;
            *p = '\0';
            return name;
        }
        if (!is_space(*p)) return name;
        *p = '\0';
    }
    return nullptr;
}

char* strip_ends(char* name) { return strip_end(strip_start(name)); }

void param_free(void* p) {
    auto* m = static_cast<MIME_PARAM*>(p);
    VARL_free(m->param_name);
    VARL_free(m->param_value);
    VARL_free(m);
}

void header_free(void* p) {
    auto* h = static_cast<MIME_HEADER*>(p);
    if (h == nullptr) return;
    VARL_free(h->name);
    VARL_free(h->value);
    VARNEL_sk_release_all(h->params, param_free);
    VARL_free(h);
}

MIME_HEADER* header_new(const char* name, const char* value) {
    auto* h = static_cast<MIME_HEADER*>(VARL_zalloc(sizeof(MIME_HEADER)));
    if (h == nullptr) return nullptr;
    h->name = lower_copy(name);
    h->value = lower_copy(value);
    h->params = VARNEL_sk_create_empty();
    if ((name && !h->name) || (value && !h->value) || !h->params) {
        header_free(h);
        return nullptr;
    }
    return h;
}

void param_add(MIME_HEADER* h, const char* name, const char* value) {
    if (h == nullptr) return;
    auto* m = static_cast<MIME_PARAM*>(VARL_zalloc(sizeof(MIME_PARAM)));
    if (m == nullptr) return;
    m->param_name = lower_copy(name);
    m->param_value = value ? VARL_strdup(value) : nullptr;
    if ((name && !m->param_name) || (value && !m->param_value) || VARNEL_sk_append(h->params, m) <= 0)
        param_free(m);
}

// One line of any length into *buf (grown as needed); its length, or 0 at
// the end of the input.
int read_line(BIO* in, char** buf, int* cap) {
    int len = 0;
    for (;;) {
        if (*cap - len < kLineBuf) {
            auto* b = static_cast<char*>(VARL_realloc(*buf, static_cast<size_t>(*cap) + kLineBuf));
            if (b == nullptr) return -1;
            *buf = b;
            *cap += kLineBuf;
        }
        int n = BIO_gets(in, *buf + len, kLineBuf);
        if (n <= 0) return len;
        len += n;
        if ((*buf)[len - 1] == '\n') return len;
    }
}

enum State { kName, kValue, kComment, kParamName, kParamValue, kQuote };

}  // namespace

extern "C" {

void mime_headers_free(VARNEL_PTR_STACK* headers) { VARNEL_sk_release_all(headers, header_free); }

VARNEL_PTR_STACK* mime_read_headers(BIO* in) {
    VARNEL_PTR_STACK* headers = VARNEL_sk_create_empty();
    if (headers == nullptr) return nullptr;
    char* line = nullptr;
    int cap = 0;
    MIME_HEADER* mhdr = nullptr;
    bool failed = false;
    int len;
    while ((len = read_line(in, &line, &cap)) > 0) {
        if (line[0] == '\0' || line[0] == '\n' || line[0] == '\r') break;
        State state = mhdr != nullptr && is_space(line[0]) ? kParamName : kName;
        State saved = state;
        char* ntmp = nullptr;
        char* q = line;
        char* p = line;
        for (; *p && *p != '\r' && *p != '\n'; ++p) {
            char c = *p;
            switch (state) {
            case kName:
                if (c == ':') {
                    *p = '\0';
                    ntmp = strip_ends(q);
                    q = p + 1;
                    state = kValue;
                }
                break;
            case kValue:
                if (c == ';') {
                    *p = '\0';
                    mhdr = header_new(ntmp, strip_ends(q));
                    if (mhdr == nullptr || VARNEL_sk_append(headers, mhdr) <= 0) {
                        header_free(mhdr);
                        failed = true;
                    }
                    ntmp = nullptr;
                    q = p + 1;
                    state = kParamName;
                } else if (c == '(') {
                    saved = state;
                    state = kComment;
                }
                break;
            case kComment:
                if (c == ')') state = saved;
                break;
            case kParamName:
                if (c == '=') {
                    *p = '\0';
                    ntmp = strip_ends(q);
                    q = p + 1;
                    state = kParamValue;
                }
                break;
            case kParamValue:
                if (c == ';') {
                    *p = '\0';
                    param_add(mhdr, ntmp, strip_ends(q));
                    ntmp = nullptr;
                    q = p + 1;
                    state = kParamName;
                } else if (c == '"') {
                    state = kQuote;
                } else if (c == '(') {
                    saved = state;
                    state = kComment;
                }
                break;
            case kQuote:
                if (c == '"') state = kParamValue;
                break;
            }
            if (failed) break;
        }
        if (failed) break;
        *p = '\0';
        if (state == kValue) {
            mhdr = header_new(ntmp, strip_ends(q));
            if (mhdr == nullptr || VARNEL_sk_append(headers, mhdr) <= 0) {
                header_free(mhdr);
                failed = true;
                break;
            }
        } else if (state == kParamValue) {
            param_add(mhdr, ntmp, strip_ends(q));
        }
    }
    VARL_free(line);
    if (failed || len < 0) {
        mime_headers_free(headers);
        return nullptr;
    }
    return headers;
}

const MIME_HEADER* mime_header_find(const VARNEL_PTR_STACK* headers, const char* name) {
    for (int i = 0; i < tamzel::Stack<MIME_HEADER>::count(headers); ++i) {
        const MIME_HEADER* h = tamzel::Stack<MIME_HEADER>::value(headers, i);
        if (h->name != nullptr && std::strcmp(h->name, name) == 0) return h;
    }
    return nullptr;
}

const MIME_PARAM* mime_param_find(const MIME_HEADER* header, const char* name) {
    for (int i = 0; i < tamzel::Stack<MIME_PARAM>::count(header->params); ++i) {
        const MIME_PARAM* m = tamzel::Stack<MIME_PARAM>::value(header->params, i);
        if (m->param_name != nullptr && std::strcmp(m->param_name, name) == 0) return m;
    }
    return nullptr;
}

int SMIME_text(BIO* in, BIO* out) {
    VARNEL_PTR_STACK* headers = mime_read_headers(in);
    if (headers == nullptr) {
        ASN1_RAISE_AS("SMIME_text", ASN1_R_MIME_PARSE_ERROR);
        return 0;
    }
    const MIME_HEADER* ct = mime_header_find(headers, "content-type");
    if (ct == nullptr || ct->value == nullptr) {
        ASN1_RAISE_AS("SMIME_text", ASN1_R_MIME_NO_CONTENT_TYPE);
        mime_headers_free(headers);
        return 0;
    }
    if (std::strcmp(ct->value, "text/plain") != 0) {
        VARL_RAISE_DATA_AS("SMIME_text", ERR_LIB_ASN1, ASN1_R_INVALID_MIME_TYPE, "type: %s", ct->value);
        mime_headers_free(headers);
        return 0;
    }
    mime_headers_free(headers);
    char buf[4096];
    int n;
    while ((n = BIO_read_bytes(in, buf, sizeof buf)) > 0)
        if (BIO_write_bytes(out, buf, n) != n) return 0;
    return n == 0;
}

}  // extern "C"

TAMZEL_SLOT(SMIME_text, SMIME_text);
