// Request context set-up: the request head in a memory BIO, expectations,
// the body, and the context's life.
#include <cstring>

#include "internal/err.h"
#include "internal/http.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "src/runtime.h"

namespace {

constexpr int kDefaultBufSize = VARL_HTTP_DEFAULT_MAX_LINE_LEN;

bool put(BIO* b, const char* text) {
    int n = static_cast<int>(std::strlen(text));
    return BIO_write_bytes(b, text, n) == n;
}

}  // namespace

extern "C" int varl_http_text_clean(const char* text) {
    return text == nullptr || std::strpbrk(text, "\r\n") == nullptr;
}

extern "C" VARL_HTTP_REQ_CTX* VARL_HTTP_REQ_CTX_new(BIO* wbio, BIO* rbio, int buf_size) {
    if (wbio == nullptr || rbio == nullptr) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    auto* rctx = static_cast<VARL_HTTP_REQ_CTX*>(VARL_zalloc(sizeof(VARL_HTTP_REQ_CTX)));
    if (rctx == nullptr) return nullptr;
    rctx->state = VARL_HTTP_ST_ERROR;
    rctx->buf_size = buf_size > 0 ? buf_size : kDefaultBufSize;
    rctx->buf = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(rctx->buf_size)));
    rctx->wbio = wbio;
    rctx->rbio = rbio;
    rctx->max_resp_len = VARL_HTTP_DEFAULT_MAX_RESP_LEN;
    if (rctx->buf == nullptr) {
        VARL_free(rctx);
        return nullptr;
    }
    return rctx;
}

extern "C" void VARL_HTTP_REQ_CTX_destroy(VARL_HTTP_REQ_CTX* rctx) {
    if (rctx == nullptr) return;
    if (rctx->free_wbio) BIO_release_chain(rctx->wbio);
    BIO_release(rctx->mem);
    BIO_release(rctx->req);
    VARL_free(rctx->buf);
    VARL_free(rctx->proxy);
    VARL_free(rctx->server);
    VARL_free(rctx->port);
    VARL_free(rctx->expected_ct);
    VARL_free(rctx->location);
    VARL_free(rctx);
}

extern "C" BIO* VARL_HTTP_REQ_CTX_get0_mem_bio(const VARL_HTTP_REQ_CTX* rctx) {
    if (rctx == nullptr) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    return rctx->mem;
}

extern "C" size_t VARL_HTTP_REQ_CTX_get_resp_len(const VARL_HTTP_REQ_CTX* rctx) {
    if (rctx == nullptr) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    return rctx->resp_len;
}

extern "C" void VARL_HTTP_REQ_CTX_set_max_response_length(VARL_HTTP_REQ_CTX* rctx, unsigned long len) {
    if (rctx == nullptr) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_PASSED_NULL_PARAMETER);
        return;
    }
    rctx->max_resp_len = len != 0 && len <= 0xffffffffUL ? static_cast<uint32_t>(len)
                         : len != 0                       ? 0xffffffffU
                                                          : VARL_HTTP_DEFAULT_MAX_RESP_LEN;
}

extern "C" int VARL_HTTP_REQ_CTX_set_request_line(VARL_HTTP_REQ_CTX* rctx, int method_POST,
                                                  const char* server, const char* port,
                                                  const char* path) {
    if (rctx == nullptr) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // Text from the caller must not end the request line early.
    if (!varl_http_text_clean(server) || !varl_http_text_clean(port) ||
        !varl_http_text_clean(path) || (path != nullptr && std::strchr(path, ' ') != nullptr)) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    BIO_release(rctx->mem);
    rctx->mem = BIO_create(BIO_sink_memory());
    if (rctx->mem == nullptr) return 0;
    rctx->method_POST = method_POST != 0;
    BIO* m = rctx->mem;
    if (!put(m, rctx->method_POST ? "POST " : "GET ")) return 0;
    if (server != nullptr) {
        if (!put(m, VARL_HTTP_PREFIX) || !put(m, server)) return 0;
        if (port != nullptr && (!put(m, ":") || !put(m, port))) return 0;
    }
    if (path == nullptr) path = "/";
    if (path[0] != '/' && !put(m, "/")) return 0;
    if (!put(m, path) || !put(m, " HTTP/1.0\r\n")) return 0;
    rctx->resp_len = 0;
    rctx->keep_alive_granted = 0;
    rctx->found_ct = 0;
    rctx->length_seen = 0;
    VARL_free(rctx->location);
    rctx->location = nullptr;
    rctx->redirection_url = nullptr;
    rctx->redirect_reusable = 0;
    rctx->state = VARL_HTTP_ST_ADD_HDRS;
    return 1;
}

