// A tunnel through an HTTP proxy: CONNECT with optional Basic credentials
// (RFC 7231 section 4.3.6, RFC 7617), leaving the BIO after the proxy's head.
#include <cstring>

#include "internal/err.h"
#include "internal/http.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "src/runtime.h"

namespace {

constexpr int kLineSize = 8192;

// Standard base64 with "=" fill (RFC 4648 section 4); out holds 4 * ((n + 2) / 3) + 1 bytes.
void base64(const unsigned char* in, size_t n, char* out) {  // CT: none; lengths only
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (; n >= 3; in += 3, n -= 3) {
        uint32_t v = (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
        *out++ = kAlphabet[v >> 18];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = kAlphabet[v & 63];
    }
    if (n > 0) {
        uint32_t v = (uint32_t{in[0]} << 16) | (n == 2 ? uint32_t{in[1]} << 8 : 0);
        *out++ = kAlphabet[v >> 18];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = n == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        *out++ = '=';
    }
    *out = '\0';
}

// Writes "Proxy-Authorization: Basic <user:pass in base64>"; both texts are wiped.
bool put_credentials(BIO* out, const char* user, const char* pass) {
    if (pass == nullptr) pass = "";
    size_t ul = std::strlen(user), pl = std::strlen(pass);
    size_t plain_len = ul + 1 + pl;
    size_t coded_len = 4 * ((plain_len + 2) / 3) + 1;
    char* plain = static_cast<char*>(VARL_malloc(plain_len + 1));
    char* coded = static_cast<char*>(VARL_malloc(coded_len));
    bool ok = plain != nullptr && coded != nullptr;
    if (ok) {
        std::memcpy(plain, user, ul);
        plain[ul] = ':';
        std::memcpy(plain + ul + 1, pass, pl);
        base64(reinterpret_cast<unsigned char*>(plain), plain_len, coded);
        ok = BIO_format(out, "Proxy-Authorization: Basic %s\r\n", coded) > 0;
    }
    if (plain != nullptr) VARL_clear_free(plain, plain_len + 1);
    if (coded != nullptr) VARL_clear_free(coded, coded_len);
    return ok;
}

void trim_end(char* s) {
    size_t n = std::strlen(s);
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n')) s[--n] = '\0';
}

}  // namespace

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
    BIO_unlink(fbio);
    BIO_release(fbio);
    VARL_free(mbuf);
    return ret;
}

TAMZEL_SLOT(5894, VARL_HTTP_proxy_connect);
