// SM3 as a provider digest over its core.
#include "digestcommon.h"
#include "internal/prov_tables.h"
#include "internal/sm3.h"

namespace {
using Sm3 = tamzel::prov::Digest<SM3_STATE, varl_sm3_begin, varl_sm3_absorb, varl_sm3_finish, 64, 32, 0>;
}

extern "C" const VARL_DISPATCH_ENTRY varl_sm3_functions[] = {VARL_DIGEST_ENTRIES(Sm3), {0, nullptr}};
