// The request context's step function: send the head and body, read and
// check the response head, then collect a DER body or leave it streaming.
#include <cstring>

#include "internal/ctype.h"
#include "internal/err.h"
#include "internal/http.h"
#include "internal/mem.h"
#include "internal/slots.h"

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

bool should_retry(BIO* b) { return BIO_check_flags(b, BIO_FLAGS_SHOULD_RETRY) != 0; }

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
        rctx->keep_alive_granted = line[7] > '0' ? 1 : 0;
        char* p = line;
        while (*p != '\0' && !is_space(*p)) ++p;
        while (is_space(*p)) ++p;
        code = p;
        while (*p >= '0' && *p <= '9') ++p;
        ok = p != code && p - code <= 9 && is_space(*p);
        if (ok) {
            *p++ = '\0';
            while (is_space(*p)) ++p;
            reason = p;
            char* end = p + std::strlen(p);
            while (end > reason && is_space(end[-1])) *--end = '\0';
        }
    }
    if (!ok) {
        for (char* p = line; *p != '\0'; ++p)
            if (static_cast<unsigned char>(*p) < 32 || static_cast<unsigned char>(*p) > 126) *p = ' ';
        if (std::strlen(line) > 60) line[60] = '\0';
        VARL_RAISE_DATA(ERR_LIB_HTTP, HTTP_R_HEADER_PARSE_ERROR, "content=%s", line);
        rctx->state = VARL_HTTP_ST_HEADERS_ERROR;
        return;
    }
    long status = 0;
    for (const char* p = code; *p != '\0'; ++p) status = status * 10 + (*p - '0');
    if (status == 200) {
        rctx->state = VARL_HTTP_ST_HEADERS;
        return;
    }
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
    if (*text < '0' || *text > '9') return false;
    uint64_t v = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        v = v > 0xffffffffULL ? v : v * 10 + static_cast<uint64_t>(*text - '0');
    *out = v;
    return *text == '\0';
}

enum Read { kGot, kRetry, kEnd, kFailed };

bool append(BIO* mem, const char* data, int n) { return BIO_write_bytes(mem, data, n) == n; }

// Fills the buffer from the read BIO and appends it to the memory BIO; kEnd
// when the read BIO has nothing more to give.
Read read_more(VARL_HTTP_REQ_CTX* rctx) {
    char* buf = reinterpret_cast<char*>(rctx->buf);
    int n;
    if (rctx->expect_asn1) {
        n = BIO_read_bytes(rctx->rbio, buf, rctx->buf_size);
    } else {
        ERR_place_mark();
        n = BIO_gets(rctx->rbio, buf, rctx->buf_size);
        if (n == -2) {
            ERR_unwind_to_mark();
            n = BIO_get_line(rctx->rbio, buf, rctx->buf_size);
            // A line cut short by a BIO that would block: keep what came.
            if (n <= 0 && should_retry(rctx->rbio) && !append(rctx->mem, buf, static_cast<int>(std::strlen(buf))))
                return kFailed;
        } else {
            ERR_drop_last_mark();
        }
    }
    if (n <= 0) return should_retry(rctx->rbio) ? kRetry : kEnd;
    return append(rctx->mem, buf, n) ? kGot : kFailed;
}

// Reads off (and drops) what is left of a redirection's body, never more.
Read discard_more(VARL_HTTP_REQ_CTX* rctx) {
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

extern "C" int varl_http_equal_nocase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (varl_fold_lower(static_cast<unsigned char>(*a)) != varl_fold_lower(static_cast<unsigned char>(*b)))
            return 0;
    return *a == *b;
}

