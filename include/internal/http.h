/* The HTTP request context record and what the connection layer shares. */
#ifndef TAMZEL_INTERNAL_HTTP_H
#define TAMZEL_INTERNAL_HTTP_H

#include "varnel/asn1.h"
#include "varnel/http.h"

#ifdef __cplusplus
extern "C" {
#endif

/* States; bit 0x1000: no read before the state is handled. */
#define VARL_HTTP_ST_NOREAD 0x1000
#define VARL_HTTP_ST_ERROR (VARL_HTTP_ST_NOREAD | 0)
#define VARL_HTTP_ST_ADD_HDRS (VARL_HTTP_ST_NOREAD | 1)
#define VARL_HTTP_ST_WRITE_INIT (VARL_HTTP_ST_NOREAD | 2)
#define VARL_HTTP_ST_WRITE_HDR (VARL_HTTP_ST_NOREAD | 3)
#define VARL_HTTP_ST_WRITE_REQ (VARL_HTTP_ST_NOREAD | 4)
#define VARL_HTTP_ST_FLUSH (VARL_HTTP_ST_NOREAD | 5)
#define VARL_HTTP_ST_FIRSTLINE 1
#define VARL_HTTP_ST_HEADERS 2
#define VARL_HTTP_ST_REDIRECT 3
#define VARL_HTTP_ST_ASN1_HEADER 4
#define VARL_HTTP_ST_ASN1_CONTENT 5
/* The rest of the head after a refused status line; ends in ST_ERROR. */
#define VARL_HTTP_ST_HEADERS_ERROR 6
/* Reading off the body of a same-server redirection. */
#define VARL_HTTP_ST_REDIRECT_BODY 7
#define VARL_HTTP_ST_ASN1_DONE (VARL_HTTP_ST_NOREAD | 6)
#define VARL_HTTP_ST_STREAM (VARL_HTTP_ST_NOREAD | 7)

struct varl_http_req_ctx_st {
    int state;
    unsigned char* buf;
    int buf_size;
    int free_wbio;
    BIO* wbio;
    BIO* rbio;
    VARL_HTTP_bio_cb_t upd_fn;
    void* upd_arg;
    int use_ssl;
    char* proxy;
    char* server;
    char* port;
    BIO* mem;
    BIO* req;
    int method_POST;
    char* expected_ct;
    int expect_asn1;
    unsigned char* pos;
    int32_t len_to_send;
    uint32_t resp_len;
    uint32_t max_resp_len;
    int keep_alive;
    time_t max_time;
    time_t max_total_time;
    char* redirection_url;
    /* What the response head showed so far; kept across steps. */
    int keep_alive_granted;
    int found_ct;
    int length_seen;
    char* location;          /* Location of a redirection (owned) */
    uint32_t discard_left;   /* bytes of its body still to read off */
    int redirect_reusable;   /* 1: the redirection was read to its end */
};

int varl_http_set1_content(VARL_HTTP_REQ_CTX* rctx, const char* content_type, BIO* req);
/* ASCII comparison ignoring case; 1 when equal. */
int varl_http_equal_nocase(const char* a, const char* b);
/* 1 when text holds no CR or LF (NULL counts as clean). */
int varl_http_text_clean(const char* text);

#ifdef __cplusplus
}
#endif

#endif
