// The self-test callback of a library context and the events that carry
// phase, type and description to it.
#include <string.h>

#include "internal/call.h"
#include "internal/context.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/self_test.h"

namespace {

// Keeps one self-test callback per library context and reports the progress of self-tests to a
// callback. The context record and the events are separate: an event uses the callback it was
// created with, so a caller first reads the pair from the context and then passes it to
// VARL_SELF_TEST_event_new. A test then runs from phase_start, through an optional corrupt step,
// to phase_end, and each of them does nothing when the event is null or has no callback.
struct SelfTestCb {
    VARL_SELF_TEST_CALLBACK cb;
    void* cbarg;
};

void* self_test_new(VARL_LIBRARY_CONTEXT*) { return VARL_zalloc(sizeof(SelfTestCb)); }
void self_test_free(void* data) { VARL_free(data); }

const VARL_LIB_CTX_SLOT_METHOD kSelfTestMethod = {0, &self_test_new, &self_test_free};

SelfTestCb* record_of(VARL_LIBRARY_CONTEXT* ctx) {
    return static_cast<SelfTestCb*>(varl_lib_ctx_slot(ctx, VARL_LIB_CTX_SELF_TEST_CB_SLOT, &kSelfTestMethod));
}

// Rebuilds the whole array from the current strings, since their lengths are measured here.
// Without a callback the array holds just the terminator.
void set_params(VARL_SELF_TEST_EVENT* st) {
    size_t n = 0;
    if (st->cb) {
        st->params[n++] = VARL_PARAM_make_utf8_string("st-phase", const_cast<char*>(st->phase), strlen(st->phase));
        st->params[n++] = VARL_PARAM_make_utf8_string("st-type", const_cast<char*>(st->type), strlen(st->type));
        st->params[n++] = VARL_PARAM_make_utf8_string("st-desc", const_cast<char*>(st->desc), strlen(st->desc));
    }
    st->params[n] = VARL_PARAM_make_terminator();
}

int report(VARL_SELF_TEST_EVENT* st, const char* phase) {
    // The phase has to be stored before the parameters are rebuilt, or the callback would be told
    // the previous phase.
    st->phase = phase;
    set_params(st);
    return tamzel::call(st->cb, static_cast<const VARL_PARAM*>(st->params), st->cb_arg);
}

}  // namespace

extern "C" {

void VARL_SELF_TEST_install_callback(VARL_LIBRARY_CONTEXT* ctx, VARL_SELF_TEST_CALLBACK cb, void* cbarg) {
    SelfTestCb* r = record_of(ctx);
    if (!r) return;
    r->cb = cb;
    r->cbarg = cbarg;
}

void VARL_SELF_TEST_read_callback(VARL_LIBRARY_CONTEXT* ctx, VARL_SELF_TEST_CALLBACK* cb, void** cbarg) {
    SelfTestCb* r = record_of(ctx);
    // Either output may be null if not wanted. When the record cannot be had, the outputs are set
    // to null and not left unset.
    if (cb) *cb = r ? r->cb : nullptr;
    if (cbarg) *cbarg = r ? r->cbarg : nullptr;
}

VARL_SELF_TEST_EVENT* VARL_SELF_TEST_event_new(VARL_SELF_TEST_CALLBACK cb, void* cbarg) {
    auto* st = static_cast<VARL_SELF_TEST_EVENT*>(VARL_zalloc(sizeof(VARL_SELF_TEST_EVENT)));
    if (!st) return nullptr;
    // Non-null strings are needed at once, because set_params below calls strlen on them.
    st->phase = st->type = st->desc = "";
    st->cb = cb;
    st->cb_arg = cbarg;
    set_params(st);
    return st;
}

void VARL_SELF_TEST_event_free(VARL_SELF_TEST_EVENT* st) { VARL_free(st); }

void VARL_SELF_TEST_phase_start(VARL_SELF_TEST_EVENT* st, const char* type, const char* desc) {
    if (!st || !st->cb) return;
    // The event keeps these pointers and measures them again at each later report, so both strings
    // must be non-null and stay valid until the phase ends.
    st->type = type;
    st->desc = desc;
    report(st, VARL_SELF_TEST_PHASE_START);
}

void VARL_SELF_TEST_phase_end(VARL_SELF_TEST_EVENT* st, int ret) {
    if (!st || !st->cb) return;
    // Just the value 1 counts as a pass; 0 and negative results are reported as failures.
    report(st, ret == 1 ? VARL_SELF_TEST_PHASE_PASS : VARL_SELF_TEST_PHASE_FAIL);
    st->phase = st->type = st->desc = VARL_SELF_TEST_PHASE_NONE;
}

int VARL_SELF_TEST_corrupt(VARL_SELF_TEST_EVENT* st, unsigned char* bytes) {
    if (!st || !st->cb) return 0;
    // The callback decides: 0 asks for corruption, and any other result leaves the data alone.
    if (report(st, VARL_SELF_TEST_PHASE_CORRUPT) != 0) return 0;
    // Flipping the lowest bit always changes the byte, for example 0x41 to 0x40. The buffer must
    // hold at least one byte.
    bytes[0] ^= 1;
    return 1;
}

}  // extern "C"

TAMZEL_SLOT(VARL_SELF_TEST_install_callback, VARL_SELF_TEST_install_callback);
TAMZEL_SLOT(VARL_SELF_TEST_read_callback, VARL_SELF_TEST_read_callback);
TAMZEL_SLOT(VARL_SELF_TEST_event_new, VARL_SELF_TEST_event_new);
TAMZEL_SLOT(VARL_SELF_TEST_event_free, VARL_SELF_TEST_event_free);
TAMZEL_SLOT(VARL_SELF_TEST_phase_start, VARL_SELF_TEST_phase_start);
TAMZEL_SLOT(VARL_SELF_TEST_corrupt, VARL_SELF_TEST_corrupt);
TAMZEL_SLOT(VARL_SELF_TEST_phase_end, VARL_SELF_TEST_phase_end);