extern "C" int VARL_HTTP_REQ_CTX_nbio(VARL_HTTP_REQ_CTX* rctx) {
    if (rctx == nullptr) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (rctx->mem == nullptr || rctx->wbio == nullptr || rctx->rbio == nullptr) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    rctx->redirection_url = nullptr;
    char* buf = reinterpret_cast<char*>(rctx->buf);
    bool read_first = true;
    for (;;) {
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
            if (BIO_write_bytes(rctx->mem, "\r\n", 2) != 2) {
                rctx->state = VARL_HTTP_ST_ERROR;
                return 0;
            }
            rctx->state = VARL_HTTP_ST_WRITE_INIT;
            continue;
        case VARL_HTTP_ST_WRITE_INIT:
            rctx->len_to_send = static_cast<int32_t>(mem_view(rctx->mem, &rctx->pos));
            rctx->state = VARL_HTTP_ST_WRITE_HDR;
            continue;
        case VARL_HTTP_ST_WRITE_HDR:
        case VARL_HTTP_ST_WRITE_REQ:
            if (rctx->len_to_send > 0) {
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
            if (rctx->state == VARL_HTTP_ST_WRITE_HDR) {
                BIO_ctrl(rctx->mem, BIO_CTRL_RESET, 0, nullptr);
                rctx->state = VARL_HTTP_ST_WRITE_REQ;
            }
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
            if (have <= 0 || std::memchr(data, '\n', static_cast<size_t>(have)) == nullptr) {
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
            if (rctx->state == VARL_HTTP_ST_FIRSTLINE) {
                parse_http_line1(rctx, buf);
                read_first = false;
                continue;
            }
            char* colon = std::strchr(buf, ':');
            char* eol = std::strchr(buf, '\n');
            if (colon != nullptr && eol != nullptr && colon < eol) {
                *colon = '\0';
                char* value = colon + 1;
                while (is_space(*value) && *value != '\n') ++value;
                char* end = std::strchr(value, '\r');
                if (end == nullptr) end = std::strchr(value, '\n');
                if (end != nullptr) *end = '\0';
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
                    if (!varl_http_equal_nocase(value, rctx->expected_ct)) {
                        VARL_RAISE_DATA(ERR_LIB_HTTP, HTTP_R_UNEXPECTED_CONTENT_TYPE, "expected=%s, actual=%s",
                                        rctx->expected_ct, value);
                        return 0;
                    }
                    rctx->found_ct = 1;
                }
                if (varl_http_equal_nocase(buf, "Connection")) {
                    if (varl_http_equal_nocase(value, "keep-alive")) rctx->keep_alive_granted = 1;
                    else if (varl_http_equal_nocase(value, "close")) rctx->keep_alive_granted = 0;
                } else if (varl_http_equal_nocase(buf, "Content-Length") && rctx->state != VARL_HTTP_ST_HEADERS_ERROR) {
                    uint64_t len = 0;
                    if (!parse_length(value, &len)) {
                        VARL_RAISE_DATA(ERR_LIB_HTTP, HTTP_R_ERROR_PARSING_CONTENT_LENGTH, "input=%s", value);
                        return 0;
                    }
                    if (!check_set_resp_len(rctx, len)) return 0;
                    rctx->length_seen = 1;
                }
                read_first = false;
                continue;
            }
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
                if (have < 0 || static_cast<uint64_t>(have) > rctx->resp_len) return end_redirect(rctx, false);
                rctx->discard_left = rctx->resp_len - static_cast<uint32_t>(have);
                BIO_ctrl(rctx->mem, BIO_CTRL_RESET, 0, nullptr);
                rctx->state = VARL_HTTP_ST_REDIRECT_BODY;
                read_first = false;
                continue;
            }
            if (rctx->keep_alive != 0 && !rctx->keep_alive_granted) {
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
            if (!rctx->expect_asn1) {
                rctx->state = VARL_HTTP_ST_STREAM;
                return 1;
            }
            rctx->state = VARL_HTTP_ST_ASN1_HEADER;
            read_first = false;
            continue;
        }
        case VARL_HTTP_ST_ASN1_HEADER: {
            have = mem_view(rctx->mem, &data);
            if (have < 2) continue;
            if (data[0] != 0x30) {
                VARL_RAISE(ERR_LIB_HTTP, HTTP_R_MISSING_ASN1_ENCODING);
                return 0;
            }
            uint64_t total;
            if (data[1] < 0x80) {
                total = data[1] + 2U;
            } else {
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
        case VARL_HTTP_ST_REDIRECT_BODY:
            if (rctx->discard_left == 0) return end_redirect(rctx, true);
            continue;
        default:
            have = mem_view(rctx->mem, &data);
            if (have >= 0 && static_cast<uint64_t>(have) >= rctx->resp_len) {
                rctx->state = VARL_HTTP_ST_ASN1_DONE;
                return 1;
            }
            continue;
        }
    }
}

extern "C" int VARL_HTTP_REQ_CTX_step_decode(VARL_HTTP_REQ_CTX* rctx, ASN1_VALUE** pval, const ASN1_ITEM* it) {
    if (pval != nullptr) *pval = nullptr;
    int rv = VARL_HTTP_REQ_CTX_nbio(rctx);
    if (rv != 1) return rv;
    unsigned char* data;
    long len = mem_view(rctx->mem, &data);
    const unsigned char* p = data;
    ASN1_VALUE* v = ASN1_item_decode(nullptr, &p, len, it);
    if (pval != nullptr) *pval = v;
    return v != nullptr ? 1 : 0;
}

extern "C" BIO* VARL_HTTP_REQ_CTX_exchange(VARL_HTTP_REQ_CTX* rctx) {
    if (rctx == nullptr) {
        VARL_RAISE(ERR_LIB_HTTP, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    int rv;
    while ((rv = VARL_HTTP_REQ_CTX_nbio(rctx)) == -1)
        if (BIO_wait(rctx->rbio, rctx->max_time, 100) <= 0) return nullptr;
    if (rv == 1) return rctx->state == VARL_HTTP_ST_STREAM ? rctx->rbio : rctx->mem;
    if (rctx->redirection_url == nullptr)
        VARL_RAISE(ERR_LIB_HTTP, rctx->len_to_send > 0 ? HTTP_R_ERROR_SENDING : HTTP_R_ERROR_RECEIVING);
    return nullptr;
}

TAMZEL_SLOT(3978, VARL_HTTP_REQ_CTX_nbio);
TAMZEL_SLOT(3979, VARL_HTTP_REQ_CTX_step_decode);
TAMZEL_SLOT(5410, VARL_HTTP_REQ_CTX_exchange);
