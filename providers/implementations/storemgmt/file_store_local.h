// What the file store shares with its own "obj" decoders.
#pragma once

#include "varnel/core_dispatch.h"

namespace tamzel::prov::store {

// The three raw decoders (DER, MSBLOB, PVK), ended by an empty row.
extern const VARL_ALGORITHM_ROW kObjDecoders[];

}  // namespace tamzel::prov::store
