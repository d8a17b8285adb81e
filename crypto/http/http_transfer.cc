// Whole transfers: a GET that follows redirections, and a request that may
// keep its connection for the next one.
#include <cstdio>
#include <cstring>

#include "internal/err.h"
#include "internal/http.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "src/runtime.h"

namespace {

constexpr int kMaxRedirects = VARL_HTTP_DEFAULT_MAX_REDIRECTS;

bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// n_redir counts this one: the 50th redirection is refused.
bool redirection_ok(int n_redir, const char* old_url, const char* new_url) {
    if (n_redir >= kMaxRedirects) {
        VARL_RAISE(ERR_LIB_HTTP, HTTP_R_TOO_MANY_REDIRECTIONS);
        return false;
    }
    if (*new_url == '/') return true;  // same server
    if (starts_with(old_url, VARL_HTTP_PREFIX_HTTPS) && !starts_with(new_url, VARL_HTTP_PREFIX_HTTPS)) {
        VARL_RAISE(ERR_LIB_HTTP, HTTP_R_REDIRECTION_FROM_HTTPS_TO_HTTP);
        return false;
    }
    return true;
}

// Seconds left for the next open; false when the total deadline passed.
bool may_still_retry(time_t max_time, int* ptimeout) {
    if (max_time == 0) return true;
    time_t now = tamzel::rt::time(nullptr);
    if (now >= max_time) {
        VARL_RAISE(ERR_LIB_HTTP, HTTP_R_RETRY_TIMEOUT);
        return false;
    }
    time_t left = max_time - now;
    *ptimeout = left > 0x7fffffff ? 0x7fffffff : static_cast<int>(left);
    return true;
}

// The absolute URL of a path on the server of the current URL, so that the
// scheme of the current URL is never lost to a path-only redirection.
char* same_server_url(int use_ssl, const char* host, const char* port, const char* path) {
    const char* scheme = use_ssl ? VARL_HTTP_PREFIX_HTTPS : VARL_HTTP_PREFIX;
    size_t n = std::strlen(scheme) + std::strlen(host) + 1 + std::strlen(port) + std::strlen(path) + 1;
    char* url = static_cast<char*>(VARL_malloc(n));
    if (url == nullptr) return nullptr;
    std::snprintf(url, n, "%s%s:%s%s", scheme, host, port, path);
    return url;
}

}  // namespace

extern "C" BIO* VARL_HTTP_get(const char* url, const char* proxy, const char* no_proxy, BIO* bio, BIO* rbio,
                              VARL_HTTP_bio_cb_t bio_update_fn, void* arg, int buf_size,
                              const VARNEL_PTR_STACK* headers, const char* expected_content_type, int expect_asn1,
                              size_t max_resp_len, int timeout) {
    time_t max_time = timeout > 0 ? tamzel::rt::time(nullptr) + timeout : 0;
    if (url == nullptr) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    char* current = VARL_strdup(url);
    if (current == nullptr) return nullptr;
    BIO* resp = nullptr;
    VARL_HTTP_REQ_CTX* rctx = nullptr;
    char *host = nullptr, *port = nullptr, *path = nullptr;
    int n_redirs = 0;
    for (;;) {
        int use_ssl = 0;
        if (!VARL_HTTP_parse_url(current, &use_ssl, nullptr, &host, &port, nullptr, &path, nullptr, nullptr)) break;
        rctx = VARL_HTTP_open(host, port, proxy, no_proxy, use_ssl, bio, rbio, bio_update_fn, arg, buf_size, timeout);
        bool same_ctx;
        do {
            same_ctx = false;
            char* redirection = nullptr;
            if (rctx != nullptr && !VARL_HTTP_set1_request(rctx, path, headers, nullptr, nullptr, expected_content_type,
                                                           expect_asn1, max_resp_len, -1, 0)) {
                VARL_HTTP_REQ_CTX_destroy(rctx);
                rctx = nullptr;
            }
            if (rctx != nullptr) resp = VARL_HTTP_exchange(rctx, &redirection);
            VARL_free(path);
            path = nullptr;
            if (resp != nullptr || redirection == nullptr) goto done;
            ++n_redirs;
            if (!redirection_ok(n_redirs, current, redirection) || !may_still_retry(max_time, &timeout)) {
                VARL_free(redirection);
                goto done;
            }
            if (bio != nullptr) BIO_ctrl(bio, BIO_CTRL_RESET, 0, nullptr);
            VARL_free(current);
            current = redirection;
            if (*redirection == '/') {
                current = same_server_url(use_ssl, host, port, redirection);
                // The connection carries the next request only when the
                // redirection was read to its end; else a new one is opened.
                same_ctx = rctx->redirect_reusable != 0;
                if (same_ctx) path = redirection;
                else VARL_free(redirection);
                if (current == nullptr) {
                    VARL_HTTP_finish(rctx, 1);
                    rctx = nullptr;
                    goto done;
                }
            }
        } while (same_ctx);
        VARL_free(host);
        VARL_free(port);
        host = port = nullptr;
        VARL_HTTP_finish(rctx, 1);
        rctx = nullptr;
    }
done:
    VARL_free(current);
    VARL_free(path);
    VARL_free(host);
    VARL_free(port);
    if (rctx != nullptr && !VARL_HTTP_finish(rctx, resp != nullptr)) {
        BIO_release(resp);
        resp = nullptr;
    }
    return resp;
}

extern "C" BIO* VARL_HTTP_do_transfer(VARL_HTTP_REQ_CTX** prctx, const char* server, const char* port,
                                      const char* path, int use_ssl, const char* proxy, const char* no_proxy, BIO* bio,
                                      BIO* rbio, VARL_HTTP_bio_cb_t bio_update_fn, void* arg, int buf_size,
                                      const VARNEL_PTR_STACK* headers, const char* content_type, BIO* req,
                                      const char* expected_content_type, int expect_asn1, size_t max_resp_len,
                                      int timeout, int keep_alive) {
    VARL_HTTP_REQ_CTX* rctx = prctx != nullptr ? *prctx : nullptr;
    if (rctx == nullptr) {
        rctx = VARL_HTTP_open(server, port, proxy, no_proxy, use_ssl, bio, rbio, bio_update_fn, arg, buf_size, timeout);
        if (rctx == nullptr) {
            if (prctx != nullptr) *prctx = nullptr;
            return nullptr;
        }
        timeout = -1;
    }
    BIO* resp = nullptr;
    if (VARL_HTTP_set1_request(rctx, path, headers, content_type, req, expected_content_type, expect_asn1, max_resp_len,
                               timeout, keep_alive))
        resp = VARL_HTTP_exchange(rctx, nullptr);
    if (resp != nullptr && VARL_HTTP_keeps_connection(rctx)) {
        if (prctx != nullptr) {
            *prctx = rctx;
            return resp;
        }
    }
    if (!VARL_HTTP_finish(rctx, resp != nullptr)) {
        BIO_release(resp);
        resp = nullptr;
    }
    if (prctx != nullptr) *prctx = nullptr;
    return resp;
}
