/* Self-test progress reported to an application callback. */
#ifndef VARNEL_SELF_TEST_H
#define VARNEL_SELF_TEST_H

#include "varnel/crypto.h"
#include "varnel/params.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Carries the progress of a self test to an application callback. An event is made with the
   callback and its argument, started with a type and a description, offered for corruption, and
   ended with the result; these texts tell the callback which phase it is in. */
#define VARL_SELF_TEST_PHASE_START "Start"
#define VARL_SELF_TEST_PHASE_PASS "Pass"
#define VARL_SELF_TEST_PHASE_FAIL "Fail"
#define VARL_SELF_TEST_PHASE_CORRUPT "Corrupt"
#define VARL_SELF_TEST_PHASE_NONE "None"

typedef int (*VARL_SELF_TEST_CALLBACK)(const VARL_PARAM* params, void* arg);

typedef struct varl_self_test_event_st {
    const char* phase;
    const char* type;
    const char* desc;
    VARL_SELF_TEST_CALLBACK cb;
    /* Room for the three texts above and the entry that ends the list. */
    VARL_PARAM params[4];
    void* cb_arg;
} VARL_SELF_TEST_EVENT;

void VARL_SELF_TEST_install_callback(VARL_LIBRARY_CONTEXT* ctx, VARL_SELF_TEST_CALLBACK cb, void* cbarg);
void VARL_SELF_TEST_read_callback(VARL_LIBRARY_CONTEXT* ctx, VARL_SELF_TEST_CALLBACK* cb, void** cbarg);
VARL_SELF_TEST_EVENT* VARL_SELF_TEST_event_new(VARL_SELF_TEST_CALLBACK cb, void* cbarg);
void VARL_SELF_TEST_event_free(VARL_SELF_TEST_EVENT* st);
void VARL_SELF_TEST_phase_start(VARL_SELF_TEST_EVENT* st, const char* type, const char* desc);
int VARL_SELF_TEST_corrupt(VARL_SELF_TEST_EVENT* st, unsigned char* bytes);
void VARL_SELF_TEST_phase_end(VARL_SELF_TEST_EVENT* st, int ret);

#ifdef __cplusplus
}
#endif

#endif
