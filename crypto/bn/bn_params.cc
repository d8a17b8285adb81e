// The four tuning values and the progress-callback record.
#include "internal/bn_impl.h"
#include "internal/cells.h"
#include "internal/mem.h"
#include "internal/slots.h"

namespace {

// Holds four small tuning numbers and builds the progress-callback records that BN_GENCB_invoke
// later reads. A record comes from BN_GENCB_new or the caller's stack, and must pass through one
// of the two configure calls before use, since allocation sets no fields.
struct Tuning {
    int32_t value[4];
};
TAMZEL_CELL(Tuning, tuning, {});

}  // namespace

extern "C" {

void BN_set_tuning_params(int p0, int p1, int p2, int p3) {
    const int in[4] = {p0, p1, p2, p3};
    for (int i = 0; i < 4; ++i) {
        // A negative argument leaves its slot as it was, and larger values stop at 31: (-1, 40, 5,
        // 0) keeps slot 0 and stores 31, 5 and 0.
        if (in[i] >= 0) tuning->value[i] = in[i] > 31 ? 31 : in[i];
    }
}

int BN_get_tuning_param(int i) { return (i >= 0 && i < 4) ? tuning->value[i] : 0; }

BN_GENCB* BN_GENCB_new(void) {
    auto* cb = static_cast<BN_GENCB*>(VARL_malloc(sizeof(BN_GENCB)));
    if (!cb) VARL_RAISE(ERR_LIB_BN, ERR_R_MALLOC_FAILURE);
    return cb;
}

void BN_GENCB_destroy(BN_GENCB* cb) { VARL_free(cb); }

void BN_GENCB_configure_legacy(BN_GENCB* cb, void (*callback)(int, int, void*), void* arg) {
    // The version tells BN_GENCB_invoke which callback member to read, so both must be set
    // together.
    cb->version = 1;
    cb->arg = arg;
    cb->callback.legacy = callback;
}

void BN_GENCB_configure(BN_GENCB* cb, int (*callback)(int, int, BN_GENCB*), void* arg) {
    cb->version = 2;
    cb->arg = arg;
    cb->callback.current = callback;
}

void* BN_GENCB_user_arg(BN_GENCB* cb) { return cb->arg; }

}  // extern "C"

TAMZEL_SLOT(BN_set_tuning_params, BN_set_tuning_params);
TAMZEL_SLOT(BN_get_tuning_param, BN_get_tuning_param);
TAMZEL_SLOT(BN_GENCB_new, BN_GENCB_new);
TAMZEL_SLOT(BN_GENCB_destroy, BN_GENCB_destroy);
TAMZEL_SLOT(BN_GENCB_configure_legacy, BN_GENCB_configure_legacy);
TAMZEL_SLOT(BN_GENCB_configure, BN_GENCB_configure);
TAMZEL_SLOT(BN_GENCB_user_arg, BN_GENCB_user_arg);