extern "C" int VARL_HTTP_REQ_CTX_add1_header(VARL_HTTP_REQ_CTX* rctx, const char* name,
                                             const char* value) {
    if (rctx == nullptr || name == nullptr) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (rctx->mem == nullptr) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    // A CR or LF would let the caller's text start a header of its own.
    if (!varl_http_text_clean(name) || !varl_http_text_clean(value)) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    if (!put(rctx->mem, name)) return 0;
    if (value != nullptr && (!put(rctx->mem, ": ") || !put(rctx->mem, value))) return 0;
    return put(rctx->mem, "\r\n") ? 1 : 0;
}

extern "C" int VARL_HTTP_REQ_CTX_set_expected(VARL_HTTP_REQ_CTX* rctx, const char* content_type,
                                              int asn1, int timeout, int keep_alive) {
    if (rctx == nullptr) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (keep_alive != 0 && rctx->state != VARL_HTTP_ST_ERROR && rctx->state != VARL_HTTP_ST_ADD_HDRS) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    VARL_free(rctx->expected_ct);
    rctx->expected_ct = nullptr;
    if (content_type != nullptr && (rctx->expected_ct = VARL_strdup(content_type)) == nullptr) return 0;
    rctx->expect_asn1 = asn1;
    if (timeout < 0) rctx->max_time = rctx->max_total_time;
    else rctx->max_time = timeout > 0 ? tamzel::rt::time(nullptr) + timeout : 0;
    rctx->keep_alive = keep_alive;
    return 1;
}

extern "C" int varl_http_set1_content(VARL_HTTP_REQ_CTX* rctx, const char* content_type, BIO* req) {
    if (rctx == nullptr || (req == nullptr && content_type != nullptr)) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (rctx->keep_alive != 0 && !VARL_HTTP_REQ_CTX_add1_header(rctx, "Connection", "keep-alive"))
        return 0;
    BIO_release(rctx->req);
    rctx->req = nullptr;
    if (req == nullptr) return 1;
    if (!rctx->method_POST) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    if (content_type != nullptr && !VARL_HTTP_REQ_CTX_add1_header(rctx, "Content-Type", content_type))
        return 0;
    long len = BIO_get_type_code(req) == BIO_TYPE_FILE ? 0 : BIO_ctrl(req, BIO_CTRL_INFO, 0, nullptr);
    if (len > 0 && BIO_format(rctx->mem, "Content-Length: %ld\r\n", len) <= 0) return 0;
    if (!BIO_retain(req)) return 0;
    rctx->req = req;
    return 1;
}

extern "C" int VARL_HTTP_REQ_CTX_set_asn1_body(VARL_HTTP_REQ_CTX* rctx, const char* content_type,
                                               const ASN1_ITEM* it, const ASN1_VALUE* req) {
    if (req == nullptr) return varl_http_set1_content(rctx, nullptr, nullptr);
    BIO* mem = ASN1_item_i2d_mem_bio(it, req);
    if (mem == nullptr) return 0;
    int rv = varl_http_set1_content(rctx, content_type, mem);
    BIO_release(mem);
    return rv;
}

// The OCSP request form: the content type is fixed.
static int http_req_set_ocsp_body(VARL_HTTP_REQ_CTX* rctx, const ASN1_ITEM* it, const ASN1_VALUE* req) {
    return VARL_HTTP_REQ_CTX_set_asn1_body(rctx, "application/ocsp-request", it, req);
}

TAMZEL_SLOT(3980, VARL_HTTP_REQ_CTX_new);
TAMZEL_SLOT(5411, VARL_HTTP_REQ_CTX_new);
TAMZEL_SLOT(2682, VARL_HTTP_REQ_CTX_destroy);
TAMZEL_SLOT(3975, VARL_HTTP_REQ_CTX_get0_mem_bio);
TAMZEL_SLOT(5890, VARL_HTTP_REQ_CTX_get_resp_len);
TAMZEL_SLOT(3981, VARL_HTTP_REQ_CTX_set_max_response_length);
TAMZEL_SLOT(5414, VARL_HTTP_REQ_CTX_set_request_line);
TAMZEL_SLOT(3838, VARL_HTTP_REQ_CTX_add1_header);
TAMZEL_SLOT(5891, VARL_HTTP_REQ_CTX_set_expected);
TAMZEL_SLOT(5415, VARL_HTTP_REQ_CTX_set_asn1_body);
TAMZEL_SLOT(3977, http_req_set_ocsp_body);
