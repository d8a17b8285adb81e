// The HTTP/1.0 client: the request context and its step function,
// connections and proxies, whole transfers and CONNECT tunnels.
#include <algorithm>
#include <cstring>

#include "internal/call.h"
#include "internal/bio.h"
#include "internal/ctype.h"
#include "internal/err.h"
#include "internal/http.h"
#include "varnel/asn1.h"
#include "internal/mem.h"
#include "internal/print.h"
#include "internal/slots.h"
#include "internal/stack.h"
#include "internal/runtime.h"
#include "varnel/bio.h"
#include "varnel/evp.h"

// Request context set-up: the request head in a memory BIO, expectations,
// the body, and the context's life.

namespace {

constexpr int kDefaultBufSize = VARL_HTTP_DEFAULT_MAX_LINE_LEN;

// True only when the whole text went out; a short write counts as failure, so callers can chain
// puts with || and stop at the first one that fails.
bool put(BIO* b, const char* text) {
    int n = static_cast<int>(std::strlen(text));
    return BIO_write_bytes(b, text, n) == n;
}

}  // namespace

// Null counts as clean because the callers pass optional parts, such as a missing port or header
// value, straight through. A single CR or LF anywhere makes the text unfit for a request line or
// header.
extern "C" int varl_http_text_clean(const char* text) {
    return text == nullptr || std::strpbrk(text, "\r\n") == nullptr;
}

// The context borrows both BIOs: the block is zeroed, so free_wbio is 0 and destroying the context
// leaves them to the caller unless VARL_HTTP_open sets the flag. A buf_size of 0 or less selects
// the default size.
extern "C" VARL_HTTP_REQ_CTX* VARL_HTTP_REQ_CTX_new(BIO* wbio, BIO* rbio, int buf_size) {
    if (wbio == nullptr || rbio == nullptr) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    auto* rctx = static_cast<VARL_HTTP_REQ_CTX*>(VARL_zalloc(sizeof(VARL_HTTP_REQ_CTX)));
    if (rctx == nullptr) return nullptr;
    // A new context cannot be stepped: nbio answers 0 until VARL_HTTP_REQ_CTX_set_request_line
    // creates the memory BIO and moves the state to ADD_HDRS.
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

// Only wbio is released, and only if owned. rbio needs no release of its own: VARL_HTTP_open sets
// free_wbio only when it made the connection itself, and then both pointers name the same BIO.
// redirection_url is not freed either, being an alias of location.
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

// The result is borrowed and is null before the first request line. The same BIO holds the request
// head at first and the response later; the next request line releases it.
extern "C" BIO* VARL_HTTP_REQ_CTX_get0_mem_bio(const VARL_HTTP_REQ_CTX* rctx) {
    if (rctx == nullptr) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    return rctx->mem;
}

// 0 also means that no length is known yet, since the field is reset for each request and filled
// from Content-Length or the DER header.
extern "C" size_t VARL_HTTP_REQ_CTX_get_resp_len(const VARL_HTTP_REQ_CTX* rctx) {
    if (rctx == nullptr) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    return rctx->resp_len;
}

// The limit is kept in 32 bits. 0 selects the default, 1000 is stored as it is, and where unsigned
// long is wider, 5000000000 is cut to 0xffffffff.
extern "C" void VARL_HTTP_REQ_CTX_set_max_response_length(VARL_HTTP_REQ_CTX* rctx, unsigned long len) {
    if (rctx == nullptr) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_PASSED_NULL_PARAMETER);
        return;
    }
    rctx->max_resp_len = len != 0 && len <= 0xffffffffUL ? static_cast<uint32_t>(len)
                         : len != 0                       ? 0xffffffffU
                                                          : VARL_HTTP_DEFAULT_MAX_RESP_LEN;
}

// Starts a new request on the context: it must come before any header, since it creates the memory
// BIO that headers are written to. With a server the target is an absolute URL, as a proxy needs;
// without one only the path is sent and the port is ignored. A null path becomes "/", and "a/b"
// becomes "/a/b".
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
        // A space in the path is refused along with CR and LF, because the space separates the
        // target from the HTTP version on this line.
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    BIO_release(rctx->mem);
    rctx->mem = BIO_create(BIO_sink_memory());
    if (rctx->mem == nullptr) return 0;
    // Remembered beyond this line: a body is accepted only for POST, and a redirection is followed
    // only for GET.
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
    // What the last response left must go before a context is used again. An old resp_len would
    // make the next length look inconsistent, and an old location would pass for the new
    // redirection, since only the first Location is stored.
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

// Appends one line to the head in the memory BIO. A null value writes the name alone, without a
// colon. A failed write may leave part of the line behind, so the request should not be sent after
// a 0.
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

// Sets what nbio will check in the response. A null content type accepts any. keep_alive is 0 for
// no, 2 for required, and any other value for a wish that the server may decline.
extern "C" int VARL_HTTP_REQ_CTX_set_expected(VARL_HTTP_REQ_CTX* rctx, const char* content_type,
                                              int asn1, int timeout, int keep_alive) {
    if (rctx == nullptr) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // Asking for keep-alive puts a header into the request, so it is refused once the head has
    // begun to go out.
    if (keep_alive != 0 && rctx->state != VARL_HTTP_ST_ERROR && rctx->state != VARL_HTTP_ST_ADD_HDRS) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    VARL_free(rctx->expected_ct);
    rctx->expected_ct = nullptr;
    if (content_type != nullptr && (rctx->expected_ct = VARL_strdup(content_type)) == nullptr) return 0;
    rctx->expect_asn1 = asn1;
    // A negative timeout takes over the deadline of the whole transfer, 0 means no deadline, and a
    // positive one counts from now: 30 at time 1000 gives 1030.
    if (timeout < 0) rctx->max_time = rctx->max_total_time;
    else rctx->max_time = timeout > 0 ? tamzel::rt::time(nullptr) + timeout : 0;
    rctx->keep_alive = keep_alive;
    return 1;
}

