/* Translation between legacy controls of key contexts and parameter arrays:
 * the row record of the two tables and the entry points of the four
 * directions. */
#ifndef TAMZEL_INTERNAL_EVP_CTRL_TRANSLATE_H
#define TAMZEL_INTERNAL_EVP_CTRL_TRANSLATE_H

#include "internal/evp_pkey_ctx.h"
#include "varnel/params.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct evp_ctrl_param_work_st EVP_CTRL_PARAM_WORK;
typedef struct evp_ctrl_param_row_st EVP_CTRL_PARAM_ROW;
typedef int (*EVP_CTRL_PARAM_FIXUP)(int state, const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* work);

/* Row actions. */
#define EVP_CTRL_ACTION_NONE 0
#define EVP_CTRL_ACTION_GET 1
#define EVP_CTRL_ACTION_SET 2

/* States handed to the fix-ups. */
#define EVP_CTRL_STATE_PKEY 0
#define EVP_CTRL_STATE_PRE_CTRL_TO_PARAMS 1
#define EVP_CTRL_STATE_POST_CTRL_TO_PARAMS 2
#define EVP_CTRL_STATE_PRE_CTRL_STR_TO_PARAMS 4
#define EVP_CTRL_STATE_POST_CTRL_STR_TO_PARAMS 5
#define EVP_CTRL_STATE_PRE_PARAMS_TO_CTRL 7
#define EVP_CTRL_STATE_POST_PARAMS_TO_CTRL 8

struct evp_ctrl_param_row_st {
    int32_t action;
    int32_t keytype1;
    int32_t keytype2;
    int32_t optype;
    int32_t ctrl_num;
    const char* ctrl_str;
    const char* ctrl_hexstr;
    const char* param_key;
    uint32_t param_data_type;
    EVP_CTRL_PARAM_FIXUP fixup;
};

/* The first row of `table` matching `query`, or NULL; a string match clears
 * the other string of the query. */
const EVP_CTRL_PARAM_ROW* evp_ctrl_param_lookup(EVP_CTRL_PARAM_ROW* query, const EVP_CTRL_PARAM_ROW* table,
                                                size_t rows);
/* The context table and the key table. */
const EVP_CTRL_PARAM_ROW* evp_ctrl_param_context_table(size_t* rows);
const EVP_CTRL_PARAM_ROW* evp_ctrl_param_key_table(size_t* rows);

/* action 1 get, 2 set: 1 when every parameter was handled, else 0. */
int evp_pkey_ctx_params_to_ctrl(EVP_PKEY_CTX* ctx, int action, VARL_PARAM* params);
/* Parameters of a key object holding a legacy key: the last fix-up's
 * result, or -2. */
int evp_pkey_get_params_to_ctrl(const EVP_PKEY* pkey, VARL_PARAM* params);

/* Where directions 1 and 2 send the parameter array they built: by default
 * the context's checked parameter set or query and its settable list. Tests
 * of the translation stand a port of their own in for a provider. */
typedef struct {
    int (*exchange)(EVP_PKEY_CTX* ctx, int action, VARL_PARAM* params, void* arg);
    const VARL_PARAM* settable; /* NULL: the context's settable list */
    void* arg;
} EVP_CTRL_PARAM_PORT;
int evp_pkey_ctx_ctrl_to_param_via(EVP_PKEY_CTX* ctx, int keytype, int optype, int cmd, int p1, void* p2,
                                   const EVP_CTRL_PARAM_PORT* port);
int evp_pkey_ctx_ctrl_str_to_param_via(EVP_PKEY_CTX* ctx, const char* name, const char* value,
                                       const EVP_CTRL_PARAM_PORT* port);

#ifdef __cplusplus
}
#endif

#endif
