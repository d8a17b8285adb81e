// RIPEMD-160 as a legacy provider digest over its core.
#include "digestcommon.h"
#include "internal/prov_tables.h"
#include "varnel/ripemd.h"

namespace {
using Rmd160 = tamzel::prov::Digest<RIPEMD160_STATE, RIPEMD160_begin, RIPEMD160_absorb, RIPEMD160_finish, 64, 20, 0>;
}

extern "C" const VARL_DISPATCH_ENTRY varl_ripemd160_functions[] = {VARL_DIGEST_ENTRIES(Rmd160), {0, nullptr}};
