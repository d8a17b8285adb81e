/* SRP suites in TLS (RFC 5054): the settings of contexts and connections,
 * the server's parameters for a user and the queries. */
#ifndef VARNEL_SSL_SRP_H
#define VARNEL_SSL_SRP_H

#include "varnel/bn.h"

#ifdef __cplusplus
extern "C" {
#endif

struct ssl_st;
struct ssl_ctx_st;

/* Server: (connection, out alert, argument) -> 0 to go on; any other value
 * ends the handshake with it (negative: ask again later). */
typedef int (*SSL_srp_username_cb_fn)(struct ssl_st* s, int* al, void* arg);
/* Client: (connection, argument) -> above 0 accepts the server's N and g. */
typedef int (*SSL_srp_verify_param_cb_fn)(struct ssl_st* s, void* arg);
/* Client: (connection, argument) -> the password as a new string the
 * library wipes and frees, or NULL. */
typedef char* (*SSL_srp_client_pwd_cb_fn)(struct ssl_st* s, void* arg);

int SSL_CTX_set_srp_login(struct ssl_ctx_st* ctx, char* name);
int SSL_CTX_set_srp_pass(struct ssl_ctx_st* ctx, char* password);
int SSL_CTX_set_srp_min_strength(struct ssl_ctx_st* ctx, int bits);
int SSL_CTX_set_srp_callback_arg(struct ssl_ctx_st* ctx, void* arg);
int SSL_CTX_set_srp_login_callback(struct ssl_ctx_st* ctx, SSL_srp_username_cb_fn cb);
int SSL_CTX_set_srp_param_check_callback(struct ssl_ctx_st* ctx, SSL_srp_verify_param_cb_fn cb);
int SSL_CTX_set_srp_password_callback(struct ssl_ctx_st* ctx, SSL_srp_client_pwd_cb_fn cb);

int SSL_srp_init_from_context(struct ssl_st* s);
void SSL_srp_clear(struct ssl_st* s);
void SSL_CTX_srp_clear(struct ssl_ctx_st* ctx);
void SSL_CTX_srp_reset(struct ssl_ctx_st* ctx);
int SSL_srp_make_client_public(struct ssl_st* s);
/* 0 success, 2 fatal, or the user-name callback's value. */
int SSL_srp_server_param_for_user(struct ssl_st* s, int* al);

/* Each of N, g, s, v may be NULL (kept); 1 when all four are set, else -1. */
int SSL_set_srp_server_params(struct ssl_st* s, const BIGNUM* N, const BIGNUM* g, BIGNUM* sa, BIGNUM* v,
                              char* info);
/* A known group by its id ("1024" .. "8192"; NULL the first, "8192"), a
 * new salt and the verifier of user and password: 1, or -1. */
int SSL_set_srp_server_param_password(struct ssl_st* s, const char* user, const char* pass, const char* grp);

BIGNUM* SSL_get_srp_prime(struct ssl_st* s);
BIGNUM* SSL_get_srp_generator(struct ssl_st* s);
char* SSL_get_srp_login(struct ssl_st* s);
char* SSL_get_srp_info(struct ssl_st* s);

#ifdef __cplusplus
}
#endif

#endif
