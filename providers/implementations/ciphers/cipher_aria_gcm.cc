// The ARIA GCM ciphers of the default provider.
#include "ciphercommon_gcm.h"
#include "internal/prov_cipher_default_list.h"

namespace {
template <size_t KBits>
using AriaGcm = tamzel::prov::GcmAlg<VARL_ARIA_GCM_CTX, KBits, &varl_aria_gcm_primitives>;
}  // namespace

extern "C" {
VARL_DEFINE_GCM_CIPHER(aria256gcm, AriaGcm<256>)
VARL_DEFINE_GCM_CIPHER(aria192gcm, AriaGcm<192>)
VARL_DEFINE_GCM_CIPHER(aria128gcm, AriaGcm<128>)
}
