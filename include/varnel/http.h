/* HTTP/1.0 client: URL splitting, the request context, connections. */
#ifndef VARNEL_HTTP_H
#define VARNEL_HTTP_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "varnel/bio.h"
#include "varnel/stack.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares an HTTP client at two levels around one opaque request context. At the lower level a
   caller builds the context over a write and a read BIO, sets the request line, headers, body and
   expectations, then drives the exchange through a status-returning step or a call that returns a
   BIO. The upper level opens the connection, fills in a request and runs it from grouped
   arguments, down to a single call that needs just a URL and options. ASN.1 types are declared by
   name alone, so the header needs no ASN.1 include. */
typedef struct varl_http_req_ctx_st VARL_HTTP_REQ_CTX;
typedef struct ASN1_ITEM_st ASN1_ITEM;
typedef struct ASN1_VALUE_st ASN1_VALUE;

/* Connection callback: (bio, arg, connect, detail) -> bio to use, NULL fails. */
typedef BIO* (*VARL_HTTP_bio_cb_t)(BIO* bio, void* arg, int connect, int detail);

/* Both prefixes include the "://", and neither is a prefix of the other: they part at the fifth
   character, ':' against 's'. A test for one therefore cannot match a URL of the other, whichever
   is tried first. */
#define VARL_HTTP_PREFIX "http://"
#define VARL_HTTP_PREFIX_HTTPS "https://"
/* Default ports are strings because the connection functions take the port as text; the URL
   parsers can give it both as text and as an int. */
#define VARL_HTTP_PORT "80"
#define VARL_HTTPS_PORT "443"
#define VARL_HTTP_DEFAULT_MAX_LINE_LEN 4096
/* 100 * 1024, so 100 KiB. */
#define VARL_HTTP_DEFAULT_MAX_RESP_LEN 102400
#define VARL_HTTP_DEFAULT_MAX_REDIRECTS 50

/* Reasons of the HTTP library. */
#define HTTP_R_CONNECT_FAILURE 100
#define HTTP_R_ERROR_PARSING_URL 101
#define HTTP_R_ERROR_SENDING 102
#define HTTP_R_ERROR_RECEIVING 103
#define HTTP_R_RESPONSE_PARSE_ERROR 104
#define HTTP_R_RECEIVED_ERROR 105
#define HTTP_R_RECEIVED_WRONG_HTTP_VERSION 106
#define HTTP_R_TLS_NOT_ENABLED 107
#define HTTP_R_ASN1_LEN_EXCEEDS_MAX_RESP_LEN 108
#define HTTP_R_ERROR_PARSING_ASN1_LENGTH 109
#define HTTP_R_MISSING_ASN1_ENCODING 110
#define HTTP_R_MISSING_REDIRECT_LOCATION 111
#define HTTP_R_REDIRECTION_FROM_HTTPS_TO_HTTP 112
#define HTTP_R_RESPONSE_LINE_TOO_LONG 113
#define HTTP_R_STATUS_CODE_UNSUPPORTED 114
#define HTTP_R_TOO_MANY_REDIRECTIONS 115
#define HTTP_R_REDIRECTION_NOT_ENABLED 116
#define HTTP_R_MAX_RESP_LEN_EXCEEDED 117
#define HTTP_R_UNEXPECTED_CONTENT_TYPE 118
#define HTTP_R_ERROR_PARSING_CONTENT_LENGTH 119
#define HTTP_R_INCONSISTENT_CONTENT_LENGTH 120
#define HTTP_R_MISSING_CONTENT_TYPE 121
#define HTTP_R_SOCK_NOT_SUPPORTED 122
#define HTTP_R_INVALID_PORT_NUMBER 123
#define HTTP_R_INVALID_URL_SCHEME 124
#define HTTP_R_INVALID_URL_PATH 125
#define HTTP_R_HEADER_PARSE_ERROR 126
#define HTTP_R_SERVER_CANCELED_CONNECTION 127
#define HTTP_R_FAILED_READING_DATA 128
/* Reasons run without gaps from 100 to 129, so the next free value is 130. Each value must stay
   unique, or two failures could not be told apart by code. */
#define HTTP_R_RETRY_TIMEOUT 129

/* URLs. */
int VARL_parse_url(const char* url, char** pscheme, char** puser, char** phost, char** pport,
                   int* pport_num, char** ppath, char** pquery, char** pfrag);
/* Reports the scheme through an int rather than as a string, which is the one difference in its
   outputs from the general parser above. */
int VARL_HTTP_parse_url(const char* url, int* pssl, char** puser, char** phost, char** pport,
                        int* pport_num, char** ppath, char** pquery, char** pfrag);