// Completes the request head and attaches the body. It has to follow the request line, which sets
// method_POST, and VARL_HTTP_REQ_CTX_set_expected, which sets the keep_alive read here. A null req
// with a null content type means a request without a body.
extern "C" int varl_http_set1_content(VARL_HTTP_REQ_CTX* rctx, const char* content_type, BIO* req) {
    if (rctx == nullptr || (req == nullptr && content_type != nullptr)) {
        VARL_RAISE_AS("set1_content", ERR_LIB_HTTP, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (rctx->keep_alive != 0 && !VARL_HTTP_REQ_CTX_add1_header(rctx, "Connection", "keep-alive"))
        return 0;
    // A body from an earlier request on this context is dropped even when the new request has
    // none; otherwise nbio would send it again.
    BIO_release(rctx->req);
    rctx->req = nullptr;
    if (req == nullptr) return 1;
    if (!rctx->method_POST) {
        VARL_RAISE_AS("set1_content", ERR_LIB_HTTP, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    if (content_type != nullptr && !VARL_HTTP_REQ_CTX_add1_header(rctx, "Content-Type", content_type))
        return 0;
    // For a file BIO the pending count is not used as a length, so len is 0 and no Content-Length
    // line is written. The same happens whenever the BIO reports nothing pending.
    long len = BIO_get_type_code(req) == BIO_TYPE_FILE ? 0 : BIO_ctrl(req, BIO_CTRL_INFO, 0, nullptr);
    if (len > 0 && BIO_format(rctx->mem, "Content-Length: %ld\r\n", len) <= 0) return 0;
    // The context takes its own reference, so the caller may release req right after this call;
    // the matching release is in destroy or in the next call here.
    if (!BIO_retain(req)) return 0;
    rctx->req = req;
    return 1;
}

// Encodes the value into a memory BIO, whose length is known and so yields a Content-Length. The
// release after the call drops only this function's reference; the context keeps the one it took.
// A null req sets up a request without a body.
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

TAMZEL_SLOT(VARL_HTTP_REQ_CTX_new, VARL_HTTP_REQ_CTX_new);
// Two slots lead to the same function, so a change to it reaches both.
TAMZEL_SLOT(VARL_HTTP_REQ_CTX_new_2, VARL_HTTP_REQ_CTX_new);
TAMZEL_SLOT(VARL_HTTP_REQ_CTX_destroy, VARL_HTTP_REQ_CTX_destroy);
TAMZEL_SLOT(VARL_HTTP_REQ_CTX_get0_mem_bio, VARL_HTTP_REQ_CTX_get0_mem_bio);
TAMZEL_SLOT(VARL_HTTP_REQ_CTX_get_resp_len, VARL_HTTP_REQ_CTX_get_resp_len);
TAMZEL_SLOT(VARL_HTTP_REQ_CTX_set_max_response_length, VARL_HTTP_REQ_CTX_set_max_response_length);
TAMZEL_SLOT(VARL_HTTP_REQ_CTX_set_request_line, VARL_HTTP_REQ_CTX_set_request_line);
TAMZEL_SLOT(VARL_HTTP_REQ_CTX_add1_header, VARL_HTTP_REQ_CTX_add1_header);
TAMZEL_SLOT(VARL_HTTP_REQ_CTX_set_expected, VARL_HTTP_REQ_CTX_set_expected);
TAMZEL_SLOT(VARL_HTTP_REQ_CTX_set_asn1_body, VARL_HTTP_REQ_CTX_set_asn1_body);
TAMZEL_SLOT(VARL_HTTP_REQ_CTX_set_asn1_body_ocsp, http_req_set_ocsp_body);

// The request context's step function: send the head and body, read and
// check the response head, then collect a DER body or leave it streaming.

namespace {

using tamzel::ascii::is_space;

// Tells a BIO that would block from one that failed or ended; it has to be asked right after the
// operation, before another call on the BIO changes the flags.
bool should_retry(BIO* b) { return BIO_check_flags(b, BIO_FLAGS_SHOULD_RETRY) != 0; }

// Gives the unread bytes of a memory BIO without consuming them. The pointer goes into the BIO's
// own storage, so it holds only until the next write, read or reset; nbio therefore takes a new
// view each time it needs one.
long mem_view(BIO* mem, unsigned char** data) {
    char* p = nullptr;
    long n = BIO_ctrl(mem, BIO_CTRL_INFO, 0, &p);
    *data = reinterpret_cast<unsigned char*>(p);
    return n;
}

// Records the length of the response; refuses one above the maximum or one
// that disagrees with an earlier Content-Length.
bool check_set_resp_len(VARL_HTTP_REQ_CTX* rctx, uint64_t len) {
    if ((rctx->max_resp_len != 0 && len > rctx->max_resp_len) || len > 0xffffffffULL) {
        VARL_RAISE_DATA(ERR_LIB_HTTP, HTTP_R_MAX_RESP_LEN_EXCEEDED, "length=%zu, max=%zu",
                        static_cast<size_t>(len > SIZE_MAX ? SIZE_MAX : len),
                        static_cast<size_t>(rctx->max_resp_len));
        return false;
    }
    // A resp_len of 0 stands for no length yet. With "Content-Length: 270" seen first, a DER
    // header that adds up to 270 passes and one that adds up to 269 is refused.
    if (rctx->resp_len != 0 && rctx->resp_len != len) {
        VARL_RAISE_DATA(ERR_LIB_HTTP, HTTP_R_INCONSISTENT_CONTENT_LENGTH, "ASN.1 length=%zu, Content-Length=%zu",
                        static_cast<size_t>(len), static_cast<size_t>(rctx->resp_len));
        return false;
    }
    rctx->resp_len = static_cast<uint32_t>(len);
    return true;
}

// The status line; sets the next state and whether keep-alive is granted.
void parse_http_line1(VARL_HTTP_REQ_CTX* rctx, char* line) {
    char* code = nullptr;
    char* reason = nullptr;
    bool ok = std::strncmp(line, "HTTP/1.", 7) == 0;
    if (ok) {
        // The minor version sets the starting point: "HTTP/1.1" grants keep-alive and "HTTP/1.0"
        // does not. A Connection header later in the head may change it either way.
        rctx->keep_alive_granted = line[7] > '0' ? 1 : 0;
        char* p = line;
        while (*p != '\0' && !is_space(*p)) ++p;
        while (is_space(*p)) ++p;
        code = p;
        while (*p >= '0' && *p <= '9') ++p;
        // The code needs at least one digit and white space after it. The line end counts as such,
        // so a status line without a reason passes and leaves reason empty.
        ok = p != code && is_space(*p);
        if (ok) {
            *p++ = '\0';
            while (is_space(*p)) ++p;
            reason = p;
            char* end = p + std::strlen(p);
            while (end > reason && is_space(end[-1])) *--end = '\0';
        }
    }
    if (!ok) {
        // The bad line goes into the error text, so bytes outside printable ASCII become spaces
        // and it is cut to 60 characters first.
        for (char* p = line; *p != '\0'; ++p)
            if (static_cast<unsigned char>(*p) < 32 || static_cast<unsigned char>(*p) > 126) *p = ' ';
        if (std::strlen(line) > 60) line[60] = '\0';
        VARL_RAISE_DATA(ERR_LIB_HTTP, HTTP_R_HEADER_PARSE_ERROR, "content=%s", line);
        rctx->state = VARL_HTTP_ST_HEADERS_ERROR;
        return;
    }
    long status = 0;  // saturates: any code too long to convert is none of 200, 301, 302
    for (const char* p = code; *p != '\0'; ++p) status = status > 99999 ? status : status * 10 + (*p - '0');
    if (status == 200) {
        rctx->state = VARL_HTTP_ST_HEADERS;
        return;
    }
    // The error state is set before the redirect test, so a 301 or 302 answer to a POST ends as an
    // error and not as a redirection.
    rctx->state = VARL_HTTP_ST_HEADERS_ERROR;
    if (status == 301 || status == 302) {
        if (!rctx->method_POST) {
            rctx->state = VARL_HTTP_ST_REDIRECT;
            return;
        }
        VARL_RAISE(ERR_LIB_HTTP, HTTP_R_REDIRECTION_NOT_ENABLED);
        return;
    }
    int r = status > 399 ? HTTP_R_RECEIVED_ERROR : HTTP_R_STATUS_CODE_UNSUPPORTED;
    if (*reason == '\0') VARL_RAISE_DATA(ERR_LIB_HTTP, r, "code=%s", code);
    else VARL_RAISE_DATA(ERR_LIB_HTTP, r, "code=%s, reason=%s", code, reason);
}

// Unsigned decimal with nothing after it; saturates instead of wrapping.
bool parse_length(const char* text, uint64_t* out) {
    // Rejects an empty text and a leading sign. The value stops growing once it passes 0xffffffff,
    // so the product stays far below the 64-bit limit, and check_set_resp_len then refuses the
    // number as too long.
    if (*text < '0' || *text > '9') return false;
    uint64_t v = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        v = v > 0xffffffffULL ? v : v * 10 + static_cast<uint64_t>(*text - '0');
    *out = v;
    return *text == '\0';
}

// Outcome of one read step: kRetry makes nbio return -1 so the caller can wait, kEnd covers both
// the end of the data and a read error, and kFailed means the bytes could not be stored.
enum Read { kGot, kRetry, kEnd, kFailed };

bool append(BIO* mem, const char* data, int n) { return BIO_write_bytes(mem, data, n) == n; }

// Fills the buffer from the read BIO and appends it to the memory BIO; kEnd
// when the read BIO has nothing more to give.
Read read_more(VARL_HTTP_REQ_CTX* rctx) {
    char* buf = reinterpret_cast<char*>(rctx->buf);
    int n;
    // For DER the body is wanted in the memory BIO anyway, so the read takes as much as the buffer
    // holds. Otherwise the read goes line by line, so it stops at the end of the head and leaves
    // the body in rbio for the caller to stream.
    if (rctx->expect_asn1) {
        n = BIO_read_bytes(rctx->rbio, buf, rctx->buf_size);
    } else {
        // The mark lets the errors of a gets call that the BIO does not support (-2) be removed
        // before the fallback runs. In the other case only the mark goes, and real read errors
        // stay on the queue.
        ERR_place_mark();
        n = BIO_gets(rctx->rbio, buf, rctx->buf_size);
        if (n == -2) {
            ERR_unwind_to_mark();
            int stored;
            n = bio_get_line_counted(rctx->rbio, buf, rctx->buf_size, &stored);
            // A line cut short by a BIO that would block: every byte that came
            // counts, as if the read had ended there (the head's length limit
            // then holds however the line arrives).
            if (n <= 0 && stored > 0 && should_retry(rctx->rbio)) n = stored;
        } else {
            ERR_drop_last_mark();
        }
    }
    if (n <= 0) return should_retry(rctx->rbio) ? kRetry : kEnd;
    return append(rctx->mem, buf, n) ? kGot : kFailed;
}

// Reads off (and drops) what is left of a redirection's body, never more.
Read discard_more(VARL_HTTP_REQ_CTX* rctx) {
    // The read is capped at what remains of the body, because a byte beyond it would belong to the
    // next response on this connection. With 10000 left and a buffer of 4096 the reads ask for at
    // most 4096, 4096 and 1808.
    int want = rctx->discard_left < static_cast<uint32_t>(rctx->buf_size) ? static_cast<int>(rctx->discard_left)
                                                                            : rctx->buf_size;
    int n = BIO_read_bytes(rctx->rbio, rctx->buf, want);
    if (n <= 0) return should_retry(rctx->rbio) ? kRetry : kEnd;
    rctx->discard_left -= static_cast<uint32_t>(n);
    return kGot;
}

// Hands out the redirection; reusable when the connection stands right after
// the whole response.
int end_redirect(VARL_HTTP_REQ_CTX* rctx, bool reusable) {
    rctx->redirection_url = rctx->location;
    rctx->redirect_reusable = reusable ? 1 : 0;
    rctx->state = VARL_HTTP_ST_ERROR;
    return 0;
}

}  // namespace

// Both texts must end together: the loop stops at the first end, and the final comparison is true
// only if both stand on their NUL. So "Host" equals "HOST" but not "Hosts". Neither argument may
// be null.
extern "C" int varl_http_equal_nocase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (varl_fold_lower(static_cast<unsigned char>(*a)) != varl_fold_lower(static_cast<unsigned char>(*b)))
            return 0;
    return *a == *b;
}

// Runs the request as far as it can without waiting. It returns 1 when the response is ready, 0 on
// failure or for a redirection, and -1 when a BIO would block. All progress is kept in state, pos,
// len_to_send and the memory BIO, so after -1 the same call simply goes on.
extern "C" int VARL_HTTP_REQ_CTX_nbio(VARL_HTTP_REQ_CTX* rctx) {
    if (rctx == nullptr) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (rctx->mem == nullptr || rctx->wbio == nullptr || rctx->rbio == nullptr) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    // Cleared at every step, so a non-null value after the call belongs to this step and no
    // earlier one.
    rctx->redirection_url = nullptr;
    char* buf = reinterpret_cast<char*>(rctx->buf);
    // False means that the next round should work on bytes already in the memory BIO. A read at
    // that point could block, or meet the end of the connection, although the next header line has
    // already arrived.
    bool read_first = true;
    for (;;) {
        // States with the NOREAD bit, such as those that send, skip the read. In the others a
        // plain continue in the switch means "get more input and try again".
        if (read_first && (rctx->state & VARL_HTTP_ST_NOREAD) == 0) {
            Read r = rctx->state == VARL_HTTP_ST_REDIRECT_BODY ? discard_more(rctx) : read_more(rctx);
            if (r == kRetry) return -1;
            if (r == kFailed) return 0;
            if (r == kEnd) {
                // A redirection already known survives a server that closes
                // early; the connection is then of no further use.
                if (rctx->location != nullptr &&
                    (rctx->state == VARL_HTTP_ST_REDIRECT || rctx->state == VARL_HTTP_ST_REDIRECT_BODY))
                    return end_redirect(rctx, false);
                VARL_RAISE(ERR_LIB_HTTP, HTTP_R_FAILED_READING_DATA);
                return 0;
            }
        }
        read_first = true;
        unsigned char* data;
        long have;
        switch (rctx->state) {
        case VARL_HTTP_ST_ERROR:
            return 0;
        case VARL_HTTP_ST_ADD_HDRS:
            // The empty line that ends the head is added only here, which is why headers can be
            // appended up to the first step.
            if (BIO_write_bytes(rctx->mem, "\r\n", 2) != 2) {
                rctx->state = VARL_HTTP_ST_ERROR;
                return 0;
            }
            rctx->state = VARL_HTTP_ST_WRITE_INIT;
            continue;
        case VARL_HTTP_ST_WRITE_INIT:
            // pos now points into the memory BIO's storage, so nothing may be written to that BIO
            // until the head has gone out.
            rctx->len_to_send = static_cast<int32_t>(mem_view(rctx->mem, &rctx->pos));
            rctx->state = VARL_HTTP_ST_WRITE_HDR;
            continue;
        case VARL_HTTP_ST_WRITE_HDR:
        case VARL_HTTP_ST_WRITE_REQ:
            if (rctx->len_to_send > 0) {
                // A short write only moves pos on. If 300 of 500 bytes go out and the next write
                // would block, the next call resumes at byte 300 with 200 left.
                int n = BIO_write_bytes(rctx->wbio, rctx->pos, rctx->len_to_send);
                if (n <= 0) {
                    if (should_retry(rctx->wbio)) return -1;
                    rctx->state = VARL_HTTP_ST_ERROR;
                    return 0;
                }
                rctx->pos += n;
                rctx->len_to_send -= n;
                continue;
            }
            // The head is out, so the memory BIO is emptied: the response is collected in the same
            // BIO, and leftover request bytes would be parsed as its first line.
            if (rctx->state == VARL_HTTP_ST_WRITE_HDR) {
                BIO_ctrl(rctx->mem, BIO_CTRL_RESET, 0, nullptr);
                rctx->state = VARL_HTTP_ST_WRITE_REQ;
            }
            // The body goes out one buffer at a time through the write branch above. Once req
            // reports its end, or if there is none, the flush follows.
            if (rctx->req != nullptr && BIO_ctrl(rctx->req, BIO_CTRL_EOF, 0, nullptr) == 0) {
                int n = BIO_read_bytes(rctx->req, buf, rctx->buf_size);
                if (n <= 0) {
                    if (should_retry(rctx->req)) return -1;
                    VARL_RAISE(ERR_LIB_HTTP, HTTP_R_FAILED_READING_DATA);
                    return 0;
                }
                rctx->pos = rctx->buf;
                rctx->len_to_send = n;
                continue;
            }
            rctx->state = VARL_HTTP_ST_FLUSH;
            continue;
        case VARL_HTTP_ST_FLUSH:
            if (BIO_ctrl(rctx->wbio, BIO_CTRL_FLUSH, 0, nullptr) > 0) {
                rctx->state = VARL_HTTP_ST_FIRSTLINE;
                continue;
            }
            if (should_retry(rctx->wbio)) return -1;
            rctx->state = VARL_HTTP_ST_ERROR;
            return 0;
        case VARL_HTTP_ST_FIRSTLINE:
        case VARL_HTTP_ST_HEADERS:
        case VARL_HTTP_ST_REDIRECT:
        case VARL_HTTP_ST_HEADERS_ERROR: {
            have = mem_view(rctx->mem, &data);
            // Without a full line the loop reads more. The line feed is looked for first because
            // gets on the memory BIO would hand out, and consume, an unfinished line.
            if (have <= 0 || std::memchr(data, '\n', static_cast<size_t>(have)) == nullptr) {
                // A line still unfinished after buf_size bytes ends the request; this bounds the
                // memory a server can fill without ever ending a line.
                if (have >= rctx->buf_size) {
                    rctx->state = VARL_HTTP_ST_ERROR;
                    return 0;
                }
                continue;
            }
            int n = BIO_gets(rctx->mem, buf, rctx->buf_size);
            if (n <= 0) {
                if (should_retry(rctx->mem)) continue;
                rctx->state = VARL_HTTP_ST_ERROR;
                return 0;
            }
            // A line longer than the buffer is refused like one that never ends
            // (taken in two parts, its rest would read as a line of its own).
            if (buf[n - 1] != '\n') {
                rctx->state = VARL_HTTP_ST_ERROR;
                return 0;
            }
            // The lines are read as text below: a NUL would hide what follows it.
            if (std::memchr(buf, '\0', static_cast<size_t>(n)) != nullptr) {
                VARL_RAISE(ERR_LIB_HTTP, HTTP_R_HEADER_PARSE_ERROR);
                rctx->state = VARL_HTTP_ST_ERROR;
                return 0;
            }
            if (rctx->state == VARL_HTTP_ST_FIRSTLINE) {
                parse_http_line1(rctx, buf);
                // The memory BIO may hold further lines of the head, so they are used up before
                // the next read.
                read_first = false;
                continue;
            }
            char* colon = std::strchr(buf, ':');
            char* eol = std::strchr(buf, '\n');
            // Splits "Name: value" in place: the colon becomes the end of the name, leading white
            // space is skipped, and the value stops at CR or, failing that, at LF. Lines without a
            // colon fall through to the test for the end of the head.
            if (colon != nullptr && eol != nullptr && colon < eol) {
                *colon = '\0';
                char* value = colon + 1;
                while (is_space(*value) && *value != '\n') ++value;
                char* end = std::strchr(value, '\r');
                if (end == nullptr) end = std::strchr(value, '\n');
                if (end != nullptr) *end = '\0';
                // Location matters only after a 301 or 302; in a 200 response it is passed over
                // like any unknown header.
                if (rctx->state == VARL_HTTP_ST_REDIRECT && varl_http_equal_nocase(buf, "Location")) {
                    // The first one counts; the rest of the head is still read.
                    if (rctx->location == nullptr && (rctx->location = VARL_strdup(value)) == nullptr) {
                        VARL_RAISE(ERR_LIB_HTTP, ERR_R_MALLOC_FAILURE);
                        return 0;
                    }
                    read_first = false;
                    continue;
                }
                if (rctx->state == VARL_HTTP_ST_HEADERS && rctx->expected_ct != nullptr &&
                    varl_http_equal_nocase(buf, "Content-Type")) {
                    // The whole value is compared, letter case aside. With "a/b" expected, "A/B"
                    // passes and "a/b; c=d" is refused.
                    if (!varl_http_equal_nocase(value, rctx->expected_ct)) {
                        VARL_RAISE_DATA(ERR_LIB_HTTP, HTTP_R_UNEXPECTED_CONTENT_TYPE, "expected=%s, actual=%s",
                                        rctx->expected_ct, value);
                        return 0;
                    }
                    rctx->found_ct = 1;
                }
                // Overrides what the HTTP version implied; values other than keep-alive and close
                // leave it as it was.
                if (varl_http_equal_nocase(buf, "Connection")) {
                    if (varl_http_equal_nocase(value, "keep-alive")) rctx->keep_alive_granted = 1;
                    else if (varl_http_equal_nocase(value, "close")) rctx->keep_alive_granted = 0;
                } else if (varl_http_equal_nocase(buf, "Content-Length") && rctx->state != VARL_HTTP_ST_HEADERS_ERROR) {
                    uint64_t len = 0;
                    if (!parse_length(value, &len)) {
                        VARL_RAISE_DATA(ERR_LIB_HTTP, HTTP_R_ERROR_PARSING_CONTENT_LENGTH, "input=%s", value);
                        return 0;
                    }
                    // This runs before any of the body is collected, so an announced length above
                    // the limit fails at once.
                    if (!check_set_resp_len(rctx, len)) return 0;
                    rctx->length_seen = 1;
                }
                read_first = false;
                continue;
            }
            // Both "\r\n" and a bare "\n" end the head. Other lines without a colon are skipped.
            bool blank = true;
            for (const char* p = buf; *p != '\0'; ++p)
                if (*p != '\r' && *p != '\n') blank = false;
            if (!blank) {
                read_first = false;
                continue;
            }
            // End of the head.
            if (rctx->state == VARL_HTTP_ST_REDIRECT && rctx->location != nullptr) {
                // Only a same-server redirection may reuse the connection, only
                // when the server keeps it open, and only when its body can be
                // delimited.
                if (rctx->location[0] != '/' || !rctx->keep_alive_granted || !rctx->length_seen)
                    return end_redirect(rctx, false);
                have = mem_view(rctx->mem, &data);  // body bytes already read
                // More bytes than the announced length mean that the stream no longer stands at
                // the end of this response, so the connection is not offered for reuse. With a
                // length of 10 and 4 bytes already here, 6 remain to be discarded.
                if (have < 0 || static_cast<uint64_t>(have) > rctx->resp_len) return end_redirect(rctx, false);
                rctx->discard_left = rctx->resp_len - static_cast<uint32_t>(have);
                BIO_ctrl(rctx->mem, BIO_CTRL_RESET, 0, nullptr);
                rctx->state = VARL_HTTP_ST_REDIRECT_BODY;
                // If the whole body has already arrived, discard_left is 0. A read would then ask
                // for 0 bytes and be taken for the end of the connection, and the redirection
                // would wrongly count as not reusable.
                read_first = false;
                continue;
            }
            if (rctx->keep_alive != 0 && !rctx->keep_alive_granted) {
                // With 2 the connection was required, so the refusal fails the request. Otherwise
                // the wish is dropped, and VARL_HTTP_keeps_connection reports 0 from here on.
                if (rctx->keep_alive == 2) {
                    rctx->keep_alive = 0;
                    VARL_RAISE(ERR_LIB_HTTP, HTTP_R_SERVER_CANCELED_CONNECTION);
                    return 0;
                }
                rctx->keep_alive = 0;
            }
            if (rctx->state == VARL_HTTP_ST_HEADERS_ERROR) {
                rctx->state = VARL_HTTP_ST_ERROR;
                return 0;
            }
            if (rctx->expected_ct != nullptr && !rctx->found_ct) {
                VARL_RAISE_DATA(ERR_LIB_HTTP, HTTP_R_MISSING_CONTENT_TYPE, "expected=%s", rctx->expected_ct);
                return 0;
            }
            if (rctx->state == VARL_HTTP_ST_REDIRECT) {
                VARL_RAISE(ERR_LIB_HTTP, HTTP_R_MISSING_REDIRECT_LOCATION);
                return 0;
            }
            // For a streamed body the work ends with the head: the line reads stopped at the empty
            // line, and the caller reads the rest from rbio.
            if (!rctx->expect_asn1) {
                rctx->state = VARL_HTTP_ST_STREAM;
                return 1;
            }
            rctx->state = VARL_HTTP_ST_ASN1_HEADER;
            // The bulk reads used for DER may have brought in the start of the body, or all of it,
            // along with the head; waiting for more could then block for bytes that never come.
            read_first = false;
            continue;
        }
        case VARL_HTTP_ST_ASN1_HEADER: {
            have = mem_view(rctx->mem, &data);
            if (have < 2) continue;
            // 0x30 is the DER tag of a SEQUENCE, the only outer type accepted.
            if (data[0] != 0x30) {
                VARL_RAISE(ERR_LIB_HTTP, HTTP_R_MISSING_ASN1_ENCODING);
                return 0;
            }
            uint64_t total;
            // Short form: the second byte is the content length itself, so 30 26 announces 38
            // bytes and 40 in total with the two header bytes.
            if (data[1] < 0x80) {
                total = data[1] + 2U;
            } else {
                // Long form: the low seven bits count the length bytes. Waiting for 6 bytes covers
                // the largest header accepted, 2 plus 4. For 30 82 01 0a the count is 2, v is 266
                // and the total 270.
                if (have <= 5) continue;
                unsigned count = data[1] & 0x7f;
                if (count == 0 || count > 4) {
                    VARL_RAISE(ERR_LIB_HTTP, HTTP_R_ERROR_PARSING_ASN1_LENGTH);
                    return 0;
                }
                uint64_t v = 0;
                for (unsigned i = 0; i < count; ++i) v = (v << 8) | data[2 + i];
                total = 2 + count + v;  // at most 2^32 + 5: no wrap in 64 bits
            }
            if (!check_set_resp_len(rctx, total)) return 0;
            rctx->state = VARL_HTTP_ST_ASN1_CONTENT;
            read_first = false;
            continue;
        }
        // Reaching 0 means that the response was read to its exact end, which is what makes the
        // connection reusable. Until then each round discards another piece.
        case VARL_HTTP_ST_REDIRECT_BODY:
            if (rctx->discard_left == 0) return end_redirect(rctx, true);
            continue;
        default:
            have = mem_view(rctx->mem, &data);
            // The DER value is complete once the memory BIO holds resp_len bytes; this is the
            // total computed from the DER header, including the header itself.
            if (have >= 0 && static_cast<uint64_t>(have) >= rctx->resp_len) {
                rctx->state = VARL_HTTP_ST_ASN1_DONE;
                return 1;
            }
            continue;
        }
    }
}

// One step plus decoding, for contexts that expect DER. -1 and 0 come through from nbio with *pval
// null, so a caller can poll it. On 1 with a pval the caller owns the decoded value.
extern "C" int VARL_HTTP_REQ_CTX_step_decode(VARL_HTTP_REQ_CTX* rctx, ASN1_VALUE** pval, const ASN1_ITEM* it) {
    if (pval != nullptr) *pval = nullptr;
    int rv = VARL_HTTP_REQ_CTX_nbio(rctx);
    if (rv != 1) return rv;
    unsigned char* data;
    long len = mem_view(rctx->mem, &data);
    const unsigned char* p = data;
    // The decoder advances p and not data. It works on the view of the memory BIO, which is left
    // unread.
    ASN1_VALUE* v = ASN1_item_decode(nullptr, &p, len, it);
    if (pval != nullptr) *pval = v;
    return v != nullptr ? 1 : 0;
}

// Steps the request to its end, waiting on rbio until max_time whenever it would block. The BIO
// returned is borrowed from the context: rbio for a streamed body, the memory BIO for DER.
// VARL_HTTP_exchange adds a reference for its callers.
extern "C" BIO* VARL_HTTP_REQ_CTX_exchange(VARL_HTTP_REQ_CTX* rctx) {
    if (rctx == nullptr) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    int rv;
    while ((rv = VARL_HTTP_REQ_CTX_nbio(rctx)) == -1)
        if (BIO_wait(rctx->rbio, rctx->max_time, 100) <= 0) return nullptr;
    if (rv == 1) return rctx->state == VARL_HTTP_ST_STREAM ? rctx->rbio : rctx->mem;
    // A redirection is not an error here, so nothing is raised for it. Unsent bytes still counted
    // in len_to_send show that the failure came while sending.
    if (rctx->redirection_url == nullptr)
        VARL_RAISE(ERR_LIB_HTTP, rctx->len_to_send > 0 ? HTTP_R_ERROR_SENDING : HTTP_R_ERROR_RECEIVING);
    return nullptr;
}

TAMZEL_SLOT(VARL_HTTP_REQ_CTX_nbio, VARL_HTTP_REQ_CTX_nbio);
TAMZEL_SLOT(VARL_HTTP_REQ_CTX_step_decode, VARL_HTTP_REQ_CTX_step_decode);
TAMZEL_SLOT(VARL_HTTP_REQ_CTX_exchange, VARL_HTTP_REQ_CTX_exchange);

// Connections: proxy choice from the arguments or the environment, opening
// a context directly or through a proxy, one request and its exchange.

namespace {

// Header list entries share the configuration entry's layout.
struct HeaderEntry {
    char* section;
    char* name;
    char* value;
};

// The lower-case name wins whenever it is set, even to an empty text. An empty http_proxy
// therefore hides HTTP_PROXY, and VARL_HTTP_choose_proxy then turns the empty value into no proxy.
const char* env_first(const char* lower, const char* upper) {
    const char* v = tamzel::rt::getenv(lower);
    return v != nullptr ? v : tamzel::rt::getenv(upper);
}

bool is_sep(char c) { return c == ' ' || c == ','; }

// server as a whole entry of a list separated by spaces or commas.
bool listed(const char* list, const char* server) {
    size_t n = std::strlen(server);
    // strstr finds an empty text at every position, so it is ruled out first.
    if (n == 0) return false;
    for (const char* p = list; (p = std::strstr(p, server)) != nullptr; ++p)
        if ((p == list || is_sep(p[-1])) && (p[n] == '\0' || is_sep(p[n]))) return true;
    return false;
}

// Does not free an old value, so the field must still be empty, as it is in a new context. A null
// text is a success that leaves the field null.
bool replace_copy(char** field, const char* text) {
    if (text == nullptr) return true;
    *field = VARL_strdup(text);
    return *field != nullptr;
}

}  // namespace

// Null means a direct connection. Otherwise the result is borrowed, either the proxy argument or
// the environment's value, so it has to be copied before anything else looks up the environment;
// VARL_HTTP_open does so at once.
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
    // An empty proxy text switches the proxy off, and so does a server named in the exclusions.
    // The comparison happens here because excl_copy, which no_proxy may point to, is freed on the
    // next line.
    if (proxy != nullptr && (*proxy == '\0' || server == nullptr || (no_proxy != nullptr && listed(no_proxy, server))))
        proxy = nullptr;
    VARL_free(excl_copy);
    return proxy;
}

// Connects, or takes over the caller's BIOs, and returns a context ready for
// VARL_HTTP_set1_request. A connection made here belongs to the context; a bio passed in stays the
// caller's, on failure too. use_ssl needs the callback, which has to add the TLS layer.
extern "C" VARL_HTTP_REQ_CTX* VARL_HTTP_open(const char* server, const char* port, const char* proxy,
                                             const char* no_proxy, int use_ssl, BIO* bio, BIO* rbio,
                                             VARL_HTTP_bio_cb_t bio_update_fn, void* arg, int buf_size,
                                             int overall_timeout) {
    if (use_ssl && bio_update_fn == nullptr) {
        VARL_RAISE(ERR_LIB_HTTP, HTTP_R_TLS_NOT_ENABLED);
        return nullptr;
    }
    // A separate rbio makes sense only next to a bio and without a callback, which could wrap just
    // one of the two. A caller's bio excludes proxy arguments because no connection is opened
    // here.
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
        // The default port is filled in only when the server text has no colon: "host" gets one,
        // while "host:8080" keeps its own and port stays null.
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
        // With a proxy the connection goes to the proxy's host and port. The server is then named
        // only in the request or, for TLS, is left to the callback.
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
    // Errors queued from here on are removed if the open succeeds, for example those of connection
    // attempts that were retried. On failure only the mark is dropped, so the caller still sees
    // them.
    ERR_place_mark();
    // Releases the chain only if it was created here. cbio is captured by reference, so after the
    // callback this is the chain with the layers it added.
    auto give_up = [&]() -> VARL_HTTP_REQ_CTX* {
        if (bio == nullptr) BIO_release_chain(cbio);
        VARL_free(proxy_copy);
        ERR_drop_last_mark();
        return nullptr;
    };
    if (rbio == nullptr && BIO_do_connect_retry(cbio, overall_timeout, -1) <= 0) return give_up();
    if (bio_update_fn != nullptr) {
        // The third argument, 1, means connecting; VARL_HTTP_finish passes 0 for the other end.
        // The callback may return a new top BIO, which takes the place of cbio.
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
    // The copy now belongs to the context. From here on failures must go through destroy and not
    // give_up, which would free the copy and the connection a second time.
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

// Builds a whole request on an open context, and can be called again for the next one. The method
// follows from req: POST with a body, GET without. The order of the steps is fixed: the request
// line creates the memory BIO, then come the headers, the expectations and the body.
extern "C" int VARL_HTTP_set1_request(VARL_HTTP_REQ_CTX* rctx, const char* path, const VARNEL_PTR_STACK* headers,
                                      const char* content_type, BIO* req, const char* expected_content_type,
                                      int expect_asn1, size_t max_resp_len, int timeout, int keep_alive) {
    if (rctx == nullptr) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // A plain HTTP proxy needs the absolute URL in the request line to know where to forward. For
    // TLS the request reaches the server itself, so the path is enough.
    bool via_http_proxy = rctx->proxy != nullptr && !rctx->use_ssl;
    if (via_http_proxy && rctx->server == nullptr) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    // 0 is the context's default limit, never "unlimited".
    VARL_HTTP_REQ_CTX_set_max_response_length(rctx, static_cast<unsigned long>(max_resp_len));
    if (!VARL_HTTP_REQ_CTX_set_request_line(rctx, req != nullptr, via_http_proxy ? rctx->server : nullptr, rctx->port,
                                            path))
        return 0;
    bool host_given = false;
    for (int i = 0; i < tamzel::Stack<HeaderEntry>::count(headers); ++i) {
        auto* h = tamzel::Stack<HeaderEntry>::value(headers, i);
        if (h == nullptr || h->name == nullptr) continue;
        // A Host entry in the caller's list, in any letter case, replaces the one that would be
        // added below.
        if (varl_http_equal_nocase(h->name, "host")) host_given = true;
        if (!VARL_HTTP_REQ_CTX_add1_header(rctx, h->name, h->value)) return 0;
    }
    if (!host_given && rctx->server != nullptr && *rctx->server != '\0' &&
        !VARL_HTTP_REQ_CTX_add1_header(rctx, "Host", rctx->server))
        return 0;
    // The expectations come first because varl_http_set1_content reads keep_alive to decide on the
    // Connection header.
    return VARL_HTTP_REQ_CTX_set_expected(rctx, expected_content_type, expect_asn1, timeout, keep_alive) &&
           varl_http_set1_content(rctx, content_type, req);
}

// A response comes with a reference of its own, so it outlives the context. A null result with
// *redirection_url set is a redirection, and the caller frees that copy. Without a redirection_url
// a redirection is raised as an error.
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
        BIO_format_into(where, sizeof where, "server=http%s://%s%s%s", rctx->use_ssl ? "s" : "",
                        rctx->server != nullptr ? rctx->server : "", port != nullptr ? ":" : "",
                        port != nullptr ? port : "");
        if (rctx->proxy != nullptr) ERR_append_data(3, where, " proxy=", rctx->proxy);
        else ERR_append_data(1, where);
    }
    return nullptr;
}

// Ends the life of the context and, if it owns it, the connection. The callback runs first, while
// the BIO still exists, and may remove its layers; the BIO it returns is what destroy then
// releases. A null from it gives 0, but the context is destroyed all the same. A null context
// gives 1.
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

// Reads keep_alive and not keep_alive_granted: nbio clears the first when the server declines, so
// after a response it holds what was both asked for and granted.
extern "C" int VARL_HTTP_keeps_connection(const VARL_HTTP_REQ_CTX* rctx) {
    return rctx != nullptr && rctx->keep_alive != 0 ? 1 : 0;
}

TAMZEL_SLOT(VARL_HTTP_choose_proxy, VARL_HTTP_choose_proxy);
TAMZEL_SLOT(VARL_HTTP_open, VARL_HTTP_open);
TAMZEL_SLOT(VARL_HTTP_set1_request, VARL_HTTP_set1_request);
TAMZEL_SLOT(VARL_HTTP_exchange, VARL_HTTP_exchange);
TAMZEL_SLOT(VARL_HTTP_finish, VARL_HTTP_finish);
TAMZEL_SLOT(VARL_HTTP_keeps_connection, VARL_HTTP_keeps_connection);

// Whole transfers: a GET that follows redirections, and a request that may
// keep its connection for the next one.

namespace {

constexpr int kMaxRedirects = VARL_HTTP_DEFAULT_MAX_REDIRECTS;

// Compares exactly, letter case included; a text shorter than the prefix does not match.
bool starts_with(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// n_redir counts this one: the 50th redirection is refused.
bool redirection_ok(int n_redir, const char* old_url, const char* new_url) {
    if (n_redir >= kMaxRedirects) {
        VARL_RAISE(ERR_LIB_HTTP, HTTP_R_TOO_MANY_REDIRECTIONS);
        return false;
    }
    // A path keeps the scheme of the current URL, so the test against a step down from HTTPS is
    // needed only for full URLs.
    if (*new_url == '/') return true;  // same server
    if (starts_with(old_url, VARL_HTTP_PREFIX_HTTPS) && !starts_with(new_url, VARL_HTTP_PREFIX_HTTPS)) {
        VARL_RAISE(ERR_LIB_HTTP, HTTP_R_REDIRECTION_FROM_HTTPS_TO_HTTP);
        return false;
    }
    return true;
}

// Seconds left for the next open; false when the total deadline passed.
bool may_still_retry(time_t max_time, int* ptimeout) {
    // Without a deadline *ptimeout keeps its value. Otherwise it shrinks with each redirection: a
    // deadline of 1060 at time 1045 leaves 15 seconds for the next open.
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
    // The first 1 is for the colon between host and port, the last for the closing NUL.
    size_t n = std::strlen(scheme) + std::strlen(host) + 1 + std::strlen(port) + std::strlen(path) + 1;
    char* url = static_cast<char*>(VARL_malloc(n));
    if (url == nullptr) return nullptr;
    BIO_format_into(url, n, "%s%s:%s%s", scheme, host, port, path);
    return url;
}

}  // namespace

// Fetches a URL and follows redirections. The outer loop runs once per connection, the inner one
// once per request on the same connection. The caller owns the response returned; null means
// failure.
extern "C" BIO* VARL_HTTP_get(const char* url, const char* proxy, const char* no_proxy, BIO* bio, BIO* rbio,
                              VARL_HTTP_bio_cb_t bio_update_fn, void* arg, int buf_size,
                              const VARNEL_PTR_STACK* headers, const char* expected_content_type, int expect_asn1,
                              size_t max_resp_len, int timeout) {
    // The deadline is fixed once, so all redirections together share the timeout and none starts
    // it afresh.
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
            // The timeout of -1 makes each request take over the deadline that VARL_HTTP_open set
            // for this connection.
            if (rctx != nullptr && !VARL_HTTP_set1_request(rctx, path, headers, nullptr, nullptr, expected_content_type,
                                                           expect_asn1, max_resp_len, -1, 0)) {
                VARL_HTTP_REQ_CTX_destroy(rctx);
                rctx = nullptr;
            }
            if (rctx != nullptr) resp = VARL_HTTP_exchange(rctx, &redirection);
            VARL_free(path);
            path = nullptr;
            // Both a response and a real failure end here. rctx is still open in the first case,
            // and the code after done finishes it.
            if (resp != nullptr || redirection == nullptr) goto done;
            ++n_redirs;
            if (!redirection_ok(n_redirs, current, redirection) || !may_still_retry(max_time, &timeout)) {
                VARL_free(redirection);
                goto done;
            }
            // Rewinds the caller's own BIO before it serves the next request.
            if (bio != nullptr) BIO_ctrl(bio, BIO_CTRL_RESET, 0, nullptr);
            VARL_free(current);
            current = redirection;
            if (*redirection == '/') {
                // host and port are still those of the current URL, which is why they are freed
                // only after the inner loop. The new absolute URL is built before redirection is
                // freed or becomes the next path.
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
// Every exit of the loop meets here. The pointers are set to null whenever their text is freed or
// handed on, so nothing is freed twice.
done:
    VARL_free(current);
    VARL_free(path);
    VARL_free(host);
    VARL_free(port);
    // If the closing callback fails, a response already received is dropped too, so the caller
    // sees the failure.
    if (rctx != nullptr && !VARL_HTTP_finish(rctx, resp != nullptr)) {
        BIO_release(resp);
        resp = nullptr;
    }
    return resp;
}

// One request without following redirections, on the context in *prctx or on a new one. Afterwards
// *prctx holds the context if the connection stays open and null if it was closed, so passing the
// same variable again works in both cases.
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
        // A new context already counts the timeout in its total deadline, and -1 takes that over.
        // A reused context gets a fresh one from the timeout argument.
        timeout = -1;
    }
    BIO* resp = nullptr;
    if (VARL_HTTP_set1_request(rctx, path, headers, content_type, req, expected_content_type, expect_asn1, max_resp_len,
                               timeout, keep_alive))
        resp = VARL_HTTP_exchange(rctx, nullptr);
    if (resp != nullptr && VARL_HTTP_keeps_connection(rctx)) {
        if (prctx != nullptr) {
            *prctx = rctx;
            // A streamed response is the connection's own read BIO, so it has to be read to its
            // end before the next request uses the context. A DER response sits in its own memory
            // BIO.
            return resp;
        }
    }
    if (!VARL_HTTP_finish(rctx, resp != nullptr)) {
        BIO_release(resp);
        resp = nullptr;
    }
    // The context was destroyed by VARL_HTTP_finish, so the caller must not keep the old pointer.
    if (prctx != nullptr) *prctx = nullptr;
    return resp;
}

// A tunnel through an HTTP proxy: CONNECT with optional Basic credentials
// (RFC 7231 section 4.3.6, RFC 7617), leaving the BIO after the proxy's head.

namespace {

constexpr int kLineSize = 8192;

// Writes "Proxy-Authorization: Basic <user:pass in base64>"; both texts are wiped.
bool put_credentials(BIO* out, const char* user, const char* pass) {
    if (pass == nullptr) pass = "";
    size_t ul = std::strlen(user), pl = std::strlen(pass);
    size_t plain_len = ul + 1 + pl;
    // Keeps the coded length, about four thirds of the plain one, and the cast to int below within
    // range.
    if (plain_len > 0x3fffffff) return false;
    // Base64 turns each started group of 3 bytes into 4 characters, plus 1 for the NUL.
    // "user:pass" has 9 bytes, so 4 * 3 + 1 = 13.
    size_t coded_len = 4 * ((plain_len + 2) / 3) + 1;
    char* plain = static_cast<char*>(VARL_malloc(plain_len + 1));
    char* coded = static_cast<char*>(VARL_malloc(coded_len));
    bool ok = plain != nullptr && coded != nullptr;
    if (ok) {
        std::memcpy(plain, user, ul);
        plain[ul] = ':';
        std::memcpy(plain + ul + 1, pass, pl);
        EVP_Base64EncodeBlock(reinterpret_cast<unsigned char*>(coded), reinterpret_cast<unsigned char*>(plain),
                              static_cast<int>(plain_len));
        ok = BIO_format(out, "Proxy-Authorization: Basic %s\r\n", coded) > 0;
    }
    // The coded form reveals the password as easily as the plain one, so both are wiped over their
    // full allocated size, on failure as well.
    if (plain != nullptr) VARL_clear_free(plain, plain_len + 1);
    if (coded != nullptr) VARL_clear_free(coded, coded_len);
    return ok;
}

// Removes blanks and line ends in place, so the proxy's reason fits into a one-line message; a
// text of nothing else becomes empty.
void trim_end(char* s) {
    size_t n = std::strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n')) s[--n] = '\0';
}

}  // namespace

// Returns 1 when the proxy accepted the tunnel. The bio stays the caller's in every case. bio_err
// is optional and gets readable messages that start with prog, which is why prog is then required.
extern "C" int VARL_HTTP_proxy_connect(BIO* bio, const char* server, const char* port, const char* proxyuser,
                                       const char* proxypass, int timeout, BIO* bio_err, const char* prog) {
    if (bio == nullptr || server == nullptr || (bio_err != nullptr && prog == nullptr)) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // Text from the caller must not add lines to the request.
    if (!varl_http_text_clean(server) || !varl_http_text_clean(port) || !varl_http_text_clean(proxyuser) ||
        !varl_http_text_clean(proxypass)) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    if (port == nullptr || *port == '\0') port = VARL_HTTPS_PORT;
    time_t max_time = timeout > 0 ? tamzel::rt::time(nullptr) + timeout : 0;
    char* mbuf = static_cast<char*>(VARL_malloc(kLineSize));
    // The buffering filter gathers the request into larger writes and makes line reads possible on
    // a BIO that may not offer them.
    BIO* fbio = BIO_create(BIO_filter_buffer());
    if (mbuf == nullptr || fbio == nullptr) {
        if (bio_err != nullptr) BIO_format(bio_err, "%s: out of memory", prog);
        VARL_free(mbuf);
        BIO_release(fbio);
        return 0;
    }
    BIO_chain_append(fbio, bio);
    int ret = 0;
    BIO_format(fbio, "CONNECT %s:%s HTTP/1.0\r\n", server, port);
    BIO_format(fbio, "Proxy-Connection: Keep-Alive\r\n");
    if (proxyuser != nullptr && !put_credentials(fbio, proxyuser, proxypass)) goto end;
    BIO_format(fbio, "\r\n");
    while (BIO_ctrl(fbio, BIO_CTRL_FLUSH, 0, nullptr) == 0 && BIO_check_flags(fbio, BIO_FLAGS_SHOULD_RETRY)) {
    }
    for (;;) {
        int rv = BIO_wait(fbio, max_time, 100);
        if (rv <= 0) {
            if (bio_err != nullptr)
                BIO_format(bio_err, "%s: HTTP CONNECT %s\n", prog, rv == 0 ? "timed out" : "failed waiting for data");
            goto end;
        }
        int n = BIO_gets(fbio, mbuf, kLineSize);
        // 13 is the length of the shortest full status line, "HTTP/1.0 200\n". Shorter lines are
        // passed over, and the fixed offsets used below stay inside what was read.
        if (n >= 13) break;
        if (n <= 0 && !BIO_check_flags(fbio, BIO_FLAGS_SHOULD_RETRY)) {
            // The proxy closed without an answer.
            if (bio_err != nullptr) BIO_format(bio_err, "%s: HTTP CONNECT failed, non-HTTP response\n", prog);
            VARL_RAISE(ERR_LIB_HTTP, HTTP_R_HEADER_PARSE_ERROR);
            goto end;
        }
    }
    if (std::strncmp(mbuf, "HTTP/", 5) != 0) {
        VARL_RAISE(ERR_LIB_HTTP, HTTP_R_HEADER_PARSE_ERROR);
        if (bio_err != nullptr) BIO_format(bio_err, "%s: HTTP CONNECT failed, non-HTTP response\n", prog);
        goto end;
    }
    if (std::strncmp(mbuf + 5, "1.", 2) != 0) {
        VARL_RAISE(ERR_LIB_HTTP, HTTP_R_RECEIVED_WRONG_HTTP_VERSION);
        if (bio_err != nullptr) BIO_format(bio_err, "%s: HTTP CONNECT failed, bad HTTP version %.*s\n", prog, 3, mbuf + 5);
        goto end;
    }
    // Offset 8 is just after "HTTP/1.x". The text " 200 OK" passes, as does any other code that
    // starts with 2; " 407 ..." is reported with its reason.
    if (std::strncmp(mbuf + 8, " 2", 2) != 0) {
        char* reason = mbuf + 8;  // the text after the version, leading space included
        trim_end(reason);
        VARL_RAISE_DATA(ERR_LIB_HTTP, HTTP_R_CONNECT_FAILURE, "reason=%s", reason);
        if (bio_err != nullptr) BIO_format(bio_err, "%s: HTTP CONNECT failed, reason=%s\n", prog, reason);
        goto end;
    }
    // Drop the rest of the head, up to the empty line.
    for (;;) {
        int n = BIO_gets(fbio, mbuf, kLineSize);
        if (n <= 0 && BIO_check_flags(fbio, BIO_FLAGS_SHOULD_RETRY) && BIO_wait(fbio, max_time, 100) > 0) continue;
        if (n <= 2) break;
    }
    ret = 1;
end:
    BIO_ctrl(fbio, BIO_CTRL_FLUSH, 0, nullptr);
    // Takes the filter out of the chain first, so that its release does not touch the caller's bio
    // below it.
    BIO_unlink(fbio);
    BIO_release(fbio);
    VARL_free(mbuf);
    return ret;
}

TAMZEL_SLOT(VARL_HTTP_proxy_connect, VARL_HTTP_proxy_connect);
