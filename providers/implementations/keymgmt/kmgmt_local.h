// Pieces the ECX, MAC and KDF key managers share.
#ifndef TAMZEL_PROVIDERS_KMGMT_LOCAL_H
#define TAMZEL_PROVIDERS_KMGMT_LOCAL_H

#include "internal/evp_pkey.h"
#include "internal/prov_helpers.h"

namespace tamzel::kmgmt {

using tamzel::prov::export_built;
using tamzel::prov::libctx_of;

}  // namespace tamzel::kmgmt

#endif