/* Request context. */
VARL_HTTP_REQ_CTX* VARL_HTTP_REQ_CTX_new(BIO* wbio, BIO* rbio, int buf_size);
void VARL_HTTP_REQ_CTX_destroy(VARL_HTTP_REQ_CTX* rctx);
BIO* VARL_HTTP_REQ_CTX_get0_mem_bio(const VARL_HTTP_REQ_CTX* rctx);
size_t VARL_HTTP_REQ_CTX_get_resp_len(const VARL_HTTP_REQ_CTX* rctx);
/* The limit is an unsigned long although other response lengths here are size_t. Where unsigned
   long has 32 bits, as on 64-bit Windows, a size_t limit must fit that range before it is passed. */
void VARL_HTTP_REQ_CTX_set_max_response_length(VARL_HTTP_REQ_CTX* rctx, unsigned long len);
int VARL_HTTP_REQ_CTX_set_request_line(VARL_HTTP_REQ_CTX* rctx, int method_POST, const char* server,
                                       const char* port, const char* path);
int VARL_HTTP_REQ_CTX_add1_header(VARL_HTTP_REQ_CTX* rctx, const char* name, const char* value);
int VARL_HTTP_REQ_CTX_set_expected(VARL_HTTP_REQ_CTX* rctx, const char* content_type, int asn1,
                                   int timeout, int keep_alive);
int VARL_HTTP_REQ_CTX_set_asn1_body(VARL_HTTP_REQ_CTX* rctx, const char* content_type,
                                    const ASN1_ITEM* it, const ASN1_VALUE* req);
int VARL_HTTP_REQ_CTX_nbio(VARL_HTTP_REQ_CTX* rctx);
/* The status is the return value and the decoded object comes back through pval, so the two have
   to be looked at separately. */
int VARL_HTTP_REQ_CTX_step_decode(VARL_HTTP_REQ_CTX* rctx, ASN1_VALUE** pval, const ASN1_ITEM* it);
BIO* VARL_HTTP_REQ_CTX_exchange(VARL_HTTP_REQ_CTX* rctx);

/* Connections, proxies, transfers. */
const char* VARL_HTTP_choose_proxy(const char* proxy, const char* no_proxy, const char* server,
                                   int use_ssl);
/* The callback gets arg unchanged in type, as an untyped pointer, and its result is the BIO to go
   on with. A callback with nothing to alter must therefore return the BIO it was given, since NULL
   counts as failure. */
VARL_HTTP_REQ_CTX* VARL_HTTP_open(const char* server, const char* port, const char* proxy,
                                  const char* no_proxy, int use_ssl, BIO* bio, BIO* rbio,
                                  VARL_HTTP_bio_cb_t bio_update_fn, void* arg, int buf_size,
                                  int overall_timeout);
/* Works on a bare BIO and not on a request context, so the tunnel can be set up before any context
   exists for that connection. */
int VARL_HTTP_proxy_connect(BIO* bio, const char* server, const char* port, const char* proxyuser,
                            const char* proxypass, int timeout, BIO* bio_err, const char* prog);
/* Gathers in one call what the context setters take separately: path, headers, body, expected
   type, size limit, timeout and keep-alive. */
int VARL_HTTP_set1_request(VARL_HTTP_REQ_CTX* rctx, const char* path, const VARNEL_PTR_STACK* headers,
                           const char* content_type, BIO* req, const char* expected_content_type,
                           int expect_asn1, size_t max_resp_len, int timeout, int keep_alive);
BIO* VARL_HTTP_exchange(VARL_HTTP_REQ_CTX* rctx, char** redirection_url);
/* Takes a whole URL, and has neither a context nor a keep-alive argument, so a caller who wants to
   reuse a connection needs the transfer call below. */
BIO* VARL_HTTP_get(const char* url, const char* proxy, const char* no_proxy, BIO* bio, BIO* rbio,
                   VARL_HTTP_bio_cb_t bio_update_fn, void* arg, int buf_size,
                   const VARNEL_PTR_STACK* headers, const char* expected_content_type,
                   int expect_asn1, size_t max_resp_len, int timeout);
/* The context is passed by address, which lets the call hand one back for a later transfer or
   change the caller's pointer. Server, port and path come already split, as the URL parser yields
   them. */
BIO* VARL_HTTP_do_transfer(VARL_HTTP_REQ_CTX** prctx, const char* server, const char* port,
                           const char* path, int use_ssl, const char* proxy, const char* no_proxy,
                           BIO* bio, BIO* rbio, VARL_HTTP_bio_cb_t bio_update_fn, void* arg,
                           int buf_size, const VARNEL_PTR_STACK* headers, const char* content_type,
                           BIO* req, const char* expected_content_type, int expect_asn1,
                           size_t max_resp_len, int timeout, int keep_alive);
int VARL_HTTP_finish(VARL_HTTP_REQ_CTX* rctx, int ok);
int VARL_HTTP_keeps_connection(const VARL_HTTP_REQ_CTX* rctx);

#ifdef __cplusplus
}
#endif

#endif
