// Connections: proxy choice from the arguments or the environment, opening
// a context directly or through a proxy, one request and its exchange.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/http.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "src/runtime.h"
#include "varnel/bio.h"

namespace {

// Header list entries share the configuration entry's layout.
struct HeaderEntry {
    char* section;
    char* name;
    char* value;
};

const char* env_first(const char* lower, const char* upper) {
    const char* v = tamzel::rt::getenv(lower);
    return v != nullptr ? v : tamzel::rt::getenv(upper);
}

bool is_sep(char c) { return c == ' ' || c == ','; }

// server as a whole entry of a list separated by spaces or commas.
bool listed(const char* list, const char* server) {
    size_t n = std::strlen(server);
    if (n == 0) return false;
    for (const char* p = list; (p = std::strstr(p, server)) != nullptr; ++p)
        if ((p == list || is_sep(p[-1])) && (p[n] == '\0' || is_sep(p[n]))) return true;
    return false;
}

bool replace_copy(char** field, const char* text) {
    if (text == nullptr) return true;
    *field = VARL_strdup(text);
    return *field != nullptr;
}

}  // namespace

extern "C" const char* VARL_HTTP_choose_proxy(const char* proxy, const char* no_proxy, const char* server,
                                              int use_ssl) {
    // The runtime's getenv value lives only until the task's next lookup:
    // the exclusions are read (and copied) first, the proxy last.
    char* excl_copy = nullptr;
    if (no_proxy == nullptr && server != nullptr) {
        const char* e = env_first("no_proxy", "NO_PROXY");
        if (e != nullptr && (excl_copy = VARL_strdup(e)) == nullptr) return nullptr;
        no_proxy = excl_copy;
    }
    if (proxy == nullptr)
        proxy = use_ssl ? env_first("https_proxy", "HTTPS_PROXY") : env_first("http_proxy", "HTTP_PROXY");
    if (proxy != nullptr && (*proxy == '\0' || server == nullptr || (no_proxy != nullptr && listed(no_proxy, server))))
        proxy = nullptr;
    VARL_free(excl_copy);
    return proxy;
}

extern "C" VARL_HTTP_REQ_CTX* VARL_HTTP_open(const char* server, const char* port, const char* proxy,
                                             const char* no_proxy, int use_ssl, BIO* bio, BIO* rbio,
                                             VARL_HTTP_bio_cb_t bio_update_fn, void* arg, int buf_size,
                                             int overall_timeout) {
    if (use_ssl && bio_update_fn == nullptr) {
        VARL_RAISE(ERR_LIB_HTTP, HTTP_R_TLS_NOT_ENABLED);
        return nullptr;
    }
    if ((rbio != nullptr && (bio == nullptr || bio_update_fn != nullptr)) ||
        (bio != nullptr && (proxy != nullptr || no_proxy != nullptr))) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_PASSED_INVALID_ARGUMENT);
        return nullptr;
    }
    BIO* cbio = bio;
    char* proxy_copy = nullptr;
    if (bio == nullptr) {
        if (server == nullptr) {
            VARL_RAISE(ERR_LIB_HTTP, ERR_R_PASSED_NULL_PARAMETER);
            return nullptr;
        }
        if (port != nullptr && *port == '\0') port = nullptr;
        if (port == nullptr && std::strchr(server, ':') == nullptr) port = use_ssl ? VARL_HTTPS_PORT : VARL_HTTP_PORT;
        const char* chosen = VARL_HTTP_choose_proxy(proxy, no_proxy, server, use_ssl);
        char* phost = nullptr;
        char* pport = nullptr;
        if (chosen != nullptr) {
            if ((proxy_copy = VARL_strdup(chosen)) == nullptr) return nullptr;
            if (!VARL_HTTP_parse_url(proxy_copy, nullptr, nullptr, &phost, &pport, nullptr, nullptr, nullptr,
                                     nullptr)) {
                VARL_free(proxy_copy);
                return nullptr;
            }
        }
        cbio = BIO_open_connect(phost != nullptr ? phost : server);
        const char* service = phost != nullptr ? pport : port;
        if (cbio != nullptr && service != nullptr &&
            BIO_ctrl(cbio, BIO_C_SET_CONNECT, 1, const_cast<char*>(service)) <= 0) {
            BIO_release(cbio);
            cbio = nullptr;
        }
        VARL_free(phost);
        VARL_free(pport);
        if (cbio == nullptr) {
            VARL_free(proxy_copy);
            return nullptr;
        }
    }
    ERR_place_mark();
    auto give_up = [&]() -> VARL_HTTP_REQ_CTX* {
        if (bio == nullptr) BIO_release_chain(cbio);
        VARL_free(proxy_copy);
        ERR_drop_last_mark();
        return nullptr;
    };
    if (rbio == nullptr && BIO_do_connect_retry(cbio, overall_timeout, -1) <= 0) return give_up();
    if (bio_update_fn != nullptr) {
        BIO* next = tamzel::call(bio_update_fn, cbio, arg, 1, use_ssl != 0 ? 1 : 0);
        if (next == nullptr) return give_up();
        cbio = next;
    }
    VARL_HTTP_REQ_CTX* rctx = VARL_HTTP_REQ_CTX_new(cbio, rbio != nullptr ? rbio : cbio, buf_size);
    if (rctx == nullptr) return give_up();
    rctx->free_wbio = bio == nullptr;
    rctx->upd_fn = bio_update_fn;
    rctx->upd_arg = arg;
    rctx->use_ssl = use_ssl != 0;
    rctx->proxy = proxy_copy;
    if (!replace_copy(&rctx->server, server) || !replace_copy(&rctx->port, port)) {
        VARL_HTTP_REQ_CTX_destroy(rctx);
        ERR_drop_last_mark();
        return nullptr;
    }
    rctx->max_total_time = overall_timeout > 0 ? tamzel::rt::time(nullptr) + overall_timeout : 0;
    ERR_unwind_to_mark();
    return rctx;
}

