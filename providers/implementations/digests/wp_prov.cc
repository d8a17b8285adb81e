// Whirlpool as a legacy provider digest over its core.
#include "digestcommon.h"
#include "internal/prov_tables.h"
#include "varnel/whrlpool.h"

namespace {
using Wp = tamzel::prov::Digest<WHIRLPOOL_STATE, WHIRLPOOL_begin, WHIRLPOOL_absorb, WHIRLPOOL_finish, 64, 64, 0>;
}

extern "C" const VARL_DISPATCH_ENTRY varl_wp_functions[] = {VARL_DIGEST_ENTRIES(Wp), {0, nullptr}};
