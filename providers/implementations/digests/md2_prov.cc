// MD2 as a legacy provider digest over its core.
#include "digestcommon.h"
#include "internal/prov_tables.h"
#include "varnel/md2.h"

namespace {
using Md2 = tamzel::prov::Digest<MD2_STATE, MD2_begin, MD2_absorb, MD2_finish, 16, 16, 0>;
}

extern "C" const VARL_DISPATCH_ENTRY varl_md2_functions[] = {VARL_DIGEST_ENTRIES(Md2), {0, nullptr}};