extern "C" int VARL_HTTP_set1_request(VARL_HTTP_REQ_CTX* rctx, const char* path, const VARNEL_PTR_STACK* headers,
                                      const char* content_type, BIO* req, const char* expected_content_type,
                                      int expect_asn1, size_t max_resp_len, int timeout, int keep_alive) {
    if (rctx == nullptr) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    bool via_http_proxy = rctx->proxy != nullptr && !rctx->use_ssl;
    if (via_http_proxy && rctx->server == nullptr) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    // Taken as given: 0 means no limit.
    rctx->max_resp_len = static_cast<uint32_t>(std::min<uint64_t>(max_resp_len, 0xffffffffU));
    if (!VARL_HTTP_REQ_CTX_set_request_line(rctx, req != nullptr, via_http_proxy ? rctx->server : nullptr, rctx->port,
                                            path))
        return 0;
    bool host_given = false;
    for (int i = 0; i < VARNEL_sk_count(headers); ++i) {
        auto* h = static_cast<const HeaderEntry*>(VARNEL_sk_value(headers, i));
        if (h == nullptr || h->name == nullptr) continue;
        if (varl_http_equal_nocase(h->name, "host")) host_given = true;
        if (!VARL_HTTP_REQ_CTX_add1_header(rctx, h->name, h->value)) return 0;
    }
    if (!host_given && rctx->server != nullptr && *rctx->server != '\0' &&
        !VARL_HTTP_REQ_CTX_add1_header(rctx, "Host", rctx->server))
        return 0;
    return VARL_HTTP_REQ_CTX_set_expected(rctx, expected_content_type, expect_asn1, timeout, keep_alive) &&
           varl_http_set1_content(rctx, content_type, req);
}

extern "C" BIO* VARL_HTTP_exchange(VARL_HTTP_REQ_CTX* rctx, char** redirection_url) {
    if (redirection_url != nullptr) *redirection_url = nullptr;
    if (rctx == nullptr) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    BIO* resp = VARL_HTTP_REQ_CTX_exchange(rctx);
    if (resp != nullptr) return BIO_retain(resp) ? resp : nullptr;
    if (rctx->redirection_url != nullptr) {
        if (redirection_url != nullptr) *redirection_url = VARL_strdup(rctx->redirection_url);
        else VARL_RAISE(ERR_LIB_HTTP, HTTP_R_REDIRECTION_NOT_ENABLED);
        return nullptr;
    }
    uint32_t err = ERR_peek_oldest_code();
    int lib = ERR_LIBRARY_ID(err);
    int reason = ERR_REASON_ID(err);
    if (err != 0 && !ERR_SYSTEM_ERROR(err) &&
        (lib == ERR_LIB_SSL || lib == ERR_LIB_HTTP ||
         (lib == ERR_LIB_BIO && (reason == BIO_R_CONNECT_TIMEOUT || reason == BIO_R_CONNECT_ERROR)) ||
         (lib == ERR_LIB_CMP && reason == BIO_R_CONNECT_TIMEOUT))) {
        char where[200];
        const char* port = rctx->port;
        std::snprintf(where, sizeof where, "server=http%s://%s%s%s", rctx->use_ssl ? "s" : "",
                      rctx->server != nullptr ? rctx->server : "", port != nullptr ? ":" : "", port != nullptr ? port : "");
        if (rctx->proxy != nullptr) ERR_append_data(3, where, " proxy=", rctx->proxy);
        else ERR_append_data(1, where);
    }
    return nullptr;
}

extern "C" int VARL_HTTP_finish(VARL_HTTP_REQ_CTX* rctx, int ok) {
    int rv = 1;
    if (rctx != nullptr && rctx->upd_fn != nullptr) {
        BIO* b = tamzel::call(rctx->upd_fn, rctx->wbio, rctx->upd_arg, 0, ok != 0 ? 1 : 0);
        if (b != nullptr) rctx->wbio = b;
        else rv = 0;
    }
    VARL_HTTP_REQ_CTX_destroy(rctx);
    return rv;
}

extern "C" int VARL_HTTP_keeps_connection(const VARL_HTTP_REQ_CTX* rctx) {
    return rctx != nullptr && rctx->keep_alive != 0 ? 1 : 0;
}

TAMZEL_SLOT(5889, VARL_HTTP_choose_proxy);
TAMZEL_SLOT(5893, VARL_HTTP_open);
TAMZEL_SLOT(5895, VARL_HTTP_set1_request);
TAMZEL_SLOT(5896, VARL_HTTP_exchange);
TAMZEL_SLOT(5901, VARL_HTTP_finish);
TAMZEL_SLOT(5892, VARL_HTTP_keeps_connection);
