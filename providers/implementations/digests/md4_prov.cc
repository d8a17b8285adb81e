// MD4 as a legacy provider digest over its core.
#include "digestcommon.h"
#include "internal/prov_tables.h"
#include "varnel/md4.h"

namespace {
using Md4 = tamzel::prov::Digest<MD4_STATE, MD4_begin, MD4_absorb, MD4_finish, 64, 16, 0>;
}

extern "C" const VARL_DISPATCH_ENTRY varl_md4_functions[] = {VARL_DIGEST_ENTRIES(Md4), {0, nullptr}};
