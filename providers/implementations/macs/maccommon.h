// What the provider MACs share: the dispatch ids, the parameter readers
// that take secrets only as octet strings, and the output-size check.
#ifndef TAMZEL_PROVIDERS_MACCOMMON_H
#define TAMZEL_PROVIDERS_MACCOMMON_H

#include <stddef.h>

#include "internal/prov.h"
#include "varnel/params.h"

namespace tamzel::prov {

enum : unsigned {
    kMacNewCtx = 1,
    kMacDupCtx = 2,
    kMacFreeCtx = 3,
    kMacInit = 4,
    kMacUpdate = 5,
    kMacFinal = 6,
    kMacGetParams = 7,
    kMacGetCtxParams = 8,
    kMacSetCtxParams = 9,
    kMacGettableParams = 10,
    kMacGettableCtxParams = 11,
    kMacSettableCtxParams = 12,
};

// An octet-string parameter: 1 with *p NULL when absent, 1 with *p set
// when it is an octet string, 0 for any other type (a pointer record's
// size describes another object).
inline int octets_param(const VARL_PARAM* params, const char* key, const VARL_PARAM** p) {
    *p = VARL_PARAM_find_const(params, key);
    return !*p || (*p)->data_type == VARL_PARAM_OCTET_STRING;
}

// A MAC final writes only into a buffer that holds the whole MAC.
inline bool out_fits(size_t outsize, size_t macsize) { return outsize >= macsize; }

// "size" and "block-size" as sizes, for the getters that report both.
inline int write_sizes(VARL_PARAM* params, size_t size, size_t block) {
    VARL_PARAM* p = VARL_PARAM_find(params, "size");
    if (p && !VARL_PARAM_write_size(p, size)) return 0;
    p = VARL_PARAM_find(params, "block-size");
    return !p || VARL_PARAM_write_size(p, block);
}

}  // namespace tamzel::prov

#define VARL_MAC_FN(f) reinterpret_cast<void (*)(void)>(f)

#endif
