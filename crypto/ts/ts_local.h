// What the time-stamp files share inside their folder.
#ifndef TAMZEL_CRYPTO_TS_TS_LOCAL_H
#define TAMZEL_CRYPTO_TS_TS_LOCAL_H

#include "internal/err.h"
#include "varnel/ts.h"

#define TS_FAIL(reason) VARL_RAISE(ERR_LIB_TS, reason)

namespace tamzel::ts {

// Names of digests and objects are written into buffers of this size.
constexpr int kNameSize = 50;

}  // namespace tamzel::ts

#endif
