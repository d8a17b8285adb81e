// The work record of one control/parameter translation and the helpers the
// fix-ups share with the translation driver.
#ifndef TAMZEL_CRYPTO_EVP_CTRL_PARAMS_LOCAL_H
#define TAMZEL_CRYPTO_EVP_CTRL_PARAMS_LOCAL_H

#include <stddef.h>

#include "internal/evp_ctrl_translate.h"

struct evp_ctrl_param_work_st {
    EVP_PKEY_CTX* pctx;
    int action;
    int ctrl_cmd;
    const char* ctrl_str;
    int ishex;
    int p1;
    void* p2;
    size_t sz;
    VARL_PARAM* params;
    const VARL_PARAM* settable; // control strings: what the context can set
    void* orig_p2;
    char name_buf[50];
    void* allocated_buf;
    size_t allocated_buf_sz;
    // What a legacy get control writes through its pointer argument.
    union {
        void* ptr;
        int i;
        size_t z;
    } out;
    // Direction 3 holds the control's own target here (see the driver).
    bool p2_is_out;
    // Set by a fix-up whose get control writes an int through its pointer.
    bool out_int;
};

namespace tamzel::evp::ctrl {

constexpr int kNidRsa = 6;
constexpr int kNidRsaPss = 912;
constexpr int kNidDh = 28;
constexpr int kNidDhx = 920;
constexpr int kNidDsa = 116;
constexpr int kNidEc = 408;

// The default check and the default fix-up.
int default_check(int state, const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* w);
int default_fixup_args(int state, const EVP_CTRL_PARAM_ROW* row, EVP_CTRL_PARAM_WORK* w);

// Decimal text of `v` into `buf` (at least 12 bytes); its length.
size_t format_int(char* buf, int v);
// Decimal value of `s` (an optional sign and digits); false when it is not one.
bool parse_int(const char* s, int* v);
// ASCII case-insensitive equality.
bool equal_ignoring_case(const char* a, const char* b);
// Copies `s` into the name buffer (truncated to 49 characters).
void put_name(EVP_CTRL_PARAM_WORK* w, const char* s);

}  // namespace tamzel::evp::ctrl

#endif
