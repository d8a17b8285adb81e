// URL splitting: scheme://user@host:port/path?query#fragment, by fixed
// separators only (no percent-decoding, no character checks).
#include <cstring>

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/http.h"

namespace {

char* copy_span(const char* from, const char* to) {
    return VARL_strndup(from, static_cast<size_t>(to - from));
}

void clear(char** p) {
    if (p != nullptr) {
        VARL_free(*p);
        *p = nullptr;
    }
}

// Copies [from, to) into *out when the caller wants it; false on allocation failure.
bool give(char** out, const char* from, const char* to) {
    if (out == nullptr) return true;
    *out = copy_span(from, to);
    return *out != nullptr;
}

// An unsigned decimal conversion: leading white space and one sign are
// taken, a negative value wraps; false without digits or above 65535.
bool port_number(const char* p, unsigned long* out) {
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (*p < '0' || *p > '9') return false;
    unsigned long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (v <= 65535) v = v * 10 + static_cast<unsigned long>(*p - '0');
    if (negative && v != 0) return false;  // wraps to above 65535
    *out = v;
    return v <= 65535;
}

}  // namespace

extern "C" int VARL_parse_url(const char* url, char** pscheme, char** puser, char** phost,
                              char** pport, int* pport_num, char** ppath, char** pquery,
                              char** pfrag) {
    char** outs[] = {pscheme, puser, phost, pport, ppath, pquery, pfrag};
    for (char** o : outs)
        if (o != nullptr) *o = nullptr;
    if (url == nullptr) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const char* scheme = url;
    const char* scheme_end = url;
    const char* rest = url;
    if (const char* sep = std::strstr(url, "://"); sep != nullptr) {
        if (sep == url) {
            VARL_RAISE(ERR_LIB_HTTP, HTTP_R_ERROR_PARSING_URL);
            return 0;
        }
        scheme_end = sep;
        rest = sep + 3;
    }
    const char* user = rest;
    const char* user_end = rest;
    const char* host = rest;
    if (const char* at = std::strchr(rest, '@'); at != nullptr) {
        user_end = at;
        host = at + 1;
    }
    const char* host_end;
    if (*host == '[') {
        host_end = std::strchr(host, ']');
        if (host_end == nullptr) {
            VARL_RAISE(ERR_LIB_HTTP, HTTP_R_ERROR_PARSING_URL);
            return 0;
        }
        ++host_end;
    } else if ((host_end = std::strchr(host, ':')) == nullptr &&
               (host_end = std::strchr(host, '/')) == nullptr &&
               (host_end = std::strchr(host, '?')) == nullptr &&
               (host_end = std::strchr(host, '#')) == nullptr) {
        host_end = host + std::strlen(host);
    }
    static const char kNoPort[] = "0";
    const char* port = kNoPort;
    const char* port_end = kNoPort + 1;
    unsigned long port_num = 0;
    const char* path = host_end;
    if (*host_end == ':') {
        port = host_end + 1;
        if (!port_number(port, &port_num)) {
            VARL_RAISE_DATA(ERR_LIB_HTTP, HTTP_R_INVALID_PORT_NUMBER, "%s", port);
            return 0;
        }
        // The port text is its leading digits only; a sign or space before
        // them leaves it empty and the path check refuses the rest.
        for (port_end = port; *port_end >= '0' && *port_end <= '9'; ++port_end) {
        }
        path = port_end;
    }
    if (*path != '\0' && *path != '/' && *path != '?' && *path != '#') {
        VARL_RAISE(ERR_LIB_HTTP, HTTP_R_INVALID_URL_PATH);
        VARL_RAISE(ERR_LIB_HTTP, HTTP_R_ERROR_PARSING_URL);
        return 0;
    }
    const char* end = path + std::strlen(path);
    const char* path_end = end;
    const char* query = end;
    const char* query_end = end;
    const char* frag = end;
    bool has_query = false;
    if (pquery != nullptr) {
        if (const char* q = std::strchr(path, '?'); q != nullptr) {
            path_end = q;
            query = q + 1;
            has_query = true;
        }
    }
    if (const char* h = std::strchr(has_query ? query : path, '#'); h != nullptr) {
        (has_query ? query_end : path_end) = h;
        frag = h + 1;
    }
    const char* frag_end = end;
    bool ok = give(pscheme, scheme, scheme_end) && give(phost, host, host_end) &&
              give(pport, port, port_end) && give(puser, user, user_end) &&
              give(pquery, query, query_end) && give(pfrag, frag, frag_end);
    if (ok && ppath != nullptr) {
        if (*path == '/') {
            *ppath = copy_span(path, path_end);
        } else {
            size_t n = static_cast<size_t>(path_end - path);
            *ppath = static_cast<char*>(VARL_malloc(n + 2));
            if (*ppath != nullptr) {
                (*ppath)[0] = '/';
                std::memcpy(*ppath + 1, path, n);
                (*ppath)[n + 1] = '\0';
            }
        }
        ok = *ppath != nullptr;
    }
    if (!ok) {
        for (char** o : outs) clear(o);
        return 0;
    }
    if (pport_num != nullptr) *pport_num = static_cast<int>(port_num);
    return 1;
}

extern "C" int VARL_HTTP_parse_url(const char* url, int* pssl, char** puser, char** phost,
                                   char** pport, int* pport_num, char** ppath, char** pquery,
                                   char** pfrag) {
    if (pport != nullptr) *pport = nullptr;
    if (pssl != nullptr) *pssl = 0;
    char* scheme = nullptr;
    char* port = nullptr;
    int port_num = 0;
    if (!VARL_parse_url(url, &scheme, puser, phost, &port, &port_num, ppath, pquery, pfrag))
        return 0;
    auto drop_all = [&]() {
        clear(puser);
        clear(phost);
        clear(ppath);
        clear(pquery);
        clear(pfrag);
        return 0;
    };
    bool tls = std::strcmp(scheme, "https") == 0;
    bool ok = tls || scheme[0] == '\0' || std::strcmp(scheme, "http") == 0;
    VARL_free(scheme);
    if (!ok) {
        VARL_RAISE(ERR_LIB_HTTP, HTTP_R_INVALID_URL_SCHEME);
        VARL_free(port);
        return drop_all();
    }
    if (std::strcmp(port, "0") == 0) {
        VARL_free(port);
        port = VARL_strdup(tls ? VARL_HTTPS_PORT : VARL_HTTP_PORT);
        port_num = tls ? 443 : 80;
        if (port == nullptr) return drop_all();
    }
    if (pssl != nullptr) *pssl = tls ? 1 : 0;
    if (pport_num != nullptr) *pport_num = port_num;
    if (pport != nullptr) *pport = port;
    else VARL_free(port);
    return 1;
}

TAMZEL_SLOT(VARL_parse_url, VARL_parse_url);
TAMZEL_SLOT(VARL_HTTP_parse_url, VARL_HTTP_parse_url);
