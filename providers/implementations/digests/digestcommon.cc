// The parameter reader and list every provider digest shares.
#include "digestcommon.h"

#include "internal/err.h"

namespace {

// Answers the parameters a digest describes itself by, from constants its caller passes in, so no
// context is needed. This list names what the reader below can fill, and the two must be kept in
// step.
const VARL_PARAM kGettable[] = {
    {"blocksize", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},
    {"size", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},
    {"xof", VARL_PARAM_INTEGER, nullptr, 4, 0},
    {"algid-absent", VARL_PARAM_INTEGER, nullptr, 4, 0},
    {nullptr, 0, nullptr, 0, 0},
};

}  // namespace

extern "C" {

const VARL_PARAM* varl_digest_default_gettable_params(void*) { return kGettable; }

// A name missing from params is skipped. After a failed write, ok stops the later ones.
int varl_digest_default_get_params(VARL_PARAM* params, size_t blksz, size_t size, unsigned long flags) {
    VARL_PARAM* p;
    bool ok = true;
    if (ok && (p = VARL_PARAM_find(params, "blocksize"))) ok = VARL_PARAM_write_size(p, blksz);
    if (ok && (p = VARL_PARAM_find(params, "size"))) ok = VARL_PARAM_write_size(p, size);
    // Comparing with 0 reduces each flag to 1 or 0: flags of 0x2 give xof 0 and algid-absent 1.
    if (ok && (p = VARL_PARAM_find(params, "xof"))) ok = VARL_PARAM_write_int(p, (flags & VARL_DIGEST_FLAG_XOF) != 0);
    if (ok && (p = VARL_PARAM_find(params, "algid-absent")))
        ok = VARL_PARAM_write_int(p, (flags & VARL_DIGEST_FLAG_ALGID_ABSENT) != 0);
    if (!ok) VARL_RAISE(ERR_LIB_PROV, PROV_R_FAILED_TO_SET_PARAMETER);
    return ok ? 1 : 0;
}

}  // extern "C"
