// MD5 as a provider digest over its core.
#include "digestcommon.h"
#include "internal/prov_tables.h"
#include "varnel/md5.h"

namespace {
using Md5 = tamzel::prov::Digest<MD5_STATE, MD5_begin, MD5_absorb, MD5_finish, 64, 16, 0>;
}

extern "C" const VARL_DISPATCH_ENTRY varl_md5_functions[] = {VARL_DIGEST_ENTRIES(Md5), {0, nullptr}};
