/* A pass-phrase source: explicit bytes, a PEM-style callback, a
 * parameter-style callback or a UI method, with an optional cache so that
 * one operation asks the user once. Embedded in its users, zeroed to start. */
#ifndef TAMZEL_INTERNAL_PASSPHRASE_H
#define TAMZEL_INTERNAL_PASSPHRASE_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/params.h"
#include "varnel/ui.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int VARL_PEM_STYLE_CB(char* buf, int size, int verify, void* arg);
typedef int VARL_PASSPHRASE_CB(char* buf, size_t size, size_t* len, const VARL_PARAM* params, void* arg);

#define VARL_PW_NONE 0
#define VARL_PW_EXPLICIT 1
#define VARL_PW_PEM_CB 2
#define VARL_PW_PARAM_CB 3
#define VARL_PW_UI_METHOD 4
#define VARL_PW_CACHE_BIT 0x80000000u

typedef struct varl_passphrase_source_st {
    int32_t kind;
    union {
        unsigned char* bytes;
        VARL_PEM_STYLE_CB* pem_cb;
        VARL_PASSPHRASE_CB* param_cb;
        const UI_METH* method;
    } first;
    union {
        size_t len;
        void* data;
    } second;
    uint32_t flags;
    char* cached;
    size_t cached_len;
} VARL_PASSPHRASE_SOURCE;

int varl_pw_set_passphrase(VARL_PASSPHRASE_SOURCE* src, const unsigned char* bytes, size_t len);
int varl_pw_set_pem_password_cb(VARL_PASSPHRASE_SOURCE* src, VARL_PEM_STYLE_CB* cb, void* data);
int varl_pw_set_varl_passphrase_cb(VARL_PASSPHRASE_SOURCE* src, VARL_PASSPHRASE_CB* cb, void* data);
int varl_pw_set_ui_method(VARL_PASSPHRASE_SOURCE* src, const UI_METH* method, void* data);
int varl_pw_cache_on(VARL_PASSPHRASE_SOURCE* src);
int varl_pw_cache_off(VARL_PASSPHRASE_SOURCE* src);
void varl_pw_drop_cache(VARL_PASSPHRASE_SOURCE* src);
void varl_pw_reset(VARL_PASSPHRASE_SOURCE* src);
int varl_pw_get_passphrase(char* buf, size_t size, size_t* len, const VARL_PARAM* params, int verify,
                           VARL_PASSPHRASE_SOURCE* src);
/* Adapters: PEM-style (prompt info "PEM" or "PVK"; length or -1) and
 * parameter-style (1 or 0); arg is the source. */
int varl_pw_pem_style_prompt(char* buf, int size, int verify, void* src);
int varl_pw_pvk_style_prompt(char* buf, int size, int verify, void* src);
int varl_pw_prompt_for_read(char* buf, size_t size, size_t* len, const VARL_PARAM* params, void* src);
int varl_pw_prompt_for_write(char* buf, size_t size, size_t* len, const VARL_PARAM* params, void* src);

#ifdef __cplusplus
}
#endif

#endif
