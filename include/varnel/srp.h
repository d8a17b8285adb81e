/* SRP-6a (RFC 5054): the exchange arithmetic of both sides, the known
 * groups, verifiers in binary and text form, and a store of user verifiers
 * loaded from a verifier file. Hashing is SHA-1 throughout. */
#ifndef VARNEL_SRP_H
#define VARNEL_SRP_H

#include "varnel/bn.h"
#include "varnel/core_dispatch.h"
#include "varnel/stack.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One of the RFC 5054 appendix A groups. */
typedef struct SRP_group_row_st {
    const char* id;
    const BIGNUM* g;
    const BIGNUM* N;
} SRP_GROUP_ROW;

/* A user: salt s and verifier v owned (v wiped when freed), g and N
 * borrowed from the known groups or the store's group cache. */
typedef struct SRP_user_record_st {
    char* id;
    BIGNUM* s;
    BIGNUM* v;
    const BIGNUM* g;
    const BIGNUM* N;
    char* info;
} SRP_USER_RECORD;

typedef struct SRP_verifier_store_st SRP_VERIFIER_STORE;

/* Errors of SRP_store_load_file. */
#define SRP_NO_ERROR 0
#define SRP_ERR_VBASE_INCOMPLETE_FILE 1
#define SRP_ERR_VBASE_BN_LIB 2
#define SRP_ERR_OPEN_FILE 3
#define SRP_ERR_MEMORY 4

BIGNUM* SRP_compute_x_ex(const BIGNUM* s, const char* user, const char* pass, VARL_LIBRARY_CONTEXT* libctx,
                         const char* propq);
BIGNUM* SRP_compute_x(const BIGNUM* s, const char* user, const char* pass);
BIGNUM* SRP_compute_u_ex(const BIGNUM* A, const BIGNUM* B, const BIGNUM* N, VARL_LIBRARY_CONTEXT* libctx,
                         const char* propq);
BIGNUM* SRP_compute_u(const BIGNUM* A, const BIGNUM* B, const BIGNUM* N);
BIGNUM* SRP_compute_A(const BIGNUM* a, const BIGNUM* N, const BIGNUM* g);
BIGNUM* SRP_compute_B_ex(const BIGNUM* b, const BIGNUM* N, const BIGNUM* g, const BIGNUM* v,
                         VARL_LIBRARY_CONTEXT* libctx, const char* propq);
BIGNUM* SRP_compute_B(const BIGNUM* b, const BIGNUM* N, const BIGNUM* g, const BIGNUM* v);
BIGNUM* SRP_compute_server_secret(const BIGNUM* A, const BIGNUM* v, const BIGNUM* u, const BIGNUM* b,
                                  const BIGNUM* N);
BIGNUM* SRP_compute_client_secret_ex(const BIGNUM* N, const BIGNUM* B, const BIGNUM* g, const BIGNUM* x,
                                     const BIGNUM* a, const BIGNUM* u, VARL_LIBRARY_CONTEXT* libctx,
                                     const char* propq);
BIGNUM* SRP_compute_client_secret(const BIGNUM* N, const BIGNUM* B, const BIGNUM* g, const BIGNUM* x,
                                  const BIGNUM* a, const BIGNUM* u);
/* 1 when the value mod N is not 0. */
int SRP_check_B_mod_N(const BIGNUM* B, const BIGNUM* N);
int SRP_check_A_mod_N(const BIGNUM* A, const BIGNUM* N);

const char* SRP_known_group_id(const BIGNUM* g, const BIGNUM* N);
/* NULL id: the first row, "8192". */
const SRP_GROUP_ROW* SRP_known_group_by_id(const char* id);

int SRP_make_verifier_ex(const char* user, const char* pass, BIGNUM** salt, BIGNUM** verifier, const BIGNUM* N,
                         const BIGNUM* g, VARL_LIBRARY_CONTEXT* libctx, const char* propq);
int SRP_make_verifier(const char* user, const char* pass, BIGNUM** salt, BIGNUM** verifier, const BIGNUM* N,
                      const BIGNUM* g);
/* Texts in the SRP base64 form; N NULL: g names a known group. Gives the
 * group id, "*" for an explicit group, or NULL. */
const char* SRP_make_verifier_text_ex(const char* user, const char* pass, char** salt, char** verifier,
                                      const char* N, const char* g, VARL_LIBRARY_CONTEXT* libctx,
                                      const char* propq);
const char* SRP_make_verifier_text(const char* user, const char* pass, char** salt, char** verifier, const char* N,
                                   const char* g);

SRP_VERIFIER_STORE* SRP_store_new(const char* seed_key);
void SRP_store_free(SRP_VERIFIER_STORE* store);
/* 0, or one of the SRP_ERR_ numbers. */
int SRP_store_load_file(SRP_VERIFIER_STORE* store, const char* file);
int SRP_store_add_user(SRP_VERIFIER_STORE* store, SRP_USER_RECORD* user);
SRP_USER_RECORD* SRP_store_find_user(SRP_VERIFIER_STORE* store, const char* user);
SRP_USER_RECORD* SRP_store_get_user_copy(SRP_VERIFIER_STORE* store, const char* user);

SRP_USER_RECORD* SRP_user_record_new(void);
void SRP_user_record_free(SRP_USER_RECORD* user);
void SRP_user_record_set_group(SRP_USER_RECORD* user, const BIGNUM* g, const BIGNUM* N);
int SRP_user_record_set_names(SRP_USER_RECORD* user, const char* id, const char* info);
int SRP_user_record_take_sv(SRP_USER_RECORD* user, BIGNUM* s, BIGNUM* v);

#ifdef __cplusplus
}
#endif

#endif
